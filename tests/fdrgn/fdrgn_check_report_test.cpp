// Check and report at the end of a fit, the two earlier checks of the same
// kind, and the incremental routing of new connections, on a small placed
// (and routed) design.
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/route/route_design.h"
#include "suite/route/router.h"
#include "suite/route/zizad.h"
#include "suite/testkit/suite_test.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using fdrgn_test::in_order;
using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// duskar_t1: LAB at X1Y1, I/O block at X1Y0. Pin a -> x -> r.
DESIGN_BUILDER placed_design() {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").lcell("x", 0xAAAA).ff("r");
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA).connect("x", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D);
    // x and r share the LAB at X1Y1. LegalityFindingsAreErrorsAndTheFitStillReports later moves r
    // from N1 to N3 to make the placement illegal.
    b.place("a~input", "X1Y0N1").place("x", "X1Y1N0").place("r", "X1Y1N1");
    return b;
}

// Fixture for tests that start from the placed design. Call open_placed() first, then route() if
// the test needs routing. Both end by clearing the call log, so what a test reads from it
// afterwards comes from the code it runs itself.
class CHECK_REPORT : public fdrgn_test::RUN_TEST {
protected:
    // The rvalue parameter lets a test hand over its own altered builder with std::move; without
    // an argument a fresh placed_design() is used.
    void open_placed(DESIGN_BUILDER&& builder = placed_design()) {
        open_run(builder);
        suite_test::clear_calls();
    }
    // Fills the port maps and routes the design into the chip routing.
    void route() {
        fdrgn_test::load_bundle();
        FITCC_ENV* env = FITCC_ENV::get_env();
        // The router below takes its pins from the bundle's port map, so the bundle has to be
        // loaded and this prefit step run before it. A failed ASSERT leaves only this helper, not
        // the calling test.
        ASSERT_TRUE(env->run_u2b2_prefit());
        // The routing gets its netlist before the router writes into it.
        env->get_chip_db_entry()->get_routing()->attach_atom_netlist(env->get_atom_netlist(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        CDB_RE_ROUTING* routing = env->get_chip_db_entry()->get_routing();
        ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing,
                                                &error))
            << error;
        suite_test::clear_calls();
    }
    // Reduces the call log to checks, flushes, reports and parallel jobs, keeping their order. The
    // match is case-sensitive, hence both CHECK and check. PUT_SPMD is kept so that an unexpected
    // parallel job shows up in an exact comparison.
    static LIST checks() {
        LIST out;
        for (const std::string& c : calls())
            if (c.find("CHECK") != std::string::npos || c.find("check") != std::string::npos ||
                c.find("flush") != std::string::npos || c.find("report") != std::string::npos ||
                c.find("PUT_SPMD") != std::string::npos)
                out.push_back(c);
        return out;
    }
    static int errors() { return static_cast<int>(suite_test::message_texts(MSG_POST_TYPE_ERROR).size()); }
};

TEST_F(CHECK_REPORT, WithoutReportOnlyTheProfilingScope) {
    open_placed();
    // Full checks are asked for, but without the report flag they have no effect; just the
    // periphery flush still happens.
    fdrgn_check_and_report(false, true);
    EXPECT_EQ(LIST{"FITCC_PERIPHERY_FLOW::flush_atom_mod_report()"}, checks());
    EXPECT_EQ(0, count_fdrgn_debug("It fits!"));
    const auto scopes = suite_test::profile_scopes();
    ASSERT_FALSE(scopes.empty());
    EXPECT_EQ("check_and_report", scopes.back().name);
    EXPECT_TRUE(scopes.back().closed);
}

TEST_F(CHECK_REPORT, FullChecksOnARoutedFitRunInOrderAndPass) {
    open_placed();
    route();
    fdrgn_check_and_report(true, true);
    // The whole filtered list is compared, so an added, dropped or swapped step fails the test. It
    // holds no PUT_SPMD entry, which shows that the DSP check runs serially by default, ahead of
    // the LUT-RAM check. CIO::report_io_rules() would pass the filter too, so its absence is
    // tested as well.
    EXPECT_EQ((LIST{"FITCC_PERIPHERY_FLOW::flush_atom_mod_report()", "FITCC_POST_FIT_CHECKER::run_legality_checks() -> 0", "FSAC_NETLIST_CHECK_OP::netlist_is_ok()",
                    "HSSI::hssi_legality_checker_are_coreclk_connections_valid()",
                    "FITCC_MAC_LOCATION_CHECK(post_check)", "FITCC_MAC_LOCATION_CHECK::work(true)",
                    "FITCC_CHECK_LUTRAM_LEGALITY_OP(env)", "FITCC_CHECK_LUTRAM_LEGALITY_OP::check()",
                    "CUT_UTIL::check_duplicate_atom_names() -> 0", "CUT_UTIL::check_duplicate_oterm_names() -> 0",
                    "FITCC_LUT_RAM_UTILITY::flush_reports()", "FITCC_IGNORED_ASSIGNMENTS_REPORT::flush(true)",
                    "FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports(true, true)",
                    "KTK_KIC_RPT::flush_kic_report()"}),
              checks());
    EXPECT_EQ(0, errors()) << testing::PrintToString(suite_test::message_texts(MSG_POST_TYPE_ERROR));
    // The success lines come last: "Final-fit check passed." and then "It fits!" follow the output
    // of the single checks.
    EXPECT_TRUE(in_order(suite_test::debug_lines("FDRGN"),
                         {"Checking the final fit...", "FDRGN_EXPERT::check_and_report()",
                          "Final postfit netlist check succeeded", "FDRGN_EXPERT::fitter_post_check()",
                          "TODO Stub: ...::check_rams_are_legal()",
                          "Starting FITCC_CHECK_LUTRAM_LEGALITY_OP::check() during fitter post-check",
                          "Final-fit check passed.", "It fits!"}))
        << testing::PrintToString(suite_test::debug_lines("FDRGN"));
}

TEST_F(CHECK_REPORT, WithoutFullChecksNoCheckersTheIoRulesAndNoSkipSettings) {
    open_placed();
    fdrgn_check_and_report(true, false);
    const LIST c = checks();
    // These are prefixes, so constructing a checker is caught as well as running it.
    for (const char* absent : {"FITCC_POST_FIT_CHECKER", "FITCC_MAC_LOCATION_CHECK", "FITCC_CHECK_LUTRAM"})
        for (const std::string& entry : c) EXPECT_EQ(std::string::npos, entry.find(absent)) << entry;
    EXPECT_EQ(1, fdrgn_test::count(c, "CIO::report_io_rules()"));
    // The second argument is false here, where the run with full checks has true.
    EXPECT_EQ(1, fdrgn_test::count(c, "FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports(true, false)"));
    // The skip settings must not even be read: with full checks off the two checks are already
    // ruled out before their settings matter.
    for (const std::string& s : suite_test::settings_read()) {
        EXPECT_EQ(std::string::npos, s.find("fitcc_skip_postfit_lutram_check"));
        EXPECT_EQ(std::string::npos, s.find("fitcc_skip_postfit_mac_check"));
    }
    EXPECT_EQ(1, count_fdrgn_debug("It fits!"));
}

TEST_F(CHECK_REPORT, SkipSettingsDropTheirCheck) {
    struct CASE {
        const char* setting;
        // Whether each check is still expected to run under the setting. A setting drops its own
        // check and leaves the other in place.
        bool mac, lutram;
    };
    for (const CASE& t : {CASE{"fitcc_skip_postfit_lutram_check", true, false},
                          CASE{"fitcc_skip_postfit_mac_check", false, true}}) {
        SCOPED_TRACE(t.setting);
        open_placed();
        // The setting lasts for one pass of the loop. The second case expects the LUT-RAM check to
        // run again, so the first setting must be gone by then.
        SETTINGS_SCOPE s({{t.setting, "on"}});
        fdrgn_check_and_report(true, true);
        EXPECT_EQ(t.mac ? 1 : 0, fdrgn_test::count(calls(), "FITCC_MAC_LOCATION_CHECK::work(true)"));
        EXPECT_EQ(t.lutram ? 1 : 0, fdrgn_test::count(calls(), "FITCC_CHECK_LUTRAM_LEGALITY_OP::check()"));
    }
}

TEST_F(CHECK_REPORT, ParallelDspCheckRunsAfterTheLutRamCheck) {
    // Counts the passes so far, because captured debug lines pile up over the loop while
    // open_placed() clears just the call log.
    int runs = 0;
    for (const char* setting : {"fitcc_parallize_mac_check", "fitcc_parallize_allchecks"}) {
        SCOPED_TRACE(setting);
        open_placed();
        SETTINGS_SCOPE s({{setting, "on"}});
        fdrgn_check_and_report(true, true);
        // In the serial run the DSP check comes before the LUT-RAM check. Here the order turns
        // round: the LUT-RAM check finishes, then a job is created and run with the DSP check
        // inside it, and the duplicate-name checks follow.
        EXPECT_TRUE(in_order(calls(), {"FITCC_CHECK_LUTRAM_LEGALITY_OP::check()",
                                       "PUT_SPMD_JOB_VOID_PTR::create(4, false)", "PUT_SPMD_JOB_VOID_PTR::run(1)",
                                       "FITCC_MAC_LOCATION_CHECK::work(true)",
                                       "CUT_UTIL::check_duplicate_atom_names() -> 0"}));
        // The first setting must give one such line, the second brings the total to two.
        EXPECT_EQ(++runs, count_fdrgn_debug("FDRGN Parallel checks running"));
    }
}

TEST_F(CHECK_REPORT, EachFailingCheckerEndsTheRun) {
    struct CASE {
        const char* operation;
        // Text expected in the internal error, which tells the failing checker apart from the
        // others.
        const char* condition;
        const char* parallel;
    };
    // The DSP check appears twice, serial and parallel, since a failure inside the job has to
    // surface as the same internal error as a direct one.
    for (const CASE& t : {CASE{"FSAC_NETLIST_CHECK_OP::netlist_is_ok", "Final postfit netlist check failed", "off"},
                          CASE{"FITCC_MAC_LOCATION_CHECK::work", "Post Fit Check of MAC failed", "off"},
                          CASE{"FITCC_MAC_LOCATION_CHECK::work", "Post Fit Check of MAC failed", "on"},
                          CASE{"FITCC_CHECK_LUTRAM_LEGALITY_OP::check",
                               "FITCC_CHECK_LUTRAM_LEGALITY_OP postfit operation failed, check debug messages for "
                               "details",
                               "off"}}) {
        SCOPED_TRACE(std::string(t.operation) + " parallel " + t.parallel);
        open_placed();
        SETTINGS_SCOPE s({{"fitcc_parallize_mac_check", t.parallel}});
        // The checker is made to fail by script, so the design itself can stay legal.
        suite_test::script(t.operation, {false});
        EXPECT_INTERNAL_ERROR(fdrgn_check_and_report(true, true), t.condition);
        // The error leaves the function before the success line. Debug lines add up over the loop,
        // so zero here covers the earlier cases too.
        EXPECT_EQ(0, count_fdrgn_debug("It fits!"));
    }
}

TEST_F(CHECK_REPORT, LegalityFindingsAreErrorsAndTheFitStillReports) {
    // A register on a LUT position of its ALE.
    DESIGN_BUILDER b = placed_design();
    b.place("r", "X1Y1N3");
    open_placed(std::move(b));
    fdrgn_check_and_report(true, true);
    const LIST errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
    ASSERT_FALSE(errors.empty());
    // A position of 0 means that the message starts with the prefix, not merely contains it.
    for (const std::string& e : errors) EXPECT_EQ(0u, e.find("Post-fit check: ")) << e;
    // A legality finding is posted as a message and does not stop the run, in contrast to a failed
    // netlist, DSP or LUT-RAM check.
    EXPECT_EQ(1, count_fdrgn_debug("It fits!"));
}

TEST_F(CHECK_REPORT, RoutingFindingsOnceTheDesignIsRouted) {
    open_placed();
    route();
    // x's data input hangs right under the pin's source node: not along the graph.
    CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    CDB_ATOM_OTERM* a = m_design.oterm("a~input", CDB_OPORT_O);
    CDB_ATOM_ITERM* d = m_design.iterm("x", CDB_IPORT_DATAA);
    {
        // The block ends the modifier's life before the checks read the routing.
        CDB_RE_ROUTING_MODIFIER mod(*routing, "test");
        const int sink = routing->find_sink(d, d->get_logical_port());
        ASSERT_NE(-1, sink);
        // The old sink goes first, so x's input ends up with just one sink node, the misplaced
        // one.
        mod.erase(sink);
        mod.insert_sink(mod.insert_source(a), d);
    }
    fdrgn_check_and_report(true, true);
    EXPECT_FALSE(suite_test::message_texts(MSG_POST_TYPE_ERROR).empty());
    // The log entry carries the number of findings, so on this routing no entry may end in 0.
    EXPECT_EQ(0, fdrgn_test::count(calls(), "FITCC_POST_FIT_CHECKER::run_legality_checks() -> 0"));
}

TEST_F(CHECK_REPORT, DuplicateNamesAreOneErrorEachAndTheFitStillPasses) {
    open_placed();
    CDB_ATOM_NODE* x = m_design.atom("x");
    CDB_ATOM_NODE* r = m_design.atom("r");
    // r takes over x's instance name, so one name now belongs to two atoms. The output terminals
    // below get the same name, for the second check.
    r->set_instance_name(x->get_instance_name());
    CDB_ATOM_OTERM* q = m_design.oterm("r", CDB_OPORT_Q);
    CDB_ATOM_OTERM* out = m_design.oterm("x", CDB_OPORT_COMBOUT);
    q->set_instance_name(x->get_instance_name());
    out->set_instance_name(x->get_instance_name());
    // Full checks are off, which shows that the duplicate-name checks do not depend on them.
    fdrgn_check_and_report(true, false);
    // The result counts shared names, not their users: x is one name held by two atoms, so the
    // call gives 1 while the message says 2.
    EXPECT_EQ(1, fdrgn_test::count(calls(), "CUT_UTIL::check_duplicate_atom_names() -> 1"));
    EXPECT_EQ(1, fdrgn_test::count(calls(), "CUT_UTIL::check_duplicate_oterm_names() -> 1"));
    EXPECT_EQ((LIST{"Name x is used by 2 atoms", "Name x is used by 2 output terminals"}),
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    EXPECT_TRUE(in_order(suite_test::debug_lines("FDRGN"), {"Final-fit check passed.", "It fits!"}));
}

TEST_F(CHECK_REPORT, FastForwardSkipsTheNetlistCheckUnlessAskedFor) {
    open_placed();
    // From here on the design counts as fast-forwarded, which is what makes the netlist check skip
    // itself.
    KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(KHD_SNAPSHOT_BASE::FASTFORWARD, false,
                                                                             false);
    FDRGN_EXPERT::final_postfit_netlist_check(FITCC_ENV::get_env());
    EXPECT_EQ(1, count_fdrgn_debug("Final postfit netlist check skipped (fastforward)"));
    EXPECT_EQ(0, fdrgn_test::count(calls(), "FSAC_NETLIST_CHECK_OP::netlist_is_ok()"));
    // The setting overrides the skip although the snapshot is still fast-forward. The call log is
    // not cleared in between; the zero above makes the count of one below meaningful.
    SETTINGS_SCOPE s({{"enable_cv_postfit_netlist_check", "on"}});
    FDRGN_EXPERT::final_postfit_netlist_check(FITCC_ENV::get_env());
    EXPECT_EQ(1, fdrgn_test::count(calls(), "FSAC_NETLIST_CHECK_OP::netlist_is_ok()"));
}

TEST_F(CHECK_REPORT, ConstraintLegalityStopsAtTheDspCheck) {
    for (bool mac : {true, false}) {
        SCOPED_TRACE(mac);
        open_placed();
        suite_test::script("FITCC_MAC_LOCATION_CHECK::check_legality", {mac});
        // The RAM check is not scripted, so the DSP answer alone decides the result in both
        // passes.
        EXPECT_EQ(mac, FDRGN_EXPERT::get().check_constraint_legality());
        // When the DSP check fails, the RAM check is not reached.
        EXPECT_EQ(mac ? 1 : 0, fdrgn_test::count(calls(), "FSAC_RAM_LOCATION_CHECK::check_legality(false)"));
        // The status report comes before the DSP check whichever way that check ends.
        EXPECT_TRUE(in_order(calls(), {"FITCC_ENV::report_fitter_status(5, 0)",
                                       "FITCC_MAC_LOCATION_CHECK::check_legality(first, false)"}));
    }
}

TEST_F(CHECK_REPORT, AtomModificationCheckSetUp) {
    open_placed();
    suite_test::script("cut_sanity_check_latch_info", {false});
    // The latch check happens even though amm_run_post_fit_check has not been switched on yet, and
    // its failure is fatal.
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().prepare_amm_post_fit_check(),
                          "Circuit has insane latches at the beginning of the fitter");
    {
        // With timing-driven compile off the set-up still returns true; it only leaves a message
        // that the checker will not run. The inner block ends this setting before the next scope
        // sets both.
        SETTINGS_SCOPE s({{"amm_run_post_fit_check", "on"}});
        EXPECT_TRUE(FDRGN_EXPERT::get().prepare_amm_post_fit_check());
        EXPECT_EQ(1, count_fdrgn_debug("The AMM post-fit checker will not run because TDC is off."));
    }
    SETTINGS_SCOPE s({{"amm_run_post_fit_check", "on"}, {"suite_timing_driven_compile", "on"}});
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_EXPERT::get().prepare_amm_post_fit_check());
    // The latch check and the migration report come first; the rule checker is then refreshed with
    // the timing utility before its verification sets are built.
    EXPECT_TRUE(in_order(calls(), {"cut_sanity_check_latch_info(true)", "CUT_UTIL::report_migration_io_info()",
                                   "FITCC_ATOM_MOD_DRC::refresh_if_necessary(tdc)",
                                   "FITCC_ATOM_MOD_DRC::build_dont_touch_verification_sets()"}));
    // Both settings are still on, so the set-up gets as far as asking for the timing utility.
    // Failing to get one is an internal error here, not a reason to skip the checker.
    suite_test::script("FITCC_ENV::get_tdc_utility_or_create_if_necessary", {false});
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().prepare_amm_post_fit_check(), "tdc_utility");
}

// ---- incremental routing of new connections ---------------------------------------------

class INCREMENTAL_ROUTING : public CHECK_REPORT {
protected:
    CDB_RE_ROUTING* routing() const { return FITCC_ENV::get_env()->get_chip_db_entry()->get_routing(); }
    // Gives -1 when the terminal has no sink node, which is how these tests tell an unrouted input
    // from a routed one.
    int sink_of(CDB_ATOM_ITERM* t) const { return routing()->find_sink(t, t->get_logical_port()); }
    // Erases the sink node of x's data input (the route to it stays).
    void unroute_x() {
        CDB_ATOM_ITERM* d = m_design.iterm("x", CDB_IPORT_DATAA);
        ASSERT_NE(-1, sink_of(d));
        // The temporary modifier dies at the end of this statement, so the change is complete
        // before the caller goes on.
        CDB_RE_ROUTING_MODIFIER(*routing(), "test").erase(sink_of(d));
    }
};

TEST_F(INCREMENTAL_ROUTING, AFullyRoutedDesignStillRoutesAndCommitsTheEmptySet) {
    open_placed();
    route();
    FDRGN_EXPERT::get().route_new_connections_incrementally();
    // No add_connection entry may appear, yet the empty set is still routed and committed.
    EXPECT_EQ((LIST{"ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections() -> 0",
                    "ZIZAD::INCREMENTAL_ROUTER::commit() -> true"}),
              calls("ZIZAD::"));
    EXPECT_TRUE(in_order(suite_test::debug_lines("FDRGN"),
                         {"ECO will re-route 0 connections", "ECO: Successfully committed routing."}));
    // The netlist is marked as modified even though no connection was added.
    EXPECT_EQ(1, fdrgn_test::count(calls(), "FITCC_ENV::indicate_that_atom_netlist_is_modified()"));
}

TEST_F(INCREMENTAL_ROUTING, ExactlyTheUnroutedConnectionIsRoutedAndCommitted) {
    open_placed();
    route();
    unroute_x();
    FDRGN_EXPERT::get().route_new_connections_incrementally();
    // The list is exact: r's data input kept its route and must not be handed to the router.
    EXPECT_EQ((LIST{"ZIZAD::INCREMENTAL_ROUTER::add_connection(a~input.O[0], x.DATAA[0])",
                    "ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections() -> 1",
                    "ZIZAD::INCREMENTAL_ROUTER::commit() -> true"}),
              calls("ZIZAD::"));
    EXPECT_TRUE(in_order(suite_test::debug_lines("FDRGN"), {"ECO: add_connection(a~input -> x)",
                                                            "ECO will re-route 1 connections"}));
    // The commit has given x's input a sink node again, and the empty report below means the fit
    // check finds nothing wrong.
    EXPECT_NE(-1, sink_of(m_design.iterm("x", CDB_IPORT_DATAA)));
    EXPECT_EQ("", suite_test::fit_check_report());
}

TEST_F(INCREMENTAL_ROUTING, ASecondCommitOfAResultAddsNothing) {
    open_placed();
    route();
    unroute_x();
    // This test drives the router directly, since route_new_connections_incrementally() commits
    // its result just once.
    ZIZAD::INCREMENTAL_ROUTER router(routing(), nullptr);
    router.add_connection(m_design.oterm("a~input", CDB_OPORT_O), m_design.iterm("x", CDB_IPORT_DATAA));
    const ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS{});
    ASSERT_TRUE(result.routing_succeeded());
    ASSERT_TRUE(router.commit(result, routing()));
    // Dump after the first commit. If the second one inserted the sink or its wires again, the two
    // dumps would differ.
    const std::string once = routing()->debug_dump_string();
    EXPECT_TRUE(router.commit(result, routing()));
    EXPECT_EQ(once, routing()->debug_dump_string());
}

// The router keeps the other trees' elements between calls: each call
// follows the routing's changes since the last one, and a routing restored
// from a copy is taken afresh. A connection whose route went takes the
// same route again each time.
TEST_F(INCREMENTAL_ROUTING, SuccessiveCallsFollowTheRoutingsChanges) {
    open_placed();
    route();
    CDB_ATOM_OTERM* a = m_design.oterm("a~input", CDB_OPORT_O);
    CDB_ATOM_ITERM* x = m_design.iterm("x", CDB_IPORT_DATAA);
    auto unroute = [&] {
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test");
        // Unlike unroute_x(), this also prunes the wires that served only this sink, so the router
        // has to find the whole path anew.
        cdb_erase_sink_and_prune(modifier, sink_of(x));
    };
    // Routes x's input and then nothing: the second call's router has seen
    // the route.
    auto route_x = [&] {
        ZIZAD::INCREMENTAL_ROUTER router(routing(), nullptr);
        router.add_connection(a, x);
        const ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS{});
        // The result is committed only if routing succeeded.
        const bool routed = result.routing_succeeded() && router.commit(result, routing());
        return routed && ZIZAD::INCREMENTAL_ROUTER(routing(), nullptr)
                             .route_all_new_connections(ZIZAD::IR_PARAMS{})
                             .routing_succeeded();
    };
    // The elements from x's pin up to the source.
    auto path = [&] {
        std::vector<std::uint32_t> out;
        // Climbs from the sink's parent until it meets a node that is no routing element, normally
        // the source, so the values run from the pin's side towards the source.
        for (int n = routing()->parent(sink_of(x)); n >= 0 && routing()->is_routing_element(n); n = routing()->parent(n))
            out.push_back(routing()->get_value(n));
        return out;
    };
    // After a call that committed nothing the router holds what the
    // routing's trees hold, element by element.
    auto held_as_routed = [&] {
        // The router is looked up by device, not taken from an INCREMENTAL_ROUTER, so it outlives
        // those short-lived objects and can carry stale contents from one call to the next.
        const suite::ROUTER& router = suite::route_router_for(*DMGR_UTILITY::get_current_device());
        // Every element is compared, not just x's path, so a leftover from a removed route is
        // found as well as a missing entry.
        for (std::uint32_t v = 0; v < routing()->element_count_size(); ++v)
            if (router.held(v) != routing()->element_users(v)) return false;
        return true;
    };
    unroute();
    // A real copy, not another pointer to the live routing. Assigning it back later removes the
    // route without going through a modifier.
    const CDB_RE_ROUTING unrouted = *routing();
    ASSERT_TRUE(route_x());
    EXPECT_TRUE(held_as_routed());
    const std::vector<std::uint32_t> first = path();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ("", suite_test::fit_check_report());
    unroute();
    ASSERT_TRUE(route_x());
    // The wires freed by unroute() must be available again; if the router still counted them as
    // taken, the path could come out different.
    EXPECT_EQ(first, path());
    EXPECT_TRUE(held_as_routed());
    *routing() = unrouted;
    // The router last saw x routed, while the restored routing has no such route, so it must drop
    // what it held before it searches.
    ASSERT_TRUE(route_x());
    EXPECT_EQ(first, path());
    EXPECT_TRUE(held_as_routed());
    EXPECT_EQ("", suite_test::fit_check_report());
}

TEST_F(INCREMENTAL_ROUTING, TerminalsWithoutPortsAndRoutingRegistersAreNeverAdded) {
    DESIGN_BUILDER b = placed_design();
    b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "v");
    open_placed(std::move(b));
    route();
    CDB_ATOM_OTERM* a = m_design.oterm("a~input", CDB_OPORT_O);
    CDB_ATOM_ITERM* v = m_design.iterm("v", CDB_IPORT_D);
    // Connects v to a in the netlist, so v's input is a real fan-out that the search for unrouted
    // connections comes across.
    FITCC_ENV::get_env()->get_design()->insert_fanout(a, v);
    // x's data input loses its route and its port; v sits on a's route as a
    // routing register, its input a hidden sink with a port of its own.
    unroute_x();
    U2B2_PORT_MAP_DB* db = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    const CDB_ATOM_ITERM* x = m_design.iterm("x", CDB_IPORT_DATAA);
    // x's input is now unrouted but has no port to route to, so it must be passed over, not
    // reported as a failure.
    db->remove_port(CDB_ATOM_LOGICAL_PORT(x));
    const int source = routing()->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a));
    // The first element under a's source; v gets a port on the same element and is then inserted
    // there as a routing register.
    const int element = routing()->first_child(source);
    db->add(CDB_ATOM_LOGICAL_PORT(v), U2B2_PORT_MAP_TYPE_PHYSICAL, routing()->get_value(element));
    CDB_RE_ROUTING_MODIFIER(*routing(), "test").insert_routing_register(element, v, m_design.oterm("v", CDB_OPORT_Q));
    // A plain sink lookup finds nothing for v, so judged by that alone it would look unrouted.
    // This makes sure the test really sets up that case.
    ASSERT_TRUE(routing()->find_sink_nodes(v, CDB_ATOM_LOGICAL_PORT(v)).empty());
    suite_test::clear_calls();
    FDRGN_EXPERT::get().route_new_connections_incrementally();
    EXPECT_EQ(1, fdrgn_test::count(calls(), "ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections() -> 0"));
    EXPECT_TRUE(calls("ZIZAD::INCREMENTAL_ROUTER::add_connection").empty());
    EXPECT_EQ(1, count_fdrgn_debug("ECO will re-route 0 connections"));
}

TEST_F(INCREMENTAL_ROUTING, FailuresAreInternalErrors) {
    open_placed();
    // This has to come before route(), which loads the bundle; without one the call fails at once.
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().route_new_connections_incrementally(), "bundle");
    route();
    unroute_x();
    // The sink's pin is gone from the port maps the router reads.
    DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->remove_port(
        CDB_ATOM_LOGICAL_PORT(m_design.oterm("a~input", CDB_OPORT_O)));
    // a's routing goes as well as its port, so nothing is left from which x's input could be
    // reached.
    CDB_RE_ROUTING_MODIFIER(*routing(), "test").erase(m_design.oterm("a~input", CDB_OPORT_O));
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().route_new_connections_incrementally(), "eco_ok");
    // The reason is logged before the internal error is raised, so the debug output still explains
    // the failure.
    EXPECT_EQ(1, count_fdrgn_debug("ECO: route_all_new_connections did not succeed."));
}

}  // namespace
