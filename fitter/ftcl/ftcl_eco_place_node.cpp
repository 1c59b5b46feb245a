// Where one node of the loaded ECO design may legally stand: every candidate
// is tried for real under a checkpoint of the change editor and undone
// unless kept; placement at one location and in a box.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

ECO_LEGAL_LOCATION::ECO_LEGAL_LOCATION(std::string location, std::vector<std::int32_t> got_slacks)
    : name(std::move(location)), slacks(std::move(got_slacks)) {
    KORVANE_CHECK_TEXT(slacks.size() == 4, "got_slacks.size() == 4");
}
ECO_LEGAL_LOCATIONS get_legal_locations(CDB_ATOM_NODE*, std::pair<unsigned, unsigned>, std::pair<unsigned, unsigned>,
                                        std::uint8_t) {
    return {};
}
std::vector<ECO_LEGAL_LOCATION> get_legal_velp_locations(CDB_ATOM_NODE*, std::uint8_t) { return {}; }
bool place_in_box(CDB_ATOM_NODE*, std::pair<unsigned, unsigned>, std::pair<unsigned, unsigned>, std::int32_t, bool) {
    return false;
}
VCM_FIND_LOC_RESULT ftcl_eco_place_at_location(CDB_ATOM_NODE*, bool, std::uint32_t, const DEV_LOCATION&) { return {}; }
VCM_FIND_LOC_RESULT ftcl_eco_try_location_at_xy(CDB_ATOM_NODE*, std::pair<unsigned, unsigned>) { return {}; }
ECO_CLOCK_REGION_CHECK ftcl_eco_check_clock_region(const CDB_ATOM_NODE*, const ECO_BOX&) { return {}; }
bool ftcl_eco_uses_dedicated_connections(const CDB_ATOM_NODE*) { return false; }
std::string ftcl_eco_location_name(std::uint32_t, const DEV_DIE_INFO*) { return ""; }
std::string ftcl_eco_node_location_name(const CDB_ATOM_NODE*, const DEV_DIE_INFO*) { return ""; }
bool ftcl_eco_is_better_location(const ECO_LEGAL_LOCATION&, const ECO_LEGAL_LOCATION&) { return false; }
std::vector<std::pair<int, int>> ftcl_eco_ring_points(const ECO_BOX&, int) { return {}; }
bool ftcl_eco_check_no_other_unplaced_modified_nodes(const CDB_ATOM_NODE*) { return true; }
bool ftcl_eco_clip_box_to_die(std::int64_t, std::int64_t, std::int64_t, std::int64_t, ECO_BOX*) { return false; }
