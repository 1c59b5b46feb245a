// Repeated KGL::search calls on duskar_xl's routing graph (about 57
// million elements): searches per second of a depth-first engine kept
// between searches with its sparse reset of the visited bitset against the
// same engine clearing the whole bitset every time (both in one loop, so
// that load on the machine hits them alike), and of KGL::search, which
// builds a fresh engine per call, in both styles.
//
// Each search runs from an element to the element a number of hops down
// its first fan-outs: a depth-first search dives along first fan-outs and
// finds such a target after that many visits, so with 8 hops the sparse
// reset applies and with 2000 the engine falls back to clearing everything.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "h/kgl_search_detail_sys.h"
#include "suite/base/process.h"
#include "suite/dev/dev_data.h"

namespace {

struct ROUTE_GRAPH_ADAPTOR {
    int num_nodes(const DYGR_ROUTE_GRAPH& g) const { return static_cast<int>(g.get_node_count()); }
    std::span<const std::uint32_t> neighbours(const DYGR_ROUTE_GRAPH& g, int n) const {
        const std::uint32_t node = static_cast<std::uint32_t>(n);
        return {g.fanout_begin(node), g.fanout_end(node)};
    }
};

const DYGR_ROUTE_GRAPH& graph() {
    static const std::unique_ptr<DEV_DEVICE_DATA> data = suite::dev_generate_device(*suite::dev_find_part("duskar_xl"));
    return *data->graph;
}

// 1000 pairs: a random element and the element `hops` first fan-outs
// further (fewer where a chain ends early).
std::vector<std::pair<int, int>> pairs(int hops) {
    const DYGR_ROUTE_GRAPH& g = graph();
    std::mt19937 rng(19);
    std::vector<std::pair<int, int>> out;
    while (out.size() < 1000) {
        const std::uint32_t source = rng() % g.get_node_count();
        std::uint32_t target = source;
        for (int h = 0; h < hops && g.get_fanout_size(target) != 0; ++h) target = g.get_fanout_node(target, 0);
        if (target != source) out.emplace_back(static_cast<int>(source), static_cast<int>(target));
    }
    return out;
}

using DFS_ENGINE = KGL::DEPTH_FIRST_SEARCH_ENGINE<DYGR_ROUTE_GRAPH, ROUTE_GRAPH_ADAPTOR>;

// Seconds for one pass over the pairs.
template <class SEARCH>
double pass(const std::vector<std::pair<int, int>>& work, SEARCH search, std::int64_t& found) {
    std::vector<int> path;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& [source, target] : work) found += search(source, target, path) ? 1 : 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void finish(benchmark::State& state, std::size_t pairs_per_pass, std::int64_t found) {
    const double searches = static_cast<double>(state.iterations()) * static_cast<double>(pairs_per_pass);
    state.counters["found"] = static_cast<double>(found) / searches;
    state.counters["peak_rss_MiB"] = static_cast<double>(suite::process_peak_rss_kib()) / 1024.0;
}

// Sparse and full reset in turn; the counters are searches per second.
void dfs_engine_reset(benchmark::State& state, int hops) {
    const std::vector<std::pair<int, int>> work = pairs(hops);
    const ROUTE_GRAPH_ADAPTOR adaptor;
    DFS_ENGINE sparse(graph(), adaptor);
    // A threshold above any graph's size: the whole bitset every time.
    DFS_ENGINE full(graph(), adaptor, INT_MAX);
    double sparse_s = 0, full_s = 0;
    std::int64_t found = 0;
    auto with = [](DFS_ENGINE& engine) {
        return [&engine](int source, int target, std::vector<int>& path) {
            const int sources[1] = {source};
            return engine.search(sources, target, path);
        };
    };
    for (auto _ : state) {
        sparse_s += pass(work, with(sparse), found);
        full_s += pass(work, with(full), found);
    }
    const double searches = static_cast<double>(state.iterations()) * static_cast<double>(work.size());
    state.counters["sparse_per_s"] = searches / sparse_s;
    state.counters["full_per_s"] = searches / full_s;
    state.counters["sparse_vs_full"] = full_s / sparse_s;
    finish(state, 2 * work.size(), found);
}

void one_call(benchmark::State& state, int hops, KGL::SEARCH_STYLE style) {
    const std::vector<std::pair<int, int>> work = pairs(hops);
    const ROUTE_GRAPH_ADAPTOR adaptor;
    double seconds = 0;
    std::int64_t found = 0;
    for (auto _ : state)
        seconds += pass(
            work,
            [&](int source, int target, std::vector<int>& path) {
                return KGL::search(source, target, graph(), adaptor, path, style);
            },
            found);
    state.counters["per_s"] = static_cast<double>(state.iterations()) * static_cast<double>(work.size()) / seconds;
    finish(state, work.size(), found);
}

BENCHMARK_CAPTURE(dfs_engine_reset, hops_8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dfs_engine_reset, hops_2000, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_call, depth_first_hops_8, 8, KGL::DEPTH_FIRST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_call, breadth_first_hops_2, 2, KGL::BREADTH_FIRST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_call, breadth_first_hops_3, 3, KGL::BREADTH_FIRST)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
