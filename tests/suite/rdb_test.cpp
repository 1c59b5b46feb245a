// The report database on a project on disk (write, reopen, load), its text
// form, and the timing report commands' panels against the analysis.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "suite/hdb/khd.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "tests/suite/little_project.h"

namespace {

namespace fs = std::filesystem;
using ROWS = std::vector<std::vector<std::string>>;

class RdbTest : public suite_tests::OpenLittleProjectTest {
protected:
    // Closing first drops the reports held in memory, so what a test reads afterwards comes from
    // disk. Pointers obtained before the call must be fetched again.
    void reopen() {
        suite::project_close();
        open();
    }
    fs::path report_json() const { return fs::path(dir()) / "db/little/report.json"; }
};

TEST_F(RdbTest, WrittenReportComesBackAfterReopeningTheProject) {
    {
        // The block ends this access before the project is closed and the same report is locked
        // again below.
        RDB_CONCURRENT_ACCESS access;
        access.lock("little", RDB_REPORT_TYPE(1, 0));
        ASSERT_TRUE(access.load());
        RDB_REPORT* report = access.get_report();
        // The last argument asks for the link to be made when it is missing; with false the same
        // call only looks it up.
        RDB_LINK_RPT_OBJ* link = rdb_get_link_rpt_obj_by_name(report->get_main_folder(), "Timing Analyzer", true);
        ASSERT_NE(nullptr, link);
        // The link records which report it stands for as a section and a type text. Type (3, 0)
        // comes back below as timing_analysis.
        rdb_create_link_report(link, "little", rdb_report_type_to_string(RDB_REPORT_TYPE(3, 0)));
        link->set_creator_module("KSTA");
        auto table = std::make_unique<RDB_TABLE_OBJECT>("Clocks", std::vector<std::string>{"Clock", "Period"});
        table->add_row({"clk", "5.000"});
        // A row shorter than the titles is allowed: the missing cell is filled with an empty
        // string, as the rows read back below show.
        table->add_row({"slow"});
        link->add(std::move(table));
        // The type given here is recorded as the one that wrote the report and does not choose
        // another report. It was locked as (1, 0), is written as (8, 0), and is found again under
        // (1, 0) with the written type "fit".
        ASSERT_TRUE(report->write_report("little", RDB_REPORT_TYPE(8, 0)));
    }
    ASSERT_TRUE(fs::is_regular_file(report_json()));
    // The whole text is kept so that the copies in the snapshots can be compared with it exactly.
    const std::string written = suite_test::read_file(report_json().string());
    // The snapshot the project was opened at keeps a copy, as does one
    // committed later.
    EXPECT_EQ(written, suite_test::read_file((fs::path(dir()) / "db/little/synthesized/report.json").string()));
    KHD_DATABASE_UTILS db = KHD_ROOT::get()->get_design()->get_database_utils();
    // The current snapshot has to be set before the commit, because it decides which folder
    // receives the copy of the report.
    ASSERT_TRUE(db.set_current_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::PLACED), false, true));
    ASSERT_TRUE(db.commit_design(true));
    EXPECT_EQ(written, suite_test::read_file((fs::path(dir()) / "db/little/placed/report.json").string()));

    reopen();
    RDB_CONCURRENT_ACCESS access;
    access.lock("little", RDB_REPORT_TYPE(1, 0));
    ASSERT_TRUE(access.load());
    RDB_REPORT* report = access.get_report();
    EXPECT_EQ("little", report->get_written_section());
    EXPECT_EQ("fit", report->get_written_type());
    RDB_LINK_RPT_OBJ* link = rdb_get_link_rpt_obj_by_name(report->get_main_folder(), "Timing Analyzer", false);
    ASSERT_NE(nullptr, link);
    EXPECT_EQ("KSTA", link->get_creator_module());
    EXPECT_EQ("little", link->get_linked_section());
    EXPECT_EQ("timing_analysis", link->get_linked_type());
    ASSERT_EQ(1u, link->get_children().size());
    // find() goes by name alone, and the cast is unchecked. It holds because the object stored
    // under this name is a table.
    const auto* table = static_cast<const RDB_TABLE_OBJECT*>(link->find("Clocks"));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ((std::vector<std::string>{"Clock", "Period"}), table->get_columns());
    EXPECT_EQ((ROWS{{"clk", "5.000"}, {"slow", ""}}), table->get_rows());
    // Another report of the same project was never written: it loads empty.
    RDB_CONCURRENT_ACCESS other;
    // The second number of the type is part of what identifies a report. This lock succeeds
    // although the access to (1, 0) is still held.
    other.lock("little", RDB_REPORT_TYPE(1, 2));
    ASSERT_TRUE(other.load());
    EXPECT_TRUE(other.get_report()->get_main_folder()->get_children().empty());
}

TEST_F(RdbTest, ReportNeverWrittenLoadsEmptyAndLinksAreMadeOnce) {
    RDB_CONCURRENT_ACCESS access;
    EXPECT_FALSE(access.load());  // not locked
    access.lock("little", RDB_REPORT_TYPE(1, 0));
    ASSERT_TRUE(access.load());
    RDB_FOLDER* main = access.get_report()->get_main_folder();
    EXPECT_TRUE(main->get_children().empty());
    EXPECT_EQ(nullptr, rdb_get_link_rpt_obj_by_name(main, "Timing Analyzer", false));
    RDB_LINK_RPT_OBJ* first = rdb_get_link_rpt_obj_by_name(main, "Timing Analyzer", true);
    // A second request to create the link must return the same object, otherwise each command
    // would add its own folder of that name.
    EXPECT_EQ(first, rdb_get_link_rpt_obj_by_name(main, "Timing Analyzer", true));
    EXPECT_EQ(1u, main->get_children().size());
    // A child of that name that is no link is not taken for one.
    main->add(std::make_unique<RDB_TABLE_OBJECT>("Summary", std::vector<std::string>{"A"}));
    // Even when asked to create, the lookup gives null and does not add a second object under a
    // name already taken. Callers therefore need a null check in both modes.
    EXPECT_EQ(nullptr, rdb_get_link_rpt_obj_by_name(main, "Summary", true));
    // One access at a time per report.
    RDB_CONCURRENT_ACCESS second;
    EXPECT_INTERNAL_ERROR(second.lock("little", RDB_REPORT_TYPE(1, 0)), "report compilation locked twice");
    // The failed attempt above does not spoil the second access: once the first is released, the
    // same object can lock and load.
    access.release();
    second.lock("little", RDB_REPORT_TYPE(1, 0));
    EXPECT_TRUE(second.load());
}

TEST_F(RdbTest, ProjectOpenRefusesAReportFileItCannotRead) {
    // Each case pairs the file's text with a part of the expected error: broken syntax, a wrong
    // version, a wrong format name, and a table with one column but two cells in a row. A row that
    // is too short is padded, but one that is too long is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "parse error"},
        {R"({"format": "korvane-report", "version": 2, "reports": []})", "version 2 (this build reads 1)"},
        {R"({"format": "other", "version": 1, "reports": []})", "not a report database"},
        {R"({"format": "korvane-report", "version": 1, "reports": [{"label": 1, "snapshot": 0, "section": "",
            "written_as": "", "folder": [{"name": "t", "kind": "table", "columns": ["a"], "rows": [["1", "2"]]}]}]})",
         "table t: row too long"},
    };
    // The project has to be closed first, since the report file is checked while a project is
    // being opened.
    suite::project_close();
    for (const auto& [text, why] : cases) {
        fs::create_directories(report_json().parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the project is opened.
        std::ofstream(report_json()) << text;
        std::string error;
        EXPECT_FALSE(suite::project_open(dir(), "", &error)) << text;
        // The error has to name the file as well as the cause, so that the user can find it.
        EXPECT_NE(std::string::npos, error.find(report_json().string() + ": ")) << error;
        EXPECT_NE(std::string::npos, error.find(why)) << error;
        // A refused project must leave no design root behind, or the next round would start with a
        // half-open project.
        EXPECT_EQ(nullptr, KHD_ROOT::get());
    }
    // The last bad file would make this open fail too, so it is removed first. The test then ends
    // with the project open, as it began.
    fs::remove(report_json());
    open();
}

TEST_F(RdbTest, TextFormHoldsThePanelsThenTheRunsMessages) {
    RDB_REPORT* report = suite::rdb_compilation_report();
    ASSERT_NE(nullptr, report);
    RDB_LINK_RPT_OBJ* link = rdb_get_link_rpt_obj_by_name(report->get_main_folder(), "Timing Analyzer", true);
    auto table = std::make_unique<RDB_TABLE_OBJECT>("Clocks", std::vector<std::string>{"Clock", "Period (ns)"});
    table->add_row({"clk", "5.000"});
    link->add(std::move(table));
    MSG_W warning;
    // The text comes in as an argument, so nothing in it is taken for a placeholder or a name.
    warning.fill_args("%1!s!", "late warning");
    warning.post();
    const std::string path = (m_root / "out/little.fit.rpt").string();
    ASSERT_TRUE(RDB_REPORT_GEN().write_report_files(path));
    // Each column is as wide as its longest cell plus a blank on both sides: "Clock" has 5 letters
    // and gets 7 dashes, "Period (ns)" has 11 and gets 13. The panel's line gives its path from
    // the folder down. The warning has no id, so no number is printed.
    EXPECT_EQ("Report of project little, revision little\n\n"
              "== Timing Analyzer ==\n\n"
              "; Timing Analyzer/Clocks\n"
              "+-------+-------------+\n"
              "; Clock ; Period (ns) ;\n"
              "+-------+-------------+\n"
              "; clk   ; 5.000       ;\n"
              "+-------+-------------+\n\n"
              "== Messages ==\n\n"
              "Warning: late warning\n",
              suite_test::read_file(path));
}

// Tables as the ECO change report makes them: by name text, the titles as
// row 0, cells as elements, Tcl tables with their command templates.
TEST_F(RdbTest, CellsAreElementsWithTheTitlesAsRowZero) {
    // The function returns a raw pointer that the caller has to own until the table is handed to a
    // folder.
    std::unique_ptr<RDB_TABLE_OBJECT> table(rdb_create_table(std::string("Node Changes")));
    EXPECT_EQ("Node Changes", table->get_name());
    EXPECT_EQ(RDB_OBJECT_KIND_TABLE, table->get_object_kind());
    EXPECT_EQ(0u, table->get_number_of_rows());
    // Without any row there are not even titles, so row 0 is out of range too and gives null.
    EXPECT_EQ(nullptr, table->get_element(0, 0));
    auto* titles = new std::vector<RDB_TABLE_STRING_ELEMENT*>;
    for (const char* text : {"Action", "Iteration"}) {
        titles->push_back(new RDB_TABLE_STRING_ELEMENT);
        titles->back()->set_string(text);
    }
    // The first row added to a table made without columns becomes its titles. This form takes a
    // vector of elements by pointer, and the test deletes neither the vector nor the elements.
    table->add_row(titles);
    table->add_row({"Create", "Current"});
    table->add_row({"Remove"});
    EXPECT_EQ((std::vector<std::string>{"Action", "Iteration"}), table->get_columns());
    // The count includes the titles: one title row and two data rows.
    EXPECT_EQ(3u, table->get_number_of_rows());
    EXPECT_EQ(1, table->find_col_index("Iteration"));
    // The search for a column is exact, including upper and lower case.
    EXPECT_EQ(RDB_TABLE_OBJECT::INDEX_OUT_OF_RANGE, table->find_col_index("iteration"));
    EXPECT_EQ("Action", table->get_element(0, 0)->get_string());
    // "Remove" was added with one cell only. Its second cell exists all the same, as an empty
    // element that can be filled in later.
    RDB_TABLE_STRING_ELEMENT* cell = table->get_element(2, 1);
    ASSERT_NE(nullptr, cell);
    // Asking twice gives the same element, so a caller may keep the pointer and write through it.
    EXPECT_EQ(cell, table->get_element(2, 1));
    cell->set_string_element_data("Previous");
    // The element row numbers are one higher than those of get_rows(), which leaves the titles
    // out: element (2, 1) is the second cell of data row 1.
    EXPECT_EQ((ROWS{{"Create", "Current"}, {"Remove", "Previous"}}), table->get_rows());
    // The last valid row is 2 and the last valid column is 1. One past either end gives null, not
    // a new cell.
    EXPECT_EQ(nullptr, table->get_element(3, 0));
    EXPECT_EQ(nullptr, table->get_element(1, 2));

    // Merging appends the data rows, not the titles.
    std::unique_ptr<RDB_TABLE_OBJECT> more(rdb_create_table(std::string("Node Changes")));
    more->add_row({"Action", "Iteration"});
    more->add_row({"Move", "Current"});
    // The source table is still owned by its own pointer after the merge, so the target must not
    // depend on its cells staying alive.
    rdb_merge_tables(table.get(), more.get());
    EXPECT_EQ((ROWS{{"Create", "Current"}, {"Remove", "Previous"}, {"Move", "Current"}}), table->get_rows());
}

TEST_F(RdbTest, TclTablesAndTheirTemplatesComeBackAfterReopening) {
    // Kept outside the block so that it can be compared with the template read back from disk.
    const RDB_TCL_CMD_TEMPLATE action =
        rdb_create_rdb_tcl_table_cmd_template("Locate", "Locate node", "Shows the node", "locate {%COL_0%}");
    {
        RDB_REPORT* report = RDB_REPORT::get_report("little", RDB_REPORT_TYPE(8));
        ASSERT_NE(nullptr, report);
        EXPECT_EQ(report->get_main_folder(), report->get_main_folder_r());
        // A section that has no report gives null, so the result needs a check before use.
        EXPECT_EQ(nullptr, RDB_REPORT::get_report("other", RDB_REPORT_TYPE(8)));
        RDB_FOLDER* folder = rdb_get_folder_by_name(report->get_main_folder_r(), RDB_ECO_CHANGE_FOLDER_NAME, true);
        ASSERT_NE(nullptr, folder);
        RDB_TCL_TABLE_OBJECT* tcl = rdb_create_rdb_tcl_table("Legal Locations");
        EXPECT_EQ(RDB_OBJECT_KIND_TCL_TABLE, tcl->get_object_kind());
        tcl->add_row({"Node Name", "Legal Location"});
        // The template is added between the titles and the data on purpose: it is kept apart from
        // the rows and does not count as one.
        tcl->add_cmd_template(action);
        tcl->add_row({"a|n", "X1_Y1_N0"});
        // The folder is given the raw pointer, and the test does not delete it. The table can
        // still be found through the folder afterwards.
        folder->push_back(tcl);
        EXPECT_TRUE(rdb_object_exists_in_folder(folder, "Legal Locations"));
        EXPECT_FALSE(rdb_object_exists_in_folder(folder, "Node Changes"));
        // With false, a missing table gives null and nothing is added, so the call below is the
        // one that makes it.
        EXPECT_EQ(nullptr, rdb_get_table_by_name(folder, "Node Changes", false));
        RDB_TABLE_OBJECT* plain = rdb_get_table_by_name(folder, "Node Changes", true);
        ASSERT_NE(nullptr, plain);
        plain->add_row({"Action"});
        plain->add_row({"Create"});
        // The name exists in the main folder but belongs to a folder, so a search for a table does
        // not return it.
        EXPECT_EQ(nullptr, rdb_get_table_by_name(report->get_main_folder_r(), RDB_ECO_CHANGE_FOLDER_NAME, false));
        // The report was fetched with type 8 and is written as (1, 0), the reverse of the first
        // test, and it is still found under type 8 after reopening.
        ASSERT_TRUE(report->write_report("little", RDB_REPORT_TYPE(1, 0)));
    }
    reopen();
    RDB_REPORT* report = RDB_REPORT::get_report("little", RDB_REPORT_TYPE(8));
    RDB_FOLDER* folder = rdb_get_folder_by_name(report->get_main_folder_r(), RDB_ECO_CHANGE_FOLDER_NAME, false);
    ASSERT_NE(nullptr, folder);
    ASSERT_EQ(2u, folder->get_children().size());
    // The children keep the order in which they were added, so the Tcl table comes before the
    // plain one. The kind is checked before the cast below, which would not notice a wrong type.
    const RDB_OBJECT* first = folder->get_children()[0];
    ASSERT_EQ(RDB_OBJECT_KIND_TCL_TABLE, first->get_object_kind());
    const auto* tcl = static_cast<const RDB_TCL_TABLE_OBJECT*>(first);
    EXPECT_EQ((std::vector<std::string>{"Node Name", "Legal Location"}), tcl->get_columns());
    EXPECT_EQ((ROWS{{"a|n", "X1_Y1_N0"}}), tcl->get_rows());
    EXPECT_EQ(std::vector<RDB_TCL_CMD_TEMPLATE>{action}, tcl->get_cmd_templates());
    RDB_TABLE_OBJECT* plain = rdb_get_table_by_name(folder, "Node Changes", false);
    ASSERT_NE(nullptr, plain);
    // The plain table must not come back as a Tcl table, even though both are stored in the same
    // folder.
    EXPECT_EQ(RDB_OBJECT_KIND_TABLE, plain->get_object_kind());
    EXPECT_EQ((ROWS{{"Create"}}), plain->get_rows());
    folder->clear();
    EXPECT_TRUE(folder->empty());
}

// ---- Timing report commands ------------------------------------------------------

class TimingReportTest : public RdbTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because it provides the project folder the constraint
        // file is written to.
        RdbTest::SetUp();
        write_sdc(5);
    }
    // The inputs are launched by clk, so the latch captures a timed path.
    void write_sdc(double period_ns) const {
        // This replaces the whole constraint file, and the temporary stream closes it at once.
        // Call it before analyse(), or the analysis uses the earlier constraints.
        std::ofstream(fs::path(dir()) / "little.sdc")
            << "create_clock -name clk -period " << period_ns << " [get_ports clk]\n"
            << "set_input_delay -clock clk 1 [get_ports a]\nset_input_delay -clock clk 1 [get_ports b]\n";
    }
    // Builds the timing netlist for every loaded model and then analyses it, in that order. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value, so
    // callers have to test the result for null. The result belongs to the manager.
    static const STA_RESULT* analyse() {
        TDB_MANAGER* manager = TDB_MANAGER::get();
        EXPECT_TRUE(manager->build_tdb_netlist_of_current_design(TDB_CORNER_MANAGER::get()->get_loaded_timing_models(),
                                                                 false));
        EXPECT_TRUE(manager->run_analysis());
        return manager->get_analysis();
    }
    // Gives null both when the folder is missing and when the panel is, so tests can check a
    // single result. The casts rely on the names being used for these kinds only.
    static const RDB_TABLE_OBJECT* panel(const std::string& name) {
        auto* folder = static_cast<RDB_FOLDER*>(suite::rdb_compilation_report()->get_main_folder()->find("Timing Analyzer"));
        return folder ? static_cast<const RDB_TABLE_OBJECT*>(folder->find(name)) : nullptr;
    }
    // Formats picoseconds the way the panels show nanoseconds, so that the expected rows can be
    // compared as text: 2500 gives "2.500".
    static std::string ns(std::int64_t ps) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ps) / 1000.0);
        return text;
    }
};

TEST_F(TimingReportTest, WithoutATimingNetlistEveryCommandFailsAndWritesNothing) {
    suite_test::TCL_SESSION tcl;
    for (const std::string command : {"report_clocks", "report_clock_fmax_summary", "create_timing_summary -setup"}) {
        const suite_test::TCL_RESULT r = tcl.eval(command);
        EXPECT_EQ(TCL_ERROR, r.code) << command;
        // The error starts with the bare command name, so the options are cut off at the first
        // blank: "create_timing_summary -setup" gives "create_timing_summary".
        EXPECT_EQ("Error: " + command.substr(0, command.find(' ')) + ": no timing netlist", r.result);
    }
    // The commands have to fail before they make the folder, otherwise an empty one would remain
    // in the report.
    EXPECT_EQ(nullptr, suite::rdb_compilation_report()->get_main_folder()->find("Timing Analyzer"));
    // The summary needs exactly one kind of check.
    EXPECT_EQ(TCL_ERROR, tcl.eval("create_timing_summary").code);
    EXPECT_EQ(TCL_ERROR, tcl.eval("create_timing_summary -setup -hold").code);
}

TEST_F(TimingReportTest, PanelsHoldTheAnalysisPerClockAndCorner) {
    const STA_RESULT* r = analyse();
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(1, r->clock_count());
    const std::vector<TDB_TIMING_MODEL> corners = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
    ASSERT_EQ(3u, corners.size());
    suite_test::TCL_SESSION tcl;
    // The panel names are given where a test needs to find them; the Fmax command is run without
    // one and is looked up under its default name below.
    for (const char* script : {"report_clocks -panel_name Clocks", "report_clock_fmax_summary",
                               "create_timing_summary -setup -panel_name {Setup Summary}",
                               "create_timing_summary -hold -panel_name {Hold Summary}",
                               "create_timing_summary -recovery -panel_name {Recovery Summary}"})
        ASSERT_EQ(TCL_OK, tcl.eval(script).code) << script << ": " << tcl.eval("set errorInfo").result;

    ASSERT_NE(nullptr, panel("Clocks"));
    // A period of 5 ns gives 1000 / 5 = 200.00 MHz. No waveform was given, so the clock rises at 0
    // and falls at half the period, 2.500.
    EXPECT_EQ((ROWS{{"clk", "Base", "5.000", "200.00", "0.000", "2.500", "clk"}}), panel("Clocks")->get_rows());

    ROWS setup, hold;
    // The no-slack value serves as the starting point, which works because it compares higher than
    // the slacks that are met here.
    std::int32_t worst = TDB_NO_SLACK;
    int limiting = 0;
    for (std::size_t c = 0; c < corners.size(); ++c) {
        // The results are indexed by corner first and by clock second; clock 0 is the only one.
        const std::int32_t s = r->worst_setup_by_clock[c][0], h = r->worst_hold_by_clock[c][0];
        ASSERT_NE(TDB_NO_SLACK, s);
        setup.push_back({"clk", corners[c].get_debug_string(), ns(s), ns(r->tns_setup_by_clock[c][0])});
        hold.push_back({"clk", corners[c].get_debug_string(), ns(h), ns(r->tns_hold_by_clock[c][0])});
        // The strict comparison keeps the first corner when two have the same slack, and the Fmax
        // panel has to name that one too.
        if (s < worst) worst = s, limiting = static_cast<int>(c);
    }
    ASSERT_NE(nullptr, panel("Setup Summary"));
    EXPECT_EQ(setup, panel("Setup Summary")->get_rows());
    ASSERT_NE(nullptr, panel("Hold Summary"));
    EXPECT_EQ(hold, panel("Hold Summary")->get_rows());
    char fmax[32];
    // The shortest usable period is the set period minus the worst slack, in picoseconds, and 1e6
    // divided by it gives MHz. With a slack of 1000 ps this would be 1e6 / 4000 = 250.00. Negative
    // slack lengthens the period and lowers the result.
    std::snprintf(fmax, sizeof fmax, "%.2f", 1e6 / static_cast<double>(5000 - worst));
    ASSERT_NE(nullptr, panel("Fmax Summary"));
    EXPECT_EQ((ROWS{{"clk", fmax, corners[limiting].get_debug_string()}}), panel("Fmax Summary")->get_rows());
    ASSERT_NE(nullptr, panel("Recovery Summary"));
    // A check with no paths still succeeds and makes its panel, with a single cell that says so.
    EXPECT_EQ((ROWS{{"No recovery paths are analysed"}}), panel("Recovery Summary")->get_rows());
}

TEST_F(TimingReportTest, NegativeSlackSumsOverEndpointsAndStdoutPrintsThePanel) {
    // A period too short for the latch's path: every corner fails setup.
    write_sdc(0.01);
    const STA_RESULT* r = analyse();
    ASSERT_NE(nullptr, r);
    for (std::size_t c = 0; c < r->worst_setup_by_clock.size(); ++c) {
        EXPECT_LT(r->worst_setup_by_clock[c][0], 0);
        // One endpoint (the latch) captures: its slack is the total.
        EXPECT_EQ(r->worst_setup_by_clock[c][0], r->tns_setup_by_clock[c][0]);
        // Hold compares launch and capture at the same clock edge, so the short period does not
        // make it fail, and nothing is added to its total.
        EXPECT_EQ(0, r->tns_hold_by_clock[c][0]);
    }
    suite_test::TCL_SESSION tcl;
    testing::internal::CaptureStdout();
    ASSERT_EQ(TCL_OK, tcl.eval("create_timing_summary -setup -panel_name S -stdout").code);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, panel("S"));
    // The printed text must equal the panel exactly, so the command may print nothing else to
    // stdout.
    EXPECT_EQ(rdb_table_text(*panel("S")), out);
}

// ---- sta_internal: the dumps of the timing graph and the constraints ----

TEST_F(TimingReportTest, DumpsNeedATimingNetlistAndAWritableFile) {
    suite_test::TCL_SESSION tcl;
    // The dump commands are not there from the start; the package has to be loaded in each new
    // session.
    ASSERT_EQ(TCL_OK, tcl.eval("load_package sta_internal").code);
    const std::string dot = (fs::path(dir()) / "g.dot").string();
    const std::string sdc = (fs::path(dir()) / "c.sdc").string();
    EXPECT_EQ("Error: dump_dot: no timing netlist", tcl.eval("dump_dot " + dot + " *").result);
    EXPECT_EQ("Error: report_sdc: no timing netlist", tcl.eval("report_sdc -file " + sdc).result);
    // The missing netlist must be noticed before the file is opened, or an empty file would be
    // left behind.
    EXPECT_FALSE(fs::exists(dot));
    EXPECT_FALSE(fs::exists(sdc));
    // From here on a netlist exists, so the errors that follow come from the path alone.
    ASSERT_NE(nullptr, analyse());
    const std::string nowhere = (fs::path(dir()) / "no/such/folder/x").string();
    EXPECT_EQ("Error: dump_dot: cannot write " + nowhere, tcl.eval("dump_dot " + nowhere).result);
    EXPECT_EQ("Error: report_sdc: cannot write " + nowhere, tcl.eval("report_sdc -file " + nowhere).result);
    // The file name counts only after -file; as a bare argument it is an error.
    EXPECT_EQ(TCL_ERROR, tcl.eval("report_sdc " + sdc).code);
}

TEST_F(TimingReportTest, DumpDotWritesTheMatchingNodesAndTheEdgesBetweenThem) {
    ASSERT_NE(nullptr, analyse());
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    // Counts the edges by walking each node's fanout list. The edges are chained through
    // next_fanout, and a negative index ends the list.
    int edges = 0;
    for (int n = 0; n < tn->node_count(); ++n)
        for (int e = tn->first_fanout(n); e >= 0; e = tn->get_edge(e)->next_fanout) ++edges;
    suite_test::TCL_SESSION tcl;
    const std::string all = (fs::path(dir()) / "sta_dump.before").string();
    const std::string clk = (fs::path(dir()) / "clk.dot").string();
    // The package's commands come into the global namespace.
    ASSERT_EQ(TCL_OK, tcl.eval("load_package sta_internal; dump_dot " + all + " *; dump_dot " + clk + " clk").code);
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string whole = suite_test::read_file(all);
    // Searching backwards from position 0 can only match at the start, so this checks how the file
    // begins.
    EXPECT_EQ(0u, whole.rfind("digraph timing {\n", 0));
    // Edges carry a label as well, so the labels minus the arrows give the number of nodes.
    EXPECT_EQ(tn->node_count(), count(whole, "[label=") - count(whole, " -> "));
    EXPECT_EQ(edges, count(whole, " -> "));
    EXPECT_NE(std::string::npos, whole.find("[label=\"clk\"]"));
    // Only the clock pad: no edge has both ends shown.
    const std::string one = suite_test::read_file(clk);
    // An edge is written only when both of its ends are selected, so a single node leaves one
    // label and no arrow.
    EXPECT_EQ(1, count(one, "[label="));
    EXPECT_EQ(0, count(one, " -> "));
}

TEST_F(TimingReportTest, ReportSdcWritesWhatTheConstraintReaderReadsBack) {
    // Replaces the constraints from the set-up with one of each form to be written back: a clock
    // with a waveform, a virtual clock without a port, input delays on both clocks, a false path
    // and asynchronous groups.
    std::ofstream(fs::path(dir()) / "little.sdc")
        << "create_clock -name clk -period 5 -waveform {0 2.5} [get_ports clk]\n"
        << "create_clock -name vclk -period 7.25\n"
        << "set_input_delay -clock clk 1 [get_ports a]\nset_input_delay -clock vclk 0.5 [get_ports b]\n"
        << "set_false_path -from [get_clocks vclk] -to [get_clocks clk]\n"
        << "set_clock_groups -asynchronous -group {clk} -group {vclk}\n";
    ASSERT_NE(nullptr, analyse());
    suite_test::TCL_SESSION tcl;
    const std::string sdc = (fs::path(dir()) / "before.sdc").string();
    ASSERT_EQ(TCL_OK, tcl.eval("load_package sta_internal; report_sdc -file " + sdc).code);
    // One side is what the analysis used, the other is read from the dumped file alone, so
    // whatever the dump leaves out shows up as a difference.
    const STA_CONSTRAINTS& want = TDB_MANAGER::get()->get_analysis_constraints();
    STA_CONSTRAINTS got;
    std::string error;
    ASSERT_TRUE(suite::sta_read_constraints(suite_test::read_file(sdc), sdc, &got, &error)) << error;
    ASSERT_EQ(want.clocks.size(), got.clocks.size());
    for (std::size_t i = 0; i < want.clocks.size(); ++i) {
        EXPECT_EQ(want.clocks[i].name, got.clocks[i].name);
        // Times are compared as whole picoseconds, so 7.25 ns has to come back as 7250 without
        // rounding loss.
        EXPECT_EQ(want.clocks[i].period_ps, got.clocks[i].period_ps);
        EXPECT_EQ(want.clocks[i].rise_ps, got.clocks[i].rise_ps);
        EXPECT_EQ(want.clocks[i].fall_ps, got.clocks[i].fall_ps);
        EXPECT_EQ(want.clocks[i].targets, got.clocks[i].targets);
    }
    // Turns each delay into one line of text with its key, clock and picoseconds, so 0.5 ns ends
    // in 500. The map is sorted by key, so the order in which the file lists the delays does not
    // matter.
    auto delays = [](const std::map<std::string, STA_IO_DELAY>& m) {
        std::vector<std::string> out;
        for (const auto& e : m) out.push_back(e.first + " " + e.second.clock + " " + std::to_string(e.second.delay_ps));
        return out;
    };
    EXPECT_EQ(delays(want.input_delays), delays(got.input_delays));
    // The comparison above would also hold for two empty maps; the count proves that both delays
    // were really read. The false path is counted for the same reason.
    EXPECT_EQ(2u, got.input_delays.size());
    EXPECT_EQ(want.false_paths, got.false_paths);
    EXPECT_EQ(1u, got.false_paths.size());
    EXPECT_EQ(want.asynchronous_groups, got.asynchronous_groups);
}

}  // namespace
