// The ECO change log: the change tables' cells, the reconciliation of the
// automatic RAM rows, and the log following the change engine's checkpoints.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/base/journal.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/rdb/rdb.h"
#include "suite/route/vcm.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/suite/little_project.h"

namespace {

using ROWS = std::vector<ECO_TABLE_ROW>;

// The log is one object shared by the whole process, so rows left by one test would show up in the
// next. The row map and the list of heads go together: log_text looks up the rows of each listed
// head in the map by name.
void reset_log() {
    ftcl_eco_change_log().rows = KTL_HASH_LITE<std::string, ROWS>(60);
    ftcl_eco_change_log().logged_tables.clear();
}

// The log as text: each head's name and rows, in logging order.
std::vector<std::string> log_text() {
    std::vector<std::string> lines;
    // The list of heads gives the order of the tables. The rows are read from the map under the
    // head's name, not from the rows a head may carry itself.
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    for (const ECO_CHANGE_TABLE& head : log.logged_tables) {
        lines.push_back("[" + head.name + "]");
        for (const ECO_TABLE_ROW& row : log.rows.at(head.name)) {
            std::string line;
            // A bar closes each cell, the last one too, so an empty cell still shows as two bars
            // in a row.
            for (const std::string& c : row) line += c + "|";
            lines.push_back(line);
        }
    }
    return lines;
}

// The port is passed in lower case on purpose: the builder upper-cases it, so the expected rows
// read DATAB. Action, source, node and reason are what the cases vary.
ECO_CHANGE_TABLE conn(const char* action, const char* source, const char* node, const char* reason) {
    return make_connection_change_table(action, source, node, "datab", reason);
}
// These two texts are the reason cells that reconciliation tells apart: a row whose reason is AUTO
// gives way to another row for the same connection, while a USER row stays.
const char* const USER = "ECO";
const char* const AUTO = "Auto RAM ECO";

TEST(EcoChangeTables, EachBuilderMakesItsColumnsAndOneCurrentRow) {
    struct CASE {
        ECO_CHANGE_TABLE table;
        const char* name;
        std::vector<std::string> columns;
        ECO_TABLE_ROW row;
    };
    // The port is upper-cased as a whole, index suffix included: "DataA[1]x" becomes "DATAA[1]X".
    // Masks are printed as lower-case hex without padding, so 0 reads "0x0" and a 48-bit value
    // keeps its full width. A bar inside a name such as "a|n" is kept as it is.
    const CASE cases[] = {
        {make_node_change_table("Create", "a|n", "LUT"), RDB_ECO_NODE_CHANGES,
         {"Action", "Name", "Type", "Iteration"}, {"Create", "a|n", "LUT", "Current"}},
        {make_connection_change_table("Create", "src", "a|n", "DataA[1]x", "ECO"), RDB_ECO_CONNECTION_CHANGES,
         {"Action", "Source Output Signal", "Destination Node", "Destination Port", "Reason", "Iteration"},
         {"Create", "src", "a|n", "DATAA[1]X", "ECO", "Current"}},
        // Pin and setting change places in the row.
        {make_io_setting_change_table("pin", "Slew Rate", "1", "2"), RDB_ECO_IO_SETTING_CHANGES,
         {"I/O Setting", "Pin", "Original Value", "Changed Value", "Iteration"},
         {"Slew Rate", "pin", "1", "2", "Current"}},
        {make_lutmask_change_table("Modify", "n", 0, 0xFFFF0000FFFFULL, ""), RDB_ECO_LUTMAKS_CHANGES,
         {"Action", "Node", "Original Value", "Changed Value", "Iteration"},
         {"Modify", "n", "0x0", "0xffff0000ffff", "Current"}},
        {make_placement_change_table("a|n", "X1_Y2_N3"), RDB_ECO_PLACEMENT_CHANGES, {"Name", "Location", "Iteration"},
         {"a|n", "X1_Y2_N3", "Current"}},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.name, c.table.name);
        EXPECT_EQ(c.columns, c.table.columns) << c.name;
        // A row action belongs to query tables; the change builders leave it unset.
        EXPECT_FALSE(c.table.action.has_value()) << c.name;
        // The braces make a table of exactly one row, so an extra row from a builder fails here as
        // well as a wrong cell.
        EXPECT_EQ(ROWS{c.row}, c.table.rows) << c.name;
    }
}

TEST(EcoChangeTables, TheEquationIsUpperCasedTrimmedAndTestedForEmptinessBeforeThat) {
    struct CASE {
        const char* equation;
        const char* changed;
    };
    // The test for emptiness sees the equation as given, and trimming comes after it. Three blanks
    // are therefore not empty: they pass the test, are trimmed to nothing and leave the bare
    // parentheses of "0x8888()". A truly empty equation adds no parentheses.
    const CASE cases[] = {
        {"", "0x8888"},
        {"  a & !b\t", "0x8888(A & !B)"},
        {"   ", "0x8888()"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.changed, make_lutmask_change_table("Modify", "n", 0xABCDEF, 0x8888, c.equation).rows[0][3])
            << "'" << c.equation << "'";
    // Cell 2 is the original value. It never takes an equation, and its hex digits stay in lower
    // case although the equation's letters are raised.
    EXPECT_EQ("0xabcdef", make_lutmask_change_table("Modify", "n", 0xABCDEF, 1, "").rows[0][2]);
}

// Runs the log without a Tcl session or a loaded design. The log is emptied on both sides of a
// test, because it may hold rows from an earlier test and must not pass any on.
class EcoChangeLog : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        reset_log();
    }
    void TearDown() override {
        reset_log();
        WORLD_TEST::TearDown();
    }
};

TEST_F(EcoChangeLog, RowsOfOneKindShareATableAndTablesKeepTheOrderOfTheirFirstRow) {
    // The false says that the change is logged but not shown in the report view, so no report
    // folder is needed here.
    record_eco_change(make_lutmask_change_table("Modify", "n", 1, 2, ""), false);
    record_eco_change(conn("Create", "s", "n", USER), false);
    // This second mask row comes after the connection row, yet it joins the first table. A head's
    // place is fixed by its first row, and later rows of that kind do not move it.
    record_eco_change(make_lutmask_change_table("Modify", "m", 2, 3, "a"), false);
    const std::vector<std::string> expected = {
        "[LUT Mask Changes]",
        "Modify|n|0x1|0x2|Current|",
        "Modify|m|0x2|0x3(A)|Current|",
        "[Connection Changes]",
        "Create|s|n|DATAB|ECO|Current|",
    };
    EXPECT_EQ(expected, log_text());
}

TEST_F(EcoChangeLog, AutomaticRamRowsGiveWayToTheSameConnection) {
    struct CASE {
        const char* what;
        std::vector<ECO_CHANGE_TABLE> tables;
        std::vector<std::string> log;
    };
    // In the first case the second automatic s-to-n row removes the earlier one and is appended,
    // so it ends up behind t-to-m. In the second the automatic row is dropped, as a user row
    // already describes the connection. In the third the user row pushes out the automatic one. In
    // the last, action or source differs, so nothing matches and all three rows stay in the order
    // they were logged.
    const CASE cases[] = {
        {"automatic twice: one row, at the end",
         {conn("Create", "s", "n", AUTO), conn("Create", "t", "m", USER), conn("Create", "s", "n", AUTO)},
         {"[Connection Changes]", "Create|t|m|DATAB|ECO|Current|", "Create|s|n|DATAB|Auto RAM ECO|Current|"}},
        {"user, then automatic: the user row",
         {conn("Create", "s", "n", USER), conn("Create", "s", "n", AUTO)},
         {"[Connection Changes]", "Create|s|n|DATAB|ECO|Current|"}},
        {"automatic, then user: the user row",
         {conn("Create", "s", "n", AUTO), conn("Create", "s", "n", USER)},
         {"[Connection Changes]", "Create|s|n|DATAB|ECO|Current|"}},
        {"another action or source is another connection",
         {conn("Create", "s", "n", AUTO), conn("Remove", "s", "n", USER), conn("Create", "t", "n", AUTO)},
         {"[Connection Changes]", "Create|s|n|DATAB|Auto RAM ECO|Current|", "Remove|s|n|DATAB|ECO|Current|",
          "Create|t|n|DATAB|Auto RAM ECO|Current|"}},
    };
    for (const CASE& c : cases) {
        // The cases share one log, so it has to start empty for every case; otherwise rows of the
        // previous case would take part in the matching.
        reset_log();
        for (const ECO_CHANGE_TABLE& t : c.tables) record_eco_change(t, false);
        EXPECT_EQ(c.log, log_text()) << c.what;
    }
    // Only the connection table is reconciled.
    reset_log();
    ECO_CHANGE_TABLE node = make_node_change_table("Create", "n", "LUT");
    // The row is given the shape of an automatic connection row, with the reason in cell 4, so
    // that the table's name is what keeps it from being reconciled.
    node.rows[0] = {"Create", "s", "n", "DATAB", AUTO};
    record_eco_change(node, false);
    record_eco_change(node, false);
    // One head and two identical rows make three lines. Had the rows been matched as connections,
    // the second would have replaced the first and left two.
    EXPECT_EQ(3U, log_text().size());
}

TEST_F(EcoChangeLog, WithoutACompilerFacadeNothingIsFoundAndMakingAFolderIsAnInternalError) {
    // The rest of the test rests on this: with no facade there is no compilation report to find a
    // folder in.
    ASSERT_EQ(nullptr, KCU_FACADE_UTIL::get_instance()->get_facade());
    EXPECT_EQ(nullptr, find_eco_report_folder(RDB_ECO_CHANGE_FOLDER_NAME, false));
    // Resetting the panels and logging a change must both get by without a report. The write after
    // them is the first call that has to create a folder, and so the first to fail.
    reset_eco_report_panels();
    record_eco_change(make_node_change_table("Create", "k", "LUT"), false);
    EXPECT_INTERNAL_ERROR(write_eco_change_report(true), "!create");
}

TEST_F(EcoChangeLog, ShortRowsAreReadWithBoundsChecks) {
    ECO_CHANGE_TABLE t = conn("Create", "s", "n", AUTO);
    // The earlier row agrees with the new one in action, source, node and port but ends there. Its
    // cells run from 0 to 3, so reading the reason at index 4 is out of range.
    const ROWS previous = {{"Create", "s", "n", "DATAB"}};
    try {
        reconcile_auto_ram_connections(t, previous);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        // The text is compared as well as the type, so the exception has to carry exactly this
        // wording and not that of the standard library's own vector::at.
        EXPECT_STREQ("invalid vector<T> subscript", e.what());
    }
}

// ---- rows follow the netlist ------------------------------------------------------------

class EcoChangeLogUndo : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        reset_log();
        // Engine settings are global too; a default-built value undoes whatever an earlier test
        // set.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        open(suite_test::small_placed_design());
        // The placement database is filled from the netlist that open has just put in the
        // environment, and it has to be ready before "eco load_design" brings up the engine on
        // that design.
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    void TearDown() override {
        // The design is unloaded while the interpreter and the environment still exist. The log is
        // cleared separately afterwards, since rows outlive the release of the engine.
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        reset_log();
        FIT_ENV_TEST::TearDown();
    }
    // Gives back the result text and drops the return code, so callers compare against "1" to see
    // that a word succeeded.
    std::string result(const std::string& script) { return m_tcl->eval(script).result; }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoChangeLogUndo, ARestorePutsTheLogBackAsAtItsIdWithReconciledRowsBack) {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    // This row is logged before the first id is taken, so no restore in this test may remove it.
    record_eco_change(conn("Create", "s", "n", AUTO), false);
    const auto at_first = vcm->get_checkpoint_id();
    const std::vector<std::string> first = log_text();
    // The user row takes the automatic one's place; a new kind adds a head.
    record_eco_change(conn("Create", "t", "m", AUTO), false);
    // After this the log holds t-to-m automatic, then s-to-n by the user; the automatic s-to-n row
    // is gone. Going back to the first id must therefore bring back a removed row, not just cut
    // rows off the end.
    record_eco_change(conn("Create", "s", "n", USER), false);
    const auto at_second = vcm->get_checkpoint_id();
    const std::vector<std::string> second = log_text();
    record_eco_change(make_lutmask_change_table("Modify", "n", 1, 2, ""), false);
    // Logging the same automatic connection again moves its row to the end, so the restore also
    // has to put the order of the rows right.
    record_eco_change(conn("Create", "t", "m", AUTO), false);
    // Makes sure the log has really changed since the second id; without that the restore below
    // would prove nothing.
    ASSERT_NE(second, log_text());

    ASSERT_TRUE(vcm->restore_checkpoint(at_second));
    EXPECT_EQ(second, log_text());
    // The older id is still good after a restore to the newer one, so restores can be chained from
    // newest to oldest.
    ASSERT_TRUE(vcm->restore_checkpoint(at_first));
    EXPECT_EQ(first, log_text());
    // Rows logged before any checkpoint stay.
    EXPECT_EQ(2U, first.size());
}

TEST_F(EcoChangeLogUndo, ARefusedRestoreChangesNothingAndAReleaseKeepsTheRows) {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const auto id = vcm->get_checkpoint_id();
    record_eco_change(conn("Create", "s", "n", USER), false);
    const std::vector<std::string> logged = log_text();
    // Wiping the checkpoint data underneath the engine makes the id impossible to restore. The log
    // must then stay in step with the netlist, which was not rolled back either.
    vcm->get_vcm()->clear_checkpoint_data();
    EXPECT_FALSE(vcm->restore_checkpoint(id));
    EXPECT_EQ(logged, log_text());

    record_eco_change(make_placement_change_table("n", "X1_Y1_N0"), false);
    const std::vector<std::string> kept = log_text();
    // Releasing the engine ends the chance to undo but leaves the log alone: both the connection
    // row and the placement row are still there.
    FTCL_ECO_VCM::release();
    EXPECT_EQ(kept, log_text());
    // The new engine's restore takes only what was logged since its own id.
    FTCL_ECO_VCM* fresh = FTCL_ECO_VCM::get();
    // The new engine's first id is taken with two rows already in the log. They count as its
    // starting point, so the restore below removes the node row and stops there.
    const auto first_new = fresh->get_checkpoint_id();
    record_eco_change(make_node_change_table("Create", "n", "LUT"), false);
    ASSERT_TRUE(fresh->restore_checkpoint(first_new));
    EXPECT_EQ(kept, log_text());
}

// The words of the dispatcher take their ids through the engine: undo
// takes the rows recorded while the words it reverses ran.
TEST_F(EcoChangeLogUndo, UndoTakesTheRowsOfTheWordsItReverses) {
    ASSERT_EQ("1", result("eco connect y s/D"));
    // The test records the row itself right after the word has run, so the row falls between that
    // word's id and the next one's.
    record_eco_change(conn("Create", "y", "s", USER), false);
    ASSERT_EQ("1", result("eco connect x s/D"));
    record_eco_change(conn("Create", "x", "s", USER), false);
    // One head and the two rows recorded by hand.
    ASSERT_EQ(3U, log_text().size());
    // Without a number, undo reverses the last word: the x row goes, while the head and the y row
    // stay.
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(2U, log_text().size());
    EXPECT_EQ("1", result("eco undo 0"));
    // An empty text means the head has gone as well, not just its last row.
    EXPECT_TRUE(log_text().empty());
}

// ---- the change report ---------------------------------------------------------------

class EcoChangeReport : public EcoChangeLogUndo {
protected:
    void TearDown() override {
        // A test may end with shell mode still on. The mode is process-wide, so it is switched off
        // before the base class unloads the design and before another test runs.
        suite::vtcl_set_ipc_sh_mode(false);
        EcoChangeLogUndo::TearDown();
    }
    // Looks the folder up without creating it unless asked, so that checking for a missing folder
    // does not bring it into being. The result is null when there is no report at all.
    static RDB_FOLDER* folder(const char* name, bool create = false) {
        RDB_REPORT* report = suite::rdb_compilation_report();
        return report ? rdb_get_folder_by_name(report->get_main_folder_r(), name, create) : nullptr;
    }
    // A folder as text: each table's name (a Tcl table's with " (Tcl)"),
    // then its data rows.
    static std::vector<std::string> folder_text(const char* name) {
        std::vector<std::string> lines;
        const RDB_FOLDER* f = folder(name);
        // A missing folder and an empty one both give an empty list; tests that must tell them
        // apart ask folder() for the pointer.
        if (f == nullptr) return lines;
        for (const RDB_OBJECT* c : f->get_children()) {
            lines.push_back("[" + c->get_name() + (c->get_object_kind() == RDB_OBJECT_KIND_TCL_TABLE ? " (Tcl)" : "") +
                            "]");
            // The cast below is valid only for tables, so another kind of child contributes just
            // its name. A Tcl table passes this check and has its rows listed too.
            if (c->get_kind() != RDB_OBJECT::TABLE) continue;
            for (const auto& row : static_cast<const RDB_TABLE_OBJECT*>(c)->get_rows()) {
                std::string line;
                for (const std::string& cell : row) line += cell + "|";
                lines.push_back(line);
            }
        }
        return lines;
    }
};

TEST_F(EcoChangeReport, ACommitWritesTheTablesInTheOrderOfTheirFirstRowAndLaterCommitsMergeIntoThem) {
    record_eco_change(make_lutmask_change_table("Modify", "n", 1, 2, ""), false);
    record_eco_change(conn("Create", "s", "n", USER), false);
    record_eco_change(make_lutmask_change_table("Modify", "m", 2, 3, ""), false);
    write_eco_change_report(true);
    // A write that passes its checks empties the log, so the next commit adds just the rows
    // recorded after this one.
    EXPECT_TRUE(log_text().empty());
    EXPECT_EQ((std::vector<std::string>{"[LUT Mask Changes]", "Modify|n|0x1|0x2|Current|",
                                        "Modify|m|0x2|0x3|Current|", "[Connection Changes]",
                                        "Create|s|n|DATAB|ECO|Current|"}),
              folder_text(RDB_ECO_CHANGE_FOLDER_NAME));
    // The titles are row 0 of the written tables.
    RDB_TABLE_OBJECT* written = rdb_get_table_by_name(folder(RDB_ECO_CHANGE_FOLDER_NAME), RDB_ECO_LUTMAKS_CHANGES, false);
    ASSERT_NE(nullptr, written);
    // Element access counts the title row, unlike get_rows as used in folder_text. Column 4 is the
    // fifth and last title of a mask table.
    EXPECT_EQ("Iteration", written->get_element(0, 4)->get_string());

    // The node change is logged first this time, yet its table ends up last in the report: the
    // mask table is already in the folder and keeps its place, and a new kind is added behind the
    // existing ones.
    record_eco_change(make_node_change_table("Create", "k", "LUT"), false);
    record_eco_change(make_lutmask_change_table("Modify", "k", 0, 1, ""), false);
    write_eco_change_report(true);
    EXPECT_EQ((std::vector<std::string>{"[LUT Mask Changes]", "Modify|n|0x1|0x2|Current|",
                                        "Modify|m|0x2|0x3|Current|", "Modify|k|0x0|0x1|Current|",
                                        "[Connection Changes]", "Create|s|n|DATAB|ECO|Current|", "[Node Changes]",
                                        "Create|k|LUT|Current|"}),
              folder_text(RDB_ECO_CHANGE_FOLDER_NAME));
}

TEST_F(EcoChangeReport, FailedChecksWriteNothingAndKeepTheLogForTheNextPassingCommit) {
    record_eco_change(make_placement_change_table("n", "X1_Y1_N0"), false);
    write_eco_change_report(false);
    // With failed checks not even an empty folder may be left behind.
    EXPECT_EQ(nullptr, folder(RDB_ECO_CHANGE_FOLDER_NAME));
    EXPECT_EQ((std::vector<std::string>{"[Placement Changes]", "n|X1_Y1_N0|Current|"}), log_text());
    record_eco_change(make_placement_change_table("m", "X2_Y1_N0"), false);
    write_eco_change_report(true);
    EXPECT_EQ((std::vector<std::string>{"[Placement Changes]", "n|X1_Y1_N0|Current|", "m|X2_Y1_N0|Current|"}),
              folder_text(RDB_ECO_CHANGE_FOLDER_NAME));
}

TEST_F(EcoChangeReport, AKindWhoseRowsWereAllUndoneIsNotWrittenAndUndoDoesNotReachAcrossAWrite) {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    record_eco_change(make_placement_change_table("n", "X1_Y1_N0"), false);
    // The id lies between the two rows, so the restore takes away the node row together with its
    // head, and the write then finds no node table to make.
    const auto before_node = vcm->get_checkpoint_id();
    record_eco_change(make_node_change_table("Create", "k", "LUT"), false);
    ASSERT_TRUE(vcm->restore_checkpoint(before_node));
    write_eco_change_report(true);
    EXPECT_EQ((std::vector<std::string>{"[Placement Changes]", "n|X1_Y1_N0|Current|"}),
              folder_text(RDB_ECO_CHANGE_FOLDER_NAME));
    // A restore to an id from before the write leaves the rows logged since:
    // they are not the ones written.
    record_eco_change(make_placement_change_table("m", "X2_Y1_N0"), false);
    const std::vector<std::string> logged = log_text();
    // The id dates from when the log held just the placement row for n, which the write has since
    // moved out. Cutting the log back to that state would wrongly drop the row for m. The return
    // value is not checked; what counts is that the log stays the same.
    vcm->restore_checkpoint(before_node);
    EXPECT_EQ(logged, log_text());
}

TEST_F(EcoChangeReport, InIpcShellModeEachTableIsShownAsBuiltBeforeTheLogReconcilesIt) {
    suite::vtcl_set_ipc_sh_mode(true);
    // The journal keeps entries from earlier steps, so the reloads are counted as a difference
    // from here.
    const std::size_t reloads = suite::journal_entries("frpt_reload_report(").size();
    record_eco_change(conn("Create", "s", "n", USER), vtcl_is_ipc_sh_mode());
    // The log drops this row because the user row covers the connection, but the view receives the
    // table before that step and so shows both rows.
    record_eco_change(conn("Create", "s", "n", AUTO), vtcl_is_ipc_sh_mode());
    EXPECT_EQ((std::vector<std::string>{"[Connection Changes]", "Create|s|n|DATAB|ECO|Current|"}), log_text());
    EXPECT_EQ((std::vector<std::string>{"[Connection Changes]", "Create|s|n|DATAB|ECO|Current|",
                                        "Create|s|n|DATAB|Auto RAM ECO|Current|"}),
              folder_text(RDB_ECO_GUI_CHANGE_FOLDER_NAME));
    const std::vector<std::string> reloaded = suite::journal_entries("frpt_reload_report(");
    // One reload for each recorded change. The assertion also guards the call to back() below
    // against an empty list.
    ASSERT_EQ(reloads + 2, reloaded.size());
    EXPECT_EQ("frpt_reload_report(korvane_fit)", reloaded.back());
    // Shown is not written.
    EXPECT_EQ(nullptr, folder(RDB_ECO_CHANGE_FOLDER_NAME));
}

TEST_F(EcoChangeReport, QueryTablesGoToTheirFolderAndReplaceTheirPredecessor) {
    const auto table = [](const char* name, std::vector<std::string> columns, ECO_TABLE_ROW row, bool action) {
        ECO_CHANGE_TABLE t;
        t.name = name;
        t.columns = std::move(columns);
        t.rows = {std::move(row)};
        // The action is optional. The one case that sets it is the one whose table is expected in
        // the folder as a Tcl table.
        if (action) t.action = ECO_ROW_ACTION{"Locate", "Locate node", "Shows the node", "locate %COL_0%"};
        return t;
    };
    struct CASE {
        ECO_CHANGE_TABLE first, second;
        const char* folder;
        std::vector<std::string> shown;
    };
    // The folder follows from the table's columns or name: "a|n" goes to the node ports or to the
    // legal locations depending on its columns. Publishing a second table of the same name
    // replaces the first, except for illegal locations, where the rows add up because each one
    // reports a further refused place.
    const CASE cases[] = {
        {table("a|n", {"Port", "Signal Name"}, {"DATAA", "s"}, false),
         table("a|n", {"Port", "Signal Name"}, {"DATAB", "t"}, false), RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME,
         {"[a|n]", "DATAB|t|"}},
        {table("a|n", {"Node Name", "Legal Location", "Input Setup", "Input Hold", "Output Setup", "Output Hold"},
               {"a|n", "X1_Y1_N0", "1", "2", "3", "4"}, true),
         table("a|n", {"Node Name", "Legal Location", "Input Setup", "Input Hold", "Output Setup", "Output Hold"},
               {"a|n", "X2_Y1_N0", "1", "2", "3", "4"}, true),
         RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME, {"[a|n (Tcl)]", "a|n|X2_Y1_N0|1|2|3|4|"}},
        {table("b|n", {"Illegal Location", "Reason"}, {"X1_Y1_N0", "full"}, false),
         table("b|n", {"Illegal Location", "Reason"}, {"X2_Y1_N0", "full"}, false),
         RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME, {"[b|n]", "X1_Y1_N0|full|", "X2_Y1_N0|full|"}},
        {table(RDB_ECO_UNPLACED_NODES, {"Node"}, {"a|n"}, false), table(RDB_ECO_UNPLACED_NODES, {"Node"}, {"b|n"}, false),
         RDB_ECO_GUI_CHANGE_FOLDER_NAME, {"[Unplaced Nodes]", "b|n|"}},
    };
    for (const CASE& c : cases) {
        EXPECT_STREQ(c.folder, eco_gui_folder_for(c.first));
        publish_eco_table(c.first);
        publish_eco_table(c.second);
        EXPECT_EQ(c.shown, folder_text(c.folder)) << c.folder;
        // Two cases share the legal location folder, so a table left over from one would appear in
        // the text of the other.
        folder(c.folder)->clear();
    }
    // Publishing goes straight to the view; none of these tables may enter the change log.
    EXPECT_TRUE(log_text().empty());
}

TEST_F(EcoChangeReport, ALoadMarksTheRowsAlreadyReportedPreviousAndClearsTheQueryPanels) {
    record_eco_change(make_node_change_table("Create", "k", "LUT"), false);
    write_eco_change_report(true);
    RDB_FOLDER* changes = folder(RDB_ECO_CHANGE_FOLDER_NAME);
    ASSERT_NE(nullptr, changes);
    // Left alone: a table with its titles only, one without "Iteration",
    // one of another name.
    struct LEFT {
        const char* name;
        std::vector<std::string> titles;
        bool data;
    };
    for (const LEFT& left : {LEFT{RDB_ECO_PLACEMENT_CHANGES, {"Name", "Iteration"}, false},
                             LEFT{RDB_ECO_IO_SETTING_CHANGES, {"Pin", "Value"}, true},
                             LEFT{"Other", {"Name", "Iteration"}, true}}) {
        RDB_TABLE_OBJECT* t = rdb_get_table_by_name(changes, left.name, true);
        t->add_row(left.titles);
        // Both cells read "Current", so a mark put on the wrong table or the wrong column would
        // show up in the comparison.
        if (left.data) t->add_row({"Current", "Current"});
    }
    suite::vtcl_set_ipc_sh_mode(true);
    record_eco_change(make_lutmask_change_table("Modify", "k", 0, 1, ""), true);
    suite::vtcl_set_ipc_sh_mode(false);
    // The same change was already shown by the call with true above. Change tables collect rows
    // instead of replacing them, so the view now holds it twice, and both rows must be marked.
    publish_eco_table(make_lutmask_change_table("Modify", "k", 0, 1, ""));
    ECO_CHANGE_TABLE ports;
    ports.name = "k";
    ports.columns = {"Port", "Signal Name"};
    ports.rows = {{"DATAA", "s"}};
    publish_eco_table(ports);
    const std::vector<std::string> logged = log_text();

    // The load does the marking. Unloading first lets the same session load the design again.
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco unload_design; eco load_design").code);
    EXPECT_EQ((std::vector<std::string>{"[Node Changes]", "Create|k|LUT|Previous|", "[Placement Changes]",
                                        "[I/O Setting Changes]", "Current|Current|", "[Other]", "Current|Current|"}),
              folder_text(RDB_ECO_CHANGE_FOLDER_NAME));
    EXPECT_EQ((std::vector<std::string>{"[LUT Mask Changes]", "Modify|k|0x0|0x1|Previous|",
                                        "Modify|k|0x0|0x1|Previous|"}),
              folder_text(RDB_ECO_GUI_CHANGE_FOLDER_NAME));
    // The query folder is emptied but not removed, which is why it can be dereferenced here.
    EXPECT_TRUE(folder(RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME)->empty());
    // Marking touches the report tables alone; the rows still waiting in the log keep "Current"
    // until they are written.
    EXPECT_EQ(logged, log_text());

    // Without the change folder the view's change folder is not marked
    // either.
    publish_eco_table(make_lutmask_change_table("Modify", "m", 0, 1, ""));
    // With the change folder gone, the reset finds no reported rows to mark and leaves the row for
    // m in the view as "Current".
    suite::rdb_compilation_report()->get_main_folder_r()->remove(RDB_ECO_CHANGE_FOLDER_NAME);
    reset_eco_report_panels();
    EXPECT_EQ("Modify|m|0x0|0x1|Current|", folder_text(RDB_ECO_GUI_CHANGE_FOLDER_NAME).back());
    // A null folder must be accepted and do nothing.
    mark_rows_previous(nullptr);
}

// The change report on a project on disk: "commit_fitter_netlist -khd"
// writes it with the snapshot, a later open reads it back and a load marks
// its rows "Previous".
class EcoChangeReportOnDisk : public suite_tests::LittleProjectTest {
protected:
    void SetUp() override {
        LittleProjectTest::SetUp();
        // A failed assertion in the base SetUp ends only that function, so this check keeps the
        // session from being made on a half-built project.
        if (HasFatalFailure()) return;
        reset_log();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
    }
    void TearDown() override {
        // The session is missing when SetUp stopped early. The order runs from the inside out: the
        // design, then the netlist, then the project.
        if (m_tcl) m_tcl->eval("eco unload_design; delete_fitter_netlist; project_close");
        m_tcl.reset();
        reset_log();
        LittleProjectTest::TearDown();
    }
    void eval_ok(const std::string& script) {
        const suite_test::TCL_RESULT r = m_tcl->eval(script);
        // The assertion leaves this helper, not the calling test, which goes on; the script in the
        // message tells which step failed.
        ASSERT_EQ(TCL_OK, r.code) << script << ": " << r.result;
    }
    static std::vector<std::string> change_rows() {
        std::vector<std::string> lines;
        RDB_REPORT* report = suite::rdb_compilation_report();
        RDB_FOLDER* folder =
            report ? rdb_get_folder_by_name(report->get_main_folder_r(), RDB_ECO_CHANGE_FOLDER_NAME, false) : nullptr;
        RDB_TABLE_OBJECT* table = rdb_get_table_by_name(folder, RDB_ECO_NODE_CHANGES, false);
        if (table == nullptr) return lines;
        for (const auto& row : table->get_rows()) {
            std::string line;
            for (const std::string& cell : row) line += cell + "|";
            lines.push_back(line);
        }
        return lines;
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoChangeReportOnDisk, ACommittedChangeReportComesBackWithTheProjectAndItsRowsBecomePrevious) {
    eval_ok("project_open " + dir() + "; load_package eco; create_fitter_netlist -stage plan; eco load_design");
    record_eco_change(make_node_change_table("Create", "k", "LUT"), false);
    write_eco_change_report(true);
    // The write above put the table in the report in memory; this commit is what brings it to
    // disk.
    eval_ok("eco unload_design; commit_fitter_netlist -khd");
    const std::string snapshot_copy = suite_test::read_file(dir() + "/db/little/planned/report.json");
    EXPECT_NE(std::string::npos, snapshot_copy.find(RDB_ECO_NODE_CHANGES));
    // The report beside the snapshot and the project's own report must be the same, byte for byte.
    EXPECT_EQ(suite_test::read_file(dir() + "/db/little/report.json"), snapshot_copy);

    eval_ok("delete_fitter_netlist; project_close; project_open " + dir());
    // Closing the project drops the report in memory, so this row was read from disk. It is still
    // "Current": opening a project marks nothing, that takes a load of the design.
    EXPECT_EQ(std::vector<std::string>{"Create|k|LUT|Current|"}, change_rows());
    eval_ok("create_fitter_netlist -stage place; eco load_design");
    EXPECT_EQ(std::vector<std::string>{"Create|k|LUT|Previous|"}, change_rows());
    record_eco_change(make_node_change_table("Remove", "k", "LUT"), false);
    write_eco_change_report(true);
    // The new commit adds its row to the table read from disk, so old and new changes stand
    // together and the last column tells them apart.
    EXPECT_EQ((std::vector<std::string>{"Create|k|LUT|Previous|", "Remove|k|LUT|Current|"}), change_rows());
    eval_ok("write_fitter_report");
    const std::string text = suite_test::read_file(dir() + "/output_files/little.fit.rpt");
    EXPECT_NE(std::string::npos, text.find("; ECO Changes/Node Changes")) << text;
    EXPECT_NE(std::string::npos, text.find("Remove")) << text;
}

}  // namespace
