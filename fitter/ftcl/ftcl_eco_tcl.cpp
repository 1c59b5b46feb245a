// ::korvane::eco handlers and the eco command.
#include "fitter/ftcl/ftcl_eco_tcl.h"

#include <string>

#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/tcl/vtcl.h"

namespace {

using PROCESS = int (*)(VTCL_ARGS*, bool*, int, Tcl_Obj* const[]);

// Parses the words (help and argument errors answer as always), then
// refuses: the command is not part of this build.
int not_available(PROCESS process, const char* command, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = process(&args, &done, objc, objv);
    if (code != TCL_OK) return code;
    if (done) return TCL_OK;
    Tcl_SetObjResult(interp, Tcl_NewStringObj((std::string(command) + ": not available in this build").c_str(), -1));
    return TCL_ERROR;
}

}  // namespace

int ftcl_make_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_make_connection_args, "make_connection", interp, objc, objv);
}

int ftcl_remove_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_remove_connection_args, "remove_connection", interp, objc, objv);
}

int ftcl_modify_lutmask(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_modify_lutmask_args, "modify_lutmask", interp, objc, objv);
}

int ftcl_modify_io_slew_rate(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_modify_io_slew_rate_args, "modify_io_slew_rate", interp, objc, objv);
}

int ftcl_modify_io_current_strength(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_modify_io_current_strength_args, "modify_io_current_strength", interp, objc, objv);
}

int ftcl_modify_io_delay_chain(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_modify_io_delay_chain_args, "modify_io_delay_chain", interp, objc, objv);
}

int ftcl_create_new_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_create_new_node_args, "create_new_node", interp, objc, objv);
}

int ftcl_create_wirelut(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_create_wirelut_args, "create_wirelut", interp, objc, objv);
}

int ftcl_place_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_place_node_args, "place_node", interp, objc, objv);
}

int ftcl_report_legal_locations(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_report_legal_locations_args, "report_legal_locations", interp, objc, objv);
}

int ftcl_update_mif_files(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_update_mif_files_args, "update_mif_files", interp, objc, objv);
}

int ftcl_physical_synthesis(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_physical_synthesis_args, "physical_synthesis", interp, objc, objv);
}

int ftcl_print_tappable_registers(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_print_tappable_registers_args, "print_tappable_registers", interp, objc, objv);
}

int ftcl_print_tappable_iterms(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_print_tappable_iterms_args, "print_tappable_iterms", interp, objc, objv);
}

int ftcl_report_ports(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_report_ports_args, "report_ports", interp, objc, objv);
}

int ftcl_remove_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_remove_node_args, "remove_node", interp, objc, objv);
}

int ftcl_unplace_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_unplace_node_args, "unplace_node", interp, objc, objv);
}

int ftcl_report_unplaced_nodes(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return not_available(ftcl_process_report_unplaced_nodes_args, "report_unplaced_nodes", interp, objc, objv);
}
