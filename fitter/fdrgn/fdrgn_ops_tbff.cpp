// Placeholder until TBFF pulse-width optimisation is built.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_ops.h"

bool fdrgn_optimize_tbff(FITCC_ENV*) {
    fdrgn_debug(2, "fdrgn_optimize_tbff: TBFF pulse-width optimisation is not built yet\n");
    return false;
}

bool fdrgn_revert_tbff(FITCC_ENV*) {
    fdrgn_debug(2, "fdrgn_revert_tbff: TBFF pulse-width optimisation is not built yet\n");
    return false;
}
