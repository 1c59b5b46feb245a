// The rapid recompile through the eco word rapid_recompile_fitter_flow on
// the stand-in's designs, driven by the suite's scripted rr package: the
// package commands sent for each answer, the partitions' order and names,
// the atoms the package created and removed, the renewal of engine and name
// lookup, the timing block, the tap-flow decision and the commit, and every
// way the run stops (the design then unloaded, nothing committed).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_recompile.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;
using LINES = std::vector<std::string>;

// The package commands of a root partition that is merged, debug switch off.
const LINES MERGE_STEPS = {"diff_netlist",
                           "check netlist_diff",
                           "insert_fibs",
                           "diff_clouds",
                           "check cloud_diff",
                           "replace_clouds_and_sweep",
                           "remove_fibs",
                           "extract_placement_hints",
                           "check placement_support"};

// Joins the lists in the order given, which lets a case put its own opening commands before
// MERGE_STEPS and the closing ones behind it.
LINES concat(std::initializer_list<LINES> parts) {
    LINES out;
    for (const LINES& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Looks for an element equal to the whole line; a partial match does not count.
bool contains(const LINES& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fixture that runs the flow against a scripted package. A test loads a design, sets the script's
// answers, failures and atoms, runs, and then reads the journal, the recorded calls and the output
// since the load. Tests that go through a table call close() after each case.
class EcoRapidRecompileTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        // Both the engine settings and the flag on the next line are static state, so each test
        // sets them again instead of taking over what the previous one left.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        FTCL_ECO_LUMISCOPE::set_needed_for_tests(false);
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        // The errorInfo query is part of the failure message and so runs only when loading the
        // package fails.
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
    }
    void TearDown() override {
        // Needs the live interpreter, so it comes before the session is reset.
        eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The design loaded as the ECO design at "final"; the commit's write
    // commands only go to ::written.
    void load(suite_test::DESIGN_BUILDER& builder, bool routed) {
        // The run that goes as far as a legal result uses a placed and routed design; the
        // partition-order test stops earlier and passes false.
        if (routed)
            open_placed_routed(builder);
        else
            open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot("final");
        ASSERT_EQ(TCL_OK, eval("eco load_design").code);
        // Replaces the two write commands with procs that append their name and arguments to
        // ::written. The commit can then be checked for what it would write and in which order,
        // without writing anything.
        ASSERT_EQ(TCL_OK, eval("set ::written {}; proc write_fitter_report {} { lappend ::written write_fitter_report }; "
                               "proc commit_fitter_netlist {args} { lappend ::written [list commit_fitter_netlist {*}$args] }")
                              .code);
        // Recorded calls are cleared, whereas debug lines, messages and profile scopes are left in
        // place and only their present counts are noted. The helpers below read from those marks
        // on, so output of the load or of an earlier case does not count.
        suite_test::clear_calls();
        m_debug_mark = suite_test::debug_lines("FTCL").size();
        m_message_mark = suite_test::messages().size();
        m_scope_mark = suite_test::profile_scopes().size();
    }
    void load_small() {
        suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
        load(b, true);
    }
    // Closes what load() opened, for the next case of a table.
    void close() {
        // Unloads the ECO side first and then deletes the netlist, before the C++ objects behind
        // them are released.
        eval("eco unload_design; delete_fitter_netlist");
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
        // Puts the scripted package back to its defaults, so neither answers nor journal entries
        // reach the next case. A case's setup therefore has to run after the previous close().
        rr() = suite::RAPID_RECOMPILE_STATE();
    }
    static suite::RAPID_RECOMPILE_STATE& rr() { return suite_test::rapid_recompile(); }
    static suite::RR_SCRIPT& script() { return rr().rr_script; }
    TCL_RESULT eval(const std::string& s) { return m_tcl->eval(s); }
    TCL_RESULT run() { return eval("eco rapid_recompile_fitter_flow"); }
    LINES debug_lines() const {
        // The min keeps the start iterator inside the list should it now be shorter than when the
        // mark was taken.
        const LINES all = suite_test::debug_lines("FTCL");
        return LINES(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_debug_mark, all.size())), all.end());
    }
    LINES errors() const {
        LINES out;
        const std::vector<suite_test::MESSAGE> all = suite_test::messages();
        // Starts at the mark and keeps errors only, so warnings and information messages of a run
        // do not make a test fail.
        for (std::size_t i = m_message_mark; i < all.size(); ++i)
            if (all[i].kind == MSG_POST_TYPE_ERROR) out.push_back(all[i].text);
        return out;
    }
    // ::written is a Tcl list, so the second entry, which contains a blank, appears in braces.
    // Equality demands the report first, then the netlist with -khd, each exactly once.
    bool committed() { return eval("set ::written").result == "write_fitter_report {commit_fitter_netlist -khd}"; }
    // check_design_loaded answers 0 when a design is loaded, hence the comparison with zero.
    bool loaded() const { return check_design_loaded() == 0; }
    // Since the last load().
    bool scope_opened(const std::string& name) const {
        // Scopes are matched by name from the mark on; a scope of the same name opened by an
        // earlier case is not counted.
        const std::vector<suite::PROFILE_SCOPE> scopes = suite_test::profile_scopes();
        for (std::size_t i = m_scope_mark; i < scopes.size(); ++i)
            if (scopes[i].name == name) return true;
        return false;
    }

    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    std::size_t m_debug_mark = 0;
    std::size_t m_message_mark = 0;
    std::size_t m_scope_mark = 0;
};

// Each answer of the package decides the commands that follow; a refusal
// or a failing command stops the run, which unloads the design and commits
// nothing; every finished run commits.
TEST_F(EcoRapidRecompileTest, ThePackagesAnswersDecideTheCommandsAndTheOutcome) {
    // The journal is the full list of package commands expected, so a command sent after the run
    // should have stopped fails the case as surely as a missing one.
    struct CASE {
        const char* what;
        std::function<void()> setup;
        LINES journal;
        bool ok;
        const char* line;  // a debug line the run prints ("" none)
        bool debug = false;
        const char* debug_partition = "";
    };
    // The closing commands of a run with a single partition that gets through. The ksyn_skipped
    // query at the end is separate from the one asked for the partition right after
    // init_partition, so a skipped run asks it twice.
    const LINES after = {"commit_partition", "commit", "legalize", "get_info ksyn_skipped"};
    const CASE cases[] = {
        {"nothing to do", [] { script().answers["pre_check"] = {"0"}; },
         {"pre_check", "get_info ksyn_skipped"}, true, "Skip RR since all partitions skipped ksyn!"},
        {"an answer that is no integer counts as no", [] { script().answers["pre_check"] = {"yes"}; },
         {"pre_check", "get_info ksyn_skipped"}, true, "TCL: 0 (1 0) [rr pre_check]"},
        {"synthesis skipped", [] {},
         concat({{"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped"}, after}), true,
         "TCL: 1 (0 1) [rr get_info ksyn_skipped]"},
        {"merged", [] { script().changed_partitions = {"root_partition"}; },
         concat({{"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped"}, MERGE_STEPS,
                 after}),
         true, ""},
        {"merged with the debug switch", [] { script().changed_partitions = {"root_partition"}; },
         concat({{"pre_check", "init", "init_partition root_partition", "debug_dump fibs-0", "get_info ksyn_skipped",
                  "diff_netlist", "get_info diff_html diff.html", "check netlist_diff", "insert_fibs",
                  "debug_dump fibs-1", "diff_clouds", "get_info cloud_html cloud.html", "get_info cloud_dot cloud",
                  "check cloud_diff", "replace_clouds_and_sweep", "remove_fibs", "debug_dump fibs-2",
                  "extract_placement_hints", "check placement_support"},
                 after}),
         true, "", true},
        {"netlist diff refused",
         [] {
             // The partition has to be marked as changed, otherwise its synthesis counts as
             // skipped, the diff commands are not sent and the scripted refusal is never asked
             // for.
             script().changed_partitions = {"root_partition"};
             script().answers["check netlist_diff"] = {"0"};
         },
         {"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped", "diff_netlist",
          "check netlist_diff"},
         false, "RR says netlist diff is too big!"},
        {"cloud diff refused",
         [] {
             // Refuses one check later than the case before: insert_fibs and diff_clouds have
             // already been sent, but replace_clouds_and_sweep and remove_fibs must not follow.
             script().changed_partitions = {"root_partition"};
             script().answers["check cloud_diff"] = {"0"};
         },
         {"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped", "diff_netlist",
          "check netlist_diff", "insert_fibs", "diff_clouds", "check cloud_diff"},
         false, "RR says cloud diff is too big!"},
        {"placement support refused",
         [] {
             // This check is the last of the merge steps, so the whole of MERGE_STEPS is expected,
             // with no commit_partition after it.
             script().changed_partitions = {"root_partition"};
             script().answers["check placement_support"] = {"0"};
         },
         concat({{"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped"}, MERGE_STEPS}),
         false, "RR found unsupported block types in merged logic!"},
        {"legalisation refused", [] { script().answers["legalize"] = {"0"}; },
         {"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped", "commit_partition", "commit",
          "legalize"},
         false, "RR failed to find a legal placement/routing!"},
        {"debug partition", [] {},
         {"pre_check", "init", "init_partition root_partition", "get_info ksyn_skipped", "commit_partition",
          "commit"},
         false, "Stopping after rr commit because INI rr_debug_partition=root_partition", false, "root_partition"},
        {"debug partition naming another", [] {}, {"pre_check", "init", "commit"}, false,
         "Skipping partition root_partition because INI rr_debug_partition=other", false, "other"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Built before the design is loaded and destroyed at the end of the iteration, so the
        // switches belong to this case alone.
        suite_test::SETTINGS_SCOPE settings(
            {{"eco_recompile_debug", c.debug ? "on" : "off"}, {"rr_debug_partition", c.debug_partition}});
        load_small();
        // Comes after the load and before the run: the script must be complete by the time the
        // flow sends its first command.
        c.setup();
        const TCL_RESULT r = run();
        // A refusal is an ordinary outcome and not a Tcl error. The word returns TCL_OK in each
        // case, and its result, 1 or 0, tells whether the run succeeded.
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ(c.ok ? "1" : "0", r.result);
        EXPECT_EQ(c.journal, rr().rr_journal);
        if (*c.line != '\0') {
            EXPECT_TRUE(contains(debug_lines(), c.line));
        }
        EXPECT_EQ(c.ok, committed());
        // The design is gone after a successful run too, not just after one that stopped.
        EXPECT_FALSE(loaded());
        // The stages are recorded by a run that finished (or had nothing to do).
        EXPECT_EQ(c.ok ? 5u : 0u, suite_test::calls("CMP_FACADE::set_stage_result").size());
        // Refusals are reported as debug lines; posting an error is reserved for failing commands
        // and the port-map check, which the next test covers.
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ("0", eval("eco tried_rapid_recompile_fitter_flow").result);
        close();
    }
}

// A package command that fails, and the port-map check failing after the
// update: an error names it, the models are unloaded, the design unloaded
// and nothing committed.
TEST_F(EcoRapidRecompileTest, AFailingCommandOrPortMapCheckPostsItsErrorAndUnloads) {
    struct CASE {
        const char* what;
        std::function<void()> setup;
        const char* error;
    };
    // The scripted failure text has to come back at the end of the posted error, behind the name
    // of the command that failed. The third case involves no package command: the check itself is
    // scripted to answer false.
    const CASE cases[] = {
        {"a failing package command", [] { script().failures["init"] = "no partitions database"; },
         "ECO: The rapid recompile command \"rr init\" failed: no partitions database"},
        {"a query that fails", [] { script().failures["legalize"] = "router gone"; },
         "ECO: The rapid recompile command \"rr legalize\" failed: router gone"},
        {"the port-map check", [] { suite_test::script("U2B2_CHECK_OP::work", {false}); },
         "ECO: The port-map check failed after the rapid recompile."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        load_small();
        c.setup();
        const TCL_RESULT r = run();
        // Even a failing package command does not surface as a Tcl error to the caller; the answer
        // is 0 and the details are in the message.
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("0", r.result);
        // Equality with a one-element list means that the failure is reported once and that
        // nothing after it adds a second error.
        EXPECT_EQ(LINES{c.error}, errors());
        // The exact list shows a single call, made before close(), so the unloading is the work of
        // the run and not of the test's clean-up.
        EXPECT_EQ(LINES{"PTI_DELAY_ANNOTATOR::force_unload_all_models(false)"},
                  suite_test::calls("PTI_DELAY_ANNOTATOR::force_unload_all_models"));
        EXPECT_EQ(LINES{"FDI_TIMING_MODEL::fdi_allow_timing_model_unload(0, -1, 0, false, false)"},
                  suite_test::calls("FDI_TIMING_MODEL::fdi_allow_timing_model_unload"));
        // The line shows that the run itself sent the unload; close() sends the same commands, but
        // only later.
        EXPECT_TRUE(contains(debug_lines(), "TCL: 0 [eco unload_design; delete_fitter_netlist]"));
        EXPECT_FALSE(loaded());
        EXPECT_FALSE(committed());
        EXPECT_TRUE(suite_test::calls("CMP_FACADE::set_stage_result").empty());
        close();
    }
}

// Partitions go in byte-wise order of their instance paths, whatever the
// design's order; a partition's name reaches the package as one word,
// blanks, braces, brackets and $ included.
TEST_F(EcoRapidRecompileTest, PartitionsGoInByteOrderOfTheirPathsWithTheirNamesAsOneWord) {
    // The boxes are added as zeta, Alpha, alpha. By bytes, A (41 hex) comes before a (61) and z
    // (7A), so the partitions must go Alpha, alpha, zeta, with the root partition ahead of them.
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.box("top|zeta", {{"i", true}}).box("top|Alpha", {{"i", true}}).box("top|alpha", {{"i", true}});
    b.partition("p {1} [x] $y", "top|zeta").partition("second part", "top|Alpha").partition("third", "top|alpha");
    load(b, false);
    script().answers["pre_check"] = {"1"};
    // Fails the command that follows the last partition. The journal then ends at commit, after
    // all partitions have been seen, and the design needs neither routing nor legalisation.
    script().failures["commit"] = "stop here";
    run();
    // The journal shows the commands as Tcl lists: a name with a blank or special characters is in
    // braces, while a plain one such as third is not.
    const LINES expected = {"pre_check",
                            "init",
                            "init_partition root_partition",
                            "get_info ksyn_skipped",
                            "commit_partition",
                            "init_partition {second part}",
                            "get_info ksyn_skipped",
                            "commit_partition",
                            "init_partition third",
                            "get_info ksyn_skipped",
                            "commit_partition",
                            "init_partition {p {1} [x] $y}",
                            "get_info ksyn_skipped",
                            "commit_partition",
                            "commit"};
    EXPECT_EQ(expected, rr().rr_journal);
    // What the package received as its argument is the bare name without the quoting braces, with
    // $y and [x] not substituted. It is the last partition started.
    EXPECT_EQ("p {1} [x] $y", rr().rr_partition);
}

// What the package created gets into the fitter design, what it removed is
// cleaned up, the rest is left alone; the driver leaves a new engine (its
// checkpoint stack empty, the editor's timing-update skip on) and a name
// lookup that knows the new atoms and not the removed one.
TEST_F(EcoRapidRecompileTest, CreatedAndRemovedAtomsReachTheFitterDesignAndTheNewLookup) {
    load_small();
    // The pointer and the id are taken now, because after the run the atom can no longer be found
    // by name, yet the clean-up call is checked by its id.
    CDB_ATOM_NODE* removed = m_design->atom("s");
    const std::uint32_t removed_id = removed->get_id();
    // The next id to be given out before the run; a created atom must have this id or a higher
    // one.
    const std::uint32_t next_id = CDB_ATOM_NODE::s_next_id;
    // Makes one edit and puts one checkpoint on the old engine's stack, so that its absence at the
    // end proves the engine was replaced and not merely kept.
    ASSERT_EQ("1", eval("eco set_auto_legalize off; eco __legacy_modify_lutmask 0x6 2 x").result);
    ASSERT_EQ("1", eval("eco checkpoint").result);
    script().changed_partitions = {"root_partition"};
    // The register's D input names the LUT created just before it, so the two form a chain x, LUT,
    // register. The braces in the LUT's name also test the name handling.
    script().create = {{"LCELL", "rr_new {lut}", "X1Y1N6", {{"DATAA", 0, "x/COMBOUT[0]"}}},
                       {"FF", "rr_reg", "X1Y1N7", {{"D", 0, "rr_new {lut}/COMBOUT[0]"}, {"CLK", 0, "clk~input/O[0]"}}}};
    script().remove = {"s"};
    // Drops the calls made by the edit and the checkpoint, so the lists below contain the driver's
    // calls alone.
    suite_test::clear_calls();
    // Calls the driver directly instead of through the eco word, because the word unloads the
    // design when it finishes and there would be nothing left to inspect.
    EXPECT_TRUE(FTCL_ECO_RECOMPILE::run_rapid_recompile(m_tcl->interp(), nullptr));
    // The order is that of creation, and the list is exact: atoms that were already in the design
    // must not be inserted again.
    EXPECT_EQ((LINES{"FITCC_DESIGN::insert_atom(rr_new {lut}, true, true)",
                     "FITCC_DESIGN::insert_atom(rr_reg, true, true)"}),
              suite_test::calls("FITCC_DESIGN::insert_atom"));
    EXPECT_EQ(LINES{"FITCC_DESIGN::cleanup_atom_before_deletion(" + std::to_string(removed_id) + ")"},
              suite_test::calls("FITCC_DESIGN::cleanup_atom_before_deletion"));
    EXPECT_EQ(LINES{"FITCC_ENV::delete_tdc_utility_completely()"},
              suite_test::calls("FITCC_ENV::delete_tdc_utility_completely"));
    CDB_ATOM_NODE* lut = get_node_by_name("rr_new {lut}");
    CDB_ATOM_NODE* reg = get_node_by_name("rr_reg");
    ASSERT_NE(nullptr, lut);
    ASSERT_NE(nullptr, reg);
    EXPECT_GE(lut->get_id(), next_id);
    EXPECT_NE(CDB_ATOM_UNPLACED, reg->get_location_index());
    // Follows the new connections through the netlist: the register is fed by the new LUT, and the
    // LUT by the existing atom x.
    EXPECT_EQ(lut, reg->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());
    EXPECT_EQ(m_design->atom("x"), lut->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source()->get_node());
    EXPECT_EQ(nullptr, get_node_by_name("s"));
    EXPECT_FALSE(removed->is_linked());
    // An atom the run did not touch must still be the same object when found through the new
    // lookup.
    EXPECT_EQ(m_design->atom("y"), get_node_by_name("y"));
    // The engine was renewed after the bookkeeping, before the package's
    // legalisation: its new editor skips the timing update, and the stack of
    // the engine before (one entry) is gone.
    const LINES calls = suite_test::calls();
    // Gives a call's position in the record, or the record's size if it is absent. A missing
    // renewal therefore fails the second comparison below, since nothing can lie beyond the end.
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto renewal = at("VCM::set_implement_skip_iu2b2(true)");
    EXPECT_LT(at("FITCC_DESIGN::cleanup_atom_before_deletion(" + std::to_string(removed_id) + ")"), renewal);
    EXPECT_LT(renewal, at("FITCC_ENV::enable_u2b2_routing(true)"));
    // The same word answered 1 before the run; 0 now shows that the new engine did not take over
    // the old stack.
    EXPECT_EQ("0", eval("eco checkpoint").result);
}

// The finished run's tail, in order: the timing update, the directive
// generator and the port-map check, the stage records; then the tap flow
// when due and the commit with its options.
TEST_F(EcoRapidRecompileTest, AFinishedRunUpdatesTimingRecordsTheStagesAndCommits) {
    load_small();
    // One changed partition with one atom created and one removed, so the tail is checked for a
    // run that altered the netlist.
    script().changed_partitions = {"root_partition"};
    script().create = {{"LCELL", "rr_new", "X1Y1N6", {{"DATAA", 0, "x/COMBOUT[0]"}}}};
    script().remove = {"s"};
    const TCL_RESULT r = run();
    EXPECT_EQ(TCL_OK, r.code);
    EXPECT_EQ("1", r.result);
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
    const LINES calls = suite_test::calls();
    LINES tail;
    // Keeps the calls that begin with one of these prefixes, in the order they were recorded.
    // Other calls may come in between without breaking the comparison.
    for (const std::string& call : calls)
        if (call.rfind("FITCC_ENV::enable_u2b2_routing", 0) == 0 || call.rfind("A2C_DIRECTIVE_GENERATOR::", 0) == 0 ||
            call.rfind("U2B2_CHECK_OP::work", 0) == 0 || call.rfind("frpt_create_split_fit_message_report", 0) == 0 ||
            call.rfind("CMP_FACADE::start_stage", 0) == 0 || call.rfind("CMP_FACADE::set_stage_result", 0) == 0)
            tail.push_back(call);
    // Guards the iterator arithmetic below. The 17 are two routing switches, three generator
    // calls, the port-map check, the message report, and a start and a result for each of five
    // stages: 2 + 3 + 1 + 1 + 10.
    ASSERT_GE(tail.size(), 17u);
    // The second routing switch is the full timing update's own.
    const LINES expected = {"FITCC_ENV::enable_u2b2_routing(true)",
                            "FITCC_ENV::enable_u2b2_routing(true)",
                            "A2C_DIRECTIVE_GENERATOR::create(28, chip, bundle)",
                            "A2C_DIRECTIVE_GENERATOR::A2C_DIRECTIVE_GENERATOR()",
                            "A2C_DIRECTIVE_GENERATOR::generate_directives()",
                            "U2B2_CHECK_OP::work(chip)",
                            "frpt_create_split_fit_message_report(finalize)",
                            "CMP_FACADE::start_stage(korvane_fit_plan)",
                            "CMP_FACADE::set_stage_result(korvane_fit_plan, true)",
                            "CMP_FACADE::start_stage(korvane_fit_place)",
                            "CMP_FACADE::set_stage_result(korvane_fit_place, true)",
                            "CMP_FACADE::start_stage(korvane_fit_route)",
                            "CMP_FACADE::set_stage_result(korvane_fit_route, true)",
                            "CMP_FACADE::start_stage(korvane_fit_retime)",
                            "CMP_FACADE::set_stage_result(korvane_fit_retime, true)",
                            "CMP_FACADE::start_stage(korvane_fit_finalize)",
                            "CMP_FACADE::set_stage_result(korvane_fit_finalize, true)"};
    // Only the first 17 are compared, so matching calls made later, for instance during the
    // commit, are allowed.
    EXPECT_EQ(expected, LINES(tail.begin(), tail.begin() + 17));
    EXPECT_TRUE(scope_opened("rr_work"));
    EXPECT_TRUE(scope_opened("rr_update_timing"));
    EXPECT_TRUE(scope_opened("rr_lmsc_work"));
    EXPECT_TRUE(scope_opened("rr_commit"));
    EXPECT_TRUE(committed());
    EXPECT_FALSE(loaded());
}

// The tap flow runs when the last partition's synthesis was skipped, or
// (by default) always; the commit skips the TBFF recomputation unless told.
TEST_F(EcoRapidRecompileTest, TheTapFlowDecisionAndTheCommitOptions) {
    struct CASE {
        bool skipped;
        const char* always;
        const char* skip_tbff;
        bool taps;
    };
    // Covers each reason for the tap flow by itself: a skipped synthesis with the always switch
    // off, the switch on with a merged partition, and neither of them, when the flow must not run.
    const CASE cases[] = {
        {true, "off", "on", true},
        {false, "on", "on", true},
        {false, "off", "off", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.skipped ? "skipped" : "merged") + " always=" + c.always);
        suite_test::SETTINGS_SCOPE settings({{"rr_eco_always_run_spam", c.always}, {"eco_rr_skip_tbff", c.skip_tbff}});
        load_small();
        // A changed partition is merged, so its ksyn_skipped query answers no; without one the
        // synthesis counts as skipped.
        if (!c.skipped) script().changed_partitions = {"root_partition"};
        EXPECT_EQ("1", run().result);
        // The profile scope opened around the tap flow serves as the sign that it ran.
        EXPECT_EQ(c.taps, scope_opened("rr_lmsc_work"));
        // Builds the debug line of the commit: with the switch on the options read
        // include_fit_rpt,skip_tbff and with it off just include_fit_rpt. The leading 0 is the
        // answer of a commit that succeeded.
        const std::string commit =
            std::string("TCL: 0 [eco commit_design include_fit_rpt") + (std::string(c.skip_tbff) == "on" ? ",skip_tbff]" : "]");
        EXPECT_TRUE(contains(debug_lines(), commit)) << commit;
        close();
    }
}

// A commit that fails its checks makes the run answer 0.
TEST_F(EcoRapidRecompileTest, ACommitFailingItsChecksAnswersZero) {
    load_small();
    // The package answers everything favourably here, so the run reaches its commit and fails
    // there, on the netlist check.
    suite_test::script("FSAC_NETLIST_CHECK_OP::netlist_is_ok", {false});
    const TCL_RESULT r = run();
    EXPECT_EQ(TCL_OK, r.code);
    EXPECT_EQ("0", r.result);
    // The commit was attempted and answered 1, where a successful one answers 0. The flow turns
    // that into its own result of 0 and still returns TCL_OK.
    EXPECT_TRUE(contains(debug_lines(), "TCL: 1 [eco commit_design include_fit_rpt,skip_tbff]"));
    EXPECT_FALSE(committed());
}

}  // namespace
