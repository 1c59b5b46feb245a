/*
 * Reports the slacks of the last analysis to a callback, one visit for each corner, analysis type
 * and pair of launch and capture clock. The public iterate functions wrap an edge or node lookup
 * in a lambda and share one traversal, which fills a helper object, asks the callback whether the
 * slack counts and then visits it. A calculator stores no slacks: it keeps its types, its corners
 * and the generation of the netlist it was made for, and reads the results from the timing
 * manager. Once the netlist generation has moved on, its use fails a check.
 */
#include "suite/timing/sta_slack_calculator.h"

#include <algorithm>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

// The delay edge makes no difference here: the helper holds one slack for the current visit.
std::int32_t STA_SLACK_CALCULATOR_HELPER::compute_slack(TDB_DELAY_EDGE) const { return m_slack; }

const TDB_TIMING_MODEL& STA_SLACK_CALCULATOR_HELPER::get_timing_model() const { return m_corner->get_timing_model(); }

// Both signs of the marker are rejected, so a negated "no slack" does not pass as an extremely bad
// real one.
bool STA_ZR2::is_valid_slack_for_tdc(const STA_SLACK_CALCULATOR_HELPER& helper) {
    const std::int32_t s = helper.compute_slack(TDB_DELAY_EDGE_BOTH);
    return s != TDB_NO_SLACK && s != -TDB_NO_SLACK;
}

bool STA_ZR2::is_valid_slack_for_signoff(const STA_SLACK_CALCULATOR_HELPER& helper) {
    return is_valid_slack_for_tdc(helper);
}

bool STA_SLACK_CALCULATOR_CALLBACK_BASE::is_valid_slack(STA_SLACK_CALCULATOR_HELPER& helper) {
    return STA_ZR2::is_valid_slack_for_tdc(helper);
}

STA_SLACK_CALCULATOR_CALLBACK_BASE::~STA_SLACK_CALCULATOR_CALLBACK_BASE() = default;

bool STA_SLACK_CALCULATOR_SIGNOFF_CALLBACK_BASE::is_valid_slack(STA_SLACK_CALCULATOR_HELPER& helper) {
    return STA_ZR2::is_valid_slack_for_signoff(helper);
}

// The generation is fixed at construction and compared on each access to the analysis.
STA_SLACK_CALCULATOR::STA_SLACK_CALCULATOR(std::uint64_t generation)
    : suite::LEDGER_OBJECT("STA_SLACK_CALCULATOR"), m_generation(generation) {}

STA_SLACK_CALCULATOR::~STA_SLACK_CALCULATOR() = default;

STA_SLACK_CALCULATOR* TDB_MANAGER::create_slack_calculator() const { return new STA_SLACK_CALCULATOR(m_generation); }

// Replaces the earlier types and corners rather than adding to them. An empty model list leaves no
// corners stored, which the traversal takes as every loaded corner.
void STA_SLACK_CALCULATOR::set_analysis_types(int types, const std::vector<TDB_TIMING_MODEL>& models, bool flag) {
    std::string names;
    for (const TDB_TIMING_MODEL& m : models) names += (names.empty() ? "" : " ") + m.get_debug_string();
    suite::record("STA_SLACK_CALCULATOR::set_analysis_types", types, names, flag);
    m_types = types;
    m_corners.clear();
    for (const TDB_TIMING_MODEL& m : models) {
        TDB_CORNER* corner = TDB_CORNER_MANAGER::get()->get_internal_corner(m);
        KORVANE_CHECK_IN("SUITE", corner != nullptr);
        m_corners.push_back(corner);
    }
}

const STA_RESULT* STA_SLACK_CALCULATOR::analysis() const {
    // A rebuilt netlist has other edge and node ids: the caller must ask for
    // a new calculator.
    KORVANE_CHECK_IN("SUITE", TDB_MANAGER::get()->get_generation() == m_generation);
    return TDB_MANAGER::get()->get_analysis();
}

// The slack argument is a callable that looks up one value for a corner index, a setup or hold
// flag and a clock pair. Exactly one of edge and node is meaningful; the callers pass -1 for the
// other.
template <typename SLACK>
void STA_SLACK_CALCULATOR::iterate(STA_SLACK_CALCULATOR_CALLBACK_BASE& callback, int edge, int node, SLACK slack) {
    const STA_RESULT* r = analysis();
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    if (r == nullptr || tn == nullptr) return;
    std::vector<TDB_CORNER*> corners = m_corners;
    if (corners.empty())
        for (const TDB_TIMING_MODEL& m : tdb_loaded_timing_models())
            corners.push_back(TDB_CORNER_MANAGER::get()->get_internal_corner(m));
    // The corners selected for analysis limit what is reported, and their
    // path kinds which types: a corner analysed for short paths only has no
    // setup slacks.
    const auto& selected = TDB_MANAGER::get()->get_corners_for_analysis();
    // The result is a bit mask, 1 for long paths (setup) and 2 for short paths (hold). Without a
    // selection it is 3, so both pass; with only corner A selected as kind 1, A reports setup
    // alone, and a corner B yields 0 and reports nothing.
    auto kinds_of = [&](const TDB_CORNER* corner) {
        if (selected.empty()) return 3;
        for (const auto& [model, kind] : selected)
            if (model == corner->get_timing_model()) return kind;
        return 0;
    };
    // One helper is reused for all visits and overwritten each time, so a callback must copy what
    // it wants to keep.
    STA_SLACK_CALCULATOR_HELPER helper;
    helper.m_edge = edge;
    helper.m_node = node;
    const int K = r->clock_count();
    for (TDB_CORNER* corner : corners) {
        // A corner can be loaded without being part of this netlist; its index would then lie
        // beyond the per-corner tables.
        if (corner == nullptr || corner->get_index() >= tn->corner_count()) continue;
        helper.m_corner = corner;
        const int kinds = kinds_of(corner);
        for (STA_ANALYSIS_TYPE type : {STA_SETUP, STA_HOLD}) {
            // A type is reported only if both the calculator and the corner's selection ask for
            // it.
            if (!(m_types & type) || !(kinds & (type == STA_SETUP ? 1 : 2))) continue;
            helper.m_type = type;
            // All K * K ordered pairs are tried, as launch and capture are not interchangeable:
            // two clocks give four lookups per corner and type. Pairs without a path return the
            // marker and are dropped before the callback sees them.
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < K; ++j) {
                    helper.m_slack = slack(*tn, *r, corner->get_index(), type == STA_SETUP, k, j);
                    if (helper.m_slack == TDB_NO_SLACK) continue;
                    helper.m_launch = k;
                    helper.m_capture = j;
                    if (callback.is_valid_slack(helper)) callback.visit(helper);
                }
        }
    }
}

void STA_SLACK_CALCULATOR::iterate_over_node_or_edge_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE& callback,
                                                            const TDB_EDGE* edge) {
    KORVANE_CHECK_IN("SUITE", edge != nullptr);
    // The lambda captures the id by value, and the edge object is not needed after this.
    const int id = edge->id;
    iterate(callback, id, -1, [id](const TDB_NETLIST& tn, const STA_RESULT& r, int c, bool setup, int k, int j) {
        return suite::sta_edge_pair_slack(tn, r, c, setup, id, k, j);
    });
}

void STA_SLACK_CALCULATOR::iterate_over_node_or_edge_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE& callback, int node,
                                                            bool, bool) {
    iterate(callback, -1, node, [node](const TDB_NETLIST& tn, const STA_RESULT& r, int c, bool setup, int k, int j) {
        // An id outside the netlist yields no slack for every pair, so the callback is never
        // called and no error is raised.
        return node >= 0 && node < tn.node_count() ? suite::sta_node_pair_slack(tn, r, c, setup, node, k, j)
                                                   : TDB_NO_SLACK;
    });
}

// ---- endpoints ----
std::vector<int> STA_SLACK_CALCULATOR::get_endpoints() const {
    // Collects, in ascending id order, the nodes where paths end and that have a setup or hold
    // slack in at least one corner. The selection of corners and types plays no part here.
    std::vector<int> out;
    const STA_RESULT* r = analysis();
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    if (r == nullptr || tn == nullptr) return out;
    // An analysis that was computed covers r->node_count nodes, so the smaller count keeps the
    // slack lookups in range. For given slacks the netlist's own count is used.
    const int n = std::min(tn->node_count(), r->given_slacks ? tn->node_count() : r->node_count);
    for (int v = 0; v < n; ++v) {
        const TDB_NETLIST::NODE_ROLE role = tn->node_role(v);
        // Paths end at register data and control inputs and at output ports; other roles are
        // passed over even when they carry a slack.
        if (role != TDB_NETLIST::ROLE_REG_DATA && role != TDB_NETLIST::ROLE_REG_CONTROL &&
            role != TDB_NETLIST::ROLE_OUTPUT_PORT)
            continue;
        bool timed = false;
        // The search stops at the first corner with either slack, so a node is listed once however
        // many corners time it.
        for (std::size_t c = 0; c < r->node_setup_slack.size() && !timed; ++c)
            timed = r->node_setup_slack[c][v] != TDB_NO_SLACK || r->node_hold_slack[c][v] != TDB_NO_SLACK;
        if (timed) out.push_back(v);
    }
    return out;
}
// ---- end endpoints ----
