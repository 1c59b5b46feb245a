// The timing load and update of the loaded ECO design and the eco timing words.
#include <tcl.h>

#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "h/korvane_check_sys.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdc.h"

void load_timing_from_disk() {}

bool update_timing(bool, bool) {
    ftcl_debug(2, "update_timing: not available in this build");
    return false;
}

int ftcl_eco_timing_word(Tcl_Interp* interp, const std::string& word, const std::string&, int status) {
    if (word == "begin_report_timing" || word == "end_report_timing") {
        FITCC_ENV* env = FITCC_ENV::s_env;
        KORVANE_CHECK_TEXT(env != nullptr, "env");
        if (word == "begin_report_timing")
            tdc_get_accessories()->begin_report_timing(env->get_cmp());
        else
            tdc_get_accessories()->end_report_timing(env->get_cmp());
        return status;
    }
    // The timing update comes with the change engine's timing words.
    ftcl_debug(2, "%s: not available in this build", word.c_str());
    Tcl_SetIntObj(Tcl_GetObjResult(interp), 0);
    return status;
}
