// The eco word get_info on a routed and timed design of the stand-in: its
// node, terminal, delay and slack keys, each answering or refusing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"
#include "suite/route/route_design.h"
#include "suite/tcl/vtcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;

// Counts the FTCL debug lines printed so far. Taken just before a call, the count is the start
// index for has_line_since, so a line left by an earlier case cannot satisfy a later one.
std::size_t debug_mark() { return suite_test::debug_lines("FTCL").size(); }

bool has_line_since(const std::string& line, std::size_t mark) {
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    for (std::size_t k = mark; k < lines.size(); ++k)
        if (lines[k] == line) return true;
    return false;
}

// Parses a Tcl result into its elements, so a test compares what a script would see and not how
// the list happens to be quoted.
std::vector<std::string> split_list(Tcl_Interp* interp, const std::string& list) {
    int count = 0;
    const char** elements = nullptr;
    // A text that is no list becomes one marker element holding that text. The caller's comparison
    // then fails and shows the bad text. Tcl allocates nothing on this path, so there is nothing
    // to free.
    if (Tcl_SplitList(interp, list.c_str(), &count, &elements) != TCL_OK) return {"<not a list: " + list + ">"};
    std::vector<std::string> out(elements, elements + count);
    // Tcl_SplitList puts the pointer array and the strings in one block. One Tcl_Free releases
    // both, and it must come after the strings are copied into out.
    Tcl_Free(reinterpret_cast<char*>(elements));
    return out;
}

// The words as one Tcl command, each word unchanged.
std::string command(const std::vector<std::string>& words) {
    // A new Tcl object starts with a reference count of zero. The reference taken here keeps it
    // alive until the matching decrement frees it. Building a list lets Tcl do the quoting: the
    // words gid and "odd {x} y" become gid {odd {x} y}, and an unbalanced brace is escaped with
    // backslashes.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const std::string& w : words) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(w.c_str(), -1));
    // The characters belong to the list object, so they are copied before the reference is
    // dropped.
    std::string text = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return text;
}

// The velp chain design (x -> a -> r1 -> r2 -> s -> u on brisa_s1, r1 and
// r2 unplaced interconnect registers) with: a logic cell named with braces
// and blanks, "odd {x} y", fed by a; the bypass register bp fed by it and
// clocked by clk; bp_open, a bypass register without data; a logic cell
// "half{ b" with an unbalanced brace; and the partition "part" over the box
// p holding p|l. Routed, loaded and timed.
class EcoGetInfoTest : public ECO_SESSION_TEST {
protected:
    // Builds the design in dependency order: netlist and placement, global clock marks, device
    // bundle, prefit, routing, eco load, then timing. A fatal failure at any assertion here keeps
    // the test body from running on a half-built session.
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure is
        // checked here before its session is used.
        if (HasFatalFailure()) return;
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = std::filesystem::temp_directory_path() / ("korvane_eco_get_info_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);

        DESIGN_BUILDER b = suite_test::velp_chain_design();
        b.lcell("odd {x} y", 0xAAAA).lcell("half{ b", 0xAAAA).bypass_ff("bp").bypass_ff("bp_open");
        b.box("p", {{"in", true}}).lcell("p|l").partition("part", "p");
        // bp gets both data and clock, while bp_open gets the clock alone. The two differ in
        // whether their data input is routed, which is what print_bypass_ff is tested on. "half{
        // b" gets no connection, so its terminals are listed unconnected.
        b.connect("a", CDB_OPORT_COMBOUT, 0, "odd {x} y", CDB_IPORT_DATAA)
            .connect("odd {x} y", CDB_OPORT_COMBOUT, 0, "bp", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "bp", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "bp_open", CDB_IPORT_CLK);
        b.place("odd {x} y", "X4Y4N0").place("half{ b", "X4Y4N3").place("bp", "X6Y6N1").place("bp_open", "X6Y6N2");
        open(b);
        // The clock inputs are marked global before prefit and routing, so both steps work on pins
        // that already ask for the clock network.
        for (const char* ff : {"u", "bp", "bp_open"}) m_design->iterm(ff, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        // The routing call below takes its port map from the bundle singleton, so a bundle that
        // does not load ends the set-up here.
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), b.part()));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
        routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(
            suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error))
            << error;
        // The snapshot name and the placement database are both set before eco load_design, which
        // starts the eco session on this design.
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, eval("eco load_design").code);
        TDB_MANAGER* manager = TDB_MANAGER::get();
        // The timing netlist is built after routing and before the analysis that runs on it. The
        // slack, delay and wns keys are tested against this timing state.
        ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
        ASSERT_TRUE(manager->run_analysis());
    }
    // Runs even when SetUp failed part way. The error_code form of remove_all reports a failure
    // without throwing, so the base TearDown is still reached.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        ECO_SESSION_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    CDB_ATOM_ITERM* iterm(const std::string& name, std::uint32_t port) const { return m_design->iterm(name, port); }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }

    // get_info itself on the operands as the eco command parses them: its
    // answer and the Tcl result, which starts as "untouched".
    std::pair<bool, std::string> direct(const std::vector<std::string>& operands) {
        // The parser gets the full command, so gid a is passed as eco, get_info, gid, a. Only the
        // call to get_info bypasses the eco command.
        std::vector<std::string> all{"eco", "get_info"};
        all.insert(all.end(), operands.begin(), operands.end());
        return run_parsed(all, get_info);
    }

    // Folder for the file print_bypass_ff writes; made in SetUp and removed with its contents in
    // TearDown.
    std::filesystem::path m_dir;
};

// Renders terminals in the order given. The order matters, because the expected lists are compared
// with the answers element by element.
std::vector<std::string> renderings(const std::vector<CDB_ATOM_ITERM*>& iterms) {
    std::vector<std::string> out;
    for (const CDB_ATOM_ITERM* t : iterms) out.push_back(iterm_to_string(t));
    return out;
}

// Runs one table of keys twice per row, first on get_info directly and then through the eco
// command. The rows share one design and run in order, so an edit made by a late row stays in
// force for the rows after it.
TEST_F(EcoGetInfoTest, KeysAnswerOrRefuse) {
    // Makes the wire LUT that the is_wirelut row asks about. Adding a node edits no terminal, so
    // the early rows for "-" and last_iterm still find none recorded.
    ASSERT_EQ("1", eval("eco add_node w wirelut").result);
    CDB_ATOM_NODE* odd = atom("odd {x} y");
    CDB_ATOM_ITERM* odd_in = iterm("odd {x} y", CDB_IPORT_DATAA);
    // Also the expected tlp_iterms answer for r1: the key follows r1 through r2 to the input of s,
    // and does not stop at r2's data input.
    CDB_ATOM_ITERM* s_in = iterm("s", CDB_IPORT_DATAA);
    std::vector<CDB_ATOM_ITERM*> odd_iterms;
    for (CDB_ATOM_ITERM* t : odd->iterms()) odd_iterms.push_back(t);
    std::vector<CDB_ATOM_ITERM*> half_iterms;
    for (CDB_ATOM_ITERM* t : atom("half{ b")->iterms()) half_iterms.push_back(t);
    // With a single terminal, an answer that failed to separate its elements could go unnoticed.
    ASSERT_GT(odd_iterms.size(), 1u);
    std::vector<std::string> odd_oterms;
    for (CDB_ATOM_OTERM* t : odd->oterms()) odd_oterms.push_back(oterm_to_string(t));

    // Read before the table runs. The wns_cost row comes ahead of the disconnect, so the value
    // still describes the same connections when it is compared.
    std::int64_t wns = 0;
    ASSERT_TRUE(ftcl_eco_get_wns_cost(&wns));
    VCM_DELAY_BUDGETS delays;
    ASSERT_TRUE(FTCL_ECO_VCM::get()->get_vcm()->get_current_delays_for_connection(s_in, delays));
    // Builds the delay answer by hand: the terminal, then one pair per budget. Budgets of 10 to 20
    // and 30 to 40 would give "{ (10, 20) (30, 40) }" after the name, and no budgets would give "{
    // }".
    std::string s_delays = iterm_to_string(s_in) + " {";
    for (const ZIZAD::DELAY_BUDGET& d : delays[s_in])
        s_delays += " (" + std::to_string(d.min) + ", " + std::to_string(d.max) + ")";
    s_delays += " }";
    const std::string written = (m_dir / "bypass.txt").string();
    // The routing element that carries s's sink.
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    // The parent of the sink in the routing tree is the element that drives it. A negative id
    // means no parent, so it is ruled out before is_routing_element and get_value use it.
    const int element = routing->parent(routing->get_sink_id(s_in));
    ASSERT_TRUE(element >= 0 && routing->is_routing_element(element));
    const DEV_GID element_gid = routing->get_value(element);
    // The routing graph is looked up by the id without its route bit, whereas set_location below
    // gets the id with the bit still set.
    const DYGR_ROUTE_ELEMENT* re =
        DMGR_UTILITY::get_current_device()->data().graph->get_dygr_route_element(element_gid & ~DEV_ROUTE_GID_BIT);
    const std::string on_element_xy = "X" + std::to_string(re->get_x()) + "Y" + std::to_string(re->get_y());
    // Held back as a function and run only by the last row, so the earlier rows see r2 unplaced.
    const auto put_r2_on_element = [&] {
        atom("r2")->set_location(
            element_gid, DMGR_UTILITY::get_current_device()->get_route_info()->get_dev_element_from_gid(element_gid));
    };
    // The parent folder is never created, so opening this file fails. The /dev/full row covers the
    // other failure, where the open works and the write does not.
    const std::string unopenable = (m_dir / "no_such_folder" / "bypass.txt").string();

    // One row: the operands, the expected outcome and what it leaves behind. An empty line or
    // result is not always a demand for silence; the loop below decides which fields are checked.
    struct CASE {
        std::vector<std::string> operands;
        bool ok;
        std::string result;                            // success: the text
        // Unset, written {}, means result is compared as plain text. An explicit empty vector is
        // set, and demands a list without elements, as in the fanout row of u.
        std::optional<std::vector<std::string>> list;  // success: the list elements instead
        std::string line;                              // a debug line the key prints ("" none)
        // Unlike line, an empty text here is checked: the call must then post no error at all.
        std::string posted;                            // an error it posts ("" none)
        std::function<void()> before;                  // run first when set
    };
    const std::string odd_name = "odd {x} y";
    // The expected values are computed while the table is built, before any row runs. Rows after
    // the disconnect must therefore spell out the changed state: fanout of a is expected with two
    // terminals early on and with only r1's input later.
    const std::vector<CASE> cases = {
        // A node, else an input terminal by the last-iterm rule.
        {{"gid", "a"},
         true,
         std::to_string(atom("a")->get_location_index()),
         {},
         "Found gid for node a=" + std::to_string(atom("a")->get_location_index()),
         "",
         nullptr},
        {{"gid", "s/DATAA"}, true, std::to_string(atom("s")->get_location_index()), {}, "", "", nullptr},
        {{"gid", "r1"}, true, "4294967295", {}, "Found gid for node r1=4294967295", "", nullptr},
        {{"gid", "nothing"},
         false,
         "",
         {},
         "Error: Node not found nothing",
         "Failed to find iterm: \"nothing\"",
         nullptr},
        // Before any terminal edit "-" names nothing.
        {{"gid", "-"}, false, "", {}, "Error: Node not found -", "Failed to find iterm: \"-\"", nullptr},
        {{"xy", "a"}, true, "X2Y1", {}, "Found gid for node a=X2Y1", "", nullptr},
        {{"xy", odd_name}, true, "X4Y4", {}, "", "", nullptr},
        {{"xy", "r1"}, true, "X-1Y-1", {}, "", "", nullptr},
        {{"xy", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"partition", "a"}, true, "root_partition", {}, "Partition for node a=root_partition", "", nullptr},
        {{"partition", "p|l"}, true, "part", {}, "", "", nullptr},
        {{"partition", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"print_bypass_ff", written}, true, "untouched", {}, "", "", nullptr},
        {{"print_bypass_ff", ""}, false, "", {}, "Error: must specify filename!", "", nullptr},
        // Neither a file that cannot be opened nor one that cannot be
        // written passes for written.
        {{"print_bypass_ff", unopenable},
         false,
         "",
         {},
         "Error: cannot write file " + unopenable,
         "ECO: Cannot write file \"" + unopenable + "\".",
         nullptr},
        {{"print_bypass_ff", "/dev/full"},
         false,
         "",
         {},
         "Error: cannot write file /dev/full",
         "ECO: Cannot write file \"/dev/full\".",
         nullptr},
        // The wire LUT add_node made.
        {{"is_wirelut", "w"}, true, "1", {}, "", "", nullptr},
        {{"is_wirelut", "a"}, true, "0", {}, "", "", nullptr},
        {{"is_wirelut", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"is_timing_dt", "a"}, true, "0", {}, "", "", nullptr},
        {{"is_timing_dt", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"last_iterm"}, true, "", {}, "", "", nullptr},
        // Lists: one element per rendering, whatever the names hold.
        {{"tlp_iterms", "r1"}, true, "", renderings({s_in}), "ITERM: " + iterm_to_string(s_in), "", nullptr},
        {{"tlp_iterms", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"iterms", odd_name}, true, "", renderings(odd_iterms), "ITERM: " + iterm_to_string(odd_in), "", nullptr},
        {{"iterms", "half{ b"}, true, "", renderings(half_iterms), "", "", nullptr},
        {{"iterms", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"oterms", odd_name}, true, "", odd_oterms, "OTERM: " + odd_oterms.front(), "", nullptr},
        {{"oterms", "nothing"}, false, "", {}, "Error: Node not found nothing", "", nullptr},
        {{"fanout", "a"}, true, "", renderings({iterm("r1", CDB_IPORT_D), odd_in}), "", "", nullptr},
        // An output without loads: an empty list.
        {{"fanout", "u"}, true, "", std::vector<std::string>{}, "", "", nullptr},
        {{"fanout", "nothing"}, false, "", {}, "Error: Oterm not found nothing", "", nullptr},
        {{"remove_node_delay", "nothing"}, false, "", {}, "Failed to find node: nothing", "", nullptr},
        {{"delay", "s/DATAA"}, true, s_delays, {}, "", "", nullptr},
        {{"delays", "nothing/DATAA"},
         false,
         "",
         {},
         "Failed to find iterm: nothing/DATAA",
         "Failed to find iterm: \"nothing/DATAA\"",
         nullptr},
        {{"slack", "setup", "u"},
         true,
         std::to_string(ftcl_eco_get_input_setup_slack(iterm("u", CDB_IPORT_D))),
         {},
         "",
         "",
         nullptr},
        {{"output_slack", "hold", "a"},
         true,
         std::to_string(ftcl_eco_get_output_hold_slack(m_design->oterm("a", CDB_OPORT_COMBOUT))),
         {},
         "",
         "",
         nullptr},
        {{"input_slack", "both", "u"}, false, "", {}, "Error: must specify setup or hold", "", nullptr},
        {{"wns_cost"}, true, std::to_string(wns), {}, "", "", nullptr},
        {{"iterm_driver", odd_name + "/DATAA"},
         true,
         oterm_to_string(m_design->oterm("a", CDB_OPORT_COMBOUT)),
         {},
         "",
         "",
         nullptr},
        {{"fanin", "r2"}, true, oterm_to_string(m_design->oterm("r1", CDB_OPORT_Q)), {}, "", "", nullptr},
        {{"iterm_driver", "nothing/DATAA"},
         false,
         "",
         {},
         "Failed to find iterm: nothing/DATAA",
         "Failed to find iterm: \"nothing/DATAA\"",
         nullptr},
        // s is fed by the interconnect register r2: its data input; a is not
        // fed by one.
        {{"velp_driver", "s/DATAA"}, true, iterm_to_string(iterm("r2", CDB_IPORT_D)), {}, "", "", nullptr},
        {{"velp_driver", "a/DATAA"}, true, "", {}, "", "", nullptr},
        {{"velp_driver", "nothing/DATAA"},
         false,
         "",
         {},
         "Failed to find iterm: nothing/DATAA",
         "Failed to find iterm: \"nothing/DATAA\"",
         nullptr},
        {{"node_name", std::to_string(odd->get_id())}, true, odd->get_string_hpath(), {}, "", "", nullptr},
        {{"node_name", std::to_string(atom("p|l")->get_id())},
         true,
         atom("p|l")->get_string_hpath(),
         {},
         "",
         "",
         nullptr},
        // Ids that name no atom, and texts that are no id, never a guess.
        {{"node_name", "4294967295"}, false, "", {}, "Failed to find atom by id: 4294967295", "", nullptr},
        {{"node_name", "abc"}, false, "", {}, "Failed to find atom by id: abc", "", nullptr},
        {{"node_name", std::to_string(odd->get_id()) + "x"}, false, "", {}, "", "", nullptr},
        {{"node_name", "-1"}, false, "", {}, "Failed to find atom by id: -1", "", nullptr},
        {{"node_name", ""}, false, "", {}, "Failed to find atom by id: ", "", nullptr},
        {{"no_such_key", "a"}, false, "", {}, "Unsupported key no_such_key", "", nullptr},
        // Once a terminal was disconnected, "-" and last_iterm name it.
        {{"last_iterm"},
         true,
         iterm_to_string(odd_in),
         {},
         "",
         "",
         [&] {
             // The name holds braces and blanks, so the command is built as a list. This edit
             // records the terminal behind "-" and last_iterm, and leaves it without a driver,
             // which is why iterm_driver then answers an empty text.
             EXPECT_EQ("1", eval(command({"eco", "disconnect", odd_name + "/DATAA"})).result);
         }},
        {{"gid", "-"}, true, std::to_string(odd->get_location_index()), {}, "", "", nullptr},
        {{"iterm_driver", "-"}, true, "", {}, "", "", nullptr},
        {{"fanout", "a"}, true, "", renderings({iterm("r1", CDB_IPORT_D)}), "", "", nullptr},
        // An interconnect register on a routing element stands at its tile.
        {{"xy", "r2"}, true, on_element_xy, {}, "", "", put_r2_on_element},
    };
    for (const CASE& c : cases) {
        const std::string what = command(c.operands);
        // Run before the counts are taken, so messages and debug lines of the edit itself are not
        // charged to the key under test.
        if (c.before) c.before();
        const std::size_t errors = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        const std::size_t mark = debug_mark();
        const std::pair<bool, std::string> answer = direct(c.operands);
        EXPECT_EQ(c.ok, answer.first) << what;
        const std::vector<std::string> posted = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        if (c.posted.empty()) {
            EXPECT_EQ(errors, posted.size()) << what;
        } else {
            // Fatal, because back() on an empty vector is undefined. Exactly one new error is
            // required, so a duplicate post fails too.
            ASSERT_EQ(errors + 1, posted.size()) << what;
            EXPECT_EQ(c.posted, posted.back()) << what;
        }
        // An empty line means unchecked, not that the key prints nothing.
        if (!c.line.empty()) {
            EXPECT_TRUE(has_line_since(c.line, mark)) << what << ": " << c.line;
        }
        // A refusal sets no result (a posted error may leave the post's).
        if (!c.ok && c.posted.empty()) {
            EXPECT_EQ("untouched", answer.second) << what;
        }
        if (c.ok && c.list) {
            EXPECT_EQ(*c.list, split_list(m_tcl->interp(), answer.second)) << what;
        }
        if (c.ok && !c.list) {
            EXPECT_EQ(c.result, answer.second) << what;
        }

        // Through the eco command: TCL_OK, and a refusal answers an empty
        // result with its failure line.
        const std::size_t eco_mark = debug_mark();
        // The same operands go through the command, with a fresh mark so that only lines of this
        // second call count. The before step is not repeated, so both calls see the same design.
        std::vector<std::string> words{"eco", "get_info"};
        words.insert(words.end(), c.operands.begin(), c.operands.end());
        const suite_test::TCL_RESULT eco = eval(command(words));
        EXPECT_EQ(TCL_OK, eco.code) << what;
        // Checked both ways: a refusal must print the failure line and a success must not.
        EXPECT_EQ(!c.ok, has_line_since("ECO command failed: get_info", eco_mark)) << what;
        if (!c.ok) {
            EXPECT_EQ("", eco.result) << what;
        }
        if (c.ok && c.list) {
            EXPECT_EQ(*c.list, split_list(m_tcl->interp(), eco.result)) << what;
        }
        // "untouched" is the starting result that direct sets up, so it says nothing about the
        // result of the eco command and is left out here.
        if (c.ok && !c.list && c.result != "untouched") {
            EXPECT_EQ(c.result, eco.result) << what;
        }
    }
    // Only the supported bypass register whose data input is routed.
    EXPECT_EQ("bp\n", suite_test::read_file(written));
}

}  // namespace
