#pragma once
// FDRGN_PERIPHERY_TO_CORE_PLACEMENT: placement and routing of the core
// registers of periphery-core transfers. Until that placer is built both
// runs succeed without changing the design.
class FITCC_ENV;

class FDRGN_PERIPHERY_TO_CORE_PLACEMENT {
public:
    explicit FDRGN_PERIPHERY_TO_CORE_PLACEMENT(FITCC_ENV* env) : m_env(env) {}
    FDRGN_PERIPHERY_TO_CORE_PLACEMENT(const FDRGN_PERIPHERY_TO_CORE_PLACEMENT&) = delete;
    FDRGN_PERIPHERY_TO_CORE_PLACEMENT& operator=(const FDRGN_PERIPHERY_TO_CORE_PLACEMENT&) = delete;

    // The core registers that launch data to UIB and ESRAM blocks.
    bool run_uib_esram_c2p();
    // The core registers of all periphery-to-core and core-to-periphery
    // transfer groups.
    bool run_p2c_c2p_register_placement();

private:
    FITCC_ENV* m_env;
};
