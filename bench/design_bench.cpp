// Design loading at scale: a generated circuit of one million atoms read
// from BLIF into the netlist, then written and read back as design JSON;
// time, peak resident memory and bytes per atom against the budget (about
// 200 bytes for an atom with its terminals).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/io/blif.h"
#include "suite/io/design_gen.h"
#include "suite/io/design_json.h"

namespace {

// This figure is only printed beside the measurements, so a run that exceeds it still succeeds.
constexpr double BUDGET_BYTES_PER_ATOM = 200.0;

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Each pass takes one design through generate, parse, build, write and read back, with a clock
// reading around every step but the first. Memory cost comes from differences between
// resident-size samples, so the places where samples are taken and objects released matter as much
// as the timing. The library's own time for the pass also covers generation, which the printed
// step times leave out.
void BM_LoadGeneratedDesign(benchmark::State& state) {
    const auto atoms = static_cast<std::uint64_t>(state.range(0));
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string blif_path = dir + "/korvane_bench_design.blif";
    const std::string json_path = dir + "/korvane_bench_design.json";
    for (auto _ : state) {
        {
            // The inner scope closes the stream, so the whole file is flushed before the parser
            // opens it.
            std::ofstream out(blif_path);
            suite::io::design_generate_blif(out, atoms, 1);
        }
        const long rss0 = suite::process_rss_kib();
        auto t = std::chrono::steady_clock::now();
        suite::io::BLIF_MODEL model;
        std::string error;
        if (!suite::io::blif_parse_file(blif_path, &model, &error)) state.SkipWithError(error.c_str());
        const double parse_s = since(t);
        t = std::chrono::steady_clock::now();
        suite::io::DESIGN_DATA design;
        // Sampled with the parsed model already in memory, so that its size is not charged to the
        // netlist.
        const long rss_model = suite::process_rss_kib();
        if (!suite::io::blif_build_design(model, blif_path, &design, &error)) state.SkipWithError(error.c_str());
        const double build_s = since(t);
        // Sampled while the model is still held; releasing it first could hide part of the
        // netlist's growth.
        const long rss_netlist = suite::process_rss_kib();
        model = suite::io::BLIF_MODEL();
        const std::size_t n = design.top()->size();
        t = std::chrono::steady_clock::now();
        if (!suite::io::design_json_write(json_path, design, &error)) state.SkipWithError(error.c_str());
        const double write_s = since(t);
        // The first design is released before the next sample, so the two designs are not held
        // together.
        design = suite::io::DESIGN_DATA();
        t = std::chrono::steady_clock::now();
        suite::io::DESIGN_DATA back;
        const long rss_before_read = suite::process_rss_kib();
        if (!suite::io::design_json_read(json_path, &back, &error)) state.SkipWithError(error.c_str());
        const double read_s = since(t);
        const long rss_after_read = suite::process_rss_kib();
        // Samples are in KiB, hence the 1024: growth of 195313 KiB over 1000000 atoms gives about
        // 200 bytes per atom.
        const double bytes_per_atom = (rss_netlist - rss_model) * 1024.0 / static_cast<double>(n);
        const double bytes_per_atom_json = (rss_after_read - rss_before_read) * 1024.0 / static_cast<double>(n);
        std::printf("\n%zu atoms: BLIF parse %.2f s, netlist build %.2f s, JSON write %.2f s (%.0f MiB), "
                    "JSON read %.2f s\n  netlist %.0f bytes/atom (after JSON read %.0f; budget %.0f), "
                    "peak memory %.0f MiB (start %.0f MiB)\n",
                    n, parse_s, build_s, write_s, std::filesystem::file_size(json_path) / 1048576.0, read_s,
                    bytes_per_atom, bytes_per_atom_json, BUDGET_BYTES_PER_ATOM,
                    suite::process_peak_rss_kib() / 1024.0, rss0 / 1024.0);
        state.counters["atoms"] = static_cast<double>(n);
        state.counters["bytes_per_atom"] = bytes_per_atom;
    }
    std::filesystem::remove(blif_path);
    std::filesystem::remove(json_path);
}
BENCHMARK(BM_LoadGeneratedDesign)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
