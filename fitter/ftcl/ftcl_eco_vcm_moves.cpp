// The words that change where a node stands: move_node, move_to_ale,
// move_to_velp and place_node.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

bool parse_move_node(VTCL_ARGS*) {
    ftcl_debug(2, "move_node: not available in this build");
    return false;
}
bool parse_move_to_ale(VTCL_ARGS*) {
    ftcl_debug(2, "move_to_ale: not available in this build");
    return false;
}
bool parse_move_to_velp(VTCL_ARGS*) {
    ftcl_debug(2, "move_to_velp: not available in this build");
    return false;
}
bool parse_place_node(VTCL_ARGS*) {
    ftcl_debug(2, "place_node: not available in this build");
    return false;
}
bool ftcl_eco_node_drives_routed_clock_region(const CDB_ATOM_NODE*) { return false; }
