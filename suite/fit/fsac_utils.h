#pragma once
// Fitter operation library: the utility objects a host creates at the start
// of a fitter run and installs into the fitter libraries (recording: each is
// kept in the ledger under its type, construction and destruction are
// journalled with the constructor's arguments), the binning environment, the
// RAM estimator and the RAM enable conversion base.
#include <cstdint>
#include <list>

#include "suite/base/world.h"
#include "suite/fit/fmain_utils.h"

class CDB_ATOM_NODE;
class FITCC_DESIGN;
class FITCC_ENV;
class FITCC_RDB_TABLE;

// Journal "FSAC_ATOM_DUP_UTILITY::FSAC_ATOM_DUP_UTILITY()".
class FSAC_ATOM_DUP_UTILITY : public suite::LEDGER_OBJECT {
public:
    FSAC_ATOM_DUP_UTILITY() : LEDGER_OBJECT("FSAC_ATOM_DUP_UTILITY") {}
};

// Made for the device family the compiler facade reports; journal
// "FSAC_DELAY_CHAIN_UTIL_BODY::FSAC_DELAY_CHAIN_UTIL_BODY(<family>)".
// Its delay-chain queries (suite/fit/fsac_delay_chain.cpp) read and write
// the settings of pads over the parameter store: a kind's setting is the
// unsigned parameter of the kind's number (0 when not set); a PLL pseudo
// kind's is the int parameter of its time-data number, in picoseconds.
class FSAC_DELAY_CHAIN_UTIL_BODY : public suite::LEDGER_OBJECT {
public:
    explicit FSAC_DELAY_CHAIN_UTIL_BODY(int family);
    int get_family() const { return m_family; }
    // ---- delay chains ----
    bool is_fake_pll_enum(std::uint32_t kind) const;
    // The time-data parameter of a PLL pseudo kind; 0 for any other kind.
    std::uint32_t convert_fake_uint_enum_to_time_enum(std::uint32_t kind) const;
    std::uint32_t get_delay_chain_setting_for_time_data(const CDB_ATOM_NODE* atom, std::uint32_t time_param) const;
    bool set_delay_chain_time_value_on_atom(const CDB_ATOM_NODE* atom, std::uint32_t time_param, int value);
    std::uint32_t get_delay_chain_unit_value_on_atom(const CDB_ATOM_NODE* atom, std::uint32_t kind) const;
    // False (nothing written) for a null atom or a pad the test kit
    // refuses writes on.
    bool set_delay_chain_uint_value_on_atom(const CDB_ATOM_NODE* atom, std::uint32_t kind, std::uint32_t value);
    // 0 for a kind the family does not offer.
    std::uint32_t get_max_delay_chain_setting(std::uint32_t kind) const;
    // The pad's assignment terminal (else the pad) carries a user assignment
    // of the kind's variable.
    bool has_user_uint_setting(const CDB_ATOM_NODE* atom, std::uint32_t kind) const;
    // DQ membership, from the test kit.
    bool is_dq(const CDB_ATOM_NODE* atom) const;
    // The pad that carries the chains of a pin's buffer or I/O register
    // (cdb_io_pad_of); null for any other atom.
    CDB_ATOM_NODE* get_atom_with_delay_chain_property(CDB_ATOM_NODE* atom, std::uint32_t kind) const;
    // The device-timing model's names of a kind and of a setting
    // (suite/dev/dtm.h): the model's base plus the number; DTM_NONE (all
    // ones) for a number of 65536 or more.
    std::uint32_t translate_delay_chain_from_cga_to_dtm(std::uint32_t kind) const;
    std::uint32_t translate_delay_value(std::uint32_t setting) const;
    // ---- end delay chains ----

private:
    int m_family;
};

// Journal "FSAC_CV_MERGE_RAM_OP_BODY::FSAC_CV_MERGE_RAM_OP_BODY(env|null, <b>)".
class FSAC_CV_MERGE_RAM_OP_BODY : public suite::LEDGER_OBJECT {
public:
    FSAC_CV_MERGE_RAM_OP_BODY(FITCC_ENV* env, bool flag);
    bool get_flag() const { return m_flag; }

private:
    FITCC_ENV* m_env;
    bool m_flag;
};

// The objects made with the environment only; journal "<TYPE>::<TYPE>(env|null)".
class FSAC_CLKBUF_FIX_ATOM_NETLIST : public suite::LEDGER_OBJECT {
public:
    explicit FSAC_CLKBUF_FIX_ATOM_NETLIST(FITCC_ENV* env);

private:
    FITCC_ENV* m_env;
};

class FSAC_GND_LCELL_MANAGER : public suite::LEDGER_OBJECT {
public:
    explicit FSAC_GND_LCELL_MANAGER(FITCC_ENV* env);

private:
    FITCC_ENV* m_env;
};

class FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY : public suite::LEDGER_OBJECT {
public:
    explicit FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY(FITCC_ENV* env);

private:
    FITCC_ENV* m_env;
};

// The environment of the binning operations. Journal "fsac_bin_set_env(env|null)".
void fsac_bin_set_env(FITCC_ENV* env);
FITCC_ENV* fsac_bin_get_env();

// RAM estimator. Init and uninit are journalled; the estimate journals
// "fsac_estimate_num_rams_required(<atoms>)" and answers its script, by
// default the number of RAM atoms in the list (one block each).
void fsac_init_ram_estimator();
void fsac_uninit_ram_estimator();
int fsac_estimate_num_rams_required(const std::list<CDB_ATOM_NODE*>* atoms);

// The RAM enable conversion of the fitter operation library. One instance
// per process, in s_utility (reset by the world); the constructor takes the
// current environment, its design and a netlist modification report table of
// its own, and neither sets s_utility nor installs the object: its maker
// does. The conversions (slots 1-5) are recording: journal
// "FSAC_RAM_ENABLE_CONVERSION_UTIL::<op>(<ram path>)", script of that name,
// default true (do_any_block_rams_need_netlist_updates: false).
// Kept in the ledger as FSAC_RAM_ENABLE_CONVERSION_UTIL.
class FSAC_RAM_ENABLE_CONVERSION_UTIL : public FMAIN_RAM_ENABLE_CONVERSION_UTIL {
public:
    FSAC_RAM_ENABLE_CONVERSION_UTIL();
    ~FSAC_RAM_ENABLE_CONVERSION_UTIL() override;

    bool perform_ram_enable_conversion() override;
    bool do_any_block_rams_need_netlist_updates() override;
    bool do_wren_conversion(CDB_ATOM_NODE* ram) override;
    bool do_rden_conversion(CDB_ATOM_NODE* ram) override;
    bool do_dual_conversion(CDB_ATOM_NODE* ram) override;

    static FSAC_RAM_ENABLE_CONVERSION_UTIL* s_utility;
    static FSAC_RAM_ENABLE_CONVERSION_UTIL* get_utility() { return s_utility; }
    // Deletes the instance (when there is one) and clears s_utility.
    static void destroy_utility();

    FITCC_RDB_TABLE* get_report_table() const { return m_table; }

protected:
    FITCC_ENV* m_env;
    FITCC_DESIGN* m_design;
    FITCC_RDB_TABLE* m_table;
};
