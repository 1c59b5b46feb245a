// Periphery-core transfer placer at scale.
// - The switch-delay cache on corvel_m1 and corvel_xl with 1, 2, 4 and 8
//   workers: wall time, speed-up over one worker, entries, whether the
//   cache equals the one-worker cache, peak memory.
// - The devices of corvel_m1 and corvel_xl: build time, routing elements
//   and the memory the build takes.
// - Slack estimation on Corvel designs of 100 000 and 1 000 000 atoms with a
//   few hundred registered transfers, with one and with two corners: the
//   timing build, the clock annotation, each analysis, the windows, the
//   grouping and the targeted-path collection, and peak memory. The
//   transfers' slacks are set through the test API (see below).
// Figures are under whatever load the machine carries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "suite/base/process.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/timing/tdc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"

namespace {

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// An open design with its facade, fitter environment and device bundle.
struct OPEN_DESIGN {
    suite_test::DESIGN design;
    std::unique_ptr<CMP_FACADE> cmp;
    std::unique_ptr<FITCC_ENV> env;

    explicit OPEN_DESIGN(suite_test::DESIGN_BUILDER& builder) : design(builder.build()) {
        cmp = suite_test::make_facade(design);
        env = suite_test::make_fitter_env(design, cmp.get());
        DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(cmp->get_part());
        DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, env->get_atom_netlist(), nullptr));
        A2C_INTERFACE::get_or_create_instance();
    }
    ~OPEN_DESIGN() {
        DBCM_BUNDLE_SINGLETON::destroy_instance();
        env.reset();
        cmp.reset();
    }
};

// Order-independent digest of a switch-delay cache.
std::uint64_t digest(const FDRGN_PERIPHERY_TO_CORE_PLACEMENT& placer) {
    std::uint64_t sum = 0;
    for (auto it = placer.switch_delay_cache().begin(); it != placer.switch_delay_cache().end(); ++it) {
        std::uint64_t h = static_cast<std::uint64_t>(it->first) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(std::get<0>(it->second)) * 31 + static_cast<std::uint64_t>(std::get<1>(it->second));
        for (const auto& pair : std::get<2>(it->second))
            h = h * 1099511628211ull ^ static_cast<std::uint64_t>(pair.first * 1e15f) ^
                (static_cast<std::uint64_t>(pair.second * 1e15f) << 1);
        sum += h;
    }
    return sum;
}

const char* const PARTS[] = {"corvel_m1", "corvel_xl"};

// Registered first, so each part's device is built here, once per process.
void BM_DeviceBuild(benchmark::State& state) {
    const char* part = PARTS[state.range(0)];
    for (auto _ : state) {
        const long rss = suite::process_rss_kib();
        const auto t = std::chrono::steady_clock::now();
        DEV_DEVICE* device = DMGR_UTILITY::create_device(part);
        state.counters["build_s"] = since(t);
        state.counters["device_MiB"] = static_cast<double>(suite::process_rss_kib() - rss) / 1024.0;
        state.counters["elements"] = device->get_route_info()->get_route_graph(0)->get_node_count();
        state.counters["peak_rss_MiB"] = static_cast<double>(suite::process_peak_rss_kib()) / 1024.0;
    }
}

BENCHMARK(BM_DeviceBuild)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SwitchDelayCache(benchmark::State& state) {
    const char* part = PARTS[state.range(0)];
    const int workers = static_cast<int>(state.range(1));
    static std::map<std::string, std::pair<double, std::uint64_t>> one_worker;
    for (auto _ : state) {
        state.PauseTiming();
        suite_test::DESIGN_BUILDER builder(part);
        builder.lcell("a");
        OPEN_DESIGN open(builder);
        // The first build on a part also pays for what the device computes
        // once (delay records, the exclusion set); a throwaway build takes
        // that out of the one-worker figure.
        static std::map<std::string, bool> warmed;
        if (!warmed[part]) {
            FDRGN_PERIPHERY_TO_CORE_PLACEMENT warm(open.env.get());
            warm.build_switch_delay_cache();
            warmed[part] = true;
        }
        cfg_set_value("suite_workers", std::to_string(workers).c_str());
        FDRGN_PERIPHERY_TO_CORE_PLACEMENT placer(open.env.get());
        state.ResumeTiming();

        const auto t = std::chrono::steady_clock::now();
        placer.build_switch_delay_cache();
        const double seconds = since(t);

        state.PauseTiming();
        const std::uint64_t sum = digest(placer);
        if (workers == 1) one_worker[part] = {seconds, sum};
        const auto base = one_worker.find(part);
        state.counters["elements"] =
            DMGR_UTILITY::get_current_device()->get_route_info()->get_route_graph(0)->get_node_count();
        state.counters["entries"] = placer.switch_delay_cache().size();
        state.counters["build_s"] = seconds;
        if (base != one_worker.end()) {
            state.counters["speedup"] = base->second.first / seconds;
            state.counters["identical"] = base->second.second == sum ? 1 : 0;
        }
        state.counters["peak_rss_MiB"] = suite::process_peak_rss_kib() / 1024.0;
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SwitchDelayCache)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Registered transfers around logic: `transfers` input pins each feeding a
// core register, the rest of the atoms logic cells and registers in chains
// between them, all clocked by one global clock. The pins take the input
// buffers of the I/O blocks along the bottom row (x = 1, 5, 9, ...; N1, N7,
// N13, N19), then along the top row; the clock takes the next one.
suite_test::DESIGN_BUILDER transfer_design(unsigned atoms, unsigned transfers) {
    const char* part = "corvel_xl";
    const int width = 260;
    const int height = 260;
    const int blocks_per_row = (width - 3) / 4 + 1;
    const auto input_site = [&](unsigned pad) {
        const int block = static_cast<int>(pad / 4);
        const int x = 1 + 4 * (block % blocks_per_row);
        const int y = block < blocks_per_row ? 0 : height - 1;
        return "X" + std::to_string(x) + "Y" + std::to_string(y) + "N" + std::to_string(pad % 4 * 6 + 1);
    };
    suite_test::DESIGN_BUILDER b(part);
    b.io_in("top|clk").place("top|clk~input", input_site(transfers));
    b.assignment("PERIPHERY_CORE_TRANSFER_OPTIMIZATION", "ON");
    for (unsigned t = 0; t < transfers; ++t) {
        const std::string k = std::to_string(t);
        b.io_in("top|x" + k).ff("top|r" + k);
        b.place("top|x" + k + "~input", input_site(t));
        b.connect("top|x" + k + "~input", CDB_OPORT_O, 0, "top|r" + k, CDB_IPORT_D)
            .connect("top|clk~input", CDB_OPORT_O, 0, "top|r" + k, CDB_IPORT_CLK);
    }
    const unsigned groups = (atoms - 3 * transfers) / 2;
    for (unsigned g = 0; g < groups; ++g) {
        const std::string k = std::to_string(g);
        const std::string prev = "top|r" + std::to_string(g % transfers);
        b.lcell("top|l" + k, 0x6).ff("top|s" + k);
        b.connect(prev, CDB_OPORT_Q, 0, "top|l" + k, CDB_IPORT_DATAA)
            .connect("top|l" + k, CDB_OPORT_COMBOUT, 0, "top|s" + k, CDB_IPORT_D)
            .connect("top|clk~input", CDB_OPORT_O, 0, "top|s" + k, CDB_IPORT_CLK);
    }
    return b;
}

// Arguments: atoms, transfers, corners (1 or 2).
void BM_SlackEstimation(benchmark::State& state) {
    const unsigned atoms = static_cast<unsigned>(state.range(0));
    const unsigned transfers = static_cast<unsigned>(state.range(1));
    const bool two_corners = state.range(2) == 2;
    cfg_set_value("suite_timing_driven_compile", "on");
    cfg_set_value("fdrgn_p2c_use_two_corners", two_corners ? "on" : "off");
    for (auto _ : state) {
        state.PauseTiming();
        suite_test::DESIGN_BUILDER builder = transfer_design(atoms, transfers);
        OPEN_DESIGN open(builder);
        // A design read from disk has its clock inputs marked global.
        for (CDB_ATOM_NODE* atom : open.design.top()->nodes(CDB_TRAVERSE::FLATTEN))
            if (CDB_ATOM_ITERM* clock = atom->is_ff() ? atom->get_input_term_by_type(CDB_IPORT_CLK, 0) : nullptr)
                clock->set_global(CDB_GLOBAL_GCLK);
        // A project in memory reads no constraints file, so nothing is
        // timed: the transfers' slacks come from the test API, spread over
        // 400 to 3000 ps (with one slack for setup and hold, no hold
        // requirement).
        for (unsigned t = 0; t < transfers; ++t)
            suite::tdc_set_iterm_slack_override(open.design.atom("top|r" + std::to_string(t))->get_id(),
                                                CDB_IPORT_D, 0, static_cast<int>(400 + t * 37 % 2600));
        // The port maps, as the post-plan step finds them.
        open.env->run_u2b2_prefit();
        FDRGN_PERIPHERY_TO_CORE_PLACEMENT placer(open.env.get());
        state.ResumeTiming();
        state.counters["atoms"] = atoms;
        state.counters["transfers"] = transfers;
        state.counters["corners"] = two_corners ? 2 : 1;
        // The timing build, then the whole estimation over it; then each
        // phase again, over the same timing netlist, for its own time.
        auto t = std::chrono::steady_clock::now();
        FITCC_TDC_UTILITY* tdc = open.env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, static_cast<TDC_ACCESSORIES::INVOKE_MODE>(2),
            two_corners ? 5 : 0, false, false, false, false, nullptr, false, false);
        state.counters["timing_build_s"] = since(t);
        t = std::chrono::steady_clock::now();
        placer.perform_slack_estimation();
        state.counters["estimation_s"] = since(t);
        const auto phase = [&](const char* name, auto&& run) {
            const auto start = std::chrono::steady_clock::now();
            run();
            state.counters[name] = since(start);
        };
        phase("clock_delays_s", [&] { placer.compute_average_clock_delays(); });
        phase("annotation_setup_s", [&] { placer.annotate_core_clock_delay_on_tdb_netlist(0); });
        phase("analysis_setup_s", [&] { tdc->perform_quick_timing_analysis(false); });
        phase("setup_windows_s", [&] { placer.compute_slack_window(0); });
        if (two_corners) phase("annotation_hold_s", [&] { placer.annotate_core_clock_delay_on_tdb_netlist(1); });
        phase("analysis_hold_s", [&] { tdc->perform_quick_min_timing_analysis(); });
        phase("hold_windows_s", [&] { placer.compute_slack_window(1); });
        phase("grouping_s", [&] {
            placer.group_p2c_slack_windows();
            placer.group_c2p_slack_windows();
        });
        std::vector<std::vector<int>> p2c, c2p;
        std::vector<P2C_MATRIX> p2c_m, c2p_m;
        phase("collect_s", [&] { placer.collect_targeted_paths(p2c, c2p, p2c_m, c2p_m); });
        int paths = 0;
        for (const auto& g : p2c) paths += static_cast<int>(g.size());
        state.counters["p2c_paths"] = paths;
        state.counters["p2c_groups"] = static_cast<double>(p2c.size());
        state.counters["windows"] = placer.p2c_grouped_slack_windows().size();
        state.counters["peak_rss_MiB"] = static_cast<double>(suite::process_peak_rss_kib()) / 1024.0;
    }
}

// setup_windows_s and hold_windows_s include their analysis.
BENCHMARK(BM_SlackEstimation)
    ->Args({100000, 300, 1})
    ->Args({100000, 300, 2})
    ->Args({1000000, 300, 1})
    ->Args({1000000, 300, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
