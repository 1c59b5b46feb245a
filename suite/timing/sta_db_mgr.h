#pragma once
// The static timing analysis library's entry points for a whole-design
// analysis: its database manager (the timing manager's netlist and slack
// calculators), the relevant timing models of a compilation, the corners
// and path kinds to analyse, and the full timing update.
#include <vector>

#include "suite/timing/tdb.h"

class CMP_FACADE;
class STA_SLACK_CALCULATOR;
class STA_TIMER_ENGINE;

// Which paths a corner's analysis times: long (setup), short (hold), both.
enum STA_DO_LONG_OR_SHORT_PATH_ANALYSIS : int {
    STA_DO_NO_ANALYSIS = 0,
    STA_DO_LONG_PATH_ANALYSIS = 1,
    STA_DO_SHORT_PATH_ANALYSIS = 2,
    STA_DO_LONG_AND_SHORT_PATH_ANALYSIS = 3,
};

// A view of the timing manager (TDB_MANAGER::get()); it holds no state of
// its own.
class STA_DB_MGR {
public:
    // The timing netlist in memory; null when none is built.
    TDB_NETLIST* get_tdb_netlist() const;
    // A new calculator over the last analysis, owned by the caller.
    STA_SLACK_CALCULATOR* create_slack_calculator() const;
    // ---- time borrowing (sta_borrow.h) ----
    // The timing engine (never null).
    STA_TIMER_ENGINE* get_timer_engine() const;
    // Where a borrow computation stands: 0 none, 1 running, 2 done (a
    // state only). Journal "STA_DB_MGR::set_borrow_analysis_state(<n>)".
    virtual void set_borrow_analysis_state(int state);
    int get_borrow_analysis_state() const;
    virtual ~STA_DB_MGR() = default;
    // ---- end time borrowing ----
};

// The process's database manager (never null).
STA_DB_MGR* sta_get_db_mgr();

// The timing models a compilation analyses: the current device's part's
// models in the part's order (empty without a device). The model set is
// the facade's and not looked at: the stand-in has one. Journal
// "sta_get_relevant_timing_models(<model set>)".
std::vector<TDB_TIMING_MODEL> sta_get_relevant_timing_models(const CMP_FACADE* cmp, int model_set);

// Selects the corners the analysis reports and, per corner in the same
// order, the paths it times there; a corner not listed is not reported.
// Slack calculators made afterwards visit only those corners and kinds. A
// model not loaded, or lists of other lengths, is an internal error.
// Journal "sta_set_corners_for_analysis({<model>:<kind>,...})".
void sta_set_corners_for_analysis(const std::vector<TDB_TIMING_MODEL>& models,
                                  const std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>& kinds);
// The selection above; empty when none was made since the corners last
// changed (then every loaded corner, both kinds).
std::vector<std::pair<TDB_TIMING_MODEL, STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>> sta_get_corners_for_analysis();

// Brings the timing netlist in memory up to date from scratch: built again
// over the open design at its loaded corners (the delays follow routing
// changes; the netlist object stays, with new edge ids) and analysed
// (TDB_MANAGER::run_analysis). A hand-made graph keeps its given slacks.
// False without a netlist, without an open design, or when the
// constraints cannot be read. Journal "sta_full_update_timing(<b>) -> <b>".
bool sta_full_update_timing(bool flag);
