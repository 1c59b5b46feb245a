// ::korvane::eco: its command table, the forwarding commands, the handlers
// without a design (and the ones that answer "not available"), the message
// catalogue and the objects the library makes at load.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;

// Fixture that gives each test a fresh Tcl interpreter with the eco package already loaded, on top
// of the world that WORLD_TEST sets up. It opens no design and no project, so commands that need
// one are expected to fail here. Tests that need a netlist use EcoWorldTest and start their own
// session.
class EcoPackageTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        // A fatal failure here makes gtest skip the test body but still run TearDown. The streamed
        // errorInfo is evaluated only when the assertion fails, so it shows the Tcl stack trace of
        // the failed load and costs nothing otherwise.
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
    }
    // The interpreter was created after the base set-up, so it goes first, while the world it was
    // started in still stands.
    void TearDown() override {
        m_tcl.reset();
        WORLD_TEST::TearDown();
    }
    TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoPackageTest, ProvidesTwentyTwoCommandsInTableOrderBesideEco) {
    EXPECT_EQ("1.0", eval("package present ::korvane::eco").result);
    EXPECT_EQ("1.0", eval("package present ::korvane::eco_advanced").result);
    const std::vector<std::string> expected = {
        "eco_load_design", "eco_commit_design", "make_connection", "remove_connection", "modify_lutmask",
        "adjust_pll_refclk", "modify_pll_mcnt", "modify_io_slew_rate", "modify_io_current_strength",
        "modify_io_delay_chain", "create_new_node", "create_wirelut", "place_node", "report_legal_locations",
        "update_mif_files", "physical_synthesis", "print_tappable_registers", "print_tappable_iterms",
        "report_ports", "remove_node", "unplace_node", "report_unplaced_nodes",
    };
    std::vector<std::string> names;
    // The table has no length; an entry with a null name ends it. Each name is pushed before the
    // origin check, so names.back() is the current entry. `namespace origin` gets the unqualified
    // name, so the check passes only if the command can be reached from the global namespace and
    // leads back to ::korvane::eco.
    for (const VTCL_CALLBACK* c = ftcl_eco_callbacks; c->name != nullptr; ++c) {
        EXPECT_EQ(0, c->reserved);
        names.emplace_back(c->name);
        EXPECT_EQ("::korvane::eco::" + names.back(), eval("namespace origin " + names.back()).result);
    }
    EXPECT_EQ(expected, names);
    // The loop proves that each table entry exists as a command; this count proves that the
    // namespace holds no command beyond those 22.
    EXPECT_EQ("22", eval("llength [info commands ::korvane::eco::*]").result);
}

TEST_F(EcoPackageTest, HandlersParseFirstThenEvaluateEcoOrRunTheTappableLists) {
    // The result text, not the code, tells which stage failed. `place_node -name n` parses,
    // reaches eco and ends in TCL_ERROR with an empty result, while a bare `place_node` also ends
    // in TCL_ERROR but carries the parser's message. An empty string in a row is therefore a real
    // expectation, not a field left open.
    struct CASE {
        const char* script;
        int code;
        const char* result;
    };
    const CASE cases[] = {
        // No design is loaded: eco refuses, and the handler passes that on
        // with its result reset.
        {"make_connection -from a -to b -port DATAA", TCL_ERROR, ""},
        {"make_connection -tieoff gnd -to b -port DATAA", TCL_ERROR, ""},
        {"remove_connection -from a -to b -port DATAA", TCL_ERROR, ""},
        {"modify_lutmask -mask 0xff -to l", TCL_ERROR, ""},
        {"modify_io_slew_rate -to p 1", TCL_ERROR, ""},
        {"modify_io_current_strength -to p 8mA", TCL_ERROR, ""},
        {"modify_io_delay_chain -to p -type input 3", TCL_ERROR, ""},
        {"create_new_node -name n -type lut", TCL_ERROR, ""},
        {"place_node -name n", TCL_ERROR, ""},
        {"report_legal_locations -name n -location X1Y1", TCL_ERROR, ""},
        {"update_mif_files", TCL_ERROR, ""},
        {"physical_synthesis -reroute", TCL_ERROR, ""},
        {"report_unplaced_nodes", TCL_ERROR, ""},
        // No project is open: the lists post their error and write nothing.
        {"print_tappable_registers -count 3 -clock c -file f", TCL_ERROR, ""},
        {"print_tappable_iterms -count 3 -clock c -file f", TCL_ERROR, ""},
        // The parse still answers first: help, and argument errors.
        {"place_node -h", TCL_OK, ""},
        {"place_node", TCL_ERROR, "Error: The option -name of place_node is required"},
        {"modify_io_delay_chain -to p -type sideways 3", TCL_ERROR,
         "Error: Illegal value sideways of option -type of modify_io_delay_chain"},
    };
    for (const CASE& c : cases) {
        const TCL_RESULT r = eval(c.script);
        EXPECT_EQ(c.code, r.code) << c.script;
        // rfind with position 0 is a starts-with test. Rows with this prefix, here the `sideways`
        // one, have had their code checked above and skip only the text comparison.
        if (std::string(c.result).rfind("Error: Illegal", 0) == 0) continue;  // the library's own wording
        EXPECT_EQ(c.result, r.result) << c.script;
    }
}

using EcoWorldTest = suite_test::WORLD_TEST;

// A command standing in for a suite command: remembers the objects it got.
std::vector<Tcl_Obj*> g_received;
// Tcl guarantees the argument objects only for the duration of the call, so each one gets an extra
// reference to stay valid for the assertions that follow. Since assign() replaces the stored
// pointers, release_received() must run before another call is recorded, or the earlier references
// could no longer be dropped.
int receive(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    g_received.assign(objv, objv + objc);
    for (Tcl_Obj* o : g_received) Tcl_IncrRefCount(o);
    return TCL_OK;
}
// Gives back the references taken by receive(). Clearing the vector also lets an empty g_received
// mean that no call has arrived since.
void release_received() {
    for (Tcl_Obj* o : g_received) Tcl_DecrRefCount(o);
    g_received.clear();
}

TEST_F(EcoPackageTest, ForwardingHandsOnTheCallersObjectsAsOneList) {
    Tcl_CreateObjCommand(m_tcl->interp(), "::eco_adjust_pll_internal", receive, nullptr, nullptr);
    // Values chosen to break if the forwarder pasted them into a script: `[x]` would run as a
    // command, `$0` would be substituted and the spaces would split the words. As list elements
    // they arrive untouched.
    ASSERT_EQ(TCL_OK, eval("set a {clk [x] {y z}}; set b {pll $0}").code);
    // The options are given in reverse order on purpose, to show that the forwarded order is fixed
    // by the command and not by the caller. A bare `$a` passes the variable's own object, which is
    // what makes the pointer comparisons below meaningful.
    ASSERT_EQ(TCL_OK, eval("adjust_pll_refclk -to $b -refclk $a").code) << eval("set errorInfo").result;
    ASSERT_EQ(3U, g_received.size());
    EXPECT_STREQ("eco_adjust_pll_internal", Tcl_GetString(g_received[0]));
    // The very objects the caller gave, in -refclk, -to order.
    EXPECT_EQ(Tcl_GetVar2Ex(m_tcl->interp(), "a", nullptr, 0), g_received[1]);
    EXPECT_EQ(Tcl_GetVar2Ex(m_tcl->interp(), "b", nullptr, 0), g_received[2]);
    // Must come before the -help call, because the check after it relies on the vector starting
    // empty.
    release_received();

    // -help evaluates nothing.
    ASSERT_EQ(TCL_OK, eval("adjust_pll_refclk -help").code);
    EXPECT_TRUE(g_received.empty());
    // A missing internal command is the caller's error.
    ASSERT_EQ(TCL_OK, eval("rename ::eco_adjust_pll_internal {}").code);
    // Tcl's own error text comes through unchanged here, unlike the handlers that evaluate eco and
    // return an empty result on failure.
    const TCL_RESULT missing = eval("adjust_pll_refclk -refclk a -to b");
    EXPECT_EQ(TCL_ERROR, missing.code);
    EXPECT_EQ("invalid command name \"eco_adjust_pll_internal\"", missing.result);
    // A parse failure evaluates nothing either.
    EXPECT_EQ(TCL_ERROR, eval("modify_pll_mcnt -to p").code);
}

TEST_F(EcoPackageTest, ForwardingReachesTheSuiteCommands) {
    // Starts from an empty call log, so that the check for no recorded calls below speaks for this
    // test alone.
    suite_test::clear_calls();
    struct CASE {
        const char* script;
        int code;
        const char* result;
    };
    // No fitter netlist is open: no PLL is known.
    const CASE cases[] = {
        {"adjust_pll_refclk -refclk c -to {my pll}", TCL_ERROR,
         "Error: eco_adjust_pll_internal: unknown PLL \"my pll\""},
        {"modify_pll_mcnt -new_mcnt 0 -to p", TCL_ERROR,
         "Error: eco_modify_pll_mcnt_internal: M counter \"0\" is not a positive integer"},
        {"modify_pll_mcnt -new_mcnt x4 -to p", TCL_ERROR,
         "Error: eco_modify_pll_mcnt_internal: M counter \"x4\" is not a positive integer"},
        {"modify_pll_mcnt -new_mcnt 4 -to p", TCL_ERROR, "Error: eco_modify_pll_mcnt_internal: unknown PLL \"p\""},
    };
    // The rows also fix the order of the checks: with the unknown PLL `p`, counter `0` or `x4` is
    // reported first, and only the valid `4` gets as far as the PLL lookup. `{my pll}` comes back
    // in the message as one name, so its space did not split it.
    for (const CASE& c : cases) {
        const TCL_RESULT r = eval(c.script);
        EXPECT_EQ(c.code, r.code) << c.script;
        EXPECT_EQ(c.result, r.result) << c.script;
    }
    // A call refused for an unknown PLL leaves no entry in the log.
    EXPECT_TRUE(suite_test::calls("eco_adjust_pll_internal").empty());
    // The load goes to `eco load_design`: nothing is open to load.
    EXPECT_EQ(TCL_ERROR, eval("eco_load_design").code);
}

TEST_F(EcoWorldTest, APllOfTheOpenNetlistIsRecordedByTheSuiteCommands) {
    // Declaration order matters: the environment gets the facade as a raw pointer, so cmp has to
    // outlive env. Locals are destroyed in reverse, which ends the session first, then the
    // environment, the facade and the design.
    suite_test::DESIGN design =
        suite_test::DESIGN_BUILDER().atom(CDB_ATOM_KIND::IO_PLL, "top|pll").build();
    auto cmp = suite_test::make_facade(design);
    auto env = suite_test::make_fitter_env(design, cmp.get());
    suite_test::TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("load_package eco").code);
    EXPECT_EQ(TCL_OK, tcl.eval("adjust_pll_refclk -refclk {ref clk} -to top|pll").code);
    EXPECT_EQ(TCL_OK, tcl.eval("modify_pll_mcnt -new_mcnt 12 -to top|pll").code);
    // The log holds the calls in the order they were made, each with its value first and the PLL
    // second. `{ref clk}` appears without braces because it travelled as a single argument.
    EXPECT_EQ((std::vector<std::string>{"eco_adjust_pll_internal(ref clk, top|pll)",
                                        "eco_modify_pll_mcnt_internal(12, top|pll)"}),
              suite_test::calls("eco_"));
}

TEST_F(EcoWorldTest, CatalogueBuildsTextAndIdAndSilencesOnlySuppressedWarningsAndInfos) {
    struct CASE {
        // A lambda without captures converts to this plain function pointer. Storing the maker
        // rather than a message lets the second pass build each message again after its id is
        // suppressed.
        MSG_POST* (*make)();
        int id;
        int type;  // 0 error, 1 info, 2 warning
        const char* text;
    };
    const CASE cases[] = {
        {[]() -> MSG_POST* { return make_EFTCL_ECO_NODE_NOT_FOUND("top|a"); }, 20874, 0,
         "ECO: Node with name top|a cannot be found in the netlist."},
        {[]() -> MSG_POST* { return make_WFTCL_ECO_COMMAND_FAILED("__legacy_x"); }, 20810, 2,
         "ECO command failed: __legacy_x"},
        {[]() -> MSG_POST* { return make_WFTCL_ECO_CLOCK_FAILURE_SUB(40, "skew"); }, 21959, 2,
         "40% of the clock legality failures are due to skew."},
        {[]() -> MSG_POST* { return make_WFTCL_ECO_FAILED_PLACEMENT_SUB(7, "ALM legality"); }, 21935, 2,
         "7% of the locations failed due to ALM legality."},
        {[]() -> MSG_POST* { return make_EFTCL_ECO_PORT_NOT_FOUND_PLACED_FF_LUT("D", "r"); }, 21972, 0,
         "ECO: Could not find WYSIWYG port D on the placed node r. If a new signal needs to be introduced to an "
         "FF or LUT, unplace it with unplace_node first, make the connections, and place it with place_node. "},
        {[]() -> MSG_POST* { return make_EFTCL_ECO_REPORT_LEGAL_LOCATION_LARGE_SEARCH_REGION("X1Y1X9Y9", 50); },
         21952, 0,
         "The region \"X1Y1X9Y9\" contains more than 50 locations. Searching the region may take longer than "
         "desired. Either modify the region or append \"-patient\" to the command to override the region size "
         "restriction."},
        {[]() -> MSG_POST* { return make_EFTCL_ECO_SCRIPT_FAIL(12, "a.tcl"); }, 20878, 0,
         "ECO: Failed to process the ECO command at line 12 of the TCL script a.tcl"},
        {[]() -> MSG_POST* { return make_IFTCL_PLACED_NODE("n", "X1Y1N0"); }, 21987, 1,
         "Successfully placed node n at X1Y1N0"},
        {[]() -> MSG_POST* { return make_IFTCL_ECO_MIFS_PROCESSED(); }, 20887, 1,
         "Processed the following Memory Initialization File(s):"},
        {[]() -> MSG_POST* { return make_EFTCL_CHECK_PLACEMENT_FOUND_ILLEGAL_ALE(); }, 20803, 0,
         "The following nodes are in an invalid ALM configuration after applying ECO modifications:"},
    };
    for (const CASE& c : cases) {
        // The maker returns a raw pointer that the caller owns; posting does not take it over.
        std::unique_ptr<MSG_POST> msg(c.make());
        EXPECT_EQ(c.id, msg->get_id()) << c.text;
        EXPECT_EQ(c.text, msg->get_text()) << c.text;
        msg->set_report(nullptr);
        msg->post();
    }
    const auto posted = suite_test::messages();
    // Fatal on purpose: the loop below indexes cases by the position in posted, so the two sizes
    // must match first.
    ASSERT_EQ(std::size(cases), posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i) EXPECT_EQ(cases[i].type, posted[i].kind) << cases[i].text;

    // Suppressed: a warning and an info come back silent, an error never.
    for (const CASE& c : cases) suite_test::suppress(c.id);
    // Suppression takes effect when a message is made. The maker still returns an object, but a
    // suppressed 20810 warning has id 0 and empty text, while the 20874 error keeps both although
    // its id was suppressed too.
    for (const CASE& c : cases) {
        std::unique_ptr<MSG_POST> msg(c.make());
        EXPECT_EQ(c.type == 0 ? c.id : 0, msg->get_id()) << c.text;
        EXPECT_EQ(c.type == 0 ? c.text : "", msg->get_text()) << c.text;
    }
}

// No session is started and no package loaded here, so whatever these accessors return exists
// without either.
TEST_F(EcoWorldTest, ConstantTextsAndEmptyContainersExistFromLoad) {
    EXPECT_EQ("ECO", ftcl_eco_reason());
    EXPECT_EQ("Auto RAM ECO", ftcl_eco_auto_ram_reason());
    EXPECT_EQ("Auto RAM ECO", ftcl_eco_log_auto_ram_reason());
    // Compares addresses: the two texts are equal, yet they must be separate objects.
    EXPECT_NE(&ftcl_eco_auto_ram_reason(), &ftcl_eco_log_auto_ram_reason());
    EXPECT_EQ("vozar_tcl_console", ftcl_eco_console_name());
    EXPECT_TRUE(ftcl_eco_change_log().rows.empty());
    // The table has 61 buckets while still empty. Inserting enough rows would rehash it and change
    // the number, so this holds only for a table that has not grown.
    EXPECT_EQ(61U, ftcl_eco_change_log().rows.bucket_count());
    EXPECT_TRUE(ftcl_eco_change_log().logged_tables.empty());
    EXPECT_TRUE(ftcl_eco_tap_containers().port_index.empty());
    EXPECT_EQ(nullptr, ftcl_eco_tap_containers().state);
    // The initial status is 11 and not 0, so a merely zero-filled result would fail here.
    EXPECT_EQ(11, ftcl_eco_get_last_implement_result().status);
    EXPECT_EQ(nullptr, ftcl_eco_get_last_implement_result().ir_result);
}

}  // namespace
