// The stand-in atom netlist: connections, removal, ids, hierarchy sources,
// cookie, vocabulary and the design builder.
#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/cdb/dbs_translator.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using NAMES = std::vector<std::string>;

// Lists the loads in the order of the fanout chain, so a comparison checks the order as well as
// the members. LOCAL keeps to the terminal's own netlist and does not look through box ports.
NAMES local_loads(const CDB_ATOM_OTERM* o) {
    NAMES out;
    for (const CDB_ATOM_ITERM* t : o->cfanout(CDB_TRAVERSE::LOCAL)) out.push_back(t->get_node()->get_string_hpath());
    return out;
}

// Lists the netlist's own atoms in list order, without going into boxes, so the tests can see
// where an atom was put back.
NAMES local_atoms(const CDB_ATOM_NETLIST* n) {
    NAMES out;
    for (const CDB_ATOM_NODE* a : n->cnodes(CDB_TRAVERSE::LOCAL)) out.push_back(a->get_string_hpath());
    return out;
}

// Follows the separate chain of black boxes by its own links instead of filtering the atom list. A
// box that is right in one and wrong in the other therefore shows up.
NAMES blackboxes(const CDB_ATOM_NETLIST* n) {
    NAMES out;
    for (const CDB_ATOM_NODE* a = n->begin_blackboxes(); a != n->end_blackboxes(); a = a->m_next_blackbox)
        out.push_back(a->get_string_hpath());
    return out;
}

class CdbAtomNetlistTest : public suite_test::WORLD_TEST {};

// Walks one fanout chain through removal from the middle, the end and the front and down to empty,
// appending in between. Each case has its own links to repair, and a mistake shows in the next
// listing.
TEST_F(CdbAtomNetlistTest, ConnectAppendsAndDisconnectUnlinks) {
    DESIGN d = DESIGN_BUILDER().lcell("top|a").lcell("top|b").ff("top|r1").ff("top|r2").ff("top|r3").ff("top|r4").build();
    CDB_ATOM_OTERM* a = d.oterm("top|a", CDB_OPORT_COMBOUT);
    CDB_ATOM_OTERM* b = d.oterm("top|b", CDB_OPORT_COMBOUT);
    CDB_ATOM_ITERM* r1 = d.iterm("top|r1", CDB_IPORT_D);
    CDB_ATOM_ITERM* r2 = d.iterm("top|r2", CDB_IPORT_D);
    CDB_ATOM_ITERM* r3 = d.iterm("top|r3", CDB_IPORT_D);
    CDB_ATOM_ITERM* r4 = d.iterm("top|r4", CDB_IPORT_D);

    a->insert_fanout(r1);
    // set_source() on the load and insert_fanout() on the driver make the same link, and both
    // append at the end of the chain.
    r2->set_source(a);
    a->insert_fanout(r3);
    EXPECT_EQ(local_loads(a), (NAMES{"top|r1", "top|r2", "top|r3"}));
    EXPECT_EQ(r2->get_source(), a);

    r2->disconnect_from_source();
    EXPECT_EQ(local_loads(a), (NAMES{"top|r1", "top|r3"}));
    EXPECT_EQ(r2->get_source(), nullptr);
    // The removed terminal must not keep its link to r3, since it is appended again next and an
    // old link would lead back into the chain.
    EXPECT_EQ(r2->get_next_fanout(0), nullptr);
    a->insert_fanout(r2);
    EXPECT_EQ(local_loads(a), (NAMES{"top|r1", "top|r3", "top|r2"}));

    // Removing the last one keeps appends at the new end.
    r2->disconnect_from_source();
    // If the chain still took r2 for its last member, r4 would be hung behind a terminal that is
    // no longer in it and would be missing from the list.
    a->insert_fanout(r4);
    EXPECT_EQ(local_loads(a), (NAMES{"top|r1", "top|r3", "top|r4"}));
    // r1 is the first of the chain, so here the driver's own start pointer has to move on to r3.
    r1->disconnect_from_source();
    EXPECT_EQ(local_loads(a), (NAMES{"top|r3", "top|r4"}));

    // Moving a terminal takes it out of the old chain.
    b->insert_fanout(r4);
    // r4 was not disconnected beforehand: inserting it at b was enough to take it from a. A
    // terminal has one source at a time.
    EXPECT_EQ(local_loads(a), (NAMES{"top|r3"}));
    EXPECT_EQ(local_loads(b), (NAMES{"top|r4"}));
    r3->disconnect_from_source();
    EXPECT_TRUE(local_loads(a).empty());
    // After the last load has gone the chain must be empty at both ends, or this append would go
    // behind a terminal that has left.
    a->insert_fanout(r1);
    EXPECT_EQ(local_loads(a), (NAMES{"top|r1"}));
    EXPECT_EQ(a->get_number_of_local_fanouts(), 1u);
}

TEST_F(CdbAtomNetlistTest, TiesInversionAndGlobalKind) {
    DESIGN d = DESIGN_BUILDER().lcell("top|a").ff("top|r").connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D).build();
    CDB_ATOM_ITERM* r = d.iterm("top|r", CDB_IPORT_D);
    EXPECT_FALSE(r->is_vcc_or_gnd());
    // Disconnecting with a tie takes the terminal out of the driver's chain and gives it the
    // constant in one call.
    r->disconnect_from_source(CDB_ATOM_TIE_GND);
    EXPECT_EQ(r->get_tie(), CDB_ATOM_TIE_GND);
    EXPECT_TRUE(r->is_vcc_or_gnd());
    EXPECT_TRUE(d.oterm("top|a", CDB_OPORT_COMBOUT)->fanout(CDB_TRAVERSE::LOCAL).empty());
    // Connecting clears the tie. A terminal with both a driver and a constant would have two
    // answers to what feeds it.
    r->set_source(d.oterm("top|a", CDB_OPORT_COMBOUT));
    EXPECT_EQ(r->get_tie(), CDB_ATOM_TIE_NONE);

    CDB_ATOM_ITERM* clk = d.iterm("top|r", CDB_IPORT_CLK);
    clk->set_vcc();
    clk->set_invert(true);
    clk->set_global(CDB_GLOBAL_GCLK);
    EXPECT_TRUE(clk->is_vcc_or_gnd());
    EXPECT_TRUE(clk->is_inverted());
    EXPECT_EQ(clk->get_tie(), CDB_ATOM_TIE_VCC);
    EXPECT_TRUE(clk->is_global());
    // Tie, inversion and global kind are separate values of the terminal: taking back the global
    // kind leaves the other two as they were.
    clk->set_global(CDB_GLOBAL_NON_GLOBAL);
    EXPECT_EQ(clk->get_global(), CDB_GLOBAL_NON_GLOBAL);
    EXPECT_FALSE(clk->is_global());
    EXPECT_TRUE(clk->is_inverted());
    EXPECT_EQ(clk->get_tie(), CDB_ATOM_TIE_VCC);
}

TEST_F(CdbAtomNetlistTest, RemovalUnlinksAndRelinkRestoresOrder) {
    DESIGN d = DESIGN_BUILDER()
                   .lcell("top|a")
                   .blackbox("top|bb1", {})
                   .ff("top|r")
                   .blackbox("top|bb2", {})
                   .lcell("top|z")
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
                   .connect("top|r", CDB_OPORT_Q, 0, "top|z", CDB_IPORT_DATAA)
                   .build();
    CDB_ATOM_NETLIST* top = d.top();
    CDB_ATOM_NODE* r = d.atom("top|r");
    CDB_ATOM_NODE* bb1 = d.atom("top|bb1");
    // The id is noted now because the lookups below check that it finds nothing while the atom is
    // out and finds the same atom after relinking.
    const std::uint32_t r_id = r->get_id();

    // The atom object outlives its removal. It leaves the list, the size and the id lookup, but
    // the pointer stays good for relinking.
    top->remove_node(r);
    EXPECT_EQ(local_atoms(top), (NAMES{"top|a", "top|bb1", "top|bb2", "top|z"}));
    EXPECT_EQ(top->size(), 4u);
    EXPECT_EQ(top->get_atom_by_id(r_id), nullptr);
    EXPECT_FALSE(r->is_linked());
    // Its connections went with it, on both sides.
    EXPECT_TRUE(d.oterm("top|a", CDB_OPORT_COMBOUT)->fanout(CDB_TRAVERSE::LOCAL).empty());
    EXPECT_EQ(d.iterm("top|z", CDB_IPORT_DATAA)->get_source(), nullptr);

    // Undo in reverse order puts both back where they were.
    top->remove_node(bb1);
    EXPECT_EQ(blackboxes(top), (NAMES{"top|bb2"}));
    // When r was removed, bb1 was still its neighbour, so bb1 has to return first. It goes between
    // a and bb2, and r then finds its place between bb1 and bb2.
    top->relink_node(bb1);
    top->relink_node(r);
    EXPECT_EQ(local_atoms(top), (NAMES{"top|a", "top|bb1", "top|r", "top|bb2", "top|z"}));
    EXPECT_EQ(blackboxes(top), (NAMES{"top|bb1", "top|bb2"}));
    EXPECT_EQ(top->get_atom_by_id(r_id), r);
    EXPECT_EQ(top->size(), 5u);

    // Out of order, the neighbours are gone: the atom goes to the end.
    top->remove_node(r);
    top->remove_node(bb1);
    top->relink_node(r);
    // bb1 does find its old place: r had already left when bb1 was removed, so its neighbours were
    // a and bb2, and these are still side by side.
    top->relink_node(bb1);
    EXPECT_EQ(local_atoms(top), (NAMES{"top|a", "top|bb1", "top|bb2", "top|z", "top|r"}));
    EXPECT_EQ(blackboxes(top), (NAMES{"top|bb1", "top|bb2"}));

    // r is back in the list, so it can be neither relinked nor added as a new atom. Either would
    // put one atom into the list twice.
    EXPECT_INTERNAL_ERROR(top->relink_node(r), "!node->is_linked()");
    EXPECT_INTERNAL_ERROR(top->add_node(r), "node->get_parent_netlist() == nullptr");
}

TEST_F(CdbAtomNetlistTest, RemoveFlaggedNodes) {
    DESIGN d = DESIGN_BUILDER().lcell("top|a").lcell("top|b").lcell("top|c").lcell("top|e").build();
    d.atom("top|b")->set_flags(CDB_ATOM_FLAG_REMOVE);
    // The removal flag is tested as one bit among others: e goes although it carries a second
    // flag, and c stays although its flags are not zero.
    d.atom("top|e")->set_flags(CDB_ATOM_FLAG_REMOVE | 0x1);
    d.atom("top|c")->set_flags(0x200);
    EXPECT_EQ(d.top()->remove_flagged_nodes(), 2u);
    EXPECT_EQ(local_atoms(d.top()), (NAMES{"top|a", "top|c"}));
    // The flagged atoms have left the list, so a second pass finds nothing to do.
    EXPECT_EQ(d.top()->remove_flagged_nodes(), 0u);
}

// Ids come from one counter shared by all netlists of the world, not from a counter per netlist.
// Code that keeps values by id relies on a number not coming back for another atom.
TEST_F(CdbAtomNetlistTest, IdsComeFromOneCounterAndAreNeverReused) {
    // The world reset of the fixture starts the counter afresh.
    EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), 0u);
    {
        // The ids follow the order of the builder's calls, and the box takes one like any other
        // atom: a is 0, sub is 1 and b, inside the box, is 2.
        DESIGN d = DESIGN_BUILDER().lcell("top|a").box("top|sub", {}).lcell("top|sub|b").build();
        EXPECT_EQ(d.atom("top|a")->get_id(), 0u);
        EXPECT_EQ(d.atom("top|sub")->get_id(), 1u);
        EXPECT_EQ(d.atom("top|sub|b")->get_id(), 2u);
        // Each netlist knows only its own atoms.
        EXPECT_EQ(d.top()->get_atom_by_id(2), nullptr);
        EXPECT_EQ(d.netlist("top|sub")->get_atom_by_id(2), d.atom("top|sub|b"));

        d.top()->remove_node(d.atom("top|a"));
        // Id 0 is free after the removal but is not handed out again; the counter goes on with 3.
        EXPECT_EQ(CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::FF, d.top())->get_id(), 3u);

        // A reader restoring ids moves the counter past them; ids below the
        // first one of a netlist are found too.
        CDB_ATOM_NETLIST other;
        CDB_ATOM_NODE* high = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, 20, &other);
        // Creating id 20 moved the counter to 21. The lower id 15 does not pull it back, otherwise
        // the numbers up to 20 would be given out a second time.
        CDB_ATOM_NODE* low = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, 15, &other);
        EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), 21u);
        other.add_node(high);
        // The netlist's lookup began at 20, so this atom lies below its first id. The gap between
        // the two must read as null.
        other.add_node(low);
        EXPECT_EQ(other.get_atom_by_id(15), low);
        EXPECT_EQ(other.get_atom_by_id(20), high);
        EXPECT_EQ(other.get_atom_by_id(16), nullptr);
        EXPECT_EQ(CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::FF, &other)->get_id(), 21u);
    }
    suite::world_reset();
    EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), 0u);
}

// Source seen through hierarchy ports, both ways and over two levels.
TEST_F(CdbAtomNetlistTest, HierarchicalSourcePassesThroughPortsAndBoxes) {
    // The signal runs from x through a into sub and inner, reaches c and comes out again to r. A
    // box pin is addressed by its place in the box's port list, inputs and outputs counted
    // together: on sub, i is 0, o is 1 and u is 2.
    DESIGN d = DESIGN_BUILDER()
                   .io_in("top|x")
                   .lcell("top|a")
                   .box("top|sub", {{"i", true}, {"o", false}, {"u", true}})
                   .box("top|sub|inner", {{"j", true}, {"k", false}})
                   .lcell("top|sub|inner|c")
                   .blackbox("top|leaf", {{"q", false}})
                   .ff("top|r")
                   .ff("top|s")
                   .ff("top|sub|t")
                   .connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub", CDB_IPORT_D, 0)
                   .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|inner", CDB_IPORT_D, 0)
                   .connect("top|sub|inner|j", CDB_OPORT_PORTOUT, 0, "top|sub|inner|c", CDB_IPORT_DATAA)
                   .connect("top|sub|inner|c", CDB_OPORT_COMBOUT, 0, "top|sub|inner|k", CDB_IPORT_D)
                   .connect("top|sub|inner", CDB_OPORT_PORTOUT, 1, "top|sub|o", CDB_IPORT_D)
                   .connect("top|sub", CDB_OPORT_PORTOUT, 1, "top|r", CDB_IPORT_D)
                   .connect("top|leaf", CDB_OPORT_PORTOUT, 0, "top|s", CDB_IPORT_D)
                   .connect("top|sub|u", CDB_OPORT_PORTOUT, 0, "top|sub|t", CDB_IPORT_D)
                   .build();
    // local is the driver found in the terminal's own netlist, which may be a box or a port. flat
    // is the driver once the boundaries are crossed, or null where the way ends without one.
    struct CASE {
        const char* atom;
        std::uint32_t port;
        const char* local;
        const char* flat;
    };
    const CASE cases[] = {
        {"top|sub|inner|c", CDB_IPORT_DATAA, "top|sub|inner|j", "top|a"},  // inwards, two levels
        {"top|r", CDB_IPORT_D, "top|sub", "top|sub|inner|c"},              // outwards, two levels
        {"top|a", CDB_IPORT_DATAA, "top|x~input", "top|x~input"},          // no boundary
        {"top|x~input", CDB_IPORT_PADIN, "top|x", "top|x"},                // a design pin drives itself
        {"top|s", CDB_IPORT_D, "top|leaf", "top|leaf"},                    // so does a leaf black box
        {"top|sub|t", CDB_IPORT_D, "top|sub|u", nullptr},                  // box input without a driver
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.atom);
        CDB_ATOM_ITERM* t = d.iterm(c.atom, c.port);
        // Checked before use, because the next line reads the driver's path. Every case has a
        // local source, even the one without a real driver.
        ASSERT_NE(t->get_source(CDB_TRAVERSE::LOCAL), nullptr);
        EXPECT_EQ(t->get_source(CDB_TRAVERSE::LOCAL)->get_node()->get_string_hpath(), c.local);
        CDB_ATOM_OTERM* flat = t->get_source(CDB_TRAVERSE::FLATTEN);
        // The port u is a local source for t, but nothing drives the pin of the box outside, so
        // the flattened walk ends with null and not with the port.
        if (c.flat == nullptr) {
            EXPECT_EQ(flat, nullptr);
        } else {
            ASSERT_NE(flat, nullptr);
            EXPECT_EQ(flat->get_node()->get_string_hpath(), c.flat);
        }
    }

    // The equivalences behind it, both directions.
    CDB_ATOM_ITERM* box_in = d.box_iterm("top|sub", "i");
    EXPECT_EQ(cdb_hier_get_equivalent_oterm(box_in), d.oterm("top|sub|i", CDB_OPORT_PORTOUT));
    EXPECT_EQ(cdb_hier_get_equivalent_iterm(d.oterm("top|sub|i", CDB_OPORT_PORTOUT)), box_in);
    CDB_ATOM_OTERM* box_out = d.box_oterm("top|sub", "o");
    EXPECT_EQ(cdb_hier_get_equivalent_iterm(box_out), d.iterm("top|sub|o", CDB_IPORT_D));
    EXPECT_EQ(cdb_hier_get_equivalent_oterm(d.iterm("top|sub|o", CDB_IPORT_D)), box_out);
    // Null is the answer for terminals that lie on no boundary: the pin of an ordinary register
    // and a design pin in the top netlist, which has no box around it.
    EXPECT_EQ(cdb_hier_get_equivalent_oterm(d.iterm("top|r", CDB_IPORT_D)), nullptr);
    EXPECT_EQ(cdb_hier_get_equivalent_iterm(d.oterm("top|x", CDB_OPORT_PORTOUT)), nullptr);

    // Detaching the child cuts the boundary.
    d.box("top|sub")->set_child_netlist(nullptr);
    EXPECT_EQ(cdb_hier_get_equivalent_oterm(box_in), nullptr);
    EXPECT_EQ(d.iterm("top|r", CDB_IPORT_D)->get_source(CDB_TRAVERSE::FLATTEN), box_out);
}

TEST_F(CdbAtomNetlistTest, CookieFollowsEveryChange) {
    DESIGN d = DESIGN_BUILDER().lcell("top|a").ff("top|r").build();
    CDB_ATOM_NETLIST* top = d.top();
    CDB_ATOM_NODE* r = d.atom("top|r");
    CDB_ATOM_ITERM* in = d.iterm("top|r", CDB_IPORT_D);
    CDB_ATOM_OTERM* out = d.oterm("top|a", CDB_OPORT_COMBOUT);
    // The entries run in this order and build on each other: disconnect needs the connection made
    // before it, and relink needs the removal. A new entry has to fit the state its predecessors
    // leave.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"connect", [&] { out->insert_fanout(in); }},
        {"disconnect", [&] { in->disconnect_from_source(); }},
        {"tie", [&] { in->set_gnd(); }},
        {"invert", [&] { in->set_invert(true); }},
        {"location", [&] { r->set_location(0x10, 643); }},
        {"mode", [&] { r->set_mode(CDB_MODE_INTERCONNECT_REG); }},
        {"bit", [&] { r->set_bit(41); }},
        {"flags", [&] { r->set_flags(CDB_ATOM_FLAG_REMOVE); }},
        {"name", [&] { r->set_instance_name(HDB_INSTANCE_NAME::intern("top|r2")); }},
        {"new terminal", [&] { r->create_input_term(CDB_IPORT_DATAA); }},
        {"remove", [&] { top->remove_node(r); }},
        {"relink", [&] { top->relink_node(r); }},
        {"add", [&] { top->add_node(CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::LCELL, top)); }},
        {"modifiable", [&] { top->set_modifiable(false); }},
    };
    for (const auto& [what, change] : changes) {
        // The cookie is read afresh for each change and has to grow, by whatever amount. Code that
        // caches results can then compare cookies to learn that the netlist has changed.
        const std::uint64_t before = top->get_cookie();
        change();
        EXPECT_GT(top->get_cookie(), before) << what;
    }
    // Reading must leave the cookie alone, even a walk through the hierarchy, or caches would be
    // thrown away without a change.
    const std::uint64_t before = top->get_cookie();
    (void)r->get_location_index();
    (void)local_atoms(top);
    (void)in->get_source(CDB_TRAVERSE::FLATTEN);
    EXPECT_EQ(top->get_cookie(), before);
}

TEST_F(CdbAtomNetlistTest, LocationSetterChangesIndexAndElementAndTellsListeners) {
    // The builder places the register before the listener is registered, so this first location
    // does not show up in what is heard.
    DESIGN d = DESIGN_BUILDER().ff("top|r").location("top|r", 0x1234, 643).build();
    CDB_ATOM_NODE* r = d.atom("top|r");
    EXPECT_EQ(r->get_location_index(), 0x1234u);
    EXPECT_EQ(r->get_location_element(), 643u);

    std::vector<std::string> heard;
    // The old location arrives as arguments and the new one is read from the atom, so a listener
    // is called after the change has been made.
    cdb_add_location_listener([&](CDB_ATOM_NODE* atom, std::uint32_t old_index, std::uint32_t old_element) {
        heard.push_back(atom->get_string_hpath() + " " + std::to_string(old_index) + " " + std::to_string(old_element) +
                        " -> " + std::to_string(atom->get_location_index()));
    });
    // The index has its top bit set and must be carried as an unsigned number: 0x80000005 is heard
    // as 2147483653, not as a negative value.
    r->set_location(0x80000005u, 282);
    // Clearing counts as a move and is announced too. The index becomes CDB_ATOM_UNPLACED, heard
    // as 4294967295, and the element goes back to 0.
    r->clear_location();
    EXPECT_EQ(r->get_location_index(), CDB_ATOM_UNPLACED);
    EXPECT_EQ(r->get_location_element(), 0u);
    EXPECT_EQ(heard, (NAMES{"top|r 4660 643 -> 2147483653", "top|r 2147483653 282 -> 4294967295"}));
}

TEST_F(CdbAtomNetlistTest, VocabularyGivesTheNumbersOfEachKind) {
    // in and out list the port types of the terminals in the order they are created. A type
    // appears once per terminal, so IO_PLL with 11343 twice has two terminals of that type.
    struct CASE {
        CDB_ATOM_KIND kind;
        std::uint16_t basic, type, mode;
        std::uint32_t element;
        std::vector<std::uint32_t> in, out;
    };
    // Numbers written out here are fixed and must not shift. Where an entry asks the vocabulary by
    // name instead, the test ties the atom to the vocabulary's answer without pinning the number.
    const CASE cases[] = {
        {CDB_ATOM_KIND::LCELL, 9, 201, 0, 557, {12, 13, 14, 15, 16, 17, 2, 273}, {9, 0, 252}},
        {CDB_ATOM_KIND::FF, 31, 392, 392, 643, {20, 7, 8, 6, 30}, {10}},
        {CDB_ATOM_KIND::INTERCONNECT_REG, 31, 401, 401, 282, {20, 7, 8, 6, 30}, {10}},
        {CDB_ATOM_KIND::IO_IBUF, static_cast<std::uint16_t>(cdb_vocabulary_basic_type("IO_IBUF")),
         static_cast<std::uint16_t>(cdb_vocabulary_atom_type("IO_IBUF")), 0, 646, {25}, {114}},
        {CDB_ATOM_KIND::IO_OBUF, static_cast<std::uint16_t>(cdb_vocabulary_basic_type("IO_OBUF")),
         static_cast<std::uint16_t>(cdb_vocabulary_atom_type("IO_OBUF")), 0, 647, {9, 22}, {116}},
        {CDB_ATOM_KIND::IO_PLL, static_cast<std::uint16_t>(cdb_vocabulary_basic_type("IO_PLL")), 94, 0, 0,
         {cdb_vocabulary_input_port_type("REFCLK")}, {11343, 11343, 4379, 4379}},
        {CDB_ATOM_KIND::SECTOR_CLOCK_GATE, static_cast<std::uint16_t>(cdb_vocabulary_basic_type("SECTOR_CLOCK_GATE")),
         static_cast<std::uint16_t>(cdb_vocabulary_atom_type("SECTOR_CLOCK_GATE")), 0, 1850,
         {cdb_vocabulary_input_port_type("INCLK"), 8}, {4541}},
        {CDB_ATOM_KIND::BOX, 2, 2, 0, 0, {}, {}},
        {CDB_ATOM_KIND::PORT_IN, 220, 220, 0, 0, {}, {3}},
        {CDB_ATOM_KIND::PORT_OUT, 220, 220, 0, 0, {20}, {}},
    };
    CDB_ATOM_NETLIST netlist;
    for (const CASE& c : cases) {
        const CDB_KIND_ENTRY& e = cdb_vocabulary_kind(c.kind);
        SCOPED_TRACE(e.name);
        // create_node() makes the terminals of the kind along with the atom, which is what the
        // port lists below compare. create_bare_node(), used in later tests, leaves them to the
        // caller.
        CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_node(c.kind, &netlist);
        EXPECT_EQ(atom->get_basic_type(), c.basic);
        EXPECT_EQ(atom->get_atom_type(), c.type);
        EXPECT_EQ(atom->get_mode(), c.mode);
        EXPECT_EQ(atom->get_default_element(), c.element);
        EXPECT_EQ(atom->get_wysiwyg_type().name(), e.name);
        std::vector<std::uint32_t> in, out;
        for (const CDB_ATOM_ITERM* t : atom->citerms()) in.push_back(t->get_port_type());
        for (const CDB_ATOM_OTERM* t : atom->coterms()) out.push_back(t->get_port_type());
        EXPECT_EQ(in, c.in);
        EXPECT_EQ(out, c.out);
    }
    // Chosen numbers sit at the top of the range, apart from the named ones.
    EXPECT_GE(cdb_vocabulary_basic_type("CLK_PULSE"), 65000u);
    // The lookup by name knows nothing of LCELL, although atoms of that kind have basic type 9.
    // Callers must expect CDB_VOCABULARY_NONE even for the name of an existing kind.
    EXPECT_EQ(cdb_vocabulary_basic_type("LCELL"), CDB_VOCABULARY_NONE);
    // A number written as text after # is taken as it stands, the reverse of how unnamed numbers
    // are printed.
    EXPECT_EQ(cdb_vocabulary_input_port_type("#77"), 77u);

    // Kind queries follow the kind; a register's mode moves it between kinds.
    CDB_ATOM_NODE* r = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::FF, &netlist);
    EXPECT_TRUE(r->is_ff());
    EXPECT_FALSE(r->is_interconnect_reg());
    // An interconnect register still counts as a register, so is_ff() cannot be used to tell the
    // two apart.
    r->set_mode(CDB_MODE_INTERCONNECT_REG);
    EXPECT_TRUE(r->is_ff());
    EXPECT_TRUE(r->is_interconnect_reg());
    EXPECT_EQ(r->get_atom_type(), 401);
    // Leaving the interconnect mode takes the atom type from 401 back to 392, while the mode
    // itself keeps the value just set. Type and mode therefore need not be equal.
    r->set_mode(CDB_MODE_IO_INPUT_FF);
    EXPECT_FALSE(r->is_interconnect_reg());
    EXPECT_EQ(r->get_atom_type(), 392);
    EXPECT_EQ(r->get_mode(), CDB_MODE_IO_INPUT_FF);
}

TEST_F(CdbAtomNetlistTest, DebugNamesComeFromTheVocabulary) {
    using T = DBS_TRANSLATOR;
    EXPECT_EQ("LCELL", T::get_debug_string_name(CDB_ATOM_BASIC_TYPE{9}));
    EXPECT_EQ("FF", T::get_debug_string_name(CDB_ATOM_BASIC_TYPE{31}));
    EXPECT_EQ("PORT", T::get_debug_string_name(CDB_ATOM_BASIC_TYPE{220}));
    EXPECT_EQ("BOX", T::get_debug_string_name(CDB_ATOM_BASIC_TYPE{2}));
    // A number without an entry is printed with # in front, so a dump stays readable and does not
    // fail on it.
    EXPECT_EQ("#7", T::get_debug_string_name(CDB_ATOM_BASIC_TYPE{7}));
    EXPECT_EQ("INTERCONNECT_REG", T::get_debug_string_name(CDB_ATOM_TYPE{401}));
    EXPECT_EQ("FF", T::get_debug_string_name(CDB_ATOM_TYPE{392}));
    EXPECT_EQ("DATAA", T::get_debug_string_name(CDB_INPUT_PORT_TYPE{CDB_IPORT_DATAA}));
    EXPECT_EQ("COMBOUT", T::get_debug_string_name(CDB_OUTPUT_PORT_TYPE{CDB_OPORT_COMBOUT}));
    // Input and output port types are separate enumerations.
    EXPECT_EQ("I", T::get_debug_string_name(CDB_INPUT_PORT_TYPE{9}));
    EXPECT_EQ("#777", T::get_debug_string_name(CDB_OUTPUT_PORT_TYPE{777}));
}

TEST_F(CdbAtomNetlistTest, TerminalsNameTheirPortsAndRoundTripAsLogicalPorts) {
    DESIGN d = DESIGN_BUILDER().lcell("top|a").ff("top|r").build();
    CDB_ATOM_ITERM* dataa = d.iterm("top|a", CDB_IPORT_DATAA);
    CDB_ATOM_OTERM* q = d.oterm("top|r", CDB_OPORT_Q);
    // Port symbols live in separate namespaces for inputs and outputs, so an input and an output
    // port of the same name do not become one symbol.
    EXPECT_EQ(dataa->get_port_symbol(), KSYM::use(KSYM_NS_INPUT_PORT, "DATAA"));
    EXPECT_EQ(q->get_port_symbol(), KSYM::use(KSYM_NS_OUTPUT_PORT, "Q"));
    EXPECT_STREQ(dataa->get_wysiwyg_port_name(), "DATAA");
    // The port symbol is upper case, but the WYSIWYG name is spelt as the atom's definition has
    // it: DATAA on the logic cell, sclr on the register.
    EXPECT_STREQ(d.iterm("top|r", CDB_IPORT_SCLR)->get_wysiwyg_port_name(), "sclr");

    // A logical port names a terminal by value, through its atom's id, its direction and its port,
    // so it can be kept without a pointer and looked up later.
    const CDB_ATOM_LOGICAL_PORT in_port(dataa);
    EXPECT_EQ(in_port.get_atom_id(), d.atom("top|a")->get_id());
    EXPECT_TRUE(in_port.is_input());
    EXPECT_EQ(d.top()->find_iterm(in_port), dataa);
    EXPECT_EQ(d.top()->find_oterm(q->get_logical_port()), q);
    // The direction is part of the port, so searching the outputs for an input port gives null and
    // not some output with similar numbers.
    EXPECT_EQ(d.top()->find_oterm(in_port), nullptr);
    EXPECT_TRUE(in_port < q->get_logical_port());  // lower atom id first

    // A port type without a vocabulary entry is kept as it is.
    CDB_ATOM_ITERM* odd = d.atom("top|r")->create_input_term(777, 3);
    EXPECT_EQ(odd->get_port_symbol().name(), "#777");
    EXPECT_EQ(d.top()->find_iterm(odd->get_logical_port()), odd);
    EXPECT_EQ(d.atom("top|r")->get_input_term_by_type(777, 3), odd);
    // Creating a terminal that exists already, by type and index, returns the existing one.
    // Callers may ask again without making a duplicate.
    EXPECT_EQ(d.atom("top|r")->create_input_term(777, 3), odd);
}

TEST_F(CdbAtomNetlistTest, InstanceNamesAreInternedPerLevel) {
    const HDB_INSTANCE_NAME* a = HDB_INSTANCE_NAME::intern("top|sub|a");
    const HDB_INSTANCE_NAME* b = HDB_INSTANCE_NAME::intern("top|sub|b");
    // The comparisons are on pointers: each level of a path exists once, so names with the same
    // parent share one parent object and equality needs no text comparison.
    EXPECT_EQ(a->get_parent(), b->get_parent());
    EXPECT_EQ(a->get_parent(), HDB_INSTANCE_NAME::intern("top|sub"));
    EXPECT_EQ(a, HDB_INSTANCE_NAME::intern_child(HDB_INSTANCE_NAME::intern("top|sub"), "a"));
    EXPECT_EQ(a->get_leaf_name(), "a");
    EXPECT_EQ(a->get_hpath_to_root(), "top|sub|a");
    // The empty path has no name object, so code that interns a path must be ready for null.
    EXPECT_EQ(HDB_INSTANCE_NAME::intern(""), nullptr);
}

TEST_F(CdbAtomNetlistTest, BuilderRefusesMisuse) {
    DESIGN_BUILDER b;
    b.lcell("top|a").box("top|sub", {{"i", true}}).ff("top|sub|r");
    // Misuse of the builder throws in the calling test and is not an internal error. The refused
    // calls must also leave the builder as it was, since build() follows and its result is
    // checked.
    EXPECT_THROW(b.lcell("top|a"), std::invalid_argument);
    // A logic cell has no Q output, and in the next line the load does not exist. Both are found
    // when connect() is called, not later in build().
    EXPECT_THROW(b.connect("top|a", CDB_OPORT_Q, 0, "top|sub|r", CDB_IPORT_D), std::invalid_argument);
    EXPECT_THROW(b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|nope", CDB_IPORT_D), std::invalid_argument);
    // Signals enter a box through its ports only.
    EXPECT_THROW(b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub|r", CDB_IPORT_D), std::invalid_argument);
    DESIGN d = b.build();
    EXPECT_EQ(d.netlist("top|sub"), d.atom("top|sub|r")->get_parent_netlist());
    // The box atom belongs to the outer netlist and its child netlist points back to it. This pair
    // of links is what carries a walk across the boundary.
    EXPECT_EQ(d.box("top|sub")->get_parent_netlist(), d.top());
    EXPECT_EQ(d.netlist("top|sub")->get_parent_blackbox(), d.box("top|sub"));
    // The terminal-level check behind it.
    EXPECT_INTERNAL_ERROR(d.iterm("top|sub|r", CDB_IPORT_D)->set_source(d.oterm("top|a", CDB_OPORT_COMBOUT)),
                          "mine == nullptr || theirs == nullptr || mine == theirs");
}

TEST_F(CdbAtomNetlistTest, OnlyFanoutSeesThroughPortsAndRefusesASecondLoad) {
    // v reaches c through the port o of its box, r drives two inputs of the same cell, and lone
    // drives nothing, so one design gives one load, two loads and none.
    DESIGN d = DESIGN_BUILDER()
                   .ff("top|r")
                   .box("top|sub", {{"o", false}})
                   .ff("top|sub|v")
                   .lcell("top|c")
                   .ff("top|lone")
                   .connect("top|sub|v", CDB_OPORT_Q, 0, "top|sub|o", CDB_IPORT_D)
                   .connect("top|sub", CDB_OPORT_PORTOUT, 0, "top|c", CDB_IPORT_DATAA)
                   .connect("top|r", CDB_OPORT_Q, 0, "top|c", CDB_IPORT_DATAB)
                   .connect("top|r", CDB_OPORT_Q, 0, "top|c", CDB_IPORT_DATAC)
                   .build();
    CDB_ATOM_OTERM* inside = d.oterm("top|sub|v", CDB_OPORT_Q);
    // Within the netlist the only load of v is the port's input. FLATTEN goes on through the port
    // and finds the input of c behind it.
    EXPECT_EQ(d.iterm("top|sub|o", CDB_IPORT_D), inside->get_only_fanout_or_die(CDB_TRAVERSE::LOCAL));
    EXPECT_EQ(d.iterm("top|c", CDB_IPORT_DATAA), inside->get_only_fanout_or_die(CDB_TRAVERSE::FLATTEN));
    // No load at all is a normal answer and gives null; more than one is the error.
    EXPECT_EQ(nullptr, d.oterm("top|lone", CDB_OPORT_Q)->get_only_fanout_or_die(CDB_TRAVERSE::FLATTEN));
    // Both loads sit on the same cell c, yet they are two terminals and count as two.
    EXPECT_INTERNAL_ERROR_IN(d.oterm("top|r", CDB_OPORT_Q)->get_only_fanout_or_die(CDB_TRAVERSE::FLATTEN),
                             "only one fanout", "SUITE");
}

TEST_F(CdbAtomNetlistTest, ExactFanoutCountsSingleOutputAndLogicalGround) {
    // The one pin of the box stands for two inputs inside, DATAA and DATAB of c, so the number of
    // loads depends on the traversal asked for.
    DESIGN d = DESIGN_BUILDER()
                   .ff("top|r")
                   .box("top|sub", {{"i", true}})
                   .lcell("top|sub|c")
                   .lcell("top|d")
                   .connect("top|r", CDB_OPORT_Q, 0, "top|sub", CDB_IPORT_D)
                   .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
                   .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAB)
                   .build();
    CDB_ATOM_OTERM* q = d.oterm("top|r", CDB_OPORT_Q);
    // One load locally (the box), two through the hierarchy.
    EXPECT_TRUE(q->has_fanout_exactly(1, CDB_TRAVERSE::LOCAL));
    // Pins and ports passed on the way are not counted as loads, or the flattened count would be
    // above two.
    EXPECT_FALSE(q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN));
    EXPECT_TRUE(q->has_fanout_exactly(2, CDB_TRAVERSE::FLATTEN));
    EXPECT_TRUE(d.oterm("top|d", CDB_OPORT_COMBOUT)->has_fanout_exactly(0, CDB_TRAVERSE::FLATTEN));

    // The argument decides what happens to an atom with more than one output: false gives null and
    // true raises an internal error.
    EXPECT_EQ(q, d.atom("top|r")->get_single_oterm(true));
    CDB_ATOM_NODE* two = d.atom("top|d");
    two->create_output_term(CDB_OPORT_SHAREOUT, 0);
    EXPECT_EQ(nullptr, two->get_single_oterm(false));
    EXPECT_INTERNAL_ERROR_IN(two->get_single_oterm(true), "single oterm", "SUITE");

    // A terminal is logical ground when its constant, after the inversion, is 0: tied to ground
    // and not inverted, or tied to VCC and inverted. Without a tie the inversion makes no
    // constant.
    struct TIE_CASE {
        CDB_ATOM_TIE tie;
        bool invert, gnd;
    };
    CDB_ATOM_ITERM* t = d.iterm("top|d", CDB_IPORT_DATAA);
    for (const TIE_CASE& k : {TIE_CASE{CDB_ATOM_TIE_GND, false, true}, TIE_CASE{CDB_ATOM_TIE_GND, true, false},
                              TIE_CASE{CDB_ATOM_TIE_VCC, false, false}, TIE_CASE{CDB_ATOM_TIE_VCC, true, true},
                              TIE_CASE{CDB_ATOM_TIE_NONE, false, false}}) {
        // The terminal has no source here, so the call just sets the tie. Passing it in each round
        // also clears the tie of the round before, which the last case needs.
        t->disconnect_from_source(k.tie);
        t->set_invert(k.invert);
        EXPECT_EQ(k.gnd, t->is_logical_gnd()) << k.tie << k.invert;
    }
    // A driven terminal is no constant, whatever its tie was.
    t->set_gnd();
    // Connecting removes the ground tie set just above, so the terminal follows its driver.
    t->set_source(q);
    EXPECT_FALSE(t->is_logical_gnd());
}

}  // namespace

// LUT masks are kept by atom id, whatever the ids: close together, below
// the first one, far away (ids read from a file can be anything) and a mask
// whose input count is no real one. Each atom keeps its own mask through
// overwriting, an undo to no mask and renumbering; an atom without one has
// none, also among ids that have masks.
TEST_F(CdbAtomNetlistTest, LutMasksStayWithTheirAtomsWhateverTheIds) {
    // The table also holds the expected state: an entry's place in it is the place of its atom in
    // the atoms list, and the checks below go by that index.
    struct CASE {
        std::uint32_t id;
        CDB_LUTMASK mask;  // inputs 0: the atom gets no mask
    };
    // Ids 100 to 103 lie together, 99 and 40 come in below the first one, and 5000000 and
    // 4000000000 are far off. 101 and 4000000001 stay without a mask next to ids that have one.
    const CASE cases[] = {
        {100, {4, 0x1234}},       {101, {0, 0}},           {99, {2, 0x6}},
        {4000000000u, {6, ~0ull}}, {40, {3, 0x96}},         {5000000, {1, 0x1}},
        {102, {0xFF, 0x55}},      {103, {5, 0xDEADBEEF}},  {4000000001u, {0, 0}},
    };
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_NODE*> atoms;
    for (const CASE& c : cases) {
        atoms.push_back(CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::LCELL, c.id, &netlist));
        netlist.add_node(atoms.back());
        // An input count of 0 marks the entries without a mask. For these no call is made at all,
        // so the lookup has to report false for an id it was never told about.
        if (c.mask.inputs != 0) netlist.set_lutmask(atoms.back(), c.mask);
    }
    // Looks at all atoms after every step, not just the changed ones, so a mask written to the
    // wrong atom is seen. The flag and the mask are checked separately, since the mask has no
    // meaning when the flag is false.
    auto expect_masks = [&](const char* when) {
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            CDB_LUTMASK got;
            const bool has = netlist.get_lutmask(atoms[i], &got);
            EXPECT_EQ(has, cases[i].mask.inputs != 0) << when << ", atom " << i;
            if (has) {
                EXPECT_EQ(got, cases[i].mask) << when << ", atom " << i;
            }
        }
    };
    expect_masks("as set");

    // Overwritten, and back to no mask as an undo puts it.
    CDB_LUTMASK other;
    other.set_value(4, 0xFFFF);
    // These are ids 100, 4000000000 and 102: one among close neighbours, one far away and one
    // whose old mask has an input count of 0xFF. All three must take the new value and then their
    // old one again.
    for (CDB_ATOM_NODE* atom : {atoms[0], atoms[3], atoms[6]}) {
        netlist.set_lutmask(atom, other);
        CDB_LUTMASK got;
        ASSERT_TRUE(netlist.get_lutmask(atom, &got));
        EXPECT_EQ(got, other);
    }
    netlist.set_lutmask(atoms[0], cases[0].mask);
    netlist.set_lutmask(atoms[3], cases[3].mask);
    netlist.set_lutmask(atoms[6], cases[6].mask);
    // std::nullopt means that there was no mask before. An undo has to bring back this state as
    // well, and a mask of zeros would not be the same, because get_lutmask() would then report
    // true.
    CDB_CHANGE_UNDO::restore_lutmask(&netlist, atoms[2], std::nullopt);
    CDB_CHANGE_UNDO::restore_lutmask(&netlist, atoms[5], std::nullopt);
    CDB_LUTMASK got;
    EXPECT_FALSE(netlist.get_lutmask(atoms[2], &got));
    EXPECT_FALSE(netlist.get_lutmask(atoms[5], &got));
    // The undo also works the other way and gives a mask to an atom that has none at the moment,
    // so the full table can be compared again.
    CDB_CHANGE_UNDO::restore_lutmask(&netlist, atoms[2], cases[2].mask);
    CDB_CHANGE_UNDO::restore_lutmask(&netlist, atoms[5], cases[5].mask);
    expect_masks("after overwriting and undo");

    // Renumbered in list order, the masks follow their atoms.
    netlist.reindex_ids(7, {});
    // The first atom added gets the first number, although 99 and 40 were lower: renumbering goes
    // by the list and not by the old ids.
    EXPECT_EQ(atoms[0]->get_id(), 7u);
    expect_masks("renumbered");
}

// What a thin copy of a netlist needs: sizes by traversal, renumbering with
// the LUT masks following, the release of removed atoms and the guarded
// id counter.
TEST_F(CdbAtomNetlistTest, SizesRenumberingAndRelease) {
    // The builder's ids are a 0, sub 1, b 2 and c 3. The renumbering below starts from 2 and 3.
    DESIGN d = DESIGN_BUILDER().lcell("top|a").box("top|sub", {}).lcell("top|sub|b").lcell("top|sub|c").build();
    EXPECT_EQ(d.top()->size(CDB_TRAVERSE::LOCAL), 2u);
    EXPECT_EQ(d.top()->size(1), 3u);  // the box gives way to its two atoms

    CDB_LUTMASK mask;
    mask.set_value(4, 0x1234);
    d.netlist("top|sub")->set_lutmask(d.atom("top|sub|c"), mask);
    // The id of the instance name is a different number from the atom's id and must survive the
    // renumbering.
    const int name_id = d.atom("top|sub|c")->get_instance_name_id();
    EXPECT_NE(name_id, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
    // The callback receives the old and the new id of each atom, in list order, so a caller can
    // carry over its own tables kept by id. Here 2 becomes 40 and 3 becomes 41.
    d.netlist("top|sub")->reindex_ids(40, [&](std::uint32_t from, std::uint32_t to) { moves.emplace_back(from, to); });
    EXPECT_EQ(moves, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 40}, {3, 41}}));
    EXPECT_EQ(d.netlist("top|sub")->get_atom_by_id(41), d.atom("top|sub|c"));
    // An old id finds nothing afterwards; keeping it without the callback means losing the atom.
    EXPECT_EQ(d.netlist("top|sub")->get_atom_by_id(3), nullptr);
    CDB_LUTMASK got;
    ASSERT_TRUE(d.netlist("top|sub")->get_lutmask(d.atom("top|sub|c"), &got));
    EXPECT_EQ(got, mask);
    EXPECT_EQ(d.atom("top|sub|c")->get_instance_name_id(), name_id);
    // The counter has moved past the highest new id, 41, so the next atom cannot collide with a
    // renumbered one.
    EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), 42u);
    d.netlist("top|sub")->sanity_check(0);

    // A removed atom is released once, and is gone for good.
    CDB_ATOM_NODE* b = d.atom("top|sub|b");
    // An atom still in its netlist cannot be released, since the list would keep a pointer to it.
    // It has to be removed first.
    EXPECT_INTERNAL_ERROR_IN(b->release(true), "!is_linked()", "SUITE");
    b->set_flags(CDB_ATOM_FLAG_REMOVE);
    EXPECT_EQ(d.netlist("top|sub")->remove_flagged_nodes(), 1u);
    // Removal alone does not release: until release() is called the atom could still be relinked
    // by an undo.
    EXPECT_FALSE(b->is_released());
    b->release(true);
    EXPECT_TRUE(b->is_released());
    EXPECT_INTERNAL_ERROR_IN(b->release(true), "!is_released()", "SUITE");
    // Release is the point of no return. Relinking is refused from here on, so an undo that may
    // need the atom has to run before it.
    EXPECT_INTERNAL_ERROR_IN(d.netlist("top|sub")->relink_node(b), "!node->is_released()", "SUITE");
    d.netlist("top|sub")->sanity_check(0);

    // The counter is set only while the ban is off; the ban reads its setting.
    CDB_ATOM_NODE::reset_next_id(7);
    // The value is taken as given, even below ids in use: the counter was at 42, and c still has
    // id 41.
    EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), 7u);
    {
        suite_test::SETTINGS_SCOPE ban({{"forbid_atom_id_manipulation", "on"}});
        // Turning the setting on does not start the ban. forbid_id_manipulation() reads the
        // setting when called and fixes the state from it.
        EXPECT_FALSE(CDB_ATOM_NODE::is_id_manipulation_forbidden());
        CDB_ATOM_NODE::forbid_id_manipulation();
        EXPECT_TRUE(CDB_ATOM_NODE::is_id_manipulation_forbidden());
        EXPECT_INTERNAL_ERROR_IN(CDB_ATOM_NODE::reset_next_id(3), "!is_id_manipulation_forbidden()", "SUITE");
        // The refused call has left the counter where it was, at 7 and not at 3.
        EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), 7u);
    }
    // The setting is off again here, so the same call now lifts the ban. Without it the ban would
    // stay on after the block.
    CDB_ATOM_NODE::forbid_id_manipulation();
    EXPECT_FALSE(CDB_ATOM_NODE::is_id_manipulation_forbidden());
}

// Values few atoms and terminals have live beside them: early-placement
// locations, legal bits other than all, set bits, a usage other than the
// port type, an output terminal's name. Each stays with its own object,
// whatever the ids, through joining a netlist and renumbering, goes when set
// back to its default, and never shows on a neighbour: not on an atom of the
// same id in another netlist, nor to readers running side by side.
TEST_F(CdbAtomNetlistTest, ValuesFewAtomsHaveStayWithTheirOwnObjects) {
    // One row holds the id, the moment the values are set and the values themselves. Markers such
    // as -1, 0 and null mean that the atom keeps the default, and expect_values() turns them back
    // into what the getter must return.
    struct CASE {
        std::uint32_t id;
        // True sets the values while the atom belongs to no netlist, so that joining has to carry
        // them over.
        bool set_before_joining;
        int x, y;            // whole location; -1: none
        double real_x, real_y;  // real location; -1: none
        std::uint64_t legal;
        std::uint64_t set;
        std::uint32_t flags;
        const char* type;       // WYSIWYG type; null: the kind's
        std::uint32_t d_usage;  // usage of the data input; 0: its port type
        const char* q_name;     // name of the output; null: none
    };
    // All bits legal is the default, and a row with ALL expects the same as an atom that was never
    // told.
    const std::uint64_t ALL = ~std::uint64_t(0);
    const std::uint64_t CREATED = std::uint64_t(1) << CDB_ATOM_BITS_CREATED_PORT;
    // Ids run together, lie below the first one and lie far away. The last row places its atom at
    // 0, 0, which is a real location and must not be taken for none.
    const CASE cases[] = {
        {100, false, 3, 4, -1, -1, ALL, 0, 0, nullptr, 0, nullptr},
        {101, false, -1, -1, -1, -1, ALL, CREATED, CDB_ATOM_FLAG_REMOVE, nullptr, 0, nullptr},
        {99, true, -1, -1, 2.5, 6.0, ALL, 0, 0x3, "own_ff", 0, nullptr},
        {4000000000u, true, 7, 8, 1.0, 1.5, 0xF0, CREATED | (std::uint64_t(1) << 63), 0, nullptr, 0, nullptr},
        {102, false, -1, -1, -1, -1, 0x1, 0, 0, "other_ff", CDB_IPORT_SCLR, "top|n5"},
        {5000000, false, 0, 0, 0.0, 0.0, ALL, 0, 0, nullptr, CDB_IPORT_CLRN, "top|n6"},
    };
    const std::size_t n = std::size(cases);
    // Two netlists with the same ids; the second's atom i has the values
    // of case i + 1.
    CDB_ATOM_NETLIST netlists[2];
    std::vector<CDB_ATOM_NODE*> atoms[2];
    // Shifts the rows by one for the second netlist and wraps at the end, so its atom 5 has the
    // values of row 0. Atoms with the same id then differ between the netlists, and a value kept
    // by id alone would be seen.
    auto values_of = [&](int side, std::size_t i) -> const CASE& { return cases[(i + side) % n]; };
    auto set_values = [](CDB_ATOM_NODE* atom, const CASE& c) {
        // Whole and real locations are two overloads, chosen by the argument type, and are kept
        // apart: an atom may have either, both or none. The int and double members of the row must
        // keep their types for this to work.
        if (c.x >= 0) atom->set_eplace_location(c.x, c.y);
        if (c.real_x >= 0) atom->set_eplace_location(c.real_x, c.real_y);
        // Called for every row, also with ALL, so setting the default explicitly must look the
        // same as leaving it.
        atom->set_legal_bits(c.legal);
        for (unsigned bit = 0; bit < 64; ++bit)
            if ((c.set >> bit) & 1u) atom->set_bit(bit);
        if (c.flags != 0) atom->set_flags(c.flags);
        if (c.type != nullptr) atom->set_wysiwyg_type(KSYM::use(KSYM::use_namespace("CDB_WYSIWYG_TYPE"), c.type));
        if (c.d_usage != 0) atom->get_input_term_by_type(CDB_IPORT_D, 0)->set_usage_as(c.d_usage);
        if (c.q_name != nullptr)
            atom->get_output_term_by_type(CDB_OPORT_Q, 0)->set_instance_name(HDB_INSTANCE_NAME::intern(c.q_name));
    };
    for (int side : {0, 1}) {
        for (std::size_t i = 0; i < n; ++i) {
            const CASE& c = values_of(side, i);
            // The id and the moment of setting come from the atom's own row, not from the shifted
            // one. The two netlists thereby send different values through the joining step.
            const bool before = cases[i].set_before_joining;
            // An atom can know its netlist from creation and still not be in its list until
            // add_node(). Those that set their values first are made without a netlist.
            CDB_ATOM_NODE* atom =
                CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, cases[i].id, before ? nullptr : &netlists[side]);
            // A bare atom has no terminals, and set_values() reaches for the D input and the Q
            // output, so both must exist before it is called.
            atom->create_input_term(CDB_IPORT_D);
            atom->create_output_term(CDB_OPORT_Q);
            if (before) {
                set_values(atom, c);
                EXPECT_EQ(atom->get_parent_netlist(), nullptr);
            }
            netlists[side].add_node(atom);
            EXPECT_EQ(atom->get_parent_netlist(), &netlists[side]);
            if (!before) set_values(atom, c);
            atoms[side].push_back(atom);
        }
    }
    // Compares both netlists in full each time, since a wrong value is more likely to show on a
    // neighbour than on the atom that was changed.
    auto expect_values = [&](const std::string& when) {
        for (int side : {0, 1}) {
            for (std::size_t i = 0; i < n; ++i) {
                const CASE& c = values_of(side, i);
                const CDB_ATOM_NODE* atom = atoms[side][i];
                const std::string at = when + ", netlist " + std::to_string(side) + ", atom " + std::to_string(i);
                // No row has -9, so a getter that returned true without writing the coordinates
                // would be caught.
                int x = -9, y = -9;
                EXPECT_EQ(atom->get_eplace_location(x, y), c.x >= 0) << at;
                if (c.x >= 0) {
                    EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << at;
                }
                double rx = -9, ry = -9;
                EXPECT_EQ(atom->get_eplace_location(rx, ry), c.real_x >= 0) << at;
                if (c.real_x >= 0) {
                    EXPECT_EQ(std::make_pair(rx, ry), std::make_pair(c.real_x, c.real_y)) << at;
                }
                EXPECT_EQ(atom->get_legal_bits(), c.legal) << at;
                EXPECT_EQ(atom->get_set_bits(), c.set) << at;
                EXPECT_EQ(atom->test_bit(CDB_ATOM_BITS_CREATED_PORT), (c.set & CREATED) != 0) << at;
                EXPECT_EQ(atom->get_flags(), c.flags) << at;
                EXPECT_STREQ(atom->get_wysiwyg_type().cname(), c.type != nullptr ? c.type : "FF") << at;
                const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(CDB_IPORT_D, 0);
                // An input without its own usage reports its port type, so callers get a usable
                // number in either case.
                EXPECT_EQ(d->get_usage(), c.d_usage != 0 ? c.d_usage : CDB_IPORT_D) << at;
                const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
                // No row sets a usage on the output, so it reports its port type, even where a
                // name is kept for the same terminal.
                EXPECT_EQ(q->get_any_usage_as(), CDB_OPORT_Q) << at;
                EXPECT_EQ(q->get_instance_name(), c.q_name != nullptr ? HDB_INSTANCE_NAME::intern(c.q_name) : nullptr)
                    << at;
            }
        }
    };
    expect_values("as set");
    {
        // Readers side by side see the same.
        std::vector<std::thread> readers;
        // The thread's number is captured by value because the loop goes on counting while the
        // thread starts. The readers make no changes to the netlists.
        for (int t = 0; t < 4; ++t) readers.emplace_back([&, t] { expect_values("reader " + std::to_string(t)); });
        // The readers have to be finished before the renumbering below moves the kept values, as
        // reading during a change is not part of what is tested.
        for (std::thread& reader : readers) reader.join();
    }
    // Just the first netlist is renumbered; the second keeps its old ids and must keep its values
    // too. Atom 3 goes from 4000000000 to 7 + 3 = 10.
    netlists[0].reindex_ids(7, {});
    EXPECT_EQ(atoms[0][3]->get_id(), 10u);
    expect_values("renumbered");
    CDB_ATOM_NETLIST& netlist = netlists[0];

    // Back to the defaults: nothing is left.
    CDB_ATOM_NODE* a = atoms[0][5];
    a->clear_eplace_location();
    a->set_legal_bits(ALL);
    // Setting the usage to the port type itself is how it goes back to the default; there is no
    // separate call for clearing it.
    a->get_input_term_by_type(CDB_IPORT_D, 0)->set_usage_as(CDB_IPORT_D);
    a->get_output_term_by_type(CDB_OPORT_Q, 0)->set_instance_name(nullptr);
    int x = 0, y = 0;
    EXPECT_FALSE(a->get_eplace_location(x, y));
    EXPECT_EQ(a->get_legal_bits(), ALL);
    EXPECT_EQ(a->get_input_term_by_type(CDB_IPORT_D, 0)->get_usage(), CDB_IPORT_D);
    EXPECT_EQ(a->get_output_term_by_type(CDB_OPORT_Q, 0)->get_instance_name(), nullptr);
    // A terminal without a name has an empty path, and asking for the path is allowed even though
    // the name is null.
    EXPECT_EQ(a->get_output_term_by_type(CDB_OPORT_Q, 0)->get_string_hpath(), "");
    CDB_ATOM_NODE* with_bits = atoms[0][3];
    // The atom had two bits set, the highest one and CREATED. Clearing one must leave the other,
    // and after the second the atom reads like one that never had any.
    with_bits->clear_bit(63);
    EXPECT_EQ(with_bits->get_set_bits(), CREATED);
    with_bits->clear_bit(CDB_ATOM_BITS_CREATED_PORT);
    EXPECT_EQ(with_bits->get_set_bits(), 0u);
    EXPECT_FALSE(with_bits->test_bit(CDB_ATOM_BITS_CREATED_PORT));

    // An undo gives the usage back exactly, set or not.
    CDB_ATOM_ITERM* d = atoms[0][4]->get_input_term_by_type(CDB_IPORT_D, 0);
    // This input has a usage of its own, CDB_IPORT_SCLR from its row. The saved state brings it
    // back after the usage was set to the default.
    const CDB_CHANGE_UNDO::ITERM_STATE with_usage = CDB_CHANGE_UNDO::save(*d);
    d->set_usage_as(CDB_IPORT_D);
    CDB_CHANGE_UNDO::restore(*d, with_usage);
    EXPECT_EQ(d->get_usage(), CDB_IPORT_SCLR);
    // This one has no usage of its own. Restoring has to return it to the port type, so the saved
    // state must also be able to say that nothing was set.
    CDB_ATOM_ITERM* plain = atoms[0][1]->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_CHANGE_UNDO::ITERM_STATE without = CDB_CHANGE_UNDO::save(*plain);
    plain->set_usage_as(CDB_IPORT_SCLR);
    CDB_CHANGE_UNDO::restore(*plain, without);
    EXPECT_EQ(plain->get_usage(), CDB_IPORT_D);
    netlist.sanity_check(0);

    // A location kept for an id far from the others stays when the ids
    // between fill up and the table's dense range grows over it.
    CDB_ATOM_NETLIST filling;
    // The x coordinate is the id modulo 100, which gives neighbouring ids different places: 6000
    // has x 0, 6001 has x 1 and 599 has x 99.
    auto placed_atom = [&](std::uint32_t id) {
        CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, id, &filling);
        filling.add_node(atom);
        atom->set_eplace_location(static_cast<int>(id % 100), 1);
        return atom;
    };
    placed_atom(0);
    // 6000 arrives when 0 is the only other id, so its location is stored before the range from 1
    // to 599 fills up.
    CDB_ATOM_NODE* far = placed_atom(6000);
    for (std::uint32_t id = 1; id < 600; ++id) placed_atom(id);
    placed_atom(6001);
    // The variables still hold values from an earlier check, where 0 would equal the expected x.
    // Setting them to -1 makes sure that the getter has written them.
    x = y = -1;
    ASSERT_TRUE(far->get_eplace_location(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 1));
}

// Where a kept value could reach another object: an atom that leaves its
// netlist and comes back, the record of an atom in no netlist that the next
// such atom takes over, and an atom made where a destroyed netlist's atom
// was (a reused address finds nothing of the dead atom's).
TEST_F(CdbAtomNetlistTest, KeptValuesNeverReachAnotherObject) {
    // Gives an atom one of each kept value, with y fixed at 2. It creates the D and Q terminals
    // itself and therefore expects a bare atom.
    auto with_values = [](CDB_ATOM_NODE* atom, int x, std::uint64_t legal) {
        atom->create_input_term(CDB_IPORT_D)->set_usage_as(CDB_IPORT_SCLR);
        atom->create_output_term(CDB_OPORT_Q)->set_instance_name(HDB_INSTANCE_NAME::intern("top|kept"));
        atom->set_eplace_location(x, 2);
        atom->set_legal_bits(legal);
        atom->set_bit(CDB_ATOM_BITS_VIRTUAL_IO);
        atom->set_flags(CDB_ATOM_FLAG_REMOVE);
        atom->set_wysiwyg_type(KSYM::use(KSYM::use_namespace("CDB_WYSIWYG_TYPE"), "kept_ff"));
        return atom;
    };
    // A snapshot of the values an atom shows, compared as a whole by the defaulted operator. A new
    // kind of kept value should be added here, or these checks will pass it over.
    struct SEEN {
        bool placed;
        int x;
        std::uint64_t legal, set;
        std::uint32_t flags;
        std::string type;
        std::uint32_t usage;
        const HDB_INSTANCE_NAME* name;
        bool operator==(const SEEN&) const = default;
    };
    // A missing terminal reads as usage 0 or a null name, which keeps the snapshot usable on atoms
    // without D or Q.
    auto seen = [](const CDB_ATOM_NODE* atom) {
        int x = -1, y = -1;
        const bool placed = atom->get_eplace_location(x, y);
        const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
        return SEEN{placed,
                    x,
                    atom->get_legal_bits(),
                    atom->get_set_bits(),
                    atom->get_flags(),
                    atom->get_wysiwyg_type().name(),
                    d != nullptr ? d->get_usage() : 0,
                    q != nullptr ? q->get_instance_name() : nullptr};
    };
    const std::uint64_t VIRTUAL = std::uint64_t(1) << CDB_ATOM_BITS_VIRTUAL_IO;
    // What an untouched register shows: no location, all bits legal, no set bits or flags, the
    // type of its kind and the port type as usage.
    const SEEN plain{false, -1, ~std::uint64_t(0), 0, 0, "FF", CDB_IPORT_D, nullptr};
    const SEEN kept{true, 5, 0x3, VIRTUAL, CDB_ATOM_FLAG_REMOVE, "kept_ff", CDB_IPORT_SCLR,
                    HDB_INSTANCE_NAME::intern("top|kept")};

    CDB_ATOM_NETLIST netlist;
    // Out and back in: the values are still there.
    CDB_ATOM_NODE* a = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, 10, &netlist);
    netlist.add_node(a);
    with_values(a, 5, 0x3);
    // While the atom is out of the list its values must still be readable from it. They are
    // compared once here and once after it is linked again.
    netlist.remove_node(a);
    EXPECT_EQ(seen(a), kept);
    netlist.relink_node(a);
    EXPECT_EQ(seen(a), kept);

    // The record an atom in no netlist gives up on joining serves the next
    // one empty: joining must not bring back what the first had then.
    CDB_ATOM_NODE* b = with_values(CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, 11), 9, 0xF);
    netlist.add_node(b);
    // b had x 9 and legal bits 0xF before joining and gets 5 and 0x3 afterwards. If the joining of
    // c below brought the old record back, b would show 9 and 0xF again.
    b->set_eplace_location(5, 2);
    b->set_legal_bits(0x3);
    CDB_ATOM_NODE* c = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, 12);
    // c sets one value and leaves the others, so whatever b left in the record it takes over would
    // show in the snapshot of c.
    c->create_input_term(CDB_IPORT_D)->set_usage_as(CDB_IPORT_SCLR);
    c->create_output_term(CDB_OPORT_Q);
    netlist.add_node(c);
    EXPECT_EQ(seen(b), kept);
    EXPECT_EQ(seen(c), (SEEN{false, -1, ~std::uint64_t(0), 0, 0, "FF", CDB_IPORT_SCLR, nullptr}));
    netlist.sanity_check(0);

    // Atoms made where the atoms of a destroyed netlist were, with the same
    // ids: nothing of theirs shows.
    std::vector<const void*> dead;
    {
        // The netlist ends with this block and its atoms go with it. From there on the pointers in
        // dead are just addresses to compare and must not be followed.
        CDB_ATOM_NETLIST gone;
        for (std::uint32_t id = 20; id < 40; ++id) {
            CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, id, &gone);
            gone.add_node(atom);
            with_values(atom, 5, 0x3);
            dead.push_back(atom);
        }
    }
    CDB_ATOM_NETLIST fresh;
    for (std::uint32_t id = 20; id < 40; ++id) {
        // Whether an old address is used again is up to the allocator. The check holds in both
        // cases, and the message of a failure tells which one it was.
        CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::FF, id, &fresh);
        atom->create_input_term(CDB_IPORT_D);
        atom->create_output_term(CDB_OPORT_Q);
        fresh.add_node(atom);
        EXPECT_EQ(seen(atom), plain) << "atom " << id << (std::count(dead.begin(), dead.end(), atom) ? " (reused address)" : "");
    }
}

// A terminal's WYSIWYG name is its port's in the atom's definition, also
// after the register changes kind; a port outside the definition has the
// port type's name in lower case.
TEST_F(CdbAtomNetlistTest, WysiwygNamesFollowTheDefinition) {
    DESIGN d = DESIGN_BUILDER().lcell("top|a").ff("top|r").build();
    CDB_ATOM_NODE* r = d.atom("top|r");
    // A register's definition has no such port, so the name falls back to the port type in lower
    // case, dataa, while the logic cell's definition spells the same port DATAA.
    CDB_ATOM_ITERM* extra = r->create_input_term(CDB_IPORT_DATAA);
    // The terminals are looked up once and asked in both passes, so the pointers have to stay
    // valid while the register changes its kind.
    const struct {
        const CDB_ATOM_ITERM* iterm;
        const char* name;
    } cases[] = {
        {d.iterm("top|a", CDB_IPORT_DATAA), "DATAA"},
        {d.iterm("top|a", CDB_IPORT_CIN), "cin"},
        {d.iterm("top|r", CDB_IPORT_D), "d"},
        {extra, "dataa"},
    };
    const KSYM type = r->get_wysiwyg_type();
    // The first pass sees the plain register, the second the same atom after the change of mode.
    // The order matters because the mode is not set back.
    for (bool interconnect : {false, true}) {
        if (interconnect) r->set_mode(CDB_MODE_INTERCONNECT_REG);
        EXPECT_EQ(r->get_wysiwyg_type(), type) << interconnect;  // the kind changes, the type stays
        for (const auto& c : cases) EXPECT_STREQ(c.iterm->get_wysiwyg_port_name(), c.name) << interconnect;
        EXPECT_STREQ(d.oterm("top|r", CDB_OPORT_Q)->get_wysiwyg_port_name(), "q");
    }
    EXPECT_TRUE(r->is_interconnect_reg());
    // The default element does follow the kind: 282 for the interconnect register where the plain
    // one has 643. Code that needs the element must ask after the mode is set.
    EXPECT_EQ(r->get_default_element(), cdb_vocabulary_kind(CDB_ATOM_KIND::INTERCONNECT_REG).default_element);
}
