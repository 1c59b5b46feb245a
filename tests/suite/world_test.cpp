// The stand-in's infrastructure: world reset, ledger, journal and scripts,
// internal errors, debug channel, settings.
#include <cstdlib>

#include "suite/cfg/cfg.h"
#include "suite/testkit/suite_test.h"

namespace {

// The zero initializer matters: the reset test expects a freshly created slot to read 0 again
// after holding 7.
struct COUNTER_STATE {
    int value = 0;
};

using WorldTest = suite_test::WORLD_TEST;

TEST_F(WorldTest, ResetDropsSlotsAndRunsHooks) {
    suite::world_slot<COUNTER_STATE>().value = 7;
    EXPECT_EQ(7, suite::world_slot<COUNTER_STATE>().value);
    // Read before the reset because the old slot contents and generation are gone afterwards; the
    // test needs only a larger number, not exactly one more.
    auto gen = suite::world().generation();
    suite::world_reset();
    EXPECT_EQ(0, suite::world_slot<COUNTER_STATE>().value);
    EXPECT_GT(suite::world().generation(), gen);
    suite::set_internal_errors_throw(true);
}

TEST_F(WorldTest, LedgerTracksLiveObjectsAndStaleInstalls) {
    int a = 0, b = 0;
    suite::ledger_add("FOO", &a);
    suite::ledger_add("BAR", &b);
    // Taken while the FOO entry is live, so the same ref can be checked before removal, after
    // removal and after the address is reused.
    auto ref = suite::ledger_ref(&a);
    ASSERT_EQ(2u, suite::ledger_live().size());
    // FOO comes first although BAR sorts before it by name, so the list is not ordered by type
    // name.
    EXPECT_EQ("FOO", suite::ledger_live()[0].type);
    suite::ledger_check(ref);
    suite::ledger_remove("FOO", &a);
    EXPECT_INTERNAL_ERROR(suite::ledger_check(ref), "stale FOO");
    // Re-using the address for a new object does not revive the old install.
    suite::ledger_add("FOO", &a);
    EXPECT_INTERNAL_ERROR(suite::ledger_check(ref), "stale FOO");
    suite::ledger_remove("FOO", &a);
    EXPECT_INTERNAL_ERROR_IN(suite::ledger_remove("FOO", &a), "release of unknown FOO", "SUITE");
    // The address of b is still live, but as BAR, so a release has to match the type as well as
    // the address.
    EXPECT_INTERNAL_ERROR(suite::ledger_remove("FOO", &b), "release of unknown FOO");
    suite::ledger_remove("BAR", &b);
    EXPECT_TRUE(suite::ledger_live().empty());
}

TEST_F(WorldTest, JournalFormatsAndFiltersCalls) {
    suite::record("FSAC_OP::work", 3, std::string("top|a"), true, nullptr);
    suite::record("BSYN::run");
    // Arguments are joined with a comma and a space, strings appear without quotes, and nullptr is
    // written as null. The BSYN entry is filtered out here but counted in the unfiltered call
    // below.
    EXPECT_EQ(std::vector<std::string>({"FSAC_OP::work(3, top|a, true, null)"}), suite_test::calls("FSAC"));
    EXPECT_EQ(2u, suite_test::calls().size());
    suite_test::clear_calls();
    EXPECT_TRUE(suite_test::calls().empty());
}

TEST_F(WorldTest, ScriptsQueueThenFallBackToDefault) {
    // One queue per name serves the bool, int and string readers alike, so the reads below must
    // follow this order: false, then 7, then "x".
    suite_test::script("OP::run", {false, 7, "x"});
    suite_test::script_default("OP::run", true);
    EXPECT_FALSE(suite::script_bool("OP::run", true));
    EXPECT_EQ(7, suite::script_int("OP::run", 0));
    EXPECT_EQ("x", suite::script_string("OP::run", ""));
    // The queue is now empty, so the scripted default true wins over the false passed in.
    // OTHER::run has no script at all, so its argument 5 comes back.
    EXPECT_TRUE(suite::script_bool("OP::run", false));
    EXPECT_EQ(5, suite::script_int("OTHER::run", 5));
}

TEST_F(WorldTest, DebugChannelCapturesByModuleAndLevel) {
    msg_local_debug("FDRGN", 2, "two %d\n", 2);
    msg_local_debug("FDRGN", 4, "four\n");
    msg_local_debug("FITX", 1, "one\n");
    // The level 4 line is dropped, matching the is_enabled checks below, and captured lines lose
    // their trailing newline.
    EXPECT_EQ(std::vector<std::string>({"two 2"}), suite_test::debug_lines("FDRGN"));
    EXPECT_EQ(std::vector<std::string>({"two 2", "one"}), suite_test::debug_lines());
    EXPECT_TRUE(MSG_D().is_enabled("FDRGN", 3));
    EXPECT_FALSE(MSG_D().is_enabled("FDRGN", 4));
}

TEST_F(WorldTest, DebugChannelFollowsSettingsWhenNotForced) {
    // From here the settings decide what is captured, so the first message is dropped until the
    // scope turns debug_msg on.
    suite::debug_unforce();
    msg_local_debug("FDRGN", 1, "hidden\n");
    suite_test::SETTINGS_SCOPE s({{"debug_msg", "on"}, {"debug_msg_level_FDRGN", "1"}});
    msg_local_debug("FDRGN", 1, "shown\n");
    msg_local_debug("FDRGN", 2, "too deep\n");
    // FITX has no level of its own, so level 2 passes, while FDRGN is capped at 1 and loses its
    // level 2 line.
    msg_local_debug("FITX", 2, "default level\n");
    EXPECT_EQ(std::vector<std::string>({"shown", "default level"}), suite_test::debug_lines("", 9));
}

TEST_F(WorldTest, SettingsReadTypedValuesWithDefaults) {
    struct CASE {
        const char* text;
        bool on;
        int integer;
    };
    // Text that does not parse yields the caller's default: "bogus" gives true and 5, and "on"
    // gives 5 as an integer. "0x10" is read as hexadecimal, 16.
    for (CASE c : {CASE{"on", true, 5}, CASE{"YES", true, 5}, CASE{"0", false, 0}, CASE{"0x10", true, 16},
                   CASE{"", true, 5}, CASE{"bogus", true, 5}}) {
        suite_test::SETTINGS_SCOPE s({{"t_value", c.text}});
        EXPECT_EQ(c.on, cfg_is_on("t_value", true) == VANDREL_TRUE) << c.text;
        EXPECT_EQ(c.integer, cfg_get_int_value("t_value", 5)) << c.text;
    }
    EXPECT_EQ("", cfg_get_value("t_never_set"));
    EXPECT_DOUBLE_EQ(2.5, cfg_get_double_value("t_never_set", 2.5));
    auto reads = suite_test::settings_read();
    EXPECT_NE(reads.end(), std::find(reads.begin(), reads.end(), "t_value"));
}

TEST_F(WorldTest, SettingsScopeRestoresUnsetAsUnset) {
    {
        suite_test::SETTINGS_SCOPE s({{"t_a", "1"}});
        EXPECT_EQ("1", cfg_get_value("t_a"));
    }
    // cfg_lookup is used because cfg_get_value returns an empty string for an unset name and could
    // not tell unset from empty.
    std::string v;
    EXPECT_FALSE(suite::cfg_lookup("t_a", &v));
    cfg_set_value("t_b", "old");
    {
        suite_test::SETTINGS_SCOPE s({{"t_b", "new"}});
        EXPECT_EQ("new", cfg_get_value("t_b"));
    }
    EXPECT_EQ("old", cfg_get_value("t_b"));
    // The filter includes the arguments, so the scope's change to "new" is not counted.
    EXPECT_EQ(2u, suite_test::calls("cfg_set_value(t_b, old)").size());  // set, then restored
}

}  // namespace
