#pragma once
// Atom parameter library: typed parameters of atoms, kept in one store of the
// world keyed by (atom id, kind, parameter number) and, for the per-port
// properties of MAC atoms, by port type as well. An absent value is "not
// set". Behaving; cga_current_interface() answers the store.
//
// Each kind (bool, one byte, unsigned, int, enumeration) numbers its
// parameters on its own, as the library's data enumerations do. Numbers the
// system uses are its own; numbers the stand-in needs are taken from the
// top of the 16-bit range and have names (cga_vocabulary_*).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "h/ksym_sys.h"

class CDB_ATOM_NODE;

enum class CGA_KIND : std::uint8_t { BOOL, BYTE, UINT, INT, ENUM };

// Where a parameter's values hang: on the atom, or one per input or output
// port type of the atom.
enum class CGA_SCOPE : std::uint8_t { ATOM, INPUT_PORT, OUTPUT_PORT };

// Enumerated parameters the system names.
enum CGA_ENUM_DATA_ENUM : std::uint32_t {
    // ---- delay chains ----
    // A register's output delay chain: 1, 2 or 4 steps on a delay-chain
    // site (element kind 281); an interconnect register's pulse level.
    CGA_ENUM_DELAY_CHAIN_STEPS = 72,
    // ---- end delay chains ----
    CGA_ENUM_OPERAND_SOURCE_MAX = 65535,
};

// ---- change editor parameter forms ----
// Boolean, unsigned and signed parameters the system names; the HDB-id
// data items are kept as unsigned values from CGA_UINT_HDBID_BASE up.
enum CGA_BOOL_DATA_ENUM : std::uint32_t {
    CGA_BOOL_BYPASS = 5,          // a register bypassed into an interconnect register
    CGA_BOOL_POWERS_UP = 65531,   // a register's power-up value (stand-in number)
};
// Unsigned parameters are numbered by plain values (the delay-chain kinds
// among them), which callers compute.
using CGA_UINT_DATA_ENUM = std::uint32_t;
enum CGA_INT_DATA_ENUM : std::uint32_t {};
enum CGA_HDBID_DATA_ENUM : std::uint32_t { CGA_HDBID_DATA_NODE = 0 };
enum : std::uint32_t { CGA_UINT_HDBID_BASE = 65280 };
// ---- end change editor parameter forms ----

// Stand-in parameters of MAC atoms (CUT_MAC_UNIFIED_UTIL reads and writes them).
enum : std::uint32_t {
    CGA_ENUM_MAC_MODE = 65534,            // CDB_MAC_MODE_ENUM, 0..34
    CGA_ENUM_MAC_CLK_PARAM_TYPE = 65533,  // 0 clock style, else clock-enable style
    CGA_UINT_MAC_INPUT_WIDTH = 65535,     // per input port
    CGA_UINT_MAC_INPUT_NATURAL_WIDTH = 65534,
    CGA_UINT_MAC_INPUT_CLOCK = 65533,         // 0 none, k: the MAC's clock input 7[k-1]
    CGA_UINT_MAC_INPUT_CLOCK_ENABLE = 65532,  // 0 none, k: the MAC's enable input 8[k-1]
    CGA_UINT_MAC_OUTPUT_WIDTH = 65531,        // per output port
    CGA_BOOL_MAC_INPUT_SIGNED = 65535,        // per input port
    // ---- DSP block merging ----
    CGA_UINT_MAC_NUM_MULTIPLIERS = 65526,       // multiplier elements; 1 when not set
    CGA_UINT_MAC_OUTPUT_CLOCK = 65525,          // per output port: 0 none, k: clock input 7[k-1]
    CGA_UINT_MAC_OUTPUT_CLOCK_ENABLE = 65524,   // per output port: 0 none, e: enable input 8[e-1]
    CGA_UINT_MAC_INPUT_CLOCK_INDEXED = 65523,   // per (port | k << 16), k >= 1: register k's clock
    CGA_UINT_MAC_INPUT_ENABLE_INDEXED = 65522,  // per (port | k << 16), k >= 1: register k's enable
    CGA_ENUM_MAC_CLEAR_TYPE = 65531,
    CGA_ENUM_MAC_OPERAND_SOURCE_A = 65530,      // per multiplier (the port field)
    CGA_ENUM_MAC_OPERAND_SOURCE_B = 65529,      // per multiplier
    CGA_BOOL_MAC_PREADDER_USED = 65534,
    CGA_BOOL_MAC_COEFFICIENT_USED = 65533,
    CGA_BOOL_MAC_PREADDER_SUBTRACT = 65532,     // per multiplier
    // ---- end DSP block merging ----
};
// Stand-in parameters of RAM and LUT-RAM slices (CUT_RAM_UTIL), one value per
// RAM port: the port value is the CDB_RAM_PORT_ENUM (0 port A, 1 port B).
enum : std::uint32_t {
    CGA_UINT_RAM_ADDRESS_WIDTH = 65530,
    CGA_UINT_RAM_BYTE_ENABLE_MASK_WIDTH = 65529,
    CGA_UINT_RAM_DATA_WIDTH_MODE = 65528,
    CGA_UINT_RAM_FIRST_BIT_NUMBER = 65527,
};

// ---- clock-buffer clock types ----
// The clock network a clock buffer drives (CUT_CLKBUF_UTIL, suite/fit/
// cut_clkbuf.h): an atom-scoped enumeration of a CLKBUF atom, GCLK when not
// set. Design files name the value ("LPCLK"); only the types below exist.
enum : std::uint32_t { CGA_ENUM_CLKBUF_CLOCK_TYPE = 65532 };
enum CGA_CLOCK_TYPE : std::uint32_t {
    CGA_CLOCK_TYPE_NONE = 0,  // not a clock buffer
    CGA_CLOCK_TYPE_GCLK = 1,
    CGA_CLOCK_TYPE_RCLK = 2,
    CGA_CLOCK_TYPE_LPCLK = 7,
};
// "GCLK", "RCLK", "LPCLK"; null for a value that is no clock type.
const char* cga_clock_type_name(std::uint32_t type);
// The type of a name; false when the name is none.
bool cga_clock_type_by_name(const std::string& name, std::uint32_t* type);
// ---- end clock-buffer clock types ----

// ---- I/O settings ----
// The settings the ECO I/O edits change: an I/O pad's current strength (a
// DEV_CURRENT_STRENGTH_ENUM value, suite/sym/dstr.h), an output buffer's
// slew rate, and a pad's delay chains (input, its linked copy, output,
// output enable, 12-lane input data and strobe).
enum : std::uint32_t {
    CGA_ENUM_CURRENT_STRENGTH = 18,
    CGA_INT_SLEW_RATE = 284,
    CGA_UINT_INPUT_DELAY_CHAIN = 446,
    CGA_UINT_INPUT_DELAY_CHAIN_LINKED = 429,
    CGA_UINT_OUTPUT_DELAY_CHAIN = 430,
    CGA_UINT_OE_DELAY_CHAIN = 431,
    CGA_UINT_IO_12_LANE_INPUT_DATA_DELAY_CHAIN = 448,
    CGA_UINT_IO_12_LANE_INPUT_STROBE_DELAY_CHAIN = 449,
};
// ---- end I/O settings ----

// ---- PLL compensation mode ----
// A PLL atom's compensation mode (CDB_PLL_COMPENSATION_MODE_ENUM value), 0
// when not set. Design files name it "PLL_COMPENSATION_MODE".
enum : std::uint32_t { CGA_ENUM_PLL_COMPENSATION_MODE = 65519 };
// ---- end PLL compensation mode ----

struct CGA_PARAMETER_ENTRY {
    CGA_KIND kind;
    std::uint32_t number;
    const char* name;
    CGA_SCOPE scope;
};

// Named parameters.
const std::vector<CGA_PARAMETER_ENTRY>& cga_vocabulary();
// By name, or "<kind>#<number>" ("byte#483"); false when the text names none
// (a number form names an atom-scoped parameter of that kind).
bool cga_vocabulary_lookup(const std::string& text, CGA_PARAMETER_ENTRY* entry);
// The name, else "<kind>#<number>".
std::string cga_vocabulary_label(CGA_KIND kind, std::uint32_t number);
const char* cga_kind_name(CGA_KIND kind);

class CGA_INTERFACE {
public:
    static constexpr std::uint32_t NO_PORT = 0xFFFFFFFFu;

    // Getters: false when the value is not set (the out value is untouched).
    bool get_bool_data(const CDB_ATOM_NODE* atom, std::uint32_t param, bool* value) const;
    bool get_byte_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint8_t* value) const;
    bool get_uint_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t* value) const;
    bool get_int_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::int32_t* value) const;
    bool get_enum_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t* value) const;
    // Setters: false (nothing set) for a null atom.
    bool set_bool_data(const CDB_ATOM_NODE* atom, std::uint32_t param, bool value);
    bool set_byte_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint8_t value);
    bool set_uint_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t value);
    bool set_int_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::int32_t value);
    bool set_enum_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t value);

    // Raw access by kind and port (NO_PORT for atom-scoped parameters); ints
    // are kept as 64-bit values.
    std::optional<std::int64_t> get(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param,
                                    std::uint32_t port = NO_PORT) const;
    void set(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::int64_t value,
             std::uint32_t port = NO_PORT);
    bool unset(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::uint32_t port = NO_PORT);
    // Drops every value of the atom.
    void clear_atom(std::uint32_t atom_id);

    struct VALUE {
        CGA_KIND kind;
        std::uint32_t param;
        std::uint32_t port;
        std::int64_t value;
    };
    // Every value of an atom, by (kind, parameter, port).
    std::vector<VALUE> get_all(std::uint32_t atom_id) const;

    // The device family the store was last initialised for (cga_init_for),
    // -1 before.
    int get_family() const { return m_family; }

private:
    friend void cga_init_for(int family);
    using KEY = std::tuple<std::uint32_t, CGA_KIND, std::uint32_t, std::uint32_t>;
    std::map<KEY, std::int64_t> m_values;
    int m_family = -1;
};

// The store of the world (made on first use).
CGA_INTERFACE* cga_current_interface();
// Initialises the world's store for a device family (journal
// "cga_init_for(<family>)"); its values stay, one store serves every family.
void cga_init_for(int family);

// ---- delay-chain symbols ----
// The atom-parameter symbol namespace (7), for KSYM_SCOPED_SYMBOL.
struct CGA_PARAM_NAMESPACE {
    static constexpr KSYM_NAMESPACE_ENUM id = KSYM_NS_CGA_PARAM;
};

// Time-data parameters (delay chains) the system names by number.
enum CGA_TIME_DATA_ENUM : std::uint32_t {};

class CGA_TRANSLATOR {
public:
    static CGA_TRANSLATOR* get_instance();
    // The symbol of a time-data parameter in namespace 7: its name where
    // the library names it ("TIME_IOPLL_N_BUF_DLY"), else "time#<number>".
    KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> get_cga_param_symbol_by_enum(CGA_TIME_DATA_ENUM value) const;
};
// ---- end delay-chain symbols ----
