#pragma once
// Handlers of the Tcl commands of ::korvane::eco_fitter and ::korvane::fdrgn.
// Each parses its arguments against its command definition, runs one
// operation on the current fitter run and returns the Tcl code; a failed
// operation is TCL_ERROR with "Error: <operation> failed" as the result.
#include <tcl.h>

int fdrgn_tcl_fdrgn_do_dsp_sign_ext(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_fdrgn_do_ram_op(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_resynthesis(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_retiming(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_reroute(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_replace(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_bypass_removal(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_useful_skew(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_remove_wireluts(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_route_hold_fixup(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_test_tbff(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_clear_tbff(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fdrgn_tcl_port_translation(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
