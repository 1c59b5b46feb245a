// The timing report panels that Finalize writes into the compilation report,
// on a small project on disk with the suite's interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_sta_reports.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/hdb/khd.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "tests/suite/little_project.h"

namespace {

namespace fs = std::filesystem;

// The order is part of the contract: the tests compare this list element by element with the
// report's children, and the failing-command test takes out the second entry by position. A new
// panel goes in at the place where the report shows it.
const std::vector<std::string> PANELS = {"Clocks",          "Fmax Summary",     "Setup Summary",
                                         "Hold Summary",    "Recovery Summary", "Removal Summary",
                                         "Minimum Pulse Width Summary"};

class StaReportsTest : public suite_tests::LittleProjectTest {
protected:
    // The constraint file is on disk before the project opens. The facade comes before the
    // environment, which is handed its raw pointer, and the Tcl session comes last. If the open
    // fails, the assertion leaves SetUp early with the three pointers still null.
    void SetUp() override {
        LittleProjectTest::SetUp();
        std::ofstream(fs::path(dir()) / "little.sdc")
            << "create_clock -name clk -period 5 [get_ports clk]\nset_input_delay -clock clk 1 [get_ports a]\n";
        std::string error;
        ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
        m_cmp = std::make_unique<CMP_FACADE>();
        m_env = std::make_unique<FITCC_ENV>(m_cmp.get(), 0, fsac_device_factory_fn);
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
    }
    void TearDown() override {
        // Objects go in the reverse of the order in which SetUp made them, so the environment is
        // gone before the facade it points to. The project closes after all three. Resetting a
        // pointer that is already null does nothing, so this also works after a failed SetUp.
        m_tcl.reset();
        m_env.reset();
        m_cmp.reset();
        suite::project_close();
        LittleProjectTest::TearDown();
    }
    // The timing netlist with the fast corner current, so the step that
    // makes the default (slow) model current shows.
    static void build_timing_netlist() {
        // The last loaded model is made current, so the list must not be empty when back() is
        // taken. A failed assertion returns from this helper only, and the calling test carries
        // on.
        const std::vector<TDB_TIMING_MODEL> corners = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(corners, false));
        ASSERT_TRUE(TDB_CORNER_MANAGER::get()->change_corner(corners.back()));
    }
    // Returns the names of the folder's children in report order. A missing folder gives an empty
    // list, so a caller cannot tell it from a folder without panels.
    static std::vector<std::string> panel_names() {
        std::vector<std::string> names;
        const RDB_OBJECT* folder = suite::rdb_compilation_report()->get_main_folder()->find("Timing Analyzer");
        if (folder == nullptr) return names;
        for (const RDB_OBJECT* c : static_cast<const RDB_FOLDER*>(folder)->get_children()) names.push_back(c->get_name());
        return names;
    }
    // Keeps the logged calls that start with one of these prefixes, in the order they were made.
    // Other logged calls are dropped, so a test can compare the full sequence exactly. Here
    // rfind(prefix, 0) == 0 is a starts-with test.
    static std::vector<std::string> report_calls() {
        std::vector<std::string> out;
        for (const std::string& c : suite_test::calls())
            if (c.rfind("RDB_", 0) == 0 || c.rfind("rdb_", 0) == 0 || c.rfind("TDC_ACCESSORIES::", 0) == 0 ||
                c.rfind("CMP_FACADE::set_timing_changed", 0) == 0)
                out.push_back(c);
        return out;
    }
    fs::path report_json() const { return fs::path(dir()) / "db/little/report.json"; }

    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// SetUp opens the project but builds no timing netlist, which is the state under test. The log is
// cleared first so that calls made while the project opened do not count.
TEST_F(StaReportsTest, WithoutATimingNetlistNothingIsLockedLinkedOrWritten) {
    suite_test::clear_calls();
    fdrgn_finalize_create_sta_reports();
    EXPECT_EQ(std::vector<std::string>{}, report_calls());
    EXPECT_EQ(std::vector<std::string>{}, panel_names());
    EXPECT_FALSE(fs::exists(report_json()));
    EXPECT_EQ(std::vector<std::string>{}, suite_test::debug_lines("FDRGN"));
}

TEST_F(StaReportsTest, SevenPanelsInOrderAreWrittenAndTheWorkAroundIsPrintedOnce) {
    build_timing_netlist();
    suite_test::clear_calls();
    fdrgn_finalize_create_sta_reports();
    // The section is the facade's option interface, the revision's global
    // section, whose name is empty.
    EXPECT_EQ((std::vector<std::string>{
                  "RDB_CONCURRENT_ACCESS::lock(, compilation)",
                  "RDB_CONCURRENT_ACCESS::load()",
                  "rdb_get_link_rpt_obj_by_name(, Timing Analyzer, true)",
                  "rdb_create_link_report(Timing Analyzer, , timing_analysis)",
                  "RDB_REPORT::set_current_folder(null)",
                  "TDC_ACCESSORIES::begin_report_timing(cmp)",
                  "TDC_ACCESSORIES::end_report_timing(cmp)",
                  "CMP_FACADE::set_timing_changed(false)",
                  "RDB_REPORT::write_report(, fit)",
                  "RDB_CONCURRENT_ACCESS::release()",
              }),
              report_calls());
    EXPECT_EQ(PANELS, panel_names());
    // build_timing_netlist left the last loaded corner current, so this equality holds only if the
    // run itself switched to the default model.
    EXPECT_EQ(TDB_TIMING_MODEL::create_default_timing_model(m_cmp.get(), 0),
              TDB_CORNER_MANAGER::get()->get_current_corner());
    EXPECT_FALSE(m_cmp->get_timing_changed());
    const auto* link = static_cast<const RDB_LINK_RPT_OBJ*>(
        suite::rdb_compilation_report()->get_main_folder()->find("Timing Analyzer"));
    EXPECT_EQ("KSTA", link->get_creator_module());
    // The four lines are kept in a variable because they are compared again after the second run.
    const std::vector<std::string> record = {
        "****** HACK WARNING ******",
        "\tfitter/fdrgn/fdrgn_expert(1225) contains a hack by fdrgn and is tracked by case 471638",
        "\tDescription: Report linking should not infer ownership rules.",
        "**** END HACK WARNING ****",
    };
    EXPECT_EQ(record, suite_test::debug_lines("FDRGN"));

    // The panels persist: they come back with the project.
    m_tcl.reset();
    m_env.reset();
    m_cmp.reset();
    suite::project_close();
    std::string error;
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    EXPECT_EQ(PANELS, panel_names());

    // A second run makes the panels again but prints no second record.
    m_cmp = std::make_unique<CMP_FACADE>();
    m_env = std::make_unique<FITCC_ENV>(m_cmp.get(), 0, fsac_device_factory_fn);
    m_tcl = std::make_unique<suite_test::TCL_SESSION>();
    build_timing_netlist();
    // The reopened report already holds the seven panels. Without this clear the next comparison
    // would pass even if the second run made none.
    suite::rdb_compilation_report()->clear();
    fdrgn_finalize_create_sta_reports();
    EXPECT_EQ(PANELS, panel_names());
    EXPECT_EQ(record, suite_test::debug_lines("FDRGN"));
}

TEST_F(StaReportsTest, AFailingCommandLeavesItsPanelOutAndTheOthersStillRun) {
    build_timing_netlist();
    // The replacement takes any arguments and raises a Tcl error, so one report command fails
    // while the others keep their real definitions.
    ASSERT_EQ(TCL_OK, m_tcl->eval("proc ::report_clock_fmax_summary {args} { error unavailable }").code);
    fdrgn_finalize_create_sta_reports();
    std::vector<std::string> expected = PANELS;
    // Index 1 is "Fmax Summary", the panel of the command replaced above.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(expected, panel_names());
    EXPECT_TRUE(fs::is_regular_file(report_json()));
}

TEST_F(StaReportsTest, AReportThatCannotBeLoadedIsAnInternalError) {
    build_timing_netlist();
    fs::create_directories(report_json().parent_path());
    // A lone opening brace is incomplete JSON, so the file exists but cannot be parsed.
    std::ofstream(report_json()) << "{";
    // Forget the database read at project open, so the access reads the file.
    suite::rdb_drop_project_reports();
    EXPECT_INTERNAL_ERROR(fdrgn_finalize_create_sta_reports(), "compilation_report_accessor.load()");
}

}  // namespace
