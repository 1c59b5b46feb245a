// Base utilities: memory tags, profiling scopes, stopwatches, time values.
#include "suite/base/big_time.h"
#include "suite/base/gen.h"
#include "suite/base/mem.h"
#include "suite/testkit/suite_test.h"

namespace {

using BaseTest = suite_test::WORLD_TEST;

TEST_F(BaseTest, MemoryTagsJournalTheirLifetime) {
    {
        MEM_INITIALIZER first("FDRGN");
        MEM_INITIALIZER second("FTCL");
    }
    // The inner block ends both lifetimes before the journal is read. C++ destroys locals in
    // reverse order, so FTCL, created last, goes first.
    EXPECT_EQ(std::vector<std::string>({"MEM_INITIALIZER::MEM_INITIALIZER(FDRGN)",
                                        "MEM_INITIALIZER::MEM_INITIALIZER(FTCL)",
                                        "MEM_INITIALIZER::~MEM_INITIALIZER(FTCL)",
                                        "MEM_INITIALIZER::~MEM_INITIALIZER(FDRGN)"}),
              suite_test::calls("MEM_INITIALIZER"));
}

TEST_F(BaseTest, ProfilingScopesRecordOpenAndClose) {
    // The clock moves only when the test advances it, so the durations below are exact sums.
    suite_test::manual_clock(100.0);
    GEN_PROFILE_BINS::open_with_tag("FDRGN", "Port Translation", 2147483647, "FDRGN_TCL");
    suite_test::advance_clock(1.0);
    {
        // This scope closes when its object is destroyed at the end of the block, whereas those
        // opened through GEN_PROFILE_BINS need a close by name.
        GEN_PROFILER p("FITX", "FITX::route_auto", 2147483647, "Fitter - Other");
        suite_test::advance_clock(0.5);
        GEN_PROFILE_BINS::open_with_tag("FDRGN", "Port Translation", 1, nullptr);  // nested, same name
        suite_test::advance_clock(0.25);
        GEN_PROFILE_BINS::close("Port Translation");
    }
    // Scopes are listed in the order they were opened, not the order they were closed.
    auto scopes = suite_test::profile_scopes();
    ASSERT_EQ(3u, scopes.size());
    EXPECT_EQ("FDRGN", scopes[0].module);
    EXPECT_EQ("FDRGN_TCL", scopes[0].bin);
    EXPECT_EQ(2147483647, scopes[0].number);
    EXPECT_FALSE(scopes[0].closed);  // the innermost of the name was closed
    EXPECT_TRUE(scopes[1].closed);
    EXPECT_EQ("Fitter - Other", scopes[1].bin);
    EXPECT_TRUE(scopes[2].closed);
    // A null bin is recorded as an empty string.
    EXPECT_EQ("", scopes[2].bin);
    // Each closed scope measured its time on the clock; an open one has none yet.
    EXPECT_DOUBLE_EQ(0.0, scopes[0].seconds);
    // An outer scope includes the time of what is nested in it: 0.5 + 0.25.
    EXPECT_DOUBLE_EQ(0.75, scopes[1].seconds);
    EXPECT_DOUBLE_EQ(0.25, scopes[2].seconds);
    EXPECT_DOUBLE_EQ(101.0, scopes[1].opened);
    // Closing a name that is not open raises no error; it leaves a debug line and goes on.
    GEN_PROFILE_BINS::close("never opened");
    EXPECT_EQ(std::vector<std::string>({"profiling scope never opened closed but not open"}),
              suite_test::debug_lines("SUITE"));
}

TEST_F(BaseTest, StopwatchesReadTheManualClock) {
    suite_test::manual_clock(100.0);
    GEN_STOPWATCH run;
    // With true the watch adds up its start-stop intervals, and 7 is the number of decimals lap()
    // prints. The plain watch begins again at each start.
    GEN_STOPWATCH total(true, 7);
    run.start();
    total.start();
    suite_test::advance_clock(1.5);
    total.stop();
    suite_test::advance_clock(2.0);  // the total stands still while stopped
    total.start();
    suite_test::advance_clock(0.25);
    // run was never stopped: 1.5 + 2.0 + 0.25. total missed the middle 2.0 and reads 1.75.
    EXPECT_EQ("3.75", run.lap());
    // Whole seconds are cut, not rounded; 3.75 would otherwise give 4.
    EXPECT_EQ(3, run.lap_seconds());
    EXPECT_EQ("1.7500000", total.lap());
    run.stop();
    run.start();  // starts anew
    suite_test::advance_clock(1.0);
    EXPECT_DOUBLE_EQ(1.0, run.lap_time());
    // The clock stands at 100 + 1.5 + 2.0 + 0.25 + 1.0 = 104.75, again cut to whole seconds.
    EXPECT_EQ(104, gen_get_current_time_seconds());
    // Negative times print as zero.
    EXPECT_EQ("00:00:00", gen_format_elapsed_time(-5));
    // Hours do not wrap at 24: 100000 s is 27 * 3600 + 46 * 60 + 40.
    EXPECT_EQ("27:46:40", gen_format_elapsed_time(100000));
}

TEST_F(BaseTest, SmallHelpers) {
    EXPECT_FALSE(gen_get_is_qt());
    suite::world().is_qt_host = true;
    EXPECT_TRUE(gen_get_is_qt());
    // A null string compares equal to an empty one.
    EXPECT_EQ(0, gen_strcmp(nullptr, ""));
    EXPECT_LT(gen_strcmp("a", "b"), 0);
}

TEST_F(BaseTest, TimeValuesCompareAcrossUnitsAndPrint) {
    // Unit 2 is picoseconds and 3 nanoseconds. The -1 ps value is an ordinary number to the
    // comparisons, so -400 ps sorts below it.
    const BIG_TIME unset(-1, 2);
    EXPECT_EQ(unset, BIG_TIME(-1, 2));
    EXPECT_EQ(BIG_TIME(1, 3), BIG_TIME(1000, 2));
    EXPECT_LT(BIG_TIME(-400, 2), unset);
    // 0.5 ns is 500 ps, so a fraction in the larger unit must survive the conversion.
    EXPECT_GT(BIG_TIME(0.5, 3), BIG_TIME(499, 2));
    EXPECT_EQ("-1 ps", unset.to_string(2));
    EXPECT_EQ("1.25 ns", BIG_TIME(1250, 2).to_string(3));
    // The arguments are the unit, the number of decimals and whether to drop trailing zeros: 50 ps
    // is 0.050 ns with three decimals and prints as 0.05.
    EXPECT_EQ("-0.400", BIG_TIME(-400, 2).to_string_without_unit(3, 3, false));
    EXPECT_EQ("0.05", BIG_TIME(50, 2).to_string_without_unit(3, 3, true));
    EXPECT_DOUBLE_EQ(0.2, BIG_TIME(200, 2).get_value(3));
    EXPECT_INTERNAL_ERROR_IN(BIG_TIME(1, 9), "unknown time unit 9", "SUITE");
}

}  // namespace
