// Rerouting one connection, and the reroute trial loop of the test words.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"

bool parse_reroute(const std::string&) {
    ftcl_debug(2, "reroute: not available in this build");
    return false;
}

bool ftcl_eco_reroute_action(FTCL_ECO_VCM*, CDB_ATOM_ITERM*) { return false; }

std::vector<CDB_ATOM_LOGICAL_PORT> ftcl_eco_collect_reroute_candidates(FTCL_ECO_ITERM_FILTER) { return {}; }

void ftcl_eco_reroute_candidates(std::uint32_t, FTCL_ECO_ITERM_FILTER) {}
