#pragma once
// What the stand-in retiming utility does behind its operations.
#include <vector>

#include "suite/timing/tdb.h"

class CDB_ATOM_NODE;
class FITCC_DESIGN;
class RTM_ENV;

namespace suite {

// The corners the retimer wants: the configured ones, else the timing
// models of the facade's part.
std::vector<TDB_TIMING_MODEL> rtm_timing_models(RTM_ENV* env);

// Whether only the register's data and clock inputs are driven (seen
// through the hierarchy); ties do not count.
bool rtm_drives_only_data_and_clock(const CDB_ATOM_NODE* reg);
// Whether the design holds a locked location constraint of the register
// that names one exact place (false without a design).
bool rtm_has_exact_location_constraint(const FITCC_DESIGN* design, const CDB_ATOM_NODE* reg);

// Moves registers onto routing elements of their routes (see README.md);
// false when the run gives the library nothing to work on.
bool rtm_retime(RTM_ENV* env);

}  // namespace suite
