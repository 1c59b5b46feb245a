// Location texts to gids, the result lists of the two placement reports and
// the placement-failure counter.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

std::uint32_t ECO_STATUS_PAIR_OPS::hash(const std::pair<std::uint32_t, std::uint8_t>& key) {
    return key.first * 7u + key.second;
}
bool ECO_STATUS_PAIR_OPS::equal(const std::pair<std::uint32_t, std::uint8_t>& a,
                                const std::pair<std::uint32_t, std::uint8_t>& b) {
    return a == b;
}
std::uint32_t ECO_CLOCK_CHECK_OPS::hash(const ECO_CLOCK_REGION_CHECK& key) { return key.code; }
bool ECO_CLOCK_CHECK_OPS::equal(const ECO_CLOCK_REGION_CHECK& a, const ECO_CLOCK_REGION_CHECK& b) {
    return a.code == b.code;
}
ECO_PLACEMENT_FAILURE_COUNTER::ECO_PLACEMENT_FAILURE_COUNTER(CDB_ATOM_NODE* n) : status(60), clock(60), node(n) {}
void ECO_PLACEMENT_FAILURE_COUNTER::add(const VCM_FIND_LOC_RESULT&, int, int) {}
bool ftcl_eco_location_to_gid(const std::string&, std::uint32_t*) { return false; }
Tcl_Obj* ftcl_eco_legal_locations_list(Tcl_Interp*, const std::vector<ECO_LEGAL_LOCATION>&) { return Tcl_NewListObj(0, nullptr); }
Tcl_Obj* ftcl_eco_unplaced_nodes_list(Tcl_Interp*, const std::vector<CDB_ATOM_NODE*>&) { return Tcl_NewListObj(0, nullptr); }
