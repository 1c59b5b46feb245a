/*
 * Holds the constant tables that tie design-file names to the numbers for atom kinds, basic types,
 * atom types and ports, and answers lookups in both directions. Port lookups go through two hash
 * indexes, one for inputs and one for outputs, each built from its table on first use; type names
 * are found by a linear scan. A separate table with one row per atom kind gives its numbers and
 * its terminals, and is read by position or by name. Unknown names come back as
 * CDB_VOCABULARY_NONE or false, unknown port numbers as an empty name. The tables and indexes do
 * not change once built, so lookups need no locking.
 */
#include <algorithm>
#include "suite/cdb/cdb_vocabulary.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace {

// Chosen numbers, from the top of the 16-bit range down.
enum : std::uint16_t {
    // Basic types and atom types are separate number spaces, so the same atom can differ between
    // them: CLKBUF is 65527 here but 65529 as an atom type, where 65527 means CLK_PULSE. Never
    // pass one where the other is expected. A new basic type takes the next number down, 65519.
    BT_LUTRAM = 65535,
    BT_RAM = 65534,
    BT_MAC = 65533,
    BT_IO_PAD = 65532,
    BT_IO_IBUF = 65531,
    BT_IO_OBUF = 65530,
    BT_IO_PLL = 65529,
    BT_XCVR_PLL = 65528,
    BT_CLKBUF = 65527,
    BT_SECTOR_CLOCK_GATE = 65526,
    BT_CLK_PULSE = 65525,
    BT_EMIF_TRANSFER = 65524,
    BT_UIB_TRANSFER = 65523,
    BT_ESRAM_TRANSFER = 65522,
    BT_EMIF = 65521,  // EMIF blocks
    BT_OTHER_DSP = 65520,
};
enum : std::uint16_t {
    // IO_PLL and XCVR_PLL have no constant here because their rows in KINDS use the plain numbers
    // 94 and 288. That shifts the numbers after IO_OBUF against the basic types above.
    AT_LUTRAM = 65535,
    AT_RAM = 65534,
    AT_MAC = 65533,
    AT_IO_PAD = 65532,
    AT_IO_IBUF = 65531,
    AT_IO_OBUF = 65530,
    AT_CLKBUF = 65529,
    AT_SECTOR_CLOCK_GATE = 65528,
    AT_CLK_PULSE = 65527,
    AT_EMIF_TRANSFER = 65526,
    AT_UIB_TRANSFER = 65525,
    AT_ESRAM_TRANSFER = 65524,
    AT_EMIF = 65523,  // EMIF blocks
    AT_OTHER_DSP = 65522,
};
enum : std::uint32_t {
    // Input port numbers share one space with the CDB_IPORT_ constants and the plain numbers in
    // INPUT_PORTS. A number chosen here must not be used by any of them, or the later row would
    // lose its name in the index.
    IP_PORTAADDR = 65535,
    IP_PORTABYTEENAMASKS = 65534,
    IP_REFCLK = 65533,
    IP_INCLK = 65532,
    IP_DIRECTIN = 65531,
    IP_DELAYIN = 65530,
    IP_COREIN = 65529,
    IP_EMIFDATAIN = 65528,  // EMIF blocks
    IP_DSPIN = 65527,
};
enum : std::uint32_t {
    // Output ports are numbered apart from input ports: 65533 is PULSEOUT here and REFCLK as an
    // input. A port number therefore means nothing without its direction.
    OP_PORTADATAOUT = 65535,
    OP_PULSEOUT = 65533,
    OP_COREOUT = 65532,
    OP_EMIFDATAOUT = 65531,  // EMIF blocks
    OP_DSPOUT = 65530,
};

// One row of a name table. The value is 32 bits wide so that the same row type serves the 16-bit
// type numbers and the port numbers; the name points to a string literal and is not owned.
struct NAMED {
    std::uint32_t value;
    const char* name;
};

// Row order matters where a value appears twice: the first row supplies the name written out,
// later rows are names accepted on reading only. So 65531 is written as DIRECTIN, while both
// DIRECTIN and DB_IPORT_DIRECT_IN are read as 65531. Put a new alias after the row that names its
// value.
const NAMED INPUT_PORTS[] = {
    {CDB_IPORT_CIN, "CIN"},
    {CDB_IPORT_CLRN, "CLRN"},
    {CDB_IPORT_CLK, "CLK"},
    {CDB_IPORT_ENA, "ENA"},
    {CDB_IPORT_I, "I"},
    {CDB_IPORT_DATAA, "DATAA"},
    {CDB_IPORT_DATAB, "DATAB"},
    {CDB_IPORT_DATAC, "DATAC"},
    {CDB_IPORT_DATAD, "DATAD"},
    {CDB_IPORT_DATAE, "DATAE"},
    {CDB_IPORT_DATAF, "DATAF"},
    {CDB_IPORT_D, "D"},
    {CDB_IPORT_OE, "OE"},
    {CDB_IPORT_PADIN, "PADIN"},
    {CDB_IPORT_SCLR, "SCLR"},
    {CDB_IPORT_PORTADATAIN, "PORTADATAIN"},
    {244, "MAC_IN_244"},
    {CDB_IPORT_SHAREIN, "SHAREIN"},
    {408, "MAC_IN_408"},
    {409, "MAC_IN_409"},
    {410, "MAC_IN_410"},
    {411, "MAC_IN_411"},
    {412, "MAC_IN_412"},
    {413, "MAC_IN_413"},
    {414, "MAC_IN_414"},
    {415, "MAC_IN_415"},
    {543, "MAC_IN_543"},
    {3043, "MAC_IN_3043"},
    {3045, "MAC_IN_3045"},
    {3048, "MAC_IN_3048"},
    {3196, "MAC_IN_3196"},
    {3197, "MAC_IN_3197"},
    {3198, "MAC_IN_3198"},
    {3364, "MAC_IN_3364"},
    {IP_DSPIN, "DSPIN"},
    {IP_EMIFDATAIN, "EMIFDATAIN"},
    {IP_COREIN, "COREIN"},
    {IP_DELAYIN, "DELAYIN"},
    {IP_DIRECTIN, "DIRECTIN"},
    // The clock-pulse atom's ports under the names its creators ask by
    // (after the entries that name the values).
    {IP_DIRECTIN, "DB_IPORT_DIRECT_IN"},
    {IP_DELAYIN, "DB_IPORT_DELAY_IN"},
    {IP_INCLK, "INCLK"},
    {IP_REFCLK, "REFCLK"},
    {IP_PORTABYTEENAMASKS, "PORTABYTEENAMASKS"},
    {IP_PORTAADDR, "PORTAADDR"},
    // ---- shared RAM ports ----
    // Inputs that every RAM and LUT-RAM slice of one memory block shares
    // (clocks, enables, clears of the block), then those only RAM slices
    // share; neutral names, as for the MAC ports.
    {39, "RAM_SHARED_39"},
    {40, "RAM_SHARED_40"},
    {41, "RAM_SHARED_41"},
    {42, "RAM_SHARED_42"},
    {109, "RAM_SHARED_109"},
    {110, "RAM_SHARED_110"},
    {173, "RAM_SHARED_173"},
    {3686, "RAM_SHARED_3686"},
    {3779, "RAM_SHARED_3779"},
    {3783, "RAM_SHARED_3783"},
    {3784, "RAM_SHARED_3784"},
    {90, "RAM_BLOCK_SHARED_90"},
    {91, "RAM_BLOCK_SHARED_91"},
    {102, "RAM_BLOCK_SHARED_102"},
    {103, "RAM_BLOCK_SHARED_103"},
    {3764, "RAM_BLOCK_SHARED_3764"},
    {3774, "RAM_BLOCK_SHARED_3774"},
    {3799, "RAM_BLOCK_SHARED_3799"},
    {3814, "RAM_BLOCK_SHARED_3814"},
    // ---- end shared RAM ports ----
};

// The same rule as for the inputs: PULSEOUT must stay ahead of DB_OPORT_PULSE, or port labels
// would change to the alias.
const NAMED OUTPUT_PORTS[] = {
    {CDB_OPORT_COUT, "COUT"},
    {CDB_OPORT_PORTOUT, "PORTOUT"},
    {CDB_OPORT_COMBOUT, "COMBOUT"},
    {CDB_OPORT_Q, "Q"},
    {CDB_OPORT_O, "O"},
    {CDB_OPORT_PADOUT, "PADOUT"},
    {223, "MAC_OUT_223"},
    {CDB_OPORT_SHAREOUT, "SHAREOUT"},
    {363, "MAC_OUT_363"},
    {364, "MAC_OUT_364"},
    {800, "MAC_OUT_800"},
    {CDB_OPORT_OUTCLK, "OUTCLK"},
    {OP_DSPOUT, "DSPOUT"},
    {OP_EMIFDATAOUT, "EMIFDATAOUT"},
    {OP_COREOUT, "COREOUT"},
    {OP_PULSEOUT, "PULSEOUT"},
    {OP_PULSEOUT, "DB_OPORT_PULSE"},  // the name the clock-pulse atom's creators ask by
    {CDB_OPORT_PLL_CLKOUT, "CLKOUT"},
    {CDB_OPORT_PLL_LOADEN, "LOADEN"},
    {OP_PORTADATAOUT, "PORTADATAOUT"},
};

// Lists the types numbered by the BT_ constants. Kinds whose rows in KINDS carry plain numbers,
// such as LCELL with 9 or FF with 31, are absent, so looking them up here by name gives
// CDB_VOCABULARY_NONE.
const NAMED BASIC_TYPES[] = {
    {BT_LUTRAM, "LUTRAM"},       {BT_RAM, "RAM"},           {BT_MAC, "MAC"},
    {BT_IO_PAD, "IO_PAD"},       {BT_IO_IBUF, "IO_IBUF"},   {BT_IO_OBUF, "IO_OBUF"},
    {BT_IO_PLL, "IO_PLL"},       {BT_XCVR_PLL, "XCVR_PLL"}, {BT_CLKBUF, "CLKBUF"},
    {BT_SECTOR_CLOCK_GATE, "SECTOR_CLOCK_GATE"},           {BT_CLK_PULSE, "CLK_PULSE"},
    {BT_EMIF_TRANSFER, "EMIF_TRANSFER"},                   {BT_UIB_TRANSFER, "UIB_TRANSFER"},
    {BT_ESRAM_TRANSFER, "ESRAM_TRANSFER"}, {BT_EMIF, "EMIF"},    {BT_OTHER_DSP, "OTHER_DSP"},
};

const NAMED ATOM_TYPES[] = {
    {AT_LUTRAM, "LUTRAM"},   {AT_RAM, "RAM"},         {AT_MAC, "MAC"},
    {AT_IO_PAD, "IO_PAD"},   {AT_IO_IBUF, "IO_IBUF"}, {AT_IO_OBUF, "IO_OBUF"},
    {AT_CLKBUF, "CLKBUF"},   {AT_SECTOR_CLOCK_GATE, "SECTOR_CLOCK_GATE"},
    {AT_CLK_PULSE, "CLK_PULSE"},
    {AT_EMIF_TRANSFER, "EMIF_TRANSFER"}, {AT_UIB_TRANSFER, "UIB_TRANSFER"}, {AT_ESRAM_TRANSFER, "ESRAM_TRANSFER"},
    {AT_EMIF, "EMIF"},       {AT_OTHER_DSP, "OTHER_DSP"},
};

// Each port definition gives number, name and how many terminals the port has: 2 for the PLL
// output ports, 8 for the EMIF data ports, 1 elsewhere. These names are handed out with the kind's
// row and are not what the port lookups search. Those read the tables above and are case
// sensitive, so they find "CIN" but not "cin".
const CDB_PORT_DEFINITION LCELL_IN[] = {
    {CDB_IPORT_DATAA, "DATAA", 1}, {CDB_IPORT_DATAB, "DATAB", 1}, {CDB_IPORT_DATAC, "DATAC", 1},
    {CDB_IPORT_DATAD, "DATAD", 1}, {CDB_IPORT_DATAE, "DATAE", 1}, {CDB_IPORT_DATAF, "DATAF", 1},
    {CDB_IPORT_CIN, "cin", 1},     {CDB_IPORT_SHAREIN, "sharein", 1},
};
const CDB_PORT_DEFINITION LCELL_OUT[] = {
    {CDB_OPORT_COMBOUT, "combout", 1}, {CDB_OPORT_COUT, "cout", 1}, {CDB_OPORT_SHAREOUT, "shareout", 1},
};
// Shared by the FF and INTERCONNECT_REG rows, so a port added here appears on both.
const CDB_PORT_DEFINITION FF_IN[] = {
    {CDB_IPORT_D, "d", 1},       {CDB_IPORT_CLK, "clk", 1},   {CDB_IPORT_ENA, "ena", 1},
    {CDB_IPORT_CLRN, "clrn", 1}, {CDB_IPORT_SCLR, "sclr", 1},
};
const CDB_PORT_DEFINITION FF_OUT[] = {{CDB_OPORT_Q, "q", 1}};
// Shared by the LUTRAM and RAM rows.
const CDB_PORT_DEFINITION RAM_IN[] = {
    {CDB_IPORT_PORTADATAIN, "portadatain", 1},
    {IP_PORTAADDR, "portaaddr", 1},
    {IP_PORTABYTEENAMASKS, "portabyteenamasks", 1},
};
const CDB_PORT_DEFINITION RAM_OUT[] = {{OP_PORTADATAOUT, "portadataout", 1}};
const CDB_PORT_DEFINITION MAC_IN[] = {
    {408, "mac_in_408", 1},   {409, "mac_in_409", 1},   {410, "mac_in_410", 1},   {411, "mac_in_411", 1},
    {412, "mac_in_412", 1},   {413, "mac_in_413", 1},   {414, "mac_in_414", 1},   {415, "mac_in_415", 1},
    {3043, "mac_in_3043", 1}, {3045, "mac_in_3045", 1}, {3048, "mac_in_3048", 1}, {3196, "mac_in_3196", 1},
    {3197, "mac_in_3197", 1}, {3198, "mac_in_3198", 1}, {3364, "mac_in_3364", 1}, {543, "mac_in_543", 1},
    {244, "mac_in_244", 1},
};
const CDB_PORT_DEFINITION MAC_OUT[] = {
    {223, "mac_out_223", 1}, {CDB_OPORT_COUT, "cout", 1}, {363, "mac_out_363", 1},
    {364, "mac_out_364", 1}, {800, "mac_out_800", 1},
};
// Serves both the pad and the input buffer; PAD_OUT likewise serves the pad and the output buffer.
const CDB_PORT_DEFINITION PAD_IN[] = {{CDB_IPORT_PADIN, "padin", 1}};
const CDB_PORT_DEFINITION PAD_OUT[] = {{CDB_OPORT_PADOUT, "padout", 1}};
const CDB_PORT_DEFINITION IBUF_OUT[] = {{CDB_OPORT_O, "o", 1}};
const CDB_PORT_DEFINITION OBUF_IN[] = {{CDB_IPORT_I, "i", 1}, {CDB_IPORT_OE, "oe", 1}};
const CDB_PORT_DEFINITION PLL_IN[] = {{IP_REFCLK, "refclk", 1}};
// Two output clocks and their two load enables, the ports the PLL
// delay-chain models are asked about.
const CDB_PORT_DEFINITION PLL_OUT[] = {{CDB_OPORT_PLL_CLKOUT, "clkout", 2}, {CDB_OPORT_PLL_LOADEN, "loaden", 2}};
const CDB_PORT_DEFINITION CLKBUF_IN[] = {{IP_INCLK, "inclk", 1}};
const CDB_PORT_DEFINITION GATE_IN[] = {{IP_INCLK, "inclk", 1}, {CDB_IPORT_ENA, "ena", 1}};
const CDB_PORT_DEFINITION CLKOUT_OUT[] = {{CDB_OPORT_OUTCLK, "outclk", 1}};
const CDB_PORT_DEFINITION PULSE_IN[] = {{IP_DIRECTIN, "directin", 1}, {IP_DELAYIN, "delayin", 1}};
const CDB_PORT_DEFINITION PULSE_OUT[] = {{OP_PULSEOUT, "pulseout", 1}};
// Directions are seen from inside the design: an input port of the design drives logic, so it has
// an output terminal and no inputs, and an output port is the reverse.
const CDB_PORT_DEFINITION PORT_IN_OUT[] = {{CDB_OPORT_PORTOUT, "portout", 1}};
const CDB_PORT_DEFINITION PORT_OUT_IN[] = {{CDB_IPORT_D, "d", 1}};
// The EMIF, UIB and ESRAM transfer kinds all use this pair of lists.
const CDB_PORT_DEFINITION TRANSFER_IN[] = {{IP_COREIN, "corein", 1}};
const CDB_PORT_DEFINITION TRANSFER_OUT[] = {{OP_COREOUT, "coreout", 1}};
// EMIF blocks: one terminal per dedicated data pin.
const CDB_PORT_DEFINITION EMIF_IN[] = {{IP_EMIFDATAIN, "emifdatain", 8}};
const CDB_PORT_DEFINITION EMIF_OUT[] = {{OP_EMIFDATAOUT, "emifdataout", 8}};

const CDB_PORT_DEFINITION OTHER_DSP_IN[] = {{IP_DSPIN, "dspin", 1}};
const CDB_PORT_DEFINITION OTHER_DSP_OUT[] = {{OP_DSPOUT, "dspout", 1}};

// Expands to two initialisers, the pointer and the count. The argument must be a true array, since
// std::size does not accept a pointer.
#define PORTS(a) a, static_cast<std::uint16_t>(std::size(a))
#define NO_PORTS nullptr, 0

// Indexed directly by the value of CDB_ATOM_KIND, so the rows must stand in the order of that
// enum. Several kinds share numbers: LCELL, WIRE_LUT and LOGIC_MODULE are all basic type 9 and
// atom type 201, and PORT_IN and PORT_OUT are both 220. The numbers alone therefore do not
// identify a kind; its name does.
const CDB_KIND_ENTRY KINDS[] = {
    {CDB_ATOM_KIND::LCELL, "LCELL", 9, 201, 0, 557, PORTS(LCELL_IN), PORTS(LCELL_OUT)},
    {CDB_ATOM_KIND::WIRE_LUT, "WIRE_LUT", 9, 201, 0, 557, PORTS(LCELL_IN), PORTS(LCELL_OUT)},
    {CDB_ATOM_KIND::FF, "FF", 31, 392, CDB_MODE_FF, 643, PORTS(FF_IN), PORTS(FF_OUT)},
    {CDB_ATOM_KIND::INTERCONNECT_REG, "INTERCONNECT_REG", 31, 401, CDB_MODE_INTERCONNECT_REG, 282, PORTS(FF_IN),
     PORTS(FF_OUT)},
    {CDB_ATOM_KIND::LUTRAM, "LUTRAM", BT_LUTRAM, AT_LUTRAM, 0, 25, PORTS(RAM_IN), PORTS(RAM_OUT)},
    {CDB_ATOM_KIND::RAM, "RAM", BT_RAM, AT_RAM, 1, 25, PORTS(RAM_IN), PORTS(RAM_OUT)},
    {CDB_ATOM_KIND::MAC, "MAC", BT_MAC, AT_MAC, 0, 1336, PORTS(MAC_IN), PORTS(MAC_OUT)},
    {CDB_ATOM_KIND::IO_PAD, "IO_PAD", BT_IO_PAD, AT_IO_PAD, 0, 0, PORTS(PAD_IN), PORTS(PAD_OUT)},
    {CDB_ATOM_KIND::IO_IBUF, "IO_IBUF", BT_IO_IBUF, AT_IO_IBUF, 0, 646, PORTS(PAD_IN), PORTS(IBUF_OUT)},
    {CDB_ATOM_KIND::IO_OBUF, "IO_OBUF", BT_IO_OBUF, AT_IO_OBUF, 0, 647, PORTS(OBUF_IN), PORTS(PAD_OUT)},
    {CDB_ATOM_KIND::IO_PLL, "IO_PLL", BT_IO_PLL, 94, 0, 0, PORTS(PLL_IN), PORTS(PLL_OUT)},
    {CDB_ATOM_KIND::XCVR_PLL, "XCVR_PLL", BT_XCVR_PLL, 288, 0, 0, PORTS(PLL_IN), PORTS(PLL_OUT)},
    {CDB_ATOM_KIND::CLKBUF, "CLKBUF", BT_CLKBUF, AT_CLKBUF, 0, 0, PORTS(CLKBUF_IN), PORTS(CLKOUT_OUT)},
    {CDB_ATOM_KIND::SECTOR_CLOCK_GATE, "SECTOR_CLOCK_GATE", BT_SECTOR_CLOCK_GATE, AT_SECTOR_CLOCK_GATE, 0, 1850,
     PORTS(GATE_IN), PORTS(CLKOUT_OUT)},
    {CDB_ATOM_KIND::CLK_PULSE, "CLK_PULSE", BT_CLK_PULSE, AT_CLK_PULSE, 0, 0, PORTS(PULSE_IN), PORTS(PULSE_OUT)},
    {CDB_ATOM_KIND::BOX, "BOX", 2, 2, 0, 0, NO_PORTS, NO_PORTS},
    {CDB_ATOM_KIND::PORT_IN, "PORT_IN", 220, 220, 0, 0, NO_PORTS, PORTS(PORT_IN_OUT)},
    {CDB_ATOM_KIND::PORT_OUT, "PORT_OUT", 220, 220, 0, 0, PORTS(PORT_OUT_IN), NO_PORTS},
    {CDB_ATOM_KIND::EMIF_TRANSFER, "EMIF_TRANSFER", BT_EMIF_TRANSFER, AT_EMIF_TRANSFER, 0, 3583, PORTS(TRANSFER_IN),
     PORTS(TRANSFER_OUT)},
    {CDB_ATOM_KIND::UIB_TRANSFER, "UIB_TRANSFER", BT_UIB_TRANSFER, AT_UIB_TRANSFER, 0, 3582, PORTS(TRANSFER_IN),
     PORTS(TRANSFER_OUT)},
    {CDB_ATOM_KIND::ESRAM_TRANSFER, "ESRAM_TRANSFER", BT_ESRAM_TRANSFER, AT_ESRAM_TRANSFER, 0, 3581,
     PORTS(TRANSFER_IN), PORTS(TRANSFER_OUT)},
    {CDB_ATOM_KIND::EMIF, "EMIF", BT_EMIF, AT_EMIF, 0, 3577, PORTS(EMIF_IN), PORTS(EMIF_OUT)},
    {CDB_ATOM_KIND::OTHER_DSP, "OTHER_DSP", BT_OTHER_DSP, AT_OTHER_DSP, 0, 1336, PORTS(OTHER_DSP_IN),
     PORTS(OTHER_DSP_OUT)},
    {CDB_ATOM_KIND::LOGIC_MODULE, "LOGIC_MODULE", 9, 201, 0, 557, PORTS(LCELL_IN), PORTS(LCELL_OUT)},
};
// Stops the build when a kind is added without a row. It compares the count only, so keeping the
// order is up to whoever edits the table.
static_assert(std::size(KINDS) == static_cast<std::size_t>(CDB_ATOM_KIND::COUNT));

#undef PORTS
#undef NO_PORTS

// Takes the array by reference so that its length is deduced and the loop covers the whole table.
// Names must match exactly, including case: "RAM" in BASIC_TYPES gives 65534, "ram" gives
// CDB_VOCABULARY_NONE.
template <std::size_t N>
std::uint32_t value_of(const NAMED (&table)[N], const std::string& name) {
    for (const NAMED& e : table)
        if (name == e.name) return e.value;
    return CDB_VOCABULARY_NONE;
}

// Port names are looked up for every terminal a design file names, and
// labels made for every terminal written: both by index, the first entry of
// a name or value as in the tables.
struct PORT_INDEX {
    // The keys are views of the names in the table, not copies, so the table's strings must
    // outlive the index. String literals do.
    std::unordered_map<std::string_view, std::uint32_t> by_name;
    std::unordered_map<std::uint32_t, const char*> by_value;
    template <std::size_t N>
    explicit PORT_INDEX(const NAMED (&table)[N]) {
        for (const NAMED& e : table) {
            // emplace leaves an existing key alone, which is what makes the first row win.
            // Assigning with operator[] would let the last alias take over the name of its value.
            by_name.emplace(e.name, e.value);
            by_value.emplace(e.value, e.name);
        }
    }
    // Gives an empty string, not null, for a number without a row, so a caller can test the first
    // character without a null check.
    const char* name_of(std::uint32_t value) const {
        auto it = by_value.find(value);
        return it == by_value.end() ? "" : it->second;
    }
};

const PORT_INDEX& input_ports() {
    // Built once on the first call, even if threads race to it, and kept until the program ends.
    static const PORT_INDEX index(INPUT_PORTS);
    return index;
}

const PORT_INDEX& output_ports() {
    static const PORT_INDEX index(OUTPUT_PORTS);
    return index;
}

// "#<n>" names a number without an entry.
std::uint32_t port_value_of(const PORT_INDEX& ports, const std::string& name) {
    // A lone "#" is too short for this branch and falls through to the table, where it is not
    // found.
    if (name.size() > 1 && name[0] == '#') {
        char* end = nullptr;
        unsigned long v = std::strtoul(name.c_str() + 1, &end, 10);
        // The number must run to the end of the text: "#77" gives 77, while "#77x" and "#x" stop
        // early and are refused. A number too large for strtoul comes back as its maximum and
        // fails the bound, which also keeps the narrowing cast from losing bits.
        return (*end == '\0' && v < CDB_VOCABULARY_NONE) ? static_cast<std::uint32_t>(v) : CDB_VOCABULARY_NONE;
    }
    auto it = ports.by_name.find(name);
    return it == ports.by_name.end() ? CDB_VOCABULARY_NONE : it->second;
}

}  // namespace

const CDB_KIND_ENTRY& cdb_vocabulary_kind(CDB_ATOM_KIND kind) {
    std::size_t i = static_cast<std::size_t>(kind);
    // A value past the end, such as CDB_ATOM_KIND::COUNT, gets the first row, LCELL, instead of
    // reading outside the table. The caller gets no sign of this, so it must check the kind itself
    // if that matters.
    return KINDS[i < std::size(KINDS) ? i : 0];
}

bool cdb_vocabulary_kind_by_name(const std::string& name, CDB_ATOM_KIND* kind) {
    // Asked for every atom a design file holds; the first entry of a name.
    static const std::unordered_map<std::string_view, CDB_ATOM_KIND> index = [] {
        std::unordered_map<std::string_view, CDB_ATOM_KIND> m;
        for (const CDB_KIND_ENTRY& e : KINDS) m.emplace(e.name, e.kind);
        return m;
    }();
    auto it = index.find(name);
    // On an unknown name *kind is left as it was, so callers must look at the result before using
    // it.
    if (it == index.end()) return false;
    *kind = it->second;
    return true;
}

const char* cdb_vocabulary_input_port_name(std::uint32_t port_type) { return input_ports().name_of(port_type); }
const char* cdb_vocabulary_output_port_name(std::uint32_t port_type) { return output_ports().name_of(port_type); }

// ---- resynthesis ----
std::uint32_t cdb_vocabulary_max_input_port_type() {
    std::uint32_t max = 0;
    // The chosen numbers are in the table too, so the result is at least 65535 (PORTAADDR). An
    // array indexed by input port type needs one element more than this.
    for (const NAMED& entry : INPUT_PORTS) max = std::max(max, static_cast<std::uint32_t>(entry.value));
    return max;
}
// ---- end resynthesis ----

std::string cdb_vocabulary_port_label(bool input, std::uint32_t port_type) {
    const char* name = input ? cdb_vocabulary_input_port_name(port_type) : cdb_vocabulary_output_port_name(port_type);
    // The "#" form is the one port_value_of reads back, so a port without a name survives writing
    // and reading: 77 becomes "#77" and then 77 again, provided the same direction is used.
    return *name ? std::string(name) : "#" + std::to_string(port_type);
}

std::uint32_t cdb_vocabulary_input_port_type(const std::string& name) { return port_value_of(input_ports(), name); }
std::uint32_t cdb_vocabulary_output_port_type(const std::string& name) { return port_value_of(output_ports(), name); }

std::uint32_t cdb_vocabulary_basic_type(const std::string& name) { return value_of(BASIC_TYPES, name); }

// ---- symbols of basic types and ports ----
bool cdb_vocabulary_basic_type_of_symbol(KSYM symbol, CDB_ATOM_BASIC_TYPE* type) {
    // The null test comes first so that the namespace is asked only of a real symbol. On each
    // failure here *type is left untouched.
    if (symbol.is_null() || symbol.get_namespace().id() != CDB_KSYM_NS_BASIC_TYPE) return false;
    CDB_ATOM_KIND kind;
    // Goes by kind name and not through BASIC_TYPES, so kinds with plain numbers resolve as well:
    // a symbol named FF gives 31.
    if (!cdb_vocabulary_kind_by_name(symbol.name(), &kind)) return false;
    *type = static_cast<CDB_ATOM_BASIC_TYPE>(cdb_vocabulary_kind(kind).basic_type);
    return true;
}

std::uint32_t cdb_vocabulary_port_type_of_symbol(KSYM symbol) {
    if (symbol.is_null()) return CDB_VOCABULARY_NONE;
    const std::uint32_t ns = symbol.get_namespace().id();
    // The namespace decides the direction, and with it which table is searched; the number
    // returned no longer carries it. A symbol from another namespace is refused even if its name
    // matches a port.
    if (ns == KSYM_NS_INPUT_PORT) return cdb_vocabulary_input_port_type(symbol.name());
    if (ns == KSYM_NS_OUTPUT_PORT) return cdb_vocabulary_output_port_type(symbol.name());
    return CDB_VOCABULARY_NONE;
}
// ---- end symbols of basic types and ports ----
std::uint32_t cdb_vocabulary_atom_type(const std::string& name) { return value_of(ATOM_TYPES, name); }

// True for the clock, enable and two clear inputs of registers and memories. Data inputs of those
// kinds, and all inputs of the other kinds, give false: an FF's CLK can be inverted at the atom,
// its D cannot.
bool cdb_vocabulary_input_has_programmable_inversion(CDB_ATOM_KIND kind, std::uint32_t port_type) {
    switch (kind) {
        case CDB_ATOM_KIND::FF:
        case CDB_ATOM_KIND::INTERCONNECT_REG:
        case CDB_ATOM_KIND::RAM:
        case CDB_ATOM_KIND::LUTRAM:
            return port_type == CDB_IPORT_CLK || port_type == CDB_IPORT_ENA || port_type == CDB_IPORT_CLRN ||
                   port_type == CDB_IPORT_SCLR;
        default:
            return false;
    }
}

// The answer depends on the port alone; kind is accepted but does not affect it.
bool cdb_vocabulary_input_defaults_to_gnd(CDB_ATOM_KIND kind, std::uint32_t port_type) {
    // Enables (clock and output enables) are active unless driven; every
    // other input reads 0 when open.
    if (port_type == CDB_IPORT_ENA || port_type == CDB_IPORT_OE) return false;
    (void)kind;
    return true;
}
