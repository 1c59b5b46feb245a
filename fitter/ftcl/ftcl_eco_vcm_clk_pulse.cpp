// Clock-pulse atoms on a routed clock: insertion and their routing.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"

bool parse_insert_clk_pulse(VTCL_ARGS*) {
    ftcl_debug(2, "insert_clk_pulse: not available in this build");
    return false;
}

bool parse_route_clk_pulse(VTCL_ARGS*) {
    ftcl_debug(2, "route_clk_pulse: not available in this build");
    return false;
}

bool ftcl_eco_route_clk_pulse(CDB_ATOM_NODE*, CDB_RE_ROUTING_MODIFIER*) { return false; }
