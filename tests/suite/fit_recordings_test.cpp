// Recording operations of the fitter's neighbour libraries: what each call
// journals and how scripts change its answer; the compiler facade.
#include <functional>
#include <string>
#include <vector>

#include "suite/base/gen_run.h"
#include "suite/dev/dev.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fit_queries.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fsac.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using FitRecordingTest = suite_test::WORLD_TEST;

// One table row per operation. The loop treats all rows alike, so an operation without a result is
// wrapped in a lambda that returns true after the call.
struct RECORDING {
    // The script name carries no argument list, while the journal text does: a script for
    // "FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work" answers the call journaled as
    // "FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(5)".
    const char* script;  // operation name of the script; "" when the call has no result
    // The whole expected entry, arguments included. It must be the only entry the call leaves,
    // since the loop compares the complete journal with it.
    const char* journal;
    // Runs once for a row without a script and three times for a row with one, so it must be
    // repeatable. Rows that need an object build a fresh one in each call.
    std::function<bool()> call;
};

TEST_F(FitRecordingTest, OperationsJournalAndAnswerTheirScripts) {
    const RECORDING cases[] = {
        {"FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work", "FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(5)",
         [] { return FSAC_PROGRAMMABLE_CLOCK_SKEW_OP(nullptr).work(5); }},
        {"", "FSAC_FF_POWER_UP_OP::work(0)", [] { FSAC_FF_POWER_UP_OP(nullptr).work(0); return true; }},
        {"FSAC_PRE_FIT_NETLIST_ADJUST_OP::work", "FSAC_PRE_FIT_NETLIST_ADJUST_OP::work()",
         [] { return FSAC_PRE_FIT_NETLIST_ADJUST_OP(nullptr).work(); }},
        {"FSAC_GLOBAL_ASGN_OP::work", "FSAC_GLOBAL_ASGN_OP::work()", [] { return FSAC_GLOBAL_ASGN_OP(nullptr).work(); }},
        {"FSAC_METASTABLE_FF_CONVERSION_OP::work", "FSAC_METASTABLE_FF_CONVERSION_OP::work()",
         [] { return FSAC_METASTABLE_FF_CONVERSION_OP(nullptr).work(); }},
        {"FSAC_NETLIST_CHECK_OP::netlist_is_ok", "FSAC_NETLIST_CHECK_OP::netlist_is_ok()",
         [] { return FSAC_NETLIST_CHECK_OP(nullptr).netlist_is_ok(); }},
        {"FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks",
         "FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks()",
         [] { return FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks(); }},
        {"LMACRO::MANAGER::initialize", "LMACRO::MANAGER::initialize(null)",
         [] { return LMACRO::MANAGER::get().initialize(nullptr); }},
        {"LBLK_LAB::is_supported", "LBLK_LAB::is_supported()", [] { return LBLK_LAB::is_supported(); }},
        {"", "LBLK_LAB::initialize()", [] { LBLK_LAB::initialize(); return true; }},
        {"", "PTI_DEM::shutdown()", [] { PTI_DEM::shutdown(); return true; }},
        {"", "FDI_TIMING_MODEL::preload_persistant_default_timing_model()",
         [] { FDI_TIMING_MODEL::preload_persistant_default_timing_model(); return true; }},
        {"", "FDI_TIMING_MODEL::get_timing_model_async(2001, 1, 3, false, false)",
         [] {
             // The casts turn plain numbers into the enum types, and the journal shows them as
             // numbers again: 2001 and 3.
             FDI_TIMING_MODEL::get_timing_model_async(DEV_DEVICE_ENUM(2001), 1, DEV_TIMING_MODEL_ENUM(3), false, false);
             return true;
         }},
        {"", "gen_log_cookie(Atom Netlist (Initial fitcc), 42)",
         [] { gen_log_cookie("Atom Netlist (Initial fitcc)", 42); return true; }},
    };
    for (const RECORDING& c : cases) {
        SCOPED_TRACE(c.journal);
        // Without this the comparison below would also see the entries of earlier rows, including
        // the two extra calls made for each scripted one.
        suite_test::clear_calls();
        // With no script waiting, each operation that has a result answers true.
        EXPECT_TRUE(c.call());
        EXPECT_EQ(std::vector<std::string>{c.journal}, suite_test::calls());
        // Rows with an empty name stop here: their lambdas return true whatever happens, so the
        // expected false could not come.
        if (*c.script) {
            // The list holds one answer, and one call uses it up. The first call below gets false
            // and the second is back to true, so no scripted answer is left over for a later row.
            suite_test::script(c.script, {false});
            EXPECT_FALSE(c.call());
            EXPECT_TRUE(c.call());
        }
    }
}

TEST_F(FitRecordingTest, RecompileQueriesReadOneState) {
    // Must be a reference: the queries below read this shared state, and changes to a copy would
    // not reach them.
    auto& rr = suite_test::rapid_recompile();
    rr.user_flow = true;
    // Stages are held by number. ROUTED is journaled as 9 and is in the set, while RETIMED is
    // journaled as 10 and is not, hence true and then false below.
    rr.skippable_stages = {9};
    rr.rapid_recompile_enabled = true;
    EXPECT_TRUE(RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow());
    EXPECT_TRUE(RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::ROUTED));
    EXPECT_FALSE(RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::RETIMED));
    // Stays false although one stage is skippable for all partitions: none of the three fields set
    // above turns this answer on.
    EXPECT_FALSE(FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter());
    EXPECT_TRUE(KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled());
    // Compares the whole journal in call order, so setting the state fields must leave no entries
    // of its own.
    EXPECT_EQ((std::vector<std::string>{"RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow()",
                                        "RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(9)",
                                        "RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(10)",
                                        "FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()",
                                        "KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled()"}),
              suite_test::calls());
}

TEST_F(FitRecordingTest, ToolSettingsAnswerScriptedToolValues) {
    TSET_UTIL tset(nullptr);
    const TSET_TOOL* tool = tset.get_tool(2);
    ASSERT_NE(nullptr, tool);
    EXPECT_EQ(2, tool->get_category());
    // These are the answers without scripts. They are read first so that the same tool object can
    // be seen to change its answers below.
    EXPECT_EQ("verification", tool->output_dir());
    EXPECT_EQ(3, tool->get_eda_netlist_type());
    // Scripted answers can be text or numbers as well as booleans. The tool was obtained before
    // the scripts were set, so it has to look its answer up at each call and not keep one from
    // get_tool.
    suite_test::script("TSET_TOOL::output_dir", {"/elsewhere/fv"});
    suite_test::script("TSET_TOOL::get_eda_netlist_type", {4});
    EXPECT_EQ("/elsewhere/fv", tool->output_dir());
    EXPECT_EQ(4, tool->get_eda_netlist_type());
    EXPECT_EQ("TSET_UTIL::get_tool(2)", suite_test::calls().front());
}

TEST_F(FitRecordingTest, FacadeAnswersForTheOpenDesignAndIsTheCurrentOne) {
    EXPECT_EQ(nullptr, KCU_FACADE_UTIL::get_instance()->get_facade());
    DESIGN d = DESIGN_BUILDER("corvel_s1").lcell("top|a").assignment("ENABLE_INTERMEDIATE_SNAPSHOTS", "on").build();
    // Making the facade also installs it as the current one, which both lookups below must then
    // return.
    auto cmp = suite_test::make_facade(d);
    EXPECT_EQ(cmp.get(), KCU_FACADE_UTIL::get_instance()->get_facade());
    EXPECT_EQ(cmp.get(), KCU_FRAMEWORK::get_kcu_instance()->get_facade());
    EXPECT_EQ(50u, static_cast<unsigned>(cmp->get_device_family()));
    EXPECT_EQ("corvel_s1", cmp->get_part_name());
    EXPECT_EQ("output_files/builder", cmp->get_output_base_name());
    EXPECT_EQ(KHD_ROOT::get()->get_namespace(), cmp->get_project_namespace());
    EXPECT_EQ(KHD_ROOT::get()->get_namespace()->get_global_section(), cmp->get_option_interface());
    EXPECT_EQ(msg_get_default_report(), cmp->get_report());
    cmp->notify_fit_failure(true);
    EXPECT_TRUE(cmp->get_fit_failed());
    EXPECT_FALSE(cmp->get_boolean_query());
    // Only entries starting with the given prefix are compared. The plain getters used above,
    // get_fit_failed among them, leave no entry under it.
    EXPECT_EQ((std::vector<std::string>{"CMP_FACADE::CMP_FACADE(corvel_s1)", "CMP_FACADE::notify_fit_failure(true)",
                                        "CMP_FACADE::get_boolean_query()"}),
              suite_test::calls("CMP_FACADE::"));
    // Destroying the current facade must also clear the current pointer, or later lookups would
    // return a dangling one.
    cmp.reset();
    EXPECT_EQ(nullptr, KCU_FACADE_UTIL::get_instance()->get_facade());
}

TEST_F(FitRecordingTest, CompilationEntryGivesTheOpenDesignsChipAndAFakeFacadeItsOwn) {
    DESIGN d = DESIGN_BUILDER("corvel_s1").lcell("top|a").build();
    auto cmp = suite_test::make_facade(d);
    CDB_CHIP_DB_ENTRY* chip = cmp->get_cmp_entry()->get_db_entries()->get_chip_db_entry();
    ASSERT_NE(nullptr, chip);
    EXPECT_EQ(d.top(), chip->get_atom_netlist());
    // The design's current settings and the facade's compilation entry lead to the same chip entry
    // object, so a change made through one is seen through the other.
    EXPECT_EQ(KHD_ROOT::get()->get_design()->get_current_settings()->get_chip_entry(), chip);

    // A fake facade: no design, an empty netlist of its own, the current
    // facade from now on, owned by the framework (no leak at the end).
    CMP_FACADE* fake = kcu_create_fake_fitter_environment("duskar_s1");
    ASSERT_NE(nullptr, fake);
    EXPECT_EQ(fake, KCU_FRAMEWORK::get_kcu_instance()->get_facade());
    EXPECT_EQ("duskar_s1", fake->get_part_name());
    EXPECT_EQ("fit", fake->get_name());
    CDB_CHIP_DB_ENTRY* own = fake->get_cmp_entry()->get_db_entries()->get_chip_db_entry();
    ASSERT_NE(nullptr, own);
    EXPECT_NE(chip, own);
    ASSERT_NE(nullptr, own->get_atom_netlist());
    EXPECT_TRUE(own->get_atom_netlist()->empty());
    EXPECT_EQ((std::vector<std::string>{"kcu_create_fake_fitter_environment(duskar_s1)"}),
              suite_test::calls("kcu_"));
    // The older facade is no longer current, so its destruction must leave the fake one in place.
    // In the test above the destroyed facade was still current, and the lookup became null.
    cmp.reset();
    EXPECT_EQ(fake, KCU_FRAMEWORK::get_kcu_instance()->get_facade());
}

TEST_F(FitRecordingTest, GroundCellManagerCountsAsInstalled) {
    EXPECT_FALSE(FMAIN_ENV::has_allocated_interface_objects());
    EXPECT_EQ(nullptr, FMAIN_ENV::get_fmain_gnd_lcell_manager());
    // The lookup is journaled even though it returns null. Only the last entry is checked, so this
    // holds whether or not the query before it is journaled.
    EXPECT_EQ("FMAIN_ENV::get_fmain_gnd_lcell_manager()", suite_test::calls().back());
}

}  // namespace
