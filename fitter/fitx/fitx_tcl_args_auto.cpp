// Generated from the command definitions of ::korvane::fitx.
#include "fitter/fitx/fitx_tcl_args_auto.h"

#include <cstring>
#include <memory>
#include <vector>

#include "fitter/fitx/fitx_tcl.h"
#include "h/fdrgn_option_table_sys.h"
#include "suite/msg/msg.h"

namespace {

// Holds the option names, option records and definitions of the ::korvane::fitx commands and
// registers the package with Tcl. A handler calls its fitx_process function, which parses against
// a command object made from the definition; the definition carries the lookup that maps a typed
// option name to its enum value. Lookups and definitions read the same records, so the two cannot
// disagree about what a command accepts. Name tables and command objects are built on first use
// and kept. Registration and unregistration both need an existing Tcl interpreter.
const char* const SOURCE_FILE = "fitter/fitx/fitx_tcl_args_auto";

// Indexed by FITX_AUTO_ARGUMENT_ENUM.
const char* const ARGUMENT_NAMES[FITX_AUTO_ARGUMENT_END] = {
    "",         "h",      "help",   "long_help", "atom",       "atom_id", "dev_element",
    "dst_re_gids", "dst_res", "gid", "i",        "location",   "mode",    "src_re",
    "src_re_gid", "stage", "x",      "y",         "z",
};

// The full names of all options.
struct FULL_NAME_TABLE {
    // Slot 0, the empty name, is left out, hence the size less one. That keeps 0 free to mean that
    // no option has the name, which lookup_option relies on.
    FULL_NAME_TABLE() {
        table.reserve(FITX_AUTO_ARGUMENT_END - 1);
        for (int option = FITX_AUTO_ARGUMENT_H; option < FITX_AUTO_ARGUMENT_END; ++option)
            table.insert(ARGUMENT_NAMES[option], option);
    }
    FDRGN_OPTION_TABLE table;
};

// Covers the options of all commands together, so a hit does not yet mean that the command at hand
// accepts the option; lookup_option checks that.
int full_option(const char* name) {
    static const FULL_NAME_TABLE full_names;
    return full_names.table.value_of(name);
}

// Option records of the commands, each ended by an all-zero record; the
// option lookups and the command definitions share them.
const VTCL_CMD_OPTION NO_OPTION_RECORDS[] = {
    {0, 0, 0, 0, nullptr, nullptr},
};
// Shared by fitx_load_stage and fitx_commit_stage: a record added here gives both commands the
// option and may change which abbreviations stay unique.
const VTCL_CMD_OPTION STAGE_RECORDS[] = {
    {FITX_AUTO_ARGUMENT_STAGE, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
// With these records m, mo and mod all select mode, as no help name begins with m.
const VTCL_CMD_OPTION MODE_RECORDS[] = {
    {FITX_AUTO_ARGUMENT_MODE, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
// Lists atom but not atom_id, so the full name atom_id is not accepted by fitx_mark_as_velp
// although the full name table knows it.
const VTCL_CMD_OPTION ATOM_RECORDS[] = {
    {FITX_AUTO_ARGUMENT_ATOM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
// Abbreviations collide with the help names too: lo begins both location and long_help and selects
// neither, while loc selects location. Likewise ato is ambiguous, atom is an exact name and atom_
// selects atom_id.
const VTCL_CMD_OPTION PLACE_ATOM_RECORDS[] = {
    {FITX_AUTO_ARGUMENT_ATOM, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_ATOM_ID, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_DEV_ELEMENT, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_GID, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_I, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_LOCATION, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_X, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_Y, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_Z, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
// The two list options are read with get_list_arg_option and the others as single texts, so a
// change of type here needs the matching getter in the handler. The abbreviation dst_re begins
// both destination options and selects neither; dst_re_ selects dst_re_gids.
const VTCL_CMD_OPTION PRINT_ROUTE_RECORDS[] = {
    {FITX_AUTO_ARGUMENT_DST_RE_GIDS, VTCL_OPTION_LIST, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_DST_RES, VTCL_OPTION_LIST, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_SRC_RE, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FITX_AUTO_ARGUMENT_SRC_RE_GID, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};

}  // namespace

// Every proper prefix of the names of a command's options and of h, help and
// long_help that begins no other of those names, with the option it selects.
struct fitx_option_prefix_table : FDRGN_OPTION_PREFIX_TABLE {
    // options: the command's option records, ended by an all-zero record.
    explicit fitx_option_prefix_table(const VTCL_CMD_OPTION* options)
        : FDRGN_OPTION_PREFIX_TABLE(ARGUMENT_NAMES, names_of(options)) {}

    // Static because the constructor calls it before the base class exists. The help names are
    // added here since no command lists them in its records; without them an abbreviation could be
    // taken as unique although it also begins a help name. For STAGE_RECORDS the result is h,
    // help, long_help, stage.
    static std::vector<int> names_of(const VTCL_CMD_OPTION* options) {
        std::vector<int> names = {FITX_AUTO_ARGUMENT_H, FITX_AUTO_ARGUMENT_HELP, FITX_AUTO_ARGUMENT_LONG_HELP};
        for (const VTCL_CMD_OPTION* o = options; o->option != 0; ++o) names.push_back(o->option);
        return names;
    }
};

namespace {

// Relies on the closing all-zero record to stop. For NO_OPTION_RECORDS that is the first record,
// so the answer is false at once.
bool is_listed(int option, const VTCL_CMD_OPTION* options) {
    for (const VTCL_CMD_OPTION* o = options; o->option != 0; ++o)
        if (o->option == option) return true;
    return false;
}

// Tries the exact name before the abbreviations. The order matters for src_re: it also begins
// src_re_gid, so the prefix table does not hold it, and only the exact match finds it.
int lookup_option(const char* name, const VTCL_CMD_OPTION* options, const fitx_option_prefix_table& prefixes) {
    // FITX_AUTO_ARGUMENT_END lies outside the valid options, and fitx_get_argument_name reports an
    // internal error for it. The null test must stand before the read of the first character.
    if (name == nullptr || *name == '\0') return FITX_AUTO_ARGUMENT_END;
    // An exact name counts only for this command's own options and help.
    const int exact = full_option(name);
    // The comparison with LONG_HELP depends on h, help and long_help having the lowest values
    // after 0. For fitx_run_u2b the name stage is known but not listed, so it goes on to the
    // prefixes, where it matches nothing.
    if (exact != 0 && (exact <= FITX_AUTO_ARGUMENT_LONG_HELP || is_listed(exact, options))) return exact;
    return prefixes.value_of(name);
}

// Makes one function per command, since a definition holds a function that receives just the name
// and cannot be told which records to use. Each function has its own static prefix table, built on
// its first call.
#define FITX_OPTION_LOOKUP(command, options)                                \
    int fitx_lookup_##command##_option(const char* name) {                  \
        static const fitx_option_prefix_table prefixes(options);            \
        return lookup_option(name, options, prefixes);                      \
    }

// The command object of a definition, built on first use and kept until the
// library unloads.
template <int SLOT>
int process(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]) {
    if (args == nullptr) MSG_INTERNAL_ERROR::report("args != 0", "FITX", SOURCE_FILE, __LINE__);
    // SLOT is a template parameter so that each command gets a static object of its own. As an
    // ordinary argument it would leave one object, fixed to whichever command ran first. The
    // definition passed by address is a namespace-scope constant and outlives the calls.
    static VTCL_CMD command(&fitx_command_definitions[SLOT]);
    return args->process_tcl_command_arguments(&command, help, objc, objv);
}

}  // namespace

const char* fitx_get_argument_name(int option) {
    // Refuses 0, which ends the option records, and everything from END upwards, so the array is
    // never read outside its real names.
    if (option < FITX_AUTO_ARGUMENT_H || option >= FITX_AUTO_ARGUMENT_END)
        MSG_INTERNAL_ERROR::report("The calling function has passed an illegal FITX_AUTO_ARGUMENT_ENUM", "FITX",
                                   SOURCE_FILE, __LINE__);
    return ARGUMENT_NAMES[option];
}

// ---- Option lookups ----------------------------------------------------------

FITX_OPTION_LOOKUP(fitx_load_stage, STAGE_RECORDS)
FITX_OPTION_LOOKUP(fitx_commit_stage, STAGE_RECORDS)
FITX_OPTION_LOOKUP(fitx_apply_atom_settings, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_run_u2b, MODE_RECORDS)
FITX_OPTION_LOOKUP(fitx_check_ip_available, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_place_constrained, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_place_atom, PLACE_ATOM_RECORDS)
FITX_OPTION_LOOKUP(fitx_route_auto, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_print_route, PRINT_ROUTE_RECORDS)
FITX_OPTION_LOOKUP(fitx_place_unplaced_auto, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_insert_virtual_ios, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_populate_a2c_carry_chains, NO_OPTION_RECORDS)
FITX_OPTION_LOOKUP(fitx_mark_as_velp, ATOM_RECORDS)

// ---- Command definitions -------------------------------------------------------

#define FITX_DEFINITION(command, records)                                                                   \
    {"fitx", #command, fitx_get_argument_name, fitx_lookup_##command##_option, nullptr, nullptr, records, nullptr, \
     nullptr, nullptr}

const VTCL_CMD_DEFINITION fitx_command_definitions[FITX_AUTO_COMMAND_COUNT] = {
    FITX_DEFINITION(fitx_load_stage, STAGE_RECORDS),
    FITX_DEFINITION(fitx_commit_stage, STAGE_RECORDS),
    FITX_DEFINITION(fitx_apply_atom_settings, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_run_u2b, MODE_RECORDS),
    FITX_DEFINITION(fitx_check_ip_available, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_place_constrained, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_place_atom, PLACE_ATOM_RECORDS),
    FITX_DEFINITION(fitx_route_auto, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_print_route, PRINT_ROUTE_RECORDS),
    FITX_DEFINITION(fitx_place_unplaced_auto, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_insert_virtual_ios, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_populate_a2c_carry_chains, NO_OPTION_RECORDS),
    FITX_DEFINITION(fitx_mark_as_velp, ATOM_RECORDS),
};

// ---- Argument processing ----------------------------------------------------------

#define FITX_PROCESS(command, slot)                                                                  \
    int fitx_process_##command##_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]) { \
        return process<slot>(args, help, objc, objv);                                                 \
    }

// The slot is the position in fitx_command_definitions, and nothing ties it to the command name
// given beside it. The enum must keep the order of that array, or a command would parse with
// another's options. A new command also needs a lookup and a row in the callback table.
FITX_PROCESS(fitx_load_stage, FITX_AUTO_FITX_LOAD_STAGE)
FITX_PROCESS(fitx_commit_stage, FITX_AUTO_FITX_COMMIT_STAGE)
FITX_PROCESS(fitx_apply_atom_settings, FITX_AUTO_FITX_APPLY_ATOM_SETTINGS)
FITX_PROCESS(fitx_run_u2b, FITX_AUTO_FITX_RUN_U2B)
FITX_PROCESS(fitx_check_ip_available, FITX_AUTO_FITX_CHECK_IP_AVAILABLE)
FITX_PROCESS(fitx_place_constrained, FITX_AUTO_FITX_PLACE_CONSTRAINED)
FITX_PROCESS(fitx_place_atom, FITX_AUTO_FITX_PLACE_ATOM)
FITX_PROCESS(fitx_route_auto, FITX_AUTO_FITX_ROUTE_AUTO)
FITX_PROCESS(fitx_print_route, FITX_AUTO_FITX_PRINT_ROUTE)
FITX_PROCESS(fitx_place_unplaced_auto, FITX_AUTO_FITX_PLACE_UNPLACED_AUTO)
FITX_PROCESS(fitx_insert_virtual_ios, FITX_AUTO_FITX_INSERT_VIRTUAL_IOS)
FITX_PROCESS(fitx_populate_a2c_carry_chains, FITX_AUTO_FITX_POPULATE_A2C_CARRY_CHAINS)
FITX_PROCESS(fitx_mark_as_velp, FITX_AUTO_FITX_MARK_AS_VELP)

// ---- Callback table --------------------------------------------------------------

const VTCL_CALLBACK fitx_fitx_callbacks[] = {
    {0, "fitx_load_stage", fitx_tcl_load_stage},
    {0, "fitx_commit_stage", fitx_tcl_commit_stage},
    {0, "fitx_apply_atom_settings", fitx_tcl_apply_atom_settings},
    {0, "fitx_run_u2b", fitx_tcl_run_u2b},
    {0, "fitx_check_ip_available", fitx_tcl_check_ip_available},
    {0, "fitx_place_constrained", fitx_tcl_place_constrained},
    {0, "fitx_place_atom", fitx_tcl_place_atom},
    {0, "fitx_route_auto", fitx_tcl_route_auto},
    {0, "fitx_print_route", fitx_tcl_print_route},
    {0, "fitx_place_unplaced_auto", fitx_tcl_place_unplaced_auto},
    {0, "fitx_insert_virtual_ios", fitx_tcl_insert_virtual_ios},
    {0, "fitx_populate_a2c_carry_chains", fitx_tcl_populate_a2c_carry_chains},
    {0, "fitx_mark_as_velp", fitx_tcl_mark_as_velp},
    {0, nullptr, nullptr},
};

// ---- Package registration ---------------------------------------------------------

int fitx_fitx_register_tcl() {
    // The callbacks are registered between the begin and end calls, and unregistration uses the
    // same bracket.
    vtcl_begin_package_setup("::korvane::fitx", "1.0", nullptr, nullptr, false);
    vtcl_register_callbacks(fitx_fitx_callbacks);
    vtcl_end_package_setup();
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (interp == nullptr)
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before registering ::korvane::fitx!", "FITX",
                                   SOURCE_FILE, __LINE__);
    // Makes package require find the package in this interpreter. Name and version repeat those
    // given to vtcl_begin_package_setup and have to change together; Tcl returns TCL_ERROR if
    // another version was already provided.
    return Tcl_PkgProvideEx(interp, "::korvane::fitx", "1.0", nullptr);
}

// Called from Fitx_Unload and, under a Qt-based host, from the destructor of the static package
// object at exit. The interpreter must still exist at both moments.
void fitx_fitx_unregister_tcl() {
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (interp == nullptr)
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before unregistering ::korvane::fitx!", "FITX",
                                   SOURCE_FILE, __LINE__);
    vtcl_begin_package_setup("::korvane::fitx", "1.0", "tilewalk", "fitx_fitx", true);
    vtcl_unregister_package(interp);
    vtcl_end_package_setup();
}

// ---- Tcl entry points ------------------------------------------------------------

extern "C" int Fitx_Init(Tcl_Interp* interp) {
    // Registration takes its interpreter from vtcl_get_interpreter and not as an argument, so
    // interp is handed to vtcl before it.
    vtcl_package_init(interp);
    fitx_fitx_register_tcl();
    return TCL_OK;
}

// Tcl finds this function by its symbol, the package prefix followed by _Unload, so it needs C
// linkage and this exact name. Interpreter and flags are ignored.
extern "C" int Fitx_Unload(Tcl_Interp*, int) {
    fitx_fitx_unregister_tcl();
    return TCL_OK;
}
