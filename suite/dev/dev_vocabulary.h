#pragma once
// Device vocabulary: the numbers of the device libraries (device elements,
// physical implementations, location entries, enumerations of parts,
// devices, families and speed grades) with their names and behaviour.
//
// Element values the system names are fixed; values only the stand-in needs
// come from the top of the element range (below the generic element) and are
// looked up by symbol name. A value without an entry is kept and shown as
// "DEV_ELEMENT_<n>".
#include <cstddef>
#include <cstdint>

#include "h/ktl_strong_id_sys.h"

// Integer datum of a routing element kind's description: how many branches of
// one net an element of the kind may drive. LAB routing elements drive at
// most DEV_LAB_RE_FANOUT_LIMIT; every other kind its largest fan-out.
constexpr int DEV_ELEMENT_DATUM_FANOUT_LIMIT = 21;
constexpr int DEV_LAB_RE_FANOUT_LIMIT = 5;

// Device element kinds (16 bits).
enum DEV_ELEMENT_ENUM : std::uint16_t {
    DEV_ELEMENT_INVALID = 0,
    DEV_ELEMENT_RAM = 25,
    DEV_ELEMENT_LAB = 226,
    DEV_ELEMENT_RAM_BLOCK = 262,
    DEV_ELEMENT_H2 = 271,
    DEV_ELEMENT_H4 = 273,
    DEV_ELEMENT_H6 = 274,
    DEV_ELEMENT_LOCAL = 279,
    // ---- delay-chain register sites ----
    DEV_ELEMENT_DELAY_CHAIN_REG = 281,
    // ---- end delay-chain register sites ----
    DEV_ELEMENT_LAB_RE = 282,
    DEV_ELEMENT_RAM_RE = 283,
    DEV_ELEMENT_DSP_RE = 284,
    DEV_ELEMENT_V4 = 294,
    DEV_ELEMENT_V8 = 297,
    DEV_ELEMENT_GCLK = 318,
    DEV_ELEMENT_LCELL_COMB = 557,
    DEV_ELEMENT_FF = 643,
    DEV_ELEMENT_LUTRAM = 645,
    DEV_ELEMENT_IO_IBUF = 646,
    DEV_ELEMENT_IO_OBUF = 647,
    DEV_ELEMENT_IO_IREG = 653,
    DEV_ELEMENT_IO_OREG = 654,
    DEV_ELEMENT_SCLK = 659,
    DEV_ELEMENT_DSP = 1336,
    // ---- dedicated pin chains ----
    // Dedicated elements that chain walks from block ports treat specially:
    // a kind they never follow, and test-engine elements they follow only
    // when told to.
    DEV_ELEMENT_DEDICATED_BYPASS_RE = 1339,
    DEV_ELEMENT_TE_TEST_RE = 1545,
    // ---- end dedicated pin chains ----
    DEV_ELEMENT_SECTOR_CLK_GATE = 1850,
    DEV_ELEMENT_PULSE_MUX = 1929,
    DEV_ELEMENT_V1 = 3237,
    DEV_ELEMENT_H1 = 3239,
    DEV_ELEMENT_H12 = 3240,
    // Stand-in only (top of the range).
    DEV_ELEMENT_CLK_PULSE_OUTPUT = 3576,  // pulse output of a clock-pulse block
    // ---- dedicated pin chains ----
    // Single-in single-out dedicated elements between a block pin and the
    // core fabric (I/O pins, EMIF data pins).
    DEV_ELEMENT_EMIF_CTRL = 3577,  // the EMIF site of an EMIF block
    DEV_ELEMENT_EMIF_RE = 3578,    // dedicated data pin of an EMIF block
    DEV_ELEMENT_PIN_CHAIN = 3579,
    // ---- end dedicated pin chains ----
    // ---- periphery blocks with transfer sites ----
    DEV_ELEMENT_PERIPHERY_RE = 3580,
    DEV_ELEMENT_ESRAM_TRANSFER = 3581,
    DEV_ELEMENT_UIB_TRANSFER = 3582,
    DEV_ELEMENT_EMIF_TRANSFER = 3583,
    DEV_ELEMENT_ESRAM = 3584,
    DEV_ELEMENT_UIB = 3585,
    DEV_ELEMENT_EMIF = 3586,
    // ---- end periphery blocks ----
    DEV_ELEMENT_MAC = 3587,
    DEV_ELEMENT_IO = 3588,
    DEV_ELEMENT_SCLKMUX_RE = 3589,
    DEV_ELEMENT_CLK_PULSE_INPUT = 3590,
    DEV_ELEMENT_CLKBUF = 3591,
    DEV_ELEMENT_IOPLL = 3592,
    DEV_ELEMENT_PLL = 3593,
    DEV_ELEMENT_IO_OEREG = 3594,
    DEV_ELEMENT_IO_PAD = 3595,
    DEV_ELEMENT_PLL_RE = 3596,
    DEV_ELEMENT_IO_RE = 3597,
    DEV_ELEMENT_ROW_CLK = 3598,
    DEV_ELEMENT_CLK_PIN = 3599,
    // Names no element; every ordinary element is below it.
    DEV_ELEMENT_GENERIC = 3600,
    DEV_ELEMENT_MAX = 3601,
};

// Physical implementations (modes) of atoms at locations.
enum DEV_PHYS_IMPL_ENUM : std::uint32_t {
    DEV_PHYS_IMPL_NONE = 0,
    DEV_PHYS_IMPL_RAM_SLICE = 1,
    DEV_PHYS_IMPL_LAB = 392,
    DEV_PHYS_IMPL_MLAB = 393,
    DEV_PHYS_IMPL_IO_INPUT_REG = 396,
    DEV_PHYS_IMPL_IO_OUTPUT_REG = 397,
    DEV_PHYS_IMPL_IO_OE_REG = 398,
    DEV_PHYS_IMPL_VELP = 401,
};

// Entries of a DEV_LOCATION.
enum DEV_LOCATION_ENUM : std::uint32_t {
    DEV_LOCATION_X = 13,
    DEV_LOCATION_Y = 14,
    DEV_LOCATION_SUB = 15,
    DEV_LOCATION_ENUM_COUNT = 16,
};

enum DEV_FAMILY_ENUM : std::uint32_t { DEV_FAMILY_INVALID = 0 };
enum DEV_PART_ENUM : std::uint32_t { DEV_PART_INVALID = 0 };
enum DEV_DEVICE_ENUM : std::uint32_t { DEV_DEVICE_INVALID = 0 };
enum DEV_SPEED_ENUM : std::uint32_t { DEV_SPEED_INVALID = 0 };
// I/O current strengths (names: dstr_get_user_string).
enum DEV_CURRENT_STRENGTH_ENUM : std::uint32_t { DEV_CURRENT_STRENGTH_INVALID = 0 };

// Global ids: place gids have bit 31 clear, routing gids set it.
using DEV_GID = std::uint32_t;
constexpr DEV_GID DEV_ILLEGAL_GLOBAL_ID = 0xFFFFFFFFu;
constexpr DEV_GID DEV_ROUTE_GID_BIT = 0x80000000u;

inline bool dev_is_route_gid(DEV_GID gid) { return gid != DEV_ILLEGAL_GLOBAL_ID && (gid & DEV_ROUTE_GID_BIT) != 0; }
inline bool dev_is_place_gid(DEV_GID gid) { return (gid & DEV_ROUTE_GID_BIT) == 0; }

// Inside the device model a routing-graph node index and a routing element's
// gid are different kinds; the plain DEV_GID and std::uint32_t of the public
// signatures convert at those signatures (the explicit constructors, value()).
using DEV_ROUTE_NODE = KTL_STRONG_ID<struct DEV_ROUTE_NODE_TAG, std::uint32_t>;
using DEV_ROUTE_GID = KTL_STRONG_ID<struct DEV_ROUTE_GID_TAG, DEV_GID>;
inline DEV_ROUTE_GID dev_route_gid(DEV_ROUTE_NODE node) { return DEV_ROUTE_GID(node.value() | DEV_ROUTE_GID_BIT); }
// The node a routing gid (or a bare element number) names, not checked against a graph.
inline DEV_ROUTE_NODE dev_route_node(DEV_ROUTE_GID gid) { return DEV_ROUTE_NODE(gid.value() & ~DEV_ROUTE_GID_BIT); }

// Directions of routing elements.
enum DYGR_DIRECTION : std::uint8_t {
    DYGR_DIRECTION_NONE = 0,
    DYGR_DIRECTION_LEFT = 1,
    DYGR_DIRECTION_RIGHT = 2,
    DYGR_DIRECTION_UP = 3,
    DYGR_DIRECTION_DOWN = 4,
};

// Top-level routing graphs an element kind belongs to.
enum DYGR_TOP_LEVEL_GRAPH : int {
    DYGR_GRAPH_NONE = 0,
    DYGR_GRAPH_CLOCK = 1,
    DYGR_GRAPH_CORE = 2,
    DYGR_GRAPH_DEDICATED = 3,
};

// Port types of block pins (get_block_icd_port_gid).
enum DYGR_PORT_TYPE : int { DYGR_PORT_IN = 1, DYGR_PORT_OUT = 2, DYGR_PORT_EITHER = 3 };

// What an element is in the stand-in's device model.
enum class DEV_ELEMENT_ROLE : std::uint8_t {
    NONE,   // no entry
    BLOCK,  // a tile's block
    SITE,   // a placement site inside a block
    WIRE,   // a routing wire between tiles
    LOCAL,  // local line of a tile, feeding its block's input pins
    PIN,    // block input or output pin (ICD port)
    CLOCK,  // clock network element (global, spine, row, pulse mux, clock pin)
    CHAIN,  // dedicated single-in single-out element between a block pin and the fabric
};

struct DEV_ELEMENT_VOCABULARY_ENTRY {
    DEV_ELEMENT_ENUM value;
    const char* name;  // symbol name, upper case
    DEV_ELEMENT_ROLE role;
    int top_level_graph;  // DYGR_TOP_LEVEL_GRAPH for routing elements, 0 otherwise
    const char* behaviour;
};

// The table, in value order.
const DEV_ELEMENT_VOCABULARY_ENTRY* dev_vocabulary_elements(std::size_t* count);
// Entry of a value or an exact (upper-case) name; null when none.
const DEV_ELEMENT_VOCABULARY_ENTRY* dev_vocabulary_find(DEV_ELEMENT_ENUM value);
const DEV_ELEMENT_VOCABULARY_ENTRY* dev_vocabulary_find(const char* name);
// Name of any element value: the entry's name, else "DEV_ELEMENT_<n>".
const char* dev_element_name(DEV_ELEMENT_ENUM value);
// Inverse of dev_element_name over [1, generic); DEV_ELEMENT_INVALID when none.
DEV_ELEMENT_ENUM dev_element_by_name(const char* name);
// Top-level graph of a routing element kind; kinds without an entry count as
// core fabric.
int dev_element_top_level_graph(DEV_ELEMENT_ENUM value);

struct DEV_PHYS_IMPL_VOCABULARY_ENTRY {
    DEV_PHYS_IMPL_ENUM value;
    const char* name;
    const char* behaviour;
};
const DEV_PHYS_IMPL_VOCABULARY_ENTRY* dev_vocabulary_phys_impl(DEV_PHYS_IMPL_ENUM value);
