#pragma once
// Routing-graph library: the device's routing graph (elements and edges in
// flat arrays), its die views (route, place and clock-region information,
// exclusions) and the iterators over fan-outs and fan-ins.
//
// Node id = element number; routing gid = 0x80000000 | element number. An
// element is one 16-byte record; edges are in CSR form in generation order;
// the fan-in CSR is built by transposition on first use and kept.
//
// The fan-out iterator's gid reading is in h/dygr_route_objects_sys.h and the
// fan-out edge iterator in h/dygr_route_graph_sys.h; include those to use them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "h/dygr_route_objects_detail_sys.h"
#include "suite/dev/dev_vocabulary.h"

struct DEV_DEVICE_DATA;
class DEV_ELEMENT_DESC;
class DEV_LOCATION;
class DYGR_ROUTE_GRAPH;
class DEV_DIE_INFO;

// ---- elements ---------------------------------------------------------------------

// The route node of an element; its first field is the element kind.
struct DYGR_ROUTE_NODE {
    std::uint16_t m_element = DEV_ELEMENT_INVALID;
    std::uint16_t m_x = 0;
    std::uint16_t m_y = 0;
    std::uint16_t m_index = 0;
    std::uint32_t m_fanout_begin = 0;  // first edge in the graph's fan-out array
    std::uint8_t m_z = 0;
    std::uint8_t m_length = 0;
    std::uint8_t m_dir_flags = 0;  // bits 0..2 direction, then the flags below
    std::uint8_t m_delay_class = 0;

    static constexpr std::uint8_t DIRECTION_MASK = 0x07;
    static constexpr std::uint8_t FLAG_VELP_CAPABLE = 0x08;
    static constexpr std::uint8_t FLAG_CLOCK = 0x10;
    static constexpr std::uint8_t FLAG_PIN = 0x20;
    // A sector clock mux on the row side of its region's clock-pulse block
    // (the pulse output can drive the clock from there on).
    static constexpr std::uint8_t FLAG_PULSE_CAPABLE = 0x40;
};
static_assert(sizeof(DYGR_ROUTE_NODE) == 16, "a routing element is 16 bytes");

class DYGR_ROUTE_FANOUT_ITERATOR;

class DYGR_ROUTE_ELEMENT : public DYGR_ROUTE_NODE {
public:
    DEV_ELEMENT_ENUM get_element_enum() const { return static_cast<DEV_ELEMENT_ENUM>(m_element); }
    const DYGR_ROUTE_NODE* get_route_node() const { return this; }
    // Lower-left corner of the element's span.
    int get_x() const { return m_x; }
    int get_y() const { return m_y; }
    int get_z() const { return m_z; }
    int get_index() const { return m_index; }
    int get_length() const { return m_length; }
    int get_direction() const { return m_dir_flags & DIRECTION_MASK; }
    int get_delay_class() const { return m_delay_class; }
    bool is_velp_capable() const { return (m_dir_flags & FLAG_VELP_CAPABLE) != 0; }
    bool is_clock() const { return (m_dir_flags & FLAG_CLOCK) != 0; }
    bool is_pin() const { return (m_dir_flags & FLAG_PIN) != 0; }
    bool is_pulse_capable() const { return (m_dir_flags & FLAG_PULSE_CAPABLE) != 0; }
    // 0 for pins, local lines and clock elements; 1 for wires up to length
    // 4, 2 for longer ones.
    int get_metal_layer_slow_method() const;

    // The graph holding the element and the element's node id in it.
    const DYGR_ROUTE_GRAPH* get_graph() const;
    std::uint32_t get_node_id() const;

    std::uint32_t get_fanout_size() const;
    // Routing gid of fan-out index; the stand-in graph has no purely
    // redundant edges, so this is the plain fan-out list.
    std::uint32_t get_fanout_incl_purely_redundant_edges(std::uint32_t index) const;
    DYGR_ROUTE_FANOUT_ITERATOR begin_real_fanout() const;
    DYGR_ROUTE_FANOUT_ITERATOR end_real_fanout() const;
};
static_assert(sizeof(DYGR_ROUTE_ELEMENT) == 16, "a routing element is 16 bytes");

// Outside hooks of the user-defined routing models (modes 2 and 3 of the
// fan-out iterator). The stand-in graph is flat; these hold tables that
// hand-made iterators use.
class DYGR_ROUTE_ELEMENT_UDM_HIER {
public:
    void set_boundary_node(std::uint32_t local_node, std::uint32_t parent_node);
    // Node of the parent graph that a boundary node stands for
    // (0x7FFFFFFF when the table has none).
    std::uint32_t push_boundary_node_up_hierarchy(std::uint32_t local_node) const;

private:
    std::map<std::uint32_t, std::uint32_t> m_up;
};

namespace DYGR {
class UDM_TEMPLATE_GRAPH_ITER {
public:
    explicit UDM_TEMPLATE_GRAPH_ITER(std::vector<std::uint32_t> targets = {}) : m_targets(std::move(targets)) {}
    // Node id that template edge index leads to (0x7FFFFFFF beyond the table).
    std::uint32_t follow_to_node_id(std::uint32_t index) const;
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_targets.size()); }

private:
    std::vector<std::uint32_t> m_targets;
};
}  // namespace DYGR

// Fan-out iterator of a routing element. Mode 0 reads the element's fan-out
// list; modes 1 to 3 (user-defined routing models) exist only for hand-made
// iterators.
class DYGR_ROUTE_FANOUT_ITERATOR : public DYGR_ROUTE_FANOUT_ITERATOR_FIELDS {
public:
    DYGR_ROUTE_FANOUT_ITERATOR() = default;
    // Mode 0 over an element's fan-outs [index, count).
    static DYGR_ROUTE_FANOUT_ITERATOR over_element(const DYGR_ROUTE_ELEMENT* element, std::uint32_t index,
                                                   std::uint32_t count);
    // Hand-made iterator of any mode; `count` fan-outs from `index`.
    static DYGR_ROUTE_FANOUT_ITERATOR hand_made(int mode, const DYGR_ROUTE_ELEMENT* element, std::uint32_t index,
                                                std::uint32_t count, const std::int32_t* offsets, std::uint32_t base,
                                                std::uint32_t local_node_count, const DYGR_ROUTE_ELEMENT_UDM_HIER* hier,
                                                const DYGR::UDM_TEMPLATE_GRAPH_ITER* templ);

    // Routing gid of the current fan-out (h/dygr_route_objects_sys.h).
    std::uint32_t get_fanout_gid() const;
    std::uint32_t operator*() const;

    DYGR_ROUTE_FANOUT_ITERATOR& operator++();
    bool operator==(const DYGR_ROUTE_FANOUT_ITERATOR& o) const;
    bool operator!=(const DYGR_ROUTE_FANOUT_ITERATOR& o) const { return !(*this == o); }

private:
    std::uint32_t m_count = 0;
};

// ---- graph -----------------------------------------------------------------------

class DYGR_ROUTE_GRAPH {
public:
    DYGR_ROUTE_GRAPH() = default;
    ~DYGR_ROUTE_GRAPH();
    DYGR_ROUTE_GRAPH(const DYGR_ROUTE_GRAPH&) = delete;
    DYGR_ROUTE_GRAPH& operator=(const DYGR_ROUTE_GRAPH&) = delete;

    std::uint32_t get_node_count() const { return m_node_count; }
    std::uint32_t size() const { return m_node_count; }
    std::uint64_t get_edge_count() const { return m_fanout.size(); }
    // Null beyond the node count.
    const DYGR_ROUTE_ELEMENT* get_dygr_route_element(std::uint32_t node) const {
        return node < m_node_count ? &m_elements[node] : nullptr;
    }

    std::uint32_t get_fanout_size(std::uint32_t node) const {
        return m_elements[node + 1].m_fanout_begin - m_elements[node].m_fanout_begin;
    }
    // The stand-in graph carries no purely redundant edges.
    bool has_purely_redundant_edges() const { return false; }
    std::uint32_t get_fanout_size_incl_purely_redundant_edges(std::uint32_t node) const {
        return get_fanout_size(node);
    }
    std::uint32_t get_fanout_node(std::uint32_t node, std::uint32_t i) const {
        return m_fanout[m_elements[node].m_fanout_begin + i];
    }
    const std::uint32_t* fanout_begin(std::uint32_t node) const {
        return m_fanout.data() + m_elements[node].m_fanout_begin;
    }
    const std::uint32_t* fanout_end(std::uint32_t node) const {
        return m_fanout.data() + m_elements[node + 1].m_fanout_begin;
    }

    // Fan-ins in ascending source order (built on first use, again after a
    // release).
    std::uint32_t get_fanin_size(std::uint32_t node) const;
    std::uint32_t get_fanin_node(std::uint32_t node, std::uint32_t i) const;
    const std::uint32_t* fanin_begin(std::uint32_t node) const;
    const std::uint32_t* fanin_end(std::uint32_t node) const;
    bool has_fanin() const { return m_fanin_built.load(std::memory_order_acquire); }
    void build_fanin() const;
    // Frees the fan-ins (the next use builds them again). Only between
    // uses: no fan-in pointer or size taken before may be used after it.
    void release_fanin() const;

    // User-defined routing models: the flat stand-in graph has none.
    const std::int32_t* get_udm_fanout_offsets(std::uint32_t) const { return nullptr; }
    std::uint32_t get_udm_fanout_base(std::uint32_t) const { return 0; }
    std::uint32_t get_udm_hier_fanout_count(std::uint32_t) const { return 0; }

    // Bytes held by elements and edges (and fan-ins when built).
    std::size_t get_memory_bytes() const;
    // FNV-1a over elements and edges; equal graphs hash equal.
    std::uint64_t hash() const;

    // Stand-in: takes the elements (node count + 1 records, the last one the
    // sentinel whose fan-out begin is the edge count) and the fan-out array.
    void adopt(std::vector<DYGR_ROUTE_ELEMENT>&& elements, std::vector<std::uint32_t>&& fanout);
    // Graph owning an element record (null for a foreign pointer).
    static const DYGR_ROUTE_GRAPH* graph_of(const DYGR_ROUTE_ELEMENT* element);

private:
    std::vector<DYGR_ROUTE_ELEMENT> m_elements;
    std::vector<std::uint32_t> m_fanout;
    std::uint32_t m_node_count = 0;
    mutable std::mutex m_fanin_mutex;
    mutable std::atomic<bool> m_fanin_built{false};
    // Where a node's fan-ins start: the start of its group of 16 nodes plus
    // a 16-bit offset in the group (2.25 bytes a node instead of 4); a graph
    // with a group of more than 65 535 fan-ins keeps the full starts.
    static constexpr unsigned FANIN_GROUP_BITS = 4;
    std::uint32_t fanin_start(std::uint32_t node) const {
        return m_fanin_wide.empty() ? m_fanin_group[node >> FANIN_GROUP_BITS] + m_fanin_offset[node]
                                    : m_fanin_wide[node];
    }
    mutable std::vector<std::uint32_t> m_fanin_group;
    mutable std::vector<std::uint16_t> m_fanin_offset;
    mutable std::vector<std::uint32_t> m_fanin_wide;
    mutable std::vector<std::uint32_t> m_fanin;
};

// Iterator over the fan-out or fan-in edges of one element, yielding edge
// records (fan-out: {element, target, 0}; fan-in: {source, element, 0}).
class DYGR_ROUTE_GID_EDGE_ITERATOR {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DYGR_ROUTE_EDGE;
    using difference_type = std::ptrdiff_t;
    using pointer = const DYGR_ROUTE_EDGE*;
    using reference = DYGR_ROUTE_EDGE;

    DYGR_ROUTE_GID_EDGE_ITERATOR() = default;
    DYGR_ROUTE_GID_EDGE_ITERATOR(const std::uint32_t* pos, std::uint32_t node, bool fanin)
        : m_pos(pos), m_node(node), m_fanin(fanin) {}

    DYGR_ROUTE_EDGE operator*() const {
        return m_fanin ? DYGR_ROUTE_EDGE{*m_pos, m_node, 0} : DYGR_ROUTE_EDGE{m_node, *m_pos, 0};
    }
    // The neighbour's element number.
    std::uint32_t neighbour() const { return *m_pos; }
    DYGR_ROUTE_GID_EDGE_ITERATOR& operator++() {
        ++m_pos;
        return *this;
    }
    DYGR_ROUTE_GID_EDGE_ITERATOR operator++(int) {
        DYGR_ROUTE_GID_EDGE_ITERATOR before = *this;
        ++m_pos;
        return before;
    }
    bool operator==(const DYGR_ROUTE_GID_EDGE_ITERATOR& o) const { return m_pos == o.m_pos; }
    bool operator!=(const DYGR_ROUTE_GID_EDGE_ITERATOR& o) const { return m_pos != o.m_pos; }

private:
    const std::uint32_t* m_pos = nullptr;
    std::uint32_t m_node = 0;
    bool m_fanin = false;
};

// ---- clock regions -----------------------------------------------------------------

class DYGR_CLOCK_REGION {
public:
    DYGR_CLOCK_REGION() = default;
    DYGR_CLOCK_REGION(int type, int index, int x1, int y1, int x2, int y2)
        : m_type(type), m_index(index), m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2) {}
    int get_type() const { return m_type; }
    int get_index() const { return m_index; }
    // Corners are inside the region.
    std::pair<int, int> get_lower_left_corner() const { return {m_x1, m_y1}; }
    std::pair<int, int> get_upper_right_corner() const { return {m_x2, m_y2}; }
    bool contains(int x, int y) const { return x >= m_x1 && x <= m_x2 && y >= m_y1 && y <= m_y2; }

private:
    int m_type = 0;
    int m_index = 0;
    int m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};

class DYGR_CLOCK_REGION_INFO {
public:
    explicit DYGR_CLOCK_REGION_INFO(const DEV_DEVICE_DATA* data) : m_data(data) {}
    // Regions of one type in list order (empty for other types).
    std::vector<DYGR_CLOCK_REGION> get_clock_region_list(int type) const;
    // Index of the region of the type containing (x, y), -1 when none.
    int find_region(int type, int x, int y) const;

private:
    const DEV_DEVICE_DATA* m_data;
};

// ---- every routing gid ------------------------------------------------------------

// The routing gids 0x80000000 | n for the nodes n of a graph, ascending.
class DYGR_ROUTE_GID_RANGE {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = DEV_GID;
        using difference_type = std::ptrdiff_t;
        using pointer = const DEV_GID*;
        using reference = DEV_GID;
        iterator() = default;
        explicit iterator(std::uint32_t node) : m_node(node) {}
        DEV_GID operator*() const { return 0x80000000u | m_node; }
        iterator& operator++() {
            ++m_node;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++m_node;
            return before;
        }
        bool operator==(const iterator& o) const { return m_node == o.m_node; }
        bool operator!=(const iterator& o) const { return m_node != o.m_node; }

    private:
        std::uint32_t m_node = 0;
    };
    explicit DYGR_ROUTE_GID_RANGE(std::uint32_t count) : m_count(count) {}
    iterator begin() const { return iterator(0); }
    iterator end() const { return iterator(m_count); }
    std::uint32_t size() const { return m_count; }

private:
    std::uint32_t m_count;
};

// ---- route information ------------------------------------------------------------

class DYGR_ROUTE_INFO {
public:
    using FANOUT_GID_ITERATOR = DYGR_ROUTE_GID_EDGE_ITERATOR;
    using FANIN_GID_ITERATOR = DYGR_ROUTE_GID_EDGE_ITERATOR;

    explicit DYGR_ROUTE_INFO(const DEV_DEVICE_DATA* data) : m_data(data) {}
    virtual ~DYGR_ROUTE_INFO();

    // Graph type 0 is the device's routing graph; there is no other.
    const DYGR_ROUTE_GRAPH* get_route_graph(int graph_type = 0) const;
    std::uint32_t get_node_count() const;
    int get_nx() const;
    int get_ny() const;

    // gid = 0x80000000 | node; the illegal gid for nodes beyond the graph.
    DEV_GID get_global_id(int die, std::uint32_t node) const;
    DEV_GID get_global_id(std::uint32_t node) const { return get_global_id(0, node); }
    // Node id of a routing gid, 0xFFFFFFFF when the gid names no element.
    std::uint32_t get_node_id(DEV_GID gid) const;
    // The typed forms of the two above, which the device model uses itself.
    DEV_ROUTE_GID get_route_gid(DEV_ROUTE_NODE node) const;
    DEV_ROUTE_NODE get_route_node(DEV_ROUTE_GID gid) const;
    // Element of a gid (bit 31 set or not); null when none.
    const DYGR_ROUTE_ELEMENT* get_route_element(DEV_GID gid) const;
    DEV_ELEMENT_ENUM get_dev_element_from_gid(DEV_GID gid) const;

    // Fan-out and fan-in edges of an element (gid with or without bit 31);
    // an empty range for a gid without element.
    FANOUT_GID_ITERATOR begin_fanout_gids(DEV_GID gid) const;
    FANOUT_GID_ITERATOR end_fanout_gids(DEV_GID gid) const;
    FANIN_GID_ITERATOR begin_fanin_gids(DEV_GID gid) const;
    FANIN_GID_ITERATOR end_fanin_gids(DEV_GID gid) const;

    // Top-level graph of the edge from one element to another, computed from
    // their kinds: the same graph when both agree, else clock (1) when either
    // is a clock element, else core fabric (2): an edge between a dedicated
    // and a core element is a CRF edge. 0 when either names no element.
    int get_top_level_graph_from_edge(DEV_GID from, DEV_GID to, int die = 0) const;

    // Block pins: port type 1 in, 2 out, 3 either; illegal gid when none.
    DEV_GID get_block_icd_port_gid(DEV_GID block, int port_type, const char* name) const;
    std::vector<std::string> get_block_port_names(DEV_GID block, int port_type) const;
    // Whether an element is a block pin; then its block, port type and name.
    bool get_port_info(DEV_GID gid, DEV_GID* block, int* port_type, std::string* name) const;
    // The pin's name in capitals ("LEIME0[3]", "LABOUTT[6]"), the form the
    // fitter's port names are read from; false for an element that is no
    // block pin.
    bool get_port_name(DEV_GID gid, std::string* name) const;
    // Block of the tile an element sits in (illegal gid when none).
    DEV_GID get_blc_place_block_gid(DEV_GID gid) const;

    // "<WIRE>_X<x>_Y<y>_N<z>_I<i>"; R<n>/C<n> for wires of length n.
    virtual std::string get_name(DEV_GID gid) const;
    // Inverse of get_name; illegal gid when the name names no element.
    virtual DEV_GID find_gid(const std::string& name) const;
    DEV_GID get_gid(DEV_ELEMENT_ENUM element, int x, int y, int z, int index) const;

    // Routing gids of one kind in gid order, and their count.
    const std::vector<DEV_GID>& gids(DEV_ELEMENT_ENUM element) const;
    std::uint32_t get_element_count(DEV_ELEMENT_ENUM element) const;

    // Interconnect registers: capable elements and the pulse mux clocking them.
    bool is_velp_capable(DEV_GID gid) const;
    DEV_GID get_velp_clock_mux_gid(DEV_GID gid) const;
    // Sector clock muxes that a clock-pulse block's output can drive: of the
    // three between a spine and its row clocks, the last two.
    bool is_pulse_capable(DEV_GID gid) const;

    // Delays in ps by corner (index into the part's timing models).
    int get_delay_ps(DEV_GID gid, int corner) const;
    int get_switch_delay_ps(int corner) const;

    // ---- every element, pins by kind and index, extents, targets ----
    // Every routing gid of the die, in gid order.
    DYGR_ROUTE_GID_RANGE gids() const;
    // The block pin that elements of a kind and index are on the device's
    // tile types (the first tile type in table order with such a pin): the
    // owning block's element, its port type (1 in, clock pins too; 2 out) and
    // the pin's name. False for elements that are no block pin.
    bool get_port_owner(DEV_ELEMENT_ENUM element, int index, DEV_ELEMENT_ENUM* owner, int* port_type,
                        std::string* name) const;
    // "<block type>.<pin name>" of such a pin ("LAB.leima[3]"); false otherwise.
    bool get_port_label(DEV_ELEMENT_ENUM element, int index, std::string* label) const;
    // Last column and last row of the grid.
    int get_x_extent() const;
    int get_y_extent() const;
    // Logic-element input muxes: the data input pins ("leim...") of LAB-kind
    // blocks. False for a gid without element.
    bool is_target(DEV_GID gid) const;
    // ---- end of every element, pins by kind and index, extents, targets ----

private:
    const DEV_DEVICE_DATA* m_data;
    mutable std::mutex m_gids_mutex;
    mutable std::map<DEV_ELEMENT_ENUM, std::unique_ptr<std::vector<DEV_GID>>> m_gids_by_element;
};

// ---- place information ------------------------------------------------------------

class DYGR_PLACE_INFO;

// A location of the place information as an object: a block, or a site
// whose parent is its block. A value; an invalid one names no location.
class DYGR_PLACE_LOCATION {
public:
    DYGR_PLACE_LOCATION() = default;
    DYGR_PLACE_LOCATION(const DYGR_PLACE_INFO* place, DEV_GID gid) : m_place(place), m_gid(gid) {}

    bool is_valid() const { return m_place != nullptr && m_gid != DEV_ILLEGAL_GLOBAL_ID; }
    DEV_GID get_gid() const { return m_gid; }
    int get_x() const;
    int get_y() const;
    // Sub-location of a site; -1 for a block.
    int get_z() const;
    DEV_ELEMENT_ENUM get_element() const;
    // The block of a site; an invalid location for a block.
    DYGR_PLACE_LOCATION get_parent() const;
    // A block's physical implementation (392 LAB, 393 MLAB, 1 RAM and DSP);
    // sites have none, but interconnect-register sites (401).
    DEV_PHYS_IMPL_ENUM get_phys_impl() const;
    // Whether the location can hold an atom on a site of kind: a site of
    // that kind itself, or a block with such a site (sub-location and the
    // flag are the library's and read by nobody here).
    bool can_hold(DEV_ELEMENT_ENUM kind, int sub, bool flag) const;

private:
    const DYGR_PLACE_INFO* m_place = nullptr;
    DEV_GID m_gid = DEV_ILLEGAL_GLOBAL_ID;
};

// ---- place blocks, physical implementations, block types ----------------------

class DYGR_PHYS_IMPL;

// The type of a block: a tile type, or the interconnect-register site.
class DYGR_BLOCK_TYPE {
public:
    DYGR_BLOCK_TYPE(std::string name, bool composite, bool blc_handled, std::vector<std::uint16_t> blc_re_types)
        : m_name(std::move(name)),
          m_composite(composite),
          m_blc_handled(blc_handled),
          m_blc_re_types(std::move(blc_re_types)) {}
    const std::string& get_name() const { return m_name; }
    // Has sub-blocks.
    bool is_composite() const { return m_composite; }
    // The block's connections are its own routing elements (LAB-kind blocks).
    bool is_blc_handled() const { return m_blc_handled; }
    // The element kinds of those routing elements, ascending.
    const std::vector<std::uint16_t>& get_blc_re_types() const { return m_blc_re_types; }

private:
    std::string m_name;
    bool m_composite;
    bool m_blc_handled;
    std::vector<std::uint16_t> m_blc_re_types;
};

// One sub-block of a physical implementation: a site of the tile.
class DYGR_BLK_SUBBLOCK_INFO {
public:
    DYGR_BLK_SUBBLOCK_INFO(std::string name, DEV_ELEMENT_ENUM element, const DYGR_PHYS_IMPL* impl);
    const std::string& get_name() const { return m_name; }
    DEV_ELEMENT_ENUM get_element_enum() const { return m_element; }
    // DEV_PHYS_IMPL_NONE for a site without physical implementation.
    DEV_PHYS_IMPL_ENUM get_phys_impl_enum() const;
    // Null for a site without physical implementation.
    const DYGR_PHYS_IMPL* get_phys_impl() const { return m_impl; }

private:
    std::string m_name;
    DEV_ELEMENT_ENUM m_element;
    const DYGR_PHYS_IMPL* m_impl;
};

// How a block is built: one per tile type with a block, and the
// interconnect-register site's (kind 401, no sub-blocks).
class DYGR_PHYS_IMPL {
public:
    DYGR_PHYS_IMPL(std::string name, DEV_PHYS_IMPL_ENUM kind, const DYGR_BLOCK_TYPE* type, std::uint32_t port_infos)
        : m_name(std::move(name)), m_kind(kind), m_type(type), m_port_infos(port_infos) {}
    const std::string& get_name() const { return m_name; }
    DEV_PHYS_IMPL_ENUM get_phys_impl_enum() const { return m_kind; }
    const DYGR_BLOCK_TYPE* get_block_type() const { return m_type; }
    std::uint32_t get_num_subblocks() const { return static_cast<std::uint32_t>(m_subblocks.size()); }
    std::uint32_t get_num_port_infos() const { return m_port_infos; }
    // By sub-location; null beyond the count.
    const DYGR_BLK_SUBBLOCK_INFO* get_subblock_info(std::uint32_t z) const {
        return z < m_subblocks.size() ? &m_subblocks[z] : nullptr;
    }
    void add_subblock(DYGR_BLK_SUBBLOCK_INFO info) { m_subblocks.push_back(std::move(info)); }

private:
    std::string m_name;
    DEV_PHYS_IMPL_ENUM m_kind;
    const DYGR_BLOCK_TYPE* m_type;
    std::uint32_t m_port_infos;
    std::vector<DYGR_BLK_SUBBLOCK_INFO> m_subblocks;
};

// A place block: a tile's block (level 0, z 0, no parent) or one of its
// sites (level 1, z = sub-location, parent = the tile's block). Sites have
// no physical implementation, but interconnect-register sites (401).
class DYGR_PLACE_BLOCK {
public:
    DYGR_PLACE_BLOCK(const DYGR_PLACE_INFO* place, DEV_GID gid, const DYGR_PLACE_BLOCK* parent,
                     const DYGR_PHYS_IMPL* impl);
    DEV_GID get_id() const { return m_gid; }
    std::string get_name() const;
    int get_level() const { return m_parent ? 1 : 0; }
    int get_z() const;
    DEV_ELEMENT_ENUM get_element_enum() const;
    const DYGR_PLACE_BLOCK* get_parent() const { return m_parent; }
    bool has_subblocks() const;
    const DYGR_PHYS_IMPL* get_phys_impl() const { return m_impl; }
    // ---- chip-model locations ----
    // The block's position among the place blocks of its tile as
    // DYGR_PLACE_INFO::get_block_ids lists them: 0 for the tile's block,
    // 1 + sub-location for a site. A chip-model location names a block by it.
    int get_block_index() const { return m_parent ? 1 + get_z() : 0; }
    // ---- end chip-model locations ----
    // ---- block coordinates (hold repair) ----
    // The tile of the block (a site's: its own, the block's).
    int get_x() const;
    int get_y() const;
    // ---- end block coordinates ----

private:
    const DYGR_PLACE_INFO* m_place;
    DEV_GID m_gid;
    const DYGR_PLACE_BLOCK* m_parent;
    const DYGR_PHYS_IMPL* m_impl;
};

class DYGR_PLACE_INFO {
public:
    explicit DYGR_PLACE_INFO(const DEV_DEVICE_DATA* data) : m_data(data), m_regions(data) {}

    int get_nx() const;
    int get_ny() const;
    std::uint32_t get_gid_count() const;

    // The block covering (x, y) followed by its sites when the block sits at
    // (x, y); empty when the tile has no block.
    std::vector<DEV_GID> get_block_ids(int x, int y) const;
    DEV_GID get_block_at(int x, int y) const;
    bool is_block(DEV_GID gid) const;
    // A site's block, a block itself; illegal gid when none.
    DEV_GID get_block_gid(DEV_GID gid) const;
    DEV_GID get_top_level_block(DEV_GID gid) const { return get_block_gid(gid); }
    DEV_ELEMENT_ENUM get_element(DEV_GID gid) const;
    // x, y and sub-location (-1 for a block).
    int get_x(DEV_GID gid) const;
    int get_y(DEV_GID gid) const;
    int get_sub(DEV_GID gid) const;
    bool get_location(DEV_GID gid, DEV_LOCATION* location) const;
    // The location object of a place gid; invalid when the gid names none.
    DYGR_PLACE_LOCATION get_location_object(DEV_GID gid) const;
    const std::string& get_block_type_name(DEV_GID gid) const;
    int get_sub_count(DEV_GID block) const;

    // Site of (x, y, sub); with an element, the site must be of it (a block
    // element asks for the block at (x, y)).
    DEV_GID get_site_gid(int x, int y, int sub) const;
    DEV_GID get_gid(DEV_ELEMENT_ENUM element, int x, int y, int z) const;
    // "<ELEMENT>_X<x>Y<y>N<sub>" for sites, "<TYPE>_X<x>Y<y>" for blocks.
    std::string get_name(DEV_GID gid) const;
    // Place gids of an element kind, in gid order.
    std::vector<DEV_GID> gids(DEV_ELEMENT_ENUM element) const;
    // Integer property of a location: 162 is the pad of an I/O site (its
    // buffers and registers share it); -1 when the location has none.
    int get_int_property(DEV_GID gid, int property) const;

    DYGR_CLOCK_REGION_INFO* get_clock_region_info() const { return &m_regions; }
    const DEV_DEVICE_DATA* data() const { return m_data; }

    // ---- place blocks ----
    // The block of a place gid; null for an id naming none. Made on first
    // use and kept with the device.
    const DYGR_PLACE_BLOCK* get_block(DEV_GID gid) const;
    // ---- end of place blocks ----

    // ---- place blocks of atom locations (hold repair) ----
    // An atom's location index: a place gid (site or block), or, with the
    // top bit set, a routing element's gid (an interconnect register on
    // it). has_place_block: whether the location lies in a block (a routing
    // element: the block of its tile); get_place_block gives that block
    // (null when none).
    bool has_place_block(DEV_GID location) const;
    const DYGR_PLACE_BLOCK* get_place_block(DEV_GID location) const;
    // ---- end place blocks of atom locations ----

private:
    const DEV_DEVICE_DATA* m_data;
    mutable DYGR_CLOCK_REGION_INFO m_regions;
};

// ---- exclusions ------------------------------------------------------------------

class DYGR_BLACKLISTING {
public:
    bool is_blacklisted(DEV_GID gid) const { return m_gids.count(gid) != 0; }
    void add(DEV_GID gid) { m_gids.insert(gid); }
    void remove(DEV_GID gid) { m_gids.erase(gid); }
    void clear() { m_gids.clear(); }
    std::size_t size() const { return m_gids.size(); }

private:
    std::set<DEV_GID> m_gids;
};

class DYGR_DIE_INFO;

class DYGR_BLACKLISTING_LOADER {
public:
    // Makes the die's exclusion set from the setting suite_blacklist_gids
    // (gids separated by blanks or commas) plus the gids added by the test API.
    static void setup_blacklisting(DYGR_DIE_INFO* die);
};

// ---- die ---------------------------------------------------------------------------

class DYGR_DIE_INFO {
public:
    DYGR_DIE_INFO(const DEV_DEVICE_DATA* data, DEV_DIE_INFO* die);

    DYGR_ROUTE_INFO* get_route_info() const { return m_route.get(); }
    DYGR_PLACE_INFO* get_place_info() const { return m_place.get(); }
    DEV_DIE_INFO* get_dev_die_info() const { return m_die; }
    // Null until setup_blacklisting.
    DYGR_BLACKLISTING* get_blacklisting() const { return m_blacklisting.get(); }
    // Place name for place gids, route name for routing gids.
    std::string get_alternative_name(DEV_GID gid) const;
    // Parses a site or block name ("FF_X12Y5N3", "LAB_X1Y1", "X12Y5N3", any
    // case) into its location and element; false (outputs untouched) when the
    // text names no site or block.
    bool parse_location(const std::string& text, DEV_LOCATION* location, DEV_ELEMENT_DESC* element) const;
    // The place gid of a location and element; the illegal gid when none.
    DEV_GID get_gid(const DEV_LOCATION& location, const DEV_ELEMENT_DESC& element) const;

    // ---- element lists and descriptions for the final placement checks ----
    // Fan-out and fan-in element numbers of a routing element (gid with or
    // without bit 31; the numbers come without it, callers set it), in the
    // graph's order; empty for a gid without element. The fan-in lists are
    // built once, on first use, and kept.
    std::span<const std::uint32_t> get_fanout_ids(DEV_GID gid) const;
    std::span<const std::uint32_t> get_fanin_ids(DEV_GID gid) const;
    // Description of the element at a location: the element kind of a
    // routing gid, the element of a site or block for a place gid; null when
    // the gid names nothing on the die.
    const DEV_ELEMENT_DESC* get_element_desc(DEV_GID gid) const;
    // ---- end of element lists and descriptions ----

    // Stand-in: exclusions.
    void set_blacklisting(std::unique_ptr<DYGR_BLACKLISTING> b) { m_blacklisting = std::move(b); }
    std::set<DEV_GID>& extra_blacklist() { return m_extra_blacklist; }

private:
    const DEV_DEVICE_DATA* m_data;
    std::unique_ptr<DYGR_ROUTE_INFO> m_route;
    std::unique_ptr<DYGR_PLACE_INFO> m_place;
    DEV_DIE_INFO* m_die;
    std::unique_ptr<DYGR_BLACKLISTING> m_blacklisting;
    std::set<DEV_GID> m_extra_blacklist;
};

// The routing-graph library's mode: 0 the device graph, 1 to 3 user-defined
// routing models. A world value, 0 unless a test sets it.
class DYGR_SINGLETON_MANAGER {
public:
    static int get_mode();
    static void set_mode(int mode);
    static bool get_is_udm_mode() {
        int m = get_mode();
        return m >= 1 && m <= 3;
    }
};
