// Rerouting connections through the change engine: the eco reroute word's
// refusals and its undo, and the trial loop over a shuffled sample of
// connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

bool has_line_since(const std::string& line, std::size_t mark) {
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    for (std::size_t k = mark; k < lines.size(); ++k)
        if (lines[k] == line) return true;
    return false;
}

std::size_t debug_mark() { return suite_test::debug_lines("FTCL").size(); }

// The terminals the trial loop's filter takes (a plain function pointer
// cannot hold them).
std::vector<const CDB_ATOM_ITERM*> s_accepted;
bool accepted(const CDB_ATOM_ITERM* iterm) {
    return std::find(s_accepted.begin(), s_accepted.end(), iterm) != s_accepted.end();
}

class EcoRerouteTest : public ECO_SESSION_TEST {
protected:
    void TearDown() override {
        s_accepted.clear();
        ECO_SESSION_TEST::TearDown();
    }
    // The small design routed on duskar_t1, under a routed-state editor.
    void load_routed() {
        suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
        open_placed_routed(b);
        ASSERT_FALSE(HasFatalFailure());
        m_design->set_snapshot("routed");
        finish_load();
    }
    // The small design with a read-only partition ro (ro|l fed from x
    // through the box's port), placed only.
    void load_partitioned() {
        suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
        b.box("ro", {{"in", true}}, false).lcell("ro|l").partition("rop", "ro");
        b.connect("x", CDB_OPORT_COMBOUT, 0, "ro", 20, 0).connect("ro|in", CDB_OPORT_PORTOUT, 0, "ro|l", CDB_IPORT_DATAA);
        open(b);
        finish_load();
    }
    void finish_load() {
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        suite_test::clear_calls();
    }
    std::string result(const std::string& script) { return m_tcl->eval(script).result; }
    // The design with the editor's changed list, and the chip routing.
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    std::string last_iterm() { return result("eco get_info last_iterm"); }
};

// Each refusal answers 0 with its debug line and leaves the design, the
// last input terminal and the editor's marks as they were.
TEST_F(EcoRerouteTest, RefusalsChangeNothing) {
    load_partitioned();
    // A reroute that goes ahead sets the last input terminal.
    ASSERT_EQ("1", result("eco reroute x/DATAA"));
    EXPECT_EQ("x/DATAA[0]", last_iterm());
    struct CASE {
        const char* before;  // a script run first, "" for none
        const char* script;
        const char* line;
        const char* last;  // the last input terminal afterwards
    };
    const CASE cases[] = {
        {"", "eco reroute ro|l/DATAA", "Routing is read-only", "x/DATAA[0]"},
        {"", "eco reroute nowhere/D", "Failed to find iterm: nowhere/D", "x/DATAA[0]"},
        // The last input terminal, just disconnected.
        {"eco disconnect y/DATAA", "eco reroute -", "No driver...", "y/DATAA[0]"},
        {"", "eco reroute {}", "No driver...", "y/DATAA[0]"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.script);
        if (*c.before != '\0') {
            ASSERT_EQ("1", result(c.before));
        }
        const std::string before = state();
        const std::size_t reroutes = suite_test::calls("VCM::reroute").size();
        const std::size_t mark = debug_mark();
        EXPECT_EQ("0", result(c.script));
        EXPECT_TRUE(has_line_since(c.line, mark));
        EXPECT_EQ(before, state());
        EXPECT_EQ(reroutes, suite_test::calls("VCM::reroute").size());
        EXPECT_EQ(c.last, last_iterm());
    }
}

// With auto-legalize on the connection is routed again at once; undo gives
// back the design and routing as they were before the word.
TEST_F(EcoRerouteTest, ARerouteIsLegalizedAndUndoneExactly) {
    load_routed();
    ASSERT_EQ("1", result("eco set_auto_legalize on"));
    const std::string before = state();
    CDB_ATOM_ITERM* d = m_design->iterm("s", CDB_IPORT_D);
    ASSERT_GE(routing()->get_sink_id(d), 0);
    EXPECT_EQ("1", result("eco reroute s/D"));
    EXPECT_EQ(1u, suite_test::calls("VCM::reroute").size());
    EXPECT_EQ(std::vector<std::string>{"VCM::implement() -> 11"}, suite_test::calls("VCM::implement"));
    EXPECT_GE(routing()->get_sink_id(d), 0);
    EXPECT_EQ("s/d[0]", last_iterm());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

// The sample is a fixed permutation of what the filter takes; the loop
// attempts candidates until it has tried the requested number (0: all).
TEST_F(EcoRerouteTest, TheTrialLoopWalksARepeatableSampleUpToTheRequestedNumber) {
    load_routed();
    s_accepted = {m_design->iterm("s", CDB_IPORT_D), m_design->iterm("y", CDB_IPORT_DATAA),
                  m_design->iterm("x", CDB_IPORT_DATAB)};
    const std::vector<CDB_ATOM_LOGICAL_PORT> first = ftcl_eco_collect_reroute_candidates(accepted);
    EXPECT_EQ(first, ftcl_eco_collect_reroute_candidates(accepted));
    std::vector<CDB_ATOM_LOGICAL_PORT> sorted = first;
    std::vector<CDB_ATOM_LOGICAL_PORT> expected;
    for (const CDB_ATOM_ITERM* t : s_accepted) expected.push_back(t->get_logical_port());
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, sorted);

    struct CASE {
        std::uint32_t requested;
        const char* line;
    };
    const CASE cases[] = {
        {5, "Successfully rerouted 3 of 3 attempted connections (requested=5, candidates=3)"},
        {0, "Successfully rerouted 3 of 3 attempted connections (requested=0, candidates=3)"},
        {2, "Successfully rerouted 2 of 2 attempted connections (requested=2, candidates=3)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.requested);
        suite_test::clear_calls();
        const std::size_t mark = debug_mark();
        ftcl_eco_reroute_candidates(c.requested, accepted);
        EXPECT_TRUE(has_line_since(c.line, mark));
        // One mark and one legalisation per attempt, in sample order.
        const std::vector<std::string> reroutes = suite_test::calls("VCM::reroute");
        ASSERT_EQ(c.requested == 2 ? 2u : 3u, reroutes.size());
        for (std::size_t k = 0; k < reroutes.size(); ++k) {
            CDB_ATOM_NODE* node = ftcl_eco_design_atom(first[k].get_atom_id());
            ASSERT_NE(nullptr, node);
            EXPECT_NE(std::string::npos, reroutes[k].find(node->get_string_hpath()));
        }
        EXPECT_EQ(reroutes.size(), suite_test::calls("VCM::implement").size());
    }
    EXPECT_EQ("", suite_test::fit_check_report());
}

// While a changed node is unplaced, legalize defers and routes nothing:
// every trial counts as failed and is taken back.
TEST_F(EcoRerouteTest, ADeferredTrialCountsAsFailed) {
    load_routed();
    ASSERT_EQ("1", result("eco add_node g ff"));
    s_accepted = {m_design->iterm("s", CDB_IPORT_D), m_design->iterm("y", CDB_IPORT_DATAA),
                  m_design->iterm("x", CDB_IPORT_DATAB)};
    const std::string before = state();
    suite_test::clear_calls();
    const std::size_t mark = debug_mark();
    ftcl_eco_reroute_candidates(0, accepted);
    EXPECT_TRUE(
        has_line_since("Successfully rerouted 0 of 3 attempted connections (requested=0, candidates=3)", mark));
    EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
    const std::vector<std::string> restores = suite_test::calls("VCM::restore_checkpoint");
    ASSERT_EQ(3u, restores.size());
    for (const std::string& r : restores) EXPECT_NE(std::string::npos, r.find("-> true")) << r;
    EXPECT_EQ(before, state());
}

}  // namespace
