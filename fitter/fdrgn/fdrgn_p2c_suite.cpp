/*
 * Adapts suite calls to the forms the transfer placer works with: timing models, the TDC utility,
 * terminal comparison and atom positions. Several functions ignore their arguments and answer with
 * a fixed neutral value, such as no assignment, a factor of 1.0 or a delay of 0. The functions
 * keep no state between calls, and the pointers they take are dereferenced unchecked unless a test
 * is shown.
 */
#include "fitter/fdrgn/fdrgn_p2c_suite.h"

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/timing/fdi.h"

namespace p2c_suite {

int project_transfer_kind(FITCC_ENV*) { return 0; }
int atom_transfer_kind(const CDB_ATOM_NODE*) { return 0; }
// The output is not written when the answer is false, so a caller's preset value survives.
bool int_option(const CDB_ATOM_NODE*, int, int*) { return false; }
bool time_option(const CDB_ATOM_NODE*, int, BIG_TIME*) { return false; }
int enum_option(const CDB_ATOM_NODE*, int) { return 0; }
int instance_key(const CDB_ATOM_NODE*) { return 0; }

std::shared_ptr<const FDI_TIMING_MODEL> get_timing_model(const DEV_DEVICE* device, int kind,
                                                         DEV_TIMING_MODEL_ENUM model, bool* is_real,
                                                         bool* fully_sampled) {
    // The library writes to locals, which lets callers pass null for either flag they do not need.
    bool loaded = false;
    bool preliminary = false;
    auto result = FDI_TIMING_MODEL::get_timing_model(device->get_basic_info()->get_device_enum(), kind, model, &loaded, &preliminary,
                                                     false, false, false);
    if (is_real != nullptr) *is_real = loaded;
    if (fully_sampled != nullptr) *fully_sampled = !preliminary;
    return result;
}
DEV_TIMING_MODEL_ENUM default_slow_timing_corner(const DEV_DEVICE*) {
    return DMGR_UTILITY::get_loaded_timing_model_enum(0);
}
// The text is the enumeration's number, not a readable corner name.
std::string timing_model_name(DEV_TIMING_MODEL_ENUM model) { return std::to_string(model); }
std::string device_name(const DEV_DEVICE* device) { return std::to_string(device->get_basic_info()->get_device_enum()); }
std::vector<float> scaling_factors(const FDI_TIMING_MODEL&, const std::shared_ptr<const FDI_TIMING_MODEL>&, int, int,
                                   int) {
    return {1.0f, 1.0f, 1.0f, 1.0f};
}
std::vector<float> path_delay(const FDI_TIMING_MODEL&, const std::vector<int>&) { return {0, 0, 0, 0}; }
std::vector<std::vector<float>> switch_delays(const FDI_TIMING_MODEL&, std::uint32_t) { return {}; }

FITCC_TDC_UTILITY* get_tdc_utility(FITCC_ENV* env, int timing_model_set) {
    return env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                       static_cast<TDC_ACCESSORIES::INVOKE_MODE>(2),
                                                       timing_model_set, false, false, false, false, nullptr, false,
                                                       false);
}

void quick_timing_analysis(FITCC_TDC_UTILITY* tdc, bool hold) { tdc->perform_quick_timing_analysis(hold); }
void annotate_delays_of_connection(FITCC_TDC_UTILITY*, const CDB_ATOM_NODE*, int, int, int, int) {}
// The largest 32-bit int stands for an untimed edge, so a minimum taken over slacks is not pulled
// down by it.
int slack(FITCC_TDC_UTILITY*, const CDB_ATOM_NODE*, int, int) { return 2147483647; }

bool is_velp_marked_reg_with_place_check(const CDB_ATOM_NODE* atom, bool) {
    // Location element 0 means the atom is not placed. The second parameter has no influence.
    return CUT_ATOM_UTIL::is_velp_marked_reg(atom) && atom->get_location_element() != 0;
}
bool iterms_identical(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
    // Source, tie and inversion must all agree; two terminals without a source are therefore equal
    // when their tie and inversion match.
    return a->get_source() == b->get_source() && a->get_tie() == b->get_tie() && a->is_inverted() == b->is_inverted();
}
bool atom_from_pfit_netlist(const CDB_ATOM_NODE*) { return false; }
bool fixed_location(PFLOW_ENV*, const CDB_ATOM_NODE*, std::tuple<int, int, int>*) { return false; }
long long constraint_area(const FMAIN_LOCKED_CONSTRAINT& c) {
    if (c.exact) return 1;
    // Bounds are inclusive, hence the +1: x 3..5 and y 2..3 cover 3 * 2 = 6 locations. The cast
    // makes the multiplication 64-bit.
    return static_cast<long long>(c.x2 - c.x + 1) * (c.y2 - c.y + 1);
}
void atom_xy(const DYGR_ROUTE_INFO* route, const DYGR_PLACE_INFO* place, const CDB_ATOM_NODE* atom, int* x, int* y) {
    *x = -1;
    *y = -1;
    if (atom->get_location_element() == 0) return;
    const DEV_GID gid = atom->get_location_index();
    // A register may sit on a routing element, so the routing side is asked first and the
    // placement side answers for the rest.
    if (const DYGR_ROUTE_ELEMENT* element = route->get_route_element(gid)) {
        *x = element->get_x();
        *y = element->get_y();
        return;
    }
    *x = place->get_x(gid);
    *y = place->get_y(gid);
}

// The claim pointer stays empty, so destruction has nothing to release.
SCOPED_PARALLEL_CLAIM::SCOPED_PARALLEL_CLAIM() = default;
SCOPED_PARALLEL_CLAIM::~SCOPED_PARALLEL_CLAIM() = default;

}  // namespace p2c_suite
