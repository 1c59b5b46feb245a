/*
 * Walks the input terminals driven by an output terminal, either along its own chain alone or, in
 * hierarchical mode, with boundary terminals replaced by the fan-out on their far side. The
 * iterator keeps its place in the current chain plus a stack of the boundaries it has gone
 * through. Construction and each step end in settle(), which moves on until the position is one to
 * yield or the walk is over. The range methods choose the mode from the traverse argument and use
 * a default-built iterator as the end.
 */
#pragma once
// Fan-out iteration of an output terminal: the raw chain, and the walk that
// passes through hierarchy boundary terminals to the leaf loads on the other
// side.
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

#include "h/cdb_atom_layout_sys.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

// With IS_CONST nonzero the terminals come out as pointers to const. Take a chain a, b, c where b
// is a boundary to a chain x, y: the hierarchical walk yields a, x, y, c and the local one a, b,
// c.
template <int IS_CONST>
class CDB_ATOM_FANOUT_ITERATOR {
public:
    using ITERM = std::conditional_t<IS_CONST != 0, const CDB_ATOM_ITERM, CDB_ATOM_ITERM>;
    using OTERM = std::conditional_t<IS_CONST != 0, const CDB_ATOM_OTERM, CDB_ATOM_OTERM>;

    using iterator_category = std::forward_iterator_tag;
    using value_type = ITERM*;
    using difference_type = std::ptrdiff_t;
    using pointer = ITERM* const*;
    using reference = ITERM*;

    // A position in the fan-out chain of oterm (null at the end).
    struct POSITION {
        ITERM* it = nullptr;
        OTERM* oterm = nullptr;
    };

    // The end iterator.
    CDB_ATOM_FANOUT_ITERATOR() = default;
    CDB_ATOM_FANOUT_ITERATOR(OTERM* oterm, bool hierarchical) : m_hierarchical(hierarchical) {
        m_current.oterm = oterm;
        m_current.it = oterm != nullptr ? oterm->begin_raw_iterm_fanout() : nullptr;
        settle();
    }

    ITERM* operator*() const { return m_current.it; }

    CDB_ATOM_FANOUT_ITERATOR& operator++() {
        increment();
        return *this;
    }
    CDB_ATOM_FANOUT_ITERATOR operator++(int) {
        CDB_ATOM_FANOUT_ITERATOR before(*this);
        increment();
        return before;
    }

    // A terminal sits in one chain only, so it identifies the whole state.
    bool operator==(const CDB_ATOM_FANOUT_ITERATOR& o) const { return m_current.it == o.m_current.it; }
    bool operator!=(const CDB_ATOM_FANOUT_ITERATOR& o) const { return m_current.it != o.m_current.it; }

    // A null position alone is not the end: while positions are saved, there are still chains to
    // go back to.
    bool is_at_end() const { return at_chain_end() && m_stack.empty(); }
    std::size_t get_depth() const { return m_stack.size(); }
    OTERM* get_current_oterm() const { return m_current.oterm; }

    // Crosses the boundary at term into the fan-out of its equivalent output
    // terminal, when that has any.
    bool push(ITERM* term) {
        OTERM* equivalent = cdb_hier_get_equivalent_oterm(term);
        if (equivalent == nullptr || equivalent->begin_raw_iterm_fanout() == equivalent->end_raw_iterm_fanout())
            return false;
        // The boundary terminal itself is saved, not its successor, so pop() comes back to b and
        // settle() then steps on to c.
        m_stack.push_back(m_current);
        m_current.it = equivalent->begin_raw_iterm_fanout();
        m_current.oterm = equivalent;
        KORVANE_CHECK(m_current.it != m_current.oterm->end_raw_iterm_fanout());
        return true;
    }

    // Back to the boundary terminal whose far side is exhausted.
    void pop() {
        KORVANE_CHECK(m_current.it == m_current.oterm->end_raw_iterm_fanout());
        KORVANE_CHECK(!m_stack.empty());
        m_current = m_stack.back();
        m_stack.pop_back();
        KORVANE_CHECK(m_current.it != m_current.oterm->end_raw_iterm_fanout());
    }

private:
    bool at_chain_end() const { return m_current.oterm == nullptr || m_current.it == m_current.oterm->end_raw_iterm_fanout(); }

    void cross() {
        if (!m_hierarchical) return;
        if (!at_chain_end()) {
            // A far side may begin with another boundary, so this goes down until it meets a
            // terminal it cannot enter.
            while (push(m_current.it)) {
            }
        } else if (!m_stack.empty()) {
            pop();
        }
    }

    // Boundary terminals are never yielded: their far side is.
    void settle() {
        cross();
        for (;;) {
            if (at_chain_end() && m_stack.empty()) return;
            // In hierarchical mode cross() has already popped if a chain ran out with positions
            // saved, so the terminal is not null here. One that still has an equivalent is either
            // a boundary just popped or one whose far side has no fan-out. Both are stepped over,
            // which also keeps a popped boundary from being entered twice.
            if (!m_hierarchical || cdb_hier_get_equivalent_oterm(m_current.it) == nullptr) return;
            m_current.it = m_current.it->get_next_fanout(0);
            cross();
        }
    }

    void increment() {
        if (is_at_end()) return;
        m_current.it = m_current.it->get_next_fanout(0);
        settle();
    }

    POSITION m_current;
    std::vector<POSITION> m_stack;
    bool m_hierarchical = false;
};

inline CDB_ATOM_ITERM* CDB_ATOM_ITERM::get_next_fanout(int) const { return m_next_fanout; }

inline CDB_ATOM_ITERM* CDB_ATOM_OTERM::begin_raw_iterm_fanout() const { return m_first_fanout; }
inline CDB_ATOM_ITERM* CDB_ATOM_OTERM::end_raw_iterm_fanout() const { return nullptr; }

inline CDB_ATOM_FANOUT_ITERATOR<0> CDB_ATOM_OTERM::begin_iterm_fanout(CDB_TRAVERSE traverse) {
    // Every mode other than LOCAL turns the hierarchical walk on.
    return CDB_ATOM_FANOUT_ITERATOR<0>(this, traverse != CDB_TRAVERSE::LOCAL);
}
inline CDB_ATOM_FANOUT_ITERATOR<0> CDB_ATOM_OTERM::end_iterm_fanout() { return CDB_ATOM_FANOUT_ITERATOR<0>(); }

inline CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<0>> CDB_ATOM_OTERM::fanout(CDB_TRAVERSE traverse) {
    return CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<0>>(begin_iterm_fanout(traverse), end_iterm_fanout());
}
inline CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<1>> CDB_ATOM_OTERM::cfanout(CDB_TRAVERSE traverse) const {
    return CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<1>>(
        CDB_ATOM_FANOUT_ITERATOR<1>(this, traverse != CDB_TRAVERSE::LOCAL), CDB_ATOM_FANOUT_ITERATOR<1>());
}
inline CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<1>> CDB_ATOM_OTERM::fanout(CDB_TRAVERSE traverse) const {
    return cfanout(traverse);
}
