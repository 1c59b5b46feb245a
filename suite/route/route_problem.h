#pragma once
// Routing problems as plain text, for routers outside the suite
// (bench/compare_router.py): the device's routing graph and a list of nets,
// so that a fabric without room can be told from a router that needs many
// iterations.
//
// Format (one record per line, fields separated by one space):
//   korvane-routing-problem 1
//   part <part>
//   nodes <N>
//   <node> <kind> <x> <y> <length> <fan-out node>...      N lines, node 0 .. N-1
//   nets <M>
//   <source node> <target node>...                        M lines
// Nodes are routing-graph node ids (routing gids without bit 31); kind is
// the element's vocabulary name (H1, LOCAL, LAB_RE, ...), x and y its
// lower-left tile, length its span in tiles.
#include <cstdint>
#include <string>
#include <vector>

class DEV_DEVICE;

namespace suite {

struct ROUTE_PROBLEM_NET {
    std::uint32_t source = 0;
    std::vector<std::uint32_t> targets;
};

// Writes the device's routing graph and the nets; false with error when the
// file cannot be written.
bool write_route_problem(const DEV_DEVICE& device, const std::string& part, const std::vector<ROUTE_PROBLEM_NET>& nets,
                         const std::string& path, std::string* error);

}  // namespace suite
