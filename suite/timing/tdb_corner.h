#pragma once
// Corner manager of the timing netlist: the timing models (corners) loaded
// for the current device. One per process (world slot) until the timing
// netlist owns it.
#include <vector>

#include "suite/timing/tdb.h"

class TDB_CORNER_MANAGER {
public:
    static TDB_CORNER_MANAGER* get();
    // The current device's part's timing models in the part's order; empty
    // without a device. Journal "TDB_CORNER_MANAGER::get_loaded_timing_models()".
    std::vector<TDB_TIMING_MODEL> get_loaded_timing_models() const;
};
