#pragma once
// The parasitic hold fixer of Finalize as the run driver sees it. Until it
// is built it fixes nothing and never writes the timing netlist.
#include <vector>

#include "suite/timing/tdb.h"

class FITCC_ENV;

class FDRGN_FINALIZE_PARASITICS {
public:
    // Whether the hold fixer has written the timing netlist in this
    // Finalize run.
    static bool has_written_out_tdb;
    // Post-finalize parasitic hold fixing at the models (none: the loaded
    // ones); whether it succeeded.
    static bool run(FITCC_ENV* env, std::vector<TDB_TIMING_MODEL> models, int mode);
    // The incremental timing update after a SPaR pass; false when it did
    // not run.
    static bool run_incremental_dat_after_spar(FITCC_ENV* env);
};
