#pragma once
// The ALM legality library's check of one ALE: an engine for a base family
// and base device (LALE_ENGINE::create, lale.h), the arguments holding the
// atoms of one ALE by their LUT and register places, and the result with
// its legal flag (LALE_ENGINE::run). The verdict is the ALE rule of lale.h,
// the one the placer, the fit check and the netlist change library apply,
// over the block type the ALE's atoms stand in. Arguments and results are
// made by the caller or by run and deleted by the caller; they are kept in
// the ledger meanwhile but not journalled (the design checks make one of
// each per ALE).
#include <cstdint>
#include <string>

#include "suite/legal/lale.h"

class A2C_INTERFACE;

// Options of the arguments. The stand-in judges the atoms at the places
// given and tries no others whatever is set; the options are kept and read
// back.
enum LALE_BR_OPTION : std::uint32_t {
    LALE_BR_OPTION_PLACED_ATOMS = 0,  // the places are the atoms' final ones
    LALE_BR_OPTION_NO_REPACKING = 1,  // judge the places given, try no others
    LALE_BR_OPTION_COUNT
};

class LALE_BR_ARGS {
public:
    // An ALE of `sites` places; only the ALE's six are known (another count
    // is the internal error "sites == LALE_ENGINE::SITES", SUITE).
    explicit LALE_BR_ARGS(int sites);
    virtual ~LALE_BR_ARGS();
    LALE_BR_ARGS(const LALE_BR_ARGS&) = delete;
    LALE_BR_ARGS& operator=(const LALE_BR_ARGS&) = delete;

    void set_option(LALE_BR_OPTION option, bool on);
    bool get_option(LALE_BR_OPTION option) const;

    // A LUT at LUT index 0 or 1 (places 0 and 3), a register at register
    // index 0..3 (places 1, 2, 4, 5). Another index is the internal error
    // "lut index" or "ff index" (SUITE). A place given twice keeps the
    // first atom and makes the ALE illegal.
    void add_lut_node(const CDB_ATOM_NODE* atom, int index);
    void add_ff_node(const CDB_ATOM_NODE* atom, int index);
    // What the atom-to-cluster store says of the atoms (terminal mappings):
    // the stand-in's rules give each signal its pin themselves and read none
    // of it; the call is kept (was_populated_from_a2c).
    void populate_from_a2c(const A2C_INTERFACE* a2c);
    bool was_populated_from_a2c() const { return m_populated; }

    // The atom at place 0..5 (null when free or out of range).
    const CDB_ATOM_NODE* get_atom(int place) const;
    // A place that was given two atoms, -1 when none.
    int get_doubled_place() const { return m_doubled; }

private:
    void put(const CDB_ATOM_NODE* atom, int place);

    const CDB_ATOM_NODE* m_atoms[LALE_ENGINE::SITES] = {};
    bool m_options[LALE_BR_OPTION_COUNT] = {};
    bool m_populated = false;
    int m_doubled = -1;
};

class LALE_BR_RESULT {
public:
    LALE_BR_RESULT(LBLK_RULE rule, std::string reason);
    virtual ~LALE_BR_RESULT();
    LALE_BR_RESULT(const LALE_BR_RESULT&) = delete;
    LALE_BR_RESULT& operator=(const LALE_BR_RESULT&) = delete;

    bool is_legal() const { return m_rule == LBLK_RULE::NONE; }
    LBLK_RULE get_rule() const { return m_rule; }
    // Why it is illegal ("" when legal).
    const std::string& get_reason() const { return m_reason; }

private:
    LBLK_RULE m_rule;
    std::string m_reason;
};
