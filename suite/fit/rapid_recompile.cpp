/*
 * Answers the rapid-recompile queries from one shared state record, journalling nearly every call
 * first. Most functions just read or set a field there, so a setter such as
 * set_spar_give_up_flag() decides what its matching query returns later.
 * reset_rapid_recompile_to_current() does more: it walks the top netlist and maps locations to
 * interconnect register ids, and get_placed_velp_atom_id() answers from that map until the next
 * reset.
 */
#include "suite/fit/rapid_recompile.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/hdb/khd.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"

namespace suite {

RAPID_RECOMPILE_STATE& rapid_recompile_state() { return world_slot<RAPID_RECOMPILE_STATE>(); }

}  // namespace suite

// Only looks the director up and creates nothing: the result is null until make_director() has run
// on the state. The state keeps ownership, so callers must not delete it.
RAPID_RECOMPILE_DIRECTOR* RAPID_RECOMPILE_DIRECTOR::instance() { return suite::rapid_recompile_state().director.get(); }

bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow() {
    suite::record("RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow");
    return suite::rapid_recompile_state().place_fixup_flow;
}

bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn() {
    suite::record("RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn");
    return suite::rapid_recompile_state().place_fixup_bsyn;
}

bool RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow() {
    suite::record("RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow");
    return suite::rapid_recompile_state().hold_fixup_flow;
}

bool FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter() {
    suite::record("FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter");
    return suite::rapid_recompile_state().all_partitions_skip_fitter;
}

bool KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled() {
    suite::record("KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled");
    return suite::rapid_recompile_state().rapid_recompile_enabled;
}

bool RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow() {
    suite::record("RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow");
    return suite::rapid_recompile_state().user_flow;
}

bool RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(int snapshot_stage) {
    suite::record("RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions", snapshot_stage);
    // Plain set membership: with stages {2, 5} recorded, 5 answers true and 3 false. An empty set
    // lets no stage be skipped.
    return suite::rapid_recompile_state().skippable_stages.count(snapshot_stage) != 0;
}

const std::vector<std::string>& RAPID_RECOMPILE_OP::get_previous_routing_networks() {
    suite::record("RAPID_RECOMPILE_OP::get_previous_routing_networks");
    return suite::rapid_recompile_state().previous_routing_networks;
}

// Rebuilds only the placement map; the give-up flag and the list of modified atoms keep their
// values.
void RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current() {
    suite::record("RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current");
    // The reference placement of the interconnect registers: what SPaR
    // moves afterwards is told apart from it.
    auto& placed = suite::rapid_recompile_state().placed_velp_atoms;
    // Cleared before the netlist is looked up, so that a missing root, design, partition or
    // netlist leaves an empty map and not the previous reference.
    placed.clear();
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    KHD_PARTITION* partition = design ? design->get_top_partition() : nullptr;
    CDB_ATOM_NETLIST* top = partition ? partition->get_netlist() : nullptr;
    if (top == nullptr) return;
    // Unplaced registers are left out, as they would all share one key. If two registers report
    // the same location, the one visited last is kept.
    for (CDB_ATOM_NODE* atom : top->nodes(CDB_TRAVERSE::FLATTEN))
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom) && atom->get_location_index() != CDB_ATOM_UNPLACED)
            placed[atom->get_location_index()] = atom->get_id();
}

void RAPID_RECOMPILE_OP::set_spar_give_up_flag(bool gave_up) {
    suite::record("RAPID_RECOMPILE_OP::set_spar_give_up_flag", gave_up);
    suite::rapid_recompile_state().spar_gave_up = gave_up;
}

// Answers from the last reset, not from the current placement. If register 42 sat at location 7
// then, 7 gives 42 even after the register has moved, and a location without an entry gives
// 0xFFFFFFFF.
std::uint32_t RAPID_RECOMPILE_OP::get_placed_velp_atom_id(std::uint32_t location_index) {
    suite::record("RAPID_RECOMPILE_OP::get_placed_velp_atom_id", location_index);
    const auto& placed = suite::rapid_recompile_state().placed_velp_atoms;
    const auto it = placed.find(location_index);
    return it == placed.end() ? 0xFFFFFFFFu : it->second;
}

void RAPID_RECOMPILE_OP::reset_hint_db() { suite::record("RAPID_RECOMPILE_OP::reset_hint_db"); }

void RAPID_RECOMPILE_OP::parse_recompile_argument(const char* argument) {
    suite::record("RAPID_RECOMPILE_OP::parse_recompile_argument", argument);
    // The text is stored whole, without being split or checked, and replaces that of the previous
    // call. The argument must not be null, since a std::string is assigned from it.
    suite::rapid_recompile_state().recompile_argument = argument;
}

bool RAPID_RECOMPILE_OP::enable_post_spar_incremental_dat() {
    suite::record("RAPID_RECOMPILE_OP::enable_post_spar_incremental_dat");
    // suite_rr_post_spar_incremental_dat lets host runs ask for it.
    return suite::rapid_recompile_state().post_spar_incremental_dat ||
           cfg_is_on("suite_rr_post_spar_incremental_dat", false);
}

bool RAPID_RECOMPILE_OP::did_spar_give_up() {
    suite::record("RAPID_RECOMPILE_OP::did_spar_give_up");
    return suite::rapid_recompile_state().spar_gave_up;
}

// Hands out the shared list itself, so a caller's changes are seen by later callers. Nothing here
// empties it between runs.
std::vector<std::uint32_t>& RAPID_RECOMPILE_OP::get_spar_modified_atom_ids() {
    suite::record("RAPID_RECOMPILE_OP::get_spar_modified_atom_ids");
    return suite::rapid_recompile_state().spar_modified_atom_ids;
}

// ---- interconnect registers ----
// A pure device query, asked once per register by the merging walk: not
// journalled.
bool RAPID_RECOMPILE_OP::is_routing_resource_containing_velps(std::uint32_t location_index) {
    // Filters out ids that are not routing elements, and the illegal id, before any device is
    // looked up.
    if ((location_index & CDB_RE_ROUTING_ELEMENT_BIT) == 0 || location_index == DEV_ILLEGAL_GLOBAL_ID) return false;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DYGR_ROUTE_INFO* info = device ? device->get_route_info() : nullptr;
    // Without a current device or its routing information the answer is false, the same as for a
    // resource that cannot hold such registers.
    return info != nullptr && info->is_velp_capable(location_index);
}
// ---- end interconnect registers ----

void FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(bool ok) {
    suite::record("FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation", ok);
}
