#pragma once
// Fields of a routing tree (CDB_RE_ROUTING) that the system's header code
// reads. The routing-tree library builds its object on this layout; the
// views over it are in h/cdb_re_routing_sys.h.
//
// Node values: bit 31 set = a routing element (its gid); below 2^31 = a port
// id indexing port_info and ports; all ones = none (virtual source or sink).
// An interconnect register on a route is a pair of hidden port nodes (its
// data-input sink and its output source); each names the other through the
// partner delta of its port, or through m_far_partners when the ids lie
// too far apart for 16 bits.
#include <cstdint>
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_bool_vector_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_tiny_vector_sys.h"
#include "suite/sym/ksym.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_LOGICAL_PORT;

// Tag of the interconnect-register skip view; its value is never read.
struct CDB_RE_ROUTING_VELP_SKIP {};

inline constexpr std::uint32_t CDB_RE_ROUTING_NONE_VALUE = 0xFFFFFFFFu;
inline constexpr std::uint32_t CDB_RE_ROUTING_ELEMENT_BIT = 0x80000000u;
// Partner delta that sends the partner lookup to the far-partner table.
inline constexpr std::int16_t CDB_RE_ROUTING_FAR_PARTNER = -32768;

inline bool cdb_re_routing_is_element(std::uint32_t value) {
    return (value & CDB_RE_ROUTING_ELEMENT_BIT) != 0 && value != CDB_RE_ROUTING_NONE_VALUE;
}
inline bool cdb_re_routing_is_port(std::uint32_t value) { return (value & CDB_RE_ROUTING_ELEMENT_BIT) == 0; }

struct CDB_RE_ROUTING_PORT_INFO {
    std::uint32_t atom_id;
    KSYM port_type;  // namespace 8: input atom port, 9: output atom port
    std::uint16_t index;
    std::int16_t partner_delta;

    bool is_input_atom_port() const;
    bool is_output_atom_port() const;
    CDB_ATOM_LOGICAL_PORT get_logical_port() const;
};
static_assert(sizeof(CDB_RE_ROUTING_PORT_INFO) == 12, "port record is three words");

// The terminal of a port: an input terminal for an input atom port, an
// output terminal for an output atom port.
union CDB_RE_ROUTING_PORT_TERM {
    CDB_ATOM_ITERM* iterm;
    CDB_ATOM_OTERM* oterm;
};

struct CDB_RE_ROUTING_FIELDS {
    using FOREST = KGL::FOREST<int, std::uint32_t>;
    using SINK_ENTRY = KTL_TINY_VECTOR<int>;

    FOREST m_forest;
    std::vector<CDB_RE_ROUTING_PORT_INFO> port_info;
    std::vector<CDB_RE_ROUTING_PORT_TERM> ports;
    // Input terminal -> its sink nodes; misses answer the shared empty entry.
    KTL_HASH_LITE<const CDB_ATOM_ITERM*, SINK_ENTRY> m_sink_table;
    SINK_ENTRY m_empty_sink_entry;
    // Output terminal -> its source node.
    KTL_HASH_LITE<const CDB_ATOM_OTERM*, int> m_source_table;
    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    // One bit per node id; ids beyond the size are not hidden.
    KTL_BOOL_VECTOR m_hidden_nodes;
    KTL::DENSE_HASH<int, int> m_far_partners;
};
