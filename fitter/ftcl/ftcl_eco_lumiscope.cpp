// The post-fit tap flow's driver: whether it runs, the three eco words and
// the tap state of the process.
#include "fitter/ftcl/ftcl_eco_lumiscope.h"

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "suite/fit/spam.h"
#include "suite/tcl/vtcl.h"

namespace {
bool s_tap_flow_needed_for_tests = false;
}  // namespace

FTCL_ECO_LUMISCOPE::FTCL_ECO_LUMISCOPE() = default;
FTCL_ECO_LUMISCOPE::~FTCL_ECO_LUMISCOPE() { m_spam_iface = nullptr; }

bool FTCL_ECO_LUMISCOPE::should_run_spam() { return s_tap_flow_needed_for_tests; }
void FTCL_ECO_LUMISCOPE::set_needed_for_tests(bool needed) { s_tap_flow_needed_for_tests = needed; }
FTCL_ECO_LUMISCOPE* FTCL_ECO_LUMISCOPE::state() { return nullptr; }

bool FTCL_ECO_LUMISCOPE::precheck_lmsc_changes(Tcl_Interp* interp, VTCL_ARGS*) {
    ftcl_debug(2, "check_lmsc: not available in this build");
    ftcl_eco_set_int_result(interp, 0);
    return false;
}

bool FTCL_ECO_LUMISCOPE::process_lmsc_changes(Tcl_Interp* interp, VTCL_ARGS*) {
    ftcl_debug(2, "process_lmsc: not available in this build");
    ftcl_eco_set_int_result(interp, 0);
    return false;
}

bool generate_spam_reports(Tcl_Interp* interp, VTCL_ARGS*) {
    ftcl_debug(2, "report_lmsc: not available in this build");
    ftcl_eco_set_int_result(interp, 0);
    return false;
}

bool ftcl_lmsc_tap_connect_in_progress() { return false; }

bool ftcl_lmsc_eval_bool(Tcl_Interp*, const std::string&, LMSC_EVAL_FORM) { return false; }

bool ftcl_lmsc_eval_words(Tcl_Interp*, const std::vector<std::string>&, LMSC_EVAL_FORM) { return false; }

void ftcl_lmsc_dump_taints(FITCC_ENV*, const char*) {}
