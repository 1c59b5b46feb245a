// Slack over the periphery-core transfer paths of one fitted project, for
// bench/p2c_cases.sh: opens the newest snapshot, builds the timing netlist
// at every corner and analyses it, then takes each core register that
// captures from a periphery atom (slack at its data input) or launches into
// one (slack at the periphery input it feeds). Prints per side the paths
// with a slack, the worst setup and hold slack over all corners and the
// total negative setup and hold slack (each path's worst corner).
//   p2c_slacks <project-dir> [revision]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cut.h"
#include "suite/hdb/khd.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_manager.h"

namespace {

struct SIDE {
    int paths = 0;
    std::int32_t worst_setup = TDB_NO_SLACK;
    std::int32_t worst_hold = TDB_NO_SLACK;
    std::int64_t tns_setup = 0;
    std::int64_t tns_hold = 0;
};

// The worst of a node's slacks over the corners; TDB_NO_SLACK when no
// corner times it.
std::int32_t worst(const std::vector<std::vector<std::int32_t>>& per_corner, int node) {
    std::int32_t w = TDB_NO_SLACK;
    for (const auto& slacks : per_corner)
        if (node >= 0 && node < static_cast<int>(slacks.size()) && slacks[node] != TDB_NO_SLACK)
            w = w == TDB_NO_SLACK ? slacks[node] : std::min(w, slacks[node]);
    return w;
}

void add(SIDE& side, std::int32_t setup, std::int32_t hold) {
    if (setup == TDB_NO_SLACK && hold == TDB_NO_SLACK) return;
    ++side.paths;
    if (setup != TDB_NO_SLACK) {
        side.worst_setup = side.worst_setup == TDB_NO_SLACK ? setup : std::min(side.worst_setup, setup);
        if (setup < 0) side.tns_setup += setup;
    }
    if (hold != TDB_NO_SLACK) {
        side.worst_hold = side.worst_hold == TDB_NO_SLACK ? hold : std::min(side.worst_hold, hold);
        if (hold < 0) side.tns_hold += hold;
    }
}

std::string text(std::int32_t slack) { return slack == TDB_NO_SLACK ? "-" : std::to_string(slack); }

void print(const char* name, const SIDE& s) {
    std::printf("P2C slacks: %s %d paths, worst setup %s ps, hold %s ps, total negative setup %lld ps, hold %lld ps\n",
                name, s.paths, text(s.worst_setup).c_str(), text(s.worst_hold).c_str(),
                static_cast<long long>(s.tns_setup), static_cast<long long>(s.tns_hold));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: p2c_slacks <project-dir> [revision]\n");
        return 2;
    }
    std::string error;
    if (!suite::project_open(argv[1], argc > 2 ? argv[2] : "", &error, nullptr)) {
        std::fprintf(stderr, "p2c_slacks: %s\n", error.c_str());
        return 2;
    }
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false) || !manager->run_analysis()) {
        std::fprintf(stderr, "p2c_slacks: no timing analysis (design, device or constraints)\n");
        suite::project_close();
        return 1;
    }
    const TDB_BUILT_NETLIST& built = manager->get_built();
    const STA_RESULT& r = *manager->get_analysis();
    SIDE p2c, c2p;
    CDB_ATOM_NETLIST* top = KHD_ROOT::get()->get_design()->get_top_partition()->get_netlist();
    for (CDB_ATOM_NODE* reg : top->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!reg->is_ff() || CUT_ATOM_UTIL::is_periphery_ff(reg)) continue;
        const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (source != nullptr && CUT_ATOM_UTIL::must_be_in_periphery(source->get_node())) {
            const int node = built.node_of(data);
            add(p2c, worst(r.node_setup_slack, node), worst(r.node_hold_slack, node));
        }
        const CDB_ATOM_OTERM* out = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (out == nullptr) continue;
        for (const CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN)) {
            if (!CUT_ATOM_UTIL::must_be_in_periphery(sink->get_node())) continue;
            const int node = built.node_of(sink);
            add(c2p, worst(r.node_setup_slack, node), worst(r.node_hold_slack, node));
        }
    }
    print("p2c", p2c);
    print("c2p", c2p);
    suite::project_close();
    return 0;
}
