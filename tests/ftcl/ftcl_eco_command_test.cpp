// The eco command on the stand-in's designs: its word table and result
// codes, the design lifecycle with the stale-design rule, the dispatcher's
// checkpoint stack and settings words, name lookup, posting and the checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/arch.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/acf_manager.h"
#include "suite/msg/msg_post.h"
#include "suite/rdb/rdb.h"
#include "suite/cfg/cfg.h"
#include "suite/sym/dstr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;

// Compares whole strings, so a caller has to pass the complete debug line, down to a trailing
// blank such as the one after no_such_word in the undo test.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// One script with the Tcl code and result it must give. Rows of a table run in order in the same
// interpreter, so a row may rely on what the rows above it left behind; reordering them changes
// their meaning.
struct CASE {
    const char* script;
    int code;
    const char* result;
};

// Adds a Tcl interpreter with the eco package to the fitter test environment. No design is open
// after SetUp: a test opens one itself and then loads it with a word, which lets the first test
// look at the state before either step.
class EcoCommandTest : public suite_test::FIT_ENV_TEST {
protected:
    // The base environment is set up before the interpreter, and TearDown goes the opposite way.
    // If the package does not load, the failure text carries Tcl's errorInfo trace, which is
    // evaluated just in that case.
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
    }
    // The design is unloaded while both the interpreter and the fitter environment still exist.
    // The answer is ignored because a test may have ended with nothing loaded, where unload_design
    // is accepted as well.
    void TearDown() override {
        eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The place database is initialised from the atom netlist of the environment, which exists
    // once open() has run, so the two calls cannot change places. The eco design itself is still
    // not loaded afterwards.
    void open_small() {
        open(suite_test::small_placed_design());
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
    }
    TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // Uses EXPECT and not ASSERT, so one wrong row does not hide the ones after it; the script is
    // printed to tell which row failed.
    void expect(const std::vector<CASE>& cases) {
        for (const CASE& c : cases) {
            const TCL_RESULT r = eval(c.script);
            EXPECT_EQ(c.code, r.code) << c.script;
            EXPECT_EQ(c.result, r.result) << c.script;
        }
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// A refusal here shows in the Tcl code, with the result empty, "0" or a text. This differs from
// the recorded words on a loaded design, which answer TCL_OK with "0" when they fail.
TEST_F(EcoCommandTest, WithoutAFitterNetlistNothingLoadsAndDesignWordsRefuse) {
    expect({
        {"eco load_design final", TCL_ERROR, ""},
        {"eco check_design_loaded", TCL_ERROR, "0"},
        {"eco check_netlist", TCL_ERROR, ""},
        {"eco check_placement", TCL_ERROR, ""},
        {"eco check_netlist_and_placement", TCL_ERROR, ""},
        {"eco connect a b", TCL_ERROR, ""},
        {"eco dump_routing f", TCL_ERROR, "no fitter netlist is open"},
        {"eco debug_dump p", TCL_ERROR, "no fitter netlist is open"},
        {"eco unload_design", TCL_OK, ""},
        {"eco init_design", TCL_ERROR, "0"},
        {"eco lumiscope_fitter_flow", TCL_OK, "1"},
        {"eco rapid_recompile_fitter_flow", TCL_OK, "0"},
        {"eco tried_rapid_recompile_fitter_flow", TCL_ERROR, "0"},
        {"eco process_script s.tcl", TCL_ERROR, ""},
        {"eco set_ini_on ftcl_test_setting", TCL_OK, "1"},
    });
    // The failed load leaves an empty result, so the reason, with the snapshot name it was given,
    // can be seen in the debug lines alone.
    EXPECT_TRUE(has_line(suite_test::debug_lines("FTCL"), "Unsupported snapshot final"));
    EXPECT_TRUE(has_line(suite_test::debug_lines("FTCL"), "check_design_loaded: 0"));
    // The name in the dump_routing row is relative, so a file opened before the netlist check
    // would appear in the current folder.
    EXPECT_FALSE(std::filesystem::exists("f"));
}

// Walks a whole life of one design. After unload_design the check answers "0" with an error code,
// and init_design then brings the design back by itself, without another load_design.
TEST_F(EcoCommandTest, LoadedDesignAnswersItsWordsAndUnloads) {
    open_small();
    expect({
        {"eco load_design", TCL_OK, ""},
        {"eco check_design_loaded", TCL_OK, "1"},
        {"eco check_netlist", TCL_OK, "1"},
        {"eco check_placement", TCL_OK, "1"},
        {"eco check_netlist_and_placement", TCL_OK, "1"},
        {"eco checkpoint", TCL_OK, "0"},
        {"eco write_report", TCL_OK, ""},
        {"eco commit_design skip_write", TCL_OK, ""},
        {"eco full_update_timing skip_precheck", TCL_OK, "1"},
        {"eco unload_design", TCL_OK, ""},
        {"eco check_design_loaded", TCL_ERROR, "0"},
        {"eco init_design", TCL_OK, "1"},
        {"eco check_design_loaded", TCL_OK, "1"},
    });
    // The four-atom ALE is reached from four placed nodes and examined once.
    EXPECT_TRUE(has_line(suite_test::debug_lines("FTCL"), "Found 0 illegal ALEs after checking 1 ales"));
    // Any other part keeps the delay manager.
    EXPECT_FALSE(has_line(suite_test::debug_lines("FTCL"), "Detected ORBEK device - disabling ZIZAD delay manager..."));
    EXPECT_FALSE(cfg_is_on("zizad_ir_use_dumb_delay_manager", false));
}

// The small test device: the marker switches the plain delay manager on and
// it stays on after the design is unloaded.
TEST_F(EcoCommandTest, MarkerOnTheSmallTestDeviceSwitchesThePlainDelayManagerOn) {
    // The device is built and registered first because the design opened below asks for its part
    // by name. It has a single LAB block, enough for the one register.
    suite_test::DEVICE_BUILDER device("BR_ORBEK_45_PART1", 2, 2);
    device.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_FF});
    device.block(1, 1, "LAB");
    ASSERT_NE(DEV_PART_INVALID, device.register_part());
    open(suite_test::DESIGN_BUILDER("BR_ORBEK_45_PART1").ff("r"));
    // Makes sure the open project really has the marked part; without that, the expectations below
    // would say nothing about the marker.
    ASSERT_EQ(m_cmp->get_part(), dstr_get_dev_part_enum_by_string("BR_ORBEK_45_PART1"));
    expect({
        {"eco load_design", TCL_OK, ""},
        {"eco unload_design", TCL_OK, ""},
    });
    EXPECT_TRUE(has_line(suite_test::debug_lines("FTCL"), "Detected ORBEK device - disabling ZIZAD delay manager..."));
    EXPECT_TRUE(cfg_is_on("zizad_ir_use_dumb_delay_manager", false));
}

// Nobody unloads the first design here. The replaced environment alone must make the loaded state
// stale, so that no word works on a netlist that is gone.
TEST_F(EcoCommandTest, ADesignOfAnotherFitterEnvironmentIsNotLoaded) {
    open_small();
    // A Tcl script returns the result of its last command, so the "1" is the checkpoint's: the
    // failed connect pushed one entry. The "0" after the reload further down shows that this stack
    // was not carried over.
    ASSERT_EQ("1", eval("eco load_design; eco connect a b; eco checkpoint").result);
    // delete_fitter_netlist, then create_fitter_netlist: a new environment.
    m_env.reset();
    // The old environment was destroyed in a step of its own. A single assignment would build the
    // new one while the old one still existed, which is not the sequence being played through.
    m_env = suite_test::make_fitter_env(*m_design, m_cmp.get());
    expect({
        {"eco check_design_loaded", TCL_ERROR, "0"},
        {"eco checkpoint", TCL_ERROR, ""},
    });
    // Both the engine and the name lookup have been dropped by the time the two refused words have
    // answered, although no unload_design was given.
    EXPECT_EQ(nullptr, FTCL_ECO_VCM::peek());
    EXPECT_EQ(nullptr, ECO_NAME_LOOKUP::get());
    expect({
        {"eco load_design", TCL_OK, ""},
        {"eco checkpoint", TCL_OK, "0"},
    });
}

// The checkpoint number is the height of the undo stack. A plain undo takes one entry off, and
// undo with a number goes down to that height. A refused undo leaves the height as it was.
TEST_F(EcoCommandTest, UndoWalksTheCheckpointStack) {
    open_small();
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    // Three failing words bring the height from 0 to 3. Undo 3 is already there and answers "1";
    // 4, -1, abc and 5 are refused, so the height is still 3. Undo 1 brings it to 1, and a plain
    // undo to 0.
    expect({
        {"eco undo", TCL_OK, "0"},
        {"eco checkpoint", TCL_OK, "0"},
        // Unsupported and failing recorded words still push their entry.
        {"eco connect a b", TCL_OK, "0"},
        {"eco create_iterm x", TCL_OK, "0"},
        {"eco no_such_word", TCL_OK, "0"},
        {"eco checkpoint", TCL_OK, "3"},
        {"eco undo 3", TCL_OK, "1"},
        {"eco undo 4", TCL_OK, "0"},
        {"eco undo -1", TCL_OK, "0"},
        {"eco undo abc", TCL_OK, "0"},
        {"eco undo 5", TCL_OK, "0"},
        {"eco checkpoint", TCL_OK, "3"},
        {"eco undo 1", TCL_OK, "1"},
        {"eco checkpoint", TCL_OK, "1"},
        {"eco undo", TCL_OK, "1"},
        {"eco checkpoint", TCL_OK, "0"},
        // Queries and settings push nothing.
        // No terminal edited yet: an empty name.
        {"eco get_info last_iterm", TCL_OK, ""},
        {"eco set_auto_legalize on", TCL_OK, "1"},
        {"eco check_netlist_structure", TCL_OK, "1"},
        {"eco checkpoint", TCL_OK, "0"},
    });
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    EXPECT_TRUE(has_line(lines, "Already at checkpoint 3, nothing to do"));
    EXPECT_TRUE(has_line(lines, "Invalid undo checkpoint 4"));
    // The -1 is reported as a 32-bit unsigned number, 4294967295. That is far above the stack
    // height of 3, so it is refused just like 4.
    EXPECT_TRUE(has_line(lines, "Invalid undo checkpoint 4294967295"));
    EXPECT_TRUE(has_line(lines, "Invalid undo checkpoint abc"));
    EXPECT_TRUE(has_line(lines, "Unsupported command: no_such_word "));
    EXPECT_TRUE(has_line(lines, "ECO command failed: connect"));
}

// The settings are held outside the engine: the reference taken here is still read after a step
// that unloads and reloads the design, so the object has to outlive each engine.
TEST_F(EcoCommandTest, SettingsWordsKeepTheirValuesAcrossEngines) {
    open_small();
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    FTCL_ECO_ENGINE_SETTINGS& s = ftcl_eco_engine_settings();
    struct STEP {
        const char* script;
        bool idat;
        int mode;
        bool auto_legalize;
        bool batch;
    };
    // Each row builds on the one before. Only the exact word "on" sets auto_legalize; "ON" clears
    // it. disable_idat also sets the mode to 0, and enable_idat does not bring the mode back. In
    // batch mode enable_ista shows no effect, and after end_batch_mode the mode reads 3, not the 2
    // from before the batch.
    const STEP steps[] = {
        {"eco set_auto_legalize on", true, 3, true, false},
        {"eco set_auto_legalize ON", true, 3, false, false},
        {"eco enable_ista INCR_ONLY", true, 1, false, false},
        {"eco enable_ista", true, 3, false, false},
        {"eco disable_idat", false, 0, false, false},
        {"eco enable_idat", true, 0, false, false},
        {"eco enable_ista PERFORM_ANALYSIS", true, 2, false, false},
        {"eco begin_batch_mode", false, 0, false, true},
        {"eco enable_ista INCREMENTAL", false, 0, false, true},
        {"eco unload_design; eco load_design; eco end_batch_mode", true, 3, false, false},
        {"eco disable_ista", true, 0, false, false},
    };
    for (const STEP& step : steps) {
        EXPECT_EQ("1", eval(step.script).result) << step.script;
        EXPECT_EQ(step.idat, s.idat) << step.script;
        EXPECT_EQ(step.mode, s.sta_mode) << step.script;
        EXPECT_EQ(step.auto_legalize, s.auto_legalize) << step.script;
        EXPECT_EQ(step.batch, s.batch_mode) << step.script;
    }
    // The options come as one comma-separated argument. The result is the checkpoint's again:
    // legalize is a recorded word and pushed the first entry, while the settings words above
    // pushed none.
    EXPECT_EQ("1", eval("eco legalize aggressive_routability,report_no_routes; eco checkpoint").result);
    ASSERT_NE(nullptr, FTCL_ECO_VCM::peek());
    // Unlike the settings above, these two flags are read from the engine object, so they are
    // reached through peek().
    EXPECT_TRUE(FTCL_ECO_VCM::peek()->aggressive_routability);
    EXPECT_TRUE(FTCL_ECO_VCM::peek()->report_no_routes);
}

// Help answers code 1, which is the value of TCL_ERROR, even when it has found its text. A script
// that goes on after asking for help therefore has to catch it.
TEST_F(EcoCommandTest, HelpPostsItsLinesAndAnswersCodeOne) {
    const std::vector<std::string> overview = ftcl_eco_help_lines("");
    ASSERT_EQ(51u, overview.size());
    EXPECT_EQ("\tGeneral", overview[0]);
    EXPECT_EQ("\t\teco help command        help on a specific command", overview[1]);
    EXPECT_EQ("\t\teco undo                   undo previous change", overview[24]);
    EXPECT_EQ("\t\teco full_update_timing     full timing update", overview[50]);
    const std::vector<std::string> get_info = ftcl_eco_help_lines("get_info");
    ASSERT_EQ(22u, get_info.size());
    EXPECT_EQ("\t\teco get_info <key> [arg1] [arg2]", get_info[1]);
    EXPECT_EQ(1, eval("eco help").code);
    EXPECT_EQ(1, eval("eco help get_info").code);
    EXPECT_EQ(1, eval("eco help connect").code);
    std::vector<std::string> posted = suite_test::message_texts(MSG_POST_TYPE_INFO);
    // The three calls post in order: 51 overview lines, 22 for get_info and one for the unknown
    // word, 74 in all. Index 52 is thus the second line of get_info, 52 - 51 = 1.
    ASSERT_EQ(51u + 22u + 1u, posted.size());
    EXPECT_EQ(overview[40], posted[40]);
    EXPECT_EQ(get_info[1], posted[52]);
    EXPECT_EQ("Unsupported command: connect", posted.back());
}

TEST_F(EcoCommandTest, PostedTextsKeepTheirCharactersAndAreCut) {
    // Brackets, braces and the dollar sign must arrive as they are and not be evaluated as Tcl. A
    // backslash before a quote is taken away, and in the info text below a backslash followed by t
    // becomes a real tab.
    ftcl_eco_post_error("%s", "ECO: node a[3]/DATA {b} $c [exit] \\\"q\\\"");
    ftcl_eco_post_error("%s", std::string(5000, 'z').c_str());
    ftcl_eco_post_typed_message("info", "%s", "n\\tm");
    // A null message is accepted and posts nothing: the counts below leave room for just the two
    // errors and the one info text.
    ftcl_eco_post_message(nullptr);
    const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ("ECO: node a[3]/DATA {b} $c [exit] \"q\"", errors[0]);
    EXPECT_EQ(std::string(4095, 'z'), errors[1]);
    EXPECT_EQ(std::vector<std::string>{"n\tm"}, suite_test::message_texts(MSG_POST_TYPE_INFO));
}

// The settings scope closes before the second post, yet that post is still a warning, so the value
// seen at the first post stays in force. All four posts end as warnings, whether they began as
// error or info.
TEST_F(EcoCommandTest, SuppressionIsReadAtTheFirstPostAndTurnsEveryMessageIntoAWarning) {
    {
        suite_test::SETTINGS_SCOPE on({{"ftcl_eco_suppress_errors", "on"}});
        ftcl_eco_post_error("%s", "first");
    }
    ftcl_eco_post_error("%s", "second");
    ftcl_eco_post_message(make_EFTCL_ECO_MODIFIED_NODE_UNPLACED("n"));
    ftcl_eco_post_message(make_IFTCL_ILLEGAL_ALE_NODE("n"));
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_ERROR).empty());
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_INFO).empty());
    EXPECT_EQ(4u, suite_test::message_texts(MSG_POST_TYPE_WARNING).size());
}

// A terminal can be written with a slash or a colon, with its port in either case, and without an
// index, which then means 0. Rendering picks one form: slash, the port's own spelling and an
// explicit index.
TEST_F(EcoCommandTest, NamesResolveToTerminalsAndRenderBack) {
    open_small();
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    CDB_ATOM_NODE* x = get_node_by_name("x");
    ASSERT_NE(nullptr, x);
    CDB_ATOM_ITERM* a = get_iterm_by_name("x/DATAA");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(x, a->get_node());
    EXPECT_EQ(a, get_iterm_by_name("x:dataa"));
    EXPECT_EQ(a, get_iterm_by_name("x/dataa[0]"));
    EXPECT_EQ("x/" + std::string(a->get_wysiwyg_port_name()) + "[0]", iterm_to_string(a));
    EXPECT_EQ("nullptr", iterm_to_string(nullptr));
    EXPECT_EQ("nullptr", oterm_to_string(nullptr));
    // A register without a port: its data input; a LUT of two inputs: none.
    CDB_ATOM_ITERM* d = get_iterm_by_name("r");
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(20u, d->get_port_type());
    EXPECT_EQ(nullptr, get_iterm_by_name("x"));
    // An index past the terminal's range finds nothing (no wrap to 0).
    EXPECT_EQ(nullptr, get_iterm_by_name("x/dataa[65536]"));
    // 65536 is 2^16 and 18446744073709551616 is 2^64, values that turn into 0 when cut to 16 or 64
    // bits. As x/dataa[0] exists, a wrapped index would return that terminal.
    EXPECT_EQ(nullptr, get_iterm_by_name("x/dataa[18446744073709551616]"));
    EXPECT_EQ(nullptr, get_node_by_name("no_such_node"));
    // A removed node is not found, and a new node of its name wins.
    x->get_parent_netlist()->remove_node(x);
    EXPECT_EQ(nullptr, get_node_by_name("x"));
    // Removing the node took it out of the netlist without destroying it, so the same pointer can
    // be linked in again. The name lookup is then told of it by a separate call before the name is
    // asked for.
    x->get_parent_netlist()->relink_node(x);
    ECO_NAME_LOOKUP::add_node(x);
    EXPECT_EQ(x, get_node_by_name("x"));
}

// Goes through the three outcomes in order: an empty folder gives NOTHING, a filled one with no
// output folder is refused, and the same one is written once that folder exists.
TEST_F(EcoCommandTest, ChangeReportIsWrittenOnlyForAFolderThatHoldsSomething) {
    open_small();
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    RDB_REPORT* report = RDB_REPORT::get_report(m_cmp->get_name(), RDB_REPORT_TYPE(8));
    ASSERT_NE(nullptr, report);
    RDB_FOLDER* folder = rdb_get_folder_by_name(report->get_main_folder(), RDB_ECO_CHANGE_FOLDER_NAME, true);
    ASSERT_NE(nullptr, folder);
    std::string path;
    EXPECT_EQ(ECO_REPORT_WRITE::NOTHING, write_eco_change_report_file(&path));
    auto table = std::make_unique<RDB_TABLE_OBJECT>("Node Changes", std::vector<std::string>{"Action", "Node"});
    table->add_row({"Create", "n"});
    folder->add(std::move(table));
    // The project in memory writes into <working folder>/output_files.
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "eco_report_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The working folder belongs to the whole process, so it is changed just for the writing and
    // put back before the file is read.
    std::filesystem::current_path(dir);
    // The word does not create a missing output_files folder. It fails with the full name of the
    // file it could not write.
    const TCL_RESULT refused = eval("eco write_report");
    EXPECT_EQ(TCL_ERROR, refused.code);
    EXPECT_EQ("cannot write " + (dir / "output_files" / (m_cmp->get_name() + ".fit.eco.rpt")).string(), refused.result);
    std::filesystem::create_directories(dir / "output_files");
    EXPECT_EQ(ECO_REPORT_WRITE::WROTE, write_eco_change_report_file(&path));
    std::filesystem::current_path(old_cwd);
    EXPECT_EQ(m_cmp->get_name() + ".fit.eco.rpt", std::filesystem::path(path).filename().string());
    // The working folder has already been restored here, so opening the file depends on the
    // returned path being absolute.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(0u, text.str().find("Fitter ECO Change Report for " + m_cmp->get_name()));
    EXPECT_NE(std::string::npos, text.str().find("Create"));
    std::filesystem::remove_all(dir);
}

TEST_F(EcoCommandTest, DumpsWriteTheirFilesOrSayWhyNot) {
    open_small();
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "eco_dump_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string f = (dir / "f").string();
    const std::string p = (dir / "p").string();
    // The braces make Tcl take the path as one literal word, even with blanks in it. dump_routing
    // writes to exactly the name given, while debug_dump uses its argument as a prefix and adds
    // .netlist and .rt.
    EXPECT_EQ("1", eval("eco dump_routing {" + f + "}").result);
    EXPECT_EQ("1", eval("eco debug_dump {" + p + "}").result);
    EXPECT_TRUE(std::filesystem::exists(f));
    EXPECT_TRUE(std::filesystem::exists(p + ".netlist"));
    EXPECT_TRUE(std::filesystem::exists(p + ".rt"));
    const std::string missing = (dir / "missing" / "f").string();
    const TCL_RESULT r = eval("eco dump_routing {" + missing + "}");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("cannot write " + missing, r.result);
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::remove_all(dir);
}

// The check does not stop at the first unplaced atom: u and v are both named, in the order they
// were added.
TEST_F(EcoCommandTest, NetlistCheckReportsEveryUnplacedRegisterAndLutAndHonoursItsSkipSetting) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u").ff("v");
    open(b);
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    EXPECT_EQ("0", eval("eco check_netlist").result);
    const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
    EXPECT_EQ((std::vector<std::string>{"ECO: Node u is not placed.", "ECO: Node v is not placed."}), errors);
    // The placement check does not fail on unplaced atoms.
    EXPECT_EQ("1", eval("eco check_placement").result);
    EXPECT_EQ("0", eval("eco check_netlist_and_placement").result);
    {
        suite_test::SETTINGS_SCOPE skip({{"ftcl_eco_skip_check_netlist", "on"}, {"ftcl_eco_skip_check_placement", "on"}});
        EXPECT_EQ("1", eval("eco check_netlist_and_placement").result);
    }
    // The first netlist check posts two errors and the combined check posts the same two again.
    // The placement check adds none, nor does the run with both skip settings on, so the total is
    // 4.
    EXPECT_EQ(4u, suite_test::message_texts(MSG_POST_TYPE_ERROR).size());
}

TEST_F(EcoCommandTest, NetlistCheckStopsAtTheFirstFailingCheck) {
    open_small();
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    // A scripted answer is used up by one call. The first run fails in the cut check and does not
    // reach the second check; the next run passes the cut check and fails in the second; the third
    // finds no scripted answers left and passes.
    suite_test::script("cut_legality_check_atom_netlist", {false});
    suite_test::clear_calls();
    EXPECT_EQ("0", eval("eco check_netlist").result);
    EXPECT_TRUE(suite_test::calls("FSAC_NETLIST_CHECK_OP").empty());
    suite_test::script("FSAC_NETLIST_CHECK_OP::netlist_is_ok", {false});
    EXPECT_EQ("0", eval("eco check_netlist").result);
    EXPECT_EQ(1u, suite_test::calls("FSAC_NETLIST_CHECK_OP::netlist_is_ok").size());
    EXPECT_EQ("1", eval("eco check_netlist").result);
}

// Routed sinks against the port map's physical input ports, terminal by
// terminal: equal counts pass, a routed terminal the port map leaves out is
// no mismatch, and a mismatch fails unless its atom must sit in the periphery.
TEST_F(EcoCommandTest, TerminalRoutingCheckComparesSinksWithThePortMap) {
    const std::uint32_t corein = cdb_vocabulary_input_port_type("COREIN");
    open(suite_test::DESIGN_BUILDER("duskar_t1")
             .lcell("a")
             .lcell("b")
             .ff("r")
             .atom(CDB_ATOM_KIND::EMIF_TRANSFER, "t")
             .connect("a", CDB_OPORT_COMBOUT, 0, "b", CDB_IPORT_DATAA)
             .connect("a", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D)
             .connect("a", CDB_OPORT_COMBOUT, 0, "t", corein));
    // tlp_check takes no arguments and finds the port map through this bundle, so the bundle must
    // be in place before entries are added and the check is run.
    DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(nullptr, m_env->get_atom_netlist(), nullptr));
    U2B2_PORT_MAP_DB& port_map = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    {
        // Each terminal gets a wire of its own and one sink, so the routing count is 1 for b, r
        // and t throughout. The later mismatches come from the port map alone.
        suite_test::ROUTING_BUILDER rb(*m_env->get_chip_db_entry()->get_routing(), *m_design);
        const int source = rb.source("a", CDB_OPORT_COMBOUT);
        rb.sink(rb.wire(source, 100), "b", CDB_IPORT_DATAA);
        rb.sink(rb.wire(source, 101), "r", CDB_IPORT_D);
        rb.sink(rb.wire(source, 102), "t", corein);
        rb.commit();
    }
    // Entries add up and are not taken back, so a second call for the same terminal with another
    // node raises its port map count from 1 to 2.
    auto pin = [&](const std::string& atom, std::uint32_t port, std::uint32_t node) {
        port_map.add(CDB_ATOM_LOGICAL_PORT(m_design->iterm(atom, port)), U2B2_PORT_MAP_TYPE_PHYSICAL, node);
    };
    // The mismatch lines printed since the last call.
    std::size_t seen = 0;
    // The log is read from its start each time, so lines already returned are cut off by count.
    // The second call finds one line and returns it; the third finds three, drops one and returns
    // two.
    auto mismatches = [&seen] {
        std::vector<std::string> out;
        for (const std::string& line : suite_test::debug_lines("FTCL"))
            if (line.rfind("TLP_CHECK:", 0) == 0) out.push_back(line);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(seen));
        seen += out.size();
        return out;
    };
    // Only b and t are entered. The register r has a routed sink and no entry, which is the case
    // that must not count as a mismatch.
    pin("b", CDB_IPORT_DATAA, 100);
    pin("t", corein, 102);
    EXPECT_TRUE(tlp_check());
    EXPECT_TRUE(mismatches().empty());

    // A second node for t makes it 1 against 2. The line is printed, but the check still passes
    // because of the kind of atom t is.
    pin("t", corein, 103);
    EXPECT_TRUE(tlp_check());
    EXPECT_EQ(std::vector<std::string>{"TLP_CHECK: routing=1 != u2b2=2 for iterm t/corein[0]"}, mismatches());

    // The same mismatch on the LUT b makes the check fail. The line for t is printed again beside
    // it, so a failure does not end the comparison early.
    pin("b", CDB_IPORT_DATAA, 104);
    EXPECT_FALSE(tlp_check());
    EXPECT_EQ((std::vector<std::string>{"TLP_CHECK: routing=1 != u2b2=2 for iterm b/DATAA[0]",
                                        "TLP_CHECK: routing=1 != u2b2=2 for iterm t/corein[0]"}),
              mismatches());
    // Mismatches go to the debug lines alone; a user sees no posted message, even when the check
    // fails.
    EXPECT_TRUE(suite_test::messages().empty());
}

// Without a project the family is 0 and no lock is taken; with one it is the
// project's family assignment, read under the revision's read lock.
TEST_F(EcoCommandTest, DeviceFamilyIsTheOpenProjectsAndNeedsNoProject) {
    EXPECT_EQ(0, get_project_device_family());
    EXPECT_TRUE(suite_test::calls("ACF_REVISION_MANAGER").empty());
    open(suite_test::DESIGN_BUILDER("duskar_t1").ff("r"));
    EXPECT_EQ(static_cast<int>(suite::dev_find_part("duskar_t1")->family), get_project_device_family());
    EXPECT_EQ((std::vector<std::string>{"ACF_REVISION_MANAGER::read_lock(true)", "ACF_REVISION_MANAGER::read_unlock()"}),
              suite_test::calls("ACF_REVISION_MANAGER"));
    // No reader is left, so the read lock taken for the query has been released again.
    EXPECT_EQ(0, ACF_REVISION_MANAGER::readers());
}

// An error does not stop the list; each command runs and the last one decides. Success leaves an
// empty result, so "second" from the set command is not kept, while an error leaves its text.
TEST_F(EcoCommandTest, EvaluatedCommandListsKeepTheLastCode) {
    struct LIST_CASE {
        std::vector<std::string> commands;
        int status;
        std::string result;
    };
    const LIST_CASE cases[] = {
        {{"error first", "set y second"}, TCL_OK, ""},
        {{"set y first", "error second"}, TCL_ERROR, "second"},
        {{}, 7, "before"},
    };
    for (const LIST_CASE& c : cases) {
        Tcl_SetObjResult(m_tcl->interp(), Tcl_NewStringObj("before", -1));
        // The 7 and the text "before" are markers: with an empty list both must still be there,
        // which shows that the call writes neither status nor result when it has nothing to run.
        int status = 7;
        eval_tcl_commands(m_tcl->interp(), &status, c.commands);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.result, Tcl_GetStringResult(m_tcl->interp()));
    }
    // False gives "0" together with TCL_ERROR, not just a false value, which matches what
    // check_design_loaded answers when no design is loaded.
    EXPECT_EQ(TCL_ERROR, set_tcl_bool_result(m_tcl->interp(), false));
    EXPECT_STREQ("0", Tcl_GetStringResult(m_tcl->interp()));
    EXPECT_EQ(TCL_OK, set_tcl_bool_result(m_tcl->interp(), true));
    EXPECT_STREQ("1", Tcl_GetStringResult(m_tcl->interp()));
}

}  // namespace
