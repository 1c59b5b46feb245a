#pragma once
// What the stand-in retiming utility does behind its operations.
#include <vector>

#include "suite/timing/tdb.h"

class RTM_ENV;

namespace suite {

// The corners the retimer wants: the configured ones, else the timing
// models of the facade's part.
std::vector<TDB_TIMING_MODEL> rtm_timing_models(RTM_ENV* env);

// Moves registers onto routing elements of their routes (see README.md);
// false when the run gives the library nothing to work on.
bool rtm_retime(RTM_ENV* env);

}  // namespace suite
