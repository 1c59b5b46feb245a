// The timing load and update of the loaded ECO design and the eco timing words.
#include <tcl.h>

#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

const char* const kNotFullyRouted = "Design is not fully routed - cannot perform full timing update!";

// The pre-check of a full update: with IDAT on, the routing of every input
// terminal must agree with its port map; with IDAT off it always passes.
bool timing_pre_check_passes() {
    // The test short-circuits: tlp_check() runs only while IDAT is on, so with IDAT off this
    // returns true without looking at any routing.
    GEN_PROFILER profile("FTCL", "update_timing_pre_check", 0, "ECO");
    return !ftcl_eco_is_idat_enabled() || tlp_check();
}

}  // namespace

// Asks the environment for a timing utility read from disk, then enables timing on all corners of
// the netlist that results. It returns early when the skip setting is on, and it needs an
// environment to exist by then.
void load_timing_from_disk() {
    if (cfg_is_on("rr_eco_skip_tdb_load_from_disk", false)) return;
    GEN_PROFILER profile("FTCL", "load_timing_from_disk", 0);
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    // The retimer's expanded LABs are not wanted in the ECO's timing view.
    const bool expand_labs = cfg_is_on("fitcc_tdc_util_expand_labs_for_retimer", true);
    // The setting is global, so it is switched off just for the call below and put back
    // afterwards. An early return added between the two would leave it off for whatever reads it
    // next.
    cfg_set_off("fitcc_tdc_util_expand_labs_for_retimer");
    env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::READ_FROM_DISK, TDC_ACCESSORIES::INVOKE_MODE_3, 5, false,
                                                false, true, true, nullptr, false, false);
    // Switched on again only if it was on before, so a setting that was already off stays off.
    if (expand_labs) cfg_set_on("fitcc_tdc_util_expand_labs_for_retimer");
    TDB_NETLIST* netlist = tdc_get_accessories()->get_tdb_netlist();
    // Without a timing netlist there are no corners to enable, and the load ends quietly without
    // an error.
    if (netlist == nullptr) return;
    TDC_INCR::enable_timing_on_all_corners(netlist, env->get_cmp(), true);
}

// Runs in a fixed order: optional pre-check, release of FTCL_ECO_VCM, rebuild if needed, switch to
// the default corner, then the reports. False comes back only from a refused pre-check; a missing
// environment or netlist trips a check instead.
bool update_timing(bool full_rebuild, bool pre_check) {
    GEN_PROFILER profile("FTCL", "update_timing", 0, "ECO");
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    // The pre-check runs only if both the caller and the setting ask for it. It stands before the
    // release and the rebuild so that a refusal returns with neither done.
    if (pre_check && cfg_is_on("eco_update_timing_pre_check", true) && !timing_pre_check_passes()) {
        // A refusal must be seen: the timing view stays as it was.
        ftcl_debug(2, "%s", kNotFullyRouted);
        ftcl_eco_post_typed_message("warning", "%s", kNotFullyRouted);
        return false;
    }
    FTCL_ECO_VCM::release();
    // A missing timing netlist forces the rebuild even when the caller did not ask for one. With
    // full_rebuild false and a netlist present, the whole block is skipped and control goes
    // straight to the corner selection.
    if (full_rebuild || TDB_MANAGER::get()->get_tdb_netlist() == nullptr) {
        ftcl_debug(2, "ECO: UPDATE_TIMING: indicate_that_atom_netlist_is_modified full rebuild");
        env->enable_u2b2_routing(true);
        env->indicate_that_atom_netlist_is_modified();
        if (tdc_get_accessories()->get_tdb_netlist() != nullptr) {
            // An existing timing netlist is rebuilt for the models the corner manager holds now;
            // they are copied into a list of their own before the utility is requested. Without
            // such a netlist, the other branch makes the request with the same number
            // load_timing_from_disk() passes.
            std::vector<TDB_TIMING_MODEL> models;
            for (const auto& [model, corner] : TDB_CORNER_MANAGER::get()->models_and_corners()) models.push_back(model);
            env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                        TDC_ACCESSORIES::INVOKE_MODE_3, models, false, false, true,
                                                        true, nullptr, false, false);
        } else {
            env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                        TDC_ACCESSORIES::INVOKE_MODE_3, 5, false, false, true, true,
                                                        nullptr, false, false);
        }
    }
    KORVANE_CHECK_TEXT(TDB_MANAGER::get()->get_tdb_netlist() != nullptr, "tdb_netlist");
    const TDB_TIMING_MODEL corner = TDB_TIMING_MODEL::create_default_timing_model(env->get_cmp(), 0);
    TDB_CORNER_MANAGER* corners = TDB_CORNER_MANAGER::get();
    // The corner is changed only when it differs from the default model, and it is not put back
    // afterwards: callers find the default corner current after an update that ran.
    if (!(corners->get_current_corner() == corner)) corners->change_corner(corner);
    if (cfg_is_on("eco_update_timing_fmax_summary", true)) {
        TDC_ACCESSORIES* accessories = tdc_get_accessories();
        KORVANE_CHECK_TEXT(accessories != nullptr, "tdc_accessories");
        accessories->print_fmax_summary("ECO update_timing", true);
    }
    // Off unless configured, unlike the fmax summary above, which is on by default. The analysis
    // reuses the current settings.
    if (cfg_is_on("eco_update_timing_do_tdc_style_analysis", false)) {
        TDC_ACCESSORIES* accessories = tdc_get_accessories();
        KORVANE_CHECK_TEXT(accessories != nullptr, "tdc_accessories");
        const TDC_ANALYSIS_SETTINGS settings = accessories->get_current_analysis_settings();
        accessories->run_analysis("", 0, settings, true);
    }
    return true;
}

// Two words bracket a timing report and leave the interpreter's result alone; every other word
// runs an update. For example, "full_update_timing" with "skip_precheck" becomes
// update_timing(true, false), while another word with "force_dat" becomes update_timing(true,
// true).
int ftcl_eco_timing_word(Tcl_Interp* interp, const std::string& word, const std::string& arg1, int status) {
    if (word == "begin_report_timing" || word == "end_report_timing") {
        FITCC_ENV* env = FITCC_ENV::s_env;
        KORVANE_CHECK_TEXT(env != nullptr, "env");
        if (word == "begin_report_timing") tdc_get_accessories()->begin_report_timing(env->get_cmp());
        else tdc_get_accessories()->end_report_timing(env->get_cmp());
        return status;
    }
    // 1 when the update ran, 0 when its pre-check refused; the code stays.
    const bool ran = word == "full_update_timing" ? update_timing(true, arg1 != "skip_precheck")
                                                  : update_timing(arg1 == "force_dat", true);
    // Set after the update because posting a message evaluates a Tcl command, which can replace a
    // result stored earlier.
    Tcl_SetObjResult(interp, Tcl_NewIntObj(ran ? 1 : 0));
    return status;
}
