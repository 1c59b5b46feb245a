// The timing netlist built from a placed (and routed) design and the static
// timing analysis over it, checked against sums taken by hand from the
// device's delay tables and the routing trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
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
#include "suite/msg/msg_post.h"
#include "suite/route/route_design.h"
#include "suite/timing/sta.h"
#include "suite/timing/pti.h"
#include "suite/timing/sta_db_mgr.h"
#include "suite/timing/sta_debug.h"
#include "suite/timing/sta_slack_calculator.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/timing_builder.h"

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
    int edge(CDB_ATOM_OTERM* from, CDB_ATOM_ITERM* to) const { return edge(m_built.node_of(from), m_built.node_of(to)); }
    // From an I/O cell's input (Duskar times the cell inside).
    int edge(CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* to) const { return edge(m_built.node_of(from), m_built.node_of(to)); }
    int edge(int from, int to) const {
        const TDB_NETLIST& tn = *m_built.netlist;
        for (int e = tn.first_fanout(from); e >= 0; e = tn.get_edge(e)->next_fanout)
            if (tn.get_edge(e)->dst_node == to) return e;
        return -1;
    }
    STA_RESULT analyze(const std::string& sdc) {
        STA_CONSTRAINTS c;
        std::string error;
        EXPECT_TRUE(suite::sta_read_constraints(sdc, "t.sdc", &c, &error)) << error;
        return suite::sta_analyze(m_built, *m_design->top(), c);
    }
    int node(const std::string& atom, std::uint32_t port) const { return m_built.node_of(m_design->iterm(atom, port)); }
    // The clock network's delay from a clock input pin to a register's
    // clock pin: into the pin's buffer, through it, on to the register.
    int latency(const std::string& pin, const std::string& reg, int corner) const {
        const TDB_NETLIST& tn = *m_built.netlist;
        CDB_ATOM_ITERM* buffer_in = *m_design->atom(pin + "~input")->iterms().begin();
        return tn.edge_max_delay(corner, edge(m_design->oterm(pin, CDB_OPORT_PORTOUT), buffer_in)) +
               cell("IO_IBUF", corner) +
               tn.edge_max_delay(corner, edge(m_design->oterm(pin + "~input", CDB_OPORT_O),
                                              m_design->iterm(reg, CDB_IPORT_CLK)));
    }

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
        // r1 launches when the clock reaches it, r2 captures when it reaches r2.
        const int l1 = latency("clk", "r1", c), l2 = latency("clk", "r2", c);
        EXPECT_GT(l1, 0);
        const int arrival = l1 + cell("FF_TCO", c) + wire + cell("LCELL_COMB", c) + local;
        const int setup = 5000 + l2 - cell("FF_TSU", c) - arrival;
        const int hold = arrival - (l2 + cell("FF_TH", c));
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

// One source fanning out to many sinks over a hand-made tree with wires hung
// off it that reach no sink: each sink's path carries its own elements and
// the loads of the dangling subtrees hung from them, however many sinks
// share those elements (a sink right under the source has none); rebuilds of
// the net give the same.
TEST_F(TimingTest, DanglingWiresLoadEveryPathThroughTheirParentOnAWideNet) {
    constexpr int SINKS = 20;
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("src").place("src", "X1Y1N0");
    for (int i = 0; i < SINKS; ++i) {
        const std::string k = "k" + std::to_string(i);
        b.lcell(k).place(k, "X3Y1N" + std::to_string(3 * i)).connect("src", CDB_OPORT_COMBOUT, 0, k, CDB_IPORT_DATAA);
    }
    b.lcell("near").place("near", "X1Y1N3").connect("src", CDB_OPORT_COMBOUT, 0, "near", CDB_IPORT_DATAA);
    fit(std::move(b), false);
    const DYGR_ROUTE_INFO* info = device()->get_route_info();
    std::uint32_t next = 1;
    // Distinct elements of assorted kinds.
    const auto element = [&] {
        next += 97;
        EXPECT_LT(next, info->get_node_count());
        return next;
    };
    std::vector<std::uint32_t> trunk;                         // from the source down
    std::vector<std::uint32_t> trunk_load;                    // hung from each trunk element
    std::vector<std::vector<std::uint32_t>> own(SINKS);       // each sink's elements below the trunk
    std::vector<std::vector<std::uint32_t>> own_load(SINKS);  // hung from those
    {
        suite_test::ROUTING_BUILDER rb(*m_routing, *m_design);
        const int source = rb.source("src", CDB_OPORT_COMBOUT);
        rb.wire(source, element());                // hung from the source: on no element's path
        rb.sink(source, "near", CDB_IPORT_DATAA);  // no element in between
        std::vector<int> trunk_nodes;
        for (int t = 0, at = source; t < 3; ++t) {
            trunk.push_back(element());
            trunk_nodes.push_back(at = rb.wire(at, trunk.back()));
        }
        // A leaf under the first, a chain of two under the second, a
        // branch ending in a virtual sink (routing, no load) under the third.
        trunk_load.push_back(element());
        rb.wire(trunk_nodes[0], trunk_load.back());
        trunk_load.push_back(element());
        const int chain = rb.wire(trunk_nodes[1], trunk_load.back());
        trunk_load.push_back(element());
        rb.wire(chain, trunk_load.back());
        rb.virtual_sink(rb.wire(trunk_nodes[2], element()));
        for (int i = 0; i < SINKS; ++i) {
            own[i].push_back(element());
            int at = rb.wire(trunk_nodes[static_cast<std::size_t>(i % 3)], own[i].back());
            if (i % 4 == 0) {  // a leaf of its own, and one more element down
                own_load[i].push_back(element());
                rb.wire(at, own_load[i].back());
                own[i].push_back(element());
                at = rb.wire(at, own[i].back());
            }
            rb.sink(at, "k" + std::to_string(i), CDB_IPORT_DATAA);
        }
        // A long tree of no terminal's: the forest is much larger than the net.
        int at = rb.virtual_source();
        for (std::uint32_t k = 1; k <= 300; ++k) at = rb.wire(at, info->get_node_count() - k);
        rb.virtual_sink(at);
    }
    const auto expected = [&](int i, int c) {
        const int pc = m_built.part_corner[static_cast<std::size_t>(c)];
        const auto delay = [&](std::uint32_t e) {
            return info->get_delay_ps(e | CDB_RE_ROUTING_ELEMENT_BIT, pc) + info->get_switch_delay_ps(pc);
        };
        const auto load = [&](std::uint32_t e) {
            return suite::tdb_dangling_load_ps(*info, e | CDB_RE_ROUTING_ELEMENT_BIT, pc);
        };
        int total = 0;
        for (int t = 0; t <= i % 3; ++t) total += delay(trunk[static_cast<std::size_t>(t)]);
        total += load(trunk_load[0]);
        if (i % 3 >= 1) total += load(trunk_load[1]) + load(trunk_load[2]);
        for (std::uint32_t e : own[i]) total += delay(e);
        for (std::uint32_t e : own_load[i]) total += load(e);
        return total;
    };
    CDB_ATOM_OTERM* src = m_design->oterm("src", CDB_OPORT_COMBOUT);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < SINKS; ++i) {
            const int e = edge(src, m_design->iterm("k" + std::to_string(i), CDB_IPORT_DATAA));
            ASSERT_GE(e, 0);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(expected(i, c), m_built.netlist->edge_max_delay(c, e)) << i;
        }
        const int near = edge(src, m_design->iterm("near", CDB_IPORT_DATAA));
        ASSERT_GE(near, 0);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(0, m_built.netlist->edge_max_delay(c, near));
    };
    m_built = suite::tdb_build_timing_netlist(*m_design->top(), m_routing, *device(), m_corners);
    EXPECT_EQ(SINKS + 1, m_built.routed_connections);
    check("built");
    // A rebuild of the one net, and one given it many times over.
    suite::tdb_rebuild_interconnect_edges(m_built, *m_design->top(), m_routing, *device(), {src});
    check("rebuilt");
    suite::tdb_rebuild_interconnect_edges(m_built, *m_design->top(), m_routing, *device(),
                                          std::vector<CDB_ATOM_OTERM*>(1000, src));
    check("rebuilt from a long list");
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
    auto delay = [&](auto* f, CDB_ATOM_ITERM* t, int c) { return tn.edge_max_delay(c, edge(f, t)); };
    CDB_ATOM_ITERM* a_buffer_in = *m_design->atom("a~input")->iterms().begin();
    CDB_ATOM_ITERM* o_pin = *m_design->atom("o")->iterms().begin();
    // The sums of one corner.
    struct SUMS {
        int pq, a_in, q_out, tco, tsu, th;
        int lp, lq;  // clock network delays to p and q
    };
    auto sums = [&](int c) {
        SUMS k;
        k.lp = latency("ck1", "p", c), k.lq = latency("ck2", "q", c);
        k.pq = delay(m_design->oterm("p", CDB_OPORT_Q), m_design->iterm("q", CDB_IPORT_D), c);
        // Duskar times the I/O cells inside: a's pad input reaches p (fed
        // straight, in a's cell) through the buffer, the output buffer's
        // data input the pin.
        k.a_in = delay(m_design->oterm("a", CDB_OPORT_PORTOUT), a_buffer_in, c) +
                 delay(a_buffer_in, m_design->iterm("p", CDB_IPORT_D), c);
        EXPECT_GT(delay(a_buffer_in, m_design->iterm("p", CDB_IPORT_D), c), cell("IO_IBUF", c));
        k.tco = cell("FF_TCO", c), k.tsu = cell("FF_TSU", c), k.th = cell("FF_TH", c);
        CDB_ATOM_ITERM* o_data = m_design->iterm("o~output", CDB_IPORT_I);
        k.q_out = k.tco + delay(m_design->oterm("q", CDB_OPORT_Q), o_data, c) + delay(o_data, o_pin, c);
        EXPECT_GT(delay(o_data, o_pin, c), cell("IO_OBUF", c));
        return k;
    };
    const std::string clocks = "create_clock -name c1 -period 10 [get_ports ck1]\n"
                               "create_generated_clock -name c2 -source [get_ports ck1] -divide_by 2 [get_ports ck2]\n";
    struct EXPECTED {
        std::int32_t setup_c1, setup_c2;  // worst per capture clock
        std::int32_t hold_c1, hold_c2;
    };
    const std::int32_t none = TDB_NO_SLACK;
    // p launches when ck1 reaches it, q captures when ck2 reaches q.
    auto related = [](const SUMS& k) {
        const int into_q = k.lp + k.tco + k.pq;
        return EXPECTED{none, 10000 + k.lq - k.tsu - into_q, none, into_q - (k.lq + k.th)};
    };
    // External delays count from the clock's edge at the pin, for setup and
    // hold alike, negative ones too.
    auto input_delay = [&](int ps) {
        return [&, ps](const SUMS& k) {
            const int into_p = ps + k.a_in;
            return EXPECTED{10000 + k.lp - k.tsu - into_p, related(k).setup_c2, into_p - (k.lp + k.th),
                            related(k).hold_c2};
        };
    };
    auto output_delay = [&](int ps) {
        return [&, ps](const SUMS& k) {
            const int into_o = k.lq + k.q_out;
            return EXPECTED{10000 - ps - into_o, related(k).setup_c2, into_o + ps, related(k).hold_c2};
        };
    };
    struct CASE {
        const char* what;
        std::string sdc;
        std::function<EXPECTED(const SUMS&)> expected;
    };
    const std::vector<CASE> cases = {
        // p (c1, 10 ns) launches into q (c2, 20 ns): closest edges 10 ns apart.
        {"related clocks", clocks, related},
        {"false path", clocks + "set_false_path -from [get_clocks c1] -to [get_clocks c2]\n",
         [](const SUMS&) { return EXPECTED{none, none, none, none}; }},
        {"asynchronous groups", clocks + "set_clock_groups -asynchronous -group {c1} -group [get_clocks c2]\n",
         [](const SUMS&) { return EXPECTED{none, none, none, none}; }},
        {"input delay", clocks + "set_input_delay -clock c1 2 [get_ports a]\n", input_delay(2000)},
        {"negative input delay", clocks + "set_input_delay -clock c1 -0.5 [get_ports a]\n", input_delay(-500)},
        {"output delay", clocks + "set_output_delay -clock c1 3 [get_ports o]\n", output_delay(3000)},
        {"negative output delay", clocks + "set_output_delay -clock c1 -1.5 [get_ports o]\n", output_delay(-1500)},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        const STA_RESULT r = analyze(k.sdc);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(m_corners[c].get_debug_string());
            const EXPECTED e = k.expected(sums(c));
            EXPECT_EQ(e.setup_c1, r.worst_setup_by_clock[c][0]);
            EXPECT_EQ(e.setup_c2, r.worst_setup_by_clock[c][1]);
            EXPECT_EQ(e.hold_c1, r.worst_hold_by_clock[c][0]);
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
        EXPECT_EQ(10000 + k.lq - k.tsu - (k.lp + k.tco + k.pq), r.worst_setup_by_clock[c][q_clock]);
        EXPECT_EQ(k.lp + k.tco + k.pq - (k.lq + k.th), r.worst_hold_by_clock[c][q_clock]);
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
    // The manager builds the same netlist: the clock network delays are the fixture's.
    std::vector<std::pair<int, int>> lpq;
    for (int c = 0; c < 3; ++c) lpq.emplace_back(latency("ck1", "p", c), latency("ck2", "q", c));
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
    // Duskar times the I/O cell inside: the output buffer's data input
    // reaches the pin (its arc on the way).
    int pad = -1;
    for (int e = tn.first_fanout(built.node_of(m_design->iterm("o~output", CDB_IPORT_I))); e >= 0;
         e = tn.get_edge(e)->next_fanout)
        if (tn.get_edge(e)->dst_node == o_pin) pad = e;
    ASSERT_GE(pad, 0);
    auto out_delay = [&](int c) { return tn.edge_max_delay(c, qo) + tn.edge_max_delay(c, pad); };
    // c1 launches p and captures o; c2 (20 ns) captures q, launches q.
    std::vector<SLACK_SEEN> pq_slacks, o_slacks;
    for (int c = 0; c < 3; ++c) {
        const int tco = cell("FF_TCO", c), tsu = cell("FF_TSU", c), th = cell("FF_TH", c);
        const auto [lp, lq] = lpq[c];
        const int into_q = lp + tco + tn.edge_max_delay(c, pq);
        pq_slacks.emplace_back(c, true, 1, 2, 10000 + lq - tsu - into_q);
        pq_slacks.emplace_back(c, false, 1, 2, into_q - (lq + th));
        // q at 0 into o captured by c1 at 10 ns, 3 ns before the edge; hold against -3 ns.
        const int into_o = lq + tco + out_delay(c);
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

// What a pass that walks the timing graph from connections asks of it:
// terminal to node and back, the interconnect edge into a terminal, its
// delays at a corner's handle, fan-in and fan-out groups, and the register
// bits on every pin of a register (where a walk stops).
TEST_F(TimingTest, ConnectionQueriesOfARoutedDesign) {
    fit(pipeline(), true);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(m_corners, false));
    const TDB_BUILT_NETLIST& built = manager->get_built();
    const TDB_NETLIST& tn = *built.netlist;
    constexpr std::uint32_t REGISTER_BITS = (1u << 14) | (1u << 15) | (1u << 16);
    for (const char* name : {"r1", "x", "r2", "o"}) {
        SCOPED_TRACE(name);
        const bool reg = name[0] == 'r';
        for (CDB_ATOM_ITERM* t : m_design->atom(name)->iterms()) {
            if (!t->is_connected()) continue;
            const TDB_NODE* n = tn.get_tdb_node_from_iterm(t);
            ASSERT_NE(nullptr, n);
            EXPECT_EQ(built.node_of(t), n->get_id());
            EXPECT_EQ(t, n->get_atom_iterm());
            EXPECT_EQ(reg, (n->get_flags() & REGISTER_BITS) != 0);
        }
        for (CDB_ATOM_OTERM* t : m_design->atom(name)->oterms()) {
            if (built.node_of(t) >= 0) {
                EXPECT_EQ(reg, (tn.node_flags(built.node_of(t)) & REGISTER_BITS) != 0);
            }
        }
    }
    EXPECT_EQ(nullptr, tn.get_tdb_node_from_iterm(nullptr));

    CDB_ATOM_ITERM* x_in = m_design->iterm("x", CDB_IPORT_DATAA);
    TDB_EDGE* ic = tn.get_ic_edge_to_iterm(x_in);
    ASSERT_NE(nullptr, ic);
    EXPECT_EQ(built.node_of(m_design->oterm("r1", CDB_OPORT_Q)), ic->src_node);
    EXPECT_TRUE(tn.is_ic_edge(ic));
    EXPECT_EQ(x_in, tn.get_dst_iterm(ic));
    // A cell arc ends at an output: no interconnect edge.
    const TDB_EDGE* tco = tn.get_edge(tn.first_fanin(built.node_of(m_design->oterm("r1", CDB_OPORT_Q))));
    EXPECT_FALSE(tn.is_ic_edge(tco));
    for (int c = 0; c < 3; ++c) {
        const TDB_CORNER* corner = TDB_CORNER_MANAGER::get()->get_internal_corner(m_corners[c]);
        EXPECT_EQ(tn.edge_max_delay(c, ic->id), tn.get_max_delay(ic, TDB_DELAY_EDGE_BOTH, corner));
        EXPECT_EQ(tn.edge_min_delay(c, ic->id), tn.get_min_delay(ic, TDB_DELAY_EDGE_BOTH, corner));
    }

    // Groups walk the chains in the netlist's order; a fan-in group of one
    // type skips the other's edges.
    auto chain = [&](int e, bool fanin) {
        std::vector<int> ids;
        for (; e >= 0; e = fanin ? tn.get_edge(e)->next_fanin : tn.get_edge(e)->next_fanout) ids.push_back(e);
        return ids;
    };
    auto walk = [](auto begin, auto end) {
        std::vector<int> ids;
        for (; !(begin == end); ++begin) ids.push_back((*begin)->id);
        return ids;
    };
    const TDB_NODE* clk = tn.get_tdb_node_from_iterm(m_design->iterm("r2", CDB_IPORT_CLK));
    const TDB_FANOUT_EDGE_GROUP out(clk);
    const TDB_FANIN_EDGE_GROUP in(clk);
    EXPECT_EQ(chain(tn.first_fanout(clk->get_id()), false), walk(out.begin(&tn), out.end()));
    EXPECT_EQ(3u, walk(out.begin(&tn), out.end()).size());  // the check, the arc to Q, the skew edge
    const std::vector<int> all = walk(in.begin(&tn, TDB_FANIN_EDGE_GROUP::ALL), in.end());
    EXPECT_EQ(chain(tn.first_fanin(clk->get_id()), true), all);
    EXPECT_EQ(all, walk(in.begin(&tn, TDB_FANIN_EDGE_GROUP::CLOCK), in.end()));
    EXPECT_TRUE(walk(in.begin(&tn, TDB_FANIN_EDGE_GROUP::DATA), in.end()).empty());
    const TDB_FANIN_EDGE_GROUP x_group(tn.get_tdb_node_from_iterm(x_in));
    EXPECT_EQ(std::vector<int>{ic->id}, walk(x_group.begin(&tn, TDB_FANIN_EDGE_GROUP::DATA), x_group.end()));

    // A full update follows the routing (estimates once it is gone) in the
    // same netlist object; the slack calculators of before are stale.
    const std::int32_t routed = tn.edge_max_delay(0, ic->id);
    const std::uint64_t generation = manager->get_generation();
    m_routing->clear();
    ASSERT_TRUE(sta_full_update_timing(true));
    EXPECT_EQ(&tn, manager->get_tdb_netlist());
    EXPECT_GT(manager->get_generation(), generation);
    ASSERT_NE(nullptr, manager->get_analysis());
    const TDB_EDGE* estimated = tn.get_ic_edge_to_iterm(x_in);
    ASSERT_NE(nullptr, estimated);
    EXPECT_NE(routed, tn.edge_max_delay(0, estimated->id));
    EXPECT_EQ(x_in, tn.get_dst_iterm(estimated));
}

// The whole-design entry points over the manager's netlist: the relevant
// models, the corners and path kinds to analyse, endpoints, the full
// update, the multi-corner build and the fmax lines.
TEST_F(TimingTest, AnalysisEntryPointsCornersAndEndpoints) {
    fit(two_clocks(), false);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design({m_corners[0]}, false));
    EXPECT_EQ(manager->get_tdb_netlist(), sta_get_db_mgr()->get_tdb_netlist());
    EXPECT_EQ(m_corners, sta_get_relevant_timing_models(m_cmp.get(), 1));

    // Missing corners are annotated; the loaded ones stay, in the part's order.
    PTI_DELAY_ANNOTATOR dat(m_cmp.get(), true);
    suite_test::clear_calls();
    const TDB_NETLIST* before = manager->get_tdb_netlist();
    EXPECT_TRUE(dat.build_multicorner(2, false, {m_corners[2]}, false));
    EXPECT_EQ(before, manager->get_tdb_netlist());
    EXPECT_EQ((std::vector<TDB_TIMING_MODEL>{m_corners[0], m_corners[2]}), tdb_loaded_timing_models());
    TDB_TIMING_MODEL other = m_corners[0];
    other.temperature = 55;
    EXPECT_FALSE(dat.build_multicorner(2, false, {other}, false));
    EXPECT_EQ((std::vector<std::string>{"PTI_DELAY_ANNOTATOR::build_multicorner(2, false, {" +
                                            m_corners[2].get_debug_string() + "}, false) -> true",
                                        "PTI_DELAY_ANNOTATOR::build_multicorner(2, false, {" +
                                            other.get_debug_string() + "}, false) -> false"}),
              suite_test::calls("PTI_DELAY_ANNOTATOR"));
    ASSERT_TRUE(dat.build_multicorner(2, false, m_corners, false));
    ASSERT_EQ(m_corners, tdb_loaded_timing_models());

    STA_CONSTRAINTS constraints;
    std::string error;
    ASSERT_TRUE(suite::sta_read_constraints("create_clock -name c1 -period 10 [get_ports ck1]\n"
                                            "create_clock -name c2 -period 20 [get_ports ck2]\n"
                                            "set_input_delay -clock c1 1 [get_ports a]\n"
                                            "set_output_delay -clock c1 -1 [get_ports o]\n",
                                            "t.sdc", &constraints, &error))
        << error;
    ASSERT_TRUE(manager->run_analysis(constraints));
    const TDB_BUILT_NETLIST& built = manager->get_built();
    const TDB_NETLIST& tn = *built.netlist;
    std::unique_ptr<STA_SLACK_CALCULATOR> calculator(sta_get_db_mgr()->create_slack_calculator());
    const std::vector<int> endpoints = calculator->get_endpoints();
    std::vector<int> expected_endpoints{node("p", CDB_IPORT_D), node("q", CDB_IPORT_D),
                                        built.node_of(*m_design->atom("o")->iterms().begin())};
    std::sort(expected_endpoints.begin(), expected_endpoints.end());
    EXPECT_EQ(expected_endpoints, endpoints);
    // Every clock pair an edge's slack has is a pair of some endpoint.
    using PAIR = std::pair<int, int>;
    struct PAIRS : STA_SLACK_CALCULATOR_SIGNOFF_CALLBACK_BASE {
        void visit(STA_SLACK_CALCULATOR_HELPER& h) override { seen.insert({h.get_src_clock_id(), h.get_dst_clock_id()}); }
        std::set<PAIR> seen;
    } at_edges, at_endpoints;
    for (std::uint32_t e = 0; e < tn.edge_count(); ++e)
        if (const TDB_EDGE* edge = tn.get_edge(static_cast<int>(e))) calculator->iterate_over_node_or_edge_slacks(at_edges, edge);
    for (int v : endpoints) calculator->iterate_over_node_or_edge_slacks(at_endpoints, v, false, true);
    EXPECT_EQ((std::set<PAIR>{{1, 1}, {1, 2}, {2, 1}}), at_edges.seen);
    EXPECT_EQ(at_edges.seen, at_endpoints.seen);

    // Corners selected for analysis: the fast corner times short paths only.
    suite_test::clear_calls();
    sta_set_corners_for_analysis(m_corners, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS,
                                             STA_DO_SHORT_PATH_ANALYSIS});
    EXPECT_EQ(1u, suite_test::calls("sta_set_corners_for_analysis({" + m_corners[0].get_debug_string() + ":3,").size());
    COLLECT visits;
    std::unique_ptr<STA_SLACK_CALCULATOR> selected(sta_get_db_mgr()->create_slack_calculator());
    selected->iterate_over_node_or_edge_slacks(visits, node("q", CDB_IPORT_D), false, true);
    std::set<std::pair<int, bool>> kinds;  // (corner, setup)
    for (const SLACK_SEEN& v : visits.seen) kinds.insert({std::get<0>(v), std::get<1>(v)});
    EXPECT_EQ((std::set<std::pair<int, bool>>{{0, true}, {0, false}, {1, true}, {1, false}, {2, false}}), kinds);
    EXPECT_INTERNAL_ERROR(sta_set_corners_for_analysis({other}, {STA_DO_LONG_PATH_ANALYSIS}),
                          "TDB_CORNER_MANAGER::get()->has_corner(models[i])");
    EXPECT_INTERNAL_ERROR(sta_set_corners_for_analysis(m_corners, {STA_DO_LONG_PATH_ANALYSIS}),
                          "models.size() == kinds.size()");

    // The fmax lines: one per corner and capture clock, under the label.
    TDC_INCR::print_fmax_across_loaded_corners("Before IR SPaR", false, false);
    const std::vector<std::string> lines = suite_test::message_texts(MSG_POST_TYPE_INFO);
    ASSERT_EQ(6u, lines.size());
    const std::int32_t worst = manager->get_analysis()->worst_setup_by_clock[0][0];
    char fmax[32];
    std::snprintf(fmax, sizeof fmax, "%.2f", 1e6 / (10000.0 - worst));
    EXPECT_EQ("Before IR SPaR: c1 " + m_corners[0].get_debug_string() + ": Fmax " + fmax +
                  " MHz, worst setup slack " + std::to_string(worst) + " ps, worst hold slack " +
                  std::to_string(manager->get_analysis()->worst_hold_by_clock[0][0]) + " ps",
              lines[0]);

    // A full update runs the analysis again; without a netlist it fails.
    suite_test::clear_calls();
    EXPECT_TRUE(sta_full_update_timing(true));
    manager->delete_tdb_netlist();
    EXPECT_FALSE(sta_full_update_timing(true));
    EXPECT_EQ((std::vector<std::string>{"sta_full_update_timing(true) -> true", "sta_full_update_timing(true) -> false"}),
              suite_test::calls("sta_full_update_timing"));
}

// A hand-made graph over a design's terminals: the queries and the slack
// calculator answer from it as from a built netlist.
TEST_F(TimingTest, HandMadeTimingGraph) {
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("u").lcell("v").lcell("w");
    b.connect("u", CDB_OPORT_COMBOUT, 0, "v", CDB_IPORT_DATAA).connect("v", CDB_OPORT_COMBOUT, 0, "w", CDB_IPORT_DATAA);
    open(b);
    m_corners = TDB_TIMING_MODEL::get_list_of_timing_models(device()->get_basic_info()->get_part_enum());
    ASSERT_EQ(3u, m_corners.size());
    suite_test::TIMING_BUILDER t;
    const int u = t.node(m_design->oterm("u", CDB_OPORT_COMBOUT));
    const int v_in = t.node(m_design->iterm("v", CDB_IPORT_DATAA));
    const int v = t.node(m_design->oterm("v", CDB_OPORT_COMBOUT));
    const int w_in = t.node(m_design->iterm("w", CDB_IPORT_DATAA), TDB_NETLIST::NODE_LAB_REGISTER);
    const int uv = t.edge(u, v_in, suite_test::TIMING_BUILDER::DATA, 120, 80);
    t.edge(v_in, v, suite_test::TIMING_BUILDER::CELL, 50, 50);
    const int vw = t.edge(v, w_in);
    t.slack(uv, 300, -40).slack(vw, 2, 200, 25).delay(vw, 1, 70, 60);
    TDB_NETLIST* tn = t.build();
    ASSERT_EQ(tn, TDB_MANAGER::get()->get_tdb_netlist());
    EXPECT_EQ(m_corners, tdb_loaded_timing_models());
    EXPECT_EQ(v_in, tn->get_tdb_node_from_iterm(m_design->iterm("v", CDB_IPORT_DATAA))->get_id());
    EXPECT_EQ(TDB_NETLIST::NODE_LAB_REGISTER, tn->get_node(w_in)->get_flags());
    const TDB_EDGE* into_w = tn->get_ic_edge_to_iterm(m_design->iterm("w", CDB_IPORT_DATAA));
    ASSERT_NE(nullptr, into_w);
    EXPECT_EQ(vw, into_w->id);
    const TDB_CORNER* fast = TDB_CORNER_MANAGER::get()->get_internal_corner(m_corners[1]);
    EXPECT_EQ(70, tn->get_max_delay(into_w, TDB_DELAY_EDGE_BOTH, fast));
    EXPECT_EQ(60, tn->get_min_delay(into_w, TDB_DELAY_EDGE_BOTH, fast));

    std::unique_ptr<STA_SLACK_CALCULATOR> calculator(TDB_MANAGER::get()->create_slack_calculator());
    COLLECT at_uv, at_vw, at_v_in;
    calculator->iterate_over_node_or_edge_slacks(at_uv, tn->get_edge(uv));
    calculator->iterate_over_node_or_edge_slacks(at_vw, tn->get_edge(vw));
    calculator->iterate_over_node_or_edge_slacks(at_v_in, v_in, false, true);
    EXPECT_EQ((std::vector<SLACK_SEEN>{{0, true, 1, 1, 300}, {0, false, 1, 1, -40}, {1, true, 1, 1, 300},
                                       {1, false, 1, 1, -40}, {2, true, 1, 1, 300}, {2, false, 1, 1, -40}}),
              at_uv.seen);
    EXPECT_EQ((std::vector<SLACK_SEEN>{{2, true, 1, 1, 200}, {2, false, 1, 1, 25}}), at_vw.seen);
    EXPECT_EQ(at_uv.seen, at_v_in.seen);
    EXPECT_TRUE(sta_full_update_timing(false));  // the given slacks stay
    std::unique_ptr<STA_SLACK_CALCULATOR> again(TDB_MANAGER::get()->create_slack_calculator());
    COLLECT after;
    again->iterate_over_node_or_edge_slacks(after, tn->get_edge(uv));
    EXPECT_EQ(at_uv.seen, after.seen);
    EXPECT_THROW(t.edge(0, 99), std::invalid_argument);
    EXPECT_THROW(t.slack(uv, 7, 0, 0), std::invalid_argument);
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
