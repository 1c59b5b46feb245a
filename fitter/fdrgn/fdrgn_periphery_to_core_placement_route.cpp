// The LCELL periphery router: wire LUTs that drive a periphery input and ask
// for LCELL_PERIPHERY_ROUTER go to the nearest usable LAB output and are
// routed from there to the input.
#include <deque>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement_detail.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/kgl_search_detail_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/pflow.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/sym/ksym.h"

using namespace p2c_detail;

namespace {

// Places unplaced wire LUTs that feed a single periphery input and routes them to it. For each
// one, a breadth-first walk goes back from the input along fan-in, and each LAB element it meets
// is offered to route_wirelut_to_lab, which either refuses it without changes or places the LUT
// and writes the route. Taken gids and occupied positions are shared between LUTs, so earlier ones
// limit later ones. Registers should be placed first, since their positions are avoided through
// the same occupancy map.
constexpr int ASSIGNMENT_LCELL_PERIPHERY_ROUTER = 847;
constexpr int LCELL_PERIPHERY_ROUTER_ON = 2;
constexpr std::uint32_t PORT_LCELL_OUT = 9;
// Compared with the port type of the wire LUT's input: an input of this type rules out LAB outputs
// that fall in block 1.
constexpr std::uint32_t PORT_REFUSED_ON_BLOCK_1 = 17;
// The window covers indices 94 to 133, the same one ff_sub_location_of_lab_output uses for Brisa.
constexpr int FIRST_LAB_OUTPUT = 94;
constexpr int NUM_LAB_OUTPUTS = 40;
// Failures named in the error, at most.
constexpr std::size_t MAX_NAMED = 10;

// Routing-graph nodes forward along their fan-out; the placer's searchable
// wires only.
struct WIRE_SEARCH {
    // A view of the graph's own fan-out array that owns nothing, so it is valid only as long as
    // the graph is.
    struct RANGE {
        const std::uint32_t* first;
        const std::uint32_t* last;
        const std::uint32_t* begin() const { return first; }
        const std::uint32_t* end() const { return last; }
    };
    const FDRGN_PERIPHERY_TO_CORE_PLACEMENT* placer;
    int num_nodes(const DYGR_ROUTE_GRAPH& graph) const { return static_cast<int>(graph.get_node_count()); }
    RANGE neighbours(const DYGR_ROUTE_GRAPH& graph, int n) const {
        return {graph.fanout_begin(static_cast<std::uint32_t>(n)), graph.fanout_end(static_cast<std::uint32_t>(n))};
    }
    // Keeps the search on wires the placer accepts, so the route obeys the same rule as the
    // placer's own searches.
    bool filter(const DYGR_ROUTE_GRAPH& graph, int n) const {
        return placer->is_searchable_wire(graph.get_dygr_route_element(static_cast<std::uint32_t>(n)));
    }
};

// Returns 0 for a null atom, an atom without an instance name or an option that is not set, so
// callers can compare the result directly with the value they want.
int enum_option_of(const CDB_ATOM_NODE* atom, int variable) {
    if (atom == nullptr || atom->get_instance_name() == nullptr) return 0;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(atom->get_instance_name(), variable,
                                                                              true);
    return option ? static_cast<int>(option->get_value()) : 0;
}

}  // namespace

// Returns true when every LUT that was tried got a LAB output. LUTs that do not qualify, or whose
// periphery port cannot be resolved, are passed over and do not count as failures.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::route_c2p_lcells() {
    DYGR_DIE_INFO* die = m_device->get_dygr_die_info();
    // Has to run before the blacklist is fetched. The pointer may still be null, in which case
    // nothing is forbidden.
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    const DYGR_BLACKLISTING* blacklist = die->get_blacklisting();
    const auto forbidden = [&](DEV_GID gid) { return blacklist != nullptr && blacklist->is_blacklisted(gid); };
    std::vector<CDB_ATOM_NODE*> unserved;
    {
        // The enclosing braces end the modifier's lifetime before any failure is reported.
        CDB_RE_ROUTING_MODIFIER modifier(*m_chip_db_entry->get_routing(), "place_and_route_c2p_lcell");
        for (CDB_ATOM_NODE* lcell : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
            // Element 0 means not yet placed, so LUTs that already have a location are left alone.
            if (lcell->get_location_element() != 0 || !CUT_LCELL_UTIL::atom_is_wire_lut(lcell)) continue;
            if (enum_option_of(lcell, ASSIGNMENT_LCELL_PERIPHERY_ROUTER) != LCELL_PERIPHERY_ROUTER_ON) continue;
            CDB_ATOM_OTERM* out = lcell->get_output_term_by_type(PORT_LCELL_OUT, 0);
            // One route leads to one input, so a LUT with no local fan-out or several cannot be
            // served here.
            if (out == nullptr || !out->has_fanout_exactly(1, CDB_TRAVERSE::LOCAL)) continue;
            CDB_ATOM_ITERM* fanout = nullptr;
            // With exactly one fan-out, the loop simply leaves that one in the variable.
            for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::LOCAL)) fanout = sink;
            if (fanout == nullptr) internal_error("fanout", __LINE__);
            CDB_ATOM_NODE* periphery = fanout->get_node();
            if (periphery == nullptr) internal_error("dst_node", __LINE__);
            if (!CUT_ATOM_UTIL::must_be_in_periphery(periphery) && !CUT_ATOM_UTIL::is_periphery_ff(periphery))
                continue;
            // The periphery end must already have a location, because the walk starts from the
            // port of its input.
            if (periphery->get_location_element() == 0)
                internal_error("dst_node->get_location_element() != DEV_ELEMENT_INVALID", __LINE__);

            if (m_verbose)
                fdrgn_debug(2, "working on lcell periphery router candidate: %d - %s\n", id_of(lcell),
                            name_of(lcell).c_str());
            const int start = get_iterm_port_gid(periphery, fanout, false);
            if (start == -1) {
                if (m_verbose) fdrgn_debug(2, "couldn't find u2b2 top level port id, skipping\n");
                continue;
            }
            // Outwards from the periphery input along fan-in, nearest LAB
            // output first. The gids taken so far, earlier LCELL routes
            // included, are never expanded: a LAB output found only through
            // them has no free route to the input.
            std::unordered_set<int> visited = m_taken_gids;
            // The set is a copy of m_taken_gids, so marks made by this walk vanish with it and
            // only routes actually built block later LUTs.
            visited.insert(start);
            std::deque<int> queue{start};
            bool served = false;
            while (!queue.empty() && !served) {
                const int gid = queue.front();
                queue.pop_front();
                const DEV_GID current = static_cast<DEV_GID>(gid);
                // A refusal does not end the walk: the fan-in of the refused element is still
                // expanded, and the next nearest LAB element gets its turn.
                if (m_route_info->get_dev_element_from_gid(current) == DEV_ELEMENT_LAB_RE &&
                    route_wirelut_to_lab(lcell, gid, start, fanout, modifier, blacklist)) {
                    served = true;
                    break;
                }
                for (auto it = m_route_info->begin_fanin_gids(current); it != m_route_info->end_fanin_gids(current);
                     ++it) {
                    const int next = static_cast<int>(m_route_info->get_global_id(0, it.neighbour()));
                    // Marked before the blacklist test, so a forbidden gid reached by several
                    // paths is tested once and never queued.
                    if (!visited.insert(next).second) continue;
                    if (!forbidden(static_cast<DEV_GID>(next))) queue.push_back(next);
                }
            }
            if (!served) {
                fdrgn_debug(2, "Error: Unable to place and/or route LCELL with LCELL_PERIPHERY_ROUTER acf on %d - %s\n",
                            id_of(lcell), name_of(lcell).c_str());
                unserved.push_back(lcell);
            }
        }
    }
    if (unserved.empty()) return true;
    // An LCELL left where no LAB output serves its periphery input would
    // miss the timing it was asked for: the step fails visibly.
    MSG_E* error = fdrgn_fdrgn_p2c_c2p_periphery_placement_failed_msg(static_cast<int>(unserved.size()));
    // The message carries the full count, but at most ten LUTs are named.
    for (std::size_t i = 0; i < unserved.size() && i < MAX_NAMED; ++i)
        error->add_msg(fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_node_name_msg(name_of(unserved[i])));
    fdrgn_post_msg(error);
    return false;
}

// Tries one LAB output for the LUT. It returns false only before the first change to the LUT or
// the routing, so the caller can go on with another candidate; once the location is set, a problem
// is an internal error.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::route_wirelut_to_lab(CDB_ATOM_NODE* lcell, int lab_element_gid, int port_gid,
                                                             CDB_ATOM_ITERM* periphery_input,
                                                             CDB_RE_ROUTING_MODIFIER& modifier,
                                                             const DYGR_BLACKLISTING* blacklist) {
    if (!CUT_LCELL_UTIL::atom_is_wire_lut(lcell))
        internal_error("CUT_LCELL_UTIL::atom_is_wire_lut(wirelut_atom)", __LINE__);
    const DEV_GID element_gid = static_cast<DEV_GID>(lab_element_gid);
    const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(element_gid);
    if (element == nullptr) return false;
    // Index 101 gives k = 7. Indices outside the window belong to LAB elements that are not these
    // outputs and are simply refused.
    const int k = element->get_index() - FIRST_LAB_OUTPUT;
    if (k < 0 || k >= NUM_LAB_OUTPUTS) return false;
    if (element->get_element_enum() != DEV_ELEMENT_LAB_RE) internal_error("re_type == DEV_ELEMENT_LAB_RE", __LINE__);
    std::string pin;
    // The result can be ignored because an empty name fails the check that follows.
    lab_pin_name(element_gid, &pin);
    if (pin.find("LABOUTT") == std::string::npos && pin.find("LABOUTB") == std::string::npos)
        internal_error(
            "port.find(\"LABOUTT\") != std::string::npos || port.find(\"LABOUTB\") != std::string::npos",
            __LINE__);

    const int x = element->get_x();
    const int y = element->get_y();
    // One entry is enough to refuse the whole position, whether it is a register from
    // place_solution or an earlier LUT from this method.
    if (m_occupied_locations.find({x, y}) != m_occupied_locations.end()) {
        fdrgn_debug(2, "(%d, %d) is taken by some other ff or lut, try another one\n", x, y);
        return false;
    }
    const DEV_GID cell = m_place_info->get_block_at(x, y);
    if (cell == DEV_ILLEGAL_GLOBAL_ID) internal_error("labcell_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
    if (blacklist != nullptr && blacklist->is_blacklisted(cell)) return false;

    const DEV_BASIC_INFO* info = m_device->get_basic_info();
    // Devices without these entries use 4 and 2, for which lcell_labout_port_name yields block 0
    // or 1 and input 0.
    const int a = info->is_valid_int_enum(34) ? info->get_int_data(34) : 4;
    const int b = info->is_valid_int_enum(33) ? info->get_int_data(33) : 2;
    int block = 0;
    int input = 0;
    const std::string port_name = lcell_labout_port_name(k, a, b, &block, &input);
    // The output chosen fixes which LUT input is examined; a LUT without that input is not refused
    // on this ground.
    const CDB_ATOM_ITERM* wirelut_input = CUT_LCELL_UTIL::get_wire_lut_iterm(lcell, input);
    if (wirelut_input != nullptr && wirelut_input->get_port_type() == PORT_REFUSED_ON_BLOCK_1 && block == 1)
        return false;

    fdrgn_debug(2, "wirelut %d is routing to lab re %d %d %d\n", id_of(lcell), x, y, k);
    // The last refusal: the constraints are asked about the block as a whole, not about a
    // sub-location.
    if (!m_pflow_env->location_constraints()->allows_atom_at(lcell, cell)) return false;

    lcell->set_location(cell, m_place_info->get_element(cell));
    CDB_ATOM_OTERM* out = lcell->get_output_term_by_type(PORT_LCELL_OUT, 0);
    // The mapping ties the LUT's output to the very LAB output the route starts from; another port
    // name would leave the two disagreeing.
    m_a2c->set_atom_mapping(out, KSYM::use(KSYM_NS_PORT_NAME, port_name.c_str()));
    m_a2c->set_atom_metadata(lcell, KSYM::use(KSYM_NS_METADATA, "LOCATION_LOCK"), KSYM::use(KSYM_NS_METADATA, "LOCKED"));

    const int from = static_cast<int>(m_route_info->get_node_id(element_gid));
    const int to = static_cast<int>(m_route_info->get_node_id(static_cast<DEV_GID>(port_gid)));
    std::vector<int> path;
    const WIRE_SEARCH adaptor{this};
    // The caller reached this LAB output by walking back from the same port, so a forward path is
    // expected, and failing to find one is an internal error.
    if (!KGL::search(from, to, *m_route_graph, adaptor, path, KGL::BREADTH_FIRST)) internal_error("found_route", __LINE__);
    if (path.empty()) internal_error("!routed_path.empty()", __LINE__);
    // Recorded only after a path was found, and from then on no other LUT may use this position.
    m_occupied_locations[{x, y}].push_back(lcell);

    CDB_RE_ROUTING& routing = modifier.get_routing();
    const CDB_RE_ROUTING_VELP_SKIP skip;
    // Done anew for each LUT, before the lookup of the port's routing node below.
    build_routing_index();
    const int source = modifier.insert_source(out);
    const auto existing = m_gid_to_routing_node.find(static_cast<unsigned>(port_gid));
    int cur = existing == m_gid_to_routing_node.end() ? -1 : existing->second;
    if (cur < 0) {
        cur = modifier.insert_sink(source, periphery_input);
        modifier.mark_sinks_changed();
    }
    // Walked from the port back to the LAB output, because every missing wire is inserted as the
    // parent of the one before it.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const std::uint32_t node = static_cast<std::uint32_t>(*it);
        // The two sets use different ids: the taken set holds global ids, which the fan-in walk
        // checks, and the blocked set holds route graph nodes.
        m_taken_gids.insert(static_cast<int>(m_route_info->get_global_id(0, node)));
        m_blocked_route_nodes.insert(*it);
        const std::uint32_t value = routing.get_value(cur);
        if (is_routing_element_value(value) && (value & ~ELEMENT_BIT) == node) {
            // Not up past the routed elements: see publish_p2c_routing.
            const int parent = routing.get_parent(cur, skip);
            if (parent >= 0 && is_routing_element_value(routing.get_value(parent))) cur = parent;
        } else {
            cur = modifier.insert_wire_as_parent(cur, node);
            modifier.mark_wires_changed();
        }
    }
    // Joins the finished route to the LUT's output, whether it grew from a new sink or from a
    // routing node the port already had.
    modifier.move_tree_under(source, cur);
    fdrgn_debug(2, "LCELL_PERIPHERY_ROUTER: Placed and routed wire LUT %s at GID %u\n",
                lcell->get_string_hpath().c_str(), cell);
    return true;
}
