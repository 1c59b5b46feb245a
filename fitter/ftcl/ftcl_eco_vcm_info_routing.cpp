// The get_info keys on the loaded design's routing tree and on the last
// implement result.
#include "fitter/ftcl/ftcl_eco_vcm.h"

std::optional<bool> ftcl_eco_get_routing_info(Tcl_Interp*, const std::string&, const std::string&,
                                              const std::string&) {
    return std::nullopt;
}
