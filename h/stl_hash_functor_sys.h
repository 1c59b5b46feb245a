#pragma once
// Hash for the standard unordered containers: the multiplicative generator
// 16807 modulo 2^31 - 1, in 32-bit arithmetic without a division.
#include <cstddef>
#include <cstdint>

template <class K>
struct STL_HASH_FUNCTOR;

template <>
struct STL_HASH_FUNCTOR<int> {
    std::size_t operator()(int key) const {
        const std::uint32_t k = static_cast<std::uint32_t>(key);
        const std::uint32_t hi = (k >> 16) * 16807u;
        std::uint32_t r = (k & 0xFFFFu) * 16807u + ((hi & 0x7FFFu) << 16) + (hi >> 15);
        if (r > 0x7FFFFFFFu) r -= 0x7FFFFFFFu;
        return r;
    }
};
