// Stage load and commit of the staged fitter: the suite's
// create_fitter_netlist / commit_fitter_netlist commands, evaluated in the
// calling interpreter, and the fixed walk of stages on commit.
#include <string>
#include <vector>

#include "fitter/fitx/fitx_ops.h"
#include "suite/cdb/amm.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/tcl/vtcl.h"

namespace {

const char* const SOURCE_FILE = "fitter/fitx/fitx_stage_util";

// Every commit walks these stages in order, from the current one on.
const std::vector<FIT2_ENV::STAGE>& stage_commit_list() {
    static const std::vector<FIT2_ENV::STAGE> list = {static_cast<FIT2_ENV::STAGE>(1), static_cast<FIT2_ENV::STAGE>(4),
                                                      static_cast<FIT2_ENV::STAGE>(6), static_cast<FIT2_ENV::STAGE>(9)};
    return list;
}

// Built while the library loads, as the other static tables of the package.
const bool s_commit_list_ready = !stage_commit_list().empty();

}  // namespace

namespace FITX {

int load_stage(Tcl_Interp* interpreter, const std::string& stage) {
    const std::string command = "create_fitter_netlist -stage " + stage;
    const int code = vtcl_tcl_eval(interpreter, command.c_str(), false);
    if (code == TCL_OK) Tcl_ResetResult(interpreter);
    return code;
}

bool enter_fitx_flow() {
    cfg_set_on("use_fitx_flow");
    cfg_set_on("fit2_finalize_try_retime");
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (env == nullptr) MSG_INTERNAL_ERROR::report("env", "FITX", SOURCE_FILE, __LINE__);
    env->get_atom_mod_drc()->refresh_if_necessary(false);
    (void)env->get_algorithm_independent_amu()->reset(false);
    return true;
}

int commit_stage(Tcl_Interp* interpreter, const std::string& stage) {
    (void)s_commit_list_ready;
    FIT2_ENV* env = FIT2_ENV::get(nullptr);
    if (env == nullptr) MSG_INTERNAL_ERROR::report("env", "FITX", SOURCE_FILE, __LINE__);
    const FIT2_ENV::STAGE current = env->m_current_stage;
    if (current == 0) return TCL_ERROR;
    bool ok = false;
    const FIT2_ENV::STAGE requested = FIT2_ENV::parse_stage_name(stage, &ok);
    // The requested stage only validates the call; the walk always runs to
    // the last stage of the list.
    if (!ok || requested < current) return TCL_ERROR;
    int code = TCL_OK;
    for (FIT2_ENV::STAGE s : stage_commit_list()) {
        if (s < current) continue;
        if (s > current) load_stage(interpreter, FIT2_ENV::stage_name(s));
        if (code != TCL_OK) break;
        env->m_commit_flag = true;
        code = vtcl_tcl_eval(interpreter, "commit_fitter_netlist -khd", false);
        if (code != TCL_OK) {
            env->m_commit_flag = false;
        } else {
            Tcl_ResetResult(interpreter);
            Tcl_SetIntObj(Tcl_GetObjResult(interpreter), 1);
        }
    }
    return code;
}

}  // namespace FITX
