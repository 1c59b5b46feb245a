#pragma once
// Hash traits of the KTL tables: a raw 32-bit hash and key equality. Each
// table turns the raw hash into a position its own way.
#include <cstddef>
#include <cstdint>
#include <string>

// Characters are folded in as signed bytes, so that a table built by any of
// the libraries finds the same bucket for a key with bytes above 127.
inline std::uint32_t ktl_string_hash(const char* text, std::size_t length) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
        h ^= c + (h << 5) + (h >> 2);
    }
    return h;
}

template <class K, class ENABLE = void>
struct KTL_OPS;

template <>
struct KTL_OPS<int, void> {
    static std::uint32_t hash(int key) { return static_cast<std::uint32_t>(key); }
    static bool equal(int a, int b) { return a == b; }
};

template <>
struct KTL_OPS<unsigned int, void> {
    static std::uint32_t hash(unsigned int key) { return key; }
    static bool equal(unsigned int a, unsigned int b) { return a == b; }
};

// Objects are at least 8-byte aligned: the low three address bits carry nothing.
template <class T>
struct KTL_OPS<T*, void> {
    static std::uint32_t hash(const T* key) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key) >> 3);
    }
    static bool equal(const T* a, const T* b) { return a == b; }
};

template <>
struct KTL_OPS<std::string, void> {
    static std::uint32_t hash(const std::string& key) { return ktl_string_hash(key.data(), key.size()); }
    static bool equal(const std::string& a, const std::string& b) { return a == b; }
};
