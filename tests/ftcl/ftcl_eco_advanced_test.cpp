// The eco command of this build's ::korvane::eco_advanced, loaded from
// libecoshell.so, and the test kit's scripted eco that stands in for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/testkit/scripted_eco.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_SESSION;

class EcoAdvancedTest : public suite_test::WORLD_TEST {};

TEST_F(EcoAdvancedTest, AnswersTheTapFlowWordAndRefusesEveryOther) {
    TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("load_package eco_advanced").code) << tcl.eval("set errorInfo").result;
    struct CASE {
        const char* script;
        int code;
        const char* result;
    };
    for (const CASE& c : std::vector<CASE>{
             {"eco lumiscope_fitter_flow", TCL_OK, "1"},
             {"::korvane::eco_advanced::eco lumiscope_fitter_flow", TCL_OK, "1"},
             {"eco load_design", TCL_ERROR, "not available in this build"},
             {"eco process_lmsc", TCL_ERROR, "not available in this build"},
             {"eco", TCL_ERROR, "not available in this build"},
         }) {
        const suite_test::TCL_RESULT r = tcl.eval(c.script);
        EXPECT_EQ(c.code, r.code) << c.script;
        EXPECT_EQ(c.result, r.result) << c.script;
    }
    // The answer is an integer, as the flow's caller reads it.
    EXPECT_EQ("2", tcl.eval("expr {[eco lumiscope_fitter_flow] + 1}").result);
    EXPECT_EQ("1.0", tcl.eval("package present ::korvane::eco_advanced").result);
}

TEST_F(EcoAdvancedTest, ScriptedEcoRecordsWordsAndAnswersItsScript) {
    TCL_SESSION tcl;
    suite_test::install_scripted_eco(tcl.interp());
    suite_test::script_eco("lumiscope_fitter_flow", {{"0"}, {"x", TCL_OK}, {"failed", TCL_ERROR}});
    suite_test::script_eco_default("report_lmsc", {"done"});
    // load_package finds the package set up and leaves the scripted command.
    ASSERT_EQ(TCL_OK, tcl.eval("load_package eco_advanced").code);
    suite_test::clear_calls();
    struct CASE {
        const char* script;
        int code;
        const char* result;
    };
    for (const CASE& c : std::vector<CASE>{
             {"eco lumiscope_fitter_flow", TCL_OK, "0"},
             {"eco lumiscope_fitter_flow", TCL_OK, "x"},
             {"eco lumiscope_fitter_flow", TCL_ERROR, "failed"},
             {"eco lumiscope_fitter_flow", TCL_ERROR, "eco lumiscope_fitter_flow: no scripted answer"},
             {"eco report_lmsc -file {a b}", TCL_OK, "done"},
             {"eco report_lmsc", TCL_OK, "done"},
         }) {
        const suite_test::TCL_RESULT r = tcl.eval(c.script);
        EXPECT_EQ(c.code, r.code) << c.script;
        EXPECT_EQ(c.result, r.result) << c.script;
    }
    EXPECT_EQ((std::vector<std::string>{"eco(lumiscope_fitter_flow)", "eco(lumiscope_fitter_flow)",
                                        "eco(lumiscope_fitter_flow)", "eco(lumiscope_fitter_flow)",
                                        "eco(report_lmsc, -file, a b)", "eco(report_lmsc)"}),
              suite_test::calls("eco("));
}

}  // namespace
