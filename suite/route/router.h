#pragma once
// The stand-in router: negotiated congestion over the device's routing graph.
// It sees the fabric only through the graph and the delays handed to it
// (ROUTE_FABRIC), routes the connections it is given over the trees it is
// given, and reads no setting itself (ROUTE_SETTINGS).
//
// Method and departures: see router.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DEV_DEVICE;
class DYGR_ROUTE_GRAPH;

namespace suite {

inline constexpr std::uint32_t ROUTE_NONE = 0xFFFFFFFFu;

// One connection's searches in a round, for measuring the router at scale
// (bench/router_bench): how far it went, how much it expanded and how its
// estimate compared with the cost it found.
struct ROUTE_SEARCH_NOTE {
    int iteration = 0;
    int span = 0;                  // Manhattan tiles from the net's source pin to the sink
    int start_span = 0;            // the same from the tree node the path starts at
    std::uint64_t expansions = 0;  // over the connection's searches
    std::uint64_t expansions_far = 0;  // of elements whose far end lies more than 16 tiles (either way) from the sink
    std::uint64_t seeds = 0;       // tree nodes its searches started from
    bool found = false;
    float estimate = 0.0f;   // the search's estimate at the tree node the path starts at
    float base_cost = 0.0f;  // the path's base cost from there, without congestion
};

struct ROUTE_SETTINGS {
    int bbox_margin = 3;      // tiles around a net's pins that its searches may use
    int max_iterations = 50;  // negotiation rounds before giving up (VPR gives 50 too)
    // route_design writes the routing problem it hands the router here
    // (suite/route/route_problem.h) when set; the router ignores it.
    std::string problem_file;
    // Called after each connection's searches when set (measuring only).
    std::function<void(const ROUTE_SEARCH_NOTE&)> on_search;
    // suite_route_bbox_margin, suite_route_max_iterations and
    // suite_route_problem_file.
    static ROUTE_SETTINGS from_settings();
};

// A node of a net's tree: a routing-graph node and its parent's position in
// the tree (-1 for the source pin at position 0).
struct ROUTE_TREE_NODE {
    std::uint32_t node = ROUTE_NONE;
    std::int32_t parent = -1;
};

struct ROUTE_CONNECTION {
    std::uint32_t sink = ROUTE_NONE;  // node of the sink pin; result: the pin taken
    int budget_ps = 0;                // most delay allowed from source pin to sink pin; 0: none
    int tree_index = -1;              // result: the sink pin's position in the net's tree
    int delay_ps = 0;                 // result
    // ---- interconnect registers ----
    // The sink is the element holding an interconnect register (or the one
    // chosen for it): the connection is routed before the net's others and
    // no other path of the net starts from it or passes it.
    bool ends_path = false;
    // With ends_path: the connection ends at the first element of the run's
    // end pool (ROUTE_END_POOL) its search reaches within ROUTE_END_REACH tiles of
    // the sink (more once its box had to grow) that no other connection
    // took and whose group has not handed out its share; sink is the
    // preferred one and the search's aim. Result: sink is the element taken,
    // and later rounds keep it.
    bool any_end = false;
    // ---- end interconnect registers ----
    // ---- minimum delay budgets ----
    // Least delay wanted from source pin to sink pin; 0: none. A path
    // found shorter makes the search detour through free wires towards it
    // without passing budget_ps; when no path reaches it, the longest found
    // within budget_ps is taken.
    int min_budget_ps = 0;
    // ---- end minimum delay budgets ----
};

struct ROUTE_NET {
    std::uint32_t source = ROUTE_NONE;  // node of the source pin
    std::vector<ROUTE_CONNECTION> connections;
    // Given: the net's existing tree (parents first, the source pin first),
    // which the router keeps as it is; empty for a new net. Result: that
    // tree with the routes of the connections added.
    std::vector<ROUTE_TREE_NODE> tree;
    // ---- interconnect registers ----
    // The source is an element of another net's tree, the one holding the
    // interconnect register whose output this net is: this net does not
    // count it as its own use.
    bool source_held = false;
    // The net and connection (of an earlier net, with any_end) whose end
    // is this net's source: the source follows the element that
    // connection takes. -1: the source as given.
    int source_net = -1;
    int source_connection = -1;
    // ---- end interconnect registers ----
};

struct ROUTE_FAILURE {
    enum class KIND { NONE, EXCLUDED, UNROUTABLE, NOT_CONVERGED, OVER_BUDGET };
    KIND kind = KIND::NONE;
    int net = -1;                       // the first failing connection
    int connection = -1;
    std::uint32_t element = ROUTE_NONE;  // excluded pin, or an overused element on the connection
    std::uint64_t overused = 0;          // not converged: elements left overused
};

struct ROUTE_STATS {
    int iterations = 0;
    std::uint64_t searches = 0;    // connection searches over all iterations
    std::uint64_t expansions = 0;  // nodes taken from the open list and expanded
    double search_seconds = 0.0;   // spent in connection searches (the lookaheads' measuring left out)
};

struct ROUTE_RESULT {
    ROUTE_FAILURE failure;
    ROUTE_STATS stats;
    bool ok() const { return failure.kind == ROUTE_FAILURE::KIND::NONE; }
};

// ---- interconnect registers ----
// Elements that connections with any_end may end at (the free wires that
// unplaced interconnect registers may go on), each in a group (its tile)
// that hands out at most its share of them in one run.
struct ROUTE_END_POOL {
    std::vector<std::uint32_t> elements;
    std::vector<std::uint32_t> group;  // by element's position: its group
    std::vector<int> share;            // by group: most elements it hands out
};
// Tiles around a connection's preferred end within which any end serves.
constexpr int ROUTE_END_REACH = 2;
// ---- end interconnect registers ----

// The fabric as the router sees it: the graph and the slow-corner delays of
// its element classes and switches, which are also the elements' base costs.
struct ROUTE_FABRIC {
    const DYGR_ROUTE_GRAPH* graph = nullptr;
    std::vector<int> class_delay_ps;  // by delay class
    int switch_ps = 0;
    // By element kind: the most routing children one tree node of the kind
    // may have (the kind's fan-out limit); 0 for none.
    std::vector<int> fanout_limit;
    static ROUTE_FABRIC of_device(const DEV_DEVICE& device);
};

class ROUTER {
public:
    // Allocates the per-element state once; later runs reuse it.
    explicit ROUTER(ROUTE_FABRIC fabric);
    ~ROUTER();
    ROUTER(const ROUTER&) = delete;
    ROUTER& operator=(const ROUTER&) = delete;

    const ROUTE_FABRIC& fabric() const;

    // Routes every connection of every net; nets with no connections only
    // hold their trees' elements. excluded: nodes no route may use.
    // Reports each iteration through fit_report_progress.
    ROUTE_RESULT route(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings,
                       const std::vector<std::uint32_t>& excluded);
    // The same, connections with any_end ending at elements of pool.
    ROUTE_RESULT route(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings,
                       const std::vector<std::uint32_t>& excluded, const ROUTE_END_POOL& pool);

    // ---- held elements ----
    // Uses of elements by routes that no run of this router re-routes (the
    // other nets of a routing the incremental router adds to), kept between
    // runs so that a small addition does not hand over every other tree:
    // route_over_held() counts them as other nets' uses and leaves them,
    // route() drops them first. The generation is the caller's name for
    // what it gave (0: nothing).
    void set_held(std::uint32_t node, std::uint16_t users);
    std::uint16_t held(std::uint32_t node) const;
    void clear_held();
    std::uint64_t held_generation() const;
    void set_held_generation(std::uint64_t generation);
    ROUTE_RESULT route_over_held(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings);
    // ---- end held elements ----

    // Delay of the path from a tree position up to the source pin.
    int path_delay_ps(const std::vector<ROUTE_TREE_NODE>& tree, int index) const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> m;
};

// The router of a device, made on first use and kept for the world.
ROUTER& route_router_for(const DEV_DEVICE& device);

}  // namespace suite
