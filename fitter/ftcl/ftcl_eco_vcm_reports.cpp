// The words report_legal_locations and report_unplaced_nodes, their console
// tables and the widening of a one-location text into a region.
#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/clk_util.h"
#include "suite/fit/cut.h"
#include "suite/tcl/vtcl.h"

namespace {

// Locations a search region may hold without the patient operand.
constexpr int SEARCH_REGION_LIMIT = 100;

const char* on_off(bool on) { return on ? "true" : "false"; }

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

// An integer operand that reads 1.
bool operand_is_one(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) {
    bool valid = false;
    const int value = args->get_int_arg_pos_option(which, &valid);
    // An operand that does not read as an integer counts as false, the same as an integer other
    // than 1.
    return valid && value == 1;
}


// A refused report: its message is posted, the result reads 0.
bool refuse(Tcl_Interp* interp) {
    // Returning false from here lets a caller set the result and leave in one statement. The
    // caller posts its message first, as this helper has no text of its own.
    ftcl_eco_set_int_result(interp, 0);
    return false;
}

void post_info_lines(const std::vector<std::string>& lines) {
    // The line is passed as an argument to "%s", so a percent sign inside a name is printed and
    // not taken as a format.
    for (const std::string& line : lines) ftcl_eco_post_typed_message("info", "%s", line.c_str());
}

std::string right_aligned(const std::string& text, std::size_t width) {
    // Text as wide as the column or wider is returned whole, never cut. The test also guards the
    // subtraction: a 10-character name in a width of 8 would wrap the unsigned difference to a
    // huge count. "abc" in a width of 5 gets two leading spaces.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

template <class LOCATION>
std::size_t widest_name(const std::vector<LOCATION>& locs, std::size_t least) {
    // Starts from the width of the heading, so an empty list or one with short names still leaves
    // room for it.
    for (const LOCATION& loc : locs) least = std::max(least, loc.name.size());
    return least;
}

// A register needs a clock input in use and driven before its locations mean anything.
bool has_usable_clock(const CDB_ATOM_NODE* node) {
    // Looks at clock input 0 alone. The null test must come first, since the other two conditions
    // are asked of the terminal.
    const CDB_ATOM_ITERM* clk = node->get_input_term_by_type(CDB_IPORT_CLK, 0);
    return clk != nullptr && clk->is_used_as(CDB_IPORT_CLK) && clk->get_source() != nullptr;
}

// The legal list as the console and, with return_result, the Tcl result.
void show_legal_locations(Tcl_Interp* interp, const std::vector<ECO_LEGAL_LOCATION>& locs, bool return_result) {
    // The console print is skipped in ipc shell mode, but the Tcl list does not depend on that
    // mode, so a caller there can still ask for the locations.
    if (!vtcl_is_ipc_sh_mode()) print_legal_locations(interp, locs);
    if (return_result) Tcl_SetObjResult(interp, ftcl_eco_legal_locations_list(interp, locs));
}

}  // namespace

// The checks run from general to specific: engine and timing state, then the node, then the
// region. Each refusal posts its message and leaves 0 as the Tcl result. A search that finds
// nothing is not a refusal: it posts an info line and returns true.
bool parse_report_legal_locations(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string region = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    const bool return_result = operand_is_one(args, FTCL_AUTO_ARGUMENT_ARG3);
    const bool report_illegal = operand_is_one(args, FTCL_AUTO_ARGUMENT_ARG4);
    bool patient = false;
    args->get_int_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG5, &patient);
    ftcl_debug(2, "report_legal_locations(%s), region(%s), return_result(%s), report_illegal(%s), patient(%s)",
               name.c_str(), region.c_str(), on_off(return_result), on_off(report_illegal), on_off(patient));

    const FTCL_ECO_ENGINE_SETTINGS& settings = ftcl_eco_engine_settings();
    if (settings.batch_mode) {
        ftcl_eco_post_error(
            "report_legal_locations is unavailable in 'korvane_fit --eco' mode because timing updates are disabled. "
            "To run report_legal_locations, either run 'korvane_fit -t <Tcl script>' or use the shell mode by running "
            "korvane_fit -s. Ensure that 'load_package eco', 'project_open <project name>', and 'eco_load_design' are "
            "called before ECO commands, and that 'eco_commit_design' and 'project_close' are called at the end.");
        return refuse(interp);
    }
    if (!ftcl_eco_is_idat_enabled()) {
        ftcl_eco_post_error(
            "Timing data will be incorrect as timing updates are disabled. Run \"eco full_update_timing\" and \"eco "
            "enable_ista\" before calling report_legal_locations.");
        return refuse(interp);
    }
    // With zero refused here, both searches below receive a nonzero sta_mode.
    if (settings.sta_mode == 0) {
        ftcl_eco_post_error(
            "Timing data will be incorrect as timing updates are disabled. Run \"eco enable_ista\" before calling "
            "report_legal_locations.");
        return refuse(interp);
    }
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_error("Failed to find node: \"%s\"", name.c_str());
        return refuse(interp);
    }
    // Placed ahead of the split into the two searches, so a register without a usable clock is
    // refused for "routing" as well as for a box region.
    if (node->is_ff() && !has_usable_clock(node)) {
        ftcl_eco_post_message(make_EFTCL_ECO_PLACE_NODE_WITHOUT_CLOCK("report legal locations for", name));
        return refuse(interp);
    }

    // "routing" is a keyword for marked registers, not a box. For another node the same word falls
    // through and is handled as region text by the parser below.
    if (region == "routing" && CUT_ATOM_UTIL::is_velp_marked_reg(node)) {
        if (!ftcl_eco_check_no_other_unplaced_modified_nodes(node)) return refuse(interp);
        const std::vector<ECO_LEGAL_LOCATION> locs = get_legal_velp_locations(node, settings.sta_mode);
        // Published before the empty test, so a search without hits still replaces the table with
        // an empty one.
        publish_eco_table(make_legal_locations_table(locs, name));
        if (locs.empty()) {
            ftcl_eco_post_typed_message("info", "No valid locations found.");
            return true;
        }
        show_legal_locations(interp, locs, return_result);
        // The 1 is written when no list was requested. Set unconditionally, it would overwrite the
        // list that show_legal_locations has just stored as the result.
        if (!return_result) ftcl_eco_set_int_result(interp, 1);
        return true;
    }

    // A register is accepted just in CDB_MODE_FF; other modes are refused here, after the marked
    // registers have had their own branch.
    if (!node->is_lcell() && !(node->is_ff() && node->get_mode() == CDB_MODE_FF)) {
        ftcl_eco_post_error("\"%s\" is not an LCELL or a supported FF", name.c_str());
        return refuse(interp);
    }
    if (region.empty()) {
        ftcl_eco_post_error("A search region is required");
        return refuse(interp);
    }
    // A reversed box, one past the grid or with numbers beyond 32 bits
    // (the parser gives those the invalid box) is no region to search.
    const ECO_BOX box = CLK::parse_string_into_xy(region, DMGR_UTILITY::get_current_device());
    const auto& low = box.min_point();
    const auto& high = box.max_point();
    ECO_BOX on_die;
    // Validity is tested first so that an invalid box never reaches the clipping. On success
    // on_die holds the box that the search uses, while low and high keep the corners as typed for
    // the size limit.
    if (!box.is_valid() || !ftcl_eco_clip_box_to_die(low.x(), low.y(), high.x(), high.y(), &on_die)) {
        ftcl_eco_post_error("ECO: %s is constrained to an invalid search region \"%s\".", name.c_str(), region.c_str());
        return refuse(interp);
    }
    // The limit is on the region as the user gave it, counted in 64 bits.
    const std::int64_t locations = (std::int64_t{high.x()} - low.x() + 1) * (std::int64_t{high.y()} - low.y() + 1);
    // Both corners belong to the region, hence the + 1 in the count. Columns 10 to 19 and rows 5
    // to 14 give 10 * 10 = 100, which still passes; one more column gives 110 and needs patient.
    if (locations > SEARCH_REGION_LIMIT && !patient) {
        ftcl_eco_post_message(make_EFTCL_ECO_REPORT_LEGAL_LOCATION_LARGE_SEARCH_REGION(region, SEARCH_REGION_LIMIT));
        return refuse(interp);
    }
    // Trials while another changed node waits for a place would all defer.
    if (!ftcl_eco_check_no_other_unplaced_modified_nodes(node)) return refuse(interp);

    // The corners are converted to unsigned, so they are taken from on_die and not from the box as
    // typed.
    const ECO_LEGAL_LOCATIONS found = get_legal_locations(
        node, {static_cast<unsigned>(on_die.min_point().x()), static_cast<unsigned>(on_die.min_point().y())},
        {static_cast<unsigned>(on_die.max_point().x()), static_cast<unsigned>(on_die.max_point().y())},
        settings.sta_mode);
    publish_eco_table(make_legal_locations_table(found.legal, name));
    // Illegal locations are reported ahead of the legal ones and do not affect the outcome: with
    // no legal location the info line is still posted, even if this table has rows.
    if (report_illegal && !found.illegal.empty()) {
        publish_eco_table(make_illegal_locations_table(found.illegal, name));
        if (!vtcl_is_ipc_sh_mode()) print_illegal_locations(interp, found.illegal);
    }
    if (found.legal.empty()) ftcl_eco_post_typed_message("info", "No valid locations found.");
    else show_legal_locations(interp, found.legal, return_result);
    return true;
}

// Having no unplaced nodes is a success. In that case the table is published empty and the
// function returns before a list is stored, even when return_result was given.
bool parse_report_unplaced_nodes(Tcl_Interp* interp, VTCL_ARGS* args) {
    const bool return_result = operand_is_one(args, FTCL_AUTO_ARGUMENT_ARG1);
    // What legalize waits for.
    const std::vector<CDB_ATOM_NODE*> unplaced = ftcl_eco_get_unplaced_modified_nodes(true);
    publish_eco_table(make_unplaced_nodes_table(unplaced));
    if (unplaced.empty()) {
        ftcl_eco_post_typed_message("info", "No Unplaced nodes found.");
        return true;
    }
    if (!vtcl_is_ipc_sh_mode()) print_unplaced_nodes(interp, unplaced);
    if (return_result) Tcl_SetObjResult(interp, ftcl_eco_unplaced_nodes_list(interp, unplaced));
    return true;
}

// ---- console tables ------------------------------------------------------------------------

void print_legal_locations(Tcl_Interp*, const std::vector<ECO_LEGAL_LOCATION>& locs) {
    const std::size_t width = widest_name(locs, 8);  // "Location"
    std::vector<std::string> lines;
    // Each heading is padded to 14 characters, matching the one space plus 13-character value
    // written per slack below. The headings carry no link to the data, so their order has to
    // follow that of loc.slacks.
    lines.push_back(right_aligned("Location", width) + "   Input Setup    Input Hold  Output Setup   Output Hold");
    for (const ECO_LEGAL_LOCATION& loc : locs) {
        std::string line = right_aligned(loc.name, width);
        for (const std::int32_t slack : loc.slacks) line += " " + right_aligned(ftcl_time_to_string(slack), 13);
        lines.push_back(std::move(line));
    }
    post_info_lines(lines);
}

void print_illegal_locations(Tcl_Interp*, const std::vector<ECO_ILLEGAL_LOCATION>& locs) {
    const std::size_t width = widest_name(locs, 16);  // "Illegal Location"
    std::vector<std::string> lines;
    lines.push_back(right_aligned("Illegal Location", width) + " Reason");
    for (const ECO_ILLEGAL_LOCATION& loc : locs) {
        // The text comes from the shared row builder, cell 0 as the location and cell 1 as the
        // reason. The reason is last and unpadded, so its length cannot disturb the alignment.
        const ECO_TABLE_ROW row = make_illegal_location_row(loc);
        lines.push_back(right_aligned(row[0], width) + " " + row[1]);
    }
    post_info_lines(lines);
}

void print_unplaced_nodes(Tcl_Interp*, const std::vector<CDB_ATOM_NODE*>& nodes) {
    post_info_lines(ftcl_eco_unplaced_node_lines(nodes));
}

// Turns "x12 y40" into "x12 y40 x12 y40", the same point as both corners. Text that already has
// two corners, or does not match the pattern, comes back unchanged.
std::string parse_location_xy(const std::string& text) {
    std::string lower = text;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One location, "x12 y40": a region of that location alone.
    static KTL_REGEXP one_location("^\\s*x\\d+\\s+y\\d+\\s*$");
    // The lowered copy serves the match alone; the returned text keeps the caller's letter case.
    return one_location.match(lower) ? text + " " + text : text;
}
