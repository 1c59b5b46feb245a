/*
 * Picks prime bucket counts for hash tables: a size is raised by half in 64 bits, then walked
 * upward to the next prime.
 */
#include "suite/base/ktl_extra.h"

#include <cstdint>

namespace {

constexpr std::uint64_t LARGEST_U32_PRIME = 4294967291ull;

bool is_prime(std::uint64_t n) {
    if (n < 2) return false;
    if (n % 2 == 0) return n == 2;
    for (std::uint64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}

unsigned next_prime_from(std::uint64_t n) {
    // Stopping at the largest 32-bit prime keeps the casts to unsigned from cutting off high bits.
    if (n >= LARGEST_U32_PRIME) return static_cast<unsigned>(LARGEST_U32_PRIME);
    while (!is_prime(n)) ++n;
    return static_cast<unsigned>(n);
}

// Half again as many, and at least one more, so a grown table never keeps its size.
unsigned grow_by_half(unsigned n) {
    // For 8 this gives 12, then prime 13; 0 and 1 both end at 2.
    std::uint64_t want = static_cast<std::uint64_t>(n) + n / 2;
    if (want <= n) want = static_cast<std::uint64_t>(n) + 1;
    return next_prime_from(want);
}

}  // namespace

unsigned ktl_hash_lite_get_next_prime(unsigned n) { return next_prime_from(n); }

unsigned ktl_hash_lite_50_percent_increase_size(unsigned n) { return grow_by_half(n); }

unsigned ktl_hash_50_percent_increase_size(unsigned n) { return grow_by_half(n); }
