#pragma once
// Fields of the routing-graph objects that the system's header code reads:
// the edge record that the fan-out and fan-in iterators yield, and the state
// of a routing element's fan-out iterator. The routing-graph library builds
// its objects on this layout; the gid reading is in h/dygr_route_objects_sys.h.
#include <cstdint>

class DYGR_ROUTE_ELEMENT;
class DYGR_ROUTE_ELEMENT_UDM_HIER;
namespace DYGR {
class UDM_TEMPLATE_GRAPH_ITER;
}

// One edge of the routing graph: source element number, target element
// number (both without bit 31), purely-redundant flag. A fan-out iterator
// reads the target in the second word, a fan-in iterator the source in the
// first.
struct DYGR_ROUTE_EDGE {
    std::uint32_t element;
    std::uint32_t target;
    std::uint32_t purely_redundant;
};
static_assert(sizeof(DYGR_ROUTE_EDGE) == 12, "edge record is three words");

// Where a fan-out iterator takes its fan-outs from.
enum DYGR_FANOUT_MODE : int {
    DYGR_FANOUT_MODE_ELEMENT = 0,       // the element's own fan-out list
    DYGR_FANOUT_MODE_OFFSETS = 1,       // offset array plus base
    DYGR_FANOUT_MODE_HIER_OFFSETS = 2,  // offset array plus base, boundary nodes pushed up
    DYGR_FANOUT_MODE_TEMPLATE = 3,      // template graph
};

struct DYGR_ROUTE_FANOUT_ITERATOR_FIELDS {
    int m_mode = DYGR_FANOUT_MODE_ELEMENT;
    const DYGR_ROUTE_ELEMENT* m_element = nullptr;
    std::uint32_t m_index = 0;
    const std::int32_t* m_offsets = nullptr;                    // modes 1 and 2
    std::uint32_t m_base = 0;                                   // modes 1 and 2
    std::uint32_t m_local_node_count = 0;                       // mode 2
    const DYGR_ROUTE_ELEMENT_UDM_HIER* m_hier = nullptr;        // mode 2
    const DYGR::UDM_TEMPLATE_GRAPH_ITER* m_template = nullptr;  // mode 3
    bool m_is_end = true;
};
