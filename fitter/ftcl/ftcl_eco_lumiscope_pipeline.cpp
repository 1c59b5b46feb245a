// Re-placing the pipeline registers of a tap between its target and its
// boundary port.
#include "fitter/ftcl/ftcl_eco_lumiscope.h"

unsigned ftcl_lmsc_place_pipeline_ffs(Tcl_Interp*, const std::string&, const std::vector<CDB_ATOM_NODE*>&) {
    return 0;
}

std::pair<int, int> ftcl_lmsc_pipeline_box_range(int s, int, int, int, int) { return {s, s}; }
