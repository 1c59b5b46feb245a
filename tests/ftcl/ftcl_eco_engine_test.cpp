// The ECO change engine on the stand-in's designs: the engine object over
// the editor, the dispatcher's checkpoints, the terminal queries and
// predicates, unique names and the last input terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/route/route_design.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;

// Compares whole lines, so the expected text must match a debug line from start to end, tabs and
// counts included. A test that knows just the beginning of a message has to search by prefix
// itself, as RefusedEditsChangeNothing does.
bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// Holds one Tcl interpreter per test beside the design environment of the base class. Tests drive
// the engine by script through eval and result, then look at the same atoms directly through
// m_design, so a script's answer and its real effect on the netlist are checked apart.
class EcoEngineTest : public suite_test::FIT_ENV_TEST {
protected:
    // The settings are reset before the interpreter exists and before a design is loaded, because
    // an engine takes them over when it is created. If the eco package fails to load, the
    // assertion prints errorInfo from the same session, which holds the Tcl stack trace.
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        // The engine settings are process-wide: each test starts from theirs.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
    }
    // Goes in the reverse order of SetUp: the design is unloaded while the interpreter can still
    // run the command, then the session is destroyed, and the base class clears its environment
    // last.
    void TearDown() override {
        eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The order matters: the design must be open before the placement database can be initialised
    // from its netlist, and both must be in place before the eco package loads the design. Tests
    // that have to change something between these steps, such as the snapshot name, write them out
    // instead of calling this.
    void load(suite_test::DESIGN_BUILDER&& builder) {
        open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    }
    void load_small() { load(suite_test::small_placed_design()); }
    TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // Drops the return code, so a script that raises an error yields its error text here.
    // Comparing with "1" or "0" therefore also catches a command that failed outright. For several
    // commands joined by semicolons, the answer is that of the last one.
    std::string result(const std::string& script) { return eval(script).result; }
    CDB_ATOM_NODE* atom(const std::string& name) { return m_design->atom(name); }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoEngineTest, OptionTokensAreWholeCaseSensitiveWordsBetweenEveryComma) {
    struct CASE {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Two commas give three tokens, the middle one empty in "a,,b", and leading or trailing commas
    // give empty tokens at the ends. The empty text is the exception: it gives no token at all,
    // not one empty token.
    const CASE cases[] = {
        {"", {}},
        {"invert", {"invert"}},
        {"a,,b", {"a", "", "b"}},
        {",keep_routing,", {"", "keep_routing", ""}},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.tokens, ftcl_eco_split_options(c.text)) << c.text;
    // Three near misses in one string: "no_invert" must not count as "invert", "Global" must not
    // match "global", and the last token keeps its trailing blank, so it differs from
    // "keep_routing".
    const std::vector<std::string> tokens = ftcl_eco_split_options("no_invert,Global,keep_routing ");
    EXPECT_TRUE(ftcl_eco_option_present(tokens, "no_invert"));
    EXPECT_FALSE(ftcl_eco_option_present(tokens, "invert"));
    EXPECT_FALSE(ftcl_eco_option_present(tokens, "global"));
    EXPECT_FALSE(ftcl_eco_option_present(tokens, "keep_routing"));
}

TEST_F(EcoEngineTest, UnconnectedAndUnplacedNodesAsThePredicatesSeeThem) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u").ff("v").connect("x", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_DATAA);
    // w gets just one input and one output, and the next line connects both, y into w and w into
    // u. That makes it the fully connected logic cell of the table; a normal lcell such as x has
    // spare inputs that would count as unconnected.
    b.bare_atom(CDB_ATOM_KIND::LCELL, "w", {CDB_IPORT_DATAA}, {CDB_OPORT_COMBOUT}).place("w", "X1Y1N6");
    b.connect("y", CDB_OPORT_COMBOUT, 0, "w", CDB_IPORT_DATAA).connect("w", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_DATAB);
    b.box("bx", {{"in", true}});
    load(std::move(b));
    atom("v")->set_mode(401);  // an interconnect register
    struct CASE {
        const char* node;
        bool unconnected;
        bool unplaced;
        bool unplaced_skipping_velps;
    };
    // The columns are independent. x is placed yet counts as unconnected, while u and v are both
    // unconnected and unplaced. The last column differs from the one before it only for v, the
    // interconnect register, which the skipping form passes over.
    const CASE cases[] = {
        {"w", false, false, false},
        // x's unused inputs have no source.
        {"x", true, false, false},
        // u's other inputs have no source; it drives nothing.
        {"u", true, true, true},
        {"v", true, true, false},
        // Pins and boxes are never unplaced.
        {"a", false, false, false},
        {"bx", true, false, false},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.unconnected, ftcl_eco_is_unconnected_node(atom(c.node))) << c.node;
        EXPECT_EQ(c.unplaced, ftcl_eco_is_unplaced_node(atom(c.node), false)) << c.node;
        EXPECT_EQ(c.unplaced_skipping_velps, ftcl_eco_is_unplaced_node(atom(c.node), true)) << c.node;
    }
}

TEST_F(EcoEngineTest, EvaluatedCommandsAnswerOnlyForTclOk) {
    struct CASE {
        const char* command;
        bool ok;
        bool as_bool;
    };
    // "list abc" separates the two functions: the script succeeds, so the plain form says true,
    // but its result cannot be read as a truth value, so the boolean form says false. A script
    // that fails is false in both.
    const CASE cases[] = {
        {"expr 2", true, true},
        {"expr 0", true, false},
        {"list abc", true, false},
        {"error boom", false, false},
        {"no_such_command", false, false},
    };
    Tcl_Interp* interp = m_tcl->interp();
    for (const CASE& c : cases) {
        EXPECT_EQ(c.ok, ftcl_eco_tcl_eval(interp, c.command)) << c.command;
        EXPECT_EQ(c.as_bool, ftcl_eco_tcl_eval_bool(interp, c.command)) << c.command;
    }
    EXPECT_TRUE(has_line("TCL: 1 [error boom]"));
    // In the lines of the boolean form the first number is the answer, and the brackets hold a
    // code and the value read. "expr 2" gives 1 (0 2): true, no error, value 2. "list abc" gives 0
    // (1 0): its result could not be read, so the value stays 0 and the answer is false.
    EXPECT_TRUE(has_line("TCL: 1 (0 2) [expr 2]"));
    EXPECT_TRUE(has_line("TCL: 0 (1 0) [list abc]"));
}

TEST_F(EcoEngineTest, UniqueNamesCountOnAcrossBasesAndKeepTheirParent) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("top", {{"in", true}}).lcell("top|u1");
    load(std::move(b));
    std::string first;
    // An empty name is filled in with the generated one, which is why first can be parsed and
    // compared with the path of the returned instance name afterwards.
    const HDB_INSTANCE_NAME* made = ftcl_eco_get_unique_instance_name(first, "eco_wirelut");
    ASSERT_NE(nullptr, made);
    unsigned n = 0;
    // The starting number is read back instead of assumed, and the later checks count on from it.
    // Leading zeros do no harm, as %u reads decimal digits.
    ASSERT_EQ(1, std::sscanf(first.c_str(), "eco_wirelut_%u", &n)) << first;
    EXPECT_EQ(first, made->get_hpath_to_root());
    // Pads the number to at least four digits, so base "eco_wirelut" with 7 gives
    // "eco_wirelut_0007"; a number above 9999 simply gets longer.
    auto numbered = [](const char* base, unsigned k) {
        char text[64];
        std::snprintf(text, sizeof text, "%s_%04u", base, k);
        return std::string(text);
    };
    std::string second;
    EXPECT_EQ(numbered("eco_wirelut", n + 1), ftcl_eco_get_unique_instance_name(second, "eco_wirelut")->get_hpath_to_root());
    std::string third;
    // A different base still takes the next number: the counter is shared, so after n and n + 1
    // for eco_wirelut this one gets n + 2, not a fresh start.
    EXPECT_EQ(numbered("eco_duplicate", n + 2),
              ftcl_eco_get_unique_instance_name(third, "eco_duplicate")->get_hpath_to_root());
    // A taken leaf with a base moves on under the same parent.
    std::string taken = "top|u1";
    EXPECT_EQ("top|" + numbered("eco_wirelut", n + 3),
              ftcl_eco_get_unique_instance_name(taken, "eco_wirelut")->get_hpath_to_root());
    // A name the caller passed in is left as it was, even though the returned instance name is a
    // different one. Callers must use the returned name, not the string, when the wanted name was
    // taken.
    EXPECT_EQ("top|u1", taken);
    // Without a base a taken name is the existing one; an unknown parent
    // path names under the root.
    std::string existing = "top|u1";
    EXPECT_EQ(atom("top|u1")->get_instance_name(), ftcl_eco_get_unique_instance_name(existing, nullptr));
    std::string stray = "no|such|leaf";
    EXPECT_EQ("leaf", ftcl_eco_get_unique_instance_name(stray, nullptr)->get_hpath_to_root());
    // Nothing to name by: an empty name without a base, an empty leaf.
    std::string empty;
    EXPECT_EQ(nullptr, ftcl_eco_get_unique_instance_name(empty, nullptr));
    std::string no_leaf = "top|";
    EXPECT_EQ(nullptr, ftcl_eco_get_unique_instance_name(no_leaf, nullptr));
    std::string after;
    // The number is n + 4, directly after the n + 3 used under top. The four calls without a base
    // in between, two of which returned nothing, took no number from the counter.
    EXPECT_EQ(numbered("eco_clk_pulse", n + 4),
              ftcl_eco_get_unique_instance_name(after, "eco_clk_pulse")->get_hpath_to_root());
    using SPLIT = std::pair<std::string, std::string>;
    // The split is at the last separator, and the leaf is what follows it. In "a||c" the first bar
    // therefore stays with the parent, giving "a|" and "c"; a name without a bar has an empty
    // parent.
    EXPECT_EQ(SPLIT("a|b", "c"), ftcl_eco_split_instance_name("a|b|c"));
    EXPECT_EQ(SPLIT("", "c"), ftcl_eco_split_instance_name("c"));
    EXPECT_EQ(SPLIT("a|", "c"), ftcl_eco_split_instance_name("a||c"));
}

TEST_F(EcoEngineTest, BypassRegistersHaveExactlyAConnectedDataAndClock) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.lcell("src").io_in("clk").io_in("pin");
    // ok is the one register that must pass: its data comes from the cell src, its clock through
    // the buffer clk~input, and its output goes back to src.
    b.bypass_ff("ok");
    // Built from bare ports because the extra enable port is the point: it stays unconnected, and
    // its data and clock are wired like those of ok, yet the register must be refused.
    b.bare_atom(CDB_ATOM_KIND::FF, "enabled", {CDB_IPORT_D, CDB_IPORT_CLK, CDB_IPORT_ENA}, {CDB_OPORT_Q});
    b.bypass_ff("from_pin").bypass_ff("no_clock").bypass_ff("to_box");
    b.box("bx", {{"in", true}});
    for (const char* ff : {"ok", "enabled", "no_clock", "to_box"}) b.connect("src", CDB_OPORT_COMBOUT, 0, ff, CDB_IPORT_D);
    // from_pin takes its data straight from the pin atom, not from a logic cell, while its clock
    // is wired like that of ok. no_clock is left out of the clock loop below, and to_box later
    // drives an input of the box.
    b.connect("pin", CDB_OPORT_PORTOUT, 0, "from_pin", CDB_IPORT_D);
    for (const char* ff : {"ok", "enabled", "from_pin", "to_box"})
        b.connect("clk~input", CDB_OPORT_O, 0, ff, CDB_IPORT_CLK);
    b.connect("ok", CDB_OPORT_Q, 0, "src", CDB_IPORT_DATAA).connect("to_box", CDB_OPORT_Q, 0, "bx", 20, 0);
    load(std::move(b));
    struct CASE {
        const char* node;
        bool supported;
    };
    const CASE cases[] = {{"ok", true}, {"enabled", false}, {"from_pin", false}, {"no_clock", false}, {"to_box", false}};
    for (const CASE& c : cases) EXPECT_EQ(c.supported, ftcl_eco_is_supported_bypass_ff(atom(c.node))) << c.node;
}

TEST_F(EcoEngineTest, PortTerminalsResolveAcrossTheBoxAndOnlyReportAnInversionToClear) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("bx", {{"in", true}, {"out", false}}).lcell("bx|l");
    // Builds a path through the box: x drives the box input, bx|in carries it on to bx|l, and bx|l
    // drives bx|out. The inner port atoms are the ones whose terminals are resolved below.
    b.connect("x", CDB_OPORT_COMBOUT, 0, "bx", 20, 0).connect("bx|in", CDB_OPORT_PORTOUT, 0, "bx|l", CDB_IPORT_DATAA);
    b.connect("bx|l", CDB_OPORT_COMBOUT, 0, "bx|out", CDB_IPORT_D);
    load(std::move(b));
    CDB_ATOM_NODE* in = atom("bx|in");
    CDB_ATOM_NODE* out = atom("bx|out");
    CDB_ATOM_ITERM* out_d = out->get_input_term_by_type(CDB_IPORT_D, 0);
    ASSERT_NE(nullptr, out_d);
    // Without flag 5 an output port has no output terminal to stand for:
    // none (a name the user typed must not stop the shell). An output
    // terminal only resolves with the flag.
    EXPECT_EQ(nullptr, ftcl_eco_resolve_port_iterm(out_d));
    EXPECT_EQ(nullptr, ftcl_eco_resolve_port_oterm(in->get_preferred_oterm()));
    // The flag is set only now so that the same terminals can be asked before and after. With it,
    // the input of bx|out resolves to itself instead of to nothing.
    out->set_bit(5);
    in->set_bit(5);
    EXPECT_EQ(out_d, ftcl_eco_resolve_port_iterm(out_d));
    EXPECT_EQ(nullptr, ftcl_eco_resolve_port_oterm(in->get_preferred_oterm()));
    // A top-level pin: the output buffer's input, only when inverted; the
    // query leaves the inversion for the connect to clear.
    CDB_ATOM_NODE* pin = atom("o");
    pin->set_bit(5);
    CDB_ATOM_ITERM* pin_in = nullptr;
    for (CDB_ATOM_ITERM* t : pin->iterms()) pin_in = t;
    ASSERT_NE(nullptr, pin_in);
    CDB_ATOM_ITERM* obuf_in = m_design->iterm("o~output", CDB_IPORT_I);
    // Starts as true on purpose: the refused query must write false into it, so a caller that
    // reuses the variable does not act on an old answer. The second query, with the buffer input
    // inverted, sets it back to true.
    bool clear = true;
    EXPECT_EQ(nullptr, ftcl_eco_resolve_port_iterm(pin_in, &clear));
    EXPECT_FALSE(clear);
    obuf_in->set_invert(true);
    EXPECT_EQ(obuf_in, ftcl_eco_resolve_port_iterm(pin_in, &clear));
    EXPECT_TRUE(clear);
    EXPECT_TRUE(obuf_in->is_inverted());
}

TEST_F(EcoEngineTest, RoutingIsJudgedByTheDeepestNetlistItsDriverSitsIn) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    // The two boxes differ in the third argument: ro is read-only and rw is not. Both have an
    // inner cell driving their output port, and both feed the same sink in the top netlist, so the
    // driver's side alone decides the answer.
    b.box("ro", {{"out", false}}, false).lcell("ro|l").box("rw", {{"out", false}}).lcell("rw|l").lcell("sink");
    b.connect("ro|l", CDB_OPORT_COMBOUT, 0, "ro|out", CDB_IPORT_D).connect("rw|l", CDB_OPORT_COMBOUT, 0, "rw|out", CDB_IPORT_D);
    b.connect("ro", 3, 0, "sink", CDB_IPORT_DATAA).connect("rw", 3, 0, "sink", CDB_IPORT_DATAB);
    load(std::move(b));
    // The sink terminal sits in the writable top netlist in all three checks. DATAA is still
    // refused because its signal comes from ro|l inside the read-only box; looking only at the box
    // port ro on the top level would miss that.
    EXPECT_FALSE(ftcl_eco_is_routing_modifiable(m_design->iterm("sink", CDB_IPORT_DATAA)));
    EXPECT_TRUE(ftcl_eco_is_routing_modifiable(m_design->iterm("sink", CDB_IPORT_DATAB)));
    EXPECT_TRUE(ftcl_eco_is_routing_modifiable(m_design->iterm("x", CDB_IPORT_DATAA)));
}

TEST_F(EcoEngineTest, NewNamesBelongToThePartitionOfTheirParentPath) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("p", {{"in", true}}).lcell("p|l").partition("part", "p");
    load(std::move(b));
    struct CASE {
        const char* name;
        CDB_ATOM_NETLIST* netlist;
    };
    // The parent path need not name a box. For "p|l|deeper" the parent is the cell p|l, so the
    // name goes to the netlist that cell lives in, and "x|new" likewise goes to the top one. A
    // bare leaf has no parent and belongs to the top; an unknown parent gives no netlist.
    const CASE cases[] = {
        {"leaf", m_design->top()},
        {"p|new", m_design->netlist("p")},
        {"p|l|deeper", m_design->netlist("p")},
        {"x|new", m_design->top()},
        {"nowhere|new", nullptr},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.netlist, ftcl_eco_find_netlist_for_name(c.name)) << c.name;
    // Both arguments count. With the symbol of an input port, 7 is an input but 0x80000007, the
    // same number with the top bit set, is not; and 7 with the symbol of an output port is not one
    // either.
    EXPECT_TRUE(ftcl_eco_routing_port_is_input(7, m_design->iterm("x", CDB_IPORT_DATAA)->get_port_symbol()));
    EXPECT_FALSE(ftcl_eco_routing_port_is_input(0x80000007u, m_design->iterm("x", CDB_IPORT_DATAA)->get_port_symbol()));
    EXPECT_FALSE(ftcl_eco_routing_port_is_input(7, m_design->oterm("x", CDB_OPORT_COMBOUT)->get_port_symbol()));
}

// The last input terminal outlives deletes, undo and reloads: held by its
// logical port, it reads as none while its atom is gone.
TEST_F(EcoEngineTest, LastInputTerminalReadsAsNoneOnceItsNodeIsGone) {
    load_small();
    CDB_ATOM_ITERM* d = m_design->iterm("r", CDB_IPORT_D);
    ftcl_eco_set_last_iterm(d);
    EXPECT_EQ(d, ftcl_eco_find_iterm("-", true));
    EXPECT_EQ(d, ftcl_eco_find_iterm("", true));
    CDB_ATOM_NODE* r = atom("r");
    // Removing unlinks the atom but keeps the object, so the pointer r can be relinked below. The
    // stored terminal then resolves to the very same d again, without being set a second time.
    r->get_parent_netlist()->remove_node(r);
    EXPECT_EQ(nullptr, ftcl_eco_find_iterm("-", false));
    EXPECT_EQ(std::vector<std::string>{"Failed to find iterm: \"-\""}, suite_test::message_texts(MSG_POST_TYPE_ERROR));
    EXPECT_EQ("", result("eco get_info last_iterm"));
    r->get_parent_netlist()->relink_node(r);
    EXPECT_EQ(d, ftcl_eco_get_last_iterm());
    // A new design marker forgets it, and the last implement result.
    ftcl_eco_get_last_implement_result().status = VCM_IMPLEMENT_STATUS_NO_ROUTE;
    ftcl_eco_get_last_implement_result().created_atom_ids = {r->get_id()};
    ASSERT_EQ(TCL_OK, eval("eco unload_design; eco load_design").code);
    EXPECT_EQ(nullptr, ftcl_eco_get_last_iterm());
    EXPECT_EQ(VCM_IMPLEMENT_STATUS_OK, ftcl_eco_get_last_implement_result().status);
    EXPECT_TRUE(ftcl_eco_get_last_implement_result().created_atom_ids.empty());
}

TEST_F(EcoEngineTest, EditorStateFollowsTheSnapshotAndTakesTheSettingsAtCreation) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    // Opens the design without loading it into the eco package, because the snapshot name has to
    // be set before each load in the loop below.
    open(b);
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    struct CASE {
        const char* snapshot;
        VCM_STATE state;
    };
    const CASE cases[] = {{"planned", VCM_STATE::PLACED},
                          {"placed", VCM_STATE::PLACED},
                          {"routed", VCM_STATE::ROUTED},
                          {"final", VCM_STATE::ROUTED}};
    for (const CASE& c : cases) {
        m_design->set_snapshot(c.snapshot);
        // The checkpoint at the end makes the engine create its editor, which is when the state is
        // chosen; without it peek could still return null. An error in an earlier command would
        // stop the script, so TCL_OK covers all three, even the first unload with nothing loaded
        // yet.
        ASSERT_EQ(TCL_OK, eval("eco unload_design; eco load_design; eco checkpoint").code);
        ASSERT_NE(nullptr, FTCL_ECO_VCM::peek());
        EXPECT_EQ(c.state, FTCL_ECO_VCM::peek()->vcm_state()) << c.snapshot;
    }
    EXPECT_TRUE(has_line("Creating VCM using VCM_STATE::PLACED... (ss=placed)"));
    EXPECT_TRUE(has_line("Creating VCM using VCM_STATE::ROUTED... (ss=final)"));
    // Settings recorded while an engine lived reach the next one.
    ASSERT_EQ("1", result("eco disable_idat"));
    EXPECT_TRUE(FTCL_ECO_VCM::peek()->get_vcm()->get_implement_skip_iu2b2());
    // The live editor gets the option at once as 3. After the reload below it reads 0 on the new
    // editor, while the skip setting is carried over, so the two are not kept alike.
    EXPECT_EQ(3, FTCL_ECO_VCM::peek()->get_vcm()->get_implement_sta_option());
    ASSERT_EQ(TCL_OK, eval("eco unload_design; eco unload_design; eco load_design; eco checkpoint").code);
    EXPECT_EQ(0, FTCL_ECO_VCM::peek()->get_vcm()->get_implement_sta_option());
    EXPECT_TRUE(FTCL_ECO_VCM::peek()->get_vcm()->get_implement_skip_iu2b2());
    ASSERT_EQ("1", result("eco enable_ista; eco enable_idat"));
}

// Trial loops drop the editor's undo data under older stack entries: an
// undo that cannot reach its target changes nothing at all.
TEST_F(EcoEngineTest, RefusedUndoLeavesStackAndDesignAsTheyWere) {
    load_small();
    // Puts two entries on the stack, which the final checkpoint word reports as its depth.
    ASSERT_EQ("2", result("eco connect a b; eco connect c d; eco checkpoint"));
    CDB_ATOM_NODE* x = atom("x");
    const std::uint32_t before = x->get_location_index();
    // Moves x behind the engine's back, so a refused undo that restored even part of the design
    // would show as a changed location.
    x->set_location(before + 1, x->get_location_element());
    FTCL_ECO_VCM::peek()->get_vcm()->clear_checkpoint_data();
    struct CASE {
        const char* script;
        const char* result;
    };
    // Without an argument, with 0 and with 1, the undo must answer "0", and the depth must still
    // be 2 afterwards: a refusal may not pop entries either.
    const CASE cases[] = {{"eco undo", "0"}, {"eco undo 0", "0"}, {"eco undo 1", "0"}, {"eco checkpoint", "2"}};
    for (const CASE& c : cases) EXPECT_EQ(c.result, result(c.script)) << c.script;
    EXPECT_EQ(before + 1, x->get_location_index());
    EXPECT_TRUE(has_line("Cannot restore checkpoint 0: its undo data was dropped"));
    // Entries pushed after the clear undo as usual.
    ASSERT_EQ("3", result("eco connect e f; eco checkpoint"));
    // Worked through: x is at before + 1 when the third entry is pushed, then moves to before + 2.
    // The undo takes that entry back, so x returns to before + 1 and the depth drops from 3 to 2,
    // while the two older entries stay out of reach.
    x->set_location(before + 2, x->get_location_element());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before + 1, x->get_location_index());
    EXPECT_EQ("2", result("eco checkpoint"));
}

// ---- the parsers and the dispatcher over the editor ----------------------------------

// Every linked node with the sources of its inputs and its location: what
// an undo must give back.
std::vector<std::string> netlist_state(CDB_ATOM_NETLIST* netlist) {
    std::vector<std::string> lines;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        std::string line = node->get_string_hpath() + "@" + std::to_string(node->get_location_index());
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
            line += " " + std::to_string(iterm->get_port_type()) + (iterm->is_inverted() ? "~" : "") + "<" +
                    (src != nullptr ? src->get_node()->get_string_hpath() : "-");
        }
        lines.push_back(line);
    }
    return lines;
}

TEST_F(EcoEngineTest, ConnectTakesItsFlagsFromTheOptionsElseFromTheTerminal) {
    load_small();
    CDB_ATOM_ITERM* d = m_design->iterm("r", CDB_IPORT_D);
    struct CASE {
        const char* options;
        bool inverted_before;
        bool inverted;
        bool rip_up;
    };
    // With no option the terminal keeps the inversion it had. "invert" wins when both words are
    // given. The last row shows that "Invert" with a capital is ignored while the keep_routing
    // after the empty token still counts. The old routing is ripped up unless keep_routing is
    // given.
    const CASE cases[] = {
        {"", false, false, true},
        {"", true, true, true},
        {"invert", false, true, true},
        {"invert,no_invert", false, true, true},
        {"no_invert", true, false, true},
        {"keep_routing", false, false, false},
        {"Invert,,keep_routing", false, false, false},
    };
    // The two sources take turns because connecting a terminal to the source it already has does
    // nothing and would log no disconnect. With seven cases the last index is 6, so y drives r/D
    // when the loop ends, which the check after it relies on.
    const char* sources[] = {"y", "x"};
    int k = 0;
    for (const CASE& c : cases) {
        d->set_invert(c.inverted_before);
        suite_test::clear_calls();
        const char* src = sources[k++ % 2];
        EXPECT_EQ("1", result(std::string("eco connect ") + src + " r/D " + c.options)) << c.options;
        EXPECT_EQ(atom(src), d->get_source(CDB_TRAVERSE::LOCAL)->get_node()) << c.options;
        EXPECT_EQ(c.inverted, d->is_inverted()) << c.options;
        const std::vector<std::string> disconnects = suite_test::calls("VCM::disconnect");
        ASSERT_EQ(1u, disconnects.size()) << c.options;
        EXPECT_NE(std::string::npos, disconnects[0].find(c.rip_up ? "true" : "false")) << disconnects[0];
    }
    // Already driven by that source: nothing happens, whatever the options.
    suite_test::clear_calls();
    const std::string depth = result("eco checkpoint");
    EXPECT_EQ("1", result("eco connect y r/D invert,global"));
    EXPECT_TRUE(suite_test::calls("VCM::").empty());
    EXPECT_TRUE(has_line("Already connected to src_oterm..."));
    // The connect that had nothing to do still answers "1" and still pushes an entry, so the depth
    // grows by one. An undo by count has to allow for such entries.
    EXPECT_EQ(std::to_string(std::stoi(depth) + 1), result("eco checkpoint"));
}

TEST_F(EcoEngineTest, RefusedEditsChangeNothing) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("p", {{"in", true}}).lcell("p|l").partition("part", "p");
    b.box("ro", {{"in", true}}, false).lcell("ro|l");
    load(std::move(b));
    const std::vector<std::string> before = netlist_state(m_design->top());
    struct CASE {
        const char* script;
        const char* line;
    };
    // The lines are beginnings only, as some messages go on with text that is not fixed.
    // ro|l/DATAA has no driver, so its disconnect reports that and not the read-only partition.
    // The empty text for clear_loc matches whatever was logged, so that row really checks only the
    // "0".
    const CASE cases[] = {
        {"eco connect zz r/D", "Failed to find oterm or iterm! (nil) 0x"},
        {"eco connect p|l x/DATAA", "Unable to create connection across different partitions: "},
        {"eco connect ro|l ro|l/DATAA", "Connection from ro|l to ro|l/DATAA is in a read-only partition"},
        {"eco disconnect ro|l/DATAA", "Already disconnected..."},
        {"eco disconnect zz/DATAA", "Failed to find iterm: zz/DATAA"},
        {"eco remove_node ro|l", "Node ro|l is read-only"},
        {"eco remove_node a", "Node a cannot be removed"},
        {"eco remove_node zz", "Failed to find node: zz"},
        {"eco clear_loc zz", ""},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ("0", result(c.script)) << c.script;
        bool seen = false;
        for (const std::string& line : suite_test::debug_lines("FTCL")) seen = seen || line.rfind(c.line, 0) == 0;
        EXPECT_TRUE(seen) << c.script;
    }
    // A query that fails leaves no result.
    EXPECT_EQ("", result("eco check_pl zz"));
    EXPECT_EQ(before, netlist_state(m_design->top()));
    // Only two of the refusals reach the user as posted errors: the input terminal and the node
    // that could not be found by disconnect and remove_node. The others are told through the debug
    // lines alone.
    EXPECT_EQ((std::vector<std::string>{"Failed to find iterm: \"zz/DATAA\"", "Failed to find node: \"zz\""}),
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    EXPECT_NE(nullptr, get_node_by_name("a"));
}

TEST_F(EcoEngineTest, DisconnectRecordsTheTerminalAndDashDisconnectsItOnce) {
    load_small();
    CDB_ATOM_ITERM* b_in = m_design->iterm("y", CDB_IPORT_DATAB);
    EXPECT_EQ("1", result("eco disconnect y/DATAB"));
    EXPECT_EQ(nullptr, b_in->get_source(CDB_TRAVERSE::LOCAL));
    EXPECT_EQ(b_in, ftcl_eco_get_last_iterm());
    // connect gives "-" no meaning; a second disconnect finds nothing to do.
    EXPECT_EQ("0", result("eco connect x -"));
    EXPECT_EQ("0", result("eco disconnect -"));
    EXPECT_TRUE(has_line("Already disconnected..."));
    // After an undo the terminal is the same one, connected again; once its
    // node is removed "-" names nothing.
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(b_in, ftcl_eco_get_last_iterm());
    EXPECT_EQ("1", result("eco disconnect -"));
    EXPECT_EQ("1", result("eco remove_node y"));
    EXPECT_EQ("0", result("eco disconnect -"));
    EXPECT_EQ(nullptr, ftcl_eco_get_last_iterm());
}

TEST_F(EcoEngineTest, DisconnectTlpTakesTheSharedSinksKeepingRoutingOnlyForTheNamedOne) {
    // p and q take a over one data pin of their ALE.
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").shared_pin_ale("p", "q", "a~input", CDB_OPORT_O, "X1Y1").place("a~input", "X1Y0N1");
    open_placed_routed(b);
    // A fatal failure inside a helper only leaves the helper, so this check is needed to stop the
    // test before it uses a design that was not built.
    ASSERT_FALSE(HasFatalFailure());
    m_design->set_snapshot("routed");
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    CDB_ATOM_ITERM* p = m_design->iterm("p", CDB_IPORT_DATAA);
    CDB_ATOM_ITERM* q = m_design->iterm("q", CDB_IPORT_DATAA);
    // The list holds the other sinks on the shared pin and not the terminal asked about, so a
    // caller has to handle p itself.
    ASSERT_EQ(std::vector<CDB_ATOM_ITERM*>{q}, ftcl_eco_get_shared_tlp_iterms(p));
    suite_test::clear_calls();
    EXPECT_EQ("1", result("eco disconnect p/DATAA keep_routing,disconnect_tlp"));
    EXPECT_EQ(nullptr, p->get_source(CDB_TRAVERSE::LOCAL));
    EXPECT_EQ(nullptr, q->get_source(CDB_TRAVERSE::LOCAL));
    // The flag is the rip-up choice: false keeps the routing for p, which the command named, and
    // true rips it up for q, which was only taken along. The named terminal goes first.
    EXPECT_EQ((std::vector<std::string>{"VCM::disconnect(p.DATAA[0], false)", "VCM::disconnect(q.DATAA[0], true)"}),
              suite_test::calls("VCM::disconnect"));
}

TEST_F(EcoEngineTest, UndoGivesBackEveryDepthAfterMixedEdits) {
    load_small();
    // x and r carry location constraints, which clear_loc drops.
    FMAIN_LOCKED_CONSTRAINT at;
    at.x = 1;
    at.y = 1;
    at.sub = 0;
    for (const char* name : {"x", "r"})
        m_env->get_design()->get_or_create_atom_location_constraint(atom(name)->get_id())->set_locked_constraint(at);
    // The design as a snapshot holds it and what a snapshot lacks (the last
    // input terminal outlives undo by design: left out).
    const auto state = [&] {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(),
                                             {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               testing::PrintToString(netlist_state(m_design->top()));
    };
    // states[i] is the design after i edits, and states[0] the one before the first. An index is
    // therefore also the stack depth to undo to, as long as each edit pushes exactly one entry.
    std::vector<std::string> states{state()};
    const char* edits[] = {"eco connect y r/D invert", "eco clear_loc x", "eco disconnect x/DATAB",
                           "eco remove_node s", "eco clear_loc r", "eco connect r x/DATAA keep_routing",
                           "eco remove_node y"};
    for (const char* edit : edits) {
        ASSERT_EQ("1", result(edit)) << edit;
        states.push_back(state());
        // An edit without a visible effect would make the undo check for it empty, so neighbouring
        // states have to differ.
        EXPECT_NE(states[states.size() - 2], states.back()) << edit;
    }
    EXPECT_EQ(nullptr, get_node_by_name("s"));
    // With seven edits the depths are 5, 3 and 1, so each undo takes back two entries in one go.
    // The index is a signed int because it steps from 1 to -1 to end the loop; an unsigned one
    // would wrap round.
    for (int depth = static_cast<int>(std::size(edits)) - 2; depth >= 0; depth -= 2) {
        EXPECT_EQ("1", result("eco undo " + std::to_string(depth))) << depth;
        EXPECT_EQ(states[static_cast<std::size_t>(depth)], state()) << depth;
        EXPECT_EQ(std::to_string(depth), result("eco checkpoint"));
    }
    // Names come back with their nodes.
    EXPECT_EQ(atom("s"), get_node_by_name("s"));
    EXPECT_EQ(atom("y"), get_node_by_name("y"));
}

TEST_F(EcoEngineTest, CheckPlacementIsAQueryAndRefusesUnplacedNodes) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load(std::move(b));
    const TCL_RESULT unplaced = eval("eco check_pl u");
    EXPECT_EQ(TCL_OK, unplaced.code);
    EXPECT_EQ("", unplaced.result);
    EXPECT_TRUE(has_line("ERROR: can't check placement of unplaced node!"));
    // The three words are spellings of the same query. Whether x is legal depends on the design,
    // so only the form of the answer is checked: "0" or "1", never empty as for the unplaced node.
    for (const char* word : {"check_pl", "check_lab", "check_placement_legality"}) {
        const std::string answer = result(std::string("eco ") + word + " x");
        EXPECT_TRUE(answer == "0" || answer == "1") << word << ": " << answer;
    }
    // The depth is still 0 after four queries, one of them refused: unlike edit words, a query
    // pushes no entry.
    EXPECT_EQ("0", result("eco checkpoint"));
}

TEST_F(EcoEngineTest, LegalizeDefersWhileAChangedNodeIsUnplacedAndSaysSo) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u").ff("v");
    load(std::move(b));
    atom("v")->set_mode(401);  // an interconnect register
    // v changes but, an interconnect register, defers nothing.
    ASSERT_EQ("1", result("eco connect x v/D"));
    ASSERT_EQ("1", result("eco legalize"));
    EXPECT_FALSE(ftcl_eco_last_legalize_deferred());
    ASSERT_EQ("1", result("eco connect x u/DATAA"));
    // The skipping form leaves out v, and it is the form that matches what legalize waits for. The
    // default form lists both nodes, v before u, in the order in which they were changed.
    EXPECT_EQ(std::vector<CDB_ATOM_NODE*>{atom("u")}, ftcl_eco_get_unplaced_modified_nodes(true));
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{atom("v"), atom("u")}), ftcl_eco_get_unplaced_modified_nodes());
    suite_test::clear_calls();
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_TRUE(ftcl_eco_last_legalize_deferred());
    EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
    EXPECT_TRUE(has_line("Deferring legalization until the following nodes have been placed:"));
    EXPECT_TRUE(has_line("\tu"));
    EXPECT_TRUE(has_line("ECO modified but did not connect node u"));
    // Waiting is not a failure: the status stays OK and only the flags value 1 tells a caller that
    // nothing was implemented. Code that looks at the status alone would take the change for
    // finished.
    VCM_RESULT deferred = legalize(FTCL_ECO_VCM::get(), nullptr);
    EXPECT_EQ(VCM_IMPLEMENT_STATUS_OK, deferred.status);
    EXPECT_EQ(1, deferred.flags);
    // Placed, the next legalize implements everything pending.
    const std::uint32_t free_site = atom("y")->get_location_index();
    ASSERT_EQ("1", result("eco remove_node y"));
    ASSERT_TRUE(FTCL_ECO_VCM::get()->set_location(atom("u"), free_site));
    suite_test::clear_calls();
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_FALSE(ftcl_eco_last_legalize_deferred());
    EXPECT_FALSE(suite_test::calls("VCM::implement").empty());
    // The option words set the flags; the setting's default turns
    // aggressive routability back on at every legalize.
    EXPECT_EQ("1", result("eco legalize report_no_routes"));
    EXPECT_TRUE(FTCL_ECO_VCM::peek()->report_no_routes);
    EXPECT_TRUE(FTCL_ECO_VCM::peek()->aggressive_routability);
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_FALSE(FTCL_ECO_VCM::peek()->report_no_routes);
}

// A word whose legalize fails leaves no trace: its entry goes, the design
// is as before, and the names it removed are found again.
TEST_F(EcoEngineTest, FailedAutoLegalizeRollsTheWordBackAndNamesFollow) {
    load_small();
    // From here each edit word also runs a legalize, so a word can fail after its edit was already
    // made. That is the case rolled back below.
    ASSERT_EQ("1", result("eco set_auto_legalize on"));
    ASSERT_EQ("1", result("eco connect y s/D"));
    ASSERT_EQ("1", result("eco checkpoint"));
    const std::vector<std::string> before = netlist_state(m_design->top());
    // Scripts the editor's answer for r, so the failure comes from a fixed cause and not from real
    // timing.
    suite_test::script_default("VCM::is_timing_dont_touch(r)", true);
    // Removing x changes r's data input; r may not be touched.
    EXPECT_EQ("0", result("eco remove_node x"));
    EXPECT_EQ(VCM_IMPLEMENT_STATUS_DONT_TOUCH_NODE, ftcl_eco_get_last_implement_result().status);
    EXPECT_EQ("1", result("eco checkpoint"));
    EXPECT_EQ(before, netlist_state(m_design->top()));
    // The rollback only marks the name lookup as out of date. The next search by name rebuilds it,
    // which is why the flag is clear right after x has been found.
    EXPECT_TRUE(ECO_NAME_LOOKUP::is_stale());
    EXPECT_EQ(atom("x"), get_node_by_name("x"));
    EXPECT_FALSE(ECO_NAME_LOOKUP::is_stale());
    // The same failure in batch mode leaves its text as the result.
    ASSERT_EQ("1", result("eco begin_batch_mode"));
    EXPECT_EQ("eco legalize: failed (incremental timing don't touch on an affected node)",
              result("eco remove_node x"));
    EXPECT_EQ("1", result("eco checkpoint"));
    // The one entry left is the connect made before the failures. Undoing it empties the stack,
    // which shows that neither failed remove_node left an entry behind.
    EXPECT_EQ("1", result("eco end_batch_mode; eco undo"));
    EXPECT_EQ("0", result("eco checkpoint"));
}

// An implement that makes a wire LUT lists it; legalize names it, so the
// words find it without the lookup being rebuilt.
TEST_F(EcoEngineTest, AWireLutThatImplementMakesIsFoundByItsName) {
    load_small();
    ASSERT_EQ("1", result("eco connect y s/D"));
    ASSERT_FALSE(ECO_NAME_LOOKUP::is_stale());
    // Makes the next implement create a cell of this name, as the real editor may do when it needs
    // a wire LUT. It has to be set after the connect and before the legalize that uses it.
    suite_test::script("VCM::implement wire LUT", {std::string("eco_wirelut_made")});
    ASSERT_EQ("1", result("eco legalize"));
    const std::vector<std::uint32_t>& created = ftcl_eco_get_last_implement_result().created_atom_ids;
    ASSERT_EQ(1u, created.size());
    CDB_ATOM_NODE* lut = get_node_by_name("eco_wirelut_made");
    ASSERT_NE(nullptr, lut);
    EXPECT_EQ(created[0], lut->get_id());
    EXPECT_TRUE(lut->is_lcell());
    // Still not out of date, so the new cell was added to the existing lookup. Had it been marked
    // stale, the search above would have found the cell through a rebuild and hidden a missing
    // entry.
    EXPECT_FALSE(ECO_NAME_LOOKUP::is_stale());
}

}  // namespace
