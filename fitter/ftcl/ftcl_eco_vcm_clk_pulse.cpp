// Clock-pulse atoms on a routed clock: insertion and their routing.
//
// insert_clk_pulse gives every clock-pulse block that some sink of the clock
// is routed through one new atom, moves those sinks onto the atom's pulse
// output, and threads each atom into the clock's tree. The threading works
// on the chain of sector clock multiplexers above the sinks: the last one
// the pulse output cannot drive (C) feeds both pulse inputs, and the one
// nearest the sinks (A) is driven by the pulse output from then on. Every
// tree edit is journalled by the open editor, so a failed threading is
// taken back through a checkpoint and eco undo takes back the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_route_search.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/sym/dsym.h"
#include "suite/tcl/vtcl.h"

namespace {

std::uint32_t port_type_of(KSYM_NAMESPACE_ENUM name_space, const char* name) {
    const std::uint32_t type = cdb_vocabulary_port_type_of_symbol(KSYM::use(name_space, name));
    KORVANE_CHECK_TEXT(type != CDB_VOCABULARY_NONE, "this->is_initialized()");
    return type;
}

DEV_ELEMENT_ENUM element_of(const char* name) {
    const DEV_ELEMENT_ENUM element = dsym_symbol_to_enum(KSYM::use(KSYM_NS_DEV_ELEMENT, name));
    KORVANE_CHECK_TEXT(element != DEV_ELEMENT_INVALID, "this->is_initialized()");
    return element;
}

const DYGR_ROUTE_INFO* route_info() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DYGR_ROUTE_INFO* info = device->get_route_info();
    KORVANE_CHECK_TEXT(info != nullptr, "route_info");
    return info;
}

// The routing-graph element of a tree node that stands for one.
std::uint32_t element_number(const CDB_RE_ROUTING& routing, int n) { return routing.get_value(n) & ~DEV_ROUTE_GID_BIT; }

// Inserts the elements as parents of n, each between n and the parent the
// one before it left: the first ends up nearest the root.
void insert_path_above(CDB_RE_ROUTING_MODIFIER* modifier, int n, std::vector<std::uint32_t>::const_iterator first,
                       std::vector<std::uint32_t>::const_iterator last) {
    for (; first != last; ++first) modifier->insert_wire_as_parent(n, *first);
}

// The multiplexers of the threading on the way from a sink to its root.
struct PULSE_MUXES {
    int a = -1;  // the first the pulse output can drive
    int b = -1;  // the last it can drive
    int c = -1;  // the last it cannot
    int qualifying = 0;
};

PULSE_MUXES find_pulse_muxes(const CDB_RE_ROUTING& routing, int sink) {
    const DYGR_ROUTE_INFO* info = route_info();
    const DEV_ELEMENT_ENUM sclkmux = element_of("SCLKMUX_RE");
    PULSE_MUXES muxes;
    for (int n = routing.parent(sink); n >= 0; n = routing.parent(n)) {
        if (!routing.is_routing_element(n)) continue;
        const DYGR_ROUTE_ELEMENT* element = info->get_route_element(routing.get_value(n));
        if (element == nullptr || element->get_element_enum() != sclkmux) continue;
        if (info->is_pulse_capable(routing.get_value(n))) {
            if (muxes.qualifying++ == 0) muxes.a = n;
            muxes.b = n;
        } else {
            muxes.c = n;
        }
    }
    return muxes;
}

// Steps that can fail once the tree is being changed.
bool thread_pulse(CDB_ATOM_NODE* node, CDB_RE_ROUTING_MODIFIER* modifier, CDB_ATOM_OTERM* pulse,
                  const PULSE_MUXES& muxes, int* virtual_sink) {
    CDB_RE_ROUTING& routing = modifier->get_routing();
    const DYGR_ROUTE_INFO* info = route_info();
    const DYGR_ROUTE_GRAPH* graph = info->get_route_graph();
    KORVANE_CHECK_TEXT(graph != nullptr, "route_graph");

    // Output side: the pulse output drives A and all A drove; the tree
    // above A keeps a leaf until the inputs hang from it.
    const int a = muxes.a;
    *virtual_sink = modifier->insert_virtual_sink(routing.parent(a));
    const int source = modifier->insert_source(pulse);
    modifier->move_tree_under(source, a);
    std::vector<std::uint32_t> path;
    const FTCL_ECO_ROUTE_TARGET output{info, static_cast<std::uint16_t>(element_of("CLK_PULSE_OUTPUT"))};
    if (!ftcl_eco_search_fanin(output, element_number(routing, a), *graph, &path, 1)) {
        ftcl_debug(2, "Could not find CLK_PULSE_OUTPUT node from SCLKMUX_RE");
        return false;
    }
    insert_path_above(modifier, a, path.begin(), path.end() - 1);

    // Input side: C feeds the direct input, then the delay input over
    // another pulse-input pin.
    const std::uint32_t c = element_number(routing, muxes.c);
    const FTCL_ECO_ROUTE_TARGET input{info, static_cast<std::uint16_t>(element_of("CLK_PULSE_INPUT"))};
    CDB_ATOM_ITERM* direct = node->get_input_term_by_type(port_type_of(KSYM_NS_INPUT_PORT, "DB_IPORT_DIRECT_IN"), 0);
    KORVANE_CHECK_TEXT(direct != nullptr, "direct_in");
    const int direct_sink = modifier->insert_sink(muxes.c, direct);
    if (!ftcl_eco_search_fanout(c, input, *graph, &path, 1)) {
        ftcl_debug(2, "Could not find CLK_PULSE_INPUT::DIRECT_IN node from SCLKMUX_RE");
        return false;
    }
    insert_path_above(modifier, direct_sink, path.begin() + 1, path.end());
    FTCL_ECO_ROUTE_TARGET other_input = input;
    other_input.excluded = path.back();
    CDB_ATOM_ITERM* delay = node->get_input_term_by_type(port_type_of(KSYM_NS_INPUT_PORT, "DB_IPORT_DELAY_IN"), 0);
    KORVANE_CHECK_TEXT(delay != nullptr, "delay_in");
    const int delay_sink = modifier->insert_sink(muxes.c, delay);
    if (!ftcl_eco_search_fanout_excluding(c, other_input, *graph, &path, 1)) {
        ftcl_debug(2, "Could not find CLK_PULSE_INPUT::DELAY_IN node from SCLKMUX_RE");
        return false;
    }
    insert_path_above(modifier, delay_sink, path.begin() + 1, path.end());
    return true;
}

}  // namespace

bool ftcl_eco_route_clk_pulse(CDB_ATOM_NODE* node, CDB_RE_ROUTING_MODIFIER* modifier) {
    KORVANE_CHECK_TEXT(node != nullptr, "clk_pulse");
    KORVANE_CHECK_TEXT(modifier != nullptr, "modifier");
    CDB_RE_ROUTING& routing = modifier->get_routing();
    CDB_ATOM_OTERM* pulse = node->get_output_term_by_type(port_type_of(KSYM_NS_OUTPUT_PORT, "DB_OPORT_PULSE"), 0);
    if (pulse == nullptr) {
        ftcl_debug(2, "Failed to get clk_pulse oterm: %s", node->get_string_hpath().c_str());
        return false;
    }
    auto fanouts = pulse->fanout(CDB_TRAVERSE::FLATTEN);
    if (fanouts.begin() == fanouts.end()) {
        ftcl_debug(2, "Failed to get fanout of clk_pulse: %s", node->get_string_hpath().c_str());
        return false;
    }
    CDB_ATOM_ITERM* fanout = *fanouts.begin();
    const int sink = routing.get_sink_id(fanout);
    if (sink < 0) {
        ftcl_debug(2, "Iterm %s has no associated routing", fanout->get_node()->get_string_hpath().c_str());
        return false;
    }
    // Without C the pulse inputs would have nothing to hang from: both
    // multiplexer kinds must be there before anything changes.
    const PULSE_MUXES muxes = find_pulse_muxes(routing, sink);
    if (muxes.qualifying < 2 || muxes.c < 0) {
        ftcl_debug(2, "Could not find SCLKMUX_RE gids in routing");
        return false;
    }
    // A failure part way takes the tree back to where it was.
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    int virtual_sink = -1;
    if (!thread_pulse(node, modifier, pulse, muxes, &virtual_sink)) {
        KORVANE_CHECK_TEXT(vcm->restore_checkpoint(checkpoint), "restore_checkpoint");
        return false;
    }
    modifier->erase_leaf(virtual_sink);
    return true;
}

bool parse_route_clk_pulse(VTCL_ARGS* args) {
    const std::string name = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    ftcl_debug(2, "route_clk_pulse(%s)", name.c_str());
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find clk_pulse node: %s", name.c_str());
        return false;
    }
    CDB_RE_ROUTING_MODIFIER modifier(*get_eco_routing(), "eco_route_clk_pulse");
    return ftcl_eco_route_clk_pulse(node, &modifier);
}

bool parse_insert_clk_pulse(VTCL_ARGS* args) {
    const std::string name = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    ftcl_debug(2, "insert_clk_pulse(%s)", name.c_str());
    CDB_ATOM_OTERM* clock = get_oterm_by_name(name);
    if (clock == nullptr) {
        ftcl_debug(2, "Could not find oterm %s", name.c_str());
        return false;
    }
    CDB_ATOM_NETLIST* netlist = clock->get_node()->get_parent_netlist();
    if (!netlist->is_modifiable()) {
        ftcl_debug(2, "Cannot create an atom in the partition containing %s", name.c_str());
        return false;
    }
    for (const CDB_ATOM_ITERM* iterm : clock->cfanout(CDB_TRAVERSE::FLATTEN))
        if (iterm->get_node()->get_parent_netlist() != netlist) {
            ftcl_debug(2, "Oterm %s has cross-partition fanout", name.c_str());
            return false;
        }
    CDB_RE_ROUTING* routing = get_eco_routing();
    const int source = routing->find_source_node(clock, clock->get_logical_port());
    if (source < 0) {
        ftcl_debug(2, "oterm %s has no routing", name.c_str());
        return false;
    }

    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const std::uint32_t pulse_port = port_type_of(KSYM_NS_OUTPUT_PORT, "DB_OPORT_PULSE");
    const std::uint32_t input_ports[] = {port_type_of(KSYM_NS_INPUT_PORT, "DB_IPORT_DIRECT_IN"),
                                         port_type_of(KSYM_NS_INPUT_PORT, "DB_IPORT_DELAY_IN")};
    // Placement gid of a clock-pulse block -> the atom made for it.
    KTL::DENSE_HASH<std::uint32_t, CDB_ATOM_NODE*> blocks;
    // Connections leave the tree to the next legalisation, so the walk sees
    // the clock's sinks where they were routed.
    for (int n : routing->pre_order(source)) {
        if (routing->is_routing_element(n)) continue;
        const std::uint32_t value = routing->get_value(n);
        if (!cdb_re_routing_is_port(value) || !routing->get_port_info(value).is_input_atom_port()) continue;
        CDB_ATOM_ITERM* iterm = routing->get_port_iterm(value);
        if (iterm == nullptr) continue;
        const std::uint32_t gid = ftcl_eco_find_clk_pulse_location(iterm, routing);
        if (gid == VCM_NO_GID) continue;
        if (blocks.find(gid) == blocks.end()) {
            CDB_ATOM_NODE* atom = ftcl_eco_create_clk_pulse(netlist, "clk_pulse");
            blocks.insert(gid, atom);
            for (std::uint32_t port : input_ports) {
                CDB_ATOM_ITERM* input = atom->get_input_term_by_type(port, 0);
                KORVANE_CHECK_TEXT(input != nullptr, "iterm");
                vcm->connect(input, clock, true, false, false);
            }
            vcm->set_location(atom, gid);
        }
        auto it = blocks.find(gid);
        KORVANE_CHECK_TEXT(it != blocks.end() && it->second != nullptr, "clk_pulse");
        CDB_ATOM_OTERM* pulse = it->second->get_output_term_by_type(pulse_port, 0);
        KORVANE_CHECK_TEXT(pulse != nullptr, "oterm");
        vcm->connect(iterm, pulse, false, iterm->is_inverted(), iterm->is_global());
    }
    // A threading that fails leaves its sinks to the next legalisation.
    CDB_RE_ROUTING_MODIFIER modifier(*routing, "eco_route_clk_pulse");
    for (const auto& [gid, atom] : blocks) ftcl_eco_route_clk_pulse(atom, &modifier);
    return true;
}
