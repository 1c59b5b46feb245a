#include "suite/route/route_design.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut_clkbuf.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/route/route_problem.h"

namespace suite {

namespace {

// A driven net: its router net and the terminals behind it.
struct DESIGN_NET {
    CDB_ATOM_OTERM* driver = nullptr;
    std::vector<CDB_ATOM_ITERM*> sinks;  // one per router connection
    // ---- routing gaps ----
    // By connection: the piece of routing it reaches (its top element is
    // the connection's sink), -1 for a sink pin.
    std::vector<int> pieces;
    // ---- end routing gaps ----
    // ---- interconnect registers ----
    // The output net of an interconnect register starts at the element of
    // its parent net's connection that holds it (or is chosen for it).
    CDB_ATOM_NODE* velp = nullptr;
    int parent = -1;
    int parent_connection = -1;
    // ---- end interconnect registers ----
};

bool is_physical(const CDB_ATOM_NODE* atom) { return route_is_fabric_atom(atom); }

std::string connection_label(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
    return cdb_terminal_label(driver) + " -> " + cdb_terminal_label(sink);
}

// The gid of a terminal's first pin; ROUTE_NONE when it has none.
template <class TERM>
std::uint32_t first_pin_gid(const TERM* term, const U2B2_PORT_MAP_DB& db) {
    const U2B2_PORT_MAP_RANGE range = db.get(CDB_ATOM_LOGICAL_PORT(term));
    return range.empty() ? ROUTE_NONE : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
}

// The node of a terminal's first pin; false with error when it has none.
template <class TERM>
bool pin_of(const TERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route, std::uint32_t* node,
            std::string* error, const std::string& connection) {
    const std::uint32_t gid = first_pin_gid(term, db);
    if (gid == ROUTE_NONE) {
        *error = "Cannot route connection " + connection + ": " + cdb_terminal_label(term) + " has no pin";
        return false;
    }
    *node = route.get_node_id(gid);
    if (*node == ROUTE_NONE) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", gid);
        *error = "Cannot route connection " + connection + ": the pin " + hex + " of " + cdb_terminal_label(term) +
                 " is no routing element";
        return false;
    }
    return true;
}

bool is_velp(const CDB_ATOM_NODE* atom) { return atom->is_ff() && atom->get_mode() == CDB_MODE_INTERCONNECT_REG; }

// ---- interconnect registers ----
// Capable wires by tile, for the elements that unplaced interconnect
// registers are routed to: the router ends each such connection at the
// first free one its search reaches around the one preferred here (the
// end pool), rather than at a wire chosen before routing, which cost a
// search the way into one track of many (generated 100 000 atoms on
// brisa_m1 with early depopulation: 908 expansions a connection against
// 100 without). A tile hands out at most one in SHARE of
// its capable wires: registers whose drivers and sinks lie close together
// (a pipeline's stages) would otherwise take every capable wire of a
// region, and the nets crossing it, and the registers' own outputs, would
// find no free wire in or out of it (the registered dec on brisa_m1 kept
// about a hundred elements shared, each a register's element or the wire
// out of one, through every round; one in four still left 92, one in 16
// routes in 8 rounds).
class VELP_ELEMENTS {
public:
    VELP_ELEMENTS(const DEV_DEVICE& device, const std::vector<std::uint32_t>& excluded)
        : m_route(*device.get_route_info()), m_nx(device.get_place_info()->get_nx()),
          m_ny(device.get_place_info()->get_ny()) {
        m_taken.insert(excluded.begin(), excluded.end());
    }
    // The wires by tile, read on first use: a design without unplaced
    // registers does not pay a pass over the device.
    void index() {
        if (m_indexed) return;
        m_indexed = true;
        m_by_tile.resize(static_cast<std::size_t>(m_nx) * static_cast<std::size_t>(m_ny));
        m_handed.assign(m_by_tile.size(), 0);
        for (std::uint32_t v = 0; v < m_route.get_node_count(); ++v) {
            const DYGR_ROUTE_ELEMENT* e = m_route.get_route_element(m_route.get_global_id(v));
            if (e == nullptr || !e->is_velp_capable() || e->is_pin() || !inside(e->get_x(), e->get_y())) continue;
            m_by_tile[tile(e->get_x(), e->get_y())].push_back(v);
        }
    }
    // An element that holds a placed register is nobody else's.
    void take(std::uint32_t node) { m_taken.insert(node); }
    // Every free capable wire, grouped by tile, a tile's share its wires over SHARE.
    ROUTE_END_POOL pool() {
        index();
        ROUTE_END_POOL p;
        for (std::size_t t = 0; t < m_by_tile.size(); ++t) {
            const std::vector<std::uint32_t>& wires = m_by_tile[t];
            if (wires.empty()) continue;
            const std::uint32_t group = static_cast<std::uint32_t>(p.share.size());
            p.share.push_back(static_cast<int>((wires.size() + SHARE - 1) / SHARE));
            for (std::uint32_t v : wires)
                if (m_taken.count(v) == 0) {
                    p.elements.push_back(v);
                    p.group.push_back(group);
                }
        }
        return p;
    }
    // The free capable wire nearest the tile, in a tile that has not handed
    // out its share yet; ROUTE_NONE when there is none. The router's end
    // pool hands out the wires; this only spreads the preferred ones.
    std::uint32_t nearest(int x, int y) {
        index();
        const int reach = std::max(m_nx, m_ny);
        for (int r = 0; r <= reach; ++r)
            for (int dx = -r; dx <= r; ++dx) {
                const int rest = r - std::abs(dx);
                for (int dy : {-rest, rest}) {
                    if (!inside(x + dx, y + dy)) continue;
                    const std::size_t t = tile(x + dx, y + dy);
                    const std::vector<std::uint32_t>& wires = m_by_tile[t];
                    if (m_handed[t] * SHARE < static_cast<int>(wires.size()))
                        for (std::uint32_t v : wires)
                            if (m_taken.insert(v).second) {
                                ++m_handed[t];
                                return v;
                            }
                    if (rest == 0) break;
                }
            }
        return ROUTE_NONE;
    }

private:
    static constexpr int SHARE = 16;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_nx && y < m_ny; }
    std::size_t tile(int x, int y) const { return static_cast<std::size_t>(x) * m_ny + static_cast<std::size_t>(y); }
    const DYGR_ROUTE_INFO& m_route;
    int m_nx, m_ny;
    std::vector<std::vector<std::uint32_t>> m_by_tile;
    std::vector<int> m_handed;  // by tile: wires handed out by nearest
    std::unordered_set<std::uint32_t> m_taken;
    bool m_indexed = false;
};
// ---- end interconnect registers ----

// ---- routing gaps ----
// What a pass before the router (port translation) leaves in the routing:
// elements already chosen for a net, and virtual nodes where a gap in its
// route is still to be filled. A virtual sink in a net's tree ends a
// pre-routed part early; below it, and below a virtual source, hang pieces
// of routing that end at the net's sinks. The router reaches each piece's
// top element from the net's tree, the piece joins the tree there, and no
// virtual node is left in a routed net.

// A piece: the subtree below a virtual node, stopping at further virtual
// nodes, as plain data (the routing is rewritten once the run succeeds).
struct PIECE_NODE {
    std::uint32_t value = CDB_RE_ROUTING_NONE_VALUE;  // routing element (bit 31), else a sink
    CDB_ATOM_ITERM* sink = nullptr;                    // a sink's terminal; null for an element
    int parent = -1;                                   // position in the piece; -1 for the top
};
struct PIECE {
    int root = -1;  // the top node in the routing
    std::vector<PIECE_NODE> nodes;  // the top first, parents before their children
    bool sound = true;              // no interconnect register or unknown terminal inside
};

class ROUTING_GAPS {
public:
    // Every child of a virtual node is a piece of the net its first sink
    // belongs to; trees that hold a virtual node are marked by their roots.
    explicit ROUTING_GAPS(const CDB_RE_ROUTING& routing) : m_routing(routing) {
        if (routing.get_atom_netlist() == nullptr) return;  // no terminals to tell the nets by
        for (int n : routing.forest().nodes()) {
            if (routing.get_value(n) != CDB_RE_ROUTING_NONE_VALUE || routing.is_hidden(n)) continue;
            if (routing.parent(n) != -1) m_gapped_roots.insert(root_of(n));
            for (int c = routing.first_child(n); c != -1; c = routing.next_sibling(c)) {
                if (routing.get_value(c) == CDB_RE_ROUTING_NONE_VALUE) continue;  // a piece of its own
                PIECE piece = read_piece(c);
                const CDB_ATOM_OTERM* driver = nullptr;
                for (const PIECE_NODE& pn : piece.nodes)
                    if (pn.sink != nullptr) {
                        driver = pn.sink->get_source(CDB_TRAVERSE::FLATTEN);
                        break;
                    }
                if (driver == nullptr) continue;  // leads to no sink: nobody's
                m_by_driver[driver].push_back(static_cast<int>(m_pieces.size()));
                m_pieces.push_back(std::move(piece));
            }
        }
    }

    const std::vector<int>* pieces_of(const CDB_ATOM_OTERM* driver) const {
        auto it = m_by_driver.find(driver);
        return it == m_by_driver.end() ? nullptr : &it->second;
    }
    const PIECE& piece(int k) const { return m_pieces[static_cast<std::size_t>(k)]; }
    // The tree at root holds a virtual node.
    bool gapped(int root) const { return m_gapped_roots.count(root) != 0; }

private:
    int root_of(int n) const {
        while (m_routing.parent(n) != -1) n = m_routing.parent(n);
        return n;
    }
    PIECE read_piece(int top) const {
        PIECE piece;
        piece.root = top;
        std::vector<std::pair<int, int>> stack{{top, -1}};  // node, parent position
        while (!stack.empty()) {
            const auto [n, parent] = stack.back();
            stack.pop_back();
            const std::uint32_t v = m_routing.get_value(n);
            if (v == CDB_RE_ROUTING_NONE_VALUE) continue;
            if (m_routing.is_hidden(n)) piece.sound = false;
            PIECE_NODE pn;
            pn.value = v;
            pn.parent = parent;
            if (!cdb_re_routing_is_element(v)) {
                const CDB_RE_ROUTING_PORT_INFO& info = m_routing.get_port_info(v);
                if (info.is_input_atom_port()) pn.sink = m_routing.get_port_iterm(v);
                if (pn.sink == nullptr) piece.sound = false;
            }
            const int at = static_cast<int>(piece.nodes.size());
            piece.nodes.push_back(pn);
            const std::size_t mark = stack.size();
            for (int c = m_routing.first_child(n); c != -1; c = m_routing.next_sibling(c)) stack.emplace_back(c, at);
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
        return piece;
    }

    const CDB_RE_ROUTING& m_routing;
    std::vector<PIECE> m_pieces;
    std::unordered_map<const CDB_ATOM_OTERM*, std::vector<int>> m_by_driver;
    std::unordered_set<int> m_gapped_roots;
};
// ---- end routing gaps ----

class NET_BUILDER {
public:
    NET_BUILDER(const U2B2_PORT_MAP_DB& db, const DEV_DEVICE& device, const std::vector<std::uint32_t>& excluded,
                const CDB_RE_ROUTING& routing, const ROUTING_GAPS& gaps, std::vector<DESIGN_NET>* dnets,
                std::vector<ROUTE_NET>* nets, std::string* error)
        : m_db(db), m_device(device), m_route(*device.get_route_info()), m_velp_elements(device, excluded),
          m_routing(routing), m_gaps(gaps), m_dnets(dnets), m_nets(nets), m_error(error) {}

    // Routing-graph nodes marked hard: a net whose tree holds one keeps its
    // tree, so the router never rips them up.
    void set_hard_nodes(const KTL_HASH_SET_LITE<int>* hard) { m_hard = hard; }

    // ---- routing gaps ----
    // Elements of the pieces that join their nets' trees below their top
    // elements: they are their nets' already, no route may enter them.
    const std::vector<std::uint32_t>& held() const { return m_held; }
    // ---- end routing gaps ----
    // ---- interconnect registers ----
    // The wires unplaced interconnect registers' connections may end at.
    const ROUTE_END_POOL& end_pool() const { return m_end_pool; }
    // ---- end interconnect registers ----
    // ---- routing gaps ----
    // ---- end routing gaps ----

    // The nets of the netlist in atom order, each followed by the output nets
    // of the interconnect registers it feeds; false with error at the first
    // connection without a pin.
    bool build(CDB_ATOM_NETLIST& netlist) {
        for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN))
            if (is_velp(atom) && (atom->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT) != 0 &&
                atom->get_location_index() != CDB_ATOM_UNPLACED) {
                if (stranded(atom))
                    m_stranded.push_back(atom);
                else
                    m_velp_elements.take(m_route.get_node_id(atom->get_location_index()));
            }
        for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!is_physical(atom) || is_velp(atom)) continue;
            for (std::size_t slot = 0; slot < atom->get_num_oterm_slots(); ++slot)
                if (CDB_ATOM_OTERM* driver = atom->get_oterm_in_slot(slot))
                    if (!add_net(driver, nullptr, ROUTE_NONE, -1, -1)) return false;
        }
        return true;
    }

    // ---- interconnect registers left on a dead end ----
    // A register on an element without fan-out (a block's data input pin,
    // where a LUT-RAM's data register goes) drives nothing but the sink at
    // that pin. A design fitted again from its snapshot keeps its registers'
    // elements while the placer moves their sinks: such a register is routed
    // as an unplaced one, unplaced once the routing is written, and the
    // route-stage operations place it again.
    const std::vector<CDB_ATOM_NODE*>& stranded_registers() const { return m_stranded; }
    // ---- end interconnect registers left on a dead end ----

private:
    struct BRANCH {
        CDB_ATOM_NODE* reg;
        std::uint32_t element;
        int connection;
    };

    // One net; velp is the interconnect register whose output it is, which
    // starts at element.
    bool add_net(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* velp, std::uint32_t element, int parent,
                 int parent_connection) {
        DESIGN_NET dn;
        ROUTE_NET rn;
        dn.driver = driver;
        dn.velp = velp;
        dn.parent = parent;
        dn.parent_connection = parent_connection;
        if (velp != nullptr) {
            rn.source = element;
            rn.source_held = true;
            // An unplaced register goes where its data input's route ends.
            if (m_nets->at(static_cast<std::size_t>(parent))
                    .connections.at(static_cast<std::size_t>(parent_connection))
                    .any_end) {
                rn.source_net = parent;
                rn.source_connection = parent_connection;
            }
        }
        std::vector<BRANCH> branches;
        bool driven = false;
        // ---- routing gaps ----
        KEPT kept;
        if (velp == nullptr && keeps_routing(driver)) read_kept(driver, &rn, &kept);
        // ---- end routing gaps ----
        for (CDB_ATOM_ITERM* sink : driver->fanout(CDB_TRAVERSE::FLATTEN)) {
            CDB_ATOM_NODE* atom = sink->get_node();
            if (!is_physical(atom)) continue;
            driven = true;
            const std::string connection = connection_label(driver, sink);
            ROUTE_CONNECTION c;
            int piece = -1;
            if (is_velp(atom)) {
                // An unplaced register's other inputs wait for its place; a
                // placed one is clocked through its element's pulse mux.
                const bool placed = !cdb_is_unplaced_velp(atom) && !is_stranded(atom);
                if (sink->get_port_type() != CDB_IPORT_D) {
                    if (!placed || sink->get_port_type() != CDB_IPORT_CLK) continue;
                    const DEV_GID mux = m_route.get_velp_clock_mux_gid(atom->get_location_index());
                    c.sink = mux == DEV_ILLEGAL_GLOBAL_ID ? ROUTE_NONE : m_route.get_node_id(mux);
                } else {
                    if (placed) {
                        c.sink = m_route.get_node_id(atom->get_location_index());
                    } else {
                        const std::pair<int, int> at = middle(rn, driver, atom);
                        // The pool before any preference is handed out.
                        if (m_end_pool.share.empty()) m_end_pool = m_velp_elements.pool();
                        c.sink = m_velp_elements.nearest(at.first, at.second);
                        c.any_end = true;
                    }
                    c.ends_path = true;
                }
                if (c.sink == ROUTE_NONE) {
                    *m_error = "Cannot route connection " + connection + ": no routing element can hold " +
                               atom->get_string_hpath();
                    return false;
                }
                if (rn.source == ROUTE_NONE && !pin_of(driver, m_db, m_route, &rn.source, m_error, connection))
                    return false;
                if (c.ends_path) branches.push_back({atom, c.sink, static_cast<int>(rn.connections.size())});
                rn.connections.push_back(c);
                dn.sinks.push_back(sink);
                dn.pieces.push_back(-1);
                continue;
            }
            if (!u2b2_iterm_needs_pin(m_device, sink)) continue;
            if (rn.source == ROUTE_NONE && !pin_of(driver, m_db, m_route, &rn.source, m_error, connection))
                return false;
            // ---- routing gaps ----
            // A sink in a piece is reached with the piece: one connection
            // to its top element for all of the piece's sinks.
            auto in_piece = kept.sinks.find(sink);
            if (in_piece != kept.sinks.end()) piece = in_piece->second;
            if (piece >= 0) {
                if (!kept.connected.insert(piece).second) continue;
                c.sink = m_route.get_node_id(m_gaps.piece(piece).nodes[0].value);
            }
            // ---- end routing gaps ----
            if (piece < 0 && !pin_of(sink, m_db, m_route, &c.sink, m_error, connection)) return false;
            rn.connections.push_back(c);
            dn.sinks.push_back(sink);
            dn.pieces.push_back(piece);
        }
        if (!driven) return true;
        const int index = static_cast<int>(m_dnets->size());
        m_dnets->push_back(std::move(dn));
        m_nets->push_back(std::move(rn));
        for (const BRANCH& b : branches) {
            CDB_ATOM_OTERM* q = b.reg->get_output_term_by_type(CDB_OPORT_Q, 0);
            if (q != nullptr && !add_net(q, b.reg, b.element, index, b.connection)) return false;
        }
        return true;
    }

    // ---- routing gaps ----
    // What a net keeps of its routing: by sink terminal, -1 for one below
    // its pin in the kept tree, else the piece that holds it; the routing
    // nodes held; the pieces that have their connection.
    struct KEPT {
        std::unordered_map<const CDB_ATOM_ITERM*, int> sinks;
        std::unordered_set<std::uint32_t> nodes;
        std::unordered_set<int> connected;
    };

    // A net with a gap in its routing starts from that routing; the others
    // are routed afresh (their old trees are replaced), and so is a net
    // through interconnect registers.
    bool keeps_routing(const CDB_ATOM_OTERM* driver) const {
        if (m_routing.get_atom_netlist() == nullptr) return false;
        const int source = m_routing.find_source_node(driver, driver->get_logical_port());
        // A preserved partition's nets keep their trees, as hard routing does.
        const bool preserved = source >= 0 && !driver->get_node()->is_modifiable();
        if (m_gaps.pieces_of(driver) == nullptr && (source < 0 || !m_gaps.gapped(source)) && !holds_hard(source) &&
            !preserved)
            return false;
        for (const CDB_ATOM_ITERM* sink : driver->cfanout(CDB_TRAVERSE::FLATTEN))
            if (is_velp(sink->get_node())) return false;
        return true;
    }

    bool holds_hard(int source) const {
        if (m_hard == nullptr || m_hard->empty() || source < 0) return false;
        std::vector<int> stack{source};
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            const std::uint32_t v = m_routing.get_value(n);
            if (cdb_re_routing_is_element(v) && m_hard->find(static_cast<int>(m_route.get_node_id(v))) != m_hard->end())
                return true;
            for (int c = m_routing.first_child(n); c != -1; c = m_routing.next_sibling(c)) stack.push_back(c);
        }
        return false;
    }

    // The first pin of a terminal as a router node; ROUTE_NONE for none.
    template <class TERM>
    std::uint32_t first_pin(const TERM* term) const {
        const std::uint32_t gid = first_pin_gid(term, m_db);
        return gid == ROUTE_NONE ? ROUTE_NONE : m_route.get_node_id(gid);
    }
    bool is_edge(std::uint32_t from, std::uint32_t to) const {
        const DYGR_ROUTE_GRAPH& graph = *m_route.get_route_graph(0);
        return std::find(graph.fanout_begin(from), graph.fanout_end(from), to) != graph.fanout_end(from);
    }
    // A kept sink: the net's own, routed to a pin as things are placed now,
    // not kept twice.
    bool sound_sink(const CDB_ATOM_ITERM* sink, const CDB_ATOM_OTERM* driver, std::uint32_t parent,
                    const KEPT& kept) const {
        return sink != nullptr && sink->get_source(CDB_TRAVERSE::FLATTEN) == driver &&
               u2b2_iterm_needs_pin(m_device, sink) && first_pin(sink) == parent && kept.sinks.count(sink) == 0;
    }

    // The kept tree (the source pin and the elements below it down to
    // sinks and virtual nodes), then the pieces of the net that still fit
    // it as it is placed now. A part that does not fit is routed afresh.
    void read_kept(const CDB_ATOM_OTERM* driver, ROUTE_NET* rn, KEPT* kept) {
        const std::uint32_t pin = first_pin(driver);
        const int source = m_routing.find_source_node(driver, driver->get_logical_port());
        if (pin != ROUTE_NONE && source >= 0) {
            KEPT main;
            std::vector<ROUTE_TREE_NODE> tree;
            bool sound = true;
            std::vector<std::pair<int, int>> stack;  // routing node, its tree position
            for (int c = m_routing.first_child(source); c != -1 && sound; c = m_routing.next_sibling(c)) {
                const std::uint32_t v = m_routing.get_value(c);
                if (v == CDB_RE_ROUTING_NONE_VALUE) continue;
                sound = cdb_re_routing_is_element(v) && tree.empty() && m_route.get_node_id(v) == pin;
                if (sound) {
                    tree.push_back(ROUTE_TREE_NODE{pin, -1});
                    main.nodes.insert(pin);
                    stack.emplace_back(c, 0);
                }
            }
            while (!stack.empty() && sound) {
                const auto [n, at] = stack.back();
                stack.pop_back();
                const std::uint32_t from = tree[static_cast<std::size_t>(at)].node;
                for (int c = m_routing.first_child(n); c != -1 && sound; c = m_routing.next_sibling(c)) {
                    const std::uint32_t v = m_routing.get_value(c);
                    if (v == CDB_RE_ROUTING_NONE_VALUE) continue;
                    if (m_routing.is_hidden(c)) {
                        sound = false;
                    } else if (cdb_re_routing_is_element(v)) {
                        const std::uint32_t node = m_route.get_node_id(v);
                        sound = node != ROUTE_NONE && is_edge(from, node) && main.nodes.insert(node).second;
                        tree.push_back(ROUTE_TREE_NODE{node, at});
                        stack.emplace_back(c, static_cast<int>(tree.size() - 1));
                    } else {
                        const CDB_ATOM_ITERM* sink =
                            m_routing.get_port_info(v).is_input_atom_port() ? m_routing.get_port_iterm(v) : nullptr;
                        sound = sound_sink(sink, driver, from, main);
                        main.sinks.emplace(sink, -1);
                    }
                }
            }
            if (sound && !tree.empty()) {
                rn->source = pin;
                rn->tree = std::move(tree);
                *kept = std::move(main);
            }
        }
        if (const std::vector<int>* pieces = m_gaps.pieces_of(driver))
            for (int k : *pieces) keep_piece(k, driver, kept);
    }

    void keep_piece(int k, const CDB_ATOM_OTERM* driver, KEPT* kept) {
        const PIECE& piece = m_gaps.piece(k);
        if (!piece.sound || !cdb_re_routing_is_element(piece.nodes[0].value)) return;
        std::vector<std::uint32_t> nodes(piece.nodes.size(), ROUTE_NONE);
        KEPT mine;
        for (std::size_t i = 0; i < piece.nodes.size(); ++i) {
            const PIECE_NODE& pn = piece.nodes[i];
            const std::uint32_t from = pn.parent < 0 ? ROUTE_NONE : nodes[static_cast<std::size_t>(pn.parent)];
            if (pn.sink != nullptr) {
                if (from == ROUTE_NONE || !sound_sink(pn.sink, driver, from, *kept) || mine.sinks.count(pn.sink))
                    return;
                mine.sinks.emplace(pn.sink, k);
                continue;
            }
            nodes[i] = m_route.get_node_id(pn.value);
            if (nodes[i] == ROUTE_NONE || kept->nodes.count(nodes[i]) || !mine.nodes.insert(nodes[i]).second ||
                (i > 0 && (from == ROUTE_NONE || !is_edge(from, nodes[i]))))
                return;
        }
        if (mine.sinks.empty()) return;
        kept->sinks.insert(mine.sinks.begin(), mine.sinks.end());
        kept->nodes.insert(mine.nodes.begin(), mine.nodes.end());
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i] != ROUTE_NONE) m_held.push_back(nodes[i]);
    }
    // ---- end routing gaps ----

    // The tile halfway between the net's source and the pins of the
    // register's sinks, where an unplaced register is routed through.
    std::pair<int, int> middle(const ROUTE_NET& rn, const CDB_ATOM_OTERM* driver, const CDB_ATOM_NODE* reg) const {
        std::uint32_t from = rn.source;
        if (from == ROUTE_NONE) {
            const U2B2_PORT_MAP_RANGE range = m_db.get(CDB_ATOM_LOGICAL_PORT(driver));
            if (!range.empty()) from = m_route.get_node_id(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
        }
        long sx = 0, sy = 0, count = 0;
        if (const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0))
            for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN)) {
                const U2B2_PORT_MAP_RANGE range = m_db.get(CDB_ATOM_LOGICAL_PORT(sink));
                if (range.empty()) continue;
                const DYGR_ROUTE_ELEMENT* e =
                    m_route.get_route_element(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
                if (e == nullptr) continue;
                sx += e->get_x();
                sy += e->get_y();
                ++count;
            }
        const DYGR_ROUTE_ELEMENT* s = from == ROUTE_NONE ? nullptr : m_route.get_route_element(m_route.get_global_id(from));
        const int x0 = s ? s->get_x() : 0, y0 = s ? s->get_y() : 0;
        if (count == 0) return {x0, y0};
        return {static_cast<int>((x0 + sx / count) / 2), static_cast<int>((y0 + sy / count) / 2)};
    }

    // ---- interconnect registers left on a dead end ----
    // Whether placed register reg sits on an element without fan-out that
    // is not where each of its sinks is reached.
    bool stranded(const CDB_ATOM_NODE* reg) const {
        const std::uint32_t at = m_route.get_node_id(reg->get_location_index());
        const DYGR_ROUTE_ELEMENT* e = m_route.get_route_element(reg->get_location_index());
        if (at == ROUTE_NONE || e == nullptr || e->get_fanout_size() != 0) return false;
        const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (q == nullptr) return false;
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN)) {
            const CDB_ATOM_NODE* atom = sink->get_node();
            if (!is_physical(atom)) continue;
            std::uint32_t reached = ROUTE_NONE;
            if (is_velp(atom)) {
                if (sink->get_port_type() != CDB_IPORT_D) continue;
                if (!cdb_is_unplaced_velp(atom)) reached = m_route.get_node_id(atom->get_location_index());
            } else {
                if (!u2b2_iterm_needs_pin(m_device, sink)) continue;
                const U2B2_PORT_MAP_RANGE range = m_db.get(CDB_ATOM_LOGICAL_PORT(sink));
                if (range.empty()) continue;  // named as a connection without a pin later
                reached = m_route.get_node_id(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
            }
            if (reached != at) return true;
        }
        return false;
    }
    bool is_stranded(const CDB_ATOM_NODE* reg) const {
        return std::find(m_stranded.begin(), m_stranded.end(), reg) != m_stranded.end();
    }
    std::vector<CDB_ATOM_NODE*> m_stranded;
    // ---- end interconnect registers left on a dead end ----

    const U2B2_PORT_MAP_DB& m_db;
    const DEV_DEVICE& m_device;
    const DYGR_ROUTE_INFO& m_route;
    VELP_ELEMENTS m_velp_elements;
    ROUTE_END_POOL m_end_pool;
    const CDB_RE_ROUTING& m_routing;
    const KTL_HASH_SET_LITE<int>* m_hard = nullptr;
    const ROUTING_GAPS& m_gaps;
    std::vector<std::uint32_t> m_held;  // routing gaps
    std::vector<DESIGN_NET>* m_dnets;
    std::vector<ROUTE_NET>* m_nets;
    std::string* m_error;
};

std::string failure_text(const ROUTE_RESULT& r, const std::vector<DESIGN_NET>& dnets,
                         const std::vector<ROUTE_NET>& nets, const DYGR_ROUTE_INFO& route, int max_iterations) {
    const ROUTE_FAILURE& f = r.failure;
    std::string connection = "?";
    if (f.net >= 0 && f.connection >= 0) {
        const DESIGN_NET& dn = dnets[static_cast<std::size_t>(f.net)];
        connection = connection_label(dn.driver, dn.sinks[static_cast<std::size_t>(f.connection)]);
    }
    const auto name = [&route](std::uint32_t node) { return route.get_name(route.get_global_id(node)); };
    switch (f.kind) {
    case ROUTE_FAILURE::KIND::EXCLUDED:
        return "Cannot route connection " + connection + ": its pin " + name(f.element) + " is excluded from routing";
    case ROUTE_FAILURE::KIND::UNROUTABLE: {
        const ROUTE_NET& n = nets[static_cast<std::size_t>(f.net)];
        return "Cannot route connection " + connection + ": no path from " + name(n.source) + " to " +
               name(n.connections[static_cast<std::size_t>(f.connection)].sink);
    }
    case ROUTE_FAILURE::KIND::NOT_CONVERGED:
        return "Routing did not converge in " + std::to_string(max_iterations) + " iterations: " +
               std::to_string(f.overused) + " routing elements used by more than one net, the first " +
               name(f.element) + " on connection " + connection;
    case ROUTE_FAILURE::KIND::OVER_BUDGET: {
        const ROUTE_CONNECTION& c =
            nets[static_cast<std::size_t>(f.net)].connections[static_cast<std::size_t>(f.connection)];
        return "Connection " + connection + " takes " + std::to_string(c.delay_ps) + " ps, over its budget of " +
               std::to_string(c.budget_ps) + " ps";
    }
    case ROUTE_FAILURE::KIND::NONE:
        break;
    }
    return "";
}

// Routing gids the die excludes, as node ids.
std::vector<std::uint32_t> excluded_nodes(const DEV_DEVICE& device) {
    std::vector<std::uint32_t> out;
    DYGR_DIE_INFO* die = device.get_dygr_die_info();
    if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    const DYGR_BLACKLISTING* b = die->get_blacklisting();
    if (b == nullptr || b->size() == 0) return out;
    const DYGR_ROUTE_INFO& route = *die->get_route_info();
    for (std::uint32_t v = 0; v < route.get_node_count(); ++v)
        if (b->is_blacklisted(route.get_global_id(v))) out.push_back(v);
    return out;
}

// Elements of the full (DEFAULT) routing of partitions whose depopulated
// state is active, except the pins the nets of this run start and end at
// and the trees they keep (which the router never rips up): the restore
// gives them back, so no other net may use them meanwhile. A net of such a
// partition whose tree is not kept as it stands is routed afresh around
// them; the restore puts its full tree back.
// The elements of those full routings, as node ids.
std::vector<std::uint32_t> hidden_partition_elements(const KHD_DESIGN& design, const DYGR_ROUTE_INFO& route) {
    std::vector<std::uint32_t> out;
    for (const KHD_PARTITION* p : design.get_partitions()) {
        if (p->get_active_state() != KHD_PARTITION::BBIC_DEPOPULATED) continue;
        const KHD_PARTITION_STATE* full = p->get_state(KHD_PARTITION::DEFAULT);
        const auto* model =
            full != nullptr ? dynamic_cast<const CDB_ROUTING_MODEL*>(full->get_db_state().get_model("routing")) : nullptr;
        if (model == nullptr) continue;
        for (std::uint32_t gid : model->get_routing_element_ids()) {
            const std::uint32_t node = route.get_node_id(gid);
            if (node != 0xFFFFFFFFu) out.push_back(node);
        }
    }
    return out;
}

void append_hidden_partition_routing(const std::vector<std::uint32_t>& hidden, const std::vector<ROUTE_NET>& nets,
                                     std::vector<std::uint32_t>* excluded) {
    std::unordered_set<std::uint32_t> kept;
    for (const ROUTE_NET& net : nets) {
        kept.insert(net.source);
        for (const ROUTE_TREE_NODE& t : net.tree) kept.insert(t.node);
        for (const ROUTE_CONNECTION& c : net.connections) kept.insert(c.sink);
    }
    for (std::uint32_t node : hidden)
        if (kept.count(node) == 0) excluded->push_back(node);
}

// The full (DEFAULT) trees of partitions whose depopulated state is active,
// by their sources' ports (the kept atoms of a thin state carry the ids of
// their full twins).
using HIDDEN_TREES = std::map<CDB_ATOM_LOGICAL_PORT, std::pair<const CDB_RE_ROUTING*, int>>;
HIDDEN_TREES hidden_partition_trees(const KHD_DESIGN& design) {
    HIDDEN_TREES out;
    for (const KHD_PARTITION* p : design.get_partitions()) {
        if (p->get_active_state() != KHD_PARTITION::BBIC_DEPOPULATED) continue;
        const KHD_PARTITION_STATE* full = p->get_state(KHD_PARTITION::DEFAULT);
        const auto* model =
            full != nullptr ? dynamic_cast<const CDB_ROUTING_MODEL*>(full->get_db_state().get_model("routing")) : nullptr;
        const CDB_RE_ROUTING* tree = model != nullptr ? model->get_re_routing() : nullptr;
        if (tree == nullptr) continue;
        for (int r = tree->first_root(); r != -1; r = tree->next_sibling(r)) {
            const std::uint32_t v = tree->get_value(r);
            if (tree->is_hidden(r) || !cdb_re_routing_is_port(v) || !tree->get_port_info(v).is_output_atom_port())
                continue;
            out.emplace(tree->get_port_info(v).get_logical_port(), std::make_pair(tree, r));
        }
    }
    return out;
}

// A net of this run whose driver is a kept atom of a depopulated partition
// owns that atom's full tree: its wires join the net's tree as given (kept,
// never ripped up), so the net reaches its new sinks over them, no other net
// takes them, and the trees the run writes for it agree with the full tree
// the restore puts back (the new branches hang off the same wires). A branch
// that does not fit the net as it stands (another parent, no edge) stays
// reserved. A pin that another net's sink takes now (a preserved terminal
// whose pin the port maps had to move) is left out: this net reaches that
// sink anew, and the restore drops the old branch. Nets through interconnect
// registers and nets with pieces of routing keep what they have.
void join_own_hidden_routing(const HIDDEN_TREES& trees, const std::vector<DESIGN_NET>& dnets,
                             std::vector<ROUTE_NET>* nets, const DYGR_ROUTE_INFO& route) {
    if (trees.empty()) return;
    std::unordered_map<std::uint32_t, std::size_t> sink_of;  // pin -> the net whose sink it is
    for (std::size_t k = 0; k < nets->size(); ++k)
        for (const ROUTE_CONNECTION& c : (*nets)[k].connections) sink_of.emplace(c.sink, k);
    const DYGR_ROUTE_GRAPH& graph = *route.get_route_graph(0);
    auto is_edge = [&graph](std::uint32_t from, std::uint32_t to) {
        return std::find(graph.fanout_begin(from), graph.fanout_end(from), to) != graph.fanout_end(from);
    };
    for (std::size_t k = 0; k < dnets.size(); ++k) {
        const DESIGN_NET& dn = dnets[k];
        ROUTE_NET& rn = (*nets)[k];
        if (dn.velp != nullptr || rn.source == ROUTE_NONE || rn.source_held) continue;
        if (std::any_of(dn.pieces.begin(), dn.pieces.end(), [](int piece) { return piece >= 0; })) continue;
        if (std::any_of(rn.connections.begin(), rn.connections.end(),
                        [](const ROUTE_CONNECTION& c) { return c.ends_path; }))
            continue;
        const auto found = trees.find(CDB_ATOM_LOGICAL_PORT(dn.driver));
        if (found == trees.end()) continue;
        const CDB_RE_ROUTING& tree = *found->second.first;
        if (rn.tree.empty()) rn.tree.push_back(ROUTE_TREE_NODE{rn.source, -1});
        std::unordered_map<std::uint32_t, std::int32_t> at;  // graph node -> tree position
        for (std::size_t i = 0; i < rn.tree.size(); ++i) at.emplace(rn.tree[i].node, static_cast<std::int32_t>(i));
        // Full-tree node, the position its element holds in the net's tree.
        std::vector<std::pair<int, std::int32_t>> stack;
        for (int c = tree.first_child(found->second.second); c != -1; c = tree.next_sibling(c))
            if (!tree.is_hidden(c) && tree.is_routing_element(c) && route.get_node_id(tree.get_value(c)) == rn.source)
                stack.emplace_back(c, 0);
        while (!stack.empty()) {
            const auto [n, pos] = stack.back();
            stack.pop_back();
            const std::uint32_t from = rn.tree[static_cast<std::size_t>(pos)].node;
            for (int c = tree.first_child(n); c != -1; c = tree.next_sibling(c)) {
                if (tree.is_hidden(c) || !tree.is_routing_element(c)) continue;
                const std::uint32_t node = route.get_node_id(tree.get_value(c));
                if (node == ROUTE_NONE) continue;
                if (auto other = sink_of.find(node); other != sink_of.end() && other->second != k) continue;
                auto it = at.find(node);
                if (it != at.end()) {
                    if (rn.tree[static_cast<std::size_t>(it->second)].parent == pos) stack.emplace_back(c, it->second);
                    continue;
                }
                if (!is_edge(from, node)) continue;
                rn.tree.push_back(ROUTE_TREE_NODE{node, pos});
                const auto mine = static_cast<std::int32_t>(rn.tree.size() - 1);
                at.emplace(node, mine);
                stack.emplace_back(c, mine);
            }
        }
        if (rn.tree.size() == 1 && rn.connections.empty()) rn.tree.clear();
    }
}

// ---- overuse left by a run that did not converge ----
// With debug messages on, every element that more than one net holds at the
// end, with those nets: each net's driver and where its use of the element
// lies: in the tree it was given (kept, never ripped up; "full" when that
// part came from a depopulated partition's full tree) or in what this run
// routed; "sink" when the element is the pin of one of its connections.
// Then how many elements only kept uses hold (no iteration can free them).
// A routed use next to the net's source pin or next to a sink pin names the
// pin and what its other ways out (fan-out) or in (fan-in) are: excluded
// (another partition's full routing, kept for the restore), held by a kept
// tree (and how many of those no depopulated partition's full routing
// holds), or free.
void report_overuse(const std::vector<DESIGN_NET>& dnets, const std::vector<ROUTE_NET>& nets,
                    const std::vector<std::size_t>& own_given, const std::vector<std::size_t>& given,
                    const std::vector<std::uint32_t>& excluded, const std::vector<std::uint32_t>& hidden,
                    const DYGR_ROUTE_INFO& route) {
    if (!MSG_D::debug_messages_enabled()) return;
    const DYGR_ROUTE_GRAPH& graph = *route.get_route_graph(0);
    std::vector<char> state(route.get_node_count(), 0);  // 1 excluded, 2 held by a kept tree
    for (std::uint32_t v : excluded)
        if (v < state.size()) state[v] = 1;
    for (std::size_t k = 0; k < nets.size(); ++k)
        for (std::size_t i = 0; i < given[k] && i < nets[k].tree.size(); ++i)
            if (nets[k].tree[i].node < state.size() && state[nets[k].tree[i].node] == 0)
                state[nets[k].tree[i].node] = 2;
    std::vector<char> in_full(route.get_node_count(), 0);
    for (std::uint32_t v : hidden)
        if (v < in_full.size()) in_full[v] = 1;
    auto ways = [&](std::uint32_t pin, bool out) {
        int counts[3] = {0, 0, 0}, outside = 0;
        std::string on;  // per free wire out of the pin, its free ways on
        const std::uint32_t n = out ? graph.get_fanout_size(pin) : graph.get_fanin_size(pin);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t w = out ? graph.get_fanout_node(pin, i) : graph.get_fanin_node(pin, i);
            const int s = w < state.size() ? state[w] : 0;
            ++counts[s];
            outside += s == 2 && in_full[w] == 0 ? 1 : 0;
            if (!out || s != 0) continue;
            int free_on = 0;
            for (std::uint32_t k = 0, m = graph.get_fanout_size(w); k < m; ++k) {
                const std::uint32_t v = graph.get_fanout_node(w, k);
                free_on += v >= state.size() || state[v] == 0 ? 1 : 0;
            }
            on += " " + std::to_string(free_on);
        }
        return std::string(out ? "out of " : "into ") + route.get_name(route.get_global_id(pin)) + " (" +
               std::to_string(counts[1]) + " excluded, " + std::to_string(counts[2]) + " kept (" +
               std::to_string(outside) + " in no full routing), " + std::to_string(counts[0]) + " free" +
               (on.empty() ? std::string() : ", their free ways on:" + on) + ")";
    };
    struct USE {
        std::uint32_t node;
        std::uint32_t net;
        std::uint32_t position;
    };
    std::vector<USE> uses;
    for (std::size_t k = 0; k < nets.size(); ++k) {
        const ROUTE_NET& rn = nets[k];
        for (std::size_t i = rn.source_held ? 1 : 0; i < rn.tree.size(); ++i)
            uses.push_back(USE{rn.tree[i].node, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(i)});
    }
    std::sort(uses.begin(), uses.end(), [](const USE& a, const USE& b) {
        return a.node != b.node ? a.node < b.node : a.net != b.net ? a.net < b.net : a.position < b.position;
    });
    std::size_t overused = 0, kept_only = 0, with_full = 0;
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i;
        std::vector<USE> mine;  // the first use of each net
        for (; j < uses.size() && uses[j].node == uses[i].node; ++j)
            if (mine.empty() || mine.back().net != uses[j].net) mine.push_back(uses[j]);
        const std::uint32_t node = uses[i].node;
        i = j;
        if (mine.size() < 2) continue;
        ++overused;
        bool all_kept = true, full = false;
        std::string line = route.get_name(route.get_global_id(node)) + ":";
        for (const USE& u : mine) {
            const ROUTE_NET& rn = nets[u.net];
            const bool kept = u.position < given[u.net];
            const bool from_full = kept && u.position >= own_given[u.net];
            all_kept = all_kept && kept;
            full = full || from_full;
            const bool sink = std::any_of(rn.connections.begin(), rn.connections.end(),
                                          [&](const ROUTE_CONNECTION& c) { return c.sink == node; });
            line += " " + cdb_terminal_label(dnets[u.net].driver) +
                    (from_full ? " (kept, full)"
                     : kept    ? " (kept)"
                               : "") +
                    (sink ? " (sink)" : "");
            if (kept) continue;
            if (rn.tree[u.position].parent == 0) line += " [" + ways(rn.tree[0].node, true) + "]";
            for (const ROUTE_CONNECTION& c : rn.connections)
                if (c.tree_index >= 0 &&
                    rn.tree[static_cast<std::size_t>(c.tree_index)].parent == static_cast<std::int32_t>(u.position))
                    line += " [" + ways(c.sink, false) + "]";
        }
        kept_only += all_kept ? 1 : 0;
        with_full += full ? 1 : 0;
        msg_local_debug("SUITE", 2, "router overuse: %s\n", line.c_str());
    }
    msg_local_debug(
        "SUITE", 2,
        "router overuse: %zu element(s), %zu held by kept trees alone, %zu on a full tree a net was given\n", overused,
        kept_only, with_full);
}
// ---- end overuse left by a run that did not converge ----

// ---- routing gaps ----
// The pieces of the routed nets go (the kept ones are written again below
// their nets' routes), and with them the virtual nodes left holding nothing.
void erase_pieces(CDB_RE_ROUTING_MODIFIER& modifier, const ROUTING_GAPS& gaps, const std::vector<DESIGN_NET>& dnets) {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    std::vector<int> holders;
    for (const DESIGN_NET& dn : dnets) {
        const std::vector<int>* pieces = dn.velp == nullptr ? gaps.pieces_of(dn.driver) : nullptr;
        if (pieces == nullptr) continue;
        for (int k : *pieces) {
            const int root = gaps.piece(k).root;
            if (routing.is_erased(root)) continue;  // went with its holder's tree
            holders.push_back(routing.parent(root));
            modifier.erase(root);
        }
    }
    for (int h : holders)
        while (h != -1 && !routing.is_erased(h) && routing.get_value(h) == CDB_RE_ROUTING_NONE_VALUE &&
               routing.first_child(h) == -1) {
            const int up = routing.parent(h);
            modifier.erase(h);
            h = up;
        }
}

// A kept piece below the node that its connection reached.
void write_piece(CDB_RE_ROUTING_MODIFIER& modifier, const PIECE& piece, int top) {
    std::vector<int> ids(piece.nodes.size(), -1);
    ids[0] = top;
    for (std::size_t i = 1; i < piece.nodes.size(); ++i) {
        const PIECE_NODE& pn = piece.nodes[i];
        const int parent = ids[static_cast<std::size_t>(pn.parent)];
        ids[i] = pn.sink != nullptr ? modifier.insert_sink(parent, pn.sink) : modifier.append_child(parent, pn.value);
    }
}
// ---- end routing gaps ----

void write_trees(CDB_RE_ROUTING& routing, const ROUTING_GAPS& gaps, const std::vector<DESIGN_NET>& dnets,
                 const std::vector<ROUTE_NET>& nets) {
    CDB_RE_ROUTING_MODIFIER modifier(routing, ROUTE_MODIFIER_NAME);
    // The output trees of registers on elements first: erasing a data net's
    // tree leaves its registers' output nodes as roots of their own.
    for (const DESIGN_NET& dn : dnets)
        if (dn.velp != nullptr) modifier.erase(dn.driver);
    for (const DESIGN_NET& dn : dnets)
        if (dn.velp == nullptr) modifier.erase(dn.driver);
    erase_pieces(modifier, gaps, dnets);  // routing gaps
    // Node ids by tree position, per net; parents come before the output
    // nets of the registers they feed.
    std::vector<std::vector<int>> ids(dnets.size());
    for (std::size_t k = 0; k < dnets.size(); ++k) {
        const DESIGN_NET& dn = dnets[k];
        const ROUTE_NET& rn = nets[k];
        int root = -1;
        std::size_t first = 0;
        if (dn.velp == nullptr) {
            root = modifier.insert_source(dn.driver);
            if (rn.connections.empty()) continue;
        } else {
            // The element the parent net reached: a placed register goes on
            // it as a hidden pair and its output net hangs below; an unplaced
            // one's sinks hang below the element itself.
            const ROUTE_NET& parent = nets[static_cast<std::size_t>(dn.parent)];
            const int at = parent.connections[static_cast<std::size_t>(dn.parent_connection)].tree_index;
            const int element = ids[static_cast<std::size_t>(dn.parent)][static_cast<std::size_t>(at)];
            root = element;
            if (!cdb_is_unplaced_velp(dn.velp) && cdb_put_register_on_route(modifier, dn.velp, element) >= 0)
                root = cdb_velp_source_node(routing, dn.driver);
            first = 1;
        }
        std::vector<int>& tree_ids = ids[k];
        tree_ids.assign(rn.tree.size(), -1);
        if (first == 1 && !tree_ids.empty()) tree_ids[0] = root;
        for (std::size_t i = first; i < rn.tree.size(); ++i) {
            const int parent = rn.tree[i].parent < 0 ? root : tree_ids[static_cast<std::size_t>(rn.tree[i].parent)];
            tree_ids[i] = modifier.append_child(parent, CDB_RE_ROUTING_ELEMENT_BIT | rn.tree[i].node);
        }
        for (std::size_t ci = 0; ci < rn.connections.size(); ++ci) {
            const int at = tree_ids[static_cast<std::size_t>(rn.connections[ci].tree_index)];
            if (dn.pieces[ci] >= 0)
                write_piece(modifier, gaps.piece(dn.pieces[ci]), at);  // routing gaps
            else if (!rn.connections[ci].ends_path)
                modifier.insert_sink(at, dn.sinks[ci]);
        }
    }
}

// ---- LPCLK clock networks ----
// A low-power clock buffer drives every row clock of each clock region its
// network enters, whether the row holds a clocked sink or not: the rows
// without one stay in its tree as branches without sinks, for the dangling
// clock-routing clean-up to remove.
bool drives_lpclk(const DESIGN_NET& dn) {
    const CDB_ATOM_NODE* atom = dn.driver->get_node();
    return dn.velp == nullptr && atom->is_clkbuf() && CUT_CLKBUF_UTIL::get_clock_type(atom) == CGA_CLOCK_TYPE_LPCLK;
}

// On clock-pulse devices the spine reaches its row clocks through its
// sector clock muxes, which join the tree on the way.
void drive_row_clocks(const DYGR_ROUTE_GRAPH& graph, ROUTE_NET* net) {
    std::unordered_map<std::uint32_t, std::int32_t> on_tree;  // node -> tree index
    for (std::size_t i = 0; i < net->tree.size(); ++i) on_tree.emplace(net->tree[i].node, static_cast<std::int32_t>(i));
    const auto drive = [&](auto& self, std::int32_t at) -> void {
        const std::uint32_t from = net->tree[static_cast<std::size_t>(at)].node;
        for (const std::uint32_t* it = graph.fanout_begin(from); it != graph.fanout_end(from); ++it) {
            const DEV_ELEMENT_ENUM kind = graph.get_dygr_route_element(*it)->get_element_enum();
            if (kind != DEV_ELEMENT_ROW_CLK && kind != DEV_ELEMENT_SCLKMUX_RE) continue;
            const auto [pos, added] = on_tree.emplace(*it, static_cast<std::int32_t>(net->tree.size()));
            if (added) net->tree.push_back(ROUTE_TREE_NODE{*it, at});
            if (kind == DEV_ELEMENT_SCLKMUX_RE) self(self, pos->second);
        }
    };
    const std::size_t size = net->tree.size();
    for (std::size_t i = 0; i < size; ++i)
        if (graph.get_dygr_route_element(net->tree[i].node)->get_element_enum() == DEV_ELEMENT_SCLK)
            drive(drive, static_cast<std::int32_t>(i));
}
// ---- end LPCLK clock networks ----

// The nets as a routing problem for routers outside the suite. Connections
// to the clock network stay out: it is not shared and crosses the device.
bool write_problem(const DEV_DEVICE& device, const std::vector<ROUTE_NET>& nets, const std::string& path,
                   std::string* error) {
    const DYGR_ROUTE_INFO& route = *device.get_route_info();
    std::vector<ROUTE_PROBLEM_NET> out;
    for (const ROUTE_NET& net : nets) {
        ROUTE_PROBLEM_NET pn{net.source, {}};
        for (const ROUTE_CONNECTION& c : net.connections)
            if (!route.get_route_element(route.get_global_id(c.sink))->is_clock()) pn.targets.push_back(c.sink);
        if (!pn.targets.empty()) out.push_back(std::move(pn));
    }
    return write_route_problem(device, device.get_part_name(), out, path, error);
}

}  // namespace

bool route_is_fabric_atom(const CDB_ATOM_NODE* atom) {
    if (atom->is_box()) return false;
    return !atom->is_port() || atom->get_parent_netlist() == nullptr ||
           atom->get_parent_netlist()->get_parent_blackbox() == nullptr;
}

std::vector<CDB_ATOM_ITERM*> route_sinks_across_boundary(const CDB_ATOM_ITERM* iterm) {
    std::vector<CDB_ATOM_ITERM*> sinks;
    if (iterm == nullptr || route_is_fabric_atom(iterm->get_node())) return sinks;
    // The far side of the boundary: a box input's port atom inside, or a
    // hierarchy output port's box terminal outside; none for a leaf box.
    const CDB_ATOM_OTERM* across = cdb_hier_get_equivalent_oterm(iterm);
    if (across == nullptr) return sinks;
    for (const CDB_ATOM_ITERM* sink : cdb_velp_routed_sinks(across))
        if (route_is_fabric_atom(sink->get_node())) sinks.push_back(const_cast<CDB_ATOM_ITERM*>(sink));
    return sinks;
}

bool route_design(CDB_ATOM_NETLIST& netlist, const U2B2_PORT_MAP_DB& db, const DEV_DEVICE& device,
                  CDB_RE_ROUTING& routing, const ROUTE_SETTINGS& settings, std::string* error, ROUTE_STATS* stats) {
    std::string scratch;
    std::string& err = error != nullptr ? *error : scratch;
    std::vector<DESIGN_NET> dnets;
    std::vector<ROUTE_NET> nets;
    std::vector<std::uint32_t> excluded = excluded_nodes(device);
    const ROUTING_GAPS gaps(routing);
    NET_BUILDER builder(db, device, excluded, routing, gaps, &dnets, &nets, &err);
    const KHD_DESIGN* design = KHD_ROOT::get() ? KHD_ROOT::get()->get_design() : nullptr;
    const CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    const bool chip_routing = chip != nullptr && chip->get_routing() == &routing;
    if (chip_routing) builder.set_hard_nodes(&chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard());
    if (!builder.build(netlist)) return false;
    std::vector<std::size_t> own_given(nets.size()), given(nets.size());  // overuse report
    std::vector<std::uint32_t> hidden;  // the full routings of depopulated partitions
    for (std::size_t k = 0; k < nets.size(); ++k) own_given[k] = nets[k].tree.size();
    if (chip_routing) {
        join_own_hidden_routing(hidden_partition_trees(*design), dnets, &nets, *device.get_route_info());
        hidden = hidden_partition_elements(*design, *device.get_route_info());
        append_hidden_partition_routing(hidden, nets, &excluded);
    }
    for (std::size_t k = 0; k < nets.size(); ++k) given[k] = nets[k].tree.size();
    if (!settings.problem_file.empty() && !write_problem(device, nets, settings.problem_file, &err)) return false;
    excluded.insert(excluded.end(), builder.held().begin(), builder.held().end());  // routing gaps
    ROUTER& router = route_router_for(device);
    const ROUTE_RESULT result = router.route(nets, settings, excluded, builder.end_pool());
    if (stats != nullptr) *stats = result.stats;
    if (!result.ok()) {
        if (result.failure.kind == ROUTE_FAILURE::KIND::NOT_CONVERGED)
            report_overuse(dnets, nets, own_given, given, excluded, hidden, *device.get_route_info());
        err = failure_text(result, dnets, nets, *device.get_route_info(), settings.max_iterations);
        return false;
    }
    // ---- interconnect registers left on a dead end ----
    for (CDB_ATOM_NODE* reg : builder.stranded_registers()) reg->clear_location();
    // ---- end interconnect registers left on a dead end ----
    for (std::size_t k = 0; k < dnets.size(); ++k)  // LPCLK clock networks
        if (drives_lpclk(dnets[k])) drive_row_clocks(*device.get_route_info()->get_route_graph(0), &nets[k]);
    write_trees(routing, gaps, dnets, nets);
    return true;
}

bool route_current_design(const U2B2_PORT_MAP_DB& db, CDB_RE_ROUTING* routing, std::string* error) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || routing == nullptr || routing->get_atom_netlist() == nullptr) {
        if (error != nullptr) *error = "Cannot route: no device, routing or netlist";
        return false;
    }
    return route_design(*routing->get_atom_netlist(), db, *device, *routing, ROUTE_SETTINGS::from_settings(), error);
}

}  // namespace suite
