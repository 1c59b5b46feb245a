// Early retiming: the stand-in retiming library's register moves (forward,
// backward, refusals, keep-or-undo) and the flow around the library (gates,
// skips, rebuilds, dumps, formal verification, the CE/ACLR work-around).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/base/gen_run.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/hdb/khd.h"
#include "suite/io/blif.h"
#include "suite/io/blif_pipeline.h"
#include "suite/msg/msg.h"
#include "suite/fit/watm.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/cycle_sim.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/rtm_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// A mask holds one output bit per input pattern, with input A as bit 0 of the pattern and B as bit
// 1. The hex digit A (1010) has bits 1 and 3 set, the patterns with A high. The digit 8 (1000) has
// only bit 3 set, where A and B are both high. The complement sets bit 0 too, so A_NAND_B gives 1
// when its inputs are 0, which the refusal test relies on.
constexpr std::uint64_t PASS_A = 0xAAAAAAAAAAAAAAAAull;
constexpr std::uint64_t A_AND_B = 0x8888888888888888ull;
constexpr std::uint64_t A_NAND_B = ~A_AND_B;
// figures() accepts a logged call only when it starts with this text, and its sscanf format
// repeats the same words. The two must change together with the library's log line.
const std::string RTM_LINE = "rtm: early retiming: ";

// Pins x, y, clk; registers r1 (from x) and r2 (from y) feed the AND cell
// l1, then pass cells l2 and l3 reach output o: the registers' output side
// is the longer one, so they move forward.
DESIGN_BUILDER forward_chain() {
    // Both registers share one clock and use no enable or clear, and l1 has no other source. The
    // refusal cases each spoil one such property, so this plain form has to stay movable.
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("y").io_in("clk").io_out("o");
    b.ff("r1").ff("r2").lcell("l1", A_AND_B).lcell("l2", PASS_A).lcell("l3", PASS_A);
    b.connect("x~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_D)
        .connect("y~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK)
        .connect("r1", CDB_OPORT_Q, 0, "l1", CDB_IPORT_DATAA)
        .connect("r2", CDB_OPORT_Q, 0, "l1", CDB_IPORT_DATAB)
        .connect("l1", CDB_OPORT_COMBOUT, 0, "l2", CDB_IPORT_DATAA)
        .connect("l2", CDB_OPORT_COMBOUT, 0, "l3", CDB_IPORT_DATAA)
        .connect("l3", CDB_OPORT_COMBOUT, 0, "o~output", CDB_IPORT_I);
    return b;
}

// x -> l1 -> l2 -> l3 -> register r -> o: the input side is the longer.
DESIGN_BUILDER backward_chain() {
    // The mirror of forward_chain(): three cells lie in front of the register and none behind it,
    // so only a backward move can shorten the longer side.
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").io_out("o");
    b.lcell("l1", PASS_A).lcell("l2", PASS_A).lcell("l3", PASS_A).ff("r");
    b.connect("x~input", CDB_OPORT_O, 0, "l1", CDB_IPORT_DATAA)
        .connect("l1", CDB_OPORT_COMBOUT, 0, "l2", CDB_IPORT_DATAA)
        .connect("l2", CDB_OPORT_COMBOUT, 0, "l3", CDB_IPORT_DATAA)
        .connect("l3", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    return b;
}

// The -1 defaults show that no figures were read. A test expecting 0 moves therefore fails when
// the log line is missing, whereas a default of 0 would let it pass.
struct RTM_FIGURES {
    int moves = -1, forward = -1, backward = -1, before = -1, after = -1, regs_before = -1, regs_after = -1;
};

// Runs each test with timing-driven compile switched on, because the flow skips the retiming
// without it. Tests open a design, call retime() or the flow, then judge the result by the edited
// netlist, the call log and the figures the library logged.
class EARLY : public fdrgn_test::RUN_TEST {
protected:
    // The tests use this for atoms the builder made and that are still expected to be there. For
    // atoms that a move may have created or deleted they use find(), which walks the present
    // netlist.
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    // The atom of that hierarchical name in the netlist now, null when none.
    CDB_ATOM_NODE* find(const std::string& path) const {
        // The walk is flattened so that atoms inside sub-hierarchies are reached as well, and the
        // full path is compared.
        for (CDB_ATOM_NODE* a : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN))
            if (a->get_string_hpath() == path) return a;
        return nullptr;
    }
    // The library's early retiming through the flow, nothing else on.
    bool retime(const FDRGN_RETIMER::ITERM_SET& a = {}, const FDRGN_RETIMER::ITERM_SET& b = {}) {
        // Starts as true so that the check below proves the flow wrote false itself, not merely
        // left the variable alone. The last three arguments ask for the library retiming and turn
        // the other two steps off.
        bool rebuilt = true;
        const bool ok = FDRGN_RETIMER::run_early_retiming_flow(FITCC_ENV::get_env(), a, b, rebuilt, true, false, false);
        EXPECT_FALSE(rebuilt);
        return ok;
    }
    // When the log holds several retimings, each match overwrites the one before, so the last
    // run's figures are returned. Clear the log before a run if a missing line must not be hidden
    // by an older one.
    static RTM_FIGURES figures() {
        RTM_FIGURES f;
        for (const std::string& c : calls())
            if (c.rfind(RTM_LINE, 0) == 0)
                std::sscanf(c.c_str(),
                            "rtm: early retiming: %d moves (%d forward, %d backward), critical delay %d ps -> %d ps, "
                            "registers %d -> %d",
                            &f.moves, &f.forward, &f.backward, &f.before, &f.after, &f.regs_before, &f.regs_after);
        return f;
    }
    static void set_meta(CDB_ATOM_NODE* a, const char* key, const char* value) {
        A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(a, KSYM::use(KSYM_NS_METADATA, key),
                                                                     KSYM::use(KSYM_NS_METADATA, value));
    }

    void SetUp() override {
        fdrgn_test::RUN_TEST::SetUp();
        // Held by pointer because the scope has to outlive this method and last until TearDown().
        // It opens after the base fixture is set up.
        m_timing = std::make_unique<SETTINGS_SCOPE>(
            std::initializer_list<std::pair<std::string, std::string>>{{"suite_timing_driven_compile", "on"}});
    }
    void TearDown() override {
        // Ends the setting before the base fixture goes down, the reverse of the order in SetUp().
        m_timing.reset();
        fdrgn_test::RUN_TEST::TearDown();
    }

    std::unique_ptr<SETTINGS_SCOPE> m_timing;
};

// ---- the stand-in retiming ---------------------------------------------------

TEST_F(EARLY, ForwardMoveTakesTheRegistersAcrossTheirCommonCell) {
    open_run(forward_chain());
    // The trace has to be taken before the flow runs, since the retiming edits this same netlist
    // in place. An empty string from trace_difference() means that the two traces agree.
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design.top());
    ASSERT_TRUE(retime());
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design.top())));
    const RTM_FIGURES f = figures();
    EXPECT_GE(f.forward, 1);
    EXPECT_EQ(0, f.backward);
    EXPECT_LT(f.after, f.before);
    EXPECT_EQ(2, f.regs_before);
    // r1 and r2 went into one register after l1, which moved on after l2:
    // l1's inputs are the pins now.
    EXPECT_EQ(2, f.forward);
    // Crossing l1 merges the registers on its two inputs into one on its output, so the count goes
    // from 2 to 1. The second move, across l2, shifts that one register and leaves the count at 1.
    EXPECT_EQ(1, f.regs_after);
    EXPECT_EQ(nullptr, find("r1"));
    EXPECT_EQ(nullptr, find("r2"));
    EXPECT_EQ(nullptr, find("l1~rtm_fwd"));
    // A register moved forward is named after the cell it crossed last. l1~rtm_fwd would be the
    // halfway position, so it must not remain in the final netlist.
    CDB_ATOM_NODE* moved = find("l2~rtm_fwd");
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(atom("l2"), moved->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());
    EXPECT_EQ(moved, m_design.iterm("l3", CDB_IPORT_DATAA)->get_source()->get_node());
    EXPECT_EQ(atom("x~input"), m_design.iterm("l1", CDB_IPORT_DATAA)->get_source()->get_node());
    EXPECT_EQ(atom("y~input"), m_design.iterm("l1", CDB_IPORT_DATAB)->get_source()->get_node());
    EXPECT_EQ(atom("clk~input"), moved->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_source()->get_node());
    // The changed atoms reach the fitter design, then the netlist is reported.
    EXPECT_TRUE(fdrgn_test::in_order(calls(), {"FITCC_DESIGN::reset_new_atom_list()",
                                               "FITCC_ENV::indicate_that_atom_netlist_is_modified()"}));
    // The fitter design is updated once for the whole retiming, not once for each of the two
    // moves.
    EXPECT_EQ(1u, calls("FITCC_DESIGN::update_atom_info_for_early_retime").size());
}

TEST_F(EARLY, BackwardMovePutsARegisterOnEachSourceOfTheDriver) {
    open_run(backward_chain());
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design.top());
    ASSERT_TRUE(retime());
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design.top())));
    const RTM_FIGURES f = figures();
    EXPECT_GE(f.backward, 1);
    EXPECT_EQ(0, f.forward);
    EXPECT_LT(f.after, f.before);
    EXPECT_EQ(nullptr, find("r"));
    // The replacement register now sits on the input of l3, the cell it crossed, and l3 drives the
    // output pin directly. l3 has one source, so one register is enough here.
    CDB_ATOM_NODE* moved = find("l3~rtm_bwd0");
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(atom("l3"), m_design.iterm("o~output", CDB_IPORT_I)->get_source()->get_node());
    EXPECT_EQ(moved, m_design.iterm("l3", CDB_IPORT_DATAA)->get_source()->get_node());
}

// Registers on four pins feed a cone of XOR and AND cells, partly shared,
// that ends in a register and in a pin: moves go both ways, and the outputs
// stay the same from the first cycle.
TEST_F(EARLY, MovesKeepTheOutputsOfAConeFromTheFirstCycle) {
    // The digit 6 (0110) sets bits 1 and 2, the patterns where exactly one input is high. Like the
    // AND and pass masks it gives 0 for inputs of 0, which a cell needs before a register may
    // cross it.
    constexpr std::uint64_t A_XOR_B = 0x6666666666666666ull;
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("clk").io_out("o1").io_out("o2");
    for (int i = 0; i < 4; ++i) {
        const std::string pin = "i" + std::to_string(i), reg = "a" + std::to_string(i);
        b.io_in(pin).ff(reg);
        b.connect(pin + "~input", CDB_OPORT_O, 0, reg, CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
    }
    b.lcell("x1", A_XOR_B).lcell("x2", A_AND_B).lcell("x3", A_XOR_B).lcell("x4", PASS_A).lcell("x5", A_AND_B);
    b.lcell("x6", PASS_A).lcell("x7", PASS_A).ff("z");
    // Two nets branch on purpose. a0 feeds x1 and also x5 further down, and x3 feeds both x4 and
    // output o2, so a move must keep every branch in step. The longest path, a0 to z, runs through
    // six cells: x1, x3, x4, x5, x6 and x7.
    b.connect("a0", CDB_OPORT_Q, 0, "x1", CDB_IPORT_DATAA)
        .connect("a1", CDB_OPORT_Q, 0, "x1", CDB_IPORT_DATAB)
        .connect("a2", CDB_OPORT_Q, 0, "x2", CDB_IPORT_DATAA)
        .connect("a3", CDB_OPORT_Q, 0, "x2", CDB_IPORT_DATAB)
        .connect("x1", CDB_OPORT_COMBOUT, 0, "x3", CDB_IPORT_DATAA)
        .connect("x2", CDB_OPORT_COMBOUT, 0, "x3", CDB_IPORT_DATAB)
        .connect("x3", CDB_OPORT_COMBOUT, 0, "x4", CDB_IPORT_DATAA)
        .connect("x4", CDB_OPORT_COMBOUT, 0, "x5", CDB_IPORT_DATAA)
        .connect("a0", CDB_OPORT_Q, 0, "x5", CDB_IPORT_DATAB)
        .connect("x5", CDB_OPORT_COMBOUT, 0, "x6", CDB_IPORT_DATAA)
        .connect("x6", CDB_OPORT_COMBOUT, 0, "x7", CDB_IPORT_DATAA)
        .connect("x7", CDB_OPORT_COMBOUT, 0, "z", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "z", CDB_IPORT_CLK)
        .connect("z", CDB_OPORT_Q, 0, "o1~output", CDB_IPORT_I)
        .connect("x3", CDB_OPORT_COMBOUT, 0, "o2~output", CDB_IPORT_I);
    open_run(b);
    // The simulation after the retiming must use the same arguments as this one, or the two traces
    // could not be compared.
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design.top(), 200, 7);
    ASSERT_TRUE(retime());
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design.top(), 200, 7)));
    const RTM_FIGURES f = figures();
    EXPECT_GT(f.moves, 0);
    EXPECT_LE(f.after, f.before);
}

// The registered benchmark circuits (a register behind every input, three
// in front of every output, as `korvane_gen project --pipeline 3` makes
// them): registers move into the logic, and the outputs are the original's
// from the first cycle.
TEST_F(EARLY, PipelinedBenchmarkCircuitsKeepTheirOutputs) {
    // An unset benchmark directory leaves this empty. The test then counts as skipped, not failed,
    // on a machine without the circuits.
    const std::string epfl = suite_test::benchmarks_dir().empty() ? "" : suite_test::benchmarks_dir() + "/epfl";
    if (epfl.empty() || !std::filesystem::is_directory(epfl)) GTEST_SKIP() << "benchmark circuits not found; skipped";
    struct ROW {
        const char* circuit;
        const char* part;
    };
    for (const ROW& row : {ROW{"ctrl", "brisa_s1"}, ROW{"router", "brisa_s1"}, ROW{"int2float", "brisa_s1"},
                           ROW{"priority", "brisa_s1"}, ROW{"cavlc", "brisa_s1"}, ROW{"i2c", "brisa_m1"},
                           ROW{"dec", "brisa_m1"}, ROW{"adder", "brisa_m1"}}) {
        SCOPED_TRACE(row.circuit);
        const std::string path = epfl + "/" + row.circuit + ".blif";
        suite::io::BLIF_MODEL model;
        std::string error;
        ASSERT_TRUE(suite::io::blif_parse_file(path, &model, &error)) << error;
        // The registers are added to the parsed model before the netlist is built from it. The
        // reference trace below thus already includes their latency, and only the retiming can
        // make a difference.
        suite::io::blif_add_pipeline(&model, 3);
        open_run(DESIGN_BUILDER(row.part).blif(model, path));
        const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design.top(), 48, 5);
        // Without this, a circuit whose retiming logged nothing would be judged by the figures of
        // the circuit before it.
        suite_test::clear_calls();
        ASSERT_TRUE(retime());
        EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design.top(), 48, 5)));
        const RTM_FIGURES f = figures();
        EXPECT_GT(f.moves, 0);
        EXPECT_LE(f.after, f.before);
    }
}

// Each case keeps every register where it is.
struct REFUSAL {
    // An edit works on the builder before the run is opened, for changes to connections and pins.
    // The `after` step works on the opened design, for what is set on existing atoms and
    // terminals: inversion, masks, metadata and site constraints. It does nothing by default.
    const char* what;
    std::function<void(DESIGN_BUILDER&)> edit;
    std::function<void(const suite_test::DESIGN&)> after = [](const suite_test::DESIGN&) {};
};

TEST_F(EARLY, RefusedMovesLeaveTheNetlistAlone) {
    // Each case makes one change to forward_chain(), which does move when left as it is. The
    // absence of moves can therefore be put down to that change alone.
    const std::vector<REFUSAL> cases = {
        {"clock enable", [](DESIGN_BUILDER& b) { b.connect("x~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_ENA); }},
        {"two clocks",
         [](DESIGN_BUILDER& b) {
             // r1 stays on clk while r2 goes to clk2. A move across l1 would have to merge the two
             // into one register, which can have only one clock.
             b.io_in("clk2");
             b.connect("clk2~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK);
         }},
        {"inverted clock", [](DESIGN_BUILDER&) {},
         [](const suite_test::DESIGN& d) { d.iterm("r2", CDB_IPORT_CLK)->set_invert(true); }},
        {"carry out of the cell",
         [](DESIGN_BUILDER& b) { b.connect("l1", CDB_OPORT_COUT, 0, "l2", CDB_IPORT_CIN); }},
        {"cell on a loop", [](DESIGN_BUILDER& b) { b.connect("l1", CDB_OPORT_COMBOUT, 0, "l1", CDB_IPORT_DATAC); }},
        {"cell not 0 at 0", [](DESIGN_BUILDER&) {},
         [](const suite_test::DESIGN& d) {
             // Registers at 0 in front of a NAND make its output 1, but a register moved behind it
             // and starting at 0 would output 0. The first cycle would differ, so the move must be
             // refused.
             d.top()->set_lutmask(d.atom("l1"), CDB_LUTMASK{6, A_NAND_B});
         }},
        {"locked register", [](DESIGN_BUILDER&) {},
         [](const suite_test::DESIGN& d) { set_meta(d.atom("r1"), "RETIMER_NO_TOUCH", "LOCKED"); }},
        {"transfer register", [](DESIGN_BUILDER&) {},
         [](const suite_test::DESIGN& d) { set_meta(d.atom("r2"), "P2C_VELP", "P2C"); }},
        // Moved, the register would be deleted and its site assignment
        // would name no atom.
        {"register assigned to a site", [](DESIGN_BUILDER&) {},
         [](const suite_test::DESIGN& d) {
             // Binds r1's atom id to a site. The id is only known once the run is open, which is
             // why this is an `after` step.
             FMAIN_LOCKED_CONSTRAINT site;
             site.x = 5, site.y = 5, site.sub = 0;
             FITCC_ENV::get_env()->get_design()->get_or_create_atom_location_constraint(d.atom("r1")->get_id())
                 ->set_locked_constraint(site);
         }},
    };
    for (const REFUSAL& c : cases) {
        SCOPED_TRACE(c.what);
        DESIGN_BUILDER b = forward_chain();
        c.edit(b);
        open_run(b);
        c.after(m_design);
        // Drops what opening and editing the design logged, and the figures of the previous case,
        // before the run that is judged.
        suite_test::clear_calls();
        ASSERT_TRUE(retime());
        const RTM_FIGURES f = figures();
        EXPECT_EQ(0, f.moves);
        // Equal delays alone would prove little, since both fields also match at their default of
        // -1. The check for 0 moves above makes sure that a line was read.
        EXPECT_EQ(f.before, f.after);
        EXPECT_NE(nullptr, find("r1"));
        EXPECT_NE(nullptr, find("r2"));
        EXPECT_EQ(nullptr, find("l1~rtm_fwd"));
    }
}

TEST_F(EARLY, ANamedTerminalOrAPinKeepsItsCellFixed) {
    open_run(forward_chain());
    FDRGN_RETIMER::ITERM_SET named;
    // Naming one input of l1 is enough to hold both registers, because r1 and r2 can only move
    // forward by crossing l1 together.
    named.insert(m_design.iterm("l1", CDB_IPORT_DATAB));
    ASSERT_TRUE(retime({}, named));
    EXPECT_EQ(0, figures().moves);

    // A register between two pins has no cell to cross.
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").io_out("o").ff("r");
    b.connect("x~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    open_run(b);
    suite_test::clear_calls();
    ASSERT_TRUE(retime());
    EXPECT_EQ(0, figures().moves);
}

// x -> r1 -> l1 -> r2 -> o is balanced: each trial move would lengthen the
// longer side, so it is undone on the graph and the netlist never sees it.
TEST_F(EARLY, AMoveThatDoesNotShortenTheLongerSideIsUndone) {
    // With l1 as the only cell, a forward move of r1 or a backward move of r2 just carries l1's
    // delay to the other side of a register. Neither side gets shorter than the longer one was.
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").io_out("o").ff("r1").ff("r2").lcell("l1", PASS_A);
    b.connect("x~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_D)
        .connect("r1", CDB_OPORT_Q, 0, "l1", CDB_IPORT_DATAA)
        .connect("l1", CDB_OPORT_COMBOUT, 0, "r2", CDB_IPORT_D)
        .connect("r2", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
        .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK);
    open_run(b);
    // Read after the design is built and compared after the retiming. An unchanged next id,
    // together with no create_atom call, shows that trial moves make no atoms at all, not even
    // ones deleted again.
    const std::uint32_t next_id = CDB_ATOM_NODE::get_next_id();
    ASSERT_TRUE(retime());
    const RTM_FIGURES f = figures();
    EXPECT_EQ(0, f.moves);
    EXPECT_EQ(f.before, f.after);
    EXPECT_EQ(next_id, CDB_ATOM_NODE::get_next_id());
    EXPECT_TRUE(calls("AMM_ATOM_MOD_UTILITY::create_atom").empty());
    EXPECT_EQ(atom("r1"), m_design.iterm("l1", CDB_IPORT_DATAA)->get_source()->get_node());
}

TEST_F(EARLY, MoveCapAndScriptedFailure) {
    {
        // A cap that is no number reads as the default.
        SETTINGS_SCOPE cap({{"suite_rtm_max_moves", "many"}});
        // The run must show moves despite the bad setting: a value that cannot be read must not
        // end up as a cap of 0.
        open_run(forward_chain());
        suite::debug_clear_captured();
        ASSERT_TRUE(retime());
        EXPECT_GT(figures().moves, 0);
        EXPECT_EQ(1, fdrgn_test::count(suite_test::debug_lines("SUITE"),
                                       "setting suite_rtm_max_moves: 'many' is not an integer, using the default"));
    }
    open_run(forward_chain());
    // Zero is a real cap and not a sign for "no limit": the retiming still runs and logs its line,
    // with 0 moves.
    suite_test::rtm().early_max_moves = 0;
    ASSERT_TRUE(retime());
    EXPECT_EQ(0, figures().moves);
    EXPECT_NE(nullptr, find("r1"));

    // A failed library retiming hands nothing to the fitter design; the
    // stage is finalised with false and the netlist still reported.
    suite_test::clear_calls();
    SETTINGS_SCOPE fv({{"suite_timing_driven_compile", "on"}});
    // Makes the library's retiming report failure, so that the flow's handling of it is seen apart
    // from any real move.
    suite_test::script("RTM_UTILITY::run_early_retiming", {false});
    EXPECT_FALSE(retime());
    EXPECT_TRUE(calls("FITCC_DESIGN::update_atom_info_for_early_retime").empty());
    EXPECT_EQ(1u, calls("FITCC_ENV::indicate_that_atom_netlist_is_modified").size());
}


// ---- the flow ------------------------------------------------------------------

// The flow's result, `rebuilt`, and whether it reported the netlist.
struct FLOW_RESULT {
    bool ok;
    bool rebuilt;
    bool reported;
};

// Clears the call log first, so `reported` and any later look at calls() concern this run alone.
// Anything needed from an earlier run must be read before calling it. The switches ask, in order,
// for the library retiming, the CE/ACLR work-around and a third step that no test here turns on. A
// run must already be open, because the environment is taken from there.
FLOW_RESULT run_flow(bool run, bool hack, bool dup) {
    suite_test::clear_calls();
    bool rebuilt = false;
    const FDRGN_RETIMER::ITERM_SET none;
    const bool ok =
        FDRGN_RETIMER::run_early_retiming_flow(FITCC_ENV::get_env(), none, none, rebuilt, run, hack, dup);
    return {ok, rebuilt, !calls("FITCC_ENV::indicate_that_atom_netlist_is_modified").empty()};
}

TEST_F(EARLY, SkipsReturnTrueWithoutTouchingTheNetlist) {
    struct CASE {
        const char* what;
        const char* part;
        bool timing;
        bool run;
        const char* line;
    };
    const std::vector<CASE> cases = {
        {"no interconnect registers", "duskar_s1", true, true, "Skip early retimer (it's off)"},
        {"nothing asked for", "brisa_s1", true, false, "Skip early retimer (it's off)"},
        {"timing analysis off", "brisa_s1", false, true, "Skip early retimer (TDC is off)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Overrides the fixture's "on" for this one case and ends with the loop pass.
        SETTINGS_SCOPE timing({{"suite_timing_driven_compile", c.timing ? "on" : "off"}});
        DESIGN_BUILDER b = forward_chain();
        b = DESIGN_BUILDER(c.part);
        // One register behind one pin is enough, since the skip is decided before the retiming
        // library is even created. The empty rtm_utility_factory list below confirms that.
        b.io_in("x").ff("r").connect("x~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D);
        open_run(b);
        suite::debug_clear_captured();
        const FLOW_RESULT r = run_flow(c.run, false, false);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.rebuilt);
        EXPECT_FALSE(r.reported);
        EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug(c.line));
        EXPECT_TRUE(calls("rtm_utility_factory").empty());
    }
}

TEST_F(EARLY, RapidRecompileAndPartialReconfigurationGates) {
    struct CASE {
        const char* what;
        bool user_rr;
        const char* allow_rr;
        bool pr;
        const char* skip_line;  // null: the retiming runs
    };
    // Rapid recompile blocks the retiming unless the allow setting is on. A partition for partial
    // reconfiguration does not block it by itself; that takes the separate setting tested in the
    // next case.
    const std::vector<CASE> cases = {
        {"plain run", false, "off", false, nullptr},
        {"rapid recompile", true, "off", false, "Skipping Early Retime since we are in RR mode."},
        {"rapid recompile allowed", true, "on", false, nullptr},
        {"partial reconfiguration partition", false, "off", true, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SETTINGS_SCOPE s({{"fdrgn_retimer_allow_early_retimer_with_rapid_recompile", c.allow_rr}});
        DESIGN_BUILDER b = forward_chain();
        if (c.pr) b.box("sub", {}, true).pr_partition("p", "sub");
        open_run(b);
        suite_test::rapid_recompile().user_flow = c.user_rr;
        suite::debug_clear_captured();
        suite_test::clear_calls();
        // This entry point works out for itself which steps to ask for, whereas run_flow() passes
        // them in. It returns true for a skip as well, so only the debug lines tell whether the
        // retiming ran.
        EXPECT_TRUE(FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV::get_env()));
        const bool ran = fdrgn_test::count_fdrgn_debug("Running Early Retiming Flow") == 1;
        EXPECT_EQ(c.skip_line == nullptr, ran);
        if (c.skip_line != nullptr) { EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug(c.skip_line)); }
        // Skipped retiming with nothing else asked for is "off".
        if (!ran) { EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Skip early retimer (it's off)")); }
    }
}

// rtm_skip_early_rtm_pr is read once per process: its own case.
TEST_F(EARLY, PartialReconfigurationSkipsWhenAsked) {
    // The value is kept from its first read, so this scope has to be open before any flow in the
    // process reads the setting. A change made later would go unnoticed.
    SETTINGS_SCOPE s({{"rtm_skip_early_rtm_pr", "on"}});
    DESIGN_BUILDER b = forward_chain();
    b.box("sub", {}, true).pr_partition("p", "sub");
    open_run(b);
    suite::debug_clear_captured();
    EXPECT_TRUE(FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV::get_env()));
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Skipping Early Retime since we are in PR mode."));
    EXPECT_EQ(0, fdrgn_test::count_fdrgn_debug("Running Early Retiming Flow"));
}

TEST_F(EARLY, StatisticsAroundTheRetimingAndTheRebuildRules) {
    open_run(forward_chain());
    suite::debug_clear_captured();
    FLOW_RESULT r = run_flow(true, false, false);
    EXPECT_TRUE(r.ok && r.reported);
    EXPECT_FALSE(r.rebuilt);
    // By default the timing netlist is kept: neither `rebuilt` nor a deletion of the timing
    // utility may show up after a plain retiming.
    EXPECT_TRUE(calls("FITCC_ENV::delete_tdc_utility_completely").empty());
    const LIST stats = suite_test::debug_lines("WATM");
    ASSERT_EQ(2u, stats.size());
    EXPECT_EQ("WATM stats BEFORE_EARLY_RETIMING: 3 logic cells, 2 registers, 0 interconnect registers, depth 3",
              stats[0]);
    // Only the start of the line is compared. Moves replace registers and leave the 3 logic cells
    // alone, but the register count and depth that follow may differ from the first line.
    EXPECT_EQ(0u, stats[1].rfind("WATM stats AFTER_EARLY_RETIMING: 3 logic cells, ", 0));
    EXPECT_TRUE(fdrgn_test::in_order(
        calls(), {"WATM_ENV(null, netlist, null, null)", "WATM_ENV::report_stats(BEFORE_EARLY_RETIMING)",
                  "rtm_utility_factory(env)", "FITCC_DESIGN::reset_new_atom_list()",
                  "WATM_ENV::report_stats(AFTER_EARLY_RETIMING)", "WATM_ENV::~WATM_ENV()"}));

    // The rebuild when the skip setting is off: the timing netlist's utility
    // nodes go first.
    SETTINGS_SCOPE rebuild({{"early_retiming_skip_tdc_rebuild", "off"}});
    // Runs the flow a second time on the netlist that is already retimed. That is enough here, as
    // the rebuild depends on the setting, and run_flow() has cleared the first run's calls.
    r = run_flow(true, false, false);
    EXPECT_TRUE(r.rebuilt);
    EXPECT_TRUE(fdrgn_test::in_order(calls(), {"TDC_ACCESSORIES::delete_tan_utility_nodes_and_assignments()",
                                               "FITCC_ENV::delete_tdc_utility_completely()"}));
}

TEST_F(EARLY, DumpsWriteTheAtomAndTimingNetlistsAndRebuild) {
    // Declared first so that the dumps land in a temporary directory that outlives the other
    // objects of the test.
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE dump({{"rtm_dump_early_retiming_netlists", "on"}});
    open_run(forward_chain());
    std::filesystem::create_directories(gen_get_project_output_directory());
    const FLOW_RESULT r = run_flow(true, false, false);
    // The skip setting for the rebuild is not touched here, so asking for the dumps is enough to
    // cause a rebuild.
    EXPECT_TRUE(r.rebuilt);
    // The dumps are taken at three points: before the retiming, after the delays and after the
    // retiming. The timing netlists go to the output directory under these bare names, while the
    // atom dumps below carry the output base name in front and .atm behind.
    for (const char* name : {"early_rtm_pre_retime", "early_rtm_post_delays", "early_rtm_post_retime"}) {
        const std::string text = suite_test::read_file(gen_get_project_output_directory() + "/" + name);
        EXPECT_EQ(0u, text.rfind("tdb 1\n", 0)) << name;
    }
    for (const char* name :
         {"early_rtm_atom_dump_pre_retime", "early_rtm_atom_dump_post_delays", "early_rtm_atom_dump_post_retime"})
        EXPECT_TRUE(std::filesystem::exists(m_cmp->get_output_base_name() + "." + name + ".atm")) << name;
}

TEST_F(EARLY, RuleAdvisorForcesTheRebuildWhenRulesAreEnabled) {
    struct CASE {
        const char* what;
        bool rules;
        bool enabled;
        const char* drc_options;
        bool forced;
    };
    // The rebuild is forced when the advisor is on and, in addition, either a rule is enabled or
    // options are given. The first row shows that an enabled rule counts for nothing while the
    // advisor is off.
    const std::vector<CASE> cases = {
        {"advisor off", false, true, "", false},
        {"rules enabled", true, true, "", true},
        {"options given", true, false, "x", true},
        {"neither", true, false, "", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SETTINGS_SCOPE s({{"drc_options", c.drc_options}});
        DESIGN_BUILDER b = forward_chain();
        if (c.rules) b.assignment("#185", "ON");
        open_run(b);
        suite_test::script("DRC_RULE_UTIL::enabled_rules_exist", {c.enabled});
        suite::debug_clear_captured();
        suite_test::clear_calls();
        EXPECT_TRUE(FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV::get_env()));
        EXPECT_EQ(c.forced ? 1 : 0, fdrgn_test::count_fdrgn_debug("Rule Advisor is enabled, force TDB netlist update"));
        EXPECT_EQ(c.forced ? 1u : 0u, calls("FITCC_ENV::delete_tdc_utility_completely").size());
        // With the advisor on, the rules are asked for exactly once, including the row where the
        // options alone would settle the matter.
        if (c.rules) { EXPECT_EQ(1u, calls("DRC_RULE_UTIL::enabled_rules_exist(planned, korvane_fit)").size()); }
    }
}

// A failed retiming finalises the stage with false; with the legacy writes
// the netlist is written before and after.
void expect_formal_verification(bool legacy) {
    // The failure is scripted so that the `false` seen in finalize() must come from the retiming's
    // own result. A constant `true` there would be caught.
    suite_test::script("RTM_UTILITY::run_early_retiming", {false});
    const FLOW_RESULT r = run_flow(true, false, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reported);
    const std::string name = KHD_ROOT::get()->get_name();
    const LIST around = {"FITTER::FFV::PLAN_EARLY_RETIME_STAGE::initialize()",
                         "RTM_UTILITY::run_early_retiming(0, 0, 0 atoms, flags=000)",
                         "FITTER::FFV::PLAN_EARLY_RETIME_STAGE::finalize(false)"};
    EXPECT_TRUE(fdrgn_test::in_order(calls(), around));
    if (legacy) {
        // The golden netlist has to be written before the stage begins, while it is still
        // unretimed. The revised one follows the retiming but comes before finalize().
        EXPECT_TRUE(fdrgn_test::in_order(calls(), {"VLGO_NETLIST_WRITER::write(onespin_vo, " + name + "_golden)",
                                                   around[0], around[1],
                                                   "VLGO_NETLIST_WRITER::write(onespin_vo, " + name + "_revised)",
                                                   around[2]}));
    }
    EXPECT_EQ(legacy ? 2u : 0u, calls("VLGO_NETLIST_WRITER::write").size());
    EXPECT_TRUE(calls("FITCC_DESIGN::update_atom_info_for_early_retime").empty());
}

DESIGN_BUILDER formally_verified() {
    // Adds to forward_chain() the assignment under which the flow puts the verification stage's
    // calls around the retiming.
    DESIGN_BUILDER b = forward_chain();
    b.assignment("#628", "ON");
    return b;
}

TEST_F(EARLY, FormalVerificationBracketsTheRetiming) {
    open_run(formally_verified());
    expect_formal_verification(false);
}

TEST_F(EARLY, FormalVerificationWithTheLegacyWrites) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE s({{"rtm_early_retime_onespin_legacy", "on"}});
    open_run(formally_verified());
    expect_formal_verification(true);
}

// ---- the CE/ACLR work-around -----------------------------------------------------

// Pins x, c, clk; register r with data from x, enable from cell g2 (fed by
// g1, fed by c) and clear from cell k (fed by c).
DESIGN_BUILDER enable_and_clear() {
    // The two branches from c differ in depth on purpose: two cells lead to the enable and one to
    // the clear. Once both terminals are detached, g2 and k dangle at once, but g1 only after g2
    // is gone, so removing them takes two passes.
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("c").io_in("clk").io_out("o");
    b.ff("r").lcell("g1", PASS_A).lcell("g2", PASS_A).lcell("k", PASS_A);
    b.connect("x~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("c~input", CDB_OPORT_O, 0, "g1", CDB_IPORT_DATAA)
        .connect("g1", CDB_OPORT_COMBOUT, 0, "g2", CDB_IPORT_DATAA)
        .connect("g2", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_ENA)
        .connect("c~input", CDB_OPORT_O, 0, "k", CDB_IPORT_DATAA)
        .connect("k", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_CLRN)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    return b;
}

// The work-around on the open run over enable_and_clear(); `deleted`: the
// terminals are destroyed and their input slots cleared.
void expect_work_around(const suite_test::DESIGN& design, bool deleted) {
    CDB_ATOM_NODE* r = design.atom("r");
    // Both slots are looked up before the flow runs, because afterwards the terminals may no
    // longer exist to be asked for their index.
    const std::size_t ena_slot = design.iterm("r", CDB_IPORT_ENA)->get_port_index();
    const std::size_t clrn_slot = design.iterm("r", CDB_IPORT_CLRN)->get_port_index();
    suite::debug_clear_captured();
    // Asks for the work-around alone. It must succeed and report the netlist without the retiming
    // library being created.
    const FLOW_RESULT f = run_flow(false, true, false);
    EXPECT_TRUE(f.ok && f.reported);
    EXPECT_TRUE(calls("rtm_utility_factory").empty());
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Info: Removed 1 CE iterms and 1 ACLR iterms"));
    // One report for each detached terminal, the enable and the clear, both naming r.
    EXPECT_EQ(2u, calls("FITCC_ENV::indicate_that_atom_netlist_is_modified(r, false, false)").size());
    for (std::uint32_t port : {CDB_IPORT_ENA, CDB_IPORT_CLRN}) {
        const CDB_ATOM_ITERM* t = r->get_input_term_by_type(port, 0);
        // Covers both modes with one check: the lookup gives null exactly when the terminals are
        // deleted. When they are kept, they must still exist but have no connection.
        EXPECT_EQ(deleted, t == nullptr);
        if (t != nullptr) {
            EXPECT_FALSE(t->is_connected());
        }
    }
    // The slot itself must read as empty after a deletion, so that no pointer to a destroyed
    // terminal stays behind in the register.
    EXPECT_EQ(deleted, r->get_iterm_in_slot(ena_slot) == nullptr);
    EXPECT_EQ(deleted, r->get_iterm_in_slot(clrn_slot) == nullptr);
    // Data and clock stay where they were; without gobbling the cells stay.
    EXPECT_EQ(design.atom("x~input"), r->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());
    EXPECT_EQ(design.atom("clk~input"), r->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_source()->get_node());
    // g2 no longer drives anything, yet it stays in the netlist, since removing such cells needs
    // the gobble setting.
    EXPECT_TRUE(design.atom("g2")->is_linked());
}

TEST_F(EARLY, WorkAroundDetachesEnableAndClearKeepingTheTerminals) {
    open_run(enable_and_clear());
    expect_work_around(m_design, false);
}

TEST_F(EARLY, WorkAroundDeletesTheTerminalsFromTheirSlots) {
    SETTINGS_SCOPE s({{"fit_hack_ce_aclr_delete_iterms", "on"}});
    open_run(enable_and_clear());
    expect_work_around(m_design, true);
}

TEST_F(EARLY, GobblingRemovesDanglingChainsPassByPass) {
    SETTINGS_SCOPE s({{"fit_hack_ce_aclr_gobble", "on"}});
    open_run(enable_and_clear());
    suite::debug_clear_captured();
    run_flow(false, true, false);
    // g2 and k first, then g1 once g2 went; the input buffer is no cell.
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Deleting 2 luts left dangling by ce/alcr removal"));
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Deleting 1 luts left dangling by ce/alcr removal"));
    EXPECT_EQ(nullptr, find("g1"));
    EXPECT_EQ(nullptr, find("g2"));
    EXPECT_EQ(nullptr, find("k"));
    // The removal stops at the input buffer, even though c has lost both of its loads.
    EXPECT_NE(nullptr, find("c~input"));

    // A cell the atom-modification rules keep stays, and so does its driver.
    open_run(enable_and_clear());
    // Refuses the deletion of g2, the first cell of the longer branch, which leaves k as the only
    // cell that can go.
    suite::atom_mod_rules_config().refuse_atom("g2", {3}, 39);
    suite::debug_clear_captured();
    run_flow(false, true, false);
    // The message counts the candidates of a pass and not the cells removed: it still says 2, for
    // g2 and k, although only k goes.
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Deleting 2 luts left dangling by ce/alcr removal"));
    // No second pass is logged. g1 still drives the kept g2 and so does not dangle, and the
    // refused g2 is not put forward again.
    EXPECT_EQ(0, fdrgn_test::count_fdrgn_debug("Deleting 1 luts left dangling by ce/alcr removal"));
    EXPECT_NE(nullptr, find("g2"));
    EXPECT_NE(nullptr, find("g1"));
    EXPECT_EQ(nullptr, find("k"));
}

}  // namespace
