// Stage members of the driver whose subsystems are not built yet:
// resynthesis succeeds without changing the design.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"

bool FDRGN_EXPERT::run_resyn() {
    fdrgn_debug(2, "FDRGN_EXPERT::run_resyn: resynthesis is not built yet\n");
    return true;
}

