// The node commands of ::korvane::eco on the stand-in's designs:
// create_wirelut's eco words and its rollback at every step, remove_node
// with the nodes its removal leaves unplaced and its legalization rollback,
// and unplace_node.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/scripted_eco.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using LINES = std::vector<std::string>;
using WORDS = std::vector<std::string>;

// Evaluates the words as one command, each word reaching it unchanged.
suite_test::TCL_RESULT call(Tcl_Interp* interp, const WORDS& words) {
    std::vector<Tcl_Obj*> objs;
    for (const std::string& w : words) {
        objs.push_back(Tcl_NewStringObj(w.c_str(), static_cast<int>(w.size())));
        Tcl_IncrRefCount(objs.back());
    }
    suite_test::TCL_RESULT r;
    r.code = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
    r.result = Tcl_GetStringResult(interp);
    for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
    return r;
}

// The texts of the errors posted since the mark (a count of messages).
LINES errors_since(std::size_t mark) {
    const std::vector<suite_test::MESSAGE> all = suite_test::messages();
    LINES out;
    for (std::size_t k = mark; k < all.size(); ++k)
        if (all[k].kind == MSG_POST_TYPE_ERROR) out.push_back(all[k].text);
    return out;
}

// "<E|W|I> <text>" of each message posted since the mark.
LINES posted_since(std::size_t mark) {
    const std::vector<suite_test::MESSAGE> all = suite_test::messages();
    LINES out;
    for (std::size_t k = mark; k < all.size(); ++k) {
        const char kind = all[k].kind == MSG_POST_TYPE_ERROR ? 'E' : all[k].kind == MSG_POST_TYPE_WARNING ? 'W' : 'I';
        out.push_back(std::string(1, kind) + " " + all[k].text);
    }
    return out;
}

bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// The change log, one line per row: "<table>: <cell>|<cell>...", tables in
// the order they were first logged.
LINES log_lines() {
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    LINES lines;
    for (const ECO_CHANGE_TABLE& head : log.logged_tables) {
        auto it = log.rows.find(head.name);
        if (it == log.rows.end()) continue;
        for (const ECO_TABLE_ROW& row : it->second) {
            std::string line = head.name + ":";
            for (const std::string& cell : row) line += " " + cell + "|";
            lines.push_back(line);
        }
    }
    return lines;
}

std::string row_line(const ECO_CHANGE_TABLE& table) {
    std::string line = table.name + ":";
    for (const std::string& cell : table.rows.at(0)) line += " " + cell + "|";
    return line;
}

void clear_log() {
    ftcl_eco_change_log().rows.clear();
    ftcl_eco_change_log().logged_tables.clear();
}

// ---- create_wirelut's words, against the scripted eco -------------------------------------

class EcoNodeWordsTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        clear_log();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        suite_test::install_scripted_eco(m_tcl->interp());
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
    }
    void TearDown() override {
        m_tcl.reset();
        clear_log();
        WORLD_TEST::TearDown();
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// Every option text reaches eco as one word, unchanged, whatever braces,
// brackets, dollars, backslashes or blanks it holds; the place step and
// the undo are words of their own too.
TEST_F(EcoNodeWordsTest, EveryOptionTextReachesEcoAsOneWordUnchanged) {
    struct CASE {
        std::string name, from, to, port, location;
    };
    const CASE cases[] = {
        {"w", "x", "y", "DATAB", "X1Y1N6"},
        {"w{1}$v[3]", "[exec rm -rf x]", "a b", "DATA\\", "{X1Y1"},
        {"}", "$from", "\\", "{", "X1 Y1}"},
        {"w\"q", ";set z 1", "y[0]", "a\\{b", "[place_node]"},
    };
    for (const CASE& c : cases) {
        suite_test::script_eco("checkpoint", {{"4"}});
        suite_test::script_eco("add_node", {{"1"}});
        suite_test::script_eco("__legacy_make_connection", {{"1"}, {"1"}});
        // A refused placement rolls everything back to the checkpoint.
        suite_test::script_eco("place_node", {{"0"}});
        suite_test::script_eco("undo", {{"1"}});
        const std::size_t from = suite_test::scripted_eco_calls().size();
        const std::size_t mark = suite_test::messages().size();
        const suite_test::TCL_RESULT r = call(m_tcl->interp(), {"create_wirelut", "-name", c.name, "-from", c.from,
                                                                "-to", c.to, "-port", c.port, "-location", c.location});
        EXPECT_EQ(TCL_OK, r.code) << c.name;
        EXPECT_EQ("", r.result) << c.name;
        const std::vector<WORDS> all = suite_test::scripted_eco_calls();
        const std::vector<WORDS> calls(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        const std::vector<WORDS> expected = {
            {"checkpoint"},
            {"add_node", c.name, "wirelut"},
            {"__legacy_make_connection", c.from, c.name, "DATAA"},
            {"__legacy_make_connection", c.name, c.to, c.port},
            {"place_node", c.name, c.location, "0", "0", ""},
            {"undo", "4"},
        };
        EXPECT_EQ(expected, calls) << c.name;
        EXPECT_EQ(LINES{"ECO: create_wirelut command failed."}, errors_since(mark)) << c.name;
        EXPECT_TRUE(log_lines().empty()) << c.name;
    }
}

// The sequence goes on only while each word answers the integer 1: a word
// that fails, errs, or answers anything else stops it and undoes it all;
// without a checkpoint there is nothing to undo. Without a location the
// two connections finish it, and only then is the wire LUT logged.
TEST_F(EcoNodeWordsTest, EachStepMustAnswerOneOrTheSequenceIsUndone) {
    struct CASE {
        const char* what;
        WORDS options;
        std::vector<suite_test::ECO_ANSWER> answers;  // checkpoint, add_node, connections..., place_node
        int code;
        std::vector<WORDS> words;  // the eco words evaluated
        bool failed;
    };
    const WORDS plain = {"-name", "w", "-from", "x", "-to", "y", "-port", "DATAB"};
    WORDS placed = plain;
    placed.insert(placed.end(), {"-location", "X1Y1N6"});
    const WORDS cp = {"checkpoint"}, add = {"add_node", "w", "wirelut"},
                c1 = {"__legacy_make_connection", "x", "w", "DATAA"},
                c2 = {"__legacy_make_connection", "w", "y", "DATAB"}, undo = {"undo", "2"};
    const CASE cases[] = {
        {"no checkpoint", plain, {{"no design", TCL_ERROR}}, TCL_ERROR, {cp}, true},
        {"checkpoint not a number", plain, {{"two"}}, TCL_ERROR, {cp}, true},
        {"add_node answers 0", plain, {{"2"}, {"0"}}, TCL_OK, {cp, add, undo}, true},
        {"add_node errs", plain, {{"2"}, {"bad", TCL_ERROR}}, TCL_ERROR, {cp, add, undo}, true},
        {"add_node answers no number", plain, {{"2"}, {"yes"}}, TCL_OK, {cp, add, undo}, true},
        {"first connection answers 0", plain, {{"2"}, {"1"}, {"0"}}, TCL_OK, {cp, add, c1, undo}, true},
        {"second connection errs", plain, {{"2"}, {"1"}, {"1"}, {"e", TCL_ERROR}}, TCL_ERROR,
         {cp, add, c1, c2, undo}, true},
        {"second connection answers 2", plain, {{"2"}, {"1"}, {"1"}, {"2"}}, TCL_OK, {cp, add, c1, c2, undo}, true},
        {"place_node errs", placed, {{"2"}, {"1"}, {"1"}, {"1"}, {"e", TCL_ERROR}}, TCL_ERROR,
         {cp, add, c1, c2, {"place_node", "w", "X1Y1N6", "0", "0", ""}, undo}, true},
        {"no location: done after the connections", plain, {{"2"}, {"1"}, {"1"}, {"1"}}, TCL_OK,
         {cp, add, c1, c2}, false},
    };
    for (const CASE& c : cases) {
        const char* words[] = {"checkpoint", "add_node", "__legacy_make_connection", "__legacy_make_connection",
                               "place_node"};
        for (std::size_t k = 0; k < c.answers.size(); ++k) suite_test::script_eco(words[k], {c.answers[k]});
        if (c.failed && c.words.size() > 1) suite_test::script_eco("undo", {{"1"}});
        clear_log();
        const std::size_t from = suite_test::scripted_eco_calls().size();
        const std::size_t mark = suite_test::messages().size();
        WORDS command = {"create_wirelut"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const suite_test::TCL_RESULT r = call(m_tcl->interp(), command);
        EXPECT_EQ(c.code, r.code) << c.what;
        EXPECT_EQ("", r.result) << c.what;
        const std::vector<WORDS> all = suite_test::scripted_eco_calls();
        EXPECT_EQ(c.words, std::vector<WORDS>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())) << c.what;
        if (c.failed) {
            EXPECT_EQ(LINES{"ECO: create_wirelut command failed."}, errors_since(mark)) << c.what;
            EXPECT_TRUE(log_lines().empty()) << c.what;
        } else {
            EXPECT_TRUE(errors_since(mark).empty()) << c.what;
            EXPECT_EQ(LINES{row_line(make_node_change_table("Create", "w", "Wire LUT"))}, log_lines()) << c.what;
        }
    }
}

// ---- the commands on a loaded design ---------------------------------------------------------

// small_placed_design (x X1Y1N0, r X1Y1N1, y X1Y1N3, s X1Y1N4 on duskar_t1)
// with a LUT n (X1Y1N6, fed by a) driving an unplaced LUT u and a register
// f (X1Y1N7, clocked by clk), an unplaced unconnected LUT whose name holds
// braces, a dollar sign and brackets, and a read-only partition ro holding
// the LUT ro|l.
suite_test::DESIGN_BUILDER nodes_design() {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("n").place("n", "X1Y1N6").lcell("u").ff("f").place("f", "X1Y1N7");
    b.connect("a~input", CDB_OPORT_O, 0, "n", CDB_IPORT_DATAA)
        .connect("n", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_DATAA)
        .connect("n", CDB_OPORT_COMBOUT, 0, "f", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "f", CDB_IPORT_CLK);
    b.lcell("odd{1}$v[3]");
    b.box("ro", {{"in", true}}, false).lcell("ro|l").partition("rop", "ro");
    b.connect("x", CDB_OPORT_COMBOUT, 0, "ro", 20, 0).connect("ro|in", CDB_OPORT_PORTOUT, 0, "ro|l", CDB_IPORT_DATAA);
    return b;
}

class EcoNodeCommandsTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        clear_log();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        open(nodes_design());
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    void TearDown() override {
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        clear_log();
        FIT_ENV_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    std::string result(const std::string& script) {
        const suite_test::TCL_RESULT r = eval(script);
        EXPECT_EQ(TCL_OK, r.code) << script << ": " << r.result;
        return r.result;
    }
    // The design as a snapshot holds it and what a snapshot lacks (the
    // editor's modified list among it).
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""});
    }
    std::string site_name(int x, int y, int sub) const {
        const DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
        return ftcl_eco_location_name(die->get_gid(DEV_LOCATION(x, y, sub)), die);
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// ---- create_wirelut --------------------------------------------------------------------------

TEST_F(EcoNodeCommandsTest, CreateWireLutConnectsPlacesAndLogsThePlacementThenTheNode) {
    CDB_ATOM_ITERM* sink = m_design->iterm("y", CDB_IPORT_DATAB);
    const suite_test::TCL_RESULT r = eval("create_wirelut -name w -from x -to y -port DATAB -location X1Y1N9");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    CDB_ATOM_NODE* w = get_node_by_name("w");
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(w->is_wire_lut());
    EXPECT_EQ(m_design->oterm("x", CDB_OPORT_COMBOUT), w->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source());
    EXPECT_EQ(w->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), sink->get_source());
    const std::string at = site_name(1, 1, 9);
    EXPECT_EQ(at, ftcl_eco_node_location_name(w, nullptr));
    const LINES log = log_lines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ((LINES{row_line(make_placement_change_table("w", at)),
                     row_line(make_node_change_table("Create", "w", "Wire LUT"))}),
              LINES(log.end() - 2, log.end()));
    EXPECT_TRUE(errors_since(0).empty());

    // Without a location the wire LUT stays unplaced: no placement row.
    clear_log();
    ASSERT_EQ(TCL_OK, eval("create_wirelut -name w2 -from x -to r -port D").code);
    CDB_ATOM_NODE* w2 = get_node_by_name("w2");
    ASSERT_NE(nullptr, w2);
    EXPECT_EQ(CDB_ATOM_UNPLACED, w2->get_location_index());
    EXPECT_EQ(w2->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), m_design->iterm("r", CDB_IPORT_D)->get_source());
    const LINES log2 = log_lines();
    ASSERT_FALSE(log2.empty());
    EXPECT_EQ(row_line(make_node_change_table("Create", "w2", "Wire LUT")), log2.back());
    for (const std::string& line : log2)
        EXPECT_EQ(std::string::npos, line.find(make_placement_change_table("", "").name + ":")) << line;
}

// A failure at any step, the placement included, leaves the design, the
// change log and the checkpoint stack as they were, with one error.
TEST_F(EcoNodeCommandsTest, CreateWireLutFailingAtAnyStepLeavesEverythingAsItWas) {
    ASSERT_EQ("1", result("eco add_node k lut"));
    // Each case its own name, so that no case leans on what an earlier one
    // left behind.
    struct CASE {
        const char* what;
        const char* script;
        const char* first;  // what the failing step posted first
    };
    const CASE cases[] = {
        {"name taken", "create_wirelut -name x -from a -to y -port DATAB",
         "E ECO: Node name x already exists in the netlist."},
        {"unknown source", "create_wirelut -name w1 -from nosuch -to y -port DATAB",
         "E ECO: Output signal with name nosuch cannot be found in the netlist."},
        {"unknown destination", "create_wirelut -name w2 -from x -to nosuch -port DATAB",
         "E ECO: Node with name nosuch cannot be found in the netlist."},
        {"unknown port", "create_wirelut -name w3 -from x -to y -port NOPORT",
         "E ECO: Could not find WYSIWYG port NOPORT on the placed node y. If a new signal needs to be introduced to "
         "an FF or LUT, unplace it with unplace_node first, make the connections, and place it with place_node. "},
        {"occupied site", "create_wirelut -name w4 -from x -to y -port DATAB -location X1Y1N0",
         "W Failed to place node w4 due to no empty location found."},
        {"no location", "create_wirelut -name w5 -from x -to y -port DATAB -location nowhere",
         "W Failed to place node w5 due to invalid placement location \"nowhere\"."},
        {"site of another kind", "create_wirelut -name w6 -from x -to y -port DATAB -location X1Y0N1",
         "W Failed to place node w6 due to non-LAB location for a LAB node."},
    };
    const std::string before = state();
    const LINES log_before = log_lines();
    const std::string depth = result("eco checkpoint");
    for (const CASE& c : cases) {
        const std::size_t mark = suite_test::messages().size();
        const suite_test::TCL_RESULT r = eval(c.script);
        EXPECT_EQ(TCL_OK, r.code) << c.what << ": " << r.result;
        EXPECT_EQ("", r.result) << c.what;
        const LINES posted = posted_since(mark);
        ASSERT_GE(posted.size(), 2u) << c.what;
        EXPECT_EQ(c.first, posted.front()) << c.what;
        EXPECT_EQ("E ECO: create_wirelut command failed.", posted.back()) << c.what;
        EXPECT_EQ(before, state()) << c.what;
        EXPECT_EQ(log_before, log_lines()) << c.what;
        EXPECT_EQ(depth, result("eco checkpoint")) << c.what;
    }
    // The undo stack still reaches back past them.
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(nullptr, get_node_by_name("k"));
}

TEST_F(EcoNodeCommandsTest, WithoutADesignCreateWireLutUndoesNothingAndSaysSo) {
    ASSERT_EQ(TCL_OK, eval("eco unload_design").code);
    const std::size_t mark = suite_test::messages().size();
    EXPECT_EQ(TCL_ERROR, eval("create_wirelut -name w -from x -to y -port DATAB").code);
    EXPECT_EQ(LINES{"ECO: create_wirelut command failed."}, errors_since(mark));
    EXPECT_TRUE(log_lines().empty());
}

// ---- remove_node -----------------------------------------------------------------------------

// Removing n leaves u, which only n fed, unplaced among the changed nodes:
// it goes too. A node unplaced and changed before stays.
TEST_F(EcoNodeCommandsTest, RemoveNodeDeletesTheNodesItsRemovalLeftUnplaced) {
    ASSERT_EQ("1", result("eco add_node keep lut"));
    suite_test::clear_calls();
    const suite_test::TCL_RESULT r = eval("remove_node -name n");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    EXPECT_EQ(nullptr, get_node_by_name("n"));
    EXPECT_EQ(nullptr, get_node_by_name("u"));
    EXPECT_FALSE(m_design->atom("u")->is_linked());
    EXPECT_NE(nullptr, get_node_by_name("keep"));
    EXPECT_EQ(nullptr, m_design->iterm("f", CDB_IPORT_D)->get_source());
    EXPECT_EQ(LINES{row_line(make_node_change_table("Remove", "n", "LUT"))}, log_lines());
    // keep is still unplaced: legalization waits for it.
    EXPECT_TRUE(ftcl_eco_last_legalize_deferred());

    // Once nothing is left unplaced, the removal is implemented.
    ASSERT_EQ(TCL_OK, eval("remove_node -name keep").code);
    suite_test::clear_calls();
    ASSERT_EQ(TCL_OK, eval("remove_node -name f").code);
    EXPECT_FALSE(ftcl_eco_last_legalize_deferred());
    EXPECT_FALSE(suite_test::calls("VCM::implement").empty());
    EXPECT_EQ((LINES{row_line(make_node_change_table("Remove", "n", "LUT")),
                     row_line(make_node_change_table("Remove", "keep", "LUT")),
                     row_line(make_node_change_table("Remove", "f", "FF"))}),
              log_lines());

    // The name reaches the eco word as it is.
    ASSERT_EQ(TCL_OK, eval("remove_node -name {odd{1}$v[3]}").code);
    EXPECT_EQ(nullptr, get_node_by_name("odd{1}$v[3]"));
    EXPECT_EQ(row_line(make_node_change_table("Remove", "odd{1}$v[3]", "LUT")), log_lines().back());
}

// A removal whose legalization fails is taken back whole, the nodes it
// deleted with it; the undo stack is as before.
TEST_F(EcoNodeCommandsTest, RemoveNodeRollsBackWhenLegalizationFails) {
    ASSERT_EQ("1", result("eco add_node k lut"));
    ASSERT_EQ("1", result("eco place_node k X1Y1N9"));
    const std::string before = state();
    const LINES log_before = log_lines();
    const std::string depth = result("eco checkpoint");
    // Removing n changes f's data input; f may not be touched.
    suite_test::script_default("VCM::is_timing_dont_touch(f)", true);
    const suite_test::TCL_RESULT r = eval("remove_node -name n");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("", r.result);
    EXPECT_TRUE(has_line("Legalization failed"));
    EXPECT_EQ(before, state());
    EXPECT_EQ(log_before, log_lines());
    EXPECT_EQ(depth, result("eco checkpoint"));
    EXPECT_EQ(m_design->atom("n"), get_node_by_name("n"));
    EXPECT_EQ(m_design->atom("u"), get_node_by_name("u"));
    EXPECT_EQ(m_design->oterm("n", CDB_OPORT_COMBOUT), m_design->iterm("u", CDB_IPORT_DATAA)->get_source());
    // Earlier steps still undo.
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(nullptr, get_node_by_name("k"));
}

// Refusals change nothing and log nothing: a missing node, a node of
// another type, a node the engine may not change; so does the command
// without a design.
TEST_F(EcoNodeCommandsTest, RemoveAndUnplaceRefuseWhatTheyCannotTake) {
    ASSERT_EQ("1", result("eco add_node fresh lut"));
    struct CASE {
        const char* script;
        const char* error;  // "" for none
    };
    const CASE cases[] = {
        {"remove_node -name nope", "ECO: Node with name nope cannot be found in the netlist."},
        {"remove_node -name a~input", "ECO: Cannot remove node a~input since it is neither a LUT nor LAB FF."},
        {"remove_node -name ro|l", ""},
        {"unplace_node -name nope", "ECO: Node with name nope cannot be found in the netlist."},
        {"unplace_node -name o~output", "ECO: Cannot remove node o~output since it is neither a LUT nor LAB FF."},
        {"unplace_node -name u", "ECO: Node u is not placed."},
        {"unplace_node -name fresh", "ECO: Node fresh is not placed."},
    };
    const std::string before = state();
    const std::string depth = result("eco checkpoint");
    for (const CASE& c : cases) {
        const std::size_t mark = suite_test::messages().size();
        const suite_test::TCL_RESULT r = eval(c.script);
        EXPECT_EQ(TCL_ERROR, r.code) << c.script;
        EXPECT_EQ("", r.result) << c.script;
        EXPECT_EQ(*c.error ? LINES{c.error} : LINES{}, errors_since(mark)) << c.script;
        EXPECT_EQ(before, state()) << c.script;
        EXPECT_TRUE(log_lines().empty()) << c.script;
    }
    // The read-only node's word was tried: its checkpoint entry stays, as
    // for any refused word.
    EXPECT_EQ(std::to_string(std::stoi(depth) + 1), result("eco checkpoint"));
    EXPECT_NE(nullptr, get_node_by_name("ro|l"));

    ASSERT_EQ(TCL_OK, eval("eco unload_design").code);
    for (const char* script : {"remove_node -name n", "unplace_node -name y"}) {
        const std::size_t mark = suite_test::messages().size();
        EXPECT_EQ(TCL_ERROR, eval(script).code) << script;
        EXPECT_EQ(mark, suite_test::messages().size()) << script;
    }
    EXPECT_NE(CDB_ATOM_UNPLACED, m_design->atom("y")->get_location_index());
}

// ---- unplace_node ----------------------------------------------------------------------------

// The node leaves its site at once: no checkpoint, no legalization, one
// placement row naming where it stood.
TEST_F(EcoNodeCommandsTest, UnplaceNodeLogsWhereTheNodeStood) {
    const std::string depth = result("eco checkpoint");
    const std::string at = site_name(1, 1, 3);
    ASSERT_EQ(at, ftcl_eco_node_location_name(m_design->atom("y"), nullptr));
    suite_test::clear_calls();
    const suite_test::TCL_RESULT r = eval("unplace_node -name y");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    EXPECT_EQ(CDB_ATOM_UNPLACED, m_design->atom("y")->get_location_index());
    EXPECT_EQ(depth, result("eco checkpoint"));
    EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
    EXPECT_EQ(LINES{row_line(make_placement_change_table("y", "Unplaced from " + at))}, log_lines());
    // Now it is not placed; a register of the LAB goes the same way.
    EXPECT_EQ(TCL_ERROR, eval("unplace_node -name y").code);
    ASSERT_EQ(TCL_OK, eval("unplace_node -name r").code);
    EXPECT_EQ(row_line(make_placement_change_table("r", "Unplaced from " + site_name(1, 1, 1))), log_lines().back());
}

// ---- inside a legacy script ------------------------------------------------------------------

// In a legacy script a failed eco word is TCL_ERROR, and so is the command
// that evaluated it: the script stops there. Error suppression lets
// create_wirelut's failure pass (after its rollback); remove_node and
// unplace_node fail the script whatever the settings say.
class EcoNodeScriptTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        clear_log();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
    }
    void TearDown() override {
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        clear_log();
        FIT_ENV_TEST::TearDown();
    }
    static std::string script_file(const std::string& name, const std::string& text) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("korvane_eco_nodes_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoNodeScriptTest, OnlyCreateWireLutFailuresAreSuppressedInAScript) {
    struct CASE {
        const char* line;
        bool suppressible;
    };
    const CASE cases[] = {
        {"create_wirelut -name w -from nosuch -to y -port DATAB", true},
        {"remove_node -name nope", false},
        {"unplace_node -name nope", false},
    };
    int k = 0;
    for (const CASE& c : cases) {
        // The flag a script sets lasts for the process: the last run of
        // each case leaves it off for the tests after this one.
        for (const bool suppress : {true, false}) {
            SCOPED_TRACE(std::string(c.line) + (suppress ? " suppressed" : ""));
            suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
            open_placed_routed(b);
            ASSERT_FALSE(HasFatalFailure());
            PLACE_DB::get().initialize(m_env->get_atom_netlist());
            m_design->set_snapshot("final");
            ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
            const std::string before = suite_test::dump_design_state(KHD_ROOT::get()->get_design());
            const std::string script =
                script_file("s" + std::to_string(k++) + ".tcl", std::string(c.line) + "\nset ::after 1\n");
            m_tcl->eval("unset -nocomplain ::after");
            suite_test::TCL_RESULT r;
            {
                suite_test::SETTINGS_SCOPE s({{"ftcl_eco_suppress_errors", suppress ? "on" : "off"}});
                r = m_tcl->eval("eco process_script " + script);
            }
            const bool went_on = suppress && c.suppressible;
            EXPECT_EQ(went_on ? TCL_OK : TCL_ERROR, r.code) << r.result;
            EXPECT_EQ(went_on ? "1" : "0", r.result);
            EXPECT_EQ(went_on ? "1" : "0", m_tcl->eval("info exists ::after").result);
            EXPECT_EQ(nullptr, get_node_by_name("w"));
            EXPECT_EQ(before, suite_test::dump_design_state(KHD_ROOT::get()->get_design()));
            EXPECT_TRUE(log_lines().empty());
            m_tcl->eval("eco unload_design; delete_fitter_netlist");
            m_env.reset();
            m_cmp.reset();
            m_design.reset();
        }
    }
}

}  // namespace
