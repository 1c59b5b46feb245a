#pragma once
// FDRGN_DELAY_CHAIN_OP: the delay-chain operation with its numbered steps,
// and the automatic delay-chain optimisation of the routed design. Until
// delay chains are built no user setting is read or checked and every step
// succeeds.
class FITCC_ENV;

class FDRGN_DELAY_CHAIN_OP {
public:
    enum DELAY_CHAIN_STEP : int {
        READ_USER_INFO = 0,
        READ_USER_INFO_POST_FPP = 1,
        VALIDATE_CHAIN_INFO = 2,
        VALIDATE_TO_OTHER_ASSIGNMENTS = 3,
        AUTO_DELAY_CHAIN = 7,
    };

    explicit FDRGN_DELAY_CHAIN_OP(FITCC_ENV* env) : m_env(env) {}
    FDRGN_DELAY_CHAIN_OP(const FDRGN_DELAY_CHAIN_OP&) = delete;
    FDRGN_DELAY_CHAIN_OP& operator=(const FDRGN_DELAY_CHAIN_OP&) = delete;

    bool work(DELAY_CHAIN_STEP step);

private:
    FITCC_ENV* m_env;
};

// The automatic delay-chain optimisation on the routed design.
bool fdrgn_auto_delay_chain_work(FITCC_ENV* env);
