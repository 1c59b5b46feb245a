#pragma once
// Cell-delay data library: loading of cell timing models. Recording: the
// calls are journalled and load nothing.
#include "suite/dev/dev.h"

class FDI_TIMING_MODEL {
public:
    // Journal "FDI_TIMING_MODEL::preload_persistant_default_timing_model()".
    static void preload_persistant_default_timing_model();
    // Starts loading a model in the background; the caller never waits.
    // Journal "FDI_TIMING_MODEL::get_timing_model_async(<device>, <kind>, <model>, <b>, <b>)".
    static void get_timing_model_async(DEV_DEVICE_ENUM device, int kind, DEV_TIMING_MODEL_ENUM model, bool a, bool b);
};
