// MAC sign extension on built designs: signed operands widened to their
// natural width from the sign bit, the scan chain widened with them on the
// Duskar and Brisa families, and the coefficient-select copy in the 27x27 mode.
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_mac_sign_extension.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_mac.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;

// Forty bits of this port exist on the source MAC, and the tests tap bits 0 to 17 for operands and
// bits 30 and 31 for register D and clock.
constexpr std::uint32_t SRC_OUT = 800;  // outputs of the source MAC drive the operands
// Scan output port of a MAC; scan_chain wires it bit by bit to port 244 of the next MAC, so both
// ends have to grow together.
constexpr std::uint32_t SCAN_OUT = 223;
constexpr std::uint32_t SCAN_IN = 244;

// Shared steps of the tests: builder() starts a design, feed() wires operand bits, build() turns
// it into a netlist with its facade and environment, and work() runs the operation once. The
// checks then compare oterm pointers, so they prove that a new bit hangs on the very same signal
// and not merely on one of equal name.
class FDRGN_MAC_SIGN_EXT : public suite_test::WORLD_TEST {
protected:
    // A source MAC "top|src" whose output 800[k] drives operand bits.
    static DESIGN_BUILDER builder(const std::string& part = "duskar_s1") {
        DESIGN_BUILDER b(part);
        b.mac("top|src", 0, {}, {{SRC_OUT, 40}});
        return b;
    }
    // Bits 0 .. bits-1 of the port from source bits from .. from+bits-1.
    static void feed(DESIGN_BUILDER& b, const std::string& mac, std::uint32_t port, unsigned bits, unsigned from = 0) {
        // The loop wires exactly the bits asked for and does not look at the port's declared
        // width. Feeding 17 bits to a port of width 18 therefore leaves bit 17, the sign bit,
        // without a source.
        for (unsigned k = 0; k < bits; ++k)
            b.connect("top|src", SRC_OUT, static_cast<std::uint16_t>(from + k), mac, port, static_cast<std::uint16_t>(k));
    }
    // The order matters: the facade is made from the finished design, and the environment takes
    // both the design and the raw facade pointer. A test that builds more than once must drop the
    // old environment and facade first, because the first assignment here replaces the design
    // under them.
    void build(DESIGN_BUILDER& b) {
        m_design = b.build();
        m_cmp = suite_test::make_facade(m_design);
        m_env = suite_test::make_fitter_env(m_design, m_cmp.get());
    }
    bool work() {
        FDRGN_MAC_SIGN_EXTENSION op(m_env.get());
        return op.work();
    }
    // Released in reverse order of build(), so nothing is left that refers to a design already
    // replaced. The base class comes last, once the test's own objects are gone.
    void TearDown() override {
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
        suite_test::WORLD_TEST::TearDown();
    }
    const CDB_ATOM_OTERM* source(const std::string& mac, std::uint32_t port, unsigned bit) const {
        // The atom must exist, as it is used unchecked. A missing term and a term without a source
        // both give nullptr, so tests that must prove a term was not created ask for the term
        // itself.
        const CDB_ATOM_ITERM* t = m_design.atom(mac)->get_input_term_by_type(port, static_cast<std::uint16_t>(bit));
        return t ? t->get_source() : nullptr;
    }
    CDB_ATOM_OTERM* src(unsigned bit) const { return m_design.oterm("top|src", SRC_OUT, static_cast<std::uint16_t>(bit)); }
    // Gives the width recorded for the port, not the number of connected bits: a port declared
    // with 18 bits and fed with 17 still reports 18.
    unsigned width(const std::string& mac, std::uint32_t port) const {
        return CUT_MAC_UNIFIED_UTIL().get_input_port_width(m_design.atom(mac), port);
    }
    unsigned out_width(const std::string& mac, std::uint32_t port) const {
        return CUT_MAC_UNIFIED_UTIL().get_output_port_width(m_design.atom(mac), port);
    }

    // Declared in the order of dependence, so that implicit destruction also runs environment,
    // facade, design.
    suite_test::DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
};

TEST_F(FDRGN_MAC_SIGN_EXT, SignedPortsGrowToTheirNaturalWidthFromTheSignBit) {
    DESIGN_BUILDER b = builder();
    // 408 signed 18 -> 27; 409 unsigned; 410 signed without a natural width;
    // 3043 signed of width 0; 411 signed 18 -> 24, its sign bit from register r1.
    b.mac("top|m", 0,
          {{408, 18, 27, true}, {409, 18, 27, false}, {410, 18, 0, true}, {3043, 0, 27, true}, {411, 18, 24, true}});
    feed(b, "top|m", 408, 18);
    feed(b, "top|m", 409, 18);
    feed(b, "top|m", 410, 18);
    // One bit short on purpose: bits 0 to 16 come from the source MAC, and bit 17 is wired to
    // register r1 below.
    feed(b, "top|m", 411, 17);
    // Both registers take D from 800[30] and the clock from 800[31]. That makes their outputs
    // equivalent although they are different signals, which is the case the run must accept on
    // 411[21].
    b.ff("top|r1").ff("top|r2");
    for (const char* r : {"top|r1", "top|r2"})
        b.connect("top|src", SRC_OUT, 30, r, CDB_IPORT_D).connect("top|src", SRC_OUT, 31, r, CDB_IPORT_CLK);
    b.connect("top|r1", CDB_OPORT_Q, 0, "top|m", 411, 17);
    build(b);
    // Already there: 411[20] carries the sign signal, 411[21] an equivalent register's.
    CDB_ATOM_NODE* m = m_design.atom("top|m");
    // These two terms lie above the port's width of 18 but inside the range 18 to 23 that the
    // extension fills, so the run meets them as already connected bits.
    m->create_input_term(411, 20)->set_source(m_design.oterm("top|r1", CDB_OPORT_Q));
    m->create_input_term(411, 21)->set_source(m_design.oterm("top|r2", CDB_OPORT_Q));

    ASSERT_TRUE(work());

    EXPECT_EQ(27u, width("top|m", 408));
    // Bits 0 to 17 keep their own source and bits 18 to 26 all take 800[17], the old top bit.
    for (unsigned k = 0; k < 27; ++k) EXPECT_EQ(src(k < 18 ? k : 17), source("top|m", 408, k)) << "408[" << k << "]";
    EXPECT_EQ(18u, width("top|m", 409));
    EXPECT_EQ(nullptr, m->get_input_term_by_type(409, 18));
    EXPECT_EQ(18u, width("top|m", 410));
    EXPECT_EQ(nullptr, m->get_input_term_by_type(410, 18));
    // A port of width 0 has no top bit to copy from, so it stays empty even though it is signed
    // and has a natural width of 27.
    EXPECT_EQ(0u, width("top|m", 3043));
    EXPECT_EQ(nullptr, m->get_input_term_by_type(3043, 1));
    EXPECT_EQ(24u, width("top|m", 411));
    const CDB_ATOM_OTERM* r1 = m_design.oterm("top|r1", CDB_OPORT_Q);
    // Bit 21 is left out of the list because it keeps r2; the equivalent signal is accepted and
    // not replaced by r1.
    for (unsigned k : {18u, 19u, 20u, 22u, 23u}) EXPECT_EQ(r1, source("top|m", 411, k)) << "411[" << k << "]";
    EXPECT_EQ(m_design.oterm("top|r2", CDB_OPORT_Q), source("top|m", 411, 21));
    EXPECT_EQ(nullptr, m->get_input_term_by_type(411, 24));

    // Copies go through the utility of algorithm 9; the MAC is reported once per copy.
    EXPECT_EQ(9u + 4u, suite_test::calls("AMM_ATOM_MOD_UTILITY::copy_iterm_connection").size());
    // The sign bit, width - 1 = 17, is the origin, and the lowest new bit is filled first.
    EXPECT_EQ("AMM_ATOM_MOD_UTILITY::copy_iterm_connection(top|m.MAC_IN_408[17], top|m.MAC_IN_408[18])",
              suite_test::calls("AMM_ATOM_MOD_UTILITY::copy_iterm_connection").front());
    // Port 408 gets 9 copies for bits 18 to 26. Port 411 needs bits 18 to 23, but 20 and 21 are
    // already connected, which leaves 4. Together that is 13; a bit that was already there causes
    // neither a copy nor a report.
    EXPECT_EQ(13, fdrgn_test::count(suite_test::calls("FITCC_ENV::indicate_that_atom_netlist_is_modified"),
                                    "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|m, false, false)"));
    EXPECT_TRUE(fdrgn_test::in_order(suite_test::debug_lines("FDRGN"),
                                     {"START MAC Sign Extension:", "\tMAC Sign Extension Summary:",
                                      "\t\tNumber of MACs of mode 0: 2", "\t\t\tnumber of these sign extended: 2"}))
        << ::testing::PrintToString(suite_test::debug_lines("FDRGN"));
}

TEST_F(FDRGN_MAC_SIGN_EXT, ABitWithAnotherSignalWhereTheSignGoesIsAnInternalError) {
    DESIGN_BUILDER b = builder();
    b.mac("top|m", 0, {{408, 18, 27, true}});
    feed(b, "top|m", 408, 18);
    build(b);
    // Bit 25 falls in the range 18 to 26 to be filled, yet carries 800[3] where the sign is
    // 800[17]. The signals differ and neither comes from a register, so both halves of the
    // asserted condition fail.
    m_design.atom("top|m")->create_input_term(408, 25)->set_source(src(3));
    EXPECT_INTERNAL_ERROR(work(),
                          "iterms_are_identical(mac, mac, existing_iterm, iterm_to_copy) || "
                          "iterms_are_from_different_but_equivalent_registers(mac, mac, existing_iterm, iterm_to_copy)");
}

TEST_F(FDRGN_MAC_SIGN_EXT, AnUnconnectedSignBitStopsTheRunAndEarlierChangesStay) {
    DESIGN_BUILDER b = builder();
    for (const char* m : {"top|a", "top|b", "top|c"}) {
        b.mac(m, 0, {{408, 18, 27, true}});
        // Only the middle MAC lacks its sign bit, so the test can tell the MAC handled before the
        // failure from the one after it.
        feed(b, m, 408, std::string(m) == "top|b" ? 17 : 18);
    }
    build(b);
    {
        // The setting and the temporary directory last for this block only; the checks below run
        // with both restored.
        suite_test::SETTINGS_SCOPE debug({{"fdrgn_mac_sign_ext_debug", "on"}});
        fdrgn_test::SCOPED_TEMP_CWD cwd;
        EXPECT_FALSE(work());
    }
    // There is no rollback: the first MAC keeps its 27 bits, the failing one stays at 18, and the
    // third is never reached.
    EXPECT_EQ(27u, width("top|a", 408));
    EXPECT_EQ(18u, width("top|b", 408));
    EXPECT_EQ(18u, width("top|c", 408));
    EXPECT_EQ(std::vector<std::string>{"Illegal DSP atom top|b with unconnected inputs"}, suite_test::message_texts(0));
    // The call is made for top|b as well, so it comes before the failure is found, and it is
    // missing for top|c because the run has ended. The list also fixes the visiting order as the
    // order of creation.
    EXPECT_EQ((std::vector<std::string>{"cut_add_observable_oterms(top|src)", "cut_add_observable_oterms(top|a)",
                                        "cut_add_observable_oterms(top|b)"}),
              suite_test::calls("cut_add_observable_oterms"));
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    EXPECT_TRUE(fdrgn_test::in_order(lines, {"START MAC Sign Extension:",
                                             "FDRGN_MAC_SIGN: Copy iterm to MAC " +
                                                 std::to_string(m_design.atom("top|a")->get_id()) + ", Port 408, Iterm 18",
                                             "Error: Could not sign extend MAC " +
                                                 std::to_string(m_design.atom("top|b")->get_id()),
                                             "\tMAC Sign Extension Summary:", "\t\tNumber of MACs of mode 0: 3",
                                             "\t\t\tnumber of these sign extended: 1"}))
        << ::testing::PrintToString(lines);
    // The debug dumps before and after.
    EXPECT_EQ(2u, suite_test::calls("CUT_ATOM_DUMPER::dump_current_atom_netlist(fdrgn_mac_").size());
}

// The rule behind the table: the family must be Duskar or Brisa and the scan output must be
// chained. Port 409 then qualifies in mode 9 with 483 clear or in mode 0 with 483 set, and port
// 411 in mode 0 with 483 clear. The operand itself grows in every row.
TEST_F(FDRGN_MAC_SIGN_EXT, ScanChainWidensOnlyForItsFamiliesPortsAndModes) {
    struct CASE {
        const char* part;
        std::uint32_t port;
        unsigned mode;
        bool p483;
        bool chained;
        bool widened;
    };
    const CASE cases[] = {
        {"duskar_s1", 409, 9, false, true, true},   {"duskar_s1", 409, 9, true, true, false},
        {"duskar_s1", 409, 0, true, true, true},    {"duskar_s1", 409, 0, false, true, false},
        {"duskar_s1", 411, 0, false, true, true},   {"duskar_s1", 411, 4, false, true, false},
        {"duskar_s1", 411, 0, true, true, false},   {"duskar_s1", 408, 0, true, true, false},
        {"brisa_s1", 409, 9, false, true, true},    {"corvel_s1", 409, 9, false, true, false},
        {"duskar_s1", 409, 9, false, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " port " + std::to_string(c.port) + " mode " + std::to_string(c.mode) +
                     (c.p483 ? " 483" : "") + (c.chained ? " chained" : ""));
        DESIGN_BUILDER b = builder(c.part);
        // The operand source parameter is set to 1 for two reasons: a mode 9 MAC without it is an
        // internal error, and a nonzero value keeps the coefficient copy out of this test.
        b.mac("top|m", c.mode, {{c.port, 18, 27, true}}, {{SCAN_OUT, 18}})
            .mac("top|n", 0, {{SCAN_IN, 18}})
            .param("top|m", CGA_KIND::ENUM, CGA_ENUM_OPERAND_SOURCE_MAX, 1);
        // When the flag is false the parameter is not written at all, so those rows cover an
        // absent 483, not a stored zero.
        if (c.p483) b.param("top|m", CGA_KIND::BYTE, 483, 1);
        if (c.chained) b.scan_chain("top|m", "top|n", 18);
        feed(b, "top|m", c.port, 18);
        build(b);
        ASSERT_TRUE(work());
        EXPECT_EQ(27u, width("top|m", c.port));
        EXPECT_EQ(c.widened ? 27u : 18u, out_width("top|m", SCAN_OUT));
        EXPECT_EQ(c.widened ? 27u : 18u, width("top|n", SCAN_IN));
        const CDB_ATOM_OTERM* scan20 = m_design.atom("top|m")->get_output_term_by_type(SCAN_OUT, 20);
        // The null check is needed because without widening both sides are nullptr and would
        // compare equal. Bit 20 stands for the new bits 18 to 26.
        EXPECT_EQ(c.widened, scan20 != nullptr && source("top|n", SCAN_IN, 20) == scan20);
        // TearDown runs once per test and not per row, so each pass must release its objects
        // before the next build replaces the design.
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
}

// The first MAC widens the link to top|b in both passes. Whether top|b passes the growth on to
// top|c depends on its parameter 489, the one thing that differs between them. top|b has no
// operand ports here, so any growth of its scan output comes from the chain.
TEST_F(FDRGN_MAC_SIGN_EXT, ScanChainWideningGoesOnDownTheChainWhileTheNextMacQualifies) {
    for (bool next_489 : {true, false}) {
        SCOPED_TRACE(next_489 ? "489 set on the next MAC" : "489 clear on the next MAC");
        DESIGN_BUILDER b = builder("brisa_s1");
        b.mac("top|a", 9, {{409, 18, 27, true}}, {{SCAN_OUT, 18}})
            .mac("top|b", 0, {{SCAN_IN, 18}}, {{SCAN_OUT, 18}})
            .mac("top|c", 0, {{SCAN_IN, 18}})
            .param("top|a", CGA_KIND::ENUM, CGA_ENUM_OPERAND_SOURCE_MAX, 1)
            .param("top|b", CGA_KIND::BYTE, 483, 1)
            .scan_chain("top|a", "top|b", 18)
            .scan_chain("top|b", "top|c", 18);
        if (next_489) b.param("top|b", CGA_KIND::BYTE, 489, 1);
        feed(b, "top|a", 409, 18);
        build(b);
        ASSERT_TRUE(work());
        EXPECT_EQ(27u, width("top|b", SCAN_IN));
        // With 489 clear the wider input ends at top|b: its port 244 has 27 bits while its output
        // and the input of top|c stay at 18.
        EXPECT_EQ(next_489 ? 27u : 18u, out_width("top|b", SCAN_OUT));
        EXPECT_EQ(next_489 ? 27u : 18u, width("top|c", SCAN_IN));
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
}

TEST_F(FDRGN_MAC_SIGN_EXT, CoefficientSelectIsCopiedWithItsClockingInThe27x27Mode) {
    struct CASE {
        const char* name;
        // Selects what is compared and copied: 0 uses the clock of the two ports, 1 uses their
        // clock enable.
        int clk_param_type;
        int a_clocking;  // clock or enable of 3045, by the style
        // A 0 counts as not set and is filled from 3045; another value must equal that of 3045 or
        // the run fails.
        int b_clocking;  // of 3048 before the run
        unsigned operand_source_max;
        bool ok;
        // Separate from ok because a mismatch still copies the three data bits; the run reports
        // the error but leaves them connected.
        bool copied;
        int b_after;
    };
    const CASE cases[] = {
        {"clock style takes 3045's clock", 0, 2, 0, 0, true, true, 2},
        {"enable style takes 3045's enable", 1, 1, 0, 0, true, true, 1},
        {"same clock already there", 0, 2, 2, 0, true, true, 2},
        {"another clock is a mismatch", 0, 2, 1, 0, false, true, 1},
        {"another enable is a mismatch", 1, 1, 3, 0, false, true, 3},
        {"operand source max set: nothing", 0, 2, 0, 1, true, false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b = builder();
        DESIGN_BUILDER::MAC_INPUT a{3045, 3}, bsel{3048, 3};
        (c.clk_param_type ? a.clock_enable : a.clock) = c.a_clocking;
        (c.clk_param_type ? bsel.clock_enable : bsel.clock) = c.b_clocking;
        b.mac("top|m", 9, {a, bsel})
            .param("top|m", CGA_KIND::ENUM, CGA_ENUM_OPERAND_SOURCE_MAX, c.operand_source_max)
            .param("top|m", CGA_KIND::ENUM, CGA_ENUM_MAC_CLK_PARAM_TYPE, c.clk_param_type);
        // Starting at source bit 5 keeps bit numbers and source numbers apart, so 3048[0] has to
        // show 800[5] and not merely some bit 0. Port 3048 is not fed, so a source found there
        // comes from the run.
        feed(b, "top|m", 3045, 3, 5);
        build(b);
        // Messages pile up over the cases of this test. Remembering the count lets each case
        // compare only the errors it added itself.
        const std::size_t errors_before = suite_test::message_texts(0).size();
        EXPECT_EQ(c.ok, work());
        const std::vector<std::string> errors = suite_test::message_texts(0);
        for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(c.copied ? src(5 + k) : nullptr, source("top|m", 3048, k)) << k;
        CUT_MAC_UNIFIED_UTIL util;
        const CDB_ATOM_NODE* m = m_design.atom("top|m");
        // Read back in the same style as it was set. After a mismatch 3048 keeps its own value:
        // with 2 on 3045 and 1 on 3048 it stays 1.
        EXPECT_EQ(c.b_after, c.clk_param_type ? util.get_input_port_clock_enable(m, nullptr, 3048, 0)
                                              : util.get_input_port_clock(m, 3048));
        EXPECT_EQ(c.ok ? std::vector<std::string>{}
                       : std::vector<std::string>{"DSP \"top|m\" in 27x27 mode has mismatching Coefficient Select "
                                                  "clock and/or enables"},
                  std::vector<std::string>(errors.begin() + static_cast<long>(errors_before), errors.end()));
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
}

TEST_F(FDRGN_MAC_SIGN_EXT, A27x27MacWithoutOperandSourceMaxIsAnInternalError) {
    DESIGN_BUILDER b = builder();
    // The parameter is left out here, unlike in the other mode 9 tests. It must be readable before
    // the run can decide on the copy, so its absence ends in an internal error instead of a
    // default.
    b.mac("top|m", 9, {{3045, 1}});
    build(b);
    EXPECT_INTERNAL_ERROR(work(), "m_cga_interface->get_enum_data(mac, CGA_ENUM_OPERAND_SOURCE_MAX, &max)");
}

}  // namespace
