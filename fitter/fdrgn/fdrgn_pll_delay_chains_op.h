#pragma once
// FDRGN_PLL_DELAY_CHAINS_OP: what the PLL delay-chain operation of the
// fitter common library asks of this fitter's families. Until PLL delay
// chains are built it has no models, knows no PLL kind and changes nothing.
#include "suite/fit/fitcc_ops.h"

class FDRGN_PLL_DELAY_CHAINS_OP : public FITCC_PLL_DELAY_CHAINS_OP {
public:
    explicit FDRGN_PLL_DELAY_CHAINS_OP(FITCC_ENV* env) : FITCC_PLL_DELAY_CHAINS_OP(env) {}

    void init_configurable_delay_models() override;
    bool get_delay_chain_port(std::uint64_t index, std::uint32_t* port_type, std::uint16_t* port_index) override;
    int get_pll_kind(CDB_ATOM_NODE* atom) override;
    bool apply_engineering_delay_values(CDB_ATOM_NODE* atom, int compensation_mode,
                                        const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model) override;
};
