#pragma once
// Fan-out edge iterator of the routing graph: the edges of one element, read
// from the graph's fan-out list, or in the user-defined routing models
// (routing-graph modes 1 to 3) from the element's offset array, where the
// iterator's own end flag ends the walk.
#include <cstdint>
#include <iterator>

#include "h/dygr_route_objects_detail_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/dev/dygr.h"
#include "suite/msg/msg.h"

class DYGR_ROUTE_FANOUT_EDGE_ITER {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DYGR_ROUTE_EDGE;
    using difference_type = std::ptrdiff_t;
    using pointer = const DYGR_ROUTE_EDGE*;
    using reference = DYGR_ROUTE_EDGE;

    DYGR_ROUTE_FANOUT_EDGE_ITER(const DYGR_ROUTE_GRAPH* graph, std::uint32_t node, std::uint32_t index, bool is_end)
        : m_graph(graph), m_node(node), m_index(index), m_is_end(is_end), m_mode(DYGR_SINGLETON_MANAGER::get_mode()) {
        if (m_mode == 0) return;
        KORVANE_CHECK_TEXT(m_mode >= 1 && m_mode <= 3, "Unhandled mode");
        m_offsets = graph->get_udm_fanout_offsets(node);
        m_base = graph->get_udm_fanout_base(node);
        m_count = graph->get_udm_hier_fanout_count(node);
        // A lone virtual edge (negative offset) is no fan-out.
        if (m_count == 1 && m_offsets != nullptr && m_offsets[0] < 0) m_count = 0;
        if (m_index >= m_count) m_is_end = true;
    }

    DYGR_ROUTE_EDGE operator*() const {
        std::uint32_t target = m_mode == 0 ? m_graph->get_fanout_node(m_node, m_index)
                                           : static_cast<std::uint32_t>(m_offsets[m_index]) + m_base;
        return DYGR_ROUTE_EDGE{m_node, target, 0};
    }

    DYGR_ROUTE_FANOUT_EDGE_ITER& operator++() {
        ++m_index;
        if (m_mode != 0 && m_index >= m_count) m_is_end = true;
        return *this;
    }
    DYGR_ROUTE_FANOUT_EDGE_ITER operator++(int) {
        DYGR_ROUTE_FANOUT_EDGE_ITER before = *this;
        ++*this;
        return before;
    }

    bool operator==(const DYGR_ROUTE_FANOUT_EDGE_ITER& o) const {
        if (m_mode != 0 && (m_is_end || o.m_is_end)) return m_is_end == o.m_is_end;
        return m_node == o.m_node && m_index == o.m_index;
    }
    bool operator!=(const DYGR_ROUTE_FANOUT_EDGE_ITER& o) const { return !(*this == o); }

    std::uint32_t get_node() const { return m_node; }
    std::uint32_t get_index() const { return m_index; }
    bool is_end() const { return m_is_end; }

private:
    const DYGR_ROUTE_GRAPH* m_graph;
    std::uint32_t m_node;
    std::uint32_t m_index;
    bool m_is_end;
    int m_mode;
    const std::int32_t* m_offsets = nullptr;
    std::uint32_t m_base = 0;
    std::uint32_t m_count = 0;
};
