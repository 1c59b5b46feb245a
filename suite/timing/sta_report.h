#pragma once
// Timing report panels from the analysis of the timing netlist in memory,
// for the report commands (report_clocks, report_clock_fmax_summary,
// create_timing_summary). Each panel goes into the "Timing Analyzer" folder
// of the open project's compilation report.
#include <memory>
#include <string>

class RDB_TABLE_OBJECT;

namespace suite {

enum STA_SUMMARY_KIND { STA_SUMMARY_SETUP, STA_SUMMARY_HOLD, STA_SUMMARY_RECOVERY, STA_SUMMARY_REMOVAL, STA_SUMMARY_MPW };

inline constexpr const char* STA_REPORT_FOLDER = "Timing Analyzer";

// Every clock of the analysis with its period and waveform.
std::unique_ptr<RDB_TABLE_OBJECT> sta_clocks_panel(const std::string& name, std::string* error);
// Per clock that captures a timed path: 1 / (period - worst setup slack)
// over the corners, and the corner that limits it.
std::unique_ptr<RDB_TABLE_OBJECT> sta_fmax_panel(const std::string& name, std::string* error);
// Setup and hold: worst slack and total negative slack per clock and
// corner. Recovery, removal and minimum pulse width: one line saying that
// no such checks are analysed.
std::unique_ptr<RDB_TABLE_OBJECT> sta_summary_panel(STA_SUMMARY_KIND kind, const std::string& name,
                                                    std::string* error);
// The panels above fail (null, error says why) without a timing netlist or
// when its analysis fails; an analysis not yet run is run first.

// Puts the panel into the "Timing Analyzer" folder of the compilation report
// (a link object made when missing), replacing a panel of the same name; null
// with error without an open project.
RDB_TABLE_OBJECT* sta_add_report_panel(std::unique_ptr<RDB_TABLE_OBJECT> panel, std::string* error);

}  // namespace suite
