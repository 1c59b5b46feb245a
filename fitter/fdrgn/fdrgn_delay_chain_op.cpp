// Placeholder until delay chains are built: nothing to read or validate.
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"

#include "fitter/fdrgn/fdrgn_debug.h"

bool FDRGN_DELAY_CHAIN_OP::work(DELAY_CHAIN_STEP step) {
    fdrgn_debug(2, "FDRGN_DELAY_CHAIN_OP::work: delay chains are not built yet (step %d)\n", static_cast<int>(step));
    return true;
}

bool fdrgn_auto_delay_chain_work(FITCC_ENV*) { return true; }
