// Chained tables KTL_HASH_LITE / KTL_HASH_SET_LITE and their node pool.
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "h/ktl_node_pool_sys.h"
#include "h/ktl_tiny_vector_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using KtlHashLiteTest = suite_test::WORLD_TEST;

// The const reference makes this walk use const iterators. Order is bucket index first, then each
// chain from its head.
template <class TABLE>
std::vector<int> keys_in_order(const TABLE& t) {
    std::vector<int> out;
    for (auto it = t.begin(); it != t.end(); ++it) out.push_back(it->first);
    return out;
}

// A set iterator yields the key itself, so there is no first to read.
template <class SET>
std::vector<int> set_in_order(const SET& s) {
    std::vector<int> out;
    for (int k : s) out.push_back(k);
    return out;
}

// Bucket count of a fresh table.
const unsigned B0 = 61;

TEST_F(KtlHashLiteTest, FreshTableHasNoStorageAndFindsNothing) {
    // Ties B0 to the prime function. The key choices in these tests, such as 1, 62 and 123 for one
    // bucket, rest on 61 buckets.
    ASSERT_EQ(B0, ktl_hash_lite_get_next_prime(60));
    KTL_HASH_LITE<int, int> t;
    EXPECT_EQ(0u, t.size());
    EXPECT_EQ(B0, t.bucket_count());
    // 61 * 4 / 5 is 48 in integers. Both sizes are known before any array exists; the first insert
    // makes the array.
    EXPECT_EQ(B0 * 4 / 5, t.grow_threshold());
    EXPECT_FALSE(t.has_bucket_array());
    EXPECT_EQ(nullptr, t.node_pool());
    EXPECT_TRUE(t.find(7) == t.end());
    EXPECT_TRUE(t.begin() == t.end());
    EXPECT_FALSE(t.erase(7));
    try {
        (void)t.at(7);
        ADD_FAILURE() << "at() of a missing key returned";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("KTL_HASH_LITE key-not-found", e.what());
    }
    EXPECT_FALSE(t.has_bucket_array());  // lookups never make the array

    KTL_HASH_LITE<int, int> sized(100);
    EXPECT_EQ(ktl_hash_lite_get_next_prime(100), sized.bucket_count());
}

TEST_F(KtlHashLiteTest, IterationIsBucketOrderNewestFirst) {
    KTL_HASH_LITE<int, int> t;
    // 1, 62 and 123 share bucket 1; 0 and 5 have buckets of their own.
    for (int k : {1, 5, 62, 0, 123}) EXPECT_TRUE(t.insert(k, k * 10).second);
    EXPECT_EQ(5u, t.size());
    // Keys fall into bucket key % 61 and a new node goes to the head of its chain, so 123 comes
    // before 62 and 1.
    EXPECT_EQ((std::vector<int>{0, 123, 62, 1, 5}), keys_in_order(t));

    auto again = t.insert(62, 999);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(620, again.first->second);
    EXPECT_EQ(5u, t.size());
    EXPECT_EQ(1230, t.at(123));
    EXPECT_EQ(620, t.find(62)->second);

    // A key taken out and put back is the newest of its chain again.
    EXPECT_TRUE(t.erase(1));
    EXPECT_FALSE(t.erase(1));
    EXPECT_EQ(4u, t.size());
    t.insert(1, 11);
    EXPECT_EQ((std::vector<int>{0, 1, 123, 62, 5}), keys_in_order(t));

    // Reading through [] inserts a missing key, which is why the size below is 6 and not 5.
    EXPECT_EQ(0, t[77]);  // find-or-insert starts at 0
    t[77] += 3;
    EXPECT_EQ(3, t.at(77));
    EXPECT_EQ(6u, t.size());
}

TEST_F(KtlHashLiteTest, GrowsOnceWhenCountPassesFourFifthsAndOldIteratorsFail) {
    KTL_HASH_LITE<int, int> t;
    const unsigned threshold = t.grow_threshold();
    // 48 entries just reach the threshold without growth; the 49th insert below passes it.
    for (unsigned k = 0; k < threshold; ++k) t.insert(static_cast<int>(k), 0);
    EXPECT_EQ(B0, t.bucket_count());

    // An iterator keeps the bucket count it was made with. Both are taken before the growing
    // insert, so their counts are stale after it.
    auto before = t.begin();
    KTL_HASH_LITE<int, int>::const_iterator const_before = t.begin();
    t.insert(static_cast<int>(threshold), 0);
    const unsigned grown = ktl_hash_lite_50_percent_increase_size(B0);
    EXPECT_EQ(grown, t.bucket_count());
    EXPECT_EQ(grown * 4 / 5, t.grow_threshold());
    EXPECT_EQ(threshold + 1, t.size());

    // The expected text is the condition as the header spells it, so renaming m_hash or
    // m_bucket_cnt there changes these lines too.
    EXPECT_INTERNAL_ERROR_IN(++before, "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())", "FDRGN");
    EXPECT_INTERNAL_ERROR(++const_before, "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())");
    KTL_HASH_LITE<int, int>::iterator unattached;
    // The null table fails the first half of the condition, so the second half never reads through
    // the pointer.
    EXPECT_INTERNAL_ERROR(++unattached, "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())");

    // Every key survives and the walk after the rehash sees each once.
    std::vector<int> seen = keys_in_order(t);
    EXPECT_EQ(threshold + 1, seen.size());
    for (unsigned k = 0; k <= threshold; ++k) EXPECT_NE(t.end(), t.find(static_cast<int>(k)));
}

TEST_F(KtlHashLiteTest, RehashRelinksOldBucketsInIndexOrder) {
    KTL_HASH_LITE<int, int> t;
    // Buckets of 61: 1 -> [62, 1], 37 -> [98]. In 97 buckets 1 and 98 share bucket 1.
    for (int k : {1, 62, 98}) t.insert(k, 0);
    EXPECT_EQ((std::vector<int>{62, 1, 98}), keys_in_order(t));
    // Old buckets are taken by index, chains from the head, and each node goes to the head of its
    // new chain: 62 to bucket 62, 1 to bucket 1, then 98 (98 % 97 = 1) in front of 1.
    t.rehash(97);
    EXPECT_EQ(97u, t.bucket_count());
    EXPECT_EQ(77u, t.grow_threshold());
    EXPECT_EQ((std::vector<int>{98, 1, 62}), keys_in_order(t));

    // Without a bucket array only the sizes change.
    KTL_HASH_LITE<int, int> empty;
    // An argument of 0 leaves the size to the table, which grows by half.
    empty.rehash(0);
    EXPECT_EQ(ktl_hash_lite_50_percent_increase_size(B0), empty.bucket_count());
    EXPECT_FALSE(empty.has_bucket_array());
    empty.insert(3, 3);
    EXPECT_TRUE(empty.has_bucket_array());
    // The array is made at the size that rehash stored, not at the initial 61.
    EXPECT_EQ(ktl_hash_lite_50_percent_increase_size(B0), empty.bucket_count());
}

TEST_F(KtlHashLiteTest, NodesComeFromThePoolAndErasedOnesAreReused) {
    KTL_HASH_LITE<int, int> t;
    t.insert(1, 1);
    ASSERT_NE(nullptr, t.node_pool());
    const KTL_NODE_POOL::BLOCK* block = t.node_pool()->first_block();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(512u, block->size());
    const unsigned node_bytes = 16;  // key, value, next
    EXPECT_EQ(512u - node_bytes, block->remaining);

    t.insert(2, 2);
    EXPECT_EQ(512u - 2 * node_bytes, block->remaining);
    // The erased node is kept for reuse and its bytes do not return to the block. So remaining
    // holds at 480 when key 3 goes in and falls to 464 with key 4.
    t.erase(1);
    t.insert(3, 3);  // takes the freed node
    EXPECT_EQ(512u - 2 * node_bytes, block->remaining);
    t.insert(4, 4);
    EXPECT_EQ(512u - 3 * node_bytes, block->remaining);
    EXPECT_EQ(3u, t.size());
}

TEST_F(KtlHashLiteTest, ClearReturnsToTheFreshState) {
    KTL_HASH_LITE<std::string, std::string> t;
    // A hundred nodes of two strings each overflow four 512-byte blocks, after which the pool
    // opens larger ones. A first block of 512 after clear() thus shows that a new pool was
    // started.
    for (int i = 0; i < 100; ++i) t.insert("key" + std::to_string(i), std::string(40, 'v'));
    EXPECT_NE(B0, t.bucket_count());
    t.clear();
    EXPECT_EQ(0u, t.size());
    EXPECT_EQ(B0, t.bucket_count());
    EXPECT_EQ(B0 * 4 / 5, t.grow_threshold());
    EXPECT_FALSE(t.has_bucket_array());
    EXPECT_EQ(nullptr, t.node_pool());
    EXPECT_TRUE(t.find("key1") == t.end());
    EXPECT_TRUE(t.begin() == t.end());

    t.insert("again", "x");
    ASSERT_NE(nullptr, t.node_pool());
    EXPECT_EQ(512u, t.node_pool()->first_block()->size());
    EXPECT_EQ(1u, t.size());
    EXPECT_EQ("x", t.at("again"));
}

TEST_F(KtlHashLiteTest, CopyReversesEachChainAndIsIndependent) {
    KTL_HASH_LITE<int, std::string> t;
    for (int k : {1, 62, 123, 5}) t.insert(k, "v" + std::to_string(k));
    KTL_HASH_LITE<int, std::string> copy(t);
    EXPECT_EQ(t.bucket_count(), copy.bucket_count());
    EXPECT_EQ(4u, copy.size());
    EXPECT_EQ((std::vector<int>{123, 62, 1, 5}), keys_in_order(t));
    // Reading a chain from its head and pushing each node to the head of the new chain turns 123,
    // 62, 1 into 1, 62, 123. Code that relies on iteration order must not expect a copy to keep
    // it.
    EXPECT_EQ((std::vector<int>{1, 62, 123, 5}), keys_in_order(copy));
    EXPECT_NE(t.node_pool(), copy.node_pool());

    copy.at(62) = "changed";
    EXPECT_EQ("v62", t.at(62));

    KTL_HASH_LITE<int, std::string> assigned;
    assigned.insert(9, "old");
    // Assignment replaces the contents, so key 9 must be gone.
    assigned = t;
    EXPECT_TRUE(assigned.find(9) == assigned.end());
    EXPECT_EQ(4u, assigned.size());
    // Assigning a table to itself must keep the entries: clearing the target first would destroy
    // the source.
    assigned = assigned;
    EXPECT_EQ(4u, assigned.size());
    EXPECT_EQ("v123", assigned.at(123));

    KTL_HASH_LITE<int, std::string> moved(std::move(t));
    EXPECT_EQ(4u, moved.size());
    // The moved-from table is back in the fresh state, and its next insert makes a new array and
    // pool.
    EXPECT_EQ(0u, t.size());
    EXPECT_FALSE(t.has_bucket_array());
    EXPECT_EQ(B0, t.bucket_count());
    t.insert(1, "reused");
    EXPECT_EQ("reused", t.at(1));
}

TEST_F(KtlHashLiteTest, TinyVectorValuesAndPointerKeys) {
    // The routing sink table's form: terminal pointer to node ids.
    int terminals[3] = {};
    KTL_HASH_LITE<int*, KTL_TINY_VECTOR<int>> sinks;
    // [] creates an empty vector for a new key. i % 3 runs 0, 1, 2, 0, 1, so terminal 0 collects 0
    // and 3.
    for (int i = 0; i < 5; ++i) sinks[&terminals[i % 3]].push_back(i);
    EXPECT_EQ(3u, sinks.size());
    // This reference points into the table and must not be used after the clear() below.
    const KTL_TINY_VECTOR<int>& first = sinks.at(&terminals[0]);
    ASSERT_EQ(2u, first.size());
    EXPECT_EQ(0, first[0]);
    EXPECT_EQ(3, first[1]);
    KTL_HASH_LITE<int*, KTL_TINY_VECTOR<int>> copy = sinks;
    sinks.clear();
    // Read after sinks was cleared, so the copy must own its elements.
    EXPECT_EQ(3, copy.at(&terminals[0])[1]);
}

TEST_F(KtlHashLiteTest, StringKeysHashSignedBytes) {
    // "\xE9" is -23 as a signed byte; the unsigned reading would give 233.
    EXPECT_EQ(0xFFFFFFE9u, KTL_OPS<std::string>::hash("\xE9"));
    EXPECT_EQ(3136u, KTL_OPS<std::string>::hash("a\xE9"));
    // The values agree with h ^= (h << 5) + (h >> 2) + c, starting from 0 with c signed: for "ab",
    // h is 97 after the first byte, then 97 ^ (3104 + 24 + 98) = 3323.
    EXPECT_EQ(3323u, KTL_OPS<std::string>::hash("ab"));
    EXPECT_EQ(0u, KTL_OPS<std::string>::hash(""));

    KTL_HASH_LITE<std::string, int> t;
    t["\xE9"] = 1;
    t["ab"] = 2;
    EXPECT_EQ(1, t.at("\xE9"));
    EXPECT_EQ(2, t.at("ab"));
}

TEST_F(KtlHashLiteTest, RawHashesOfIntegersAndPointers) {
    EXPECT_EQ(0xFFFFFFFFu, KTL_OPS<int>::hash(-1));
    EXPECT_EQ(12345u, KTL_OPS<unsigned>::hash(12345u));
    // Address >> 3, truncated to 32 bits.
    const auto* p = reinterpret_cast<const int*>(std::uintptr_t{0x0000000800000040});
    // The shift gives 0x100000008, and bit 32 is lost in 32 bits. The made-up address is hashed
    // but never dereferenced.
    EXPECT_EQ(0x00000008u, KTL_OPS<const int*>::hash(p));
}

TEST_F(KtlHashLiteTest, SetKeepsTheMapOrderAndItsOwnIteratorCheck) {
    KTL_HASH_SET_LITE<int> s;
    EXPECT_EQ(B0, s.bucket_count());
    for (int k : {1, 5, 62, 0, 123}) EXPECT_TRUE(s.insert(k).second);
    EXPECT_FALSE(s.insert(62).second);
    EXPECT_EQ(5u, s.size());
    EXPECT_EQ((std::vector<int>{0, 123, 62, 1, 5}), set_in_order(s));
    EXPECT_TRUE(s.find(5) != s.end());
    EXPECT_TRUE(s.find(6) == s.end());
    // 512 - 80 = 432: the refused second 62 took no node. The four-byte key is padded to 8 so that
    // the pointer after it is aligned.
    EXPECT_EQ(512u - 5 * 16u, s.node_pool()->first_block()->remaining);  // key, next: 16 bytes a node

    auto it = s.begin();
    s.rehash(97);
    // The set's check names m_set where the map's names m_hash, so the two expected texts differ.
    EXPECT_INTERNAL_ERROR(++it, "(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())");

    KTL_HASH_SET_LITE<int> copy;
    copy = s;
    EXPECT_EQ(5u, copy.size());
    s.clear();
    EXPECT_EQ(B0, s.bucket_count());
    EXPECT_FALSE(s.has_bucket_array());
    EXPECT_TRUE(copy.find(123) != copy.end());
    EXPECT_TRUE(copy.erase(123));
    EXPECT_EQ(4u, copy.size());
}

// The pool's own bookkeeping, driven directly.
TEST(KtlNodePool, StandardBlocksDoubleEveryFourUpToTheLargestClass) {
    KTL_NODE_POOL pool;
    EXPECT_EQ(4, pool.countdown());
    EXPECT_EQ(4, pool.countdown_reset());
    EXPECT_EQ(512u, pool.next_block_size());
    EXPECT_EQ(4096u, pool.max_block_size());
    EXPECT_EQ(7u, pool.full_threshold());
    // Each request leaves the current blocks too little room, so every one
    // opens a standard block, which becomes the first block.
    std::vector<unsigned> sizes;
    for (int i = 0; i < 18; ++i) {
        // Eight bytes below the next size keeps the request a standard one; a request of the full
        // size would get an exact block and leave the countdown alone.
        pool.allocate(pool.next_block_size() - 8);
        sizes.push_back(pool.first_block()->size());
    }
    // Nominal sizes go through allocation_size_class, so 2048 becomes 2688 and 4096 becomes 5376.
    // Each size serves four blocks until 4096, the largest, which repeats: 4 + 4 + 4 + 6 = 18.
    EXPECT_EQ((std::vector<unsigned>{512, 512, 512, 512, 1024, 1024, 1024, 1024, 2688, 2688, 2688, 2688, 5376,
                                     5376, 5376, 5376, 5376, 5376}),
              sizes);
    EXPECT_EQ(4096u, pool.next_block_size());
}

TEST(KtlNodePool, LargeRequestsGetExactBlocksOutsideTheCountdown) {
    KTL_NODE_POOL pool;
    // The block is exactly as large as the request, not the 5376 of its size class, so nothing
    // remains. Countdown and next size stay as in a new pool.
    void* p = pool.allocate(4096);
    EXPECT_EQ(4096u, pool.first_block()->size());
    EXPECT_EQ(0u, pool.first_block()->remaining);
    EXPECT_EQ(static_cast<void*>(pool.first_block()->start), p);
    EXPECT_EQ(4, pool.countdown());
    EXPECT_EQ(512u, pool.next_block_size());

    KTL_NODE_POOL small;
    small.allocate(24);
    EXPECT_EQ(512u, small.first_block()->size());
    EXPECT_EQ(488u, small.first_block()->remaining);
    EXPECT_EQ(3, small.countdown());
    small.allocate(3);  // raised to 8
    EXPECT_EQ(480u, small.first_block()->remaining);
}

TEST(KtlNodePool, BlocksAreReinsertedByDecreasingRoom) {
    KTL_NODE_POOL pool;
    // Lists the room left from the first block to the last. Blocks behind the first stand by
    // decreasing room; the first itself may have less than its followers.
    auto order = [&pool] {
        std::vector<unsigned> remaining;
        for (const KTL_NODE_POOL::BLOCK* b = pool.first_block(); b != nullptr; b = b->next)
            remaining.push_back(b->remaining);
        return remaining;
    };
    pool.allocate(24);  // A: 488 left
    EXPECT_EQ((std::vector<unsigned>{488}), order());
    pool.allocate(500);  // 504: new B (8 left) leads; A follows
    EXPECT_EQ((std::vector<unsigned>{8, 488}), order());
    pool.allocate(100);  // 104, carved from the second block, which then leads
    EXPECT_EQ((std::vector<unsigned>{384, 8}), order());
    pool.allocate(400);  // new C (112 left); A goes in before the smaller B
    EXPECT_EQ((std::vector<unsigned>{112, 384, 8}), order());
    pool.allocate(112);  // exhausts C, which stays first
    EXPECT_EQ((std::vector<unsigned>{0, 384, 8}), order());
    pool.allocate(200);  // from A; the exhausted C goes to the end
    EXPECT_EQ((std::vector<unsigned>{184, 8, 0}), order());
    pool.allocate(508);  // exact 512-byte block, exhausted at once: appended
    EXPECT_EQ((std::vector<unsigned>{184, 8, 0, 0}), order());
    EXPECT_EQ(512u, pool.last_block()->size());
    // A, B and C used three of the four standard blocks. The 508 bytes, rounded to 512, reached
    // the next block size and got an exact block, which does not count.
    EXPECT_EQ(1, pool.countdown());
}

TEST(KtlNodePool, AllocationSizeClasses) {
    // The rows probe class limits: a request equal to a class keeps its size, as 64 does, and one
    // byte more moves to the next class, as 65 does to 80. 2048 and 4096 give the block sizes 2688
    // and 5376 seen above.
    const std::vector<std::pair<unsigned, unsigned>> cases = {
        {1, 8},       {8, 8},       {9, 16},      {64, 64},     {65, 80},     {128, 128},   {129, 160},
        {257, 320},   {512, 512},   {513, 640},   {1024, 1024}, {1025, 1792}, {2048, 2688}, {2689, 4032},
        {4096, 5376}, {5377, 8128}, {8128, 8128}, {8129, 8152}, {8153, 8216},
    };
    for (auto [n, size] : cases) EXPECT_EQ(size, KTL_NODE_POOL::allocation_size_class(n)) << "n = " << n;
}

}  // namespace
