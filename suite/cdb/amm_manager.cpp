/*
 * Creates atom-modification utilities over the atom netlist of the current fitter environment:
 * callers fetch the manager of the world with get, then ask it for a utility, and get null while
 * there is no environment or no netlist.
 */
#include "suite/cdb/amm_manager.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/amm.h"
#include "suite/fit/fitcc.h"

AMM_ATOM_MOD_MANAGER* AMM_ATOM_MOD_MANAGER::get(bool flag) {
    suite::record("AMM_ATOM_MOD_MANAGER::get", flag);
    return &suite::world_slot<AMM_ATOM_MOD_MANAGER>();
}

AMM_ATOM_MOD_UTILITY* AMM_ATOM_MOD_MANAGER::create_atom_mod_utility(int algorithm, FITCC_RDB_TABLE* table) {
    suite::record("AMM_ATOM_MOD_MANAGER::create_atom_mod_utility", algorithm, table ? "table" : "null");
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr || env->get_atom_netlist() == nullptr) return nullptr;
    return new AMM_ATOM_MOD_UTILITY(env->get_atom_netlist(), algorithm, table);
}
