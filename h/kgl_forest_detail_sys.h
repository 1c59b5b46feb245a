#pragma once
// KGL::FOREST: an ordered forest of values addressed by integer ids.
//
// All records lie in one vector indexed by id and never move, so ids stay
// stable until their node is erased. Erased records carry -2 as previous
// sibling and wait on a free list chained through their next-sibling field;
// the next new node takes the most recently erased id. The outside
// libraries hand forests across their interfaces, so the record and header
// layout is fixed: {value, first child, last child, previous sibling, next
// sibling, parent} and {records, first root, last root, free head, free count}.
//
// Merge and sort order values by VALUE_LESS unless told otherwise: numbers
// as numbers, input terminals by their logical ports (pointer order would
// change from run to run).
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "h/kgl_id_range_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

namespace KGL {

inline constexpr int INVALID_ID = -1;

template <class VALUE>
struct VALUE_LESS : std::less<VALUE> {};

template <>
struct VALUE_LESS<CDB_ATOM_ITERM*> {
    bool operator()(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const {
        return CDB_ATOM_LOGICAL_PORT(a) < CDB_ATOM_LOGICAL_PORT(b);
    }
};

template <class ID, class VALUE>
class FOREST {
public:
    using id_type = ID;
    using value_type = VALUE;

    static constexpr ID NONE = ID(-1);
    static constexpr ID ERASED = ID(-2);

    struct NODE {
        VALUE value;
        ID first_child;
        ID last_child;
        ID prev_sibling;
        ID next_sibling;
        ID parent;
    };

    // ---- iteration -------------------------------------------------------
    // Live node ids upwards, erased records skipped.
    struct LIVE_NODES {
        static ID limit(const FOREST& f) { return f.size(); }
        static bool is_live(const FOREST& f, ID id) { return !f.is_erased(id); }
    };
    using NODE_ITERATOR = LIVE_ID_ITERATOR<FOREST, ID, LIVE_NODES>;

    // One sibling list, in order (the children of a node, or the roots).
    class SIBLING_ITERATOR : public ID_ITERATOR_TYPES<ID> {
    public:
        SIBLING_ITERATOR() = default;
        SIBLING_ITERATOR(const FOREST* forest, ID id) : m_forest(forest), m_id(id) {}

        ID operator*() const { return m_id; }
        SIBLING_ITERATOR& operator++() {
            m_id = m_forest->next_sibling(m_id);
            return *this;
        }
        SIBLING_ITERATOR operator++(int) {
            SIBLING_ITERATOR old = *this;
            ++*this;
            return old;
        }
        bool operator==(const SIBLING_ITERATOR& o) const { return m_id == o.m_id; }
        const FOREST* forest() const { return m_forest; }

    private:
        const FOREST* m_forest = nullptr;
        ID m_id = NONE;
    };

    // Pre-order over one tree: the node, then each child's subtree in order.
    class PRE_ORDER_ITERATOR : public ID_ITERATOR_TYPES<ID> {
    public:
        PRE_ORDER_ITERATOR() = default;
        PRE_ORDER_ITERATOR(const FOREST* forest, ID id, ID top) : m_forest(forest), m_id(id), m_top(top) {}

        ID operator*() const { return m_id; }
        PRE_ORDER_ITERATOR& operator++() {
            increment();
            return *this;
        }
        bool operator==(const PRE_ORDER_ITERATOR& o) const { return m_id == o.m_id; }

        void increment() {
            const ID c = m_forest->first_child(m_id);
            if (c != NONE) {
                m_id = c;
                return;
            }
            for (ID n = m_id; n != NONE; n = m_forest->parent(n)) {
                if (n == m_top) break;
                const ID s = m_forest->next_sibling(n);
                if (s != NONE) {
                    m_id = s;
                    return;
                }
            }
            m_id = NONE;
        }

    private:
        const FOREST* m_forest = nullptr;
        ID m_id = NONE;
        ID m_top = NONE;
    };

    template <class IT>
    using RANGE = ID_RANGE<IT>;

    // ---- construction ------------------------------------------------------
    FOREST() = default;

    void clear() {
        m_nodes.clear();
        m_first_root = NONE;
        m_last_root = NONE;
        m_free_head = NONE;
        m_free_count = 0;
    }

    // ---- accessors ---------------------------------------------------------
    // Number of records, erased ones included.
    ID size() const { return static_cast<ID>(m_nodes.size()); }
    ID num_live_nodes() const { return static_cast<ID>(size() - m_free_count); }
    bool empty() const { return m_first_root == NONE; }

    const std::vector<NODE>& records() const { return m_nodes; }
    const NODE& record(ID id) const { return m_nodes[static_cast<std::size_t>(id)]; }

    VALUE& value(ID id) { return m_nodes[static_cast<std::size_t>(id)].value; }
    const VALUE& value(ID id) const { return m_nodes[static_cast<std::size_t>(id)].value; }
    ID first_child(ID id) const { return record(id).first_child; }
    ID last_child(ID id) const { return record(id).last_child; }
    ID prev_sibling(ID id) const { return record(id).prev_sibling; }
    ID next_sibling(ID id) const { return record(id).next_sibling; }
    ID parent(ID id) const { return record(id).parent; }
    bool is_erased(ID id) const { return record(id).prev_sibling == ERASED; }
    // An id of a live record.
    bool is_valid(ID id) const { return id >= 0 && id < size() && !is_erased(id); }

    ID first_root() const { return m_first_root; }
    ID last_root() const { return m_last_root; }
    ID free_head() const { return m_free_head; }
    ID free_count() const { return m_free_count; }

    // ---- undo of a stretch of edits (records saved before they changed) ----
    // The header as it stood: records beyond size go, new ones are erased
    // until restore_record fills them.
    void restore_header(ID size, ID first_root, ID last_root, ID free_head, ID free_count) {
        m_nodes.resize(static_cast<std::size_t>(size), NODE{VALUE(), NONE, NONE, ERASED, NONE, NONE});
        m_first_root = first_root;
        m_last_root = last_root;
        m_free_head = free_head;
        m_free_count = free_count;
    }
    void restore_record(ID id, const NODE& record) { node(id) = record; }

    RANGE<NODE_ITERATOR> nodes() const { return {NODE_ITERATOR(this, 0), NODE_ITERATOR(this, size())}; }
    RANGE<SIBLING_ITERATOR> roots() const { return {SIBLING_ITERATOR(this, m_first_root), SIBLING_ITERATOR(this, NONE)}; }
    RANGE<SIBLING_ITERATOR> children(ID id) const {
        return {SIBLING_ITERATOR(this, first_child(id)), SIBLING_ITERATOR(this, NONE)};
    }
    RANGE<PRE_ORDER_ITERATOR> pre_order(ID id) const {
        return {PRE_ORDER_ITERATOR(this, id, id), PRE_ORDER_ITERATOR(this, NONE, id)};
    }

    // ---- edits -------------------------------------------------------------
    // A detached node holding value: no parent, no siblings, not a root yet.
    ID new_node(const VALUE& value) {
        if (m_free_head != NONE) {
            const ID id = m_free_head;
            NODE& n = node(id);
            m_free_head = n.next_sibling;
            n.prev_sibling = NONE;
            n.next_sibling = NONE;
            n.value = value;
            --m_free_count;
            return id;
        }
        const ID new_id = size();
        KORVANE_CHECK_TEXT(new_id != std::numeric_limits<ID>::max(), "new_id != std:: numeric_limits< ID >::max()");
        m_nodes.push_back(NODE{value, NONE, NONE, NONE, NONE, NONE});
        return new_id;
    }

    ID append_child(ID parent_id, const VALUE& value) {
        const ID id = new_node(value);
        make_last_child(parent_id, id);
        return id;
    }

    // A new node as the last root.
    ID append_root(const VALUE& value) {
        const ID id = new_node(value);
        make_last_root(id);
        return id;
    }

    // Links a detached node n as the last child of parent_id.
    void make_last_child(ID parent_id, ID n) {
        const ID last = last_child(parent_id);
        if (last == NONE) {
            NODE& p = node(parent_id);
            node(n).parent = parent_id;
            p.first_child = n;
            p.last_child = n;
            return;
        }
        insert_after(last, n);
    }

    // Links a detached node n as the last root.
    void make_last_root(ID n) {
        if (m_last_root == NONE) {
            NODE& r = node(n);
            r.parent = NONE;
            r.prev_sibling = NONE;
            r.next_sibling = NONE;
            m_first_root = n;
            m_last_root = n;
            return;
        }
        insert_after(m_last_root, n);
    }

    // Links a detached node n right after a, in a's sibling list.
    void insert_after(ID a, ID n) {
        NODE& an = node(a);
        NODE& nn = node(n);
        const ID old_next = an.next_sibling;
        nn.prev_sibling = a;
        nn.next_sibling = old_next;
        nn.parent = an.parent;
        if (old_next != NONE)
            node(old_next).prev_sibling = n;
        else if (an.parent != NONE)
            node(an.parent).last_child = n;
        else
            m_last_root = n;
        an.next_sibling = n;
    }

    // Links a detached node n right before a, in a's sibling list.
    void insert_before(ID a, ID n) {
        NODE& an = node(a);
        NODE& nn = node(n);
        const ID old_prev = an.prev_sibling;
        nn.next_sibling = a;
        nn.prev_sibling = old_prev;
        nn.parent = an.parent;
        if (old_prev != NONE)
            node(old_prev).next_sibling = n;
        else if (an.parent != NONE)
            node(an.parent).first_child = n;
        else
            m_first_root = n;
        an.prev_sibling = n;
    }

    // Takes n out of its sibling list (or the root list); its children stay.
    void unlink(ID n) {
        NODE& nn = node(n);
        const ID prev = nn.prev_sibling;
        const ID next = nn.next_sibling;
        const ID par = nn.parent;
        if (prev != NONE)
            node(prev).next_sibling = next;
        else if (par != NONE)
            node(par).first_child = next;
        else if (m_first_root == n)
            m_first_root = next;
        if (next != NONE)
            node(next).prev_sibling = prev;
        else if (par != NONE)
            node(par).last_child = prev;
        else if (m_last_root == n)
            m_last_root = prev;
        nn.prev_sibling = NONE;
        nn.next_sibling = NONE;
        nn.parent = NONE;
    }

    // Erases n and everything below it. Children go first, always the
    // current first child, so records reach the free list in post-order.
    // Iterative: routes can be long chains.
    void erase_subtree(ID n) {
        ID cur = n;
        for (;;) {
            for (ID c = first_child(cur); c != NONE; c = first_child(cur)) cur = c;
            const ID up = cur == n ? NONE : parent(cur);
            unlink(cur);
            free_record(cur);
            if (cur == n) return;
            cur = up;
        }
    }

    // Moves all children of from, in order, behind the children of to.
    void splice_children(ID to, ID from) {
        if (to == from) return;
        const ID first = first_child(from);
        if (first == NONE) return;
        for (ID c = first; c != NONE; c = next_sibling(c)) node(c).parent = to;
        const ID to_last = last_child(to);
        if (to_last == NONE) {
            node(to).first_child = first;
        } else {
            node(to_last).next_sibling = first;
            node(first).prev_sibling = to_last;
        }
        node(to).last_child = last_child(from);
        node(from).first_child = NONE;
        node(from).last_child = NONE;
    }

    // Orders the children of parent_id (the roots for NONE) ascending by
    // value; with recursive, every subtree below is sorted first.
    template <class LESS = VALUE_LESS<VALUE>>
    void sort_children(ID parent_id, LESS less = LESS(), bool recursive = false) {
        if (recursive) {
            // Parents after their children, as the recursion would visit them.
            std::vector<ID> order;
            std::vector<std::pair<ID, ID>> stack;  // {list owner, next child to visit}
            stack.emplace_back(parent_id, parent_id == NONE ? m_first_root : first_child(parent_id));
            while (!stack.empty()) {
                auto& top = stack.back();
                if (top.second == NONE) {
                    order.push_back(top.first);
                    stack.pop_back();
                    continue;
                }
                const ID c = top.second;
                top.second = next_sibling(c);
                if (first_child(c) != NONE) stack.emplace_back(c, first_child(c));
            }
            for (ID p : order) sort_sibling_list(p, less);
            return;
        }
        sort_sibling_list(parent_id, less);
    }

    // Merges the sorted forest from into the sorted forest to; from is left
    // unchanged. The flag is passed down unchanged and does not alter the result.
    template <class LESS = VALUE_LESS<VALUE>>
    static void merge(FOREST& to_forest, const FOREST& from_forest, bool flag = false, LESS less = LESS()) {
        (void)flag;
        KORVANE_CHECK(&to_forest != &from_forest);
        if (from_forest.m_first_root == NONE) return;
        if (to_forest.m_first_root == NONE) {
            to_forest = from_forest;
            return;
        }
        // One frame per sibling list being merged, innermost last, so that
        // copies are made in the order the recursion would make them.
        struct FRAME {
            ID to_parent;  // NONE: the root lists
            ID t;
            ID f;
        };
        std::vector<FRAME> stack;
        std::vector<std::pair<ID, ID>> copy_stack;
        stack.push_back({NONE, to_forest.m_first_root, from_forest.m_first_root});
        while (!stack.empty()) {
            FRAME& fr = stack.back();
            if (fr.f == NONE) {
                stack.pop_back();
                continue;
            }
            if (fr.t == NONE) {
                for (ID f = fr.f; f != NONE; f = from_forest.next_sibling(f)) {
                    const ID copy = to_forest.copy_subtree_from(from_forest, f, copy_stack);
                    if (fr.to_parent == NONE)
                        to_forest.make_last_root(copy);
                    else
                        to_forest.make_last_child(fr.to_parent, copy);
                }
                stack.pop_back();
                continue;
            }
            const VALUE& tv = to_forest.value(fr.t);
            const VALUE& fv = from_forest.value(fr.f);
            if (less(fv, tv)) {
                const ID copy = to_forest.copy_subtree_from(from_forest, fr.f, copy_stack);
                to_forest.insert_before(fr.t, copy);
                fr.f = from_forest.next_sibling(fr.f);
            } else if (!less(tv, fv)) {
                const ID t = fr.t;
                const ID f = fr.f;
                fr.t = to_forest.next_sibling(t);
                fr.f = from_forest.next_sibling(f);
                stack.push_back({t, to_forest.first_child(t), from_forest.first_child(f)});
            } else {
                fr.t = to_forest.next_sibling(fr.t);
            }
        }
    }

    // A detached copy of from's subtree at f, made in pre-order. stack is
    // scratch space ({source child to copy, copy of its parent}), so that a
    // caller copying many trees allocates it once.
    ID copy_subtree_from(const FOREST& from, ID f, std::vector<std::pair<ID, ID>>& stack) {
        const ID top = new_node(from.value(f));
        stack.clear();
        for (ID c = from.last_child(f); c != NONE; c = from.prev_sibling(c)) stack.emplace_back(c, top);
        while (!stack.empty()) {
            const auto [src, dst_parent] = stack.back();
            stack.pop_back();
            const ID copy = append_child(dst_parent, from.value(src));
            for (ID c = from.last_child(src); c != NONE; c = from.prev_sibling(c)) stack.emplace_back(c, copy);
        }
        return top;
    }

private:
    NODE& node(ID id) { return m_nodes[static_cast<std::size_t>(id)]; }

    void free_record(ID id) {
        NODE& n = node(id);
        n.value = VALUE();
        n.first_child = NONE;
        n.last_child = NONE;
        n.parent = NONE;
        n.prev_sibling = ERASED;
        n.next_sibling = m_free_head;
        m_free_head = id;
        ++m_free_count;
    }

    template <class LESS>
    void sort_sibling_list(ID parent_id, LESS& less) {
        const ID first = parent_id == NONE ? m_first_root : first_child(parent_id);
        if (first == NONE) return;
        const ID second = next_sibling(first);
        if (second == NONE) return;
        if (next_sibling(second) == NONE) {
            // Two siblings trade places unless the first is strictly smaller.
            const std::array<ID, 2> swapped{second, first};
            if (!less(value(first), value(second))) relink(parent_id, swapped);
            return;
        }
        // Short lists (nearly all of them) sort in place without touching the heap.
        std::array<ID, SMALL_SORT_MAX> small;
        std::size_t count = 0;
        ID c = first;
        for (; c != NONE && count < small.size(); c = next_sibling(c)) small[count++] = c;
        if (c == NONE) {
            insertion_sort(std::span<ID>(small.data(), count), less);
            relink(parent_id, std::span<const ID>(small.data(), count));
            return;
        }
        std::vector<ID> ids(small.begin(), small.end());
        for (; c != NONE; c = next_sibling(c)) ids.push_back(c);
        std::sort(ids.begin(), ids.end(), [&](ID a, ID b) { return less(value(a), value(b)); });
        relink(parent_id, ids);
    }

    template <class LESS>
    void insertion_sort(std::span<ID> ids, LESS& less) const {
        for (std::size_t i = 1; i < ids.size(); ++i) {
            const ID moving = ids[i];
            std::size_t j = i;
            for (; j > 0 && less(value(moving), value(ids[j - 1])); --j) ids[j] = ids[j - 1];
            ids[j] = moving;
        }
    }

    // Rebuilds a sibling list in the given order.
    void relink(ID parent_id, std::span<const ID> ids) {
        const std::size_t n = ids.size();
        for (std::size_t i = 0; i < n; ++i) {
            NODE& r = node(ids[i]);
            r.prev_sibling = i == 0 ? NONE : ids[i - 1];
            r.next_sibling = i + 1 == n ? NONE : ids[i + 1];
        }
        if (parent_id == NONE) {
            m_first_root = ids.front();
            m_last_root = ids.back();
        } else {
            node(parent_id).first_child = ids.front();
            node(parent_id).last_child = ids.back();
        }
    }

    // Longest sibling list sorted in a fixed buffer.
    static constexpr std::size_t SMALL_SORT_MAX = 32;

    std::vector<NODE> m_nodes;
    ID m_first_root = NONE;
    ID m_last_root = NONE;
    ID m_free_head = NONE;
    ID m_free_count = 0;
};

}  // namespace KGL
