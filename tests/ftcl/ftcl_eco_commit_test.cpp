// The commit, legacy-script and flow words of the eco command on the
// stand-in's designs: the commit's snapshot gates, options, finishing calls
// and failures (what each leaves loaded), the legacy script's batch mode on
// every path, and the tap-flow and rapid-recompile words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/msg/msg_post.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Debug lines and message texts since the last mark() (cases of a table
// run one after another in one test).
std::size_t s_debug_mark = 0;
std::size_t s_message_mark = 0;
std::size_t s_fdrgn_mark = 0;

void mark() {
    s_debug_mark = suite_test::debug_lines("FTCL").size();
    s_message_mark = suite_test::messages().size();
    s_fdrgn_mark = suite_test::debug_lines("FDRGN").size();
}

bool has_debug_line(const std::string& line) {
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(s_debug_mark, lines.size())), lines.end(),
                     line) != lines.end();
}

std::vector<std::string> texts(int kind) {
    std::vector<std::string> out;
    const std::vector<suite_test::MESSAGE> all = suite_test::messages();
    for (std::size_t i = s_message_mark; i < all.size(); ++i)
        if (all[i].kind == kind) out.push_back(all[i].text);
    return out;
}

// The TBFF recomputation since the last mark().
bool tbff_ran() {
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(s_fdrgn_mark, lines.size())), lines.end(),
                     "TBFF: Initializing TBFF optimization") != lines.end();
}

std::vector<std::string> split_list(Tcl_Interp* interp, const std::string& list) {
    Tcl_Obj* obj = Tcl_NewStringObj(list.c_str(), -1);
    Tcl_IncrRefCount(obj);
    int n = 0;
    Tcl_Obj** items = nullptr;
    std::vector<std::string> out;
    if (Tcl_ListObjGetElements(interp, obj, &n, &items) == TCL_OK)
        for (int i = 0; i < n; ++i) out.emplace_back(Tcl_GetString(items[i]));
    Tcl_DecrRefCount(obj);
    return out;
}

class EcoCommitTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        mark();
        FTCL_ECO_LUMISCOPE::set_needed_for_tests(false);
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
        // The script's unplace and the loss of the fitter netlist, as a
        // script would meet them.
        Tcl_CreateObjCommand(
            m_tcl->interp(), "test_unplace",
            [](ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
                auto* self = static_cast<EcoCommitTest*>(data);
                return objc == 2 && self->unplace(Tcl_GetString(objv[1])) ? TCL_OK : TCL_ERROR;
            },
            this, nullptr);
        Tcl_CreateObjCommand(
            m_tcl->interp(), "test_drop_fitter_netlist",
            [](ClientData data, Tcl_Interp*, int, Tcl_Obj* const[]) {
                static_cast<EcoCommitTest*>(data)->m_env.reset();
                return TCL_OK;
            },
            this, nullptr);
    }
    void TearDown() override {
        FTCL_ECO_LUMISCOPE::set_needed_for_tests(false);
        eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The small placed design loaded as the ECO design at the snapshot.
    // With routed, its port maps are filled and it is routed (the routing
    // commit needs both).
    void load(const std::string& snapshot, suite_test::DESIGN_BUILDER builder = suite_test::small_placed_design(),
              bool routed = false) {
        if (routed)
            open_placed_routed(builder);
        else
            open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot(snapshot);
        ASSERT_EQ(TCL_OK, eval("eco load_design").code);
        suite_test::clear_calls();
        mark();
    }
    // Closes what load() opened, for the next case of a table.
    void close() {
        eval("eco unload_design; delete_fitter_netlist");
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
    bool unplace(const std::string& name) {
        CDB_ATOM_NODE* node = m_design->find_atom(name);
        return node != nullptr && FTCL_ECO_VCM::get()->set_location(node, VCM_NO_GID);
    }
    // Commits as a user would see them, without the write commands: the
    // words they are evaluated with go to ::written.
    void record_write_commands() {
        ASSERT_EQ(TCL_OK, eval("set ::written {}; proc write_fitter_report {} { lappend ::written write_fitter_report }; "
                               "proc commit_fitter_netlist {args} { lappend ::written [list commit_fitter_netlist {*}$args] }")
                              .code);
    }
    // A script in the test's own folder (never the working directory).
    static std::string script_path(const std::string& name) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("korvane_eco_commit_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }
    std::string script_file(const std::string& name, const std::string& text) {
        const std::string path = script_path(name);
        std::ofstream(path) << text;
        return path;
    }
    TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    std::string checkpoint() { return eval("eco checkpoint").result; }
    bool loaded() { return check_design_loaded() == 0; }

    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// The LUT-mask table of the compilation report's change folder, or null.
const RDB_TABLE_OBJECT* lutmask_rows() {
    RDB_REPORT* report = suite::rdb_compilation_report();
    RDB_FOLDER* folder =
        report != nullptr ? rdb_get_folder_by_name(report->get_main_folder_r(), RDB_ECO_CHANGE_FOLDER_NAME, false) : nullptr;
    return folder != nullptr ? rdb_get_table_by_name(folder, RDB_ECO_LUTMAKS_CHANGES, false) : nullptr;
}

const std::vector<std::string> FINISHING_CALLS = {
    "U2B2_CHECK_OP::work(chip)",
    "FITCC_ENV::run_u2b2_postfit()",
    "FITCC_KHD_PR_UTILITY::eco_verify_region_contents()",
    "FITCC_KHD_PR_UTILITY::eco_update_partition_boundaries()",
    "FITCC_KHD_PR_UTILITY::eco_record_static_routing()",
    "FITCC_KHD_PR_UTILITY::eco_save_partition_info()",
    "FITCC_DESIGN_HASH_UTILITY::apply_design_hash()",
    "FITCC_DESIGN::set_post_fit_atom_bit_info()",
};

std::vector<std::string> finishing_calls() {
    std::vector<std::string> seen;
    for (const std::string& call : suite_test::calls())
        if (std::find(FINISHING_CALLS.begin(), FINISHING_CALLS.end(), call) != FINISHING_CALLS.end())
            seen.push_back(call);
    return seen;
}

TEST_F(EcoCommitTest, WithoutADesignTheCommitRefusesAndWritesNothing) {
    const TCL_RESULT r = eval("eco commit_design include_fit_rpt");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("", r.result);
    EXPECT_TRUE(suite_test::calls("FITCC_ENV::write_out_tdb_netlist").empty());
}

// The options, the snapshot and the setting decide what runs: the TBFF
// recomputation and the finishing calls only at final, the fitter report
// on include_fit_rpt, the write and the commit unless skip_write.
TEST_F(EcoCommitTest, OptionsAndSnapshotDecideTheStepsOfAPassingCommit) {
    struct CASE {
        const char* snapshot;
        const char* options;
        const char* recompute_tbff;  // "" unset
        bool tbff;
        bool finishing;
        std::vector<std::string> written;
    };
    const std::vector<std::string> commit = {"commit_fitter_netlist -khd"};
    const std::vector<std::string> report_and_commit = {"write_fitter_report", "commit_fitter_netlist -khd"};
    const CASE cases[] = {
        {"final", "", "", true, true, commit},
        {"final", "include_fit_rpt,skip_tbff", "", false, true, report_and_commit},
        {"final", "skip_tbff", "on", true, true, commit},
        {"final", "include_fit_rpt", "off", false, true, report_and_commit},
        {"final", "skip_write,bogus,include_fit_rpt", "", true, true, {}},
        {"routed", "include_fit_rpt", "", false, false, report_and_commit},
        {"placed", "", "", false, false, commit},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.snapshot) + " [" + c.options + "] " + c.recompute_tbff);
        std::optional<suite_test::SETTINGS_SCOPE> settings;
        if (c.recompute_tbff[0] != '\0') settings.emplace(std::initializer_list<std::pair<std::string, std::string>>{
                {"eco_recompute_tbff", c.recompute_tbff}});
        load(c.snapshot);
        record_write_commands();
        ASSERT_EQ("1", eval("eco connect x y/DATAC").result);
        const TCL_RESULT r = eval("eco commit_design {" + std::string(c.options) + "}");
        EXPECT_EQ(TCL_OK, r.code) << r.result;
        EXPECT_EQ(c.finishing ? FINISHING_CALLS : std::vector<std::string>{}, finishing_calls());
        EXPECT_EQ(c.tbff, tbff_ran());
        EXPECT_EQ(nullptr, FTCL_ECO_VCM::peek());
        std::vector<std::string> written;
        for (const std::string& w : split_list(m_tcl->interp(), eval("set ::written").result)) written.push_back(w);
        EXPECT_EQ(c.written, written);
        const bool wrote = !c.written.empty();
        EXPECT_EQ(wrote ? 1u : 0u, suite_test::calls("FITCC_ENV::write_out_tdb_netlist(false)").size());
        // A written design is committed: the marker goes with it.
        EXPECT_EQ(!wrote, loaded());
        EXPECT_EQ(!wrote, has_debug_line("Skipping write to disk..."));
        if (c.options[0] != '\0') {
            EXPECT_TRUE(has_debug_line("eco_commit_design: skip_write=" + std::to_string(wrote ? 0 : 1)));
        }
        close();
    }
}

// skip_write keeps the design loaded without its engine: undo finds nothing
// to take back, the next edit starts a new engine.
TEST_F(EcoCommitTest, SkipWriteReleasesTheEngineAndAFollowingUndoFindsNoCheckpoint) {
    load("final");
    ASSERT_EQ("1", eval("eco connect x y/DATAC").result);
    ASSERT_EQ("1", checkpoint());
    EXPECT_EQ(TCL_OK, eval("eco commit_design skip_write").code);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(nullptr, FTCL_ECO_VCM::peek());
    EXPECT_EQ("0", eval("eco undo").result);
    EXPECT_EQ("0", checkpoint());
    // The edit stays in the design.
    EXPECT_EQ(m_design->oterm("x", CDB_OPORT_COMBOUT), m_design->iterm("y", CDB_IPORT_DATAC)->get_source());
}

// The writing commit's code is the commit command's own: without a fitter
// netlist of the shell's the stand-in's command refuses, and so does the
// word, after writing the timing netlist.
TEST_F(EcoCommitTest, TheCodeOfAWritingCommitIsTheCommitCommands) {
    load("final");
    const TCL_RESULT r = eval("eco commit_design");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: commit_fitter_netlist: no fitter netlist", r.result);
    EXPECT_EQ(1u, suite_test::calls("FITCC_ENV::write_out_tdb_netlist(false)").size());
    EXPECT_FALSE(loaded());
}

// A port map found inconsistent at final stops the commit with an error and
// the bool 0 instead of an abort; the design stays loaded, nothing is written.
TEST_F(EcoCommitTest, AnInconsistentPortMapAtFinalWritesNothingAndKeepsTheDesign) {
    load("final");
    record_write_commands();
    ASSERT_EQ("1", eval("eco connect x y/DATAC").result);
    suite_test::script("U2B2_CHECK_OP::work", {false});
    const TCL_RESULT r = eval("eco commit_design include_fit_rpt");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("0", r.result);
    EXPECT_TRUE(has_line(texts(MSG_POST_TYPE_ERROR),
                         "ECO: The port map of the committed design is inconsistent; the design was not written."));
    EXPECT_EQ(std::vector<std::string>{"U2B2_CHECK_OP::work(chip)"}, finishing_calls());
    EXPECT_TRUE(suite_test::calls("FITCC_ENV::write_out_tdb_netlist").empty());
    EXPECT_EQ("", eval("set ::written").result);
    EXPECT_TRUE(loaded());
    EXPECT_FALSE(suite_test::last_tcl_internal_error().has_value());
}

// A failing design check gives the bool 0 and leaves the design, its engine
// and the change log as they were; a passing commit follows.
TEST_F(EcoCommitTest, AFailingNetlistCheckKeepsDesignEngineAndLog) {
    load("final");
    record_write_commands();
    ASSERT_EQ("1", eval("eco __legacy_modify_lutmask 0x6 2 x").result);
    ASSERT_EQ("1", checkpoint());
    const std::size_t tables = ftcl_eco_change_log().logged_tables.size();
    ASSERT_GT(tables, 0u);
    suite_test::script("FSAC_NETLIST_CHECK_OP::netlist_is_ok", {false});
    const TCL_RESULT r = eval("eco commit_design include_fit_rpt");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("0", r.result);
    EXPECT_TRUE(loaded());
    EXPECT_EQ("1", checkpoint());
    EXPECT_EQ(tables, ftcl_eco_change_log().logged_tables.size());
    EXPECT_TRUE(finishing_calls().empty());
    EXPECT_EQ("", eval("set ::written").result);
    EXPECT_EQ(nullptr, lutmask_rows());
    // The next passing commit writes the row the failed one kept.
    EXPECT_EQ(TCL_OK, eval("eco commit_design").code);
    EXPECT_EQ("{commit_fitter_netlist -khd}", eval("set ::written").result);
    const RDB_TABLE_OBJECT* written = lutmask_rows();
    ASSERT_NE(nullptr, written);
    ASSERT_EQ(1u, written->get_rows().size());
    EXPECT_EQ("x", written->get_rows()[0].at(1));
    EXPECT_EQ("Current", written->get_rows()[0].back());
}

// Unplaced modified nodes stop the commit before anything runs; at the
// placed snapshot an interconnect register may wait for its place, later
// it may not. Unconnected ones only warn.
TEST_F(EcoCommitTest, UnplacedModifiedNodesBlockTheCommitAndKeepDesignCheckpointsAndLog) {
    struct CASE {
        const char* snapshot;
        bool velp;
        bool blocked;
    };
    const CASE cases[] = {
        {"final", false, true}, {"routed", true, true}, {"placed", true, false}, {"placed", false, true},
        {"synthesized", false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.snapshot) + (c.velp ? " velp" : ""));
        suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
        b.lcell("u");
        load(c.snapshot, std::move(b));
        record_write_commands();
        if (c.velp) m_design->atom("s")->set_mode(CDB_MODE_INTERCONNECT_REG);
        ASSERT_EQ("1", eval("eco connect x y/DATAC").result);
        ASSERT_EQ("1", eval("eco connect u s/D").result);
        ASSERT_TRUE(unplace("s"));
        const std::string depth = checkpoint();
        ftcl_eco_change_log().logged_tables.push_back(ECO_CHANGE_TABLE{"kept", {}, {}, {}});
        const std::size_t tables = ftcl_eco_change_log().logged_tables.size();
        const TCL_RESULT r = eval("eco commit_design");
        const std::vector<std::string> errors = texts(MSG_POST_TYPE_ERROR);
        EXPECT_TRUE(has_line(texts(MSG_POST_TYPE_WARNING), "Detected unconnected ECO-modified node: y") ||
                    std::string(c.snapshot) == "synthesized");
        EXPECT_EQ(c.blocked,
                  has_line(errors, "ECO: ECO-modified nodes must be placed before committing the design. See error "
                                   "messages below for a list of unplaced ECO-modified nodes."));
        EXPECT_EQ(c.blocked, has_line(errors, "ECO: Detected unplaced ECO-modified node: s"));
        EXPECT_EQ(TCL_ERROR, r.code);
        // Blocked: the result is not set; else the checks fail (s is unplaced).
        EXPECT_EQ(c.blocked ? "" : "0", r.result);
        EXPECT_TRUE(loaded());
        EXPECT_EQ(depth, checkpoint());
        EXPECT_EQ(tables, ftcl_eco_change_log().logged_tables.size());
        EXPECT_TRUE(suite_test::calls("FITCC_ENV::write_out_tdb_netlist").empty());
        EXPECT_EQ("", eval("set ::written").result);
        ftcl_eco_change_log().logged_tables.clear();
        close();
    }
}

// ---- process_script ------------------------------------------------------------------

// Batch mode ends on every path; the bool is the script's, or 0 when
// something after it refused.
TEST_F(EcoCommitTest, ProcessScriptEndsBatchModeOnEveryPath) {
    struct CASE {
        const char* name;
        const char* text;  // nullptr: no such file
        int code;
        const char* result;
        const char* error;  // "" none
    };
    const CASE cases[] = {
        {"ok", "eco connect x y/DATAC\n", TCL_OK, "1", ""},
        {"missing", nullptr, TCL_ERROR, "0", "ECO: Cannot find the ECO script %s."},
        {"failing_line", "eco connect x y/DATAC\neco connect nowhere y/DATAD\n", TCL_ERROR, "0",
         "ECO: Failed to process the ECO command at line 2 of the TCL script %s"},
        {"unplaced", "eco connect x y/DATAC\ntest_unplace y\n", TCL_ERROR, "",
         "ECO: Detected unplaced ECO-modified node: y"},
        {"unloaded", "eco connect x y/DATAC\ntest_drop_fitter_netlist\n", TCL_ERROR, "",
         "ECO: Design is unloaded during ECO processing. Remove commands that unload the project, and try again."},
        {"unload_word", "eco unload_design\n", TCL_OK, "1", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        load("final");
        const std::string path = script_path(std::string(c.name) + ".tcl");
        if (c.text != nullptr) script_file(std::string(c.name) + ".tcl", c.text);
        const TCL_RESULT r = eval("eco process_script " + path);
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.result, r.result);
        if (c.error[0] != '\0') {
            std::string error = c.error;
            if (const std::size_t at = error.find("%s"); at != std::string::npos) error.replace(at, 2, path);
            EXPECT_TRUE(has_line(texts(MSG_POST_TYPE_ERROR), error));
        }
        EXPECT_FALSE(ftcl_eco_engine_settings().batch_mode);
        EXPECT_TRUE(ftcl_eco_engine_settings().idat);
        EXPECT_EQ(3, ftcl_eco_engine_settings().sta_mode);
        EXPECT_FALSE(ftcl_eco_running_script());
        EXPECT_EQ("final -eco " + path, suite::rapid_recompile_state().recompile_argument);
        close();
    }
}

// Inside the script a failing word returns TCL_ERROR (so the script stops);
// the settings choose the suppression and what follows a good script.
TEST_F(EcoCommitTest, ProcessScriptSettingsChooseSuppressionBatchModeAndTheFollowUp) {
    load("final", suite_test::small_placed_design(), true);
    const std::string script = script_file("s.tcl", "set ::inside [eco begin_batch_mode]\neco connect x y/DATAC\n");
    {
        suite_test::SETTINGS_SCOPE s({{"ftcl_eco_suppress_errors", "on"}});
        EXPECT_EQ("1", eval("eco process_script " + script).result);
        EXPECT_TRUE(ftcl_eco_suppressing_errors());
    }
    EXPECT_TRUE(has_debug_line("ECO: UPDATE_TIMING: indicate_that_atom_netlist_is_modified full rebuild"));
    // The flag keeps the last script's value; mimicking legacy legalize
    // leaves it, skips the package load and commits the routing instead.
    {
        suite_test::SETTINGS_SCOPE s({{"eco_mimic_legacy_legalize", "on"}});
        mark();
        EXPECT_EQ("1", eval("eco process_script " + script).result);
        EXPECT_TRUE(ftcl_eco_suppressing_errors());
        EXPECT_FALSE(has_debug_line("ECO: UPDATE_TIMING: indicate_that_atom_netlist_is_modified full rebuild"));
        EXPECT_TRUE(has_debug_line("ECO: Successfully committed routing."));
    }
    EXPECT_EQ("1", eval("eco process_script " + script).result);
    EXPECT_FALSE(ftcl_eco_suppressing_errors());
    // With incremental updates batch mode is the script's own business.
    {
        suite_test::SETTINGS_SCOPE s({{"eco_batch_mode_incr_updates", "on"}});
        EXPECT_EQ("1", eval("eco process_script " + script).result);
        EXPECT_TRUE(ftcl_eco_engine_settings().batch_mode);
        EXPECT_EQ("1", eval("set ::inside").result);
    }
}

// ---- the flow words ------------------------------------------------------------------

TEST_F(EcoCommitTest, TapFlowAnswersFailureWithZeroAndTclOk) {
    // The tap state lives as long as the process: start and end without one.
    ftcl_lmsc_reset_state_for_tests();
    // Not needed: 1, nothing else runs.
    EXPECT_EQ("1", eval("eco lumiscope_fitter_flow").result);
    EXPECT_TRUE(has_debug_line("FTCL_ECO_LUMISCOPE says not needed!"));
    FTCL_ECO_LUMISCOPE::set_needed_for_tests(true);
    // Needed, but without a fitter environment there is nothing to tap.
    mark();
    EXPECT_EQ("1", eval("eco lumiscope_fitter_flow").result);
    EXPECT_TRUE(has_debug_line("FTCL_ECO_LUMISCOPE says not needed!"));
    // With one the flow loads the design itself; without taps the run
    // answers 1, reports and unloads what it loaded.
    open(suite_test::small_placed_design());
    mark();
    TCL_RESULT r = eval("eco lumiscope_fitter_flow");
    EXPECT_EQ(TCL_OK, r.code);
    EXPECT_EQ("1", r.result);
    EXPECT_TRUE(has_debug_line("SPAM says there's no work to do!"));
    EXPECT_FALSE(loaded());
    // A final run refuses while an ECO-modified node waits for placement:
    // 0 with TCL_OK, the error posted, and the design it found loaded stays.
    close();
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load("final", std::move(b));
    ASSERT_EQ("1", eval("eco connect x u/DATAA").result);
    mark();
    r = eval("eco lumiscope_fitter_flow");
    EXPECT_EQ(TCL_OK, r.code);
    EXPECT_EQ("0", r.result);
    EXPECT_TRUE(has_line(texts(MSG_POST_TYPE_ERROR), "ECO: Place or remove the unplaced ECO-modified nodes first: u."));
    EXPECT_FALSE(suite_test::last_tcl_internal_error().has_value());
    EXPECT_TRUE(loaded());
    EXPECT_FALSE(has_debug_line("SPAM says there's no work to do!"));
    ftcl_lmsc_reset_state_for_tests();
}

TEST_F(EcoCommitTest, RapidRecompileFlowDeclinesLoadsOrForwards) {
    // Off by setting: 0, and no attempt.
    {
        suite_test::SETTINGS_SCOPE s({{"fit_try_micro_rr_flow", "off"}});
        EXPECT_EQ("0", eval("eco rapid_recompile_fitter_flow").result);
        EXPECT_TRUE(has_debug_line("ECO RR disabled by INI - running legacy RR flow..."));
        EXPECT_EQ("0", eval("eco tried_rapid_recompile_fitter_flow").result);
    }
    // No project: family 0 is declined.
    TCL_RESULT r = eval("eco rapid_recompile_fitter_flow");
    EXPECT_EQ(TCL_OK, r.code);
    EXPECT_EQ("0", r.result);
    EXPECT_TRUE(has_debug_line("ECO RR not supported for family 0 - running legacy RR flow..."));
    EXPECT_EQ(TCL_ERROR, eval("eco tried_rapid_recompile_fitter_flow").code);
    // With a project: its family declines, or the flow loads the design
    // (or tries to) and hands the word to the dispatcher, whose run stops
    // here at its first package command and unloads the design.
    struct CASE {
        const char* part;
        bool fitter_netlist;
        bool loaded_before;
        bool tried;
        const char* line;
    };
    const CASE cases[] = {
        {"corvel_s1", true, false, false, "ECO RR not supported for family 50 - running legacy RR flow..."},
        {"corvel_s1x", true, false, false, "ECO RR not supported for family 15 - running legacy RR flow..."},
        {"duskar_t1", true, false, true, "ECO command failed: rapid_recompile_fitter_flow"},
        {"duskar_t1", true, true, false, "ECO command failed: rapid_recompile_fitter_flow"},
        // The flow's own create_fitter_netlist opens one on the open project.
        {"duskar_t1", false, false, true, "ECO command failed: rapid_recompile_fitter_flow"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.part) + (c.fitter_netlist ? "" : " without a fitter netlist") +
                     (c.loaded_before ? " loaded" : ""));
        open(suite_test::DESIGN_BUILDER(c.part).ff("r"));
        if (!c.fitter_netlist) m_env.reset();
        if (c.loaded_before) {
            ASSERT_EQ(TCL_OK, eval("eco load_design").code);
        }
        mark();
        suite::rapid_recompile_state().rr_script.failures["pre_check"] = "stopped by the test";
        r = eval("eco rapid_recompile_fitter_flow");
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("0", r.result);
        EXPECT_TRUE(has_debug_line(c.line));
        EXPECT_EQ(c.tried ? "1" : "0", eval("eco tried_rapid_recompile_fitter_flow").result);
        EXPECT_FALSE(loaded());
        close();
    }
}

}  // namespace
