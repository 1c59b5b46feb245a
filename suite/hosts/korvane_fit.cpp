// Command-line fitter host.
//   korvane_fit <project-dir> [--revision R] [--stop-after plan|place|route|retime]
//               [--ini NAME=VALUE]... [--stats] [--check]
// Sets the --ini settings, opens the project (its settings first, then
// device and design from the newest snapshot or src/), prints a summary of
// design and device, makes the device bundle, then loads the stage driver
// library (libstagerun.so, or the library named by the setting
// suite_stagerun_library_name) and runs the fitter flow through its
// exported stage functions, with periphery planning before the post-plan
// operations. After planning, placement and routing the design's current
// snapshot becomes planned, placed and routed; it is committed when the
// stage driver asks for intermediate snapshots, and always for the stage
// named by --stop-after, where the flow stops (the run is still shut down).
// On parts with interconnect registers the retime stage follows in the
// snapshot retimed, and fast forward in fastforward when the project turns
// assignment 1186 on; these snapshots are made current before their stage
// runs, since the stages read it.
// Messages are printed as they are posted, the fitter's status as progress
// lines, the placer's progress about once a second and every router
// iteration. --stats prints wall time and peak memory per phase, the
// placement's wirelength and the routing's size; --check
// checks the committed placed and routed snapshots after the run. At exit
// it prints one line per outside object still alive
// ("korvane_fit: live at exit: <TYPE> at <address>").
//
// Exit code: 0 when the flow ran without error messages (and the check
// passed); 1 when a stage failed, errors were posted or the check failed;
// 2 on a usage, project or loading error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/khd_enum_sys.h"
#include "suite/base/process.h"
#include "suite/base/thr.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fit_progress.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_place.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_check.h"
#include "suite/msg/msg.h"
#include "suite/rtm/rtm_config.h"

namespace {

using CLOCK = std::chrono::steady_clock;
using SNAP = KHD_SNAPSHOT_BASE;

const char USAGE[] =
    "usage: korvane_fit <project-dir> [--revision R] [--stop-after plan|place|route|retime] [--ini NAME=VALUE]... "
    "[--stats] [--check]\n";

// The stages --stop-after names, in flow order, with the snapshot each commits.
struct STOP_STAGE {
    const char* name;
    SNAP::ENUM snapshot;
};
constexpr STOP_STAGE STOP_STAGES[] = {
    {"plan", SNAP::PLANNED},
    {"place", SNAP::PLACED},
    {"route", SNAP::ROUTED},
    {"retime", SNAP::RETIMED},
};
constexpr int NO_STOP = -1;
constexpr int RETIME_STOP = 3;
// Boolean project assignment: fast forward after the retime stage.
constexpr int ASSIGNMENT_FAST_FORWARD = 1186;

struct OPTIONS {
    std::string dir;
    std::string revision;
    int stop_after = NO_STOP;  // index into STOP_STAGES
    std::vector<std::pair<std::string, std::string>> ini;
    bool stats = false;
    bool check = false;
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
            opt->stop_after = NO_STOP;
            for (int s = 0; s < static_cast<int>(std::size(STOP_STAGES)); ++s)
                if (v == STOP_STAGES[s].name) opt->stop_after = s;
            if (opt->stop_after == NO_STOP) {
                *error = "unknown stage '" + v + "' for --stop-after (plan, place, route or retime)";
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
        } else if (!a.empty() && a[0] != '-' && opt->dir.empty()) {
            opt->dir = a;
        } else {
            *error = a.empty() || a[0] == '-' ? "unknown option '" + a + "'" : "a second project '" + a + "'";
            return false;
        }
    }
    if (opt->dir.empty()) *error = "no project directory";
    return !opt->dir.empty();
}

double seconds_since(CLOCK::time_point t) { return std::chrono::duration<double>(CLOCK::now() - t).count(); }

// One line per phase: wall time and the process's peak memory so far.
class STATS {
public:
    explicit STATS(bool on) : m_on(on) {}
    void print(const std::string& phase, double seconds) const {
        if (!m_on) return;
        std::printf("Stats: %-36s %9.3f s, peak memory %9.1f MiB\n", phase.c_str(), seconds,
                    suite::process_peak_rss_kib() / 1024.0);
        std::fflush(stdout);
    }
    // Runs one phase and prints its line.
    bool time(const std::string& phase, const std::function<bool()>& run) const {
        const CLOCK::time_point t = CLOCK::now();
        const bool ok = run();
        print(phase, seconds_since(t));
        return ok;
    }

private:
    bool m_on;
};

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

// ---- figures for the benchmarks (--stats) ---------------------------------
// The placement's half-perimeter wirelength as the placer weighs it, and the
// chip routing's size: routing elements in its trees and the tiles their
// wires span. Printed after the stage that made them.
void print_placement_figures() {
    suite::PLACE_INPUT input;
    if (!suite::place_input_of_bound_design(&input)) return;
    std::printf("Stats: placement wirelength %.0f tile(s)\n", suite::placement_wirelength(input));
}

void print_routing_figures() {
    const KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    if (device == nullptr || chip == nullptr || chip->get_routing() == nullptr) return;
    const DYGR_ROUTE_INFO* route = device->get_route_info();
    const CDB_RE_ROUTING& routing = *chip->get_routing();
    std::uint64_t elements = 0, tiles = 0;
    for (int n : routing.pre_order()) {
        const std::uint32_t v = routing.get_value(n);
        if (!cdb_re_routing_is_element(v)) continue;
        ++elements;
        if (const DYGR_ROUTE_ELEMENT* e = route->get_route_element(static_cast<DEV_GID>(v))) tiles += e->get_length();
    }
    std::printf("Stats: routed wirelength %llu element(s), %llu tile(s)\n", static_cast<unsigned long long>(elements),
                static_cast<unsigned long long>(tiles));
}

// The router's last report of the run (kept by the progress printer), and
// its figures after the route stage: iterations, expansions per connection
// search and, when it did not converge, the overused elements by kind.
suite::FIT_PROGRESS& last_router_report() {
    static suite::FIT_PROGRESS report;
    return report;
}

void print_router_figures() {
    const suite::FIT_PROGRESS& p = last_router_report();
    if (p.iteration == 0) return;
    std::printf("Stats: router %d iteration(s), %llu search(es), expansions per connection %.1f\n", p.iteration,
                static_cast<unsigned long long>(p.searches),
                p.searches == 0 ? 0.0 : static_cast<double>(p.expansions) / static_cast<double>(p.searches));
    if (p.overused > 0) std::printf("Stats: router overuse by kind: %s\n", p.overused_by_kind.c_str());
}
// ---- end of figures for the benchmarks ------------------------------------

// ---- retiming summary -----------------------------------------------------
// What the retiming library's last retime() did: the registers it moved and
// per clock the worst setup slack before and after. Nothing when no
// retime() ran since forget_retiming_summary.
void forget_retiming_summary() { suite::world_slot<suite::RTM_SUMMARY>() = suite::RTM_SUMMARY(); }

void print_retiming_summary() {
    for (const std::string& line : suite::rtm_summary_lines(suite::world_slot<suite::RTM_SUMMARY>()))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
// ---- end of retiming summary ----------------------------------------------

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
    bool (*fastforward)() = nullptr;
    bool (*finalize)() = nullptr;
    void (*check_and_report)(bool, bool) = nullptr;
    bool (*write_out_tdb_netlist)(bool, bool) = nullptr;
    bool (*write_intermediate_snapshot)(std::string*) = nullptr;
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
           find(s->library, "fdrgn_fastforward", &s->fastforward, error) &&
           find(s->library, "fdrgn_finalize", &s->finalize, error) &&
           find(s->library, "fdrgn_check_and_report", &s->check_and_report, error) &&
           find(s->library, "fdrgn_write_out_tdb_netlist", &s->write_out_tdb_netlist, error) &&
           find(s->library, "fdrgn_write_intermediate_snapshot", &s->write_intermediate_snapshot, error) &&
           find(s->library, "fdrgn_shutdown_fitter", &s->shutdown_fitter, error);
}

// Prints the placer's progress at most about once a second (and each new
// phase), and every router iteration as it closes.
class PROGRESS_PRINTER {
public:
    void operator()(const suite::FIT_PROGRESS& p) {
        if (p.source == suite::FIT_PROGRESS::SOURCE::ROUTER) {
            if (!p.iteration_done) return;
            last_router_report() = p;
            std::printf("Router: iteration %d, %llu overused element(s), %llu net(s) re-routed\n", p.iteration,
                        static_cast<unsigned long long>(p.overused), static_cast<unsigned long long>(p.rerouted));
        } else {
            const CLOCK::time_point now = CLOCK::now();
            if (p.phase == m_phase && now - m_last < std::chrono::seconds(1)) return;
            m_phase = p.phase;
            m_last = now;
            std::printf("Placer: %s %d%%\n", p.phase.c_str(), p.percent);
        }
        std::fflush(stdout);
    }

private:
    std::string m_phase;
    CLOCK::time_point m_last;
};

// One fitter run over the open project.
class FIT_RUN {
public:
    FIT_RUN(const STAGERUN& s, const OPTIONS& opt, const STATS& stats) : m_s(s), m_opt(opt), m_stats(stats) {}

    // Runs the stages in the flow's order up to the first that fails or the
    // --stop-after stage; the run is shut down in every case, also after a
    // failed initialisation.
    bool run(CMP_FACADE* cmp) {
        const bool ok = flow(cmp);
        m_stats.time("fdrgn_shutdown_fitter", [&] {
            m_s.shutdown_fitter();
            return true;
        });
        release_own_facade();
        return ok;
    }

private:
    bool step(const char* name, const std::function<bool()>& run) {
        if (m_stats.time(name, run)) return true;
        std::fprintf(stderr, "korvane_fit: %s failed\n", name);
        return false;
    }

    // After stage `stop` (an index into STOP_STAGES): its snapshot becomes
    // current and is committed when the stage driver asks for intermediate
    // snapshots or the flow stops here. True when the flow goes on.
    bool snapshot(int stop, bool* stopped) {
        const STOP_STAGE& stage = STOP_STAGES[stop];
        if (m_opt.stats && stage.snapshot == SNAP::PLACED) print_placement_figures();
        if (m_opt.stats && stage.snapshot == SNAP::ROUTED) print_routing_figures();
        make_current(stage.snapshot);
        return commit(stage.snapshot, stop == m_opt.stop_after, stopped);
    }

    static void make_current(SNAP::ENUM snapshot) {
        KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(snapshot, false, true);
    }

    // After the stage of the current snapshot: committed when the stage
    // driver asks for intermediate snapshots, the flow stops here or the
    // check reads it. True when the flow goes on.
    bool commit(SNAP::ENUM snapshot, bool stop, bool* stopped) {
        KHD_DATABASE_UTILS utils = KHD_ROOT::get()->get_design()->get_database_utils();
        *stopped = stop;
        std::string reason;
        const bool intermediate = m_s.write_intermediate_snapshot(&reason);
        // The check reads the placed, routed and retimed snapshots: --check commits them.
        const bool checked = m_opt.check && snapshot != SNAP::PLANNED && snapshot != SNAP::FASTFORWARD;
        if (!intermediate && !*stopped && !checked) return true;
        const std::string name = SNAP::names[snapshot];
        if (m_stats.time("commit " + name, [&] { return utils.commit_design(true); })) return !*stopped;
        std::fprintf(stderr, "korvane_fit: cannot commit snapshot %s\n", name.c_str());
        *stopped = false;
        return false;
    }

    // ---- retime and fast forward ----
    // On parts with interconnect registers: the retime stage in retimed,
    // its summary, and fast forward in fastforward when assignment 1186 is
    // on; the stages after them go on in retimed. True when the flow goes on.
    bool retime_stages(CMP_FACADE* cmp, bool* stopped) {
        if (!CUT_DEV_VELP_UTIL::is_velp_device(cmp, 1)) return true;
        make_current(SNAP::RETIMED);
        forget_retiming_summary();
        if (!step("fdrgn_retime", [&] { return m_s.retime(); })) return false;
        print_retiming_summary();
        if (m_opt.stats) print_routing_figures();
        if (!commit(SNAP::RETIMED, m_opt.stop_after == RETIME_STOP, stopped)) return false;
        if (!fast_forward_is_on()) return true;
        make_current(SNAP::FASTFORWARD);
        forget_retiming_summary();
        if (!step("fdrgn_fastforward", [&] { return m_s.fastforward(); })) return false;
        print_retiming_summary();
        if (!commit(SNAP::FASTFORWARD, false, stopped)) return false;
        make_current(SNAP::RETIMED);
        return true;
    }

    static bool fast_forward_is_on() {
        const HDB_SECTION* options = KHD_ROOT::get()->get_design()->get_current_settings()->get_option_interface();
        const auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(options, ASSIGNMENT_FAST_FORWARD, true);
        return option && option->get_value();
    }
    // ---- end retime and fast forward ----

    bool flow(CMP_FACADE* cmp) {
        bool stopped = false;
        if (!step("fdrgn_initialize_fitter", [&] { return m_s.initialize_fitter(cmp); })) return false;
        // The fitter's utility set-up installs the placer facade; a run that
        // installs none (the fitx flow) gets one of the host's.
        if (FMAIN_ENV::get_vpr_facade() == nullptr) {
            FMAIN_ENV::set_vpr20k_facade();
            m_own_facade = FMAIN_ENV::get_vpr_facade();
        }
        if (!step("fdrgn_load_user_constraints", [&] { return m_s.load_user_constraints(true); }) ||
            !step("fdrgn_process_design_without_device", [&] { return m_s.process_design_without_device(); }) ||
            !step("periphery planning", [&] { return plan(); }) ||
            !step("fdrgn_post_plan_ops", [&] { return m_s.post_plan_ops(true); }) || !snapshot(0, &stopped))
            return stopped;
        if (!step("fdrgn_place", [&] { return m_s.place(); }) ||
            !step("fdrgn_post_place_operation", [&] { return m_s.post_place_operation(); }) ||
            !snapshot(1, &stopped))
            return stopped;
        if (!step("fdrgn_global_route", [&] { return m_s.global_route(); }) ||
            !step("fdrgn_route",
                  [&] {
                      const bool routed = m_s.route();
                      if (m_opt.stats) print_router_figures();
                      return routed;
                  }) ||
            !snapshot(2, &stopped))
            return stopped;
        if (!retime_stages(cmp, &stopped)) return stopped;
        return step("fdrgn_finalize", [&] { return m_s.finalize(); }) &&
               step("fdrgn_check_and_report",
                    [&] {
                        m_s.check_and_report(true, true);
                        return true;
                    }) &&
               step("fdrgn_write_out_tdb_netlist", [&] { return m_s.write_out_tdb_netlist(true, true); });
    }

    static bool plan() {
        std::string error;
        if (suite::plan_periphery(&error)) return true;
        std::fprintf(stderr, "korvane_fit: periphery planning: %s\n", error.c_str());
        return false;
    }

    void release_own_facade() {
        if (m_own_facade == nullptr) return;
        if (FMAIN_ENV::get_vpr_facade() == m_own_facade) {
            m_own_facade->unload();
            delete m_own_facade;
            FMAIN_ENV::clear_vpr_facade();
        }
        m_own_facade = nullptr;
    }

    const STAGERUN& m_s;
    const OPTIONS& m_opt;
    const STATS& m_stats;
    FMAIN_VPR_FACADE* m_own_facade = nullptr;
};

// The independent check of what the run committed; prints every failure.
bool check_fit(const OPTIONS& opt, const STATS& stats) {
    std::string report;
    const bool ok =
        stats.time("check", [&] { return suite::check_committed_fit(opt.dir, KHD_ROOT::get()->get_revision(), &report); });
    if (!report.empty() && report.back() != '\n') report += '\n';
    std::printf("Fit check: %s\n%s", ok ? "passed" : "failed", ok ? "" : report.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    OPTIONS opt;
    std::string error;
    if (!parse_options(argc, argv, &opt, &error)) {
        std::fprintf(stderr, "korvane_fit: %s\n%s", error.c_str(), USAGE);
        return 2;
    }
    // Beside KORVANE_INI and above the project's settings, in force before
    // the libraries load.
    for (const auto& [name, value] : opt.ini) cfg_set_value(name.c_str(), value);
    const STATS stats(opt.stats);

    // The project's settings are in force before the stage driver loads, so
    // that the settings it reads while loading are the project's.
    suite::PROJECT_OPEN_TIMES times;
    if (!stats.time("open project", [&] { return suite::project_open(opt.dir, opt.revision, &error, &times); })) {
        std::fprintf(stderr, "korvane_fit: %s\n", error.c_str());
        return 2;
    }
    print_summary(*KHD_ROOT::get(), DMGR_UTILITY::get_current_device(), times);
    std::fflush(stdout);
    const KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    if (!stats.time("device bundle", [&] {
            return suite::dbcm_load_bundle(design->get_top_partition()->get_netlist(), design->get_part()) != nullptr;
        })) {
        std::fprintf(stderr, "korvane_fit: no chip model for part %s\n", design->get_part().c_str());
        suite::project_close();
        return 2;
    }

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
    suite::fit_set_progress_listener(PROGRESS_PRINTER());
    CMP_FACADE* cmp = new CMP_FACADE();
    bool ok = FIT_RUN(stagerun, opt, stats).run(cmp);
    delete cmp;
    suite::fit_set_progress_listener(nullptr);
    suite::fitcc_set_status_listener(nullptr);

    const int errors = msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR);
    std::printf("Fitter %s: %d error(s)\n", ok ? "finished" : "failed", errors);
    if (ok && errors == 0 && opt.check) ok = check_fit(opt, stats);
    suite::project_close();
    thr_drl_unload(stagerun.library);
    // Whatever the run left alive of the suite's objects is a leak.
    suite::ledger_print_live(stderr, "korvane_fit: live at exit: ");
    return ok && errors == 0 ? 0 : 1;
}
