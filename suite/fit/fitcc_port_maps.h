#pragma once
// Why the last fill of the port maps (FITCC_ENV::run_u2b2_prefit, run_u2b2,
// run_u2b2_postfit and the refills) failed, for callers that report it.
#include <string>

namespace suite {

// "no device bundle", "no netlist" or "no free pin serves <terminal>" (with
// " (nor <n> other terminal(s))" when more went without); "" after a fill
// that succeeded or before the first.
const std::string& fitcc_port_map_error();

}  // namespace suite
