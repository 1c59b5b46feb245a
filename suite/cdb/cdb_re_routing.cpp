// Routing-tree library: the routing tree and its modifier.
#include "suite/cdb/cdb_re_routing.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <ostream>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/msg/msg.h"

namespace {

CDB_RE_ROUTING_PORT_INFO port_info_of(const CDB_ATOM_LOGICAL_PORT& lp) {
    return CDB_RE_ROUTING_PORT_INFO{lp.get_atom_id(), lp.get_port(), lp.get_index(), 0};
}

// ---- change journal of the netlist change library ----
// Every edit of the trees tells an open journal first.
void journal_routing(CDB_RE_ROUTING& routing) {
    // The edits call this after their argument checks and before their first write, so the journal
    // is told while the tree is still as it was.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->routing_will_change(routing);
}
// ---- end change journal of the netlist change library ----

}  // namespace

// ---- construction ---------------------------------------------------------------

CDB_RE_ROUTING::CDB_RE_ROUTING() { new_element_generation(); }

CDB_RE_ROUTING::CDB_RE_ROUTING(CDB_ATOM_NETLIST* netlist) {
    m_atom_netlist = netlist;
    new_element_generation();
}

// The base starts from its defaults, so what copy_from does not carry over, such as listeners and
// undo logs, stays with the source. log_whole relies on this: its copy has no logs to feed.
CDB_RE_ROUTING::CDB_RE_ROUTING(const CDB_RE_ROUTING& other) : CDB_RE_ROUTING_FIELDS() { copy_from(other); }

CDB_RE_ROUTING& CDB_RE_ROUTING::operator=(const CDB_RE_ROUTING& other) {
    if (&other != this) {
        journal_routing(*this);  // change journal
        copy_from(other);
    }
    return *this;
}

// Logs may outlive the tree. Clearing their back pointer makes a later detach return early instead
// of reaching into a destroyed tree.
CDB_RE_ROUTING::~CDB_RE_ROUTING() {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) log->m_routing = nullptr;
}

void CDB_RE_ROUTING::copy_from(const CDB_RE_ROUTING& other) {
    // Must come before the first assignment: the attached logs build their snapshot from the tree
    // as it still stands.
    log_whole();
    m_forest = other.m_forest;
    port_info = other.port_info;
    ports = other.ports;
    m_sink_table = other.m_sink_table;
    m_source_table = other.m_source_table;
    m_atom_netlist = other.m_atom_netlist;
    m_hidden_nodes = other.m_hidden_nodes;
    m_far_partners.clear();
    for (const auto& [id, partner] : other.m_far_partners) m_far_partners.insert(id, partner);
    m_element_users = other.m_element_users;
    // The copied counts may differ from the old ones at any element, so a new generation number
    // stands for the change instead of a list of elements.
    new_element_generation();
    m_free_ports = other.m_free_ports;
    m_attach_traverse = other.m_attach_traverse;
    m_erase_count = other.m_erase_count;
    m_change_count = other.m_change_count;
}

// Empties trees, ports and tables but keeps the attached netlist, the listeners and the change
// counters.
void CDB_RE_ROUTING::clear() {
    journal_routing(*this);  // change journal
    log_whole();
    m_forest.clear();
    port_info.clear();
    ports.clear();
    m_sink_table.clear();
    m_source_table.clear();
    m_hidden_nodes.resize(0);
    m_far_partners.clear();
    m_element_users.clear();
    new_element_generation();
    m_free_ports.clear();
}

// ---- element use ----
void CDB_RE_ROUTING::new_element_generation() {
    // One counter serves all routings, so two trees never share a generation number and a tree
    // that is overwritten gets a fresh one. It starts at 1.
    static std::atomic<std::uint64_t> next{1};
    m_element_generation = next.fetch_add(1);
    m_changed_elements.clear();
    m_element_changed.clear();
}

namespace {

// Grows an array by routing-graph node to n entries. The arrays run to the
// graph's size (5.8 million elements on duskar_m1, 57 million on duskar_xl):
// the first growth reserves the current device's whole graph, address space
// only, so the array never moves again; without a device, or beyond it, it
// keeps a sixteenth to spare. Their storage comes zero-filled from the
// system: a design's routing writes the pages of the elements it uses and
// no others (zeroing the arrays up to their highest element was most of a
// small design's port translation, nearly all of it first touches of pages).
template <class T>
void grow_by_node(suite::ZEROED_VECTOR<T>& v, std::size_t n) {
    if (n > v.capacity()) {
        // With a capacity of 1600 and n = 1601 this asks for 1600 + 100 = 1700 entries; the
        // device's graph, if n fits in it, can only raise that.
        std::size_t want = std::max(n, v.capacity() + v.capacity() / 16);
        if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
            if (const DYGR_ROUTE_GRAPH* graph = device->data().graph.get(); graph != nullptr && n <= graph->get_node_count())
                want = std::max<std::size_t>(want, graph->get_node_count());
        v.reserve(want);
    }
    v.resize(n);
}

}  // namespace

void CDB_RE_ROUTING::count_element(VALUE value, int delta) {
    // Callers pass any node value here; ports and virtual nodes occupy no element and are left out
    // of the counts.
    if (!cdb_re_routing_is_element(value) || value == CDB_RE_ROUTING_NONE_VALUE) return;
    const std::uint32_t node = value & ~CDB_RE_ROUTING_ELEMENT_BIT;
    // The array must reach the node before it is logged or counted. Entries grown after a log's
    // attach need no saving, as undo cuts the array back to its old size.
    if (node >= m_element_users.size()) grow_by_node(m_element_users, static_cast<std::size_t>(node) + 1);
    // The log has to read the old count, so it comes before the addition.
    log_element(node);
    m_element_users[node] = static_cast<std::uint16_t>(m_element_users[node] + delta);
    mark_element_changed(node);
}

void CDB_RE_ROUTING::mark_element_changed(std::uint32_t node) {
    if (node >= m_element_changed.size())
        grow_by_node(m_element_changed, std::max<std::size_t>(m_element_users.size(), node + 1));
    // The flag keeps the list free of duplicates: an element counted up and then down again
    // between two takes is listed once, even though its count is back where it was.
    if (!m_element_changed[node]) {
        m_element_changed[node] = 1;
        m_changed_elements.push_back(node);
    }
}

// Hands over the list and starts a new one. Flags are lowered for the listed nodes alone, so the
// cost follows the number of changes and not the size of the graph.
std::vector<std::uint32_t> CDB_RE_ROUTING::take_changed_elements() {
    std::vector<std::uint32_t> out;
    out.swap(m_changed_elements);
    for (std::uint32_t node : out) m_element_changed[node] = 0;
    return out;
}
// ---- end element use ----

void CDB_RE_ROUTING::attach_atom_netlist(CDB_ATOM_NETLIST* netlist, CDB_TRAVERSE traverse) {
    // Terminals and both tables are rebuilt for the whole tree, so undo logs take a full snapshot
    // first rather than entry by entry.
    log_whole();
    m_atom_netlist = netlist;
    m_attach_traverse = traverse;
    m_sink_table.clear();
    m_source_table.clear();
    ports.clear();
    // Without a netlist the trees stay, but the terminal array is empty; register_node then finds
    // no terminals and leaves the tables empty.
    if (netlist == nullptr) return;
    ports.assign(port_info.size(), CDB_RE_ROUTING_PORT_TERM{nullptr});

    // Atoms by id across the walk the traversal asks for; a local walk
    // needs only the netlist's own id table.
    std::unordered_map<std::uint32_t, CDB_ATOM_NODE*> atoms;
    if (traverse != CDB_TRAVERSE::LOCAL) {
        for (CDB_ATOM_NODE* atom : netlist->nodes(traverse)) atoms[atom->get_id()] = atom;
    }
    for (VALUE p = 0; p < port_info.size(); ++p) {
        const PORT_INFO& info = port_info[p];
        if (info.port_type.is_null()) continue;  // a freed port id
        const CDB_ATOM_LOGICAL_PORT lp = info.get_logical_port();
        // The lookup starts from the given netlist; a wider traversal replaces it with the atom's
        // own netlist if the walk met the atom.
        CDB_ATOM_NETLIST* home = netlist;
        if (traverse != CDB_TRAVERSE::LOCAL) {
            auto it = atoms.find(info.atom_id);
            if (it != atoms.end()) home = it->second->get_parent_netlist();
        }
        if (info.is_input_atom_port())
            ports[p].iterm = home->find_iterm(lp);
        else
            ports[p].oterm = home->find_oterm(lp);
    }
    // Comes last because register_node reads the terminals just found. Hidden register nodes are
    // entered like the others.
    for (int n : m_forest.nodes()) register_node(n);
}

int CDB_RE_ROUTING::num_visible_nodes() const {
    int count = 0;
    for (int n : m_forest.nodes())
        if (!is_hidden(n)) ++count;
    return count;
}

// Copies another tree's nodes into this one, merging where both hold the same route. id_map turns
// the other tree's element ids, without their element bit, into ids of this tree. The result is
// true if nodes were copied, false if the other tree was empty or all of it was already here.
bool CDB_RE_ROUTING::merge_partition(const CDB_RE_ROUTING& from, std::function<unsigned int(unsigned int)> id_map) {
    KORVANE_CHECK_TEXT_IN("SUITE", &from != this, "&from != this");
    if (from.m_forest.empty()) return false;
    journal_routing(*this);  // change journal
    log_whole();  // a bulk copy: undo logs keep the tree as it was

    // This tree's ports by what they stand for, and its visible roots by port.
    using KEY = std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>;
    // Port ids are private to a tree, so ports are matched by atom id, port type and index.
    auto key_of = [](const PORT_INFO& info) { return KEY{info.atom_id, info.port_type.id(), info.index}; };
    std::map<KEY, VALUE> port_by_key;
    for (VALUE p = 0; p < port_info.size(); ++p)
        if (!port_info[p].port_type.is_null()) port_by_key.emplace(key_of(port_info[p]), p);
    // Virtual roots and element roots have no port to match by, so they are not entered and their
    // trees are copied rather than merged.
    std::unordered_map<VALUE, int> root_by_port;
    for (int r = m_forest.first_root(); r != -1; r = m_forest.next_sibling(r))
        if (!is_hidden(r) && cdb_re_routing_is_port(m_forest.value(r))) root_by_port.emplace(m_forest.value(r), r);

    std::unordered_map<VALUE, VALUE> port_map;
    auto map_value = [&](VALUE v) -> VALUE {
        if (v == CDB_RE_ROUTING_NONE_VALUE) return v;
        // The element bit is taken off before the mapping and put back after it, whatever id_map
        // returns in that bit.
        if (cdb_re_routing_is_element(v))
            return CDB_RE_ROUTING_ELEMENT_BIT | (id_map(v & ~CDB_RE_ROUTING_ELEMENT_BIT) & ~CDB_RE_ROUTING_ELEMENT_BIT);
        if (auto it = port_map.find(v); it != port_map.end()) return it->second;
        PORT_INFO info = from.port_info[v];
        KORVANE_CHECK_TEXT_IN("SUITE", !info.port_type.is_null(), "a node of a freed port");
        // The distance to a register partner counts node ids of the other tree and means nothing
        // here; link_partners sets it again once both nodes exist.
        info.partner_delta = 0;
        VALUE mine;
        if (auto it = port_by_key.find(key_of(info)); it != port_by_key.end()) {
            mine = it->second;
        } else {
            // The terminal is still unknown; attaching the netlist at the end fills it in.
            mine = new_port(info, CDB_RE_ROUTING_PORT_TERM{nullptr});
            port_by_key.emplace(key_of(info), mine);
        }
        port_map.emplace(v, mine);
        return mine;
    };

    bool added = false;
    std::unordered_map<int, int> made;  // from's node -> this tree's node, of copied nodes
    std::vector<int> hidden;            // from's hidden nodes copied
    std::unordered_map<int, int> met;   // from's register inputs -> the same register's input here
    auto copy_subtree = [&](int src, int dst_parent) {
        // Pre-order visits a parent before its children, so the parent's copy is already in the
        // map when a child asks for it.
        for (int n : from.m_forest.pre_order(src)) {
            const VALUE v = map_value(from.m_forest.value(n));
            // The top of the subtree hangs under the given parent, where -1 makes it a root; the
            // nodes below follow their own parents.
            const int parent = n == src ? dst_parent : made.at(from.m_forest.parent(n));
            const int m = parent == -1 ? m_forest.append_root(v) : m_forest.append_child(parent, v);
            count_element(v, 1);
            made[n] = m;
            if (from.is_hidden(n)) hidden.push_back(n);
        }
        added = true;
    };
    // Children of src into dst: the same value merges; a register input
    // merges only with the same register's input, whose output then takes
    // the other output's children.
    auto merge_children = [&](int src_root, int dst_root) {
        // A work list replaces recursion, so long routes do not use up the call stack.
        std::vector<std::pair<int, int>> work{{src_root, dst_root}};
        while (!work.empty()) {
            const auto [src, dst] = work.back();
            work.pop_back();
            for (int c = from.m_forest.first_child(src); c != -1; c = from.m_forest.next_sibling(c)) {
                const VALUE cv = map_value(from.m_forest.value(c));
                const bool c_hidden = from.is_hidden(c);
                int same = -1;
                // Value and hidden state must both agree: an ordinary sink and a register's input
                // on the same port are different routes.
                for (int d = m_forest.first_child(dst); d != -1; d = m_forest.next_sibling(d))
                    if (is_hidden(d) == c_hidden && m_forest.value(d) == cv) {
                        same = d;
                        break;
                    }
                if (same == -1)
                    copy_subtree(c, dst);
                else if (c_hidden)
                    met.emplace(c, same);
                else
                    work.emplace_back(c, same);
            }
        }
    };
    // Two passes over the roots: the visible trees first, since they show which register inputs
    // were met here, then the register outputs, which depend on that.
    for (int r = from.m_forest.first_root(); r != -1; r = from.m_forest.next_sibling(r)) {
        if (from.is_hidden(r)) continue;  // a register's output: after the trees holding its input
        const VALUE v = map_value(from.m_forest.value(r));
        auto root = cdb_re_routing_is_port(v) ? root_by_port.find(v) : root_by_port.end();
        if (root == root_by_port.end()) {
            copy_subtree(r, -1);
            if (cdb_re_routing_is_port(v)) root_by_port.emplace(v, made.at(r));
        } else {
            merge_children(r, root->second);
        }
    }
    for (int r = from.m_forest.first_root(); r != -1; r = from.m_forest.next_sibling(r)) {
        if (!from.is_hidden(r)) continue;
        // If the register's input was merged, its output exists here too and takes over the
        // children; otherwise the output's tree is copied whole and linked below.
        auto input = met.find(from.get_velp_partner(r));
        if (input == met.end())
            copy_subtree(r, -1);
        else
            merge_children(r, get_velp_partner(input->second));
    }
    // Pairs are linked after all copying, because the two sides lie in different trees and both
    // must have their new node ids.
    for (int n : hidden) {
        const int partner = from.get_velp_partner(n);
        // When both sides were copied, the one with the lower id in the other tree does the
        // linking, so each pair is linked once.
        if (n > partner && made.count(partner) != 0) continue;  // linked from the partner's side
        // Keeps a pair that was stored as far in the far table, even if the new ids lie close
        // together.
        const bool far = from.port_info[from.m_forest.value(n)].partner_delta == CDB_RE_ROUTING_FAR_PARTNER;
        link_partners(made.at(n), made.at(partner), far);
        set_hidden(made.at(n), true);
        set_hidden(made.at(partner), true);
    }
    // The tables learn the new nodes through the attachment.
    if (m_atom_netlist != nullptr) attach_atom_netlist(m_atom_netlist, m_attach_traverse);
    return added;
}

// ---- ports and tables -------------------------------------------------------------

CDB_RE_ROUTING::VALUE CDB_RE_ROUTING::new_port(const PORT_INFO& info, CDB_RE_ROUTING_PORT_TERM term) {
    // The terminal array can be shorter than the port array when no netlist is attached; both must
    // have equal length before an entry is added to each.
    if (ports.size() != port_info.size()) ports.resize(port_info.size(), CDB_RE_ROUTING_PORT_TERM{nullptr});
    // Freed ids are used again, the latest first, so a port id is meaningful just as long as a
    // node uses it.
    if (!m_free_ports.empty()) {
        const VALUE p = m_free_ports.back();
        // The log needs the list's last entry before it is taken off.
        log_free_port(m_free_ports.size() - 1);
        m_free_ports.pop_back();
        log_port(p);
        port_info[p] = info;
        ports[p] = term;
        return p;
    }
    // A port id must stay below the element bit, since that bit is what tells an element from a
    // port in a node's value.
    KORVANE_CHECK_TEXT_IN("SUITE", port_info.size() < CDB_RE_ROUTING_ELEMENT_BIT, "port ids exhausted");
    port_info.push_back(info);
    ports.push_back(term);
    return static_cast<VALUE>(port_info.size() - 1);
}

// A null port type marks the id as free; attaching and merging skip such entries, and append_child
// refuses them. The caller must have removed the last node that uses the port.
void CDB_RE_ROUTING::free_port(VALUE port_id) {
    log_port(port_id);
    port_info[port_id] = PORT_INFO{0, KSYM(), 0, 0};
    if (port_id < ports.size()) ports[port_id].iterm = nullptr;
    m_free_ports.push_back(port_id);
}

// All sink nodes of one input share a port: with a node already in the table its port id is
// reused, otherwise a new port is made. The caller must then register the node, or the next call
// would make a second port.
CDB_RE_ROUTING::VALUE CDB_RE_ROUTING::port_of_iterm(CDB_ATOM_ITERM* iterm) {
    KORVANE_CHECK_TEXT_IN("SUITE", iterm != nullptr, "iterm");
    auto it = m_sink_table.find(iterm);
    if (it != m_sink_table.end() && !it->second.empty()) return m_forest.value(it->second[0]);
    CDB_RE_ROUTING_PORT_TERM term;
    term.iterm = iterm;
    return new_port(port_info_of(iterm->get_logical_port()), term);
}

// An output has at most one node in the table, so its port is that node's value or a new one.
CDB_RE_ROUTING::VALUE CDB_RE_ROUTING::port_of_oterm(CDB_ATOM_OTERM* oterm) {
    KORVANE_CHECK_TEXT_IN("SUITE", oterm != nullptr, "oterm");
    auto it = m_source_table.find(oterm);
    if (it != m_source_table.end()) return m_forest.value(it->second);
    CDB_RE_ROUTING_PORT_TERM term;
    term.oterm = oterm;
    return new_port(port_info_of(oterm->get_logical_port()), term);
}

// Enters a port node in the table of its terminal. Elements, virtual nodes and ports without a
// terminal pass through unchanged, so callers need not test the value first.
void CDB_RE_ROUTING::register_node(int n) {
    const VALUE v = m_forest.value(n);
    if (!cdb_re_routing_is_port(v) || v >= ports.size()) return;
    const PORT_INFO& info = port_info[v];
    if (info.is_input_atom_port()) {
        if (ports[v].iterm != nullptr) {
            log_sink(ports[v].iterm);
            m_sink_table[ports[v].iterm].push_back(n);
        }
    } else if (info.is_output_atom_port()) {
        if (ports[v].oterm != nullptr) {
            log_source(ports[v].oterm);
            // An input keeps a list of nodes, an output just one: a later registration of the same
            // output replaces the earlier node.
            m_source_table[ports[v].oterm] = n;
        }
    }
}

// The reverse of register_node, and the place where ports are freed. An input's port goes with its
// last node: with nodes 5 and 8 in the list, removing 5 keeps the port and removing 8 frees it.
void CDB_RE_ROUTING::unregister_node(int n) {
    const VALUE v = m_forest.value(n);
    if (!cdb_re_routing_is_port(v) || v >= port_info.size()) return;
    // Without its terminal the tables never knew the node, and the port may
    // still serve other nodes: it stays.
    if (v >= ports.size() || ports[v].iterm == nullptr) return;
    const PORT_INFO& info = port_info[v];
    if (info.is_input_atom_port()) {
        auto it = m_sink_table.find(ports[v].iterm);
        if (it == m_sink_table.end()) return;
        log_sink(ports[v].iterm);
        SINK_ENTRY& entry = it->second;
        for (const int* p = entry.begin(); p != entry.end(); ++p) {
            if (*p == n) {
                // Erasing changes the list under the pointer, so the loop must stop here.
                entry.erase(p);
                break;
            }
        }
        if (!entry.empty()) return;
        // The key is read from the port entry, so the table entry goes before free_port clears the
        // terminal.
        m_sink_table.erase(ports[v].iterm);
        free_port(v);
    } else if (info.is_output_atom_port()) {
        auto it = m_source_table.find(ports[v].oterm);
        if (it == m_source_table.end() || it->second != n) return;  // another node holds the terminal
        log_source(ports[v].oterm);
        m_source_table.erase(ports[v].oterm);
        free_port(v);
    }
}

void CDB_RE_ROUTING::set_hidden(int n, bool hidden) {
    const std::uint32_t id = static_cast<std::uint32_t>(n);
    log_hidden(n);
    // The bit set grows only to hide a node; a node beyond its end counts as visible, so unhiding
    // one needs no write.
    if (hidden) {
        if (id >= m_hidden_nodes.size()) m_hidden_nodes.resize(id + 1);
        m_hidden_nodes.set(id, true);
    } else if (id < m_hidden_nodes.size()) {
        m_hidden_nodes.set(id, false);
    }
}

// Ties the two nodes of a register together. The distance is kept in the nodes' port entries, so
// both must be port nodes. For a = 100 and b = 103, a's port holds 3 and b's holds -3, and each
// side finds the other by adding.
void CDB_RE_ROUTING::link_partners(int a, int b, bool far) {
    const long delta = static_cast<long>(b) - a;
    log_port(m_forest.value(a));
    log_port(m_forest.value(b));
    // A distance must fit 16 bits and must not equal the marker. One of 40000, or a pair asked to
    // be far, puts the marker in both ports and the node ids in the far table.
    if (!far && delta > CDB_RE_ROUTING_FAR_PARTNER && delta <= 32767) {
        port_info[m_forest.value(a)].partner_delta = static_cast<std::int16_t>(delta);
        port_info[m_forest.value(b)].partner_delta = static_cast<std::int16_t>(-delta);
        return;
    }
    port_info[m_forest.value(a)].partner_delta = CDB_RE_ROUTING_FAR_PARTNER;
    port_info[m_forest.value(b)].partner_delta = CDB_RE_ROUTING_FAR_PARTNER;
    log_far(a);
    log_far(b);
    m_far_partners[a] = b;
    m_far_partners[b] = a;
}

// Clears one side only and makes its node visible. The other side still points here until it is
// unlinked too, or its node is erased.
void CDB_RE_ROUTING::unlink_partner(int n) {
    log_port(m_forest.value(n));
    log_far(n);
    port_info[m_forest.value(n)].partner_delta = 0;
    m_far_partners.erase(n);
    set_hidden(n, false);
}

// Walks from n up to its root. Meeting the subtree, n itself included, means the move would close
// a loop.
void CDB_RE_ROUTING::check_not_inside(int n, int subtree) const {
    for (int p = n; p != -1; p = m_forest.parent(p))
        KORVANE_CHECK_TEXT_IN("SUITE", p != subtree, "a tree cannot move under its own node");
}

// ---- edits ---------------------------------------------------------------------------

int CDB_RE_ROUTING::insert_source(CDB_ATOM_OTERM* oterm) {
    KORVANE_CHECK_TEXT_IN("SUITE", oterm != nullptr, "oterm");
    auto it = m_source_table.find(oterm);
    // A second call for the same output returns the existing root and changes nothing, so the
    // journal is not told either.
    if (it != m_source_table.end()) return it->second;
    journal_routing(*this);  // change journal
    const VALUE port = port_of_oterm(oterm);
    // Appending a root takes a node from the free list and links it behind the last root; both
    // records are saved before they change.
    log_node(m_forest.free_head());
    log_node(m_forest.last_root());
    const int n = m_forest.append_root(port);
    register_node(n);
    return n;
}

// Virtual roots are in no table, so each call makes a new one and the caller has to keep the node
// id.
int CDB_RE_ROUTING::insert_virtual_source() {
    journal_routing(*this);  // change journal
    log_node(m_forest.free_head());
    log_node(m_forest.last_root());
    return m_forest.append_root(CDB_RE_ROUTING_NONE_VALUE);
}

int CDB_RE_ROUTING::insert_sink(int parent_node, CDB_ATOM_ITERM* iterm) {
    KORVANE_CHECK_TEXT_IN("SUITE", iterm != nullptr, "iterm");
    auto it = m_sink_table.find(iterm);
    // The same input under the same parent is returned as it is. Under another parent it gets a
    // second node, which shares the port of the first.
    if (it != m_sink_table.end())
        for (int s : it->second)
            if (m_forest.parent(s) == parent_node) return s;
    journal_routing(*this);  // change journal
    const VALUE port = port_of_iterm(iterm);
    log_child_of(parent_node);
    const int n = m_forest.append_child(parent_node, port);
    register_node(n);
    return n;
}

int CDB_RE_ROUTING::insert_virtual_sink(int parent_node) {
    journal_routing(*this);  // change journal
    log_child_of(parent_node);
    return m_forest.append_child(parent_node, CDB_RE_ROUTING_NONE_VALUE);
}

// Puts a wire between n and its parent. With children x, n, y the parent ends up with x, w, y, and
// n is the child of w.
int CDB_RE_ROUTING::insert_wire_as_parent(int n, std::uint32_t element) {
    journal_routing(*this);  // change journal
    log_node(m_forest.free_head());
    const int w = m_forest.new_node(element | CDB_RE_ROUTING_ELEMENT_BIT);
    count_element(element | CDB_RE_ROUTING_ELEMENT_BIT, 1);
    log_links(n);
    // The wire goes in while n still marks the place; after unlinking n its position among the
    // siblings would be lost.
    m_forest.insert_before(n, w);
    m_forest.unlink(n);
    m_forest.make_last_child(w, n);
    return w;
}

// Takes a raw node value. Registering acts on ports and counting on elements, so both can be
// called for whatever value comes in.
int CDB_RE_ROUTING::append_child(int parent_node, VALUE value) {
    KORVANE_CHECK_TEXT_IN(
        "SUITE", !cdb_re_routing_is_port(value) || (value < port_info.size() && !port_info[value].port_type.is_null()),
        "append_child of an unknown port");
    journal_routing(*this);  // change journal
    log_child_of(parent_node);
    const int n = m_forest.append_child(parent_node, value);
    register_node(n);
    count_element(value, 1);
    return n;
}

// No node is made or freed, so terminal tables, hidden bits and element counts stay valid. The old
// neighbours and the new parent are both logged before the links change.
void CDB_RE_ROUTING::move_tree_under(int new_parent, int subtree) {
    check_not_inside(new_parent, subtree);
    journal_routing(*this);  // change journal
    log_links(subtree);
    log_child_of(new_parent);
    m_forest.unlink(subtree);
    m_forest.make_last_child(new_parent, subtree);
}

// Removes n and all below it, keeping the register pairs, tables, ports and counts in step. The
// forest goes last, because the steps before it still read the nodes' values.
void CDB_RE_ROUTING::erase(int n) {
    journal_routing(*this);  // change journal
    std::vector<int> doomed;
    for (int m : m_forest.pre_order(n)) doomed.push_back(m);
    log_links(n);
    for (int m : doomed) log_node(m);
    // The walk order is kept for the work and a sorted copy serves the membership test, so large
    // trees do not need a linear search per node.
    std::vector<int> sorted = doomed;
    std::sort(sorted.begin(), sorted.end());
    auto doomed_has = [&](int id) { return std::binary_search(sorted.begin(), sorted.end(), id); };
    // A register side that stays becomes an ordinary terminal node.
    for (int m : doomed) {
        // This pass runs before any doomed node is unlinked, as unlinking wipes the distance by
        // which a partner is found.
        if (!is_hidden(m)) continue;
        const int partner = get_velp_partner(m);
        if (!doomed_has(partner) && is_hidden(partner)) unlink_partner(partner);
    }
    for (int m : doomed) {
        // Unlinking writes to the node's port entry, so it has to come before unregister_node,
        // which may free that port for reuse.
        if (is_hidden(m)) unlink_partner(m);
        unregister_node(m);
        count_element(m_forest.value(m), -1);
    }
    m_forest.erase_subtree(n);
}

// Splits the route at element e: the children of e move under the register's output q, which is a
// root, and e gets the input d as its child. With children 5 and 6, e ends with d alone while q
// holds 5 and 6. Both new ends are linked and hidden. Returns the input's node.
int CDB_RE_ROUTING::insert_routing_register(int e, CDB_ATOM_ITERM* d, CDB_ATOM_OTERM* q, bool far) {
    KORVANE_CHECK_TEXT_IN("SUITE", d != nullptr && q != nullptr, "register terminals");
    KORVANE_CHECK_TEXT_IN("SUITE", is_routing_element(e), "a register sits on a routing element");
    KORVANE_CHECK_TEXT_IN("SUITE", m_sink_table.find(d) == m_sink_table.end(), "register input already routed");
    auto src = m_source_table.find(q);
    KORVANE_CHECK_TEXT_IN("SUITE", src == m_source_table.end() || !is_hidden(src->second),
                          "register output already absorbed");
    journal_routing(*this);  // change journal
    // The output may already have a tree of its own; its root is then reused and the moved
    // children join those it has.
    const int qn = insert_source(q);
    log_splice(qn, e);
    // Must precede adding the input, or the input would be moved under the register's own output
    // with the other children.
    m_forest.splice_children(qn, e);
    const VALUE port = port_of_iterm(d);
    log_child_of(e);
    const int dn = m_forest.append_child(e, port);
    register_node(dn);
    link_partners(dn, qn, far);
    set_hidden(dn, true);
    set_hidden(qn, true);
    return dn;
}

// Makes the tree of one output belong to another and returns the node that now carries it, or -1
// if the first output has no tree. Equal outputs return the node unchanged.
int CDB_RE_ROUTING::replace_source(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    KORVANE_CHECK_TEXT_IN("SUITE", from != nullptr && to != nullptr, "source terminals");
    auto f = m_source_table.find(from);
    if (f == m_source_table.end() || from == to) return f == m_source_table.end() ? -1 : f->second;
    const int fs = f->second;
    journal_routing(*this);  // change journal
    auto t = m_source_table.find(to);
    if (t == m_source_table.end()) {
        // The node stays; only its terminal changes.
        unregister_node(fs);
        // The old output's port may just have been freed, so the new one can get the same id; the
        // node's value is still written from the result.
        const VALUE port = port_of_oterm(to);
        log_node(fs);
        m_forest.value(fs) = port;
        register_node(fs);
        return fs;
    }
    const int ts = t->second;
    log_splice(ts, fs);
    // The children move before the erase, so that just the bare old root is removed and not the
    // route below it.
    m_forest.splice_children(ts, fs);
    erase(fs);
    return ts;
}

// Takes a register out and joins the two halves of its route. False, with nothing changed, if the
// terminals are not routed or do not form a linked pair.
bool CDB_RE_ROUTING::merge_at_routing_register(const CDB_ATOM_ITERM* d, const CDB_ATOM_OTERM* q) {
    auto src = m_source_table.find(q);
    auto snk = m_sink_table.find(d);
    if (src == m_source_table.end() || snk == m_sink_table.end()) return false;
    const int qn = src->second;
    if (!is_hidden(qn)) return false;
    int dn = -1;
    // An input can have several nodes; the one wanted is hidden and has this output as its
    // partner.
    for (int s : snk->second)
        if (is_hidden(s) && get_velp_partner(s) == qn) dn = s;
    if (dn == -1) return false;
    journal_routing(*this);  // change journal
    // The route behind the register takes the register input's place.
    for (int c = m_forest.first_child(qn); c != -1;) {
        // The next sibling is read first, since unlinking c loses its place in the list.
        const int next = m_forest.next_sibling(c);
        log_links(c);
        log_links(dn);
        m_forest.unlink(c);
        // Inserting each child before the same node keeps their order: children a, d, b of the
        // wire and x, y of the output give a, x, y, d, b, and then d goes.
        m_forest.insert_before(dn, c);
        c = next;
    }
    // Erasing the input turns the output into an ordinary root, by now without children; the
    // second erase removes it.
    erase(dn);
    erase(qn);
    return true;
}

void CDB_RE_ROUTING::erase_atom(CDB_ATOM_NODE* atom) {
    KORVANE_CHECK_TEXT_IN("SUITE", atom != nullptr, "atom");
    journal_routing(*this);  // change journal
    // Erasing an output's tree takes the sinks below it along, so the inputs visited next may
    // already have lost nodes.
    for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
        auto it = m_source_table.find(oterm);
        if (it != m_source_table.end()) erase(it->second);
    }
    for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
        for (;;) {
            // Each erase shortens or removes the table entry, so it is looked up again every round
            // and no iterator is kept across the erase.
            auto it = m_sink_table.find(iterm);
            if (it == m_sink_table.end() || it->second.empty()) break;
            erase(it->second[0]);
        }
    }
}

// ---- saved trees ----
CDB_RE_ROUTING_SAVED_TREES CDB_RE_ROUTING::save_trees(const std::vector<CDB_ATOM_OTERM*>& sources) const {
    // Nodes are saved in pre-order, with the parent as an index into the saved list: root 40 with
    // child 7 becomes entry 0 with parent -1 and entry 1 with parent 0. A source without a tree
    // adds no nodes but stays in the list of sources.
    CDB_RE_ROUTING_SAVED_TREES saved;
    saved.sources = sources;
    std::unordered_map<int, int> index;
    for (CDB_ATOM_OTERM* source : sources) {
        auto root = m_source_table.find(source);
        if (root == m_source_table.end()) continue;
        if (index.count(root->second)) continue;  // a source given twice
        for (int n : m_forest.pre_order(root->second)) {
            CDB_RE_ROUTING_SAVED_TREES::NODE node;
            const int parent = n == root->second ? -1 : m_forest.parent(n);
            node.parent = parent < 0 ? -1 : index.at(parent);
            node.value = m_forest.value(n);
            // The terminals are saved, because a port id can be freed and given to another
            // terminal before the trees come back.
            if (cdb_re_routing_is_port(node.value) && node.value < ports.size()) {
                if (port_info[node.value].is_input_atom_port()) node.iterm = ports[node.value].iterm;
                else node.oterm = ports[node.value].oterm;
            }
            if (is_hidden(n)) {
                node.hidden = true;
                node.far = port_info[node.value].partner_delta == CDB_RE_ROUTING_FAR_PARTNER;
                // The partner is remembered by its terminal, since both nodes may have other ids
                // after a restore. An input side notes the output, an output side the input.
                const VALUE other = m_forest.value(get_velp_partner(n));
                if (node.iterm != nullptr) node.partner_q = ports[other].oterm;
                else node.partner_d = ports[other].iterm;
            }
            index[n] = static_cast<int>(saved.nodes.size());
            saved.nodes.push_back(node);
        }
    }
    return saved;
}

void CDB_RE_ROUTING::restore_trees(const CDB_RE_ROUTING_SAVED_TREES& saved, int extra_root) {
    journal_routing(*this);  // change journal
    // Removes what the sources have now, including trees made since for sources that had none when
    // saved; those are then not rebuilt.
    for (CDB_ATOM_OTERM* source : saved.sources) {
        auto it = m_source_table.find(source);
        if (it != m_source_table.end()) erase(it->second);
    }
    // The extra root may be gone already, erased together with one of the sources' trees, hence
    // the test before it is used.
    if (extra_root >= 0 && extra_root < m_forest.size() && !m_forest.is_erased(extra_root)) {
        KORVANE_CHECK_TEXT_IN("SUITE", m_forest.parent(extra_root) == -1, "a root");
        erase(extra_root);
    }
    std::vector<int> made(saved.nodes.size(), -1);
    for (std::size_t i = 0; i < saved.nodes.size(); ++i) {
        const CDB_RE_ROUTING_SAVED_TREES::NODE& node = saved.nodes[i];
        // Terminals get their current port, or a new one; elements and virtual nodes return with
        // the value they had.
        const VALUE value = node.iterm != nullptr   ? port_of_iterm(node.iterm)
                            : node.oterm != nullptr ? port_of_oterm(node.oterm)
                                                    : node.value;
        // The same records are saved that a single insert would save: the free head, and either
        // the last root or the parent with its last child.
        log_node(m_forest.free_head());
        if (node.parent < 0)
            log_node(m_forest.last_root());
        else
            log_child_of(made[static_cast<std::size_t>(node.parent)]);
        const int n = node.parent < 0 ? m_forest.append_root(value)
                                      : m_forest.append_child(made[static_cast<std::size_t>(node.parent)], value);
        register_node(n);
        count_element(value, 1);
        // Parents stand before their children in the saved list, so the entry a child looks up has
        // been filled by an earlier round.
        made[i] = n;
    }
    // Each register's pair, from its input's side where both were saved.
    for (std::size_t i = 0; i < saved.nodes.size(); ++i) {
        const CDB_RE_ROUTING_SAVED_TREES::NODE& node = saved.nodes[i];
        if (!node.hidden) continue;
        int dn = -1, qn = -1;
        // An input side does the linking for its pair. An output side does it just when the input
        // is still visible, which happens when the input was not among the saved trees.
        if (node.iterm != nullptr) {
            dn = made[i];
            auto q = m_source_table.find(node.partner_q);
            KORVANE_CHECK_TEXT_IN("SUITE", q != m_source_table.end(), "the register's output");
            qn = q->second;
        } else {
            qn = made[i];
            auto d = m_sink_table.find(node.partner_d);
            // With several nodes for the input it would be unclear which one belongs to the
            // register, so exactly one is required.
            KORVANE_CHECK_TEXT_IN("SUITE", d != m_sink_table.end() && d->second.size() == 1, "the register's input");
            dn = d->second[0];
            if (is_hidden(dn)) continue;
        }
        link_partners(dn, qn, node.far);
        set_hidden(dn, true);
        set_hidden(qn, true);
    }
}
// ---- end saved trees ----

// ---- change journal of the netlist change library ----
void CDB_RE_ROUTING::restore_from(const CDB_RE_ROUTING& saved) {
    // The counters must keep running. Taking the saved values would let a reader that compares
    // counts miss that the tree has changed.
    const unsigned erases = m_erase_count;
    const unsigned changes = m_change_count;
    copy_from(saved);
    m_erase_count = erases;
    m_change_count = changes;
    // Going out of scope at the end of this function, the modifier commits, which raises the
    // change count and calls the listeners.
    CDB_RE_ROUTING_MODIFIER modifier(*this, "vcm_undo");
    modifier.set_changed(true);
}

// ---- undo log ----
struct CDB_RE_ROUTING_UNDO_LOG::SAVED {
    using NODE = CDB_RE_ROUTING::FOREST::NODE;
    using VALUE = CDB_RE_ROUTING::VALUE;
    // After a change of the whole tree: the tree as it stood at attach.
    std::unique_ptr<CDB_RE_ROUTING> whole;
    // Sizes and the forest's header at attach; what grew beyond goes.
    int forest_size = 0, first_root = -1, last_root = -1, free_head = -1, free_count = 0;
    // Entries at or beyond these sizes were made after the attach. They are not saved, because
    // undo simply cuts them off.
    std::size_t hidden_size = 0, port_info_size = 0, ports_size = 0, free_ports_size = 0, users_size = 0;
    // Each entry as it stood at attach, saved at its first change.
    std::vector<std::pair<int, NODE>> nodes;
    // Being in the set stops a second save: a value that goes from 5 to 6 to 7 is kept as 5.
    std::unordered_set<int> node_seen;
    std::vector<std::pair<int, bool>> hidden;
    std::unordered_set<int> hidden_seen;
    std::vector<std::tuple<VALUE, CDB_RE_ROUTING::PORT_INFO, CDB_RE_ROUTING_PORT_TERM>> ports;
    std::unordered_set<VALUE> port_seen;
    std::vector<std::pair<std::size_t, VALUE>> free_ports;
    std::unordered_set<std::size_t> free_port_seen;
    // No value means the terminal had no table entry at the attach, so undo removes the entry
    // instead of writing one. The sources and far partners below use the same form.
    std::vector<std::pair<const CDB_ATOM_ITERM*, std::optional<CDB_RE_ROUTING::SINK_ENTRY>>> sinks;
    std::unordered_set<const CDB_ATOM_ITERM*> sink_seen;
    std::vector<std::pair<const CDB_ATOM_OTERM*, std::optional<int>>> sources;
    std::unordered_set<const CDB_ATOM_OTERM*> source_seen;
    std::vector<std::pair<int, std::optional<int>>> far;
    std::unordered_set<int> far_seen;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> users;
    std::unordered_set<std::uint32_t> user_seen;
};

// The saved state exists from the start, so asking a log for its size before it is attached works.
CDB_RE_ROUTING_UNDO_LOG::CDB_RE_ROUTING_UNDO_LOG() : m_saved(std::make_unique<SAVED>()) {}

CDB_RE_ROUTING_UNDO_LOG::~CDB_RE_ROUTING_UNDO_LOG() { detach(); }

// Ends the recording but keeps what was saved, which undo depends on as it detaches before it
// reads.
void CDB_RE_ROUTING_UNDO_LOG::detach() {
    if (m_routing == nullptr) return;
    auto& logs = m_routing->m_undo_logs;
    logs.erase(std::remove(logs.begin(), logs.end(), this), logs.end());
    m_routing = nullptr;
}

// An estimate, not an exact size. Vectors count with their capacity, set entries with a fixed
// guess of three pointers, 24 bytes on a 64-bit platform.
std::size_t CDB_RE_ROUTING_UNDO_LOG::bytes() const {
    const SAVED& s = *m_saved;
    // After a change of the whole tree the snapshot is all the log holds.
    if (s.whole) return s.whole->memory_bytes();
    // A set entry: the key, its link and a bucket.
    const std::size_t seen = 3 * sizeof(void*);
    std::size_t total = sizeof(SAVED);
    total += s.nodes.capacity() * sizeof(s.nodes[0]) + s.node_seen.size() * seen;
    total += s.hidden.capacity() * sizeof(s.hidden[0]) + s.hidden_seen.size() * seen;
    total += s.ports.capacity() * sizeof(s.ports[0]) + s.port_seen.size() * seen;
    total += s.free_ports.capacity() * sizeof(s.free_ports[0]) + s.free_port_seen.size() * seen;
    total += s.sinks.capacity() * sizeof(s.sinks[0]) + s.sink_seen.size() * seen;
    for (const auto& sink : s.sinks)
        if (sink.second) total += sink.second->size() * sizeof(int);
    total += s.sources.capacity() * sizeof(s.sources[0]) + s.source_seen.size() * seen;
    total += s.far.capacity() * sizeof(s.far[0]) + s.far_seen.size() * seen;
    total += s.users.capacity() * sizeof(s.users[0]) + s.user_seen.size() * seen;
    return total;
}

// Starts a recording at the tree's present state. A log used before leaves its old tree and loses
// what it had saved. Several logs can be attached at once, each with its own starting point.
void CDB_RE_ROUTING::attach_undo_log(CDB_RE_ROUTING_UNDO_LOG& log) {
    log.detach();
    log.m_saved = std::make_unique<CDB_RE_ROUTING_UNDO_LOG::SAVED>();
    CDB_RE_ROUTING_UNDO_LOG::SAVED& s = *log.m_saved;
    s.forest_size = m_forest.size();
    s.first_root = m_forest.first_root();
    s.last_root = m_forest.last_root();
    s.free_head = m_forest.free_head();
    s.free_count = m_forest.free_count();
    s.hidden_size = m_hidden_nodes.size();
    s.port_info_size = port_info.size();
    s.ports_size = ports.size();
    s.free_ports_size = m_free_ports.size();
    s.users_size = m_element_users.size();
    log.m_routing = this;
    m_undo_logs.push_back(&log);
}

void CDB_RE_ROUTING::log_node(int n) {
    // Lets callers pass a missing neighbour, given as -1, without testing for it.
    if (n < 0) return;
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (!s.whole && n < s.forest_size && s.node_seen.insert(n).second) s.nodes.emplace_back(n, m_forest.record(n));
    }
}

// To be called before a node is unlinked or a node is put in front of it: the links to change sit
// in the node, its two siblings and its parent.
void CDB_RE_ROUTING::log_links(int n) {
    if (m_undo_logs.empty() || n < 0) return;
    log_node(n);
    log_node(m_forest.prev_sibling(n));
    log_node(m_forest.next_sibling(n));
    log_node(m_forest.parent(n));
}

// To be called before a child is appended: this can change the head of the free list, the parent
// and the child that was last until then.
void CDB_RE_ROUTING::log_child_of(int parent) {
    if (m_undo_logs.empty()) return;
    log_node(m_forest.free_head());
    log_node(parent);
    if (parent >= 0) log_node(m_forest.last_child(parent));
}

// To be called before the children of one node move to another. Each child gets a new parent, so
// all are saved, along with both parents and the child the moved ones will follow.
void CDB_RE_ROUTING::log_splice(int to, int from) {
    if (m_undo_logs.empty()) return;
    log_node(to);
    log_node(from);
    log_node(m_forest.last_child(to));
    for (int c = m_forest.first_child(from); c != -1; c = m_forest.next_sibling(c)) log_node(c);
}

void CDB_RE_ROUTING::log_hidden(int n) {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        // The bit has to be saved before set_hidden writes it; a node beyond the old size was
        // visible and is cut off by undo.
        if (!s.whole && static_cast<std::size_t>(n) < s.hidden_size && s.hidden_seen.insert(n).second)
            s.hidden.emplace_back(n, m_hidden_nodes[static_cast<std::uint32_t>(n)]);
    }
}

void CDB_RE_ROUTING::log_port(VALUE p) {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (s.whole || p >= s.port_info_size || !s.port_seen.insert(p).second) continue;
        // The port may have no terminal entry when no netlist is attached; a null terminal is
        // saved then.
        CDB_RE_ROUTING_PORT_TERM term{nullptr};
        if (p < ports.size()) term = ports[p];
        s.ports.emplace_back(p, port_info[p], term);
    }
}

void CDB_RE_ROUTING::log_free_port(std::size_t i) {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        // An index beyond the list now was taken off it before, and saved then.
        if (!s.whole && i < s.free_ports_size && i < m_free_ports.size() && s.free_port_seen.insert(i).second)
            s.free_ports.emplace_back(i, m_free_ports[i]);
    }
}

void CDB_RE_ROUTING::log_sink(const CDB_ATOM_ITERM* iterm) {
    // The whole list of nodes is copied, since a later change may add to it, shorten it or drop
    // it.
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (s.whole || !s.sink_seen.insert(iterm).second) continue;
        auto it = m_sink_table.find(iterm);
        s.sinks.emplace_back(iterm, it == m_sink_table.end() ? std::nullopt : std::optional<SINK_ENTRY>(it->second));
    }
}

void CDB_RE_ROUTING::log_source(const CDB_ATOM_OTERM* oterm) {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (s.whole || !s.source_seen.insert(oterm).second) continue;
        auto it = m_source_table.find(oterm);
        s.sources.emplace_back(oterm, it == m_source_table.end() ? std::nullopt : std::optional<int>(it->second));
    }
}

void CDB_RE_ROUTING::log_far(int n) {
    // The far table has no size to cut back to, so even nodes made after the attach are saved
    // here, as having no entry.
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (s.whole || !s.far_seen.insert(n).second) continue;
        auto it = m_far_partners.find(n);
        s.far.emplace_back(n, it == m_far_partners.end() ? std::nullopt : std::optional<int>(it->second));
    }
}

void CDB_RE_ROUTING::log_element(std::uint32_t node) {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (!s.whole && node < s.users_size && s.user_seen.insert(node).second)
            s.users.emplace_back(node, m_element_users[node]);
    }
}

// For changes too broad to record entry by entry. Each log then owns a full tree as of its attach,
// and the single-entry functions skip it from there on.
void CDB_RE_ROUTING::log_whole() {
    for (CDB_RE_ROUTING_UNDO_LOG* log : m_undo_logs) {
        auto& s = *log->m_saved;
        if (s.whole) continue;
        // The tree as it is, taken back to the attach by what the log saved.
        auto copy = std::make_unique<CDB_RE_ROUTING>(*this);
        // The copy has no logs attached, so undoing on it writes nothing back into the log being
        // read.
        copy->apply_undo(*log);
        auto fresh = std::make_unique<CDB_RE_ROUTING_UNDO_LOG::SAVED>();
        fresh->whole = std::move(copy);
        // Replaces the old entries only now, as the undo just above was still reading them.
        log->m_saved = std::move(fresh);
    }
}

// Puts the tree back to the state at the log's attach: grown arrays are cut to their old sizes,
// then the saved entries are written over. Since this is itself a change, each write first informs
// the logs that are still attached.
void CDB_RE_ROUTING::apply_undo(const CDB_RE_ROUTING_UNDO_LOG& log) {
    const CDB_RE_ROUTING_UNDO_LOG::SAVED& s = *log.m_saved;
    // Element counts: followers of the counts learn each one that changes.
    for (std::size_t node = s.users_size; node < m_element_users.size(); ++node)
        if (m_element_users[node] != 0) mark_element_changed(static_cast<std::uint32_t>(node));
    // Counts above the old size vanish here; those that were not zero have been marked as changed
    // just before.
    m_element_users.resize(s.users_size);
    for (const auto& [node, count] : s.users) {
        log_element(node);
        m_element_users[node] = count;
        mark_element_changed(node);
    }
    // Records that grew beyond a log still attached are new to it too.
    m_forest.restore_header(s.forest_size, s.first_root, s.last_root, s.free_head, s.free_count);
    for (const auto& [id, record] : s.nodes) {
        log_node(id);
        m_forest.restore_record(id, record);
    }
    m_hidden_nodes.resize(static_cast<std::uint32_t>(s.hidden_size));
    for (const auto& [id, bit] : s.hidden) {
        log_hidden(id);
        m_hidden_nodes.set(static_cast<std::uint32_t>(id), bit);
    }
    port_info.resize(s.port_info_size);
    ports.resize(s.ports_size, CDB_RE_ROUTING_PORT_TERM{nullptr});
    for (const auto& [p, info, term] : s.ports) {
        log_port(p);
        port_info[p] = info;
        // The terminal array may have been shorter than the port array at the attach, so a saved
        // port need not have a place in it.
        if (p < ports.size()) ports[p] = term;
    }
    // These entries are about to be cut off, and a log attached later than this one may still need
    // them.
    for (std::size_t i = s.free_ports_size; i < m_free_ports.size(); ++i) log_free_port(i);
    // The list may have shrunk as well as grown. If 4, 9 became 4, the resize gives 4, 0 and the
    // entry saved for index 1 puts the 9 back.
    m_free_ports.resize(s.free_ports_size, 0);
    for (const auto& [i, p] : s.free_ports) {
        log_free_port(i);
        m_free_ports[i] = p;
    }
    for (const auto& [iterm, entry] : s.sinks) {
        log_sink(iterm);
        if (entry)
            m_sink_table[iterm] = *entry;
        else
            m_sink_table.erase(iterm);
    }
    for (const auto& [oterm, node] : s.sources) {
        log_source(oterm);
        if (node)
            m_source_table[oterm] = *node;
        else
            m_source_table.erase(oterm);
    }
    for (const auto& [n, partner] : s.far) {
        log_far(n);
        if (partner)
            m_far_partners[n] = *partner;
        else
            m_far_partners.erase(n);
    }
}

void CDB_RE_ROUTING::undo(CDB_RE_ROUTING_UNDO_LOG& log) {
    // Comes first so that the log does not record its own undo. While attached, it could also have
    // its saved state replaced in the middle of being read.
    log.detach();
    if (log.m_saved->whole) {
        restore_from(*log.m_saved->whole);
        return;
    }
    apply_undo(log);
    // The commit at the end of scope tells the listeners, as for an ordinary edit.
    CDB_RE_ROUTING_MODIFIER modifier(*this, "vcm_undo");
    modifier.set_changed(true);
}
// ---- end undo log ----

std::size_t CDB_RE_ROUTING::memory_bytes() const {
    // A rough figure of four pointers per table entry; hidden bits count as one bit per node.
    // Lists of sink nodes and unused capacity are not included.
    const std::size_t hash_entry = 4 * sizeof(void*);
    return static_cast<std::size_t>(m_forest.size()) * sizeof(FOREST::NODE) +
           port_info.size() * sizeof(PORT_INFO) + ports.size() * sizeof(ports[0]) +
           (m_sink_table.size() + m_source_table.size()) * hash_entry + m_element_users.size() * sizeof(std::uint16_t) +
           static_cast<std::size_t>(m_forest.size()) / 8;
}
// ---- end change journal of the netlist change library ----

// ---- listeners and commit --------------------------------------------------------

int CDB_RE_ROUTING::add_listener(LISTENER listener) {
    // Ids count up and are not given out again, so removing an old id cannot hit a listener added
    // later.
    const int id = m_next_listener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

// An id that is not in the list is ignored.
void CDB_RE_ROUTING::remove_listener(int id) {
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const auto& l) { return l.first == id; }),
                      m_listeners.end());
}

// Runs when a modifier closes. An unchanged modifier neither raises the count nor calls the
// listeners.
void CDB_RE_ROUTING::commit(const CDB_RE_ROUTING_MODIFIER& modifier) {
    if (!modifier.is_changed()) return;
    // Raised before the calls, so a listener already reads the new count.
    ++m_change_count;
    // Because the round runs over a copy, a listener removed during it is still called this time,
    // and one added waits for the next commit.
    const auto listeners = m_listeners;  // a listener may remove itself
    for (const auto& l : listeners) l.second(*this, modifier);
}

// ---- dump --------------------------------------------------------------------------

namespace {

// The current device's name of an element, else its hex gid.
std::string element_name(const DYGR_ROUTE_INFO* route_info, std::uint32_t value) {
    if (route_info != nullptr && route_info->get_route_element(value) != nullptr) return route_info->get_name(value);
    char buf[16];
    // Eight hex digits with leading zeros: 26 prints as "0x0000001A", ten characters, which the
    // buffer holds with its end mark.
    std::snprintf(buf, sizeof(buf), "0x%08X", value);
    return buf;
}

}  // namespace

const DYGR_ROUTE_INFO* CDB_RE_ROUTING::get_dygr_route_info() const {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_route_info() : nullptr;
}

// Prints one node per line, two blanks deeper for each level: its id, then its element name, or
// atom, port and index, or "VIRTUAL". Atoms without a path or not found in the netlist appear by
// id, as "#12".
void CDB_RE_ROUTING::debug_dump(std::ostream& out, CDB_RE_ROUTING_VELP_SKIP skip) const {
    const DYGR_ROUTE_INFO* route_info = get_dygr_route_info();
    std::unordered_map<std::uint32_t, const CDB_ATOM_NODE*> atoms;
    if (m_atom_netlist != nullptr)
        for (const CDB_ATOM_NODE* atom : static_cast<const CDB_ATOM_NETLIST*>(m_atom_netlist)->cnodes(CDB_TRAVERSE::FLATTEN))
            atoms[atom->get_id()] = atom;

    auto name_of = [&](int n) -> std::string {
        const VALUE v = m_forest.value(n);
        if (v == CDB_RE_ROUTING_NONE_VALUE) return "VIRTUAL";
        if (cdb_re_routing_is_element(v)) return element_name(route_info, v);
        const PORT_INFO& info = port_info[v];
        std::string atom;
        auto it = atoms.find(info.atom_id);
        if (it != atoms.end() && !it->second->get_string_hpath().empty())
            atom = it->second->get_string_hpath();
        else
            atom = "#" + std::to_string(info.atom_id);
        return atom + "|" + (info.port_type.is_null() ? "?" : info.port_type.name()) + "[" +
               std::to_string(info.index) + "]";
    };

    // The open nodes are kept on an own stack, so a deep tree needs no recursion.
    std::vector<std::pair<int, int>> stack;  // {node, depth}
    std::vector<int> children;
    for (int root : visible_children()) {
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << n << ' ' << name_of(n) << '\n';
            children.clear();
            for (int c = get_first_child(n, skip); c != -1; c = get_next_sibling(c, skip)) children.push_back(c);
            // Pushed from last to first, so that the first child is taken next: children 3 and 7
            // go on as 7, 3 and print as 3, 7, each followed by its own subtree.
            for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, depth + 1);
        }
    }
}

std::string CDB_RE_ROUTING::debug_dump_string() const {
    std::ostringstream out;
    debug_dump(out, CDB_RE_ROUTING_VELP_SKIP());
    return out.str();
}

// ---- modifier ----------------------------------------------------------------------

CDB_RE_ROUTING_MODIFIER::CDB_RE_ROUTING_MODIFIER(CDB_RE_ROUTING& routing, const std::string& name)
    : m_routing(routing), m_name(name) {
    suite::record("CDB_RE_ROUTING_MODIFIER::open", name);
}

// The commit is tied to the end of scope: edits made through one modifier reach the listeners
// together, after the close is journaled. The routing is held by reference and must outlive the
// modifier.
CDB_RE_ROUTING_MODIFIER::~CDB_RE_ROUTING_MODIFIER() {
    suite::record("CDB_RE_ROUTING_MODIFIER::close", m_name);
    m_routing.commit(*this);
}

int CDB_RE_ROUTING_MODIFIER::insert_source(CDB_ATOM_OTERM* oterm) {
    // The insert may just return an existing node; comparing the node count tells the two apart,
    // so a repeated insert does not by itself cause a notification.
    const int before = m_routing.num_nodes();
    const int n = m_routing.insert_source(oterm);
    if (m_routing.num_nodes() != before) m_changed = true;
    return n;
}

int CDB_RE_ROUTING_MODIFIER::insert_virtual_source() {
    m_changed = true;
    return m_routing.insert_virtual_source();
}

int CDB_RE_ROUTING_MODIFIER::insert_sink(int parent, CDB_ATOM_ITERM* iterm) {
    const int before = m_routing.num_nodes();
    const int n = m_routing.insert_sink(parent, iterm);
    if (m_routing.num_nodes() != before) mark_sinks_changed();
    return n;
}

int CDB_RE_ROUTING_MODIFIER::insert_virtual_sink(int parent) {
    mark_sinks_changed();
    return m_routing.insert_virtual_sink(parent);
}

int CDB_RE_ROUTING_MODIFIER::insert_wire_as_parent(int n, std::uint32_t element) {
    mark_wires_changed();
    return m_routing.insert_wire_as_parent(n, element);
}

int CDB_RE_ROUTING_MODIFIER::append_child(int parent, std::uint32_t value) {
    const int n = m_routing.append_child(parent, value);
    // The value decides what is marked: an element is a wire, a port a sink, and a virtual node
    // just a change.
    if (cdb_re_routing_is_element(value))
        mark_wires_changed();
    else if (cdb_re_routing_is_port(value))
        mark_sinks_changed();
    else
        m_changed = true;
    return n;
}

void CDB_RE_ROUTING_MODIFIER::move_tree_under(int new_parent, int subtree) {
    m_routing.move_tree_under(new_parent, subtree);
    m_changed = true;
}

int CDB_RE_ROUTING_MODIFIER::replace_source(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    const int n = m_routing.replace_source(from, to);
    // -1 means there was no tree to take over. Two equal outputs with a tree do count as a change.
    if (n != -1) m_changed = true;
    return n;
}

bool CDB_RE_ROUTING_MODIFIER::erase_leaf(int n) {
    // A node with children is refused and left in place, so a caller can trim a route upward step
    // by step without cutting a branch.
    if (m_routing.first_child(n) != -1) return false;
    erase(n);
    return true;
}

void CDB_RE_ROUTING_MODIFIER::erase(int n) {
    // Counted before the erase, while the subtree can still be walked. An element with two input
    // sinks below adds 1 wire and 2 sinks; output ports and virtual nodes add to neither.
    for (int m : m_routing.forest().pre_order(n)) {
        const std::uint32_t v = m_routing.get_value(m);
        if (cdb_re_routing_is_element(v))
            ++m_changed_wires;
        else if (cdb_re_routing_is_port(v) && m_routing.port_info[v].is_input_atom_port())
            ++m_changed_sinks;
    }
    m_routing.erase(n);
    m_changed = true;
}

void CDB_RE_ROUTING_MODIFIER::restore_trees(const CDB_RE_ROUTING_SAVED_TREES& saved, int extra_root) {
    m_changed = true;
    m_routing.restore_trees(saved, extra_root);
}

void CDB_RE_ROUTING_MODIFIER::erase(CDB_ATOM_OTERM* oterm) {
    auto it = m_routing.m_source_table.find(oterm);
    // Goes through the node version, so the removed wires and sinks are counted; an output without
    // a tree changes nothing.
    if (it != m_routing.m_source_table.end()) erase(it->second);
}

void CDB_RE_ROUTING_MODIFIER::erase(CDB_ATOM_NODE* atom) {
    // erase_atom does not say whether it found anything, so the node count decides. The wire and
    // sink counters are not raised on this path.
    const int before = m_routing.num_nodes();
    m_routing.erase_atom(atom);
    if (m_routing.num_nodes() != before) m_changed = true;
}

bool CDB_RE_ROUTING_MODIFIER::merge_at_routing_register(const CDB_ATOM_ITERM* d, const CDB_ATOM_OTERM* q) {
    const bool merged = m_routing.merge_at_routing_register(d, q);
    if (merged) m_changed = true;
    return merged;
}

int CDB_RE_ROUTING_MODIFIER::insert_routing_register(int e, CDB_ATOM_ITERM* d, CDB_ATOM_OTERM* q, bool far) {
    m_changed = true;
    return m_routing.insert_routing_register(e, d, q, far);
}
