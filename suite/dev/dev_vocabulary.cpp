/*
 * Holds the fixed tables that give element and implementation numbers their names, roles and
 * descriptions, and converts between numbers and names. Lookups by number use binary search, which
 * relies on the element table staying in ascending value order; lookups by name scan it. Elements
 * without an entry still get a generated name, and the name parser accepts that form back within
 * limits. The tables are constant and the returned pointers stay valid for the whole run, so
 * callers never free them.
 */
#include "suite/dev/dev_vocabulary.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using R = DEV_ELEMENT_ROLE;

// Value order; one entry per number with a meaning.
const DEV_ELEMENT_VOCABULARY_ENTRY k_elements[] = {
    {DEV_ELEMENT_RAM, "RAM", R::SITE, 0, "RAM slice site of a RAM block (sub-locations 0..39): RAM atoms"},
    {DEV_ELEMENT_LAB, "LAB", R::BLOCK, 0,
     "LAB-kind block of 10 ALEs of 6 sub-locations: implementation 392 on LAB tiles, 393 on MLAB tiles"},
    {DEV_ELEMENT_RAM_BLOCK, "RAM_BLOCK", R::BLOCK, 0, "RAM block (implementation 1): 40 RAM slice sites"},
    {DEV_ELEMENT_H2, "H2", R::WIRE, DYGR_GRAPH_CORE, "horizontal wire of length 2 (R2)"},
    {DEV_ELEMENT_H4, "H4", R::WIRE, DYGR_GRAPH_CORE, "horizontal wire of length 4 (R4)"},
    {DEV_ELEMENT_H6, "H6", R::WIRE, DYGR_GRAPH_CORE, "horizontal wire of length 6 (R6)"},
    {DEV_ELEMENT_LOCAL, "LOCAL", R::LOCAL, DYGR_GRAPH_CORE,
     "local line of a tile: fed by arriving wires and the tile's outputs, feeds the tile's input pins"},
    // ---- delay-chain register sites ----
    {DEV_ELEMENT_DELAY_CHAIN_REG, "DELAY_CHAIN_REG", R::SITE, 0,
     "register site with an output delay chain (hand-made devices only): the register's enumeration parameter 72 "
     "adds 1, 2 or 4 steps of the cell arc DELAY_CHAIN_STEP to its clock-to-output arc"},
    // ---- end delay-chain register sites ----
    {DEV_ELEMENT_LAB_RE, "LAB_RE", R::PIN, DYGR_GRAPH_CORE,
     "LAB routing element: data inputs 0..79 (8a + r for ALE a), control inputs 80..83 (ena, aclr, sclr), "
     "outputs laboutt, laboutb from the family's offset (Corvel 90, Brisa 94, Duskar 89)"},
    {DEV_ELEMENT_RAM_RE, "RAM_RE", R::PIN, DYGR_GRAPH_CORE, "RAM block pin"},
    {DEV_ELEMENT_DSP_RE, "DSP_RE", R::PIN, DYGR_GRAPH_CORE, "DSP block pin"},
    {DEV_ELEMENT_V4, "V4", R::WIRE, DYGR_GRAPH_CORE, "vertical wire of length 4 (C4)"},
    {DEV_ELEMENT_V8, "V8", R::WIRE, DYGR_GRAPH_CORE, "vertical wire of length 8 (C8)"},
    {DEV_ELEMENT_GCLK, "GCLK", R::CLOCK, DYGR_GRAPH_CLOCK, "global clock: feeds the spine of every clock region"},
    {DEV_ELEMENT_LCELL_COMB, "LCELL_COMB", R::SITE, 0, "LUT site (ALE sub-locations 0 and 3)"},
    {DEV_ELEMENT_FF, "FF", R::SITE, 0,
     "register site (ALE sub-locations 1, 2, 4, 5; 60..79 on interconnect-register devices)"},
    {DEV_ELEMENT_LUTRAM, "LUTRAM", R::SITE, 0, "LUT site of an MLAB tile (ALE sub-locations 0 and 3): LUTs and LUT-RAM slices"},
    {DEV_ELEMENT_IO_IBUF, "IO_IBUF", R::SITE, 0, "input buffer of a pad"},
    {DEV_ELEMENT_IO_OBUF, "IO_OBUF", R::SITE, 0, "output buffer of a pad"},
    {DEV_ELEMENT_IO_IREG, "IO_IREG", R::SITE, 0, "input register of a pad"},
    {DEV_ELEMENT_IO_OREG, "IO_OREG", R::SITE, 0, "output register of a pad"},
    {DEV_ELEMENT_SCLK, "SCLK", R::CLOCK, DYGR_GRAPH_CLOCK,
     "clock-region spine of one global clock: feeds the region's row clocks"},
    {DEV_ELEMENT_DSP, "DSP", R::BLOCK, 0, "DSP block (implementation 1, two tiles high) with one MAC site"},
    // ---- dedicated pin chains ----
    {DEV_ELEMENT_DEDICATED_BYPASS_RE, "DEDICATED_BYPASS_RE", R::PIN, DYGR_GRAPH_DEDICATED,
     "dedicated element beside a pin chain that chain walks never follow (hand-made devices)"},
    {DEV_ELEMENT_TE_TEST_RE, "TE_TEST_RE", R::PIN, DYGR_GRAPH_DEDICATED,
     "dedicated test-engine element (hand-made devices); chain walks skip it unless told otherwise"},
    // ---- end dedicated pin chains ----
    {DEV_ELEMENT_SECTOR_CLK_GATE, "SECTOR_CLK_GATE", R::SITE, 0, "sector clock gate site (clock-gate atoms)"},
    {DEV_ELEMENT_PULSE_MUX, "PULSE_MUX", R::CLOCK, DYGR_GRAPH_CLOCK,
     "pulse multiplexer between a row clock and a LAB clock pin (interconnect-register devices)"},
    {DEV_ELEMENT_V1, "V1", R::WIRE, DYGR_GRAPH_CORE, "vertical wire of length 1 (C1)"},
    {DEV_ELEMENT_H1, "H1", R::WIRE, DYGR_GRAPH_CORE, "horizontal wire of length 1 (R1)"},
    {DEV_ELEMENT_H12, "H12", R::WIRE, DYGR_GRAPH_CORE, "horizontal wire of length 12 (R12)"},
    // ---- dedicated pin chains ----
    {DEV_ELEMENT_CLK_PULSE_OUTPUT, "CLK_PULSE_OUTPUT", R::CLOCK, DYGR_GRAPH_CLOCK,
     "clock-pulse block output, feeding the region's last sector clock muxes"},
    {DEV_ELEMENT_EMIF_CTRL, "EMIF_CTRL", R::SITE, 0, "EMIF site of an EMIF block: the EMIF atom"},
    {DEV_ELEMENT_EMIF_RE, "EMIF_RE", R::PIN, DYGR_GRAPH_DEDICATED,
     "dedicated data pin of an EMIF block (emifdin, emifdout), behind a pin chain"},
    {DEV_ELEMENT_PIN_CHAIN, "PIN_CHAIN", R::CHAIN, DYGR_GRAPH_DEDICATED,
     "single-in single-out dedicated element between a block pin and the core fabric"},
    // ---- end dedicated pin chains ----
    // ---- periphery blocks with transfer sites ----
    {DEV_ELEMENT_PERIPHERY_RE, "PERIPHERY_RE", R::PIN, DYGR_GRAPH_CORE,
     "pin of an EMIF, UIB or ESRAM block: one data input and one data output per transfer site"},
    {DEV_ELEMENT_ESRAM_TRANSFER, "ESRAM_TRANSFER", R::SITE, 0, "transfer site of an ESRAM block"},
    {DEV_ELEMENT_UIB_TRANSFER, "UIB_TRANSFER", R::SITE, 0, "transfer site of a UIB block"},
    {DEV_ELEMENT_EMIF_TRANSFER, "EMIF_TRANSFER", R::SITE, 0, "transfer site of an EMIF block"},
    {DEV_ELEMENT_ESRAM, "ESRAM", R::BLOCK, 0, "ESRAM block on the ring: transfer sites"},
    {DEV_ELEMENT_UIB, "UIB", R::BLOCK, 0, "UIB block on the ring: transfer sites"},
    {DEV_ELEMENT_EMIF, "EMIF", R::BLOCK, 0, "external memory interface block on the ring: transfer sites"},
    // ---- end periphery blocks ----
    {DEV_ELEMENT_MAC, "MAC", R::SITE, 0, "MAC site of a DSP block"},
    {DEV_ELEMENT_IO, "IO", R::BLOCK, 0, "I/O block: 4 pads of 6 sites each"},
    {DEV_ELEMENT_SCLKMUX_RE, "SCLKMUX_RE", R::CLOCK, DYGR_GRAPH_CLOCK,
     "sector clock mux: three in a row between a spine and its row clocks (clock-pulse devices)"},
    {DEV_ELEMENT_CLK_PULSE_INPUT, "CLK_PULSE_INPUT", R::CLOCK, DYGR_GRAPH_CLOCK,
     "clock-pulse block input (direct, delay), fed by the region's first sector clock muxes"},
    {DEV_ELEMENT_CLKBUF, "CLKBUF", R::SITE, 0, "clock buffer site of a PLL block"},
    {DEV_ELEMENT_IOPLL, "IOPLL", R::SITE, 0, "PLL site"},
    {DEV_ELEMENT_PLL, "PLL", R::BLOCK, 0,
     "PLL block: PLL site, clock buffers, sector clock gates where the family has them"},
    {DEV_ELEMENT_IO_OEREG, "IO_OEREG", R::SITE, 0, "output-enable register of a pad"},
    {DEV_ELEMENT_IO_PAD, "IO_PAD", R::SITE, 0, "pad site"},
    {DEV_ELEMENT_PLL_RE, "PLL_RE", R::PIN, DYGR_GRAPH_DEDICATED, "PLL block pin (refclk, clkin, pllout)"},
    {DEV_ELEMENT_IO_RE, "IO_RE", R::PIN, DYGR_GRAPH_DEDICATED,
     "I/O block pin (padout, padoe, padin, regout, ioena, ioaclr); some behind a pin chain"},
    {DEV_ELEMENT_ROW_CLK, "ROW_CLK", R::CLOCK, DYGR_GRAPH_CLOCK,
     "row clock of a clock region: feeds the clock pins of its row"},
    {DEV_ELEMENT_CLK_PIN, "CLK_PIN", R::CLOCK, DYGR_GRAPH_CLOCK,
     "block clock input pin (labclk, ramclk, dspclk, ioclk)"},
};

// Searched linearly, so the order of these entries does not matter, unlike that of k_elements.
const DEV_PHYS_IMPL_VOCABULARY_ENTRY k_phys_impls[] = {
    {DEV_PHYS_IMPL_NONE, "NONE", "no particular implementation"},
    {DEV_PHYS_IMPL_RAM_SLICE, "RAM_SLICE", "a slice of a RAM; the implementation of RAM and DSP blocks"},
    {DEV_PHYS_IMPL_LAB, "LAB", "LAB-kind block on a LAB tile"},
    {DEV_PHYS_IMPL_MLAB, "MLAB", "LAB-kind block on an MLAB tile"},
    {DEV_PHYS_IMPL_IO_INPUT_REG, "IO_INPUT_REG", "input register of an I/O cell"},
    {DEV_PHYS_IMPL_IO_OUTPUT_REG, "IO_OUTPUT_REG", "output register of an I/O cell"},
    {DEV_PHYS_IMPL_IO_OE_REG, "IO_OE_REG", "output-enable register of an I/O cell"},
    {DEV_PHYS_IMPL_VELP, "VELP", "interconnect register"},
};

}  // namespace

// The array has no end marker, so a caller that walks it needs the count; a null count is accepted
// when only the pointer is wanted.
const DEV_ELEMENT_VOCABULARY_ENTRY* dev_vocabulary_elements(std::size_t* count) {
    if (count) *count = sizeof(k_elements) / sizeof(k_elements[0]);
    return k_elements;
}

// A lower-bound search over the half-open range [lo, hi), ending at the first entry whose value is
// not less than the one sought. With values 2, 5, 9 and a search for 5: mid = 1 gives hi = 1, then
// mid = 0 gives lo = 1, and entry 1 matches. An entry added out of value order can make this
// search miss it or its neighbours, while the search by name would still find them.
const DEV_ELEMENT_VOCABULARY_ENTRY* dev_vocabulary_find(DEV_ELEMENT_ENUM value) {
    std::size_t lo = 0, hi = sizeof(k_elements) / sizeof(k_elements[0]);
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (k_elements[mid].value < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    // When every entry is smaller, lo ends at the entry count, so the bound has to be tested
    // before the entry is read. The equality test then rejects gaps: a search for 6 among 2, 5, 9
    // stops at 9.
    if (lo < sizeof(k_elements) / sizeof(k_elements[0]) && k_elements[lo].value == value) return &k_elements[lo];
    return nullptr;
}

// Matches the table's short names exactly, case included. The table is ordered by value, not name,
// hence the linear scan. Generated names are not found here; dev_element_by_name handles those.
const DEV_ELEMENT_VOCABULARY_ENTRY* dev_vocabulary_find(const char* name) {
    if (!name) return nullptr;
    for (const auto& e : k_elements)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// Sites and blocks carry 0 in the table because they are not routing elements. They get the core
// graph here, and so do values without an entry, so a caller cannot use the result to tell whether
// an element is a routing element at all.
int dev_element_top_level_graph(DEV_ELEMENT_ENUM value) {
    const DEV_ELEMENT_VOCABULARY_ENTRY* e = dev_vocabulary_find(value);
    return e && e->top_level_graph != 0 ? e->top_level_graph : DYGR_GRAPH_CORE;
}

// Null for a value without an entry; DEV_PHYS_IMPL_NONE has one, so it does not give null.
const DEV_PHYS_IMPL_VOCABULARY_ENTRY* dev_vocabulary_phys_impl(DEV_PHYS_IMPL_ENUM value) {
    for (const auto& e : k_phys_impls)
        if (e.value == value) return &e;
    return nullptr;
}

// Never returns null. The pointer is either a table name or a string in a list that is not changed
// after it is built, so callers may keep it.
const char* dev_element_name(DEV_ELEMENT_ENUM value) {
    if (const DEV_ELEMENT_VOCABULARY_ENTRY* e = dev_vocabulary_find(value)) return e->name;
    // Opaque values keep a generated name; made once, never freed.
    static const std::vector<std::string>* names = [] {
        // The extra slot makes DEV_ELEMENT_MAX itself a valid index. Since the vector is never
        // destroyed, names remain usable even while static objects are being torn down at exit.
        // Initialization of a local static runs once, even with concurrent first calls.
        auto* v = new std::vector<std::string>(DEV_ELEMENT_MAX + 1);
        for (int i = 0; i <= DEV_ELEMENT_MAX; ++i) (*v)[i] = "DEV_ELEMENT_" + std::to_string(i);
        return v;
    }();
    // Values past the maximum share one text, which dev_element_by_name does not accept because no
    // digit follows the prefix.
    return value <= DEV_ELEMENT_MAX ? (*names)[value].c_str() : "DEV_ELEMENT_?";
}

// The inverse of dev_element_name for table names and for generated names in the accepted range;
// everything else, null included, gives DEV_ELEMENT_INVALID. Table names are tried first.
DEV_ELEMENT_ENUM dev_element_by_name(const char* name) {
    if (!name) return DEV_ELEMENT_INVALID;
    if (const DEV_ELEMENT_VOCABULARY_ENTRY* e = dev_vocabulary_find(name)) return e->value;
    static const char prefix[] = "DEV_ELEMENT_";
    // sizeof counts the terminating zero, so the length compared is 13 - 1 = 12 characters, and
    // the digits start at offset 12.
    if (std::strncmp(name, prefix, sizeof(prefix) - 1) != 0) return DEV_ELEMENT_INVALID;
    const char* digits = name + sizeof(prefix) - 1;
    // strtol would skip leading blanks and take a sign, so requiring a digit first keeps out forms
    // such as "DEV_ELEMENT_-5" and "DEV_ELEMENT_ 5". It also rejects a bare prefix.
    if (*digits < '0' || *digits > '9') return DEV_ELEMENT_INVALID;
    char* end = nullptr;
    long v = std::strtol(digits, &end, 10);
    // The whole rest of the text must be digits, so "DEV_ELEMENT_12x" fails at the x. Zero and
    // numbers from DEV_ELEMENT_GENERIC up are refused, although dev_element_name can generate such
    // names. A number that has a table entry is refused too: that element is reachable only by its
    // table name. Leading zeros do pass, so "007" reads as 7.
    if (*end != 0 || v <= 0 || v >= DEV_ELEMENT_GENERIC || dev_vocabulary_find(static_cast<DEV_ELEMENT_ENUM>(v)))
        return DEV_ELEMENT_INVALID;
    return static_cast<DEV_ELEMENT_ENUM>(v);
}
