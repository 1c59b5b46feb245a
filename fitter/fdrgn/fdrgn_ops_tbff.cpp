// The TBFF exports: the settings and the device choose the class.
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_tbff_autoborrow.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/sta_borrow.h"

namespace {
// Internal family code for which the TBFF_OPTIMIZATION_BR classes are used.
constexpr unsigned FAMILY_BRISA = 48;
}  // namespace

// A null env reads as family 0, which selects an analysis-only class.
bool fdrgn_optimize_tbff(FITCC_ENV* env) {
    // Being switched off counts as success, so callers do not stop.
    if (g_fdrgn_disable_optimal_borrow) return true;
    const unsigned family = env != nullptr ? env->get_internal_family_code() : 0;
    const bool allowed = sta_check_if_allow_bafmax_run(env != nullptr ? env->get_cmp() : nullptr, false);
    // Analysis-only mode overrides the family.
    const bool brisa = family == FAMILY_BRISA && !g_fdrgn_tbff_analysis_mode_only;
    if (allowed) {
        if (brisa) {
            TBFF_OPTIMIZATION_BR pass(env);
            pass.run();
        } else {
            TBFF_OPTIMIZATION_ANALYSIS_ONLY pass(env, false);
            pass.run();
        }
    } else if (brisa && g_fdrgn_tbff_fix_up_in_low_effort_mode) {
        // Reached only when the full run is not allowed.
        TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY pass(env);
        pass.run();
    } else {
        // The flag is true here and false on the allowed path.
        TBFF_OPTIMIZATION_ANALYSIS_ONLY pass(env, true);
        pass.run();
    }
    return true;
}

// Picks the class by the same family and mode test as the optimisation, so both work on the same
// kind of pass.
bool fdrgn_revert_tbff(FITCC_ENV* env) {
    if (g_fdrgn_disable_optimal_borrow) return true;
    // Without permission for the run, nothing is reverted.
    if (!sta_check_if_allow_bafmax_run(env != nullptr ? env->get_cmp() : nullptr, false)) return true;
    const unsigned family = env != nullptr ? env->get_internal_family_code() : 0;
    if (family == FAMILY_BRISA && !g_fdrgn_tbff_analysis_mode_only) {
        TBFF_OPTIMIZATION_BR pass(env);
        pass.revert();
    } else {
        TBFF_OPTIMIZATION_ANALYSIS_ONLY pass(env, false);
        pass.revert();
    }
    return true;
}
