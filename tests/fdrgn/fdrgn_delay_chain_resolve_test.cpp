// The slack-driven delay-chain resolution: settings tables from the timing
// model, the choice of a setting from setup and hold slack, the write with
// its coarse/fine split, the slack records' update, the walk that applies
// the choices, the slack collections and both drivers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "h/tdb_netlist_edges_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
constexpr std::int32_t NONE = -2147483647;

class FDRGN_DELAY_CHAIN_RESOLVE : public suite_test::FIT_ENV_TEST {
protected:
    // Pin i into register r (clock pin c), r out to pin o, register e into
    // o's output enable; the pins on the bottom edge (vertical pads).
    DESIGN_BUILDER pins(const std::string& part = "duskar_t1") {
        DESIGN_BUILDER b(part);
        b.io_in("i").io_in("c").io_out("o").ff("r").ff("e");
        b.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
            .connect("c~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
            .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
            .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE)
            .place("i~input", "X1Y0N1")
            .place("c~input", "X0Y1N1")
            .place("o~output", "X1Y0N8")
            .place("r", "X1Y1N1")
            .place("e", "X1Y1N2");
        return b;
    }
    // The pins' timing edges by hand: in (i's output into r), out and oe
    // (o's data and enable inputs through the buffer to its pad).
    void graph() {
        suite_test::TIMING_BUILDER t;
        const int pad = t.node(m_design->oterm("o~output", CDB_OPORT_PADOUT));
        m_in = t.edge(t.node(m_design->oterm("i~input", CDB_OPORT_O)), t.node(m_design->iterm("r", CDB_IPORT_D)));
        m_out = t.edge(t.node(m_design->iterm("o~output", CDB_IPORT_I)), pad);
        m_oe = t.edge(t.node(m_design->iterm("o~output", CDB_IPORT_OE)), pad);
        m_tn = t.build();
    }
    TDB_EDGE* edge(int id) const { return const_cast<TDB_EDGE*>(m_tn->get_edge(id)); }
    TDB_EDGE* edge_of(std::uint32_t kind) const { return edge(kind == 15 ? m_in : kind == 16 ? m_oe : m_out); }

    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    std::uint32_t setting(const std::string& name, std::uint32_t kind) const {
        std::uint32_t v = 0xDEADu;
        cga_current_interface()->get_uint_data(atom(name), kind, &v);
        return v;
    }
    void set(const std::string& name, std::uint32_t kind, std::uint32_t value) {
        cga_current_interface()->set_uint_data(atom(name), kind, value);
    }
    // A settings table of the kind: the delay of each setting (both
    // orientations alike), settings 0, 1, ... unless given.
    static void table(FDRGN_DELAY_CHAIN_OP& op, std::uint32_t kind, const std::vector<int>& delays,
                      const std::vector<std::uint32_t>& settings = {}) {
        auto* info = new FDRGN_AUTO_DELAY_CHAIN_INFO();
        info->type = kind;
        for (std::size_t k = 0; k < delays.size(); ++k) {
            auto* v = new FDRGN_AUTO_DELAY_CHAIN_VALUE();
            v->setting = settings.empty() ? static_cast<std::uint32_t>(k) : settings[k];
            v->vertical_delay = v->horizontal_delay = delays[k];
            info->values.push_back(v);
        }
        op.get_auto_delay_chain_vec()->push_back(info);
    }
    // A slack record of the pad that carries the kind, on the kind's edge.
    static FDRGN_SLACK_INFO* record(FDRGN_DELAY_CHAIN_OP& op, CDB_ATOM_NODE* pad, std::uint32_t kind, TDB_EDGE* e,
                                    std::int32_t tsu, std::int32_t th) {
        auto* info = new FDRGN_SLACK_INFO();
        info->tsu_edge = tsu == NONE ? nullptr : e;
        info->th_edge = th == NONE ? nullptr : e;
        info->type = kind;
        info->tsu_slack = tsu;
        info->th_slack = th;
        (*op.get_slack_info_map())[{pad, kind}] = info;
        return info;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : suite_test::messages()) out.push_back(std::to_string(m.id) + " " + m.text);
        return out;
    }

    TDB_NETLIST* m_tn = nullptr;
    int m_in = -1, m_out = -1, m_oe = -1;
};

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, ChoiceByRequirement) {
    struct CASE {
        const char* what;
        std::uint32_t kind;
        std::int32_t tsu, th;
        std::uint32_t current;
        std::vector<int> delays;  // by setting
        std::uint32_t best;
    };
    // Setup-only predictions are tsu - d + d0, hold-only th + d - d0; the
    // one-sided choice is the smallest prediction of at least 2500, else the
    // largest. Two-sided candidates of one record share t + h, and the
    // product picks the pair whose worse slack is best.
    const CASE cases[] = {
        {"setup -300: -100, 1200, 2600", 15, -300, NONE, 3, {100, 1500, 2800, 3000}, 0},
        {"setup -300: 2600 and 2550", 15, -300, NONE, 2, {100, 150, 3000}, 1},
        {"setup -300: -100 and 1200 only", 15, -300, NONE, 2, {1500, 2800, 3000}, 0},
        {"setup 3000 moves down to 2600", 15, 3000, NONE, 2, {900, 1100, 500}, 0},
        {"setup 3000 does not move to 2400", 15, 3000, NONE, 1, {1100, 500}, 1},
        {"hold -200: more delay, more hold slack", 15, NONE, -200, 0, {0, 100, 500, 3000, 3500}, 3},
        {"equal predictions keep the current setting", 15, 100, NONE, 1, {600, 600, 900}, 1},
        {"equal predictions keep the earlier candidate", 15, 100, NONE, 2, {400, 400, 600}, 0},
        {"two-sided: the balanced pair of one sum", 14, -100, -200, 1, {900, 1000, 1050, 1200}, 2},
        {"two-sided, positive sum", 14, -50, 1050, 0, {1000, 700, 500, 0}, 2},
        // Kind 16 only: a candidate that makes a negative setup slack
        // non-negative gains 1000 in its comparison.
        {"TCOE bonus", 16, -10, -50, 2, {990, 1010, 1000}, 0},
        {"no bonus on TCO", 14, -10, -50, 2, {990, 1010, 1000}, 1},
        // Products beyond 32 bits: (-46341)^2 > 2^31.
        {"slacks beyond 46 ns", 14, -46341, -46341, 1, {3669, 50000}, 1},
        // A setting without delay predicts nothing.
        {"absent delay, setup only", 15, -300, NONE, 0, {0, NONE, 200}, 0},
        {"absent delay, two-sided", 14, -100, -200, 1, {NONE, 1000, 1100}, 1},
        {"absent current delay", 15, -300, NONE, 1, {0, NONE}, 1},
        {"neither requirement", 15, NONE, NONE, 1, {0, 500, 900}, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        open(pins());
        graph();
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        table(op, c.kind, c.delays);
        CDB_ATOM_NODE* pad = atom(c.kind == 15 ? "i~input" : "o~output");
        set(c.kind == 15 ? "i~input" : "o~output", c.kind, c.current);
        FDRGN_SLACK_INFO* info = record(op, pad, c.kind, edge_of(c.kind), c.tsu, c.th);
        // A record without requirements still names its edge.
        if (info->tsu_edge == nullptr && info->th_edge == nullptr) info->tsu_edge = edge_of(c.kind);
        EXPECT_EQ(c.best, op.get_best_delay_chain_setting(info));
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, ChoiceDebugLinesAndPadOrientation) {
    SETTINGS_SCOPE s({{"fdrgn_print_auto_delay_chain_debug_msg", "on"}});
    open(pins());
    graph();
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    table(op, 15, {0, 500});
    set("i~input", 15, 0);
    FDRGN_SLACK_INFO* info = record(op, atom("i~input"), 15, edge(m_in), NONE, -200);
    const std::size_t before = suite_test::debug_lines("FDRGN").size();
    EXPECT_EQ(1u, op.get_best_delay_chain_setting(info));
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    EXPECT_EQ((std::vector<std::string>{"________________________________________",
                                        "  pin:         i~input",
                                        "  Th edge:        " + std::to_string(m_in),
                                        "  delay_type:  Pad to Input Register",
                                        "* No Tsu requirement *",
                                        "* search for largest positive slack for Th *",
                                        "    tsu slack:  -2147483647",
                                        "    th slack:   -200",
                                        "            0      ==> -200",
                                        "            1      ==> 300",
                                        "  ====> Best Setting:   1",
                                        std::string(62, '_')}),
              std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()));
    // A pad of neither orientation has no delay to read.
    atom("i~input")->set_location(CDB_ATOM_UNPLACED, 0);
    EXPECT_INTERNAL_ERROR(op.get_best_delay_chain_setting(info), "is_vrt_pad");
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, SettingsTablesComeFromTheTimingModel) {
    open(pins());
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    TDB_CORNER_MANAGER::get()->set_loaded_timing_models(
        TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()));
    const int vstep = device->data().cell_delay_ps.at("IO_DELAY_CHAIN_V").at(0);
    const int hstep = device->data().cell_delay_ps.at("IO_DELAY_CHAIN_H").at(0);
    ASSERT_GT(vstep, 0);
    // Kind 15 has fine companion 14 (largest setting 3): 14 gets no table,
    // 15's settings are 4 * coarse + fine with the two delays summed. The
    // PLL pseudo kinds get none while PLL chains are not set.
    suite::delay_chain_config().fine_companions[15] = 14;
    suite::delay_chain_config().table_excluded = {16};
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    op.build_auto_delay_chain_vec();
    std::vector<std::uint32_t> kinds;
    for (const FDRGN_AUTO_DELAY_CHAIN_INFO* info : *op.get_auto_delay_chain_vec()) kinds.push_back(info->type);
    EXPECT_EQ((std::vector<std::uint32_t>{12, 13, 15}), kinds);
    const FDRGN_AUTO_DELAY_CHAIN_INFO* p2c = op.get_delay_chain_info(12);
    ASSERT_EQ(8u, p2c->values.size());
    EXPECT_EQ(5 * vstep, p2c->values[5]->vertical_delay);
    EXPECT_EQ(5 * hstep, p2c->values[5]->horizontal_delay);
    const FDRGN_AUTO_DELAY_CHAIN_INFO* reg = op.get_delay_chain_info(15);
    ASSERT_EQ(32u * 4u, reg->values.size());
    const FDRGN_AUTO_DELAY_CHAIN_VALUE* v = reg->values[4 * 7 + 2];
    EXPECT_EQ(30u, v->setting);
    EXPECT_EQ((7 + 2) * vstep, v->vertical_delay);
    EXPECT_EQ(nullptr, op.get_delay_chain_info(14));
    // Each run appends; lookups find the first table of a kind.
    op.build_auto_delay_chain_vec();
    EXPECT_EQ(6u, op.get_auto_delay_chain_vec()->size());
    EXPECT_EQ(p2c, op.get_delay_chain_info(12));

    // The delay of a setting on a pad by its orientation; 0 without a value.
    EXPECT_EQ(9 * vstep, op.get_dmf_value(15, 30, atom("i~input")));
    EXPECT_EQ(0, op.get_dmf_value(15, 500, atom("i~input")));
    EXPECT_EQ(0, op.get_dmf_value(16, 1, atom("o~output")));
    EXPECT_INTERNAL_ERROR(op.get_dmf_value(12, 1, atom("r")), "atom->is_input() || atom->is_output()");
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, WriteSplitsCoarseAndFine) {
    struct CASE {
        std::uint32_t kind;
        bool companion;  // fine kind 14, largest setting 3
        std::uint32_t coarse, fine;  // after writing 11; fine 0xDEAD: untouched
    };
    const CASE cases[] = {
        {15, true, 2, 3},
        {15, false, 11, 0xDEADu},
        // Pad-to-core chains are written through the parameter interface,
        // coarse part only.
        {12, true, 2, 0xDEADu},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.kind);
        open(pins());
        if (c.companion) suite::delay_chain_config().fine_companions[c.kind] = 14;
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        EXPECT_TRUE(op.set_best_delay_chain_setting(atom("i~input"), c.kind, 11));
        EXPECT_EQ(c.coarse, setting("i~input", c.kind));
        EXPECT_EQ(c.fine, setting("i~input", 14));
        suite::delay_chain_config().fine_companions.clear();
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
    // A refused write fails; pad-to-core chains go through the parameter
    // interface, which always succeeds.
    open(pins());
    suite::delay_chain_config().refused_writes = {"i~input"};
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_FALSE(op.set_best_delay_chain_setting(atom("i~input"), 15, 3));
    EXPECT_TRUE(op.set_best_delay_chain_setting(atom("i~input"), 12, 3));
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, FineCompanionChoiceReadsTheCombinedSetting) {
    // The pad's chains stand at coarse 2, fine 3: setting 11 of the table.
    // Its setup slack is just above the margin, so nothing moves, and the
    // walk writes back the same two chains.
    open(pins());
    graph();
    suite::delay_chain_config().fine_companions[15] = 14;
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    table(op, 15, {1000, 100, 400}, {2, 8, 11});
    set("i~input", 15, 2);
    set("i~input", 14, 3);
    FDRGN_SLACK_INFO* info = record(op, atom("i~input"), 15, edge(m_in), 2600, NONE);
    EXPECT_EQ(11u, op.get_best_delay_chain_setting(info));
    EXPECT_TRUE(op.process_delay_chain_setting());
    EXPECT_EQ(2u, setting("i~input", 15));
    EXPECT_EQ(3u, setting("i~input", 14));
    EXPECT_EQ(2600, info->tsu_slack);
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, SlackUpdateAndRelatedKinds) {
    // Brisa links its chains: a change of one moves or replaces the slacks
    // of the related chains of the same pad.
    open(pins("brisa_t1"));
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    CDB_ATOM_NODE* pad = atom("i~input");
    TDB_EDGE a{}, b{};
    FDRGN_SLACK_INFO* changed = record(op, pad, 144, &a, -100, 400);
    FDRGN_SLACK_INFO* d3 = record(op, pad, 146, &b, 300, NONE);   // 144 -> 146: replace
    FDRGN_SLACK_INFO* d2 = record(op, pad, 145, &b, NONE, 600);   // 144 -> 145: replace
    op.update_slack_info(pad, changed, 150);
    EXPECT_EQ(50, changed->tsu_slack);
    EXPECT_EQ(250, changed->th_slack);
    // Smaller slacks and recorded over missing ones are taken with their edges.
    EXPECT_EQ(50, d3->tsu_slack);
    EXPECT_EQ(&a, d3->tsu_edge);
    EXPECT_EQ(250, d3->th_slack);
    EXPECT_EQ(&a, d3->th_edge);
    EXPECT_EQ(50, d2->tsu_slack);
    EXPECT_EQ(250, d2->th_slack);

    // A missing slack never replaces a recorded one.
    FDRGN_SLACK_INFO* hold_only = record(op, pad, 147, &a, NONE, -300);
    d2->tsu_slack = 800, d2->tsu_edge = &b, d2->th_slack = 100, d2->th_edge = &b;
    op.update_slack_info(pad, hold_only, -20);  // 147 -> 145 replaces
    EXPECT_EQ(NONE, hold_only->tsu_slack);
    EXPECT_EQ(-280, hold_only->th_slack);
    EXPECT_EQ(800, d2->tsu_slack);
    EXPECT_EQ(&b, d2->tsu_edge);
    EXPECT_EQ(-280, d2->th_slack);
    EXPECT_EQ(&a, d2->th_edge);
    // The same edge is taken even with a larger slack.
    d2->th_slack = -500, d2->th_edge = &a;
    op.update_slack_info(pad, hold_only, 0);
    EXPECT_EQ(-280, d2->th_slack);

    // 145 moves 146, 147 and 144 like itself; a missing slack stays missing.
    d3->tsu_slack = 10, d3->th_slack = NONE;
    changed->tsu_slack = 0, changed->th_slack = 0;
    op.update_slack_info(pad, d2, 5);
    EXPECT_EQ(805, d2->tsu_slack);
    EXPECT_EQ(-285, d2->th_slack);
    EXPECT_EQ(15, d3->tsu_slack);
    EXPECT_EQ(NONE, d3->th_slack);
    EXPECT_EQ(NONE, hold_only->tsu_slack);
    EXPECT_EQ(-285, hold_only->th_slack);
    EXPECT_EQ(5, changed->tsu_slack);
    EXPECT_EQ(-5, changed->th_slack);
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, RelatedKindsStayApartWithoutLinkedChains) {
    open(pins());
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    CDB_ATOM_NODE* pad = atom("i~input");
    TDB_EDGE a{};
    FDRGN_SLACK_INFO* changed = record(op, pad, 145, &a, 100, 100);
    FDRGN_SLACK_INFO* other = record(op, pad, 146, &a, 100, 100);
    op.update_slack_info(pad, changed, 40);
    EXPECT_EQ(140, changed->tsu_slack);
    EXPECT_EQ(100, other->tsu_slack);
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, ApplyingTheChoices) {
    open(pins().delay_chain("o~output", 14, "2"));
    graph();
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_TRUE(op.process_delay_chain_setting());  // nothing recorded

    table(op, 15, {0, 100, 300, 3000});
    table(op, 14, {0, 100, 200, 300});
    set("i~input", 15, 0);
    set("o~output", 14, 2);
    // A hold-only record finds its pad by the hold edge; the user's TCO
    // setting stays whatever its slack.
    FDRGN_SLACK_INFO* in = record(op, atom("i~input"), 15, edge(m_in), NONE, -200);
    FDRGN_SLACK_INFO* out = record(op, atom("o~output"), 14, edge(m_out), -300, NONE);
    EXPECT_TRUE(op.process_delay_chain_setting());
    EXPECT_EQ(3u, setting("i~input", 15));
    EXPECT_EQ(2800, in->th_slack);
    EXPECT_EQ(NONE, in->tsu_slack);
    EXPECT_EQ(2u, setting("o~output", 14));
    EXPECT_EQ(-300, out->tsu_slack);
    // A DQ pin keeps its setting too.
    suite::delay_chain_config().dq_atoms = {"i~input"};
    set("i~input", 15, 0);
    in->th_slack = -200;
    EXPECT_TRUE(op.process_delay_chain_setting());
    EXPECT_EQ(0u, setting("i~input", 15));
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, PllCompensatedInputRegisterChain) {
    struct CASE {
        const char* what;
        std::int32_t tsu, th;
        std::vector<int> delays;
        std::vector<std::string> messages;
    };
    const CASE cases[] = {
        {"best is current", NONE, 3000, {0, 500}, {}},
        {"no negative slack (a missing one counts as not negative)", NONE, 100, {0, 500},
         {"16160 Auto delay chain can't change the delay chain setting on I/O pin i~input since it's a PLL "
          "compensated pin"}},
        {"a negative slack", 500, -400, {0, 500},
         {"16161 The I/O pin i~input cannot meet the timing constraints due to conflicting requirements. The I/O "
          "pin is a PLL compensated I/O, but the setup/hold requirements are in conflict with the source PLL "
          "mode(source synchronous or ZDB)."}},
    };
    for (const bool through_companion : {false, true}) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(c.what);
            open(pins());
            graph();
            if (through_companion) {
                suite::delay_chain_config().companions["i~input"] = "c~input";
                suite::delay_chain_config().pll_compensated_atoms = {"c~input"};
            } else {
                suite::delay_chain_config().pll_compensated_atoms = {"i~input"};
            }
            FDRGN_DELAY_CHAIN_OP op(m_env.get());
            table(op, 15, c.delays);
            set("i~input", 15, 0);
            record(op, atom("i~input"), 15, edge(m_in), c.tsu, c.th);
            const std::size_t before = texts().size();
            EXPECT_TRUE(op.process_delay_chain_setting());
            EXPECT_EQ(0u, setting("i~input", 15));
            EXPECT_EQ(before, texts().size());
            // A step posts the collected messages.
            EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_PACKAGE_SKEW_COMPENSATION));
            const std::vector<std::string> all = texts();
            EXPECT_EQ(c.messages, std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
            suite::delay_chain_config() = {};
            m_env.reset();
            m_cmp.reset();
            m_design.reset();
        }
    }
    // Another kind of a compensated pad is set like any other.
    open(pins());
    graph();
    suite::delay_chain_config().pll_compensated_atoms = {"o~output"};
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    table(op, 14, {0, 500});
    set("o~output", 14, 1);
    record(op, atom("o~output"), 14, edge(m_out), -300, NONE);
    EXPECT_TRUE(op.process_delay_chain_setting());
    EXPECT_EQ(0u, setting("o~output", 14));
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, AFailedWriteFailsTheWalkWhichGoesOn) {
    open(pins());
    graph();
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    table(op, 15, {0, 500});
    table(op, 14, {500, 0});
    set("i~input", 15, 0);
    set("o~output", 14, 0);
    ASSERT_LT(atom("i~input")->get_id(), atom("o~output")->get_id());
    suite::delay_chain_config().refused_writes = {"i~input"};
    record(op, atom("i~input"), 15, edge(m_in), NONE, -200);
    FDRGN_SLACK_INFO* out = record(op, atom("o~output"), 14, edge(m_out), -300, NONE);
    EXPECT_FALSE(op.process_delay_chain_setting());
    EXPECT_EQ(0u, setting("i~input", 15));
    EXPECT_EQ(1u, setting("o~output", 14));
    EXPECT_EQ(200, out->tsu_slack);
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, DriversWithoutWork) {
    // The user's option 907 off (or absent) with timing on: a notice and
    // success; without timing: failure. Neither asks for timing or writes.
    struct CASE {
        const char* option;  // "" absent
        const char* timing;
        bool result;
    };
    const CASE cases[] = {{"", "on", true}, {"off", "on", true}, {"on", "off", false}, {"off", "off", false}};
    for (const bool estimate : {true, false}) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(estimate ? "estimate " : "request ") + c.option + " " + c.timing);
            SETTINGS_SCOPE s({{"suite_timing_driven_compile", c.timing}});
            DESIGN_BUILDER b = pins();
            if (*c.option) b.assignment("#907", c.option);
            open(b);
            set("i~input", 15, 5);
            FDRGN_DELAY_CHAIN_OP op(m_env.get());
            suite_test::clear_calls();
            const std::size_t before = suite_test::debug_lines("FDRGN").size();
            EXPECT_EQ(c.result, estimate ? op.resolve_using_estimate_timing() : op.resolve_using_timing_req());
            const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
            const bool notice = std::find(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                                          "AUTO DELAY CHAIN turned OFF by user") != lines.end();
            EXPECT_EQ(c.result, notice);
            EXPECT_TRUE(suite_test::calls("FITCC_ENV::get_tdc_utility").empty());
            EXPECT_EQ(5u, setting("i~input", 15));
            EXPECT_TRUE(op.get_auto_delay_chain_vec()->empty());
            m_env.reset();
            m_cmp.reset();
            m_design.reset();
        }
    }
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, DriversNeedTheDefaultSectionAndATimingUtility) {
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    open(pins().assignment("#907", "on"));
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    suite_test::script("FITCC_ENV::get_tdc_utility_or_create_if_necessary", {false});
    EXPECT_INTERNAL_ERROR(op.resolve_using_estimate_timing(), "tdc_utility != NULL");
    suite_test::script("FITCC_ENV::get_tdc_utility_or_create_if_necessary", {false});
    EXPECT_INTERNAL_ERROR(op.resolve_using_timing_req(), "tdc_utility != NULL");
    suite::project_close();
    EXPECT_INTERNAL_ERROR(op.resolve_using_estimate_timing(), "default_section != 0");
    EXPECT_INTERNAL_ERROR(op.resolve_using_timing_req(), "default_section != 0");
}

TEST_F(FDRGN_DELAY_CHAIN_RESOLVE, TimingRequestByFamilyTrait) {
    // Without trait 159 the delays are annotated again and the request is
    // invoke mode 2 with its first flag on; with it, mode 3 and the first
    // flag is the compiler's boolean query, without annotation.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    for (const bool trait : {false, true}) {
        SCOPED_TRACE(trait);
        std::string part = "duskar_t1";
        if (trait) {
            part = "dc_trait_t1";
            suite_test::DEVICE_BUILDER d(part);
            d.family(static_cast<DEV_FAMILY_ENUM>(28)).family_trait(159).bool_data(53, true);
            d.register_part();
        }
        DESIGN_BUILDER b(part);
        b.io_in("i").assignment("#907", "on");
        open(b);
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        suite_test::clear_calls();
        suite_test::script("CMP_FACADE::get_boolean_query", {true});
        suite_test::script("FITCC_ENV::get_tdc_utility_or_create_if_necessary", {false});
        EXPECT_INTERNAL_ERROR(op.resolve_using_timing_req(), "tdc_utility != NULL");
        const std::vector<std::string> annotation = suite_test::calls("fitcc_re_annotate_delay");
        const std::vector<std::string> request = suite_test::calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary");
        ASSERT_EQ(1u, request.size());
        EXPECT_EQ(trait ? 0u : 1u, annotation.size());
        EXPECT_NE(std::string::npos, request[0].find(trait ? "(0, 3, set 5, true, false, true, false, null, false, false)"
                                                           : "(0, 2, set 5, true, false, true, false, null, false, false)"))
            << request[0];
        EXPECT_EQ(trait ? 1u : 0u, suite_test::calls("CMP_FACADE::get_boolean_query").size());
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

}  // namespace
