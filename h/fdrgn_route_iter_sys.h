#pragma once
// Reading the current edge of a routing-graph fan-out iterator: the record
// {element, target node, purely-redundant flag}. Works for the gid iterators
// of DYGR_ROUTE_INFO::begin_fanout_gids and for DYGR_ROUTE_FANOUT_EDGE_ITER.
// A fan-in iterator's record has the fan-in element in its first word.
#include "h/dygr_route_graph_sys.h"
#include "h/dygr_route_objects_detail_sys.h"

inline DYGR_ROUTE_EDGE fdrgn_route_fanout_iter_deref(const DYGR_ROUTE_FANOUT_EDGE_ITER& it) { return *it; }
inline DYGR_ROUTE_EDGE fdrgn_route_fanout_iter_deref(const DYGR_ROUTE_INFO::FANOUT_GID_ITERATOR& it) { return *it; }

inline DYGR_ROUTE_EDGE fdrgn_route_fanin_iter_deref(const DYGR_ROUTE_INFO::FANIN_GID_ITERATOR& it) { return *it; }
