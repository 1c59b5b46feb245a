#pragma once
// Fitter report library: the split of the fitter's messages into their own
// report section, and the reload of a report view. Recording.
#include <string>

// Journal "frpt_create_split_fit_message_report(<stage>)".
void frpt_create_split_fit_message_report(const char* stage);
// The report view of the application named app reads the report database
// again. Journal "frpt_reload_report(<app>)".
void frpt_reload_report(const std::string& app);
