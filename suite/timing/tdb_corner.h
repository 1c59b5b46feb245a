#pragma once
// Corner manager of the timing netlist: the timing models (corners) loaded
// and the current corner. One per process (world slot); the timing manager
// loads its netlist's corners into it.
#include <vector>

#include "suite/timing/tdb.h"

class TDB_CORNER_MANAGER {
public:
    static TDB_CORNER_MANAGER* get();
    // The corners of the timing netlist in memory; without one, the current
    // device's part's timing models in the part's order (empty without a
    // device). Journal "TDB_CORNER_MANAGER::get_loaded_timing_models()".
    std::vector<TDB_TIMING_MODEL> get_loaded_timing_models() const;
    // Set by the timing manager (empty: no timing netlist); the current
    // corner becomes the first.
    void set_loaded_timing_models(const std::vector<TDB_TIMING_MODEL>& models);
    // The current corner (the default model when nothing is loaded).
    TDB_TIMING_MODEL get_current_corner() const;
    // Makes a loaded corner current and copies its delays into the timing
    // netlist's edge records; false for a corner not loaded.
    bool change_corner(const TDB_TIMING_MODEL& corner);

private:
    friend std::vector<TDB_TIMING_MODEL> tdb_loaded_timing_models();
    std::vector<TDB_TIMING_MODEL> m_loaded;
    int m_current = 0;
};

// get_loaded_timing_models() without the journal entry, for the timing
// libraries' own use.
std::vector<TDB_TIMING_MODEL> tdb_loaded_timing_models();
