// Delay-chain register sites of hand-made devices, and the place blocks of
// atom locations (sites, blocks and routing elements).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_build.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using DelayChainTest = suite_test::WORLD_TEST;
// Uses a device with a single LAB to check that delay-chain steps lengthen a register's
// clock-to-output arc, and which locations resolve to a place block. CHAIN_DEVICE builds the
// device and keeps the gids both tests use. The timing test places registers on its sites, sets
// their steps, and only then builds the timing netlist whose arcs it reads. BIT turns a node
// number into a routing gid; without it the same number is read as a place gid.
constexpr std::uint32_t BIT = 0x80000000u;

// One LAB at (1, 1): a plain register site and four delay-chain ones; a
// wire in the LAB's tile and one in an empty tile.
struct CHAIN_DEVICE {
    DEV_GID lab;
    // Plain node numbers, so a caller has to add BIT before using them as locations.
    std::uint32_t wire_in_lab, wire_outside;
    DEV_DEVICE* device;

    CHAIN_DEVICE() {
        DEVICE_BUILDER b("chains", 3, 3);
        b.cell_delay("FF_TCO", {90}).cell_delay("DELAY_CHAIN_STEP", {100});
        // Sub-site 0 is the LCELL_COMB, 1 the plain register and 2 to 5 the delay-chain registers.
        b.block_type("LAB", DEV_ELEMENT_LAB,
                     {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_FF, DEV_ELEMENT_DELAY_CHAIN_REG, DEV_ELEMENT_DELAY_CHAIN_REG,
                      DEV_ELEMENT_DELAY_CHAIN_REG, DEV_ELEMENT_DELAY_CHAIN_REG});
        lab = b.block(1, 1, "LAB");
        wire_in_lab = b.element(DEV_ELEMENT_H1, 1, 1, 0, 0, 1, DYGR_DIRECTION_RIGHT);
        wire_outside = b.element(DEV_ELEMENT_H1, 2, 2, 0, 0, 1, DYGR_DIRECTION_RIGHT);
        device = b.create();
    }
    // The block itself takes the gid lab, so its sites start one later: site(0) is lab + 1 and
    // site(5) is lab + 6.
    DEV_GID site(int sub) const { return lab + 1 + static_cast<DEV_GID>(sub); }
};

TEST_F(DelayChainTest, ChainStepsOfParameter72AddToTheRegistersOutputArc) {
    CHAIN_DEVICE d;
    struct CASE {
        const char* reg;
        int sub;
        std::uint32_t steps;  // 0: not set
        int tco;
    };
    // Expected delay is 90 plus 100 per step, so 4 steps give 490. The plain site is given 4 steps
    // too and must stay at 90.
    const std::vector<CASE> cases = {
        {"plain_site", 1, 4, 90},  // a plain register site has no chain
        {"unset", 2, 0, 90},       {"one", 3, 1, 190}, {"two", 4, 2, 290}, {"four", 5, 4, 490},
    };
    DESIGN_BUILDER b("chains");
    b.lcell("clock");
    // Each register needs a clock connection, as the arc under test runs from CLK to Q.
    for (const CASE& k : cases)
        b.ff(k.reg)
            .connect("clock", CDB_OPORT_COMBOUT, 0, k.reg, CDB_IPORT_CLK)
            .location(k.reg, d.site(k.sub), d.device->data().gid_element[d.site(k.sub)]);
    suite_test::DESIGN design = b.build();
    // A count of 0 is skipped, so "unset" covers a register with no setting rather than one set to
    // 0.
    for (const CASE& k : cases)
        if (k.steps) cga_current_interface()->set_enum_data(design.atom(k.reg), CGA_ENUM_DELAY_CHAIN_STEPS, k.steps);
    const TDB_BUILT_NETLIST built = suite::tdb_build_timing_netlist(
        *design.top(), nullptr, *d.device, TDB_TIMING_MODEL::get_list_of_timing_models(
                                                d.device->get_basic_info()->get_part_enum()));
    const TDB_NETLIST& tn = *built.netlist;
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.reg);
        const int q = built.node_of(design.oterm(k.reg, CDB_OPORT_Q));
        // Checked before q is used to look up an edge, as a negative index names no node.
        ASSERT_GE(q, 0);
        const TDB_EDGE* arc = tn.get_edge(tn.first_fanin(q));
        ASSERT_NE(nullptr, arc);
        // Makes sure the first fan-in edge of Q really is the one from this register's clock pin.
        EXPECT_EQ(built.node_of(design.iterm(k.reg, CDB_IPORT_CLK)), arc->src_node);
        EXPECT_EQ(k.tco, tn.edge_max_delay(0, arc->id));
        // The steps must add to the minimum delay as well as to the maximum.
        EXPECT_EQ(k.tco, tn.edge_min_delay(0, arc->id));
    }
}

TEST_F(DelayChainTest, PlaceBlocksOfSitesBlocksAndRoutingElements) {
    CHAIN_DEVICE d;
    const DYGR_PLACE_INFO* place = d.device->get_place_info();
    struct CASE {
        const char* what;
        DEV_GID location;
        bool in_block;
    };
    // The number 0x7FFFFF appears with and without BIT to go past the end of both gid ranges. The
    // two wires differ only in their tile: (1, 1) holds the LAB, (2, 2) holds nothing.
    for (const CASE& k : std::vector<CASE>{{"site", d.site(3), true},
                                           {"block", d.lab, true},
                                           {"routing element in the block's tile", d.wire_in_lab | BIT, true},
                                           {"routing element in an empty tile", d.wire_outside | BIT, false},
                                           {"routing gid past the graph", 0x7FFFFFu | BIT, false},
                                           {"place gid past the device", 0x7FFFFFu, false},
                                           {"illegal gid", DEV_ILLEGAL_GLOBAL_ID, false}}) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.in_block, place->has_place_block(k.location));
        const DYGR_PLACE_BLOCK* block = place->get_place_block(k.location);
        // Both lookups must agree: a null block exactly where has_place_block says no.
        ASSERT_EQ(k.in_block, block != nullptr);
        if (!block) continue;
        // Site, block and routing gids alike must resolve to the LAB itself.
        EXPECT_EQ(d.lab, block->get_id());
        EXPECT_EQ(1, block->get_x());
        EXPECT_EQ(1, block->get_y());
    }
}

}  // namespace
