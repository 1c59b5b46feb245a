// Views of a routing tree: skip view, traversals, ranges and lookups.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "h/cdb_re_routing_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::ROUTING_BUILDER;

constexpr CDB_RE_ROUTING_VELP_SKIP SKIP{};

using suite_test::ids;

// Post-order of the raw forest below n.
std::vector<int> raw_post_order(const CDB_RE_ROUTING::FOREST& f, int n) {
    std::vector<int> out;
    for (int c : f.children(n)) {
        const std::vector<int> below = raw_post_order(f, c);
        out.insert(out.end(), below.begin(), below.end());
    }
    out.push_back(n);
    return out;
}

class RoutingViewsTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        design = DESIGN_BUILDER()
                     .lcell("top|a")
                     .lcell("top|b")
                     .atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|v")
                     .atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|u")
                     .atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|t")
                     .ff("top|r1")
                     .ff("top|r2")
                     .ff("top|r3")
                     .build();
    }

    CDB_ATOM_ITERM* d_of(const std::string& atom) const { return design.iterm(atom, CDB_IPORT_D); }
    CDB_ATOM_OTERM* q_of(const std::string& atom) const { return design.oterm(atom, CDB_OPORT_Q); }
    CDB_ATOM_OTERM* out_of(const std::string& atom) const { return design.oterm(atom, CDB_OPORT_COMBOUT); }

    DESIGN design;
    CDB_RE_ROUTING routing;
};

// a -> 1 -> {2 -> r1, 3 -> {r2, r3}}, with an erased record and a second net.
TEST_F(RoutingViewsTest, WithoutHiddenNodesTheSkipViewIsTheRawForest) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, 1);
    const int w2 = rb.wire(w1, 2);
    rb.hole();
    rb.sink(w2, "top|r1", CDB_IPORT_D);
    const int w3 = rb.wire(w1, 3);
    rb.sink(w3, "top|r2", CDB_IPORT_D);
    rb.sink(w3, "top|r3", CDB_IPORT_D);
    const int s2 = rb.source("top|b", CDB_OPORT_COMBOUT);
    rb.sink(rb.wire(s2, 4), "top|r1", CDB_IPORT_CLK);

    const auto& f = routing.forest();
    for (int n : f.nodes()) {
        SCOPED_TRACE(n);
        EXPECT_EQ(f.parent(n), routing.get_parent(n, SKIP));
        EXPECT_EQ(f.first_child(n), routing.get_first_child(n, SKIP));
        EXPECT_EQ(f.last_child(n), routing.get_last_child(n, SKIP));
        EXPECT_EQ(f.next_sibling(n), routing.get_next_sibling(n, SKIP));
        // Subtrees with siblings after them end at their own root.
        EXPECT_EQ(raw_post_order(f, n), routing.postorder_nodes(n, routing.leftmost_leaf(n)));
        int root = n;
        while (f.parent(root) != -1) root = f.parent(root);
        EXPECT_EQ(root, routing.find_root(n));
        EXPECT_EQ(ids(f.children(n)), ids(routing.visible_children(n)));
        EXPECT_EQ(ids(f.pre_order(n)), ids(routing.pre_order(n)));
    }
    EXPECT_EQ(ids(f.nodes()), ids(routing.nodes()));
    EXPECT_EQ(ids(f.nodes()), ids(routing.visible_nodes()));
    EXPECT_EQ(ids(f.roots()), ids(routing.visible_children()));
    std::vector<int> whole;
    for (int r : f.roots())
        for (int n : f.pre_order(r)) whole.push_back(n);
    EXPECT_EQ(whole, ids(routing.pre_order()));
    std::vector<int> refs;
    for (auto ref : routing.node_refs()) {
        EXPECT_EQ(&routing, &ref.routing());
        EXPECT_EQ(f.value(ref.id()), ref.value());
        refs.push_back(ref.id());
    }
    EXPECT_EQ(ids(f.nodes()), refs);
}

// s -> A -> [D(v) hidden, X]; hidden root Q(v) -> [k1, k2].
TEST_F(RoutingViewsTest, HiddenPairMakesTheRegisterRouteTheElementsChildren) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int a = rb.wire(s, 10);
    const int k1 = rb.sink(a, "top|r1", CDB_IPORT_D);
    const int k2 = rb.sink(a, "top|r2", CDB_IPORT_D);
    const auto [d, q] = rb.reg(a, "top|v");
    const int x = rb.wire(a, 11);
    const int k3 = rb.sink(x, "top|r3", CDB_IPORT_D);

    ASSERT_TRUE(routing.is_hidden(d));
    ASSERT_TRUE(routing.is_hidden(q));
    EXPECT_EQ(q, routing.get_velp_partner(d));
    EXPECT_EQ(d, routing.get_velp_partner(q));
    EXPECT_EQ(-1, routing.parent(q));  // the register's output is a root of its own
    EXPECT_EQ(q, routing.parent(k1));

    EXPECT_EQ(a, routing.get_parent(k1, SKIP));
    EXPECT_EQ(a, routing.get_parent(k2, SKIP));
    EXPECT_EQ(a, routing.get_parent(x, SKIP));
    EXPECT_EQ(k1, routing.get_first_child(a, SKIP));
    EXPECT_EQ(k2, routing.get_next_sibling(k1, SKIP));
    // After the register's last child the walk goes on behind its input.
    EXPECT_EQ(x, routing.get_next_sibling(k2, SKIP));
    EXPECT_EQ(-1, routing.get_next_sibling(x, SKIP));
    EXPECT_EQ(s, routing.find_root(k2));
    EXPECT_EQ(s, routing.find_root(k3));

    EXPECT_EQ((std::vector<int>{k1, k2, x}), ids(routing.visible_children(a)));
    EXPECT_EQ((std::vector<int>{s}), ids(routing.visible_children()));
    EXPECT_EQ((std::vector<int>{s, a, k1, k2, x, k3}), ids(routing.pre_order()));
    EXPECT_EQ((std::vector<int>{k1, k2, k3}), ids(routing.leaves(s)));
    EXPECT_EQ(x, routing.get_last_child(a, SKIP));
    EXPECT_EQ((std::vector<int>{k1, k2, k3, x, a, s}), routing.postorder_nodes(s, k1));
    EXPECT_EQ((std::vector<int>{k3, x}), routing.postorder_nodes(x, k3));
    std::vector<int> visible = {s, a, k1, k2, x, k3};
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, ids(routing.nodes()));

    // The register input behind X: the register's route ends A's children.
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        m.move_tree_under(a, d);
    }
    ASSERT_EQ((std::vector<int>{x, d}), ids(routing.forest().children(a)));
    EXPECT_EQ(x, routing.get_first_child(a, SKIP));
    EXPECT_EQ(k2, routing.get_last_child(a, SKIP));
    EXPECT_EQ(a, routing.get_last_child(s, SKIP));
    EXPECT_EQ(-1, routing.get_last_child(k2, SKIP));
    EXPECT_EQ((std::vector<int>{k3, x, k1, k2, a, s}), routing.postorder_nodes(s, routing.leftmost_leaf(s)));
    EXPECT_EQ((std::vector<int>{k1}), routing.postorder_nodes(k1, k1));
}

// Siblings around register inputs: A -> [D1, D2, Y]; B -> [Z, D3].
TEST_F(RoutingViewsTest, NextSiblingAcrossSeveralRegisterInputsAndHiddenRoots) {
    ROUTING_BUILDER rb(routing, design);
    // The output of u is routed first: its root is the first root, and
    // hidden once u is absorbed.
    const int qu = rb.source("top|u", CDB_OPORT_Q);
    const int ku = rb.sink(qu, "top|r3", CDB_IPORT_D);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int a = rb.wire(s, 10);
    const int k1 = rb.sink(a, "top|r1", CDB_IPORT_D);
    const auto [d1, q1] = rb.reg(a, "top|v");
    const int b = rb.wire(s, 20);
    const auto [d2, q2] = rb.reg(b, "top|u");
    ASSERT_EQ(qu, q2);
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        m.move_tree_under(a, d2);  // a second register input under A
    }
    const int y = rb.wire(a, 11);
    const int z = rb.wire(s, 30);
    const auto [d3, q3] = rb.reg(rb.wire(s, 50), "top|t");
    const int s2 = rb.source("top|b", CDB_OPORT_COMBOUT);
    ASSERT_EQ((std::vector<int>{d1, d2, y}), ids(routing.forest().children(a)));
    ASSERT_EQ((std::vector<int>{qu, s, q1, q3, s2}), ids(routing.forest().roots()));
    ASSERT_TRUE(routing.is_hidden(d3));

    // First register's last child -> the other register's route.
    EXPECT_EQ(ku, routing.get_next_sibling(k1, SKIP));
    EXPECT_EQ(y, routing.get_next_sibling(ku, SKIP));
    EXPECT_EQ(a, routing.get_parent(ku, SKIP));
    EXPECT_EQ((std::vector<int>{k1, ku, y}), ids(routing.visible_children(a)));
    // B lost its register input: a plain element now.
    EXPECT_EQ(-1, routing.get_first_child(b, SKIP));
    EXPECT_EQ(z, routing.get_next_sibling(b, SKIP));
    // A visible sibling followed by a register input continues into its route.
    const int w = rb.wire(z, 40);
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        m.move_tree_under(z, d2);
    }
    ASSERT_EQ((std::vector<int>{w, d2}), ids(routing.forest().children(z)));
    EXPECT_EQ(w, routing.get_first_child(z, SKIP));
    EXPECT_EQ(ku, routing.get_next_sibling(w, SKIP));
    EXPECT_EQ(-1, routing.get_next_sibling(ku, SKIP));
    EXPECT_EQ(z, routing.get_parent(ku, SKIP));
    EXPECT_EQ((std::vector<int>{k1, y}), ids(routing.visible_children(a)));
    // Roots: hidden ones are skipped, also several in a row and at the front.
    EXPECT_EQ(s, routing.first_visible_root());
    EXPECT_EQ(s2, routing.get_next_sibling(s, SKIP));
    EXPECT_EQ((std::vector<int>{s, s2}), ids(routing.visible_children()));
}

// The previous-sibling step undoes the next-sibling step everywhere in the
// skip view: register inputs side by side, one at the front, hidden roots.
TEST_F(RoutingViewsTest, PrevSiblingStepsBackAcrossRegisterInputsAndHiddenRoots) {
    ROUTING_BUILDER rb(routing, design);
    const int qu = rb.source("top|u", CDB_OPORT_Q);
    const int ku = rb.sink(qu, "top|r3", CDB_IPORT_D);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int a = rb.wire(s, 10);
    const int k1 = rb.sink(a, "top|r1", CDB_IPORT_D);
    const int k2 = rb.sink(a, "top|r2", CDB_IPORT_D);
    const auto [d1, q1] = rb.reg(a, "top|v");
    const int b = rb.wire(s, 20);
    const auto [d2, q2] = rb.reg(b, "top|u");
    ASSERT_EQ(qu, q2);
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        m.move_tree_under(a, d2);
    }
    const int y = rb.wire(a, 11);
    const int z = rb.wire(s, 30);
    const auto [d3, q3] = rb.reg(rb.wire(z, 50), "top|t");
    const int k3 = rb.sink(q3, "top|r2", CDB_IPORT_CLK);
    const int s2 = rb.source("top|b", CDB_OPORT_COMBOUT);
    ASSERT_EQ((std::vector<int>{d1, d2, y}), ids(routing.forest().children(a)));
    ASSERT_EQ((std::vector<int>{qu, s, q1, q3, s2}), ids(routing.forest().roots()));
    (void)d3;

    EXPECT_EQ(-1, routing.get_prev_sibling(k1));
    EXPECT_EQ(k1, routing.get_prev_sibling(k2));
    EXPECT_EQ(k2, routing.get_prev_sibling(ku));  // back into the first register's route
    EXPECT_EQ(ku, routing.get_prev_sibling(y));   // a hidden input just before
    EXPECT_EQ(-1, routing.get_prev_sibling(k3));
    EXPECT_EQ(-1, routing.get_prev_sibling(s));   // only a hidden root before it
    EXPECT_EQ(s, routing.get_prev_sibling(s2));   // two hidden roots between
    for (int n : routing.nodes()) {
        SCOPED_TRACE(n);
        const int next = routing.get_next_sibling(n, SKIP);
        if (next != -1) {
            EXPECT_EQ(n, routing.get_prev_sibling(next));
        }
        if (routing.get_parent(n, SKIP) != -1 && routing.get_first_child(routing.get_parent(n, SKIP), SKIP) == n) {
            EXPECT_EQ(-1, routing.get_prev_sibling(n));
        }
    }
}

TEST_F(RoutingViewsTest, FarPartnersComeFromTheTable) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int a = rb.wire(s, 10);
    rb.sink(a, "top|r1", CDB_IPORT_D);
    const auto [d, q] = rb.reg(a, "top|v", true);
    EXPECT_EQ(CDB_RE_ROUTING_FAR_PARTNER, routing.port_info[routing.get_value(d)].partner_delta);
    EXPECT_EQ(CDB_RE_ROUTING_FAR_PARTNER, routing.port_info[routing.get_value(q)].partner_delta);
    EXPECT_EQ(q, routing.get_velp_partner(d));
    EXPECT_EQ(d, routing.get_velp_partner(q));
    EXPECT_EQ(a, routing.get_parent(routing.first_child(q), SKIP));
    // A missing entry fails as the table's at() does.
    routing.m_far_partners.erase(d);
    EXPECT_THROW(routing.get_velp_partner(d), std::out_of_range);
}

TEST_F(RoutingViewsTest, PartnerDeltaLimitsSendDistantPairsToTheTable) {
    // Q of v at id 0; its partner lands at id `gap`. 32767 still fits the
    // delta; 32768 does not (and -32768 is the table marker).
    for (int gap : {32767, 32768}) {
        SCOPED_TRACE(gap);
        CDB_RE_ROUTING r;
        ROUTING_BUILDER rb(r, design);
        const int q0 = rb.source("top|v", CDB_OPORT_Q);
        const int s = rb.virtual_source();
        for (int i = 2; i < gap - 1; ++i) rb.virtual_sink(s);
        const int a = rb.wire(s, 10);
        const auto [d, q] = rb.reg(a, "top|v");
        ASSERT_EQ(q0, q);
        ASSERT_EQ(gap, d);
        const std::int16_t delta = r.port_info[r.get_value(d)].partner_delta;
        if (gap == 32767) {
            EXPECT_EQ(-32767, delta);
            EXPECT_EQ(0u, r.m_far_partners.size());
        } else {
            EXPECT_EQ(CDB_RE_ROUTING_FAR_PARTNER, delta);
            EXPECT_EQ(2u, r.m_far_partners.size());
        }
        EXPECT_EQ(q, r.get_velp_partner(d));
        EXPECT_EQ(d, r.get_velp_partner(q));
    }
}

TEST_F(RoutingViewsTest, LookupsAnswerVisibleTerminalsOfTheirOwnPort) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int a = rb.wire(s, 10);
    const int k1 = rb.sink(a, "top|r1", CDB_IPORT_D);
    const int e = rb.wire(s, 12);
    const int k1b = rb.sink(e, "top|r1", CDB_IPORT_D);
    const auto [d, q] = rb.reg(a, "top|v");
    // A second, visible sink of the register input behind the hidden one.
    const int dv = rb.sink(rb.wire(s, 13), "top|v", CDB_IPORT_D);

    CDB_ATOM_ITERM* r1 = d_of("top|r1");
    EXPECT_EQ(s, routing.find_source_node(out_of("top|a"), out_of("top|a")->get_logical_port()));
    EXPECT_EQ(k1, routing.find_sink(r1, r1->get_logical_port()));
    EXPECT_EQ((std::vector<int>{k1, k1b}), ids(routing.find_sink_nodes(r1, r1->get_logical_port())));

    // The register's sides: the first sink node is hidden, so the entry is
    // empty although a visible sink follows; the hidden source is none.
    CDB_ATOM_ITERM* vd = d_of("top|v");
    const auto& entry = routing.find_sink_nodes(vd, vd->get_logical_port());
    EXPECT_TRUE(entry.empty());
    EXPECT_EQ(&routing.m_empty_sink_entry, &entry);
    EXPECT_EQ(-1, routing.find_sink(vd, vd->get_logical_port()));
    EXPECT_EQ(-1, routing.find_source_node(q_of("top|v"), q_of("top|v")->get_logical_port()));
    EXPECT_EQ((std::vector<int>{d, dv}), ids(routing.m_sink_table.find(vd)->second));

    // Another logical port than the one recorded, and unrouted terminals.
    const CDB_ATOM_LOGICAL_PORT other(r1->get_logical_port().get_atom_id(), r1->get_logical_port().get_port(), 1);
    EXPECT_TRUE(routing.find_sink_nodes(r1, other).empty());
    EXPECT_EQ(-1, routing.find_sink(r1, other));
    EXPECT_EQ(-1, routing.find_source_node(out_of("top|a"), out_of("top|b")->get_logical_port()));
    EXPECT_EQ(-1, routing.find_source_node(out_of("top|b"), out_of("top|b")->get_logical_port()));
    EXPECT_EQ(-1, routing.find_sink(d_of("top|r3"), d_of("top|r3")->get_logical_port()));

    // Port terminals.
    EXPECT_EQ(out_of("top|a"), routing.get_port_oterm(routing.get_value(s)));
    EXPECT_EQ(r1, routing.get_port_iterm(routing.get_value(k1)));
    EXPECT_EQ(q_of("top|v"), routing.get_port_oterm(routing.get_value(q)));
    EXPECT_INTERNAL_ERROR(routing.get_port_oterm(routing.get_value(k1)), "port_info[port_id].is_output_atom_port()");
    EXPECT_INTERNAL_ERROR(routing.get_port_iterm(routing.get_value(s)), "port_info[port_id].is_input_atom_port()");
    routing.ports.pop_back();
    EXPECT_INTERNAL_ERROR(routing.get_port_iterm(routing.get_value(k1)), "ports.size() == port_info.size()");
}

TEST_F(RoutingViewsTest, LookupsNeedAnAttachedNetlist) {
    {
        ROUTING_BUILDER rb(routing, design);
        rb.sink(rb.source("top|a", CDB_OPORT_COMBOUT), "top|r1", CDB_IPORT_D);
    }
    routing.attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
    CDB_ATOM_ITERM* r1 = d_of("top|r1");
    CDB_ATOM_OTERM* a = out_of("top|a");
    EXPECT_INTERNAL_ERROR(routing.find_source_node(a, a->get_logical_port()), "m_atom_netlist");
    EXPECT_INTERNAL_ERROR(routing.find_sink_nodes(r1, r1->get_logical_port()), "m_atom_netlist");
    EXPECT_INTERNAL_ERROR(routing.find_sink(r1, r1->get_logical_port()), "m_atom_netlist");
    EXPECT_INTERNAL_ERROR(routing.get_port_oterm(0), "m_atom_netlist");
    EXPECT_INTERNAL_ERROR(routing.get_port_iterm(1), "m_atom_netlist");
}

TEST_F(RoutingViewsTest, TraversalsStayInsideTheirSubtree) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, 1);
    const int w2 = rb.wire(w1, 2);
    const int k1 = rb.sink(w2, "top|r1", CDB_IPORT_D);
    const int w3 = rb.wire(w1, 3);
    const int k2 = rb.sink(w3, "top|r2", CDB_IPORT_D);
    const int k3 = rb.sink(w3, "top|r3", CDB_IPORT_D);
    const int s2 = rb.source("top|b", CDB_OPORT_COMBOUT);
    const int k4 = rb.sink(s2, "top|r1", CDB_IPORT_CLK);

    // A single leaf: the walk ends after it, even with siblings to its right.
    EXPECT_EQ((std::vector<int>{k2}), ids(routing.leaves(k2)));
    EXPECT_EQ((std::vector<int>{k4}), ids(routing.leaves(k4)));
    EXPECT_EQ((std::vector<int>{k2, k3}), ids(routing.leaves(w3)));
    EXPECT_EQ((std::vector<int>{k1}), ids(routing.leaves(w2)));
    EXPECT_EQ((std::vector<int>{k1, k2, k3}), ids(routing.leaves(s)));
    // Pre-order of a subtree with siblings after it, and of a single node.
    EXPECT_EQ((std::vector<int>{w2, k1}), ids(routing.pre_order(w2)));
    EXPECT_EQ((std::vector<int>{k1}), ids(routing.pre_order(k1)));
    // Over the whole forest the walk goes on with the next tree.
    EXPECT_EQ((std::vector<int>{s, w1, w2, k1, w3, k2, k3, s2, k4}), ids(routing.pre_order()));
    // Stepping from an inner node first descends to its leftmost leaf.
    CDB_RE_ROUTING::POST_ORDER_ITERATOR it(&routing, w1, s);
    it.increment();
    EXPECT_EQ(k2, *it);
}

// Core wires c (graph 2) and clock elements g (graph 1); the register v sits
// on c1, so every branch below c1 hangs from v's output in the raw forest.
//   a -> c1 -> [c2 -> r1, g1 -> g2 -> c3 -> c5 -> r2, c4 -> c6 -> r3, c7 -> VIRTUAL]
TEST_F(RoutingViewsTest, GraphFiltersFollowTheSkipView) {
    DEVICE_BUILDER db("route_filters");
    std::uint32_t c[8], g[3];
    for (int i = 1; i <= 7; ++i) c[i] = db.element(DEV_ELEMENT_H4, 0, 0, 0, i);
    for (int i = 1; i <= 2; ++i) g[i] = db.element(DEV_ELEMENT_GCLK, 1, 1, 0, i);
    const DYGR_ROUTE_INFO& ri = *db.create()->get_route_info();

    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int c1 = rb.wire(s, c[1]);
    const int c2 = rb.wire(c1, c[2]);
    const int k1 = rb.sink(c2, "top|r1", CDB_IPORT_D);
    const int g1 = rb.wire(c1, g[1]);
    const int g2 = rb.wire(g1, g[2]);
    const int c3 = rb.wire(g2, c[3]);
    const int c5 = rb.wire(c3, c[5]);
    const int k2 = rb.sink(c5, "top|r2", CDB_IPORT_D);
    const int c4 = rb.wire(c1, c[4]);
    const int c6 = rb.wire(c4, c[6]);
    rb.sink(c6, "top|r3", CDB_IPORT_D);
    const int c7 = rb.wire(c1, c[7]);
    const int vs = rb.virtual_sink(c7);
    const auto [d, q] = rb.reg(c1, "top|v");
    ASSERT_EQ(q, routing.parent(c2));
    ASSERT_EQ(2, ri.get_top_level_graph_from_edge(routing.get_value(c1), routing.get_value(c2), 0));
    ASSERT_EQ(1, ri.get_top_level_graph_from_edge(routing.get_value(c1), routing.get_value(g1), 0));

    struct PARENT_CASE {
        int n, graph, parent;
    };
    for (const PARENT_CASE& t : std::vector<PARENT_CASE>{{c2, 2, c1}, {g1, 2, -1}, {g1, 1, c1}, {g2, 1, g1}, {c3, 2, -1},
                                                         {c3, 1, g2}, {c5, 2, c3}, {c7, 2, c1}, {c1, 2, -1}, {k1, 2, -1}}) {
        SCOPED_TRACE(t.n);
        EXPECT_EQ(t.parent, routing.get_parent_in_graph(t.n, t.graph, ri));
    }
    struct CHILD_CASE {
        int n, graph, child;
    };
    for (const CHILD_CASE& t : std::vector<CHILD_CASE>{
             {c1, 2, c2}, {c1, 1, g1}, {g2, 2, -1}, {g2, 1, c3}, {c3, 2, c5}, {c5, 2, -1}, {k2, 2, -1}}) {
        SCOPED_TRACE(t.n);
        EXPECT_EQ(t.child, routing.get_first_child_in_graph(t.n, t.graph, ri));
    }
    struct NEXT_CASE {
        int n, graph, next;
    };
    // In a graph subtree the next sibling in the graph; outside it the next
    // root of a graph subtree in pre-order.
    for (const NEXT_CASE& t : std::vector<NEXT_CASE>{
             {c2, 2, c4}, {c4, 2, c7}, {c7, 2, -1}, {g1, 1, -1}, {g1, 2, c3}, {c3, 2, -1}, {s, 2, c1}}) {
        SCOPED_TRACE(t.n);
        EXPECT_EQ(t.next, routing.get_next_in_graph(t.n, t.graph, ri));
    }
    // Branches of c1 in the core graph, counted as the fanout check does.
    int used = 0;
    for (int ch = routing.get_first_child_in_graph(c1, 2, ri); ch != -1; ch = routing.get_next_in_graph(ch, 2, ri)) ++used;
    EXPECT_EQ(3, used);

    std::vector<int> touching;
    for (int n : routing.visible_nodes())
        if (routing.touches_graph(n, 2, ri)) touching.push_back(n);
    EXPECT_EQ((std::vector<int>{c1, c2, c3, c5, c4, c6, c7}), touching);

    // Inside graph 2: every edge core, every child an element or none. The
    // element holding the register has a port below it.
    std::vector<int> inside;
    for (int n : routing.visible_nodes())
        if (routing.is_inside_graph_2(n, ri)) inside.push_back(n);
    EXPECT_EQ((std::vector<int>{c4, c7}), inside);

    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> fixed;
    fixed.insert(d_of("top|r1"));
    EXPECT_FALSE(routing.is_sink_port_not_excluded(k1, fixed));
    EXPECT_TRUE(routing.is_sink_port_not_excluded(k2, fixed));
    EXPECT_TRUE(routing.is_sink_port_not_excluded(d, fixed));
    EXPECT_FALSE(routing.is_sink_port_not_excluded(c2, fixed));
    EXPECT_FALSE(routing.is_sink_port_not_excluded(s, fixed));
    EXPECT_FALSE(routing.is_sink_port_not_excluded(vs, fixed));
}

}  // namespace
