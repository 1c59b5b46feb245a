#pragma once
// Vocabulary of the atom netlist: every atom has one stand-in kind, and every
// number the netlist answers for it (basic type, atom type, mode, default
// element, port types) comes from the kind's entry here.
//
// Numbers the system uses are its own; numbers the stand-in needs but the
// system never names are taken from the top of the 16-bit range, downwards,
// one sequence per enumeration, and are looked up by name.
#include <cstdint>
#include <string>

#include "suite/sym/ksym.h"

enum class CDB_ATOM_KIND : std::uint8_t {
    LCELL,
    WIRE_LUT,
    FF,
    INTERCONNECT_REG,
    LUTRAM,
    RAM,
    MAC,
    IO_PAD,
    IO_IBUF,
    IO_OBUF,
    IO_PLL,
    XCVR_PLL,
    CLKBUF,
    SECTOR_CLOCK_GATE,
    CLK_PULSE,
    BOX,
    PORT_IN,   // hierarchy port or design pin carrying a signal inwards: one output terminal
    PORT_OUT,  // carrying a signal outwards: one input terminal
    // ---- periphery-core transfers ----
    // Transfer atoms of EMIF, UIB and ESRAM blocks: data from the core in,
    // data to the core out.
    EMIF_TRANSFER,
    UIB_TRANSFER,
    ESRAM_TRANSFER,
    // ---- end periphery-core transfers ----
    // ---- EMIF blocks ----
    // The external memory interface of an EMIF block: data to the core out
    // (emifdataout), data from the core in (emifdatain), through the block's
    // dedicated data pins.
    EMIF,
    // ---- end EMIF blocks ----
    // ---- DSP block merging ----
    // A DSP atom that is not a MAC: placed at DSP sites (element 1336),
    // counted as one whole DSP block, never merged.
    OTHER_DSP,
    // ---- end DSP block merging ----
    // ---- logic modules ----
    // A LUT that fills its ALE's LUT half on its own: it passes the LUT
    // test, and an ALE holds at most one (design files and the test kit
    // make it, synthesis does not).
    LOGIC_MODULE,
    // ---- end logic modules ----
    COUNT
};

// Named port types (input and output port types are separate enumerations).
enum : std::uint32_t {
    CDB_IPORT_CIN = 2,
    CDB_IPORT_CLRN = 6,
    CDB_IPORT_CLK = 7,
    CDB_IPORT_ENA = 8,
    CDB_IPORT_I = 9,
    CDB_IPORT_DATAA = 12,
    CDB_IPORT_DATAB = 13,
    CDB_IPORT_DATAC = 14,
    CDB_IPORT_DATAD = 15,
    CDB_IPORT_DATAE = 16,
    CDB_IPORT_DATAF = 17,
    CDB_IPORT_D = 20,
    CDB_IPORT_OE = 22,
    CDB_IPORT_PADIN = 25,
    CDB_IPORT_SCLR = 30,
    CDB_IPORT_PORTADATAIN = 83,
    CDB_IPORT_SHAREIN = 273,
};
enum : std::uint32_t {
    CDB_OPORT_COUT = 0,
    CDB_OPORT_PORTOUT = 3,
    CDB_OPORT_COMBOUT = 9,
    CDB_OPORT_Q = 10,
    CDB_OPORT_O = 114,
    CDB_OPORT_PADOUT = 116,
    CDB_OPORT_SHAREOUT = 252,
    CDB_OPORT_PLL_LOADEN = 4379,
    CDB_OPORT_OUTCLK = 4541,
    CDB_OPORT_PLL_CLKOUT = 11343,
};

// Register modes: core register, I/O input, output and output-enable
// registers, interconnect register.
enum : std::uint16_t {
    CDB_MODE_FF = 392,
    CDB_MODE_IO_INPUT_FF = 396,
    CDB_MODE_IO_OUTPUT_FF = 397,
    CDB_MODE_IO_OE_FF = 398,
    CDB_MODE_INTERCONNECT_REG = 401,
};

// Atom bits (CDB_ATOM_NODE::set_bit) the system names.
enum CDB_ATOM_BITS_ENUM : unsigned {
    // A hierarchy port a post-fit flow made: the signal crosses through the
    // port's own input rather than the level above.
    CDB_ATOM_BITS_CREATED_PORT = 5,
    CDB_ATOM_BITS_VIRTUAL_IO = 41,  // the atom stands for a design pin that is not on the device
    // ---- interconnect-register depopulation ----
    CDB_ATOM_BITS_DEDICATED_VELP = 42,  // a register taken into a dedicated interconnect register
    // ---- end interconnect-register depopulation ----
};

constexpr std::uint32_t CDB_VOCABULARY_NONE = 0xFFFFFFFFu;

struct CDB_PORT_DEFINITION {
    std::uint32_t port_type;
    const char* wysiwyg_name;
    std::uint16_t width;  // literal indices 0 .. width-1, one terminal slot each
};

struct CDB_KIND_ENTRY {
    CDB_ATOM_KIND kind;
    const char* name;  // also the WYSIWYG type of atoms made by the factory
    std::uint16_t basic_type;
    std::uint16_t atom_type;
    std::uint16_t mode;
    std::uint32_t default_element;  // 0: none (element numbers belong to the device vocabulary)
    const CDB_PORT_DEFINITION* inputs;
    std::uint16_t input_count;
    const CDB_PORT_DEFINITION* outputs;
    std::uint16_t output_count;
};

const CDB_KIND_ENTRY& cdb_vocabulary_kind(CDB_ATOM_KIND kind);
// Kind by its entry name ("LCELL", "FF", ...); false when unknown.
bool cdb_vocabulary_kind_by_name(const std::string& name, CDB_ATOM_KIND* kind);

// The default value of an unconnected input of the kind: true for GND,
// false for VCC (clock enables).
bool cdb_vocabulary_input_defaults_to_gnd(CDB_ATOM_KIND kind, std::uint32_t port_type);
// ---- ECO basic edits ----
// Inputs the atom can invert itself: the control inputs (clock, enable and
// the clears) of registers, RAMs and LUT-RAMs.
bool cdb_vocabulary_input_has_programmable_inversion(CDB_ATOM_KIND kind, std::uint32_t port_type);
// ---- end ECO basic edits ----

// Names of port types; "" for a number without an entry.
const char* cdb_vocabulary_input_port_name(std::uint32_t port_type);
const char* cdb_vocabulary_output_port_name(std::uint32_t port_type);
// The port type's name, or "#<n>" for a number without an entry (the form
// that cdb_vocabulary_*_port_type reads back).
std::string cdb_vocabulary_port_label(bool input, std::uint32_t port_type);
// ---- resynthesis ----
// The largest named input port type.
std::uint32_t cdb_vocabulary_max_input_port_type();
// ---- end resynthesis ----
// Port type of a name, CDB_VOCABULARY_NONE when unknown. "#<n>" gives n.
std::uint32_t cdb_vocabulary_input_port_type(const std::string& name);
std::uint32_t cdb_vocabulary_output_port_type(const std::string& name);

// Numbers chosen by the stand-in, by symbol name ("RAM", "CLK_PULSE", ...);
// CDB_VOCABULARY_NONE when the name has no chosen number.
std::uint32_t cdb_vocabulary_basic_type(const std::string& name);
std::uint32_t cdb_vocabulary_atom_type(const std::string& name);

// ---- symbols of basic types and ports ----
// A basic type as the atom factory takes it (CDB_ATOM_FACTORY::create_node)
// and the debug names give it (dbs_translator.h).
enum CDB_ATOM_BASIC_TYPE : std::uint16_t {};
// Symbol namespace of basic types: the kinds' names ("CLK_PULSE", "FF").
constexpr std::uint32_t CDB_KSYM_NS_BASIC_TYPE = 11;
// The basic type of a namespace-11 symbol naming a kind; false for any
// other symbol.
bool cdb_vocabulary_basic_type_of_symbol(KSYM symbol, CDB_ATOM_BASIC_TYPE* type);
// The port type of a symbol of namespace 8 (input ports) or 9 (output
// ports), by the names above; the clock-pulse atom's ports also answer
// "DB_IPORT_DIRECT_IN", "DB_IPORT_DELAY_IN" (8) and "DB_OPORT_PULSE" (9).
// CDB_VOCABULARY_NONE for any other symbol.
std::uint32_t cdb_vocabulary_port_type_of_symbol(KSYM symbol);
// ---- end symbols of basic types and ports ----
