// Command-line fitter host.
//   korvane_fit <project-dir> [--revision R]
// Opens the project, builds the device, loads the design and prints a
// summary of both.
#include <chrono>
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
#include "suite/io/design_json.h"
#include "suite/io/project.h"
#include "suite/msg/msg.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: korvane_fit <project-dir> [--revision R]\n");
    return 2;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void print_summary(const suite::io::PROJECT_INFO& info, const suite::io::DESIGN_DATA& design, DEV_DEVICE* device,
                   double load_s, double device_s) {
    std::map<std::string, int> by_kind;
    std::size_t atoms = 0;
    for (const auto& p : design.partitions)
        for (const CDB_ATOM_NODE* a : p.netlist->cnodes(CDB_TRAVERSE::LOCAL)) {
            ++by_kind[cdb_vocabulary_kind(a->get_kind()).name];
            ++atoms;
        }
    std::printf("Project %s, revision %s, part %s\n", info.name.c_str(), info.revision.c_str(), info.part.c_str());
    std::printf("Design %s: %zu atoms in %zu partition(s)\n", design.name.c_str(), atoms, design.partitions.size());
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
    std::printf("Load: design %.3f s, device %.3f s; peak memory %.1f MiB\n", load_s, device_s,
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

    suite::io::PROJECT_INFO info;
    std::string error;
    if (!suite::io::project_read(dir, revision, &info, &error)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    if (info.design_file.empty()) {
        std::fprintf(stderr, "korvane_fit: %s/src: no design file (.json or .blif)\n", info.dir.c_str());
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    DEV_DEVICE* device = DMGR_UTILITY::create_device(info.part);
    if (device == nullptr) {
        std::fprintf(stderr, "korvane_fit: %s: unknown part '%s'\n", info.kqsf_path().c_str(), info.part.c_str());
        return 2;
    }
    const double device_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    suite::io::DESIGN_DATA design;
    if (!suite::io::design_read_file(info.design_file, &design, &error)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    const double load_s = seconds_since(t0);
    print_summary(info, design, device, load_s, device_s);
    return 0;
}
