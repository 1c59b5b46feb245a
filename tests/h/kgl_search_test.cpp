// KGL::search in both styles: paths, unreachable targets, the node filter,
// searches from a node to itself, the style check, and an engine reused on
// a graph of over a million nodes (sparse and full reset of its bitset).
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "h/kgl_search_detail_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using SearchTest = suite_test::WORLD_TEST;

// Neighbours of node n: targets[first[n] .. first[n + 1]), in order.
struct GRAPH {
    std::vector<int> first;
    std::vector<int> targets;

    explicit GRAPH(const std::vector<std::vector<int>>& lists) {
        first.push_back(0);
        for (const auto& list : lists) {
            targets.insert(targets.end(), list.begin(), list.end());
            first.push_back(static_cast<int>(targets.size()));
        }
    }
    // 0 -> 1 -> ... -> nodes - 1
    static GRAPH chain(int nodes) {
        GRAPH g({});
        g.first.resize(static_cast<std::size_t>(nodes) + 1);
        g.targets.resize(static_cast<std::size_t>(nodes) - 1);
        for (int n = 0; n < nodes; ++n) g.first[n + 1] = std::min(n + 1, nodes - 1);
        for (int n = 0; n + 1 < nodes; ++n) g.targets[n] = n + 1;
        return g;
    }
};

struct ADAPTOR {
    int num_nodes(const GRAPH& g) const { return static_cast<int>(g.first.size()) - 1; }
    std::span<const int> neighbours(const GRAPH& g, int n) const {
        return {g.targets.data() + g.first[n], g.targets.data() + g.first[n + 1]};
    }
};

struct FILTERED_ADAPTOR : ADAPTOR {
    std::vector<int> rejected;
    bool filter(const GRAPH&, int n) const { return std::find(rejected.begin(), rejected.end(), n) == rejected.end(); }
};
static_assert(KGL::SEARCH_ADAPTOR_HAS_FILTER<FILTERED_ADAPTOR, GRAPH>);
static_assert(!KGL::SEARCH_ADAPTOR_HAS_FILTER<ADAPTOR, GRAPH>);

TEST_F(SearchTest, PathsInBothStyles) {
    // Cycle 0-1-2-0, 3 feeds it, 4 -> 5 with a self-loop at 5, 6 alone.
    const GRAPH g({{1, 4}, {2}, {4, 0}, {0}, {5}, {5}, {}});
    struct CASE {
        int source, target;
        std::vector<int> rejected;
        std::vector<int> depth_first, breadth_first;  // empty: no path
    };
    const std::vector<CASE> cases = {
        {0, 4, {}, {0, 1, 2, 4}, {0, 4}},
        {3, 4, {}, {3, 0, 1, 2, 4}, {3, 0, 4}},
        {0, 3, {}, {}, {}},  // unreachable
        {0, 6, {}, {}, {}},
        // From a node to itself only through a cycle.
        {0, 0, {}, {0, 1, 2, 0}, {0, 1, 2, 0}},
        {5, 5, {}, {5, 5}, {5, 5}},
        {6, 6, {}, {}, {}},
        // The filter: a rejected source fails at once, rejected nodes are avoided.
        {0, 4, {0}, {}, {}},
        {0, 4, {1}, {0, 4}, {0, 4}},
        {0, 5, {4}, {}, {}},
        {3, 0, {1, 2}, {3, 0}, {3, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target) + ", " +
                     std::to_string(c.rejected.size()) + " rejected");
        FILTERED_ADAPTOR adaptor;
        adaptor.rejected = c.rejected;
        for (auto [style, expected] :
             {std::pair(KGL::DEPTH_FIRST, c.depth_first), std::pair(KGL::BREADTH_FIRST, c.breadth_first)}) {
            std::vector<int> path = {99};  // cleared by every search
            EXPECT_EQ(!expected.empty(), KGL::search(c.source, c.target, g, adaptor, path, style)) << style;
            EXPECT_EQ(expected, path) << style;
            if (!c.rejected.empty()) continue;
            // Without a filter member the adaptor is taken as is.
            path = {99};
            EXPECT_EQ(!expected.empty(), KGL::search(c.source, c.target, g, ADAPTOR(), path, style)) << style;
            EXPECT_EQ(expected, path) << style;
        }
    }

    std::vector<int> path = {99};
    EXPECT_INTERNAL_ERROR(KGL::search(0, 4, g, ADAPTOR(), path, static_cast<KGL::SEARCH_STYLE>(2)),
                          "Unsupported search style");
    EXPECT_TRUE(path.empty());
}

// One engine, many searches, on a chain of 1 000 001 nodes: each search
// must see the bits of the previous one cleared, whether few nodes were
// visited (only those bits are cleared) or many (the whole set is).
// The target test form: the search ends at the first node the test accepts
// (breadth-first: the nearest, first discovered among equally near ones),
// and asks nothing of the source unless a cycle leads back to it.
TEST_F(SearchTest, TargetTestFormEndsAtTheFirstAcceptedNode) {
    // 0 -> 1 -> 2 -> 3, 0 -> 4, 4 -> 0; 5 alone.
    const GRAPH g({{1, 4}, {2}, {3}, {}, {0}, {}});
    struct CASE {
        int source;
        std::vector<int> accepted;
        std::vector<int> depth_first, breadth_first;  // empty: none found
    };
    const std::vector<CASE> cases = {
        {0, {3, 4}, {0, 1, 2, 3}, {0, 4}},
        {0, {2, 3}, {0, 1, 2}, {0, 1, 2}},
        {0, {0}, {0, 4, 0}, {0, 4, 0}},  // the source, only through its cycle
        {1, {1}, {}, {}},                // no cycle back to it
        {0, {1, 4}, {0, 1}, {0, 1}},     // equally near: the first discovered
        {5, {0, 1, 2, 3, 4}, {}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<int> asked;
        const auto test = [&](int n) {
            asked.push_back(n);
            return std::find(c.accepted.begin(), c.accepted.end(), n) != c.accepted.end();
        };
        for (auto [style, expected] :
             {std::pair(KGL::DEPTH_FIRST, c.depth_first), std::pair(KGL::BREADTH_FIRST, c.breadth_first)}) {
            asked.clear();
            std::vector<int> path = {99};
            EXPECT_EQ(!expected.empty(), KGL::search_until(c.source, test, g, ADAPTOR(), path, style)) << style;
            EXPECT_EQ(expected, path) << style;
            // The source is asked only when a cycle brought the search back.
            const bool cycle = !expected.empty() && expected.back() == c.source;
            EXPECT_EQ(cycle, std::find(asked.begin(), asked.end(), c.source) != asked.end()) << style;
        }
    }
    // The breadth-first engine counts the nodes it reached.
    KGL::BREADTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR> engine(g, ADAPTOR(), 60);
    std::vector<int> path;
    const int sources[1] = {2};
    EXPECT_FALSE(engine.search_until(sources, [](int) { return false; }, path));
    EXPECT_EQ(1u, engine.reached());
    std::vector<int> again;
    EXPECT_INTERNAL_ERROR(KGL::search_until(0, [](int) { return true; }, g, ADAPTOR(), again,
                                            static_cast<KGL::SEARCH_STYLE>(2)),
                          "Unsupported search style");
}

TEST_F(SearchTest, RepeatedSearchesOnAMillionNodes) {
    const GRAPH big = GRAPH::chain(1000001);
    const ADAPTOR adaptor;
    EXPECT_FALSE((KGL::DEPTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR>(GRAPH::chain(999999), adaptor).is_sparse()));
    KGL::DEPTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR> engine(big, adaptor);
    ASSERT_TRUE(engine.is_sparse());

    const int source[] = {0};
    std::vector<int> path;
    // target: the path holds target + 1 nodes; target nodes were visited.
    for (int target : {500, 3, 1000, 1001, 5000, 3000, 20, 999999, 700}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(engine.search(source, target, path));
        ASSERT_EQ(static_cast<std::size_t>(target) + 1, path.size());
        EXPECT_EQ(0, path.front());
        EXPECT_EQ(target, path.back());
        EXPECT_TRUE(engine.is_visited(target));
        EXPECT_FALSE(engine.is_visited(target + 1));
    }
    // The sparse reset leaves no bit of a short search behind.
    ASSERT_TRUE(engine.search(source, 2, path));
    for (int n = 3; n <= 700; ++n) ASSERT_FALSE(engine.is_visited(n)) << n;

    // The one-call form on the same graph, both styles.
    for (KGL::SEARCH_STYLE style : {KGL::DEPTH_FIRST, KGL::BREADTH_FIRST}) {
        EXPECT_TRUE(KGL::search(10, 2010, big, adaptor, path, style));
        EXPECT_EQ(2001u, path.size());
        EXPECT_FALSE(KGL::search(2010, 10, big, adaptor, path, style));
        EXPECT_TRUE(path.empty());
    }
}

}  // namespace
