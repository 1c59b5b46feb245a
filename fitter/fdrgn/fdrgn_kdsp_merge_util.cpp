/*
 * Merges two DSP atoms with one multiplier each into one atom with two: the second atom's
 * multiplier 0 ports, parameters and outputs become multiplier 1 of the first, and the second is
 * then removed. can_merge_mac_atoms should approve a pair before merge_mac_atoms changes it; both
 * run the same clock routine, first as a check and then to apply the result. The family_ methods
 * hold the rules for modes, clocks, scan chains and data moves. Clock and enable indices count
 * from 1, with 0 for none, and index k sits on port bit k - 1.
 */
#include "fitter/fdrgn/fdrgn_kdsp_merge_util.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_iterm.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fsac_regpack.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_kdsp_merge_util";

// Does not return, so the code after a call may rely on the condition. The file name is a
// parameter because shared helpers report under the name their caller hands them.
[[noreturn]] void fail(const char* condition, const char* file, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", file, line);
}

// Port types of the MAC atoms.
constexpr DB_INPUT_PORT_TYPE PORT_CLEAR = 6;
constexpr DB_INPUT_PORT_TYPE PORT_CLOCK = 7;
constexpr DB_INPUT_PORT_TYPE PORT_ENABLE = 8;
constexpr DB_INPUT_PORT_TYPE PORT_SCAN_IN = 244;
constexpr DB_INPUT_PORT_TYPE PORT_AX = 408;
constexpr DB_INPUT_PORT_TYPE PORT_AY = 409;
constexpr DB_INPUT_PORT_TYPE PORT_BX = 410;
constexpr DB_INPUT_PORT_TYPE PORT_BY = 411;
constexpr DB_INPUT_PORT_TYPE PORT_AZ = 3043;
constexpr DB_INPUT_PORT_TYPE PORT_BZ = 3364;
constexpr DB_INPUT_PORT_TYPE PORT_COEF_SEL_A = 3045;
constexpr DB_INPUT_PORT_TYPE PORT_COEF_SEL_B = 3048;
constexpr DB_OUTPUT_PORT_TYPE PORT_SCAN_OUT = 223;
constexpr DB_OUTPUT_PORT_TYPE PORT_RESULT_A = 363;
constexpr DB_OUTPUT_PORT_TYPE PORT_RESULT_B = 364;
constexpr DB_OUTPUT_PORT_TYPE PORT_UNSUPPORTED_OUT = 800;
// 3048 is PORT_COEF_SEL_B, a port the merge itself fills on the kept MAC, so an atom that already
// uses it is refused.
constexpr DB_INPUT_PORT_TYPE UNSUPPORTED_INPUTS[] = {3048, 3198, 3047, 3197, 3196, 543};
// Multiplier 0's inputs and where they go on multiplier 1.
constexpr DB_INPUT_PORT_TYPE MOVED_INPUTS[][2] = {
    {PORT_AX, PORT_BX}, {PORT_AY, PORT_BY}, {PORT_AZ, PORT_BZ}, {PORT_COEF_SEL_A, PORT_COEF_SEL_B}};

constexpr int ALGORITHM_MAC_MERGE = 4;
constexpr int TABLE_LIST_MAC_MERGE = 5;
constexpr int REASON_MAC_MERGE = 1;
constexpr int ACTION_MERGED = 12;
constexpr int OPERATION_REMOVE_ATOM = 39;
constexpr DEV_ELEMENT_ENUM ELEMENT_DSP = DEV_ELEMENT_DSP;
constexpr int DATUM_OBSERVABLE_REGISTERS = 24;

constexpr std::uint32_t PARAM_SCAN_CHAINED = 483;    // byte, as sign extension reads it
constexpr std::uint32_t PARAM_SCAN_SIGNED = 489;     // byte, as sign extension reads it
constexpr std::uint32_t PARAM_COEF_SIGNED_B = 490;   // bool
constexpr std::uint32_t PARAM_COEF_SIGNED_A = 493;   // bool
// Entry i of table A is copied to entry i of table B, so position alone ties the pairs together:
// entry 0 goes from 359 to 352, entry 1 from 363 to 360. Sorting or changing one list alone would
// mix up the coefficients.
constexpr std::uint32_t COEF_TABLE_A[] = {359, 363, 356, 366, 353, 361, 357, 355};
constexpr std::uint32_t COEF_TABLE_B[] = {352, 360, 358, 365, 367, 362, 354, 364};

// Integer datum of the current device's DSP element; `fallback` when the
// element or the datum is missing.
int dsp_datum(int datum, int fallback, const char* file, int line) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) fail("dev_device", file, line);
    const DEV_BASIC_INFO* info = device->get_basic_info();
    if (info == nullptr) fail("basic_info", file, line);
    const DEV_ELEMENT_DESC* dsp = info->get_element_by_enum(ELEMENT_DSP);
    if (dsp == nullptr || !dsp->is_valid_int_enum(datum)) return fallback;
    return dsp->get_int_data(datum);
}

}  // namespace

// The reason pushed here stays on the table until the destructor pops it, so it is in place for
// all rows that merge_mac_atoms adds. The table, the atom modification utility and the MAC utility
// are owned; m_cga comes from a global accessor and is not released here.
FDRGN_KDSP_MERGE_UTIL_INTERFACE::FDRGN_KDSP_MERGE_UTIL_INTERFACE(FITCC_ENV* env) : m_env(env), m_cga(nullptr) {
    m_rdb_table = std::make_unique<FITCC_RDB_TABLE>(env);
    m_rdb_table->set_algorithm(TABLE_LIST_MAC_MERGE);
    m_rdb_table->push_reason(REASON_MAC_MERGE);
    m_amu.reset(env->create_atom_mod_utility_for_algorithm(ALGORITHM_MAC_MERGE, nullptr));
    m_cga = cga_current_interface();
    m_mac_util = std::make_unique<CUT_MAC_UNIFIED_UTIL>();
}

// Flushing comes first, while the reason pushed by the constructor is still in place.
FDRGN_KDSP_MERGE_UTIL_INTERFACE::~FDRGN_KDSP_MERGE_UTIL_INTERFACE() {
    m_rdb_table->flush();
    m_rdb_table->pop_reason();
    m_rdb_table.reset();
    m_mac_util.reset();
    m_amu.reset();
}

// The port width doubles as the highest clock index, since index k sits on bit k - 1. The clock
// finders loop from 1 to this value.
int FDRGN_KDSP_MERGE_UTIL_INTERFACE::num_clocks(const CDB_ATOM_NODE* mac) const {
    return FSAC_RP_UTIL::get_kdsp_input_port_width(m_mac_util.get(), mac, PORT_CLOCK);
}

int FDRGN_KDSP_MERGE_UTIL_INTERFACE::num_enables(const CDB_ATOM_NODE* mac) const {
    return FSAC_RP_UTIL::get_kdsp_input_port_width(m_mac_util.get(), mac, PORT_ENABLE);
}

// Runs the clock routine in check-only mode and stops at the first test that fails. `modes`, when
// given, runs parallel to mac_atoms; when null, the mode of each atom is worked out here. Anything
// but exactly two atoms is an internal error, not a refusal.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::can_merge_mac_atoms(const std::vector<CDB_ATOM_NODE*>* mac_atoms,
                                                          const std::vector<int>* modes) {
    if (mac_atoms == nullptr || mac_atoms->size() != 2) fail("mac_atoms->size() == 2", SOURCE_FILE, __LINE__);
    CDB_ATOM_NODE* mac0 = (*mac_atoms)[0];
    CDB_ATOM_NODE* mac1 = (*mac_atoms)[1];
    const int mode0 = modes ? (*modes)[0] : get_mergeable_mode_of_atom(mac0);
    const int mode1 = modes ? (*modes)[1] : get_mergeable_mode_of_atom(mac1);
    // Equal modes are not enough: two atoms that both come back as FDRGN_MAC_MODE_NONE match as
    // well, so the mode itself is tested next.
    if (mode0 != mode1) return false;
    if (!is_valid_mode_for_merging(mode0)) return false;
    // The merge does not carry clear connections over. The absorbed MAC's logic ends up on the
    // kept MAC's clears, so these must already be the same signals.
    if (!input_ports_identical(mac0, mac1, PORT_CLEAR)) return false;
    // Checked in the order the merge keeps them (the upstream MAC of a scan
    // chain is kept), as the clock reconciliation is not symmetric.
    const bool swapped = is_chained_to(mac1, mac0);
    // If mac1 feeds mac0, swapped is true and mac1 goes first, the same order merge_mac_atoms
    // produces by swapping its list. The first argument is the MAC whose matching or free clock
    // indices are searched.
    if (!check_or_modify_clock_usage_on_mac(swapped ? mac1 : mac0, swapped ? mac0 : mac1, mode0, true)) return false;
    if (!check_misc_mac_settings(mac0, mac1, mode0)) return false;
    if (!check_scan_chain_settings(mac0, mac1, mode0)) return false;
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    if (drc == nullptr) fail("atom_mod != 0", SOURCE_FILE, __LINE__);
    return drc->atoms_are_compatible_for_merge(mac_atoms, nullptr);
}

// Expects a pair that can_merge_mac_atoms has accepted; clocks that cannot be reconciled are an
// internal error here. The caller's list may be reordered: on return, entry 0 is the kept atom,
// and the entries from new_size on have been removed from the netlist and must not be used.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::merge_mac_atoms(std::vector<CDB_ATOM_NODE*>* mac_atoms, int mode) {
    const int old_size = static_cast<int>(mac_atoms->size());
    const int new_size = get_new_atom_size_and_check_old_size(mode, old_size);
    // The upstream MAC of a scan chain is kept.
    if (is_chained_to((*mac_atoms)[1], (*mac_atoms)[0])) std::swap((*mac_atoms)[0], (*mac_atoms)[1]);
    if (new_size > old_size) fail("new_atom_size <= old_atom_size", SOURCE_FILE, __LINE__);
    // Both atoms are reported as modified before the first change to either.
    for (CDB_ATOM_NODE* atom : *mac_atoms) m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    // Runs before any port is moved, so it sees the connections that the check saw. With two atoms
    // and a new size of 1, this is one call with the kept MAC first and the absorbed one, back(),
    // second.
    for (int i = 0; i < new_size; ++i)
        check_or_modify_clock_usage_on_mac((*mac_atoms)[i], mac_atoms->back(), mode, false);
    for (int i = 0; i < new_size; ++i)
        m_mac_util->set_basic_mode((*mac_atoms)[i], static_cast<CDB_MAC_MODE_ENUM>(mode));
    perform_atom_modifications(mac_atoms, mode);
    CDB_ATOM_NODE* kept = (*mac_atoms)[0];
    for (int i = new_size; i < old_size; ++i) {
        CDB_ATOM_NODE* absorbed = (*mac_atoms)[i];
        // The names are read from the absorbed atom, so the row has to be built before
        // remove_node.
        FITCC_RDB_NETLIST_MOD row(absorbed->get_instance_name(), absorbed->get_wysiwyg_type().name(), ACTION_MERGED,
                                  0, 0);
        row.set_destination_node(kept->get_instance_name(), kept->get_wysiwyg_type().name());
        m_rdb_table->add_netlist_modification(row);
        m_amu->remove_node(absorbed, false);
    }
    return true;
}

// An atom of the other DSP kind counts as one whole unit and is not passed to the MAC utility.
double FDRGN_KDSP_MERGE_UTIL_INTERFACE::get_usage_estimation(const CDB_ATOM_NODE* atom) {
    if (atom->is_other_dsp()) return 1.0;
    return m_mac_util->get_usage_estimation(atom);
}

// True when mac_a drives the scan input of mac_b, so the direction matters. Only the highest used
// scan-in bit is traced back to its source. A bit that counts as used merely because it is tied
// has no driving MAC, so the source test at the end rejects it.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::is_chained_to(const CDB_ATOM_NODE* mac_a, const CDB_ATOM_NODE* mac_b) {
    int highest = 0;
    if (!is_input_port_used(mac_b, PORT_SCAN_IN, &highest)) return false;
    if (!is_output_port_used(mac_a, PORT_SCAN_OUT)) return false;
    const CDB_ATOM_ITERM* in = mac_b->get_input_term_by_type(PORT_SCAN_IN, static_cast<std::uint16_t>(highest));
    const CDB_ATOM_OTERM* source = in ? in->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    return source != nullptr && source->get_node() == mac_a;
}

bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::input_ports_identical(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2,
                                                            DB_INPUT_PORT_TYPE port) {
    // Up to the wider of the two, so a port driven on one MAC only differs.
    const int width = std::max(FSAC_RP_UTIL::get_kdsp_input_port_width(m_mac_util.get(), mac1, port),
                               FSAC_RP_UTIL::get_kdsp_input_port_width(m_mac_util.get(), mac2, port));
    for (int b = 0; b < width; ++b) {
        const auto bit = static_cast<std::uint16_t>(b);
        // One side may lack the term at this bit when its port is narrower; the comparison is
        // still made, which is how a difference in width can show up.
        if (!iterms_are_identical(mac1, mac2, mac1->get_input_term_by_type(port, bit),
                                  mac2->get_input_term_by_type(port, bit)))
            return false;
    }
    return true;
}

// `highest_bit` receives a bit index and is 0 both for an unused port and for one where only bit 0
// is used, so the return value must be tested first.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::is_input_port_used(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port,
                                                         int* highest_bit) {
    if (highest_bit != nullptr) *highest_bit = 0;
    const int width = FSAC_RP_UTIL::get_kdsp_input_port_width(m_mac_util.get(), mac, port);
    bool used = false;
    for (int b = 0; b < width; ++b) {
        const CDB_ATOM_ITERM* in = mac->get_input_term_by_type(port, static_cast<std::uint16_t>(b));
        if (in == nullptr) continue;
        // A connected bit is used. An unconnected bit counts only if its tie differs from the
        // default: on a port that defaults to ground, a tie to ground is unused and a tie to the
        // other level is used.
        bool bit_used = in->is_connected();
        if (!bit_used && in->get_tie() != CDB_ATOM_TIE_NONE) {
            // A tie to the port's own default value leaves it unused.
            const bool defaults_to_gnd = mac->input_port_defaults_to_gnd(in->get_port_type());
            bit_used = in->get_tie() == CDB_ATOM_TIE_GND ? !defaults_to_gnd : defaults_to_gnd;
        }
        if (bit_used) {
            used = true;
            if (highest_bit != nullptr) *highest_bit = b;
        }
    }
    return used;
}

// `used_bits` is a count up to the highest connected bit, not an index as in is_input_port_used:
// with only bit 5 connected it is 6. Gaps below that bit are included, and 0 means unused.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::is_output_port_used(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port,
                                                          int* used_bits) {
    if (used_bits != nullptr) *used_bits = 0;
    const int width = static_cast<int>(m_mac_util->get_output_port_width(mac, port));
    bool used = false;
    for (int b = 0; b < width; ++b) {
        const CDB_ATOM_OTERM* out = mac->get_output_term_by_type(port, static_cast<std::uint16_t>(b));
        if (out != nullptr && cdb_is_connected(out, CDB_TRAVERSE::FLATTEN)) {
            used = true;
            if (used_bits != nullptr) *used_bits = b + 1;
        }
    }
    return used;
}

// Compares a clock together with the enable on the same bit, since the two travel as a pair in
// this scheme. Index 0 equals only index 0, so an unclocked port never matches a clocked one.
// Negative indices are an internal error.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::clocks_identical(const CDB_ATOM_NODE* mac1, int clk1, const CDB_ATOM_NODE* mac2,
                                                       int clk2) {
    if (mac1 == nullptr || mac2 == nullptr) fail("mac1 && mac2", SOURCE_FILE, __LINE__);
    if (clk1 < 0 || clk2 < 0) fail("clk1 >= 0 && clk2 >= 0", SOURCE_FILE, __LINE__);
    if (clk1 == 0 || clk2 == 0) return clk1 == clk2;
    // Index 1 is bit 0. The zero case has returned above, so the subtraction cannot go below 0.
    const auto b1 = static_cast<std::uint16_t>(clk1 - 1);
    const auto b2 = static_cast<std::uint16_t>(clk2 - 1);
    return iterms_are_identical(mac1, mac2, mac1->get_input_term_by_type(PORT_CLOCK, b1),
                                mac2->get_input_term_by_type(PORT_CLOCK, b2)) &&
           iterms_are_identical(mac1, mac2, mac1->get_input_term_by_type(PORT_ENABLE, b1),
                                mac2->get_input_term_by_type(PORT_ENABLE, b2));
}

// As clocks_identical, but compares the enable alone; used where the MACs share one clock and only
// the enables differ.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::enables_identical(const CDB_ATOM_NODE* mac1, int ena1, const CDB_ATOM_NODE* mac2,
                                                        int ena2) {
    if (mac1 == nullptr || mac2 == nullptr) fail("mac1 && mac2", SOURCE_FILE, __LINE__);
    if (ena1 < 0 || ena2 < 0) fail("ena1 >= 0 && ena2 >= 0", SOURCE_FILE, __LINE__);
    if (ena1 == 0 || ena2 == 0) return ena1 == ena2;
    return iterms_are_identical(mac1, mac2, mac1->get_input_term_by_type(PORT_ENABLE, static_cast<std::uint16_t>(ena1 - 1)),
                                mac2->get_input_term_by_type(PORT_ENABLE, static_cast<std::uint16_t>(ena2 - 1)));
}

// Returns the lowest index on `searched` whose clock and enable equal those of other_clk, or -1.
// An other_clk of 0 gives -1 as well, because the search starts at 1, so callers have to treat "no
// clock" on their own.
int FDRGN_KDSP_MERGE_UTIL_INTERFACE::find_matching_clock(const CDB_ATOM_NODE* searched, const CDB_ATOM_NODE* other,
                                                         int other_clk) {
    const int n = num_clocks(searched);
    // Indices found here are stored and looked up in maps of FDRGN_MAC_CLK_MAX entries, where
    // entry 0 stands for no clock. The highest index must therefore stay below that size.
    if (n >= FDRGN_MAC_CLK_MAX) fail("num_clocks < CDB_MAC_CLK_MAX", SOURCE_FILE, __LINE__);
    for (int k = 1; k <= n; ++k)
        if (clocks_identical(searched, k, other, other_clk)) return k;
    return -1;
}

int FDRGN_KDSP_MERGE_UTIL_INTERFACE::find_matching_enable(const CDB_ATOM_NODE* searched, const CDB_ATOM_NODE* other,
                                                          int other_ena) {
    const int n = num_enables(searched);
    if (n >= FDRGN_MAC_CLKEN_MAX) fail("num_enables < CDB_MAC_CLKEN_MAX", SOURCE_FILE, __LINE__);
    for (int k = 1; k <= n; ++k)
        if (enables_identical(searched, k, other, other_ena)) return k;
    return -1;
}

// Returns the lowest index whose clock and enable bits are both unconnected, because copy_clock
// writes both bits. The map is needed as well: in the check pass nothing is wired yet, so it is
// the only record of indices already promised. If index 2 is unconnected but the map holds 2, the
// search goes on to 3, and it returns -1 when none is left.
int FDRGN_KDSP_MERGE_UTIL_INTERFACE::find_free_clock(const CDB_ATOM_NODE* mac, const int* clock_map) {
    const int n = num_clocks(mac);
    if (n >= FDRGN_MAC_CLK_MAX) fail("num_clocks < CDB_MAC_CLK_MAX", SOURCE_FILE, __LINE__);
    for (int k = 1; k <= n; ++k) {
        const auto bit = static_cast<std::uint16_t>(k - 1);
        const CDB_ATOM_ITERM* clk = mac->get_input_term_by_type(PORT_CLOCK, bit);
        const CDB_ATOM_ITERM* ena = mac->get_input_term_by_type(PORT_ENABLE, bit);
        if ((clk != nullptr && clk->is_connected()) || (ena != nullptr && ena->is_connected())) continue;
        // Every entry counts: the absorbed MAC may have more clocks than
        // this one, and two of them must not share an index.
        if (std::find(clock_map + 1, clock_map + FDRGN_MAC_CLK_MAX, k) != clock_map + FDRGN_MAC_CLK_MAX) continue;
        return k;
    }
    return -1;
}

// The counterpart of find_free_clock for enables: only the enable bit has to be free, and the map
// again holds back indices promised earlier in the same pass.
int FDRGN_KDSP_MERGE_UTIL_INTERFACE::find_free_enable(const CDB_ATOM_NODE* mac, const int* enable_map) {
    const int n = num_enables(mac);
    if (n >= FDRGN_MAC_CLKEN_MAX) fail("num_enables < CDB_MAC_CLKEN_MAX", SOURCE_FILE, __LINE__);
    for (int k = 1; k <= n; ++k) {
        const CDB_ATOM_ITERM* ena = mac->get_input_term_by_type(PORT_ENABLE, static_cast<std::uint16_t>(k - 1));
        if (ena != nullptr && ena->is_connected()) continue;
        if (std::find(enable_map + 1, enable_map + FDRGN_MAC_CLKEN_MAX, k) != enable_map + FDRGN_MAC_CLKEN_MAX)
            continue;
        return k;
    }
    return -1;
}

// Connects mac_to's clock index to the signals of mac_from's. Index 0 means the port has no clock,
// so there is nothing to connect.
void FDRGN_KDSP_MERGE_UTIL_INTERFACE::copy_clock(CDB_ATOM_NODE* mac_to, CDB_ATOM_NODE* mac_from, int mac_to_clk,
                                                 int mac_from_clk) {
    if (mac_from_clk == 0) return;
    if (mac_to_clk < 1 || mac_to_clk >= FDRGN_MAC_CLK_MAX)
        fail("mac_to_clk >= CDB_MAC_CLK_CLK0 && mac_to_clk < CDB_MAC_CLK_MAX", SOURCE_FILE, __LINE__);
    if (mac_from_clk < 1 || mac_from_clk >= FDRGN_MAC_CLK_MAX)
        fail("mac_from_clk >= CDB_MAC_CLK_CLK0 && mac_from_clk < CDB_MAC_CLK_MAX", SOURCE_FILE, __LINE__);
    // Several inputs may share a clock. The first call makes the connection and later calls find
    // it here, so they do not repeat it; a clock that mac_to had from the start is left alone in
    // the same way.
    if (find_matching_clock(mac_to, mac_from, mac_from_clk) != -1) return;
    const auto from_bit = static_cast<std::uint16_t>(mac_from_clk - 1);
    const auto to_bit = static_cast<std::uint16_t>(mac_to_clk - 1);
    // Clock and enable are copied to the same target bit, because clocks_identical and the
    // matching search read them as a pair.
    m_amu->copy_iterm_connection(mac_from->get_input_term_by_type(PORT_CLOCK, from_bit), mac_to, PORT_CLOCK, to_bit);
    m_amu->copy_iterm_connection(mac_from->get_input_term_by_type(PORT_ENABLE, from_bit), mac_to, PORT_ENABLE, to_bit);
}

// Copies the enable only and leaves the clock as it is. As in copy_clock, an enable that mac_to
// already carries needs no new connection.
void FDRGN_KDSP_MERGE_UTIL_INTERFACE::copy_enable(CDB_ATOM_NODE* mac_to, CDB_ATOM_NODE* mac_from, int mac_to_ena,
                                                  int mac_from_ena) {
    if (mac_from_ena == 0) return;
    if (find_matching_enable(mac_to, mac_from, mac_from_ena) != -1) return;
    m_amu->copy_iterm_connection(
        mac_from->get_input_term_by_type(PORT_ENABLE, static_cast<std::uint16_t>(mac_from_ena - 1)), mac_to,
        PORT_ENABLE, static_cast<std::uint16_t>(mac_to_ena - 1));
}

void FDRGN_KDSP_MERGE_UTIL_INTERFACE::move_observable_outputs(std::vector<CDB_ATOM_NODE*>* mac_atoms) {
    const int n = dsp_datum(DATUM_OBSERVABLE_REGISTERS, 1, SOURCE_FILE, __LINE__);
    // The bound is inclusive: a datum of 2 gives passes for k = 0, 1 and 2, each covering the four
    // input pairs. The fallback of 1 gives two passes.
    for (int k = 0; k <= n; ++k)
        for (const auto& pair : MOVED_INPUTS)
            move_observable_output_port(pair[0], pair[1], (*mac_atoms)[0], (*mac_atoms)[1], k);
}

// An observable output is found by the input it belongs to and the number k, so the same pair that
// moves an input also picks the source and target output ports. The width is that of the absorbed
// MAC's input, and bit numbers stay the same.
void FDRGN_KDSP_MERGE_UTIL_INTERFACE::move_observable_output_port(DB_INPUT_PORT_TYPE from, DB_INPUT_PORT_TYPE to,
                                                                  CDB_ATOM_NODE* kept, CDB_ATOM_NODE* absorbed,
                                                                  int k) {
    const unsigned width = m_mac_util->get_input_port_width(absorbed, from);
    const DB_OUTPUT_PORT_TYPE from_type = m_mac_util->get_observable_port_type(from, k);
    const DB_OUTPUT_PORT_TYPE to_type = m_mac_util->get_observable_port_type(to, k);
    for (unsigned b = 0; b < width; ++b) {
        const auto bit = static_cast<std::uint16_t>(b);
        m_amu->move_oterm(0, absorbed->get_output_term_by_type(from_type, bit), kept, to_type, bit, false);
    }
}

// ---- the rules the three families share ----

void FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_get_params(int num_merge_types, int* max_macs_per_dsp_loc,
                                                        int* num_dsp_locs_per_merge_type,
                                                        int* merge_mode_per_merge_type, const char* file) {
    // The three output arrays must each have room for three entries. All three merge types get the
    // same values: two MACs in one DSP location, merged in M18X18_FULL mode.
    if (num_merge_types != 3) fail("num_merge_types == 3", file, __LINE__);
    for (int i = 0; i < 3; ++i) {
        max_macs_per_dsp_loc[i] = 2;
        num_dsp_locs_per_merge_type[i] = 1;
        merge_mode_per_merge_type[i] = static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL);
    }
}

// Returns M18X18_FULL for an atom that may take part in a merge and NONE for one that may not.
int FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_get_mergeable_mode(const CDB_ATOM_NODE* atom, const char* file) {
    if (atom->is_other_dsp()) return FDRGN_MAC_MODE_NONE;
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    if (drc == nullptr) fail("atom_mod != 0", file, __LINE__);
    int candidate = FDRGN_MAC_MODE_NONE;
    // Removal must be allowed for every candidate, because the scan chain order decides later
    // which of the two is absorbed. Exactly one multiplier is required, as the merge fills the
    // place of the second.
    if (drc->atom_mod_allowed_for_operation(atom->get_id(), OPERATION_REMOVE_ATOM, nullptr, nullptr, nullptr, false) &&
        m_mac_util->get_num_of_mult_elements(atom) == 1 &&
        m_mac_util->get_basic_mode(atom) == FDRGN_MAC_MODE_M18X18_FULL)
        candidate = static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL);
    // Despite its name, the call returns true when the features are supported. That is the
    // opposite sense to family_has_unsupported_features, so keep the two apart when changing
    // either.
    const bool supported = check_for_unsupported_mac_features(atom, candidate);
    if (!supported || candidate == FDRGN_MAC_MODE_NONE) return FDRGN_MAC_MODE_NONE;
    // Only atoms that passed the tests above get this far. A chainout adder or accumulator on a
    // refused atom is therefore no error, while on an accepted one it is an internal error.
    if (m_mac_util->can_have_chainout_adder(atom)) fail("!m_mac_util->can_have_chainout_adder(mac_atom)", file, __LINE__);
    if (m_mac_util->can_have_chainout_accum(atom)) fail("!m_mac_util->can_have_chainout_accum(mac_atom)", file, __LINE__);
    return candidate;
}

// Two atoms become one; merge_mac_atoms treats the list entries from this size on as absorbed.
int FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_new_atom_size(int mode, int old_size, const char* file) {
    if (mode != static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL)) fail("unsupported MAC merge mode", file, __LINE__);
    if (old_size != 2) fail("old_atom_size == 2", file, __LINE__);
    return 1;
}

// mac1 is the kept MAC and mac2 the absorbed one. The first part finds, for each clock of mac2's
// multiplier 0 inputs, an index on mac1 that has the same clock and enable or is still free. With
// check_only the answer is returned and nothing changes; otherwise the second part applies the
// map. Swapping the arguments can change the result, since free indices are sought on mac1 only.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_check_or_modify_clocks(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2, int mode,
                                                                    bool check_only, const char* file) {
    if (mode != static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL))
        fail("merge_mode == CDB_MAC_MODE_M18X18_FULL", file, __LINE__);
    // Maps a clock index of mac2 to one of mac1. Entry 0 is fixed at 0 so that an unclocked input
    // stays unclocked; -1 means not placed yet.
    int map[FDRGN_MAC_CLK_MAX] = {0, -1, -1, -1, -1};
    const CUT_MAC_UNIFIED_UTIL& util = *m_mac_util;
    // The select inputs must already run on the same clock; finding a free index is not enough for
    // them.
    bool ok = clocks_identical(mac1, util.get_input_port_clock(mac1, PORT_COEF_SEL_A), mac2,
                               util.get_input_port_clock(mac2, PORT_COEF_SEL_A));
    for (const auto& pair : MOVED_INPUTS) {
        const int c = util.get_input_port_clock(mac2, pair[0]);
        if (c >= FDRGN_MAC_CLK_MAX) ok = false;  // no such clock index: never reconciled
        // The range test comes before map[c] so that the array is not read past its end. A clock
        // placed for an earlier input is reused.
        if (c < 1 || c >= FDRGN_MAC_CLK_MAX || map[c] != -1) continue;
        // Say mac2 has AX and AY on clock 1, mac1 uses its own clock 1 for another signal, and its
        // index 2 is free. AX finds no match and gets map[1] = 2; AY then finds map[1] set and
        // skips the search. A match is preferred because it uses up no free index.
        map[c] = find_matching_clock(mac1, mac2, c);
        if (map[c] == -1) map[c] = find_free_clock(mac1, map);
        ok = ok && map[c] != -1;
    }
    // The merge assigns no separate clock to PORT_RESULT_B, so both results must already be on the
    // same clock.
    if (ok)
        ok = clocks_identical(mac1, util.get_output_port_clock(mac1, PORT_RESULT_A), mac2,
                              util.get_output_port_clock(mac2, PORT_RESULT_A));
    // The second part sets clocks without a k, so the AY clocks read with k from 1 up are not
    // remapped and have to agree beforehand.
    const int n = dsp_datum(DATUM_OBSERVABLE_REGISTERS, 0, file, __LINE__);
    for (int k = 1; k <= n; ++k)
        ok = ok && clocks_identical(mac1, util.get_input_port_clock(mac1, PORT_AY, k), mac2,
                                    util.get_input_port_clock(mac2, PORT_AY, k));
    if (check_only) return ok;
    if (!ok) fail("clocks_ok", file, __LINE__);
    // Here ok holds, so each clocked input has an index in the map. In the example above, BX and
    // BY are both set to clock 2; the first copy_clock wires it and the second finds it in place.
    for (const auto& pair : MOVED_INPUTS) {
        const int c = util.get_input_port_clock(mac2, pair[0]);
        m_mac_util->set_input_port_clock(mac1, pair[1], map[c]);
        copy_clock(mac1, mac2, map[c], c);
    }
    return true;
}

// The variant for MACs that share one clock and differ in enables: it follows the same two-part
// scheme as family_check_or_modify_clocks, but maps enable indices. mac1 is again the kept MAC,
// and check_only leaves both atoms unchanged.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_check_or_modify_enables(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2,
                                                                     int mode, bool check_only, const char* file) {
    if (mode != static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL))
        fail("merge_mode == CDB_MAC_MODE_M18X18_FULL", file, __LINE__);
    int map[FDRGN_MAC_CLKEN_MAX] = {0, -1, -1, -1};
    const CUT_MAC_UNIFIED_UTIL& util = *m_mac_util;
    // Only clock bit 0 is compared. The second part copies enables and no clock, so the two MACs
    // must share this clock from the start.
    bool ok = iterms_are_identical(mac1, mac2, mac1->get_input_term_by_type(PORT_CLOCK, 0),
                                   mac2->get_input_term_by_type(PORT_CLOCK, 0));
    for (const auto& pair : MOVED_INPUTS) {
        const int e = util.get_input_port_clock_enable(mac2, nullptr, pair[0], 0);
        if (e >= FDRGN_MAC_CLKEN_MAX) ok = false;  // no such enable index: never reconciled
        // Enable 0 keeps the fixed map entry 0, and an enable already placed for another input is
        // not searched for again.
        if (e < 1 || e >= FDRGN_MAC_CLKEN_MAX || map[e] != -1) continue;
        map[e] = find_matching_enable(mac1, mac2, e);
        if (map[e] == -1) map[e] = find_free_enable(mac1, map);
        ok = ok && map[e] != -1;
    }
    // No separate enable is set for PORT_RESULT_B, so the result enables must already agree,
    // without any remapping.
    if (ok)
        ok = enables_identical(mac1, util.get_output_port_clock_enable(mac1, nullptr, PORT_RESULT_A), mac2,
                               util.get_output_port_clock_enable(mac2, nullptr, PORT_RESULT_A));
    // The enables are set below for the last argument 0 only, so those for 1 and 2 must match as
    // they stand.
    for (int k = 1; k <= 2; ++k)
        ok = ok && enables_identical(mac1, util.get_input_port_clock_enable(mac1, nullptr, PORT_AY, k), mac2,
                                     util.get_input_port_clock_enable(mac2, nullptr, PORT_AY, k));
    if (check_only) return ok;
    if (!ok) fail("clocks_ok", file, __LINE__);
    // Two inputs with the same enable get the same target index, and copy_enable connects it once.
    for (const auto& pair : MOVED_INPUTS) {
        const int e = util.get_input_port_clock_enable(mac2, nullptr, pair[0], 0);
        m_mac_util->set_input_port_clock_enable(mac1, pair[1], map[e], 0);
        copy_enable(mac1, mac2, map[e], e);
    }
    return true;
}

// Both MACs must agree on using a preadder, on using coefficients and on preadder subtraction.
// With compare_clear_type false, differing clear types are accepted and are not even read.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_check_misc(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2,
                                                        bool compare_clear_type) {
    const CUT_MAC_UNIFIED_UTIL& util = *m_mac_util;
    if (util.is_preadder_used(mac1) != util.is_preadder_used(mac2)) return false;
    if (util.is_coefficient_used(mac1) != util.is_coefficient_used(mac2)) return false;
    if (util.is_preadder_subtract(mac1, 0) != util.is_preadder_subtract(mac2, 0)) return false;
    return !compare_clear_type || util.get_clear_type(mac1) == util.get_clear_type(mac2);
}

// Scan ports are acceptable in two cases: neither MAC uses any, or one of the pair feeds the
// other. A MAC whose scan output goes to a third one, with no link inside the pair, is refused.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_check_scan_chains(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2,
                                                               int mode) {
    const bool in1 = is_input_port_used(mac1, PORT_SCAN_IN);
    const bool in2 = is_input_port_used(mac2, PORT_SCAN_IN);
    const bool out1 = is_output_port_used(mac1, PORT_SCAN_OUT);
    const bool out2 = is_output_port_used(mac2, PORT_SCAN_OUT);
    if (!in1 && !in2 && !out1 && !out2) return true;
    // Either direction will do, because merge_mac_atoms puts the upstream MAC first. Outer links
    // may remain: the kept MAC keeps its scan input and takes over the scan output of the absorbed
    // one.
    return mode == static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL) && (is_chained_to(mac1, mac2) || is_chained_to(mac2, mac1));
}

// True means the atom must be refused. With scan_chains_enabled false, any use of a scan port is
// reason enough; with it true, family_check_scan_chains still has to judge the pair.
bool FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_has_unsupported_features(const CDB_ATOM_NODE* atom,
                                                                      bool scan_chains_enabled) {
    for (DB_INPUT_PORT_TYPE port : UNSUPPORTED_INPUTS)
        if (is_input_port_used(atom, port)) return true;
    if (is_output_port_used(atom, PORT_UNSUPPORTED_OUT)) return true;
    // The coefficient tables hold 8 entries; a wider select would lose some.
    if (m_mac_util->get_input_port_width(atom, PORT_COEF_SEL_A) > FDRGN_MAC_MAX_COEF_SELECT_WIDTH) return true;
    if (scan_chains_enabled) return false;
    return is_input_port_used(atom, PORT_SCAN_IN) || is_output_port_used(atom, PORT_SCAN_OUT);
}

// Moves the absorbed MAC's connections to the multiplier 1 ports of the kept one. The upstream MAC
// must already be entry 0, because only a chain from kept to absorbed is handled.
void FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_move_data(std::vector<CDB_ATOM_NODE*>* mac_atoms,
                                                       bool reset_411_width_when_chained, const char* file) {
    if (mac_atoms->size() != 2) fail("mac_atoms->size() == 2", file, __LINE__);
    CDB_ATOM_NODE* kept = (*mac_atoms)[0];
    CDB_ATOM_NODE* absorbed = (*mac_atoms)[1];
    CUT_MAC_UNIFIED_UTIL& util = *m_mac_util;
    // Bit numbers stay the same; only the port changes.
    const auto move_inputs = [&](DB_INPUT_PORT_TYPE from, DB_INPUT_PORT_TYPE to, unsigned bits) {
        for (unsigned b = 0; b < bits; ++b)
            m_amu->move_iterm(absorbed, from, static_cast<std::uint16_t>(b), kept, to, static_cast<std::uint16_t>(b));
    };
    // A fixed number of bits is moved whatever width the absorbed MAC uses, and its actual width
    // is set afterwards. An AX that is 10 bits wide still has bits 0 to 17 handled, and BX is then
    // given width 10.
    move_inputs(PORT_AX, PORT_BX, 18);
    util.set_input_port_width(kept, PORT_BX, util.get_input_port_width(absorbed, PORT_AX));
    move_inputs(PORT_AY, PORT_BY, 19);
    util.set_input_port_width(kept, PORT_BY, util.get_input_port_width(absorbed, PORT_AY));
    move_inputs(PORT_AZ, PORT_BZ, 18);
    util.set_input_port_width(kept, PORT_BZ, util.get_input_port_width(absorbed, PORT_AZ));
    // Results travel the same way, bits 0 to 36, from the absorbed MAC's result A to the kept
    // MAC's result B.
    for (std::uint16_t b = 0; b < 37; ++b)
        m_amu->move_oterm(0, absorbed->get_output_term_by_type(PORT_RESULT_A, b), kept, PORT_RESULT_B, b, true);
    util.set_output_port_width(kept, PORT_RESULT_B, 37);
    // Unlike the data inputs, only the bits within the absorbed MAC's select width are moved.
    move_inputs(PORT_COEF_SEL_A, PORT_COEF_SEL_B, util.get_input_port_width(absorbed, PORT_COEF_SEL_A));
    // This test reads the absorbed MAC's scan input, so it has to come before the loop that
    // disconnects it.
    if (is_chained_to(kept, absorbed)) {
        for (std::uint16_t b = 0; b < 18; ++b) {
            // The link between the two MACs becomes internal. Disconnecting the input bit releases
            // the kept MAC's scan-out bit, which then takes over what the absorbed MAC was
            // driving, so the rest of the chain stays connected.
            m_amu->disconnect_iterm(absorbed->get_input_term_by_type(PORT_SCAN_IN, b), false);
            m_amu->move_oterm(0, absorbed->get_output_term_by_type(PORT_SCAN_OUT, b), kept, PORT_SCAN_OUT, b, true);
        }
        m_cga->set_byte_data(kept, PARAM_SCAN_CHAINED, 1);
        // Has to follow the width setting for PORT_BY above, which would otherwise overwrite the
        // 0.
        if (reset_411_width_when_chained) util.set_input_port_width(kept, PORT_BY, 0);
    }
}

// Copies the absorbed MAC's multiplier 0 settings to multiplier 1 of the kept one. It complements
// family_move_data, which moves connections and widths.
void FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_set_params(std::vector<CDB_ATOM_NODE*>* mac_atoms, const char* file) {
    if (mac_atoms->size() != 2) fail("mac_atoms->size() == 2", file, __LINE__);
    CDB_ATOM_NODE* kept = (*mac_atoms)[0];
    CDB_ATOM_NODE* absorbed = (*mac_atoms)[1];
    CUT_MAC_UNIFIED_UTIL& util = *m_mac_util;
    // Multiplier 1 takes its signedness from one of two places: the coefficient flag if
    // coefficients are used, otherwise the sign of AX, which has become BX.
    if (util.is_coefficient_used(absorbed)) {
        bool coef_signed = false;
        m_cga->get_bool_data(absorbed, PARAM_COEF_SIGNED_A, &coef_signed);
        m_cga->set_bool_data(kept, PARAM_COEF_SIGNED_B, coef_signed);
    } else {
        util.set_signed_input_port(kept, PORT_BX, util.is_signed_input_port(absorbed, PORT_AX));
    }
    std::uint8_t absorbed_489 = 0;
    std::uint8_t kept_489 = 0;
    // Both atoms must carry this parameter; if it cannot be read from either, that is an internal
    // error.
    if (!m_cga->get_byte_data(absorbed, PARAM_SCAN_SIGNED, &absorbed_489)) fail("status", file, __LINE__);
    if (!m_cga->get_byte_data(kept, PARAM_SCAN_SIGNED, &kept_489)) fail("status", file, __LINE__);
    // The sign of AY is passed on to BY only when the absorbed MAC's byte is 0; otherwise the kept
    // MAC's setting for BY is left alone.
    if (absorbed_489 == 0) util.set_signed_input_port(kept, PORT_BY, util.is_signed_input_port(absorbed, PORT_AY));
    if (util.is_preadder_used(absorbed) || util.is_coefficient_used(absorbed)) {
        util.set_preadder_subtract(kept, 1, util.is_preadder_subtract(absorbed, 0));
        // Operand sources go from multiplier 0 of the absorbed MAC to multiplier 1 of the kept
        // one, in the same order.
        const auto [first, second] = util.get_operand_sources(absorbed, 0);
        util.set_operand_sources(kept, 1, first, second);
        // Wider selects never get here (refused as unsupported).
        const unsigned entries = std::min<unsigned>(1u << std::min(util.get_input_port_width(absorbed, PORT_COEF_SEL_A),
                                                                   FDRGN_MAC_MAX_COEF_SELECT_WIDTH),
                                                    std::size(COEF_TABLE_A));
        // A select of w bits reaches 2^w entries: width 2 copies 4 and width 3 copies all 8. Width
        // 0, as with a preadder and no select, still gives 1 << 0 = 1, so entry 0 is copied and
        // must be readable.
        for (unsigned i = 0; i < entries; ++i) {
            std::int32_t value = 0;
            if (!m_cga->get_int_data(absorbed, COEF_TABLE_A[i], &value)) fail("status", file, __LINE__);
            m_cga->set_int_data(kept, COEF_TABLE_B[i], value);
        }
    }
}

// Moves connections first, then parameters, then observable outputs. All three steps read the
// absorbed atom, so it must still exist here; merge_mac_atoms removes it only after this returns.
void FDRGN_KDSP_MERGE_UTIL_INTERFACE::family_perform_atom_modifications(std::vector<CDB_ATOM_NODE*>* mac_atoms,
                                                                        int mode, bool reset_411_width_when_chained,
                                                                        const char* file) {
    if (mode != static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL)) fail("unsupported MAC merge mode", file, __LINE__);
    family_move_data(mac_atoms, reset_411_width_when_chained, file);
    family_set_params(mac_atoms, file);
    move_observable_outputs(mac_atoms);
}
