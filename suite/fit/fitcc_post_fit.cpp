/*
 * Journals the post-fit steps and manages the lifetimes of the utilities behind them. One
 * FITCC_POST_FIT_STATE per world holds everything: the partial-reconfiguration utility and the pin
 * watch live inside it and are shown or hidden by flags, while the ASD utility is allocated on
 * first use and owned through a pointer. The accessors return null when a utility is absent, so
 * callers must check. Only the partition box query reads the design database.
 */
#include "suite/fit/fitcc_post_fit.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"

// The one place that deletes the ASD utility, shared by destroy and the slot's destructor. A null
// pointer is fine, as delete ignores it.
struct FITCC_ASD_UTILITY_DELETER {
    static void run(FITCC_ASD_UTILITY* utility) { delete utility; }
};

namespace suite {

namespace {

// Wraps the state so that dropping the slot also frees an ASD utility that was never destroyed.
struct POST_FIT_SLOT {
    FITCC_POST_FIT_STATE state;
    // A utility still live at a world reset was reported as a leak by then.
    ~POST_FIT_SLOT() { FITCC_ASD_UTILITY_DELETER::run(state.asd_utility); }
};

}  // namespace

FITCC_POST_FIT_STATE& fitcc_post_fit_state() { return world_slot<POST_FIT_SLOT>().state; }

}  // namespace suite

// ---- partition boxes ----
bool FITCC_KHD_PR_UTILITY::is_pr_partition_box(const CDB_ATOM_NODE* box) const {
    // The root may be missing, and so may its design; either case ends in false, as does a null
    // box.
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    if (box == nullptr || design == nullptr) return false;
    // The first partition whose box is this atom decides the answer. A box that belongs to no
    // partition gives false.
    for (const KHD_PARTITION* partition : design->get_partitions())
        if (partition->get_box() == box) return partition->is_pr();
    return false;
}
// ---- end partition boxes ----

FITCC_KHD_PR_UTILITY* FITCC_KHD_PR_UTILITY::get_existing_instance() {
    suite::FITCC_POST_FIT_STATE& st = suite::fitcc_post_fit_state();
    // Never creates anything, unlike get_new_instance. The object belongs to the state, so callers
    // must not delete it.
    return st.pr_utility_present ? &st.pr_utility : nullptr;
}

void FITCC_KHD_PR_UTILITY::destroy_instance() {
    suite::record("FITCC_KHD_PR_UTILITY::destroy_instance");
    // Only the flag is cleared. The object stays in the state until get_new_instance resets it,
    // and calling this twice does no more than add a journal entry.
    suite::fitcc_post_fit_state().pr_utility_present = false;
}

FITCC_KHD_PR_UTILITY* FITCC_KHD_PR_UTILITY::get_new_instance() {
    suite::record("FITCC_KHD_PR_UTILITY::get_new_instance");
    suite::FITCC_POST_FIT_STATE& st = suite::fitcc_post_fit_state();
    // Resets the object in place instead of allocating one, so a pointer obtained earlier refers
    // to the same, now fresh, utility.
    st.pr_utility = FITCC_KHD_PR_UTILITY();
    st.pr_utility_present = true;
    return &st.pr_utility;
}

void FITCC_KHD_PR_UTILITY::post_fit_verify_region_contents() {
    suite::record("FITCC_KHD_PR_UTILITY::post_fit_verify_region_contents");
}
void FITCC_KHD_PR_UTILITY::post_fit_update_partition_boundaries() {
    suite::record("FITCC_KHD_PR_UTILITY::post_fit_update_partition_boundaries");
}
void FITCC_KHD_PR_UTILITY::post_fit_record_static_routing() {
    suite::record("FITCC_KHD_PR_UTILITY::post_fit_record_static_routing");
}
void FITCC_KHD_PR_UTILITY::post_fit_save_partition_info() {
    suite::record("FITCC_KHD_PR_UTILITY::post_fit_save_partition_info");
}
void FITCC_KHD_PR_UTILITY::post_fit_write_region_report() {
    suite::record("FITCC_KHD_PR_UTILITY::post_fit_write_region_report");
}
// The eco_ steps have journal names of their own, so a journal shows which of the two flows ran.
// This code does not enforce an order within either.
void FITCC_KHD_PR_UTILITY::eco_verify_region_contents() {
    suite::record("FITCC_KHD_PR_UTILITY::eco_verify_region_contents");
}
void FITCC_KHD_PR_UTILITY::eco_update_partition_boundaries() {
    suite::record("FITCC_KHD_PR_UTILITY::eco_update_partition_boundaries");
}
void FITCC_KHD_PR_UTILITY::eco_record_static_routing() {
    suite::record("FITCC_KHD_PR_UTILITY::eco_record_static_routing");
}
void FITCC_KHD_PR_UTILITY::eco_save_partition_info() {
    suite::record("FITCC_KHD_PR_UTILITY::eco_save_partition_info");
}

void FITCC_DESIGN_HASH_UTILITY::apply_design_hash() { suite::record("FITCC_DESIGN_HASH_UTILITY::apply_design_hash"); }

FITCC_ASD_UTILITY* FITCC_ASD_UTILITY::get_instance() {
    suite::FITCC_POST_FIT_STATE& st = suite::fitcc_post_fit_state();
    // Tested before the existing pointer, so turning availability off hides a live utility without
    // freeing it.
    if (!st.asd_utility_available) return nullptr;
    // Created on the first request only, and the journal entry is made only then; later calls
    // return the same object silently.
    if (st.asd_utility == nullptr) {
        st.asd_utility = new FITCC_ASD_UTILITY();
        // Must be paired with the ledger_remove in destroy, or the utility stays listed as live.
        suite::ledger_add("FITCC_ASD_UTILITY", st.asd_utility);
        suite::record("FITCC_ASD_UTILITY::get_instance");
    }
    return st.asd_utility;
}

void FITCC_ASD_UTILITY::destroy() {
    // Journalled before the null test, so a call with nothing to destroy still leaves an entry.
    suite::record("FITCC_ASD_UTILITY::destroy");
    suite::FITCC_POST_FIT_STATE& st = suite::fitcc_post_fit_state();
    if (st.asd_utility == nullptr) return;
    suite::ledger_remove("FITCC_ASD_UTILITY", st.asd_utility);
    FITCC_ASD_UTILITY_DELETER::run(st.asd_utility);
    // Without this reset the next get_instance would return a dangling pointer and the slot's
    // destructor would delete the object a second time.
    st.asd_utility = nullptr;
}

void FITCC_ASD_UTILITY::begin_post_fit_update() { suite::record("FITCC_ASD_UTILITY::begin_post_fit_update"); }
void FITCC_ASD_UTILITY::end_post_fit_update() { suite::record("FITCC_ASD_UTILITY::end_post_fit_update"); }

void FITCC_PINWATCH::update_oterm_hdb_instance_tappable_flags() {
    suite::record("FITCC_PINWATCH::update_oterm_hdb_instance_tappable_flags");
}
bool FITCC_PINWATCH::is_save_to_database() const {
    // The stored flag is the default answer; a script of this name takes precedence over it.
    return suite::record_bool("FITCC_PINWATCH::is_save_to_database",
                              suite::fitcc_post_fit_state().pinwatch_save_to_database);
}
void FITCC_PINWATCH::save_pinwatch_required_info() { suite::record("FITCC_PINWATCH::save_pinwatch_required_info"); }

// ---- FITCC_ENV, FITCC_DESIGN and checker members -------------------------------

FITCC_PINWATCH* FITCC_ENV::get_pinwatch() const {
    suite::FITCC_POST_FIT_STATE& st = suite::fitcc_post_fit_state();
    // Points into the shared state, so the pin watch is not the caller's to delete.
    return st.pinwatch_present ? &st.pinwatch : nullptr;
}

void FITCC_DESIGN::load_basic_atom_information() {
    suite::record("FITCC_DESIGN::load_basic_atom_information");
    // The id lookup is rebuilt from the netlists on its next use.
    m_netlists.clear();
}

// Journals the step only; unlike load_basic_atom_information, it leaves m_netlists alone.
void FITCC_DESIGN::set_post_fit_atom_bit_info() { suite::record("FITCC_DESIGN::set_post_fit_atom_bit_info"); }

void FITCC_ATOM_MOD_DRC::verify_dont_touch() { suite::record("FITCC_ATOM_MOD_DRC::verify_dont_touch"); }
