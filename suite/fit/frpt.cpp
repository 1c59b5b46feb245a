/*
 * Records both report calls in the journal; a null stage is recorded as an empty string.
 */
#include "suite/fit/frpt.h"

#include "suite/base/journal.h"

void frpt_create_split_fit_message_report(const char* stage) {
    suite::record("frpt_create_split_fit_message_report", stage ? stage : "");
}

void frpt_reload_report(const std::string& app) { suite::record("frpt_reload_report", app); }
