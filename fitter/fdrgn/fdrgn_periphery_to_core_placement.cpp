// Placeholder until the periphery-core transfer placer is built.
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"

#include "fitter/fdrgn/fdrgn_debug.h"

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_uib_esram_c2p() {
    fdrgn_debug(2, "FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_uib_esram_c2p: not built yet\n");
    return true;
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_p2c_c2p_register_placement() {
    fdrgn_debug(2, "FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_p2c_c2p_register_placement: not built yet\n");
    return true;
}
