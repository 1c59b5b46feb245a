#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"

bool FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = false;
