// Delay-chain work of a fit through placement, for bench/delay_chain_cases.sh:
// opens the project, runs the fitter flow up to placement in this process
// and prints from the profiling scopes the time of each stage, of the
// "Delay Chain Operations" step and of the "Process delay chains (2)" step,
// each against its stage's time; then the pads (I/O buffers) of the design
// and the time of one build of the PLL delay-chain models on the device.
//   delay_chain_phases <project-dir> [revision]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/hdb/khd.h"
#include "suite/hosts/fit_flow.h"

namespace {

// Scopes of the stage driver's module, summed by name.
struct SCOPE_SUM {
    std::string name;
    std::string text;
    double first_opened = 0.0;
    double seconds = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: delay_chain_phases <project-dir> [revision]\n");
        return 2;
    }
    std::string error;
    if (!suite::project_open(argv[1], argc > 2 ? argv[2] : "", &error, nullptr)) {
        std::fprintf(stderr, "delay_chain_phases: %s\n", error.c_str());
        return 2;
    }
    std::size_t pads = 0;
    for (const KHD_PARTITION* p : KHD_ROOT::get()->get_design()->get_partitions())
        if (const CDB_ATOM_NETLIST* n = p->get_netlist())
            for (const CDB_ATOM_NODE* a : n->nodes(CDB_TRAVERSE::FLATTEN))
                if (a->is_io_ibuf() || a->is_io_obuf()) ++pads;

    const std::size_t first = suite::profile_scopes().size();
    suite::FIT_FLOW_OPTIONS options;
    options.who = "delay_chain_phases";
    options.stop_after = suite::fit_flow_stop_index("place");
    suite::FIT_FLOW flow(options);
    const suite::FIT_FLOW_RESULT result = flow.run();
    const std::vector<suite::PROFILE_SCOPE> scopes = suite::profile_scopes();
    std::vector<SCOPE_SUM> sums;
    for (std::size_t i = first; i < scopes.size(); ++i) {
        const suite::PROFILE_SCOPE& s = scopes[i];
        SCOPE_SUM* sum = nullptr;
        for (SCOPE_SUM& q : sums)
            if (q.name == s.name) sum = &q;
        if (sum == nullptr) {
            sums.push_back(SCOPE_SUM{s.name, s.text, s.opened});
            sum = &sums.back();
        }
        sum->seconds += s.seconds;
    }
    // A stage's scope carries the stage's name as its text.
    for (const SCOPE_SUM& s : sums)
        std::printf("Scope: %-60s %9.3f s%s\n", ("\"" + s.name + "\"").c_str(), s.seconds,
                    s.text.empty() ? "" : (" [" + s.text + "]").c_str());

    // Stages from the scopes' open times: preparation up to placement
    // pre-processing, placement from there to the last scope's close.
    double start = -1.0, place = -1.0, end = 0.0;
    for (std::size_t i = first; i < scopes.size(); ++i) {
        const suite::PROFILE_SCOPE& s = scopes[i];
        if (start < 0) start = s.opened;
        if (place < 0 && s.name == "FDRGN_EXPERT::place_pre_vpr") place = s.opened;
        end = std::max(end, s.opened + s.seconds);
    }
    if (start >= 0 && place >= 0) {
        std::printf("Stage: preparation %9.3f s\n", place - start);
        std::printf("Stage: placement %9.3f s\n", end - place);
    }

    const auto pll_start = std::chrono::steady_clock::now();
    {
        FDRGN_PLL_DELAY_CHAINS_OP op(nullptr);
        op.init_configurable_delay_models();
    }
    const double pll_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - pll_start).count();
    std::printf("Pads: %zu\n", pads);
    std::printf("PLL models: %.6f s\n", pll_s);
    std::printf("Flow: %s, peak memory %.1f MiB\n", result == suite::FIT_FLOW_OK ? "placed" : "failed",
                suite::process_peak_rss_kib() / 1024.0);
    suite::project_close();
    return result == suite::FIT_FLOW_OK ? 0 : 1;
}
