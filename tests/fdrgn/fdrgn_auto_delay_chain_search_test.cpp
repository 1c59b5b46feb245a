// The automatic delay-chain optimiser's group search: the enumeration of a
// group's settings, the fixed elements, the family and output-enable rules,
// the PLL-compensated pins, the writes (and a refused one), and the
// branch-and-bound search against the enumeration, with its pruning and
// lazy expansion. Groups are built by hand over pads of a brisa_t1 design
// (delay tables of the device), and once from a timed design.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/fit/fsac_utils.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using OP = FDRGN_AUTO_DELAY_CHAIN_OP;
constexpr std::int32_t NONE = CDB_ILLEGAL_TSM_DELAY;

class FDRGN_AUTO_DELAY_CHAIN_SEARCH : public suite_test::FIT_ENV_TEST {
protected:
    // Registers r, s, t drive pins o, p, q; e drives o's output enable.
    static DESIGN_BUILDER pins(const std::string& part) {
        DESIGN_BUILDER b(part);
        b.io_in("i").io_in("clk").io_out("o").io_out("p").io_out("q").ff("r").ff("s").ff("t").ff("e");
        for (const char* reg : {"r", "s", "t", "e"}) {
            b.connect("i~input", CDB_OPORT_O, 0, reg, CDB_IPORT_D);
            b.connect("clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
        }
        b.connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
            .connect("s", CDB_OPORT_Q, 0, "p~output", CDB_IPORT_I)
            .connect("t", CDB_OPORT_Q, 0, "q~output", CDB_IPORT_I)
            .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE);
        return b;
    }

    void start(DESIGN_BUILDER&& b) {
        open(b);
        m_dc = std::make_unique<FDRGN_DELAY_CHAIN_OP>(m_env.get());
        m_op = std::make_unique<OP>(m_env.get(), m_dc.get());
        m_op->init_fdi_cell_delays();
        m_op->build_auto_delay_chain_vec_new();
    }

    void TearDown() override {
        m_op.reset();
        m_dc.reset();
        FIT_ENV_TEST::TearDown();
    }

    CDB_ATOM_NODE* atom(const char* name) { return m_design->atom(name); }

    // A record of an edge: setup and hold slack at the two corners.
    TDB_EDGE_SLACK_INFO* record(std::int32_t setup0, std::int32_t hold0, std::int32_t setup1 = NONE,
                                std::int32_t hold1 = NONE) {
        auto r = std::make_unique<TDB_EDGE_SLACK_INFO>();
        r->edge_id = static_cast<std::int32_t>(m_records.size());
        r->slack[0][0] = setup0;
        r->slack[1][0] = hold0;
        r->slack[0][1] = setup1;
        r->slack[1][1] = hold1;
        m_records.push_back(std::move(r));
        return m_records.back().get();
    }

    OPTIMIZATION_ELEMENT* element(const char* pad, CGA_UINT_DATA_ENUM kind, int min, int max,
                                  std::vector<TDB_EDGE_SLACK_INFO*> pos, std::vector<TDB_EDGE_SLACK_INFO*> neg = {}) {
        auto e = std::make_unique<OPTIMIZATION_ELEMENT>();
        e->type = kind;
        e->group_type = FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN;
        e->edge_type = FDRGN_TDB_EDGE_DATA;
        e->atom = atom(pad);
        e->min_setting = min;
        e->max_setting = max;
        e->pos_edges = std::move(pos);
        e->neg_edges = std::move(neg);
        for (auto* edges : {&e->pos_edges, &e->neg_edges})
            for (TDB_EDGE_SLACK_INFO* r : *edges) r->opt_elements.emplace_back(e.get(), -1);
        m_elements.push_back(std::move(e));
        return m_elements.back().get();
    }

    static OPTIMIZATION_GROUP group(std::vector<OPTIMIZATION_ELEMENT*> elements) {
        OPTIMIZATION_GROUP g;
        g.opt_elements = std::move(elements);
        return g;
    }

    // The delay of a setting at corner 0 (the larger of rise and fall).
    int delay(CGA_UINT_DATA_ENUM kind, int setting, int corner = 0) {
        return m_op->get_dmf_value(kind, static_cast<std::uint32_t>(setting), atom("o~output"), 0, corner);
    }

    std::uint32_t setting(const char* pad, CGA_UINT_DATA_ENUM kind) {
        std::uint32_t value = 0;
        cga_current_interface()->get_uint_data(atom(pad), kind, &value);
        return value;
    }

    static std::vector<int> best(const OPTIMIZATION_GROUP& g) {
        std::vector<int> out;
        for (const OPTIMIZATION_ELEMENT* e : g.opt_elements) out.push_back(e->current_best_setting);
        return out;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : suite_test::messages()) out.push_back(std::to_string(m.id) + " " + m.text);
        return out;
    }

    std::unique_ptr<FDRGN_DELAY_CHAIN_OP> m_dc;
    std::unique_ptr<OP> m_op;
    std::vector<std::unique_ptr<TDB_EDGE_SLACK_INFO>> m_records;
    std::vector<std::unique_ptr<OPTIMIZATION_ELEMENT>> m_elements;
};

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, OneElementChoosesTheBestSettingAndKeepsTheRecordsInStep) {
    // A chain on a positive edge gives hold slack and takes setup slack as
    // it grows; on a negative edge the reverse. The worst of setup and hold
    // decides; the chosen setting is written and the record describes it.
    start(pins("brisa_t1"));
    const int d1 = delay(430, 1);
    const int d2 = delay(430, 2);
    const int d3 = delay(430, 3);
    ASSERT_GT(d1, 0);
    ASSERT_LT(d1, d2);
    ASSERT_LT(d2, d3);
    struct CASE {
        const char* what;
        bool negative;
        std::int32_t setup, hold;
        int expected;
    };
    const CASE cases[] = {
        {"balanced at one step", false, d1, -d1, 1},
        {"balanced at two steps", false, d2, -d2, 2},
        {"setup leaves less than a step: the better of two failures", false, d1 + 5, -d2, 2},
        {"nothing fails: any delay costs setup", false, 10, 5000, 0},
        {"negative edge: setup fails by three steps", true, -d3, 5000, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        cga_current_interface()->set_uint_data(atom("o~output"), 430, 0);
        TDB_EDGE_SLACK_INFO* r = record(c.setup, c.hold);
        OPTIMIZATION_ELEMENT* e =
            c.negative ? element("o~output", 430, 0, 3, {}, {r}) : element("o~output", 430, 0, 3, {r});
        OPTIMIZATION_GROUP g = group({e});
        EXPECT_TRUE(m_op->process_optimization_group(&g));
        EXPECT_EQ(c.expected, e->current_best_setting);
        EXPECT_EQ(c.expected, e->tmp_setting);
        EXPECT_EQ(static_cast<std::uint32_t>(c.expected), setting("o~output", 430));
        const int d = delay(430, c.expected);
        EXPECT_EQ(c.negative ? c.setup + d : c.setup - d, r->slack[0][0]);
        EXPECT_EQ(c.negative ? c.hold - d : c.hold + d, r->slack[1][0]);
        EXPECT_EQ(NONE, r->slack[0][1]);
        EXPECT_EQ(std::min(r->slack[0][0], r->slack[1][0]), std::min(e->wc_slack[0], e->wc_slack[1]));
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, TiesAndTheOrderOfTwoElements) {
    // Two pads' equal chains on one edge: one step in all is best, and (1,0)
    // and (0,1) tie on both scores; the enumeration meets (1,0) first (the
    // first element changes fastest). Branch and bound expands the first
    // element's settings by bound, so it completes (0,1) first and keeps
    // it. A chain without delays (kind 14 has no table) scores alike at
    // every setting: the minimum stays; the larger sum breaks a tie of the
    // worst slacks.
    start(pins("brisa_t1"));
    const int k = delay(430, 1);
    ASSERT_EQ(k, m_op->get_dmf_value(430, 1, atom("p~output"), 0, 0));
    for (const bool b_and_b : {false, true}) {
        SCOPED_TRACE(b_and_b ? "branch and bound" : "enumeration");
        SETTINGS_SCOPE s({{"fdrgn_auto_dc_use_b_and_b", b_and_b ? "on" : "off"}});
        m_op = std::make_unique<OP>(m_env.get(), m_dc.get());
        m_op->init_fdi_cell_delays();
        m_op->build_auto_delay_chain_vec_new();
        for (const char* pad : {"o~output", "p~output"}) cga_current_interface()->set_uint_data(atom(pad), 430, 0);
        TDB_EDGE_SLACK_INFO* r = record(k, -k);
        OPTIMIZATION_GROUP two = group({element("o~output", 430, 0, 3, {r}), element("p~output", 430, 0, 3, {r})});
        EXPECT_TRUE(m_op->process_optimization_group(&two));
        EXPECT_EQ(b_and_b ? std::vector<int>({0, 1}) : std::vector<int>({1, 0}), best(two));
        EXPECT_EQ(0, r->slack[0][0]);
        EXPECT_EQ(0, r->slack[1][0]);

        // Kind 14 from 2: every setting alike, the lowest stays.
        cga_current_interface()->set_uint_data(atom("q~output"), 14, 2);
        OPTIMIZATION_GROUP flat = group({element("q~output", 14, 0, 3, {record(-50, 70)})});
        EXPECT_TRUE(m_op->process_optimization_group(&flat));
        EXPECT_EQ(std::vector<int>({0}), best(flat));
        EXPECT_EQ(0u, setting("q~output", 14));
    }
    // The worst slack is a fixed -100 on a chain without delays; the sum
    // then prefers q's best balance (the enumeration only).
    m_op = std::make_unique<OP>(m_env.get(), m_dc.get());
    m_op->init_fdi_cell_delays();
    m_op->build_auto_delay_chain_vec_new();
    cga_current_interface()->set_uint_data(atom("q~output"), 430, 0);
    OPTIMIZATION_GROUP g = group({element("q~output", 14, 0, 1, {record(-100, NONE)}),
                                  element("q~output", 430, 0, 3, {record(k, -k)})});
    EXPECT_TRUE(m_op->process_optimization_group(&g));
    EXPECT_EQ(std::vector<int>({0, 1}), best(g));
    EXPECT_EQ(-100, g.current_best_score1_wc_slack);
    EXPECT_EQ(-100, g.current_best_score2_sum_of_wc_slack);
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, FixedElementsKeepTheirSettingAndDoNotCount) {
    // A user assignment, a high-fanout input pin (option 908 off: 0) and a
    // chain without slack fix the element at its present setting; fixed
    // elements do not count in the scores. With 908 on (2) the high-fanout
    // pin is searched.
    struct CASE {
        const char* what;
        bool user, high_fanout, no_slack;
        const char* option_908;
        bool fixed;
    };
    const CASE cases[] = {
        {"free", false, false, false, nullptr, false},
        {"user assignment", true, false, false, nullptr, true},
        {"high-fanout pin, 908 off", false, true, false, "off", true},
        {"high-fanout pin, 908 on", false, true, false, "on", false},
        {"no slack", false, false, true, nullptr, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DESIGN_BUILDER b = pins("brisa_t1");
        if (c.user) b.delay_chain("o~output", 430, "2");
        if (c.option_908 != nullptr) b.assignment("#908", c.option_908);
        start(std::move(b));
        cga_current_interface()->set_uint_data(atom("o~output"), 430, 2);
        // Balanced at 7 from the present 2.
        const int d = delay(430, 7) - delay(430, 2);
        TDB_EDGE_SLACK_INFO* r = c.no_slack ? record(NONE, NONE) : record(d, -d);
        // A second free chain on p keeps one element free for the scores.
        cga_current_interface()->set_uint_data(atom("p~output"), 430, 0);
        TDB_EDGE_SLACK_INFO* other = record(700, 600);
        OPTIMIZATION_ELEMENT* e = element("o~output", 430, 0, 15, {r});
        OPTIMIZATION_GROUP g = group({e, element("p~output", 430, 0, 3, {other})});
        g.is_high_fanout_input_pin = c.high_fanout;
        EXPECT_TRUE(m_op->process_optimization_group(&g));
        EXPECT_EQ(c.fixed, e->min_setting == e->max_setting);
        const int expected = c.fixed ? 2 : 7;
        EXPECT_EQ(expected, e->current_best_setting);
        EXPECT_EQ(static_cast<std::uint32_t>(expected), setting("o~output", 430));
        // Only p's chain counts when o's is fixed (p's worst is above 600).
        if (c.fixed && !c.high_fanout) {
            EXPECT_GE(g.current_best_score1_wc_slack, 600);
        }
        if (!c.fixed) {
            EXPECT_EQ(0, g.current_best_score1_wc_slack);
        }
        m_records.clear();
        m_elements.clear();
        m_op.reset();
        m_dc.reset();
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, RefusedWriteFailsTheGroupAndKeepsTheRecordsTrue) {
    // The write of o's chain is refused: the group and the pass report it,
    // the element returns to the setting o keeps, and the record describes
    // that setting again; p's chain in another group is written.
    start(pins("brisa_t1"));
    const int d2 = delay(430, 2);
    suite::delay_chain_config().refused_writes = {"o~output"};
    TDB_EDGE_SLACK_INFO* r = record(d2, -d2);
    OPTIMIZATION_ELEMENT* e = element("o~output", 430, 0, 3, {r});
    OPTIMIZATION_GROUP g = group({e});
    EXPECT_FALSE(m_op->process_optimization_group(&g));
    EXPECT_EQ(0u, setting("o~output", 430));
    EXPECT_EQ(0, e->current_best_setting);
    EXPECT_EQ(0, e->tmp_setting);
    EXPECT_EQ(d2, r->slack[0][0]);
    EXPECT_EQ(-d2, r->slack[1][0]);
    OPTIMIZATION_GROUP p = group({element("p~output", 430, 0, 3, {record(d2, -d2)})});
    EXPECT_TRUE(m_op->process_optimization_group(&p));
    EXPECT_EQ(2u, setting("p~output", 430));
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, FamilyRulePadToCoreWritesAndOutputEnableChecks) {
    // Family 54: a TCO chain (kind 14) whose best is 0 gets 1, fixed
    // elements too. The first output-enable chain of a group decides the
    // families it cannot be on.
    struct CASE {
        int family;
        std::vector<CGA_UINT_DATA_ENUM> kinds;
        const char* error;
    };
    const CASE cases[] = {
        {54, {14}, nullptr},
        {61, {298}, "io_has_no_t9_output_enable_path"},
        {9, {298}, "io_has_no_t9_output_enable_path"},
        {8, {299}, "io_has_no_t10_output_enable_path"},
        {12, {14, 299}, "io_has_no_t10_output_enable_path"},
        {19, {299}, "io_has_no_t10_output_enable_path"},
        {61, {299, 298}, nullptr},
        {8, {298}, nullptr},
        {50, {298, 299}, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " first kind " + std::to_string(c.kinds.front()));
        const std::string part = "dc_search_" + std::to_string(c.family);
        suite_test::DEVICE_BUILDER d(part);
        d.family(static_cast<DEV_FAMILY_ENUM>(c.family)).speed_grade(6);
        DEV_TIMING_MODEL_INFO slow;
        DEV_TIMING_MODEL_INFO fast;
        fast.type = 1;
        d.timing_model(slow).timing_model(fast);
        d.register_part();
        start(pins(part));
        std::vector<OPTIMIZATION_ELEMENT*> elements;
        for (const CGA_UINT_DATA_ENUM kind : c.kinds)
            elements.push_back(element("o~output", kind, 0, kind == 14 ? 0 : 3, {record(100, 100)}));
        OPTIMIZATION_GROUP g = group(elements);
        if (c.error != nullptr) {
            EXPECT_INTERNAL_ERROR(m_op->process_optimization_group(&g), c.error);
        } else {
            EXPECT_TRUE(m_op->process_optimization_group(&g));
            if (c.family == 54) {
                EXPECT_EQ(1, elements.front()->current_best_setting);
                EXPECT_EQ(1u, setting("o~output", 14));
            }
        }
        m_records.clear();
        m_elements.clear();
        m_op.reset();
        m_dc.reset();
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, WritesOfSettings) {
    // Kinds 12 and 13 go straight to the atom, even unchanged, and the
    // environment hears nothing; other kinds mark the atom when they change.
    start(pins("brisa_t1"));
    const std::size_t before = m_env->get_modified_atom_ids().size();
    EXPECT_TRUE(m_op->set_best_delay_chain_setting_new(atom("i~input"), 12, 3));
    EXPECT_TRUE(m_op->set_best_delay_chain_setting_new(atom("i~input"), 13, 0));
    EXPECT_EQ(3u, setting("i~input", 12));
    EXPECT_EQ(before, m_env->get_modified_atom_ids().size());
    EXPECT_TRUE(m_op->set_best_delay_chain_setting_new(atom("o~output"), 430, 0));
    EXPECT_EQ(before, m_env->get_modified_atom_ids().size());
    EXPECT_TRUE(m_op->set_best_delay_chain_setting_new(atom("o~output"), 430, 4));
    ASSERT_EQ(before + 1, m_env->get_modified_atom_ids().size());
    EXPECT_EQ(atom("o~output")->get_id(), m_env->get_modified_atom_ids().back());
    // A combined setting splits over a fine companion of 16 settings (the
    // test kit's): 37 is coarse 2 and fine 5.
    suite::delay_chain_config().fine_companions = {{430, 431}};
    EXPECT_TRUE(m_op->set_best_delay_chain_setting(atom("p~output"), 430, 37));
    EXPECT_EQ(2u, setting("p~output", 430));
    EXPECT_EQ(5u, setting("p~output", 431));
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, PllCompensatedPinsAreNotWrittenButReported) {
    // In both cases a longer chain is best, but the pin keeps its setting;
    // a negative worst slack is a conflict (warning), else information.
    struct CASE {
        const char* what;
        std::int32_t setup, hold;
        const char* message;
    };
    const CASE cases[] = {
        {"negative hold", 500, -300,
         "16161 The I/O pin o~output cannot meet the timing constraints due to conflicting requirements. The I/O "
         "pin is a PLL compensated I/O, but the setup/hold requirements are in conflict with the source PLL "
         "mode(source synchronous or ZDB)."},
        {"no negative slack", 5000, 100,
         "16160 Auto delay chain can't change the delay chain setting on I/O pin o~output since it's a PLL "
         "compensated pin"},
    };
    // A family-48 part without the PLL chains' own optimisation (device
    // boolean 154) but with kind 430 (167).
    suite_test::DEVICE_BUILDER d("dc_search_pll");
    d.family(static_cast<DEV_FAMILY_ENUM>(48)).speed_grade(6).bool_data(154, false).bool_data(167, true);
    DEV_TIMING_MODEL_INFO slow;
    DEV_TIMING_MODEL_INFO fast;
    fast.type = 1;
    d.timing_model(slow).timing_model(fast);
    d.register_part();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        start(pins("dc_search_pll"));
        suite::delay_chain_config().pll_compensated_atoms = {"o~output"};
        const std::size_t posted = suite_test::messages().size();
        EXPECT_TRUE(m_op->skip_pin_due_to_pll(atom("o~output"), 430));
        EXPECT_EQ(0u, m_op->get_msgr()->size());
        OPTIMIZATION_GROUP g = group({element("o~output", 430, 0, 3, {record(c.setup, c.hold)})});
        EXPECT_TRUE(m_op->process_optimization_group(&g));
        EXPECT_GT(g.opt_elements.front()->current_best_setting, 0);
        EXPECT_EQ(0u, setting("o~output", 430));
        EXPECT_EQ(1u, m_op->get_msgr()->size());
        ASSERT_TRUE(m_op->get_msgr()->post());
        const std::vector<std::string> all = texts();
        ASSERT_EQ(posted + 1, all.size());
        EXPECT_EQ(c.message, all.back());
        suite::delay_chain_config().pll_compensated_atoms.clear();
        m_records.clear();
        m_elements.clear();
        m_op.reset();
        m_dc.reset();
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, GroupPassOnATimedDesign) {
    // The groups built from a timed design's I/O edges: o's two output
    // chains form one group; with a hold failure on its edge the pass
    // writes a setting that repairs it, and i's group (one setting) stays.
    start(pins("brisa_t1"));
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(
        TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()), false));
    STA_CONSTRAINTS constraints;
    STA_CLOCK clk;
    clk.name = "clk";
    clk.period_ps = 5000;
    clk.fall_ps = 2500;
    clk.targets = {"clk"};
    constraints.clocks.push_back(clk);
    constraints.input_delays["i"] = {"clk", 500};
    constraints.output_delays["o"] = {"clk", 500};
    ASSERT_TRUE(TDB_MANAGER::get()->run_analysis(constraints));
    m_dc->init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
    m_op->build_optimization_elements();
    m_op->build_optimization_groups();
    const OPTIMIZATION_GROUP* output = nullptr;
    for (const OPTIMIZATION_GROUP* g : m_op->get_optimization_group_vec())
        if (!g->opt_elements.empty() && g->opt_elements.front()->atom == atom("o~output")) output = g;
    ASSERT_NE(nullptr, output);
    ASSERT_EQ(2u, output->opt_elements.size());
    const int k = delay(430, 1);
    for (TDB_EDGE_SLACK_INFO* r : m_op->get_tdb_edge_slack_info_vec()) {
        r->slack[0][0] = 3000;
        r->slack[1][0] = r->group_type == FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN ? -k : 200;
    }
    EXPECT_TRUE(m_op->process_optimization_groups(FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN));
    EXPECT_TRUE(m_op->process_optimization_groups(FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN));
    // The hold failure is gone, and the atom carries what the records say.
    for (const OPTIMIZATION_ELEMENT* e : output->opt_elements) {
        EXPECT_EQ(static_cast<std::uint32_t>(e->current_best_setting), setting("o~output", e->type));
        ASSERT_FALSE(e->pos_edges.empty());
        EXPECT_GE(e->pos_edges.front()->slack[1][0], 0);
    }
    EXPECT_TRUE(m_env->is_atom_netlist_modified());
}

// ---- branch and bound ----

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, BranchAndBoundAgreesWithTheEnumeration) {
    // Hand-built and seeded random groups (chains from setting 0, on
    // positive and negative edges, two corners): both searches reach the
    // best worst slack of all combinations (worked out here from the delay
    // tables), and where one combination alone reaches it they choose it.
    start(pins("brisa_t1"));
    const int k = delay(430, 1);
    struct SPEC {
        const char* pad;
        CGA_UINT_DATA_ENUM kind;
        int max;
        std::vector<int> pos, neg;  // record indices
    };
    struct CASE {
        std::string what;
        std::vector<std::array<std::int32_t, 4>> records;  // setup0, hold0, setup1, hold1
        std::vector<SPEC> elements;
    };
    std::vector<CASE> cases = {
        {"two chains of one pad, hold and setup at two corners",
         {{3 * k, -4 * k, 3000, -2 * k}, {3000, 2000, 2 * k, 2000}},
         {{"o~output", 430, 15, {0}, {}}, {"o~output", 431, 15, {1}, {}}}},
        {"a chain on both sides of two edges",
         {{5 * k, -2 * k, NONE, NONE}, {-3 * k, 9000, NONE, NONE}},
         {{"o~output", 430, 7, {0}, {1}}, {"p~output", 430, 7, {1}, {}}}},
        {"three pads, three edges",
         {{4000, -7 * k, NONE, NONE}, {2 * k, -k, NONE, NONE}, {-2 * k, 3000, NONE, NONE}},
         {{"o~output", 430, 15, {0}, {}}, {"p~output", 431, 15, {1}, {2}}, {"q~output", 430, 15, {2, 0}, {}}}},
    };
    std::mt19937 random(54);
    const char* pads[] = {"o~output", "p~output", "q~output"};
    for (int round = 0; round < 40; ++round) {
        CASE c{"random group " + std::to_string(round), {}, {}};
        const int edges = 1 + static_cast<int>(random() % 4);
        const auto slack = [&] { return static_cast<std::int32_t>(random() % 1200) - 600; };
        for (int i = 0; i < edges; ++i) c.records.push_back({slack(), slack(), random() % 3 == 0 ? NONE : slack(), slack()});
        const int n = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < n; ++i) {
            SPEC e{pads[i], random() % 2 == 0 ? 430u : 431u, 1 + static_cast<int>(random() % 15), {}, {}};
            for (int r = 0; r < edges; ++r) {
                const unsigned side = random() % 3;
                if (side == 1) e.pos.push_back(r);
                if (side == 2) e.neg.push_back(r);
            }
            if (e.pos.empty() && e.neg.empty()) e.pos.push_back(0);
            c.elements.push_back(e);
        }
        cases.push_back(c);
    }

    // The worst slack of a combination over the records the chains touch.
    const auto worst_of = [&](const CASE& c, const std::vector<int>& settings) {
        std::int32_t worst = NONE;
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            std::int32_t v[4] = {c.records[r][0], c.records[r][1], c.records[r][2], c.records[r][3]};
            bool touched = false;
            for (std::size_t i = 0; i < c.elements.size(); ++i) {
                const SPEC& e = c.elements[i];
                const int sign = std::count(e.pos.begin(), e.pos.end(), static_cast<int>(r)) != 0   ? 1
                                 : std::count(e.neg.begin(), e.neg.end(), static_cast<int>(r)) != 0 ? -1
                                                                                                     : 0;
                if (sign == 0) continue;
                touched = true;
                for (int corner = 0; corner < 2; ++corner) {
                    const int dmax = m_op->get_dmf_value(e.kind, settings[i], atom(e.pad), 0, corner) -
                                     m_op->get_dmf_value(e.kind, 0, atom(e.pad), 0, corner);
                    const int dmin = m_op->get_dmf_value(e.kind, settings[i], atom(e.pad), 1, corner) -
                                     m_op->get_dmf_value(e.kind, 0, atom(e.pad), 1, corner);
                    if (v[corner * 2] != NONE) v[corner * 2] -= sign * dmax;
                    if (v[corner * 2 + 1] != NONE) v[corner * 2 + 1] += sign * dmin;
                }
            }
            if (!touched) continue;
            for (const std::int32_t x : v)
                if (x != NONE && (worst == NONE || x < worst)) worst = x;
        }
        return worst;
    };
    const auto run = [&](const CASE& c, bool b_and_b) {
        SETTINGS_SCOPE s({{"fdrgn_auto_dc_use_b_and_b", b_and_b ? "on" : "off"}});
        m_op = std::make_unique<OP>(m_env.get(), m_dc.get());
        m_op->init_fdi_cell_delays();
        m_op->build_auto_delay_chain_vec_new();
        m_records.clear();
        m_elements.clear();
        for (const auto& r : c.records) record(r[0], r[1], r[2], r[3]);
        std::vector<OPTIMIZATION_ELEMENT*> elements;
        for (const SPEC& e : c.elements) {
            cga_current_interface()->set_uint_data(atom(e.pad), e.kind, 0);
            std::vector<TDB_EDGE_SLACK_INFO*> pos, neg;
            for (int i : e.pos) pos.push_back(m_records[static_cast<std::size_t>(i)].get());
            for (int i : e.neg) neg.push_back(m_records[static_cast<std::size_t>(i)].get());
            elements.push_back(element(e.pad, e.kind, 0, e.max, pos, neg));
        }
        OPTIMIZATION_GROUP g = group(elements);
        EXPECT_TRUE(m_op->process_optimization_group(&g));
        return best(g);
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Every combination, for the best worst slack and how many reach it.
        std::int32_t best_worst = NONE;
        int reaching = 0;
        std::vector<int> at(c.elements.size(), 0);
        while (true) {
            const std::int32_t w = worst_of(c, at);
            if (best_worst == NONE || w > best_worst) {
                best_worst = w;
                reaching = 1;
            } else if (w == best_worst) {
                ++reaching;
            }
            std::size_t i = 0;
            while (i < at.size() && at[i] == c.elements[i].max) at[i++] = 0;
            if (i == at.size()) break;
            ++at[i];
        }
        const std::vector<int> enumerated = run(c, false);
        const std::vector<int> bounded = run(c, true);
        EXPECT_EQ(best_worst, worst_of(c, enumerated));
        EXPECT_EQ(best_worst, worst_of(c, bounded));
        if (reaching == 1) {
            EXPECT_EQ(enumerated, bounded);
        }
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, BranchAndBoundExpandsLazilyAndPrunes) {
    // Two chains of 0..3 where o's chain matters most: the root and the best
    // first-level node are expanded; the first complete assignment prunes
    // the other first-level nodes unexpanded (9 nodes of the 21 the whole
    // tree has).
    SETTINGS_SCOPE s({{"fdrgn_auto_dc_use_b_and_b", "on"}});
    start(pins("brisa_t1"));
    const int k = delay(430, 1);
    const int d2 = delay(430, 2);
    TDB_EDGE_SLACK_INFO* hold = record(d2, -d2);
    TDB_EDGE_SLACK_INFO* mild = record(5000, 2 * k);
    OPTIMIZATION_ELEMENT* o = element("o~output", 430, 0, 3, {hold});
    OPTIMIZATION_ELEMENT* p = element("p~output", 430, 0, 3, {mild});
    OPTIMIZATION_GROUP g = group({o, p});
    m_op->process_optimization_group_initialize(&g);
    m_op->process_optimization_group_determine_best_settings(&g);
    EXPECT_EQ(2, o->current_best_setting);
    // p: the first of its ties.
    EXPECT_EQ(0, p->current_best_setting);
    EXPECT_EQ(9u, m_op->get_b_and_b_stats().nodes_created);
    EXPECT_EQ(2u, m_op->get_b_and_b_stats().nodes_expanded);
    EXPECT_EQ(8u, m_op->get_b_and_b_stats().bound_evaluations);
    // The trial settings and the records did not move.
    EXPECT_EQ(0, o->tmp_setting);
    EXPECT_EQ(-d2, hold->slack[1][0]);

    // Without edges no bound is set: nothing is chosen, the settings stay.
    cga_current_interface()->set_uint_data(atom("q~output"), 430, 3);
    OPTIMIZATION_GROUP none = group({element("q~output", 430, 0, 3, {})});
    m_op->process_optimization_group_initialize(&none);
    none.opt_elements.front()->current_best_setting = 3;
    m_op->process_optimization_group_determine_best_settings(&none);
    EXPECT_EQ(3, none.opt_elements.front()->current_best_setting);

    // A chain on both sides of one edge is an internal error.
    TDB_EDGE_SLACK_INFO* both = record(100, 100);
    OPTIMIZATION_GROUP bad = group({element("q~output", 430, 0, 3, {both}, {both})});
    EXPECT_INTERNAL_ERROR(m_op->process_optimization_group_determine_best_settings(&bad),
                          "No edge should be affected in both directions by the same delay chain");
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_SEARCH, BranchAndBoundLeavesOtherGroupsChainsWhereTheyAre) {
    // q's chain (another group) shares the edge and stands at 3: the bound
    // counts it there, not at setting 0, so o needs one step less.
    SETTINGS_SCOPE s({{"fdrgn_auto_dc_use_b_and_b", "on"}});
    start(pins("brisa_t1"));
    // Balanced at o's 5 with q where it stands.
    const int d = m_op->get_dmf_value(431, 5, atom("o~output"), 0, 0) - m_op->get_dmf_value(431, 0, atom("o~output"), 0, 0);
    ASSERT_GT(d, 0);
    TDB_EDGE_SLACK_INFO* r = record(d, -d);
    OPTIMIZATION_ELEMENT* q = element("q~output", 430, 0, 15, {r});
    q->tmp_setting = 3;
    q->current_best_setting = 3;
    cga_current_interface()->set_uint_data(atom("o~output"), 431, 0);
    OPTIMIZATION_ELEMENT* o = element("o~output", 431, 0, 15, {r});
    OPTIMIZATION_GROUP g = group({o});
    m_op->process_optimization_group_initialize(&g);
    m_op->process_optimization_group_determine_best_settings(&g);
    const int expected = 5;
    EXPECT_EQ(expected, o->current_best_setting);
}

}  // namespace
