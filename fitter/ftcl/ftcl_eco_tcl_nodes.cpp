// The node commands of ::korvane::eco: create_wirelut, remove_node, unplace_node.
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/tcl/vtcl.h"

int ftcl_create_wirelut(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_create_wirelut_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "create_wirelut");
}

int ftcl_remove_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_remove_node_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "remove_node");
}

int ftcl_unplace_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_unplace_node_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    return ftcl_eco_command_not_available(interp, "unplace_node");
}
