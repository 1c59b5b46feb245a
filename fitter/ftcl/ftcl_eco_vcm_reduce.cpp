// Netlist reduction to the fan-in cones of named nodes, wire-LUT removal and
// the power-up and taint settings of one atom.
//
// reduce edits the netlist and the routing directly, not through the
// editor's operations; the editor's journal still records every one of
// those changes (the removal marks, the routing, the unlinks and the
// atoms given up), so eco undo takes a reduction back as any other word.
#include <string>
#include <unordered_set>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/tcl/vtcl.h"

namespace {

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

FITCC_ENV* fitter_env() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    return env;
}

// Every node the top-level netlist must keep: the named nodes, the nodes of
// the netlists below its boxes, and everything of the top-level netlist
// they depend on. Each node enters once, so shared cones and loops are
// walked once.
KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> keep_set(CDB_ATOM_NETLIST* top, const std::vector<std::string>& keep_names) {
    const std::unordered_set<std::string> names(keep_names.begin(), keep_names.end());
    std::vector<CDB_ATOM_NODE*> stack;
    for (CDB_ATOM_NODE* node : top->nodes(CDB_TRAVERSE::FLATTEN)) {
        // A node without a name matches no keep name, the empty one included.
        const HDB_INSTANCE_NAME* name = node->get_instance_name();
        if (node->get_parent_netlist() != top || (name != nullptr && names.count(name->get_short_hpath()) != 0))
            stack.push_back(node);
    }
    KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> keep;
    while (!stack.empty()) {
        CDB_ATOM_NODE* node = stack.back();
        stack.pop_back();
        if (!keep.insert(node).second) continue;
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            if (source != nullptr && source->get_node()->get_parent_netlist() == top) stack.push_back(source->get_node());
        }
    }
    return keep;
}

// The first input terminal of the node, null when it has none.
CDB_ATOM_ITERM* first_iterm(CDB_ATOM_NODE* node) {
    for (CDB_ATOM_ITERM* iterm : node->iterms()) return iterm;
    return nullptr;
}

}  // namespace

bool parse_reduce(VTCL_ARGS* args) {
    const std::string mode = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    if (mode.empty()) {
        ftcl_eco_post_error("Unsupported reduce mode: \\\"%s\\\"", mode.c_str());
        return false;
    }
    FITCC_ENV* env = fitter_env();
    CDB_ATOM_NETLIST* top = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(top != nullptr, "netlist");
    const KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> keep = keep_set(top, ftcl_eco_split_options(mode));

    CDB_CHIP_DB_ENTRY* entry = env->get_chip_db_entry();
    CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    KORVANE_CHECK_TEXT(routing != nullptr, "re_routing");
    std::vector<CDB_ATOM_NODE*> removed;
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "eco_reduce");
        for (CDB_ATOM_NODE* node : top->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (node->get_parent_netlist() != top || keep.find(node) != keep.end()) continue;
            node->set_flags(CDB_ATOM_FLAG_REMOVE);
            modifier.erase(node);
            removed.push_back(node);
        }
        // Names of the removed nodes read as none from now on.
        if (ECO_NAME_LOOKUP::get() != nullptr)
            for (CDB_ATOM_NODE* node : removed) ECO_NAME_LOOKUP::remove_node(node);
        top->remove_flagged_nodes();
        for (CDB_ATOM_NODE* node : removed) node->release(true);
        ftcl_debug(2, "Removed %u nodes", static_cast<unsigned>(removed.size()));
    }
    return true;
}

bool parse_remove_wirelut(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    ftcl_debug(2, "remove_wirelut(%s)", name.c_str());
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find wirelut: {%s}", name.c_str());
        ftcl_eco_post_error("Failed to find wirelut: \\\"%s\\\"", name.c_str());
        return false;
    }
    if (!CUT_LCELL_UTIL::atom_is_wire_lut(node)) {
        ftcl_eco_post_error("Node is not a wirelut: \\\"%s\\\"", name.c_str());
        return false;
    }
    CDB_ATOM_ITERM* input = first_iterm(node);
    CDB_ATOM_OTERM* driver = input != nullptr ? input->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (driver == nullptr) {
        ftcl_debug(2, "Wirelut has no driver!");
        ftcl_eco_post_error("Failed to remove wirelut - no driver: \\\"%s\\\"", name.c_str());
        return false;
    }
    if (!node->is_modifiable()) {
        ftcl_debug(2, "Wirelut %s is read-only", name.c_str());
        return false;
    }
    // Connections stay inside one netlist: a driver beyond a hierarchy
    // boundary is reached through the wire LUT's own source there, the same
    // signal on this side.
    if (driver->get_node()->get_parent_netlist() != node->get_parent_netlist())
        driver = input->get_source(CDB_TRAVERSE::LOCAL);

    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    std::vector<CDB_ATOM_ITERM*> fanout;
    if (CDB_ATOM_OTERM* out = node->get_preferred_oterm())
        for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::LOCAL)) fanout.push_back(sink);
    for (CDB_ATOM_ITERM* sink : fanout) {
        vcm->disconnect(sink, true);
        vcm->connect(sink, driver, true, false, false);
        ftcl_eco_set_last_iterm(sink);
    }
    vcm->disconnect(input, true);
    vcm->delete_node(node);
    return true;
}

bool parse_set_powers_up(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string value = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "set_powers_up(%s), val(%s)", name.c_str(), value.c_str());
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_error("Failed to find node: \\\"%s\\\"", name.c_str());
        return false;
    }
    if (value != "0" && value != "false" && value != "1" && value != "true") {
        ftcl_eco_post_error(
            "Value %s is invalid for powers up setting, expecting \\\"0\\\", \\\"1\\\", \\\"false\\\", or \\\"true\\\"",
            value.c_str());
        return false;
    }
    if (!node->is_modifiable()) {
        ftcl_debug(2, "Node %s is read-only", name.c_str());
        return false;
    }
    return FTCL_ECO_VCM::get()->get_vcm()->set_powers_up(node, value == "1" || value == "true");
}

bool parse_taint(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_error("Failed to find node: \\\"%s\\\"", name.c_str());
        return false;
    }
    if (!node->is_modifiable()) {
        ftcl_debug(2, "Node %s is read-only", name.c_str());
        return false;
    }
    return FTCL_ECO_VCM::get()->get_vcm()->set_atom_parameter(node, CGA_HDBID_DATA_NODE, node->get_hdb_id());
}
