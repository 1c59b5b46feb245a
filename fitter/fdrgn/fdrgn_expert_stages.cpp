// Stages of the driver whose steps are not built yet. Each succeeds without
// changing the design, so that the fitter flow can run from initialisation
// to shut-down; placement keeps the start and end of its pre-processing,
// which close fitter preparation.
#include <climits>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "suite/base/gen.h"
#include "suite/fit/fitcc.h"

bool FDRGN_EXPERT::place() { return place_pre_vpr(); }

bool FDRGN_EXPERT::place_pre_vpr() {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::place_pre_vpr", INT_MAX, "Prefit - Other", "Place Pre-Processing");
    m_env->report_fitter_status(60, 0);
    return end_of_preparation(true);
}

bool FDRGN_EXPERT::post_place_operation() { return true; }
bool FDRGN_EXPERT::global_route() { return true; }
bool FDRGN_EXPERT::route() { return true; }
bool FDRGN_EXPERT::retime() { return true; }
bool FDRGN_EXPERT::fastforward() { return true; }
bool FDRGN_EXPERT::write_out_tdb_netlist(bool, bool) { return true; }
bool FDRGN_EXPERT::finalize() { return true; }
bool FDRGN_EXPERT::bsyn(const char*) { return true; }
bool FDRGN_EXPERT::bsyn_post_route_fixup_iter(bool, bool, bool&, bool&) { return true; }

void FDRGN_EXPERT::check_and_report(bool report, bool) {
    GEN_PROFILER profiler("FDRGN", "check_and_report", INT_MAX);
    if (!report) return;
    note_fit_result(true);
}
