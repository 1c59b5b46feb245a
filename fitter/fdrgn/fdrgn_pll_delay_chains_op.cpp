// The PLL delay-chain model table and its reader, the chain cell delays of
// the device's timing models, and the PLL configurable delay models.
#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_pll_delay_chain_table.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/timing/fdi.h"

namespace {

// Null until build_pll_delay_chain_table() runs and again after the exit handler. The readers
// below dereference it directly, so the build has to come first.
std::vector<PLL_DELAY_CHAIN_MODEL_ROW>* pll_delay_chain_model_table = nullptr;

void destroy_pll_delay_chain_table() {
    delete pll_delay_chain_model_table;
    pll_delay_chain_model_table = nullptr;
}

}  // namespace

// Meant to run once per load: each call allocates a new vector, and the exit handler frees only
// the one the pointer holds last.
void build_pll_delay_chain_table() {
    pll_delay_chain_model_table = new std::vector<PLL_DELAY_CHAIN_MODEL_ROW>();
    pll_delay_chain_model_table->reserve(FDRGN_PLL_DELAY_CHAIN_ROW_COUNT);
    // Copying in table order matters, because build_pll_corner_value_map() lets a later row win
    // over an earlier one.
    for (const PLL_DELAY_CHAIN_MODEL_ROW_DATA& row : fdrgn_pll_delay_chain_rows)
        pll_delay_chain_model_table->push_back({row.device, row.parameter, row.corner, row.value});
    std::atexit(destroy_pll_delay_chain_table);
}

const std::vector<PLL_DELAY_CHAIN_MODEL_ROW>& fdrgn_pll_delay_chain_model_table() {
    return *pll_delay_chain_model_table;
}

// `device` must already be a base device, as only the rows' devices are mapped here.
// build_pll_configurable_delay_model() maps its own device before it calls.
KTL_HASH_LITE<std::string, int> build_pll_corner_value_map(DEV_DEVICE_ENUM device, const std::string& parameter) {
    KTL_HASH_LITE<std::string, int> map;
    // Every call scans the whole table, as the table has no index.
    for (const PLL_DELAY_CHAIN_MODEL_ROW& row : *pll_delay_chain_model_table) {
        const auto row_device = static_cast<DEV_DEVICE_ENUM>(row.device);
        DEV_DEVICE_ENUM key = DEV_PART_MANAGER::get_base_device_of(row_device);
        if (key == DEV_DEVICE_INVALID) key = row_device;
        if (key != device || row.parameter != parameter) continue;
        map[row.corner] = row.value;
    }
    return map;
}

// ---- PLL chain cell delays ----

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_pll_delay_chains_op";

}  // namespace

std::shared_ptr<const FDI_TIMING_MODEL> open_pll_timing_model(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM device,
                                                              int kind) {
    // Tested before the loaded model is looked up, so family 50 and the switched-off setting need
    // no loaded timing model. The empty pointer then makes pll_chain_cell_delay() return 0.
    if (family == 50 || !g_fitcc_iopll_use_fdi_cell_delays) return nullptr;
    const DEV_TIMING_MODEL_ENUM model = DMGR_UTILITY::get_loaded_timing_model_enum(kind);
    if (model == DEV_TIMING_MODEL_INVALID)
        MSG_INTERNAL_ERROR::report("dev_timing_model_enum != DEV_TIMING_MODEL_INVALID", "FDRGN", SOURCE_FILE,
                                   __LINE__);
    // The call needs somewhere to write this answer, but nothing here depends on it.
    bool is_real = false;
    return FDI_TIMING_MODEL::get_timing_model(device, kind, model, &is_real, nullptr, false, false, true);
}

std::int32_t pll_chain_cell_type(const std::string& chain) {
    static const struct {
        const char* name;
        std::int32_t type;
    } types[] = {{"n_fine", 218}, {"n_coarse", 219}, {"m_fine", 220}, {"m_coarse", 221}, {"n_buf", 222}, {"m_buf", 223}};
    for (const auto& t : types)
        if (chain == t.name) return t.type;
    return 234;
}

// Works in seconds throughout; only the debug message is scaled to picoseconds. If the eight
// figures sum to 8e-10, the average is 1e-10, which is printed as 100 ps and returned as 1e-10.
float pll_chain_cell_delay(std::shared_ptr<const FDI_TIMING_MODEL> model, const std::string& chain) {
    if (!model) return 0.0f;
    const FDI_CELL_DELAY delay = model->get_cell_delay(pll_chain_cell_type(chain), 0);
    if (g_fitcc_fdi_cell_delay_debug_msg)
        std::cout << "FITCC_FDI_CELL_DELAY_DEBUG: init_fdi_cell_delay for delay_chain '" << chain << "' : \t" << delay
                  << "\n";
    // The figures as (edge, point), in the order they are summed.
    static const int figures[8][2] = {{1, 1}, {0, 1}, {2, 1}, {3, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Float addition is not associative, so the fixed order of the figures also fixes the last
    // bits of the sum.
    float sum = 0.0f;
    for (const auto& f : figures) sum += delay.get_delay(f[0], f[1], 0);
    // One eighth, tied to the eight pairs in `figures`: a change to that list needs a new factor
    // here.
    const float average = sum * 0.125f;
    if (g_fitcc_fdi_cell_delay_debug_msg)
        fdrgn_debug(2, "FITCC_FDI_CELL_DELAY_DEBUG: The average FDI cell delay is delay is %f ps.\n",
                    static_cast<double>(average * 1e12f));
    // The sign is dropped after averaging, not per figure, so figures of opposite sign still
    // cancel each other.
    return static_cast<float>(std::fabs(static_cast<double>(average)));
}

// ---- end PLL chain cell delays ----

// ---- PLL configurable delay models ----

namespace {

// The kind of a PLL without a configurable delay model.
const int PLL_KIND_NONE = 2;
// Atom types of I/O PLLs and of transceiver fractional PLLs.
const std::uint16_t IO_PLL_ATOM_TYPES[] = {94, 247, 371};
const std::uint16_t CMU_FPLL_ATOM_TYPE = 288;
// The delay-chain ports: output clocks and their counterparts.
const std::uint32_t PLL_PORT_OUTCLK = CDB_OPORT_PLL_CLKOUT;
const std::uint32_t PLL_PORT_LOADEN = CDB_OPORT_PLL_LOADEN;
// The compensation mode with an engineering delay value on family 50.
const int COMPENSATION_MODE_ENGINEERED = 6;
const int PICOSECONDS = 2;

using CHAIN_SYMBOL = KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE>;

CHAIN_SYMBOL symbol_by_enum(CGA_TRANSLATOR* translator, std::uint32_t value) {
    return translator->get_cga_param_symbol_by_enum(static_cast<CGA_TIME_DATA_ENUM>(value));
}

CHAIN_SYMBOL symbol_by_name(const std::string& name) {
    const KSYM_NAMESPACE ns = KSYM::use_namespace(ksym_get_debug_string(KSYM_NS_CGA_PARAM));
    return CHAIN_SYMBOL(KSYM::use(ns, name.c_str()));
}

// A counter chain without table data: coarse or fine.
FITCC_DELAY_CHAIN_INFO named_chain(const std::string& name, bool coarse) {
    // A coarse chain gets a 200 ps step, 5 steps and range 200; a fine one 50 ps, 3 steps and
    // range 50. The two 1e30f values sit where table chains pass their fast and slow cell delays,
    // and the corner map stays empty.
    return FITCC_DELAY_CHAIN_INFO(symbol_by_name(name), BIG_TIME(coarse ? 200 : 50, PICOSECONDS), coarse ? 5u : 3u,
                                  coarse ? 200 : 50, 1e30f, 1e30f, KTL_HASH_LITE<std::string, int>());
}

// Like named_chain(), but the symbol comes from an enum number and the caller chooses step, step
// count and range.
FITCC_DELAY_CHAIN_INFO enum_chain(CGA_TRANSLATOR* translator, std::uint32_t value, int step_ps, std::uint32_t steps,
                                  int range) {
    return FITCC_DELAY_CHAIN_INFO(symbol_by_enum(translator, value), BIG_TIME(step_ps, PICOSECONDS), steps, range,
                                  1e30f, 1e30f, KTL_HASH_LITE<std::string, int>());
}

// Fills model 0 in three stages: the six table chains for input and feedback, nine output
// counters, then four LVDS groups. Only the table chains carry corner values and cell delays.
void build_pll_configurable_delay_model(FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model, CGA_TRANSLATOR* translator) {
    const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    // Without a current device the model stays as it was handed in, with no groups and no
    // finalize().
    if (current == nullptr) return;
    const DEV_BASIC_INFO* info = current->get_basic_info();
    const DEV_DEVICE_ENUM device = info->get_device_enum();
    const DEV_FAMILY_ENUM family = info->get_family_enum();
    // The table is searched by base device, whereas the timing models below are opened for the
    // device itself.
    DEV_DEVICE_ENUM key = DEV_PART_MANAGER::get_base_device_of(device);
    if (key == DEV_DEVICE_INVALID) key = device;
    const bool family_28 = family == 28;

    // Either pointer may be empty, in which case the matching delay of every table chain is 0.
    const std::shared_ptr<const FDI_TIMING_MODEL> fast = open_pll_timing_model(family, device, 1);
    const std::shared_ptr<const FDI_TIMING_MODEL> slow = open_pll_timing_model(family, device, 0);

    // Row order is part of the logic: the loops below take rows 0 to 2 as the input group and rows
    // 3 to 5 as the feedback group. Family 28 has its own symbol numbers for the coarse and fine
    // chains, so "n_coarse" is 30 there and 91 elsewhere, while both buffers keep one number.
    // "m_buf" has 3 steps on families 28 and 48 and 5 on the others.
    const struct {
        const char* parameter;
        std::uint32_t symbol_28;
        std::uint32_t symbol_other;
        int step_ps;
        std::uint32_t steps;
        int range;
    } table_chains[] = {{"n_buf", 62, 62, 1000, 5, 1214},   {"n_coarse", 30, 91, 200, 5, 303},
                        {"n_fine", 29, 90, 50, 3, 75},      {"m_buf", 20, 20, 1000, family == 28 || family == 48 ? 3u : 5u, 1213},
                        {"m_coarse", 24, 89, 200, 5, 322}, {"m_fine", 23, 88, 50, 3, 80}};
    std::vector<FITCC_DELAY_CHAIN_INFO> chains;
    for (const auto& c : table_chains) {
        const KTL_HASH_LITE<std::string, int> corners = build_pll_corner_value_map(key, c.parameter);
        const float slow_delay = pll_chain_cell_delay(slow, c.parameter);
        const float fast_delay = pll_chain_cell_delay(fast, c.parameter);
        // The fast delay goes before the slow one. Both are floats, so swapping them would still
        // compile.
        chains.emplace_back(symbol_by_enum(translator, family_28 ? c.symbol_28 : c.symbol_other),
                            BIG_TIME(c.step_ps, PICOSECONDS), c.steps, c.range, fast_delay, slow_delay, corners);
    }

    FITCC_DELAY_CHAIN_GROUP input;
    for (int i = 0; i < 3; ++i) input.add_delay_chain_info(chains[static_cast<std::size_t>(i)]);
    input.m_complete = true;
    model.set_input_delay_chains(input);

    FITCC_DELAY_CHAIN_GROUP feedback;
    for (int i = 3; i < 6; ++i) feedback.add_delay_chain_info(chains[static_cast<std::size_t>(i)]);
    feedback.finalize();
    model.set_feedback_delay_chains(feedback);

    for (int n = 0; n < 9; ++n) {
        const std::string number = std::to_string(n);
        // Counter 3 becomes TIME_IOPLL_C3_COARSE_DLY on family 28 and
        // TIME_IOPLL_C_CNT_3_COARSE_DLY on the others; the fine chain follows the same pattern.
        const std::string prefix = family_28 ? "TIME_IOPLL_C" + number : "TIME_IOPLL_C_CNT_" + number;
        FITCC_DELAY_CHAIN_GROUP group;
        group.add_delay_chain_info(named_chain(prefix + "_COARSE_DLY", true));
        group.add_delay_chain_info(named_chain(prefix + "_FINE_DLY", false));
        group.finalize();
        model.add_output_delay_chains(group);
    }

    static const char* const lvds_28[] = {"TIME_IOPLL_LVDSCLK_0", "TIME_IOPLL_LOADEN_0", "TIME_IOPLL_LVDSCLK_1",
                                          "TIME_IOPLL_LOADEN_1"};
    // Family 28 names its groups by signal, alternating clock and load enable as
    // get_delay_chain_port() does. Other families number them, so group 2 uses
    // TIME_IOPLL_PLL_COARSE_DLY_2 and its fine partner, and also gets the enable key
    // BOOL_IOPLL_PLL_DLY_2_ENABLE, which family 28 groups lack.
    for (int i = 0; i < 4; ++i) {
        const std::string number = std::to_string(i);
        FITCC_DELAY_CHAIN_GROUP group;
        if (family_28) {
            group.add_delay_chain_info(named_chain(std::string(lvds_28[i]) + "_COARSE_DLY", true));
            group.add_delay_chain_info(named_chain(std::string(lvds_28[i]) + "_FINE_DLY", false));
        } else {
            group.add_delay_chain_info(named_chain("TIME_IOPLL_PLL_COARSE_DLY_" + number, true));
            group.add_delay_chain_info(named_chain("TIME_IOPLL_PLL_FINE_DLY_" + number, false));
            group.set_enable_key(symbol_by_name("BOOL_IOPLL_PLL_DLY_" + number + "_ENABLE"));
        }
        group.finalize();
        model.add_lvds_delay_chains(group);
    }
    // Comes last, once the input, feedback, output and LVDS groups are all in the model.
    model.finalize();
}

// Fills model 1 from constants alone, with no table rows, timing models or current device. In each
// chain the range equals the step, and there are four output counters and no LVDS groups.
void build_cmu_fpll_configurable_delay_model(FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model,
                                             CGA_TRANSLATOR* translator) {
    FITCC_DELAY_CHAIN_GROUP input;
    input.add_delay_chain_info(enum_chain(translator, 140, 1000, 5, 1000));
    input.add_delay_chain_info(enum_chain(translator, 138, 200, 5, 200));
    input.add_delay_chain_info(enum_chain(translator, 139, 50, 3, 50));
    input.m_complete = true;
    model.set_input_delay_chains(input);

    FITCC_DELAY_CHAIN_GROUP feedback;
    feedback.add_delay_chain_info(enum_chain(translator, 135, 1000, 5, 1000));
    feedback.add_delay_chain_info(enum_chain(translator, 136, 200, 5, 200));
    feedback.add_delay_chain_info(enum_chain(translator, 137, 50, 3, 50));
    feedback.m_complete = true;
    model.set_feedback_delay_chains(feedback);

    for (int n = 0; n < 4; ++n) {
        const std::string prefix = "TIME_CMU_FPLL_C_CNT_" + std::to_string(n);
        FITCC_DELAY_CHAIN_GROUP group;
        group.add_delay_chain_info(named_chain(prefix + "_COARSE_DLY", true));
        group.add_delay_chain_info(named_chain(prefix + "_FINE_DLY", false));
        group.m_complete = true;
        model.add_output_delay_chains(group);
    }
    model.on_timing_corner_change();
    model.m_complete = true;
}

}  // namespace

// The positions must agree with get_pll_kind(): kind 0 is m_models[0] and kind 1 is m_models[1].
// Kind 2 lies past the end and has no model. The resize comes first because the builders fill the
// elements in place.
void FDRGN_PLL_DELAY_CHAINS_OP::init_configurable_delay_models() {
    m_models.resize(2);
    CGA_TRANSLATOR* translator = CGA_TRANSLATOR::get_instance();
    build_pll_configurable_delay_model(m_models[0], translator);
    build_cmu_fpll_configurable_delay_model(m_models[1], translator);
}

// Even indexes are output clocks and odd ones load enables, with half the index as the port index:
// 0 gives clock 0, 1 load enable 0, 2 clock 1 and 3 load enable 1.
bool FDRGN_PLL_DELAY_CHAINS_OP::get_delay_chain_port(std::uint64_t index, std::uint32_t* port_type,
                                                     std::uint16_t* port_index) {
    if (port_type == nullptr) MSG_INTERNAL_ERROR::report("port", "FDRGN", SOURCE_FILE, __LINE__);
    if (port_index == nullptr) MSG_INTERNAL_ERROR::report("index", "FDRGN", SOURCE_FILE, __LINE__);
    // From index 4 on the outputs are left untouched, so a caller may read them only after a true
    // result.
    if (index > 3) return false;
    *port_type = index % 2 == 0 ? PLL_PORT_OUTCLK : PLL_PORT_LOADEN;
    *port_index = static_cast<std::uint16_t>(index / 2);
    return true;
}

int FDRGN_PLL_DELAY_CHAINS_OP::get_pll_kind(CDB_ATOM_NODE* atom) {
    if (atom == nullptr) MSG_INTERNAL_ERROR::report("atom", "FDRGN", SOURCE_FILE, __LINE__);
    const std::uint16_t type = atom->get_atom_type();
    for (std::uint16_t t : IO_PLL_ATOM_TYPES)
        if (type == t) return 0;
    // The result doubles as an index into m_models, except for PLL_KIND_NONE, which callers have
    // to filter out.
    return type == CMU_FPLL_ATOM_TYPE ? 1 : PLL_KIND_NONE;
}

bool FDRGN_PLL_DELAY_CHAINS_OP::apply_engineering_delay_values(CDB_ATOM_NODE* atom, int compensation_mode,
                                                               const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model) {
    // The tests run left to right, so m_env is known to be non-null before its family is read. A
    // false result means the atom was not touched.
    if (atom == nullptr || compensation_mode != COMPENSATION_MODE_ENGINEERED || m_env == nullptr ||
        m_env->get_base_family_code() != 50)
        return false;
    // The setter's answer does not matter: the value is the family's.
    model.set_delay_chains_to_engineering_value(atom, BIG_TIME(-400, PICOSECONDS));
    return true;
}

// ---- end PLL configurable delay models ----
