// Placeholder until MAC sign extension is built.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_ops.h"

bool fdrgn_mac_sign_extension_run(FITCC_ENV*) {
    fdrgn_debug(2, "fdrgn_mac_sign_extension_run: MAC sign extension is not built yet\n");
    return false;
}
