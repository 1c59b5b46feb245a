/*
 * Computes the gid afresh from the current index on each dereference; mode 0 passes on the
 * element's own answer, while the other modes set bit 31 on a node number.
 */
#pragma once
// Reading a routing element's fan-out iterator: the routing gid of the
// current fan-out, by the iterator's mode.
#include <cstdint>

#include "h/dygr_route_objects_detail_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/dev/dygr.h"
#include "suite/msg/msg.h"

inline std::uint32_t DYGR_ROUTE_FANOUT_ITERATOR::get_fanout_gid() const {
    constexpr std::uint32_t route_bit = 0x80000000u;
    KORVANE_CHECK(!m_is_end);
    switch (m_mode) {
        case DYGR_FANOUT_MODE_ELEMENT:
            return m_element->get_fanout_incl_purely_redundant_edges(m_index);
        case DYGR_FANOUT_MODE_OFFSETS:
            // Unsigned wrap-around makes negative offsets work: offset -3 with base 10 gives node
            // 7, returned as 0x80000007.
            return (static_cast<std::uint32_t>(m_offsets[m_index]) + m_base) | route_bit;
        case DYGR_FANOUT_MODE_HIER_OFFSETS: {
            std::uint32_t node = static_cast<std::uint32_t>(m_offsets[m_index]) + m_base;
            // Compared before bit 31 is set, which would make every node look non-local; with a
            // local count of 100, node 99 stays and node 100 is pushed up.
            if (node < m_local_node_count) return node | route_bit;
            return m_hier->push_boundary_node_up_hierarchy(node) | route_bit;
        }
        case DYGR_FANOUT_MODE_TEMPLATE:
            return m_template->follow_to_node_id(m_index) | route_bit;
        default: KORVANE_FAIL_IN(KORVANE_MODULE, "unhandled");
    }
}

inline std::uint32_t DYGR_ROUTE_FANOUT_ITERATOR::operator*() const { return get_fanout_gid(); }
