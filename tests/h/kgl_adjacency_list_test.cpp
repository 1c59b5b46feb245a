// KGL::ADJACENCY_LIST: ids, list order, validity through erasure and reuse,
// finalizing.
#include <string>
#include <vector>

#include "h/kgl_adjacency_list_detail_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using GRAPH = KGL::ADJACENCY_LIST<std::string, int>;
using AdjacencyListTest = suite_test::WORLD_TEST;
using suite_test::ids;

// Follows the out-list links from the node's first edge until -1. Call it for valid nodes only: an
// erased node's first-edge field holds free-list data, which need not be -1.
std::vector<int> out_edges(const GRAPH& g, int n) {
    std::vector<int> out;
    for (int e = g.get_first_out_edge(n); e != -1; e = g.get_next_out_edge(e)) out.push_back(e);
    return out;
}
std::vector<int> in_edges(const GRAPH& g, int n) {
    std::vector<int> in;
    for (int e = g.get_first_in_edge(n); e != -1; e = g.get_next_in_edge(e)) in.push_back(e);
    return in;
}

TEST_F(AdjacencyListTest, NodesAndEdgesGetIdsInOrderAndKeepTheirListsInAddOrder) {
    GRAPH g(0);
    EXPECT_FALSE(g.is_finalized());  // no node slot yet
    // Ids start at 0 and rise by one as long as no erased id is waiting for reuse.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i, g.add_node("n" + std::to_string(i)));
    EXPECT_EQ(4, g.get_num_valid_node_ids());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ids(g.node_ids()));

    // Parallel edges and a self-loop stay as given.
    const int e01 = g.add_edge(0, 1, 10);
    const int e02 = g.add_edge(0, 2, 11);
    const int e01b = g.add_edge(0, 1, 12);
    const int e21 = g.add_edge(2, 1, 13);
    const int e11 = g.add_edge(1, 1, 14);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), (std::vector<int>{e01, e02, e01b, e21, e11}));
    EXPECT_EQ((std::vector<int>{e01, e02, e01b}), out_edges(g, 0));
    // Node 1's in-list mixes edges from nodes 0, 2 and 1 in the order they were added, not grouped
    // by source. The self-loop e11 appears here and in node 1's out-list too.
    EXPECT_EQ((std::vector<int>{e01, e01b, e21, e11}), in_edges(g, 1));
    EXPECT_EQ((std::vector<int>{e11}), out_edges(g, 1));
    EXPECT_TRUE(out_edges(g, 3).empty());
    EXPECT_TRUE(in_edges(g, 3).empty());
    EXPECT_EQ(2, g.get_edge(e02).dst);
    EXPECT_EQ(13, g.get_edge(e21).payload);
    EXPECT_EQ("n2", g.get_node(2));
    // Of the parallel edges e01 and e01b, the one added first is found.
    EXPECT_EQ(e01, g.find_edge(0, 1));
    EXPECT_EQ(e11, g.find_edge(1, 1));
    // Direction counts: 0 to 1 exists twice, but 1 to 0 does not.
    EXPECT_EQ(-1, g.find_edge(1, 0));

    // The constructor's slots hold the default payload.
    const GRAPH sized(3, "x");
    EXPECT_EQ(3, sized.get_num_valid_node_ids());
    EXPECT_EQ("x", sized.get_node(2));
    EXPECT_EQ(-1, sized.get_first_out_edge(2));
    EXPECT_INTERNAL_ERROR(GRAPH(-1), "num_nodes >= 0");
}

TEST_F(AdjacencyListTest, ErasedIdsAreInvalidAndReusedNewestFirst) {
    GRAPH g(5);
    const int a = g.add_edge(0, 1, 1);
    const int b = g.add_edge(1, 2, 2);
    const int c = g.add_edge(3, 1, 3);
    const int d = g.add_edge(3, 4, 4);

    // Edges a and c enter node 1 and b leaves it, so d alone survives. The lists of the neighbours
    // 0, 2 and 3 must drop those edges too, or they would lead to erased ids.
    g.erase_node(1);  // takes its three edges along
    EXPECT_FALSE(g.is_valid_node_id(1));
    EXPECT_EQ(4, g.get_num_valid_node_ids());
    EXPECT_EQ((std::vector<int>{0, 2, 3, 4}), ids(g.node_ids()));
    EXPECT_EQ((std::vector<int>{d}), ids(g.edge_ids()));
    for (int e : {a, b, c}) EXPECT_FALSE(g.is_valid_edge_id(e));
    EXPECT_TRUE(out_edges(g, 0).empty());
    EXPECT_EQ((std::vector<int>{d}), out_edges(g, 3));
    EXPECT_TRUE(in_edges(g, 2).empty());

    g.erase_node(4);
    EXPECT_EQ(3, g.get_num_valid_node_ids());
    EXPECT_EQ(4, g.get_free_node_head());
    // Nodes 1 and 4 are free at this point. The negative value shows that a free slot reuses its
    // out-edge field for bookkeeping, so it must not be read as an edge id.
    EXPECT_EQ(-4, g.get_first_out_edge(4));  // the free head counts the free nodes
    // Erasing leaves the slots in place: five remain although three nodes are valid.
    EXPECT_EQ(5, g.get_num_node_slots());

    // Newest first, for nodes and for edges; reused nodes start without edges.
    EXPECT_EQ(4, g.add_node("again"));
    EXPECT_EQ(1, g.add_node("again"));
    // Both free ids, 4 and then 1, are used up, so this node gets a new slot at the end.
    EXPECT_EQ(5, g.add_node("new"));
    EXPECT_EQ(6, g.get_num_valid_node_ids());
    EXPECT_TRUE(out_edges(g, 1).empty());
    EXPECT_TRUE(in_edges(g, 4).empty());
    const int first = g.add_edge(4, 1, 5);
    const int second = g.add_edge(4, 0, 6);
    EXPECT_EQ(d, first);  // erased last, with node 4
    // Once d is taken, c is the newest free edge, as it was the last of node 1's three edges to be
    // freed.
    EXPECT_EQ(c, second);
    // The order is that of adding, not of ids: d has id 3 and c has id 2.
    EXPECT_EQ((std::vector<int>{d, c}), out_edges(g, 4));
    EXPECT_EQ((std::vector<int>{d}), in_edges(g, 1));

    // An edge in the middle of both lists.
    const int m = g.add_edge(4, 1, 7);
    // The free edge ids left from a and b serve m and last, so the edge storage need not grow.
    const int last = g.add_edge(4, 1, 8);
    // m has a neighbour on each side in node 4's out-list and in node 1's in-list, so both lists
    // must be joined across the gap.
    g.erase_edge(m);
    EXPECT_EQ((std::vector<int>{d, c, last}), out_edges(g, 4));
    EXPECT_EQ((std::vector<int>{d, last}), in_edges(g, 1));
    EXPECT_EQ(m, g.get_free_edge_head());

    // An id erased twice would join its free list twice.
    EXPECT_INTERNAL_ERROR(g.erase_edge(m), "is_valid_edge_id(id)");
    // Node 3 has no edges left by now, since c and d were erased and their ids went to edges of
    // node 4.
    g.erase_node(3);
    EXPECT_INTERNAL_ERROR(g.erase_node(3), "is_valid_node_id(id)");
    // An id beyond the slots fails the same check as an erased one.
    EXPECT_INTERNAL_ERROR(g.erase_node(99), "is_valid_node_id(id)");
}

TEST_F(AdjacencyListTest, AFinalizedListTakesNothingMore) {
    GRAPH g(2);
    g.add_edge(0, 1, 1);
    g.finalize();
    EXPECT_TRUE(g.is_finalized());
    // The 0 is the id of the first edge, not a false result; a miss would be -1.
    EXPECT_EQ(0, g.find_edge(0, 1));  // still readable
    EXPECT_INTERNAL_ERROR(g.add_node("late"), "!is_finalized()");
    EXPECT_INTERNAL_ERROR(g.add_edge(1, 0, 2), "!is_finalized()");
    // Erasing is refused as well as adding, even though edge 0 exists.
    EXPECT_INTERNAL_ERROR(g.erase_edge(0), "!is_finalized()");
    // A list without node slots is never finalized.
    GRAPH empty(0);
    // The call has no lasting effect here, so the list still accepts its first node afterwards.
    empty.finalize();
    EXPECT_FALSE(empty.is_finalized());
    EXPECT_EQ(0, empty.add_node("first"));
}

}  // namespace
