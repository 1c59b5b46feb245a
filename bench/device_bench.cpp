// Device generation at scale: build time, peak resident memory, routing
// elements and edges, and bytes per routing element against the budget of
// 64 (16 per element plus 4 per fan-out and 4 per fan-in edge).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "suite/base/process.h"
#include "suite/dev/dev_data.h"

namespace {

// By the formula above, an average of six edges per element meets the budget exactly: 16 + 4 * 6 +
// 4 * 6 = 64. It is compared with the figure that includes fan-in.
constexpr double BUDGET_BYTES_PER_ELEMENT = 64.0;

// One line of the closing table. The two bytes fields are already divided by the element count,
// while the peak stays in KiB until it is printed.
struct ROW {
    std::string part;
    double build_s = 0, fanin_s = 0;
    std::uint32_t elements = 0;
    std::uint64_t edges = 0;
    std::uint32_t place_gids = 0;
    double bytes_without_fanin = 0, bytes_with_fanin = 0;
    long peak_rss_kib = 0;
};

// Shared between the benchmark runs, which append, and main, which prints after they finish. The
// local static is constructed on first use and lives until the program exits.
std::vector<ROW>& rows() {
    static std::vector<ROW> r;
    return r;
}

// Times device generation and the fan-in build as two separate stages, reading the graph's memory
// after each so that the cost of fan-in shows as the difference.
void generate(benchmark::State& state, const char* part_name) {
    const DEV_PART_RECORD* part = suite::dev_find_part(part_name);
    if (part == nullptr) {
        // Returning here leaves the table without a row for this part.
        state.SkipWithError("unknown part");
        return;
    }
    for (auto _ : state) {
        ROW row;
        row.part = part_name;
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<DEV_DEVICE_DATA> data = suite::dev_generate_device(*part);
        auto t1 = std::chrono::steady_clock::now();
        const DYGR_ROUTE_GRAPH& g = *data->graph;
        row.elements = g.get_node_count();
        row.edges = g.get_edge_count();
        row.place_gids = data->gid_count();
        // Must be read before build_fanin, or the figure would already contain the fan-in edges.
        row.bytes_without_fanin = static_cast<double>(g.get_memory_bytes()) / row.elements;
        g.build_fanin();
        auto t2 = std::chrono::steady_clock::now();
        row.bytes_with_fanin = static_cast<double>(g.get_memory_bytes()) / row.elements;
        row.build_s = std::chrono::duration<double>(t1 - t0).count();
        row.fanin_s = std::chrono::duration<double>(t2 - t1).count();
        row.peak_rss_kib = suite::process_peak_rss_kib();
        state.counters["elements"] = row.elements;
        state.counters["edges"] = static_cast<double>(row.edges);
        state.counters["bytes_per_element"] = row.bytes_with_fanin;
        state.counters["peak_rss_MiB"] = row.peak_rss_kib / 1024.0;
        // One row is added per iteration, so the single iteration set at registration gives one
        // row per run of a part.
        rows().push_back(row);
        benchmark::DoNotOptimize(data.get());
    }
}

// Fan-out walk over every element, the router's inner loop.
void fanout_scan(benchmark::State& state, const char* part_name) {
    // Built once outside the loop, so that only the walk is timed.
    std::unique_ptr<DEV_DEVICE_DATA> data = suite::dev_generate_device(*suite::dev_find_part(part_name));
    const DYGR_ROUTE_GRAPH& g = *data->graph;
    for (auto _ : state) {
        // Summing the targets and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the reads. An element without fan-out has equal begin and end and adds nothing.
        std::uint64_t sum = 0;
        for (std::uint32_t n = 0; n < g.get_node_count(); ++n)
            for (const std::uint32_t* p = g.fanout_begin(n); p != g.fanout_end(n); ++p) sum += *p;
        benchmark::DoNotOptimize(sum);
    }
    // Makes the reported rate edges per second: 10 iterations over 1000000 edges count as 10000000
    // items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g.get_edge_count()));
}

// The second argument only names the case in the report; the third is the part name passed to
// generate.
BENCHMARK_CAPTURE(generate, duskar_s1, "duskar_s1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, duskar_m1, "duskar_m1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, duskar_xl, "duskar_xl")->Iterations(1)->Unit(benchmark::kMillisecond);
// The Corvel scale parts, where the transfer placer's caches cover every element.
BENCHMARK_CAPTURE(generate, corvel_m1, "corvel_m1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, corvel_xl, "corvel_xl")->Iterations(1)->Unit(benchmark::kMillisecond);
// The other parts of the catalogue, so that a change to a tile template
// shows on every generated device.
BENCHMARK_CAPTURE(generate, duskar_t1, "duskar_t1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, brisa_t1, "brisa_t1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, brisa_s1, "brisa_s1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, corvel_s1, "corvel_s1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, corvel_s1x, "corvel_s1x")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(generate, brisa_m1, "brisa_m1")->Iterations(1)->Unit(benchmark::kMillisecond);
// No iteration count is fixed here, so the library repeats the walk until its timing is steady
// enough.
BENCHMARK_CAPTURE(fanout_scan, duskar_m1, "duskar_m1")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so it has to run before the check for
    // unrecognized ones.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Nothing was collected, for example when a filter selected only the fan-out walk, so the
    // table is left out.
    if (rows().empty()) return 0;
    std::printf("\n%-10s %9s %9s %11s %11s %10s %9s %9s %9s %6s\n", "part", "build s", "fanin s", "elements", "edges",
                "place gids", "B/el", "B/el+fi", "peak MiB", "budget");
    // The last column is a label only; a part marked OVER does not change the exit code.
    for (const ROW& r : rows())
        std::printf("%-10s %9.2f %9.2f %11u %11llu %10u %9.2f %9.2f %9.0f %6s\n", r.part.c_str(), r.build_s, r.fanin_s,
                    r.elements, static_cast<unsigned long long>(r.edges), r.place_gids, r.bytes_without_fanin,
                    r.bytes_with_fanin, r.peak_rss_kib / 1024.0,
                    r.bytes_with_fanin <= BUDGET_BYTES_PER_ELEMENT ? "ok" : "OVER");
    return 0;
}
