// The exported stage functions and the fitter run they open and close.
#include "fitter/fdrgn/fdrgn_main.h"

#include <climits>

#include "fitter/fdrgn/fdrgn_callbacks.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_periphery_placement_util.h"
#include "fitter/fdrgn/fdrgn_register_packer.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/base/mem_info.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/fit/cut.h"
#include "suite/fit/fit_queries.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fsac.h"
#include "suite/msg/msg.h"
#include "suite/timing/fdi.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_main";
// Family trait of pre-fitter floorplan (FPP) support.
const int FAMILY_TRAIT_FPP = 153;
// Input port of the carry chain and the register mode of interconnect registers.
const std::uint32_t CARRY_IN_PORT = 2;
const std::uint16_t VELP_REGISTER_MODE = 401;

// The environment of the open run; null when no run is open.
FITCC_ENV* s_env = nullptr;

// Reports a broken calling order, such as a stage without an open run, and does not return, so the
// callers go on without a further test.
[[noreturn]] void misuse(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// A stage that met a setting it cannot work with has failed, whatever it
// returned.
bool stage(bool ok) { return ok && !fdrgn_has_setting_error(); }

// Registers that feed a carry chain must be interconnect registers on
// devices that have them.
void mark_velp_register_sources(FITCC_ENV* env) {
    // On devices without these registers the netlist stays untouched.
    if (!CUT_DEV_VELP_UTIL::is_velp_device(env->get_cmp(), true)) return;
    int forced = 0;
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_lcell()) continue;
        CDB_ATOM_ITERM* carry_in = atom->get_input_term_by_type(CARRY_IN_PORT, 0);
        // Logic cells without a carry input, or with one that nothing drives, have no source
        // register to change.
        if (carry_in == nullptr || carry_in->get_source() == nullptr) continue;
        CDB_ATOM_NODE* source = carry_in->get_source()->get_node();
        // Registers already marked are passed over, so the count covers only the ones changed
        // here.
        if (!source->is_ff() || CUT_ATOM_UTIL::is_velp_marked_reg(source)) continue;
        source->set_mode(VELP_REGISTER_MODE);
        ++forced;
        // The register that changed is reported, not the logic cell whose carry input led to it.
        env->indicate_that_atom_netlist_is_modified(source->get_id(), false, false);
    }
    fdrgn_debug(2, "Forced %d carry chain registers to VELP mode\n", forced);
}

}  // namespace

// Opens a run: environment first, then callbacks, driver, macros and timing model. A false return
// does not undo what was already built; s_env stays set, and a further call would stop at the
// first check, so fdrgn_shutdown_fitter has to come in between.
bool fdrgn_initialize_fitter(CMP_FACADE* cmp) {
    GEN_PROFILER profiler("FDRGN", "fdrgn_initialize_fitter", INT_MAX);
    if (s_env != nullptr) misuse("s_env == NULL", __LINE__);
    if (FDRGN_EXPERT::exists()) misuse("!FDRGN_EXPERT::exists()", __LINE__);

    // Taken before the environment is built and handed to the driver below, which gives it the
    // number of errors that existed before this run.
    const int initial_errors = fdrgn_count_errors();
    // A setting error left over from earlier work would otherwise make this run fail at its first
    // test of the flag.
    fdrgn_clear_setting_error();

    s_env = new FITCC_ENV(cmp, 0, fsac_device_factory_fn);
    if (s_env == nullptr) misuse("s_env != NULL", __LINE__);

    // The trait is looked up by the family code of the environment, which is why the environment
    // is created before this test.
    if (!DEV_FAMILY_MANAGER::test_trait_of(s_env->get_base_family_code(), FAMILY_TRAIT_FPP)) {
        fdrgn_debug(2, "Device family does not have pre fitter fpp support\n");
        return false;
    }

    // Read once per process: the staged fitter may switch it later.
    static const bool use_fitx_flow = cfg_is_on("use_fitx_flow", false);
    if (!use_fitx_flow) {
        install_fitter_callbacks(cmp);
    } else {
        static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 413904, "hack for the fitx flow");
        record.print_once();
    }

    FDRGN_EXPERT::Create(cmp, s_env);
    if (!FDRGN_EXPERT::exists()) misuse("FDRGN_EXPERT::exists()", __LINE__);
    FDRGN_EXPERT::get().set_initial_error_count(initial_errors);
    // Catches a setting error raised since the flag was cleared above, including while the driver
    // was created.
    if (fdrgn_has_setting_error()) return false;

    if (LBLK_LAB::is_supported()) {
        LBLK_LAB::initialize();
        (void)FMAIN_ENV::get_fmain_gnd_lcell_manager();
    }

    if (cfg_is_on("enable_user_macros", true)) {
        // The register modes are changed before the macro manager is given the netlist, so it
        // starts from the updated atoms. With user macros switched off, neither step runs.
        mark_velp_register_sources(s_env);
        if (!LMACRO::MANAGER::get().initialize(s_env->get_atom_netlist())) {
            fdrgn_debug(2, "LMACRO::MANAGER::initialize() failed to load user macros.\n");
            return false;
        }
    }

    FDI_TIMING_MODEL::preload_persistant_default_timing_model();
    FDI_TIMING_MODEL::get_timing_model_async(DMGR_UTILITY::get_current_device()->get_basic_info()->get_device_enum(), 1,
                                             DMGR_UTILITY::get_loaded_timing_model_enum(1), false, false);

    if (cfg_is_on("debug_msg", false)) {
        // The values are divided by 1000000000, so decimal units are printed: 2500000000 appears
        // as 2.50.
        const float peak = static_cast<float>(mem_info_get_process_peak_virtual_used());
        const float current = static_cast<float>(mem_info_get_process_current_virtual_used());
        fdrgn_debug(2, "Memory usage after initialize_fitter: peak %.2f gb, current %.2f gb\n",
                    static_cast<double>(peak / 1000000000.0f), static_cast<double>(current / 1000000000.0f));
    }
    return true;
}

// Closes the run in the reverse order of its set-up. The driver was created with s_env, so it goes
// before the environment is deleted.
void fdrgn_shutdown_fitter() {
    fdrgn_clear_setting_error();
    FDRGN_EXPERT::destroy();
    delete_fitter_callbacks();
    if (s_env != nullptr) {
        delete s_env;
        // Resetting the pointer is what allows the next fdrgn_initialize_fitter to pass its first
        // check.
        s_env = nullptr;
    }
}

bool fdrgn_load_user_constraints(bool run_clock_skew) {
    if (s_env == nullptr) misuse("s_env != NULL", __LINE__);
    if (!FDRGN_EXPERT::exists()) misuse("FDRGN_EXPERT::exists()", __LINE__);
    FITCC_DESIGN* design = s_env->get_design();
    if (design == nullptr) misuse("design", __LINE__);

    // The order matters and the chain stops at the first failure: old location constraints are
    // removed, the atom information is loaded, and only then is legality checked.
    const bool ok = design->clear_existing_location_constraints() &&
                    design->load_atom_information_which_requires_basic_information_load() &&
                    FDRGN_EXPERT::get().check_constraint_legality();
    // The clock skew settings are applied whatever became of the constraints.
    if (run_clock_skew) {
        FSAC_PROGRAMMABLE_CLOCK_SKEW_OP op(s_env);
        op.work(5);
    }
    // The skew operation does not change ok, but a setting error it raises still turns the result
    // to false, because stage() looks at the flag now.
    return stage(ok);
}

bool fdrgn_clear_and_reload_plotwall_constraints() {
    // Needs the same open run as fdrgn_load_user_constraints: both the environment and the driver
    // must exist.
    if (s_env == nullptr) misuse("s_env != NULL", __LINE__);
    if (!FDRGN_EXPERT::exists()) misuse("FDRGN_EXPERT::exists()", __LINE__);
    return stage(s_env->clear_and_reload_plotwall_constraints());
}

// This and the other one-line stages reach the driver through FDRGN_EXPERT::get() without testing
// that it exists, so they must run between a successful initialization and the shutdown. None of
// them clears the setting error flag, so an error raised in one stage can also fail the next.
bool fdrgn_process_design_without_device() { return stage(FDRGN_EXPERT::get().process_design_without_device()); }
bool fdrgn_run_u2b2_prefit() { return stage(FDRGN_EXPERT::get().run_u2b2_prefit()); }
bool fdrgn_perform_port_translation() { return stage(FDRGN_EXPERT::get().port_translation()); }
bool fdrgn_convert_lutram() { return stage(FDRGN_EXPERT::get().convert_lutram()); }
bool fdrgn_perform_user_logic_duplication() { return stage(FDRGN_EXPERT::get().perform_user_logic_duplication()); }
bool fdrgn_perform_p2c() { return stage(FDRGN_EXPERT::get().perform_p2c()); }
bool fdrgn_place() { return stage(FDRGN_EXPERT::get().place()); }
bool fdrgn_post_place_operation() { return stage(FDRGN_EXPERT::get().post_place_operation()); }
bool fdrgn_global_route() { return stage(FDRGN_EXPERT::get().global_route()); }
bool fdrgn_route() { return stage(FDRGN_EXPERT::get().route()); }
bool fdrgn_retime() { return stage(FDRGN_EXPERT::get().retime()); }
bool fdrgn_fastforward() { return stage(FDRGN_EXPERT::get().fastforward()); }
bool fdrgn_write_out_tdb_netlist(bool a, bool b) { return stage(FDRGN_EXPERT::get().write_out_tdb_netlist(a, b)); }
bool fdrgn_finalize() { return stage(FDRGN_EXPERT::get().finalize()); }
bool fdrgn_bsyn(const char* strategy) { return stage(FDRGN_EXPERT::get().bsyn(strategy)); }
bool fdrgn_bsyn_post_route_fixup_iter(bool a, bool b, bool& c, bool& d) {
    // The references c and d are handed on as pointers, so the driver can write to the caller's
    // variables directly.
    return stage(FDRGN_EXPERT::get().bsyn_post_route_fixup_iter(a, b, &c, &d));
}
bool fdrgn_cio_translate_current_strengths() { return stage(FDRGN_EXPERT::get().cio_translate_current_strengths()); }

void fdrgn_check_and_report(bool report, bool full_checks) {
    // Pending atom change reports of the periphery placement are written out before the checks,
    // and only if that utility exists. No result comes back, so a setting error does not show here
    // as it does in the stages.
    if (FDRGN_PERIPHERY_PLACEMENT_UTIL* periphery = fdrgn_periphery_placement_util())
        periphery->flush_atom_mod_report();
    FDRGN_EXPERT::get().check_and_report(report, full_checks);
}

// Register packing needs only the environment, not the driver.
bool fdrgn_pack_registers() { return stage(FDRGN_REGISTER_PACKER::do_packing(FITCC_ENV::get_env())); }

bool fdrgn_post_plan_ops(bool write_flag) { return stage(FDRGN_EXPERT::get().post_plan_ops(write_flag)); }
