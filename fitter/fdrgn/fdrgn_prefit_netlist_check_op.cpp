/*
 * Combines the general netlist check with the LUT-RAM checks of certain families into one pass or
 * fail answer, and reports it through debug messages. The object keeps only the environment
 * pointer it was given.
 */
#include "fitter/fdrgn/fdrgn_prefit_netlist_check_op.h"

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/dev/dev_family.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/msg/msg.h"

namespace {
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_prefit_netlist_check_op";
// Family trait of devices whose LUT-RAMs need the prefit checks.
const int FAMILY_TRAIT_PREFIT_LUTRAM_CHECK = 152;
}  // namespace

FDRGN_PREFIT_NETLIST_CHECK_OP::FDRGN_PREFIT_NETLIST_CHECK_OP(FITCC_ENV* env) : m_env(env) {
    if (m_env == nullptr) MSG_INTERNAL_ERROR::report("m_env!=0", "FDRGN", SOURCE_FILE, __LINE__);
}

bool FDRGN_PREFIT_NETLIST_CHECK_OP::work() {
    fdrgn_debug(2, "FDRGN_PREFIT_NETLIST_CHECK_OP: Starting...\n");
    FSAC_NETLIST_CHECK_OP check(m_env);
    bool ok = check.netlist_is_ok();
    // The LUT-RAM checks run only after the general check has passed, and their answer then
    // replaces it. The family comes from the global environment, not from m_env.
    if (ok && DEV_FAMILY_MANAGER::test_trait_of(FITCC_ENV::get_env()->get_internal_family_code(),
                                                FAMILY_TRAIT_PREFIT_LUTRAM_CHECK))
        ok = FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks();
    if (ok) {
        fdrgn_debug(2, "FDRGN_PREFIT_NETLIST_CHECK_OP: Netlist is OK.\n");
    } else {
        fdrgn_debug(2, "FDRGN_PREFIT_NETLIST_CHECK_OP: Netlist is broken.\n");
        // Only a message: no repair follows, and the caller gets false.
        fdrgn_debug(2, "FDRGN_PREFIT_NETLIST_CHECK_OP: We can rebuild it. We have the technology.\n");
        fdrgn_debug(2, "Netlist consistency check failed.\n");
    }
    fdrgn_debug(2, "FDRGN_PREFIT_NETLIST_CHECK_OP: Done.\n");
    return ok;
}
