#pragma once
// The arrays of one device: what the generator and the test API's
// DEVICE_BUILDER fill, and what every device and routing-graph view reads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"

// A block pin of a tile type. Pins of a block are consecutive routing
// elements starting at the block's first pin node, in this order.
struct DEV_TILE_PIN {
    std::string name;              // "leima[3]"
    int port_type = DYGR_PORT_IN;  // 1 in (clock pins too), 2 out
    DEV_ELEMENT_ENUM kind = DEV_ELEMENT_INVALID;
    std::uint16_t index = 0;
};

// The pin table of a tile template: which block pin serves a port of a site
// (by sub-location), and which links inside the block need no routing
// element. Every pin listed for (site, port) can serve any index of that
// port; distinct nets take distinct pins.
enum class DEV_SITE_PORT : std::uint8_t {
    DATA,    // LUT and block data inputs (an ALE's eight shared pins)
    DIRECT,  // a register's data from outside its ALE
    CLOCK,
    ENABLE,
    ACLR,
    SCLR,
    OE,   // output enable of an output buffer
    OUT,  // the site's output leaves the block through the pin
};

struct DEV_PIN_SERVICE {
    std::uint16_t sub = 0;
    DEV_SITE_PORT port = DEV_SITE_PORT::DATA;
    std::uint16_t pin = 0;  // position in DEV_TILE_TYPE::pins
};

// The output of site from_sub reaches port of site to_sub inside the block.
struct DEV_BLOCK_LINK {
    std::uint16_t from_sub = 0;
    std::uint16_t to_sub = 0;
    DEV_SITE_PORT port = DEV_SITE_PORT::DATA;
};

struct DEV_TILE_TYPE {
    std::string name;                                      // block type name: LAB, IO, ...
    DEV_ELEMENT_ENUM block_element = DEV_ELEMENT_INVALID;  // none: the tile has no block
    DEV_PHYS_IMPL_ENUM block_impl = DEV_PHYS_IMPL_NONE;
    int height = 1;
    std::vector<DEV_ELEMENT_ENUM> site_elements;  // by sub-location
    std::vector<DEV_TILE_PIN> pins;
    std::unordered_map<std::string, int> pin_by_name;
    int pad_count = 0;   // I/O: pads per block
    int pad_stride = 0;  // sub-locations per pad
    int pad_first = 0;   // sub-location of the first pad site

    std::vector<DEV_PIN_SERVICE> services;  // by (sub, port, pin)
    std::vector<DEV_BLOCK_LINK> links;      // by (from, to, port)
    // Input pins hanging from the same local lines form a line class: a
    // class carries at most as many distinct signals as it has lines.
    // By pin, -1 for none (outputs, clocks, hand-made types, blocks
    // spanning tiles); lines per class.
    std::vector<std::int16_t> pin_line_class;
    std::vector<std::uint16_t> line_class_lines;

    void index_pins() {
        pin_by_name.clear();
        for (int i = 0; i < static_cast<int>(pins.size()); ++i) pin_by_name[pins[i].name] = i;
    }
    // Positions in pins of the pins serving port of the site at sub, ascending.
    std::vector<int> pins_serving(int sub, DEV_SITE_PORT port) const;
    // The sites at sub a pin serves through port (an output pin: its drivers).
    std::vector<int> sites_served(int pin, DEV_SITE_PORT port) const;
    bool is_block_link(int from_sub, int to_sub, DEV_SITE_PORT port) const;
    // Register sites past the ALEs hold interconnect registers.
    bool is_velp_site(std::size_t sub) const {
        const std::size_t ale_lut = sub / 6u * 6u;
        const bool in_ale = ale_lut < site_elements.size() && (site_elements[ale_lut] == DEV_ELEMENT_LCELL_COMB ||
                                                               site_elements[ale_lut] == DEV_ELEMENT_LUTRAM);
        return sub < site_elements.size() && site_elements[sub] == DEV_ELEMENT_FF && !in_ale;
    }
};

struct DEV_DEVICE_DATA {
    DEV_PART_RECORD part;
    int nx = 0;
    int ny = 0;

    // Tiles (index x * ny + y).
    std::vector<DEV_TILE_TYPE> tile_types;
    std::vector<std::uint8_t> tile_type;        // index into tile_types
    std::vector<DEV_GID> tile_block;            // block covering the tile, illegal when none
    std::vector<std::uint32_t> tile_first_pin;  // node of the first pin of the tile's block, or ~0

    // Place gids, dense, ordered by (x, y, block then sub-location).
    std::vector<std::uint16_t> gid_x;
    std::vector<std::uint16_t> gid_y;
    std::vector<std::uint16_t> gid_sub;  // 0xFFFF for a block
    std::vector<std::uint16_t> gid_element;
    std::vector<DEV_GID> gid_block;  // the block of a site; a block's own gid

    // Routing graph and its lookup by tile: the elements whose (x, y) is a
    // tile are tile_order[tile_first_node[t] .. tile_first_node[t + 1]) (the
    // node ids themselves when tile_order is empty).
    std::unique_ptr<DYGR_ROUTE_GRAPH> graph;
    std::vector<std::uint32_t> tile_first_node;
    std::vector<std::uint32_t> tile_order;
    std::vector<std::uint32_t> element_count;  // routing elements per kind
    // Wire kinds by axis and length, for names R<n> / C<n>.
    std::unordered_map<int, DEV_ELEMENT_ENUM> h_wire_by_length;
    std::unordered_map<int, DEV_ELEMENT_ENUM> v_wire_by_length;

    std::vector<DYGR_CLOCK_REGION> clock_regions;
    std::vector<DEV_PAD> pads;
    std::vector<std::uint32_t> tile_first_pad;  // per tile, ~0 when none

    std::vector<DEV_ELEMENT_DESC> element_descs;  // element order
    // Integer data the descriptions get in finish(), for elements present.
    std::map<DEV_ELEMENT_ENUM, std::map<int, int>> element_data;
    std::vector<std::int16_t> element_desc_index;  // by element, -1 when none

    // Delays: [delay class][corner] in ps, switch delay per corner.
    std::vector<std::string> delay_class_names;
    std::vector<std::vector<int>> delay_ps;
    std::vector<int> switch_ps;
    // Delay of an element kind, ps per corner: the routing elements' and
    // those of elements off the graph (clock-path elements).
    std::map<DEV_ELEMENT_ENUM, std::vector<int>> element_delay_ps;
    // Cell arcs by name ("LCELL_COMB", "FF_TCO", ...), ps per corner.
    std::map<std::string, std::vector<int>> cell_delay_ps;
    // ---- speed grades ----
    // The architecture's factor of each speed grade on its delays; the
    // delays above are at the part's own grade. A corner a delay class does
    // not have holds DEV_DELAY_MISSING.
    static constexpr int DEV_DELAY_MISSING = -1;
    std::map<int, double> speed_scale;
    // ---- end speed grades ----

    std::uint32_t tile_index(int x, int y) const {
        return static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(ny) + static_cast<std::uint32_t>(y);
    }
    bool in_grid(int x, int y) const { return x >= 0 && y >= 0 && x < nx && y < ny; }
    const DEV_TILE_TYPE& type_at(int x, int y) const { return tile_types[tile_type[tile_index(x, y)]]; }
    std::uint32_t gid_count() const { return static_cast<std::uint32_t>(gid_x.size()); }

    // Appends the place gids of the block of the tile at (x, y) (the block,
    // then its sites by sub-location) and the block's pads; returns the
    // block's gid. Blocks come in (x, y) order.
    DEV_GID add_block(int x, int y);

    // Builds the element descriptions' index, the per-kind counts and, when
    // the elements are not grouped by tile, the tile order.
    void finish();
};

// Asks the kernel to back the whole 2 MiB pages of [data, data + bytes) with
// large pages (advice: nothing changes where it is refused). For arrays of
// several MiB that searches read at random: fewer TLB misses, and one page
// fault where there were 512. (Mapping the pages in by threads before the
// first write saved 2 s of a duskar_xl build's wall time for 10 s more of
// system time, so the first write maps them in.)
void dev_advise_large_pages(void* data, std::size_t bytes);

// Reserves exactly n values in an empty vector and advises large pages for
// them, before anything is written to them.
template <class T>
void dev_reserve_large(std::vector<T>* v, std::size_t n) {
    v->reserve(n);
    dev_advise_large_pages(v->data(), n * sizeof(T));
}

// A routing element record; the graph sets its fan-out begin.
inline DYGR_ROUTE_ELEMENT dev_route_element(DEV_ELEMENT_ENUM kind, int x, int y, int z, int index, int length,
                                            int direction, std::uint8_t flags, std::uint8_t delay_class) {
    DYGR_ROUTE_ELEMENT e;
    e.m_element = kind;
    e.m_x = static_cast<std::uint16_t>(x);
    e.m_y = static_cast<std::uint16_t>(y);
    e.m_z = static_cast<std::uint8_t>(z);
    e.m_index = static_cast<std::uint16_t>(index);
    e.m_length = static_cast<std::uint8_t>(length);
    e.m_dir_flags = static_cast<std::uint8_t>((direction & DYGR_ROUTE_NODE::DIRECTION_MASK) | flags);
    e.m_delay_class = delay_class;
    return e;
}

// The location parser of DEV_DIE_INFO::parse_location over a device's arrays.
bool dev_parse_location_text(const DEV_DEVICE_DATA& d, const std::string& text, DEV_LOCATION_PARSE* parse);
