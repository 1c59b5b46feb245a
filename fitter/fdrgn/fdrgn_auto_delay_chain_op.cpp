/*
 * Builds and tears down the delay-chain optimiser and supplies small helpers for the rest of it.
 * Construction turns configuration switches, project options, the current device and the
 * delay-chain operation's kind lists into members that decide whether a run happens and what it
 * considers. The atom orderings here key the element and group maps, and edge records reach the
 * timing netlist by stored id. Slack records, elements and groups are owned through plain vectors,
 * so one clean-up routine frees them, both at the end of a run and from the destructor.
 */
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"

#include <climits>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_internal.h"
#include "h/rapid_recompile_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/fit/fsac_utils.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_auto_delay_chain_op";
// Project options: the optimiser's switch, the high-fanout input pin
// treatment, hold optimisation (3 is off) and multi-corner optimisation.
constexpr int OPTION_AUTO_DELAY_CHAINS = 907;
constexpr int OPTION_HIGH_FANOUT_INPUT_PINS = 908;
constexpr int OPTION_HOLD_OPTIMIZATION = 803;
constexpr int OPTION_MULTI_CORNER = 804;
constexpr int HOLD_OPTIMIZATION_OFF = 3;
// The clock delay control element and its kind.
constexpr int ELEMENT_CLOCK_DELAY_CONTROL = 581;
constexpr CGA_UINT_DATA_ENUM KIND_DQS_OUT = 19;


using fdrgn_auto_delay_chain::internal_error;

}  // namespace

namespace fdrgn_auto_delay_chain {

// The caller supplies the line but the file name is fixed, so the condition text is what tells
// reports from different sources apart. Callers rely on this never returning: the code after a
// failed check uses the value without testing it again.
[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

std::string atom_name(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return "(null)";
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_short_hpath() : cdb_atom_label(atom);
}

}  // namespace fdrgn_auto_delay_chain

// Orders map keys by atom id, then address, then kind, so an atom with id 5 and kind 19 comes
// before one with id 7 and kind 2. A null atom counts as id 0.
bool FDRGN_AUTO_DELAY_CHAIN_OP::ATOM_KIND_LESS::operator()(
    const std::pair<CDB_ATOM_NODE*, CGA_UINT_DATA_ENUM>& a, const std::pair<CDB_ATOM_NODE*, CGA_UINT_DATA_ENUM>& b) const {
    // By atom id, so that the order does not hang on addresses.
    const std::uint32_t ida = a.first ? a.first->get_id() : 0;
    const std::uint32_t idb = b.first ? b.first->get_id() : 0;
    if (ida != idb) return ida < idb;
    // Reached when two different pointers share an id, such as null and a real atom with id 0.
    // Without this step the map would treat them as the same key when their kinds match.
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
}

// The same order as for kinds, with the group type as the last key, so the groups of one atom stay
// next to each other in the map.
bool FDRGN_AUTO_DELAY_CHAIN_OP::ATOM_GROUP_LESS::operator()(
    const std::pair<CDB_ATOM_NODE*, FDRGN_OPT_ELEMENT_GROUP_TYPE>& a,
    const std::pair<CDB_ATOM_NODE*, FDRGN_OPT_ELEMENT_GROUP_TYPE>& b) const {
    const std::uint32_t ida = a.first ? a.first->get_id() : 0;
    const std::uint32_t idb = b.first ? b.first->get_id() : 0;
    if (ida != idb) return ida < idb;
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
}

// The delay-chain operation must not be null, as it is read without a check. A null environment is
// tolerated: the option lookups then find nothing and the optimiser stays disabled, though the
// device family and the utilities are still set up.
FDRGN_AUTO_DELAY_CHAIN_OP::FDRGN_AUTO_DELAY_CHAIN_OP(FITCC_ENV* env, FDRGN_DELAY_CHAIN_OP* delay_chain_op)
    : m_env(env),
      m_msgr(nullptr),
      m_dev_basic_info(nullptr),
      m_family_enum(0),
      m_base_family(0),
      m_cut_atom_io_util(nullptr),
      m_delay_chain_util(nullptr),
      m_cut_delay_chain_util(nullptr),
      m_delay_chain_op(delay_chain_op),
      m_cga_interface(nullptr),
      m_num_timing_models(0),
      m_timing_models(nullptr),
      m_enabled(false),
      m_multi_corner(false),
      m_hold_time(false),
      m_clk_delay_ctrl(false),
      m_debug(false),
      m_verbose(false),
      m_verbose_optimizations(false),
      m_slack_file(false),
      m_test_incremental_a2t_updates(false),
      m_has_pll_auto_delay_chain_support(false),
      m_set_pll_delay_chains(false),
      m_set_pll_phase_shift(false),
      m_use_b_and_b(false),
      m_high_fanout_input_pin_option(0) {
    m_debug = cfg_is_on("fdrgn_auto_dc_debug", false);
    m_verbose = cfg_is_on("fdrgn_auto_dc_verbose", false);
    m_verbose_optimizations = cfg_is_on("fdrgn_auto_dc_verbose_optimizations", false);
    m_slack_file = cfg_is_on("fdrgn_auto_dc_slack_file", false);
    m_test_incremental_a2t_updates = cfg_is_on("fdrgn_test_incremental_a2t_updates", false);

    m_has_pll_auto_delay_chain_support = delay_chain_op->has_pll_auto_delay_chain_support();
    m_set_pll_delay_chains = delay_chain_op->get_set_pll_delay_chains();
    m_set_pll_phase_shift = delay_chain_op->get_set_pll_phase_shift();

    // Each step passes a null on to the next, so a missing facade, project or revision ends as a
    // null section and the initial values stand.
    const CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    const HDB_NAMESPACE* root = cmp ? cmp->get_project_namespace() : nullptr;
    const HDB_SECTION* revision = root ? root->get_revision_section() : nullptr;
    const HDB_SECTION* section = revision ? revision->find_section(HDB_SECTION_DEFAULT, "") : nullptr;
    if (section != nullptr) {
        const auto on = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(section, OPTION_AUTO_DELAY_CHAINS, true);
        // The environment needs no null check here because the section was reached through it.
        // Both the project option and timing analysis must be on; an absent option leaves the
        // optimiser off.
        if (on) m_enabled = on->get_value() && env->tdc_is_on();
    }

    // The line is written even when the optimiser is already off.
    FITCC_INCREMENTAL_UTILITY* reuse = env ? env->get_netlist_reuse_utility() : nullptr;
    // From here on the checks can only switch the optimiser off, never back on.
    if (reuse != nullptr && !reuse->any_optimizable_delay_chains()) {
        m_enabled = false;
        fdrgn_debug(2, "Disabled AUTO_DELAY_CHAIN because all chains are preserved!\n");
    }
    // The recompile director is asked only while the optimiser is still enabled. With no director
    // the earlier decision stands.
    if (m_enabled) {
        const RAPID_RECOMPILE_DIRECTOR* rr = RAPID_RECOMPILE_DIRECTOR::instance();
        if (rr != nullptr && !rr->get_recompile_needs_optimization(RAPID_RECOMPILE_OP_0)) {
            m_enabled = false;
            fdrgn_debug(2, "Disabled AUTO_DELAY_CHAIN because RR says it's not needed!\n");
        }
    }

    if (section != nullptr) {
        const auto hf =
            HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(section, OPTION_HIGH_FANOUT_INPUT_PINS, true);
        if (hf) {
            const int value = static_cast<int>(hf->get_value());
            // Option value 2 is kept as 2 and value 3 becomes 0, which is also what an absent
            // option leaves. Any other value is an internal error, so a new enum value must be
            // mapped here first.
            if (value == 2) m_high_fanout_input_pin_option = 2;
            else if (value == 3) m_high_fanout_input_pin_option = 0;
            else internal_error("Unrecognized high fanout input pin enum option", __LINE__);
        }
    }

    const HDB_SECTION* options = cmp ? cmp->get_option_interface() : nullptr;
    bool multi_corner = false;
    bool hold = false;
    if (options != nullptr) {
        const auto mc = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(options, OPTION_MULTI_CORNER, true);
        multi_corner = mc && mc->get_value();
        const auto h = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(options, OPTION_HOLD_OPTIMIZATION, true);
        // A missing option counts as off, as does the value 3; every other value turns hold
        // optimisation on.
        hold = h && static_cast<int>(h->get_value()) != HOLD_OPTIMIZATION_OFF;
    }
    // The project's choice is only the default here, so the configuration switch of this name can
    // override it in either direction. The hold and clock delay control flags below work the same
    // way.
    m_multi_corner = cfg_is_on("fdrgn_auto_dc_multi_corner", multi_corner);
    m_hold_time = cfg_is_on("fdrgn_auto_dc_hold_time", hold);
    FITCC_DEVICE* fit_device = env ? env->get_device() : nullptr;
    const bool has_cdc = fit_device != nullptr && fit_device->has_at_least_one_element_of_type(ELEMENT_CLOCK_DELAY_CONTROL);
    m_clk_delay_ctrl = cfg_is_on("fdrgn_auto_dc_clk_delay_ctrl", has_cdc);

    m_msgr = new FITCC_MSGR();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // The device keeps ownership of this record: the cast only fits the member's type, and the
    // destructor does not delete it.
    m_dev_basic_info = device ? const_cast<DEV_BASIC_INFO*>(device->get_basic_info()) : nullptr;
    if (m_dev_basic_info == nullptr) internal_error("m_dev_basic_info != 0", __LINE__);
    m_family_enum = m_dev_basic_info->get_family_enum();
    m_base_family = DEV_FAMILY_MANAGER::get_base_family_enum(static_cast<DEV_FAMILY_ENUM>(m_family_enum));
    // The interface is fetched after the set-up for this family, so that the current interface is
    // the one for the device in use. Keep this order.
    cga_init_for(m_family_enum);
    m_cga_interface = cga_current_interface();
    // A base family without this utility leaves the pointer null, so code that uses it must allow
    // for that. Where the utility is said to be available, failing to create it is an internal
    // error.
    if (CUT_ATOM_IO::is_available(m_base_family)) {
        m_cut_atom_io_util = CUT_ATOM_IO::create_util(nullptr, m_base_family, false);
        if (m_cut_atom_io_util == nullptr) internal_error("m_cut_atom_io_util != 0", __LINE__);
    }
    m_delay_chain_util = new FSAC_DELAY_CHAIN_UTIL_BODY(m_family_enum);
    m_cut_delay_chain_util = CUT_DELAY_CHAIN_UTIL::create_util(nullptr, m_family_enum);
    m_num_timing_models = m_cut_delay_chain_util->get_num_timing_models();
    m_timing_models = m_cut_delay_chain_util->get_timing_models();
    // The records hold three models; the rest are not analysed.
    if (m_num_timing_models > 3) {
        fdrgn_debug(2, "AUTO_DELAY_CHAIN: %d timing models, analysing the first 3\n", m_num_timing_models);
        // Slack and delay arrays have three model slots, indices 0 to 2. With four models
        // reported, a loop up to the raw count would write index 3, past the end of those arrays.
        m_num_timing_models = 3;
    }

    m_supported_user_chain_types = delay_chain_op->get_supported_user_chain_types();
    m_supported_auto_chain_types = delay_chain_op->get_supported_auto_chain_types();
    m_supported_chain_types = delay_chain_op->get_supported_chain_types();
    // The member is this object's own vector, so the extra kind does not reach the operation's
    // list. The user and auto lists do not get it either.
    if (m_clk_delay_ctrl) m_supported_chain_types.push_back(KIND_DQS_OUT);
    m_use_b_and_b = cfg_is_on("fdrgn_auto_dc_use_b_and_b", false);
}

// Frees only what this object created or collected. The environment, the delay-chain operation,
// the device record and the CGA interface are borrowed and left alone.
FDRGN_AUTO_DELAY_CHAIN_OP::~FDRGN_AUTO_DELAY_CHAIN_OP() {
    delete m_cut_atom_io_util;
    delete m_msgr;
    delete m_delay_chain_util;
    delete m_cut_delay_chain_util;
    delete_auto_delay_chain_vec();
    m_fdi_cell_delay_map.clear();
    // A run frees these in its clean-up; an object whose run never came
    // (or stopped early) must not leak them.
    process_optimization_cleanup();
}

// ---- small operations ----

const char* FDRGN_AUTO_DELAY_CHAIN_OP::get_opt_element_group_type_string(FDRGN_OPT_ELEMENT_GROUP_TYPE type) {
    // The default branch also serves records whose type still has its initial value of -1, so
    // dumping a half-filled record is harmless.
    switch (type) {
    case FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN: return "FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN";
    case FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN: return "FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN";
    default: return "Illegal Group Type";
    }
}

const char* FDRGN_AUTO_DELAY_CHAIN_OP::get_opt_element_edge_type_string(FDRGN_TDB_EDGE_TYPE type) {
    return type == FDRGN_TDB_EDGE_DATA ? "DATA" : "Illegal Edge Type";
}

void FDRGN_AUTO_DELAY_CHAIN_OP::get_empty_opt_elems_settings_hash(OPTIMIZATION_GROUP* group, SETTINGS_HASH* hash) {
    // Indexing inserts a missing element and overwrites a present one. For a group of A and B, a
    // hash holding A=3 and C=5 becomes A=-1, B=-1 and C=5.
    for (OPTIMIZATION_ELEMENT* element : group->opt_elements) (*hash)[element] = -1;
}

// Compares addresses, not edge ids, so two records for the same edge count as different. The list
// is taken by value and scanned from the front.
bool FDRGN_AUTO_DELAY_CHAIN_OP::is_edge_in_vec_list(TDB_EDGE_SLACK_INFO* info, std::vector<TDB_EDGE_SLACK_INFO*> vec) {
    for (TDB_EDGE_SLACK_INFO* v : vec)
        if (v == info) return true;
    return false;
}

bool FDRGN_AUTO_DELAY_CHAIN_OP::is_op_group_in_vec_list(OPTIMIZATION_GROUP* group, std::vector<OPTIMIZATION_GROUP*> vec) {
    for (OPTIMIZATION_GROUP* v : vec)
        if (v == group) return true;
    return false;
}

// The tables hold raw pointers, so the rows must go before the table that lists them. Emptying the
// vector makes a repeated call do nothing.
void FDRGN_AUTO_DELAY_CHAIN_OP::delete_auto_delay_chain_vec() {
    for (AUTO_DELAY_CHAIN_INFO* info : m_auto_delay_chain_vec) {
        for (AUTO_DELAY_CHAIN_VALUE* value : info->values) delete value;
        delete info;
    }
    m_auto_delay_chain_vec.clear();
}

// The vectors own the objects, while the maps are emptied without deleting. Records, elements and
// groups point at one another but have no destructors that follow those pointers, so the deletion
// order is free. Pointers obtained earlier through the getters dangle afterwards, and a second
// call finds nothing to free.
void FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_cleanup() {
    for (TDB_EDGE_SLACK_INFO* info : m_tdb_edge_slack_info_vec) delete info;
    for (OPTIMIZATION_ELEMENT* element : m_optimization_element_vec) delete element;
    for (OPTIMIZATION_GROUP* group : m_optimization_group_vec) delete group;
    m_tdb_edge_slack_info_vec.clear();
    m_optimization_element_vec.clear();
    m_optimization_group_vec.clear();
    m_optimization_element_map.clear();
    m_optimization_group_map.clear();
}

// Looks one step back: the source node of each fan-in edge is put to the clock utility, and the
// first clock ends the search. A null node, a missing netlist or a node without fan-in gives
// false.
bool FDRGN_AUTO_DELAY_CHAIN_OP::is_edge_clock_source(TDB_NODE* node) const {
    const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    if (node == nullptr || tn == nullptr) return false;
    TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
    for (auto it = node->begin_fanin(); !(it == node->end_fanin()); ++it) {
        const TDB_NODE* src = tn->get_src_node(*it);
        if (src != nullptr && clocks->is_clock(src, false)) return true;
    }
    return false;
}

TDB_EDGE* TDB_EDGE_SLACK_INFO::get_edge() const {
    TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    if (tn == nullptr) return nullptr;
    const std::uint32_t count = tn->edge_count();
    // Ids are stored as signed 32-bit values, so the edge count must stay below INT_MAX for every
    // index to fit.
    if (count >= static_cast<std::uint32_t>(INT_MAX))
        MSG_INTERNAL_ERROR::report("tdb_netlist->get_edge_count() < INT_MAX", "FDRGN", SOURCE_FILE, __LINE__);
    // With 10 edges, ids 0 to 9 pass, while 10 and the unset value -1 are reported. The sign is
    // tested before the cast, which would turn -1 into a huge index.
    if (edge_id < 0 || static_cast<std::uint32_t>(edge_id) >= count)
        MSG_INTERNAL_ERROR::report("num_edge > this->edge_id", "FDRGN", SOURCE_FILE, __LINE__);
    return tn->get_edge(edge_id);
}

// ---- end small operations ----
