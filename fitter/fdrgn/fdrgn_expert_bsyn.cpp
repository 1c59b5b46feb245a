// Physical resynthesis entry points: one resynthesis step or one post-route
// fix-up iteration through the placer facade, the post-route strategy runs
// of Finalize and the check of incremental timing data against a rebuild.
#include <tcl.h>

#include <cstring>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fit_fakes.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/pflow.h"
#include "suite/legal/lchip.h"
#include "suite/msg/msg.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/sta_debug.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdc.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// Resynthesis strategy of the post-route iterations.
const BSYN_STRATEGY_TYPE BSYN_POST_ROUTE_STRATEGY = static_cast<BSYN_STRATEGY_TYPE>(32);

[[noreturn]] void misuse(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// The verification's timing dumps; their results do not matter.
void eval_dump_script(const char* script) {
    // Dumps need this setting on top of fdrgn_verify_incremental_dat, since verify_incremental_dat
    // returns before its first dump when that one is off.
    if (!cfg_is_on("fdrgn_verify_incremental_dat_dump_dots", false)) return;
    if (Tcl_Interp* interp = vtcl_get_interpreter()) (void)Tcl_Eval(interp, script);
}

}  // namespace

bool FDRGN_EXPERT::bsyn(const char* step) {
    if (m_skip_vpr) misuse("!m_skip_vpr", __LINE__);
    FMAIN_VPR_FACADE* vpr = get_vpr_facade(__LINE__);
    // The placer opens its resynthesis mode once per process and keeps it.
    static bool mode_opened = false;
    if (!mode_opened) {
        mode_opened = true;
        vpr->begin_operation(VPR_MODE_BSYN_STEP);
    }
    vpr->run_bsyn_step(step);
    // Only the step named vpr_postlude runs the expert's own postlude. A null step still goes to
    // the placer, so the null test must come before strcmp.
    if (step != nullptr && std::strcmp(step, "vpr_postlude") == 0) {
        fdrgn_debug(2, "Finished BLE synthesis.\n");
        vpr_postlude(true, m_env->get_netlist_reuse_utility());
    }
    return true;
}

bool FDRGN_EXPERT::bsyn_post_route_fixup_iter(bool first, bool unload_first, bool* out1, bool* out2) {
    *out1 = false;
    *out2 = false;
    const long long start = gen_get_current_time_seconds();

    bool ok = true;
    // A later iteration only resets the rapid-recompile state. The first one prepares by device:
    // row clocks are unrouted on a velp device, otherwise late_place_load runs, the only branch
    // that can set ok to false.
    if (!first) {
        RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current();
    } else if (CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0)) {
        lchip_unroute_rowclocks(m_env->get_chip_db_entry());
    } else {
        ok = PCC_PERIPH_FLOW::late_place_load();
    }

    if (ok) {
        (void)m_env->run_u2b2(m_env->tdc_get_atom_netlist_taint_manager());
        FITCC_INCREMENTAL_UTILITY* incr = m_env->get_netlist_reuse_utility();
        // After a failed prelude the fix-up is skipped and both outputs stay false, but
        // vpr_postlude still runs and receives the failure.
        ok = vpr_prelude(incr);
        if (ok) {
            FMAIN_VPR_FACADE* vpr = get_vpr_facade(__LINE__);
            if (unload_first) vpr->unload();
            vpr->begin_operation(VPR_MODE_FIXUP);
            ok = vpr->run_post_route_fixup(out1, out2);
            vpr->end_operation(VPR_MODE_FIXUP);
        }
        vpr_postlude(ok, incr);
    }
    // Runs on failure too, as does the message below, whose elapsed time covers the preparation,
    // the fix-up and these operations.
    const bool result = do_post_route_ops(ok);
    fdrgn_post_msg(fdrgn_fitter_routing_end_msg(gen_format_elapsed_time(gen_get_current_time_seconds() - start)));
    return result;
}

bool FDRGN_EXPERT::bsyn_post_route_iterations(bool enabled) {
    const int iterations = cfg_get_int_value("bsyn_post_route_iter_cnt", 1);
    if (!enabled) return true;
    // A count of zero or less runs nothing. The leading :: in the body picks the free function
    // over the member bsyn, and checking after each run ties a mismatch to the latest run.
    for (int i = 0; i < iterations; ++i) {
        (void)::bsyn(BSYN_POST_ROUTE_STRATEGY);
        verify_incremental_dat(m_env);
    }
    return true;
}

void FDRGN_EXPERT::verify_incremental_dat(FITCC_ENV* env) {
    if (!cfg_is_on("fdrgn_verify_incremental_dat", false)) return;
    // Both cookies must be taken before the netlist is marked modified below, or they would
    // describe the rebuilt data and the comparison would prove nothing.
    const std::uint64_t incr_tdb = sta_debug_compute_incoming_tdb_netlist_cookie(true);
    const std::uint64_t incr_sta = sta_debug_compute_outgoing_slack_cookie(true);
    sta_debug_remember_last_traversal_settings();
    eval_dump_script("load_package sta_internal; dump_dot sta_dump.before *; report_sdc -file before.sdc_report");

    const std::vector<TDB_TIMING_MODEL> models = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
    // Marking the netlist modified makes the next call, which must reflect netlist changes,
    // rebuild the timing data for the same models that were loaded before.
    env->indicate_that_atom_netlist_is_modified();
    env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                models, false, false, true, true, nullptr, false, false);

    const std::uint64_t full_tdb = sta_debug_compute_incoming_tdb_netlist_cookie(true);
    // The second slack cookie has to be computed under the traversal settings remembered before
    // the rebuild, so that a difference points to the timing data and not to the settings.
    sta_debug_restore_last_traversal_settings_and_refresh();
    const std::uint64_t full_sta = sta_debug_compute_outgoing_slack_cookie(true);
    eval_dump_script("load_package sta_internal; dump_dot sta_dump.after *; report_sdc -file after.sdc_report");

    // The incoming data is compared first: when it differs, the error stops here and the slack
    // comparison is not reached.
    if (incr_tdb != full_tdb) misuse("incr_tdb_cookie == full_tdb_cookie", __LINE__);
    if (incr_sta != full_sta) misuse("incr_sta_cookie == full_sta_cookie", __LINE__);
}
