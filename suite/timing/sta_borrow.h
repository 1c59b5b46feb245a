#pragma once
// Time borrowing in the static timing analysis: the borrow database of each
// corner (what each time-borrowing register borrows), its computation, the
// analysis corners as corner handles, the default timing models of a
// compilation and the timing engine's update. Behaving: every analysis
// credits the borrow of the database of its corner.
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "suite/timing/sta_db_mgr.h"
#include "suite/timing/sta_slack_calculator.h"
#include "suite/timing/tdb.h"

class CDB_ATOM_NODE;
class CMP_FACADE;
class TDB_CORNER;
class TDB_NETLIST;
class TDB_NODE;
struct TDB_BUILT_NETLIST;

// Whether the borrow-aware optimisation may run in this compilation: the
// setting suite_sta_allow_bafmax (default on). Journal
// "sta_check_if_allow_bafmax_run(<b>) -> <b>".
bool sta_check_if_allow_bafmax_run(const CMP_FACADE* cmp, bool flag);

// The compilation's timing models: the current device's part's models in
// the part's order, the hold-only corners only when asked for. Journal
// "sta_get_default_timing_models(<b>)".
std::vector<TDB_TIMING_MODEL> sta_get_default_timing_models(bool include_hold_only, const CMP_FACADE* cmp);

// The analysis corners as corner handles and their path kinds, in the
// order of the selection (every loaded corner, both kinds, when none was
// made); saved by callers and given back to the form below.
std::vector<TDB_CORNER*> sta_get_corners();
std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> sta_get_long_or_short_path_types();
void sta_set_corners_for_analysis(const std::vector<TDB_CORNER*>& corners,
                                  const std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>& kinds);

// What each time-borrowing register of one corner borrows, by the timing
// node id of its data input: arrays {rise, rise, fall, fall} in ps.
class TDB_BORROW_DB {
public:
    using VALUES = std::array<int, 4>;
    using ENTRY = std::vector<VALUES>;
    using TABLE = std::map<int, ENTRY>;

    TABLE::const_iterator begin() const { return m_table.begin(); }
    TABLE::const_iterator end() const { return m_table.end(); }
    std::size_t size() const { return m_table.size(); }
    bool empty() const { return m_table.empty(); }
    bool have_data_for_node(const TDB_NODE* node) const;
    // Lowers the node's borrow to at most (rise, fall); true when it lowered
    // a value.
    bool clip_borrow_for_node(const TDB_NODE* node, std::pair<int, int> rise_fall);
    void set(int node, int rise, int fall);
    void clear() { m_table.clear(); }
    // The larger of rise and fall; 0 for a node without data.
    int borrow_of(int node) const;

private:
    TABLE m_table;
};

// For every time-borrowing register (an interconnect register with a data
// check) and every corner analysed for long paths (not hold-only), the
// borrow that evens its data input's setup slack against its output's
// (none when the output's is not larger), within what its pulse level
// allows, stored in the corner's borrow database (the corner's earlier
// borrow is replaced). Journal
// "sta_compute_optimal_time_borrowing(<b>)".
void sta_compute_optimal_time_borrowing(bool flag);
// Empties the borrow database of every corner and runs an analysis there
// was again. Journal "sta_create_empty_borrow_db(<b>)".
void sta_create_empty_borrow_db(bool flag);

// The timing engine of the database manager.
class STA_TIMER_ENGINE {
public:
    // A full update: the analysis runs again on the netlist in memory
    // (nodes and edges stay). Journal
    // "STA_TIMER_ENGINE::update(<i>, <i>, <i>, <b>, <b>, <b>) -> <b>".
    bool update(int mode, int a, int b, bool f1, bool f2, bool f3);
    STA_SLACK_CALCULATOR* create_slack_calculator() const;
};

// The atom a timing node was built from; null for none.
CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NETLIST* netlist, const TDB_NODE* node);

namespace suite {
// Per loaded corner of the build, the borrow of each data node (0 none).
std::vector<std::vector<std::pair<int, int>>> sta_borrow_credits(const TDB_BUILT_NETLIST& built);
// The borrow databases as the snapshot keeps them, and back.
std::map<std::string, std::vector<std::array<int, 3>>> sta_borrow_export();
void sta_borrow_import(const std::map<std::string, std::vector<std::array<int, 3>>>& dbs);
}  // namespace suite
