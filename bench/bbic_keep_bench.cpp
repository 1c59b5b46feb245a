// Fast preservation keep sets at scale: designs of 10 000 and 100 000
// atoms in 8 partitions on duskar_m1 (korvane_gen design --partitions 8),
// placed once (korvane_fit --stop-after place, beside this program in a
// temporary folder). The placed snapshot is opened as the place stage's
// fitter netlist, partitions P0 .. P6 are selected (P7 and the top are not,
// so every selected partition gets its keep strategy), and the keep sets are
// determined. Printed per size: the wall time of the whole determination and
// of each expansion pass (summed over its calls), peak memory and the kept
// share of each selected partition.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "suite/base/gen.h"
#include "suite/base/process.h"
#include "suite/cdb/a2c.h"
#include "suite/fit/fit2.h"
#include "suite/hdb/khd.h"

namespace {

std::string bin_dir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// The temporary folders of the placed projects go when the program ends,
// normally or by SIGINT / SIGTERM.
class TEMP_FOLDERS {
public:
    static TEMP_FOLDERS& get() {
        static TEMP_FOLDERS folders;
        return folders;
    }
    void add(const std::string& dir) {
        if (m_dirs.empty()) {
            std::signal(SIGINT, on_signal);
            std::signal(SIGTERM, on_signal);
        }
        m_dirs.push_back(dir);
    }
    ~TEMP_FOLDERS() { remove(); }

private:
    void remove() {
        std::error_code ec;
        for (const std::string& d : m_dirs) std::filesystem::remove_all(d, ec);
        m_dirs.clear();
    }
    static void on_signal(int sig) {
        get().remove();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    std::vector<std::string> m_dirs;
};

// The placed project of a size, made once per process.
std::string placed_project(long atoms) {
    static std::map<long, std::string> made;
    auto it = made.find(atoms);
    if (it != made.end()) return it->second;
    char tmpl[] = "/tmp/bbic_keep_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return made[atoms] = "";
    TEMP_FOLDERS::get().add(tmpl);
    const std::string dir = std::string(tmpl) + "/p";
    const std::string bin = bin_dir();
    const std::string gen = bin + "/korvane_gen design --atoms " + std::to_string(atoms) +
                            " --seed 7 --partitions 8 --part duskar_m1 " + dir + " >/dev/null";
    const std::string fit = bin + "/korvane_fit " + dir + " --stop-after place >" + dir + ".log 2>&1";
    if (std::system(gen.c_str()) != 0 || std::system(fit.c_str()) != 0) return made[atoms] = "";
    return made[atoms] = dir;
}

void BM_determine_keep_sets(benchmark::State& state) {
    const std::string dir = placed_project(state.range(0));
    std::string error;
    if (dir.empty() || !suite::project_open(dir, "", &error, nullptr)) {
        state.SkipWithError(("no placed project: " + error).c_str());
        return;
    }
    FIT2_ENV fit;
    if (!fit.create_fitter_netlist(FIT2_ENV::STAGE_PLACE, "placed", false, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    (void)A2C_INTERFACE::get_or_create_instance();
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    BBIC_PARTITION_SET selected(60);
    for (KHD_PARTITION* p : design->get_partitions())
        if (!p->is_top() && p->get_name() != "P7") selected.insert(p);
    BBIC_KEEP_SETS sets;
    std::size_t scopes_from = 0;
    for (auto _ : state) {
        scopes_from = suite::profile_scopes().size();
        sets = bbic_determine_keep_sets(selected);
    }
    std::map<std::string, double> seconds;
    const auto scopes = suite::profile_scopes();
    for (std::size_t i = scopes_from; i < scopes.size(); ++i)
        if (scopes[i].bin == "BBIC") seconds[scopes[i].name] += scopes[i].seconds;
    std::printf("keep sets, %ld atoms: determination %.3f s, peak memory %.1f MiB\n", static_cast<long>(state.range(0)),
                seconds["bbic_determine_keep_sets"], suite::process_peak_rss_kib() / 1024.0);
    for (const auto& [name, s] : seconds)
        if (name != "bbic_determine_keep_sets") std::printf("   %-44s %.4f s\n", name.c_str(), s);
    for (KHD_PARTITION* p : design->get_partitions())
        if (selected.find(p) != selected.end()) {
            const std::uint64_t total = bbic_atom_count(p->get_netlist());
            std::uint64_t kept = 0;
            for (const CDB_ATOM_NODE* a : sets[static_cast<std::size_t>(p->get_id())]->atoms)
                if (!a->is_port() && !a->is_box()) ++kept;
            std::printf("   %s: %llu of %llu atoms kept (%.1f%%)\n", p->get_name().c_str(),
                        static_cast<unsigned long long>(kept), static_cast<unsigned long long>(total),
                        total == 0 ? 100.0 : 100.0 * static_cast<double>(kept) / static_cast<double>(total));
        }
}
BENCHMARK(BM_determine_keep_sets)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
