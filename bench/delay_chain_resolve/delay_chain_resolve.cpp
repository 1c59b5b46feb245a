// Step 8 of the delay-chain operation (the slack-driven resolution) on a
// fitted project, for bench/delay_chain_resolve_cases.sh: opens the given
// snapshot, switches timing-driven compilation on and runs the step's
// sequence member by member, timing each part: the settings tables, the
// timing utility, the edge collection (also per million timing edges), the
// four quick analyses, the two slack collections and the choices with their
// writes. Then edges and records collected, settings changed, peak memory,
// and each clock's worst setup and hold slack per corner before and after
// (a fresh timing netlist each time). The project's option 907 must be on.
//   delay_chain_resolve <project-dir> <snapshot>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_summary.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

// Drives one FDRGN_DELAY_CHAIN_OP over a snapshot's netlist and reports what each part cost and
// what it changed. The timing summary and the pad settings are read once before the operation and
// once after it, and the report is built from the differences. In between, two rounds, first
// core-to-pin and then pin-to-core, each run a setup analysis, a setup collection, a hold
// analysis, a hold collection and the choice. Both rounds use the same operation object and its
// slack record map, so the map has to be emptied after each round.
double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Returns only the elapsed time; the callables hand their results out through variables captured
// by reference.
template <class F>
double timed(F f) {
    const auto t = std::chrono::steady_clock::now();
    f();
    return seconds_since(t);
}

// Deleting the utility first leaves the request nothing to reuse, so timing is built anew.
// Pointers to the old utility are dead afterwards, which is why callers overwrite theirs with the
// result.
FITCC_TDC_UTILITY* fresh_timing(FITCC_ENV* env) {
    env->delete_tdc_utility_completely();
    return env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                       TDC_ACCESSORIES::INVOKE_MODE_2, 5, true, false, false, false,
                                                       nullptr, false, false);
}

// The largest 32-bit value stands for no slack and prints as "-"; other values go from picoseconds
// to nanoseconds, so -50 becomes "-0.050".
std::string ns(std::int32_t ps) {
    if (ps == 2147483647) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ps / 1000.0);
    return buf;
}

// Every pad's settings of the given kinds.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> pad_settings(
    FITCC_ENV* env, const std::vector<CGA_UINT_DATA_ENUM>& kinds) {
    // Keyed by atom id and kind, so that two readings taken at different times can be matched
    // entry by entry.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> out;
    for (CDB_ATOM_NODE* a : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!a->is_io_ibuf() && !a->is_io_obuf()) continue;
        for (const CGA_UINT_DATA_ENUM k : kinds) {
            // Starts at 0, so a kind the call leaves unwritten reads as 0 in both readings and
            // does not count as changed.
            std::uint32_t v = 0;
            cga_current_interface()->get_uint_data(a, k, &v);
            out[{a->get_id(), k}] = v;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: delay_chain_resolve <project-dir> <snapshot>\n");
        return 2;
    }
    std::string error;
    if (!suite::project_open(argv[1], "", &error, nullptr)) {
        std::fprintf(stderr, "delay_chain_resolve: %s\n", error.c_str());
        return 2;
    }
    FIT2_ENV fit;
    if (!fit.create_fitter_netlist(FIT2_ENV::STAGE_RETIME, argv[2], false, &error)) {
        std::fprintf(stderr, "delay_chain_resolve: %s\n", error.c_str());
        return 2;
    }
    // Set before timing is first requested and before the operation is constructed, so both run
    // with the option on.
    cfg_set_value("suite_timing_driven_compile", "on");
    FITCC_ENV* env = FITCC_ENV::get_env();

    FITCC_TDC_UTILITY* tdc = nullptr;
    const double first_timing_s = timed([&] { tdc = fresh_timing(env); });
    if (tdc == nullptr) {
        std::fprintf(stderr, "delay_chain_resolve: no timing\n");
        return 2;
    }
    // Has to be taken before the operation writes any setting; it is a copy, so the later rebuild
    // of timing does not alter it.
    const suite::FIT_SUMMARY_TIMING before = suite::fit_summary_timing();

    FDRGN_DELAY_CHAIN_OP op(env);
    // The baseline for counting changes, read while the pads still hold the snapshot's settings.
    const auto settings_before = pad_settings(env, op.get_supported_chain_types());
    const double tables_s = timed([&] { op.build_auto_delay_chain_vec(); });
    // The same request as in fresh_timing but without the deletion, so it shows what asking costs
    // when a utility already exists.
    const double request_s = timed([&] {
        tdc = env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                          TDC_ACCESSORIES::INVOKE_MODE_2, 5, true, false, false,
                                                          false, nullptr, false, false);
    });
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    // Without a timing netlist the count is 0, and the figure per million edges is then printed as
    // 0.
    const double edges = tn ? static_cast<double>(tn->edge_count()) : 0.0;
    // Comes before the two edge lists are used, since this call collects their contents.
    const double collect_s = timed([&] { op.init_tdb_edges_for_processing(tdc_get_accessories(), true); });
    const std::size_t core_to_pin = op.get_core_to_pin_edges()->size();
    const std::size_t pin_to_core = op.get_pin_to_core_edges()->size();

    // analysis_s holds setup at 2 * p and hold at 2 * p + 1, so the second round fills entries 2
    // and 3; the other arrays have one entry per round.
    double analysis_s[4] = {0, 0, 0, 0}, tsu_s[2] = {0, 0}, th_s[2] = {0, 0}, choose_s[2] = {0, 0};
    std::size_t records[2] = {0, 0};
    bool written[2] = {true, true};
    // lists and groups run in parallel: index 0 is core-to-pin and index 1 pin-to-core in both,
    // and in all the per-round results.
    const std::vector<TDB_EDGE*>* lists[2] = {op.get_core_to_pin_edges(), op.get_pin_to_core_edges()};
    const FDRGN_OPT_ELEMENT_GROUP_TYPE groups[2] = {FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN,
                                                    FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN};
    for (int p = 0; p < 2; ++p) {
        bool tsu_found = false, th_found = false;
        // Run again in each round, so the second group's slacks are collected after the first
        // group's choices have been made.
        analysis_s[2 * p] = timed([&] { tdc->perform_quick_timing_analysis(false); });
        tsu_s[p] = timed([&] { tsu_found = op.collect_tsu_slack(*lists[p], groups[p]); });
        analysis_s[2 * p + 1] = timed([&] { tdc->perform_quick_min_timing_analysis(); });
        // The hold collection is told whether the setup collection found anything, so it must come
        // second.
        th_s[p] = timed([&] { th_found = op.collect_th_slack(*lists[p], groups[p], tsu_found); });
        // Counted before the map is deleted at the end of the round.
        records[p] = op.get_slack_info_map()->size();
        choose_s[p] = timed([&] { written[p] = op.process_delay_chain_setting(); });
        // The outcome of the choice counts only if th_found is set; otherwise the round reports
        // true.
        written[p] = th_found ? written[p] : true;
        // Keeps the first group's records out of the second group's choice and count.
        op.delete_slack_info_map();
    }
    const auto settings_after = pad_settings(env, op.get_supported_chain_types());
    std::size_t changed = 0;
    // at() throws on an unknown key, so this relies on the operation adding no pads and on the
    // supported kinds staying the same.
    for (const auto& [key, value] : settings_after) changed += settings_before.at(key) != value ? 1 : 0;

    // A full rebuild, so that the figures after the operation come from the same kind of analysis
    // as those before it.
    const double last_timing_s = timed([&] { tdc = fresh_timing(env); });
    const suite::FIT_SUMMARY_TIMING after = suite::fit_summary_timing();

    std::printf("Resolve: %.0f timing edges, %zu core-to-pin and %zu pin-to-core edges collected\n", edges, core_to_pin,
                pin_to_core);
    std::printf("Resolve: records %zu core-to-pin, %zu pin-to-core; settings changed %zu; result %s\n", records[0],
                records[1], changed, written[0] && written[1] ? "true" : "false");
    std::printf("Resolve: timing %.3f s (fresh), request %.3f s, tables %.6f s\n", first_timing_s, request_s,
                tables_s);
    // For example, 0.02 s over 4 million edges is 0.005 s per million.
    std::printf("Resolve: edge collection %.6f s (%.3f s per million edges)\n", collect_s,
                edges > 0 ? collect_s * 1e6 / edges : 0.0);
    std::printf("Resolve: analyses %.3f %.3f %.3f %.3f s\n", analysis_s[0], analysis_s[1], analysis_s[2],
                analysis_s[3]);
    std::printf("Resolve: setup collections %.6f %.6f s, hold collections %.6f %.6f s\n", tsu_s[0], tsu_s[1], th_s[0],
                th_s[1]);
    std::printf("Resolve: choices and writes %.6f %.6f s\n", choose_s[0], choose_s[1]);
    std::printf("Resolve: timing after %.3f s, peak memory %.1f MiB\n", last_timing_s,
                suite::process_peak_rss_kib() / 1024.0);
    // Rows are paired by position and the labels come from the first summary, so both must list
    // clocks and corners in the same order; surplus rows of the longer one are not printed.
    for (std::size_t r = 0; r < before.rows.size() && r < after.rows.size(); ++r) {
        const auto& b = before.rows[r];
        const auto& a = after.rows[r];
        std::printf("Clock: %s, %s: setup %s -> %s ns, hold %s -> %s ns\n", b.clock.c_str(), b.corner.c_str(),
                    ns(b.setup_ps).c_str(), ns(a.setup_ps).c_str(), ns(b.hold_ps).c_str(), ns(a.hold_ps).c_str());
    }
    // A "false" result appears only in the printed line; the nonzero exit code 2 is for usage,
    // opening or timing errors.
    return 0;
}
