// The delay commands of the fitter utilities as benchmarks, for
// bench/ftcl_cases.sh: the routing and cell delay report of a part (wall
// time, peak memory), or the optimistic-delay search from LAB outputs in
// the middle of the part with windows of 5, 20 and 80 tiles (nodes popped
// per second). Without a project, on the framework's fake facade.
//   ftcl_phases report <part> <output-file>
//   ftcl_phases search <part>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_delay_report.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "suite/base/process.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/sym/dstr.h"

namespace {

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ftcl_phases report <part> <output-file> | search <part>\n");
        return 2;
    }
    const std::string mode = argv[1];
    auto start = std::chrono::steady_clock::now();
    DEV_DEVICE* device = DMGR_UTILITY::create_device(argv[2]);
    if (device == nullptr) {
        std::fprintf(stderr, "unknown part %s\n", argv[2]);
        return 2;
    }
    std::printf("Ftcl: device %.2f s\n", since(start));
    if (mode == "report" && argc > 3) {
        start = std::chrono::steady_clock::now();
        std::unique_ptr<FTCL_DELAY_REPORTER> reporter = FTCL_DELAY_REPORTER::create("6");
        if (!reporter || !reporter->process_routing_elements(argv[3]) || !reporter->write_cell_delays(argv[3]))
            return 1;
        std::printf("Ftcl: report %.2f s, peak memory %ld KiB\n", since(start), suite::process_peak_rss_kib());
        return 0;
    }
    kcu_create_fake_fitter_environment(dstr_get_user_string(device->get_basic_info()->get_part_enum()));
    FTCL_OPTDLY* search = FTCL_OPTDLY::instance(false);
    if (search == nullptr) return 1;
    const DYGR_PLACE_INFO& place = *device->get_place_info();
    const DYGR_ROUTE_INFO& route = *device->get_route_info();
    // LAB outputs of the LABs nearest the middle.
    std::vector<DEV_GID> outs;
    for (int d = 0; d < place.get_nx() && outs.size() < 20; ++d) {
        const DEV_GID block = place.get_block_at(place.get_nx() / 2 + d, place.get_ny() / 2);
        if (block == DEV_ILLEGAL_GLOBAL_ID || place.get_element(block) != DEV_ELEMENT_LAB) continue;
        for (const std::string& name : route.get_block_port_names(block, DYGR_PORT_OUT))
            if (name.find("laboutt") != std::string::npos)
                outs.push_back(route.get_block_icd_port_gid(block, DYGR_PORT_OUT, name.c_str()));
    }
    for (int window : {5, 20, 80}) {
        const std::uint64_t before = search->popped_count();
        int found = 0;
        start = std::chrono::steady_clock::now();
        for (DEV_GID g : outs) {
            search->start_search(g, window, window);
            FTCL_OPTDLY_DELAY d;
            std::uint32_t t = 0;
            while (search->next_reachable(d, t)) ++found;
        }
        const double s = since(start);
        const double popped = static_cast<double>(search->popped_count() - before);
        std::printf("Ftcl: window %d: %zu searches, %d leims, %.0f nodes popped in %.3f s: %.3g nodes/s\n", window,
                    outs.size(), found, popped, s, popped / s);
    }
    return 0;
}
