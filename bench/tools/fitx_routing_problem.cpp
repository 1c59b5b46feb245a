// Writes the routing problem of a fitx_route_auto run (suite/testkit/
// routing_problem.h) from the korvane_sh output it printed with fitx
// debugging on, for bench/compare_router.py:
//
//   fitx_routing_problem <part> <korvane_sh output> <problem.txt>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/testkit/routing_problem.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fitx_routing_problem <part> <korvane_sh output> <problem.txt>\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "fitx_routing_problem: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    const DEV_DEVICE* device = DMGR_UTILITY::create_device(argv[1]);
    if (device == nullptr) {
        std::fprintf(stderr, "fitx_routing_problem: unknown part %s\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!suite_test::write_routing_problem(*device, argv[1], suite_test::routing_problem_nets_from_fitx_lines(lines),
                                           argv[3], &error)) {
        std::fprintf(stderr, "fitx_routing_problem: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
