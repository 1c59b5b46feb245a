// Design preparation: the start of fitter preparation, the netlist changes
// that need no device, and the end of preparation.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "fitter/fdrgn/fdrgn_chain_loc_propagate_op.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/khd_enum_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/base/gen_run.h"
#include "suite/base/tst.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

// Performs the part of fitter preparation that works without a device, and closes preparation
// whatever its outcome. process_design_without_device stamps the start time and passes on to
// modify_design_without_device, which runs a fixed chain of netlist operations, each gated on the
// success of those before it. end_of_preparation takes the final verdict, publishes it, writes out
// constraints and cached modification data, and turns the stamped time into an elapsed-time
// message. That start time is the state shared by the first and last step, and zero means that
// nothing is being timed.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
const char* const REGTEST_SECTION = "General Section";
// Atom-modification algorithm of the black-box grounding.
const int AMM_ALGORITHM_GROUND_BLACKBOX_INPUTS = 9;

// Global assignments are always processed on these families.
bool global_assignments_always_on(unsigned family) { return family == 50 || family == 15; }

bool fdrgn_get_regtest_value(const char* key, std::string& value) { return tst_get_value(REGTEST_SECTION, key, value); }

void fdrgn_set_regtest_value(const char* key, const char* value) { tst_set_value(REGTEST_SECTION, key, value); }

}  // namespace

// Only a key preset to ON is answered. The result overwrites the ON, so a second call for the same
// key finds SUCCESS or FAILED and leaves it alone: the first outcome stands.
void fdrgn_update_regtest_status(const char* key, bool ok) {
    if (!tst_is_regtest_mode()) return;
    std::string status;
    if (fdrgn_get_regtest_value(key, status) && status == "ON") fdrgn_set_regtest_value(key, ok ? "SUCCESS" : "FAILED");
}

bool FDRGN_EXPERT::process_design_without_device() {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPORT::process_design_without_device", INT_MAX, "Prefit - Other");
    m_env->report_fitter_status(0, 0);
    // Stamped ahead of the early returns, so end_of_preparation can report a duration even when
    // one of the checks below fails.
    m_prep_start_time = gen_get_current_time_seconds();
    if (has_new_errors()) return false;
    if (!prepare_amm_post_fit_check()) return false;
    return modify_design_without_device();
}

// ok carries the first failure forward: once it is false the later operations are skipped, though
// the hack records still print. The power-up step gives no result that is looked at, so it cannot
// stop the chain.
bool FDRGN_EXPERT::modify_design_without_device() {
    // Both the routed and the retimed stage must be skippable for all partitions; if only one is,
    // the netlist changes still run. The skip counts as success.
    if (RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow() &&
        RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::ROUTED) &&
        RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::RETIMED)) {
        fdrgn_debug(2, "RR skip-to-finalize flow is skipping FDRGN_EXPERT::modify_design_without_device!\n");
        return true;
    }
    FITCC_ECO* eco = m_env->get_eco();
    // An ECO compile that skips VPR leaves out just the delay chain step; the other operations
    // still run.
    const bool eco_skips_vpr = eco->is_eco_compile() && eco->eco_skip_vpr();

    static FDRGN_HACK_RECORD ff_modes(SOURCE_FILE, __LINE__, "fdrgn", 66797, "Implement FF modes, maybe");
    ff_modes.print_once();

    bool ok = ground_unsourced_blackbox_iterms();
    if (ok) {
        FSAC_FF_POWER_UP_OP power_up(m_env);
        power_up.work(0);
    }
    static FDRGN_HACK_RECORD hssi_powerdown(SOURCE_FILE, __LINE__, "fdrgn", 66171,
                                            "Move HSSI powerdown to non-PV location and enable");
    hssi_powerdown.print_once();

    if (ok) {
        FSAC_PRE_FIT_NETLIST_ADJUST_OP adjust(m_env);
        ok = adjust.work();
    }
    // On the always-on families the setting is not consulted, because the left operand already
    // decides. Family 50 runs the operation with the setting off, while family 20 needs it on.
    if (global_assignments_always_on(m_env->get_base_family_code()) || cfg_is_on("fdrgn_use_global_asgn_op", false))
        ok = ok && run_global_assignment_op(m_env);
    if (ok && !eco_skips_vpr) {
        FDRGN_DELAY_CHAIN_OP delay_chains(m_env);
        // Validation comes after the user information has been read, and is not tried when that
        // read fails.
        ok = delay_chains.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO_QUIET) &&
             delay_chains.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO);
    }
    if (ok) {
        FSAC_METASTABLE_FF_CONVERSION_OP metastable(m_env);
        ok = metastable.work();
    }
    static FDRGN_HACK_RECORD hssi_pma(SOURCE_FILE, __LINE__, "fdrgn", 66179,
                                      "Process ACF assignments for HSSI PMA atoms");
    hssi_pma.print_once();

    return ok && FDRGN_CHAIN_LOC_PROPAGATE_OP::run(m_env);
}

// Ties the driverless inputs of modifiable black boxes to ground and reports each change to the
// modification utility. A contradictory tie ends in an internal error; otherwise the result is
// true, so this step cannot turn the caller's ok to false.
bool FDRGN_EXPERT::ground_unsourced_blackbox_iterms() {
    AMM_ATOM_MOD_UTILITY* amm =
        m_env->create_atom_mod_utility_for_algorithm(AMM_ALGORITHM_GROUND_BLACKBOX_INPUTS, nullptr);
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)) {
        if (!atom->is_box()) continue;
        CDB_ATOM_BLACKBOX* box = atom->as_blackbox();
        if (box == nullptr) continue;
        // Boxes that may not be modified keep their open inputs; a record printed once is the only
        // trace of them.
        if (!atom->is_modifiable()) {
            static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 343304,
                                            "EMIF shouldn't create ungrounded unconnected ports");
            record.print_once();
            continue;
        }
        const std::string box_path = atom->get_string_hpath();
        fdrgn_debug(2, "Grounding unsourced iterms on blackbox %s\n", box_path.c_str());
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            // Past this test the terminal has no driver, so its tie alone decides between the
            // error and the grounding.
            if (iterm->get_source() != nullptr) continue;
            const char* port = box->get_name(iterm);
            if (iterm->get_tie() == CDB_ATOM_TIE_VCC) {
                const std::string condition =
                    std::string("Port ") + port + " on bb " + box_path + " has no driver but is set to be driven high.";
                // Freed here because the report does not return, so the delete after the loop is
                // not reached on this path.
                delete amm;
                MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, __LINE__);
            }
            fdrgn_debug(2, "...Grounding iterm %s\n", port);
            // Needed even though there is no source to disconnect: this call is what sets the tie
            // to ground. The utility is told afterwards, when the change is in place.
            iterm->disconnect_from_source(CDB_ATOM_TIE_GND);
            amm->report_iterm_modification(iterm);
        }
    }
    delete amm;
    return true;
}

bool FDRGN_EXPERT::run_global_assignment_op(FITCC_ENV* env) {
    FSAC_GLOBAL_ASGN_OP op(env);
    const bool ok = op.work();
    if (!ok) fdrgn_debug(2, "Failed FSAC_GLOBAL_ASGN_OP\n");
    return ok;
}

// Constraints, cached modification data, dumps and messages go out for a failed preparation too.
// The argument affects only the regression status and the returned verdict.
bool FDRGN_EXPERT::end_of_preparation(bool prepared) {
    fdrgn_update_regtest_status("KFIT_PREP_STATUS", prepared);

    m_design->write_user_location_constraints_to_db();
    m_env->get_atom_mod_drc()->write_cached_atom_mod_info(nullptr);
    if (HDB_NAMESPACE* name_space = m_cmp->get_project_namespace()) name_space->post_process_wildcard(false);

    const std::uint64_t cookie = m_design->get_cookie();
    fdrgn_debug(2, "Final fitcc prefit netlist cookie: %llu\n", static_cast<unsigned long long>(cookie));
    gen_log_cookie("Atom Netlist (Post Pre-Fitter)", cookie);

    dump_netlist("fitcc_dump_post_fit_prep_netlist", "post_fit_prep");

    if (cfg_is_on("fitcc_dump_pre_fit_user_location_constraints", false)) {
        fdrgn_debug(2, "Dumping pre-fit user location constraints...\n");
        m_design->dump_user_location_constraints("fitcc_pre_fit_user_location_constraints.echo");
    }

    m_env->report_fitter_status(100, 0);
    fdrgn_debug(2, "Finished fitter preparation.\n");

    // Zero means that no start was stamped or that the time has already been reported. Clearing it
    // below keeps a second call from posting the message again.
    if (m_prep_start_time != 0) {
        // Clamped in case the clock reads earlier than at the start: a start of 1000 and a present
        // time of 990 give 0, not -10.
        const std::int64_t elapsed = std::max<std::int64_t>(0, gen_get_current_time_seconds() - m_prep_start_time);
        fdrgn_post_msg(fdrgn_fitter_preparation_end_msg(gen_format_elapsed_time(elapsed)));
        m_prep_start_time = 0;
    }

    // Errors posted during preparation override a success claimed by the caller, so the flow stops
    // even if no step returned false.
    if (prepared && has_new_errors()) {
        fdrgn_debug(2, "BAD: error messages were issued but fitter flow control was not updated!\n");
        static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 1409593180,
                                        "TDB netlist builds catch read_sdc errors");
        record.print_once();
        return false;
    }
    return prepared;
}

void FDRGN_EXPERT::note_fit_result(bool fits) {
    if (fits) {
        fdrgn_debug(2, "It fits!\n");
        return;
    }
    m_cmp->notify_fit_failure(true);
    if (KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled()) fdrgn_post_msg(fdrgn_iwap_fit_failed_msg());
}

void FDRGN_EXPERT::record_initial_netlist() {
    const std::uint64_t cookie = m_design->get_cookie();
    fdrgn_debug(2, "Initial fitcc netlist cookie: %llu\n", static_cast<unsigned long long>(cookie));
    gen_log_cookie("Atom Netlist (Initial fitcc)", cookie);
    dump_netlist("fitcc_dump_pre_fit_netlist", "pre_fit_netlist");
}

