// The fitter environment's pieces that resynthesis calls: forgetting an
// atom about to be removed and the quick timing analysis.
#include <string>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/timing/tdb_manager.h"

void FITCC_DESIGN::delete_atom_no_free(CDB_ATOM_NODE* atom, bool a, bool b) {
    suite::record("FITCC_DESIGN::delete_atom_no_free", atom ? atom->get_string_hpath() : std::string("null"), a, b);
    if (atom != nullptr) remove_atom_location_constraint(atom->get_id());
}

bool FITCC_TDC_UTILITY::perform_quick_timing_analysis(bool hold) {
    suite::record("FITCC_TDC_UTILITY::perform_quick_timing_analysis", hold);
    return run_quick_analysis(hold);
}

bool FITCC_TDC_UTILITY::run_quick_analysis(bool hold) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    TDB_NETLIST* tn = manager->get_tdb_netlist();
    if (tn == nullptr) return false;
    tn->store_current_corner_from_records();
    if (!manager->run_analysis()) return false;
    const STA_RESULT* r = manager->get_analysis();
    const int corner = tn->current_corner();
    // The analysis keeps the setup slack in the records; a hold analysis
    // keeps the hold slack instead.
    if (hold && r != nullptr && corner >= 0 && static_cast<std::size_t>(corner) < r->edge_hold_slack.size())
        for (std::uint32_t id = 0; id < tn->edge_count(); ++id)
            if (TDB_EDGE* e = tn->get_edge(static_cast<int>(id))) e->worst_setup_slack = r->edge_hold_slack[corner][id];
    return true;
}
