// The array in zero-filled pages: whatever ran before, values past its size
// read as zero when it grows again, and copies and moves carry its values.
// Each case runs a script of steps on the array and on a std::vector beside
// it, and compares them whole after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "suite/base/zeroed.h"

namespace {

struct STEP {
    enum { RESIZE, WRITE, CLEAR, COPY, MOVE, RESERVE } what;
    std::size_t n = 0;      // the size, or the first value written
    std::size_t count = 0;  // values written
};

struct CASE {
    std::string name;
    std::vector<STEP> steps;
};

// Pages of 4 KiB hold 1024 of these values: a shrink of 16 pages or more
// hands whole pages back, a smaller one writes its zeros.
constexpr std::size_t PAGE = 1024;

class ZeroedVectorTest : public ::testing::TestWithParam<CASE> {};

TEST_P(ZeroedVectorTest, ReadsAsAVectorWhoseNewValuesAreZero) {
    suite::ZEROED_VECTOR<std::uint32_t> z;
    std::vector<std::uint32_t> v;
    std::uint32_t stamp = 1;
    int step = 0;
    for (const STEP& s : GetParam().steps) {
        switch (s.what) {
        case STEP::RESIZE: z.resize(s.n), v.resize(s.n, 0); break;
        case STEP::WRITE:
            for (std::size_t k = s.n; k < s.n + s.count && k < v.size(); ++k) z[k] = v[k] = stamp++;
            break;
        case STEP::CLEAR: z.clear(), v.clear(); break;
        case STEP::COPY: {
            suite::ZEROED_VECTOR<std::uint32_t> copy(z);
            z = copy;  // and back: both ways copy
            break;
        }
        case STEP::MOVE: {
            suite::ZEROED_VECTOR<std::uint32_t> moved(std::move(z));
            z = std::move(moved);
            break;
        }
        case STEP::RESERVE: z.reserve(s.n); break;
        }
        ++step;
        ASSERT_EQ(v.size(), z.size()) << "after step " << step;
        ASSERT_GE(z.capacity(), z.size());
        const std::vector<std::uint32_t> seen(z.begin(), z.end());
        ASSERT_EQ(v, seen) << "after step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ZeroedVectorTest,
    ::testing::Values(
        CASE{"GrowWriteShrinkALittleAndGrow",
             {{STEP::RESIZE, 10 * PAGE}, {STEP::WRITE, 0, 10 * PAGE}, {STEP::RESIZE, 5 * PAGE + 7},
              {STEP::RESIZE, 10 * PAGE}}},
        // The whole pages of a long shrink go back to the system; the
        // partial pages at both ends keep their values up to the cut.
        CASE{"ShrinkByManyPagesFromInsideAPage",
             {{STEP::RESIZE, 64 * PAGE + 300}, {STEP::WRITE, 0, 64 * PAGE + 300}, {STEP::RESIZE, 3 * PAGE + 11},
              {STEP::RESIZE, 64 * PAGE + 300}, {STEP::WRITE, 40 * PAGE, 5}}},
        CASE{"ClearAndGrowAgain",
             {{STEP::RESIZE, 40 * PAGE}, {STEP::WRITE, 17 * PAGE - 3, 2 * PAGE}, {STEP::CLEAR}, {STEP::RESIZE, 40 * PAGE}}},
        // Growing past the reserve moves the mapping with its values.
        CASE{"GrowPastTheReserve",
             {{STEP::RESERVE, 3}, {STEP::RESIZE, 3}, {STEP::WRITE, 0, 3}, {STEP::RESIZE, 200 * PAGE},
              {STEP::WRITE, 199 * PAGE, 10}, {STEP::RESIZE, 1}, {STEP::RESIZE, 400 * PAGE}}},
        // A copy leaves the pages that are all zero out and keeps the rest.
        CASE{"CopyOfSparseValues",
             {{STEP::RESIZE, 30 * PAGE}, {STEP::WRITE, 5, 1}, {STEP::WRITE, 20 * PAGE - 1, 2}, {STEP::COPY},
              {STEP::RESIZE, 31 * PAGE}, {STEP::COPY}}},
        CASE{"MoveAndEmpty",
             {{STEP::MOVE}, {STEP::COPY}, {STEP::RESIZE, 5}, {STEP::WRITE, 0, 5}, {STEP::MOVE}, {STEP::CLEAR},
              {STEP::COPY}, {STEP::RESIZE, 2}}}),
    [](const ::testing::TestParamInfo<CASE>& info) { return info.param.name; });

}  // namespace
