// Port translation on one placed project, for bench/ptrans_cases.sh: opens
// the project's placed snapshot as the place stage's fitter netlist, runs
// the pass, then runs it again (the second run finds every chain in place),
// and prints the time of each run, peak memory and what the first run added
// to the chip routing: nets whose routing it changed, routing elements,
// virtual nodes and sink nodes.
//   ptrans_phases <project-dir> [revision]
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"

namespace {

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct COUNTS {
    long elements = 0;
    long virtuals = 0;
    long sinks = 0;
    // Node count of each tree, by its root's value (a source terminal's port
    // id, or all ones for the trees of virtual sources, counted together).
    std::map<std::uint32_t, long> trees;
};

COUNTS count(const CDB_RE_ROUTING& routing) {
    COUNTS c;
    for (const int n : routing.nodes()) {
        const std::uint32_t v = routing.get_value(n);
        if (v == CDB_RE_ROUTING_NONE_VALUE)
            ++c.virtuals;
        else if (cdb_re_routing_is_element(v))
            ++c.elements;
        else if (routing.get_port_info(v).is_input_atom_port())
            ++c.sinks;
        ++c.trees[routing.get_value(routing.find_root(n))];
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ptrans_phases <project-dir> [revision]\n");
        return 2;
    }
    std::string error;
    if (!suite::project_open(argv[1], argc > 2 ? argv[2] : "", &error, nullptr)) {
        std::fprintf(stderr, "ptrans_phases: %s\n", error.c_str());
        return 2;
    }
    FIT2_ENV fit;
    if (!fit.create_fitter_netlist(FIT2_ENV::STAGE_PLACE, "placed", false, &error)) {
        std::fprintf(stderr, "ptrans_phases: %s\n", error.c_str());
        return 2;
    }
    FITCC_ENV* env = FITCC_ENV::get_env();
    const CDB_RE_ROUTING& routing = *env->get_chip_db_entry()->get_routing();
    const COUNTS before = count(routing);
    const long rss_before = suite::process_rss_kib();
    auto t = std::chrono::steady_clock::now();
    FDRGN_PORT_TRANSLATION(env).run();
    const double first_s = since(t);
    const long rss_after = suite::process_rss_kib();
    const COUNTS after = count(routing);
    t = std::chrono::steady_clock::now();
    FDRGN_PORT_TRANSLATION(env).run();
    const double second_s = since(t);
    long nets = 0;
    for (const auto& [root, nodes] : after.trees) {
        const auto was = before.trees.find(root);
        if (was == before.trees.end() || was->second != nodes) ++nets;
    }
    std::printf("Ptrans: %d atoms; routing before: %ld elements, %ld sinks\n",
                static_cast<int>(env->get_atom_netlist()->size()), before.elements, before.sinks);
    std::printf("Ptrans: pass %.3f s, second pass %.3f s; resident memory +%.1f MiB, peak %.1f MiB\n", first_s,
                second_s, (rss_after - rss_before) / 1024.0, suite::process_peak_rss_kib() / 1024.0);
    std::printf("Ptrans: nets changed %ld, elements inserted %ld, virtual nodes inserted %ld, sinks inserted %ld\n",
                nets, after.elements - before.elements, after.virtuals - before.virtuals, after.sinks - before.sinks);
    return 0;
}
