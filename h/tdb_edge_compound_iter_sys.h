#pragma once
// The selector fan-in walk of a timing node: the first fan-in edge that an
// edge-list selector admits, reading the edge-kind field (flag bits 19-20)
// of the edge records. Selectors: 0 admits no edge, 1 kind 1, 3 kinds 1
// and 2, 4 kind 0, 7 the first edge without a test; any other is the
// internal error "Unsupported 'edge_list_mask'".
#include <cstdint>

#include "h/tdb_netlist_edges_sys.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"

namespace tdb_compound_iter {

inline bool admits(const TDB_EDGE* edge, int edge_list_mask) {
    const std::uint32_t kind = (edge->flags >> 19) & 3u;
    switch (edge_list_mask) {
    case 0: return false;
    case 1: return kind == 1u;
    case 3: return kind == 1u || kind == 2u;
    case 4: return kind == 0u;
    case 7: return true;
    default:
        MSG_INTERNAL_ERROR::report("Unsupported 'edge_list_mask'", "TDB", "h/tdb_edge_compound_iter_sys", __LINE__);
    }
}

// The node's first fan-in edge the selector admits; null when none does.
inline TDB_EDGE* first_fanin(const TDB_NODE* node, int edge_list_mask) {
    if (node == nullptr) return nullptr;
    if (edge_list_mask != 0 && edge_list_mask != 1 && edge_list_mask != 3 && edge_list_mask != 4 &&
        edge_list_mask != 7)
        MSG_INTERNAL_ERROR::report("Unsupported 'edge_list_mask'", "TDB", "h/tdb_edge_compound_iter_sys", __LINE__);
    for (auto it = node->begin_fanin(); !(it == node->end_fanin()); ++it)
        if (admits(*it, edge_list_mask)) return *it;
    return nullptr;
}

}  // namespace tdb_compound_iter
