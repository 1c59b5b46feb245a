// The timing netlist built from a placed (and routed) design and the static
// timing analysis over it, checked against sums taken by hand from the
// device's delay tables and the routing trees.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/route/route_design.h"
#include "suite/timing/sta.h"
#include "suite/timing/sta_debug.h"
#include "suite/timing/sta_slack_calculator.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;

// duskar_t1: LABs at X1 and X3, I/O blocks on row 0. r1 launches into the
// LUT x in the other LAB; x feeds r2 in its own ALE (a link inside the
// block); r2 drives the output pin.
DESIGN_BUILDER pipeline(const char* part = "duskar_t1") {
    DESIGN_BUILDER b(part);
    b.io_in("a").io_in("clk").io_out("o");
    b.ff("r1").lcell("x").ff("r2");
    b.connect("a~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_D)
        .connect("r1", CDB_OPORT_Q, 0, "x", CDB_IPORT_DATAA)
        .connect("x", CDB_OPORT_COMBOUT, 0, "r2", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK)
        .connect("r2", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("o~output", "X1Y0N2");
    b.place("r1", "X1Y1N4").place("x", "X3Y1N0").place("r2", "X3Y1N1");
    return b;
}

class TimingTest : public suite_test::FIT_ENV_TEST {
protected:
    void fit(DESIGN_BUILDER builder, bool routed, const char* part = "duskar_t1") {
        open(builder);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), part));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        m_routing = m_env->get_chip_db_entry()->get_routing();
        m_routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        if (routed) {
            std::string error;
            ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(),
                                                    m_routing, &error))
                << error;
        }
        m_corners = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
        ASSERT_EQ(3u, m_corners.size());
        m_built = suite::tdb_build_timing_netlist(*m_design->top(), m_routing, *device(), m_corners);
    }
    const DEV_DEVICE* device() const { return DMGR_UTILITY::get_current_device(); }
    int cell(const char* name, int corner) const { return device()->data().cell_delay_ps.at(name)[corner]; }
    // Element and switch delays from the sink's tree node up to its source.
    int tree_delay(const std::string& atom, std::uint32_t port, int corner) const {
        CDB_ATOM_ITERM* t = m_design->iterm(atom, port);
        const int sink = m_routing->find_sink(t, t->get_logical_port());
        EXPECT_GE(sink, 0) << atom;
        int total = 0;
        const DYGR_ROUTE_INFO* info = device()->get_route_info();
        for (int n = m_routing->parent(sink); n >= 0 && cdb_re_routing_is_element(m_routing->get_value(n));
             n = m_routing->parent(n))
            total += info->get_delay_ps(m_routing->get_value(n), corner) + info->get_switch_delay_ps(corner);
        return total;
    }
    // The interconnect edge between two terminals.
    int edge(CDB_ATOM_OTERM* from, CDB_ATOM_ITERM* to) const {
        const TDB_NETLIST& tn = *m_built.netlist;
        for (int e = tn.first_fanout(m_built.node_of(from)); e >= 0; e = tn.get_edge(e)->next_fanout)
            if (tn.get_edge(e)->dst_node == m_built.node_of(to)) return e;
        return -1;
    }
    STA_RESULT analyze(const std::string& sdc) {
        STA_CONSTRAINTS c;
        std::string error;
        EXPECT_TRUE(suite::sta_read_constraints(sdc, "t.sdc", &c, &error)) << error;
        return suite::sta_analyze(m_built, *m_design->top(), c);
    }
    int node(const std::string& atom, std::uint32_t port) const { return m_built.node_of(m_design->iterm(atom, port)); }

    CDB_RE_ROUTING* m_routing = nullptr;
    std::vector<TDB_TIMING_MODEL> m_corners;
    TDB_BUILT_NETLIST m_built;
};

TEST_F(TimingTest, RoutedPathSlacksMatchTheHandSumAtEveryCorner) {
    fit(pipeline(), true);
    ASSERT_GT(m_built.routed_connections, 0);
    const STA_RESULT r = analyze("create_clock -name clk -period 5 [get_ports clk]\n");
    ASSERT_EQ(0, r.clocks.front().name.compare("clk"));
    const int e_qx = edge(m_design->oterm("r1", CDB_OPORT_Q), m_design->iterm("x", CDB_IPORT_DATAA));
    const int e_xd = edge(m_design->oterm("x", CDB_OPORT_COMBOUT), m_design->iterm("r2", CDB_IPORT_D));
    ASSERT_GE(e_qx, 0);
    ASSERT_GE(e_xd, 0);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(m_corners[c].get_debug_string());
        // r1.Q -> x.DATAA is routed; x -> r2.D stays inside the LAB.
        const int wire = tree_delay("x", CDB_IPORT_DATAA, c);
        const int local = suite::tdb_wire_estimate(*device(), c).block_ps;
        EXPECT_EQ(wire, m_built.netlist->edge_max_delay(c, e_qx));
        EXPECT_EQ(local, m_built.netlist->edge_max_delay(c, e_xd));
        const int arrival = cell("FF_TCO", c) + wire + cell("LCELL_COMB", c) + local;
        const int setup = 5000 - cell("FF_TSU", c) - arrival;
        const int hold = arrival - cell("FF_TH", c);
        EXPECT_EQ(setup, r.worst_setup_by_clock[c][0]);
        EXPECT_EQ(hold, r.worst_hold_by_clock[c][0]);
        // Every edge on the one path carries the path's slack, and so do its nodes.
        EXPECT_EQ(setup, r.edge_setup_slack[c][e_qx]);
        EXPECT_EQ(setup, r.edge_setup_slack[c][e_xd]);
        EXPECT_EQ(hold, r.edge_hold_slack[c][e_xd]);
        EXPECT_EQ(setup, r.node_setup_slack[c][node("r2", CDB_IPORT_D)]);
        EXPECT_EQ(hold, r.node_hold_slack[c][node("x", CDB_IPORT_DATAA)]);
    }
    // The current corner's setup slack sits in the edge records.
    EXPECT_EQ(r.edge_setup_slack[0][e_qx], m_built.netlist->get_edge(e_qx)->worst_setup_slack);
}

TEST_F(TimingTest, NodesAndEdgesCarryTheirKinds) {
    fit(pipeline(), true);
    const TDB_NETLIST& tn = *m_built.netlist;
    const int clk = node("r2", CDB_IPORT_CLK);
    EXPECT_EQ(TDB_NETLIST::ROLE_REG_CLOCK, tn.node_role(clk));
    EXPECT_NE(0u, tn.node_flags(clk) & TDB_NETLIST::NODE_LAB_REGISTER);
    for (CDB_ATOM_ITERM* pin : m_design->atom("o")->iterms()) {
        EXPECT_EQ(TDB_NETLIST::PORT, tn.node_kind(m_built.node_of(pin)));
        EXPECT_EQ(TDB_NETLIST::ROLE_OUTPUT_PORT, tn.node_role(m_built.node_of(pin)));
    }
    const TDB_EDGE* into_clock = tn.get_edge(tn.first_fanin(clk));
    ASSERT_NE(nullptr, into_clock);
    EXPECT_EQ(TDB_NETLIST::CLOCK_INTERCONNECT, TDB_NETLIST::edge_kind(into_clock->flags));
    EXPECT_NE(0u, into_clock->flags & TDB_NETLIST::EDGE_INTO_CLOCK_PIN);
    // One timed check; the clock input's skew edge (a disabled check into
    // the register's output, delays 0) is not timed.
    int checks = 0;
    int skews = 0;
    for (int e = tn.first_fanout(clk); e >= 0; e = tn.get_edge(e)->next_fanout) {
        const TDB_EDGE* edge = tn.get_edge(e);
        if (edge->flags & TDB_NETLIST::EDGE_CLOCK_SKEW) {
            ++skews;
            EXPECT_NE(0u, edge->flags & TDB_NETLIST::EDGE_DISABLED);
            EXPECT_EQ(0, edge->delay[0] | edge->delay[1] | edge->delay[2] | edge->delay[3]);
        } else {
            checks += TDB_NETLIST::edge_kind(edge->flags) == TDB_NETLIST::CHECK;
        }
    }
    EXPECT_EQ(1, checks);
    EXPECT_EQ(1, skews);
}

// An interconnect register absorbed into r1 -> x's route: its data side
// ends at the element holding it, its output side starts there.
TEST_F(TimingTest, InterconnectRegisterSplitsThePathAtItsHiddenPair) {
    DESIGN_BUILDER b = pipeline("brisa_t1");
    b.ff("ir");
    fit(std::move(b), true, "brisa_t1");
    const int whole = tree_delay("x", CDB_IPORT_DATAA, 0);
    CDB_ATOM_ITERM* x_in = m_design->iterm("x", CDB_IPORT_DATAA);
    const DYGR_ROUTE_INFO* info = device()->get_route_info();
    int holder = -1;
    for (int n = m_routing->parent(m_routing->find_sink(x_in, x_in->get_logical_port()));
         n >= 0 && cdb_re_routing_is_element(m_routing->get_value(n)); n = m_routing->parent(n))
        if (holder < 0 && info->is_velp_capable(m_routing->get_value(n))) holder = n;
    ASSERT_GE(holder, 0) << "no capable element on the route";
    const std::uint32_t gid = m_routing->get_value(holder);
    CDB_ATOM_NODE* ir = m_design->atom("ir");
    ir->set_mode(401);
    ir->set_location(gid, 282);
    CDB_ATOM_ITERM* d = m_design->iterm("ir", CDB_IPORT_D);
    CDB_ATOM_OTERM* q = m_design->oterm("ir", CDB_OPORT_Q);
    d->set_source(m_design->oterm("r1", CDB_OPORT_Q));
    x_in->set_source(q);
    {
        CDB_RE_ROUTING_MODIFIER mod(*m_routing, "test");
        mod.insert_routing_register(holder, d, q);
    }
    m_built = suite::tdb_build_timing_netlist(*m_design->top(), m_routing, *device(), m_corners);
    const int into = edge(m_design->oterm("r1", CDB_OPORT_Q), d);
    const int out = edge(q, x_in);
    ASSERT_GE(into, 0);
    ASSERT_GE(out, 0);
    const TDB_NETLIST& tn = *m_built.netlist;
    EXPECT_EQ(whole, tn.edge_max_delay(0, into) + tn.edge_max_delay(0, out));
    int below = 0;  // the elements under the holder, down to x
    for (int n = m_routing->parent(m_routing->find_sink(x_in, x_in->get_logical_port())); n != holder && n >= 0;
         n = m_routing->parent(n)) {
        if (!cdb_re_routing_is_element(m_routing->get_value(n))) break;
        below += info->get_delay_ps(m_routing->get_value(n), 0) + info->get_switch_delay_ps(0);
    }
    EXPECT_EQ(below, tn.edge_max_delay(0, out));
    EXPECT_NE(0u, tn.node_flags(m_built.node_of(d)) & TDB_NETLIST::NODE_OUTER_REGISTER);
    EXPECT_EQ(0u, tn.node_flags(m_built.node_of(d)) & TDB_NETLIST::NODE_LAB_REGISTER);
}

// A depopulated register (no place yet) between r1 and x: r1's tree still
// reaches x, but which element the register will take is not known, so
// both of its connections are estimated.
TEST_F(TimingTest, UnplacedInterconnectRegisterConnectionsAreEstimated) {
    DESIGN_BUILDER b = pipeline("brisa_t1");
    b.ff("ir");
    fit(std::move(b), true, "brisa_t1");
    CDB_ATOM_NODE* ir = m_design->atom("ir");
    ir->set_mode(401);
    ir->clear_location();
    CDB_ATOM_ITERM* d = m_design->iterm("ir", CDB_IPORT_D);
    CDB_ATOM_ITERM* x_in = m_design->iterm("x", CDB_IPORT_DATAA);
    d->set_source(m_design->oterm("r1", CDB_OPORT_Q));
    x_in->set_source(m_design->oterm("ir", CDB_OPORT_Q));
    ASSERT_GE(m_routing->find_sink(x_in, x_in->get_logical_port()), 0);
    m_built = suite::tdb_build_timing_netlist(*m_design->top(), m_routing, *device(), m_corners);
    const int unplaced = suite::tdb_wire_estimate(*device(), 0).unplaced_ps;
    EXPECT_EQ(unplaced, m_built.netlist->edge_max_delay(0, edge(m_design->oterm("r1", CDB_OPORT_Q), d)));
    EXPECT_EQ(unplaced, m_built.netlist->edge_max_delay(0, edge(m_design->oterm("ir", CDB_OPORT_Q), x_in)));
}

TEST_F(TimingTest, UnroutedPlacedConnectionsAreEstimatedByDistance) {
    fit(pipeline(), false);
    EXPECT_EQ(0, m_built.routed_connections);
    const int e = edge(m_design->oterm("r1", CDB_OPORT_Q), m_design->iterm("x", CDB_IPORT_DATAA));
    for (int c = 0; c < 3; ++c) {
        const suite::TDB_WIRE_ESTIMATE w = suite::tdb_wire_estimate(*device(), c);
        EXPECT_EQ(w.a_ps + 2 * w.b_ps, m_built.netlist->edge_max_delay(c, e));  // X1Y1 -> X3Y1
    }
    // An unplaced sink gets the fixed estimate.
    m_design->atom("x")->clear_location();
    const TDB_BUILT_NETLIST again = suite::tdb_build_timing_netlist(*m_design->top(), m_routing, *device(), m_corners);
    const int e2 = [&] {
        const TDB_NETLIST& tn = *again.netlist;
        for (int i = tn.first_fanout(again.node_of(m_design->oterm("r1", CDB_OPORT_Q))); i >= 0;
             i = tn.get_edge(i)->next_fanout)
            return i;
        return -1;
    }();
    EXPECT_EQ(suite::tdb_wire_estimate(*device(), 0).unplaced_ps, again.netlist->edge_max_delay(0, e2));
}

TEST_F(TimingTest, AccessoriesAndDebugCookiesFollowTheNetlistAndItsSlacks) {
    fit(pipeline(), true);
    TDC_ACCESSORIES* acc = tdc_get_accessories();
    EXPECT_FALSE(acc->has_tdb_netlist());
    EXPECT_EQ(0u, sta_debug_compute_incoming_tdb_netlist_cookie(false));
    EXPECT_EQ(0u, sta_debug_compute_outgoing_slack_cookie(false));
    TDB_MANAGER* manager = TDB_MANAGER::get();
    auto analyse = [&](const char* period) {
        STA_CONSTRAINTS c;
        std::string error;
        EXPECT_TRUE(suite::sta_read_constraints(std::string("create_clock -name clk -period ") + period +
                                                    " [get_ports clk]",
                                                "t.sdc", &c, &error));
        EXPECT_TRUE(manager->build_tdb_netlist_of_current_design(m_corners, false));
        EXPECT_TRUE(manager->run_analysis(c));
        return std::pair{sta_debug_compute_incoming_tdb_netlist_cookie(false),
                         sta_debug_compute_outgoing_slack_cookie(false)};
    };
    const auto first = analyse("5");
    EXPECT_EQ(manager->get_tdb_netlist(), acc->get_tdb_netlist());
    EXPECT_NE(0u, first.first);
    EXPECT_NE(0u, first.second);
    EXPECT_EQ(first, analyse("5"));  // a rebuild of the same design
    const auto slower = analyse("7");
    EXPECT_EQ(first.first, slower.first);
    EXPECT_NE(first.second, slower.second);
    m_routing->clear();  // estimated wires now
    EXPECT_NE(first.first, analyse("5").first);

    // The routing-aware calculation's options end in four one-byte flags.
    static_assert(offsetof(TDC_CALCULATION_OPTIONS, router_mode) + 1 == sizeof(TDC_CALCULATION_OPTIONS));
    static_assert(offsetof(TDC_CALCULATION_OPTIONS, use_routing_delays) + 4 == sizeof(TDC_CALCULATION_OPTIONS));
    TDC_CALCULATION_OPTIONS options = acc->get_calculation_options();
    options.use_routing_delays = options.use_local_routing = options.router_mode = 1;
    suite_test::clear_calls();
    acc->begin_report_timing(m_cmp.get());
    acc->report_timing("Pre-DEBUG-RACAD", true);
    acc->prepare_routing_aware_delay_calculation();
    acc->set_calculation_options(options);
    acc->end_report_timing(nullptr);
    EXPECT_EQ((std::vector<std::string>{"TDC_ACCESSORIES::begin_report_timing(cmp)",
                                        "TDC_ACCESSORIES::report_timing(Pre-DEBUG-RACAD, true)",
                                        "TDC_ACCESSORIES::prepare_routing_aware_delay_calculation()",
                                        "TDC_ACCESSORIES::set_calculation_options(1101)",
                                        "TDC_ACCESSORIES::end_report_timing(null)"}),
              suite_test::calls("TDC_ACCESSORIES"));
    EXPECT_EQ(1, acc->get_calculation_options().router_mode);
    manager->delete_tdb_netlist();
    EXPECT_FALSE(acc->has_tdb_netlist());
}

// Two registers on two clocks crossing both ways, an input and an output
// with external delays: relations, exceptions and the default clock.
DESIGN_BUILDER two_clocks() {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("ck1").io_in("ck2").io_out("o");
    b.ff("p").ff("q");
    b.connect("a~input", CDB_OPORT_O, 0, "p", CDB_IPORT_D)
        .connect("p", CDB_OPORT_Q, 0, "q", CDB_IPORT_D)
        .connect("q", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
        .connect("ck1~input", CDB_OPORT_O, 0, "p", CDB_IPORT_CLK)
        .connect("ck2~input", CDB_OPORT_O, 0, "q", CDB_IPORT_CLK);
    b.place("a~input", "X1Y0N1").place("ck1~input", "X1Y0N13").place("ck2~input", "X1Y0N7");
    b.place("o~output", "X1Y0N2").place("p", "X1Y1N1").place("q", "X3Y1N1");
    return b;
}

TEST_F(TimingTest, ClocksExceptionsAndExternalDelays) {
    fit(two_clocks(), false);
    const TDB_NETLIST& tn = *m_built.netlist;
    auto delay = [&](CDB_ATOM_OTERM* f, CDB_ATOM_ITERM* t, int c) { return tn.edge_max_delay(c, edge(f, t)); };
    CDB_ATOM_ITERM* a_buffer_in = *m_design->atom("a~input")->iterms().begin();
    CDB_ATOM_ITERM* o_pin = *m_design->atom("o")->iterms().begin();
    // The sums of one corner.
    struct SUMS {
        int pq, a_in, q_out, tco, tsu, th;
    };
    auto sums = [&](int c) {
        SUMS k;
        k.pq = delay(m_design->oterm("p", CDB_OPORT_Q), m_design->iterm("q", CDB_IPORT_D), c);
        k.a_in = delay(m_design->oterm("a", CDB_OPORT_PORTOUT), a_buffer_in, c) + cell("IO_IBUF", c) +
                 delay(m_design->oterm("a~input", CDB_OPORT_O), m_design->iterm("p", CDB_IPORT_D), c);
        k.tco = cell("FF_TCO", c), k.tsu = cell("FF_TSU", c), k.th = cell("FF_TH", c);
        k.q_out = k.tco + delay(m_design->oterm("q", CDB_OPORT_Q), m_design->iterm("o~output", CDB_IPORT_I), c) +
                  cell("IO_OBUF", c) + delay(m_design->oterm("o~output", CDB_OPORT_PADOUT), o_pin, c);
        return k;
    };
    const std::string clocks = "create_clock -name c1 -period 10 [get_ports ck1]\n"
                               "create_generated_clock -name c2 -source [get_ports ck1] -divide_by 2 [get_ports ck2]\n";
    struct EXPECTED {
        std::int32_t setup_c1, setup_c2;  // worst per capture clock
        std::int32_t hold_c2;
    };
    const std::int32_t none = TDB_NO_SLACK;
    auto related = [](const SUMS& k) { return EXPECTED{none, 10000 - k.tsu - (k.tco + k.pq), k.tco + k.pq - k.th}; };
    struct CASE {
        const char* what;
        std::string sdc;
        std::function<EXPECTED(const SUMS&)> expected;
    };
    const std::vector<CASE> cases = {
        // p (c1, 10 ns) launches into q (c2, 20 ns): closest edges 10 ns apart.
        {"related clocks", clocks, related},
        {"false path", clocks + "set_false_path -from [get_clocks c1] -to [get_clocks c2]\n",
         [](const SUMS&) { return EXPECTED{none, none, none}; }},
        {"asynchronous groups", clocks + "set_clock_groups -asynchronous -group {c1} -group [get_clocks c2]\n",
         [](const SUMS&) { return EXPECTED{none, none, none}; }},
        {"input delay", clocks + "set_input_delay -clock c1 2 [get_ports a]\n",
         [&](const SUMS& k) { return EXPECTED{10000 - k.tsu - (2000 + k.a_in), related(k).setup_c2, related(k).hold_c2}; }},
        {"output delay", clocks + "set_output_delay -clock c1 3 [get_ports o]\n",
         [&](const SUMS& k) { return EXPECTED{10000 - 3000 - k.q_out, related(k).setup_c2, related(k).hold_c2}; }},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        const STA_RESULT r = analyze(k.sdc);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(m_corners[c].get_debug_string());
            const EXPECTED e = k.expected(sums(c));
            EXPECT_EQ(e.setup_c1, r.worst_setup_by_clock[c][0]);
            EXPECT_EQ(e.setup_c2, r.worst_setup_by_clock[c][1]);
            EXPECT_EQ(e.hold_c2, r.worst_hold_by_clock[c][1]);
        }
    }
    // Nothing names the clocks: each source gets the 10 ns default, and p
    // -> q is timed between two default clocks of one period.
    const STA_RESULT r = analyze("");
    ASSERT_EQ(2u, r.clocks.size());
    EXPECT_TRUE(r.clocks[0].implicit);
    EXPECT_EQ(10000, r.clocks[0].period_ps);
    const int q_clock = r.clock_of_node[node("q", CDB_IPORT_CLK)];
    for (int c = 0; c < 3; ++c) {
        const SUMS k = sums(c);
        EXPECT_EQ(10000 - k.tsu - (k.tco + k.pq), r.worst_setup_by_clock[c][q_clock]);
        EXPECT_EQ(k.tco + k.pq - k.th, r.worst_hold_by_clock[c][q_clock]);
    }
}

// Every slack a callback sees, as (corner index, setup, launch id, capture
// id, slack).
using SLACK_SEEN = std::tuple<int, bool, int, int, std::int32_t>;
class COLLECT : public STA_SLACK_CALCULATOR_SIGNOFF_CALLBACK_BASE {
public:
    void visit(STA_SLACK_CALCULATOR_HELPER& h) override {
        seen.emplace_back(h.get_internal_corner()->get_index(), h.is_long_path(), h.get_src_clock_id(),
                          h.get_dst_clock_id(), h.compute_slack(TDB_DELAY_EDGE_BOTH));
        EXPECT_EQ(TDB_CORNER_MANAGER::get()->get_loaded_timing_models()[h.get_internal_corner()->get_index()],
                  h.get_timing_model());
    }
    std::vector<SLACK_SEEN> seen;
};

// The slack calculator over the manager's analysis: per corner, setup and
// hold, per clock pair, against the sums of the two-clock design.
TEST_F(TimingTest, SlackCalculatorHandsEachSlackWithCornerKindAndClockPair) {
    fit(two_clocks(), false);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    manager->build_tdb_netlist(*m_design->top(), nullptr, *device(), m_corners, false);
    m_built = TDB_BUILT_NETLIST();
    const TDB_BUILT_NETLIST& built = manager->get_built();
    const TDB_NETLIST& tn = *built.netlist;
    STA_CONSTRAINTS constraints;
    std::string error;
    ASSERT_TRUE(suite::sta_read_constraints("create_clock -name c1 -period 10 [get_ports ck1]\n"
                                            "create_generated_clock -name c2 -source [get_ports ck1] -divide_by 2 "
                                            "[get_ports ck2]\n"
                                            "set_output_delay -clock c1 3 [get_ports o]\n",
                                            "t.sdc", &constraints, &error))
        << error;
    ASSERT_TRUE(manager->run_analysis(constraints));
    auto edge_between = [&](CDB_ATOM_OTERM* from, CDB_ATOM_ITERM* to) {
        for (int e = tn.first_fanout(built.node_of(from)); e >= 0; e = tn.get_edge(e)->next_fanout)
            if (tn.get_edge(e)->dst_node == built.node_of(to)) return e;
        return -1;
    };
    const int pq = edge_between(m_design->oterm("p", CDB_OPORT_Q), m_design->iterm("q", CDB_IPORT_D));
    const int qo = edge_between(m_design->oterm("q", CDB_OPORT_Q), m_design->iterm("o~output", CDB_IPORT_I));
    const int o_pin = built.node_of(*m_design->atom("o")->iterms().begin());
    ASSERT_GE(pq, 0);
    ASSERT_GE(qo, 0);
    const int pad = edge_between(m_design->oterm("o~output", CDB_OPORT_PADOUT), *m_design->atom("o")->iterms().begin());
    ASSERT_GE(pad, 0);
    auto out_delay = [&](int c) { return tn.edge_max_delay(c, qo) + cell("IO_OBUF", c) + tn.edge_max_delay(c, pad); };
    // c1 launches p and captures o; c2 (20 ns) captures q, launches q.
    std::vector<SLACK_SEEN> pq_slacks, o_slacks;
    for (int c = 0; c < 3; ++c) {
        const int tco = cell("FF_TCO", c), tsu = cell("FF_TSU", c), th = cell("FF_TH", c);
        const int into_q = tco + tn.edge_max_delay(c, pq);
        pq_slacks.emplace_back(c, true, 1, 2, 10000 - tsu - into_q);
        pq_slacks.emplace_back(c, false, 1, 2, into_q - th);
        // q at 0 into o captured by c1 at 10 ns, 3 ns before the edge; hold against -3 ns.
        const int into_o = tco + out_delay(c);
        o_slacks.emplace_back(c, true, 2, 1, 10000 - 3000 - into_o);
        o_slacks.emplace_back(c, false, 2, 1, into_o + 3000);
    }
    std::unique_ptr<STA_SLACK_CALCULATOR> calculator(manager->create_slack_calculator());
    COLLECT edge_visits;
    calculator->iterate_over_node_or_edge_slacks(edge_visits, tn.get_edge(pq));
    EXPECT_EQ(pq_slacks, edge_visits.seen);
    // A node's slacks: the output port is the endpoint of q's path only.
    COLLECT node_visits;
    calculator->iterate_over_node_or_edge_slacks(node_visits, o_pin, false, true);
    EXPECT_EQ(o_slacks, node_visits.seen);
    // The worst slack of each kind is the analysis's own.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(std::get<4>(pq_slacks[2 * c]), manager->get_analysis()->edge_setup_slack[c][pq]);
        EXPECT_EQ(std::get<4>(pq_slacks[2 * c + 1]), manager->get_analysis()->edge_hold_slack[c][pq]);
    }

    // Hold at the last corner only; a callback may refuse slacks.
    suite_test::clear_calls();
    calculator->set_analysis_types(STA_HOLD, {m_corners[2]}, true);
    EXPECT_EQ((std::vector<std::string>{"STA_SLACK_CALCULATOR::set_analysis_types(2, " +
                                        m_corners[2].get_debug_string() + ", true)"}),
              suite_test::calls("STA_SLACK_CALCULATOR"));
    COLLECT hold_visits;
    calculator->iterate_over_node_or_edge_slacks(hold_visits, tn.get_edge(pq));
    EXPECT_EQ(std::vector<SLACK_SEEN>{pq_slacks[5]}, hold_visits.seen);
    struct REFUSE : COLLECT {
        bool is_valid_slack(STA_SLACK_CALCULATOR_HELPER&) override { return false; }
    } refuse;
    calculator->iterate_over_node_or_edge_slacks(refuse, tn.get_edge(pq));
    EXPECT_TRUE(refuse.seen.empty());

    // A false path leaves the pair without slacks; a corner not loaded and
    // a rebuilt netlist are internal errors.
    constraints.false_paths.insert({"c1", "c2"});
    ASSERT_TRUE(manager->run_analysis(constraints));
    COLLECT none;
    calculator->iterate_over_node_or_edge_slacks(none, tn.get_edge(pq));
    EXPECT_TRUE(none.seen.empty());
    TDB_TIMING_MODEL other = m_corners[0];
    other.temperature = 55;
    EXPECT_INTERNAL_ERROR(calculator->set_analysis_types(STA_SETUP, {other}, true), "corner != nullptr");
    manager->build_tdb_netlist(*m_design->top(), nullptr, *device(), m_corners, false);
    EXPECT_INTERNAL_ERROR(calculator->iterate_over_node_or_edge_slacks(none, 0, false, true),
                          "TDB_MANAGER::get()->get_generation() == m_generation");
}

TEST(TimingRelations, ClosestEdgePairs) {
    struct CASE {
        std::int64_t pa, ra, pb, rb, setup, hold;
    };
    for (const CASE& k : std::vector<CASE>{{10000, 0, 10000, 0, 10000, 0},
                                            {10000, 0, 5000, 0, 5000, 0},
                                            {5000, 0, 10000, 0, 5000, 0},
                                            {10000, 0, 10000, 2000, 2000, -8000},
                                            {10000, 0, 4000, 0, 2000, -2000}}) {
        STA_CLOCK a{"a", k.pa, k.ra, k.ra + k.pa / 2, {}, false};
        STA_CLOCK b{"b", k.pb, k.rb, k.rb + k.pb / 2, {}, false};
        const auto [setup, hold] = suite::sta_clock_relationship(a, b);
        EXPECT_EQ(k.setup, setup) << k.pa << " -> " << k.pb;
        EXPECT_EQ(k.hold, hold) << k.pa << " -> " << k.pb;
    }
}

TEST(TimingConstraints, ErrorsNameFileAndLine) {
    struct CASE {
        const char* text;
        const char* error;
    };
    const std::vector<CASE> cases = {
        {"create_clock -name c -period 5 [get_ports clk]\nfrobnicate 1\n", "t.sdc:2: invalid command name \"frobnicate\""},
        {"\n\ncreate_clock -name c -period fast\n", "t.sdc:3: bad value \"fast\" for -period"},
        {"create_clock -name c -period 5 -jitter 1\n", "t.sdc:1: unknown option \"-jitter\""},
        {"create_clock -name c -period 5\nset_input_delay -clock d 1 [get_ports a]\n", "t.sdc:2: unknown clock \"d\""},
        {"create_clock -name c -period 5\ncreate_clock -name c -period 6\n", "t.sdc:2: clock \"c\" already exists"},
        {"create_generated_clock -name g -source [get_ports x] -divide_by 2\n",
         "t.sdc:1: no clock at source \"port:x\""},
        {"create_clock -name c -period 5\nset_false_path -from [get_ports a]\n",
         "t.sdc:2: bad value \"port:a\" for -from"},
        {"create_clock -name c -period 5 -waveform {3 1}\n", "t.sdc:1: bad value \"3 1\" for -waveform"},
    };
    for (const CASE& k : cases) {
        STA_CONSTRAINTS c;
        std::string error;
        EXPECT_FALSE(suite::sta_read_constraints(k.text, "t.sdc", &c, &error)) << k.text;
        EXPECT_EQ(k.error, error);
    }
    STA_CONSTRAINTS c;
    std::string error;
    ASSERT_TRUE(suite::sta_read_constraints("create_clock -name c -period 4 -waveform {1 3} [get_ports {k1 k2}]\n",
                                            "t.sdc", &c, &error))
        << error;
    ASSERT_EQ(1u, c.clocks.size());
    EXPECT_EQ(4000, c.clocks[0].period_ps);
    EXPECT_EQ(1000, c.clocks[0].rise_ps);
    EXPECT_EQ((std::vector<std::string>{"k1", "k2"}), c.clocks[0].targets);
}

}  // namespace
