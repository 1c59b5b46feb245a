#pragma once
// Views of a port-map container: the store test, the decoding of its store
// list, and the store iterator that walks the stores of one map type.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "h/u2b2_port_map_detail_sys.h"
#include "suite/dev/u2b2.h"

inline bool U2B2_PORT_MAP_CONTAINER::has_type(const U2B2_PORT_MAP_STORE& store, U2B2_PORT_MAP_TYPE_ENUM type) {
    return store.type == type;
}

inline std::uint32_t U2B2_PORT_MAP_CONTAINER::storage_to_value(const U2B2_PORT_MAP_STORE& store) { return store.value; }

inline bool U2B2_PORT_MAP_CONTAINER::is_single_elem() const { return m_is_single; }

inline bool U2B2_PORT_MAP_CONTAINER::has_stores() const { return m_is_single || m_list != nullptr; }

// A tagged array (bit 0 of the first word set) holds its stores after the
// tag; otherwise the first two words are the begin and end of a heap range.
inline const U2B2_PORT_MAP_STORE* U2B2_PORT_MAP_CONTAINER::list_begin() const {
    if (m_list == nullptr) return nullptr;
    if ((m_list[0] & 1u) != 0) return reinterpret_cast<const U2B2_PORT_MAP_STORE*>(m_list + 1);
    return reinterpret_cast<const U2B2_PORT_MAP_STORE*>(m_list[0]);
}

inline const U2B2_PORT_MAP_STORE* U2B2_PORT_MAP_CONTAINER::list_end() const {
    if (m_list == nullptr) return nullptr;
    if ((m_list[0] & 1u) != 0) return list_begin() + (m_list[0] >> 1);
    return reinterpret_cast<const U2B2_PORT_MAP_STORE*>(m_list[1]);
}

// Walks the stores of one map type. A single-element container is walked
// through the validity flag; a store list through the current store.
class U2B2_PORT_MAP_STORE_ITERATOR {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = U2B2_PORT_MAP_STORE;
    using difference_type = std::ptrdiff_t;
    using pointer = const U2B2_PORT_MAP_STORE*;
    using reference = const U2B2_PORT_MAP_STORE&;

    U2B2_PORT_MAP_STORE_ITERATOR() = default;
    U2B2_PORT_MAP_STORE_ITERATOR(const U2B2_PORT_MAP_CONTAINER* container, const U2B2_PORT_MAP_STORE* current,
                                 U2B2_PORT_MAP_TYPE_ENUM type, bool valid)
        : m_container(container), m_current(current), m_type(type), m_valid(valid) {
        settle();
    }

    reference operator*() const { return *m_current; }
    pointer operator->() const { return m_current; }

    U2B2_PORT_MAP_STORE_ITERATOR& operator++() {
        if (m_container != nullptr && m_container->is_single_elem())
            m_valid = false;
        else
            ++m_current;
        settle();
        return *this;
    }
    U2B2_PORT_MAP_STORE_ITERATOR operator++(int) {
        U2B2_PORT_MAP_STORE_ITERATOR before = *this;
        ++*this;
        return before;
    }

    bool operator==(const U2B2_PORT_MAP_STORE_ITERATOR& o) const {
        return m_container == o.m_container && m_current == o.m_current && m_valid == o.m_valid;
    }
    bool operator!=(const U2B2_PORT_MAP_STORE_ITERATOR& o) const { return !(*this == o); }

    const U2B2_PORT_MAP_CONTAINER* container() const { return m_container; }
    U2B2_PORT_MAP_TYPE_ENUM wanted_type() const { return m_type; }
    bool is_valid() const { return m_valid; }

private:
    // Moves forward from the current store (inclusive) to the first store of
    // the wanted type, or to the end of the list.
    void settle() {
        if (m_container == nullptr) return;
        if (m_container->is_single_elem()) {
            if (m_valid && !U2B2_PORT_MAP_CONTAINER::has_type(*m_current, m_type)) m_valid = false;
            return;
        }
        if (!m_container->has_stores()) return;
        const U2B2_PORT_MAP_STORE* end = m_container->list_end();
        while (m_current != end && !U2B2_PORT_MAP_CONTAINER::has_type(*m_current, m_type)) ++m_current;
    }

    const U2B2_PORT_MAP_CONTAINER* m_container = nullptr;
    const U2B2_PORT_MAP_STORE* m_current = nullptr;
    U2B2_PORT_MAP_TYPE_ENUM m_type = U2B2_PORT_MAP_TYPE_NONE;
    bool m_valid = false;
};

inline U2B2_PORT_MAP_STORE_ITERATOR U2B2_PORT_MAP_CONTAINER::begin(U2B2_PORT_MAP_TYPE_ENUM type) const {
    if (m_is_single) return U2B2_PORT_MAP_STORE_ITERATOR(this, &m_single, type, true);
    return U2B2_PORT_MAP_STORE_ITERATOR(this, list_begin(), type, false);
}

inline U2B2_PORT_MAP_STORE_ITERATOR U2B2_PORT_MAP_CONTAINER::end(U2B2_PORT_MAP_TYPE_ENUM type) const {
    if (m_is_single) return U2B2_PORT_MAP_STORE_ITERATOR(this, &m_single, type, false);
    return U2B2_PORT_MAP_STORE_ITERATOR(this, list_end(), type, false);
}

// The stores of one logical port and map type.
struct U2B2_PORT_MAP_RANGE {
    U2B2_PORT_MAP_STORE_ITERATOR first;
    U2B2_PORT_MAP_STORE_ITERATOR last;
    U2B2_PORT_MAP_STORE_ITERATOR begin() const { return first; }
    U2B2_PORT_MAP_STORE_ITERATOR end() const { return last; }
    bool empty() const { return first == last; }
};
