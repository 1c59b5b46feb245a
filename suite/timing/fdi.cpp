#include "suite/timing/fdi.h"

#include "suite/base/journal.h"

void FDI_TIMING_MODEL::preload_persistant_default_timing_model() {
    suite::record("FDI_TIMING_MODEL::preload_persistant_default_timing_model");
}

void FDI_TIMING_MODEL::get_timing_model_async(DEV_DEVICE_ENUM device, int kind, DEV_TIMING_MODEL_ENUM model, bool a,
                                              bool b) {
    suite::record("FDI_TIMING_MODEL::get_timing_model_async", static_cast<unsigned>(device), kind,
                  static_cast<unsigned>(model), a, b);
}
