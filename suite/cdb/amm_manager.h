#pragma once
// The atom-modification library's manager: it makes the utilities through
// which the ECO engine changes the netlist of the current fitter
// environment.
class AMM_ATOM_MOD_UTILITY;
class FITCC_RDB_TABLE;

class AMM_ATOM_MOD_MANAGER {
public:
    // The manager (one per world); the flag is the outside library's
    // option, journalled only: "AMM_ATOM_MOD_MANAGER::get(<b>)".
    static AMM_ATOM_MOD_MANAGER* get(bool flag);
    // A utility over the current environment's netlist for the algorithm
    // and report table (null: none); the caller owns it. Null without an
    // environment. Journal
    // "AMM_ATOM_MOD_MANAGER::create_atom_mod_utility(<algorithm>, <table|null>)".
    AMM_ATOM_MOD_UTILITY* create_atom_mod_utility(int algorithm, FITCC_RDB_TABLE* table);
};
