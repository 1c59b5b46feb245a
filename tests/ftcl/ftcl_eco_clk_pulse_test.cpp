// Clock-pulse atoms put on a routed clock by the change engine: one atom
// per clock-pulse block its sinks pass, threaded into the clock's tree, and
// the refusals of insertion and of the threading, which change nothing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/clk_pulse_fixtures.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

std::size_t debug_mark() { return suite_test::debug_lines("FTCL").size(); }

bool has_line_since(const std::string& line, std::size_t mark) {
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    for (std::size_t k = mark; k < lines.size(); ++k)
        if (lines[k] == line) return true;
    return false;
}

std::uint32_t input_port(int k) { return cdb_vocabulary_kind(CDB_ATOM_KIND::CLK_PULSE).inputs[k].port_type; }
std::uint32_t pulse_port() { return cdb_vocabulary_kind(CDB_ATOM_KIND::CLK_PULSE).outputs[0].port_type; }

// The sector clock multiplexers on the way from a sink to its root: the
// first and last the pulse output can drive, the last it cannot.
struct MUXES {
    int a = -1;
    int b = -1;
    int c = -1;
};

class EcoClkPulseTest : public ECO_SESSION_TEST {
protected:
    // The clock-pulse design routed on brisa_s1, under a routed-state editor.
    void load_routed() {
        suite_test::DESIGN_BUILDER b = suite_test::clk_pulse_design();
        open_placed_routed(b, "brisa_s1", [&] { suite_test::clk_pulse_design_clocks(*m_design); });
        ASSERT_FALSE(HasFatalFailure());
        m_design->set_snapshot("routed");
        finish_load();
    }
    void finish_load() {
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    std::string result(const std::string& script) { return m_tcl->eval(script).result; }
    static const DYGR_ROUTE_INFO* info() { return DMGR_UTILITY::get_current_device()->get_route_info(); }
    // The design with the editor's changed list, and the chip routing.
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    DEV_ELEMENT_ENUM kind(int n) const {
        if (n < 0 || !routing()->is_routing_element(n)) return DEV_ELEMENT_INVALID;
        return info()->get_dev_element_from_gid(routing()->get_value(n));
    }
    int sink(const char* reg, std::uint32_t port = CDB_IPORT_CLK) const {
        return routing()->get_sink_id(m_design->iterm(reg, port));
    }
    MUXES muxes(int sink) const {
        MUXES m;
        for (int n = routing()->parent(sink); n >= 0; n = routing()->parent(n)) {
            if (kind(n) != DEV_ELEMENT_SCLKMUX_RE) continue;
            if (info()->is_pulse_capable(routing()->get_value(n))) {
                if (m.a < 0) m.a = n;
                m.b = n;
            } else {
                m.c = n;
            }
        }
        return m;
    }
    // The nodes of n's subtree.
    std::set<int> subtree(int n) const {
        std::set<int> nodes;
        for (int k : routing()->pre_order(n)) nodes.insert(k);
        return nodes;
    }
    int clock_source() const {
        CDB_ATOM_OTERM* clk = m_design->oterm("clk~input", CDB_OPORT_O);
        return routing()->find_source_node(clk, clk->get_logical_port());
    }
    std::vector<CDB_ATOM_NODE*> pulse_atoms() const {
        std::vector<CDB_ATOM_NODE*> atoms;
        for (CDB_ATOM_NODE* node : m_design->top()->nodes(CDB_TRAVERSE::FLATTEN))
            if (node->is_clk_pulse()) atoms.push_back(node);
        return atoms;
    }
};

// Sinks behind one block share its atom, the other block gets its own; each
// atom's pulse output takes over A and everything below it, C feeds both
// pulse inputs over the block's own pins, and every other node of the
// clock's tree keeps its id, value and parent. Undo gives it all back.
TEST_F(EcoClkPulseTest, EachBlockGetsOneAtomThreadedIntoTheClockTree) {
    load_routed();
    ASSERT_EQ("", suite_test::fit_check_report());
    const std::string before = state();
    CDB_RE_ROUTING* rt = routing();
    const std::uint32_t block0 = ftcl_eco_find_clk_pulse_location(m_design->iterm("r1", CDB_IPORT_CLK), rt);
    const std::uint32_t block1 = ftcl_eco_find_clk_pulse_location(m_design->iterm("u", CDB_IPORT_CLK), rt);
    ASSERT_NE(VCM_NO_GID, block0);
    ASSERT_NE(VCM_NO_GID, block1);
    ASSERT_NE(block0, block1);
    for (const char* reg : {"r2", "q"})
        ASSERT_EQ(block0, ftcl_eco_find_clk_pulse_location(m_design->iterm(reg, CDB_IPORT_CLK), rt)) << reg;
    const std::map<std::uint32_t, MUXES> region = {{block0, muxes(sink("r1"))}, {block1, muxes(sink("u"))}};
    std::set<int> moved;
    for (const auto& [gid, m] : region) {
        ASSERT_GE(m.a, 0);
        ASSERT_NE(m.a, m.b);
        ASSERT_GE(m.c, 0);
        const std::set<int> below = subtree(m.a);
        moved.insert(below.begin(), below.end());
    }
    // Every node of the clock's tree with its value and parent; those that
    // move stay as they are below A.
    struct NODE {
        std::uint32_t value;
        int parent;
    };
    std::map<int, NODE> old_nodes;
    for (int n : rt->pre_order(clock_source())) old_nodes[n] = {rt->get_value(n), rt->parent(n)};

    const std::size_t mark = debug_mark();
    EXPECT_EQ("1", result("eco insert_clk_pulse clk~input"));
    EXPECT_TRUE(has_line_since("insert_clk_pulse(clk~input)", mark));
    const std::vector<CDB_ATOM_NODE*> atoms = pulse_atoms();
    ASSERT_EQ(2u, atoms.size());
    // Each atom by the block its pulse output leaves by; each is placed
    // there.
    std::map<std::uint32_t, CDB_ATOM_NODE*> at;
    for (CDB_ATOM_NODE* atom : atoms) {
        CDB_ATOM_OTERM* pulse = atom->get_output_term_by_type(pulse_port(), 0);
        ASSERT_NE(nullptr, pulse);
        const int out = rt->first_child(rt->find_source_node(pulse, pulse->get_logical_port()));
        ASSERT_EQ(DEV_ELEMENT_CLK_PULSE_OUTPUT, kind(out));
        const std::uint32_t gid = info()->get_blc_place_block_gid(rt->get_value(out));
        at[gid] = atom;
        EXPECT_EQ(gid, atom->get_location_index()) << atom->get_string_hpath();
    }
    ASSERT_EQ(1u, at.count(block0));
    ASSERT_EQ(1u, at.count(block1));
    CDB_ATOM_OTERM* clk = m_design->oterm("clk~input", CDB_OPORT_O);

    std::set<int> input_side;
    for (const auto& [gid, m] : region) {
        SCOPED_TRACE(gid);
        CDB_ATOM_NODE* atom = at[gid];
        CDB_ATOM_OTERM* pulse = atom->get_output_term_by_type(pulse_port(), 0);
        ASSERT_NE(nullptr, pulse);
        // The pulse output drives A through the block's output pin.
        const int out = rt->parent(m.a);
        EXPECT_EQ(DEV_ELEMENT_CLK_PULSE_OUTPUT, kind(out));
        EXPECT_EQ(gid, info()->get_blc_place_block_gid(rt->get_value(out)));
        EXPECT_EQ(rt->find_source_node(pulse, pulse->get_logical_port()), rt->parent(out));
        // B is left without children; C feeds the direct input over pin 0
        // and the delay input over pin 1.
        EXPECT_EQ(-1, rt->first_child(m.b));
        for (int k = 0; k < 2; ++k) {
            CDB_ATOM_ITERM* input = atom->get_input_term_by_type(input_port(k), 0);
            ASSERT_NE(nullptr, input);
            EXPECT_EQ(clk, input->get_source());
            EXPECT_FALSE(input->is_inverted());
            const int s = rt->get_sink_id(input);
            ASSERT_GE(s, 0);
            const int pin = rt->parent(s);
            EXPECT_EQ(DEV_ELEMENT_CLK_PULSE_INPUT, kind(pin));
            EXPECT_EQ(k, info()->get_route_element(rt->get_value(pin))->get_index());
            EXPECT_EQ(m.c, rt->parent(pin));
            input_side.insert({s, pin});
        }
    }
    // The clock's tree: the old nodes outside A's subtrees, unchanged, and
    // the four input branches.
    std::set<int> now;
    for (int n : rt->pre_order(clock_source())) now.insert(n);
    std::set<int> expected = input_side;
    for (const auto& [n, node] : old_nodes) {
        if (moved.count(n) == 0) expected.insert(n);
        EXPECT_FALSE(rt->is_erased(n)) << n;
        EXPECT_EQ(node.value, rt->get_value(n)) << n;
        if (region.at(block0).a != n && region.at(block1).a != n) {
            EXPECT_EQ(node.parent, rt->parent(n)) << n;
        }
    }
    EXPECT_EQ(expected, now);

    // The sinks on the pulse outputs, inversion and global kind kept.
    struct SINK {
        const char* reg;
        std::uint32_t block;
        bool inverted;
    };
    const SINK sinks[] = {{"r1", block0, false}, {"r2", block0, false}, {"q", block0, true}, {"u", block1, false}};
    for (const SINK& s : sinks) {
        CDB_ATOM_ITERM* iterm = m_design->iterm(s.reg, CDB_IPORT_CLK);
        EXPECT_EQ(at[s.block]->get_output_term_by_type(pulse_port(), 0), iterm->get_source()) << s.reg;
        EXPECT_EQ(s.inverted, iterm->is_inverted()) << s.reg;
        EXPECT_TRUE(iterm->is_global()) << s.reg;
    }

    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

// The editor places a clock-pulse atom at its block's place gid only, one
// atom per block; a refusal leaves the atom where it was.
TEST_F(EcoClkPulseTest, AClockPulseAtomTakesAFreeClockPulseBlockOnly) {
    load_routed();
    CDB_RE_ROUTING* rt = routing();
    const std::uint32_t block0 = ftcl_eco_find_clk_pulse_location(m_design->iterm("r1", CDB_IPORT_CLK), rt);
    const std::uint32_t block1 = ftcl_eco_find_clk_pulse_location(m_design->iterm("u", CDB_IPORT_CLK), rt);
    ASSERT_NE(VCM_NO_GID, block0);
    ASSERT_NE(VCM_NO_GID, block1);
    const std::uint32_t site = m_design->atom("r1")->get_location_index();
    const std::uint32_t lab = DMGR_UTILITY::get_current_device()->data().gid_block[site];
    ASSERT_NE(block0, lab);
    ASSERT_NE(block1, lab);
    ASSERT_EQ("1", result("eco add_node cp clk_pulse"));
    ASSERT_EQ("1", result("eco add_node cq clk_pulse"));
    const std::string added = state();
    CDB_ATOM_NODE* cp = get_node_by_name("cp");
    CDB_ATOM_NODE* cq = get_node_by_name("cq");
    ASSERT_NE(nullptr, cp);
    ASSERT_NE(nullptr, cq);
    VCM* vcm = FTCL_ECO_VCM::get()->get_vcm();
    const VCM::CHECKPOINT_ID start = vcm->get_checkpoint_id();
    struct CASE {
        const char* what;
        CDB_ATOM_NODE* atom;
        std::uint32_t gid;
        bool ok;
        std::uint32_t at;  // the atom's location afterwards
    };
    const CASE cases[] = {
        {"a register's site", cp, site, false, CDB_ATOM_UNPLACED},
        {"a block without clock-pulse elements", cp, lab, false, CDB_ATOM_UNPLACED},
        {"a free clock-pulse block", cp, block0, true, block0},
        {"a block another atom holds", cq, block0, false, CDB_ATOM_UNPLACED},
        {"the other block", cq, block1, true, block1},
        {"moved onto a taken block", cp, block1, false, block0},
        {"unplaced", cp, VCM_NO_GID, true, CDB_ATOM_UNPLACED},
        {"the block it left", cq, block0, true, block0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ok, vcm->set_location(c.atom, c.gid));
        EXPECT_EQ(c.at, c.atom->get_location_index());
    }
    EXPECT_TRUE(vcm->restore_checkpoint(start));
    EXPECT_EQ(added, state());
}

// After an insertion the next legalisation keeps the threaded tree: it
// succeeds, the independent check accepts the result (committed too), and
// undo takes back both exactly.
TEST_F(EcoClkPulseTest, AnInsertionLegalizesAndPassesTheFitCheck) {
    load_routed();
    const std::string before = state();
    ASSERT_EQ("1", result("eco insert_clk_pulse clk~input"));
    const std::string inserted = state();
    const std::string threaded = routing()->debug_dump_string();
    suite_test::clear_calls();
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_EQ(std::vector<std::string>{"VCM::implement() -> 11"}, suite_test::calls("VCM::implement"));
    EXPECT_EQ(threaded, routing()->debug_dump_string());
    EXPECT_EQ("", suite_test::fit_check_report());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(inserted, state());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
    // Once more, committed.
    ASSERT_EQ("1", result("eco insert_clk_pulse clk~input"));
    ASSERT_EQ("1", result("eco legalize"));
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco commit_design skip_write").code);
    EXPECT_EQ(2u, pulse_atoms().size());
    EXPECT_EQ("", suite_test::fit_check_report());
}

// A second insertion on the same clock makes new atoms again; each is
// undone on its own.
TEST_F(EcoClkPulseTest, ASecondInsertionMakesNewAtomsAndEachUndoes) {
    load_routed();
    const std::string before = state();
    ASSERT_EQ("1", result("eco insert_clk_pulse clk~input"));
    const std::string once = state();
    EXPECT_EQ(2u, pulse_atoms().size());
    EXPECT_EQ("1", result("eco insert_clk_pulse clk~input"));
    EXPECT_EQ(4u, pulse_atoms().size());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(once, state());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

// Refusals come before anything is made: a clock crossing into a partition,
// one in a read-only partition, a missing terminal and one without routing.
TEST_F(EcoClkPulseTest, InsertionRefusalsChangeNothing) {
    suite_test::DESIGN_BUILDER b = suite_test::clk_pulse_design();
    b.box("p", {{"in", true}}).ff("p|f").partition("part", "p");
    b.box("ro", {{"in", true}}, false).lcell("ro|l").partition("rop", "ro");
    b.connect("clk~input", CDB_OPORT_O, 0, "p", 20, 0).connect("p|in", CDB_OPORT_PORTOUT, 0, "p|f", CDB_IPORT_CLK);
    open(b);
    finish_load();
    struct CASE {
        const char* script;
        const char* line;
    };
    const CASE cases[] = {
        {"eco insert_clk_pulse clk~input", "Oterm clk~input has cross-partition fanout"},
        {"eco insert_clk_pulse ro|l", "Cannot create an atom in the partition containing ro|l"},
        {"eco insert_clk_pulse nowhere", "Could not find oterm nowhere"},
        {"eco insert_clk_pulse a~input", "oterm a~input has no routing"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string before = state();
        const std::size_t mark = debug_mark();
        EXPECT_EQ("0", result(c.script));
        EXPECT_TRUE(has_line_since(c.line, mark));
        EXPECT_EQ(before, state());
        EXPECT_TRUE(pulse_atoms().empty());
    }
}

// The threading refuses a clock path it cannot use, and a failure part way
// takes its edits back: the tree is as it was.
TEST_F(EcoClkPulseTest, ThreadingRefusalsLeaveTheTreeAsItWas) {
    load_routed();
    const MUXES m = muxes(sink("r1"));
    ASSERT_TRUE(m.a >= 0 && m.b >= 0 && m.c >= 0);
    const std::uint32_t a = routing()->get_value(m.a) & ~0x80000000u;
    const std::uint32_t b = routing()->get_value(m.b) & ~0x80000000u;
    const std::uint32_t c = routing()->get_value(m.c) & ~0x80000000u;
    // cp drives the clock input of a new register g, whose sink hangs from
    // a hand-made path.
    ASSERT_EQ("1", result("eco add_node g ff"));
    ASSERT_EQ("1", result("eco add_node cp clk_pulse"));
    ASSERT_EQ("1", result("eco add_node cq clk_pulse"));
    ASSERT_EQ("1", result("eco connect cp g/CLK"));
    struct CASE {
        const char* what;
        std::vector<std::uint32_t> path;  // from the root down to g's sink; empty: g not routed
        const char* script;
        const char* line;
    };
    const CASE cases[] = {
        {"one multiplexer the pulse can drive", {c, a}, "eco route_clk_pulse cp",
         "Could not find SCLKMUX_RE gids in routing"},
        {"none it cannot drive", {b, a}, "eco route_clk_pulse cp", "Could not find SCLKMUX_RE gids in routing"},
        // B nearest the sink stands for A: no pulse output drives it.
        {"no pulse output above A", {c, a, b}, "eco route_clk_pulse cp",
         "Could not find CLK_PULSE_OUTPUT node from SCLKMUX_RE"},
        {"a sink without routing", {}, "eco route_clk_pulse cp", "Iterm g has no associated routing"},
        {"a pulse output without fan-out", {}, "eco route_clk_pulse cq", "Failed to get fanout of clk_pulse: cq"},
        {"no such atom", {}, "eco route_clk_pulse nowhere", "Failed to find clk_pulse node: nowhere"},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        int root = -1;
        if (!k.path.empty()) {
            CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test_path");
            root = modifier.insert_virtual_source();
            int n = root;
            for (std::uint32_t element : k.path) n = modifier.append_child(n, element | 0x80000000u);
            modifier.insert_sink(n, get_node_by_name("g")->get_input_term_by_type(CDB_IPORT_CLK, 0));
        }
        const std::string before = state();
        const std::size_t mark = debug_mark();
        EXPECT_EQ("0", result(k.script));
        EXPECT_TRUE(has_line_since(k.line, mark));
        EXPECT_EQ(before, state());
        if (root >= 0) {
            CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test_path");
            modifier.erase(root);
        }
    }
}

}  // namespace

// The word threads an atom made by hand: r1's clock now hangs from its
// pulse output, and undo gives the tree back.
TEST_F(EcoClkPulseTest, RouteClkPulseThreadsAnAtomMadeByHand) {
    load_routed();
    ASSERT_EQ("1", result("eco add_node cp clk_pulse"));
    ASSERT_EQ("1", result("eco connect cp r1/CLK"));
    const std::string before = state();
    EXPECT_EQ("1", result("eco route_clk_pulse cp"));
    CDB_ATOM_OTERM* pulse = get_node_by_name("cp")->get_output_term_by_type(pulse_port(), 0);
    ASSERT_NE(nullptr, pulse);
    EXPECT_EQ(routing()->find_source_node(pulse, pulse->get_logical_port()), routing()->find_root(sink("r1")));
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}
