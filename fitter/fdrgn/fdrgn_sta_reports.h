#pragma once
// The timing report panels that Finalize writes into the compilation report
// when fdrgn_finalize_create_sta_reports is on.

// Links a "Timing Analyzer" section into the compilation report, evaluates
// the timing summary commands in the suite's interpreter (a command that
// fails leaves its panel out) and writes the report. Does nothing without a
// timing netlist; a compilation report that cannot be loaded is an internal
// error.
void fdrgn_finalize_create_sta_reports();
