#pragma once
// FITX_NC_ROUTER: the staged fitter's negotiated-congestion router over the
// device routing graph. A run routes all nets in every iteration, each
// connection with a best-first wavefront from the net's tree; nodes get
// dearer where earlier nets of the iteration run (present congestion) and
// where nets collided in earlier iterations (history). The run ends at the
// first iteration in which no node is used by two nets.
//
// Run state is a 32-byte record per routing node (search and tree marks,
// occupancy, the element's coordinates once read) and a cost record per
// node, both allocated zeroed once per run, so that only the pages the
// searches touch become resident. A search reads the small records only:
// the searches are bound by memory latency, and most nodes they reach are
// never congested, so their cost records are created when congestion first
// changes them and read as the initial record until then. Nothing is
// allocated per net or per connection once the scratch vectors have grown.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "h/fdrgn_route_iter_sys.h"
#include "h/fitx_debug_print_sys.h"
#include "h/ftcl_route_fanout_edge_range_sys.h"
#include "h/kgl_forest_detail_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_strong_id_sys.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/msg/msg.h"

// Cost record of one routing node.
template <class GRAPH>
struct COST_NODE {
    double base_cost = 1.0;
    double history_cost = 0.0;
    double present_multiplier = 1.0;

    double cost() const { return (base_cost + history_cost) * present_multiplier; }
};

// Routing constraint of a connection; carries nothing and is never consulted.
template <class GRAPH>
class FITX_RCF_CONSTRAINT {
public:
    FITX_RCF_CONSTRAINT() = default;
    FITX_RCF_CONSTRAINT(const FITX_RCF_CONSTRAINT&) = default;
    FITX_RCF_CONSTRAINT& operator=(const FITX_RCF_CONSTRAINT&) = default;
    virtual ~FITX_RCF_CONSTRAINT() = default;
};

namespace fitx_router_detail {

// Inside a run the router keeps routing-graph node indices and forest node
// ids apart (both are ints at its fixed signatures and in the forest).
using NODE_ID = KTL_STRONG_ID<struct FITX_ROUTE_NODE_TAG, int>;
using TREE_ID = KTL_STRONG_ID<struct FITX_TREE_NODE_TAG, int>;

// Zero-filled array of cache-line records from calloc: untouched pages stay
// out of the resident set, so a run on a large device pays only for the
// region its searches reach.
template <class T>
class ZEROED_ARRAY {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "plain records only");
    static constexpr std::size_t ALIGN = alignof(T) > 64 ? alignof(T) : 64;

public:
    explicit ZEROED_ARRAY(std::size_t n) : m_size(n) {
        m_block = std::calloc(n * sizeof(T) + ALIGN, 1);
        if (m_block == nullptr) throw std::bad_alloc();
        const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(m_block);
        m_data = reinterpret_cast<T*>((p + ALIGN - 1) / ALIGN * ALIGN);
    }
    ~ZEROED_ARRAY() { std::free(m_block); }
    ZEROED_ARRAY(const ZEROED_ARRAY&) = delete;
    ZEROED_ARRAY& operator=(const ZEROED_ARRAY&) = delete;

    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    std::size_t size() const { return m_size; }

private:
    void* m_block = nullptr;
    T* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace fitx_router_detail

template <class GRAPH, class COST>
class FITX_NC_ROUTER {
public:
    struct CONNECTION {
        int source;
        int target;
        FITX_RCF_CONSTRAINT<GRAPH> constraint;
    };
    // Connections of one net, all from the same source node, routed in order.
    using NET = std::vector<CONNECTION>;
    using FOREST = KGL::FOREST<int, int>;
    using NODE_ID = fitx_router_detail::NODE_ID;  // a routing-graph node
    using TREE_ID = fitx_router_detail::TREE_ID;  // a node of a route forest

    class NO_ROUTE_EXCEPTION : public std::exception {
    public:
        NO_ROUTE_EXCEPTION(int source_node, int target_node, const FITX_RCF_CONSTRAINT<GRAPH>& rcf)
            : source(source_node), target(target_node), constraint(rcf) {}
        ~NO_ROUTE_EXCEPTION() override = default;
        const char* what() const noexcept override { return "Unknown exception"; }

        int source;
        int target;
        FITX_RCF_CONSTRAINT<GRAPH> constraint;
    };

    // Measurements of one run, for benchmarks.
    struct RUN_STATS {
        int iterations = 0;              // iterations started
        std::uint64_t connections = 0;   // connections routed, over all iterations
        std::uint64_t expansions = 0;    // nodes popped and expanded, over all iterations
        std::size_t overused = 0;        // overused nodes of the last iteration
        std::size_t tree_nodes = 0;      // routing nodes on the trees of the last iteration
        std::vector<int> overused_nodes; // the overused nodes of the last iteration
        // Called after every iteration with the figures so far, so that a
        // long run shows its progress before it ends.
        std::function<void(const RUN_STATS&)> on_iteration;
        // Called after every routed net: a bounded run of a large case
        // shows its pace before its first iteration ends.
        std::function<void(const RUN_STATS&)> on_net;

        // "<kind> <count>, ..." of the overused nodes, kinds in name order:
        // where a run that does not converge is stuck.
        std::string overused_by_kind(const GRAPH& graph) const {
            std::map<std::string, std::size_t> by_kind;
            for (int node : overused_nodes)
                ++by_kind[dev_element_name(
                    graph.get_dygr_route_element(static_cast<std::uint32_t>(node))->get_element_enum())];
            std::string kinds;
            for (const auto& [kind, count] : by_kind)
                kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
            return kinds;
        }
    };

    explicit FITX_NC_ROUTER(int max_iterations)
        : m_present_cost_step(cfg_is_on("fitx_ignore_congestion", false) ? 0.0 : 5.0),
          m_history_cost_step(5.0),
          m_distance_weight(cfg_is_on("fitx_ignore_distance", false) ? 0.0 : 0.5),
          m_max_iterations(max_iterations),
          m_dump_wavefront(cfg_is_on("fitx_dump_routing_wavefront", false)),
          m_ignore_congestion(cfg_is_on("fitx_ignore_congestion", false)) {
        if (m_ignore_congestion)
            fitx_debug_print(2, "FITX_NC_ROUTER ignoring congestion as per fitx_ignore_congestion");
    }

    // The forest of the first iteration in which no node is overused, or no
    // value after m_max_iterations iterations. Throws NO_ROUTE_EXCEPTION when
    // a connection's target cannot be reached.
    boost::optional<FOREST> route(const GRAPH& graph, const std::vector<NET>& nets, RUN_STATS* stats = nullptr) const {
        const bool ignore_congestion = cfg_is_on("fitx_ignore_congestion", false);
        ROUTE_STATE state(graph.get_node_count(), ignore_congestion);
        state.reserve_sources(nets);
        bool ok = false;
        for (int i = 0; i < m_max_iterations; ++i) {
            state.start_iteration();
            fitx_debug_print(2, "Starting routing iteration %u", static_cast<unsigned>(i));
            if (stats != nullptr) ++stats->iterations;
            ok = route_nets(graph, nets, state, stats);
            if (stats != nullptr) {
                stats->overused = state.m_overused.size();
                stats->overused_nodes.clear();
                for (NODE_ID v : state.m_overused) stats->overused_nodes.push_back(v.value());
                stats->tree_nodes = state.m_occupied.size();
                if (stats->on_iteration) stats->on_iteration(*stats);
            }
            if (ignore_congestion) {
                KORVANE_CHECK_TEXT_IN("FITX", ok,
                                      "Router did not converge on first iteration in ignore_congestion mode - fail!");
            } else {
                state.m_present_factor += m_present_cost_step;
            }
            if (ok) break;
        }
        if (!ok) return boost::none;
        state.link_roots();
        return boost::optional<FOREST>(std::move(state.m_routes));
    }

private:
    template <class T>
    using ZEROED_ARRAY = fitx_router_detail::ZEROED_ARRAY<T>;

    struct OPEN_ENTRY {
        NODE_ID node;
        std::uint32_t no_fanout;  // the node is known to have no fan-out: its pop reads nothing else
        double key;
    };
    // Smallest key on top; ties are broken by the standard heap operations.
    struct GREATER_KEY {
        bool operator()(const OPEN_ENTRY& a, const OPEN_ENTRY& b) const { return a.key > b.key; }
    };

    // What a search reads about a node, two to a cache line: its marks of
    // the current search (queued, predecessor, path cost) and of the current
    // net's tree, the flags, and the element's coordinates.
    struct alignas(32) NODE_RECORD {
        double path_cost;
        std::uint32_t queued_stamp;
        NODE_ID predecessor;
        std::uint32_t tree_stamp;
        TREE_ID tree_node;
        std::uint32_t flags;
        std::uint32_t xy;  // x | y << 16, with HAS_XY
    };
    static_assert(sizeof(NODE_ID) == sizeof(int) && sizeof(TREE_ID) == sizeof(int), "ids keep the record's layout");
    static_assert(sizeof(NODE_RECORD) == 32, "two records per cache line");
    static constexpr std::uint32_t OCCUPIED = 1;  // on a tree of this iteration
    static constexpr std::uint32_t RESERVED = 2;  // a net's source
    static constexpr std::uint32_t OVERUSED = 4;  // in this iteration's overused set
    static constexpr std::uint32_t HAS_COST = 8;  // the cost record exists
    static constexpr std::uint32_t HAS_XY = 16;   // xy holds the element's coordinates
    static constexpr std::uint32_t NO_FANOUT = 32;  // an expansion found no fan-out edge (the graph is fixed)

    struct ROUTE_STATE {
        ROUTE_STATE(std::uint32_t node_count, bool ignore_congestion)
            : m_nodes(node_count),
              m_costs(node_count),
              m_present_factor(ignore_congestion ? 0.0 : 1.0),
              m_node_count(node_count) {}

        NODE_RECORD& at(NODE_ID node) { return m_nodes[static_cast<std::uint32_t>(node.value())]; }
        const NODE_RECORD& at(NODE_ID node) const { return m_nodes[static_cast<std::uint32_t>(node.value())]; }

        // A record with the initial values on first look-up.
        COST& cost_record(NODE_ID node) {
            NODE_RECORD& r = at(node);
            COST& c = m_costs[static_cast<std::uint32_t>(node.value())];
            if ((r.flags & HAS_COST) == 0) {
                c = COST();
                r.flags |= HAS_COST;
            }
            return c;
        }
        // The node's cost; a node without a record costs what a new record does.
        double node_cost(NODE_ID node) const {
            return (at(node).flags & HAS_COST) != 0 ? m_costs[static_cast<std::uint32_t>(node.value())].cost()
                                                    : m_initial_cost;
        }

        void reserve_sources(const std::vector<NET>& nets) {
            for (const NET& net : nets)
                for (const CONNECTION& c : net)
                    if (in_graph(NODE_ID(c.source))) at(NODE_ID(c.source)).flags |= RESERVED;
        }

        void start_iteration() {
            m_routes.clear();
            m_route_roots.clear();
            for (NODE_ID v : m_occupied) at(v).flags &= ~OCCUPIED;
            m_occupied.clear();
            // Only overused nodes of the last iteration had their multiplier raised.
            for (NODE_ID v : m_overused) {
                cost_record(v).present_multiplier = 1.0;
                at(v).flags &= ~OVERUSED;
            }
            m_overused.clear();
        }

        bool in_graph(NODE_ID node) const {
            return node.value() >= 0 && static_cast<std::uint32_t>(node.value()) < m_node_count;
        }
        bool occupied(NODE_ID node) const { return in_graph(node) && (at(node).flags & OCCUPIED) != 0; }
        bool on_tree(NODE_ID node) const { return in_graph(node) && at(node).tree_stamp == m_net_stamp; }
        bool queued(NODE_ID node) const { return at(node).queued_stamp == m_search_stamp; }

        // The routing node a forest node stands for.
        static NODE_ID node_of(const FOREST& forest, TREE_ID id) { return NODE_ID(forest.value(id.value())); }

        void occupy(NODE_ID node) {
            NODE_RECORD& r = at(node);
            if ((r.flags & OCCUPIED) != 0) return;
            r.flags |= OCCUPIED;
            m_occupied.push_back(node);
        }

        void next_net() {
            if (++m_net_stamp == 0) {
                for (std::size_t i = 0; i < m_nodes.size(); ++i) m_nodes[i].tree_stamp = 0;
                m_net_stamp = 1;
            }
            m_net_tree.clear();
        }
        void next_search() {
            if (++m_search_stamp == 0) {
                for (std::size_t i = 0; i < m_nodes.size(); ++i) m_nodes[i].queued_stamp = 0;
                m_search_stamp = 1;
            }
            m_open.clear();
        }

        // Appends the net's tree to the run forest the way a forest merge
        // copies it: the first tree record for record, later ones in
        // pre-order. Roots are linked in ascending order by link_roots.
        void merge_net_tree() {
            if (m_net_tree.empty()) return;
            if (m_routes.empty() && m_route_roots.empty()) {
                m_routes = m_net_tree;
                const TREE_ID root(m_routes.first_root());
                m_routes.unlink(root.value());
                m_route_roots.push_back(root);
                return;
            }
            m_route_roots.push_back(
                TREE_ID(m_routes.copy_subtree_from(m_net_tree, m_net_tree.first_root(), m_copy_stack)));
        }

        // Net sources are distinct among the routed nets, so ascending root
        // values are what merging the trees one by one gives.
        void link_roots() {
            std::sort(m_route_roots.begin(), m_route_roots.end(),
                      [this](TREE_ID a, TREE_ID b) { return node_of(m_routes, a) < node_of(m_routes, b); });
            for (TREE_ID r : m_route_roots) m_routes.make_last_root(r.value());
            m_route_roots.clear();
        }

        // The element's coordinates, packed x | y << 16, read from the current
        // device's routing information when the run first needs them; false
        // when the node has no element there.
        bool coordinates(NODE_ID node, std::uint32_t* xy) {
            if (!in_graph(node)) return false;
            NODE_RECORD& r = at(node);
            if ((r.flags & HAS_XY) == 0) {
                const DYGR_ROUTE_INFO* info = route_info();
                if (static_cast<std::uint32_t>(node.value()) >= info->get_node_count()) return false;
                const DYGR_ROUTE_ELEMENT* element =
                    info->get_route_element(info->get_global_id(0, static_cast<std::uint32_t>(node.value())));
                if (element == nullptr) return false;
                r.xy = static_cast<std::uint32_t>(element->get_x()) | (static_cast<std::uint32_t>(element->get_y()) << 16);
                r.flags |= HAS_XY;
            }
            *xy = r.xy;
            return true;
        }
        const DYGR_ROUTE_INFO* route_info() {
            if (m_route_info != nullptr) return m_route_info;
            const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
            if (device != nullptr && device->get_die_info() != nullptr &&
                device->get_die_info()->get_dygr_die_info() != nullptr)
                m_route_info = device->get_die_info()->get_dygr_die_info()->get_route_info();
            KORVANE_CHECK_TEXT_IN("FITX", m_route_info != nullptr, "route_info");
            return m_route_info;
        }

        ZEROED_ARRAY<NODE_RECORD> m_nodes;
        ZEROED_ARRAY<COST> m_costs;  // cost records keep their history through the run
        double m_initial_cost = COST().cost();
        FOREST m_routes;                    // trees of the nets routed in this iteration
        std::vector<NODE_ID> m_occupied;    // nodes of those trees
        double m_present_factor;

        std::uint32_t m_node_count;
        std::vector<NODE_ID> m_overused;
        std::uint32_t m_search_stamp = 0;
        std::uint32_t m_net_stamp = 0;
        std::vector<OPEN_ENTRY> m_open;
        std::vector<NODE_ID> m_path;
        FOREST m_net_tree;
        std::vector<TREE_ID> m_route_roots;
        std::vector<std::pair<int, int>> m_copy_stack;
        const DYGR_ROUTE_INFO* m_route_info = nullptr;
    };

    bool route_nets(const GRAPH& graph, const std::vector<NET>& nets, ROUTE_STATE& state, RUN_STATS* stats) const {
        for (std::size_t k = 0; k < nets.size(); ++k) {
            if (m_dump_wavefront) fitx_debug_print(2, "Routing net %d\n", static_cast<int>(k));
            if (!route_net(graph, nets[k], state, stats)) {
                if (m_dump_wavefront) fitx_debug_print(2, "Unable to find a route for net %d\n", static_cast<int>(k));
                return false;
            }
            if (stats != nullptr && stats->on_net) stats->on_net(*stats);
            if (!m_ignore_congestion) mark_congestion(state);
            for (const typename FOREST::NODE& n : state.m_net_tree.records()) state.occupy(NODE_ID(n.value));
        }
        for (NODE_ID v : state.m_overused) state.cost_record(v).history_cost += m_history_cost_step;
        return state.m_overused.empty();
    }

    // Nodes of the net's tree that an earlier net of this iteration occupies.
    void mark_congestion(ROUTE_STATE& state) const {
        for (const typename FOREST::NODE& n : state.m_net_tree.records()) {
            const NODE_ID v(n.value);
            NODE_RECORD& r = state.at(v);
            if ((r.flags & OCCUPIED) == 0) continue;
            state.cost_record(v).present_multiplier += state.m_present_factor;
            if ((r.flags & OVERUSED) == 0) {
                r.flags |= OVERUSED;
                state.m_overused.push_back(v);
            }
        }
    }

    bool route_net(const GRAPH& graph, const NET& net, ROUTE_STATE& state, RUN_STATS* stats) const {
        state.next_net();
        for (const CONNECTION& c : net) {
            const NODE_ID source(c.source);
            if (state.occupied(source)) return false;
            // A node outside the graph has no fan-out to search from.
            if (!state.in_graph(source)) throw NO_ROUTE_EXCEPTION(c.source, c.target, c.constraint);
            // Nothing to search: the target is the source or already on the tree.
            if (c.target == c.source || state.on_tree(NODE_ID(c.target))) {
                if (state.m_net_tree.empty()) {
                    state.m_path.assign(1, source);
                    add_path(state.m_path, state);
                }
            } else {
                find_path(graph, c, state, stats);
                add_path(state.m_path, state);
            }
            if (stats != nullptr) ++stats->connections;
        }
        state.merge_net_tree();
        return true;
    }

    void push(ROUTE_STATE& state, NODE_ID node, double key) const {
        state.m_open.push_back(OPEN_ENTRY{node, state.in_graph(node) ? state.at(node).flags & NO_FANOUT : 0u, key});
        std::push_heap(state.m_open.begin(), state.m_open.end(), GREATER_KEY());
    }

    // Pushes the source's tree node and all its descendants in pre-order.
    void seed_from_tree(NODE_ID source, double key, ROUTE_STATE& state) const {
        KORVANE_CHECK_TEXT_IN("FITX", state.on_tree(source), "lookup_it != lookup.end()");
        for (int id : state.m_net_tree.pre_order(state.at(source).tree_node.value()))
            push(state, ROUTE_STATE::node_of(state.m_net_tree, TREE_ID(id)), key);
    }

    // a is a node the search reached through the graph, so it is checked only
    // at the SAFE level; b is the connection's target, from the caller.
    double get_distance(NODE_ID a, NODE_ID b, ROUTE_STATE& state) const {
        std::uint32_t pa = 0, pb = 0;
        const bool has_a = state.coordinates(a, &pa);
        KORVANE_CHECK_SAFE_TEXT_IN("FITX", has_a, "element");
        KORVANE_CHECK_TEXT_IN("FITX", state.coordinates(b, &pb), "element");
        const int dx = static_cast<int>(pa & 0xFFFFu) - static_cast<int>(pb & 0xFFFFu);
        const int dy = static_cast<int>(pa >> 16) - static_cast<int>(pb >> 16);
        const unsigned d = static_cast<unsigned>(dx < 0 ? -dx : dx) + static_cast<unsigned>(dy < 0 ? -dy : dy);
        return static_cast<double>(d);
    }

    // Best-first wavefront from the net's tree to the connection's target;
    // leaves the path, target first, in state.m_path.
    void find_path(const GRAPH& graph, const CONNECTION& c, ROUTE_STATE& state, RUN_STATS* stats) const {
        const NODE_ID source(c.source);
        const NODE_ID target(c.target);
        state.next_search();
        const double u = state.node_cost(source);
        if (state.m_net_tree.empty())
            push(state, source, u);
        else
            seed_from_tree(source, u, state);

        // A node keeps the predecessor and path cost of its first discovery,
        // so the path is fixed once the target is queued: the pops that
        // would come before the target's own cannot change it. The
        // wavefront dump shows those pops, so with it the search goes on.
        bool target_queued = false;
        while (!target_queued && !state.m_open.empty()) {
            std::pop_heap(state.m_open.begin(), state.m_open.end(), GREATER_KEY());
            const OPEN_ENTRY popped = state.m_open.back();
            const NODE_ID e = popped.node;
            state.m_open.pop_back();
            if (e == target) break;
            if (stats != nullptr) ++stats->expansions;
            // Most pops are input pins without fan-out: their entry says so.
            if (popped.no_fanout != 0) continue;
            // The next node to pop, unless this expansion queues a cheaper
            // one: its element and record are on their way meanwhile.
            if (!state.m_open.empty()) {
                const std::uint32_t next = static_cast<std::uint32_t>(state.m_open.front().node.value());
                if (next < state.m_node_count) {
                    __builtin_prefetch(graph.get_dygr_route_element(next));
                    __builtin_prefetch(&state.m_nodes[next]);
                }
            }
            // Tree nodes other than the source start from path cost 0.
            const double g_e = e == source ? u : state.queued(e) ? state.at(e).path_cost : 0.0;
            auto range = ftcl_route_fanout_edge_range(&graph, static_cast<std::uint32_t>(e.value()));
            if (range.first == range.second && state.in_graph(e)) state.at(e).flags |= NO_FANOUT;
            // The records of the fan-out are read below: ask for all of them
            // at once rather than waiting for each in turn.
            for (auto it = range.first; it != range.second; ++it) {
                const std::uint32_t k = fdrgn_route_fanout_iter_deref(it).target;
                if (k < state.m_node_count) __builtin_prefetch(&state.m_nodes[k]);
            }
            for (auto it = range.first; it != range.second; ++it) {
                const NODE_ID k(static_cast<int>(fdrgn_route_fanout_iter_deref(it).target));
                NODE_RECORD& r = state.at(k);
                if (k == source || r.queued_stamp == state.m_search_stamp || r.tree_stamp == state.m_net_stamp ||
                    (r.flags & RESERVED) != 0)
                    continue;
                const double g_k = state.node_cost(k) + g_e;
                r.queued_stamp = state.m_search_stamp;
                r.predecessor = e;
                r.path_cost = g_k;
                if (k == target && !m_dump_wavefront) {
                    target_queued = true;
                    break;
                }
                if (m_dump_wavefront)
                    fitx_debug_print(2, "Queuing %s cost: %f", std::to_string(k.value()).c_str(), g_k);
                const double penalty = (r.flags & OCCUPIED) != 0 ? state.m_present_factor + m_present_cost_step : 0.0;
                const double key = get_distance(k, target, state) * m_distance_weight + g_k + penalty;
                push(state, k, key);
            }
        }
        if (!state.in_graph(target) || !state.queued(target))
            throw NO_ROUTE_EXCEPTION(c.source, c.target, c.constraint);
        fitx_debug_print(2, "Route cost to %d: %f\n", target.value(), state.at(target).path_cost);
        backtrace_path(target, state);
    }

    // Target first, then predecessors up to the node where the path left the tree.
    void backtrace_path(NODE_ID target, ROUTE_STATE& state) const {
        state.m_path.clear();
        NODE_ID n = target;
        state.m_path.push_back(n);
        while (state.queued(n)) {
            n = state.at(n).predecessor;
            state.m_path.push_back(n);
        }
    }

    // Hangs the path, from its start down to the target, below the tree.
    void add_path(const std::vector<NODE_ID>& path, ROUTE_STATE& state) const {
        KORVANE_CHECK_IN("FITX", !path.empty());
        FOREST& tree = state.m_net_tree;
        const NODE_ID start = path.back();
        TREE_ID parent;
        if (tree.empty()) {
            parent = TREE_ID(tree.append_root(start.value()));
        } else {
            KORVANE_CHECK_TEXT_IN("FITX", state.on_tree(start), "lookup_it != lookup.end()");
            parent = state.at(start).tree_node;
        }
        mark_on_tree(start, parent, state);
        for (std::size_t i = path.size() - 1; i-- > 0;) {
            parent = TREE_ID(tree.append_child(parent.value(), path[i].value()));
            mark_on_tree(path[i], parent, state);
        }
    }

    void mark_on_tree(NODE_ID node, TREE_ID tree_node, ROUTE_STATE& state) const {
        NODE_RECORD& r = state.at(node);
        r.tree_stamp = state.m_net_stamp;
        r.tree_node = tree_node;
    }

    double m_present_cost_step;
    double m_history_cost_step;
    double m_distance_weight;
    int m_max_iterations;
    bool m_dump_wavefront;
    bool m_ignore_congestion;
};
