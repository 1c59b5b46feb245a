// The commit, legacy-script and flow words of the eco command.
#include <tcl.h>

#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/khd_enum_sys.h"
#include "h/korvane_check_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/fit/frpt.h"
#include "suite/fit/postroute_ops.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// True only while FTCL_ECO_BASIC::process_script runs, so code reached from inside the script can
// tell it apart from an interactive command. ftcl_eco_running_script() reads it.
bool s_running_eco_script = false;
// Outlives the script: only a later process_script without eco_mimic_legacy_legalize assigns it
// again. While it is set, the suppressible ::korvane::eco handlers answer TCL_OK whatever their
// eco word returned.
bool s_suppress_eco_errors = false;
// Answer of the word tried_rapid_recompile_fitter_flow. Each rapid_recompile_fitter_flow clears it
// first, so it describes the latest attempt only.
bool s_rr_loaded_design = false;

int int_result_ok(Tcl_Interp* interp, int value) {
    ftcl_eco_set_int_result(interp, value);
    return TCL_OK;
}

// A node without an instance name is reported by its numeric id, so a message still identifies it.
std::string short_name(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : std::to_string(node->get_id());
}

// Needs a root with a design; the check stops the run otherwise, so callers test
// check_design_loaded() first.
KHD_SNAPSHOT current_snapshot() {
    KHD_ROOT* root = KHD_ROOT::get();
    KORVANE_CHECK_TEXT(root != nullptr && root->get_design() != nullptr, "design");
    return root->get_design()->get_database_utils().get_current_snapshot();
}

void warn_unconnected_modified_nodes() {
    for (CDB_ATOM_NODE* node : ftcl_eco_get_unconnected_modified_nodes())
        ftcl_eco_post_message(make_WFTCL_ECO_MODIFIED_NODE_UNCONNECTED(short_name(node)));
}

// False (after the errors) when nodes are left.
bool report_unplaced_modified_nodes(const std::vector<CDB_ATOM_NODE*>& nodes) {
    if (nodes.empty()) return true;
    ftcl_eco_post_message(make_EFTCL_ECO_MODIFIED_NODES_UNPLACED());
    for (CDB_ATOM_NODE* node : nodes) ftcl_eco_post_message(make_EFTCL_ECO_MODIFIED_NODE_UNPLACED(short_name(node)));
    return false;
}

// Batch mode would otherwise outlive the script and skip later timing
// updates silently. Without a loaded design the word cannot run, so the
// engine settings (which every new engine takes) are set back directly.
void end_batch_mode(Tcl_Interp* interp, int* status) {
    if (check_design_loaded() == 0) {
        eval_tcl_commands(interp, status, {"eco end_batch_mode"});
        // The word may have failed and left batch mode on; only then does a loaded design fall
        // through to the direct reset below.
        if (!ftcl_eco_engine_settings().batch_mode) return;
    }
    FTCL_ECO_ENGINE_SETTINGS& settings = ftcl_eco_engine_settings();
    settings.batch_mode = false;
    settings.idat = true;
    settings.sta_mode = 3;
}

int commit_design(Tcl_Interp* interp, const std::string& options) {
    int status = check_design_loaded();
    // The check's 0 and 1 equal TCL_OK and TCL_ERROR, so its value can be returned as the
    // command's code.
    if (status != TCL_OK) return status;
    const KHD_SNAPSHOT snapshot = current_snapshot();
    // Both ends count. A snapshot outside this range skips the unconnected and unplaced node
    // checks altogether.
    const bool placed_or_later = snapshot >= KHD_SNAPSHOT_BASE::PLACED && snapshot <= KHD_SNAPSHOT_BASE::FINAL;
    const bool final = snapshot == KHD_SNAPSHOT_BASE::FINAL;
    if (placed_or_later) {
        warn_unconnected_modified_nodes();
        std::vector<CDB_ATOM_NODE*> unplaced = ftcl_eco_get_unplaced_modified_nodes();
        // At placed, interconnect registers get their places later.
        if (snapshot == KHD_SNAPSHOT_BASE::PLACED) drop_velp_marked_nodes(unplaced);
        // Leaves before any report or database step, so the marker remains and the user can place
        // the nodes and commit again.
        if (!report_unplaced_modified_nodes(unplaced)) return TCL_ERROR;
    }
    // Fit reports are left out unless asked for, while the other two steps run unless skipped.
    // Tokens that match none of the three names are ignored. With both include_fit_rpt and
    // skip_write, no fit report appears, because the skip_write return comes first.
    bool skip_fit_reports = true;
    bool skip_write = false;
    bool skip_tbff = false;
    if (!options.empty()) {
        for (const std::string& token : ftcl_eco_split_options(options)) {
            if (token == "include_fit_rpt") skip_fit_reports = false;
            if (token == "skip_write") skip_write = true;
            if (token == "skip_tbff") skip_tbff = true;
        }
        ftcl_debug(2, "eco_commit_design: skip_fit_rpts=%d", skip_fit_reports ? 1 : 0);
        ftcl_debug(2, "eco_commit_design: skip_write=%d", skip_write ? 1 : 0);
        ftcl_debug(2, "eco_commit_design: skip_tbff=%d", skip_tbff ? 1 : 0);
    }
    // The placement check runs only when the netlist check passed. The change report is written
    // for either outcome, before a failure returns.
    const bool passed = check_eco_netlist() && check_placement();
    write_eco_change_report(passed);
    write_eco_change_report_file();
    if (!passed) return set_tcl_bool_result(interp, false);

    FTCL_ECO_VCM::release();
    FITCC_ENV* env = FITCC_ENV::get_env();
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    if (final) {
        // The skip_tbff token only supplies the default here; an explicit eco_recompute_tbff
        // setting decides over it.
        if (cfg_is_on("eco_recompute_tbff", !skip_tbff)) {
            fdrgn_revert_tbff(env);
            fdrgn_optimize_tbff(env);
        }
        U2B2_CHECK_OP check(DBCM_BUNDLE_SINGLETON::get_bundle());
        if (!check.work(env->get_chip_db_entry())) {
            // Not an abort: the session's edits stay loaded for the user.
            ftcl_eco_post_typed_message(
                "error", "%s", "ECO: The port map of the committed design is inconsistent; the design was not written.");
            return set_tcl_bool_result(interp, false);
        }
        (void)env->run_u2b2_postfit();
        // Without an existing instance the partition steps and the design hash are all left out;
        // none is created for the commit.
        if (FITCC_KHD_PR_UTILITY* pr_util = FITCC_KHD_PR_UTILITY::get_existing_instance()) {
            pr_util->eco_verify_region_contents();
            pr_util->eco_update_partition_boundaries();
            pr_util->eco_record_static_routing();
            pr_util->eco_save_partition_info();
            FITCC_DESIGN_HASH_UTILITY::apply_design_hash();
        }
        if (env->get_design() != nullptr) env->get_design()->set_post_fit_atom_bit_info();
    }
    // The final-snapshot steps above have already changed the design in memory. Returning here
    // writes nothing and keeps the marker, so the design stays loaded.
    if (skip_write) {
        ftcl_debug(2, "Skipping write to disk...");
        return status;
    }
    if (!skip_fit_reports) eval_tcl_commands(interp, &status, {"write_fitter_report"});
    (void)env->write_out_tdb_netlist(false);
    // This overwrites the status left by the fit report, so the commit's own code is what the word
    // returns.
    eval_tcl_commands(interp, &status, {"commit_fitter_netlist -khd"});
    // Done whatever the commit returned: the next check_design_loaded() fails until a design is
    // loaded again.
    delete_eco_design_marker();
    return status;
}

int process_script(Tcl_Interp* interp, VTCL_ARGS* args, int status) {
    const std::string script = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    const bool mimic_legacy_legalize = cfg_is_on("eco_mimic_legacy_legalize", false);
    if (!mimic_legacy_legalize) {
        eval_tcl_commands(interp, &status, {"load_package eco"});
        s_suppress_eco_errors =
            cfg_is_on("rapid_eco_suppress_errors", false) || cfg_is_on("ftcl_eco_suppress_errors", false);
    }
    // A script operand of a.tcl is parsed as "final -eco a.tcl".
    RAPID_RECOMPILE_OP::parse_recompile_argument(("final -eco " + script).c_str());
    const bool incremental_updates = cfg_is_on("eco_batch_mode_incr_updates", false);
    if (!incremental_updates) eval_tcl_commands(interp, &status, {"eco begin_batch_mode"});
    s_running_eco_script = true;
    bool ok = FTCL_ECO_BASIC::process_script(interp, args);
    s_running_eco_script = false;
    // The script can itself unload the project. This is tested before anything below touches nodes
    // or timing, and it fails the word even if the script reported success.
    if (FITCC_ENV::get_env() == nullptr) {
        if (!incremental_updates) end_batch_mode(interp, &status);
        ftcl_eco_post_error(
            "ECO: Design is unloaded during ECO processing. Remove commands that unload the project, and try again.");
        return TCL_ERROR;
    }
    if (!incremental_updates) {
        warn_unconnected_modified_nodes();
        // The list is taken while batch mode is still on, but its errors are posted after batch
        // mode has ended, so the early return cannot leave the mode switched on.
        const std::vector<CDB_ATOM_NODE*> unplaced = ftcl_eco_get_unplaced_modified_nodes();
        end_batch_mode(interp, &status);
        if (!report_unplaced_modified_nodes(unplaced)) return TCL_ERROR;
    }
    if (ok) {
        // In the legacy mode the routing commit decides the final answer. Otherwise timing is
        // fully rebuilt without the pre-check, and its outcome does not change the script's.
        if (mimic_legacy_legalize)
            ok = commit_eco_routing();
        else
            (void)update_timing(true, false);
    }
    // Only ok counts here; the codes gathered in status from the batch-mode and package commands
    // are not returned.
    return set_tcl_bool_result(interp, ok);
}

// Answers through the integer result, 1 for done or not needed and 0 for failed, and returns
// TCL_OK in every case.
int lumiscope_fitter_flow(Tcl_Interp* interp) {
    if (!FTCL_ECO_LUMISCOPE::should_run_spam()) {
        ftcl_debug(2, "FTCL_ECO_LUMISCOPE says not needed!");
        return int_result_ok(interp, 1);
    }
    bool loaded_here = false;
    if (check_design_loaded() != 0) {
        vtcl_tcl_eval(interp, "eco init_design", false);
        loaded_here = true;
    }
    // The caller fails the fit on 0; an abort here would take the whole
    // run down with it.
    if (vtcl_tcl_eval(interp, "eco process_lmsc", false) != TCL_OK) {
        // The interpreter result holds the error text only until int_result_ok replaces it, so the
        // message is posted first.
        ftcl_eco_post_typed_message("error", "ECO: The post-fit tap flow failed: %s.", Tcl_GetStringResult(interp));
        return int_result_ok(interp, 0);
    }
    int value = 0;
    // The null interpreter keeps a failed conversion from writing an error message. A result of 1
    // gives ok, while 0 or text that is no integer gives failure. It is read before report_lmsc
    // can replace the result.
    const bool ok = Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value) == TCL_OK && value != 0;
    if (ok) {
        vtcl_tcl_eval(interp, "eco report_lmsc", false);
        // A design that was loaded before this word is left loaded, and so is one loaded here when
        // the flow failed.
        if (loaded_here) vtcl_tcl_eval(interp, "eco unload_design;", false);
    }
    return int_result_ok(interp, ok ? 1 : 0);
}

int rapid_recompile_fitter_flow(Tcl_Interp* interp, const std::string& word, VTCL_ARGS* args) {
    s_rr_loaded_design = false;
    // A result of 0 with TCL_OK means that the legacy flow should run instead; it is not a Tcl
    // error.
    if (!cfg_is_on("fit_try_micro_rr_flow", true)) {
        ftcl_debug(2, "ECO RR disabled by INI - running legacy RR flow...");
        return int_result_ok(interp, 0);
    }
    // An already loaded design skips the family test and the load, and leaves the tried flag
    // false.
    if (check_design_loaded() != 0) {
        const int family = get_project_device_family();
        if (family == 0 || family == 15 || family == 50) {
            ftcl_debug(2, "ECO RR not supported for family %d - running legacy RR flow...", family);
            return int_result_ok(interp, 0);
        }
        frpt_create_split_fit_message_report("plan");
        vtcl_tcl_eval(interp, "create_fitter_netlist -stage finalize -snapshot final", false);
        vtcl_tcl_eval(interp, "eco load_design", false);
        // Set also when the load failed: the flow tried.
        s_rr_loaded_design = true;
        // The codes of the two evaluations above are not looked at; whether a marker now exists
        // decides if the load worked.
        if (check_design_loaded() != 0) {
            ftcl_debug(2, "ECO: Failed to load design for %s", word.c_str());
            return int_result_ok(interp, 0);
        }
    }
    return ftcl_eco_forward_word(interp, word, args);
}

}  // namespace


bool ftcl_eco_running_script() { return s_running_eco_script; }
bool ftcl_eco_suppressing_errors() { return s_suppress_eco_errors; }

// Expects one of the five flow words: any text not matched below is answered as
// tried_rapid_recompile_fitter_flow. The incoming status matters only to process_script.
int ftcl_eco_flow_word(Tcl_Interp* interp, const std::string& word, VTCL_ARGS* args, int status) {
    if (word == "commit_design") return commit_design(interp, args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1));
    if (word == "process_script") return process_script(interp, args, status);
    if (word == "lumiscope_fitter_flow") return lumiscope_fitter_flow(interp);
    if (word == "rapid_recompile_fitter_flow") return rapid_recompile_fitter_flow(interp, word, args);
    // tried_rapid_recompile_fitter_flow
    return set_tcl_bool_result(interp, s_rr_loaded_design);
}
