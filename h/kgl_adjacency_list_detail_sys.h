#pragma once
// KGL::ADJACENCY_LIST: a directed multigraph with a payload on every node and
// every edge, kept as a struct of arrays indexed by int ids.
//
// Each node has an out-list and an in-list, both doubly linked through the
// edges' link tables and kept in the order the edges were added. Parallel
// edges and self-loops stay as given. Erased ids wait on free lists for
// reuse: a node is erased when its first_out is -2 or below (the free head
// holds -2 minus the number of free nodes, so the count needs no field of
// its own) and free nodes chain through last_out; an edge is erased when its
// next_out is -2 and free edges chain through prev_out. Finalizing releases
// the node tails; a finalized list takes no more nodes or edges.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "h/kgl_id_range_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"

namespace KGL {

template <class NODE, class EDGE>
class ADJACENCY_LIST {
public:
    using node_type = NODE;
    using edge_type = EDGE;

    // Enumerators, not static members: a static member bound to a reference
    // (std::pair's constructor) is emitted as a unique symbol, which keeps a
    // library using the list from ever being unloaded.
    enum : int { NONE = -1, ERASED = -2 };

    struct EDGE_RECORD {
        int src;
        int dst;
        EDGE payload;
    };
    // {first_out, first_in} per node; {next_out, next_in}, {prev_out,
    // prev_in} per edge; {last_out, last_in} per node.
    using LINKS = std::pair<int, int>;

    // Ids upwards, erased ones skipped.
    struct LIVE_NODES {
        static int limit(const ADJACENCY_LIST& g) { return g.get_num_node_slots(); }
        static bool is_live(const ADJACENCY_LIST& g, int id) { return g.is_valid_node_id(id); }
    };
    struct LIVE_EDGES {
        static int limit(const ADJACENCY_LIST& g) { return g.get_num_edge_slots(); }
        static bool is_live(const ADJACENCY_LIST& g, int id) { return g.is_valid_edge_id(id); }
    };
    using NODE_ID_ITERATOR = LIVE_ID_ITERATOR<ADJACENCY_LIST, int, LIVE_NODES>;
    using EDGE_ID_ITERATOR = LIVE_ID_ITERATOR<ADJACENCY_LIST, int, LIVE_EDGES>;
    template <class IT>
    using RANGE = ID_RANGE<IT>;

    // ---- construction ------------------------------------------------------
    explicit ADJACENCY_LIST(int num_nodes = 0, const NODE& default_value = NODE()) {
        KORVANE_CHECK(num_nodes >= 0);
        const std::size_t n = static_cast<std::size_t>(num_nodes);
        m_node_data.assign(n, default_value);
        m_node_heads.assign(n, LINKS(NONE, NONE));
        m_node_tails.assign(n, LINKS(NONE, NONE));
    }

    // ---- sizes and validity ------------------------------------------------
    int get_num_node_slots() const { return static_cast<int>(m_node_data.size()); }
    int get_num_edge_slots() const { return static_cast<int>(m_edges.size()); }
    bool is_finalized() const { return !m_node_data.empty() && m_node_tails.empty(); }
    int get_num_free_nodes() const {
        return m_free_node_head == NONE ? 0 : ERASED - m_node_heads[static_cast<std::size_t>(m_free_node_head)].first;
    }
    int get_num_valid_node_ids() const { return get_num_node_slots() - get_num_free_nodes(); }
    bool is_valid_node_id(int id) const {
        return id >= 0 && id < get_num_node_slots() && m_node_heads[static_cast<std::size_t>(id)].first >= NONE;
    }
    bool is_valid_edge_id(int id) const {
        return id >= 0 && id < get_num_edge_slots() && m_edge_next[static_cast<std::size_t>(id)].first >= NONE;
    }

    // ---- accessors ---------------------------------------------------------
    NODE& get_node(int id) { return m_node_data[static_cast<std::size_t>(id)]; }
    const NODE& get_node(int id) const { return m_node_data[static_cast<std::size_t>(id)]; }
    EDGE_RECORD& get_edge(int id) { return m_edges[static_cast<std::size_t>(id)]; }
    const EDGE_RECORD& get_edge(int id) const { return m_edges[static_cast<std::size_t>(id)]; }
    int get_src(int edge) const { return get_edge(edge).src; }
    int get_dst(int edge) const { return get_edge(edge).dst; }

    int get_first_out_edge(int node) const { return m_node_heads[static_cast<std::size_t>(node)].first; }
    int get_first_in_edge(int node) const { return m_node_heads[static_cast<std::size_t>(node)].second; }
    int get_next_out_edge(int edge) const { return m_edge_next[static_cast<std::size_t>(edge)].first; }
    int get_next_in_edge(int edge) const { return m_edge_next[static_cast<std::size_t>(edge)].second; }
    int get_free_node_head() const { return m_free_node_head; }
    int get_free_edge_head() const { return m_free_edge_head; }

    RANGE<NODE_ID_ITERATOR> node_ids() const {
        return {NODE_ID_ITERATOR(this, 0), NODE_ID_ITERATOR(this, get_num_node_slots())};
    }
    RANGE<EDGE_ID_ITERATOR> edge_ids() const {
        return {EDGE_ID_ITERATOR(this, 0), EDGE_ID_ITERATOR(this, get_num_edge_slots())};
    }

    // The first edge of src's out-list that ends at dst; NONE when none.
    int find_edge(int src, int dst) const {
        for (int e = get_first_out_edge(src); e != NONE; e = get_next_out_edge(e))
            if (get_dst(e) == dst) return e;
        return NONE;
    }

    // ---- edits -------------------------------------------------------------
    int add_node(const NODE& value) {
        KORVANE_CHECK(!is_finalized());
        if (m_free_node_head != NONE) {
            // The next free node already holds the smaller count in its first_out.
            const int id = m_free_node_head;
            const std::size_t i = static_cast<std::size_t>(id);
            m_free_node_head = m_node_tails[i].first;
            m_node_heads[i] = LINKS(NONE, NONE);
            m_node_tails[i] = LINKS(NONE, NONE);
            m_node_data[i] = value;
            return id;
        }
        m_node_data.push_back(value);
        m_node_heads.emplace_back(NONE, NONE);
        m_node_tails.emplace_back(NONE, NONE);
        return get_num_node_slots() - 1;
    }

    int add_edge(int src, int dst, const EDGE& payload) {
        KORVANE_CHECK(!is_finalized());
        int id;
        if (m_free_edge_head != NONE) {
            id = m_free_edge_head;
            const std::size_t i = static_cast<std::size_t>(id);
            m_free_edge_head = m_edge_prev[i].first;
            m_edges[i] = EDGE_RECORD{src, dst, payload};
            m_edge_next[i] = LINKS(NONE, NONE);
            m_edge_prev[i] = LINKS(NONE, NONE);
        } else {
            id = get_num_edge_slots();
            m_edges.push_back(EDGE_RECORD{src, dst, payload});
            m_edge_next.emplace_back(NONE, NONE);
            m_edge_prev.emplace_back(NONE, NONE);
        }
        const std::size_t e = static_cast<std::size_t>(id);
        LINKS& src_tail = m_node_tails[static_cast<std::size_t>(src)];
        if (src_tail.first == NONE) {
            m_node_heads[static_cast<std::size_t>(src)].first = id;
        } else {
            m_edge_next[static_cast<std::size_t>(src_tail.first)].first = id;
            m_edge_prev[e].first = src_tail.first;
        }
        src_tail.first = id;
        LINKS& dst_tail = m_node_tails[static_cast<std::size_t>(dst)];
        if (dst_tail.second == NONE) {
            m_node_heads[static_cast<std::size_t>(dst)].second = id;
        } else {
            m_edge_next[static_cast<std::size_t>(dst_tail.second)].second = id;
            m_edge_prev[e].second = dst_tail.second;
        }
        dst_tail.second = id;
        return id;
    }

    // Takes the edge out of both its lists and puts its id on the free list.
    void erase_edge(int id) {
        KORVANE_CHECK(!is_finalized());
        KORVANE_CHECK(is_valid_edge_id(id));
        const std::size_t e = static_cast<std::size_t>(id);
        const EDGE_RECORD& rec = m_edges[e];
        const LINKS next = m_edge_next[e];
        const LINKS prev = m_edge_prev[e];
        const std::size_t src = static_cast<std::size_t>(rec.src);
        const std::size_t dst = static_cast<std::size_t>(rec.dst);
        (prev.first != NONE ? m_edge_next[static_cast<std::size_t>(prev.first)].first : m_node_heads[src].first) =
            next.first;
        (next.first != NONE ? m_edge_prev[static_cast<std::size_t>(next.first)].first : m_node_tails[src].first) =
            prev.first;
        (prev.second != NONE ? m_edge_next[static_cast<std::size_t>(prev.second)].second : m_node_heads[dst].second) =
            next.second;
        (next.second != NONE ? m_edge_prev[static_cast<std::size_t>(next.second)].second : m_node_tails[dst].second) =
            prev.second;
        m_edge_next[e] = LINKS(ERASED, NONE);
        m_edge_prev[e] = LINKS(m_free_edge_head, NONE);
        m_free_edge_head = id;
    }

    // Erases the node's edges, then puts its id on the free list.
    void erase_node(int id) {
        KORVANE_CHECK(!is_finalized());
        KORVANE_CHECK(is_valid_node_id(id));
        const std::size_t i = static_cast<std::size_t>(id);
        while (m_node_heads[i].first != NONE) erase_edge(m_node_heads[i].first);
        while (m_node_heads[i].second != NONE) erase_edge(m_node_heads[i].second);
        const int free_nodes = get_num_free_nodes() + 1;
        m_node_heads[i] = LINKS(ERASED - free_nodes, NONE);
        m_node_tails[i] = LINKS(m_free_node_head, NONE);
        m_free_node_head = id;
    }

    // Releases the tail tables; no node or edge can be added afterwards.
    void finalize() {
        if (m_node_data.empty()) return;
        std::vector<LINKS>().swap(m_node_tails);
    }

private:
    std::vector<NODE> m_node_data;
    std::vector<EDGE_RECORD> m_edges;
    std::vector<LINKS> m_node_heads;
    std::vector<LINKS> m_edge_next;
    std::vector<LINKS> m_node_tails;
    std::vector<LINKS> m_edge_prev;
    int m_free_node_head = NONE;
    int m_free_edge_head = NONE;
};

}  // namespace KGL
