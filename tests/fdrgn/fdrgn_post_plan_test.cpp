// The post-plan chain and its single steps, on small designs over the call
// journal and the debug lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::count;
using suite_test::calls;
using suite_test::debug_lines;

// The debug line is compared as a whole string, so the wording here must match the flow's output
// exactly. The tests expect this variant on duskar and brisa by default, and on corvel when
// pti_use_dem is set to on.
const std::string SKIP_LINE_28 =
    "Skipping post-plan TDB netlist write because pti_use_dem=1 or khd_write_out_tdb_netlist_after_plan=0";
// Differs from the line above only in pti_use_dem=0. It is expected on corvel_s1 when a chain link
// fails: delay annotation is off there, so the other half of the condition is what holds the
// netlist back.
const std::string SKIP_LINE_50 =
    "Skipping post-plan TDB netlist write because pti_use_dem=0 or khd_write_out_tdb_netlist_after_plan=0";

// A step of the chain as the journal or the debug channel shows it, or
// (scope) as the profiling scope it opens without a bin.
struct MARK {
    // Has no effect when scope is set, because seen() tests scope first. With scope unset, true
    // looks in the call journal and false in the debug lines.
    bool journal;
    std::string text;  // journal prefix, debug line or scope name
    // The default lets journal and debug marks leave the third value out.
    bool scope = false;
};

// Each open starts a fresh observation window. The call journal is emptied, but debug lines and
// profiling scopes keep growing over the runs of a test, so the fixture remembers where the
// current run begins and the fresh_ helpers look only from there on.
class FDRGN_POST_PLAN : public fdrgn_test::RUN_TEST {
protected:
    // The order matters: the run is opened and the bundle loaded first, then the journal is
    // cleared and the two start positions are taken. What opening and loading log therefore does
    // not count towards the step under test.
    void open_run_with_bundle(suite_test::DESIGN_BUILDER&& builder) {
        open_run(builder);
        fdrgn_test::load_bundle();
        // Without this, calls made while opening or loading could spoil the exact counts, such as
        // the single run_u2b2_prefit() expected by several tests.
        suite_test::clear_calls();
        m_debug_start = debug_lines("FDRGN").size();
        m_scope_start = suite_test::profile_scopes().size();
    }
    // Goes through the overload above, so a run opened by part name gets the same clearing and
    // start positions as one with its own design.
    void open_run_with_bundle(const std::string& part = "duskar_s1") {
        open_run_with_bundle(fdrgn_test::small_design_builder(part));
    }
    // A prefix that ends at the opening parenthesis matches the call whatever its arguments are;
    // one that includes the arguments pins them down too.
    bool in_journal(const std::string& prefix) const { return !calls(prefix).empty(); }
    // Debug lines and profiling scopes since the last run opened.
    int fresh_debug(const std::string& line) const {
        const auto lines = debug_lines("FDRGN");
        return static_cast<int>(std::count(lines.begin() + static_cast<long>(m_debug_start), lines.end(), line));
    }
    bool in_debug(const std::string& line) const { return fresh_debug(line) > 0; }
    // Scope marks are looked up with an empty bin, so a scope of the same name opened under a bin
    // such as "VPR - Other" does not satisfy them.
    bool seen(const MARK& m) const {
        return m.scope ? fresh_scope(m.text, "") : m.journal ? in_journal(m.text) : in_debug(m.text);
    }
    // Name and bin must both match. The chain's depopulation and report scopes have no bin, while
    // port translation and the clock cleanup are expected under "VPR - Other".
    bool fresh_scope(const std::string& name, const std::string& bin) const {
        const auto scopes = suite_test::profile_scopes();
        return std::any_of(scopes.begin() + static_cast<long>(m_scope_start), scopes.end(),
                           [&](const suite::PROFILE_SCOPE& p) { return p.name == name && p.bin == bin; });
    }

    // Index of the first debug line that belongs to the current run. It equals the log size at
    // opening, so it may point one past the end until something is logged.
    std::size_t m_debug_start = 0;
    std::size_t m_scope_start = 0;
};

// Listed in the order the chain reaches them, from index 0 to 11. The failure test refers to these
// positions by number, so adding, removing or moving a mark means adjusting its "last" values and
// the threshold of 9 used there.
const std::vector<MARK> CHAIN_MARKS = {
    {true, "FITCC_KHD_WIRELUT::insert_wireluts()"},
    {true, "FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_output_ports_in_design("},
    {true, "FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_input_ports_in_design("},
    {true, "FITCC_KHD_WIRELUT::constrain_wireluts(28)"},
    {true, "FRAMS::perform_lutram_conversion(env)"},
    {false, "Force Depopulate Netlist (early)", true},
    {true, "FITCC_USER_ATOM_DUP::work()"},
    {false, "Generate_vela_reg_restrictions_report", true},
    {false, "P2C Depopulation", true},
    {false, "c2p: got 0 targeted paths"},
    {false, "Skip early retimer (it's off)"},
    {true, "CIO::translate_current_strengths(true)"},
};

// Each row makes one link fail and then checks the complete mark list. Marks up to the failing
// link must be present and later ones absent, which shows both that the chain got that far and
// that it went no further.
TEST_F(FDRGN_POST_PLAN, ALinkThatFailsStopsTheChainAndEveryLaterStep) {
    struct ROW {
        std::string failing;  // script set false
        std::size_t last;     // index of the last mark that runs
    };
    // The index includes the failing link itself, since its call is journaled even though it
    // answers false. For FITCC_USER_ATOM_DUP::work, marks 0 to 6 are expected and 7 to 11 are not.
    const std::vector<ROW> rows = {
        {"FITCC_KHD_WIRELUT::insert_wireluts", 0},
        {"FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_output_ports_in_design", 1},
        {"FITCC_KHD_WIRELUT::constrain_wireluts", 3},
        {"FRAMS::perform_lutram_conversion", 4},
        {"FITCC_USER_ATOM_DUP::work", 6},
        {"CIO::translate_current_strengths", 11},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.failing);
        open_run_with_bundle();
        // This replaces the standing answer of the call, so it has to be set back to true at the
        // end of the row. Otherwise the next row would stop at this link instead of its own.
        suite_test::script_default(row.failing, false);
        EXPECT_FALSE(fdrgn_post_plan_ops(true));
        for (std::size_t k = 0; k < CHAIN_MARKS.size(); ++k) {
            const MARK& m = CHAIN_MARKS[k];
            // One comparison covers both directions: a missing early mark and an unexpected late
            // mark both fail, and the mark's text is printed to tell which one it was.
            EXPECT_EQ(k <= row.last, seen(m)) << m.text;
        }
        // The timing-netlist step still says why it writes nothing; the
        // port maps are not rebuilt after a failure.
        EXPECT_EQ(1, fresh_debug(SKIP_LINE_28));
        // The transfers step, mark 9, builds the port maps once when there are none. Only the row
        // with last at 11 gets that far, so it sees one call, while the other rows see none. A
        // second call would mean the rebuild ran after a failure.
        EXPECT_EQ(row.last >= 9 ? 1u : 0u, calls("FITCC_ENV::run_u2b2_prefit()").size());
        suite_test::script_default(row.failing, true);
    }
}

// The first half counts the steps of a successful chain; the second half lets only the closing
// rebuild fail to show that its answer becomes the answer of the whole operation.
TEST_F(FDRGN_POST_PLAN, AFullChainRebuildsThePortMapsAndItsResultDecides) {
    open_run_with_bundle();
    EXPECT_TRUE(fdrgn_post_plan_ops(true));
    for (const MARK& m : CHAIN_MARKS) EXPECT_TRUE(seen(m)) << m.text;
    // Once for the periphery-core transfers (no port maps yet), once after the chain.
    EXPECT_EQ(2u, calls("FITCC_ENV::run_u2b2_prefit()").size());
    // Pins the thread and lab initialisation before a port map build. The counts alone would not
    // notice if that order changed.
    EXPECT_TRUE(
        fdrgn_test::in_order(calls(), {"lale_initialize_threads()", "lab_dummy()", "FITCC_ENV::run_u2b2_prefit()"}));

    open_run_with_bundle();
    // The answers are used up in call order: true goes to the build inside the transfers step,
    // false to the rebuild after the chain. With the two swapped the test would prove nothing
    // about the rebuild, because a failed build in the transfers step is ignored.
    suite_test::script("FITCC_ENV::run_u2b2_prefit", {true, false});
    EXPECT_FALSE(fdrgn_post_plan_ops(true));
}

// With all partitions preserved the operation takes a short path: no wire LUTs, no
// current-strength translation and no new port map model, yet it still succeeds.
TEST_F(FDRGN_POST_PLAN, RapidRecompileWithEverythingPreservedOnlyDepopulatesAndRebuildsNothing) {
    open_run_with_bundle();
    suite_test::rapid_recompile().all_partitions_skip_fitter = true;
    EXPECT_TRUE(fdrgn_post_plan_ops(true));
    // The timing-netlist step still reports its skip on this path, between the depopulation and
    // the reuse of the earlier model.
    EXPECT_TRUE(fdrgn_test::in_order(
        debug_lines("FDRGN"),
        {"Skip post-plan ops because RR says all partitions are preserved!",
         "Running LUTRAM depop in RR in case lutram atoms are changed.", SKIP_LINE_28,
         "RAPID RECOMPILE is skipping FDRGN_EXPERT::run_u2b2_prefit and re-using "
         "previous U2B2 model"}));
    EXPECT_TRUE(fresh_scope("Force Depopulate Netlist (early)", ""));
    EXPECT_TRUE(calls("FITCC_KHD_WIRELUT::").empty());
    EXPECT_TRUE(calls("CIO::").empty());
    EXPECT_TRUE(calls("FITCC_ENV::run_u2b2_prefit").empty());
    // Reusing the earlier model still takes one pass that sets the atom locations from the chip,
    // so the reuse is not a plain no-op.
    EXPECT_EQ(1u, calls("U2B2_CONFIG_CREATOR_MODULE::set_atom_locations(chip)").size());
    // Even the retimer's own skip message is missing, which shows that the step was not entered at
    // all, rather than entered and left early.
    EXPECT_EQ(0, fresh_debug("Skip early retimer (it's off)"));
}

// There is no direct check of a written netlist here. A row with an empty skip_line expects that
// no skip message appears, and the other rows expect exactly one message with the right wording.
TEST_F(FDRGN_POST_PLAN, ThePostPlanTimingNetlistIsWrittenByDefaultOnlyWhereDelayAnnotationIsOff) {
    struct ROW {
        std::string part;
        std::string pti_use_dem;  // "" default
        bool fail;                // a chain link fails
        std::string skip_line;    // "" when the netlist is written
    };
    // The same part can go both ways: corvel_s1 writes by default, but skips with pti_use_dem on
    // or after a failed link. duskar_s1 skips by default and writes once the setting is off.
    const std::vector<ROW> rows = {
        {"duskar_s1", "", false, SKIP_LINE_28}, {"brisa_s1", "", false, SKIP_LINE_28},
        {"corvel_s1", "", false, ""},           {"corvel_s1x", "", false, ""},
        {"corvel_s1", "", true, SKIP_LINE_50},  {"corvel_s1", "on", false, SKIP_LINE_28},
        {"duskar_s1", "off", false, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.part + " pti_use_dem=" + row.pti_use_dem + (row.fail ? " failing" : ""));
        // Declared outside the if so that the override lasts until the end of the row. It is
        // released before the next row, which may want the part's default again.
        std::unique_ptr<suite_test::SETTINGS_SCOPE> settings;
        // An empty value means no override at all, so that the part's own default is what gets
        // tested.
        if (!row.pti_use_dem.empty())
            settings = std::make_unique<suite_test::SETTINGS_SCOPE>(
                std::initializer_list<std::pair<std::string, std::string>>{{"pti_use_dem", row.pti_use_dem}});
        open_run_with_bundle(row.part);
        const std::size_t before = m_debug_start;
        // This is the last link of the chain, so the earlier steps have run normally and only the
        // overall result turns false.
        if (row.fail) suite_test::script("CIO::translate_current_strengths", {false});
        EXPECT_EQ(!row.fail, fdrgn_post_plan_ops(true));
        const auto lines = debug_lines("FDRGN");
        int skips = 0;
        // Lines are picked by their common beginning and compared in full afterwards. A message
        // with the wrong pti_use_dem value is thus reported as a mismatch instead of being
        // overlooked.
        for (std::size_t k = before; k < lines.size(); ++k)
            if (lines[k].rfind("Skipping post-plan TDB netlist write", 0) == 0) {
                ++skips;
                EXPECT_EQ(row.skip_line, lines[k]);
            }
        EXPECT_EQ(row.skip_line.empty() ? 0 : 1, skips);
    }
}

// Depopulation hangs on two settings: it runs only when early retiming is on and skip_early_depop
// is off. The journal, the debug lines and the list of settings read show how far the flow went.
TEST_F(FDRGN_POST_PLAN, EarlyRetimingAndItsDepopulationFollowTheirSettings) {
    struct ROW {
        std::string early_retiming, skip_early_depop;
        bool retimes, depopulates, reads_skip;
    };
    // In the last row skip_early_depop is off, yet nothing is depopulated, because with early
    // retiming off that setting is not even read.
    const std::vector<ROW> rows = {
        {"on", "on", true, false, true},
        {"on", "off", true, true, true},
        {"off", "off", false, false, false},
    };
    // Timing analysis is off here, so the flow stops there.
    const std::string retime = "Skip early retimer (TDC is off)";
    // On a part with interconnect registers depopulation reaches the library.
    const std::string depop = "RTM_UTILITY::depopulate_netlist(";
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.early_retiming + "/" + row.skip_early_depop);
        suite_test::SETTINGS_SCOPE settings(
            {{"early_retiming_in_plan", row.early_retiming}, {"skip_early_depop", row.skip_early_depop}});
        open_run_with_bundle("brisa_s1");
        // Cleared after opening, so that a read of skip_early_depop during the opening of the run
        // cannot be taken for one by the post-plan operation.
        suite::cfg_clear_reads();
        EXPECT_TRUE(fdrgn_post_plan_ops(true));
        EXPECT_EQ(row.retimes, in_debug(retime));
        EXPECT_EQ(row.depopulates, in_journal(depop));
        const auto reads = suite_test::settings_read();
        EXPECT_EQ(row.reads_skip, std::find(reads.begin(), reads.end(), "skip_early_depop") != reads.end());
    }
}

// The dump does not depend on the chain's result: the operation returns false and the file is
// there all the same.
TEST_F(FDRGN_POST_PLAN, TheVerilogDumpIsWrittenEvenWhenTheChainFailed) {
    // The output path is relative to the working directory, so a temporary one keeps the file out
    // of the real directory and rules out a leftover from an earlier run.
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    suite_test::SETTINGS_SCOPE settings({{"fdrgn_dump_vo_netlist", "on"}});
    open_run_with_bundle();
    suite_test::script("FITCC_USER_ATOM_DUP::work", {false});
    EXPECT_FALSE(fdrgn_post_plan_ops(true));
    const auto writes = calls("VLGO_NETLIST_WRITER::write(");
    ASSERT_EQ(1u, writes.size());
    EXPECT_TRUE(std::filesystem::exists(cwd.dir() + "/output_files/builder.vo"));
    // The retimer comes after the duplication step that fails, so the missing line confirms that
    // the chain had really stopped before the netlist was dumped.
    EXPECT_EQ(0, fresh_debug("Skip early retimer (it's off)"));
}

// corvel_s1x is in the list because it must not be treated like corvel_s1: it expects zero calls,
// just as duskar_s1 does.
TEST_F(FDRGN_POST_PLAN, PartialReconfigurationIdsAreProcessedOnCorvelOnly) {
    for (const std::string part : {"corvel_s1", "corvel_s1x", "duskar_s1"}) {
        SCOPED_TRACE(part);
        open_run_with_bundle(part);
        EXPECT_TRUE(fdrgn_post_plan_ops(true));
        EXPECT_EQ(part == "corvel_s1" ? 1u : 0u, calls("FITCC_PR_POF_UTILITY::process_prpof_id()").size());
    }
}

// Parent and child steps are expected together on brisa_s1 and neither of them on duskar_s1. The
// last part checks that they also depend on each other.
TEST_F(FDRGN_POST_PLAN, WireLutsForLutramPartitionsOnBrisaOnly) {
    for (const std::string part : {"brisa_s1", "duskar_s1"}) {
        SCOPED_TRACE(part);
        open_run_with_bundle(part);
        EXPECT_TRUE(fdrgn_post_plan_ops(true));
        const bool brisa = part == "brisa_s1";
        EXPECT_EQ(brisa, in_journal("FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_parent_partition_in_design("));
        EXPECT_EQ(brisa, in_journal("FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_child_partition_in_design("));
    }
    // The child partition waits for the parent's success.
    open_run_with_bundle("brisa_s1");
    // A failing parent step ends the chain like any other link: the child step is not called, and
    // neither is the later user atom duplication.
    suite_test::script("FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_parent_partition_in_design", {false});
    EXPECT_FALSE(fdrgn_post_plan_ops(true));
    EXPECT_FALSE(in_journal("FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_child_partition_in_design("));
    EXPECT_FALSE(in_journal("FITCC_USER_ATOM_DUP::work()"));
}

// Logic cells of every shape, each named for its connections.
suite_test::DESIGN_BUILDER vio_builder() {
    suite_test::DESIGN_BUILDER b("duskar_s1");
    // in_only has a driven input and an unused output, out_only the reverse, both has the two
    // sides connected and neither has none. illegal and unassigned are wired like in_only, so only
    // the legal bits or the missing assignment can set them apart.
    b.io_in("top|x")
        .lcell("top|in_only", 0xAAAA)
        .lcell("top|out_only", 0xFFFF)
        .lcell("top|both", 0xAAAA)
        .lcell("top|neither", 0)
        .lcell("top|illegal", 0xAAAA)
        .lcell("top|unassigned", 0xAAAA)
        .ff("top|r1")
        .ff("top|r2")
        .connect("top|x~input", CDB_OPORT_O, 0, "top|in_only", CDB_IPORT_DATAA)
        .connect("top|out_only", CDB_OPORT_COMBOUT, 0, "top|r1", CDB_IPORT_D)
        .connect("top|x~input", CDB_OPORT_O, 0, "top|both", CDB_IPORT_DATAA)
        .connect("top|both", CDB_OPORT_COMBOUT, 0, "top|r2", CDB_IPORT_D)
        .connect("top|x~input", CDB_OPORT_O, 0, "top|illegal", CDB_IPORT_DATAA)
        .connect("top|x~input", CDB_OPORT_O, 0, "top|unassigned", CDB_IPORT_DATAA);
    // Only the assignment's presence counts, not its value.
    for (const char* cell : {"top|in_only", "top|both", "top|neither", "top|illegal"})
        b.assignment("LCELL_AS_VIO", "ON", cell);
    // out_only gets the assignment with the value OFF and is still expected to be marked, whereas
    // unassigned gets none and stays unmarked.
    b.assignment("LCELL_AS_VIO", "OFF", "top|out_only");
    return b;
}

TEST_F(FDRGN_POST_PLAN, LcellAsVioMarksCellsWithOneDanglingSide) {
    open_run_with_bundle(vio_builder());
    // Clears bit 41 and leaves the other 63 set, so the cell has the right shape but may not take
    // the flag. The 64-bit cast is needed because a shift by 41 does not fit a 32-bit int.
    m_design.atom("top|illegal")->set_legal_bits(~(std::uint64_t(1) << 41));
    EXPECT_TRUE(fdrgn_post_plan_ops(true));
    struct ROW {
        std::string cell;
        bool vio;
        std::uint32_t flags;
    };
    // The flag value tells which side dangles: 8 for in_only, whose output is unused, and 4 for
    // out_only, whose input is unused. Cells that are refused keep 0.
    for (const ROW& row : std::vector<ROW>{{"top|in_only", true, 8},
                                           {"top|out_only", true, 4},
                                           {"top|both", false, 0},
                                           {"top|neither", false, 0},
                                           {"top|illegal", false, 0},
                                           {"top|unassigned", false, 0}}) {
        SCOPED_TRACE(row.cell);
        const CDB_ATOM_NODE* atom = m_design.atom(row.cell);
        EXPECT_EQ(row.vio, atom->test_bit(41));
        // The mask 12 is 8 plus 4, so other flags on the instance name do not disturb the
        // comparison.
        EXPECT_EQ(row.flags, atom->get_instance_name()->get_flags().get_value() & 12u);
    }
    EXPECT_EQ(1, fresh_debug("LCELL top|both must have only one dangling side."));
    EXPECT_EQ(1, fresh_debug("LCELL top|neither must have only one dangling side."));
    EXPECT_EQ(1, fresh_debug("Assignment LCELL_AS_VIO ignored for node top|illegal"));
    // Counts only the cells that were changed, in_only and out_only, not the five that carry the
    // assignment.
    EXPECT_EQ(1, fresh_debug("Modified 2 LCELL(s) to have VIO flag"));
}

TEST_F(FDRGN_POST_PLAN, PeripheryCoreTransfersBuildPortMapsOnlyWhenThereAreNone) {
    const std::string building = "running u2b2 for p2c";
    // Port maps built already: the model is not run again.
    open_run_with_bundle();
    CDB_ATOM_NODE* cell = m_design.atom("top|a");
    // A single entry is enough to make the port map database count as built. Which port it
    // describes does not matter to the checks below.
    DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->add(
        U2B2_LOGICAL_PORT_FACTORY::create(cell->get_input_term_by_type(CDB_IPORT_DATAA, 0)),
        U2B2_PORT_MAP_TYPE_PHYSICAL, 7);
    EXPECT_TRUE(fdrgn_perform_p2c());
    EXPECT_EQ(0, fresh_debug(building));
    EXPECT_TRUE(calls("FITCC_ENV::run_u2b2_prefit").empty());
    // Skipping the build does not skip the transfers: both directions still report their targets,
    // p2c before c2p.
    EXPECT_TRUE(fdrgn_test::in_order(debug_lines("FDRGN"), {"p2c: got 0 targeted paths", "c2p: got 0 targeted paths"}));

    // None yet: built first, and a failed build does not decide.
    open_run_with_bundle();
    // The build answers false, yet the transfers are expected to return true. This is why the
    // full-chain test can blame only the second call for its failure.
    suite_test::script("FITCC_ENV::run_u2b2_prefit", {false});
    EXPECT_TRUE(fdrgn_perform_p2c());
    EXPECT_EQ(1, fresh_debug(building));
    EXPECT_EQ(1u, calls("FITCC_ENV::run_u2b2_prefit()").size());
}

// The run is opened without the bundle throughout. The first two calls succeed because they return
// before the bundle is asked for; the third has neither way out and must raise the error.
TEST_F(FDRGN_POST_PLAN, PeripheryCoreTransfersNeedTheBundleUnlessSwitchedOffOrPreserved) {
    open_run();
    suite_test::clear_calls();
    {
        suite_test::SETTINGS_SCOPE off({{"fdrgn_perform_p2c_c2p_auto", "off"}});
        EXPECT_TRUE(fdrgn_perform_p2c());
    }
    suite_test::rapid_recompile().all_partitions_skip_fitter = true;
    EXPECT_TRUE(fdrgn_perform_p2c());
    // Has to be taken back before the last call, or the preserved partitions would let it return
    // early again and the missing bundle would go unnoticed.
    suite_test::rapid_recompile().all_partitions_skip_fitter = false;
    EXPECT_INTERNAL_ERROR(fdrgn_perform_p2c(), "DBCM chip must be loaded before running p2c flow");
}

TEST_F(FDRGN_POST_PLAN, PortTranslationRunsOnItsFamiliesOnly) {
    const std::string runs = "Port translation begins";
    // Stays on for the whole test, including the switched-off run at the end, so a missing
    // "begins" line there is due to the switch and not to quieter logging.
    suite_test::SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    for (const std::string part : {"duskar_s1", "corvel_s1", "corvel_s1x", "brisa_s1"}) {
        SCOPED_TRACE(part);
        open_run_with_bundle(part);
        EXPECT_TRUE(fdrgn_perform_port_translation());
        // On brisa_s1 the call still returns true: a part without port translation counts as
        // success, not as failure.
        const bool translated = part != "brisa_s1";
        EXPECT_EQ(translated ? 1 : 0, fresh_debug(runs));
        EXPECT_EQ(translated, fresh_scope("Port Translation", "VPR - Other"));
    }
    suite_test::SETTINGS_SCOPE off({{"fdrgn_perform_port_translation", "off"}});
    open_run_with_bundle("duskar_s1");
    EXPECT_TRUE(fdrgn_perform_port_translation());
    EXPECT_EQ(0, fresh_debug(runs));
}

TEST_F(FDRGN_POST_PLAN, PortTranslationWithoutTheBundleIsAnInternalError) {
    open_run("duskar_s1");
    EXPECT_INTERNAL_ERROR(fdrgn_perform_port_translation(),
                          "DBCM chip must be loaded before running delay annotation!");
}

TEST_F(FDRGN_POST_PLAN, LutramConversionByFamilyAndTimingDrivenCompile) {
    struct ROW {
        std::string part;
        std::string at_plan;  // fdrgn_perform_lutram_conversion_at_plan
        std::string timing_driven;
        std::string failing;  // script set false, "" none
        // The three outcomes are independent columns because either operation can run without the
        // other: the third row optimises without converting, the first converts without
        // optimising.
        bool converts, optimises, result;
        std::string line;  // debug line, "" none
    };
    const std::string not_at_plan =
        "Skipping lutram conversion in plan, will run it during ram clustering in place stage";
    const std::string corvel =
        "For corvel, Skipping lutram conversion in plan, will run it during ram clustering in place stage";
    // A failed conversion keeps the power optimisation from running, as the fourth row shows. When
    // the optimisation itself fails, as in the third row, its answer becomes the result. On
    // corvel_s1 skipping both still counts as success.
    const std::vector<ROW> rows = {
        {"duskar_s1", "on", "off", "", true, false, true, ""},
        {"duskar_s1", "on", "on", "", true, true, true, ""},
        {"duskar_s1", "off", "on", "FRAMS::perform_ram_power_opt", false, true, false, not_at_plan},
        {"duskar_s1", "on", "on", "FRAMS::perform_lutram_conversion", true, false, false, ""},
        {"corvel_s1", "on", "on", "", false, false, true, corvel},
        {"corvel_s1x", "on", "on", "", true, false, true, ""},
        {"brisa_s1", "on", "on", "", true, false, true, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.part + " at_plan=" + row.at_plan + " tdc=" + row.timing_driven + " " + row.failing);
        suite_test::SETTINGS_SCOPE settings({{"fdrgn_perform_lutram_conversion_at_plan", row.at_plan},
                                             {"suite_timing_driven_compile", row.timing_driven}});
        open_run_with_bundle(row.part);
        if (!row.failing.empty()) suite_test::script(row.failing, {false});
        EXPECT_EQ(row.result, fdrgn_convert_lutram());
        EXPECT_EQ(row.converts, in_journal("FRAMS::perform_lutram_conversion(env)"));
        EXPECT_EQ(row.optimises, in_journal("FRAMS::perform_ram_power_opt(env)"));
        // Checked in each row, so the FRAMS object is made and destroyed even where neither
        // operation runs on it.
        EXPECT_TRUE(fdrgn_test::in_order(calls(), {"FRAMS()", "~FRAMS()"}));
        if (!row.line.empty()) {
            EXPECT_EQ(1, fresh_debug(row.line));
        }
    }
}

// The first value read sticks for the life of the process, so this test needs a process in which
// nothing has read the switch before.
TEST_F(FDRGN_POST_PLAN, RamPowerOptimisationSwitchIsReadOncePerProcess) {
    // Held on for both runs, because without timing-driven compile the optimisation would not run
    // on this part anyway and its absence would prove nothing.
    suite_test::SETTINGS_SCOPE tdc({{"suite_timing_driven_compile", "on"}});
    {
        suite_test::SETTINGS_SCOPE off({{"fdrgn_perform_dk_ram_power_opt", "off"}});
        open_run_with_bundle();
        EXPECT_TRUE(fdrgn_convert_lutram());
    }
    // The override has ended, so a fresh read would now give the default, under which duskar_s1
    // optimises. The optimisation still stays away because the earlier value is kept.
    open_run_with_bundle();
    EXPECT_TRUE(fdrgn_convert_lutram());
    EXPECT_FALSE(in_journal("FRAMS::perform_ram_power_opt("));
}

// Each wrapper is called by itself with its underlying operation scripted to fail, which shows
// that the false is passed on and not swallowed.
TEST_F(FDRGN_POST_PLAN, SingleStepsAnswerTheirOperation) {
    open_run_with_bundle();
    suite_test::script("FITCC_USER_ATOM_DUP::work", {false});
    EXPECT_FALSE(fdrgn_perform_user_logic_duplication());
    suite_test::script("CIO::translate_current_strengths", {false});
    EXPECT_FALSE(fdrgn_cio_translate_current_strengths());
    suite_test::script("FITCC_ENV::run_u2b2_prefit", {false});
    EXPECT_FALSE(fdrgn_run_u2b2_prefit());
}

TEST_F(FDRGN_POST_PLAN, DanglingClockRoutingIsCleanedOnCorvelWhenBothSwitchesAreOn) {
    struct ROW {
        std::string part, cleanup, large_pclks;
        bool cleans;
    };
    // Both corvel parts clean up here, unlike the partial reconfiguration step, which leaves out
    // corvel_s1x. Turning off either setting is enough to stop it.
    const std::vector<ROW> rows = {
        {"corvel_s1", "on", "on", true},   {"corvel_s1x", "on", "on", true},  {"duskar_s1", "on", "on", false},
        {"corvel_s1", "off", "on", false}, {"corvel_s1", "on", "off", false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.part + " " + row.cleanup + "/" + row.large_pclks);
        suite_test::SETTINGS_SCOPE settings({{"fdrgn_perform_dangling_lpclk_routing_cleanup", row.cleanup},
                                             {"cclk_enable_large_pclks_in_khd_mode", row.large_pclks}});
        open_run_with_bundle(row.part);
        // The result is true in each row, so only the profiling scope tells whether the cleanup
        // ran.
        EXPECT_TRUE(FDRGN_EXPERT::get().cleanup_dangling_clock_routing());
        EXPECT_EQ(row.cleans, fresh_scope("Cleanup Dangling Clock Routing", "VPR - Other"));
    }
}

}  // namespace
