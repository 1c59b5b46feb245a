// The placement-driven DSP merge on hand-made DSP grids: the floorplan and
// closest column, the collection of DSP atoms with positions, constraints,
// regions and chains, groups, pairing within a column, the pair order,
// trial placement and legality, spreading, the run on the netlist, the
// debug dumps, and the early placement pass that gives the positions.
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fitter/fdrgn/fdrgn_mac_merge_physical_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain_place.h"
#include "suite/msg/msg.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_mac_merge_grid.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

using namespace mac_merge_test;
using BOX = KTL::BBOX<2, int>;
using PAIR = FDRGN_MAC_MERGE_INDEX_PAIR;

// Runs the merge operation step by step on small designs that each test builds by name. A test
// passes a builder to open(), which makes the design, the facade and the fitter environment in
// that order; gathered() also creates an operation and lets it collect its atoms. Tests then read
// or overwrite the operation's own nodes, pairs and floorplan cells to try one step alone, or call
// do_transformation() on a fresh operation for the whole run. The operation refers to atoms by
// index, so node(), index() and at() translate to and from names. An operation holds a raw pointer
// to the environment and must not be used after the next open() or close().
class FDRGN_MAC_MERGE_PHYSICAL_OP_TEST : public suite_test::WORLD_TEST {
protected:
    // Callable several times in one test, as the loops over cases do: the old world is torn down
    // before the new design is built. It returns void because ASSERT_TRUE needs that, and a failed
    // assertion leaves only this function, not the calling test.
    void open(DESIGN_BUILDER& b) {
        close();
        m_design = b.build();
        m_cmp = suite_test::make_facade(m_design);
        m_env = suite_test::make_fitter_env(m_design, m_cmp.get());
        ASSERT_TRUE(m_env->get_design()->load_atom_information_which_requires_basic_information_load());
    }
    // Only constructs the operation and gathers nothing. Settings that a test wants in force must
    // be in scope before the step that reads them, so tests of whole runs open their scopes before
    // calling this.
    std::unique_ptr<FDRGN_MAC_MERGE_PHYSICAL_OP> op() { return std::make_unique<FDRGN_MAC_MERGE_PHYSICAL_OP>(m_env.get()); }
    // An operation over the design with its DSP atoms gathered.
    std::unique_ptr<FDRGN_MAC_MERGE_PHYSICAL_OP> gathered(DESIGN_BUILDER& b) {
        open(b);
        auto o = op();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; the operation is returned even when gathering fails.
        EXPECT_TRUE(o->gather_mac_info());
        return o;
    }
    // Releases in reverse order of construction: the environment was given a raw pointer to the
    // facade, and the facade was made from the design. Calling it with nothing open is harmless,
    // as on the first open() of a test.
    void close() {
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
    // Our objects go before the base class tears down the world they were built in.
    void TearDown() override {
        close();
        suite_test::WORLD_TEST::TearDown();
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    std::string id(const std::string& name) const { return std::to_string(atom(name)->get_id()); }
    // Counts DSP atoms of both kinds in the live netlist, so a merge of two atoms into one lowers
    // the result by one. The run test uses this to tell how many pairs were really merged.
    int dsp_atoms() const {
        int n = 0;
        // The conditional binds more loosely than ||, so an atom adds 1 if either test holds.
        for (CDB_ATOM_NODE* a : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            n += a->is_mac() || a->is_other_dsp() ? 1 : 0;
        return n;
    }
    // Returns the error messages logged so far, in log order. The log may already hold errors, so
    // callers compare sizes before and after a step and look at back() for the newest.
    static std::vector<suite_test::MESSAGE> errors() {
        std::vector<suite_test::MESSAGE> out;
        for (const auto& m : suite_test::messages())
            if (m.kind == MSG_POST_TYPE_ERROR) out.push_back(m);
        return out;
    }

    // ---- the operation's insides ----
    static bool gather(FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.gather_mac_info(); }
    // TEST_F turns each test body into a class derived from this one, and friendship is not
    // inherited. The bodies therefore reach the operation's members through wrappers such as this.
    static int closest(FDRGN_MAC_MERGE_PHYSICAL_OP& o, int x) { return o.find_closest_dsp_column(x); }
    static const std::vector<BOX>& column_boxes(const FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.m_dsp_column_bboxes; }
    // Hands out the live vector, so a test can change positions, boxes or chain ids after
    // gathering and see how a later step reacts.
    static std::vector<FDRGN_MAC_MERGE_NODE>& nodes(FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.m_mac_atom_info; }
    // Finds a node by atom identity rather than by index. It throws on an unknown name instead of
    // returning a null, so a misspelt name fails the test at once. The reference points into the
    // operation's vector and is good only while that vector is not rebuilt.
    FDRGN_MAC_MERGE_NODE& node(FDRGN_MAC_MERGE_PHYSICAL_OP& o, const std::string& name) const {
        for (FDRGN_MAC_MERGE_NODE& n : o.m_mac_atom_info)
            if (n.atom == atom(name)) return n;
        throw std::runtime_error("no node " + name);
    }
    int index(FDRGN_MAC_MERGE_PHYSICAL_OP& o, const std::string& name) const { return node(o, name).index; }
    static int chains(const FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.m_num_chains; }
    // The outer index is a node's compatible_group; the inner lists are that group's members.
    static const std::vector<std::vector<int>>& groups(const FDRGN_MAC_MERGE_PHYSICAL_OP& o) {
        return o.m_compatible_groups;
    }
    // Writable, so tests can replace the proposals with their own and run sorting or trial
    // placement without make_mergeable_pairs().
    static std::vector<PAIR>& pairs(FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.m_merging_pairs; }
    // Indexed by column, then row, and writable for seeding occupied locations. Both lookups use
    // at(): a negative coordinate becomes a huge unsigned value and throws, as does any row of a
    // column that has no cells.
    static FDRGN_MAC_MERGE_FLOORPLAN_CELL& cell(FDRGN_MAC_MERGE_PHYSICAL_OP& o, int x, int y) {
        return o.m_dsp_floorplan.at(static_cast<std::size_t>(x)).at(static_cast<std::size_t>(y));
    }
    // The names in the cell at (x, y): first, second ("" when empty).
    std::vector<std::string> at(FDRGN_MAC_MERGE_PHYSICAL_OP& o, int x, int y) const {
        const FDRGN_MAC_MERGE_FLOORPLAN_CELL& c = cell(o, x, y);
        auto name = [&](int i) {
            // A negative index marks a free half of the cell and becomes an empty name, so
            // expected contents can be written as plain strings.
            return i < 0 ? std::string() : o.m_mac_atom_info[static_cast<std::size_t>(i)].atom->get_instance_name()->get_short_hpath();
        };
        return {name(c.first), name(c.second)};
    }
    static int skip(FDRGN_MAC_MERGE_PHYSICAL_OP& o, const std::vector<int>& column) { return o.find_index_to_skip(column); }
    // A second index of -1 in the pair stands for a proposal with a single atom.
    static int size(FDRGN_MAC_MERGE_PHYSICAL_OP& o, const PAIR& p) { return o.sort_merging_pairs_helper_get_size(p); }
    static void sort_pairs(FDRGN_MAC_MERGE_PHYSICAL_OP& o) { o.sort_merging_pairs(); }
    static bool make_pairs(FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.make_mergeable_pairs(); }
    static bool trial(FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.trial_placement(); }
    // Exclusive asks for a location that no other atom occupies; otherwise the atom may join a
    // compatible one that is already there.
    static bool place_one(FDRGN_MAC_MERGE_PHYSICAL_OP& o, const FDRGN_MAC_MERGE_NODE& n, bool exclusive) {
        return o.find_placement_for_given_mac(n, exclusive);
    }
    static bool legal(FDRGN_MAC_MERGE_PHYSICAL_OP& o, const FDRGN_MAC_MERGE_NODE& n, int x, int y, bool exclusive) {
        return o.is_legal(n, x, y, exclusive);
    }
    // The count of used locations goes in and comes back through the pointer: the step compares it
    // with what is available and raises it for each pair it splits.
    static void spread(FDRGN_MAC_MERGE_PHYSICAL_OP& o, int* used) { o.spread_overlap_macs(*used); }
    // A value of -1 means no threshold, so distance keeps no pair together. Set it after gathering
    // and before spread().
    static void set_threshold(FDRGN_MAC_MERGE_PHYSICAL_OP& o, int t) { o.m_distance_threshold = t; }
    static int dsp_locations(const FDRGN_MAC_MERGE_PHYSICAL_OP& o) { return o.m_num_dsp_locations; }

    // Declared in construction order, so that even without close() the members would be destroyed
    // environment first and design last.
    suite_test::DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
};

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, ClosestColumnAndFloorplanBoxes) {
    // DSP columns at x 2 and 6 of a grid 9 wide; height 2, runs 0..3 and 8..9 in column 2.
    DESIGN_BUILDER b = design(register_grid({9, 12, 2, {{2, {0, 2, 8}}, {6, {4}}}}));
    open(b);
    auto o = op();
    struct CASE {
        int x, column;
    };
    // x 4 is two away from both columns and goes to the lower one, while x 5 is one away from 6.
    // Positions outside the columns, including the -1 of an unplaced atom, still map to the
    // nearest column, here 2.
    for (const CASE& c : std::vector<CASE>{{2, 2}, {3, 2}, {4, 2}, {5, 6}, {-1, 2}, {0, 2}, {8, 6}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.column, closest(*o, c.x));
    }
    // Each location is two rows high, so anchors 0 and 2 touch and join into rows 0..3, while
    // anchor 8 starts a separate box of rows 8..9. Bounds are inclusive.
    EXPECT_EQ((std::vector<BOX>{BOX(2, 0, 2, 3), BOX(2, 8, 2, 9), BOX(6, 4, 6, 5)}), column_boxes(*o));
    // Only the anchor rows take atoms; a column without DSP rows is empty.
    EXPECT_TRUE(cell(*o, 2, 2).is_dsp_location);
    // Row 3 is the upper half of the location anchored at row 2: inside the column's box, yet no
    // place to put an atom.
    EXPECT_FALSE(cell(*o, 2, 3).is_dsp_location);
    EXPECT_THROW(cell(*o, 3, 0), std::out_of_range);
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, CollectionTakesPositionsConstraintsAndRegions) {
    DESIGN_BUILDER b = design(register_grid({8, 12, 1, {{2, {0, 1, 2, 3, 4, 5}}, {6, {0, 1}}}}));
    for (const char* n : {"top|p", "top|none", "top|exact", "top|boxed", "top|region"}) mac(b, n);
    b.other_dsp("top|o");
    // Column 4 and column 5 hold no DSP locations, so both x values have to be moved to a real
    // column; the atoms without a call here stay unplaced.
    b.eplace("top|p", 4, 7).eplace("top|exact", 5, 2);
    // An exact location and a region both end up in the same field: the first as a box of a single
    // cell, the second as the box it spans.
    b.assignment("LOCATION", "X2Y3N0", "top|exact").region("top|boxed", "X2Y0X6Y4");
    b.named_region("top|region", "dspreg X2Y1X2Y2");
    auto o = gathered(b);
    ASSERT_EQ(6u, nodes(*o).size());
    // Pairs, groups and floorplan cells store these indices, so a node's index must equal its
    // position in the vector.
    for (std::size_t i = 0; i < nodes(*o).size(); ++i) EXPECT_EQ(static_cast<int>(i), nodes(*o)[i].index);
    // x 4 lies halfway between the columns 2 and 6: the lower one.
    EXPECT_EQ(2, node(*o, "top|p").apl_x);
    // Only x is moved to a DSP column. Row 7 is kept although column 2 ends at row 5; finding a
    // legal row is left to placement.
    EXPECT_EQ(7, node(*o, "top|p").apl_y);
    EXPECT_EQ(6, node(*o, "top|exact").apl_x);
    EXPECT_EQ(-1, node(*o, "top|none").apl_x);
    EXPECT_EQ(-1, node(*o, "top|none").apl_y);
    EXPECT_FALSE(node(*o, "top|none").location_constraint.is_valid());
    EXPECT_EQ(BOX(2, 3, 2, 3), node(*o, "top|exact").location_constraint);
    EXPECT_EQ(BOX(2, 0, 6, 4), node(*o, "top|boxed").location_constraint);
    // A named region is recorded by number, starting at 0, and -1 means none. It is kept apart
    // from the location box, so legality has to check both.
    EXPECT_EQ(0, node(*o, "top|region").pwb_id);
    EXPECT_EQ(-1, node(*o, "top|p").pwb_id);
    EXPECT_EQ(2, node(*o, "top|p").mode);
    // The other kind of DSP atom carries mode -1, which also makes it sort ahead of MACs when
    // proposals are equally large.
    EXPECT_EQ(-1, node(*o, "top|o").mode);
}

// Chains are numbered by walks upstream from each atom not yet in one; a
// later walk relabels what it reaches. A cascade port driven by a logic cell
// ends the walk: the cell is no DSP atom and no part of the chain.
TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, ChainsFollowTheCascadePortUpstream) {
    DESIGN_BUILDER b = design(register_grid({6, 12, 1, {{1, {0, 1, 2, 3, 4, 5}}}}));
    // c <- b <- a met downstream first; h1 -> h2 -> h3 met head first; e <-> f a loop.
    for (const char* n : {"top|c", "top|b", "top|a", "top|h1", "top|h2", "top|h3", "top|e", "top|f"}) mac(b, n);
    mac(b, "top|g", {{244, 1}});
    b.scan_chain("top|a", "top|b", 18).scan_chain("top|b", "top|c", 18);
    b.scan_chain("top|h1", "top|h2", 18).scan_chain("top|h2", "top|h3", 18);
    // Each of the two feeds the other, so a walk that did not stop at an atom it had already
    // visited would never end.
    b.scan_chain("top|e", "top|f", 1).scan_chain("top|f", "top|e", 1);
    b.connect("top|src", CDB_OPORT_COMBOUT, 0, "top|g", 244, 0);
    open(b);
    auto o = op();
    bool ok = false;
    // Calls gather() on a bare operation instead of using gathered(), so that an exception on the
    // logic-cell driver or the loop is reported as a failure of this step.
    ASSERT_NO_THROW(ok = gather(*o));
    EXPECT_TRUE(ok);
    for (const char* n : {"top|a", "top|b", "top|c"}) EXPECT_EQ(0, node(*o, n).chain_id) << n;
    // h2's walk numbers h1 and h2 1, h3's walk relabels all three 2.
    for (const char* n : {"top|h1", "top|h2", "top|h3"}) EXPECT_EQ(2, node(*o, n).chain_id) << n;
    EXPECT_EQ(3, node(*o, "top|e").chain_id);
    EXPECT_EQ(3, node(*o, "top|f").chain_id);
    // g has no DSP atom upstream, yet its connected cascade port is enough to give it a chain
    // number of its own.
    EXPECT_EQ(4, node(*o, "top|g").chain_id);
    // Counts the numbers handed out, 0 to 4, not the chains that remain: number 1 was used by h2's
    // walk and no node carries it any more.
    EXPECT_EQ(5, chains(*o));
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, GroupsMeetTheFirstMembersBoxAndKeepTheOtherKindAlone) {
    DESIGN_BUILDER b = design(register_grid({6, 12, 1, {{1, {0, 1, 2, 3, 4, 5, 6, 7}}}}));
    for (const char* n : {"top|first", "top|low", "top|far", "top|high", "top|free"}) mac(b, n);
    mac(b, "top|clr", {{CLR, 1}});
    b.other_dsp("top|o1").other_dsp("top|o2");
    // A driven CLR port on one atom only is what makes it incompatible with the others, which
    // leave theirs unconnected.
    b.connect("top|c1", CDB_OPORT_COMBOUT, 0, "top|clr", CLR, 0);
    // low and high each meet first's box (rows 0..2) but not each other;
    // far's box is disjoint from it.
    b.region("top|first", "X1Y0X1Y2").region("top|low", "X1Y0X1Y0").region("top|far", "X1Y5X1Y7");
    b.region("top|high", "X1Y2X1Y2");
    auto o = gathered(b);
    const int g = node(*o, "top|first").compatible_group;
    // Candidates are compared with the group's first member only, so low (row 0) and high (row 2)
    // share a group although no row suits both. Being in one group therefore does not prove that
    // two atoms can share a location; placement must still check.
    for (const char* n : {"top|low", "top|high", "top|free"}) EXPECT_EQ(g, node(*o, n).compatible_group) << n;
    EXPECT_NE(g, node(*o, "top|far").compatible_group);
    EXPECT_NE(g, node(*o, "top|clr").compatible_group);
    EXPECT_NE(node(*o, "top|o1").compatible_group, node(*o, "top|o2").compatible_group);
    // Atoms of the other kind never pair, so each sits in a group of one, even next to an
    // identical atom.
    EXPECT_EQ(1u, groups(*o)[static_cast<std::size_t>(node(*o, "top|o1").compatible_group)].size());
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, TheMemberLeftSingleKeepsTheWidestPairSmallest) {
    DESIGN_BUILDER b = design(register_grid({6, 12, 1, {{1, {0, 1}}}}));
    for (int k = 0; k < 5; ++k) mac(b, "top|m" + std::to_string(k));
    auto o = gathered(b);
    struct CASE {
        std::vector<int> rows;
        int skipped;
    };
    // Neighbours are paired after one member is dropped. For rows 0, 1, 10, dropping position 2
    // leaves a pair 1 apart, while dropping 0 leaves 9 and dropping 1 leaves 10. For 0, 2, 4, 6,
    // 8, dropping 0, 2 or 4 gives a widest pair of 2, and the first of these wins.
    const std::vector<CASE> cases = {{{0, 1, 10}, 2}, {{0, 9, 10}, 0}, {{0, 2, 4, 6, 8}, 0}, {{3}, 0}, {{0, 1, 5, 6, 20}, 4}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        std::vector<int> column;
        // Rows are written straight into the first nodes, in ascending order as the pairing
        // expects. Since node k also stands at position k of the column, the expected value reads
        // the same as index or as position.
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            nodes(*o)[k].apl_y = c.rows[k];
            column.push_back(static_cast<int>(k));
        }
        EXPECT_EQ(c.skipped, skip(*o, column));
    }
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, ProposalSizesAndTheirOrder) {
    DESIGN_BUILDER b = design(register_grid({30, 30, 1, {{1, {0, 1}}}}));
    for (const char* n : {"top|a", "top|b", "top|c", "top|d", "top|e", "top|f"}) mac(b, n);
    b.other_dsp("top|o");
    auto o = gathered(b);
    const int a = index(*o, "top|a"), c = index(*o, "top|c");
    struct CASE {
        const char* what;
        BOX first, second;  // invalid: unconstrained
        bool pair;
        int size;
    };
    // Bounds are inclusive, so a box from 5 to 7 both ways covers 3 x 3 = 9 cells. Disjoint boxes
    // fall back to the smaller one, 2 x 2 = 4 against 9, and with no box at all the whole 30 x 30
    // grid counts, giving 900.
    const std::vector<CASE> cases = {
        {"overlap 5..10 of 0..10 and 5..20", BOX(0, 0, 10, 10), BOX(5, 5, 20, 20), true, 28},
        {"second box one column wide", BOX(0, 0, 10, 10), BOX(5, 5, 5, 20), true, 6},
        {"second box one row high", BOX(0, 0, 10, 10), BOX(2, 3, 20, 3), true, 9},
        {"disjoint boxes: the smaller", BOX(0, 0, 1, 1), BOX(5, 5, 7, 7), true, 4},
        {"only the second boxed", BOX(), BOX(5, 5, 7, 7), true, 9},
        {"neither boxed: the grid", BOX(), BOX(), true, 900},
        {"a single boxed atom", BOX(0, 0, 1, 2), BOX(), false, 6},
        {"a single unconstrained atom", BOX(), BOX(), false, 900},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        nodes(*o)[static_cast<std::size_t>(a)].location_constraint = k.first;
        nodes(*o)[static_cast<std::size_t>(c)].location_constraint = k.second;
        // Both nodes' boxes are rewritten for each case, since an invalid box is what clears the
        // constraint left by the case before.
        EXPECT_EQ(k.size, size(*o, {a, k.pair ? c : -1}));
    }
    // Smallest first, then by the first atom's mode (the other kind's -1
    // first); proposals equal in both keep their order.
    nodes(*o)[static_cast<std::size_t>(a)].location_constraint = BOX();
    // One column by two rows gives c a size of 2, while the other proposals are unconstrained and
    // tie at 900. Only c is therefore placed by size; the rest are ordered by mode and then by
    // their original order.
    nodes(*o)[static_cast<std::size_t>(c)].location_constraint = BOX(1, 0, 1, 1);
    const int b_ = index(*o, "top|b"), d = index(*o, "top|d"), e = index(*o, "top|e"), f = index(*o, "top|f");
    const int x = index(*o, "top|o");
    pairs(*o) = {{e, f}, {a, b_}, {x, -1}, {d, -1}, {c, -1}};
    sort_pairs(*o);
    // x comes second through its mode -1. The three MAC proposals tie in size and mode, so (e, f),
    // (a, b) and d must stay as they were listed, which needs a stable sort.
    const std::vector<std::pair<int, int>> expected = {{c, -1}, {x, -1}, {e, f}, {a, b_}, {d, -1}};
    std::vector<std::pair<int, int>> got;
    for (const PAIR& p : pairs(*o)) got.emplace_back(p.first, p.second);
    EXPECT_EQ(expected, got);
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, PairsFormBetweenNeighboursOfOneColumn) {
    DESIGN_BUILDER b = design(register_grid({8, 12, 1, {{1, {0, 1, 2, 3}}, {5, {0, 1, 2, 3}}}}));
    for (const char* n : {"top|a", "top|b", "top|c", "top|d", "top|e"}) mac(b, n);
    // a, c and e in column 1 at rows 0, 1 and 9; b and d in column 5.
    b.eplace("top|a", 1, 0).eplace("top|c", 1, 1).eplace("top|e", 2, 9).eplace("top|b", 5, 4).eplace("top|d", 6, 2);
    auto o = gathered(b);
    ASSERT_TRUE(make_pairs(*o));
    // A set, because the order in which pairs are proposed is not part of this test; the order
    // inside a pair is, with the lower row first, so d (row 2) precedes b (row 4).
    std::set<std::pair<int, int>> got;
    for (const PAIR& p : pairs(*o)) got.emplace(p.first, p.second);
    EXPECT_EQ((std::set<std::pair<int, int>>{{index(*o, "top|a"), index(*o, "top|c")},
                                             {index(*o, "top|e"), -1},
                                             {index(*o, "top|d"), index(*o, "top|b")}}),
              got);
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, TrialPlacementPutsPairsNearTheirPositions) {
    const std::string part = register_grid({8, 8, 1, {{1, {0, 1, 2, 3, 4, 5}}, {4, {0, 1, 2, 3}}}});
    {
        SCOPED_TRACE("a compatible pair shares the location at its first atom's row");
        DESIGN_BUILDER b = design(part);
        mac(b, "top|p");
        mac(b, "top|q");
        b.eplace("top|p", 4, 2).eplace("top|q", 4, 3);
        auto o = gathered(b);
        // The proposal is set by hand, so the outcome depends on trial placement alone and not on
        // how pairs are formed.
        pairs(*o) = {{index(*o, "top|p"), index(*o, "top|q")}};
        EXPECT_TRUE(trial(*o));
        EXPECT_EQ((std::vector<std::string>{"top|p", "top|q"}), at(*o, 4, 2));
    }
    {
        SCOPED_TRACE("a pair the utility rejects goes atom by atom");
        DESIGN_BUILDER b = design(part);
        mac(b, "top|p", {{CLR, 1}});
        mac(b, "top|q");
        b.connect("top|c1", CDB_OPORT_COMBOUT, 0, "top|p", CLR, 0);
        b.eplace("top|p", 4, 2).eplace("top|q", 4, 2);
        auto o = gathered(b);
        pairs(*o) = {{index(*o, "top|p"), index(*o, "top|q")}};
        EXPECT_TRUE(trial(*o));
        EXPECT_EQ((std::vector<std::string>{"top|p", ""}), at(*o, 4, 2));
        // p already holds row 2 and q cannot join it. Rows 1 and 3 are both one away, and the
        // lower row wins the tie.
        EXPECT_EQ((std::vector<std::string>{"top|q", ""}), at(*o, 4, 1));
    }
    {
        SCOPED_TRACE("disjoint boxes go atom by atom, each into its box");
        DESIGN_BUILDER b = design(part);
        mac(b, "top|p");
        mac(b, "top|q");
        // Both atoms sit at row 1, outside either box, so the boxes have to override the nearest
        // row: p goes down to row 0 and q up to row 3.
        b.eplace("top|p", 4, 1).eplace("top|q", 4, 1).region("top|p", "X4Y0X4Y0").region("top|q", "X4Y3X4Y3");
        auto o = gathered(b);
        pairs(*o) = {{index(*o, "top|p"), index(*o, "top|q")}};
        EXPECT_TRUE(trial(*o));
        EXPECT_EQ((std::vector<std::string>{"top|p", ""}), at(*o, 4, 0));
        EXPECT_EQ((std::vector<std::string>{"top|q", ""}), at(*o, 4, 3));
    }
    {
        SCOPED_TRACE("an atom whose column is full takes the nearest legal row of the first column");
        DESIGN_BUILDER b = design(part);
        mac(b, "top|w");
        mac(b, "top|fill");
        b.eplace("top|w", 4, 3);
        // The notice checked below depends on this setting, which stays in force until the block
        // ends.
        suite_test::SETTINGS_SCOPE verbose({{"fdrgn_mac_merge_debug_verbose", "on"}});
        auto o = gathered(b);
        const int fill = index(*o, "top|fill");
        // Fills both halves of each location in w's own column, so that nothing there is legal and
        // the search has to leave the column.
        for (int y = 0; y < 4; ++y) cell(*o, 4, y) = {fill, fill, true};
        // Also blocks row 3 of column 1, the exact match, to force a choice between rows 2 and 4.
        cell(*o, 1, 3) = {fill, fill, true};
        EXPECT_TRUE(place_one(*o, node(*o, "top|w"), false));
        // Rows 2 and 4 are equally near row 3: the lower one.
        EXPECT_EQ((std::vector<std::string>{"top|w", ""}), at(*o, 1, 2));
        const auto lines = suite_test::debug_lines("FDRGN");
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                         "NOTICE: Can't find placement in its apl dsp column. MAC=" + id("top|w")));
    }
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, LegalityReadsBoxRegionAndTheCellsAtom) {
    DESIGN_BUILDER b = design(register_grid({6, 8, 1, {{1, {0, 1, 2, 3, 4, 5}}, {4, {0, 1}}}}));
    for (const char* n : {"top|n", "top|boxed", "top|inreg", "top|mate"}) mac(b, n);
    mac(b, "top|clr", {{CLR, 1}});
    b.connect("top|c1", CDB_OPORT_COMBOUT, 0, "top|clr", CLR, 0);
    b.region("top|boxed", "X1Y2X1Y3").named_region("top|inreg", "r X1Y4X1Y5");
    auto o = gathered(b);
    // Only the first half is taken, so the cell can still accept a compatible atom, but not one
    // that asks for it exclusively.
    cell(*o, 1, 1).first = index(*o, "top|mate");
    cell(*o, 1, 3).first = index(*o, "top|clr");
    // Both halves are taken: the cell must be refused even though its occupants would be
    // compatible with n.
    cell(*o, 1, 5) = {index(*o, "top|mate"), index(*o, "top|mate"), true};
    struct CASE {
        const char* atom;
        int x, y;
        bool exclusive, legal;
    };
    const std::vector<CASE> cases = {
        {"top|n", 1, 0, false, true},       {"top|n", 1, 0, true, true},         // empty
        {"top|n", 1, 1, false, true},       {"top|n", 1, 1, true, false},        // a compatible atom
        {"top|n", 1, 3, false, false},                                           // an incompatible one
        {"top|n", 1, 5, false, false},                                           // full
        {"top|boxed", 4, 0, false, false},  {"top|boxed", 1, 2, false, true},    // its box
        {"top|inreg", 1, 0, false, false},  {"top|inreg", 1, 4, false, true},    // its region
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.atom) + " at " + std::to_string(c.x) + "," + std::to_string(c.y) +
                     (c.exclusive ? " exclusive" : ""));
        // Each case only queries the floorplan, so the cells seeded above serve the whole table.
        EXPECT_EQ(c.legal, legal(*o, node(*o, c.atom), c.x, c.y, c.exclusive));
    }
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, SpreadingSplitsFarPairsWhileLocationsRemain) {
    const std::string part = register_grid({6, 8, 1, {{1, {0, 1, 2, 3, 4, 5}}}});
    struct CASE {
        const char* what;
        int threshold;
        bool chained;
        int used;  // before spreading
        std::vector<std::string> row0, row1, row5;
        int used_after;
    };
    // The first pair has positions at rows 0 and 5 and the second at rows 1 and 2, so a threshold
    // of 3 splits only the first. The first atom keeps the shared location and the second moves
    // towards its own position, b to row 5. Each split uses one more location, hence 2 becomes 3
    // or 4.
    const std::vector<CASE> cases = {
        {"threshold 3: only the pair 5 apart", 3, false, 2, {"top|a", ""}, {"top|c", "top|d"}, {"top|b", ""}, 3},
        {"no threshold: every pair", -1, false, 2, {"top|a", ""}, {"top|c", ""}, {"top|b", ""}, 4},
        {"a chained first atom stays", 3, true, 2, {"top|a", "top|b"}, {"top|c", "top|d"}, {"", ""}, 2},
        {"the locations used up", -1, false, 6, {"top|a", "top|b"}, {"top|c", "top|d"}, {"", ""}, 6},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DESIGN_BUILDER b = design(part);
        for (const char* n : {"top|a", "top|b", "top|c", "top|d"}) mac(b, n);
        b.eplace("top|a", 1, 0).eplace("top|b", 1, 5).eplace("top|c", 1, 1).eplace("top|d", 1, 2);
        auto o = gathered(b);
        set_threshold(*o, c.threshold);
        // The atoms have no cascade connections, so the chain id is set by hand. A chained atom's
        // pair must stay together however far apart its positions are.
        if (c.chained) node(*o, "top|a").chain_id = 0;
        cell(*o, 1, 0) = {index(*o, "top|a"), index(*o, "top|b"), true};
        cell(*o, 1, 1) = {index(*o, "top|c"), index(*o, "top|d"), true};
        // In the last case the count is given as 6, equal to the column's locations, although only
        // two cells are filled. Spreading must go by this count and stop at once.
        int used = c.used;
        spread(*o, &used);
        EXPECT_EQ(c.row0, at(*o, 1, 0));
        EXPECT_EQ(c.row1, at(*o, 1, 1));
        EXPECT_EQ(c.row5, at(*o, 1, 5));
        EXPECT_EQ(c.used_after, used);
    }
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, TheRunMergesOrFailsWithNothingMerged) {
    struct CASE {
        const char* what;
        std::vector<int> anchors;
        std::vector<std::pair<std::string, std::string>> settings;
        bool result;
        int atoms_after;
        int error_id;
        const char* error_start;
        const char* debug_line;
    };
    // Six MACs form three pairs. With four locations one pair can be split, leaving 2 merges and 6
    // - 2 = 4 atoms; for density all three merge and leave 3. Two locations hold only four MACs,
    // so two cannot be placed. A cap of 0 leaves the netlist alone and succeeds, while a cap of 2
    // is below the three blocks needed and fails.
    const std::vector<CASE> cases = {
        {"pairs split while locations remain", {0, 1, 2, 3}, {}, true, 4, 0, "",
         "FDRGN_MAC_PHYSICAL_MERGE: Using 4 DSP blocks whereas the total number of DSPs coming in is 6."},
        {"density without a threshold: every pair", {0, 1, 2, 3}, {{"fdrgn_mac_merge_for_density", "on"}}, true, 3, 0,
         "", "FDRGN_MAC_PHYSICAL_MERGE: Using 3 DSP blocks whereas the total number of DSPs coming in is 6."},
        {"disabled", {0, 1, 2, 3}, {{"fdrgn_force_disable_physical_mac_merge", "on"}}, true, 6, 0, "",
         "Physical DSP merging disabled"},
        {"the cap at 0", {0, 1, 2, 3}, {{"fdrgn_max_dsp_locations_to_use", "0"}}, true, 6, 0, "",
         "FDRGN_MAC_MERGE_PHYSICAL: Performing Physical MAC Merging."},
        {"more MACs than pairs hold", {0, 1}, {}, false, 6, 184036, "Cannot place the following 2 DSP cells", ""},
        {"the cap below the pairs", {0, 1, 2, 3}, {{"fdrgn_max_dsp_locations_to_use", "2"}}, false, 6, 184035,
         "Design uses 3 DSP blocks, but only 2 DSP blocks are available", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DESIGN_BUILDER b = design(register_grid({6, 12, 1, {{1, c.anchors}}}));
        for (int k = 0; k < 6; ++k) {
            mac(b, "top|m" + std::to_string(k));
            // One MAC to a row of column 1, so neighbours are one row apart and pair up as rows
            // 0-1, 2-3 and 4-5, also where a row lies beyond the last anchor.
            b.eplace("top|m" + std::to_string(k), 1, k);
        }
        open(b);
        // Holds the scopes by pointer so that a varying number of settings stays in force until
        // the end of this case, covering both construction and run of the operation.
        std::vector<std::unique_ptr<suite_test::SETTINGS_SCOPE>> scopes;
        for (const auto& s : c.settings)
            scopes.push_back(std::make_unique<suite_test::SETTINGS_SCOPE>(
                std::initializer_list<std::pair<std::string, std::string>>{s}));
        // Earlier cases leave their errors in the log, so only the growth since this point belongs
        // to this run.
        const std::size_t before = errors().size();
        EXPECT_EQ(c.result, op()->do_transformation());
        // Checked for failing runs as well: a failure must leave all six atoms, with no pair
        // already merged.
        EXPECT_EQ(c.atoms_after, dsp_atoms());
        const auto now = errors();
        if (c.error_id == 0) {
            EXPECT_EQ(before, now.size());
        } else {
            ASSERT_EQ(before + 1, now.size());
            EXPECT_EQ(c.error_id, now.back().id);
            // A find() result of 0 means the text starts with the expected words; the details that
            // follow are left open.
            EXPECT_EQ(0u, now.back().text.find(c.error_start)) << now.back().text;
        }
        if (*c.debug_line != 0) {
            const auto lines = suite_test::debug_lines("FDRGN");
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.debug_line));
        }
    }
}

TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, DebugDumpsShowTheModelAndThePairDistances) {
    // The dumps are written under fixed names in the working directory, so the test runs in a
    // temporary one.
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    // The quote and the backslash need escaping in JSON but appear as they are in the text dump,
    // so this name tests both writers.
    const std::string odd = "top|we\"ird\\name";
    DESIGN_BUILDER b = design(register_grid({3, 5, 1, {{1, {0, 1, 2, 3}}}}));
    mac(b, "top|k");
    mac(b, odd);
    mac(b, "top|m");
    mac(b, "top|n");
    b.other_dsp("top|o");
    // Column 1 at rows 0, 1, 1 and 4: the pairs (k, odd) 1 apart and (m, n)
    // 3 apart; n boxed, so its pair is placed first.
    b.eplace("top|k", 1, 0).eplace(odd, 1, 1).eplace("top|m", 1, 1).eplace("top|n", 1, 4).region("top|n", "X1Y0X1Y3");
    open(b);
    // Density keeps pairs together: without it the fourth location would be free for splitting one
    // of them, and the distances below would change.
    suite_test::SETTINGS_SCOPE debug({{"fdrgn_mac_merge_debug", "on"}, {"fdrgn_mac_merge_for_density", "on"}});
    ASSERT_TRUE(op()->do_transformation());
    const std::string k = id("top|k"), w = std::to_string(m_design.atom(odd)->get_id()), m = id("top|m"),
                      n = id("top|n"), o = id("top|o");
    auto mac_lines = [](const std::string& i, const std::string& name, const char* mode, const char* xy, int group,
                        const char* box) {
        return "MAC " + i + ": " + name + "\n\tmode: " + mode + "\n\tplaced: YES\n\tx: " + xy +
               "\n\tcompatible_group: " + std::to_string(group) + "\n\tlocation_constraint: " + box + "\n";
    };
    // Placement order explains the rows. The boxed pair (m, n) goes first, to m's row 1; then o,
    // with mode -1 and no position, takes row 0; (k, odd) wants row 0 and finds rows 0 and 1
    // taken, so it lands in row 2. In the table || is an empty DSP location, a lone | a free
    // second half, and -- no location at all.
    EXPECT_EQ("----- Info on MAC atoms -----\n\n\n" + mac_lines(k, "top|k", "18x18 FULL", "1, y: 0", 0, "unconstrained") +
                  mac_lines(w, odd, "18x18 FULL", "1, y: 1", 0, "unconstrained") +
                  mac_lines(m, "top|m", "18x18 FULL", "1, y: 1", 0, "unconstrained") +
                  mac_lines(n, "top|n", "18x18 FULL", "1, y: 4", 0, "(1, 0) -> (1, 3)") +
                  mac_lines(o, "top|o", "Non Mergeable", "-1, y: -1", 1, "unconstrained") +
                  "\n\n----- Info on Floorplan Placement -----\n\n\n"
                  "\t0\t1\t2\n"
                  "0\t--\t" + o + ", |\t--\t\n"
                  "1\t--\t" + m + ", " + n + "\t--\t\n"
                  "2\t--\t" + k + ", " + w + "\t--\t\n"
                  "3\t--\t||\t--\t\n"
                  "4\t--\t--\t--\t\n"
                  "\n"
                  "Distance between MAC " + m + " and MAC " + n + " is 3. \n"
                  "Distance between MAC " + k + " and MAC " + w + " is 1. \n"
                  // Two distances: the median is the upper one.
                  "Worst distance among all merged pairs: 3\n"
                  "Average distance among all merged pairs: 2\n"
                  "Median distance among all merged pairs: 3\n"
                  "\n",
              suite_test::read_file("fdrgn_physical_mac_merge_info.echo"));
    const nlohmann::json placement =
        nlohmann::json::parse(suite_test::read_file("fdrgn_physical_mac_placement_dump.echo"));
    // Five atoms plus a closing empty object, which the last check on this array confirms.
    ASSERT_EQ(6u, placement.size());
    EXPECT_EQ("top|o", placement[0]["name"]);
    EXPECT_EQ(odd, placement[4]["name"]);
    // Column, row and half of the location: the odd-named atom is second in its pair, so its half
    // is 1.
    EXPECT_EQ((std::vector<int>{1, 2, 1}), placement[4]["loc"].get<std::vector<int>>());
    EXPECT_TRUE(placement[5].empty());
    const auto lines = suite_test::debug_lines("FDRGN");
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Average distance among all merged pairs: 2.000000"));
}

// The early pass: a constructive model of the core, two DSP atoms to a DSP
// site, whose tiles become early-placement positions; nothing is placed.
TEST_F(FDRGN_MAC_MERGE_PHYSICAL_OP_TEST, TheEarlyPassPositionsEveryCoreAtomAndPlacesNone) {
    DESIGN_BUILDER b = design(register_grid({8, 8, 1, {{3, {2, 5}}}}));
    for (int k = 0; k < 5; ++k) mac(b, "top|m" + std::to_string(k));
    // The grid has no logic sites: a logic cell keeps no position, not
    // even one it had before.
    b.eplace("top|src", 1, 1);
    open(b);
    // Builds a new input on each call and returns one entry per atom in traversal order, including
    // atoms without a position, so two runs can be compared entry by entry.
    auto positions = [&](std::uint32_t seed) {
        suite::PLACE_INPUT input;
        EXPECT_TRUE(suite::place_input_of_bound_design(&input));
        suite::PLACE_SETTINGS settings;
        settings.seed = seed;
        const suite::PLACE_RESULT r = suite::early_place(input, settings);
        EXPECT_TRUE(r.ok) << r.error;
        std::vector<std::pair<int, int>> out;
        for (CDB_ATOM_NODE* a : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
            // The pass may set early positions only; the real location must still be unset after
            // it.
            EXPECT_EQ(CDB_ATOM_UNPLACED, a->get_location_index()) << a->get_string_hpath();
            int x = -1, y = -1;
            a->get_eplace_location(x, y);
            out.emplace_back(x, y);
        }
        return out;
    };
    const auto first = positions(3);
    // The second run starts from a design that already carries the first run's positions, so
    // equality shows that the same seed gives the same result and that old positions have no
    // influence.
    EXPECT_EQ(first, positions(3));
    // Four of the five MACs on the two DSP sites, two each; the fifth has no position.
    std::map<std::pair<int, int>, int> per_site;
    int without = 0;
    for (int k = 0; k < 5; ++k) {
        int x = -1, y = -1;
        // The return value tells whether the atom has a position at all, so the coordinates are
        // used only when it is true.
        if (!atom("top|m" + std::to_string(k))->get_eplace_location(x, y)) {
            ++without;
            continue;
        }
        ++per_site[{x, y}];
    }
    EXPECT_EQ(1, without);
    // Two sites of two atoms hold four MACs. Which MAC is left out is not fixed here, only the
    // count at each site.
    EXPECT_EQ((std::map<std::pair<int, int>, int>{{{3, 2}, 2}, {{3, 5}, 2}}), per_site);
    int x = -1, y = -1;
    // The position (1, 1) given before the pass must have been cleared, not merely left unchanged.
    EXPECT_FALSE(atom("top|src")->get_eplace_location(x, y));
}
