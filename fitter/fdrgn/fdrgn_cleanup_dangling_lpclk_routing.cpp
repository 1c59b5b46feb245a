// Placeholder until the periphery-core transfer subsystem is built.
#include "fitter/fdrgn/fdrgn_cleanup_dangling_lpclk_routing.h"

#include "fitter/fdrgn/fdrgn_debug.h"

void fdrgn_cleanup_dangling_lpclk_routing(FITCC_ENV*) {
    fdrgn_debug(2, "fdrgn_cleanup_dangling_lpclk_routing: not built yet\n");
}
