// Placeholder until SPaR is built.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_ops.h"

bool fdrgn_spar_run_once() {
    fdrgn_debug(2, "fdrgn_spar_run_once: SPaR is not built yet\n");
    return false;
}
