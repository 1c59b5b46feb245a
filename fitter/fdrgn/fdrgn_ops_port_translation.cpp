// Placeholder until port translation is built.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_ops.h"

bool fdrgn_port_translation_run(FITCC_ENV*) {
    fdrgn_debug(2, "fdrgn_port_translation_run: port translation is not built yet\n");
    return false;
}
