// Placeholder until retiming support is built.
#include "fitter/fdrgn/fdrgn_retimer.h"

#include "fitter/fdrgn/fdrgn_debug.h"

namespace {

bool not_built(const char* operation) {
    fdrgn_debug(2, "FDRGN_RETIMER::%s: retiming support is not built yet\n", operation);
    return true;
}

}  // namespace

// ---- depopulation and the restriction report -------------------------------

bool FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(CMP_FACADE*, FITCC_ENV*) {
    return not_built("depopulate_netlist_for_retiming_flow");
}

bool FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV*) { return not_built("force_depop_ffs_for_velp"); }

bool FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV*) {
    return not_built("generate_vela_reg_restriction_report");
}

// ---- early retiming --------------------------------------------------------

bool FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV*) { return not_built("run_prefit_early_retiming_flow"); }

// ---- repopulation and merging ----------------------------------------------

void FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV*) { not_built("retimer_merge_velps"); }

bool FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(bool, FITCC_ENV*) {
    return not_built("retimer_prep_update_netlist_for_depopulation");
}

// ---- periphery-core transfer registers -------------------------------------

bool FDRGN_RETIMER::dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV*) {
    return not_built("dedicated_depop_repop_for_p2c2p_velp");
}
