/*
 * Answers worst-slack queries for one node or the whole netlist from the timing manager's last
 * analysis, at the current corner. Each query first resolves the analysis and the corner's index
 * in it, and gives an empty map or TDB_NO_SLACK when either is missing. Per-clock answers are
 * keyed by clock name, so clocks that share a name merge into one entry with the worse slack.
 */
#include "suite/timing/sta_slack_maps.h"

#include "h/tdb_netlist_edges_sys.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

// The analysis's index of the current corner; -1 when it has none there.
int current_corner(const STA_RESULT& r) {
    // Index 0 stands in when there is no corner object. The range test uses the analysis's own
    // setup table, so a corner it did not time gives -1.
    const TDB_CORNER_MANAGER* corners = TDB_CORNER_MANAGER::get();
    const TDB_CORNER* corner = corners->get_internal_corner(corners->get_current_corner());
    const int c = corner != nullptr ? corner->get_index() : 0;
    return c >= 0 && c < static_cast<int>(r.node_setup_slack.size()) ? c : -1;
}

// TDB_NO_SLACK means no value and never wins: starting from it, the values 50, -20 and
// TDB_NO_SLACK leave -20.
void keep_worse(std::int32_t& into, std::int32_t v) {
    if (v != TDB_NO_SLACK && (into == TDB_NO_SLACK || v < into)) into = v;
}

// The analysis and the node's id in it; null when either is missing.
const STA_RESULT* analysis_of(const TDB_NODE* node, int* corner) {
    const TDB_MANAGER* manager = TDB_MANAGER::get();
    const STA_RESULT* r = manager->get_analysis();
    if (node == nullptr || r == nullptr || manager->get_tdb_netlist() == nullptr) return nullptr;
    // A node added since the analysis has no slacks in it.
    if (node->get_id() < 0 || node->get_id() >= r->node_count) return nullptr;
    *corner = current_corner(*r);
    return *corner >= 0 ? r : nullptr;
}

}  // namespace

STA_WNS_MAP sta_get_node_wns_map(const TDB_NODE* node, int) {
    STA_WNS_MAP map;
    int c = -1;
    const STA_RESULT* r = analysis_of(node, &c);
    if (r == nullptr) return map;
    const TDB_NETLIST& tn = *TDB_MANAGER::get()->get_tdb_netlist();
    const int clocks = r->clock_count();
    for (int capture = 0; capture < clocks; ++capture) {
        std::int32_t worst = TDB_NO_SLACK;
        // Only the launch clock varies here, so worst covers one capture clock.
        for (int launch = 0; launch < clocks; ++launch)
            keep_worse(worst, suite::sta_node_pair_slack(tn, *r, c, true, node->get_id(), launch, capture));
        if (worst == TDB_NO_SLACK) continue;
        auto [it, added] = map.emplace(r->clocks[capture].name, worst);
        if (!added) keep_worse(it->second, worst);
    }
    return map;
}

std::int32_t sta_get_node_worst_hold_slack(const TDB_NODE* node, int) {
    int c = -1;
    const STA_RESULT* r = analysis_of(node, &c);
    // analysis_of checked the corner against the setup table only, so the hold table needs its own
    // test.
    if (r == nullptr || c >= static_cast<int>(r->node_hold_slack.size())) return TDB_NO_SLACK;
    return r->node_hold_slack[c][node->get_id()];
}

STA_WNS_MAP sta_get_wns_map(const TDB_NETLIST* netlist) {
    STA_WNS_MAP map;
    const TDB_MANAGER* manager = TDB_MANAGER::get();
    const STA_RESULT* r = manager->get_analysis();
    // The analysis describes the manager's netlist alone, hence the comparison by pointer.
    if (netlist == nullptr || netlist != manager->get_tdb_netlist() || r == nullptr) return map;
    const int c = current_corner(*r);
    if (c < 0 || c >= static_cast<int>(r->worst_setup_by_clock.size())) return map;
    const std::vector<std::int32_t>& worst = r->worst_setup_by_clock[c];
    for (int k = 0; k < r->clock_count() && k < static_cast<int>(worst.size()); ++k) {
        if (worst[k] == TDB_NO_SLACK) continue;
        auto [it, added] = map.emplace(r->clocks[k].name, worst[k]);
        if (!added) keep_worse(it->second, worst[k]);
    }
    return map;
}
