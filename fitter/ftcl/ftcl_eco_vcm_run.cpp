// eco run: whole post-route algorithms of the fitter's eco_fitter package on
// the loaded design. They change the fitter netlist outside the editor, so
// the engine with its editor and checkpoints goes afterwards; with timing
// updates on a fresh engine legalises once.
#include <tcl.h>

#include <map>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/tcl/vtcl.h"

namespace {

const std::map<std::string, std::string>& algorithms() {
    static const std::map<std::string, std::string> table = {
        {"resynthesis", "bsyn_resynthesis"},
        {"retiming", "bsyn_retiming"},
        {"reroute", "bsyn_reroute"},
        {"replace", "bsyn_replace"},
        {"bypass_removal", "bsyn_bypass_removal"},
        {"clear_tbff", "clear_tbff"},
        {"optimize_tbff", "optimize_tbff"},
    };
    return table;
}

// One algorithm command; a code other than TCL_OK is the run's failure
// (the interpreter's result says why).
bool run_algorithm(Tcl_Interp* interp, const std::string& command) {
    const int code = vtcl_tcl_eval(interp, command);
    if (code == TCL_OK) return true;
    ftcl_debug(2, "Algorithm command %s failed (%d): %s", command.c_str(), code, Tcl_GetStringResult(interp));
    return false;
}

}  // namespace

bool parse_run(VTCL_ARGS* args) {
    const std::string names = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    const std::string options = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "run(%s,%s)", names.c_str(), options.c_str());
    Tcl_Interp* interp = vtcl_get_interpreter();
    KORVANE_CHECK_TEXT(interp != nullptr, "tcl_interp");
    vtcl_tcl_eval(interp, "load_package eco_fitter");

    bool skip_clear = false;
    if (!options.empty())
        for (const std::string& token : ftcl_eco_split_options(options)) {
            if (token == "skip_clear_tbff")
                skip_clear = true;
            else
                ftcl_debug(2, "Unknown option: %s", token.c_str());
        }

    // Every step runs; any failure makes the answer 0.
    bool ok = true;
    if (names != "clear_tbff" && names != "optimize_tbff" && !skip_clear) ok = run_algorithm(interp, "clear_tbff") && ok;
    // An empty list is one empty name.
    const std::vector<std::string> tokens = names.empty() ? std::vector<std::string>{""} : ftcl_eco_split_options(names);
    for (const std::string& token : tokens) {
        ftcl_debug(2, "ALGORITHM: %s", token.c_str());
        const auto found = algorithms().find(token);
        if (found == algorithms().end()) {
            ftcl_debug(2, "Unknown algorithm: %s", token.c_str());
            continue;
        }
        ok = run_algorithm(interp, found->second) && ok;
    }

    // The algorithms bypassed the editor: nothing it journalled describes
    // the design now, so no undo may reach back past this word.
    FTCL_ECO_VCM::release();
    if (ftcl_eco_engine_settings().sta_mode != 0) {
        FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
        KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
        const VCM_RESULT result = legalize(vcm, nullptr);
        if (result.status != VCM_IMPLEMENT_STATUS_OK) {
            ftcl_debug(2, "run: the closing legalization failed");
            ok = false;
        }
    }
    return ok;
}
