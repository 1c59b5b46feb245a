/*
 * Navigates a routing tree with its hidden interconnect registers bridged, and maps between tree
 * nodes and netlist terminals. The tagged parent, child and sibling getters do the bridging by
 * swapping a hidden node for its partner; the tree walks and graph filters use them and so see one
 * tree where the forest holds several. Nodes are plain ids with -1 for none, which also ends the
 * tree walks. Iterators hold a pointer to the tree and look up links as they go, so the tree has
 * to outlive them. Terminal lookups also need a netlist to be set.
 */
#pragma once
// Views of a routing tree: the interconnect-register skip view, traversals,
// live-node ranges, terminal lookups and the graph filters.
//
// In the skip view every hidden register pair is transparent: the children
// of the register's output node appear as children of the element that
// holds the register, in the place of its data-input node.
#include <cstdint>
#include <iterator>
#include <vector>

#include "h/cdb_re_routing_detail_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/msg/msg.h"

// ---- port records --------------------------------------------------------------

inline bool CDB_RE_ROUTING_PORT_INFO::is_input_atom_port() const {
    return port_type.get_namespace().id() == KSYM_NS_INPUT_PORT;
}
inline bool CDB_RE_ROUTING_PORT_INFO::is_output_atom_port() const {
    return port_type.get_namespace().id() == KSYM_NS_OUTPUT_PORT;
}
inline CDB_ATOM_LOGICAL_PORT CDB_RE_ROUTING_PORT_INFO::get_logical_port() const {
    return CDB_ATOM_LOGICAL_PORT(atom_id, port_type, index);
}

// ---- skip view -------------------------------------------------------------------

inline bool CDB_RE_ROUTING::is_hidden(int n) const {
    // Accepts -1, so the getters can pass a forest link straight in without testing it first.
    return n >= 0 && static_cast<std::uint32_t>(n) < m_hidden_nodes.size() &&
           m_hidden_nodes[static_cast<std::uint32_t>(n)];
}

inline bool CDB_RE_ROUTING::is_routing_element(int n) const {
    return n >= 0 && cdb_re_routing_is_element(m_forest.value(n));
}

// n must be a port node, since its value is used as an index into port_info. With a delta of 3,
// node 100 has partner 103, whose own delta is then -3. The mark -32768 is not a distance, so
// partners found by delta lie at most 32767 ids away in either direction.
inline int CDB_RE_ROUTING::get_velp_partner(int n) const {
    const std::int16_t delta = port_info[m_forest.value(n)].partner_delta;
    if (delta == CDB_RE_ROUTING_FAR_PARTNER) return m_far_partners.at(n);
    return n + delta;
}

inline int CDB_RE_ROUTING::get_parent(int n, CDB_RE_ROUTING_VELP_SKIP) const {
    const int p = m_forest.parent(n);
    if (is_hidden(p)) return m_forest.parent(get_velp_partner(p));
    return p;
}

inline int CDB_RE_ROUTING::get_first_child(int n, CDB_RE_ROUTING_VELP_SKIP) const {
    const int c = m_forest.first_child(n);
    if (is_hidden(c)) return m_forest.first_child(get_velp_partner(c));
    return c;
}

inline int CDB_RE_ROUTING::get_last_child(int n, CDB_RE_ROUTING_VELP_SKIP) const {
    const int c = m_forest.last_child(n);
    if (is_hidden(c)) return m_forest.last_child(get_velp_partner(c));
    return c;
}

inline int CDB_RE_ROUTING::get_next_sibling(int n, CDB_RE_ROUTING_VELP_SKIP) const {
    const int s = m_forest.next_sibling(n);
    if (s != -1) {
        if (!is_hidden(s)) return s;
        // From A the next raw node is I, so the walk turns into O and returns X. Having a parent
        // is what tells a register input below an element from a register output at the top, which
        // must not be swapped for its partner here.
        if (m_forest.parent(s) != -1) return m_forest.first_child(get_velp_partner(s));
        // A hidden root: the next root that is not hidden.
        for (int r = m_forest.next_sibling(s); r != -1; r = m_forest.next_sibling(r))
            if (!is_hidden(r)) return r;
        return -1;
    }
    // Last child of a register's output: go on after the register's input
    // among the element's children.
    const int p = m_forest.parent(n);
    if (!is_hidden(p)) return -1;
    // From Y the raw list ends under O; going back through its partner I, the next sibling B is
    // found and returned.
    for (int t = m_forest.next_sibling(get_velp_partner(p)); t != -1; t = m_forest.next_sibling(t)) {
        if (!is_hidden(t)) return t;
        const int partner = get_velp_partner(t);
        // A sibling paired with p again would lead back to the children just listed, so it is
        // passed over.
        if (partner != p) return m_forest.first_child(partner);
    }
    return -1;
}

inline int CDB_RE_ROUTING::get_prev_sibling(int n) const {
    const int q = m_forest.prev_sibling(n);
    if (q != -1) {
        if (!is_hidden(q)) return q;
        if (m_forest.parent(q) != -1) return m_forest.last_child(get_velp_partner(q));
        // A hidden root: the previous root that is not hidden.
        for (int r = m_forest.prev_sibling(q); r != -1; r = m_forest.prev_sibling(r))
            if (!is_hidden(r)) return r;
        return -1;
    }
    // First child of a register's output: go on before the register's
    // input among the element's children.
    const int p = m_forest.parent(n);
    if (p == -1 || !is_hidden(p)) return -1;
    for (int t = m_forest.prev_sibling(get_velp_partner(p)); t != -1; t = m_forest.prev_sibling(t)) {
        if (!is_hidden(t)) return t;
        const int partner = get_velp_partner(t);
        if (partner != p) return m_forest.last_child(partner);
    }
    return -1;
}

// A node below a register climbs through it, so X gives the root above E and not O. A node that is
// a raw root is returned as it is, even a hidden one such as O.
inline int CDB_RE_ROUTING::find_root(int n) const {
    if (m_forest.parent(n) == -1) return n;
    int root = n;
    for (int p = get_parent(n, CDB_RE_ROUTING_VELP_SKIP()); p != -1; p = get_parent(p, CDB_RE_ROUTING_VELP_SKIP()))
        root = p;
    return root;
}

// ---- lookups ---------------------------------------------------------------------

inline int CDB_RE_ROUTING::find_source_node(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_LOGICAL_PORT& port) const {
    KORVANE_CHECK(m_atom_netlist);
    // An unknown terminal, a hidden source node and a port that differs from the recorded one all
    // give -1, so a result other than -1 is a visible node for exactly this terminal and port.
    auto it = m_source_table.find(oterm);
    if (it == m_source_table.end()) return -1;
    const int n = it->second;
    if (is_hidden(n)) return -1;
    if (!(port_info[m_forest.value(n)].get_logical_port() == port)) return -1;
    return n;
}

inline const CDB_RE_ROUTING::SINK_ENTRY& CDB_RE_ROUTING::find_sink_nodes(const CDB_ATOM_ITERM* iterm,
                                                                         const CDB_ATOM_LOGICAL_PORT& port) const {
    KORVANE_CHECK(m_atom_netlist);
    // The reference handed out is the tree's own entry, or the shared empty one when nothing
    // matches, so callers test for a miss with empty().
    auto it = m_sink_table.find(iterm);
    if (it == m_sink_table.end()) return m_empty_sink_entry;
    const SINK_ENTRY& entry = it->second;
    if (entry.empty()) return m_empty_sink_entry;
    // The first sink node speaks for the entry, even when later ones are visible.
    const int first = entry[0];
    if (is_hidden(first)) return m_empty_sink_entry;
    if (!(port_info[m_forest.value(first)].get_logical_port() == port)) return m_empty_sink_entry;
    return entry;
}

inline int CDB_RE_ROUTING::find_sink(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_LOGICAL_PORT& port) const {
    const SINK_ENTRY& entry = find_sink_nodes(iterm, port);
    return entry.empty() ? -1 : entry[0];
}

inline const CDB_RE_ROUTING::SINK_ENTRY& CDB_RE_ROUTING::find_sink_entry(const CDB_ATOM_ITERM* iterm,
                                                                         const CDB_ATOM_LOGICAL_PORT& port) const {
    return find_sink_nodes(iterm, port);
}

// The port is taken from the terminal itself; if the recorded port differs from it, the answer is
// the empty entry.
inline const CDB_RE_ROUTING::SINK_ENTRY& CDB_RE_ROUTING::get_sink_entry(const CDB_ATOM_ITERM* iterm) const {
    return find_sink_nodes(iterm, CDB_ATOM_LOGICAL_PORT(iterm));
}

inline int CDB_RE_ROUTING::get_sink_id(const CDB_ATOM_ITERM* iterm) const {
    const SINK_ENTRY& entry = get_sink_entry(iterm);
    return entry.empty() ? -1 : entry[0];
}

// port_id is the value of a port node, not its node id, and has to lie within port_info. ports
// runs parallel to port_info but holds unions, so the record's port type decides which pointer may
// be read: oterm for an output port, iterm for an input port.
inline CDB_ATOM_OTERM* CDB_RE_ROUTING::get_port_oterm(VALUE port_id) const {
    KORVANE_CHECK(m_atom_netlist);
    KORVANE_CHECK(port_info[port_id].is_output_atom_port());
    KORVANE_CHECK(ports.size() == port_info.size());
    return ports[port_id].oterm;
}

inline CDB_ATOM_ITERM* CDB_RE_ROUTING::get_port_iterm(VALUE port_id) const {
    KORVANE_CHECK(m_atom_netlist);
    KORVANE_CHECK(port_info[port_id].is_input_atom_port());
    KORVANE_CHECK(ports.size() == port_info.size());
    return ports[port_id].iterm;
}

// ---- iterators -------------------------------------------------------------------

// Live node ids upwards; erased records and hidden nodes skipped.
class CDB_RE_ROUTING::VISIBLE_NODE_ITERATOR {
public:
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using reference = int;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    VISIBLE_NODE_ITERATOR() = default;
    VISIBLE_NODE_ITERATOR(const CDB_RE_ROUTING* routing, FOREST::NODE_ITERATOR it)
        : m_routing(routing), m_it(it) {
        skip_hidden();
    }

    int operator*() const { return *m_it; }
    VISIBLE_NODE_ITERATOR& operator++() {
        m_it.increment();
        skip_hidden();
        return *this;
    }
    VISIBLE_NODE_ITERATOR operator++(int) {
        VISIBLE_NODE_ITERATOR old = *this;
        ++*this;
        return old;
    }
    bool operator==(const VISIBLE_NODE_ITERATOR& o) const { return m_it == o.m_it; }
    const CDB_RE_ROUTING* routing() const { return m_routing; }

    void skip_hidden() {
        // The size test stops the loop at the end of the forest, where a further step would run
        // past it.
        const int n = m_routing->m_forest.size();
        while (*m_it < n && m_routing->is_hidden(*m_it)) m_it.increment();
    }

private:
    const CDB_RE_ROUTING* m_routing = nullptr;
    FOREST::NODE_ITERATOR m_it;
};

// A node id together with its tree.
class CDB_RE_ROUTING::NODE_REF {
public:
    // Holds no copy of the node: value() reads the forest at each call, so a changed value shows
    // through and the tree must outlive the reference.
    NODE_REF(const CDB_RE_ROUTING* routing, int id) : m_routing(routing), m_id(id) {}
    int id() const { return m_id; }
    const CDB_RE_ROUTING& routing() const { return *m_routing; }
    VALUE value() const { return m_routing->m_forest.value(m_id); }
    bool operator==(const NODE_REF& o) const { return m_routing == o.m_routing && m_id == o.m_id; }

private:
    const CDB_RE_ROUTING* m_routing;
    int m_id;
};

class CDB_RE_ROUTING::NODE_REF_ITERATOR {
public:
    using value_type = NODE_REF;
    using difference_type = std::ptrdiff_t;
    using reference = NODE_REF;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    NODE_REF_ITERATOR() = default;
    explicit NODE_REF_ITERATOR(VISIBLE_NODE_ITERATOR it) : m_it(it) {}

    NODE_REF operator*() const { return NODE_REF(m_it.routing(), *m_it); }
    NODE_REF_ITERATOR& operator++() {
        ++m_it;
        return *this;
    }
    NODE_REF_ITERATOR operator++(int) {
        NODE_REF_ITERATOR old = *this;
        ++m_it;
        return old;
    }
    bool operator==(const NODE_REF_ITERATOR& o) const { return m_it == o.m_it; }

private:
    VISIBLE_NODE_ITERATOR m_it;
};

// Children of a node in the skip view (or the visible roots).
class CDB_RE_ROUTING::VISIBLE_CHILD_ITERATOR {
public:
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using reference = int;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    VISIBLE_CHILD_ITERATOR() = default;
    VISIBLE_CHILD_ITERATOR(const CDB_RE_ROUTING* routing, int n) : m_routing(routing), m_node(n) {}

    int operator*() const { return m_node; }
    VISIBLE_CHILD_ITERATOR& operator++() {
        // get_next_sibling() bridges registers and passes over hidden roots, so the same step
        // serves for children and for roots.
        m_node = m_routing->get_next_sibling(m_node, CDB_RE_ROUTING_VELP_SKIP());
        return *this;
    }
    VISIBLE_CHILD_ITERATOR operator++(int) {
        VISIBLE_CHILD_ITERATOR old = *this;
        ++*this;
        return old;
    }
    bool operator==(const VISIBLE_CHILD_ITERATOR& o) const { return m_node == o.m_node; }

private:
    const CDB_RE_ROUTING* m_routing = nullptr;
    int m_node = -1;
};

// Pre-order in the skip view below a stop node (-1: over the whole forest,
// tree after tree).
class CDB_RE_ROUTING::PRE_ORDER_ITERATOR {
public:
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using reference = int;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    PRE_ORDER_ITERATOR() = default;
    PRE_ORDER_ITERATOR(const CDB_RE_ROUTING* routing, int n, int stop) : m_routing(routing), m_node(n), m_stop(stop) {}

    int operator*() const { return m_node; }
    PRE_ORDER_ITERATOR& operator++() {
        increment();
        return *this;
    }
    PRE_ORDER_ITERATOR operator++(int) {
        PRE_ORDER_ITERATOR old = *this;
        increment();
        return old;
    }
    bool operator==(const PRE_ORDER_ITERATOR& o) const { return m_node == o.m_node; }
    int stop() const { return m_stop; }

    // Goes down first, otherwise along, otherwise up until an ancestor has a next sibling. Under
    // E, with A, X, Y, B all leaves, the order is E, A, X, Y, B; from B the climb meets the stop
    // node E and the walk ends. With stop -1 the climb reaches the roots and goes on to the next
    // tree.
    void increment() {
        const CDB_RE_ROUTING_VELP_SKIP skip;
        const int c = m_routing->get_first_child(m_node, skip);
        if (c != -1) {
            m_node = c;
            return;
        }
        // The stop node's own siblings lie outside the walk.
        for (int n = m_node; n != -1 && n != m_stop; n = m_routing->get_parent(n, skip)) {
            const int s = m_routing->get_next_sibling(n, skip);
            if (s != -1) {
                m_node = s;
                return;
            }
        }
        m_node = -1;
    }

private:
    const CDB_RE_ROUTING* m_routing = nullptr;
    int m_node = -1;
    int m_stop = -1;
};

// The leaves of a subtree, left to right, in the skip view; the walk ends
// when it climbs back to the stop node (at once when the stop node is the
// leaf itself).
class CDB_RE_ROUTING::POST_ORDER_ITERATOR {
public:
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using reference = int;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    POST_ORDER_ITERATOR() = default;
    POST_ORDER_ITERATOR(const CDB_RE_ROUTING* routing, int n, int stop)
        : m_routing(routing), m_node(n), m_stop(stop) {}

    int operator*() const { return m_node; }
    POST_ORDER_ITERATOR& operator++() {
        increment();
        return *this;
    }
    POST_ORDER_ITERATOR operator++(int) {
        POST_ORDER_ITERATOR old = *this;
        increment();
        return old;
    }
    bool operator==(const POST_ORDER_ITERATOR& o) const { return m_node == o.m_node; }
    int stop() const { return m_stop; }

    // Let X have a child L: the leaves of E are then A, L, Y, B. From L the step goes up to X,
    // which is passed over, and then on to Y. From B it goes up to E, the stop node, and the walk
    // ends.
    void increment() {
        if (m_node == m_stop) {
            m_node = -1;
            return;
        }
        int n = m_routing->leftmost_leaf(m_node);
        for (;;) {
            n = step(n);
            if (n == -1 || n == m_stop) {
                m_node = -1;
                return;
            }
            // A node with children was reached by climbing, so its leaves are already done; a node
            // without children is the next leaf.
            if (!has_children(n)) break;
        }
        m_node = n;
    }

private:
    bool has_children(int n) const { return m_routing->get_first_child(n, CDB_RE_ROUTING_VELP_SKIP()) != -1; }
    int step(int n) const {
        const CDB_RE_ROUTING_VELP_SKIP skip;
        const int s = m_routing->get_next_sibling(n, skip);
        if (s != -1) return m_routing->leftmost_leaf(s);
        return m_routing->get_parent(n, skip);
    }

    const CDB_RE_ROUTING* m_routing = nullptr;
    int m_node = -1;
    int m_stop = -1;
};

// ---- ranges ----------------------------------------------------------------------

inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::VISIBLE_NODE_ITERATOR> CDB_RE_ROUTING::visible_nodes() const {
    return {VISIBLE_NODE_ITERATOR(this, m_forest.nodes().begin()), VISIBLE_NODE_ITERATOR(this, m_forest.nodes().end())};
}
inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::VISIBLE_NODE_ITERATOR> CDB_RE_ROUTING::nodes() const {
    return visible_nodes();
}
inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::NODE_REF_ITERATOR> CDB_RE_ROUTING::node_refs() const {
    const auto r = visible_nodes();
    return {NODE_REF_ITERATOR(r.first), NODE_REF_ITERATOR(r.last)};
}

// Roots are chained as siblings; -1 means that there are no roots or that all of them are hidden.
inline int CDB_RE_ROUTING::first_visible_root() const {
    int r = m_forest.first_root();
    while (r != -1 && is_hidden(r)) r = m_forest.next_sibling(r);
    return r;
}

inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::VISIBLE_CHILD_ITERATOR> CDB_RE_ROUTING::visible_children(int n) const {
    return {VISIBLE_CHILD_ITERATOR(this, get_first_child(n, CDB_RE_ROUTING_VELP_SKIP())), VISIBLE_CHILD_ITERATOR(this, -1)};
}
inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::VISIBLE_CHILD_ITERATOR> CDB_RE_ROUTING::visible_children() const {
    return {VISIBLE_CHILD_ITERATOR(this, first_visible_root()), VISIBLE_CHILD_ITERATOR(this, -1)};
}

inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::PRE_ORDER_ITERATOR> CDB_RE_ROUTING::pre_order(int n) const {
    return {PRE_ORDER_ITERATOR(this, n, n), PRE_ORDER_ITERATOR(this, -1, n)};
}
inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::PRE_ORDER_ITERATOR> CDB_RE_ROUTING::pre_order() const {
    return {PRE_ORDER_ITERATOR(this, first_visible_root(), -1), PRE_ORDER_ITERATOR(this, -1, -1)};
}

inline int CDB_RE_ROUTING::leftmost_leaf(int n) const {
    for (int c = get_first_child(n, CDB_RE_ROUTING_VELP_SKIP()); c != -1; c = get_first_child(c, CDB_RE_ROUTING_VELP_SKIP()))
        n = c;
    return n;
}
inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::POST_ORDER_ITERATOR> CDB_RE_ROUTING::leaves(int n) const {
    return {POST_ORDER_ITERATOR(this, leftmost_leaf(n), n), POST_ORDER_ITERATOR(this, -1, n)};
}

// Lists inner nodes too, unlike leaves(), and ends with root: with L below X, starting at A gives
// A, L, X, Y, B, E. A later starting leaf leaves out what lies before it, so the full subtree
// needs leftmost_leaf(root) as first_leaf. A first_leaf of -1 gives an empty list.
inline std::vector<int> CDB_RE_ROUTING::postorder_nodes(int root, int first_leaf) const {
    const CDB_RE_ROUTING_VELP_SKIP skip;
    std::vector<int> order;
    for (int n = first_leaf; n != -1;) {
        order.push_back(n);
        // Tested after the push so that root is in the list, and before the sibling lookup so that
        // the walk does not leave the subtree.
        if (n == root) break;
        const int s = get_next_sibling(n, skip);
        n = s != -1 ? leftmost_leaf(s) : get_parent(n, skip);
    }
    return order;
}

// ---- graph filters ---------------------------------------------------------------
// Only routing-element nodes take part; an edge's graph is the top-level
// graph of the two element values.

template <class ROUTE_INFO>
int CDB_RE_ROUTING::get_parent_in_graph(int n, int graph, const ROUTE_INFO& route_info) const {
    if (!is_routing_element(n)) return -1;
    // The parent is the one in the view, so an element below a register is joined to the element
    // that holds the register, and route_info is asked about that pair.
    const int p = get_parent(n, CDB_RE_ROUTING_VELP_SKIP());
    if (!is_routing_element(p)) return -1;
    return static_cast<int>(route_info.get_top_level_graph_from_edge(m_forest.value(p), m_forest.value(n), 0)) == graph
               ? p
               : -1;
}

template <class ROUTE_INFO>
int CDB_RE_ROUTING::get_first_child_in_graph(int n, int graph, const ROUTE_INFO& route_info) const {
    if (!is_routing_element(n)) return -1;
    const CDB_RE_ROUTING_VELP_SKIP skip;
    // Children of one element may lie in different graphs, so ports and edges of other graphs are
    // passed over and do not end the search.
    for (int c = get_first_child(n, skip); c != -1; c = get_next_sibling(c, skip)) {
        if (is_routing_element(c) &&
            static_cast<int>(route_info.get_top_level_graph_from_edge(m_forest.value(n), m_forest.value(c), 0)) == graph)
            return c;
    }
    return -1;
}

template <class ROUTE_INFO>
bool CDB_RE_ROUTING::touches_graph(int n, int graph, const ROUTE_INFO& route_info) const {
    // An element where two graphs meet touches both: with its parent edge in graph 1 and a child
    // edge in graph 2, it has a parent in the first and is a root in the second.
    return is_routing_element(n) &&
           (get_parent_in_graph(n, graph, route_info) != -1 || get_first_child_in_graph(n, graph, route_info) != -1);
}

template <class ROUTE_INFO>
int CDB_RE_ROUTING::get_next_in_graph(int n, int graph, const ROUTE_INFO& route_info) const {
    const CDB_RE_ROUTING_VELP_SKIP skip;
    // With a parent in the graph the search stays among that parent's later children; without one,
    // n counts as a root and the search moves on to the next root.
    const int p = get_parent_in_graph(n, graph, route_info);
    if (p != -1) {
        for (int s = get_next_sibling(n, skip); s != -1; s = get_next_sibling(s, skip)) {
            if (is_routing_element(s) &&
                static_cast<int>(route_info.get_top_level_graph_from_edge(m_forest.value(p), m_forest.value(s), 0)) ==
                    graph)
                return s;
        }
        return -1;
    }
    // The next root of a subtree in the graph, in pre-order over the forest.
    PRE_ORDER_ITERATOR it(this, n, -1);
    // The walk also enters the subtree of n, since the graph may start afresh below an edge of
    // another graph. Nodes that have a parent in the graph are not roots and are passed over.
    for (it.increment(); *it != -1; it.increment()) {
        const int m = *it;
        if (touches_graph(m, graph, route_info) && get_parent_in_graph(m, graph, route_info) == -1) return m;
    }
    return -1;
}

template <class ROUTE_INFO>
bool CDB_RE_ROUTING::is_inside_graph_2(int n, const ROUTE_INFO& route_info) const {
    if (!is_routing_element(n)) return false;
    const VALUE v = m_forest.value(n);
    const int p = get_parent(n, CDB_RE_ROUTING_VELP_SKIP());
    // An element with no element above it is not turned away, as there is no parent edge to judge.
    if (is_routing_element(p) && route_info.get_top_level_graph_from_edge(m_forest.value(p), v, 0) != 2) return false;
    // The element's own children: a register input below it is a port and
    // keeps the element out.
    for (int c = m_forest.first_child(n); c != -1; c = m_forest.next_sibling(c)) {
        const VALUE cv = m_forest.value(c);
        // Has to come before the element test, which the none value would fail.
        if (cv == CDB_RE_ROUTING_NONE_VALUE) continue;
        if (!cdb_re_routing_is_element(cv)) return false;
        if (route_info.get_top_level_graph_from_edge(v, cv, 0) != 2) return false;
    }
    return true;
}

template <class ITERM_SET>
bool CDB_RE_ROUTING::is_sink_port_not_excluded(int n, const ITERM_SET& excluded) const {
    const VALUE v = m_forest.value(n);
    // Elements and the none value both have the top bit set, so they are turned away before the
    // value is used as an index into port_info.
    if (!cdb_re_routing_is_port(v) || !port_info[v].is_input_atom_port()) return false;
    // The set holds terminals, not nodes, so one excluded terminal covers all of its sink nodes.
    return !excluded.contains(get_port_iterm(v));
}
