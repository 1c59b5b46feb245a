#pragma once
// Recording operations of the fitter libraries (journal and scripts of
// suite/base/journal.h): the physical resynthesis run and the RAM operations
// of the fitter operation library.
class FITCC_ENV;

// Strategy of a physical resynthesis run (stored and passed as a number).
enum BSYN_STRATEGY_TYPE : int {};

// Physical resynthesis library: one run. Journal "bsyn(<strategy>, <name>=<value>, ...)"
// with the library's settings that are set during the call; result: script
// "bsyn", default true.
bool bsyn(BSYN_STRATEGY_TYPE strategy);

// Grounds unused RAM address lines. work(): journal and script
// "FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work", default true.
class FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP {
public:
    explicit FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP(FITCC_ENV* env) : m_env(env) {}
    bool work();

private:
    FITCC_ENV* m_env;
};

// Duplicates RAM data. work(): journal and script "FSAC_RAM_DUP_DATA_OP::work",
// default true.
class FSAC_RAM_DUP_DATA_OP {
public:
    explicit FSAC_RAM_DUP_DATA_OP(FITCC_ENV* env) : m_env(env) {}
    bool work();

private:
    FITCC_ENV* m_env;
};

// RAM packing check handed to the fitter main library
// (FMAIN_ENV::set_fmain_ram_packer). Made with new by its user, who deletes
// it; construction and destruction are journalled and kept in the ledger.
class FSAC_RAM_PACKING_CHECK_BODY {
public:
    explicit FSAC_RAM_PACKING_CHECK_BODY(FITCC_ENV* env);
    virtual ~FSAC_RAM_PACKING_CHECK_BODY();
    FSAC_RAM_PACKING_CHECK_BODY(const FSAC_RAM_PACKING_CHECK_BODY&) = delete;
    FSAC_RAM_PACKING_CHECK_BODY& operator=(const FSAC_RAM_PACKING_CHECK_BODY&) = delete;

    FITCC_ENV* get_env() const { return m_env; }

private:
    FITCC_ENV* m_env;
};
