// Stages of the driver whose steps are not built yet. Each succeeds without
// changing the design, so that the fitter flow can run from initialisation
// to shut-down.
#include "fitter/fdrgn/fdrgn_expert.h"

bool FDRGN_EXPERT::finalize() { return true; }
