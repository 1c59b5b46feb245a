// eco run on a routed design: which eco_fitter commands run in which order,
// the answer when one of them fails, and the engine that the word ends
// (its checkpoints gone, a fresh one legalised when timing updates are on).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// The eco_fitter commands eco run can evaluate.
const char* const ALGORITHM_COMMANDS[] = {"clear_tbff",    "optimize_tbff",   "bsyn_resynthesis",   "bsyn_retiming",
                                          "bsyn_reroute", "bsyn_replace", "bsyn_bypass_removal"};

class EcoRunTest : public ECO_SESSION_TEST {
protected:
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
        open_placed_routed(b);
        ASSERT_FALSE(HasFatalFailure());
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        // Every algorithm command, as it is entered, joins ::ran.
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco_fitter").code);
        std::string traces = "set ::ran {}\n";
        for (const char* command : ALGORITHM_COMMANDS)
            traces += std::string("trace add execution ") + command + " enter {apply {{cmd op} {lappend ::ran [lindex $cmd 0]}}}\n";
        ASSERT_EQ(TCL_OK, m_tcl->eval(traces).code);
        suite_test::clear_calls();
    }
    // The commands entered since ::ran was last emptied (none has a blank).
    std::vector<std::string> ran() { return split(result("set ::ran")); }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> words;
        std::string word;
        for (const char c : text) {
            if (c == ' ') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words.push_back(word);
        return words;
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
};

TEST_F(EcoRunTest, RunsTheNamedCommandsInOrderAfterClearingTimeBorrowing) {
    struct CASE {
        const char* script;
        std::vector<std::string> ran;
        std::vector<std::string> lines;  // debug lines the run must print
    };
    const CASE cases[] = {
        {"eco run clear_tbff", {"clear_tbff"}, {"run(clear_tbff,)", "ALGORITHM: clear_tbff"}},
        {"eco run optimize_tbff", {"optimize_tbff"}, {}},
        {"eco run clear_tbff,resynthesis", {"clear_tbff", "clear_tbff", "bsyn_resynthesis"}, {}},
        {"eco run retiming,reroute", {"clear_tbff", "bsyn_retiming", "bsyn_reroute"}, {}},
        {"eco run replace,bypass_removal,optimize_tbff",
         {"clear_tbff", "bsyn_replace", "bsyn_bypass_removal", "optimize_tbff"},
         {}},
        {"eco run resynthesis skip_clear_tbff", {"bsyn_resynthesis"}, {"run(resynthesis,skip_clear_tbff)"}},
        // Names are whole and case-sensitive; unknown ones run nothing.
        {"eco run Retiming", {"clear_tbff"}, {"Unknown algorithm: Retiming"}},
        {"eco run optimize_velps", {"clear_tbff"}, {"Unknown algorithm: optimize_velps"}},
        {"eco run {}", {"clear_tbff"}, {"run(,)", "ALGORITHM: ", "Unknown algorithm: "}},
        {"eco run retiming,,reroute", {"clear_tbff", "bsyn_retiming", "bsyn_reroute"}, {"Unknown algorithm: "}},
        // Unknown options are only reported; the skip still counts.
        {"eco run reroute bogus,,skip_clear_tbff",
         {"bsyn_reroute"},
         {"Unknown option: bogus", "Unknown option: "}},
        {"eco run reroute Skip_clear_tbff", {"clear_tbff", "bsyn_reroute"}, {"Unknown option: Skip_clear_tbff"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(TCL_OK, m_tcl->eval("set ::ran {}").code);
        const std::size_t from = mark();
        EXPECT_EQ("1", result(c.script));
        EXPECT_EQ(c.ran, ran());
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line_since(from, line)) << line;
        EXPECT_EQ("0", result("eco checkpoint"));
    }
}

// A failing command makes the answer 0, but every later step still runs
// and the engine is renewed all the same.
TEST_F(EcoRunTest, AFailingCommandAnswersZeroAndTheRestStillRuns) {
    suite_test::script("bsyn", {false, true});
    EXPECT_EQ("0", result("eco run retiming,reroute"));
    EXPECT_EQ((std::vector<std::string>{"clear_tbff", "bsyn_retiming", "bsyn_reroute"}), ran());
    EXPECT_EQ(2u, suite_test::calls("bsyn(").size());
    EXPECT_EQ("0", result("eco checkpoint"));
    // The fitter's own command, with the flags in any order.
    ASSERT_EQ(TCL_OK, m_tcl->eval("set ::ran {}").code);
    suite_test::script("bsyn", {true, false});
    EXPECT_EQ("0", result("physical_synthesis -reroute -retiming"));
    EXPECT_EQ((std::vector<std::string>{"clear_tbff", "bsyn_retiming", "bsyn_reroute"}), ran());
    ASSERT_EQ(TCL_OK, m_tcl->eval("set ::ran {}").code);
    EXPECT_EQ("1", result("physical_synthesis -retiming -reroute"));
    EXPECT_EQ((std::vector<std::string>{"clear_tbff", "bsyn_retiming", "bsyn_reroute"}), ran());
    EXPECT_EQ("0", result("eco checkpoint"));
}

// The run ends the engine: the edits before it can no longer be undone.
// With timing updates on a new engine legalises once; without, none is
// made until the next word needs one.
TEST_F(EcoRunTest, TheEngineGoesWithItsCheckpoints) {
    struct CASE {
        const char* setup;
        bool renewed;
        const char* node;  // whose DATAA is disconnected before the run
    };
    const CASE cases[] = {{"eco enable_ista", true, "y"}, {"eco disable_ista", false, "x"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_EQ("1", result(c.setup));
        ASSERT_EQ("1", result(std::string("eco disconnect ") + c.node + "/DATAA"));
        ASSERT_EQ("1", result("eco checkpoint"));
        const FTCL_ECO_VCM* before = FTCL_ECO_VCM::peek();
        ASSERT_NE(nullptr, before);
        suite_test::clear_calls();
        EXPECT_EQ("1", result("eco run Retiming"));
        EXPECT_EQ(c.renewed, FTCL_ECO_VCM::peek() != nullptr);
        EXPECT_EQ(c.renewed ? 1u : 0u, suite_test::calls("VCM::implement").size());
        EXPECT_EQ("0", result("eco checkpoint"));
        EXPECT_EQ("0", result("eco undo"));
        // The disconnect stays.
        EXPECT_EQ(nullptr, m_design->iterm(c.node, CDB_IPORT_DATAA)->get_source());
    }
}

}  // namespace
