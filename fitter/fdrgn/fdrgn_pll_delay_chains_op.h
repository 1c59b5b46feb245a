#pragma once
// FDRGN_PLL_DELAY_CHAINS_OP: what the PLL delay-chain operation of the
// fitter common library asks of this fitter's families. Until PLL delay
// chains are built it has no models, knows no PLL kind and changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/fit/fitcc_ops.h"

// One row of the PLL delay-chain model table: a device's chain delay at a
// timing corner, in picoseconds.
struct PLL_DELAY_CHAIN_MODEL_ROW {
    std::int32_t device;
    std::string parameter;
    std::string corner;
    std::int32_t value;
};

// Fills the table; a load step of the library (after the delay-cell
// settings), which also registers the table's destruction at exit.
void build_pll_delay_chain_table();
// The table, filled when the library loads (2592 rows) and destroyed at exit.
const std::vector<PLL_DELAY_CHAIN_MODEL_ROW>& fdrgn_pll_delay_chain_model_table();

// Timing-corner name to delay (ps) of one chain ("n_buf", "n_coarse",
// "n_fine", "m_buf", "m_coarse", "m_fine") over the rows whose base device
// (the row's device where it has none) is `device`; a later row replaces an
// earlier one. Empty for a device or chain without rows.
KTL_HASH_LITE<std::string, int> build_pll_corner_value_map(DEV_DEVICE_ENUM device, const std::string& parameter);

class FDRGN_PLL_DELAY_CHAINS_OP : public FITCC_PLL_DELAY_CHAINS_OP {
public:
    explicit FDRGN_PLL_DELAY_CHAINS_OP(FITCC_ENV* env) : FITCC_PLL_DELAY_CHAINS_OP(env) {}

    void init_configurable_delay_models() override;
    bool get_delay_chain_port(std::uint64_t index, std::uint32_t* port_type, std::uint16_t* port_index) override;
    int get_pll_kind(CDB_ATOM_NODE* atom) override;
    bool apply_engineering_delay_values(CDB_ATOM_NODE* atom, int compensation_mode,
                                        const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model) override;
};
