// SPaR as one operation: create the pass, run it once, release it.
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_spar.h"

bool fdrgn_spar_run_once() { return FDRGN_SPAR::create()->run(); }
