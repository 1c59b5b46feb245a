// Where one node of the loaded ECO design may legally stand: every candidate
// is tried for real under a checkpoint of the change editor and undone
// unless kept; placement at one location and in a box.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_bbox_list_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/legal/lchip.h"

namespace {

// Implement timing mode of the trials after the first legal one.
constexpr int STA_MODE_INCR_ONLY = 1;
// Fills the four slacks of a candidate when the placement is not timing-driven. BOX_PLACER stops
// at the first legal point in that case, so these values are never compared.
constexpr std::int32_t NO_SLACK = INT_MAX;

using XY = std::pair<unsigned, unsigned>;

// Checks the wrapper and the engine inside it together, so callers can use get_vcm() on the result
// without a test of their own.
FTCL_ECO_VCM* engine() {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr && vcm->get_vcm() != nullptr, "vcm");
    return vcm;
}

// A node without an instance name is given by its number, so that messages still point at
// something.
std::string short_path(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : std::to_string(node->get_id());
}

// "X12 Y40"
std::string xy_name(unsigned x, unsigned y) { return "X" + std::to_string(x) + " Y" + std::to_string(y); }

// FOUND alone is not enough: ftcl_eco_place_at_location also returns it when handed VCM_NO_GID,
// and then no site is behind it.
bool is_legal(const VCM_FIND_LOC_RESULT& result) {
    return result.status.first == VCM_FIND_LOC_STATUS_FOUND && result.gid != VCM_NO_GID;
}

// Coordinates arrive unsigned but are narrowed to int for VCM_XY and ECO_BOX. A -1 that was cast
// to unsigned becomes 4294967295 and is stopped here instead of turning negative again.
void check_xy(const XY& loc) {
    KORVANE_CHECK_TEXT(loc.first < static_cast<unsigned>(INT_MAX) && loc.second < static_cast<unsigned>(INT_MAX),
                       "loc.first < static_cast<unsigned>(INT_MAX) && loc.second < static_cast<unsigned>(INT_MAX)");
}

const DEV_DIE_INFO* current_die_info() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DEV_DIE_INFO* die = device->get_die_info();
    KORVANE_CHECK_TEXT(die != nullptr, "dev_die_info");
    return die;
}

// The driver of a global input seen through the hierarchy; a driver that is
// still a port or a box (a design pin, a leaf black box) tells nothing of
// clock regions: null then.
const CDB_ATOM_OTERM* clock_driver(const CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (source == nullptr) return nullptr;
    const CDB_ATOM_NODE* node = source->get_node();
    return node->is_port() || node->is_box() ? nullptr : source;
}

ECO_BOX region_box(const DYGR_CLOCK_REGION& region) {
    const auto [x1, y1] = region.get_lower_left_corner();
    const auto [x2, y2] = region.get_upper_right_corner();
    return ECO_BOX(x1, y1, x2, y2);
}

// The clock regions every global input of the node can reach (the pairwise
// common parts), nullopt when some global input's driver is a port or box.
// A single invalid box when they have nothing in common; empty without a
// global input.
std::optional<std::vector<ECO_BOX>> routed_clock_region(const CDB_ATOM_NODE* node) {
    const LCHIP_VELP_MANAGER& manager = engine()->get_vcm()->get_velp_legality().manager;
    std::vector<ECO_BOX> result;
    // Tells the first global input apart from the later ones. Intersecting its regions with the
    // still empty result would leave nothing, whatever the regions are.
    bool first = true;
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        if (!iterm->is_global()) continue;
        // clock_driver gives null both for an input without a source and for one driven by a port
        // or box. Only the second ends the search with nullopt; an input without a source goes on
        // and asks the manager with a null driver.
        const bool driven = iterm->get_source(CDB_TRAVERSE::FLATTEN) != nullptr;
        const CDB_ATOM_OTERM* driver = clock_driver(iterm);
        if (driven && driver == nullptr) return std::nullopt;
        std::vector<DYGR_CLOCK_REGION> found;
        manager.get_routed_clock_region(driver, &found);
        std::vector<ECO_BOX> regions;
        for (const DYGR_CLOCK_REGION& r : found) regions.push_back(region_box(r));
        if (first) {
            result = std::move(regions);
            first = false;
        } else {
            std::vector<ECO_BOX> common;
            intersect_bbox_lists(result, regions, common);
            result = std::move(common);
        }
        // An empty list is reserved for a node without global inputs, so "nothing in common" is
        // returned as a box whose minimum (1, 1) lies above its maximum (0, 0). Stopping at once
        // loses nothing, as further intersections could not add a region.
        if (result.empty()) return std::vector<ECO_BOX>{ECO_BOX(1, 1, 0, 0)};
    }
    return result;
}

// ---- interconnect-register candidates ------------------------------------------------

// The tree as the searches see it: a register on a route is transparent,
// so the element holding it lies between the route's driver and its sinks.
int parent_of(const CDB_RE_ROUTING& routing, int n) { return routing.get_parent(n, CDB_RE_ROUTING_VELP_SKIP()); }

// Brings both nodes to the same depth, then climbs in step until they meet. With a at depth 5 and
// b at depth 3, a first climbs two parents. Nodes of different trees give -1. The caller stops at
// the first -1 and so does not pass one back in.
int lowest_common_ancestor(const CDB_RE_ROUTING& routing, int a, int b) {
    const auto depth = [&](int n) {
        int d = 0;
        for (int p = parent_of(routing, n); p != -1; p = parent_of(routing, p)) ++d;
        return d;
    };
    int da = depth(a), db = depth(b);
    for (; da > db; --da) a = parent_of(routing, a);
    for (; db > da; --db) b = parent_of(routing, b);
    // At equal depth two unrelated nodes run off their roots in the same step, so both become -1
    // together and the final comparison returns -1.
    while (a != b && a != -1 && b != -1) {
        a = parent_of(routing, a);
        b = parent_of(routing, b);
    }
    return a == b ? a : -1;
}

// What stays the same while one register's candidates are collected. The pointers own nothing and
// are meant to live only as long as the get_legal_velp_locations call that fills them.
struct VELP_CONTEXT {
    const CDB_RE_ROUTING* routing;
    const DYGR_DIE_INFO* die;
    const LCHIP_VELP_MANAGER* manager;
    const CDB_ATOM_NODE* reg;
    const CDB_ATOM_ITERM* clk;
};

// Up from start until a node with two or more children (other than start)
// or the root: the register's own element, and every other element that
// can hold it clocked as it is.
void collect_velp_candidates(const VELP_CONTEXT& c, int start, std::vector<std::uint32_t>& out) {
    // Null when the clock comes from a port or box or has no source. No other element is accepted
    // then, but the register's own one still is.
    const CDB_ATOM_OTERM* clock = clock_driver(c.clk);
    for (int n = start; n != -1; n = parent_of(*c.routing, n)) {
        // First and last child differ exactly when there are two or more. Such a node also feeds
        // sinks off the climbed path, and a register there would land in their routes too, so the
        // climb ends before it is considered.
        if (n != start && c.routing->get_first_child(n, CDB_RE_ROUTING_VELP_SKIP()) !=
                              c.routing->get_last_child(n, CDB_RE_ROUTING_VELP_SKIP()))
            break;
        const std::uint32_t id = c.routing->get_value(n);
        // Plain routing nodes cannot hold the register, but the climb goes on through them.
        if (!cdb_re_routing_is_element(id)) continue;
        // The present element is taken without asking the manager. Any other must be a velp gid
        // and accept this clock with the same inversion. The list grows from the sink towards the
        // driver, which get_legal_velp_locations relies on when it walks it backwards.
        if (id == c.reg->get_location_index()) out.push_back(id);
        else if (CUT_DEV_VELP_UTIL::is_velp_gid(c.die, id) && clock != nullptr &&
                 c.manager->can_place(id, clock, c.clk->is_inverted()))
            out.push_back(id);
    }
}

}  // namespace

ECO_LEGAL_LOCATION::ECO_LEGAL_LOCATION(std::string location, std::vector<std::int32_t> got_slacks)
    : name(std::move(location)), slacks(std::move(got_slacks)) {
    // Tested on the member because the parameter has already been moved from. Four entries also
    // guarantee that the minimum taken in ftcl_eco_is_better_location exists.
    KORVANE_CHECK_TEXT(slacks.size() == 4, "got_slacks.size() == 4");
}

// ---- one trial -------------------------------------------------------------------------

VCM_FIND_LOC_RESULT ftcl_eco_try_location_at_xy(CDB_ATOM_NODE* node, std::pair<unsigned, unsigned> xy) {
    // Finds a site at the point, moves the node there and legalizes. Nothing is undone here,
    // neither after success nor after a failed legalization: the caller must hold a checkpoint
    // taken before the call and restore it if the trial is not to be kept.
    check_xy(xy);
    FTCL_ECO_VCM* vcm = engine();
    int tried = 0;
    VCM_FIND_LOC_RESULT result = vcm->get_vcm()->find_location_at_xy(
        node, VCM_XY{static_cast<int>(xy.first), static_cast<int>(xy.second)}, &tried);
    if (!is_legal(result)) return result;
    // The gid found stays in the result although the node could not be set there, so callers must
    // judge by the status as well, as is_legal does.
    if (!vcm->set_location(node, result.gid)) {
        result.status = {VCM_FIND_LOC_STATUS_NO_EMPTY_SITE, VCM_IMPLEMENT_STATUS_OK};
        return result;
    }
    // FOUND is reported only when both the move and the legalization worked. A failed legalization
    // becomes IMPLEMENT, with the engine's own code in the second half for the failure messages.
    const std::uint8_t status = legalize(vcm, nullptr).status;
    if (status == VCM_IMPLEMENT_STATUS_OK) result.status = {VCM_FIND_LOC_STATUS_FOUND, VCM_IMPLEMENT_STATUS_OK};
    else result.status = {VCM_FIND_LOC_STATUS_IMPLEMENT, status};
    return result;
}

// Places the node at one given gid. The compatibility test for ordinary sites uses the location
// while the move uses the gid, so both must describe the same place. As in
// ftcl_eco_try_location_at_xy, a failed legalization is left for the caller to undo.
VCM_FIND_LOC_RESULT ftcl_eco_place_at_location(CDB_ATOM_NODE* node, bool velp, std::uint32_t gid,
                                               const DEV_LOCATION& location) {
    VCM_FIND_LOC_RESULT result;
    result.gid = gid;
    result.status = {VCM_FIND_LOC_STATUS_FOUND, VCM_IMPLEMENT_STATUS_OK};
    // Without a gid there is nothing to place: the design stays untouched and the preset status
    // goes back.
    if (gid == VCM_NO_GID) return result;
    if (velp) {
        const DEV_DIE_INFO* die = current_die_info();
        // A velp request is tested by the kind of gid alone; the location is not looked at.
        if (!CUT_DEV_VELP_UTIL::is_velp_gid(die->get_dygr_die_info(), gid)) {
            result.status = {VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE, VCM_IMPLEMENT_STATUS_OK};
            return result;
        }
    } else {
        FITCC_DEVICE* device = FITCC_ENV::s_env != nullptr ? FITCC_ENV::s_env->get_device() : nullptr;
        KORVANE_CHECK_TEXT(device != nullptr, "device");
        // Only flip-flops are tested with their own mode; every other atom is asked about with
        // mode 0.
        const auto mode = static_cast<DEV_PHYS_IMPL_ENUM>(node->is_ff() ? node->get_mode() : 0);
        if (!device->can_atom_type_and_mode_be_placed_at_location(
                node->get_wysiwyg_type(), mode, location.get(DEV_LOCATION_X), location.get(DEV_LOCATION_Y),
                location.get(DEV_LOCATION_SUB))) {
            result.status = {VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE, VCM_IMPLEMENT_STATUS_OK};
            return result;
        }
    }
    FTCL_ECO_VCM* vcm = engine();
    if (!vcm->set_location(node, gid)) {
        result.status = {VCM_FIND_LOC_STATUS_NO_EMPTY_SITE, VCM_IMPLEMENT_STATUS_OK};
        return result;
    }
    const std::uint8_t status = legalize(vcm, nullptr).status;
    if (status != VCM_IMPLEMENT_STATUS_OK) result.status = {VCM_FIND_LOC_STATUS_IMPLEMENT, status};
    return result;
}

// ---- clock regions -----------------------------------------------------------------------

ECO_CLOCK_REGION_CHECK ftcl_eco_check_clock_region(const CDB_ATOM_NODE* node, const ECO_BOX& box) {
    ECO_CLOCK_REGION_CHECK check;
    // Code 4 means no verdict: the node is not a flip-flop, it has no global input, or a clock
    // comes from a port or box. The other codes are 0 when the clocks share no region, 1 when the
    // box misses even the hull, 2 when it lies in a gap between regions and 3 when it touches one.
    check.code = 4;
    if (!node->is_ff()) return check;
    const std::optional<std::vector<ECO_BOX>> regions = routed_clock_region(node);
    if (!regions || regions->empty()) return check;
    // Looking at the first box is enough, because routed_clock_region returns the invalid box only
    // as a single entry.
    if (!regions->front().is_valid()) {
        check.code = 0;
        return check;
    }
    // The hull tells "far away" from "between regions". With regions (0, 0)-(3, 3) and (8, 0)-(11,
    // 3) the hull is (0, 0)-(11, 3): a box at (5, 9) gives code 1 with the hull, one at (5, 1)
    // gives code 2 with both regions, and one at (2, 2) gives code 3.
    ECO_BOX hull;
    for (const ECO_BOX& r : *regions) hull.expand(r);
    if (!box.intersect(hull).is_valid()) {
        check.code = 1;
        check.regions = {hull};
        return check;
    }
    const bool inside =
        std::any_of(regions->begin(), regions->end(), [&](const ECO_BOX& r) { return box.intersect(r).is_valid(); });
    if (inside) {
        check.code = 3;
        return check;
    }
    check.code = 2;
    check.regions = *regions;
    return check;
}

// A terminal of a dedicated port counts when a connection uses it: atoms
// carry the terminals of their whole definition, carry and share ports
// included, whether anything is wired to them or not.
bool ftcl_eco_uses_dedicated_connections(const CDB_ATOM_NODE* node) {
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        if (!iterm->is_connected()) continue;
        switch (iterm->get_port_type()) {
        case 2:
        case 3:
        case 9:
        case 273:
        case 3672: return true;
        default: break;
        }
    }
    for (const CDB_ATOM_OTERM* oterm : node->coterms()) {
        // For an output, having a fanout is what counts as being used. The port types listed below
        // differ from those of the inputs, so the two lists cannot be merged.
        if (oterm->get_first_fanout() == nullptr) continue;
        switch (oterm->get_port_type()) {
        case 0:
        case 1:
        case 114:
        case 252:
        case 4872: return true;
        default: break;
        }
    }
    return false;
}

// ---- names ---------------------------------------------------------------------------------

std::string ftcl_eco_location_name(std::uint32_t gid, const DEV_DIE_INFO* die_info) {
    // Null stands for the die of the current device. A caller naming many locations can pass the
    // die it already has and spare the lookup.
    const DEV_DIE_INFO* die = die_info != nullptr ? die_info : current_die_info();
    return die->get_dygr_die_info()->get_alternative_name(gid);
}

std::string ftcl_eco_node_location_name(const CDB_ATOM_NODE* node, const DEV_DIE_INFO* die_info) {
    return ftcl_eco_location_name(node->get_location_index(), die_info);
}

// ---- the searches -------------------------------------------------------------------------

ECO_LEGAL_LOCATIONS get_legal_locations(CDB_ATOM_NODE* node, std::pair<unsigned, unsigned> low,
                                        std::pair<unsigned, unsigned> high, std::uint8_t restore_mode) {
    GEN_PROFILER profile("FTCL", "get_legal_locations", 0, "ECO");
    // Tries each point of the inclusive range, x outside and y inside, and files it as legal with
    // its slacks or illegal with the reason. A range with low above high in either direction tries
    // nothing and returns two empty lists.
    FTCL_ECO_VCM* vcm = engine();
    // Every trial returns to this one checkpoint, so no trial sees the effects of another and the
    // design ends as it began.
    const FTCL_ECO_VCM::CHECKPOINT_ID start = vcm->get_checkpoint_id();
    ECO_LEGAL_LOCATIONS found;
    // Wide counters: a range ending at the largest coordinate still ends.
    for (std::uint64_t x = low.first; x <= high.first; ++x) {
        for (std::uint64_t y = low.second; y <= high.second; ++y) {
            const XY at{static_cast<unsigned>(x), static_cast<unsigned>(y)};
            const VCM_FIND_LOC_RESULT result = ftcl_eco_try_location_at_xy(node, at);
            std::string name = xy_name(at.first, at.second);
            if (is_legal(result)) {
                // The slacks must be read while the node still sits at the point, that is before
                // the checkpoint is restored below.
                found.legal.emplace_back(std::move(name), ftcl_eco_get_node_slacks(node));
            } else {
                ECO_CLOCK_REGION_CHECK check;
                // Only a refusal because of the clock is examined further, with the point as a box
                // of one location: X12 Y40 becomes (12, 40, 12, 40). For other reasons the check
                // keeps its default contents.
                if (result.status.first == VCM_FIND_LOC_STATUS_CLOCK) {
                    const int cx = static_cast<int>(at.first), cy = static_cast<int>(at.second);
                    check = ftcl_eco_check_clock_region(node, ECO_BOX(cx, cy, cx, cy));
                }
                found.illegal.push_back(ECO_ILLEGAL_LOCATION{std::move(name), result, std::move(check)});
            }
            // Trials up to and including the first legal one run in the timing mode the caller had
            // set; all later ones use the incremental mode.
            if (!found.legal.empty()) vcm->get_vcm()->set_implement_sta_option(STA_MODE_INCR_ONLY);
            vcm->restore_checkpoint(start);
        }
    }
    // The mode is set on the shared engine, so it has to be put back here or it would stay in
    // force for whatever uses the engine next.
    vcm->get_vcm()->set_implement_sta_option(restore_mode);
    return found;
}

// Collects the elements along the routes at the register's output and data input, then tries each
// in turn. Only legal ones are returned, with their slacks; unlike get_legal_locations, refused
// ones leave no trace in the answer.
std::vector<ECO_LEGAL_LOCATION> get_legal_velp_locations(CDB_ATOM_NODE* node, std::uint8_t restore_mode) {
    GEN_PROFILER profile("FTCL", "get_legal_velp_locations", 0, "ECO");
    FTCL_ECO_VCM* vcm = engine();
    const FTCL_ECO_VCM::CHECKPOINT_ID start = vcm->get_checkpoint_id();
    std::vector<ECO_LEGAL_LOCATION> legal;

    CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0);
    const CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_ITERM* clk = node->get_input_term_by_type(CDB_IPORT_CLK, 0);
    const CDB_ATOM_ITERM* first_fanout = nullptr;
    if (q != nullptr)
        for (CDB_ATOM_ITERM* t : q->fanout(CDB_TRAVERSE::FLATTEN)) {
            first_fanout = t;
            break;
        }
    // A register without these terminals or without a fanout has no route to search. This return
    // and the two in the sink loop come before any trial, so neither the design nor the timing
    // mode needs putting back.
    if (q == nullptr || d == nullptr || clk == nullptr || first_fanout == nullptr) return legal;

    const DEV_DIE_INFO* die = current_die_info();
    const DYGR_DIE_INFO* dygr = die->get_dygr_die_info();
    const LCHIP_VELP_MANAGER& manager = vcm->get_vcm()->get_velp_legality().manager;
    CDB_CHIP_DB_ENTRY* chip = FITCC_ENV::s_env != nullptr ? FITCC_ENV::s_env->get_chip_db_entry() : nullptr;
    const CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    KORVANE_CHECK_TEXT(routing != nullptr, "routing");
    const VELP_CONTEXT context{routing, dygr, &manager, node, clk};

    std::vector<std::uint32_t> candidates;
    // With no routing node for the first sink the output side is skipped, and only the data side
    // supplies candidates.
    int s = routing->get_sink_id(first_fanout);
    if (s != -1) {
        std::size_t fanouts = 0;
        for ([[maybe_unused]] CDB_ATOM_ITERM* t : q->fanout(CDB_TRAVERSE::FLATTEN)) ++fanouts;
        // One sink reached through several routing nodes: the common ancestor computed below can
        // lie above the point where they part, so the stretch from the sink up to that point is
        // climbed separately first.
        if (fanouts == 1 && routing->find_sink_entry(first_fanout, CDB_ATOM_LOGICAL_PORT(first_fanout)).size() > 1)
            collect_velp_candidates(context, s, candidates);
        // Folds all routing nodes of all sinks into s, starting from the first sink. An element at
        // or above the result lies on the way to every sink, so moving the register there keeps
        // all of them behind it. A sink with no entry or in another tree ends the whole search
        // with an empty list.
        for (CDB_ATOM_ITERM* t : q->fanout(CDB_TRAVERSE::FLATTEN)) {
            const CDB_RE_ROUTING::SINK_ENTRY& entry = routing->find_sink_entry(t, CDB_ATOM_LOGICAL_PORT(t));
            if (entry.empty()) return legal;
            for (int n : entry) {
                s = lowest_common_ancestor(*routing, s, n);
                if (s == -1) return legal;
            }
        }
        collect_velp_candidates(context, s, candidates);
    }
    // The data side climbs from the register's own input towards the driver of its data.
    if (const int data_sink = routing->get_sink_id(d); data_sink != -1)
        collect_velp_candidates(context, data_sink, candidates);

    // Candidates were gathered from the sinks upwards, output side first. Backwards, the trials
    // run from the data driver towards the output sinks, and the returned list has that order too.
    // The order also decides which candidate is the first legal one and so is timed in the
    // caller's mode.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const std::uint32_t gid = *it;
        // Legalization runs only if the move was accepted. The restore below is outside the
        // condition because a failed legalization leaves the node moved.
        if (vcm->set_location(node, gid) && legalize(vcm, nullptr).status == VCM_IMPLEMENT_STATUS_OK) {
            legal.emplace_back(ftcl_eco_location_name(gid, die), ftcl_eco_get_node_slacks(node));
            vcm->get_vcm()->set_implement_sta_option(STA_MODE_INCR_ONLY);
        }
        vcm->restore_checkpoint(start);
    }
    vcm->get_vcm()->set_implement_sta_option(restore_mode);
    return legal;
}

// ---- placement in a box ------------------------------------------------------------------

bool ftcl_eco_is_better_location(const ECO_LEGAL_LOCATION& best, const ECO_LEGAL_LOCATION& candidate) {
    // Compares the worst of the four slacks only. Against a best of {5, 9, 20, 7} a candidate {6,
    // 6, 6, 6} wins, since 6 > 5. A tie is not better, so the earlier location stays.
    return *std::min_element(candidate.slacks.begin(), candidate.slacks.end()) >
           *std::min_element(best.slacks.begin(), best.slacks.end());
}

std::vector<std::pair<int, int>> ftcl_eco_ring_points(const ECO_BOX& box, int r) {
    // The square ring at distance r around the box's centre, clipped to the box. For (0, 0)-(3, 1)
    // the centre is (1, 0); rings 0, 1 and 2 give 1, 5 and 2 points, together all 8 of the box.
    std::vector<std::pair<int, int>> points;
    // 64 bits, since the sum of two int coordinates for the centre can exceed an int.
    const std::int64_t x1 = box.min_point().x(), y1 = box.min_point().y();
    const std::int64_t x2 = box.max_point().x(), y2 = box.max_point().y();
    const std::int64_t span = std::max(x2 - x1, y2 - y1);
    // The centre rounds down, so for an odd span the far edge is one step further away: span 3
    // puts the centre at 1 and the edge at distance 2, and 2 * 2 <= 3 + 1 still admits that ring.
    // Larger rings are empty.
    if (r < 0 || 2 * static_cast<std::int64_t>(r) > span + 1) return points;
    const std::int64_t cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const auto keep = [&](std::int64_t x, std::int64_t y) {
        if (x >= x1 && x <= x2 && y >= y1 && y <= y2) points.emplace_back(static_cast<int>(x), static_cast<int>(y));
    };
    if (r == 0) {
        keep(cx, cy);
        return points;
    }
    for (std::int64_t x = cx - r; x <= cx + r; ++x) {
        keep(x, cy - r);
        keep(x, cy + r);
    }
    // The corners were already taken by the horizontal sides, so the vertical ones start and end
    // one step inside; otherwise corners would be tried twice.
    for (std::int64_t y = cy - r + 1; y <= cy + r - 1; ++y) {
        keep(cx - r, y);
        keep(cx + r, y);
    }
    return points;
}

std::pair<int, int> ftcl_eco_random_point_in_box(const ECO_BOX& box, std::mt19937& generator) {
    KORVANE_CHECK_TEXT(box.is_valid(), "box.is_valid()");
    // Both ends of the ranges are included. y is drawn before x, and swapping the two would change
    // the points a given seed produces.
    const int y = std::uniform_int_distribution<int>(box.min_point().y(), box.max_point().y())(generator);
    const int x = std::uniform_int_distribution<int>(box.min_point().x(), box.max_point().x())(generator);
    return {x, y};
}

namespace {

// One place_in_box call: the design always holds the node at the best
// candidate found so far (or as it was, while there is none).
class BOX_PLACER {
public:
    // m_rollback is initialised from m_vcm, so m_vcm has to stay declared before it. The first
    // checkpoint is the design as the caller left it.
    BOX_PLACER(CDB_ATOM_NODE* node, bool timing_driven)
        : m_node(node),
          m_vcm(engine()),
          m_rollback(m_vcm->get_checkpoint_id()),
          m_timing_driven(timing_driven),
          m_counter(node) {}

    // Tries the node at the point; true when the search may stop.
    bool try_point(const std::pair<int, int>& point) {
        // Must come before the cast to unsigned below, which would turn a negative coordinate into
        // a huge one.
        KORVANE_CHECK_TEXT(point.first >= 0 && point.second >= 0, "point.x() >= 0 && point.y() >= 0");
        // Until a legal candidate exists the engine keeps its present timing mode. The flag lets
        // finish put the mode back only if it was changed.
        if (m_best && m_timing_driven) {
            m_vcm->get_vcm()->set_implement_sta_option(STA_MODE_INCR_ONLY);
            m_mode_switched = true;
        }
        const XY at{static_cast<unsigned>(point.first), static_cast<unsigned>(point.second)};
        const VCM_FIND_LOC_RESULT result = ftcl_eco_try_location_at_xy(m_node, at);
        if (!is_legal(result)) {
            // The reasons are added up for the failure message in finish. The restore goes back to
            // the best placement so far, not necessarily to the original design.
            m_counter.add(result, point.first, point.second);
            m_vcm->restore_checkpoint(m_rollback);
        } else {
            ECO_LEGAL_LOCATION candidate(xy_name(at.first, at.second), m_timing_driven
                                                                           ? ftcl_eco_get_node_slacks(m_node)
                                                                           : std::vector<std::int32_t>(4, NO_SLACK));
            if (m_best && !ftcl_eco_is_better_location(*m_best, candidate)) {
                m_vcm->restore_checkpoint(m_rollback);
            } else {
                ftcl_debug(2, "Successfully placed node %d %s at gid %d", static_cast<int>(m_node->get_id()),
                           short_path(m_node).c_str(), static_cast<int>(result.gid));
                m_best.emplace(std::move(candidate));
                // Moves the way back forward to the placement just accepted. Without this the next
                // refused point would undo it while m_best still named it as the result.
                m_rollback = m_vcm->get_checkpoint_id();
            }
        }
        // Judges the best candidate, not the point just tried. Without timing the first legal
        // point ends the search; with timing all four slacks must be 0 or more, so a best of {4,
        // 0, 2, -1} keeps it going.
        return m_best && (!m_timing_driven || std::all_of(m_best->slacks.begin(), m_best->slacks.end(),
                                                          [](std::int32_t s) { return s >= 0; }));
    }

    // Called once after the last trial. On success the design already holds the node at the best
    // location, so only its name has to be read. On failure m_rollback is still the checkpoint
    // from the constructor.
    bool finish(const ECO_BOX& box) {
        // The engine's own timing mode again for the words that follow.
        if (m_mode_switched) m_vcm->get_vcm()->set_implement_sta_option(ftcl_eco_engine_settings().sta_mode);
        if (m_best) {
            ftcl_eco_post_message(
                make_IFTCL_PLACED_NODE(short_path(m_node), ftcl_eco_node_location_name(m_node, nullptr)));
            return true;
        }
        m_vcm->restore_checkpoint(m_rollback);
        ftcl_eco_post_error("ECO: A legal location for %s is not found.", short_path(m_node).c_str());
        ftcl_eco_post_message(
            make_placement_failure_message(m_counter, short_path(m_node), region_to_string(box, true)));
        return false;
    }

private:
    CDB_ATOM_NODE* m_node;
    FTCL_ECO_VCM* m_vcm;
    FTCL_ECO_VCM::CHECKPOINT_ID m_rollback;
    bool m_timing_driven;
    bool m_mode_switched = false;
    ECO_PLACEMENT_FAILURE_COUNTER m_counter;
    std::optional<ECO_LEGAL_LOCATION> m_best;
};

}  // namespace

// Places the node somewhere in the inclusive box and keeps it there, returning false with posted
// messages if that fails. With timing the best legal point tried wins, otherwise the first one.
bool place_in_box(CDB_ATOM_NODE* node, std::pair<unsigned, unsigned> low, std::pair<unsigned, unsigned> high,
                  std::int32_t samples, bool timing_driven) {
    ftcl_debug(2, "place_in_box: (%d, %d, %d, %d)", static_cast<int>(low.first), static_cast<int>(low.second),
               static_cast<int>(high.first), static_cast<int>(high.second));
    if (ftcl_eco_uses_dedicated_connections(node)) {
        ftcl_eco_post_error("%s", "ECO: Cannot place node that uses dedicated connections.");
        return false;
    }
    BOX_PLACER placer(node, timing_driven);
    check_xy(low);
    check_xy(high);
    const ECO_BOX box(static_cast<int>(low.first), static_cast<int>(low.second), static_cast<int>(high.first),
                      static_cast<int>(high.second));
    KORVANE_CHECK_TEXT(box.is_valid(), "box.is_valid()");
    // Widened before subtracting. As check_xy keeps both corners below INT_MAX, the area also fits
    // into 64 bits.
    const std::int64_t dx = static_cast<std::int64_t>(high.first) - low.first;
    const std::int64_t dy = static_cast<std::int64_t>(high.second) - low.second;
    const std::int64_t area = (dx + 1) * (dy + 1);
    // X0..3 and Y0..1 make 4 * 2 = 8 locations: up to 8 samples are drawn at random and may
    // repeat, while 9 or more try each location once, from the centre outwards. With zero or fewer
    // samples nothing is tried and finish reports the failure.
    if (samples <= area) {
        // The fixed seed makes the same call on the same box draw the same points.
        std::mt19937 generator(0);
        for (std::int32_t i = 0; i < samples; ++i)
            if (placer.try_point(ftcl_eco_random_point_in_box(box, generator))) break;
    } else {
        // Agrees with the limit in ftcl_eco_ring_points: a longer side of 3 gives (3 + 1) / 2 = 2,
        // the last ring that can still hold points.
        const int rmax = static_cast<int>((std::max(dx, dy) + 1) / 2);
        bool done = false;
        for (int r = 0; r <= rmax && !done; ++r)
            for (const std::pair<int, int>& point : ftcl_eco_ring_points(box, r))
                if ((done = placer.try_point(point))) break;
    }
    return placer.finish(box);
}

// ---- the checks of the callers -------------------------------------------------------------

bool ftcl_eco_check_no_other_unplaced_modified_nodes(const CDB_ATOM_NODE* searched) {
    std::string names;
    for (const CDB_ATOM_NODE* node : ftcl_eco_get_unplaced_modified_nodes(true)) {
        if (node == searched) continue;
        if (!names.empty()) names += ", ";
        names += short_path(node);
    }
    if (names.empty()) return true;
    ftcl_eco_post_error("ECO: Place or remove the unplaced ECO-modified nodes first: %s.", names.c_str());
    return false;
}

// Leaves the box untouched when it returns false: for coordinates beyond int, reversed corners, no
// device, or nothing left on the die. On a 100 by 80 device (-5, 10)-(200, 20) becomes (0,
// 10)-(99, 20), while (100, 0)-(120, 5) fails because 100 > 99.
bool ftcl_eco_clip_box_to_die(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, ECO_BOX* box) {
    const auto fits = [](std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; };
    if (!fits(x1) || !fits(y1) || !fits(x2) || !fits(y2) || x1 > x2 || y1 > y2) return false;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return false;
    const std::int64_t width = device->get_place_info()->get_nx(), height = device->get_place_info()->get_ny();
    const std::int64_t cx1 = std::max<std::int64_t>(x1, 0), cy1 = std::max<std::int64_t>(y1, 0);
    const std::int64_t cx2 = std::min(x2, width - 1), cy2 = std::min(y2, height - 1);
    if (cx1 > cx2 || cy1 > cy2) return false;
    *box = ECO_BOX(static_cast<int>(cx1), static_cast<int>(cy1), static_cast<int>(cx2), static_cast<int>(cy2));
    return true;
}
