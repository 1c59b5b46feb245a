// Creates the utility objects of a fitter run, installs them into the
// outside fitter libraries, and deletes them again at the end of the run.
#include "fitter/fdrgn/fdrgn_callbacks.h"

#include <climits>

#include "fitter/fdrgn/fdrgn_clkgate_fanout_rewirer.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_periphery_placement_util.h"
#include "fitter/fdrgn/fdrgn_ram_enable_conversion_util.h"
#include "fitter/fdrgn/fdrgn_register_packer_op_interface.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fit_fakes.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_clkgate.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/fsac.h"
#include "suite/fit/fsac_regpack.h"
#include "suite/fit/fsac_utils.h"
#include "suite/msg/msg.h"

namespace {

// Internal errors and the hack record raised here carry this path, while their line numbers count
// in the present file.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_main";

// Owned by the module for the life of the run.
FDRGN_REGISTER_PACKER_OP_INTERFACE* s_regpack_interface = nullptr;
// Held only by this pointer and handed out by the getter below; it is not installed in an
// environment, so the tear-down deletes it directly.
FDRGN_PERIPHERY_PLACEMENT_UTIL* s_periphery_util = nullptr;

// Reports the text of the condition that did not hold. Being noreturn, it lets callers use the
// checked pointer straight after the test.
[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Deletes the object installed at one installation point and installs null.
template <class T>
void delete_installed(T* (*get)(), void (*set)(T*)) {
    // Ownership is read from the installation point itself, so whatever object sits there at
    // tear-down is deleted. An empty point is skipped, which makes a repeated call harmless.
    if (T* installed = get()) {
        delete installed;
        set(nullptr);
    }
}

}  // namespace

FDRGN_PERIPHERY_PLACEMENT_UTIL* fdrgn_periphery_placement_util() { return s_periphery_util; }
FDRGN_REGISTER_PACKER_OP_INTERFACE* fdrgn_register_packer_op_interface() { return s_regpack_interface; }

// Checks the environment first, then sets the shared pointers, then creates the utilities. Each
// object added here needs a matching step in delete_fitter_callbacks, whose last check fails when
// interface objects are left over.
void install_fitter_callbacks(CMP_FACADE* cmp) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::Create fitter utilities", INT_MAX, "Prefit - Other");
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr) fail("FITCC_ENV::get_env() != NULL", __LINE__);
    if (env->get_cmp() == nullptr) fail("FITCC_ENV::get_env()->get_cmp() != NULL", __LINE__);

    // The family comes from the facade held by the environment, not from the cmp argument, which
    // is only passed on to FMAIN_ENV.
    const int family = static_cast<int>(env->get_cmp()->get_device_family());
    FMAIN_ENV::set_cmp_facade(cmp);
    fsac_bin_set_env(env);

    // This object and the next are held by the environment, and the tear-down fetches them from
    // there to delete them.
    env->set_atom_dup_util(new FSAC_ATOM_DUP_UTILITY());                                  // 1
    env->set_lut_ram_conversion_util(new FSAC_LUT_RAM_CONVERSION_UTIL(env));              // 2
    FMAIN_ENV::set_delay_chain_util(new FSAC_DELAY_CHAIN_UTIL_BODY(family));              // 3
    // Kept in the module pointer as well as installed, because both the getter and the tear-down
    // work through that pointer.
    s_regpack_interface = new FDRGN_REGISTER_PACKER_OP_INTERFACE();                        // 4
    FSAC_FF_REGISTER_PACKER_OP::set_op_interface(s_regpack_interface);
    // No object is passed in; the tear-down obtains the facade through get_vpr_facade, unloads it
    // and deletes it.
    FMAIN_ENV::set_vpr20k_facade();
    FMAIN_ENV::set_fmain_ram_packer(new FSAC_RAM_PACKING_CHECK_BODY(env));                // 5
    FMAIN_ENV::set_fmain_ram_merger(new FSAC_CV_MERGE_RAM_OP_BODY(env, true));            // 6
    FMAIN_ENV::set_fmain_clkbuf_fix_atom_netlist(new FSAC_CLKBUF_FIX_ATOM_NETLIST(env));  // 7
    FMAIN_ENV::set_fmain_clkgate_fanout_rewirer(new FDRGN_CLKGATE_FANOUT_REWIRER(env));   // 8
    FMAIN_ENV::set_fmain_gnd_lcell_manager(new FSAC_GND_LCELL_MANAGER(env));                           // 9
    FMAIN_ENV::set_fmain_device_migration_constraints_util(new FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY(env));  // 10

    // 11
    const bool full_dout_regpack = cfg_is_on("fitter_enable_full_opportunistic_dout_regpack_for_lutram", false);
    // With the option on the utility is created with 0; with it off, which is the default, with 6.
    FITCC_LUT_RAM_UTILITY::create_utility(full_dout_regpack ? 0 : 6);

    fdrgn_create_ram_enable_conversion_util();                  // 12
    FMAIN_ENV::set_fmain_pdc_utility(new FITCC_PDC_UTILITY());  // 13
    s_periphery_util = new FDRGN_PERIPHERY_PLACEMENT_UTIL();    // 14

    // 15: hints already there (from the host) are kept.
    if (!FITCC_ENV::has_register_packing_hints_for_vpr()) {
        // Created only when none are there. The tear-down frees the hints that it finds, including
        // those that came from the host.
        FITCC_REGISTER_PACKING_HINTS_FOR_VPR* fitcc_rp_hints = new FITCC_REGISTER_PACKING_HINTS_FOR_VPR();
        if (fitcc_rp_hints == nullptr) fail("fitcc_rp_hints", __LINE__);
        FITCC_ENV::set_register_packing_hints_for_vpr(fitcc_rp_hints);
    }
}

// Takes the facade down first, then the utilities, then the shared environment pointers. Each step
// tests for its object or tolerates null, so the function also works after a run that installed
// nothing.
void delete_fitter_callbacks() {
    fdrgn_debug(2, "Deleting all memory required to exist until the end of the fitter...\n");

    if (FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade()) {
        // The facade has to be unloaded while it still exists; the pointer is cleared last so that
        // no stale one stays behind.
        facade->unload();
        delete facade;
        FMAIN_ENV::clear_vpr_facade();
    }

    // Deleting null does nothing, so this needs no test.
    delete s_periphery_util;
    s_periphery_util = nullptr;

    delete_installed(&FMAIN_ENV::get_fmain_ram_packer, &FMAIN_ENV::set_fmain_ram_packer);
    delete_installed(&FMAIN_ENV::get_fmain_ram_merger, &FMAIN_ENV::set_fmain_ram_merger);
    delete_installed(&FMAIN_ENV::get_fmain_clkbuf_fix_atom_netlist, &FMAIN_ENV::set_fmain_clkbuf_fix_atom_netlist);
    delete_installed(&FMAIN_ENV::get_fmain_clkgate_fanout_rewirer, &FMAIN_ENV::set_fmain_clkgate_fanout_rewirer);
    delete_installed(&FMAIN_ENV::get_fmain_gnd_lcell_manager, &FMAIN_ENV::set_fmain_gnd_lcell_manager);
    delete_installed(&FMAIN_ENV::get_fmain_device_migration_constraints_util,
                     &FMAIN_ENV::set_fmain_device_migration_constraints_util);

    if (FITCC_LUT_RAM_UTILITY::get_utility() != nullptr) {
        FITCC_LUT_RAM_UTILITY::destroy_utility();
        // FMAIN_ENV has its own pointer to the utility, which would dangle after destroy_utility
        // if it were not cleared.
        FMAIN_ENV::set_lut_ram_utility(nullptr);
    }

    delete_installed(&FMAIN_ENV::get_fmain_pdc_utility, &FMAIN_ENV::set_fmain_pdc_utility);

    // The environment keeps these two pointers; it is deleted right after
    // the tear-down and uses neither before.
    if (FITCC_ENV* env = FITCC_ENV::get_env()) {
        delete env->get_atom_dup_util();
        delete env->get_lut_ram_conversion_util();
    }

    if (FSAC_RAM_ENABLE_CONVERSION_UTIL::get_utility() != nullptr) {
        FSAC_RAM_ENABLE_CONVERSION_UTIL::destroy_utility();
        // As with the LUT RAM utility, the second pointer in FMAIN_ENV is cleared after the object
        // is destroyed.
        FMAIN_ENV::set_ram_enable_conversion_util(nullptr);
    }

    delete_installed(&FMAIN_ENV::get_delay_chain_util, &FMAIN_ENV::set_delay_chain_util);
    // install_fitter_callbacks does not set this function; it is reset here whoever installed it.
    FITCC_ENV::set_fitcc_device_factory_fn(nullptr);

    if (s_regpack_interface != nullptr) {
        delete s_regpack_interface;
        s_regpack_interface = nullptr;
        // The register packer was given the same object at installation, so its pointer is cleared
        // together with the module's.
        FSAC_FF_REGISTER_PACKER_OP::set_op_interface(nullptr);
    }

    // The shared pointers set at the start of the installation are dropped only after the
    // utilities are gone.
    fsac_bin_set_env(nullptr);
    FMAIN_ENV::set_cmp_facade(nullptr);

    if (FITCC_ENV::get_env() != nullptr) {
        // The record is static, so print_once works across all runs of the process and not once
        // for each run.
        static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 66200, "Remove regpacking hints for VPR");
        record.print_once();
        if (FITCC_ENV::has_register_packing_hints_for_vpr()) FITCC_ENV::free_register_packing_hints_for_vpr();
    }

    // Catches an interface object that was installed without a matching deletion above. The run
    // then ends in an internal error instead of leaving the object to the next run.
    if (FMAIN_ENV::has_allocated_interface_objects())
        fail("!FMAIN_ENV::has_allocated_interface_objects()", __LINE__);
}
