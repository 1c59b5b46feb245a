// ::korvane::eco_advanced: the `eco` command. This build answers only the
// post-fit tap flow's word, with the flow's answer when no tap is needed;
// the ECO design words come with the ECO packages.
#include <cstring>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"

namespace {

int eco_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc >= 2 && std::strcmp(Tcl_GetString(objv[1]), "lumiscope_fitter_flow") == 0) {
        ftcl_debug(2, "FTCL_ECO_LUMISCOPE says not needed!");
        Tcl_SetObjResult(interp, Tcl_NewIntObj(1));
        return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj("not available in this build", -1));
    return TCL_ERROR;
}

}  // namespace

const VTCL_CALLBACK ftcl_eco_advanced_callbacks[] = {
    {0, "eco", eco_command},
    {0, nullptr, nullptr},
};
