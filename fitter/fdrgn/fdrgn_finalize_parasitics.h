#pragma once
// Post-route timing repair after Finalize: the incremental timing update
// after SPaR and the parasitic hold fixer, which hangs unused routing wires
// off the trees of nets whose inputs miss hold by a little, so that their
// load adds the missing delay.
#include <vector>

#include "suite/timing/tdb.h"

class FITCC_ENV;
class PTI_LOCAL_ROUTING_ANNOTATOR;

class FDRGN_FINALIZE_PARASITICS {
public:
    // Set when the hold fixer returned early because SPaR gave up: the
    // write-out of the final timing netlist is then skipped. The run driver
    // clears it at the start of Finalize.
    static bool has_written_out_tdb;
    // Post-finalize parasitic hold fixing. The first call passes no corners
    // and start 0: the pass chooses its corners (each listed twice) and
    // calls itself for a second round when it added wires. True when every
    // failure examined in this call and the rounds it started was fixed.
    static bool run(FITCC_ENV* env, std::vector<TDB_TIMING_MODEL> models, int index);
    // The incremental timing update after a SPaR pass; false when it did
    // not run.
    static bool run_incremental_dat_after_spar(FITCC_ENV* env);

private:
    struct SEARCH_STATE;
    // The search of one worker over its slice of the timing nodes.
    static void fix_hold_violations_for_thread(const SEARCH_STATE& state, int t, PTI_LOCAL_ROUTING_ANNOTATOR& annotator);
};
