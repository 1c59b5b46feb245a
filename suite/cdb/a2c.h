#pragma once
// Atom-to-cluster interface: per-atom metadata (key -> value symbols, keys
// and values of any namespace; the fitter uses namespace 4), terminal
// mappings to lists of port names (symbols of namespace 1) and clusters of
// atoms.
// Behaving; one instance per world, made by get_or_create_instance().
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/sym/ksym.h"

class A2C_INTERFACE {
public:
    // The instance, made on first call (journalled once).
    static A2C_INTERFACE* get_or_create_instance();
    // Null until get_or_create_instance made it.
    static A2C_INTERFACE* get_instance();

    // Metadata of an atom (by its id).
    void set_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key, KSYM value);
    void set_atom_metadata(std::uint32_t atom_id, KSYM key, KSYM value);
    // The value; a null symbol when the atom has none for the key.
    KSYM get_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) const;
    KSYM get_atom_metadata(std::uint32_t atom_id, KSYM key) const;
    bool has_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) const;
    // False when there was none.
    bool delete_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key);
    // Keys and values of an atom, by key id.
    std::map<KSYM, KSYM> get_all_atom_metadata(std::uint32_t atom_id) const;

    // ---- terminal mappings ----
    // The port names (namespace 1) a terminal is mapped to, in the order
    // they were added; empty when unmapped.
    using MAPPING = std::vector<KSYM>;
    // Adds an entry at the end of the terminal's list.
    void set_atom_mapping(const CDB_ATOM_ITERM* iterm, KSYM port_name);
    void set_atom_mapping(const CDB_ATOM_OTERM* oterm, KSYM port_name);
    void set_atom_mapping(const CDB_ATOM_LOGICAL_PORT& port, KSYM port_name);
    // A copy of the terminal's list.
    MAPPING get_atom_mapping(const CDB_ATOM_ITERM* iterm) const;
    MAPPING get_atom_mapping(const CDB_ATOM_OTERM* oterm) const;
    MAPPING get_atom_mapping(const CDB_ATOM_LOGICAL_PORT& port) const;
    // Drops the whole list; false when there was none.
    bool delete_atom_mapping(const CDB_ATOM_LOGICAL_PORT& port);
    // ---- end terminal mappings ----

    // Clusters: (atom id, sub-location in its block) pairs, in the order
    // they were added; an atom may be listed at several sub-locations.
    using ATOM_AT = std::pair<std::uint32_t, int>;
    std::uint32_t add_cluster(std::vector<ATOM_AT> atoms);
    std::uint32_t get_num_clusters() const { return static_cast<std::uint32_t>(m_clusters.size()); }
    // An index out of range is the internal error "cluster < get_num_clusters()" (SUITE).
    const std::vector<ATOM_AT>& get_cluster_of_atoms(std::uint32_t cluster) const;

    // Text of the directives of the atoms of a netlist (hierarchical order):
    // per atom with metadata or mappings, "atom <path>" then
    // "  meta <key>=<value>" by key name and "  map <port>[<index>] -> <name>"
    // per mapping entry in list order.
    std::string debug_dump_text(CDB_ATOM_NETLIST* netlist) const;
    // Writes that text to the file; false when it cannot be written.
    bool debug_dump(CDB_ATOM_NETLIST* netlist, const std::string& path) const;

private:
    // Each change is first reported to an open change journal.
    void metadata_will_change(std::uint32_t atom_id);
    void mapping_will_change(const CDB_ATOM_LOGICAL_PORT& port);

    std::map<std::uint32_t, std::map<KSYM, KSYM>> m_metadata;
    std::map<CDB_ATOM_LOGICAL_PORT, MAPPING> m_mappings;
    std::vector<std::vector<ATOM_AT>> m_clusters;
};
