#pragma once
// Fitter common library: the utilities the end of a fit reports to — the
// partial-reconfiguration utility, the design-hash utility, the ASD
// utility and the pin-routing debug feature (pin-watch). Recording: every
// operation journals "<TYPE>::<op>(<args>)"; the bool ones answer the
// script of that name. Their presence lives in one world state
// (suite::fitcc_post_fit_state()) that tests change.
#include <cstdint>

class CDB_ATOM_NODE;

// Partial-reconfiguration utility: one per process, present unless a test
// removes it.
class FITCC_KHD_PR_UTILITY {
public:
    // Null when a test removed it.
    static FITCC_KHD_PR_UTILITY* get_existing_instance();
    // Drops the utility and makes a new one (journalled by name); the new
    // one is the one get_existing_instance answers.
    static void destroy_instance();
    static FITCC_KHD_PR_UTILITY* get_new_instance();

    // The hooks of the end of a fit; a fit calls all five, in this order.
    void post_fit_verify_region_contents();
    void post_fit_update_partition_boundaries();
    void post_fit_record_static_routing();
    void post_fit_save_partition_info();
    void post_fit_write_region_report();
    // The finishing operations of a final ECO commit; it calls all four,
    // in this order.
    void eco_verify_region_contents();
    void eco_update_partition_boundaries();
    void eco_record_static_routing();
    void eco_save_partition_info();
    // ---- partition boxes ----
    // Whether the box holds a partial-reconfiguration partition of the
    // current design (KHD_PARTITION::is_pr). Behaving; not journalled.
    bool is_pr_partition_box(const CDB_ATOM_NODE* box) const;
    // ---- end partition boxes ----
    // ---- regions of routing elements (suite/fit/fitcc_pr_region.cpp) ----
    // The partial-reconfiguration region of a routing gid: 0 for all unless
    // the setting suite_pr_region_boundary_x (a column) splits the device,
    // then 1 for elements at or right of that column.
    int get_region_of_gid(std::uint32_t gid) const;
    // ---- end regions of routing elements ----
};

class FITCC_DESIGN_HASH_UTILITY {
public:
    // Stamps the fitted design with its hash. Journal
    // "FITCC_DESIGN_HASH_UTILITY::apply_design_hash()".
    static void apply_design_hash();
};

// The ASD utility: made by get_instance on first use (ledger type
// "FITCC_ASD_UTILITY"), deleted by destroy(); get_instance answers null
// while a test has it unavailable.
class FITCC_ASD_UTILITY {
public:
    static FITCC_ASD_UTILITY* get_instance();
    // Deletes the instance when there is one.
    static void destroy();

    // Hooks around the post-fit bookkeeping of power tiles.
    void begin_post_fit_update();
    void end_post_fit_update();

private:
    FITCC_ASD_UTILITY() = default;
    ~FITCC_ASD_UTILITY() = default;
    friend struct FITCC_ASD_UTILITY_DELETER;
};

// The pin-routing debug feature of a fit (FITCC_ENV::get_pinwatch()).
class FITCC_PINWATCH {
public:
    void update_oterm_hdb_instance_tappable_flags();
    // Script "FITCC_PINWATCH::is_save_to_database", default the state's
    // save_to_database.
    bool is_save_to_database() const;
    void save_pinwatch_required_info();
};

namespace suite {

struct FITCC_POST_FIT_STATE {
    FITCC_KHD_PR_UTILITY pr_utility;
    bool pr_utility_present = true;
    // While false, FITCC_ASD_UTILITY::get_instance() answers null.
    bool asd_utility_available = true;
    FITCC_ASD_UTILITY* asd_utility = nullptr;
    // The pin-watch feature is off unless a test switches it on.
    bool pinwatch_present = false;
    bool pinwatch_save_to_database = false;
    FITCC_PINWATCH pinwatch;
};
FITCC_POST_FIT_STATE& fitcc_post_fit_state();

}  // namespace suite
