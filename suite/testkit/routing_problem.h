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

namespace suite_test {

struct ROUTING_PROBLEM_NET {
    std::uint32_t source = 0;
    std::vector<std::uint32_t> targets;
};

// The nets fitx_route_auto built, from its debug lines (fitx_debug on): each
// "Creating net" line is followed by "\tsrc <atom>, re <element> (<gid>)" and
// "\tdst <atom>, re <element> (<gid>)"; connections with one source gid form
// one net, in the order the lines came.
std::vector<ROUTING_PROBLEM_NET> routing_problem_nets_from_fitx_lines(const std::vector<std::string>& lines);

// Writes the device's routing graph and the nets; false with error when the
// file cannot be written.
bool write_routing_problem(const DEV_DEVICE& device, const std::string& part,
                           const std::vector<ROUTING_PROBLEM_NET>& nets, const std::string& path, std::string* error);

}  // namespace suite_test
