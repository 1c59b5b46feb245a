/*
 * Keeps a growable array in a single 8-byte word, so an empty one needs no allocation. The word is
 * null, holds at most one small element inline, or points to an owned block that carries its own
 * size and capacity. push_back() goes from null to inline where the element type permits, and
 * otherwise through grow() to a block. erase() and clear() change only the stored size and never
 * return to null. Copying builds on a null word, while moving hands the word over and nulls the
 * source.
 */
#pragma once
// KTL_TINY_VECTOR: one word. Bit 0 of the first byte set = inline mode: the
// size (0 or 1) is the first byte >> 1 and the element sits in the upper half
// of the word. Otherwise the word points to a heap block {size, capacity,
// elements...}; a null word is the empty vector with capacity 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"

// A null word passes the mode test as heap mode, so readers check for a null block after
// is_inline().
template <class T>
class KTL_TINY_VECTOR {
    static_assert(std::is_trivially_copyable_v<T>, "KTL_TINY_VECTOR moves its elements bytewise");
    static_assert(alignof(T) <= 8, "heap elements follow two 8-byte words");

    // Header at the front of the block; its 16 bytes put the first element at offset 16.
    struct HEAP {
        std::uint64_t size;
        std::uint64_t capacity;
    };
    // Only elements of up to half a word fit inline.
    static constexpr bool HAS_INLINE = sizeof(T) <= 4 && alignof(T) <= 4;

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    KTL_TINY_VECTOR() { std::memset(m_word, 0, sizeof(m_word)); }
    KTL_TINY_VECTOR(const KTL_TINY_VECTOR& other) {
        std::memset(m_word, 0, sizeof(m_word));
        copy_from(other);
    }
    KTL_TINY_VECTOR(KTL_TINY_VECTOR&& other) noexcept {
        std::memcpy(m_word, other.m_word, sizeof(m_word));
        std::memset(other.m_word, 0, sizeof(m_word));
    }
    KTL_TINY_VECTOR& operator=(const KTL_TINY_VECTOR& other) {
        if (&other != this) {
            free_heap();
            // The word still holds the freed pointer, and copy_from() would take it for a live
            // block.
            std::memset(m_word, 0, sizeof(m_word));
            copy_from(other);
        }
        return *this;
    }
    KTL_TINY_VECTOR& operator=(KTL_TINY_VECTOR&& other) noexcept {
        if (&other != this) {
            free_heap();
            std::memcpy(m_word, other.m_word, sizeof(m_word));
            std::memset(other.m_word, 0, sizeof(m_word));
        }
        return *this;
    }
    ~KTL_TINY_VECTOR() { free_heap(); }

    bool is_inline() const { return (m_word[0] & 1u) != 0; }

    bool empty() const {
        if (is_inline()) return (m_word[0] >> 1) == 0;
        const HEAP* h = heap();
        return h == nullptr || h->size == 0;
    }
    std::size_t size() const {
        if (is_inline()) return m_word[0] >> 1;
        const HEAP* h = heap();
        return h != nullptr ? static_cast<std::size_t>(h->size) : 0;
    }
    // The inline slot counts as capacity 1.
    std::size_t capacity() const {
        if (is_inline()) return 1;
        const HEAP* h = heap();
        return h != nullptr ? static_cast<std::size_t>(h->capacity) : 0;
    }

    // Null when there is no block; begin() and end() are then both null and a loop runs zero
    // times.
    T* data() { return is_inline() ? inline_slot() : heap_elements(heap()); }
    const T* data() const { return is_inline() ? inline_slot() : heap_elements(heap()); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    void push_back(const T& value) {
        const T copy = value;
        if constexpr (HAS_INLINE) {
            // Inline is chosen only when no block exists: an emptied vector that still has one
            // keeps using it, since overwriting the word would lose the pointer.
            if (is_inline() ? (m_word[0] >> 1) == 0 : heap() == nullptr) {
                m_word[0] = 3;  // inline, size 1
                *inline_slot() = copy;
                return;
            }
        }
        const std::size_t n = size();
        // A full inline vector has size and capacity 1 and grows here to a block of 2, so past
        // this line the word always points to a block. Types too large for inline go from null to
        // 1, 2, 4.
        if (n == capacity()) grow(0);
        heap_elements(heap())[n] = copy;
        heap()->size = n + 1;
    }

    T* erase(const T* pos) {
        T* d = data();
        const std::size_t at = static_cast<std::size_t>(pos - d);
        const std::size_t n = size();
        // pos must point at an element, or the unsigned count wraps. Erasing the only inline
        // element leaves the first byte at 1: still inline, size 0, capacity 1.
        std::memmove(d + at, d + at + 1, (n - at - 1) * sizeof(T));
        set_size(n - 1);
        return d + at;
    }

    void clear() {
        // The test keeps set_size() off a null word, where it would write through a null pointer.
        if (!empty()) set_size(0);
    }

    // Moves the elements to a new heap block of capacity n (0: double the
    // capacity, or 1 from capacity 0). Shrinking is a caller's fault.
    void grow(std::size_t n = 0) {
        const std::size_t saved_capacity = capacity();
        if (n == 0) n = saved_capacity != 0 ? saved_capacity * 2 : 1;
        // An explicit n equal to the present capacity fails too, so grow(1) is refused on an
        // inline vector.
        KORVANE_CHECK(n > saved_capacity);
        const std::size_t count = size();
        HEAP* fresh = static_cast<HEAP*>(::operator new(sizeof(HEAP) + n * sizeof(T)));
        fresh->size = count;
        fresh->capacity = n;
        // Must precede set_heap(): data() may be the inline slot inside the word about to be
        // replaced.
        if (count != 0) std::memcpy(heap_elements(fresh), data(), count * sizeof(T));
        free_heap();
        set_heap(fresh);
    }

private:
    // Meaningful only outside inline mode; otherwise these bytes are a size and an element, not an
    // address.
    HEAP* heap() const {
        HEAP* h;
        std::memcpy(&h, m_word, sizeof(h));
        return h;
    }
    void set_heap(HEAP* h) { std::memcpy(m_word, &h, sizeof(h)); }
    static T* heap_elements(HEAP* h) { return h != nullptr ? reinterpret_cast<T*>(h + 1) : nullptr; }
    static const T* heap_elements(const HEAP* h) { return h != nullptr ? reinterpret_cast<const T*>(h + 1) : nullptr; }
    T* inline_slot() { return reinterpret_cast<T*>(m_word + 4); }
    const T* inline_slot() const { return reinterpret_cast<const T*>(m_word + 4); }

    void set_size(std::size_t n) {
        if (is_inline())
            m_word[0] = static_cast<unsigned char>((n << 1) | 1u);
        else
            heap()->size = n;
    }

    void free_heap() {
        // On a null word this deletes a null pointer, which does nothing. The word itself is left
        // as it was, so a caller that goes on using the object must overwrite it.
        if (!is_inline()) ::operator delete(heap());
    }

    // Called on a null word.
    void copy_from(const KTL_TINY_VECTOR& other) {
        if (other.is_inline()) {
            std::memcpy(m_word, other.m_word, sizeof(m_word));
            return;
        }
        const std::size_t n = other.size();
        // An empty source that owns a block still yields a null word; spare capacity is not
        // copied.
        if (n == 0) return;
        // Capacity is 0 here, so any n passes the check in grow() and the block holds exactly n.
        // grow() records size 0, hence the assignment after the copy.
        grow(n);
        std::memcpy(heap_elements(heap()), other.data(), n * sizeof(T));
        heap()->size = n;
    }

    alignas(8) unsigned char m_word[8];
};
