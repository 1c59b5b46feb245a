/*
 * Decides which device elements an atom may occupy and whether one concrete site suits it. A kind
 * and mode go through a switch that picks one of the constant lists below; register kinds branch
 * once more on the mode. The site check looks up the site's element in that list, and for core
 * register elements also compares the site's position in its block with the sort of register.
 * Nothing here changes state, so calls may come in any order.
 */
#include "suite/legal/lsite.h"

#include <algorithm>

namespace {

using ELEMENTS = std::vector<DEV_ELEMENT_ENUM>;

// These lists live at namespace scope because site_elements_of hands out references to them; a
// local list would leave its caller with a dangling reference.
const ELEMENTS NONE;
const ELEMENTS LUT = {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_LUTRAM};
const ELEMENTS CORE_REGISTER = {DEV_ELEMENT_FF};
const ELEMENTS IO_INPUT_REGISTER = {DEV_ELEMENT_IO_IREG};
const ELEMENTS IO_OUTPUT_REGISTER = {DEV_ELEMENT_IO_OREG};
const ELEMENTS IO_OE_REGISTER = {DEV_ELEMENT_IO_OEREG};
const ELEMENTS LUTRAM = {DEV_ELEMENT_LUTRAM};
const ELEMENTS RAM = {DEV_ELEMENT_RAM};
const ELEMENTS MAC = {DEV_ELEMENT_MAC};
const ELEMENTS PAD = {DEV_ELEMENT_IO_PAD};
const ELEMENTS IBUF = {DEV_ELEMENT_IO_IBUF};
const ELEMENTS OBUF = {DEV_ELEMENT_IO_OBUF};
const ELEMENTS IOPLL = {DEV_ELEMENT_IOPLL};
const ELEMENTS CLKBUF = {DEV_ELEMENT_CLKBUF};
const ELEMENTS CLOCK_GATE = {DEV_ELEMENT_SECTOR_CLK_GATE};
const ELEMENTS EMIF_TRANSFER = {DEV_ELEMENT_EMIF_TRANSFER};
const ELEMENTS UIB_TRANSFER = {DEV_ELEMENT_UIB_TRANSFER};
const ELEMENTS ESRAM_TRANSFER = {DEV_ELEMENT_ESRAM_TRANSFER};
const ELEMENTS EMIF = {DEV_ELEMENT_EMIF_CTRL};

const ELEMENTS& register_elements(std::uint16_t mode) {
    switch (mode) {
    case CDB_MODE_IO_INPUT_FF: return IO_INPUT_REGISTER;
    case CDB_MODE_IO_OUTPUT_FF: return IO_OUTPUT_REGISTER;
    case CDB_MODE_IO_OE_FF: return IO_OE_REGISTER;
    default: return CORE_REGISTER;  // core and interconnect registers
    }
}

bool is_lut_site(DEV_ELEMENT_ENUM e) { return e == DEV_ELEMENT_LCELL_COMB || e == DEV_ELEMENT_LUTRAM; }

}  // namespace

const std::vector<DEV_ELEMENT_ENUM>& suite::site_elements_of(CDB_ATOM_KIND kind, std::uint16_t mode) {
    switch (kind) {
    case CDB_ATOM_KIND::LCELL:
    case CDB_ATOM_KIND::WIRE_LUT:
    case CDB_ATOM_KIND::LOGIC_MODULE: return LUT;
    case CDB_ATOM_KIND::FF:
    case CDB_ATOM_KIND::INTERCONNECT_REG: return register_elements(mode);
    case CDB_ATOM_KIND::LUTRAM: return LUTRAM;
    case CDB_ATOM_KIND::RAM: return RAM;
    case CDB_ATOM_KIND::MAC:
    case CDB_ATOM_KIND::OTHER_DSP: return MAC;
    case CDB_ATOM_KIND::IO_PAD: return PAD;
    case CDB_ATOM_KIND::IO_IBUF: return IBUF;
    case CDB_ATOM_KIND::IO_OBUF: return OBUF;
    case CDB_ATOM_KIND::IO_PLL: return IOPLL;
    case CDB_ATOM_KIND::CLKBUF: return CLKBUF;
    case CDB_ATOM_KIND::SECTOR_CLOCK_GATE: return CLOCK_GATE;
    case CDB_ATOM_KIND::EMIF_TRANSFER: return EMIF_TRANSFER;
    case CDB_ATOM_KIND::UIB_TRANSFER: return UIB_TRANSFER;
    case CDB_ATOM_KIND::ESRAM_TRANSFER: return ESRAM_TRANSFER;
    case CDB_ATOM_KIND::EMIF: return EMIF;
    default: return NONE;  // transceiver PLLs, clock-pulse atoms, boxes and ports have no site here
    }
}

// Only FF spreads over several elements by mode, so other kinds are answered with mode 0. For FF
// the lists are merged in loop order without duplicates, which puts the core register element
// first.
std::vector<DEV_ELEMENT_ENUM> suite::site_elements_of_kind(CDB_ATOM_KIND kind) {
    if (kind != CDB_ATOM_KIND::FF) return site_elements_of(kind, 0);
    ELEMENTS all;
    for (std::uint16_t mode : {CDB_MODE_FF, CDB_MODE_IO_INPUT_FF, CDB_MODE_IO_OUTPUT_FF, CDB_MODE_IO_OE_FF})
        for (DEV_ELEMENT_ENUM e : site_elements_of(kind, mode))
            if (std::find(all.begin(), all.end(), e) == all.end()) all.push_back(e);
    return all;
}

bool suite::site_holds(const DEV_DEVICE_DATA& d, DEV_GID site, CDB_ATOM_KIND kind, std::uint16_t mode) {
    // The range test must come first, since site indexes the gid arrays directly.
    if (site >= d.gid_count() || d.gid_sub[site] == 0xFFFF) return false;
    const auto element = static_cast<DEV_ELEMENT_ENUM>(d.gid_element[site]);
    const ELEMENTS& allowed = site_elements_of(kind, mode);
    if (std::find(allowed.begin(), allowed.end(), element) == allowed.end()) return false;
    if (element != DEV_ELEMENT_FF) return true;
    // Register sites of a LAB-kind block: the ALE positions hold core
    // registers, the sites past them interconnect registers.
    const DEV_TILE_TYPE& type = d.type_at(d.gid_x[site], d.gid_y[site]);
    // Rounds the position down to the start of its group of six: 14 / 6 * 6 gives 12. The element
    // at that first position tells whether the group is an ALE.
    const std::size_t ale_lut = d.gid_sub[site] / 6u * 6u;
    const bool in_ale = ale_lut < type.site_elements.size() && is_lut_site(type.site_elements[ale_lut]);
    // Either the kind or the mode can mark an interconnect register, so an FF atom in that mode
    // counts too.
    const bool interconnect = kind == CDB_ATOM_KIND::INTERCONNECT_REG || mode == CDB_MODE_INTERCONNECT_REG;
    // True for a core register inside an ALE or an interconnect register outside one; the two
    // mixed cases are refused.
    return in_ale != interconnect;
}
