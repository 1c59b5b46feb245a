// KTL::DENSE_HASH, its set form and the chunked integer set built on it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "h/ktl_dense_hash_sys.h"
#include "h/ktl_int_set_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using KtlDenseHashTest = suite_test::WORLD_TEST;
using MAP = KTL::DENSE_HASH<unsigned, int>;

// Suits map forms, whose entries have first. Iteration runs by ascending slot number, so the list
// shows where keys were placed, and a change to the hash or the probing changes the expected
// lists.
template <class TABLE>
std::vector<unsigned> keys_in_slot_order(const TABLE& t) {
    std::vector<unsigned> out;
    for (const auto& e : t) out.push_back(e.first);
    return out;
}

TEST_F(KtlDenseHashTest, CapacityFollowsThreeQuarterLoad) {
    MAP t;
    EXPECT_EQ(0u, t.capacity());
    // Capacity is (4 * n + 2) / 3 rounded up to a power of two: three entries give 14 / 3 = 4, a
    // fourth gives 18 / 3 = 6 and so 8 slots.
    for (unsigned k = 0; k < 3; ++k) EXPECT_TRUE(t.insert(k, 1).second);
    EXPECT_EQ(4u, t.capacity());
    t.insert(3, 1);
    EXPECT_EQ(8u, t.capacity());
    // Home slot (key * 37) & 7: 0 -> 0, 1 -> 5, 2 -> 2, 3 -> 7.
    EXPECT_EQ((std::vector<unsigned>{0, 2, 1, 3}), keys_in_slot_order(t));

    // A key already held is reported with false and the position of its old entry, whose value
    // stays 1.
    auto again = t.insert(2, 99);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(2u, again.first.slot());
    EXPECT_EQ(1, t.at(2));
    EXPECT_EQ(4u, t.size());

    // The result tells whether the arrays were rebuilt. Six entries are exactly three quarters of
    // 8, seven are more.
    EXPECT_FALSE(t.resize(6));  // need 8
    EXPECT_TRUE(t.resize(7));   // need 9
    EXPECT_EQ(16u, t.capacity());
}

TEST_F(KtlDenseHashTest, ProbesStepByOneTwoThree) {
    MAP t;
    // In capacity 4 the home slot is key & 3: 0, 4 and 8 all start at slot 0.
    for (unsigned k : {0u, 4u, 8u}) t.insert(k, static_cast<int>(k));
    ASSERT_EQ(4u, t.capacity());
    EXPECT_EQ(0u, t.find_slot(0));
    EXPECT_EQ(1u, t.find_slot(4));
    EXPECT_EQ(3u, t.find_slot(8));  // 0, 1, 3
    // For an absent key find_slot gives the free slot where probing ended. The growing steps reach
    // every slot of a power-of-two table, here 0, 1, 3, 2, so the search ends as long as one slot
    // is free, which the load limit ensures.
    EXPECT_EQ(2u, t.find_slot(12));  // 0, 1, 3, then 6 & 3 = 2: free
    EXPECT_EQ((std::vector<unsigned>{0, 4, 8}), keys_in_slot_order(t));
}

TEST_F(KtlDenseHashTest, DeletedSlotsAreProbedPastAndNeverReused) {
    MAP t;
    // Asking for 40 entries gives 162 / 3 = 54, so 64 slots, and no growth moves the entries whose
    // slots are checked below.
    t.resize(40);
    ASSERT_EQ(64u, t.capacity());
    // (k * 37) & 63 is 0 for multiples of 64: slots 0, 1, 3.
    for (unsigned k : {0u, 64u, 128u}) t.insert(k, 1);
    EXPECT_TRUE(t.erase(64));
    EXPECT_FALSE(t.erase(64));
    EXPECT_TRUE(t.is_deleted(1));
    EXPECT_EQ(1u, t.deleted_count());
    EXPECT_EQ(2u, t.size());
    // Erasing marks the slot instead of freeing it: with slot 1 free, the search for 128 would
    // stop there and never reach slot 3.
    EXPECT_NE(t.end(), t.find(128));  // found behind the deleted slot
    EXPECT_EQ(t.end(), t.find(64));

    auto r = t.insert(192, 1);
    EXPECT_TRUE(r.second);
    EXPECT_EQ(6u, r.first.slot());  // 0, 1 (deleted), 3, 6
    EXPECT_TRUE(t.is_deleted(1));
    EXPECT_EQ(64u, t.capacity());
}

TEST_F(KtlDenseHashTest, AnEighthDeletedRebuildsAtTheNextInsert) {
    struct CASE {
        unsigned erased;
        unsigned capacity_after;
        unsigned deleted_after;
    };
    // 10 entries in 64 slots; after the erasures one more key goes in.
    for (CASE c : {CASE{7, 64, 7}, CASE{8, 4, 0}}) {
        MAP t;
        t.resize(40);
        for (unsigned k = 0; k < 10; ++k) t.insert(k, static_cast<int>(k));
        for (unsigned k = 0; k < c.erased; ++k) t.erase(k);
        // With 7 erased, 7 * 8 = 56 stays under 64 and the marks remain. With 8 the eighth is
        // reached, and the insert rebuilds for 2 + 1 entries: 14 / 3 = 4 slots, no marks.
        t.insert(100, 100);
        EXPECT_EQ(c.capacity_after, t.capacity()) << c.erased << " erased";
        EXPECT_EQ(c.deleted_after, t.deleted_count()) << c.erased << " erased";
        EXPECT_EQ(11 - c.erased, t.size());
        for (unsigned k = c.erased; k < 10; ++k) EXPECT_EQ(static_cast<int>(k), t.at(k));
        EXPECT_EQ(100, t.at(100));
    }
}

TEST_F(KtlDenseHashTest, ResizeNeverDropsEntries) {
    // A rebuild forced by deleted slots sizes for the entries held, whatever n says.
    MAP t;
    for (unsigned k = 0; k < 4; ++k) t.insert(k, static_cast<int>(k) + 1);
    ASSERT_EQ(8u, t.capacity());
    // One deleted slot of 8 is already an eighth, so resize(0) rebuilds. Three entries are still
    // held and need 4 slots.
    t.erase(0);
    EXPECT_TRUE(t.resize(0));
    EXPECT_EQ(4u, t.capacity());
    EXPECT_EQ(3u, t.size());
    for (unsigned k = 1; k < 4; ++k) EXPECT_EQ(static_cast<int>(k) + 1, t.at(k));

    MAP empty;
    // The result is true although no storage exists, so true alone does not mean that there are
    // slots.
    EXPECT_TRUE(empty.resize(0));  // nothing to hold: no arrays
    EXPECT_EQ(0u, empty.capacity());
}

TEST_F(KtlDenseHashTest, AtAndFindOrInsert) {
    MAP t;
    try {
        (void)t.at(5);
        ADD_FAILURE() << "at() on an empty table returned";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("Key not found", e.what());
    }
    EXPECT_EQ(0u, t.capacity());  // no probing, no arrays

    // A new entry starts at 0. The reference serves until t[6] below, whose rebuild moves the
    // entries to other arrays.
    int& v = t.find_or_insert(5);
    EXPECT_EQ(0, v);
    EXPECT_EQ(2u, t.capacity());
    v = 42;
    EXPECT_EQ(42, t.find_or_insert(5));
    EXPECT_EQ(1u, t.size());
    t[6] += 2;  // the second key rebuilds to capacity 4 before it goes in
    EXPECT_EQ(4u, t.capacity());
    EXPECT_EQ(2, t.at(6));
    EXPECT_EQ(42, t.at(5));
    EXPECT_THROW((void)t.at(7), std::out_of_range);
    // The failed lookup of 7 added nothing.
    EXPECT_EQ(2u, t.size());
}

TEST_F(KtlDenseHashTest, RangeInsertSizesOnce) {
    std::vector<std::pair<unsigned, int>> items;
    for (unsigned k = 0; k < 10; ++k) items.push_back({k * 3, static_cast<int>(k)});
    MAP t;
    t.insert(items.begin(), items.end());
    EXPECT_EQ(16u, t.capacity());  // (4 * 10 + 2) / 3 = 14
    EXPECT_EQ(10u, t.size());
    EXPECT_EQ(9, t.at(27));
}

TEST_F(KtlDenseHashTest, MoveLeavesTheSourceEmpty) {
    KTL::DENSE_HASH<std::string, std::string> a;
    // Text of over 30 characters lies on the heap in the common standard libraries, so a move that
    // left two owners would show as damaged text or a double free.
    for (int i = 0; i < 50; ++i) a.insert("k" + std::to_string(i), std::string(30, 'x') + std::to_string(i));
    for (int i = 0; i < 50; i += 2) a.erase("k" + std::to_string(i));
    KTL::DENSE_HASH<std::string, std::string> b;
    b.insert("old", "old");
    b = std::move(a);
    // The 25 odd keys of a are all that b holds: its own entry "old" is gone.
    EXPECT_EQ(25u, b.size());
    EXPECT_EQ(std::string(30, 'x') + "7", b.at("k7"));
    EXPECT_EQ(0u, a.size());
    EXPECT_EQ(0u, a.capacity());
    EXPECT_THROW((void)a.at("k7"), std::out_of_range);
    EXPECT_EQ(a.end(), a.find("k7"));
    a.insert("new", "n");  // a moved-from table is usable again
    EXPECT_EQ("n", a.at("new"));

    // Rebuilds move string entries intact.
    for (int i = 100; i < 400; ++i) b.insert("k" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(325u, b.size());
    EXPECT_EQ("399", b.at("k399"));
    EXPECT_EQ(std::string(30, 'x') + "49", b.at("k49"));
    b.clear();
    EXPECT_EQ(0u, b.size());
    EXPECT_EQ(b.end(), b.find("k49"));
}

TEST_F(KtlDenseHashTest, StateBitArrays) {
    EXPECT_EQ(nullptr, MAP::allocate_state_bits(0));
    // The array has (bits + 7) / 8 bytes, 137 / 8 = 17 for 130 bits, all zero. The caller owns it
    // and frees it with delete[].
    for (unsigned bits : {1u, 8u, 9u, 130u}) {
        unsigned char* p = MAP::allocate_state_bits(bits);
        ASSERT_NE(nullptr, p);
        for (unsigned i = 0; i < (bits + 7) / 8; ++i) EXPECT_EQ(0, p[i]);
        delete[] p;
    }
}

TEST_F(KtlDenseHashTest, SetOfPointers) {
    int atoms[6] = {};
    KTL::DENSE_HASH_SET<int*> s;
    // With four-byte ints, two neighbours can lie in one 8-byte unit. Their addresses shifted by 3
    // are then equal and share a home slot, yet they must count as different keys.
    for (int& a : atoms) EXPECT_TRUE(s.insert(&a).second);
    EXPECT_FALSE(s.insert(&atoms[2]).second);
    EXPECT_EQ(6u, s.size());
    EXPECT_TRUE(s.contains(&atoms[3]));
    EXPECT_TRUE(s.erase(&atoms[3]));
    EXPECT_FALSE(s.contains(&atoms[3]));
    unsigned seen = 0;
    std::uint32_t last_slot = 0;
    for (auto it = s.begin(); it != s.end(); ++it) {
        // The first slot may be 0, the starting value of last_slot, so the first step is exempt
        // from the strict comparison.
        EXPECT_TRUE(seen == 0 || it.slot() > last_slot);
        last_slot = it.slot();
        ++seen;
    }
    EXPECT_EQ(5u, seen);

    // Alone in its table a pointer sits at its home slot, (address >> 3) * 37.
    KTL::DENSE_HASH_SET<int*> one;
    one.insert(&atoms[4]);
    // The shifted address is cut to 32 bits before the multiplication, whose product is then
    // masked with capacity - 1.
    const std::uint32_t raw = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&atoms[4]) >> 3);
    EXPECT_EQ((raw * 37u) & (one.capacity() - 1), one.begin().slot());
}

using IntSet = KTL_INT_SET_T<unsigned, KTL::DENSE_HASH<unsigned, unsigned long long>>;

std::vector<unsigned> walk(const IntSet& s) {
    std::vector<unsigned> out;
    for (unsigned v : s) out.push_back(v);
    return out;
}

TEST_F(KtlDenseHashTest, IntSetWalksSlotsThenBits) {
    IntSet s;
    EXPECT_TRUE(s.begin() == s.end());
    // Chunk 1 (64..127) lands in slot 1, chunk 4 (256..319) in slot 0 of 4.
    for (unsigned v : {70u, 65u, 257u, 319u, 64u}) EXPECT_TRUE(s.insert(v));
    EXPECT_FALSE(s.insert(65));
    EXPECT_EQ(5u, s.size());
    // size() counts values, the table counts chunks: five values make two entries, which need 10 /
    // 3 = 3 and so 4 slots.
    EXPECT_EQ(4u, s.table().capacity());
    EXPECT_EQ((std::vector<unsigned>{257, 319, 64, 65, 70}), walk(s));

    // Bit 63 of one chunk is followed by bit 0 of the next occupied slot.
    IntSet edges;
    for (unsigned v : {63u, 64u, 0u}) edges.insert(v);
    EXPECT_EQ((std::vector<unsigned>{0, 63, 64}), walk(edges));

    EXPECT_TRUE(s.contains(319));
    // 318 fails on a clear bit of chunk 4, which is present; 5000 fails because chunk 78 is not in
    // the table.
    EXPECT_FALSE(s.contains(318));
    EXPECT_FALSE(s.contains(5000));
    EXPECT_TRUE(s.erase(257));
    EXPECT_FALSE(s.erase(257));
    EXPECT_TRUE(s.erase(319));  // chunk 4 is empty now and leaves the table
    EXPECT_EQ(1u, s.table().size());
    EXPECT_EQ((std::vector<unsigned>{64, 65, 70}), walk(s));
    EXPECT_EQ(3u, s.size());
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.begin() == s.end());
}

TEST_F(KtlDenseHashTest, IntSetHoldsManyValues) {
    IntSet s;
    std::vector<unsigned> values;
    // 100003 is prime and i stays below it, so the 5000 remainders all differ and the size must
    // match. The largest product, about 39.6 million, fits in unsigned.
    for (unsigned i = 0; i < 5000; ++i) values.push_back(i * 7919u % 100003u);
    for (unsigned v : values) s.insert(v);
    EXPECT_EQ(values.size(), s.size());
    std::vector<unsigned> seen = walk(s);
    EXPECT_EQ(values.size(), seen.size());
    for (unsigned v : values) EXPECT_TRUE(s.contains(v));
}

}  // namespace
