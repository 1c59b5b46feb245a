// Routing-graph views of the system's headers: fan-out gid reading in every
// iterator mode, the fan-out edge iterator, and the fan-out limit rule.
#include <vector>

#include "h/dygr_route_graph_sys.h"
#include "h/dygr_route_objects_sys.h"
#include "h/fdrgn_route_limits_sys.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using DygrTest = suite_test::WORLD_TEST;
// Gids passed to get_route_element and returned by the fan-out iterator carry this top bit, while
// the builder's ids and the graph's node indexes do not. The tests therefore set it with | and
// strip it with & ~BIT when crossing between the two forms.
constexpr std::uint32_t BIT = 0x80000000u;

// Takes the start iterator by value, so the caller's copy does not move. The loop has no other
// bound than end, so end must compare equal to the iterator once its last gid has been read.
std::vector<std::uint32_t> read_all(DYGR_ROUTE_FANOUT_ITERATOR it, const DYGR_ROUTE_FANOUT_ITERATOR& end) {
    std::vector<std::uint32_t> gids;
    for (; it != end; ++it) gids.push_back(it.get_fanout_gid());
    return gids;
}

// Element 0 fans out to 2 and 1; element 1 to nothing.
DEV_DEVICE* three_elements() {
    suite_test::DEVICE_BUILDER b("hand_three", 2, 1);
    std::uint32_t a = b.element(DEV_ELEMENT_H1, 0, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT);
    std::uint32_t c = b.element(DEV_ELEMENT_H1, 1, 0, 1, 0, 1, DYGR_DIRECTION_LEFT);
    std::uint32_t e = b.element(DEV_ELEMENT_LOCAL, 1, 0);
    // The edge to e is added before the edge to a's other target c, so the expected fan-out of
    // element 0 is 2 and then 1. Sorting these calls by id would break the order check.
    b.edge(a, e).edge(a, c);
    return b.create();
}

TEST_F(DygrTest, FanoutGidByMode) {
    DEV_DEVICE* d = three_elements();
    const DYGR_ROUTE_ELEMENT* e0 = d->get_route_info()->get_route_element(0 | BIT);
    const DYGR_ROUTE_ELEMENT* e1 = d->get_route_info()->get_route_element(1 | BIT);
    EXPECT_EQ((std::vector<std::uint32_t>{2 | BIT, 1 | BIT}), read_all(e0->begin_real_fanout(), e0->end_real_fanout()));
    EXPECT_TRUE(e1->begin_real_fanout() == e1->end_real_fanout());
    // Index 0 is the first edge added, which leads to element 2.
    EXPECT_EQ(2u | BIT, e0->get_fanout_incl_purely_redundant_edges(0));

    const std::int32_t offsets[] = {3, -1, 10};
    // The third and fourth arguments are the position and the count, so 3 of 3 is an ended
    // iterator. It closes the mode 2 and mode 3 walks as well, although mode 3 stops at 2 of 2:
    // ended iterators compare equal whatever their position or mode.
    auto end = DYGR_ROUTE_FANOUT_ITERATOR::hand_made(1, e0, 3, 3, offsets, 100, 0, nullptr, nullptr);
    // Each gid is the base 100 plus a signed offset, with the top bit set: 100 + 3 = 103, 100 - 1
    // = 99 and 100 + 10 = 110.
    auto mode1 = DYGR_ROUTE_FANOUT_ITERATOR::hand_made(1, e0, 0, 3, offsets, 100, 0, nullptr, nullptr);
    EXPECT_EQ((std::vector<std::uint32_t>{103 | BIT, 99 | BIT, 110 | BIT}), read_all(mode1, end));

    // Mode 2: below the local node count as in mode 1, else pushed up.
    DYGR_ROUTE_ELEMENT_UDM_HIER hier;
    hier.set_boundary_node(110, 7);
    // With a local node count of 105, 103 and 99 stay as computed, while 110 is not below it and
    // is looked up in hier, which gives 7.
    auto mode2 = DYGR_ROUTE_FANOUT_ITERATOR::hand_made(2, e0, 0, 3, offsets, 100, 105, &hier, nullptr);
    EXPECT_EQ((std::vector<std::uint32_t>{103 | BIT, 99 | BIT, 7 | BIT}), read_all(mode2, end));

    DYGR::UDM_TEMPLATE_GRAPH_ITER templ({42, 43});
    // Mode 3 needs neither offsets nor a base, because the gids come straight from the template
    // iterator.
    auto mode3 = DYGR_ROUTE_FANOUT_ITERATOR::hand_made(3, e0, 0, 2, nullptr, 0, 0, nullptr, &templ);
    EXPECT_EQ((std::vector<std::uint32_t>{42 | BIT, 43 | BIT}), read_all(mode3, end));
}

TEST_F(DygrTest, FanoutGidErrors) {
    DEV_DEVICE* d = three_elements();
    const DYGR_ROUTE_ELEMENT* e0 = d->get_route_info()->get_route_element(0 | BIT);
    EXPECT_INTERNAL_ERROR_IN(e0->end_real_fanout().get_fanout_gid(), "!m_is_end", "FDRGN");
    const std::int32_t offsets[] = {1};
    // The offsets are valid and the position equals the count, so only the end check can raise the
    // error, here through operator*.
    auto at_end = DYGR_ROUTE_FANOUT_ITERATOR::hand_made(1, e0, 1, 1, offsets, 0, 0, nullptr, nullptr);
    EXPECT_INTERNAL_ERROR(*at_end, "!m_is_end");
    // One entry is still left to read, so the end check passes and the unknown mode itself is what
    // fails.
    auto bad_mode = DYGR_ROUTE_FANOUT_ITERATOR::hand_made(4, e0, 0, 1, offsets, 0, 0, nullptr, nullptr);
    EXPECT_INTERNAL_ERROR_IN(bad_mode.get_fanout_gid(), "unhandled", "FDRGN");
}

TEST_F(DygrTest, FanoutEdgeIterator) {
    DEV_DEVICE* d = DMGR_UTILITY::create_device("duskar_t1");
    const DYGR_ROUTE_GRAPH* g = d->get_route_info()->get_route_graph(0);
    // The graph's own methods index nodes without the top bit, so it is removed once here.
    std::uint32_t node = d->get_route_info()->get_gid(DEV_ELEMENT_H1, 3, 3, 0, 1) & ~BIT;
    std::vector<std::uint32_t> targets;
    DYGR_ROUTE_FANOUT_EDGE_ITER end(g, node, g->get_fanout_size_incl_purely_redundant_edges(node), false);
    for (DYGR_ROUTE_FANOUT_EDGE_ITER it(g, node, 0, false); it != end; ++it) {
        DYGR_ROUTE_EDGE e = *it;
        EXPECT_EQ(node, e.element);
        EXPECT_EQ(0u, e.purely_redundant);
        targets.push_back(e.target);
    }
    // The edge iterator must give the same targets in the same order as the graph's plain fan-out
    // range.
    EXPECT_EQ(std::vector<std::uint32_t>(g->fanout_begin(node), g->fanout_end(node)), targets);
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_GE(targets.size(), 3u);

    // User-defined models: the flat stand-in graph has no offset arrays, so
    // the walk ends at once; other modes are refused.
    DYGR_SINGLETON_MANAGER::set_mode(2);
    // Same graph and node as the walk above, which had at least three edges; just the mode
    // differs. It has to be set before construction, since the constructor already depends on it,
    // as the mode 5 case shows.
    DYGR_ROUTE_FANOUT_EDGE_ITER udm(g, node, 0, false);
    EXPECT_TRUE(udm.is_end());
    EXPECT_TRUE(udm == DYGR_ROUTE_FANOUT_EDGE_ITER(g, node, 0, true));
    DYGR_SINGLETON_MANAGER::set_mode(5);
    EXPECT_INTERNAL_ERROR(DYGR_ROUTE_FANOUT_EDGE_ITER(g, node, 0, false), "Unhandled mode");
}

TEST_F(DygrTest, RouteElementFanoutLimit) {
    // Must run before b.create(), while there is no device to look the node up in.
    EXPECT_EQ(-1, fdrgn_route_element_fanout_limit(0 | BIT, true));  // no device
    suite_test::DEVICE_BUILDER b("hand_limits", 2, 2);
    std::uint32_t lab_out = b.element(DEV_ELEMENT_LAB_RE, 0, 0, 0, 94);
    std::uint32_t lab_in = b.element(DEV_ELEMENT_LAB_RE, 1, 0, 0, 3);
    std::uint32_t feeds_lab = b.element(DEV_ELEMENT_LOCAL, 1, 0, 0, 0);
    std::uint32_t feeds_wire = b.element(DEV_ELEMENT_LOCAL, 1, 0, 0, 1);
    std::uint32_t dead_end = b.element(DEV_ELEMENT_LOCAL, 1, 0, 0, 2);
    std::uint32_t wire = b.element(DEV_ELEMENT_H1, 0, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT);
    // feeds_lab reaches both a wire and a LAB_RE element, feeds_wire reaches a wire alone, and
    // dead_end gets no edge. These differences decide the limits of the three LOCAL elements
    // below.
    b.edge(lab_out, wire).edge(feeds_lab, wire).edge(feeds_lab, lab_in).edge(feeds_wire, wire);
    b.create();
    struct ROW {
        std::uint32_t node;
        bool leaves;
        int limit;
    };
    // LAB_RE elements are limited to 5 when the flag is true, and lab_out has no limit (-1) when
    // it is false. A LOCAL element gets 1 unless it feeds a LAB_RE, so feeds_lab gives -1 and
    // dead_end still gives 1.
    const ROW rows[] = {
        {lab_out, true, 5},     {lab_out, false, -1},  {lab_in, true, 5},    {feeds_lab, true, -1},
        {feeds_wire, false, 1}, {feeds_wire, true, 1}, {dead_end, false, 1}, {wire, true, -1},
    };
    for (const ROW& r : rows) EXPECT_EQ(r.limit, fdrgn_route_element_fanout_limit(r.node | BIT, r.leaves)) << r.node;
    // An all-ones gid gives -1 even with a device present.
    EXPECT_EQ(-1, fdrgn_route_element_fanout_limit(0xFFFFFFFFu, true));
}

}  // namespace
