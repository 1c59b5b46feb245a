// Location texts to gids, the result lists of the two placement reports and
// the placement-failure counter.
#include <tcl.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"

namespace {

// The bucket count the counter's maps start with (the first prime above
// it); they grow at four fifths of it.
constexpr unsigned COUNTER_REQUESTED_SIZE = 60;

// Decimal digits as a coordinate; false when they do not fit an int (a
// coordinate is never wrapped into range).
bool coordinate_of(const std::string& digits, int* value) {
    if (digits.empty()) return false;
    long long v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return false;
    }
    *value = static_cast<int>(v);
    return true;
}

std::string short_name(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : std::string();
}

// "%*s" of printf without its buffer.
std::string right_aligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::uint32_t ECO_STATUS_PAIR_OPS::hash(const std::pair<std::uint32_t, std::uint8_t>& key) {
    return key.first * 7u + key.second;
}
bool ECO_STATUS_PAIR_OPS::equal(const std::pair<std::uint32_t, std::uint8_t>& a,
                                const std::pair<std::uint32_t, std::uint8_t>& b) {
    return a.first == b.first && a.second == b.second;
}
// Keyed by the code alone: a code keeps the regions of its first failure.
std::uint32_t ECO_CLOCK_CHECK_OPS::hash(const ECO_CLOCK_REGION_CHECK& key) { return key.code; }
bool ECO_CLOCK_CHECK_OPS::equal(const ECO_CLOCK_REGION_CHECK& a, const ECO_CLOCK_REGION_CHECK& b) {
    return a.code == b.code;
}

ECO_PLACEMENT_FAILURE_COUNTER::ECO_PLACEMENT_FAILURE_COUNTER(CDB_ATOM_NODE* n)
    : status(COUNTER_REQUESTED_SIZE), clock(COUNTER_REQUESTED_SIZE), node(n) {}

void ECO_PLACEMENT_FAILURE_COUNTER::add(const VCM_FIND_LOC_RESULT& result, int x, int y) {
    if (result.status.first == VCM_FIND_LOC_STATUS_FOUND && result.gid != VCM_NO_GID) return;
    ++status[result.status];
    if (result.status.first == VCM_FIND_LOC_STATUS_CLOCK)
        ++clock[ftcl_eco_check_clock_region(node, ECO_BOX(x, y, x, y))];
}

bool ftcl_eco_location_to_gid(const std::string& text, std::uint32_t* gid) {
    bool understood = false;
    int x = 0, y = 0, sub = 0;
    if (FITCC_ENV* env = FITCC_ENV::s_env) {
        FITCC_DEVICE* device = env->get_device();
        DEV_LOCATION_PARSE parse;
        // A box names two locations: not one to move to.
        if (device != nullptr && device->get_loc_device()->parse(text, &parse) && parse.kind != 2) {
            x = parse.first.get(DEV_LOCATION_X);
            y = parse.first.get(DEV_LOCATION_Y);
            sub = parse.first.get(device->get_third_coordinate_enum());
            understood = true;
        }
    }
    // The form X<x>Y<y>N<sub> anywhere in the text wins over the parser.
    static KTL_REGEXP site_form("X(\\d+)Y(\\d+)N(\\d+)");
    if (site_form.search(text)) {
        KORVANE_CHECK_TEXT(site_form.groups() == 3U, "regex.groups() == 3U");
        if (!coordinate_of(site_form.group(1), &x) || !coordinate_of(site_form.group(2), &y) ||
            !coordinate_of(site_form.group(3), &sub))
            return false;
        understood = true;
    }
    if (!understood) return false;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    // A site the die does not have names no location: taken as a location it
    // would read as "unplaced" and quietly unplace the node it was meant for.
    const std::uint32_t found =
        device->get_die_info()->get_dygr_die_info()->get_place_info()->get_gid(DEV_ELEMENT_INVALID, x, y, sub);
    if (found == DEV_ILLEGAL_GLOBAL_ID) return false;
    *gid = found;
    return true;
}

Tcl_Obj* ftcl_eco_legal_locations_list(Tcl_Interp*, const std::vector<ECO_LEGAL_LOCATION>& locs) {
    KORVANE_CHECK_TEXT(!locs.empty(), "!locs.empty()");
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, list,
                             Tcl_NewStringObj("Location   Input Setup   Input Hold   Output Setup   Output Hold", -1));
    for (const ECO_LEGAL_LOCATION& loc : locs) {
        std::string line = loc.name;
        for (const std::int32_t slack : loc.slacks) line += " " + ftcl_time_to_string(slack);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(line.c_str(), static_cast<int>(line.size())));
    }
    return list;
}

std::vector<std::string> ftcl_eco_unplaced_node_lines(const std::vector<CDB_ATOM_NODE*>& nodes) {
    std::size_t type_width = 4, name_width = 9;  // "Type", "Node Name"
    for (const CDB_ATOM_NODE* node : nodes) {
        type_width = std::max(type_width, std::string(ftcl_eco_node_type_text(node)).size());
        name_width = std::max(name_width, short_name(node).size());
    }
    const auto line = [&](const std::string& type, const std::string& name) {
        return right_aligned(type, type_width) + "    " + right_aligned(name, name_width);
    };
    std::vector<std::string> lines;
    lines.reserve(nodes.size() + 1);
    lines.push_back(line("Type", "Node Name"));
    for (const CDB_ATOM_NODE* node : nodes) lines.push_back(line(ftcl_eco_node_type_text(node), short_name(node)));
    return lines;
}

Tcl_Obj* ftcl_eco_unplaced_nodes_list(Tcl_Interp*, const std::vector<CDB_ATOM_NODE*>& unplaced) {
    KORVANE_CHECK_TEXT(!unplaced.empty(), "!unplaced.empty()");
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const std::string& line : ftcl_eco_unplaced_node_lines(unplaced)) {
        // Each element a command as a list: evaluated, it posts the line as
        // it stands, whatever the names hold.
        Tcl_Obj* words[] = {Tcl_NewStringObj("post_message", -1), Tcl_NewStringObj("-type", -1),
                            Tcl_NewStringObj("info", -1),
                            Tcl_NewStringObj(line.c_str(), static_cast<int>(line.size()))};
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(4, words));
    }
    return list;
}
