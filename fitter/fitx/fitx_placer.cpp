// Placement without optimisation: every atom at its location assignment,
// and first-fit for the atoms automatic placement left.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fitter/fitx/fitx_cluster.h"
#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/sym/dsym.h"

namespace {

// Locations of one element kind in the place information's order, with a
// cursor before which every location is used: the used set only grows, so
// the search for a free one never goes back.
struct KIND_CURSOR {
    std::vector<DEV_GID> gids;
    std::size_t next = 0;
};

}  // namespace

namespace FITX {

// Nothing checks whether the location is taken or the atom already placed:
// the assignment wins.
void place_constrained_atoms(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die_info) {
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (const boost::optional<LOCATION> location = get_constrained_location(atom, die_info))
            set_atom_location(atom, *location);
}

std::unordered_set<unsigned> collect_used_locations(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die) {
    std::unordered_set<unsigned> used;
    for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        boost::optional<LOCATION> location = get_current_location(atom);
        if (!location) location = get_constrained_location(atom, die);
        if (location) used.insert(location->gid);
    }
    return used;
}

std::unordered_map<unsigned, CDB_ATOM_NODE*> place_nodes(CDB_ATOM_NETLIST* netlist, FITCC_DEVICE* device,
                                                         DYGR_DIE_INFO* die, std::vector<CDB_ATOM_NODE*>* unplaced) {
    std::unordered_set<unsigned> used = collect_used_locations(netlist, die);
    const DYGR_PLACE_INFO* place = die->get_place_info();
    std::unordered_map<unsigned, CDB_ATOM_NODE*> result;
    std::unordered_map<int, KIND_CURSOR> kinds;  // by element kind, listed once
    auto cursor_of = [&](DEV_ELEMENT_ENUM kind) -> KIND_CURSOR& {
        auto [it, fresh] = kinds.try_emplace(kind);
        if (fresh) it->second.gids = place->gids(kind);
        return it->second;
    };
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->is_port()) continue;
        if (get_current_location(atom) || get_constrained_location(atom, die)) {
            FITX_DEBUG("node already is placed %s (%d)", atom->get_string_hpath().c_str(),
                       static_cast<int>(atom->get_id()));
            continue;
        }
        KIND_CURSOR* cursor = nullptr;
        for (DEV_ELEMENT_ENUM kind : device->get_compatible_element_enums(atom->get_wysiwyg_type())) {
            KIND_CURSOR& c = cursor_of(kind);
            if (!c.gids.empty()) {
                cursor = &c;
                break;
            }
        }
        if (cursor == nullptr)
            throw COMMAND_ERROR("no location kind of the device can take " + atom->get_string_hpath() + " (" +
                                std::to_string(atom->get_id()) + ")");
        while (cursor->next < cursor->gids.size() && used.count(cursor->gids[cursor->next]) != 0) ++cursor->next;
        // A full kind leaves the atom unplaced; later kinds are not tried.
        if (cursor->next == cursor->gids.size()) {
            if (unplaced != nullptr) unplaced->push_back(atom);
            continue;
        }
        const DEV_GID gid = cursor->gids[cursor->next++];
        result[gid] = atom;
        used.insert(gid);
    }
    return result;
}

void apply_placements(const std::unordered_map<unsigned, CDB_ATOM_NODE*>& placements, DYGR_DIE_INFO* die) {
    const DYGR_PLACE_INFO* place = die->get_place_info();
    for (const auto& [gid, atom] : placements) set_atom_location(atom, LOCATION{gid, place->get_element(gid)});
}

}  // namespace FITX
