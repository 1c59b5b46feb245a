// The timing phases of one fitted project, for bench/timing_cases.sh: opens
// the project's newest snapshot, builds the timing netlist at every corner
// of the part and analyses it (setup and hold, corners in parallel), then
// each corner alone; prints time per phase and corner, peak memory, bytes
// per timing node and edge against the budgets (node 32, edge 44 plus 8 per
// corner) and how the interconnect delays were found.
//   timing_phases <project-dir> [revision]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "suite/base/process.h"
#include "suite/hdb/khd.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

// The steady clock never steps back, so a system clock adjustment during a phase cannot distort
// the seconds returned.
double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Takes KiB, not bytes; the 1024.0 keeps the fraction, so 1536 gives 1.5. Differences of two
// readings are passed too and may be negative.
double mib(long kib) { return kib / 1024.0; }

}  // namespace

// Returns 2 when the arguments, the project or the first netlist build fail, and 1 when the
// all-corner analysis fails. The all-corner figures are printed before the single-corner runs,
// which replace the netlist they come from.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: timing_phases <project-dir> [revision]\n");
        return 2;
    }
    std::string error;
    // One start time serves all phases, so it has to be reset right before each timed call.
    auto t = std::chrono::steady_clock::now();
    if (!suite::project_open(argv[1], argc > 2 ? argv[2] : "", &error, nullptr)) {
        std::fprintf(stderr, "timing_phases: %s\n", error.c_str());
        return 2;
    }
    std::printf("Timing: open project (snapshot %s) %.3f s, peak memory %.1f MiB\n",
                KHD_ROOT::get()->get_design()->get_current_settings()->get_path().get_snapshot().c_str(), since(t),
                mib(suite::process_peak_rss_kib()));
    TDB_MANAGER* manager = TDB_MANAGER::get();
    // The position in this list is also used as the corner index into the analysis results below,
    // so its order must stay as passed to the build.
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();

    const long rss_before = suite::process_rss_kib();
    t = std::chrono::steady_clock::now();
    if (!manager->build_tdb_netlist_of_current_design(corners, false)) {
        std::fprintf(stderr, "timing_phases: no design or device\n");
        return 2;
    }
    // Taken before the memory reading, so that reading is not part of the build time.
    const double build_s = since(t);
    const long rss_built = suite::process_rss_kib();
    // These refer to what the manager holds. The loop over single corners deletes the netlist, so
    // use them only before it; that loop needs just nc and corners, which are local.
    const TDB_NETLIST& tn = *manager->get_tdb_netlist();
    const TDB_BUILT_NETLIST& built = manager->get_built();
    // Held as double so the ratios below are not integer divisions.
    const double nodes = tn.node_count(), edges = tn.edge_count();
    t = std::chrono::steady_clock::now();
    if (!manager->run_analysis()) {
        std::fprintf(stderr, "timing_phases: the analysis failed (constraints?)\n");
        return 1;
    }
    const double analysis_s = since(t);
    const long rss_analysed = suite::process_rss_kib();
    const STA_RESULT& r = *manager->get_analysis();
    const int nc = tn.corner_count();
    // For example, 8,000,000 bytes over 250,000 edges and 4 corners is 32 per edge, or 8 per edge
    // and corner, just on budget.
    const double per_corner = nc > 0 ? tn.corner_memory_bytes() / edges / nc : 0.0;
    std::printf("Timing: %.0f nodes, %.0f edges, %d corner(s), %d clock(s); interconnect %d routed, %d in a block, "
                "%d estimated\n",
                nodes, edges, nc, r.clock_count(), built.routed_connections, built.block_connections,
                built.estimated_connections);
    std::printf("Timing: build %.3f s, analysis %.3f s (all corners in parallel)\n", build_s, analysis_s);
    // The lookup counts capacity rather than size, at 4 bytes an entry, so reserved room is
    // included.
    std::printf("Timing: bytes per node %.1f (budget 32), with the terminal lookup %.1f; per edge %.1f + %.1f per "
                "corner (budget 44 + 8)\n",
                tn.node_memory_bytes() / nodes,
                (tn.node_memory_bytes() + 4.0 * (built.slot_node.capacity() + built.atom_block.capacity())) / nodes,
                tn.edge_memory_bytes() / edges, per_corner);
    std::printf("Timing: resident memory: netlist %.1f MiB (%.1f bytes per node and its edges), analysis %.1f MiB "
                "(%.1f bytes per node per corner); peak %.1f MiB\n",
                mib(rss_built - rss_before), (rss_built - rss_before) * 1024.0 / nodes,
                mib(rss_analysed - rss_built), nc > 0 ? (rss_analysed - rss_built) * 1024.0 / nodes / nc : 0.0,
                mib(suite::process_peak_rss_kib()));
    for (int c = 0; c < nc; ++c) {
        std::printf("Timing: corner %-22s worst setup", corners[c].get_debug_string().c_str());
        // A clock without a slack at this corner is left out, so the line may end after its label.
        for (int k = 0; k < r.clock_count(); ++k)
            if (r.worst_setup_by_clock[c][k] != TDB_NO_SLACK)
                std::printf(" %s %d ps", r.clocks[k].name.c_str(), r.worst_setup_by_clock[c][k]);
        std::printf("\n");
    }
    // Each corner alone: its own build and analysis.
    for (int c = 0; c < nc; ++c) {
        // Dropped before the clock starts, so freeing the previous netlist is not counted as build
        // time.
        manager->delete_tdb_netlist();
        t = std::chrono::steady_clock::now();
        manager->build_tdb_netlist_of_current_design({corners[c]}, false);
        const double one_build = since(t);
        t = std::chrono::steady_clock::now();
        manager->run_analysis();
        std::printf("Timing: corner %-22s alone: build %.3f s, analysis %.3f s\n",
                    corners[c].get_debug_string().c_str(), one_build, since(t));
    }
    manager->delete_tdb_netlist();
    suite::project_close();
    return 0;
}
