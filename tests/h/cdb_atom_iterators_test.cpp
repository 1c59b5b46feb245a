// Atom and fan-out iterators of h/cdb_atom_netlist_sys.h and
// h/cdb_atom_oterm_sys.h on small hand-built hierarchies.
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::BOX_PORT;
using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

template <class RANGE>
std::vector<std::string> names(const RANGE& range) {
    std::vector<std::string> out;
    for (auto* node : range) out.push_back(node->get_string_hpath());
    return out;
}

// "atom.port[index]" of each terminal in a fan-out range.
template <class RANGE>
std::vector<std::string> loads(const RANGE& range) {
    std::vector<std::string> out;
    for (auto* t : range)
        out.push_back(t->get_node()->get_string_hpath() + "." + t->get_port_symbol().name() + "[" +
                      std::to_string(t->get_literal_index()) + "]");
    return out;
}

using NAMES = std::vector<std::string>;

class CdbAtomIteratorTest : public suite_test::WORLD_TEST {};

// top: pin x, its buffer, a box with an empty child, a leaf black box, box
// sub (ports i, o; a cell c; box inner whose first atom is box deep), z.
DESIGN make_nested() {
    return DESIGN_BUILDER()
        .io_in("top|x")
        .box("top|empty", {})
        .blackbox("top|leaf", {{"p", true}})
        .box("top|sub", {{"i", true}, {"o", false}})
        .lcell("top|sub|c")
        .box("top|sub|inner", {})
        .box("top|sub|inner|deep", {})
        .ff("top|sub|inner|deep|q")
        .ff("top|sub|inner|d")
        .lcell("top|z")
        .build();
}

TEST_F(CdbAtomIteratorTest, LocalWalkYieldsTheListAsItIs) {
    DESIGN d = make_nested();
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::LOCAL)),
              (NAMES{"top|x", "top|x~input", "top|empty", "top|leaf", "top|sub", "top|z"}));
    EXPECT_EQ(names(d.netlist("top|sub")->nodes(CDB_TRAVERSE::LOCAL)),
              (NAMES{"top|sub|i", "top|sub|o", "top|sub|c", "top|sub|inner"}));
}

TEST_F(CdbAtomIteratorTest, HierarchicalWalkReplacesBoxesWithContentsAndHidesInnerPorts) {
    DESIGN d = make_nested();
    const NAMES expected{"top|x",     "top|x~input",          "top|empty",       "top|leaf",
                         "top|sub|c", "top|sub|inner|deep|q", "top|sub|inner|d", "top|z"};
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN)), expected);
    // Every netlist here is modifiable: mode 2 walks the same atoms.
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)), expected);
    const CDB_ATOM_NETLIST* top = d.top();
    EXPECT_EQ(names(top->cnodes(CDB_TRAVERSE::FLATTEN)), expected);

    // Descending two levels at once, then ascending twice in a row.
    auto it = d.top()->begin_node_list(CDB_TRAVERSE::FLATTEN);
    while ((*it)->get_string_hpath() != "top|sub|c") ++it;
    EXPECT_EQ(it.get_depth(), 1u);
    ++it;
    EXPECT_EQ((*it)->get_string_hpath(), "top|sub|inner|deep|q");
    EXPECT_EQ(it.get_depth(), 3u);
    auto before = it++;
    EXPECT_EQ((*before)->get_string_hpath(), "top|sub|inner|deep|q");
    EXPECT_EQ(before.get_depth(), 3u);
    EXPECT_EQ((*it)->get_string_hpath(), "top|sub|inner|d");
    EXPECT_EQ(it.get_depth(), 2u);
    ++it;
    EXPECT_EQ((*it)->get_string_hpath(), "top|z");
    EXPECT_EQ(it.get_depth(), 0u);
    ++it;
    EXPECT_TRUE(it == d.top()->end_node_list());
}

TEST_F(CdbAtomIteratorTest, HierarchyPortsShowOnlyAtTheTopLevel) {
    // A top-level pin is an atom of type 220 like the ports inside a box.
    DESIGN d = DESIGN_BUILDER()
                   .atom(CDB_ATOM_KIND::PORT_OUT, "top|pin")
                   .box("top|sub", {{"p", true}})
                   .atom(CDB_ATOM_KIND::PORT_OUT, "top|sub|extra")
                   .build();
    EXPECT_EQ(d.atom("top|pin")->get_basic_type(), 220);
    EXPECT_EQ(d.atom("top|sub|extra")->get_basic_type(), 220);
    // The box is not empty (it holds ports), so it is not yielded either.
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN)), (NAMES{"top|pin"}));
    // Walked from the child itself, the ports are top level.
    EXPECT_EQ(names(d.netlist("top|sub")->nodes(CDB_TRAVERSE::FLATTEN)), (NAMES{"top|sub|p", "top|sub|extra"}));
}

TEST_F(CdbAtomIteratorTest, BlackboxesOnlyInNetlistsThatAreNotModifiable) {
    DESIGN d = DESIGN_BUILDER()
                   .lcell("top|a")
                   .box("top|ro", {{"i", true}}, false)
                   .lcell("top|ro|a")
                   .box("top|ro|bb", {})
                   .lcell("top|ro|bb|f")
                   .blackbox("top|ro|leaf", {})
                   .box("top|ro|hollow", {}, false)
                   .lcell("top|ro|b")
                   .box("top|ro2", {}, false)
                   .lcell("top|ro2|a")
                   .lcell("top|z")
                   .build();
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN)),
              (NAMES{"top|a", "top|ro|a", "top|ro|bb|f", "top|ro|leaf", "top|ro|hollow", "top|ro|b", "top|ro2|a",
                     "top|z"}));
    // ro contributes its blackboxes (and the modifiable child of bb in full);
    // ro2 holds atoms but no blackbox: it is neither entered nor yielded.
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)),
              (NAMES{"top|a", "top|ro|bb|f", "top|ro|leaf", "top|ro|hollow", "top|z"}));

    // The rule applies to the netlist walked first as well.
    d.top()->set_modifiable(false);
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)),
              (NAMES{"top|ro|bb|f", "top|ro|leaf", "top|ro|hollow"}));
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::LOCAL)), (NAMES{"top|a", "top|ro", "top|ro2", "top|z"}));
}

TEST_F(CdbAtomIteratorTest, EmptyNetlistsAndRemovedAtoms) {
    CDB_ATOM_NETLIST empty;
    for (CDB_TRAVERSE t : {CDB_TRAVERSE::LOCAL, CDB_TRAVERSE::FLATTEN, CDB_TRAVERSE::FLATTEN_MODIFIABLE})
        EXPECT_TRUE(empty.nodes(t).empty());

    // A box whose only contents were removed counts as a leaf again.
    DESIGN d = DESIGN_BUILDER().box("top|b", {}).lcell("top|b|x").build();
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN)), (NAMES{"top|b|x"}));
    d.netlist("top|b")->remove_node(d.atom("top|b|x"));
    EXPECT_EQ(names(d.top()->nodes(CDB_TRAVERSE::FLATTEN)), (NAMES{"top|b"}));
}

TEST_F(CdbAtomIteratorTest, AscendChecksItsState) {
    DESIGN d = make_nested();
    auto it = d.top()->begin_node_list(CDB_TRAVERSE::FLATTEN);
    EXPECT_INTERNAL_ERROR(it.ascend(), "m_current.it == get_atom_iterator_end(m_current.netlist)");

    auto end = d.top()->end_node_list();
    try {
        end.ascend();
        ADD_FAILURE() << "no internal error";
    } catch (const suite::INTERNAL_ERROR& e) {
        EXPECT_EQ(e.condition, "!m_stack.empty()");
        EXPECT_EQ(e.module, "FDRGN");
        EXPECT_EQ(e.file, "h/cdb_atom_netlist_sys");
    }
}

// a fans out to r1, the input i of box sub, r2. Inside sub, port i drives c
// and the input j of box inner, whose port drives q; c drives port o, which
// leaves sub and drives r3.
DESIGN make_fanout_design() {
    return DESIGN_BUILDER()
        .lcell("top|a")
        .ff("top|r1")
        .box("top|sub", {{"i", true}, {"o", false}})
        .ff("top|r2")
        .ff("top|r3")
        .lcell("top|sub|c")
        .box("top|sub|inner", {{"j", true}})
        .ff("top|sub|inner|q")
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r1", CDB_IPORT_D)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub", CDB_IPORT_D, 0)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r2", CDB_IPORT_D)
        .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
        .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|inner", CDB_IPORT_D, 0)
        .connect("top|sub|inner|j", CDB_OPORT_PORTOUT, 0, "top|sub|inner|q", CDB_IPORT_D)
        .connect("top|sub|c", CDB_OPORT_COMBOUT, 0, "top|sub|o", CDB_IPORT_D)
        .connect("top|sub", CDB_OPORT_PORTOUT, 1, "top|r3", CDB_IPORT_D)
        .build();
}

TEST_F(CdbAtomIteratorTest, FanoutCrossesBoundariesBothWays) {
    DESIGN d = make_fanout_design();
    CDB_ATOM_OTERM* a = d.oterm("top|a", CDB_OPORT_COMBOUT);
    EXPECT_EQ(loads(a->fanout(CDB_TRAVERSE::LOCAL)), (NAMES{"top|r1.D[0]", "top|sub.D[0]", "top|r2.D[0]"}));
    EXPECT_EQ(loads(a->fanout(CDB_TRAVERSE::FLATTEN)),
              (NAMES{"top|r1.D[0]", "top|sub|c.DATAA[0]", "top|sub|inner|q.D[0]", "top|r2.D[0]"}));
    const CDB_ATOM_OTERM* ca = a;
    EXPECT_EQ(loads(ca->cfanout(CDB_TRAVERSE::FLATTEN)), loads(a->fanout(CDB_TRAVERSE::FLATTEN)));

    // Outwards: the load of c is the output port, whose far side is r3.
    CDB_ATOM_OTERM* c = d.oterm("top|sub|c", CDB_OPORT_COMBOUT);
    EXPECT_EQ(loads(c->fanout(CDB_TRAVERSE::LOCAL)), (NAMES{"top|sub|o.D[0]"}));
    EXPECT_EQ(loads(c->fanout(CDB_TRAVERSE::FLATTEN)), (NAMES{"top|r3.D[0]"}));
    EXPECT_TRUE(c->has_fanout(CDB_TRAVERSE::FLATTEN));

    // Stepping: the stack grows by one level per boundary passed.
    auto it = a->begin_iterm_fanout(CDB_TRAVERSE::FLATTEN);
    EXPECT_EQ(it.get_depth(), 0u);
    ++it;
    EXPECT_EQ(it.get_depth(), 1u);
    auto before = it++;
    EXPECT_EQ(before.get_depth(), 1u);
    EXPECT_EQ((*it)->get_node()->get_string_hpath(), "top|sub|inner|q");
    EXPECT_EQ(it.get_depth(), 2u);
    ++it;
    EXPECT_EQ(it.get_depth(), 0u);
    ++it;
    EXPECT_TRUE(it.is_at_end());
}

TEST_F(CdbAtomIteratorTest, BoundaryWithoutFanoutsYieldsNothing) {
    DESIGN d = DESIGN_BUILDER()
                   .lcell("top|a")
                   .lcell("top|b")
                   .ff("top|r1")
                   .box("top|dead", {{"k", true}, {"m", true}})
                   .box("top|dead2", {{"k", true}})
                   .ff("top|r2")
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|dead", CDB_IPORT_D, 0)
                   .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r1", CDB_IPORT_D)
                   .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|dead", CDB_IPORT_D, 1)
                   .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|dead2", CDB_IPORT_D, 0)
                   .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r2", CDB_IPORT_D)
                   .build();
    CDB_ATOM_OTERM* a = d.oterm("top|a", CDB_OPORT_COMBOUT);
    EXPECT_EQ(loads(a->fanout(CDB_TRAVERSE::LOCAL)), (NAMES{"top|dead.D[0]"}));
    EXPECT_TRUE(a->fanout(CDB_TRAVERSE::FLATTEN).empty());
    EXPECT_FALSE(a->has_fanout(CDB_TRAVERSE::FLATTEN));
    EXPECT_TRUE(a->has_fanout(CDB_TRAVERSE::LOCAL));
    // Dead boundaries in the middle of a chain, one after the other.
    EXPECT_EQ(loads(d.oterm("top|b", CDB_OPORT_COMBOUT)->fanout(CDB_TRAVERSE::FLATTEN)),
              (NAMES{"top|r1.D[0]", "top|r2.D[0]"}));
}

TEST_F(CdbAtomIteratorTest, LeafBoxesAndDesignPinsAreLoads) {
    DESIGN d = DESIGN_BUILDER()
                   .lcell("top|a")
                   .blackbox("top|leaf", {{"p", true}})
                   .io_out("top|y")
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|leaf", CDB_IPORT_D, 0)
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|y~output", CDB_IPORT_I)
                   .build();
    // The output pin of the top netlist has no box around it.
    EXPECT_EQ(loads(d.oterm("top|y~output", CDB_OPORT_PADOUT)->fanout(CDB_TRAVERSE::FLATTEN)),
              (NAMES{"top|y.D[0]"}));
    EXPECT_EQ(loads(d.oterm("top|a", CDB_OPORT_COMBOUT)->fanout(CDB_TRAVERSE::FLATTEN)),
              (NAMES{"top|leaf.D[0]", "top|y~output.I[0]"}));
}

TEST_F(CdbAtomIteratorTest, PopAndPushCheckTheirState) {
    DESIGN d = make_fanout_design();
    CDB_ATOM_OTERM* a = d.oterm("top|a", CDB_OPORT_COMBOUT);
    auto it = a->begin_iterm_fanout(CDB_TRAVERSE::FLATTEN);
    EXPECT_INTERNAL_ERROR(it.pop(), "m_current.it == m_current.oterm->end_raw_iterm_fanout()");
    // A terminal at no boundary, or whose far side has no loads, is not entered.
    EXPECT_FALSE(it.push(d.iterm("top|r1", CDB_IPORT_D)));
    EXPECT_EQ(it.get_depth(), 0u);

    auto end = a->begin_iterm_fanout(CDB_TRAVERSE::LOCAL);
    while (!end.is_at_end()) ++end;
    try {
        end.pop();
        ADD_FAILURE() << "no internal error";
    } catch (const suite::INTERNAL_ERROR& e) {
        EXPECT_EQ(e.condition, "!m_stack.empty()");
        EXPECT_EQ(e.module, "FDRGN");
        EXPECT_EQ(e.file, "h/cdb_atom_oterm_sys");
    }
}

TEST_F(CdbAtomIteratorTest, TerminalSlotsSkipNullEntries) {
    CDB_ATOM_NETLIST netlist;
    // Eight input slots (heap storage), three output slots (heap).
    CDB_ATOM_NODE* cell = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::LCELL, CDB_VOCABULARY_NONE, &netlist);
    // One input slot (inline), one output slot.
    CDB_ATOM_NODE* pin = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::PORT_OUT, CDB_VOCABULARY_NONE, &netlist);
    netlist.add_node(cell);
    netlist.add_node(pin);
    EXPECT_EQ(cell->get_num_iterm_slots(), 8u);
    EXPECT_TRUE(cell->iterms().empty());
    EXPECT_TRUE(cell->oterms().empty());
    EXPECT_TRUE(pin->iterms().empty());

    auto port_types = [](auto range) {
        std::vector<std::uint32_t> out;
        for (auto* t : range) out.push_back(t->get_port_type());
        return out;
    };
    // Slots filled out of order: first and last null, a gap in between.
    cell->create_input_term(CDB_IPORT_DATAD);
    cell->create_input_term(CDB_IPORT_DATAB);
    cell->create_input_term(CDB_IPORT_CIN);
    EXPECT_EQ(port_types(cell->iterms()), (std::vector<std::uint32_t>{CDB_IPORT_DATAB, CDB_IPORT_DATAD, CDB_IPORT_CIN}));
    // A port outside the definition is appended after the definition's slots.
    cell->create_input_term(CDB_IPORT_CLK);
    EXPECT_EQ(cell->get_num_iterm_slots(), 9u);
    EXPECT_EQ(port_types(cell->citerms()),
              (std::vector<std::uint32_t>{CDB_IPORT_DATAB, CDB_IPORT_DATAD, CDB_IPORT_CIN, CDB_IPORT_CLK}));
    cell->create_output_term(CDB_OPORT_SHAREOUT);
    EXPECT_EQ(port_types(cell->coterms()), (std::vector<std::uint32_t>{CDB_OPORT_SHAREOUT}));

    // Inline storage grows into the pool past two entries.
    EXPECT_TRUE(pin->m_iterms.is_inline());
    pin->create_input_term(CDB_IPORT_CLK);
    EXPECT_TRUE(pin->m_iterms.is_inline());
    pin->create_input_term(CDB_IPORT_ENA);
    EXPECT_FALSE(pin->m_iterms.is_inline());
    pin->create_input_term(CDB_IPORT_D);
    EXPECT_EQ(port_types(pin->iterms()), (std::vector<std::uint32_t>{CDB_IPORT_D, CDB_IPORT_CLK, CDB_IPORT_ENA}));
}

}  // namespace
