// DEVICE_BUILDER: a hand-made device is an ordinary device of the device
// manager, with the same views as a generated one.
#include <span>
#include <string>
#include <vector>

#include "suite/dev/dev_data.h"
#include "suite/fit/cut.h"
#include "suite/sym/dstr.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using DevBuilderTest = suite_test::WORLD_TEST;
using suite_test::DEVICE_BUILDER;
// Describes small devices by hand and checks that the device manager and the place, route and die
// views report them like any other device. A builder first learns its block types, then places
// blocks and routing elements and joins them with edges; create() or register_part() closes it.
// Routing elements come back from the builder as plain node numbers, while route lookups take gids
// with bit 31 set, hence the BIT added in the checks. Block gids are used as they are.
constexpr std::uint32_t BIT = 0x80000000u;

TEST_F(DevBuilderTest, HandMadeDeviceIsAnOrdinaryDevice) {
    DEVICE_BUILDER b("hand_lab", 3, 2);
    b.family(static_cast<DEV_FAMILY_ENUM>(48)).part_trait(42).bool_data(53, true).int_data(32, 6);
    b.element_data(DEV_ELEMENT_LAB, 7, 11);
    // The site list fixes the gids inside a block: the block itself comes first, then its sites in
    // this order, so LCELL_COMB is lab + 1 and FF is lab + 2.
    b.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_FF},
                 {{"leima[0]", 1, DEV_ELEMENT_LAB_RE, 0},
                  {"laboutt[0]", 2, DEV_ELEMENT_LAB_RE, 94},
                  {"labclk[0]", 1, DEV_ELEMENT_CLK_PIN, 0}});
    b.block_type("IO", DEV_ELEMENT_IO, {DEV_ELEMENT_IO_PAD, DEV_ELEMENT_IO_IBUF}, {}, 1, 2, 0);
    DEV_GID io = b.block(0, 0, "IO");
    // Elements out of tile order: the lookups still find them.
    std::uint32_t wire = b.element(DEV_ELEMENT_H1, 1, 1, 1, 0, 1, DYGR_DIRECTION_LEFT);
    DEV_GID lab = b.block(1, 1, "LAB");
    // Pins declared with the block type already have nodes once the block is placed; this finds
    // them by name.
    std::uint32_t out = b.pin_node(lab, "laboutt[0]");
    std::uint32_t in = b.pin_node(lab, "leima[0]");
    std::uint32_t clk = b.pin_node(lab, "labclk[0]");
    std::uint32_t gclk = b.element(DEV_ELEMENT_GCLK, 0, 1, 0, 3, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
    // Two separate paths, out to wire to in and gclk to clk, so that the data and clock edges can
    // be told apart below.
    b.edge(out, wire).edge(wire, in).edge(gclk, clk);
    // Covers the whole 3 by 2 grid, x from 0 to 2 and y from 0 to 1.
    b.clock_region(0, 0, 2, 1);
    DEV_DEVICE* d = b.create();

    ASSERT_NE(nullptr, d);
    EXPECT_EQ(d, DMGR_UTILITY::get_current_device());
    // Asking again by name, and below by part number, must give back the same device and not a
    // second one.
    EXPECT_EQ(d, DMGR_UTILITY::create_device("hand_lab"));
    DEV_PART_ENUM part = d->get_basic_info()->get_part_enum();
    EXPECT_EQ(d, DMGR_UTILITY::create_device(part));
    EXPECT_EQ(part, dstr_get_dev_part_enum_by_string("hand_lab"));
    // The part number of a hand-made device lies above 0xFF000000, and the name lookups work on it
    // in both directions.
    EXPECT_GT(static_cast<std::uint32_t>(part), 0xFF000000u);
    EXPECT_STREQ("hand_lab", dstr_get_debug_string(part));
    EXPECT_EQ(48u, d->get_basic_info()->get_family_enum());
    EXPECT_TRUE(d->get_basic_info()->has_part_trait(42));
    EXPECT_TRUE(d->get_basic_info()->get_bool_data(53));

    const DYGR_PLACE_INFO* place = d->get_place_info();
    EXPECT_EQ(0u, io);
    // The IO block uses gids 0, 1 and 2 for itself, its pad and its buffer, so the LAB starts at
    // 3.
    EXPECT_EQ(3u, lab);
    EXPECT_EQ("IO_PAD_X0Y0N0", place->get_name(io + 1));
    // N counts sites from 0 without the block itself: lab + 2 is the second site, hence N1.
    EXPECT_EQ("FF_X1Y1N1", place->get_name(lab + 2));
    EXPECT_EQ(lab, place->get_block_gid(lab + 2));
    ASSERT_EQ(1u, d->get_pad_info()->get_pad_count());
    EXPECT_EQ(1, d->get_pad_info()->get_pad(0)->get_orientation());
    // io + 2 is the buffer site, not the pad; the pad must be found from there as well.
    EXPECT_EQ(d->get_pad_info()->get_pad(0), d->get_pad_info()->get_pad_by_global_id(io + 2));

    const DYGR_ROUTE_INFO* route = d->get_route_info();
    // The name repeats the arguments of element(): x 1, y 1, then 1 for N and 0 for I.
    EXPECT_EQ("R1_X1_Y1_N1_I0", route->get_name(wire | BIT));
    EXPECT_EQ(wire | BIT, route->find_gid("R1_X1_Y1_N1_I0"));
    EXPECT_EQ(out | BIT, route->find_gid("LAB_RE_X1_Y1_N0_I94"));
    EXPECT_EQ(gclk | BIT, route->get_gid(DEV_ELEMENT_GCLK, 0, 1, 0, 3));
    EXPECT_EQ(out | BIT, route->get_block_icd_port_gid(lab, 2, "laboutt[0]"));
    // The lookup takes a gid with bit 31, but the element field of the result is the plain node
    // number.
    EXPECT_EQ((*route->begin_fanin_gids(in | BIT)).element, wire);
    EXPECT_EQ(2, route->get_top_level_graph_from_edge(wire | BIT, in | BIT, 0));
    EXPECT_EQ(1, route->get_top_level_graph_from_edge(gclk | BIT, clk | BIT, 0));
    EXPECT_EQ(1u, route->get_element_count(DEV_ELEMENT_GCLK));

    const DEV_ELEMENT_DESC* lab_desc = d->get_basic_info()->get_element_by_enum(DEV_ELEMENT_LAB);
    ASSERT_NE(nullptr, lab_desc);
    EXPECT_EQ(11, lab_desc->get_int_data(7));
    // No element_data call above set this value; only the LAB got one.
    EXPECT_EQ(1, d->get_basic_info()->get_element_by_enum(DEV_ELEMENT_FF)->get_int_data(1));
    EXPECT_EQ(1u, place->get_clock_region_info()->get_clock_region_list(7).size());
}

TEST_F(DevBuilderTest, RegisteringAgainReplacesThePart) {
    DEVICE_BUILDER first("hand_twice", 2, 2);
    first.element(DEV_ELEMENT_LOCAL, 0, 0);
    // This pointer must not be dereferenced once second.register_part() has run, since the device
    // is gone by then.
    DEV_DEVICE* a = first.create();
    DEVICE_BUILDER second("hand_twice", 2, 2);
    second.element(DEV_ELEMENT_LOCAL, 0, 0);
    second.element(DEV_ELEMENT_LOCAL, 1, 1);
    // Registers without creating, so no device is current until create_device is called by name.
    second.register_part();
    EXPECT_EQ(nullptr, DMGR_UTILITY::get_current_device());  // the old device went with its part
    DEV_DEVICE* b = DMGR_UTILITY::create_device("hand_twice");
    ASSERT_NE(nullptr, b);
    // Two nodes prove that the second description is in force, as the first had a single element.
    EXPECT_EQ(2u, b->get_route_info()->get_node_count());
    (void)a;
    // A registered builder is closed: further elements raise an internal error.
    EXPECT_INTERNAL_ERROR_IN(second.element(DEV_ELEMENT_LOCAL, 0, 0), "builder already registered", "SUITE");
    DEVICE_BUILDER third("hand_third", 2, 2);
    // A block type has to be declared before a block can use it.
    EXPECT_INTERNAL_ERROR(third.block(0, 0, "NOPE"), "unknown block type");
    third.block_type("T", DEV_ELEMENT_LAB, {});
    third.block(1, 1, "T");
    // x is compared before y, so (0, 1) after (1, 1) goes backwards and is refused.
    EXPECT_INTERNAL_ERROR(third.block(0, 1, "T"), "blocks in (x, y) order");
}

TEST_F(DevBuilderTest, DieListsElementsAndDescriptionsForThePlacementChecks) {
    DEVICE_BUILDER b("hand_lists", 2, 1);
    b.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_FF}, {{"leima[0]", 1, DEV_ELEMENT_LAB_RE, 0}});
    const DEV_GID lab = b.block(1, 0, "LAB");
    const std::uint32_t in = b.pin_node(lab, "leima[0]");
    const std::uint32_t w0 = b.element(DEV_ELEMENT_H1, 0, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT);
    const std::uint32_t w1 =
        b.element(DEV_ELEMENT_H1, 0, 0, 0, 1, 1, DYGR_DIRECTION_RIGHT, DYGR_ROUTE_NODE::FLAG_VELP_CAPABLE);
    // The edge from w1 is added before the one from w0, so the fan-in list {w0, w1} of the pin
    // shows sorting by source and not the order of adding.
    b.edge(w1, in).edge(w0, w1).edge(w0, in);
    const DEV_DEVICE* d = b.create();
    const DYGR_DIE_INFO* die = d->get_dygr_die_info();

    using IDS = std::vector<std::uint32_t>;
    auto ids = [](std::span<const std::uint32_t> s) { return IDS(s.begin(), s.end()); };
    // Fan-outs in edge order, fan-ins by source; numbers without bit 31.
    EXPECT_EQ((IDS{w1, in}), ids(die->get_fanout_ids(w0 | BIT)));
    EXPECT_EQ((IDS{w0, w1}), ids(die->get_fanin_ids(in | BIT)));
    // The same list must come back whether or not the caller sets bit 31.
    EXPECT_EQ((IDS{w0, w1}), ids(die->get_fanin_ids(in)));
    EXPECT_TRUE(die->get_fanin_ids(DEV_ILLEGAL_GLOBAL_ID).empty());
    // Node 999 is past the graph; the answer is an empty list, not an error.
    EXPECT_TRUE(die->get_fanout_ids(BIT | 999).empty());

    struct CASE {
        DEV_GID gid;
        DEV_ELEMENT_ENUM element;  // of the description; INVALID: none
        // Expected to hold just for w1, the one element built with FLAG_VELP_CAPABLE.
        bool velp;
    };
    const CASE cases[] = {
        {w1 | BIT, DEV_ELEMENT_H1, true},
        {w0 | BIT, DEV_ELEMENT_H1, false},
        {in | BIT, DEV_ELEMENT_LAB_RE, false},
        {lab, DEV_ELEMENT_LAB, false},
        {lab + 1, DEV_ELEMENT_FF, false},
        {w1, DEV_ELEMENT_INVALID, false},  // a place gid beyond the sites
        {DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.gid);
        const DEV_ELEMENT_DESC* desc = die->get_element_desc(c.gid);
        // A missing description is mapped to INVALID, so one comparison covers both outcomes.
        EXPECT_EQ(c.element, desc != nullptr ? desc->get_element_enum() : DEV_ELEMENT_INVALID);
        EXPECT_EQ(c.velp, CUT_DEV_VELP_UTIL::is_velp_gid(die, c.gid));
    }
    // Without a die the answer is false, even for the gid that passes above.
    EXPECT_FALSE(CUT_DEV_VELP_UTIL::is_velp_gid(nullptr, w1 | BIT));
}

}  // namespace
