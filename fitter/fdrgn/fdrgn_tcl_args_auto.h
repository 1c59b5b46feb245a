#pragma once
// Generated from the command definitions of ::korvane::fdrgn and
// ::korvane::eco_fitter: option names and their lookups, the command
// definitions, the argument processing of each command, the callback tables,
// the package registration and the packages' Tcl entry points.
#include <tcl.h>

#include "suite/tcl/vtcl.h"

enum FDRGN_AUTO_ARGUMENT_ENUM : int {
    FDRGN_AUTO_ARGUMENT_NONE = 0,  // a name that is no option of the command
    FDRGN_AUTO_ARGUMENT_H = 1,
    FDRGN_AUTO_ARGUMENT_HELP = 2,
    FDRGN_AUTO_ARGUMENT_LONG_HELP = 3,
    FDRGN_AUTO_ARGUMENT_HOLD_GUARD = 4,
    FDRGN_AUTO_ARGUMENT_SETUP_GUARD = 5,
    FDRGN_AUTO_ARGUMENT_END = 6,
};

// Option name of a value from 1 to 5; any other value is an internal error.
const char* fdrgn_auto_argument_name(int value);

// Command definitions, one slot per command (an alias shares its command's).
enum FDRGN_AUTO_COMMAND : int {
    FDRGN_AUTO_FDRGN_DO_DSP_SIGN_EXT = 0,
    FDRGN_AUTO_FDRGN_DO_RAM_OP = 1,
    FDRGN_AUTO_TEST_RESYNTHESIS = 2,
    FDRGN_AUTO_TEST_RETIMING = 3,
    FDRGN_AUTO_TEST_REROUTE = 4,
    FDRGN_AUTO_TEST_REPLACE = 5,
    FDRGN_AUTO_TEST_BYPASS_REMOVAL = 6,
    FDRGN_AUTO_TEST_USEFUL_SKEW = 7,
    FDRGN_AUTO_TEST_REMOVE_WIRELUTS = 8,
    FDRGN_AUTO_TEST_ROUTE_HOLD_FIXUP = 9,
    FDRGN_AUTO_TEST_TBFF = 10,
    FDRGN_AUTO_CLEAR_TBFF = 11,
    FDRGN_AUTO_PORT_TRANSLATION = 12,
    FDRGN_AUTO_COMMAND_COUNT = 13,
};

extern const VTCL_CMD_DEFINITION fdrgn_auto_command_definitions[FDRGN_AUTO_COMMAND_COUNT];

// Option lookups: an option name or an unambiguous prefix of one gives its
// FDRGN_AUTO_ARGUMENT_ENUM value, any other name 0, a null or empty name
// FDRGN_AUTO_ARGUMENT_END.
int fdrgn_auto_fdrgn_do_dsp_sign_ext_lookup(const char* name);
int fdrgn_auto_fdrgn_do_ram_op_lookup(const char* name);
int fdrgn_auto_test_resynthesis_lookup(const char* name);
int fdrgn_auto_test_retiming_lookup(const char* name);
int fdrgn_auto_test_reroute_lookup(const char* name);
int fdrgn_auto_test_replace_lookup(const char* name);
int fdrgn_auto_test_bypass_removal_lookup(const char* name);
int fdrgn_auto_test_useful_skew_lookup(const char* name);
int fdrgn_auto_test_remove_wireluts_lookup(const char* name);
int fdrgn_auto_test_route_hold_fixup_lookup(const char* name);
int fdrgn_auto_test_tbff_lookup(const char* name);
int fdrgn_auto_clear_tbff_lookup(const char* name);
int fdrgn_auto_port_translation_lookup(const char* name);

// Argument processing: the Tcl code of VTCL_ARGS::process_tcl_command_arguments
// for the command's object; the library may set *done (help shown or an
// argument error), and then the handler does nothing further.
int fdrgn_auto_fdrgn_do_dsp_sign_ext_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_fdrgn_do_ram_op_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_resynthesis_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_retiming_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_reroute_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_replace_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_bypass_removal_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_useful_skew_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_remove_wireluts_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_route_hold_fixup_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_test_tbff_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_clear_tbff_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
int fdrgn_auto_port_translation_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);

// Command name -> handler, ended by an all-zero record.
extern const VTCL_CALLBACK fdrgn_eco_fitter_callbacks[];
extern const VTCL_CALLBACK fdrgn_fdrgn_callbacks[];

// Registers the package's commands with the suite's interpreter and provides
// the package (version "1.0"); the result of Tcl_PkgProvideEx.
int fdrgn_eco_fitter_register_tcl();
int fdrgn_fdrgn_register_tcl();
// Deletes the package's commands and forgets the package.
void fdrgn_eco_fitter_unregister_tcl();
void fdrgn_fdrgn_unregister_tcl();

// Entry points that Tcl's load looks up by the package prefix. Each Init
// also declares the other package of the library as a static package.
extern "C" {
int Eco_fitter_Init(Tcl_Interp* interp);
int Fdrgn_Init(Tcl_Interp* interp);
int Eco_fitter_Unload(Tcl_Interp* interp, int flags);
int Fdrgn_Unload(Tcl_Interp* interp, int flags);
}
