/*
 * Sorts routing elements into two regions by comparing their column with a configured boundary,
 * and answers 0 when no device or element is found.
 */
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc_post_fit.h"

int FITCC_KHD_PR_UTILITY::get_region_of_gid(std::uint32_t gid) const {
    const int boundary = cfg_get_int_value("suite_pr_region_boundary_x", -1);
    if (boundary < 0) return 0;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DYGR_ROUTE_ELEMENT* e = device ? device->get_route_info()->get_route_element(gid) : nullptr;
    return e != nullptr && e->get_x() >= boundary ? 1 : 0;
}
