#include "suite/hosts/fit_flow.h"

#include <malloc.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/gen.h"
#include "h/khd_enum_sys.h"
#include "suite/base/process.h"
#include "suite/base/thr.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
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
#include "suite/io/fit_summary.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/rtm/rtm_config.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"

namespace suite {

namespace {

using CLOCK = std::chrono::steady_clock;
using SNAP = KHD_SNAPSHOT_BASE;

// The stages a run can stop after, in flow order, with the snapshot each
// commits.
struct STOP_STAGE {
    const char* name;
    SNAP::ENUM snapshot;
};
constexpr STOP_STAGE STOP_STAGES[] = {
    {"plan", SNAP::PLANNED}, {"place", SNAP::PLACED}, {"route", SNAP::ROUTED},
    {"retime", SNAP::RETIMED}, {"final", SNAP::FINAL},
};
constexpr int STOP_PLAN = 0, STOP_PLACE = 1, STOP_ROUTE = 2, STOP_RETIME = 3, STOP_FINAL = 4;
// Boolean project assignment: fast forward after the retime stage.
constexpr int ASSIGNMENT_FAST_FORWARD = 1186;

double seconds_since(CLOCK::time_point t) { return std::chrono::duration<double>(CLOCK::now() - t).count(); }

int posted_errors() { return msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR); }

// The host's own failures are errors of the run like the stages': posted,
// printed and counted.
void post_error(const std::string& text) {
    MSG_E msg;
    msg.fill_args("%1!s!", text);
    msg.post();
}

void post_warning(const std::string& text) {
    MSG_W msg;
    msg.fill_args("%1!s!", text);
    msg.post();
}

// One line per phase: wall time and the process's peak memory so far.
class STATS {
public:
    explicit STATS(bool on) : m_on(on) {}
    // Runs one phase and prints its line.
    bool time(const std::string& phase, const std::function<bool()>& run) const {
        const CLOCK::time_point t = CLOCK::now();
        const bool ok = run();
        if (m_on) fit_flow_print_stats(phase, seconds_since(t));
        return ok;
    }

private:
    bool m_on;
};

// ---- figures for the benchmarks (--stats) ---------------------------------
// The placement's half-perimeter wirelength as the placer weighs it, and the
// chip routing's size: routing elements in its trees and the tiles their
// wires span. Printed after the stage that made them.
void print_placement_figures() {
    PLACE_INPUT input;
    if (!place_input_of_bound_design(&input)) return;
    std::printf("Stats: placement wirelength %.0f tile(s)\n", placement_wirelength(input));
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

// The profiling scopes a phase opened (after the first `first` of the run),
// its own outer scope left out: one line per name, the times of a name
// summed, in the order the names first opened.
void print_scopes_since(std::size_t first, const char* outer) {
    const std::vector<suite::PROFILE_SCOPE> scopes = suite::profile_scopes();
    std::vector<std::pair<std::string, double>> by_name;
    for (std::size_t i = first; i < scopes.size(); ++i) {
        const suite::PROFILE_SCOPE& scope = scopes[i];
        if (!scope.closed || scope.name == outer) continue;
        auto it = std::find_if(by_name.begin(), by_name.end(), [&](const auto& e) { return e.first == scope.name; });
        if (it == by_name.end())
            by_name.emplace_back(scope.name, scope.seconds);
        else
            it->second += scope.seconds;
    }
    for (const auto& [name, seconds] : by_name) fit_flow_print_stats("  " + name, seconds);
}

// Fast preservation's final restore inside Finalize, when it ran.
void print_final_restore(std::size_t first) {
    const std::vector<suite::PROFILE_SCOPE> scopes = suite::profile_scopes();
    for (std::size_t i = first; i < scopes.size(); ++i)
        if (scopes[i].closed && scopes[i].name == "fdrgn_bbic_restore_state")
            fit_flow_print_stats("fdrgn_bbic_restore_state final", scopes[i].seconds);
}

// The router's last report of the run (kept by the progress printer), and
// its figures after the route stage: iterations, expansions per connection
// search, the seconds in searches (the rest of the stage is set-up) and,
// when it did not converge, the overused elements by kind.
FIT_PROGRESS& last_router_report() {
    static FIT_PROGRESS report;
    return report;
}

void print_router_figures() {
    const FIT_PROGRESS& p = last_router_report();
    if (p.iteration == 0) return;
    std::printf("Stats: router %d iteration(s), %llu search(es), expansions per connection %.1f, searches %.3f s\n",
                p.iteration, static_cast<unsigned long long>(p.searches),
                p.searches == 0 ? 0.0 : static_cast<double>(p.expansions) / static_cast<double>(p.searches),
                p.search_seconds);
    if (p.overused > 0) std::printf("Stats: router overuse by kind: %s\n", p.overused_by_kind.c_str());
}
// ---- end of figures for the benchmarks ------------------------------------

// ---- retiming summary -----------------------------------------------------
// What the retiming library's last retime() did: the registers it moved and
// per clock the worst setup slack before and after. Nothing when no
// retime() ran since forget_retiming_summary.
void forget_retiming_summary() { world_slot<RTM_SUMMARY>() = RTM_SUMMARY(); }

void print_retiming_summary() {
    for (const std::string& line : rtm_summary_lines(world_slot<RTM_SUMMARY>())) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
// ---- end of retiming summary ----------------------------------------------

// Prints the placer's progress at most about once a second (and each new
// phase), and every router iteration as it closes.
class PROGRESS_PRINTER {
public:
    void operator()(const FIT_PROGRESS& p) {
        if (p.source == FIT_PROGRESS::SOURCE::ROUTER) {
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

// The suite's interpreter for the run: the stages evaluate Tcl in
// vtcl_get_interpreter() (Finalize's post-fit flow), which must know the
// suite's commands. A shell has one; a host without one gets one for the
// run.
class RUN_INTERPRETER {
public:
    RUN_INTERPRETER() {
        if (vtcl_get_interpreter() != nullptr) return;
        Tcl_FindExecutable(nullptr);
        m_own = Tcl_CreateInterp();
        // Without the Tcl library scripts the suite's commands still work.
        Tcl_Init(m_own);
        Korvane_suite_Init(m_own);
        // A line at a time, as the host's C standard output, which shares
        // the descriptor.
        if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT))
            Tcl_SetChannelOption(nullptr, out, "-buffering", "line");
    }
    ~RUN_INTERPRETER() {
        if (m_own != nullptr) Tcl_DeleteInterp(m_own);
    }
    RUN_INTERPRETER(const RUN_INTERPRETER&) = delete;
    RUN_INTERPRETER& operator=(const RUN_INTERPRETER&) = delete;

private:
    Tcl_Interp* m_own = nullptr;
};

}  // namespace

void fit_flow_print_stats(const std::string& phase, double seconds) {
    std::printf("Stats: %-36s %9.3f s, peak memory %9.1f MiB\n", phase.c_str(), seconds, process_peak_rss_kib() / 1024.0);
    std::fflush(stdout);
}

// ---- stop stages ----
const std::vector<std::string>& fit_flow_stop_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const STOP_STAGE& s : STOP_STAGES) v.emplace_back(s.name);
        return v;
    }();
    return names;
}

int fit_flow_stop_index(const std::string& name) {
    for (int s = 0; s < static_cast<int>(std::size(STOP_STAGES)); ++s)
        if (name == STOP_STAGES[s].name) return s;
    return -1;
}

std::string fit_flow_stop_list() {
    std::string list;
    const std::vector<std::string>& names = fit_flow_stop_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}
// ---- end stop stages ----

// FDRGN_POSTROUTE_OPS::run_route_stage_ops(bool): a static member the
// library exports as it is, found by its mangled name.
constexpr const char* ROUTE_STAGE_OPS_SYMBOL = "_ZN19FDRGN_POSTROUTE_OPS19run_route_stage_opsEb";

// The exported functions of the stage driver library.
struct FIT_FLOW::LIBRARY {
    THR_DRL_LIBRARY* library = nullptr;
    bool (*initialize_fitter)(CMP_FACADE*) = nullptr;
    bool (*load_user_constraints)(bool) = nullptr;
    bool (*process_design_without_device)() = nullptr;
    bool (*post_plan_ops)(bool) = nullptr;
    bool (*place)() = nullptr;
    bool (*post_place_operation)() = nullptr;
    bool (*global_route)() = nullptr;
    bool (*route)() = nullptr;
    bool (*run_route_stage_ops)(bool) = nullptr;
    bool (*retime)() = nullptr;
    bool (*fastforward)() = nullptr;
    bool (*finalize)() = nullptr;
    void (*check_and_report)(bool, bool) = nullptr;
    bool (*write_out_tdb_netlist)(bool, bool) = nullptr;
    bool (*write_intermediate_snapshot)(std::string*) = nullptr;
    void (*write_formal_verification_flow)(KHD_SNAPSHOT) = nullptr;
    void (*shutdown_fitter)() = nullptr;
    // ---- fast preservation ----
    bool (*bbic_initialize)(KHD_SNAPSHOT, bool, bool, DEV_FAMILY_ENUM) = nullptr;
    bool (*bbic_is_active)() = nullptr;
    void (*bbic_empty_state)() = nullptr;
    void (*bbic_restore_state)() = nullptr;
    void (*bbic_shutdown)() = nullptr;
    // ---- end fast preservation ----
    // ---- physical DSP merge ----
    // Its caller library, opened after the stage driver library at the
    // first run with use_physical_mac_merge on.
    THR_DRL_LIBRARY* merge_library = nullptr;
    bool (*physical_mac_merge)(FITCC_ENV*) = nullptr;

    bool load_physical_merge(std::string* error) {
        merge_library = thr_drl_load_beside(reinterpret_cast<const void*>(&fit_flow_stop_list),
                                            "libkorvane_physical_merge.so", false);
        if (merge_library == nullptr) {
            *error = thr_drl_get_error();
            return false;
        }
        physical_mac_merge =
            reinterpret_cast<bool (*)(FITCC_ENV*)>(thr_drl_find_function(merge_library, "korvane_physical_mac_merge"));
        if (physical_mac_merge != nullptr) return true;
        *error = "no entry point korvane_physical_mac_merge";
        thr_drl_unload(merge_library);
        merge_library = nullptr;
        return false;
    }
    // ---- end physical DSP merge ----

    template <class F>
    bool find(const char* name, F* f, std::string* error) {
        *f = reinterpret_cast<F>(thr_drl_find_function(library, name));
        if (*f == nullptr) *error = std::string("no entry point ") + name;
        return *f != nullptr;
    }

    // `named`: the setting suite_stagerun_library_name, "" for libstagerun.so.
    bool load(const std::string& named, std::string* error) {
        // Found beside the host (its folder or the build's lib folder), not
        // through the run path of whichever object calls dlopen.
        library = thr_drl_load_beside(reinterpret_cast<const void*>(&fit_flow_stop_list),
                                      named.empty() ? "libstagerun.so" : named, !named.empty());
        if (library == nullptr) {
            *error = thr_drl_get_error();
            return false;
        }
        return find("fdrgn_initialize_fitter", &initialize_fitter, error) &&
               find("fdrgn_load_user_constraints", &load_user_constraints, error) &&
               find("fdrgn_process_design_without_device", &process_design_without_device, error) &&
               find("fdrgn_post_plan_ops", &post_plan_ops, error) && find("fdrgn_place", &place, error) &&
               find("fdrgn_post_place_operation", &post_place_operation, error) &&
               find("fdrgn_global_route", &global_route, error) && find("fdrgn_route", &route, error) &&
               find(ROUTE_STAGE_OPS_SYMBOL, &run_route_stage_ops, error) &&
               find("fdrgn_retime", &retime, error) && find("fdrgn_fastforward", &fastforward, error) &&
               find("fdrgn_finalize", &finalize, error) && find("fdrgn_check_and_report", &check_and_report, error) &&
               find("fdrgn_write_out_tdb_netlist", &write_out_tdb_netlist, error) &&
               find("fdrgn_write_intermediate_snapshot", &write_intermediate_snapshot, error) &&
               find("fdrgn_write_formal_verification_flow", &write_formal_verification_flow, error) &&
               find("fdrgn_shutdown_fitter", &shutdown_fitter, error) &&
               find("fdrgn_bbic_initialize", &bbic_initialize, error) &&
               find("fdrgn_bbic_is_active", &bbic_is_active, error) &&
               find("fdrgn_bbic_empty_state", &bbic_empty_state, error) &&
               find("fdrgn_bbic_restore_state", &bbic_restore_state, error) &&
               find("fdrgn_bbic_shutdown", &bbic_shutdown, error);
    }
};

namespace {

// One fitter run over the open project.
class FIT_RUN {
public:
    FIT_RUN(const FIT_FLOW::LIBRARY& s, const FIT_FLOW_OPTIONS& opt, const STATS& stats)
        : m_s(s), m_opt(opt), m_stats(stats) {}

    // Runs the stages in the flow's order up to the first that fails or the
    // stop stage; the run is shut down in every case, also after a failed
    // initialisation. The slacks of the run's last analysis are taken
    // before the shut-down drops them.
    bool run(CMP_FACADE* cmp) {
        const bool ok = flow(cmp);
        m_timing = fit_summary_timing();
        // Fast preservation ends after the last stage, failed or not, while
        // the fitter is still open.
        if (m_bbic_started)
            m_stats.time("fdrgn_bbic_shutdown", [&] {
                m_s.bbic_shutdown();
                return true;
            });
        m_stats.time("fdrgn_shutdown_fitter", [&] {
            m_s.shutdown_fitter();
            return true;
        });
        release_own_facade();
        // The fitter's state goes back before the check reads the snapshots.
        give_back_freed_memory();
        return ok;
    }

    // "Successful", "Stopped after <stage>" or "Failed (<step>)".
    const std::string& status() const { return m_status; }
    const FIT_SUMMARY_TIMING& timing() const { return m_timing; }

private:
    bool step(const char* name, const std::function<bool()>& run) {
        const int errors = posted_errors();
        const bool ok = m_stats.time(name, run);
        give_back_freed_memory();
        if (ok) return true;
        std::fprintf(stderr, "%s: %s failed\n", m_opt.who.c_str(), name);
        // A step that failed without an error of its own still fails the run with one.
        if (posted_errors() == errors) post_error(std::string(name) + " failed");
        m_status = std::string("Failed (") + name + ")";
        return false;
    }

    // A stage's working state and a commit's document are freed when they
    // end, but the allocator keeps the pages for the next request: at a
    // million atoms the placer's and the snapshot's gigabytes would stay
    // beside the router's records. Returned after every stage and commit.
    static void give_back_freed_memory() { malloc_trim(0); }

    // The router is the routing graph's last large reader of fan-ins (its
    // lookahead and sink checks need the whole transpose): the routed
    // commit and the check go without them, 1.35 GB on the largest part.
    // A later stage that asks builds them again.
    static void release_fanin() {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const DYGR_ROUTE_GRAPH* graph = device ? device->get_route_info()->get_route_graph() : nullptr;
        if (graph == nullptr || !graph->has_fanin()) return;
        graph->release_fanin();
        give_back_freed_memory();
    }

    static void make_current(SNAP::ENUM snapshot) {
        KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(snapshot, false, true);
    }

    // After the stage of the current snapshot `snapshot`: committed when the
    // stage driver asks for intermediate snapshots, the flow stops here, the
    // check reads it or it is the final one; then the stage's
    // formal-verification script. True when the flow goes on.
    bool commit(SNAP::ENUM snapshot, int stop, bool* stopped) {
        KHD_DATABASE_UTILS utils = KHD_ROOT::get()->get_design()->get_database_utils();
        *stopped = stop >= 0 && stop == m_opt.stop_after;
        std::string reason;
        const bool intermediate = m_s.write_intermediate_snapshot(&reason);
        // The check reads the placed, routed, retimed and final snapshots: --check commits them.
        const bool checked = m_opt.check && snapshot != SNAP::PLANNED && snapshot != SNAP::FASTFORWARD;
        if (intermediate || *stopped || checked || snapshot == SNAP::FINAL) {
            const std::string name = SNAP::names[snapshot];
            // A commit writes the full partitions: fast preservation's thin
            // states step aside for it (the final restore ends it).
            const bool bbic = m_s.bbic_is_active();
            std::size_t scopes_before = suite::profile_scopes().size();
            if (bbic) {
                m_stats.time("fdrgn_bbic_restore_state " + name, [&] {
                    m_s.bbic_restore_state();
                    return true;
                });
                if (m_opt.stats) print_scopes_since(scopes_before, "fdrgn_bbic_restore_state");
            }
            const bool committed = m_stats.time("commit " + name, [&] { return utils.commit_design(true); });
            give_back_freed_memory();
            if (bbic) {
                scopes_before = suite::profile_scopes().size();
                m_stats.time("fdrgn_bbic_empty_state " + name, [&] {
                    m_s.bbic_empty_state();
                    return true;
                });
                if (m_opt.stats) print_scopes_since(scopes_before, "fdrgn_bbic_empty_state");
            }
            if (!committed) {
                std::fprintf(stderr, "%s: cannot commit snapshot %s\n", m_opt.who.c_str(), name.c_str());
                m_status = "Failed (commit " + name + ")";
                *stopped = false;
                return false;
            }
        }
        m_s.write_formal_verification_flow(KHD_SNAPSHOT(snapshot));
        if (*stopped) m_status = std::string("Stopped after ") + STOP_STAGES[stop].name;
        return !*stopped;
    }

    // After stage `stop` (an index into STOP_STAGES) of the planned, placed
    // and routed snapshots: its snapshot becomes current, then as commit().
    bool snapshot(int stop, bool* stopped) {
        const SNAP::ENUM snapshot = STOP_STAGES[stop].snapshot;
        if (m_opt.stats && snapshot == SNAP::PLACED) print_placement_figures();
        if (m_opt.stats && snapshot == SNAP::ROUTED) print_routing_figures();
        make_current(snapshot);
        return commit(snapshot, stop, stopped);
    }

    // ---- route-stage operations ----
    // On parts with interconnect registers the route stage's own operations
    // follow the router: the interconnect registers depopulated before
    // placement are merged and placed onto the routing here (Finalize only
    // repopulates after its own changes), so routed holds them placed.
    bool route_stage_ops(CMP_FACADE* cmp) {
        if (!CUT_DEV_VELP_UTIL::is_velp_device(cmp, 0)) return true;
        return step("route-stage operations", [&] { return m_s.run_route_stage_ops(false); });
    }
    // ---- end route-stage operations ----

    // ---- physical DSP merge ----
    // With use_physical_mac_merge on, before placement: the early pass puts
    // an early-placement position on each core atom, then the physical
    // merge pairs the DSP atoms it put side by side.
    bool physical_mac_merge() {
        if (!cfg_is_on("use_physical_mac_merge", false)) return true;
        return step("early placement",
                    [&] {
                        std::string error;
                        if (early_place(&error)) return true;
                        std::fprintf(stderr, "%s: early placement: %s\n", m_opt.who.c_str(), error.c_str());
                        post_error(error);
                        return false;
                    }) &&
               step("physical DSP merge", [&] { return m_s.physical_mac_merge(FITCC_ENV::get_env()); });
    }
    // ---- end physical DSP merge ----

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
        if (!commit(SNAP::RETIMED, STOP_RETIME, stopped)) return false;
        if (!fast_forward_is_on()) return true;
        make_current(SNAP::FASTFORWARD);
        forget_retiming_summary();
        if (!step("fdrgn_fastforward", [&] { return m_s.fastforward(); })) return false;
        print_retiming_summary();
        if (!commit(SNAP::FASTFORWARD, -1, stopped)) return false;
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
        if (!step("stand-in settings", [&] { return check_stand_in_settings(); }) ||
            !step("fdrgn_initialize_fitter", [&] { return m_s.initialize_fitter(cmp); }))
            return false;
        m_bbic_started = true;
        const std::size_t scopes_before = suite::profile_scopes().size();
        const bool bbic_ok = step("fdrgn_bbic_initialize", [&] { return bbic_initialize(cmp); });
        if (m_opt.stats) print_scopes_since(scopes_before, "bbic_initialize");
        if (!bbic_ok) return false;
        // The fitter's utility set-up installs the placer facade; a run that
        // installs none (the fitx flow) gets one of the host's.
        if (FMAIN_ENV::get_vpr_facade() == nullptr) {
            FMAIN_ENV::set_vpr20k_facade();
            m_own_facade = FMAIN_ENV::get_vpr_facade();
        }
        if (!step("fdrgn_load_user_constraints", [&] { return m_s.load_user_constraints(true); }) ||
            !step("fdrgn_process_design_without_device", [&] { return m_s.process_design_without_device(); }) ||
            !step("periphery planning", [&] { return plan(); }) ||
            !step("fdrgn_post_plan_ops", [&] { return m_s.post_plan_ops(true); }) || !snapshot(STOP_PLAN, &stopped))
            return stopped;
        if (!physical_mac_merge()) return false;
        if (!step("fdrgn_place", [&] { return m_s.place(); }) ||
            !step("fdrgn_post_place_operation", [&] { return m_s.post_place_operation(); }) ||
            !snapshot(STOP_PLACE, &stopped))
            return stopped;
        if (!step("fdrgn_global_route", [&] { return m_s.global_route(); }) ||
            !step("fdrgn_route",
                  [&] {
                      const bool routed = m_s.route();
                      if (m_opt.stats) print_router_figures();
                      return routed;
                  }) ||
            !route_stage_ops(cmp))
            return false;
        release_fanin();
        if (!snapshot(STOP_ROUTE, &stopped)) return stopped;
        if (!retime_stages(cmp, &stopped)) return stopped;
        // Finalize, check and report and the write-out work in final; a
        // failed one leaves final uncommitted.
        make_current(SNAP::FINAL);
        const std::size_t finalize_scopes = suite::profile_scopes().size();
        const bool finalized = step("fdrgn_finalize", [&] { return m_s.finalize(); });
        if (m_opt.stats) print_final_restore(finalize_scopes);
        if (!finalized ||
            !step("fdrgn_check_and_report",
                  [&] {
                      m_s.check_and_report(true, true);
                      return true;
                  }) ||
            !step("fdrgn_write_out_tdb_netlist", [&] { return m_s.write_out_tdb_netlist(true, true); }))
            return false;
        if (!commit(SNAP::FINAL, STOP_FINAL, &stopped) && !stopped) return false;
        m_status = "Successful";
        return true;
    }

    // The device override can give a part's model interconnect registers it
    // lacks, not take them out of a fabric that has them: its routing still
    // offers them, and the stages that read the part itself still use them.
    static bool check_stand_in_settings() {
        const std::string part = KHD_ROOT::get()->get_design()->get_part();
        const DEV_PART_RECORD* record = dev_find_part(part);
        if (record == nullptr || !record->has_feature("interconnect_registers") || velp_config(part).velp_device)
            return true;
        post_error("Cannot use setting suite_velp_device=" + cfg_get_value("suite_velp_device") + ": part " + part +
                   " has interconnect registers in its fabric");
        return false;
    }

    // ---- fast preservation ----
    // In the current snapshot, never a split fit; fast forward when this run
    // will reach the fast-forward stage.
    bool bbic_initialize(CMP_FACADE* cmp) {
        const bool fast_forward = CUT_DEV_VELP_UTIL::is_velp_device(cmp, 1) && fast_forward_is_on() &&
                                  (m_opt.stop_after < 0 || m_opt.stop_after > STOP_RETIME);
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const DEV_FAMILY_ENUM family = device ? device->get_basic_info()->get_family_enum() : DEV_FAMILY_INVALID;
        return m_s.bbic_initialize(KHD_ROOT::get()->get_design()->get_database_utils().get_current_snapshot(), false,
                                   fast_forward, family);
    }
    // ---- end fast preservation ----

    bool plan() {
        std::string error;
        if (plan_periphery(&error)) return true;
        std::fprintf(stderr, "%s: periphery planning: %s\n", m_opt.who.c_str(), error.c_str());
        post_error(error);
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

    const FIT_FLOW::LIBRARY& m_s;
    const FIT_FLOW_OPTIONS& m_opt;
    const STATS& m_stats;
    bool m_bbic_started = false;  // fast preservation's initialize was reached
    FMAIN_VPR_FACADE* m_own_facade = nullptr;
    std::string m_status = "Failed";
    FIT_SUMMARY_TIMING m_timing;
};

// The run's reports: the compilation report into the report database
// (db/<revision>/report.json, a copy in the current snapshot) and as text
// with the run's messages (output_files/<revision>.fit.rpt), then the fit
// summary. A file that cannot be written is said on stderr.
bool write_reports(const FIT_FLOW_OPTIONS& opt, const std::string& status, int errors, const FIT_SUMMARY_TIMING& timing) {
    bool ok = suite::rdb_write_fit_reports(suite::rdb_fit_report_path());
    if (!ok) std::fprintf(stderr, "%s: cannot write the fit report\n", opt.who.c_str());
    std::string error;
    if (!fit_summary_write(fit_summary_text(status, errors, timing), &error)) {
        std::fprintf(stderr, "%s: %s\n", opt.who.c_str(), error.c_str());
        ok = false;
    }
    return ok;
}

// The independent check of what the run committed; prints every failure.
bool check_fit(const STATS& stats) {
    std::string report;
    const KHD_ROOT* root = KHD_ROOT::get();
    const bool ok =
        stats.time("check", [&] { return check_committed_fit(root->get_project_dir(), root->get_revision(), &report); });
    if (!report.empty() && report.back() != '\n') report += '\n';
    std::printf("Fit check: %s\n%s", ok ? "passed" : "failed", ok ? "" : report.c_str());
    return ok;
}

// The stage driver libraries loaded so far, by the name they were loaded
// under.
std::map<std::string, std::unique_ptr<FIT_FLOW::LIBRARY>>& loaded_libraries() {
    static std::map<std::string, std::unique_ptr<FIT_FLOW::LIBRARY>> libraries;
    return libraries;
}

}  // namespace

void fit_flow_unload_libraries() {
    for (auto& [name, library] : loaded_libraries()) {
        // The merge's caller first: it holds the stage driver library.
        if (library->merge_library != nullptr) thr_drl_unload(library->merge_library);
        thr_drl_unload(library->library);
    }
    loaded_libraries().clear();
}

FIT_FLOW::FIT_FLOW(FIT_FLOW_OPTIONS options) : m_options(std::move(options)) {}

FIT_FLOW::~FIT_FLOW() = default;

FIT_FLOW_RESULT FIT_FLOW::run() {
    const STATS stats(m_options.stats);
    KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (design == nullptr) {
        m_error = "no open project";
        return FIT_FLOW_NOT_RUN;
    }
    if (!stats.time("device bundle", [&] {
            return dbcm_load_bundle(design->get_top_partition()->get_netlist(), design->get_part()) != nullptr;
        })) {
        m_error = "no chip model for part " + design->get_part();
        return FIT_FLOW_NOT_RUN;
    }
    const std::string named = cfg_get_value("suite_stagerun_library_name");
    std::unique_ptr<LIBRARY>& library = loaded_libraries()[named];
    if (library == nullptr) {
        auto loading = std::make_unique<LIBRARY>();
        if (!loading->load(named, &m_error)) {
            if (loading->library != nullptr) thr_drl_unload(loading->library);
            loaded_libraries().erase(named);
            return FIT_FLOW_NOT_RUN;
        }
        library = std::move(loading);
    }
    // The physical merge's caller, opened after the stage driver library; a
    // missing one is reported as a missing stage driver library is.
    if (cfg_is_on("use_physical_mac_merge", false) && library->merge_library == nullptr &&
        !library->load_physical_merge(&m_error))
        return FIT_FLOW_NOT_RUN;
    m_library = library.get();

    // Errors posted before the run (a shell's earlier commands) are not the run's.
    const int errors_before = posted_errors();
    msg_set_printing(true);
    fitcc_set_status_listener([](int percent, int stage) {
        std::printf("Progress: stage %d, %d%%\n", stage, percent);
        std::fflush(stdout);
    });
    fit_set_progress_listener(PROGRESS_PRINTER());
    FIT_RUN fit(*m_library, m_options, stats);
    bool ok;
    {
        const RUN_INTERPRETER interpreter;
        CMP_FACADE* cmp = new CMP_FACADE();
        ok = fit.run(cmp);
        delete cmp;
    }
    fit_set_progress_listener(nullptr);
    fitcc_set_status_listener(nullptr);

    // Slack the last analysis left negative is said at the end, whatever
    // the stages made of it.
    if (const std::string unmet = fit_summary_unmet_timing(fit.timing()); !unmet.empty()) post_warning(unmet);
    const int errors = posted_errors() - errors_before;
    std::printf("Fitter %s: %d error(s)\n", ok ? "finished" : "failed", errors);
    std::fflush(stdout);
    const std::string status = ok && errors > 0 ? "Failed (" + std::to_string(errors) + " error(s))" : fit.status();
    if (!stats.time("reports", [&] { return write_reports(m_options, status, errors, fit.timing()); })) ok = false;
    if (ok && errors == 0 && m_options.check) ok = check_fit(stats);
    return ok && errors == 0 ? FIT_FLOW_OK : FIT_FLOW_FAILED;
}

}  // namespace suite
