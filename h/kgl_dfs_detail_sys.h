#pragma once
// KGL::DFS: an iterative depth-first search over a KGL::ADJACENCY_LIST, run
// whole by the constructor. It records colours, discovery and finish times,
// the discovery order and the reverse postorder (a topological order when no
// edge is a back edge), the tree parents, and a class per edge with counts
// and the first edge of each class.
//
// The search pushes all out-edges of a node before it explores any, so the
// last out-edge is explored first, and a node pushed by several
// predecessors before its discovery records a tree edge for every push (the
// last one sets its parent; the later copies pop as BLACK). The counts per
// class therefore differ from the textbook's; cycle detection and the
// topological order do not.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "h/kgl_adjacency_list_detail_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_bool_vector_sys.h"
#include "suite/msg/msg.h"

namespace KGL {

// Two bits per node, (low, high): WHITE (0, 0), GREY (1, 0), BLACK (1, 1).
enum NODE_COLOR { WHITE = 0, GREY = 1, BLACK = 2 };
enum EDGE_CLASS { TREE_EDGE = 0, BACK_EDGE = 1, FORWARD_EDGE = 2, CROSS_EDGE = 3 };

template <class GRAPH>
class DFS {
public:
    using ID = int;

    explicit DFS(const GRAPH* ptr, const std::vector<ID>* node_processing_order = nullptr)
        : m_ptr(ptr), m_node_processing_order(node_processing_order) {
        KORVANE_CHECK(ptr != 0);
        size_tables();
        run();
    }

    NODE_COLOR get_node_color(ID n) const {
        const std::uint32_t bit = 2 * static_cast<std::uint32_t>(n);
        const bool low = m_node_colors[bit];
        const bool high = m_node_colors[bit + 1];
        KORVANE_CHECK_TEXT(low || !high, "Invalid NODE_COLOR");
        return high ? BLACK : low ? GREY : WHITE;
    }
    int get_discovery_time(ID n) const { return m_discovery_time[static_cast<std::size_t>(n)]; }
    int get_finish_time(ID n) const { return m_finish_time[static_cast<std::size_t>(n)]; }
    const std::vector<int>& get_root_start_times() const { return m_root_start_times; }
    const std::vector<ID>& get_discovery_order() const { return m_discovery_order; }
    // Reverse postorder.
    const std::vector<ID>& get_finish_order() const { return m_finish_order; }
    ID get_parent_node(ID n) const { return m_parent_node[static_cast<std::size_t>(n)]; }
    ID get_parent_edge(ID n) const { return m_parent_edge[static_cast<std::size_t>(n)]; }
    EDGE_CLASS get_edge_class(ID e) const {
        const std::uint32_t bit = 2 * static_cast<std::uint32_t>(e);
        return static_cast<EDGE_CLASS>(int(m_edge_classes[bit]) | int(m_edge_classes[bit + 1]) << 1);
    }
    int get_class_count(EDGE_CLASS c) const { return m_class_count[c]; }
    ID get_first_edge_of_class(EDGE_CLASS c) const { return m_first_edge_of_class[c]; }
    ID get_source_of_first_edge(EDGE_CLASS c) const { return m_source_of_first_edge[c]; }

protected:
    void size_tables() {
        KORVANE_CHECK(m_ptr != 0);
        const std::size_t nodes = static_cast<std::size_t>(m_ptr->get_num_node_slots());
        const std::size_t edges = static_cast<std::size_t>(m_ptr->get_num_edge_slots());
        m_time = 0;
        m_discovery_time.assign(nodes, -1);
        m_finish_time.assign(nodes, -1);
        m_root_start_times.clear();
        m_discovery_order.clear();
        m_finish_order.clear();
        m_discovery_order.reserve(nodes);
        m_finish_order.reserve(nodes);
        m_parent_node.assign(nodes, -1);
        m_parent_edge.assign(nodes, -1);
        m_node_colors = KTL_BOOL_VECTOR();
        m_node_colors.resize(static_cast<std::uint32_t>(2 * nodes));
        m_edge_classes = KTL_BOOL_VECTOR();
        m_edge_classes.resize(static_cast<std::uint32_t>(2 * edges));
        m_class_count.fill(0);
        m_first_edge_of_class.fill(-1);
        m_source_of_first_edge.fill(-1);
    }

    void run() {
        std::vector<ID> stack;
        if (m_node_processing_order != nullptr) {
            KORVANE_CHECK(ID(m_node_processing_order->size()) == m_ptr->get_num_valid_node_ids());
            for (const ID node_id : *m_node_processing_order) {
                KORVANE_CHECK_TEXT(m_ptr->is_valid_node_id(node_id), "m_ptr->is_valid_node_id( node_id )");
                if (get_node_color(node_id) != WHITE) continue;
                m_root_start_times.push_back(m_time + 1);
                stack.assign(1, node_id);
                visit(stack);
            }
        } else {
            for (const ID n : m_ptr->node_ids()) {
                m_root_start_times.push_back(m_time + 1);
                stack.push_back(n);
            }
            visit(stack);
        }
        std::reverse(m_finish_order.begin(), m_finish_order.end());
    }

    void set_node_color(ID n, NODE_COLOR c) {
        const std::uint32_t bit = 2 * static_cast<std::uint32_t>(n);
        m_node_colors.set(bit, c != WHITE);
        m_node_colors.set(bit + 1, c == BLACK);
    }

    void record_edge(ID e, ID from, EDGE_CLASS c) {
        const std::uint32_t bit = 2 * static_cast<std::uint32_t>(e);
        m_edge_classes.set(bit, (c & 1) != 0);
        m_edge_classes.set(bit + 1, (c & 2) != 0);
        if (m_class_count[c]++ == 0) {
            m_first_edge_of_class[c] = e;
            m_source_of_first_edge[c] = from;
        }
    }

    // The stack's top is its last element.
    void visit(std::vector<ID>& stack) {
        while (!stack.empty()) {
            const ID v = stack.back();
            const NODE_COLOR colour = get_node_color(v);
            if (colour == BLACK) {
                stack.pop_back();
                continue;
            }
            const std::size_t vi = static_cast<std::size_t>(v);
            if (colour == GREY) {
                stack.pop_back();
                set_node_color(v, BLACK);
                m_finish_time[vi] = ++m_time;
                m_finish_order.push_back(v);
                continue;
            }
            set_node_color(v, GREY);
            m_discovery_time[vi] = ++m_time;
            m_discovery_order.push_back(v);
            for (ID e = m_ptr->get_first_out_edge(v); e != -1; e = m_ptr->get_next_out_edge(e)) {
                const ID t = m_ptr->get_dst(e);
                switch (get_node_color(t)) {
                case WHITE:
                    record_edge(e, v, TREE_EDGE);
                    m_parent_node[static_cast<std::size_t>(t)] = v;
                    m_parent_edge[static_cast<std::size_t>(t)] = e;
                    stack.push_back(t);
                    break;
                case GREY: record_edge(e, v, BACK_EDGE); break;
                case BLACK:
                    record_edge(e, v,
                                m_discovery_time[vi] < m_discovery_time[static_cast<std::size_t>(t)] ? FORWARD_EDGE
                                                                                                     : CROSS_EDGE);
                    break;
                }
            }
        }
    }

    const GRAPH* m_ptr;
    const std::vector<ID>* m_node_processing_order;
    int m_time = 0;
    std::vector<int> m_discovery_time;
    std::vector<int> m_finish_time;
    std::vector<int> m_root_start_times;
    std::vector<ID> m_discovery_order;
    std::vector<ID> m_finish_order;
    std::vector<ID> m_parent_node;
    std::vector<ID> m_parent_edge;
    KTL_BOOL_VECTOR m_node_colors;
    KTL_BOOL_VECTOR m_edge_classes;
    std::array<int, 4> m_class_count{};
    std::array<ID, 4> m_first_edge_of_class{};
    std::array<ID, 4> m_source_of_first_edge{};
};

}  // namespace KGL
