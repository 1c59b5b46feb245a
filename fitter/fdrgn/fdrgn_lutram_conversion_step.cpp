/*
 * Runs the RAM library's LUT-RAM conversion at planning time, unless the setting read at
 * construction or the Corvel family defers it to the place stage. The power optimisation for
 * Duskar does not depend on that choice: when the conversion is skipped, the result starts out
 * true and the optimisation can still run.
 */
#include "fitter/fdrgn/fdrgn_lutram_conversion_step.h"

#include <climits>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/prefit_libs.h"

FDRGN_LUTRAM_CONVERSION_STEP::FDRGN_LUTRAM_CONVERSION_STEP(FITCC_ENV* env)
    : m_env(env), m_convert_at_plan(cfg_is_on("fdrgn_perform_lutram_conversion_at_plan", true)) {}

bool FDRGN_LUTRAM_CONVERSION_STEP::run() {
    GEN_PROFILER profiler("FDRGN", "Lutram Conversion", INT_MAX);
    // Read once per process: later runs keep the first value.
    static const bool ram_power_opt = cfg_is_on("fdrgn_perform_dk_ram_power_opt", true);
    const unsigned family = m_env->get_base_family_code();

    bool convert = true;
    if (!m_convert_at_plan) {
        fdrgn_debug(2, "Skipping lutram conversion in plan, will run it during ram clustering in place stage\n");
        convert = false;
    } else if (family == FDRGN_FAMILY_CORVEL) {
        fdrgn_debug(
            2, "For corvel, Skipping lutram conversion in plan, will run it during ram clustering in place stage\n");
        convert = false;
    }

    FRAMS frams;
    bool ok = true;
    if (convert) ok = frams.perform_lutram_conversion(m_env);
    // After a failed conversion the short-circuit keeps the power optimisation from running, and
    // run() returns false.
    if (ram_power_opt && family == FDRGN_FAMILY_DUSKAR && m_env->tdc_is_on())
        ok = ok && FRAMS::perform_ram_power_opt(m_env);
    return ok;
}
