// The eco words on timing corners and delay budgets, on a placed and routed
// design loaded as the ECO design with the timing its load builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/msg/msg_post.h"
#include "suite/tcl/vtcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;

constexpr int NONE = 2147483647;
const char* const NO_TIMING = "ECO: No timing netlist is loaded; run eco full_update_timing first.";
// The part's timing models, by their names.
const char* const SLOW_HOT = "1_slow_900mv_100c";
const char* const SLOW_COLD = "1_slow_900mv_-40c";
const char* const FAST = "MIN_fast_900mv_-40c";

bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

using PAIRS = std::vector<std::pair<int, int>>;

// One eco word as the eco command hands it to the engine's dispatcher: its
// bool and the Tcl result ("untouched" when the word set none).
struct WORD {
    bool ok;
    std::string result;
    bool operator==(const WORD&) const = default;
};
void PrintTo(const WORD& w, std::ostream* os) { *os << (w.ok ? "true, \"" : "false, \"") << w.result << "\""; }

// On brisa_s1: x -> a -> r1 -> r2 -> {s, t}, r1 and r2 an unplaced
// interconnect-register chain clocked globally by clk, so that the
// connections into s and t have three segments each and r1's and r2's data
// inputs lie on both paths; y -> b -> s/DATAB is a plain connection; s and t
// drive the registers u and v; w is a logic cell on its own.
class EcoBudgetsTest : public ECO_SESSION_TEST {
protected:
    static DESIGN_BUILDER fork_design() {
        DESIGN_BUILDER b("brisa_s1");
        b.io_in("x").io_in("y").io_in("clk").lcell("a", 0xAAAA).lcell("b", 0xAAAA);
        b.velp_chain({"r1", "r2"}, "clk~input", CDB_OPORT_O);
        b.lcell("s", 0xAAAA).lcell("t", 0xAAAA).ff("u").ff("v");
        b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
            .connect("y~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
            .connect("a", CDB_OPORT_COMBOUT, 0, "r1", CDB_IPORT_D)
            .connect("r2", CDB_OPORT_Q, 0, "s", CDB_IPORT_DATAA)
            .connect("r2", CDB_OPORT_Q, 0, "t", CDB_IPORT_DATAA)
            .connect("b", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_DATAB)
            .connect("s", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_D)
            .connect("t", CDB_OPORT_COMBOUT, 0, "v", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "u", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "v", CDB_IPORT_CLK);
        b.place("x~input", "X1Y0N1").place("y~input", "X1Y0N7").place("clk~input", "X1Y0N13");
        b.place("a", "X2Y1N0").place("b", "X9Y12N0");
        b.place("s", "X10Y12N0").place("u", "X10Y12N1").place("t", "X10Y12N3").place("v", "X10Y12N4");
        // Unplaced and unconnected: its input leads to no end point.
        b.bare_atom(CDB_ATOM_KIND::LCELL, "w", {CDB_IPORT_DATAB}, {CDB_OPORT_COMBOUT});
        return b;
    }
    // Opens, routes and loads the design; the load builds its timing unless
    // the setting skips it.
    void load(DESIGN_BUILDER b) {
        open_placed_routed(b, "brisa_s1", [this] {
            for (const char* r : {"u", "v"}) m_design->iterm(r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        });
        if (HasFatalFailure()) return;
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot("final");
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    WORD word(const std::vector<std::string>& operands) {
        std::vector<std::string> all{"eco"};
        all.insert(all.end(), operands.begin(), operands.end());
        const auto [ok, result] = run_parsed(all, [&](Tcl_Interp* interp, VTCL_ARGS* args) {
            return FTCL_ECO_VCM::process_command(operands.front(), interp, args);
        });
        return {ok, result};
    }
    std::string eval(const std::string& script) { return m_tcl->eval(script).result; }
    CDB_ATOM_ITERM* iterm(const std::string& name, std::uint32_t port) const { return m_design->iterm(name, port); }
    // The budget map every implement of the engine is handed.
    static VCM_DELAY_BUDGETS& budgets() { return FTCL_ECO_VCM::get()->vcm_args().delay_budgets; }
    static PAIRS stored(CDB_ATOM_ITERM* t) {
        PAIRS out;
        const auto it = budgets().find(t);
        if (it == budgets().end()) return {{-1, -1}};  // no entry
        for (const ZIZAD::DELAY_BUDGET& b : it->second) out.emplace_back(b.min, b.max);
        return out;
    }
    static std::string rendered(CDB_ATOM_ITERM* t, const std::string& pairs) {
        return iterm_to_string(t) + " {" + pairs + " }";
    }

};

// ---- corners ------------------------------------------------------------------------------

TEST_F(EcoBudgetsTest, CornersAreTheLoadedModelsByTheirExactNames) {
    load(fork_design());
    const std::string all = std::string(SLOW_HOT) + " " + SLOW_COLD + " " + FAST;
    EXPECT_EQ((WORD{true, all}), word({"get_available_corners"}));
    EXPECT_EQ(all, eval("eco get_available_corners"));
    EXPECT_EQ(SLOW_HOT, eval("eco get_corner"));

    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    ASSERT_NE(nullptr, netlist);
    struct CASE {
        const char* name;
        bool ok;
        const char* current;  // the corner afterwards
    };
    const CASE cases[] = {
        {FAST, true, FAST},
        {SLOW_COLD, true, SLOW_COLD},
        // Names differ from a model's only in case, or by a blank, or name
        // only a part of one: refused, the corner stays.
        {"1_SLOW_900mv_100c", false, SLOW_COLD},
        {"min_fast_900mv_-40c", false, SLOW_COLD},
        {"1_slow_900mv_100c ", false, SLOW_COLD},
        {"1_slow", false, SLOW_COLD},
        {SLOW_HOT, true, SLOW_HOT},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const WORD set = word({"set_corner", c.name});
        EXPECT_EQ(c.ok, set.ok);
        EXPECT_EQ(c.ok ? "1" : "untouched", set.result);
        if (!c.ok) {
            EXPECT_TRUE(has_line(std::string("Error: invalid corner specified: ") + c.name));
        }
        EXPECT_EQ((WORD{true, c.current}), word({"get_corner"}));
        // The edge records carry the current corner's delays.
        const TDB_CORNER* corner =
            TDB_CORNER_MANAGER::get()->get_internal_corner(TDB_CORNER_MANAGER::get()->get_current_corner());
        ASSERT_NE(nullptr, corner);
        EXPECT_EQ(corner->get_index(), netlist->current_corner());
    }
    // Through the eco command: the integer 1, or no result.
    EXPECT_EQ("1", eval(std::string("eco set_corner ") + FAST));
    EXPECT_EQ("", eval("eco set_corner 1_Slow_900mv_100c"));
    EXPECT_EQ(FAST, eval("eco get_corner"));
    EXPECT_EQ((WORD{false, "untouched"}), word({"set_corner", ""}));
    EXPECT_TRUE(has_line("Error: please specify target corner!"));
}

// Without a timing netlist every corner word says how to get one and
// fails, whether the load skipped the timing or it went away later; a full
// timing update brings the words back.
TEST_F(EcoBudgetsTest, CornerWordsWithoutATimingNetlistSayHowToGetOne) {
    const std::vector<std::vector<std::string>> words = {
        {"get_corner"}, {"get_available_corners"}, {"set_corner", FAST}};
    const auto refused_each = [&](const char* why) {
        for (const std::vector<std::string>& w : words) {
            SCOPED_TRACE(std::string(why) + ": " + w.front());
            const std::size_t errors = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
            EXPECT_FALSE(word(w).ok);
            const std::vector<std::string> posted = suite_test::message_texts(MSG_POST_TYPE_ERROR);
            ASSERT_EQ(errors + 1, posted.size());
            EXPECT_EQ(NO_TIMING, posted.back());
        }
    };
    {
        suite_test::SETTINGS_SCOPE skip({{"rr_eco_skip_tdb_load_from_disk", "on"}});
        load(fork_design());
    }
    ASSERT_EQ(nullptr, TDB_MANAGER::get()->get_tdb_netlist());
    refused_each("skipped at load");
    EXPECT_EQ("1", eval("eco full_update_timing skip_precheck"));
    ASSERT_NE(nullptr, TDB_MANAGER::get()->get_tdb_netlist());
    EXPECT_EQ((WORD{true, "1"}), word({"set_corner", FAST}));
    EXPECT_EQ((WORD{true, FAST}), word({"get_corner"}));

    TDB_MANAGER::get()->delete_tdb_netlist();
    refused_each("deleted");
}

// A legalization rebuilds the timing netlist of the design (a full update
// at every corner): the corner chosen before stays current, with its delays
// in the edge records. A build after the netlist was dropped starts again
// at the first corner.
TEST_F(EcoBudgetsTest, TheChosenCornerSurvivesARebuildOfTheDesignsTimingNetlist) {
    load(fork_design());
    ASSERT_EQ("1", eval(std::string("eco set_corner ") + FAST));
    const std::uint64_t generation = TDB_MANAGER::get()->get_generation();
    ASSERT_EQ("1", eval("eco connect x~input b/DATAA"));
    ASSERT_EQ("1", eval("eco legalize"));
    ASSERT_LT(generation, TDB_MANAGER::get()->get_generation());
    EXPECT_EQ(FAST, eval("eco get_corner"));
    const TDB_CORNER_MANAGER* corners = TDB_CORNER_MANAGER::get();
    const TDB_CORNER* fast = corners->get_internal_corner(corners->get_current_corner());
    ASSERT_NE(nullptr, fast);
    EXPECT_EQ(fast->get_index(), TDB_MANAGER::get()->get_tdb_netlist()->current_corner());

    // A build of the same design with a netlist in memory keeps it too.
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    EXPECT_EQ(FAST, eval("eco get_corner"));
    TDB_MANAGER::get()->delete_tdb_netlist();
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(
        TDB_TIMING_MODEL::get_list_of_timing_models(
            DMGR_UTILITY::get_current_device()->get_basic_info()->get_part_enum()),
        false));
    EXPECT_EQ(SLOW_HOT, eval("eco get_corner"));
}

// ---- delay budgets ------------------------------------------------------------------------

TEST_F(EcoBudgetsTest, BudgetValuesReadLeadingDigitsWithASignAndNeverWrap) {
    struct CASE {
        const char* word;
        int value;
    };
    const CASE cases[] = {
        {"100", 100},       {"-100", -100},         {"+7", 7},          {"12ab", 12},
        {"none", NONE},     {"None", NONE},         {"abc", NONE},      {"", NONE},
        {"-", NONE},        {"+", NONE},            {"--5", NONE},      {" 5", NONE},
        {"2147483647", NONE}, {"2147483646", 2147483646}, {"-2147483648", -2147483647 - 1},
        {"2147483648", NONE}, {"-2147483649", NONE}, {"4294967196", NONE}, {"99999999999999999999", NONE},
    };
    for (const CASE& c : cases) {
        const ZIZAD::DELAY_BUDGET pair = ftcl_eco_parse_delay_budget_pair(c.word, c.word);
        EXPECT_EQ(c.value, pair.min) << "'" << c.word << "'";
        EXPECT_EQ(c.value, pair.max) << "'" << c.word << "'";
    }
}

// The short form stores one pair; the list form one pair per piece up to
// a ")", each value with its sign; "{ }" an empty list. Each replaces the
// terminal's earlier budgets, and get_delay_budget renders them.
TEST_F(EcoBudgetsTest, SetDelayBudgetStoresTheShortAndTheListForm) {
    load(fork_design());
    CDB_ATOM_ITERM* plain = iterm("s", CDB_IPORT_DATAB);
    CDB_ATOM_ITERM* end = iterm("s", CDB_IPORT_DATAA);
    ftcl_eco_set_last_iterm(plain);
    struct CASE {
        std::vector<std::string> operands;
        CDB_ATOM_ITERM* iterm;
        PAIRS pairs;
        std::string text;  // the rendered pairs
    };
    const CASE cases[] = {
        {{"-", "100", "200"}, plain, {{100, 200}}, " (100, 200)"},
        {{"", "-5", "none"}, plain, {{-5, NONE}}, " (-5, 2147483647)"},
        {{"s/DATAB", "x", "99999999999"}, plain, {{NONE, NONE}}, " (2147483647, 2147483647)"},
        {{"s/DATAA", "{ (100, 200) (none, 300) }"}, end, {{100, 200}, {NONE, 300}},
         " (100, 200) (2147483647, 300)"},
        {{"s/DATAA", "{ (-100, -200) (none,-300) (12ab 4294967296) }"},
         end,
         {{-100, -200}, {NONE, -300}, {12, NONE}},
         " (-100, -200) (2147483647, -300) (12, 2147483647)"},
        // Pieces without a pair add nothing; the first pair of a piece counts.
        {{"s/DATAA", "(1, 2, 3)) () (x) (4 5"}, end, {{1, 2}, {4, 5}}, " (1, 2) (4, 5)"},
        {{"s/DATAA", "{ }"}, end, {}, ""},
        // The list form on the last terminal.
        {{"-", "{ (7, 8) }"}, plain, {{7, 8}}, " (7, 8)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.operands[1]);
        std::vector<std::string> w{"set_delay_budget"};
        w.insert(w.end(), c.operands.begin(), c.operands.end());
        EXPECT_EQ((WORD{true, "untouched"}), word(w));
        EXPECT_EQ(c.pairs, stored(c.iterm));
        EXPECT_EQ((WORD{true, rendered(c.iterm, c.text)}), word({"get_delay_budget", iterm_to_string(c.iterm)}));
    }
    // Through the eco command, the list one Tcl word.
    eval("eco set_delay_budget s/DATAA {{ (-100, 200) (none, 300) }}");
    EXPECT_EQ((PAIRS{{-100, 200}, {NONE, 300}}), stored(end));
    EXPECT_EQ(rendered(end, " (-100, 200) (2147483647, 300)"), eval("eco get_delay_budget s/DATAA"));
    EXPECT_EQ(rendered(plain, " (7, 8)"), eval("eco get_delay_budget -"));
}

// set_single_db on a register's data input sets that segment in the entry
// of every end point behind it; the other segments stay. get_single_db
// answers the segment of its own terminal.
TEST_F(EcoBudgetsTest, SingleBudgetsSetAndReadTheirOwnSegmentOnEveryEndPoint) {
    load(fork_design());
    CDB_ATOM_ITERM* s = iterm("s", CDB_IPORT_DATAA);
    CDB_ATOM_ITERM* t = iterm("t", CDB_IPORT_DATAA);
    // Both end points lie behind r1 (in the order of the walk, which the
    // answers below do not depend on).
    std::vector<CDB_ATOM_ITERM*> ends = ftcl_eco_collect_tlp_iterms(iterm("r1", CDB_IPORT_D));
    std::sort(ends.begin(), ends.end());
    std::vector<CDB_ATOM_ITERM*> both{s, t};
    std::sort(both.begin(), both.end());
    ASSERT_EQ(both, ends);

    // s holds a whole list, t the short form (its own segment only).
    ASSERT_TRUE(word({"set_delay_budget", "s/DATAA", "{ (1, 2) (3, 4) (5, 6) }"}).ok);
    ASSERT_TRUE(word({"set_delay_budget", "t/DATAA", "10", "20"}).ok);
    struct CASE {
        std::vector<std::string> operands;
        PAIRS s, t;
    };
    const CASE cases[] = {
        // The segment ending at r1 (the first) on both paths; t's list
        // grows to one pair per segment and keeps its own pair last.
        {{"r1/D", "50", "none"}, {{50, NONE}, {3, 4}, {5, 6}}, {{50, NONE}, {NONE, NONE}, {10, 20}}},
        {{"r2/D", "-7", "8"}, {{50, NONE}, {-7, 8}, {5, 6}}, {{50, NONE}, {-7, 8}, {10, 20}}},
        // An end point's own segment, that entry alone.
        {{"t/DATAA", "none", "x"}, {{50, NONE}, {-7, 8}, {5, 6}}, {{50, NONE}, {-7, 8}, {NONE, NONE}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.operands[0]);
        std::vector<std::string> w{"set_single_db"};
        w.insert(w.end(), c.operands.begin(), c.operands.end());
        EXPECT_EQ((WORD{true, "untouched"}), word(w));
        EXPECT_EQ(c.s, stored(s));
        EXPECT_EQ(c.t, stored(t));
    }
    struct READ {
        const char* name;
        const char* pair;
    };
    // The first end point with an entry answers (s), at the terminal's own
    // segment, signed.
    for (const READ& r : {READ{"r1/D", "50 2147483647"}, READ{"r2/D", "-7 8"}, READ{"s/DATAA", "5 6"},
                          READ{"t/DATAA", "2147483647 2147483647"}}) {
        EXPECT_EQ((WORD{true, r.pair}), word({"get_single_db", r.name})) << r.name;
        EXPECT_EQ(r.pair, eval(std::string("eco get_single_db ") + r.name)) << r.name;
    }
    // A list of another length than the path: the pair implement takes for
    // the segment (the last pair for the sink's own one, none before it).
    ASSERT_TRUE(word({"set_delay_budget", "s/DATAA", "{ (1, 2) (3, 4) }"}).ok);
    ASSERT_TRUE(word({"set_delay_budget", "t/DATAA", "{ }"}).ok);
    for (const READ& r : {READ{"s/DATAA", "3 4"}, READ{"r2/D", "2147483647 2147483647"},
                          READ{"t/DATAA", "2147483647 2147483647"}})
        EXPECT_EQ((WORD{true, r.pair}), word({"get_single_db", r.name})) << r.name;
    // Setting a segment of such a list makes it one pair per segment, each
    // what implement took before, so that the new pair counts.
    ASSERT_TRUE(word({"set_delay_budget", "s/DATAA", "{ (1, 2) (3, 4) (5, 6) (7, 8) }"}).ok);
    ASSERT_TRUE(word({"set_single_db", "r2/D", "9", "10"}).ok);
    EXPECT_EQ((PAIRS{{NONE, NONE}, {9, 10}, {7, 8}}), stored(s));
    EXPECT_EQ((PAIRS{{NONE, NONE}, {9, 10}, {NONE, NONE}}), stored(t));

    // A plain connection: one segment, created on first use.
    ASSERT_EQ((WORD{true, "untouched"}), word({"set_single_db", "s/DATAB", "30", "40"}));
    EXPECT_EQ((PAIRS{{30, 40}}), stored(iterm("s", CDB_IPORT_DATAB)));
    EXPECT_EQ((WORD{true, "30 40"}), word({"get_single_db", "s/DATAB"}));
}

// Unknown terminals, terminals without budgets and terminals that lead to
// no end point are refused with their line; nothing is stored.
TEST_F(EcoBudgetsTest, BudgetWordsRefuseUnknownTerminalsAndMissingEntries) {
    load(fork_design());
    ftcl_eco_set_last_iterm(nullptr);
    struct CASE {
        std::vector<std::string> operands;
        std::string line;  // "" for none
        bool posts;        // the terminal lookup posts its error
    };
    const CASE cases[] = {
        {{"set_delay_budget", "nothing/DATAA", "1", "2"}, "Failed to find iterm! nothing/DATAA", true},
        {{"set_delay_budget", "-", "1", "2"}, "Failed to find iterm! -", true},
        {{"set_single_db", "nothing/DATAA", "1", "2"}, "No iterm named nothing/DATAA", true},
        {{"get_delay_budget", "s"}, "No iterm named s", true},
        {{"get_single_db", ""}, "No iterm named ", true},
        {{"get_delay_budget", "u/D"}, "No entry for u/D", false},
        {{"get_single_db", "r1/D"}, "No entry found for iterm r1/D", false},
        {{"set_single_db", "w/DATAB", "1", "2"}, "No end point found for iterm w/DATAB", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.operands[0] + " " + c.operands[1]);
        const std::size_t errors = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        const WORD w = word(c.operands);
        EXPECT_FALSE(w.ok);
        // A posted error goes through the interpreter; otherwise the
        // result stays as it was.
        if (!c.posts) {
            EXPECT_EQ("untouched", w.result);
        }
        EXPECT_TRUE(has_line(c.line));
        const std::vector<std::string> posted = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        ASSERT_EQ(errors + (c.posts ? 1 : 0), posted.size());
        if (c.posts) {
            EXPECT_EQ("Failed to find iterm: \"" + c.operands[1] + "\"", posted.back());
        }
    }
    EXPECT_EQ(0u, budgets().size());
}

}  // namespace
