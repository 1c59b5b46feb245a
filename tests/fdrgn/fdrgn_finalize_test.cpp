// The Finalize stage: its course by device, retimer, SPaR form and rapid
// recompile; the emulation guard; the post-fit Lumiscope flow; the SPaR
// section's repopulation and timing reads; the rapid recompile's post-fit
// connections; its internal errors, its elapsed-time messages and status.
#include <algorithm>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "h/khd_enum_sys.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/scripted_eco.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::in_order;
using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;
using SNAP = KHD_SNAPSHOT_BASE;

const std::string VPR = "FMAIN_VPR_FACADE::";
const std::string LUMISCOPE = "FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary";
const std::string STATUS_100 = "FITCC_ENV::report_fitter_status(100, 2)";
const std::string SPAR_UNLOAD = "FITCC_UNLOAD::unload_device_data(2)";
const std::string SPAR_RELOAD = "FITCC_UNLOAD::reload_device_data(2)";
const std::string SPAR_SCCS = "sta_mark_sccs_as_potentially_stale()";
// Every SPaR run prints lines of this prefix (one saying it has nothing to
// do when the run has no timing netlist).
const std::string IR_SPAR = "IRSPAR";
// Merging's count line and repopulation's first library call (the design
// has no interconnect registers).
const std::string MERGE = "Info: VELP FF merge performed 0 checks and 0 merges";
const std::string REPOP = "RTM_UTILITY::prepare_repopulation(flags=000)";
const std::string NO_SPAR_CHANGES = "Skipping Post-SPAR repop due to no SPaR changes";

bool has(const LIST& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool has_prefix(const LIST& entries, const std::string& prefix) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// The delay-calculator request of physical synthesis, at the loaded models.
bool has_models_request(const LIST& journal) {
    const std::string head = "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, {";
    const std::string tail = "}, false, false, false, false, null, true, false)";
    return std::any_of(journal.begin(), journal.end(), [&](const std::string& e) {
        return e.rfind(head, 0) == 0 && e.size() > tail.size() && e.compare(e.size() - tail.size(), tail.size(), tail) == 0;
    });
}

class FINALIZE : public fdrgn_test::RUN_TEST {
protected:
    // A run on the part (brisa_t1 has interconnect registers and the
    // retimer), placed and routed, in the final snapshot; the journal,
    // messages and debug lines start afresh.
    void open_final(const std::string& part = "brisa_t1") {
        open_run(part);
        fdrgn_test::load_bundle();
        ASSERT_TRUE(fdrgn_place());
        ASSERT_TRUE(fdrgn_route());
        set_snapshot(SNAP::FINAL);
    }
    void set_snapshot(SNAP::ENUM snapshot) {
        ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(KHD_SNAPSHOT(snapshot),
                                                                                             false, false));
        suite_test::clear_calls();
        m_debug_mark = suite_test::debug_lines("FDRGN").size();
        m_message_mark = suite_test::messages().size();
    }
    // Names and info texts of the messages since set_snapshot.
    LIST posted() const {
        LIST names = fdrgn_test::message_names();
        return LIST(names.begin() + static_cast<long>(m_message_mark), names.end());
    }
    LIST info_texts() const {
        LIST texts;
        const std::vector<suite_test::MESSAGE> all = suite_test::messages();
        for (std::size_t i = m_message_mark; i < all.size(); ++i)
            if (all[i].kind == MSG_POST_TYPE_INFO) texts.push_back(all[i].text);
        return texts;
    }
    // FDRGN debug lines since set_snapshot, without their line ends.
    LIST debug() const {
        LIST lines = suite_test::debug_lines("FDRGN");
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(m_debug_mark));
        for (std::string& line : lines)
            while (!line.empty() && line.back() == '\n') line.pop_back();
        return lines;
    }
    static bool finalize() { return FDRGN_EXPERT::get().finalize(); }
    // The rapid recompile may skip the routed and retimed snapshots.
    static void rapid_recompile_skips_to_finalize() {
        suite_test::rapid_recompile().user_flow = true;
        suite_test::rapid_recompile().skippable_stages = {SNAP::ROUTED, SNAP::RETIMED};
    }

    std::size_t m_debug_mark = 0;
    std::size_t m_message_mark = 0;
};

// ---- the course of the stage -------------------------------------------------

struct FLOW_CASE {
    const char* what;
    bool velp, retimer, irspar, rr_skip;
    bool finalize_pass;  // the placer's Finalize pass
    bool vpr_spar;       // the re-route of the SPaR section
    bool ir_spar;
    bool shortcut;  // the rapid recompile's post-fit connections
};

TEST_F(FINALIZE, CourseByDeviceRetimerSparFormAndRapidRecompile) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    const FLOW_CASE cases[] = {
        {"plain device", false, false, true, false, true, false, false, false},
        {"plain device, retimer claimed", false, true, false, false, true, false, false, false},
        {"velp, IR-SPaR", true, true, true, false, false, false, true, false},
        {"velp, VPR SPaR", true, true, false, false, false, true, false, false},
        {"velp without the retimer", true, false, false, false, false, false, false, false},
        {"plain device, rapid recompile", false, false, true, true, true, false, false, true},
        {"velp, VPR SPaR, rapid recompile", true, true, false, true, false, false, false, true},
        {"velp, IR-SPaR, rapid recompile", true, true, true, true, false, false, true, true},
    };
    for (const FLOW_CASE& k : cases) {
        SCOPED_TRACE(k.what);
        // The SPaR form is cached when the driver is made; the Lumiscope
        // flow stays with the route stage; physical synthesis is asked for
        // and shows by the timing request of its forced full update.
        SETTINGS_SCOPE settings({{"fdrgn_finalize_irspar", k.irspar ? "on" : "off"},
                                 {"rr_legacy_postfit_lumiscope", "on"},
                                 {"suite_timing_driven_compile", "on"},
                                 {"bsyn_post_route_in_finalize", "on"},
                                 {"bsyn_post_route_force_full_dat", "on"}});
        suite_test::velp().velp_device = k.velp;
        suite_test::velp().retimer_enabled = k.retimer;
        suite_test::rapid_recompile() = suite::RAPID_RECOMPILE_STATE();
        if (k.rr_skip) rapid_recompile_skips_to_finalize();
        open_final();
        EXPECT_TRUE(finalize());

        const LIST journal = calls();
        EXPECT_EQ(k.finalize_pass, has(journal, VPR + "finalize()"));
        EXPECT_EQ(k.shortcut, has(journal, LUMISCOPE + "()"));
        EXPECT_EQ(k.vpr_spar, in_order(journal, {SPAR_UNLOAD, SPAR_SCCS, VPR + "route()", SPAR_RELOAD}));
        EXPECT_EQ(k.vpr_spar, has(journal, SPAR_UNLOAD));
        EXPECT_EQ(k.ir_spar, has_prefix(debug(), IR_SPAR));
        // The route-fixup section reports its end whenever it is entered,
        // also when the rapid recompile skips the re-route.
        const bool fixup_entered = k.velp && k.retimer && !k.irspar;
        EXPECT_EQ(fixup_entered, has(posted(), "FDRGN_FITTER_ROUTE_FIXUP_END"));
        EXPECT_EQ(fixup_entered && k.rr_skip,
                  has(debug(), "Skipping Post-SPAR repop for Rapid Recompile Finalize Flow!"));
        // Port maps follow the routing on interconnect-register devices only.
        EXPECT_EQ(k.velp, has(journal, "FITCC_ENV::enable_u2b2_routing(true)"));
        // Physical synthesis follows its decision unless the rapid recompile skips it.
        EXPECT_EQ(!k.rr_skip, has_models_request(journal));
        EXPECT_TRUE(has(journal, STATUS_100));
        EXPECT_EQ("Fitter post-fit operations ending: elapsed time is 00:00:00", info_texts().back());
        fdrgn_shutdown_fitter();
    }
}

TEST_F(FINALIZE, FastForwardEmulationStopsTheStageInRetimedAndFinal) {
    SETTINGS_SCOPE settings({{"rr_legacy_postfit_lumiscope", "on"}});
    open_final();
    suite_test::velp().fast_forward_emulate = true;
    for (const SNAP::ENUM snapshot : {SNAP::RETIMED, SNAP::FINAL}) {
        set_snapshot(snapshot);
        EXPECT_TRUE(finalize());
        EXPECT_EQ((LIST{"FDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_FINALIZE"}), posted());
        EXPECT_TRUE(calls("FITCC_ENV::").empty());
        EXPECT_TRUE(calls(VPR).empty());
    }
    // Elsewhere the stage runs.
    set_snapshot(SNAP::ROUTED);
    EXPECT_TRUE(finalize());
    EXPECT_TRUE(has(calls(), STATUS_100));
}

// ---- the SPaR section ------------------------------------------------------------

class FINALIZE_SPAR : public FINALIZE {
protected:
    // VPR SPaR on an interconnect-register device (open_final makes the
    // run; one Finalize per run, as in a fitter run).
    void SetUp() override {
        FINALIZE::SetUp();
        cfg_set_off("fdrgn_finalize_irspar");
        cfg_set_on("rr_legacy_postfit_lumiscope");
    }
};

TEST_F(FINALIZE_SPAR, RepopulationOnlyAfterSparChangedAtoms) {
    struct CASE {
        const char* what;
        bool gave_up;
        bool modified;
        const char* run_repop;
        const char* velp_router;
        bool repopulated, skipped, clock_routing;
    };
    const CASE cases[] = {
        {"changes", false, true, "on", "on", true, false, false},
        {"gave up", true, true, "on", "on", false, true, false},
        {"no changes", false, false, "on", "on", false, true, false},
        {"repopulation off: clock routing instead", false, true, "off", "on", false, false, true},
        {"repopulation and router off", false, true, "off", "off", false, false, false},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"fdrgn_finalize_run_repop", k.run_repop}, {"fit_retime_run_velp_router", k.velp_router}});
        open_final();
        suite_test::rapid_recompile().spar_gave_up = k.gave_up;
        suite_test::rapid_recompile().spar_modified_atom_ids.clear();
        if (k.modified) suite_test::rapid_recompile().spar_modified_atom_ids.push_back(m_design.atom("top|r")->get_id());
        EXPECT_TRUE(finalize());
        const LIST lines = debug();
        EXPECT_EQ(k.repopulated, has(lines, MERGE));
        EXPECT_EQ(k.repopulated, has(calls(), REPOP));
        EXPECT_EQ(k.skipped, has(lines, NO_SPAR_CHANGES));
        EXPECT_EQ(k.clock_routing, !calls("LCHIP_VELP_MANAGER::commit_clock_routing()").empty());
        // Interconnect registers are retimed again after the repair: the
        // whole netlist counts as changed.
        EXPECT_TRUE(in_order(calls(), {SPAR_RELOAD, "FITCC_ENV::enable_u2b2_routing(true)",
                                       "FITCC_ENV::indicate_that_atom_netlist_is_modified()"}));
        // A full update follows: physical synthesis has nothing incremental to do.
        EXPECT_FALSE(has(lines, "Incremental DAT after SPAR."));
        fdrgn_shutdown_fitter();
    }
}

TEST_F(FINALIZE_SPAR, AFailedRerouteSkipsTheRestButReportsBothEnds) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    suite_test::manual_clock(50.0);
    open_final();
    suite_test::script("FMAIN_VPR_FACADE::route", {false});
    suite_test::rapid_recompile().spar_modified_atom_ids = {m_design.atom("top|r")->get_id()};
    EXPECT_FALSE(finalize());
    const LIST journal = calls();
    EXPECT_TRUE(in_order(journal, {SPAR_UNLOAD, VPR + "route()", SPAR_RELOAD}));
    EXPECT_FALSE(has(debug(), MERGE));
    EXPECT_FALSE(has(journal, STATUS_100));
    LIST endings = info_texts();
    std::erase_if(endings, [](const std::string& t) { return t.find(" operations ending: ") == std::string::npos; });
    EXPECT_EQ((LIST{"Fitter post-routing fixup operations ending: elapsed time is 00:00:00",
                    "Fitter post-fit operations ending: elapsed time is 00:00:00"}),
              endings);
    // Steps that need no good design still ran.
    EXPECT_TRUE(in_order(journal, {SPAR_RELOAD, "FITCC_ENV::enable_u2b2_routing(true)"}));
}

TEST_F(FINALIZE_SPAR, IncrementalTimingAfterSparReadsCornersOrTheNetlist) {
    // Physical synthesis is asked for: its timing update follows SPaR's.
    SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}, {"bsyn_post_route_in_finalize", "on"}});
    suite_test::rapid_recompile().post_spar_incremental_dat = true;
    open_final();
    EXPECT_TRUE(finalize());
    EXPECT_TRUE(has(debug(), "Read TDB_NETLIST after SPAR."));
    // The route stage made a full utility: only the corners are read.
    const LIST journal = calls();
    EXPECT_TRUE(in_order(journal, {"TDB_CORNER_MANAGER::clear()"}));
    EXPECT_TRUE(has_prefix(journal, "TDB_MANAGER::read_tdb_corners_from_disk({"));
    EXPECT_FALSE(has(journal, "FITCC_ENV::delete_tdc_utility_completely()"));
    // After an incremental update physical synthesis updates timing
    // incrementally too.
    EXPECT_TRUE(has(debug(), "Incremental DAT after SPAR."));

    // A utility of another invoke mode is replaced by the netlist read from disk.
    open_final();
    FITCC_ENV::get_env()->delete_tdc_utility_completely();
    FITCC_ENV::get_env()->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                                 TDC_ACCESSORIES::INVOKE_MODE_2, 5, false, false,
                                                                 false, false, nullptr, false, false);
    suite_test::clear_calls();
    EXPECT_TRUE(finalize());
    EXPECT_TRUE(in_order(calls(), {"FITCC_ENV::delete_tdc_utility_completely()",
                                   "TDB_MANAGER::read_tdb_netlist_from_disk()", "FITCC_ENV::enable_u2b2_routing(true)",
                                   "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, {1_slow_900mv_100c}, "
                                   "false, false, true, false, null, true, false)"}));
}

// ---- the post-fit Lumiscope flow ---------------------------------------------

TEST_F(FINALIZE, LumiscopeFlowDecidesByItsIntegerAnswer) {
    struct CASE {
        const char* what;
        suite_test::ECO_ANSWER answer;
        bool result;
    };
    const CASE cases[] = {
        {"non-zero", {"7", TCL_OK}, true},
        {"zero", {"0", TCL_OK}, false},
        {"not an integer", {"done", TCL_OK}, false},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        open_final();
        suite_test::TCL_SESSION session;
        suite_test::install_scripted_eco(session.interp());
        suite_test::script_eco("lumiscope_fitter_flow", {k.answer});
        EXPECT_EQ(k.result, finalize());
        EXPECT_EQ((LIST{"eco(lumiscope_fitter_flow)"}), calls("eco("));
        // A failed flow skips the SPaR section and the final checks.
        EXPECT_EQ(k.result, has_prefix(debug(), IR_SPAR));
        EXPECT_EQ(k.result, has(calls(), STATUS_100));
        fdrgn_shutdown_fitter();
    }
}

TEST_F(FINALIZE, LateLumiscopeFlowRunsAfterTheRepairsWhenAskedFor) {
    SETTINGS_SCOPE settings({{"fdrgn_postfit_lumiscope", "off"}, {"fdrgn_late_postfit_lumiscope", "on"}});
    open_final();
    suite_test::TCL_SESSION session;
    suite_test::install_scripted_eco(session.interp());
    suite_test::script_eco("lumiscope_fitter_flow", {{"0", TCL_OK}});
    EXPECT_FALSE(finalize());
    // Late: after the SPaR section, before the post-finalize operations.
    EXPECT_TRUE(has_prefix(debug(), IR_SPAR));
    EXPECT_EQ((LIST{"eco(lumiscope_fitter_flow)"}), calls("eco("));
    // Off a device with interconnect registers the flow is the route stage's.
    open_final("duskar_s1");
    EXPECT_TRUE(finalize());
    EXPECT_TRUE(calls("eco(").empty());
}

TEST_F(FINALIZE, LumiscopeFlowNeedsItsInterpreterAndPackage) {
    open_final();
    EXPECT_INTERNAL_ERROR(finalize(), "interp");
    // The package answers its own failures with 0: an evaluation error
    // means it is missing.
    suite_test::TCL_SESSION session;
    suite_test::install_scripted_eco(session.interp());
    suite_test::script_eco("lumiscope_fitter_flow", {{"eco: no such package", TCL_ERROR}});
    open_final();
    EXPECT_INTERNAL_ERROR(finalize(), "tcl_res == TCL_OK");
}

TEST_F(FINALIZE, RapidRecompileWithLumiscopeInFinalizeSkipsTheRepairs) {
    SETTINGS_SCOPE settings({{"fdrgn_finalize_irspar", "off"},
                             {"suite_timing_driven_compile", "on"},
                             {"bsyn_post_route_in_finalize", "on"},
                             {"bsyn_post_route_force_full_dat", "on"}});
    rapid_recompile_skips_to_finalize();
    open_final();
    // The ECO package of the build, as a user's interpreter has it.
    suite_test::TCL_SESSION session;
    EXPECT_TRUE(finalize());
    const LIST journal = calls();
    EXPECT_FALSE(has(journal, LUMISCOPE + "()"));
    EXPECT_FALSE(has(journal, SPAR_UNLOAD));
    const LIST lines = debug();
    EXPECT_TRUE(has(lines, "Skipping Post-SPAR repop for Rapid Recompile Finalize Flow!"));
    EXPECT_FALSE(has(lines, MERGE));
    EXPECT_FALSE(has_models_request(journal));
    EXPECT_TRUE(has(journal, STATUS_100));
}

// ---- the rapid recompile's post-fit connections -------------------------------

TEST_F(FINALIZE, PostFitConnectionsMarkTheNetlistAndAskForTiming) {
    struct CASE {
        const char* what;
        bool ok, netlist_changed, ports_changed;
        const char* global_taint;
        bool result, changed, taint;
    };
    const CASE cases[] = {
        {"nothing to do", true, false, false, "on", true, false, false},
        {"netlist changed", true, true, false, "on", true, true, true},
        {"ports changed", true, false, true, "on", true, true, true},
        {"changed without the global taint", true, true, true, "off", true, true, false},
        {"failed", false, true, true, "on", false, false, false},
    };
    open_final("duskar_s1");
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"fdrgn_pre_spar_spam_global_taint", k.global_taint}});
        suite_test::script(LUMISCOPE, {k.ok});
        suite_test::script(LUMISCOPE + ".changed", {k.netlist_changed});
        suite_test::script(LUMISCOPE + ".ports_changed", {k.ports_changed});
        set_snapshot(SNAP::FINAL);
        bool changed = !k.changed;
        EXPECT_EQ(k.result, FDRGN_EXPERT::get().apply_lumiscope_postfit_connection_changes(changed));
        EXPECT_EQ(k.changed, changed);
        const LIST journal = calls();
        EXPECT_EQ(k.changed,
                  has(journal, "FITCC_INCREMENTAL_UTILITY::set_has_unrouted_postfit_lumiscope_connections(true)"));
        EXPECT_EQ(k.taint, has(journal, "FITCC_ENV::indicate_that_atom_netlist_is_modified()"));
        EXPECT_EQ(k.changed, has(journal, "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 2, set 5, false, "
                                          "false, false, false, null, false, false)"));
        EXPECT_EQ(!k.ok, has(debug(), "SPAM failed!"));
    }
    suite::fitcc_incremental_state().present = false;
    bool changed = true;
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().apply_lumiscope_postfit_connection_changes(changed), "incr_util");
}

TEST_F(FINALIZE, RapidRecompileShortcutRoutesTheConnectionsItApplied) {
    struct CASE {
        const char* what;
        bool ok, changed;
        const char* nochange_router;
        const char* use_ir;
        bool result, vpr_route;
    };
    const CASE cases[] = {
        {"changed: the placer routes", true, true, "off", "off", true, true},
        {"unchanged: routed all the same", true, false, "on", "off", true, true},
        {"unchanged, router off", true, false, "off", "off", true, false},
        {"changed: the incremental router", true, true, "on", "on", true, false},
        {"failed: nothing routed, the stage fails", false, true, "on", "off", false, false},
    };
    rapid_recompile_skips_to_finalize();
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"rr_finalize_nochange_run_router", k.nochange_router}, {"rr_finalize_use_ir", k.use_ir}});
        open_final("duskar_s1");
        suite_test::script(LUMISCOPE, {k.ok});
        suite_test::script(LUMISCOPE + ".changed", {k.changed});
        EXPECT_EQ(k.result, finalize());
        const LIST journal = calls();
        EXPECT_EQ(k.vpr_route, has(journal, VPR + "route()"));
        // The Finalize pass follows the shortcut only when it succeeded.
        EXPECT_EQ(k.ok, has(journal, VPR + "finalize()"));
        EXPECT_EQ(k.result, has(journal, STATUS_100));
        EXPECT_TRUE(has(posted(), "FDRGN_FITTER_POST_OPERATION_END"));
        fdrgn_shutdown_fitter();
    }
}

// ---- internal errors and the result --------------------------------------------

TEST_F(FINALIZE_SPAR, SparNeedsTheFacadeAndAnExactTimingView) {
    {
        SETTINGS_SCOPE settings({{"fdrgn_finalize_unload_vpr_before_prf", "on"}});
        open_final();
        FDRGN_EXPERT::get().unload_vpr();
        EXPECT_INTERNAL_ERROR(finalize(), "vpr");
    }
    // The netlist changed since the route stage's timing view.
    open_final();
    FITCC_ENV::get_env()->indicate_that_atom_netlist_is_modified();
    EXPECT_INTERNAL_ERROR(finalize(), "m_env->tdc_utility_reflects_atom_netlist_exactly()");
}

TEST_F(FINALIZE, TheTimingNetlistLookedForIsTheRootPartitions) {
    // Without a timing view Finalize looks for the design's timing netlist
    // in the snapshot: a model of the partition that holds the whole design.
    open_final("duskar_s1");
    (void)finalize();
    EXPECT_TRUE(has(debug(), "Checking for timing model at builder/final/root_partition/timing_netlist"))
        << ::testing::PrintToString(debug());
    fdrgn_shutdown_fitter();
}

TEST_F(FINALIZE, AFailedPlacerPassOrTimingRefreshFailsTheStage) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    struct CASE {
        const char* what;
        const char* part;
        const char* failing;
    };
    const CASE cases[] = {
        {"Finalize pass", "duskar_s1", "FMAIN_VPR_FACADE::finalize"},
        {"post-fit timing refresh", "brisa_t1", "RTM_UTILITY::retime"},
    };
    // The refresh retimes after routing; the Lumiscope flow stays with the
    // route stage.
    SETTINGS_SCOPE settings({{"fitcc_enable_post_route_rtm", "on"}, {"rr_legacy_postfit_lumiscope", "on"}});
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        open_final(k.part);
        FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = true;
        suite_test::script(k.failing, {false});
        EXPECT_FALSE(finalize());
        EXPECT_FALSE(has(calls(), STATUS_100));
        EXPECT_TRUE(has_prefix(calls(), k.failing));
        EXPECT_EQ("Fitter post-fit operations ending: elapsed time is 00:00:00", info_texts().back());
        // The stage clears the hold fixer's write-out flag when it starts.
        EXPECT_FALSE(FDRGN_FINALIZE_PARASITICS::has_written_out_tdb);
        fdrgn_shutdown_fitter();
    }
}

}  // namespace
