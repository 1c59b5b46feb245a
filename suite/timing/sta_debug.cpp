#include "suite/timing/sta_debug.h"

#include "suite/base/journal.h"

std::uint64_t sta_debug_compute_incoming_tdb_netlist_cookie(bool refresh) {
    suite::record("sta_debug_compute_incoming_tdb_netlist_cookie", refresh);
    return static_cast<std::uint64_t>(suite::script_int("sta_debug_compute_incoming_tdb_netlist_cookie", 0));
}

std::uint64_t sta_debug_compute_outgoing_slack_cookie(bool refresh) {
    suite::record("sta_debug_compute_outgoing_slack_cookie", refresh);
    return static_cast<std::uint64_t>(suite::script_int("sta_debug_compute_outgoing_slack_cookie", 0));
}

void sta_debug_remember_last_traversal_settings() { suite::record("sta_debug_remember_last_traversal_settings"); }

void sta_debug_restore_last_traversal_settings_and_refresh() {
    suite::record("sta_debug_restore_last_traversal_settings_and_refresh");
}
