// The delay-chain operation's timing edges: which edges of the timing
// netlist run from a pin into the core and from the core out to a pin, and
// which delay-chain kinds act on each, on the built timing netlists of the
// family profiles and on hand-made graphs (the collections, the thru list
// and the accessories' filter, the DQ/DQS filter).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::TIMING_BUILDER;
using KINDS = std::vector<std::uint32_t>;
// "<source node> -> <destination node>" with the kinds of the edge.
using CLASSIFIED = std::map<std::string, KINDS>;

class FDRGN_DELAY_CHAIN_EDGES : public suite_test::FIT_ENV_TEST {
protected:
    // Pin i feeds register r's data input (straight: r sits in i's I/O
    // cell); pin j feeds LUTs a and b; r drives pin o, register e (fed by
    // a) its output enable; pin clk clocks r and e.
    static DESIGN_BUILDER pins(const std::string& part) {
        DESIGN_BUILDER b(part);
        b.io_in("i").io_in("j").io_in("clk").io_out("o").ff("r").ff("e").lcell("a", 0xAAAA).lcell("b", 0xAAAA);
        b.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
            .connect("j~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
            .connect("j~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
            .connect("a", CDB_OPORT_COMBOUT, 0, "e", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "e", CDB_IPORT_CLK)
            .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
            .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE);
        return b;
    }

    // Clock clk, input delays on i and j, an output delay on o.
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

    static std::string name(const TDB_NETLIST* tn, const TDB_EDGE* edge) {
        return tn->get_src_node(edge)->get_string_name(0) + " -> " + tn->get_dst_node(edge)->get_string_name(0);
    }

    // The edges of both collections that have kinds, with their kinds.
    static CLASSIFIED classified(FDRGN_DELAY_CHAIN_OP& op, bool for_optimiser) {
        const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
        CLASSIFIED out;
        const auto add = [&](const std::vector<TDB_EDGE*>& edges, FDRGN_OPT_ELEMENT_GROUP_TYPE group) {
            for (TDB_EDGE* edge : edges) {
                KINDS kinds;
                bool need_oe_offset = true, is_oe_edge = true;
                if (for_optimiser) {
                    op.get_delay_chain_type_vec_new(edge, kinds, group, &need_oe_offset, &is_oe_edge);
                    if (group == FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN) {
                        EXPECT_FALSE(need_oe_offset || is_oe_edge);
                    }
                } else {
                    op.get_delay_chain_type_vec(edge, kinds, group);
                }
                if (!kinds.empty()) out[name(tn, edge)] = kinds;
            }
        };
        add(*op.get_pin_to_core_edges(), FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
        add(*op.get_core_to_pin_edges(), FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN);
        return out;
    }
};

TEST_F(FDRGN_DELAY_CHAIN_EDGES, BuiltNetlistsGiveEachProfileItsKindsAndPads) {
    // Duskar and Corvel (no newer I/O chains) time the I/O cell inside: the
    // pad input reaches its input register straight (15), the buffer
    // output the core inputs linked to pad-to-core chain 0 or, on Duskar's
    // two chains, 1 (12, 13), the output buffer's data and enable inputs the
    // pin (14, 16). Brisa's linked chains act on the buffers' own ends. The
    // optimiser's collection leaves out the edges without slack (b's
    // unconstrained output, the clock pins).
    struct CASE {
        const char* part;
        CLASSIFIED kinds, optimiser_kinds;
    };
    const CASE cases[] = {
        {"duskar_t1",
         {{"i~input|padin[0] -> r|d[0]", {15}},
          {"j~input|o[0] -> a|DATAA[0]", {12}},
          {"j~input|o[0] -> b|DATAA[0]", {13}},
          {"clk~input|o[0] -> e|clk[0]", {12}},
          {"o~output|i[0] -> o", {14}},
          {"o~output|oe[0] -> o", {16}}},
         {{"i~input|padin[0] -> r|d[0]", {15}},
          {"j~input|o[0] -> a|DATAA[0]", {12}},
          {"o~output|i[0] -> o", {14}},
          {"o~output|oe[0] -> o", {16}}}},
        {"corvel_s1",
         {{"i~input|padin[0] -> r|d[0]", {15}},
          {"j~input|o[0] -> a|DATAA[0]", {12}},
          {"j~input|o[0] -> b|DATAA[0]", {12}},
          {"clk~input|o[0] -> e|clk[0]", {12}},
          {"o~output|i[0] -> o", {14}},
          {"o~output|oe[0] -> o", {16}}},
         {}},
        {"brisa_t1",
         {{"i~input|o[0] -> r|d[0]", {144, 145, 146}},
          {"clk~input|o[0] -> r|clk[0]", {144, 145, 146}},
          {"j~input|o[0] -> a|DATAA[0]", {145, 146}},
          {"j~input|o[0] -> b|DATAA[0]", {145, 146}},
          {"clk~input|o[0] -> e|clk[0]", {145, 146}},
          {"r|q[0] -> o~output|i[0]", {430}},
          {"e|q[0] -> o~output|oe[0]", {431}}},
         {{"i~input|o[0] -> r|d[0]", {446}},
          {"j~input|o[0] -> a|DATAA[0]", {446}},
          {"r|q[0] -> o~output|i[0]", {430}},
          {"e|q[0] -> o~output|oe[0]", {431}}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.part);
        open(pins(c.part));
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(
            TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()), false));
        ASSERT_TRUE(TDB_MANAGER::get()->run_analysis(constraints()));
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        op.init_tdb_edges_for_processing(tdc_get_accessories(), false);
        EXPECT_EQ(c.kinds, classified(op, false));
        // Every classified kind's atom is the pin's buffer, an I/O atom of
        // the pin's direction.
        const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
        for (TDB_EDGE* edge : *op.get_pin_to_core_edges()) {
            KINDS kinds;
            op.get_delay_chain_type_vec(edge, kinds, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
            for (std::uint32_t kind : kinds) {
                const CDB_ATOM_NODE* pad = op.get_io_atom(edge, kind);
                ASSERT_NE(nullptr, pad) << name(tn, edge) << " kind " << kind;
                EXPECT_TRUE(pad->is_io_ibuf() && pad->is_io() && pad->is_input()) << name(tn, edge);
            }
        }
        for (TDB_EDGE* edge : *op.get_core_to_pin_edges()) {
            KINDS kinds;
            op.get_delay_chain_type_vec(edge, kinds, FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN);
            for (std::uint32_t kind : kinds) {
                const CDB_ATOM_NODE* pad = op.get_io_atom(edge, kind);
                ASSERT_NE(nullptr, pad) << name(tn, edge) << " kind " << kind;
                EXPECT_EQ(m_design->atom("o~output"), pad) << name(tn, edge);
                EXPECT_TRUE(pad->is_io() && pad->is_output()) << name(tn, edge);
            }
        }
        if (!c.optimiser_kinds.empty()) {
            op.init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
            EXPECT_EQ(c.optimiser_kinds, classified(op, true));
        }
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_DELAY_CHAIN_EDGES, ClockSourcesRegisterNodesAndClockEdges) {
    // Only the clock pin's buffer output has a clock source in its fan-in
    // (its pad input, where the clock enters); register pins are the
    // desired nodes; a register's skew edges are its output's clock edges.
    open(pins("duskar_t1"));
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(
        TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()), false));
    ASSERT_TRUE(TDB_MANAGER::get()->run_analysis(constraints()));
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    op.init_tdb_edges_for_processing(tdc_get_accessories(), false);
    TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    std::map<std::string, bool> clock_sources;
    for (TDB_EDGE* edge : *op.get_pin_to_core_edges()) {
        const std::string src = tn->get_src_node(edge)->get_string_name(0);
        if (src.find("input|") != std::string::npos) clock_sources[src] = op.is_clock_source(tn->get_src_node(edge));
    }
    EXPECT_EQ((std::map<std::string, bool>{{"clk~input|o[0]", true},
                                           {"i~input|padin[0]", false},
                                           {"j~input|o[0]", false}}),
              clock_sources);
    int skew_edges = 0;
    for (std::uint32_t id = 0; id < tn->edge_count(); ++id) {
        TDB_EDGE* edge = tn->get_edge(static_cast<int>(id));
        if (edge == nullptr) continue;
        const bool skew = (edge->flags & TDB_NETLIST::EDGE_CLOCK_SKEW) != 0;
        skew_edges += skew ? 1 : 0;
        EXPECT_EQ(skew, op.is_clock_edge(edge)) << name(tn, edge);
        const std::string dst = tn->get_dst_node(edge)->get_string_name(0);
        const bool register_pin = dst.rfind("r|", 0) == 0 || dst.rfind("e|", 0) == 0;
        EXPECT_EQ(register_pin, op.is_desired_node(tn->get_dst_node(edge))) << dst;
    }
    EXPECT_EQ(2, skew_edges);
}

TEST_F(FDRGN_DELAY_CHAIN_EDGES, ChainDelaySitsOnTheEdgeItsKindClassifies) {
    // Each setting's delay is on the edges that carry its kind, and it is
    // the delay the resolution's settings table predicts for it: moving one
    // setting moves those edges alone, by that much. On Brisa j's D2 and
    // D3_0 chains serve both its core inputs.
    struct SETTING {
        const char* pad;
        std::uint32_t kind, value;
        std::vector<std::string> edges;
    };
    struct CASE {
        const char* part;
        std::vector<SETTING> settings;
    };
    const CASE cases[] = {
        {"duskar_t1",
         {{"i~input", 15, 3, {"i~input|padin[0] -> r|d[0]"}},
          {"j~input", 12, 2, {"j~input|o[0] -> a|DATAA[0]"}},
          {"j~input", 13, 1, {"j~input|o[0] -> b|DATAA[0]"}},
          {"o~output", 14, 2, {"o~output|i[0] -> o"}},
          {"o~output", 16, 3, {"o~output|oe[0] -> o"}}}},
        {"brisa_t1",
         {{"i~input", 144, 5, {"i~input|o[0] -> r|d[0]"}},
          {"i~input", 145, 2, {"i~input|o[0] -> r|d[0]"}},
          {"i~input", 146, 7, {"i~input|o[0] -> r|d[0]"}},
          {"j~input", 145, 3, {"j~input|o[0] -> a|DATAA[0]", "j~input|o[0] -> b|DATAA[0]"}},
          {"j~input", 146, 1, {"j~input|o[0] -> a|DATAA[0]", "j~input|o[0] -> b|DATAA[0]"}},
          {"o~output", 430, 4, {"r|q[0] -> o~output|i[0]"}},
          {"o~output", 431, 9, {"e|q[0] -> o~output|oe[0]"}}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.part);
        open(pins(c.part));
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const auto models = TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
        const auto delays = [&] {
            EXPECT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(models, false));
            const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
            std::map<std::string, int> out;
            for (std::uint32_t id = 0; id < tn->edge_count(); ++id)
                if (const TDB_EDGE* e = tn->get_edge(static_cast<int>(id)))
                    out[name(tn, e)] += tn->edge_max_delay(0, e->id);
            return out;
        };
        for (const SETTING& s : c.settings) cga_current_interface()->set_uint_data(m_design->atom(s.pad), s.kind, 0);
        const std::map<std::string, int> base = delays();
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        op.build_auto_delay_chain_vec();
        for (const SETTING& s : c.settings) {
            SCOPED_TRACE(std::string(s.pad) + " kind " + std::to_string(s.kind));
            CDB_ATOM_NODE* pad = m_design->atom(s.pad);
            const int predicted = op.get_dmf_value(s.kind, s.value, pad) - op.get_dmf_value(s.kind, 0, pad);
            EXPECT_GT(predicted, 0);
            cga_current_interface()->set_uint_data(pad, s.kind, s.value);
            std::map<std::string, int> now = delays();
            ASSERT_EQ(base.size(), now.size());
            for (const std::string& edge : s.edges) {
                ASSERT_TRUE(now.count(edge)) << edge;
                EXPECT_EQ(base.at(edge) + predicted, now[edge]) << edge;
                now[edge] = base.at(edge);
            }
            EXPECT_EQ(base, now);
            cga_current_interface()->set_uint_data(pad, s.kind, 0);
        }
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_DELAY_CHAIN_EDGES, CollectionsSkipSlacklessEdgesOnlyForTheOptimiserAndHandOverTheThruList) {
    open(pins("duskar_t1"));
    TIMING_BUILDER t;
    const int padin = t.node(m_design->iterm("i~input", CDB_IPORT_PADIN));
    const int rd = t.node(m_design->iterm("r", CDB_IPORT_D), TDB_NETLIST::NODE_OUTER_REGISTER | TDB_NETLIST::ROLE_REG_DATA);
    const int jo = t.node(m_design->oterm("j~input", CDB_OPORT_O));
    const int ad = t.node(m_design->iterm("a", CDB_IPORT_DATAA));
    const int oi = t.node(m_design->iterm("o~output", CDB_IPORT_I));
    const int pin = t.node(m_design->iterm("o", CDB_IPORT_D));
    const int ac = t.node(m_design->oterm("a", CDB_OPORT_COMBOUT));
    const int core = t.edge(jo, ad);
    t.edge(ad, ac, TIMING_BUILDER::CELL);  // inside the core: neither collection
    const int reg = t.edge(padin, rd);
    const int out = t.edge(oi, pin);
    t.slack(core, 120, 40).slack(out, -30, 10);  // reg: no slack
    TDB_NETLIST* tn = t.build();
    TDC_ACCESSORIES* acc = tdc_get_accessories();
    FDRGN_DELAY_CHAIN_OP op(m_env.get());

    // Without a thru list the filter stays as it is.
    acc->set_edge_filter({tn->get_edge(core)});
    op.init_tdb_edges_for_processing(acc, false);
    EXPECT_EQ((std::vector<TDB_EDGE*>{tn->get_edge(core), tn->get_edge(reg)}), *op.get_pin_to_core_edges());
    EXPECT_EQ((std::vector<TDB_EDGE*>{tn->get_edge(out)}), *op.get_core_to_pin_edges());
    EXPECT_TRUE(op.get_thru_edges()->empty());
    EXPECT_EQ((std::vector<int>{core}), acc->get_edge_filter());

    // The thru list in edge-id order replaces the filter.
    op.init_tdb_edges_for_processing(acc, true);
    EXPECT_EQ((std::vector<TDB_EDGE*>{tn->get_edge(core), tn->get_edge(reg), tn->get_edge(out)}),
              *op.get_thru_edges());
    EXPECT_EQ((std::vector<int>{core, reg, out}), acc->get_edge_filter());

    // The optimiser's collection skips the edge without slack.
    op.init_tdb_edges_for_processing_new(acc, true);
    EXPECT_EQ((std::vector<TDB_EDGE*>{tn->get_edge(core)}), *op.get_pin_to_core_edges());
    EXPECT_EQ((std::vector<int>{core, out}), acc->get_edge_filter());

    // PLL edges append behind the collection; with none and an empty list
    // the filter is left alone.
    op.init_pll_tdb_edges_for_processing(acc, true);
    EXPECT_EQ(2u, op.get_thru_edges()->size());
    acc->reset_edge_filter();
    op.init_tdb_edges_for_processing(acc, false);
    op.init_pll_tdb_edges_for_processing(acc, true);
    EXPECT_FALSE(acc->is_edge_filter_set());

    // The ids find the edges again.
    op.init_tdb_edges_for_processing(acc, false);
    op.get_pin_to_core_edges()->clear();
    op.rebuild_tdb_edges_for_processing();
    EXPECT_EQ((std::vector<TDB_EDGE*>{tn->get_edge(core), tn->get_edge(reg)}), *op.get_pin_to_core_edges());
}

TEST_F(FDRGN_DELAY_CHAIN_EDGES, DqAndDqsPinsKeepTheirChainsUnlessTheDeviceOrTheOptimiserRulesThemOut) {
    // The pin-to-core kinds of pin j's edge into a, or of pin i's into its
    // input register r, under the pin's marks and I/O option 1035: a device
    // without chains on DQ/DQS pins drops them for a DQ or DQS pin and a pin
    // whose companion is DQS; on family 54 the option at its default (279,
    // also when absent) leaves DQ and DQS pins without chains too, and the
    // optimiser's lists drop a DQSN pin's; elsewhere (Brisa, no option read)
    // only the optimiser's lists drop a DQSN pin's. A set option keeps a DQ
    // pin's chains and, in the optimiser's lists, a DQS pin's. Linked chains
    // on families 8, 12 and 19 have no D2 (145); family 54 without linked
    // chains adds the DDIO register chain 296 to its input register chain.
    suite_test::DEVICE_BUILDER("dq_dqs_t1")
        .bool_data(77, true)
        .bool_data(114, true)
        .bool_data(105, true)
        .register_part();
    const auto linked_family = [](const char* part, int family) {
        suite_test::DEVICE_BUILDER(part)
            .family(static_cast<DEV_FAMILY_ENUM>(family))
            .base_family(static_cast<DEV_FAMILY_ENUM>(28))
            .bool_data(77, true)
            .bool_data(114, true)
            .register_part();
    };
    linked_family("dq_dqs_54", 54);
    linked_family("linked_8", 8);
    linked_family("linked_12", 12);
    linked_family("linked_19", 19);
    linked_family("linked_40", 40);
    suite_test::DEVICE_BUILDER("register_54")
        .family(static_cast<DEV_FAMILY_ENUM>(54))
        .base_family(static_cast<DEV_FAMILY_ENUM>(28))
        .bool_data(77, true)
        .bool_data(119, true)
        .bool_data(165, true)
        .register_part();
    enum MARK { NONE, DQ, DQS, COMPANION_DQS, DQSN };
    struct CASE {
        const char* part;
        MARK mark;
        KINDS kinds, optimiser_kinds;
        const char* option = nullptr;  // 1035 on the pin; absent when null
        bool input_register = false;   // pin i into r, else pin j into a
    };
    const KINDS linked = {145, 146}, optimiser = {446}, registered = {144, 145, 146};
    const CASE cases[] = {
        {"dq_dqs_t1", NONE, linked, optimiser}, {"dq_dqs_t1", DQ, {}, {}},
        {"dq_dqs_t1", DQS, {}, {}},             {"dq_dqs_t1", COMPANION_DQS, {}, {}},
        {"dq_dqs_t1", DQSN, linked, optimiser}, {"brisa_t1", DQ, linked, optimiser},
        {"brisa_t1", DQS, linked, optimiser},   {"brisa_t1", COMPANION_DQS, linked, optimiser},
        {"brisa_t1", DQSN, linked, {}},
        {"dq_dqs_54", NONE, linked, optimiser}, {"dq_dqs_54", DQ, {}, {}},
        {"dq_dqs_54", DQS, {}, {}},             {"dq_dqs_54", COMPANION_DQS, {}, {}},
        {"dq_dqs_54", DQSN, linked, {}},
        {"dq_dqs_54", DQ, {}, {}, "279"},
        {"dq_dqs_54", DQ, linked, optimiser, "1"},
        {"dq_dqs_54", DQS, {}, optimiser, "1"},
        {"dq_dqs_54", COMPANION_DQS, {}, optimiser, "1"},
        {"dq_dqs_54", DQSN, linked, {}, "1"},
        {"linked_8", NONE, {144, 146}, optimiser, nullptr, true},
        {"linked_12", NONE, {144, 146}, optimiser, nullptr, true},
        {"linked_19", NONE, {144, 146}, optimiser, nullptr, true},
        {"linked_40", NONE, registered, optimiser, nullptr, true},
        {"linked_12", NONE, {146}, optimiser},
        {"linked_40", NONE, linked, optimiser},
        {"register_54", NONE, {294, 296}, {294}, nullptr, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " mark " + std::to_string(c.mark) + " option " +
                     (c.option ? c.option : "absent") + (c.input_register ? " i -> r" : " j -> a"));
        suite::delay_chain_config() = suite::DELAY_CHAIN_CONFIG();
        const std::string pin = c.input_register ? "i~input" : "j~input";
        DESIGN_BUILDER b = pins(c.part);
        if (c.option != nullptr) b.assignment("#1035", c.option, pin);
        open(b);
        TIMING_BUILDER t;
        const int e = c.input_register ? t.edge(t.node(m_design->oterm("i~input", CDB_OPORT_O)),
                                                t.node(m_design->iterm("r", CDB_IPORT_D),
                                                       TDB_NETLIST::NODE_OUTER_REGISTER | TDB_NETLIST::ROLE_REG_DATA))
                                       : t.edge(t.node(m_design->oterm("j~input", CDB_OPORT_O)),
                                                t.node(m_design->iterm("a", CDB_IPORT_DATAA)));
        t.slack(e, 100, 100);
        const CDB_ATOM_NODE* p = m_design->atom(pin);
        const CDB_ATOM_NODE* other = m_design->atom(c.input_register ? "j~input" : "i~input");
        if (c.mark == DQ) t.dq(p);
        if (c.mark == DQS) t.dqs(p);
        if (c.mark == COMPANION_DQS) t.companion(p, other).dqs(other);
        if (c.mark == DQSN) t.dqsn(p);
        TDB_NETLIST* tn = t.build();
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        KINDS kinds = {1, 2};
        op.get_delay_chain_type_vec(tn->get_edge(e), kinds, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
        EXPECT_EQ(c.kinds, kinds);
        bool need_oe_offset = true, is_oe_edge = true;
        op.get_delay_chain_type_vec_new(tn->get_edge(e), kinds, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN,
                                        &need_oe_offset, &is_oe_edge);
        EXPECT_EQ(c.optimiser_kinds, kinds);
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

}  // namespace
