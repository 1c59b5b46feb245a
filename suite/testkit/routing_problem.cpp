/*
 * Rebuilds nets from the router's debug lines and hands nets to the suite's problem writer. A src
 * line sets a pending source, the next readable dst line completes the connection, and other lines
 * are passed over.
 */
#include "suite/testkit/routing_problem.h"

#include <cstdio>
#include <cstdlib>

namespace suite_test {

namespace {

// The gid at the end of "... (<gid>)"; false when the line has none.
bool trailing_gid(const std::string& line, std::uint32_t* gid) {
    // The last " (" is taken, so parentheses earlier in the line, as in an atom name, do no harm.
    const std::size_t open = line.rfind(" (");
    if (open == std::string::npos || line.empty() || line.back() != ')') return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(line.c_str() + open + 2, &end, 10);
    // The number must run right up to the closing parenthesis: "(42)" is accepted, "(42x)" is not.
    if (end != line.c_str() + line.size() - 1) return false;
    *gid = static_cast<std::uint32_t>(value);
    return true;
}

constexpr std::uint32_t NODE_MASK = 0x7FFFFFFFu;

}  // namespace

std::vector<ROUTING_PROBLEM_NET> routing_problem_nets_from_fitx_lines(const std::vector<std::string>& lines) {
    std::vector<ROUTING_PROBLEM_NET> nets;
    std::uint32_t source = 0;
    bool have_source = false;
    for (const std::string& line : lines) {
        std::uint32_t gid = 0;
        if (line.rfind("\tsrc ", 0) == 0 && trailing_gid(line, &gid)) {
            // The mask drops bit 31, so gid 0x80000005 becomes node 5.
            source = gid & NODE_MASK;
            have_source = true;
        } else if (line.rfind("\tdst ", 0) == 0 && have_source && trailing_gid(line, &gid)) {
            if (nets.empty() || nets.back().source != source) nets.push_back(ROUTING_PROBLEM_NET{source, {}});
            nets.back().targets.push_back(gid & NODE_MASK);
            // Each src serves one dst; a dst without a fresh src before it is ignored.
            have_source = false;
        }
    }
    return nets;
}

bool write_routing_problem(const DEV_DEVICE& device, const std::string& part,
                           const std::vector<ROUTING_PROBLEM_NET>& nets, const std::string& path, std::string* error) {
    return suite::write_route_problem(device, part, nets, path, error);
}

}  // namespace suite_test
