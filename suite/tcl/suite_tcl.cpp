// The suite's own Tcl commands: load_package, post_message, project_open,
// project_close and the staged fitter's netlist commands.
#include "suite/tcl/suite_tcl.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fit2.h"
#include "suite/hdb/khd.h"
#include "suite/rdb/rdb.h"
#include "suite/timing/sta_report.h"
#include "suite/tcl/vtcl.h"

namespace {

// Option and value enumerations of the suite's commands.
enum SUITE_TCL_OPTION : int {
    // The numbers index OPTION_NAMES, so an option added here needs its name at the same position
    // there. Counting starts at 1 because 0 means "no such option" in the lookups and closes the
    // option tables.
    OPT_H = 1, OPT_HELP, OPT_LONG_HELP, OPT_TYPE, OPT_TEXT, OPT_NAME, OPT_DIR, OPT_REVISION,
    OPT_STAGE, OPT_SNAPSHOT, OPT_ECO_INTERNAL_FLOW, OPT_KHD,
    // timing report commands
    OPT_PANEL_NAME, OPT_STDOUT, OPT_SETUP, OPT_HOLD, OPT_RECOVERY, OPT_REMOVAL, OPT_MPW,
    OPT_END
};
// Same scheme as the options: VALUE_NAMES is indexed by these, and 0 stays free as the end mark of
// TYPE_VALUES and as value_lookup's "unknown".
enum SUITE_TCL_VALUE : int { VAL_INFO = 1, VAL_WARNING, VAL_CRITICAL_WARNING, VAL_ERROR, VAL_END };

// Index 0 is a filler so that "h" sits at OPT_H = 1; with OPT_MPW = 19 as the last entry, OPT_END
// is 20 and equals the array's length.
const char* const OPTION_NAMES[] = {"",         "h",     "help",     "long_help",         "type", "text", "name",
                                    "dir",      "revision", "stage", "snapshot", "eco_internal_flow", "khd",
                                    // timing report commands
                                    "panel_name", "stdout", "setup", "hold", "recovery", "removal", "mpw"};
const char* const VALUE_NAMES[] = {"", "info", "warning", "critical_warning", "error"};

// The range check guards the array access: 0 and OPT_END are results the lookups can return, yet
// neither is an option with a name.
const char* option_name(int option) {
    if (option < 1 || option >= OPT_END) KORVANE_FAIL_IN("SUITE", "suite Tcl option " + std::to_string(option));
    return OPTION_NAMES[option];
}

const char* value_name(int value) {
    if (value < 1 || value >= VAL_END) KORVANE_FAIL_IN("SUITE", "suite Tcl value " + std::to_string(value));
    return VALUE_NAMES[value];
}

// Takes whole names only, unlike the option lookup: "warn" gives 0. A null or empty name gives
// VAL_END instead, so the two failures can be told apart.
int value_lookup(const char* name) {
    if (!name || !*name) return VAL_END;
    for (int v = 1; v < VAL_END; ++v)
        if (std::strcmp(name, VALUE_NAMES[v]) == 0) return v;
    return 0;
}

// Exact name first, else a prefix that fits exactly one of the names.
int lookup_among(const char* name, std::initializer_list<int> options) {
    // An empty name would be a prefix of every option, so it is answered first, with OPT_END
    // rather than the 0 of an unknown or ambiguous name.
    if (!name || !*name) return OPT_END;
    int found = 0, hits = 0;
    for (int o : options) {
        // An exact name returns at once, whatever prefix hits were counted before it. Without this
        // "h" could not be used, as it is also a prefix of "help" and, in create_timing_summary,
        // of "hold".
        if (std::strcmp(name, OPTION_NAMES[o]) == 0) return o;
        // Compares only as many characters as the user typed, so a name longer than the option's
        // cannot match.
        if (std::strncmp(name, OPTION_NAMES[o], std::strlen(name)) == 0) {
            found = o;
            ++hits;
        }
    }
    // For create_timing_summary "se" hits only setup and gives OPT_SETUP, while "s" hits stdout
    // and setup, counts 2 and gives 0. An option added to a command's list can therefore make an
    // abbreviation ambiguous that worked before.
    return hits == 1 ? found : 0;
}

// The text is read by position, so OPT_TEXT is not among the names that can be written as an
// option. The lookups of load_package and project_open leave out OPT_NAME and OPT_DIR in the same
// way.
int post_message_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP, OPT_TYPE}); }
int load_package_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP}); }
int project_open_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP, OPT_REVISION}); }
int project_close_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP}); }
// Here "-s" fits both stage and snapshot and is refused; "-st" and "-sn" are the shortest forms
// that work.
int create_netlist_lookup(const char* name) {
    return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP, OPT_STAGE, OPT_SNAPSHOT, OPT_ECO_INTERNAL_FLOW});
}
int commit_netlist_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP, OPT_KHD}); }
int delete_netlist_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP}); }
int write_fitter_report_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP}); }
// Shared by report_clocks and report_clock_fmax_summary, which take the same options.
int timing_panel_lookup(const char* name) { return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP, OPT_PANEL_NAME}); }
int timing_summary_lookup(const char* name) {
    return lookup_among(name, {OPT_H, OPT_HELP, OPT_LONG_HELP, OPT_PANEL_NAME, OPT_STDOUT, OPT_SETUP, OPT_HOLD,
                               OPT_RECOVERY, OPT_REMOVAL, OPT_MPW});
}

// The values -type may have, closed by 0, which is why no value is numbered 0.
const int TYPE_VALUES[] = {VAL_INFO, VAL_WARNING, VAL_CRITICAL_WARNING, VAL_ERROR, 0};

// In these tables the third column is 1 for the arguments read by position, and the fourth is 1
// for those that may be left out. An all-zero row closes each table, so a command without options
// of its own still has that one row. The help options are known to the lookups only and have no
// row.
const VTCL_CMD_OPTION POST_MESSAGE_OPTIONS[] = {
    {OPT_TYPE, VTCL_OPTION_STRING, 0, 1, TYPE_VALUES, nullptr},
    {OPT_TEXT, VTCL_OPTION_STRING, 1, 0, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
const VTCL_CMD_OPTION LOAD_PACKAGE_OPTIONS[] = {
    {OPT_NAME, VTCL_OPTION_STRING, 1, 0, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};

const VTCL_CMD_OPTION PROJECT_OPEN_OPTIONS[] = {
    {OPT_REVISION, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {OPT_DIR, VTCL_OPTION_STRING, 1, 0, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
const VTCL_CMD_OPTION PROJECT_CLOSE_OPTIONS[] = {
    {0, 0, 0, 0, nullptr, nullptr},
};
// -stage is a named option with 0 in the fourth column, as the command cannot do without it; the
// other two may be absent.
const VTCL_CMD_OPTION CREATE_NETLIST_OPTIONS[] = {
    {OPT_STAGE, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {OPT_SNAPSHOT, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {OPT_ECO_INTERNAL_FLOW, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
const VTCL_CMD_OPTION COMMIT_NETLIST_OPTIONS[] = {
    {OPT_KHD, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
const VTCL_CMD_OPTION DELETE_NETLIST_OPTIONS[] = {
    {0, 0, 0, 0, nullptr, nullptr},
};
const VTCL_CMD_OPTION WRITE_FITTER_REPORT_OPTIONS[] = {
    {0, 0, 0, 0, nullptr, nullptr},
};

const VTCL_CMD_OPTION TIMING_PANEL_OPTIONS[] = {
    {OPT_PANEL_NAME, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
const VTCL_CMD_OPTION TIMING_SUMMARY_OPTIONS[] = {
    {OPT_SETUP, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {OPT_HOLD, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {OPT_RECOVERY, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {OPT_REMOVAL, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {OPT_MPW, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {OPT_PANEL_NAME, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {OPT_STDOUT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
// The flags that pick the kind of summary, as one zero-ended group in a null-ended list of groups.
// A new kind has to be added here, in TIMING_SUMMARY_OPTIONS, in timing_summary_lookup and in the
// kinds table of create_timing_summary_cmd.
const int SUMMARY_KINDS[] = {OPT_SETUP, OPT_HOLD, OPT_RECOVERY, OPT_REMOVAL, OPT_MPW, 0};
const int* const SUMMARY_KIND_GROUPS[] = {SUMMARY_KINDS, nullptr};

// The definitions tie a command's name to its lookup and its option table. This is the only one
// with value functions, since -type is the only option with a fixed list of values.
const VTCL_CMD_DEFINITION POST_MESSAGE_DEFINITION = {
    "suite", "post_message", option_name, post_message_lookup, value_name, value_lookup,
    POST_MESSAGE_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION LOAD_PACKAGE_DEFINITION = {
    "suite", "load_package", option_name, load_package_lookup, nullptr, nullptr,
    LOAD_PACKAGE_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION PROJECT_OPEN_DEFINITION = {
    "suite", "project_open", option_name, project_open_lookup, nullptr, nullptr,
    PROJECT_OPEN_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION PROJECT_CLOSE_DEFINITION = {
    "suite", "project_close", option_name, project_close_lookup, nullptr, nullptr,
    PROJECT_CLOSE_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION CREATE_NETLIST_DEFINITION = {
    "suite", "create_fitter_netlist", option_name, create_netlist_lookup, nullptr, nullptr,
    CREATE_NETLIST_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION COMMIT_NETLIST_DEFINITION = {
    "suite", "commit_fitter_netlist", option_name, commit_netlist_lookup, nullptr, nullptr,
    COMMIT_NETLIST_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION DELETE_NETLIST_DEFINITION = {
    "suite", "delete_fitter_netlist", option_name, delete_netlist_lookup, nullptr, nullptr,
    DELETE_NETLIST_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION WRITE_FITTER_REPORT_DEFINITION = {
    "suite", "write_fitter_report", option_name, write_fitter_report_lookup, nullptr, nullptr,
    WRITE_FITTER_REPORT_OPTIONS, nullptr, nullptr, nullptr};

// This definition and the next share table and lookup and differ in the command name alone.
const VTCL_CMD_DEFINITION REPORT_CLOCKS_DEFINITION = {
    "suite", "report_clocks", option_name, timing_panel_lookup, nullptr, nullptr,
    TIMING_PANEL_OPTIONS, nullptr, nullptr, nullptr};
const VTCL_CMD_DEFINITION REPORT_FMAX_DEFINITION = {
    "suite", "report_clock_fmax_summary", option_name, timing_panel_lookup, nullptr, nullptr,
    TIMING_PANEL_OPTIONS, nullptr, nullptr, nullptr};
// The group list is handed over in two slots; the other definitions leave both null.
const VTCL_CMD_DEFINITION TIMING_SUMMARY_DEFINITION = {
    "suite", "create_timing_summary", option_name, timing_summary_lookup, nullptr, nullptr,
    TIMING_SUMMARY_OPTIONS, SUMMARY_KIND_GROUPS, SUMMARY_KIND_GROUPS, nullptr};

// Returns TCL_ERROR so that a command can end with "return fail(...)". It replaces the
// interpreter's result, so a caller that quotes the old result must have copied it into text
// first, as building the std::string argument does.
int fail(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(("Error: " + text).c_str(), -1));
    return TCL_ERROR;
}

// Runs at global level even when the command was called inside a procedure or namespace, so
// imports made this way land in the global namespace. The script is parsed by Tcl: names put into
// it need suite::vtcl_quote.
int eval_global(Tcl_Interp* interp, const std::string& script) {
    return Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
}

int post_message_cmd(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    // Built on the first call and kept, as the definition does not change; the parsed arguments
    // are a fresh object per call. The other commands that parse with VTCL_ARGS follow the same
    // pattern.
    static VTCL_CMD cmd(POST_MESSAGE_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    // With done set the command is finished although the code may be TCL_OK, so both must be
    // tested before the arguments are read.
    if (code != TCL_OK || done) return code;
    std::string text = args.get_one_arg_pos_option(OPT_TEXT);
    std::unique_ptr<MSG_POST> msg;
    switch (args.get_enum_arg_option(OPT_TYPE)) {
    case VAL_ERROR: msg = std::make_unique<MSG_E>(); break;
    case VAL_WARNING: msg = std::make_unique<MSG_W>(); break;
    case VAL_CRITICAL_WARNING:
        // A critical warning has no message class of its own here: it is a warning whose type is
        // changed before it is posted.
        msg = std::make_unique<MSG_W>();
        msg->set_type(MSG_POST_TYPE_CRITICAL_WARNING);
        break;
    // Covers "info" as well as a call without -type.
    default: msg = std::make_unique<MSG_I>(); break;
    }
    // The text goes in as an argument: a trailing "/<letter><NAME>" of the
    // user's text is no message name.
    msg->fill_args("%1!s!", text);
    msg->post();
    return TCL_OK;
}

// A fitter netlist refers to the open project's design: it goes before the
// project does.
void drop_fitter_netlist() {
    // The environment is asked for without an interpreter and may be null here; then there is no
    // netlist to drop.
    if (FIT2_ENV* env = FIT2_ENV::get(nullptr)) env->delete_fitter_netlist();
}

// project_open <dir> [-revision R]: the project becomes the open one.
int project_open_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(PROJECT_OPEN_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    // Comes after the arguments are parsed, so a mistyped command leaves the netlist alone, but
    // before the open is tried: if project_open then fails, the netlist is already gone.
    drop_fitter_netlist();
    std::string error;
    if (!suite::project_open(args.get_one_arg_pos_option(OPT_DIR), args.get_one_arg_option(OPT_REVISION), &error))
        return fail(interp, "project_open: " + error);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int project_close_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(PROJECT_CLOSE_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    // The order matters as in project_open_cmd: netlist first, then the project whose design it
    // refers to.
    drop_fitter_netlist();
    suite::project_close();
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// create_fitter_netlist -stage <stage> [-snapshot <name>] [-eco_internal_flow]
int create_fitter_netlist_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(CREATE_NETLIST_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    const std::string name = args.get_one_arg_option(OPT_STAGE);
    bool ok = false;
    // The outcome comes back through ok, since the returned stage alone does not tell an unknown
    // name.
    const FIT2_ENV::STAGE stage = FIT2_ENV::parse_stage_name(name, &ok);
    if (!ok) {
        std::string names;
        // The names are taken from the stage enumeration itself, from STAGE_PLAN up to but not
        // including STAGE_COUNT, so the message keeps up when a stage is added inside that range.
        for (int s = FIT2_ENV::STAGE_PLAN; s < FIT2_ENV::STAGE_COUNT; ++s)
            names += (names.empty() ? "" : ", ") + std::string(FIT2_ENV::stage_name(static_cast<FIT2_ENV::STAGE>(s)));
        return fail(interp, "create_fitter_netlist: unknown stage \"" + name + "\" (known: " + names + ")");
    }
    std::string error;
    // The name has been checked by now; the remaining refusals come from the environment, which
    // gives its reason in error.
    if (!FIT2_ENV::get(interp)->create_fitter_netlist(stage, args.get_one_arg_option(OPT_SNAPSHOT),
                                                      args.get_no_arg_option(OPT_ECO_INTERNAL_FLOW), &error))
        return fail(interp, "create_fitter_netlist: " + error);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// commit_fitter_netlist [-khd]: the design database is the only target
// there is; -khd also writes the report database first, so the snapshot
// committed keeps the report as it is now (the ECO change report among it).
int commit_fitter_netlist_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(COMMIT_NETLIST_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    FIT2_ENV* fit2 = FIT2_ENV::get(interp);
    // The conditions are tested left to right, so the report is written only with -khd, a fitter
    // netlist and a design database present. If one of them is missing the write is skipped and
    // the commit below decides the outcome. If the write fails the command ends before the commit,
    // and the netlist stays uncommitted.
    if (args.get_no_arg_option(OPT_KHD) && fit2->has_fitter_netlist() && KHD_ROOT::get() != nullptr &&
        !suite::rdb_write_fit_reports(""))
        return fail(interp, "commit_fitter_netlist: cannot write the report database");
    std::string error;
    if (!fit2->commit_fitter_netlist(&error))
        return fail(interp, "commit_fitter_netlist: " + error);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// write_fitter_report: the report database and output_files/<revision>.fit.rpt,
// as the hosts write them at the end of a run.
int write_fitter_report_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(WRITE_FITTER_REPORT_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    // The root is tested before its design is asked for, and both before the report path is worked
    // out below.
    if (KHD_ROOT::get() == nullptr || KHD_ROOT::get()->get_design() == nullptr)
        return fail(interp, "write_fitter_report: no open project");
    const std::string path = suite::rdb_fit_report_path();
    // The path serves the message too, so the user sees which file could not be written.
    if (!suite::rdb_write_fit_reports(path)) return fail(interp, "write_fitter_report: cannot write " + path);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// delete_fitter_netlist: also when there is none.
int delete_fitter_netlist_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(DELETE_NETLIST_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    FIT2_ENV::get(interp)->delete_fitter_netlist();
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// eco_load_design_internal / eco_commit_design_internal: the ECO design's
// load and commit as the `eco` command does them; its code and result.
int eco_word(Tcl_Interp* interp, const char* word) {
    // The call is built as a list, so each element reaches Tcl as exactly one word and needs no
    // quoting.
    Tcl_Obj* call = Tcl_NewListObj(0, nullptr);
    // A new object has no references, and evaluating it could free it while it is still in use
    // here. The count taken now is given back after the evaluation.
    Tcl_IncrRefCount(call);
    Tcl_ListObjAppendElement(interp, call, Tcl_NewStringObj("eco", -1));
    Tcl_ListObjAppendElement(interp, call, Tcl_NewStringObj(word, -1));
    // The result of `eco`, or its error message, stays in the interpreter, so callers need only
    // pass on the code.
    const int code = Tcl_EvalObjEx(interp, call, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(call);
    return code;
}

int eco_load_design_internal_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const[]) {
    // objc counts the command's own name, so 1 means no arguments.
    if (objc != 1) return fail(interp, "usage: eco_load_design_internal");
    return eco_word(interp, "load_design");
}

int eco_commit_design_internal_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const[]) {
    if (objc != 1) return fail(interp, "usage: eco_commit_design_internal");
    return eco_word(interp, "commit_design");
}

// The PLL of the open fitter netlist with that instance name, else null.
const CDB_ATOM_NODE* find_pll(const std::string& name) {
    // Having no environment or no netlist gives null just like an unknown name, so the ECO
    // commands below report "unknown PLL" in those cases too.
    FITCC_ENV* env = FITCC_ENV::get_env();
    const CDB_ATOM_NETLIST* netlist = env ? env->get_atom_netlist() : nullptr;
    if (netlist == nullptr) return nullptr;
    // Walks the flattened netlist and compares the full hierarchical path, so the name must be
    // given from the root and match exactly. Atoms without an instance name are passed over, as
    // there is no path to ask for.
    for (const CDB_ATOM_NODE* node : netlist->cnodes(CDB_TRAVERSE::FLATTEN))
        if (node->is_pll() && node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == name)
            return node;
    return nullptr;
}

// eco_adjust_pll_internal <refclk> <pll> and eco_modify_pll_mcnt_internal
// <m> <pll>: the words as the ECO forwarding commands hand them on; the
// change itself is recorded only.
int eco_adjust_pll_internal_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) return fail(interp, "usage: eco_adjust_pll_internal <refclk> <pll>");
    const std::string refclk = Tcl_GetString(objv[1]), pll = Tcl_GetString(objv[2]);
    // The PLL is looked up before anything is recorded, so a command that fails leaves no entry.
    if (find_pll(pll) == nullptr) return fail(interp, "eco_adjust_pll_internal: unknown PLL \"" + pll + "\"");
    suite::record("eco_adjust_pll_internal", refclk, pll);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int eco_modify_pll_mcnt_internal_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) return fail(interp, "usage: eco_modify_pll_mcnt_internal <m> <pll>");
    const std::string m = Tcl_GetString(objv[1]), pll = Tcl_GetString(objv[2]);
    // At most nine digits, so the largest value is 999999999, which fits a 32-bit int and keeps
    // std::stoi from throwing. Signs, blanks and points are refused: "+5" and "1.5" fail. The
    // lambda takes unsigned char because std::isdigit is undefined for negative char values.
    const bool digits = !m.empty() && m.size() <= 9 &&
                        std::all_of(m.begin(), m.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    // The digit test must come first, as std::stoi throws on text without a number. It is not
    // enough alone: "000" passes it and is refused here because its value is 0.
    if (!digits || std::stoi(m) <= 0)
        return fail(interp, "eco_modify_pll_mcnt_internal: M counter \"" + m + "\" is not a positive integer");
    if (find_pll(pll) == nullptr) return fail(interp, "eco_modify_pll_mcnt_internal: unknown PLL \"" + pll + "\"");
    // Records the text as typed, not the number: "008" is accepted as 8 and recorded as "008".
    suite::record("eco_modify_pll_mcnt_internal", m, pll);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Puts a timing panel into the report database; with to_stdout the table is
// printed too.
int add_timing_panel(Tcl_Interp* interp, const char* command, std::unique_ptr<RDB_TABLE_OBJECT> panel,
                     const std::string& error, bool to_stdout) {
    // A null panel is how the panel makers report failure; error then holds their reason.
    if (!panel) return fail(interp, std::string(command) + ": " + error);
    std::string why;
    // Ownership goes to the report database. The local pointer is empty after the move, so the
    // table is printed through the pointer that comes back.
    RDB_TABLE_OBJECT* added = suite::sta_add_report_panel(std::move(panel), &why);
    if (added == nullptr) return fail(interp, std::string(command) + ": " + why);
    if (to_stdout) {
        std::fputs(rdb_table_text(*added).c_str(), stdout);
        // C's stdout has a buffer apart from the one of Tcl's own stdout channel. Flushing at once
        // keeps the table ahead of what the script prints and flushes later.
        std::fflush(stdout);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// <command> [-panel_name <name>]: a panel made by make_panel.
using PANEL_MAKER = std::unique_ptr<RDB_TABLE_OBJECT> (*)(const std::string& name, std::string* error);
// The common body of the commands whose only option is -panel_name. The caller owns the static
// VTCL_CMD, because a static in here would be shared by both commands and keep the definition of
// whichever ran first.
int named_panel_cmd(VTCL_CMD& cmd, PANEL_MAKER make_panel, const char* default_name, Tcl_Interp* interp, int objc,
                    Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    std::string name = args.get_one_arg_option(OPT_PANEL_NAME), error;
    // An empty name stands for "not given", so `-panel_name ""` also gets the default.
    auto panel = make_panel(name.empty() ? default_name : name, &error);
    // These commands have no -stdout option, hence the fixed false.
    return add_timing_panel(interp, cmd.name(), std::move(panel), error, false);
}

int report_clocks_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(REPORT_CLOCKS_DEFINITION);
    return named_panel_cmd(cmd, suite::sta_clocks_panel, "Clocks", interp, objc, objv);
}

int report_fmax_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(REPORT_FMAX_DEFINITION);
    return named_panel_cmd(cmd, suite::sta_fmax_panel, "Fmax Summary", interp, objc, objv);
}

// create_timing_summary -setup|-hold|-recovery|-removal|-mpw [-panel_name <name>] [-stdout]
int create_timing_summary_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(TIMING_SUMMARY_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    // Ties each flag to its analysis kind and to the panel name used when -panel_name is absent.
    struct KIND {
        int option;
        suite::STA_SUMMARY_KIND kind;
        const char* panel;
    };
    static const KIND kinds[] = {
        {OPT_SETUP, suite::STA_SUMMARY_SETUP, "Setup Summary"},
        {OPT_HOLD, suite::STA_SUMMARY_HOLD, "Hold Summary"},
        {OPT_RECOVERY, suite::STA_SUMMARY_RECOVERY, "Recovery Summary"},
        {OPT_REMOVAL, suite::STA_SUMMARY_REMOVAL, "Removal Summary"},
        {OPT_MPW, suite::STA_SUMMARY_MPW, "Minimum Pulse Width Summary"},
    };
    // Starts on setup, so chosen is valid even if no flag is set. Should several flags be set, the
    // last in table order would win, not the last typed: -mpw -hold would give the pulse width
    // summary.
    const KIND* chosen = &kinds[0];
    for (const KIND& k : kinds)
        if (args.get_no_arg_option(k.option)) chosen = &k;
    std::string name = args.get_one_arg_option(OPT_PANEL_NAME), error;
    auto panel = suite::sta_summary_panel(chosen->kind, name.empty() ? chosen->panel : name, &error);
    return add_timing_panel(interp, "create_timing_summary", std::move(panel), error,
                            args.get_no_arg_option(OPT_STDOUT));
}

// Turns a load prefix into the last part of the Tcl package name, as in "Eco_advanced" to
// "eco_advanced". The unsigned char parameter keeps std::tolower defined for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Path of a library already in the process, else "".
std::string loaded_library_path(const std::string& library) {
    // RTLD_NOLOAD returns a handle only if the library is already resident and loads nothing
    // itself. The handle still counts as a reference, so it is closed again below.
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return std::string();
    std::string path;
    link_map* map = nullptr;
    // l_name belongs to the loader's entry for the library, so it is copied into path before the
    // handle is closed.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    dlclose(handle);
    // Falls back to the bare library name when the loader gives no path, because load_package_cmd
    // reads an empty string as "not in the process".
    return path.empty() ? library : path;
}

// `load` is the suite's wrapper (Korvane_suite_Init), which marks the load
// as dynamic.
int tcl_load(Tcl_Interp* interp, const std::string& path, const std::string& prefix) {
    // Both words are quoted, so a folder name with blanks or brackets reaches `load` as one word.
    return eval_global(interp, "load " + suite::vtcl_quote(path) + " " + suite::vtcl_quote(prefix));
}

int load_package_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static VTCL_CMD cmd(LOAD_PACKAGE_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    std::string name = args.get_one_arg_pos_option(OPT_NAME);
    const auto& known = suite::tcl_known_packages();
    auto entry = std::find_if(known.begin(), known.end(), [&](const auto& e) { return e.name == name; });
    // A package's Tcl name (::korvane::eco) is accepted for its short name.
    const std::string qualified = "::korvane::";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    // "::korvane::eco" misses the first search, matches here and goes on as "eco"; an unknown name
    // stays as typed for the message below.
    if (entry == known.end() && name.rfind(qualified, 0) == 0) {
        entry = std::find_if(known.begin(), known.end(), [&](const auto& e) { return qualified + e.name == name; });
        if (entry != known.end()) name = entry->name;
    }
    if (entry == known.end()) {
        std::string names;
        for (const auto& e : known) names += (names.empty() ? "" : ", ") + e.name;
        return fail(interp, "load_package: unknown package \"" + name + "\" (known: " + names + ")");
    }
    // Hands pending static packages to Tcl before the loop, where `load {} <prefix>` can find only
    // those Tcl already knows.
    suite::vtcl_flush_static_packages();
    // These three live outside the loop because an entry's prefixes share one library, which is
    // located once, at the first prefix that has to be loaded. For "eco" with the library not yet
    // resident, Eco is loaded from the file; in_process then turns true, so Eco_advanced is first
    // tried as a static package.
    std::string path;
    bool in_process = false;
    bool located = false;
    for (const auto& prefix : entry->prefixes) {
        std::string package = "::korvane::" + lower(prefix);
        // A package already set up in this interpreter (an earlier load, or a
        // test's stand-in of it) is imported again, not loaded again.
        const bool present = Tcl_PkgPresent(interp, package.c_str(), nullptr, 0) != nullptr;
        // Tcl_PkgPresent leaves an error message in the interpreter when the package is absent,
        // which is no error here.
        Tcl_ResetResult(interp);
        if (!present) {
            if (!located) {
                // The path is kept even for a resident library, as the load by file further down
                // may still need it.
                path = loaded_library_path(entry->library);
                in_process = !path.empty();
                if (!in_process) {
                    std::string dir = suite::tcl_library_dir();
                    // Reached only when the library is not resident. The file is checked here so
                    // that the message can name the package and the folder searched.
                    path = (std::filesystem::path(dir) / entry->library).string();
                    if (!std::filesystem::is_regular_file(path))
                        return fail(interp, "load_package: cannot find " + entry->library + " for package " + name +
                                                " in " + (dir.empty() ? std::string("(no folder)") : dir));
                }
                located = true;
            }
            // A library in the process declared its packages as static
            // packages (or its first package's Init declared the others).
            if (in_process) code = eval_global(interp, "load {} " + suite::vtcl_quote(prefix));
            // The file is loaded if the library was not in the process or if the static load
            // failed. Testing code alone would not do: without a static attempt it still holds the
            // TCL_OK of the argument parsing, and nothing would be loaded.
            if (!in_process || code != TCL_OK) code = tcl_load(interp, path, prefix);
            if (code != TCL_OK) return fail(interp, "load_package " + name + ": " + Tcl_GetStringResult(interp));
            // After a successful load the library is resident, so the next prefix tries the static
            // way first.
            in_process = true;
        }
        // Runs for packages that were already present too, since being present does not mean that
        // their commands are imported. The require comes first: it makes sure the package is there
        // before its exported commands are imported.
        if (eval_global(interp, "package require " + suite::vtcl_quote(package)) != TCL_OK ||
            eval_global(interp, "namespace import " + suite::vtcl_quote(package + "::*")) != TCL_OK)
            return fail(interp, "load_package " + name + ": " + Tcl_GetStringResult(interp));
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace

namespace suite {

// An entry holds the short name, the library file and the prefixes in load order. Tcl's load
// derives the entry point from the prefix (Eco gives Eco_Init), and its lower-case form must be
// the Tcl package name after "::korvane::". "eco" also brings in Eco_advanced, while
// "eco_advanced" loads only itself. The vector is a static local, so the iterators
// load_package_cmd holds stay valid.
const std::vector<TCL_PACKAGE_ENTRY>& tcl_known_packages() {
    static const std::vector<TCL_PACKAGE_ENTRY> packages = {
        {"fdrgn", "libstagerun.so", {"Fdrgn"}},
        {"eco_fitter", "libstagerun.so", {"Eco_fitter"}},
        {"eco", "libecoshell.so", {"Eco", "Eco_advanced"}},
        {"eco_advanced", "libecoshell.so", {"Eco_advanced"}},
        {"fitter_utilities", "libecoshell.so", {"Fitter_utilities"}},
        {"fitx", "libtilewalk.so", {"Fitx"}},
        // Built into the suite: debug dumps of the timing analysis.
        {"sta_internal", "libkorvane_suite.so", {"Sta_internal"}},
        // Built into the suite: the scripted rapid-recompile package (rr).
        {"rapid_recompile", "libkorvane_suite.so", {"Rapid_recompile"}},
    };
    return packages;
}

std::string tcl_library_dir() {
    std::string dir;
    // A configured folder wins over the library's own location and is returned as it stands,
    // without a check that it exists.
    if (cfg_lookup("suite_library_dir", &dir)) return dir;
    Dl_info info{};
    // dladdr finds the file that contains Korvane_suite_Init, so packages are expected beside the
    // suite's own library. The path can be relative, depending on how the library was loaded, and
    // is made absolute before its folder is taken.
    if (dladdr(reinterpret_cast<void*>(&Korvane_suite_Init), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).parent_path().string();
    return std::string();
}

}  // namespace suite

namespace {

// Every `load` in a shell of the suite runs with the dynamic-loading flag
// set, so the library leaves its packages to Tcl's load and its Init; static
// packages declared by libraries already in the process reach Tcl first (a
// `load {} <prefix>` needs them) and after (a dependency may have declared
// some while it loaded).
int load_with_flag_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Builds the same call with the renamed original in place of the command word. The argument
    // objects are passed on unchanged, so options and odd file names need no quoting.
    Tcl_Obj* call = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(call);
    Tcl_ListObjAppendElement(interp, call, Tcl_NewStringObj("::korvane::suite::tcl_load", -1));
    for (int i = 1; i < objc; ++i) Tcl_ListObjAppendElement(interp, call, objv[i]);
    // Loads can nest, as a library's Init may run `load` itself. Putting back the earlier value
    // instead of false keeps the flag set for the rest of the outer load.
    const bool was = vtcl_is_dynamically_loading();
    suite::vtcl_flush_static_packages();
    suite::vtcl_set_dynamically_loading(true);
    int code = Tcl_EvalObjEx(interp, call, TCL_EVAL_GLOBAL);
    // Runs whether or not the load succeeded, so a failed load does not leave the flag set.
    suite::vtcl_set_dynamically_loading(was);
    suite::vtcl_flush_static_packages();
    Tcl_DecrRefCount(call);
    return code;
}

void wrap_load(Tcl_Interp* interp) {
    // The renamed command doubles as the mark that this interpreter is already wrapped, so a
    // second Init leaves `load` as it is.
    if (Tcl_FindCommand(interp, "::korvane::suite::tcl_load", nullptr, 0)) return;
    if (Tcl_Eval(interp, "namespace eval ::korvane::suite {}; rename ::load ::korvane::suite::tcl_load") != TCL_OK)
        return;
    // Reached only after the rename worked. Creating the command without it would replace the
    // built-in `load`, and the wrapper would have nothing to call.
    Tcl_CreateObjCommand(interp, "::load", load_with_flag_cmd, nullptr, nullptr);
}

}  // namespace

// The name follows Tcl's rule for load, prefix plus "_Init", and needs C linkage to be found.
// tcl_library_dir also uses this function's address to find the library's folder.
extern "C" int Korvane_suite_Init(Tcl_Interp* interp) {
    if (!interp) return TCL_ERROR;
    suite::vtcl_set_interpreter(interp);
    // Both built-in packages are declared before the flush below, so that it can hand them to Tcl
    // and load_package finds them by `load {} <prefix>`.
    suite::tcl_declare_sta_internal();
    suite::tcl_declare_rapid_recompile();
    suite::vtcl_flush_static_packages();
    suite::msg_set_printing(true);
    // The leading "::" puts the commands in the global namespace, whatever namespace is current
    // when the library is loaded.
    suite::vtcl_create_command(interp, "::load_package", load_package_cmd);
    suite::vtcl_create_command(interp, "::post_message", post_message_cmd);
    suite::vtcl_create_command(interp, "::project_open", project_open_cmd);
    suite::vtcl_create_command(interp, "::project_close", project_close_cmd);
    suite::vtcl_create_command(interp, "::create_fitter_netlist", create_fitter_netlist_cmd);
    suite::vtcl_create_command(interp, "::commit_fitter_netlist", commit_fitter_netlist_cmd);
    suite::vtcl_create_command(interp, "::delete_fitter_netlist", delete_fitter_netlist_cmd);
    suite::vtcl_create_command(interp, "::write_fitter_report", write_fitter_report_cmd);
    // What the ECO package's forwarding commands evaluate.
    suite::vtcl_create_command(interp, "::eco_load_design_internal", eco_load_design_internal_cmd);
    suite::vtcl_create_command(interp, "::eco_commit_design_internal", eco_commit_design_internal_cmd);
    suite::vtcl_create_command(interp, "::eco_adjust_pll_internal", eco_adjust_pll_internal_cmd);
    suite::vtcl_create_command(interp, "::eco_modify_pll_mcnt_internal", eco_modify_pll_mcnt_internal_cmd);
    // Timing report commands: panels into the report database.
    suite::vtcl_create_command(interp, "::report_clocks", report_clocks_cmd);
    suite::vtcl_create_command(interp, "::report_clock_fmax_summary", report_fmax_cmd);
    suite::vtcl_create_command(interp, "::create_timing_summary", create_timing_summary_cmd);
    // The staged fitter's environment comes with the suite's commands.
    FIT2_ENV::get(interp);
    // Comes last, so scripts get the wrapped `load` once the suite's commands exist. Its outcome
    // is not checked: if `load` cannot be renamed, Init still succeeds and the interpreter keeps
    // what it had.
    wrap_load(interp);
    return TCL_OK;
}
