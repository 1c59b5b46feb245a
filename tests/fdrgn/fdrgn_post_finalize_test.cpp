// Finalize's post-processing: its steps in order and what gates each, the
// selection of clock-routing trees for the incremental delay update, its
// internal errors, and the post-route physical synthesis decision.
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using fdrgn_test::in_order;
using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Debug lines and profile scope names are matched by exact text, so a change of wording in the
// fitter has to be copied here. The gate table would otherwise read a renamed line or scope as a
// step that did not run.
const char* const HOLD_FIXING = "Performing post finalize hold fixing operations...";
const char* const TBFF = "TBFF: Initializing TBFF optimization";
const char* const CLOCK_DAT_SCOPE = "Incremental clock routing DAT";
const char* const POWER_TILE_SCOPE = "HSLP compute used power tiles";

// Matches on the start of a recorded call, so a function name without its arguments is enough. The
// answer covers the calls recorded since the last clear_calls(), which is why tests clear before
// the run they examine.
bool called(const std::string& prefix) { return !calls(prefix).empty(); }

// Searches the whole recorded list for an exact name and cannot tell which run opened the scope. A
// test that makes several runs has to slice the list itself, as WhatGatesEachStep does for the
// clock delay update.
bool scope_opened(const std::string& name) {
    for (const suite::PROFILE_SCOPE& s : suite_test::profile_scopes())
        if (s.name == name) return true;
    return false;
}

// Tests open a run, arrange the post-fit state, then call into FDRGN_EXPERT and compare the
// recorded calls, debug lines and profile scopes. State that open() does not set, such as the
// pinwatch flags, is set after it and before the call under test.
class POST_FINALIZE : public fdrgn_test::RUN_TEST {
protected:
    // RETIMED is needed by the post-retime debug flow row of the gate table; the other runs keep
    // the snapshot that open_run leaves.
    enum class SUITE_SNAPSHOT { DEFAULT, RETIMED };
    // A run with the port-map bundle loaded, as Finalize finds it.
    void open(const std::string& part, SUITE_SNAPSHOT snapshot = SUITE_SNAPSHOT::DEFAULT) {
        open_run(part);
        fdrgn_test::load_bundle();
        if (snapshot == SUITE_SNAPSHOT::RETIMED) {
            ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(
                KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::RETIMED), false, false));
        }
        // Opening the run and loading the bundle can record calls of their own. Clearing last
        // means that a later calls() shows just what the function under test did, which lets
        // NotOkOpensOnlyItsScope compare against an empty list.
        suite_test::clear_calls();
    }

    void TearDown() override {
        // The flag is a process-wide global rather than a setting, so no SETTINGS_SCOPE restores
        // it. Without this reset, a test that turned it on would leave the atom conversion enabled
        // for the tests that follow.
        g_do_lcell_to_lm_conversion = false;
        fdrgn_test::RUN_TEST::TearDown();
    }
};

// With ok false the function still opens and closes its profile scope, but makes no recorded call
// and writes no debug line. The sizes are taken after open(), so the differences belong to the
// call alone.
TEST_F(POST_FINALIZE, NotOkOpensOnlyItsScope) {
    open("brisa_s1");
    const std::size_t scopes = suite_test::profile_scopes().size();
    const std::size_t lines = suite_test::debug_lines("FDRGN").size();
    FDRGN_EXPERT::get().do_post_finalize_ops(false);
    EXPECT_EQ(LIST{}, calls());
    EXPECT_EQ(lines, suite_test::debug_lines("FDRGN").size());
    const auto after = suite_test::profile_scopes();
    // An ASSERT, because the checks below read after.back() and would look at some other scope if
    // none had been added.
    ASSERT_EQ(scopes + 1, after.size());
    EXPECT_EQ("FDRGN", after.back().module);
    EXPECT_EQ("FDRGN_EXPERT::do_post_finalize_ops", after.back().name);
    EXPECT_EQ("Postfit - Other", after.back().bin);
    EXPECT_EQ("Finalize Post-Processing", after.back().text);
    EXPECT_TRUE(after.back().closed);
}

TEST_F(POST_FINALIZE, EveryStepInItsOrder) {
    // Turns on the step that converts atoms; together with the settings, pinwatch flags and power
    // tiles below, it opens the optional gates so that the whole sequence can be seen in one run.
    g_do_lcell_to_lm_conversion = true;
    SETTINGS_SCOPE s({{"amm_run_post_fit_check", "on"}, {"suite_timing_driven_compile", "on"}});
    open("brisa_s1");
    suite::fitcc_post_fit_state().pinwatch_present = true;
    suite::fitcc_post_fit_state().pinwatch_save_to_database = true;
    // Two tiles are listed, which is where the 2 in the expected set_used_tiles(2, brisa_s1) comes
    // from. With no tile listed, neither that call nor its profile scope appears, as the gate
    // table checks.
    FITCC_ENV::get_env()->get_chip_db_entry()->get_pwr_tile_setting_info().add_tile(3, 4);
    FITCC_ENV::get_env()->get_chip_db_entry()->get_pwr_tile_setting_info().add_tile(5, 4);
    // The count before the run is also the index of the first line the run adds: with 7 lines
    // already there, the opening message must be at index 7.
    const std::size_t lines = suite_test::debug_lines("FDRGN").size();

    FDRGN_EXPERT::get().do_post_finalize_ops(true);
    // Checks relative order and tolerates other calls in between. The conversion comes before the
    // atom information is reloaded and the port maps are rebuilt, the design hash follows the
    // region work, and the used tiles are set between the begin and end of the ASD update.
    EXPECT_TRUE(in_order(
        calls(), {"FITCC_ENV::create_atom_mod_utility_for_algorithm(9, null)",
                  "AMM_ATOM_MOD_UTILITY::set_setting(40, 0)",
                  "LALE_ATOM_CONVERTER_BR::LALE_ATOM_CONVERTER_BR(brisa_s1, 9)",
                  "LALE_ATOM_CONVERTER_BR::convert_atoms(top, 0)", "LALE_ATOM_CONVERTER_BR::~LALE_ATOM_CONVERTER_BR()",
                  "FITCC_DESIGN::load_basic_atom_information()", "FITCC_ENV::run_u2b2_postfit()",
                  "A2C_DIRECTIVE_GENERATOR::create(48, chip, bundle)",
                  "A2C_DIRECTIVE_GENERATOR::generate_directives()", "U2B2_CHECK_OP::work(chip)",
                  "FITCC_KHD_PR_UTILITY::post_fit_verify_region_contents()",
                  "FITCC_KHD_PR_UTILITY::post_fit_update_partition_boundaries()",
                  "FITCC_KHD_PR_UTILITY::post_fit_record_static_routing()",
                  "FITCC_KHD_PR_UTILITY::post_fit_save_partition_info()",
                  "FITCC_KHD_PR_UTILITY::post_fit_write_region_report()",
                  "FITCC_DESIGN_HASH_UTILITY::apply_design_hash()", "FITCC_DESIGN::set_post_fit_atom_bit_info()",
                  "FITCC_ASD_UTILITY::get_instance()", "FITCC_ASD_UTILITY::begin_post_fit_update()",
                  "CDB_PWR_TILE_SETTING_INFO::set_used_tiles(2, brisa_s1)",
                  "FITCC_ASD_UTILITY::end_post_fit_update()", "FITCC_ASD_UTILITY::destroy()",
                  "FITCC_ATOM_MOD_DRC::verify_dont_touch()",
                  "FITCC_PINWATCH::update_oterm_hdb_instance_tappable_flags()",
                  "FITCC_PINWATCH::is_save_to_database()", "FITCC_PINWATCH::save_pinwatch_required_info()",
                  "FITCC_KHD_WIRELUT::backannotate_wireluts()",
                  "FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(true)"}))
        << testing::PrintToString(calls());
    // The converter took the utility over; the ASD utility is gone again.
    EXPECT_TRUE(called("AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY(9)"));
    // Has to stop the test on failure, since the next line indexes the list at this position.
    ASSERT_LT(lines, suite_test::debug_lines("FDRGN").size());
    EXPECT_EQ("Performing all post finalize operations...", suite_test::debug_lines("FDRGN")[lines]);
    EXPECT_EQ(1, count_fdrgn_debug(HOLD_FIXING));
    EXPECT_EQ(1, count_fdrgn_debug(TBFF));
    // These steps are recognised by their profile scopes, so they are checked by name here instead
    // of in the call list above.
    for (const char* scope : {CLOCK_DAT_SCOPE, "post_finalize_pr_stuff", POWER_TILE_SCOPE, "AMM Post-fit check"})
        EXPECT_TRUE(scope_opened(scope)) << scope;
}

// Each row opens a fresh run with one combination of gates and compares which steps ran.
// Neighbouring rows mostly differ in one input, so a failing row points at the gate concerned.
TEST_F(POST_FINALIZE, WhatGatesEachStep) {
    // Rows are filled by position: thirteen inputs first, then eight expected results. A new field
    // has to be inserted at the same place in every row, or the bool values after it silently
    // shift to the wrong meaning.
    struct CASE {
        const char* part;
        bool retimer;
        const char* spar_flow;  // fdrgn_finalize_spar_flow, read when the run opens
        bool debug_flow;        // the post-retime debug flow
        const char* hold;       // fit_finalize_runs_parasitics_hold_fixing
        const char* clock_dat;  // fdrgn_run_post_final_incr_clock_routing_dat
        const char* rebuild;    // fitcc_rebuild_u2b_bcm_netlist
        const char* checks;     // u2b2_run_post_fit_checks
        bool lcell;             // do_lcell_to_lm_conversion
        const char* amm;        // amm_run_post_fit_check
        const char* tdc;        // suite_timing_driven_compile
        bool pinwatch;
        bool save_pinwatch;
        // What ran.
        bool hold_fixing, clock_update, postfit, port_checks, converted, dont_touch, pinwatch_updated, pinwatch_saved;
    };
    // Hold fixing needs more than the clock update does. On brisa_s1 with the retimer both run;
    // turning the SPAR flow off, or using the debug flow, removes hold fixing and keeps the clock
    // update. On duskar_s1 neither runs, so the later rows use that part to vary the remaining
    // gates by themselves.
    const CASE cases[] = {
        // Interconnect registers with the retimer: hold fixing and the clock delay update.
        {"brisa_s1", true, "", false, "", "", "", "", false, "", "", false, false,
         true, true, true, true, false, false, false, false},
        {"duskar_s1", true, "", false, "", "", "", "", false, "", "", false, false,
         false, false, true, true, false, false, false, false},
        {"brisa_s1", false, "", false, "", "", "", "", false, "", "", false, false,
         false, false, true, true, false, false, false, false},
        {"brisa_s1", true, "off", false, "", "", "", "", false, "", "", false, false,
         false, true, true, true, false, false, false, false},
        // The post-retime debug flow skips hold fixing and the port maps.
        {"brisa_s1", true, "", true, "", "", "", "", false, "", "", false, false,
         false, true, false, false, false, false, false, false},
        {"brisa_s1", true, "", false, "off", "off", "", "", false, "", "", false, false,
         false, false, true, true, false, false, false, false},
        {"duskar_s1", true, "", false, "", "", "off", "", false, "", "", false, false,
         false, false, false, true, false, false, false, false},
        {"duskar_s1", true, "", false, "", "", "", "off", false, "", "", false, false,
         false, false, true, false, false, false, false, false},
        {"duskar_s1", true, "", false, "", "", "", "", true, "", "", false, false,
         false, false, true, true, true, false, false, false},
        // The atom-modification check needs timing-driven compilation too.
        {"duskar_s1", true, "", false, "", "", "", "", false, "on", "on", false, false,
         false, false, true, true, false, true, false, false},
        {"duskar_s1", true, "", false, "", "", "", "", false, "on", "off", false, false,
         false, false, true, true, false, false, false, false},
        {"duskar_s1", true, "", false, "", "", "", "", false, "", "", true, false,
         false, false, true, true, false, false, true, false},
        {"duskar_s1", true, "", false, "", "", "", "", false, "", "", true, true,
         false, false, true, true, false, false, true, true},
    };
    int row = 0;
    for (const CASE& c : cases) {
        // Adds the row index, counted from 0, to failure messages; the rows have no names of their
        // own.
        SCOPED_TRACE(row++);
        // Built before open() because the SPAR flow setting is read when the run opens; set later,
        // it would have no effect on that row. The scope ends with the loop body, so a row's
        // settings do not reach the next one.
        SETTINGS_SCOPE s({{"fdrgn_finalize_spar_flow", c.spar_flow},
                          {"fit_finalize_runs_parasitics_hold_fixing", c.hold},
                          {"fdrgn_run_post_final_incr_clock_routing_dat", c.clock_dat},
                          {"fitcc_rebuild_u2b_bcm_netlist", c.rebuild},
                          {"u2b2_run_post_fit_checks", c.checks},
                          {"amm_run_post_fit_check", c.amm},
                          {"suite_timing_driven_compile", c.tdc}});
        suite_test::velp().retimer_enabled = c.retimer;
        suite_test::velp().debugging_flow = c.debug_flow;
        g_do_lcell_to_lm_conversion = c.lcell;
        open(c.part, c.debug_flow ? SUITE_SNAPSHOT::RETIMED : SUITE_SNAPSHOT::DEFAULT);
        suite::fitcc_post_fit_state().pinwatch_present = c.pinwatch;
        suite::fitcc_post_fit_state().pinwatch_save_to_database = c.save_pinwatch;
        // Counted after open(), so the comparisons below measure what do_post_finalize_ops adds. A
        // plain count would also include lines written by earlier rows.
        const int holds = count_fdrgn_debug(HOLD_FIXING);
        const int tbffs = count_fdrgn_debug(TBFF);
        const std::size_t scopes = suite_test::profile_scopes().size();

        FDRGN_EXPERT::get().do_post_finalize_ops(true);
        EXPECT_EQ(c.hold_fixing, count_fdrgn_debug(HOLD_FIXING) > holds);
        bool clock_update = false;
        const auto after = suite_test::profile_scopes();
        // Looks only at scopes added by this row. scope_opened() would still find the scope that
        // row 0 opened and report the update as run in rows where it was gated off.
        for (std::size_t k = scopes; k < after.size(); ++k) clock_update |= after[k].name == CLOCK_DAT_SCOPE;
        EXPECT_EQ(c.clock_update, clock_update);
        EXPECT_EQ(c.postfit, called("FITCC_ENV::run_u2b2_postfit"));
        // Rebuilding the netlist and generating the directives share one gate, so a single
        // expected value covers both.
        EXPECT_EQ(c.postfit, called("A2C_DIRECTIVE_GENERATOR::generate_directives"));
        EXPECT_EQ(c.port_checks, called("U2B2_CHECK_OP::work"));
        EXPECT_EQ(c.converted, called("LALE_ATOM_CONVERTER_BR::convert_atoms"));
        EXPECT_EQ(c.dont_touch, called("FITCC_ATOM_MOD_DRC::verify_dont_touch"));
        EXPECT_EQ(c.pinwatch_updated, called("FITCC_PINWATCH::update_oterm_hdb_instance_tappable_flags"));
        EXPECT_EQ(c.pinwatch_saved, called("FITCC_PINWATCH::save_pinwatch_required_info"));
        // Whatever the gates, these always run.
        EXPECT_EQ(tbffs + 1, count_fdrgn_debug(TBFF));
        // The five are the region check, boundary update, static routing record, partition save
        // and region report, whose order EveryStepInItsOrder checks. Counting by prefix also
        // catches one that is missing or called twice.
        EXPECT_EQ(5u, calls("FITCC_KHD_PR_UTILITY::post_fit_").size());
        EXPECT_TRUE(in_order(calls(), {"FITCC_DESIGN_HASH_UTILITY::apply_design_hash()",
                                       "FITCC_ASD_UTILITY::destroy()",
                                       "FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(true)"}));
        // No power tiles listed: no scope for them.
        EXPECT_FALSE(called("CDB_PWR_TILE_SETTING_INFO::set_used_tiles"));
        // The overrides are plain global state, so they are put back by hand. The checks in the
        // loop are EXPECTs, which do not leave the test, so a failed row still reaches this line.
        suite_test::velp() = suite::VELP_OVERRIDES{};
    }
    // Asked once after the loop, over the whole recorded list, because no row lists a power tile.
    EXPECT_FALSE(scope_opened(POWER_TILE_SCOPE));
}

// Each error is provoked alone: a utility taken away is put back before the next check, since a
// run that stops at the first error would never reach the later one.
TEST_F(POST_FINALIZE, InternalErrors) {
    open("duskar_s1");
    suite::fitcc_post_fit_state().pr_utility_present = false;
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().do_post_finalize_ops(true), "pr_util");
    suite::fitcc_post_fit_state().pr_utility_present = true;

    suite::fitcc_post_fit_state().asd_utility_available = false;
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().do_post_finalize_ops(true), "asd_util");
    suite::fitcc_post_fit_state().asd_utility_available = true;

    // Without a bundle, either port-map step fails on its own.
    DBCM_BUNDLE_SINGLETON::destroy_instance();
    // With default settings the netlist rebuild is the first of the two port-map steps to need the
    // bundle. The block below turns it off, so the same message must then come from the post-fit
    // checks.
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().do_post_finalize_ops(true), "bundle != NULL");
    {
        SETTINGS_SCOPE s({{"fitcc_rebuild_u2b_bcm_netlist", "off"}});
        EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().do_post_finalize_ops(true), "bundle != NULL");
    }
    // With both port-map steps off, the run gets to its end without a bundle. This relies on
    // duskar_s1, where the gate table shows neither hold fixing nor the clock update running.
    SETTINGS_SCOPE s({{"fitcc_rebuild_u2b_bcm_netlist", "off"}, {"u2b2_run_post_fit_checks", "off"}});
    // Drops what the failed runs above recorded, so that the destroy call found below must come
    // from the run that completes.
    suite_test::clear_calls();
    FDRGN_EXPERT::get().do_post_finalize_ops(true);
    EXPECT_TRUE(called("FITCC_ASD_UTILITY::destroy"));
}

// Trees of a small routed brisa design, by source (element numbers are
// only tree values here):
//   g -> r1.CLK, r4.CLK      two global clock inputs: selected once
//   h -> v.D                 v an interconnect register whose first fan-out
//                            is the global r2.CLK: selected
//   v -> r2.CLK              global: selected
//   k -> [w] -> r5.CLK       global behind a register absorbed on the route
//                            (seen through): selected
//   m -> u.D                 u an interconnect register feeding plain data
//                            first: not selected
//   n -> r3.D                no global input: not selected
TEST_F(POST_FINALIZE, ClockRoutingTreesReachingGlobalInputs) {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    for (const char* lcell : {"top|g", "top|h", "top|k", "top|m", "top|n"}) b.lcell(lcell, 0xAAAA);
    for (const char* ff : {"top|r1", "top|r2", "top|r3", "top|r4", "top|r5", "top|v", "top|w", "top|u"}) b.ff(ff);
    // The order of connection matters for u: r3.D is connected before r1.ENA, which makes plain
    // data its first fan-out. The net from n ends on a clock port, but r3 is not made global
    // below, so being a clock input is not enough to be selected.
    b.connect("top|g", CDB_OPORT_COMBOUT, 0, "top|r1", CDB_IPORT_CLK)
        .connect("top|g", CDB_OPORT_COMBOUT, 0, "top|r4", CDB_IPORT_CLK)
        .connect("top|h", CDB_OPORT_COMBOUT, 0, "top|v", CDB_IPORT_D)
        .connect("top|v", CDB_OPORT_Q, 0, "top|r2", CDB_IPORT_CLK)
        .connect("top|k", CDB_OPORT_COMBOUT, 0, "top|w", CDB_IPORT_D)
        .connect("top|w", CDB_OPORT_Q, 0, "top|r5", CDB_IPORT_CLK)
        .connect("top|m", CDB_OPORT_COMBOUT, 0, "top|u", CDB_IPORT_D)
        .connect("top|u", CDB_OPORT_Q, 0, "top|r3", CDB_IPORT_D)
        .connect("top|u", CDB_OPORT_Q, 0, "top|r1", CDB_IPORT_ENA)
        .connect("top|n", CDB_OPORT_COMBOUT, 0, "top|r3", CDB_IPORT_CLK);
    open_design(b);
    // v, w and u become interconnect registers and r1 to r5 stay ordinary ones. That is what makes
    // the selection look beyond v and u to their first fan-out.
    for (const char* reg : {"top|v", "top|w", "top|u"}) m_design.atom(reg)->set_mode(CDB_MODE_INTERCONNECT_REG);
    for (const char* sink : {"top|r1", "top|r2", "top|r4", "top|r5"})
        m_design.iterm(sink, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    m_design.iterm("top|r1", CDB_IPORT_ENA)->set_global(CDB_GLOBAL_GCLK);  // not u's first fan-out
    // The fitter is started here rather than through open(), because the register modes and
    // globals have to be set between opening the design and starting it.
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    fdrgn_test::load_bundle();
    {
        suite_test::ROUTING_BUILDER rb(*FITCC_ENV::get_env()->get_chip_db_entry()->get_routing(), m_design);
        // Both sinks hang off the same end node, so g has one tree with two global inputs. It must
        // still appear once in the expected list.
        const int g = rb.path(rb.source("top|g", CDB_OPORT_COMBOUT), {12, 13});
        rb.sink(g, "top|r1", CDB_IPORT_CLK);
        rb.sink(g, "top|r4", CDB_IPORT_CLK);
        rb.sink(rb.path(rb.source("top|n", CDB_OPORT_COMBOUT), {20, 21}), "top|r3", CDB_IPORT_CLK);
        rb.sink(rb.path(rb.source("top|h", CDB_OPORT_COMBOUT), {30}), "top|v", CDB_IPORT_D);
        rb.sink(rb.path(rb.source("top|v", CDB_OPORT_Q), {31}), "top|r2", CDB_IPORT_CLK);
        // The route enters w and continues from the node that reg() returns, so k, w and r5.CLK
        // lie on one tree whose source is k. This is why the expected list names k and not w.
        const int k = rb.path(rb.source("top|k", CDB_OPORT_COMBOUT), {40, 41});
        rb.sink(rb.wire(rb.reg(k, "top|w").second, 42), "top|r5", CDB_IPORT_CLK);
        rb.sink(rb.path(rb.source("top|m", CDB_OPORT_COMBOUT), {50}), "top|u", CDB_IPORT_D);
    }
    suite_test::clear_calls();
    SETTINGS_SCOPE s({{"vpr_fanout_limit_loading", "on"}});  // the hand-made trees are no fabric
    FDRGN_EXPERT::get().do_post_finalize_ops(true);
    auto label = [&](const char* atom, std::uint32_t port) { return cdb_terminal_label(m_design.oterm(atom, port)); };
    // Comparing whole lists demands exactly one annotator call, with the four sources in the order
    // g, h, v, k and the other lists empty. A missing, extra or repeated tree changes the text and
    // fails.
    EXPECT_EQ(LIST{"PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(true, {}, {}, {}, {" +
                   label("top|g", CDB_OPORT_COMBOUT) + ", " + label("top|h", CDB_OPORT_COMBOUT) + ", " +
                   label("top|v", CDB_OPORT_Q) + ", " + label("top|k", CDB_OPORT_COMBOUT) + "}, {})"},
              calls("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"));

    // Nothing selected: no annotator.
    m_design.iterm("top|r5", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_NON_GLOBAL);
    m_design.iterm("top|r2", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_NON_GLOBAL);
    m_design.iterm("top|r1", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_NON_GLOBAL);
    m_design.iterm("top|r4", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_NON_GLOBAL);
    // Clears the call from the first run, which would otherwise be found again. r1.ENA is still
    // global at this point, and that selects nothing because u reaches r3.D first.
    suite_test::clear_calls();
    FDRGN_EXPERT::get().do_post_finalize_ops(true);
    EXPECT_EQ(LIST{}, calls("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms"));
}

// Checks the returned decision, the extra flag, the skip message and the two settings that the
// decision may fill in. The settings are part of the result, since the function writes defaults
// into them.
TEST_F(POST_FINALIZE, PostRoutePhysicalSynthesisDecision) {
    const char* const TDC_OFF =
        "Post-Route Physical Synthesis skipped because Timing Driven Compile (TDC) is disabled.";
    const char* const GAVE_UP = "Post-Route Physical Synthesis skipped because SPAR wasn't able to close on hold.";
    struct CASE {
        const char* part;
        const char* tdc;
        bool gave_up;
        const char* assignment_686;  // "" unset
        const char* assignment_685;
        const char* in_finalize;  // bsyn_post_route_in_finalize
        const char* skewopt;      // bsyn_run_post_route_skewopt as given, then as left
        const char* velp_flow;    // bsyn_run_post_route_velp_flow as given, then as left
        const char* tricks;
        bool result;
        bool extra;
        const char* line;  // nullptr: none of the skip lines
        const char* skewopt_after;
        const char* velp_flow_after;
    };
    // From the rows: timing-driven compile off or SPAR giving up wins over any request. Otherwise
    // bsyn_post_route_in_finalize is enough, even against an OFF assignment; without it, #686 must
    // be ON and #685 must not be OFF. The flag extra follows what is left enabled: the flow at
    // "1", skew optimisation "on", or tricks given.
    const CASE cases[] = {
        {"brisa_s1", "off", false, "ON", "", "on", "", "", "", false, false, TDC_OFF, "", ""},
        {"brisa_s1", "on", true, "ON", "", "on", "", "", "", false, false, GAVE_UP, "", ""},
        // Unset and not asked for: no run and no line.
        {"brisa_s1", "on", false, "", "", "", "", "", "", false, false, nullptr, "", ""},
        {"brisa_s1", "on", false, "ON", "", "", "", "", "", true, true, nullptr, "", "1"},
        {"duskar_s1", "on", false, "ON", "", "", "", "", "", true, true, nullptr, "on", "1"},
        {"brisa_s1", "on", false, "ON", "OFF", "", "", "", "", false, false, nullptr, "", ""},
        {"brisa_s1", "on", false, "OFF", "ON", "", "", "", "", false, false, nullptr, "", ""},
        {"brisa_s1", "on", false, "ON", "OFF", "on", "", "", "", true, true, nullptr, "", "1"},
        // A user's tricks keep the flow's default away and ask for the pass themselves.
        {"brisa_s1", "on", false, "", "", "on", "", "", "retime", true, true, nullptr, "", ""},
        // A user's "0" stays and asks for nothing.
        {"brisa_s1", "on", false, "", "", "on", "", "0", "", true, false, nullptr, "", "0"},
        {"duskar_s1", "on", false, "", "", "on", "off", "0", "", true, false, nullptr, "off", "0"},
    };
    int row = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(row++);
        suite_test::DESIGN_BUILDER b = fdrgn_test::small_design_builder(c.part);
        // An empty column adds no assignment at all, which is not the same as OFF: with #686 ON,
        // an unset #685 lets the pass run while OFF prevents it.
        if (*c.assignment_686) b.assignment("#686", c.assignment_686);
        if (*c.assignment_685) b.assignment("#685", c.assignment_685);
        // Sets all five settings in every row, including those the decision writes to. Without
        // that, a "1" or "on" left by one row would look like a user's choice in the next.
        SETTINGS_SCOPE s({{"suite_timing_driven_compile", c.tdc},
                          {"bsyn_post_route_in_finalize", c.in_finalize},
                          {"bsyn_run_post_route_skewopt", c.skewopt},
                          {"bsyn_run_post_route_velp_flow", c.velp_flow},
                          {"bsyn_post_route_velp_tricks", c.tricks}});
        open_run(b);
        // Set once the run is open and cleared at the end of the row, because this flag is global
        // state that no scope restores.
        suite_test::rapid_recompile().spar_gave_up = c.gave_up;
        const std::size_t lines = suite_test::debug_lines("FDRGN").size();
        bool extra = false;
        EXPECT_EQ(c.result, FDRGN_EXPERT::get().decide_post_route_physical_synthesis(extra));
        EXPECT_EQ(c.extra, extra);
        const auto all = suite_test::debug_lines("FDRGN");
        const LIST added(all.begin() + static_cast<long>(lines), all.end());
        // Compares everything the call added to the log, so a skip reason must be its only line,
        // and a row without one must add nothing.
        EXPECT_EQ(c.line ? LIST{c.line} : LIST{}, added);
        EXPECT_EQ(c.skewopt_after, cfg_get_value("bsyn_run_post_route_skewopt"));
        EXPECT_EQ(c.velp_flow_after, cfg_get_value("bsyn_run_post_route_velp_flow"));
        suite_test::rapid_recompile().spar_gave_up = false;
    }
}

// The settings here ask for the pass, and the same two values give a run on brisa_s1 in the table
// above. The refusal therefore comes from the part, and it has to happen before the flow setting
// gets its default.
TEST_F(POST_FINALIZE, NoPhysicalSynthesisOnPartsWithTheTrait) {
    const auto brisa = static_cast<DEV_FAMILY_ENUM>(48);
    suite_test::DEVICE_BUILDER("pgd_t1").family(brisa).base_family(brisa).internal_family(brisa).family_trait(153).part_trait(50)
        .register_part();
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"bsyn_post_route_in_finalize", "on"}});
    open_run("pgd_t1");
    bool extra = false;
    EXPECT_FALSE(FDRGN_EXPERT::get().decide_post_route_physical_synthesis(extra));
    EXPECT_EQ(1, count_fdrgn_debug("Post-Route Physical Synthesis skipped because this is a PGD part."));
    EXPECT_EQ("", cfg_get_value("bsyn_run_post_route_velp_flow"));
}

TEST_F(POST_FINALIZE, PhysicalSynthesisDefaultsStayForTheProcess) {
    open_run(fdrgn_test::small_design_builder("duskar_s1").assignment("#686", "ON"));
    // The skew and flow settings are left out of this scope on purpose of the test: what the first
    // decision writes must still be there for the second.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    bool extra = false;
    ASSERT_TRUE(FDRGN_EXPERT::get().decide_post_route_physical_synthesis(extra));
    EXPECT_EQ("1", cfg_get_value("bsyn_run_post_route_velp_flow"));
    // The next Finalize of the process finds them set and leaves them alone.
    cfg_set_value("bsyn_run_post_route_velp_flow", "0");
    // Reset so that the second call has to set it again. With the flow now at "0", it can come
    // only from skew optimisation, which the first call turned on for duskar_s1; with that "off"
    // as well, the last table row expects false.
    extra = false;
    ASSERT_TRUE(FDRGN_EXPERT::get().decide_post_route_physical_synthesis(extra));
    EXPECT_EQ("0", cfg_get_value("bsyn_run_post_route_velp_flow"));
    EXPECT_TRUE(extra);  // the skew optimisation turned on the first time
}

}  // namespace
