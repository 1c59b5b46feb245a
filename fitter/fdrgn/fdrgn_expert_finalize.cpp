// Finalize stage: hold repair after routing (SPaR) with the repopulation of
// interconnect registers after it, the placer's Finalize pass, the rapid
// recompile shortcut and the post-fit logic-analyser (Lumiscope) flow, post-route
// physical synthesis, the timing refresh, the post-finalize operations, the
// final interconnect-register checks and the timing reports.
//
// Most steps keep going after an earlier one failed; they only skip the work
// that needs a good design, so that the run still leaves its timing data and
// routing in a consistent state for the reports of the failure.
#include <tcl.h>

#include <climits>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "fitter/fdrgn/fdrgn_spar.h"
#include "fitter/fdrgn/fdrgn_sta_reports.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/khd_enum_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/fitcc_unload.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/fsac.h"
#include "suite/hdb/kdb.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lchip.h"
#include "suite/msg/msg.h"
#include "suite/route/zizad.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// Timing-model set of the delay calculator for Finalize's own requests.
const int TDC_MODEL_SET = 5;
// Device data unload stage and fitter status stage of Finalize.
const int FINALIZE_STAGE = 2;
// A delay calculator made in this invoke mode already holds the full
// analysis that the timing netlist read after SPaR would give.
const int TDC_FULL_INVOKE_MODE = TDC_ACCESSORIES::INVOKE_MODE_3;
// Model set of the one default timing model.
const int DEFAULT_MODEL_SET = 0;
const char* const TIMING_NETLIST_MODEL = "timing_netlist";
const char* const LUMISCOPE_SCRIPT = "load_package eco_advanced; eco lumiscope_fitter_flow";

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// The delay-calculator requests of the stage over the model set: a rebuild
// (keep: the utility keeps its corner data) and the load from the snapshot.
void request_rebuild(FITCC_ENV* env, bool keep) {
    env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                TDC_MODEL_SET, false, false, keep, keep, nullptr, false, false);
}

void request_load(FITCC_ENV* env) {
    env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::READ_FROM_DISK, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                TDC_MODEL_SET, false, false, true, true, nullptr, false, false);
}

// The requests over a list of models: reread after SPaR, or the models that
// physical synthesis works at.
void request_models(FITCC_ENV* env, const std::vector<TDB_TIMING_MODEL>& models, bool reread) {
    env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                models, false, false, reread, false, nullptr, true, false);
}

bool is_snapshot(KHD_SNAPSHOT snapshot, KHD_SNAPSHOT_BASE::ENUM value) { return snapshot == KHD_SNAPSHOT(value); }

// Evaluates the post-fit logic-analyser flow of the ECO package; the flow
// answers an integer, non-zero when the design may go on. The package
// answers its own failures with 0, so an evaluation error means it is not
// there at all.
bool run_lumiscope_fitter_flow(const char* scope) {
    GEN_PROFILER profiler("FDRGN", scope, INT_MAX);
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (interp == nullptr) fail("interp", __LINE__);
    const int tcl_res = vtcl_tcl_eval(interp, LUMISCOPE_SCRIPT);
    if (tcl_res != TCL_OK) {
        // Not found where the setting says the suite's libraries are: the
        // setting's error; where the suite put them, a broken installation.
        const std::string library_dir = cfg_get_value("suite_library_dir");
        if (library_dir.empty()) fail("tcl_res == TCL_OK", __LINE__);
        fdrgn_setting_error("suite_library_dir", library_dir,
                            std::string("the post-fit flow's package cannot be loaded: ") +
                                Tcl_GetStringResult(interp));
        return false;
    }
    int value = 0;
    return Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value) == TCL_OK && value != 0;
}

// Interconnect registers are merged before every repopulation.
bool merge_and_repopulate(FITCC_ENV* env) {
    FDRGN_RETIMER::retimer_merge_velps(env);
    return FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, env);
}

bool rr_skip_to_finalize() {
    if (cfg_is_on("fdrgn_force_disable_rr_skip_to_finalize_flow", false)) return false;
    return RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow() &&
           RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::ROUTED) &&
           RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::RETIMED);
}

// The hold repair by a re-route of the placer under the SPaR preamble's
// constraints, and the repopulation of interconnect registers after it. ok
// is the stage's running success; the result is whether the timing data
// needs a full refresh (false after an incremental update).
bool run_vpr_spar(FDRGN_EXPERT& expert, bool rr_skip, bool& ok) {
    FITCC_ENV* env = expert.get_env();
    CMP_FACADE* cmp = expert.get_cmp();
    const long long start = gen_get_current_time_seconds();
    bool full_timing_refresh = true;
    if (cfg_is_on("fdrgn_finalize_run_spar", true) && !rr_skip) {
        expert.spar_preamble();
        FITCC_UNLOAD::unload_device_data(FINALIZE_STAGE);
        if (cfg_is_on("fdrgn_finalize_unload_vpr_before_prf", false)) expert.get_vpr_facade(__LINE__)->unload();
        if (!env->tdc_utility_reflects_atom_netlist_exactly())
            fail("m_env->tdc_utility_reflects_atom_netlist_exactly()", __LINE__);
        {
            // The hold-fixing re-route under the preamble's constraints.
            GEN_PROFILER profiler("FDRGN", "fdrgn_finalize_run_vpr_route_fixup", INT_MAX);
            sta_mark_sccs_as_potentially_stale();
            ok = expert.run_vpr(false, true, false, false, FDRGN_EXPERT::VPR_MODE_ROUTE_OR_FINALIZE);
        }
        if (cfg_is_on("fdrgn_dump_post_spar_atmx", false))
            (void)expert.get_design()->dump_current_atom_netlist_to_atm_file(cmp->get_output_base_name() + ".post_spar.atm");
        if (cfg_is_on("fdrgn_dump_post_spar_routing", false)) {
            const CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
            if (chip != nullptr && chip->get_routing() != nullptr)
                fdrgn_dump_re_routing_to_file(*chip->get_routing(), "post_spar_routing.echo");
        }
        FITCC_UNLOAD::reload_device_data(FINALIZE_STAGE);
    }

    if (ok) {
        const bool incremental = RAPID_RECOMPILE_OP::enable_post_spar_incremental_dat();
        if (cfg_is_on("fdrgn_finalize_unload_vpr_after_spar_before_repop", true)) expert.unload_vpr();
        TDC_ATOM_NETLIST_TAINT_MANAGER* taints = env->tdc_get_atom_netlist_taint_manager();
        if (incremental) {
            fdrgn_debug(2, "Read TDB_NETLIST after SPAR.\n");
            const FITCC_TDC_UTILITY* tdc = env->get_tdc_utility_ptr();
            if (tdc != nullptr && tdc->get_invoke_mode() != TDC_FULL_INVOKE_MODE) {
                env->delete_tdc_utility_completely();
                (void)TDB_MANAGER::get()->read_tdb_netlist_from_disk();
                taints->clear_tainted_atom_ids();
                taints->indicate_tdc_reflects_atom_netlist_exactly();
                env->enable_u2b2_routing(true);
                request_models(env, {TDB_TIMING_MODEL::create_default_timing_model(cmp, DEFAULT_MODEL_SET)},
                               true);
            } else {
                TDB_CORNER_MANAGER::get()->clear();
                (void)TDB_MANAGER::get()->read_tdb_corners_from_disk(
                    TDB_TIMING_MODEL::get_list_of_timing_models(cmp->get_part()));
            }
        }

        if (rr_skip) {
            fdrgn_debug(2, "Skipping Post-SPAR repop for Rapid Recompile Finalize Flow!\n");
        } else if (cfg_is_on("fdrgn_finalize_run_repop", true)) {
            if (!RAPID_RECOMPILE_OP::did_spar_give_up() && !RAPID_RECOMPILE_OP::get_spar_modified_atom_ids().empty()) {
                GEN_PROFILER profiler("FDRGN", "fdrgn_finalize_run_repop", INT_MAX);
                ok = merge_and_repopulate(env);
            } else {
                fdrgn_debug(2, "Skipping Post-SPAR repop due to no SPaR changes\n");
            }
        } else if (cfg_is_on("fit_retime_run_velp_router", true)) {
            LCHIP_VELP_MANAGER manager(env->get_chip_db_entry());
            (void)manager.commit_clock_routing();
        }

        if (incremental) {
            taints->clear_tainted_atom_ids();
            full_timing_refresh = false;
        } else {
            for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
                if (CUT_ATOM_UTIL::is_velp_marked_reg(atom))
                    env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
        }
        env->enable_u2b2_routing(true);
        (void)expert.final_clock_gate_cleanup();
        if (!incremental && cfg_is_on("fit_post_retimer_global_taint", true))
            env->indicate_that_atom_netlist_is_modified();
    }

    fdrgn_post_msg(fdrgn_fitter_route_fixup_end_msg(gen_format_elapsed_time(gen_get_current_time_seconds() - start)));
    if (cfg_is_on("fit_spar_ending_tdb_rebuild", false)) {
        request_rebuild(env, false);
        cmp->set_timing_changed(true);
    }
    return full_timing_refresh;
}

}  // namespace

bool FDRGN_EXPERT::finalize() {
    GEN_PROFILER profiler("FDRGN", "fdrgn_finalize", INT_MAX, nullptr, "Finalize");
    const long long start = gen_get_current_time_seconds();

    FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = false;
    const bool velp = CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0);

    const KHD_SNAPSHOT snapshot = fdrgn_get_current_snapshot();
    if (CUT_DEV_VELP_UTIL::is_vela_retimer_fast_forward_emulate_enabled() &&
        (is_snapshot(snapshot, KHD_SNAPSHOT_BASE::RETIMED) || is_snapshot(snapshot, KHD_SNAPSHOT_BASE::FINAL))) {
        fdrgn_post_msg(fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_finalize_msg());
        return true;
    }

    (void)cleanup_dangling_clock_routing();

    const bool lumiscope_in_finalize = velp && !cfg_is_on("rr_legacy_postfit_lumiscope", false);
    const bool rr_skip = rr_skip_to_finalize();
    bool ok = true;

    // The rapid recompile goes straight to Finalize: apply the post-fit
    // connections here and route them.
    if (rr_skip && !lumiscope_in_finalize) {
        if (velp) m_env->enable_u2b2_routing(false);
        bool changed = false;
        ok = apply_lumiscope_postfit_connection_changes(changed);
        // Nothing is routed after a failed application: the router's result
        // must not hide that failure.
        if (ok && (changed || cfg_is_on("rr_finalize_nochange_run_router", true))) {
            if (cfg_is_on("rr_finalize_use_ir", false)) {
                route_new_connections_incrementally();
            } else {
                GEN_PROFILER route_profiler("FDRGN", "fdrgn_finalize_rr_run_vpr_router", INT_MAX);
                ok = run_vpr(false, true, false, false, VPR_MODE_ROUTE_OR_FINALIZE);
                if (ok) {
                    GEN_PROFILER repop_profiler("FDRGN", "fdrgn_finalize_rr_run_vpr_router_repop", INT_MAX);
                    ok = merge_and_repopulate(m_env);
                }
            }
        }
    }

    if (!fdrgn_is_post_retime_debug_flow() && !fdrgn_bbic_is_active()) {
        if (velp) m_env->enable_u2b2_routing(true);
        (void)m_env->run_u2b2(m_env->tdc_get_atom_netlist_taint_manager());
    }
    (void)check_fanout_limits(m_env, !cfg_is_on("fdrgn_prevent_fanout_limit_check_assert", false));

    if (m_env->get_tdc_utility_ptr() == nullptr && !fdrgn_bbic_is_active()) {
        KHD_ROOT* root = KHD_ROOT::get();
        KHD_DESIGN* design = root ? root->get_design("") : nullptr;
        if (design == nullptr) fail("kdb", __LINE__);
        if (fdrgn_partitions_are_modifiable(false)) {
            // The timing netlist is the whole design's: the root partition's.
            const KHD_PARTITION* root_partition = design->get_top_partition();
            const KDB_PATH path =
                design->model_path(root_partition ? root_partition->get_name() : "", TIMING_NETLIST_MODEL);
            fdrgn_debug(2, "Checking for timing model at %s\n", path.as_string().c_str());
            if (design->get_database_utils().model_exists(path) ||
                (velp && CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(m_cmp))) {
                GEN_PROFILER load_profiler("FDRGN", "fdrgn_finalize: Load TDB netlist", INT_MAX);
                request_load(m_env);
            }
        } else {
            request_rebuild(m_env, false);
        }
    }

    const bool debug_flow = fdrgn_is_post_retime_debug_flow();
    if (ok && lumiscope_in_finalize && cfg_is_on("fdrgn_postfit_lumiscope", true))
        ok = run_lumiscope_fitter_flow("fdrgn_postfit_lumiscope");

    // On interconnect-register devices the retimer's flow replaces the
    // placer's Finalize pass.
    if (ok && !velp) ok = run_vpr(false, false, true, false, VPR_MODE_ROUTE_OR_FINALIZE);

    bool full_timing_refresh = true;
    bool spar_entered = false;
    if (ok && m_finalize_spar_flow && velp && CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(m_cmp) && !debug_flow) {
        spar_entered = true;
        if (!m_finalize_irspar) full_timing_refresh = run_vpr_spar(*this, rr_skip, ok);
    }

    const bool bbic_active = fdrgn_bbic_is_active();
    if (bbic_active) {
        bbic_push_routing_to_partitions();
        bbic_restore_all_partitions();
        request_rebuild(m_env, true);
    }

    if (spar_entered && m_finalize_irspar) {
        if (!fdrgn_write_intermediate_snapshot(nullptr) && !bbic_active) bbic_push_routing_to_partitions();
        // What the pass achieved is for the hold repair to judge, not the stage.
        (void)FDRGN_SPAR::create()->run();
    }

    if (m_zizad_test_incremental_router) ZIZAD::test_zizad_incremental_router();

    if (cfg_is_on("zizad_test_force_full_dat", false)) {
        m_env->indicate_that_atom_netlist_is_modified();
        request_rebuild(m_env, false);
        full_timing_refresh = true;
        m_cmp->set_timing_changed(true);
    }

    bool extra = false;
    if (decide_post_route_physical_synthesis(extra) && !rr_skip) {
        if (!full_timing_refresh && FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(m_env)) {
            // The constraints are read again only on the first update after SPaR.
            cfg_set_off("fdrgn_force_read_sdc_after_post_spar_incremental_dat");
            verify_incremental_dat(m_env);
        }
        if (cfg_is_on("bsyn_post_route_force_full_dat", false)) m_env->indicate_that_atom_netlist_is_modified();
        if (!m_env->tdc_utility_reflects_atom_netlist_exactly()) {
            const std::vector<TDB_TIMING_MODEL> models =
                tdc_get_accessories()->has_tdb_netlist()
                    ? TDB_CORNER_MANAGER::get()->get_loaded_timing_models()
                    : std::vector<TDB_TIMING_MODEL>{TDB_TIMING_MODEL::create_default_timing_model(m_cmp,
                                                                                                 DEFAULT_MODEL_SET)};
            request_models(m_env, models, false);
        }
        (void)bsyn_post_route_iterations(extra);
    }

    if (velp) {
        m_env->enable_u2b2_routing(true);
        if (CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(m_cmp) && cfg_is_on("fdrgn_finalize_enable_tborrow_flow", false)) {
            FSAC_PROGRAMMABLE_CLOCK_SKEW_OP op(m_env);
            (void)op.work(cfg_is_on("fdrgn_br_tbff_set_by_ini", false) ? 0 : 3);
        }
    }
    if (cfg_is_on("fdrgn_finalize_unload_vpr_after_spar", true)) unload_vpr();

    if (ok && lumiscope_in_finalize && cfg_is_on("fdrgn_late_postfit_lumiscope", false))
        ok = run_lumiscope_fitter_flow("fdrgn_late_postfit_lumiscope");

    do_post_finalize_ops(ok);
    const bool final_ok = ok && !fdrgn_has_setting_error() && post_fit_dat_refresh();

    bool update = false;
    bool parasitics = false;
    if (velp && CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(m_cmp) && m_finalize_spar_flow && !debug_flow &&
        cfg_is_on("fit_finalize_ending_tdb_rebuild", true)) {
        update = true;
        parasitics = cfg_is_on("fit_finalize_runs_parasitics_hold_fixing", true);
    }
    const bool reports = cfg_is_on("fdrgn_finalize_create_sta_reports", false);
    update = update || reports || bbic_active;

    bool result = false;
    if (final_ok) {
        if (g_do_lcell_to_lm_conversion) {
            m_env->indicate_that_atom_netlist_is_modified();
            request_rebuild(m_env, true);
            m_cmp->set_timing_changed(true);
        } else if (update && (!parasitics || (reports && !tdc_get_accessories()->has_tdb_netlist()))) {
            // With parasitic hold fixing the post-finalize operations already
            // left an up-to-date timing netlist.
            request_rebuild(m_env, false);
            m_cmp->set_timing_changed(true);
        }
        result = check_final_lutram_velps() && check_final_p2c2p_velps();
        if (result && reports) fdrgn_finalize_create_sta_reports();
    }

    const long long elapsed = gen_get_current_time_seconds() - start;
    fdrgn_post_msg(fdrgn_fitter_post_operation_end_msg(gen_format_elapsed_time(elapsed < 0 ? 0 : elapsed)));
    if (result) m_env->report_fitter_status(100, FINALIZE_STAGE);
    return result;
}

bool FDRGN_EXPERT::apply_lumiscope_postfit_connection_changes(bool& changed) {
    GEN_PROFILER profiler("FDRGN", "apply_lumiscope_postfit_connection_changes", INT_MAX);
    changed = false;
    FITCC_INCREMENTAL_UTILITY* incr_util = m_env->get_netlist_reuse_utility();
    if (incr_util == nullptr) fail("incr_util", __LINE__);
    bool netlist_changed = false;
    bool ports_changed = false;
    if (!incr_util->process_postfit_lumiscope_assignments_if_necessary(&netlist_changed, &ports_changed)) {
        fdrgn_debug(2, "SPAM failed!\n");
        return false;
    }
    if (!netlist_changed && !ports_changed) return true;
    incr_util->set_has_unrouted_postfit_lumiscope_connections(true);
    if (cfg_is_on("fdrgn_pre_spar_spam_global_taint", true)) m_env->indicate_that_atom_netlist_is_modified();
    m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2,
                                                TDC_MODEL_SET, false, false, false, false, nullptr, false, false);
    changed = true;
    return true;
}
