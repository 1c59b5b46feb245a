// The ECO words that cut the netlist down to the fan-in cones of named
// nodes (reduce), take a wire LUT out (remove_wirelut) and set an atom's
// power-up value and HDB-id data item (set_powers_up, taint), on a routed
// design with a partition, a read-only partition and a register loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// On duskar_t1: pins a, b, clk in and o out; x (a, b) feeds the wire LUT
// w, which feeds y's second input and r's data input (r drives o); y (b,
// w) enables s (D from a); u and v form a loop (v clocked by clk); the
// partition p holds p|l fed by b through its port and the wire LUT p|w;
// the read-only partition
// ro holds the wire LUT ro|w fed by a; wn is a wire LUT without a driver.
// Everything is placed in the I/O block at X1Y0 and the LAB at X1Y1.
suite_test::DESIGN_BUILDER reduce_design() {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("b").io_in("clk").io_out("o");
    b.lcell("x").atom(CDB_ATOM_KIND::WIRE_LUT, "w").lcell("y").ff("r").ff("s").lcell("u").ff("v");
    b.atom(CDB_ATOM_KIND::WIRE_LUT, "wn");
    b.box("p", {{"in", true}}).atom(CDB_ATOM_KIND::WIRE_LUT, "p|w").lcell("p|l").partition("part", "p");
    b.box("ro", {{"in", true}}, false).atom(CDB_ATOM_KIND::WIRE_LUT, "ro|w").partition("rop", "ro");
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA)
        .connect("b~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAB)
        .connect("x", CDB_OPORT_COMBOUT, 0, "w", CDB_IPORT_DATAA)
        .connect("b~input", CDB_OPORT_O, 0, "y", CDB_IPORT_DATAA)
        .connect("w", CDB_OPORT_COMBOUT, 0, "y", CDB_IPORT_DATAB)
        .connect("w", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D)
        .connect("a~input", CDB_OPORT_O, 0, "s", CDB_IPORT_D)
        .connect("y", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_ENA)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "s", CDB_IPORT_CLK)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
        .connect("v", CDB_OPORT_Q, 0, "u", CDB_IPORT_DATAA)
        .connect("u", CDB_OPORT_COMBOUT, 0, "v", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "v", CDB_IPORT_CLK)
        .connect("b~input", CDB_OPORT_O, 0, "p", 20, 0)
        .connect("p|in", CDB_OPORT_PORTOUT, 0, "p|w", CDB_IPORT_DATAA)
        .connect("p|w", CDB_OPORT_COMBOUT, 0, "p|l", CDB_IPORT_DATAA)
        .connect("a~input", CDB_OPORT_O, 0, "ro", 20, 0)
        .connect("ro|in", CDB_OPORT_PORTOUT, 0, "ro|w", CDB_IPORT_DATAA);
    b.place("a~input", "X1Y0N1").place("b~input", "X1Y0N7").place("clk~input", "X1Y0N13");
    b.place("o~output", "X1Y0N2");
    b.place("x", "X1Y1N0").place("r", "X1Y1N1").place("y", "X1Y1N3").place("s", "X1Y1N4");
    b.place("u", "X1Y1N6").place("v", "X1Y1N7").place("w", "X1Y1N9").place("wn", "X1Y1N12");
    b.place("p|l", "X1Y1N15").place("ro|w", "X1Y1N18").place("p|w", "X1Y1N21");
    return b;
}

// The top-level atoms every reduction of reduce_design keeps or drops.
const std::vector<std::string>& top_level_atoms() {
    static const std::vector<std::string> atoms = {"a", "b", "clk", "o", "a~input", "b~input", "clk~input",
                                                   "o~output", "x", "w", "y", "r", "s", "u", "v", "wn"};
    return atoms;
}

class EcoReduceTest : public ECO_SESSION_TEST {
protected:
    void load() {
        suite_test::DESIGN_BUILDER b = reduce_design();
        open_placed_routed(b);
        ASSERT_FALSE(HasFatalFailure());
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    // The design as its snapshot holds it, what a snapshot lacks but the
    // last input terminal (an undo leaves it as the last word set it), and
    // the routing.
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    // The top-level atoms of top_level_atoms() still linked, in that order.
    std::vector<std::string> linked_top_atoms() const {
        std::vector<std::string> names;
        for (const std::string& name : top_level_atoms())
            if (m_design->atom(name)->is_linked()) names.push_back(name);
        return names;
    }
    // Texts of the errors posted since the mark.
    std::vector<std::string> errors_since(std::size_t mark) const {
        std::vector<std::string> out;
        const std::vector<suite_test::MESSAGE> all = suite_test::messages();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (all[i].kind == MSG_POST_TYPE_ERROR) out.push_back(all[i].text);
        return out;
    }
    bool has_line_since(const std::string& line, std::size_t mark) const {
        const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
        for (std::size_t k = mark; k < lines.size(); ++k)
            if (lines[k] == line) return true;
        return false;
    }
    std::size_t debug_mark() const { return suite_test::debug_lines("FTCL").size(); }
};

// Each case reduces, then undoes: the same atom objects are back, linked,
// unmarked and connected as before, the routing and every name too.
TEST_F(EcoReduceTest, ReduceKeepsTheConesOfTheNamesAndOfThePartitionsAndUndoBringsTheRestBack) {
    load();
    struct CASE {
        const char* keep;
        std::vector<std::string> kept;
    };
    // p|l (inside a partition) always keeps b~input and b; ro|w keeps a~input and a.
    const CASE cases[] = {
        // Shared cones (x under both w and s's enable) and an empty name
        // that matches nothing.
        {"w,,s", {"a", "b", "clk", "a~input", "b~input", "clk~input", "x", "w", "y", "s"}},
        // No such node: only the partitions' cones stay.
        {"nosuch", {"a", "b", "a~input", "b~input"}},
        // A loop is walked once.
        {"u", {"a", "b", "clk", "a~input", "b~input", "clk~input", "u", "v"}},
        {"o", {"a", "b", "clk", "o", "a~input", "b~input", "clk~input", "o~output", "x", "w", "r"}},
    };
    std::vector<CDB_ATOM_NODE*> atoms;
    for (const std::string& name : top_level_atoms()) atoms.push_back(m_design->atom(name));
    const std::string before = state();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.keep);
        const std::size_t mark = debug_mark();
        EXPECT_EQ("1", result(std::string("eco reduce {") + c.keep + "}"));
        EXPECT_EQ(c.kept, linked_top_atoms());
        const std::size_t removed = top_level_atoms().size() - c.kept.size();
        EXPECT_TRUE(has_line_since("Removed " + std::to_string(removed) + " nodes", mark));
        for (const std::string& name : top_level_atoms()) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            EXPECT_EQ(kept, get_node_by_name(name) != nullptr) << name;
            // A removed atom's routing went with it.
            if (!kept) {
                for (CDB_ATOM_OTERM* o : m_design->atom(name)->oterms())
                    EXPECT_LT(routing()->find_source_node(o, CDB_ATOM_LOGICAL_PORT(o)), 0) << name;
            }
        }
        // The partitions are untouched.
        EXPECT_TRUE(m_design->atom("p|l")->is_linked());
        EXPECT_TRUE(m_design->atom("ro|w")->is_linked());

        EXPECT_EQ("1", result("eco undo"));
        EXPECT_EQ(before, state());
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            const std::string& name = top_level_atoms()[k];
            EXPECT_EQ(atoms[k], get_node_by_name(name)) << name;
            EXPECT_FALSE(atoms[k]->is_released()) << name;
            EXPECT_FALSE(atoms[k]->test_flags(CDB_ATOM_FLAG_REMOVE)) << name;
        }
    }
}

TEST_F(EcoReduceTest, ReduceWithoutANameIsRefusedAndAReductionLegalizes) {
    load();
    const std::string before = state();
    const std::size_t mark = suite_test::messages().size();
    EXPECT_EQ("0", result("eco reduce {}"));
    EXPECT_EQ((std::vector<std::string>{"Unsupported reduce mode: \"\""}), errors_since(mark));
    EXPECT_EQ(before, state());
    // Removed nodes leave nothing for legalize to route; undo still reaches
    // the state before the reduction.
    EXPECT_EQ("1", result("eco reduce o"));
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(before, state());
}

TEST_F(EcoReduceTest, RemoveWireLutRefusalsChangeNothing) {
    load();
    struct CASE {
        const char* name;
        std::vector<std::string> errors;
        const char* line;  // "" none
    };
    const CASE cases[] = {
        {"nosuch", {"Failed to find wirelut: \"nosuch\""}, "Failed to find wirelut: {nosuch}"},
        {"x", {"Node is not a wirelut: \"x\""}, ""},
        {"wn", {"Failed to remove wirelut - no driver: \"wn\""}, "Wirelut has no driver!"},
        {"ro|w", {}, "Wirelut ro|w is read-only"},
    };
    const std::string before = state();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t messages = suite_test::messages().size();
        const std::size_t mark = debug_mark();
        EXPECT_EQ("0", result(std::string("eco remove_wirelut {") + c.name + "}"));
        EXPECT_EQ(c.errors, errors_since(messages));
        EXPECT_TRUE(has_line_since(std::string("remove_wirelut(") + c.name + ")", mark));
        if (*c.line != '\0') {
            EXPECT_TRUE(has_line_since(c.line, mark));
        }
        EXPECT_EQ(before, state());
    }
}

TEST_F(EcoReduceTest, RemoveWireLutHandsItsSinksToItsDriverAndUndoesExactly) {
    load();
    CDB_ATOM_ITERM* y = m_design->iterm("y", CDB_IPORT_DATAB);
    CDB_ATOM_ITERM* r = m_design->iterm("r", CDB_IPORT_D);
    CDB_ATOM_OTERM* x = m_design->oterm("x", CDB_OPORT_COMBOUT);
    // The inversion goes: the sinks are connected plainly.
    y->set_invert(true);
    const std::string before = state();
    EXPECT_EQ("1", result("eco remove_wirelut w"));
    EXPECT_EQ(x, y->get_source());
    EXPECT_EQ(x, r->get_source());
    EXPECT_FALSE(y->is_inverted());
    EXPECT_FALSE(m_design->atom("w")->is_linked());
    EXPECT_EQ(nullptr, get_node_by_name("w"));
    // The last of w's fan-outs reconnected.
    EXPECT_EQ(r, ftcl_eco_get_last_iterm());
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(before, state());
    EXPECT_EQ(m_design->atom("w"), get_node_by_name("w"));
    EXPECT_EQ(m_design->atom("w")->get_preferred_oterm(), y->get_source());
    EXPECT_TRUE(y->is_inverted());
}

// Inside the partition the driver seen through the hierarchy is b~input in
// the top-level netlist: the sink takes the partition's port instead, the
// same signal on its side of the boundary.
TEST_F(EcoReduceTest, RemoveWireLutBehindAPartitionPortConnectsItsSinkToThePort) {
    load();
    CDB_ATOM_ITERM* l = m_design->iterm("p|l", CDB_IPORT_DATAA);
    const std::string before = state();
    EXPECT_EQ("1", result("eco remove_wirelut p|w"));
    EXPECT_EQ(m_design->oterm("p|in", CDB_OPORT_PORTOUT), l->get_source());
    EXPECT_EQ(m_design->oterm("b~input", CDB_OPORT_O), l->get_source(CDB_TRAVERSE::FLATTEN));
    EXPECT_FALSE(m_design->atom("p|w")->is_linked());
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(before, state());
}

TEST_F(EcoReduceTest, SetPowersUpTakesExactlyFourValuesAndUndoes) {
    load();
    const CDB_ATOM_NODE* r = m_design->atom("r");
    auto powers_up = [&] { return cga_current_interface()->get(r->get_id(), CGA_KIND::BOOL, CGA_BOOL_POWERS_UP); };
    struct CASE {
        const char* node;
        const char* value;
        std::optional<std::int64_t> set;  // none: refused
        std::vector<std::string> errors;
    };
    const CASE cases[] = {
        {"r", "0", 0, {}},
        {"r", "false", 0, {}},
        {"r", "1", 1, {}},
        {"r", "true", 1, {}},
        {"r", "TRUE", std::nullopt,
         {"Value TRUE is invalid for powers up setting, expecting \"0\", \"1\", \"false\", or \"true\""}},
        {"r", "", std::nullopt, {"Value  is invalid for powers up setting, expecting \"0\", \"1\", \"false\", or \"true\""}},
        {"nosuch", "1", std::nullopt, {"Failed to find node: \"nosuch\""}},
    };
    const std::string before = state();
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.value);
        const std::size_t messages = suite_test::messages().size();
        const std::size_t mark = debug_mark();
        EXPECT_EQ(c.set ? "1" : "0", result(std::string("eco set_powers_up ") + c.node + " {" + c.value + "}"));
        EXPECT_TRUE(has_line_since(std::string("set_powers_up(") + c.node + "), val(" + c.value + ")", mark));
        EXPECT_EQ(c.errors, errors_since(messages));
        EXPECT_EQ(c.set, powers_up());
        EXPECT_EQ("1", result("eco undo"));
        EXPECT_EQ(std::nullopt, powers_up());
        EXPECT_EQ(before, state());
    }
    // A read-only partition keeps its atoms as they are.
    EXPECT_EQ("0", result("eco set_powers_up ro|w 1"));
    EXPECT_EQ(before, state());
}

TEST_F(EcoReduceTest, TaintWritesTheNodesIdentifierWordAndUndoes) {
    load();
    const CDB_ATOM_NODE* y = m_design->atom("y");
    const std::uint32_t item = static_cast<std::uint32_t>(CGA_UINT_HDBID_BASE) + static_cast<std::uint32_t>(CGA_HDBID_DATA_NODE);
    const std::string before = state();
    EXPECT_EQ("1", result("eco taint y"));
    std::uint32_t written = 0;
    ASSERT_TRUE(cga_current_interface()->get_uint_data(y, item, &written));
    EXPECT_NE(0u, y->get_hdb_id());
    EXPECT_EQ(y->get_hdb_id(), written);
    EXPECT_EQ(static_cast<std::uint32_t>(y->get_instance_name_id()), written);
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_FALSE(cga_current_interface()->get_uint_data(y, item, &written));
    EXPECT_EQ(before, state());

    const std::size_t messages = suite_test::messages().size();
    EXPECT_EQ("0", result("eco taint nosuch"));
    EXPECT_EQ((std::vector<std::string>{"Failed to find node: \"nosuch\""}), errors_since(messages));
    EXPECT_EQ("0", result("eco taint ro|w"));
    EXPECT_EQ(before, state());
}

}  // namespace
