// KGL::DFS over an adjacency list: orders, times, parents and edge classes
// (with the template's own counting), cycles, topological order, and the
// internal errors.
#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "h/kgl_adjacency_list_detail_sys.h"
#include "h/kgl_dfs_detail_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using GRAPH = KGL::ADJACENCY_LIST<int, int>;
using DFS = KGL::DFS<GRAPH>;
using DfsTest = suite_test::WORLD_TEST;

GRAPH make_graph(int nodes, const std::vector<std::pair<int, int>>& edges) {
    GRAPH g(nodes);
    for (auto [s, d] : edges) g.add_edge(s, d, 0);
    return g;
}

std::array<int, 4> counts(const DFS& dfs) {
    return {dfs.get_class_count(KGL::TREE_EDGE), dfs.get_class_count(KGL::BACK_EDGE),
            dfs.get_class_count(KGL::FORWARD_EDGE), dfs.get_class_count(KGL::CROSS_EDGE)};
}

TEST_F(DfsTest, OrdersParentsAndEdgeClasses) {
    struct CASE {
        const char* name;
        int nodes;
        std::vector<std::pair<int, int>> edges;
        bool with_order;
        std::vector<int> order;
        std::vector<int> discovery, finish;  // finish: reverse postorder
        std::array<int, 4> classes;          // tree, back, forward, cross
        std::vector<int> parents;
        std::vector<int> root_starts;
    };
    const std::vector<CASE> cases = {
        // Without an order the highest id is the first root.
        {"no edges", 3, {}, false, {}, {2, 1, 0}, {0, 1, 2}, {0, 0, 0, 0}, {-1, -1, -1}, {1, 1, 1}},
        // Every node is a root before its predecessors: all edges cross.
        {"diamond",
         4,
         {{0, 1}, {0, 2}, {1, 3}, {2, 3}},
         false,
         {},
         {3, 2, 1, 0},
         {0, 1, 2, 3},
         {0, 0, 0, 4},
         {-1, -1, -1, -1},
         {1, 1, 1, 1}},
        // The last out-edge is explored first.
        {"diamond from 0",
         4,
         {{0, 1}, {0, 2}, {1, 3}, {2, 3}},
         true,
         {0, 1, 2, 3},
         {0, 2, 3, 1},
         {0, 1, 2, 3},
         {3, 0, 0, 1},
         {-1, 0, 0, 2},
         {1}},
        // 1 is pushed by 0 and again by 2: two tree edges, the last sets the parent.
        {"two pushes",
         3,
         {{0, 1}, {0, 2}, {2, 1}},
         true,
         {0, 1, 2},
         {0, 2, 1},
         {0, 2, 1},
         {3, 0, 0, 0},
         {-1, 2, 0},
         {1}},
        {"cycle", 3, {{0, 1}, {1, 2}, {2, 0}}, false, {}, {2, 0, 1}, {2, 0, 1}, {2, 1, 0, 0}, {2, 0, -1}, {1, 1, 1}},
        {"self-loop", 1, {{0, 0}}, false, {}, {0}, {0}, {0, 1, 0, 0}, {-1}, {1}},
        // A root already reached is skipped; the next root starts after the last finish.
        {"roots in order", 3, {{0, 1}}, true, {2, 0, 1}, {2, 0, 1}, {0, 1, 2}, {1, 0, 0, 0}, {-1, 0, -1}, {1, 3}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const GRAPH g = make_graph(c.nodes, c.edges);
        const DFS dfs(&g, c.with_order ? &c.order : nullptr);
        EXPECT_EQ(c.discovery, dfs.get_discovery_order());
        EXPECT_EQ(c.finish, dfs.get_finish_order());
        EXPECT_EQ(c.classes, counts(dfs));
        EXPECT_EQ(c.root_starts, dfs.get_root_start_times());
        for (int n = 0; n < c.nodes; ++n) {
            EXPECT_EQ(KGL::BLACK, dfs.get_node_color(n));
            EXPECT_EQ(c.parents[n], dfs.get_parent_node(n));
            const int e = dfs.get_parent_edge(n);
            if (c.parents[n] == -1) {
                EXPECT_EQ(-1, e);
            } else {
                EXPECT_EQ(c.parents[n], g.get_src(e));
                EXPECT_EQ(n, g.get_dst(e));
                EXPECT_EQ(KGL::TREE_EDGE, dfs.get_edge_class(e));
            }
        }
    }
}

TEST_F(DfsTest, TimesAndFirstEdgeOfEachClass) {
    // e0: 0->1, e1: 0->2, e2: 1->3, e3: 2->3, e4: 3->0
    const GRAPH g = make_graph(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 0}});
    const std::vector<int> order = {0, 1, 2, 3};
    const DFS dfs(&g, &order);
    // 0 (1), 2 (2), 3 (3: its edge back to 0 is a back edge), 3 done (4),
    // 2 done (5), 1 (6: 1->3 is a cross edge), 1 done (7), 0 done (8).
    const int discovery[] = {1, 6, 2, 3};
    const int finish[] = {8, 7, 5, 4};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(discovery[n], dfs.get_discovery_time(n));
        EXPECT_EQ(finish[n], dfs.get_finish_time(n));
    }
    const KGL::EDGE_CLASS classes[] = {KGL::TREE_EDGE, KGL::TREE_EDGE, KGL::CROSS_EDGE, KGL::TREE_EDGE, KGL::BACK_EDGE};
    for (int e = 0; e < 5; ++e) EXPECT_EQ(classes[e], dfs.get_edge_class(e)) << "edge " << e;
    EXPECT_EQ(0, dfs.get_first_edge_of_class(KGL::TREE_EDGE));
    EXPECT_EQ(0, dfs.get_source_of_first_edge(KGL::TREE_EDGE));
    EXPECT_EQ(4, dfs.get_first_edge_of_class(KGL::BACK_EDGE));
    EXPECT_EQ(3, dfs.get_source_of_first_edge(KGL::BACK_EDGE));
    EXPECT_EQ(2, dfs.get_first_edge_of_class(KGL::CROSS_EDGE));
    EXPECT_EQ(1, dfs.get_source_of_first_edge(KGL::CROSS_EDGE));
    EXPECT_EQ(-1, dfs.get_first_edge_of_class(KGL::FORWARD_EDGE));
    EXPECT_EQ(-1, dfs.get_source_of_first_edge(KGL::FORWARD_EDGE));
}

// A random acyclic graph with an erased node: no back edge, and the finish
// order puts every edge's source before its destination, with and without
// a processing order; one edge against the ranks makes a cycle.
TEST_F(DfsTest, AcyclicGraphsGiveATopologicalOrderAndACycleABackEdge) {
    constexpr int N = 300;
    std::mt19937 rng(7);
    std::vector<int> rank(N);
    for (int i = 0; i < N; ++i) rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), rng);
    std::vector<int> node_of_rank(N);
    for (int i = 0; i < N; ++i) node_of_rank[rank[i]] = i;
    GRAPH g(N);
    for (int i = 0; i < 4 * N; ++i) {
        int a = static_cast<int>(rng() % N), b = static_cast<int>(rng() % N);
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        g.add_edge(node_of_rank[a], node_of_rank[b], 0);
    }
    g.erase_node(node_of_rank[N / 2]);
    ASSERT_EQ(N - 1, g.get_num_valid_node_ids());

    std::vector<int> shuffled;
    for (int n : g.node_ids()) shuffled.push_back(n);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const std::vector<int>* order :
         {static_cast<const std::vector<int>*>(nullptr), static_cast<const std::vector<int>*>(&shuffled)}) {
        SCOPED_TRACE(order ? "with order" : "without order");
        const DFS dfs(&g, order);
        EXPECT_EQ(0, dfs.get_class_count(KGL::BACK_EDGE));
        const std::vector<int>& topo = dfs.get_finish_order();
        ASSERT_EQ(static_cast<std::size_t>(N - 1), topo.size());
        std::vector<int> position(N, -1);
        for (int i = 0; i < N - 1; ++i) position[topo[i]] = i;
        EXPECT_EQ(-1, position[node_of_rank[N / 2]]);
        for (int e : g.edge_ids()) EXPECT_LT(position[g.get_src(e)], position[g.get_dst(e)]) << "edge " << e;
    }

    // Against the ranks: from the end of some edge back to its start.
    const int e = *g.edge_ids().begin();
    g.add_edge(g.get_dst(e), g.get_src(e), 0);
    EXPECT_LT(0, DFS(&g).get_class_count(KGL::BACK_EDGE));
    EXPECT_LT(0, DFS(&g, &shuffled).get_class_count(KGL::BACK_EDGE));
}

// Reaches the state the search itself never leaves behind.
class PROBE : public DFS {
public:
    using DFS::DFS;
    void set_invalid_color(int n) {
        m_node_colors.set(2 * static_cast<std::uint32_t>(n), false);
        m_node_colors.set(2 * static_cast<std::uint32_t>(n) + 1, true);
    }
    void size_tables_without_graph() {
        m_ptr = nullptr;
        size_tables();
    }
};

TEST_F(DfsTest, InternalErrors) {
    GRAPH g = make_graph(3, {{0, 1}});
    EXPECT_INTERNAL_ERROR(DFS(nullptr), "ptr != 0");

    const std::vector<int> short_order = {0, 1};
    EXPECT_INTERNAL_ERROR(DFS(&g, &short_order),
                          "ID(m_node_processing_order->size()) == m_ptr->get_num_valid_node_ids()");
    g.erase_node(2);
    const std::vector<int> erased_in_order = {0, 2};
    EXPECT_INTERNAL_ERROR(DFS(&g, &erased_in_order), "m_ptr->is_valid_node_id( node_id )");
    const std::vector<int> valid_order = {1, 0};
    EXPECT_EQ((std::vector<int>{1, 0}), DFS(&g, &valid_order).get_discovery_order());

    PROBE probe(&g);
    probe.set_invalid_color(1);
    EXPECT_INTERNAL_ERROR(probe.get_node_color(1), "Invalid NODE_COLOR");
    EXPECT_EQ(KGL::BLACK, probe.get_node_color(0));
    EXPECT_INTERNAL_ERROR(probe.size_tables_without_graph(), "m_ptr != 0");
}

}  // namespace
