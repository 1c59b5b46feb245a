// Route stage: the placer's route run and the post-route operations, with
// the part that Finalize shares.
#include <climits>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/base/mem.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fitcc_khd_wirelut.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/pflow.h"
#include "suite/fit/postroute_ops.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

// Routes the design and then brings its checks, directives, timing view and stored routing up to
// date. route collects the success of the steps before VPR in one flag, runs VPR only if it holds,
// and passes the outcome to do_post_route_ops. That method reports status and takes dumps after a
// failure as well, but does the checking, directive and timing work only on success. Pushing the
// routing to the partitions comes last, once the post-route work is finished.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// Timing-model set of the delay calculator when the retimer names none.
const int TDC_DEFAULT_MODEL_SET = 5;

[[noreturn]] void misuse(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Some partition of the current design has no routing yet.
bool some_partition_lacks_routing() {
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design("") : nullptr;
    // No open design counts as nothing lacking, so route then decides on the BBIC test alone.
    if (design == nullptr) return false;
    for (KHD_PARTITION* partition : design->get_partitions())
        if (!partition->has_routing()) return true;
    return false;
}

// Takes the caller's line number, so the error points at the place that needed the bundle and not
// at this helper.
DBCM_BUNDLE* bundle_or_die(int line) {
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr) misuse("bundle != NULL", line);
    return bundle;
}

}  // namespace

// An earlier failure does not return early: it keeps VPR from starting, and the post-route
// operations, the partition test and the end message still run. The result is that of the steps up
// to and including VPR.
bool FDRGN_EXPERT::route() {
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()) return true;
    const long long start = gen_get_current_time_seconds();
    int mode = VPR_MODE_ROUTE_OR_FINALIZE;
    const bool fixup = RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow();
    start_cell_timing_model_load();

    bool ok = true;
    if (FITCC_INCREMENTAL_UTILITY* incr = m_env->get_netlist_reuse_utility()) {
        bool changed = false;
        bool ports_changed = false;
        ok = incr->process_postfit_lumiscope_assignments_if_necessary(&changed, &ports_changed);
        // A port change implies a netlist change, so ports_changed without changed is an internal
        // error. Otherwise the ports are translated before the router runs.
        if (ports_changed) {
            if (!changed) misuse("netlist_changed", __LINE__);
            (void)port_translation();
        }
    }
    if (fixup) {
        ok = ok && PCC_PERIPH_FLOW::late_place_load();
        // Only the bsyn variant of the fix-up flow gets the fix-up mode; its other runs use the
        // ordinary route mode.
        mode = RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn() ? VPR_MODE_FIXUP : VPR_MODE_ROUTE_OR_FINALIZE;
    }
    (void)m_env->run_u2b2(m_env->tdc_get_atom_netlist_taint_manager());

    // The fix-up flag goes in twice, once inverted: a fix-up run passes false, false, false, true
    // and an ordinary one false, true, false, false.
    const bool vpr = ok && run_vpr(false, !fixup, false, fixup, mode);
    if (cfg_is_on("fdrgn_route_unload_vpr_after_run_vpr", true)) {
        fdrgn_debug(2, "Unloading VPR in route after run_vpr.\n");
        // Unloaded only: Finalize still runs on this facade.
        if (FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade()) facade->unload();
    }
    const bool result = do_post_route_ops(vpr);

    const bool lacking = some_partition_lacks_routing();
    // The device's family enumeration, not the base family code.
    const unsigned family = DMGR_UTILITY::get_current_device()->get_basic_info()->get_family_enum();
    // With BBIC active the push happens on any device. Otherwise it takes both a partition without
    // routing and one of the two families, so a Corvel design whose partitions are all routed is
    // not pushed.
    if (fdrgn_bbic_is_active() || (lacking && (family == FDRGN_FAMILY_CORVEL || family == FDRGN_FAMILY_CORVEL_X)))
        bbic_push_routing_to_partitions();

    fdrgn_post_msg(fdrgn_fitter_routing_end_msg(gen_format_elapsed_time(gen_get_current_time_seconds() - start)));
    return result;
}

// Does not change the verdict: ok comes back as it was passed in, and the results of the delay
// chain work, the checks and the directive generator are dropped.
bool FDRGN_EXPERT::do_post_route_ops(bool ok) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::do_post_route_ops", INT_MAX, "Postfit - Other",
                          "Route Post-Processing");
    fdrgn_debug(2, "Performing all post place and route operations...\n");
    dump_netlist("fitcc_dump_netlist_before_fitter_post_operations", "before_fitter_post_operations");
    m_env->report_fitter_status(0, 2);
    // A precondition rather than a use: the environment must hold a netlist reuse utility by now,
    // and null ends in an internal error.
    if (m_env->get_netlist_reuse_utility() == nullptr) misuse("incremental_utility != 0", __LINE__);

    fdrgn_debug(2, "FDRGN_EXPERT::fitter_post_operations()\n");
    MEM_MANAGER::check_memory_guards();
    const bool velp = CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0);
    if (velp) {
        m_env->enable_u2b2_routing(true);
        // Done whatever ok says, so a later request that must reflect netlist changes does not
        // settle for the old timing view.
        m_env->indicate_that_atom_netlist_is_modified();
    }
    generate_single_pti_dump_design_snapshot();
    if (ok && velp && cfg_is_on("fdrgn_enable_post_repop_auto_dc", true)) (void)fdrgn_auto_delay_chain_work(m_env);

    if (ok) {
        // Off by default. When on, the post-fit step comes before the check, so the check works on
        // its outcome unless the rebuild setting is switched off.
        if (cfg_is_on("fdrgn_fit_route_ending_run_u2b2_postfit", false)) {
            if (cfg_is_on("fitcc_rebuild_u2b_bcm_netlist", true)) (void)m_env->run_u2b2_postfit();
            if (cfg_is_on("u2b2_run_post_fit_checks", true)) {
                U2B2_CHECK_OP check(bundle_or_die(__LINE__));
                (void)check.work(m_env->get_chip_db_entry());
            }
        }
        if (cfg_is_on("u2b2_generate_a2c_directives", true)) {
            DBCM_BUNDLE* bundle = bundle_or_die(__LINE__);
            // The generator belongs to this block, which deletes it after a single run.
            A2C_DIRECTIVE_GENERATOR* generator =
                A2C_DIRECTIVE_GENERATOR::create(m_env->get_base_family_code(), m_env->get_chip_db_entry(), bundle);
            (void)generator->generate_directives();
            delete generator;
        }
        // Only the default depends on the design: on for a supported device with the retimer
        // enabled, off otherwise. An explicit setting overrides it either way.
        const bool rebuild_default =
            CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 1) && CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(m_cmp);
        if (cfg_is_on("fdrgn_fit_route_ending_tdc_rebuild", rebuild_default)) {
            const std::vector<TDB_TIMING_MODEL> models = get_retimer_timing_models();
            // Same choice as in retime: the models the library names, else the default set.
            if (models.empty())
                m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                              TDC_ACCESSORIES::INVOKE_MODE_3, TDC_DEFAULT_MODEL_SET,
                                                              false, false, false, false, nullptr, false, false);
            else
                m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                              TDC_ACCESSORIES::INVOKE_MODE_3, models, false, false,
                                                              false, false, nullptr, false, false);
        }
    }
    do_common_post_route_post_finalize_ops(ok);
    MEM_MANAGER::check_memory_guards();
    m_env->report_fitter_status(95, 2);
    return ok;
}

// Wireluts are back-annotated only after success, but the routing preservation cache is given the
// outcome both ways, so this has to be called after a failure too.
void FDRGN_EXPERT::do_common_post_route_post_finalize_ops(bool ok) {
    GEN_PROFILER profiler("FDRGN", "do_common_post_route_post_finalize_ops", INT_MAX);
    if (ok) FITCC_KHD_WIRELUT::backannotate_wireluts();
    FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(ok);
}
