// Netlist reduction to the fan-in cones of named nodes, wire-LUT removal and
// the power-up and taint settings of one atom.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"

bool parse_reduce(VTCL_ARGS*) {
    ftcl_debug(2, "reduce: not available in this build");
    return false;
}

bool parse_remove_wirelut(VTCL_ARGS*) {
    ftcl_debug(2, "remove_wirelut: not available in this build");
    return false;
}

bool parse_set_powers_up(VTCL_ARGS*) {
    ftcl_debug(2, "set_powers_up: not available in this build");
    return false;
}

bool parse_taint(VTCL_ARGS*) {
    ftcl_debug(2, "taint: not available in this build");
    return false;
}
