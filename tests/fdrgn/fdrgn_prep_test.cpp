// Design preparation: its steps and how failures stop them, the errors
// counted since the run began, the end of preparation with its regression
// status, progress and elapsed-time message, and the black-box grounding.
#include <algorithm>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "suite/base/tst.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using fdrgn_test::in_order;
using suite_test::calls;

using FDRGN_PREP = fdrgn_test::RUN_TEST;

// Calls that one successful preparation makes, in this order. The match allows other calls in
// between, since the same run also records gen_log_cookie, which is not listed.
// FSAC_GLOBAL_ASGN_OP is left out because it depends on the family and a setting.
const std::vector<std::string> PREP_STEPS = {
    "FITCC_ENV::report_fitter_status(0, 0)",
    "FITCC_ENV::create_atom_mod_utility_for_algorithm(9, null)",
    "FSAC_FF_POWER_UP_OP::work(0)",
    "FSAC_PRE_FIT_NETLIST_ADJUST_OP::work()",
    "FSAC_METASTABLE_FF_CONVERSION_OP::work()",
    "FSAC_CHAIN_LOC_PROPAGATE_OP::work()",
};

// A leading part of the call text is enough, so a bare class name covers its methods and
// arguments, and "FSAC_" covers every op with that prefix.
bool ran(const std::string& call) { return !calls(call).empty(); }

TEST_F(FDRGN_PREP, RunsItsStepsInOrderAndRecordsTheInitialNetlist) {
    open_run();
    // Whatever opening the run recorded is dropped here, so the counts below belong to preparation
    // alone.
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    EXPECT_TRUE(in_order(calls(), PREP_STEPS));
    EXPECT_EQ(1u, calls("gen_log_cookie(Atom Netlist (Initial fitcc), ").size());
    // The default part is not in a family that needs the global assignments and the setting is not
    // on, so the op must stay out.
    EXPECT_FALSE(ran("FSAC_GLOBAL_ASGN_OP"));
    const auto scopes = suite_test::profile_scopes();
    // The scope must match in name and bin and also be closed, so a scope left open on return
    // would bring the count to 0.
    EXPECT_EQ(1, std::count_if(scopes.begin(), scopes.end(), [](const suite::PROFILE_SCOPE& p) {
                  return p.name == "FDRGN_EXPORT::process_design_without_device" && p.bin == "Prefit - Other" &&
                         p.closed;
              }));
    EXPECT_TRUE(
        in_order(suite_test::debug_lines("FDRGN"), {"\tDescription: Implement FF modes, maybe.",
                                                    "\tDescription: Move HSSI powerdown to non-PV location and enable.",
                                                    "        performing:  Read User Info........",
                                                    "        performing:  Validate Chain Info........",
                                                    "\tDescription: Process ACF assignments for HSSI PMA atoms."}));
    // The records print once per process.
    EXPECT_TRUE(fdrgn_process_design_without_device());
    // The captured lines were not cleared between the two runs, so a count of 1 covers both.
    EXPECT_EQ(1, count_fdrgn_debug("\tDescription: Move HSSI powerdown to non-PV location and enable."));
}

TEST_F(FDRGN_PREP, ErrorsPostedSinceTheRunBeganStopItBeforeAnyChange) {
    // An error from before the run does not count.
    fdrgn_post_msg(fdrgn_iwap_fit_failed_msg());
    open_run();
    // Opening the run takes the current error count as its baseline. With one error posted before,
    // the baseline is 1 and the total is 1, so the first preparation passes; the post after it
    // raises the total to 2 and the second one refuses.
    EXPECT_EQ(1, FDRGN_EXPERT::get().get_initial_error_count());
    EXPECT_TRUE(fdrgn_process_design_without_device());

    fdrgn_post_msg(fdrgn_iwap_fit_failed_msg());
    suite_test::clear_calls();
    EXPECT_FALSE(fdrgn_process_design_without_device());
    // The whole call list is compared: the status report comes before the error check, and no step
    // that could touch the netlist follows it.
    EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::report_fitter_status(0, 0)"}), calls());
}

TEST_F(FDRGN_PREP, FailedStepSkipsTheRestButTheLastRecordPrints) {
    open_run();
    // Scripted values are handed out one per call, so the next call of this op returns false.
    suite_test::script("FSAC_PRE_FIT_NETLIST_ADJUST_OP::work", {false});
    suite_test::clear_calls();
    EXPECT_FALSE(fdrgn_process_design_without_device());
    EXPECT_TRUE(ran("FSAC_PRE_FIT_NETLIST_ADJUST_OP::work()"));
    EXPECT_FALSE(ran("FSAC_METASTABLE_FF_CONVERSION_OP"));
    EXPECT_FALSE(ran("FSAC_CHAIN_LOC_PROPAGATE_OP"));
    // This step lies behind the failed op, so its line must be missing, whereas the last record
    // below is printed on the failure path too.
    EXPECT_EQ(0, count_fdrgn_debug("        performing:  Read User Info........"));
    EXPECT_EQ(1, count_fdrgn_debug("\tDescription: Process ACF assignments for HSSI PMA atoms."));
}

TEST_F(FDRGN_PREP, GlobalAssignmentsRunOnTwoFamiliesOrBySetting) {
    struct CASE {
        const char* part;
        const char* setting;
        bool runs;
    };
    // The setting can add the op but not remove it: duskar_s1 follows the setting, while both
    // corvel parts run the op even with "off".
    for (const CASE& c : {CASE{"duskar_s1", "off", false}, CASE{"duskar_s1", "on", true},
                          CASE{"corvel_s1", "off", true}, CASE{"corvel_s1x", "off", true}}) {
        SCOPED_TRACE(std::string(c.part) + " " + c.setting);
        // The setting lasts for one pass of the loop and is in place before the run opens.
        suite_test::SETTINGS_SCOPE s({{"fdrgn_use_global_asgn_op", c.setting}});
        open_run(c.part);
        suite_test::clear_calls();
        EXPECT_TRUE(fdrgn_process_design_without_device());
        EXPECT_EQ(c.runs, ran("FSAC_GLOBAL_ASGN_OP::work()"));
    }
    // Its failure fails preparation with a debug line.
    suite_test::script("FSAC_GLOBAL_ASGN_OP::work", {false});
    // The run still open is the last one of the loop, corvel_s1x. Its family needs the op by
    // itself, so the op is reached although the setting went away with its scope.
    suite_test::clear_calls();
    EXPECT_FALSE(fdrgn_process_design_without_device());
    EXPECT_EQ(1, count_fdrgn_debug("Failed FSAC_GLOBAL_ASGN_OP"));
    // The global assignments come before the flip-flop conversion, so their failure must keep the
    // conversion from running.
    EXPECT_FALSE(ran("FSAC_METASTABLE_FF_CONVERSION_OP"));
}

TEST_F(FDRGN_PREP, EcoCompileSkippingPlacementSkipsOnlyTheDelayChains) {
    suite_test::fitcc().eco_compile = true;
    suite_test::fitcc().eco_skip_vpr = true;
    open_run();
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    // The delay-chain work is recognised by its "performing" line. The line is gone, yet
    // preparation still returns true and the later ops run, so the skip does not count as a
    // failure.
    EXPECT_EQ(0, count_fdrgn_debug("        performing:  Read User Info........"));
    EXPECT_TRUE(ran("FSAC_METASTABLE_FF_CONVERSION_OP::work()"));
    EXPECT_TRUE(ran("FSAC_CHAIN_LOC_PROPAGATE_OP::work()"));
}

TEST_F(FDRGN_PREP, RapidRecompileSkippingRoutedAndRetimedChangesNothing) {
    suite::rapid_recompile_state().user_flow = true;
    // Stage 9 alone is not enough to skip preparation; the second half of the test adds stage 10,
    // and only the pair does it.
    suite::rapid_recompile_state().skippable_stages = {9};
    open_run();
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    EXPECT_TRUE(ran("FSAC_PRE_FIT_NETLIST_ADJUST_OP::work()"));

    // The run is not opened again, so the new stages take effect because they are read during
    // preparation and not kept from the start.
    suite::rapid_recompile_state().skippable_stages = {9, 10};
    suite_test::clear_calls();
    // Lines of the first, full preparation are dropped, otherwise they could spoil the counts of 1
    // and 0 below.
    suite::debug_clear_captured();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    // No op ran although the result above is true: a skipped preparation counts as a success.
    EXPECT_FALSE(ran("FSAC_"));
    EXPECT_EQ(1, count_fdrgn_debug("RR skip-to-finalize flow is skipping FDRGN_EXPERT::modify_design_without_device!"));
    EXPECT_EQ(0, count_fdrgn_debug("****** HACK WARNING ******"));
}

TEST_F(FDRGN_PREP, EndOfPreparationReportsTheRegressionStatusOnlyWhenAskedWithOn) {
    struct CASE {
        bool regtest;
        const char* before;  // "" = no value
        bool prepared;
        const char* after;
    };
    // The values live on from case to case: the one without a value comes first.
    for (const CASE& c :
         {CASE{true, "", true, ""}, CASE{true, "ON", true, "SUCCESS"}, CASE{true, "ON", false, "FAILED"},
          CASE{true, "on", true, "on"}, CASE{false, "ON", false, "ON"}}) {
        SCOPED_TRACE(std::string(c.before) + (c.prepared ? " prepared" : " failed"));
        suite_test::SETTINGS_SCOPE s({{"suite_regtest_mode", c.regtest ? "on" : "off"}});
        open_run();
        // An empty text means that nothing is written, so the first case tests a value that does
        // not exist, not one that is empty.
        if (*c.before) tst_set_value("General Section", "KFIT_PREP_STATUS", c.before);
        // With no new errors the method hands its argument back, whatever it does to the status
        // value.
        EXPECT_EQ(c.prepared, FDRGN_EXPERT::get().end_of_preparation(c.prepared));
        std::string value;
        tst_get_value("General Section", "KFIT_PREP_STATUS", value);
        EXPECT_EQ(c.after, value);
    }
}

TEST_F(FDRGN_PREP, EndOfPreparationReportsProgressAndTheElapsedTimeOnce) {
    // The messages carry elapsed times: a frozen clock keeps them at zero.
    suite_test::manual_clock();
    suite_test::manual_clock(1000.0);
    open_run();
    fdrgn_test::load_bundle();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    // Preparation started at 1000, so the clock now stands at 1065 and the end must report 65
    // seconds, written as 00:01:05.
    suite_test::advance_clock(65.0);
    suite_test::clear_calls();
    // Placement ends the preparation itself: the reports at 60 and 100, the netlist cookie and the
    // closing debug line all come from this one call.
    EXPECT_TRUE(fdrgn_place());
    EXPECT_TRUE(in_order(
        calls(), {"FITCC_ENV::report_fitter_status(60, 0)", "FITCC_DESIGN::write_user_location_constraints_to_db()",
                  "FITCC_ATOM_MOD_DRC::write_cached_atom_mod_info(null)", "FITCC_ENV::report_fitter_status(100, 0)"}));
    EXPECT_EQ(1u, calls("gen_log_cookie(Atom Netlist (Post Pre-Fitter), ").size());
    EXPECT_EQ(1, count_fdrgn_debug("Finished fitter preparation."));
    // A second end without a new start reports no time.
    EXPECT_TRUE(FDRGN_EXPERT::get().end_of_preparation(true));
    // The full list is compared, so a second message from the repeated end would fail here: the
    // first end has used up the start time.
    EXPECT_EQ((std::vector<std::string>{"Fitter preparation operations ending: elapsed time is 00:01:05"}),
              suite_test::message_texts(MSG_POST_TYPE_INFO));

    // A clock that went backwards reports 0.
    EXPECT_TRUE(fdrgn_process_design_without_device());
    // The new preparation started at 1065. Setting the clock to 900 makes the difference -165
    // seconds, which must be shown as zero and not as a negative time.
    suite::clock_set_manual(900.0);
    EXPECT_TRUE(FDRGN_EXPERT::get().end_of_preparation(true));
    // The message of the first end is still in the list, so only the last entry is looked at.
    EXPECT_EQ("Fitter preparation operations ending: elapsed time is 00:00:00",
              suite_test::message_texts(MSG_POST_TYPE_INFO).back());
}

TEST_F(FDRGN_PREP, ErrorsDuringPreparationTurnSuccessIntoFailure) {
    open_run();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    fdrgn_post_msg(fdrgn_iwap_fit_failed_msg());
    // The argument says success, but the error count has risen above the one taken when the run
    // opened, so the method overrules it and returns false.
    EXPECT_FALSE(FDRGN_EXPERT::get().end_of_preparation(true));
    EXPECT_EQ(1, count_fdrgn_debug("BAD: error messages were issued but fitter flow control was not updated!"));
    EXPECT_EQ(1, count_fdrgn_debug("\tDescription: TDB netlist builds catch read_sdc errors."));
    // A failure stays a failure without the line.
    EXPECT_FALSE(FDRGN_EXPERT::get().end_of_preparation(false));
    // The count stays at 1 from the earlier call: the line marks a contradiction between success
    // and posted errors, and a reported failure is none.
    EXPECT_EQ(1, count_fdrgn_debug("BAD: error messages were issued but fitter flow control was not updated!"));
}

TEST_F(FDRGN_PREP, FitFailureNotifiesTheFacadeAndBlamesReusedResults) {
    open_run();
    FDRGN_EXPERT::get().note_fit_result(false);
    EXPECT_EQ((std::vector<std::string>{"CMP_FACADE::notify_fit_failure(true)"}),
              calls("CMP_FACADE::notify_fit_failure"));
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_ERROR).empty());
    // The same call is made with the flag changed in between. Only with rapid recompile enabled is
    // the extra error posted, as otherwise there are no reused results to blame.
    suite::rapid_recompile_state().rapid_recompile_enabled = true;
    FDRGN_EXPERT::get().note_fit_result(false);
    EXPECT_EQ((std::vector<std::string>{"Previous compilation results are reused as part of this compilation and may "
                                        "cause the error on this compilation."}),
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
}

// A leaf black box in the top netlist, and one inside a read-only box.
suite_test::DESIGN_BUILDER boxes_design() {
    suite_test::DESIGN_BUILDER b = fdrgn_test::small_design_builder();
    // The flag beside each port marks an input. Both inputs of top|bb are on port type D by
    // position: a is index 0 and gets a driver, b is index 1 and stays without one.
    b.blackbox("top|bb", {{"a", true}, {"b", true}, {"y", false}})
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|bb", CDB_IPORT_D, 0)
        .box("top|ro", {{"c", true}}, false)
        .blackbox("top|ro|inner", {{"d", true}});
    return b;
}

TEST_F(FDRGN_PREP, UnsourcedBlackBoxInputsAreGrounded) {
    open_run(boxes_design());
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_EXPERT::get().ground_unsourced_blackbox_iterms());
    EXPECT_EQ(CDB_ATOM_TIE_NONE, m_design.box_iterm("top|bb", "a")->get_tie());
    EXPECT_EQ(CDB_ATOM_TIE_GND, m_design.box_iterm("top|bb", "b")->get_tie());
    // A box with contents is walked through, not grounded.
    EXPECT_EQ(CDB_ATOM_TIE_NONE, m_design.box_iterm("top|ro", "c")->get_tie());
    // The black box of a read-only netlist is left alone, with the record.
    EXPECT_EQ(CDB_ATOM_TIE_NONE, m_design.box_iterm("top|ro|inner", "d")->get_tie());
    EXPECT_EQ(1, count_fdrgn_debug("\tDescription: EMIF shouldn't create ungrounded unconnected ports."));
    EXPECT_TRUE(in_order(suite_test::debug_lines("FDRGN"),
                         {"Grounding unsourced iterms on blackbox top|bb", "...Grounding iterm b"}));
    EXPECT_EQ(0, count_fdrgn_debug("Grounding unsourced iterms on blackbox top|ro"));
    // One report for one change: b is the only terminal whose tie was altered, and the utility
    // that carries out the change is released before the method returns.
    EXPECT_EQ(1u, calls("AMM_ATOM_MOD_UTILITY::report_iterm_modification").size());
    EXPECT_EQ(1u, calls("AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY(9)").size());
}

TEST_F(FDRGN_PREP, UnsourcedBlackBoxInputTiedHighIsAnInternalError) {
    // Index 1 of port D is b, the input without a driver. Grounding it would turn a constant 1
    // into a 0, so the method stops with an internal error instead of overwriting the tie.
    open_run(boxes_design().tie("top|bb", CDB_IPORT_D, 1, CDB_ATOM_TIE_VCC));
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().ground_unsourced_blackbox_iterms(),
                          "Port b on bb top|bb has no driver but is set to be driven high.");
}

}  // namespace
