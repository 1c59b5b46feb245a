// SPaR's phases on one fitted project, for bench/spar_cases.sh: opens the
// project's final snapshot as the finalize stage's fitter netlist (as
// create_fitter_netlist does in korvane_sh), runs one SPaR pass and prints
// the time of each of its profiling scopes, summed over the scope's
// openings (an iteration's phases open once per iteration), then the whole
// pass and peak memory. Nothing is committed.
//   spar_phases <project-dir> [revision]
#include <cstdio>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_spar.h"
#include "suite/base/gen.h"
#include "suite/base/process.h"
#include "suite/fit/fit2.h"
#include "suite/hdb/khd.h"

namespace {

struct PHASE {
    std::string name;
    int count = 0;
    double seconds = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: spar_phases <project-dir> [revision]\n");
        return 2;
    }
    std::string error;
    if (!suite::project_open(argv[1], argc > 2 ? argv[2] : "", &error, nullptr)) {
        std::fprintf(stderr, "spar_phases: %s\n", error.c_str());
        return 2;
    }
    FIT2_ENV fit;
    if (!fit.create_fitter_netlist(FIT2_ENV::STAGE_FINALIZE, "final", false, &error)) {
        std::fprintf(stderr, "spar_phases: %s\n", error.c_str());
        return 2;
    }
    const std::size_t first = suite::profile_scopes().size();
    const bool ok = FDRGN_SPAR::create()->run();
    const std::vector<suite::PROFILE_SCOPE> scopes = suite::profile_scopes();
    // In order of first opening; the whole pass's own scope first.
    std::vector<PHASE> phases;
    for (std::size_t i = first; i < scopes.size(); ++i) {
        const suite::PROFILE_SCOPE& s = scopes[i];
        if (s.module != "FDRGN") continue;
        PHASE* p = nullptr;
        for (PHASE& q : phases)
            if (q.name == s.name) p = &q;
        if (p == nullptr) {
            phases.push_back(PHASE{s.name});
            p = &phases.back();
        }
        ++p->count;
        p->seconds += s.seconds;
    }
    for (const PHASE& p : phases)
        std::printf("Phase: %-52s %3dx %9.3f s\n", ("\"" + p.name + "\"").c_str(), p.count, p.seconds);
    std::printf("Phases: pass %s, peak memory %.1f MiB\n", ok ? "completed" : "failed",
                suite::process_peak_rss_kib() / 1024.0);
    return 0;
}
