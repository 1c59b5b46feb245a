/*
 * Reads and writes the settings of MAC atoms in the current atom parameter store; the utility
 * object holds no state, which is why even the setters are const. Per-port and per-multiplier
 * values go through port_value and set_port_value, which address a value by atom id, kind,
 * parameter and an index. That index is a port type, a multiplier number, or a port type packed
 * with a register number. The chain-out and block-share answers are not stored but worked out from
 * the mode and the multiplier count at each call, so they follow any change of these.
 */
#include "suite/fit/cut_mac.h"

#include <iterator>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"

namespace {

// An unset parameter reads as 0, so callers cannot tell it from a stored 0. A property with
// another default has to read the store itself, as get_num_of_mult_elements does.
std::int64_t port_value(const CDB_ATOM_NODE* mac, CGA_KIND kind, std::uint32_t param, std::uint32_t port) {
    return cga_current_interface()->get(mac->get_id(), kind, param, port).value_or(0);
}

// The store takes the value before the index, the reverse of this helper's order; both are
// integers, so a swap would still compile.
void set_port_value(const CDB_ATOM_NODE* mac, CGA_KIND kind, std::uint32_t param, std::uint32_t port,
                    std::int64_t value) {
    cga_current_interface()->set(mac->get_id(), kind, param, value, port);
}

}  // namespace

CDB_MAC_MODE_ENUM CUT_MAC_UNIFIED_UTIL::get_mode(const CDB_ATOM_NODE* mac) const {
    // The result of the lookup is not looked at, so this 0 is the answer whenever the call writes
    // nothing.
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

// Stores the width as given, with no comparison against the natural width, which is a separate
// parameter and stays as it was.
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

// Reads the input register only; the overload with a register number handles the pipeline
// registers and comes back here for k of 0 or less.
int CUT_MAC_UNIFIED_UTIL::get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const {
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, port));
}

void CUT_MAC_UNIFIED_UTIL::set_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock) {
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, port, clock);
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock_enable(const CDB_ATOM_NODE* mac, const CDB_ATOM_NODE*,
                                                      DB_INPUT_PORT_TYPE port, int k) const {
    // Registers from 1 up live under a separate indexed parameter, with the register number above
    // bit 15 and the port below it: port 408, register 2 gives 131072 + 408 = 131480. Register 0
    // uses the plain parameter, keyed by the port alone.
    if (k >= 1)
        return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_ENABLE_INDEXED, port | (k << 16)));
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_ENABLE, port));
}

void CUT_MAC_UNIFIED_UTIL::set_input_port_clock_enable(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int enable,
                                                       int k) {
    // Must split the registers and build the key exactly as the getter does, or a written enable
    // would not be read back.
    if (k >= 1)
        return set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_ENABLE_INDEXED, port | (k << 16), enable);
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_ENABLE, port, enable);
}

// Only journals the atom's path and leaves the atom unchanged; mac must not be null, since its
// path is read.
void cut_add_observable_oterms(CDB_ATOM_NODE* mac) { suite::record("cut_add_observable_oterms", mac->get_string_hpath()); }

// ---- DSP block merging ----
namespace {
// Port types must stay below 65536, or their high bits would mix with the register number and two
// registers could share a key.
std::uint32_t indexed_key(std::uint32_t port, int k) { return port | (static_cast<std::uint32_t>(k) << 16); }
// The position in this list fixes the output port numbers that get_observable_port_type hands out,
// so inserting or reordering entries renumbers the ports behind them.
constexpr DB_INPUT_PORT_TYPE OBSERVABLE_INPUTS[] = {408, 409, 410, 411, 3043, 3364, 3045, 3048};
// Has to stay below 32, the room each input port gets in the observable numbering; a larger value
// would run into the next port's numbers.
constexpr int MAX_OBSERVABLE_REGISTER = 24;
}  // namespace

void CUT_MAC_UNIFIED_UTIL::set_signed_input_port(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, bool is_signed) {
    set_port_value(mac, CGA_KIND::BOOL, CGA_BOOL_MAC_INPUT_SIGNED, port, is_signed ? 1 : 0);
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int k) const {
    // Register 0 is kept under the plain clock parameter, so both overloads see the same value for
    // it.
    if (k <= 0) return get_input_port_clock(mac, port);
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_INDEXED, indexed_key(port, k)));
}

void CUT_MAC_UNIFIED_UTIL::set_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock, int k) {
    if (k <= 0) return set_input_port_clock(mac, port, clock);
    set_port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_INDEXED, indexed_key(port, k), clock);
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_clock(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port) const {
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_CLOCK, port));
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_clock_enable(const CDB_ATOM_NODE* mac, const CDB_ATOM_NODE*,
                                                       DB_OUTPUT_PORT_TYPE port) const {
    return static_cast<int>(port_value(mac, CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_CLOCK_ENABLE, port));
}

// Defaults to 1 rather than the 0 of port_value, so a MAC without the setting counts as a
// one-multiplier MAC in the chain-out and block-share tests. A stored 0 is returned as 0.
unsigned CUT_MAC_UNIFIED_UTIL::get_num_of_mult_elements(const CDB_ATOM_NODE* mac) const {
    return static_cast<unsigned>(
        cga_current_interface()->get(mac->get_id(), CGA_KIND::UINT, CGA_UINT_MAC_NUM_MULTIPLIERS).value_or(1));
}

bool CUT_MAC_UNIFIED_UTIL::can_have_chainout_adder(const CDB_ATOM_NODE* mac) const {
    // Mode 2 with one multiplier gives false; mode 2 with two multipliers, or any other mode,
    // gives true. An atom with no mode set reads as mode 0 and so also gives true.
    return !(get_basic_mode(mac) == 2 && get_num_of_mult_elements(mac) == 1);
}

bool CUT_MAC_UNIFIED_UTIL::can_have_chainout_accum(const CDB_ATOM_NODE* mac) const {
    return can_have_chainout_adder(mac);
}

bool CUT_MAC_UNIFIED_UTIL::is_preadder_used(const CDB_ATOM_NODE* mac) const {
    return cga_current_interface()->get(mac->get_id(), CGA_KIND::BOOL, CGA_BOOL_MAC_PREADDER_USED).value_or(0) != 0;
}

bool CUT_MAC_UNIFIED_UTIL::is_coefficient_used(const CDB_ATOM_NODE* mac) const {
    return cga_current_interface()->get(mac->get_id(), CGA_KIND::BOOL, CGA_BOOL_MAC_COEFFICIENT_USED).value_or(0) !=
           0;
}

bool CUT_MAC_UNIFIED_UTIL::is_preadder_subtract(const CDB_ATOM_NODE* mac, int multiplier) const {
    return port_value(mac, CGA_KIND::BOOL, CGA_BOOL_MAC_PREADDER_SUBTRACT, static_cast<std::uint32_t>(multiplier)) != 0;
}

void CUT_MAC_UNIFIED_UTIL::set_preadder_subtract(const CDB_ATOM_NODE* mac, int multiplier, bool subtract) {
    set_port_value(mac, CGA_KIND::BOOL, CGA_BOOL_MAC_PREADDER_SUBTRACT, static_cast<std::uint32_t>(multiplier),
                   subtract ? 1 : 0);
}

int CUT_MAC_UNIFIED_UTIL::get_clear_type(const CDB_ATOM_NODE* mac) const {
    return static_cast<int>(
        cga_current_interface()->get(mac->get_id(), CGA_KIND::ENUM, CGA_ENUM_MAC_CLEAR_TYPE).value_or(0));
}

std::pair<int, int> CUT_MAC_UNIFIED_UTIL::get_operand_sources(const CDB_ATOM_NODE* mac, int multiplier) const {
    const auto m = static_cast<std::uint32_t>(multiplier);
    return {static_cast<int>(port_value(mac, CGA_KIND::ENUM, CGA_ENUM_MAC_OPERAND_SOURCE_A, m)),
            static_cast<int>(port_value(mac, CGA_KIND::ENUM, CGA_ENUM_MAC_OPERAND_SOURCE_B, m))};
}

// Writes both sources each time; to change just one, pass the other as get_operand_sources returns
// it.
void CUT_MAC_UNIFIED_UTIL::set_operand_sources(const CDB_ATOM_NODE* mac, int multiplier, int first, int second) {
    const auto m = static_cast<std::uint32_t>(multiplier);
    set_port_value(mac, CGA_KIND::ENUM, CGA_ENUM_MAC_OPERAND_SOURCE_A, m, first);
    set_port_value(mac, CGA_KIND::ENUM, CGA_ENUM_MAC_OPERAND_SOURCE_B, m, second);
}

DB_OUTPUT_PORT_TYPE CUT_MAC_UNIFIED_UTIL::get_observable_port_type(DB_INPUT_PORT_TYPE port, int k) const {
    // Checked before the arithmetic below, because a negative k cast to unsigned would wrap into
    // an unrelated port number.
    if (k < 0 || k > MAX_OBSERVABLE_REGISTER) return CUT_MAC_NO_PORT;
    // Each input port owns 32 consecutive numbers from the base. Port 411 is at position 3, so its
    // register 5 gives 60000 + 96 + 5 = 60101; the highest number is 60000 + 224 + 24 = 60248, for
    // port 3048, register 24.
    for (std::uint32_t i = 0; i < std::size(OBSERVABLE_INPUTS); ++i)
        if (OBSERVABLE_INPUTS[i] == port) return CUT_MAC_OBSERVABLE_PORT_BASE + i * 32 + static_cast<std::uint32_t>(k);
    return CUT_MAC_NO_PORT;
}

double CUT_MAC_UNIFIED_UTIL::get_usage_estimation(const CDB_ATOM_NODE* mac) const {
    // The same condition that rules out a chain-out adder, so a MAC counted as half a block is
    // also one that cannot have the adder; keep the two tests in step.
    return get_basic_mode(mac) == 2 && get_num_of_mult_elements(mac) == 1 ? 0.5 : 1.0;
}
// ---- end DSP block merging ----
