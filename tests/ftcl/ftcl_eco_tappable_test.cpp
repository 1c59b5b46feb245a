// The tappable-signal lists of ::korvane::eco on the stand-in's designs: the
// search through non-global fan-out, the candidate rules of both lists, the
// repeatable selection, and the failures that leave no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tappable_fixtures.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using LINES = std::vector<std::string>;

LINES file_lines(const std::string& path) {
    std::ifstream in(path);
    LINES lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

LINES sorted(LINES lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string golden(const std::string& name) {
    return suite_test::read_file(std::string(KORVANE_SOURCE_DIR) + "/tests/ftcl/golden/" + name);
}

// FTCL debug lines since the mark (a count of lines) that start with one
// of the prefixes.
std::size_t debug_mark() { return suite_test::debug_lines("FTCL", 2).size(); }
LINES debug_lines_starting(std::initializer_list<const char*> prefixes, std::size_t mark = 0) {
    const LINES all = suite_test::debug_lines("FTCL", 2);
    LINES out;
    for (std::size_t k = mark; k < all.size(); ++k)
        for (const char* prefix : prefixes)
            if (all[k].rfind(prefix, 0) == 0) out.push_back(all[k]);
    return out;
}

unsigned count_iterms(CDB_ATOM_NODE* node) {
    unsigned n = 0;
    for (CDB_ATOM_ITERM* iterm : node->iterms()) n += iterm != nullptr ? 1u : 0u;
    return n;
}

class EcoTappableTest : public ECO_SESSION_TEST {
protected:
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        m_dir = std::filesystem::temp_directory_path() /
                ("korvane_tappable_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_dir);
        ECO_SESSION_TEST::TearDown();
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    // The clock tree with its global clock loads, netlist only.
    void open_clock_tree(const std::function<void(suite_test::DESIGN_BUILDER&)>& more = {}) {
        suite_test::DESIGN_BUILDER b = suite_test::tappable_clock_tree();
        if (more) more(b);
        open(b);
        suite_test::tappable_clock_tree_globals(*m_design);
    }
    // The device bundle with an empty port-map database, and the routing
    // tree over the design: what the input-terminal list reads.
    void load_bundle() {
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "duskar_t1"));
        routing()->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
    }
    // A port map of the physical type for the terminal.
    static void map(CDB_ATOM_ITERM* iterm) {
        DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->add(U2B2_LOGICAL_PORT_FACTORY::create(iterm),
                                                                    U2B2_PORT_MAP_TYPE_PHYSICAL, 0x80000001u);
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }

    std::filesystem::path m_dir;
};

// ---- the register list ---------------------------------------------------------------------

// From the pin through its buffer and the non-global buffer chain to the
// clock driver: one traversal line per buffer (m, reached first over a
// non-global input, is traversed too), registers examined where they are
// reached and never traversed (r4 is examined, r5 behind it is reached
// through its own global clock), r3 and r4 rejected without the tappable
// flag, m's second (global) fan-out counted but not examined again.
TEST_F(EcoTappableTest, RegisterListFollowsNonGlobalFanoutToTheClockedRegisters) {
    open_clock_tree();
    const std::string file = path("regs.txt");
    const suite_test::TCL_RESULT r = eval("print_tappable_registers -count -1 -clock clk -file {" + file + "}");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    const auto id = [&](const char* name) { return std::to_string(m_design->atom(name)->get_id()); };
    EXPECT_EQ((LINES{"print_tappable_registers: count=-1 clk=clk fname=" + file,
                     "print_tappable_registers: n=-1, clk=clk, fname=" + file,
                     "Traverse through non-global fanout " + id("clk~input") + " clk~input",
                     "Traverse through non-global fanout " + id("b1") + " b1",
                     "Traverse through non-global fanout " + id("m") + " m",
                     "Traverse through non-global fanout " + id("b2") + " b2",
                     "Traverse through non-global fanout " + id("g") + " g",
                     "Found 3 tappable FFs after considering 11 fanout (oterms=5, non-tappable=2)"}),
              debug_lines_starting({"print_tappable_registers", "Traverse", "Found"}));
    EXPECT_EQ((LINES{"r1", "r2", "r5"}), sorted(file_lines(file)));
    // The same list on every run, in the order the golden file keeps.
    EXPECT_EQ(golden("tappable_registers.txt"), suite_test::read_file(file));
    const std::string again = path("again.txt");
    ASSERT_EQ(TCL_OK, eval("print_tappable_registers -count -1 -clock clk -file {" + again + "}").code);
    EXPECT_EQ(suite_test::read_file(file), suite_test::read_file(again));
}

// The count: 0 writes no file, a negative one or one beyond the list
// writes all, a smaller one the first lines of the same order; an unknown
// clock writes no file either. The clock driver's own output as the clock:
// its fan-out is global at once, so nothing is traversed.
TEST_F(EcoTappableTest, RegisterListCountAndClockName) {
    open_clock_tree();
    const std::string all = path("all.txt");
    ASSERT_TRUE(print_tappable_registers(-1, "clk", all));
    const LINES order = file_lines(all);
    ASSERT_EQ(3u, order.size());
    struct CASE {
        int n;
        const char* clock;
        bool written;
        std::size_t lines;
    };
    const CASE cases[] = {
        {0, "clk", false, 0}, {-7, "clk", true, 3}, {3, "clk", true, 3}, {50, "clk", true, 3},
        {2, "clk", true, 2},  {1, "g", true, 1},    {5, "no_clock", false, 0}, {5, "cl", false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.clock);
        const std::string file = path("n.txt");
        std::filesystem::remove(file);
        const std::size_t mark = debug_mark();
        EXPECT_TRUE(print_tappable_registers(c.n, c.clock, file));
        ASSERT_EQ(c.written, std::filesystem::exists(file));
        if (!c.written) {
            if (c.n != 0) {
                EXPECT_EQ((LINES{std::string("Failed to find clk_oterm: ") + c.clock}),
                          debug_lines_starting({"Failed"}, mark));
            }
            continue;
        }
        const LINES lines = file_lines(file);
        ASSERT_EQ(c.lines, lines.size());
        if (std::string(c.clock) == "clk") {
            EXPECT_EQ(LINES(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(c.lines)), lines);
        } else {
            EXPECT_TRUE(debug_lines_starting({"Traverse"}, mark).empty());
        }
    }
}

// The traversal cap: clk~input, b1, m, b2, g and the dead end (a node
// without an output terminal, which ends its branch) are traversals 1 to 6;
// the logic cells on g's wide non-global fan-out follow. When the last of
// them is the 100th traversal it still reaches the register w behind it;
// as the 101st it is treated as reached, and w stays out of the list.
TEST_F(EcoTappableTest, RegisterListStopsTraversingAfterOneHundred) {
    struct CASE {
        unsigned last_traversal;
        LINES expected;
    };
    for (const CASE& c : {CASE{100, {"r1", "r2", "r5", "w"}}, CASE{101, {"r1", "r2", "r5"}}}) {
        SCOPED_TRACE(c.last_traversal);
        open_clock_tree([&](suite_test::DESIGN_BUILDER& b) {
            b.ff("w").tappable("w");
            b.bare_atom(CDB_ATOM_KIND::LCELL, "dead_end", {CDB_IPORT_DATAA}, {});
            b.connect("g", CDB_OPORT_COMBOUT, 0, "dead_end", CDB_IPORT_DATAA);
            suite_test::wide_fanout(b, "g", CDB_OPORT_COMBOUT, c.last_traversal - 6, "w");
        });
        const std::size_t mark = debug_mark();
        const std::string file = path("wide.txt");
        EXPECT_TRUE(print_tappable_registers(-1, "clk", file));
        EXPECT_EQ(c.expected, sorted(file_lines(file)));
        const LINES traversals = debug_lines_starting({"Traverse"}, mark);
        ASSERT_EQ(100u, traversals.size());
        EXPECT_NE(std::string::npos, traversals[5].find(" dead_end"));
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

// ---- the input-terminal list ---------------------------------------------------------------

// Nodes reached over a global connection are examined whole: every input
// terminal, the fan-out one or not. Mapped, non-global, unrouted terminals
// are candidates; global ones and unmapped ones are rejected. m, reached
// first over a non-global input, is traversed and never examined; r4 is
// traversed (registers do not end this list) and r5 behind it is examined
// once. Bus index 0 is written bare, index 5 in brackets.
TEST_F(EcoTappableTest, InputTerminalListExaminesTheNodesOfTheGlobalFanout) {
    open_clock_tree([](suite_test::DESIGN_BUILDER& b) { b.ram("mem").connect("g", CDB_OPORT_COMBOUT, 0, "mem", CDB_IPORT_PORTADATAIN); });
    load_bundle();
    CDB_ATOM_ITERM* wide = m_design->atom("mem")->create_input_term(CDB_IPORT_PORTADATAIN, 5);
    m_design->iterm("mem", CDB_IPORT_PORTADATAIN)->set_global(CDB_GLOBAL_GCLK);
    for (const char* r : {"r1", "r2", "r3", "r5"}) {
        map(m_design->iterm(r, CDB_IPORT_D));
        map(m_design->iterm(r, CDB_IPORT_CLK));  // mapped, but global
    }
    map(m_design->iterm("m", CDB_IPORT_DATAC));
    map(wide);
    const std::string file = path("iterms.txt");
    const suite_test::TCL_RESULT r = eval("print_tappable_iterms -count 100 -clock clk -file {" + file + "}");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    const std::string port = wide->get_wysiwyg_port_name();
    EXPECT_EQ((LINES{"mem, " + port + "[5]", "r1, d", "r2, d", "r3, d", "r5, d"}), sorted(file_lines(file)));
    const unsigned examined = count_iterms(m_design->atom("r1")) * 4 + count_iterms(m_design->atom("mem"));
    EXPECT_EQ((LINES{"Found 5 tappable iterms after considering 13 fanout (iterms=" + std::to_string(examined) +
                     ", non-tappable=" + std::to_string(examined - 5) + ")"}),
              debug_lines_starting({"Found"}));
    const auto id = [&](const char* name) { return std::to_string(m_design->atom(name)->get_id()); };
    EXPECT_EQ((LINES{"Traverse through non-global fanout " + id("clk~input") + " clk~input",
                     "Traverse through non-global fanout " + id("b1") + " b1",
                     "Traverse through non-global fanout " + id("m") + " m",
                     "Traverse through non-global fanout " + id("b2") + " b2",
                     "Traverse through non-global fanout " + id("g") + " g",
                     "Traverse through non-global fanout " + id("r4") + " r4"}),
              debug_lines_starting({"Traverse"}));
}

// The four rules of a candidate on routed terminals: r1's data input ends
// two hops behind its source over a dedicated edge (rejected); r2's and
// r3's share one element, r2's sink with a next sibling (rejected), r3's
// the last child (kept); r5 sits on an interconnect register (its location
// a routing gid), so its unmapped terminals are kept, all but the global
// clock. The other unmapped terminals of unplaced registers are rejected.
TEST_F(EcoTappableTest, InputTerminalRulesOnRoutedTerminals) {
    open_clock_tree();
    load_bundle();
    const DYGR_ROUTE_INFO& route_info = *DMGR_UTILITY::get_current_device()->get_route_info();
    for (const char* r : {"r1", "r2", "r3"}) map(m_design->iterm(r, CDB_IPORT_D));
    suite_test::two_hop_dedicated_route(*routing(), *m_design, route_info, "r4", CDB_OPORT_Q, "r1", CDB_IPORT_D);
    {
        suite_test::ROUTING_BUILDER rb(*routing(), *m_design);
        const int element = rb.wire(rb.source("b1", CDB_OPORT_COMBOUT), suite_test::dedicated_edge(route_info).first);
        rb.sink(element, "r2", CDB_IPORT_D);
        rb.sink(element, "r3", CDB_IPORT_D);
        rb.commit();
    }
    m_design->atom("r5")->set_location(0x80000000u | suite_test::dedicated_edge(route_info).second, 0);
    const std::string file = path("rules.txt");
    ASSERT_TRUE(print_tappable_iterms(-1, "clk", file));
    LINES expected = {"r3, d", "r5, clrn", "r5, d", "r5, ena", "r5, sclr"};
    EXPECT_EQ(sorted(expected), sorted(file_lines(file)));
    // Without the routes (the tree cleared) r1's and r2's terminals pass
    // too: an unrouted terminal has no sink to test.
    routing()->clear();
    ASSERT_TRUE(print_tappable_iterms(-1, "clk", file));
    expected.push_back("r1, d");
    expected.push_back("r2, d");
    EXPECT_EQ(sorted(expected), sorted(file_lines(file)));
}

// The cap of the input-terminal list: traversals 1 to 7 are clk~input, b1,
// m, b2, g, r4 (registers do not end this list) and the dead end; the
// cells on g's wide fan-out follow. As the 1000th traversal the last cell
// reaches w over w's global data input, and w's mapped enable is listed;
// as the 1001st the cell itself is examined (nothing of it is mapped).
TEST_F(EcoTappableTest, InputTerminalListStopsTraversingAfterOneThousand) {
    for (const unsigned last_traversal : {1000u, 1001u}) {
        SCOPED_TRACE(last_traversal);
        open_clock_tree([&](suite_test::DESIGN_BUILDER& b) {
            b.ff("w");
            b.bare_atom(CDB_ATOM_KIND::LCELL, "dead_end", {CDB_IPORT_DATAA}, {});
            b.connect("g", CDB_OPORT_COMBOUT, 0, "dead_end", CDB_IPORT_DATAA);
            suite_test::wide_fanout(b, "g", CDB_OPORT_COMBOUT, last_traversal - 7, "w");
        });
        load_bundle();
        m_design->iterm("w", CDB_IPORT_D)->set_global(CDB_GLOBAL_GCLK);
        map(m_design->iterm("w", CDB_IPORT_ENA));
        const std::size_t mark = debug_mark();
        const std::string file = path("wide.txt");
        EXPECT_TRUE(print_tappable_iterms(-1, "clk", file));
        EXPECT_EQ(last_traversal == 1000u, file_lines(file) == LINES{"w, ena"}) << suite_test::read_file(file);
        EXPECT_EQ(1000u, debug_lines_starting({"Traverse"}, mark).size());
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

// The hand-placed small design, routed with its clock inputs global: the
// list of its routed terminals is the golden file, on every run.
TEST_F(EcoTappableTest, InputTerminalListOfARoutedDesignMatchesItsGoldenFile) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    open_placed_routed(b, "duskar_t1", [this] {
        for (const char* r : {"r", "s"}) m_design->iterm(r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    });
    const std::string file = path("small.txt");
    ASSERT_EQ(TCL_OK, eval("print_tappable_iterms -count 10 -clock clk -file {" + file + "}").code);
    EXPECT_EQ(golden("tappable_iterms.txt"), suite_test::read_file(file));
    const std::string again = path("again.txt");
    ASSERT_EQ(TCL_OK, eval("print_tappable_iterms -count 10 -clock clk -file {" + again + "}").code);
    EXPECT_EQ(suite_test::read_file(file), suite_test::read_file(again));
}

// ---- failures ------------------------------------------------------------------------------

// Without an open project, without what the input-terminal list reads, or
// with a file that cannot be written: an error naming the problem, TCL_ERROR
// and no file. Error suppression does not hide them.
TEST_F(EcoTappableTest, FailuresPostAnErrorAndLeaveNoFile) {
    struct CASE {
        const char* command;
        bool open_design;
        const char* file;  // relative to the test folder
        const char* error;
    };
    const CASE cases[] = {
        {"print_tappable_registers", false, "a.txt",
         "ECO: print_tappable_registers needs an open project with a current design."},
        {"print_tappable_iterms", false, "a.txt",
         "ECO: print_tappable_iterms needs an open project with a current design."},
        {"print_tappable_iterms", true, "a.txt",
         "ECO: print_tappable_iterms needs the design's device, port maps and routing; load the design first."},
        {"print_tappable_registers", true, "missing/a.txt", "ECO: Cannot write file \"{dir}/missing/a.txt\"."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        if (c.open_design && m_design == nullptr) open_clock_tree();
        const std::string file = path(c.file);
        const std::size_t errors = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        const suite_test::TCL_RESULT r =
            eval(std::string(c.command) + " -count 5 -clock clk -file {" + file + "}");
        EXPECT_EQ(TCL_ERROR, r.code);
        EXPECT_FALSE(std::filesystem::exists(file));
        const std::vector<std::string> posted = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        std::string expected = c.error;
        const std::size_t at = expected.find("{dir}");
        if (at != std::string::npos) expected.replace(at, 5, m_dir.string());
        ASSERT_EQ(errors + 1, posted.size());
        EXPECT_EQ(expected, posted.back());
    }
}

}  // namespace
