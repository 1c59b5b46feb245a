// The check macros: condition text, module, source-relative file and line,
// fixed texts, and the SAFE level following the build option.
#include <string>
#include <type_traits>

#include "h/khd_enum_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_strong_id_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using KorvaneCheck = suite_test::WORLD_TEST;

suite::INTERNAL_ERROR caught(void (*f)(int), int arg) {
    try {
        f(arg);
    } catch (const suite::INTERNAL_ERROR& e) {
        return e;
    }
    ADD_FAILURE() << "no internal error";
    return {};
}

int g_check_line = 0;

// clang-format off
void plain(int n) {
    g_check_line = __LINE__ + 1;
    KORVANE_CHECK(n >  0 &&
                  n < 10);
}
// clang-format on
void fixed(int n) { KORVANE_CHECK_TEXT_IN("FITX", n > 0, "lookup_it != lookup.end()"); }
void built(int n) { KORVANE_FAIL_IN("SUITE", "stage " + std::to_string(n)); }
void safe(int n) { KORVANE_CHECK_SAFE_IN("SUITE", n > 0); }

TEST_F(KorvaneCheck, ReportsConditionModuleFileAndLine) {
    const suite::INTERNAL_ERROR e = caught(plain, 0);
    EXPECT_EQ("n > 0 && n < 10", e.condition);  // spelled as the code, blanks folded
    EXPECT_EQ("FDRGN", e.module);
    EXPECT_EQ("tests/h/korvane_check_test", e.file);
    EXPECT_EQ(g_check_line, e.line);
    plain(5);  // a condition that holds reports nothing
}

TEST_F(KorvaneCheck, FixedAndBuiltTextsPassUnchanged) {
    suite::INTERNAL_ERROR e = caught(fixed, 0);
    EXPECT_EQ("lookup_it != lookup.end()", e.condition);
    EXPECT_EQ("FITX", e.module);
    e = caught(built, 7);
    EXPECT_EQ("stage 7", e.condition);
    EXPECT_EQ("SUITE", e.module);
    EXPECT_EQ("tests/h/korvane_check_test", e.file);
}

TEST_F(KorvaneCheck, SafeLevelFollowsTheBuildOption) {
    if (korvane_safe_checks) EXPECT_INTERNAL_ERROR(safe(0), "n > 0");
    else safe(0);  // compiled out: nothing happens
}

TEST_F(KorvaneCheck, HeaderChecksNameTheirHeader) {
    // A header's checks report the header, not the source that includes it.
    bool raised = false;
    try {
        KHD_SNAPSHOT().from_string("");
    } catch (const suite::INTERNAL_ERROR& e) {
        raised = true;
        EXPECT_EQ("h/khd_enum_sys", e.file);
        EXPECT_EQ("!str.empty()", e.condition);
    }
    EXPECT_TRUE(raised);
}

// Ids of different kinds do not mix, and plain integers do not become ids.
using ID_A = KTL_STRONG_ID<struct ID_A_TAG>;
using ID_B = KTL_STRONG_ID<struct ID_B_TAG>;
static_assert(!std::is_convertible_v<ID_A, ID_B>);
static_assert(!std::is_convertible_v<int, ID_A>);
static_assert(!std::is_convertible_v<ID_A, int>);
static_assert(sizeof(ID_A) == sizeof(int) && std::is_trivially_copyable_v<ID_A>);

}  // namespace
