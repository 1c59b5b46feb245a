/*
 * Runs register packing before the fit, in two separate flows. The ordinary flow analyses timing,
 * packs registers the user has located, then packs opportunistically; the other only packs RAM
 * registers aggressively. Both share the skip test and the periphery preparation, hand one packer
 * operation through their steps, and release the packer's permanent data once that operation is
 * gone. Preparation must come before packing, and its failure makes the flow return false.
 */
#include "fitter/fdrgn/fdrgn_register_packer.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac_regpack.h"
#include "suite/fit/pflow.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_register_packer";
const char* const REGPACK_BIN = "Prefit - Regpack";
const int PROFILE_NUMBER = 2147483647;
const int FAMILY_TRAIT_HAS_TECHNOLOGY_MIGRATION_SUPPORT = 25;
// Atom bit that exempts a register from user packing.
const unsigned ATOM_BIT_NOT_USER_PACKED = 46;
const unsigned DUSKAR_FAMILY = 28;

[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Packing is skipped (and succeeds) when switched off or when rapid
// recompile preserves every partition. Each caller caches its own settings.
bool skip_packing(bool enable_regpack, bool enable_all_prefit_ops) {
    return !enable_regpack || !enable_all_prefit_ops || FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter();
}

// Registers that went into I/O cells move the periphery floorplan on this family.
void rerun_periphery_floorplan_if_needed(FITCC_ENV* env) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // The netlist and the device are needed below, so a missing one ends the function quietly, as
    // does any other family.
    if (env == nullptr || env->get_atom_netlist() == nullptr || device == nullptr || static_cast<unsigned>(device->get_basic_info()->get_family_enum()) != DUSKAR_FAMILY)
        return;
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_ff()) continue;
        const auto mode = atom->get_mode();
        if (mode != CDB_MODE_IO_INPUT_FF && mode != CDB_MODE_IO_OUTPUT_FF && mode != CDB_MODE_IO_OE_FF) continue;
        // One register in an I/O cell is enough: the floorplan is rerun once for the whole design
        // and the search ends. A failed rerun is an internal error, not a false result.
        const bool fpp_success = PCC_PERIPH_FLOW::post_plan_rerun_fpp();
        if (!fpp_success) internal_error("fpp_success", __LINE__);
        return;
    }
}

}  // namespace

bool FDRGN_REGISTER_PACKER::do_packing(FITCC_ENV* env) {
    // The static values are read on the first call and kept for the life of the process, so a
    // later change of the settings has no effect here.
    static const bool enable_regpack = cfg_is_on("fdrgn_enable_regpack", true);
    static const bool enable_all_prefit_ops = cfg_is_on("fdrgn_enable_all_prefit_ops", true);
    // A skip returns before the periphery preparation, so neither the cleanup nor the floorplan
    // rerun takes place.
    if (skip_packing(enable_regpack, enable_all_prefit_ops)) return true;

    const bool periphery_ready = PCC_PERIPH_FLOW::pre_regpack();
    bool result = false;
    {
        FSAC_FF_REGISTER_PACKER_OP op(false);
        op.perform_timing_analysis();
        // Opportunistic packing runs only after user packing has succeeded, on the same operation
        // object. If the preparation or user packing fails, result stays false.
        if (periphery_ready && do_user_register_packing(env, op)) {
            GEN_PROFILER profiler("FDRGN", "Register Packing (Opportunistic)", PROFILE_NUMBER, REGPACK_BIN);
            result = op.pack_registers_opportunistically();
        }
    }
    // The inner block has already destroyed the packer operation, so the shared data is freed with
    // no operation of this flow still alive. This and the floorplan step also run after a failure.
    FSAC_FF_REGISTER_PACKER_OP::free_permanent_data();
    rerun_periphery_floorplan_if_needed(env);
    return result;
}

bool FDRGN_REGISTER_PACKER::do_packing_with_u2b2(FITCC_ENV*) {
    static const bool enable_regpack = cfg_is_on("fdrgn_enable_regpack", true);
    static const bool enable_all_prefit_ops = cfg_is_on("fdrgn_enable_all_prefit_ops", true);
    if (skip_packing(enable_regpack, enable_all_prefit_ops)) return true;

    const bool periphery_ready = PCC_PERIPH_FLOW::pre_regpack();
    bool result = false;
    {
        FSAC_FF_REGISTER_PACKER_OP op(true);
        // Without a ready periphery the packer is not called and the result is false.
        result = periphery_ready && op.pack_ram_register_aggressively();
    }
    FSAC_FF_REGISTER_PACKER_OP::free_permanent_data();
    return result;
}

bool FDRGN_REGISTER_PACKER::do_user_register_packing(FITCC_ENV* env, FSAC_FF_REGISTER_PACKER_OP& op) {
    if (env == nullptr) internal_error("env", __LINE__);
    GEN_PROFILER profiler("FDRGN", "Register Packing (User)", PROFILE_NUMBER, REGPACK_BIN);
    // A family with this trait stops in an internal error before the netlist is touched.
    if (DEV_FAMILY_MANAGER::test_trait_of(FITCC_ENV::get_env()->get_base_family_code(),
                                          FAMILY_TRAIT_HAS_TECHNOLOGY_MIGRATION_SUPPORT))
        internal_error("!family_mgr.test_trait_of(FITCC_ENV::get_env()->get_base_family_code(), "
                       "DEV_FAMILY_TRAIT_HAS_TECHNOLOGY_MIGRATION_SUPPORT)",
                       __LINE__);

    static const bool allow_early_exit = cfg_is_on("fdrgn_allow_early_exit_skip_of_user_regpack", true);
    // Having no user-located register counts as success, so the caller goes on to opportunistic
    // packing. With the early exit switched off, the sweep and packing run even when none is
    // found.
    if (!check_for_user_locked_ffs(env) && allow_early_exit) return true;

    {
        GEN_PROFILER sweep("FDRGN", "Sweep inverters and wire LUTs at packable boundaries", PROFILE_NUMBER);
        // The sweep edits the netlist before the packer initializes from it. Its own block ends
        // the sweep's profile entry before packing starts.
        FSAC_RP_UTIL::sweep_inverters_and_wire_luts_at_packable_boundaries();
    }
    bool ok = op.initialize_and_sweep_netlist();
    if (ok) ok = op.pack_registers_due_to_location_assignments();
    return ok;
}

bool FDRGN_REGISTER_PACKER::do_opportunistic_register_packing(FITCC_ENV*, FSAC_FF_REGISTER_PACKER_OP& op) {
    GEN_PROFILER profiler("FDRGN", "Register Packing (Opportunistic)", PROFILE_NUMBER, REGPACK_BIN);
    return op.pack_registers_opportunistically();
}

bool FDRGN_REGISTER_PACKER::check_for_user_locked_ffs(FITCC_ENV* env) {
    FITCC_DESIGN* design = env->get_design();
    if (design == nullptr) return false;
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_ff()) continue;
        // The bit is read only on atoms where it is legal; an atom without it goes on to the
        // constraint test.
        if (atom->bit_is_legal(ATOM_BIT_NOT_USER_PACKED) && atom->test_bit(ATOM_BIT_NOT_USER_PACKED)) continue;
        // The stand-in answers null for an atom without a constraint: not user-locked.
        const FMAIN_LOCATION_CONSTRAINT* lc = design->get_atom_location_constraint(atom->get_id());
        // One constraint from the user's own location settings decides the answer; constraints
        // from other sources alone do not count.
        if (lc != nullptr && lc->has_constraint(FMAIN_SOURCE_USER_LOCATION)) return true;
    }
    return false;
}
