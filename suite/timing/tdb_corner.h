#pragma once
// Corner manager of the timing netlist: the timing models (corners) loaded
// and the current corner. One per process (world slot); the timing manager
// loads its netlist's corners into it.
#include <memory>
#include <utility>
#include <vector>

#include "suite/timing/tdb.h"

// The corner manager's own handle of a loaded corner (its internal corner),
// valid until the loaded corners change.
class TDB_BORROW_DB;

class TDB_CORNER {
public:
    const TDB_TIMING_MODEL& get_timing_model() const { return m_model; }
    // The corner's index in the timing netlist's side arrays and analysis.
    int get_index() const { return m_index; }

private:
    friend class TDB_CORNER_MANAGER;
    TDB_CORNER(int index, const TDB_TIMING_MODEL& model) : m_index(index), m_model(model) {}
    int m_index;
    TDB_TIMING_MODEL m_model;
};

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
    // Forgets the loaded corners (before other corners are read in).
    // Journal "TDB_CORNER_MANAGER::clear()".
    void clear();
    // The current corner (the default model when nothing is loaded).
    TDB_TIMING_MODEL get_current_corner() const;
    // Makes a loaded corner current and copies its delays into the timing
    // netlist's edge records; false for a corner not loaded.
    bool change_corner(const TDB_TIMING_MODEL& corner);
    // Whether the model is among the loaded corners, and its handle (null
    // when it is not).
    bool has_corner(const TDB_TIMING_MODEL& model) const { return get_internal_corner(model) != nullptr; }
    TDB_CORNER* get_internal_corner(const TDB_TIMING_MODEL& model) const;
    // ---- models and their corners ----
    // Each loaded (not erased) corner's model with its handle, in the loaded
    // order; empty without loaded corners.
    std::vector<std::pair<TDB_TIMING_MODEL, const TDB_CORNER*>> models_and_corners() const;
    // ---- end models and their corners ----
    // ---- erased corners (suite/timing/tdb_corner_disk.cpp) ----
    // Drops a loaded corner from memory (its delays stay on disk): it leaves
    // the loaded list until change_corner makes it current again, which
    // loads it back. False for a corner not loaded. Journal
    // "TDB_CORNER_MANAGER::erase_corner(<model>)".
    bool erase_corner(const TDB_TIMING_MODEL& corner);
    bool is_erased(const TDB_TIMING_MODEL& corner) const;
    // ---- end erased corners ----
    // The borrow database of a loaded corner (sta_borrow.h); it lives with
    // the corner's model, across rebuilds. Null for a null corner.
    TDB_BORROW_DB* get_current_borrow_db(const TDB_CORNER* corner) const;

private:
    friend std::vector<TDB_TIMING_MODEL> tdb_loaded_timing_models();
    std::vector<TDB_TIMING_MODEL> m_loaded;
    std::vector<std::unique_ptr<TDB_CORNER>> m_corners;  // one per loaded model
    int m_current = 0;
    std::vector<TDB_TIMING_MODEL> m_erased;
};

// get_loaded_timing_models() without the journal entry, for the timing
// libraries' own use.
std::vector<TDB_TIMING_MODEL> tdb_loaded_timing_models();
