// Breadth-first and depth-first path searches over the routing graph.
#include "fitter/ftcl/ftcl_eco_route_search.h"

bool ftcl_eco_search_fanin(const FTCL_ECO_ROUTE_TARGET&, std::uint32_t, const DYGR_ROUTE_GRAPH&,
                           std::vector<std::uint32_t>* path, std::uint32_t) {
    path->clear();
    return false;
}

bool ftcl_eco_search_fanout(std::uint32_t, const FTCL_ECO_ROUTE_TARGET&, const DYGR_ROUTE_GRAPH&,
                            std::vector<std::uint32_t>* path, std::uint32_t) {
    path->clear();
    return false;
}

bool ftcl_eco_search_fanout_excluding(std::uint32_t, const FTCL_ECO_ROUTE_TARGET&, const DYGR_ROUTE_GRAPH&,
                                      std::vector<std::uint32_t>* path, std::uint32_t) {
    path->clear();
    return false;
}
