/*
 * Holds a growable array that starts inside the object and moves to one owned heap block when it
 * outgrows it. Accessors ask the mode bit first, so the same calls serve both modes, and
 * iteration, indexing and edits all go through data() and size(). Writers that add elements call
 * grow() when capacity runs out, then write, then record the new size. Once on the heap, a vector
 * stays there through erase(), clear() and copy assignment; only a move can bring it back inline.
 */
#pragma once
// KTL_SMALL_VECTOR: three words. Bit 0 of the first byte set = inline mode:
// the size is the first byte >> 1 and the elements follow from the second
// word on (16 bytes, two 8-byte elements). Bit 0 clear = heap mode: the three
// words are begin, end and end of capacity. Other headers read this layout
// directly (the atom terminal-slot arrays), so it must not change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// The mode test relies on little-endian byte order and on heap blocks starting at even addresses:
// the first byte of the begin pointer then has bit 0 clear.
template <class T>
class KTL_SMALL_VECTOR {
    static_assert(std::is_trivially_copyable_v<T>, "KTL_SMALL_VECTOR moves its elements bytewise");
    static_assert(alignof(T) <= 8, "inline elements are word aligned");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    // 4 for 4-byte elements, 2 for 8-byte ones; an element over 16 bytes gives 0, so its first
    // push_back goes straight to the heap.
    static constexpr std::size_t INLINE_CAPACITY = 16 / sizeof(T);

    KTL_SMALL_VECTOR() { set_inline_size(0); }
    KTL_SMALL_VECTOR(const KTL_SMALL_VECTOR& other) {
        // The words are still uninitialised here, and assign_from() reads the mode bit and may
        // free a block, so a valid empty state must come first.
        set_inline_size(0);
        assign_from(other);
    }
    KTL_SMALL_VECTOR(KTL_SMALL_VECTOR&& other) noexcept {
        std::memcpy(m_words, other.m_words, sizeof(m_words));
        // A heap block now belongs to this object; resetting the source keeps its destructor from
        // freeing it again.
        other.set_inline_size(0);
    }
    KTL_SMALL_VECTOR& operator=(const KTL_SMALL_VECTOR& other) {
        if (&other != this) assign_from(other);
        return *this;
    }
    KTL_SMALL_VECTOR& operator=(KTL_SMALL_VECTOR&& other) noexcept {
        if (&other != this) {
            free_heap();
            std::memcpy(m_words, other.m_words, sizeof(m_words));
            other.set_inline_size(0);
        }
        return *this;
    }
    ~KTL_SMALL_VECTOR() { free_heap(); }

    bool is_inline() const { return (m_words[0] & 1u) != 0; }

    bool empty() const {
        // The first byte is 1 at size 0 and 3 at size 1.
        if (is_inline()) return m_words[0] < 2;
        return heap_end() - heap_begin() < 1;
    }
    std::size_t size() const {
        return is_inline() ? static_cast<std::size_t>(m_words[0] >> 1)
                           : static_cast<std::size_t>(heap_end() - heap_begin());
    }
    std::size_t capacity() const {
        return is_inline() ? INLINE_CAPACITY : static_cast<std::size_t>(heap_cap() - heap_begin());
    }

    T* data() { return is_inline() ? inline_data() : heap_begin(); }
    const T* data() const { return is_inline() ? inline_data() : heap_begin(); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    void push_back(const T& value) {
        const T copy = value;  // value may live in our own storage
        const std::size_t n = size();
        if (n == capacity()) grow(n + 1);
        data()[n] = copy;
        set_size(n + 1);
    }

    T* insert(const T* pos, const T& value) {
        const T copy = value;
        // Kept as an index because grow() may free the block pos points into. pos may be end();
        // then nothing is shifted.
        const std::size_t at = static_cast<std::size_t>(pos - data());
        const std::size_t n = size();
        if (n == capacity()) grow(n + 1);
        T* d = data();
        std::memmove(d + at + 1, d + at, (n - at) * sizeof(T));
        d[at] = copy;
        set_size(n + 1);
        return d + at;
    }

    T* erase(const T* pos) {
        T* d = data();
        const std::size_t at = static_cast<std::size_t>(pos - d);
        const std::size_t n = size();
        // pos must point at an element: for end() the unsigned count n - at - 1 would wrap around.
        std::memmove(d + at, d + at + 1, (n - at - 1) * sizeof(T));
        set_size(n - 1);
        return d + at;
    }

    // Keeps the mode and the storage.
    void clear() { set_size(0); }

    void resize(std::size_t n, const T& value = T()) {
        const T copy = value;
        const std::size_t old = size();
        if (n > capacity()) grow(n);
        T* d = data();
        // Runs only when growing; a smaller n just lowers the size and keeps the storage.
        for (std::size_t i = old; i < n; ++i) d[i] = copy;
        set_size(n);
    }

private:
    T* inline_data() { return reinterpret_cast<T*>(m_words + 8); }
    const T* inline_data() const { return reinterpret_cast<const T*>(m_words + 8); }
    T* word_ptr(int i) const {
        T* p;
        std::memcpy(&p, m_words + 8 * i, sizeof(p));
        return p;
    }
    void set_word_ptr(int i, T* p) { std::memcpy(m_words + 8 * i, &p, sizeof(p)); }
    T* heap_begin() const { return word_ptr(0); }
    T* heap_end() const { return word_ptr(1); }
    T* heap_cap() const { return word_ptr(2); }

    void set_inline_size(std::size_t n) {
        std::memset(m_words, 0, 8);
        m_words[0] = static_cast<unsigned char>((n << 1) | 1u);
    }
    void set_size(std::size_t n) {
        if (is_inline())
            m_words[0] = static_cast<unsigned char>((n << 1) | 1u);
        else
            set_word_ptr(1, heap_begin() + n);
    }

    // Moves to (a larger) heap block of at least `needed` elements.
    void grow(std::size_t needed) {
        // Two inline 8-byte elements and a third give capacity 4, then 8; a resize to 100 from
        // there takes exactly 100.
        std::size_t cap = capacity() * 2;
        if (cap < needed) cap = needed;
        if (cap < 4) cap = 4;
        const std::size_t n = size();
        T* fresh = static_cast<T*>(::operator new(cap * sizeof(T)));
        // Must come before the pointer writes below, which overwrite the second and third words
        // where inline elements sit. free_heap() likewise still needs the old mode bit and begin
        // pointer.
        if (n != 0) std::memcpy(fresh, data(), n * sizeof(T));
        free_heap();
        set_word_ptr(0, fresh);
        set_word_ptr(1, fresh + n);
        set_word_ptr(2, fresh + cap);
    }

    void free_heap() {
        if (!is_inline()) ::operator delete(heap_begin());
    }

    void assign_from(const KTL_SMALL_VECTOR& other) {
        const std::size_t n = other.size();
        // Storage that is large enough is reused, so a heap vector given a short list keeps its
        // block.
        if (n > capacity()) {
            free_heap();
            // The words still hold the freed pointer; going inline stops grow() from copying out
            // of it or freeing it again.
            set_inline_size(0);
            if (n > INLINE_CAPACITY) grow(n);
        }
        if (n != 0) std::memcpy(data(), other.data(), n * sizeof(T));
        set_size(n);
    }

    alignas(8) unsigned char m_words[24];
};
