#pragma once
// Debug hooks of the static timing analysis library: cookies over the
// timing netlist and the slacks, and the traversal settings they are taken
// with. Each call journals "<name>(<args>)". The cookies answer the script
// of their name; without one they are 0, as long as no timing netlist exists.
#include <cstdint>

std::uint64_t sta_debug_compute_incoming_tdb_netlist_cookie(bool refresh);
std::uint64_t sta_debug_compute_outgoing_slack_cookie(bool refresh);
void sta_debug_remember_last_traversal_settings();
void sta_debug_restore_last_traversal_settings_and_refresh();
