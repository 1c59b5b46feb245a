#pragma once
// FDRGN_PLL_DELAY_CHAINS_OP: what the PLL delay-chain operation of the
// fitter common library asks of this fitter's families: the configurable
// delay models of I/O PLLs (model 0, from the PLL delay-chain table and the
// cell delays of the device's timing models) and of transceiver fractional
// PLLs (model 1), each PLL atom's kind, the delay-chain ports and the
// engineering value of one compensation mode.
#include <cstdint>
#include <memory>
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

class FDI_TIMING_MODEL;

// ---- PLL chain cell delays ----
// The device's timing model of a kind (0 slow, 1 fast); empty on family 50
// or with fitcc_iopll_use_fdi_cell_delays off. No loaded model of the kind
// is an internal error.
std::shared_ptr<const FDI_TIMING_MODEL> open_pll_timing_model(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM device,
                                                              int kind);
// The cell-delay type of a chain: "n_fine" 218, "n_coarse" 219, "m_fine"
// 220, "m_coarse" 221, "n_buf" 222, "m_buf" 223, any other name 234.
std::int32_t pll_chain_cell_type(const std::string& chain);
// The absolute average of the chain cell's eight delay figures in the model
// (seconds); 0 for an empty model. With fitcc_fdi_cell_delay_debug_msg on,
// prints the cell delay and passes the average (ps) to the level-2 debug.
float pll_chain_cell_delay(std::shared_ptr<const FDI_TIMING_MODEL> model, const std::string& chain);
// ---- end PLL chain cell delays ----

class FDRGN_PLL_DELAY_CHAINS_OP : public FITCC_PLL_DELAY_CHAINS_OP {
public:
    explicit FDRGN_PLL_DELAY_CHAINS_OP(FITCC_ENV* env) : FITCC_PLL_DELAY_CHAINS_OP(env) {}

    void init_configurable_delay_models() override;
    bool get_delay_chain_port(std::uint64_t index, std::uint32_t* port_type, std::uint16_t* port_index) override;
    int get_pll_kind(CDB_ATOM_NODE* atom) override;
    bool apply_engineering_delay_values(CDB_ATOM_NODE* atom, int compensation_mode,
                                        const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model) override;
};
