/*
 * Turns the last timing analysis into report tables and messages. The panel builders obtain the
 * analysis through one shared helper, which runs it on demand, then walk its clocks and corners
 * and return a table owned by the caller. That table can then be handed to sta_add_report_panel,
 * which files it in the compilation report. The fmax printout at the end posts messages instead
 * and works only from an analysis that already exists. Corner results are matched to corner names
 * by index in the list of loaded timing models.
 */
#include "suite/timing/sta_report.h"

#include <cstdio>
#include <vector>

#include "suite/base/journal.h"
#include "suite/msg/msg_post.h"
#include "suite/rdb/rdb.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdc.h"
#include "suite/timing/tdb_manager.h"

namespace suite {

namespace {

// Converts picoseconds to nanoseconds with three decimals, so no picosecond is lost: 1234 gives
// "1.234" and -50 gives "-0.050".
std::string ns_text(std::int64_t ps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ps) / 1000.0);
    return text;
}

std::string mhz_text(double mhz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mhz);
    return text;
}

// The analysis of the timing netlist in memory, run when none ran yet.
const STA_RESULT* current_analysis(std::string* error) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->has_tdb_netlist()) {
        *error = "no timing netlist";
        return nullptr;
    }
    // An existing analysis is reused as it is; run_analysis is called only when there is none, and
    // its failure is reported through error.
    if (manager->get_analysis() == nullptr && !manager->run_analysis()) {
        *error = "the timing analysis failed";
        return nullptr;
    }
    return manager->get_analysis();
}

}  // namespace

std::unique_ptr<RDB_TABLE_OBJECT> sta_clocks_panel(const std::string& name, std::string* error) {
    const STA_RESULT* r = current_analysis(error);
    if (r == nullptr) return nullptr;
    auto panel = std::make_unique<RDB_TABLE_OBJECT>(
        name, std::vector<std::string>{"Clock Name", "Type", "Period (ns)", "Frequency (MHz)", "Rise (ns)", "Fall (ns)",
                                       "Targets"});
    for (const STA_CLOCK& clock : r->clocks) {
        std::string targets;
        for (const std::string& t : clock.targets) targets += (targets.empty() ? "" : " ") + t;
        // A period in ps becomes MHz as 1e6 / period, so 10000 ps gives "100.00". A period of zero
        // or less leaves the frequency cell empty, which avoids dividing by zero.
        panel->add_row({clock.name, clock.implicit ? "Default" : "Base", ns_text(clock.period_ps),
                        clock.period_ps > 0 ? mhz_text(1e6 / static_cast<double>(clock.period_ps)) : "",
                        ns_text(clock.rise_ps), ns_text(clock.fall_ps), targets});
    }
    return panel;
}

// Finds the smallest setup slack of each clock over the corners and takes the period minus that
// slack as the shortest workable period. With a period of 10000 ps, a worst slack of 2000 ps needs
// 8000 ps and gives 125.00 MHz, while a slack of -2500 ps needs 12500 ps and gives 80.00 MHz.
std::unique_ptr<RDB_TABLE_OBJECT> sta_fmax_panel(const std::string& name, std::string* error) {
    const STA_RESULT* r = current_analysis(error);
    if (r == nullptr) return nullptr;
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();
    auto panel = std::make_unique<RDB_TABLE_OBJECT>(name, std::vector<std::string>{"Clock Name", "Fmax (MHz)", "Corner"});
    for (int k = 0; k < r->clock_count(); ++k) {
        int limiting = -1;
        std::int32_t worst = TDB_NO_SLACK;
        for (std::size_t c = 0; c < r->worst_setup_by_clock.size(); ++c) {
            const std::int32_t slack = r->worst_setup_by_clock[c][k];
            // TDB_NO_SLACK marks a corner without a timed path and must not take part in the
            // comparison; the first real slack replaces it as the starting value. On a tie the
            // earlier corner stays the limiting one.
            if (slack != TDB_NO_SLACK && (worst == TDB_NO_SLACK || slack < worst)) {
                worst = slack;
                limiting = static_cast<int>(c);
            }
        }
        const std::int64_t needed_ps = r->clocks[k].period_ps - worst;
        // The first test covers a clock with no slack in any corner, where needed_ps was computed
        // from the marker and means nothing. The second covers a slack as large as the period or
        // larger, for which no finite positive frequency exists.
        if (limiting < 0 || needed_ps <= 0) continue;  // nothing limits this clock
        panel->add_row({r->clocks[k].name, mhz_text(1e6 / static_cast<double>(needed_ps)),
                        limiting < static_cast<int>(corners.size()) ? corners[limiting].get_debug_string() : ""});
    }
    return panel;
}

std::unique_ptr<RDB_TABLE_OBJECT> sta_summary_panel(STA_SUMMARY_KIND kind, const std::string& name,
                                                    std::string* error) {
    const STA_RESULT* r = current_analysis(error);
    if (r == nullptr) return nullptr;
    if (kind != STA_SUMMARY_SETUP && kind != STA_SUMMARY_HOLD) {
        // The stand-in's analysis has no asynchronous or pulse-width checks.
        auto panel = std::make_unique<RDB_TABLE_OBJECT>(name, std::vector<std::string>{"Note"});
        panel->add_row({kind == STA_SUMMARY_RECOVERY  ? "No recovery paths are analysed"
                        : kind == STA_SUMMARY_REMOVAL ? "No removal paths are analysed"
                                                      : "No minimum pulse width checks are analysed"});
        return panel;
    }
    const bool setup = kind == STA_SUMMARY_SETUP;
    // Setup and hold share the table layout, so only the source tables differ; both are indexed by
    // corner first and clock second.
    const auto& worst = setup ? r->worst_setup_by_clock : r->worst_hold_by_clock;
    const auto& tns = setup ? r->tns_setup_by_clock : r->tns_hold_by_clock;
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();
    auto panel = std::make_unique<RDB_TABLE_OBJECT>(
        name, std::vector<std::string>{"Clock", "Corner", "Slack (ns)", "End Point TNS (ns)"});
    // Clocks form the outer loop so that the rows of one clock stand together, one per corner.
    for (int k = 0; k < r->clock_count(); ++k)
        for (std::size_t c = 0; c < worst.size(); ++c) {
            if (worst[c][k] == TDB_NO_SLACK) continue;  // the clock captures nothing timed
            panel->add_row({r->clocks[k].name, c < corners.size() ? corners[c].get_debug_string() : "",
                            ns_text(worst[c][k]), ns_text(tns[c][k])});
        }
    return panel;
}

// Takes ownership of the panel. Without a report the panel is destroyed on return, and the caller
// gets null; otherwise the report owns it and the returned pointer only refers to it.
RDB_TABLE_OBJECT* sta_add_report_panel(std::unique_ptr<RDB_TABLE_OBJECT> panel, std::string* error) {
    RDB_REPORT* report = rdb_compilation_report();
    if (report == nullptr) {
        *error = "no open project";
        return nullptr;
    }
    RDB_FOLDER* main = report->get_main_folder();
    RDB_OBJECT* folder = main->find(STA_REPORT_FOLDER);
    // A table that happens to carry the folder's name cannot hold panels, so it is treated like a
    // missing folder. This test is also what the downcast to RDB_FOLDER below relies on.
    if (folder == nullptr || folder->get_kind() == RDB_OBJECT::TABLE)
        folder = main->add(std::make_unique<RDB_LINK_RPT_OBJ>(STA_REPORT_FOLDER));
    return static_cast<RDB_TABLE_OBJECT*>(static_cast<RDB_FOLDER*>(folder)->add(std::move(panel)));
}

}  // namespace suite

// ---- fmax across the loaded corners ----
void TDC_INCR::print_fmax_across_loaded_corners(const std::string& label, bool flag1, bool flag2) {
    suite::record("TDC_INCR::print_fmax_across_loaded_corners", label, flag1, flag2);
    // The text is passed as an argument to a fixed format, so a percent sign in a label or clock
    // name is not read as a placeholder.
    auto post = [](const std::string& text) {
        MSG_I msg;
        msg.fill_args("%1!s!", text);
        msg.post();
    };
    // Unlike the panels, this does not start an analysis; without one it posts a single message
    // and stops.
    const STA_RESULT* r = TDB_MANAGER::get()->get_analysis();
    if (r == nullptr) {
        post(label + ": no timing analysis");
        return;
    }
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();
    // Bounding by both sizes keeps the corner name lookup valid. Output is grouped by corner, then
    // by clock.
    for (std::size_t c = 0; c < r->worst_setup_by_clock.size() && c < corners.size(); ++c)
        for (int k = 0; k < r->clock_count(); ++k) {
            const std::int32_t setup = r->worst_setup_by_clock[c][k], hold = r->worst_hold_by_clock[c][k];
            if (setup == TDB_NO_SLACK && hold == TDB_NO_SLACK) continue;  // the clock captures nothing timed
            // Widened to 64 bits before subtracting. When setup is the no-slack marker this value
            // is meaningless, which is why the marker is tested first below.
            const std::int64_t needed_ps = r->clocks[k].period_ps - std::int64_t{setup};
            std::string text = label + ": " + r->clocks[k].name + " " + corners[c].get_debug_string() + ": Fmax ";
            // A clock with only hold slacks, or with a setup slack that reaches its period, still
            // gets its line, with "-" in place of the frequency.
            text += setup != TDB_NO_SLACK && needed_ps > 0 ? suite::mhz_text(1e6 / static_cast<double>(needed_ps)) + " MHz"
                                                           : std::string("-");
            text += ", worst setup slack " + (setup == TDB_NO_SLACK ? std::string("-") : std::to_string(setup) + " ps");
            text += ", worst hold slack " + (hold == TDB_NO_SLACK ? std::string("-") : std::to_string(hold) + " ps");
            post(text);
        }
}

// Only journals the call; neither the netlist nor the corners are touched.
void TDC_INCR::enable_timing_on_all_corners(TDB_NETLIST* netlist, CMP_FACADE* cmp, bool flag) {
    suite::record("TDC_INCR::enable_timing_on_all_corners", netlist ? "netlist" : "null", cmp ? "cmp" : "null", flag);
}
// ---- end fmax across the loaded corners ----
