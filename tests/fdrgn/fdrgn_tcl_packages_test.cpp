// ::korvane::fdrgn and ::korvane::eco_fitter in an interpreter of the suite:
// loading, versions, commands, option prefixes, help, argument errors and
// the unload entry points.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_tcl_args_auto.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

// Loads both Tcl packages into a suite interpreter, runs commands as scripts, and judges each by
// its return code, result text, printed output and the suite's journal of recorded calls. SetUp
// creates the session and loads the packages, so every test starts with both present, and eval
// carries the scripts to that session. The help and error tests share expect_no_work to show that
// option parsing stopped a command early. The unload test calls the C entry points directly on the
// same interpreter and then asks Tcl what is left.
class FDRGN_TCL_PACKAGES : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        // A failed assertion in SetUp makes the test framework skip the test body, so no test runs
        // with only one package present. "set errorInfo" with no value reads the variable, which
        // puts Tcl's stack trace in the failure message.
        ASSERT_EQ(TCL_OK, eval("load_package fdrgn").code) << eval("set errorInfo").result;
        ASSERT_EQ(TCL_OK, eval("load_package eco_fitter").code) << eval("set errorInfo").result;
    }
    void TearDown() override {
        // The session goes before the base class tears down, the reverse of the order in SetUp.
        m_tcl.reset();
        WORLD_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }

    // Nothing ran: no resynthesis, no profiling scope.
    void expect_no_work() {
        // Neither caller clears the journal first, so these checks are not narrowed to the last
        // script run.
        EXPECT_TRUE(suite_test::calls("bsyn").empty());
        EXPECT_TRUE(suite_test::profile_scopes().empty());
    }

    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// Unqualified names, used both with a namespace prefix and alone. The tests compare complete
// lists, so a command added to or dropped from the package must be changed here too. The order is
// free because sorted_list sorts.
const char* const ECO_FITTER_COMMANDS[] = {
    "bsyn_bypass_removal", "bsyn_remove_wireluts", "bsyn_replace",        "bsyn_reroute",
    "bsyn_resynthesis",    "bsyn_retiming",        "bsyn_useful_skew",    "clear_tbff",
    "fdrgn_irspar",        "optimize_tbff",        "port_translation",    "test_bypass_removal",
    "test_remove_wireluts", "test_replace",        "test_reroute",        "test_resynthesis",
    "test_retiming",       "test_route_hold_fixup", "test_tbff",          "test_useful_skew",
};
const char* const FDRGN_COMMANDS[] = {"fdrgn_do_dsp_sign_ext", "fdrgn_do_ram_op"};

// Builds the text that Tcl's lsort returns for the same names: prefix added, sorted by character
// code, joined by single spaces. FDRGN_COMMANDS with "::korvane::fdrgn::" gives
// "::korvane::fdrgn::fdrgn_do_dsp_sign_ext ::korvane::fdrgn::fdrgn_do_ram_op". An empty range
// gives an empty string.
std::string sorted_list(const char* const* begin, const char* const* end, const std::string& prefix) {
    std::vector<std::string> names;
    for (auto it = begin; it != end; ++it) names.push_back(prefix + *it);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

TEST_F(FDRGN_TCL_PACKAGES, BothPackagesLoadAsVersionOneWithEveryCommandImported) {
    EXPECT_EQ("1.0", eval("package present ::korvane::fdrgn").result);
    EXPECT_EQ("1.0", eval("package present ::korvane::eco_fitter").result);
    // Comparing whole lists catches an extra command as well as a missing one.
    EXPECT_EQ(sorted_list(std::begin(ECO_FITTER_COMMANDS), std::end(ECO_FITTER_COMMANDS), "::korvane::eco_fitter::"),
              eval("lsort [info commands ::korvane::eco_fitter::*]").result);
    EXPECT_EQ(sorted_list(std::begin(FDRGN_COMMANDS), std::end(FDRGN_COMMANDS), "::korvane::fdrgn::"),
              eval("lsort [info commands ::korvane::fdrgn::*]").result);
    // Without a namespace the lookup finds a command only if it was imported; otherwise the result
    // is empty and the comparison fails.
    for (const char* name : ECO_FITTER_COMMANDS) EXPECT_EQ(name, eval(std::string("info commands ") + name).result);
    for (const char* name : FDRGN_COMMANDS) EXPECT_EQ(name, eval(std::string("info commands ") + name).result);
}

TEST_F(FDRGN_TCL_PACKAGES, HelpOptionsAndTheirPrefixesPrintTheUsageAndDoNothingElse) {
    struct CASE {
        const char* script;
        const char* usage;
    };
    // "-he" can only mean -help, since -hold_guard parts from it at the second letter, and "-l" is
    // enough for -long_help. Some commands print the usage under another name:
    // bsyn_remove_wireluts shows that of test_remove_wireluts, and optimize_tbff that of
    // test_tbff.
    const CASE cases[] = {
        {"test_remove_wireluts -h",
         "Usage: test_remove_wireluts [-h | -help | -long_help] [-hold_guard <string>] [-setup_guard <string>]"},
        {"bsyn_remove_wireluts -he -hold_guard 5",
         "Usage: test_remove_wireluts [-h | -help | -long_help] [-hold_guard <string>] [-setup_guard <string>]"},
        {"clear_tbff -l", "Usage: clear_tbff [-h | -help | -long_help]"},
        {"optimize_tbff -long_hel", "Usage: test_tbff [-h | -help | -long_help]"},
        {"fdrgn_do_ram_op -help", "Usage: fdrgn_do_ram_op [-h | -help | -long_help]"},
    };
    for (const CASE& c : cases) {
        // The usage is expected on standard output, not in the Tcl result. Only one capture can be
        // open at a time, so each case starts and ends its own.
        testing::internal::CaptureStdout();
        const auto r = eval(c.script);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(TCL_OK, r.code) << c.script;
        EXPECT_EQ(std::string(c.usage) + "\n", out) << c.script;
    }
    expect_no_work();
    // One case also passes -hold_guard 5; a help request must win without storing that value.
    EXPECT_TRUE(suite_test::calls("cfg_set_value").empty());
}

TEST_F(FDRGN_TCL_PACKAGES, UnknownOptionsAndBadArgumentsFailWithTheLibraryErrorBeforeAnyWork) {
    struct CASE {
        const char* script;
        const char* error;
    };
    // A prefix counts only among the command's own options: "-ho" is unknown to test_resynthesis
    // but stands for -hold_guard in test_remove_wireluts, so "-ho 1 -hold_guard 2" gives one
    // option twice. "-help_me" is longer than -help and therefore no prefix of it.
    const CASE cases[] = {
        // hold_guard is an option of test_remove_wireluts only.
        {"clear_tbff -hold_guard 5", "Error: Unknown option -hold_guard of clear_tbff"},
        {"test_resynthesis -ho 5", "Error: Unknown option -ho of test_resynthesis"},
        {"test_remove_wireluts -help_me", "Error: Unknown option -help_me of test_remove_wireluts"},
        {"test_remove_wireluts -hold_guard", "Error: The option -hold_guard of test_remove_wireluts needs a value"},
        {"test_remove_wireluts -ho 1 -hold_guard 2",
         "Error: The option -hold_guard of test_remove_wireluts is given twice"},
        {"port_translation now", "Error: Unexpected argument \"now\" of port_translation"},
    };
    for (const CASE& c : cases) {
        const auto r = eval(c.script);
        EXPECT_EQ(TCL_ERROR, r.code) << c.script;
        EXPECT_EQ(c.error, r.result) << c.script;
    }
    expect_no_work();
    // In the "given twice" case the first value is valid by itself, so an empty list shows that
    // nothing is stored until all arguments have been accepted.
    EXPECT_TRUE(suite_test::calls("cfg_set_value").empty());
}

TEST_F(FDRGN_TCL_PACKAGES, UnloadEntryPointsWithdrawTheirPackageOnly) {
    // Drops what the loads in SetUp recorded, since the journal is compared as an exact list
    // below.
    suite_test::clear_calls();
    EXPECT_EQ(TCL_OK, Fdrgn_Unload(m_tcl->interp(), 0));
    EXPECT_EQ((std::vector<std::string>{
                  "vtcl_begin_package_setup(::korvane::fdrgn, 1.0, stagerun, fdrgn_fdrgn, true)",
                  "vtcl_unregister_package(::korvane::fdrgn, stagerun, fdrgn_fdrgn)",
              }),
              suite_test::calls("vtcl_"));
    // Three traces have to vanish: the namespace, the imported command name and the interpreter's
    // package record. "package present" raises an error for a package that is not loaded.
    EXPECT_EQ("0", eval("namespace exists ::korvane::fdrgn").result);
    EXPECT_EQ("", eval("info commands fdrgn_do_ram_op").result);
    EXPECT_EQ(TCL_ERROR, eval("package present ::korvane::fdrgn").code);
    EXPECT_EQ("1.0", eval("package present ::korvane::eco_fitter").result);

    // Registering again brings the package back.
    EXPECT_EQ(TCL_OK, fdrgn_fdrgn_register_tcl());
    EXPECT_EQ("::korvane::fdrgn::fdrgn_do_ram_op", eval("info commands ::korvane::fdrgn::fdrgn_do_ram_op").result);
    EXPECT_EQ("1.0", eval("package present ::korvane::fdrgn").result);

    // The packages now swap roles, which shows that neither unload depends on the other package
    // being gone.
    EXPECT_EQ(TCL_OK, Eco_fitter_Unload(m_tcl->interp(), 0));
    EXPECT_EQ("0", eval("namespace exists ::korvane::eco_fitter").result);
    EXPECT_EQ("1", eval("namespace exists ::korvane::fdrgn").result);
}

TEST_F(FDRGN_TCL_PACKAGES, RegistrationSetsUpThePackageWithNoLibraryOrPrefix) {
    suite_test::clear_calls();
    // The package is already registered by SetUp, so this is a repeated registration and must
    // still succeed. Unloading passes a library, a prefix and true to the same setup call;
    // registering passes null, null and false.
    EXPECT_EQ(TCL_OK, fdrgn_eco_fitter_register_tcl());
    EXPECT_EQ((std::vector<std::string>{"vtcl_begin_package_setup(::korvane::eco_fitter, 1.0, null, null, false)"}),
              suite_test::calls("vtcl_"));
}

}  // namespace
