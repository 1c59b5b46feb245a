#pragma once
// The fan-out edges of one routing element as a begin/end pair of
// DYGR_ROUTE_FANOUT_EDGE_ITER. In the user-defined routing models the end is
// open and the iterator's own end flag ends the walk.
#include <cstdint>
#include <utility>

#include "h/dygr_route_graph_sys.h"
#include "suite/dev/dygr.h"

inline std::pair<DYGR_ROUTE_FANOUT_EDGE_ITER, DYGR_ROUTE_FANOUT_EDGE_ITER> ftcl_route_fanout_edge_range(
    const DYGR_ROUTE_GRAPH* graph, std::uint32_t node) {
    DYGR_ROUTE_FANOUT_EDGE_ITER begin(graph, node, 0, false);
    if (DYGR_SINGLETON_MANAGER::get_is_udm_mode()) return {begin, DYGR_ROUTE_FANOUT_EDGE_ITER(graph, node, 0, true)};
    const std::uint32_t end = graph->has_purely_redundant_edges()
                                  ? graph->get_fanout_size_incl_purely_redundant_edges(node)
                                  : graph->get_fanout_size(node);
    return {begin, DYGR_ROUTE_FANOUT_EDGE_ITER(graph, node, end, false)};
}
