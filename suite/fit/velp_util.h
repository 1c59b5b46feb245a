#pragma once
// Interconnect-register utilities: the clock routing element that feeds an
// interconnect register's location, and interconnect-register location
// assignments read back as gids. Behaving, over the current device.
#include <set>
#include <string>

#include "suite/dev/dev_vocabulary.h"

namespace VELP {
class UTIL {
public:
    // Walks the clock network upstream from the clock mux of the capable
    // routing element gid (its pulse mux), breadth first in fan-in order,
    // at most max_depth edges, to the first element of one of the kinds
    // (the mux itself included). DEV_ILLEGAL_GLOBAL_ID when the gid is no
    // capable element or nothing is found.
    static DEV_GID get_any_clk_re_gid_for_velp(DEV_GID gid, const std::set<DEV_ELEMENT_ENUM>& kinds, int max_depth);
};
}  // namespace VELP

class CUT_DEV_VELP_CONSTRAINT_UTIL {
public:
    // The routing gid of an interconnect-register location (a routing
    // element name of the current device); DEV_ILLEGAL_GLOBAL_ID when the
    // text names none.
    static DEV_GID translate_location_string_to_gid(const std::string& location);
};
