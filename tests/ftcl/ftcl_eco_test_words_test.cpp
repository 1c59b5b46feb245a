// The hidden engine-test words on routed designs: the count operand, the
// placement trials in both modes (kept when they legalise, taken back when
// not, nodes visited again past the list's end, names that need quoting),
// the register moves with their undo and bypass phases (a failing undo
// phase restores and answers 0), the wire-LUT and reroute samples, and an
// undo after a test word, refused because the words drop the undo data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/testkit/velp_moves_fixtures.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// Pins a and clk on brisa_s1; four registers r0 to r3 (data from a, clocked
// by clk, in four LABs of row 1) each driving its own LUT l0 to l3 in row 3.
suite_test::DESIGN_BUILDER register_row_design() {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    b.io_in("a").io_in("clk").place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13");
    for (int k = 0; k < 4; ++k) {
        const std::string r = "r" + std::to_string(k);
        const std::string l = "l" + std::to_string(k);
        const std::string x = "X" + std::to_string(2 + k);
        b.ff(r).place(r, x + "Y1N1").lcell(l, 0xAAAA).place(l, x + "Y3N0");
        b.connect("a~input", CDB_OPORT_O, 0, r, CDB_IPORT_D).connect("clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK);
        b.connect(r, CDB_OPORT_Q, 0, l, CDB_IPORT_DATAA);
    }
    return b;
}

class EcoTestWordsTest : public ECO_SESSION_TEST {
protected:
    // A routed design under a loaded ECO design.
    void load(suite_test::DESIGN_BUILDER&& b, const char* part = "duskar_t1",
              const std::function<void()>& before_routing = {}) {
        open_placed_routed(b, part, before_routing);
        ASSERT_FALSE(HasFatalFailure());
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        suite_test::clear_calls();
    }
    // velp_moves_design with its clocks global (the register moves need them).
    void load_velp_moves() {
        load(suite_test::velp_moves_design(), "brisa_s1", [this] {
            for (const char* const* r = suite_test::velp_moves_clocked_registers(); *r != nullptr; ++r)
                m_design->iterm(*r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        });
    }
    void load_register_row() {
        load(register_row_design(), "brisa_s1", [this] {
            for (const char* r : {"r0", "r1", "r2", "r3"}) m_design->iterm(r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        });
    }
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    std::size_t mark() const { return suite_test::debug_lines("FTCL").size(); }
    std::vector<std::string> lines_since(std::size_t from) const {
        const std::vector<std::string> all = suite_test::debug_lines("FTCL");
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                        all.end());
    }
    bool has_line_since(std::size_t from, const std::string& line) const {
        const std::vector<std::string> lines = lines_since(from);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines since the mark without the eco command's own.
    std::vector<std::string> word_lines_since(std::size_t from) const {
        std::vector<std::string> lines;
        for (const std::string& line : lines_since(from))
            if (line.rfind("ECO_COMMAND", 0) != 0) lines.push_back(line);
        return lines;
    }
    // The lines since the mark that start with the prefix.
    std::vector<std::string> lines_starting(std::size_t from, const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : lines_since(from))
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    std::uint32_t gid(const char* name) const { return m_design->atom(name)->get_location_index(); }
    void expect_failed_trials_change_nothing(bool tcl);
    // Every change to these nodes fails its legalisation from now on.
    void dont_touch(const std::vector<std::string>& names) {
        for (const std::string& name : names) suite::script_set_default("VCM::is_timing_dont_touch(" + name + ")", true);
    }
};

// A count that is not a 32-bit decimal number refuses the word before
// anything happens: result 0 and the design as it was.
TEST_F(EcoTestWordsTest, ACountThatIsNotADecimalNumberDoesNothing) {
    load(suite_test::small_placed_design());
    const char* const words[] = {"__internal_test", "__internal_test_periph_wireluts", "__internal_test_plc",
                                 "__internal_test_reroute_velps", "__internal_test_reroute_pins"};
    const char* const counts[] = {"abc", "-1", "+3", " 3", "3 ", "4294967296", "99999999999999999999", "0x10"};
    const std::string before = state();
    for (const char* word : words)
        for (const char* count : counts) {
            const std::string script = std::string("eco ") + word + " {" + count + "}";
            SCOPED_TRACE(script);
            const std::size_t from = mark();
            EXPECT_EQ("0", result(script));
            EXPECT_TRUE(has_line_since(from, std::string(word) + ": the count must be a 32-bit decimal number, not '" +
                                                 count + "'"));
            EXPECT_TRUE(lines_starting(from, "Perform").empty());
            EXPECT_TRUE(lines_starting(from, "Adding placeable").empty());
            EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
        }
    EXPECT_EQ(before, state());
}

// Direct mode: each trial moves one node to a free neighbouring site and
// keeps it when it legalises; past the list's end the walk starts again.
TEST_F(EcoTestWordsTest, PlacementTrialsKeepWhatLegalizesAndVisitNodesAgain) {
    load(suite_test::small_placed_design());
    cfg_set_off("vcm_internal_test_use_tcl_api");
    const std::uint32_t before[] = {gid("x"), gid("y"), gid("r"), gid("s")};
    const std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test_plc 6"));
    EXPECT_TRUE(has_line_since(from, "Got 2 combs and 2 ffs that can be placed"));
    EXPECT_TRUE(has_line_since(from, "Performing 6 random placement commands"));
    const std::vector<std::string> visits = lines_starting(from, "Finding new placement for node ");
    ASSERT_EQ(6u, visits.size());
    // Visits 5 and 6 take nodes 1 and 2 of the shuffled list again.
    const auto node_of = [](const std::string& line) { return line.substr(0, line.find(" at gid")); };
    EXPECT_EQ(node_of(visits[0]), node_of(visits[4]));
    EXPECT_EQ(node_of(visits[1]), node_of(visits[5]));
    const std::vector<std::string> moved = lines_starting(from, "Successfully moved node ");
    EXPECT_FALSE(moved.empty());
    EXPECT_FALSE(before[0] == gid("x") && before[1] == gid("y") && before[2] == gid("r") && before[3] == gid("s"));
    // The same walk on every run: a second run visits in the same order.
    const std::size_t again = mark();
    EXPECT_EQ("1", result("eco __internal_test_plc 4"));
    const std::vector<std::string> second = lines_starting(again, "Finding new placement for node ");
    ASSERT_EQ(4u, second.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(node_of(visits[i]), node_of(second[i]));
    // The undo data went with each trial: the word cannot be undone, and
    // the refusal changes nothing.
    const std::string kept = state();
    const std::size_t undo = mark();
    EXPECT_EQ("0", result("eco undo"));
    EXPECT_FALSE(lines_starting(undo, "Cannot restore checkpoint").empty());
    EXPECT_EQ(kept, state());
    EXPECT_EQ("2", result("eco checkpoint"));
}

// A legalisation that fails takes the move back, in both modes.
void EcoTestWordsTest::expect_failed_trials_change_nothing(bool tcl) {
    load(suite_test::small_placed_design());
    if (tcl)
        cfg_set_on("vcm_internal_test_use_tcl_api");
    else
        cfg_set_off("vcm_internal_test_use_tcl_api");
    dont_touch({"x", "y", "r", "s"});
    const std::string before = state();
    const std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test_plc 4"));
    EXPECT_EQ(4u, lines_starting(from, "Finding new placement for node ").size());
    EXPECT_TRUE(lines_starting(from, "Successfully moved node ").empty());
    if (tcl) {
        EXPECT_EQ(4u, lines_starting(from, "ECO_TEST_INTERNAL: eco move_node ").size());
        // Tcl mode switches automatic legalisation on for its moves.
        EXPECT_TRUE(ftcl_eco_engine_settings().auto_legalize);
    } else {
        EXPECT_EQ(4u, lines_starting(from, "  legalization failed!").size());
    }
    EXPECT_EQ(before, state());
}

TEST_F(EcoTestWordsTest, AFailedLegalizationInDirectModeLeavesTheNodeWhereItWas) {
    expect_failed_trials_change_nothing(false);
}

TEST_F(EcoTestWordsTest, AFailedMoveInTclModeLeavesTheNodeWhereItWas) { expect_failed_trials_change_nothing(true); }

// Without logic cells or ordinary registers there is nothing to move.
TEST_F(EcoTestWordsTest, NoPlaceableNodeIsNotAFailure) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_out("o").connect("a~input", CDB_OPORT_O, 0, "o~output", CDB_IPORT_I);
    b.place("a~input", "X1Y0N1").place("o~output", "X1Y0N2");
    load(std::move(b));
    const std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test_plc"));
    EXPECT_TRUE(has_line_since(from, "No placeable objects"));
    EXPECT_TRUE(lines_starting(from, "Performing").empty());
}

// A preserved partition's nodes are not the engine's to move.
TEST_F(EcoTestWordsTest, PlacementTrialsLeaveReadOnlyNodesAlone) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("ro", {{"in", true}}, false).lcell("ro|l").partition("rop", "ro");
    b.connect("x", CDB_OPORT_COMBOUT, 0, "ro", 20, 0).connect("ro|in", CDB_OPORT_PORTOUT, 0, "ro|l", CDB_IPORT_DATAA);
    b.place("ro|l", "X2Y1N0");
    open(b);
    ASSERT_FALSE(HasFatalFailure());
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    cfg_set_off("vcm_internal_test_use_tcl_api");
    const std::uint32_t before = gid("ro|l");
    const std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test_plc 8"));
    EXPECT_TRUE(has_line_since(from, "Got 2 combs and 2 ffs that can be placed"));
    for (const std::string& line : lines_since(from)) EXPECT_EQ(std::string::npos, line.find("ro|l")) << line;
    EXPECT_EQ(before, gid("ro|l"));
}

// The node's name is one word of the move command, whatever it holds.
TEST_F(EcoTestWordsTest, TclModeMovesNodesWhoseNamesNeedQuoting) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    const std::string odd = "odd [set ::pwned 1] {x";
    b.lcell(odd).connect("x", CDB_OPORT_COMBOUT, 0, odd, CDB_IPORT_DATAA).place(odd, "X1Y1N6");
    load(std::move(b));
    cfg_set_on("vcm_internal_test_use_tcl_api");
    const std::uint32_t before = gid(odd.c_str());
    const std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test_plc 5"));
    EXPECT_FALSE(result("info exists ::pwned") == "1");
    bool moved = false;
    for (const std::string& line : lines_starting(from, "Successfully moved node "))
        if (line.find(" " + odd + " to gid ") != std::string::npos) moved = true;
    EXPECT_TRUE(moved);
    EXPECT_NE(before, gid(odd.c_str()));
}

// n = 0 moves nothing. n = 1 moves r0 forward into an interconnect
// register (k = 0: its fan-out, the new register, is tried as a bypass
// register and refused, since it has more inputs than data and clock). What
// the word kept cannot be undone.
TEST_F(EcoTestWordsTest, RegisterMovesKeepWhatLegalizes) {
    load_register_row();
    const std::string before = state();
    std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test 0"));
    EXPECT_EQ((std::vector<std::string>{"Perform 0 random commands",
                                        "Attempted to move 0 FFs into VELPs (num_moved=0, num_requested=0)",
                                        "Undid 0 FFs into VELPs", "Removed 0 bypass registers (attempted 0)"}),
              word_lines_since(from));
    EXPECT_EQ(before, state());

    from = mark();
    EXPECT_EQ("1", result("eco __internal_test 1"));
    EXPECT_TRUE(has_line_since(from, "Attempted to move 1 FFs into VELPs (num_moved=1, num_requested=1)"));
    EXPECT_TRUE(has_line_since(from, "Undid 0 FFs into VELPs"));
    EXPECT_TRUE(has_line_since(from, "Removed 0 bypass registers (attempted 1)"));
    const CDB_ATOM_ITERM* l0 = m_design->iterm("l0", CDB_IPORT_DATAA);
    ASSERT_NE(nullptr, l0->get_source());
    const CDB_ATOM_NODE* copy = l0->get_source()->get_node();
    EXPECT_NE(m_design->atom("r0"), copy);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(copy));
    EXPECT_EQ(m_design->atom("r0"), copy->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());
    // The other registers were not asked: the count was reached.
    EXPECT_EQ(1u, lines_starting(from, "ECO_VCM[").size());
    const std::string kept = state();
    from = mark();
    EXPECT_EQ("0", result("eco undo"));
    EXPECT_FALSE(lines_starting(from, "Cannot restore checkpoint").empty());
    EXPECT_EQ(kept, state());
}

// n = 2: r0 and r1 move forward; r1 (k = 1) is then taken out again, its
// new interconnect register fed straight from a. The undo phase legalises:
// r1 is gone, its interconnect register takes a's signal to l1, and the
// bypass phase runs after it.
TEST_F(EcoTestWordsTest, TheUndoPhaseTakesAMovedRegisterOutAgain) {
    load_register_row();
    const CDB_ATOM_ITERM* l1 = m_design->iterm("l1", CDB_IPORT_DATAA);
    const std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test 2"));
    EXPECT_TRUE(has_line_since(from, "Attempted to move 2 FFs into VELPs (num_moved=2, num_requested=2)"));
    EXPECT_TRUE(has_line_since(from, "Undid 1 FFs into VELPs"));
    EXPECT_FALSE(lines_starting(from, "Removed ").empty());
    EXPECT_EQ(nullptr, get_node_by_name("r1"));
    const CDB_ATOM_NODE* copy = l1->get_source()->get_node();
    EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(copy));
    EXPECT_EQ(m_design->oterm("a~input", CDB_OPORT_O), copy->get_input_term_by_type(CDB_IPORT_D, 0)->get_source());
    EXPECT_EQ("", suite_test::fit_check_report());
}

// The wire LUTs go in front of the sampled periphery inputs, each named as
// one word, and are taken out again; a wire LUT with two sampled inputs is
// gone after its first removal and skipped, not an internal error. The
// reroute samples report what they tried.
TEST_F(EcoTestWordsTest, WireLutAndRerouteSamples) {
    load(suite_test::small_placed_design());
    std::size_t from = mark();
    EXPECT_EQ("1", result("eco __internal_test_periph_wireluts 2"));
    const std::vector<std::string> added = lines_starting(from, "ECO_TEST_INTERNAL: eco add_wirelut ");
    EXPECT_EQ((std::vector<std::string>{"ECO_TEST_INTERNAL: eco add_wirelut {x/DATAA[0]}",
                                        "ECO_TEST_INTERNAL: eco add_wirelut {o~output/i[0]}"}),
              added);
    EXPECT_TRUE(has_line_since(from, "ECO_TEST_INTERNAL tried to add 2 wireluts"));
    EXPECT_EQ(1u, lines_starting(from, "ECO_TEST_INTERNAL: wirelut ").size());
    EXPECT_EQ(2u, lines_starting(from, "ECO_TEST_INTERNAL: eco remove_wirelut ").size());
    EXPECT_TRUE(has_line_since(from, "ECO_TEST_INTERNAL tried to removed 2 wireluts"));
    // x and the output buffer are fed as before.
    EXPECT_EQ(m_design->oterm("a~input", CDB_OPORT_O), m_design->iterm("x", CDB_IPORT_DATAA)->get_source());
    EXPECT_EQ(m_design->oterm("r", CDB_OPORT_Q), m_design->iterm("o~output", CDB_IPORT_I)->get_source());

    struct CASE {
        const char* script;
        const char* summary;
    };
    const CASE cases[] = {
        {"eco __internal_test_reroute_velps 3",
         "Successfully rerouted 0 of 0 attempted connections (requested=3, candidates=0)"},
        {"eco __internal_test_reroute_pins 3",
         "Successfully rerouted 3 of 3 attempted connections (requested=3, candidates=11)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.script);
        from = mark();
        EXPECT_EQ("1", result(c.script));
        EXPECT_TRUE(has_line_since(from, c.summary));
    }
}

}  // namespace
