// The worst-slack maps of nodes and of the netlist: read from the last
// analysis at the current corner, and following a placement that the
// change editor moved and implemented.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fitcc.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/sta_slack_maps.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::TIMING_BUILDER;

class SlackMapsTest : public suite_test::FIT_ENV_TEST {
protected:
    TDB_NETLIST* netlist() const { return TDB_MANAGER::get()->get_tdb_netlist(); }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    const TDB_NODE* node_of(const std::string& atom, std::uint32_t port) const {
        return netlist()->get_tdb_node_from_iterm(m_design->iterm(atom, port));
    }
};

// u -> v -> w with given slacks: u -> v.DATAA for the clock pair (clk, clk)
// at every corner, v -> w for (clk, clk2) at the first two corners only.
TEST_F(SlackMapsTest, NodeAndNetlistMapsAreTheWorstPerCaptureClockAtTheCurrentCorner) {
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("u").lcell("v").lcell("w");
    b.connect("u", CDB_OPORT_COMBOUT, 0, "v", CDB_IPORT_DATAA).connect("v", CDB_OPORT_COMBOUT, 0, "w", CDB_IPORT_DATAA);
    open(b);
    TIMING_BUILDER t;
    const int u = t.node(m_design->oterm("u", CDB_OPORT_COMBOUT));
    const int v_in = t.node(m_design->iterm("v", CDB_IPORT_DATAA));
    const int v = t.node(m_design->oterm("v", CDB_OPORT_COMBOUT));
    const int w_in = t.node(m_design->iterm("w", CDB_IPORT_DATAA));
    const int alone = t.node();
    const int uv = t.edge(u, v_in);
    t.edge(v_in, v, TIMING_BUILDER::CELL);
    const int vw = t.edge(v, w_in);
    t.slack(uv, 300, -40).slack(vw, 0, -20, 15).slack(vw, 1, 50, 5).clocks(vw, 1, 2);
    TDB_NETLIST* tn = t.build();
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();
    ASSERT_EQ(3u, corners.size());

    struct CASE {
        int corner;
        int node;
        STA_WNS_MAP setup;
        std::int32_t hold;
    };
    const CASE cases[] = {
        {0, v_in, {{"clk", 300}}, -40},
        {0, v, {{"clk2", -20}}, 15},
        {1, v, {{"clk2", 50}}, 5},
        // v -> w has no slack at the third corner.
        {2, v, {}, TDB_NO_SLACK},
        {2, w_in, {}, TDB_NO_SLACK},
        {0, alone, {}, TDB_NO_SLACK},
    };
    for (const CASE& c : cases) {
        ASSERT_TRUE(TDB_CORNER_MANAGER::get()->change_corner(corners[c.corner]));
        EXPECT_EQ(c.setup, sta_get_node_wns_map(tn->get_node(c.node), 1)) << c.corner << " " << c.node;
        EXPECT_EQ(c.hold, sta_get_node_worst_hold_slack(tn->get_node(c.node), 1)) << c.corner << " " << c.node;
    }
    const STA_WNS_MAP per_corner[] = {{{"clk", 300}, {"clk2", -20}}, {{"clk", 300}, {"clk2", 50}}, {{"clk", 300}}};
    for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(TDB_CORNER_MANAGER::get()->change_corner(corners[c]));
        EXPECT_EQ(per_corner[c], sta_get_wns_map(tn)) << c;
    }

    EXPECT_TRUE(sta_get_node_wns_map(nullptr, 1).empty());
    EXPECT_EQ(TDB_NO_SLACK, sta_get_node_worst_hold_slack(nullptr, 1));
    TDB_NETLIST other;
    EXPECT_TRUE(sta_get_wns_map(&other).empty());
    const TDB_NODE* kept = tn->get_node(v);
    TDB_MANAGER::get()->delete_tdb_netlist();
    EXPECT_TRUE(sta_get_node_wns_map(kept, 1).empty());
    EXPECT_TRUE(sta_get_wns_map(tn).empty());
}

// r1 -> x -> r2 on duskar_t1, placed and routed, timed with the default
// clock. The editor moves x to the far corner of the device: the
// implement's timing update times the new place, and undoing the move and
// implementing again gives the slacks back.
TEST_F(SlackMapsTest, SlacksFollowAMoveTheEditorImplements) {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("clk").ff("r1").lcell("x", 0xAAAA).ff("r2");
    b.connect("r1", CDB_OPORT_Q, 0, "x", CDB_IPORT_DATAA)
        .connect("x", CDB_OPORT_COMBOUT, 0, "r2", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK);
    b.place("clk~input", "X1Y0N13").place("r1", "X1Y1N1").place("x", "X3Y1N0").place("r2", "X3Y2N1");
    open_placed_routed(b);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    ASSERT_TRUE(manager->run_analysis());
    const auto slacks = [&] {
        return std::vector<std::int32_t>{sta_get_node_wns_map(node_of("x", CDB_IPORT_DATAA), 1).begin()->second,
                                         sta_get_node_wns_map(node_of("r2", CDB_IPORT_D), 1).begin()->second,
                                         sta_get_node_worst_hold_slack(node_of("r2", CDB_IPORT_D), 1),
                                         sta_get_wns_map(netlist()).begin()->second};
    };
    ASSERT_EQ(1u, sta_get_node_wns_map(node_of("x", CDB_IPORT_DATAA), 1).size());
    const std::vector<std::int32_t> before = slacks();
    const std::string routed = routing()->debug_dump_string();

    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    vcm.set_implement_sta_option(3);
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    CDB_ATOM_NODE* x = m_design->atom("x");
    const VCM_FIND_LOC_RESULT far = vcm.find_location_at_xy(x, VCM_XY{6, 4}, nullptr);
    ASSERT_EQ(VCM_FIND_LOC_STATUS_FOUND, far.status.first);
    ASSERT_TRUE(vcm.set_location(x, far.gid));
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    // The routes of x run from and to its new place.
    EXPECT_EQ("", suite_test::fit_check_report());
    const std::vector<std::int32_t> moved = slacks();
    // Both ends of x's connections are farther apart: less setup slack
    // through x, more hold slack into r2.
    EXPECT_LT(moved[0], before[0]);
    EXPECT_LT(moved[1], before[1]);
    EXPECT_GT(moved[2], before[2]);
    EXPECT_EQ(moved[1], moved[3]);

    ASSERT_TRUE(vcm.restore_checkpoint(start));
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    EXPECT_EQ(before, slacks());
    EXPECT_EQ(routed, routing()->debug_dump_string());
}

}  // namespace
