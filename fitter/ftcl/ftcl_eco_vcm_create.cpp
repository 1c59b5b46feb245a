// The node creation words: add_node, add_wirelut and add_wirelut_tlp.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

bool parse_add_node(VTCL_ARGS*) {
    ftcl_debug(2, "add_node: not available in this build");
    return false;
}
bool parse_add_wirelut(const std::string& word, VTCL_ARGS*) {
    ftcl_debug(2, "%s: not available in this build", word.c_str());
    return false;
}
