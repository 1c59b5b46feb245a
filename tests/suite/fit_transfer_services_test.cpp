// What the periphery-core transfer placer reads of the stand-in: the cell
// timing model's clock-path delays, scaling factors and switch-delay records,
// the delay calculator's quick analyses, connection annotation and terminal
// slacks, and the periphery flow's location constraints.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/pflow.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/timing/fdi.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;

class TransferServicesTest : public suite_test::FIT_ENV_TEST {
protected:
    const DEV_DEVICE* device() const { return DMGR_UTILITY::get_current_device(); }
    std::shared_ptr<const FDI_TIMING_MODEL> model(int corner, bool* fully_sampled = nullptr) const {
        bool real = false;
        return FDI_TIMING_MODEL::get_timing_model(device()->get_basic_info()->get_device_enum(), 0,
                                                  static_cast<DEV_TIMING_MODEL_ENUM>(corner), &real, fully_sampled,
                                                  false, false, false);
    }
};

// The clock paths of the three clock kinds, ending at a core (911) or
// periphery (910) register clock pin, add up the architecture's element
// delays at the model's corner.
TEST_F(TransferServicesTest, ClockPathDelaysAndModelsOfACorvelPart) {
    ASSERT_NE(nullptr, DMGR_UTILITY::create_device("corvel_s1"));
    const DEV_PART_ENUM part = device()->get_basic_info()->get_part_enum();
    EXPECT_EQ(static_cast<DEV_TIMING_MODEL_ENUM>(1), DEV_OPERATING_CONDITIONS::get_default_slow_timing_corner(part));
    EXPECT_EQ(DEV_TIMING_MODEL_INVALID,
              DEV_OPERATING_CONDITIONS::get_default_slow_timing_corner(static_cast<DEV_PART_ENUM>(999999)));

    auto path = [](std::vector<int> elements, int last) {
        FDI_PATH p;
        for (int e : elements) p << static_cast<DEV_ELEMENT_ENUM>(e);
        p << static_cast<DEV_ELEMENT_ENUM>(last);
        return p;
    };
    const std::vector<int> gclk{656, 1810, 659, 311, 311, 341, 607, 1198};
    const std::vector<int> rclk{1541, 1808, 1810, 659, 311, 311, 341, 607, 1198};
    const std::vector<int> pclk{1062, 1811, 659, 311, 311, 341, 607, 1198};
    struct CASE {
        const char* what;
        FDI_PATH p;
        int corner;
        int ps;  // by hand from the architecture's table
    };
    const std::vector<CASE> cases = {
        {"GCLK core, slow", path(gclk, 911), 1, 120 + 90 + 300 + 60 + 60 + 70 + 50 + 45 + 40},
        {"GCLK periphery, slow", path(gclk, 910), 1, 120 + 90 + 300 + 60 + 60 + 70 + 50 + 45 + 30},
        {"RCLK core, slow", path(rclk, 911), 1, 110 + 80 + 90 + 300 + 60 + 60 + 70 + 50 + 45 + 40},
        {"PCLK periphery, slow", path(pclk, 910), 1, 100 + 85 + 300 + 60 + 60 + 70 + 50 + 45 + 30},
        {"GCLK core, fast", path(gclk, 911), 3, 70 + 50 + 170 + 34 + 34 + 40 + 28 + 25 + 23},
        {"element without an entry", path({}, 3000), 1, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const FDI_DELAY d = model(c.corner)->get_path_delay(c.p);
        // The second value is the maximum, the fourth the minimum.
        EXPECT_EQ(c.ps, static_cast<int>(static_cast<double>(d.values[1]) * 1e12 + 0.5));
        EXPECT_EQ(d.values[1], d.values[3]);
    }

    // A model is fully sampled until the test API says otherwise.
    bool sampled = false;
    ASSERT_NE(nullptr, model(1, &sampled));
    EXPECT_TRUE(sampled);
    suite::fdi_set_fully_sampled(static_cast<DEV_TIMING_MODEL_ENUM>(1), false);
    ASSERT_NE(nullptr, model(1, &sampled));
    EXPECT_FALSE(sampled);
    model(2, &sampled);
    EXPECT_TRUE(sampled);

    // The fast corner over the slow one: below 1, the same four times; a
    // model against itself: 1.
    const auto local = model(1)->get_scaling_factors(*model(3), 1, 0, 0);
    const auto global = model(1)->get_scaling_factors(*model(3), 1, 1, 0);
    EXPECT_GT(local[0], 0.4f);
    EXPECT_LT(local[0], 1.0f);
    EXPECT_NE(local[0], global[0]);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(global[0], global[i]);
    EXPECT_EQ(1.0f, model(2)->get_scaling_factors(*model(2), 1, 1, 0)[2]);
}

// Switch-delay records: one per corner on Corvel parts (element delay plus
// switch delay), none elsewhere or for what is no routing element.
TEST_F(TransferServicesTest, SwitchDelayRecordsOnCorvelPartsOnly) {
    for (const char* part : {"corvel_s1", "corvel_s1x", "duskar_s1"}) {
        SCOPED_TRACE(part);
        ASSERT_NE(nullptr, DMGR_UTILITY::create_device(part));
        const DYGR_ROUTE_INFO* info = device()->get_route_info();
        const DEV_GID h4 = info->gids(DEV_ELEMENT_H4).front();
        std::vector<FDI_DELAY> records(7);
        model(1)->get_switch_delays(h4, &records);
        if (std::string(part) == "duskar_s1") {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(device()->get_basic_info()->get_timing_models().size(), records.size());
        for (std::size_t c = 0; c < records.size(); ++c) {
            const int ps = info->get_delay_ps(h4, static_cast<int>(c)) + info->get_switch_delay_ps(static_cast<int>(c));
            EXPECT_GT(ps, 0);
            for (float v : records[c].values) EXPECT_FLOAT_EQ(static_cast<float>(ps * 1e-12), v);
        }
        model(1)->get_switch_delays(0, &records);  // a place gid
        EXPECT_TRUE(records.empty());
        model(1)->get_switch_delays(DEV_ROUTE_GID_BIT | info->get_route_graph(0)->get_node_count(), &records);
        EXPECT_TRUE(records.empty());
    }
}

// duskar_t1: r1 launches through x into r2, all in the core.
DESIGN_BUILDER pipeline() {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("clk");
    b.ff("r1").lcell("x").ff("r2");
    b.connect("a~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_D)
        .connect("r1", CDB_OPORT_Q, 0, "x", CDB_IPORT_DATAA)
        .connect("x", CDB_OPORT_COMBOUT, 0, "r2", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK);
    b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13");
    b.place("r1", "X1Y1N4").place("x", "X3Y1N0").place("r2", "X3Y1N1");
    return b;
}

// The quick analyses leave the current corner's slack on each edge; the
// slack of a terminal is that of the edge into it. Annotating a later
// clock at the capturing register gives setup that much more room and hold
// that much less.
TEST_F(TransferServicesTest, QuickAnalysesAnnotationAndTerminalSlacks) {
    open(pipeline());
    FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2, 5, false, false, false, false,
        nullptr, false, false);
    ASSERT_NE(nullptr, tdc);
    // Set 5: the default slow corner and the fast one, the slow one current;
    // set 0: the slow one alone.
    const std::vector<TDB_TIMING_MODEL> both = FITCC_TDC_UTILITY::get_timing_models_of_set(5);
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ(0, static_cast<int>(both[0].type));
    EXPECT_EQ(1, static_cast<int>(both[1].type));
    EXPECT_EQ(std::vector<TDB_TIMING_MODEL>{both[0]}, FITCC_TDC_UTILITY::get_timing_models_of_set(0));
    EXPECT_EQ(both[0], TDB_CORNER_MANAGER::get()->get_current_corner());

    TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    ASSERT_NE(nullptr, tn);
    const int c = tn->current_corner();
    CDB_ATOM_NODE* r1 = m_design->atom("r1");
    CDB_ATOM_NODE* r2 = m_design->atom("r2");
    const int into_d = tn->get_ic_edge_to_iterm(m_design->iterm("r2", CDB_IPORT_D))->id;
    const int into_clk = tn->get_ic_edge_to_iterm(m_design->iterm("r2", CDB_IPORT_CLK))->id;

    ASSERT_TRUE(tdc->perform_quick_timing_analysis(false));
    const int setup = tdc->get_iterm_slack(r2, CDB_IPORT_D, 0);
    EXPECT_EQ(TDB_MANAGER::get()->get_analysis()->edge_setup_slack[c][into_d], setup);
    ASSERT_TRUE(tdc->perform_quick_min_timing_analysis());
    const int hold = tdc->get_iterm_slack(r2, CDB_IPORT_D, 0);
    EXPECT_EQ(TDB_MANAGER::get()->get_analysis()->edge_hold_slack[c][into_d], hold);
    ASSERT_LT(setup, TDB_NO_SLACK);
    ASSERT_LT(hold, TDB_NO_SLACK);

    const int max0 = tn->edge_max_delay(c, into_clk), min0 = tn->edge_min_delay(c, into_clk);
    ASSERT_TRUE(tdc->annotate_delays_of_connection(r2, CDB_IPORT_CLK, 0, max0 + 300, min0 + 300));
    EXPECT_EQ(max0 + 300, tn->edge_max_delay(c, into_clk));
    ASSERT_TRUE(tdc->perform_quick_timing_analysis(false));
    EXPECT_EQ(setup + 300, tdc->get_iterm_slack(r2, CDB_IPORT_D, 0));
    ASSERT_TRUE(tdc->perform_quick_min_timing_analysis());
    EXPECT_EQ(hold - 300, tdc->get_iterm_slack(r2, CDB_IPORT_D, 0));

    // Untimed (an input without input delay), no terminal, no atom; an
    // override wins over the analysis.
    EXPECT_EQ(TDB_NO_SLACK, tdc->get_iterm_slack(r1, CDB_IPORT_D, 0));
    EXPECT_EQ(TDB_NO_SLACK, tdc->get_iterm_slack(r2, CDB_IPORT_D, 3));
    EXPECT_EQ(TDB_NO_SLACK, tdc->get_iterm_slack(nullptr, CDB_IPORT_D, 0));
    EXPECT_FALSE(tdc->annotate_delays_of_connection(r2, CDB_IPORT_D, 3, 1, 1));
    suite::tdc_set_iterm_slack_override(r1->get_id(), CDB_IPORT_D, 0, -40);
    EXPECT_EQ(-40, tdc->get_iterm_slack(r1, CDB_IPORT_D, 0));
    const std::vector<std::string> calls = suite_test::calls("FITCC_TDC_UTILITY::");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ("FITCC_TDC_UTILITY::perform_quick_min_timing_analysis()", calls[1]);
    EXPECT_EQ("FITCC_TDC_UTILITY::annotate_delays_of_connection(r2, " + std::to_string(CDB_IPORT_CLK) + ", 0, " +
                  std::to_string(max0 + 300) + ", " + std::to_string(min0 + 300) + ")",
              calls[2]);
}

// The periphery flow knows the atoms with location constraints, their fixed
// locations, and where each may go: a compatible, free site inside its
// constraint; a logic cell also a LAB's block when one of its sites would do.
TEST_F(TransferServicesTest, LocationConstraintsOfThePeripheryFlow) {
    DESIGN_BUILDER b("duskar_t1");
    b.ff("p").ff("q").ff("r").ff("u").lcell("w");
    b.place("p", "X1Y1N1");
    open(b);
    FITCC_DESIGN* design = m_env->get_design();
    FMAIN_LOCKED_CONSTRAINT exact;
    exact.source = FMAIN_SOURCE_USER_LOCATION;
    exact.x = 3, exact.y = 1, exact.sub = 1;
    FMAIN_LOCKED_CONSTRAINT box;
    box.source = FMAIN_SOURCE_USER_REGION;
    box.exact = false;
    box.x = 1, box.y = 1, box.x2 = 3, box.y2 = 2;
    design->get_or_create_atom_location_constraint(m_design->atom("q")->get_id())->set_locked_constraint(exact);
    design->get_or_create_atom_location_constraint(m_design->atom("r")->get_id())->set_locked_constraint(box);
    design->get_or_create_atom_location_constraint(m_design->atom("w")->get_id())->set_locked_constraint(box);

    // Boxes: an exact location is one box of one location.
    struct BOX_CASE {
        FMAIN_LOCKED_CONSTRAINT c;
        int boxes;
        long long area;
    };
    for (const BOX_CASE& k : std::vector<BOX_CASE>{{exact, 1, 1}, {box, 1, 6}, {FMAIN_LOCKED_CONSTRAINT(), 0, 0}}) {
        EXPECT_EQ(k.boxes, k.c.get_box_count()) << k.c.to_string();
        EXPECT_EQ(k.area, k.c.get_area()) << k.c.to_string();
    }
    EXPECT_EQ(3, box.get_xmax());
    EXPECT_EQ(2, box.get_ymax());

    const PFLOW_LOCATION_CONSTRAINTS* lc = PFLOW_ENV::get()->location_constraints();
    EXPECT_TRUE(lc->knows_atom(m_design->atom("q")));
    EXPECT_FALSE(lc->knows_atom(m_design->atom("u")));
    int x = -1, y = -1, z = -1;
    ASSERT_TRUE(lc->get_fixed_location(m_design->atom("q"), &x, &y, &z));
    EXPECT_EQ(3, x);
    EXPECT_EQ(1, y);
    EXPECT_EQ(1, z);
    EXPECT_FALSE(lc->get_fixed_location(m_design->atom("r"), &x, &y, &z));

    const DYGR_PLACE_INFO* place = device()->get_place_info();
    struct CASE {
        const char* atom;
        int x, y, sub;
        bool allowed;
    };
    for (const CASE& k : std::vector<CASE>{{"q", 3, 1, 1, true},
                                           {"q", 3, 1, 2, false},   // not its sub-location
                                           {"r", 1, 1, 1, false},   // p sits there
                                           {"r", 1, 1, 2, true},
                                           {"r", 3, 2, 4, true},
                                           {"r", 1, 3, 1, false},   // outside the box
                                           {"u", 1, 3, 1, true},
                                           {"u", 3, 1, 0, false},   // a LUT site
                                           {"p", 1, 1, 1, true}}) {  // its own site
        EXPECT_EQ(k.allowed, lc->allows_atom_at(m_design->atom(k.atom), place->get_site_gid(k.x, k.y, k.sub)))
            << k.atom << " X" << k.x << "Y" << k.y << "N" << k.sub;
    }
    EXPECT_FALSE(lc->allows_atom_at(m_design->atom("u"), DEV_ILLEGAL_GLOBAL_ID));
    for (const CASE& k : std::vector<CASE>{{"w", 1, 1, -1, true},
                                           {"w", 1, 3, -1, false},   // outside the box
                                           {"w", 1, 0, -1, false},   // an I/O block
                                           {"r", 1, 1, -1, false}}) {  // a register takes a site
        EXPECT_EQ(k.allowed, lc->allows_atom_at(m_design->atom(k.atom), place->get_block_at(k.x, k.y)))
            << k.atom << " block X" << k.x << "Y" << k.y;
    }
}

// Control signals compare by source, inversion and tie-off; a placed
// interconnect register passes the place check, an unplaced one only the
// plain test; the periphery-fit origin is recorded and scripted.
TEST_F(TransferServicesTest, TerminalIdentityRegisterMarksAndRecordings) {
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("k1").lcell("k2").ff("a").ff("b").ff("c").ff("d").ff("e");
    b.connect("k1", CDB_OPORT_COMBOUT, 0, "a", CDB_IPORT_CLK)
        .connect("k1", CDB_OPORT_COMBOUT, 0, "b", CDB_IPORT_CLK)
        .connect("k2", CDB_OPORT_COMBOUT, 0, "c", CDB_IPORT_CLK)
        .connect("k1", CDB_OPORT_COMBOUT, 0, "d", CDB_IPORT_CLK)
        .tie("a", CDB_IPORT_D, 0, CDB_ATOM_TIE_VCC)
        .tie("b", CDB_IPORT_D, 0, CDB_ATOM_TIE_VCC)
        .tie("c", CDB_IPORT_D, 0, CDB_ATOM_TIE_GND);
    open(b);
    m_design->iterm("d", CDB_IPORT_CLK)->set_invert(true);
    auto clk = [&](const char* n) { return m_design->iterm(n, CDB_IPORT_CLK); };
    auto d = [&](const char* n) { return m_design->iterm(n, CDB_IPORT_D); };
    struct CASE {
        const CDB_ATOM_ITERM* x;
        const CDB_ATOM_ITERM* y;
        bool same;
    };
    for (const CASE& k : std::vector<CASE>{{clk("a"), clk("b"), true},
                                           {clk("a"), clk("c"), false},  // another source
                                           {clk("a"), clk("d"), false},  // inverted
                                           {d("a"), d("b"), true},       // both VCC
                                           {d("a"), d("c"), false},      // VCC and GND
                                           {d("a"), clk("a"), false},
                                           {d("d"), d("e"), true},       // both unconnected
                                           {clk("a"), nullptr, false},
                                           {clk("c"), clk("c"), true}})
        EXPECT_EQ(k.same, cut_are_iterms_identical(k.x, k.y));

    CDB_ATOM_NODE* e = m_design->atom("e");
    EXPECT_FALSE(CUT_ATOM_UTIL::is_velp_marked_reg_with_place_check(e, false));
    e->set_mode(DEV_PHYS_IMPL_VELP);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg_with_place_check(e, false));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_velp_marked_reg_with_place_check(e, true));

    suite_test::script("FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist", {true});
    EXPECT_TRUE(FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist(e));
    EXPECT_FALSE(FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist(e));
    EXPECT_EQ(2u, suite_test::calls("FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist(e)").size());
}

// A port name in the constraints that names no pin of the design is said,
// with the file and the line of the command it stands in.
TEST_F(TransferServicesTest, ConstraintPortNamesThatMatchNoPin) {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("clk").io_out("o");
    open(b);
    STA_CONSTRAINTS c;
    std::string error;
    ASSERT_TRUE(suite::sta_read_constraints("create_clock -name k -period 5 [get_ports clk]\n"
                                            "\n"
                                            "set_input_delay -clock k 1 \\\n  [get_ports {a b}]\n"
                                            "set_output_delay -clock k 1 [get_ports {o q}]\n",
                                            "t.sdc", &c, &error))
        << error;
    EXPECT_EQ((std::vector<std::string>{"t.sdc:4: port 'b' matches no port of the design",
                                        "t.sdc:5: port 'q' matches no port of the design"}),
              suite::sta_unmatched_port_patterns(c, *m_design->top()));
}

}  // namespace
