// The automatic optimiser's delay tables: what each setting of each kind
// adds, per pad orientation, transition and timing model.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_internal.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac_utils.h"
#include "suite/msg/msg.h"

namespace {

using fdrgn_auto_delay_chain::internal_error;
// Kind 19 gets the clock delay control's table when m_clk_delay_ctrl is set; otherwise
// build_delay_chain_info_vec_new handles it like the rest.
constexpr CGA_UINT_DATA_ENUM KIND_DQS_OUT = 19;
// Families 8, 12 and 19 fix this kind's highest setting at 16 instead of asking the delay chain
// utility; two functions below repeat that family list and must agree.
constexpr CGA_UINT_DATA_ENUM KIND_D1 = 144;
constexpr CGA_UINT_DATA_ENUM KIND_PLL_PHASE_SHIFT = 418;
// The no-delay row of the clock delay control's table, and its delay.
constexpr std::uint32_t CLOCK_DELAY_CONTROL_NO_DELAY = 9999;
constexpr std::int32_t CLOCK_DELAY_CONTROL_NO_DELAY_PS = -28;
// Settings run from 0 to 63, so the clock delay control's table has 65 rows: the 9999 row first,
// then 64 numbered ones.
constexpr std::uint32_t CLOCK_DELAY_CONTROL_MAX_SETTING = 63;
// Pad booleans of horizontal pads (left and right I/O edges).
constexpr int PAD_BOOL_LEFT = 3;
constexpr int PAD_BOOL_RIGHT = 4;

// Maps a delay kind to the cell type whose delay the timing model is asked for. A kind without a
// case of its own silently gets the delay of cell type 234.
int cell_type_of(CGA_UINT_DATA_ENUM kind) {
    switch (kind) {
    case 430: return 209;
    case 431: return 211;
    case 446: return 207;
    case 448: return 213;
    case 449: return 215;
    default: return 234;
    }
}

// Models 0 and 1 share one slow timing model object in init_fdi_cell_delays and one set of speed
// grade factors; model 2 is served by the fast object.
bool is_slow_model(int m) { return m == 0 || m == 1; }
bool has_model_delays(int m) { return m >= 0 && m <= 2; }

// Factor on the nominal delay of a step. Outside families 28 and 48, setting 10 of kind 430 is
// nominally 720 ps: a slow model at speed grade 6 makes it 720 * 1.125 = 810, model 2 makes it
// 360. Speed grades other than 6 and 12 leave a slow model at 1.0.
double speed_grade_scaler(int m, int speed_grade, bool family_28_48) {
    if (is_slow_model(m)) {
        if (speed_grade == 6) return family_28_48 ? 1.14 : 1.125;
        if (speed_grade == 12) return family_28_48 ? 1.23 : 1.342;
        return 1.0;
    }
    if (m == 2) return family_28_48 ? 0.76 : 0.5;
    return 1.0;
}

// Seconds to picoseconds in single precision, rounded half away from zero.
std::int32_t seconds_to_ps(double seconds) {
    // The sentinel is a float constant, so the value is narrowed first and compared in the same
    // precision. Rounding then works on the magnitude: 2.6 ps becomes 3 and -2.6 ps becomes -3.
    const float v = static_cast<float>(seconds);
    if (v == -3.0e38f) return CDB_ILLEGAL_TSM_DELAY;
    const double ps = static_cast<double>(v) * 1.0e12;
    return static_cast<std::int32_t>(ps >= 0 ? ps + 0.5 : ps - 0.5);
}

// A pad may lack either property, so validity is tested before the value is read; a pad with
// neither counts as vertical.
bool pad_is_horizontal(const DEV_PAD* pad) {
    return (pad->is_valid_bool_enum(PAD_BOOL_LEFT) && pad->get_bool_data(PAD_BOOL_LEFT)) ||
           (pad->is_valid_bool_enum(PAD_BOOL_RIGHT) && pad->get_bool_data(PAD_BOOL_RIGHT));
}

}  // namespace

bool FDRGN_AUTO_DELAY_CHAIN_OP::is_pll_kind(CGA_UINT_DATA_ENUM kind) const {
    return m_delay_chain_util->is_fake_pll_enum(kind);
}

// Fills m_fdi_cell_delay_map, which build_delay_value reads for families 28 and 48, so this has to
// run before the tables are built. The slots are indexed by position in m_timing_models, not by
// model number. Both a fast and a slow model must be loaded, whichever of them the list uses.
void FDRGN_AUTO_DELAY_CHAIN_OP::init_fdi_cell_delays() {
    const DEV_DEVICE_ENUM device = m_dev_basic_info->get_device_enum();
    const DEV_TIMING_MODEL_ENUM fast_enum = DMGR_UTILITY::get_loaded_timing_model_enum(1);
    if (fast_enum == DEV_TIMING_MODEL_INVALID)
        internal_error("dev_fast_timing_model_enum != DEV_TIMING_MODEL_INVALID", __LINE__);
    bool real = false;
    const auto fast = FDI_TIMING_MODEL::get_timing_model(device, 1, fast_enum, &real, nullptr, false, false, false);
    const DEV_TIMING_MODEL_ENUM slow_enum = DMGR_UTILITY::get_loaded_timing_model_enum(0);
    if (slow_enum == DEV_TIMING_MODEL_INVALID)
        internal_error("dev_slow_timing_model_enum != DEV_TIMING_MODEL_INVALID", __LINE__);
    const auto slow = FDI_TIMING_MODEL::get_timing_model(device, 0, slow_enum, &real, nullptr, false, false, true);
    for (const CGA_UINT_DATA_ENUM kind : m_supported_auto_chain_types) {
        for (int i = 0; i < m_num_timing_models; ++i) {
            const int m = m_timing_models[i];
            if (!has_model_delays(m)) continue;
            const auto& model = is_slow_model(m) ? slow : fast;
            auto& slots = m_fdi_cell_delay_map[kind];
            // Without a model object the slot keeps what it held; build_delay_value tests is_set()
            // and falls back to the nominal step for a slot that is not set.
            if (model) slots[static_cast<std::size_t>(i)] = model->get_cell_delay(cell_type_of(kind), 0);
            if (m_verbose) std::cout << "init_fdi_cell_delay: " << kind << '\t' << i << '\t' << slots[i] << '\n';
        }
    }
}

// Appends one table per supported kind and does not clear the vector first. Lookups take the first
// table of a kind, so a second call would leave the earlier tables in force.
void FDRGN_AUTO_DELAY_CHAIN_OP::build_auto_delay_chain_vec_new() {
    GEN_PROFILER profiler("FDRGN", "build_auto_delay_chain_vec", INT_MAX);
    for (const CGA_UINT_DATA_ENUM kind : m_supported_chain_types) {
        if (is_pll_kind(kind) && (kind == KIND_PLL_PHASE_SHIFT || !m_set_pll_delay_chains)) continue;
        AUTO_DELAY_CHAIN_INFO* info = kind == KIND_DQS_OUT && m_clk_delay_ctrl
                                          ? build_delay_chain_info_vec_for_clk_delay_ctrl(kind)
                                          : build_delay_chain_info_vec_new(kind);
        m_auto_delay_chain_vec.push_back(info);
    }
}

FDRGN_AUTO_DELAY_CHAIN_OP::AUTO_DELAY_CHAIN_INFO*
FDRGN_AUTO_DELAY_CHAIN_OP::build_delay_chain_info_vec_new(CGA_UINT_DATA_ENUM kind) {
    auto* info = new AUTO_DELAY_CHAIN_INFO();
    info->type = kind;
    const std::uint32_t max = get_max_delay_chain_setting(kind);
    const bool from_utility = !(kind == KIND_D1 && (m_family_enum == 8 || m_family_enum == 12 || m_family_enum == 19));
    // The loop below counts up to and including max in an unsigned type, so a bogus huge maximum
    // from the utility has to stop here. The fixed 16 needs no such test.
    if (from_utility && max >= static_cast<std::uint32_t>(INT_MAX)) internal_error("max_delay_setting < INT_MAX", __LINE__);
    for (std::uint32_t s = 0; s <= max; ++s) info->values.push_back(build_delay_value(kind, s));
    return info;
}

FDRGN_AUTO_DELAY_CHAIN_OP::AUTO_DELAY_CHAIN_INFO*
FDRGN_AUTO_DELAY_CHAIN_OP::build_delay_chain_info_vec_for_clk_delay_ctrl(CGA_UINT_DATA_ENUM kind) {
    auto* info = new AUTO_DELAY_CHAIN_INFO();
    info->type = kind;
    // Three slots, as in the delay arrays: m_num_timing_models must not exceed 3.
    DTM_NODE* roots[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < m_num_timing_models; ++i)
        roots[i] = DMGR_UTILITY::retrieve_dtm_root_node_for_model(
            CUT_DELAY_CHAIN_UTIL::get_dat_timing_model(m_timing_models[i]));
    auto* none = new AUTO_DELAY_CHAIN_VALUE();
    none->setting = CLOCK_DELAY_CONTROL_NO_DELAY;
    for (int i = 0; i < m_num_timing_models; ++i)
        for (auto& orientation : none->delays)
            for (auto& transition : orientation) transition[i] = CLOCK_DELAY_CONTROL_NO_DELAY_PS;
    info->values.push_back(none);
    for (std::uint32_t s = 0; s <= CLOCK_DELAY_CONTROL_MAX_SETTING; ++s) {
        auto* value = new AUTO_DELAY_CHAIN_VALUE();
        value->setting = s;
        for (int i = 0; i < m_num_timing_models; ++i) {
            // A missing root is turned into the illegal delay, so an unloaded model and a setting
            // absent from the table end in the same internal error.
            const std::int32_t d = roots[i] ? roots[i]->get_delay(DTM_CLOCK_DELAY_CONTROL, DTM_PARAM_CLOCK_DELAY_SETTING,
                                                                   s, 0, 0, 0)
                                            : DTM_ILLEGAL_DELAY;
            if (d == DTM_ILLEGAL_DELAY) internal_error("delay != DTM_ILLEGAL_DELAY", __LINE__);
            for (auto& orientation : value->delays)
                for (auto& transition : orientation) transition[i] = d;
        }
        info->values.push_back(value);
    }
    return info;
}

// One row of a table, addressed as delays[orientation][transition][model position]: orientation 1
// is a horizontal pad, transition 0 is rise and 1 is fall. Kinds 430, 431, 446 and 448 are
// computed here; another kind gets its setting and keeps the delays it was constructed with.
FDRGN_AUTO_DELAY_CHAIN_OP::AUTO_DELAY_CHAIN_VALUE*
FDRGN_AUTO_DELAY_CHAIN_OP::build_delay_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting) {
    auto* value = new AUTO_DELAY_CHAIN_VALUE();
    value->setting = setting;
    const bool family_28_48 = m_family_enum == 48 || m_family_enum == 28;
    const bool use_cell_delays = family_28_48 && kind != 448;
    const int speed_grade = static_cast<int>(DEV_PART_MANAGER::get_speed_of(m_dev_basic_info->get_part_enum()));
    double scaler[3] = {1.0, 1.0, 1.0};
    double rise[3] = {0, 0, 0};
    double fall[3] = {0, 0, 0};
    for (int i = 0; i < m_num_timing_models; ++i) {
        const int m = m_timing_models[i];
        scaler[i] = speed_grade_scaler(m, speed_grade, family_28_48);
        if (!use_cell_delays || !has_model_delays(m)) continue;
        const FDI_CELL_DELAY& cell = m_fdi_cell_delay_map[kind][static_cast<std::size_t>(i)];
        if (!cell.is_set()) continue;
        // Half of the cell's delay stands for the chain at its highest setting. Zeroing the scaler
        // switches off the nominal 72 ps step, so a model contributes either cell delays or scaled
        // steps, not both.
        rise[i] = 0.5 * static_cast<double>(cell.get_delay(0, 0, 0));
        fall[i] = 0.5 * static_cast<double>(cell.get_delay(3, 0, 0));
        scaler[i] = 0;
    }
    if (kind == 430 || kind == 431 || kind == 446) {
        for (int i = 0; i < m_num_timing_models; ++i) {
            const int base = static_cast<int>(scaler[i] * (static_cast<double>(setting) * 72.0));
            if (m_verbose)
                fdrgn_debug(2, "delay db: delay = %d, speed grade scaler = %g, setting = %d, fdi_rise = %f, fdi_fall = %f\n",
                            base, scaler[i], static_cast<int>(setting), rise[i], fall[i]);
            const std::uint32_t max = get_max_delay_chain_setting(kind);
            // A kind without settings above 0 has no share to give.
            const double share = max == 0 ? 0.0 : static_cast<double>(setting) / static_cast<double>(max);
            // The cell delay is spread linearly over the settings: a halved rise of 400 ps with a
            // maximum of 16 gives 100 ps at setting 4. The share is used just for its zero test,
            // which keeps a maximum of 0 from dividing.
            const std::int32_t r = base + seconds_to_ps(share == 0 ? 0.0 : setting * rise[i] / max);
            const std::int32_t f = base + seconds_to_ps(share == 0 ? 0.0 : setting * fall[i] / max);
            value->delays[0][0][i] = value->delays[1][0][i] = r;
            value->delays[0][1][i] = value->delays[1][1][i] = f;
        }
    } else if (kind == 448) {
        // Picoseconds per setting. The product is truncated, not rounded: setting 100 outside
        // families 28 and 48 at factor 1.0 is 447 from 447.1. This kind skips the cell delays, so
        // its speed grade factor stays in effect in those two families too.
        const double step = family_28_48 ? 3.298 : 4.471;
        for (int i = 0; i < m_num_timing_models; ++i) {
            const int d = static_cast<int>(static_cast<double>(setting) * step * scaler[i]);
            if (m_verbose)
                fdrgn_debug(2, "delay db: %d, speed grade scaler = %g, setting = %d\n", d, scaler[i],
                            static_cast<int>(setting));
            for (auto& orientation : value->delays)
                for (auto& transition : orientation) transition[i] = d;
        }
    }
    return value;
}

void FDRGN_AUTO_DELAY_CHAIN_OP::add_delays(AUTO_DELAY_CHAIN_VALUE* target, const AUTO_DELAY_CHAIN_VALUE* source) {
    for (int o = 0; o < 2; ++o)
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 3; ++i) target->delays[o][t][i] += source->delays[o][t][i];
}

FDRGN_AUTO_DELAY_CHAIN_OP::AUTO_DELAY_CHAIN_INFO* FDRGN_AUTO_DELAY_CHAIN_OP::get_delay_chain_info(CGA_UINT_DATA_ENUM kind) {
    for (AUTO_DELAY_CHAIN_INFO* info : m_auto_delay_chain_vec)
        if (info->type == kind) return info;
    return nullptr;
}

std::uint32_t FDRGN_AUTO_DELAY_CHAIN_OP::get_max_delay_chain_setting(CGA_UINT_DATA_ENUM kind) {
    if (kind == KIND_D1 && (m_family_enum == 8 || m_family_enum == 12 || m_family_enum == 19)) return 16;
    return m_delay_chain_util->get_max_delay_chain_setting(kind);
}

std::uint32_t FDRGN_AUTO_DELAY_CHAIN_OP::get_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    if (is_pll_kind(kind))
        return m_delay_chain_util->get_delay_chain_setting_for_time_data(
            atom, m_delay_chain_util->convert_fake_uint_enum_to_time_enum(kind));
    return m_delay_chain_util->get_delay_chain_unit_value_on_atom(atom, kind);
}

// Looks up the delay a setting adds at this atom's pad, the smaller or larger of rise and fall:
// with 810 and 790, use_min gives 790, otherwise 810. An unknown kind, setting or model position
// yields 0, which callers cannot tell from a real zero delay.
int FDRGN_AUTO_DELAY_CHAIN_OP::get_dmf_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting, CDB_ATOM_NODE* atom,
                                             int use_min, int timing_model_index) {
    if (atom == nullptr) internal_error("atom is NULL!", __LINE__);
    const int o = is_horizontal_pad(atom) ? 1 : 0;
    const AUTO_DELAY_CHAIN_INFO* info = get_delay_chain_info(kind);
    if (info == nullptr || timing_model_index < 0 || timing_model_index > 2) return 0;
    for (const AUTO_DELAY_CHAIN_VALUE* value : info->values) {
        if (value->setting != setting) continue;
        const int r = value->delays[o][0][timing_model_index];
        const int f = value->delays[o][1][timing_model_index];
        return use_min != 0 ? std::min(r, f) : std::max(r, f);
    }
    return 0;
}

// Cost grows linearly with the setting: 3 costs 120 for kinds 414 and 415, 6 for 416 and 417, and
// nothing for other kinds.
int FDRGN_AUTO_DELAY_CHAIN_OP::get_penalty_for_opt_element_setting(CGA_UINT_DATA_ENUM kind, int setting) {
    if (kind == 414 || kind == 415) return 40 * setting;
    if (kind == 416 || kind == 417) return 2 * setting;
    return 0;
}

bool FDRGN_AUTO_DELAY_CHAIN_OP::is_delay_chain_used(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom, bool) const {
    if (kind >= 414 && kind <= 417) return false;
    // Every other kind: the I/O utility's answer, as for 430, 431, 446, 448.
    return m_cut_atom_io_util != nullptr && m_cut_atom_io_util->is_delay_chain_used(atom, kind);
}

// Chooses the orientation index for get_dmf_value. A placed atom is judged by its pad; an unplaced
// one by the location locked from the previous fit, if there is one. Whatever cannot be decided
// counts as vertical.
bool FDRGN_AUTO_DELAY_CHAIN_OP::is_horizontal_pad(CDB_ATOM_NODE* atom) const {
    if (atom == nullptr || !atom->is_io()) return false;
    if (atom->get_location_index() != CDB_ATOM_UNPLACED) {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const DEV_PAD* pad = device ? device->get_pad_info()->get_pad_by_global_id(atom->get_location_index()) : nullptr;
        if (pad == nullptr) internal_error("pad != 0", __LINE__);
        return pad_is_horizontal(pad);
    }
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    const FMAIN_LOCATION_CONSTRAINT* constraint = design ? design->get_atom_location_constraint(atom->get_id()) : nullptr;
    const FMAIN_LOCKED_CONSTRAINT* locked =
        constraint ? constraint->get_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT) : nullptr;
    if (locked == nullptr) return false;
    FITCC_DEVICE* device = m_env->get_device();
    if (device == nullptr) return false;
    if (locked->is_specified_exactly()) {
        const DEV_PAD* pad = device->get_pad_from_location(locked->x, locked->y, locked->sub);
        return pad != nullptr && pad_is_horizontal(pad);
    }
    // A region has no single pad, so touching the left or right device edge decides: on a device
    // 100 wide, a region ending at x2 = 99 is horizontal, one from 1 to 98 is not.
    return locked->x == 0 || locked->x2 == device->get_width() - 1;
}

DTM_ENUM FDRGN_AUTO_DELAY_CHAIN_OP::translate_delay_type(CGA_UINT_DATA_ENUM kind) const {
    return m_delay_chain_util->translate_delay_chain_from_cga_to_dtm(kind);
}

DTM_ENUM FDRGN_AUTO_DELAY_CHAIN_OP::translate_delay_value(std::uint32_t setting) const {
    return m_delay_chain_util->translate_delay_value(setting);
}
