/*
 * Keeps a two-way index between atoms and place gids, so that the atoms at a location and the
 * location of an atom are found without walking the netlist. update(true) fills it through add,
 * and a location listener then passes each change to moved, which unlinks the atom from its old
 * gid and links it at the new one. The lists are threaded through flat arrays, where a link is an
 * atom id plus one and 0 ends the list. Queries over a block rely on its sites following the
 * block's own gid without a gap.
 */
#include "suite/dev/place_db.h"

#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/hdb/khd.h"

PLACE_DB& PLACE_DB::get() { return suite::world_slot<PLACE_DB>(); }

// The listener is registered once and outlives reset, which leaves m_listening set; a second
// initialize therefore does not register it again. While m_netlist is null the listener ignores
// what it hears.
void PLACE_DB::initialize(CDB_ATOM_NETLIST* netlist) {
    m_netlist = netlist;
    if (!m_listening) {
        // Listeners belong to the world, as this database does.
        cdb_add_location_listener([this](CDB_ATOM_NODE* atom, std::uint32_t old_index, std::uint32_t) {
            if (m_netlist != nullptr) moved(atom, old_index);
        });
        m_listening = true;
    }
    update(true);
}

// The steps that size and clear the arrays must precede the adds, since add links in front of
// whatever the heads hold.
void PLACE_DB::update(bool full) {
    if (!full) return;
    if (m_netlist == nullptr) {
        // After a reset (partition netlists swapped underneath) the full
        // update indexes the open design's netlist as it is now.
        const KHD_ROOT* root = KHD_ROOT::get();
        const KHD_DESIGN* design = root ? root->get_design("") : nullptr;
        const CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
        // initialize sets m_netlist and calls update(true) again, which now takes the indexing
        // path, so the recursion ends after one level.
        if (chip != nullptr && chip->get_atom_netlist() != nullptr) initialize(chip->get_atom_netlist());
        return;
    }
    m_device = DMGR_UTILITY::get_current_device();
    m_head.assign_zero(m_device ? m_device->data().gid_count() : 0);
    m_next.clear();
    m_gid.clear();
    m_atom.clear();
    for (CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN)) add(atom, atom->get_location_index());
}

void PLACE_DB::reset() {
    m_netlist = nullptr;
    m_device = nullptr;
    m_head.clear();
    m_next.clear();
    m_gid.clear();
    m_atom.clear();
}

// Puts the atom at the head of the gid's list; it must not be linked already. With gid 30 empty,
// adding atoms 4 and 7 gives m_head[30] = 5, then m_next[7] = 5 and m_head[30] = 8, so a walk
// yields 7, then 4. A gid beyond the heads is ignored.
void PLACE_DB::add(CDB_ATOM_NODE* atom, DEV_GID gid) {
    if (gid >= m_head.size()) return;
    const std::uint32_t id = atom->get_id();
    if (id >= m_gid.size()) {
        m_gid.resize(id + 1, DEV_ILLEGAL_GLOBAL_ID);
        m_next.resize(id + 1, 0);
        m_atom.resize(id + 1, nullptr);
    }
    m_gid[id] = gid;
    m_atom[id] = atom;
    m_next[id] = m_head[gid];
    m_head[gid] = id + 1;
}

// Does nothing unless the atom is indexed at this very gid, so a stale or unindexed old location
// does no harm.
void PLACE_DB::remove(CDB_ATOM_NODE* atom, DEV_GID gid) {
    const std::uint32_t id = atom->get_id();
    if (gid >= m_head.size() || id >= m_gid.size() || m_gid[id] != gid) return;
    // link points at the cell that holds the link, be it the head or some m_next, so the first
    // atom needs no special case. Removing atom 7 from the list 7, 4 writes 5 into the head.
    for (std::uint32_t* link = &m_head[gid]; *link != 0; link = &m_next[*link - 1])
        if (*link == id + 1) {
            *link = m_next[id];
            break;
        }
    m_gid[id] = DEV_ILLEGAL_GLOBAL_ID;
    m_next[id] = 0;
}

// Runs after the atom has taken its new location: the old one has to come in as an argument, the
// new one is read from the atom.
void PLACE_DB::moved(CDB_ATOM_NODE* atom, std::uint32_t old_index) {
    remove(atom, old_index);
    add(atom, atom->get_location_index());
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_atoms(DEV_GID gid) const {
    std::vector<CDB_ATOM_NODE*> out;
    if (gid >= m_head.size()) return out;
    for (std::uint32_t link = m_head[gid]; link != 0; link = m_next[link - 1]) out.push_back(m_atom[link - 1]);
    return out;
}

// A gid outside the index counts as free, in line with the empty list get_atoms returns for it.
bool PLACE_DB::is_free(DEV_GID gid) const { return gid >= m_head.size() || m_head[gid] == 0; }

DEV_GID PLACE_DB::get_gid(std::uint32_t atom_id) const {
    return atom_id < m_gid.size() ? m_gid[atom_id] : DEV_ILLEGAL_GLOBAL_ID;
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_block_atoms(DEV_GID block) const {
    std::vector<CDB_ATOM_NODE*> out;
    if (m_device == nullptr || block >= m_head.size()) return out;
    const DEV_DEVICE_DATA& d = m_device->data();
    // Starts just past the block's own gid and stops at the first gid of another block or one with
    // sub-location 0xFFFF.
    for (DEV_GID g = block + 1; g < d.gid_count() && d.gid_block[g] == block && d.gid_sub[g] != 0xFFFF; ++g)
        for (CDB_ATOM_NODE* atom : get_atoms(g)) out.push_back(atom);
    return out;
}

DEV_GID PLACE_DB::get_atom_gid(const CDB_ATOM_NODE* atom) const {
    return atom ? get_gid(atom->get_id()) : DEV_ILLEGAL_GLOBAL_ID;
}

void PLACE_DB::get_atoms_in_bcm(DEV_GID gid, std::vector<CDB_ATOM_NODE*>& atoms) const {
    atoms.clear();
    if (m_device == nullptr || gid >= m_head.size()) return;
    const DEV_GID block = m_device->data().gid_block[gid];
    atoms = get_atoms(block);
    for (CDB_ATOM_NODE* atom : get_block_atoms(block)) atoms.push_back(atom);
}

bool PLACE_DB::get_xy_from_gid(DEV_GID gid, int* x, int* y) const {
    if (m_device == nullptr || gid >= m_device->data().gid_count()) return false;
    *x = m_device->data().gid_x[gid];
    *y = m_device->data().gid_y[gid];
    return true;
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_atoms_at(int x, int y) const {
    std::vector<CDB_ATOM_NODE*> out;
    if (m_device == nullptr) return out;
    const DEV_DEVICE_DATA& d = m_device->data();
    // Scans the atom ids instead of the tile's gids, so the cost grows with the netlist and the
    // result comes in id order.
    for (std::size_t id = 0; id < m_gid.size(); ++id) {
        const DEV_GID gid = m_gid[id];
        if (gid < d.gid_count() && m_atom[id] != nullptr && d.gid_x[gid] == x && d.gid_y[gid] == y)
            out.push_back(m_atom[id]);
    }
    return out;
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_ale_atoms_of(DEV_GID gid) const {
    std::vector<CDB_ATOM_NODE*> out;
    if (m_device == nullptr || gid >= m_head.size()) return out;
    const DEV_DEVICE_DATA& d = m_device->data();
    const std::uint16_t sub = d.gid_sub[gid];
    if (sub == 0xFFFF) return out;
    const DEV_GID block = d.gid_block[gid];
    // Tiles are stored column by column: with ny = 5, tile (2, 3) is entry 13.
    const DEV_TILE_TYPE& type = d.tile_types[d.tile_type[static_cast<std::size_t>(d.gid_x[block]) * d.ny + d.gid_y[block]]];
    // Rounds down to a multiple of six: sub-location 8 gives 6, and the window is 6 to 11. The
    // element at the first position decides whether the group is an ALE at all.
    const std::size_t first = sub / 6u * 6u;
    if (first >= type.site_elements.size() ||
        (type.site_elements[first] != DEV_ELEMENT_LCELL_COMB && type.site_elements[first] != DEV_ELEMENT_LUTRAM))
        return out;
    for (DEV_GID g = block + 1; g < d.gid_count() && d.gid_block[g] == block && d.gid_sub[g] != 0xFFFF; ++g)
        if (d.gid_sub[g] >= first && d.gid_sub[g] < first + 6u)
            for (CDB_ATOM_NODE* atom : get_atoms(g)) out.push_back(atom);
    return out;
}

// Reads the location from the atom, not from m_gid, and falls back to the current device, so it
// also answers before initialize or after reset.
PLACE_DB::XY PLACE_DB::get_base_xy_from_atom(const CDB_ATOM_NODE* atom) const {
    XY xy;
    const DEV_DEVICE* device = m_device != nullptr ? m_device : DMGR_UTILITY::get_current_device();
    if (atom == nullptr || device == nullptr) return xy;
    const DEV_DEVICE_DATA& d = device->data();
    const std::uint32_t index = atom->get_location_index();
    if ((index & DEV_ROUTE_GID_BIT) != 0) {
        const DYGR_ROUTE_ELEMENT* element =
            d.graph != nullptr ? d.graph->get_dygr_route_element(index & ~DEV_ROUTE_GID_BIT) : nullptr;
        if (index != CDB_ATOM_UNPLACED && element != nullptr) xy = XY{element->get_x(), element->get_y()};
        return xy;
    }
    if (index >= d.gid_count()) return xy;
    const DEV_GID block = d.gid_block[index];
    // A gid whose block id is out of range answers with its own tile.
    const DEV_GID base = block < d.gid_count() ? block : index;
    return XY{d.gid_x[base], d.gid_y[base]};
}
