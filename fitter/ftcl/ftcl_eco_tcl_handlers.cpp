// The option commands of ::korvane::eco that translate into eco words.
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/tcl/vtcl.h"

int ftcl_make_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_make_connection_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "make_connection");
}

int ftcl_remove_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_remove_connection_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "remove_connection");
}

int ftcl_modify_lutmask(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_modify_lutmask_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "modify_lutmask");
}

int ftcl_modify_io_slew_rate(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_modify_io_slew_rate_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "modify_io_slew_rate");
}

int ftcl_modify_io_current_strength(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_modify_io_current_strength_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "modify_io_current_strength");
}

int ftcl_modify_io_delay_chain(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_modify_io_delay_chain_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "modify_io_delay_chain");
}

int ftcl_create_new_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_create_new_node_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "create_new_node");
}

int ftcl_place_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_place_node_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "place_node");
}

int ftcl_report_legal_locations(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_report_legal_locations_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "report_legal_locations");
}

int ftcl_update_mif_files(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_update_mif_files_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "update_mif_files");
}

int ftcl_physical_synthesis(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_physical_synthesis_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "physical_synthesis");
}

int ftcl_print_tappable_registers(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_print_tappable_registers_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "print_tappable_registers");
}

int ftcl_print_tappable_iterms(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_print_tappable_iterms_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "print_tappable_iterms");
}

int ftcl_report_unplaced_nodes(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_report_unplaced_nodes_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "report_unplaced_nodes");
}
