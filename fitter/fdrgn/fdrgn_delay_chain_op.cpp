/*
 * Reads, checks, defaults and writes the delay chain settings of I/O pads, and works out which
 * chain kinds can shift the delay of a given timing edge. The constructor turns the current
 * device's properties into lists of supported kinds, and the later steps loop over those lists.
 * work runs one step per call through run_step and then posts the messages the step collected;
 * fdrgn_auto_delay_chain_work does the same for the automatic step alone, on a temporary object.
 * Settings live on the netlist atoms, so one step sees what an earlier one wrote. For timing work,
 * the init functions first sort edges into pin-to-core and core-to-pin lists with parallel id
 * lists, from which rebuild_tdb_edges_for_processing can fetch the pointers again.
 */
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"

#include <algorithm>
#include <string>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cdb/dbs_translator.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/fit/fsac_utils.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_delay_chain_op";
// The profile bin is opened and closed by this name, so each return path between the two calls has
// to close it.
constexpr const char* PROFILE_SCOPE = "Delay Chain Operations";
// Atom-modification operation: a pad's delay chains.
constexpr int ATOM_MOD_DELAY_CHAINS = 24;
// Assignment flag of an applied user delay chain.
constexpr int ASSIGNMENT_FLAG_APPLIED = 14;
// Device booleans.
constexpr int DEV_BOOL_AUTO_DELAY_CHAINS = 53;
// When set, edges are recognised by the input or output buffer atoms at their ends; otherwise by
// timing node flags and the I/O cell they belong to.
constexpr int DEV_BOOL_NEW_IO_DELAY_CHAINS = 77;
// When set, an edge loses all its kinds if its pin is DQ or DQS, or if the pin's companion is DQS.
constexpr int DEV_BOOL_NO_CHAINS_ON_DQ_DQS = 105;
// When set, one edge can map to several kinds at once, for instance 144, 145 and 146 for an edge
// into an input register.
constexpr int DEV_BOOL_LINKED_IO_DELAY_CHAINS = 114;
// Puts 294 and 296 in place of 15, both in the supported lists and when an edge is classified.
constexpr int DEV_BOOL_NEW_INPUT_REGISTER_CHAINS = 119;
constexpr int DEV_BOOL_PLL_AUTO_DELAY_CHAINS = 154;
// Pad booleans: edges of vertical (1, 2) and horizontal (3, 4) pads.
constexpr int PAD_BOOL_TOP = 1;
constexpr int PAD_BOOL_BOTTOM = 2;
constexpr int PAD_BOOL_LEFT = 3;
constexpr int PAD_BOOL_RIGHT = 4;
// The largest 32-bit unsigned value; it marks a PLL relationship that remove_invalid_relationships
// is to drop.
constexpr std::uint32_t INVALID_RELATIONSHIP = 4294967295u;

// Callers count on this not returning: they dereference the pointer they have just tested with no
// further check.
[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// The gate of family 48 while its I/O delay chains are switched off, shared
// by work and the automatic optimisation so that the record prints once.
FDRGN_HACK_RECORD& brisa_gate_record() {
    // A local static is built at the first call, so a run that never meets the closed gate
    // constructs no record.
    static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 222343, "Brisa Delay Chain Support");
    return record;
}

// True tells the caller to stop and report success, since the step is skipped and not failed.
// Other families, and family 48 with g_enable_p10_io_delay_chain set, get false and print nothing.
bool brisa_gate_closed(int family) {
    if (family != 48 || g_enable_p10_io_delay_chain) return false;
    brisa_gate_record().print_once();
    return true;
}

// Validity is asked before the value, so a key that the device does not define reads as false.
bool dev_bool_true(const DEV_BASIC_INFO* info, int key) {
    return info->is_valid_bool_enum(key) && info->get_bool_data(key);
}

// Needs a left or right boolean that is both defined and true. A null pad is not horizontal.
bool pad_is_horizontal(const DEV_PAD* pad) {
    return pad != nullptr && ((pad->is_valid_bool_enum(PAD_BOOL_LEFT) && pad->get_bool_data(PAD_BOOL_LEFT)) ||
                              (pad->is_valid_bool_enum(PAD_BOOL_RIGHT) && pad->get_bool_data(PAD_BOOL_RIGHT)));
}

bool pad_is_vertical(const DEV_PAD* pad) {
    return pad != nullptr && (pad->is_valid_bool_enum(PAD_BOOL_TOP) || pad->is_valid_bool_enum(PAD_BOOL_BOTTOM));
}

// Text for messages: an atom without an instance name is shown by its label, so the message still
// identifies it.
std::string pin_name(const CDB_ATOM_NODE* atom) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_short_hpath() : cdb_atom_label(atom);
}

// Removes the positions of `entry` that `drop` selects, keeping the order.
template <class DROP>
void filter_positions(PLL_AFFECTED_TDB_EDGE& entry, int line, DROP drop) {
    // The two vectors are parallel: position i of one belongs to position i of the other. They
    // must have equal sizes on entry and are therefore compacted together.
    if (entry.atoms.size() != entry.relationships.size()) internal_error("atom_vec->size() == rel_vec->size()", line);
    // `kept` is the write position and never passes `i`, so only positions already examined are
    // overwritten. With atoms A, B, C and B dropped, C moves from 2 to 1 and both vectors shrink
    // to 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entry.atoms.size(); ++i) {
        if (drop(entry.atoms[i], entry.relationships[i])) continue;
        entry.atoms[kept] = entry.atoms[i];
        entry.relationships[kept] = entry.relationships[i];
        ++kept;
    }
    entry.atoms.resize(kept);
    entry.relationships.resize(kept);
}

// Applies the filter to each entry and erases those left without atoms, including entries that
// were empty beforehand. `line` is the caller's, so an internal error points at the caller.
template <class DROP>
void filter_map(FDRGN_DELAY_CHAIN_OP::PLL_EDGE_MAP& map, int line, DROP drop) {
    for (auto it = map.begin(); it != map.end();) {
        filter_positions(it->second, line, drop);
        // The loop header has no increment because erase already gives the next iterator; stepping
        // the erased one would be undefined.
        it = it->second.atoms.empty() ? map.erase(it) : std::next(it);
    }
}

}  // namespace

// Names for the user messages, returned as string literals that nobody frees. Kinds without an
// entry, such as 414 to 418, give "Illegal". 15 and 294 share a name, as the supported lists hold
// one or the other for a device.
const char* fdrgn_delay_chain_display_name(CGA_UINT_DATA_ENUM kind) {
    switch (kind) {
    case 12: return "Pad to Core 0";
    case 13: return "Pad to Core 1";
    case 14: return "TCO Chain";
    case 15: return "Pad to Input Register";
    case 16: return "TCOE Chain";
    case 17: return "DQS Local Clock Delay Chain";
    case 18: return "NDQS Local Clock Delay Chain";
    case 19: return "DQS Out Delay Chain";
    case 144: return "D1 Delay Chain";
    case 145: return "D2 Delay Chain";
    case 146: return "D3_0 Delay Chain";
    case 147: return "D3_1 Delay Chain 1";
    case 148: return "T4 (DDIO_MUX) Delay Chain";
    case 149: return "D4 Delay Chain";
    case 150: return "T8_0 (DQS) Delay Chain";
    case 151: return "T8_1 (NDQS) Delay Chain";
    case 152: return "D5 Delay Chain";
    case 153: return "D6 Delay Chain";
    case 154: return "D5_OCT Delay Chain";
    case 155: return "D6_OCT Delay Chain";
    case 156: return "T11 (Postamble) Delay Chain";
    case 157: return "T11_0 (Postamble Gating) Delay Chain";
    case 158: return "T11_1 (Postamble Ungating) Delay Chain";
    case 294: return "Pad to Input Register";
    case 295: return "DQS Enable Delay Chain";
    case 296: return "Pad to DDIO Register";
    case 298: return "D5_OE Delay Chain";
    case 299: return "D6_OE Delay Chain";
    case 300: return "D1 Fine Delay Chain";
    case 301: return "D6 Fine Delay Chain";
    case 302: return "T11 (Postamble) Fine Delay Chain";
    case 303: return "D6_OE Fine Delay Chain";
    case 304: return "D4 Fine Delay Chain";
    case 305: return "D5 Fine Delay Chain";
    default: return "Illegal";
    }
}

// Strict order on pairs of atom and kind: the atom id decides first, the kind only between chains
// of the same atom. Both atoms must be non-null.
bool atom_delay_chain_key_less(const ATOM_DELAY_CHAIN_KEY& a, const ATOM_DELAY_CHAIN_KEY& b) {
    const std::uint32_t ida = a.first->get_id();
    const std::uint32_t idb = b.first->get_id();
    if (ida != idb) return ida < idb;
    // D3_0, D3_1 and D2 sort right before D1.
    const auto normal = [](CGA_UINT_DATA_ENUM kind) -> std::int32_t {
        // 146, 147 and 145 become 141, 142 and 143, just below 144, so one atom's chains come out
        // as D3_0, D3_1, D2, D1. The order tells all kinds apart as long as 141 to 143 are not
        // used as kinds themselves.
        if (kind == 146) return 141;
        if (kind == 147) return 142;
        if (kind == 145) return 143;
        return static_cast<std::int32_t>(kind);
    };
    return normal(a.second) < normal(b.second);
}

// A current device must exist, while env may be null, in which case the netlist-dependent parts
// are skipped. The order of the body matters: the base family is derived from the family, the
// utilities are created for these, and the DQS flags and kind lists then use the utilities.
FDRGN_DELAY_CHAIN_OP::FDRGN_DELAY_CHAIN_OP(FITCC_ENV* env)
    : m_env(env),
      m_msgr(new FITCC_MSGR()),
      m_dev_basic_info(nullptr),
      m_family(0),
      m_base_family(0),
      m_speed_grade(0),
      m_cut_atom_io_util(nullptr),
      m_delay_chain_util(nullptr),
      m_cut_delay_chain_util(nullptr),
      m_cga_interface(nullptr),
      m_new_io_delay_chains(false),
      m_print_debug_msg(false),
      m_no_chains_on_dq_dqs_pins(false),
      m_linked_io_delay_chains(false),
      m_new_input_register_chains(false),
      m_has_pll_auto_delay_chain_support(false),
      m_set_pll_delay_chains(false),
      m_set_pll_phase_shift(false),
      m_set_t9_oe(false),
      m_set_t9_oe_on_unconstrained_pins(false) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    m_dev_basic_info = device ? const_cast<DEV_BASIC_INFO*>(device->get_basic_info()) : nullptr;
    if (m_dev_basic_info == nullptr) internal_error("m_dev_basic_info != NULL", __LINE__);
    m_family = m_dev_basic_info->get_family_enum();
    m_base_family = DEV_FAMILY_MANAGER::get_base_family_enum(static_cast<DEV_FAMILY_ENUM>(m_family));
    m_speed_grade = DEV_PART_MANAGER::get_speed_of(m_dev_basic_info->get_part_enum());

    m_has_pll_auto_delay_chain_support = dev_bool_true(m_dev_basic_info, DEV_BOOL_PLL_AUTO_DELAY_CHAINS);
    m_set_pll_delay_chains = cfg_is_on("fdrgn_auto_pll_delay_chain", false);
    m_set_pll_phase_shift = cfg_is_on("fdrgn_auto_pll_phase_shift", false);

    // Initialise for the family first: the next line picks up whichever interface is current at
    // that moment.
    cga_init_for(m_family);
    m_cga_interface = cga_current_interface();

    // Without support for the base family the pointer stays null, and is_delay_chain_used then
    // answers false for every kind.
    if (CUT_ATOM_IO::is_available(m_base_family)) {
        m_cut_atom_io_util = CUT_ATOM_IO::create_util(nullptr, m_base_family, false);
        if (m_cut_atom_io_util == nullptr) internal_error("m_cut_atom_io_util != NULL", __LINE__);
    }
    m_delay_chain_util = new FSAC_DELAY_CHAIN_UTIL_BODY(m_family);
    m_cut_delay_chain_util = CUT_DELAY_CHAIN_UTIL::create_util(nullptr, m_family);
    // Plain arrays with separate counts. They are only read here and this class does not free
    // them.
    const std::uint32_t* user_kinds = m_cut_delay_chain_util->get_user_delay_chain_types();
    const std::uint32_t num_user = m_cut_delay_chain_util->get_num_user_delay_chain_types();
    const std::uint32_t* auto_kinds = m_cut_delay_chain_util->get_auto_delay_chain_types();
    const std::uint32_t num_auto = m_cut_delay_chain_util->get_num_auto_delay_chain_types();

    // Needs m_cut_delay_chain_util from just above. Without a design and netlist the vector stays
    // empty and is_dqs answers false for each atom.
    init_bool_atom_is_dqs_vec();
    if (m_env != nullptr) m_env->get_atom_mod_drc()->refresh_if_necessary(false);

    m_print_debug_msg = cfg_is_on("fdrgn_print_auto_delay_chain_debug_msg", false);
    m_new_io_delay_chains = dev_bool_true(m_dev_basic_info, DEV_BOOL_NEW_IO_DELAY_CHAINS);
    m_no_chains_on_dq_dqs_pins = dev_bool_true(m_dev_basic_info, DEV_BOOL_NO_CHAINS_ON_DQ_DQS);
    m_linked_io_delay_chains = dev_bool_true(m_dev_basic_info, DEV_BOOL_LINKED_IO_DELAY_CHAINS);
    m_new_input_register_chains = dev_bool_true(m_dev_basic_info, DEV_BOOL_NEW_INPUT_REGISTER_CHAINS);

    // The newer input-register chains (294, 296) replace 15.
    const auto skipped = [this](CGA_UINT_DATA_ENUM kind) {
        // With the newer register chains only 15 is left out; without them 294 and 296 are. So 15
        // never shares a list with either of the other two.
        return m_new_input_register_chains ? kind == 15 : (kind == 294 || kind == 296);
    };
    const auto device_has = [this](CGA_UINT_DATA_ENUM kind) {
        return dev_bool_true(m_dev_basic_info, CUT_ATOM_IO::get_delay_chain_dev_bool_enum(kind));
    };
    // User kinds enter both the user list and the combined list, in the order the utility gives
    // them.
    for (std::uint32_t i = 0; i < num_user; ++i) {
        const CGA_UINT_DATA_ENUM kind = user_kinds[i];
        if (skipped(kind) || !device_has(kind)) continue;
        m_supported_user_chain_types.push_back(kind);
        m_supported_chain_types.push_back(kind);
    }
    for (std::uint32_t i = 0; i < num_auto; ++i) {
        const CGA_UINT_DATA_ENUM kind = auto_kinds[i];
        if (skipped(kind)) continue;
        // Kind 13, the pad-to-core chain of index 1, also needs a family with more than one such
        // chain.
        bool accepted = device_has(kind) && (kind != 13 || CUT_ATOM_IO::get_max_pad_to_core_delay_chains(m_family) > 1);
        // Fake PLL kinds get in even where the device test fails. They thus end up in the combined
        // list, which is why both validation loops skip them explicitly.
        if (!accepted) accepted = m_delay_chain_util->is_fake_pll_enum(kind);
        if (!accepted) continue;
        m_supported_auto_chain_types.push_back(kind);
        // A kind may be both a user and an automatic one, but the combined list takes it once.
        // User kinds 12, 14 followed by automatic kinds 12, 15 give 12, 14, 15.
        bool listed = false;
        for (const CGA_UINT_DATA_ENUM k : m_supported_chain_types) listed = listed || k == kind;
        if (!listed) m_supported_chain_types.push_back(kind);
    }
}

// Frees what the object owns: the messenger, the three utilities, the automatic chain infos and
// the slack infos. An info's values go before the info itself, because the vector that lists them
// is part of it. The device info and the CGA interface are not freed here.
FDRGN_DELAY_CHAIN_OP::~FDRGN_DELAY_CHAIN_OP() {
    delete m_cut_atom_io_util;
    delete m_msgr;
    delete m_delay_chain_util;
    delete m_cut_delay_chain_util;
    for (FDRGN_AUTO_DELAY_CHAIN_INFO* info : m_auto_delay_chain_vec) {
        for (FDRGN_AUTO_DELAY_CHAIN_VALUE* value : info->values) delete value;
        delete info;
    }
    delete_slack_info_map();
}

// Clearing straight after the deletes leaves no dangling pointers, so the map can be refilled and
// a second call, such as the destructor's, finds nothing to delete twice.
void FDRGN_DELAY_CHAIN_OP::delete_slack_info_map() {
    for (auto& entry : m_slack_info_map) delete entry.second;
    m_slack_info_map.clear();
}

// Runs a single step inside the profile bin and returns whether it succeeded. A closed gate
// returns true before run_step is reached, so no setting is touched.
bool FDRGN_DELAY_CHAIN_OP::work(DELAY_CHAIN_STEP step) {
    GEN_PROFILE_BINS::open_with_tag("FDRGN", PROFILE_SCOPE, 2147483647, nullptr);
    if (brisa_gate_closed(m_family)) {
        GEN_PROFILE_BINS::close(PROFILE_SCOPE);
        return true;
    }
    const bool result = run_step(step);
    // Messages are gathered while the step runs and posted once here, whether it succeeded or
    // failed.
    m_msgr->post();
    fdrgn_debug(2, result ? "            * SUCCESS *\n" : "            !!!FAILED!!!\n");
    GEN_PROFILE_BINS::close(PROFILE_SCOPE);
    return result;
}

// Each case returns by itself, so the internal error at the end is reached only by a value that no
// case handles. The validation, legality, automatic and estimate steps pass on the result of their
// method; the others report success.
bool FDRGN_DELAY_CHAIN_OP::run_step(DELAY_CHAIN_STEP step) {
    bool result = true;
    switch (step) {
    case DELAY_CHAIN_STEP_READ_USER_INFO_QUIET:
    case DELAY_CHAIN_STEP_READ_USER_INFO:
        fdrgn_debug(2, "        performing:  Read User Info........\n");
        // The quiet and the reporting step do the same work and differ only in whether messages
        // are issued. The return value can be ignored: read_user_setting either returns true or
        // stops with an internal error.
        read_user_setting(step == DELAY_CHAIN_STEP_READ_USER_INFO);
        return true;
    case DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO:
        // With false, a value out of range is replaced by its default instead of being refused, so
        // this step does not fail on one. The strict form is the netlist flow legality check.
        result = validate_chain_to_itself(false);
        fdrgn_debug(2, "        performing:  Validate Chain Info........\n");
        return result;
    case DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS:
        // With false, a non-zero setting on a chain the pad does not use is set to 0 with a
        // warning, so this step succeeds as well.
        result = validate_chain_to_others(false);
        fdrgn_debug(2, "        performing:  Validate to Other Assignments........\n");
        return result;
    case DELAY_CHAIN_STEP_PACKAGE_SKEW_COMPENSATION:
        if (m_family == 7 || m_family == 39 || m_family == 64)
            (void)cfg_is_on("fdrgn_bypass_package_skew_compensation", false);
        return true;
    case DELAY_CHAIN_STEP_NETLIST_FLOW_LEGALITY_CHECK:
        fdrgn_debug(2, "        performing:  Netlist Flow Legality Check........\n");
        return do_netlist_flow_legality_check();
    case DELAY_CHAIN_STEP_PLL_BASIC_DELAY_CHAINS:
        if (m_family == 8 || m_family == 9 || m_family == 19 || m_family == 61)
            (void)cfg_is_on("fdrgn_set_pll_basic_delay_chains", true);
        return true;
    case DELAY_CHAIN_STEP_AUTO_DELAY_CHAIN:
        return run_auto_delay_chain();
    case DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING:
        // A device without automatic delay chains has nothing to resolve and counts as success.
        return dev_bool_true(m_dev_basic_info, DEV_BOOL_AUTO_DELAY_CHAINS) ? resolve_using_estimate_timing() : true;
    case DELAY_CHAIN_STEP_DUMP_ATOMS:
        dump_atoms();
        return true;
    }
    internal_error("Delay Chain step not defined", __LINE__);
}

// A device without automatic chains reports success with nothing changed. Otherwise the DQS flags
// are brought up to date before the optimiser starts, as atoms may have been added since the
// constructor filled them. The optimiser works with this same object.
bool FDRGN_DELAY_CHAIN_OP::run_auto_delay_chain() {
    if (!dev_bool_true(m_dev_basic_info, DEV_BOOL_AUTO_DELAY_CHAINS)) return true;
    init_bool_atom_is_dqs_vec();
    FDRGN_AUTO_DELAY_CHAIN_OP optimiser(m_env, this);
    return optimiser.work_new();
}

// Entry to the automatic step for callers without an operation object. The object is built before
// the bin opens, so its construction is not profiled, and what it owns is freed on return. Gate,
// posting and closing follow the same pattern as in work.
bool fdrgn_auto_delay_chain_work(FITCC_ENV* env) {
    FDRGN_DELAY_CHAIN_OP op(env);
    GEN_PROFILE_BINS::open_with_tag("FDRGN", PROFILE_SCOPE, 2147483647, nullptr);
    if (brisa_gate_closed(op.m_family)) {
        GEN_PROFILE_BINS::close(PROFILE_SCOPE);
        return true;
    }
    const bool result = op.run_auto_delay_chain();
    op.m_msgr->post();
    fdrgn_debug(2, result ? "            * SUCCESS *\n" : "            !!!FAILED!!!\n");
    GEN_PROFILE_BINS::close(PROFILE_SCOPE);
    return result;
}

// `phase` picks the map: true for the phase shift edges, false for the PLL delay chain edges. An
// edge left without a valid relationship disappears from its map.
void FDRGN_DELAY_CHAIN_OP::remove_invalid_relationships(bool phase) {
    filter_map(phase ? m_pll_phase_edges : m_pll_edges, __LINE__,
               [](CDB_ATOM_NODE*, std::uint32_t relationship) { return relationship == INVALID_RELATIONSHIP; });
}

// Works on m_pll_edges by pointer comparison. An entry that held only this atom is erased, while
// others keep their remaining atoms in order.
void FDRGN_DELAY_CHAIN_OP::remove_invalid_atom(CDB_ATOM_NODE* atom) {
    filter_map(m_pll_edges, __LINE__, [atom](CDB_ATOM_NODE* a, std::uint32_t) { return a == atom; });
}

// ---- user settings ----

bool FDRGN_DELAY_CHAIN_OP::read_user_setting(bool report) {
    // For each pad and user kind one of three things happens: a user value in range is written,
    // one out of range is replaced by the default, or, with no user value, a chain in use gets its
    // default.
    CDB_ATOM_NETLIST* atom_netlist = m_env ? m_env->get_atom_netlist() : nullptr;
    if (atom_netlist == nullptr) internal_error("atom_netlist != 0", __LINE__);
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    for (CDB_ATOM_NODE* atom : atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!cdb_atom_is_delay_chain_pad(atom)) continue;
        const CDB_ATOM_OTERM* acf_oterm = cdb_pad_assignment_term(atom);
        if (acf_oterm == nullptr) internal_error("acf_oterm != 0", __LINE__);
        // The stand-in's loaders name the atoms only: a pin's buffer carries
        // the name its assignments are made to.
        const HDB_INSTANCE_NAME* iname =
            acf_oterm->get_instance_name() ? acf_oterm->get_instance_name() : atom->get_instance_name();
        if (iname == nullptr) internal_error("iname != 0", __LINE__);
        // Atoms whose delay chains may not be modified keep their settings: they are passed over
        // before any option is read.
        if (!drc->atom_mod_allowed_for_operation(atom->get_id(), ATOM_MOD_DELAY_CHAINS, nullptr, nullptr, nullptr,
                                                 false))
            continue;
        for (const CGA_UINT_DATA_ENUM kind : m_supported_user_chain_types) {
            const std::uint32_t default_setting = get_default_setting(atom, kind);
            const int variable = CUT_ATOM_IO::get_delay_chain_acf_variable(kind);
            // The option variable's own type decides how it is read; a boolean becomes 1 or 0. Any
            // other type leaves `value` empty, so the kind is handled as if the user had given
            // nothing.
            const int type = acf_get_value_type(variable);
            std::optional<std::uint32_t> value;
            HDB_ASSIGNMENT* assignment = nullptr;
            if (type == ACF_VALUE_BOOL) {
                if (auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(iname, variable, true)) {
                    value = option->get_value() ? 1u : 0u;
                    assignment = option->get_assignment();
                }
            } else if (type == ACF_VALUE_INT) {
                if (auto option = HDB_DERIVED_OPTION<ACF_VALUE_INT>::get_single_option(iname, variable, true)) {
                    // A negative number becomes a very large unsigned one, -1 for example
                    // 4294967295, so it fails the maximum check instead of being written as a
                    // small setting.
                    value = static_cast<std::uint32_t>(option->get_value());
                    assignment = option->get_assignment();
                }
            }
            if (value) {
                // apply is true and as_error false, so the call returns true both for a written
                // value and for one replaced by the default. The assignment gets its flag in
                // either case.
                if (validate_single_delay_chain_assignment(atom, kind, *value, true, false, report))
                    assignment->set_flag(ASSIGNMENT_FLAG_APPLIED);
            } else if (is_delay_chain_used(kind, atom, false)) {
                // A chain the pad does not use keeps whatever it holds; validate_chain_to_others
                // deals with a non-zero value there later.
                set_delay_chain(atom, kind, static_cast<int>(default_setting));
            }
        }
        // Done for each pad that passed the checks above, without tracking whether one of its
        // settings really changed.
        m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    }
    return true;
}

// Checks one value against the range 0 to the kind's maximum. Too large with as_error: false is
// returned and the atom stays as it was. Too large without it: the default is written even if
// apply is false, and the result is true. In range, apply decides whether the value is written.
// With a maximum of 7, a value of 9 is refused in the first mode and becomes the default in the
// second.
bool FDRGN_DELAY_CHAIN_OP::validate_single_delay_chain_assignment(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind,
                                                                  std::uint32_t value, bool apply, bool as_error,
                                                                  bool report) {
    const std::uint32_t max = m_delay_chain_util->get_max_delay_chain_setting(kind);
    if (value > max) {
        if (as_error) {
            if (report) issue_delay_value_error_message(kind, value, atom);
            return false;
        }
        // The warning looks at the atom through has_user_option, so it is issued before the atom
        // is changed.
        if (report) issue_delay_value_warning_message(kind, value, atom);
        m_cga_interface->set_bool_data(atom, CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), false);
        set_delay_chain(atom, kind, static_cast<int>(get_default_setting(atom, kind)));
        return true;
    }
    if (apply) {
        set_delay_chain(atom, kind, static_cast<int>(value));
        // The kind's boolean is true only for a value taken as given; the default path above sets
        // it to false.
        m_cga_interface->set_bool_data(atom, CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), true);
    }
    return true;
}

// Tests the settings already stored on the atoms, not the user's assignments, so apply is false.
// The loop goes on after a failure, which means one run reports each value that is out of range.
bool FDRGN_DELAY_CHAIN_OP::validate_chain_to_itself(bool as_error) {
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    if (design == nullptr) internal_error("design != NULL", __LINE__);
    bool result = true;
    const std::uint32_t max_id = design->get_max_atom_id(false);
    // The highest id is itself a valid one, hence <=. Ids can have gaps, for which the design
    // returns null.
    for (std::uint32_t id = 0; id <= max_id; ++id) {
        CDB_ATOM_NODE* atom = design->get_cdb_atom_node(id);
        if (atom == nullptr) continue;
        for (const CGA_UINT_DATA_ENUM kind : m_supported_chain_types) {
            if (m_delay_chain_util->is_fake_pll_enum(kind) || !cdb_atom_is_delay_chain_pad(atom)) continue;
            // 418 is the kind of the PLL phase shift edges, not a setting with a range on a pad.
            if (kind == 418) continue;
            if (!validate_single_delay_chain_assignment(atom, kind, get_delay_chain_setting(atom, kind), false,
                                                        as_error, true))
                result = false;
        }
        // Ids have 32 bits: after 4294967295, ++id wraps to 0 and id <= max_id would hold again,
        // so the loop is left by hand.
        if (max_id == 0xFFFFFFFFu && id == max_id) break;
    }
    return result;
}

// Looks for pads with a non-zero setting on a chain they do not use. With as_error this is
// reported and fails; otherwise the setting is cleared with a warning. After an error the
// remaining kinds of the same atom are still checked, but no further atom is.
bool FDRGN_DELAY_CHAIN_OP::validate_chain_to_others(bool as_error) {
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    if (design == nullptr) internal_error("design != NULL", __LINE__);
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    bool result = true;
    const std::uint32_t max_id = design->get_max_atom_id(false);
    for (std::uint32_t id = 0; id <= max_id && result; ++id) {
        CDB_ATOM_NODE* atom = design->get_cdb_atom_node(id);
        if (atom == nullptr) continue;
        // The same permission as in read_user_setting: an atom that may not be modified is neither
        // repaired nor reported.
        if (!drc->atom_mod_allowed_for_operation(id, ATOM_MOD_DELAY_CHAINS, nullptr, nullptr, nullptr, false))
            continue;
        for (const CGA_UINT_DATA_ENUM kind : m_supported_chain_types) {
            if (m_delay_chain_util->is_fake_pll_enum(kind) || !cdb_atom_is_delay_chain_pad(atom)) continue;
            // A setting of 0 on an unused chain is just what the repair below would produce, so it
            // passes.
            if (get_delay_chain_setting(atom, kind) == 0 || is_delay_chain_used(kind, atom, false)) continue;
            if (as_error) {
                issue_delay_type_error_message(kind, atom);
                result = false;
            } else {
                // The warning has to come first: its text reads the current setting from the atom,
                // which is 0 once the lines below have run.
                issue_delay_type_warning_message(kind, atom);
                m_cga_interface->set_bool_data(atom, CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), false);
                set_delay_chain(atom, kind, 0);
            }
        }
        if (max_id == 0xFFFFFFFFu && id == max_id) break;
    }
    return result;
}

// The strict form of both validations: nothing is repaired and a bad setting fails the step. The
// usage check runs only after the range check has passed, so the two sorts of error are not
// reported together.
bool FDRGN_DELAY_CHAIN_OP::do_netlist_flow_legality_check() {
    const bool result = validate_chain_to_itself(true);
    return result ? validate_chain_to_others(true) : result;
}

// The default may depend on where the pad sits, so an exact location from the previous fit is
// looked up and handed on. Without one, pad stays null and the orientation from is_horizontal_pad
// is the only position information passed.
std::uint32_t FDRGN_DELAY_CHAIN_OP::get_default_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    const DEV_PAD* pad = nullptr;
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    const FMAIN_LOCATION_CONSTRAINT* constraint = design ? design->get_atom_location_constraint(atom->get_id()) : nullptr;
    const FMAIN_LOCKED_CONSTRAINT* locked =
        constraint ? constraint->get_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT) : nullptr;
    // Only an exact constraint names a single pad; a region could cover many.
    if (locked != nullptr && locked->is_specified_exactly()) {
        FITCC_DEVICE* device = m_env->get_device();
        pad = device ? device->get_pad_from_location(locked->x, locked->y, locked->sub) : nullptr;
    }
    return m_cut_delay_chain_util->get_default_delay_chain_setting(atom, kind, 0, 0, pad, nullptr, false,
                                                                   is_horizontal_pad(atom));
}

// Fake PLL kinds are held as time values under another enum and need converting first; other kinds
// are unit values on the atom. set_delay_chain makes the same split, so the two must stay in step
// or a written value would not be read back.
std::uint32_t FDRGN_DELAY_CHAIN_OP::get_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    if (m_delay_chain_util->is_fake_pll_enum(kind))
        return m_delay_chain_util->get_delay_chain_setting_for_time_data(
            atom, m_delay_chain_util->convert_fake_uint_enum_to_time_enum(kind));
    return m_delay_chain_util->get_delay_chain_unit_value_on_atom(atom, kind);
}

// The value is signed for the time values of the PLL kinds. For other kinds it is converted to
// unsigned, so the caller must not pass a negative one; the range is not checked here.
bool FDRGN_DELAY_CHAIN_OP::set_delay_chain(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, int value) {
    if (m_delay_chain_util->is_fake_pll_enum(kind))
        return m_delay_chain_util->set_delay_chain_time_value_on_atom(
            atom, m_delay_chain_util->convert_fake_uint_enum_to_time_enum(kind), value);
    return m_delay_chain_util->set_delay_chain_uint_value_on_atom(atom, kind, static_cast<std::uint32_t>(value));
}

bool FDRGN_DELAY_CHAIN_OP::has_user_option(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    return m_delay_chain_util->has_user_uint_setting(atom, kind);
}

bool FDRGN_DELAY_CHAIN_OP::is_delay_chain_used(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom, bool) {
    // Kinds that no pad uses; every other kind is the I/O utility's to
    // answer, and without one the pad uses none.
    if (kind >= 414 && kind <= 418) return false;
    return m_cut_atom_io_util != nullptr && m_cut_atom_io_util->is_delay_chain_used(atom, kind);
}

// Only the upper bound needs a test, since an unsigned value cannot be below 0.
bool FDRGN_DELAY_CHAIN_OP::is_legal_value_for_chain(CGA_UINT_DATA_ENUM kind, std::uint32_t value, bool) {
    return value <= m_delay_chain_util->get_max_delay_chain_setting(kind);
}

// The same two conditions the validation loops use. It says nothing about whether the pad uses the
// chain or the device supports the kind.
bool FDRGN_DELAY_CHAIN_OP::is_valid_atom_delay_chain_pair(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    return !m_delay_chain_util->is_fake_pll_enum(kind) && cdb_atom_is_delay_chain_pad(atom);
}

// Reported whether or not the value came from the user, unlike the warning below, because the step
// fails on it. The message is only queued in m_msgr here.
void FDRGN_DELAY_CHAIN_OP::issue_delay_type_error_message(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom) {
    m_msgr->add_msg(fdrgn_fdrgn_delay_chain_not_used_msg(fdrgn_delay_chain_display_name(kind),
                                                         static_cast<int>(get_delay_chain_setting(atom, kind)),
                                                         pin_name(atom)));
}

// Silent without a user setting, so a value the user did not give is corrected without a message.
// The last argument is the new value, 0. The old one is read from the atom, so this must run
// before the reset.
void FDRGN_DELAY_CHAIN_OP::issue_delay_type_warning_message(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom) {
    if (!has_user_option(atom, kind)) return;
    m_msgr->add_msg(fdrgn_fdrgn_delay_chain_not_used_set_to_zero_msg(
        fdrgn_delay_chain_display_name(kind), static_cast<int>(get_delay_chain_setting(atom, kind)), pin_name(atom),
        0));
}

// The 0 and the maximum in the message are the bounds of the legal range. `value` is passed in
// because a rejected assignment was never written to the atom.
void FDRGN_DELAY_CHAIN_OP::issue_delay_value_error_message(CGA_UINT_DATA_ENUM kind, std::uint32_t value,
                                                           CDB_ATOM_NODE* atom) {
    m_msgr->add_msg(fdrgn_fdrgn_invalid_delay_chain_value_msg(
        fdrgn_delay_chain_display_name(kind), pin_name(atom), static_cast<int>(value), 0,
        static_cast<int>(m_delay_chain_util->get_max_delay_chain_setting(kind))));
}

// Names the default that replaces the value. It comes from the same function that
// validate_single_delay_chain_assignment uses for the reset, so the text and the stored setting
// agree.
void FDRGN_DELAY_CHAIN_OP::issue_delay_value_warning_message(CGA_UINT_DATA_ENUM kind, std::uint32_t value,
                                                             CDB_ATOM_NODE* atom) {
    if (!has_user_option(atom, kind)) return;
    m_msgr->add_msg(fdrgn_fdrgn_changed_invalid_delay_chain_value_to_default_msg(
        fdrgn_delay_chain_display_name(kind), pin_name(atom), static_cast<int>(value), 0,
        static_cast<int>(m_delay_chain_util->get_max_delay_chain_setting(kind)),
        static_cast<int>(get_default_setting(atom, kind))));
}

// ---- dump ----

void FDRGN_DELAY_CHAIN_OP::dump_atoms() {
    fdrgn_debug(2, "Begin Dumping atoms\n");
    CUT_ATOM_DUMPER dumper(m_env ? m_env->get_chip_db_entry() : nullptr);
    const CMP_FACADE* cmp = m_env ? m_env->get_cmp() : nullptr;
    // The file is named after the design, so a design called top gives top.dly. Without an
    // environment or a CMP_FACADE the name is fit.dly.
    const std::string project = cmp ? cmp->get_design_name() : std::string("fit");
    (void)dumper.dump_current_atom_netlist(project + ".dly", true);
    fdrgn_debug(2, "End Dumping atoms\n");
}

// ---- DQS flags and pad orientation ----

void FDRGN_DELAY_CHAIN_OP::init_bool_atom_is_dqs_vec() {
    // Fills one flag per atom id, so that is_dqs is a simple lookup. Without an environment,
    // design or netlist the vector stays as it is.
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    CDB_ATOM_NETLIST* netlist = m_env ? m_env->get_atom_netlist() : nullptr;
    if (design == nullptr || netlist == nullptr) return;
    // The id is widened before 1 is added, so with a 64-bit size_t even the highest 32-bit id does
    // not wrap to 0. A highest id of 9 gives 10 flags.
    const std::size_t n = static_cast<std::size_t>(design->get_max_atom_id(false)) + 1;
    // An equal size counts as up to date, which makes repeated calls cheap. Atoms that raise the
    // highest id cause a full refill, while a change that leaves it the same keeps the old flags.
    if (n != 0 && m_atom_is_dqs.size() == n) return;
    m_atom_is_dqs.assign(n, false);
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (cdb_atom_is_delay_chain_pad(atom) && m_cut_delay_chain_util->is_dqs(atom) && atom->get_id() < n)
            m_atom_is_dqs[atom->get_id()] = true;
}

bool FDRGN_DELAY_CHAIN_OP::is_dq(const CDB_ATOM_NODE* atom) const {
    if (atom == nullptr) internal_error("atom != NULL", __LINE__);
    return m_delay_chain_util->is_dq(atom);
}

// Answers from the flags filled by init_bool_atom_is_dqs_vec, whereas is_dq asks the utility each
// time. An empty vector gives false.
bool FDRGN_DELAY_CHAIN_OP::is_dqs(const CDB_ATOM_NODE* atom) const {
    if (atom == nullptr) internal_error("atom != NULL", __LINE__);
    // An atom made after the flags were filled is not DQS.
    const std::uint32_t id = atom->get_id();
    return id < m_atom_is_dqs.size() && m_atom_is_dqs[id];
}

namespace {

// The device pad of an atom: its placed site's, else that of an exact locked
// constraint of source 7; null without one. `box` gets a region constraint.
const DEV_PAD* atom_pad(FITCC_ENV* env, const CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT** box) {
    *box = nullptr;
    // Placement comes first: for a placed atom the result is settled here and its constraints are
    // not consulted, even when no pad is found.
    if (atom->get_location_index() != CDB_ATOM_UNPLACED) {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        return device ? device->get_pad_info()->get_pad_by_global_id(atom->get_location_index()) : nullptr;
    }
    FITCC_DESIGN* design = env ? env->get_design() : nullptr;
    const FMAIN_LOCATION_CONSTRAINT* constraint = design ? design->get_atom_location_constraint(atom->get_id()) : nullptr;
    const FMAIN_LOCKED_CONSTRAINT* locked =
        constraint ? constraint->get_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT) : nullptr;
    if (locked == nullptr) return nullptr;
    // Null together with a set `box` means a region is known; null with a null `box` means no pad
    // was found. Callers therefore have to test `box` before the pad.
    if (!locked->is_specified_exactly()) {
        *box = locked;
        return nullptr;
    }
    FITCC_DEVICE* device = env->get_device();
    return device ? device->get_pad_from_location(locked->x, locked->y, locked->sub) : nullptr;
}

}  // namespace

bool FDRGN_DELAY_CHAIN_OP::is_horizontal_pad(const CDB_ATOM_NODE* atom) const {
    const FMAIN_LOCKED_CONSTRAINT* box = nullptr;
    const DEV_PAD* pad = atom_pad(m_env, atom, &box);
    // `box` is set only when a design supplied the constraint, so m_env is not null inside this
    // branch.
    if (box != nullptr) {
        FITCC_DEVICE* device = m_env->get_device();
        // A region counts as horizontal if it reaches the first or last column. In a device 50
        // columns wide these are 0 and 49.
        return device != nullptr && (box->x == 0 || box->x2 == device->get_width() - 1);
    }
    return pad_is_horizontal(pad);
}

bool FDRGN_DELAY_CHAIN_OP::is_vertical_pad(const CDB_ATOM_NODE* atom) const {
    const FMAIN_LOCKED_CONSTRAINT* box = nullptr;
    const DEV_PAD* pad = atom_pad(m_env, atom, &box);
    if (box != nullptr) {
        FITCC_DEVICE* device = m_env->get_device();
        // The same test on rows, 0 and height - 1. A region that reaches a corner passes both this
        // and the horizontal test, so one function is not the negation of the other.
        return device != nullptr && (box->y == 0 || box->y2 == device->get_height() - 1);
    }
    return pad_is_vertical(pad);
}

// ---- timing edges ----

namespace {

// Node flags: an I/O register node, and the register bits.
constexpr std::uint32_t NODE_IO_REGISTER = 0x8000u;
// Bits 14, 15 and 16. NODE_IO_REGISTER is bit 15, so an I/O register node also passes
// is_desired_node.
constexpr std::uint32_t NODE_REGISTER_BITS = 0x1C000u;
// Register roles.
constexpr std::uint32_t ROLE_INPUT_REGISTER = 396;
constexpr std::uint32_t ROLE_OUTPUT_REGISTER = 397;
constexpr std::uint32_t ROLE_OE_REGISTER = 398;
// The pad-to-core chain of an input terminal.
constexpr int PAD_TO_CORE_CHAIN = 8;
// Port usages.
constexpr std::uint32_t IN_OBUF_DATA = 9;
constexpr std::uint32_t IN_REGISTER_DATA = 20;
constexpr std::uint32_t IN_OE = 22;
constexpr std::uint32_t IN_PIN_DATA = 68;
constexpr std::uint32_t IN_PAD_TO_REGISTER = 380;
// The same number as IN_OBUF_DATA without a clash: one is compared with the usage of output
// terminals, the other with that of input terminals.
constexpr std::uint32_t OUT_IO_DATA = 9;
constexpr std::uint32_t OUT_REGISTER_DATA = 253;
constexpr std::uint32_t OUT_REGISTER_OE = 254;
constexpr std::uint32_t OUT_INPUT_REGISTER = 510;
constexpr std::uint32_t OUT_DDIO_REGISTER = 511;
// The pin's I/O option and the value that leaves a DQ/DQS pin's chains alone.
constexpr int HDB_IO_OPTION = 1035;
// Also assumed for a pin that has no such option, so a missing option and this value act alike.
constexpr std::uint32_t IO_OPTION_DEFAULT = 279;

// The role is read only from flip-flops; any other atom has none of the roles.
bool has_register_role(const CDB_ATOM_NODE* atom, std::uint32_t role) {
    return atom->is_ff() && atom->get_register_role() == role;
}

// These four pass null through, so calls can be nested, as in atom_of(iterm_of(dst)), with a
// single null check on the result.
CDB_ATOM_ITERM* iterm_of(const TDB_NODE* node) { return node ? node->get_atom_iterm() : nullptr; }
CDB_ATOM_OTERM* oterm_of(const TDB_NODE* node) { return node ? node->get_atom_oterm() : nullptr; }
CDB_ATOM_NODE* atom_of(const CDB_ATOM_ITERM* t) { return t ? t->get_node() : nullptr; }
CDB_ATOM_NODE* atom_of(const CDB_ATOM_OTERM* t) { return t ? t->get_node() : nullptr; }

// The input terminal of a cell input pin.
CDB_ATOM_ITERM* ipin_iterm(const TDB_NODE* node) {
    // Stricter than iterm_of, which returns the terminal whatever the type of the node.
    return node && node->is_sta_type(TDB_NODE_TYPE_IPIN) ? node->get_atom_iterm() : nullptr;
}
// The output terminal of a cell output pin.
CDB_ATOM_OTERM* opin_oterm(const TDB_NODE* node) {
    return node && node->is_sta_type(TDB_NODE_TYPE_OPIN) ? node->get_atom_oterm() : nullptr;
}

bool io_register_node(const TDB_NODE* node) { return (node->get_flags() & NODE_IO_REGISTER) != 0; }

// Nodes that both lack a cell are not in the same cell: null never matches here.
bool same_cell(const TDB_NETLIST* tn, const TDB_NODE* a, const TDB_NODE* b) {
    const TDB_CELL* ca = tn->get_cell_from_tdb_node(a);
    return ca != nullptr && ca == tn->get_cell_from_tdb_node(b);
}

// Decides where get_io_atom looks for the atom that carries the chain: at the source of the edge
// for these kinds, at the destination for those of is_output_side_kind. 294 and 296 are in neither
// list because their atom depends on the type of the source node.
bool is_input_side_kind(CGA_UINT_DATA_ENUM kind) {
    switch (kind) {
        case 12: case 13: case 15: case 19: case 144: case 145: case 146: case 147: case 149: case 300:
        case 446: case 447: case 448: case 449: return true;
        default: return false;
    }
}

// A new kind for the newer I/O chains has to join one of the two lists or get its own case in
// get_io_atom. Otherwise no atom is found and checked_kind stops with an internal error.
bool is_output_side_kind(CGA_UINT_DATA_ENUM kind) {
    switch (kind) {
        case 14: case 16: case 148: case 150: case 151: case 152: case 153: case 154: case 155: case 156:
        case 298: case 299: case 301: case 305: case 430: case 431: return true;
        default: return false;
    }
}

// For these families the linked chain lists leave out 145, or take 144 in its place on the path of
// the new functions.
bool family_without_d2(int family) { return family == 8 || family == 12 || family == 19; }

std::string atom_type_name(const CDB_ATOM_NODE* atom) {
    return atom ? DBS_TRANSLATOR::get_debug_string_name(static_cast<CDB_ATOM_TYPE>(atom->get_atom_type()))
                : std::string("(none)");
}

}  // namespace

// Looked up on each call and not kept, so a rebuilt netlist is picked up without any reset here.
TDB_NETLIST* FDRGN_DELAY_CHAIN_OP::tdb_netlist() const { return tdc_get_accessories()->get_tdb_netlist(); }

// An empty list leaves the filter that is in force untouched. Otherwise the old filter is taken
// off before the new edges are set.
void FDRGN_DELAY_CHAIN_OP::set_thru_edges_as_filter(TDC_ACCESSORIES* accessories) {
    if (m_thru_edges.empty()) return;
    if (accessories->is_edge_filter_set()) accessories->reset_edge_filter();
    accessories->set_edge_filter(m_thru_edges);
}

// Sorts the edges of the timing netlist into two lists and notes each edge's id at the same
// position of the matching id list, for a later rebuild. Pin-to-core is asked first, so an edge
// that passes both tests lands there and is listed once.
void FDRGN_DELAY_CHAIN_OP::init_tdb_edges_for_processing(TDC_ACCESSORIES* accessories, bool build_thru) {
    TDB_NETLIST* tn = accessories->get_tdb_netlist();
    m_thru_edges.clear();
    m_pin_to_core_edges.clear();
    m_core_to_pin_edges.clear();
    m_pin_to_core_edge_ids.clear();
    m_core_to_pin_edge_ids.clear();
    const std::uint32_t count = tn ? tn->edge_count() : 0;
    for (std::uint32_t id = 0; id < count; ++id) {
        TDB_EDGE* edge = tn->get_edge(static_cast<int>(id));
        // The classifying functions stop with an internal error when an end node is missing, so
        // edges without a source must be passed over before they are called.
        if (edge == nullptr || tn->get_src_node(edge) == nullptr) continue;
        if (is_pin_to_core(edge)) {
            m_pin_to_core_edges.push_back(edge);
            m_pin_to_core_edge_ids.push_back(id);
        } else if (is_core_to_pin(edge)) {
            m_core_to_pin_edges.push_back(edge);
            m_core_to_pin_edge_ids.push_back(id);
        } else {
            continue;
        }
        if (build_thru) m_thru_edges.push_back(edge);
    }
    // With build_thru false the thru list is still empty at this point, and the call leaves the
    // current filter alone.
    set_thru_edges_as_filter(accessories);
}

// Follows the same scheme as init_tdb_edges_for_processing with three differences: edges without
// slack are left out, pin-to-core edges are chosen by is_pin_to_core_new, and m_extra_obuf_atoms
// is emptied too.
void FDRGN_DELAY_CHAIN_OP::init_tdb_edges_for_processing_new(TDC_ACCESSORIES* accessories, bool build_thru) {
    TDB_NETLIST* tn = accessories->get_tdb_netlist();
    m_thru_edges.clear();
    m_pin_to_core_edges.clear();
    m_core_to_pin_edges.clear();
    m_pin_to_core_edge_ids.clear();
    m_core_to_pin_edge_ids.clear();
    m_extra_obuf_atoms.clear();
    const std::uint32_t count = tn ? tn->edge_count() : 0;
    for (std::uint32_t id = 0; id < count; ++id) {
        TDB_EDGE* edge = tn->get_edge(static_cast<int>(id));
        // An edge marked TDB_NO_SLACK is not classified, so it enters neither the lists nor the
        // edge filter.
        if (edge == nullptr || tn->get_src_node(edge) == nullptr || edge->worst_setup_slack == TDB_NO_SLACK) continue;
        if (is_pin_to_core_new(edge)) {
            m_pin_to_core_edges.push_back(edge);
            m_pin_to_core_edge_ids.push_back(id);
        } else if (is_core_to_pin(edge)) {
            m_core_to_pin_edges.push_back(edge);
            m_core_to_pin_edge_ids.push_back(id);
        } else {
            continue;
        }
        fdrgn_debug(2, "Edge %u: slack %d", id, edge->worst_setup_slack);
        if (build_thru) m_thru_edges.push_back(edge);
    }
    set_thru_edges_as_filter(accessories);
}

// Appends to m_thru_edges without clearing it, so it belongs after one of the two functions above,
// which start the list afresh; a second call in a row would list the PLL edges twice. Invalid
// relationships are removed even when build_thru is false.
void FDRGN_DELAY_CHAIN_OP::init_pll_tdb_edges_for_processing(TDC_ACCESSORIES* accessories, bool build_thru) {
    remove_invalid_relationships(false);
    remove_invalid_relationships(true);
    if (!build_thru) return;
    for (const auto& [id, entry] : m_pll_edges) m_thru_edges.push_back(entry.edge);
    for (const auto& [id, entry] : m_pll_phase_edges) m_thru_edges.push_back(entry.edge);
    set_thru_edges_as_filter(accessories);
}

// Edge pointers are tied to one state of the timing netlist, while the ids recorded at
// classification can be looked up again. Nothing is reclassified, so the lists keep their length
// and order.
void FDRGN_DELAY_CHAIN_OP::rebuild_tdb_edges_for_processing() {
    TDB_NETLIST* tn = tdb_netlist();
    m_pin_to_core_edges.clear();
    m_core_to_pin_edges.clear();
    // An id beyond the edge count or of a free slot finds nothing.
    const auto edge_of = [tn](std::uint32_t id) { return tn ? tn->get_edge(static_cast<int>(id)) : nullptr; };
    // An edge that is not found goes in as null rather than being skipped. This keeps each
    // position in line with the id list, and users of the lists have to expect a null.
    for (std::uint32_t id : m_pin_to_core_edge_ids) m_pin_to_core_edges.push_back(edge_of(id));
    for (std::uint32_t id : m_core_to_pin_edge_ids) m_core_to_pin_edges.push_back(edge_of(id));
    for (auto& [id, entry] : m_pll_edges) {
        TDB_EDGE* edge = edge_of(static_cast<std::uint32_t>(id));
        // For PLL edges a missing edge is an internal error, as the map entry has atoms and
        // relationships that belong to it.
        if (edge == nullptr) internal_error("edge", __LINE__);
        entry.edge = edge;
    }
}

// With the newer I/O chains, the edge must run from an input buffer's output pin to a cell input.
// Otherwise three shapes count: a port to an I/O register, the pad-to-register input of an I/O
// cell to a register in that cell, and any edge leaving an I/O cell's data output.
bool FDRGN_DELAY_CHAIN_OP::is_pin_to_core(TDB_EDGE* edge) {
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (src == nullptr || dst == nullptr) internal_error("src_node != 0 && dst_node != 0", __LINE__);
    if (m_new_io_delay_chains) {
        const CDB_ATOM_NODE* src_atom = atom_of(opin_oterm(src));
        return src_atom != nullptr && src_atom->is_io_ibuf() && atom_of(ipin_iterm(dst)) != nullptr;
    }
    if (src->is_sta_type(TDB_NODE_TYPE_PORT) && io_register_node(dst)) return true;
    if (io_register_node(dst) && same_cell(tn, src, dst)) {
        const CDB_ATOM_ITERM* t = ipin_iterm(src);
        if (t != nullptr && t->get_node()->is_io() && t->is_used_as(IN_PAD_TO_REGISTER)) return true;
    }
    const CDB_ATOM_OTERM* t = opin_oterm(src);
    return t != nullptr && t->get_node()->is_io() && t->is_used_as(OUT_IO_DATA);
}

// Equals is_pin_to_core without the newer I/O chains. With them it is narrower, because a
// destination excluded from I/O delay chains is refused.
bool FDRGN_DELAY_CHAIN_OP::is_pin_to_core_new(TDB_EDGE* edge) {
    if (!m_new_io_delay_chains) return is_pin_to_core(edge);
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (src == nullptr || dst == nullptr) internal_error("src_node != 0 && dst_node != 0", __LINE__);
    const CDB_ATOM_NODE* src_atom = atom_of(opin_oterm(src));
    const CDB_ATOM_NODE* dst_atom = atom_of(ipin_iterm(dst));
    if (src_atom == nullptr || !src_atom->is_io_ibuf() || dst_atom == nullptr) return false;
    // Register destinations are accepted before the exclusion is asked, so an excluded atom of one
    // of these types still counts.
    if (has_register_role(dst_atom, ROLE_INPUT_REGISTER) || dst_atom->is_input_register() ||
        dst_atom->is_io_register() || dst_atom->is_second_input_register())
        return true;
    if (dst_atom->is_excluded_from_io_delay_chains()) return false;
    fdrgn_debug(2, "dst_atom_type = %s", atom_type_name(dst_atom).c_str());
    return true;
}

// With the newer I/O chains, an output pin must drive an output buffer. Otherwise the edge runs
// from an I/O register to a port, or starts at an input of an I/O cell and stays in that cell or
// ends at a port.
bool FDRGN_DELAY_CHAIN_OP::is_core_to_pin(TDB_EDGE* edge) {
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (src == nullptr || dst == nullptr) internal_error("src_node != 0 && dst_node != 0", __LINE__);
    if (m_new_io_delay_chains) {
        if (!src->is_sta_type(TDB_NODE_TYPE_OPIN)) return false;
        const CDB_ATOM_NODE* dst_atom = atom_of(ipin_iterm(dst));
        if (dst_atom == nullptr || !dst_atom->is_io_obuf()) return false;
        // The source atom may be null; the edge is still accepted then, and the debug line shows
        // (none) as its type.
        const CDB_ATOM_NODE* src_atom = atom_of(oterm_of(src));
        if (src_atom != nullptr &&
            (has_register_role(src_atom, ROLE_OUTPUT_REGISTER) || has_register_role(src_atom, ROLE_OE_REGISTER) ||
             src_atom->is_oe_register() || src_atom->is_output_register() || src_atom->is_io_register()))
            return true;
        if (src_atom != nullptr && src_atom->is_excluded_from_io_delay_chains()) return false;
        fdrgn_debug(2, "src_atom_type = %s", atom_type_name(src_atom).c_str());
        return true;
    }
    if (io_register_node(src) && dst->is_sta_type(TDB_NODE_TYPE_PORT)) return true;
    const TDB_CELL* src_cell = tn->get_cell_from_tdb_node(src);
    const TDB_CELL* dst_cell = tn->get_cell_from_tdb_node(dst);
    // Two different cells are allowed only when the destination is a port that has no cell of its
    // own.
    if (src_cell != dst_cell && (dst_cell != nullptr || !dst->is_sta_type(TDB_NODE_TYPE_PORT))) return false;
    const CDB_ATOM_NODE* src_atom = atom_of(ipin_iterm(src));
    return src_atom != nullptr && src_atom->is_io();
}

// The edge itself carries no clock mark that is used here; it counts if its destination lists it
// among its clock edges. A missing netlist or destination gives false.
bool FDRGN_DELAY_CHAIN_OP::is_clock_edge(TDB_EDGE* edge) {
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (dst == nullptr) return false;
    for (auto it = dst->begin_clock_edges(); !(it == dst->end_clock_edges()); ++it)
        if (*it == edge) return true;
    return false;
}

// Tests the direct drivers of the node, not the node itself: one driver that is a clock is enough.
// Only one level of fan-in is looked at.
bool FDRGN_DELAY_CHAIN_OP::is_clock_source(TDB_NODE* node) {
    const TDB_NETLIST* tn = tdb_netlist();
    if (node == nullptr || tn == nullptr) return false;
    TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
    for (auto it = node->begin_fanin(); !(it == node->end_fanin()); ++it) {
        const TDB_NODE* src = tn->get_src_node(*it);
        if (src != nullptr && clocks->is_clock(src, false)) return true;
    }
    return false;
}

bool FDRGN_DELAY_CHAIN_OP::is_desired_node(TDB_NODE* node) {
    return node != nullptr && (node->get_flags() & NODE_REGISTER_BITS) != 0;
}

// Finds the atom that carries chain `kind` on this edge. With the newer I/O chains the buffer at
// the proper end is handed to the utility, which returns the atom that has the chain's property.
// Null means no carrier: an internal error for checked_kind, but simply nothing to filter for
// filter_dq_dqs_kinds.
CDB_ATOM_NODE* FDRGN_DELAY_CHAIN_OP::get_io_atom(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind) {
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    if (m_new_io_delay_chains) {
        if (is_input_side_kind(kind)) {
            if (src == nullptr) internal_error("src_node != 0", __LINE__);
            return m_delay_chain_util->get_atom_with_delay_chain_property(atom_of(oterm_of(src)), kind);
        }
        if (is_output_side_kind(kind)) {
            const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
            if (dst == nullptr) internal_error("dst_node != 0", __LINE__);
            return m_delay_chain_util->get_atom_with_delay_chain_property(atom_of(iterm_of(dst)), kind);
        }
        // The source can be the input pin of the register or the output pin of the input buffer,
        // matching the two ways get_pin_to_core_delay_chain_type arrives at these kinds.
        if (kind == 294 || kind == 296) {
            if (src != nullptr && src->is_sta_type(TDB_NODE_TYPE_IPIN))
                return m_delay_chain_util->get_atom_with_delay_chain_property(atom_of(iterm_of(src)), kind);
            if (src != nullptr && src->is_sta_type(TDB_NODE_TYPE_OPIN))
                return m_delay_chain_util->get_atom_with_delay_chain_property(atom_of(oterm_of(src)), kind);
        }
        return nullptr;
    }
    if (src == nullptr) internal_error("src_node != 0", __LINE__);
    // Without the newer I/O chains only 12 to 16 exist for edges. The atom is then taken from the
    // source in both directions, because core-to-pin edges also start inside the I/O cell.
    if (kind < 12 || kind > 16) return nullptr;
    return src->is_sta_type(TDB_NODE_TYPE_IPIN) ? atom_of(iterm_of(src)) : atom_of(oterm_of(src));
}

// Last test before a kind is handed out: the atom must use the chain and the device must support
// it, otherwise the edge has no chain. A kind that gets this far must have a carrier atom.
CGA_UINT_DATA_ENUM FDRGN_DELAY_CHAIN_OP::checked_kind(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind) {
    if (kind == FDRGN_NO_DELAY_CHAIN_TYPE) return kind;
    CDB_ATOM_NODE* atom = get_io_atom(edge, kind);
    if (atom == nullptr) internal_error("atom != 0", __LINE__);
    if (!is_delay_chain_used(kind, atom, false)) return FDRGN_NO_DELAY_CHAIN_TYPE;
    const auto& supported = m_supported_chain_types;
    if (std::find(supported.begin(), supported.end(), kind) == supported.end()) return FDRGN_NO_DELAY_CHAIN_TYPE;
    return kind;
}

// Picks the single chain on the edge from what lies at its ends: a register gives 15, 294 or 296,
// a core input gives 12 or 13 by the index of its linked chain. Edges that fit no shape return
// FDRGN_NO_DELAY_CHAIN_TYPE early, and the rest pass through checked_kind.
CGA_UINT_DATA_ENUM FDRGN_DELAY_CHAIN_OP::get_pin_to_core_delay_chain_type(TDB_EDGE* edge) {
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (src == nullptr || dst == nullptr) internal_error("src_node != 0 && dst_node != 0", __LINE__);
    constexpr CGA_UINT_DATA_ENUM NONE = FDRGN_NO_DELAY_CHAIN_TYPE;
    // The pad-to-core chain an input terminal is linked to.
    const auto pad_to_core = [](const CDB_ATOM_ITERM* t) -> CGA_UINT_DATA_ENUM {
        // A global input or one without a link has no pad-to-core chain. This is asked before the
        // index is read, since an index other than 0 or 1 is an internal error.
        if (t == nullptr || t->is_global() || !t->is_connected_to_delay_chain(PAD_TO_CORE_CHAIN)) return NONE;
        const std::uint32_t index = t->get_delay_chain_index(PAD_TO_CORE_CHAIN);
        if (index == 0) return 12;
        if (index == 1) return 13;
        internal_error("Illegal PAD-TO-CORE delay chain index", __LINE__);
    };
    CGA_UINT_DATA_ENUM kind = NONE;
    if (m_new_io_delay_chains) {
        const CDB_ATOM_NODE* src_atom = atom_of(opin_oterm(src));
        if (src_atom != nullptr && src_atom->is_io_ibuf()) {
            const CDB_ATOM_ITERM* dst_term = ipin_iterm(dst);
            const CDB_ATOM_NODE* dst_atom = atom_of(dst_term);
            // Without the newer register chains the role or either register type gives 15. With
            // them only the role gives 294 at this point.
            if (!m_new_input_register_chains) {
                if (dst_atom != nullptr && (has_register_role(dst_atom, ROLE_INPUT_REGISTER) ||
                                            dst_atom->is_input_register() || dst_atom->is_io_register()))
                    kind = 15;
            } else if (dst_atom != nullptr && has_register_role(dst_atom, ROLE_INPUT_REGISTER)) {
                kind = 294;
            }
            // In family 54 the input register type is enough for 294 even without the role, so
            // such an atom does not go on to the pad-to-core test.
            if (kind == NONE && m_family == 54 && m_new_input_register_chains) {
                if (dst_atom == nullptr) return NONE;
                if (dst_atom->is_input_register()) kind = 294;
            }
            // The destination is no input register, so only a linked pad-to-core chain remains.
            // Without one the edge has no chain.
            if (kind == NONE) {
                if (dst_atom == nullptr) return NONE;
                kind = pad_to_core(dst_term);
                if (kind == NONE) return NONE;
            }
        } else if (m_new_input_register_chains) {
            // This edge lies within the register: from the data pin of an input register to an I/O
            // register node. The usage of that node's output terminal picks the kind, 296 for
            // OUT_DDIO_REGISTER and 294 for OUT_INPUT_REGISTER.
            const CDB_ATOM_ITERM* src_term = ipin_iterm(src);
            if (src_term == nullptr || !src_term->is_used_as(IN_REGISTER_DATA) ||
                !src_term->get_node()->is_input_register() || !io_register_node(dst))
                return NONE;
            const CDB_ATOM_OTERM* dst_term = oterm_of(dst);
            if (dst_term != nullptr && dst_term->is_used_as(OUT_DDIO_REGISTER)) kind = 296;
            else if (dst_term != nullptr && dst_term->is_used_as(OUT_INPUT_REGISTER)) kind = 294;
            else return NONE;
        } else {
            return NONE;
        }
    } else if (src->is_sta_type(TDB_NODE_TYPE_PORT) && io_register_node(dst)) {
        // This shape and the next are the first two that is_pin_to_core accepts; both end in the
        // I/O register, hence the same kind.
        kind = 15;
    } else if (io_register_node(dst) && same_cell(tn, src, dst) && ipin_iterm(src) != nullptr &&
               ipin_iterm(src)->get_node()->is_io() && ipin_iterm(src)->is_used_as(IN_PAD_TO_REGISTER)) {
        kind = 15;
    } else {
        const CDB_ATOM_OTERM* src_term = opin_oterm(src);
        if (src_term == nullptr || !src_term->get_node()->is_io() || !src_term->is_used_as(OUT_IO_DATA)) return NONE;
        const CDB_ATOM_ITERM* dst_term = ipin_iterm(dst);
        // The edge is already known to leave an I/O cell's data output, so a far end that is no
        // cell input counts as an internal error and not as an edge without a chain.
        if (dst_term == nullptr)
            internal_error("Found edge with source node of IO opin type but the dest node is not ipin type", __LINE__);
        kind = pad_to_core(dst_term);
        if (kind == NONE) return NONE;
    }
    return checked_kind(edge, kind);
}

// The port decides: an output enable gives 16, data gives 14. With the newer I/O chains the driver
// must also be a fitting register. Plain core logic driving an output buffer can therefore be a
// core-to-pin edge for is_core_to_pin and still get no chain here.
CGA_UINT_DATA_ENUM FDRGN_DELAY_CHAIN_OP::get_core_to_pin_delay_chain_type(TDB_EDGE* edge) {
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (src == nullptr || dst == nullptr) internal_error("src_node != 0 && dst_node != 0", __LINE__);
    constexpr CGA_UINT_DATA_ENUM NONE = FDRGN_NO_DELAY_CHAIN_TYPE;
    CGA_UINT_DATA_ENUM kind = NONE;
    if (m_new_io_delay_chains) {
        const CDB_ATOM_NODE* src_atom = atom_of(oterm_of(src));
        const CDB_ATOM_ITERM* dst_term = iterm_of(dst);
        if (dst_term != nullptr && dst_term->is_used_as(IN_OE)) {
            if (src_atom != nullptr && (has_register_role(src_atom, ROLE_OE_REGISTER) || src_atom->is_oe_register() ||
                                        src_atom->is_io_register()))
                kind = 16;
        } else if (dst_term != nullptr && dst_term->is_used_as(IN_OBUF_DATA)) {
            if (src_atom != nullptr && (has_register_role(src_atom, ROLE_OUTPUT_REGISTER) ||
                                        src_atom->is_output_register() || src_atom->is_io_register()))
                kind = 14;
        }
        if (kind == NONE) return NONE;
    } else if (io_register_node(src) && dst->is_sta_type(TDB_NODE_TYPE_PORT)) {
        const CDB_ATOM_OTERM* src_term = oterm_of(src);
        // Only the output terminal tells an output enable register from a data register, so the
        // kind cannot be chosen without it.
        if (src_term == nullptr)
            internal_error("Found buried IO register TDB NODE without an associated observable oterm", __LINE__);
        if (src_term->is_used_as(OUT_REGISTER_OE)) kind = 16;
        else if (src_term->is_used_as(OUT_REGISTER_DATA)) kind = 14;
        else return NONE;
    } else if (ipin_iterm(src) != nullptr && ipin_iterm(src)->is_used_as(IN_OE)) {
        // The output enable port settles the kind without a look at the destination. The data port
        // below also requires the edge to end at a port outside any cell.
        kind = 16;
    } else {
        if (tn->get_cell_from_tdb_node(dst) != nullptr || !dst->is_sta_type(TDB_NODE_TYPE_PORT)) return NONE;
        const CDB_ATOM_ITERM* src_term = ipin_iterm(src);
        if (src_term == nullptr || !src_term->get_node()->is_io() || !src_term->is_used_as(IN_PIN_DATA)) return NONE;
        kind = 14;
    }
    return checked_kind(edge, kind);
}

// Appends to `kinds`, which the caller empties first. Without linked chains there is one kind at
// most, apart from family 54, where 296 follows 294. With them an edge into an input register
// gives 144, 145, 146, and one into a core input with chain index 1 gives 145, 147.
void FDRGN_DELAY_CHAIN_OP::get_pin_to_core_delay_chain_type_vec(TDB_EDGE* edge,
                                                                std::vector<CGA_UINT_DATA_ENUM>& kinds) {
    if (!m_linked_io_delay_chains) {
        const CGA_UINT_DATA_ENUM kind = get_pin_to_core_delay_chain_type(edge);
        if (kind == FDRGN_NO_DELAY_CHAIN_TYPE) return;
        kinds.push_back(kind);
        if (m_family == 54 && kind == 294) kinds.push_back(296);
        return;
    }
    // The linked branch works from the atoms alone and does not go through checked_kind, so
    // support and use of the kinds are not tested here.
    const TDB_NETLIST* tn = tdb_netlist();
    const CDB_ATOM_NODE* src_atom = atom_of(opin_oterm(tn ? tn->get_src_node(edge) : nullptr));
    const CDB_ATOM_ITERM* dst_term = ipin_iterm(tn ? tn->get_dst_node(edge) : nullptr);
    const CDB_ATOM_NODE* dst_atom = atom_of(dst_term);
    if (src_atom == nullptr || !src_atom->is_io_ibuf() || dst_atom == nullptr) return;
    // 145 is left out for the families without it; the other kinds keep their order.
    const auto d2 = [&] {
        if (!family_without_d2(m_family)) kinds.push_back(145);
    };
    if (has_register_role(dst_atom, ROLE_INPUT_REGISTER) || dst_atom->is_input_register()) {
        kinds.push_back(144);
        d2();
        kinds.push_back(146);
    } else if (dst_atom->is_io_register()) {
        d2();
        kinds.push_back(146);
    } else {
        // Tested before d2() is called, so an input without a pad-to-core link gets no kinds at
        // all instead of 145 alone.
        if (dst_term->is_global() || !dst_term->is_connected_to_delay_chain(PAD_TO_CORE_CHAIN)) return;
        const std::uint32_t index = dst_term->get_delay_chain_index(PAD_TO_CORE_CHAIN);
        if (index != 0 && index != 1) internal_error("Illegal T3 delay chain index", __LINE__);
        d2();
        kinds.push_back(index == 0 ? 146 : 147);
    }
}

// Accepts the same end atoms as the function above but mostly answers with one kind: 446 for an
// input register or a linked core input, 448 for a second input register. Only an I/O register
// gives two, 145 and 146, or 144 and 146 in the families without 145.
void FDRGN_DELAY_CHAIN_OP::get_pin_to_core_delay_chain_type_vec_new(TDB_EDGE* edge,
                                                                    std::vector<CGA_UINT_DATA_ENUM>& kinds) {
    if (!m_linked_io_delay_chains) {
        const CGA_UINT_DATA_ENUM kind = get_pin_to_core_delay_chain_type(edge);
        if (kind != FDRGN_NO_DELAY_CHAIN_TYPE) kinds.push_back(kind);
        return;
    }
    const TDB_NETLIST* tn = tdb_netlist();
    const CDB_ATOM_NODE* src_atom = atom_of(opin_oterm(tn ? tn->get_src_node(edge) : nullptr));
    const CDB_ATOM_ITERM* dst_term = ipin_iterm(tn ? tn->get_dst_node(edge) : nullptr);
    const CDB_ATOM_NODE* dst_atom = atom_of(dst_term);
    if (src_atom == nullptr || !src_atom->is_io_ibuf() || dst_atom == nullptr) return;
    if (has_register_role(dst_atom, ROLE_INPUT_REGISTER) || dst_atom->is_input_register()) {
        kinds.push_back(446);
    } else if (dst_atom->is_second_input_register()) {
        kinds.push_back(448);
    } else if (dst_atom->is_io_register()) {
        kinds.push_back(family_without_d2(m_family) ? 144 : 145);
        kinds.push_back(146);
    } else if (!dst_term->is_global() && dst_term->is_connected_to_delay_chain(PAD_TO_CORE_CHAIN)) {
        kinds.push_back(446);
    }
}

// Without linked chains this wraps the single-kind function. With them the destination port alone
// decides, 431 for the output enable and 430 for the buffer's data input. The source needs an atom
// but, unlike in the single-kind function, not a register.
void FDRGN_DELAY_CHAIN_OP::get_core_to_pin_delay_chain_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                                                bool* need_oe_offset, bool* is_oe_edge) {
    if (need_oe_offset != nullptr) *need_oe_offset = false;
    if (is_oe_edge != nullptr) *is_oe_edge = false;
    if (!m_linked_io_delay_chains) {
        const CGA_UINT_DATA_ENUM kind = get_core_to_pin_delay_chain_type(edge);
        if (kind != FDRGN_NO_DELAY_CHAIN_TYPE) kinds.push_back(kind);
        return;
    }
    const TDB_NETLIST* tn = tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_src_node(edge) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_dst_node(edge) : nullptr;
    if (src == nullptr || dst == nullptr) internal_error("src_node != 0 && dst_node != 0", __LINE__);
    if (atom_of(oterm_of(src)) == nullptr) return;
    const CDB_ATOM_ITERM* dst_term = iterm_of(dst);
    if (dst_term != nullptr && dst_term->is_used_as(IN_OE)) kinds.push_back(431);
    else if (dst_term != nullptr && dst_term->is_used_as(IN_OBUF_DATA)) kinds.push_back(430);
}

// The edge is not looked at: each PLL edge is offered the same four kinds, appended after whatever
// the vector already holds.
void FDRGN_DELAY_CHAIN_OP::get_pll_delay_chain_type_vec(TDB_EDGE*, std::vector<CGA_UINT_DATA_ENUM>& kinds) {
    kinds.insert(kinds.end(), {414, 415, 416, 417});
}

void FDRGN_DELAY_CHAIN_OP::get_pll_phase_shift_type_vec(TDB_EDGE*, std::vector<CGA_UINT_DATA_ENUM>& kinds) {
    kinds.push_back(418);
}

// All or nothing: `kinds` is either left as it is or emptied. The first kind stands for the whole
// list when the pin is looked up. For PLL kinds get_io_atom finds no pin, so they pass unchanged.
void FDRGN_DELAY_CHAIN_OP::filter_dq_dqs_kinds(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                               bool for_optimiser) {
    if (kinds.empty()) return;
    CDB_ATOM_NODE* pin = get_io_atom(edge, kinds.front());
    if (pin == nullptr) return;
    // A pin whose companion is DQS is treated like a DQS pin, even if it carries no DQS flag
    // itself.
    const CDB_ATOM_NODE* companion = m_cut_atom_io_util ? m_cut_atom_io_util->get_io_companion(pin) : nullptr;
    const bool companion_is_dqs = companion != nullptr && is_dqs(companion);
    // The device-wide rule comes first; where it applies, neither the family nor the pin's option
    // can keep the chains.
    if (m_no_chains_on_dq_dqs_pins) {
        if (is_dq(pin) || is_dqs(pin) || companion_is_dqs) kinds.clear();
        return;
    }
    // Only in these families does the pin's I/O option have a say. 38 and 39 join them for the
    // optimiser alone.
    const bool reads_option = m_family == 7 || m_family == 54 || m_family == 64 ||
                              (for_optimiser && (m_family == 38 || m_family == 39));
    const bool dqsn = for_optimiser && m_cut_delay_chain_util != nullptr && m_cut_delay_chain_util->is_dqsn(pin);
    // The remaining families keep the chains of DQ and DQS pins. Only a pin for which is_dqsn
    // holds loses them, and only for the optimiser.
    if (!reads_option) {
        if (dqsn) kinds.clear();
        return;
    }
    const HDB_INSTANCE_NAME* iname = pin->get_instance_name();
    if (iname == nullptr) internal_error("iname != NULL", __LINE__);
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_INT>::get_single_option(iname, HDB_IO_OPTION, true);
    // The cast keeps the low 16 bits, so 65815, which is 65536 + 279, would also count as the
    // default option.
    const std::uint32_t value = option ? static_cast<std::uint16_t>(option->get_value()) : IO_OPTION_DEFAULT;
    const bool default_option = value == IO_OPTION_DEFAULT;
    // Outside the optimiser a DQS pin or its companion loses its chains whatever the option says,
    // while a DQ pin loses them only under the default option.
    if (!for_optimiser) {
        if ((is_dq(pin) && default_option) || is_dqs(pin) || companion_is_dqs) kinds.clear();
        return;
    }
    // For the optimiser any other option value keeps the chains of DQS pins too: with a value of 5
    // a DQS pin keeps its kinds here, though it loses them in the branch above. A pin for which
    // is_dqsn holds loses them regardless.
    if ((is_dq(pin) && default_option) || ((is_dqs(pin) || companion_is_dqs) && default_option) || dqsn) kinds.clear();
}

// `kinds` is emptied first, so it describes this edge alone. The group picks the collecting
// function, and the DQ/DQS filter runs last because it needs a first kind to find the pin. A group
// without a case gives an empty list.
void FDRGN_DELAY_CHAIN_OP::get_delay_chain_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                                    FDRGN_OPT_ELEMENT_GROUP_TYPE group) {
    kinds.clear();
    switch (group) {
        case FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN: get_pin_to_core_delay_chain_type_vec(edge, kinds); break;
        case FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN:
            get_core_to_pin_delay_chain_type_vec(edge, kinds, nullptr, nullptr);
            break;
        case FDRGN_OPT_ELEMENT_PLL_DELAY_CHAIN: get_pll_delay_chain_type_vec(edge, kinds); break;
        default: break;
    }
    filter_dq_dqs_kinds(edge, kinds, false);
}

// The optimiser's form of the function above. It also knows the PLL phase shift group, and a group
// without a case is an internal error instead of an empty list.
void FDRGN_DELAY_CHAIN_OP::get_delay_chain_type_vec_new(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                                        FDRGN_OPT_ELEMENT_GROUP_TYPE group, bool* need_oe_offset,
                                                        bool* is_oe_edge) {
    kinds.clear();
    switch (group) {
        case FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN: get_pin_to_core_delay_chain_type_vec_new(edge, kinds); break;
        case FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN:
            // Both flag pointers are required for this group only; other groups may pass null.
            if (need_oe_offset == nullptr) internal_error("need_oe_offset != NULL", __LINE__);
            if (is_oe_edge == nullptr) internal_error("is_oe_edge != NULL", __LINE__);
            get_core_to_pin_delay_chain_type_vec(edge, kinds, need_oe_offset, is_oe_edge);
            break;
        case FDRGN_OPT_ELEMENT_PLL_DELAY_CHAIN: get_pll_delay_chain_type_vec(edge, kinds); break;
        case FDRGN_OPT_ELEMENT_PLL_PHASE_SHIFT: get_pll_phase_shift_type_vec(edge, kinds); break;
        default: internal_error("Unsupported element group type.", __LINE__);
    }
    // true selects the optimiser's rules in the filter: two more families read the pin's option,
    // and the is_dqsn test takes effect.
    filter_dq_dqs_kinds(edge, kinds, true);
}
// ---- end timing edges ----
