#pragma once
// Id iteration shared by the graph templates: the live ids of a container,
// upwards, with erased ones skipped, and a begin/end pair as a range.
#include <cstddef>
#include <iterator>

namespace KGL {

// The member types of an iterator that yields ids by value.
template <class ID>
struct ID_ITERATOR_TYPES {
    using value_type = ID;
    using difference_type = std::ptrdiff_t;
    using reference = ID;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;
};

// LIVE answers LIVE::limit(owner) (ids run below it) and
// LIVE::is_live(owner, id).
template <class OWNER, class ID, class LIVE>
class LIVE_ID_ITERATOR : public ID_ITERATOR_TYPES<ID> {
public:
    LIVE_ID_ITERATOR() = default;
    LIVE_ID_ITERATOR(const OWNER* owner, ID id) : m_owner(owner), m_id(id) { skip_erased(); }

    ID operator*() const { return m_id; }
    LIVE_ID_ITERATOR& operator++() {
        increment();
        return *this;
    }
    LIVE_ID_ITERATOR operator++(int) {
        LIVE_ID_ITERATOR old = *this;
        increment();
        return old;
    }
    bool operator==(const LIVE_ID_ITERATOR& o) const { return m_id == o.m_id; }

    void increment() {
        ++m_id;
        skip_erased();
    }

private:
    void skip_erased() {
        const ID n = LIVE::limit(*m_owner);
        while (m_id < n && !LIVE::is_live(*m_owner, m_id)) ++m_id;
    }

    const OWNER* m_owner = nullptr;
    ID m_id = 0;
};

template <class IT>
struct ID_RANGE {
    IT first;
    IT last;
    IT begin() const { return first; }
    IT end() const { return last; }
    bool empty() const { return first == last; }
};

}  // namespace KGL
