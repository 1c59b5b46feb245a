// The eco words on timing corners and delay budgets.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/tcl/vtcl.h"

namespace {

bool not_built(Tcl_Interp* interp, const char* word) {
    ftcl_debug(2, "%s: not available in this build", word);
    if (interp != nullptr) Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
    return false;
}

}  // namespace

bool parse_get_corner(Tcl_Interp* interp, VTCL_ARGS*, bool all) {
    return not_built(interp, all ? "get_available_corners" : "get_corner");
}
bool parse_get_delay_budget(Tcl_Interp* interp, VTCL_ARGS*) { return not_built(interp, "get_delay_budget"); }
bool parse_get_single_db(Tcl_Interp* interp, VTCL_ARGS*) { return not_built(interp, "get_single_db"); }
bool parse_set_corner(Tcl_Interp* interp, VTCL_ARGS*) { return not_built(interp, "set_corner"); }
bool parse_set_delay_budget(VTCL_ARGS*) { return not_built(nullptr, "set_delay_budget"); }
bool parse_set_single_db(VTCL_ARGS*) { return not_built(nullptr, "set_single_db"); }
