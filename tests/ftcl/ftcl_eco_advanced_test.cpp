// The test kit's scripted eco, which stands in for ::korvane::eco_advanced's
// eco in Finalize's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/testkit/scripted_eco.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_SESSION;

// Drives the scripted eco command through a Tcl session: answers are set per subcommand, a table
// of scripts is evaluated against them, and the recorded calls are compared at the end. The cases
// share one interpreter and one answer queue, so their order matters.
class EcoAdvancedTest : public suite_test::WORLD_TEST {};

// A script, its code and result, evaluated in order.
struct CASE {
    const char* script;
    int code;
    const char* result;
};
// Mismatches don't stop the loop, so later cases still run, and the script text labels each
// failure.
void expect_answers(TCL_SESSION& tcl, const std::vector<CASE>& cases) {
    for (const CASE& c : cases) {
        const suite_test::TCL_RESULT r = tcl.eval(c.script);
        EXPECT_EQ(c.code, r.code) << c.script;
        EXPECT_EQ(c.result, r.result) << c.script;
    }
}

TEST_F(EcoAdvancedTest, ScriptedEcoRecordsWordsAndAnswersItsScript) {
    TCL_SESSION tcl;
    suite_test::install_scripted_eco(tcl.interp());
    // Answers are used up in order; the first gives no code and is expected to return TCL_OK.
    // Three answers serve three calls, so the fourth must fail.
    suite_test::script_eco("lumiscope_fitter_flow", {{"0"}, {"x", TCL_OK}, {"failed", TCL_ERROR}});
    // A default is not used up: both report_lmsc calls below get "done", whatever their arguments.
    suite_test::script_eco_default("report_lmsc", {"done"});
    // load_package finds the package set up and leaves the scripted command.
    ASSERT_EQ(TCL_OK, tcl.eval("load_package eco_advanced").code);
    suite_test::clear_calls();
    expect_answers(tcl, {
                            {"eco lumiscope_fitter_flow", TCL_OK, "0"},
                            {"eco lumiscope_fitter_flow", TCL_OK, "x"},
                            {"eco lumiscope_fitter_flow", TCL_ERROR, "failed"},
                            {"eco lumiscope_fitter_flow", TCL_ERROR, "eco lumiscope_fitter_flow: no scripted answer"},
                            {"eco report_lmsc -file {a b}", TCL_OK, "done"},
                            {"eco report_lmsc", TCL_OK, "done"},
                        });
    // The fourth call is recorded although it had no answer, and {a b} arrives as one word without
    // its braces.
    EXPECT_EQ((std::vector<std::string>{"eco(lumiscope_fitter_flow)", "eco(lumiscope_fitter_flow)",
                                        "eco(lumiscope_fitter_flow)", "eco(lumiscope_fitter_flow)",
                                        "eco(report_lmsc, -file, a b)", "eco(report_lmsc)"}),
              suite_test::calls("eco("));
}

}  // namespace
