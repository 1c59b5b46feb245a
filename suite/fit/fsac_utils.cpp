/*
 * Journals calls on the fitter's utility objects and answers them from a script or a default, so
 * the RAM conversions change no netlist here. The plain utility classes hand their type name and
 * printed arguments to the ledger base, which is why environment pointers are reduced to "env" or
 * "null". The binning environment lives in a world slot, while the conversion utility hangs on a
 * static pointer that needs its own reset.
 */
#include "suite/fit/fsac_utils.h"

#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_utils.h"

FSAC_RAM_ENABLE_CONVERSION_UTIL* FSAC_RAM_ENABLE_CONVERSION_UTIL::s_utility = nullptr;

namespace {

// s_utility is a plain static outside the world slots, so without this callback it would keep its
// value across a world reset. The callback only clears the pointer and deletes nothing.
struct RESET_HOOK {
    RESET_HOOK() {
        suite::on_world_reset([] { FSAC_RAM_ENABLE_CONVERSION_UTIL::s_utility = nullptr; });
    }
} reset_hook;

struct FSAC_UTILS_STATE {
    FITCC_ENV* bin_env = nullptr;
};

const char* env_arg(const FITCC_ENV* env) { return env ? "env" : "null"; }

std::string path_of(const CDB_ATOM_NODE* atom) { return atom ? atom->get_string_hpath() : std::string("null"); }

}  // namespace

FSAC_DELAY_CHAIN_UTIL_BODY::FSAC_DELAY_CHAIN_UTIL_BODY(int family)
    : LEDGER_OBJECT("FSAC_DELAY_CHAIN_UTIL_BODY", std::to_string(family)), m_family(family) {}

// The std::string around env_arg is needed because two const char pointers cannot be added. A null
// env with a true flag gives "null, true".
FSAC_CV_MERGE_RAM_OP_BODY::FSAC_CV_MERGE_RAM_OP_BODY(FITCC_ENV* env, bool flag)
    : LEDGER_OBJECT("FSAC_CV_MERGE_RAM_OP_BODY", std::string(env_arg(env)) + (flag ? ", true" : ", false")),
      m_env(env), m_flag(flag) {}

FSAC_CLKBUF_FIX_ATOM_NETLIST::FSAC_CLKBUF_FIX_ATOM_NETLIST(FITCC_ENV* env)
    : LEDGER_OBJECT("FSAC_CLKBUF_FIX_ATOM_NETLIST", env_arg(env)), m_env(env) {}

FSAC_GND_LCELL_MANAGER::FSAC_GND_LCELL_MANAGER(FITCC_ENV* env)
    : LEDGER_OBJECT("FSAC_GND_LCELL_MANAGER", env_arg(env)), m_env(env) {}

FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY::FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY(FITCC_ENV* env)
    : LEDGER_OBJECT("FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY", env_arg(env)), m_env(env) {}

void fsac_bin_set_env(FITCC_ENV* env) {
    suite::record("fsac_bin_set_env", env_arg(env));
    suite::world_slot<FSAC_UTILS_STATE>().bin_env = env;
}

FITCC_ENV* fsac_bin_get_env() { return suite::world_slot<FSAC_UTILS_STATE>().bin_env; }

void fsac_init_ram_estimator() { suite::record("fsac_init_ram_estimator"); }

void fsac_uninit_ram_estimator() { suite::record("fsac_uninit_ram_estimator"); }

int fsac_estimate_num_rams_required(const std::list<CDB_ATOM_NODE*>* atoms) {
    std::string names;
    int rams = 0;
    if (atoms != nullptr)
        for (const CDB_ATOM_NODE* atom : *atoms) {
            names += (names.empty() ? "" : ", ") + path_of(atom);
            // A null entry is journalled as "null" but counts as no RAM: a RAM, a null and a
            // flip-flop give 1.
            rams += atom != nullptr && atom->is_ram() ? 1 : 0;
        }
    suite::record("fsac_estimate_num_rams_required", names);
    // The count is only the default answer; a null or empty list offers 0.
    return static_cast<int>(suite::script_int("fsac_estimate_num_rams_required", rams));
}

// ---- RAM enable conversion -------------------------------------------------------

FSAC_RAM_ENABLE_CONVERSION_UTIL::FSAC_RAM_ENABLE_CONVERSION_UTIL()
    : m_env(FITCC_ENV::get_env()), m_design(m_env ? m_env->get_design() : nullptr), m_table(new FITCC_RDB_TABLE()) {
    // The installed pointer is the fitter main library's base.
    suite::ledger_add("FSAC_RAM_ENABLE_CONVERSION_UTIL", static_cast<FMAIN_RAM_ENABLE_CONVERSION_UTIL*>(this));
    suite::record("FSAC_RAM_ENABLE_CONVERSION_UTIL::FSAC_RAM_ENABLE_CONVERSION_UTIL");
}

FSAC_RAM_ENABLE_CONVERSION_UTIL::~FSAC_RAM_ENABLE_CONVERSION_UTIL() {
    delete m_table;
    // The cast repeats the constructor's, so the ledger is given the same base pointer that was
    // added.
    suite::ledger_remove("FSAC_RAM_ENABLE_CONVERSION_UTIL", static_cast<FMAIN_RAM_ENABLE_CONVERSION_UTIL*>(this));
    suite::record("FSAC_RAM_ENABLE_CONVERSION_UTIL::~FSAC_RAM_ENABLE_CONVERSION_UTIL");
    // Only the installed instance clears the pointer; destroying another one leaves s_utility as
    // it is.
    if (s_utility == this) s_utility = nullptr;
}

void FSAC_RAM_ENABLE_CONVERSION_UTIL::destroy_utility() {
    suite::record("FSAC_RAM_ENABLE_CONVERSION_UTIL::destroy_utility");
    // With no instance the delete does nothing, though the call is still journalled. Otherwise the
    // destructor frees the report table and leaves the ledger.
    delete s_utility;
    s_utility = nullptr;
}

bool FSAC_RAM_ENABLE_CONVERSION_UTIL::perform_ram_enable_conversion() {
    return suite::record_bool("FSAC_RAM_ENABLE_CONVERSION_UTIL::perform_ram_enable_conversion", true);
}

bool FSAC_RAM_ENABLE_CONVERSION_UTIL::do_any_block_rams_need_netlist_updates() {
    return suite::record_bool("FSAC_RAM_ENABLE_CONVERSION_UTIL::do_any_block_rams_need_netlist_updates", false);
}

// The atom is used only for its path in the journal, so a null one is accepted.
bool FSAC_RAM_ENABLE_CONVERSION_UTIL::do_wren_conversion(CDB_ATOM_NODE* ram) {
    return suite::record_bool("FSAC_RAM_ENABLE_CONVERSION_UTIL::do_wren_conversion", true, path_of(ram));
}

bool FSAC_RAM_ENABLE_CONVERSION_UTIL::do_rden_conversion(CDB_ATOM_NODE* ram) {
    return suite::record_bool("FSAC_RAM_ENABLE_CONVERSION_UTIL::do_rden_conversion", true, path_of(ram));
}

bool FSAC_RAM_ENABLE_CONVERSION_UTIL::do_dual_conversion(CDB_ATOM_NODE* ram) {
    return suite::record_bool("FSAC_RAM_ENABLE_CONVERSION_UTIL::do_dual_conversion", true, path_of(ram));
}
