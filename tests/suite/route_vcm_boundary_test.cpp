// The change editor's implement on connections across hierarchy boundaries:
// a connection into a box's input terminal, or into a hierarchy output
// port inside a box, is routed to the terminals it reaches across the
// boundary, as the design's routing routes them; the route it replaces
// goes; a leaf black box is routed to by no one. The fit check accepts each
// result and undo gives back the routing exactly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/io/fit_check.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

using suite_test::DESIGN_BUILDER;

// On duskar_t1: pins a, b, clk; logic cells x (from a) and y (from b) and
// z; a box ip (its own partition) with inputs d0, d1, clk, clr and output
// q. Inside ip: register r0 behind d0 (its clear behind clr, open
// outside), register r1 behind d1 (tied to ground outside), q driven by
// r0, r1 read by logic cell c, and a box sub whose input d (fed by d0)
// leads to register r2.
// Outside, x feeds d0, q and y feed z; register w shares r0's LAB, cleared
// by x. A leaf black box bb has an open input i.
DESIGN_BUILDER boundary_design() {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("b").io_in("clk");
    b.lcell("x", 0xAAAA).lcell("y", 0xAAAA).lcell("z", 0xAAAA);
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA).connect("b~input", CDB_OPORT_O, 0, "y", CDB_IPORT_DATAA);
    b.box("ip", {{"d0", true}, {"d1", true}, {"clk", true}, {"q", false}, {"clr", true}}).partition("ip_part", "ip");
    b.ff("ip|r0").ff("ip|r1");
    b.box("ip|sub", {{"d", true}}).ff("ip|sub|r2");
    b.connect("ip|d0", CDB_OPORT_PORTOUT, 0, "ip|r0", CDB_IPORT_D)
        .connect("ip|d0", CDB_OPORT_PORTOUT, 0, "ip|sub", CDB_IPORT_D, 0)
        .connect("ip|sub|d", CDB_OPORT_PORTOUT, 0, "ip|sub|r2", CDB_IPORT_D)
        .connect("ip|d1", CDB_OPORT_PORTOUT, 0, "ip|r1", CDB_IPORT_D)
        .connect("ip|r0", CDB_OPORT_Q, 0, "ip|q", CDB_IPORT_D)
        .connect("ip|clr", CDB_OPORT_PORTOUT, 0, "ip|r0", CDB_IPORT_CLRN)
        .lcell("ip|c", 0xAAAA)
        .connect("ip|r1", CDB_OPORT_Q, 0, "ip|c", CDB_IPORT_DATAA);
    for (const char* ff : {"ip|r0", "ip|r1"}) b.connect("ip|clk", CDB_OPORT_PORTOUT, 0, ff, CDB_IPORT_CLK);
    b.connect("x", CDB_OPORT_COMBOUT, 0, "ip", CDB_IPORT_D, 0)
        .tie("ip", CDB_IPORT_D, 1, CDB_ATOM_TIE_GND)
        .connect("clk~input", CDB_OPORT_O, 0, "ip", CDB_IPORT_D, 2)
        .connect("ip", CDB_OPORT_PORTOUT, 3, "z", CDB_IPORT_DATAA)
        .connect("y", CDB_OPORT_COMBOUT, 0, "z", CDB_IPORT_DATAB);
    b.ff("w").connect("x", CDB_OPORT_COMBOUT, 0, "w", CDB_IPORT_D).connect("x", CDB_OPORT_COMBOUT, 0, "w", CDB_IPORT_CLRN);
    b.blackbox("bb", {{"i", true}});
    b.place("a~input", "X1Y0N1").place("b~input", "X1Y0N7").place("clk~input", "X1Y0N13");
    b.place("x", "X1Y1N0").place("y", "X1Y1N3").place("z", "X6Y2N0");
    b.place("w", "X3Y3N7").place("ip|r0", "X3Y3N1").place("ip|r1", "X6Y3N1").place("ip|sub|r2", "X3Y4N1").place("ip|c", "X6Y3N0");
    return b;
}

class RouteVcmBoundaryTest : public suite_test::FIT_ENV_TEST {
protected:
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_ITERM* in(const char* atom, std::uint32_t port, std::uint16_t index = 0) const {
        return m_design->iterm(atom, port, index);
    }
    // The atom whose net's tree holds the terminal's sink node; "" when no
    // tree holds it.
    std::string tree_of(const char* atom, std::uint32_t port) const {
        const CDB_ATOM_ITERM* sink = in(atom, port);
        const int node = routing()->find_sink(sink, CDB_ATOM_LOGICAL_PORT(sink));
        if (node < 0) return "";
        const std::uint32_t root = routing()->get_value(routing()->find_root(node));
        const CDB_ATOM_OTERM* source = routing()->get_port_oterm(root);
        return source != nullptr ? source->get_node()->get_string_hpath() : "?";
    }
    static std::string fit_report() {
        std::string report;
        suite::check_open_fit(true, &report);
        return report;
    }
};

TEST_F(RouteVcmBoundaryTest, ConnectionsAcrossBoundariesRouteToWhatTheyReachAndUndo) {
    DESIGN_BUILDER builder = boundary_design();
    open_placed_routed(builder);
    ASSERT_FALSE(HasFatalFailure());
    // The design's routing crosses the boundaries: into the box and its
    // nested box, and out of it.
    ASSERT_EQ("x", tree_of("ip|r0", CDB_IPORT_D));
    ASSERT_EQ("x", tree_of("ip|sub|r2", CDB_IPORT_D));
    ASSERT_EQ("ip|r0", tree_of("z", CDB_IPORT_DATAA));
    ASSERT_EQ("", tree_of("ip|r1", CDB_IPORT_D));
    ASSERT_EQ("", fit_report());
    const std::string before = routing()->debug_dump_string();

    struct CASE {
        const char* what;
        std::function<void(VCM&)> edit;
        std::uint8_t status;
        // Sink terminal (atom, port) -> the driver whose tree holds it after.
        std::vector<std::pair<std::pair<const char*, std::uint32_t>, const char*>> trees;
    };
    const auto connect = [&](const char* src, std::uint32_t oport, CDB_ATOM_ITERM* sink) {
        return [=, this](VCM& v) { ASSERT_TRUE(v.connect(VCM_CONNECTION(m_design->oterm(src, oport), sink))); };
    };
    const std::vector<CASE> cases = {
        {"the box input moved to another driver: both levels behind it follow",
         connect("y", CDB_OPORT_COMBOUT, in("ip", CDB_IPORT_D, 0)), VCM_IMPLEMENT_STATUS_OK,
         {{{"ip|r0", CDB_IPORT_D}, "y"}, {{"ip|sub|r2", CDB_IPORT_D}, "y"}, {{"ip|r1", CDB_IPORT_D}, ""}}},
        {"a box input tied to ground driven",
         connect("y", CDB_OPORT_COMBOUT, in("ip", CDB_IPORT_D, 1)), VCM_IMPLEMENT_STATUS_OK,
         {{{"ip|r1", CDB_IPORT_D}, "y"}, {{"ip|r0", CDB_IPORT_D}, "x"}}},
        {"a register that drove nothing drives a box input: its output gets its pin with the connection",
         connect("w", CDB_OPORT_Q, in("ip", CDB_IPORT_D, 1)), VCM_IMPLEMENT_STATUS_OK,
         {{{"ip|r1", CDB_IPORT_D}, "w"}}},
        {"the box input left open: the route behind it goes",
         [&](VCM& v) { v.disconnect(in("ip", CDB_IPORT_D, 0), true); }, VCM_IMPLEMENT_STATUS_OK,
         {{{"ip|r0", CDB_IPORT_D}, ""}, {{"ip|sub|r2", CDB_IPORT_D}, ""}}},
        {"the hierarchy output port driven anew inside",
         connect("ip|r1", CDB_OPORT_Q, in("ip|q", CDB_IPORT_D)), VCM_IMPLEMENT_STATUS_OK,
         {{{"z", CDB_IPORT_DATAA}, "ip|r1"}, {{"ip|r0", CDB_IPORT_D}, "x"}}},
        {"the nested box input moved inside the box",
         connect("ip|r1", CDB_OPORT_Q, in("ip|sub", CDB_IPORT_D, 0)), VCM_IMPLEMENT_STATUS_OK,
         {{{"ip|sub|r2", CDB_IPORT_D}, "ip|r1"}, {{"ip|r0", CDB_IPORT_D}, "x"}}},
        {"a leaf black box driven: nothing to route",
         connect("y", CDB_OPORT_COMBOUT, in("bb", CDB_IPORT_D, 0)), VCM_IMPLEMENT_STATUS_OK,
         {{{"ip|r0", CDB_IPORT_D}, "x"}}},
        {"a clear into the box makes two in the LAB of the register behind it",
         connect("y", CDB_OPORT_COMBOUT, in("ip", CDB_IPORT_D, 4)), VCM_IMPLEMENT_STATUS_LAB,
         {{{"ip|r0", CDB_IPORT_CLRN}, ""}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
        c.edit(vcm);
        EXPECT_EQ(int(c.status), int(vcm.implement().status));
        for (const auto& [sink, driver] : c.trees) EXPECT_EQ(driver, tree_of(sink.first, sink.second)) << sink.first;
        if (c.status == VCM_IMPLEMENT_STATUS_OK) {
            EXPECT_EQ("", fit_report());
        }
        ASSERT_TRUE(vcm.restore_checkpoint(start));
        EXPECT_EQ(before, routing()->debug_dump_string());
        EXPECT_EQ("", fit_report());
    }
}

// The boundary rule itself: what a terminal of a box or a hierarchy port
// stands for.
TEST_F(RouteVcmBoundaryTest, TerminalsAcrossABoundaryAreTheFabricTerminalsBehindIt) {
    DESIGN_BUILDER builder = boundary_design();
    open(builder);
    const auto labels = [](const std::vector<CDB_ATOM_ITERM*>& sinks) {
        std::vector<std::string> out;
        for (const CDB_ATOM_ITERM* t : sinks) out.push_back(cdb_terminal_label(t));
        return out;
    };
    const auto label = [&](const char* atom, std::uint32_t port) { return cdb_terminal_label(in(atom, port)); };
    EXPECT_EQ((std::vector<std::string>{label("ip|r0", CDB_IPORT_D), label("ip|sub|r2", CDB_IPORT_D)}),
              labels(suite::route_sinks_across_boundary(in("ip", CDB_IPORT_D, 0))));
    EXPECT_EQ(std::vector<std::string>{label("z", CDB_IPORT_DATAA)},
              labels(suite::route_sinks_across_boundary(in("ip|q", CDB_IPORT_D))));
    EXPECT_TRUE(suite::route_sinks_across_boundary(in("bb", CDB_IPORT_D, 0)).empty());
    EXPECT_TRUE(suite::route_sinks_across_boundary(in("z", CDB_IPORT_DATAA)).empty());
    EXPECT_FALSE(suite::route_is_fabric_atom(m_design->atom("ip|d0")));
    EXPECT_FALSE(suite::route_is_fabric_atom(m_design->atom("bb")));
    EXPECT_TRUE(suite::route_is_fabric_atom(m_design->atom("a")));  // a design pin
}

// The timing update after implement times the connections behind the
// box terminal as a fresh build of the timing netlist does.
TEST_F(RouteVcmBoundaryTest, TheTimingUpdateTimesTheRoutesBehindABoxTerminal) {
    DESIGN_BUILDER builder = boundary_design();
    open_placed_routed(builder);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    // The slow corner's delay of each interconnect edge into r0 and r2, -1
    // for none: from x, from y.
    const auto edges = [&]() {
        const TDB_BUILT_NETLIST& built = TDB_MANAGER::get()->get_built();
        std::vector<int> delays;
        for (const char* driver : {"x", "y"})
            for (const char* reg : {"ip|r0", "ip|sub|r2"}) {
                int delay = -1;
                const int src = built.node_of(m_design->oterm(driver, CDB_OPORT_COMBOUT));
                const int dst = built.node_of(in(reg, CDB_IPORT_D));
                for (std::uint32_t e = 0; e < built.netlist->edge_count(); ++e) {
                    const TDB_EDGE* edge = built.netlist->get_edge(static_cast<int>(e));
                    if (edge != nullptr && edge->src_node == src && edge->dst_node == dst)
                        delay = built.netlist->edge_max_delay(0, static_cast<int>(e));
                }
                delays.push_back(delay);
            }
        return delays;
    };
    const std::vector<int> before = edges();
    EXPECT_NE(-1, before[0]);
    EXPECT_EQ(-1, before[2]);
    for (const int sta : {0, 2}) {
        SCOPED_TRACE(sta);
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
        vcm.set_implement_sta_option(sta);
        ASSERT_TRUE(vcm.connect(VCM_CONNECTION(m_design->oterm("y", CDB_OPORT_COMBOUT), in("ip", CDB_IPORT_D, 0))));
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
        const std::vector<int> engine = edges();
        EXPECT_EQ(-1, engine[0]);
        EXPECT_EQ(-1, engine[1]);
        EXPECT_NE(-1, engine[2]);
        EXPECT_NE(-1, engine[3]);
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
        EXPECT_EQ(edges(), engine);
        ASSERT_TRUE(vcm.restore_checkpoint(start));
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
        EXPECT_EQ(before, edges());
    }
}

// A design whose leaf black box is driven fits and passes the check: the
// router routes to no box, and the check asks no route of one.
TEST_F(RouteVcmBoundaryTest, ADrivenLeafBlackBoxNeedsNoRoute) {
    DESIGN_BUILDER builder = boundary_design();
    builder.connect("y", CDB_OPORT_COMBOUT, 0, "bb", CDB_IPORT_D, 0);
    open_placed_routed(builder);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ("", fit_report());
}

}  // namespace
