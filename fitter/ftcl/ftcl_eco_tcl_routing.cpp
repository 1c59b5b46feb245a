// The routing commit of the loaded ECO design's new connections.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"

bool commit_eco_routing() {
    ftcl_debug(2, "commit_eco_routing: not available in this build");
    return false;
}
