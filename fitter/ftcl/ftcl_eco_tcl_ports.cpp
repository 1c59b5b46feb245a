// The report_ports handler of ::korvane::eco and its port table.
#include <tcl.h>

#include <string>

#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/tcl/vtcl.h"

int ftcl_report_ports(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_report_ports_args(&args, &done, objc, objv);
    if (code != TCL_OK) return code;
    if (done) return TCL_OK;
    Tcl_SetObjResult(interp, Tcl_NewStringObj("report_ports: not available in this build", -1));
    return TCL_ERROR;
}
