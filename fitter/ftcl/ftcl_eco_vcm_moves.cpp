// The words that change where a node stands: move_node, move_to_ale,
// move_to_velp and place_node; the predicate of a node driving a routed
// clock region; the moves between ALE and interconnect registers.
#include <algorithm>
#include <climits>
#include <cstdint>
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
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/clk_util.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// The enumerated atom parameter that holds a node's physical implementation.
constexpr CGA_ENUM_DATA_ENUM PHYS_IMPL_PARAMETER = static_cast<CGA_ENUM_DATA_ENUM>(71);

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

// An integer operand that is on only as the integer 1.
bool flag_operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) {
    bool valid = false;
    const int value = args->get_int_arg_pos_option(which, &valid);
    return valid && value == 1;
}

// Used where a message must name the node: a node without an instance name falls back to its
// hierarchical path, so the text does not come out empty merely because that name is missing.
std::string short_path(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : node->get_string_hpath();
}

// Decimal digits only, the whole text, within 32 bits unsigned.
bool read_gid(const std::string& text, std::uint32_t* gid) {
    // Ten digits are enough for the largest accepted value, 4294967295, and the length limit also
    // keeps the 64-bit sum below from overflowing. Leading zeros count towards the ten, so eleven
    // characters are refused even when the number itself is small.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // A ten-digit text can still be too large: 4294967296 passes the length test and is refused
    // here. The output is written only on success, so a caller's preset value survives a refusal.
    if (value > UINT32_MAX) return false;
    *gid = static_cast<std::uint32_t>(value);
    return true;
}

// A group of decimal digits; numbers beyond 64 bits read as INT64_MAX, which
// no caller takes for a coordinate.
std::int64_t read_coordinate(const std::string& digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        const int d = c - '0';
        // Tested before the multiplication, because signed overflow is undefined. With
        // 922337203685477580 read so far, a next digit 7 gives exactly INT64_MAX, while an 8
        // lowers the limit to 922337203685477579 and the function returns early.
        if (value > (INT64_MAX - d) / 10) return INT64_MAX;
        value = value * 10 + d;
    }
    return value;
}

// An optional sign and decimal digits, the whole text, within 32 bits.
bool read_sample(const std::string& text, std::int32_t* sample) {
    std::size_t pos = 0;
    bool negative = false;
    // The increment inside the comparison steps over the sign whichever it is, so "+5" and "-5"
    // both go on at the digit.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    // Refuses an empty text as well as a lone sign, neither of which has a digit to read.
    if (pos == text.size()) return false;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') return false;
        magnitude = magnitude * 10 + (text[pos] - '0');
        // One more than INT32_MAX is let through because "-2147483648" needs that magnitude.
        // Testing after each digit also keeps the 64-bit sum small however long the text is.
        if (magnitude > static_cast<std::int64_t>(INT32_MAX) + 1) return false;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Catches the one magnitude the loop admits but a positive number cannot have: "2147483648"
    // stops here, "-2147483648" does not.
    if (value > INT32_MAX) return false;
    *sample = static_cast<std::int32_t>(value);
    return true;
}

// True as soon as one partition of the design is marked so. A missing instance, root or design
// reads as false, and parse_place_node then honours its force flag.
bool is_partial_reconfiguration_design() {
    if (FITCC_KHD_PR_UTILITY::get_existing_instance() == nullptr) return false;
    KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design("") : nullptr;
    if (design == nullptr) return false;
    for (const KHD_PARTITION* partition : design->get_partitions())
        if (partition->is_pr()) return true;
    return false;
}

// Call it only after taking a checkpoint: roll_back is what brings the constraints back when the
// placement fails. The name serves the debug line alone.
void clear_constraints(CDB_ATOM_NODE* node, const std::string& name) {
    ftcl_debug(2, "Clearing constraints on atom %s", name.c_str());
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    FITCC_DESIGN* design = env->get_design();
    KORVANE_CHECK_TEXT(design != nullptr, "fit_design");
    design->clear_atom_constraints(node);
}

// Takes back a failed attempt, the constraints it cleared included.
void roll_back(FTCL_ECO_VCM* vcm, FTCL_ECO_VCM::CHECKPOINT_ID checkpoint) {
    // A refused restore is only logged, since the caller returns its own failure either way.
    if (!vcm->restore_checkpoint(checkpoint))
        ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped", static_cast<unsigned>(checkpoint));
}

void post_invalid_location(const std::string& location) {
    ftcl_eco_post_error("ECO: Invalid location \\\"%s\\\".", location.c_str());
}

// The location move_node's search asks for: the gid found, or false after
// the failure warning (or the invalid-location error) was posted.
bool search_location(CDB_ATOM_NODE* node, const std::string& name, const std::string& location,
                     ECO_PLACEMENT_FAILURE_COUNTER* counter, std::uint32_t* gid, std::string* place) {
    // This refusal leaves only a debug line, while the later ones in this function post a message
    // to the user.
    if (!node->is_lcell() && !node->is_ff()) {
        ftcl_debug(2, "Unsupported node type for location search: %s", name.c_str());
        return false;
    }
    VCM* editor = FTCL_ECO_VCM::get()->get_vcm();
    std::vector<std::pair<int, int>> points;
    ECO_BOX searched;
    KTL_REGEXP box_form("X(\\d+)Y(\\d+)X(\\d+)Y(\\d+)");
    KTL_REGEXP point_form("X(\\d+)Y(\\d+)");
    // The box form has to be tried first. Both patterns match anywhere in the text, so the point
    // form would also accept "X1Y2X3Y4" and search only its first corner, (1,2).
    if (box_form.search(location)) {
        KORVANE_CHECK_TEXT(box_form.groups() == 4U, "regex.groups() == 4U");
        // A reversed box, one off the die or beyond 32 bits names no
        // position to try.
        if (!ftcl_eco_clip_box_to_die(read_coordinate(box_form.group(1)), read_coordinate(box_form.group(2)),
                                      read_coordinate(box_form.group(3)), read_coordinate(box_form.group(4)),
                                      &searched)) {
            post_invalid_location(location);
            return false;
        }
        ftcl_debug(2, "find_location_at_xy( (%d,%d) - (%d,%d) )", searched.min_point().x(), searched.min_point().y(),
                   searched.max_point().x(), searched.max_point().y());
        // The loop below stops at the first point that fits, so this order decides which of
        // several free positions the node gets.
        points = ftcl_eco_move_node_box_order(searched);
    } else if (point_form.search(location)) {
        KORVANE_CHECK_TEXT(point_form.groups() == 2U, "regex.groups() == 2U");
        const std::int64_t x = read_coordinate(point_form.group(1));
        const std::int64_t y = read_coordinate(point_form.group(2));
        // Guards the casts to int below. The pattern admits digits without a sign, so no lower
        // bound is needed. Unlike a box, a point is not clipped to the die here.
        if (x > INT32_MAX || y > INT32_MAX) {
            post_invalid_location(location);
            return false;
        }
        ftcl_debug(2, "find_location_at_xy(%d,%d)", static_cast<int>(x), static_cast<int>(y));
        searched = ECO_BOX(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x), static_cast<int>(y));
        // A list of one point lets the search loop and the failure message serve both forms.
        points.emplace_back(searched.min_point().x(), searched.min_point().y());
    } else {
        post_invalid_location(location);
        return false;
    }
    *place = region_to_string(searched, true);
    // Failures are collected in the counter rather than posted one by one. The caller owns the
    // counter, so what failed here is still in it if setting the found location fails later.
    for (const auto& [x, y] : points) {
        const VCM_FIND_LOC_RESULT result = editor->find_location_at_xy(node, VCM_XY{x, y}, nullptr);
        // These are the same two conditions by which the counter's add ignores a success, so each
        // result that gets past this test is counted as a failure.
        if (result.status.first == VCM_FIND_LOC_STATUS_FOUND && result.gid != VCM_NO_GID) {
            *gid = result.gid;
            return true;
        }
        // The position matters to the counter only for a clock failure, where it checks the clock
        // region at this single point.
        counter->add(result, x, y);
    }
    ftcl_eco_post_message(make_placement_failure_message(*counter, name, *place));
    return false;
}

// The region place_node searches: the whole grid for an empty text, else
// the text read as a box; false when it names no part of the die.
bool place_region(const std::string& location, ECO_BOX* box) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    if (location.empty()) {
        const DYGR_PLACE_INFO* place = device->get_place_info();
        // The whole grid goes through the same clipping as a typed region, so the caller gets a
        // box of the same kind in both cases.
        return ftcl_eco_clip_box_to_die(0, 0, place->get_nx(), place->get_ny(), box);
    }
    const ECO_BOX parsed = CLK::parse_string_into_xy(parse_location_xy(location), device);
    // Text that does not read as a box ends here, before its corners are used.
    if (!parsed.is_valid()) return false;
    return ftcl_eco_clip_box_to_die(parsed.min_point().x(), parsed.min_point().y(), parsed.max_point().x(),
                                    parsed.max_point().y(), box);
}

}  // namespace

// Lists the box column by column, then shuffles it with a fixed seed, so one build tries the same
// box in the same order on each run. A box from (1,2) to (2,3) starts as (1,2), (1,3), (2,2),
// (2,3). The generator's numbers are fixed by the C++ standard but the way std::shuffle uses them
// is not, so another standard library may give another order.
std::vector<std::pair<int, int>> ftcl_eco_move_node_box_order(const ECO_BOX& box) {
    std::vector<std::pair<int, int>> points;
    // An invalid box gives an empty order, and a search over it tries nothing.
    if (!box.is_valid()) return points;
    points.reserve(static_cast<std::size_t>(box.area()));
    for (int x = box.min_point().x(); x <= box.max_point().x(); ++x)
        for (int y = box.min_point().y(); y <= box.max_point().y(); ++y) points.emplace_back(x, y);
    std::mt19937 generator(1);
    std::shuffle(points.begin(), points.end(), generator);
    // Tried from the last to the first.
    std::reverse(points.begin(), points.end());
    return points;
}

// Turns the location text into a gid and hands it to set_location. The forms are tried in turn:
// empty or "unplaced", "GID:" with a number, a fully specified site, then a search for text
// starting with X. Text that yields no gid leaves VCM_NO_GID, which unplaces the node; only a
// failed search returns before set_location.
bool parse_move_node(VTCL_ARGS* args) {
    std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    std::string location = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "move_node( %s, %s )", name.c_str(), location.c_str());
    const std::vector<std::string> pieces = ftcl_eco_split_options(name);
    if (pieces.size() >= 3) {
        ftcl_debug(2, "ERROR: unexpected extra arguments: %u", static_cast<unsigned>(pieces.size()));
        return false;
    }
    // The first operand may carry both words. Its two pieces then replace both operands, so a
    // location given separately is dropped.
    if (pieces.size() == 2) {
        name = pieces[0];
        location = pieces[1];
    }
    ftcl_debug(2, "==> move_node( %s, %s )", name.c_str(), location.c_str());
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_message(make_EFTCL_ECO_NODE_NOT_FOUND(name));
        return false;
    }
    if (!node->is_modifiable()) {
        ftcl_debug(2, "Node %s is read-only", name.c_str());
        return false;
    }
    std::uint32_t gid = VCM_NO_GID;
    // Built before the location is read because two steps add to it: the search, and the failed
    // set_location at the end.
    ECO_PLACEMENT_FAILURE_COUNTER counter(node);
    std::string place = "at " + location;
    if (location.empty() || location == "unplaced") {
        // Unplaced.
    } else if (location.rfind("GID:", 0) == 0) {
        // The number starts after the four characters of the prefix: "GID:120" gives 120.
        if (!read_gid(location.substr(4), &gid)) gid = VCM_NO_GID;
    } else if (std::uint32_t full = VCM_NO_GID; ftcl_eco_location_to_gid(location, &full)) {
        // The conversion writes to its own variable, so gid changes only when the text named a
        // site.
        gid = full;
        ftcl_debug(2, "Fully specified location %s converted to gid %u", location.c_str(), gid);
    } else if (location[0] != 'X') {
        // Neither a location nor a search: unplaced.
    } else if (!search_location(node, name, location, &counter, &gid, &place)) {
        // Nothing has been changed yet, so there is nothing to take back.
        return false;
    }
    if (FTCL_ECO_VCM::get()->set_location(node, gid)) return true;
    // Counts the refusal by set_location as a missing empty site, so the message has a reason even
    // when no search ran. The position 0, 0 is not used, because add reads it only for clock
    // failures. Points that failed in an earlier search are still in the counter and are reported
    // along with this one.
    counter.add(VCM_FIND_LOC_RESULT{gid, {VCM_FIND_LOC_STATUS_NO_EMPTY_SITE, VCM_IMPLEMENT_STATUS_OK}}, 0, 0);
    ftcl_eco_post_message(make_placement_failure_message(counter, name, place));
    return false;
}

bool parse_move_to_ale(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string location = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "move_to_ale( %s, %s )", name.c_str(), location.c_str());
    CDB_ATOM_NODE* node = ftcl_eco_find_modifiable_node(name);
    if (node == nullptr) return false;
    std::uint32_t gid = VCM_NO_GID;
    // Only the "GID:" form is read here. Other text, or a bad number after the prefix, passes
    // VCM_NO_GID on to move_to_ale.
    if (location.rfind("GID:", 0) == 0 && !read_gid(location.substr(4), &gid)) gid = VCM_NO_GID;
    ftcl_debug(2, "Using location GID=%u", gid);
    return move_to_ale(FTCL_ECO_VCM::get(), node, gid);
}

// The second operand selects the move: empty goes forward without a gid, "forward" or "backward"
// may carry a gid after a colon, a bare number goes forward to that gid, and "convert" changes the
// register without choosing a place. So "backward:120" moves backward to 120, and "120" alone
// moves forward to it.
bool parse_move_to_velp(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string mode = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "move_to_velp( %s, %s )", name.c_str(), mode.c_str());
    CDB_ATOM_NODE* node = ftcl_eco_find_modifiable_node(name);
    if (node == nullptr) return false;
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    std::uint32_t gid = VCM_NO_GID;
    if (mode.empty()) return move_forward_to_velp(vcm, node, gid);
    const bool backward = mode.rfind("backward", 0) == 0;
    if (backward || mode.rfind("forward", 0) == 0) {
        // "backward:<gid>": the second piece between colons.
        const std::size_t first = mode.find(':');
        // In "backward:120:x" the colons are at 8 and 12, so the length is 12 - 8 - 1 = 3 and the
        // piece is "120". Without a second colon, find returns npos, the length becomes huge and
        // substr stops at the end of the text.
        if (first != std::string::npos &&
            !read_gid(mode.substr(first + 1, mode.find(':', first + 1) - first - 1), &gid))
            gid = VCM_NO_GID;
        return backward ? move_backward_to_velp(vcm, node, gid) : move_forward_to_velp(vcm, node, gid);
    }
    // Text that matches no mode word is taken as a bare gid. If it is not a number either, the
    // move still goes forward, with VCM_NO_GID.
    if (mode.rfind("convert", 0) != 0) {
        if (!read_gid(mode, &gid)) gid = VCM_NO_GID;
        return move_forward_to_velp(vcm, node, gid);
    }
    // Converted where it stands: implement puts it on an element of its
    // route. A LUT would get the interconnect-register implementation too.
    if (!node->is_ff()) {
        ftcl_debug(2, "Cannot convert to velp: not a register");
        return false;
    }
    // A connected input other than the clock must be used as D, SCLR or ENA; one connected input
    // of another kind refuses the conversion. Unconnected inputs do not count.
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        if (!iterm->is_connected() || iterm->is_used_as(CDB_IPORT_CLK)) continue;
        if (!iterm->is_used_as(CDB_IPORT_D) && !iterm->is_used_as(CDB_IPORT_SCLR) &&
            !iterm->is_used_as(CDB_IPORT_ENA)) {
            ftcl_debug(2, "Cannot convert to velp: unsupported iterm type");
            return false;
        }
    }
    // The refusals all come before this line, so a register that cannot be converted keeps its
    // location and its parameter.
    if (node->get_location_index() != VCM_NO_GID) vcm->set_location(node, VCM_NO_GID);
    vcm->get_vcm()->set_atom_parameter(node, PHYS_IMPL_PARAMETER, DEV_PHYS_IMPL_VELP);
    // Confirms that the node's mode reads back the parameter just set, since other code, such as
    // parse_place_node, decides by that mode.
    KORVANE_CHECK_TEXT(node->get_mode() == DEV_PHYS_IMPL_VELP, "b_r->get_mode() == DEV_PHYS_IMPL_VELP");
    return true;
}

// Works in two stages. Node, clock, sample and timing settings are checked first, with nothing
// changed. Then a location naming one site is tried exactly, and other text is searched as a
// region. Both ways take a checkpoint before touching the node and restore it on failure.
bool parse_place_node(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string location = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    const bool timing_driven = flag_operand(args, FTCL_AUTO_ARGUMENT_ARG3);
    const bool force = flag_operand(args, FTCL_AUTO_ARGUMENT_ARG4);
    const std::string sample_text = operand(args, FTCL_AUTO_ARGUMENT_ARG5);
    ftcl_debug(2, "place_node(%s), location(%s), timing_driven(%s), force(%s), sample(%s)", name.c_str(),
               location.c_str(), timing_driven ? "true" : "false", force ? "true" : "false", sample_text.c_str());
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_error("Failed to find node: \\\"%s\\\"", name.c_str());
        return false;
    }
    const bool velp = CUT_ATOM_UTIL::is_velp_marked_reg(node);
    // A register is accepted in two cases only: it is marked for an interconnect register, or its
    // mode is the LAB implementation.
    if (!node->is_lcell() && !velp && !(node->is_ff() && node->get_mode() == DEV_PHYS_IMPL_LAB)) {
        ftcl_eco_post_error("\\\"%s\\\" is not an LCELL or a supported FF", name.c_str());
        return false;
    }
    if (node->is_ff()) {
        // Only registers need a clock here; an LCELL skips this test. A clock terminal that exists
        // but is unconnected is refused like a missing one.
        const CDB_ATOM_ITERM* clk = node->get_input_term_by_type(CDB_IPORT_CLK, 0);
        if (clk == nullptr || !clk->is_connected()) {
            ftcl_eco_post_message(make_EFTCL_ECO_PLACE_NODE_WITHOUT_CLOCK("place", name));
            return false;
        }
    }
    if (ftcl_eco_node_drives_routed_clock_region(node)) {
        ftcl_eco_post_error("ECO: Unable to place/move \\\"%s\\\" as it is driving global routing resources.",
                            name.c_str());
        return false;
    }
    // The constraints go only once the placement is tried, under the
    // checkpoint a failure restores: a failed place_node changes nothing.
    bool clear = false;
    if (force) {
        // In such a design the force flag is not an error: the warning is posted and the placement
        // goes on with the constraints kept.
        if (is_partial_reconfiguration_design())
            ftcl_eco_post_typed_message("warning", "%s",
                                        "ECO: Partial Reconfiguration detected. -force option will be ignored.");
        else clear = true;
    }
    // INT32_MAX is what place_in_box receives when no sample was given, so a typed 2147483647
    // cannot be told from an omitted one.
    std::int32_t sample = INT32_MAX;
    if (!sample_text.empty() && !read_sample(sample_text, &sample)) {
        ftcl_eco_post_error("ECO: Invalid sample value \\\"%s\\\".", sample_text.c_str());
        return false;
    }
    // The three tests run from the broadest obstacle to the narrowest, so the message fits what is
    // still to be done: batch mode rules timing out altogether, a missing idat asks for two eco
    // commands, and a zero sta_mode asks for the second of them only.
    if (timing_driven) {
        const FTCL_ECO_ENGINE_SETTINGS& settings = ftcl_eco_engine_settings();
        if (settings.batch_mode) {
            ftcl_eco_post_error(
                "%s",
                "place_node with -timing_driven is unavailable in 'korvane_fit --eco' mode because timing updates "
                "are disabled. To run place_node with -timing_driven, either run 'korvane_fit -t <Tcl script>' or "
                "use the shell mode by running korvane_fit -s. Ensure that 'load_package eco', 'project_open "
                "<project name>', and 'eco_load_design' are called before ECO commands, and that "
                "'eco_commit_design' and 'project_close' are called at the end. Alternatively, run place_node "
                "without -timing_driven.");
            return false;
        }
        if (!settings.idat) {
            ftcl_eco_post_error(
                "%s",
                "Timing data will be incorrect as timing updates are disabled. Either run \\\"eco "
                "full_update_timing\\\" and \\\"eco enable_ista\\\" before calling place_node with -timing_driven "
                "or run place_node without -timing_driven.");
            return false;
        }
        if (settings.sta_mode == 0) {
            ftcl_eco_post_error(
                "%s",
                "Timing data will be incorrect as timing updates are disabled. Either run \\\"eco "
                "enable_ista\\\" before calling place_node with -timing_driven or run place_node without "
                "-timing_driven.");
            return false;
        }
    }
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DEV_DIE_INFO* die = device->get_die_info();
    KORVANE_CHECK_TEXT(die != nullptr, "dev_die_info");
    const std::string path = short_path(node);
    // A text naming one site takes this exact path, which uses neither the sample nor the timing
    // flag.
    if (DEV_LOCATION site; die->parse_site_location(location, &site)) {
        // The checkpoint has to come before the constraints are cleared, or restoring it would not
        // bring them back.
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        if (clear) clear_constraints(node, name);
        const VCM_FIND_LOC_RESULT result = ftcl_eco_place_at_location(node, velp, die->get_gid(site), site);
        const bool valid = result.gid != VCM_NO_GID;
        if (result.status.first == VCM_FIND_LOC_STATUS_FOUND && valid) return true;
        roll_back(vcm, checkpoint);
        // A FOUND status without a gid is a failure too, but its status text would give no reason,
        // so the location is blamed instead.
        const std::string reason = result.status.first == VCM_FIND_LOC_STATUS_FOUND
                                       ? "invalid placement location \"" + location + "\""
                                       : std::string(failure_status_to_string(result.status));
        ftcl_eco_post_message(make_WFTCL_ECO_FAILED_PLACEMENT(path, reason));
        ftcl_eco_post_error("ECO: Unable to place \\\"%s\\\" in %s.", path.c_str(), location.c_str());
        return false;
    }
    // An interconnect register is placed only at an exact site. Reaching this line means the text
    // did not name one, so the region search is refused.
    if (velp) {
        ftcl_eco_post_error("\\\"%s\\\" is not an LCELL or a supported FF", name.c_str());
        return false;
    }
    ECO_BOX box;
    // Nothing has been touched so far, so this failure needs no restore.
    if (!place_region(location, &box)) {
        ftcl_eco_post_message(make_WFTCL_ECO_FAILED_PLACEMENT(path, "invalid placement location \"" + location + "\""));
        return false;
    }
    // Stands before the checkpoint and the clearing, so a refusal leaves the node as it was. It
    // applies to the timing-driven region search only.
    if (timing_driven && !ftcl_eco_check_no_other_unplaced_modified_nodes(node)) return false;
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    if (clear) clear_constraints(node, name);
    // The corners become unsigned here, which relies on the clipping in place_region to keep them
    // at zero or above.
    const std::pair<unsigned, unsigned> low(box.min_point().x(), box.min_point().y());
    const std::pair<unsigned, unsigned> high(box.max_point().x(), box.max_point().y());
    if (place_in_box(node, low, high, sample, timing_driven)) return true;
    roll_back(vcm, checkpoint);
    return false;
}

// Answers for the node as a whole: one output with at least one routed clock region is enough, and
// a null node drives none. parse_place_node refuses such a node before changing anything.
bool ftcl_eco_node_drives_routed_clock_region(const CDB_ATOM_NODE* node) {
    if (node == nullptr) return false;
    const LCHIP_VELP_MANAGER& manager = FTCL_ECO_VCM::get()->get_vcm()->get_velp_legality().manager;
    for (const CDB_ATOM_OTERM* oterm : node->coterms()) {
        KORVANE_CHECK_TEXT(!CUT_ATOM_UTIL::is_hierarchical(oterm->get_node()),
                           "!::cdb_is_hierarchical(clk_oterm->get_my_node())");
        // A fresh list for each output, so regions found for one cannot be counted for the next.
        std::vector<DYGR_CLOCK_REGION> regions;
        manager.get_routed_clock_region(oterm, &regions);
        if (!regions.empty()) return true;
    }
    return false;
}
