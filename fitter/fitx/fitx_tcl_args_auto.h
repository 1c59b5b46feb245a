#pragma once
// Generated from the command definitions of ::korvane::fitx: option names and
// their lookups, the command definitions, the argument processing of each
// command, the callback table, the package registration and the package's
// Tcl entry points.
#include <tcl.h>

#include "suite/tcl/vtcl.h"

enum FITX_AUTO_ARGUMENT_ENUM : int {
    FITX_AUTO_ARGUMENT_NONE = 0,  // a name that is no option of the command
    FITX_AUTO_ARGUMENT_H = 1,
    FITX_AUTO_ARGUMENT_HELP = 2,
    FITX_AUTO_ARGUMENT_LONG_HELP = 3,
    FITX_AUTO_ARGUMENT_ATOM = 4,
    FITX_AUTO_ARGUMENT_ATOM_ID = 5,
    FITX_AUTO_ARGUMENT_DEV_ELEMENT = 6,
    FITX_AUTO_ARGUMENT_DST_RE_GIDS = 7,
    FITX_AUTO_ARGUMENT_DST_RES = 8,
    FITX_AUTO_ARGUMENT_GID = 9,
    FITX_AUTO_ARGUMENT_I = 10,
    FITX_AUTO_ARGUMENT_LOCATION = 11,
    FITX_AUTO_ARGUMENT_MODE = 12,
    FITX_AUTO_ARGUMENT_SRC_RE = 13,
    FITX_AUTO_ARGUMENT_SRC_RE_GID = 14,
    FITX_AUTO_ARGUMENT_STAGE = 15,
    FITX_AUTO_ARGUMENT_X = 16,
    FITX_AUTO_ARGUMENT_Y = 17,
    FITX_AUTO_ARGUMENT_Z = 18,
    FITX_AUTO_ARGUMENT_END = 19,  // an absent or empty option name
};

// Option name of a value from 1 to 18; any other value is an internal error.
const char* fitx_get_argument_name(int option);

// Command definitions, in the order of the callback table.
enum FITX_AUTO_COMMAND : int {
    FITX_AUTO_FITX_LOAD_STAGE = 0,
    FITX_AUTO_FITX_COMMIT_STAGE = 1,
    FITX_AUTO_FITX_APPLY_ATOM_SETTINGS = 2,
    FITX_AUTO_FITX_RUN_U2B = 3,
    FITX_AUTO_FITX_CHECK_IP_AVAILABLE = 4,
    FITX_AUTO_FITX_PLACE_CONSTRAINED = 5,
    FITX_AUTO_FITX_PLACE_ATOM = 6,
    FITX_AUTO_FITX_ROUTE_AUTO = 7,
    FITX_AUTO_FITX_PRINT_ROUTE = 8,
    FITX_AUTO_FITX_PLACE_UNPLACED_AUTO = 9,
    FITX_AUTO_FITX_INSERT_VIRTUAL_IOS = 10,
    FITX_AUTO_FITX_POPULATE_A2C_CARRY_CHAINS = 11,
    FITX_AUTO_FITX_MARK_AS_VELP = 12,
    FITX_AUTO_COMMAND_COUNT = 13,
};

extern const VTCL_CMD_DEFINITION fitx_command_definitions[FITX_AUTO_COMMAND_COUNT];

// Option lookups: the exact name of an option of the command (or of h, help,
// long_help), else an unambiguous proper prefix of one; 0 for any other
// name, FITX_AUTO_ARGUMENT_END for a null or empty name.
int fitx_lookup_fitx_load_stage_option(const char* name);
int fitx_lookup_fitx_commit_stage_option(const char* name);
int fitx_lookup_fitx_apply_atom_settings_option(const char* name);
int fitx_lookup_fitx_run_u2b_option(const char* name);
int fitx_lookup_fitx_check_ip_available_option(const char* name);
int fitx_lookup_fitx_place_constrained_option(const char* name);
int fitx_lookup_fitx_place_atom_option(const char* name);
int fitx_lookup_fitx_route_auto_option(const char* name);
int fitx_lookup_fitx_print_route_option(const char* name);
int fitx_lookup_fitx_place_unplaced_auto_option(const char* name);
int fitx_lookup_fitx_insert_virtual_ios_option(const char* name);
int fitx_lookup_fitx_populate_a2c_carry_chains_option(const char* name);
int fitx_lookup_fitx_mark_as_velp_option(const char* name);

// Argument processing: the code of VTCL_ARGS::process_tcl_command_arguments
// for the command's object (built on first use); *help is set when help was
// asked for or the arguments were wrong, and the handler then stops.
int fitx_process_fitx_load_stage_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_commit_stage_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_apply_atom_settings_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_run_u2b_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_check_ip_available_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_place_constrained_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_place_atom_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_route_auto_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_print_route_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_place_unplaced_auto_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_insert_virtual_ios_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_populate_a2c_carry_chains_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);
int fitx_process_fitx_mark_as_velp_args(VTCL_ARGS* args, bool* help, int objc, Tcl_Obj* const objv[]);

// Command name -> handler, ended by an all-zero record.
extern const VTCL_CALLBACK fitx_fitx_callbacks[];

// Registers the commands with the suite's interpreter and provides the
// package (version "1.0"); the result of Tcl_PkgProvideEx.
int fitx_fitx_register_tcl();
// Deletes the package's commands and forgets the package.
void fitx_fitx_unregister_tcl();

// Entry points that Tcl's load looks up by the package prefix "Fitx".
extern "C" {
int Fitx_Init(Tcl_Interp* interp);
int Fitx_Unload(Tcl_Interp* interp, int flags);
}
