#pragma once
// Path searches over the device routing graph for the change engine: from a
// routing element to the nearest element of a target type, towards its
// drivers (fan-in) or its loads (fan-out). The returned path always runs in
// signal direction.
#include <cstdint>
#include <vector>

class DYGR_ROUTE_GRAPH;
class DYGR_ROUTE_INFO;

// The target test of a search: the element type that ends it and, for the
// fan-out search with exclusion, one element that never counts.
struct FTCL_ECO_ROUTE_TARGET {
    const DYGR_ROUTE_INFO* route_info = nullptr;
    std::uint16_t target_type = 0;
    std::uint32_t excluded = 0xFFFFFFFFu;
};

// Style 1 is breadth-first, 0 depth-first; any other style is an internal
// error. Each answers whether the path is not empty.
bool ftcl_eco_search_fanin(const FTCL_ECO_ROUTE_TARGET& target, std::uint32_t source, const DYGR_ROUTE_GRAPH& graph,
                           std::vector<std::uint32_t>* path, std::uint32_t style);
bool ftcl_eco_search_fanout(std::uint32_t source, const FTCL_ECO_ROUTE_TARGET& target, const DYGR_ROUTE_GRAPH& graph,
                            std::vector<std::uint32_t>* path, std::uint32_t style);
bool ftcl_eco_search_fanout_excluding(std::uint32_t source, const FTCL_ECO_ROUTE_TARGET& target,
                                      const DYGR_ROUTE_GRAPH& graph, std::vector<std::uint32_t>* path,
                                      std::uint32_t style);
