// The fitter run: opening and closing it through the exports, misuse of the
// run, the half-open run, the run-time load of the fitter API library, and
// the stage driver's settings.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fmain.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::count;
using fdrgn_test::in_order;
using suite_test::calls;
using suite_test::debug_lines;

using FDRGN_RUN = fdrgn_test::RUN_TEST;

// One design and facade serve both passes, so a second open has to work on what the first run left
// in the process. The call journal is cleared before the open and again before the close, which
// keeps each order check from matching entries of the other half or of the pass before.
TEST_F(FDRGN_RUN, OpensAndClosesARunTwiceInOneProcess) {
    open_design();
    for (int run = 0; run < 2; ++run) {
        suite_test::clear_calls();
        ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
        EXPECT_TRUE(FDRGN_EXPERT::exists());
        EXPECT_EQ(FITCC_ENV::get_env(), FDRGN_EXPERT::get().get_env());
        EXPECT_TRUE(in_order(calls(), {
                                          "FITCC_ENV::FITCC_ENV(cmp, 0, factory, duskar_s1)",
                                          "FITCC_ECO::is_eco_compile()",
                                          "thr_drl_load(" + suite_test::build_library("libkorvane_fitapi.so") + ")",
                                          "fitapi_fitcc_factory(env)",
                                          "LBLK_LAB::is_supported()",
                                          "LBLK_LAB::initialize()",
                                          "FMAIN_ENV::get_fmain_gnd_lcell_manager()",
                                          "LMACRO::MANAGER::initialize(netlist)",
                                          "FDI_TIMING_MODEL::preload_persistant_default_timing_model()",
                                      }));
        // A compile that is not an ECO compile never asks whether it skips placement.
        EXPECT_TRUE(calls("FITCC_ECO::eco_skip_vpr").empty());
        // The open asked is_eco_compile() and got no, so the skip answer has to be false without
        // eco_skip_vpr having been called.
        EXPECT_FALSE(FDRGN_EXPERT::get().skip_vpr());

        suite_test::clear_calls();
        fdrgn_shutdown_fitter();
        EXPECT_FALSE(FDRGN_EXPERT::exists());
        EXPECT_EQ(nullptr, FITCC_ENV::get_env());
        // The driver goes first, the environment last, the utility tear-down between.
        EXPECT_TRUE(in_order(calls(), {"PTI_DEM::shutdown()", "fitapi_delete_fitapi(FITAPI)", "thr_drl_unload()",
                                       "FMAIN_VPR_FACADE::unload()", "FITCC_ENV::~FITCC_ENV()"}));
        // in_order tolerates further entries after the last one it wants, so the environment's
        // destructor needs this separate check to be pinned as the final call.
        EXPECT_EQ("FITCC_ENV::~FITCC_ENV()", calls().back());
    }
    // The destructor's work-around record is printed by the first run only.
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "\tDescription: Implement FF modes, maybe."));
    // Clearing the calls does not clear the debug lines, so both counts cover the two passes
    // together: a line printed at each shut-down gives 2, a once-per-process line gives 1.
    EXPECT_EQ(2, count(debug_lines("FDRGN"), "Deleting all memory required to exist until the end of the fitter..."));
}

// The second argument of each check is text from the condition that must fail, which tells the
// driver's exists() guard from an export's own s_env check. The first block relies on the fixture
// opening nothing by itself; an open_design or open_run above it would make these calls reach a
// real driver.
TEST_F(FDRGN_RUN, MisuseOfTheRunIsAnInternalError) {
    bool c = false, d = false;
    std::string reason;
    // Driver exports without a run.
    EXPECT_INTERNAL_ERROR(fdrgn_process_design_without_device(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_run_u2b2_prefit(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_perform_port_translation(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_convert_lutram(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_perform_user_logic_duplication(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_perform_p2c(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_place(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_post_place_operation(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_global_route(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_route(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_retime(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_fastforward(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_write_out_tdb_netlist(true, true), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_finalize(), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_bsyn("x"), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_bsyn_post_route_fixup_iter(true, false, c, d), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_check_and_report(true, true), "exists()");
    EXPECT_INTERNAL_ERROR(fdrgn_cio_translate_current_strengths(), "exists()");
    // Exports that check the run themselves.
    EXPECT_INTERNAL_ERROR(fdrgn_load_user_constraints(false), "s_env != NULL");
    EXPECT_INTERNAL_ERROR(fdrgn_clear_and_reload_plotwall_constraints(), "s_env != NULL");
    // Shut-down without a run; register packing needs no driver, but an environment.
    fdrgn_shutdown_fitter();
    EXPECT_INTERNAL_ERROR(fdrgn_pack_registers(), "env");
    // Destroying a driver that does not exist has to return quietly, just as the shut-down above
    // does without a run.
    FDRGN_EXPERT::destroy();

    open_design();
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    // A second open is stopped at the environment check, before it could replace the environment
    // in use. Calling Create directly passes by that check, so the driver's own !exists() guard
    // has to stop it.
    EXPECT_INTERNAL_ERROR(fdrgn_initialize_fitter(m_cmp.get()), "s_env == NULL");
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::Create(m_cmp.get(), FITCC_ENV::get_env()), "!exists()");
    fdrgn_shutdown_fitter();
    // The shut-down comes first because a driver that still existed would trip !exists() instead.
    // With none there, the null environment is what fails, and the next check shows that the
    // failed Create left no driver behind.
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::Create(m_cmp.get(), nullptr), "m_env != NULL");
    EXPECT_FALSE(FDRGN_EXPERT::exists());
}

TEST_F(FDRGN_RUN, FailedUserMacroLoadLeavesAHalfOpenRunForTheHostToClose) {
    open_design();
    // The scripted false is used up by one call: the open at the end of this test succeeds
    // although nobody takes the script back.
    suite_test::script("LMACRO::MANAGER::initialize", {false});
    EXPECT_FALSE(fdrgn_initialize_fitter(m_cmp.get()));
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "LMACRO::MANAGER::initialize() failed to load user macros."));
    // Environment and driver stay; the run cannot be opened again ...
    EXPECT_NE(nullptr, FITCC_ENV::get_env());
    EXPECT_TRUE(FDRGN_EXPERT::exists());
    // The refusal comes from s_env still being set, so a host that ignores the failed open cannot
    // stack a second run on the first.
    EXPECT_INTERNAL_ERROR(fdrgn_initialize_fitter(m_cmp.get()), "s_env == NULL");
    // ... until it is shut down like an open one.
    fdrgn_shutdown_fitter();
    EXPECT_EQ(nullptr, FITCC_ENV::get_env());
    EXPECT_FALSE(FDRGN_EXPERT::exists());
    // The run opened here is left open on purpose of the check alone; the fixture's TearDown
    // closes it before the facade goes.
    EXPECT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
}

TEST_F(FDRGN_RUN, FamilyWithoutFloorplanSupportFailsBeforeTheDriverExists) {
    // The part has to be registered before open_design, which builds a design on it by name.
    suite_test::DEVICE_BUILDER("nofpp_t1").family(static_cast<DEV_FAMILY_ENUM>(97)).register_part();
    open_design("nofpp_t1");
    EXPECT_FALSE(fdrgn_initialize_fitter(m_cmp.get()));
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "Device family does not have pre fitter fpp support"));
    // This failure leaves less behind than a failed macro load does: the environment stays but
    // there is no driver, and no library load was tried. Shut-down therefore has to cope with an
    // environment that has no driver beside it.
    EXPECT_NE(nullptr, FITCC_ENV::get_env());
    EXPECT_FALSE(FDRGN_EXPERT::exists());
    EXPECT_TRUE(calls("thr_drl_load").empty());
    fdrgn_shutdown_fitter();
    EXPECT_EQ(nullptr, FITCC_ENV::get_env());
}

TEST_F(FDRGN_RUN, AFitterApiLibraryTheSettingsNameThatCannotBeUsedFailsTheRunWithAnError) {
    // The setting is the user's: no internal error, the run does not open,
    // and the library loaded first is taken back.
    struct CASE {
        const char* library;
        const char* loader_text;  // what the loader says after the library's path
        // Expected thr_drl_unload() calls. It is 0 when the load itself fails, as there is nothing
        // to take back, and 1 when the library loads but lacks the factory symbol.
        std::size_t unloads;
    };
    const CASE cases[] = {
        {"libkorvane_fitapi_absent.so", ": cannot open shared object file: No such file or directory", 0},
        {"libkorvane_fitapi_noentry.so", ": undefined symbol: fitapi_fitcc_factory", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.library);
        // Each case starts from a newly built design and facade; open_design would also shut down
        // a run that was still open.
        open_design();
        suite_test::use_fitapi_library(c.library);
        const std::string path = suite_test::build_library(c.library);
        EXPECT_FALSE(fdrgn_initialize_fitter(m_cmp.get()));
        const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        // Error messages pile up over the cases while calls are cleared at the end of each, so the
        // expected number follows the index: &c - cases is 0 and then 1, giving 1 error after the
        // first case and 2 after the second. The loop has to bind c by reference, since a copy
        // would not lie in the array.
        ASSERT_EQ(static_cast<std::size_t>(&c - cases + 1), errors.size());
        // The path appears twice in the text, first as the value of the setting and then at the
        // head of what the loader reports.
        EXPECT_EQ("Cannot use setting fitapi_library_name=" + path + ": the fitter API library cannot be used: " +
                      path + c.loader_text,
                  errors.back());
        EXPECT_TRUE(calls("fitapi_fitcc_factory").empty());
        EXPECT_EQ(c.unloads, calls("thr_drl_unload").size());
        fdrgn_shutdown_fitter();
        // The count must not grow over the shut-down: the failed open has already unloaded the
        // library, and a second unload would show here as 2 in the second case.
        EXPECT_EQ(c.unloads, calls("thr_drl_unload").size());
        EXPECT_EQ(nullptr, FITCC_ENV::get_env());
        // Without this the unload of one case would be counted in the next, as the counts above
        // are totals since the last clearing.
        suite_test::clear_calls();
    }
}

TEST_F(FDRGN_RUN, FitterApiFactoryReturningNullIsAnInternalError) {
    open_design();
    // The library loads and its factory is found and called, but hands back null. Unlike a bad
    // library name in the settings, this is reported as an internal error and not as a message to
    // the user.
    suite_test::script("fitapi_fitcc_factory", {false});
    EXPECT_INTERNAL_ERROR(fdrgn_initialize_fitter(m_cmp.get()), "m_fit_api != 0");
    fdrgn_shutdown_fitter();
    // However far the failed open got, the library has to be unloaded exactly once in all by the
    // time shut-down is over.
    EXPECT_EQ(1u, calls("thr_drl_unload").size());
}

// zizad_test_incremental_router is on in both cases, so only irspar makes the difference. With
// irspar on the switch is not looked up and reports false; with irspar off it is read once and its
// value, true, comes through.
TEST_F(FDRGN_RUN, IncrementalRouterSwitchIsReadOnlyWithoutIrspar) {
    struct CASE {
        const char* irspar;
        bool zizad_read;
        bool zizad;
    };
    open_design();
    for (const CASE& c : {CASE{"on", false, false}, CASE{"off", true, true}}) {
        SCOPED_TRACE(c.irspar);
        suite_test::SETTINGS_SCOPE settings(
            {{"fdrgn_finalize_irspar", c.irspar}, {"zizad_test_incremental_router", "on"}});
        // Cleared right before the open, so the list read back afterwards holds what the open
        // itself looked up.
        suite::cfg_clear_reads();
        ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
        const auto read = suite_test::settings_read();
        // In the off case the count has to be exactly 1, so reading the setting twice during one
        // open fails as well.
        EXPECT_EQ(c.zizad_read, std::count(read.begin(), read.end(), "zizad_test_incremental_router") == 1);
        EXPECT_EQ(c.zizad, FDRGN_EXPERT::get().zizad_test_incremental_router());
        fdrgn_shutdown_fitter();
    }
}

TEST_F(FDRGN_RUN, EcoCompileThatSkipsPlacementIsNoted) {
    open_design();
    // Both flags have to be set before the open, because the open is when the run asks whether
    // this is an ECO compile and, only if so, whether placement is skipped.
    suite_test::fitcc().eco_compile = true;
    suite_test::fitcc().eco_skip_vpr = true;
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    EXPECT_TRUE(FDRGN_EXPERT::get().is_eco_compile());
    EXPECT_TRUE(FDRGN_EXPERT::get().skip_vpr());
}

TEST_F(FDRGN_RUN, CarryChainRegistersBecomeInterconnectRegistersOnVelpDevices) {
    // Register r drives a carry input and v an ordinary data input, so the pair shows that the
    // connection decides which register is forced, not the mere presence of a register.
    open_design(suite_test::DESIGN_BUILDER("brisa_s1")
                    .ff("top|r")
                    .ff("top|v")
                    .lcell("top|a")
                    .lcell("top|b")
                    .connect("top|r", CDB_OPORT_Q, 0, "top|a", CDB_IPORT_CIN)
                    .connect("top|v", CDB_OPORT_Q, 0, "top|b", CDB_IPORT_DATAA));
    suite_test::velp().velp_device = true;
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    EXPECT_EQ(CDB_MODE_INTERCONNECT_REG, m_design.atom("top|r")->get_mode());
    EXPECT_EQ(CDB_MODE_FF, m_design.atom("top|v")->get_mode());
    // The whole list is compared: r is reported to the environment as modified exactly once, and
    // v, which keeps its mode, is not reported at all.
    EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::indicate_that_atom_netlist_is_modified(top|r, false, false)"}),
              calls("FITCC_ENV::indicate_that_atom_netlist_is_modified"));
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "Forced 1 carry chain registers to VELP mode"));
    fdrgn_shutdown_fitter();

    // A second run finds nothing left to force and says so.
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "Forced 0 carry chain registers to VELP mode"));
    fdrgn_shutdown_fitter();

    // Nothing is forced on other devices.
    suite_test::velp().velp_device = false;
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    const auto lines = debug_lines("FDRGN");
    // The debug lines of all three runs are still there. The first two gave one line each, forcing
    // 1 and 0 registers, so a total of 2 means the third printed none. Calling rfind with position
    // 0 matches at the start of the line only, which makes it a prefix test.
    EXPECT_EQ(
        2, std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Forced ", 0) == 0; }));
}

TEST_F(FDRGN_RUN, FitxFlowInstallsNothingAndPrintsItsRecordOnce) {
    open_design();
    suite_test::SETTINGS_SCOPE settings({{"use_fitx_flow", "on"}});
    // The second pass is what proves the record is printed once per process rather than once per
    // run. The settings scope outlives the loop, so both shut-downs also happen under this flow.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
        EXPECT_FALSE(FMAIN_ENV::has_allocated_interface_objects());
        // Reporting has to get through although no interface objects were installed for it to use.
        fdrgn_check_and_report(true, true);
        fdrgn_shutdown_fitter();
    }
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "\tDescription: hack for the fitx flow."));
    // Nothing was installed, so there was no periphery utility to flush.
    EXPECT_TRUE(calls("FITCC_PERIPHERY_FLOW").empty());
    // The setters may still be called in this flow, but each such call has to pass null.
    for (const auto& c : calls("FMAIN_ENV::set_")) EXPECT_NE(std::string::npos, c.find("(null)")) << c;
    for (const auto& s : suite_test::profile_scopes()) EXPECT_NE("FDRGN_EXPERT::Create fitter utilities", s.name);
}

// The flag decides whether the clock-skew operation runs: true in the first call, false in the
// second. The scripted failure of the first call ends constraint loading before any atom
// information is loaded or status reported, yet the clock-skew operation still follows and the
// export still returns false.
TEST_F(FDRGN_RUN, LoadUserConstraintsRunsClockSkewWhateverTheResult) {
    open_design();
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    suite_test::script("FITCC_DESIGN::clear_existing_location_constraints", {false});
    suite_test::clear_calls();
    EXPECT_FALSE(fdrgn_load_user_constraints(true));
    EXPECT_TRUE(calls("FITCC_DESIGN::load_atom_information").empty());
    EXPECT_TRUE(calls("FITCC_ENV::report_fitter_status").empty());
    EXPECT_EQ((std::vector<std::string>{"FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(5)"}),
              calls("FSAC_PROGRAMMABLE_CLOCK_SKEW_OP"));

    // Success tests the constraints' legality (progress 5 of stage 0).
    suite_test::clear_calls();
    // The scripted failure is spent by now, so this call gets through to the legality report; its
    // false flag keeps the clock-skew operation out.
    EXPECT_TRUE(fdrgn_load_user_constraints(false));
    EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::report_fitter_status(5, 0)"}),
              calls("FITCC_ENV::report_fitter_status"));
    EXPECT_TRUE(calls("FSAC_PROGRAMMABLE_CLOCK_SKEW_OP").empty());
}

TEST_F(FDRGN_RUN, WholeFlowRunsToFinalizeWithTheStagesThatAreNotBuiltYet) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    // The time is fixed before the run opens, so start and end of each stage read the same instant
    // and the message texts below can be compared word for word.
    suite_test::manual_clock(1000.0);
    open_design();
    bool c = false, d = false;
    // A failed open has to end the test here, since the stages after it need the driver and would
    // only raise exists() errors.
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    // The bundle is built from the part and the netlist held by the environment, so it can only be
    // loaded once the run is open, and it has to be there before fdrgn_post_plan_ops.
    fdrgn_test::load_bundle();
    EXPECT_TRUE(fdrgn_load_user_constraints(true));
    EXPECT_TRUE(fdrgn_process_design_without_device());
    EXPECT_TRUE(fdrgn_post_plan_ops(true));
    EXPECT_TRUE(fdrgn_run_u2b2_prefit());
    EXPECT_TRUE(fdrgn_perform_port_translation());
    EXPECT_TRUE(fdrgn_convert_lutram());
    EXPECT_TRUE(fdrgn_perform_user_logic_duplication());
    EXPECT_TRUE(fdrgn_perform_p2c());
    EXPECT_TRUE(fdrgn_pack_registers());
    EXPECT_TRUE(fdrgn_place());
    EXPECT_TRUE(fdrgn_post_place_operation());
    EXPECT_TRUE(fdrgn_global_route());
    EXPECT_TRUE(fdrgn_route());
    // Retiming needs interconnect registers, which the part lacks.
    EXPECT_FALSE(fdrgn_retime());
    // Neither refusal ends the run: the stages that follow are still expected to succeed.
    EXPECT_FALSE(fdrgn_fastforward());
    EXPECT_TRUE(fdrgn_bsyn("x"));
    EXPECT_TRUE(fdrgn_bsyn_post_route_fixup_iter(true, true, c, d));
    // Finalize deletes the placer facade: the last stage that uses it.
    EXPECT_TRUE(fdrgn_finalize());
    fdrgn_check_and_report(true, true);
    EXPECT_TRUE(fdrgn_write_out_tdb_netlist(true, true));
    EXPECT_TRUE(fdrgn_cio_translate_current_strengths());
    EXPECT_TRUE(fdrgn_clear_and_reload_plotwall_constraints());
    EXPECT_EQ(
        (std::vector<std::string>{"FITCC_ENV::report_fitter_status(5, 0)", "FITCC_ENV::report_fitter_status(0, 0)",
                                  "FITCC_ENV::report_fitter_status(60, 0)", "FITCC_ENV::report_fitter_status(100, 0)",
                                  // The route stage, then the fix-up iteration.
                                  "FITCC_ENV::report_fitter_status(0, 2)", "FITCC_ENV::report_fitter_status(95, 2)",
                                  "FITCC_ENV::report_fitter_status(0, 2)", "FITCC_ENV::report_fitter_status(95, 2)",
                                  "FITCC_ENV::report_fitter_status(100, 2)"}),
        calls("FITCC_ENV::report_fitter_status"));
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "It fits!"));
    // Register packing runs in fdrgn_pack_registers and again as a post-plan step.
    const std::string packing =
        "Register packing: 0 candidate register(s); packed 0 into I/O, 0 into RAM and 0 into DSP blocks";
    // Used twice in the expected list, because two stages of this flow each end with the same
    // routing message. The list is compared whole and in order, so an additional info message from
    // any stage fails the test.
    const std::string routing_end = "Fitter routing operations ending: elapsed time is 00:00:00";
    // The timing-netlist write-out asks whether intermediate snapshots are written.
    EXPECT_EQ((std::vector<std::string>{packing, packing,
                                        "Fitter preparation operations ending: elapsed time is 00:00:00",
                                        routing_end, routing_end,
                                        "Fitter post-fit operations ending: elapsed time is 00:00:00",
                                        "Intermediate fitter snapshots will not be committed because "
                                        "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is disabled during compilation."}),
              suite_test::message_texts(MSG_POST_TYPE_INFO));
}

}  // namespace
