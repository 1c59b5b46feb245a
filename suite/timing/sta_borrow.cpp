/*
 * Lets registers in the interconnect capture late by taking setup slack from the path after them,
 * and keeps the chosen amounts in one database per timing model, shared through the WORLD slot.
 * sta_compute_optimal_time_borrowing clears the databases of the corners it targets, analyses,
 * fills them from the resulting slacks and analyses again. sta_borrow_credits turns them into
 * lists of node and amount per built corner. A changed database shows in the slacks only after
 * another analysis, which set, clip_borrow_for_node and sta_borrow_import leave to their caller.
 */
#include "suite/timing/sta_borrow.h"

#include <algorithm>
#include <string>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdb_pulse.h"

namespace {

// The borrow databases by corner name, and the borrow-analysis state.
struct BORROW_WORLD {
    // Keyed by the timing model's get_debug_string(), so a corner, a selected model and a part
    // model that share this string reach the same database.
    std::map<std::string, TDB_BORROW_DB> dbs;
    int state = 0;
};

BORROW_WORLD& borrow_world() { return suite::WORLD::get().slot<BORROW_WORLD>(); }

// Runs an analysis there was again, so it credits the databases as they are.
void reanalyse() {
    // Without an earlier analysis nothing runs here.
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (manager->has_tdb_netlist() && manager->get_analysis() != nullptr) (void)manager->run_analysis();
}

// The order matters: sta_borrow_credits indexes this list with the part_corner values of the built
// netlist. Empty when no device is current.
std::vector<TDB_TIMING_MODEL> part_models() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return {};
    return TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
}

// The data check of a register's data node: its clock-pin node, -1 when none.
int check_source(const TDB_NETLIST& tn, int node) {
    // Disabled checks are passed over, so a register whose checks are all disabled counts as
    // having none and gets no borrow.
    for (int e = tn.first_fanin(node); e >= 0; e = tn.get_edge(e)->next_fanin) {
        const TDB_EDGE* edge = tn.get_edge(e);
        if (TDB_NETLIST::edge_kind(edge->flags) == TDB_NETLIST::CHECK && !(edge->flags & TDB_NETLIST::EDGE_DISABLED))
            return edge->src_node;
    }
    return -1;
}

}  // namespace

// ---- borrow database ----

bool TDB_BORROW_DB::have_data_for_node(const TDB_NODE* node) const {
    return node != nullptr && m_table.count(node->get_id()) != 0;
}

// Lowers stored values to the caps and never raises them; true only when at least one moved. With
// caps (30, 50), {40, 40, 45, 45} becomes {30, 30, 45, 45}. An entry clipped to 0 stays in the
// table, so have_data_for_node still reports it.
bool TDB_BORROW_DB::clip_borrow_for_node(const TDB_NODE* node, std::pair<int, int> rise_fall) {
    if (node == nullptr) return false;
    const auto it = m_table.find(node->get_id());
    if (it == m_table.end()) return false;
    bool lowered = false;
    for (VALUES& v : it->second)
        for (int i = 0; i < 4; ++i) {
            const int cap = i < 2 ? rise_fall.first : rise_fall.second;
            if (v[i] > cap) {
                v[i] = cap;
                lowered = true;
            }
        }
    return lowered;
}

// Slots 0 and 1 hold the rise value, 2 and 3 the fall value, the layout clipping and export rely
// on. Replaces whatever the node had before.
void TDB_BORROW_DB::set(int node, int rise, int fall) { m_table[node] = ENTRY{VALUES{rise, rise, fall, fall}}; }

// One figure for both edges: the largest of all the node's values, so {40, 40, 30, 30} gives 40. A
// node without an entry borrows 0.
int TDB_BORROW_DB::borrow_of(int node) const {
    const auto it = m_table.find(node);
    if (it == m_table.end()) return 0;
    int worst = 0;
    for (const VALUES& v : it->second) worst = std::max({worst, v[0], v[1], v[2], v[3]});
    return worst;
}

TDB_BORROW_DB* TDB_CORNER_MANAGER::get_current_borrow_db(const TDB_CORNER* corner) const {
    if (corner == nullptr) return nullptr;
    // Creates an empty database on first request. The pointer outlives later insertions into the
    // map and sta_create_empty_borrow_db, but not sta_borrow_import, which removes the map's
    // elements.
    return &borrow_world().dbs[corner->get_timing_model().get_debug_string()];
}

// ---- database manager and engine ----

STA_TIMER_ENGINE* STA_DB_MGR::get_timer_engine() const {
    static STA_TIMER_ENGINE engine;  // stateless, like the manager
    return &engine;
}

void STA_DB_MGR::set_borrow_analysis_state(int state) {
    suite::record("STA_DB_MGR::set_borrow_analysis_state", state);
    borrow_world().state = state;
}

int STA_DB_MGR::get_borrow_analysis_state() const { return borrow_world().state; }

// The mode, numbers and flags are only journalled; each call runs the manager's whole analysis.
// Returns false when there is no netlist or the run fails.
bool STA_TIMER_ENGINE::update(int mode, int a, int b, bool f1, bool f2, bool f3) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    const bool ok = manager->has_tdb_netlist() && manager->run_analysis();
    suite::journal_add(suite::journal_format("STA_TIMER_ENGINE::update", mode, a, b, f1, f2, f3) + " -> " +
                       (ok ? "true" : "false"));
    return ok;
}

STA_SLACK_CALCULATOR* STA_TIMER_ENGINE::create_slack_calculator() const {
    return TDB_MANAGER::get()->create_slack_calculator();
}

CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NETLIST* netlist, const TDB_NODE* node) {
    // The id is range-checked against this netlist before it is used as an index, so a node
    // numbered beyond it gives null.
    if (netlist == nullptr || node == nullptr || node->get_id() < 0 || node->get_id() >= netlist->node_count())
        return nullptr;
    return netlist->get_atom(netlist->node_atom(node->get_id()));
}

// ---- models and corners ----

bool sta_check_if_allow_bafmax_run(const CMP_FACADE*, bool flag) {
    const bool allowed = cfg_is_on("suite_sta_allow_bafmax", true);
    suite::journal_add(suite::journal_format("sta_check_if_allow_bafmax_run", flag) + " -> " +
                       (allowed ? "true" : "false"));
    return allowed;
}

std::vector<TDB_TIMING_MODEL> sta_get_default_timing_models(bool include_hold_only, const CMP_FACADE*) {
    suite::record("sta_get_default_timing_models", include_hold_only);
    std::vector<TDB_TIMING_MODEL> models;
    for (const TDB_TIMING_MODEL& m : part_models())
        if (include_hold_only || !m.is_hold_only_corner()) models.push_back(m);
    return models;
}

// Entry i belongs with entry i of sta_get_long_or_short_path_types, as both walk the same
// selection in order.
std::vector<TDB_CORNER*> sta_get_corners() {
    std::vector<TDB_CORNER*> corners;
    for (const auto& selected : TDB_MANAGER::get()->get_corners_for_analysis())
        corners.push_back(TDB_CORNER_MANAGER::get()->get_internal_corner(selected.first));
    return corners;
}

std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> sta_get_long_or_short_path_types() {
    std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> kinds;
    for (const auto& selected : TDB_MANAGER::get()->get_corners_for_analysis())
        kinds.push_back(static_cast<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>(selected.second));
    return kinds;
}

void sta_set_corners_for_analysis(const std::vector<TDB_CORNER*>& corners,
                                  const std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>& kinds) {
    std::vector<TDB_TIMING_MODEL> models;
    for (const TDB_CORNER* corner : corners) {
        // Must come before the dereference on the next line.
        KORVANE_CHECK_IN("SUITE", corner != nullptr);
        models.push_back(corner->get_timing_model());
    }
    // An empty selection is the default one (every loaded corner, both kinds).
    sta_set_corners_for_analysis(models, kinds);
}

// ---- borrow computation ----

void sta_compute_optimal_time_borrowing(bool flag) {
    suite::record("sta_compute_optimal_time_borrowing", flag);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->has_tdb_netlist()) return;
    if (manager->get_analysis() == nullptr && !manager->run_analysis()) return;
    // Given slacks have no arrival times behind them, so there is nothing to recompute with
    // borrow; leaving here also keeps the databases untouched.
    if (manager->get_analysis()->given_slacks) return;
    // The corners analysed for long paths, hold-only ones aside.
    std::vector<TDB_TIMING_MODEL> targets;
    const auto& selection = manager->get_corners_for_analysis();
    const std::vector<TDB_TIMING_MODEL> parts = part_models();
    // Either the model's own flag or that of the equal entry in the part's list is enough to
    // exclude it.
    auto hold_only = [&parts](const TDB_TIMING_MODEL& m) {
        const auto it = std::find(parts.begin(), parts.end(), m);
        return m.is_hold_only_corner() || (it != parts.end() && it->is_hold_only_corner());
    };
    if (selection.empty()) {
        for (const TDB_TIMING_MODEL& m : tdb_loaded_timing_models())
            if (!hold_only(m)) targets.push_back(m);
    } else {
        for (const auto& selected : selection)
            if ((selected.second & STA_DO_LONG_PATH_ANALYSIS) && !hold_only(selected.first))
                targets.push_back(selected.first);
    }
    BORROW_WORLD& world = borrow_world();
    // Borrow is evened on the slacks without the targets' old borrow.
    for (const TDB_TIMING_MODEL& m : targets) world.dbs[m.get_debug_string()].clear();
    // If the old borrow were still counted, a repeated call would find both sides already even and
    // store nothing for them.
    if (!manager->run_analysis()) return;
    const TDB_NETLIST& tn = *manager->get_tdb_netlist();
    const STA_RESULT& r = *manager->get_analysis();
    for (const TDB_TIMING_MODEL& m : targets) {
        const TDB_CORNER* corner = TDB_CORNER_MANAGER::get()->get_internal_corner(m);
        if (corner == nullptr) continue;
        const int c = corner->get_index();
        TDB_BORROW_DB& db = world.dbs[m.get_debug_string()];
        // Every register is judged on the slacks of this one analysis, which storing a borrow does
        // not change, so node order has no effect and chained registers are evened independently.
        for (int v = 0; v < tn.node_count(); ++v) {
            if (tn.node_role(v) != TDB_NETLIST::ROLE_REG_DATA) continue;
            const CDB_ATOM_NODE* atom = tn.get_atom(tn.node_atom(v));
            if (atom == nullptr || !atom->is_interconnect_reg() || check_source(tn, v) < 0) continue;
            const int allowed = suite::tdb_pulse_allowed_borrow(atom, m);
            const std::int32_t input = r.node_setup_slack[c][v];
            if (allowed <= 0 || input == TDB_NO_SLACK) continue;
            // The output's margin: the worst setup slack of the register's
            // output node (unconstrained: no limit but the level's).
            std::int64_t output = allowed * 2LL - input;
            // Without a constrained output node the preset stands, and the borrow becomes allowed
            // - input, at most allowed. With allowed 100, an input slack of 30 borrows 70, one of
            // -20 borrows 100, and one of 100 or more borrows nothing.
            if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0)) {
                const int nq = manager->get_built().node_of(q);
                if (nq >= 0 && r.node_setup_slack[c][nq] != TDB_NO_SLACK) output = r.node_setup_slack[c][nq];
            }
            if (output <= input) continue;  // the output has no margin to give
            // Half the difference makes both sides equal: input -100 and output 300 give 200,
            // leaving 100 on each. If only 150 is allowed, the clamp leaves 50 and 150. A
            // difference of 1 rounds down to 0 and is not stored.
            const std::int64_t even = (output - input) / 2;
            const int borrow = static_cast<int>(std::clamp<std::int64_t>(even, 0, allowed));
            if (borrow > 0) db.set(v, borrow, borrow);
        }
    }
    (void)manager->run_analysis();
}

void sta_create_empty_borrow_db(bool flag) {
    suite::record("sta_create_empty_borrow_db", flag);
    // Empties each database but keeps it in the map, so pointers from get_current_borrow_db stay
    // valid.
    for (auto& entry : borrow_world().dbs) entry.second.clear();
    reanalyse();
}

namespace suite {

// The result has one list per built corner, left empty when there is no borrow state, no matching
// part model or no database for it.
std::vector<std::vector<std::pair<int, int>>> sta_borrow_credits(const TDB_BUILT_NETLIST& built) {
    std::vector<std::vector<std::pair<int, int>>> credits(built.part_corner.size());
    BORROW_WORLD* world = WORLD::get().find<BORROW_WORLD>();
    if (world == nullptr) return credits;
    const std::vector<TDB_TIMING_MODEL> parts = part_models();
    for (std::size_t c = 0; c < built.part_corner.size(); ++c) {
        const int pc = built.part_corner[c];
        if (pc < 0 || pc >= static_cast<int>(parts.size())) continue;
        const auto it = world->dbs.find(parts[pc].get_debug_string());
        if (it == world->dbs.end()) continue;
        // A database may hold ids from a larger netlist; those past the end are dropped, so
        // consumers can index nodes by them.
        for (const auto& entry : it->second)
            if (entry.first < built.netlist->node_count())
                credits[c].emplace_back(entry.first, it->second.borrow_of(entry.first));
    }
    return credits;
}

// Each row is {node, rise, fall}, the form sta_borrow_import takes: {40, 40, 30, 30} on node 7
// becomes {7, 40, 30}. Databases without entries do not appear.
std::map<std::string, std::vector<std::array<int, 3>>> sta_borrow_export() {
    std::map<std::string, std::vector<std::array<int, 3>>> out;
    if (BORROW_WORLD* world = WORLD::get().find<BORROW_WORLD>())
        for (const auto& db : world->dbs)
            for (const auto& entry : db.second)
                for (const TDB_BORROW_DB::VALUES& v : entry.second)
                    out[db.first].push_back({entry.first, std::max(v[0], v[1]), std::max(v[2], v[3])});
    return out;
}

void sta_borrow_import(const std::map<std::string, std::vector<std::array<int, 3>>>& dbs) {
    BORROW_WORLD& world = borrow_world();
    // The import replaces all databases, including those of models absent from the input. If a
    // node has several rows, the last one wins.
    world.dbs.clear();
    for (const auto& db : dbs)
        for (const std::array<int, 3>& v : db.second) world.dbs[db.first].set(v[0], v[1], v[2]);
}

}  // namespace suite
