// The ::korvane::fitx package as a Tcl script sees it: loading, the command
// set, option names and prefixes, help, argument checks, and commands before
// any stage.
#include <algorithm>
#include <string>
#include <vector>

#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;
using suite_test::TCL_SESSION;

// Runs script strings in a Tcl session, new for each test, into which SetUp has loaded the
// package, and compares the completion code and the result text. No stage gets loaded here, so a
// command that accepts its arguments and then needs a netlist or a device ends with NO_STAGE or
// NO_DEVICE, while one refused earlier ends with another text or none. The tables rest on that
// difference: the text shows how far a command got. The session is released before the base class
// tears down its world.
class FitxPackageTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        session = std::make_unique<TCL_SESSION>();
        const TCL_RESULT loaded = session->eval("load_package fitx");
        ASSERT_EQ(TCL_OK, loaded.code) << loaded.result;
    }
    void TearDown() override {
        session.reset();
        WORLD_TEST::TearDown();
    }
    TCL_RESULT eval(const std::string& script) { return session->eval(script); }

    std::unique_ptr<TCL_SESSION> session;
};

// Some tables compare these texts whole and the option table compares them as prefixes, so a
// change of wording in the package has to be followed here.
const char* const NO_STAGE = "Error: no fitter netlist is loaded (fitx_load_stage loads one)";
const char* const NO_DEVICE = "Error: no current device (fitx_load_stage makes one)";

TEST_F(FitxPackageTest, LoadsWithItsThirteenCommands) {
    EXPECT_EQ("1.0", eval("package present ::korvane::fitx").result);
    // Sorting makes the text independent of the order in which info commands lists the names; a
    // new command goes into the expected text at its sorted place.
    const TCL_RESULT commands = eval("lsort [info commands ::korvane::fitx::*]");
    EXPECT_EQ(
        "::korvane::fitx::fitx_apply_atom_settings ::korvane::fitx::fitx_check_ip_available "
        "::korvane::fitx::fitx_commit_stage ::korvane::fitx::fitx_insert_virtual_ios "
        "::korvane::fitx::fitx_load_stage ::korvane::fitx::fitx_mark_as_velp ::korvane::fitx::fitx_place_atom "
        "::korvane::fitx::fitx_place_constrained ::korvane::fitx::fitx_place_unplaced_auto "
        "::korvane::fitx::fitx_populate_a2c_carry_chains ::korvane::fitx::fitx_print_route "
        "::korvane::fitx::fitx_route_auto ::korvane::fitx::fitx_run_u2b",
        commands.result);
    // load_package imports them.
    EXPECT_EQ("fitx_route_auto", eval("info commands fitx_route_auto").result);
    // Loading again is harmless.
    EXPECT_EQ(TCL_OK, eval("load_package fitx").code);
}

// Every command answers help with TCL_OK and does nothing else.
TEST_F(FitxPackageTest, HelpOptionsStopTheCommand) {
    for (const char* command : {"fitx_load_stage", "fitx_commit_stage", "fitx_apply_atom_settings", "fitx_run_u2b",
                                "fitx_check_ip_available", "fitx_place_constrained", "fitx_place_atom",
                                "fitx_route_auto", "fitx_print_route", "fitx_place_unplaced_auto",
                                "fitx_insert_virtual_ios", "fitx_populate_a2c_carry_chains", "fitx_mark_as_velp"}) {
        // -he and -lon are prefixes. -lo would not do for fitx_place_atom, where it also fits
        // -location.
        for (const char* help : {"-h", "-help", "-long_help", "-he", "-lon"}) {
            const TCL_RESULT r = eval(std::string(command) + " " + help);
            EXPECT_EQ(TCL_OK, r.code) << command << " " << help << ": " << r.result;
        }
    }
    // Only fitx_load_stage opens its scope before parsing.
    const auto scopes = suite::profile_scopes();
    // One scope per help spelling: 1 command times 5 spellings. The other 12 commands make 60
    // calls and leave no scope.
    EXPECT_EQ(5u, scopes.size());
    for (const auto& scope : scopes) EXPECT_EQ("fitx_load_stage", scope.name);
}

// Which operation each command reaches shows which option the typed name chose.
TEST_F(FitxPackageTest, OptionNamesAndUnambiguousPrefixes) {
    struct CASE {
        const char* script;
        int code;
        const char* result;  // prefix of the result
    };
    // A prefix counts when it fits one option of the command, and a full name wins over longer
    // names that begin with it. So -atom abc gets as far as the device although -atom also begins
    // -atom_id, whereas -atom_ abc fails in the number check of -atom_id. -dst_re_ cannot mean
    // -dst_res, which has no underscore after re. Rows with an empty expected text check the code
    // alone.
    const CASE cases[] = {
        {"fitx_place_atom -loc X10Y5", TCL_ERROR, NO_DEVICE},  // -location
        {"fitx_place_atom -lon", TCL_OK, ""},                  // -long_help
        {"fitx_place_atom -l X10Y5", TCL_ERROR, "Error: "},    // location or long_help
        {"fitx_place_atom -lo X10Y5", TCL_ERROR, "Error: "},
        {"fitx_place_atom -atom abc", TCL_ERROR, NO_DEVICE},                              // -atom, not -atom_id
        {"fitx_place_atom -atom_ abc", TCL_ERROR, "Error: -atom_id needs"},               // -atom_id
        {"fitx_place_atom -g abc", TCL_ERROR, "Error: -gid needs"},                       // -gid
        {"fitx_place_atom -d lcell -g 5", TCL_ERROR, NO_STAGE},                           // -dev_element
        {"fitx_place_atom -stage 1", TCL_ERROR, "Error: "},                               // another command's option
        {"fitx_load_stage -s plan", TCL_ERROR, "Error: create_fitter_netlist: no open"},  // -stage
        {"fitx_load_stage -x plan", TCL_ERROR, "Error: "},
        {"fitx_load_stage", TCL_ERROR, "Error: "},       // -stage is required
        {"fitx_commit_stage -st final", TCL_ERROR, ""},  // no stage loaded
        {"fitx_run_u2b -m prefit", TCL_ERROR, NO_STAGE},
        {"fitx_print_route -src_re_g 12", TCL_OK, ""},       // -src_re_gid, no targets
        {"fitx_print_route -src 12", TCL_ERROR, "Error: "},  // src_re or src_re_gid
        {"fitx_print_route -src_re_gid 12 -dst_re_ {3}", TCL_ERROR, NO_DEVICE},  // -dst_re_gids
        {"fitx_route_auto -x", TCL_ERROR, "Error: "},
    };
    // The rows share one session. The fitx_load_stage rows must fail without leaving a stage or a
    // device, or the NO_STAGE and NO_DEVICE rows after them would get other answers.
    for (const CASE& c : cases) {
        const TCL_RESULT r = eval(c.script);
        EXPECT_EQ(c.code, r.code) << c.script << ": " << r.result;
        // Searching back from position 0 can match only at the beginning, so 0 means that the
        // result starts with the expected text.
        EXPECT_EQ(0u, r.result.rfind(c.result, 0)) << c.script << ": " << r.result;
    }
}

// The flow setting is switched on before the arguments are looked at, and the
// scope is open around the parse.
TEST_F(FitxPackageTest, LoadStageTurnsTheFlowOnEvenWithBadArguments) {
    // Seeing the setting off first ties the later on to the failing command, and not to SetUp or
    // to loading the package.
    EXPECT_FALSE(cfg_is_on("use_fitx_flow", false));
    EXPECT_EQ(TCL_ERROR, eval("fitx_load_stage -bogus 1").code);
    EXPECT_TRUE(cfg_is_on("use_fitx_flow", false));
    const auto scopes = suite::profile_scopes();
    ASSERT_EQ(1u, scopes.size());
    EXPECT_EQ("FITX", scopes[0].module);
    EXPECT_EQ("fitx_load_stage", scopes[0].name);
    EXPECT_EQ(2147483647, scopes[0].number);
    EXPECT_EQ("Fitter - Other", scopes[0].bin);
    // The scope has to be closed on the error path too, not just after a load that succeeds.
    EXPECT_TRUE(scopes[0].closed);
}

// Before any stage is loaded the commands on the netlist fail with the
// reason, without an internal error; the shell goes on.
TEST_F(FitxPackageTest, CommandsOnTheNetlistNeedALoadedStage) {
    struct CASE {
        const char* script;
        const char* result;
    };
    // The text depends on what a command asks for first. Looking up a location text or a routing
    // element needs the device and gives NO_DEVICE; fitx_place_atom with -dev_element asks for the
    // netlist and gives NO_STAGE.
    const CASE cases[] = {
        {"fitx_place_atom -atom a -location X1Y1", NO_DEVICE},
        {"fitx_place_atom -atom a -dev_element ff -gid 3", NO_STAGE},
        {"fitx_place_atom -atom_id 3 -dev_element ff -x 1 -y 1 -z 0", NO_STAGE},
        {"fitx_place_constrained", NO_STAGE},
        {"fitx_place_unplaced_auto", NO_STAGE},
        {"fitx_insert_virtual_ios", NO_STAGE},
        {"fitx_apply_atom_settings", NO_STAGE},
        {"fitx_check_ip_available", NO_STAGE},
        {"fitx_mark_as_velp -atom a", NO_STAGE},
        {"fitx_populate_a2c_carry_chains", NO_STAGE},
        {"fitx_route_auto", NO_STAGE},
        {"fitx_print_route -src_re R1_X0_Y0_N0_I0", NO_DEVICE},
        {"fitx_print_route -src_re_gid 12 -dst_re_gids {1 2}", NO_DEVICE},
        {"fitx_run_u2b -mode incremental", NO_STAGE},
        // An unknown mode needs nothing loaded: it fails without a text.
        {"fitx_run_u2b -mode Prefit", ""},
    };
    for (const CASE& c : cases) {
        const TCL_RESULT r = eval(c.script);
        EXPECT_EQ(TCL_ERROR, r.code) << c.script;
        EXPECT_EQ(c.result, r.result) << c.script;
        EXPECT_FALSE(suite_test::last_tcl_internal_error()) << c.script;
    }
    EXPECT_EQ("2", eval("expr 1 + 1").result);
}

// The text tells three outcomes apart. A bad number is refused before the form is judged: -atom_id
// abc alone gets the number's text although it is no complete form. Good numbers that make no form
// give an empty error, and a complete form goes on until it misses the stage or the device.
TEST_F(FitxPackageTest, PlaceAtomFormsAndNumbers) {
    struct CASE {
        const char* args;
        const char* result;  // exact
    };
    // 4294967295 is the largest 32-bit unsigned value and passes; one more is refused. A value may
    // begin with a dash: in -x -3 the -3 is read as the value of -x and then refused, not taken
    // for an option.
    const CASE cases[] = {
        // x and y without z (or i alone) is no form: an error without text.
        {"-atom a -x 1 -y 2", ""},
        {"-atom a -i 3", ""},
        {"-atom a -x 1 -y 2 -i 0", ""},
        // Complete forms reach the operation, -i negative included (which
        // needs a loaded stage).
        {"-atom a -dev_element lcell -x 1 -y 2 -z 0", NO_STAGE},
        {"-atom a -dev_element lcell -x 1 -y 2 -z 0 -i -1", NO_STAGE},
        {"-atom_id 7 -atom b -location X1Y1", NO_DEVICE},
        {"-atom a -dev_element ff -gid 4294967295", NO_STAGE},
        // Numbers that are not whole non-negative numbers are refused.
        {"-atom_id abc", "Error: -atom_id needs a whole non-negative number, not \"abc\""},
        {"-atom_id -1", "Error: -atom_id needs a whole non-negative number, not \"-1\""},
        {"-atom_id 7x", "Error: -atom_id needs a whole non-negative number, not \"7x\""},
        {"-atom a -gid 4294967296", "Error: -gid needs a whole non-negative number, not \"4294967296\""},
        {"-atom a -gid 1.5", "Error: -gid needs a whole non-negative number, not \"1.5\""},
        {"-atom a -x -3 -y 1 -z 0", "Error: -x needs a whole non-negative number, not \"-3\""},
        {"-atom a -x 1 -y {} -z 0", "Error: -y needs a whole non-negative number, not \"\""},
        {"-atom a -x 1 -y 1 -z 0 -i two", "Error: -i needs a whole number, not \"two\""},
    };
    for (const CASE& c : cases) {
        const TCL_RESULT r = eval(std::string("fitx_place_atom ") + c.args);
        EXPECT_EQ(TCL_ERROR, r.code) << c.args;
        EXPECT_EQ(c.result, r.result) << c.args;
    }
}

// Gids are checked before the device is asked for, so a bad one gets its own text although no
// device exists. With no targets the command succeeds with an empty result.
TEST_F(FitxPackageTest, PrintRouteRefusesGidsThatAreNoWholeNumbers) {
    struct CASE {
        const char* args;
        int code;
        const char* result;
    };
    // The whole text has to be digits, so 12abc and a leading plus are refused. The target list is
    // checked element by element, and the message quotes the offending element, x from {1 x 3},
    // not the list.
    const CASE cases[] = {
        {"-src_re_gid 12", TCL_OK, ""},
        {"-src_re_gid 12 -dst_re_gids {}", TCL_OK, ""},
        {"-src_re_gid abc", TCL_ERROR, "Error: -src_re_gid needs a whole non-negative number, not \"abc\""},
        {"-src_re_gid -1", TCL_ERROR, "Error: -src_re_gid needs a whole non-negative number, not \"-1\""},
        {"-src_re_gid +12", TCL_ERROR, "Error: -src_re_gid needs a whole non-negative number, not \"+12\""},
        {"-src_re_gid 12abc", TCL_ERROR, "Error: -src_re_gid needs a whole non-negative number, not \"12abc\""},
        {"-src_re_gid 4294967296", TCL_ERROR,
         "Error: -src_re_gid needs a whole non-negative number, not \"4294967296\""},
        {"-src_re_gid 12 -dst_re_gids {1 x 3}", TCL_ERROR,
         "Error: -dst_re_gids needs whole non-negative numbers, not \"x\""},
        {"-src_re_gid 12 -dst_re_gids {1 -2}", TCL_ERROR,
         "Error: -dst_re_gids needs whole non-negative numbers, not \"-2\""},
    };
    for (const CASE& c : cases) {
        const TCL_RESULT r = eval(std::string("fitx_print_route ") + c.args);
        EXPECT_EQ(c.code, r.code) << c.args;
        EXPECT_EQ(c.result, r.result) << c.args;
    }
}

}  // namespace
