// The PLL delay-chain model table and its reader; the models themselves are
// a placeholder until PLL delay chains are built.
#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"

#include <cstdlib>

#include "fitter/fdrgn/fdrgn_pll_delay_chain_table.h"
#include "suite/dev/dev_part_manager.h"

namespace {

std::vector<PLL_DELAY_CHAIN_MODEL_ROW>* pll_delay_chain_model_table = nullptr;

void destroy_pll_delay_chain_table() {
    delete pll_delay_chain_model_table;
    pll_delay_chain_model_table = nullptr;
}

}  // namespace

void build_pll_delay_chain_table() {
    pll_delay_chain_model_table = new std::vector<PLL_DELAY_CHAIN_MODEL_ROW>();
    pll_delay_chain_model_table->reserve(FDRGN_PLL_DELAY_CHAIN_ROW_COUNT);
    for (const PLL_DELAY_CHAIN_MODEL_ROW_DATA& row : fdrgn_pll_delay_chain_rows)
        pll_delay_chain_model_table->push_back({row.device, row.parameter, row.corner, row.value});
    std::atexit(destroy_pll_delay_chain_table);
}

const std::vector<PLL_DELAY_CHAIN_MODEL_ROW>& fdrgn_pll_delay_chain_model_table() {
    return *pll_delay_chain_model_table;
}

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

namespace {

// The kind of a PLL without a configurable delay model.
const int PLL_KIND_NONE = 2;

}  // namespace

void FDRGN_PLL_DELAY_CHAINS_OP::init_configurable_delay_models() {}

bool FDRGN_PLL_DELAY_CHAINS_OP::get_delay_chain_port(std::uint64_t, std::uint32_t*, std::uint16_t*) { return false; }

int FDRGN_PLL_DELAY_CHAINS_OP::get_pll_kind(CDB_ATOM_NODE*) { return PLL_KIND_NONE; }

bool FDRGN_PLL_DELAY_CHAINS_OP::apply_engineering_delay_values(CDB_ATOM_NODE*, int,
                                                               const FITCC_PLL_CONFIGURABLE_DELAY_MODEL&) {
    return false;
}
