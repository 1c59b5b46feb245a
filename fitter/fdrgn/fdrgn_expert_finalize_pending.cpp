// Members that Finalize calls and that are built beside it; these stand in
// for them until they are merged.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"

void FDRGN_EXPERT::spar_preamble() { fdrgn_debug(2, "FDRGN_EXPERT::spar_preamble: pending\n"); }

bool FDRGN_EXPERT::final_clock_gate_cleanup() {
    fdrgn_debug(2, "FDRGN_EXPERT::final_clock_gate_cleanup: pending\n");
    return true;
}

void FDRGN_EXPERT::do_post_finalize_ops(bool) { fdrgn_debug(2, "FDRGN_EXPERT::do_post_finalize_ops: pending\n"); }

bool FDRGN_EXPERT::decide_post_route_physical_synthesis(bool&) {
    fdrgn_debug(2, "FDRGN_EXPERT::decide_post_route_physical_synthesis: pending\n");
    return true;
}

bool FDRGN_EXPERT::check_final_lutram_velps() {
    fdrgn_debug(2, "FDRGN_EXPERT::check_final_lutram_velps: pending\n");
    return true;
}

bool FDRGN_EXPERT::check_final_p2c2p_velps() {
    fdrgn_debug(2, "FDRGN_EXPERT::check_final_p2c2p_velps: pending\n");
    return true;
}
