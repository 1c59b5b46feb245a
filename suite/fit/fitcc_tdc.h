#pragma once
// The fitter's delay-calculator utility, made by
// FITCC_ENV::get_tdc_utility_or_create_if_necessary. Making it builds the
// timing netlist of the open design (request 0), or reads it (request 2:
// the current snapshot's timing.json when it holds the design's cookie,
// else a build), and runs the setup and hold analysis at every corner.
#include <cstdint>
#include <vector>

#include "suite/timing/tdb.h"

class CDB_ATOM_NODE;
class FITCC_ENV;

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
    // ---- slack estimation of periphery-core transfers ----
    // Hold on the current corner, as perform_quick_timing_analysis(true).
    // Journal "FITCC_TDC_UTILITY::perform_quick_min_timing_analysis()".
    bool perform_quick_min_timing_analysis();
    // Gives the interconnect edge into the atom's input terminal (port type,
    // literal index) these maximum and minimum delays at the current corner;
    // they hold until the timing netlist is built again. False when there is
    // no timing netlist, terminal or edge. Journal
    // "FITCC_TDC_UTILITY::annotate_delays_of_connection(<atom>, <port>, <index>, <max>, <min>)".
    bool annotate_delays_of_connection(const CDB_ATOM_NODE* atom, int port_type, int literal_index, int max_ps,
                                       int min_ps);
    // The slack in ps of the interconnect edge into the atom's input
    // terminal, from the last analysis on the current corner (a quick
    // analysis: its kind); 2147483647 when the terminal is untimed or
    // unconstrained. A test-API override of the terminal wins.
    int get_iterm_slack(const CDB_ATOM_NODE* atom, int port_type, int literal_index) const;
    // The corners a model-set number asks for: 0 the part's default slow
    // corner, 5 that and its fast corner; other numbers every loaded corner.
    // The utility times at least these, with the first current.
    static std::vector<TDB_TIMING_MODEL> get_timing_models_of_set(int timing_model_set);
    // ---- end slack estimation of periphery-core transfers ----
    // ---- annotated timing model ----
    // The corner the next quick analyses time: 0 the part's default slow
    // corner, 1 its fast one (set 5's two models; the slow one when the
    // fast one is not loaded), made current through the corner manager.
    // False for another model or when the corner is not loaded. Journal
    // "FITCC_TDC_UTILITY::switch_annotated_timing_model(env|null, <model>) -> <b>".
    static bool switch_annotated_timing_model(FITCC_ENV* env, int model);
    // ---- end annotated timing model ----

private:
    // The quick analysis without its journal entry.
    bool run_quick_analysis(bool hold);

    int m_request;
    int m_invoke_mode;
    int m_set;
    std::vector<TDB_TIMING_MODEL> m_models;
    bool m_read = false;
    bool m_analysis_errors = false;
    bool m_prepared_for_retiming = false;
    std::uint64_t m_generation = 0;
};

// The delay pass from routing and the pads' current settings: the timing
// netlist in memory gets its interconnect delays again from the design as
// it is now (edges, ids and flags stay) and its analysis runs again. False
// without a timing netlist. Journal
// "fitcc_re_annotate_delay_with_full_routing_information(env|null, <b>) -> <b>".
class FITCC_ENV;
bool fitcc_re_annotate_delay_with_full_routing_information(FITCC_ENV* env, bool flag);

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

// ---- test API: slack overrides ----
namespace suite {
// The slack get_iterm_slack answers for one input terminal (atom id, port
// type, literal index), whatever the analysis says; dropped at world reset.
void tdc_set_iterm_slack_override(std::uint32_t atom_id, int port_type, int literal_index, int slack_ps);
}  // namespace suite
// ---- end test API: slack overrides ----
