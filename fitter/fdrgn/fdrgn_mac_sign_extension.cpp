/*
 * Walks the modifiable MAC atoms of the netlist once and completes their input connections. For
 * each atom, work() first runs the sign extension over the ports that belong to its mode, then the
 * coefficient-select duplication, and stops at the first atom that fails. Both steps make
 * connections through copy_signal, which accepts an input that already carries the right signal
 * and treats a different one as an internal error. Extending an operand can also widen the scan
 * chain, which is followed recursively from MAC to MAC. The per-mode counters serve only the debug
 * summary.
 */
#include "fitter/fdrgn/fdrgn_mac_sign_extension.h"

#include <algorithm>
#include <cstring>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_iterm.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/msg/msg.h"

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_mac_sign_extension";

// Port types of the MAC atoms.
constexpr DB_INPUT_PORT_TYPE PORT_DATA_AY = 409;
constexpr DB_INPUT_PORT_TYPE DB_DATA_BY = 411;
constexpr DB_INPUT_PORT_TYPE PORT_COEF_SEL_A = 3045;
constexpr DB_INPUT_PORT_TYPE PORT_COEF_SEL_B = 3048;
constexpr DB_INPUT_PORT_TYPE PORT_SCAN_IN = 244;
constexpr DB_OUTPUT_PORT_TYPE PORT_SCAN_OUT = 223;
constexpr CDB_MAC_MODE_ENUM MODE_27X27 = 9;
constexpr CDB_MAC_MODE_ENUM MODE_4 = 4;
constexpr CDB_MAC_MODE_ENUM MODE_34 = 34;
// These parameters are read as bytes, and any nonzero value counts as set. Together with the mode
// they decide whether a scan chain has to follow an operand's new width.
constexpr std::uint32_t PARAM_SCAN_483 = 483;
constexpr std::uint32_t PARAM_SCAN_489 = 489;
constexpr int ALGORITHM_MAC_SIGN_EXTENSION = 9;

// Being noreturn, it lets the code after a failed check rely on the condition, for example by
// using a pointer just tested for null.
[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

bool byte_parameter_set(const CGA_INTERFACE* cga, const CDB_ATOM_NODE* mac, std::uint32_t param) {
    // Starts at zero so that a parameter the call leaves unwritten reads as not set.
    std::uint8_t value = 0;
    cga->get_byte_data(mac, param, &value);
    return value != 0;
}

// Besides identical connections it accepts two different registers that are equivalent, so a sign
// bit fed from a duplicated register is not taken for a conflict.
bool carries_same_signal(const CDB_ATOM_NODE* mac, const CDB_ATOM_ITERM* existing, const CDB_ATOM_ITERM* other) {
    return iterms_are_identical(mac, mac, existing, other) ||
           iterms_are_from_different_but_equivalent_registers(mac, mac, existing, other);
}

}  // namespace

FDRGN_MAC_SIGN_EXTENSION::FDRGN_MAC_SIGN_EXTENSION(FITCC_ENV* env)
    : m_debug(cfg_is_on("fdrgn_mac_sign_ext_debug", false)),
      m_env(env),
      m_msgr(std::make_unique<FITCC_MSGR>()),
      m_cga_interface(cga_current_interface()),
      m_amu(env->create_atom_mod_utility_for_algorithm(ALGORITHM_MAC_SIGN_EXTENSION, nullptr)),
      m_mac_util(std::make_unique<CUT_MAC_UNIFIED_UTIL>()),
      m_family(env->get_base_family_code()),
      m_ports_mode_34{408, 409, 3043, 410, 411, 3364, 412, 413, 414, 415},
      m_ports_mode_27x27{408, 409, 3043},
      m_ports_other{408, 409, 3043, 410, 411, 3364} {
    std::memset(m_macs_per_mode, 0, sizeof m_macs_per_mode);
    std::memset(m_extended_ports_per_mode, 0, sizeof m_extended_ports_per_mode);
}

FDRGN_MAC_SIGN_EXTENSION::~FDRGN_MAC_SIGN_EXTENSION() = default;

// Mode 34 has ten data ports to look at, the 27x27 mode three, and the remaining modes share a
// list of six.
const std::vector<DB_INPUT_PORT_TYPE>& FDRGN_MAC_SIGN_EXTENSION::get_extension_ports(CDB_MAC_MODE_ENUM mode) const {
    if (mode == MODE_34) return m_ports_mode_34;
    if (mode == MODE_27X27) return m_ports_mode_27x27;
    return m_ports_other;
}

void FDRGN_MAC_SIGN_EXTENSION::count_mode(std::uint32_t* counters, CDB_MAC_MODE_ENUM mode) {
    // The arrays hold modes 0 to 34; a mode of 35 or more is left uncounted instead of being
    // written past the end.
    if (mode < static_cast<CDB_MAC_MODE_ENUM>(MODE_COUNT)) ++counters[mode];
}

bool FDRGN_MAC_SIGN_EXTENSION::work() {
    CUT_ATOM_DUMPER dumper(m_env->get_chip_db_entry());
    fdrgn_debug(2, "START MAC Sign Extension:\n");
    if (m_debug) dumper.dump_current_atom_netlist("fdrgn_mac_pre_sign_ext.echo", true);
    // Cleared again here, so a second run on the same object does not add to the first one's
    // summary.
    std::memset(m_macs_per_mode, 0, sizeof m_macs_per_mode);
    std::memset(m_extended_ports_per_mode, 0, sizeof m_extended_ports_per_mode);

    bool ok = true;
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_modifiable() || !atom->is_mac()) continue;
        // The short circuit skips the coefficient step for an atom whose sign extension failed.
        ok = perform_sign_extension(atom) && perform_duplication_coeff_select(atom);
        // Runs for the failing atom too, since the loop is left only afterwards.
        cut_add_observable_oterms(atom);
        if (!ok) break;
    }

    if (m_debug) dumper.dump_current_atom_netlist("fdrgn_mac_post_sign_ext.echo", true);
    fdrgn_debug(2, "\tMAC Sign Extension Summary:\n");
    for (int mode = 0; mode < MODE_COUNT; ++mode) {
        if (m_macs_per_mode[mode] == 0) continue;
        fdrgn_debug(2, "\t\tNumber of MACs of mode %d: %d\n", mode, static_cast<int>(m_macs_per_mode[mode]));
        if (m_extended_ports_per_mode[mode] > 0)
            fdrgn_debug(2, "\t\t\tnumber of these sign extended: %d\n",
                        static_cast<int>(m_extended_ports_per_mode[mode]));
    }
    // Clock mismatch messages are collected during the loop and posted here, which is why a failed
    // run must also come this way. The illegal atom message is posted at once where it is found.
    m_msgr->post();
    return ok;
}

bool FDRGN_MAC_SIGN_EXTENSION::perform_sign_extension(CDB_ATOM_NODE* mac) {
    const CDB_MAC_MODE_ENUM mode = m_mac_util->get_basic_mode(mac);
    count_mode(m_macs_per_mode, mode);
    bool ok = true;
    for (DB_INPUT_PORT_TYPE port : get_extension_ports(mode)) {
        const unsigned natural = m_mac_util->get_input_port_natural_width(mac, port);
        // A natural width of 0 skips the port; without that test, natural - 1 would wrap to 65535
        // as a 16-bit index. After a failure the remaining ports are left unchanged.
        if (natural != 0 && ok) ok = sign_extend_port(mac, port, static_cast<std::uint16_t>(natural - 1));
    }
    return ok;
}

// Fills the bits from the present width up to last with the signal of the top connected bit. A
// port of width 18 with natural width 27 gets last = 26: bit 17 is the sign, bits 18 to 26 receive
// its signal, and the width becomes 27. Unsigned and zero-width ports count as success without any
// change.
bool FDRGN_MAC_SIGN_EXTENSION::sign_extend_port(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, std::uint16_t last) {
    const unsigned width = m_mac_util->get_input_port_width(mac, port);
    if (!m_mac_util->is_signed_input_port(mac, port) || width == 0) return true;

    const CDB_ATOM_ITERM* sign = mac->get_input_term_by_type(port, static_cast<std::uint16_t>(width - 1));
    // Checked before anything is modified, so a port without a usable sign bit is left as it was.
    // The error is posted to the user and ends the whole run.
    if (sign == nullptr || !sign->is_connected()) {
        fdrgn_debug(2, "Error: Could not sign extend MAC %d\n", static_cast<int>(mac->get_id()));
        fdrgn_post_msg(fdrgn_fdrgn_illegal_dsp_atom_msg(mac->get_string_hpath()));
        return false;
    }

    bool copied = false;
    for (unsigned index = width; index <= last; ++index) {
        // The call stands left of the || on purpose: the other way round, the first copied bit
        // would make copied true and the rest would never be connected.
        copied = copy_signal(mac, port, static_cast<std::uint16_t>(index), sign,
                             "iterms_are_identical(mac, mac, existing_iterm, iterm_to_copy) || "
                             "iterms_are_from_different_but_equivalent_registers(mac, mac, existing_iterm, "
                             "iterm_to_copy)",
                             "FDRGN_MAC_SIGN: Copy iterm to MAC %d, Port %d, Iterm %d\n") ||
                 copied;
    }

    bool result = true;
    // False when the port already has its natural width or more; such a port is never narrowed and
    // its scan chain is not touched.
    if (static_cast<unsigned>(last) + 1 > width) {
        m_mac_util->set_input_port_width(mac, port, last + 1u);
        fdrgn_debug(2, "FDRGN_MAC_SIGN: Set data width %d on MAC %d port %d\n", last + 1,
                    static_cast<int>(mac->get_id()), static_cast<int>(port));
        // Only these operands travel along the scan chain of these families.
        if ((m_family == 28 || m_family == 48) && (port == PORT_DATA_AY || port == DB_DATA_BY)) {
            const bool p483 = byte_parameter_set(m_cga_interface, mac, PARAM_SCAN_483);
            (void)byte_parameter_set(m_cga_interface, mac, PARAM_SCAN_489);
            const bool chained = is_output_port_connected(mac, PORT_SCAN_OUT);
            const CDB_MAC_MODE_ENUM mode = m_mac_util->get_mode(mac);
            bool widen = false;
            if (port == PORT_DATA_AY) {
                // Port 409 drives the widening when the parameter is set outside the 27x27 mode,
                // or clear within it. Mode 4 with 483 set therefore widens, while the 27x27 mode
                // with 483 set does not.
                widen = chained && ((p483 && mode != MODE_27X27) || (!p483 && mode == MODE_27X27));
            } else {
                if (port != DB_DATA_BY) internal_error("iport == DB_DATA_BY", __LINE__);
                // This is the counterpart for port 411. In modes other than 4 and 27x27, a set 483
                // selects port 409 and a clear one port 411, so only one of the two operands
                // widens the chain.
                widen = chained && !p483 && mode != MODE_27X27 && mode != MODE_4;
            }
            if (widen) result = widen_scan_chain(mac, static_cast<std::uint16_t>(width), last);
        }
    }
    // Counts once per port that gained at least one connection, so a MAC with two extended ports
    // adds two.
    if (copied) count_mode(m_extended_ports_per_mode, m_mac_util->get_mode(mac));
    return result;
}

bool FDRGN_MAC_SIGN_EXTENSION::copy_signal(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, std::uint16_t bit,
                                           const CDB_ATOM_ITERM* from, const char* condition, const char* debug_format) {
    const CDB_ATOM_ITERM* existing = mac->get_input_term_by_type(port, bit);
    if (existing != nullptr && existing->is_connected()) {
        if (!carries_same_signal(mac, existing, from)) internal_error(condition, __LINE__);
        // False means only that nothing needed copying; it is not a failure, and callers must not
        // treat it as one.
        return false;
    }
    m_amu->copy_iterm_connection(from, mac, port, bit);
    // The environment has to be told about each changed atom, as it is here right after the
    // connection is made.
    m_env->indicate_that_atom_netlist_is_modified(mac->get_id(), false, false);
    if (m_debug) fdrgn_debug(2, debug_format, static_cast<int>(mac->get_id()), static_cast<int>(port), static_cast<int>(bit));
    return true;
}

// Extends the scan output of this MAC and the scan input of the next one to bit last, then goes on
// down the chain with the same range. For an operand grown from 18 to 27 bits, first is 18 and
// last is 26, and both port widths end at 27.
bool FDRGN_MAC_SIGN_EXTENSION::widen_scan_chain(CDB_ATOM_NODE* mac, std::uint16_t first, std::uint16_t last) {
    const unsigned width = m_mac_util->get_output_port_width(mac, PORT_SCAN_OUT);
    // The output already holds bit last, so nothing is connected and the walk down the chain ends
    // here with success.
    if (last < width) return true;

    CDB_ATOM_NODE* dst_mac = nullptr;
    // The new bits can be connected to a single MAC only if the existing ones all lead to the same
    // one. Bit 0 names it, and the first fanout of each later bit must agree.
    for (unsigned bit = 0; bit < width; ++bit) {
        const CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(PORT_SCAN_OUT, static_cast<std::uint16_t>(bit));
        if (oterm == nullptr) internal_error("oterm != nullptr", __LINE__);
        const CDB_ATOM_ITERM* iterm = oterm->get_first_fanout();
        if (bit == 0) {
            dst_mac = iterm ? iterm->get_node() : nullptr;
            if (dst_mac == nullptr) internal_error("dst_mac != nullptr", __LINE__);
        } else if (iterm == nullptr || dst_mac != iterm->get_node()) {
            internal_error("dst_mac == iterm->get_my_node()", __LINE__);
        }
    }
    // A scan output without bits leads nowhere.
    if (dst_mac == nullptr) internal_error("dst_mac != nullptr", __LINE__);
    if (!dst_mac->is_mac()) internal_error("dst_mac->is_mac()", __LINE__);

    // Each bit keeps its index across the link, so output bit 18 feeds scan input bit 18.
    for (unsigned index = first; index <= last; ++index)
        m_amu->connect(mac, PORT_SCAN_OUT, static_cast<std::uint16_t>(index), dst_mac, PORT_SCAN_IN,
                       static_cast<std::uint16_t>(index));

    m_mac_util->set_output_port_width(mac, PORT_SCAN_OUT, last + 1u);
    fdrgn_debug(2, "FDRGN_MAC_SIGN: Set output data width %d on MAC %d port %d\n", last + 1,
                static_cast<int>(mac->get_id()), static_cast<int>(PORT_SCAN_OUT));
    // Both ends of the link are set to the same width; changing only one would leave the two ports
    // disagreeing.
    m_mac_util->set_input_port_width(dst_mac, PORT_SCAN_IN, last + 1u);
    fdrgn_debug(2, "FDRGN_MAC_SIGN: Set input data width %d on MAC %d port %d\n", last + 1,
                static_cast<int>(dst_mac->get_id()), static_cast<int>(PORT_SCAN_IN));
    m_env->indicate_that_atom_netlist_is_modified(mac->get_id(), false, false);
    m_env->indicate_that_atom_netlist_is_modified(dst_mac->get_id(), false, false);

    const CDB_MAC_MODE_ENUM next_mode = m_mac_util->get_mode(dst_mac);
    // The walk continues only if the next MAC has a connected scan output and 489 set, and in
    // addition is in the 27x27 mode or mode 4 or has 483 set. Otherwise the chain is widened no
    // further.
    if (is_output_port_connected(dst_mac, PORT_SCAN_OUT) && byte_parameter_set(m_cga_interface, dst_mac, PARAM_SCAN_489) &&
        (next_mode == MODE_27X27 || next_mode == MODE_4 || byte_parameter_set(m_cga_interface, dst_mac, PARAM_SCAN_483)))
        return widen_scan_chain(dst_mac, first, last);
    return true;
}

bool FDRGN_MAC_SIGN_EXTENSION::perform_duplication_coeff_select(CDB_ATOM_NODE* mac) {
    // Tested before the mode, so on any other family the first MAC to reach this step is an
    // internal error, even if it needs no duplication.
    if (m_family != 15 && m_family != 28 && m_family != 48 && m_family != 50)
        internal_error("Unsupported family", __LINE__);
    if (m_mac_util->get_mode(mac) != MODE_27X27) return true;
    std::uint32_t max = 0;
    if (!m_cga_interface->get_enum_data(mac, CGA_ENUM_OPERAND_SOURCE_MAX, &max))
        internal_error("m_cga_interface->get_enum_data(mac, CGA_ENUM_OPERAND_SOURCE_MAX, &max)", __LINE__);
    // Only a 27x27 MAC whose value here is 0 goes on; for others there is nothing to duplicate,
    // which is success.
    if (max != 0) return true;

    const unsigned n = std::max(m_mac_util->get_input_port_width(mac, PORT_COEF_SEL_B),
                                m_mac_util->get_input_port_width(mac, PORT_COEF_SEL_A));
    for (unsigned index = 0; index < n; ++index) {
        const auto bit = static_cast<std::uint16_t>(index);
        const CDB_ATOM_ITERM* iterm_coef_sel_a = mac->get_input_term_by_type(PORT_COEF_SEL_A, bit);
        // The first select bit without a connection on the source port ends the step as success,
        // before the clock settings are compared.
        if (iterm_coef_sel_a == nullptr || !iterm_coef_sel_a->is_connected()) return true;
        copy_signal(mac, PORT_COEF_SEL_B, bit, iterm_coef_sel_a,
                    "iterms_are_identical(mac, mac, existing_iterm, iterm_coef_sel_a) || "
                    "iterms_are_from_different_but_equivalent_registers(mac, mac, existing_iterm, iterm_coef_sel_a)",
                    "FDRGN_MAC_DUP: Copy iterm to MAC %d, Port %d, Iterm %d\n");
    }

    bool match = true;
    // The parameter type decides which setting is compared, the clock enable or the clock; both
    // branches follow the same rule.
    if (m_mac_util->get_mac_clk_param_type(mac) != 0) {
        const int wanted = m_mac_util->get_input_port_clock_enable(mac, nullptr, PORT_COEF_SEL_A, 0);
        const int present = m_mac_util->get_input_port_clock_enable(mac, nullptr, PORT_COEF_SEL_B, 0);
        // Zero on the second port means no setting yet, and it takes over the first port's. With 2
        // on the first port, 0 becomes 2, 2 matches, and 1 is a mismatch that fails the run.
        if (present != 0) match = present == wanted;
        else m_mac_util->set_input_port_clock_enable(mac, PORT_COEF_SEL_B, wanted, 0);
    } else {
        const int wanted = m_mac_util->get_input_port_clock(mac, PORT_COEF_SEL_A);
        const int present = m_mac_util->get_input_port_clock(mac, PORT_COEF_SEL_B);
        if (present != 0) match = present == wanted;
        else m_mac_util->set_input_port_clock(mac, PORT_COEF_SEL_B, wanted);
    }
    if (match) return true;
    const CDB_ATOM_OTERM* out = mac->get_preferred_oterm();
    // The name of the preferred output is used in the message if there is one, else the atom's own
    // path. The message waits in m_msgr until work() posts it.
    m_msgr->add_msg(fdrgn_fdrgn_coef_sel_clk_mismatch_msg(out ? out->get_string_hpath() : mac->get_string_hpath()), mac);
    return false;
}

// One bit with fanout is enough. A port of width 0 counts as not connected.
bool FDRGN_MAC_SIGN_EXTENSION::is_output_port_connected(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port) {
    const unsigned width = m_mac_util->get_output_port_width(mac, port);
    for (unsigned bit = 0; bit < width; ++bit) {
        const CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(port, static_cast<std::uint16_t>(bit));
        if (oterm != nullptr && oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
    }
    return false;
}
