#pragma once
// Worst slacks of the static timing analysis library, per timing node and
// per netlist, read from the timing manager's last analysis
// (TDB_MANAGER::get_analysis) at the corner manager's current corner. Every
// analysis there is a full one (an implement's timing update runs one), so
// the answers follow the design as it stands after the last update.
#include <cstdint>
#include <map>
#include <string>

class TDB_NETLIST;
class TDB_NODE;

// Capture clock name -> worst setup slack (ps); clocks that time nothing
// there are left out.
using STA_WNS_MAP = std::map<std::string, std::int32_t>;

// The node's worst setup slack per capture clock, over the launch clocks
// and the node's edges (sta_node_pair_slack). Empty for a null node, one
// the last analysis did not see, or without an analysis. The mode is the
// caller's (1: the current corner, the stand-in's only mode).
STA_WNS_MAP sta_get_node_wns_map(const TDB_NODE* node, int mode);

// The node's worst hold slack over every clock pair; TDB_NO_SLACK
// (2147483647) for a null node, one the analysis did not see or that no
// pair times, or without an analysis. The mode as above.
std::int32_t sta_get_node_worst_hold_slack(const TDB_NODE* node, int mode);

// The worst setup slack of each capture clock over its endpoints. Empty for
// a netlist other than the timing manager's, or without an analysis.
STA_WNS_MAP sta_get_wns_map(const TDB_NETLIST* netlist);
