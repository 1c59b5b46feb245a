#pragma once
// Path searches over the device routing graph for the change engine: from a
// routing element to the nearest element of a target type, towards its
// drivers (fan-in) or its loads (fan-out). The returned path always runs in
// signal direction.
#include <cstdint>
#include <vector>

class DYGR_ROUTE_GRAPH;
class DYGR_ROUTE_INFO;

// No element: the excluded element of the searches that exclude none.
inline constexpr std::uint32_t FTCL_ECO_ROUTE_NO_ELEMENT = 0xFFFFFFFFu;

// The target test of a search: the element type that ends it and, for the
// fan-out search with exclusion, one element that never counts.
struct FTCL_ECO_ROUTE_TARGET {
    const DYGR_ROUTE_INFO* route_info = nullptr;
    std::uint16_t target_type = 0;
    std::uint32_t excluded = FTCL_ECO_ROUTE_NO_ELEMENT;
};

// Elements are routing-graph element ids (without the routing gid bit). The
// source itself is never a target unless a cycle leads back to it. Style 1
// is breadth-first (the fewest edges to the nearest target; among equally
// near ones the first discovered in neighbour order), 0 depth-first; any
// other style is an internal error. Each clears the path and answers
// whether it is not empty: the fan-in search's runs from the target to the
// source, the fan-out searches' from the source to the target. Only the
// fan-out search with exclusion reads the target's excluded element.
bool ftcl_eco_search_fanin(const FTCL_ECO_ROUTE_TARGET& target, std::uint32_t source, const DYGR_ROUTE_GRAPH& graph,
                           std::vector<std::uint32_t>* path, std::uint32_t style);
bool ftcl_eco_search_fanout(std::uint32_t source, const FTCL_ECO_ROUTE_TARGET& target, const DYGR_ROUTE_GRAPH& graph,
                            std::vector<std::uint32_t>* path, std::uint32_t style);
bool ftcl_eco_search_fanout_excluding(std::uint32_t source, const FTCL_ECO_ROUTE_TARGET& target,
                                      const DYGR_ROUTE_GRAPH& graph, std::vector<std::uint32_t>* path,
                                      std::uint32_t style);
