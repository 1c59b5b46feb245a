/*
 * Walks a netlist's atoms and an atom's terminals in place, following the intrusive links and slot
 * arrays rather than building lists. A range pairs a begin and an end iterator, and the inline
 * members at the bottom create both. A hierarchical node walk keeps a stack of the blackboxes it
 * is inside: settling moves down or up a level, accepting decides whether the position is shown,
 * and stepping repeats both until an atom is accepted or the walk ends. The iterators hold plain
 * pointers into the netlist, so the lists and slot arrays must stay put while a walk is under way.
 */
#pragma once
// Atom iteration over the netlist: the node iterator (flat, or descending into
// the child netlists of blackboxes), the terminal-slot iterators of an atom,
// and the ranges the atom netlist hands out for them.
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

#include "h/cdb_atom_layout_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

template <class ITERATOR>
class CDB_ATOM_RANGE {
public:
    // Moving matters for node iterators, since each owns a vector with its blackbox stack.
    CDB_ATOM_RANGE(ITERATOR b, ITERATOR e) : m_begin(std::move(b)), m_end(std::move(e)) {}
    ITERATOR begin() const { return m_begin; }
    ITERATOR end() const { return m_end; }
    // Begin has already moved past rejected atoms, so a flattened netlist whose only atom is a
    // blackbox holding nothing but hierarchy ports counts as empty.
    bool empty() const { return m_begin == m_end; }

private:
    ITERATOR m_begin;
    ITERATOR m_end;
};

// ---- Node iterator -----------------------------------------------------------

template <int IS_CONST>
class CDB_ATOM_ITERATOR {
public:
    using NODE = std::conditional_t<IS_CONST != 0, const CDB_ATOM_NODE, CDB_ATOM_NODE>;
    using NETLIST = std::conditional_t<IS_CONST != 0, const CDB_ATOM_NETLIST, CDB_ATOM_NETLIST>;

    using iterator_category = std::forward_iterator_tag;
    using value_type = NODE*;
    using difference_type = std::ptrdiff_t;
    using pointer = NODE* const*;
    using reference = NODE*;

    // A position in a netlist's list: the atom (null at the end) and the
    // netlist whose list it is.
    struct POSITION {
        NODE* it = nullptr;
        NETLIST* netlist = nullptr;
    };

    // The end iterator.
    CDB_ATOM_ITERATOR() = default;
    // The first atom of the walk over netlist.
    CDB_ATOM_ITERATOR(NETLIST* netlist, bool hierarchical, bool blackboxes_only)
        : m_hierarchical(hierarchical), m_blackboxes_only(blackboxes_only) {
        m_current.netlist = netlist;
        // A null netlist gives a null atom with an empty stack, which equals the
        // default-constructed end iterator.
        m_current.it = netlist != nullptr ? get_atom_iterator_begin(netlist) : nullptr;
        // The first atom may itself be a blackbox with contents, so the start needs the same
        // settle and accept steps as an increment.
        settle();
        while (!accept()) {
            m_current.it = next_in_list(m_current.it);
            settle();
        }
    }

    NODE* operator*() const { return m_current.it; }

    CDB_ATOM_ITERATOR& operator++() {
        increment();
        return *this;
    }
    CDB_ATOM_ITERATOR operator++(int) {
        // The copy includes the blackbox stack, so the prefix form is cheaper in a hierarchical
        // walk.
        CDB_ATOM_ITERATOR before(*this);
        increment();
        return before;
    }

    // Positions are atoms, so they identify the whole iterator state.
    bool operator==(const CDB_ATOM_ITERATOR& o) const { return m_current.it == o.m_current.it; }
    bool operator!=(const CDB_ATOM_ITERATOR& o) const { return m_current.it != o.m_current.it; }

    // A null atom alone is not the end: with a stacked blackbox it only means that a child list is
    // exhausted.
    bool is_at_end() const { return m_current.it == get_atom_iterator_end(m_current.netlist) && m_stack.empty(); }
    std::size_t get_depth() const { return m_stack.size(); }
    NETLIST* get_current_netlist() const { return m_current.netlist; }

    // The list walked in a netlist: its blackboxes when only those are
    // wanted and the netlist is not modifiable, else all its atoms.
    bool walks_blackbox_list(NETLIST* netlist) const { return m_blackboxes_only && !netlist->is_modifiable(); }
    NODE* get_atom_iterator_begin(NETLIST* netlist) const {
        // The choice is made per netlist, so one walk can use the blackbox list at one level and
        // the full node list at another.
        return walks_blackbox_list(netlist) ? netlist->m_blackbox_list_head : netlist->m_node_list_head;
    }
    NODE* get_atom_iterator_end(NETLIST*) const { return nullptr; }

    // Enters the child netlist of a blackbox whose list is not empty.
    bool descend_into_blackbox(NODE* atom) {
        if (atom->m_basic_type != CDB_ATOM_BASIC_TYPE_BLACKBOX) return false;
        NETLIST* child = atom->m_child_netlist;
        if (child == nullptr || child->m_node_list_head == nullptr) return false;
        NODE* first = get_atom_iterator_begin(child);
        // The child may hold atoms but no blackboxes while only its blackbox list is walked. It is
        // then not entered, and accept() still rejects the blackbox, so nothing of it is shown.
        if (first == get_atom_iterator_end(child)) return false;
        // Save the position before it is overwritten; ascend() needs both the blackbox and the
        // netlist whose list it is in.
        m_stack.push_back(m_current);
        m_current.it = first;
        m_current.netlist = child;
        return true;
    }

    // Back to the blackbox that the exhausted child list was entered from.
    void ascend() {
        KORVANE_CHECK(m_current.it == get_atom_iterator_end(m_current.netlist));
        KORVANE_CHECK(!m_stack.empty());
        // The netlist is restored with the atom, because next_in_list() picks the link to follow
        // from the current netlist.
        m_current = m_stack.back();
        m_stack.pop_back();
        KORVANE_CHECK(m_current.it != get_atom_iterator_end(m_current.netlist));
    }

private:
    NODE* next_in_list(NODE* atom) const {
        // The link is read from the atom being left, so that atom must still be linked when the
        // iterator advances.
        return walks_blackbox_list(m_current.netlist) ? atom->m_next_blackbox : atom->m_next;
    }

    // Blackboxes with contents are replaced by them, and hierarchy ports show
    // only at the top level.
    bool accept() const {
        // The end counts as accepted; this stops the stepping loops and keeps the code below from
        // reading a null atom.
        if (!m_hierarchical || is_at_end()) return true;
        NODE* atom = m_current.it;
        if (atom->m_basic_type == CDB_ATOM_BASIC_TYPE_BLACKBOX) {
            NETLIST* child = atom->m_child_netlist;
            return child == nullptr || child->m_node_list_head == nullptr;
        }
        if (atom->m_basic_type == CDB_ATOM_BASIC_TYPE_HIER_PORT) return m_stack.empty();
        return true;
    }

    void settle() {
        if (!m_hierarchical) return;
        if (m_current.it != get_atom_iterator_end(m_current.netlist)) {
            // Nested blackboxes are entered in one go, until the first atom of a list is not an
            // enterable blackbox.
            for (;;) {
                NODE* atom = m_current.it;
                KORVANE_CHECK(atom);
                if (!descend_into_blackbox(atom)) break;
            }
        } else if (!m_stack.empty()) {
            // One level is enough: the blackbox returned to has contents, so accept() rejects it
            // and the caller steps on, ascending again if it was the last in its list.
            ascend();
        }
    }

    void increment() {
        if (is_at_end()) return;
        // With a top list A, B, D, where blackbox B holds a hierarchy port P and then C, the walk
        // gives A, C, D: entering B lands on P, which is rejected below the top level, and after C
        // the return to B is rejected too.
        do {
            m_current.it = next_in_list(m_current.it);
            settle();
        } while (!accept());
    }

    POSITION m_current;
    std::vector<POSITION> m_stack;
    bool m_hierarchical = false;
    bool m_blackboxes_only = false;
};

// ---- Terminal-slot iterators ---------------------------------------------------

// Walks an atom's terminal slots, passing over null slots.
template <class NODE_T, class TERM_T>
class CDB_ATOM_TERM_SLOT_ITER {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TERM_T*;
    using difference_type = std::ptrdiff_t;
    using pointer = TERM_T* const*;
    using reference = TERM_T*;

    CDB_ATOM_TERM_SLOT_ITER() = default;
    // The node must not be null, since skipping reads its slots at once.
    CDB_ATOM_TERM_SLOT_ITER(NODE_T* node, std::size_t index) : m_node(node), m_index(index) { skip_null(); }

    TERM_T* operator*() const { return slots().data()[m_index]; }
    CDB_ATOM_TERM_SLOT_ITER& operator++() {
        ++m_index;
        skip_null();
        return *this;
    }
    CDB_ATOM_TERM_SLOT_ITER operator++(int) {
        CDB_ATOM_TERM_SLOT_ITER before(*this);
        ++*this;
        return before;
    }
    // The index is compared with an end fixed when the range was made, so the number of slots must
    // not change during a loop.
    bool operator==(const CDB_ATOM_TERM_SLOT_ITER& o) const { return m_node == o.m_node && m_index == o.m_index; }
    bool operator!=(const CDB_ATOM_TERM_SLOT_ITER& o) const { return !(*this == o); }

    // Counts null slots as well, so this is the terminal's index in the node's array and not its
    // rank among the valid ones.
    std::size_t get_slot() const { return m_index; }

private:
    static constexpr bool IS_ITERM = std::is_same_v<std::remove_const_t<TERM_T>, CDB_ATOM_ITERM>;

    const auto& slots() const {
        // The two arrays have different element types, so the branch must be discarded at compile
        // time for the return type to be deduced.
        if constexpr (IS_ITERM)
            return m_node->m_iterms;
        else
            return m_node->m_oterms;
    }
    void skip_null() {
        // For slots null, A, null, B the iterator stops at 1 and 3, then at 4, which equals the
        // end built from the slot count.
        const std::size_t n = slots().size();
        while (m_index < n && slots().data()[m_index] == nullptr) ++m_index;
        // Keeps an increment at the end from running past it.
        if (m_index > n) m_index = n;
    }

    NODE_T* m_node = nullptr;
    std::size_t m_index = 0;
};

// ---- Ranges of the netlist and the atom ---------------------------------------------

inline CDB_ATOM_NODE* CDB_ATOM_NETLIST::begin_raw_node_list() const { return m_node_list_head; }
inline CDB_ATOM_NODE* CDB_ATOM_NETLIST::end_raw_node_list() const { return nullptr; }
inline CDB_ATOM_NODE* CDB_ATOM_NETLIST::begin_blackboxes() const { return m_blackbox_list_head; }
inline CDB_ATOM_NODE* CDB_ATOM_NETLIST::end_blackboxes() const { return nullptr; }

inline CDB_ATOM_ITERATOR<0> CDB_ATOM_NETLIST::begin_node_list(CDB_TRAVERSE traverse) {
    // Any mode but LOCAL descends into blackboxes; FLATTEN_MODIFIABLE also limits netlists that
    // are not modifiable to their blackbox lists.
    return CDB_ATOM_ITERATOR<0>(this, traverse != CDB_TRAVERSE::LOCAL, traverse == CDB_TRAVERSE::FLATTEN_MODIFIABLE);
}
// One end serves every traversal mode, because node iterators compare by atom only and the end
// atom is null.
inline CDB_ATOM_ITERATOR<0> CDB_ATOM_NETLIST::end_node_list() { return CDB_ATOM_ITERATOR<0>(); }

inline CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<0>> CDB_ATOM_NETLIST::nodes(CDB_TRAVERSE traverse) {
    return CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<0>>(begin_node_list(traverse), end_node_list());
}
inline CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<1>> CDB_ATOM_NETLIST::cnodes(CDB_TRAVERSE traverse) const {
    return CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<1>>(
        CDB_ATOM_ITERATOR<1>(this, traverse != CDB_TRAVERSE::LOCAL, traverse == CDB_TRAVERSE::FLATTEN_MODIFIABLE),
        CDB_ATOM_ITERATOR<1>());
}
inline CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<1>> CDB_ATOM_NETLIST::nodes(CDB_TRAVERSE traverse) const {
    return cnodes(traverse);
}

inline CDB_ATOM_RANGE<CDB_ATOM_VALID_ITERM_ITER> CDB_ATOM_NODE::iterms() {
    return CDB_ATOM_RANGE<CDB_ATOM_VALID_ITERM_ITER>(CDB_ATOM_VALID_ITERM_ITER(this, 0),
                                                     CDB_ATOM_VALID_ITERM_ITER(this, m_iterms.size()));
}
inline CDB_ATOM_RANGE<CDB_ATOM_VALID_OTERM_ITER> CDB_ATOM_NODE::oterms() {
    return CDB_ATOM_RANGE<CDB_ATOM_VALID_OTERM_ITER>(CDB_ATOM_VALID_OTERM_ITER(this, 0),
                                                     CDB_ATOM_VALID_OTERM_ITER(this, m_oterms.size()));
}
inline CDB_ATOM_RANGE<CDB_ATOM_CONST_VALID_ITERM_ITER> CDB_ATOM_NODE::citerms() const {
    return CDB_ATOM_RANGE<CDB_ATOM_CONST_VALID_ITERM_ITER>(CDB_ATOM_CONST_VALID_ITERM_ITER(this, 0),
                                                           CDB_ATOM_CONST_VALID_ITERM_ITER(this, m_iterms.size()));
}
inline CDB_ATOM_RANGE<CDB_ATOM_CONST_VALID_OTERM_ITER> CDB_ATOM_NODE::coterms() const {
    return CDB_ATOM_RANGE<CDB_ATOM_CONST_VALID_OTERM_ITER>(CDB_ATOM_CONST_VALID_OTERM_ITER(this, 0),
                                                           CDB_ATOM_CONST_VALID_OTERM_ITER(this, m_oterms.size()));
}
