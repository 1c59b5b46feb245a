/*
 * Journals the two static periphery steps and answers each from its script, which is read afresh
 * on every call.
 */
#include "suite/fit/pflow_regpack_tmp.h"

#include "suite/base/journal.h"

bool PCC_PERIPH_FLOW::pre_regpack() {
    suite::record("PCC_PERIPH_FLOW::pre_regpack");
    return suite::script_bool("PCC_PERIPH_FLOW::pre_regpack", true);
}

bool PCC_PERIPH_FLOW::post_plan_rerun_fpp() {
    suite::record("PCC_PERIPH_FLOW::post_plan_rerun_fpp");
    return suite::script_bool("PCC_PERIPH_FLOW::post_plan_rerun_fpp", true);
}
