#include "fitter/fdrgn/fdrgn_tcl_handlers.h"

#include <climits>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_mac_sign_extension.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_tcl_args_auto.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fit_fakes.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/tdb_manager.h"

namespace {

// Strategy value of every resynthesis command.
const BSYN_STRATEGY_TYPE RESYNTHESIS_STRATEGY = static_cast<BSYN_STRATEGY_TYPE>(32);

// Sets a setting for the length of one command and gives it back its earlier
// text afterwards; a setting that was not set is not set afterwards either.
class scoped_ini_override {
public:
    scoped_ini_override(const char* name, const char* value) : m_name(name), m_saved(cfg_get_value(name)) {
        cfg_set_value(name, value);
    }
    ~scoped_ini_override() {
        if (!m_saved.empty()) {
            cfg_set_value(m_name.c_str(), m_saved);
            return;
        }
        suite::cfg_unset(m_name);
        // A lower source may still give a value; an empty value reads as unset.
        if (!cfg_get_value(m_name.c_str()).empty()) cfg_set_value(m_name.c_str(), "");
    }
    scoped_ini_override(const scoped_ini_override&) = delete;
    scoped_ini_override& operator=(const scoped_ini_override&) = delete;

private:
    std::string m_name;
    std::string m_saved;
};

struct OVERRIDE {
    const char* name;
    const char* value;
};

// Overrides made in order and restored in reverse order.
class OVERRIDES {
public:
    explicit OVERRIDES(std::initializer_list<OVERRIDE> overrides) {
        for (const OVERRIDE& o : overrides) m_active.push_back(std::make_unique<scoped_ini_override>(o.name, o.value));
    }
    ~OVERRIDES() {
        while (!m_active.empty()) m_active.pop_back();
    }
    OVERRIDES(const OVERRIDES&) = delete;
    OVERRIDES& operator=(const OVERRIDES&) = delete;

private:
    std::vector<std::unique_ptr<scoped_ini_override>> m_active;
};

// A profiling scope of a command: module "FDRGN", the largest int, a tag or none.
class COMMAND_SCOPE {
public:
    explicit COMMAND_SCOPE(const char* name, const char* tag = nullptr) : m_name(name) {
        GEN_PROFILE_BINS::open_with_tag("FDRGN", name, INT_MAX, tag);
    }
    ~COMMAND_SCOPE() { GEN_PROFILE_BINS::close(m_name); }
    COMMAND_SCOPE(const COMMAND_SCOPE&) = delete;
    COMMAND_SCOPE& operator=(const COMMAND_SCOPE&) = delete;

private:
    const char* m_name;
};

int command_error(Tcl_Interp* interp, const char* reason) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("Error: %s", reason));
    return TCL_ERROR;
}

int operation_failed(Tcl_Interp* interp, const char* operation) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("Error: %s failed", operation));
    return TCL_ERROR;
}

// One bsyn run with the overrides in force; they are restored before a
// failure becomes the command's error.
int run_bsyn(std::initializer_list<OVERRIDE> overrides, Tcl_Interp* interp, int code) {
    bool ok = false;
    {
        OVERRIDES active(overrides);
        ok = bsyn(RESYNTHESIS_STRATEGY);
    }
    return ok ? code : operation_failed(interp, "bsyn");
}

using ARGS_FN = int (*)(VTCL_ARGS*, bool*, int, Tcl_Obj* const[]);

// A resynthesis command: its overrides around one bsyn run, inside its scope
// when it has one.
int resynthesis(ARGS_FN process_args, const char* scope_name, std::initializer_list<OVERRIDE> overrides,
                Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = process_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    std::unique_ptr<COMMAND_SCOPE> scope;
    if (scope_name) scope = std::make_unique<COMMAND_SCOPE>(scope_name);
    return run_bsyn(overrides, interp, code);
}

// One guard option of test_remove_wireluts: a decimal number sets the guard
// and its switch for the rest of the process; anything else is warned about
// and leaves them as they were.
void set_remove_wirelut_guard(const std::string& value, const char* switch_name, const char* guard_name) {
    if (value.empty()) return;
    int guard = 0;
    try {
        guard = std::stoi(value);
    } catch (const std::logic_error& e) {  // invalid_argument or out_of_range
        fdrgn_debug(2, "bsyn_test_remove_wireluts exception %s\n", e.what());
        fdrgn_post_msg(fdrgn_fdrgn_removewirelut_eco_tcl_arg_type_failed_msg(100, 100));
        return;
    }
    cfg_set_value(switch_name, "on");
    cfg_set_int_value(guard_name, guard);
}

}  // namespace

int fdrgn_tcl_test_resynthesis(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return resynthesis(fdrgn_auto_test_resynthesis_args, "ECO Incremental Resynthesis",
                       {{"bsyn_irtm", "off"}, {"bsyn_lut_rot", "on"}, {"bsyn_pr_resyn", "on"}, {"bsyn_wirelut_removal", "off"}},
                       interp, objc, objv);
}

int fdrgn_tcl_test_retiming(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return resynthesis(fdrgn_auto_test_retiming_args, nullptr,
                       {{"bsyn_lut_rot", "off"},
                        {"bsyn_pr_resyn", "off"},
                        {"bsyn_run_post_route_velp_flow", "0"},
                        {"bsyn_wirelut_removal", "off"}},
                       interp, objc, objv);
}

int fdrgn_tcl_test_reroute(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return resynthesis(fdrgn_auto_test_reroute_args, "ECO Incremental Reroute",
                       {{"bsyn_post_route_velp_tricks", "incr_route"},
                        {"bsyn_irtm", "off"},
                        {"bsyn_lut_rot", "off"},
                        {"bsyn_pr_resyn", "off"},
                        {"bsyn_wirelut_removal", "off"}},
                       interp, objc, objv);
}

int fdrgn_tcl_test_replace(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return resynthesis(fdrgn_auto_test_replace_args, "ECO Incremental Replace",
                       {{"bsyn_post_route_velp_tricks", "pr_mdup"},
                        {"bsyn_irtm", "off"},
                        {"bsyn_lut_rot", "off"},
                        {"bsyn_pr_resyn", "off"},
                        {"bsyn_wirelut_removal", "off"}},
                       interp, objc, objv);
}

int fdrgn_tcl_test_bypass_removal(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return resynthesis(fdrgn_auto_test_bypass_removal_args, "ECO Incremental Bypass Removal",
                       {{"bsyn_post_route_velp_tricks", "bypass_remove"},
                        {"bsyn_irtm", "off"},
                        {"bsyn_lut_rot", "off"},
                        {"bsyn_pr_resyn", "off"},
                        {"bsyn_wirelut_removal", "off"}},
                       interp, objc, objv);
}

int fdrgn_tcl_test_useful_skew(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return resynthesis(fdrgn_auto_test_useful_skew_args, "ECO Incremental Useful Skew",
                       {{"bsyn_run_post_route_skewopt", "on"},
                        {"bsyn_irtm", "off"},
                        {"bsyn_lut_rot", "off"},
                        {"bsyn_pr_resyn", "off"},
                        {"bsyn_wirelut_removal", "off"}},
                       interp, objc, objv);
}

int fdrgn_tcl_test_remove_wireluts(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_test_remove_wireluts_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    // Setup guard first, then hold guard; neither is restored afterwards.
    set_remove_wirelut_guard(args.get_one_arg_option(FDRGN_AUTO_ARGUMENT_SETUP_GUARD),
                             "set_bsyn_remove_wirelut_setup_guard", "bsyn_remove_wirelut_setup_guard");
    set_remove_wirelut_guard(args.get_one_arg_option(FDRGN_AUTO_ARGUMENT_HOLD_GUARD),
                             "set_bsyn_remove_wirelut_hold_guard", "bsyn_remove_wirelut_hold_guard");
    GEN_PROFILER profiler("FDRGN", "ECO Remove Wireluts on Core to Peripharal path", INT_MAX);
    return run_bsyn({{"bsyn_run_post_route_skewopt", "off"},
                     {"bsyn_irtm", "off"},
                     {"bsyn_lut_rot", "off"},
                     {"bsyn_pr_resyn", "off"},
                     {"bsyn_wirelut_removal", "on"}},
                    interp, code);
}

int fdrgn_tcl_test_route_hold_fixup(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_test_route_hold_fixup_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    COMMAND_SCOPE scope("ECO Route Hold Fixup (IR-SPAR)");
    // SPaR binds the fitter environment and the timing netlist: without
    // either there is nothing to repair, and nothing changes.
    if (FITCC_ENV::get_env() == nullptr) return command_error(interp, "no fitter netlist is loaded");
    if (!TDB_MANAGER::get()->has_tdb_netlist())
        return command_error(interp, "the loaded design has no timing netlist");
    return fdrgn_spar_run_once() ? code : operation_failed(interp, "SPaR");
}

int fdrgn_tcl_test_tbff(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_test_tbff_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    COMMAND_SCOPE scope("ECO Optimize TBFF and PW");
    // Without a loaded design there are no pulse widths to change.
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (!env) return command_error(interp, "no fitter netlist is loaded");
    return fdrgn_optimize_tbff(env) ? code : operation_failed(interp, "fdrgn_optimize_tbff");
}

int fdrgn_tcl_clear_tbff(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_clear_tbff_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    COMMAND_SCOPE scope("ECO Clear TBFF and PW");
    // Without a loaded design there are no pulse widths to change.
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (!env) return command_error(interp, "no fitter netlist is loaded");
    return fdrgn_revert_tbff(env) ? code : operation_failed(interp, "fdrgn_revert_tbff");
}

int fdrgn_tcl_port_translation(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_port_translation_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    COMMAND_SCOPE scope("Port Translation", "FDRGN_TCL");
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (!env) return code;
    // Only the Duskar and Corvel families translate ports from here.
    const unsigned family = env->get_base_family_code();
    if (family != 28 && family != 50 && family != 15) return code;
    return fdrgn_port_translation_run(env) ? code : operation_failed(interp, "port translation");
}

int fdrgn_tcl_fdrgn_do_dsp_sign_ext(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_fdrgn_do_dsp_sign_ext_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (!env) return code;
    FDRGN_MAC_SIGN_EXTENSION sign_extension(env);
    return sign_extension.work() ? code : operation_failed(interp, "MAC sign extension");
}

int fdrgn_tcl_fdrgn_do_ram_op(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = fdrgn_auto_fdrgn_do_ram_op_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (!env) return code;
    FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP ground(env);
    if (!ground.work()) return operation_failed(interp, "FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work");
    // The fitter main library keeps the check but does not own it: the one
    // this call replaces is released here, once the new one is installed.
    FSAC_RAM_PACKING_CHECK_BODY* replaced = FMAIN_ENV::get_fmain_ram_packer();
    FMAIN_ENV::set_fmain_ram_packer(new FSAC_RAM_PACKING_CHECK_BODY(env));
    delete replaced;
    FSAC_RAM_DUP_DATA_OP duplicate(env);
    if (!duplicate.work()) return operation_failed(interp, "FSAC_RAM_DUP_DATA_OP::work");
    return code;
}
