// KTL_SMALL_VECTOR, KTL_TINY_VECTOR and KTL_BOOL_VECTOR: layouts, mode
// switches and growth.
#include <cstdint>
#include <cstring>
#include <vector>

#include "h/ktl_bool_vector_sys.h"
#include "h/ktl_small_vector_sys.h"
#include "h/ktl_tiny_vector_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using KtlVectorsTest = suite_test::WORLD_TEST;

// Copies out the first byte of the object itself, where both vector classes keep the inline bit
// (bit 0) and, while inline, the size above it.
template <class V>
unsigned char first_byte(const V& v) {
    unsigned char b;
    std::memcpy(&b, &v, 1);
    return b;
}

// Reads the i-th 8-byte word of the object's own storage; i must stay below sizeof(V) / 8.
template <class V>
std::uintptr_t word(const V& v, int i) {
    std::uintptr_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&v) + 8 * i, sizeof(w));
    return w;
}

// Widens the elements to long so that vectors of int and of long compare against the same expected
// type.
template <class V>
std::vector<long> contents(const V& v) {
    std::vector<long> out;
    for (auto x : v) out.push_back(static_cast<long>(x));
    return out;
}

TEST_F(KtlVectorsTest, SmallVectorHoldsTwoWordsInlineThenMovesToTheHeap) {
    using SV = KTL_SMALL_VECTOR<long>;
    // One word for size and mode plus two words of elements; the heap form lays its three pointers
    // over the same 24 bytes.
    static_assert(sizeof(SV) == 24);
    SV v;
    EXPECT_TRUE(v.is_inline());
    EXPECT_TRUE(v.empty());
    // The byte is size * 2 + 1 while inline, so an empty vector reads 1.
    EXPECT_EQ(1, first_byte(v));
    v.push_back(10);
    v.push_back(20);
    EXPECT_TRUE(v.is_inline());
    EXPECT_EQ(5, first_byte(v));  // size 2, inline bit
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&v) + 8, reinterpret_cast<std::uintptr_t>(v.data()));

    // Element 0 lies in word 1, which the heap form reuses for its end pointer, so the argument's
    // value must be taken before the switch overwrites it.
    v.push_back(v[0]);  // the element's own storage moves while growing
    EXPECT_FALSE(v.is_inline());
    // The first word is now the begin pointer, whose low bit is clear because of alignment; that
    // is how the two modes are told apart.
    EXPECT_EQ(0, first_byte(v) & 1);
    // Heap words: begin, end, end of capacity.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()), word(v, 0));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data() + 3), word(v, 1));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data() + v.capacity()), word(v, 2));
    EXPECT_EQ((std::vector<long>{10, 20, 10}), contents(v));

    v.erase(v.begin() + 1);
    EXPECT_EQ((std::vector<long>{10, 10}), contents(v));
    v.insert(v.begin(), 5);
    EXPECT_EQ((std::vector<long>{5, 10, 10}), contents(v));
    // Only the two new places get the fill value.
    v.resize(5, 7);
    EXPECT_EQ((std::vector<long>{5, 10, 10, 7, 7}), contents(v));
    v.resize(1);
    EXPECT_EQ((std::vector<long>{5}), contents(v));
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(v.is_inline());  // keeps its storage
}

TEST_F(KtlVectorsTest, SmallVectorCopyAndMove) {
    KTL_SMALL_VECTOR<int> big;  // four ints inline
    EXPECT_EQ(4u, KTL_SMALL_VECTOR<int>::INLINE_CAPACITY);
    for (int i = 0; i < 6; ++i) big.push_back(i);
    KTL_SMALL_VECTOR<int> small;
    small.push_back(9);

    // The copy gets its own block, with the same contents at a different address.
    KTL_SMALL_VECTOR<int> copy(big);
    EXPECT_FALSE(copy.is_inline());
    EXPECT_NE(big.data(), copy.data());
    EXPECT_EQ(contents(big), contents(copy));
    // Assigning a short inline vector must replace all six elements held on the heap.
    copy = small;
    EXPECT_EQ((std::vector<long>{9}), contents(copy));
    KTL_SMALL_VECTOR<int> inline_copy(small);
    EXPECT_TRUE(inline_copy.is_inline());

    // Moving a heap vector hands over its block: the address stays the same through both moves,
    // and the source returns to the empty inline state.
    const int* heap = big.data();
    KTL_SMALL_VECTOR<int> moved(std::move(big));
    EXPECT_EQ(heap, moved.data());
    EXPECT_TRUE(big.empty());
    EXPECT_TRUE(big.is_inline());
    small = std::move(moved);
    EXPECT_EQ(6u, small.size());
    EXPECT_EQ(heap, small.data());
}

// The single word is null, an inline element tagged by bit 0, or a pointer to a heap block. The
// steps below go through all three.
TEST_F(KtlVectorsTest, TinyVectorIsOneWord) {
    using TV = KTL_TINY_VECTOR<int>;
    static_assert(sizeof(TV) == 8);
    TV v;
    EXPECT_EQ(0u, word(v, 0));  // null: empty, capacity 0
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(0u, v.capacity());

    v.push_back(-7);
    EXPECT_TRUE(v.is_inline());
    // Size 1 and the inline bit: 1 * 2 + 1 = 3. The element itself takes the upper four bytes.
    EXPECT_EQ(3, first_byte(v));
    int upper;
    std::memcpy(&upper, reinterpret_cast<const unsigned char*>(&v) + 4, 4);
    EXPECT_EQ(-7, upper);
    EXPECT_EQ(1u, v.capacity());

    v.push_back(8);  // inline capacity 1 doubles to a heap block of 2
    EXPECT_FALSE(v.is_inline());
    EXPECT_EQ(2u, v.capacity());
    // The block starts with two 64-bit counters ahead of the elements, since the vector's one word
    // has no room for them.
    const auto* block = reinterpret_cast<const std::uint64_t*>(word(v, 0));
    EXPECT_EQ(2u, block[0]);  // size
    EXPECT_EQ(2u, block[1]);  // capacity
    v.push_back(9);
    EXPECT_EQ(4u, v.capacity());
    EXPECT_EQ((std::vector<long>{-7, 8, 9}), contents(v));

    v.erase(v.begin());
    EXPECT_EQ((std::vector<long>{8, 9}), contents(v));
    v.erase(v.begin());
    v.erase(v.begin());
    EXPECT_TRUE(v.empty());
    // Erasing down to empty keeps the block, so the capacity stays 4.
    EXPECT_EQ(4u, v.capacity());

    TV one;
    one.push_back(1);
    one.erase(one.begin());
    EXPECT_TRUE(one.is_inline());
    EXPECT_TRUE(one.empty());
    // Empty but inline reads 1 (size 0 plus the bit), which is distinct from the null word of a
    // new vector.
    EXPECT_EQ(1, first_byte(one));
}

TEST_F(KtlVectorsTest, TinyVectorGrowthMustEnlarge) {
    KTL_TINY_VECTOR<int> v;
    // An argument of 0 leaves the new capacity to the vector, so it passes here although it does
    // not exceed the current capacity of 0.
    v.grow(0);  // from capacity 0 to a heap block of 1
    EXPECT_FALSE(v.is_inline());
    EXPECT_EQ(1u, v.capacity());
    EXPECT_TRUE(v.empty());
    v.push_back(3);
    // Any other request must be strictly above the current capacity; asking for 1 when there is 1
    // is an error.
    EXPECT_INTERNAL_ERROR_IN(v.grow(1), "n > saved_capacity", "FDRGN");
    v.grow(8);
    EXPECT_EQ(8u, v.capacity());
    EXPECT_EQ((std::vector<long>{3}), contents(v));

    KTL_TINY_VECTOR<int> inl;
    inl.push_back(1);
    EXPECT_INTERNAL_ERROR(inl.grow(1), "n > saved_capacity");  // the inline slot counts as 1
}

TEST_F(KtlVectorsTest, TinyVectorCopyAndMove) {
    KTL_TINY_VECTOR<int> heap;
    for (int i = 0; i < 5; ++i) heap.push_back(i);
    KTL_TINY_VECTOR<int> inl;
    inl.push_back(42);

    KTL_TINY_VECTOR<int> a(heap);
    EXPECT_EQ(contents(heap), contents(a));
    EXPECT_NE(heap.data(), a.data());
    // Assigning an inline vector over a heap one also changes the mode of the target.
    a = inl;
    EXPECT_TRUE(a.is_inline());
    EXPECT_EQ((std::vector<long>{42}), contents(a));

    KTL_TINY_VECTOR<int> b(std::move(heap));
    EXPECT_EQ(5u, b.size());
    EXPECT_TRUE(heap.empty());
    // The source is left as the null word, so its capacity is 0 rather than the inline 1.
    EXPECT_EQ(0u, heap.capacity());
    a = std::move(b);
    EXPECT_EQ(5u, a.size());
    EXPECT_TRUE(b.empty());

    // Elements wider than half a word never go inline.
    KTL_TINY_VECTOR<long> wide;
    // The first element goes straight to a heap block of 1. The value needs more than 32 bits, so
    // a truncated store would show.
    wide.push_back(1L << 40);
    EXPECT_FALSE(wide.is_inline());
    EXPECT_EQ(1u, wide.capacity());
    EXPECT_EQ(1L << 40, wide[0]);
}

// Scans every allocated word rather than stopping at size(), so a stray bit left beyond the size
// shows up in the result.
std::vector<unsigned> set_bits(const KTL_BOOL_VECTOR& v) {
    std::vector<unsigned> out;
    for (unsigned w = 0; w < v.capacity_words(); ++w)
        for (unsigned b = 0; b < 32; ++b)
            if ((v.words()[w] >> b) & 1u) out.push_back(w * 32 + b);
    return out;
}

// The indices from 'from' up to but not including 'to'.
std::vector<unsigned> range(unsigned from, unsigned to) {
    std::vector<unsigned> out;
    for (unsigned i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST_F(KtlVectorsTest, BoolVectorGrowsAndKeepsBitsBeyondTheSizeClear) {
    KTL_BOOL_VECTOR v;
    v.resize(40, false);
    EXPECT_EQ(2u, v.capacity_words());
    v.set(3);
    v.set(39);
    // The fill value applies to the new bits 40 to 69 alone, including the rest of the half-used
    // second word; 70 bits need three words.
    v.resize(70, true);
    EXPECT_EQ(70u, v.size());
    EXPECT_EQ(3u, v.capacity_words());
    std::vector<unsigned> expected = {3, 39};
    for (unsigned i : range(40, 70)) expected.push_back(i);
    EXPECT_EQ(expected, set_bits(v));
    EXPECT_TRUE(v[45]);
    EXPECT_FALSE(v[4]);

    v.resize(35, false);  // bits 35.. go, the storage stays
    EXPECT_EQ(3u, v.capacity_words());
    EXPECT_EQ((std::vector<unsigned>{3}), set_bits(v));
    // Growing again exposes the range where bit 39 was set; it must read as clear.
    v.resize(70, false);
    EXPECT_EQ((std::vector<unsigned>{3}), set_bits(v));

    // The fill value has no effect on a shrink.
    v.resize(10, true);
    v.resize(0, false);  // every word cleared
    EXPECT_TRUE(set_bits(v).empty());
    EXPECT_EQ(0u, v.size());

    // 33 bits reach one bit into the second word, so both the full-word and the partial-word fill
    // are exercised.
    v.resize(33, true);
    EXPECT_EQ(range(0, 33), set_bits(v));
    KTL_BOOL_VECTOR copy(v);
    v.set(0, false);
    EXPECT_TRUE(copy[0]);
    KTL_BOOL_VECTOR moved(std::move(copy));
    EXPECT_EQ(33u, moved.size());
    EXPECT_EQ(0u, copy.size());
}

}  // namespace
