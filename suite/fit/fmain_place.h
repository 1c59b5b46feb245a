#pragma once
// The stand-in placer behind FMAIN_VPR_FACADE::place, and periphery planning.
#include <string>

namespace suite {

// Periphery planning, run by hosts before the post-plan operations and by
// create_fitter_netlist -stage plan: every atom that must sit in the
// periphery goes to its constrained site or the first free compatible
// periphery site in gid order; core atoms stay unplaced. False with the
// reason when an atom finds no site.
bool plan_periphery(std::string* error);

}  // namespace suite
