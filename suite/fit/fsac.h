#pragma once
// Fitter operation library: the design-preparation operations (recording:
// each call is journalled as "<TYPE>::<operation>(<args>)" and answers the
// script of that name, default true), the device factory, and the chain
// location propagation, which walks the chains for real through the two
// virtual operations a subclass answers.
#include <cstdint>
#include <vector>

class CDB_ATOM_NODE;
class FITCC_DEVICE;
class FITCC_ENV;

// The device factory handed to FITCC_ENV: a FITCC_DEVICE over the current
// device (null without one), owned by the environment. Journal
// "fsac_device_factory_fn()".
FITCC_DEVICE* fsac_device_factory_fn(FITCC_ENV* env);

// Programmable clock skew. work(type): journal "FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(<type>)".
class FSAC_PROGRAMMABLE_CLOCK_SKEW_OP {
public:
    explicit FSAC_PROGRAMMABLE_CLOCK_SKEW_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FSAC_PROGRAMMABLE_CLOCK_SKEW_OP() = default;
    bool work(int operation_type);

private:
    FITCC_ENV* m_env;
};

// Register power-up values. work(step): journal "FSAC_FF_POWER_UP_OP::work(<step>)"; no result.
class FSAC_FF_POWER_UP_OP {
public:
    explicit FSAC_FF_POWER_UP_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FSAC_FF_POWER_UP_OP() = default;
    void work(int step);

private:
    FITCC_ENV* m_env;
};

// Netlist adjustments before the fit. work(): journal "FSAC_PRE_FIT_NETLIST_ADJUST_OP::work()".
class FSAC_PRE_FIT_NETLIST_ADJUST_OP {
public:
    explicit FSAC_PRE_FIT_NETLIST_ADJUST_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FSAC_PRE_FIT_NETLIST_ADJUST_OP() = default;
    bool work();

private:
    FITCC_ENV* m_env;
};

// Global assignments. work(): journal "FSAC_GLOBAL_ASGN_OP::work()".
class FSAC_GLOBAL_ASGN_OP {
public:
    explicit FSAC_GLOBAL_ASGN_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FSAC_GLOBAL_ASGN_OP() = default;
    bool work();

private:
    FITCC_ENV* m_env;
};

// Metastability register conversion. work(): journal "FSAC_METASTABLE_FF_CONVERSION_OP::work()".
class FSAC_METASTABLE_FF_CONVERSION_OP {
public:
    explicit FSAC_METASTABLE_FF_CONVERSION_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FSAC_METASTABLE_FF_CONVERSION_OP() = default;
    bool work();

private:
    FITCC_ENV* m_env;
};

// Netlist consistency check. netlist_is_ok(): journal "FSAC_NETLIST_CHECK_OP::netlist_is_ok()".
class FSAC_NETLIST_CHECK_OP {
public:
    explicit FSAC_NETLIST_CHECK_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FSAC_NETLIST_CHECK_OP() = default;
    bool netlist_is_ok();

private:
    FITCC_ENV* m_env;
};

// LUT-RAM conversion utility (installed in the environment by the host).
// Made with new by its user and deleted through the virtual destructor;
// both journalled, kept in the ledger.
class FSAC_LUT_RAM_CONVERSION_UTIL {
public:
    explicit FSAC_LUT_RAM_CONVERSION_UTIL(FITCC_ENV* env);
    virtual ~FSAC_LUT_RAM_CONVERSION_UTIL();
    FSAC_LUT_RAM_CONVERSION_UTIL(const FSAC_LUT_RAM_CONVERSION_UTIL&) = delete;
    FSAC_LUT_RAM_CONVERSION_UTIL& operator=(const FSAC_LUT_RAM_CONVERSION_UTIL&) = delete;

    // Journal "FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks()".
    static bool perform_prefit_lutram_netlist_checks();

private:
    FITCC_ENV* m_env;
};

// Propagates location constraints along logic-cell chains. A subclass tells
// how chains are formed (is_chain_head, get_next_in_chain); work() walks
// every atom of the netlist in hierarchical order, follows each chain from
// its head (stopping at an atom met before) and gives every member without
// a locked constraint a box constraint (source of the first constrained
// member, propagated flag set) over the tile of that member's constraint.
// A chain whose members are constrained to different tiles is not changed;
// it makes work() return false with a SUITE debug line.
// Journal "FSAC_CHAIN_LOC_PROPAGATE_OP::work()" then one entry per chain of
// two or more atoms: "FSAC_CHAIN_LOC_PROPAGATE_OP::chain(<path>, <path>, ...)".
class FSAC_CHAIN_LOC_PROPAGATE_OP {
public:
    explicit FSAC_CHAIN_LOC_PROPAGATE_OP(FITCC_ENV* env);
    virtual ~FSAC_CHAIN_LOC_PROPAGATE_OP();
    FSAC_CHAIN_LOC_PROPAGATE_OP(const FSAC_CHAIN_LOC_PROPAGATE_OP&) = delete;
    FSAC_CHAIN_LOC_PROPAGATE_OP& operator=(const FSAC_CHAIN_LOC_PROPAGATE_OP&) = delete;

    // Slot 1: whether the atom starts a chain.
    virtual bool is_chain_head(CDB_ATOM_NODE* atom) = 0;
    // Slot 2: the atom after this one in its chain; null at the end.
    virtual CDB_ATOM_NODE* get_next_in_chain(CDB_ATOM_NODE* atom) = 0;

    bool work();

    FITCC_ENV* get_env() const { return m_env; }
    // The chains the last work() found (atom ids from the head), in walk order.
    const std::vector<std::vector<std::uint32_t>>& get_chains() const { return m_chains; }

private:
    FITCC_ENV* m_env;
    std::vector<std::vector<std::uint32_t>> m_chains;
};
