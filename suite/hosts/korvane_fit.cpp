// Command-line fitter host.
//   korvane_fit <project-dir> [--revision R]
// Opens the project (its settings first, then device and design from the
// newest snapshot or src/), prints a summary of design and device, then
// loads the stage driver library (libstagerun.so, or the library named by
// the setting suite_stagerun_library_name) and runs the fitter flow through
// its exported stage functions. Messages are printed as they are posted and
// the fitter's status reports as progress lines. At exit it prints one line
// per outside object still alive ("korvane_fit: live at exit: <TYPE> at <address>").
//
// Exit code: 0 when the flow ran without error messages; 1 when a stage
// failed or errors were posted; 2 on a usage, project or loading error.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/process.h"
#include "suite/base/thr.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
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
                device->get_part_name().c_str(), static_cast<int>(basic->get_family_enum()), basic->get_speed_grade(),
                place->get_nx(), place->get_ny(), blocks, sites);
    const DYGR_ROUTE_GRAPH* graph = route->get_route_graph(0);
    std::printf("Routing graph: %u elements, %llu edges\n", graph->get_node_count(),
                static_cast<unsigned long long>(graph->get_edge_count()));
    std::printf("Snapshot: %s\n", design.get_current_settings()->get_path().get_snapshot().c_str());
    std::printf("Load: design %.3f s, device %.3f s; peak memory %.1f MiB\n", times.design_s, times.device_s,
                suite::process_peak_rss_kib() / 1024.0);
}

// The exported stage functions of the stage driver library.
struct STAGERUN {
    suite::THR_DRL_LIBRARY* library = nullptr;
    bool (*initialize_fitter)(CMP_FACADE*) = nullptr;
    bool (*load_user_constraints)(bool) = nullptr;
    bool (*process_design_without_device)() = nullptr;
    bool (*post_plan_ops)(bool) = nullptr;
    bool (*place)() = nullptr;
    bool (*post_place_operation)() = nullptr;
    bool (*global_route)() = nullptr;
    bool (*route)() = nullptr;
    bool (*retime)() = nullptr;
    bool (*finalize)() = nullptr;
    void (*check_and_report)(bool, bool) = nullptr;
    bool (*write_out_tdb_netlist)(bool, bool) = nullptr;
    void (*shutdown_fitter)() = nullptr;
};

template <class F>
bool find(suite::THR_DRL_LIBRARY* library, const char* name, F* f, std::string* error) {
    *f = reinterpret_cast<F>(thr_drl_find_function(library, name));
    if (*f == nullptr) *error = std::string("no entry point ") + name;
    return *f != nullptr;
}

bool load_stagerun(STAGERUN* s, std::string* error) {
    const std::string named = cfg_get_value("suite_stagerun_library_name");
    // Found beside the host (its folder or the build's lib folder), not
    // through the run path of whichever object calls dlopen.
    s->library = thr_drl_load_beside(reinterpret_cast<const void*>(&load_stagerun),
                                     named.empty() ? "libstagerun.so" : named, !named.empty());
    if (s->library == nullptr) {
        *error = thr_drl_get_error();
        return false;
    }
    return find(s->library, "fdrgn_initialize_fitter", &s->initialize_fitter, error) &&
           find(s->library, "fdrgn_load_user_constraints", &s->load_user_constraints, error) &&
           find(s->library, "fdrgn_process_design_without_device", &s->process_design_without_device, error) &&
           find(s->library, "fdrgn_post_plan_ops", &s->post_plan_ops, error) &&
           find(s->library, "fdrgn_place", &s->place, error) &&
           find(s->library, "fdrgn_post_place_operation", &s->post_place_operation, error) &&
           find(s->library, "fdrgn_global_route", &s->global_route, error) &&
           find(s->library, "fdrgn_route", &s->route, error) && find(s->library, "fdrgn_retime", &s->retime, error) &&
           find(s->library, "fdrgn_finalize", &s->finalize, error) &&
           find(s->library, "fdrgn_check_and_report", &s->check_and_report, error) &&
           find(s->library, "fdrgn_write_out_tdb_netlist", &s->write_out_tdb_netlist, error) &&
           find(s->library, "fdrgn_shutdown_fitter", &s->shutdown_fitter, error);
}

// Runs the stages in the flow's order up to the first that fails; the run is
// shut down in every case, also after a failed initialisation.
bool run_flow(const STAGERUN& s, CMP_FACADE* cmp) {
    struct STAGE {
        const char* name;
        bool (*run)(const STAGERUN&, CMP_FACADE*);
    };
    const STAGE stages[] = {
        {"fdrgn_initialize_fitter", [](const STAGERUN& f, CMP_FACADE* c) { return f.initialize_fitter(c); }},
        {"fdrgn_load_user_constraints", [](const STAGERUN& f, CMP_FACADE*) { return f.load_user_constraints(true); }},
        {"fdrgn_process_design_without_device",
         [](const STAGERUN& f, CMP_FACADE*) { return f.process_design_without_device(); }},
        {"fdrgn_post_plan_ops", [](const STAGERUN& f, CMP_FACADE*) { return f.post_plan_ops(true); }},
        {"fdrgn_place", [](const STAGERUN& f, CMP_FACADE*) { return f.place(); }},
        {"fdrgn_post_place_operation", [](const STAGERUN& f, CMP_FACADE*) { return f.post_place_operation(); }},
        {"fdrgn_global_route", [](const STAGERUN& f, CMP_FACADE*) { return f.global_route(); }},
        {"fdrgn_route", [](const STAGERUN& f, CMP_FACADE*) { return f.route(); }},
        {"fdrgn_retime",
         [](const STAGERUN& f, CMP_FACADE* c) { return !CUT_DEV_VELP_UTIL::is_velp_device(c, true) || f.retime(); }},
        {"fdrgn_finalize", [](const STAGERUN& f, CMP_FACADE*) { return f.finalize(); }},
        {"fdrgn_check_and_report",
         [](const STAGERUN& f, CMP_FACADE*) {
             f.check_and_report(true, true);
             return true;
         }},
        {"fdrgn_write_out_tdb_netlist",
         [](const STAGERUN& f, CMP_FACADE*) { return f.write_out_tdb_netlist(true, true); }},
    };
    bool ok = true;
    for (const STAGE& stage : stages) {
        if (stage.run(s, cmp)) continue;
        std::fprintf(stderr, "korvane_fit: %s failed\n", stage.name);
        ok = false;
        break;
    }
    s.shutdown_fitter();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, revision;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--revision" && i + 1 < argc)
            revision = argv[++i];
        else if (!a.empty() && a[0] != '-' && dir.empty())
            dir = a;
        else
            return usage();
    }
    if (dir.empty()) return usage();

    // The project's settings are in force before the stage driver loads, so
    // that the settings it reads while loading are the project's.
    std::string error;
    suite::PROJECT_OPEN_TIMES times;
    if (!suite::project_open(dir, revision, &error, &times)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    print_summary(*KHD_ROOT::get(), DMGR_UTILITY::get_current_device(), times);
    std::fflush(stdout);

    STAGERUN stagerun;
    if (!load_stagerun(&stagerun, &error)) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        thr_drl_unload(stagerun.library);
        suite::project_close();
        return 2;
    }

    suite::msg_set_printing(true);
    suite::fitcc_set_status_listener([](int percent, int stage) {
        std::printf("Progress: stage %d, %d%%\n", stage, percent);
        std::fflush(stdout);
    });
    CMP_FACADE* cmp = new CMP_FACADE();
    const bool ok = run_flow(stagerun, cmp);
    delete cmp;
    suite::fitcc_set_status_listener(nullptr);

    const int errors = msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR);
    std::printf("Fitter %s: %d error(s)\n", ok ? "finished" : "failed", errors);
    suite::project_close();
    thr_drl_unload(stagerun.library);
    // Whatever the run left alive of the suite's objects is a leak.
    suite::ledger_print_live(stderr, "korvane_fit: live at exit: ");
    return ok && errors == 0 ? 0 : 1;
}
