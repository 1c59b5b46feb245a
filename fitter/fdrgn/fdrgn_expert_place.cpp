// Place stage: placement pre-processing, the placer run through the placer
// facade between the bracket operations, the post-place operation, global
// route and unloading the placer.
#include <climits>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_resyn.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fitcc_khd_wirelut.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/pflow.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/legal/lchip.h"
#include "suite/msg/msg.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";

// The caller passes its own line number, so the internal error points at the check that failed and
// not at this helper. Since it never returns, code after a call may rely on the condition, as
// get_vpr_facade() does with its pointer.
[[noreturn]] void misuse(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// These families translate ports before placement, not after it.
bool translates_ports_before_placement(unsigned family) {
    // Both place() and place_pre_vpr() ask this question. The two answers must agree, or ports
    // would be translated twice or not at all.
    return family == FDRGN_FAMILY_CORVEL_X || family == FDRGN_FAMILY_BRISA || family == FDRGN_FAMILY_CORVEL;
}

// These families need the clock resources of partial reconfiguration.
bool needs_pr_clocks(unsigned family) { return family == FDRGN_FAMILY_CORVEL || family == FDRGN_FAMILY_CORVEL_X; }

// The periphery placement, then the signal activity when the PDC utility
// asks for extra effort.
bool early_place_load() {
    // Only a failed periphery placement fails this step. A missing PDC utility just means that no
    // activity data is loaded.
    if (!PCC_PERIPH_FLOW::early_place_load()) return false;
    FITCC_PDC_UTILITY* pdc = FMAIN_ENV::get_fmain_pdc_utility();
    if (pdc != nullptr && pdc->extra_effort_pdc_is_on()) pdc->load_signal_activity_data();
    return true;
}

// The debug lines that close a failed placer call.
void explain_failure(const char* call, bool prelude_ok, const char* placer_failure) {
    // A failed prelude takes precedence: placer_failure is printed only when the prelude passed,
    // even if the placer call failed as well.
    fdrgn_debug(2, "Failed in FDRGN_EXPERT::%s() because\n", call);
    fdrgn_debug(2, "%s\n", prelude_ok ? placer_failure : "vpr_prelude failed");
}

}  // namespace

void FDRGN_EXPERT::start_cell_timing_model_load() {
    // The request is asynchronous and nothing is waited for here, so place() issues it ahead of
    // pre-processing to let the load overlap with that work.
    FDI_TIMING_MODEL::get_timing_model_async(DMGR_UTILITY::get_current_device()->get_basic_info()->get_device_enum(), 1,
                                             DMGR_UTILITY::get_loaded_timing_model_enum(1), false, false);
}

FMAIN_VPR_FACADE* FDRGN_EXPERT::get_vpr_facade(int line) {
    FMAIN_VPR_FACADE* vpr = FMAIN_ENV::get_vpr_facade();
    if (vpr == nullptr) misuse("vpr", line);
    return vpr;
}

bool FDRGN_EXPERT::place() {
    // When every partition can skip the fitter, the stage succeeds with no model load,
    // pre-processing, placer run or port translation.
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()) return true;
    start_cell_timing_model_load();
    // The short circuit keeps the placer from running on a netlist whose pre-processing failed.
    const bool ok = place_pre_vpr() && run_vpr(true, false, false, false, VPR_MODE_PLACE);
    // For these families place_pre_vpr() has already translated the ports, so the placer's result
    // is final. For the others translation follows, and only after a successful placement.
    if (translates_ports_before_placement(m_env->get_base_family_code())) return ok;
    return ok && port_translation();
}

bool FDRGN_EXPERT::place_pre_vpr() {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::place_pre_vpr", INT_MAX, "Prefit - Other", "Place Pre-Processing");
    m_env->report_fitter_status(60, 0);

    // The steps run strictly in this order and the first failure skips the rest. The same ok then
    // guards each later step down to resynthesis.
    bool ok = early_place_load() && process_delay_chains_post_fpp() && run_mac_operations() &&
              run_prefit_netlist_check() && prepare_kic() && run_ram_operations() && count_lcells_after_prefit() &&
              CUT_UTIL::validate_location_assignments(m_env->get_chip_db_entry());
    if (translates_ports_before_placement(m_env->get_base_family_code())) ok = ok && port_translation();
    ok = ok && check_raw_iopll_wysiwygs();

    // Off by default. Turning on this setting alone runs early retiming without depopulation,
    // because skip_early_depop defaults to on and has to be switched off too.
    if (cfg_is_on("early_retiming_in_place_pre_vpr", false)) {
        ok = ok && FDRGN_RETIMER::run_prefit_early_retiming_flow(m_env);
        if (!cfg_is_on("skip_early_depop", true) && ok)
            ok = FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(m_cmp, m_env);
    }
    ok = ok && run_resyn() && fixup_fitter_created_lutrom();
    // Reached after a failure as well, so the closing step sees the outcome, and what it returns
    // becomes the result of pre-processing.
    return end_of_preparation(ok);
}

bool FDRGN_EXPERT::run_resyn() { return FDRGN_RESYN_WRAPPER::run(m_cmp, m_env, false); }

bool FDRGN_EXPERT::prepare_kic() {
    FITCC_INCREMENTAL_UTILITY* incr = m_env->get_netlist_reuse_utility();
    // Without a netlist reuse utility there is nothing to prepare, which counts as success.
    if (incr == nullptr) return true;
    const bool ok = incr->create_postfit_rcf();
    fdrgn_debug(2, "prepare_kic %s\n", ok ? "passed" : "failed");
    return ok;
}

// The flags select one placer call, tested in order: all three together give the combined run,
// otherwise place wins over route and route over finalize. For example, (true, true, false) only
// places, while Finalize's (false, true, false, false) routes. The mode goes to the begin/end
// bracket and matters to the choice only when no stage flag is set.
bool FDRGN_EXPERT::run_vpr(bool place, bool route, bool finalize, bool other, int mode) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::run_vpr", INT_MAX, "VPR - Other");
    FITCC_INCREMENTAL_UTILITY* incr = m_env->get_netlist_reuse_utility();
    const bool prelude_ok = vpr_prelude(incr);
    bool ok = prelude_ok;

    // With the placer skipped, the result is that of the prelude alone, and the postlude still
    // runs.
    if (m_skip_vpr) {
        if (prelude_ok) fdrgn_post_msg(fdrgn_fitcc_eco_skip_vpr_on_msg());
    } else if (prelude_ok) {
        GEN_PROFILER run_scope("FDRGN", "run_vpr", INT_MAX, "VPR - Other");
        FMAIN_VPR_FACADE* vpr = get_vpr_facade(__LINE__);
        vpr->begin_operation(mode);
        if (place && route && finalize) {
            ok = vpr->place_route_and_finalize();
        } else if (place) {
            GEN_PROFILER core("FDRGN", "", INT_MAX, nullptr, "Place Core");
            ok = vpr->place();
        } else if (route) {
            GEN_PROFILER core("FDRGN", "", INT_MAX, nullptr, "Route Core");
            vpr->prepare_route();
            ok = vpr->route();
        } else if (finalize) {
            GEN_PROFILER core("FDRGN", "", INT_MAX, nullptr, "Finalize Core");
            vpr->prepare_finalize();
            ok = vpr->finalize();
        } else {
            if (!other) misuse("must run at least one place, route, or finalize", __LINE__);
            if (mode == VPR_MODE_FIXUP) {
                ok = vpr->run_place_fixup_bsyn();
            } else {
                vpr->prepare_fixup_route();
                ok = vpr->route();
            }
        }
        // A failed core call only sets ok, so the bracket opened above is closed on failure too.
        vpr->end_operation(mode);
    }

    if (!ok) explain_failure("run_vpr", prelude_ok, "run_vpr() failed");
    fdrgn_debug(2, "Finished placement and routing.\n");
    // Runs on every path, including a failed prelude, because the prelude may already have hidden
    // locked nodes that must be shown again.
    vpr_postlude(ok, incr);
    return ok;
}

bool FDRGN_EXPERT::vpr_prelude(FITCC_INCREMENTAL_UTILITY* incr) {
    // An ECO compile leaves the reuse data untouched. The results of these calls are dropped, so
    // unlike in prepare_kic() they cannot stop the placer run.
    if (!m_is_eco_compile && incr != nullptr) {
        if (incr->is_empty_flow_enabled()) incr->hide_locked_nodes(nullptr);
        (void)incr->create_postfit_rcf();
        (void)incr->save_rcf_for_retry();
    }
    if (cfg_is_on("fitcc_destroy_softlocks_before_vpr", true)) m_design->destroy_all_softlocked_constraints(false);

    const bool ok = FITCC_KHD_WIRELUT::constrain_wireluts(m_env->get_internal_family_code());
    // Clock set-up is reached only for the families that need it, and only once the wirelut
    // constraints succeeded; otherwise that earlier result is returned as it is.
    if (!needs_pr_clocks(m_env->get_base_family_code()) || !ok) return ok;
    const bool clocks_ok = CCLK::init_pr();
    if (!clocks_ok) fdrgn_debug(2, "CCLK::init_pr failed in vpr_prelude\n");
    return clocks_ok;
}

void FDRGN_EXPERT::vpr_postlude(bool ok, FITCC_INCREMENTAL_UTILITY* incr) {
    fdrgn_update_regtest_status("KFIT_VPR_STATUS", ok);
    if (incr != nullptr) incr->show_locked_nodes(ok, false);
}

bool FDRGN_EXPERT::post_place_operation() {
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()) return true;
    return run_post_place_operation();
}

bool FDRGN_EXPERT::run_post_place_operation() {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::run_post_place_operation", INT_MAX, "VPR - Other");
    FITCC_INCREMENTAL_UTILITY* incr = m_env->get_netlist_reuse_utility();
    const bool prelude_ok = vpr_prelude(incr);
    // run_vpr() accepts the skip setting, but this operation has no skipping path and treats it as
    // an internal error.
    if (m_skip_vpr) misuse("!m_skip_vpr", __LINE__);

    bool placer_ok = false;
    {
        GEN_PROFILER run_scope("FDRGN", "run_post_place_operation", INT_MAX);
        FMAIN_VPR_FACADE* vpr = get_vpr_facade(__LINE__);
        // The placer's own bracket: it is opened here and never closed.
        vpr->begin_operation(VPR_MODE_POST_PLACE);
        placer_ok = vpr->post_place_operation();
    }
    // The placer call above does not depend on the prelude's result, so both have to be combined
    // here.
    const bool ok = prelude_ok && placer_ok;
    if (!ok) explain_failure("run_post_place_operation", prelude_ok, "post_place_operation() failed");
    fdrgn_debug(2, "Finished post placement operation.\n");
    vpr_postlude(ok, incr);
    return ok;
}

bool FDRGN_EXPERT::global_route() { return get_vpr_facade(__LINE__)->global_route(); }

void FDRGN_EXPERT::unload_vpr() {
    fdrgn_debug(2, "Unloading VPR.\n");
    // A missing facade is accepted, unlike in get_vpr_facade(), so unloading can be repeated;
    // Finalize may do so after SPaR and again near its end.
    if (FMAIN_VPR_FACADE* vpr = FMAIN_ENV::get_vpr_facade()) {
        vpr->unload();
        delete vpr;
        // Clearing the registered pointer right after the delete keeps later lookups from getting
        // a destroyed facade.
        FMAIN_ENV::clear_vpr_facade();
    }
    // These two resets happen even when there was no facade to unload.
    PTI_DEM::shutdown();
    RAPID_RECOMPILE_OP::reset_hint_db();
}
