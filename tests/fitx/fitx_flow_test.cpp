// examples/fitx_flow.tcl on projects made from EPFL circuits: the staged
// fitter places, routes and commits the whole design, and the committed
// snapshots pass the independent check; what fails on the way answers with
// the reason and the shell goes on.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "suite/dev/dev.h"
#include "suite/io/fit_check.h"
#include "suite/io/project.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_problem.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;
using suite_test::TCL_SESSION;

const std::filesystem::path FLOW_SCRIPT = std::filesystem::path(KORVANE_SOURCE_DIR) / "examples" / "fitx_flow.tcl";

class FitxFlowTest : public suite_test::WORLD_TEST, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        char pattern[] = "/tmp/korvane_fitx_flow_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        tmp = pattern;
    }
    void TearDown() override {
        session.reset();
        WORLD_TEST::TearDown();
        std::filesystem::remove_all(tmp);
    }
    // A project of the circuit on the part; false (and a skip) without the
    // benchmark circuits.
    bool make_project(const std::string& circuit, const std::string& part) {
        const std::string epfl = suite_test::benchmarks_dir().empty() ? "" : suite_test::benchmarks_dir() + "/epfl";
        if (epfl.empty() || !std::filesystem::is_directory(epfl)) return false;
        dir = tmp + "/" + circuit;
        std::string error;
        EXPECT_TRUE(suite::io::project_create(dir, circuit, part, epfl + "/" + circuit + ".blif", &error)) << error;
        session = std::make_unique<TCL_SESSION>();
        return true;
    }
    // The flow script with the project as its argument; its exit becomes an
    // error that names the code.
    TCL_RESULT run_flow() {
        session->eval("rename exit {}; proc exit {{code 0}} {error \"exit $code\"}");
        return session->eval("set argv [list " + dir + "]; source " + FLOW_SCRIPT.string());
    }
    TCL_RESULT eval(const std::string& script) { return session->eval(script); }

    std::string tmp, dir;
    std::unique_ptr<TCL_SESSION> session;
};

// With KORVANE_ROUTING_PROBLEM_DIR set, the nets the flow routes are written
// there as <circuit>.txt (suite/testkit/routing_problem.h), for
// bench/compare_router.py.
TEST_P(FitxFlowTest, PlacesRoutesAndCommitsACircuit) {
    const char* problem_dir = std::getenv("KORVANE_ROUTING_PROBLEM_DIR");
    std::unique_ptr<suite_test::SETTINGS_SCOPE> debug;
    if (problem_dir != nullptr)
        debug = std::make_unique<suite_test::SETTINGS_SCOPE>(
            std::initializer_list<std::pair<std::string, std::string>>{{"fitx_debug", "on"}});
    if (!make_project(GetParam(), "duskar_s1")) GTEST_SKIP() << "benchmark circuits not found; skipped";
    const TCL_RESULT flow = run_flow();
    if (problem_dir != nullptr) {
        std::string error;
        EXPECT_TRUE(suite_test::write_routing_problem(
            *DMGR_UTILITY::get_current_device(), "duskar_s1",
            suite_test::routing_problem_nets_from_fitx_lines(suite_test::debug_lines("FITX")),
            std::string(problem_dir) + "/" + GetParam() + ".txt", &error))
            << error;
    }
    ASSERT_EQ(TCL_OK, flow.code) << flow.result;
    std::string report;
    EXPECT_TRUE(suite::check_committed_fit(dir, "", &report)) << report;

    // The routed snapshot reopened, as the route stage loads it: routed
    // already, so another write-back is refused with the reason.
    ASSERT_EQ(TCL_OK, eval("project_open " + dir).code);
    ASSERT_EQ(TCL_OK, eval("fitx_load_stage -stage route").code);
    EXPECT_EQ("", suite_test::fit_check_report(true));
    ASSERT_EQ(TCL_OK, eval("fitx_run_u2b -mode prefit").code);
    const TCL_RESULT again = eval("fitx_route_auto");
    EXPECT_EQ(TCL_ERROR, again.code);
    EXPECT_EQ("Error: the chip database entry holds routing already (the loaded snapshot is routed)", again.result);
    EXPECT_FALSE(suite_test::last_tcl_internal_error());
    eval("delete_fitter_netlist");
    eval("project_close");
}

INSTANTIATE_TEST_SUITE_P(Epfl, FitxFlowTest, ::testing::Values("cavlc", "ctrl", "int2float", "router"));

// Commands before any stage, and a second fitx_route_auto, answer TCL_ERROR
// with the reason; the shell lives on.
TEST_F(FitxFlowTest, FailuresOnTheWayLeaveTheShellRunning) {
    if (!make_project("ctrl", "duskar_s1")) GTEST_SKIP() << "benchmark circuits not found; skipped";
    ASSERT_EQ(TCL_OK, eval("load_package fitx").code);
    ASSERT_EQ(TCL_OK, eval("project_open " + dir).code);
    for (const char* command : {"fitx_place_constrained", "fitx_place_unplaced_auto", "fitx_route_auto"}) {
        const TCL_RESULT r = eval(command);
        EXPECT_EQ(TCL_ERROR, r.code) << command;
        EXPECT_EQ("Error: no fitter netlist is loaded (fitx_load_stage loads one)", r.result) << command;
    }
    for (const char* step : {"fitx_load_stage -stage plan", "fitx_place_constrained", "fitx_place_unplaced_auto",
                             "fitx_run_u2b -mode prefit", "fitx_route_auto"}) {
        const TCL_RESULT r = eval(step);
        ASSERT_EQ(TCL_OK, r.code) << step << ": " << r.result;
    }
    const TCL_RESULT again = eval("fitx_route_auto");
    EXPECT_EQ(TCL_ERROR, again.code);
    EXPECT_EQ("Error: this stage's routing was written back already (fitx_load_stage loads it again)", again.result);
    EXPECT_EQ("", suite_test::fit_check_report(true));
    EXPECT_FALSE(suite_test::last_tcl_internal_error());
    EXPECT_EQ(TCL_OK, eval("fitx_commit_stage -stage plan").code);
    eval("project_close");
}

}  // namespace
