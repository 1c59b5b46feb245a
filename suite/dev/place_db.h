#pragma once
// The placement database: which atoms sit at each place gid and where each
// atom sits. A world value; once initialised over a netlist the location
// setter keeps it current (cdb_add_location_listener), update(true)
// rebuilds it from the netlist and reset() empties it.
//
// Flat arrays: a list head per place gid and, per atom id, its gid and the
// next atom at the same gid. Routing-gid locations (interconnect registers
// on routing elements) are not place gids and are not indexed. The heads by
// gid come zero-filled from the system, so a build or rebuild costs what
// the netlist's atoms touch, not the device's sites.
#include <cstdint>
#include <vector>

#include "suite/base/zeroed.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DEV_DEVICE;

class PLACE_DB {
public:
    // The world's database.
    static PLACE_DB& get();

    // Indexes the placed atoms of the netlist (flattened) on the current
    // device and follows the location setter from now on.
    void initialize(CDB_ATOM_NETLIST* netlist);
    bool is_initialized() const { return m_netlist != nullptr; }
    // The world database's is_initialized().
    static bool is_initted() { return get().is_initialized(); }
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    // full: rebuilds from the netlist (after a reset: indexes the open
    // design's top netlist); otherwise nothing to do, the listener keeps
    // the database current.
    void update(bool full);
    // Empties the database and stops following the setter.
    void reset();

    // Atoms at a place gid, latest first; empty for a free or unknown gid.
    std::vector<CDB_ATOM_NODE*> get_atoms(DEV_GID gid) const;
    bool is_free(DEV_GID gid) const;
    // The atom's place gid, DEV_ILLEGAL_GLOBAL_ID when it has none here.
    DEV_GID get_gid(std::uint32_t atom_id) const;
    // Atoms at the block's sites, by sub-location.
    std::vector<CDB_ATOM_NODE*> get_block_atoms(DEV_GID block) const;
    // ---- queries by atom and by chip-model instance ----
    DEV_GID get_atom_gid(const CDB_ATOM_NODE* atom) const;
    // The atoms of the top-level block holding the gid (its chip-model
    // instance): at the block itself, then at its sites by sub-location.
    // Empty for a gid naming no place block.
    void get_atoms_in_bcm(DEV_GID gid, std::vector<CDB_ATOM_NODE*>& atoms) const;
    // ---- ALE of a location ----
    // The atoms of the ALE (six sub-locations from a LUT position of a
    // LAB-kind block) that holds the place gid; empty when the gid is in no
    // ALE (a block, another kind of site, interconnect-register sites).
    std::vector<CDB_ATOM_NODE*> get_ale_atoms_of(DEV_GID gid) const;
    // ---- end ALE of a location ----
    // ---- end of queries by atom and by chip-model instance ----
    // ---- ECO basic edits ----
    // The tile of a place gid; false (x, y untouched) when it names none.
    bool get_xy_from_gid(DEV_GID gid, int* x, int* y) const;
    // The atoms placed at the tile's block and sites, in atom-id order.
    std::vector<CDB_ATOM_NODE*> get_atoms_at(int x, int y) const;
    // ---- end ECO basic edits ----
    // ---- base tile of an atom ----
    // The tile of the block that holds the atom's place gid (a site answers
    // its block's tile); for an interconnect register on a routing element,
    // that element's tile. (-1, -1) for an unplaced atom, a location the
    // device does not know, or no device.
    struct XY {
        int x = -1;
        int y = -1;
    };
    XY get_base_xy_from_atom(const CDB_ATOM_NODE* atom) const;
    // ---- end base tile of an atom ----

private:
    void add(CDB_ATOM_NODE* atom, DEV_GID gid);
    void remove(CDB_ATOM_NODE* atom, DEV_GID gid);
    void moved(CDB_ATOM_NODE* atom, std::uint32_t old_index);

    CDB_ATOM_NETLIST* m_netlist = nullptr;
    const DEV_DEVICE* m_device = nullptr;
    bool m_listening = false;
    suite::ZEROED_VECTOR<std::uint32_t> m_head;  // by gid: atom id + 1, 0 none
    std::vector<std::uint32_t> m_next;       // by atom id: next atom id + 1 at the same gid
    std::vector<DEV_GID> m_gid;              // by atom id
    std::vector<CDB_ATOM_NODE*> m_atom;      // by atom id
};
