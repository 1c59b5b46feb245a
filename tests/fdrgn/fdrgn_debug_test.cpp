// The module debug print, its level test, the fixed-signature prints, message
// posting and the once-per-process work-around record.
#include "fitter/fdrgn/fdrgn_debug.h"

#include <cstdio>

#include "fitter/fdrgn/fdrgn_msgs.h"
#include "suite/testkit/suite_test.h"

namespace {

using FDRGN_DEBUG = suite_test::WORLD_TEST;

// With the level forced to 2, the level 2 line is captured and the level 3 line is dropped. The
// captured text has lost its newline, so "kept %d\n" with 7 is compared as "kept 7".
TEST_F(FDRGN_DEBUG, DebugLinesGoToModuleFdrgnUpToItsLevel) {
    suite::debug_force(true, 2);
    fdrgn_debug(2, "kept %d\n", 7);
    fdrgn_debug(3, "dropped\n");
    EXPECT_EQ((std::vector<std::string>{"kept 7"}), suite_test::debug_lines("FDRGN"));
    EXPECT_TRUE(fdrgn_debug_enabled(2));
    EXPECT_FALSE(fdrgn_debug_enabled(3));
    // Forced off, even level 0 reports disabled, so a caller cannot count on level 0 getting
    // through.
    suite::debug_force(false, 0);
    EXPECT_FALSE(fdrgn_debug_enabled(0));
}

TEST_F(FDRGN_DEBUG, FixedSignaturePrintsUseLevelTwo) {
    int object = 0;
    fdrgn_debug_msg("plain %%\n");
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so this value would show up
    // wrong if it passed through a signed int.
    fdrgn_debug_msg("u=%u\n", 4000000000u);
    // 1.5 and 0.125 are exact in binary, so the expected digits do not depend on rounding.
    fdrgn_debug_msg("f=%.2f %.3f\n", 1.5f, 0.125f);
    fdrgn_debug_msg("p=%p\n", static_cast<const void*>(&object));
    fdrgn_debug_msg("%p %u %p %d\n", &object, 3u, &object, -4);
    const auto lines = suite_test::debug_lines("FDRGN", 2);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("plain %", lines[0]);
    EXPECT_EQ("u=4000000000", lines[1]);
    EXPECT_EQ("f=1.50 0.125", lines[2]);
    // The text %p gives depends on the C library, so the expected lines are formatted with
    // snprintf instead of being written out.
    char expected[128];
    std::snprintf(expected, sizeof expected, "p=%p", static_cast<void*>(&object));
    EXPECT_EQ(expected, lines[3]);
    std::snprintf(expected, sizeof expected, "%p 3 %p -4", static_cast<void*>(&object), static_cast<void*>(&object));
    EXPECT_EQ(expected, lines[4]);
    // At level 1 the print is dropped. The five earlier lines are still captured, so the count
    // stays at 5.
    suite::debug_force(true, 1);
    fdrgn_debug_msg("hidden\n");
    EXPECT_EQ(5u, suite_test::debug_lines("FDRGN").size());
}

TEST_F(FDRGN_DEBUG, PostMsgPostsToTheDefaultReport) {
    MSG_REPORT other;
    MSG_E* msg = fdrgn_iwap_fit_failed_msg();
    // The message is first pointed at another report. Posting must still reach the default one,
    // which ends with one error while this one has none.
    msg->set_report(&other);
    EXPECT_TRUE(fdrgn_post_msg(msg));
    EXPECT_EQ(0, other.get_message_count(MSG_POST_TYPE_ERROR));
    EXPECT_EQ(1, msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR));
}

TEST_F(FDRGN_DEBUG, HackRecordPrintsFourLinesOncePerSite) {
    FDRGN_HACK_RECORD first("fitter/fdrgn/fdrgn_main", 120, "owner", 413904, "hack for the fitx flow");
    FDRGN_HACK_RECORD second("fitter/fdrgn/fdrgn_expert", 300, "owner", 66797, "Implement FF modes, maybe");
    // The second call on the same record must print nothing: three calls on two records give two
    // blocks of four lines.
    first.print_once();
    first.print_once();
    second.print_once();
    EXPECT_EQ((std::vector<std::string>{
                  "****** HACK WARNING ******",
                  "\tfitter/fdrgn/fdrgn_main(120) contains a hack by owner and is tracked by case 413904",
                  "\tDescription: hack for the fitx flow.",
                  "**** END HACK WARNING ****",
                  "****** HACK WARNING ******",
                  "\tfitter/fdrgn/fdrgn_expert(300) contains a hack by owner and is tracked by case 66797",
                  "\tDescription: Implement FF modes, maybe.",
                  "**** END HACK WARNING ****",
              }),
              suite_test::debug_lines("FDRGN"));
}

}  // namespace
