// The suite's scripted rapid-recompile package (rr): its script file, its
// journal and answers, and the atoms its commit creates and removes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using RrPackageTest = suite_test::WORLD_TEST;
using LINES = std::vector<std::string>;

// The reference goes straight to the script the package answers from, so a test can edit it after
// load_package and the next rr command sees the change.
suite::RR_SCRIPT& script() { return suite_test::rapid_recompile().rr_script; }

TEST_F(RrPackageTest, ScriptFilesReadWholeOrNotAtAll) {
    suite::RR_SCRIPT read;
    std::string error;
    // The text gives each member once and mixes both answer forms, a lone value and a list, with
    // integers and texts side by side.
    ASSERT_TRUE(suite::rr_read_script_text(
        R"({"answers": {"pre_check": 1, "check cloud_diff": [0, "x"]},
            "changed_partitions": ["root_partition", "p {1}"],
            "failures": {"diff_clouds": "no clouds"},
            "create": [{"kind": "LCELL", "name": "n", "location": "X1Y1N6", "in": [["DATAA", 0, "x/COMBOUT[0]"]]}],
            "remove": ["s"]})",
        "rr.json", &read, &error))
        << error;
    // A lone answer becomes a queue of one, and integers are kept as text: 1 is read as {"1"}, and
    // [0, "x"] as {"0", "x"}.
    EXPECT_EQ((std::deque<std::string>{"1"}), read.answers["pre_check"]);
    EXPECT_EQ((std::deque<std::string>{"0", "x"}), read.answers["check cloud_diff"]);
    EXPECT_EQ((std::set<std::string>{"root_partition", "p {1}"}), read.changed_partitions);
    EXPECT_EQ("no clouds", read.failures["diff_clouds"]);
    ASSERT_EQ(1u, read.create.size());
    EXPECT_EQ("X1Y1N6", read.create[0].location);
    ASSERT_EQ(1u, read.create[0].inputs.size());
    EXPECT_EQ("x/COMBOUT[0]", read.create[0].inputs[0].source);
    EXPECT_EQ(LINES{"s"}, read.remove);

    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE bad[] = {
        {R"({"answer": {}})", "rr.json:1: unknown member 'answer'"},
        {R"({"answers": {"pre_check": true}})", "rr.json:1: an answer is an integer or a text"},
        {R"({"create": [{"name": "n"}]})", "rr.json:1: a created atom needs its kind and name"},
        {"{\"create\": [{\"kind\": \"FF\", \"name\": \"n\",\n \"in\": [[\"D\", 0]]}]}",
         "rr.json:2: an input is [<port>, <index>, <source>]"},
        {R"({"remove": ["a"]} {})", ""},
    };
    for (const CASE& c : bad) {
        SCOPED_TRACE(c.text);
        suite::RR_SCRIPT kept;
        // The target starts out filled, so a reader that stored members as it met them would be
        // caught. In the last case "remove" has already been read as "a" when the surplus object
        // turns up, yet "kept" has to survive.
        kept.remove = {"kept"};
        EXPECT_FALSE(suite::rr_read_script_text(c.text, "rr.json", &kept, &error));
        // An empty expected text means that only the failure counts, not its wording.
        if (*c.error != '\0') {
            EXPECT_EQ(c.error, error);
        }
        EXPECT_EQ(LINES{"kept"}, kept.remove);
    }
    EXPECT_FALSE(suite::rr_read_script("/nonexistent/rr.json", &read, &error));
    EXPECT_EQ("cannot read /nonexistent/rr.json", error);
}

// The file the setting names is read again whenever the setting names
// another one (each project its own script); one that cannot be read fails
// the command with its reason.
TEST_F(RrPackageTest, TheNamedScriptFileIsReadWhenTheSettingNamesAnother) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvane_rr_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string first = (dir / "first.json").string();
    const std::string second = (dir / "second.json").string();
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before any command reads it.
    std::ofstream(first) << R"({"answers": {"pre_check": [0, 0]}})";
    std::ofstream(second) << R"({"answers": {"pre_check": 7}})";
    // One interpreter serves all three settings and the package is loaded once, so a changed
    // answer can only come from reading the script again.
    suite_test::TCL_SESSION tcl;
    {
        suite_test::SETTINGS_SCOPE s({{"suite_rr_script", first}});
        ASSERT_EQ(TCL_OK, tcl.eval("load_package rapid_recompile").code);
        // Only the first of the two queued zeros is used up. The other one is still waiting when
        // the setting changes, so the 7 below also shows that the old queue is dropped, not added
        // to.
        EXPECT_EQ("0", tcl.eval("rr pre_check").result);
    }
    {
        suite_test::SETTINGS_SCOPE s({{"suite_rr_script", second}});
        EXPECT_EQ("7", tcl.eval("rr pre_check").result);
        // The second script queued a single answer, so this call already falls back to the default
        // 1.
        EXPECT_EQ("1", tcl.eval("rr pre_check").result);
    }
    {
        suite_test::SETTINGS_SCOPE s({{"suite_rr_script", (dir / "missing.json").string()}});
        const suite_test::TCL_RESULT r = tcl.eval("rr pre_check");
        EXPECT_EQ(TCL_ERROR, r.code);
        EXPECT_EQ("Error: rr: cannot read " + (dir / "missing.json").string(), r.result);
    }
    std::filesystem::remove_all(dir);
}

// Every call is journalled as its words; queries answer what was queued,
// then 1 (0 for a changed partition's skipped synthesis); failures answer
// TCL_ERROR by command text or first word.
TEST_F(RrPackageTest, CallsAreJournalledAndAnsweredFromTheScript) {
    suite_test::TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("load_package rapid_recompile").code);
    // Two answers for three calls below: "0", then "many", then the default 1 once the queue is
    // empty.
    script().answers["check cloud_diff"] = {"0", "many"};
    script().changed_partitions = {"p {1}"};
    script().failures["debug_dump"] = "no dumps";
    // This key is a whole command, so it must fail only that one: get_info cloud_html still
    // succeeds below. The debug_dump key is a first word and matches whatever arguments follow.
    script().failures["get_info cloud_dot cloud"] = "no dot";
    struct CASE {
        const char* command;
        int code;
        const char* result;
    };
    // The rows share one session and their order matters. ksyn_skipped answers 1 before
    // init_partition names the changed partition and 0 after it, and the repeated checks drain one
    // queue.
    const CASE cases[] = {
        {"rr pre_check", TCL_OK, "1"},
        {"rr init", TCL_OK, ""},
        {"rr get_info ksyn_skipped", TCL_OK, "1"},
        {"rr init_partition {p {1}}", TCL_OK, ""},
        {"rr get_info ksyn_skipped", TCL_OK, "0"},
        {"rr check cloud_diff", TCL_OK, "0"},
        {"rr check cloud_diff", TCL_OK, "many"},
        {"rr check cloud_diff", TCL_OK, "1"},
        {"rr debug_dump fibs-0", TCL_ERROR, "no dumps"},
        {"rr get_info cloud_dot cloud", TCL_ERROR, "no dot"},
        {"rr get_info cloud_html cloud.html", TCL_OK, ""},
        {"rr legalize", TCL_OK, "1"},
        {"rr frobnicate", TCL_ERROR, "Error: rr: unknown word \"frobnicate\""},
        {"rr init_partition a b", TCL_ERROR, "Error: rr: usage: rr init_partition <partition>"},
        {"rr", TCL_ERROR, "Error: rr: usage: rr <word> ?<argument> ...?"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        const suite_test::TCL_RESULT r = tcl.eval(c.command);
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.result, r.result);
    }
    const LINES journal = suite_test::rapid_recompile().rr_journal;
    // The bare "rr" has no words to record, so it is the one call missing from the journal. Calls
    // that fail are recorded too, such as the unknown word at index 12.
    ASSERT_EQ(std::size(cases) - 1, journal.size());
    // Tcl strips the outer braces before the command sees the name p {1}; the journal puts them
    // back, so an entry reads as it was typed.
    EXPECT_EQ("init_partition {p {1}}", journal[3]);
    EXPECT_EQ("frobnicate", journal[12]);
}

// "rr commit" removes and creates the scripted atoms: new ids from the
// counter, placed and connected; a script naming something that does not
// exist changes nothing.
TEST_F(RrPackageTest, CommitRemovesAndCreatesTheScriptedAtomsOrNothing) {
    // Placing x makes the part's device current.
    suite_test::DESIGN d = suite_test::DESIGN_BUILDER("duskar_t1")
                               .lcell("x")
                               .ff("s")
                               .connect("x", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_D)
                               .place("x", "X1Y1N0")
                               .build();
    suite_test::TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("load_package rapid_recompile").code);
    const std::size_t atoms = d.top()->size();

    script().create = {{"FF", "n", "X1Y1N1", {{"D", 0, "x/COMBOUT[0]"}}}};
    script().remove = {"s"};
    // The first input is valid and the second is not, so the commit meets the error partway
    // through an atom and must still leave nothing behind.
    script().create[0].inputs.push_back({"CLK", 0, "nosuch/COMBOUT[0]"});
    EXPECT_EQ("Error: rr: commit: no source \"nosuch/COMBOUT[0]\" for n", tcl.eval("rr commit").result);
    EXPECT_EQ(atoms, d.top()->size());
    // An equal count alone would also fit one atom removed and one created, so s and its
    // connection are checked as well.
    EXPECT_TRUE(d.atom("s")->is_linked());
    EXPECT_EQ(d.atom("x"), d.atom("s")->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());

    struct BAD {
        suite::RR_ATOM atom;
        const char* remove;
        const char* error;
    };
    // Each row breaks one thing. The first four name the existing s for removal, so s staying
    // linked proves that the removal did not go ahead of the failed creation. An empty location is
    // no error: the last two rows get past it to the input and the removal.
    const BAD bad[] = {
        {{"NOSUCH", "n", "", {}}, "s", "Error: rr: commit: unknown atom kind \"NOSUCH\" of n"},
        {{"FF", "x", "", {}}, "s", "Error: rr: commit: the name \"x\" is empty or taken"},
        {{"FF", "n", "X99Y99N0", {}}, "s", "Error: rr: commit: no site \"X99Y99N0\" for n"},
        {{"FF", "n", "", {{"DATAA", 0, "x/COMBOUT[0]"}}}, "s", "Error: rr: commit: n has no input DATAA[0]"},
        {{"FF", "n", "", {}}, "nosuch", "Error: rr: commit: no atom \"nosuch\" to remove"},
    };
    for (const BAD& b : bad) {
        SCOPED_TRACE(b.error);
        script().create = {b.atom};
        script().remove = {b.remove};
        EXPECT_EQ(b.error, tcl.eval("rr commit").result);
        EXPECT_EQ(atoms, d.top()->size());
        EXPECT_TRUE(d.atom("s")->is_linked());
    }

    // Read before the commit, so an atom numbered from the counter afterwards has at least this
    // id.
    const std::uint32_t next = CDB_ATOM_NODE::s_next_id;
    // The source "vcc" names no atom output; it ties the input to a constant, which is checked at
    // the end as a tie instead of a source.
    script().create = {{"FF", "n {1}", "X1Y1N1", {{"D", 0, "x/COMBOUT[0]"}, {"ENA", 0, "vcc"}}}};
    script().remove = {"s"};
    ASSERT_EQ(TCL_OK, tcl.eval("rr commit").code);
    // The design still hands out the removed atom, now unlinked from the netlist. With one atom
    // gone and one added, the count below stays the same.
    EXPECT_FALSE(d.atom("s")->is_linked());
    EXPECT_EQ(atoms, d.top()->size());
    CDB_ATOM_NODE* made = nullptr;
    // Searching the netlist itself also shows that the new atom was linked in under the top, with
    // its name kept verbatim, space and braces included.
    for (CDB_ATOM_NODE* node : d.top()->nodes(CDB_TRAVERSE::FLATTEN))
        if (node->get_string_hpath() == "n {1}") made = node;
    ASSERT_NE(nullptr, made);
    EXPECT_GE(made->get_id(), next);
    EXPECT_NE(CDB_ATOM_UNPLACED, made->get_location_index());
    EXPECT_EQ(d.atom("x"), made->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());
    EXPECT_EQ(CDB_ATOM_TIE_VCC, made->get_input_term_by_type(CDB_IPORT_ENA, 0)->get_tie());
}

}  // namespace
