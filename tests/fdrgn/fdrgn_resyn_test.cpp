// Timing-driven resynthesis: the wrapper's gates, the mapper iterations and
// what they hand over and take back, the fit information, the timing model
// (interconnect delays, clock skews, the retiming-aware analysis).
#include "fitter/fdrgn/fdrgn_resyn.h"

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdrgn_run_fixture.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/fmain.h"
#include "suite/msg/msg.h"
#include "suite/testkit/cycle_sim.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/csu.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

// The private operations under test.
class FDRGN_RESYN_TEST {
public:
    // Keeps only a reference, so the FDRGN_RESYN must outlive this object; the tests declare it
    // first or hold it in the fixture.
    explicit FDRGN_RESYN_TEST(FDRGN_RESYN& r) : m_r(r) {}
    FITCC_TDC_UTILITY* create_timing(bool reuse) { return m_r.create_timing(reuse); }
    bool analyse(const char* name, const FDRGN_RESYN::SKEW_MAP* skews = nullptr) {
        return m_r.perform_timing_analysis(FITCC_ENV::get_env()->get_tdc_utility_ptr(), name, skews, false);
    }
    int ic_delay(CDB_ATOM_ITERM* t, int* np, int* nn) { return m_r.get_ic_delay(t, np, nn); }
    void set_ic_delays(bool set, bool reset_global) { m_r.set_or_reset_ic_delays(set, reset_global); }
    std::unique_ptr<FDRGN_RESYN::SKEW_MAP> skews() { return m_r.get_skews(); }
    bool set_skews(const FDRGN_RESYN::SKEW_MAP& s, bool reset) { return m_r.set_or_reset_skews(s, reset); }
    void fit_info(FDRGN_RESYN::FIT_INFO_MAP& m, const FDRGN_RESYN::SKEW_MAP* s) { m_r.get_atom_fit_info(m, s); }
    std::string edge_string(const TDB_EDGE* e) { return m_r.get_tdb_edge_string(e); }

private:
    FDRGN_RESYN& m_r;
};

namespace {

using fdrgn_test::count_fdrgn_debug;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;

// Truth-table masks with one output bit per input combination: 0x8 has just bit 3 set, so the cell
// gives 1 for A=B=1, and 0x1 has just bit 0 set, so the cell gives 1 for A=0.
constexpr std::uint64_t AND2 = 0x8;
constexpr std::uint64_t NOT1 = 0x1;

// x, y -> a (and) -> b (not) -> r -> q; a feeds only b, so the mapper
// collapses the pair.
DESIGN_BUILDER resyn_design(const std::string& part = "duskar_s1") {
    // The part decides whether RACAD takes part: runs on the default part log that RACAD is OFF,
    // while the tests that need skews or retiming pass brisa_s1.
    DESIGN_BUILDER b(part);
    // The pads become atoms with a suffix, so the connections below name top|x~input and
    // top|q~output rather than the plain port names.
    b.io_in("top|x").io_in("top|y").io_in("top|clk").io_out("top|q");
    b.lcell("top|a", AND2).lcell("top|b", NOT1).ff("top|r");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
        .connect("top|y~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAB)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK)
        .connect("top|r", CDB_OPORT_Q, 0, "top|q~output", CDB_IPORT_I);
    return b;
}

// Settings of one table row, unset again at its end.
class ROW_SETTINGS {
public:
    // Keeps its own copy of the pairs, since the destructor needs the same keys after the caller's
    // table row or temporary may be gone.
    explicit ROW_SETTINGS(const std::vector<std::pair<std::string, std::string>>& values) : m_values(values) {
        for (const auto& [k, v] : m_values) cfg_set_value(k.c_str(), v);
    }
    // Unsets the keys instead of restoring earlier values, so a key that an enclosing scope has
    // also set would be lost when the row ends.
    ~ROW_SETTINGS() {
        for (const auto& [k, v] : m_values) suite::cfg_unset(k);
    }
    // A copy would unset the settings in its destructor while the original still counts on them.
    ROW_SETTINGS(const ROW_SETTINGS&) = delete;
    ROW_SETTINGS& operator=(const ROW_SETTINGS&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_values;
};

// Matches by prefix: a name without arguments counts the calls whatever they were passed, while a
// name with its argument list narrows the count to that form.
int count_calls(const std::string& prefix) { return static_cast<int>(suite_test::calls(prefix).size()); }

// The base fixture supplies the compiler object and the open design; the tests call open_run
// first, because run() and atom() work on whatever design is open then.
class ResynTest : public fdrgn_test::RUN_TEST {
protected:
    bool run(bool physical = false) { return FDRGN_RESYN_WRAPPER::run(m_cmp.get(), FITCC_ENV::get_env(), physical); }
    CDB_ATOM_NODE* atom(const char* name) { return m_design.atom(name); }
    // Keeps the debug lines that start with SYN_TAG, in the order logged; rfind with position 0 is
    // a prefix test, so a tag further inside a line doesn't count.
    std::vector<std::string> syn_tags() {
        std::vector<std::string> out;
        for (const std::string& l : suite_test::debug_lines("FDRGN"))
            if (l.rfind("SYN_TAG", 0) == 0) out.push_back(l);
        return out;
    }
};

// ---- the wrapper's gates ----

TEST_F(ResynTest, GatesDecideWhetherTheMapperRuns) {
    struct CASE {
        const char* name;
        bool racad_assignment;
        std::vector<std::pair<std::string, std::string>> settings;
        bool physical;
        bool placed;
        bool mapper_runs;
        std::vector<std::string> tags;  // the SYN_TAG lines of the wrapper, in order
    };
    // The trailing blank belongs to the message. The lines are compared whole, and the physical
    // run has its own text in place of this one.
    const std::string running = "SYN_TAG: RACAD mapper is running ";
    const std::string acf_off = "SYN_TAG: RACAD mapper is not running. ACF is OFF";
    const std::string not_vela = "SYN_TAG: Not running RACAD because vela-aware timing optimization is OFF";
    const std::string racad_off = "SYN_TAG: RACAD is OFF";
    const std::string tdc_off = "SYN_TAG: RACAD mapper is not running. Timing-driven compile is OFF";
    const std::string area = "SYN_TAG: FDRGN_RESYN Step RESYN - running map with area recovery";
    // The rows show how the gates combine. watm_resyn gets past a missing assignment, although the
    // "ACF is OFF" line is still logged, but it doesn't get past a placed atom in a non-physical
    // run. The physical argument and watm_resyn_physical have to agree unless
    // watm_resyn_force_non_physical is on; where they disagree, the wrapper leaves without logging
    // any tag.
    const std::vector<CASE> cases = {
        {"placed netlist, non-physical", true, {{"watm_resyn", "on"}}, false, true, false, {}},
        {"assignment off", false, {}, false, false, false, {acf_off}},
        {"assignment off, watm_resyn",
         false,
         {{"watm_resyn", "on"}},
         false,
         false,
         true,
         {acf_off, running, not_vela, racad_off, area}},
        {"assignment on, timing off", true, {}, false, false, false, {tdc_off}},
        {"assignment on, timing on",
         true,
         {{"suite_timing_driven_compile", "on"}},
         false,
         false,
         true,
         {running, not_vela, racad_off, area}},
        {"physical asked, non-physical run",
         true,
         {{"suite_timing_driven_compile", "on"}, {"watm_resyn_physical", "on"}},
         false,
         false,
         false,
         {}},
        {"physical asked, forced non-physical",
         true,
         {{"suite_timing_driven_compile", "on"},
          {"watm_resyn_physical", "on"},
          {"watm_resyn_force_non_physical", "on"}},
         false,
         false,
         true,
         {running, not_vela, racad_off, area}},
        {"physical run without the physical setting",
         true,
         {{"suite_timing_driven_compile", "on"}},
         true,
         false,
         false,
         {}},
        {"physical run",
         true,
         {{"suite_timing_driven_compile", "on"}, {"watm_resyn_physical", "on"}},
         true,
         false,
         true,
         {"SYN_TAG: RACAD mapper is running (Physical MOde)", not_vela, racad_off, area}},
        {"physical run without physical data",
         true,
         {{"suite_timing_driven_compile", "on"}, {"watm_resyn_physical", "on"}, {"watm_resyn_no_phys_data", "on"}},
         true,
         false,
         true,
         {running, not_vela, racad_off, area}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because a row in which the mapper runs has already removed a
        // and b from its netlist.
        DESIGN_BUILDER b = resyn_design();
        if (c.racad_assignment) b.assignment("#1169", "ON");
        open_run(b);
        // One placed atom is enough to make the non-physical run skip its work. It is placed after
        // open_run because atom() looks in the opened design.
        if (c.placed) atom("top|a")->set_eplace_location(3, 4);
        // Cleared after the setup, so that the counts and tags below belong to the run alone.
        suite_test::clear_calls();
        suite::debug_clear_captured();
        {
            // Lives in an inner block, so the row's settings are gone before the checks and can't
            // leak into the next row.
            ROW_SETTINGS row(c.settings);
            // A run stopped by a gate is not a failure: true is expected for skipped rows too.
            EXPECT_TRUE(run(c.physical));
        }
        EXPECT_EQ(syn_tags(), c.tags);
        EXPECT_EQ(count_calls("WATM_ENV::resynthesize"), c.mapper_runs ? 1 : 0);
        // The mapper replaces a and b with one new cell, so b stays linked exactly in the rows
        // where the mapper did not run.
        EXPECT_EQ(atom("top|b")->is_linked(), !c.mapper_runs);
    }
}

// With the analysis-only setting the wrapper still goes through the timing analysis and the final
// statistics, but b has to survive since no mapper result is imported.
TEST_F(ResynTest, TimingOnlyRunAnalysesWithoutTheMapper) {
    open_run(resyn_design());
    SETTINGS_SCOPE s({{"watm_resyn_timing_analysis_only", "on"}, {"suite_watm_debug", "on"}});
    EXPECT_TRUE(run());
    EXPECT_EQ(count_calls("WATM_ENV::resynthesize"), 0);
    EXPECT_EQ(count_calls("WATM_ENV::report_stats(AFTER_RACAD_MAPPER)"), 1);
    EXPECT_EQ(count_calls("FITCC_TDC_UTILITY::perform_quick_timing_analysis(false)"), 1);
    // Debug on: the report command runs after the analysis, named after it.
    EXPECT_EQ(count_calls("TDC_ACCESSORIES::set_report_name(RESYN-FINAL, false)"), 1);
    EXPECT_TRUE(atom("top|b")->is_linked());
}

// The retiming utility is there again at the end, also when the run failed
// after the timing was removed.
TEST_F(ResynTest, RetimingUtilityIsPresentAfterAFailedRun) {
    open_run(resyn_design("brisa_s1"));
    // Created before the run so that there is a utility to put back; the last checks tell whether
    // it was set up again on the way out.
    tdc_get_accessories()->create_rtm_utility();
    SETTINGS_SCOPE s({{"watm_resyn", "on"}, {"fdrgn_resyn_reuse_tdb_for_export", "off"}});
    // The next query for timing initialisation errors answers true. That makes run() return false
    // before the mapper is reached, which the zero count at the end confirms.
    suite_test::script("FITCC_TDC_UTILITY::get_had_tdc_init_errors", {true});
    EXPECT_FALSE(run());
    EXPECT_EQ(count_fdrgn_debug("Setting up rtm utility at end of resyn"), 1);
    EXPECT_NE(tdc_get_accessories()->get_rtm_utility(), nullptr);
    EXPECT_EQ(count_calls("WATM_ENV::resynthesize"), 0);
}

// The two passes differ in fdrgn_resyn_keep_placement alone, so the differing count and the
// register's location can be put down to that setting.
TEST_F(ResynTest, PhysicalRunClearsEarlyPlacementUnlessKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "cleared");
        open_run(resyn_design());
        // These are the two atoms given a location here, hence the "2 nodes" in the message when
        // the placement is cleared and 0 when it is kept.
        atom("top|a")->set_eplace_location(2.0, 3.0);
        atom("top|r")->set_eplace_location(5.0, 3.0);
        suite::debug_clear_captured();
        SETTINGS_SCOPE s({{"watm_resyn", "on"}, {"fdrgn_resyn_keep_placement", keep ? "on" : "off"}});
        // The mapper is told to fail, so the locations are those set above.
        suite_test::script("WATM_ENV::resynthesize", {false});
        // A mapper that reports failure doesn't fail the run, so true is expected here as well.
        EXPECT_TRUE(run(true));
        EXPECT_EQ(count_fdrgn_debug(keep ? "Cleared location on 0 nodes" : "Cleared location on 2 nodes"), 1);
        double x = -1.0, y = -1.0;
        // The return value tells whether the atom has a location, so it must equal keep; x and y
        // are just somewhere to put the result.
        EXPECT_EQ(atom("top|r")->get_eplace_location(x, y), keep);
    }
}

// ---- iterations ----

TEST_F(ResynTest, IterationsNameTypeAndCountTheirSteps) {
    // A count of N gives N-1 steps named RESYN-iter-1 and up, followed by a last one named plain
    // RESYN. With 3, the first two map for pure timing and the last recovers area, unless the
    // setting asks for area recovery throughout. The fsyn setting changes the type of the last
    // step too, and a count of 0 gives no step at all.
    struct CASE {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<std::string> steps;
    };
    const std::string timing = " - running map for pure timing";
    const std::string area = " - running map with area recovery";
    const std::string fsyn = " - running fsyn-resyn";
    const std::string p = "SYN_TAG: FDRGN_RESYN Step ";
    const std::vector<CASE> cases = {
        {"three",
         {{"fdrgn_resyn_max_iterations", "3"}},
         {p + "RESYN-iter-1" + timing, p + "RESYN-iter-2" + timing, p + "RESYN" + area}},
        {"three, area",
         {{"fdrgn_resyn_max_iterations", "3"}, {"fdrgn_resyn_all_iterations_recover_area", "on"}},
         {p + "RESYN-iter-1" + area, p + "RESYN-iter-2" + area, p + "RESYN" + area}},
        {"two, fsyn",
         {{"fdrgn_resyn_max_iterations", "2"}, {"fdrgn_fsyn_resyn", "on"}},
         {p + "RESYN-iter-1" + fsyn, p + "RESYN" + fsyn}},
        {"none", {{"fdrgn_resyn_max_iterations", "0"}}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        open_run(resyn_design());
        suite::debug_clear_captured();
        suite_test::clear_calls();
        SETTINGS_SCOPE s({{"watm_resyn", "on"}});
        ROW_SETTINGS row(c.settings);
        EXPECT_TRUE(run());
        std::vector<std::string> steps;
        // The wrapper also logs its gate decisions under SYN_TAG; the longer prefix leaves just
        // the step lines.
        for (const std::string& l : syn_tags())
            if (l.rfind(p, 0) == 0) steps.push_back(l);
        EXPECT_EQ(steps, c.steps);
        // Each step makes one mapper call, including the later ones that start from an already
        // collapsed netlist.
        EXPECT_EQ(count_calls("WATM_ENV::resynthesize"), static_cast<int>(c.steps.size()));
        // The analysis before the mapper runs whatever the count.
        EXPECT_GE(count_calls("FITCC_TDC_UTILITY::perform_quick_timing_analysis"), 1);
    }
}

TEST_F(ResynTest, FailedMapperStepImportsNothingAndTheRunGoesOn) {
    open_run(resyn_design());
    // Recorded before the run changes the netlist, as the reference for the comparison at the end.
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design.top());
    SETTINGS_SCOPE s({{"watm_resyn", "on"}, {"fdrgn_resyn_max_iterations", "2"}});
    // One scripted result covers the first call alone: iteration 1 fails, and iteration 2 gets the
    // mapper's normal behaviour.
    suite_test::script("WATM_ENV::resynthesize", {false});
    EXPECT_TRUE(run());
    // Two steps ran but one import is expected, so the failed step handed nothing over. The one
    // that succeeded adds the merged cell and deletes a and b, hence 1 added and 2 deleted.
    EXPECT_EQ(count_calls("WATM_ENV::import_netlist"), 1);
    EXPECT_EQ(count_fdrgn_debug("Added 1 new lcells"), 1);
    EXPECT_EQ(count_fdrgn_debug("Deleted 2 existing lcells"), 1);
    EXPECT_FALSE(atom("top|a")->is_linked());
    // The register's data input must now come from the new cell, which is recognised by the ~RESYN
    // in its name.
    EXPECT_NE(m_design.iterm("top|r", CDB_IPORT_D)->get_source()->get_node()->get_string_hpath().find("~RESYN"),
              std::string::npos);
    // An empty difference means that the collapsed logic behaves cycle by cycle like the original
    // pair.
    EXPECT_EQ(suite_test::trace_difference(before, suite_test::simulate_cycles(m_design.top())), "");
}

TEST_F(ResynTest, ImportListsAreTaintedInsertedAndDeletedInOrder) {
    open_run(resyn_design());
    // A scripted mapper: "made" the register's neighbour, deletes a and b.
    suite_test::watm().edit = [&](WATM_ENV&, WATM_RESYN_TYPE, std::vector<CDB_ATOM_NODE*>& made,
                                  std::vector<CDB_ATOM_NODE*>& deleted, std::vector<CDB_ATOM_NODE*>& modified) {
        // An existing input pad stands in the "made" list, and a and b go without a replacement.
        // The logic result is therefore meaningless; what matters is which call each list leads
        // to, and when.
        made = {atom("top|x~input")};
        deleted = {atom("top|a"), atom("top|b")};
        modified = {atom("top|r")};
        return true;
    };
    SETTINGS_SCOPE s({{"watm_resyn", "on"}});
    suite_test::clear_calls();
    EXPECT_TRUE(run());
    const std::vector<std::string> calls = suite_test::calls();
    // The atoms of the three lists are reported as modified first, in the order made, deleted,
    // modified. Only then is the made atom inserted and are the deleted ones removed, and the
    // statistics come last, so that they describe the finished netlist.
    EXPECT_TRUE(fdrgn_test::in_order(
        calls,
        {"FITCC_ENV::indicate_that_atom_netlist_is_modified(top|x~input, false, false)",
         "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|a, false, false)",
         "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|b, false, false)",
         "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|r, false, false)",
         "FITCC_DESIGN::insert_atom(top|x~input, true, true)", "FITCC_DESIGN::delete_atom_no_free(top|a, false, true)",
         "FITCC_DESIGN::delete_atom_no_free(top|b, false, true)", "WATM_ENV::report_stats(AFTER_RACAD_MAPPER)"}));
    EXPECT_FALSE(atom("top|a")->is_linked());
    EXPECT_FALSE(atom("top|b")->is_linked());
}

// ---- fit information ----

TEST_F(ResynTest, FitInformationMarksDontTouchClockDelayAndLocations) {
    // 5004 characters with the prefix, to check that a very long name is read in one piece and
    // still matches its atom.
    const std::string long_name = "top|" + std::string(5000, 'n');
    for (const bool physical : {false, true}) {
        SCOPED_TRACE(physical ? "physical" : "non-physical");
        // dont_touch.txt is looked up in the current directory, so each pass gets its own
        // temporary one.
        fdrgn_test::SCOPED_TEMP_CWD cwd;
        DESIGN_BUILDER b = resyn_design();
        b.lcell(long_name, NOT1).connect("top|x~input", CDB_OPORT_O, 0, long_name, CDB_IPORT_DATAA);
        open_run(b);
        {
            std::ofstream f("dont_touch.txt", std::ios::binary);
            // Names are separated by blanks as well as line ends, which makes five: top|a,
            // nothing|matches, the long name, a run of unprintable bytes, and junk with a trailing
            // control byte. Two of them match atoms. The file is opened as binary so the bytes
            // arrive unchanged, and its last line has no line end.
            f << "top|a   nothing|matches\n" << long_name << "\n\x01\x02\xff\xfe junk\x7f";
        }
        atom("top|b")->set_eplace_location(4.5, 6.0);
        // The rules refuse resynthesis through the register's output.
        suite::atom_mod_rules_config().refuse_atom("top|r", {3}, 42);
        SETTINGS_SCOPE s({{"fdrgn_read_dont_touch_atom_names", "on"}});
        FDRGN_RESYN resyn(m_cmp.get(), FITCC_ENV::get_env(), physical);
        FDRGN_RESYN_TEST t(resyn);
        FDRGN_RESYN::SKEW_MAP skews;
        // Four different numbers, so the check on clock_delay shows that the first one, 37, is
        // taken.
        skews[m_design.iterm("top|r", CDB_IPORT_CLK)] = FDRGN_RESYN_DELAY_STRUCT{37, 3, 2, 4};
        FDRGN_RESYN::FIT_INFO_MAP info;
        suite::debug_clear_captured();
        t.fit_info(info, &skews);
        EXPECT_EQ(count_fdrgn_debug("Found 5 don't touch names"), 1);
        EXPECT_EQ(info.at(atom("top|a")).dont_touch, true);
        EXPECT_EQ(info.at(atom(long_name.c_str())).dont_touch, true);
        EXPECT_EQ(info.at(atom("top|r")).clock_delay, 37);
        // The register isn't in the name file; its mark comes from the refusal by the modification
        // rules.
        EXPECT_EQ(info.at(atom("top|r")).dont_touch, true);
        // b is neither named in the file nor refused nor skewed. Its location is the one thing to
        // report, and locations are passed on in a physical run only.
        EXPECT_EQ(info.find(atom("top|b")) != info.end(), physical);
        if (physical) {
            EXPECT_FLOAT_EQ(info.at(atom("top|b")).x, 4.5f);
            EXPECT_FLOAT_EQ(info.at(atom("top|b")).y, 6.0f);
        }
        // The totals agree with the atoms expected above: a, the long-named cell and r make three,
        // and b joins them in the physical pass. The two from the user file are the names that
        // matched.
        EXPECT_EQ(count_fdrgn_debug(physical ? "Found 4 restricted lcell combs. 2 from user file"
                                             : "Found 3 restricted lcell combs. 2 from user file"),
                  1);
    }
}

// ---- the STA command ----

TEST_F(ResynTest, StaCommandRunsWithoutItsQuotesAndAFailureOnlyReports) {
    // Declared before the run so that the command has an interpreter to run in, and the variable
    // it sets can be read back afterwards.
    suite_test::TCL_SESSION tcl;
    open_run(resyn_design());
    // The value carries its own quotation marks. They have to be stripped, or Tcl would take the
    // whole text as one command name.
    SETTINGS_SCOPE s({{"watm_resyn", "on"}, {"watm_resyn_sta_cmd", "\"set ::resyn_seen [expr 40 + 2]\""}});
    EXPECT_TRUE(run());
    EXPECT_EQ(count_fdrgn_debug("The tcl command to run is: set ::resyn_seen [expr 40 + 2]"), 1);
    EXPECT_EQ(tcl.eval("set ::resyn_seen").result, "42");

    suite::debug_clear_captured();
    open_run(resyn_design());
    // Set while the first scope is still alive, so for the second run this command takes the place
    // of the earlier one.
    SETTINGS_SCOPE failing({{"watm_resyn", "on"}, {"watm_resyn_sta_cmd", "no_such_command"}});
    EXPECT_TRUE(run());
    bool reported = false;
    for (const std::string& l : suite_test::debug_lines("SUITE"))
        reported |= l.find("no_such_command failed: invalid command name \"no_such_command\"") != std::string::npos;
    EXPECT_TRUE(reported);
    // The mapper's result is kept although the command failed: b has been collapsed as in a normal
    // run.
    EXPECT_FALSE(atom("top|b")->is_linked());
}

// ---- timing model: interconnect delays ----

// s drives d (a logic cell), the register r and `extra` more logic cells;
// s sits at (3,4), d and r at (5,6).
DESIGN_BUILDER rule_design(int extra) {
    DESIGN_BUILDER b = resyn_design();
    // w is the register that s feeds here, on D and on ENA. Together with d that gives s three
    // fan-outs before any extra cells, which is why callers subtract 3 from the count they want.
    b.lcell("top|s", NOT1).lcell("top|d", NOT1).ff("top|w");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|s", CDB_IPORT_DATAA)
        .connect("top|s", CDB_OPORT_COMBOUT, 0, "top|d", CDB_IPORT_DATAA)
        .connect("top|s", CDB_OPORT_COMBOUT, 0, "top|w", CDB_IPORT_D)
        .connect("top|s", CDB_OPORT_COMBOUT, 0, "top|w", CDB_IPORT_ENA)
        .connect("top|d", CDB_OPORT_COMBOUT, 0, "top|w", CDB_IPORT_SCLR)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|w", CDB_IPORT_CLK);
    for (int k = 0; k < extra; ++k) {
        const std::string n = "top|f" + std::to_string(k);
        b.lcell(n, NOT1).connect("top|s", CDB_OPORT_COMBOUT, 0, n, CDB_IPORT_DATAA);
    }
    return b;
}

// One delay question: the settings, the fan-out of s, and the input whose delay is asked for.
// physical says which kind of estimate is expected; the run itself is physical in each case.
struct RULE_CASE {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    int fanouts;  // of s
    const char* dst;
    std::uint32_t port;
    bool physical;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RULE_CASE& c, std::ostream* os) { *os << c.name; }

// Each case in its own process: the rules are read once per process.
class ResynRuleTest : public ResynTest, public ::testing::WithParamInterface<RULE_CASE> {};

TEST_P(ResynRuleTest, PhysicalDelayRuleChoosesTheEstimate) {
    const RULE_CASE& c = GetParam();
    // Set before the design is opened and before the first delay is asked for, because rules that
    // have been read once would not notice a later change.
    ROW_SETTINGS row(c.settings);
    open_run(rule_design(c.fanouts - 3));
    // From (3,4) to (5,6) is 2 + 2 = 4 tiles. The threshold cases depend on this: 4 still counts
    // as far enough, 5 does not. r and q~output are placed the same distance apart for the case
    // with a register as source.
    atom("top|s")->set_eplace_location(3, 4);
    atom("top|d")->set_eplace_location(5, 6);
    atom("top|w")->set_eplace_location(5, 6);
    atom("top|r")->set_eplace_location(3, 4);
    atom("top|q~output")->set_eplace_location(5, 6);
    FDRGN_RESYN resyn(m_cmp.get(), FITCC_ENV::get_env(), true);
    FDRGN_RESYN_TEST t(resyn);
    int np = 0, nn = 0;
    // The two values are in seconds, 100 ps and 300 ps. One delay query uses both and returns
    // their mean, 200 ps.
    suite_test::script("PTI_DEM::get_connection_delay", {1.0e-10, 3.0e-10});
    const int delay = t.ic_delay(m_design.iterm(c.dst, c.port), &np, &nn);
    EXPECT_EQ(np, c.physical ? 1 : 0);
    EXPECT_EQ(nn, c.physical ? 0 : 1);
    // The other estimate comes from a table that this test doesn't look up, so for it just the
    // counters and the missing device query are checked.
    if (c.physical) {
        EXPECT_EQ(delay, 200);
    }
    EXPECT_EQ(count_calls("PTI_DEM::get_connection_delay"), c.physical ? 1 : 0);
}

// As the cases show, the first rule refuses the physical estimate between two logic cells and
// grants it from a logic cell to a register. The second also grants it between logic cells once
// the source has more than 16 fan-outs. The third refuses it for a register's data input but
// grants it for the enable input.
const std::pair<std::string, std::string> RULE1{"wtim_phys_delay_hard_boundaries", "on"};
const std::pair<std::string, std::string> RULE2{"wtim_phys_delay_hard_boundaries_or_high_fanout", "on"};
const std::pair<std::string, std::string> RULE3{"wtim_phys_delay_hard_boundaries_except_dff_dest", "on"};

// Cases come in pairs around a limit where there is one: distance 4 against thresholds 4 and 5,
// and fan-out 16 against 17. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, ResynRuleTest,
    ::testing::Values(
        RULE_CASE{"all", {}, 3, "top|d", CDB_IPORT_DATAA, true},
        RULE_CASE{"below_threshold", {{"wtim_phys_delay_distance_threshold", "5"}}, 3, "top|d", CDB_IPORT_DATAA, false},
        RULE_CASE{"at_threshold", {{"wtim_phys_delay_distance_threshold", "4"}}, 3, "top|d", CDB_IPORT_DATAA, true},
        RULE_CASE{"hard_lcell_to_lcell", {RULE1}, 3, "top|d", CDB_IPORT_DATAA, false},
        RULE_CASE{"hard_lcell_to_register", {RULE1}, 3, "top|w", CDB_IPORT_D, true},
        RULE_CASE{"fanout_17", {RULE2}, 17, "top|d", CDB_IPORT_DATAA, true},
        RULE_CASE{"fanout_16", {RULE2}, 16, "top|d", CDB_IPORT_DATAA, false},
        RULE_CASE{"except_dff_data_input", {RULE3}, 3, "top|w", CDB_IPORT_D, false},
        RULE_CASE{"except_dff_other_input", {RULE3}, 3, "top|w", CDB_IPORT_ENA, true},
        RULE_CASE{"except_dff_from_register_source", {RULE3}, 3, "top|q~output", CDB_IPORT_I, true}),
    [](const ::testing::TestParamInfo<RULE_CASE>& info) { return std::string(info.param.name); });

TEST_F(ResynTest, PhysicalDelaysRoundHalvesAwayFromZeroAndSaturate) {
    open_run(rule_design(0));
    atom("top|s")->set_eplace_location(3, 4);
    atom("top|d")->set_eplace_location(5, 6);
    FDRGN_RESYN resyn(m_cmp.get(), FITCC_ENV::get_env(), true);
    FDRGN_RESYN_TEST t(resyn);
    // Both values of a pair but the first are equal, so their mean is the value itself. 2.5 ps
    // must give 3 and 0.5 ps must give 1, where rounding to even would give 2 and 0. 1.0e-2 s is
    // 1e10 ps, beyond the range of int, so it is held at INT_MAX, and the negative value at
    // INT_MIN.
    const struct {
        double first, second;
        int ps;
    } cases[] = {{1.0e-10, 3.0e-10, 200}, {2.5e-12, 2.5e-12, 3},     {-2.5e-12, -2.5e-12, -3},
                 {0.5e-12, 0.5e-12, 1},   {1.0e-2, 1.0e-2, INT_MAX}, {-1.0e-2, -1.0e-2, INT_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        int np = 0, nn = 0;
        // Each pair is used up by the one query that follows, so nothing scripted is left for the
        // check after the loop.
        suite_test::script("PTI_DEM::get_connection_delay", {c.first, c.second});
        EXPECT_EQ(t.ic_delay(m_design.iterm("top|d", CDB_IPORT_DATAA), &np, &nn), c.ps);
    }
    // Without a script: the device's delay per distance (4 tiles here).
    int np = 0, nn = 0;
    EXPECT_GT(t.ic_delay(m_design.iterm("top|d", CDB_IPORT_DATAA), &np, &nn), 0);
}

TEST_F(ResynTest, ZeroDelaySettingGivesZeroAndCountsNothing) {
    SETTINGS_SCOPE s({{"watm_use_ic_delay_zero", "on"}});
    open_run(rule_design(0));
    FDRGN_RESYN resyn(m_cmp.get(), FITCC_ENV::get_env(), false);
    FDRGN_RESYN_TEST t(resyn);
    int np = 0, nn = 0;
    EXPECT_EQ(t.ic_delay(m_design.iterm("top|d", CDB_IPORT_DATAA), &np, &nn), 0);
    // A forced zero is neither a physical nor a table estimate, so both counters stay where they
    // were.
    EXPECT_EQ(np + nn, 0);
    EXPECT_EQ(count_fdrgn_debug("Timing analysis using ic delay 0 on atom netlist for RACAD mapper"), 1);
}

TEST_F(ResynTest, FanoutPenaltyAddsToTheTableDelay) {
    SETTINGS_SCOPE s({{"fdrgn_use_fanout_delay_penalty", "on"}, {"suite_watm_fanout_penalty_ps", "7"}});
    open_run(rule_design(2));  // s: five fan-outs
    FDRGN_RESYN resyn(m_cmp.get(), FITCC_ENV::get_env(), false);
    FDRGN_RESYN_TEST t(resyn);
    // A separate table model for the same device family supplies the expected base delay, so the
    // test doesn't depend on a fixed figure.
    CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES> table;
    ASSERT_TRUE(table.initialize(m_cmp->get_device_family(), DEV_DEVICE_INVALID, false, false, false));
    CDB_ATOM_ITERM* in = m_design.iterm("top|d", CDB_IPORT_DATAA);
    const int base = table.get_ic_delay(0, 0, 0, 0)->get_delay();
    int np = 0, nn = 0;
    // The penalty is charged for the fan-outs beyond the first: five fan-outs at 7 ps give 4 * 7 =
    // 28 ps on top of the table delay.
    EXPECT_EQ(t.ic_delay(in, &np, &nn), base + 4 * 7);
    EXPECT_EQ(nn, 1);
    EXPECT_EQ(count_fdrgn_debug("Timing analysis using fanout delay penalty on atom netlist for RACAD mapper"), 1);
}

TEST_F(ResynTest, GlobalInputsKeepTheirDelaysUnlessReset) {
    open_run(resyn_design());
    CDB_ATOM_ITERM* clock = m_design.iterm("top|r", CDB_IPORT_CLK);
    clock->set_global(CDB_GLOBAL_GCLK);
    FDRGN_RESYN resyn(m_cmp.get(), FITCC_ENV::get_env(), false);
    FDRGN_RESYN_TEST t(resyn);
    // Builds the timing netlist that the next line fetches, so the order matters.
    ASSERT_NE(t.create_timing(false), nullptr);
    TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    TDB_EDGE* clock_edge = nullptr;
    int interconnect = 0;
    // An id may have no edge behind it, so the pointer is tested before use. The loop counts the
    // interconnect edges and picks out the one that ends at the global clock input.
    for (std::uint32_t id = 0; id < tn->edge_count(); ++id)
        if (TDB_EDGE* e = tn->get_edge(static_cast<int>(id)); e && e->is_for_tdc()) {
            ++interconnect;
            if (tn->get_node(e->dst_node)->get_atom_iterm() == clock) clock_edge = e;
        }
    ASSERT_NE(clock_edge, nullptr);
    // Four odd, differing values that a computed delay is unlikely to match, so an untouched edge
    // can be told from one that was set again.
    clock_edge->set_4_delays(99, 98, 97, 96);
    suite::debug_clear_captured();
    t.set_ic_delays(true, false);
    // One fewer than the interconnect edges, because the global clock edge is passed over. None is
    // physical, as the object was made for a non-physical run.
    EXPECT_EQ(count_fdrgn_debug("Set " + std::to_string(interconnect - 1) + " IC delays. 0 physical, " +
                                std::to_string(interconnect - 1) + " non-physical"),
              1);
    EXPECT_EQ(clock_edge->delay[0], 99);
    EXPECT_EQ(clock_edge->delay[3], 96);
    // With the second argument true the global edge is included, and its delay goes to zero.
    t.set_ic_delays(true, true);
    EXPECT_EQ(clock_edge->delay[0], 0);
}

// ---- clock skews ----

class ResynSkewTest : public ResynTest {
protected:
    // A Brisa run with the timing built; r's skew edge and its clock-pin node.
    void SetUp() override {
        ResynTest::SetUp();
        open_run(resyn_design("brisa_s1"));
        m_resyn = std::make_unique<FDRGN_RESYN>(m_cmp.get(), FITCC_ENV::get_env(), false);
        // Checked before the timing is built, since the skew tests make sense only with RACAD on,
        // which the Brisa part gives without any setting.
        ASSERT_TRUE(m_resyn->is_racad_enabled());
        FDRGN_RESYN_TEST(*m_resyn).create_timing(false);
        m_tn = tdc_get_accessories()->get_tdb_netlist();
        ASSERT_NE(m_tn, nullptr);
        // Stops at the first node that has clock edges. The inner loop has no break, so with
        // several edges on that node the last would be taken; this design has a single one.
        for (int n = 0; n < m_tn->node_count() && m_skew == nullptr; ++n)
            for (auto it = m_tn->get_node(n)->begin_clock_edges(); it != m_tn->get_node(n)->end_clock_edges(); ++it)
                m_skew = *it;
        ASSERT_NE(m_skew, nullptr);
    }
    void TearDown() override {
        // Released before the base class tears down the compiler object it was given a pointer to.
        m_resyn.reset();
        ResynTest::TearDown();
    }
    std::unique_ptr<FDRGN_RESYN> m_resyn;
    // Borrowed from the timing accessories, not owned; m_skew points into this netlist and is
    // valid no longer than it.
    TDB_NETLIST* m_tn = nullptr;
    TDB_EDGE* m_skew = nullptr;
};

TEST_F(ResynSkewTest, SaveAndRestoreReproduceTheEdgesExactly) {
    FDRGN_RESYN_TEST t(*m_resyn);
    // Different values, one of them negative, so that a swapped pair or a lost sign would show
    // after the restore.
    m_skew->set_4_delays(11, -12, 13, 14);
    const auto skews = t.skews();
    EXPECT_EQ(count_fdrgn_debug("Saved skew on 1 (1 non zero) clock iterms"), 1);
    EXPECT_TRUE(t.set_skews(*skews, true));
    EXPECT_EQ(count_fdrgn_debug("Reset skew on 1 clock iterms"), 1);
    // The OR of the four is zero only if each one is zero, and that holds for negative values too.
    EXPECT_EQ(m_skew->delay[0] | m_skew->delay[1] | m_skew->delay[2] | m_skew->delay[3], 0);
    EXPECT_TRUE(t.set_skews(*skews, false));
    std::int32_t d[4];
    m_skew->get_4_delays(&d[0], &d[1], &d[2], &d[3]);
    EXPECT_EQ(std::vector<int>(d, d + 4), (std::vector<int>{11, -12, 13, 14}));
    // A saved input the netlist no longer has: fewer set than saved.
    FDRGN_RESYN::SKEW_MAP more = *skews;
    // A real input but not a clock pin, so no clock edge matches it: one input is set where two
    // were saved, and the call returns false.
    more[m_design.iterm("top|b", CDB_IPORT_DATAA)] = FDRGN_RESYN_DELAY_STRUCT{};
    EXPECT_FALSE(t.set_skews(more, false));
}

TEST_F(ResynSkewTest, SkewFileReportsEverySecondVisitAndSourcesWithoutFanin) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE s({{"fdrgn_resyn_show_skews", "on"}});
    FDRGN_RESYN_TEST t(*m_resyn);
    m_skew->set_4_delays(1, 2, 3, 4);
    // A second clock edge of the same input, and the clock pin without its
    // incoming clock connection.
    const int clock_pin = m_skew->src_node;
    // Same end nodes and flags as the first edge, so saving the skews meets the clock input twice.
    const int second = m_tn->add_edge(clock_pin, m_skew->dst_node, m_skew->flags);
    m_tn->get_edge(second)->set_4_delays(5, 6, 7, 8);
    // Taken while the clock pin still has its fan-in, to show that the NIL prefix comes from
    // removing it and not from the edge itself.
    const std::string first_text = t.edge_string(m_skew);
    while (m_tn->first_fanin(clock_pin) >= 0) m_tn->erase_edge(m_tn->first_fanin(clock_pin));
    const std::string text = t.edge_string(m_skew);
    EXPECT_EQ(text.rfind("NIL->", 0), 0u) << text;
    EXPECT_NE(first_text.rfind("NIL->", 0), 0u) << first_text;

    const auto skews = t.skews();
    const CDB_ATOM_ITERM* clock = m_design.iterm("top|r", CDB_IPORT_CLK);
    const std::string name = std::string(clock->get_wysiwyg_port_name()) + "/top|r";
    // Both edges join the same nodes, so they print the same text. After the two edge lines comes
    // the notice for the repeated input, which shows the earlier delays 1 to 4, not the ones that
    // replace them.
    EXPECT_EQ(suite_test::read_file("skews.txt"),
              "Skew (   1,    2,    3,    4) : " + text + "\n" + "Skew (   5,    6,    7,    8) : " + text + "\n" +
                  "Found iterm " + name +
                  " for a second time. Prev delays are different (   1,    2,    3,    4) : " + text + "\n");
    // The later edge's delays are kept, in the order 1, 3, 2, 4.
    const FDRGN_RESYN_DELAY_STRUCT& kept = skews->at(const_cast<CDB_ATOM_ITERM*>(clock));
    EXPECT_EQ(std::vector<int>({kept.delay1, kept.delay3, kept.delay2, kept.delay4}), (std::vector<int>{5, 7, 6, 8}));
}

// ---- RACAD ----

TEST_F(ResynTest, RacadRunSavesSkewsAndLeavesZerosBehind) {
    open_run(resyn_design("brisa_s1"));
    // The 50 ps skew gives the run something other than zero to save, which the "1 non zero" in
    // the message below confirms.
    SETTINGS_SCOPE s({{"watm_resyn", "on"}, {"suite_racad_skew_ps", "50"}, {"fdrgn_resyn_balance_slacks", "on"}});
    EXPECT_TRUE(run());
    EXPECT_EQ(count_fdrgn_debug("SYN_TAG: RACAD is ON"), 1);
    EXPECT_EQ(count_fdrgn_debug("Saved skew on 1 (1 non zero) clock iterms"), 1);
    EXPECT_EQ(count_fdrgn_debug("Slack balancing is on"), 1);
    // The balancing choice has to fall between preparing the retiming utility and finishing the
    // preparation, and the analysis runs after that.
    EXPECT_TRUE(fdrgn_test::in_order(
        suite_test::calls(), {"TDC_ACCESSORIES::create_rtm_utility()", "TDC_RTM_UTILITY::prepare_for_analysis()",
                              "TDC_RTM_UTILITY::set_slack_balancing(true)", "TDC_RTM_UTILITY::finish_preparation()",
                              "TDC_ACCESSORIES::run_analysis(true, false, 1, 0)"}));
    // The skews were reset to zero and the retiming timing removed.
    EXPECT_EQ(tdc_get_accessories()->get_rtm_utility(), nullptr);
    const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    ASSERT_NE(tn, nullptr);
    int clock_edges = 0;
    for (int n = 0; n < tn->node_count(); ++n)
        for (auto it = tn->get_node(n)->begin_clock_edges(); it != tn->get_node(n)->end_clock_edges(); ++it) {
            ++clock_edges;
            EXPECT_EQ((*it)->delay[0] | (*it)->delay[1] | (*it)->delay[2] | (*it)->delay[3], 0);
        }
    // Without this the loop above would also pass on a netlist that has no clock edges at all.
    EXPECT_GE(clock_edges, 1);
}

TEST_F(ResynTest, RacadAnalysisWithoutItsRetimingUtilityIsAnInternalError) {
    open_run(resyn_design("brisa_s1"));
    SETTINGS_SCOPE s({{"watm_resyn", "on"}});
    // Sets the answer for each call rather than for the next one, so the utility can't appear
    // through a later attempt.
    suite_test::script_default("TDC_ACCESSORIES::create_rtm_utility", false);
    // The text is the failed condition as the run reports it, so rewording that check in the code
    // means changing it here as well.
    EXPECT_INTERNAL_ERROR(run(), "tdc->get_rtm_utility() != nullptr");
}

}  // namespace
