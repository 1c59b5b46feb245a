// Brisa's clock-pulse blocks in the generated fabric: per clock region and
// global clock the three sector clock muxes between the spine and the row
// clocks, the region's block fed by every first mux and feeding every last
// one, its place gid, no delay; the other families' fabrics as before.
#include <algorithm>
#include <set>
#include <vector>

#include "suite/dev/dev_data.h"
#include "suite/testkit/suite_test.h"

namespace {

using DevClockPulseTest = suite_test::WORLD_TEST;

// Checks the generated routing fabric around Brisa's clock-pulse blocks and pins the graph sizes
// of other parts. For each clock region the first test finds the block's pins, then follows each
// global clock from the spine through three muxes to the row clocks, comparing whole neighbour
// lists from fanouts and fanins. The graph works on plain node numbers and the route info on gids
// carrying DEV_ROUTE_GID_BIT, so values are converted each time they pass from one to the other.
std::vector<std::uint32_t> fanouts(const DYGR_ROUTE_GRAPH& g, std::uint32_t n) {
    return {g.fanout_begin(n), g.fanout_end(n)};
}
std::vector<std::uint32_t> fanins(const DYGR_ROUTE_GRAPH& g, std::uint32_t n) {
    return {g.fanin_begin(n), g.fanin_end(n)};
}

TEST_F(DevClockPulseTest, EveryRegionThreadsItsClocksPastOneBlock) {
    for (const char* part : {"brisa_t1", "brisa_s1"}) {
        SCOPED_TRACE(part);
        DEV_DEVICE* d = DMGR_UTILITY::create_device(part);
        ASSERT_NE(nullptr, d);
        const DYGR_ROUTE_INFO* route = d->get_route_info();
        const DYGR_PLACE_INFO* place = d->get_place_info();
        const DYGR_ROUTE_GRAPH& g = *route->get_route_graph(0);
        // Runs before the first fanins() call, which reads the fan-in ranges of this same graph.
        g.build_fanin();
        const std::vector<DYGR_CLOCK_REGION> regions = place->get_clock_region_info()->get_clock_region_list(7);
        const auto clocks = static_cast<int>(route->get_element_count(DEV_ELEMENT_GCLK));
        ASSERT_GT(clocks, 0);
        // Three muxes per region and clock, but pins per region only: 4 regions with 8 clocks
        // would give 96 muxes, 8 inputs and 4 outputs.
        EXPECT_EQ(regions.size() * clocks * 3, route->get_element_count(DEV_ELEMENT_SCLKMUX_RE));
        EXPECT_EQ(regions.size() * 2, route->get_element_count(DEV_ELEMENT_CLK_PULSE_INPUT));
        EXPECT_EQ(regions.size(), route->get_element_count(DEV_ELEMENT_CLK_PULSE_OUTPUT));
        // Turns a route gid into the node number the graph expects; or-ing the bit back in
        // reverses it.
        const auto node = [](DEV_GID gid) { return gid & ~DEV_ROUTE_GID_BIT; };
        const auto kind = [&](std::uint32_t n) { return g.get_dygr_route_element(n)->get_element_enum(); };
        // Collects the blocks seen so far, so that two regions sharing one are noticed.
        std::set<DEV_GID> blocks;
        for (const DYGR_CLOCK_REGION& region : regions) {
            SCOPED_TRACE(region.get_index());
            const auto [x, y] = region.get_lower_left_corner();
            // The block: two inputs (direct, delay) and an output at one tile of
            // the region holding a block, whose gid they all give.
            std::uint32_t in[2] = {}, out = 0;
            // Stays illegal if no output lies in the region, which the assertion after the loop
            // catches.
            DEV_GID block = DEV_ILLEGAL_GLOBAL_ID;
            // The scan does not stop at a match. That a region has just one output follows from
            // the total checked above and from each region having at least one, as long as regions
            // do not overlap.
            for (DEV_GID gid : route->gids(DEV_ELEMENT_CLK_PULSE_OUTPUT)) {
                const DYGR_ROUTE_ELEMENT* e = route->get_route_element(gid);
                if (!region.contains(e->get_x(), e->get_y())) continue;
                out = node(gid);
                // The output's own tile is used for the lookup, so both inputs have to sit at that
                // tile; the last argument picks the first or second input.
                in[0] = node(route->get_gid(DEV_ELEMENT_CLK_PULSE_INPUT, e->get_x(), e->get_y(), 0, 0));
                in[1] = node(route->get_gid(DEV_ELEMENT_CLK_PULSE_INPUT, e->get_x(), e->get_y(), 0, 1));
                block = route->get_blc_place_block_gid(gid);
                EXPECT_EQ(place->get_block_at(e->get_x(), e->get_y()), block);
            }
            ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, block);
            EXPECT_TRUE(place->is_block(block));
            EXPECT_TRUE(blocks.insert(block).second) << "one block per region";
            for (std::uint32_t n : {in[0], in[1], out}) {
                // All three pins must name the same place block, not just the output it was read
                // from.
                EXPECT_EQ(block, route->get_blc_place_block_gid(n | DEV_ROUTE_GID_BIT));
                const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(n);
                EXPECT_TRUE(e->is_pin() && e->is_clock());
                EXPECT_FALSE(e->is_pulse_capable());
            }
            // The graph has no edge through the block: paths end at its inputs and start again at
            // its output. Code that follows fan-outs alone does not cross it.
            EXPECT_TRUE(fanouts(g, in[0]).empty());
            EXPECT_TRUE(fanouts(g, in[1]).empty());
            EXPECT_TRUE(fanins(g, out).empty());
            // Filled in rising clock order, because the comparisons after the loop depend on the
            // order of the elements.
            std::vector<std::uint32_t> every_a, every_c;
            for (int c = 0; c < clocks; ++c) {
                SCOPED_TRACE(c);
                const std::uint32_t spine = node(route->get_gid(DEV_ELEMENT_SCLK, x, y, 0, c));
                // All three muxes share the region's lower left corner and the clock index; the
                // fourth argument tells them apart, 0 for C, 1 for B and 2 for A.
                const std::uint32_t mux_c = node(route->get_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, 0, c));
                const std::uint32_t mux_b = node(route->get_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, 1, c));
                const std::uint32_t mux_a = node(route->get_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, 2, c));
                every_a.push_back(mux_a);
                every_c.push_back(mux_c);
                // Spine, C, B, A, then the row clocks the spine fed before.
                EXPECT_EQ(std::vector<std::uint32_t>{mux_c}, fanouts(g, spine));
                // The order is part of the check: both block inputs come before the next mux.
                EXPECT_EQ((std::vector<std::uint32_t>{in[0], in[1], mux_b}), fanouts(g, mux_c));
                EXPECT_EQ(std::vector<std::uint32_t>{mux_a}, fanouts(g, mux_b));
                // One row clock per row of the region, bottom to top at the left column: rows 0 to
                // 3 would give four entries.
                std::vector<std::uint32_t> rows;
                for (int ry = region.get_lower_left_corner().second; ry <= region.get_upper_right_corner().second;
                     ++ry)
                    rows.push_back(node(route->get_gid(DEV_ELEMENT_ROW_CLK, x, ry, 0, c)));
                EXPECT_EQ(rows, fanouts(g, mux_a));
                std::vector<std::uint32_t> a_in = fanins(g, mux_a);
                // Both lists are sorted since only membership matters here: A is driven by B and
                // by the block's output, in whichever order.
                std::sort(a_in.begin(), a_in.end());
                std::vector<std::uint32_t> b_and_out = {mux_b, out};
                std::sort(b_and_out.begin(), b_and_out.end());
                EXPECT_EQ(b_and_out, a_in);
                // The element test: C fails it, B and A pass.
                EXPECT_FALSE(route->is_pulse_capable(mux_c | DEV_ROUTE_GID_BIT));
                EXPECT_TRUE(route->is_pulse_capable(mux_b | DEV_ROUTE_GID_BIT));
                EXPECT_TRUE(route->is_pulse_capable(mux_a | DEV_ROUTE_GID_BIT));
                for (std::uint32_t m : {mux_c, mux_b, mux_a}) {
                    EXPECT_EQ(DEV_ELEMENT_SCLKMUX_RE, kind(m));
                    EXPECT_FALSE(g.get_dygr_route_element(m)->is_pin());
                }
            }
            // The output feeds every A of the region; every C feeds both inputs.
            EXPECT_EQ(every_a, fanouts(g, out));
            // Equality with the full list also rules out other drivers of the inputs.
            EXPECT_EQ(every_c, fanins(g, in[0]));
            EXPECT_EQ(every_c, fanins(g, in[1]));
        }
        // No delay on the muxes and the block at any corner: element and
        // switch delay together are none.
        const std::size_t corners = d->data().part.timing_models.size();
        // With no corners the loops below would check nothing and pass.
        ASSERT_GT(corners, 0u);
        for (DEV_ELEMENT_ENUM k : {DEV_ELEMENT_SCLKMUX_RE, DEV_ELEMENT_CLK_PULSE_INPUT, DEV_ELEMENT_CLK_PULSE_OUTPUT})
            for (DEV_GID gid : route->gids(k))
                for (std::size_t corner = 0; corner < corners; ++corner) {
                    const int c = static_cast<int>(corner);
                    // A nonzero switch delay gives the next check its meaning: the element delay
                    // has to cancel it, so a switch delay of 30 needs an element delay of -30.
                    ASSERT_NE(0, route->get_switch_delay_ps(c));
                    // Fatal, so that one wrong value does not repeat for each element and corner.
                    ASSERT_EQ(0, route->get_delay_ps(gid, c) + route->get_switch_delay_ps(c));
                }
        // An upper bound on storage averaged over nodes, edges included: 1000 nodes may use up to
        // 64000 bytes.
        EXPECT_LE(g.get_memory_bytes(), 64u * g.get_node_count());
    }
}

// The other families' fabrics are those they had before the blocks.
TEST_F(DevClockPulseTest, OtherFamiliesKeepTheirFabric) {
    struct CASE {
        const char* part;
        // Exact totals of the generated graph. A change to the generator that adds or drops a
        // single node or edge in these parts fails here.
        std::uint32_t elements;
        std::size_t edges;
    };
    for (const CASE& c : {CASE{"duskar_t1", 19586, 75840}, CASE{"duskar_s1", 617906, 3141176},
                          CASE{"corvel_s1", 618178, 3143688}}) {
        SCOPED_TRACE(c.part);
        DEV_DEVICE* d = DMGR_UTILITY::create_device(c.part);
        ASSERT_NE(nullptr, d);
        const DYGR_ROUTE_INFO* route = d->get_route_info();
        const DYGR_ROUTE_GRAPH& g = *route->get_route_graph(0);
        std::size_t edges = 0;
        // Summing fan-outs counts each edge once, at its source.
        for (std::uint32_t n = 0; n < g.get_node_count(); ++n) edges += g.get_fanout_size(n);
        EXPECT_EQ(c.elements, g.get_node_count());
        EXPECT_EQ(c.edges, edges);
        for (DEV_ELEMENT_ENUM k : {DEV_ELEMENT_SCLKMUX_RE, DEV_ELEMENT_CLK_PULSE_INPUT, DEV_ELEMENT_CLK_PULSE_OUTPUT})
            EXPECT_EQ(0u, route->get_element_count(k));
    }
}

}  // namespace
