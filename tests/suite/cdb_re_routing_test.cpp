// Routing-tree library: edits through CDB_RE_ROUTING_MODIFIER keep the sink
// table, source table, hidden bits and partners in step with the forest.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "h/cdb_re_routing_sys.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::ROUTING_BUILDER;
using suite_test::routing_shape;

// Checks that a forest of routing nodes and the tables derived from it stay in step through edits,
// merges, copies, saved trees and undo. Tests build trees on the atoms of a small fixture design
// with ROUTING_BUILDER, then edit them through a CDB_RE_ROUTING_MODIFIER, whose closing commits
// the changes. table_errors recounts the tables from the nodes, and state_differences compares two
// routings field by field; both return text that is empty when all agrees, so a failure prints
// what went wrong. Undo tests attach a log before their edits and undo it after the modifier has
// closed.
constexpr CDB_RE_ROUTING_VELP_SKIP SKIP{};

using suite_test::ids;

// Every disagreement between the forest and the tables, as text.
std::string table_errors(const CDB_RE_ROUTING& r) {
    // The check runs both ways: from the nodes to the tables, which finds missing entries, then
    // from the tables back to the nodes, which finds stale ones.
    std::string err;
    auto bad = [&](const std::string& what, int n) { err += what + " " + std::to_string(n) + "; "; };
    const auto& f = r.forest();
    // The range is tested first, because a stale table entry may hold an id beyond the forest's
    // end, where is_erased must not look.
    auto live = [&](int n) { return n >= 0 && n < f.size() && !f.is_erased(n); };
    if (r.ports.size() != r.port_info.size()) err += "port table sizes; ";
    for (int n : f.nodes()) {
        const std::uint32_t v = f.value(n);
        if (cdb_re_routing_is_port(v)) {
            const auto& info = r.port_info[v];
            if (info.is_input_atom_port()) {
                // A terminal can have several sink nodes, so its entry is a list to search,
                // whereas a source terminal has a single node.
                auto it = r.m_sink_table.find(r.ports[v].iterm);
                if (it == r.m_sink_table.end() || std::find(it->second.begin(), it->second.end(), n) == it->second.end())
                    bad("sink not in table", n);
            } else if (info.is_output_atom_port()) {
                auto it = r.m_source_table.find(r.ports[v].oterm);
                if (it == r.m_source_table.end() || it->second != n) bad("source not in table", n);
            } else {
                // Freed port numbers are given out again, so a node left on one would later stand
                // for another atom's terminal.
                bad("node on a freed port", n);
            }
        }
        // Hidden nodes are the two sides of a register placed on a wire. Both must be live ports,
        // both hidden, and each must name the other as its partner; one side left hidden alone
        // would drop out of the skipping view.
        if (r.is_hidden(n)) {
            if (!cdb_re_routing_is_port(v)) {
                bad("hidden non-port", n);
                continue;
            }
            const int p = r.get_velp_partner(n);
            if (!live(p) || !r.is_hidden(p) || r.get_velp_partner(p) != n) bad("broken pair", n);
        }
    }
    for (const auto& [iterm, entry] : r.m_sink_table) {
        // When a terminal loses its last sink node its entry has to go as well, since tests read
        // the size of the table as the number of routed terminals.
        if (entry.empty()) err += "empty sink entry; ";
        for (int n : entry)
            if (!live(n) || r.ports[f.value(n)].iterm != iterm) bad("stale sink entry", n);
    }
    for (const auto& [oterm, n] : r.m_source_table)
        if (!live(n) || r.ports[f.value(n)].oterm != oterm) bad("stale source entry", n);
    // Ids are reused, so a bit left on an erased record would hide the next node that takes the
    // id.
    for (std::uint32_t i = 0; i < r.m_hidden_nodes.size(); ++i)
        if (r.m_hidden_nodes[i] && !live(static_cast<int>(i))) bad("hidden bit on a dead record", static_cast<int>(i));
    // The side map holds only partners whose port carries the far marker; other pairs are recorded
    // through partner_delta in the port itself.
    for (const auto& [a, b] : r.m_far_partners)
        if (!r.is_hidden(a) || r.port_info[f.value(a)].partner_delta != CDB_RE_ROUTING_FAR_PARTNER)
            bad("stale far partner", a);
    // The element counts against a count of the forest.
    std::vector<int> users;
    // Virtual nodes carry CDB_RE_ROUTING_NONE_VALUE and are left out, as they use no element. For
    // the others the mark bit is stripped to get the index: 0x8000000A counts as a user of element
    // 10.
    for (int n : f.nodes())
        if (const std::uint32_t v = f.value(n); cdb_re_routing_is_element(v) && v != CDB_RE_ROUTING_NONE_VALUE) {
            const std::uint32_t e = v & ~CDB_RE_ROUTING_ELEMENT_BIT;
            if (users.size() <= e) users.resize(e + 1, 0);
            ++users[e];
        }
    // Grown to the longer of the two tables, so that a count the routing still keeps for an
    // element no node uses is compared with 0.
    users.resize(std::max(users.size(), r.element_count_size()), 0);
    for (std::uint32_t e = 0; e < users.size(); ++e)
        if (r.element_users(e) != users[e]) bad("element count of", static_cast<int>(e));
    return err;
}

// Fixture with two cells as net sources, two interconnect registers to be placed on wires, and
// three flip-flops as sinks. Tests that need a fresh tree for each round make their own
// CDB_RE_ROUTING on the same design.
class RoutingTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        design = DESIGN_BUILDER()
                     .lcell("top|a")
                     .lcell("top|b")
                     .atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|v")
                     .atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|u")
                     .ff("top|r1")
                     .ff("top|r2")
                     .ff("top|r3")
                     .build();
        routing.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
    }

    CDB_ATOM_ITERM* d_of(const std::string& atom) const { return design.iterm(atom, CDB_IPORT_D); }
    CDB_ATOM_OTERM* q_of(const std::string& atom) const { return design.oterm(atom, CDB_OPORT_Q); }
    CDB_ATOM_OTERM* out_of(const std::string& atom) const { return design.oterm(atom, CDB_OPORT_COMBOUT); }
    // Looks in the fixture's routing, not in a local one; -1 means the terminal has no node there.
    // A test working on its own tree has to ask that tree instead.
    int sink_of(CDB_ATOM_ITERM* t) const { return routing.find_sink(t, t->get_logical_port()); }
    int source_of(CDB_ATOM_OTERM* t) const { return routing.find_source_node(t, t->get_logical_port()); }

    // Declared before the routing, so that it is destroyed after it: the routing's tables hold
    // pointers to this design's terminals.
    DESIGN design;
    CDB_RE_ROUTING routing;
};

TEST_F(RoutingTest, InsertionsFillTheTablesAndReturnNodesTheyFind) {
    CDB_RE_ROUTING_MODIFIER m(routing, "test");
    const int s = m.insert_source(out_of("top|a"));
    // Inserting a source that already has a node gives that node back and adds nothing, so callers
    // need not look it up first.
    EXPECT_EQ(s, m.insert_source(out_of("top|a")));
    EXPECT_EQ(1, routing.num_nodes());
    // append_child takes the whole node value, with the top bit marking an element: this is
    // element 7.
    const int w1 = m.append_child(s, 0x80000000u | 7);
    const int k1 = m.insert_sink(w1, d_of("top|r1"));
    // The same terminal under the same parent is found again; under another parent, as for k2
    // below, it gets a second node.
    EXPECT_EQ(k1, m.insert_sink(w1, d_of("top|r1")));
    const int k2 = m.insert_sink(s, d_of("top|r1"));  // a second sink node of the same terminal
    const int k3 = m.insert_sink(w1, d_of("top|r2"));
    const int vs = m.insert_virtual_sink(w1);
    const int src2 = m.insert_virtual_source();
    EXPECT_EQ(CDB_RE_ROUTING_NONE_VALUE, routing.get_value(vs));
    EXPECT_EQ(CDB_RE_ROUTING_NONE_VALUE, routing.get_value(src2));

    // A wire above the middle child keeps its place among the siblings.
    const int w2 = m.insert_wire_as_parent(k3, 9);
    EXPECT_EQ(0x80000009u, routing.get_value(w2));
    EXPECT_EQ((std::vector<int>{k1, w2, vs}), ids(routing.forest().children(w1)));
    EXPECT_EQ(w2, routing.parent(k3));
    // Above a root: the wire takes the root's place.
    const int w3 = m.insert_wire_as_parent(src2, 5);
    EXPECT_EQ((std::vector<int>{s, w3}), ids(routing.forest().roots()));

    EXPECT_EQ(routing.get_value(k1), routing.get_value(k2));  // one port per terminal
    EXPECT_EQ((std::vector<int>{k1, k2}), ids(routing.find_sink_nodes(d_of("top|r1"), d_of("top|r1")->get_logical_port())));
    EXPECT_EQ(s, source_of(out_of("top|a")));
    // The second insertion of k1 found an existing node and is not counted.
    EXPECT_EQ(4u, m.get_num_changed_sinks());  // k1, k2, k3, the virtual sink
    EXPECT_EQ(3u, m.get_num_changed_wires());  // w1 and the two inserted parents
    EXPECT_TRUE(m.is_changed());
    EXPECT_EQ("", table_errors(routing));
}

// Node ids are held by callers across edits, so erasing must leave the ids of the other nodes
// alone; freed ids go on a list that later insertions draw from.
TEST_F(RoutingTest, EraseRecyclesIdsAndPortsAndNeverMovesLiveNodes) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, 1);
    const int k1 = rb.sink(w1, "top|r1", CDB_IPORT_D);
    const int w2 = rb.wire(s, 2);
    const int k2 = rb.sink(w2, "top|r2", CDB_IPORT_D);
    const std::uint32_t port_r2 = routing.get_value(k2);
    const std::uint32_t k1_value = routing.get_value(k1);

    CDB_RE_ROUTING_MODIFIER m(routing, "test");
    EXPECT_FALSE(m.erase_leaf(w2));  // has a child: refused, nothing changes
    EXPECT_FALSE(m.is_changed());
    EXPECT_EQ(k2, sink_of(d_of("top|r2")));
    // Leaves go from the bottom up: w2 can be erased once k2, its only child, is gone.
    EXPECT_TRUE(m.erase_leaf(k2));
    EXPECT_TRUE(m.erase_leaf(w2));
    EXPECT_EQ(1u, m.get_num_changed_sinks());
    EXPECT_EQ(1u, m.get_num_changed_wires());
    EXPECT_TRUE(routing.is_erased(k2));
    EXPECT_TRUE(routing.is_erased(w2));
    EXPECT_EQ(-1, sink_of(d_of("top|r2")));
    EXPECT_EQ("", table_errors(routing));

    // Survivors keep their ids and values; new nodes take the freed ids,
    // newest first, and the freed port.
    EXPECT_EQ(k1_value, routing.get_value(k1));
    EXPECT_EQ(w1, routing.parent(k1));
    const int n1 = m.insert_sink(w1, d_of("top|r3"));
    // k2 was freed first and w2 last, so the first new node gets w2's id and the next one k2's.
    EXPECT_EQ(w2, n1);
    // The port number that r2's terminal held now stands for r3's, so a port value kept from
    // before an erase can mean another terminal.
    EXPECT_EQ(port_r2, routing.get_value(n1));
    EXPECT_EQ(k2, m.append_child(w1, 0x80000000u | 3));
    EXPECT_EQ("", table_errors(routing));

    // Erasing a whole tree empties its tables.
    m.erase(out_of("top|a"));
    EXPECT_EQ(0, routing.num_nodes());
    EXPECT_EQ(-1, source_of(out_of("top|a")));
    EXPECT_EQ(0u, routing.m_sink_table.size());
    EXPECT_EQ("", table_errors(routing));
}

// Runs once with the partner kept in the port and once in the far-partner map, since each has its
// own clean-up when one side goes.
TEST_F(RoutingTest, ErasingOneSideOfARegisterLeavesTheOtherVisible) {
    for (bool far : {false, true}) {
        SCOPED_TRACE(far);
        CDB_RE_ROUTING r(design.top());
        ROUTING_BUILDER rb(r, design);
        const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
        const int a = rb.wire(s, 10);
        const int k1 = rb.sink(a, "top|r1", CDB_IPORT_D);
        // reg() places v on wire a as a hidden input d under a and a hidden root q. The children a
        // has at that time, here k1, move under q, while wires added to a later stay on a.
        const auto [d, q] = rb.reg(a, "top|v", far);
        EXPECT_EQ("", table_errors(r));

        // The element holding the register goes: the register's output net
        // is an ordinary tree again.
        rb.erase(a);
        EXPECT_FALSE(r.is_hidden(q));
        EXPECT_EQ(q, r.find_source_node(q_of("top|v"), q_of("top|v")->get_logical_port()));
        EXPECT_EQ((std::vector<int>{s, q}), ids(r.visible_children()));
        EXPECT_EQ(q, r.get_parent(k1, SKIP));
        EXPECT_EQ(0u, r.m_far_partners.size());
        EXPECT_EQ("", table_errors(r));

        // And the other way round: the output tree goes, the input is a sink.
        const int b = rb.wire(s, 11);
        const auto [d2, q2] = rb.reg(b, "top|u", far);
        rb.sink(q2, "top|r2", CDB_IPORT_D);
        // Takes q2 with the sink to r2 below it; d2 stays under wire b and turns into a plain sink
        // of u.
        rb.erase(q2);
        EXPECT_FALSE(r.is_hidden(d2));
        EXPECT_EQ(d2, r.find_sink(d_of("top|u"), d_of("top|u")->get_logical_port()));
        EXPECT_EQ(0u, r.m_far_partners.size());
        EXPECT_EQ("", table_errors(r));
    }
}

TEST_F(RoutingTest, MergeAtRoutingRegisterHangsTheRouteFromTheElement) {
    for (bool far : {false, true}) {
        SCOPED_TRACE(far);
        CDB_RE_ROUTING r(design.top());
        ROUTING_BUILDER rb(r, design);
        const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
        const int a = rb.wire(s, 10);
        const int k1 = rb.sink(a, "top|r1", CDB_IPORT_D);
        const int k2 = rb.sink(a, "top|r2", CDB_IPORT_D);
        const auto [d, q] = rb.reg(a, "top|v", far);
        const int x = rb.wire(a, 11);
        const int b = rb.wire(s, 12);
        rb.reg(b, "top|u", far);
        rb.commit();

        CDB_RE_ROUTING_MODIFIER m(r, "merge");
        // Sides of two different registers are no pair.
        EXPECT_FALSE(m.merge_at_routing_register(d_of("top|v"), q_of("top|u")));
        EXPECT_FALSE(m.merge_at_routing_register(d_of("top|r1"), q_of("top|v")));
        EXPECT_FALSE(m.is_changed());

        EXPECT_TRUE(m.merge_at_routing_register(d_of("top|v"), q_of("top|v")));
        EXPECT_TRUE(m.is_changed());
        // Before the merge a's children are d and x, with k1 and k2 below q. The children of q
        // take d's place, so they come ahead of x.
        EXPECT_EQ((std::vector<int>{k1, k2, x}), ids(r.forest().children(a)));
        EXPECT_TRUE(r.is_erased(d));
        EXPECT_TRUE(r.is_erased(q));
        EXPECT_EQ(r.m_sink_table.end(), r.m_sink_table.find(d_of("top|v")));
        EXPECT_EQ(r.m_source_table.end(), r.m_source_table.find(q_of("top|v")));
        // Each far register has two entries in the map, one for either side, so what is left
        // belongs to u.
        EXPECT_EQ(far ? 2u : 0u, r.m_far_partners.size());  // the other register stays
        EXPECT_EQ("", table_errors(r));
        // The pair is gone after the first merge, so a second one finds nothing and reports false.
        EXPECT_FALSE(m.merge_at_routing_register(d_of("top|v"), q_of("top|v")));
    }
}

TEST_F(RoutingTest, MoveTreeUnderAndReplaceSource) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, 1);
    const int w2 = rb.wire(w1, 2);
    const int k1 = rb.sink(w2, "top|r1", CDB_IPORT_D);
    const int vs = rb.virtual_source();
    rb.commit();

    CDB_RE_ROUTING_MODIFIER m(routing, "test");
    // The new parent comes first and the tree to move second: w2 goes under vs with its sink k1
    // and leaves w1 without children.
    m.move_tree_under(vs, w2);
    EXPECT_EQ(vs, routing.parent(w2));
    EXPECT_EQ(w2, routing.get_parent(k1, SKIP));
    EXPECT_EQ(-1, routing.first_child(w1));
    // k1 lies inside the tree of vs, so this move would close a loop. It is stopped as an internal
    // error before anything is changed, as the root found next shows.
    EXPECT_INTERNAL_ERROR_IN(m.move_tree_under(k1, vs), "a tree cannot move under its own node", "SUITE");
    EXPECT_EQ(vs, routing.find_root(k1));

    // To a terminal without routing: the node stays and changes terminal.
    EXPECT_EQ(s, m.replace_source(out_of("top|a"), q_of("top|u")));
    EXPECT_EQ(-1, source_of(out_of("top|a")));
    EXPECT_EQ(s, source_of(q_of("top|u")));
    EXPECT_EQ(q_of("top|u"), routing.get_port_oterm(routing.get_value(s)));
    EXPECT_EQ("", table_errors(routing));

    // To a routed terminal: the routes join under its node.
    const int sb = m.insert_source(out_of("top|b"));
    const int kb = m.insert_sink(sb, d_of("top|r2"));
    // top|b has a node already, so s cannot take its terminal. The child w1 moves under sb after
    // kb, and s is erased.
    EXPECT_EQ(sb, m.replace_source(q_of("top|u"), out_of("top|b")));
    EXPECT_TRUE(routing.is_erased(s));
    EXPECT_EQ((std::vector<int>{kb, w1}), ids(routing.forest().children(sb)));
    // u lost its source node in the join above; a terminal without one gives -1.
    EXPECT_EQ(-1, m.replace_source(q_of("top|u"), out_of("top|a")));
    EXPECT_EQ("", table_errors(routing));
}

// r1 is a sink in a's net and the source of a net of its own, so erasing the atom has to reach
// both. The wire that led to it stays, although it now ends nowhere.
TEST_F(RoutingTest, ErasingAnAtomTakesItsTreesAndSinks) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int w = rb.wire(s, 1);
    rb.sink(w, "top|r1", CDB_IPORT_D);
    const int sr = rb.source("top|r1", CDB_OPORT_Q);
    rb.sink(rb.wire(sr, 2), "top|r2", CDB_IPORT_D);
    rb.commit();
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        m.erase(design.atom("top|r1"));
    }
    EXPECT_EQ((std::vector<int>{s, w}), ids(routing.nodes()));
    EXPECT_EQ("", table_errors(routing));
}

TEST_F(RoutingTest, ClosingAModifierCommits) {
    std::vector<std::string> heard;
    // The listener hears of a commit after the count was raised: the first entry already ends in
    // 1.
    const int id = routing.add_listener([&](const CDB_RE_ROUTING& r, const CDB_RE_ROUTING_MODIFIER& m) {
        heard.push_back(m.get_name() + ":" + std::to_string(r.get_change_count()));
    });
    // Empties the call record, so that the list compared below starts with the idle modifier.
    suite_test::clear_calls();
    { CDB_RE_ROUTING_MODIFIER idle(routing, "idle"); }
    // A modifier that closes without changes neither raises the count nor calls listeners, though
    // its open and close are still recorded.
    EXPECT_EQ(0u, routing.get_change_count());
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "O10_port_translation");
        m.insert_source(out_of("top|a"));
    }
    {
        // Edits made on the tree directly are marked by the caller.
        CDB_RE_ROUTING_MODIFIER m(routing, "p2c");
        // This edit goes round the modifier, so without the mark below the close would see no
        // change and skip the commit. Node 0 is the source made in the block before.
        routing.insert_sink(0, d_of("top|r1"));
        m.mark_sinks_changed();
        routing.increment_erase_count();
        EXPECT_EQ(1u, m.get_num_changed_sinks());
    }
    EXPECT_EQ(2u, routing.get_change_count());
    EXPECT_EQ(1u, routing.get_erase_count());
    EXPECT_EQ((std::vector<std::string>{"O10_port_translation:1", "p2c:2"}), heard);
    EXPECT_EQ((std::vector<std::string>{"CDB_RE_ROUTING_MODIFIER::open(idle)", "CDB_RE_ROUTING_MODIFIER::close(idle)",
                                        "CDB_RE_ROUTING_MODIFIER::open(O10_port_translation)",
                                        "CDB_RE_ROUTING_MODIFIER::close(O10_port_translation)",
                                        "CDB_RE_ROUTING_MODIFIER::open(p2c)", "CDB_RE_ROUTING_MODIFIER::close(p2c)"}),
              suite_test::calls("CDB_RE_ROUTING_MODIFIER"));
    routing.remove_listener(id);
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "late");
        // Forces a commit without an edit. The count rises to 3, but the removed listener no
        // longer hears it.
        m.set_changed(true);
    }
    EXPECT_EQ(2u, heard.size());
    EXPECT_EQ(3u, routing.get_change_count());
}

// A copy must share no table with its origin, and the tables must be derivable again from the
// nodes once a netlist is attached.
TEST_F(RoutingTest, CopiesAreIndependentAndReattachingRebuildsTheTables) {
    {
        ROUTING_BUILDER rb(routing, design);
        const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
        const int a = rb.wire(s, 10);
        rb.sink(a, "top|r1", CDB_IPORT_D);
        rb.reg(a, "top|v", true);
        rb.sink(rb.wire(s, 11), "top|r2", CDB_IPORT_D);
        rb.hole();
    }
    const std::string dump = routing.debug_dump_string();

    CDB_RE_ROUTING copy(routing);
    EXPECT_EQ(dump, copy.debug_dump_string());
    EXPECT_EQ(2u, copy.m_far_partners.size());
    EXPECT_EQ("", table_errors(copy));
    {
        CDB_RE_ROUTING_MODIFIER m(copy, "edit");
        m.erase(out_of("top|a"));
    }
    EXPECT_EQ(dump, routing.debug_dump_string());
    // What stays of the copy is the register's own output tree.
    EXPECT_EQ(2, copy.num_nodes());
    EXPECT_EQ(copy.first_visible_root(), copy.find_source_node(q_of("top|v"), q_of("top|v")->get_logical_port()));
    EXPECT_EQ(0u, copy.m_far_partners.size());
    EXPECT_EQ(2u, routing.m_far_partners.size());

    // Dropping the attachment empties the derived tables; attaching again
    // finds the same nodes.
    CDB_RE_ROUTING again(routing);
    // Without a netlist there are no terminals to point to, so ports and both tables empty while
    // the nodes stay; attaching again must find the same node ids.
    again.attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
    EXPECT_TRUE(again.ports.empty());
    EXPECT_EQ(0u, again.m_sink_table.size());
    EXPECT_EQ(0u, again.m_source_table.size());
    again.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
    EXPECT_EQ("", table_errors(again));
    for (const char* atom : {"top|r1", "top|r2", "top|v"})
        EXPECT_EQ(sink_of(d_of(atom)), again.find_sink(d_of(atom), d_of(atom)->get_logical_port())) << atom;
    EXPECT_EQ(source_of(out_of("top|a")), again.find_source_node(out_of("top|a"), out_of("top|a")->get_logical_port()));
}

// In the skipping view a register's two nodes are left out and what hangs below its output appears
// under the wire holding it.
TEST_F(RoutingTest, DebugDumpPrintsTheSkipViewInPreOrder) {
    ROUTING_BUILDER rb(routing, design);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    const int a = rb.wire(s, 10);
    rb.sink(a, "top|r1", CDB_IPORT_D);
    rb.reg(a, "top|v");
    rb.virtual_sink(s);
    rb.sink(rb.wire(s, 0x1F), "top|r2", CDB_IPORT_CLK);
    rb.hole();
    const int vs = rb.virtual_source();
    rb.sink(vs, "top|r3", CDB_IPORT_D);
    // Ids 3 and 4 are the two sides of v, so they are missing, and r1 prints below node 1 although
    // its real parent is v's output. The virtual source made after hole() gets id 8.
    EXPECT_EQ(
        "0 top|a|COMBOUT[0]\n"
        "  1 0x8000000A\n"
        "    2 top|r1|D[0]\n"
        "  5 VIRTUAL\n"
        "  6 0x8000001F\n"
        "    7 top|r2|CLK[0]\n"
        "8 VIRTUAL\n"
        "  9 top|r3|D[0]\n",
        routing.debug_dump_string());

    // With a current device, elements print under the device's names.
    suite_test::DEVICE_BUILDER db("dump_names");
    const std::uint32_t e = db.element(DEV_ELEMENT_H4, 1, 2, 0, 3);
    const DYGR_ROUTE_INFO* ri = db.create()->get_route_info();
    // The fixture's routing was made before this device, so the device is looked up when asked for
    // and not fixed at construction.
    ASSERT_EQ(ri, routing.get_dygr_route_info());
    CDB_RE_ROUTING named(design.top());
    ROUTING_BUILDER nb(named, design);
    nb.sink(nb.wire(nb.source("top|b", CDB_OPORT_COMBOUT), e), "top|r1", CDB_IPORT_D);
    EXPECT_EQ("0 top|b|COMBOUT[0]\n  1 " + ri->get_name(0x80000000u | e) + "\n    2 top|r1|D[0]\n",
              named.debug_dump_string());
    EXPECT_NE(std::string::npos, ri->get_name(0x80000000u | e).find("X1"));
}

// A follower of the element counts learns each changed element once per
// call, and a copy or a clear gets a generation no tree had before.
TEST_F(RoutingTest, ChangedElementsAreListedOnceAndCopiesStartANewGeneration) {
    (void)routing.take_changed_elements();
    int w = -1;
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        const int s = m.insert_source(out_of("top|a"));
        w = m.append_child(s, 0x80000000u | 7);
        m.append_child(w, 0x80000000u | 8);
        // A second node on element 7: its count becomes 2, yet the list of changed elements has to
        // name it once.
        m.insert_wire_as_parent(w, 7);  // element 7 twice
        m.insert_sink(w, d_of("top|r1"));
    }
    std::vector<std::uint32_t> changed = routing.take_changed_elements();
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), changed);
    EXPECT_EQ(2, routing.element_users(7));
    // Taking the list empties it, so each call reports what changed since the one before.
    EXPECT_TRUE(routing.take_changed_elements().empty());
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        // Takes w on element 7, its child on 8 and the sink. The wire inserted above w is also on
        // 7 and stays, which leaves one user there.
        m.erase(w);
    }
    changed = routing.take_changed_elements();
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), changed);
    EXPECT_EQ(1, routing.element_users(7));
    EXPECT_EQ(0, routing.element_users(8));
    EXPECT_EQ("", table_errors(routing));

    // The generation tells a follower when its own counts are worthless and must be read anew.
    // Copying, assigning and clearing replace everything at once, so each must give a new number
    // instead of a list of elements.
    const std::uint64_t generation = routing.element_generation();
    CDB_RE_ROUTING copy(routing);
    EXPECT_NE(generation, copy.element_generation());
    EXPECT_EQ(1, copy.element_users(7));
    routing = copy;
    EXPECT_NE(generation, routing.element_generation());
    EXPECT_NE(copy.element_generation(), routing.element_generation());
    const std::uint64_t copied = routing.element_generation();
    routing.clear();
    EXPECT_NE(copied, routing.element_generation());
    EXPECT_EQ(0, routing.element_users(7));
}

// Saved trees come back as they were after their nets were torn up and
// routed otherwise, with the registers on them paired again whether the
// register's other side was saved too or lies in a tree left alone.
TEST_F(RoutingTest, SavedTreesComeBackAsTheyWere) {
    for (bool far : {false, true}) {
        SCOPED_TRACE(far);
        CDB_RE_ROUTING r(design.top());
        int a_wire = -1, u_output = -1;
        {
            ROUTING_BUILDER rb(r, design);
            // a: r1, v on element 10 (its output to r2), r3 two wires on.
            const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
            a_wire = rb.wire(s, 10);
            rb.sink(a_wire, "top|r1", CDB_IPORT_D);
            const auto [dv, qv] = rb.reg(a_wire, "top|v", far);
            rb.sink(rb.wire(qv, 20), "top|r2", CDB_IPORT_D);
            rb.sink(rb.path(a_wire, {11, 12}), "top|r3", CDB_IPORT_D);
            // b: u on element 30, its output to r3's clock, which a keeps.
            const auto [du, qu] = rb.reg(rb.wire(rb.source("top|b", CDB_OPORT_COMBOUT), 30), "top|u", far);
            u_output = qu;
            rb.sink(rb.wire(qu, 31), "top|r3", CDB_IPORT_CLK);
            (void)dv;
            (void)du;
        }
        const std::string before = suite_test::routing_shape(r);
        // Naming a twice must not save its tree twice. v's output is not named, so v is cut
        // between a saved and an unsaved tree; for u the output is saved and the input lies in b's
        // tree.
        const CDB_RE_ROUTING_SAVED_TREES saved = r.save_trees({out_of("top|a"), q_of("top|u"), out_of("top|a")});
        // From a come the source, element 10, v's input, elements 11 and 12 and the sink to r3;
        // from u its output, element 31 and the clock sink. The sink to r1 is not among them, as
        // it moved below v's output.
        EXPECT_EQ(9u, saved.nodes.size());  // a: 6 nodes, u's output 3 (v's output is a tree of its own)

        CDB_RE_ROUTING_MODIFIER m(r, "trial");
        // Torn up: a's tree and u's output go, a routes r1 otherwise, a stray
        // virtual tree holds a wire.
        m.erase(out_of("top|a"));
        m.erase(u_output);
        const int s = m.insert_source(out_of("top|a"));
        m.insert_sink(m.append_child(s, 0x80000000u | 40), d_of("top|r1"));
        const int stray = m.insert_virtual_source();
        m.append_child(stray, 0x80000000u | 41);
        EXPECT_NE(before, suite_test::routing_shape(r));

        // Clears what the saved nets hold now, here the route over element 40, and the extra tree
        // passed along, then puts the saved trees back. The counts of 40 and 41 at 0 show both are
        // gone.
        m.restore_trees(saved, stray);
        EXPECT_EQ(before, suite_test::routing_shape(r));
        EXPECT_EQ("", table_errors(r));
        EXPECT_EQ(0, r.element_users(40));
        EXPECT_EQ(0, r.element_users(41));
        EXPECT_EQ(1, r.element_users(10));
        // Two far registers with two entries each.
        EXPECT_EQ(far ? 4u : 0u, r.m_far_partners.size());
    }
}

// Every field of two routings that must agree for an undo to be exact: the
// forest's records and header (ids, order, free list), ports, tables,
// hidden bits, partners and element counts. "" when they agree.
std::string state_differences(const CDB_RE_ROUTING& a, const CDB_RE_ROUTING& b) {
    // Stricter than comparing routing shapes: two forests with equal trees but different ids or
    // free lists differ here, and would hand out different ids later.
    std::string err;
    const auto& fa = a.forest();
    const auto& fb = b.forest();
    if (fa.size() != fb.size() || fa.first_root() != fb.first_root() || fa.last_root() != fb.last_root() ||
        fa.free_head() != fb.free_head() || fa.free_count() != fb.free_count())
        err += "forest header; ";
    // Goes over erased records too, since what they hold also has to come back. The shorter size
    // bounds the loop; a difference in size was reported above.
    for (int n = 0; n < std::min(fa.size(), fb.size()); ++n) {
        const auto& x = fa.record(n);
        const auto& y = fb.record(n);
        if (x.value != y.value || x.first_child != y.first_child || x.last_child != y.last_child ||
            x.prev_sibling != y.prev_sibling || x.next_sibling != y.next_sibling || x.parent != y.parent)
            err += "record " + std::to_string(n) + "; ";
    }
    if (a.port_info.size() != b.port_info.size() || a.ports.size() != b.ports.size()) err += "port table sizes; ";
    for (std::size_t p = 0; p < std::min(a.port_info.size(), b.port_info.size()); ++p) {
        const auto& x = a.port_info[p];
        const auto& y = b.port_info[p];
        if (x.atom_id != y.atom_id || !(x.port_type == y.port_type) || x.index != y.index ||
            x.partner_delta != y.partner_delta)
            err += "port " + std::to_string(p) + "; ";
    }
    for (std::size_t p = 0; p < std::min(a.ports.size(), b.ports.size()); ++p)
        if (a.ports[p].iterm != b.ports[p].iterm) err += "port terminal " + std::to_string(p) + "; ";
    if (a.m_sink_table.size() != b.m_sink_table.size()) err += "sink table size; ";
    // One direction is enough: with equal sizes and each entry of a found in b, b cannot hold an
    // extra one. The order of the nodes within an entry counts as well.
    for (const auto& [iterm, entry] : a.m_sink_table) {
        auto it = b.m_sink_table.find(iterm);
        if (it == b.m_sink_table.end() || std::vector<int>(entry.begin(), entry.end()) !=
                                              std::vector<int>(it->second.begin(), it->second.end()))
            err += "sink entry; ";
    }
    if (a.m_source_table.size() != b.m_source_table.size()) err += "source table size; ";
    for (const auto& [oterm, n] : a.m_source_table) {
        auto it = b.m_source_table.find(oterm);
        if (it == b.m_source_table.end() || it->second != n) err += "source entry; ";
    }
    if (a.m_far_partners.size() != b.m_far_partners.size()) err += "far partner count; ";
    for (const auto& [n, partner] : a.m_far_partners) {
        auto it = b.m_far_partners.find(n);
        if (it == b.m_far_partners.end() || it->second != partner) err += "far partner " + std::to_string(n) + "; ";
    }
    if (a.m_hidden_nodes.size() != b.m_hidden_nodes.size()) err += "hidden size; ";
    for (std::uint32_t i = 0; i < std::min(a.m_hidden_nodes.size(), b.m_hidden_nodes.size()); ++i)
        if (a.m_hidden_nodes[i] != b.m_hidden_nodes[i]) err += "hidden " + std::to_string(i) + "; ";
    if (a.element_count_size() != b.element_count_size()) err += "element count size; ";
    // Runs to the larger size, unlike the loops above, because element_users may be asked about
    // elements beyond the table.
    for (std::uint32_t e = 0; e < std::max(a.element_count_size(), b.element_count_size()); ++e)
        if (a.element_users(e) != b.element_users(e)) err += "element count " + std::to_string(e) + "; ";
    return err;
}

// Adds a routing in which each kind of state that an undo restores is present, and a probe that
// shows the free lists by using them. Both work on the routing passed in, not on the fixture's.
class RoutingUndoTest : public RoutingTest {
protected:
    // Two nets (a's with a far register on it), a virtual tree, an erased
    // record and a freed port, so that undo has free lists to put back.
    void build(CDB_RE_ROUTING& r) {
        ROUTING_BUILDER rb(r, design);
        const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
        rb.sink(rb.wire(s, 1), "top|r1", CDB_IPORT_D);
        const int w2 = rb.wire(s, 2);
        // Wire 2 has no children yet, so nothing moves below q; the route over element 3 is added
        // there afterwards.
        const auto [d, q] = rb.reg(w2, "top|v", true);
        rb.sink(rb.wire(q, 3), "top|r2", CDB_IPORT_D);
        rb.hole();
        const int sb = rb.source("top|b", CDB_OPORT_COMBOUT);
        const int w4 = rb.wire(sb, 4);
        rb.sink(w4, "top|r3", CDB_IPORT_D);
        // A sink to u is made and erased at once, which leaves its record and its port number on
        // the free lists.
        rb.erase(rb.sink(w4, "top|u", CDB_IPORT_D));
        rb.wire(rb.virtual_source(), 5);
        (void)d;
    }
    // What the next allocations give: ids and ports from the free lists.
    static std::vector<std::uint32_t> next_allocations(CDB_RE_ROUTING r, const DESIGN& design) {
        // The routing comes in by value, so the probe's insertions draw from a copy and leave the
        // one under test as it was.
        CDB_RE_ROUTING_MODIFIER m(r, "probe");
        const int s = m.insert_source(design.oterm("top|r3", CDB_OPORT_Q));
        const int k = m.insert_sink(m.append_child(s, 0x80000000u | 6), design.iterm("top|u", CDB_IPORT_D));
        return {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(k), r.get_value(s), r.get_value(k)};
    }
};

// Whatever a stretch of edits did, undoing its log gives back the routing
// exactly: node ids, records, free lists, ports and tables; followers of the
// element counts learn each count it changed without a new generation.
TEST_F(RoutingUndoTest, AnUndoLogGivesBackTheRoutingExactly) {
    using EDIT = std::function<void(CDB_RE_ROUTING&)>;
    // Between them the edits use up free ids and ports, make the tables grow, move register pairs
    // and replace the whole forest.
    const std::vector<std::pair<std::string, EDIT>> cases = {
        {"sink and wire erased",
         [&](CDB_RE_ROUTING& r) {
             CDB_RE_ROUTING_MODIFIER m(r, "edit");
             // The parent of the sink is wire 1, so the wire and the sink go together.
             m.erase(r.parent(r.get_sink_id(d_of("top|r1"))));
         }},
        {"wires and sinks made from the free lists and beyond",
         [&](CDB_RE_ROUTING& r) {
             CDB_RE_ROUTING_MODIFIER m(r, "edit");
             const int k3 = r.get_sink_id(d_of("top|r3"));
             const int w = m.insert_wire_as_parent(k3, 9);
             m.insert_sink(w, d_of("top|u"));
             // Element 7000 lies far beyond the elements 1 to 5 of build(), so the count table has
             // to grow; the undo must bring its size back too.
             m.append_child(m.append_child(w, 0x80000000u | 7000), 0x80000000u | 2);
             m.insert_sink(m.insert_source(q_of("top|r1")), d_of("top|r2"));
         }},
        {"register merged, placed again nearby, the source replaced",
         [&](CDB_RE_ROUTING& r) {
             CDB_RE_ROUTING_MODIFIER m(r, "edit");
             ASSERT_TRUE(m.merge_at_routing_register(d_of("top|v"), q_of("top|v")));
             // v's old route now hangs straight from wire 2. Placing v on the wire to r1 moves
             // that sink below v's output and makes a new pair for the undo to take apart.
             m.insert_routing_register(r.parent(r.get_sink_id(d_of("top|r1"))), d_of("top|v"), q_of("top|v"));
             // The edits act on r, not on the fixture's routing: take the
             // new source from the replacement itself.
             const int src = m.replace_source(out_of("top|b"), q_of("top|u"));
             m.move_tree_under(r.forest().last_root(), r.first_child(src));
         }},
        {"atom erased, trees saved and restored",
         [&](CDB_RE_ROUTING& r) {
             const CDB_RE_ROUTING_SAVED_TREES saved = r.save_trees({out_of("top|a")});
             CDB_RE_ROUTING_MODIFIER m(r, "edit");
             m.erase(design.atom("top|a"));
             m.restore_trees(saved);
         }},
        {"cleared, then routed anew",
         [&](CDB_RE_ROUTING& r) {
             CDB_RE_ROUTING_MODIFIER m(r, "edit");
             // An ordinary edit before the clear, so that one log holds both single changes and a
             // replaced forest, and must undo them in reverse order.
             m.erase(r.parent(r.get_sink_id(d_of("top|r3"))));
             r.clear();
             m.insert_sink(m.append_child(m.insert_source(out_of("top|b")), 0x80000000u | 8), d_of("top|r1"));
         }},
        {"assigned another routing",
         [&](CDB_RE_ROUTING& r) {
             CDB_RE_ROUTING other(design.top());
             {
                 ROUTING_BUILDER rb(other, design);
                 rb.sink(rb.source("top|b", CDB_OPORT_COMBOUT), "top|r2", CDB_IPORT_D);
             }
             {
                 CDB_RE_ROUTING_MODIFIER m(r, "edit");
                 // The log has to stay attached across the assignment and lead back to the state
                 // before this erase.
                 m.erase(out_of("top|b"));
             }
             r = other;
         }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        CDB_RE_ROUTING r(design.top());
        build(r);
        const CDB_RE_ROUTING before(r);
        // Ids and ports the next insertions would get. The same answer after the undo shows that
        // the free lists are back in their old order, not just at their old length.
        const std::vector<std::uint32_t> allocations = next_allocations(before, design);
        const std::uint64_t generation = r.element_generation();
        (void)r.take_changed_elements();

        CDB_RE_ROUTING_UNDO_LOG log;
        // Attached after build(), so the undo stops at the built routing and does not take it
        // away.
        r.attach_undo_log(log);
        edit(r);
        // Without a real difference here, the comparison after the undo would prove nothing.
        ASSERT_NE("", state_differences(before, r));
        // Clearing and assigning start a new generation, after which a follower reads all counts
        // again; the check of listed elements applies to the other cases.
        const bool whole = r.element_generation() != generation;
        std::vector<std::uint16_t> counts;
        for (std::uint32_t e = 0; e < 8000; ++e) counts.push_back(r.element_users(e));
        (void)r.take_changed_elements();
        const unsigned changes = r.get_change_count();

        r.undo(log);
        EXPECT_EQ("", state_differences(before, r));
        EXPECT_EQ("", table_errors(r));
        EXPECT_EQ(allocations, next_allocations(r, design));
        // The undo counts as a commit of its own: the change count goes up by one and does not
        // return to its old value.
        EXPECT_EQ(changes + 1, r.get_change_count());
        if (!whole) {
            EXPECT_EQ(generation, r.element_generation());
            const std::vector<std::uint32_t> changed = r.take_changed_elements();
            // Each element whose count the undo altered must be in the list; extra elements there
            // are allowed. The range takes in element 7000 from the case above.
            for (std::uint32_t e = 0; e < 8000; ++e) {
                if (counts[e] != r.element_users(e)) {
                    EXPECT_NE(changed.end(), std::find(changed.begin(), changed.end(), e)) << e;
                }
            }
        }
    }
}

// Logs nest: an inner stretch undone gives the state at its start, and the
// outer log, which saw the inner edits and their undo, the state at its own.
TEST_F(RoutingUndoTest, NestedLogsUndoToTheirOwnStarts) {
    CDB_RE_ROUTING r(design.top());
    build(r);
    const CDB_RE_ROUTING start(r);
    CDB_RE_ROUTING_UNDO_LOG outer;
    r.attach_undo_log(outer);
    {
        CDB_RE_ROUTING_MODIFIER m(r, "outer");
        m.erase(r.parent(r.get_sink_id(d_of("top|r1"))));
        m.insert_sink(r.first_root(), d_of("top|u"));
    }
    // The state at which the inner log starts, with the first outer edits already in it.
    const CDB_RE_ROUTING middle(r);
    {
        // The inner log has to be undone before the outer one, as its changes lie on top, and it
        // ends with this block.
        CDB_RE_ROUTING_UNDO_LOG inner;
        r.attach_undo_log(inner);
        {
            CDB_RE_ROUTING_MODIFIER m(r, "inner");
            m.erase(design.atom("top|b"));
            m.insert_sink(m.append_child(r.first_root(), 0x80000000u | 11), d_of("top|r3"));
            ASSERT_TRUE(m.merge_at_routing_register(d_of("top|v"), q_of("top|v")));
        }
        r.undo(inner);
        EXPECT_EQ("", state_differences(middle, r));
    }
    {
        // More edits after the inner undo show that the outer log goes on recording.
        CDB_RE_ROUTING_MODIFIER m(r, "outer again");
        m.erase(out_of("top|b"));
    }
    r.undo(outer);
    EXPECT_EQ("", state_differences(start, r));
    EXPECT_EQ("", table_errors(r));
}

// A log holds what its edits touched: the same edit of one net logs the
// same bytes whether the routing holds a few trees or thousands.
TEST_F(RoutingUndoTest, ALogsMemoryFollowsTheEditNotTheRouting) {
    // Collects the log size for both tree counts so they can be compared at the end.
    std::vector<std::size_t> bytes;
    for (int trees : {4, 4000}) {
        CDB_RE_ROUTING r(design.top());
        build(r);
        {
            ROUTING_BUILDER rb(r, design);
            // Each tree gets four elements of its own, 100 to 103 for the first and 104 to 107 for
            // the second, so larger routings also have longer count tables.
            for (int t = 0; t < trees; ++t)
                rb.path(rb.virtual_source(), {100u + 4u * t, 101u + 4u * t, 102u + 4u * t, 103u + 4u * t});
        }
        CDB_RE_ROUTING_UNDO_LOG log;
        // Attached once the extra trees stand, so only the edit below is measured.
        r.attach_undo_log(log);
        {
            CDB_RE_ROUTING_MODIFIER m(r, "edit");
            m.erase(r.parent(r.get_sink_id(d_of("top|r1"))));
            m.insert_sink(m.append_child(r.first_root(), 0x80000000u | 12), d_of("top|r1"));
        }
        bytes.push_back(log.bytes());
    }
    // Keeps the equality below from passing on two empty logs.
    EXPECT_GT(bytes[0], 0u);
    EXPECT_EQ(bytes[0], bytes[1]);
}

}  // namespace

namespace {

// Merging the shares of a split routing gives the whole back: the net of a
// meets at its root and its first element, a register pair comes whole,
// ports are found again by atom and the tables follow the attachment.
TEST_F(RoutingTest, MergePartitionJoinsTheSharesOfANet) {
    // The net of a is split after element 10: left holds the branch over 11, right the branch over
    // 12 with register v and also the whole net of b.
    CDB_RE_ROUTING whole, left, right;
    {
        ROUTING_BUILDER rb(whole, design);
        const int w = rb.wire(rb.source("top|a", CDB_OPORT_COMBOUT), 10);
        rb.sink(rb.wire(w, 11), "top|r1", CDB_IPORT_D);
        const int e = rb.wire(w, 12);
        rb.sink(e, "top|r3", CDB_IPORT_D);
        rb.reg(e, "top|v");
        rb.sink(rb.wire(rb.source("top|b", CDB_OPORT_COMBOUT), 20), "top|r1", CDB_IPORT_CLK);
    }
    {
        ROUTING_BUILDER rb(left, design);
        rb.sink(rb.wire(rb.wire(rb.source("top|a", CDB_OPORT_COMBOUT), 10), 11), "top|r1", CDB_IPORT_D);
    }
    {
        ROUTING_BUILDER rb(right, design);
        // Repeats the source and element 10 that left has too, so the merge must recognise them
        // and join below them instead of making doubles.
        const int e = rb.wire(rb.wire(rb.source("top|a", CDB_OPORT_COMBOUT), 10), 12);
        rb.sink(e, "top|r3", CDB_IPORT_D);
        rb.reg(e, "top|v");
        rb.sink(rb.wire(rb.source("top|b", CDB_OPORT_COMBOUT), 20), "top|r1", CDB_IPORT_CLK);
    }
    // The shares' own port numbering differs from the whole's.
    right.attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
    // Maps each element number to itself, for shares that use the same numbering as the target.
    auto same = [](unsigned int gid) { return gid; };
    // An empty share adds nothing and is answered with false.
    EXPECT_FALSE(routing.merge_partition(CDB_RE_ROUTING(), same));
    EXPECT_TRUE(routing.merge_partition(left, same));
    EXPECT_TRUE(routing.merge_partition(right, same));
    EXPECT_EQ(routing_shape(whole), routing_shape(routing));
    EXPECT_EQ(whole.num_nodes(), routing.num_nodes());
    // The two hidden nodes are the sides of v, so the register arrived as a pair and not as a
    // loose sink and root.
    EXPECT_EQ(whole.num_nodes() - 2, routing.num_visible_nodes());
    EXPECT_EQ("", table_errors(routing));
    // Merging a share again adds nothing new.
    routing.merge_partition(left, same);
    EXPECT_EQ(routing_shape(whole), routing_shape(routing));

    // Through an id map, into a tree without netlist.
    CDB_RE_ROUTING moved;
    // The map is applied to each element on the way in, so 10 becomes 110. This tree has no
    // netlist, so its tables can only be checked after the attachment below.
    moved.merge_partition(whole, [](unsigned int gid) { return gid + 100; });
    std::vector<std::uint32_t> elements;
    for (int n : moved.forest().nodes())
        if (moved.is_routing_element(n)) elements.push_back(moved.get_value(n) & ~CDB_RE_ROUTING_ELEMENT_BIT);
    std::sort(elements.begin(), elements.end());
    // Elements 10, 11, 12 and 20, each moved by 100 and present once.
    EXPECT_EQ((std::vector<std::uint32_t>{110, 111, 112, 120}), elements);
    moved.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
    EXPECT_EQ("", table_errors(moved));
}

}  // namespace
