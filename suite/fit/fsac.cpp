/*
 * Prepares a design for the fit. The simple operations only record their call and, where they
 * return a bool, answer a scripted result that defaults to true, leaving the netlist as it is. The
 * chain propagation does real work: it gathers the chain heads, follows the links a subclass
 * supplies, and copies the first locked constraint it finds, widened to whole tiles, to the
 * members that have none. It reads atoms and constraints through the environment and keeps the
 * chains of its latest run.
 */
#include "suite/fit/fsac.h"

#include <set>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

// The call is journalled before the device is looked up, so the entry appears even when there is
// no current device and the result is null.
FITCC_DEVICE* fsac_device_factory_fn(FITCC_ENV* env) {
    suite::record("fsac_device_factory_fn");
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device ? new FITCC_DEVICE(env, device) : nullptr;
}

bool FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work(int operation_type) {
    suite::record("FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work", operation_type);
    return suite::script_bool("FSAC_PROGRAMMABLE_CLOCK_SKEW_OP::work", true);
}

void FSAC_FF_POWER_UP_OP::work(int step) { suite::record("FSAC_FF_POWER_UP_OP::work", step); }

bool FSAC_PRE_FIT_NETLIST_ADJUST_OP::work() {
    return suite::record_bool("FSAC_PRE_FIT_NETLIST_ADJUST_OP::work", true);
}

bool FSAC_GLOBAL_ASGN_OP::work() {
    return suite::record_bool("FSAC_GLOBAL_ASGN_OP::work", true);
}

bool FSAC_METASTABLE_FF_CONVERSION_OP::work() {
    return suite::record_bool("FSAC_METASTABLE_FF_CONVERSION_OP::work", true);
}

bool FSAC_NETLIST_CHECK_OP::netlist_is_ok() {
    return suite::record_bool("FSAC_NETLIST_CHECK_OP::netlist_is_ok", true);
}

FSAC_LUT_RAM_CONVERSION_UTIL::FSAC_LUT_RAM_CONVERSION_UTIL(FITCC_ENV* env) : m_env(env) {
    suite::ledger_add("FSAC_LUT_RAM_CONVERSION_UTIL", this);
    suite::record("FSAC_LUT_RAM_CONVERSION_UTIL::FSAC_LUT_RAM_CONVERSION_UTIL");
}

// The ledger name must match the one the constructor used, or the entry added there would not be
// the one removed.
FSAC_LUT_RAM_CONVERSION_UTIL::~FSAC_LUT_RAM_CONVERSION_UTIL() {
    suite::ledger_remove("FSAC_LUT_RAM_CONVERSION_UTIL", this);
    suite::record("FSAC_LUT_RAM_CONVERSION_UTIL::~FSAC_LUT_RAM_CONVERSION_UTIL");
}

bool FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks() {
    return suite::record_bool("FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks", true);
}

// ---- Chain location propagation ------------------------------------------------

FSAC_CHAIN_LOC_PROPAGATE_OP::FSAC_CHAIN_LOC_PROPAGATE_OP(FITCC_ENV* env) : m_env(env) {}

FSAC_CHAIN_LOC_PROPAGATE_OP::~FSAC_CHAIN_LOC_PROPAGATE_OP() = default;

namespace {

// The tile box a constraint confines an atom to.
FMAIN_LOCKED_CONSTRAINT tile_box(const FMAIN_LOCKED_CONSTRAINT& c) {
    // Works on a copy, so source and the other fields carry over. An exact lock at x 3, y 5
    // becomes the box 3..3 by 5..5; a constraint that is already a box keeps its corners.
    FMAIN_LOCKED_CONSTRAINT box = c;
    box.exact = false;
    // One member's sub position must not be handed on to its neighbours, so only the tiles remain.
    box.sub = -1;
    if (c.exact) {
        box.x2 = c.x;
        box.y2 = c.y;
    }
    box.propagated = true;
    return box;
}

// Both sides go through tile_box first, so an exact lock at (3, 5) agrees with a box 3..3 by 5..5,
// and a difference in sub or source is no conflict.
bool same_tiles(const FMAIN_LOCKED_CONSTRAINT& a, const FMAIN_LOCKED_CONSTRAINT& b) {
    const FMAIN_LOCKED_CONSTRAINT ta = tile_box(a), tb = tile_box(b);
    return ta.x == tb.x && ta.y == tb.y && ta.x2 == tb.x2 && ta.y2 == tb.y2;
}

}  // namespace

bool FSAC_CHAIN_LOC_PROPAGATE_OP::work() {
    suite::record("FSAC_CHAIN_LOC_PROPAGATE_OP::work");
    // Cleared before the early return, so get_chains() does not show an earlier run's chains when
    // there is no netlist or design.
    m_chains.clear();
    CDB_ATOM_NETLIST* netlist = m_env ? m_env->get_atom_netlist() : nullptr;
    FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    if (netlist == nullptr || design == nullptr) return true;

    std::vector<CDB_ATOM_NODE*> heads;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (is_chain_head(atom)) heads.push_back(atom);

    bool ok = true;
    // Shared by all heads: it ends a looping chain and gives each atom to one chain at most. With
    // links 1-2-3 and 4-2, head 1 takes 1, 2 and 3; head 4 then stops at 2 and, being alone, is
    // dropped.
    std::set<std::uint32_t> seen;
    for (CDB_ATOM_NODE* head : heads) {
        std::vector<CDB_ATOM_NODE*> chain;
        for (CDB_ATOM_NODE* atom = head; atom != nullptr && seen.insert(atom->get_id()).second;
             atom = get_next_in_chain(atom))
            chain.push_back(atom);
        if (chain.size() < 2) continue;

        std::vector<std::uint32_t> ids;
        std::string entry = "FSAC_CHAIN_LOC_PROPAGATE_OP::chain(";
        for (std::size_t i = 0; i < chain.size(); ++i) {
            ids.push_back(chain[i]->get_id());
            entry += (i ? ", " : "") + chain[i]->get_string_hpath();
        }
        suite::journal_add(entry + ")");
        m_chains.push_back(ids);

        // The members' constraints must agree on the tiles.
        const FMAIN_LOCKED_CONSTRAINT* first = nullptr;
        // Comparing with the first constraint alone is enough, because two members that both match
        // its four coordinates also match each other.
        bool conflict = false;
        for (CDB_ATOM_NODE* atom : chain) {
            const FMAIN_LOCATION_CONSTRAINT* lc = design->get_atom_location_constraint(atom->get_id());
            const FMAIN_LOCKED_CONSTRAINT* locked = lc ? lc->get_locked_constraint() : nullptr;
            if (locked == nullptr) continue;
            if (first == nullptr)
                first = locked;
            else if (!same_tiles(*first, *locked))
                conflict = true;
        }
        // With no locked member there is nothing to spread, and this is no failure.
        if (first == nullptr) continue;
        if (conflict) {
            msg_local_debug("SUITE", 2, "chain at %s has conflicting location constraints\n",
                            head->get_string_hpath().c_str());
            // Only this chain is left alone; the remaining ones are still propagated.
            ok = false;
            continue;
        }
        // Copied before the loop, since first points into the design's constraints and the loop
        // changes those.
        const FMAIN_LOCKED_CONSTRAINT box = tile_box(*first);
        for (CDB_ATOM_NODE* atom : chain) {
            const FMAIN_LOCATION_CONSTRAINT* lc = design->get_atom_location_constraint(atom->get_id());
            // Members with a lock of their own keep it, even an exact one that is narrower than
            // the box.
            if (lc == nullptr || !lc->has_locked_constraint())
                design->get_or_create_atom_location_constraint(atom->get_id())->set_locked_constraint(box);
        }
    }
    return ok;
}
