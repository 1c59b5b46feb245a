/*
 * Finds routing chains between periphery ports and LAB pins with a best-first search over the
 * routing graph, one connection at a time. A SOLVER is built per request: its constructor gathers
 * the nodes the chip routing occupies and the clocks held on pulse muxes, then run searches each
 * connection and appends its chain to a forest. Accepted chains go into a reservation table kept
 * per fitter environment, so later connections and later requests avoid those nodes and flip-flop
 * sites. Because each solved connection narrows the choice for the next, the order of the
 * connections affects the result.
 */
#include "suite/fit/fitcc_c2p_solver.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"

suite::C2P_SOLVER_CONFIG& suite::c2p_solver_config() { return world_slot<C2P_SOLVER_CONFIG>(); }

namespace {

// Marks a value as a routing element. Node ids used as keys here have the bit cleared, while
// lookups by element need it set, so expand converts both ways.
constexpr std::uint32_t ELEMENT_BIT = 0x80000000u;
// Ten groups of eight inputs; direct_input_sub splits an index into group and residue on that
// basis.
constexpr int LAB_INPUTS = 80;
constexpr int LAB_OUTPUTS = 40;

// Chains a fitter environment holds: node -> connection, connection -> its
// chain's nodes and the flip-flop site its LAB end implies.
struct RESERVATIONS {
    // Together with chain this forms a two-way index: run fills both and release must clear both,
    // or nodes would stay blocked for a connection that no longer uses them.
    std::unordered_map<int, int> owner;
    std::unordered_map<int, std::vector<int>> chain;
    std::unordered_map<int, DEV_GID> site;

    // Drops what a connection holds; one without a chain is left alone.
    void release(int connection) {
        const auto it = chain.find(connection);
        if (it == chain.end()) return;
        for (int node : it->second) {
            const auto o = owner.find(node);
            // An entry that now names another connection stays, since a later solve may have
            // overwritten the owner of a shared node.
            if (o != owner.end() && o->second == connection) owner.erase(o);
        }
        chain.erase(it);
        site.erase(connection);
    }
};

// Keyed by the environment's address, so entries must be erased when the environment dies, or a
// new one at the same address would inherit them.
struct RESERVATION_SLOT {
    std::map<const FITCC_ENV*, RESERVATIONS> by_env;
};

// Creates an empty table on first use. Requests with a null environment share the table under the
// null key.
RESERVATIONS& reservations_of(const FITCC_ENV* env) { return suite::world_slot<RESERVATION_SLOT>().by_env[env]; }

// The flip-flop sub-location that a LAB input feeds directly, -1 when the
// family's row of the table admits none; for families 50 and 15 and for 28
// and 48.
int direct_input_sub(int family, int index) {
    // The bounds test comes first because a negative index would give a negative residue and
    // group.
    if (index < 0 || index >= LAB_INPUTS) return -1;
    const int r = index % 8;
    const int q = index / 8;
    // Each group of eight inputs covers six sub-locations, four of them reachable directly. Index
    // 15 gives r = 7 and q = 1, hence 6 * 1 + 5 = 11; index 10 has r = 2 and gives -1.
    if (family == 50 || family == 15) {
        switch (r) {
            case 0: return 6 * q + 1;
            case 1: return 6 * q + 2;
            case 6: return 6 * q + 4;
            case 7: return 6 * q + 5;
            default: return -1;
        }
    }
    // The same four sub-locations per group, reached from other residues: index 12 gives r = 4 and
    // q = 1, hence 10.
    if (family == 28 || family == 48) {
        switch (r) {
            case 3: return 6 * q + 1;
            case 4: return 6 * q + 4;
            case 0: return 6 * q + 2;
            case 7: return 6 * q + 5;
            default: return -1;
        }
    }
    return -1;
}

// Index of the first register output among the LAB's elements, or -1 for a family not listed,
// which makes output_sub refuse every index.
int output_offset(int family) {
    switch (family) {
        case 50:
        case 15: return 90;
        case 48: return 94;
        case 28: return 89;
        default: return -1;
    }
}

// The register sub-location of a LAB output, -1 outside the family's range.
int output_sub(int family, int index) {
    const int offset = output_offset(family);
    if (offset < 0 || index < offset || index >= offset + LAB_OUTPUTS) return -1;
    const int k = index - offset;
    // Steps over every third sub-location: k = 0, 1, 2, 3 give 1, 2, 4, 5, and the last, k = 39,
    // gives 19 + 1 + 39 = 59. These are the same numbers direct_input_sub can return.
    return k / 2 + 1 + k;
}

struct STEP {
    int wires = 0;   // wire-class flag of the element
    float dmin = 0;  // seconds
    float dmax = 0;
};

class SOLVER {
public:
    // Needs a non-null device, which the caller checks, and keeps a reference to the problem, so
    // the problem must outlive the solver.
    explicit SOLVER(const FITCC_C2P_PROBLEM& p) : m_p(p) {
        m_route = p.device->get_route_info();
        m_place = p.device->get_place_info();
        m_family = static_cast<int>(p.device->data().part.base_family);
        m_corners = static_cast<int>(p.device->get_basic_info()->get_timing_models().size());
        DYGR_BLACKLISTING_LOADER::setup_blacklisting(p.device->get_dygr_die_info());
        m_blacklist = p.device->get_dygr_die_info()->get_blacklisting();
        // Picks one cache for the whole request; the two are never mixed.
        m_use_switch = p.switch_delay_cache != nullptr && !p.switch_delay_cache->empty();
        CDB_CHIP_DB_ENTRY* chip = p.env != nullptr ? p.env->get_chip_db_entry() : nullptr;
        const CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
        if (routing != nullptr)
            for (int n = 0; n < routing->forest().size(); ++n) {
                if (routing->is_erased(n)) continue;
                const std::uint32_t v = routing->get_value(n);
                // The all-ones value also has the element bit set, so it is excluded separately
                // before the bit is stripped to get a node id.
                if ((v & ELEMENT_BIT) != 0 && v != 0xFFFFFFFFu) m_chip_nodes.insert(static_cast<int>(v & ~ELEMENT_BIT));
            }
        // An interconnect register takes the first pulse mux of the LAB
        // that drives its element, which the LAB's first clock uses too.
        CDB_ATOM_NETLIST* netlist = p.env != nullptr ? p.env->get_atom_netlist() : nullptr;
        if (netlist != nullptr)
            for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
                const std::uint32_t loc = atom->get_location_index();
                if (!atom->is_ff() || atom->get_mode() != CDB_MODE_INTERCONNECT_REG || loc == CDB_ATOM_UNPLACED ||
                    (loc & ELEMENT_BIT) == 0)
                    continue;
                const DEV_GID mux = m_route->get_velp_clock_mux_gid(loc);
                // The first register found on a mux decides its clock; emplace leaves an existing
                // entry unchanged.
                if (mux != DEV_ILLEGAL_GLOBAL_ID) m_mux_clocks.emplace(mux, clock_of(atom));
            }
    }

    // Solves the connections in order and appends those without a chain to leftovers, keeping what
    // the vector already holds.
    KGL::FOREST<int, int> run(std::vector<int>& leftovers) {
        KGL::FOREST<int, int> forest;
        RESERVATIONS& reserved = reservations_of(m_p.env);
        for (int connection : m_p.connections) {
            // Released before the search so that the connection's own old nodes and site are free
            // to be chosen again. If the search then fails, the old reservation is gone as well.
            reserved.release(connection);
            std::vector<int> chain;
            DEV_GID site = DEV_ILLEGAL_GLOBAL_ID;
            if (!search(connection, reserved, &chain, &site)) {
                leftovers.push_back(connection);
                continue;
            }
            // chain runs from the port node to the LAB end; the tree runs
            // root to leaf: port to LAB input (P2C), LAB output to port (C2P).
            if (!m_p.p2c) std::reverse(chain.begin(), chain.end());
            // Each node hangs below the previous one, so every solved connection becomes a
            // separate tree without branches.
            int id = forest.append_root(chain.front());
            for (std::size_t i = 1; i < chain.size(); ++i) id = forest.append_child(id, chain[i]);
            for (int node : chain) reserved.owner[node] = connection;
            reserved.chain[connection] = chain;
            reserved.site[connection] = site;
            // Blocks the site for the remaining connections of this request.
            m_sites.insert(site);
        }
        return forest;
    }

private:
    // One partial chain with its accumulated totals. States sit in a vector and link to their
    // parent by index, because growing the vector moves them.
    struct STATE {
        int node;
        int wires;
        float dmin;
        float dmax;
        int hops;
        int parent;  // state index, -1 at the port
        bool end;
        DEV_GID site;
    };

    // Heap order: cost, then fewer hops, then lower node id. The state index comes last and makes
    // the order total, so results are repeatable.
    struct KEY {
        double cost;
        int hops;
        int node;
        int state;
        bool operator>(const KEY& o) const {
            if (cost != o.cost) return cost > o.cost;
            if (hops != o.hops) return hops > o.hops;
            if (node != o.node) return node > o.node;
            return state > o.state;
        }
    };

    // The cache entry of a searchable element; false when the caches do not
    // hold it.
    bool cached(int node, STEP* step) const {
        if (m_use_switch) {
            const auto it = m_p.switch_delay_cache->find(node);
            if (it == m_p.switch_delay_cache->end()) return false;
            step->wires = std::get<1>(it->second) != 0 ? 1 : 0;
            const auto& pairs = std::get<2>(it->second);
            // The widest range over all pairs is taken: (1, 3) and (2, 5) give 1 and 5 before
            // scaling. An entry without pairs keeps its wire flag and falls through to the element
            // delay.
            if (!pairs.empty()) {
                float lo = std::numeric_limits<float>::max(), hi = 0;
                for (const auto& pair : pairs) {
                    lo = std::min(lo, pair.first);
                    hi = std::max(hi, pair.second);
                }
                step->dmin = lo * m_p.scaling_factor;
                step->dmax = hi * m_p.scaling_factor;
                return true;
            }
        } else {
            if (m_p.usable_wire_weight_cache == nullptr) return false;
            const auto it = m_p.usable_wire_weight_cache->find(node);
            if (it == m_p.usable_wire_weight_cache->end()) return false;
            step->wires = it->second != 0 ? 1 : 0;
        }
        element_delay(node, step);
        return true;
    }

    void element_delay(int node, STEP* step) const {
        const DEV_GID gid = m_route->get_global_id(0, static_cast<std::uint32_t>(node));
        int lo = std::numeric_limits<int>::max(), hi = 0;
        // Runs at least once even without timing models; otherwise lo would keep its starting
        // maximum. Corner delays of 120 and 200 ps give 1.2e-10 and 2.0e-10 s at a factor of 1.
        for (int c = 0; c < std::max(m_corners, 1); ++c) {
            const int d = m_route->get_delay_ps(gid, c);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        step->dmin = static_cast<float>(lo) * 1e-12f * m_p.scaling_factor;
        step->dmax = static_cast<float>(hi) * 1e-12f * m_p.scaling_factor;
    }

    // A node already owned by this same connection counts as free.
    bool usable(int node, int connection, const RESERVATIONS& reserved) const {
        if (m_p.blocked != nullptr && m_p.blocked->find(node) != m_p.blocked->end()) return false;
        if (m_chip_nodes.count(node) != 0) return false;
        const auto o = reserved.owner.find(node);
        return o == reserved.owner.end() || o->second == connection;
    }

    // The flip-flop site a LAB pin serves for this request; illegal when the
    // pin is no end of the search or its site or LAB may not be used.
    DEV_GID end_site(int node, const DYGR_ROUTE_ELEMENT* e, const RESERVATIONS& reserved, int connection) const {
        if (e->get_element_enum() != DEV_ELEMENT_LAB_RE) return DEV_ILLEGAL_GLOBAL_ID;
        const int sub = m_p.p2c ? direct_input_sub(m_family, e->get_index()) : output_sub(m_family, e->get_index());
        if (sub < 0) return DEV_ILLEGAL_GLOBAL_ID;
        const int x = e->get_x(), y = e->get_y();
        const auto& fixed = m_p.fixed_location;
        // A fixed x of zero or more switches on the test of both x and y, while the sub-location
        // is tested independently.
        if (std::get<0>(fixed) >= 0 && (x != std::get<0>(fixed) || y != std::get<1>(fixed))) return DEV_ILLEGAL_GLOBAL_ID;
        if (std::get<2>(fixed) >= 0 && sub != std::get<2>(fixed)) return DEV_ILLEGAL_GLOBAL_ID;
        // The region's edges are inclusive, and a region without boxes does not restrict anything.
        if (const FMAIN_LOCKED_CONSTRAINT* region = m_p.region_constraint.get();
            region != nullptr && region->get_box_count() != 0 &&
            (x < region->get_xmin() || x > region->get_xmax() || y < region->get_ymin() || y > region->get_ymax()))
            return DEV_ILLEGAL_GLOBAL_ID;
        if (m_p.lab_occupied && m_p.lab_occupied(x, y)) return DEV_ILLEGAL_GLOBAL_ID;
        if (!clock_fits(x, y, connection)) return DEV_ILLEGAL_GLOBAL_ID;
        if (!usable(node, connection, reserved)) return DEV_ILLEGAL_GLOBAL_ID;
        const DEV_GID pin = m_route->get_global_id(0, static_cast<std::uint32_t>(node));
        if (m_blacklist != nullptr && m_blacklist->is_blacklisted(pin)) return DEV_ILLEGAL_GLOBAL_ID;
        const DEV_GID site = m_place->get_site_gid(x, y, sub);
        if (site == DEV_ILLEGAL_GLOBAL_ID || m_place->get_element(site) != DEV_ELEMENT_FF) return DEV_ILLEGAL_GLOBAL_ID;
        if (m_blacklist != nullptr && m_blacklist->is_blacklisted(site)) return DEV_ILLEGAL_GLOBAL_ID;
        // m_sites covers this request; the loop below it covers sites held since earlier requests
        // in the same environment.
        if (m_sites.count(site) != 0) return DEV_ILLEGAL_GLOBAL_ID;
        for (const auto& [other, taken] : reserved.site)
            if (other != connection && taken == site) return DEV_ILLEGAL_GLOBAL_ID;
        return site;
    }

    static const CDB_ATOM_OTERM* clock_of(const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_ITERM* clk = reg != nullptr ? reg->get_input_term_by_type(CDB_IPORT_CLK, 0) : nullptr;
        return clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    }
    // Whether the connection's register may share the LAB at (x, y) with
    // the interconnect registers clocked through its first pulse mux.
    bool clock_fits(int x, int y, int connection) const {
        if (m_mux_clocks.empty()) return true;
        const auto held = m_mux_clocks.find(m_route->get_gid(DEV_ELEMENT_PULSE_MUX, x, y, 0, 0));
        if (held == m_mux_clocks.end()) return true;
        const CDB_ATOM_NODE* reg = nullptr;
        if (m_p.port_to_ff != nullptr) {
            const auto it = m_p.port_to_ff->find(connection);
            if (it != m_p.port_to_ff->end()) reg = it->second;
        }
        return clock_of(reg) == held->second;
    }

    // Applied to every partial chain, because the wire count never falls as a chain grows and an
    // overrun cannot be recovered.
    bool within_max(int wires, float dmax) const {
        if (m_p.max_wire >= 0 && wires > m_p.max_wire) return false;
        if (m_p.max_delay >= 0 && dmax > m_p.max_delay) return false;
        return true;
    }
    // Applied to complete chains only, since a partial one may still grow to reach the minimum.
    bool within_min(int wires, float dmin) const {
        if (m_p.min_wire >= 0 && wires < m_p.min_wire) return false;
        if (m_p.min_delay >= 0 && dmin < m_p.min_delay) return false;
        return true;
    }
    double cost_of(const STATE& s) const { return m_p.wire_based ? s.wires : static_cast<double>(s.dmax); }

    // Wire counts past what the bounds can tell apart share one state.
    int wire_key(int wires) const {
        if (m_p.max_wire >= 0) return std::min(wires, 255);
        return std::min(wires, std::clamp(m_p.min_wire, 0, 255));
    }

    // Best-first search from the port. On success it fills chain from port to LAB end and sets
    // site; on failure both stay as they were.
    bool search(int connection, const RESERVATIONS& reserved, std::vector<int>* chain, DEV_GID* site) {
        const DYGR_ROUTE_GRAPH* graph = m_route->get_route_graph(0);
        if (graph == nullptr || connection < 0 || static_cast<std::uint32_t>(connection) >= graph->get_node_count())
            return false;
        std::vector<STATE> states;
        std::unordered_map<std::uint64_t, int> best;  // (node, wire key) -> state
        std::priority_queue<KEY, std::vector<KEY>, std::greater<KEY>> heap;
        STEP start;
        element_delay(connection, &start);
        // The port's own delay counts towards the totals, but its wire class does not.
        states.push_back({connection, 0, start.dmin, start.dmax, 0, -1, false, DEV_ILLEGAL_GLOBAL_ID});
        heap.push({cost_of(states[0]), 0, connection, 0});
        while (!heap.empty()) {
            const KEY top = heap.top();
            heap.pop();
            // Copied, not referenced: expand pushes to states, which may reallocate while current
            // is still in use.
            const STATE current = states[static_cast<std::size_t>(top.state)];
            // Ends are accepted when popped, not when found, so a cheaper end still waiting in the
            // heap wins.
            if (current.end) {
                for (int s = top.state; s >= 0; s = states[static_cast<std::size_t>(s)].parent)
                    chain->push_back(states[static_cast<std::size_t>(s)].node);
                std::reverse(chain->begin(), chain->end());
                *site = current.site;
                return true;
            }
            // Node id above, wire key in the low eight bits: node 5 with key 3 gives 0x503.
            // Keeping counts apart lets a costlier chain survive when its wire count matters for a
            // bound.
            const std::uint64_t key = (static_cast<std::uint64_t>(current.node) << 8) | static_cast<std::uint64_t>(wire_key(current.wires));
            const auto seen = best.find(key);
            // Superseded entries are not removed from the heap; they are recognised here because
            // best names a newer state.
            if (seen != best.end() && seen->second != top.state) continue;
            const DEV_GID gid = m_route->get_global_id(0, static_cast<std::uint32_t>(current.node));
            auto expand = [&](DEV_GID next_gid) {
                const int next = static_cast<int>(next_gid & ~ELEMENT_BIT);
                const DYGR_ROUTE_ELEMENT* e = m_route->get_route_element(next_gid | ELEMENT_BIT);
                if (e == nullptr || next == connection) return;
                // No revisits along the chain itself.
                for (int s = top.state; s >= 0; s = states[static_cast<std::size_t>(s)].parent)
                    if (states[static_cast<std::size_t>(s)].node == next) return;
                STEP step;
                const bool is_cached = cached(next, &step);
                // A LAB element found in the cache is walked through like any other; one absent
                // from it can only be an end.
                if (!is_cached && e->get_element_enum() == DEV_ELEMENT_LAB_RE) {
                    const DEV_GID end = end_site(next, e, reserved, connection);
                    if (end == DEV_ILLEGAL_GLOBAL_ID) return;
                    element_delay(next, &step);
                    STATE s{next, current.wires, current.dmin + step.dmin, current.dmax + step.dmax, current.hops + 1,
                            top.state, true, end};
                    // End pins add delay but no wires. They are not entered in best, so a pin
                    // refused here for falling short of a minimum can still be reached by a longer
                    // chain.
                    if (!within_max(s.wires, s.dmax) || !within_min(s.wires, s.dmin)) return;
                    states.push_back(s);
                    heap.push({cost_of(s), s.hops, next, static_cast<int>(states.size() - 1)});
                    return;
                }
                if (!is_cached || !usable(next, connection, reserved)) return;
                STATE s{next, current.wires + step.wires, current.dmin + step.dmin, current.dmax + step.dmax,
                        current.hops + 1, top.state, false, DEV_ILLEGAL_GLOBAL_ID};
                if (!within_max(s.wires, s.dmax)) return;
                const std::uint64_t next_key =
                    (static_cast<std::uint64_t>(next) << 8) | static_cast<std::uint64_t>(wire_key(s.wires));
                const auto old = best.find(next_key);
                if (old != best.end()) {
                    const STATE& o = states[static_cast<std::size_t>(old->second)];
                    // An equal cost with no fewer hops is dropped, so the earlier state stays on a
                    // full tie.
                    if (cost_of(o) < cost_of(s) || (cost_of(o) == cost_of(s) && o.hops <= s.hops)) return;
                }
                states.push_back(s);
                best[next_key] = static_cast<int>(states.size() - 1);
                heap.push({cost_of(s), s.hops, next, static_cast<int>(states.size() - 1)});
            };
            // P2C follows signal flow from the port through fan-outs; C2P goes against it through
            // fan-ins, which is why run reverses the chain.
            if (m_p.p2c) {
                for (auto it = m_route->begin_fanout_gids(gid); it != m_route->end_fanout_gids(gid); ++it) expand(it.neighbour());
            } else {
                for (auto it = m_route->begin_fanin_gids(gid); it != m_route->end_fanin_gids(gid); ++it) expand(it.neighbour());
            }
        }
        return false;
    }

    const FITCC_C2P_PROBLEM& m_p;
    const DYGR_ROUTE_INFO* m_route = nullptr;
    const DYGR_PLACE_INFO* m_place = nullptr;
    const DYGR_BLACKLISTING* m_blacklist = nullptr;
    int m_family = 0;
    int m_corners = 0;
    bool m_use_switch = false;
    std::unordered_set<int> m_chip_nodes;
    std::unordered_set<DEV_GID> m_sites;  // taken in this request
    // Pulse mux -> clock of the interconnect registers it serves.
    std::unordered_map<DEV_GID, const CDB_ATOM_OTERM*> m_mux_clocks;
};

}  // namespace

KGL::FOREST<int, int> fitcc_solve_c2p_problem(const FITCC_C2P_PROBLEM& problem, std::vector<int>& leftovers) {
    const FMAIN_LOCKED_CONSTRAINT* region = problem.region_constraint.get();
    // Recorded before any early return, so scripted answers and requests without a device appear
    // in the journal too.
    suite::record("fitcc_solve_c2p_routing_problem", static_cast<int>(problem.connections.size()), problem.min_wire,
                  problem.max_wire, problem.min_delay, problem.max_delay, std::get<0>(problem.fixed_location),
                  std::get<1>(problem.fixed_location), std::get<2>(problem.fixed_location),
                  region != nullptr ? region->to_string() : std::string("none"), problem.p2c, problem.wire_based,
                  problem.tough);
    // A scripted answer bypasses the solver entirely and neither reads nor changes the
    // reservations.
    if (suite::c2p_solver_config().solve) return suite::c2p_solver_config().solve(problem, leftovers);
    // Without a device no graph can be searched, so every connection becomes a leftover and the
    // forest is empty.
    if (problem.device == nullptr) {
        leftovers.insert(leftovers.end(), problem.connections.begin(), problem.connections.end());
        return {};
    }
    SOLVER solver(problem);
    return solver.run(leftovers);
}

// Erasing an environment that has no table has no effect.
void fitcc_c2p_release_reservations(const FITCC_ENV* env) { suite::world_slot<RESERVATION_SLOT>().by_env.erase(env); }
