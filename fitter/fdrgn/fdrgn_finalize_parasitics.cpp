#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"

#include "fitter/fdrgn/fdrgn_debug.h"

bool FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = false;

bool FDRGN_FINALIZE_PARASITICS::run(FITCC_ENV*, std::vector<TDB_TIMING_MODEL>, int) {
    fdrgn_debug(2, "FDRGN_FINALIZE_PARASITICS::run: parasitic hold fixing is not built yet\n");
    return true;
}

bool FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(FITCC_ENV*) {
    fdrgn_debug(2, "FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar: not built yet\n");
    return false;
}
