// The Tcl command handlers: setting overrides around the resynthesis run,
// the guard options of test_remove_wireluts, the environment commands and
// the RAM operation.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fit_fakes.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

// Runs the command handlers through a real Tcl session and checks what they leave behind:
// settings, recorded calls, messages, debug lines and profile scopes. Each test starts with both
// packages loaded but no fitter run, and open_run adds one when a handler needs it. Subsystem
// failures are scripted before the command is evaluated, and the handler must turn them into Tcl
// errors. Profile scopes, messages and debug lines pile up during a test, so loops compare against
// counts taken beforehand.
class FDRGN_TCL_HANDLERS : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        // A fatal failure in the set-up keeps the test body from running, so no test works with
        // half-loaded packages.
        ASSERT_EQ(TCL_OK, eval("load_package fdrgn; load_package eco_fitter").code);
        // Drops whatever loading the packages recorded, so the tests see only calls made by their
        // own commands.
        suite_test::clear_calls();
    }
    void TearDown() override {
        // Taken down in reverse order of creation: the run first, then the session, then the world
        // both were made in.
        m_env.reset();
        m_tcl.reset();
        WORLD_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }

    // A fitter run on a one-atom design of the part.
    void open_run(const std::string& part) {
        // The old run has to go before the next line replaces, and so destroys, the design it was
        // opened on.
        m_env.reset();
        m_design = std::make_unique<suite_test::DESIGN>(suite_test::DESIGN_BUILDER(part).lcell("top|a").build());
        // The environment is constructed without being given a design, so the binding has to come
        // first.
        suite::fitcc_bind_design(m_design->top(), part);
        m_env = std::make_unique<FITCC_ENV>(nullptr, 0, nullptr);
    }

    // Text of the setting, or "<unset>".
    static std::string setting(const char* name) {
        // The lookup's return value tells an unset setting from one set to an empty string, a
        // difference the restore tests depend on.
        std::string v;
        return suite::cfg_lookup(name, &v) ? v : "<unset>";
    }

    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    // Owns the atoms under the run and is declared before m_env, so that members destroyed in
    // reverse order release the run first. Tear-down leaves it alone, and it goes with the
    // fixture.
    std::unique_ptr<suite_test::DESIGN> m_design;
    std::unique_ptr<FITCC_ENV> m_env;
};

// One resynthesis command with its second name and the two traces a run must leave.
struct RESYNTHESIS {
    const char* command;
    const char* alias;
    const char* scope;  // "" when the command opens none
    const char* bsyn;   // the run as the resynthesis library saw its settings
};

// The bsyn text is compared whole, so a command that changes one setting too many fails just like
// one that misses a setting. test_retiming is the only row without a profile scope.
const RESYNTHESIS RESYNTHESIS_COMMANDS[] = {
    {"test_resynthesis", "bsyn_resynthesis", "ECO Incremental Resynthesis",
     "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=on, bsyn_pr_resyn=on, bsyn_wirelut_removal=off)"},
    {"test_retiming", "bsyn_retiming", "",
     "bsyn(32, bsyn_irtm=on, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=off, "
     "bsyn_run_post_route_velp_flow=0)"},
    {"test_reroute", "bsyn_reroute", "ECO Incremental Reroute",
     "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=off, "
     "bsyn_post_route_velp_tricks=incr_route)"},
    {"test_replace", "bsyn_replace", "ECO Incremental Replace",
     "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=off, "
     "bsyn_post_route_velp_tricks=pr_mdup)"},
    {"test_bypass_removal", "bsyn_bypass_removal", "ECO Incremental Bypass Removal",
     "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=off, "
     "bsyn_post_route_velp_tricks=bypass_remove)"},
    {"test_useful_skew", "bsyn_useful_skew", "ECO Incremental Useful Skew",
     "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=off, "
     "bsyn_run_post_route_skewopt=on)"},
    {"test_remove_wireluts", "bsyn_remove_wireluts", "ECO Remove Wireluts on Core to Peripharal path",
     "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=on, "
     "bsyn_run_post_route_skewopt=off)"},
};

// Every setting that some row above overrides. The guard settings of test_remove_wireluts are
// absent because they are meant to stay.
const char* const OVERRIDDEN[] = {"bsyn_irtm",
                                  "bsyn_lut_rot",
                                  "bsyn_pr_resyn",
                                  "bsyn_wirelut_removal",
                                  "bsyn_run_post_route_velp_flow",
                                  "bsyn_post_route_velp_tricks",
                                  "bsyn_run_post_route_skewopt"};

TEST_F(FDRGN_TCL_HANDLERS, ResynthesisCommandsOverrideTheirSettingsForOneBsynRunAndRestoreThem) {
    // One setting held "on" before, the others were not set.
    suite_test::SETTINGS_SCOPE before({{"bsyn_irtm", "on"}});
    for (const RESYNTHESIS& r : RESYNTHESIS_COMMANDS) {
        // Both names must behave identically, down to the settings seen by the run.
        for (const char* name : {r.command, r.alias}) {
            suite_test::clear_calls();
            const size_t scopes_before = suite_test::profile_scopes().size();
            const auto result = eval(name);
            EXPECT_EQ(TCL_OK, result.code) << name << ": " << result.result;
            EXPECT_EQ("", result.result) << name;
            // Comparing the whole list also proves that the library ran exactly once.
            EXPECT_EQ((std::vector<std::string>{r.bsyn}), suite_test::calls("bsyn(")) << name;
            // Every row except test_retiming switches this to off for its run, so finding "on"
            // again means that the old value was really put back.
            EXPECT_EQ("on", setting("bsyn_irtm")) << name;
            for (const char* o : OVERRIDDEN) {
                // The one setting that was set beforehand has its own check above; the others must
                // be unset again.
                if (std::string(o) != "bsyn_irtm") {
                    EXPECT_EQ("<unset>", setting(o)) << name << " left " << o;
                }
            }
            const auto scopes = suite_test::profile_scopes();
            // An empty scope name means that the command must not add a scope at all.
            if (*r.scope) {
                ASSERT_EQ(scopes_before + 1, scopes.size()) << name;
                EXPECT_EQ("FDRGN", scopes.back().module);
                EXPECT_EQ(r.scope, scopes.back().name);
                EXPECT_EQ(INT_MAX, scopes.back().number);
                EXPECT_EQ("", scopes.back().bin);
                // A scope left open would take in whatever runs after the command.
                EXPECT_TRUE(scopes.back().closed) << name;
            } else {
                EXPECT_EQ(scopes_before, scopes.size()) << name;
            }
        }
    }
}

TEST_F(FDRGN_TCL_HANDLERS, OverridesAreUndoneInReverseOrderAndUnsetSettingsAreNotWrittenBack) {
    // Two of the four overridden settings have an old value. "yes" is used for one of them to show
    // that the original text returns, not an equivalent "on".
    suite_test::SETTINGS_SCOPE before({{"bsyn_irtm", "on"}, {"bsyn_pr_resyn", "yes"}});
    suite_test::clear_calls();
    // Four writes set the overrides and two bring old values back, the later override first:
    // bsyn_pr_resyn, then bsyn_irtm. The two settings that had no value cause no further write.
    ASSERT_EQ(TCL_OK, eval("test_resynthesis").code);
    // An unset setting is unset again, not set to the empty string.
    EXPECT_EQ((std::vector<std::string>{
                  "cfg_set_value(bsyn_irtm, off)",
                  "cfg_set_value(bsyn_lut_rot, on)",
                  "cfg_set_value(bsyn_pr_resyn, on)",
                  "cfg_set_value(bsyn_wirelut_removal, off)",
                  "cfg_set_value(bsyn_pr_resyn, yes)",
                  "cfg_set_value(bsyn_irtm, on)",
              }),
              suite_test::calls("cfg_set_value"));
    EXPECT_EQ("<unset>", setting("bsyn_lut_rot"));
    EXPECT_EQ("yes", setting("bsyn_pr_resyn"));
}

TEST_F(FDRGN_TCL_HANDLERS, AFailedResynthesisIsATclErrorAndStillRestoresTheSettings) {
    suite_test::SETTINGS_SCOPE before({{"bsyn_lut_rot", "on"}});
    // Two scripted failures, one for each command in the loop.
    suite_test::script("bsyn", {false, false});
    // One plain command, and one through its second name with a valid guard, so that option
    // handling is passed before the failure.
    for (const char* command : {"test_reroute", "bsyn_remove_wireluts -hold_guard 7"}) {
        const auto result = eval(command);
        EXPECT_EQ(TCL_ERROR, result.code) << command;
        EXPECT_EQ("Error: bsyn failed", result.result) << command;
        // Both commands turn this setting off for the run, so the restore has to happen on the
        // failure path as well.
        EXPECT_EQ("on", setting("bsyn_lut_rot")) << command;
        EXPECT_EQ("<unset>", setting("bsyn_pr_resyn")) << command;
        EXPECT_TRUE(suite_test::profile_scopes().back().closed) << command;
    }
}

// Option text for one call and the state expected after it, with "<unset>" for a guard that was
// not stored.
struct GUARD_CASE {
    const char* options;
    const char* setup;  // bsyn_remove_wirelut_setup_guard afterwards
    const char* hold;   // bsyn_remove_wirelut_hold_guard afterwards
    int warnings;
};

TEST_F(FDRGN_TCL_HANDLERS, GuardOptionsSetTheirGuardsForGoodOrWarnAndKeepTheOldValues) {
    // Leading digits are enough, so "12abc" stores 12, and a leading blank or plus sign is
    // accepted. What is stored is the parsed number and not the text: "+5" becomes "5". Text
    // without a number and a value too large for an int each cost one warning. An empty value
    // counts as not given and gives none. The options are handled separately, so a bad setup guard
    // does not stop the hold guard of 40 from being stored.
    const GUARD_CASE cases[] = {
        {"-setup_guard abc -hold_guard 40", "<unset>", "40", 1},
        {"-s 12abc", "12", "<unset>", 0},
        {"-ho { -7}", "<unset>", "-7", 0},
        {"-hold 99999999999", "<unset>", "<unset>", 1},
        {"-setup_guard {} -hold_guard +5", "<unset>", "5", 0},
        {"-s x -ho y", "<unset>", "<unset>", 2},
    };
    const std::string warning =
        "Illegal argument type for setup guardband or hold guardband. The Fitter is using the default value for setup "
        "guardband (100) and hold guardband (100).";
    for (const GUARD_CASE& c : cases) {
        // The command leaves its guards set on purpose, so they are removed by hand here.
        // Otherwise the 40 from the first case would show up in the later ones.
        for (const char* name : {"set_bsyn_remove_wirelut_setup_guard", "bsyn_remove_wirelut_setup_guard",
                                 "set_bsyn_remove_wirelut_hold_guard", "bsyn_remove_wirelut_hold_guard"})
            suite::cfg_unset(name);
        const size_t messages_before = suite_test::messages().size();
        suite_test::clear_calls();
        const std::string script = std::string("test_remove_wireluts ") + c.options;
        const auto result = eval(script);
        EXPECT_EQ(TCL_OK, result.code) << script << ": " << result.result;
        EXPECT_EQ(c.setup, setting("bsyn_remove_wirelut_setup_guard")) << script;
        EXPECT_EQ(c.hold, setting("bsyn_remove_wirelut_hold_guard")) << script;
        // The companion switch has to follow its guard: it is on only if a number was stored, and
        // a rejected value must not switch it on.
        EXPECT_EQ(std::string(c.setup) == "<unset>" ? "<unset>" : "on", setting("set_bsyn_remove_wirelut_setup_guard"))
            << script;
        EXPECT_EQ(std::string(c.hold) == "<unset>" ? "<unset>" : "on", setting("set_bsyn_remove_wirelut_hold_guard"))
            << script;
        const auto messages = suite_test::messages();
        // Fatal on a mismatch, since the loop below walks exactly the messages added by this case.
        ASSERT_EQ(messages_before + c.warnings, messages.size()) << script;
        for (size_t i = messages_before; i < messages.size(); ++i) {
            EXPECT_EQ(MSG_POST_TYPE_WARNING, messages[i].kind);
            EXPECT_EQ(21756, messages[i].id);
            EXPECT_EQ(warning, messages[i].text);
        }
        // The resynthesis runs whatever the guards were.
        EXPECT_EQ(1u, suite_test::calls("bsyn(").size()) << script;
    }
    // Debug lines are not cleared between cases, so this is the total over the table: 1 + 1 + 2
    // rejected values. Text without a number and an overflowing number leave the same line.
    EXPECT_EQ((std::vector<std::string>{"bsyn_test_remove_wireluts exception stoi",
                                        "bsyn_test_remove_wireluts exception stoi",
                                        "bsyn_test_remove_wireluts exception stoi",
                                        "bsyn_test_remove_wireluts exception stoi"}),
              suite_test::debug_lines("FDRGN"));
}

TEST_F(FDRGN_TCL_HANDLERS, GuardsAreSeenByTheResynthesisAndStaySetAfterwards) {
    // The options are given hold first, although the writes checked below come setup first, so the
    // order of writing does not follow the command line.
    ASSERT_EQ(TCL_OK, eval("bsyn_remove_wireluts -hold_guard 40 -setup_guard 12").code);
    EXPECT_EQ((std::vector<std::string>{
                  "bsyn(32, bsyn_irtm=off, bsyn_lut_rot=off, bsyn_pr_resyn=off, bsyn_wirelut_removal=on, "
                  "bsyn_run_post_route_skewopt=off, set_bsyn_remove_wirelut_setup_guard=on, "
                  "bsyn_remove_wirelut_setup_guard=12, set_bsyn_remove_wirelut_hold_guard=on, "
                  "bsyn_remove_wirelut_hold_guard=40)"}),
              suite_test::calls("bsyn("));
    // Setup guard first, then hold guard.
    const std::vector<std::string> writes = suite_test::calls("cfg_set_value");
    // Guards the iterator arithmetic below, which would run past the end with fewer than four
    // writes.
    ASSERT_LE(4u, writes.size());
    EXPECT_EQ((std::vector<std::string>{
                  "cfg_set_value(set_bsyn_remove_wirelut_setup_guard, on)",
                  "cfg_set_value(bsyn_remove_wirelut_setup_guard, 12)",
                  "cfg_set_value(set_bsyn_remove_wirelut_hold_guard, on)",
                  "cfg_set_value(bsyn_remove_wirelut_hold_guard, 40)",
              }),
              std::vector<std::string>(writes.begin(), writes.begin() + 4));
    // A different resynthesis command must not clear the guards when it undoes its own overrides.
    ASSERT_EQ(TCL_OK, eval("test_resynthesis").code);
    EXPECT_EQ("40", setting("bsyn_remove_wirelut_hold_guard"));
    EXPECT_EQ("12", setting("bsyn_remove_wirelut_setup_guard"));
}

// No run is opened here, and a missing environment is an accepted state for these three commands:
// they return TCL_OK without doing any work.
TEST_F(FDRGN_TCL_HANDLERS, WithoutAFitterRunTheEnvironmentCommandsDoNothing) {
    for (const char* command : {"port_translation", "fdrgn_do_dsp_sign_ext", "fdrgn_do_ram_op"}) {
        const auto result = eval(command);
        EXPECT_EQ(TCL_OK, result.code) << command << ": " << result.result;
    }
    EXPECT_TRUE(suite_test::calls("FSAC_").empty());
    EXPECT_EQ(nullptr, FMAIN_ENV::get_fmain_ram_packer());
    EXPECT_TRUE(suite_test::debug_lines("FDRGN").empty());
    // Collects all scopes of the test, so the comparison also shows that the two other commands
    // open none. port_translation opens its scope even though there is nothing to translate.
    std::vector<std::string> scopes;
    for (const auto& s : suite_test::profile_scopes()) {
        EXPECT_TRUE(s.closed) << s.name;
        scopes.push_back(s.name + "/" + s.bin);
    }
    EXPECT_EQ((std::vector<std::string>{"Port Translation/FDRGN_TCL"}), scopes);
}

TEST_F(FDRGN_TCL_HANDLERS, HoldFixupAndPulseWidthsWithoutAFitterNetlistAreErrorsAndChangeNothing) {
    // Unlike the three environment commands, these report the missing netlist as an error.
    for (const char* command :
         {"test_route_hold_fixup", "fdrgn_irspar", "test_tbff", "optimize_tbff", "clear_tbff"}) {
        const auto result = eval(command);
        EXPECT_EQ(TCL_ERROR, result.code) << command;
        EXPECT_EQ("Error: no fitter netlist is loaded", result.result) << command;
    }
    // The error has to come before any work: no call of these subsystems and no debug line may be
    // left behind.
    EXPECT_TRUE(suite_test::calls("VCM").empty());
    EXPECT_TRUE(suite_test::calls("sta_").empty());
    EXPECT_TRUE(suite_test::calls("STA_").empty());
    EXPECT_TRUE(suite_test::debug_lines("FDRGN").empty());
}

TEST_F(FDRGN_TCL_HANDLERS, FailedOperationsOfOtherSubsystemsAreTclErrorsNamingThem) {
    // The opened run supplies the fitter netlist, so the commands get past that check and stop at
    // the next one, the missing timing netlist.
    open_run("duskar_s1");
    struct CASE {
        const char* command;
        const char* error;
        const char* scope;
    };
    const CASE cases[] = {
        {"test_route_hold_fixup", "Error: the loaded design has no timing netlist", "ECO Route Hold Fixup (IR-SPAR)"},
        {"fdrgn_irspar", "Error: the loaded design has no timing netlist", "ECO Route Hold Fixup (IR-SPAR)"},
    };
    for (const CASE& c : cases) {
        const size_t scopes_before = suite_test::profile_scopes().size();
        const auto result = eval(c.command);
        EXPECT_EQ(TCL_ERROR, result.code) << c.command;
        EXPECT_EQ(c.error, result.result) << c.command;
        const auto scopes = suite_test::profile_scopes();
        if (*c.scope) {
            // The scope is opened although the command fails, and it must be closed on the way
            // out.
            ASSERT_EQ(scopes_before + 1, scopes.size()) << c.command;
            EXPECT_EQ(c.scope, scopes.back().name);
            EXPECT_TRUE(scopes.back().closed) << c.command;
        } else {
            EXPECT_EQ(scopes_before, scopes.size()) << c.command;
        }
    }
}

TEST_F(FDRGN_TCL_HANDLERS, PortTranslationRunsForDuskarAndCorvelOnly) {
    struct CASE {
        const char* part;
        bool runs;
    };
    suite_test::SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    for (const CASE& c : {CASE{"duskar_s1", true}, CASE{"corvel_s1", true}, CASE{"corvel_s1x", true},
                          CASE{"brisa_s1", false}}) {
        open_run(c.part);
        // The bundle is a singleton tied to the previous part, so it has to be destroyed before
        // one for the new part is loaded.
        if (DBCM_BUNDLE_SINGLETON::get_bundle() != nullptr) DBCM_BUNDLE_SINGLETON::destroy_instance();
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), c.part));
        // Without this, the closing line printed for an earlier part would make a part that runs
        // nothing look as if it had run.
        suite::debug_clear_captured();
        const auto result = eval("port_translation");
        EXPECT_EQ(TCL_OK, result.code) << c.part << ": " << result.result;
        const auto lines = suite_test::debug_lines("FDRGN");
        // The comparison works both ways, so brisa must succeed as a command and still not print
        // the line.
        EXPECT_EQ(c.runs, std::find(lines.begin(), lines.end(), "Port translation ends") != lines.end()) << c.part;
        EXPECT_EQ("FDRGN_TCL", suite_test::profile_scopes().back().bin);
        EXPECT_TRUE(suite_test::profile_scopes().back().closed) << c.part;
    }
}

TEST_F(FDRGN_TCL_HANDLERS, RamOpStopsWhenGroundingFailsWithoutInstallingAPackingCheck) {
    open_run("duskar_s1");
    suite_test::clear_calls();
    // Makes the first step fail. The single recorded call below then shows that nothing after it
    // was attempted.
    suite_test::script("FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work", {false});
    const auto result = eval("fdrgn_do_ram_op");
    EXPECT_EQ(TCL_ERROR, result.code);
    EXPECT_EQ("Error: FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work failed", result.result);
    EXPECT_EQ((std::vector<std::string>{"FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work()"}), suite_test::calls("FSAC_"));
    // A packing check installed for RAMs whose grounding failed would stay behind for later steps,
    // so the slot must still be empty.
    EXPECT_EQ(nullptr, FMAIN_ENV::get_fmain_ram_packer());
}

TEST_F(FDRGN_TCL_HANDLERS, RamOpReplacesThePackingCheckAndReleasesTheReplacedOne) {
    open_run("duskar_s1");
    suite_test::clear_calls();
    ASSERT_EQ(TCL_OK, eval("fdrgn_do_ram_op").code);
    // The environment holds a raw pointer. It is fetched to show that the first command installed
    // a check and built it on the open run.
    FSAC_RAM_PACKING_CHECK_BODY* first = FMAIN_ENV::get_fmain_ram_packer();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(m_env.get(), first->get_env());

    // Lets grounding and installation succeed again and fails only the last step, so the second
    // command has already replaced the check when it reports its error.
    suite_test::script("FSAC_RAM_DUP_DATA_OP::work", {false});
    const auto second = eval("fdrgn_do_ram_op");
    EXPECT_EQ(TCL_ERROR, second.code);
    EXPECT_EQ("Error: FSAC_RAM_DUP_DATA_OP::work failed", second.result);
    // In the second half the new check is built and installed before the old one is destroyed, so
    // the environment at no time points to a deleted object. The first half has no destructor call
    // because the slot was empty. The failed duplication comes last and does not bring the old
    // check back.
    EXPECT_EQ((std::vector<std::string>{
                  "FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work()",
                  "FSAC_RAM_PACKING_CHECK_BODY::FSAC_RAM_PACKING_CHECK_BODY()",
                  "FMAIN_ENV::set_fmain_ram_packer(FSAC_RAM_PACKING_CHECK_BODY)",
                  "FSAC_RAM_DUP_DATA_OP::work()",
                  "FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work()",
                  "FSAC_RAM_PACKING_CHECK_BODY::FSAC_RAM_PACKING_CHECK_BODY()",
                  "FMAIN_ENV::set_fmain_ram_packer(FSAC_RAM_PACKING_CHECK_BODY)",
                  "FSAC_RAM_PACKING_CHECK_BODY::~FSAC_RAM_PACKING_CHECK_BODY()",
                  "FSAC_RAM_DUP_DATA_OP::work()",
              }),
              [] {
                  std::vector<std::string> out;
                  // Merges two prefixes into one list in recorded order. Two separate filtered
                  // lists could not show how the installing calls and the constructor and
                  // destructor calls interleave.
                  for (const auto& c : suite_test::calls())
                      if (c.rfind("FSAC_", 0) == 0 || c.rfind("FMAIN_ENV", 0) == 0) out.push_back(c);
                  return out;
              }());
    // Exactly one check is alive: the one installed last.
    FSAC_RAM_PACKING_CHECK_BODY* installed = FMAIN_ENV::get_fmain_ram_packer();
    // Counts live objects by type in the ledger. A count of 2 would mean that the replaced check
    // leaked, and 0 that the installed pointer dangles.
    int live = 0;
    for (const auto& e : suite::ledger_live()) live += e.type == "FSAC_RAM_PACKING_CHECK_BODY" ? 1 : 0;
    EXPECT_EQ(1, live);
    EXPECT_TRUE(suite::ledger_is_live(installed));

    // The run's tear-down deletes the installed check.
    FMAIN_ENV::set_fmain_ram_packer(nullptr);
    // Deleted only after the slot was set to null, so no pointer to the dead object is left in the
    // environment when the fixture is taken down.
    delete installed;
}

}  // namespace
