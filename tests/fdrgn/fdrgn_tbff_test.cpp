// Pulse-width optimisation of time-borrowing interconnect registers: the
// window table per corner, the choice of class behind the two exports, and
// the base's prerequisites, on the stand-in's fitter runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_tbff_autoborrow.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/sta_borrow.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using suite_test::calls;
using suite_test::SETTINGS_SCOPE;

// Exercises the pulse-window functions directly, then drives the optimise and revert exports, and
// the analysis-only class itself, on runs opened by the fixture. Which path ran is not returned by
// the exports, which answer true even when they do nothing, so it is inferred from debug lines and
// from the log of recorded calls. Both logs gather entries as a test proceeds. A test therefore
// clears the calls after its set-up and notes the debug count before acting, and then looks only
// at what came later. The switches are plain globals that must be set before an export is called.
bool called(const std::string& prefix) { return !calls(prefix).empty(); }

// ---- windows ------------------------------------------------------------------

TEST(FDRGN_TBFF_WINDOWS, CornerNamesSelectRowsAndGuardbandsWidenThem) {
    // One lookup: the model picks the row, and kind and level pick one min/max pair inside it.
    struct CASE {
        TDB_TIMING_MODEL model;
        int kind, level;
        int min_base, max_base;  // 0, 0: no row
    };
    // For example, {0, 1, 900, -40} at kind 0, level 0 must give 112 and 149. The rows for {0, 2,
    // 900, 100} and {0, 2, 900, 110} expect the same pair, so both temperatures lead to the same
    // numbers. A temperature between the listed ones, such as 25, finds no row; nothing is
    // interpolated or rounded to a neighbour.
    const CASE cases[] = {
        {{0, 1, 900, -40}, 0, 0, 112, 149},
        {{0, 1, 900, 0}, 1, 2, 181, 195},
        {{0, 1, 900, 110}, 0, 1, 129, 165},
        {{0, 2, 900, 100}, 0, 0, 118, 159},
        {{0, 2, 900, 110}, 0, 0, 118, 159},
        {{0, 2, 850, -40}, 1, 1, 206, 220},
        {{0, 3, 850, 100}, 1, 2, 225, 242},
        {{0, 3, 900, 0}, 0, 2, 211, 259},
        // A corner outside the names, fast speed: by temperature.
        {{1, 47, 900, -40}, 0, 0, 75, 98},
        {{1, 47, 900, 0}, 1, 2, 118, 126},
        {{1, 47, 900, 100}, 0, 2, 96, 121},
        // Neither named nor fast at a table temperature.
        {{0, 1, 900, 25}, 0, 0, 0, 0},
        {{1, 47, 900, 50}, 0, 0, 0, 0},
        {{0, 4, 900, 100}, 0, 0, 0, 0},
    };
    for (const CASE& c : cases) {
        // Indexed by kind, then level, then 0 for the minimum and 1 for the maximum. It starts
        // uninitialised, so it may be read only after the lookup has reported a row.
        int base[2][3][2];
        const bool found = tbff_pulse_row_base_pairs(c.model, base);
        // A minimum of 0 in the table marks an expected miss, so this one comparison checks hits
        // and misses alike.
        EXPECT_EQ(c.min_base != 0, found) << c.model.get_debug_string();
        // Without a row the array holds nothing that can be compared.
        if (!found) continue;
        EXPECT_EQ(c.min_base, base[c.kind][c.level][0]) << c.model.get_debug_string();
        EXPECT_EQ(c.max_base, base[c.kind][c.level][1]) << c.model.get_debug_string();
    }

    // Default guardbands: 3 % off the minimum (floor), 1 % onto the maximum (ceiling).
    struct GUARD {
        // The two percentages, the base pair they are applied to and the window expected from it.
        int g_min, g_max, min_base, max_base, min, max;
    };
    // Worked through for 3 and 1: 112 * 0.97 = 108.64 goes down to 108, and 149 * 1.01 = 150.49
    // goes up to 151. Likewise 72.75 becomes 72 and 98.98 becomes 99. Rounding outwards on both
    // sides never makes the window narrower than the exact percentages would. Zero guardbands
    // return the base pair unchanged.
    const GUARD guards[] = {{3, 1, 112, 149, 108, 151}, {3, 1, 75, 98, 72, 99}, {0, 0, 112, 149, 112, 149},
                            {10, 10, 100, 100, 90, 110}};
    for (const GUARD& g : guards) {
        // The window function takes only the base pair and reads the percentages from these
        // globals, so they have to be set before the call.
        g_fdrgn_tbff_guardband_percentage_min = g.g_min;
        g_fdrgn_tbff_guardband_percentage_max = g.g_max;
        const TBFF_WINDOW w = tbff_window_from_base(g.min_base, g.max_base);
        EXPECT_EQ(g.min, w.min) << g.g_min << "/" << g.g_max << " " << g.min_base;
        EXPECT_EQ(g.max, w.max) << g.g_min << "/" << g.g_max << " " << g.max_base;
    }
}

// ---- exports ------------------------------------------------------------------

class FDRGN_TBFF : public fdrgn_test::RUN_TEST {
protected:
    // Puts the three switches written by the export test back to fixed values, because globals
    // outlive the fixture and would steer the next test in the same process.
    void TearDown() override {
        g_fdrgn_disable_optimal_borrow = false;
        g_fdrgn_tbff_analysis_mode_only = false;
        g_fdrgn_tbff_fix_up_in_low_effort_mode = true;
        RUN_TEST::TearDown();
    }
};

TEST_F(FDRGN_TBFF, TheExportsPickTheirClassBySettingsAndFamily) {
    // The path a call took, as told by its traces. SKIPPED still announces a start and
    // analysis-only mode before it gives up, while NOTHING leaves no trace at all.
    enum RAN { NOTHING, FULL, ANALYSIS, SKIPPED, FIX_UP };
    struct CASE {
        const char* part;
        bool disable, bafmax, analysis_only, fix_up;
        RAN optimise;
        RAN revert;  // FULL: the Brisa revert, ANALYSIS: the analysis-only one
    };
    // The disable switch beats everything else. With bafmax allowed, brisa gets the full run
    // unless analysis-only is set, and duskar gets analysis either way. With bafmax off, only
    // brisa with fix-up on and analysis-only off does any work; the other rows skip. A revert has
    // something to undo only in the rows where bafmax is allowed and the pass is not disabled.
    const CASE cases[] = {
        {"brisa_s1", true, true, false, true, NOTHING, NOTHING},
        {"duskar_s1", true, true, false, true, NOTHING, NOTHING},
        {"brisa_s1", false, true, false, true, FULL, FULL},
        {"brisa_s1", false, true, true, true, ANALYSIS, ANALYSIS},
        {"duskar_s1", false, true, false, true, ANALYSIS, ANALYSIS},
        {"brisa_s1", false, false, false, true, FIX_UP, NOTHING},
        {"brisa_s1", false, false, false, false, SKIPPED, NOTHING},
        {"brisa_s1", false, false, true, true, SKIPPED, NOTHING},
        {"duskar_s1", false, false, false, true, SKIPPED, NOTHING},
    };
    for (const CASE& c : cases) {
        // Names the row in failure messages by its differences from the plain case, since all rows
        // run through the same assertions.
        const std::string label = std::string(c.part) + (c.disable ? " disabled" : "") +
                                  (c.bafmax ? "" : " not allowed") + (c.analysis_only ? " analysis-only" : "") +
                                  (c.fix_up ? "" : " no fix-up");
        open_run(c.part);
        fdrgn_test::load_bundle();
        SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}, {"suite_sta_allow_bafmax", c.bafmax ? "on" : "off"}});
        g_fdrgn_disable_optimal_borrow = c.disable;
        g_fdrgn_tbff_analysis_mode_only = c.analysis_only;
        g_fdrgn_tbff_fix_up_in_low_effort_mode = c.fix_up;
        // Cleared after opening the run and loading the bundle, so that timing calls made by the
        // set-up cannot count against the NOTHING rows.
        suite_test::clear_calls();
        // The debug log is not cleared, so its length is kept and only the lines beyond it are
        // examined.
        const std::size_t lines = suite_test::debug_lines("FDRGN").size();

        EXPECT_TRUE(fdrgn_optimize_tbff(FITCC_ENV::get_env())) << label;
        const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
        const std::vector<std::string> debug(all.begin() + static_cast<long>(lines), all.end());
        auto printed = [&debug](const char* line) { return fdrgn_test::count(debug, line) > 0; };
        EXPECT_EQ(c.optimise != NOTHING, printed("TBFF: Starting TBFF optimization")) << label;
        // Two paths share this line. SKIPPED is told from ANALYSIS by the skipping message checked
        // next and by the borrow calls further down.
        EXPECT_EQ(c.optimise == ANALYSIS || c.optimise == SKIPPED,
                  printed("TBFF: Optimization running in analysis-only mode"))
            << label;
        EXPECT_EQ(c.optimise == SKIPPED, printed("TBFF: Skipping TBFF optimization because of INI settings")) << label;
        EXPECT_EQ(c.optimise == FIX_UP, printed("TBFF: Optimization running in fix_up mode")) << label;
        // Only a borrow-aware run computes borrow; the others leave none.
        EXPECT_EQ(c.optimise == FULL || c.optimise == ANALYSIS, called("sta_compute_optimal_time_borrowing")) << label;
        // A full or analysis run must not make this call while optimising, which is what lets the
        // same call serve as evidence of the revert below.
        EXPECT_EQ(c.optimise == SKIPPED || c.optimise == FIX_UP, called("sta_create_empty_borrow_db")) << label;
        // Works in both directions: NOTHING may make no timing call under either prefix, and every
        // other outcome must make at least one.
        EXPECT_EQ(c.optimise == NOTHING, calls("sta_").empty() && calls("STA_").empty()) << label;

        // Without this, an empty borrow database created by the optimise step would pass for one
        // created by the revert.
        suite_test::clear_calls();
        const std::size_t before_revert = suite_test::debug_lines("FDRGN").size();
        EXPECT_TRUE(fdrgn_revert_tbff(FITCC_ENV::get_env())) << label;
        const std::vector<std::string> after = suite_test::debug_lines("FDRGN");
        const std::vector<std::string> reverted(after.begin() + static_cast<long>(before_revert), after.end());
        EXPECT_EQ(c.revert == ANALYSIS, fdrgn_test::count(reverted, "TBFF: Undoing changes made in analysis-only mode") > 0)
            << label;
        EXPECT_EQ(c.revert != NOTHING, called("sta_create_empty_borrow_db")) << label;
        // A full revert must therefore print something too, though not the analysis-only line
        // checked above.
        EXPECT_EQ(c.revert == NOTHING, reverted.empty()) << label;
    }
}

TEST_F(FDRGN_TBFF, UnmetPrerequisitesLeaveTheTimingNetlistAlone) {
    const char* const settings[][2] = {
        {"suite_timing_driven_compile", "off"},
        {"fdrgn_finalize_spar_flow", "off"},
        {"fit_finalize_runs_parasitics_hold_fixing", "off"},
    };
    for (const auto& s : settings) {
        open_run("brisa_s1");
        // All rows start with timing-driven compile on. The second scope comes later, so its value
        // wins, and the first row turns this very setting off again.
        SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
        SETTINGS_SCOPE off({{s[0], s[1]}});
        suite_test::clear_calls();
        // The message gathers once per row, hence a comparison with the earlier count plus one
        // instead of with 1.
        const int skipped = count_fdrgn_debug("TBFF: Skipping TBFF optimization because prerequisites were not met");
        // An unmet prerequisite is a quiet skip and not a failure, so the export still returns
        // true.
        EXPECT_TRUE(fdrgn_optimize_tbff(FITCC_ENV::get_env())) << s[0];
        EXPECT_EQ(skipped + 1,
                  count_fdrgn_debug("TBFF: Skipping TBFF optimization because prerequisites were not met"))
            << s[0];
        // No manager call at all is allowed, not even a query for an existing netlist, so the
        // prerequisites have to be checked before the timing netlist is touched.
        EXPECT_FALSE(called("TDB_MANAGER::")) << s[0];
        EXPECT_FALSE(called("FITCC_ENV::get_tdc_utility_or_create_if_necessary")) << s[0];
        EXPECT_FALSE(called("PTI_DELAY_ANNOTATOR")) << s[0];
        EXPECT_FALSE(called("sta_compute_optimal_time_borrowing")) << s[0];
    }
}

TEST_F(FDRGN_TBFF, WithoutATimingNetlistTheBaseCreatesOneAndARunHappensOnce) {
    open_run("duskar_s1");
    SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}});
    // The disk read and the creation below are attempted only when no netlist exists, so the test
    // would prove nothing if one were already there.
    ASSERT_FALSE(TDB_MANAGER::get()->has_tdb_netlist());
    suite_test::clear_calls();
    TBFF_OPTIMIZATION_ANALYSIS_ONLY pass(FITCC_ENV::get_env(), false);
    EXPECT_TRUE(pass.prerequisites_met());
    // The disk is tried first. The netlist is created through the environment only when that read
    // leaves none, as the two debug lines below record.
    EXPECT_TRUE(called("TDB_MANAGER::read_tdb_netlist_from_disk(true)"));
    EXPECT_TRUE(called("FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, set 5, false, false, true, true, null, "
                       "false, false)"))
        << testing::PrintToString(calls("FITCC_ENV::get_tdc"));
    EXPECT_EQ(1, count_fdrgn_debug("FDRGN_TBFF: No netlist for some reason, attempting to load from disk"));
    EXPECT_EQ(1, count_fdrgn_debug("FDRGN_TBFF: Still no netlist, attempting to create"));
    EXPECT_TRUE(TDB_MANAGER::get()->has_tdb_netlist());
    pass.run();
    EXPECT_EQ(1, count_fdrgn_debug("TBFF: Optimization running in analysis-only mode"));
    // A second run without a revert in between trips the assertion on m_already_ran.
    EXPECT_INTERNAL_ERROR_IN(pass.run(), "!m_already_ran", "FDRGN");
    // A revert lets the object run again.
    pass.revert();
    pass.run();
    // Two and not three: the rejected run must fail before it prints its mode.
    EXPECT_EQ(2, count_fdrgn_debug("TBFF: Optimization running in analysis-only mode"));
}

TEST_F(FDRGN_TBFF, TheRecreationBannerIsPrintedOncePerProcess) {
    open_run("duskar_s1");
    SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}, {"force_disable_vela_retimer", "on"}});
    // Three separate objects show that the once-only state of the banner lies outside the object.
    for (int i = 0; i < 3; ++i) {
        TBFF_OPTIMIZATION_ANALYSIS_ONLY pass(FITCC_ENV::get_env(), true);
        EXPECT_TRUE(pass.prerequisites_met());
    }
    EXPECT_EQ(1, count_fdrgn_debug("****** HACK WARNING ******"));
    EXPECT_EQ(1, count_fdrgn_debug("\tDescription: Re-creating netlist when retimer is disabled via INI, see case for "
                                   "context."));
    // The later constructions found a netlist and still re-created it.
    EXPECT_EQ(1, count_fdrgn_debug("FDRGN_TBFF: Still no netlist, attempting to create"));
    // One creation per object: the first because there was no netlist, the other two although one
    // was present.
    EXPECT_EQ(3u, calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary").size());
}

// A timing netlist that no longer matches the atom netlist is made again;
// the analysis-only run brackets its work with borrow-analysis states 1 and
// 2 and gives the analysis corners and path kinds back as it found them.
TEST_F(FDRGN_TBFF, ATaintedNetlistIsRecreatedAndAnalysisCornersComeBack) {
    open_run("duskar_s1");
    SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}});
    { TBFF_OPTIMIZATION_ANALYSIS_ONLY first(FITCC_ENV::get_env(), false); }
    ASSERT_TRUE(TDB_MANAGER::get()->has_tdb_netlist());
    // Makes the timing netlist built by the first object stale while leaving it in place, so this
    // is a different case from a missing netlist.
    FITCC_ENV::get_env()->indicate_that_atom_netlist_is_modified();
    suite_test::clear_calls();
    const int said = count_fdrgn_debug("FDRGN_TBFF: Timing netlist doesn't match atom netlist, attempting to recreate");
    TBFF_OPTIMIZATION_ANALYSIS_ONLY pass(FITCC_ENV::get_env(), false);
    EXPECT_EQ(said + 1,
              count_fdrgn_debug("FDRGN_TBFF: Timing netlist doesn't match atom netlist, attempting to recreate"));
    // Exactly one creation and no disk read, unlike the path for a missing netlist, which tries
    // the disk first.
    EXPECT_EQ(1u, calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary").size());
    EXPECT_FALSE(called("TDB_MANAGER::read_tdb_netlist_from_disk"));

    // Taken after construction and just before the run, so the comparison at the end covers the
    // run alone. Corners are compared as pointers, so the same objects must come back in the same
    // order.
    const std::vector<TDB_CORNER*> corners = sta_get_corners();
    const std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> kinds = sta_get_long_or_short_path_types();
    suite_test::clear_calls();
    pass.run();
    // The whole list is compared, so an extra state change or a swapped order fails as well.
    EXPECT_EQ(std::vector<std::string>({"STA_DB_MGR::set_borrow_analysis_state(1)",
                                        "STA_DB_MGR::set_borrow_analysis_state(2)"}),
              calls("STA_DB_MGR::set_borrow_analysis_state"));
    EXPECT_TRUE(called("sta_compute_optimal_time_borrowing(false)"));
    EXPECT_EQ(corners, sta_get_corners());
    EXPECT_EQ(kinds, sta_get_long_or_short_path_types());
}
}  // namespace
