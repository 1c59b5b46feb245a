// The words report_legal_locations and report_unplaced_nodes, their console
// tables and the widening of a one-location text into a region.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

bool parse_report_legal_locations(Tcl_Interp*, VTCL_ARGS*) {
    ftcl_debug(2, "report_legal_locations: not available in this build");
    return false;
}
bool parse_report_unplaced_nodes(Tcl_Interp*, VTCL_ARGS*) {
    ftcl_debug(2, "report_unplaced_nodes: not available in this build");
    return false;
}
void print_legal_locations(Tcl_Interp*, const std::vector<ECO_LEGAL_LOCATION>&) {}
void print_illegal_locations(Tcl_Interp*, const std::vector<ECO_ILLEGAL_LOCATION>&) {}
void print_unplaced_nodes(Tcl_Interp*, const std::vector<CDB_ATOM_NODE*>&) {}
std::string parse_location_xy(const std::string& text) { return text; }
