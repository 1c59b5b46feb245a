// Command handlers of ::korvane::fitx. The common road: parse the arguments
// (a parse error or a help request ends the command with the parser's code),
// open the command's profiling scope, run the operation, turn its result
// into the Tcl code.
#include "fitter/fitx/fitx_tcl.h"

#include <climits>
#include <string>
#include <vector>

#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_ops.h"
#include "fitter/fitx/fitx_router.h"
#include "fitter/fitx/fitx_tcl_args_auto.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/tcl/vtcl.h"

namespace {

// Connects the Tcl commands to the FITX operations. No handler keeps state between calls: each
// owns its VTCL_ARGS, and the handlers that need the loaded netlist fetch it anew through
// FITX::require_env and FITX::require_netlist. Failure takes three roads: number text that is
// refused goes through number_error, a COMMAND_ERROR thrown by an operation is turned into a
// message by guarded, and a false result becomes a bare TCL_ERROR through result_of. Number texts
// are checked before guarded is entered, so a bad one stops the command before its operation
// starts.
const int NO_LINE = 2147483647;
const char* const BIN = "Fitter - Other";

// TCL_OK is 0 and TCL_ERROR is 1, so a bool has to pass through here: returned as it is, true
// would read as an error.
int result_of(bool ok) { return ok ? TCL_OK : TCL_ERROR; }

// Runs a command's operation; what it cannot run on (no stage loaded, ...)
// becomes TCL_ERROR with the reason.
template <class OPERATION>
int guarded(Tcl_Interp* interp, OPERATION operation) {
    // Only COMMAND_ERROR is caught, so calls that may throw it belong inside the lambda a handler
    // passes in. An exception of another type passes through to the caller.
    try {
        return operation();
    } catch (const FITX::COMMAND_ERROR& error) {
        vtcl_error_msg_impl(interp, "Error: %s", error.what());
        return TCL_ERROR;
    }
}

// Tests presence, not content. Handlers need it to keep an option that was left out apart from one
// whose text is no number, because the valid flag counts only for an option that was given.
bool given(const VTCL_ARGS& args, int option) { return args.get_tcl_obj_one_arg_option(option) != nullptr; }

// Returns TCL_ERROR itself so that a handler can post the message and leave in one statement. For
// option gid and text 3x the message reads: Error: -gid needs a whole non-negative number, not
// "3x".
int number_error(Tcl_Interp* interp, int option, const char* what, const std::string& text) {
    vtcl_error_msg_impl(interp, "Error: -%s needs %s, not \"%s\"", fitx_get_argument_name(option), what, text.c_str());
    return TCL_ERROR;
}

// A routing-element gid typed in decimal: digits only, within 32 bits. The
// text is refused rather than read partly or wrapped.
bool parse_gid(const std::string& text, unsigned* gid) {
    // The largest 32-bit value, 4294967295, has ten digits, and ten digits reach at most
    // 9999999999, so the 64-bit sum below cannot overflow. The limit counts characters:
    // 00000000007 has eleven and is refused although its value is 7.
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (char c : text) {
        // A sign, a blank or a hexadecimal letter is refused here, so -1 cannot turn into
        // 4294967295.
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 4294967296 also has ten digits and gets this far; the cast below would make it 0. *gid is
    // written only after this test, so a refusal leaves the caller's variable as it was.
    if (value > UINT_MAX) return false;
    *gid = static_cast<unsigned>(value);
    return true;
}

}  // namespace

// Opens its profiling scope before parsing, while the other handlers that have one open it
// afterwards, so a help request or a parse error falls inside the scope here.
int fitx_tcl_load_stage(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // The flow setting is on even when the arguments turn out wrong.
    GEN_PROFILER profile("FITX", "fitx_load_stage", NO_LINE, BIN);
    cfg_set_on("use_fitx_flow");
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_load_stage_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    code = FITX::load_stage(interp, args.get_one_arg_option(FITX_AUTO_ARGUMENT_STAGE));
    // Runs only after a load that returned TCL_OK. A failed load therefore leaves
    // fit2_finalize_try_retime untouched and triggers no refresh of the atom checks.
    if (code == TCL_OK && !FITX::enter_fitx_flow()) code = TCL_ERROR;
    return code;
}

int fitx_tcl_commit_stage(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_commit_stage_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_commit_stage", NO_LINE, BIN);
    // The walk starts at the current stage, not at the one named. With stage 4 current and stage 6
    // requested it goes through 4, 6 and 9; requesting stage 1 there gives TCL_ERROR before any
    // commit.
    return FITX::commit_stage(interp, args.get_one_arg_option(FITX_AUTO_ARGUMENT_STAGE));
}

int fitx_tcl_apply_atom_settings(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_apply_atom_settings_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_apply_atom_settings", NO_LINE, BIN);
    // The environment and netlist are looked up inside the lambda, so a COMMAND_ERROR from either
    // lookup is reported like one from the operation.
    return guarded(interp, [&] {
        return result_of(FITX::apply_atom_settings(FITX::require_netlist(FITX::require_env())));
    });
}

int fitx_tcl_run_u2b(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_run_u2b_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_run_u2b", NO_LINE, BIN);
    return guarded(interp,
                   [&] { return result_of(FITX::run_u2b(args.get_one_arg_option(FITX_AUTO_ARGUMENT_MODE))); });
}

int fitx_tcl_check_ip_available(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_check_ip_available_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_check_ip_available", NO_LINE, BIN);
    // The answer is the command's result, 1 or 0, and the code is TCL_OK for both. A script has to
    // read the result; TCL_ERROR means that the check could not run.
    return guarded(interp, [&] {
        const bool available = FITX::check_ip_available(FITX::require_netlist(FITX::require_env()));
        Tcl_SetObjResult(interp, Tcl_NewIntObj(available ? 1 : 0));
        return TCL_OK;
    });
}

int fitx_tcl_place_constrained(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_place_constrained_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_place_constrained", NO_LINE, BIN);
    return guarded(interp, [&] { return result_of(FITX::place_constrained()); });
}

int fitx_tcl_place_atom(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_place_atom_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_place_atom", NO_LINE, BIN);

    // Numbers must be whole and, but for -i (negative: no index), not
    // negative: a wrong text is refused, never read as 0 or wrapped.
    bool valid = false;
    // The getter is called even when -atom_id is absent; valid is then ignored and atom_id goes
    // unused, because by_id is false.
    const unsigned atom_id = args.get_uint_arg_option(FITX_AUTO_ARGUMENT_ATOM_ID, &valid);
    const bool by_id = given(args, FITX_AUTO_ARGUMENT_ATOM_ID);
    if (by_id && !valid)
        return number_error(interp, FITX_AUTO_ARGUMENT_ATOM_ID, "a whole non-negative number",
                            args.get_one_arg_option(FITX_AUTO_ARGUMENT_ATOM_ID));
    // valid is shared by all the number options, so it must be tested before the next getter call
    // overwrites it.
    const unsigned gid = args.get_uint_arg_option(FITX_AUTO_ARGUMENT_GID, &valid);
    if (given(args, FITX_AUTO_ARGUMENT_GID) && !valid)
        return number_error(interp, FITX_AUTO_ARGUMENT_GID, "a whole non-negative number",
                            args.get_one_arg_option(FITX_AUTO_ARGUMENT_GID));
    int xyzi[4] = {0, 0, 0, 0};
    bool has[4] = {false, false, false, false};
    // The order x, y, z, i fixes the meaning of the slots in xyzi and has; the placement calls
    // below rely on it.
    const int coordinate_options[4] = {FITX_AUTO_ARGUMENT_X, FITX_AUTO_ARGUMENT_Y, FITX_AUTO_ARGUMENT_Z,
                                       FITX_AUTO_ARGUMENT_I};
    for (int k = 0; k < 4; ++k) {
        const int option = coordinate_options[k];
        has[k] = given(args, option);
        if (!has[k]) continue;
        xyzi[k] = args.get_int_arg_option(option, &valid);
        const bool index = option == FITX_AUTO_ARGUMENT_I;
        // Only -i may be negative: -i -1 passes, while -x -1 is refused with the message for
        // non-negative numbers.
        if (!valid || (!index && xyzi[k] < 0))
            return number_error(interp, option, index ? "a whole number" : "a whole non-negative number",
                                args.get_one_arg_option(option));
    }

    const std::string atom_name = args.get_one_arg_option(FITX_AUTO_ARGUMENT_ATOM);
    const std::string element = args.get_one_arg_option(FITX_AUTO_ARGUMENT_DEV_ELEMENT);
    return guarded(interp, [&] {
        bool ok = false;
        // The target is chosen by precedence: full coordinates, then -gid, then -location. In each
        // case -atom_id wins over -atom. For example, -atom_id 12 -x 3 -y 5 -z 0 calls
        // place_atom(12, element, 3, 5, 0, -1).
        if (has[0] && has[1] && has[2]) {
            const int index = has[3] ? xyzi[3] : -1;
            ok = by_id ? FITX::place_atom(atom_id, element, xyzi[0], xyzi[1], xyzi[2], index)
                       : FITX::place_atom(atom_name, element, xyzi[0], xyzi[1], xyzi[2], index);
        } else if (has[0] || has[1] || has[2] || has[3]) {
            // Reached when x, y and z are not all given, or with -i alone. The command is refused
            // even if -gid or -location is present, so a partial position never falls back to
            // another target.
            return TCL_ERROR;
        } else if (given(args, FITX_AUTO_ARGUMENT_GID)) {
            ok = by_id ? FITX::place_atom(atom_id, element, gid) : FITX::place_atom(atom_name, element, gid);
        } else {
            // The last case, also taken when no target option was given at all. The element name
            // is not passed on here; it counts only with coordinates or a gid.
            const std::string location = args.get_one_arg_option(FITX_AUTO_ARGUMENT_LOCATION);
            ok = by_id ? FITX::place_atom(atom_id, location) : FITX::place_atom(atom_name, location);
        }
        return result_of(ok);
    });
}

int fitx_tcl_route_auto(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_route_auto_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_route_auto", NO_LINE, BIN);
    return guarded(interp, [&] { return result_of(FITX::route_auto()); });
}

int fitx_tcl_print_route(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_print_route_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;

    unsigned source = 0;
    if (given(args, FITX_AUTO_ARGUMENT_SRC_RE_GID)) {
        const std::string text = args.get_one_arg_option(FITX_AUTO_ARGUMENT_SRC_RE_GID);
        if (!parse_gid(text, &source))
            return number_error(interp, FITX_AUTO_ARGUMENT_SRC_RE_GID, "a whole non-negative number", text);
    }
    std::vector<unsigned> target_gids;
    if (given(args, FITX_AUTO_ARGUMENT_DST_RE_GIDS)) {
        // The first bad entry ends the command, so no route is looked up or printed for a list
        // that is only partly valid.
        for (const std::string& text : args.get_list_arg_option(FITX_AUTO_ARGUMENT_DST_RE_GIDS)) {
            unsigned gid = 0;
            if (!parse_gid(text, &gid))
                return number_error(interp, FITX_AUTO_ARGUMENT_DST_RE_GIDS, "whole non-negative numbers", text);
            target_gids.push_back(gid);
        }
    }
    return guarded(interp, [&] {
        // A typed -src_re_gid wins, and the name in -src_re is then not looked up.
        if (!given(args, FITX_AUTO_ARGUMENT_SRC_RE_GID))
            source = static_cast<unsigned>(
                FITX::find_route_element_gid(args.get_one_arg_option(FITX_AUTO_ARGUMENT_SRC_RE)));
        // The name lookup returns -1 for an unknown element, which is 4294967295 once it is
        // unsigned; that value therefore cannot serve as a source gid.
        const bool source_valid = source != static_cast<unsigned>(-1);
        if (!source_valid) {
            fitx_print_stdout("%s is not a valid src RE\n", args.get_one_arg_option(FITX_AUTO_ARGUMENT_SRC_RE).c_str());
            // The error is recorded rather than returned, so the destination names are still
            // checked and each unknown one is printed in the same run.
            code = TCL_ERROR;
        }
        std::vector<unsigned> targets;
        for (const std::string& name : args.get_list_arg_option(FITX_AUTO_ARGUMENT_DST_RES)) {
            const int gid = FITX::find_route_element_gid(name);
            if (gid == -1) {
                fitx_print_stdout("%s is not a valid dst RE\n", name.c_str());
                code = TCL_ERROR;
            } else {
                targets.push_back(static_cast<unsigned>(gid));
            }
        }
        // Typed gids follow those found by name. With name A found as 7, name B unknown and typed
        // gid 9, the targets are 7 and 9: both are passed on for printing, yet the command ends
        // with TCL_ERROR because of B.
        targets.insert(targets.end(), target_gids.begin(), target_gids.end());
        // With no target left nothing is printed, and the code stays what the lookups made it:
        // TCL_OK if no name was unknown.
        if (source_valid && !targets.empty()) {
            FITX_ROUTE_ENV env;
            std::string failure;
            if (!FITX::print_route_trees(env, source, targets, &failure)) {
                vtcl_error_msg_impl(interp, "Error: %s", failure.c_str());
                code = TCL_ERROR;
            }
        }
        return code;
    });
}

int fitx_tcl_place_unplaced_auto(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_place_unplaced_auto_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_place_unplaced_atoms", NO_LINE, BIN);
    return guarded(interp, [&] { return result_of(FITX::place_unplaced_auto()); });
}

int fitx_tcl_insert_virtual_ios(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_insert_virtual_ios_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_insert_virtual_ios", NO_LINE, BIN);
    return guarded(interp, [&] { return result_of(FITX::insert_virtual_ios()); });
}

int fitx_tcl_populate_a2c_carry_chains(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_populate_a2c_carry_chains_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    GEN_PROFILER profile("FITX", "fitx_populate_a2c_carry_chains", NO_LINE, BIN);
    return guarded(interp, [&] { return result_of(FITX::populate_a2c_carry_chains()); });
}

int fitx_tcl_mark_as_velp(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool help = false;
    int code = fitx_process_fitx_mark_as_velp_args(&args, &help, objc, objv);
    if (code != TCL_OK || help) return code;
    return guarded(interp, [&] {
        // An atom that does not exist is no error.
        const boost::optional<CDB_ATOM_NODE*> atom = FITX::find_atom_by_name(
            args.get_one_arg_option(FITX_AUTO_ARGUMENT_ATOM), FITX::require_netlist(FITX::require_env()));
        // The optional tells whether the atom was found, and dereferencing it gives the node
        // pointer, so the test must come first.
        if (atom) FITX::mark_as_velp(*atom);
        return TCL_OK;
    });
}
