/*
 * Journals each call made on the netlist-reuse utility and answers the bool calls, mostly from
 * scripts. Two answers rest on stored state instead: the unrouted-connections flag, and the set of
 * atoms whose delay chains are preserved. Both sit in one world slot, which
 * FITCC_ENV::get_netlist_reuse_utility also reads, so all callers in a world share them.
 */
#include "suite/fit/fitcc_incremental.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"

namespace suite {

FITCC_INCREMENTAL_STATE& fitcc_incremental_state() { return world_slot<FITCC_INCREMENTAL_STATE>(); }

}  // namespace suite

FITCC_INCREMENTAL_UTILITY* FITCC_ENV::get_netlist_reuse_utility() const {
    suite::FITCC_INCREMENTAL_STATE& st = suite::fitcc_incremental_state();
    // The pointer leads into the world slot, so callers must not delete it. Clearing present only
    // hides the utility; its flag and the preserved set keep their values.
    return st.present ? &st.utility : nullptr;
}

bool FITCC_INCREMENTAL_UTILITY::is_empty_flow_enabled() {
    return suite::record_bool("FITCC_INCREMENTAL_UTILITY::is_empty_flow_enabled", false);
}

void FITCC_INCREMENTAL_UTILITY::hide_locked_nodes(const FITCC_INCREMENTAL_NODE_FILTER* filter) {
    suite::record("FITCC_INCREMENTAL_UTILITY::hide_locked_nodes", filter ? "filter" : "null");
}

void FITCC_INCREMENTAL_UTILITY::show_locked_nodes(bool ok, bool b) {
    suite::record("FITCC_INCREMENTAL_UTILITY::show_locked_nodes", ok, b);
}

bool FITCC_INCREMENTAL_UTILITY::create_postfit_rcf() {
    return suite::record_bool("FITCC_INCREMENTAL_UTILITY::create_postfit_rcf", true);
}

bool FITCC_INCREMENTAL_UTILITY::save_rcf_for_retry() {
    return suite::record_bool("FITCC_INCREMENTAL_UTILITY::save_rcf_for_retry", true);
}

bool FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary(bool* changed,
                                                                                   bool* ports_changed) {
    static const char* const OP = "FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary";
    const bool ok = suite::record_bool(OP, true);
    // Each out pointer may be null, and its script is then not asked. The values are written
    // whatever ok is.
    if (changed) *changed = suite::script_bool(std::string(OP) + ".changed", false);
    if (ports_changed) *ports_changed = suite::script_bool(std::string(OP) + ".ports_changed", false);
    return ok;
}

void FITCC_INCREMENTAL_UTILITY::set_has_unrouted_postfit_lumiscope_connections(bool has) {
    suite::record("FITCC_INCREMENTAL_UTILITY::set_has_unrouted_postfit_lumiscope_connections", has);
    m_unrouted_lumiscope = has;
}

bool FITCC_INCREMENTAL_UTILITY::any_optimizable_delay_chains() {
    return suite::record_bool("FITCC_INCREMENTAL_UTILITY::any_optimizable_delay_chains", true);
}

bool FITCC_INCREMENTAL_UTILITY::allowed_to_optimize_delay_chain(const CDB_ATOM_NODE* atom) {
    const std::string label = atom ? cdb_atom_label(atom) : "null";
    suite::record("FITCC_INCREMENTAL_UTILITY::allowed_to_optimize_delay_chain", label);
    // The set decides here, not a script. If it holds only "a|b", the atom labelled "a|b" gets
    // false and any other label gets true; a null atom is looked up as "null".
    return suite::fitcc_incremental_state().preserved_delay_chain_atoms.count(label) == 0;
}
