/*
 * Applies a fixed sequence of edits to the netlist of the current fitter environment once routing
 * is done. The retimer goes first and can end the step early; the clock-skew, delay-chain,
 * current-strength, PLL, power-up and deskew operations follow in that order. Settings, the device
 * family and the timing state choose which of them run. Their outcomes are printed or dropped, so
 * the returned value comes from the retimer, or is true when that part is skipped.
 */
#include "fitter/fdrgn/fdrgn_postroute_ops.h"

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/rapid_recompile_sys.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/fit/prefit_libs.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdc.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
const int POWER_UP_STEP = 1;

// The first clock-skew operation the settings ask for, or -1.
int clock_skew_operation(FITCC_ENV* env) {
    // The first setting that is on wins: with both delay-chain settings on, the result is 0 and
    // the second is not looked at. Operation 3 also needs timing analysis to be on.
    if (cfg_is_on("fdrgn_post_fit_apply_clk_delay_chain_settings", false)) return 0;
    if (cfg_is_on("fdrgn_post_fit_apply_ksf_clk_delay_chain_settings", false)) return 1;
    if (cfg_is_on("fdrgn_run_prog_clk_skew_optimization", false) && env->tdc_is_on()) return 3;
    return -1;
}

void run_auto_delay_chains(FITCC_ENV* env) {
    // An ECO compile needs both settings on, other compiles only fitcc_run_auto_delay_chain; with
    // neither set nothing runs.
    const bool allowed = !env->get_eco()->is_eco_compile() || cfg_is_on("force_auto_delay_chain_in_eco", false);
    if (!allowed || !cfg_is_on("fitcc_run_auto_delay_chain", false)) return;
    FDRGN_DELAY_CHAIN_OP op(env);
    const bool ok = op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_AUTO_DELAY_CHAIN);
    fdrgn_debug(2, "%s\n", ok ? "* END Auto Delay Chain : SUCCESS!!!" : "* END Auto Delay Chain : FAILED");
}

void run_tx_deskew(FITCC_ENV* env) {
    bool cv_default = true;
    if (RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow()) {
        static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 337555,
                                        "Consider turning on hssi_tx_deskew_op in route fixup in PR");
        record.print_once();
        // In this flow exactly one previous routing network keeps the CV default on; none or two
        // turn it off. The value is only the default handed to cfg_is_on below.
        cv_default = RAPID_RECOMPILE_OP::get_previous_routing_networks().size() == 1;
    }
    const bool cv_on = cfg_is_on("fdrgn_enable_hssi_cv_tx_deskew_op", cv_default);
    const bool br_on = cfg_is_on("fdrgn_enable_hssi_br_tx_deskew_op", true);
    const unsigned family = env->get_base_family_code();
    if (family == FDRGN_FAMILY_BRISA && br_on) {
        HSSI_BR_TX_DESKEW_OP op(env->get_chip_db_entry(), env->get_atom_netlist());
        if (op.init()) op.work();
    } else if (family != FDRGN_FAMILY_DUSKAR && cv_on) {
        HSSI_CV_TX_DESKEW_OP op(env->get_atom_netlist());
        if (op.init()) {
            // Called for its effect, after init has succeeded and before work, so that timing
            // takes in the netlist changes made so far.
            env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                        TDC_ACCESSORIES::INVOKE_MODE_3, 0, false, false, false, false,
                                                        nullptr, false, false);
            op.work();
        }
    }
}

}  // namespace

bool FDRGN_POSTROUTE_OPS::run_route_stage_ops(bool skip_repopulation) {
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr) MSG_INTERNAL_ERROR::report("m_env", "FDRGN", SOURCE_FILE, __LINE__);
    bool result = true;
    if (!skip_repopulation) {
        if (cfg_is_on("fdrgn_router_repop", CUT_DEV_VELP_UTIL::is_velp_device(env->get_cmp(), 0)))
            FDRGN_RETIMER::retimer_merge_velps(env);
        // A false result does not stop the sequence by itself: without a setting error the
        // remaining operations still run, and false is returned at the end.
        result = FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, env);
        // A retiming library the settings name that cannot be used ends the step here.
        if (fdrgn_has_setting_error()) return false;
    }
    env->indicate_that_atom_netlist_is_modified();

    const int skew_operation = clock_skew_operation(env);
    // Operation 0 is a real choice, so the test is for a non-negative value, not a nonzero one.
    if (skew_operation >= 0) {
        FSAC_PROGRAMMABLE_CLOCK_SKEW_OP op(env);
        op.work(skew_operation);
    }
    run_auto_delay_chains(env);

    static FDRGN_HACK_RECORD ram_modes(SOURCE_FILE, __LINE__, "fdrgn", 67229, "Process RAM physical modes for CV");
    ram_modes.print_once();
    CIO::translate_current_strengths(true);

    if (cfg_is_on("fitcc_pll_delay_chain_opt_post_fit", true) &&
        !cfg_is_on("korvane_compile_with_router_fixup", false)) {
        FDRGN_PLL_DELAY_CHAINS_OP op(env);
        (void)op.work(0);
    }
    {
        FSAC_FF_POWER_UP_OP op(env);
        op.work(POWER_UP_STEP);
    }
    if (env->tdc_is_on()) run_tx_deskew(env);
    return result;
}

void FDRGN_POSTROUTE_OPS::reset_rapid_recompile_to_current() { RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current(); }
