#pragma once
// The fitter's delay-calculator utility, made by
// FITCC_ENV::get_tdc_utility_or_create_if_necessary. Making it builds the
// timing netlist of the open design (request 0), or reads it (request 2:
// the current snapshot's timing.json when it holds the design's cookie,
// else a build), and runs the setup and hold analysis at every corner.
#include <cstdint>
#include <vector>

#include "suite/timing/tdb.h"

class FITCC_TDC_UTILITY {
public:
    // Corners: the models given, else those of the model-set number (the
    // corner manager's loaded models, the part's without a netlist). A
    // constraints error is posted and remembered (get_had_tdc_init_errors).
    FITCC_TDC_UTILITY(int request, int invoke_mode, int timing_model_set, std::vector<TDB_TIMING_MODEL> models);
    // Drops the timing netlist it made, unless a later build replaced it.
    ~FITCC_TDC_UTILITY();
    FITCC_TDC_UTILITY(const FITCC_TDC_UTILITY&) = delete;
    FITCC_TDC_UTILITY& operator=(const FITCC_TDC_UTILITY&) = delete;

    int get_request() const { return m_request; }
    int get_invoke_mode() const { return m_invoke_mode; }
    // The model-set number of the set form; -1 for the list form.
    int get_timing_model_set() const { return m_set; }
    const std::vector<TDB_TIMING_MODEL>& get_timing_models() const { return m_models; }
    // Script "FITCC_TDC_UTILITY::get_had_tdc_init_errors", default
    // had_analysis_errors() (a constraints error, no design or device).
    bool get_had_tdc_init_errors() const;
    // Whether the timing netlist came from the snapshot's disk copy.
    bool was_read_from_disk() const { return m_read; }
    // Whether making it found no design, device or constraints to analyse.
    bool had_analysis_errors() const { return m_analysis_errors; }
    // ---- retiming ----
    // The retimer is about to read this utility's timing view. Journal
    // "FITCC_TDC_UTILITY::prepare_for_retiming()".
    void prepare_for_retiming();
    bool is_prepared_for_retiming() const { return m_prepared_for_retiming; }
    // ---- end retiming ----
    // ---- quick analysis (suite/fit/fitcc_resyn.cpp) ----
    // Setup (or with hold, hold) on the current corner over the timing
    // netlist in memory, whose edge records hold the current corner's
    // delays; the worst slack of that analysis goes into every edge. False
    // without a timing netlist. Journal
    // "FITCC_TDC_UTILITY::perform_quick_timing_analysis(<b>)".
    bool perform_quick_timing_analysis(bool hold);
    // ---- end quick analysis ----

private:
    int m_request;
    int m_invoke_mode;
    int m_set;
    std::vector<TDB_TIMING_MODEL> m_models;
    bool m_read = false;
    bool m_analysis_errors = false;
    bool m_prepared_for_retiming = false;
    std::uint64_t m_generation = 0;
};

// While one exists, delay calculators that are made build the timing
// netlist in retimer mode (the retimer's view of the design). Nests.
// Journal "FITCC_TDC_RETIMER_MODE::FITCC_TDC_RETIMER_MODE()" and
// "FITCC_TDC_RETIMER_MODE::~FITCC_TDC_RETIMER_MODE()".
class FITCC_TDC_RETIMER_MODE {
public:
    FITCC_TDC_RETIMER_MODE();
    ~FITCC_TDC_RETIMER_MODE();
    FITCC_TDC_RETIMER_MODE(const FITCC_TDC_RETIMER_MODE&) = delete;
    FITCC_TDC_RETIMER_MODE& operator=(const FITCC_TDC_RETIMER_MODE&) = delete;

    static bool is_active();
};
