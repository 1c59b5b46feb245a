#pragma once
// Intermediate fitter snapshots (whether the design database is committed
// after each fitter stage, decided once per process) and the flow-mode
// queries that several stages share.
#include <string>
#include <utility>

#include "h/khd_enum_sys.h"

class HDB_SECTION;

// {commit, reason}.
using FDRGN_SNAPSHOT_DECISION = std::pair<bool, std::string>;

// The first rule that applies decides (project assignments, rapid recompile,
// the internal setting).
FDRGN_SNAPSHOT_DECISION snapshot_commit_reason(const HDB_SECTION* options);
// The decision, announced in an info message; a stage-by-stage run (a stage
// switch among the command-line arguments) is not told that nothing is committed.
FDRGN_SNAPSHOT_DECISION snapshot_commit_message(const HDB_SECTION* options, const std::string& command_line);

// The snapshot stage of the current design's current settings.
KHD_SNAPSHOT fdrgn_get_current_snapshot();
// Whether the run debugs the retimer after retiming.
bool fdrgn_is_post_retime_debug_flow();
// Whether every partition's netlist of the current design (only those of
// partitions that have one, with with_netlist_only) may be changed; false
// without a design.
bool fdrgn_partitions_are_modifiable(bool with_netlist_only);
