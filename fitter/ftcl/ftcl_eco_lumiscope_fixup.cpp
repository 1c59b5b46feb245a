// Moves tap pipeline registers into interconnect registers on their routes.
#include "fitter/ftcl/ftcl_eco_lumiscope.h"

void fixup_velp_pipeline_locations(Tcl_Interp*) {}
