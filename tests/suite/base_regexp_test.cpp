// KTL_REGEXP: matching at the start, searching, groups.
#include "suite/base/ktl_regexp.h"
#include "suite/testkit/suite_test.h"

namespace {

using RegexpTest = suite_test::WORLD_TEST;

// The two patterns run against texts chosen so that match() and search() can differ. The groups
// are read after search(), so they belong to the last call made on the object.
TEST_F(RegexpTest, MatchesAtTheStartSearchesAnywhereAndGivesGroups) {
    struct CASE {
        const char* pattern;
        const char* text;
        bool match, search;
        const char* group1;
        const char* group2;
    };
    // In "top|a/b/DATAA" the first group is greedy and runs to the last separator, giving
    // "top|a/b". "-a[3]" fails at its start because of the dash, but a search finds "a" and "3"
    // one character later.
    const CASE cases[] = {
        // Input-terminal names split at the last separator before a port.
        {R"(^(.+)[:/]([a-zA-Z0-9_]+[\[0-9\]]*)$)", "top|a/b/DATAA", true, true, "top|a/b", "DATAA"},
        {R"(^(.+)[:/]([a-zA-Z0-9_]+[\[0-9\]]*)$)", "top|r:d[2]", true, true, "top|r", "d[2]"},
        {R"(^(.+)[:/]([a-zA-Z0-9_]+[\[0-9\]]*)$)", "top|r", false, false, "", ""},
        // A port with an index; the match need not reach the end.
        {R"(([_a-zA-Z0-9]*)\[(\d+)\])", "datab[12]", true, true, "datab", "12"},
        {R"(([_a-zA-Z0-9]*)\[(\d+)\])", "datab[12]x", true, true, "datab", "12"},
        {R"(([_a-zA-Z0-9]*)\[(\d+)\])", "DATAA", false, false, "", ""},
        {R"(([_a-zA-Z0-9]*)\[(\d+)\])", "-a[3]", false, true, "a", "3"},
    };
    for (const CASE& c : cases) {
        KTL_REGEXP re(c.pattern);
        EXPECT_EQ(2U, re.groups()) << c.pattern;
        EXPECT_EQ(c.match, re.match(c.text)) << c.text;
        EXPECT_EQ(c.search, re.search(c.text)) << c.text;
        EXPECT_EQ(c.group1, re.group(1)) << c.text;
        EXPECT_EQ(c.group2, re.group(2)) << c.text;
        // A group number beyond the pattern's two gives empty text and no error.
        EXPECT_EQ("", re.group(7)) << c.text;
    }
}

TEST_F(RegexpTest, ABadPatternIsAnInternalError) {
    // The unclosed parenthesis is reported by the constructor, before there is a text to match.
    EXPECT_INTERNAL_ERROR_IN(KTL_REGEXP("(a"), "bad regular expression (a", "SUITE");
}

}  // namespace
