// The get_info keys on the loaded design's routing tree and on the last
// implement result.
//
// Routing ids are node ids of the chip routing tree. The id keys read the
// records as they are stored (parent, first child, next sibling), so an
// interconnect register on a route shows as its two hidden nodes: the
// data-input sink under the element that holds it and the output node
// whose children are the route behind it. The leaf walk of routing_dests
// and the source of ir_delay look through such registers, as the net's
// sinks and the router's estimates do.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/fit/fitcc.h"
#include "suite/route/vcm.h"
#include "suite/route/zizad.h"

namespace {

// The chip routing tree of the fitter environment; `what` names the
// internal error when any link of the way is missing.
CDB_RE_ROUTING* chip_routing(const char* what) {
    FITCC_ENV* env = FITCC_ENV::get_env();
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(chip != nullptr, "chip_db_entry");
    CDB_RE_ROUTING* routing = chip->get_routing();
    KORVANE_CHECK_TEXT(routing != nullptr, what);
    return routing;
}

// A routing-id operand: a signed decimal integer filling the whole text;
// anything else (and a number beyond int) reads as -1.
int parse_routing_id(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    int value = -1;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last) return -1;
    return value;
}

// A live record of the tree: in range and not on the free list.
bool is_valid_routing_id(const CDB_RE_ROUTING& routing, int id) {
    return id >= 0 && id < routing.forest().size() && !routing.is_erased(id);
}

// The id of operand 1 when it is valid; else the debug line and none.
std::optional<int> routing_id_operand(const CDB_RE_ROUTING& routing, const std::string& text) {
    const int id = parse_routing_id(text);
    if (is_valid_routing_id(routing, id)) return id;
    ftcl_debug(2, "Invalid routing id %d", id);
    return std::nullopt;
}

void set_int_list(Tcl_Interp* interp, const std::vector<int>& ids) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int id : ids) Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj(id));
    Tcl_SetObjResult(interp, list);
}

void set_text(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
}

// The routing-element values on the way from n to its root, through the
// stored parent links, in that order.
std::vector<std::uint32_t> elements_to_root(const CDB_RE_ROUTING& routing, int n) {
    std::vector<std::uint32_t> values;
    for (; n >= 0; n = routing.parent(n)) {
        const std::uint32_t value = routing.get_value(n);
        if (cdb_re_routing_is_element(value)) values.push_back(value);
    }
    return values;
}

// The leaves below n. A hidden node of an interconnect register (its data
// input or its output) stands for the route behind the register, which the
// library's walk reaches only from the element holding it.
std::vector<int> subtree_leaves(const CDB_RE_ROUTING& routing, int n) {
    std::vector<int> leaves;
    if (!routing.is_hidden(n)) {
        for (int leaf : routing.leaves(n)) leaves.push_back(leaf);
        return leaves;
    }
    const std::uint32_t value = routing.get_value(n);
    const int output = routing.get_port_info(value).is_input_atom_port() ? routing.get_velp_partner(n) : n;
    for (int c = routing.first_child(output); c >= 0; c = routing.next_sibling(c))
        for (int leaf : routing.leaves(c)) leaves.push_back(leaf);
    if (leaves.empty()) leaves.push_back(n);
    return leaves;
}

// ---- the keys -------------------------------------------------------------------------

bool common_wire(Tcl_Interp* interp, const std::string& first, const std::string& second) {
    const CDB_ATOM_ITERM* a = get_iterm_by_name(first);
    const CDB_ATOM_ITERM* b = get_iterm_by_name(second);
    if (a == nullptr || b == nullptr) {
        ftcl_debug(2, "Error: specify two iterms! %s %s", first.c_str(), second.c_str());
        return false;
    }
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    const std::vector<std::uint32_t> on_a = elements_to_root(*routing, routing->get_sink_id(a));
    const std::unordered_set<std::uint32_t> wires(on_a.begin(), on_a.end());
    for (std::uint32_t value : elements_to_root(*routing, routing->get_sink_id(b))) {
        if (wires.count(value) == 0) continue;
        set_text(interp, std::to_string(value));
        return true;
    }
    ftcl_debug(2, "Error: No common wires found %s %s", first.c_str(), second.c_str());
    return false;
}

// The input terminals of the last implement result's first port list. The
// result may be older than the netlist (an undo, a removal since): ports
// whose atom or terminal is gone are left out.
bool ir_iterms(Tcl_Interp* interp) {
    const VCM_RESULT& last = ftcl_eco_get_last_implement_result();
    if (last.status != VCM_IMPLEMENT_STATUS_OK) {
        ftcl_debug(2, "Error: No IR result available");
        return false;
    }
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const CDB_ATOM_LOGICAL_PORT& port : last.ports_1) {
        CDB_ATOM_NODE* atom = ftcl_eco_design_atom(port.get_atom_id());
        if (atom == nullptr) {
            ftcl_debug(2, "IR port skipped: atom %u no longer exists", port.get_atom_id());
            continue;
        }
        const CDB_ATOM_ITERM* iterm = atom->get_parent_netlist()->find_iterm(port);
        if (iterm == nullptr) {
            ftcl_debug(2, "IR port skipped: node %s no longer has the iterm", atom->get_string_hpath().c_str());
            continue;
        }
        const std::string text = iterm_to_string(iterm);
        ftcl_debug(2, "ITERM: %s", text.c_str());
        Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
    }
    Tcl_SetObjResult(interp, list);
    return true;
}

// The incremental router's estimate of the connection into the terminal:
// "<iterm> { (<min>, <max>) ... }".
bool ir_delay(Tcl_Interp* interp, const std::string& name) {
    const VCM_RESULT& last = ftcl_eco_get_last_implement_result();
    // Before the first implement the result holds no router result either.
    if (last.status != VCM_IMPLEMENT_STATUS_OK || last.ir_result == nullptr) {
        ftcl_debug(2, "Error: No IR result available");
        return false;
    }
    const CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", name.c_str());
        return false;
    }
    const CDB_RE_ROUTING* routing = chip_routing("re_routing");
    const std::string rendering = iterm_to_string(iterm);
    const int sink = routing->get_sink_id(iterm);
    // The net's driver: the estimates are kept per connection from it,
    // through any interconnect register on the way.
    const std::uint32_t root_value =
        sink >= 0 ? routing->get_value(routing->find_root(sink)) : CDB_RE_ROUTING_NONE_VALUE;
    const CDB_ATOM_OTERM* source = nullptr;
    if (cdb_re_routing_is_port(root_value) && routing->get_port_info(root_value).is_output_atom_port())
        source = routing->get_port_oterm(root_value);
    if (source == nullptr) {
        ftcl_debug(2, "Failed to find src_oterm for iterm: %s", rendering.c_str());
        return false;
    }
    std::string text = rendering + " {";
    for (const ZIZAD::DELAY_BUDGET& delay : last.ir_result->get_delay_estimate(source, iterm))
        text += " (" + std::to_string(delay.min) + ", " + std::to_string(delay.max) + ")";
    text += " }";
    set_text(interp, text);
    return true;
}

bool routing_id(Tcl_Interp* interp, const std::string& name) {
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    if (const CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, true)) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(routing->get_sink_id(iterm)));
        return true;
    }
    if (const CDB_ATOM_OTERM* oterm = get_oterm_by_name(name)) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(routing->find_source_node(oterm, CDB_ATOM_LOGICAL_PORT(oterm))));
        return true;
    }
    ftcl_debug(2, "Failed to find term %s", name.c_str());
    return false;
}

bool routing_fanin(Tcl_Interp* interp, const std::string& operand) {
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    const std::optional<int> id = routing_id_operand(*routing, operand);
    if (!id) return false;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(routing->parent(*id)));
    return true;
}

bool routing_fanout(Tcl_Interp* interp, const std::string& operand) {
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    const std::optional<int> id = routing_id_operand(*routing, operand);
    if (!id) return false;
    std::vector<int> children;
    for (int c = routing->first_child(*id); c >= 0; c = routing->next_sibling(c)) children.push_back(c);
    set_int_list(interp, children);
    return true;
}

bool routing_path(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", name.c_str());
        return false;
    }
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    std::vector<int> path;
    for (int n = routing->get_sink_id(iterm); n >= 0; n = routing->parent(n)) path.insert(path.begin(), n);
    set_int_list(interp, path);
    return true;
}

// Posting the info message evaluates post_message, which leaves its own
// result: the description is posted first and set after.
bool describe_routing_id(Tcl_Interp* interp, const std::string& operand, const std::string& option) {
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    const std::optional<int> id = routing_id_operand(*routing, operand);
    if (!id) return false;
    const bool quiet = option == "quiet";
    const std::uint32_t value = routing->get_value(*id);
    if (value == CDB_RE_ROUTING_NONE_VALUE) {
        if (!quiet) ftcl_eco_post_typed_message("info", "virtual");
        set_text(interp, "virtual");
        return true;
    }
    if (cdb_re_routing_is_port(value)) {
        const CDB_RE_ROUTING_PORT_INFO& port = routing->get_port_info(value);
        std::optional<std::string> text;
        if (port.is_output_atom_port()) text = oterm_to_string(routing->get_port_oterm(value));
        else if (port.is_input_atom_port()) text = iterm_to_string(routing->get_port_iterm(value));
        if (text) {
            if (!quiet) ftcl_eco_post_typed_message("info", "%s", text->c_str());
            set_text(interp, *text);
            return true;
        }
    }
    if (!quiet) ftcl_eco_post_typed_message("info", "%u", value);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
    return true;
}

bool routing_dests(Tcl_Interp* interp, const std::string& operand) {
    const CDB_RE_ROUTING* routing = chip_routing("routing");
    const std::optional<int> id = routing_id_operand(*routing, operand);
    if (!id) return false;
    set_int_list(interp, subtree_leaves(*routing, *id));
    return true;
}

bool clk_pulse_location(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", name.c_str());
        return false;
    }
    const std::uint32_t gid = ftcl_eco_find_clk_pulse_location(iterm, chip_routing("routing"));
    if (gid == VCM_NO_GID) {
        ftcl_debug(2, "Could not find clock routing with clk_pulse from iterm %s", iterm_to_string(iterm).c_str());
        return false;
    }
    set_text(interp, std::to_string(gid));
    return true;
}

}  // namespace

std::optional<bool> ftcl_eco_get_routing_info(Tcl_Interp* interp, const std::string& key, const std::string& arg1,
                                              const std::string& arg2) {
    if (key == "common_wire") return common_wire(interp, arg1, arg2);
    if (key == "ir_iterms") return ir_iterms(interp);
    if (key == "ir_delay" || key == "ir_delays") return ir_delay(interp, arg1);
    if (key == "routing_id") return routing_id(interp, arg1);
    if (key == "routing_fanin") return routing_fanin(interp, arg1);
    if (key == "routing_fanout") return routing_fanout(interp, arg1);
    if (key == "routing_path") return routing_path(interp, arg1);
    if (key == "describe_routing_id") return describe_routing_id(interp, arg1, arg2);
    if (key == "routing_dests") return routing_dests(interp, arg1);
    if (key == "clk_pulse_location") return clk_pulse_location(interp, arg1);
    return std::nullopt;
}
