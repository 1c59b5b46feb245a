#include "suite/fit/cut_mac.h"

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"

namespace {

std::int64_t port_value(const CDB_ATOM_NODE* mac, CGA_KIND kind, std::uint32_t param, std::uint32_t port) {
    return cga_current_interface()->get(mac->get_id(), kind, param, port).value_or(0);
}

void set_port_value(const CDB_ATOM_NODE* mac, CGA_KIND kind, std::uint32_t param, std::uint32_t port,
                    std::int64_t value) {
    cga_current_interface()->set(mac->get_id(), kind, param, value, port);
}

}  // namespace

CDB_MAC_MODE_ENUM CUT_MAC_UNIFIED_UTIL::get_mode(const CDB_ATOM_NODE* mac) const {
    std::uint32_t mode = 0;
    cga_current_interface()->get_enum_data(mac, CGA_ENUM_MAC_MODE, &mode);
    return mode;
}

CDB_MAC_MODE_ENUM CUT_MAC_UNIFIED_UTIL::get_basic_mode(const CDB_ATOM_NODE* mac) const { return get_mode(mac); }

void CUT_MAC_UNIFIED_UTIL::set_basic_mode(const CDB_ATOM_NODE* mac, CDB_MAC_MODE_ENUM mode) {
    cga_current_interface()->set_enum_data(mac, CGA_ENUM_MAC_MODE, mode);
}

unsigned CUT_MAC_UNIFIED_UTIL::get_input_port_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const {
    return static_cast<unsigned>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, port));
}

void CUT_MAC_UNIFIED_UTIL::set_input_port_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned width) {
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, port, width);
}

unsigned CUT_MAC_UNIFIED_UTIL::get_input_port_natural_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const {
    return static_cast<unsigned>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_NATURAL_WIDTH, port));
}

unsigned CUT_MAC_UNIFIED_UTIL::get_output_port_width(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port) const {
    return static_cast<unsigned>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_WIDTH, port));
}

void CUT_MAC_UNIFIED_UTIL::set_output_port_width(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, unsigned width) {
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_WIDTH, port, width);
}

bool CUT_MAC_UNIFIED_UTIL::is_signed_input_port(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const {
    return port_value(mac, CGA_KIND::BOOL, CGA_BOOL_MAC_INPUT_SIGNED, port) != 0;
}

int CUT_MAC_UNIFIED_UTIL::get_mac_clk_param_type(const CDB_ATOM_NODE* mac) const {
    std::uint32_t type = 0;
    cga_current_interface()->get_enum_data(mac, CGA_ENUM_MAC_CLK_PARAM_TYPE, &type);
    return static_cast<int>(type);
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const {
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, port));
}

void CUT_MAC_UNIFIED_UTIL::set_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock) {
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, port, clock);
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock_enable(const CDB_ATOM_NODE* mac, const CDB_ATOM_NODE*,
                                                      DB_INPUT_PORT_TYPE port, int) const {
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_ENABLE, port));
}

void CUT_MAC_UNIFIED_UTIL::set_input_port_clock_enable(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int enable,
                                                       int) {
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_ENABLE, port, enable);
}

void cut_add_observable_oterms(CDB_ATOM_NODE* mac) { suite::record("cut_add_observable_oterms", mac->get_string_hpath()); }
