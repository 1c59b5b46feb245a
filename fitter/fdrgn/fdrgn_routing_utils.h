#pragma once
// Routing utilities of the stage driver shared by the late stages: the merge
// of a routed net at its interconnect (routing) registers, the text dump of
// a routing tree, the post-order range of a subtree and the size of a
// port-map range.
#include <cstddef>
#include <string>

#include "h/cdb_re_routing_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "h/u2b2_port_map_sys.h"

class CDB_ATOM_ITERM;
class CDB_CHIP_DB_ENTRY;
class DYGR_ROUTE_INFO;

// The graphs a merge reads: the die's route information and the chip entry.
struct FDRGN_ROUTING_GRAPH_CONTEXT {
    const DYGR_ROUTE_INFO* route_info = nullptr;
    CDB_CHIP_DB_ENTRY* chip_db_entry = nullptr;
};

// The registers a merge may start from: every routing-register input but
// the fixed ones.
struct FDRGN_ROUTING_REGISTER_CONTEXT {
    CDB_CHIP_DB_ENTRY* chip_db_entry = nullptr;
    KTL::DENSE_HASH_SET<const CDB_ATOM_ITERM*> fixed_iterms;
};

// From every sink of the net rooted at root (a source port or a virtual
// source without parent; any other root is left alone), walks up towards the
// driver: the routing elements that lie wholly in the core fabric are
// removed (their children move up), a routing register passed on the way is
// merged into the route, and the walk stops at a branch that still leads to
// a sink not walked yet.
void merge_re_routing_at_routing_registers(CDB_RE_ROUTING_MODIFIER& modifier, int root,
                                           const FDRGN_ROUTING_GRAPH_CONTEXT& graph,
                                           const FDRGN_ROUTING_REGISTER_CONTEXT& registers);

// Writes the routing's skip-view dump into the file; a file that cannot be
// opened gets nothing and nobody is told.
void fdrgn_dump_re_routing_to_file(const CDB_RE_ROUTING& routing, const std::string& file_name);

// The leaves of node's subtree in the skip view, from its leftmost leaf up to
// node.
inline CDB_RE_ROUTING::RANGE<CDB_RE_ROUTING::POST_ORDER_ITERATOR> fdrgn_subtree_post_order_range(
    const CDB_RE_ROUTING& routing, int node) {
    return routing.leaves(node);
}

// The number of stores between two port-map iterators, counted one by one.
inline std::size_t fdrgn_port_map_range_size(U2B2_PORT_MAP_STORE_ITERATOR begin, U2B2_PORT_MAP_STORE_ITERATOR end) {
    std::size_t n = 0;
    for (; begin != end; ++begin) ++n;
    return n;
}
