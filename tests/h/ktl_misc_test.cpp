// KTL::BBOX, KTL_HASH, STL_HASH_FUNCTOR and the container library's size functions.
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "h/ktl_bbox_sys.h"
#include "h/ktl_hash_sys.h"
#include "h/stl_hash_functor_sys.h"
#include "suite/base/ktl_extra.h"
#include "suite/testkit/suite_test.h"

namespace {

using KtlMiscTest = suite_test::WORLD_TEST;
using BOX = KTL::BBOX<2, int>;
using PT = BOX::POINT_TYPE;

// Two corners of two ints fill the 16 bytes, which leaves no room for a separate empty flag;
// whether a box is empty follows from its corners alone.
static_assert(sizeof(BOX) == 16);

// Both corners belong to the box, so each side measures max - min + 1: x from -2 to 1 is 4 wide,
// and equal corners give 1 rather than 0.
TEST_F(KtlMiscTest, BoxMeasuresInclusiveCorners) {
    struct CASE {
        BOX box;
        int width;
        int height;
        std::int64_t area;
    };
    const CASE cases[] = {
        {BOX(0, 0, 0, 0), 1, 1, 1},
        {BOX(2, 3, 5, 3), 4, 1, 4},
        {BOX(-2, -1, 1, 1), 4, 3, 12},
        {BOX(0, 0, 32767, 32767), 32768, 32768, std::int64_t{32768} * 32768},
    };
    for (const CASE& c : cases) {
        EXPECT_TRUE(c.box.is_valid());
        EXPECT_EQ(c.width, c.box.width());
        EXPECT_EQ(c.height, c.box.height());
        EXPECT_EQ(c.area, c.box.area());
    }
}

// A default box has its corners inverted, min (1, 1) and max (0, 0), which is what is_valid()
// detects. The measuring functions check each dimension as they use it, so a box inverted in y
// alone still has a width.
TEST_F(KtlMiscTest, MeasuringAnEmptyBoxIsAnInternalError) {
    BOX empty;
    EXPECT_FALSE(empty.is_valid());
    EXPECT_EQ(PT(1, 1), empty.min_point());
    EXPECT_EQ(PT(0, 0), empty.max_point());
    EXPECT_INTERNAL_ERROR_IN((void)empty.area(), "m_max_point.at(idim) >= m_min_point.at(idim)", "FDRGN");
    BOX flat(0, 5, 3, 4);  // valid in x only
    EXPECT_EQ(4, flat.width());
    EXPECT_INTERNAL_ERROR((void)flat.height(), "m_max_point.at(idim) >= m_min_point.at(idim)");
}

// Containment counts the edges on all sides, and an empty box neither contains nor is contained.
TEST_F(KtlMiscTest, BoxContainsExpandsAndIntersects) {
    BOX b(1, 1, 4, 3);
    EXPECT_TRUE(b.contains(PT(1, 1)));
    EXPECT_TRUE(b.contains(PT(4, 3)));
    EXPECT_FALSE(b.contains(PT(5, 3)));
    EXPECT_FALSE(b.contains(PT(0, 2)));
    EXPECT_TRUE(b.contains(BOX(2, 2, 4, 3)));
    EXPECT_FALSE(b.contains(BOX(2, 2, 5, 3)));
    EXPECT_FALSE(b.contains(BOX()));
    EXPECT_FALSE(BOX().contains(PT(0, 0)));

    BOX grown;
    grown.expand(PT(5, 7));  // an empty box becomes the point
    EXPECT_EQ(BOX(5, 7, 5, 7), grown);
    grown.expand(PT(2, 9));
    EXPECT_EQ(BOX(2, 7, 5, 9), grown);
    // Expanding by an empty box must change nothing. Merging its corners blindly would pull the
    // minimum from (2, 7) to (1, 1).
    grown.expand(BOX());
    EXPECT_EQ(BOX(2, 7, 5, 9), grown);
    grown.expand(BOX(0, 0, 1, 1));
    EXPECT_EQ(BOX(0, 0, 5, 9), grown);

    EXPECT_EQ(BOX(2, 2, 4, 3), b.intersect(BOX(2, 2, 8, 8)));
    EXPECT_EQ(BOX(4, 3, 4, 3), b.intersect(BOX(4, 3, 9, 9)));  // a shared corner
    // The boxes are adjacent but share no column: x would run from 5 to 4, so the result is an
    // inverted, invalid box.
    EXPECT_FALSE(b.intersect(BOX(5, 0, 6, 9)).is_valid());

    std::ostringstream out;
    out << b.min_point() << " -> " << b.max_point();
    EXPECT_EQ("(1, 1) -> (4, 3)", out.str());
}

// The functor takes the key as unsigned 32 bits and returns key * 16807 mod 2^31 - 1, so a
// negative key wraps first and 0 stays 0.
TEST_F(KtlMiscTest, IntegerHashFunctorIsTheMinimalStandardGenerator) {
    const STL_HASH_FUNCTOR<int> h;
    EXPECT_EQ(16807u, h(1));
    EXPECT_EQ(0u, h(0));
    EXPECT_EQ(16807u, h(-1));  // 2^32 - 1 = 2 (2^31 - 1) + 1
    std::mt19937 gen(7);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t k = gen() & 0x7FFFFFFEu;  // below 2^31 - 1
        // The product needs more than 32 bits, hence the widening before the multiplication.
        EXPECT_EQ(static_cast<std::uint64_t>(k) * 16807u % 0x7FFFFFFFu, h(static_cast<int>(k))) << k;
    }
}

TEST_F(KtlMiscTest, SizeFunctionsGivePrimesThatGrow) {
    auto is_prime = [](unsigned n) {
        if (n < 2) return false;
        // A 64-bit divisor keeps d * d from wrapping for candidates near the top of the 32-bit
        // range.
        for (std::uint64_t d = 2; d * d <= n; ++d)
            if (n % d == 0) return false;
        return true;
    };
    EXPECT_EQ(61u, ktl_hash_lite_get_next_prime(60));
    EXPECT_EQ(61u, ktl_hash_lite_get_next_prime(61));
    // For 3000000000, half as much again would be 4500000000, which does not fit in 32 bits; there
    // only a larger prime is asked for.
    for (unsigned n : {0u, 1u, 2u, 3u, 61u, 97u, 1000u, 65536u, 1000000u, 3000000000u}) {
        const unsigned lite = ktl_hash_lite_50_percent_increase_size(n);
        const unsigned plain = ktl_hash_50_percent_increase_size(n);
        EXPECT_GT(lite, n);
        EXPECT_GT(plain, n);
        EXPECT_TRUE(is_prime(lite)) << lite;
        EXPECT_TRUE(is_prime(plain)) << plain;
        // In the middle range the lite size is the first prime not far above 1.5 n: for 1000 it
        // must lie in 1500 to 1624.
        if (n >= 61 && n <= 1000000) {
            EXPECT_GE(lite, n + n / 2);
            EXPECT_LT(lite, n + n / 2 + n / 8);
        }
    }
}

// Option-name table form: C strings compared by contents.
struct CSTRING_OPS {
    // Hashes the characters, not the pointer, so equal strings in different buffers get the same
    // hash, as equal() requires.
    static std::uint32_t hash(const char* s) { return ktl_string_hash(s, std::strlen(s)); }
    static bool equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
};

TEST_F(KtlMiscTest, KtlHashChainsAndGrowth) {
    KTL_HASH<int, int> t;
    EXPECT_EQ(61u, t.bucket_count());
    // 1, 62 and 123 all leave remainder 1 when divided by 61, so they share a chain, while 4 has
    // its own. The walk below shows that a new entry goes to the head of its chain.
    for (int k : {1, 62, 123, 4}) EXPECT_TRUE(t.insert(k, k).second);
    EXPECT_FALSE(t.insert(62, 0).second);
    std::vector<int> order;
    for (const auto& e : t) order.push_back(e.first);
    EXPECT_EQ((std::vector<int>{123, 62, 1, 4}), order);

    // Unlinking from the middle and the head of a chain.
    EXPECT_TRUE(t.erase(62));
    EXPECT_TRUE(t.erase(123));
    EXPECT_FALSE(t.erase(123));
    order.clear();
    for (const auto& e : t) order.push_back(e.first);
    EXPECT_EQ((std::vector<int>{1, 4}), order);
    EXPECT_EQ(2u, t.size());

    // Holding n entries needs (n / 4) * 5 <= buckets: 51 fit in 61, the 52nd grows.
    KTL_HASH<int, int> g;
    for (int k = 0; k < 51; ++k) g.insert(k, k);
    EXPECT_EQ(61u, g.bucket_count());
    g.insert(51, 51);
    // With 52 entries the need is (52 / 4) * 5 = 65 buckets, and that need, not the old count of
    // 61, is what the growth function receives.
    EXPECT_EQ(ktl_hash_50_percent_increase_size(65), g.bucket_count());
    for (int k = 0; k < 52; ++k) EXPECT_EQ(k, g.find(k)->second);

    KTL_HASH<const char*, int, CSTRING_OPS> names;
    const char* stored = "hold_guard";
    names.insert(stored, 4);
    // The probe is a separate array, so the lookup succeeds only if contents are compared.
    char probe[] = "hold_guard";
    ASSERT_NE(names.end(), names.find(probe));
    EXPECT_EQ(4, names.find(probe)->second);
    EXPECT_EQ(names.end(), names.find("hold"));
}

}  // namespace
