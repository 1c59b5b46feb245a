// Check and report: the final legality checks of the fitted netlist, the
// final dumps and the flushing of the reports collected during the run; and
// the two earlier checks of the same kind (user location constraints, and
// the latch check with the atom-modification verification set-up).
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "h/khd_enum_sys.h"
#include "suite/base/gen.h"
#include "suite/base/put.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fit_checks.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_ops.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fsac.h"
#include "suite/fit/prefit_libs.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

// Takes a fitted netlist through its last legality checks and then writes out the reports of the
// run. check_and_report drives the sequence and calls the netlist and MAC checks defined further
// down; the MAC check may instead be queued for a parallel job through the helpers here. A failed
// netlist, MAC or LUT-RAM check raises an internal error, so the report flushing at the end is
// reached only when they pass. The two earlier checks stand apart: one returns its verdict to the
// caller, the other records the initial netlist before it tests anything.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";

// A check run on a worker of the parallel job: the function and its argument.
using CHECK_FN = void (*)(void*);
using CHECK_JOB = std::pair<CHECK_FN, void*>;

// The job carries its work as untyped pointers, so the function pointer is cast back here.
// Whatever is queued must have exactly the CHECK_FN signature, or this call is undefined
// behaviour.
void run_check_job(void* function, void* argument) { reinterpret_cast<CHECK_FN>(function)(argument); }

// Adapter with the CHECK_FN signature: post_fit_mac_check takes a FITCC_ENV*, so it cannot itself
// be called through a void(*)(void*).
void run_post_fit_mac_check(void* env) { FDRGN_EXPERT::post_fit_mac_check(static_cast<FITCC_ENV*>(env)); }

void run_parallel_checks(const std::vector<CHECK_JOB>& jobs) {
    fdrgn_debug(2, "FDRGN Parallel checks running\n");
    std::unique_ptr<PUT_SPMD_JOB_VOID_PTR> job(
        PUT_SPMD_JOB_VOID_PTR::create(run_check_job, 4, false, nullptr, nullptr));
    // Only raw pointers are queued, so the arguments must stay valid until the run is over.
    for (const CHECK_JOB& pair : jobs) job->add_work(reinterpret_cast<void*>(pair.first), pair.second);
    job->run();
}

}  // namespace

// With report false nothing happens at all: no check, no flush and no note of the fit result.
// full_checks adds the legality checker and, unless their skip settings are on, the MAC and
// LUT-RAM checks.
void FDRGN_EXPERT::check_and_report(bool report, bool full_checks) {
    GEN_PROFILER profiler("FDRGN", "check_and_report", INT_MAX);
    if (!report) return;
    dump_final_placement();
    // Dumped ahead of the checks, so that the netlist is on file even if one of them stops the
    // run.
    dump_netlist("fitcc_dump_netlist_before_fitter_post_check", "before_fitter_post_check");
    fdrgn_debug(2, "Checking the final fit...\n");
    if (full_checks) {
        FITCC_POST_FIT_CHECKER checker(m_env);
        checker.run_legality_checks();
    }
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) MSG_INTERNAL_ERROR::report("device != NULL", "FDRGN", SOURCE_FILE, __LINE__);
    if (device->get_basic_info() == nullptr)
        MSG_INTERNAL_ERROR::report("basic_info != NULL", "FDRGN", SOURCE_FILE, __LINE__);
    // Static, so the record is built once, on the first pass that gets this far, however often the
    // method is called.
    static FDRGN_HACK_RECORD checks_for_cv(SOURCE_FILE, __LINE__, "fdrgn", 67241,
                                           "Enable post-fit LUTRAM/MAC checks for CV");
    checks_for_cv.print_once();
    fdrgn_debug(2, "FDRGN_EXPERT::check_and_report()\n");

    // Not tied to full_checks; the method decides from the snapshot and the settings whether to
    // run.
    final_postfit_netlist_check(m_env);
    HSSI::hssi_legality_checker_are_coreclk_connections_valid();

    // The skip settings matter only to a full check.
    const bool skip_lutram = !full_checks || cfg_is_on("fitcc_skip_postfit_lutram_check", false);
    const bool skip_mac = !full_checks || cfg_is_on("fitcc_skip_postfit_mac_check", false);
    // Either setting is enough to move the MAC check into the job. The LUT-RAM check is called
    // directly whatever they say.
    const bool parallel_all = cfg_is_on("fitcc_parallize_allchecks", false);
    const bool parallel_mac = cfg_is_on("fitcc_parallize_mac_check", false);
    fdrgn_debug(2, "FDRGN_EXPERT::fitter_post_check()\n");
    fdrgn_debug(2, "TODO Stub: ...::check_rams_are_legal()\n");

    std::vector<CHECK_JOB> jobs;
    // Run directly, the MAC check comes before the LUT-RAM check; queued, it starts only after
    // that check has passed. With full_checks false both skip flags are true, so neither runs and
    // the job list stays empty.
    if (!skip_mac) {
        if (parallel_all || parallel_mac)
            jobs.emplace_back(run_post_fit_mac_check, m_env);
        else
            post_fit_mac_check(m_env);
    }
    if (!skip_lutram) {
        fdrgn_debug(2, "Starting FITCC_CHECK_LUTRAM_LEGALITY_OP::check() during fitter post-check\n");
        FITCC_CHECK_LUTRAM_LEGALITY_OP lutram_check(m_env);
        if (!lutram_check.check())
            MSG_INTERNAL_ERROR::report(
                "FITCC_CHECK_LUTRAM_LEGALITY_OP postfit operation failed, check debug messages for details", "FDRGN",
                SOURCE_FILE, __LINE__);
    }
    if (!jobs.empty()) run_parallel_checks(jobs);

    CDB_ATOM_NETLIST* netlist = m_env->get_atom_netlist();
    fdrgn_debug(2, "Last atom netlist %p\n", static_cast<void*>(netlist));
    // Their findings are error messages of their own; the fit result stays.
    CUT_UTIL::check_duplicate_atom_names(netlist);
    CUT_UTIL::check_duplicate_oterm_names(netlist);
    fdrgn_debug(2, "Final-fit check passed.\n");

    dump_netlist("fitcc_dump_post_fit_netlist", "post_fit_netlist");
    if (cfg_is_on("vpr_print_placement_echo_files", false)) dump_netlist("", "post_fit_netlist");
    if (!full_checks) CIO::report_io_rules();

    if (FITCC_LUT_RAM_UTILITY* lut_ram = FITCC_LUT_RAM_UTILITY::get_utility()) lut_ram->flush_reports();
    // report is true from here on, since false returned at the top.
    m_design->get_ignored_assignments_report()->flush(report);
    FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports(report, full_checks);
    KTK_KIC_RPT::flush_kic_report();
    if (HDB_NAMESPACE* name_space = m_cmp->get_project_namespace()) name_space->post_process_wildcard(false);
    note_fit_result(report);
}

// The snapshot and the retimer debugging flow only choose the default; the setting, when given,
// wins. In a FASTFORWARD snapshot check becomes false, so without the setting the method returns,
// while with it switched on the netlist is still checked.
void FDRGN_EXPERT::final_postfit_netlist_check(FITCC_ENV* env) {
    bool check = true;
    if (fdrgn_get_current_snapshot().value() == KHD_SNAPSHOT_BASE::FASTFORWARD) {
        fdrgn_debug(2, "Final postfit netlist check skipped (fastforward)\n");
        check = false;
    }
    if (CUT_DEV_VELP_UTIL::is_vela_retimer_debugging_flow_enabled()) {
        fdrgn_debug(2, "Final postfit netlist check skipped (debugging greedy retiming mode)\n");
        check = false;
    }
    if (!cfg_is_on("enable_cv_postfit_netlist_check", check)) return;
    FSAC_NETLIST_CHECK_OP netlist_check(env);
    if (netlist_check.netlist_is_ok()) {
        fdrgn_debug(2, "Final postfit netlist check succeeded\n");
        return;
    }
    fdrgn_debug(2, "Final postfit netlist check failed\n");
    MSG_INTERNAL_ERROR::report("Final postfit netlist check failed", "FDRGN", SOURCE_FILE, __LINE__);
}

// Works from its argument alone, which lets it be called directly or from the parallel job.
void FDRGN_EXPERT::post_fit_mac_check(FITCC_ENV* env) {
    FITCC_MAC_LOCATION_CHECK mac_check(env, "post_check");
    if (!mac_check.work(true))
        MSG_INTERNAL_ERROR::report("Post Fit Check of MAC failed", "FDRGN", SOURCE_FILE, __LINE__);
}

bool FDRGN_EXPERT::check_constraint_legality() {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::check_constraint_legality", INT_MAX, "Prefit - Other");
    m_env->report_fitter_status(5, 0);
    // The MAC locations go first, and an illegal one short-circuits the RAM check, so a single
    // call may not report both kinds of problem.
    return FITCC_MAC_LOCATION_CHECK::check_legality(m_env, "first", false) &&
           FSAC_RAM_LOCATION_CHECK::check_legality(m_env, false);
}

// Every return yields true; insane latches or a missing timing utility raise an internal error
// instead. The verification sets are built only if the setting is on and TDC is on.
bool FDRGN_EXPERT::prepare_amm_post_fit_check() {
    record_initial_netlist();
    if (!cut_sanity_check_latch_info(m_env->get_atom_netlist(), true))
        MSG_INTERNAL_ERROR::report("Circuit has insane latches at the beginning of the fitter", "FDRGN", SOURCE_FILE,
                                   __LINE__);
    CUT_UTIL::report_migration_io_info();
    if (!cfg_is_on("amm_run_post_fit_check", false)) return true;
    if (!m_env->tdc_is_on()) {
        fdrgn_debug(2, "The AMM post-fit checker will not run because TDC is off.\n");
        return true;
    }
    FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2, 5, false, false, false,
        false, nullptr, false, false);
    if (tdc == nullptr) MSG_INTERNAL_ERROR::report("tdc_utility", "FDRGN", SOURCE_FILE, __LINE__);
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    // The refresh comes first so that the sets are built from a checker that is up to date with
    // this timing utility.
    drc->refresh_if_necessary(tdc);
    drc->build_dont_touch_verification_sets();
    return true;
}
