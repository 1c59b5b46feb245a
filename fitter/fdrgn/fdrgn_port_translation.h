#pragma once
// FDRGN_PORT_TRANSLATION: translation of the atoms' terminals to the
// routing-graph ports of their blocks, the single-in single-out chain walks
// from a port to where the signal meets the core fabric, and the pass that
// rewrites the chip routing so that every net starts at its driver's output
// terminal, runs through the port-side chains and ends at its input
// terminals.
#include <cstdint>
#include <list>
#include <vector>

#include "h/ktl_dense_hash_sys.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING_MODIFIER;
class DBCM_TREE;
class DEV_DEVICE;
class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class FITCC_ENV;
class U2B2_PORT_MAP_DB;

class FDRGN_PORT_TRANSLATION {
public:
    // Routing gids (bit 31 set) of ports and chain elements.
    using GID_SET = KTL::DENSE_HASH_SET<std::uint32_t>;
    using PATH = std::vector<std::uint32_t>;

    // Internal errors "m_chip_db_entry" without a chip database entry and
    // "DBCM chip must be loaded before running delay annotation!" without a
    // loaded device bundle. Reads fdrgn_verbose_port_translation (default
    // off) and port_translation_ignore_te_test_atoms (default on).
    explicit FDRGN_PORT_TRANSLATION(FITCC_ENV* env);
    FDRGN_PORT_TRANSLATION(const FDRGN_PORT_TRANSLATION&) = delete;
    FDRGN_PORT_TRANSLATION& operator=(const FDRGN_PORT_TRANSLATION&) = delete;

    // Requires the loaded bundle (the same internal error otherwise) and runs
    // translate_all_atom_ports. Failures are internal errors.
    void run();
    // The pass over the netlist, all edits through one routing modifier.
    void translate_all_atom_ports();

    // The block-port gids of a terminal's port maps, asked with the port type
    // (2 for output terminals, 1 for input terminals; 3 is the fall-back when
    // the block has no port of the asked type). A null terminal gives nothing.
    void iterm_to_gids(const CDB_ATOM_ITERM* iterm, int port_type, std::vector<std::uint32_t>* gids) const;
    void oterm_to_gids(const CDB_ATOM_OTERM* oterm, int port_type, std::vector<std::uint32_t>* gids) const;
    void iterm_to_gids(const CDB_ATOM_ITERM* iterm, int port_type, GID_SET* gids) const;
    void oterm_to_gids(const CDB_ATOM_OTERM* oterm, int port_type, GID_SET* gids) const;

    // The gid of the place block holding a chip-model instance.
    std::uint32_t get_place_block_gid(std::uint32_t instance_id) const;

    // Appends the chain that starts at start to path: along fan-out
    // (forward) or fan-in (backward) while each element has exactly one
    // continuation that is not in stop, up to ten hops. The path is emptied
    // when the chain branches or dead-ends, and cut to start alone when
    // start itself meets the core fabric.
    void forward_siso_walk(PATH& path, std::uint32_t start, const GID_SET& stop) const;
    void backward_siso_walk(PATH& path, std::uint32_t start, const GID_SET& stop) const;
    // The walks with an empty stop set, reversed: the list ends with start.
    std::list<std::uint32_t> walk_fanin_chain(std::uint32_t start) const;
    std::list<std::uint32_t> walk_fanout_chain(std::uint32_t start) const;

private:
    using ELEMENT_NODES = KTL::DENSE_HASH<std::uint32_t, int>;

    // The gids of one logical port's maps, in map order.
    void port_to_gids(const CDB_ATOM_LOGICAL_PORT& port, const CDB_ATOM_NODE* atom, const char* port_type_name,
                      int port_type, std::vector<std::uint32_t>* gids) const;
    void siso_walk(PATH& path, std::uint32_t start, const GID_SET& stop, bool forward) const;
    bool has_fan(std::uint32_t gid, bool forward) const;
    void debug_gid(std::uint32_t gid) const;
    bool is_excluded(const CDB_ATOM_NODE* atom) const;
    bool is_eligible_sink(const CDB_ATOM_ITERM* iterm) const;
    void translate_source(CDB_RE_ROUTING_MODIFIER& modifier, const ELEMENT_NODES& elements, CDB_ATOM_OTERM* oterm,
                          int* current) const;
    void translate_sinks(CDB_RE_ROUTING_MODIFIER& modifier, CDB_ATOM_OTERM* oterm, int* current) const;

    bool m_verbose;
    bool m_ignore_te_test_atoms;
    DYGR_DIE_INFO* m_die_info;
    DYGR_PLACE_INFO* m_place_info;
    DYGR_ROUTE_INFO* m_route_info;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry;
    CDB_ATOM_NETLIST* m_atom_netlist;
    const DBCM_TREE* m_chip_model;
    U2B2_PORT_MAP_DB* m_port_map_db;
    DEV_DEVICE* m_device;
};
