// The eco word get_info: node, terminal, delay and slack keys.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/tcl/vtcl.h"

bool get_info(Tcl_Interp* interp, VTCL_ARGS* args) {
    (void)args;
    ftcl_debug(2, "get_info: not available in this build");
    Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
    return false;
}
