// The intermediate-snapshot decision (its rules, its message, once per
// process), the current snapshot stage and the post-retime debug flow test.
#include "fitter/fdrgn/fdrgn_snapshot.h"

#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/base/gen_run.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using FDRGN_SNAPSHOT = suite_test::WORLD_TEST;

// The section is looked up anew at each call, so it follows the design a test has just built; that
// design has to be alive while the result is used.
const HDB_SECTION* options() { return KHD_ROOT::get()->get_design("")->get_current_settings()->get_option_interface(); }

// The first argument carries the negation. With "not be committed" and "X" the text reads:
// Intermediate fitter snapshots will not be committed because X during compilation.
std::string message(const char* will, const char* reason) {
    return std::string("Intermediate fitter snapshots will ") + will + " because " + reason + " during compilation.";
}

// The rows mostly switch on a stronger rule while weaker ones stay on, so the reason shows which
// one won. Together they rank #1186 over #628, then Rapid Recompile, then the forcing setting,
// then the ENABLE_INTERMEDIATE_SNAPSHOTS assignment. The last row shows that an assignment present
// with the value off does not count as set.
TEST_F(FDRGN_SNAPSHOT, FirstRuleThatAppliesDecides) {
    struct CASE {
        std::vector<std::pair<std::string, std::string>> assignments;
        bool rapid_recompile;
        const char* force_setting;
        bool commit;
        const char* reason;
    };
    const CASE cases[] = {
        {{}, false, "off", false, "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is disabled"},
        {{{"ENABLE_INTERMEDIATE_SNAPSHOTS", "off"}},
         false,
         "off",
         false,
         "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is disabled"},
        {{{"ENABLE_INTERMEDIATE_SNAPSHOTS", "on"}},
         false,
         "off",
         true,
         "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is enabled"},
        {{{"ENABLE_INTERMEDIATE_SNAPSHOTS", "on"}}, false, "on", true, "it is enabled by internal ini"},
        {{{"ENABLE_INTERMEDIATE_SNAPSHOTS", "on"}}, true, "on", true, "Rapid Recompile is being enabled"},
        {{{"#628", "on"}, {"ENABLE_INTERMEDIATE_SNAPSHOTS", "on"}},
         true,
         "on",
         true,
         "Formal Verification support is being enabled"},
        {{{"#628", "on"}, {"#1186", "on"}}, false, "off", true, "Vela-Retimer Fast Forward analysis is being enabled"},
        {{{"#628", "off"}, {"#1186", "off"}},
         false,
         "off",
         false,
         "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is disabled"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.reason);
        suite_test::DESIGN_BUILDER builder("brisa_s1");
        builder.ff("top|r");
        for (const auto& [name, value] : c.assignments) builder.assignment(name, value);
        suite_test::DESIGN design = builder.build();
        // This state is shared and outlasts the loop pass, so it is written for each case, false
        // included; otherwise a true from one row would decide the next.
        suite::rapid_recompile_state().user_flow = c.rapid_recompile;
        suite_test::SETTINGS_SCOPE s({{"fit2_force_intermediate_snapshot_write", c.force_setting}});
        const FDRGN_SNAPSHOT_DECISION d = snapshot_commit_reason(options());
        EXPECT_EQ(c.commit, d.first);
        EXPECT_EQ(c.reason, d.second);
    }
}

// The stage option has to stand as a word of its own, wherever it is in the command line. A path
// that ends in --retime and the longer option --retimed both contain the text without being the
// option, so the message is still posted for them.
TEST_F(FDRGN_SNAPSHOT, StageByStageRunsAreNotToldThatNothingIsCommitted) {
    suite_test::DESIGN design = fdrgn_test::small_design_builder().build();
    struct CASE {
        const char* command_line;
        bool posted;
    };
    for (const CASE& c : {CASE{"korvane_fit proj --retime", false}, CASE{"korvane_fit --plan proj", false},
                          CASE{"korvane_fit proj", true}, CASE{"korvane_fit /tmp/x--retime", true},
                          CASE{"korvane_fit proj --retimed", true}}) {
        SCOPED_TRACE(c.command_line);
        // Messages pile up over the cases, so the check is on growth: one more than before if the
        // case posts, the same number if it stays silent.
        const auto before = suite_test::message_texts(MSG_POST_TYPE_INFO).size();
        EXPECT_FALSE(snapshot_commit_message(options(), c.command_line).first);
        const auto texts = suite_test::message_texts(MSG_POST_TYPE_INFO);
        ASSERT_EQ(before + (c.posted ? 1 : 0), texts.size());
        if (c.posted) {
            EXPECT_EQ(message("not be committed", "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is disabled"),
                      texts.back());
        }
    }
    // A commit is always announced.
    suite_test::SETTINGS_SCOPE s({{"fit2_force_intermediate_snapshot_write", "on"}});
    // The same command line that silenced the refusal above has no such effect on a commit.
    EXPECT_TRUE(snapshot_commit_message(options(), "korvane_fit proj --retime").first);
    EXPECT_EQ(message("be committed", "it is enabled by internal ini"),
              suite_test::message_texts(MSG_POST_TYPE_INFO).back());
}

TEST_F(FDRGN_SNAPSHOT, DecisionIsMadeOnceAndAnnouncedOncePerProcess) {
    // Set before the first call, as that is when the decision is made and announced. The line
    // names no stage option, so it would not silence a refusal either.
    suite::gen_set_command_line({"korvane_fit", "proj"});
    suite_test::DESIGN design =
        fdrgn_test::small_design_builder().assignment("ENABLE_INTERMEDIATE_SNAPSHOTS", "on").build();
    std::string reason = "unchanged";
    // A caller that does not want the reason may pass null; this call already settles the
    // decision, and the next one only reads it back.
    EXPECT_TRUE(fdrgn_write_intermediate_snapshot(nullptr));
    EXPECT_TRUE(fdrgn_write_intermediate_snapshot(&reason));
    EXPECT_EQ("ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is enabled", reason);
    // Later changes are not seen.
    design = suite_test::DESIGN();
    // This design lacks the assignment, so a new decision would be no, with the disabled reason.
    // Getting yes and the earlier reason shows that the first answer was kept.
    suite_test::DESIGN other = fdrgn_test::small_design_builder().build();
    std::string again;
    EXPECT_TRUE(fdrgn_write_intermediate_snapshot(&again));
    EXPECT_EQ(reason, again);
    // Three calls have been made, but the list holds a single message.
    EXPECT_EQ(
        (std::vector<std::string>{message("be committed", "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is enabled")}),
        suite_test::message_texts(MSG_POST_TYPE_INFO));
}

// The rows show what each snapshot listens to. Synthesized, placed and routed answer false even
// with both switches on. Retimed follows the debugging flag and ignores the force setting, while
// fast-forward does the reverse: on with false gives true, off with true gives false.
TEST_F(FDRGN_SNAPSHOT, PostRetimeDebugFlowFollowsTheCurrentSnapshot) {
    suite_test::DESIGN design = fdrgn_test::small_design_builder("brisa_s1").build();
    KHD_DATABASE_UTILS utils(KHD_ROOT::get()->get_design(""));
    struct CASE {
        KHD_SNAPSHOT_BASE::ENUM snapshot;
        const char* force_ea;
        bool debugging;
        bool expected;
    };
    using S = KHD_SNAPSHOT_BASE;
    const CASE cases[] = {
        {S::SYNTHESIZED, "on", true, false}, {S::PLACED, "on", true, false},       {S::ROUTED, "on", true, false},
        {S::RETIMED, "off", true, true},     {S::RETIMED, "on", false, false},     {S::FINAL, "on", true, true},
        {S::FASTFORWARD, "on", false, true}, {S::FASTFORWARD, "off", true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(KHD_SNAPSHOT(c.snapshot).to_string());
        // The expected value is tied to this snapshot, so if it cannot be set the remaining checks
        // of the case would mean nothing.
        ASSERT_TRUE(utils.set_current_snapshot(c.snapshot, false, false));
        EXPECT_EQ(c.snapshot, fdrgn_get_current_snapshot().value());
        suite_test::velp().debugging_flow = c.debugging;
        suite_test::SETTINGS_SCOPE s({{"fit_ffc_force_ea_flow", c.force_ea}});
        EXPECT_EQ(c.expected, fdrgn_is_post_retime_debug_flow());
    }
}

}  // namespace
