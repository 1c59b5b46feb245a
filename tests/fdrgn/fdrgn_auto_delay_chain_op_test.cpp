// The automatic delay-chain optimiser's construction (switches, vetoes,
// options and settings), its delay tables of the settings (against the
// delays the timing netlist's I/O arcs carry, and the fixed worked figures)
// and its search objects (elements, groups, skip rules) on built timing
// netlists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "h/tdb_edge_compound_iter_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dtm.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using OP = FDRGN_AUTO_DELAY_CHAIN_OP;

class FDRGN_AUTO_DELAY_CHAIN : public suite_test::FIT_ENV_TEST {
protected:
    // Pin i feeds register r; pin j feeds LUTs a and b, which feed
    // registers e and f; r drives pin o, e its output enable; clk clocks
    // the registers.
    static DESIGN_BUILDER pins(const std::string& part) {
        DESIGN_BUILDER b(part);
        b.io_in("i").io_in("j").io_in("clk").io_out("o").ff("r").ff("e").ff("f").lcell("a", 0xAAAA).lcell("b",
                                                                                                          0xAAAA);
        b.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
            .connect("j~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
            .connect("j~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
            .connect("a", CDB_OPORT_COMBOUT, 0, "e", CDB_IPORT_D)
            .connect("b", CDB_OPORT_COMBOUT, 0, "f", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "e", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "f", CDB_IPORT_CLK)
            .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
            .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE);
        return b;
    }

    static STA_CONSTRAINTS constraints() {
        STA_CONSTRAINTS c;
        STA_CLOCK clk;
        clk.name = "clk";
        clk.period_ps = 5000;
        clk.fall_ps = 2500;
        clk.targets = {"clk"};
        c.clocks.push_back(clk);
        c.input_delays["i"] = {"clk", 500};
        c.input_delays["j"] = {"clk", 500};
        c.output_delays["o"] = {"clk", 500};
        return c;
    }

    // Builds and analyses the timing netlist and collects the optimiser's
    // edges.
    void time_design() {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(
            TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()), false));
        ASSERT_TRUE(TDB_MANAGER::get()->run_analysis(constraints()));
    }

    void reset() {
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }

    // "<atom>/<kind>" of each element, in creation order.
    static std::vector<std::string> elements(const OP& op) {
        std::vector<std::string> out;
        for (const OPTIMIZATION_ELEMENT* e : op.get_optimization_element_vec())
            out.push_back(cdb_atom_label(e->atom) + "/" + std::to_string(e->type));
        return out;
    }

    // Each group's elements joined by blanks, in creation order.
    static std::vector<std::string> groups(const OP& op) {
        std::vector<std::string> out;
        for (const OPTIMIZATION_GROUP* g : op.get_optimization_group_vec()) {
            std::string text;
            for (const OPTIMIZATION_ELEMENT* e : g->opt_elements)
                text += (text.empty() ? "" : " ") + cdb_atom_label(e->atom) + "/" + std::to_string(e->type);
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(FDRGN_AUTO_DELAY_CHAIN, ConstructionSwitchesVetoesAndOptions) {
    // Option 907 and a timing-driven compile switch it on; a reused
    // netlist without optimisable chains or a rapid recompile that needs no
    // optimisation switch it off. Option 908 gives the high-fanout
    // treatment, 803 (3 is off) hold analysis and 804 multi-corner, each
    // overridden by its setting.
    struct CASE {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
        const char* timing;
        // fdrgn_auto_dc_hold_time on and fdrgn_auto_dc_multi_corner off.
        bool override_settings;
        bool reuse_blocks, rr_director, rr_needs;
        bool enabled, hold, multi_corner;
        int high_fanout;
    };
    const CASE cases[] = {
        {"907 absent", {}, "on", false, false, false, false, false, false, false, 0},
        {"907 off", {{"#907", "off"}}, "on", false, false, false, false, false, false, false, 0},
        {"907 on", {{"#907", "on"}}, "on", false, false, false, false, true, false, false, 0},
        {"not timing driven", {{"#907", "on"}}, "off", false, false, false, false, false, false, false, 0},
        {"all chains preserved", {{"#907", "on"}}, "on", false, true, false, false, false, false, false, 0},
        {"rapid recompile: not needed", {{"#907", "on"}}, "on", false, false, true, false, false, false, false, 0},
        {"rapid recompile: needed", {{"#907", "on"}}, "on", false, false, true, true, true, false, false, 0},
        {"908 on", {{"#907", "on"}, {"#908", "on"}}, "on", false, false, false, false, true, false, false, 2},
        {"908 off", {{"#907", "on"}, {"#908", "off"}}, "on", false, false, false, false, true, false, false, 0},
        {"803 on, 804 on", {{"#907", "on"}, {"#803", "on"}, {"#804", "on"}}, "on", false, false, false, false, true,
         true, true, 0},
        {"803 off", {{"#907", "on"}, {"#803", "off"}}, "on", false, false, false, false, true, false, false, 0},
        {"settings override 803 and 804", {{"#907", "on"}, {"#803", "off"}, {"#804", "on"}}, "on", true, false, false,
         false, true, true, false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SETTINGS_SCOPE s({{"suite_timing_driven_compile", c.timing}});
        std::optional<SETTINGS_SCOPE> overrides;
        if (c.override_settings)
            overrides.emplace(std::initializer_list<std::pair<std::string, std::string>>{
                {"fdrgn_auto_dc_hold_time", "on"}, {"fdrgn_auto_dc_multi_corner", "off"}});
        DESIGN_BUILDER b = pins("brisa_t1");
        for (const auto& [name, value] : c.options) b.assignment(name, value);
        open(b);
        if (c.reuse_blocks) suite_test::script("FITCC_INCREMENTAL_UTILITY::any_optimizable_delay_chains", {false});
        if (c.rr_director) {
            suite_test::rapid_recompile().director = std::make_unique<RAPID_RECOMPILE_DIRECTOR>();
            suite_test::rapid_recompile().director->set_optimization_enabled(RAPID_RECOMPILE_OP_0, c.rr_needs);
        }
        const std::size_t before = suite_test::debug_lines("FDRGN").size();
        FDRGN_DELAY_CHAIN_OP dc(m_env.get());
        OP op(m_env.get(), &dc);
        EXPECT_EQ(c.enabled, op.is_enabled());
        EXPECT_EQ(c.hold, op.use_hold_time());
        EXPECT_EQ(c.multi_corner, op.use_multi_corner());
        EXPECT_EQ(c.high_fanout, op.get_high_fanout_input_pin_option());
        const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
        const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        const auto has = [&](const char* text) { return std::find(added.begin(), added.end(), text) != added.end(); };
        EXPECT_EQ(c.reuse_blocks, has("Disabled AUTO_DELAY_CHAIN because all chains are preserved!"));
        EXPECT_EQ(c.rr_director && !c.rr_needs, has("Disabled AUTO_DELAY_CHAIN because RR says it's not needed!"));
        suite_test::rapid_recompile().director.reset();
        reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, KindListsModelsAndTheClockDelayControl) {
    // The kind lists are the delay-chain operation's; kind 19 joins the
    // union list at its end when the clock delay control is used (a device
    // element 581, which no catalogue part has, or the setting).
    open(pins("brisa_t1"));
    FDRGN_DELAY_CHAIN_OP dc(m_env.get());
    {
        OP op(m_env.get(), &dc);
        EXPECT_FALSE(op.use_clk_delay_ctrl());
        EXPECT_EQ(dc.get_supported_chain_types(), op.get_supported_chain_types());
        ASSERT_EQ(2, op.get_num_timing_models());
        EXPECT_EQ(CUT_TIMING_MODEL_SLOW, op.get_timing_models()[0]);
        EXPECT_EQ(CUT_TIMING_MODEL_FAST, op.get_timing_models()[1]);
    }
    SETTINGS_SCOPE s({{"fdrgn_auto_dc_clk_delay_ctrl", "on"}});
    OP op(m_env.get(), &dc);
    EXPECT_TRUE(op.use_clk_delay_ctrl());
    std::vector<CGA_UINT_DATA_ENUM> expected = dc.get_supported_chain_types();
    expected.push_back(19);
    EXPECT_EQ(expected, op.get_supported_chain_types());
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, TablesPredictTheDelaysOfTheIoArcs) {
    // Each setting's table delay is what the timing netlist's I/O arcs add
    // for it at the corner of the timing model (Brisa's linked output
    // and linked input chains: shares of the cells' delays).
    for (const char* part : {"brisa_s1", "brisa_t1"}) {
        SCOPED_TRACE(part);
        open(pins(part));
        FDRGN_DELAY_CHAIN_OP dc(m_env.get());
        OP op(m_env.get(), &dc);
        op.init_fdi_cell_delays();
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const int corners[2] = {static_cast<int>(DMGR_UTILITY::get_loaded_timing_model_enum(0)) - 1,
                                static_cast<int>(DMGR_UTILITY::get_loaded_timing_model_enum(1)) - 1};
        ASSERT_GE(corners[0], 0);
        ASSERT_GE(corners[1], 0);
        for (const CGA_UINT_DATA_ENUM kind : {430u, 431u, 446u}) {
            const std::unique_ptr<OP::AUTO_DELAY_CHAIN_INFO> info(op.build_delay_chain_info_vec_new(kind));
            ASSERT_EQ(op.get_max_delay_chain_setting(kind) + 1, info->values.size());
            for (OP::AUTO_DELAY_CHAIN_VALUE* v : info->values) {
                for (int i = 0; i < 2; ++i) {
                    for (int o = 0; o < 2; ++o) {
                        const int arcs = cut_delay_chain_setting_ps(device->data(), kind, v->setting, corners[i], o == 1);
                        EXPECT_EQ(arcs, v->delays[o][0][i]) << kind << " setting " << v->setting << " model " << i;
                        EXPECT_EQ(arcs, v->delays[o][1][i]) << kind << " setting " << v->setting << " model " << i;
                    }
                }
                delete v;
            }
            info->values.clear();
        }
        reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, WorkedDelayFigures) {
    // Families 28 and 48 against the others, at speed grade 6, slow model
    // (index 0) and fast model (index 1).
    struct CASE {
        int family;
        CGA_UINT_DATA_ENUM kind;
        std::uint32_t setting;
        int slow, fast;
    };
    const CASE cases[] = {
        {50, 430, 3, 243, 108},  // 1.125 x 216, 0.5 x 216
        {28, 448, 10, 37, 25},   // 10 x 3.298 x 1.14, x 0.76
        {50, 448, 10, 50, 22},   // 10 x 4.471 x 1.125, x 0.5
        {50, 14, 5, 0, 0},       // no delay data
        {50, 430, 0, 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " kind " + std::to_string(c.kind));
        const std::string part = "dc_fig_" + std::to_string(c.family);
        suite_test::DEVICE_BUILDER d(part);
        d.family(static_cast<DEV_FAMILY_ENUM>(c.family)).speed_grade(6);
        DEV_TIMING_MODEL_INFO slow;
        DEV_TIMING_MODEL_INFO fast;
        fast.type = 1;
        d.timing_model(slow).timing_model(fast);
        d.register_part();
        open(DESIGN_BUILDER(part).io_in("i"));
        FDRGN_DELAY_CHAIN_OP dc(m_env.get());
        OP op(m_env.get(), &dc);
        const std::unique_ptr<OP::AUTO_DELAY_CHAIN_VALUE> v(op.build_delay_value(c.kind, c.setting));
        EXPECT_EQ(c.setting, v->setting);
        for (int o = 0; o < 2; ++o) {
            for (int t = 0; t < 2; ++t) {
                EXPECT_EQ(c.slow, v->delays[o][t][0]);
                EXPECT_EQ(c.fast, v->delays[o][t][1]);
                EXPECT_EQ(0, v->delays[o][t][2]);
            }
        }
        reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, CellDelayShareOnBrisa) {
    // Half the cell's minimum delay, shared out over the settings: a cell
    // of 400 ps minimum gives 200 ps at the maximum setting, rounded half
    // away from zero in between.
    suite_test::DEVICE_BUILDER d("dc_fig_48");
    d.family(static_cast<DEV_FAMILY_ENUM>(48)).speed_grade(1).bool_data(167, true);  // has 430
    DEV_TIMING_MODEL_INFO slow;
    slow.scale = 444.0 / 560.0;  // cell 209: 560 ps base, minimum 90 % of 444 ps
    DEV_TIMING_MODEL_INFO fast;
    fast.type = 1;
    d.timing_model(slow).timing_model(fast);
    d.register_part();
    open(DESIGN_BUILDER("dc_fig_48").io_in("i"));
    FDRGN_DELAY_CHAIN_OP dc(m_env.get());
    OP op(m_env.get(), &dc);
    op.init_fdi_cell_delays();
    const std::uint32_t max = op.get_max_delay_chain_setting(430);
    ASSERT_EQ(15u, max);
    for (const std::uint32_t s : {0u, 1u, 4u, 15u}) {
        const std::unique_ptr<OP::AUTO_DELAY_CHAIN_VALUE> v(op.build_delay_value(430, s));
        const int expected = static_cast<int>(s * 200.0 / max + 0.5);
        EXPECT_EQ(expected, v->delays[0][0][0]) << s;
        EXPECT_EQ(expected, v->delays[1][1][0]) << s;
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, ClockDelayControlTableAndLookups) {
    // 65 records: the no-delay row 9999 at -28 ps, then settings 0 to 63 of
    // the timing-model database at each model's corner. A PLL kind has no
    // table unless PLL chains are set; a setting outside a table reads 0.
    SETTINGS_SCOPE s({{"fdrgn_auto_dc_clk_delay_ctrl", "on"}});
    open(pins("brisa_s1"));
    FDRGN_DELAY_CHAIN_OP dc(m_env.get());
    OP op(m_env.get(), &dc);
    op.init_fdi_cell_delays();
    op.build_auto_delay_chain_vec_new();
    const OP::AUTO_DELAY_CHAIN_INFO* info = op.get_delay_chain_info(19);
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(65u, info->values.size());
    EXPECT_EQ(9999u, info->values[0]->setting);
    CDB_ATOM_NODE* pad = m_design->atom("o~output");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(-28, info->values[0]->delays[0][0][i]);
        EXPECT_EQ(-28, op.get_dmf_value(19, 9999, pad, 1, i));
        const DTM_NODE* root =
            DMGR_UTILITY::retrieve_dtm_root_node_for_model(CUT_DELAY_CHAIN_UTIL::get_dat_timing_model(op.get_timing_models()[i]));
        ASSERT_NE(nullptr, root);
        for (std::uint32_t setting = 0; setting <= 63; ++setting) {
            EXPECT_EQ(setting, info->values[setting + 1]->setting);
            EXPECT_EQ(root->get_delay(562, 137, setting, 0, 0, 0), info->values[setting + 1]->delays[1][1][i]);
        }
        EXPECT_GT(info->values[64]->delays[0][0][i], 0);
        EXPECT_EQ(0, op.get_dmf_value(19, 64, pad, 0, i));
        EXPECT_EQ(0, op.get_dmf_value(12345, 1, pad, 0, i));
    }
    for (const OP::AUTO_DELAY_CHAIN_INFO* t : op.get_auto_delay_chain_vec())
        EXPECT_FALSE(t->type == CUT_DELAY_CHAIN_PLL_INPUT || t->type == CUT_DELAY_CHAIN_PLL_FEEDBACK) << t->type;
    EXPECT_INTERNAL_ERROR(op.get_dmf_value(19, 0, nullptr, 0, 0), "atom is NULL!");
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, ElementsGroupsAndSkipRules) {
    // Brisa's optimiser edges: i and j reach the core through 446, r and e
    // the pin through 430 and 431. j's two constrained core inputs share
    // one element; o's two chains form one group. A user assignment and a
    // preserved pad keep their chains out.
    struct CASE {
        const char* name;
        std::vector<std::string> elements, groups;
    };
    const CASE cases[] = {
        {"plain",
         {"i~input/446", "j~input/446", "o~output/430", "o~output/431"},
         {"i~input/446", "j~input/446", "o~output/430 o~output/431"}},
        {"user assignment on o's 430", {"i~input/446", "j~input/446", "o~output/431"},
         {"i~input/446", "j~input/446", "o~output/431"}},
        {"i preserved", {"j~input/446", "o~output/430", "o~output/431"},
         {"j~input/446", "o~output/430 o~output/431"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        DESIGN_BUILDER b = pins("brisa_t1");
        if (name == "user assignment on o's 430") b.delay_chain("o~output", 430, "3");
        open(b);
        if (name == "i preserved") suite::fitcc_incremental_state().preserved_delay_chain_atoms = {"i~input"};
        time_design();
        FDRGN_DELAY_CHAIN_OP dc(m_env.get());
        dc.init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
        OP op(m_env.get(), &dc);
        op.build_optimization_elements();
        op.build_optimization_groups();
        EXPECT_EQ(c.elements, elements(op));
        EXPECT_EQ(c.groups, groups(op));
        suite::fitcc_incremental_state().preserved_delay_chain_atoms.clear();
        for (const OPTIMIZATION_ELEMENT* e : op.get_optimization_element_vec()) {
            EXPECT_EQ(FDRGN_TDB_EDGE_DATA, e->edge_type);
            EXPECT_EQ(e->initial_setting, e->current_best_setting);
            EXPECT_EQ(static_cast<std::int32_t>(op.get_max_delay_chain_setting(e->type)), e->max_setting);
            // Each edge record the element is on lists it once, and its
            // edges are distinct.
            for (std::size_t k = 0; k < e->pos_edges.size(); ++k)
                for (std::size_t l = k + 1; l < e->pos_edges.size(); ++l) EXPECT_NE(e->pos_edges[k], e->pos_edges[l]);
            EXPECT_TRUE(e->neg_edges.empty());
        }
        for (const OPTIMIZATION_ELEMENT* e : op.get_optimization_element_vec())
            if (cdb_atom_label(e->atom) == "j~input") {
                EXPECT_EQ(2u, e->pos_edges.size());
            }
        // Every record names the edge it was built for and carries no
        // slack yet.
        for (const TDB_EDGE_SLACK_INFO* r : op.get_tdb_edge_slack_info_vec()) {
            ASSERT_NE(nullptr, r->get_edge());
            EXPECT_EQ(r->edge_id, r->get_edge()->id);
            EXPECT_EQ(CDB_ILLEGAL_TSM_DELAY, r->slack[0][0]);
            EXPECT_FALSE(r->opt_elements.empty());
            for (const auto& [element, relationship] : r->opt_elements) EXPECT_EQ(-1, relationship);
        }
        reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN, DestinationAtomsAndTheSelectorWalk) {
    open(pins("brisa_t1"));
    time_design();
    FDRGN_DELAY_CHAIN_OP dc(m_env.get());
    dc.init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
    OP op(m_env.get(), &dc);
    const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    std::map<std::string, std::string> dst;
    for (TDB_EDGE* edge : *dc.get_pin_to_core_edges()) {
        const CDB_ATOM_NODE* atom = op.get_dst_atom_of_edge(edge);
        dst[tn->get_src_node(edge)->get_string_name(0) + " -> " + tn->get_dst_node(edge)->get_string_name(0)] =
            atom ? cdb_atom_label(atom) : "null";
    }
    EXPECT_EQ("r", dst["i~input|o[0] -> r|d[0]"]);
    EXPECT_EQ("a", dst["j~input|o[0] -> a|DATAA[0]"]);
    EXPECT_EQ(nullptr, op.get_dst_atom_of_edge(nullptr));
    // Selectors: 0 admits nothing, 7 the first edge; 5 is no selector.
    const TDB_NODE* node = tn->get_dst_node(dc.get_pin_to_core_edges()->front());
    EXPECT_EQ(nullptr, tdb_compound_iter::first_fanin(node, 0));
    EXPECT_NE(nullptr, tdb_compound_iter::first_fanin(node, 7));
    EXPECT_INTERNAL_ERROR(tdb_compound_iter::first_fanin(node, 5), "Unsupported 'edge_list_mask'");
}

}  // namespace
