// The change engine's route-graph searches (breadth-first, as clock-pulse
// routing calls them) on brisa_s1 and brisa_m1: from each first sector
// clock mux (C) of every region and clock to the nearest clock-pulse input,
// from each last one (A) back to the clock-pulse output, and from LAB
// outputs to a type that no path from them reaches, so every element they
// reach is visited. Counters: searches and elements visited per second,
// and the peak memory the searches add over the device (VmHWM after the
// search less VmHWM before it), which follows the elements visited.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/tools/memory_probe.h"
#include "fitter/ftcl/ftcl_eco_route_search.h"
#include "h/kgl_search_detail_sys.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"

namespace {

struct DEVICE {
    std::unique_ptr<DEV_DEVICE_DATA> data;
    std::unique_ptr<DYGR_ROUTE_INFO> info;
    std::vector<std::uint32_t> c_muxes, a_muxes, lab_outputs;
};

const DEVICE& device(const std::string& part) {
    static std::map<std::string, DEVICE> devices;
    DEVICE& d = devices[part];
    if (d.data) return d;
    d.data = suite::dev_generate_device(*suite::dev_find_part(part));
    d.info = std::make_unique<DYGR_ROUTE_INFO>(d.data.get());
    const DYGR_ROUTE_GRAPH& g = *d.data->graph;
    g.build_fanin();
    std::vector<std::uint32_t> outputs;
    for (std::uint32_t n = 0; n < g.get_node_count(); ++n) {
        const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(n);
        if (e->get_element_enum() == DEV_ELEMENT_SCLKMUX_RE && e->get_z() == 0) d.c_muxes.push_back(n);
        if (e->get_element_enum() == DEV_ELEMENT_SCLKMUX_RE && e->get_z() == 2) d.a_muxes.push_back(n);
        if (e->get_element_enum() == DEV_ELEMENT_LAB_RE && e->is_pin() && g.get_fanin_size(n) == 0 &&
            g.get_fanout_size(n) > 0)
            outputs.push_back(n);
    }
    // Eight LAB outputs spread over the device.
    for (std::size_t i = 0; i < 8 && !outputs.empty(); ++i) d.lab_outputs.push_back(outputs[i * outputs.size() / 8]);
    return d;
}

// The elements a breadth-first search of the same kind reaches (what the
// search visits), counted once outside the timed loop.
struct FANOUT_ADAPTOR {
    int num_nodes(const DYGR_ROUTE_GRAPH& g) const { return static_cast<int>(g.get_node_count()); }
    std::span<const std::uint32_t> neighbours(const DYGR_ROUTE_GRAPH& g, int n) const {
        return {g.fanout_begin(static_cast<std::uint32_t>(n)), g.fanout_end(static_cast<std::uint32_t>(n))};
    }
};
struct FANIN_ADAPTOR {
    int num_nodes(const DYGR_ROUTE_GRAPH& g) const { return static_cast<int>(g.get_node_count()); }
    std::span<const std::uint32_t> neighbours(const DYGR_ROUTE_GRAPH& g, int n) const {
        return {g.fanin_begin(static_cast<std::uint32_t>(n)), g.fanin_end(static_cast<std::uint32_t>(n))};
    }
};
template <class ADAPTOR>
std::size_t visited(const DYGR_ROUTE_GRAPH& g, std::uint32_t source, std::uint16_t type) {
    const ADAPTOR adaptor;
    KGL::BREADTH_FIRST_SEARCH_ENGINE<DYGR_ROUTE_GRAPH, ADAPTOR> engine(g, adaptor);
    const int sources[1] = {static_cast<int>(source)};
    std::vector<int> path;
    engine.search_until(
        sources, [&](int n) { return g.get_dygr_route_element(static_cast<std::uint32_t>(n))->m_element == type; },
        path);
    return engine.reached();
}

enum KIND { C_TO_INPUT, A_TO_OUTPUT, LAB_OUTPUT_EVERYWHERE };

void searches(benchmark::State& state, const char* part, KIND kind) {
    const DEVICE& d = device(part);
    const DYGR_ROUTE_GRAPH& g = *d.data->graph;
    const bool fanin = kind == A_TO_OUTPUT;
    const std::vector<std::uint32_t>& sources =
        kind == C_TO_INPUT ? d.c_muxes : kind == A_TO_OUTPUT ? d.a_muxes : d.lab_outputs;
    // No path from a LAB output reaches a clock-pulse output (it has no driver).
    const std::uint16_t type = kind == C_TO_INPUT ? DEV_ELEMENT_CLK_PULSE_INPUT : DEV_ELEMENT_CLK_PULSE_OUTPUT;
    const FTCL_ECO_ROUTE_TARGET target{d.info.get(), type, FTCL_ECO_ROUTE_NO_ELEMENT};
    const long peak_before = bench::peak_kib();
    std::vector<std::uint32_t> path;
    std::int64_t found = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t s : sources)
            found += (fanin ? ftcl_eco_search_fanin(target, s, g, &path, 1) : ftcl_eco_search_fanout(s, target, g, &path, 1))
                         ? 1
                         : 0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const long peak_after = bench::peak_kib();
    std::size_t per_pass = 0;
    for (std::uint32_t s : sources)
        per_pass += fanin ? visited<FANIN_ADAPTOR>(g, s, type) : visited<FANOUT_ADAPTOR>(g, s, type);
    const double passes = static_cast<double>(state.iterations());
    const double n = passes * static_cast<double>(sources.size());
    state.counters["sources"] = static_cast<double>(sources.size());
    state.counters["found"] = static_cast<double>(found) / n;
    state.counters["searches_per_s"] = n / seconds;
    state.counters["visited_per_search"] = static_cast<double>(per_pass) / static_cast<double>(sources.size());
    state.counters["visited_per_s"] = passes * static_cast<double>(per_pass) / seconds;
    state.counters["graph_elements"] = static_cast<double>(g.get_node_count());
    state.counters["search_peak_MiB"] = static_cast<double>(peak_after - peak_before) / 1024.0;
    state.counters["peak_MiB"] = static_cast<double>(peak_after) / 1024.0;
}

// Small searches first: the peak they add is read before the big ones raise it.
BENCHMARK_CAPTURE(searches, brisa_s1_c_to_input, "brisa_s1", C_TO_INPUT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searches, brisa_s1_a_to_output, "brisa_s1", A_TO_OUTPUT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searches, brisa_m1_c_to_input, "brisa_m1", C_TO_INPUT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searches, brisa_m1_a_to_output, "brisa_m1", A_TO_OUTPUT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searches, brisa_s1_unreachable, "brisa_s1", LAB_OUTPUT_EVERYWHERE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searches, brisa_m1_unreachable, "brisa_m1", LAB_OUTPUT_EVERYWHERE)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
