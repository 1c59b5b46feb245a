// Register duplication ahead of retiming: the fan-out summaries of the
// logic behind a register, and the duplication run that splits a
// register's fan-out by partition crossing, asynchronous clear and clock.
// Every run is checked in the cycle simulator: the outputs stay the same.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_dup_reg_for_retiming.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/cycle_sim.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Register `name` clocked by pin `clock`, its D from `d` (an atom with
// output port `oport`), with `pin` its Q on its own output pin "<name>_o".
// The registers under test have no pin: a pin would be one more
// destination of their fan-out, of no clock.
void reg(DESIGN_BUILDER& b, const std::string& name, const std::string& d, std::uint32_t oport = CDB_OPORT_O,
         const std::string& clock = "top|clk", bool pin = true) {
    b.ff(name);
    if (!d.empty()) b.connect(d, oport, 0, name, CDB_IPORT_D);
    if (!clock.empty()) b.connect(clock + "~input", CDB_OPORT_O, 0, name, CDB_IPORT_CLK);
    if (pin) b.io_out(name + "_o").connect(name, CDB_OPORT_Q, 0, name + "_o~output", CDB_IPORT_I);
}

// Pins x, y, clk, clk2; register top|r with D from x.
DESIGN_BUILDER pins_and_r() {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("top|x").io_in("top|y").io_in("top|clk").io_in("top|clk2");
    reg(b, "top|r", "top|x~input", CDB_OPORT_O, "top|clk", false);
    return b;
}

// Register `name` whose clear input (port 6) comes from r; D from y.
void cleared_by_r(DESIGN_BUILDER& b, const std::string& name) {
    reg(b, name, "top|y~input");
    b.connect("top|r", CDB_OPORT_Q, 0, name, CDB_IPORT_CLRN);
}

// Partition p over box top|p with inputs i0, i1 and clk and outputs o0,
// o1; inside, registers t (D from i0) and u (D from i1), clocked through
// the box's clk port, drive o0 and o1.
void partition_p(DESIGN_BUILDER& b) {
    b.box("top|p", {{"i0", true}, {"i1", true}, {"clk", true}, {"o0", false}, {"o1", false}})
        .partition("p", "top|p")
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|p", 20, 2)
        .io_out("top|po0")
        .io_out("top|po1")
        .connect("top|p", 3, 3, "top|po0~output", CDB_IPORT_I)
        .connect("top|p", 3, 4, "top|po1~output", CDB_IPORT_I);
    for (const char* inner : {"t", "u"}) {
        const std::string name = std::string("top|p|") + inner;
        const std::string in = inner == std::string("t") ? "top|p|i0" : "top|p|i1";
        const std::string out = inner == std::string("t") ? "top|p|o0" : "top|p|o1";
        b.ff(name)
            .connect(in, CDB_OPORT_PORTOUT, 0, name, CDB_IPORT_D)
            .connect("top|p|clk", CDB_OPORT_PORTOUT, 0, name, CDB_IPORT_CLK)
            .connect(name, CDB_OPORT_Q, 0, out, 20, 0);
    }
}

// ---- Fan-out summaries ------------------------------------------------------------

// Independent cones around one design:
//   r -> a1 -> b1 -> s1.D                   (chain)
//   r -> a2 -> s2.CLRN                      (asynchronous clear)
//   r -> a3 -> s3 (clk), s4 (clk2)          (two clocks)
//   r -> a4 -> s5 (clk), s6 (clk inverted)  (both polarities)
//   r -> a5 -> b5 -> a5, b5 -> s7           (loop)
//   r -> a6 -> pin a6o                      (no clock)
//   r -> a7 -> box input i0 -> t; a7 -> s8  (crossing and local)
//   r -> a8 -> s9.CLRN used as SCLR         (synchronous clear)
class FdrgnDupRegClassifyTest : public suite_test::FIT_ENV_TEST {
protected:
    void open_cones() {
        DESIGN_BUILDER b = pins_and_r();
        partition_p(b);
        const auto cell = [&](const std::string& name, const std::string& from, std::uint32_t oport) {
            b.lcell(name, 0x2).connect(from, oport, 0, name, CDB_IPORT_DATAA);
        };
        cell("top|a1", "top|r", CDB_OPORT_Q);
        cell("top|b1", "top|a1", CDB_OPORT_COMBOUT);
        reg(b, "top|s1", "top|b1", CDB_OPORT_COMBOUT);
        cell("top|a2", "top|r", CDB_OPORT_Q);
        reg(b, "top|s2", "top|y~input");
        b.connect("top|a2", CDB_OPORT_COMBOUT, 0, "top|s2", CDB_IPORT_CLRN);
        cell("top|a3", "top|r", CDB_OPORT_Q);
        reg(b, "top|s3", "top|a3", CDB_OPORT_COMBOUT);
        reg(b, "top|s4", "top|a3", CDB_OPORT_COMBOUT, "top|clk2");
        cell("top|a4", "top|r", CDB_OPORT_Q);
        reg(b, "top|s5", "top|a4", CDB_OPORT_COMBOUT);
        reg(b, "top|s6", "top|a4", CDB_OPORT_COMBOUT);
        cell("top|a5", "top|r", CDB_OPORT_Q);
        cell("top|b5", "top|a5", CDB_OPORT_COMBOUT);
        b.connect("top|b5", CDB_OPORT_COMBOUT, 0, "top|a5", CDB_IPORT_DATAB);
        reg(b, "top|s7", "top|b5", CDB_OPORT_COMBOUT);
        cell("top|a6", "top|r", CDB_OPORT_Q);
        b.io_out("top|a6o").connect("top|a6", CDB_OPORT_COMBOUT, 0, "top|a6o~output", CDB_IPORT_I);
        cell("top|a7", "top|r", CDB_OPORT_Q);
        b.connect("top|a7", CDB_OPORT_COMBOUT, 0, "top|p", 20, 0);
        reg(b, "top|s8", "top|a7", CDB_OPORT_COMBOUT);
        cell("top|a8", "top|r", CDB_OPORT_Q);
        reg(b, "top|s9", "top|y~input");
        b.connect("top|a8", CDB_OPORT_COMBOUT, 0, "top|s9", CDB_IPORT_CLRN);
        open(b);
        m_design->iterm("top|s6", CDB_IPORT_CLK)->set_invert(true);
        m_design->iterm("top|s9", CDB_IPORT_CLRN)->set_usage_as(CDB_IPORT_SCLR);
    }
    std::string summary(const std::string& name, bool extra_verbose = false) {
        return describe_dup_reg_info(classify_register_fanout(m_design->atom(name), m_map, extra_verbose));
    }
    DUP_REG_INFO_MAP m_map;
};

TEST_F(FdrgnDupRegClassifyTest, SummariesOfTheLogicBehindARegister) {
    open_cones();
    const std::string clk = "clock_oterm=top|clk~input invert=N vis=Y compl=Y ";
    const std::string clk2 = "clock_oterm=top|clk2~input invert=N vis=Y compl=Y ";
    const std::map<std::string, std::string> expected = {
        {"top|a1", clk + "multi=N aclr=N/Y part=N/Y"},
        {"top|b1", clk + "multi=N aclr=N/Y part=N/Y"},
        {"top|a2", clk + "multi=N aclr=Y/N part=N/Y"},
        {"top|a3", clk + "multi=Y aclr=N/Y part=N/Y"},
        {"top|a4", clk + "multi=Y aclr=N/Y part=N/Y"},
        {"top|a5", clk + "multi=N aclr=N/Y part=N/Y"},
        {"top|a6", "clock_oterm=<null> invert=N vis=Y compl=Y multi=N aclr=N/Y part=N/Y"},
        {"top|a7", clk + "multi=N aclr=N/Y part=Y/Y"},
        {"top|a8", clk + "multi=N aclr=N/Y part=N/Y"},
        // A register is a terminal: only its own clock.
        {"top|s4", clk2 + "multi=N aclr=N/N part=N/N"},
        {"top|s6", "clock_oterm=top|clk~input invert=Y vis=Y compl=Y multi=N aclr=N/N part=N/N"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(text, summary(name)) << name;
    // Memoised: a second walk returns the same record without walking.
    DUP_REG_INFO& first = m_map[m_design->atom("top|a1")->get_id()];
    EXPECT_EQ(&first, &classify_register_fanout(m_design->atom("top|a1"), m_map, false));
}

TEST_F(FdrgnDupRegClassifyTest, ALoopEndsAtTheRecordStillBeingWalked) {
    open_cones();
    EXPECT_EQ("clock_oterm=top|clk~input invert=N vis=Y compl=Y multi=N aclr=N/Y part=N/Y", summary("top|a5", true));
    const LIST lines = suite_test::debug_lines("FDRGN");
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "    incomplete: returning clock_oterm=<null> invert=N vis=Y compl=N multi=N "
                                     "aclr=N/N part=N/N"));
    // b5 kept the partial summary of a5 it saw when the cycle closed.
    EXPECT_EQ("clock_oterm=top|clk~input invert=N vis=Y compl=Y multi=N aclr=N/Y part=N/Y", summary("top|b5"));
}

TEST_F(FdrgnDupRegClassifyTest, MergingAndTheFlagWord) {
    open_cones();
    CDB_ATOM_OTERM* clk = m_design->oterm("top|clk~input", CDB_OPORT_O);
    CDB_ATOM_OTERM* clk2 = m_design->oterm("top|clk2~input", CDB_OPORT_O);
    const auto info = [](CDB_ATOM_OTERM* clock, bool invert, bool multi) {
        DUP_REG_INFO i;
        i.m_clock_oterm = clock;
        i.m_invert = invert;
        i.m_multiple_clocks = multi;
        return i;
    };
    struct ROW {
        DUP_REG_INFO dst, src;
        CDB_ATOM_OTERM* clock;
        bool invert, multi;
    };
    const ROW rows[] = {
        {info(nullptr, false, false), info(clk, true, false), clk, true, false},   // taken over
        {info(clk, false, false), info(nullptr, false, false), clk, false, false}, // no clock: nothing
        {info(clk, false, false), info(clk, false, false), clk, false, false},
        {info(clk, false, false), info(clk, true, false), clk, false, true},       // other polarity
        {info(clk, false, false), info(clk2, false, false), clk, false, true},     // other source
        {info(nullptr, false, false), info(clk2, true, true), clk2, true, true},   // multiple, taken over
        {info(clk, false, false), info(clk2, true, true), clk, false, true},
    };
    for (const ROW& row : rows) {
        DUP_REG_INFO dst = row.dst;
        merge_dup_reg_info(dst, row.src);
        EXPECT_EQ(row.clock, dst.m_clock_oterm);
        EXPECT_EQ(row.invert, bool(dst.m_invert));
        EXPECT_EQ(row.multi, bool(dst.m_multiple_clocks));
    }
    DUP_REG_INFO flags;
    flags.m_feeds_local = 1;
    flags.m_visited = 1;
    flags.m_feeds_aclr = 1;
    std::uint32_t word = 0;
    static_assert(sizeof(DUP_REG_INFO) == sizeof(void*) * 2);
    std::memcpy(&word, reinterpret_cast<const char*>(&flags) + sizeof(void*), sizeof(word));
    EXPECT_EQ(0x91u, word);
    DUP_REG_INFO dst;
    merge_dup_reg_info(dst, flags);
    EXPECT_EQ(0x90u, dst.m_feeds_local << 7 | dst.m_feeds_aclr << 4 | dst.m_visited);  // visited not merged
}

TEST_F(FdrgnDupRegClassifyTest, ClearInputs) {
    open_cones();
    EXPECT_TRUE(is_aclear_iterm(m_design->iterm("top|s2", CDB_IPORT_CLRN)));
    EXPECT_FALSE(is_aclear_iterm(m_design->iterm("top|s9", CDB_IPORT_CLRN)));  // a synchronous clear
    EXPECT_FALSE(is_aclear_iterm(m_design->iterm("top|s2", CDB_IPORT_D)));
    CDB_ATOM_NODE* s2 = m_design->atom("top|s2");
    for (const std::uint32_t port : {39u, 40u}) EXPECT_TRUE(is_aclear_iterm(s2->create_input_term(port, 0)));
    DUP_REG_INFO used;
    used.m_multiple_clocks = 1;
    EXPECT_INTERNAL_ERROR(record_clock_source(used, s2), "m_clock_oterm == nullptr && !m_multiple_clocks");
}

// The clock of a register inside the partition, seen through its box port
// or locally, by the setting.
class FdrgnDupRegPortClockTest : public FdrgnDupRegClassifyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FdrgnDupRegPortClockTest, ClockThroughAHierarchyPort) {
    SETTINGS_SCOPE scope({{"dup_regs_for_retiming_bport_clock", GetParam() ? "on" : "off"}});
    open_cones();
    const std::string clock = GetParam() ? "top|p|clk" : "top|clk~input";
    EXPECT_EQ("clock_oterm=" + clock + " invert=N vis=Y compl=Y multi=N aclr=N/N part=N/N", summary("top|p|t"));
    EXPECT_EQ(GetParam() ? "clock_oterm=top|p|clk invert=N vis=Y compl=Y multi=Y aclr=N/Y part=Y/Y"
                         : "clock_oterm=top|clk~input invert=N vis=Y compl=Y multi=N aclr=N/Y part=Y/Y",
              summary("top|a7"));
}

INSTANTIATE_TEST_SUITE_P(Setting, FdrgnDupRegPortClockTest, ::testing::Bool());

// ---- The duplication run ----------------------------------------------------------

struct DUP_CASE {
    const char* name;
    std::function<DESIGN_BUILDER()> build;
    std::vector<std::pair<std::string, std::string>> settings;
    // Who drives what afterwards: "<register>: <sink terminal>, ..." for r
    // and its copies (named "<r>~dup"); output pins left out.
    LIST drivers;
    // Copies for partitions, aclears and clocks.
    unsigned partitions, aclears, clocks;
    // Debug lines that must be there.
    LIST lines = {};
    std::function<void(DESIGN&)> after_build = nullptr;
};

std::ostream& operator<<(std::ostream& os, const DUP_CASE& c) { return os << c.name; }

class FdrgnDupRegRunTest : public suite_test::FIT_ENV_TEST, public ::testing::WithParamInterface<DUP_CASE> {
protected:
    // The fan-out of every register with one, copies' ids dropped.
    LIST drivers() const {
        LIST out;
        for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::FLATTEN)) {
            const CDB_ATOM_OTERM* q = atom->is_ff() ? atom->get_output_term_by_type(CDB_OPORT_Q, 0) : nullptr;
            if (q == nullptr || !q->has_fanout(CDB_TRAVERSE::LOCAL)) continue;
            if (atom->get_string_hpath().rfind("top|r", 0) != 0) continue;
            std::string line = std::regex_replace(atom->get_string_hpath(), std::regex("~dup[0-9]+"), "~dup") + ":";
            bool first = true;
            for (const CDB_ATOM_ITERM* t : q->cfanout(CDB_TRAVERSE::LOCAL)) {
                const std::string sink = t->get_node()->get_string_hpath();
                if (sink.size() > 9 && sink.compare(sink.size() - 9, 9, "_o~output") == 0) continue;
                line += (first ? " " : ", ") + cdb_terminal_label(t);
                first = false;
            }
            if (!first) out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(FdrgnDupRegRunTest, SplitsTheFanOutAndKeepsTheOutputs) {
    const DUP_CASE& c = GetParam();
    SETTINGS_SCOPE debug({{"debug_msg", "on"}});
    std::vector<std::unique_ptr<SETTINGS_SCOPE>> scopes;
    for (const auto& setting : c.settings) scopes.push_back(std::make_unique<SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{setting}));
    DESIGN_BUILDER b = c.build();
    open(b);
    if (c.after_build) c.after_build(*m_design);
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design->top(), 96);

    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());

    EXPECT_EQ(c.drivers, drivers());
    const LIST lines = suite_test::debug_lines("FDRGN");
    const auto has = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(1, has("Num dup registers for partitions:  " + std::to_string(c.partitions)));
    EXPECT_EQ(1, has("Num dup registers for aclears:     " + std::to_string(c.aclears)));
    EXPECT_EQ(1, has("Num dup registers for diff clocks: " + std::to_string(c.clocks)));
    for (const std::string& line : c.lines) EXPECT_EQ(1, has(line)) << line;
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design->top(), 96)));
}

DESIGN_BUILDER aclear_split() {
    DESIGN_BUILDER b = pins_and_r();
    reg(b, "top|s", "top|r", CDB_OPORT_Q);
    cleared_by_r(b, "top|t");
    return b;
}

DESIGN_BUILDER two_ports_and_local(bool local) {
    DESIGN_BUILDER b = pins_and_r();
    partition_p(b);
    b.connect("top|r", CDB_OPORT_Q, 0, "top|p", 20, 0).connect("top|r", CDB_OPORT_Q, 0, "top|p", 20, 1);
    if (local) reg(b, "top|s", "top|r", CDB_OPORT_Q);
    return b;
}

// r feeds s on its own clock and t on the inverted clock.
DESIGN_BUILDER clock_split() {
    DESIGN_BUILDER b = pins_and_r();
    reg(b, "top|s", "top|r", CDB_OPORT_Q);
    reg(b, "top|t", "top|r", CDB_OPORT_Q);
    return b;
}

void invert_clock_of_t(DESIGN& d) { d.iterm("top|t", CDB_IPORT_CLK)->set_invert(true); }

// The clear split and one more destination u (for the inverted clock).
DESIGN_BUILDER clear_and_clock_split() {
    DESIGN_BUILDER b = aclear_split();
    reg(b, "top|u", "top|r", CDB_OPORT_Q);
    return b;
}

void invert_clock_of_u(DESIGN& d) { d.iterm("top|u", CDB_IPORT_CLK)->set_invert(true); }

const std::string VERBOSE = "dup_regs_for_retiming_verbose";
const std::string EXTRA = "dup_regs_for_retiming_extra_verbose";

const DUP_CASE DUP_CASES[] = {
    {"SingleFanOut",
     [] {
         DESIGN_BUILDER b = pins_and_r();
         cleared_by_r(b, "top|t");
         return b;
     },
     {},
     {"top|r: top|t.CLRN[0]"},
     0,
     0,
     0},
    {"LockedRegister",
     [] {
         DESIGN_BUILDER b = aclear_split();
         b.meta("top|r", "RETIMER_NO_TOUCH", "LOCKED");
         return b;
     },
     {{VERBOSE, "on"}},
     {"top|r: top|s.D[0], top|t.CLRN[0]"},
     0,
     0,
     0,
     {"skipping top|r due to a2c"}},
    {"AsynchronousClearSplit",
     aclear_split,
     {{VERBOSE, "on"}},
     {"top|r: top|s.D[0]", "top|r~dup: top|t.CLRN[0]"},
     0,
     1,
     0,
     {"    top|r has 1 iterms feeding aclear"}},
    {"AllFanOutOnAsynchronousClears",
     [] {
         DESIGN_BUILDER b = pins_and_r();
         cleared_by_r(b, "top|s");
         cleared_by_r(b, "top|t");
         return b;
     },
     {{EXTRA, "on"}},
     {"top|r: top|s.CLRN[0], top|t.CLRN[0]"},
     0,
     0,
     0,
     {"top|r: no registers feeding non-aclears"}},
    {"InvertedClock",
     clock_split,
     {},
     {"top|r: top|s.D[0]", "top|r~dup: top|t.D[0]"},
     0,
     0,
     1,
     {},
     invert_clock_of_t},
    {"NoClock",
     [] {
         DESIGN_BUILDER b("duskar_t1");
         b.io_in("top|x").io_in("top|clk").io_in("top|clk2");
         reg(b, "top|r", "top|x~input", CDB_OPORT_O, "", false);
         reg(b, "top|s", "top|r", CDB_OPORT_Q);
         reg(b, "top|t", "top|r", CDB_OPORT_Q, "top|clk2");
         return b;
     },
     {{VERBOSE, "on"}},
     {"top|r: top|s.D[0], top|t.D[0]"},
     0,
     0,
     0,
     {"top|r: No clock iterm"}},
    {"TwoBoundaryPortsAndALocalDestination",
     [] { return two_ports_and_local(true); },
     {{VERBOSE, "on"}},
     {"top|r: top|s.D[0]", "top|r~dup: top|p.D[0]", "top|r~dup: top|p.D[1]"},
     2,
     0,
     0,
     {"Duplicating top|r 2 times for partitions"}},
    {"OneCopyForAllBoundaryPorts",
     [] { return two_ports_and_local(true); },
     {{"dup_regs_for_retiming_per_boundary_port", "off"}},
     {"top|r: top|s.D[0]", "top|r~dup: top|p.D[0], top|p.D[1]"},
     1,
     0,
     0},
    {"OneBoundaryPortOnly",
     [] {
         // Two registers behind the one port: r is a candidate.
         DESIGN_BUILDER b = pins_and_r();
         partition_p(b);
         b.connect("top|r", CDB_OPORT_Q, 0, "top|p", 20, 0)
             .ff("top|p|v")
             .connect("top|p|i0", CDB_OPORT_PORTOUT, 0, "top|p|v", CDB_IPORT_D)
             .connect("top|p|clk", CDB_OPORT_PORTOUT, 0, "top|p|v", CDB_IPORT_CLK)
             .connect("top|p|v", CDB_OPORT_Q, 0, "top|p|u", CDB_IPORT_ENA);
         return b;
     },
     {{VERBOSE, "on"}},
     {"top|r: top|p.D[0]"},
     1,
     0,
     0,
     {"top|r: Only 1 duplicate for partitions and no local transfers found"}},
    // Without a local destination the register keeps the first crossing.
    {"SeveralCrossingsWithoutALocalDestination",
     [] { return two_ports_and_local(false); },
     {},
     {"top|r: top|p.D[0]", "top|r~dup: top|p.D[1]"},
     2,
     0,
     0},
    // The run limit stops the walk at the second crossing, before the local
    // destination is seen: with one collection and no local transfer seen,
    // no copy is made, though the count grew.
    {"PartitionRunLimit",
     [] { return two_ports_and_local(true); },
     {{"dup_regs_for_retiming_max_total_dups_for_partition", "1"}, {VERBOSE, "on"}},
     {"top|r: top|p.D[0], top|p.D[1], top|s.D[0]"},
     1,
     0,
     0,
     {"top|r: Hit total dup for partitions limit of 1",
      "top|r: Only 1 duplicate for partitions and no local transfers found"}},
    {"PerRegisterLimitOne",
     clear_and_clock_split,
     {{"dup_regs_for_retiming_max_dups_per_reg", "1"}},
     {"top|r: top|s.D[0], top|u.D[0]", "top|r~dup: top|t.CLRN[0]"},
     0,
     1,
     0,
     {"Hit per-reg dup limit of 1"},
     invert_clock_of_u},
    {"StagesSwitchedOff",
     clear_and_clock_split,
     {{"dup_regs_for_retiming_for_aclears", "off"}, {"dup_regs_for_retiming_for_diff_clocks", "off"}},
     {"top|r: top|s.D[0], top|t.CLRN[0], top|u.D[0]"},
     0,
     0,
     0,
     {},
     invert_clock_of_u},
};

INSTANTIATE_TEST_SUITE_P(Cases, FdrgnDupRegRunTest, ::testing::ValuesIn(DUP_CASES),
                         [](const ::testing::TestParamInfo<DUP_CASE>& info) { return info.param.name; });

// ---- Refusals, limits and the hierarchy -----------------------------------------

class FdrgnDupRegTest : public suite_test::FIT_ENV_TEST {
protected:
    unsigned copies() const {
        unsigned n = 0;
        for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::FLATTEN))
            n += atom->get_string_hpath().find("~dup") != std::string::npos;
        return n;
    }
    unsigned count(const std::string& line) const {
        const LIST lines = suite_test::debug_lines("FDRGN");
        return static_cast<unsigned>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(FdrgnDupRegTest, CheckerRefusalsWithMaskedAndUnmaskedReasons) {
    SETTINGS_SCOPE scope({{"debug_msg", "on"}, {VERBOSE, "on"}});
    DESIGN_BUILDER b = pins_and_r();
    reg(b, "top|s", "top|r", CDB_OPORT_Q);
    cleared_by_r(b, "top|t");
    reg(b, "top|r2", "top|x~input", CDB_OPORT_O, "top|clk", false);
    reg(b, "top|s2", "top|r2", CDB_OPORT_Q);
    b.connect("top|r2", CDB_OPORT_Q, 0, "top|t", CDB_IPORT_ENA);
    cleared_by_r(b, "top|t2");
    b.connect("top|r2", CDB_OPORT_Q, 0, "top|t2", CDB_IPORT_CLRN);
    open(b);
    // r's reasons are all of the kind duplication does not mind; r2's are not.
    for (const unsigned bit : {10u, 25u, 26u, 27u, 28u, 31u}) suite::atom_mod_rules_config().refuse_atom("top|r", {bit});
    suite::atom_mod_rules_config().refuse_atom("top|r2", {5, 10}, 41);
    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());
    EXPECT_EQ(1u, copies());
    EXPECT_EQ(0u, count("skipping top|r due to amm"));
    EXPECT_EQ(1u, count("skipping top|r2 due to amm"));
    EXPECT_EQ(1u, count("   bits set after mask: 5"));
    EXPECT_EQ(1u, count("    Atom modification 41 is not allowed on top|r2: the atom has a keep assignment"));
    EXPECT_EQ(1u, count("    Atom modification 41 is not allowed on top|r2: the atom has a location constraint"));
    const LIST asked = suite_test::calls("FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(top|r2");
    EXPECT_EQ((LIST{"FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(top|r2, 41, null, false) -> 0x420",
                    "FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(top|r2, 41, DRR, false) -> 0x420"}),
              asked);
}

TEST_F(FdrgnDupRegTest, RunLimitReportedOncePerProcess) {
    SETTINGS_SCOPE scope(
        {{"debug_msg", "on"}, {VERBOSE, "on"}, {"dup_regs_for_retiming_max_total_dups_for_aclears", "1"}});
    DESIGN_BUILDER b = pins_and_r();
    reg(b, "top|s", "top|r", CDB_OPORT_Q);
    cleared_by_r(b, "top|t");
    reg(b, "top|r2", "top|x~input", CDB_OPORT_O, "top|clk", false);
    reg(b, "top|s2", "top|r2", CDB_OPORT_Q);
    reg(b, "top|t2", "top|y~input");
    b.connect("top|r2", CDB_OPORT_Q, 0, "top|t2", CDB_IPORT_CLRN);
    open(b);
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design->top(), 64);
    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());
    EXPECT_EQ(1u, copies());
    EXPECT_EQ(1u, count("Hit total dup for aclears limit of 1"));
    // A second run in the same process starts its counts afresh but does
    // not report the limit again.
    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());
    EXPECT_EQ(2u, copies());
    EXPECT_EQ(1u, count("Hit total dup for aclears limit of 1"));
    EXPECT_EQ(2u, count("Num dup registers for aclears:     1"));
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design->top(), 64)));
}

// A register on top feeding s beside it and t inside the partition, both
// on clk, t through the box's clock port; the partition stage is off. The
// register's clock is taken as the summaries take theirs: through ports t
// is on the register's clock; taken locally (the setting on) t's clock is
// the box port, another clock, but t lies beyond the port, where no copy
// beside the register can reach it, and stays.
class FdrgnDupRegPortClockRunTest : public FdrgnDupRegTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FdrgnDupRegPortClockRunTest, AClockThroughAHierarchyPort) {
    SETTINGS_SCOPE scope({{"debug_msg", "on"},
                          {VERBOSE, "on"},
                          {"dup_regs_for_retiming_for_partitions", "off"},
                          {"dup_regs_for_retiming_bport_clock", GetParam() ? "on" : "off"}});
    DESIGN_BUILDER b = pins_and_r();
    partition_p(b);
    reg(b, "top|s", "top|r", CDB_OPORT_Q);
    b.connect("top|r", CDB_OPORT_Q, 0, "top|p", 20, 0);
    open(b);
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design->top(), 64);
    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());
    EXPECT_EQ(0u, copies());
    EXPECT_EQ(1u, count("Num dup registers for diff clocks: 0"));
    EXPECT_EQ(1u, count(GetParam() ? "    top|r: iterm top|p|t feeds different clock"
                                   : "    top|r: iterm top|p|t feeds same clock"));
    EXPECT_EQ(GetParam() ? 1u : 0u, count("    top|r: iterm top|p|t:D lies beyond a hierarchy port and stays"));
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design->top(), 64)));
}

INSTANTIATE_TEST_SUITE_P(Setting, FdrgnDupRegPortClockRunTest, ::testing::Bool());

TEST_F(FdrgnDupRegTest, CopiesTakeTheRegistersLocationConstraints) {
    DESIGN_BUILDER b = aclear_split();
    b.assignment("LOCATION", "X1Y1", "top|r");
    open(b);
    ASSERT_TRUE(m_env->get_design()->load_atom_information_which_requires_basic_information_load());
    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());
    ASSERT_EQ(1u, copies());
    const LIST copied = suite_test::calls("FITCC_DESIGN::copy_atom_location_constraints(top|r, ");
    ASSERT_EQ(1u, copied.size());
    EXPECT_NE(std::string::npos, copied[0].find(", false, false) -> true")) << copied[0];
}

TEST_F(FdrgnDupRegTest, DumpsScopeAndALimitThatIsNotANumber) {
    SETTINGS_SCOPE scope({{"debug_msg", "on"},
                          {"dup_regs_for_retiming_dump_netlist", "on"},
                          {"dup_regs_for_retiming_max_dups_per_reg", "many"}});
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    open(aclear_split());
    FDRGN_RETIMER::dup_regs_for_retiming(m_env.get());
    EXPECT_EQ(1u, copies());  // the default limit holds
    const LIST suite_lines = suite_test::debug_lines("SUITE");
    EXPECT_NE(suite_lines.end(),
              std::find(suite_lines.begin(), suite_lines.end(),
                        "setting dup_regs_for_retiming_max_dups_per_reg: 'many' is not an integer, using the default"));
    const std::string name = m_cmp->get_design_name();
    const LIST dumps = suite_test::calls("CUT_ATOM_DUMPER::dump_current_atom_netlist");
    EXPECT_EQ((LIST{"CUT_ATOM_DUMPER::dump_current_atom_netlist(" + name + ".dup_regs_for_retiming_pre_netlist, true)",
                    "CUT_ATOM_DUMPER::dump_current_atom_netlist(" + name + ".dup_regs_for_retiming_post_netlist, true)"}),
              dumps);
    const std::string pre = suite_test::read_file(name + ".dup_regs_for_retiming_pre_netlist");
    const std::string post = suite_test::read_file(name + ".dup_regs_for_retiming_post_netlist");
    EXPECT_EQ(std::string::npos, pre.find("~dup"));
    EXPECT_NE(std::string::npos, post.find("top|r~dup"));
    bool scoped = false;
    for (const suite::PROFILE_SCOPE& p : suite_test::profile_scopes())
        scoped |= p.module == "FDRGN" && p.name == "FDRGN_dup_regs_for_retiming" && p.bin.empty() && p.closed;
    EXPECT_TRUE(scoped);
}

}  // namespace
