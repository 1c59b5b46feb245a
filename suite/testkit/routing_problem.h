#pragma once
// Routing problems as plain text, for routers outside the suite
// (bench/compare_router.py): the device's routing graph and a list of nets,
// so that a fabric without room can be told from a router that needs many
// iterations.
//
// Format: suite/route/route_problem.h.
#include <cstdint>
#include <string>
#include <vector>

#include "suite/route/route_problem.h"

class DEV_DEVICE;

namespace suite_test {

using ROUTING_PROBLEM_NET = suite::ROUTE_PROBLEM_NET;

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
