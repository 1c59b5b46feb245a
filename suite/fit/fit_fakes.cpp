/*
 * Stands in for fitter library operations by journalling each call and returning a scripted
 * result, true by default. The resynthesis run also puts its settings into the entry, and the
 * packing check object enters itself in the ledger for as long as it lives.
 */
#include "suite/fit/fit_fakes.h"

#include <sstream>
#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cfg/cfg.h"

namespace {

// Settings of the physical resynthesis library that its journal entry shows.
const char* const BSYN_SETTINGS[] = {
    "bsyn_irtm",
    "bsyn_lut_rot",
    "bsyn_pr_resyn",
    "bsyn_wirelut_removal",
    "bsyn_run_post_route_velp_flow",
    "bsyn_post_route_velp_tricks",
    "bsyn_run_post_route_skewopt",
    "set_bsyn_remove_wirelut_setup_guard",
    "bsyn_remove_wirelut_setup_guard",
    "set_bsyn_remove_wirelut_hold_guard",
    "bsyn_remove_wirelut_hold_guard",
};

}  // namespace

bool bsyn(BSYN_STRATEGY_TYPE strategy) {
    std::ostringstream entry;
    entry << "bsyn(" << static_cast<int>(strategy);
    for (const char* name : BSYN_SETTINGS) {
        std::string value;
        // Settings that are not set leave no trace in the entry: strategy 2 with only bsyn_irtm
        // set to on gives "bsyn(2, bsyn_irtm=on)".
        if (suite::cfg_lookup(name, &value)) entry << ", " << name << '=' << value;
    }
    entry << ')';
    suite::journal_add(entry.str());
    return suite::script_bool("bsyn", true);
}

bool FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work() {
    return suite::record_bool("FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work", true);
}

bool FSAC_RAM_DUP_DATA_OP::work() {
    return suite::record_bool("FSAC_RAM_DUP_DATA_OP::work", true);
}

FSAC_RAM_PACKING_CHECK_BODY::FSAC_RAM_PACKING_CHECK_BODY(FITCC_ENV* env) : m_env(env) {
    // The destructor removes the entry by the same name and address, so the two calls must stay
    // matched.
    suite::ledger_add("FSAC_RAM_PACKING_CHECK_BODY", this);
    suite::record("FSAC_RAM_PACKING_CHECK_BODY::FSAC_RAM_PACKING_CHECK_BODY");
}

FSAC_RAM_PACKING_CHECK_BODY::~FSAC_RAM_PACKING_CHECK_BODY() {
    suite::ledger_remove("FSAC_RAM_PACKING_CHECK_BODY", this);
    suite::record("FSAC_RAM_PACKING_CHECK_BODY::~FSAC_RAM_PACKING_CHECK_BODY");
}
