// Command-line fitter host.
//   korvane_fit <project-dir> [--revision R] [--stop-after plan|place|route|retime|final]
//               [--ini NAME=VALUE]... [--stats] [--check]
//   korvane_fit --check-only <project-dir> [--revision R]
// Sets the --ini settings, opens the project (its settings first, then
// device and design from the newest snapshot or src/), prints a summary of
// design and device, then runs the fitter flow of suite/hosts/fit_flow.h:
// the stage driver library (libstagerun.so, or the library named by the
// setting suite_stagerun_library_name) runs every stage, after planning,
// placement and routing the design's current snapshot becomes planned,
// placed and routed (committed when the stage driver asks for intermediate
// snapshots or the flow stops there, followed by the stage's
// formal-verification script), on parts with interconnect registers the
// route stage's own operations follow the router before routed (they place
// the interconnect registers depopulated before placement) and the
// retime stage follows in retimed (and fast forward in fastforward when the
// project turns assignment 1186 on), then Finalize, check and report and the
// timing-netlist write-out in final, which is committed. The run ends with
// output_files/<revision>.fit.summary.
// Messages are printed as they are posted, the fitter's status as progress
// lines, the placer's progress about once a second and every router
// iteration. --stats prints wall time and peak memory per phase, the
// placement's wirelength and the routing's size; --check checks the
// committed snapshots after the run. At exit it prints one line per outside
// object still alive ("korvane_fit: live at exit: <TYPE> at <address>").
// The run is the project revision's one writer: it holds the project's lock
// from the open to the end, and fails at open (exit 2) while another
// process holds it.
// --check-only runs no fit: it checks the committed snapshots as they are,
// reading the project only (no lock, nothing written).
//
// Exit code: 0 when the flow ran without error messages (and the check
// passed); 1 when a stage failed, errors were posted or the check failed;
// 2 on a usage, project or loading error (also a project in use, and for
// --check-only one with no fit committed).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "suite/base/process.h"
#include "suite/base/world.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/hosts/fit_flow.h"
#include "suite/io/fit_check.h"
#include "suite/io/fit_summary.h"
#include "suite/io/project.h"

namespace {

std::string usage() {
    std::string stages;
    for (const std::string& s : suite::fit_flow_stop_names()) stages += (stages.empty() ? "" : "|") + s;
    return "usage: korvane_fit <project-dir> [--revision R] [--stop-after " + stages +
           "] [--ini NAME=VALUE]... [--stats] [--check]\n"
           "       korvane_fit --check-only <project-dir> [--revision R]\n";
}

struct OPTIONS {
    std::string dir;
    std::string revision;
    int stop_after = -1;  // index into suite::fit_flow_stop_names()
    std::vector<std::pair<std::string, std::string>> ini;
    bool stats = false;
    bool check = false;
    bool check_only = false;
};

// False with the reason on a command line that is no run.
bool parse_options(int argc, char** argv, OPTIONS* opt, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--revision") {
            if (!value(&opt->revision)) return false;
        } else if (a == "--stop-after") {
            if (!value(&v)) return false;
            opt->stop_after = suite::fit_flow_stop_index(v);
            if (opt->stop_after < 0) {
                *error = "unknown stage '" + v + "' for --stop-after (" + suite::fit_flow_stop_list() + ")";
                return false;
            }
        } else if (a == "--ini") {
            if (!value(&v)) return false;
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                *error = "--ini expects NAME=VALUE, got '" + v + "'";
                return false;
            }
            opt->ini.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--stats") {
            opt->stats = true;
        } else if (a == "--check") {
            opt->check = true;
        } else if (a == "--check-only") {
            opt->check_only = true;
        } else if (!a.empty() && a[0] != '-' && opt->dir.empty()) {
            opt->dir = a;
        } else {
            *error = a.empty() || a[0] == '-' ? "unknown option '" + a + "'" : "a second project '" + a + "'";
            return false;
        }
    }
    if (opt->dir.empty()) {
        *error = "no project directory";
        return false;
    }
    if (opt->check_only && (opt->check || opt->stats || opt->stop_after >= 0 || !opt->ini.empty())) {
        *error = "--check-only runs no fit: it takes --revision only";
        return false;
    }
    return true;
}

// --check-only: the independent check of what the project holds committed,
// read as any reader would; 0 passed, 1 failed, 2 nothing to check.
int check_only(const OPTIONS& opt) {
    suite::io::PROJECT_INFO info;
    std::string error;
    if (!suite::io::project_read(opt.dir, opt.revision, &info, &error)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    if (!std::filesystem::is_regular_file(info.db_dir() + "/placed/design.json")) {
        std::fprintf(stderr, "korvane_fit: %s: nothing to check: revision %s has no committed fit (no placed snapshot)\n",
                     info.dir.c_str(), info.revision.c_str());
        return 2;
    }
    std::string report;
    const bool ok = suite::check_committed_fit(info.dir, info.revision, &report);
    if (!report.empty() && report.back() != '\n') report += '\n';
    std::printf("Fit check: %s\n%s", ok ? "passed" : "failed", ok ? "" : report.c_str());
    return ok ? 0 : 1;
}

void print_summary(const KHD_ROOT& root, DEV_DEVICE* device, const suite::PROJECT_OPEN_TIMES& times) {
    const KHD_DESIGN& design = *root.get_design();
    std::size_t atoms = 0;
    const std::map<std::string, int> by_kind = suite::fit_summary_atoms_by_kind(design, &atoms);
    std::printf("Project %s, revision %s, part %s\n", root.get_project_name().c_str(), root.get_revision().c_str(),
                design.get_part().c_str());
    std::printf("Design %s: %zu atoms in %zu partition(s)\n", design.get_name().c_str(), atoms,
                design.get_partitions().size());
    for (const auto& [kind, n] : by_kind) std::printf("    %-20s %d\n", kind.c_str(), n);
    const DEV_BASIC_INFO* basic = device->get_basic_info();
    const DYGR_PLACE_INFO* place = device->get_place_info();
    const DYGR_ROUTE_INFO* route = device->get_route_info();
    std::uint32_t blocks = 0, sites = 0;
    suite::fit_summary_device_places(*place, &blocks, &sites);
    std::printf("Device %s: family %d, speed grade %d, %d x %d tiles, %u blocks, %u sites\n",
                device->get_part_name().c_str(), static_cast<int>(basic->get_family_enum()), basic->get_speed_grade(),
                place->get_nx(), place->get_ny(), blocks, sites);
    const DYGR_ROUTE_GRAPH* graph = route->get_route_graph(0);
    std::printf("Routing graph: %u elements, %llu edges\n", graph->get_node_count(),
                static_cast<unsigned long long>(graph->get_edge_count()));
    std::printf("Snapshot: %s\n", design.get_current_settings()->get_path().get_snapshot().c_str());
    std::printf("Load: design %.3f s, device %.3f s; peak memory %.1f MiB\n", times.design_s, times.device_s,
                suite::process_peak_rss_kib() / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // The flow's Tcl (Finalize's scripts) writes its stdout channel a line
    // at a time, the host and the suite's messages through C stdio to the
    // same descriptor: fully buffered into a file, a script's output came
    // out before the lines printed ahead of it. Line buffering keeps both in
    // the order they were written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    OPTIONS opt;
    std::string error;
    if (!parse_options(argc, argv, &opt, &error)) {
        std::fprintf(stderr, "korvane_fit: %s\n%s", error.c_str(), usage().c_str());
        return 2;
    }
    if (opt.check_only) {
        const int result = check_only(opt);
        suite::ledger_print_live(stderr, "korvane_fit: live at exit: ");
        return result;
    }
    // Beside KORVANE_INI and above the project's settings, in force before
    // the libraries load.
    for (const auto& [name, value] : opt.ini) cfg_set_value(name.c_str(), value);

    // The project's settings are in force before the stage driver loads, so
    // that the settings it reads while loading are the project's.
    suite::PROJECT_OPEN_TIMES times;
    const auto opened = std::chrono::steady_clock::now();
    if (!suite::project_open(opt.dir, opt.revision, &error, &times)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    if (opt.stats)
        suite::fit_flow_print_stats("open project",
                                    std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count());
    print_summary(*KHD_ROOT::get(), DMGR_UTILITY::get_current_device(), times);
    std::fflush(stdout);

    suite::FIT_FLOW_OPTIONS flow_options;
    flow_options.stop_after = opt.stop_after;
    flow_options.stats = opt.stats;
    flow_options.check = opt.check;
    suite::FIT_FLOW flow(flow_options);
    const suite::FIT_FLOW_RESULT result = flow.run();
    if (result == suite::FIT_FLOW_NOT_RUN) std::fprintf(stderr, "korvane_fit: %s\n", flow.get_error().c_str());
    suite::project_close();
    suite::fit_flow_unload_libraries();
    // Whatever the run left alive of the suite's objects is a leak.
    suite::ledger_print_live(stderr, "korvane_fit: live at exit: ");
    return result;
}
