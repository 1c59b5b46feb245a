// Command-line fitter host.
//   korvane_fit <project-dir> [--revision R]
// Opens the project (device, design from the newest snapshot or src/) and
// prints a summary of design and device.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: korvane_fit <project-dir> [--revision R]\n");
    return 2;
}

void print_summary(const KHD_ROOT& root, DEV_DEVICE* device, const suite::PROJECT_OPEN_TIMES& times) {
    const KHD_DESIGN& design = *root.get_design();
    std::map<std::string, int> by_kind;
    std::size_t atoms = 0;
    for (const KHD_PARTITION* p : design.get_partitions())
        for (const CDB_ATOM_NODE* a : p->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL)) {
            ++by_kind[cdb_vocabulary_kind(a->get_kind()).name];
            ++atoms;
        }
    std::printf("Project %s, revision %s, part %s\n", root.get_project_name().c_str(), root.get_revision().c_str(),
                design.get_part().c_str());
    std::printf("Design %s: %zu atoms in %zu partition(s)\n", design.get_name().c_str(), atoms,
                design.get_partitions().size());
    for (const auto& [kind, n] : by_kind) std::printf("    %-20s %d\n", kind.c_str(), n);
    const DEV_BASIC_INFO* basic = device->get_basic_info();
    const DYGR_PLACE_INFO* place = device->get_place_info();
    const DYGR_ROUTE_INFO* route = device->get_route_info();
    std::uint32_t blocks = 0, sites = 0;
    for (DEV_GID g = 0; g < place->get_gid_count(); ++g) (place->is_block(g) ? blocks : sites) += 1;
    std::printf("Device %s: family %d, speed grade %d, %d x %d tiles, %u blocks, %u sites\n",
                device->get_part_name().c_str(), static_cast<int>(basic->get_family_enum()),
                basic->get_speed_grade(), place->get_nx(), place->get_ny(), blocks, sites);
    const DYGR_ROUTE_GRAPH* graph = route->get_route_graph(0);
    std::printf("Routing graph: %u elements, %llu edges\n", graph->get_node_count(),
                static_cast<unsigned long long>(graph->get_edge_count()));
    std::printf("Snapshot: %s\n", design.get_current_settings()->get_path().get_snapshot().c_str());
    std::printf("Load: design %.3f s, device %.3f s; peak memory %.1f MiB\n", times.design_s, times.device_s,
                suite::process_peak_rss_kib() / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, revision;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--revision" && i + 1 < argc) revision = argv[++i];
        else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
        else return usage();
    }
    if (dir.empty()) return usage();

    std::string error;
    suite::PROJECT_OPEN_TIMES times;
    if (!suite::project_open(dir, revision, &error, &times)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    print_summary(*KHD_ROOT::get(), DMGR_UTILITY::get_current_device(), times);
    suite::project_close();
    return 0;
}
