/*
 * Reads and writes per-port RAM settings in the atom parameter store, and tests whether two slices
 * agree on all inputs but their data. The test runs covered_by in both directions, and covered_by
 * asks has_same about one terminal at a time.
 */
#include "suite/fit/cut_ram.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"

namespace {

unsigned port_value(const CDB_ATOM_NODE* ram, std::uint32_t param, CDB_RAM_PORT_ENUM port) {
    // A null slice reads like an unset parameter, as 0; set_data_width_mode likewise ignores null.
    if (ram == nullptr) return 0;
    const auto v = cga_current_interface()->get(ram->get_id(), CGA_KIND::UINT, param, port);
    return v ? static_cast<unsigned>(*v) : 0;
}

bool is_data_input(const CDB_ATOM_ITERM* t) { return t->get_port_type() == CDB_IPORT_PORTADATAIN; }

// Whether b has a terminal like t (port type, index) with the same source.
bool has_same(const CDB_ATOM_NODE* b, const CDB_ATOM_ITERM* t) {
    const CDB_ATOM_ITERM* u = b->get_input_term_by_type(t->get_port_type(), t->get_literal_index());
    // A terminal that b lacks is still a match when t is neither connected nor tied, since an
    // unused input puts no demand on b.
    if (u == nullptr) return !t->is_connected() && t->get_tie() == CDB_ATOM_TIE_NONE;
    // The tie is compared as well as the source, so two inputs without a driver but with different
    // ties do not match.
    return u->get_source(CDB_TRAVERSE::FLATTEN) == t->get_source(CDB_TRAVERSE::FLATTEN) &&
           u->get_tie() == t->get_tie();
}

bool covered_by(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
    for (const CDB_ATOM_ITERM* t : a->citerms())
        if (!is_data_input(t) && !has_same(b, t)) return false;
    return true;
}

}  // namespace

unsigned CUT_RAM_UTIL::get_address_width(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port) {
    return port_value(ram, CGA_UINT_RAM_ADDRESS_WIDTH, port);
}

unsigned CUT_RAM_UTIL::get_byte_enable_mask_width(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port) {
    return port_value(ram, CGA_UINT_RAM_BYTE_ENABLE_MASK_WIDTH, port);
}

unsigned CUT_RAM_UTIL::get_first_bit_number(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port) {
    return port_value(ram, CGA_UINT_RAM_FIRST_BIT_NUMBER, port);
}

unsigned CUT_RAM_UTIL::get_data_width_mode(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port) {
    return port_value(ram, CGA_UINT_RAM_DATA_WIDTH_MODE, port);
}

void CUT_RAM_UTIL::set_data_width_mode(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, unsigned mode) {
    if (ram != nullptr) cga_current_interface()->set(ram->get_id(), CGA_KIND::UINT, CGA_UINT_RAM_DATA_WIDTH_MODE, mode, port);
}

bool CUT_RAM_CHECKER_ATOM_PACKAGER::all_non_datain_iterms_match(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const {
    (void)m_info;
    // One direction is not enough: if b has a connected enable that a lacks, covered_by(a, b)
    // never visits it and only covered_by(b, a) fails.
    return a != nullptr && b != nullptr && covered_by(a, b) && covered_by(b, a);
}
