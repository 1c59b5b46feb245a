// The commit, legacy-script and flow words of the eco command.
#include <tcl.h>

#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "suite/tcl/vtcl.h"

namespace {

bool s_running_eco_script = false;
bool s_suppress_eco_errors = false;
bool s_rr_loaded_design = false;

int int_result_ok(Tcl_Interp* interp, int value) {
    Tcl_SetIntObj(Tcl_GetObjResult(interp), value);
    return TCL_OK;
}

// The words of the commit and flow part that this build does not have.
int not_available_bool(Tcl_Interp* interp, const std::string& word) {
    ftcl_debug(2, "%s: not available in this build", word.c_str());
    return set_tcl_bool_result(interp, false);
}

}  // namespace

bool ftcl_eco_running_script() { return s_running_eco_script; }
bool ftcl_eco_suppressing_errors() { return s_suppress_eco_errors; }

int ftcl_eco_flow_word(Tcl_Interp* interp, const std::string& word, VTCL_ARGS*, int status) {
    if (word == "commit_design") {
        status = check_design_loaded();
        if (status != TCL_OK) return status;
        return not_available_bool(interp, word);
    }
    if (word == "process_script") return not_available_bool(interp, word);
    if (word == "lumiscope_fitter_flow") {
        // No post-fit tap is ever needed in this build.
        ftcl_debug(2, "FTCL_ECO_LUMISCOPE says not needed!");
        return int_result_ok(interp, 1);
    }
    if (word == "rapid_recompile_fitter_flow") {
        ftcl_debug(2, "%s: not available in this build", word.c_str());
        return int_result_ok(interp, 0);
    }
    // tried_rapid_recompile_fitter_flow
    return set_tcl_bool_result(interp, s_rr_loaded_design);
}
