#include "fitter/fdrgn/fdrgn_delay_chain_op.h"

#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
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

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_delay_chain_op";
constexpr const char* PROFILE_SCOPE = "Delay Chain Operations";
// Atom-modification operation: a pad's delay chains.
constexpr int ATOM_MOD_DELAY_CHAINS = 24;
// Assignment flag of an applied user delay chain.
constexpr int ASSIGNMENT_FLAG_APPLIED = 14;
// Device booleans.
constexpr int DEV_BOOL_AUTO_DELAY_CHAINS = 53;
constexpr int DEV_BOOL_NEW_IO_DELAY_CHAINS = 77;
constexpr int DEV_BOOL_NO_CHAINS_ON_DQ_DQS = 105;
constexpr int DEV_BOOL_LINKED_IO_DELAY_CHAINS = 114;
constexpr int DEV_BOOL_NEW_INPUT_REGISTER_CHAINS = 119;
constexpr int DEV_BOOL_PLL_AUTO_DELAY_CHAINS = 154;
// Pad booleans: edges of vertical (1, 2) and horizontal (3, 4) pads.
constexpr int PAD_BOOL_TOP = 1;
constexpr int PAD_BOOL_BOTTOM = 2;
constexpr int PAD_BOOL_LEFT = 3;
constexpr int PAD_BOOL_RIGHT = 4;
constexpr std::uint32_t INVALID_RELATIONSHIP = 4294967295u;

[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// The gate of family 48 while its I/O delay chains are switched off, shared
// by work and the automatic optimisation so that the record prints once.
FDRGN_HACK_RECORD& brisa_gate_record() {
    static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 222343, "Brisa Delay Chain Support");
    return record;
}

bool brisa_gate_closed(int family) {
    if (family != 48 || g_enable_p10_io_delay_chain) return false;
    brisa_gate_record().print_once();
    return true;
}

bool dev_bool_true(const DEV_BASIC_INFO* info, int key) {
    return info->is_valid_bool_enum(key) && info->get_bool_data(key);
}

bool pad_is_horizontal(const DEV_PAD* pad) {
    return pad != nullptr && ((pad->is_valid_bool_enum(PAD_BOOL_LEFT) && pad->get_bool_data(PAD_BOOL_LEFT)) ||
                              (pad->is_valid_bool_enum(PAD_BOOL_RIGHT) && pad->get_bool_data(PAD_BOOL_RIGHT)));
}

bool pad_is_vertical(const DEV_PAD* pad) {
    return pad != nullptr && (pad->is_valid_bool_enum(PAD_BOOL_TOP) || pad->is_valid_bool_enum(PAD_BOOL_BOTTOM));
}

std::string pin_name(const CDB_ATOM_NODE* atom) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_short_hpath() : cdb_atom_label(atom);
}

// Removes the positions of `entry` that `drop` selects, keeping the order.
template <class DROP>
void filter_positions(PLL_AFFECTED_TDB_EDGE& entry, int line, DROP drop) {
    if (entry.atoms.size() != entry.relationships.size()) internal_error("atom_vec->size() == rel_vec->size()", line);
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

template <class DROP>
void filter_map(FDRGN_DELAY_CHAIN_OP::PLL_EDGE_MAP& map, int line, DROP drop) {
    for (auto it = map.begin(); it != map.end();) {
        filter_positions(it->second, line, drop);
        it = it->second.atoms.empty() ? map.erase(it) : std::next(it);
    }
}

}  // namespace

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

bool atom_delay_chain_key_less(const ATOM_DELAY_CHAIN_KEY& a, const ATOM_DELAY_CHAIN_KEY& b) {
    const std::uint32_t ida = a.first->get_id();
    const std::uint32_t idb = b.first->get_id();
    if (ida != idb) return ida < idb;
    // D3_0, D3_1 and D2 sort right before D1.
    const auto normal = [](CGA_UINT_DATA_ENUM kind) -> std::int32_t {
        if (kind == 146) return 141;
        if (kind == 147) return 142;
        if (kind == 145) return 143;
        return static_cast<std::int32_t>(kind);
    };
    return normal(a.second) < normal(b.second);
}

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

    cga_init_for(m_family);
    m_cga_interface = cga_current_interface();

    if (CUT_ATOM_IO::is_available(m_base_family)) {
        m_cut_atom_io_util = CUT_ATOM_IO::create_util(nullptr, m_base_family, false);
        if (m_cut_atom_io_util == nullptr) internal_error("m_cut_atom_io_util != NULL", __LINE__);
    }
    m_delay_chain_util = new FSAC_DELAY_CHAIN_UTIL_BODY(m_family);
    m_cut_delay_chain_util = CUT_DELAY_CHAIN_UTIL::create_util(nullptr, m_family);
    const std::uint32_t* user_kinds = m_cut_delay_chain_util->get_user_delay_chain_types();
    const std::uint32_t num_user = m_cut_delay_chain_util->get_num_user_delay_chain_types();
    const std::uint32_t* auto_kinds = m_cut_delay_chain_util->get_auto_delay_chain_types();
    const std::uint32_t num_auto = m_cut_delay_chain_util->get_num_auto_delay_chain_types();

    init_bool_atom_is_dqs_vec();
    if (m_env != nullptr) m_env->get_atom_mod_drc()->refresh_if_necessary(false);

    m_print_debug_msg = cfg_is_on("fdrgn_print_auto_delay_chain_debug_msg", false);
    m_new_io_delay_chains = dev_bool_true(m_dev_basic_info, DEV_BOOL_NEW_IO_DELAY_CHAINS);
    m_no_chains_on_dq_dqs_pins = dev_bool_true(m_dev_basic_info, DEV_BOOL_NO_CHAINS_ON_DQ_DQS);
    m_linked_io_delay_chains = dev_bool_true(m_dev_basic_info, DEV_BOOL_LINKED_IO_DELAY_CHAINS);
    m_new_input_register_chains = dev_bool_true(m_dev_basic_info, DEV_BOOL_NEW_INPUT_REGISTER_CHAINS);

    // The newer input-register chains (294, 296) replace 15.
    const auto skipped = [this](CGA_UINT_DATA_ENUM kind) {
        return m_new_input_register_chains ? kind == 15 : (kind == 294 || kind == 296);
    };
    const auto device_has = [this](CGA_UINT_DATA_ENUM kind) {
        return dev_bool_true(m_dev_basic_info, CUT_ATOM_IO::get_delay_chain_dev_bool_enum(kind));
    };
    for (std::uint32_t i = 0; i < num_user; ++i) {
        const CGA_UINT_DATA_ENUM kind = user_kinds[i];
        if (skipped(kind) || !device_has(kind)) continue;
        m_supported_user_chain_types.push_back(kind);
        m_supported_chain_types.push_back(kind);
    }
    for (std::uint32_t i = 0; i < num_auto; ++i) {
        const CGA_UINT_DATA_ENUM kind = auto_kinds[i];
        if (skipped(kind)) continue;
        bool accepted = device_has(kind) && (kind != 13 || CUT_ATOM_IO::get_max_pad_to_core_delay_chains(m_family) > 1);
        if (!accepted) accepted = m_delay_chain_util->is_fake_pll_enum(kind);
        if (!accepted) continue;
        m_supported_auto_chain_types.push_back(kind);
        bool listed = false;
        for (const CGA_UINT_DATA_ENUM k : m_supported_chain_types) listed = listed || k == kind;
        if (!listed) m_supported_chain_types.push_back(kind);
    }
}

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

void FDRGN_DELAY_CHAIN_OP::delete_slack_info_map() {
    for (auto& entry : m_slack_info_map) delete entry.second;
    m_slack_info_map.clear();
}

bool FDRGN_DELAY_CHAIN_OP::work(DELAY_CHAIN_STEP step) {
    GEN_PROFILE_BINS::open_with_tag("FDRGN", PROFILE_SCOPE, 2147483647, nullptr);
    if (brisa_gate_closed(m_family)) {
        GEN_PROFILE_BINS::close(PROFILE_SCOPE);
        return true;
    }
    const bool result = run_step(step);
    m_msgr->post();
    fdrgn_debug(2, result ? "            * SUCCESS *\n" : "            !!!FAILED!!!\n");
    GEN_PROFILE_BINS::close(PROFILE_SCOPE);
    return result;
}

bool FDRGN_DELAY_CHAIN_OP::run_step(DELAY_CHAIN_STEP step) {
    bool result = true;
    switch (step) {
    case DELAY_CHAIN_STEP_READ_USER_INFO_QUIET:
    case DELAY_CHAIN_STEP_READ_USER_INFO:
        fdrgn_debug(2, "        performing:  Read User Info........\n");
        read_user_setting(step == DELAY_CHAIN_STEP_READ_USER_INFO);
        return true;
    case DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO:
        result = validate_chain_to_itself(false);
        fdrgn_debug(2, "        performing:  Validate Chain Info........\n");
        return result;
    case DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS:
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
        return dev_bool_true(m_dev_basic_info, DEV_BOOL_AUTO_DELAY_CHAINS) ? resolve_using_estimate_timing() : true;
    case DELAY_CHAIN_STEP_DUMP_ATOMS:
        dump_atoms();
        return true;
    }
    internal_error("Delay Chain step not defined", __LINE__);
}

bool FDRGN_DELAY_CHAIN_OP::run_auto_delay_chain() {
    if (!dev_bool_true(m_dev_basic_info, DEV_BOOL_AUTO_DELAY_CHAINS)) return true;
    init_bool_atom_is_dqs_vec();
    // The automatic optimiser is not built yet: nothing to optimise.
    return true;
}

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

void FDRGN_DELAY_CHAIN_OP::remove_invalid_relationships(bool phase) {
    filter_map(phase ? m_pll_phase_edges : m_pll_edges, __LINE__,
               [](CDB_ATOM_NODE*, std::uint32_t relationship) { return relationship == INVALID_RELATIONSHIP; });
}

void FDRGN_DELAY_CHAIN_OP::remove_invalid_atom(CDB_ATOM_NODE* atom) {
    filter_map(m_pll_edges, __LINE__, [atom](CDB_ATOM_NODE* a, std::uint32_t) { return a == atom; });
}

// ---- user settings ----

bool FDRGN_DELAY_CHAIN_OP::read_user_setting(bool report) {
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
        if (!drc->atom_mod_allowed_for_operation(atom->get_id(), ATOM_MOD_DELAY_CHAINS, nullptr, nullptr, nullptr,
                                                 false))
            continue;
        for (const CGA_UINT_DATA_ENUM kind : m_supported_user_chain_types) {
            const std::uint32_t default_setting = get_default_setting(atom, kind);
            const int variable = CUT_ATOM_IO::get_delay_chain_acf_variable(kind);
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
                    value = static_cast<std::uint32_t>(option->get_value());
                    assignment = option->get_assignment();
                }
            }
            if (value) {
                if (validate_single_delay_chain_assignment(atom, kind, *value, true, false, report))
                    assignment->set_flag(ASSIGNMENT_FLAG_APPLIED);
            } else if (is_delay_chain_used(kind, atom, false)) {
                set_delay_chain(atom, kind, static_cast<int>(default_setting));
            }
        }
        m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    }
    return true;
}

bool FDRGN_DELAY_CHAIN_OP::validate_single_delay_chain_assignment(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind,
                                                                  std::uint32_t value, bool apply, bool as_error,
                                                                  bool report) {
    const std::uint32_t max = m_delay_chain_util->get_max_delay_chain_setting(kind);
    if (value > max) {
        if (as_error) {
            if (report) issue_delay_value_error_message(kind, value, atom);
            return false;
        }
        if (report) issue_delay_value_warning_message(kind, value, atom);
        m_cga_interface->set_bool_data(atom, CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), false);
        set_delay_chain(atom, kind, static_cast<int>(get_default_setting(atom, kind)));
        return true;
    }
    if (apply) {
        set_delay_chain(atom, kind, static_cast<int>(value));
        m_cga_interface->set_bool_data(atom, CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), true);
    }
    return true;
}

bool FDRGN_DELAY_CHAIN_OP::validate_chain_to_itself(bool as_error) {
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    if (design == nullptr) internal_error("design != NULL", __LINE__);
    bool result = true;
    const std::uint32_t max_id = design->get_max_atom_id(false);
    for (std::uint32_t id = 0; id <= max_id; ++id) {
        CDB_ATOM_NODE* atom = design->get_cdb_atom_node(id);
        if (atom == nullptr) continue;
        for (const CGA_UINT_DATA_ENUM kind : m_supported_chain_types) {
            if (m_delay_chain_util->is_fake_pll_enum(kind) || !cdb_atom_is_delay_chain_pad(atom)) continue;
            if (kind == 418) continue;
            if (!validate_single_delay_chain_assignment(atom, kind, get_delay_chain_setting(atom, kind), false,
                                                        as_error, true))
                result = false;
        }
        if (max_id == 0xFFFFFFFFu && id == max_id) break;
    }
    return result;
}

bool FDRGN_DELAY_CHAIN_OP::validate_chain_to_others(bool as_error) {
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    if (design == nullptr) internal_error("design != NULL", __LINE__);
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    bool result = true;
    const std::uint32_t max_id = design->get_max_atom_id(false);
    for (std::uint32_t id = 0; id <= max_id && result; ++id) {
        CDB_ATOM_NODE* atom = design->get_cdb_atom_node(id);
        if (atom == nullptr) continue;
        if (!drc->atom_mod_allowed_for_operation(id, ATOM_MOD_DELAY_CHAINS, nullptr, nullptr, nullptr, false))
            continue;
        for (const CGA_UINT_DATA_ENUM kind : m_supported_chain_types) {
            if (m_delay_chain_util->is_fake_pll_enum(kind) || !cdb_atom_is_delay_chain_pad(atom)) continue;
            if (get_delay_chain_setting(atom, kind) == 0 || is_delay_chain_used(kind, atom, false)) continue;
            if (as_error) {
                issue_delay_type_error_message(kind, atom);
                result = false;
            } else {
                issue_delay_type_warning_message(kind, atom);
                m_cga_interface->set_bool_data(atom, CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), false);
                set_delay_chain(atom, kind, 0);
            }
        }
        if (max_id == 0xFFFFFFFFu && id == max_id) break;
    }
    return result;
}

bool FDRGN_DELAY_CHAIN_OP::do_netlist_flow_legality_check() {
    const bool result = validate_chain_to_itself(true);
    return result ? validate_chain_to_others(true) : result;
}

std::uint32_t FDRGN_DELAY_CHAIN_OP::get_default_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    const DEV_PAD* pad = nullptr;
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    const FMAIN_LOCATION_CONSTRAINT* constraint = design ? design->get_atom_location_constraint(atom->get_id()) : nullptr;
    const FMAIN_LOCKED_CONSTRAINT* locked =
        constraint ? constraint->get_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT) : nullptr;
    if (locked != nullptr && locked->is_specified_exactly()) {
        FITCC_DEVICE* device = m_env->get_device();
        pad = device ? device->get_pad_from_location(locked->x, locked->y, locked->sub) : nullptr;
    }
    return m_cut_delay_chain_util->get_default_delay_chain_setting(atom, kind, 0, 0, pad, nullptr, false,
                                                                   is_horizontal_pad(atom));
}

std::uint32_t FDRGN_DELAY_CHAIN_OP::get_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    if (m_delay_chain_util->is_fake_pll_enum(kind))
        return m_delay_chain_util->get_delay_chain_setting_for_time_data(
            atom, m_delay_chain_util->convert_fake_uint_enum_to_time_enum(kind));
    return m_delay_chain_util->get_delay_chain_unit_value_on_atom(atom, kind);
}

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

bool FDRGN_DELAY_CHAIN_OP::is_legal_value_for_chain(CGA_UINT_DATA_ENUM kind, std::uint32_t value, bool) {
    return value <= m_delay_chain_util->get_max_delay_chain_setting(kind);
}

bool FDRGN_DELAY_CHAIN_OP::is_valid_atom_delay_chain_pair(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    return !m_delay_chain_util->is_fake_pll_enum(kind) && cdb_atom_is_delay_chain_pad(atom);
}

void FDRGN_DELAY_CHAIN_OP::issue_delay_type_error_message(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom) {
    m_msgr->add_msg(fdrgn_fdrgn_delay_chain_not_used_msg(fdrgn_delay_chain_display_name(kind),
                                                         static_cast<int>(get_delay_chain_setting(atom, kind)),
                                                         pin_name(atom)));
}

void FDRGN_DELAY_CHAIN_OP::issue_delay_type_warning_message(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom) {
    if (!has_user_option(atom, kind)) return;
    m_msgr->add_msg(fdrgn_fdrgn_delay_chain_not_used_set_to_zero_msg(
        fdrgn_delay_chain_display_name(kind), static_cast<int>(get_delay_chain_setting(atom, kind)), pin_name(atom),
        0));
}

void FDRGN_DELAY_CHAIN_OP::issue_delay_value_error_message(CGA_UINT_DATA_ENUM kind, std::uint32_t value,
                                                           CDB_ATOM_NODE* atom) {
    m_msgr->add_msg(fdrgn_fdrgn_invalid_delay_chain_value_msg(
        fdrgn_delay_chain_display_name(kind), pin_name(atom), static_cast<int>(value), 0,
        static_cast<int>(m_delay_chain_util->get_max_delay_chain_setting(kind))));
}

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
    const std::string project = cmp ? cmp->get_design_name() : std::string("fit");
    (void)dumper.dump_current_atom_netlist(project + ".dly", true);
    fdrgn_debug(2, "End Dumping atoms\n");
}

// ---- DQS flags and pad orientation ----

void FDRGN_DELAY_CHAIN_OP::init_bool_atom_is_dqs_vec() {
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    CDB_ATOM_NETLIST* netlist = m_env ? m_env->get_atom_netlist() : nullptr;
    if (design == nullptr || netlist == nullptr) return;
    const std::size_t n = static_cast<std::size_t>(design->get_max_atom_id(false)) + 1;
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
    if (atom->get_location_index() != CDB_ATOM_UNPLACED) {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        return device ? device->get_pad_info()->get_pad_by_global_id(atom->get_location_index()) : nullptr;
    }
    FITCC_DESIGN* design = env ? env->get_design() : nullptr;
    const FMAIN_LOCATION_CONSTRAINT* constraint = design ? design->get_atom_location_constraint(atom->get_id()) : nullptr;
    const FMAIN_LOCKED_CONSTRAINT* locked =
        constraint ? constraint->get_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT) : nullptr;
    if (locked == nullptr) return nullptr;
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
    if (box != nullptr) {
        FITCC_DEVICE* device = m_env->get_device();
        return device != nullptr && (box->x == 0 || box->x2 == device->get_width() - 1);
    }
    return pad_is_horizontal(pad);
}

bool FDRGN_DELAY_CHAIN_OP::is_vertical_pad(const CDB_ATOM_NODE* atom) const {
    const FMAIN_LOCKED_CONSTRAINT* box = nullptr;
    const DEV_PAD* pad = atom_pad(m_env, atom, &box);
    if (box != nullptr) {
        FITCC_DEVICE* device = m_env->get_device();
        return device != nullptr && (box->y == 0 || box->y2 == device->get_height() - 1);
    }
    return pad_is_vertical(pad);
}
