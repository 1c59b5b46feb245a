/*
 * Decides whether intermediate results of the fitter are committed, and answers questions about
 * the state of the current design. The decision runs through a fixed list of rules in which the
 * first one that holds gives both the answer and the reason text; snapshot_commit_message
 * announces it, and fdrgn_write_intermediate_snapshot keeps the first result for the rest of the
 * process. The remaining functions look at the current design afresh on each call, so their
 * answers can change while the stages run.
 */
#include "fitter/fdrgn/fdrgn_snapshot.h"

#include <sstream>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen_run.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"

namespace {

// Boolean project assignments.
const int ASSIGNMENT_VELA_RETIMER_FAST_FORWARD = 1186;
const int ASSIGNMENT_FORMAL_VERIFICATION = 628;
const int ASSIGNMENT_ENABLE_INTERMEDIATE_SNAPSHOTS = 1173;

// An assignment that forces the commit when it is on, with the text shown to the user as the
// reason.
struct REASON {
    int assignment;
    const char* text;
};

// The order decides which reason is shown: with both assignments on, the first entry is named.
const REASON REASONS[] = {
    {ASSIGNMENT_VELA_RETIMER_FAST_FORWARD, "Vela-Retimer Fast Forward analysis is being enabled"},
    {ASSIGNMENT_FORMAL_VERIFICATION, "Formal Verification support is being enabled"},
};

const char* const STAGE_SWITCHES[] = {"--plan", "--place", "--route", "--retime", "--final", "--fastforward"};

bool assignment_is_on(const HDB_SECTION* options, int variable) {
    // Without settings each assignment counts as off, which is what a run without a current design
    // gets.
    if (options == nullptr) return false;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(options, variable, true);
    return option && option->get_value();
}

// A switch counts only as a whole argument, so that a project path such as
// "/work/--place" does not make the run look stage-by-stage.
bool has_stage_switch(const std::string& command_line) {
    std::istringstream words(command_line);
    std::string word;
    // Splitting at white space leaves whole words to compare, so "--place" matches but
    // "--placement" and "--place=1" do not.
    while (words >> word)
        for (const char* s : STAGE_SWITCHES)
            if (word == s) return true;
    return false;
}

KHD_DESIGN* current_design() {
    KHD_ROOT* root = KHD_ROOT::get();
    return root ? root->get_design("") : nullptr;
}

}  // namespace

FDRGN_SNAPSHOT_DECISION snapshot_commit_reason(const HDB_SECTION* options) {
    // The assignment made for this purpose is tested last, so when another rule holds as well, the
    // message names that other rule.
    for (const REASON& r : REASONS)
        if (assignment_is_on(options, r.assignment)) return {true, r.text};
    if (RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow()) return {true, "Rapid Recompile is being enabled"};
    if (cfg_is_on("fit2_force_intermediate_snapshot_write", false)) return {true, "it is enabled by internal ini"};
    if (assignment_is_on(options, ASSIGNMENT_ENABLE_INTERMEDIATE_SNAPSHOTS))
        return {true, "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is enabled"};
    return {false, "ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is disabled"};
}

FDRGN_SNAPSHOT_DECISION snapshot_commit_message(const HDB_SECTION* options, const std::string& command_line) {
    FDRGN_SNAPSHOT_DECISION decision = snapshot_commit_reason(options);
    if (decision.first)
        fdrgn_post_msg(fdrgn_intermediate_fit_snapshot_msg("be committed", decision.second));
    else if (!has_stage_switch(command_line))
        fdrgn_post_msg(fdrgn_intermediate_fit_snapshot_msg("not be committed", decision.second));
    return decision;
}

bool fdrgn_write_intermediate_snapshot(std::string* reason) {
    KHD_DESIGN* design = current_design();
    const HDB_SECTION* options = design ? design->get_current_settings()->get_option_interface() : nullptr;
    const std::string command_line = gen_get_command_line();
    // The static is initialised by the first call only, so the message is posted once and later
    // calls return the same answer even if the design or its settings have changed since.
    static const FDRGN_SNAPSHOT_DECISION decision = snapshot_commit_message(options, command_line);
    if (reason != nullptr) *reason = decision.second;
    return decision.first;
}

KHD_SNAPSHOT fdrgn_get_current_snapshot() {
    KHD_SNAPSHOT snapshot;
    // Needs a current design: unlike the other queries here, this one has no answer for a run
    // without one.
    snapshot.from_string(current_design()->get_current_settings()->get_path().get_snapshot());
    return snapshot;
}

bool fdrgn_is_post_retime_debug_flow() {
    const KHD_SNAPSHOT snapshot = fdrgn_get_current_snapshot();
    // The fast-forward snapshot is settled by its own setting, on by default, before the general
    // comparison with RETIMED can apply to it.
    if (snapshot == KHD_SNAPSHOT_BASE::FASTFORWARD) return cfg_is_on("fit_ffc_force_ea_flow", true);
    if (snapshot >= KHD_SNAPSHOT_BASE::RETIMED) return CUT_DEV_VELP_UTIL::is_vela_retimer_debugging_flow_enabled();
    return false;
}

bool fdrgn_partitions_are_modifiable(bool with_netlist_only) {
    KHD_DESIGN* design = current_design();
    if (design == nullptr) return false;
    for (KHD_PARTITION* partition : design->get_partitions()) {
        if (with_netlist_only && !partition->has_netlist()) continue;
        CDB_ATOM_NETLIST* netlist = partition->get_netlist();
        // One missing or locked netlist settles the answer for the whole design, while a design
        // without partitions passes the loop and counts as modifiable.
        if (netlist == nullptr || !netlist->is_modifiable()) return false;
    }
    return true;
}
