/*
 * Spreads the hold and setup slack of timing paths over the re-routed connections on them, so that
 * a connection ends up with its own part to make up or to use. allocate_slack goes through the
 * forest's connections, and build_component floods the timing netlist from one of them to gather
 * the connections joined to it into an acyclic graph. On that graph path search and propagation
 * alternate: one picks the next path to share out, the other brings the current slacks up to date
 * with the shares, which gather in db_adj. The negated shares finally replace the path slacks in
 * the arc records. Building and resetting a graph read those same records, so write-back has to
 * come last. For debugging, the graph can be written as GraphML.
 */
#include "fitter/fdrgn/fdrgn_spar_slack_alloc.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_spar.h"
#include "h/kgl_dfs_detail_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_spar_slack_alloc";

// Does not return, so callers can use a pointer straight after testing it for null. The line is a
// parameter because __LINE__ in here would name this helper instead of the failed check.
[[noreturn]] void internal_error(const std::string& condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Timing edges the flood and the graph never follow: disabled and
// loop-breaking ones.
bool is_followed_edge(const TDB_EDGE* edge) {
    return (edge->flags & (TDB_NETLIST::EDGE_DISABLED | TDB_NETLIST::EDGE_LOOP_BREAKING)) == 0;
}

// Clocked nodes (registers) end a flood.
bool is_clocked_node(const TDB_NETLIST& netlist, int node) {
    return (netlist.get_node(node)->get_flags() &
            (TDB_NETLIST::NODE_LAB_REGISTER | TDB_NETLIST::NODE_OUTER_REGISTER | TDB_NETLIST::NODE_HARD_REGISTER)) != 0;
}

// The followed edges of a node in the netlist's order, with the node at
// their other end.
template <class FN>
void for_each_followed_fanout(const TDB_NETLIST& netlist, int node, FN fn) {
    const TDB_FANOUT_EDGE_GROUP group(netlist.get_node(node));
    for (auto it = group.begin(&netlist); it != group.end(); ++it)
        if (is_followed_edge(*it)) fn((*it)->id, (*it)->dst_node);
}

// Mirror of the fan-out walk: passes the edge id and the node at the source end.
template <class FN>
void for_each_followed_fanin(const TDB_NETLIST& netlist, int node, FN fn) {
    const TDB_FANIN_EDGE_GROUP group(netlist.get_node(node));
    for (auto it = group.begin(&netlist, TDB_FANIN_EDGE_GROUP::ALL); it != group.end(); ++it)
        if (is_followed_edge(*it)) fn((*it)->id, (*it)->src_node);
}

using GRAPH = KGL::ADJACENCY_LIST<TDB_NODE*, SLACK_EDGE>;

const char* mode_name(SLACK_MODE mode) { return mode == HOLD ? "hold" : "setup"; }

}  // namespace

// Handles the arcs component by component. Filtering is tried first, which leaves the preferred
// arcs out; if one of them still fails afterwards, the component is allocated again with them
// taking part.
void FDRGN_SPAR_IMPL::allocate_slack() {
    GEN_PROFILER scope("FDRGN", "Slack allocation", INT_MAX);
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> seen;
    // The figures cover one call. m_seed_paths also counts the paths of a repeated allocation,
    // while m_components counts the component once.
    m_seed_paths = 0;
    m_components = 0;
    m_seed_bound_hits = 0;
    for (const int node : m_reroute_forest.nodes()) {
        CDB_ATOM_ITERM* iterm = m_reroute_forest.value(node);
        // build_component puts the arcs it reaches into seen, so a later forest node of the same
        // component is skipped and its slack is not shared out twice.
        if (seen.contains(iterm)) continue;
        SLACK_COMPONENT component = build_component(seen, iterm);
        ++m_components;
        // With fewer than two arcs there is no other connection to take over a filtered one's
        // slack, so the arc has to take part itself.
        if (component.arc_count < 2) reset_arc_edges(component, false);
        allocate_component_slack(component);
        if (!is_filtering_successful(component)) {
            fdrgn_debug(2, "IRSPAR Component %u filtering unsuccessful\n", component.id);
            // Starts again from the arc records, which are still unchanged at this point. This
            // drops the shares of the failed attempt and clears the filtered marks.
            reset_arc_edges(component, false);
            allocate_component_slack(component);
        }
        write_back_component(component);
    }
}

// Turns shares back into slacks by changing their sign. An arc with db_adj[HOLD] = 100 has to gain
// 100 of delay and gets hold slack -100; one with db_adj[SETUP] = -200 may become 200 slower and
// gets setup slack 200.
void FDRGN_SPAR_IMPL::write_back_component(SLACK_COMPONENT& component) {
    for (const int e : component.graph.edge_ids()) {
        const SLACK_EDGE& edge = component.graph.get_edge(e).payload;
        if (edge.iterm == nullptr) continue;
        ARC_INFO* arc = find_arc(edge.iterm);
        if (arc == nullptr) internal_error("arc", __LINE__);
        // A filtered arc got no share. It is set to IGNORE and keeps the slacks it had.
        if (edge.filtered) {
            arc->state = IGNORE;
            continue;
        }
        // A slack without a value stays as it is; overwriting it would turn "no constraint" into a
        // slack of 0 or some other number.
        if (spar_has_value(arc->setup_slack)) arc->setup_slack = spar_clamp(-std::int64_t(edge.db_adj[SETUP]));
        if (spar_has_value(arc->hold_slack)) arc->hold_slack = spar_clamp(-std::int64_t(edge.db_adj[HOLD]));
    }
}

// Works in two passes over the netlist. The first floods from the seed and marks which nodes lie
// between arcs; the second builds the graph from these marks. It ends with the node order that
// propagate_slack sweeps, so the graph must not gain nodes or edges afterwards.
SLACK_COMPONENT FDRGN_SPAR_IMPL::build_component(KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*>& seen, CDB_ATOM_ITERM* seed) {
    if (find_arc(seed) == nullptr) internal_error("seed_arc", __LINE__);
    TDB_NODE* seed_node = m_tdb_netlist->get_tdb_node_from_iterm(seed);
    if (seed_node == nullptr) internal_error("seed_tdb_node", __LINE__);
    const TDB_NETLIST& netlist = *m_tdb_netlist;

    // Flood: every node on a timing path between arcs, reached downstream
    // and upstream, stopping at clocked nodes.
    KTL::DENSE_HASH<int, COMPONENT_NODE_INFO> infos;
    // The direction in which a node was reached. The seed has neither, and as an arc it is
    // expanded both ways.
    enum { SEED = 0, UPSTREAM = 1, DOWNSTREAM = 2 };
    std::deque<std::pair<int, int>> queue;
    queue.emplace_back(seed_node->get_id(), SEED);
    while (!queue.empty()) {
        const auto [n, d] = queue.front();
        queue.pop_front();
        COMPONENT_NODE_INFO& info = infos[n];
        // A plain node is expanded at most once per direction and an arc once in total, which ends
        // the flood even where paths meet again.
        if ((info.fwd && d == DOWNSTREAM) || (info.bwd && d == UPSTREAM) || info.arc != nullptr) continue;
        CDB_ATOM_ITERM* t = netlist.get_node(n)->get_atom_iterm();
        const bool is_arc = t != nullptr && find_arc(t) != nullptr;
        if (is_arc) {
            seen.insert(t);
            info.arc = t;
        } else {
            if (d == DOWNSTREAM) info.fwd = true;
            if (d == UPSTREAM) info.bwd = true;
        }
        // The node keeps its marks but the flood does not pass through it, so paths on the two
        // sides of a register are not joined here.
        if (is_clocked_node(netlist, n)) continue;
        // An arc floods both ways, a plain node only onwards in the direction it was reached. A
        // node therefore carries both fwd and bwd just when it has an arc upstream and another
        // downstream, which is the test the second pass uses for nodes between arcs.
        if (is_arc || d == DOWNSTREAM)
            for_each_followed_fanout(netlist, n, [&](int, int m) { queue.emplace_back(m, DOWNSTREAM); });
        if (is_arc || d == UPSTREAM)
            for_each_followed_fanin(netlist, n, [&](int, int m) { queue.emplace_back(m, UPSTREAM); });
    }

    SLACK_COMPONENT component;
    const CDB_ATOM_LOGICAL_PORT port(seed);
    const std::uint32_t a = port.get_atom_id();
    const std::uint32_t b = port.get_port().id();
    const std::uint32_t c = port.get_index();
    // Derived from the seed's port alone and not from a pointer or a counter, so the same seed
    // gives the same id in each iteration. The unsigned arithmetic wraps around. The id serves to
    // name the component in debug lines and dump files.
    component.id = (a * 257u + b) * 257u + c - 204221711u;
    spar_debug_if(g_fdrgn_spar_debug_slalloc, "Component %u\n", component.id);

    // The graph: arcs and the nodes between them, plus one layer of
    // neighbours as leaves. The netlist's edge order fixes the ids.
    GRAPH& graph = component.graph;
    infos[seed_node->get_id()].id = graph.add_node(seed_node);
    queue.clear();
    queue.emplace_back(seed_node->get_id(), SEED);
    // Adds the edge from src to dst and, if needed, the node other, which is whichever end was
    // just discovered. An id below 0 means that the node is not in the graph yet.
    auto add_component_edge = [&](int src, int dst, const TDB_EDGE* tdb_edge, int other, int direction) {
        const bool is_new = infos[other].id < 0;
        if (is_new) {
            const int id = graph.add_node(netlist.get_node(other));
            infos[other].id = id;
        }
        const int src_id = infos[src].id;
        const int dst_id = infos[dst].id;
        // An edge between two expanded nodes turns up twice, as fan-out of one and as fan-in of
        // the other. The second sighting is dropped here, as is a parallel timing edge between the
        // same two nodes.
        if (!is_new && graph.find_edge(src_id, dst_id) != GRAPH::NONE) return;
        SLACK_EDGE payload;
        CDB_ATOM_ITERM* dst_arc = infos[dst].arc;
        // An edge into an arc's terminal stands for that arc and takes the slacks, locks and
        // filter mark of its record. Other edges carry slack for propagation but have no iterm, so
        // they never receive a share.
        if (dst_arc != nullptr) {
            payload = make_arc_edge(dst_arc, true);
        } else {
            ARC_INFO timing;
            init_arc_timing(timing, tdb_edge);
            payload.slack[SETUP] = payload.cur[SETUP] = timing.setup_slack;
            payload.slack[HOLD] = payload.cur[HOLD] = timing.hold_slack;
        }
        graph.add_edge(src_id, dst_id, payload);
        const COMPONENT_NODE_INFO& o = infos[other];
        // Arcs and nodes between arcs are expanded further. Anything else stays a leaf: its edge
        // still counts in the worst slack at the neighbouring node, but the graph ends there.
        if (is_new && !is_clocked_node(netlist, other) && (o.arc != nullptr || (o.fwd && o.bwd)))
            queue.emplace_back(other, direction);
    };
    while (!queue.empty()) {
        const int n = queue.front().first;
        queue.pop_front();
        if (g_fdrgn_spar_debug_slalloc)
            fdrgn_debug(2, "VISIT n%d %s\n", infos[n].id, netlist.get_node(n)->get_string_name(0).c_str());
        for_each_followed_fanout(netlist, n, [&](int e, int m) {
            add_component_edge(n, m, netlist.get_edge(e), m, DOWNSTREAM);
        });
        for_each_followed_fanin(netlist, n, [&](int e, int m) {
            add_component_edge(m, n, netlist.get_edge(e), m, UPSTREAM);
        });
    }

    // Counts arcs by edges, after the graph is complete. The count decides whether filtering makes
    // sense and sets the bound on seed paths.
    for (const int e : graph.edge_ids()) {
        const SLACK_EDGE& edge = graph.get_edge(e).payload;
        if (edge.iterm == nullptr) continue;
        ++component.arc_count;
        if (g_fdrgn_spar_debug_slalloc) fdrgn_debug(2, "  %d: %s\n", e, get_iterm_debug_name(edge.iterm).c_str());
    }
    if (g_fdrgn_spar_debug_slalloc && component.arc_count >= 2)
        dump_component_graphml(component, "it" + std::to_string(m_iteration) + "_comp" +
                                              std::to_string(component.id) + ".graphml");
    check_slack_discontinuity(component);

    const KGL::DFS<GRAPH> dfs(&graph);
    // A cycle would break the code that follows: propagation visits a node once per sweep and
    // needs its predecessors done first, and the walk in find_seed_path could go round forever.
    if (dfs.get_class_count(KGL::BACK_EDGE) != 0)
        internal_error("IRSPAR connected component for seed arc " + get_iterm_debug_name(seed) + " has a cycle",
                       __LINE__);
    component.order = dfs.get_finish_order();
    return component;
}

// Builds an arc's payload afresh from its record, both for a new graph and for a reset. Current
// slacks start out equal to the path slacks.
SLACK_EDGE FDRGN_SPAR_IMPL::make_arc_edge(CDB_ATOM_ITERM* iterm, bool allow_filtering) {
    const ARC_INFO* arc = find_arc(iterm);
    if (arc == nullptr) internal_error("arc_info", __LINE__);
    SLACK_EDGE edge;
    edge.iterm = iterm;
    edge.slack[SETUP] = edge.cur[SETUP] = arc->setup_slack;
    edge.slack[HOLD] = edge.cur[HOLD] = arc->hold_slack;
    // A filtered edge returns before the budgets are looked at, so it carries neither a lock nor
    // an adjustment.
    if (allow_filtering && (arc->flags & ARC_INFO::PREFERRED) != 0) {
        edge.filtered = true;
        return edge;
    }
    // An arc that already has a budget is locked: its adjustment is fixed by that budget and
    // sharing passes it by, though propagation still credits it to the path. With min_budget 500
    // and min_delay 420, db_adj[HOLD] is 80, so the path's hold slack gains 80.
    if (arc->min_budget != SPAR_NONE) {
        edge.hold_locked = true;
        edge.db_adj[HOLD] = spar_clamp(std::int64_t(arc->min_budget) - arc->min_delay);
    }
    // The sign is reversed against hold, since setup gains when delay falls: max_delay 700 with
    // max_budget 650 gives +50.
    if (arc->max_budget != SPAR_NONE) {
        edge.setup_locked = true;
        edge.db_adj[SETUP] = spar_clamp(std::int64_t(arc->max_delay) - arc->max_budget);
    }
    return edge;
}

void FDRGN_SPAR_IMPL::reset_arc_edges(SLACK_COMPONENT& component, bool allow_filtering) {
    for (const int e : component.graph.edge_ids()) {
        SLACK_EDGE& edge = component.graph.get_edge(e).payload;
        // Edges without an iterm need no reset. Sharing does not touch their db_adj, and
        // propagate_slack computes their current slack anew.
        if (edge.iterm != nullptr) edge = make_arc_edge(edge.iterm, allow_filtering);
    }
}

// Repeats "find the worst path, share it out, propagate" until no arc open to sharing has a
// nonzero current slack or the bound is reached. Positive slack is shared out as well, as room the
// connections may use.
void FDRGN_SPAR_IMPL::allocate_component_slack(SLACK_COMPONENT& component) {
    propagate_slack(component, HOLD);
    propagate_slack(component, SETUP);
    // Every path allocated brings at least one arc's current slack to 0, but
    // propagation can reopen others; the bound keeps a component from
    // cycling.
    const int bound = 4 * component.arc_count + 4;
    // Hold goes first because proportional sharing also charges setup slack; the setup round then
    // shares out what is left.
    for (const SLACK_MODE mode : {HOLD, SETUP}) {
        spar_debug_if(g_fdrgn_spar_debug_slalloc, "  Doing %s\n", mode_name(mode));
        int paths = 0;
        for (SLACK_PATH p = find_seed_path(component, mode, SPAR_ILLEGAL); !p.edges.empty();
             p = find_seed_path(component, mode, SPAR_ILLEGAL)) {
            // The bound applies to each mode separately: a component of 3 arcs gets at most 16
            // paths for hold and 16 for setup. The shares given up to then are kept.
            if (paths++ == bound) {
                ++m_seed_bound_hits;
                fdrgn_debug(2, "IRSPAR Component %u: %s allocation stopped after %d seed paths\n", component.id,
                            mode_name(mode), bound);
                break;
            }
            ++m_seed_paths;
            // Proportional sharing is for hold failures alone. It changes db_adj in both modes, so
            // both are propagated again; an equal share changes one mode and needs just that one.
            if (mode == HOLD && p.slack < 0 && g_fdrgn_spar_proportional_slalloc) {
                allocate_pool_slack(component, p);
                propagate_slack(component, HOLD);
                propagate_slack(component, SETUP);
            } else {
                allocate_equal_slack(component, mode, p);
                propagate_slack(component, mode);
            }
        }
    }
}

// Recomputes cur as the edge's path slack plus its own share plus the shares upstream and
// downstream of it. Two arcs in series with slack -300 and shares of 150 each both end at 0: the
// first gets its own 150 and 150 from the backward sweep, the second its own 150 and 150 from the
// forward sweep.
void FDRGN_SPAR_IMPL::propagate_slack(SLACK_COMPONENT& component, SLACK_MODE mode) {
    GRAPH& g = component.graph;
    // Takes the worst slack entering (or leaving) a node with and without the
    // shares carried so far, and clears the carried shares.
    auto shift_over = [&](int first, bool in_edges) {
        std::int64_t m = INT64_MAX;
        std::int64_t m2 = INT64_MAX;
        for (int e = first; e != GRAPH::NONE; e = in_edges ? g.get_next_in_edge(e) : g.get_next_out_edge(e)) {
            SLACK_EDGE& edge = g.get_edge(e).payload;
            if (spar_has_value(edge.slack[mode])) {
                m = std::min<std::int64_t>(m, edge.slack[mode]);
                m2 = std::min<std::int64_t>(m2, std::int64_t(edge.slack[mode]) + edge.scratch);
            }
            // Clearing here means that the forward sweep leaves no shares behind for the backward
            // sweep to count again, and the backward sweep none for the next call.
            edge.scratch = 0;
        }
        // The change of the worst slack is what counts, not the largest share. Edges with slacks
        // -300 and -100 that carry 250 and 0 give m = -300 and m2 = -100, a shift of 200, because
        // the second edge is now the worst. Without any valued edge the shift is 0.
        return m == INT64_MAX ? std::int64_t(0) : m2 - m;
    };
    // Needs sources before sinks: the scratch of the edges entering v has to be set before it is
    // read here.
    for (const int v : component.order) {
        const std::int64_t a = shift_over(g.get_first_in_edge(v), true);
        for (int f = g.get_first_out_edge(v); f != GRAPH::NONE; f = g.get_next_out_edge(f)) {
            SLACK_EDGE& edge = g.get_edge(f).payload;
            if (!spar_has_value(edge.slack[mode])) continue;
            // Scratch carries shares only, without the slack itself, so that the next node can
            // compare its worst slack with and without them.
            edge.scratch = spar_clamp(edge.db_adj[mode] + a);
            edge.cur[mode] = spar_clamp(std::int64_t(edge.db_adj[mode]) + edge.slack[mode] + a);
        }
    }
    for (auto it = component.order.rbegin(); it != component.order.rend(); ++it) {
        const int v = *it;
        const std::int64_t a = shift_over(g.get_first_out_edge(v), false);
        // The edge's own share is already in cur from the forward sweep, so only the shift from
        // downstream is added; scratch still takes both for the nodes further up.
        for (int e = g.get_first_in_edge(v); e != GRAPH::NONE; e = g.get_next_in_edge(e)) {
            SLACK_EDGE& edge = g.get_edge(e).payload;
            if (!spar_has_value(edge.slack[mode])) continue;
            edge.scratch = spar_clamp(edge.db_adj[mode] + a);
            edge.cur[mode] = spar_clamp(edge.cur[mode] + a);
        }
    }
}

// Starts from the allocatable arc with the lowest nonzero current slack, so the worst failure
// comes first; on a tie the edge met first wins. The returned edges run from source to sink, and
// an empty path means there is nothing left to share.
SLACK_PATH FDRGN_SPAR_IMPL::find_seed_path(SLACK_COMPONENT& component, SLACK_MODE mode, std::int32_t floor) {
    const GRAPH& g = component.graph;
    auto is_allocatable = [&](const SLACK_EDGE& edge) {
        return edge.iterm != nullptr && !edge.filtered && !edge.is_locked(mode);
    };
    int seed = GRAPH::NONE;
    std::int32_t best = SPAR_NONE;
    for (const int e : g.edge_ids()) {
        const SLACK_EDGE& edge = g.get_edge(e).payload;
        const std::int32_t c = edge.cur[mode];
        spar_debug_if(g_fdrgn_spar_debug_slalloc, "    Edge %d: orig %d cur %d db_adj %d\n", e, edge.slack[mode], c, edge.db_adj[mode]);
        // Zero means the arc is settled. Filtered and locked arcs cannot be a seed, since they
        // could not take a share.
        if (!is_allocatable(edge) || c == 0 || !spar_has_value(c) || c < floor) continue;
        if (c < best) {
            best = c;
            seed = e;
        }
    }
    SLACK_PATH path;
    if (seed == GRAPH::NONE) return path;
    spar_debug_if(g_fdrgn_spar_debug_slalloc, "  Seed edge %d with slack %d\n", seed, best);
    std::deque<int> edges{seed};
    // Upstream to the front, downstream to the back: through the first edge
    // that carries the seed's slack, taking the allocatable ones.
    for (const bool upstream : {true, false}) {
        for (int node = upstream ? g.get_src(seed) : g.get_dst(seed);;) {
            int e = upstream ? g.get_first_in_edge(node) : g.get_first_out_edge(node);
            // Edges of the same critical path show the same current slack, so equality with the
            // seed's value is enough to follow it. The walk stops at the first node without such
            // an edge.
            while (e != GRAPH::NONE && g.get_edge(e).payload.cur[mode] != best)
                e = upstream ? g.get_next_in_edge(e) : g.get_next_out_edge(e);
            if (e == GRAPH::NONE) break;
            // Internal, filtered and locked edges are walked through but not collected; the path
            // continues behind them.
            if (is_allocatable(g.get_edge(e).payload)) {
                if (upstream)
                    edges.push_front(e);
                else
                    edges.push_back(e);
            }
            node = upstream ? g.get_src(e) : g.get_dst(e);
        }
    }
    path.edges.assign(edges.begin(), edges.end());
    path.slack = best;
    return path;
}

// Splits the path's slack evenly over the edges not locked in this mode. Subtracting the amount
// from db_adj turns a negative slack into a positive adjustment.
void FDRGN_SPAR_IMPL::allocate_equal_slack(SLACK_COMPONENT& component, SLACK_MODE mode, const SLACK_PATH& path) {
    int unlocked = 0;
    for (const int e : path.edges)
        if (!component.graph.get_edge(e).payload.is_locked(mode)) ++unlocked;
    // Can happen for the setup part of a pool, whose edges were chosen by their hold locks. It
    // also avoids a division by zero.
    if (unlocked == 0) return;
    const std::int64_t share = std::int64_t(path.slack) / unlocked;
    std::int64_t remaining = path.slack;
    std::string shares;
    int given = 0;
    for (const int e : path.edges) {
        SLACK_EDGE& edge = component.graph.get_edge(e).payload;
        if (edge.is_locked(mode)) continue;
        // Integer division drops the remainder, so the last edge takes what is left and the sum
        // stays exact: -100 over three edges gives -33, -33 and -34.
        const std::int64_t amount = ++given == unlocked ? remaining : share;
        remaining -= amount;
        edge.db_adj[mode] = spar_clamp(edge.db_adj[mode] - amount);
        if (g_fdrgn_spar_debug_slalloc) shares += std::to_string(e) + "(" + std::to_string(amount) + ") ";
    }
    spar_debug_if(g_fdrgn_spar_debug_slalloc, "  Equal %s slack: %s \n", mode_name(mode), shares.c_str());
}

// Groups neighbouring path edges with equal current setup slack, which becomes the pool's weight.
// Edges without a setup slack are skipped and do not split a pool.
std::vector<SLACK_PATH> FDRGN_SPAR_IMPL::make_pools(SLACK_COMPONENT& component, const SLACK_PATH& path) {
    std::vector<SLACK_PATH> pools;
    for (const int e : path.edges) {
        const std::int32_t w = component.graph.get_edge(e).payload.cur[SETUP];
        if (!spar_has_value(w)) continue;
        if (!pools.empty() && pools.back().slack == w)
            pools.back().edges.push_back(e);
        else
            pools.push_back(SLACK_PATH{{e}, w});
    }
    // Removed after grouping, so two pools of equal slack with a failing stretch between them stay
    // separate. Edges without positive setup slack thus get no part of the hold repair, as added
    // delay would worsen their setup.
    std::erase_if(pools, [](const SLACK_PATH& pool) { return pool.slack <= 0; });
    return pools;
}

// Shares a hold failure in proportion to the setup slack of the pools, so that delay goes where
// there is room for it. Hold slack -300 over pools of 300 and 100 gives -225 and -75.
void FDRGN_SPAR_IMPL::allocate_pool_slack(SLACK_COMPONENT& component, const SLACK_PATH& path) {
    std::vector<SLACK_PATH> pools = make_pools(component, path);
    // No edge has setup slack to spare, so the hold failure is spread evenly instead.
    if (pools.empty()) {
        allocate_equal_slack(component, HOLD, path);
        return;
    }
    std::int64_t total64 = 0;
    for (const SLACK_PATH& pool : pools) total64 += pool.slack;
    const std::int32_t total = spar_clamp(total64);
    std::int64_t remaining = path.slack;
    for (std::size_t i = 0; i < pools.size(); ++i) {
        SLACK_PATH& pool = pools[i];
        const std::int32_t weight = pool.slack;
        // The last pool takes the remainder, which absorbs the rounding of the float products. The
        // weights are positive, so total cannot be 0.
        const std::int32_t hold =
            i + 1 == pools.size()
                ? spar_clamp(remaining)
                : spar_clamp(static_cast<std::int64_t>(float(path.slack) * (float(weight) / float(total))));
        remaining -= hold;
        // pool.slack changes its role here, from weight to hold share and then to setup share;
        // weight keeps the original for the debug line.
        pool.slack = hold;
        allocate_equal_slack(component, HOLD, pool);
        // Delay added for hold uses up setup slack, so the pool is charged for it at once, with
        // the sign turned and scaled by the ratio. A hold share of -225 at ratio 0.5 charges 450
        // of setup slack.
        const std::int32_t setup = spar_clamp(static_cast<std::int64_t>(float(-std::int64_t(hold)) / m_delay_ratio));
        pool.slack = setup;
        allocate_equal_slack(component, SETUP, pool);
        spar_debug_if(g_fdrgn_spar_debug_slalloc, "  Pool %d/%d gets %d/%d slacks\n", weight, total, hold, setup);
    }
}

// A filtered arc may be ignored if the shares of the other arcs repair its paths too. A current
// slack still below 0, in either mode, means they did not.
bool FDRGN_SPAR_IMPL::is_filtering_successful(const SLACK_COMPONENT& component) const {
    for (const int e : component.graph.edge_ids()) {
        const SLACK_EDGE& edge = component.graph.get_edge(e).payload;
        if (edge.iterm == nullptr || !edge.filtered) continue;
        for (const SLACK_MODE mode : {SETUP, HOLD})
            if (spar_has_value(edge.cur[mode]) && edge.cur[mode] < 0) return false;
    }
    return true;
}

// Debug check that the worst slack entering a node equals the worst one leaving it, which is what
// lets find_seed_path follow a path by equal values. SPAR_NONE is the largest value, so min passes
// over it, and a node without slack on one side is skipped.
void FDRGN_SPAR_IMPL::check_slack_discontinuity(const SLACK_COMPONENT& component) {
    if (!g_fdrgn_spar_debug_slalloc) return;
    const GRAPH& g = component.graph;
    for (const SLACK_MODE mode : {SETUP, HOLD}) {
        for (const int v : g.node_ids()) {
            std::int32_t in = SPAR_NONE;
            std::int32_t out = SPAR_NONE;
            for (int e = g.get_first_in_edge(v); e != GRAPH::NONE; e = g.get_next_in_edge(e))
                in = std::min(in, g.get_edge(e).payload.slack[mode]);
            for (int e = g.get_first_out_edge(v); e != GRAPH::NONE; e = g.get_next_out_edge(e))
                out = std::min(out, g.get_edge(e).payload.slack[mode]);
            if (in == SPAR_NONE || out == SPAR_NONE || in == out) continue;
            fdrgn_debug(2, "Slack discontinuity: iteration %d component %u node %d\n", m_iteration, component.id, v);
            // The file name is fixed and the file is truncated on opening, so a later
            // discontinuity overwrites an earlier dump.
            dump_component_graphml(component, "irspar_discontinuous_component.graphml");
            if (g_fdrgn_spar_ie_on_slack_discontinuity) internal_error("Detected slack discontinuity", __LINE__);
        }
    }
}

// ---- GraphML ----------------------------------------------------------------

void FDRGN_SPAR_IMPL::dump_component_graphml(const SLACK_COMPONENT& component, const std::string& file_name) const {
    vandrel_ofstream out;
    out.open(file_name, std::ios_base::out | std::ios_base::trunc);
    // A file that cannot be opened gets nothing: the dump is a debug aid.
    if (!out) return;
    write_component_graphml(out, component, SLACK_COMPONENT_GRAPH_CONTEXT{&component.graph, this});
}

namespace {

// Replaces the five characters XML reserves by their entities. The text is read once, character by
// character, so the ampersand of an inserted entity is not escaped again.
std::string xml_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += ch;
        }
    }
    return out;
}

// Writes one data line and offers its name to the key set, whose slot order
// gives the order of the key declarations.
class GRAPHML_DATA {
public:
    // The prefix keeps node and edge keys apart, as both kinds use names such as "id".
    GRAPHML_DATA(std::ostream& out, const char* prefix) : m_out(out), m_prefix(prefix) {}
    void operator()(const char* name, const std::string& value) {
        m_names.insert(name);
        m_out << "<data key=\"" << m_prefix << name << "\">" << xml_escape(value) << "</data>\n";
    }
    // Declares just the names that were written, so it has to be called after the data lines.
    void write_keys(std::ostream& out, const char* kind) const {
        for (const std::string& name : m_names)
            out << "<key id=\"" << m_prefix << xml_escape(name) << "\" for=\"" << kind << "\" attr.name=\""
                  << xml_escape(name) << "\" attr.type=\"string\"/>\n";
    }

private:
    std::ostream& m_out;
    const char* m_prefix;
    KTL::DENSE_HASH_SET<std::string> m_names;
};

const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

void write_component_graphml(std::ostream& out, const SLACK_COMPONENT& component,
                             const SLACK_COMPONENT_GRAPH_CONTEXT& context) {
    const GRAPH& g = *context.graph;
    const FDRGN_SPAR_IMPL& spar = *context.spar;
    // Both documents are written in full before the key declarations can be
    // placed ahead of the graph, as readers require.
    std::ostringstream body;
    GRAPHML_DATA node_data(body, "n.");
    GRAPHML_DATA edge_data(body, "e.");
    (void)component;
    for (const int n : g.node_ids()) {
        const TDB_NODE* node = g.get_node(n);
        body << "<node id=\"" << n << "\">\n";
        node_data("id", std::to_string(n));
        node_data("node", node->get_string_name(0));
        const char* type = "internal";
        // A node with an input terminal counts as "iterm" before its kind is looked at.
        if (node->get_atom_iterm() != nullptr)
            type = "iterm";
        else if (spar.m_tdb_netlist->node_kind(node->get_id()) == TDB_NETLIST::CELL_OUTPUT)
            type = "oterm";
        node_data("type", type);
        body << "</node>\n";
    }
    for (const int e : g.edge_ids()) {
        const auto& record = g.get_edge(e);
        const SLACK_EDGE& edge = record.payload;
        body << "<edge id=\"" << e << "\" source=\"" << record.src << "\" target=\"" << record.dst << "\">\n";
        if (edge.iterm != nullptr) edge_data("iterm", spar.get_iterm_debug_name(edge.iterm));
        edge_data("id", std::to_string(e));
        edge_data("internal", bool_text(edge.iterm == nullptr));
        edge_data("filtered", bool_text(edge.filtered));
        edge_data("hold", std::to_string(edge.slack[HOLD]));
        edge_data("setup", std::to_string(edge.slack[SETUP]));
        // build_component dumps before any sharing, so in its dumps a nonzero delta comes from a
        // locked budget.
        edge_data("delta_hold", std::to_string(edge.db_adj[HOLD]));
        edge_data("delta_setup", std::to_string(edge.db_adj[SETUP]));
        edge_data("hold_locked", bool_text(edge.hold_locked));
        edge_data("setup_locked", bool_text(edge.setup_locked));
        const bool setup_fail = edge.slack[SETUP] < 0;
        const bool hold_fail = edge.slack[HOLD] < 0;
        edge_data("fail", setup_fail && hold_fail ? "both" : setup_fail ? "setup" : hold_fail ? "hold" : "none");
        edge_data("label",
                  " H: " + std::to_string(edge.slack[HOLD]) + " S: " + std::to_string(edge.slack[SETUP]));
        body << "</edge>\n";
    }
    // Keys come from the name sets filled while the body was written, yet stand before the graph
    // in the output.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
    node_data.write_keys(out, "node");
    edge_data.write_keys(out, "edge");
    out << "<graph edgedefault=\"directed\" parse.nodeids=\"canonical\" parse.edgeids=\"canonical\" "
           "parse.order=\"nodesfirst\">\n";
    out << body.str();
    out << "</graph>\n";
    out << "</graphml>\n";
}
