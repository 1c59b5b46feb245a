// Stage members of the driver whose subsystems are not built yet:
// resynthesis succeeds without changing the design and the retimer has no
// timing models.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "suite/timing/tdb.h"

bool FDRGN_EXPERT::run_resyn() {
    fdrgn_debug(2, "FDRGN_EXPERT::run_resyn: resynthesis is not built yet\n");
    return true;
}

std::vector<TDB_TIMING_MODEL> FDRGN_EXPERT::get_retimer_timing_models() { return {}; }

