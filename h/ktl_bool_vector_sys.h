/*
 * Packs flags into an owned array of 32-bit words that grows on demand and is kept when the size
 * drops. Growth relies on the unused bits already being zero, so resize wipes the bits it cuts off
 * and callers of set must stay below the size. Copying clones the whole word array, while moving
 * hands it over and leaves the source empty and usable.
 */
#pragma once
// KTL_BOOL_VECTOR: growable bit vector. Bit i is bit i % 32 of word i / 32;
// bits at and beyond the size are kept zero.
#include <cstdint>
#include <cstring>

class KTL_BOOL_VECTOR {
public:
    KTL_BOOL_VECTOR() = default;
    KTL_BOOL_VECTOR(const KTL_BOOL_VECTOR& other) { copy_from(other); }
    KTL_BOOL_VECTOR(KTL_BOOL_VECTOR&& other) noexcept
        : m_words(other.m_words), m_size(other.m_size), m_capacity(other.m_capacity) {
        other.m_words = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }
    KTL_BOOL_VECTOR& operator=(const KTL_BOOL_VECTOR& other) {
        if (&other != this) {
            // The fields are reset before copying because copy_from frees nothing, and so that a
            // failed allocation leaves a valid empty vector.
            delete[] m_words;
            m_words = nullptr;
            m_size = 0;
            m_capacity = 0;
            copy_from(other);
        }
        return *this;
    }
    KTL_BOOL_VECTOR& operator=(KTL_BOOL_VECTOR&& other) noexcept {
        if (&other != this) {
            delete[] m_words;
            m_words = other.m_words;
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            other.m_words = nullptr;
            other.m_size = 0;
            other.m_capacity = 0;
        }
        return *this;
    }
    ~KTL_BOOL_VECTOR() { delete[] m_words; }

    std::uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint32_t capacity_words() const { return m_capacity; }
    const std::uint32_t* words() const { return m_words; }

    bool operator[](std::uint32_t i) const { return (m_words[i >> 5] >> (i & 31)) & 1u; }
    // The index is not checked. A bit set at or beyond the size would turn up as true after a
    // later resize that asked for false.
    void set(std::uint32_t i, bool value = true) {
        if (value)
            m_words[i >> 5] |= 1u << (i & 31);
        else
            m_words[i >> 5] &= ~(1u << (i & 31));
    }

    void resize(std::uint32_t n, bool value = false) {
        const std::uint32_t old = m_size;
        if (n < old) {
            if (n == 0)
                std::memset(m_words, 0, sizeof(std::uint32_t) * m_capacity);
            else
                clear_bits(n, old);
        }
        // The sum is taken in 64 bits so that a size near the 32-bit limit cannot wrap. 33 bits
        // need (33 + 31) / 32 = 2 words.
        const std::uint32_t need = static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) + 31) / 32);
        if (need > m_capacity) {
            // The zeroed array makes new bits read as false without further work.
            std::uint32_t* fresh = new std::uint32_t[need]();
            if (m_capacity != 0) std::memcpy(fresh, m_words, sizeof(std::uint32_t) * m_capacity);
            delete[] m_words;
            m_words = fresh;
            m_capacity = need;
        }
        m_size = n;
        if (value && n > old) set_bits(old, n);
    }

private:
    // Bits [from, to).
    void clear_bits(std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) set(i, false);
    }
    // Goes bit by bit to a word boundary, then by whole words, then bit by bit again: for [5, 70)
    // bits 5 to 31, word 1, then bits 64 to 69.
    void set_bits(std::uint32_t from, std::uint32_t to) {
        std::uint32_t i = from;
        for (; i < to && (i & 31) != 0; ++i) set(i, true);
        for (; i + 32 <= to; i += 32) m_words[i >> 5] = 0xFFFFFFFFu;
        for (; i < to; ++i) set(i, true);
    }
    // Overwrites m_words, so the vector must own no array on entry.
    void copy_from(const KTL_BOOL_VECTOR& other) {
        if (other.m_capacity != 0) {
            m_words = new std::uint32_t[other.m_capacity];
            std::memcpy(m_words, other.m_words, sizeof(std::uint32_t) * other.m_capacity);
        }
        m_size = other.m_size;
        m_capacity = other.m_capacity;
    }

    std::uint32_t* m_words = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};
