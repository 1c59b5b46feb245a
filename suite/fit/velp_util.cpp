/*
 * Looks up gids in the current device's routing data, either by searching up the clock fan-in of a
 * routing element or from a location name. Both lookups fetch the route info on each call and
 * return DEV_ILLEGAL_GLOBAL_ID without it.
 */
#include "suite/fit/velp_util.h"

#include <deque>
#include <utility>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"

namespace {
const DYGR_ROUTE_INFO* current_route_info() {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device ? device->get_route_info() : nullptr;
}
}  // namespace

DEV_GID VELP::UTIL::get_any_clk_re_gid_for_velp(DEV_GID gid, const std::set<DEV_ELEMENT_ENUM>& kinds, int max_depth) {
    const DYGR_ROUTE_INFO* route = current_route_info();
    if (route == nullptr) return DEV_ILLEGAL_GLOBAL_ID;
    const DEV_GID mux = route->get_velp_clock_mux_gid(gid);
    if (mux == DEV_ILLEGAL_GLOBAL_ID) return DEV_ILLEGAL_GLOBAL_ID;
    std::deque<std::pair<DEV_GID, int>> queue{{mux, 0}};
    std::set<DEV_GID> seen{mux};
    while (!queue.empty()) {
        const auto [at, depth] = queue.front();
        queue.pop_front();
        // Tested before the depth check, so elements exactly max_depth edges away still qualify; 0
        // tests just the mux.
        if (kinds.count(route->get_dev_element_from_gid(at))) return at;
        if (depth >= max_depth) continue;
        for (auto it = route->begin_fanin_gids(at), end = route->end_fanin_gids(at); it != end; ++it) {
            const DEV_GID from = route->get_global_id(it.neighbour());
            // Marked when queued, so an element reached by two paths is queued once and loops end.
            if (seen.insert(from).second) queue.emplace_back(from, depth + 1);
        }
    }
    return DEV_ILLEGAL_GLOBAL_ID;
}

DEV_GID CUT_DEV_VELP_CONSTRAINT_UTIL::translate_location_string_to_gid(const std::string& location) {
    const DYGR_ROUTE_INFO* route = current_route_info();
    return route ? route->find_gid(location) : DEV_ILLEGAL_GLOBAL_ID;
}
