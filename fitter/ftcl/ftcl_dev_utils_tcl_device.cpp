// Handlers of the device commands of ::korvane::fitter_utilities: place
// blocks and sectors, routing elements, port maps and the placement
// database. Each parses its arguments (a parse error or a help request ends
// it with the parser's code), checks for an open project where it must, does
// its work and prints; problems are printed "ERROR:" lines with TCL_ERROR.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_dev_utils_device.h"
#include "fitter/ftcl/ftcl_dev_utils_tcl.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "h/fdrgn_route_iter_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/sym/dsym.h"
#include "suite/sym/dstr.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/pti.h"

namespace {

// This value has the top bit set as well, so a test of ROUTE_BIT alone would take it for a routing
// element; it has to be ruled out first.
constexpr std::uint32_t INVALID_GID = 0xFFFFFFFFu;
// The top bit splits the gid numbers in two: set means a routing element, clear means a place
// block. So 0x80000005 is a routing element and 5 is a place block.
constexpr std::uint32_t ROUTE_BIT = 0x80000000u;

void line(const std::string& text) { ftcl_print_line(text); }
int error_line(const std::string& text) { return ftcl_error_line(text); }

// Tells an option that was left out from one given as 0. The z and i filters need this, since
// their variables start at 0 and -z 0 is a real request.
bool given(const VTCL_ARGS& args, int option) { return args.get_tcl_obj_one_arg_option(option) != nullptr; }

// The die views of the current device; without a device the command cannot
// look at anything.
struct DIE {
    // These are borrowed pointers that current_die fills in; no handler frees them.
    DEV_DEVICE* device = nullptr;
    DYGR_DIE_INFO* die = nullptr;
    DYGR_ROUTE_INFO* route = nullptr;
    DYGR_PLACE_INFO* place = nullptr;
};
// False means just that no device is current, which the user can cause and callers answer with
// no_device(). A device whose die, route or place view is absent trips KORVANE_CHECK instead.
bool current_die(DIE* die) {
    die->device = DMGR_UTILITY::get_current_device();
    if (die->device == nullptr) return false;
    die->die = die->device->get_die_info()->get_dygr_die_info();
    KORVANE_CHECK(die->die != nullptr);
    die->route = die->die->get_route_info();
    die->place = die->die->get_place_info();
    KORVANE_CHECK(die->route != nullptr && die->place != nullptr);
    return true;
}
int no_device() { return error_line("there is no current device"); }

// Builds a Tcl list result element by element; a failed append prints its
// line and leaves the result unset.
int set_list_result(Tcl_Interp* interp, const std::vector<std::string>& items) {
    // A new Tcl object starts with no references. Taking one here means that the release on the
    // failure path frees the list, and that the one after success leaves it to the interpreter.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const std::string& item : items) {
        const int code = Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(item.c_str(), -1));
        if (code != TCL_OK) {
            line("Error occurred when adding to Tcl list.");
            Tcl_DecrRefCount(list);
            return code;
        }
    }
    // The interpreter takes its own reference here, so this must come before the release; the
    // other way round the list would be freed before it became the result.
    Tcl_SetObjResult(interp, list);
    Tcl_DecrRefCount(list);
    return TCL_OK;
}

// The gids are written as unsigned decimals, so 0x80000005 reads 2147483653 and not a negative
// number.
std::vector<std::string> as_texts(const std::vector<std::uint32_t>& gids) {
    std::vector<std::string> texts;
    texts.reserve(gids.size());
    for (std::uint32_t gid : gids) texts.push_back(std::to_string(gid));
    return texts;
}

void set_text_result(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
}

// A routing node name, the whole text: "([RC][0-9]+|LAB_RE)_X<x>_Y<y>_N<z>_I<i>"
// with decimal numbers; each number must fit 32 signed bits.
bool parse_node_name(const std::string& name, std::string* prefix, int numbers[4]) {
    // Scans by hand: a prefix, then four groups of underscore, letter and number in fixed order.
    // "R4_X10_Y3_N0_I7" gives the prefix "R4" and the numbers 10, 3, 0 and 7. The outputs are
    // written along the way, so they count only when the answer is true.
    std::size_t pos = 0;
    if (name.rfind("LAB_RE_", 0) == 0) {
        // Stops before the underscore that the test above matched, because the first group of the
        // loop expects to read it.
        pos = 6;
    } else if (!name.empty() && (name[0] == 'R' || name[0] == 'C')) {
        pos = 1;
        while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos]))) ++pos;
        // A bare R or C without digits is no prefix.
        if (pos == 1) return false;
    } else {
        return false;
    }
    *prefix = name.substr(0, pos);
    for (int k = 0; k < 4; ++k) {
        // The letter is picked by the round, so round 2 wants "_N". Since pos never passes the end
        // of the name, a name that is too short just compares unequal and is refused.
        if (name.compare(pos, 2, std::string("_") + "XYNI"[k]) != 0) return false;
        pos += 2;
        const std::size_t start = pos;
        long long value = 0;
        while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos]))) {
            value = value * 10 + (name[pos++] - '0');
            // Tested after each digit, so value is at most 2147483647 before the next
            // multiplication and the 64-bit sum cannot overflow, however many digits follow.
            if (value > 2147483647LL) return false;
        }
        if (pos == start) return false;
        numbers[k] = static_cast<int>(value);
    }
    // Left-over text makes the name invalid: "R4_X1_Y1_N0_I0a" stops at the "a" and is refused.
    return pos == name.size();
}

}  // namespace

// ---- routing-element inspection ------------------------------------------------

int ftcl_fit_debug(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    // The frame runs without its project check here, because -device reports on a bare part. The
    // routing reports below run it a second time with the check.
    if (!ftcl_begin_command(ftcl_process_fit_debug_args, &args, objc, objv, false, &code)) return code;
    const std::string device_text = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_DEVICE);
    const std::string summary = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_RT_SUMMARY);
    const std::string detail = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_RT_DETAIL);
    // With -device the command ends inside this branch, so the routing and td options given beside
    // it have no effect.
    if (!device_text.empty()) {
        const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string(device_text.c_str());
        if (!dstr_is_valid_dev_part_enum(part)) return error_line("-device names no part: '" + device_text + "'");
        DEV_DEVICE* device = DMGR_UTILITY::create_device(part);
        if (device == nullptr) return error_line("cannot create the device of part " + device_text);
        // The created device becomes the current one and is not put back at the end, so
        // current_die starts from it in later commands until another is set.
        DMGR_UTILITY::set_current_device(device);
        const DEV_BASIC_INFO* basic_info = device->get_basic_info();
        KORVANE_CHECK(basic_info != NULL);
        DYGR_DIE_INFO* dygr_die_info = device->get_die_info()->get_dygr_die_info();
        KORVANE_CHECK(dygr_die_info != NULL);
        line(std::string("Device ") + dstr_get_user_string(basic_info->get_part_enum()) + " (" +
             dstr_get_debug_string(basic_info->get_part_enum()) + ")");
        // The loads come before the route info is fetched and its columns, rows and element counts
        // are read.
        for (int kind : {1, 4, 2}) device->get_die_info()->load_data(kind, "");
        const DYGR_ROUTE_INFO* routeInfo = dygr_die_info->get_route_info();
        KORVANE_CHECK(routeInfo != NULL);
        line(" Cols:" + std::to_string(routeInfo->get_nx()) + " Rows:" + std::to_string(routeInfo->get_ny()) +
             " REs: " + std::to_string(routeInfo->get_node_count()));
        // The loop runs up to the largest element number, but only elements below the generic one
        // are printed, and those with a count of zero are left out.
        const DEV_ELEMENT_ENUM generic = dsym_get_generic_dev_element_enum();
        for (std::uint32_t e = 0; e < dsym_get_max_dev_element_enum(); ++e) {
            const auto element = static_cast<DEV_ELEMENT_ENUM>(e);
            const std::uint32_t count = routeInfo->get_element_count(element);
            if (count != 0 && element != DEV_ELEMENT_INVALID && element < generic)
                line(std::string("Count of ") + device_element_name(element) + " :" + std::to_string(count));
        }
        return TCL_OK;
    }
    // When both texts are given, the summary is printed and the detail is ignored.
    if (!summary.empty() || !detail.empty()) {
        // The routing report needs a project: the same frame, with its check.
        VTCL_ARGS checked;
        if (!ftcl_begin_command(ftcl_process_fit_debug_args, &checked, objc, objv, true, &code)) return code;
        DIE die;
        if (!current_die(&die)) return no_device();
        std::unique_ptr<PTI_ROUTING_ANNOTATOR> annotator = ftcl_make_routing_annotator();
        // Without an annotator the command ends here with TCL_ERROR, and this handler adds no line
        // of its own.
        if (annotator == nullptr) return TCL_ERROR;
        if (!summary.empty())
            print_routing_report(die.route, annotator.get(), summary, false);
        else
            print_routing_report(die.route, annotator.get(), detail, true);
    }
    if (args.get_no_arg_option(FTCL_AUTO_ARGUMENT_TD_SUMMARY)) line("Td_summary");
    return TCL_OK;
}

// The gid decides the path: the invalid value gets a line, a place block is printed, and a routing
// element goes through the chain of flags. The first flag in the chain that is set wins, in the
// order tlpname, name, mux_loc or type, dnhill; with none of them the whole element is printed.
int ftcl_fit_rpt_gid(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_gid_args, &args, objc, objv, true, &code)) return code;
    std::uint32_t gid = 0;
    if (!ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_GID, &gid)) return TCL_ERROR;
    DIE die;
    if (!current_die(&die)) return no_device();
    // An illegal gid is answered with a line and TCL_OK, so a script that walks over gids is not
    // stopped by it.
    if (gid == INVALID_GID) {
        line("Gid " + std::to_string(gid) + " is illegal.");
        return TCL_OK;
    }
    // For a place block the output flags are not looked at; the block is printed whichever of them
    // is set.
    if ((gid & ROUTE_BIT) == 0) {
        line("Gid " + std::to_string(gid) + " represents a PLACE_BLOCK");
        print_place_block(die.place->get_block(gid));
        return TCL_OK;
    }
    // This may be null. Only the mux_loc and type branch reads through the pointer, so the check
    // stands there; the others hand on the gid.
    const DYGR_ROUTE_ELEMENT* e = die.route->get_route_element(gid);
    auto flag = [&](int option) { return args.get_no_arg_option(option); };
    if (flag(FTCL_AUTO_ARGUMENT_TLPNAME)) {
        set_text_result(interp, routing_element_port_name(die.route, gid));
    } else if (flag(FTCL_AUTO_ARGUMENT_NAME)) {
        set_text_result(interp, die.route->get_name(gid) + " alt_name:'" + die.die->get_alternative_name(gid) + "'");
    } else if (flag(FTCL_AUTO_ARGUMENT_MUX_LOC) || flag(FTCL_AUTO_ARGUMENT_TYPE)) {
        if (e == nullptr) return error_line("gid " + std::to_string(gid) + " has no routing element");
        // With both flags set, mux_loc wins and the type is not reported.
        if (!flag(FTCL_AUTO_ARGUMENT_MUX_LOC)) {
            set_text_result(interp, device_element_name(e->get_element_enum()));
            return TCL_OK;
        }
        const auto [x, y] = routing_element_mux_loc(*e);
        return set_list_result(interp, {std::to_string(x), std::to_string(y)});
    } else if (flag(FTCL_AUTO_ARGUMENT_DNHILL)) {
        // The route bit is put on each target so that the listed numbers are full gids that can be
        // passed back as -gid: target 7 is listed as 2147483655.
        std::vector<std::uint32_t> fanouts;
        for (auto it = die.route->begin_fanout_gids(gid); it != die.route->end_fanout_gids(gid); ++it)
            fanouts.push_back(ROUTE_BIT | fdrgn_route_fanout_iter_deref(it).target);
        return set_list_result(interp, as_texts(fanouts));
    } else {
        print_routing_element(die.route, gid);
    }
    return TCL_OK;
}

// A z selects place blocks and an i selects routing elements. With -z alone only blocks are
// searched, with -i alone only routing elements, with both or neither both kinds; blocks come
// first in the result.
int ftcl_fit_find_gid(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_find_gid_args, &args, objc, objv, true, &code)) return code;
    int x = 0, y = 0, z = 0, i = 0;
    if (!ftcl_int_option(args, FTCL_AUTO_ARGUMENT_X, &x) || !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_Y, &y))
        return TCL_ERROR;
    const bool has_z = given(args, FTCL_AUTO_ARGUMENT_Z);
    const bool has_i = given(args, FTCL_AUTO_ARGUMENT_I);
    if ((has_z && !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_Z, &z)) ||
        (has_i && !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_I, &i)))
        return TCL_ERROR;
    const std::string type = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_T);
    const bool out = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_OUT);
    // When both directions are asked for, -out wins.
    const bool in = !out && args.get_no_arg_option(FTCL_AUTO_ARGUMENT_IN);
    DIE die;
    if (!current_die(&die)) return no_device();
    const DEV_ELEMENT_ENUM element = type.empty() ? DEV_ELEMENT_INVALID : device_element_from_name(type);
    std::vector<std::uint32_t> found;
    if (!has_i || has_z) {
        // Type and z together name one position, so a direct lookup gives one gid or none.
        // Otherwise all blocks at x, y are filtered.
        if (!type.empty() && has_z) {
            const DEV_GID gid = die.place->get_gid(element, x, y, z);
            if (gid != INVALID_GID) found.push_back(gid);
        } else {
            for (DEV_GID id : die.place->get_block_ids(x, y)) {
                // The list of a location can hold invalid ids and ids without a block; both are
                // passed over.
                const DYGR_PLACE_BLOCK* block = id == INVALID_GID ? nullptr : die.place->get_block(id);
                if (block == nullptr) continue;
                // A type that gets this far came without a z, so the element alone decides.
                // Without a type the z decides, if there is one.
                if (type.empty() ? (!has_z || block->get_z() == z) : block->get_element_enum() == element)
                    found.push_back(id);
            }
        }
    }
    if (!has_z || has_i) {
        std::vector<std::uint32_t> candidates;
        if (!type.empty() && has_i) {
            // The third coordinate is fixed at 0 in this lookup, since -z speaks of place blocks
            // in this command.
            const DEV_GID gid = die.route->get_gid(element, x, y, 0, i);
            if (gid != INVALID_GID) candidates.push_back(gid);
        } else {
            for (std::uint32_t gid : routing_elements_at(die.route, x, y, false))
                if (type.empty() || die.route->get_route_element(gid)->get_element_enum() == element)
                    candidates.push_back(gid);
        }
        for (std::uint32_t gid : candidates) {
            // The direction filter touches routing elements only; place blocks found above stay in
            // the result. An element without a valid port direction drops out under either flag.
            if (in || out) {
                const FTCL_PORT_DIRECTION direction = routing_element_port_direction(die.route, gid);
                if (!direction.valid || direction.output != out) continue;
            }
            found.push_back(gid);
        }
    }
    return set_list_result(interp, as_texts(found));
}

// Goes from the name to a tuple, from the tuple to a gid, and from the gid to the mux location,
// which is returned as a list of x and y. A step that fails ends the command with its own ERROR
// line.
int ftcl_fit_find_node_loc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_find_node_loc_args, &args, objc, objv, true, &code)) return code;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    const bool velp_clk_mux = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_VELP_CLK_MUX);
    std::string prefix;
    int numbers[4] = {0, 0, 0, 0};
    if (!parse_node_name(name, &prefix, numbers)) {
        line("ERROR: Failed to parse node_name " + name + " to valid node.");
        return TCL_ERROR;
    }
    // Node names use R and C where the device's element names use H and V, so "R4" is looked up as
    // "H4" and "C10" as "V10". LAB_RE starts with neither letter and stays as it is.
    if (prefix[0] == 'R') prefix[0] = 'H';
    if (prefix[0] == 'C') prefix[0] = 'V';
    DIE die;
    if (!current_die(&die)) return no_device();
    DEV_GID gid =
        die.route->get_gid(device_element_from_name(prefix), numbers[0], numbers[1], numbers[2], numbers[3]);
    if (gid == INVALID_GID) {
        line("ERROR: Failed to find gid for tuple (" + prefix + "," + std::to_string(numbers[0]) + "," +
             std::to_string(numbers[1]) + "," + std::to_string(numbers[2]) + "," + std::to_string(numbers[3]) + ")");
        return TCL_ERROR;
    }
    // The capability is tested before the swap. After it gid stands for the clock mux, so the
    // location reported is that of the mux and not of the named node.
    if (velp_clk_mux) {
        if (!die.route->is_velp_capable(gid)) {
            line("ERROR: Routing Node is not VelP capable. Please try without -velp_clk_mux option");
            return TCL_ERROR;
        }
        gid = die.route->get_velp_clock_mux_gid(gid);
    }
    // A gid without the route bit is treated like a missing element, so only routing gids reach
    // get_route_element and both cases end in the same error line.
    const DYGR_ROUTE_ELEMENT* e = (gid & ROUTE_BIT) != 0 ? die.route->get_route_element(gid) : nullptr;
    if (e == nullptr) {
        line("ERROR: Failed to get rtElem for gid " + std::to_string(gid));
        return TCL_ERROR;
    }
    const auto [x, y] = routing_element_mux_loc(*e);
    return set_list_result(interp, {std::to_string(x), std::to_string(y)});
}

// The gids at x, y are the result in any case; -print_details only adds the printed elements
// before it.
int ftcl_fit_rpt_route_nodes(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_route_nodes_args, &args, objc, objv, true, &code)) return code;
    int x = 0, y = 0;
    if (!ftcl_int_option(args, FTCL_AUTO_ARGUMENT_X, &x) || !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_Y, &y))
        return TCL_ERROR;
    DIE die;
    if (!current_die(&die)) return no_device();
    const std::vector<std::uint32_t> gids =
        routing_elements_at(die.route, x, y, args.get_no_arg_option(FTCL_AUTO_ARGUMENT_USE_MUX_LOC));
    if (args.get_no_arg_option(FTCL_AUTO_ARGUMENT_PRINT_DETAILS))
        for (std::uint32_t gid : gids) print_routing_element(die.route, gid);
    return set_list_result(interp, as_texts(gids));
}

// ---- place blocks and sectors --------------------------------------------------

int ftcl_fit_rpt_block(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_block_args, &args, objc, objv, true, &code)) return code;
    std::uint32_t gid = 0;
    if (!ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_GID, &gid)) return TCL_ERROR;
    DIE die;
    if (!current_die(&die)) return no_device();
    line("ftcl_rpt_block " + std::to_string(gid));
    // Neither an illegal gid nor a routing gid is a Tcl error here; both are explained in print
    // and return TCL_OK.
    if (gid == INVALID_GID || (gid & ROUTE_BIT) != 0) {
        line("Gid " + std::to_string(gid) + " is not a placeBlock");
        // The invalid value carries the route bit too, so it is kept from being called a route id.
        if (gid != INVALID_GID) line("Gid " + std::to_string(gid) + " is actually a route Id");
        return TCL_OK;
    }
    print_place_block(die.place->get_block(gid));
    return TCL_OK;
}

int ftcl_fit_rpt_blocks(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_blocks_args, &args, objc, objv, true, &code)) return code;
    unsigned x = 0, y = 0, z = 0;
    const bool has_z = given(args, FTCL_AUTO_ARGUMENT_Z);
    if (!ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_X, &x) || !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_Y, &y) ||
        (has_z && !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_Z, &z)))
        return TCL_ERROR;
    DIE die;
    if (!current_die(&die)) return no_device();
    const int zi = static_cast<int>(z);
    // A null pointer stands for any z, which keeps -z 0 apart from no -z. The pointer refers to
    // the local zi, so it is good only during the call.
    print_place_blocks(die.place, static_cast<int>(x), static_cast<int>(y), has_z ? &zi : nullptr);
    return TCL_OK;
}

int ftcl_fit_rpt_block_icd_ports(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_block_icd_ports_args, &args, objc, objv, true, &code)) return code;
    unsigned x = 0, y = 0, z = 0;
    // All three coordinates are needed here, unlike in ftcl_fit_rpt_blocks, where z may be left
    // out.
    if (!ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_X, &x) || !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_Y, &y) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_Z, &z))
        return TCL_ERROR;
    DIE die;
    if (!current_die(&die)) return no_device();
    print_block_icd_ports(die.route, die.place, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z),
                          args.get_one_arg_option(FTCL_AUTO_ARGUMENT_PORT));
    return TCL_OK;
}

int ftcl_fit_rpt_sectors(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_sectors_args, &args, objc, objv, true, &code)) return code;
    DIE die;
    if (!current_die(&die)) return no_device();
    print_sectors(die.place);
    return TCL_OK;
}

// ---- port maps and the placement database -----------------------------------------

int ftcl_fit_rpt_portmap(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_portmap_args, &args, objc, objv, true, &code)) return code;
    // The index stays 0 when -idx is not given.
    int idx = 0;
    if (given(args, FTCL_AUTO_ARGUMENT_IDX) && !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_IDX, &idx))
        return TCL_ERROR;
    DIE die;
    if (!current_die(&die)) return no_device();
    FTCL_U2B_WRAPPER* wrapper = FTCL_U2B_WRAPPER::instance();
    if (wrapper == nullptr) return error_line("fit_rpt_portmap has no device bundle and atom netlist to read");
    std::vector<std::uint32_t> gids;
    // The gids come back through the last argument and are used only after a true answer. The -out
    // flag goes along to tell which direction the terminal has.
    if (!resolve_portmap_gids(*wrapper, args.get_one_arg_option(FTCL_AUTO_ARGUMENT_ATOM),
                              args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TERM),
                              args.get_no_arg_option(FTCL_AUTO_ARGUMENT_OUT), idx, gids)) {
        line("fit_rpt_portmap failed to resolve u2b");
        return TCL_ERROR;
    }
    for (std::uint32_t gid : gids) print_routing_element(die.route, gid);
    return TCL_OK;
}

// The options are checked before the placement database, so a call without any gets the usage line
// even when no database exists. When both are given, -gid wins and nothing is verified.
int ftcl_fit_rpt_bcm_atoms(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_bcm_atoms_args, &args, objc, objv, true, &code)) return code;
    const std::string gid_text = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_GID);
    const bool verify = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_VERIFY);
    if (gid_text.empty() && !verify) {
        line("Specify one of the options. See -help");
        return TCL_ERROR;
    }
    if (!PLACE_DB::get().is_initialized()) return error_line("there is no placement database");
    if (!gid_text.empty()) {
        std::uint32_t gid = 0;
        if (!ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_GID, &gid)) return TCL_ERROR;
        print_bcm_atoms(gid);
        return TCL_OK;
    }
    FTCL_U2B_WRAPPER* wrapper = FTCL_U2B_WRAPPER::instance();
    if (wrapper == nullptr) return error_line("fit_rpt_bcm_atoms has no device bundle and atom netlist to read");
    const bool passed = verify_placedb(*wrapper);
    line(std::string("PlaceDB verification completed. Status ") + (passed ? "PASSED" : "FAILED"));
    // A failed verification is also a Tcl error, so a script can catch it without reading the
    // status line.
    return passed ? TCL_OK : TCL_ERROR;
}
