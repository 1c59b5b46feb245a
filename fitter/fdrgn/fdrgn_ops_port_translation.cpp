/*
 * Runs port translation on a temporary object; completing the run counts as success.
 */
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"

bool fdrgn_port_translation_run(FITCC_ENV* env) {
    FDRGN_PORT_TRANSLATION translation(env);
    translation.run();
    return true;
}
