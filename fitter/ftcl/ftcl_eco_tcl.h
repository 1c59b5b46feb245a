#pragma once
// The eco command of ::korvane::eco_advanced and the command handlers of
// ::korvane::eco (the four forwarding ones are in ftcl_tcl_args_auto).
#include <tcl.h>

// Handlers of ::korvane::eco. Each parses its words; the commands are not
// built yet, so each then answers "<command>: not available in this build"
// with TCL_ERROR.
int ftcl_make_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_remove_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_lutmask(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_io_slew_rate(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_io_current_strength(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_io_delay_chain(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_create_new_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_create_wirelut(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_place_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_report_legal_locations(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_update_mif_files(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_physical_synthesis(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_print_tappable_registers(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_print_tappable_iterms(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_report_ports(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_remove_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_unplace_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_report_unplaced_nodes(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
