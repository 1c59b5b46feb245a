#pragma once
// Debug hooks of the static timing analysis library: cookies over the
// timing netlist and the slacks, and the traversal settings they are taken
// with. Each call journals "<name>(<args>)". The incoming cookie hashes the
// timing netlist in memory (nodes, edges, every corner's delays), the
// outgoing one the slacks of its last analysis; each is 0 without them and
// a script of its name overrides it.
#include <cstdint>

std::uint64_t sta_debug_compute_incoming_tdb_netlist_cookie(bool refresh);
std::uint64_t sta_debug_compute_outgoing_slack_cookie(bool refresh);
void sta_debug_remember_last_traversal_settings();
void sta_debug_restore_last_traversal_settings_and_refresh();
