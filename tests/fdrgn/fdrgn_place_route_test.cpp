// The Place and Route stages through the placer facade: run_vpr's calls,
// the bracket operations, the ECO skip, the regression status, the route
// stage and its post-route operations, the exported route-stage operations
// and the physical-resynthesis entry points.
#include <algorithm>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_postroute_ops.h"
#include "suite/base/journal.h"
#include "suite/base/tst.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_corner.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using fdrgn_test::in_order;
using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Journal entries carry the class name in front of the method, so this prefix both selects the
// facade's calls and, in the tests below, completes the short names kept in the case tables, as in
// VPR + "route()".
const std::string VPR = "FMAIN_VPR_FACADE::";

// Shared fixture: a test opens a run, scripts the results of chosen calls, invokes an entry point
// and then reads the journal, the debug lines and the messages. The aliases after the class are
// the same type under other names, so a change here reaches the route, route-stage and resynthesis
// tests too.
class FDRGN_PLACE_ROUTE : public fdrgn_test::RUN_TEST {
protected:
    FDRGN_EXPERT& expert() { return FDRGN_EXPERT::get(); }
    // Returns only the facade's entries, in the order they were made since the last clear_calls.
    // Comparing it with a full list therefore also proves that no further facade call happened,
    // which in_order does not.
    static LIST facade_calls() { return calls(VPR); }
    // Deletes the run's placer facade, as unloading it does.
    static void drop_facade() {
        // The delete comes first because it still needs the pointer that the environment hands
        // out. UnloadVprDeletesTheFacadeThatAnUnloadOnlyReleased shows the same order, destructor
        // then clear, but with an unload() ahead of it that is left out here.
        delete FMAIN_ENV::get_vpr_facade();
        FMAIN_ENV::clear_vpr_facade();
    }
    // A run whose port-map bundle is loaded, as hosts load it before routing.
    void open_routable_run(const std::string& part = "duskar_s1") {
        // The three steps have a fixed order: the bundle is loaded into an open run, and the
        // journal is cleared last, so that a test sees only the calls of the code it exercises and
        // not those of this setup.
        open_run(part);
        fdrgn_test::load_bundle();
        suite_test::clear_calls();
    }
    // Matches by prefix: a bare function name finds a call with any arguments, while a name with
    // its closing parenthesis pins the arguments as well.
    static bool called(const std::string& prefix) { return !calls(prefix).empty(); }
    // The timing netlist the incremental updates would have kept current:
    // the verification's rebuild must match it.
    static void build_timing() {
        // The flags false, false, true, true, null, false, false and the loaded timing models are
        // the ones the verification's own rebuild is expected to pass in
        // VerificationComparesIncrementalCookiesWithARebuild. Change them in both places or the
        // two netlists are no longer built alike.
        FITCC_ENV::get_env()->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
            TDB_CORNER_MANAGER::get()->get_loaded_timing_models(), false, false, true, true, nullptr, false, false);
        // Drops the journal entry of this creation; the verification test expects exactly one
        // request for the timing utility, its own.
        suite_test::clear_calls();
    }
};
using FDRGN_ROUTE = FDRGN_PLACE_ROUTE;
using FDRGN_ROUTE_STAGE_OPS = FDRGN_PLACE_ROUTE;
using FDRGN_BSYN = FDRGN_PLACE_ROUTE;

// Runs fdrgn_place once per case and records which stages left a trace. A failing script cuts the
// list at its stage: when the location check fails, the first two markers are seen and nothing
// after them, and the placer is not called.
TEST_F(FDRGN_PLACE_ROUTE, PreProcessingStopsAtTheFirstFailureAndAlwaysEndsPreparation) {
    // The markers come from two sources: this one, the location check and the depopulation are
    // looked up as journal entries, the others as debug lines. The collecting loop tries both
    // sources for each marker, so the tables need not tell them apart.
    const std::string pdc = "FITCC_PDC_UTILITY::extra_effort_pdc_is_on()";
    const std::string kic_failed = "prepare_kic failed";
    const std::string validate = "CUT_UTIL::validate_location_assignments(chip)";
    // The part does not retime early here, so the flow stops there.
    const std::string early = "Skip early retimer (it's off)";
    // Depopulation reaches the retiming library (which finds nothing to take:
    // the register's clock is unconnected).
    const std::string depop = "RTM_UTILITY::depopulate_netlist(";
    const std::string resyn = "SYN_TAG: RACAD mapper is not running. ACF is OFF";
    struct CASE {
        const char* failing;  // the script that fails, "" for none
        const char* early_retiming;
        const char* skip_early_depop;
        // Holds the markers in the fixed order of the collecting loop, not in the order of their
        // appearance. The test proves which stages were reached, not their sequence.
        LIST seen;
    };
    const CASE cases[] = {
        {"", "off", "off", {pdc, validate, resyn}},
        {"", "on", "off", {pdc, validate, early, depop, resyn}},
        {"", "on", "", {pdc, validate, early, resyn}},
        {"PCC_PERIPH_FLOW::early_place_load", "on", "off", {}},
        {"FITCC_INCREMENTAL_UTILITY::create_postfit_rcf", "on", "off", {pdc, kic_failed}},
        {"CUT_UTIL::validate_location_assignments", "on", "off", {pdc, validate}},
    };
    // The three device properties stay the same for all cases, so a difference between two rows
    // comes from the settings or the failing script alone. The second and third rows, for
    // instance, differ only in skip_early_depop.
    suite_test::velp().velp_device = true;
    suite_test::velp().retimer_enabled = true;
    suite_test::velp().depopulation = true;
    for (const CASE& c : cases) {
        open_routable_run();
        SETTINGS_SCOPE s(
            {{"early_retiming_in_place_pre_vpr", c.early_retiming}, {"skip_early_depop", c.skip_early_depop}});
        // Makes the named call return false in this run. The rows without a failing script leave
        // the calls to their normal results.
        if (*c.failing) suite_test::script(c.failing, {false});
        // clear_calls empties the journal but not the debug lines, so the lines already present
        // are measured here and cut off below. Otherwise the markers of an earlier case could
        // count for this one, and the single "Finished fitter preparation." would be counted
        // again.
        const LIST lines_before = suite_test::debug_lines("FDRGN");
        EXPECT_EQ(*c.failing == 0, fdrgn_place()) << c.failing;
        LIST lines = suite_test::debug_lines("FDRGN");
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(lines_before.size()));
        LIST seen;
        for (const std::string& what : {pdc, kic_failed, validate, early, depop, resyn})
            if (called(what) || fdrgn_test::count(lines, what) > 0) seen.push_back(what);
        // The streamed values only name the failing row. An empty list is a real expectation: if
        // the early periphery load fails, not even the first marker appears.
        EXPECT_EQ(c.seen, seen) << c.failing << " " << c.early_retiming << c.skip_early_depop;
        // Preparation ends whatever failed, and a failure keeps the placer idle.
        EXPECT_EQ(1, fdrgn_test::count(lines, "Finished fitter preparation."));
        // The placer is called exactly in the rows where nothing fails, so a preparation failure
        // must stop the flow before place() and not merely change the returned value.
        EXPECT_EQ(*c.failing == 0, called(VPR + "place()"));
    }
}

// Reads the order of two debug lines for each part. On duskar_s1 translation follows a successful
// placement, so a failed placer leaves it out; on the corvel parts it comes first and is therefore
// there even when the placer fails.
TEST_F(FDRGN_PLACE_ROUTE, PortTranslationBeforeOrAfterPlacementByFamily) {
    const std::string translated = "Port translation begins";
    // Translation is recognised by a debug line only, so its verbose setting stays on for all
    // cases.
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    // This line marks the end of run_vpr, not its success: the rows with a failing placer expect
    // it too, and so does the failed prelude in FailedPreludeSkipsThePlacerButClosesTheBracket.
    const std::string placed = "Finished placement and routing.";
    struct CASE {
        std::string part;
        bool placer_ok;
        LIST order;  // translation and placement lines in their order
    };
    const CASE cases[] = {
        {"duskar_s1", true, {placed, translated}},
        {"duskar_s1", false, {placed}},
        {"corvel_s1", true, {translated, placed}},
        {"corvel_s1x", false, {translated, placed}},
        // Called before placement, where it does nothing.
        {"brisa_s1", true, {placed}},
    };
    for (const CASE& c : cases) {
        open_routable_run(c.part);
        // The placer's result is scripted for success as well as failure, so the outcome does not
        // depend on whether the part's design can really be placed.
        suite_test::script("FMAIN_VPR_FACADE::place", {c.placer_ok});
        // Taken after the run is open: the scan below starts at this index and sees only lines
        // written by this fdrgn_place.
        const std::size_t before = suite_test::debug_lines("FDRGN").size();
        EXPECT_EQ(c.placer_ok, fdrgn_place());
        LIST order;
        const LIST lines = suite_test::debug_lines("FDRGN");
        for (std::size_t i = before; i < lines.size(); ++i)
            if (lines[i] == translated || lines[i] == placed) order.push_back(lines[i]);
        EXPECT_EQ(c.order, order) << c.part;
    }
}

// Fixes how the four flags and the mode of run_vpr turn into facade calls. Each list is complete,
// and in each the work stands between begin_operation and end_operation with the same mode.
TEST_F(FDRGN_PLACE_ROUTE, RunVprCallsTheFacadeByItsArguments) {
    struct CASE {
        // With place, route and finalize all false, the last flag selects a fix-up path and the
        // mode decides which: mode 8 gives run_place_fixup_bsyn(), mode 32 gives
        // prepare_fixup_route() and route(). Together with route it leads to the ordinary
        // prepare_route().
        bool place, route, finalize, other;
        int mode;
        // Calls the facade makes on itself are journaled too. That is why the combined case lists
        // place_route_and_finalize() followed by place(), route() and finalize().
        LIST facade;
    };
    const CASE cases[] = {
        {true, false, false, false, 64, {"begin_operation(64)", "place()", "end_operation(64)"}},
        // Place and route without finalize only places.
        {true, true, false, false, 64, {"begin_operation(64)", "place()", "end_operation(64)"}},
        {true,
         true,
         true,
         false,
         32,
         {"begin_operation(32)", "place_route_and_finalize()", "place()", "route()", "finalize()",
          "end_operation(32)"}},
        {false, true, false, true, 32, {"begin_operation(32)", "prepare_route()", "route()", "end_operation(32)"}},
        {false,
         false,
         true,
         false,
         32,
         {"begin_operation(32)", "prepare_finalize()", "finalize()", "end_operation(32)"}},
        {false, false, false, true, 8, {"begin_operation(8)", "run_place_fixup_bsyn()", "end_operation(8)"}},
        {false,
         false,
         false,
         true,
         32,
         {"begin_operation(32)", "prepare_fixup_route()", "route()", "end_operation(32)"}},
    };
    open_routable_run();
    for (const CASE& c : cases) {
        suite_test::clear_calls();
        // The calls are the subject here, not the routing of the unplaced design.
        if (std::find(c.facade.begin(), c.facade.end(), "route()") != c.facade.end())
            suite_test::script("FMAIN_VPR_FACADE::route", {true});
        // The prelude must finish before the first facade call: the order check below puts the
        // saved constraints, the softlocks and the wire LUTs ahead of begin_operation. The 28 it
        // expects for the wire LUTs belongs to the default part, since the family code is what
        // constrain_wireluts receives.
        EXPECT_TRUE(expert().run_vpr(c.place, c.route, c.finalize, c.other, c.mode));
        LIST wanted;
        for (const std::string& call : c.facade) wanted.push_back(VPR + call);
        EXPECT_EQ(wanted, facade_calls()) << "mode " << c.mode;
        // The brackets of the netlist-reuse utility close every run.
        EXPECT_TRUE(in_order(
            calls(),
            {"FITCC_INCREMENTAL_UTILITY::create_postfit_rcf()", "FITCC_INCREMENTAL_UTILITY::save_rcf_for_retry()",
             "FITCC_DESIGN::destroy_all_softlocked_constraints(false)", "FITCC_KHD_WIRELUT::constrain_wireluts(28)",
             VPR + c.facade.front(), "FITCC_INCREMENTAL_UTILITY::show_locked_nodes(true, false)"}));
    }
    // One line per run, for seven cases; the clears in the loop leave debug lines alone. The count
    // has to stand before the failing run below, because a failed run writes the line as well and
    // would make it eight.
    EXPECT_EQ(7, count_fdrgn_debug("Finished placement and routing."));

    // A failing placer: the reason is the placer's, and the bracket still closes.
    suite_test::clear_calls();
    suite_test::script("FMAIN_VPR_FACADE::route", {false});
    EXPECT_FALSE(expert().run_vpr(true, true, true, false, 32));
    // route() fails inside the combined call, so finalize() is missing from the list, yet
    // end_operation(32) still follows. An early return that skipped it would leave the mode open.
    EXPECT_EQ((LIST{VPR + "begin_operation(32)", VPR + "place_route_and_finalize()", VPR + "place()", VPR + "route()",
                    VPR + "end_operation(32)"}),
              facade_calls());
    EXPECT_EQ(1, count_fdrgn_debug("run_vpr() failed"));
    // The first argument of show_locked_nodes is the result of the run: true in the cases above,
    // false here. It is the last call of all, after the facade's bracket has closed.
    EXPECT_EQ("FITCC_INCREMENTAL_UTILITY::show_locked_nodes(false, false)", calls().back());

    // Nothing to run.
    suite_test::clear_calls();
    // A call with all four flags false breaks a precondition of run_vpr. It is reported as an
    // internal error and not as a failed run that returns false.
    EXPECT_INTERNAL_ERROR(expert().run_vpr(false, false, false, false, 32),
                          "must run at least one place, route, or finalize");
}

// Covers the optional parts of the prelude. Neither the empty flow, nor kept softlocks, nor an
// absent incremental utility may stop the placer.
TEST_F(FDRGN_PLACE_ROUTE, PreludeSkipsLockedNodesAndSoftlocksBySettingAndUtility) {
    open_routable_run();
    // Empty flow hides the locked nodes first; without softlock destruction the constraints stay.
    suite_test::script("FITCC_INCREMENTAL_UTILITY::is_empty_flow_enabled", {true});
    {
        // The inner block limits this setting to the first half, so the run without the utility
        // below works with the usual softlock handling.
        SETTINGS_SCOPE s({{"fitcc_destroy_softlocks_before_vpr", "off"}});
        suite_test::clear_calls();
        EXPECT_TRUE(expert().run_vpr(true, false, false, false, 64));
        // Index 1 means that exactly one call to the utility comes before the hiding. Another
        // utility call placed in front of it in the prelude would shift the position and fail
        // here.
        EXPECT_EQ("FITCC_INCREMENTAL_UTILITY::hide_locked_nodes(null)", calls("FITCC_INCREMENTAL_UTILITY::")[1]);
        EXPECT_TRUE(calls("FITCC_DESIGN::destroy_all_softlocked_constraints").empty());
    }
    // Without the utility: no brackets, the placer still runs.
    suite::fitcc_incremental_state().present = false;
    suite_test::clear_calls();
    EXPECT_TRUE(expert().run_vpr(true, false, false, false, 64));
    EXPECT_TRUE(calls("FITCC_INCREMENTAL_UTILITY::").empty());
    // The three calls are begin_operation(64), place() and end_operation(64), the same as in the
    // first row of RunVprCallsTheFacadeByItsArguments.
    EXPECT_EQ(3u, facade_calls().size());
    // With no utility there is nothing to prepare, and that counts as success. With one, a failing
    // create_postfit_rcf makes the same step fail, as the first test shows.
    EXPECT_TRUE(expert().prepare_kic());
}

// The prelude can fail at the wire LUTs or, on the corvel parts, at the clock initialisation.
// Either way run_vpr returns false without a facade call, not even begin_operation, but still
// writes its closing line and shows the locked nodes again.
TEST_F(FDRGN_PLACE_ROUTE, FailedPreludeSkipsThePlacerButClosesTheBracket) {
    struct CASE {
        std::string part;
        std::string failing;  // the script that fails the prelude
        LIST debug;           // lines of the prelude itself
    };
    const CASE cases[] = {
        {"duskar_s1", "FITCC_KHD_WIRELUT::constrain_wireluts", {}},
        {"corvel_s1", "FITCC_KHD_WIRELUT::constrain_wireluts", {}},
        {"corvel_s1", "CCLK::init_pr", {"CCLK::init_pr failed in vpr_prelude"}},
        {"corvel_s1x", "CCLK::init_pr", {"CCLK::init_pr failed in vpr_prelude"}},
    };
    for (const CASE& c : cases) {
        open_routable_run(c.part);
        suite_test::clear_calls();
        suite_test::script(c.failing, {false});
        EXPECT_FALSE(expert().run_vpr(true, false, false, false, 64));
        EXPECT_TRUE(facade_calls().empty()) << c.part << " " << c.failing;
        // The prelude's own lines come first, then three lines common to all cases. For
        // CCLK::init_pr that makes four: its own failure, the "because" line, the reason and the
        // closing line.
        LIST wanted = c.debug;
        for (const char* line :
             {"Failed in FDRGN_EXPERT::run_vpr() because", "vpr_prelude failed", "Finished placement and routing."})
            wanted.push_back(line);
        const LIST lines = suite_test::debug_lines("FDRGN");
        // Must be an assertion that ends the test: stepping back from end() by more elements than
        // the vector holds would be undefined behaviour in the comparison that follows.
        ASSERT_GE(lines.size(), wanted.size());
        // Only the tail is compared, because the debug lines also hold what earlier cases and the
        // opening of the run wrote.
        EXPECT_EQ(wanted, LIST(lines.end() - static_cast<long>(wanted.size()), lines.end()));
        EXPECT_EQ("FITCC_INCREMENTAL_UTILITY::show_locked_nodes(false, false)", calls().back());
        // Partial-reconfiguration clocks only on the families that need them, after the wire LUTs.
        const bool pr_family = c.part != "duskar_s1";
        // The wire LUTs are constrained before the clocks are initialised, so a failure there
        // keeps init_pr from being called even on corvel_s1.
        const bool wireluts_ok = c.failing != "FITCC_KHD_WIRELUT::constrain_wireluts";
        EXPECT_EQ(pr_family && wireluts_ok, !calls("CCLK::init_pr").empty()) << c.part;
    }
}

// With the skip active run_vpr still runs its prelude and can still fail in it; only the facade is
// left out. A successful run then reports the skip in an information message.
TEST_F(FDRGN_PLACE_ROUTE, EcoCompileThatSkipsThePlacer) {
    suite_test::fitcc().eco_compile = true;
    suite_test::fitcc().eco_skip_vpr = true;
    open_routable_run();
    // Asserted first, because without the skip the checks below would be testing an ordinary
    // placement run.
    ASSERT_TRUE(expert().skip_vpr());
    EXPECT_TRUE(expert().run_vpr(true, false, false, false, 64));
    EXPECT_TRUE(facade_calls().empty());
    // An ECO compile keeps the locked nodes as they are.
    EXPECT_EQ((LIST{"FITCC_INCREMENTAL_UTILITY::show_locked_nodes(true, false)"}),
              calls("FITCC_INCREMENTAL_UTILITY::"));
    // This is the complete list of information messages, so the skip is announced once and nothing
    // else is.
    EXPECT_EQ((LIST{"Engineering Change Order (ECO) Fitter is skipping Place and Route"}),
              suite_test::message_texts(MSG_POST_TYPE_INFO));

    // A failed prelude gives the skip no message.
    suite_test::script("FITCC_KHD_WIRELUT::constrain_wireluts", {false});
    EXPECT_FALSE(expert().run_vpr(true, false, false, false, 64));
    // Still the one message of the first run: the skip is announced only once the prelude has
    // succeeded.
    EXPECT_EQ(1u, suite_test::message_texts(MSG_POST_TYPE_INFO).size());

    // Under the skip these two operations are not passed over quietly like run_vpr's placer.
    // Calling them breaks their precondition, and the error text names it.
    EXPECT_INTERNAL_ERROR(expert().post_place_operation(), "!m_skip_vpr");
    EXPECT_INTERNAL_ERROR(expert().bsyn("x"), "!m_skip_vpr");
}

// The status is rewritten only when regression mode is on and the stored text is exactly "ON".
// Lower-case "on" and the longer "ONE" stay as they are, so neither a case-insensitive nor a
// prefix comparison would pass.
TEST_F(FDRGN_PLACE_ROUTE, RegressionStatusChangesOnlyFromExactlyOn) {
    struct CASE {
        bool regtest;
        const char* before;  // null: unset
        bool ok;
        const char* after;
    };
    // The row with no stored value has to come first. Nothing in the loop removes the value again,
    // so after the second row it exists for all the rest.
    const CASE cases[] = {
        {true, nullptr, true, nullptr}, {true, "ON", true, "SUCCESS"}, {true, "ON", false, "FAILED"},
        {true, "on", true, "on"},       {true, "ONE", false, "ONE"},   {false, "ON", true, "ON"},
    };
    open_routable_run();
    for (const CASE& c : cases) {
        SETTINGS_SCOPE s({{"suite_regtest_mode", c.regtest ? "on" : "off"}});
        if (c.before) tst_set_value("General Section", "KFIT_VPR_STATUS", c.before);
        suite_test::script("FMAIN_VPR_FACADE::place", {c.ok});
        EXPECT_EQ(c.ok, expert().run_vpr(true, false, false, false, 64));
        std::string value;
        // The returned flag tells an unset value from an empty one; the first row requires that a
        // run does not create the entry.
        const bool set = tst_get_value("General Section", "KFIT_VPR_STATUS", value);
        EXPECT_EQ(c.after != nullptr, set);
        if (c.after) {
            // In the table a non-null result occurs only together with a non-null starting value,
            // so streaming c.before here does not touch a null pointer.
            EXPECT_EQ(c.after, value) << c.before;
        }
    }
}

// Walks through post-placement and global routing on one run. Unlike run_vpr, the post-placement
// operation goes on to the facade after a failed prelude, and global routing opens no mode at all.
TEST_F(FDRGN_PLACE_ROUTE, PostPlaceOperationOpensItsModeAndRunsAfterAFailedPrelude) {
    open_routable_run();
    suite_test::script("FITCC_KHD_WIRELUT::constrain_wireluts", {false});
    // The facade's own operation is not scripted to fail here, so the false comes from the
    // prelude: the result needs both to succeed.
    EXPECT_FALSE(fdrgn_post_place_operation());
    // The placer's operation runs even so; mode 4 is never closed.
    EXPECT_EQ((LIST{VPR + "begin_operation(4)", VPR + "post_place_operation()"}), facade_calls());
    EXPECT_EQ(1, count_fdrgn_debug("vpr_prelude failed"));
    EXPECT_EQ(1, count_fdrgn_debug("Finished post placement operation."));

    suite_test::clear_calls();
    suite_test::script("FMAIN_VPR_FACADE::post_place_operation", {false});
    EXPECT_FALSE(fdrgn_post_place_operation());
    // The other half of the result: here the prelude passes and the facade's operation fails,
    // which is logged under its own reason.
    EXPECT_EQ(1, count_fdrgn_debug("post_place_operation() failed"));

    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_global_route());
    EXPECT_EQ((LIST{VPR + "global_route()"}), facade_calls());

    // Everything preserved by rapid recompile: no placer at all.
    suite::rapid_recompile_state().all_partitions_skip_fitter = true;
    suite_test::clear_calls();
    // When all partitions skip the fitter, the three entry points return true without doing placer
    // work. Success here means that nothing was needed, not that something ran.
    EXPECT_TRUE(fdrgn_place());
    EXPECT_TRUE(fdrgn_post_place_operation());
    EXPECT_TRUE(fdrgn_route());
    EXPECT_TRUE(facade_calls().empty());
    // Route otherwise asks for its timing model early on, before the placer, as
    // RouteRunsThePlacerThenThePostRouteOperations shows. The skip must therefore be decided ahead
    // of that request.
    EXPECT_TRUE(calls("FDI_TIMING_MODEL::").empty());
}

TEST_F(FDRGN_PLACE_ROUTE, WithoutAFacadeTheEntryPointsAreInternalErrors) {
    open_routable_run();
    drop_facade();
    // Both start as true so that the check below proves something: the fix-up iteration has to
    // reset its two outputs before it stops on the absent facade.
    bool a = true, b = true;
    EXPECT_INTERNAL_ERROR(fdrgn_bsyn("x"), "vpr");
    EXPECT_INTERNAL_ERROR(fdrgn_bsyn_post_route_fixup_iter(false, false, a, b), "vpr");
    EXPECT_FALSE(a || b);
    EXPECT_INTERNAL_ERROR(fdrgn_global_route(), "vpr");
    EXPECT_INTERNAL_ERROR(fdrgn_post_place_operation(), "vpr");
    EXPECT_INTERNAL_ERROR(expert().run_vpr(true, false, false, false, 64), "vpr");
    // Unloading without a facade still shuts the annotation and the hints down.
    suite_test::clear_calls();
    expert().unload_vpr();
    // The same closing calls as in the next test, less the three that concern the facade:
    // unload(), its destructor and the clearing of the environment's pointer.
    EXPECT_EQ((LIST{"PTI_DEM::shutdown()", "RAPID_RECOMPILE_OP::reset_hint_db()"}), calls());
}

// Separates two operations with similar names. The facade's unload() leaves the object in place
// and usable, while the expert's unload_vpr() unloads, deletes and deregisters it.
TEST_F(FDRGN_PLACE_ROUTE, UnloadVprDeletesTheFacadeThatAnUnloadOnlyReleased) {
    open_routable_run();
    FMAIN_VPR_FACADE* vpr = FMAIN_ENV::get_vpr_facade();
    vpr->unload();
    // A successful placement after unload() proves that the pointer is still valid and that the
    // facade can go on working.
    EXPECT_TRUE(vpr->place());
    suite_test::clear_calls();
    // After this call the local pointer vpr refers to a deleted object and must not be used again;
    // the check below asks the environment instead.
    expert().unload_vpr();
    EXPECT_EQ(nullptr, FMAIN_ENV::get_vpr_facade());
    EXPECT_EQ((LIST{VPR + "unload()", VPR + "~FMAIN_VPR_FACADE()", "FMAIN_ENV::clear_vpr_facade()",
                    "PTI_DEM::shutdown()", "RAPID_RECOMPILE_OP::reset_hint_db()"}),
              calls());
    EXPECT_EQ(1, count_fdrgn_debug("Unloading VPR."));
}

// Opening the mode is process-wide state, so the expected begin_operation(16) needs this to be the
// first step that gets as far as opening it. An ordinary fdrgn_bsyn call added to a test that runs
// earlier in the same process would use it up.
TEST_F(FDRGN_PLACE_ROUTE, BsynOpensItsModeOncePerProcessAndEndsWithThePostlude) {
    open_routable_run();
    EXPECT_TRUE(fdrgn_bsyn("resyn"));
    EXPECT_TRUE(fdrgn_bsyn("vpr_postlude"));
    // One character longer than the closing step's name. It is passed to the facade like any other
    // step but must not count as the postlude, so the name is compared whole.
    EXPECT_TRUE(fdrgn_bsyn("vpr_postlude_"));
    // A missing step name is no postlude.
    EXPECT_TRUE(fdrgn_bsyn(nullptr));
    EXPECT_EQ((LIST{VPR + "begin_operation(16)", VPR + "run_bsyn_step(resyn)", VPR + "run_bsyn_step(vpr_postlude)",
                    VPR + "run_bsyn_step(vpr_postlude_)", VPR + "run_bsyn_step(null)"}),
              facade_calls());
    // Four steps ran and one finish line came out, the one for the exact "vpr_postlude". The
    // single show_locked_nodes below belongs to the same step.
    EXPECT_EQ(1, count_fdrgn_debug("Finished BLE synthesis."));
    EXPECT_EQ((LIST{"FITCC_INCREMENTAL_UTILITY::show_locked_nodes(true, false)"}),
              calls("FITCC_INCREMENTAL_UTILITY::"));

    // A later run of the same process does not open it again.
    open_routable_run();
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_bsyn("resyn"));
    EXPECT_EQ((LIST{VPR + "run_bsyn_step(resyn)"}), facade_calls());
}

// A failed placer makes fdrgn_route return false but does not cut it short. The facade is still
// unloaded, both status reports are made and the routing preservation is cached with false; only
// work that needs a good route is left out.
TEST_F(FDRGN_ROUTE, RouteAfterAFailedPlacerRunStillRunsThePostRouteOperations) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    // The loop variable is a std::string by value, built from the literal, so the comparison with
    // "brisa_s1" below compares text and not pointers.
    for (const std::string part : {"duskar_s1", "brisa_s1"}) {
        open_routable_run(part);
        suite_test::script("FMAIN_VPR_FACADE::route", {false});
        EXPECT_FALSE(fdrgn_route());
        EXPECT_EQ((LIST{VPR + "begin_operation(32)", VPR + "prepare_route()", VPR + "route()",
                        VPR + "end_operation(32)", VPR + "unload()"}),
                  calls(VPR));
        EXPECT_EQ((LIST{"FITCC_ENV::report_fitter_status(0, 2)", "FITCC_ENV::report_fitter_status(95, 2)"}),
                  calls("FITCC_ENV::report_fitter_status"));
        // Interconnect-register devices route port maps whatever became of the placer.
        EXPECT_EQ(part == "brisa_s1", called("FITCC_ENV::enable_u2b2_routing(true)")) << part;
        // These three depend on a successful route. RouteRunsThePlacerThenThePostRouteOperations
        // expects the directives and the back-annotation once routing works.
        for (const char* skipped : {"A2C_DIRECTIVE_GENERATOR::", "FITCC_KHD_WIRELUT::backannotate_wireluts",
                                    "FITCC_ENV::get_tdc_utility_or_create_if_necessary"})
            EXPECT_FALSE(called(skipped)) << skipped;
        EXPECT_EQ((LIST{"FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(false)"}),
                  calls("FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation"));
        EXPECT_EQ("Fitter routing operations ending: elapsed time is 00:00:00",
                  suite_test::message_texts(MSG_POST_TYPE_INFO).back());
    }
}

// The successful counterpart of the test before it. The list is an ordered selection: other calls
// may stand between its entries, but unloading must come before the post-route work, and the
// second status report after it.
TEST_F(FDRGN_ROUTE, RouteRunsThePlacerThenThePostRouteOperations) {
    suite_test::manual_clock(100.0);
    open_routable_run();
    // Placed for real, so the route stage routes it for real.
    ASSERT_TRUE(fdrgn_place());
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_route());
    EXPECT_TRUE(in_order(
        calls(),
        {"FDI_TIMING_MODEL::get_timing_model_async(2001, 1, 3, false, false)",
         "FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary()", VPR + "route()",
         VPR + "unload()", "FITCC_ENV::report_fitter_status(0, 2)", "A2C_DIRECTIVE_GENERATOR::generate_directives()",
         "FITCC_KHD_WIRELUT::backannotate_wireluts()",
         "FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(true)", "FITCC_ENV::report_fitter_status(95, 2)"}));
    EXPECT_EQ(1, count_fdrgn_debug("Unloading VPR in route after run_vpr."));
    // The unloading inside route is the facade's own unload(), which keeps the object. That is why
    // the second fdrgn_route below can run without opening a new run.
    EXPECT_NE(nullptr, FMAIN_ENV::get_vpr_facade());

    // Without unloading; the facade stays loaded.
    SETTINGS_SCOPE s({{"fdrgn_route_unload_vpr_after_run_vpr", "off"}});
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_route());
    EXPECT_FALSE(called(VPR + "unload"));
}

// In the fix-up flow the route stage asks run_vpr for neither place, route nor finalize. The
// facade lists equal the two fix-up rows of RunVprCallsTheFacadeByItsArguments, modes 32 and 8,
// followed by the unloading.
TEST_F(FDRGN_ROUTE, RecompileFixupRoutesThroughTheFixupPath) {
    struct CASE {
        bool bsyn;
        bool periphery_ok;
        LIST facade;
    };
    const CASE cases[] = {
        {false, true, {"begin_operation(32)", "prepare_fixup_route()", "route()", "end_operation(32)", "unload()"}},
        {true, true, {"begin_operation(8)", "run_place_fixup_bsyn()", "end_operation(8)", "unload()"}},
        // Without the periphery the placer stays idle; the post-route operations still run.
        {true, false, {"unload()"}},
    };
    // Holds for all three cases; place_fixup_bsyn in the loop then chooses between the two fix-up
    // paths.
    suite::rapid_recompile_state().place_fixup_flow = true;
    for (const CASE& c : cases) {
        suite::rapid_recompile_state().place_fixup_bsyn = c.bsyn;
        open_routable_run();
        suite_test::script("PCC_PERIPH_FLOW::late_place_load", {c.periphery_ok});
        if (std::find(c.facade.begin(), c.facade.end(), "route()") != c.facade.end())
            suite_test::script("FMAIN_VPR_FACADE::route", {true});  // the path is the subject
        // Only the periphery fails in this table, so its result is also the result of the route
        // stage.
        EXPECT_EQ(c.periphery_ok, fdrgn_route());
        LIST wanted;
        for (const std::string& call : c.facade) wanted.push_back(VPR + call);
        EXPECT_EQ(wanted, calls(VPR)) << c.bsyn << c.periphery_ok;
        // Expected for the failing periphery as well: the two status reports frame the post-route
        // operations, which run in all three cases.
        EXPECT_EQ((LIST{"FITCC_ENV::report_fitter_status(0, 2)", "FITCC_ENV::report_fitter_status(95, 2)"}),
                  calls("FITCC_ENV::report_fitter_status"));
    }
}

TEST_F(FDRGN_ROUTE, ChangedLumiscopePortsAreTranslatedWhateverTheResult) {
    const std::string translated = "Port translation begins";
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    // The plain name scripts the returned value; the same name with ".changed" or ".ports_changed"
    // scripts what the call hands back through its outputs.
    const std::string op = "FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary";
    open_routable_run();
    suite_test::script(op, {false});
    suite_test::script(op + ".changed", {true});
    suite_test::script(op + ".ports_changed", {true});
    // The lumiscope step fails but reports changed ports, so translation has to happen before the
    // failure ends the placer part. Returning straight after the failed call would lose the single
    // translation line checked next.
    EXPECT_FALSE(fdrgn_route());
    EXPECT_EQ(1, count_fdrgn_debug(translated));
    // A failed lumiscope step keeps the placer idle.
    EXPECT_EQ((LIST{VPR + "unload()"}), calls(VPR));
}

// Each check breaks one precondition of the route stage, and the order matters, because the
// utility is put back and the bundle destroyed along the way.
TEST_F(FDRGN_ROUTE, RouteInternalErrors) {
    open_routable_run();
    // Changed ports without a changed netlist contradict each other. The test above scripts both
    // outputs and gets a normal run; here ".changed" is left out on purpose.
    suite_test::script("FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary.ports_changed",
                       {true});
    EXPECT_INTERNAL_ERROR(fdrgn_route(), "netlist_changed");

    // The route stage insists on the incremental utility, whereas run_vpr by itself accepts its
    // absence, as the prelude test shows.
    suite::fitcc_incremental_state().present = false;
    EXPECT_INTERNAL_ERROR(fdrgn_route(), "incremental_utility != 0");
    // Put back so that the next call gets past this check and reaches the one for the bundle.
    suite::fitcc_incremental_state().present = true;

    // No bundle loaded: the directives cannot be made.
    DBCM_BUNDLE_SINGLETON::destroy_instance();
    EXPECT_INTERNAL_ERROR(fdrgn_route(), "bundle != NULL");
    // With directive generation switched off the same run routes without a bundle, which ties the
    // requirement to that one step.
    SETTINGS_SCOPE s({{"u2b2_generate_a2c_directives", "off"}});
    EXPECT_TRUE(fdrgn_route());
}

// Tests the post-route operations directly, without a placer run. The post-fit run needs its own
// switch and the rebuild switch; the checks need the post-fit switch and their own, but not the
// rebuild. Directives and the timing rebuild depend on one switch each.
TEST_F(FDRGN_ROUTE, PostRouteOperationSwitches) {
    struct CASE {
        const char* postfit;
        const char* rebuild;
        const char* checks;
        const char* a2c;
        const char* tdc;
        LIST wanted;
    };
    const std::string postfit = "FITCC_ENV::run_u2b2_postfit";
    const std::string check = "U2B2_CHECK_OP::work";
    const std::string a2c = "A2C_DIRECTIVE_GENERATOR::generate_directives";
    const std::string tdc = "FITCC_ENV::get_tdc_utility_or_create_if_necessary";
    // The first row keeps rebuild and checks on while the post-fit switch is off, and nothing
    // runs: that switch governs both. The third row shows the checks running without the post-fit
    // step.
    const CASE cases[] = {
        {"off", "on", "on", "off", "off", {}},
        {"on", "on", "on", "off", "off", {postfit, check}},
        {"on", "off", "on", "off", "off", {check}},
        {"on", "on", "off", "off", "off", {postfit}},
        {"off", "on", "on", "on", "off", {a2c}},
        {"off", "on", "on", "off", "on", {tdc}},
        {"on", "on", "on", "on", "on", {postfit, check, a2c, tdc}},
    };
    open_routable_run();
    for (const CASE& c : cases) {
        SETTINGS_SCOPE s({{"fdrgn_fit_route_ending_run_u2b2_postfit", c.postfit},
                          {"fitcc_rebuild_u2b_bcm_netlist", c.rebuild},
                          {"u2b2_run_post_fit_checks", c.checks},
                          {"u2b2_generate_a2c_directives", c.a2c},
                          {"fdrgn_fit_route_ending_tdc_rebuild", c.tdc}});
        suite_test::clear_calls();
        // The argument says that routing succeeded. After a failed route the directives and the
        // timing utility are not asked for at all, so false would hide what the switches do.
        EXPECT_TRUE(FDRGN_EXPERT::get().do_post_route_ops(true));
        LIST seen;
        for (const std::string& op : {postfit, check, a2c, tdc})
            if (called(op)) seen.push_back(op);
        EXPECT_EQ(c.wanted, seen) << c.postfit << c.rebuild << c.checks << c.a2c << c.tdc;
    }
}

TEST_F(FDRGN_ROUTE_STAGE_OPS, RepopulationAloneDecides) {
    // Must stay ahead of the first open_routable_run, since it relies on there being no
    // environment yet.
    EXPECT_INTERNAL_ERROR(FDRGN_POSTROUTE_OPS::run_route_stage_ops(true), "m_env");
    struct CASE {
        std::string part;
        bool skip;
        const char* repop;  // fdrgn_router_repop, "" for its default
        bool merged;
    };
    // Left at its default, the setting gives merging on brisa_s1 and none on duskar_s1; an
    // explicit value reverses either. The skip argument wins over the setting, as the second row
    // shows.
    const CASE cases[] = {
        {"duskar_s1", true, "", false}, {"brisa_s1", true, "on", false},   {"duskar_s1", false, "", false},
        {"brisa_s1", false, "", true},  {"brisa_s1", false, "off", false}, {"duskar_s1", false, "on", true},
    };
    // Merging opens its scope on every device; repopulation reaches the
    // retiming library only where the run has a retiming environment.
    const auto merges = [] {
        // Counts profile scopes by name, each match adding one. Scopes pile up over the cases, so
        // callers compare against a count taken beforehand.
        int n = 0;
        for (const suite::PROFILE_SCOPE& scope : suite_test::profile_scopes()) n += scope.name == "retimer_merge_velps";
        return n;
    };
    for (const CASE& c : cases) {
        open_routable_run(c.part);
        SETTINGS_SCOPE s({{"fdrgn_router_repop", c.repop}});
        const int merged = merges();
        suite_test::clear_calls();
        EXPECT_TRUE(FDRGN_POSTROUTE_OPS::run_route_stage_ops(c.skip));
        EXPECT_EQ(merged + (c.merged ? 1 : 0), merges()) << c.part << c.skip << c.repop;
        // Deliberately not tied to c.merged. In the fifth row the setting is off and nothing is
        // merged, yet brisa_s1 still prepares repopulation; in the sixth duskar_s1 merges without
        // reaching the library.
        EXPECT_EQ(!c.skip && c.part == "brisa_s1", called("RTM_UTILITY::prepare_repopulation"));
        // The rest runs either way.
        EXPECT_TRUE(in_order(
            calls(), {"FITCC_ENV::indicate_that_atom_netlist_is_modified()", "CIO::translate_current_strengths(true)",
                      "FITCC_PLL_DELAY_CHAINS_OP::work(0)", "FSAC_FF_POWER_UP_OP::work(1)"}));
    }
    EXPECT_EQ(1, count_fdrgn_debug("\tDescription: Process RAM physical modes for CV."));
    FDRGN_POSTROUTE_OPS::reset_rapid_recompile_to_current();
    EXPECT_EQ((LIST{"RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current()"}), calls("RAPID_RECOMPILE_OP::reset"));
}

// Three independent choices share one table. For the clock skew the first switch that is on wins:
// apply gives work(0), then ksf gives work(1), then optimisation with timing-driven compilation
// gives work(3). With all of them on, the second row expects only work(0).
TEST_F(FDRGN_ROUTE_STAGE_OPS, ClockSkewDelayChainsAndPllByTheirSettings) {
    struct CASE {
        // The last columns interact as well: an ECO compile suppresses the automatic delay chain
        // unless it is forced, and the router fix-up suppresses the PLL operation although its own
        // switch is on, as in the fourth row.
        const char *apply, *ksf, *opt, *tdc, *eco, *force_eco, *auto_dc, *pll, *router_fixup;
        LIST wanted;
    };
    const std::string pll = "FITCC_PLL_DELAY_CHAINS_OP::work(0)";
    const std::string dc_ok = "* END Auto Delay Chain : SUCCESS!!!";
    const CASE cases[] = {
        {"off", "off", "off", "off", "off", "off", "off", "on", "off", {pll}},
        {"on", "on", "on", "on", "off", "off", "off", "on", "off", {"FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(0)", pll}},
        {"off", "on", "on", "on", "off", "off", "off", "off", "off", {"FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(1)"}},
        {"off", "off", "on", "on", "off", "off", "off", "on", "on", {"FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(3)"}},
        // Skew optimisation needs timing-driven compilation.
        {"off", "off", "on", "off", "off", "off", "off", "off", "off", {}},
        {"off", "off", "off", "off", "off", "off", "on", "off", "off", {dc_ok}},
        {"off", "off", "off", "off", "on", "off", "on", "off", "off", {}},
        {"off", "off", "off", "off", "on", "on", "on", "off", "off", {dc_ok}},
    };
    for (const CASE& c : cases) {
        // The ECO state belongs to the compile and is not one of the settings, so it is set apart
        // from them and before the run opens.
        suite_test::fitcc().eco_compile = std::string(c.eco) == "on";
        open_routable_run();
        SETTINGS_SCOPE s({{"fdrgn_post_fit_apply_clk_delay_chain_settings", c.apply},
                          {"fdrgn_post_fit_apply_ksf_clk_delay_chain_settings", c.ksf},
                          {"fdrgn_run_prog_clk_skew_optimization", c.opt},
                          {"suite_timing_driven_compile", c.tdc},
                          {"force_auto_delay_chain_in_eco", c.force_eco},
                          {"fitcc_run_auto_delay_chain", c.auto_dc},
                          {"fitcc_pll_delay_chain_opt_post_fit", c.pll},
                          {"korvane_compile_with_router_fixup", c.router_fixup}});
        // The success line is the only trace read for the delay chain, and debug lines outlast
        // clear_calls. An increase over this count means that it ran in this case.
        const int dc_lines = count_fdrgn_debug(dc_ok);
        suite_test::clear_calls();
        EXPECT_TRUE(FDRGN_POSTROUTE_OPS::run_route_stage_ops(true));
        // The list is put together as skew, delay chain, PLL to match the table. It says which
        // operations ran, not in what order they did.
        LIST seen = calls("FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work");
        if (count_fdrgn_debug(dc_ok) > dc_lines) seen.push_back(dc_ok);
        for (const std::string& call : calls("FITCC_PLL_DELAY_CHAINS_OP::work")) seen.push_back(call);
        EXPECT_EQ(c.wanted, seen) << c.apply << c.ksf << c.opt << c.tdc << c.eco << c.force_eco << c.auto_dc << c.pll;
    }
}

// On brisa_s1 the BR operation comes first, and the CV one steps in when BR is switched off;
// corvel_s1 uses CV and duskar_s1 neither. Without timing-driven compilation corvel_s1 makes none.
TEST_F(FDRGN_ROUTE_STAGE_OPS, TransmitterDeskewByFamilyAndSettings) {
    struct CASE {
        std::string part;
        const char* tdc;
        const char* br;
        const char* cv;  // "" for its default
        bool hold_fixup;
        // Counts only in the hold fix-up flow with the CV setting at its default: one earlier
        // network gives the operation, two give none. An explicit "on" makes it even with zero.
        int previous_networks;
        std::string wanted;  // the deskew operation made, "" for none
    };
    const std::string br = "HSSI_BR_TX_DESKEW_OP(chip, netlist)";
    const std::string cv = "HSSI_CV_TX_DESKEW_OP(netlist)";
    const CASE cases[] = {
        {"brisa_s1", "on", "", "", false, 0, br},
        {"brisa_s1", "on", "off", "", false, 0, cv},
        {"brisa_s1", "on", "off", "off", false, 0, ""},
        {"duskar_s1", "on", "", "", false, 0, ""},
        {"corvel_s1", "on", "", "", false, 0, cv},
        {"corvel_s1", "off", "", "", false, 0, ""},
        // In the hold fix-up flow the default asks for exactly one earlier routing.
        {"corvel_s1", "on", "", "", true, 1, cv},
        {"corvel_s1", "on", "", "", true, 2, ""},
        {"corvel_s1", "on", "", "on", true, 0, cv},
    };
    for (const CASE& c : cases) {
        suite::rapid_recompile_state().hold_fixup_flow = c.hold_fixup;
        // Only the number of entries matters here, so all of them get the same name.
        suite::rapid_recompile_state().previous_routing_networks.assign(c.previous_networks, "net");
        open_routable_run(c.part);
        SETTINGS_SCOPE s({{"suite_timing_driven_compile", c.tdc},
                          {"fdrgn_enable_hssi_br_tx_deskew_op", c.br},
                          {"fdrgn_enable_hssi_cv_tx_deskew_op", c.cv}});
        suite_test::clear_calls();
        EXPECT_TRUE(FDRGN_POSTROUTE_OPS::run_route_stage_ops(true));
        LIST made = calls("HSSI_");
        // The prefix finds constructors and method calls alike. Entries containing "_OP::" are
        // methods and are dropped, which leaves one entry per operation created.
        made.erase(std::remove_if(made.begin(), made.end(),
                                  [](const std::string& call) { return call.find("_OP::") != std::string::npos; }),
                   made.end());
        EXPECT_EQ(c.wanted.empty() ? LIST{} : LIST{c.wanted}, made) << c.part << c.br << c.cv << c.previous_networks;
        // The delay calculator is made sure of before the transmitter deskew works.
        if (c.wanted == cv) {
            // work() comes after the request for the timing utility, and init() before it. Moving
            // the request behind work() would leave the deskew without the delays it relies on.
            EXPECT_TRUE(in_order(calls(), {"HSSI_CV_TX_DESKEW_OP::init()",
                                           "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, set 0, false, "
                                           "false, false, false, null, false, false)",
                                           "HSSI_CV_TX_DESKEW_OP::work()"}));
        }
    }
}

// A later iteration resets the recompile data on both parts. The first one depends on the device
// instead: duskar_s1 loads the late periphery, brisa_s1 unroutes its row clocks. From there on the
// sequence is the same for all four cases.
TEST_F(FDRGN_BSYN, FixupIterationPreparesByFirstAndDevice) {
    struct CASE {
        std::string part;
        bool first;
        std::string preparation;
    };
    const CASE cases[] = {
        {"duskar_s1", false, "RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current()"},
        {"brisa_s1", false, "RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current()"},
        {"duskar_s1", true, "PCC_PERIPH_FLOW::late_place_load()"},
        {"brisa_s1", true, "lchip_unroute_rowclocks(chip)"},
    };
    for (const CASE& c : cases) {
        open_routable_run(c.part);
        // Scripts the facade's output b, not its return value; the true has to arrive in the
        // caller's variable below.
        suite_test::script("FMAIN_VPR_FACADE::run_post_route_fixup.b", {true});
        // Each variable starts with the opposite of what is expected, so a function that left one
        // untouched would fail the check.
        bool a = true, b = false;
        EXPECT_TRUE(fdrgn_bsyn_post_route_fixup_iter(c.first, false, a, b));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        EXPECT_TRUE(
            in_order(calls(), {c.preparation, "FITCC_ENV::run_u2b2(0)",
                               "FITCC_KHD_WIRELUT::constrain_wireluts(" +
                                   std::to_string(FITCC_ENV::get_env()->get_internal_family_code()) + ")",
                               VPR + "begin_operation(8)", VPR + "run_post_route_fixup()", VPR + "end_operation(8)",
                               "FITCC_INCREMENTAL_UTILITY::show_locked_nodes(true, false)",
                               "FITCC_ENV::report_fitter_status(0, 2)", "FITCC_ENV::report_fitter_status(95, 2)"}))
            << c.part << c.first;
        // The two preparations that do not belong to the case must be absent. The search is
        // anchored at position 0, so the expected one is recognised by its name without regard to
        // its arguments.
        for (const char* other : {"RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current", "lchip_unroute_rowclocks",
                                  "PCC_PERIPH_FLOW::late_place_load"})
            if (c.preparation.rfind(other, 0) != 0) {
                EXPECT_TRUE(calls(other).empty()) << other;
            }
    }
    // Messages are kept across the four runs, so four in total means one per iteration.
    EXPECT_EQ(4u, suite_test::message_texts(MSG_POST_TYPE_INFO).size());
}

// Three failures at increasing depth: the periphery, the prelude and the facade. The deeper the
// failure, the more of the sequence appears in the journal.
TEST_F(FDRGN_BSYN, FixupIterationFailures) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    open_routable_run();
    // The periphery cannot be loaded: no placer, no brackets, but the post-route operations.
    suite_test::script("PCC_PERIPH_FLOW::late_place_load", {false});
    bool a = false, b = false;
    EXPECT_FALSE(fdrgn_bsyn_post_route_fixup_iter(true, true, a, b));
    // Unloading was requested by the second argument, yet even unload() is missing: the periphery
    // is loaded before the facade is touched.
    EXPECT_TRUE(calls(VPR).empty());
    EXPECT_TRUE(calls("FITCC_INCREMENTAL_UTILITY::show_locked_nodes").empty());
    EXPECT_EQ((LIST{"FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(false)"}),
              calls("FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation"));
    EXPECT_EQ((LIST{"Fitter routing operations ending: elapsed time is 00:00:00"}),
              suite_test::message_texts(MSG_POST_TYPE_INFO));

    // A failed prelude: no placer, the bracket closes.
    suite_test::clear_calls();
    suite_test::script("FITCC_KHD_WIRELUT::constrain_wireluts", {false});
    EXPECT_FALSE(fdrgn_bsyn_post_route_fixup_iter(false, true, a, b));
    // Unloading was requested here too, so it must also wait until the prelude has succeeded.
    EXPECT_TRUE(calls(VPR).empty());
    EXPECT_EQ((LIST{"FITCC_INCREMENTAL_UTILITY::show_locked_nodes(false, false)"}),
              calls("FITCC_INCREMENTAL_UTILITY::show_locked_nodes"));

    // Unloading first; the placer's failure is the result.
    suite_test::clear_calls();
    suite_test::script("FMAIN_VPR_FACADE::run_post_route_fixup", {false});
    // This time the prelude passes, so unload() appears, ahead of begin_operation(8). The failing
    // fix-up is still followed by end_operation(8).
    EXPECT_FALSE(fdrgn_bsyn_post_route_fixup_iter(false, true, a, b));
    EXPECT_EQ(
        (LIST{VPR + "unload()", VPR + "begin_operation(8)", VPR + "run_post_route_fixup()", VPR + "end_operation(8)"}),
        calls(VPR));
}

// The count sets the number of iterations, one by default, and each is verified when the setting
// is on: "3" gives three runs and three verifications. Zero, a negative count or a disabled call
// gives no iteration and still returns true.
TEST_F(FDRGN_BSYN, PostRouteIterationsAndTheirVerification) {
    struct CASE {
        const char* count;
        bool enabled;
        const char* verify;
        int runs;
        int verifications;
    };
    const CASE cases[] = {
        {"", true, "on", 1, 1},  {"3", true, "on", 3, 3},  {"3", true, "off", 3, 0},
        {"0", true, "on", 0, 0}, {"-2", true, "on", 0, 0}, {"3", false, "on", 0, 0},
    };
    open_routable_run();
    // Needed because the verifying rows compare the existing timing netlist with a rebuilt one;
    // the two have to agree for the iterations to succeed.
    build_timing();
    for (const CASE& c : cases) {
        SETTINGS_SCOPE s({{"bsyn_post_route_iter_cnt", c.count}, {"fdrgn_verify_incremental_dat", c.verify}});
        suite_test::clear_calls();
        EXPECT_TRUE(FDRGN_EXPERT::get().bsyn_post_route_iterations(c.enabled));
        EXPECT_EQ(static_cast<std::size_t>(c.runs), calls("bsyn(32").size()) << c.count;
        // Each verification remembers the traversal settings once, as the next test's full list
        // shows, so this call serves as its counter.
        EXPECT_EQ(static_cast<std::size_t>(c.verifications),
                  calls("sta_debug_remember_last_traversal_settings").size());
    }
}

// Cookies are taken from the incrementally updated timing, the netlist is rebuilt and the cookies
// are taken again. The remembered traversal settings are restored before the second slack cookie,
// so that both slack results come from the same settings.
TEST_F(FDRGN_BSYN, VerificationComparesIncrementalCookiesWithARebuild) {
    open_routable_run();
    build_timing();
    SETTINGS_SCOPE s({{"fdrgn_verify_incremental_dat", "on"}});
    FDRGN_EXPERT& expert = FDRGN_EXPERT::get();
    // Same cookies: the rebuild over the part's loaded models, between the cookies.
    expert.verify_incremental_dat(FITCC_ENV::get_env());
    EXPECT_EQ(
        (LIST{"sta_debug_compute_incoming_tdb_netlist_cookie(true)", "sta_debug_compute_outgoing_slack_cookie(true)",
              "sta_debug_remember_last_traversal_settings()", "sta_debug_compute_incoming_tdb_netlist_cookie(true)",
              "sta_debug_restore_last_traversal_settings_and_refresh()",
              "sta_debug_compute_outgoing_slack_cookie(true)"}),
        calls("sta_debug_"));
    EXPECT_EQ((LIST{"FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, {1_slow_900mv_100c,"
                    "1_slow_900mv_-40c,MIN_fast_900mv_-40c}, false, false, true, true, null, false, false)"}),
              calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary"));

    struct CASE {
        // Each pair holds the results of two successive calls: the first value goes to the
        // incremental state, the second to the rebuilt one. With {7, 8} the netlist cookies are 7
        // before and 8 after, which is the mismatch expected in the first row.
        std::vector<suite::SCRIPT_VALUE> tdb, sta;
        const char* error;
    };
    const CASE cases[] = {
        {{7, 8}, {1, 1}, "incr_tdb_cookie == full_tdb_cookie"},
        {{7, 7}, {1, 2}, "incr_sta_cookie == full_sta_cookie"},
        // The netlist check comes first.
        {{7, 8}, {1, 2}, "incr_tdb_cookie == full_tdb_cookie"},
    };
    for (const CASE& c : cases) {
        suite::script_push("sta_debug_compute_incoming_tdb_netlist_cookie", c.tdb);
        suite::script_push("sta_debug_compute_outgoing_slack_cookie", c.sta);
        EXPECT_INTERNAL_ERROR(expert.verify_incremental_dat(FITCC_ENV::get_env()), c.error);
        suite_test::clear_calls();
        suite::journal_clear();
    }
}

// After routing, routing goes into the partitions on the families 15 and 50
// when a partition lacks routing (here: a scripted route leaves the root's
// nets without trees), never on family 28, and not after a complete route.
TEST_F(FDRGN_ROUTE, RoutePushesIntoPartitionsThatLackRoutingOnTwoFamilies) {
    // The debug line naming the partition is the evidence of a push. The two corvel_s1 rows differ
    // only in whether the routing is complete, and the duskar_s1 row lacks routing but belongs to
    // a family that does not push.
    struct CASE {
        const char* part;
        bool routed;  // placed and routed for real
        bool pushed;
    };
    const CASE cases[] = {
        {"duskar_s1", false, false},
        {"corvel_s1", false, true},
        {"corvel_s1x", false, true},
        {"corvel_s1", true, false},
    };
    for (const CASE& c : cases) {
        open_routable_run(c.part);
        // Built inside the loop after the run is open, because the partition's name is read from
        // the design of that run.
        const std::string push = "Push routing to partition " +
                                 KHD_ROOT::get()->get_design("")->get_top_partition()->get_name();
        // Earlier cases may have logged the same text, so only the increase from this point is
        // judged.
        const int before = count_fdrgn_debug(push);
        if (c.routed) {
            ASSERT_TRUE(fdrgn_place()) << c.part;
        } else {
            suite_test::script("FMAIN_VPR_FACADE::route", {false});
        }
        // In the two rows that push, the route stage itself reports failure: pushing belongs to
        // the work that still goes on after a failed placer and does not turn the result into a
        // success.
        EXPECT_EQ(c.routed, fdrgn_route()) << c.part;
        EXPECT_EQ(c.pushed ? 1 : 0, count_fdrgn_debug(push) - before) << c.part << " " << c.routed;
    }
}

}  // namespace
