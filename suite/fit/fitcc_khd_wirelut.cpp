#include "suite/fit/fitcc_khd_wirelut.h"

#include "suite/base/journal.h"

bool FITCC_KHD_WIRELUT::constrain_wireluts(unsigned family) {
    return suite::record_bool("FITCC_KHD_WIRELUT::constrain_wireluts", true, family);
}

void FITCC_KHD_WIRELUT::backannotate_wireluts() { suite::record("FITCC_KHD_WIRELUT::backannotate_wireluts"); }
