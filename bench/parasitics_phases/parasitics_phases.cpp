// The parasitic hold fixer on one fitted project, for
// bench/parasitics_scale.sh: opens the project's final snapshot as the
// Finalize stage's fitter netlist, runs the fixer once as the post-finalize
// operations do (its rounds included) with the given worker count, and
// prints the time of the whole call, of the parallel searches, of storing
// the sensitive slacks and of the incremental timing update, the rounds, the
// wires added, a hash of the resulting routing (equal for every worker
// count) and the peak memory.
//   parasitics_phases <project-dir> <workers> <force: on|off> [failure limit]
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "suite/base/gen.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: parasitics_phases <project-dir> <workers> <force: on|off> [failure limit]\n");
        return 2;
    }
    std::string error;
    if (!suite::project_open(argv[1], "", &error, nullptr)) {
        std::fprintf(stderr, "parasitics_phases: %s\n", error.c_str());
        return 2;
    }
    FIT2_ENV fit;
    if (!fit.create_fitter_netlist(FIT2_ENV::STAGE_FINALIZE, "final", false, &error)) {
        std::fprintf(stderr, "parasitics_phases: %s\n", error.c_str());
        return 2;
    }
    cfg_set_value("route_fixup_flow_parasitics_num_parallel_threads", argv[2]);
    cfg_set_value("force_hold_parasitics_fixing", argv[3]);
    if (argc > 4) cfg_set_value("route_fixup_flow_parasitics_max_num_failures_to_fix", argv[4]);
    FITCC_ENV* env = FITCC_ENV::get_env();
    const std::size_t scopes_before = suite::profile_scopes().size();
    const auto t = std::chrono::steady_clock::now();
    const bool fixed = FDRGN_FINALIZE_PARASITICS::run(env, {}, 0);
    const double call_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();

    double search_s = 0.0, slacks_s = 0.0, dat_s = 0.0;
    int rounds = 0, searches = 0;
    const auto scopes = suite::profile_scopes();
    for (std::size_t i = scopes_before; i < scopes.size(); ++i) {
        if (scopes[i].name == "Find parasitic wires") search_s += scopes[i].seconds, ++searches;
        if (scopes[i].name == "Storing slacks for GID") slacks_s += scopes[i].seconds;
        if (scopes[i].name == "Incremental DAT") dat_s += scopes[i].seconds;
        if (scopes[i].name == "FDRGN_EXPERT::do_post_finalize_hold_fixing") ++rounds;
    }
    std::size_t wires = 0;
    for (const KHD_PARTITION* p : KHD_ROOT::get()->get_design()->get_partitions())
        wires += p->get_dangling_wires().size();
    const std::size_t hash = std::hash<std::string>()(env->get_chip_db_entry()->get_routing()->debug_dump_string());
    std::printf("Parasitics: %d atoms, %s workers, force %s\n", static_cast<int>(env->get_atom_netlist()->size()),
                argv[2], argv[3]);
    std::printf("Parasitics: call %.3f s, search %.3f s over %d corner(s), %d round(s), result %s\n", call_s, search_s,
                searches, rounds, fixed ? "all fixed" : "some remain");
    std::printf("Parasitics: storing slacks %.3f s, incremental timing %.3f s\n", slacks_s, dat_s);
    std::printf("Parasitics: wires %zu, routing hash %016zx, peak memory %.1f MiB\n", wires, hash,
                suite::process_peak_rss_kib() / 1024.0);
    return 0;
}
