// Temporary: the parasitic hold fixer's entry point comes with the Finalize
// stage's placeholders; until then the post-finalize operations call this one,
// which does what that placeholder does.
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/timing/tdb.h"

class FITCC_ENV;

bool fdrgn_pending_finalize_parasitics_run(FITCC_ENV*, std::vector<TDB_TIMING_MODEL>, int) {
    fdrgn_debug(2, "FDRGN_FINALIZE_PARASITICS::run: parasitic hold fixing is not built yet\n");
    return true;
}
