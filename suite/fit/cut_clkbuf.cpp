/*
 * Reads and writes the clock type of a clock buffer through the current parameter interface,
 * turning away other atoms first.
 */
#include "suite/fit/cut_clkbuf.h"

#include "suite/cdb/cdb_atom_netlist.h"

int CUT_CLKBUF_UTIL::get_clock_type(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_clkbuf()) return CGA_CLOCK_TYPE_NONE;
    // Set beforehand, so a read that stores nothing still yields GCLK.
    std::uint32_t type = CGA_CLOCK_TYPE_GCLK;
    cga_current_interface()->get_enum_data(atom, CGA_ENUM_CLKBUF_CLOCK_TYPE, &type);
    return static_cast<int>(type);
}

bool CUT_CLKBUF_UTIL::set_clock_type(const CDB_ATOM_NODE* atom, std::uint32_t type) {
    if (atom == nullptr || !atom->is_clkbuf() || cga_clock_type_name(type) == nullptr) return false;
    return cga_current_interface()->set_enum_data(atom, CGA_ENUM_CLKBUF_CLOCK_TYPE, type);
}
