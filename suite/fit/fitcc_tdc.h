#pragma once
// The fitter's delay-calculator utility, made by
// FITCC_ENV::get_tdc_utility_or_create_if_necessary. It keeps the request it
// was made for; the analyses arrive with the timing netlist.
#include <vector>

#include "suite/timing/tdb.h"

class FITCC_TDC_UTILITY {
public:
    FITCC_TDC_UTILITY(int request, int invoke_mode, int timing_model_set, std::vector<TDB_TIMING_MODEL> models)
        : m_request(request), m_invoke_mode(invoke_mode), m_set(timing_model_set), m_models(std::move(models)) {}

    int get_request() const { return m_request; }
    int get_invoke_mode() const { return m_invoke_mode; }
    // The model-set number of the set form; -1 for the list form.
    int get_timing_model_set() const { return m_set; }
    const std::vector<TDB_TIMING_MODEL>& get_timing_models() const { return m_models; }
    // Script "FITCC_TDC_UTILITY::get_had_tdc_init_errors", default false.
    bool get_had_tdc_init_errors() const;

private:
    int m_request;
    int m_invoke_mode;
    int m_set;
    std::vector<TDB_TIMING_MODEL> m_models;
};
