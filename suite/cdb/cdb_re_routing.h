#pragma once
// Routing-tree library: CDB_RE_ROUTING (one tree per driven net over an id
// forest) and CDB_RE_ROUTING_MODIFIER (the named edit scope).
//
// Tree shape: root = source port node of the driver's output terminal (or a
// virtual source, value all ones); inner nodes = routing elements (value =
// 0x80000000 | element number); leaves = sink port nodes of input terminals
// (or virtual sinks). An interconnect register absorbed into the routing is
// a hidden pair: its data-input sink node as a leaf under the element that
// holds it, and its output source node as a hidden root whose children are
// the route behind the register. The skip view (h/cdb_re_routing_sys.h)
// glues the two halves together.
//
// Every edit keeps the sink table, the source table and the hidden bits in
// step with the forest. Erased records go to the forest's free list; live
// ids never change. Port ids are per terminal; a terminal that loses its
// last node frees its port id for reuse.
//
// The view bodies (skip view, traversals, lookups, graph filters) belong to
// the system and are defined in h/cdb_re_routing_sys.h; include that header
// to call them.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "suite/base/zeroed.h"
#include "h/cdb_re_routing_detail_sys.h"

class CDB_RE_ROUTING_MODIFIER;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// ---- saved trees ----
// The trees of some sources as they stood, by terminals rather than node
// ids: what a trial edit of a few nets needs to be undone without a copy
// of the whole routing (CDB_RE_ROUTING::save_trees).
struct CDB_RE_ROUTING_SAVED_TREES {
    struct NODE {
        int parent = -1;               // index into nodes, -1 for a tree's root
        std::uint32_t value = 0;       // an element, or the none value
        CDB_ATOM_ITERM* iterm = nullptr;  // a sink's terminal
        CDB_ATOM_OTERM* oterm = nullptr;  // a root's terminal
        // A side of a register on a route: the terminal of its other side.
        bool hidden = false;
        bool far = false;
        CDB_ATOM_ITERM* partner_d = nullptr;  // of a hidden output
        CDB_ATOM_OTERM* partner_q = nullptr;  // of a hidden input
    };
    std::vector<CDB_ATOM_OTERM*> sources;
    std::vector<NODE> nodes;  // the trees one after the other, each in pre-order
};
// ---- end saved trees ----
class CDB_ATOM_NODE;
enum class CDB_TRAVERSE : int;
class DYGR_ROUTE_INFO;
class CDB_RE_ROUTING;

// ---- undo log of the netlist change library ----
// What one stretch of edits changed in a routing tree, as it stood before
// (CDB_RE_ROUTING::attach_undo_log): each node record, port, table entry,
// hidden bit and element count at its first change, so that undo puts the
// tree back exactly (same node ids, order and free lists) for memory that
// follows the edits, not the routing. A change of the whole tree (clear,
// assignment, a netlist attached again) turns it into one copy.
class CDB_RE_ROUTING_UNDO_LOG {
public:
    CDB_RE_ROUTING_UNDO_LOG();
    // Detaches from the routing it is attached to.
    ~CDB_RE_ROUTING_UNDO_LOG();
    CDB_RE_ROUTING_UNDO_LOG(const CDB_RE_ROUTING_UNDO_LOG&) = delete;
    CDB_RE_ROUTING_UNDO_LOG& operator=(const CDB_RE_ROUTING_UNDO_LOG&) = delete;
    // Stops recording (the routing keeps its state; the log keeps what it saved).
    void detach();
    // Memory the saved state holds.
    std::size_t bytes() const;

private:
    friend class CDB_RE_ROUTING;
    struct SAVED;
    std::unique_ptr<SAVED> m_saved;
    CDB_RE_ROUTING* m_routing = nullptr;
};
// ---- end undo log of the netlist change library ----

class CDB_RE_ROUTING : public CDB_RE_ROUTING_FIELDS {
public:
    using PORT_INFO = CDB_RE_ROUTING_PORT_INFO;
    using VALUE = std::uint32_t;

    CDB_RE_ROUTING();
    explicit CDB_RE_ROUTING(CDB_ATOM_NETLIST* netlist);
    CDB_RE_ROUTING(const CDB_RE_ROUTING& other);
    CDB_RE_ROUTING& operator=(const CDB_RE_ROUTING& other);
    ~CDB_RE_ROUTING();

    // ---- the routing-tree library's own operations ---------------------------
    // Attaches the netlist and rebuilds the tables derived from it (port
    // terminals, sink and source tables) from the port records; a port whose
    // terminal the netlist no longer has keeps a null terminal and its nodes
    // stay out of the tables. A hierarchical traversal finds atoms in child
    // netlists too. A null netlist empties the derived tables.
    void attach_atom_netlist(CDB_ATOM_NETLIST* netlist, CDB_TRAVERSE traverse);
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }
    // Drops every node, port and table entry; the netlist stays attached.
    void clear();
    // ---- change journal of the netlist change library ----
    // Undo: takes saved's trees, ports and tables (a copy made before the
    // changes) and keeps this tree's listeners and counts; the restore counts
    // as one more change, so listeners and holders of the count see it.
    // The journal is not told.
    void restore_from(const CDB_RE_ROUTING& saved);
    // Memory the trees and tables hold, roughly (what a copy costs).
    std::size_t memory_bytes() const;
    // From now on every edit first saves into log what it changes (logs
    // nest: each attached one records). The log takes the state as it is now.
    void attach_undo_log(CDB_RE_ROUTING_UNDO_LOG& log);
    // Puts back what log saved, detaching it; like restore_from, it keeps
    // the listeners and counts and counts as one more change, and followers
    // of the element counts see only the elements whose count it changed.
    // The journal is not told; logs still attached record the undo.
    void undo(CDB_RE_ROUTING_UNDO_LOG& log);
    // ---- end change journal of the netlist change library ----

    // ---- saved trees ----
    // The trees of the sources (visible or an interconnect register's
    // hidden output; a source without one saves none). Put back through
    // CDB_RE_ROUTING_MODIFIER::restore_trees.
    CDB_RE_ROUTING_SAVED_TREES save_trees(const std::vector<CDB_ATOM_OTERM*>& sources) const;
    // ---- end saved trees ----

    // ---- element use ----
    // How many tree nodes hold each routing element, by graph node (the
    // element value without its tag bit), kept through every edit: what a
    // search that must leave other trees alone asks, without walking them.
    std::uint16_t element_users(std::uint32_t node) const {
        return node < m_element_users.size() ? m_element_users[node] : 0;
    }
    // The elements whose count changed since the last call (each once), for
    // a follower that mirrors the counts; generation() names the counts a
    // follower must take whole: every copy, clear or new tree gets a
    // generation no other tree has had.
    std::vector<std::uint32_t> take_changed_elements();
    std::uint64_t element_generation() const { return m_element_generation; }
    std::size_t element_count_size() const { return m_element_users.size(); }
    // ---- end element use ----

    // Raw forest accessors (no skip view); -1 for none.
    int parent(int n) const { return m_forest.parent(n); }
    int first_child(int n) const { return m_forest.first_child(n); }
    int last_child(int n) const { return m_forest.last_child(n); }
    int next_sibling(int n) const { return m_forest.next_sibling(n); }
    int prev_sibling(int n) const { return m_forest.prev_sibling(n); }
    VALUE get_value(int n) const { return m_forest.value(n); }
    bool is_erased(int n) const { return m_forest.is_erased(n); }
    int first_root() const { return m_forest.first_root(); }
    const FOREST& forest() const { return m_forest; }
    const PORT_INFO& get_port_info(VALUE port_id) const { return port_info[port_id]; }
    // Number of live nodes (hidden ones included).
    int num_nodes() const { return m_forest.num_live_nodes(); }
    // Number of live nodes that are not hidden.
    int num_visible_nodes() const;

    // Edits on the tree. Each returns the node it created or found.
    // A new sink of iterm as the last child of parent; an existing sink node
    // of iterm under the same parent is returned instead.
    int insert_sink(int parent, CDB_ATOM_ITERM* iterm);
    int insert_virtual_sink(int parent);
    // A new routing-element node (element number without bit 31) between n
    // and its parent, in n's place among the siblings.
    int insert_wire_as_parent(int n, std::uint32_t element);
    // Erases n with everything below it. A hidden node whose partner stays
    // makes that partner visible again (the register's other side becomes
    // an ordinary terminal node).
    void erase(int n);
    // Absorbs a register into the route at element node e: e's children move
    // under a new hidden source node of q, and a hidden sink node of d
    // becomes e's only child. With far, the pair is linked through the
    // far-partner table whatever the distance of the ids.
    // Returns the sink node.
    int insert_routing_register(int e, CDB_ATOM_ITERM* d, CDB_ATOM_OTERM* q, bool far = false);

    // Copies a partition's trees into this tree: element values through
    // id_map (element number to element number), port records by atom id,
    // port symbol and index, resolved again through this tree's attachment.
    // A root whose port this tree has a visible root of already is merged
    // into it child by child (a child of the same value merges, others are
    // copied behind); hidden pairs are copied whole. True when a node was
    // added.
    bool merge_partition(const CDB_RE_ROUTING& from, std::function<unsigned int(unsigned int)> id_map);

    // Route information of the current device's die; null without a device.
    const DYGR_ROUTE_INFO* get_dygr_route_info() const;

    // Bookkeeping that the system keeps on the tree.
    unsigned get_erase_count() const { return m_erase_count; }
    void increment_erase_count() { ++m_erase_count; }
    // Raised once by every modifier that changed the tree when it closes.
    unsigned get_change_count() const { return m_change_count; }

    // Listeners of committed edit scopes (an incremental routing database).
    using LISTENER = std::function<void(const CDB_RE_ROUTING&, const CDB_RE_ROUTING_MODIFIER&)>;
    int add_listener(LISTENER listener);
    void remove_listener(int id);

    // One line per visible node in pre-order of the skip view: two spaces
    // per level, the node id, then the element's name (the current device's
    // name of the element, else the hex gid), "atom|port[index]" for a port
    // node or "VIRTUAL" for a virtual source or sink.
    void debug_dump(std::ostream& out, CDB_RE_ROUTING_VELP_SKIP) const;
    std::string debug_dump_string() const;

    // ---- views: bodies in h/cdb_re_routing_sys.h --------------------------------
    class VISIBLE_NODE_ITERATOR;
    class NODE_REF;
    class NODE_REF_ITERATOR;
    class VISIBLE_CHILD_ITERATOR;
    class PRE_ORDER_ITERATOR;
    class POST_ORDER_ITERATOR;
    template <class IT>
    struct RANGE {
        IT first;
        IT last;
        IT begin() const { return first; }
        IT end() const { return last; }
        bool empty() const { return first == last; }
    };

    inline bool is_hidden(int n) const;
    inline bool is_routing_element(int n) const;
    inline int get_parent(int n, CDB_RE_ROUTING_VELP_SKIP) const;
    inline int get_first_child(int n, CDB_RE_ROUTING_VELP_SKIP) const;
    inline int get_last_child(int n, CDB_RE_ROUTING_VELP_SKIP) const;
    inline int get_next_sibling(int n, CDB_RE_ROUTING_VELP_SKIP) const;
    // The previous sibling in the skip view, -1 when there is none.
    inline int get_prev_sibling(int n) const;
    inline int get_velp_partner(int n) const;
    inline int find_root(int n) const;

    inline int find_source_node(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_LOGICAL_PORT& port) const;
    inline const SINK_ENTRY& find_sink_nodes(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_LOGICAL_PORT& port) const;
    inline int find_sink(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_LOGICAL_PORT& port) const;
    // ---- sink accessors of the ECO code ----
    // find_sink_nodes under the names the ECO code uses; get_sink_entry for
    // the terminal's own logical port; get_sink_id the entry's first node,
    // -1 when the terminal is not routed.
    inline const SINK_ENTRY& find_sink_entry(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_LOGICAL_PORT& port) const;
    inline const SINK_ENTRY& get_sink_entry(const CDB_ATOM_ITERM* iterm) const;
    inline int get_sink_id(const CDB_ATOM_ITERM* iterm) const;
    // ---- end sink accessors of the ECO code ----
    inline CDB_ATOM_OTERM* get_port_oterm(VALUE port_id) const;
    inline CDB_ATOM_ITERM* get_port_iterm(VALUE port_id) const;

    inline RANGE<VISIBLE_NODE_ITERATOR> nodes() const;
    inline RANGE<NODE_REF_ITERATOR> node_refs() const;
    inline RANGE<VISIBLE_NODE_ITERATOR> visible_nodes() const;
    inline RANGE<VISIBLE_CHILD_ITERATOR> visible_children(int n) const;
    inline RANGE<VISIBLE_CHILD_ITERATOR> visible_children() const;
    inline int first_visible_root() const;
    // Pre-order of n's subtree; pre_order() walks the whole forest.
    inline RANGE<PRE_ORDER_ITERATOR> pre_order(int n) const;
    inline RANGE<PRE_ORDER_ITERATOR> pre_order() const;
    // The leaves of n's subtree, left to right.
    inline RANGE<POST_ORDER_ITERATOR> leaves(int n) const;
    inline int leftmost_leaf(int n) const;
    // Every node of root's subtree after its children, siblings in order,
    // from first_leaf (leftmost_leaf(root)) to root itself.
    inline std::vector<int> postorder_nodes(int root, int first_leaf) const;

    // Graph filters; ROUTE_INFO answers get_top_level_graph_from_edge(from, to, 0).
    template <class ROUTE_INFO>
    int get_parent_in_graph(int n, int graph, const ROUTE_INFO& route_info) const;
    template <class ROUTE_INFO>
    int get_first_child_in_graph(int n, int graph, const ROUTE_INFO& route_info) const;
    template <class ROUTE_INFO>
    int get_next_in_graph(int n, int graph, const ROUTE_INFO& route_info) const;
    template <class ROUTE_INFO>
    bool touches_graph(int n, int graph, const ROUTE_INFO& route_info) const;
    template <class ROUTE_INFO>
    bool is_inside_graph_2(int n, const ROUTE_INFO& route_info) const;
    template <class ITERM_SET>
    bool is_sink_port_not_excluded(int n, const ITERM_SET& excluded) const;

private:
    friend class CDB_RE_ROUTING_MODIFIER;
    friend class CDB_RE_ROUTING_UNDO_LOG;

    void copy_from(const CDB_RE_ROUTING& other);
    // Port id of a terminal: the one its nodes use, else a new or freed one.
    VALUE port_of_iterm(CDB_ATOM_ITERM* iterm);
    VALUE port_of_oterm(CDB_ATOM_OTERM* oterm);
    VALUE new_port(const PORT_INFO& info, CDB_RE_ROUTING_PORT_TERM term);
    void free_port(VALUE port_id);
    // Table upkeep for one node entering or leaving the tree.
    void register_node(int n);
    void unregister_node(int n);
    void set_hidden(int n, bool hidden);
    void link_partners(int a, int b, bool far);
    void unlink_partner(int n);
    void check_not_inside(int n, int subtree) const;

    int insert_source(CDB_ATOM_OTERM* oterm);
    int insert_virtual_source();
    int append_child(int parent, VALUE value);
    void move_tree_under(int new_parent, int subtree);
    int replace_source(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    bool merge_at_routing_register(const CDB_ATOM_ITERM* d, const CDB_ATOM_OTERM* q);
    void erase_atom(CDB_ATOM_NODE* atom);
    void restore_trees(const CDB_RE_ROUTING_SAVED_TREES& saved, int extra_root);
    void commit(const CDB_RE_ROUTING_MODIFIER& modifier);

    // ---- undo log ----
    void log_node(int n);
    void log_links(int n);
    // Before a new last child of parent (or a new node from the free list).
    void log_child_of(int parent);
    void log_splice(int to, int from);
    void log_hidden(int n);
    void log_port(VALUE p);
    void log_free_port(std::size_t i);
    void log_sink(const CDB_ATOM_ITERM* iterm);
    void log_source(const CDB_ATOM_OTERM* oterm);
    void log_far(int n);
    void log_element(std::uint32_t node);
    void log_whole();
    void apply_undo(const CDB_RE_ROUTING_UNDO_LOG& log);
    std::vector<CDB_RE_ROUTING_UNDO_LOG*> m_undo_logs;
    // ---- end undo log ----

    // ---- element use ----
    void count_element(VALUE value, int delta);
    void mark_element_changed(std::uint32_t node);
    void new_element_generation();
    // By graph node, zero-filled by the system: a design touches a few of
    // the device's elements, and only their pages are ever written.
    suite::ZEROED_VECTOR<std::uint16_t> m_element_users;
    std::vector<std::uint32_t> m_changed_elements;
    suite::ZEROED_VECTOR<std::uint8_t> m_element_changed;  // by node: listed in m_changed_elements
    std::uint64_t m_element_generation = 0;
    // ---- end element use ----

    std::vector<VALUE> m_free_ports;
    // The walk of the last attachment, which a merge resolves ports with.
    CDB_TRAVERSE m_attach_traverse{};
    unsigned m_erase_count = 0;
    unsigned m_change_count = 0;
    std::vector<std::pair<int, LISTENER>> m_listeners;
    int m_next_listener = 1;
};

// A named edit scope on one routing tree. Its edits apply at once; closing
// it commits them: a scope that changed the tree raises the tree's change
// count and tells the tree's listeners.
class CDB_RE_ROUTING_MODIFIER {
public:
    CDB_RE_ROUTING_MODIFIER(CDB_RE_ROUTING& routing, const std::string& name);
    ~CDB_RE_ROUTING_MODIFIER();
    CDB_RE_ROUTING_MODIFIER(const CDB_RE_ROUTING_MODIFIER&) = delete;
    CDB_RE_ROUTING_MODIFIER& operator=(const CDB_RE_ROUTING_MODIFIER&) = delete;

    CDB_RE_ROUTING& get_routing() const { return m_routing; }
    const std::string& get_name() const { return m_name; }

    // The source node of oterm (a new root when it has none).
    int insert_source(CDB_ATOM_OTERM* oterm);
    int insert_virtual_source();
    int insert_sink(int parent, CDB_ATOM_ITERM* iterm);
    int insert_virtual_sink(int parent);
    int insert_wire_as_parent(int n, std::uint32_t element);
    // A new last child of parent holding value (a routing element, none,
    // or a port id that the tables then learn).
    int append_child(int parent, std::uint32_t value);
    // Moves the subtree at subtree to the end of new_parent's children.
    void move_tree_under(int new_parent, int subtree);
    // The routing that from drove is driven by to from now on; returns to's
    // source node.
    int replace_source(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    // Erases a node without children; false (and nothing changes) otherwise.
    bool erase_leaf(int n);
    void erase(int n);
    // Erases the routing driven by oterm.
    void erase(CDB_ATOM_OTERM* oterm);
    // Erases the routing of an atom: the trees of its outputs and the sink
    // nodes of its inputs.
    void erase(CDB_ATOM_NODE* atom);
    // Removes the hidden pair of the register with data input d and output q:
    // the route behind the register hangs from the element that held it.
    // False when d and q are not the two sides of one hidden pair.
    bool merge_at_routing_register(const CDB_ATOM_ITERM* d, const CDB_ATOM_OTERM* q);
    int insert_routing_register(int e, CDB_ATOM_ITERM* d, CDB_ATOM_OTERM* q, bool far = false);
    // ---- saved trees ----
    // Erases the sources' trees as they are now and extra_root's tree (a
    // root, -1 for none), then builds the saved trees again with their
    // registers' pairs (a register whose other side lies in a tree not
    // saved finds it by its terminal). Node ids are new; the forest's
    // shape, values, order of children and pairs are the saved ones.
    void restore_trees(const CDB_RE_ROUTING_SAVED_TREES& saved, int extra_root = -1);
    // ---- end saved trees ----

    // Bookkeeping; callers that edit the tree directly mark it here.
    bool is_changed() const { return m_changed; }
    void set_changed(bool changed) { m_changed = changed; }
    void mark_sinks_changed() { ++m_changed_sinks; m_changed = true; }
    void mark_wires_changed() { ++m_changed_wires; m_changed = true; }
    unsigned get_num_changed_sinks() const { return m_changed_sinks; }
    unsigned get_num_changed_wires() const { return m_changed_wires; }

private:
    CDB_RE_ROUTING& m_routing;
    std::string m_name;
    bool m_changed = false;
    unsigned m_changed_sinks = 0;
    unsigned m_changed_wires = 0;
};
