// Retime stage: the timing view that the retiming library reads, the
// retimer call, the clock routing of the interconnect registers it made,
// the retimer's view in the fast-forward snapshot, and the post-fit DAT
// refresh that Finalize runs.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_rtm_env.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/khd_enum_sys.h"
#include "suite/base/gen.h"
#include "suite/base/gen_run.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/kdb.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lchip.h"
#include "suite/msg/msg.h"
#include "suite/sym/dstr.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

// Takes a routed design through retiming, from the decision whether to retime at all to a rebuilt
// timing view afterwards. retime obtains the timing netlist from disk or by a rebuild, lets
// do_retime call the library, then commits clock routing and marks the netlist as changed so that
// the closing rebuild sees it. get_retimer_timing_models asks the same library which models it
// wants, and an empty answer selects the default set. The snapshot writer moves the current design
// through several snapshots, so its steps depend on their order. post_fit_dat_refresh offers the
// rebuild and the library call outside the stage.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// Timing-model set of the delay calculator when the retimer names none.
const int TDC_DEFAULT_MODEL_SET = 5;
// The design's database entry of the timing netlist.
const char* const TIMING_NETLIST_MODEL = "timing_netlist";
// Base family whose post-fit retimer may take free registers after LUTs.
const unsigned FAMILY_CODE_28 = 28;

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

char yes_no(bool b) { return b ? 'Y' : 'N'; }

// Null without a database root, so the methods below that use the result directly need an open
// design.
KHD_DESIGN* current_design() {
    KHD_ROOT* root = KHD_ROOT::get();
    return root ? root->get_design("") : nullptr;
}

bool is_snapshot(KHD_SNAPSHOT snapshot, KHD_SNAPSHOT_BASE::ENUM value) { return snapshot == KHD_SNAPSHOT(value); }

// Starts loading the cell timing model of the slow corner; nobody waits
// for it.
void prefetch_cell_timing_model() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // The prefetch is only a head start and nothing waits on it, so a missing device simply ends
    // it.
    if (device == nullptr) return;
    FDI_TIMING_MODEL::get_timing_model_async(device->get_basic_info()->get_device_enum(), 0,
                                             DMGR_UTILITY::get_loaded_timing_model_enum(0), false, false);
}

}  // namespace

// True also covers the cases where retiming is left out: skippable partitions, fast-forward
// emulation, a disabled retimer. A caller must not read it as proof that the netlist was retimed.
// False means an unsupported device or a failed retimer run.
bool FDRGN_EXPERT::retime() {
    GEN_PROFILER profiler("FDRGN", "fdrgn_retime", INT_MAX, nullptr, "Retime");
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter() || cfg_is_on("flow_skip_retime_stage", false))
        return true;
    // Comes after the skip test, so a skipped stage loads no model, and before the set-up, so the
    // loading can overlap with it.
    prefetch_cell_timing_model();
    PTI_DEM::shutdown();

    const KHD_SNAPSHOT snapshot = fdrgn_get_current_snapshot();
    // These two flags pick the wording of the messages below. In any other snapshot the
    // unsupported and disabled cases return the same values without a message.
    const bool in_retimed = is_snapshot(snapshot, KHD_SNAPSHOT_BASE::RETIMED);
    const bool in_fastforward = is_snapshot(snapshot, KHD_SNAPSHOT_BASE::FASTFORWARD);
    // Under emulation the retimed and final snapshots are left as they are, while the other
    // snapshots go on to retiming.
    if (CUT_DEV_VELP_UTIL::is_vela_retimer_fast_forward_emulate_enabled() &&
        (in_retimed || is_snapshot(snapshot, KHD_SNAPSHOT_BASE::FINAL))) {
        fdrgn_post_msg(fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_retime_msg());
        return true;
    }
    // Tested before the enabled state, because the outcomes differ: an unsupported device fails
    // the stage, whereas a disabled retimer lets it pass.
    if (!CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 1)) {
        const std::string device = dstr_get_user_string(m_cmp->get_part());
        if (in_retimed) fdrgn_post_msg(fdrgn_fdrgn_vela_retimer_unsupported_device_msg(device));
        if (in_fastforward) fdrgn_post_msg(fdrgn_fdrgn_vela_fastforward_unsupported_device_msg(device));
        return false;
    }
    if (CUT_DEV_VELP_UTIL::get_vela_retimer_state(m_cmp) == CUT_VELA_RETIMER_DISABLED) {
        if (in_retimed) fdrgn_post_msg(fdrgn_fdrgn_vela_retimer_not_enabled_msg());
        if (in_fastforward) fdrgn_post_msg(fdrgn_fdrgn_fastforward_not_enabled_msg());
        return true;
    }
    (void)check_fanout_limits(m_env, !cfg_is_on("fdrgn_prevent_fanout_limit_check_assert", false));
    const bool velp = CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0);
    if (velp) m_env->enable_u2b2_routing(true);

    // The timing view: read from the snapshot when it can still describe
    // the netlist, else rebuilt from it.
    const bool always_rebuild = cfg_is_on("fit_retime_always_rebuild_netlist", false);
    const bool safe_to_load = fdrgn_partitions_are_modifiable(false);
    TDB_MANAGER* tdb = TDB_MANAGER::get();
    // Remembers that the netlist in memory came from this read. The rebuild branch may then
    // discard it, but leaves alone a netlist that was loaded before the call.
    bool read_here = false;
    if (!always_rebuild && safe_to_load && !tdb->has_tdb_netlist()) {
        read_here = tdb->read_tdb_netlist_from_disk();
        fdrgn_debug(2, "Reading tdb netlist from disk: %s\n", read_here ? "succeeded" : "failed");
    }
    // Sampled after the read attempt, so both flags describe whatever is in memory now. With no
    // netlist the mode flag is false without asking the manager.
    const bool have_netlist = tdb->has_tdb_netlist();
    const bool in_retimer_mode = have_netlist && tdb->is_retimer_mode();
    fdrgn_debug(2, "always_rebuild: %c; have_netlist: %c; have_netlist_in_retimer_mode: %c; safe_to_load: %c\n",
                yes_no(always_rebuild), yes_no(have_netlist), yes_no(in_retimer_mode), yes_no(safe_to_load));
    FITCC_ENV::FITCC_TDC_UTILITY_REQUEST_TYPE request = FITCC_ENV::READ_FROM_DISK;
    // Reading needs no forced rebuild, modifiable partitions, and either no netlist in memory or
    // one already in retimer mode. A netlist loaded in another mode gives false || false in the
    // middle test and is rebuilt, as is everything when safe_to_load is false.
    if (!always_rebuild && (!have_netlist || in_retimer_mode) && safe_to_load) {
        fdrgn_debug(2, "Getting tdc_utility using 'READ_FROM_DISK'\n");
    } else {
        fdrgn_debug(2, "Getting tdc_utility using 'MUST_REFLECT_NETLIST_CHANGES'\n");
        request = FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES;
        // The stored copy is dropped before the rebuild, so a copy that no longer matches the
        // netlist is not left for a later read.
        TDB_MANAGER::delete_tdb_netlist_from_disk();
        if (read_here) tdb->delete_tdb_netlist();
        if (velp) m_env->indicate_that_atom_netlist_is_modified();
    }
    FITCC_TDC_UTILITY* tdc = nullptr;
    {
        GEN_PROFILER getting("FDRGN", "fdrgn_retime: Getting TDB netlist", INT_MAX);
        // Not referenced again, but it lives until the end of the block and so spans both the
        // model query and the creation of the utility. Keep it declared ahead of them.
        FITCC_TDC_RETIMER_MODE retimer_mode;
        const std::vector<TDB_TIMING_MODEL> models = get_retimer_timing_models();
        // A list named by the library takes precedence over the default set; the remaining
        // arguments are the same in both calls.
        if (models.empty())
            tdc = m_env->get_tdc_utility_or_create_if_necessary(request, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                                TDC_DEFAULT_MODEL_SET, false, false, true, true,
                                                                nullptr, false, false);
        else
            tdc = m_env->get_tdc_utility_or_create_if_necessary(request, TDC_ACCESSORIES::INVOKE_MODE_3, models,
                                                                false, false, true, true, nullptr, false, false);
    }
    if (m_env->get_tdc_utility_ptr() == nullptr) fail("m_env->get_tdc_utility_ptr() != nullptr", __LINE__);

    // The flags date from before the utility was fetched. A netlist that was already in retimer
    // mode is not written again; one that was absent then, or in another mode, is new on disk and
    // has to be stored.
    if (!(have_netlist && in_retimer_mode)) {
        fdrgn_debug(2, "Writing back tdb netlist to current snapshot\n");
        (void)tdb->write_tdb_netlist_to_disk();
        if (safe_to_load && cfg_is_on("fdrgn_retimer_write_netlist_to_routed_snapshot", false)) {
            fdrgn_debug(2, "Writing back tdb netlist to routed snapshot\n");
            KHD_DESIGN* design = current_design();
            // The design's path is switched for a single write. Without the restore below, later
            // database access would go to the routed snapshot instead of the current one.
            const KDB_PATH saved = design->get_current_path();
            KDB_PATH routed = saved;
            routed.set_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::ROUTED).to_string());
            design->set_current_path(routed);
            (void)tdb->write_tdb_netlist_to_disk();
            design->set_current_path(saved);
        }
    }
    // The timing view exists by now and the retimer has not started. On by default, and passed
    // over when no facade exists.
    if (cfg_is_on("fdrgn_unload_vpr_before_retimer", true))
        if (FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade()) facade->unload();
    if (cfg_is_on("fdrgn_debug_run_racad_instead_of_retime", false)) {
        do_debug_racad();
        return true;
    }

    if (tdc != nullptr) tdc->prepare_for_retiming();
    const bool ok = do_retime();
    const bool ea = fdrgn_is_post_retime_debug_flow();
    // Runs even after a failed do_retime, since ok is tested only further down. The debug flow and
    // the fast-forward snapshot itself are excluded.
    if (!ea && cfg_is_on("fdrgn_write_rtm_view_to_disk", false) && !in_fastforward) {
        // Asked before the write, so the answer describes the partitions as they were. The
        // read-only status is cleared afterwards only if they were modifiable at that time.
        const bool writable = fdrgn_partitions_are_modifiable(true);
        write_retimer_view_to_fastforward_snapshot();
        if (writable)
            for (KHD_PARTITION* partition : current_design()->get_partitions())
                if (KHD_PARTITION_STATE* state = partition->get_state(KHD_PARTITION::s_unspecified))
                    KHD_UTILS::set_read_only_status(state->get_db_state(), false);
    }
    // A failed run or the debug flow ends here, so the clock routing and the tainting below apply
    // only to a completed retiming.
    if (!ok || ea) return ok;
    if (!CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0)) return ok;

    // With the global taint the whole netlist is marked at the end, so the delay calculator can be
    // destroyed before the clock routing. Without it the calculator is kept, and the marking is
    // done per register in the loop below.
    const bool global_taint = cfg_is_on("fit_post_retimer_global_taint", true);
    if (global_taint && cfg_is_on("fit_retime_destroy_tdc_before_velp_router", true))
        m_env->delete_tdc_utility_completely();
    if (cfg_is_on("fit_retime_run_velp_router", true)) {
        // The row clocks have to be routed before the manager commits the clock routing. On the
        // one family tested here the pre-fit step runs ahead of both.
        if (cfg_is_on("rtm_use_free_ff_after_lut_in_post_fit_retimer", false)) {
            if (m_env->get_base_family_code() == FAMILY_CODE_28) (void)m_env->run_u2b2_prefit();
            lchip_route_rowclocks(m_env->get_chip_db_entry(), false);
        }
        LCHIP_VELP_MANAGER velp_manager(m_env->get_chip_db_entry());
        (void)velp_manager.commit_clock_routing();
        // Reported atom by atom after the commit, so the registers count as modified even when the
        // global taint is switched off.
        for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (CUT_ATOM_UTIL::is_velp_marked_reg(atom))
                m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    }
    if (cfg_is_on("fdrgn_dump_post_retime_atmx", false))
        (void)m_design->dump_current_atom_netlist_to_atm_file(m_cmp->get_name() + ".post_retime.atm");
    // Must precede the rebuild below, which asks for a view that reflects netlist changes and
    // depends on their having been announced.
    if (global_taint) m_env->indicate_that_atom_netlist_is_modified();
    if (cfg_is_on("fit_retime_ending_tdb_rebuild", true))
        (void)m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                            TDC_ACCESSORIES::INVOKE_MODE_3, TDC_DEFAULT_MODEL_SET,
                                                            false, false, false, false, nullptr, false, false);
    return ok;
}

// Wraps one call of the retiming library in cookies and a time message. If no utility can be
// created it returns false without the end message; if the library's own run fails, the message
// and the second cookie still go out.
bool FDRGN_EXPERT::do_retime() {
    const long long start = gen_get_current_time_seconds();
    const std::uint64_t before = m_design->get_cookie();
    fdrgn_debug(2, "before do_retime cookie: %llu\n", static_cast<unsigned long long>(before));
    gen_log_cookie("Atom Netlist (Before Retimer)", before);

    FDRGN_RTM_ENV env;
    env.set_flag(0, cfg_is_on("fitcc_tdc_util_expand_labs_for_retimer", true));
    // The snapshot flags are set only in the finalize flow, and at most one of them is true, since
    // a snapshot cannot be both retimed and final. Like flag 0, they must be set before the
    // utility is created from the environment.
    if (m_finalize_spar_flow) {
        const KHD_SNAPSHOT snapshot = fdrgn_get_current_snapshot();
        env.set_flag(1, is_snapshot(snapshot, KHD_SNAPSHOT_BASE::RETIMED));
        env.set_flag(2, is_snapshot(snapshot, KHD_SNAPSHOT_BASE::FINAL));
    }
    FDRGN_RTM_UTILITY_PTR utility = env.create_checked_rtm_utility(nullptr, SOURCE_FILE, __LINE__);
    if (!utility) return false;  // the retiming library a setting names cannot be used
    const bool ok = utility->retime();

    MSG_I* end = fdrgn_fitter_vela_retimer_end_msg(gen_format_elapsed_time(gen_get_current_time_seconds() - start));
    end->set_report(nullptr);
    fdrgn_post_msg(end);
    const std::uint64_t after = m_design->get_cookie();
    fdrgn_debug(2, "after do_retime cookie: %llu\n", static_cast<unsigned long long>(after));
    gen_log_cookie("Atom Netlist (After Retimer)", after);
    utility.reset();  // before the environment
    return ok;
}

// Opens a short-lived utility just for the query. An empty result means either that the library
// names no models or that it cannot be used; the callers take the default set in both cases.
std::vector<TDB_TIMING_MODEL> FDRGN_EXPERT::get_retimer_timing_models() {
    FDRGN_RTM_ENV env;
    FDRGN_RTM_UTILITY_PTR utility = env.create_checked_rtm_utility(nullptr, SOURCE_FILE, __LINE__);
    if (!utility) return {};
    std::vector<TDB_TIMING_MODEL> models = utility->get_timing_models();
    if (models.empty()) {
        fdrgn_debug(2, "No retimer timing models defined\n");
    } else {
        fdrgn_debug(2, "Retimer timing models:\n");
        for (const TDB_TIMING_MODEL& model : models) fdrgn_debug(2, "    %s\n", model.get_debug_string().c_str());
    }
    // Released before env goes out of scope, as in do_retime. The models are held in a local
    // vector and outlive the utility.
    utility.reset();
    return models;
}

// Stores the present timing netlist in the fast-forward snapshot: switch there, repoint the model,
// write, commit, switch back. The model path has to change before the write, and the current
// snapshot is checked before the commit so that nothing is committed to a different one.
void FDRGN_EXPERT::write_retimer_view_to_fastforward_snapshot() {
    KHD_DESIGN* design = current_design();
    KHD_DATABASE_UTILS db_utils = design->get_database_utils();
    // Meant to hold for this method only and switched off at its end, so a new early return would
    // have to switch it off too.
    cfg_set_on("khd_skip_cached_model_copy");
    for (KHD_PARTITION* partition : design->get_partitions())
        design->set_partition_snapshot(partition, KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::SYNTHESIZED));
    db_utils.set_current_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::ROUTED), false, true);
    db_utils.set_current_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::FASTFORWARD), false, false);
    for (KDB_MODEL* model : design->get_models()) {
        // Only the timing netlist entry is repointed, and the first match ends the search. With no
        // such entry the write below still goes ahead.
        if (model->get_name() != TIMING_NETLIST_MODEL) continue;
        KDB_PATH path = model->get_path();
        path.set_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::FASTFORWARD).to_string());
        model->set_path(path);
        fdrgn_debug(2, "Update TDB_MODEL path: %s\n", path.as_string().c_str());
        break;
    }
    (void)TDB_MANAGER::get()->write_tdb_netlist_to_disk();
    if (db_utils.get_current_snapshot() != KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::FASTFORWARD))
        fail("db_utils.get_current_snapshot() == KHD_SNAPSHOT::FASTFORWARD", __LINE__);
    (void)db_utils.commit_design(true);
    // Goes back through routed and ends in retimed whatever the snapshot was on entry, so a caller
    // must expect retimed to be current afterwards.
    db_utils.set_current_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::ROUTED), false, true);
    db_utils.set_current_snapshot(KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::RETIMED), false, true);
    cfg_set_off("khd_skip_cached_model_copy");
}

// Without a retimer environment there is nothing to do, which counts as success. The two settings,
// both off by default, act independently: one rebuilds the timing view, the other runs the
// retimer, and only the second can make the result false.
bool FDRGN_EXPERT::post_fit_dat_refresh() {
    if (m_env->get_rtm_env() == nullptr) return true;
    if (cfg_is_on("fdrgn_enable_post_fit_dat_refresh", false)) {
        GEN_PROFILER profiler("FDRGN", "Post-Fit DAT Refresh", INT_MAX);
        // Announced first, so that the request below finds the netlist changed and does not settle
        // for the existing view.
        m_env->indicate_that_atom_netlist_is_modified();
        (void)m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                            TDC_ACCESSORIES::INVOKE_MODE_3, TDC_DEFAULT_MODEL_SET,
                                                            false, false, true, true, nullptr, false, false);
    }
    if (cfg_is_on("fitcc_enable_post_route_rtm", false)) return do_retime();
    return true;
}
