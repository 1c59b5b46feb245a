// Solved transfer chains turned into placed, locked registers, and their
// publication into the chip routing.
#include <algorithm>
#include <cctype>
#include <list>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement_detail.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/fit/pflow.h"
#include "suite/sym/ksym.h"

using namespace p2c_detail;

namespace {

// Turns each solved chain into a register location, then writes the chain into the chip routing. A
// chain joins a periphery port to a LAB element, and its direction decides which end is the root:
// with p2c the port is the root and the LAB element the leaf, otherwise the reverse. Placement
// derives the sub-location from the LAB element's index, locks the register there and erases
// refused chains from the solution. Publication therefore belongs after placement, so that it sees
// accepted chains alone. Both steps find the register through m_port_gid_to_core_ff, looked up
// with the port's node value.
constexpr int NUM_SUBLOCS = 40;

bool follows_corvel_rules(unsigned family) { return family == FDRGN_FAMILY_CORVEL || family == FDRGN_FAMILY_CORVEL_X; }
// Brisa and Duskar share the LAB input and LEIM tables below, but not the LAB output offset, so
// ff_sub_location_of_lab_output tests the two separately.
bool follows_duskar_rules(unsigned family) { return family == FDRGN_FAMILY_BRISA || family == FDRGN_FAMILY_DUSKAR; }

KSYM metadata(const char* text) { return KSYM::use(KSYM_NS_METADATA, text); }

// The leaf of a single-chain tree.
int chain_leaf(const KGL::FOREST<int, int>& forest, int root) {
    // Descends through first children until there are none; a root without children is its own
    // leaf. A sibling anywhere on the way means the tree branches, and placement and publication,
    // which both assume one path per root, could not handle it.
    int leaf = root;
    for (int child = forest.first_child(leaf); child != KGL::INVALID_ID; child = forest.first_child(leaf)) {
        if (forest.next_sibling(child) != KGL::INVALID_ID)
            internal_error("network.get_num_children(leaf_id) == 1", __LINE__);
        leaf = child;
    }
    return leaf;
}

}  // namespace

// ---- location and port-name rules ---------------------------------------------------------

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::ff_sub_location_of_lab_input(unsigned family, int index,
                                                                    bool* wirelut_disabled) {
    // Each last_index equals 9 * 8 + residue, so the quotient below never exceeds 9 and the
    // largest sub-location is 6 * 9 + 5 = 59.
    struct ROW {
        int residue, last_index, step, disabled;
    };
    // Per residue of the LAB input: the last index that has an ALE, the
    // register's offset in the ALE and whether the direct input bypasses
    // the wire LUT.
    static const ROW corvel[] = {{0, 72, 1, 0}, {1, 73, 2, 1}, {6, 78, 4, 1}, {7, 79, 5, 0}};
    static const ROW duskar[] = {{3, 75, 1, 1}, {4, 76, 4, 1}, {0, 72, 2, 0}, {7, 79, 5, 0}};
    const ROW* rows = follows_corvel_rules(family) ? corvel : follows_duskar_rules(family) ? duskar : nullptr;
    int subloc = -1;
    // An unknown family or a negative index leaves subloc at -1 and ends in the internal error, as
    // does a residue without a row, such as 2 in both tables.
    if (rows != nullptr && index >= 0) {
        const int r = index % 8;
        const int q = index / 8;
        for (int i = 0; i < 4; ++i) {
            if (rows[i].residue != r || index > rows[i].last_index) continue;
            // Eight LAB inputs correspond to six sub-locations. Corvel index 14 has residue 6 and
            // quotient 1, so its sub-location is 6 * 1 + 4 = 10 with the wire LUT disabled.
            subloc = 6 * q + rows[i].step;
            // Written only when a row matches, and the caller may pass null if it does not need
            // the flag.
            if (wirelut_disabled != nullptr) *wirelut_disabled = rows[i].disabled != 0;
        }
    }
    if (subloc == -1) internal_error("subloc != -1", __LINE__);
    return subloc;
}

// Maps the 40 consecutive LAB outputs of a family to register sub-locations, skipping every
// multiple of three. Outputs 0, 1, 2, 3 give 1, 2, 4, 5, and the last, 39, gives 59. For Corvel,
// index 93 is output 3, and 3 / 2 + 1 + 3 = 5.
int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::ff_sub_location_of_lab_output(unsigned family, int index) {
    int offset = -1;
    if (family == FDRGN_FAMILY_DUSKAR)
        offset = 89;
    else if (family == FDRGN_FAMILY_BRISA)
        offset = 94;
    else if (follows_corvel_rules(family))
        offset = 90;
    else
        internal_error("Unsupported family", __LINE__);
    if (!(index >= offset && index < offset + NUM_SUBLOCS))
        internal_error("index >= offset && index < (offset + NUM_SUBLOCS)", __LINE__);
    const int k = index - offset;
    return k / 2 + 1 + k;
}

// Picks the port name by the first table entry found anywhere in the pin name, so prefixes and
// bracketed suffixes do not matter. Corvel tells the 0 and 1 variants apart, while the Duskar
// table matches on the letter alone. A pin that matches no row is an internal error.
std::string FDRGN_PERIPHERY_TO_CORE_PLACEMENT::leim_port_name(unsigned family, const std::string& pin_name) {
    static const char* const corvel[][2] = {
        {"LEIME0", "leime0_"}, {"LEIME1", "leime1_"}, {"LEIMF0", "leimf0_"}, {"LEIMF1", "leimf1_"}};
    static const char* const duskar[][2] = {{"LEIME", "leime"}, {"LEIMF", "leimf"}, {"LEIMA", "leima"}, {"LEIMB", "leimb"}};
    const char* const(*rows)[2] = nullptr;
    if (follows_corvel_rules(family))
        rows = corvel;
    else if (follows_duskar_rules(family))
        rows = duskar;
    else
        internal_error("P2C/C2P Unsupported families", __LINE__);
    for (int i = 0; i < 4; ++i) {
        if (pin_name.find(rows[i][0]) != std::string::npos) return rows[i][1];
    }
    internal_error("The given leim is not supported in P2C, only leim{a, b, e, f, e0, e1, f0, f1} are supported",
                   __LINE__);
    return std::string();
}

// Reduces the bracketed LABOUT number modulo 4 to one of four block outputs: number 6 gives 6 % 4
// = 2, which is b1leout[0]. Numbers from 20 up are refused.
std::string FDRGN_PERIPHERY_TO_CORE_PLACEMENT::bcm_port_name_of_labout(const std::string& pin_name) {
    if (pin_name.find("LABOUT") == std::string::npos)
        internal_error("labout.find(\"LABOUT\") != std::string::npos", __LINE__);
    const std::size_t open = pin_name.find('[');
    const std::size_t close = open == std::string::npos ? open : pin_name.find(']', open);
    int num = -1;
    // Empty brackets must be kept out here, because all_of is true for an empty range and
    // std::stoi would then throw.
    if (close != std::string::npos && close > open + 1) {
        const std::string digits = pin_name.substr(open + 1, close - open - 1);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            num = std::stoi(digits);
    }
    // A name without a bracketed number names no output of the table either.
    if (num < 0 || num >= 20) internal_error("num < 20", __LINE__);
    static const char* const ports[] = {"b0leout[0]", "b0leout[1]", "b1leout[0]", "b1leout[1]"};
    return ports[num % 4];
}

// Computes the block, the LUT input and the port name for LAB output k. With a = 4 and b = 2, k =
// 7 gives q = 9, m = 9 % 6 = 3 and c = 2, hence block 1, input 0 and the name b1leout[1]. It needs
// a >= b > 0, since c is used as a divisor.
std::string FDRGN_PERIPHERY_TO_CORE_PLACEMENT::lcell_labout_port_name(int k, int a, int b, int* block, int* input) {
    const int q = (k / 2) * 3;
    const int m = q % (a + b);
    const int c = a / b;
    *block = m / (c + 1);
    *input = m % (c + 1);
    char text[32];
    std::snprintf(text, sizeof text, "b%dleout[%d]", *block, k % c);
    return text;
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::lab_pin_name(std::uint32_t gid, std::string* name) const {
    return m_route_info->get_port_name(gid, name) && !name->empty();
}

// ---- placement -----------------------------------------------------------------------------

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::place_core_register_with_wirelut(SOLUTION& solution, bool route) {
    // No list is passed for refused registers, so the caller can notice them only from the
    // returned count and from the chains missing in the solution.
    return place_solution(solution, true, nullptr, route);
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::place_core_register(SOLUTION& solution, std::vector<CDB_ATOM_NODE*>& failed,
                                                           bool route) {
    return place_solution(solution, false, &failed, route);
}

// Places one register per chain and returns how many were placed. A chain whose location the
// constraints refuse is erased from the solution, and its register is added to failed when a list
// is given. Missing registers or LAB locations are internal errors rather than refusals.
int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::place_solution(SOLUTION& solution, bool p2c,
                                                      std::vector<CDB_ATOM_NODE*>* failed, bool route) {
    const unsigned family = m_env->get_base_family_code();
    const PFLOW_LOCATION_CONSTRAINTS* constraints = m_pflow_env->location_constraints();
    std::vector<int> refused;
    int placed = 0;
    for (const int root : solution.roots()) {
        const int leaf = chain_leaf(solution, root);
        const int port_node = solution.value(p2c ? root : leaf);
        const int lab_node = solution.value(p2c ? leaf : root);
        // The lookup uses the node value stored in the solution directly; get_global_id is applied
        // only to the LAB node below.
        const auto found = m_port_gid_to_core_ff.find(port_node);
        CDB_ATOM_NODE* atom = found == m_port_gid_to_core_ff.end() ? nullptr : found->second;
        if (atom == nullptr) internal_error("atom_to_place", __LINE__);

        const DEV_GID lab_gid = m_route_info->get_global_id(0, static_cast<std::uint32_t>(lab_node));
        const DYGR_ROUTE_ELEMENT* lab_element = m_route_info->get_route_element(lab_gid);
        DEV_GID location = DEV_ILLEGAL_GLOBAL_ID;
        bool wirelut_disabled = false;
        // A missing route element leaves the location illegal, so it is caught by the same check
        // as a site the device does not have.
        if (lab_element != nullptr) {
            const int subloc = p2c ? ff_sub_location_of_lab_input(family, lab_element->get_index(), &wirelut_disabled)
                                   : ff_sub_location_of_lab_output(family, lab_element->get_index());
            location = m_place_info->get_site_gid(lab_element->get_x(), lab_element->get_y(), subloc);
        }
        if (location == DEV_ILLEGAL_GLOBAL_ID) internal_error("ff_location_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        const DEV_ELEMENT_ENUM element = m_place_info->get_element(location);
        const int x = m_place_info->get_x(location);
        const int y = m_place_info->get_y(location);
        const int z = m_place_info->get_sub(location);

        std::tuple<int, int, int> fixed{-1, -1, -1};
        // A register already fixed at exactly this site, with the same element type, is accepted
        // without asking the constraints again. The order matters: fixed_location has to fill the
        // tuple before it is compared.
        const bool already_there = constraints->knows_atom(atom) && fixed_location(atom, &fixed) &&
                                   fixed == std::make_tuple(x, y, z) &&
                                   m_place_info->get_element(m_place_info->get_site_gid(x, y, z)) == element;
        if (!already_there && !constraints->allows_atom_at(atom, location)) {
            // Only noted for now: erasing the subtree here would change the solution while its
            // roots are being walked.
            refused.push_back(root);
            if (failed != nullptr) failed->push_back(atom);
            continue;
        }
        // All refusals lie above this point, so a register left unplaced keeps its old location,
        // mapping and metadata.
        atom->set_location(location, element);
        std::string pin;
        // Without route, or when the LAB pin has no name, the port mapping is skipped, yet the
        // register is still placed, locked and counted.
        if (route && lab_pin_name(lab_gid, &pin)) {
            if (p2c) {
                // The data input is tied to the LEIM port that the LAB pin names, and the metadata
                // records whether this input bypasses the wire LUT, as found from the sub-location
                // table.
                m_a2c->set_atom_mapping(atom->get_input_term_by_type(PORT_DATA_IN, 0),
                                        KSYM::use(KSYM_NS_PORT_NAME, leim_port_name(family, pin).c_str()));
                m_a2c->set_atom_metadata(atom, metadata("USE_WIRELUT"),
                                         metadata(wirelut_disabled ? "WIRELUT_DISABLE" : "WIRELUT_ENABLE"));
                m_port_mapping_changed = true;
            } else if (!follows_corvel_rules(family)) {
                // Corvel families never get here, so their registers driving the periphery keep
                // whatever output mapping they had.
                const std::string port = bcm_port_name_of_labout(pin);
                fdrgn_debug(2, " bcm port mapping is %s\n", port.c_str());
                m_a2c->set_atom_mapping(atom->get_output_term_by_type(PORT_DATA_OUT, 0),
                                        KSYM::use(KSYM_NS_PORT_NAME, port.c_str()));
                m_port_mapping_changed = true;
            }
        }
        m_a2c->set_atom_metadata(atom, metadata("LOCATION_LOCK"), metadata("LOCKED"));
        // The status stored next is 2 whenever route was requested, even if the pin had no name
        // and nothing was mapped, and 1 otherwise.
        ++placed;
        (p2c ? m_p2c_ff_status : m_c2p_ff_status)[name_of(atom)] = route ? 2 : 1;
        // The key leaves out z, so a single register marks the whole (x, y) position as occupied;
        // route_wirelut_to_lab relies on this to avoid it.
        m_occupied_locations[{x, y}].push_back(atom);
        if (m_verbose) {
            fdrgn_debug(2, "Core Register -> name: %s lab_re id: %d     x:%d    y:%d    z:%d\n", name_of(atom).c_str(),
                        lab_node, x, y, z);
            fdrgn_debug(2, "Placing atom %s with type %s to location with type %s:%s\n", name_of(atom).c_str(),
                        cdb_vocabulary_kind(atom->get_kind()).name, dev_element_name(element),
                        m_place_info->get_name(location).c_str());
        }
    }
    for (const int root : refused) solution.erase_subtree(root);
    return placed;
}

// ---- publication -----------------------------------------------------------------------------

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::publish_p2c_routing(const SOLUTION& solution,
                                                            CDB_RE_ROUTING_MODIFIER& modifier, bool hard_default) {
    // Each chain is built from the sink side upward: cur is the topmost routing node built so far
    // and source the node it must finally hang from. Existing routing nodes are reused where they
    // carry the right element, and missing ones are inserted as parents of cur.
    CDB_RE_ROUTING& routing = modifier.get_routing();
    const CDB_RE_ROUTING_VELP_SKIP skip;
    // The existing_node lookup reads m_gid_to_routing_node, so the index has to be built before
    // the loop.
    build_routing_index();
    const auto existing_node = [&](int node) {
        const auto found = m_gid_to_routing_node.find(m_route_info->get_global_id(0, static_cast<std::uint32_t>(node)));
        return found == m_gid_to_routing_node.end() ? -1 : found->second;
    };
    // Tells whether routing node n stands for the given routing element. Values that are no
    // elements, such as plain sources, never match, and neither does a negative n.
    const auto carries = [&](int n, int node) {
        if (n < 0) return false;
        const std::uint32_t value = routing.get_value(n);
        return is_routing_element_value(value) && (value & ~ELEMENT_BIT) == static_cast<std::uint32_t>(node);
    };
    // The new wire becomes the parent of the node passed in, despite the parameter's name, so
    // feeding each result back in builds the route toward its source.
    const auto insert_wire = [&](int above, int node) {
        const int wire = modifier.insert_wire_as_parent(above, static_cast<std::uint32_t>(node));
        modifier.mark_wires_changed();
        return wire;
    };

    for (const int root : solution.roots()) {
        const int leaf = chain_leaf(solution, root);
        const int root_node = solution.value(root);
        int source = -1;
        int cur = -1;
        // The direction is not passed in: a root found in the map is a port feeding a register,
        // and otherwise the leaf must be the port a register drives.
        const auto p2c_entry = m_port_gid_to_core_ff.find(root_node);
        if (p2c_entry != m_port_gid_to_core_ff.end()) {
            CDB_ATOM_NODE* ff = p2c_entry->second;
            if (ff == nullptr) internal_error("ff_atom", __LINE__);
            CDB_ATOM_ITERM* data = ff->get_input_term_by_type(PORT_DATA_IN, 0);
            CDB_ATOM_OTERM* driver = data == nullptr ? nullptr : data->get_source();
            if (driver == nullptr) internal_error("ff_atom", __LINE__);
            source = existing_node(root_node);
            if (source < 0) source = modifier.insert_source(driver);
            // An existing sink is replaced by its parent where it has one, so that the comparison
            // further down starts at a routed element and does not insert it a second time.
            cur = routing.find_sink(data, CDB_ATOM_LOGICAL_PORT(data));
            if (cur < 0) {
                cur = modifier.insert_sink(source, data);
                modifier.mark_sinks_changed();
            } else if (routing.get_parent(cur, skip) >= 0) {
                cur = routing.get_parent(cur, skip);
            }
            // The dedicated chain between the driver's pin and the solved
            // chain's port, when the port lies further out than the pin.
            const int pin = get_oterm_port_gid(driver->get_node(), driver, true);
            int top = get_most_top_level_port_gid(pin, true);
            if (top == -1) top = pin;
            if (top != -1 &&
                static_cast<DEV_GID>(top) != m_route_info->get_global_id(0, static_cast<std::uint32_t>(root_node))) {
                const FDRGN_PORT_TRANSLATION translation(m_env);
                const std::list<std::uint32_t> chain = translation.walk_fanout_chain(static_cast<std::uint32_t>(top));
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                    // The chain holds global ids while routing values hold node ids, hence the
                    // conversion before comparing.
                    const int node = static_cast<int>(m_route_info->get_node_id(*it));
                    if (carries(source, node)) continue;
                    // Here cur stays put, so each wire goes in directly above it and source moves
                    // to the newest one.
                    source = insert_wire(cur, node);
                }
            }
        } else {
            const int leaf_node = solution.value(leaf);
            const auto c2p_entry = m_port_gid_to_core_ff.find(leaf_node);
            CDB_ATOM_NODE* ff = c2p_entry == m_port_gid_to_core_ff.end() ? nullptr : c2p_entry->second;
            if (ff == nullptr) internal_error("ff_atom", __LINE__);
            CDB_ATOM_OTERM* out = ff->get_output_term_by_type(PORT_DATA_OUT, 0);
            if (out == nullptr) internal_error("ff_atom", __LINE__);
            source = modifier.insert_source(out);
            // The port's routing node is reused if there is one; otherwise a sink is created on
            // the register's first local fan-out, and a register without any is an internal error.
            cur = existing_node(leaf_node);
            if (cur < 0) {
                CDB_ATOM_ITERM* first = nullptr;
                for (CDB_ATOM_ITERM* fanout : out->fanout(CDB_TRAVERSE::LOCAL)) {
                    first = fanout;
                    break;
                }
                if (first == nullptr) internal_error("ff_atom", __LINE__);
                cur = modifier.insert_sink(source, first);
                modifier.mark_sinks_changed();
            }
        }
        // The solved chain from its leaf up to the root's child. Routed
        // elements of the chain are reused, but never the node above them
        // that is no element (the source a pre-routed pin chain hangs
        // from): the rest of the chain goes in below it.
        for (int n = leaf; n != root; n = solution.parent(n)) {
            const int node = solution.value(n);
            if (carries(cur, node)) {
                const int parent = routing.get_parent(cur, skip);
                if (parent >= 0 && is_routing_element_value(routing.get_value(parent))) cur = parent;
            } else {
                // For a chain R, A, L with a fresh sink, L goes in above the sink, then A above L.
                // The loop stops before R, which is handled below.
                cur = insert_wire(cur, node);
            }
        }
        // The root is added only when source is not itself a routed element and cur does not
        // already carry it; otherwise it would appear twice in the route.
        if (!is_routing_element_value(routing.get_value(source)) && !carries(cur, root_node))
            cur = insert_wire(cur, root_node);
        // When the upward walk has ended on source itself, the tree already hangs in the right
        // place and must not be moved under itself.
        if (cur != source) modifier.move_tree_under(source, cur);
    }

    if (cfg_is_on("fdrgn_p2c_mark_routing_hard", hard_default)) {
        if (m_verbose) fdrgn_debug(2, "publish as hard!\n");
        // Taken by reference, so the inserts change the chip database entry itself. The values are
        // those of the solution, not routing node indices, and the root is included.
        auto& hard = m_chip_db_entry->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        for (const int root : solution.roots()) {
            // Post-order: a chain's nodes from its leaf up.
            for (int n = chain_leaf(solution, root); n != KGL::INVALID_ID; n = solution.parent(n))
                hard.insert(solution.value(n));
        }
    } else if (m_verbose) {
        fdrgn_debug(2, "publish as soft!\n");
    }
}
