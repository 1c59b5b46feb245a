#pragma once
// An array of plain values whose storage comes zero-filled from the system
// (an anonymous mapping), for arrays by site or by routing element of a
// whole device of which a run touches a few places: a page that is never
// written costs neither the time of its first touch nor memory, where a
// std::vector writes every value it is resized to (duskar_m1's 5.8 million
// routing elements: a small design's port translation spent most of its
// time in the page faults of zeroing two such arrays).
//
// Values past the size read as zero whenever the array grows again: a
// shrink zeroes what it drops (handing whole pages back to the system,
// which maps them zeroed again on their next touch).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace suite {

namespace zeroed_detail {
// Zero-filled mapping of at least bytes (rounded up to pages); throws
// std::bad_alloc when the system refuses.
void* map(std::size_t* bytes);
void unmap(void* data, std::size_t bytes);
// The mapping grown to at least *bytes (moved where it must be; the new
// pages zero-filled).
void* grow(void* data, std::size_t old_bytes, std::size_t* bytes);
// Zeroes [data, data + bytes), handing the whole pages inside it back.
void zero(void* data, std::size_t bytes);
// Copies [from, from + bytes) onto zero-filled to, leaving pages that are
// all zero in from untouched in to.
void copy_nonzero(void* to, const void* from, std::size_t bytes);
}  // namespace zeroed_detail

template <class T>
class ZEROED_VECTOR {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "plain values only");

public:
    ZEROED_VECTOR() = default;
    ~ZEROED_VECTOR() { release(); }
    ZEROED_VECTOR(const ZEROED_VECTOR& other) { *this = other; }
    ZEROED_VECTOR& operator=(const ZEROED_VECTOR& other) {
        if (this == &other) return *this;
        release();
        if (other.m_size > 0) {
            reserve(other.m_size);
            zeroed_detail::copy_nonzero(m_data, other.m_data, other.m_size * sizeof(T));
            m_size = other.m_size;
        }
        return *this;
    }
    ZEROED_VECTOR(ZEROED_VECTOR&& other) noexcept { swap(other); }
    ZEROED_VECTOR& operator=(ZEROED_VECTOR&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }
    void swap(ZEROED_VECTOR& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_bytes, other.m_bytes);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    // Room for n values without moving the array (address space only).
    void reserve(std::size_t n) {
        if (n <= m_capacity) return;
        std::size_t bytes = n * sizeof(T);
        m_data = static_cast<T*>(m_data == nullptr ? zeroed_detail::map(&bytes)
                                                   : zeroed_detail::grow(m_data, m_bytes, &bytes));
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
    }
    // n values; those added read as zero.
    void resize(std::size_t n) {
        if (n > m_capacity) reserve(std::max(n, m_capacity + m_capacity / 2));
        if (n < m_size) zeroed_detail::zero(m_data + n, (m_size - n) * sizeof(T));
        m_size = n;
    }
    // Empty, the storage kept (zeroed).
    void clear() { resize(0); }
    // n zero values.
    void assign_zero(std::size_t n) {
        clear();
        resize(n);
    }

private:
    void release() {
        if (m_data != nullptr) zeroed_detail::unmap(m_data, m_bytes);
        m_data = nullptr;
        m_size = m_capacity = m_bytes = 0;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_bytes = 0;
};

}  // namespace suite
