#pragma once
// Fan-out limit that the routing-merge check allows for one routing element.
#include "h/dygr_route_objects_sys.h"
#include "suite/dev/dev.h"

// 5 for a LAB routing element (282) when the edge leaves the element's
// top-level graph; 1 for an element of kind 279 none of whose real fan-outs is
// a LAB routing element; -1 (no limit) otherwise.
inline int fdrgn_route_element_fanout_limit(unsigned gid, bool leaves_top_level_graph) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return -1;
    const DYGR_ROUTE_INFO* route_info = device->get_die_info()->get_dygr_die_info()->get_route_info();
    const DYGR_ROUTE_ELEMENT* element = route_info->get_route_element(gid);
    if (element == nullptr) return -1;
    if (element->get_element_enum() == 282) return leaves_top_level_graph ? 5 : -1;
    if (element->get_element_enum() == 279) {
        for (DYGR_ROUTE_FANOUT_ITERATOR it = element->begin_real_fanout(); it != element->end_real_fanout(); ++it) {
            const DYGR_ROUTE_ELEMENT* fanout = route_info->get_route_element(*it);
            if (fanout != nullptr && fanout->get_element_enum() == 282) return -1;
        }
        return 1;
    }
    return -1;
}
