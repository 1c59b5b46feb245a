// The staged fitter's negotiated-congestion router on generated devices:
// the EPFL circuits placed in LAB tiles in netlist order, and synthetic
// netlists of 1k to 100k nets with local fan-outs. Reports routed
// connections per second (connection searches over all iterations per
// second), iterations, whether the run converged (else the overused nodes
// left in its last iteration), wirelength in routing elements (tree nodes,
// pins included) and the process's peak resident memory (VmHWM).
//
// The single EPFL circuits and the 1k case run under the router's usual
// bound of 100 iterations; the EPFL circuits together and the 10k and 100k
// cases under 10, 10 and 2, and report what is left. Pick cases with --benchmark_filter.
// Cases under standin/ route the same nets with the stand-in router
// (suite/route) under its default bound of 30 and count expansions per search.
// Cases fitx_placed/<circuit> route the nets of a circuit that the staged
// fitter's own placer placed, read from the routing problem the fitx flow
// test writes into KORVANE_ROUTING_PROBLEM_DIR (skipped without it).
// Case standin/problem routes the problem file KORVANE_ROUTE_PROBLEM
// (korvane_fit's suite_route_problem_file) with the stand-in router under
// the bound KORVANE_ROUTE_BOUND, with a line per round on standard error and
// the first round's searches by connection span (SEARCH_PROFILE).
// Case fitx_nets routes the nets one fitx_route_auto run built, read from
// the korvane_sh output it printed (KORVANE_FITX_NETS, FITX debug level 2),
// on KORVANE_FITX_PART under the bound KORVANE_FITX_BOUND (default 100), with
// one line per iteration (overused nodes by kind) and one per 20,000
// connections on standard error: bench/fitx_cases.sh routes its 100k case
// so, with a smaller bound than fitx_route_auto's. The table's forest
// column is a digest of the routed forest, so that a change of the router
// that must keep its results shows it does.
//
// Connections run from a LAB output pin of the driver's tile to a LAB input
// pin of each sink's tile (one pin per net and tile); every pin serves one
// net, so the only contention is in the fabric between the pins. A LAB tile
// takes up to 40 nets in (80 data pins hang from 48 local lines, six lines
// each); placements keep to 12 nets in per tile and use input pins 0 to 11.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/fitx_nc_router_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/fit/fit_progress.h"
#include "suite/io/design_json.h"
#include "suite/route/router.h"
#include "suite/testkit/routing_problem.h"

namespace {

using ROUTER = FITX_NC_ROUTER<DYGR_ROUTE_GRAPH, COST_NODE<DYGR_ROUTE_GRAPH>>;

const char* const EPFL[] = {"adder", "cavlc", "ctrl", "dec", "i2c", "int2float", "priority", "router"};

// LAB-like tiles of a device with their free input and output pins.
struct TILE {
    int x = 0, y = 0;
    std::vector<int> inputs;   // LAB_RE 0..59
    std::vector<int> outputs;  // LAB_RE from 84 (the family's offset)
    std::size_t next_input = 0, next_output = 0;
};

constexpr std::size_t MAX_NETS_IN = 12;

struct FABRIC {
    DEV_DEVICE* device = nullptr;
    const DYGR_ROUTE_GRAPH* graph = nullptr;
    std::vector<TILE> tiles;  // in (y, x) order
    std::map<std::pair<int, int>, int> tile_at;

    explicit FABRIC(const char* part) {
        device = DMGR_UTILITY::create_device(part);
        if (device == nullptr) return;
        const DYGR_ROUTE_INFO* info = device->get_route_info();
        graph = info->get_route_graph(0);
        std::map<std::pair<int, int>, TILE> by_yx;
        for (DEV_GID gid : info->gids(DEV_ELEMENT_LAB_RE)) {
            const DYGR_ROUTE_ELEMENT* e = info->get_route_element(gid);
            TILE& t = by_yx[{e->get_y(), e->get_x()}];
            t.x = e->get_x();
            t.y = e->get_y();
            const int node = static_cast<int>(info->get_node_id(gid));
            if (e->get_index() < static_cast<int>(MAX_NETS_IN)) t.inputs.push_back(node);
            else if (e->get_index() >= 84) t.outputs.push_back(node);
        }
        for (auto& [yx, t] : by_yx) {
            tile_at[{t.x, t.y}] = static_cast<int>(tiles.size());
            tiles.push_back(std::move(t));
        }
    }
    void reset_pins() {
        for (TILE& t : tiles) t.next_input = t.next_output = 0;
    }
    // The tiles of the most nearly square block around the device's centre
    // that holds at least n tiles, in row-major order.
    std::vector<int> region(std::size_t n) const {
        int max_x = 0, max_y = 0;
        for (const TILE& t : tiles) max_x = std::max(max_x, t.x), max_y = std::max(max_y, t.y);
        for (int r = 1;; ++r) {
            std::vector<int> in;
            const int cx = max_x / 2, cy = max_y / 2;
            for (std::size_t i = 0; i < tiles.size(); ++i)
                if (std::abs(tiles[i].x - cx) <= r && std::abs(tiles[i].y - cy) <= r) in.push_back(static_cast<int>(i));
            if (in.size() >= n || (r > max_x && r > max_y)) return in;
        }
    }
};

struct CASE {
    std::string name;
    std::vector<ROUTER::NET> nets;
    std::size_t connections = 0;
    bool progress = false;  // a line per router iteration on standard error
};

struct ROW {
    std::string name, part;
    std::size_t nets = 0, connections = 0;
    int iterations = 0, bound = 0;
    bool converged = false;
    std::size_t overused = 0;
    std::uint64_t searches = 0;
    double seconds = 0;
    std::uint64_t wirelength = 0, expansions = 0;
    std::uint64_t tiles = 0;  // the stand-in's rows: routed tiles (element lengths), as korvane_fit --stats gives them
    long peak_rss_kib = 0;
    std::uint64_t digest = 0;  // of the routed forest; 0 when not converged
};

// FNV-1a over every tree node's value and its parent's, in root and
// pre-order: two runs that build the same forest print the same digest,
// which is how a change of the router is shown to keep its results.
std::uint64_t forest_digest(const ROUTER::FOREST& forest) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (int root : forest.roots())
        for (int id : forest.pre_order(root)) {
            const int parent = forest.parent(id);
            mix(forest.value(id));
            mix(parent < 0 ? -1 : forest.value(parent));
        }
    return h;
}

std::vector<ROW>& rows() {
    static std::vector<ROW> r;
    return r;
}

// EPFL circuits: every atom but the design's pins in LAB tiles, in netlist
// order, a tile taking atoms while at most four of them bring at most eight
// distinct nets in; one net per driven output terminal.
bool epfl_case(FABRIC& fabric, const std::vector<std::string>& circuits, CASE* out, std::string* error) {
    std::vector<suite::io::DESIGN_DATA> designs(circuits.size());
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        const std::string path = std::string(KORVANE_BENCHMARKS_DIR) + "/epfl/" + circuits[i] + ".blif";
        if (!suite::io::design_read_file(path, &designs[i], error)) return false;
        for (const CDB_ATOM_NODE* a : designs[i].top()->cnodes(CDB_TRAVERSE::FLATTEN))
            if (!a->is_port()) atoms.push_back(a);
    }
    constexpr std::size_t MAX_ATOMS = 4;
    constexpr std::size_t MAX_PACKED_NETS_IN = 8;
    const auto drivers_of = [](const CDB_ATOM_NODE* a, std::vector<const CDB_ATOM_OTERM*>* nets_in) {
        for (const CDB_ATOM_ITERM* t : a->citerms()) {
            const CDB_ATOM_OTERM* driver = t->get_source();
            if (driver != nullptr && !driver->get_node()->is_port() &&
                std::find(nets_in->begin(), nets_in->end(), driver) == nets_in->end())
                nets_in->push_back(driver);
        }
    };
    // Pack into tile slots first, then lay the slots out on a block of tiles
    // around the device's centre, row by row.
    std::vector<std::size_t> slot_of(atoms.size());
    std::size_t slot = 0, in_tile = 0;
    std::vector<const CDB_ATOM_OTERM*> nets_in;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::vector<const CDB_ATOM_OTERM*> more = nets_in;
        drivers_of(atoms[i], &more);
        if (in_tile == MAX_ATOMS || more.size() > MAX_PACKED_NETS_IN) {
            ++slot;
            in_tile = 0;
            more.clear();
            drivers_of(atoms[i], &more);
        }
        nets_in = std::move(more);
        slot_of[i] = slot;
        ++in_tile;
    }
    const std::vector<int> region = fabric.region(slot + 1);
    if (region.size() <= slot) {
        *error = "device too small";
        return false;
    }
    std::unordered_map<const CDB_ATOM_NODE*, int> tile_of;
    for (std::size_t i = 0; i < atoms.size(); ++i) tile_of[atoms[i]] = region[slot_of[i]];
    fabric.reset_pins();
    for (const CDB_ATOM_NODE* a : atoms) {
        for (const CDB_ATOM_OTERM* o : a->coterms()) {
            TILE& src_tile = fabric.tiles[static_cast<std::size_t>(tile_of[a])];
            ROUTER::NET net;
            std::map<int, bool> tiles_reached;
            int source = -1;
            for (const CDB_ATOM_ITERM* load : o->cfanout(CDB_TRAVERSE::FLATTEN)) {
                auto it = tile_of.find(load->get_node());
                if (it == tile_of.end() || tiles_reached[it->second]) continue;
                tiles_reached[it->second] = true;
                TILE& dst_tile = fabric.tiles[static_cast<std::size_t>(it->second)];
                if (source < 0) source = src_tile.outputs.at(src_tile.next_output++);
                net.push_back(ROUTER::CONNECTION{source, dst_tile.inputs.at(dst_tile.next_input++), {}});
            }
            if (net.empty()) continue;
            out->connections += net.size();
            out->nets.push_back(std::move(net));
        }
    }
    return true;
}

// Synthetic nets: one source per tile of a block around the device's
// centre (round-robin when there are more nets than tiles); one to four
// sinks (40/30/20/10 %) in distinct tiles at most two tiles away. Seeded, so
// every run builds the same netlist.
CASE synthetic_case(FABRIC& fabric, std::size_t net_count) {
    CASE c;
    c.name = "synthetic_" + std::to_string(net_count / 1000) + "k";
    constexpr int RADIUS = 2;
    const std::vector<int> region = fabric.region(net_count);
    fabric.reset_pins();
    std::mt19937 random(1);
    std::discrete_distribution<int> fanout({0, 40, 30, 20, 10});
    std::uniform_int_distribution<int> offset(-RADIUS, RADIUS);
    for (std::size_t k = 0; k < net_count; ++k) {
        TILE& src = fabric.tiles[static_cast<std::size_t>(region[k % region.size()])];
        if (src.next_output >= src.outputs.size()) break;
        const int source = src.outputs[src.next_output++];
        ROUTER::NET net;
        std::vector<int> used_tiles;
        const int sinks = fanout(random);
        for (int tries = 0; static_cast<int>(net.size()) < sinks && tries < 50; ++tries) {
            const int dx = offset(random), dy = offset(random);
            if (std::abs(dx) + std::abs(dy) > RADIUS) continue;
            auto it = fabric.tile_at.find({src.x + dx, src.y + dy});
            if (it == fabric.tile_at.end()) continue;
            if (std::find(used_tiles.begin(), used_tiles.end(), it->second) != used_tiles.end()) continue;
            TILE& dst = fabric.tiles[static_cast<std::size_t>(it->second)];
            if (dst.next_input >= dst.inputs.size()) continue;
            used_tiles.push_back(it->second);
            net.push_back(ROUTER::CONNECTION{source, dst.inputs[dst.next_input++], {}});
        }
        if (net.empty()) continue;
        c.connections += net.size();
        c.nets.push_back(std::move(net));
    }
    return c;
}

void run(benchmark::State& state, const char* part, const CASE& c, int bound) {
    for (auto _ : state) {
        ROW row;
        row.name = c.name;
        row.part = part;
        row.nets = c.nets.size();
        row.connections = c.connections;
        row.bound = bound;
        ROUTER router(bound);
        ROUTER::RUN_STATS stats;
        const DYGR_ROUTE_GRAPH* graph = DMGR_UTILITY::get_current_device()->get_route_info()->get_route_graph(0);
        const auto t0 = std::chrono::steady_clock::now();
        if (c.progress) {
            stats.on_iteration = [&c, graph, t0, last = std::uint64_t{0}](const ROUTER::RUN_STATS& s) mutable {
                std::fprintf(
                    stderr,
                    "router_bench: %s iteration %d: %llu expansions, %.1f s since the start, %zu overused%s%s\n",
                    c.name.c_str(), s.iterations - 1, static_cast<unsigned long long>(s.expansions - last),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), s.overused,
                    s.overused == 0 ? "" : ": ", s.overused_by_kind(*graph).c_str());
                last = s.expansions;
            };
            // Every 20,000 connections: how fast the first iterations of a
            // large case go, before any of them ends.
            stats.on_net = [&c, t0, next = std::uint64_t{20000}](const ROUTER::RUN_STATS& s) mutable {
                if (s.connections < next) return;
                next = (s.connections / 20000 + 1) * 20000;
                std::fprintf(stderr,
                             "router_bench: %s iteration %d: %llu connections and %llu expansions so far, %.1f s since "
                             "the start\n",
                             c.name.c_str(), s.iterations - 1, static_cast<unsigned long long>(s.connections),
                             static_cast<unsigned long long>(s.expansions),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            };
        }
        auto routed = router.route(*graph, c.nets, &stats);
        const auto t1 = std::chrono::steady_clock::now();
        row.seconds = std::chrono::duration<double>(t1 - t0).count();
        row.iterations = stats.iterations;
        row.expansions = stats.expansions;
        row.converged = static_cast<bool>(routed);
        if (routed) row.digest = forest_digest(*routed);
        row.overused = stats.overused;
        row.searches = stats.connections;
        row.wirelength = stats.tree_nodes;
        row.peak_rss_kib = suite::process_peak_rss_kib();
        state.counters["nets"] = static_cast<double>(row.nets);
        state.counters["connections"] = static_cast<double>(row.connections);
        state.counters["conn_per_s"] = static_cast<double>(row.searches) / row.seconds;
        state.counters["iterations"] = row.iterations;
        state.counters["wirelength"] = static_cast<double>(row.wirelength);
        state.counters["peak_rss_MiB"] = row.peak_rss_kib / 1024.0;
        rows().push_back(row);
    }
}

// FNV-1a over each net's tree (node and parent position) in net order:
// the stand-in router's results, the same when a change keeps them.
std::uint64_t standin_digest(const std::vector<suite::ROUTE_NET>& nets) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (const suite::ROUTE_NET& net : nets) {
        mix(static_cast<std::int64_t>(net.tree.size()));
        for (const suite::ROUTE_TREE_NODE& t : net.tree) {
            mix(t.node);
            mix(t.parent);
        }
    }
    return h;
}

// What the stand-in router's searches did, for a large case: a line per
// round on standard error (its time, searches, expansions per search), and
// for the first round the searches by connection span (Manhattan tiles from
// the source pin to the sink, in bands): expansions, tree nodes seeded, and
// the estimate at the node the path starts from against the base cost of
// the path found (below 1: the estimate is low, and the search floods).
struct SEARCH_PROFILE {
    static constexpr int BANDS = 9;
    static int band(int span) {
        int b = 0;
        for (int limit = 2; span > limit && b + 1 < BANDS; limit *= 2) ++b;
        return b;
    }
    static std::string band_name(int b) {
        if (b == 0) return "0-2";
        const int lo = 1 << b, hi = 2 << b;
        return b + 1 == BANDS ? std::to_string(lo + 1) + "+" : std::to_string(lo + 1) + "-" + std::to_string(hi);
    }
    struct BAND {
        std::uint64_t searches = 0, expansions = 0, seeds = 0, found = 0, most = 0;  // most: expansions of one
        std::uint64_t far = 0;  // expansions beyond 16 tiles of the sink
        double estimate = 0, cost = 0, low = 0;  // low: found paths whose estimate is under half their cost
    };
    std::array<BAND, BANDS> first{}, block{};
    std::chrono::steady_clock::time_point round_start = std::chrono::steady_clock::now();
    std::uint64_t searches = 0, expansions = 0;
    double search_seconds = 0;

    // A round of millions of searches shows the table of each block of so
    // many of them as it ends.
    static constexpr std::uint64_t SHOW_EVERY = 50000;
    std::uint64_t round_searches = 0;
    int current = 0;  // the round of the block
    std::chrono::steady_clock::time_point block_start = std::chrono::steady_clock::now();

    void note(const suite::ROUTE_SEARCH_NOTE& n) {
        if (n.iteration != current) {
            current = n.iteration;
            round_searches = 0;
            block = {};
        }
        if (n.iteration == 1) add(&first[static_cast<std::size_t>(band(n.span))], n);
        add(&block[static_cast<std::size_t>(band(n.span))], n);
        if (++round_searches % SHOW_EVERY == 0) {
            const auto now = std::chrono::steady_clock::now();
            std::fprintf(stderr, "router_bench: round %d so far: %llu searches, %.1f s (this block %.1f s), peak %.0f MiB\n",
                         n.iteration, static_cast<unsigned long long>(round_searches),
                         std::chrono::duration<double>(now - round_start).count(),
                         std::chrono::duration<double>(now - block_start).count(), suite::process_peak_rss_kib() / 1024.0);
            print(block, ("round " + std::to_string(n.iteration) + " block").c_str());
            block = {};
            block_start = now;
        }
    }
    static void add(BAND* to, const suite::ROUTE_SEARCH_NOTE& n) {
        BAND& b = *to;
        ++b.searches;
        b.expansions += n.expansions;
        b.far += n.expansions_far;
        b.most = std::max(b.most, n.expansions);
        b.seeds += n.seeds;
        if (!n.found) return;
        ++b.found;
        b.estimate += n.estimate;
        b.cost += n.base_cost;
        if (n.estimate < 0.5f * n.base_cost) b.low += 1;
    }
    void round(const suite::FIT_PROGRESS& p) {
        if (p.source != suite::FIT_PROGRESS::SOURCE::ROUTER || !p.iteration_done) return;
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t s = p.searches - searches, e = p.expansions - expansions;
        std::fprintf(stderr,
                     "router_bench: round %d: %.1f s (searches %.1f s), %llu searches, %.1f expansions a search, %llu "
                     "nets routed, %llu overused (%s), peak %.0f MiB\n",
                     p.iteration, std::chrono::duration<double>(now - round_start).count(), p.search_seconds - search_seconds,
                     static_cast<unsigned long long>(s), s == 0 ? 0.0 : static_cast<double>(e) / static_cast<double>(s),
                     static_cast<unsigned long long>(p.rerouted), static_cast<unsigned long long>(p.overused),
                     p.overused_by_kind.c_str(), suite::process_peak_rss_kib() / 1024.0);
        if (p.iteration == 1) print(first, "round 1 by span");
        searches = p.searches;
        expansions = p.expansions;
        search_seconds = p.search_seconds;
        round_start = now;
        block_start = now;
    }
    static void print(const std::array<BAND, BANDS>& bands, const char* what) {
        std::uint64_t all = 0;
        for (const BAND& b : bands) all += b.expansions;
        std::fprintf(stderr, "router_bench: %s: %-8s %9s %13s %7s %9s %9s %6s %7s %8s %8s\n", what, "tiles", "searches",
                     "expansions", "share", "exp/srch", "most", "far", "seeds", "est/cost", "low est");
        for (int i = 0; i < BANDS; ++i) {
            const BAND& b = bands[static_cast<std::size_t>(i)];
            if (b.searches == 0) continue;
            std::fprintf(stderr, "router_bench: %s: %-8s %9llu %13llu %6.1f%% %9.0f %9llu %5.1f%% %7.1f %8.2f %7.1f%%\n", what,
                         band_name(i).c_str(), static_cast<unsigned long long>(b.searches),
                         static_cast<unsigned long long>(b.expansions),
                         all == 0 ? 0.0 : 100.0 * static_cast<double>(b.expansions) / static_cast<double>(all),
                         static_cast<double>(b.expansions) / static_cast<double>(b.searches),
                         static_cast<unsigned long long>(b.most),
                         b.expansions == 0 ? 0.0 : 100.0 * static_cast<double>(b.far) / static_cast<double>(b.expansions),
                         static_cast<double>(b.seeds) / static_cast<double>(b.searches),
                         b.cost == 0 ? 0.0 : b.estimate / b.cost,
                         b.found == 0 ? 0.0 : 100.0 * b.low / static_cast<double>(b.found));
        }
    }
};

// The same case through the stand-in router (suite/route), one net per
// source with its connections; with profile, what its searches did.
void route_standin(benchmark::State& state, const char* part, const CASE& c, int bound, bool profile) {
    const DEV_DEVICE& device = *DMGR_UTILITY::get_current_device();
    suite::ROUTER& router = suite::route_router_for(device);
    suite::ROUTE_SETTINGS settings;
    settings.max_iterations = bound;
    SEARCH_PROFILE searches;
    if (profile) {
        settings.on_search = [&searches](const suite::ROUTE_SEARCH_NOTE& n) { searches.note(n); };
        suite::fit_set_progress_listener([&searches](const suite::FIT_PROGRESS& p) { searches.round(p); });
    }
    for (auto _ : state) {
        std::vector<suite::ROUTE_NET> nets;
        for (const ROUTER::NET& n : c.nets) {
            suite::ROUTE_NET net;
            net.source = static_cast<std::uint32_t>(n.front().source);
            for (const ROUTER::CONNECTION& k : n)
                net.connections.push_back(suite::ROUTE_CONNECTION{static_cast<std::uint32_t>(k.target), 0, -1, 0});
            nets.push_back(std::move(net));
        }
        ROW row;
        row.name = "si_" + c.name;
        row.part = part;
        row.nets = c.nets.size();
        row.connections = c.connections;
        row.bound = bound;
        const auto t0 = std::chrono::steady_clock::now();
        searches.round_start = t0;
        const suite::ROUTE_RESULT r = router.route(nets, settings, {});
        const auto t1 = std::chrono::steady_clock::now();
        row.seconds = std::chrono::duration<double>(t1 - t0).count();
        row.iterations = r.stats.iterations;
        row.expansions = r.stats.expansions;
        row.converged = r.ok();
        row.overused = r.failure.overused;
        row.searches = r.stats.searches;
        const DYGR_ROUTE_GRAPH& graph = *device.get_route_info()->get_route_graph(0);
        for (const suite::ROUTE_NET& n : nets) {
            row.wirelength += n.tree.size();
            for (const suite::ROUTE_TREE_NODE& t : n.tree)
                row.tiles += static_cast<std::uint64_t>(graph.get_dygr_route_element(t.node)->get_length());
        }
        row.digest = standin_digest(nets);
        row.peak_rss_kib = suite::process_peak_rss_kib();
        state.counters["conn_per_s"] = static_cast<double>(row.searches) / row.seconds;
        state.counters["iterations"] = row.iterations;
        state.counters["expansions_per_search"] =
            row.searches == 0 ? 0.0 : static_cast<double>(row.expansions) / static_cast<double>(row.searches);
        rows().push_back(row);
    }
    if (profile) suite::fit_set_progress_listener(nullptr);
}
void run_standin(benchmark::State& state, const char* part, const CASE& c, int bound) {
    route_standin(state, part, c, bound, false);
}

void epfl(benchmark::State& state, const char* part, std::vector<std::string> circuits, std::string name, int bound,
          bool standin) {
    if (!std::filesystem::is_directory(std::string(KORVANE_BENCHMARKS_DIR) + "/epfl")) {
        state.SkipWithError("no EPFL circuits in " KORVANE_BENCHMARKS_DIR);
        return;
    }
    FABRIC fabric(part);
    CASE c;
    c.name = std::move(name);
    std::string error;
    if (fabric.device == nullptr || !epfl_case(fabric, circuits, &c, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    (standin ? run_standin : run)(state, part, c, bound);
}

// The nets of a routing problem the fitx flow test wrote
// (KORVANE_ROUTING_PROBLEM_DIR/<circuit>.txt): the circuit placed by the
// staged fitter's own placer, its nets as fitx_route_auto built them. The
// problem's graph is the part's, so only its part and nets are read.
bool problem_case(const std::string& path, std::string* part, CASE* out, std::string* error) {
    std::ifstream in(path);
    std::string line, word;
    std::size_t count = 0;
    if (!std::getline(in, line) || line != "korvane-routing-problem 1" || !(in >> word >> *part) || word != "part" ||
        !(in >> word >> count) || word != "nodes") {
        *error = path + ": no routing problem (the fitx flow test writes one with KORVANE_ROUTING_PROBLEM_DIR set)";
        return false;
    }
    std::getline(in, line);
    for (std::size_t i = 0; i < count; ++i) std::getline(in, line);
    if (!(in >> word >> count) || word != "nets") {
        *error = path + ": no nets";
        return false;
    }
    std::getline(in, line);
    for (std::size_t i = 0; i < count && std::getline(in, line); ++i) {
        std::istringstream fields(line);
        int source = 0, target = 0;
        fields >> source;
        ROUTER::NET net;
        while (fields >> target) net.push_back(ROUTER::CONNECTION{source, target, {}});
        out->connections += net.size();
        out->nets.push_back(std::move(net));
    }
    return true;
}

void fitx_placed(benchmark::State& state, std::string circuit, int bound, bool standin) {
    const char* dir = std::getenv("KORVANE_ROUTING_PROBLEM_DIR");
    if (dir == nullptr) {
        state.SkipWithError("KORVANE_ROUTING_PROBLEM_DIR is not set");
        return;
    }
    CASE c;
    c.name = "fx_" + circuit;
    std::string part, error;
    if (!problem_case(std::string(dir) + "/" + circuit + ".txt", &part, &c, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    FABRIC fabric(part.c_str());
    if (fabric.device == nullptr) {
        state.SkipWithError("unknown part");
        return;
    }
    (standin ? run_standin : run)(state, part.c_str(), c, bound);
}

// The routing problem korvane_fit wrote with suite_route_problem_file
// (KORVANE_ROUTE_PROBLEM, a path), through the stand-in router under the
// bound KORVANE_ROUTE_BOUND (default 50, the fit's): the route stage of a
// placed design without placing it again. Clock connections are not in the
// problem.
void route_problem(benchmark::State& state) {
    const char* path = std::getenv("KORVANE_ROUTE_PROBLEM");
    if (path == nullptr) {
        state.SkipWithError("KORVANE_ROUTE_PROBLEM is not set");
        return;
    }
    const char* bound_text = std::getenv("KORVANE_ROUTE_BOUND");
    const int bound = bound_text != nullptr ? std::atoi(bound_text) : 50;
    CASE c;
    c.name = "problem";
    std::string part, error;
    if (!problem_case(path, &part, &c, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    FABRIC fabric(part.c_str());
    if (fabric.device == nullptr || bound < 1) {
        state.SkipWithError(fabric.device == nullptr ? "unknown part" : "bad bound");
        return;
    }
    route_standin(state, part.c_str(), c, bound, true);
}

void fitx_nets(benchmark::State& state) {
    const char* out = std::getenv("KORVANE_FITX_NETS");
    const char* part = std::getenv("KORVANE_FITX_PART");
    if (out == nullptr || part == nullptr) {
        state.SkipWithError("KORVANE_FITX_NETS and KORVANE_FITX_PART are not set");
        return;
    }
    const char* bound_text = std::getenv("KORVANE_FITX_BOUND");
    const int bound = bound_text != nullptr ? std::atoi(bound_text) : 100;
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    CASE c;
    c.name = "fitx_nets";
    for (const suite_test::ROUTING_PROBLEM_NET& n : suite_test::routing_problem_nets_from_fitx_lines(lines)) {
        ROUTER::NET net;
        for (std::uint32_t target : n.targets)
            net.push_back(ROUTER::CONNECTION{static_cast<int>(n.source), static_cast<int>(target), {}});
        c.connections += net.size();
        c.nets.push_back(std::move(net));
    }
    lines.clear();
    FABRIC fabric(part);
    if (fabric.device == nullptr || c.nets.empty() || bound < 1) {
        state.SkipWithError(fabric.device == nullptr ? "unknown part" : c.nets.empty() ? "no nets" : "bad bound");
        return;
    }
    c.progress = true;
    run(state, part, c, bound);
}

void synthetic(benchmark::State& state, const char* part, std::size_t nets, int bound, bool standin) {
    FABRIC fabric(part);
    if (fabric.device == nullptr) {
        state.SkipWithError("unknown part");
        return;
    }
    (standin ? run_standin : run)(state, part, synthetic_case(fabric, nets), bound);
}

void register_all() {
    // "standin/..." runs the case through the stand-in router (suite/route)
    // with its default iteration limit.
    for (const bool standin : {false, true}) {
        const std::string prefix = standin ? "standin/" : "";
        for (const char* circuit : EPFL)
            benchmark::RegisterBenchmark((prefix + "epfl/" + std::string(circuit)).c_str(), epfl, "duskar_s1",
                                         std::vector<std::string>{circuit}, std::string(circuit), standin ? 30 : 100,
                                         standin)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "epfl/all").c_str(), epfl, "duskar_s1",
                                     std::vector<std::string>(std::begin(EPFL), std::end(EPFL)), std::string("epfl_all"),
                                     standin ? 30 : 10, standin)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    // Circuits placed by the staged fitter's own placer (routing problems of
    // the fitx flow test in KORVANE_ROUTING_PROBLEM_DIR).
    for (const bool standin : {false, true})
        for (const char* circuit : EPFL)
            benchmark::RegisterBenchmark(((standin ? "standin/fitx_placed/" : "fitx_placed/") + std::string(circuit)).c_str(),
                                         fitx_placed, std::string(circuit), standin ? 30 : 100, standin)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fitx_nets", fitx_nets)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("standin/problem", route_problem)->Iterations(1)->Unit(benchmark::kMillisecond);
    struct SIZE {
        const char* part;
        std::size_t nets;
        int bound;
    };
    const SIZE sizes[] = {{"duskar_m1", 1000, 100}, {"duskar_xl", 10000, 10}, {"duskar_xl", 100000, 2}};
    for (const bool standin : {false, true})
        for (const SIZE& z : sizes)
            benchmark::RegisterBenchmark(((standin ? "standin/synthetic/" : "synthetic/") + std::string(z.part) + "/" +
                                          std::to_string(z.nets))
                                             .c_str(),
                                         synthetic, z.part, z.nets, standin ? 30 : z.bound, standin)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (rows().empty()) return 0;
    std::printf("\n%-14s %-10s %7s %7s %9s %8s %9s %10s %11s %12s %9s %9s %16s %10s\n", "case", "part", "nets", "conns",
                "iters", "overused", "route s", "conn/s", "wirelength", "expansions", "exp/conn", "peak MiB", "forest",
                "tiles");
    for (const ROW& r : rows()) {
        const std::string iterations =
            std::to_string(r.iterations) + (r.converged ? "" : "/" + std::to_string(r.bound) + "!");
        const std::string digest = r.digest == 0 ? std::string("-") : [&r] {
            char text[17];
            std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(r.digest));
            return std::string(text);
        }();
        std::printf("%-14s %-10s %7zu %7zu %9s %8zu %9.2f %10.0f %11llu %12llu %9.0f %9.0f %16s %10llu\n", r.name.c_str(),
                    r.part.c_str(), r.nets, r.connections, iterations.c_str(), r.overused, r.seconds,
                    static_cast<double>(r.searches) / r.seconds, static_cast<unsigned long long>(r.wirelength),
                    static_cast<unsigned long long>(r.expansions),
                    r.searches > 0 ? static_cast<double>(r.expansions) / static_cast<double>(r.searches) : 0.0,
                    r.peak_rss_kib / 1024.0, digest.c_str(), static_cast<unsigned long long>(r.tiles));
    }
    std::printf(
        "iters: n/b! = not converged within the bound b; overused: nodes still shared in the last iteration;\n"
        "forest: digest of the routed forest (the stand-in router's rows: of its nets' trees, whether or not "
        "converged); tiles: the stand-in's routed tiles\n");
    return 0;
}
