#pragma once
// Handlers of the Tcl commands of ::korvane::fitx. Each parses its arguments
// against its command definition, opens its profiling scope, runs its
// operation and returns the Tcl code; no message is posted.
#include <tcl.h>

int fitx_tcl_load_stage(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_commit_stage(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_apply_atom_settings(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_run_u2b(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_check_ip_available(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_place_constrained(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_place_atom(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_route_auto(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_print_route(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_place_unplaced_auto(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_insert_virtual_ios(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_populate_a2c_carry_chains(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int fitx_tcl_mark_as_velp(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
