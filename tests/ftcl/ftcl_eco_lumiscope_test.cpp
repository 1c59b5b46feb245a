// The post-fit tap flow on the stand-in's designs: whether it runs, the
// operands of process_lmsc, the early path, the attempt loop with tap
// routes made to fail, the tap connections and their check, and the tap
// state across unload, reload and undo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/fit/spam.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tap_fixtures.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/tdc.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// On brisa_s1: pins x and clk; logic cells a and b fed by x, register r
// (D from a) clocked by clk, all placed beside the pins (the logic the tap
// designs observe).
suite_test::DESIGN_BUILDER tap_core_design() {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA).lcell("b", 0x5555).ff("r");
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("x~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
        .connect("a", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13");
    b.place("a", "X2Y1N0").place("b", "X2Y1N3").place("r", "X2Y1N1");
    return b;
}

// On brisa_s1: pins x and clk; logic cells a and b fed by x, register r
// (D from a) clocked by clk; an instrumentation partition "lmsc" with the
// boundary ports bp0 behind a chain of three pipeline registers and bp1
// behind one, each chain ending in a capture logic cell; bp0 observes b,
// bp1 is tied to ground. With extras: bp2 feeds a logic cell that drives
// nothing, bp3 a chain of seven registers.
suite_test::DESIGN_BUILDER tap_design(bool extras = false) {
    suite_test::DESIGN_BUILDER b = tap_core_design();
    std::vector<suite_test::BOX_PORT> ports = {{"bp0", true}, {"bp1", true}, {"clk", true}};
    if (extras) ports.insert(ports.end(), {{"bp2", true}, {"bp3", true}});
    b.box("lmsc", ports).partition("lmsc_part", "lmsc");
    b.ff("lmsc|p0_0").ff("lmsc|p0_1").ff("lmsc|p0_2").lcell("lmsc|cap0", 0xAAAA);
    b.ff("lmsc|p1_0").lcell("lmsc|cap1", 0xAAAA);
    b.connect("lmsc|bp0", CDB_OPORT_PORTOUT, 0, "lmsc|p0_0", CDB_IPORT_D)
        .connect("lmsc|p0_0", CDB_OPORT_Q, 0, "lmsc|p0_1", CDB_IPORT_D)
        .connect("lmsc|p0_1", CDB_OPORT_Q, 0, "lmsc|p0_2", CDB_IPORT_D)
        .connect("lmsc|p0_2", CDB_OPORT_Q, 0, "lmsc|cap0", CDB_IPORT_DATAA)
        .connect("lmsc|bp1", CDB_OPORT_PORTOUT, 0, "lmsc|p1_0", CDB_IPORT_D)
        .connect("lmsc|p1_0", CDB_OPORT_Q, 0, "lmsc|cap1", CDB_IPORT_DATAA);
    std::vector<std::string> ffs = {"lmsc|p0_0", "lmsc|p0_1", "lmsc|p0_2", "lmsc|p1_0"};
    if (extras) {
        b.lcell("lmsc|dl", 0xAAAA).connect("lmsc|bp2", CDB_OPORT_PORTOUT, 0, "lmsc|dl", CDB_IPORT_DATAA);
        std::string from = "lmsc|bp3";
        std::uint32_t port = CDB_OPORT_PORTOUT;
        for (int i = 0; i < 7; ++i) {
            const std::string ff = "lmsc|p3_" + std::to_string(i);
            b.ff(ff).connect(from, port, 0, ff, CDB_IPORT_D).place(ff, "X" + std::to_string(3 + i) + "Y10N1");
            ffs.push_back(ff);
            from = ff;
            port = CDB_OPORT_Q;
        }
        b.place("lmsc|dl", "X3Y10N0");
    }
    for (const std::string& ff : ffs) b.connect("lmsc|clk", CDB_OPORT_PORTOUT, 0, ff, CDB_IPORT_CLK);
    b.connect("clk~input", CDB_OPORT_O, 0, "lmsc", 20, 2);
    b.connect("b", CDB_OPORT_COMBOUT, 0, "lmsc", 20, 0).tie("lmsc", 20, 1, CDB_ATOM_TIE_GND);
    if (extras) b.tie("lmsc", 20, 3, CDB_ATOM_TIE_GND).tie("lmsc", 20, 4, CDB_ATOM_TIE_GND);
    b.place("lmsc|p0_0", "X6Y6N1").place("lmsc|p0_1", "X7Y6N1").place("lmsc|p0_2", "X8Y6N1");
    b.place("lmsc|cap0", "X8Y6N0").place("lmsc|p1_0", "X6Y8N1").place("lmsc|cap1", "X6Y8N0");
    return b;
}

// On brisa_s1: pins x and clk, logic cells a and b fed by x, register r
// (D from a); an instrumentation partition "lmsc" whose n boundary ports
// bp<k> all observe b, each through one register lmsc|p<k> placed in an
// ALE of its own, so every register's data input has a routing pin.
suite_test::DESIGN_BUILDER observing_taps_design(unsigned n) {
    suite_test::DESIGN_BUILDER b = tap_core_design();
    std::vector<suite_test::BOX_PORT> ports;
    for (unsigned k = 0; k < n; ++k) ports.push_back({"bp" + std::to_string(k), true});
    ports.push_back({"clk", true});
    b.box("lmsc", ports).partition("lmsc_part", "lmsc");
    for (unsigned k = 0; k < n; ++k) {
        const std::string ff = "lmsc|p" + std::to_string(k);
        b.ff(ff)
            .connect("lmsc|bp" + std::to_string(k), CDB_OPORT_PORTOUT, 0, ff, CDB_IPORT_D)
            .connect("lmsc|clk", CDB_OPORT_PORTOUT, 0, ff, CDB_IPORT_CLK)
            .place(ff, "X" + std::to_string(3 + k % 5) + "Y" + std::to_string(10 + 2 * (k / 5)) + "N1");
        b.connect("b", CDB_OPORT_COMBOUT, 0, "lmsc", 20, static_cast<std::uint16_t>(k));
    }
    b.connect("clk~input", CDB_OPORT_O, 0, "lmsc", 20, static_cast<std::uint16_t>(n));
    return b;
}

// The routing pins of input terminals.
std::vector<std::uint32_t> pins_of(const std::vector<const CDB_ATOM_ITERM*>& sinks) {
    std::vector<std::uint32_t> gids;
    const U2B2_PORT_MAP_DB& maps = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    for (const CDB_ATOM_ITERM* sink : sinks) {
        const U2B2_PORT_MAP_RANGE range = maps.get(CDB_ATOM_LOGICAL_PORT(sink), true);
        EXPECT_NE(range.begin(), range.end()) << iterm_to_string(sink);
        if (range.begin() != range.end()) gids.push_back(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
    }
    return gids;
}

// The routing pins of input terminals kept out of new routes while it
// lives: a route into one of them fails.
class EXCLUDED_PINS : public suite_test::EXCLUDED_GIDS {
public:
    explicit EXCLUDED_PINS(const std::vector<const CDB_ATOM_ITERM*>& sinks) : EXCLUDED_GIDS(pins_of(sinks)) {}
};

class EcoLumiscopeTest : public ECO_SESSION_TEST, protected FTCL_LINES_SINCE_MARK {
protected:
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        ftcl_lmsc_reset_state_for_tests();
    }
    void TearDown() override {
        ftcl_lmsc_reset_state_for_tests();
        FTCL_ECO_LUMISCOPE::set_needed_for_tests(false);
        ECO_SESSION_TEST::TearDown();
    }
    // The tap design placed and routed at the snapshot, loaded as the ECO
    // design. Boundary ports take their taps through their input terminal
    // (a hierarchy input port has one; one made by hand lacks it).
    void load(const std::string& snapshot, suite_test::DESIGN_BUILDER builder = tap_design()) {
        // Register clocks from a clock pin are global, as the fit leaves
        // them: an interconnect register takes no other clock.
        open_placed_routed(builder, "brisa_s1", [this] {
            for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_ITERM* clk = atom->is_ff() ? atom->get_input_term_by_type(CDB_IPORT_CLK, 0) : nullptr;
                const CDB_ATOM_OTERM* source = clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
                if (source != nullptr && source->get_node()->is_io_ibuf()) clk->set_global(CDB_GLOBAL_GCLK);
            }
        });
        std::vector<std::string> ports = {"lmsc|clk"};
        for (int k = 0; k < 10; ++k) ports.push_back("lmsc|bp" + std::to_string(k));
        for (const std::string& port : ports) {
            CDB_ATOM_NODE* atom = m_design->find_atom(port);
            if (atom != nullptr && atom->iterms().begin() == atom->iterms().end()) atom->create_input_term(20);
        }
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot(snapshot);
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        mark();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    CDB_ATOM_OTERM* source_of_port(const std::string& port) const {
        CDB_ATOM_ITERM* iterm = m_design->atom(port)->get_preferred_oterm() != nullptr
                                    ? cdb_hier_get_equivalent_iterm(m_design->atom(port)->get_preferred_oterm())
                                    : nullptr;
        return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    }
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""});
    }
    // The netlists only: a full timing update starts a new editor, whose
    // modified list is empty.
    std::string netlists() const { return suite_test::dump_design_state(KHD_ROOT::get()->get_design()); }

};

// The run decision, case after case on one design: the environment, the
// need, early or final, the early setting, the rapid-recompile deferral and
// the runs of the tap state.
TEST_F(EcoLumiscopeTest, RunDecisionFollowsNeedSnapshotSettingAndRuns) {
    FTCL_ECO_LUMISCOPE::set_needed_for_tests(true);
    EXPECT_FALSE(FTCL_ECO_LUMISCOPE::should_run_spam());  // no fitter environment
    load("routed");
    suite::RAPID_RECOMPILE_STATE& rr = suite::rapid_recompile_state();
    struct CASE {
        const char* what;
        bool needed;
        const char* snapshot;
        const char* early_setting;
        std::set<int> skippable;  // stages every partition may skip; with any, a user recompile
        bool run_before;          // an early process_lmsc first
        bool expected;
        const char* line;  // "" for none
    };
    const CASE cases[] = {
        {"not needed", false, "routed", "on", {}, false, false, "SPAM says not needed!"},
        {"early, setting off", true, "routed", "off", {}, false, false, "Defer SPAM to finalize stage due to INI!"},
        {"final, setting off", true, "final", "off", {}, false, true, ""},
        {"early, recompile skips routed and retimed", true, "routed", "on", {9, 10}, false, false,
         "Defer SPAM to finalize stage due to RR!"},
        {"early, recompile skips routed only", true, "routed", "on", {9}, false, true, ""},
        {"final, recompile skips both", true, "final", "on", {9, 10}, false, true, ""},
        {"early, no state", true, "routed", "on", {}, false, true, ""},
        {"early, after the first run", true, "routed", "on", {}, true, false, "SPAM says already ran!"},
        {"final, after runs", true, "final", "on", {}, false, true, ""},
        {"final, again", true, "final", "on", {}, false, true, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FTCL_ECO_LUMISCOPE::set_needed_for_tests(c.needed);
        m_design->set_snapshot(c.snapshot);
        rr.user_flow = !c.skippable.empty();
        rr.skippable_stages = c.skippable;
        suite_test::SETTINGS_SCOPE s({{"ftcl_enable_early_lmsc", c.early_setting}});
        if (c.run_before) {
            EXPECT_EQ("1", eval("eco process_lmsc").result);
            ASSERT_NE(nullptr, FTCL_ECO_LUMISCOPE::state());
        }
        const std::uint64_t runs = FTCL_ECO_LUMISCOPE::state() != nullptr ? FTCL_ECO_LUMISCOPE::state()->m_num_runs : 0;
        mark();
        EXPECT_EQ(c.expected, FTCL_ECO_LUMISCOPE::should_run_spam());
        EXPECT_EQ(*c.line ? LINES{c.line} : LINES{}, lines());
        // Every question that reaches the state counts as a run.
        const bool reached = c.needed && (c.early_setting == std::string("on") || c.snapshot == std::string("final")) &&
                             (c.skippable.size() < 2 || c.snapshot == std::string("final"));
        if (FTCL_ECO_LUMISCOPE::state() != nullptr) {
            EXPECT_EQ(runs + (reached ? 1 : 0), FTCL_ECO_LUMISCOPE::state()->m_num_runs);
        }
    }
    rr.user_flow = false;
    rr.skippable_stages.clear();
}

// The library's taps: read once, made at every final run, reported back
// with what got connected.
TEST_F(EcoLumiscopeTest, FacadeTapsAreMadeAndReportedThroughTheFlowWord) {
    load("final");
    suite_test::script_spam_taps({{"lmsc|bp0", "a"}, {"lmsc|bp1", "r"}});
    FTCL_ECO_LUMISCOPE::set_needed_for_tests(true);
    mark();
    EXPECT_EQ("1", eval("eco lumiscope_fitter_flow").result);
    EXPECT_TRUE(has_line("SPAM: Found 2 post-fit tap connections to process..."));
    EXPECT_TRUE(has_line("SPAM succeeded."));
    EXPECT_TRUE(has_line("Partition \"lmsc\" has 3 ports (9 total nodes)"));
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
    EXPECT_EQ(m_design->oterm("r", CDB_OPORT_Q), source_of_port("lmsc|bp1"));
    ASSERT_EQ(1u, suite_test::spam_reports().size());
    const std::vector<suite::SPAM_REPORTED_TAP>& report = suite_test::spam_reports().back();
    ASSERT_EQ(2u, report.size());
    EXPECT_EQ("lmsc|bp0", report[0].bp_name);
    EXPECT_TRUE(report[0].connected && report[1].connected);
    // Read once: a changed answer of the library is not asked for again.
    suite_test::script_spam_taps({{"lmsc|bp0", "b"}});
    mark();
    EXPECT_EQ("1", eval("eco lumiscope_fitter_flow").result);
    EXPECT_EQ(0u, count_prefix("SPAM: Found "));
    EXPECT_EQ(2u, suite_test::spam_reports().size());
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
}

// A library that refuses the design's taps: 0, no change, and no tap state
// kept, so a later run asks again.
TEST_F(EcoLumiscopeTest, RefusedTapsAnswerZeroAndAreAskedForAgain) {
    load("final");
    const std::string before = netlists();
    suite_test::script_spam_taps({{"lmsc|bp0", "a"}}, true);
    mark();
    EXPECT_EQ("0", eval("eco process_lmsc").result);
    EXPECT_TRUE(has_line("SPAM failed."));
    EXPECT_TRUE(has_line("Error: SPAM detected unsupported LMSC file changes!"));
    EXPECT_EQ(nullptr, FTCL_ECO_LUMISCOPE::state());
    EXPECT_EQ(before, netlists());
    suite_test::script_spam_taps({{"lmsc|bp0", "a"}});
    EXPECT_EQ("1", eval("eco process_lmsc").result);
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
}

// A file operand points LMSC_FILE at the new file, whose taps the run
// then makes.
TEST_F(EcoLumiscopeTest, FileOperandRewritesTheAssignmentAndRunsItsTaps) {
    suite_test::DESIGN_BUILDER b = tap_design();
    b.assignment("LMSC_FILE", "old.lmsc");
    load("final", std::move(b));
    const std::string file =
        (std::filesystem::temp_directory_path() / ("korvane_taps_" + std::to_string(::getpid()) + ".LmSc")).string();
    suite_test::write_lmsc_file(file, {{"lmsc|bp1", "a"}});
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc " + file).result);
    EXPECT_TRUE(has_line("Changed LMSC_FILE from old.lmsc to " + file));
    EXPECT_EQ(file, suite::spam_lmsc_file_path());
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp1"));
    std::filesystem::remove(file);
    // The taps are the process's now: another file changes the assignment only.
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc other.lmsc").result);
    EXPECT_TRUE(has_line("Changed LMSC_FILE from " + file + " to other.lmsc"));
    EXPECT_EQ(0u, count_prefix("SPAM: Found "));
}

// The taps of an explicit list: bad pieces are skipped with their line, the
// good ones connected and checked; a second list later changes nothing.
TEST_F(EcoLumiscopeTest, ExplicitListSkipsBadPiecesAndASecondListIsRefused) {
    load("final");
    struct CASE {
        const char* piece;
        const char* line;
    };
    const CASE bad[] = {
        {"c", "Unrecognized format: c"},
        {"", "Unrecognized format: "},
        {"lmsc|bp1/b/x", "Unrecognized format: lmsc|bp1/b/x"},
        {"nope/a", "BP not found: nope"},
        {"a/b", "BP not port: a"},
        {"lmsc|bp9/a", "BP not found: lmsc|bp9"},
    };
    std::string list = "lmsc|bp0/a";
    for (const CASE& c : bad) list += std::string(",") + c.piece;
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc {" + list + "}").result);
    for (const CASE& c : bad) EXPECT_TRUE(has_line(c.line)) << c.piece;
    ASSERT_NE(nullptr, FTCL_ECO_LUMISCOPE::state());
    ASSERT_EQ(1u, FTCL_ECO_LUMISCOPE::state()->m_connections.size());
    EXPECT_EQ("lmsc|bp0", FTCL_ECO_LUMISCOPE::state()->m_connections[0].bp_name);
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
    // Only the good piece is connected, in every attempt the run makes (a
    // re-placed pipeline that does not route takes a second one).
    const LINES l = lines();
    const std::size_t connects = count_prefix("ECO_LMSC: ");
    EXPECT_LE(1u, connects);
    EXPECT_EQ(connects, static_cast<std::size_t>(
                            std::count(l.begin(), l.end(), std::string("ECO_LMSC: eco connect a {lmsc|bp0/d[0]}"))));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 1 of 1 requested connections"));
    // The taps of the process are set: another list answers 0 and changes nothing.
    const std::string before = state();
    EXPECT_EQ("0", eval("eco process_lmsc lmsc|bp1/a").result);
    EXPECT_EQ(before, state());
    EXPECT_EQ(1u, FTCL_ECO_LUMISCOPE::state()->m_connections.size());
}

// A file operand, in any letter case, rewrites LMSC_FILE; a project without
// that assignment refuses before making any tap state.
TEST_F(EcoLumiscopeTest, FileOperandWithoutAnAssignmentAnswersZero) {
    load("final");
    for (const char* file : {"taps.lmsc", "TAPS.LMSC", "t.LmSc"}) {
        mark();
        EXPECT_EQ("0", eval(std::string("eco process_lmsc ") + file).result) << file;
        EXPECT_TRUE(has_line(std::string("Error: failed to modify LMSC_FILE to ") + file)) << file;
        EXPECT_EQ(nullptr, FTCL_ECO_LUMISCOPE::state());
    }
    // Not a file name: an explicit list of one unparseable piece.
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc taps.lmsc.txt").result);
    EXPECT_TRUE(has_line("Unrecognized format: taps.lmsc.txt"));
    EXPECT_TRUE(has_line("SPAM says there's no work to do!"));
}

TEST_F(EcoLumiscopeTest, NamesWithBlanksBracesBracketsAndDollarsArriveIntact) {
    const std::string name = "t {1} [2] $x";
    suite_test::DESIGN_BUILDER b = tap_design();
    b.bare_atom(CDB_ATOM_KIND::LCELL, name, {CDB_IPORT_DATAA}, {CDB_OPORT_COMBOUT});
    b.connect("x~input", CDB_OPORT_O, 0, name, CDB_IPORT_DATAA).place(name, "X2Y1N6");
    load("final", std::move(b));
    const auto [ok, result] = run_parsed({"eco", "process_lmsc", "lmsc|bp0/" + name},
                                         [](Tcl_Interp* interp, VTCL_ARGS* args) {
                                             return FTCL_ECO_LUMISCOPE::process_lmsc_changes(interp, args);
                                         });
    EXPECT_TRUE(ok) << result;
    EXPECT_EQ(m_design->oterm(name, CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 1 of 1 requested connections"));
}

// Early: one connect per tap, no legalisation, the routing flag of the
// port-map updates cleared; the next early run does nothing.
TEST_F(EcoLumiscopeTest, EarlyRunConnectsEveryTapOnceWithoutLegalizingAndOnlyOnce) {
    load("routed");
    m_env->enable_u2b2_routing(true);
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a,lmsc|bp1/r").result);
    EXPECT_TRUE(has_line("is_early_lmsc: 1 (routed)"));
    EXPECT_EQ((LINES{"ECO_LMSC: eco connect a {lmsc|bp0/d[0]}", "ECO_LMSC: eco connect r {lmsc|bp1/d[0]}"}),
              [&] {
                  LINES out;
                  for (const std::string& l : lines())
                      if (l.rfind("ECO_LMSC: ", 0) == 0) out.push_back(l);
                  return out;
              }());
    EXPECT_EQ(0u, count_prefix("VCM implement result"));
    EXPECT_EQ(0u, count_prefix("Found 3 pipeline ffs"));
    EXPECT_FALSE(m_env->is_u2b2_routing_enabled());
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
    EXPECT_EQ(m_design->oterm("r", CDB_OPORT_Q), source_of_port("lmsc|bp1"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 2 of 2 requested connections"));
    // Once per process before the final snapshot.
    const std::string before = state();
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc").result);
    EXPECT_TRUE(has_line("SPAM says already ran!"));
    EXPECT_EQ(0u, count_prefix("ECO_LMSC: "));
    EXPECT_EQ(before, state());
    // Nothing is reported before the final snapshot.
    mark();
    EXPECT_EQ("1", eval("eco report_lmsc").result);
    EXPECT_EQ(0u, count_prefix("ECO_LUMISCOPE: made"));
}

// The tap state keeps names only: an undo, an unload and a reload leave
// nothing behind that the next run would follow.
TEST_F(EcoLumiscopeTest, TapStateOutlivesUndoUnloadAndReload) {
    load("final");
    CDB_ATOM_OTERM* b_out = m_design->oterm("b", CDB_OPORT_COMBOUT);
    CDB_ATOM_OTERM* a_out = m_design->oterm("a", CDB_OPORT_COMBOUT);
    const std::string before = state();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a,lmsc|bp1/b").result);
    EXPECT_EQ(a_out, source_of_port("lmsc|bp0"));
    EXPECT_EQ(b_out, source_of_port("lmsc|bp1"));
    // The whole run is one undo step.
    EXPECT_EQ("1", eval("eco undo").result);
    EXPECT_EQ(before, state());
    EXPECT_EQ(b_out, source_of_port("lmsc|bp0"));
    // At the final snapshot every request runs again, with the same taps.
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc").result);
    EXPECT_EQ(a_out, source_of_port("lmsc|bp0"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 2 of 2 requested connections"));
    // Unloaded and loaded again: the ports are found by name afresh.
    ASSERT_EQ(TCL_OK, eval("eco unload_design").code);
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    mark();
    EXPECT_EQ("1", eval("eco report_lmsc").result);
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 2 of 2 requested connections"));
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc").result);
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 2 of 2 requested connections"));
    EXPECT_EQ(2u, FTCL_ECO_LUMISCOPE::state()->m_connections.size());
}

// Every legalisation would defer while an edit waits for a place: a final
// run refuses before it changes anything, an early one goes ahead.
TEST_F(EcoLumiscopeTest, FinalRunRefusesWhileAModifiedNodeWaitsForPlacement) {
    suite_test::DESIGN_BUILDER b = tap_design();
    b.lcell("u");
    load("final", std::move(b));
    ASSERT_EQ("1", eval("eco connect a u/DATAA").result);
    const std::string before = netlists();
    const std::size_t posted = suite_test::messages().size();
    EXPECT_EQ("0", eval("eco process_lmsc lmsc|bp0/a").result);
    EXPECT_EQ(before, netlists());
    EXPECT_EQ(nullptr, FTCL_ECO_LUMISCOPE::state());
    ASSERT_LT(posted, suite_test::messages().size());
    EXPECT_EQ("ECO: Place or remove the unplaced ECO-modified nodes first: u.", suite_test::messages().back().text);
    m_design->set_snapshot("routed");
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a").result);
    EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
}

// A pending edit that cannot be routed fails every legalisation without
// naming a terminal: the loop goes one tap at a time without the
// incremental timing update, takes back each tap, and ends when the
// closing legalisation fails too. The design is as it was before the run.
TEST_F(EcoLumiscopeTest, FailingClosingLegalizationInOneByOneModeEndsTheLoopRestored) {
    load("final");
    ASSERT_EQ("1", eval("eco connect b a/DATAB").result);
    suite_test::script_default("VCM::is_timing_dont_touch(b)", true);
    const std::string before = netlists();
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a,lmsc|bp1/r").result);
    EXPECT_EQ(before, netlists());
    EXPECT_TRUE(has_line("ITER000 had 0 failing iterms"));
    EXPECT_TRUE(has_line("VCM failed but reported 0 new no-routes!"));
    EXPECT_TRUE(has_line("Closing legalization failed in one-by-one mode"));
    EXPECT_TRUE(has_line("VCM failed to find a legal routing solution after 2 iterations... aborting!"));
    EXPECT_EQ(2u, count_prefix("Taking back the tap of "));
    EXPECT_EQ(2u, count_prefix("make_connections use_idat="));
    EXPECT_EQ(1u, count_prefix("make_connections use_idat=0 "));
    EXPECT_TRUE(has_line("TCL: 1 (0 1) [eco full_update_timing]"));
    EXPECT_TRUE(has_line("TCL: 1 (0 1) [eco enable_idat]"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 0 of 2 requested connections"));
    EXPECT_TRUE(ftcl_eco_is_idat_enabled());
}

// A legalisation that defers routed nothing: it counts as failed. Here an
// edit made at the flow's first debug dump leaves a node waiting for a
// place, so every legalisation of the run defers.
TEST_F(EcoLumiscopeTest, DeferredLegalizationCountsAsFailed) {
    suite_test::DESIGN_BUILDER b = tap_design();
    b.lcell("u");
    load("final", std::move(b));
    ASSERT_EQ(TCL_OK, eval("rename eco ::eco_words; proc eco {args} {"
                           " if {$args eq {debug_dump lmsc-pre}} { return [::eco_words connect a u/DATAA] };"
                           " if {[lindex $args 0] eq {debug_dump}} { return 1 };"
                           " return [uplevel 1 [list ::eco_words {*}$args]] }")
                          .code);
    suite_test::SETTINGS_SCOPE s({{"ftcl_eco_lumiscope_debug", "on"}});
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a").result);
    EXPECT_EQ(2u, count_prefix("Legalization was deferred: counted as failed"));
    EXPECT_TRUE(has_line("VCM failed but reported 0 new no-routes!"));
    EXPECT_TRUE(has_line("Taking back the tap of lmsc|bp0"));
    EXPECT_TRUE(has_line("Closing legalization failed in one-by-one mode"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 0 of 1 requested connections"));
    EXPECT_EQ(m_design->oterm("b", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp0"));
    ASSERT_EQ(TCL_OK, eval("rename eco {}; rename ::eco_words eco").code);
}

// The timing-update settings: what runs before the loop, after it, and
// which mode the editor gets.
TEST_F(EcoLumiscopeTest, IdatAndIstaSettingsChooseTheTimingWords) {
    load("final");
    struct CASE {
        const char* idat;
        const char* ista;
        const char* incremental;
        const char* full;
        LINES words;             // the evaluated timing words, in order
        const char* sta_option;  // the editor's mode call, "" for none
    };
    const CASE cases[] = {
        {"on", "on", "off", "off", {}, "VCM::set_implement_sta_option(2)"},
        {"on", "on", "on", "off", {}, "VCM::set_implement_sta_option(4)"},
        {"off", "on", "off", "off", {"eco disable_idat", "eco full_update_timing", "eco enable_idat"}, ""},
        {"on", "off", "off", "off", {"eco disable_ista", "eco update_timing", "eco enable_ista"}, ""},
        {"off", "off", "off", "off",
         {"eco disable_idat", "eco full_update_timing", "eco enable_ista", "eco enable_idat"}, ""},
        {"on", "on", "off", "on", {"eco full_update_timing"}, "VCM::set_implement_sta_option(2)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string("idat ") + c.idat + " ista " + c.ista + " incremental " + c.incremental + " full " +
                     c.full);
        ftcl_lmsc_reset_state_for_tests();
        suite_test::SETTINGS_SCOPE s({{"rr_lmsc_use_idat", c.idat},
                                      {"rr_lmsc_use_ista", c.ista},
                                      {"rr_lmsc_use_increm_sta", c.incremental},
                                      {"ftcl_lmsc_full_update_timing", c.full}});
        suite_test::clear_calls();
        mark();
        EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp1/a").result);
        LINES words;
        for (const std::string& l : lines()) {
            const std::size_t open = l.find('[');
            if (l.rfind("TCL: ", 0) != 0 || open == std::string::npos) continue;
            const std::string word = l.substr(open + 1, l.size() - open - 2);
            if (word.find("_idat") != std::string::npos || word.find("_ista") != std::string::npos ||
                word.find("update_timing") != std::string::npos)
                words.push_back(word);
        }
        EXPECT_EQ(c.words, words);
        const LINES modes = suite_test::calls("VCM::set_implement_sta_option");
        if (*c.sta_option) {
            EXPECT_NE(modes.end(), std::find(modes.begin(), modes.end(), c.sta_option));
        }
    }
}

// Ties to ground: a timing don't-touch target (with the setting), a tapped
// path ending in a logic cell that drives nothing. The design has no ground
// driver: the first tie makes and places one, and both ties hold it.
TEST_F(EcoLumiscopeTest, TapsOnDontTouchTargetsAndDeadEndsAreTiedToGround) {
    load("final", tap_design(true));
    ASSERT_EQ(nullptr, m_env->get_atom_netlist()->get_gnd_oterm());
    suite_test::script_default("VCM::is_timing_dont_touch(a)", true);
    suite_test::SETTINGS_SCOPE s({{"ftcl_lmsc_dont_tap_timing_dt", "on"}});
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a,lmsc|bp2/b,lmsc|bp1/r").result);
    EXPECT_TRUE(has_line("TCL: 1 (0 1) [eco get_info is_timing_dt a]"));
    EXPECT_TRUE(has_line("SPAM made GND=~GND"));
    EXPECT_TRUE(has_line("ECO_LMSC: eco connect ~GND {lmsc|bp0/d[0]}"));
    EXPECT_TRUE(has_line("ECO_LMSC: eco connect ~GND {lmsc|bp2/d[0]}"));
    EXPECT_TRUE(has_line("ECO_LMSC: eco connect r {lmsc|bp1/d[0]}"));
    EXPECT_FALSE(has_line("Failed to tie lmsc|bp0 to ~GND"));
    const CDB_ATOM_OTERM* gnd = m_env->get_atom_netlist()->get_gnd_oterm();
    ASSERT_NE(nullptr, gnd);
    EXPECT_EQ(gnd, source_of_port("lmsc|bp0"));
    EXPECT_EQ(gnd, source_of_port("lmsc|bp2"));
    EXPECT_EQ(m_design->oterm("r", CDB_OPORT_Q), source_of_port("lmsc|bp1"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 1 of 3 requested connections"));
}

// A ground driver the tie cannot connect (the name lookup does not know
// it): a debug line, the tap stays open and the check reports it.
TEST_F(EcoLumiscopeTest, AFailingTieLeavesTheTapOpen) {
    load("final", tap_design(true));
    CDB_ATOM_OTERM* gnd = m_env->get_atom_netlist()->get_or_create_gnd_oterm();
    ECO_NAME_LOOKUP::remove_node(gnd->get_node());
    suite_test::script_default("VCM::is_timing_dont_touch(a)", true);
    suite_test::SETTINGS_SCOPE s({{"ftcl_lmsc_dont_tap_timing_dt", "on"}});
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/a,lmsc|bp1/r").result);
    EXPECT_TRUE(has_line("Failed to tie lmsc|bp0 to ~GND"));
    EXPECT_NE(gnd, source_of_port("lmsc|bp0"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 1 of 2 requested connections"));
}

// Pipeline chains: from the port towards the capture logic, registers with
// a single fan-out only, at most six.
TEST_F(EcoLumiscopeTest, PipelineChainsStopAtSixAndAtTheFirstNonRegister) {
    load("final", tap_design(true));
    struct CASE {
        const char* port;
        LINES chain;
    };
    const CASE cases[] = {
        {"lmsc|bp0", {"lmsc|p0_0", "lmsc|p0_1", "lmsc|p0_2"}},
        {"lmsc|bp1", {"lmsc|p1_0"}},
        {"lmsc|bp2", {}},
        {"lmsc|bp3", {"lmsc|p3_0", "lmsc|p3_1", "lmsc|p3_2", "lmsc|p3_3", "lmsc|p3_4", "lmsc|p3_5"}},
    };
    for (const CASE& c : cases) {
        LINES chain;
        for (CDB_ATOM_NODE* ff : ftcl_lmsc_collect_pipeline_ffs(m_design->atom(c.port)->get_input_term_by_type(20, 0)))
            chain.push_back(ftcl_lmsc_node_path(ff));
        EXPECT_EQ(c.chain, chain) << c.port;
    }
    // A chain of one is never re-placed.
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp1/a,lmsc|bp3/b").result);
    EXPECT_TRUE(has_line("Found 1 pipeline ffs in LMSC partition for port lmsc|bp1"));
    EXPECT_TRUE(has_line("SPAM: lmsc|bp1, a, 1, 0"));
    EXPECT_TRUE(has_line("Found 6 pipeline ffs in LMSC partition for port lmsc|bp3"));
}

// Periphery ports (design pins): counted, and a pin whose buffer input has
// no source needs one port translation for all of them.
TEST_F(EcoLumiscopeTest, PeripheryPortsNeedOnePortTranslation) {
    suite_test::DESIGN_BUILDER b = tap_design();
    b.io_out("o").io_out("p");
    load("routed", std::move(b));
    m_design->oterm("b", CDB_OPORT_COMBOUT)->insert_fanout(m_design->iterm("p~output", CDB_IPORT_I));
    for (const char* pin : {"o", "p"}) m_design->atom(pin)->set_bit(5);
    m_design->iterm("p~output", CDB_IPORT_I)->set_invert(true);
    const std::vector<LMSC_TAP_CONNECTION> taps = {{"o", "a"}, {"p", "a"}, {"lmsc|bp1", "a"}};
    LMSC_CONNECT_RUN run;
    run.connections = &taps;
    run.early = true;
    run.interp = m_tcl->interp();
    run.gnd_name = "~GND";
    run.env = m_env.get();
    suite_test::clear_calls();
    mark();
    EXPECT_FALSE(ftcl_lmsc_make_connections(run, false));
    EXPECT_TRUE(has_line("Found 2 modified periphery nodes (early_lmsc=1)"));
    EXPECT_EQ(1u, suite_test::calls("FITCC_ENV::delete_tdc_utility_completely()").size());
    EXPECT_EQ(1u, suite_test::calls("FITCC_ENV::run_u2b2_prefit()").size());
    EXPECT_EQ(3u, count_prefix("ECO_LMSC: "));
    // Without periphery ports a final run answers true, an early one false.
    const std::vector<LMSC_TAP_CONNECTION> core = {{"lmsc|bp1", "a"}};
    run.connections = &core;
    suite_test::clear_calls();
    EXPECT_FALSE(ftcl_lmsc_make_connections(run, false));
    EXPECT_TRUE(suite_test::calls("FITCC_ENV::run_u2b2_prefit()").empty());
}

// The check compares against the expected source: a hierarchy port stands
// for its driver; a missing driver reads "nullptr".
TEST_F(EcoLumiscopeTest, ConnectionCheckFollowsHierarchyPortTargets) {
    load("final");
    const std::vector<LMSC_TAP_CONNECTION> taps = {
        {"lmsc|bp0", "b"}, {"lmsc|clk", "lmsc|clk"}, {"lmsc|bp1", "lmsc|clk"}, {"lmsc|bp0", "nosuch"}};
    std::vector<LMSC_CONNECTION_RESULT> results;
    mark();
    ftcl_lmsc_check_connections(taps, &results);
    ASSERT_EQ(4u, results.size());
    EXPECT_EQ(m_design->atom("lmsc|bp0"), results[0].bp_node);
    EXPECT_EQ((std::vector<bool>{true, true, false, false}),
              (std::vector<bool>{results[0].connected, results[1].connected, results[2].connected,
                                 results[3].connected}));
    EXPECT_TRUE(has_line("LMSC BP " + std::to_string(m_design->atom("lmsc|bp1")->get_id()) +
                         " lmsc|bp1 is connected to nullptr instead of clk~input (lmsc|clk)"));
    EXPECT_TRUE(has_line("LMSC BP " + std::to_string(m_design->atom("lmsc|bp0")->get_id()) +
                         " lmsc|bp0 is connected to b instead of nullptr (nosuch)"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 2 of 4 requested connections"));
    // Related names count as the same signal: b stands for a, and b and r
    // both stand for x~input.
    HDB_INSTANCE_NAME::set_related_instance_name(m_design->atom("b")->get_instance_name(),
                                                 m_design->atom("a")->get_instance_name());
    results.clear();
    ftcl_lmsc_check_connections({{"lmsc|bp0", "a"}, {"lmsc|bp0", "r"}}, &results);
    ASSERT_EQ(2u, results.size());
    EXPECT_TRUE(results[0].connected);
    EXPECT_FALSE(results[1].connected);
    HDB_INSTANCE_NAME::set_related_instance_name(m_design->atom("r")->get_instance_name(),
                                                 m_design->atom("a")->get_instance_name());
    results.clear();
    ftcl_lmsc_check_connections({{"lmsc|bp0", "r"}}, &results);
    ASSERT_EQ(1u, results.size());
    EXPECT_TRUE(results[0].connected);
    mark();
    ftcl_lmsc_check_connections({}, nullptr);
    EXPECT_EQ(LINES{"ECO_LUMISCOPE: made 0 of 0 requested connections"}, lines());
}

TEST_F(EcoLumiscopeTest, EvaluationAnswersFalseOnAnErrorAndQuotesWords) {
    load("final");
    Tcl_Interp* interp = m_tcl->interp();
    mark();
    EXPECT_FALSE(ftcl_lmsc_eval_bool(interp, "error boom"));
    EXPECT_EQ(LINES{"TCL: code 1 (boom) [error boom]"}, lines());
    struct CASE {
        const char* command;
        LMSC_EVAL_FORM form;
        bool answer;
        const char* line;
    };
    const CASE cases[] = {
        {"expr 3", LMSC_EVAL_FORM::DRIVER, true, "TCL: 1 (0 3) [expr 3]"},
        {"expr 0", LMSC_EVAL_FORM::FIXUP, false, "TCL: 0 (0 0) [expr 0]"},
        {"set v text", LMSC_EVAL_FORM::DRIVER, false, "TCL: 0 (1 0) [set v text]"},
        {"expr 1", LMSC_EVAL_FORM::SHORT, true, "TCL: 1 (expr 1)"},
    };
    for (const CASE& c : cases) {
        mark();
        EXPECT_EQ(c.answer, ftcl_lmsc_eval_bool(interp, c.command, c.form)) << c.command;
        EXPECT_EQ(LINES{c.line}, lines()) << c.command;
    }
    // Each word reaches the command whole.
    ASSERT_EQ(TCL_OK, eval("proc count_words {args} { return [llength $args] }").code);
    EXPECT_TRUE(ftcl_lmsc_eval_words(interp, {"count_words", "a b", "{c", "[d]", "$e"}));
    EXPECT_EQ("4", std::string(Tcl_GetStringResult(interp)));
}

TEST_F(EcoLumiscopeTest, TaintDumpNamesTaintedAtomsUntilTimingIsExact) {
    load("final");
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = tdc_get_atom_netlist_taint_manager();
    ASSERT_NE(nullptr, taints);
    taints->clear_tainted_atom_ids();
    taints->taint_atom(m_design->atom("a")->get_id());
    taints->taint_atom(999999);
    mark();
    ftcl_lmsc_dump_taints(m_env.get(), "before");
    LINES dumped = lines();
    ASSERT_EQ(3u, dumped.size());
    EXPECT_EQ("DUMP_TAINTS stage=before: found unresolved taints in the design!", dumped[0]);
    std::sort(dumped.begin() + 1, dumped.end());
    EXPECT_EQ("Atom " + std::to_string(m_design->atom("a")->get_id()) + " was tainted: a", dumped[1]);
    EXPECT_EQ("Atom 999999 was tainted: unknown", dumped[2]);
    taints->indicate_tdc_reflects_atom_netlist_exactly();
    mark();
    ftcl_lmsc_dump_taints(m_env.get(), "after");
    EXPECT_EQ(LINES{}, lines());
}

// check_lmsc needs the names model a previous compilation left: none
// before the first commit of the final snapshot.
TEST_F(EcoLumiscopeTest, CheckNeedsTheNamesModelOfAPreviousCompilation) {
    load("final");
    mark();
    EXPECT_EQ("0", eval("eco check_lmsc").result);
    EXPECT_TRUE(has_line("No previous HDB names model for builder/final//names: nothing to check"));
    ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().commit_design(true));
    mark();
    EXPECT_EQ("1", eval("eco check_lmsc").result);
    EXPECT_TRUE(has_line("Previous HDB path: builder/final//names"));
}

// The fix-up walks every tap of the run, the same port listed twice
// included, and spreads a chain's three interconnect registers along one
// route without putting any back. (A failed tap and the later one that
// still finds its port after the restore: the fix-up's own tests.)
TEST_F(EcoLumiscopeTest, FixupSpreadsEveryTapsRegistersAlongTheirRoute) {
    load("final", tap_design(true));
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc lmsc|bp0/x~input,lmsc|bp0/x~input").result);
    EXPECT_EQ(0u, count_prefix("Manual VELP replacement failed for tap ") +
                      count_prefix("Manual VELP replacement failed to legalize"));
    const LINES l = lines();
    EXPECT_EQ(2, std::count_if(l.begin(), l.end(), [](const std::string& line) {
                  return line.find(" locations that could support velp on current routing") != std::string::npos;
              }));
    EXPECT_EQ(0u, count_prefix("BP not found"));
    EXPECT_EQ(m_design->oterm("x~input", CDB_OPORT_O), source_of_port("lmsc|bp0"));
    // The converted registers are held on the routing elements they name.
    for (const char* ff : {"lmsc|p0_0", "lmsc|p0_1", "lmsc|p0_2"}) {
        const CDB_ATOM_NODE* reg = m_design->atom(ff);
        EXPECT_TRUE(dev_is_route_gid(reg->get_location_index())) << ff;
        const int holder = cdb_velp_holder_node(*routing(), reg->get_output_term_by_type(CDB_OPORT_Q, 0));
        ASSERT_LE(0, holder) << ff;
        EXPECT_EQ(reg->get_location_index(), routing()->get_value(holder)) << ff;
    }
}

// A tap whose register's routing pin is excluded fails the first attempt;
// the next ties its port to ground, which needs the same pin and fails the
// same terminal again: no new failure, so the loop turns to one tap at a
// time without the incremental timing update and takes back that tap alone,
// whether the other tap was made before or after it. The port keeps the
// signal it observed before the run. Cases: the order of the tap list.
class EcoLumiscopeExcludedPinTest : public EcoLumiscopeTest, public testing::WithParamInterface<const char*> {};

TEST_P(EcoLumiscopeExcludedPinTest, TapIsTiedNextAttemptThenTakenBackOneByOne) {
    load("final");
    suite_test::SETTINGS_SCOPE s({{"ftcl_lmsc_replace_ffs", "off"}});
    const CDB_ATOM_OTERM* observed = source_of_port("lmsc|bp0");
    ASSERT_EQ(m_design->oterm("b", CDB_OPORT_COMBOUT), observed);
    {
        EXCLUDED_PINS pins({m_design->iterm("lmsc|p0_0", CDB_IPORT_D)});
        mark();
        EXPECT_EQ("1", eval(std::string("eco process_lmsc ") + GetParam()).result);
    }
    EXPECT_TRUE(has_line("ITER000 had 1 failing iterms"));
    EXPECT_TRUE(has_line("ITER001 had 1 failing iterms"));
    EXPECT_EQ(2u, count_prefix("Failed to route iterm: lmsc|p0_0/d[0]"));
    EXPECT_EQ(0u, count_prefix("ITER002 "));
    // Tied in the second attempt and again in the one-by-one pass.
    EXPECT_EQ(1u, count_prefix("ECO_LMSC: eco connect a {lmsc|bp0/d[0]}"));
    EXPECT_EQ(2u, count_prefix("ECO_LMSC: eco connect ~GND {lmsc|bp0/d[0]}"));
    EXPECT_EQ(3u, count_prefix("ECO_LMSC: eco connect r {lmsc|bp1/d[0]}"));
    EXPECT_TRUE(has_line("VCM failed but reported 0 new no-routes!"));
    EXPECT_TRUE(has_line("TCL: 1 (0 1) [eco disable_idat]"));
    EXPECT_EQ(2u, count_prefix("make_connections use_idat=1 "));
    EXPECT_EQ(1u, count_prefix("make_connections use_idat=0 "));
    EXPECT_EQ(1u, count_prefix("Taking back the tap of "));
    EXPECT_TRUE(has_line("Taking back the tap of lmsc|bp0"));
    EXPECT_EQ(0u, count_prefix("Closing legalization failed"));
    EXPECT_EQ(0u, count_prefix("VCM failed to find a legal routing solution"));
    EXPECT_TRUE(has_line("TCL: 1 (0 1) [eco full_update_timing]"));
    EXPECT_TRUE(has_line("TCL: 1 (0 1) [eco enable_idat]"));
    EXPECT_TRUE(ftcl_eco_is_idat_enabled());
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 1 of 2 requested connections"));
    EXPECT_EQ(observed, source_of_port("lmsc|bp0"));
    EXPECT_EQ(m_design->oterm("r", CDB_OPORT_Q), source_of_port("lmsc|bp1"));
}

INSTANTIATE_TEST_SUITE_P(TapOrders, EcoLumiscopeExcludedPinTest,
                         testing::Values("lmsc|bp0/a,lmsc|bp1/r", "lmsc|bp1/r,lmsc|bp0/a"));

// Every attempt fails on a terminal not seen before: attempt k excludes
// the routing pin of the k-th tap's register alone, while the taps that
// failed before are tied to ground over their own pins. After the tenth
// failure the loop gives up; the last attempt is taken back too, so the
// design and the editor are as before the run, and every tap stays open.
TEST_F(EcoLumiscopeTest, TenFailedAttemptsLeaveTheDesignAsBeforeTheRun) {
    constexpr unsigned TAPS = 10;
    load("final", observing_taps_design(TAPS));
    std::vector<std::uint32_t> gids;
    std::string list;
    for (unsigned k = 0; k < TAPS; ++k) {
        const std::vector<std::uint32_t> pin = pins_of({m_design->iterm("lmsc|p" + std::to_string(k), CDB_IPORT_D)});
        ASSERT_EQ(1u, pin.size());
        gids.push_back(pin.front());
        list += (k != 0 ? "," : "") + std::string("lmsc|bp") + std::to_string(k) + "/a";
    }
    // Called by the wrapped eco before each attempt's legalisation.
    struct ROTATION {
        std::vector<std::uint32_t> gids;
        std::size_t next = 0;
        std::unique_ptr<suite_test::EXCLUDED_GIDS> excluded;
    } rotation{gids, 0, nullptr};
    Tcl_CreateObjCommand(
        m_tcl->interp(), "::exclude_next_tap_pin",
        [](ClientData data, Tcl_Interp*, int, Tcl_Obj* const*) -> int {
            auto* r = static_cast<ROTATION*>(data);
            r->excluded.reset();
            if (r->next < r->gids.size())
                r->excluded =
                    std::make_unique<suite_test::EXCLUDED_GIDS>(std::vector<std::uint32_t>{r->gids[r->next++]});
            return TCL_OK;
        },
        &rotation, nullptr);
    ASSERT_EQ(TCL_OK, eval("rename eco ::eco_words; proc eco {args} {"
                           " if {$args eq {legalize report_no_routes}} { ::exclude_next_tap_pin };"
                           " return [uplevel 1 [list ::eco_words {*}$args]] }")
                          .code);
    const std::string before = state();
    mark();
    EXPECT_EQ("1", eval("eco process_lmsc " + list).result);
    ASSERT_EQ(TCL_OK, eval("rename eco {}; rename ::eco_words eco").code);
    Tcl_DeleteCommand(m_tcl->interp(), "::exclude_next_tap_pin");
    rotation.excluded.reset();

    EXPECT_EQ(TAPS, rotation.next);
    for (unsigned k = 0; k < TAPS; ++k) {
        char iter[32];
        std::snprintf(iter, sizeof iter, "ITER%03u had 1 failing iterms", k);
        EXPECT_TRUE(has_line(iter)) << iter;
        EXPECT_EQ(1u, count_prefix("Failed to route iterm: lmsc|p" + std::to_string(k) + "/d[0]")) << k;
        // Tied in every attempt after its own failure.
        EXPECT_EQ(TAPS - 1 - k, count_prefix("ECO_LMSC: eco connect ~GND {lmsc|bp" + std::to_string(k) + "/d[0]}"))
            << k;
    }
    EXPECT_EQ(TAPS, count_prefix("make_connections use_idat=1 "));
    EXPECT_EQ(0u, count_prefix("VCM failed but reported 0 new no-routes!"));
    EXPECT_EQ(0u, count_prefix("Taking back the tap of "));
    EXPECT_TRUE(has_line("VCM failed to find a legal routing solution after 10 iterations... aborting!"));
    EXPECT_TRUE(has_line("ECO_LUMISCOPE: made 0 of 10 requested connections"));
    EXPECT_EQ(before, state());
    for (unsigned k = 0; k < TAPS; ++k)
        EXPECT_EQ(m_design->oterm("b", CDB_OPORT_COMBOUT), source_of_port("lmsc|bp" + std::to_string(k))) << k;
}

}  // namespace
