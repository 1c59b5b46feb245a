// The option commands of ::korvane::eco that translate into eco words.
//
// Every handler parses its options, evaluates one eco command built as a
// list of words (each option text reaches eco as one word, unchanged,
// whatever braces, brackets, dollars, backslashes or blanks it holds) and
// passes the code on. The suppressible ones answer TCL_OK while the legacy
// script flow suppresses ECO errors.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/tcl/vtcl.h"

namespace {

// What a handler does with the interpreter result its eco word left.
enum class ECO_RESULT { RESET, KEEP };

// The end of a handler's road: the result reset unless kept; a
// suppressible handler answers TCL_OK while ECO errors are suppressed.
int finish(Tcl_Interp* interp, int code, bool suppressible, ECO_RESULT result) {
    if (result == ECO_RESULT::RESET) Tcl_ResetResult(interp);
    if (suppressible && ftcl_eco_suppressing_errors()) return TCL_OK;
    return code;
}

// A suppressible handler that evaluates its words and resets the result.
int eval_suppressible(Tcl_Interp* interp, const std::vector<std::string>& words) {
    return finish(interp, ftcl_eco_eval_words(interp, words), true, ECO_RESULT::RESET);
}

// Whether the evaluation passed and its word answered the integer 1.
bool word_succeeded(Tcl_Interp* interp, int code) {
    const std::optional<int> value = ftcl_eco_int_result(interp);
    return code == TCL_OK && value.has_value() && *value == 1;
}

const char* flag_word(bool on) { return on ? "1" : "0"; }

// A type option that names nothing the handler can do: nothing is
// evaluated, and the command fails (hidden while errors are suppressed).
int wrong_type(Tcl_Interp* interp, const std::string& type) {
    ftcl_debug(2, "Wrong type");
    if (ftcl_eco_suppressing_errors()) return finish(interp, TCL_ERROR, true, ECO_RESULT::RESET);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(("Wrong type " + type).c_str(), -1));
    return TCL_ERROR;
}

// The tappable lists: the debug line, the count's conversion (a bad count
// is its own error) and the list; TCL_ERROR when the list could not be
// made or written (its error is posted). Error suppression does not apply.
int tappable_list(const VTCL_ARGS& args, const char* command,
                  bool (*list)(int n, const std::string& clk, const std::string& fname)) {
    const std::string count_text = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_COUNT);
    const std::string clock = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_CLOCK);
    const std::string file = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_FILE);
    ftcl_debug(2, "%s: count=%s clk=%s fname=%s", command, count_text.c_str(), clock.c_str(), file.c_str());
    int count = 0;
    if (!ftcl_int_option(args, FTCL_AUTO_ARGUMENT_COUNT, &count)) return TCL_ERROR;
    return list(count, clock, file) ? TCL_OK : TCL_ERROR;
}

}  // namespace

int ftcl_make_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_make_connection_args, &args, objc, objv, false, &code)) return code;
    const std::string from = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_FROM);
    const std::string to = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO);
    const std::string port = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_PORT);
    const std::string tieoff = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TIEOFF);
    // Only vcc and gnd tie off; any other tie-off text connects from the
    // (then empty) source, which the connection word refuses.
    if (boost::algorithm::iequals(tieoff, "vcc"))
        return eval_suppressible(interp, {"eco", "__legacy_make_connection", "oterm", to, port, "vcc"});
    if (boost::algorithm::iequals(tieoff, "gnd"))
        return eval_suppressible(interp, {"eco", "__legacy_make_connection", "oterm", to, port, "gnd"});
    return eval_suppressible(interp, {"eco", "__legacy_make_connection", from, to, port});
}

int ftcl_remove_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_remove_connection_args, &args, objc, objv, false, &code)) return code;
    return eval_suppressible(
        interp, {"eco", "__legacy_remove_connection", args.get_one_arg_option(FTCL_AUTO_ARGUMENT_FROM),
                 args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO), args.get_one_arg_option(FTCL_AUTO_ARGUMENT_PORT)});
}

int ftcl_modify_lutmask(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_modify_lutmask_args, &args, objc, objv, false, &code)) return code;
    unsigned num = 6;
    if (args.get_tcl_obj_one_arg_option(FTCL_AUTO_ARGUMENT_NUM) != nullptr)
        num = args.get_uint_arg_option(FTCL_AUTO_ARGUMENT_NUM, nullptr);
    // Refused before anything is evaluated, also while errors are suppressed.
    if (num > 6) {
        ftcl_debug(2, "Wrong number of inputs - current input=%u", num);
        return TCL_ERROR;
    }
    const std::string mask = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_MASK);
    const std::string to = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO);
    const std::string value = !mask.empty() ? mask : "EQ:" + args.get_one_arg_option(FTCL_AUTO_ARGUMENT_EQN);
    return eval_suppressible(interp, {"eco", "__legacy_modify_lutmask", value, std::to_string(num), to});
}

int ftcl_modify_io_slew_rate(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_modify_io_slew_rate_args, &args, objc, objv, false, &code)) return code;
    const int rate = args.get_int_arg_pos_option(FTCL_AUTO_ARGUMENT_SLEW_RATE, nullptr);
    return eval_suppressible(interp, {"eco", "__legacy_modify_io_slew_rate",
                                      args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO), std::to_string(rate)});
}

int ftcl_modify_io_current_strength(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_modify_io_current_strength_args, &args, objc, objv, false, &code)) return code;
    return eval_suppressible(
        interp, {"eco", "__legacy_modify_io_current_strength", args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO),
                 args.get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_CURRENT_STRENGTH)});
}

int ftcl_modify_io_delay_chain(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_modify_io_delay_chain_args, &args, objc, objv, false, &code)) return code;
    const char* chain = nullptr;
    switch (args.get_enum_arg_option(FTCL_AUTO_ARGUMENT_TYPE)) {
    case FTCL_AUTO_VALUE_INPUT: chain = "input"; break;
    case FTCL_AUTO_VALUE_IO_12_LANE_INPUT_DATA: chain = "data"; break;
    case FTCL_AUTO_VALUE_IO_12_LANE_INPUT_STROBE: chain = "strobe"; break;
    case FTCL_AUTO_VALUE_OE: chain = "oe"; break;
    case FTCL_AUTO_VALUE_OUTPUT: chain = "output"; break;
    default: break;
    }
    // A type that names no delay chain changes nothing: a failure, never
    // a success.
    if (chain == nullptr) return wrong_type(interp, args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TYPE));
    const unsigned value = args.get_uint_arg_pos_option(FTCL_AUTO_ARGUMENT_DELAY_CHAIN, nullptr);
    return eval_suppressible(interp, {"eco", "__legacy_modify_io_delay_chain", chain,
                                      args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO), std::to_string(value)});
}

int ftcl_create_new_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_create_new_node_args, &args, objc, objv, false, &code)) return code;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    // Read and not passed on: the node's partition follows from its
    // hierarchical name, and add_node's third operand names a reference
    // node, not a partition.
    (void)args.get_one_arg_option(FTCL_AUTO_ARGUMENT_PARTITION);
    const int type = args.get_enum_arg_option(FTCL_AUTO_ARGUMENT_TYPE);
    if (type != FTCL_AUTO_VALUE_LUT && type != FTCL_AUTO_VALUE_FF)
        return wrong_type(interp, args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TYPE));
    const bool lut = type == FTCL_AUTO_VALUE_LUT;
    code = ftcl_eco_eval_words(interp, {"eco", "add_node", name, lut ? "lut" : "ff"});
    if (word_succeeded(interp, code))
        record_eco_change(make_node_change_table("Create", name, lut ? "LUT" : "FF"), vtcl_is_ipc_sh_mode());
    return finish(interp, code, true, ECO_RESULT::RESET);
}

int ftcl_place_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_place_node_args, &args, objc, objv, false, &code)) return code;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    code = ftcl_eco_eval_words(interp, {"eco", "place_node", name, args.get_one_arg_option(FTCL_AUTO_ARGUMENT_LOCATION),
                                        flag_word(args.get_no_arg_option(FTCL_AUTO_ARGUMENT_TIMING_DRIVEN)),
                                        flag_word(args.get_no_arg_option(FTCL_AUTO_ARGUMENT_FORCE)),
                                        args.get_one_arg_option(FTCL_AUTO_ARGUMENT_SAMPLE)});
    if (word_succeeded(interp, code))
        if (const CDB_ATOM_NODE* node = get_node_by_name(name))
            record_eco_change(
                make_placement_change_table(node->get_string_hpath(), ftcl_eco_node_location_name(node, nullptr)),
                vtcl_is_ipc_sh_mode());
    return finish(interp, code, true, ECO_RESULT::RESET);
}

int ftcl_report_legal_locations(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_report_legal_locations_args, &args, objc, objv, false, &code)) return code;
    const bool return_result = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_RETURN_RESULT);
    std::vector<std::string> words = {"eco",
                                      "report_legal_locations",
                                      args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME),
                                      args.get_one_arg_option(FTCL_AUTO_ARGUMENT_LOCATION),
                                      flag_word(return_result),
                                      flag_word(args.get_no_arg_option(FTCL_AUTO_ARGUMENT_REPORT_ILLEGAL))};
    if (args.get_no_arg_option(FTCL_AUTO_ARGUMENT_PATIENT)) words.emplace_back("1");
    return finish(interp, ftcl_eco_eval_words(interp, words), true,
                  return_result ? ECO_RESULT::KEEP : ECO_RESULT::RESET);
}

int ftcl_update_mif_files(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_update_mif_files_args, &args, objc, objv, false, &code)) return code;
    return eval_suppressible(interp, {"eco", "__legacy_update_mif_files"});
}

int ftcl_physical_synthesis(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_physical_synthesis_args, &args, objc, objv, false, &code)) return code;
    // The steps in the order they run, whatever the order of the flags.
    static const std::pair<int, const char*> STEPS[] = {
        {FTCL_AUTO_ARGUMENT_RETIMING, "retiming"}, {FTCL_AUTO_ARGUMENT_RESYNTHESIS, "resynthesis"},
        {FTCL_AUTO_ARGUMENT_REROUTE, "reroute"},   {FTCL_AUTO_ARGUMENT_BYPASS_REMOVAL, "bypass_removal"},
        {FTCL_AUTO_ARGUMENT_REPLACE, "replace"},
    };
    std::string given, all;
    for (const auto& [option, step] : STEPS) {
        all += (all.empty() ? "" : ",") + std::string(step);
        if (args.get_no_arg_option(option)) given += (given.empty() ? "" : ",") + std::string(step);
    }
    return finish(interp, ftcl_eco_eval_words(interp, {"eco", "run", given.empty() ? all : given}), true,
                  ECO_RESULT::KEEP);
}

int ftcl_print_tappable_registers(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_print_tappable_registers_args, &args, objc, objv, false, &code)) return code;
    return tappable_list(args, "print_tappable_registers", print_tappable_registers);
}

int ftcl_print_tappable_iterms(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_print_tappable_iterms_args, &args, objc, objv, false, &code)) return code;
    return tappable_list(args, "print_tappable_iterms", print_tappable_iterms);
}

int ftcl_report_unplaced_nodes(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_report_unplaced_nodes_args, &args, objc, objv, false, &code)) return code;
    const bool return_result = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_RETURN_RESULT);
    code = ftcl_eco_eval_words(interp, {"eco", "report_unplaced_nodes", flag_word(return_result)});
    return finish(interp, code, false, return_result ? ECO_RESULT::KEEP : ECO_RESULT::RESET);
}
