// The stand-in router on hand-drawn graphs: negotiation, existing trees,
// exclusions, budgets, boxes, clocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/fit/fit_progress.h"
#include "suite/route/router.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite::ROUTE_CONNECTION;
using suite::ROUTE_FAILURE;
using suite::ROUTE_NET;
using suite::ROUTE_RESULT;
using suite::ROUTE_TREE_NODE;
using suite::ROUTER;
using KIND = ROUTE_FAILURE::KIND;

class RouteRouterTest : public suite_test::WORLD_TEST {};

// Elements of a hand-drawn graph: wires (local lines), pins and clock elements.
class GRAPH {
public:
    GRAPH() : m_b("route_router_graph", 8, 4) {}

    std::uint32_t wire(int x, int y, int delay_class = 0) {
        return m_b.element(DEV_ELEMENT_LOCAL, x, y, 0, m_next++, 0, 0, 0, delay_class);
    }
    std::uint32_t pin(int x, int y) {
        return m_b.element(DEV_ELEMENT_LAB_RE, x, y, 0, m_next++, 0, 0, DYGR_ROUTE_NODE::FLAG_PIN);
    }
    std::uint32_t clock_pin(int x, int y) {
        return m_b.element(DEV_ELEMENT_CLK_PIN, x, y, 0, m_next++, 0, 0,
                           DYGR_ROUTE_NODE::FLAG_PIN | DYGR_ROUTE_NODE::FLAG_CLOCK);
    }
    // A global clock, spine or row clock of global clock number g.
    std::uint32_t clock(DEV_ELEMENT_ENUM kind, int x, int y, int g) {
        return m_b.element(kind, x, y, 0, g, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
    }
    GRAPH& edge(std::uint32_t from, std::uint32_t to) {
        m_b.edge(from, to);
        return *this;
    }
    GRAPH& path(std::initializer_list<std::uint32_t> nodes) {
        const std::uint32_t* prev = nullptr;
        for (const std::uint32_t& n : nodes) {
            if (prev != nullptr) m_b.edge(*prev, n);
            prev = &n;
        }
        return *this;
    }
    int delay_class(int ps) { return m_b.delay_class("D" + std::to_string(ps), {ps}); }

    ROUTER& create() {
        m_device = m_b.create();
        m_router = std::make_unique<ROUTER>(suite::ROUTE_FABRIC::of_device(*m_device));
        return *m_router;
    }
    // Another router over the same graph, after create().
    std::unique_ptr<ROUTER> fresh() const { return std::make_unique<ROUTER>(suite::ROUTE_FABRIC::of_device(*m_device)); }

private:
    suite_test::DEVICE_BUILDER m_b;
    const DEV_DEVICE* m_device = nullptr;
    std::unique_ptr<ROUTER> m_router;
    int m_next = 0;
};

ROUTE_NET net(std::uint32_t source, std::initializer_list<std::uint32_t> sinks) {
    ROUTE_NET n;
    n.source = source;
    for (std::uint32_t s : sinks) n.connections.push_back(ROUTE_CONNECTION{s, 0, -1, 0});
    return n;
}

// A tree as node(parent position) ...
std::string shape(const ROUTE_NET& n) {
    std::string text;
    for (const ROUTE_TREE_NODE& t : n.tree)
        text += (text.empty() ? "" : " ") + std::to_string(t.node) + "(" + std::to_string(t.parent) + ")";
    return text;
}

suite::ROUTE_SETTINGS settings(int margin = 3, int iterations = 30) {
    suite::ROUTE_SETTINGS s;
    s.bbox_margin = margin;
    s.max_iterations = iterations;
    return s;
}

TEST_F(RouteRouterTest, NegotiationMovesTheNetWithAnotherWayOffTheSharedElement) {
    GRAPH g;
    const std::uint32_t sa = g.pin(0, 0), sb = g.pin(0, 1), w = g.wire(1, 0), a1 = g.wire(1, 1), a2 = g.wire(1, 1);
    const std::uint32_t ta = g.pin(2, 0), tb = g.pin(2, 1);
    g.path({sa, w, ta}).path({sa, a1, a2, ta}).path({sb, w, tb});
    ROUTER& router = g.create();
    std::vector<suite::FIT_PROGRESS> progress;
    suite::fit_set_progress_listener([&](const suite::FIT_PROGRESS& p) { progress.push_back(p); });

    std::vector<ROUTE_NET> nets{net(sa, {ta}), net(sb, {tb})};
    const ROUTE_RESULT r = router.route(nets, settings(), {});
    suite::fit_set_progress_listener(nullptr);

    ASSERT_TRUE(r.ok());
    EXPECT_EQ(2, r.stats.iterations);
    EXPECT_EQ("0(-1) 3(0) 4(1) 5(2)", shape(nets[0]));
    EXPECT_EQ("1(-1) 2(0) 6(1)", shape(nets[1]));
    EXPECT_EQ(3, nets[0].connections[0].tree_index);
    ASSERT_EQ(2u, progress.size());
    EXPECT_EQ(suite::FIT_PROGRESS::SOURCE::ROUTER, progress[0].source);
    EXPECT_EQ(std::vector<int>({1, 2}), (std::vector<int>{progress[0].iteration, progress[1].iteration}));
    EXPECT_EQ(1u, progress[0].overused);
    EXPECT_EQ(2u, progress[0].rerouted);
    EXPECT_EQ(0u, progress[1].overused);
    EXPECT_TRUE(progress[1].iteration_done);
}

TEST_F(RouteRouterTest, OnlyNetsOnOverusedElementsAreRoutedAgain) {
    GRAPH g;
    const std::uint32_t sa = g.pin(0, 0), sb = g.pin(0, 1), sc = g.pin(0, 2), w = g.wire(1, 0), a1 = g.wire(1, 1);
    const std::uint32_t ta = g.pin(2, 0), tb = g.pin(2, 1), c1 = g.wire(1, 2), tc = g.pin(2, 2);
    g.path({sa, w, ta}).path({sa, a1, ta}).path({sb, w, tb}).path({sc, c1, tc});
    ROUTER& router = g.create();
    std::vector<suite::FIT_PROGRESS> progress;
    suite::fit_set_progress_listener([&](const suite::FIT_PROGRESS& p) { progress.push_back(p); });

    std::vector<ROUTE_NET> nets{net(sa, {ta}), net(sb, {tb}), net(sc, {tc})};
    ASSERT_TRUE(router.route(nets, settings(), {}).ok());
    suite::fit_set_progress_listener(nullptr);

    // Decided net by net as the iteration reaches it: once a has moved, b
    // holds w alone and stays; c never met anyone.
    ASSERT_EQ(2u, progress.size());
    EXPECT_EQ(3u, progress[0].rerouted);
    EXPECT_EQ(1u, progress[1].rerouted);
    EXPECT_EQ("0(-1) 4(0) 5(1)", shape(nets[0]));
}

// Only the connection whose path crosses the shared element is ripped up,
// with the wire above it that then leads nowhere; the net's other
// connection keeps its route and is not searched again.
TEST_F(RouteRouterTest, ACongestedConnectionIsRippedUpAloneAndLeavesNoStub) {
    GRAPH g;
    const std::uint32_t sa = g.pin(0, 0), sb = g.pin(0, 1), u = g.wire(1, 0), w = g.wire(1, 1);
    const std::uint32_t a1 = g.wire(1, 2), a2 = g.wire(1, 2), a3 = g.wire(1, 2), x = g.wire(2, 0);
    const std::uint32_t t1 = g.pin(2, 1), t2 = g.pin(3, 0), tb = g.pin(2, 1);
    g.path({sa, u, w, t1}).path({sa, a1, a2, a3, t1}).path({sa, x, t2}).path({sb, w, tb});
    ROUTER& router = g.create();

    std::vector<ROUTE_NET> nets{net(sa, {t1, t2}), net(sb, {tb})};
    const ROUTE_RESULT r = router.route(nets, settings(), {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(2, r.stats.iterations);
    // Three searches in the first round, then t1's alone.
    EXPECT_EQ(4u, r.stats.searches);
    const auto n = [](std::uint32_t v) { return std::to_string(v); };
    EXPECT_EQ(n(sa) + "(-1) " + n(x) + "(0) " + n(t2) + "(1) " + n(a1) + "(0) " + n(a2) + "(3) " + n(a3) + "(4) " +
                  n(t1) + "(5)",
              shape(nets[0]));
    EXPECT_EQ(6, nets[0].connections[0].tree_index);
    EXPECT_EQ(2, nets[0].connections[1].tree_index);
    EXPECT_EQ(n(sb) + "(-1) " + n(w) + "(0) " + n(tb) + "(1)", shape(nets[1]));
}

TEST_F(RouteRouterTest, ConnectionsGrowTheGivenTreeAndAvoidTheTreesOfOtherNets) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0), w = g.wire(1, 0), t1 = g.pin(2, 0), x = g.wire(1, 1), y = g.wire(2, 1);
    const std::uint32_t t2 = g.pin(3, 1), sc = g.pin(0, 2), held = g.wire(1, 2);
    g.path({s, w, t1}).path({w, held, t2}).path({w, x, y, t2}).edge(sc, held);
    ROUTER& router = g.create();

    ROUTE_NET a = net(s, {t1, t2});
    a.tree = {{s, -1}, {w, 0}};
    ROUTE_NET c;  // holds its tree, routes nothing
    c.source = sc;
    c.tree = {{sc, -1}, {held, 0}};
    std::vector<ROUTE_NET> nets{a, c};
    ASSERT_TRUE(router.route(nets, settings(), {}).ok());

    EXPECT_EQ("0(-1) 1(0) 2(1) 3(1) 4(3) 5(4)", shape(nets[0]));
    EXPECT_EQ(2, nets[0].connections[0].tree_index);
    EXPECT_EQ(5, nets[0].connections[1].tree_index);
    EXPECT_EQ("6(-1) 7(0)", shape(nets[1]));
}

// A large tree with no node near the sink: the search starts from the whole
// tree, not from the source alone, which would leave it by a second wire.
TEST_F(RouteRouterTest, ALargeTreeFarFromTheSinkGrowsFromItsNodesNotAgainFromTheSource) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0), kept = g.wire(0, 1), other = g.wire(1, 0), x = g.wire(6, 0);
    const std::uint32_t t = g.pin(7, 0), last_hop = g.wire(7, 1);
    g.edge(s, kept).path({s, other, x, t});
    // The given tree: the source, then a chain of 70 wires far from the sink,
    // whose last wire reaches it in one more.
    ROUTE_NET n = net(s, {t});
    n.tree = {{s, -1}, {kept, 0}};
    std::uint32_t prev = kept;
    for (int i = 0; i < 70; ++i) {
        const std::uint32_t w = g.wire(i % 3, 3);
        g.edge(prev, w);
        n.tree.push_back({w, static_cast<std::int32_t>(n.tree.size() - 1)});
        prev = w;
    }
    g.path({prev, last_hop, t});
    ROUTER& router = g.create();
    std::vector<ROUTE_NET> nets{n};
    ASSERT_TRUE(router.route(nets, settings(1), {}).ok());
    // Under the chain's end, not out of the source by the other wire.
    ASSERT_EQ(n.tree.size() + 2, nets[0].tree.size());
    EXPECT_EQ(last_hop, nets[0].tree[n.tree.size()].node);
    EXPECT_EQ(static_cast<std::int32_t>(n.tree.size() - 1), nets[0].tree[n.tree.size()].parent);
}

TEST_F(RouteRouterTest, ExcludedElementsAreNeverUsed) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0), x = g.wire(1, 0), y = g.wire(1, 1), z = g.wire(2, 1), t = g.pin(2, 0);
    g.path({s, x, t}).path({s, y, z, t});
    ROUTER& router = g.create();

    std::vector<ROUTE_NET> nets{net(s, {t})};
    ASSERT_TRUE(router.route(nets, settings(), {x}).ok());
    EXPECT_EQ("0(-1) 2(0) 3(1) 4(2)", shape(nets[0]));

    std::vector<ROUTE_NET> again{net(s, {t})};
    const ROUTE_RESULT r = router.route(again, settings(), {t});
    EXPECT_EQ(KIND::EXCLUDED, r.failure.kind);
    EXPECT_EQ(t, r.failure.element);
    EXPECT_EQ(0, r.failure.connection);

    // The exclusions of a run end with it.
    std::vector<ROUTE_NET> last{net(s, {t})};
    ASSERT_TRUE(router.route(last, settings(), {}).ok());
    EXPECT_EQ("0(-1) 1(0) 4(1)", shape(last[0]));
}

TEST_F(RouteRouterTest, ABudgetBelowTheConnectionsDelayFailsIt) {
    GRAPH g;
    const int d100 = g.delay_class(100), d30 = g.delay_class(30);
    const std::uint32_t s = g.pin(0, 0), w = g.wire(1, 0, d100), t = g.pin(2, 0);
    const std::uint32_t u = g.pin(0, 1), v = g.wire(1, 1, d30), t2 = g.pin(2, 1);
    g.path({s, w, t}).path({u, v, t2});
    ROUTER& router = g.create();
    struct CASE {
        int budget;
        KIND kind;
    };
    for (const CASE& c : {CASE{0, KIND::NONE}, CASE{100, KIND::NONE}, CASE{99, KIND::OVER_BUDGET}}) {
        std::vector<ROUTE_NET> nets{net(u, {t2}), net(s, {t})};
        nets[1].connections[0].budget_ps = c.budget;
        const ROUTE_RESULT r = router.route(nets, settings(), {});
        EXPECT_EQ(c.kind, r.failure.kind) << c.budget;
        // The element delays along the path (the pins have none, nor the switches here).
        EXPECT_EQ(100, nets[1].connections[0].delay_ps);
        EXPECT_EQ(30, nets[0].connections[0].delay_ps);
        if (c.kind != KIND::NONE) {
            EXPECT_EQ(1, r.failure.net);
            EXPECT_EQ(0, r.failure.connection);
        }
    }
}

TEST_F(RouteRouterTest, APathOutsideTheBoxIsFoundByGrowingTheBox) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0), far = g.wire(7, 3), t = g.pin(1, 0), near = g.wire(0, 1);
    const std::uint32_t u = g.pin(0, 3), t2 = g.pin(1, 3);
    g.path({s, far, t}).path({u, near, t2});
    ROUTER& router = g.create();

    std::vector<ROUTE_NET> nets{net(s, {t})};
    ASSERT_TRUE(router.route(nets, settings(1), {}).ok());
    EXPECT_EQ("0(-1) 1(0) 2(1)", shape(nets[0]));

    std::vector<ROUTE_NET> cut{net(u, {t})};
    const ROUTE_RESULT r = router.route(cut, settings(1), {});
    EXPECT_EQ(KIND::UNROUTABLE, r.failure.kind);
    EXPECT_EQ(0, r.failure.net);
    EXPECT_EQ(0, r.failure.connection);
}

// A path inside the box that another net needs too: the net on the shared
// element grows its box from the second round on, until the free way far
// outside it is in.
TEST_F(RouteRouterTest, ANetOnAnOverusedElementGrowsItsBoxToAFreeWayOutsideIt) {
    GRAPH g;
    const std::uint32_t sa = g.pin(0, 0), sb = g.pin(0, 1), w = g.wire(1, 0), far = g.wire(7, 3);
    const std::uint32_t ta = g.pin(2, 0), tb = g.pin(2, 1);
    g.path({sa, w, ta}).path({sa, far, ta}).path({sb, w, tb});
    ROUTER& router = g.create();

    std::vector<ROUTE_NET> nets{net(sa, {ta}), net(sb, {tb})};
    const ROUTE_RESULT r = router.route(nets, settings(3, 3), {});
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.failure.kind) << " overused " << r.failure.overused;
    EXPECT_EQ("0(-1) 3(0) 4(1)", shape(nets[0]));
    EXPECT_EQ("1(-1) 2(0) 5(1)", shape(nets[1]));
}

TEST_F(RouteRouterTest, CongestionLeftAfterTheLastIterationNamesTheConnectionAndElement) {
    GRAPH g;
    const std::uint32_t sa = g.pin(0, 0), sb = g.pin(0, 1), w = g.wire(1, 0), ta = g.pin(2, 0), tb = g.pin(2, 1);
    g.path({sa, w, ta}).path({sb, w, tb});
    ROUTER& router = g.create();

    // Long runs too: the present factor must stay a number.
    for (int limit : {4, 300}) {
        std::vector<ROUTE_NET> nets{net(sa, {ta}), net(sb, {tb})};
        const ROUTE_RESULT r = router.route(nets, settings(3, limit), {});
        EXPECT_EQ(KIND::NOT_CONVERGED, r.failure.kind);
        EXPECT_EQ(limit, r.stats.iterations);
        EXPECT_EQ(1u, r.failure.overused);
        EXPECT_EQ(0, r.failure.net);
        EXPECT_EQ(w, r.failure.element);
    }
}

// Whatever way a run ends, it leaves nothing of its own on the router's
// elements (the marks of the tree it was growing, the history of congestion,
// exclusions): the next run routes as a fresh router does. Here that run's
// net has two ways of one cost and takes the lower one, w, unless something
// left on w turns it away.
TEST_F(RouteRouterTest, ARunLeavesNothingOnTheElementsWhateverWayItEnds) {
    GRAPH g;
    const std::uint32_t sa = g.pin(0, 0), sb = g.pin(0, 1), w = g.wire(1, 0), other = g.wire(1, 1);
    const std::uint32_t ta = g.pin(2, 0), tb = g.pin(2, 1), unreachable = g.pin(7, 3);
    g.path({sa, w, ta}).path({sa, other, ta}).path({sb, w, tb});
    ROUTER& router = g.create();
    const struct {
        const char* name;
        std::vector<ROUTE_NET> nets;
        int iterations;
        std::vector<std::uint32_t> excluded;
        KIND ends;
    } cases[] = {
        // ta is routed over w (on the net's tree) before unreachable fails.
        {"a connection without a path after another routed", {net(sa, {ta, unreachable})}, 30, {}, KIND::UNROUTABLE},
        // Both nets want w alone; w gathers history over the rounds.
        {"overuse left after the last round", {net(sa, {ta}), net(sb, {tb})}, 3, {}, KIND::NOT_CONVERGED},
        {"an excluded pin", {net(sa, {ta}), net(sb, {tb})}, 30, {w, tb}, KIND::EXCLUDED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ROUTE_NET> first = c.nets;
        // The first case's fabric is one where overuse could never settle:
        // take other away from the second so that it cannot.
        std::vector<std::uint32_t> excluded = c.excluded;
        if (c.ends == KIND::NOT_CONVERGED) excluded.push_back(other);
        EXPECT_EQ(c.ends, router.route(first, settings(3, c.iterations), excluded).failure.kind);
        std::vector<ROUTE_NET> after{net(sa, {ta})}, alone{net(sa, {ta})};
        ASSERT_TRUE(router.route(after, settings(), {}).ok());
        ASSERT_TRUE(g.fresh()->route(alone, settings(), {}).ok());
        EXPECT_EQ(shape(alone[0]), shape(after[0]));
        EXPECT_EQ(std::to_string(sa) + "(-1) " + std::to_string(w) + "(0) " + std::to_string(ta) + "(1)", shape(after[0]));
    }
}

TEST_F(RouteRouterTest, ClockNetsTakeAFreeGlobalClockAndItsNetwork) {
    GRAPH g;
    const std::uint32_t s1 = g.pin(0, 0), s2 = g.pin(0, 1), l1 = g.wire(1, 0), l2 = g.wire(1, 1);
    // Two clock inputs far outside the nets' boxes, each driving its global clock.
    const std::uint32_t p0 = g.pin(7, 3), p1 = g.pin(7, 3);
    const std::uint32_t g0 = g.clock(DEV_ELEMENT_GCLK, 7, 3, 0), g1 = g.clock(DEV_ELEMENT_GCLK, 7, 3, 1);
    const std::uint32_t sp0 = g.clock(DEV_ELEMENT_SCLK, 0, 0, 0), sp1 = g.clock(DEV_ELEMENT_SCLK, 0, 0, 1);
    const std::uint32_t r0 = g.clock(DEV_ELEMENT_ROW_CLK, 0, 2, 0), r1 = g.clock(DEV_ELEMENT_ROW_CLK, 0, 2, 1);
    const std::uint32_t c1 = g.clock_pin(1, 2), c2 = g.clock_pin(2, 2), c3 = g.clock_pin(3, 2);
    for (std::uint32_t l : {l1, l2}) g.edge(l, p0).edge(l, p1);
    g.edge(s1, l1).edge(s2, l2).path({p0, g0, sp0, r0}).path({p1, g1, sp1, r1});
    for (std::uint32_t r : {r0, r1}) g.edge(r, c1).edge(r, c2).edge(r, c3);
    ROUTER& router = g.create();

    std::vector<ROUTE_NET> nets{net(s1, {c1, c2}), net(s2, {c3})};
    const ROUTE_RESULT r = router.route(nets, settings(), {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(1, r.stats.iterations);
    const auto n = [](std::uint32_t v) { return std::to_string(v); };
    EXPECT_EQ(n(s1) + "(-1) " + n(l1) + "(0) " + n(p0) + "(1) " + n(g0) + "(2) " + n(sp0) + "(3) " + n(r0) + "(4) " +
                  n(c1) + "(5) " + n(c2) + "(5)",
              shape(nets[0]));
    EXPECT_EQ(n(s2) + "(-1) " + n(l2) + "(0) " + n(p1) + "(1) " + n(g1) + "(2) " + n(sp1) + "(3) " + n(r1) + "(4) " +
                  n(c3) + "(5)",
              shape(nets[1]));
}

}  // namespace

// A LAB routing element drives at most its kind's fan-out limit (5) of one
// net's routing elements: a net of seven sinks that could each leave the
// source pin by a wire of its own hangs the last two on the wires before.
TEST_F(RouteRouterTest, NoTreeNodeGetsMoreRoutingChildrenThanItsKindsFanOutLimit) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0);
    std::vector<std::uint32_t> wires, sinks;
    for (int i = 0; i < 7; ++i) wires.push_back(g.wire(1, 0));
    for (int i = 0; i < 7; ++i) sinks.push_back(g.pin(2, 0));
    // The chain between the wires goes over a link, so that a sink's own
    // wire from the source is the cheapest way until the source is full.
    for (int i = 0; i < 7; ++i) {
        g.path({s, wires[i], sinks[i]});
        if (i > 0) g.path({wires[i - 1], g.wire(1, 0), wires[i]});
    }
    ROUTER& router = g.create();
    ASSERT_EQ(5, router.fabric().fanout_limit.at(DEV_ELEMENT_LAB_RE));

    std::vector<ROUTE_NET> nets{net(s, {sinks[0], sinks[1], sinks[2], sinks[3], sinks[4], sinks[5], sinks[6]})};
    ASSERT_TRUE(router.route(nets, settings(), {}).ok());
    std::vector<int> children(nets[0].tree.size(), 0);
    for (const ROUTE_TREE_NODE& t : nets[0].tree)
        if (t.parent >= 0) ++children[static_cast<std::size_t>(t.parent)];
    EXPECT_EQ(5, children[0]);
    for (const ROUTE_CONNECTION& c : nets[0].connections) {
        ASSERT_GE(c.tree_index, 0);
        EXPECT_EQ(c.sink, nets[0].tree[static_cast<std::size_t>(c.tree_index)].node);
    }
    // The sixth sink hangs on the wire chained after the fifth.
    const std::vector<ROUTE_TREE_NODE>& tree = nets[0].tree;
    const ROUTE_TREE_NODE& sixth = tree[static_cast<std::size_t>(nets[0].connections[5].tree_index)];
    EXPECT_EQ(wires[5], tree[static_cast<std::size_t>(sixth.parent)].node);
}

// ---- interconnect registers ----
// The element that holds a register ends its path in the driver's net (no
// other connection of that net starts from it) and starts the register's
// output net, which does not count it again.
TEST_F(RouteRouterTest, AnInterconnectRegistersElementEndsItsPathAndStartsItsOutputNet) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0), w = g.wire(1, 0), x = g.wire(2, 0), t1 = g.pin(3, 0), t2 = g.pin(3, 1);
    const std::uint32_t y1 = g.wire(1, 1), y2 = g.wire(2, 1);
    g.path({s, w, t1}).path({w, x, t2}).path({s, y1, y2, t2});
    ROUTER& router = g.create();
    ROUTE_NET driver = net(s, {t2, w});
    driver.connections[1].ends_path = true;
    ROUTE_NET output = net(w, {t1});
    output.source_held = true;
    std::vector<ROUTE_NET> nets{driver, output};
    const ROUTE_RESULT r = router.route(nets, settings(), {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(1, r.stats.iterations);
    EXPECT_EQ("0(-1) 1(0) 5(0) 6(2) 4(3)", shape(nets[0]));
    EXPECT_EQ("1(-1) 3(0)", shape(nets[1]));
}
// An unplaced register's data input ends at the first free element of the
// end pool its search reaches around the preferred one, not at the
// preferred one when that is further; the register's output net starts
// there. Given only the preferred one, the route takes the long way to it.
TEST_F(RouteRouterTest, AnUnplacedRegistersRouteEndsAtTheNearestFreeElementOfThePool) {
    GRAPH g;
    const std::uint32_t s = g.pin(0, 0), w = g.wire(1, 0), a = g.wire(2, 0);
    const std::uint32_t y1 = g.wire(1, 1), y2 = g.wire(2, 1), y3 = g.wire(3, 1), p = g.wire(3, 0), t = g.pin(4, 0);
    g.path({s, w, a, t}).path({w, y1, y2, y3, p, t});
    ROUTER& router = g.create();
    suite::ROUTE_END_POOL pool;
    pool.elements = {p, a};
    pool.group = {0, 0};
    pool.share = {2};
    for (const bool any_end : {false, true}) {
        SCOPED_TRACE(any_end ? "any end" : "the preferred end only");
        ROUTE_NET driver = net(s, {p});
        driver.connections[0].ends_path = true;
        driver.connections[0].any_end = any_end;
        ROUTE_NET output = net(p, {t});
        output.source_held = true;
        output.source_net = 0;
        output.source_connection = 0;
        std::vector<ROUTE_NET> nets{driver, output};
        const ROUTE_RESULT r = router.route(nets, settings(), {}, pool);
        ASSERT_TRUE(r.ok());
        const std::uint32_t end = any_end ? a : p;
        EXPECT_EQ(end, nets[0].connections[0].sink);
        EXPECT_EQ(end, nets[0].tree[static_cast<std::size_t>(nets[0].connections[0].tree_index)].node);
        EXPECT_EQ(any_end ? "0(-1) 1(0) 2(1)" : "0(-1) 1(0) 3(1) 4(2) 5(3) 6(4)", shape(nets[0]));
        EXPECT_EQ(end, nets[1].source);
        EXPECT_EQ(std::to_string(end) + "(-1) 7(0)", shape(nets[1]));
    }
}

// Each element of the pool ends one connection of a run, and a group hands
// out no more than its share: the second register passes the first's
// element and the rest of its group for the next group's.
TEST_F(RouteRouterTest, ThePoolHandsEachElementOnceAndAGroupItsShare) {
    GRAPH g;
    const std::uint32_t s1 = g.pin(0, 0), s2 = g.pin(0, 1), w1 = g.wire(1, 0), w2 = g.wire(1, 1);
    const std::uint32_t a1 = g.wire(2, 0), a2 = g.wire(2, 1), b = g.wire(3, 1);
    g.path({s1, w1, a1}).path({w1, a2}).path({s2, w2, a1}).path({w2, a2}).path({w2, b});
    ROUTER& router = g.create();
    suite::ROUTE_END_POOL pool;
    pool.elements = {a1, a2, b};
    pool.group = {0, 0, 1};
    pool.share = {1, 1};
    std::vector<ROUTE_NET> nets{net(s1, {a1}), net(s2, {a1})};
    for (ROUTE_NET& n : nets) {
        n.connections[0].ends_path = true;
        n.connections[0].any_end = true;
    }
    const ROUTE_RESULT r = router.route(nets, settings(), {}, pool);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(a1, nets[0].connections[0].sink);
    EXPECT_EQ(b, nets[1].connections[0].sink);
    // The pool lasts one run: the next starts with every element free.
    std::vector<ROUTE_NET> again{net(s2, {a1})};
    again[0].connections[0].ends_path = true;
    again[0].connections[0].any_end = true;
    ASSERT_TRUE(router.route(again, settings(), {}, pool).ok());
    EXPECT_EQ(a1, again[0].connections[0].sink);
}

// A search to the wire an interconnect register is routed to is guided by
// a lookahead as one to a pin is: on brisa_s1, from a block output across
// the device to a capable wire it takes 9 times the expansions of a search
// to a block input pin in the wire's tile (the wire is one track of many,
// the lookahead the best of a few), against 15 times with the plain
// estimate, which flooded the short wires around the wire.
TEST_F(RouteRouterTest, ASearchToARegistersWireIsGuidedLikeOneToAPin) {
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("brisa_s1");
    ASSERT_NE(nullptr, device);
    ROUTER router(suite::ROUTE_FABRIC::of_device(*device));
    const DYGR_ROUTE_INFO& info = *device->get_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
    const int nx = info.get_nx(), ny = info.get_ny();
    // The first node in the tile (x, y) that is what is asked.
    auto first = [&](int x, int y, auto is) {
        for (std::uint32_t v = 0; v < graph.get_node_count(); ++v) {
            const DYGR_ROUTE_ELEMENT& e = *graph.get_dygr_route_element(v);
            if (e.get_x() == x && e.get_y() == y && !e.is_clock() && is(v, e)) return v;
        }
        return suite::ROUTE_NONE;
    };
    const auto output_pin = [&](std::uint32_t v, const DYGR_ROUTE_ELEMENT& e) {
        return e.is_pin() && graph.get_fanin_size(v) == 0 && graph.get_fanout_size(v) > 0;
    };
    const auto input_pin = [&](std::uint32_t v, const DYGR_ROUTE_ELEMENT& e) {
        return e.is_pin() && graph.get_fanout_size(v) == 0 && e.get_element_enum() == DEV_ELEMENT_LAB_RE;
    };
    const auto capable_wire = [&](std::uint32_t, const DYGR_ROUTE_ELEMENT& e) {
        return !e.is_pin() && e.is_velp_capable() && e.get_element_enum() == DEV_ELEMENT_H1;
    };
    const int tx = nx - 4, ty = ny - 4;
    const std::uint32_t source = first(3, 3, output_pin), pin = first(tx, ty, input_pin),
                        wire = first(tx, ty, capable_wire);
    ASSERT_NE(suite::ROUTE_NONE, source);
    ASSERT_NE(suite::ROUTE_NONE, pin);
    ASSERT_NE(suite::ROUTE_NONE, wire);
    auto expansions = [&](std::uint32_t target, bool ends_path) {
        std::vector<ROUTE_NET> nets{net(source, {target})};
        nets[0].connections[0].ends_path = ends_path;
        const ROUTE_RESULT r = router.route(nets, settings(), {});
        EXPECT_TRUE(r.ok());
        return r.stats.expansions;
    };
    const std::uint64_t to_pin = expansions(pin, false), to_wire = expansions(wire, true);
    EXPECT_GT(to_pin, 0u);
    EXPECT_LT(to_wire, 12 * to_pin) << to_wire << " expansions to the wire, " << to_pin << " to the pin";
}
// ---- end interconnect registers ----

// The lookahead is measured only as far as a run's connections go on each
// side of their sinks and again farther when a later run goes farther:
// whatever ran before on the same router, a run routes as on a fresh one
// (the same trees, after the same expansions), small runs before large ones
// and after them, and runs whose connections all come from one side (whose
// lookahead covers that side farther than the others) in any order.
TEST_F(RouteRouterTest, ARunRoutesAsOnAFreshRouterWhateverRanBeforeIt) {
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("brisa_s1");
    ASSERT_NE(nullptr, device);
    const suite::ROUTE_FABRIC fabric = suite::ROUTE_FABRIC::of_device(*device);
    const DYGR_ROUTE_INFO& info = *device->get_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
    const int nx = info.get_nx(), ny = info.get_ny();
    // By tile: its first block output pin and its block input pins.
    std::vector<std::uint32_t> output(static_cast<std::size_t>(nx * ny), suite::ROUTE_NONE);
    std::vector<std::vector<std::uint32_t>> inputs(static_cast<std::size_t>(nx * ny));
    for (std::uint32_t v = 0; v < graph.get_node_count(); ++v) {
        const DYGR_ROUTE_ELEMENT& e = *graph.get_dygr_route_element(v);
        if (!e.is_pin() || e.is_clock() || e.get_x() >= nx || e.get_y() >= ny) continue;
        const std::size_t tile = static_cast<std::size_t>(e.get_y() * nx + e.get_x());
        if (graph.get_fanin_size(v) == 0 && graph.get_fanout_size(v) > 0 && output[tile] == suite::ROUTE_NONE)
            output[tile] = v;
        if (graph.get_fanout_size(v) == 0 && e.get_element_enum() == DEV_ELEMENT_LAB_RE) inputs[tile].push_back(v);
    }
    // A net from the output pin of the LAB tile nearest (x, y) to input
    // pins (the k-th of each) of the LAB tiles nearest the sink tiles.
    auto lab_tile = [&](int x, int y) {
        for (int d = 0; d < nx + ny; ++d)
            for (int ty = std::max(0, y - d); ty <= std::min(ny - 1, y + d); ++ty)
                for (int tx = std::max(0, x - d); tx <= std::min(nx - 1, x + d); ++tx) {
                    const std::size_t t = static_cast<std::size_t>(ty * nx + tx);
                    if (output[t] != suite::ROUTE_NONE && inputs[t].size() > 2) return t;
                }
        return std::size_t{0};
    };
    using TILES = std::vector<std::pair<int, int>>;
    auto net_between = [&](std::pair<int, int> from, const TILES& to, std::size_t k) {
        ROUTE_NET n;
        n.source = output[lab_tile(from.first, from.second)];
        for (const auto& [x, y] : to) {
            const std::vector<std::uint32_t>& pins = inputs[lab_tile(x, y)];
            n.connections.push_back(ROUTE_CONNECTION{pins[k % pins.size()], 0, -1, 0});
        }
        return n;
    };
    const int mx = nx / 2, my = ny / 2;
    // Within two tiles of the middle, and from corner to corner over more
    // than the lookahead's full reach.
    const std::vector<ROUTE_NET> small{net_between({mx, my}, {{mx + 1, my}, {mx, my + 2}}, 0),
                                       net_between({mx + 2, my + 1}, {{mx, my}, {mx + 1, my - 1}}, 1)};
    const std::vector<ROUTE_NET> large{net_between({2, 2}, {{nx - 3, ny - 3}, {mx, my}}, 2),
                                       net_between({nx - 3, 2}, {{2, ny - 3}, {mx + 1, my}}, 3),
                                       net_between({mx, my + 1}, {{mx + 1, my + 1}}, 0)};
    // From one side each: from the west over more than the full reach, from
    // the south over most of it, and from the east a short way.
    const std::vector<ROUTE_NET> from_west{net_between({mx - 12, my}, {{mx + 6, my}, {mx + 5, my + 1}}, 1)};
    const std::vector<ROUTE_NET> from_south{net_between({mx + 1, my - 10}, {{mx + 1, my + 1}}, 2),
                                            net_between({mx - 1, my - 9}, {{mx, my}}, 0)};
    const std::vector<ROUTE_NET> from_east{net_between({mx + 5, my}, {{mx, my}, {mx + 1, my - 1}}, 3)};
    // Crowded: nets from tiles on the west side into one tile on the east,
    // more than the lookahead's full reach away, ask more of its local
    // lines than they hold and negotiate over rounds. What those rounds
    // leave (history, and each ripped-up connection's way cost, which
    // scales its estimate beyond the reach) is the run's own.
    std::vector<ROUTE_NET> crowded;
    for (int i = 0; i < 20; ++i)
        crowded.push_back(net_between({2 + i % 4, my - 2 + i / 4}, {{nx - 4, my}}, static_cast<std::size_t>(i)));
    ASSERT_GT(std::max(nx, ny), 2 * 16 + 6) << "the large run must go beyond the lookahead's full reach";
    struct ROUTED {
        bool ok;
        std::uint64_t expansions;
        std::vector<std::string> trees;
    };
    auto route = [&](ROUTER& router, std::vector<ROUTE_NET> nets) {
        const ROUTE_RESULT r = router.route(nets, settings(), {});
        ROUTED out{r.ok(), r.stats.expansions, {}};
        for (const ROUTE_NET& n : nets) out.trees.push_back(shape(n));
        return out;
    };
    const struct {
        const char* name;
        std::vector<const std::vector<ROUTE_NET>*> runs;
    } cases[] = {
        {"small, then large", {&small, &large}},
        {"large, then small", {&large, &small}},
        {"small, large, small, large", {&small, &large, &small, &large}},
        {"from the west, then from the south", {&from_west, &from_south}},
        {"from the east, the south, the west, then small and large",
         {&from_east, &from_south, &from_west, &small, &large}},
        {"large, then from each side", {&large, &from_west, &from_south, &from_east}},
        {"small, then from the east and the west", {&small, &from_east, &from_west, &from_east}},
        {"crowded, then large and crowded", {&crowded, &large, &crowded}},
        {"small, crowded, then from the west", {&small, &crowded, &from_west}},
    };
    for (const auto& c : cases) {
        ROUTER shared(fabric);
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            ROUTER fresh(fabric);
            const ROUTED before = route(shared, *c.runs[i]), alone = route(fresh, *c.runs[i]);
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(i + 1));
            EXPECT_TRUE(alone.ok);
            EXPECT_EQ(alone.ok, before.ok);
            EXPECT_EQ(alone.expansions, before.expansions);
            EXPECT_EQ(alone.trees, before.trees);
        }
    }
}

// ---- minimum delay budgets ----
TEST_F(RouteRouterTest, AMinimumBudgetDetoursOverFreeWiresWithinTheMaximum) {
    // s -> t directly (100 ps), over a1 a2 (200 ps) or over b1 b2 b3 (300 ps).
    GRAPH g;
    const int d100 = g.delay_class(100);
    const std::uint32_t s = g.pin(0, 0), w = g.wire(1, 0, d100), t = g.pin(4, 0);
    const std::uint32_t a1 = g.wire(1, 1, d100), a2 = g.wire(2, 1, d100);
    const std::uint32_t b1 = g.wire(1, 2, d100), b2 = g.wire(2, 2, d100), b3 = g.wire(3, 2, d100);
    const std::uint32_t u = g.pin(0, 3), v = g.pin(4, 3);
    g.path({s, w, t}).path({s, a1, a2, t}).path({s, b1, b2, b3, t}).path({u, b2, v});
    ROUTER& router = g.create();
    struct CASE {
        int min, max;
        bool b_taken;  // another net holds b2
        int delay;
        KIND kind;
    };
    const CASE cases[] = {
        {0, 0, false, 100, KIND::NONE},         // no budget: the direct way
        {150, 0, false, 200, KIND::NONE},       // reached by the cheaper detour
        {250, 0, false, 300, KIND::NONE},       // the longer one
        {250, 250, false, 200, KIND::NONE},     // the maximum rules the longer one out: as close as it can
        {400, 0, false, 300, KIND::NONE},       // unreachable: the longest there is
        {250, 0, true, 200, KIND::NONE},        // only free wires
        {150, 99, false, 100, KIND::OVER_BUDGET},  // an unmeetable maximum fails
    };
    for (const CASE& c : cases) {
        std::vector<ROUTE_NET> nets{net(s, {t})};
        nets[0].connections[0].min_budget_ps = c.min;
        nets[0].connections[0].budget_ps = c.max;
        if (c.b_taken) {
            nets.push_back(net(u, {v}));
            nets[1].tree = {ROUTE_TREE_NODE{u, -1}, ROUTE_TREE_NODE{b2, 0}, ROUTE_TREE_NODE{v, 1}};
        }
        const ROUTE_RESULT r = router.route(nets, settings(), {});
        EXPECT_EQ(c.kind, r.failure.kind) << c.min << " " << c.max;
        EXPECT_EQ(c.delay, nets[0].connections[0].delay_ps) << c.min << " " << c.max;
    }
}
// ---- end minimum delay budgets ----
