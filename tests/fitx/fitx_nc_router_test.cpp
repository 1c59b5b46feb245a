// The negotiated-congestion router on hand-made routing graphs, with the
// expected wavefronts worked out by hand, and on a generated device.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "h/fitx_nc_router_sys.h"
#include "suite/dev/dev.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using ROUTER = FITX_NC_ROUTER<DYGR_ROUTE_GRAPH, COST_NODE<DYGR_ROUTE_GRAPH>>;
using FOREST = KGL::FOREST<int, int>;
using suite_test::DEVICE_BUILDER;
using suite_test::SETTINGS_SCOPE;

// Inside the router a routing-graph node and a forest node are different
// kinds: neither passes where the other is expected, nor a bare int.
static_assert(!std::is_convertible_v<ROUTER::NODE_ID, ROUTER::TREE_ID>);
static_assert(!std::is_convertible_v<ROUTER::TREE_ID, ROUTER::NODE_ID>);
static_assert(!std::is_convertible_v<int, ROUTER::NODE_ID>);

// A routing graph drawn by hand: nodes at grid points, edges in fan-out order.
class HAND_GRAPH {
public:
    explicit HAND_GRAPH(int nx = 8, int ny = 4) : m_builder("fitx_router_graph", nx, ny) {}

    int node(int x, int y) { return static_cast<int>(m_builder.element(DEV_ELEMENT_LOCAL, x, y, 0, m_next_index++)); }
    HAND_GRAPH& edge(int from, int to) {
        m_builder.edge(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
        return *this;
    }
    // Makes the device current and returns its routing graph.
    const DYGR_ROUTE_GRAPH& create() { return *m_builder.create()->get_route_info()->get_route_graph(0); }

private:
    DEVICE_BUILDER m_builder;
    int m_next_index = 0;
};

ROUTER::NET net(std::initializer_list<std::pair<int, int>> connections) {
    ROUTER::NET n;
    for (const auto& [source, target] : connections) n.push_back(ROUTER::CONNECTION{source, target, {}});
    return n;
}

std::string subtree(const FOREST& f, int id) {
    std::string text = std::to_string(f.value(id));
    if (f.first_child(id) == FOREST::NONE) return text;
    text += "(";
    for (int c : f.children(id)) text += (text.back() == '(' ? "" : " ") + subtree(f, c);
    return text + ")";
}

// Trees in root order, each as value(children...).
std::string shape(const FOREST& f) {
    std::string text;
    for (int r : f.roots()) text += (text.empty() ? "" : " ") + subtree(f, r);
    return text;
}

std::vector<std::string> router_lines() { return suite_test::debug_lines("FITX"); }

std::vector<std::string> lines_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : router_lines())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

using RouterTest = suite_test::WORLD_TEST;

// S fans out to A, B, C, D with equal keys; the standard heap pops them A, C,
// D, B (not in queue order) once the children pushed in between are counted.
// D reaches the target, so the route goes through D although A, B and C were
// queued first.
TEST_F(RouterTest, PopOrderAmongEqualKeysIsTheStandardHeaps) {
    SETTINGS_SCOPE dump({{"fitx_dump_routing_wavefront", "on"}});
    HAND_GRAPH g;
    const int s = g.node(0, 0);
    const int a = g.node(1, 0), b = g.node(1, 0), c = g.node(1, 0), d = g.node(1, 0);
    const int a2 = g.node(1, 1), b2 = g.node(1, 1), c2 = g.node(1, 1);
    const int t = g.node(2, 0);
    g.edge(s, a).edge(s, b).edge(s, c).edge(s, d).edge(a, a2).edge(b, b2).edge(c, c2).edge(d, t);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    auto routed = ROUTER(100).route(graph, {net({{s, t}})});

    ASSERT_TRUE(routed);
    EXPECT_EQ("0(4(8))", shape(*routed));
    EXPECT_EQ(
        (std::vector<std::string>{"Starting routing iteration 0", "Routing net 0", "Queuing 1 cost: 2.000000",
                                  "Queuing 2 cost: 2.000000", "Queuing 3 cost: 2.000000", "Queuing 4 cost: 2.000000",
                                  "Queuing 5 cost: 3.000000",  // A expanded
                                  "Queuing 7 cost: 3.000000",  // C
                                  "Queuing 8 cost: 3.000000",  // D finds the target
                                  "Queuing 6 cost: 3.000000",  // B, before the target pops
                                  "Route cost to 8: 3.000000"}),
        router_lines());
    (void)a2, (void)b2, (void)c2;
}

// The second connection starts from the whole tree of the first: the tree's
// nodes are seeded with the source's cost, but their own path cost is 0, so
// the branch from M costs only the target's cost.
TEST_F(RouterTest, LaterConnectionsGrowFromTheNetsTree) {
    HAND_GRAPH g;
    const int s = g.node(0, 0), m = g.node(1, 0), t1 = g.node(2, 0), t2 = g.node(1, 1), x = g.node(0, 1);
    g.edge(s, m).edge(s, x).edge(m, t1).edge(m, t2).edge(x, t2);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    auto routed = ROUTER(100).route(graph, {net({{s, t1}, {s, t2}})});

    ASSERT_TRUE(routed);
    EXPECT_EQ("0(1(2 3))", shape(*routed));
    EXPECT_EQ((std::vector<std::string>{"Starting routing iteration 0", "Route cost to 2: 3.000000",
                                        "Route cost to 3: 1.000000"}),
              router_lines());
}

// Net 0 has only the path through W; net 1 also runs through W in the first
// iteration (the detour is longer than the occupied penalty of 1 + 5), which
// overuses W. W's history (5) and the second iteration's penalty (6 + 5) make
// the seven-node detour cheaper, and the run converges in iteration 1.
TEST_F(RouterTest, CongestionIsResolvedOverIterations) {
    HAND_GRAPH g;
    const int s0 = g.node(0, 0), t0 = g.node(0, 0), w = g.node(1, 0), s1 = g.node(0, 0), t1 = g.node(1, 0);
    std::vector<int> detour;
    for (int i = 0; i < 7; ++i) detour.push_back(g.node(0, 0));
    g.edge(s0, w).edge(w, t0).edge(w, t1).edge(s1, w).edge(s1, detour.front());
    for (std::size_t i = 0; i + 1 < detour.size(); ++i) g.edge(detour[i], detour[i + 1]);
    g.edge(detour.back(), t1);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    ROUTER::RUN_STATS stats;
    auto routed = ROUTER(100).route(graph, {net({{s0, t0}}), net({{s1, t1}})}, &stats);

    ASSERT_TRUE(routed);
    EXPECT_EQ(2, stats.iterations);
    EXPECT_EQ("0(2(1)) 3(5(6(7(8(9(10(11(4))))))))", shape(*routed));
    EXPECT_EQ((std::vector<std::string>{"Starting routing iteration 0", "Route cost to 1: 3.000000",
                                        "Route cost to 4: 3.000000", "Starting routing iteration 1",
                                        "Route cost to 1: 8.000000", "Route cost to 4: 9.000000"}),
              router_lines());
}

// Two nets whose only paths share W never converge: W's history grows by 5
// in every iteration, which the first net pays in its path cost.
TEST_F(RouterTest, NetsThatMustShareANodeDoNotConverge) {
    HAND_GRAPH g;
    const int s0 = g.node(0, 0), t0 = g.node(2, 0), w = g.node(1, 0), s1 = g.node(0, 1), t1 = g.node(2, 1);
    g.edge(s0, w).edge(s1, w).edge(w, t0).edge(w, t1);
    const DYGR_ROUTE_GRAPH& graph = g.create();
    const std::vector<ROUTER::NET> nets = {net({{s0, t0}}), net({{s1, t1}})};

    ROUTER::RUN_STATS stats;
    EXPECT_FALSE(ROUTER(100).route(graph, nets, &stats));
    EXPECT_EQ(100, stats.iterations);
    const std::vector<std::string> iterations = lines_starting("Starting routing iteration");
    ASSERT_EQ(100u, iterations.size());
    EXPECT_EQ("Starting routing iteration 99", iterations.back());
    const std::vector<std::string> costs = lines_starting("Route cost to 1:");
    ASSERT_EQ(100u, costs.size());
    EXPECT_EQ("Route cost to 1: 3.000000", costs[0]);
    EXPECT_EQ("Route cost to 1: 13.000000", costs[2]);
    EXPECT_EQ("Route cost to 1: 498.000000", costs[99]);

    // The bound is the router's own.
    EXPECT_FALSE(ROUTER(3).route(graph, nets));
    EXPECT_EQ(103u, lines_starting("Starting routing iteration").size());
}

// A net whose source an earlier net of the iteration occupies fails the
// iteration at once: the nets after it are not routed, no history is added.
TEST_F(RouterTest, ANetFromAnOccupiedSourceEndsTheIteration) {
    SETTINGS_SCOPE dump({{"fitx_dump_routing_wavefront", "on"}});
    HAND_GRAPH g;
    const int s0 = g.node(0, 0), t0 = g.node(1, 0), t1 = g.node(1, 1), s2 = g.node(0, 2), t2 = g.node(1, 2);
    g.edge(s0, t0).edge(s0, t1).edge(s2, t2);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    EXPECT_FALSE(ROUTER(2).route(graph, {net({{s0, t0}}), net({{s0, t1}}), net({{s2, t2}})}));
    const std::vector<std::string> one_iteration = {
        "Routing net 0", "Queuing 1 cost: 2.000000",        "Queuing 2 cost: 2.000000", "Route cost to 1: 2.000000",
        "Routing net 1", "Unable to find a route for net 1"};
    std::vector<std::string> expected = {"Starting routing iteration 0"};
    expected.insert(expected.end(), one_iteration.begin(), one_iteration.end());
    expected.push_back("Starting routing iteration 1");
    expected.insert(expected.end(), one_iteration.begin(), one_iteration.end());
    EXPECT_EQ(expected, router_lines());
}

TEST_F(RouterTest, EmptyAndDisjointNetListsConvergeAtOnce) {
    HAND_GRAPH g;
    const int s0 = g.node(0, 0), t0 = g.node(1, 0), s1 = g.node(0, 1), t1 = g.node(1, 1);
    g.edge(s0, t0).edge(s1, t1);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    auto none = ROUTER(100).route(graph, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(0, none->size());

    // Sources given in descending order come back as ascending roots.
    auto routed = ROUTER(100).route(graph, {net({{s1, t1}}), net({{s0, t0}})});
    ASSERT_TRUE(routed);
    EXPECT_EQ("0(1) 2(3)", shape(*routed));
    EXPECT_EQ(2u, lines_starting("Starting routing iteration").size());  // one per run
}

// The run forest is what merging the nets' trees one by one gives, record for
// record: the first tree copied as it is, later ones in pre-order, roots in
// ascending order. Net 1's tree is built out of pre-order (the third
// connection branches below the first target), so the copy order shows.
TEST_F(RouterTest, ResultIsTheMergeOfTheNetTrees) {
    HAND_GRAPH g;
    const int s5 = g.node(0, 0), a = g.node(1, 0), t1 = g.node(2, 0), b = g.node(1, 1), t2 = g.node(2, 1),
              c = g.node(3, 0), t3 = g.node(4, 0), s0 = g.node(0, 3), t0 = g.node(1, 3);
    g.edge(s5, a).edge(a, t1).edge(a, b).edge(b, t2).edge(t1, c).edge(c, t3).edge(s0, t0);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    auto routed = ROUTER(100).route(graph, {net({{s0, t0}}), net({{s5, t1}, {s5, t2}, {s5, t3}})});
    ASSERT_TRUE(routed);

    FOREST first;
    first.append_child(first.append_root(s0), t0);
    FOREST second;
    const int r = second.append_root(s5);
    const int na = second.append_child(r, a);
    const int nt1 = second.append_child(na, t1);
    second.append_child(second.append_child(na, b), t2);
    second.append_child(second.append_child(nt1, c), t3);
    FOREST expected;
    FOREST::merge(expected, first);
    FOREST::merge(expected, second);

    EXPECT_EQ(shape(expected), shape(*routed));
    ASSERT_EQ(expected.records().size(), routed->records().size());
    for (std::size_t i = 0; i < expected.records().size(); ++i) {
        const auto& e = expected.records()[i];
        const auto& o = routed->records()[i];
        EXPECT_EQ(std::vector<int>({e.value, e.first_child, e.last_child, e.prev_sibling, e.next_sibling, e.parent}),
                  std::vector<int>({o.value, o.first_child, o.last_child, o.prev_sibling, o.next_sibling, o.parent}))
            << "record " << i;
    }
    EXPECT_EQ(expected.first_root(), routed->first_root());
    EXPECT_EQ(expected.last_root(), routed->last_root());
}

// Without the distance term the cheaper-looking far node A is taken (the key
// is path cost alone and A pops first among equals); with it, the path along
// B and C towards the target wins.
TEST_F(RouterTest, IgnoreDistanceDropsTheDistanceTerm) {
    HAND_GRAPH g;
    const int s = g.node(1, 0), a = g.node(6, 0), b = g.node(0, 0), c = g.node(0, 0), t = g.node(0, 0);
    g.edge(s, a).edge(s, b).edge(a, t).edge(b, c).edge(c, t);
    const DYGR_ROUTE_GRAPH& graph = g.create();
    const std::vector<ROUTER::NET> nets = {net({{s, t}})};

    auto with_distance = ROUTER(100).route(graph, nets);
    ASSERT_TRUE(with_distance);
    EXPECT_EQ("0(2(3(4)))", shape(*with_distance));

    SETTINGS_SCOPE ignore({{"fitx_ignore_distance", "on"}});
    auto without = ROUTER(100).route(graph, nets);
    ASSERT_TRUE(without);
    EXPECT_EQ("0(1(4))", shape(*without));
    EXPECT_EQ((std::vector<std::string>{"Route cost to 4: 4.000000", "Route cost to 4: 3.000000"}),
              lines_starting("Route cost"));
}

// Ignoring congestion: one iteration, no penalty, nets may share nodes; an
// iteration that fails (two nets from one source) is fatal.
TEST_F(RouterTest, IgnoreCongestionRoutesOnceAndSharesNodes) {
    SETTINGS_SCOPE ignore({{"fitx_ignore_congestion", "on"}});
    HAND_GRAPH g;
    const int s0 = g.node(0, 0), t0 = g.node(2, 0), w = g.node(1, 0), s1 = g.node(0, 1), t1 = g.node(2, 1);
    g.edge(s0, w).edge(s1, w).edge(w, t0).edge(w, t1);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    ROUTER router(100);
    auto routed = router.route(graph, {net({{s0, t0}}), net({{s1, t1}})});
    ASSERT_TRUE(routed);
    EXPECT_EQ("0(2(1)) 3(2(4))", shape(*routed));
    EXPECT_EQ((std::vector<std::string>{"FITX_NC_ROUTER ignoring congestion as per fitx_ignore_congestion",
                                        "Starting routing iteration 0", "Route cost to 1: 3.000000",
                                        "Route cost to 4: 3.000000"}),
              router_lines());

    EXPECT_INTERNAL_ERROR(router.route(graph, {net({{s0, t0}}), net({{s0, w}})}),
                          "Router did not converge on first iteration in ignore_congestion mode - fail!");
}

// Each net's source is kept from the other nets' paths: net 0's short path
// through net 1's source would make net 1 fail in every iteration, so net 0
// takes the long way; with no other way its target is unreachable.
TEST_F(RouterTest, NetSourcesAreReservedForTheirNets) {
    HAND_GRAPH g;
    const int s0 = g.node(0, 0), s1 = g.node(1, 0), t0 = g.node(2, 0), x1 = g.node(0, 1), x2 = g.node(1, 1),
              t1 = g.node(1, 2);
    g.edge(s0, s1).edge(s1, t0).edge(s0, x1).edge(x1, x2).edge(x2, t0).edge(s1, t1);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    ROUTER::RUN_STATS stats;
    auto routed = ROUTER(100).route(graph, {net({{s0, t0}}), net({{s1, t1}})}, &stats);
    ASSERT_TRUE(routed);
    EXPECT_EQ(1, stats.iterations);
    EXPECT_EQ("0(3(4(2))) 1(5)", shape(*routed));

    try {
        ROUTER(100).route(graph, {net({{s0, t1}}), net({{s1, t0}})});
        ADD_FAILURE() << "no NO_ROUTE_EXCEPTION";
    } catch (const ROUTER::NO_ROUTE_EXCEPTION& e) {
        EXPECT_EQ(s0, e.source);
        EXPECT_EQ(t1, e.target);
    }
}

// A connection to the source or to a node already on the net's tree needs no
// path; a net of such connections alone is its source.
TEST_F(RouterTest, TargetsOnTheTreeCountAsRouted) {
    HAND_GRAPH g;
    const int s = g.node(0, 0), m = g.node(1, 0), t = g.node(2, 0), s1 = g.node(0, 2);
    g.edge(s, m).edge(m, t);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    ROUTER::RUN_STATS stats;
    auto routed = ROUTER(100).route(graph, {net({{s, s}, {s, t}, {s, m}, {s, t}}), net({{s1, s1}})}, &stats);
    ASSERT_TRUE(routed);
    EXPECT_EQ("0(1(2)) 3", shape(*routed));
    EXPECT_EQ(5u, stats.connections);
    EXPECT_EQ((std::vector<std::string>{"Route cost to 2: 3.000000"}), lines_starting("Route cost"));
}

TEST_F(RouterTest, UnreachableTargetThrowsNoRoute) {
    HAND_GRAPH g;
    const int s = g.node(0, 0), m = g.node(1, 0), t = g.node(2, 0);
    g.edge(s, m).edge(t, m);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    try {
        ROUTER(100).route(graph, {net({{s, m}}), net({{t, s}})});
        ADD_FAILURE() << "no NO_ROUTE_EXCEPTION";
    } catch (const ROUTER::NO_ROUTE_EXCEPTION& e) {
        EXPECT_EQ(t, e.source);
        EXPECT_EQ(s, e.target);
        EXPECT_STREQ("Unknown exception", e.what());
    }
    // A run keeps nothing: the same router routes the first net alone.
    ROUTER router(100);
    EXPECT_THROW(router.route(graph, {net({{s, t}})}), ROUTER::NO_ROUTE_EXCEPTION);
    EXPECT_TRUE(router.route(graph, {net({{s, m}})}));
}

TEST_F(RouterTest, BrokenInputsAreInternalErrors) {
    HAND_GRAPH g;
    const int s = g.node(0, 0), m = g.node(1, 0), t = g.node(2, 0), u = g.node(3, 0);
    g.edge(s, m).edge(m, t).edge(t, u);
    const DYGR_ROUTE_GRAPH& graph = g.create();

    // A connection of a net from a source off the net's tree.
    EXPECT_INTERNAL_ERROR(ROUTER(100).route(graph, {net({{s, m}, {t, u}})}), "lookup_it != lookup.end()");
    DMGR_UTILITY::set_current_device(nullptr);
    EXPECT_INTERNAL_ERROR(ROUTER(100).route(graph, {net({{s, t}})}), "route_info");
}

// Real fabric: LAB outputs to LAB inputs of other tiles on the small
// generated part. Every tree hangs from its source along graph edges and
// reaches its targets, no node serves two nets, and a second run gives the
// same forest. Forty nets crowd the part, so that congestion is negotiated
// over several iterations.
TEST_F(RouterTest, RoutesLabPinsOnAGeneratedDevice) {
    DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    ASSERT_NE(nullptr, device);
    const DYGR_ROUTE_INFO* info = device->get_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info->get_route_graph(0);

    std::map<std::pair<int, int>, std::vector<int>> outputs, inputs;  // by tile
    for (DEV_GID gid : info->gids(DEV_ELEMENT_LAB_RE)) {
        const DYGR_ROUTE_ELEMENT* e = info->get_route_element(gid);
        const int node = static_cast<int>(info->get_node_id(gid));
        if (e->get_index() >= 84) outputs[{e->get_x(), e->get_y()}].push_back(node);     // after 84 inputs
        else if (e->get_index() < 80) inputs[{e->get_x(), e->get_y()}].push_back(node);  // data inputs
    }
    ASSERT_GE(outputs.size(), 4u);
    std::vector<std::pair<int, int>> tiles;
    for (const auto& [tile, pins] : outputs) tiles.push_back(tile);

    std::vector<ROUTER::NET> nets;
    for (std::size_t k = 0; k < 40; ++k) {
        const auto& src_tile = tiles[k % tiles.size()];
        const int source = outputs[src_tile][k / tiles.size()];
        ROUTER::NET n;
        for (std::size_t j = 1; j <= 3; ++j) {
            const auto& dst_tile = tiles[(k + 2 * j) % tiles.size()];
            n.push_back(ROUTER::CONNECTION{source, inputs[dst_tile][k % inputs[dst_tile].size()], {}});
        }
        nets.push_back(n);
    }

    ROUTER::RUN_STATS stats;
    auto routed = ROUTER(100).route(graph, nets, &stats);
    ASSERT_TRUE(routed);
    EXPECT_GT(stats.iterations, 1);

    std::map<int, const ROUTER::NET*> net_of_source;
    for (const ROUTER::NET& n : nets) net_of_source[n.front().source] = &n;
    std::set<int> used;
    int previous_root = -1;
    int trees = 0;
    for (int root : routed->roots()) {
        ++trees;
        const int source = routed->value(root);
        EXPECT_LT(previous_root, source);
        previous_root = source;
        ASSERT_EQ(1u, net_of_source.count(source));
        std::set<int> in_tree;
        for (int id : routed->pre_order(root)) {
            const int v = routed->value(id);
            EXPECT_TRUE(used.insert(v).second) << "node " << v << " serves two nets";
            in_tree.insert(v);
            const int parent = routed->parent(id);
            if (parent == FOREST::NONE) continue;
            const std::uint32_t p = static_cast<std::uint32_t>(routed->value(parent));
            EXPECT_NE(graph.fanout_end(p),
                      std::find(graph.fanout_begin(p), graph.fanout_end(p), static_cast<std::uint32_t>(v)))
                << routed->value(parent) << " -> " << v << " is no edge";
        }
        for (const ROUTER::CONNECTION& c : *net_of_source[source]) EXPECT_EQ(1u, in_tree.count(c.target));
    }
    EXPECT_EQ(static_cast<int>(nets.size()), trees);

    auto again = ROUTER(100).route(graph, nets);
    ASSERT_TRUE(again);
    EXPECT_EQ(shape(*routed), shape(*again));

    // With the wavefront dump a search goes on until the target pops;
    // without it, it ends once the target is queued. Same forest.
    SETTINGS_SCOPE dump({{"fitx_dump_routing_wavefront", "on"}});
    ROUTER::RUN_STATS full_stats;
    auto full = ROUTER(100).route(graph, nets, &full_stats);
    ASSERT_TRUE(full);
    EXPECT_EQ(shape(*routed), shape(*full));
    EXPECT_EQ(stats.iterations, full_stats.iterations);
    EXPECT_LT(stats.expansions, full_stats.expansions);
}

}  // namespace
