// Temporary definitions of pieces other helpers build.
#include "fitter/ftcl/ftcl_dev_pending.h"

#include <iostream>

// Touches neither hop and returns false for all arguments, so a caller that ignores the result
// keeps its previous delays.
bool PTI_ROUTING_ANNOTATOR::get_gid_to_gid_delay(TDB_RE_HOP&, TDB_RE_HOP&, std::uint32_t, std::uint32_t, std::uint32_t) {
    return false;
}

std::unique_ptr<PTI_ROUTING_ANNOTATOR> ftcl_make_routing_annotator() {
    std::cout << "Building PTI_ROUTING_ANNOTATOR..." << std::endl;
    return std::make_unique<PTI_ROUTING_ANNOTATOR>();
}
