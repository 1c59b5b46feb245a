// The dispatcher's rapid-recompile sequence: the driver, the unload after a
// failure, the tap flow when it is due, and the commit.
#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_recompile.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"

namespace {

// Puts 1 or 0 in the interpreter's result and hands the same value back, so the script's answer
// and the C++ return value agree on each way out of the sequence.
bool finish(Tcl_Interp* interp, bool ok) {
    ftcl_eco_set_int_result(interp, ok ? 1 : 0);
    return ok;
}

}  // namespace

bool ftcl_eco_rapid_recompile_sequence(Tcl_Interp* interp, VTCL_ARGS* args) {
    bool ran = false;
    {
        // The block ends this profiler right after the driver, so the unload, tap and commit steps
        // stay out of its time.
        GEN_PROFILER profile("FTCL", "rr_work", 0);
        ran = FTCL_ECO_RECOMPILE::run_rapid_recompile(interp, args);
    }
    if (!ran) {
        // The timing models are told to unload before the Tcl command deletes the netlist. That
        // command's own outcome is ignored: the answer is 0 either way.
        PTI_DELAY_ANNOTATOR::force_unload_all_models(false);
        FDI_TIMING_MODEL::fdi_allow_timing_model_unload(0, -1, 0, false, false);
        ftcl_eco_tcl_eval(interp, "eco unload_design; delete_fitter_netlist");
        return finish(interp, false);
    }
    // A query that fails counts as false, which leaves the decision to the setting.
    const bool run_taps = ftcl_eco_tcl_eval_bool(interp, "rr get_info ksyn_skipped") ||
                          cfg_is_on("rr_eco_always_run_spam", true);
    if (run_taps) {
        GEN_PROFILER profile("FTCL", "rr_lmsc_work", 0);
        // This step must answer a nonzero integer, while the report need only evaluate without
        // error. Either failure returns before the commit.
        if (!ftcl_eco_tcl_eval_bool(interp, "eco process_lmsc")) return finish(interp, false);
        if (!ftcl_eco_tcl_eval(interp, "eco report_lmsc")) return finish(interp, false);
    }
    GEN_PROFILER profile("FTCL", "rr_commit", 0);
    const char* commit = cfg_is_on("eco_rr_skip_tbff", true) ? "eco commit_design include_fit_rpt,skip_tbff"
                                                              : "eco commit_design include_fit_rpt";
    // A commit whose checks fail answers TCL_ERROR: the run failed.
    return finish(interp, ftcl_eco_tcl_eval(interp, commit));
}
