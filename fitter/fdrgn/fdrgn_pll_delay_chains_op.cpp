// Placeholder until PLL delay chains are built.
#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"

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
