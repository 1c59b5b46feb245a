#pragma once
// Consistency check of the netlist at the end of the pre-fitter, with the
// LUT-RAM checks on families that need them.
class FITCC_ENV;

class FDRGN_PREFIT_NETLIST_CHECK_OP {
public:
    // The environment must not be null.
    explicit FDRGN_PREFIT_NETLIST_CHECK_OP(FITCC_ENV* env);
    // True when the netlist is consistent.
    bool work();

private:
    FITCC_ENV* m_env;
};
