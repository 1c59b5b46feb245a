#pragma once
// KTL_INT_SET_T: set of unsigned integers kept as 64-bit masks in a
// KTL::DENSE_HASH keyed by value >> 6. Iteration visits the occupied slots in
// slot order and, within a slot, the set bits from bit 0 to bit 63.
#include <cstdint>

#include "h/ktl_dense_hash_sys.h"

template <class T, class TABLE>
class KTL_INT_SET_T {
public:
    using value_type = T;

    class const_iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;

        T operator*() const {
            return static_cast<T>((static_cast<std::uint64_t>(m_table->slot_entry(m_slot).first) << 6) | m_bit);
        }
        const_iterator& operator++() {
            advance(m_bit + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return m_slot == other.m_slot && m_bit == other.m_bit; }

    private:
        friend class KTL_INT_SET_T;
        const_iterator(const TABLE* table, std::uint32_t slot) : m_table(table), m_slot(slot) {}

        // Next set bit at or after bit in the current slot, else bit 0 onwards
        // of the next occupied slot; the end is (capacity, 0).
        void advance(std::uint32_t bit) {
            while (m_slot < m_table->capacity()) {
                if (bit < 64) {
                    const std::uint64_t rest = m_table->slot_entry(m_slot).second >> bit;
                    if (rest != 0) {
                        m_bit = bit + static_cast<std::uint32_t>(__builtin_ctzll(rest));
                        return;
                    }
                }
                m_slot = m_table->next_occupied(m_slot + 1);
                bit = 0;
            }
            m_bit = 0;
        }

        const TABLE* m_table = nullptr;
        std::uint32_t m_slot = 0;
        std::uint32_t m_bit = 0;
    };
    using iterator = const_iterator;

    // True when value was not yet in the set.
    bool insert(T value) {
        typename TABLE::mapped_type& mask = m_table.find_or_insert(chunk_of(value));
        const std::uint64_t bit = bit_of(value);
        if (mask & bit) return false;
        mask |= bit;
        ++m_size;
        return true;
    }

    bool contains(T value) const {
        auto it = m_table.find(chunk_of(value));
        return it != m_table.end() && (it->second & bit_of(value)) != 0;
    }

    // An emptied chunk leaves the table, so iteration never meets a zero mask.
    bool erase(T value) {
        auto it = m_table.find(chunk_of(value));
        const std::uint64_t bit = bit_of(value);
        if (it == m_table.end() || (it->second & bit) == 0) return false;
        it->second &= ~bit;
        if (it->second == 0) m_table.erase(chunk_of(value));
        --m_size;
        return true;
    }

    void clear() {
        m_table.clear();
        m_size = 0;
    }

    std::uint64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const TABLE& table() const { return m_table; }

    const_iterator begin() const {
        const_iterator it(&m_table, m_table.next_occupied(0));
        it.advance(0);
        return it;
    }
    const_iterator end() const { return const_iterator(&m_table, m_table.capacity()); }

private:
    static auto chunk_of(T value) { return static_cast<typename TABLE::key_type>(value >> 6); }
    static std::uint64_t bit_of(T value) { return std::uint64_t{1} << (value & 63); }

    TABLE m_table;
    std::uint64_t m_size = 0;
};
