/*
 * Completes the chip database's routing with the dedicated elements that lie between atom ports
 * and the core fabric. One pass first notes which routed elements already have a non-fabric
 * neighbour. Then, for each output terminal, it hangs the driver's forward chain from the source
 * node and puts each eligible sink's backward chain above its sink node. Ports become element ids
 * through the port map and the die's blocks, and siso_walk() extends each id into a chain. The
 * driver step must come first, because the `current` node it leaves is where the sink step
 * attaches new sinks.
 */
#include "fitter/fdrgn/fdrgn_port_translation.h"

#include <algorithm>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_port_translation";
// Set on ids while they are compared and kept in paths, and cleared again before a wire is
// inserted: neighbour 0x25 is held as 0x80000025 and inserted as 0x25.
constexpr std::uint32_t ELEMENT_BIT = 0x80000000u;
// A walk examines the fan of at most ten elements and then keeps what it has, so a plain chain of
// 15 elements yields its start and ten more.
constexpr int MAX_HOPS = 10;
constexpr int TOP_LEVEL_GRAPH_CRF = 2;
// On this family a walk passes over neighbours that have no onward fan. On others such a neighbour
// can be chosen, and the next hop then clears the path.
constexpr DEV_FAMILY_ENUM FAMILY_NO_FAN_RULE = static_cast<DEV_FAMILY_ENUM>(28);
constexpr std::uint16_t ATOM_TYPE_CORE_REGISTER = 392;

void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Takes the caller's line so that the error points at the call and not at this helper.
DBCM_BUNDLE* require_bundle(int line) {
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr) internal_error("DBCM chip must be loaded before running delay annotation!", line);
    return bundle;
}

bool contains(const FDRGN_PORT_TRANSLATION::GID_SET& set, std::uint32_t gid) { return set.find(gid) != set.end(); }

}  // namespace

// Needs a current device and a loaded chip bundle. The device, die and netlist pointers are
// fetched once here, so the object must not outlive them.
FDRGN_PORT_TRANSLATION::FDRGN_PORT_TRANSLATION(FITCC_ENV* env)
    : m_verbose(cfg_is_on("fdrgn_verbose_port_translation", false)),
      m_ignore_te_test_atoms(cfg_is_on("port_translation_ignore_te_test_atoms", true)),
      m_device(DMGR_UTILITY::get_current_device()) {
    m_die_info = m_device->get_dygr_die_info();
    m_place_info = m_die_info->get_place_info();
    m_route_info = m_die_info->get_route_info();
    m_chip_db_entry = env->get_chip_db_entry();
    if (m_chip_db_entry == nullptr) internal_error("m_chip_db_entry", __LINE__);
    m_atom_netlist = env->get_atom_netlist();
    DBCM_BUNDLE* bundle = require_bundle(__LINE__);
    m_chip_model = bundle->get_tree();
    m_port_map_db = bundle->get_port_map_db();
}

void FDRGN_PORT_TRANSLATION::run() {
    // The bundle may have been replaced since construction.
    DBCM_BUNDLE* bundle = require_bundle(__LINE__);
    m_chip_model = bundle->get_tree();
    m_port_map_db = bundle->get_port_map_db();
    if (m_verbose) fdrgn_debug(2, "Port translation begins\n");
    translate_all_atom_ports();
    if (m_verbose) fdrgn_debug(2, "Port translation ends\n");
}

// ---- terminals to gids ---------------------------------------------------------------

void FDRGN_PORT_TRANSLATION::port_to_gids(const CDB_ATOM_LOGICAL_PORT& port, const CDB_ATOM_NODE* atom,
                                          const char* port_type_name, int port_type,
                                          std::vector<std::uint32_t>* gids) const {
    // Counts the physical ports of this terminal, for the debug text only.
    int mapping = 0;
    // One logical port can map to several physical ports, and each adds its own gid in map order.
    // With no mapping the list stays unchanged.
    for (const U2B2_PORT_MAP_STORE& store : m_port_map_db->get(port, U2B2_PORT_MAP_TYPE_PHYSICAL)) {
        const std::uint32_t physical = U2B2_PORT_MAP_CONTAINER::storage_to_value(store);
        const std::string icd_name = m_chip_model->get_icd_port_name(physical);
        const std::uint32_t instance_id = m_chip_model->get_port_instance_id(physical);
        if (instance_id == DBCM_TREE::INVALID) internal_error("instance_id != DBCM_TREE::INVALID", __LINE__);
        const std::uint32_t block = get_place_block_gid(instance_id);
        std::uint32_t gid = m_route_info->get_block_icd_port_gid(block, port_type, icd_name.c_str());
        // Callers ask for type 1 (inputs) or 2 (outputs); type 3 is the second try for both. Only
        // when both lookups fail is it an internal error.
        if (gid == DEV_ILLEGAL_GLOBAL_ID) gid = m_route_info->get_block_icd_port_gid(block, 3, icd_name.c_str());
        if (gid == DEV_ILLEGAL_GLOBAL_ID) internal_error("port_re_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        if (m_verbose) {
            fdrgn_debug(2, "\n");
            fdrgn_debug(2, "TERM %s of atom %i (%s) of type = %s has a ICD name of %s with gid=%u (mapping %d)\n",
                        port_type_name, static_cast<int>(atom->get_id()), atom->get_string_hpath().c_str(),
                        cdb_vocabulary_kind(atom->get_kind()).name, icd_name.c_str(), gid, mapping);
        }
        // Appends without clearing, so a caller may collect several terminals in one list.
        gids->push_back(gid);
        ++mapping;
    }
}

void FDRGN_PORT_TRANSLATION::iterm_to_gids(const CDB_ATOM_ITERM* iterm, int port_type,
                                           std::vector<std::uint32_t>* gids) const {
    if (iterm == nullptr) return;
    port_to_gids(U2B2_LOGICAL_PORT_FACTORY::create(iterm), iterm->get_node(),
                 cdb_vocabulary_input_port_name(iterm->get_port_type()), port_type, gids);
}

void FDRGN_PORT_TRANSLATION::oterm_to_gids(const CDB_ATOM_OTERM* oterm, int port_type,
                                           std::vector<std::uint32_t>* gids) const {
    if (oterm == nullptr) return;
    port_to_gids(U2B2_LOGICAL_PORT_FACTORY::create(oterm), oterm->get_node(),
                 cdb_vocabulary_output_port_name(oterm->get_port_type()), port_type, gids);
}

// The set forms go through a list because port_to_gids() appends to a vector; equal gids then
// collapse into one.
void FDRGN_PORT_TRANSLATION::iterm_to_gids(const CDB_ATOM_ITERM* iterm, int port_type, GID_SET* gids) const {
    std::vector<std::uint32_t> list;
    iterm_to_gids(iterm, port_type, &list);
    gids->insert(list.begin(), list.end());
}

void FDRGN_PORT_TRANSLATION::oterm_to_gids(const CDB_ATOM_OTERM* oterm, int port_type, GID_SET* gids) const {
    std::vector<std::uint32_t> list;
    oterm_to_gids(oterm, port_type, &list);
    gids->insert(list.begin(), list.end());
}

// Goes from the port's instance to its intent instance, whose name yields x, y and a block index.
// Several blocks can share x and y, so the index decides: at a place holding blocks 0, 1 and 2,
// index 2 selects the last.
std::uint32_t FDRGN_PORT_TRANSLATION::get_place_block_gid(std::uint32_t instance_id) const {
    const std::uint32_t intent = m_chip_model->get_intent_instance(instance_id);
    DBCM_TREE::LOCATION location;
    m_chip_model->get_location(m_chip_model->get_intent_instance_name(intent), &location);
    const std::vector<DEV_GID> place_block_gids = m_place_info->get_block_ids(location.x, location.y);
    if (place_block_gids.empty()) internal_error("place_block_gids.size() > 0", __LINE__);
    DEV_GID place_block_gid = DEV_ILLEGAL_GLOBAL_ID;
    for (const DEV_GID gid : place_block_gids) {
        const DYGR_PLACE_BLOCK* place_block = m_place_info->get_block(gid);
        if (place_block == nullptr) internal_error("place_block", __LINE__);
        if (place_block->get_block_index() != location.index) continue;
        // The loop runs on after a match so that a second block with the same index is caught,
        // rather than the first being taken silently.
        if (place_block_gid != DEV_ILLEGAL_GLOBAL_ID) internal_error("place_block_gid == DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        place_block_gid = gid;
    }
    if (place_block_gid == DEV_ILLEGAL_GLOBAL_ID) internal_error("place_block_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
    return place_block_gid;
}

// ---- chain walks -----------------------------------------------------------------------

bool FDRGN_PORT_TRANSLATION::has_fan(std::uint32_t gid, bool forward) const {
    return forward ? m_route_info->begin_fanout_gids(gid) != m_route_info->end_fanout_gids(gid)
                   : m_route_info->begin_fanin_gids(gid) != m_route_info->end_fanin_gids(gid);
}

void FDRGN_PORT_TRANSLATION::debug_gid(std::uint32_t gid) const {
    if (!m_verbose || gid == DEV_ILLEGAL_GLOBAL_ID) return;
    const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid);
    const DEV_ELEMENT_DESC* desc = m_die_info->get_element_desc(gid);
    std::string kind_name;
    // If either lookup fails the kind is printed as an empty string, and the name and gid still
    // appear.
    if (desc != nullptr && element != nullptr)
        kind_name = std::string(dev_element_name(desc->get_element_enum())) + "[" +
                    std::to_string(element->get_index()) + "]";
    fdrgn_debug(2, "\t- %s:%s (GID %u)\n", m_route_info->get_name(gid).c_str(), kind_name.c_str(), gid);
}

// Follows the single non-fabric edge from element to element, writing the start and each step to
// `path`. An empty path means the chain branched or ran into an element with no fan. A lone start
// means there is nothing to add. Longer paths ended at the fabric, at the hop limit or where no
// neighbour qualified. Callers therefore act only on paths of two or more.
void FDRGN_PORT_TRANSLATION::siso_walk(PATH& path, std::uint32_t start, const GID_SET& stop, bool forward) const {
    const bool no_fan_rule = m_chip_db_entry->get_base_family_enum() == FAMILY_NO_FAN_RULE;
    if (m_verbose) {
        fdrgn_debug(2, "\n");
        fdrgn_debug(2, "* Now SISO walking\n");
    }
    // Keeps a loop in the routing graph from leading the walk back onto its own elements.
    KTL_HASH_SET_LITE<std::uint32_t> visited(61);
    path.push_back(start);
    visited.insert(start);
    debug_gid(start);
    // An illegal start stays in the path as its only entry, which callers treat as nothing to do.
    if (start == DEV_ILLEGAL_GLOBAL_ID) return;

    std::uint32_t current = start;
    for (int hops = 0;; ++hops) {
        if (hops == MAX_HOPS) {
            if (m_verbose) fdrgn_debug(2, "\t\t- Too many hops (%d > max=%d). Aborting\n", hops, MAX_HOPS);
            return;
        }
        const auto first = forward ? m_route_info->begin_fanout_gids(current) : m_route_info->begin_fanin_gids(current);
        const auto last = forward ? m_route_info->end_fanout_gids(current) : m_route_info->end_fanin_gids(current);
        // Tests the raw fan, before any filtering. An element with no neighbours at all discards
        // the path, while one whose neighbours are all filtered out ends the walk further down
        // with the path kept.
        if (first == last) {
            if (m_verbose) fdrgn_debug(2, "\t\t- Aborted: node has no fan\n");
            path.clear();
            return;
        }
        std::uint32_t candidate = DEV_ILLEGAL_GLOBAL_ID;
        bool crf = false;
        bool several = false;
        for (auto it = first; it != last; ++it) {
            const std::uint32_t node = it.neighbour() | ELEMENT_BIT;
            const DEV_ELEMENT_DESC* desc = m_die_info->get_element_desc(node);
            const DEV_ELEMENT_ENUM kind = desc != nullptr ? desc->get_element_enum() : DEV_ELEMENT_INVALID;
            if (kind == DEV_ELEMENT_TE_TEST_RE && m_ignore_te_test_atoms) continue;
            if (kind == DEV_ELEMENT_DEDICATED_BYPASS_RE) continue;
            // Ports of the net's other end belong to the opposite walk, so they count neither as
            // the next step nor as a branch.
            if (contains(stop, node)) continue;
            if (m_route_info->get_top_level_graph_from_edge(node, current, 0) == TOP_LEVEL_GRAPH_CRF) {
                crf = true;
                continue;
            }
            // A second usable neighbour makes this a branch. With neighbours A and B, A is pushed
            // as the candidate, B sets `several`, and the path is cleared after the loop.
            if (candidate != DEV_ILLEGAL_GLOBAL_ID) {
                if (no_fan_rule && !has_fan(node, forward)) continue;
                candidate = DEV_ILLEGAL_GLOBAL_ID;
                several = true;
                continue;
            }
            if (visited.find(node) != visited.end()) continue;
            if (no_fan_rule && !has_fan(node, forward)) continue;
            candidate = node;
            path.push_back(node);
            visited.insert(node);
        }
        // Checked before `several`, so an element that touches the fabric ends the chain properly
        // even if it also branches.
        if (crf) {
            if (hops == 0) {
                if (m_verbose)
                    fdrgn_debug(2,
                                "\t\t- Aborted: node has fan-in with 1 or more CRF edges right at the very beginning "
                                "(Port translation not required)\n");
                // The start already borders the fabric. Resetting to one entry also drops any
                // neighbour pushed during this first hop.
                path.assign(1, start);
            } else if (m_verbose) {
                fdrgn_debug(2, "\t\t- Ended: node has fan-in with 1 or more CRF edges\n");
            }
            return;
        }
        if (several) {
            if (m_verbose) fdrgn_debug(2, "\t\t- Aborted: node has fan-in with more than 1 non-CRF edge\n");
            path.clear();
            return;
        }
        debug_gid(candidate);
        // No neighbour qualified, which is a normal end: the elements gathered so far stay in the
        // path.
        if (candidate == DEV_ILLEGAL_GLOBAL_ID) return;
        current = candidate;
    }
}

void FDRGN_PORT_TRANSLATION::forward_siso_walk(PATH& path, std::uint32_t start, const GID_SET& stop) const {
    siso_walk(path, start, stop, true);
}

void FDRGN_PORT_TRANSLATION::backward_siso_walk(PATH& path, std::uint32_t start, const GID_SET& stop) const {
    siso_walk(path, start, stop, false);
}

// The walk records the start first and the list is reversed, so it runs from the farthest fan-in
// element down to `start`.
std::list<std::uint32_t> FDRGN_PORT_TRANSLATION::walk_fanin_chain(std::uint32_t start) const {
    PATH path;
    backward_siso_walk(path, start, GID_SET());
    return std::list<std::uint32_t>(path.rbegin(), path.rend());
}

// Reversed as well: the farthest fan-out element comes first and `start` last.
std::list<std::uint32_t> FDRGN_PORT_TRANSLATION::walk_fanout_chain(std::uint32_t start) const {
    PATH path;
    forward_siso_walk(path, start, GID_SET());
    return std::list<std::uint32_t>(path.rbegin(), path.rend());
}

// ---- the pass --------------------------------------------------------------------------

bool FDRGN_PORT_TRANSLATION::is_excluded(const CDB_ATOM_NODE* atom) const {
    // Flip-flops are excluded only when of this atom type; others still have to pass the tests
    // below.
    if (atom->is_ff() && atom->get_atom_type() == ATOM_TYPE_CORE_REGISTER) return true;
    return atom->is_lcell() || atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_interconnect_reg() ||
           atom->is_clk_pulse();
}

bool FDRGN_PORT_TRANSLATION::is_eligible_sink(const CDB_ATOM_ITERM* iterm) const {
    if (!iterm->is_connected() || iterm->is_vcc_or_gnd()) return false;
    const CDB_ATOM_NODE* atom = iterm->get_node();
    return atom != nullptr && !is_excluded(atom);
}

void FDRGN_PORT_TRANSLATION::translate_all_atom_ports() {
    CDB_RE_ROUTING& routing = *m_chip_db_entry->get_routing();
    CDB_RE_ROUTING_MODIFIER modifier(routing, "O10_port_translation");
    const CDB_RE_ROUTING_VELP_SKIP skip;

    // Elements of the routing as it stands that touch something other than
    // the core fabric: the chain elements the router already went through.
    ELEMENT_NODES elements;
    // Runs to the end before the first edit, so wires added later by this pass are not in
    // `elements`. The edits below rely on the recorded node numbers staying valid.
    for (const int n : routing.nodes()) {
        const std::uint32_t value = routing.get_value(n);
        if (!cdb_re_routing_is_element(value)) continue;
        bool dedicated_neighbour = false;
        const int parent = routing.get_parent(n, skip);
        if (parent != -1 && cdb_re_routing_is_element(routing.get_value(parent)) &&
            m_route_info->get_top_level_graph_from_edge(routing.get_value(parent), value, 0) != TOP_LEVEL_GRAPH_CRF)
            dedicated_neighbour = true;
        // One non-fabric edge is enough, so the children are skipped if the parent edge qualified,
        // and the scan stops at the first child that does.
        for (int c = routing.get_first_child(n, skip); c != -1 && !dedicated_neighbour;
             c = routing.get_next_sibling(c, skip)) {
            const std::uint32_t child = routing.get_value(c);
            if (cdb_re_routing_is_element(child) &&
                m_route_info->get_top_level_graph_from_edge(value, child, 0) != TOP_LEVEL_GRAPH_CRF)
                dedicated_neighbour = true;
        }
        if (dedicated_neighbour) elements.insert(value, n);
    }

    for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        // Exclusion concerns only the driver's side. The sinks of an excluded atom are still
        // handled, each judged by its own atom.
        const bool excluded = is_excluded(atom);
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            // Carries the attachment node from the driver step to the sink step; -1 means that no
            // node has been chosen yet.
            int current = -1;
            if (!excluded && oterm->has_fanout(CDB_TRAVERSE::FLATTEN))
                translate_source(modifier, elements, oterm, &current);
            translate_sinks(modifier, oterm, &current);
        }
    }
}

// The driver's chains: each output port's forward chain hangs from the
// terminal's source node, joined to what is routed of it already.
void FDRGN_PORT_TRANSLATION::translate_source(CDB_RE_ROUTING_MODIFIER& modifier, const ELEMENT_NODES& elements,
                                              CDB_ATOM_OTERM* oterm, int* current) const {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    const CDB_RE_ROUTING_VELP_SKIP skip;
    PATH ports;
    oterm_to_gids(oterm, 2, &ports);
    // Stop set for the forward walk, which must end short of the sinks' input ports because
    // translate_sinks() adds those.
    GID_SET sinks;
    for (const CDB_ATOM_ITERM* iterm : oterm->cfanout(CDB_TRAVERSE::FLATTEN))
        if (is_eligible_sink(iterm)) iterm_to_gids(iterm, 1, &sinks);

    for (const std::uint32_t port : ports) {
        PATH path;
        forward_siso_walk(path, port, sinks);
        if (path.size() < 2) continue;
        const int source = modifier.insert_source(oterm);
        *current = source;
        const auto routed_end = std::find_if(path.begin(), path.end(), [&](std::uint32_t gid) {
            return elements.find(gid) == elements.end();
        });
        // The last routed element before the first unrouted one. For the path p, a, b, c with p
        // and a routed, the anchor is a's node and b and c remain to be inserted; if not even p is
        // routed, it is the source.
        const int anchor = routed_end == path.begin() ? source : elements.find(*(routed_end - 1))->second;
        const int root = routing.find_root(anchor);
        // The routed part may sit in a tree with another root. Moving that whole tree under the
        // source joins the two before any wire is added.
        if (root != source) modifier.move_tree_under(source, root);
        const bool single_branch = routing.get_first_child(source, skip) == routing.get_last_child(source, skip);
        // Nothing is left to insert. With a single branch, new sinks can hang from the chain's
        // end, and a childless end gets a virtual sink for this. With several branches `current`
        // stays at the source.
        if (routed_end == path.end()) {
            if (single_branch)
                *current = routing.get_first_child(anchor, skip) == -1 ? modifier.insert_virtual_sink(anchor) : anchor;
            continue;
        }
        const int gap = modifier.insert_virtual_sink(anchor);
        // Each wire goes directly above `gap` and so below the wire before it: inserting b and
        // then c gives anchor, b, c, gap.
        for (auto it = routed_end; it != path.end(); ++it) modifier.insert_wire_as_parent(gap, *it & ~ELEMENT_BIT);
        // Tested again because the inserted wires may have given the source another branch, in
        // which case `current` stays at the source.
        if (routing.get_first_child(source, skip) == routing.get_last_child(source, skip)) *current = gap;
    }
}

// The sinks' chains: each eligible sink's backward chain from its input
// port, matched against what is routed and completed above it.
void FDRGN_PORT_TRANSLATION::translate_sinks(CDB_RE_ROUTING_MODIFIER& modifier, CDB_ATOM_OTERM* oterm,
                                             int* current) const {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    const CDB_RE_ROUTING_VELP_SKIP skip;
    // Maps an element found directly above one of this net's sinks to its node, so that terminals
    // sharing a port share one chain.
    ELEMENT_NODES port_nodes;
    for (const CDB_ATOM_ITERM* iterm : oterm->cfanout(CDB_TRAVERSE::FLATTEN)) {
        for (const int sink : routing.find_sink_nodes(iterm, iterm->get_logical_port())) {
            const int parent = routing.get_parent(sink, skip);
            if (parent != -1 && cdb_re_routing_is_element(routing.get_value(parent)))
                port_nodes.insert(routing.get_value(parent), parent);
        }
    }
    // Stop set for the backward walks, which must not climb onto the driver's own output ports.
    GID_SET drivers;
    oterm_to_gids(oterm, 2, &drivers);

    for (CDB_ATOM_ITERM* iterm : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
        if (!is_eligible_sink(iterm)) continue;
        const CDB_ATOM_LOGICAL_PORT logical = iterm->get_logical_port();
        PATH ports;
        iterm_to_gids(iterm, 1, &ports);
        for (const std::uint32_t port : ports) {
            PATH path;
            backward_siso_walk(path, port, drivers);
            if (path.size() < 2) continue;
            if (port_nodes.size() != 0) {
                const auto known = port_nodes.find(port);
                // The port's chain is already in the tree. The terminal at most needs a sink node
                // there, and inserting the wires again would duplicate them.
                if (known != port_nodes.end()) {
                    if (routing.find_sink(iterm, logical) == -1) modifier.insert_sink(known->second, iterm);
                    continue;
                }
            }
            int sink = routing.find_sink(iterm, logical);
            if (sink == -1) {
                // Leaves `current` on a node that new sinks can share: a virtual source if there
                // is none, or a virtual sink below a node that holds a value. A node with no value
                // is reused as it is, so later sinks of this terminal join the same one.
                if (*current == -1)
                    *current = modifier.insert_virtual_source();
                else if (routing.get_value(*current) != CDB_RE_ROUTING_NONE_VALUE)
                    *current = modifier.insert_virtual_sink(*current);
                sink = modifier.insert_sink(*current, iterm);
            }
            // The node below the sink's port element, else the sink itself.
            int attach = sink;
            // Climbs from the sink towards the root in search of the port element. If it is found,
            // matching starts just below it; otherwise it starts at the sink.
            for (int x = sink, p = routing.get_parent(x, skip); p != -1; x = p, p = routing.get_parent(p, skip)) {
                if (cdb_re_routing_is_element(routing.get_value(p)) && routing.get_value(p) == port) {
                    attach = x;
                    break;
                }
            }
            // The path begins at the port and leads away from the sink, so it is compared going up
            // the tree. With path p, a, b and a tree holding p and a above the sink, `attach` ends
            // on a's node and `next` on b.
            auto next = path.begin();
            for (int p = routing.get_parent(attach, skip);
                 p != -1 && next != path.end() && cdb_re_routing_is_element(routing.get_value(p)) &&
                 routing.get_value(p) == *next;
                 p = routing.get_parent(attach, skip)) {
                attach = p;
                ++next;
            }
            // `attach` moves up with every insertion, so the chain grows towards the driver: b
            // goes above a, and whatever was above a is now above b. translate_source() keeps its
            // lower node fixed and grows the other way.
            for (; next != path.end(); ++next) attach = modifier.insert_wire_as_parent(attach, *next & ~ELEMENT_BIT);
            // Lets later terminals on the same port take the short branch above instead of walking
            // and inserting again.
            port_nodes.insert(port, routing.get_parent(sink, skip));
        }
    }
}
