// The "__legacy_" eco words of FTCL_ECO_BASIC and the legacy ECO scripts.
#include <tcl.h>

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// Boost's string algorithms would leave unique symbols that keep the library
// from unloading: plain forms of the two used here.
bool same_ignoring_case(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Gives one piece more than the text has newlines, so an empty text yields a single empty piece
// and "a\nb\n" yields "a", "b" and "". No newline character stays in a piece.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// A decimal int operand: leading blanks skipped and trailing text ignored;
// a text without digits, or one out of the int range, is refused.
std::optional<int> decimal_operand(const std::string& word, const std::string& text) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE from an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The end pointer stays at the start when nothing was converted, which tells "abc" from a real
    // "0". The INT bounds matter where long is wider than int: 3000000000 fits a 64-bit long
    // without ERANGE but is refused here. "12abc" passes and gives 12.
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        ftcl_debug(2, "%s: the operand '%s' is not a decimal integer", word.c_str(), text.c_str());
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The match is exact and case-sensitive: "oe" is found, while "OE" or an empty text gives nullopt
// and leaves the refusal to the caller.
std::optional<FTCL_ECO_DELAY_CHAIN_TYPE> delay_chain_type(const std::string& text) {
    struct TYPE {
        const char* word;
        FTCL_ECO_DELAY_CHAIN_TYPE type;
    };
    static const TYPE types[] = {
        {"input", FTCL_ECO_DELAY_CHAIN_TYPE::INPUT},
        {"output", FTCL_ECO_DELAY_CHAIN_TYPE::OUTPUT},
        {"oe", FTCL_ECO_DELAY_CHAIN_TYPE::OE},
        {"data", FTCL_ECO_DELAY_CHAIN_TYPE::IO_12_LANE_INPUT_DATA},
        {"strobe", FTCL_ECO_DELAY_CHAIN_TYPE::IO_12_LANE_INPUT_STROBE},
    };
    for (const TYPE& t : types)
        if (text == t.word) return t.type;
    return std::nullopt;
}

// Picks the edit by comparing the word in turn. The operands do not have the same order from word
// to word, so the meaning of arg1 has to be read off each branch. False stands for an unknown
// word, a refused operand or an edit that failed.
bool run_legacy_word(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args) {
    // The operands arg1 to arg4; one not given reads as "".
    static const FTCL_AUTO_ARGUMENT_ENUM positions[] = {FTCL_AUTO_ARGUMENT_ARG1, FTCL_AUTO_ARGUMENT_ARG2,
                                                        FTCL_AUTO_ARGUMENT_ARG3, FTCL_AUTO_ARGUMENT_ARG4};
    // n counts from 1 and must stay within 1 to 4, as it indexes the table above without a check.
    const auto operand = [&](int n) { return args->get_one_arg_pos_option(positions[n - 1]); };
    // The fourth operand decides between tie-off and connection. "VCC" or "gnd" in either case
    // ties the terminal given by operands 2 and 3 and leaves operand 1 unused; with anything else,
    // an absent operand included, operand 1 becomes the source of a normal connect.
    if (word == "__legacy_make_connection") {
        const std::string tie = operand(4);
        if (same_ignoring_case(tie, "vcc")) return FTCL_ECO_BASIC::tieoff(true, operand(2), operand(3));
        if (same_ignoring_case(tie, "gnd")) return FTCL_ECO_BASIC::tieoff(false, operand(2), operand(3));
        return FTCL_ECO_BASIC::connect(operand(1), operand(2), operand(3), false);
    }
    if (word == "__legacy_remove_connection") return FTCL_ECO_BASIC::disconnect(operand(1), operand(2), operand(3));
    // Handed the whole argument set, since the callee fetches and checks its operands itself.
    if (word == "__legacy_modify_lutmask") return FTCL_ECO_BASIC::parse_modify_lutmask(interp, args);
    if (word == "__legacy_modify_io_slew_rate") {
        const std::optional<int> value = decimal_operand(word, operand(2));
        // The && stops at a refused number, so the design is not touched and the word fails;
        // decimal_operand has already written why.
        return value && FTCL_ECO_BASIC::modify_slew_rate(operand(1), *value);
    }
    if (word == "__legacy_modify_io_current_strength")
        return FTCL_ECO_BASIC::modify_current_strength(operand(1), operand(2));
    if (word == "__legacy_modify_io_delay_chain") {
        // Here the chain type comes first, the atom second and the value third. The type is
        // checked before the number, so with both wrong only the type is reported.
        const std::string type_word = operand(1);
        const std::optional<FTCL_ECO_DELAY_CHAIN_TYPE> type = delay_chain_type(type_word);
        if (!type) {
            ftcl_debug(2, "Unsupported delay_chain_type=%s", type_word.c_str());
            return false;
        }
        const std::optional<int> value = decimal_operand(word, operand(3));
        return value && FTCL_ECO_BASIC::modify_delay_chain(operand(2), *value, *type);
    }
    // update_mif_files returns nothing and tells its outcome through messages, so this word
    // succeeds even when no file was taken.
    if (word == "__legacy_update_mif_files") {
        update_mif_files();
        return true;
    }
    ftcl_debug(2, "Unsupported command: %s %s", word.c_str(), operand(1).c_str());
    return false;
}

// The design's chip database entry, through the hierarchical design root.
CDB_CHIP_DB_ENTRY* current_chip_entry() {
    // Null is passed on from a missing root or design, so a caller has to test the result before
    // using it.
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    return design != nullptr ? design->get_current_settings()->get_chip_entry() : nullptr;
}

// Writes nothing unless rapid_eco_debug is switched on. A missing chip entry costs only the dump:
// no failure goes back to process_script, so debugging cannot change how the script ends.
void write_debug_dumps(const char* prefix) {
    if (!cfg_is_on("rapid_eco_debug", false)) return;
    CDB_CHIP_DB_ENTRY* chip = current_chip_entry();
    if (chip == nullptr) {
        ftcl_debug(2, "%s: no chip database entry to dump", prefix);
        return;
    }
    const std::string base(prefix);
    CUT_ATOM_DUMPER dumper(chip);
    dumper.dump_atom_netlist(FIO_PATH(base + ".netlist.dump"), chip->get_atom_netlist(), true);
    // The netlist dump is written regardless, but a design without routing gets no second file.
    if (chip->get_routing() != nullptr) ftcl_dump_re_routing_to_file(chip->get_routing(), base + ".routing.dump");
}

}  // namespace

bool FTCL_ECO_BASIC::process_legacy_command(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args) {
    const bool ok = run_legacy_word(word, interp, args);
    if (!ok) ftcl_debug(2, "process_legacy_command failed: %s", word.c_str());
    return ok;
}

// Runs a script file between two debug dumps and answers with the script's own outcome. The file
// is looked for first, so a wrong path ends here before a dump is made or Tcl is entered.
bool FTCL_ECO_BASIC::process_script(Tcl_Interp* /*interp*/, VTCL_ARGS* args) {
    GEN_PROFILER profiler("FTCL", "FTCL_ECO_BASIC::process_script", INT_MAX);
    const std::string path = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    ftcl_debug(2, "process_script(%s)", path.c_str());
    if (!FIO_FILE_SYSTEM::exists(FIO_PATH(path))) {
        ftcl_debug(2, "File %s doesn't exist", path.c_str());
        // Without this the word would fail without a word of why.
        ftcl_eco_post_error("ECO: Cannot find the ECO script %s.", path.c_str());
        return false;
    }
    write_debug_dumps("rr_pre_eco");
    const bool ok = source_legacy_script(path);
    // Written after a failed script too, so the dump then shows the edits made up to the point
    // where it stopped.
    write_debug_dumps("rr_post_eco");
    return ok;
}

bool FTCL_ECO_BASIC::source_legacy_script(const std::string& path) {
    Tcl_Interp* interp = vtcl_get_interpreter();
    KORVANE_CHECK_TEXT(interp != nullptr, "tcl_interp");
    // Loaded ahead of the file, so that the script can use the package without loading it itself.
    vtcl_tcl_eval(interp, "load_package ::korvane::eco", false);
    const int code = Tcl_EvalFile(interp, path.c_str());
    // Only TCL_ERROR counts as failure; another completion code, such as that of a stray break, is
    // taken as success.
    if (code != TCL_ERROR) return true;
    // The line, the result and errorInfo are all read before the loop below evaluates anything,
    // because each post_message replaces the interpreter's result and may change its error state.
    // The trace is copied for the same reason: the pointer from Tcl_GetVar2 belongs to the
    // variable.
    const int line = Tcl_GetErrorLine(interp);
    ftcl_debug(2, "Result: %s", Tcl_GetStringResult(interp));
    ftcl_debug(2, "ERROR in %s (line %d)", path.c_str(), line);
    const char* info = Tcl_GetVar2(interp, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
    const std::string trace = info != nullptr ? info : "";
    ftcl_debug(2, "%s", trace.c_str());
    // One message for each line of the trace; a missing errorInfo still gives one message, with
    // empty text.
    for (const std::string& piece : split_lines(trace)) {
        // A list, so braces and brackets in the trace reach the message as text.
        Tcl_Obj* words[] = {Tcl_NewStringObj("post_message", -1), Tcl_NewStringObj("-type", -1),
                            Tcl_NewStringObj("error", -1),
                            Tcl_NewStringObj(piece.data(), static_cast<int>(piece.size()))};
        Tcl_Obj* command = Tcl_NewListObj(4, words);
        // The list starts with a reference count of zero, and evaluation may take and drop
        // references of its own. Holding one here keeps the list alive until the call returns; the
        // release after it frees the list and the four words it holds.
        Tcl_IncrRefCount(command);
        Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
        Tcl_DecrRefCount(command);
    }
    // Posted after the trace lines, so the summary with script path and line number closes the
    // error output.
    ftcl_eco_post_message(make_EFTCL_ECO_SCRIPT_FAIL(line, path));
    return false;
}
