// KGL::FOREST: record layout, linking, erase and id reuse, splicing,
// iteration, merge and sorting (by number, and input terminals by their
// logical ports).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "h/kgl_forest_sort_sys.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using FOREST = KGL::FOREST<int, int>;
using ForestTest = suite_test::WORLD_TEST;

// The layout the outside libraries share.
static_assert(sizeof(FOREST::NODE) == 24);
static_assert(offsetof(FOREST::NODE, value) == 0);
static_assert(offsetof(FOREST::NODE, first_child) == 4);
static_assert(offsetof(FOREST::NODE, last_child) == 8);
static_assert(offsetof(FOREST::NODE, prev_sibling) == 12);
static_assert(offsetof(FOREST::NODE, next_sibling) == 16);
static_assert(offsetof(FOREST::NODE, parent) == 20);

// Every live record agrees with its neighbours, and the lists reach every
// live node exactly once.
template <class F>
std::string check_links(const F& f) {
    std::vector<int> seen(static_cast<std::size_t>(f.size()), 0);
    std::string err;
    std::function<void(int, int)> walk_list = [&](int owner, int first) {
        int prev = -1;
        for (int n = first; n != -1; n = f.next_sibling(n)) {
            if (f.is_erased(n)) return void(err += "erased in list " + std::to_string(n) + ";");
            if (seen[n]++) return void(err += "seen twice " + std::to_string(n) + ";");
            if (f.prev_sibling(n) != prev) err += "prev of " + std::to_string(n) + ";";
            if (f.parent(n) != owner) err += "parent of " + std::to_string(n) + ";";
            walk_list(n, f.first_child(n));
            prev = n;
        }
        const int last = owner == -1 ? f.last_root() : f.last_child(owner);
        if (last != prev) err += "last of " + std::to_string(owner) + ";";
    };
    walk_list(-1, f.first_root());
    int erased = 0;
    for (int n = 0; n < f.size(); ++n) {
        if (f.is_erased(n)) {
            ++erased;
        } else if (!seen[n] && f.parent(n) == -1 && f.prev_sibling(n) == -1 && f.next_sibling(n) == -1) {
            // A detached node (new_node without linking) is allowed.
        } else if (!seen[n]) {
            err += "unreached " + std::to_string(n) + ";";
        }
    }
    if (erased != f.free_count()) err += "free count;";
    int on_list = 0;
    for (int n = f.free_head(); n != -1; n = f.next_sibling(n)) ++on_list;
    if (on_list != f.free_count()) err += "free list;";
    return err;
}

using suite_test::ids;

std::vector<int> values_pre_order(const FOREST& f) {
    std::vector<int> out;
    for (int r : f.roots())
        for (int n : f.pre_order(r)) out.push_back(f.value(n));
    return out;
}

// Shape as text: value(children...) per root.
std::string shape(const FOREST& f, int n) {
    std::string s = std::to_string(f.value(n));
    if (f.first_child(n) == -1) return s;
    s += "(";
    for (int c : f.children(n)) s += (c == f.first_child(n) ? "" : " ") + shape(f, c);
    return s + ")";
}
std::string shape(const FOREST& f) {
    std::string s;
    for (int r : f.roots()) s += (s.empty() ? "" : " ") + shape(f, r);
    return s;
}

TEST_F(ForestTest, NewNodeAndAppendChildLinkRecords) {
    FOREST f;
    EXPECT_EQ(-1, f.first_root());
    EXPECT_EQ(-1, f.last_root());
    EXPECT_EQ(-1, f.free_head());
    EXPECT_EQ(0, f.free_count());

    const int r = f.append_root(10);
    const int a = f.append_child(r, 11);
    const int b = f.append_child(r, 12);
    const int c = f.append_child(r, 13);
    const int d = f.append_child(b, 14);
    const int r2 = f.append_root(20);
    const int loose = f.new_node(99);  // detached until linked

    struct ROW {
        int id, value, first, last, prev, next, parent;
    };
    const ROW rows[] = {
        {r, 10, a, c, -1, r2, -1}, {a, 11, -1, -1, -1, b, r},  {b, 12, d, d, a, c, r},       {c, 13, -1, -1, b, -1, r},
        {d, 14, -1, -1, -1, -1, b}, {r2, 20, -1, -1, r, -1, -1}, {loose, 99, -1, -1, -1, -1, -1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.id);
        const auto& rec = f.record(row.id);
        EXPECT_EQ(row.value, rec.value);
        EXPECT_EQ(row.first, rec.first_child);
        EXPECT_EQ(row.last, rec.last_child);
        EXPECT_EQ(row.prev, rec.prev_sibling);
        EXPECT_EQ(row.next, rec.next_sibling);
        EXPECT_EQ(row.parent, rec.parent);
    }
    EXPECT_EQ(r, f.first_root());
    EXPECT_EQ(r2, f.last_root());
    EXPECT_EQ("10(11 12(14) 13) 20", shape(f));
    EXPECT_EQ("", check_links(f));
}

TEST_F(ForestTest, InsertBeforeAfterAndUnlinkMoveListEnds) {
    FOREST f;
    const int r = f.append_root(1);
    const int x = f.append_child(r, 2);
    // Before the first child and after the last child move the parent's ends.
    const int before = f.new_node(3);
    f.insert_before(x, before);
    const int after = f.new_node(4);
    f.insert_after(x, after);
    EXPECT_EQ(before, f.first_child(r));
    EXPECT_EQ(after, f.last_child(r));
    // The same on the root list.
    const int root_before = f.new_node(5);
    f.insert_before(r, root_before);
    const int root_after = f.new_node(6);
    f.insert_after(r, root_after);
    EXPECT_EQ(root_before, f.first_root());
    EXPECT_EQ(root_after, f.last_root());
    EXPECT_EQ("5 1(3 2 4) 6", shape(f));
    EXPECT_EQ("", check_links(f));

    // Unlinking the ends moves them back; the unlinked node keeps its children.
    f.unlink(before);
    f.unlink(after);
    f.unlink(root_before);
    f.unlink(r);
    EXPECT_EQ(root_after, f.first_root());
    EXPECT_EQ(root_after, f.last_root());
    EXPECT_EQ(x, f.first_child(r));
    EXPECT_EQ(x, f.last_child(r));
    EXPECT_EQ(-1, f.parent(r));
    f.make_last_root(r);
    EXPECT_EQ("6 1(2)", shape(f));
}

TEST_F(ForestTest, EraseSubtreeFreesPostOrderAndNewNodeReusesNewestFirst) {
    FOREST f;
    const int r = f.append_root(1);
    const int a = f.append_child(r, 2);
    const int a1 = f.append_child(a, 3);
    const int a2 = f.append_child(a, 4);
    const int b = f.append_child(r, 5);

    f.erase_subtree(a);
    EXPECT_EQ("1(5)", shape(f));
    EXPECT_EQ(3, f.free_count());
    // Children first, always the current first child: a1, a2, then a.
    EXPECT_EQ(a, f.free_head());
    EXPECT_EQ(a2, f.next_sibling(a));
    EXPECT_EQ(a1, f.next_sibling(a2));
    EXPECT_EQ(-1, f.next_sibling(a1));
    for (int e : {a, a1, a2}) {
        EXPECT_TRUE(f.is_erased(e));
        EXPECT_EQ(-2, f.prev_sibling(e));
        EXPECT_FALSE(f.is_valid(e));
    }
    EXPECT_EQ(2, f.num_live_nodes());
    EXPECT_EQ((std::vector<int>{r, b}), ids(f.nodes()));
    EXPECT_EQ("", check_links(f));

    // Live ids never change; new nodes take the erased ids, newest first.
    const int n1 = f.append_child(b, 7);
    const int n2 = f.append_child(b, 8);
    EXPECT_EQ(a, n1);
    EXPECT_EQ(a2, n2);
    EXPECT_EQ(1, f.free_count());
    EXPECT_EQ(a1, f.free_head());
    EXPECT_EQ(-1, f.prev_sibling(n1));
    EXPECT_EQ(n2, f.next_sibling(n1));
    EXPECT_EQ("1(5(7 8))", shape(f));
    EXPECT_EQ("", check_links(f));

    // Erasing a whole root tree leaves an empty root list.
    f.erase_subtree(r);
    EXPECT_EQ(-1, f.first_root());
    EXPECT_EQ(-1, f.last_root());
    EXPECT_TRUE(ids(f.nodes()).empty());
    EXPECT_EQ(f.size(), f.free_count());
    EXPECT_EQ("", check_links(f));
}

TEST_F(ForestTest, EraseOfALongChainDoesNotRecurse) {
    FOREST f;
    int n = f.append_root(0);
    const int root = n;
    for (int i = 1; i < 200000; ++i) n = f.append_child(n, i);
    f.erase_subtree(root);
    EXPECT_EQ(200000, f.free_count());
    EXPECT_EQ(root, f.free_head());
}

TEST_F(ForestTest, SpliceChildrenMovesTheWholeList) {
    FOREST f;
    const int to = f.append_root(1);
    const int t1 = f.append_child(to, 2);
    const int from = f.append_root(3);
    const int f1 = f.append_child(from, 4);
    const int f2 = f.append_child(f1, 5);
    const int f3 = f.append_child(from, 6);

    f.splice_children(to, from);
    EXPECT_EQ("1(2 4(5) 6) 3", shape(f));
    EXPECT_EQ(to, f.parent(f1));
    EXPECT_EQ(to, f.parent(f3));
    EXPECT_EQ(f1, f.parent(f2));
    EXPECT_EQ(t1, f.prev_sibling(f1));
    EXPECT_EQ(f3, f.last_child(to));
    EXPECT_EQ(-1, f.first_child(from));
    EXPECT_EQ(-1, f.last_child(from));
    EXPECT_EQ("", check_links(f));

    // Into a childless node; from an empty node; onto itself: nothing breaks.
    f.splice_children(from, to);
    EXPECT_EQ("1 3(2 4(5) 6)", shape(f));
    f.splice_children(from, to);
    f.splice_children(from, from);
    EXPECT_EQ("1 3(2 4(5) 6)", shape(f));
    EXPECT_EQ("", check_links(f));
}

TEST_F(ForestTest, LargestIdCannotBeMade) {
    // A 16-bit id runs out at 32767 records; the last id is never handed out.
    KGL::FOREST<std::int16_t, int> f;
    for (int i = 0; i < 32767; ++i) f.new_node(i);
    EXPECT_EQ(32767, f.size());
    EXPECT_EQ(32766, f.value(32766));
    EXPECT_INTERNAL_ERROR(f.new_node(0), "new_id != std:: numeric_limits< ID >::max()");
    // A freed record can still be reused.
    f.erase_subtree(5);
    EXPECT_EQ(5, f.new_node(1));
}

TEST_F(ForestTest, IterationSkipsErasedRecordsAndWalksSubtrees) {
    FOREST f;
    const int r = f.append_root(1);
    const int a = f.append_child(r, 2);
    const int b = f.append_child(a, 3);
    const int c = f.append_child(r, 4);
    const int s = f.append_root(5);
    f.erase_subtree(c);
    EXPECT_EQ((std::vector<int>{r, a, b, s}), ids(f.nodes()));
    EXPECT_EQ((std::vector<int>{r, a, b}), ids(f.pre_order(r)));
    // A subtree walk stays below its top even when the top has siblings.
    EXPECT_EQ((std::vector<int>{a, b}), ids(f.pre_order(a)));
    EXPECT_EQ((std::vector<int>{s}), ids(f.pre_order(s)));
    EXPECT_EQ((std::vector<int>{r, s}), ids(f.roots()));
    // Leading erased records are skipped too.
    f.erase_subtree(r);
    EXPECT_EQ((std::vector<int>{s}), ids(f.nodes()));
    f.clear();
    EXPECT_TRUE(ids(f.nodes()).empty());
    EXPECT_EQ(0, f.free_count());
    EXPECT_EQ(-1, f.free_head());
}

FOREST build(const std::vector<std::pair<int, int>>& value_parent_index) {
    FOREST f;
    std::vector<int> made;
    for (auto [v, p] : value_parent_index) made.push_back(p < 0 ? f.append_root(v) : f.append_child(made[p], v));
    return f;
}

TEST_F(ForestTest, MergeInterleavesSortedTrees) {
    // to: 2(5 9) 7(1)    from: 1(3) 2(4 5(6) 10) 8
    FOREST to = build({{2, -1}, {5, 0}, {9, 0}, {7, -1}, {1, 3}});
    const FOREST from = build({{1, -1}, {3, 0}, {2, -1}, {4, 2}, {5, 2}, {6, 4}, {10, 2}, {8, -1}});
    const std::string from_before = shape(from);
    FOREST::merge(to, from);
    EXPECT_EQ("1(3) 2(4 5(6) 9 10) 7(1) 8", shape(to));
    EXPECT_EQ(from_before, shape(from));
    EXPECT_EQ("", check_links(to));

    // Into an empty forest: a copy, free list included.
    FOREST holes = build({{1, -1}, {2, 0}, {3, 0}});
    holes.erase_subtree(1);
    FOREST empty;
    FOREST::merge(empty, holes, true);
    EXPECT_EQ("1(3)", shape(empty));
    EXPECT_EQ(1, empty.free_count());
    EXPECT_EQ(1, empty.free_head());
    // From an empty forest: nothing.
    FOREST::merge(to, FOREST());
    EXPECT_EQ("1(3) 2(4 5(6) 9 10) 7(1) 8", shape(to));

    EXPECT_INTERNAL_ERROR(FOREST::merge(to, to), "&to_forest != &from_forest");
}

TEST_F(ForestTest, SortChildrenOrdersListsAndRelinksEnds) {
    FOREST f = build({{9, -1}, {3, 0}, {1, 1}, {2, 1}, {0, 1}, {2, 0}, {5, -1}, {4, 6}, {4, 6}, {1, -1}});
    const int twin_a = 7, twin_b = 8;  // equal values under root 5
    FOREST plain = f;
    plain.sort_children(-1);
    EXPECT_EQ("1 5(4 4) 9(3(1 2 0) 2)", shape(plain));

    fdrgn_forest_sort_children(f, f.roots(), std::less<int>(), true);
    EXPECT_EQ("1 5(4 4) 9(2 3(0 1 2))", shape(f));
    EXPECT_EQ("", check_links(f));
    // Two siblings trade places unless the first is strictly smaller.
    EXPECT_EQ(twin_b, f.first_child(6));
    EXPECT_EQ(twin_a, f.last_child(6));
    EXPECT_EQ((std::vector<int>{1, 5, 4, 4, 9, 2, 3, 0, 1, 2}), values_pre_order(f));

    // Any sibling list can be named by its range; a descending order works too.
    fdrgn_forest_sort_children(f, f.children(0), std::greater<int>(), false);
    EXPECT_EQ("1 5(4 4) 9(3(0 1 2) 2)", shape(f));
}

TEST_F(ForestTest, SortChildrenOnEitherSideOfTheFixedBuffer) {
    // Lists of up to 32 sort in a fixed buffer, longer ones in a vector.
    for (int n : {3, 31, 32, 33, 100}) {
        SCOPED_TRACE(n);
        FOREST f;
        const int root = f.append_root(-1);
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            const int v = (n - i) / 2;  // descending, with pairs of equal values
            f.append_child(root, v);
            expected.push_back(v);
        }
        std::sort(expected.begin(), expected.end());
        f.sort_children(root);
        std::vector<int> got;
        for (int c : f.children(root)) got.push_back(f.value(c));
        EXPECT_EQ(expected, got);
        EXPECT_EQ("", check_links(f));
    }
}

// Input terminals order by their logical ports (atom id, port, index), not
// by address: the terminals below are made so that the two orders differ.
TEST_F(ForestTest, InputTerminalsMergeAndSortByLogicalPort) {
    using ITERM_FOREST = KGL::FOREST<int, CDB_ATOM_ITERM*>;
    const suite_test::DESIGN design =
        suite_test::DESIGN_BUILDER().bare_atom(CDB_ATOM_KIND::FF, "top|a", {}, {}).bare_atom(CDB_ATOM_KIND::FF, "top|b", {}, {}).build();
    CDB_ATOM_NODE* a = design.atom("top|a");
    CDB_ATOM_NODE* b = design.atom("top|b");
    ASSERT_LT(a->get_id(), b->get_id());
    CDB_ATOM_ITERM* b_d0 = b->create_input_term(CDB_IPORT_D, 0);
    CDB_ATOM_ITERM* a_d1 = a->create_input_term(CDB_IPORT_D, 1);
    CDB_ATOM_ITERM* a_d0 = a->create_input_term(CDB_IPORT_D, 0);
    CDB_ATOM_ITERM* a_clk = a->create_input_term(CDB_IPORT_CLK, 0);
    // The logical order, which address order must not be.
    std::vector<CDB_ATOM_ITERM*> logical = {a_d0, a_d1, a_clk, b_d0};
    std::sort(logical.begin(), logical.end(), [](const CDB_ATOM_ITERM* x, const CDB_ATOM_ITERM* y) {
        return CDB_ATOM_LOGICAL_PORT(x) < CDB_ATOM_LOGICAL_PORT(y);
    });
    ASSERT_FALSE(std::is_sorted(logical.begin(), logical.end(), std::less<CDB_ATOM_ITERM*>()));
    auto roots = [](const ITERM_FOREST& f) {
        std::vector<CDB_ATOM_ITERM*> out;
        for (int r : f.roots()) out.push_back(f.value(r));
        return out;
    };

    // Sort: three or more siblings, and the two-sibling swap.
    ITERM_FOREST f;
    for (CDB_ATOM_ITERM* t : {b_d0, a_clk, a_d1, a_d0}) f.append_root(t);
    f.sort_children(-1);
    EXPECT_EQ(logical, roots(f));
    ITERM_FOREST pair;
    pair.append_root(logical[1]);
    pair.append_root(logical[0]);
    fdrgn_forest_sort_children(pair, pair.roots(), KGL::VALUE_LESS<CDB_ATOM_ITERM*>(), false);
    EXPECT_EQ((std::vector<CDB_ATOM_ITERM*>{logical[0], logical[1]}), roots(pair));

    // Merge: equal terminals merge their children, the others interleave.
    ITERM_FOREST to;
    const int to_first = to.append_root(logical[0]);
    to.append_root(logical[3]);
    ITERM_FOREST from;
    from.append_child(from.append_root(logical[0]), logical[1]);
    from.append_root(logical[1]);
    from.append_root(logical[2]);
    ITERM_FOREST::merge(to, from);
    EXPECT_EQ((std::vector<CDB_ATOM_ITERM*>{logical[0], logical[1], logical[2], logical[3]}), roots(to));
    ASSERT_NE(-1, to.first_child(to_first));
    EXPECT_EQ(logical[1], to.value(to.first_child(to_first)));
    EXPECT_EQ("", check_links(to));
}

}  // namespace
