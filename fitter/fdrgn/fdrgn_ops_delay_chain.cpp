// Placeholder until delay chains are built: nothing to read or validate.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_ops.h"

bool fdrgn_delay_chain_run(FITCC_ENV*, int step) {
    fdrgn_debug(2, "fdrgn_delay_chain_run: delay chains are not built yet (step %d)\n", step);
    return true;
}
