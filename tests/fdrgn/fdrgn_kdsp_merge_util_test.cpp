// DSP merge utilities of the three families on built designs: which pairs of
// one-multiplier MACs may share a DSP block, and the rewiring of a merged
// pair onto the kept MAC's second multiplier.
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_mac_merge_util_br.h"
#include "fitter/fdrgn/fdrgn_mac_merge_util_cv.h"
#include "fitter/fdrgn/fdrgn_mac_merge_util_dk.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_mac.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;
using MAC_INPUT = DESIGN_BUILDER::MAC_INPUT;

// The tests build netlists of one-multiplier MACs fed by a common source MAC, then ask a family's
// merge utility whether two of them may share a DSP block, and in some tests carry out the merge.
// builder(), mac() and clock() describe the netlist, build() turns it into a design with facade,
// environment and utility, and can_merge() or mode() query the result. The kept MAC is usually
// "top|k" and the absorbed one "top|a". Table tests call next_case() before each row, because the
// design and the world are shared state.
constexpr std::uint32_t SRC_OUT = 800;
constexpr std::uint32_t CLK = 7;
constexpr std::uint32_t ENA = 8;
constexpr std::uint32_t CLR = 6;

enum class FAMILY { CV, BR, DK };

// The part name given to the design builder has to agree with the utility class that build() picks
// for the same family.
const char* part_of(FAMILY f) { return f == FAMILY::CV ? "corvel_s1" : f == FAMILY::BR ? "brisa_s1" : "duskar_s1"; }

// The helpers that shape a netlist are static so that the captureless lambdas in
// PairChecksPerFamily can call them. The members build on one another in the order they are
// declared, and are released in reverse.
class FDRGN_KDSP_MERGE_UTIL_TEST : public suite_test::WORLD_TEST {
protected:
    // Signal k of the design: bit k of a source MAC's output 800.
    static DESIGN_BUILDER builder(FAMILY f) {
        DESIGN_BUILDER b(part_of(f));
        // Forty bits give signals 0 to 39. Operands use the low ones, and the tests take 30 and up
        // for clocks, enables, clears and other single inputs.
        b.mac("top|src", 0, {}, {{SRC_OUT, 40}});
        return b;
    }
    // A one-multiplier mode-2 MAC with 18-bit operands on signals from..,
    // `clocks` clock and enable bits, its input registers on clock/enable 1.
    static void mac(DESIGN_BUILDER& b, const std::string& name, unsigned clocks = 1, unsigned from = 0,
                    std::vector<MAC_INPUT> extra = {}) {
        // Operand 408 starts unsigned and 409 signed, which the merge test relies on when it
        // checks signedness.
        std::vector<MAC_INPUT> in = {{408, 18, 0, false, 1, 1}, {409, 18, 0, true, 1, 1}};
        // Clock and enable ports get the same width. Bits that no one connects later count as free
        // indexes for a merge.
        if (clocks) {
            in.push_back({CLK, clocks});
            in.push_back({ENA, clocks});
        }
        in.insert(in.end(), extra.begin(), extra.end());
        b.mac(name, 2, in, {{363, 37}});
        b.param(name, CGA_KIND::BYTE, 489, 0);
        for (unsigned k = 0; k < 18; ++k) {
            b.connect("top|src", SRC_OUT, static_cast<std::uint16_t>(from + k), name, 408, static_cast<std::uint16_t>(k));
            // The second operand is shifted by one signal so that the two operands differ. With
            // from = 2, port 408 takes signals 2 to 19 and port 409 takes 3 to 20.
            b.connect("top|src", SRC_OUT, static_cast<std::uint16_t>(from + k + 1), name, 409,
                      static_cast<std::uint16_t>(k));
        }
    }
    static void clock(DESIGN_BUILDER& b, const std::string& name, unsigned index, unsigned signal) {
        // Clock indexes count from 1 but port bits from 0, so index 2 is bit 1 of the clock port.
        b.connect("top|src", SRC_OUT, static_cast<std::uint16_t>(signal), name, CLK, static_cast<std::uint16_t>(index - 1));
    }
    void build(DESIGN_BUILDER& b, FAMILY f) {
        // The order matters: the facade is made from the design, the environment from both, and
        // the utility from the environment. Settings and rule refusals for a case are put in place
        // before this call.
        m_design = b.build();
        m_cmp = suite_test::make_facade(m_design);
        m_env = suite_test::make_fitter_env(m_design, m_cmp.get());
        if (f == FAMILY::CV)
            m_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_CV>(m_env.get());
        else if (f == FAMILY::BR)
            m_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_BR>(m_env.get());
        else
            m_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_DK>(m_env.get());
    }
    std::vector<CDB_ATOM_NODE*> pair(const std::string& a = "top|k", const std::string& b = "top|a") const {
        return {m_design.atom(a), m_design.atom(b)};
    }
    bool can_merge(const std::string& a = "top|k", const std::string& b = "top|a") {
        // The utility gets a pointer to this local list, so a change of order made there does not
        // reach the caller. Tests that look at the order afterwards hold their own list.
        const std::vector<CDB_ATOM_NODE*> p = pair(a, b);
        return m_util->can_merge_mac_atoms(&p, nullptr);
    }
    int mode(const std::string& name) { return m_util->get_mergeable_mode_of_atom(m_design.atom(name)); }
    // Drops the objects of one case and starts the world afresh.
    void next_case() {
        m_util.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
        // The world is reset only once everything built on it is gone. The base class does this
        // work between tests, but table rows within one test need it here.
        suite::world_reset();
    }
    void TearDown() override {
        m_util.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
        suite_test::WORLD_TEST::TearDown();
    }

    suite_test::DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
    std::unique_ptr<FDRGN_KDSP_MERGE_UTIL_INTERFACE> m_util;
};

// First in the file: the setting is read once per class and process, and no
// other case here builds a BR utility before it.
TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, ScanChainsOffMakeAChainedMacUnmergeable) {
    suite_test::SETTINGS_SCOPE off({{"fdrgn_mac_merge_enable_scanchains", "off"}});
    // Both ends of the chain must be refused, upstream and downstream alike, while the unchained
    // third MAC keeps its mode 2.
    DESIGN_BUILDER b = builder(FAMILY::BR);
    mac(b, "top|k");
    mac(b, "top|a");
    mac(b, "top|c");
    b.scan_chain("top|k", "top|a", 18);
    build(b, FAMILY::BR);
    EXPECT_EQ(mode("top|k"), -1);
    EXPECT_EQ(mode("top|a"), -1);
    EXPECT_EQ(mode("top|c"), 2);
}

// The answer is the MAC's mode when it can take part in a merge and -1 when it cannot. Each row
// departs from the plain MAC in one respect, so a failure points at one rule.
TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, MergeableModeOfAnAtom) {
    struct CASE {
        const char* what;
        std::vector<MAC_INPUT> extra;
        unsigned multipliers;
        unsigned basic_mode;
        bool refused_by_rules;
        int expected;
    };
    // The coefficient rows mark the limit: up to three select bits are accepted and the fourth is
    // refused.
    const std::vector<CASE> cases = {
        {"plain", {}, 1, 2, false, 2},
        {"two multipliers", {}, 2, 2, false, -1},
        {"mode 3", {}, 1, 3, false, -1},
        {"coefficient select 0 bits", {{3045, 0}}, 1, 2, false, 2},
        {"coefficient select 3 bits", {{3045, 3}}, 1, 2, false, 2},
        {"coefficient select 4 bits", {{3045, 4}}, 1, 2, false, -1},
        {"unsupported input 3198 driven", {{3198, 1}}, 1, 2, false, -1},
        // A tie to the port's default leaves it unused.
        {"unsupported input 3198 tied to GND", {{3198, 1}}, 1, 2, false, 2},
        {"unsupported input 3198 tied to VCC", {{3198, 1}}, 1, 2, false, -1},
        {"taking the MAC out refused", {}, 1, 2, true, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        DESIGN_BUILDER b = builder(FAMILY::CV);
        mac(b, "top|m", 1, 0, c.extra);
        // mac() has already set up one multiplier and mode 2, so only rows that differ override
        // them.
        if (c.multipliers != 1) b.param("top|m", CGA_KIND::UINT, CGA_UINT_MAC_NUM_MULTIPLIERS, c.multipliers);
        if (c.basic_mode != 2) b.param("top|m", CGA_KIND::ENUM, CGA_ENUM_MAC_MODE, c.basic_mode);
        const std::string what = c.what;
        // The row's label decides the wiring, so rewording a label can change the case. GND and
        // VCC have to be looked for first, because those labels contain 3198 too and would
        // otherwise end up in the branch that drives the port.
        if (what.find("GND") != std::string::npos)
            b.tie("top|m", 3198, 0, CDB_ATOM_TIE_GND);
        else if (what.find("VCC") != std::string::npos)
            b.tie("top|m", 3198, 0, CDB_ATOM_TIE_VCC);
        else if (what.find("3198") != std::string::npos)
            b.connect("top|src", SRC_OUT, 39, "top|m", 3198, 0);
        if (c.refused_by_rules) suite::atom_mod_rules_config().refuse_atom("top|m", {0}, 39);
        build(b, FAMILY::CV);
        EXPECT_EQ(mode("top|m"), c.expected);
    }
}

TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, PairChecksPerFamily) {
    struct CASE {
        const char* what;
        FAMILY family;
        // A plain function pointer keeps the table simple, but it means a shape cannot capture
        // anything.
        void (*shape)(DESIGN_BUILDER&);
        bool expected;
    };
    const std::vector<CASE> cases = {
        {"same clock", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             // Signal 30 feeds clock index 1 on both sides, so the absorbed MAC can use that index
             // and needs no free one.
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             clock(b, "top|k", 1, 30);
             clock(b, "top|a", 1, 30);
         },
         true},
        {"other clock, a free index on the kept MAC", FAMILY::BR,
         [](DESIGN_BUILDER& b) {
             // Two clock bits with only the first driven leave index 2 open for signal 31.
             mac(b, "top|k", 2);
             mac(b, "top|a", 1, 2);
             clock(b, "top|k", 1, 30);
             clock(b, "top|a", 1, 31);
         },
         true},
        {"other clock, no free index", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             // The single clock bit is taken by signal 30, which leaves no place for signal 31.
             mac(b, "top|k", 1);
             mac(b, "top|a", 1, 2);
             clock(b, "top|k", 1, 30);
             clock(b, "top|a", 1, 31);
         },
         false},
        // Two absorbed clocks (3 and 4) beyond the kept MAC's count must not
        // both take its one free index.
        {"absorbed MAC with more clocks", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             mac(b, "top|k", 2);
             mac(b, "top|a", 4, 2, {});
             // The operands are moved to clocks 3 and 4, on signals 31 and 32. Both differ from
             // signal 30, and the kept MAC has only index 2 to offer, so one of them is left
             // without a place.
             b.param("top|a", CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, 3, 408);
             b.param("top|a", CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, 4, 409);
             clock(b, "top|k", 1, 30);
             clock(b, "top|a", 3, 31);
             clock(b, "top|a", 4, 32);
         },
         false},
        {"clock index beyond the last", FAMILY::BR,
         [](DESIGN_BUILDER& b) {
             mac(b, "top|k", 4);
             mac(b, "top|a", 4, 2);
             // The clock port has four bits, so index 7 points past its end and the pair must be
             // refused.
             b.param("top|a", CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, 7, 409);
         },
         false},
        {"DK: other first clock", FAMILY::DK,
         [](DESIGN_BUILDER& b) {
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             clock(b, "top|k", 1, 30);
             clock(b, "top|a", 1, 31);
         },
         false},
        {"DK: other enable, a free enable on the kept MAC", FAMILY::DK,
         [](DESIGN_BUILDER& b) {
             // Both clocks are on signal 30 and only the enables differ, 33 against 34. The
             // undriven second enable bit of the kept MAC can take the absorbed one.
             mac(b, "top|k", 2);
             mac(b, "top|a", 1, 2);
             clock(b, "top|k", 1, 30);
             clock(b, "top|a", 1, 30);
             b.connect("top|src", SRC_OUT, 33, "top|k", ENA, 0);
             b.connect("top|src", SRC_OUT, 34, "top|a", ENA, 0);
         },
         true},
        {"clear driven on one side only", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             // The kept MAC has no clear port at all, which counts as a difference from the driven
             // clear on the other side.
             mac(b, "top|k");
             mac(b, "top|a", 1, 2, {{CLR, 1}});
             b.connect("top|src", SRC_OUT, 35, "top|a", CLR, 0);
         },
         false},
        {"clear types differ, CV", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             // This is the same netlist as in the BR row that follows; only the family changes the
             // answer from accepted to refused.
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             b.param("top|a", CGA_KIND::ENUM, CGA_ENUM_MAC_CLEAR_TYPE, 1);
         },
         true},
        {"clear types differ, BR", FAMILY::BR,
         [](DESIGN_BUILDER& b) {
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             b.param("top|a", CGA_KIND::ENUM, CGA_ENUM_MAC_CLEAR_TYPE, 1);
         },
         false},
        {"pre-adder on one side", FAMILY::DK,
         [](DESIGN_BUILDER& b) {
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             b.param("top|a", CGA_KIND::BOOL, CGA_BOOL_MAC_PREADDER_USED, 1);
         },
         false},
        {"coefficients on both sides", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             // Two select bits stay within the limit of three checked in MergeableModeOfAnAtom, so
             // the row tests only that both sides use coefficients.
             mac(b, "top|k", 1, 0, {{3045, 2}});
             mac(b, "top|a", 1, 2, {{3045, 2}});
             b.param("top|k", CGA_KIND::BOOL, CGA_BOOL_MAC_COEFFICIENT_USED, 1);
             b.param("top|a", CGA_KIND::BOOL, CGA_BOOL_MAC_COEFFICIENT_USED, 1);
         },
         true},
        {"scan chain between the two", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             b.scan_chain("top|k", "top|a", 18);
         },
         true},
        {"scan chain to a third MAC", FAMILY::CV,
         [](DESIGN_BUILDER& b) {
             // The chain leaves the kept MAC for one that is not its partner, so the pair is
             // refused. A chain that runs through the pair and goes on from the downstream MAC is
             // accepted, as ChainedPairKeepsTheUpstreamMac shows.
             mac(b, "top|k");
             mac(b, "top|a", 1, 2);
             mac(b, "top|c", 1, 4);
             b.scan_chain("top|k", "top|c", 18);
         },
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        DESIGN_BUILDER b = builder(c.family);
        c.shape(b);
        build(b, c.family);
        EXPECT_EQ(can_merge(), c.expected);
    }
}

TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, OtherDspAtomIsAWholeBlockAndNeverMerges) {
    DESIGN_BUILDER b = builder(FAMILY::DK);
    mac(b, "top|m");
    b.other_dsp("top|d");
    build(b, FAMILY::DK);
    // A MAC with one multiplier counts as half a block, so two of them fill one. The other DSP
    // atom takes a whole block, which leaves nothing to share.
    EXPECT_EQ(m_util->get_usage_estimation(m_design.atom("top|d")), 1.0);
    EXPECT_EQ(m_util->get_usage_estimation(m_design.atom("top|m")), 0.5);
    EXPECT_EQ(mode("top|d"), -1);
}

TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, ScriptedRefusalOfTheMergeRefusesThePair) {
    // Apart from the scripted answer this pair has nothing against it: the same shape passes in
    // the table above even with different clear types.
    DESIGN_BUILDER b = builder(FAMILY::CV);
    mac(b, "top|k");
    mac(b, "top|a", 1, 2);
    build(b, FAMILY::CV);
    suite_test::script("FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge", {false});
    EXPECT_FALSE(can_merge());
}

TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, MergeMovesTheAbsorbedMacOntoMultiplierOne) {
    DESIGN_BUILDER b = builder(FAMILY::CV);
    // The second clock and enable bits are left open here so that the absorbed MAC's signals 31
    // and 32 have somewhere to go.
    mac(b, "top|k", 2);
    mac(b, "top|a", 1, 2);
    clock(b, "top|k", 1, 30);
    clock(b, "top|a", 1, 31);
    b.connect("top|src", SRC_OUT, 32, "top|a", ENA, 0);
    // Making 408 signed as well lets the test expect both moved operands to be signed, and shows
    // that the flag travels with its port.
    b.param("top|a", CGA_KIND::BOOL, CGA_BOOL_MAC_INPUT_SIGNED, 1, 408);
    b.ff("top|r");
    b.mac("top|obs_user", 0, {{412, 1}});
    build(b, FAMILY::CV);
    CDB_ATOM_NODE* a = m_design.atom("top|a");
    CDB_ATOM_NODE* k = m_design.atom("top|k");
    // Fan-out of the absorbed result bit 5 and of an observable output.
    a->get_output_term_by_type(363, 5)->insert_fanout(m_design.atom("top|r")->create_input_term(CDB_IPORT_D, 0));
    CUT_MAC_UNIFIED_UTIL util;
    a->create_output_term(util.get_observable_port_type(408, 0), 3)
        ->insert_fanout(m_design.atom("top|obs_user")->get_input_term_by_type(412, 0));
    // The sources are noted before the merge, because afterwards the absorbed MAC is no longer
    // linked and cannot be asked.
    const CDB_ATOM_OTERM* a408_3 = a->get_input_term_by_type(408, 3)->get_source();
    const CDB_ATOM_OTERM* clk_a = a->get_input_term_by_type(CLK, 0)->get_source();

    std::vector<CDB_ATOM_NODE*> p = pair();
    ASSERT_TRUE(m_util->can_merge_mac_atoms(&p, nullptr));
    EXPECT_TRUE(m_util->merge_mac_atoms(&p, 2));
    EXPECT_EQ(p[0], k);

    // The absorbed ports move to the second multiplier with bit numbers unchanged: 408 becomes
    // 410, 409 becomes 411, and result 363 becomes 364.
    EXPECT_EQ(k->get_input_term_by_type(410, 3)->get_source(), a408_3);
    EXPECT_EQ(util.get_input_port_width(k, 410), 18u);
    EXPECT_EQ(util.get_input_port_width(k, 411), 18u);
    EXPECT_TRUE(util.is_signed_input_port(k, 410));
    EXPECT_TRUE(util.is_signed_input_port(k, 411));
    EXPECT_EQ(util.get_output_port_width(k, 364), 37u);
    // Readers of the absorbed MAC must now hang on the kept one, here through the moved result
    // port 364.
    EXPECT_EQ(m_design.atom("top|r")->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node(), k);
    EXPECT_EQ(m_design.atom("top|r")->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_port_type(), 364u);
    const CDB_ATOM_OTERM* obs = m_design.atom("top|obs_user")->get_input_term_by_type(412, 0)->get_source();
    ASSERT_NE(obs, nullptr);
    EXPECT_EQ(obs->get_node(), k);
    // The observable output follows its operand: the port type derived from 408 is replaced by the
    // one derived from 410.
    EXPECT_EQ(obs->get_port_type(), util.get_observable_port_type(410, 0));
    // The absorbed clock and enable took the kept MAC's free index 2.
    EXPECT_EQ(util.get_input_port_clock(k, 410), 2);
    // Index 2 is bit 1 of the clock port, which must now carry the very signal that fed the
    // absorbed MAC's bit 0.
    EXPECT_EQ(k->get_input_term_by_type(CLK, 1)->get_source(), clk_a);
    EXPECT_NE(k->get_input_term_by_type(ENA, 1)->get_source(), nullptr);
    // The kept MAC's own operand stays on its first clock; only the moved operands use the new
    // index.
    EXPECT_EQ(util.get_input_port_clock(k, 408), 1);
    EXPECT_FALSE(a->is_linked());

    const std::vector<std::string> rows = suite_test::calls("FITCC_RDB_TABLE::add_netlist_modification");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("action 12"), std::string::npos) << rows[0];
    // Destroying the utility is what flushes the table, so the report can be looked up only after
    // this line.
    m_util.reset();
    EXPECT_EQ(suite_test::calls("FITCC_RDB_TABLE::flush").size(), 1u);
    const RDB_OBJECT* table = m_cmp->get_rdb_report()->get_current_folder()->find("Netlist Optimizations");
    ASSERT_NE(table, nullptr);
    // The kind is asserted first because the static_cast below does no check of its own.
    ASSERT_EQ(table->get_kind(), RDB_OBJECT::TABLE);
    const auto& written = static_cast<const RDB_TABLE_OBJECT*>(table)->get_rows();
    ASSERT_EQ(written.size(), 1u);
    // Column 0 names the absorbed MAC and column 3 the one that took it in.
    EXPECT_EQ(written[0][0], "top|a");
    EXPECT_EQ(written[0][3], "top|k");
}

// The merge keeps the upstream MAC, so the clocks are checked that way
// round: the downstream MAC's second clock has no free index upstream.
TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, ChainedPairIsCheckedInTheOrderItIsMerged) {
    DESIGN_BUILDER b = builder(FAMILY::CV);
    mac(b, "top|up", 1);
    mac(b, "top|down", 2, 2);
    // Operand 408 of the downstream MAC needs clock 2 on signal 31, but the upstream MAC has a
    // single clock bit, used by signal 30. Checked the other way round, the pair would pass, since
    // the upstream clock matches the downstream index 1.
    b.param("top|down", CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, 2, 408);
    clock(b, "top|up", 1, 30);
    clock(b, "top|down", 1, 30);
    clock(b, "top|down", 2, 31);
    b.scan_chain("top|up", "top|down", 18);
    build(b, FAMILY::CV);
    // Both argument orders must be refused, because the chain and not the caller decides which MAC
    // is kept.
    EXPECT_FALSE(can_merge("top|down", "top|up"));
    EXPECT_FALSE(can_merge("top|up", "top|down"));
}

TEST_F(FDRGN_KDSP_MERGE_UTIL_TEST, ChainedPairKeepsTheUpstreamMac) {
    for (FAMILY f : {FAMILY::CV, FAMILY::DK}) {
        SCOPED_TRACE(part_of(f));
        next_case();
        DESIGN_BUILDER b = builder(f);
        mac(b, "top|up");
        mac(b, "top|down", 1, 2);
        mac(b, "top|next", 1, 4);
        b.scan_chain("top|up", "top|down", 18);
        // The third MAC reads the chain from the one that will be absorbed, so the merge has to
        // hand this connection over to the kept MAC.
        b.scan_chain("top|down", "top|next", 18);
        build(b, f);
        // The list names the downstream MAC first on purpose; after the merge the upstream one
        // must stand in front.
        std::vector<CDB_ATOM_NODE*> p = pair("top|down", "top|up");
        ASSERT_TRUE(m_util->can_merge_mac_atoms(&p, nullptr));
        m_util->merge_mac_atoms(&p, 2);
        CDB_ATOM_NODE* up = m_design.atom("top|up");
        EXPECT_EQ(p[0], up);
        // One chain bit, number 7, stands for all 18: its source must now be the upstream MAC.
        const CDB_ATOM_OTERM* scan = m_design.atom("top|next")->get_input_term_by_type(244, 7)->get_source();
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->get_node(), up);
        // Starting from 0 means that the expected 1 can only come from the stored parameter.
        std::uint8_t chained = 0;
        EXPECT_TRUE(cga_current_interface()->get_byte_data(up, 483, &chained));
        EXPECT_EQ(chained, 1);
        CUT_MAC_UNIFIED_UTIL util;
        // The families differ in what remains of the second multiplier's port 411: it has no bits
        // on DK and keeps its full 18 on CV.
        EXPECT_EQ(util.get_input_port_width(up, 411), f == FAMILY::DK ? 0u : 18u);
    }
}

}  // namespace
