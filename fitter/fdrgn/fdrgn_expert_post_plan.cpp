// Post-plan operations: the chain of netlist operations run on the planned
// design, and the chain's links that are also exported as single steps.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_cleanup_dangling_lpclk_routing.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_lutram_conversion_step.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "fitter/fdrgn/fdrgn_register_packer.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/base/gen_run.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_khd_wirelut.h"
#include "suite/fit/fitcc_ops.h"
#include "suite/fit/prefit_libs.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/legal/legal_startup.h"
#include "suite/msg/msg.h"

namespace {

// Carries the planned design through its netlist operations and brings the timing and U2B2 data up
// to date afterwards. The entry point post_plan_ops takes either a short path, when rapid
// recompile preserves all partitions, or the full chain followed by early retiming and
// current-strength translation. Links report success through a bool, and a false one stops what
// follows it. Steps that do not apply to the family or are switched off return true, so they can
// sit in the chain or be called singly without a check by the caller. The U2B2 prefit run can be
// reached from both the periphery-to-core placement and the end of post_plan_ops.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
const int ASSIGNMENT_LCELL_AS_VIO = 1175;
// Instance-name flags of a virtual I/O: an input side (fan-in only) or an
// output side (fan-out only).
const std::uint32_t INSTANCE_FLAG_VIO_WITH_FANIN = 8;
const std::uint32_t INSTANCE_FLAG_VIO_WITHOUT_FANIN = 4;

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

KHD_DESIGN* current_design() {
    KHD_ROOT* root = KHD_ROOT::get();
    return root ? root->get_design("") : nullptr;
}

bool fdrgn_insert_wireluts() {
    GEN_PROFILER profiler("FDRGN", "fdrgn_insert_wireluts", INT_MAX);
    KHD_DESIGN* design = current_design();
    // This first insertion runs whatever the switch below says. The switch governs only the
    // completion of dangling ports, outputs before inputs, which is also skipped when the first
    // insertion fails.
    const bool inserted = FITCC_KHD_WIRELUT::insert_wireluts();
    if (!cfg_is_on("khd_insert_wirelut_for_unconnected_output_ports", true)) return inserted;
    return inserted && FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_output_ports_in_design(design) &&
           FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_input_ports_in_design(design);
}

// Other families and a disabled switch count as success, which keeps the chain going. The parent
// partitions are handled first, and a failure there leaves the child partitions untouched.
bool insert_wireluts_for_velp_lutram(FITCC_ENV* env) {
    if (env->get_base_family_code() != FDRGN_FAMILY_BRISA) return true;
    if (!cfg_is_on("khd_insert_wirelut_for_ports_connected_to_velp_lutram", true)) return true;
    KHD_DESIGN* design = current_design();
    return FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_parent_partition_in_design(design) &&
           FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_child_partition_in_design(design);
}

bool has_fanin(const CDB_ATOM_NODE* atom) {
    for (std::size_t slot = 0; slot < atom->get_num_iterm_slots(); ++slot) {
        const CDB_ATOM_ITERM* iterm = atom->get_iterm_in_slot(slot);
        // One input with a source is enough. Slots can be empty, so a null terminal is skipped
        // rather than taken as the end of the list.
        if (iterm != nullptr && iterm->get_source(CDB_TRAVERSE::FLATTEN) != nullptr) return true;
    }
    return false;
}

bool has_fanout(const CDB_ATOM_NODE* atom) {
    for (std::size_t slot = 0; slot < atom->get_num_oterm_slots(); ++slot) {
        const CDB_ATOM_OTERM* oterm = atom->get_oterm_in_slot(slot);
        if (oterm != nullptr && oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
    }
    return false;
}

// Logic cells the user assigned as virtual I/Os become virtual I/Os when one
// side of them dangles. Only the assignment's presence counts.
bool process_lcell_as_vio_assignment(FITCC_ENV* env) {
    // Returns true in every case: a cell that cannot be converted is left as it was and mentioned
    // only in the debug output, so this link does not stop the chain.
    GEN_PROFILER profiler("FDRGN", "Process LCELL_AS_VIO assignment", INT_MAX);
    std::vector<std::uint32_t> changed;
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_modifiable() || !atom->is_lcell()) continue;
        const HDB_INSTANCE_NAME* name = atom->get_instance_name();
        if (name == nullptr) continue;
        if (!HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(name, ASSIGNMENT_LCELL_AS_VIO, true)) continue;
        const std::string path = name->get_short_hpath();
        const bool fanin = has_fanin(atom);
        // Equal answers mean that both sides are connected or both dangle, and neither makes a
        // virtual I/O. Fan-in without fan-out passes, as does fan-out without fan-in.
        if (fanin == has_fanout(atom)) {
            fdrgn_debug(2, "LCELL %s must have only one dangling side.\n", path.c_str());
            continue;
        }
        if (!atom->bit_is_legal(CDB_ATOM_BITS_VIRTUAL_IO)) {
            fdrgn_debug(2, "Assignment LCELL_AS_VIO ignored for node %s\n", path.c_str());
            continue;
        }
        // The atom's bit and the flag on its instance name describe the same decision, so a change
        // to one must be matched in the other. A cell with fan-in gets flag 8, one with only
        // fan-out gets flag 4.
        atom->set_bit(CDB_ATOM_BITS_VIRTUAL_IO);
        changed.push_back(atom->get_id());
        name->get_flags().set_flag(fanin ? INSTANCE_FLAG_VIO_WITH_FANIN : INSTANCE_FLAG_VIO_WITHOUT_FANIN);
    }
    if (!changed.empty())
        fdrgn_debug(2, "Modified %u LCELL(s) to have VIO flag\n", static_cast<unsigned>(changed.size()));
    return true;
}

}  // namespace

bool FDRGN_EXPERT::run_post_plan_chain() {
    // The operators short-circuit, so the written order is the execution order and the first
    // failure prevents the later links. Wire LUTs, for instance, must exist before they can be
    // constrained, and the placement in perform_p2c sees the netlist as left by everything before
    // it.
    const unsigned family = m_env->get_base_family_code();
    return fdrgn_insert_wireluts() && FITCC_KHD_WIRELUT::constrain_wireluts(family) &&
           process_lcell_as_vio_assignment(m_env) && FDRGN_REGISTER_PACKER::do_packing(m_env) && convert_lutram() &&
           insert_wireluts_for_velp_lutram(m_env) && FDRGN_RETIMER::force_depop_ffs_for_velp(m_env) &&
           perform_user_logic_duplication() && FDRGN_RETIMER::generate_vela_reg_restriction_report(m_env) &&
           FDRGN_RETIMER::dedicated_depop_repop_for_p2c2p_velp(m_env) && perform_p2c();
}

bool FDRGN_EXPERT::post_plan_ops(bool write_flag) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::post_plan_ops", INT_MAX, "Prefit - Other");
    const unsigned family = m_env->get_base_family_code();
    // Runs ahead of both paths below, so a rapid recompile does not skip it, and it has no
    // influence on the returned result.
    if (cfg_is_on("fdrgn_process_prpof_id", true) && !fdrgn_bbic_is_active() && family == FDRGN_FAMILY_CORVEL)
        FITCC_PR_POF_UTILITY::process_prpof_id();

    bool ok = false;
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()) {
        fdrgn_debug(2, "Skip post-plan ops because RR says all partitions are preserved!\n");
        fdrgn_debug(2, "Running LUTRAM depop in RR in case lutram atoms are changed.\n");
        // With all partitions preserved, this single link stands in for the whole chain and alone
        // decides ok. Early retiming and current-strength translation are not run on this path.
        ok = FDRGN_RETIMER::force_depop_ffs_for_velp(m_env);
    } else {
        const bool chain_ok = run_post_plan_chain();
        bool planned = chain_ok;
        if (cfg_is_on("early_retiming_in_plan", true)) {
            // The dump does not depend on chain_ok, so the netlist can still be inspected after a
            // failed chain, whereas the retiming flow below requires success.
            if (cfg_is_on("fdrgn_dump_vo_netlist", false))
                fdrgn_write_top_partition_verilog(m_env, gen_get_project_output_directory(), "");
            planned = chain_ok && FDRGN_RETIMER::run_prefit_early_retiming_flow(m_env);
            // The switch is a skip switch that is on by default, so the depopulation happens only
            // when it is explicitly turned off, and then only after the retiming flow succeeded.
            if (!cfg_is_on("skip_early_depop", true))
                planned = planned && FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(m_cmp, m_env);
        }
        ok = planned && cio_translate_current_strengths();
    }

    // The default of one switch feeds the default of the next. For CORVEL with nothing configured,
    // pti_use_dem is false, so the netlist is written; for BRISA it is true, so the write is
    // skipped. An explicit khd_write_out_tdb_netlist_after_plan overrides this, but a failed ok
    // still prevents the write.
    const bool pti_use_dem = cfg_is_on("pti_use_dem", family != FDRGN_FAMILY_CORVEL && family != FDRGN_FAMILY_CORVEL_X);
    const bool write_tdb = ok && cfg_is_on("khd_write_out_tdb_netlist_after_plan", !pti_use_dem);
    if (write_tdb) {
        ok = write_out_tdb_netlist(true, write_flag);
    } else {
        fdrgn_debug(2,
                    "Skipping post-plan TDB netlist write because pti_use_dem=%d or "
                    "khd_write_out_tdb_netlist_after_plan=%d\n",
                    pti_use_dem ? 1 : 0, cfg_is_on("khd_write_out_tdb_netlist_after_plan", false) ? 1 : 0);
    }
    // The U2B2 run is needed only when the timing utility no longer matches the netlist exactly.
    // Its result then replaces ok, which was true up to here.
    if (ok && !m_env->tdc_utility_reflects_atom_netlist_exactly()) ok = run_u2b2_prefit();
    return ok;
}

bool FDRGN_EXPERT::convert_lutram() {
    FDRGN_LUTRAM_CONVERSION_STEP step(m_env);
    return step.run();
}

bool FDRGN_EXPERT::perform_user_logic_duplication() {
    FITCC_USER_ATOM_DUP dup(m_env);
    return dup.work();
}

bool FDRGN_EXPERT::perform_p2c() {
    // post_plan_ops already keeps the chain away from a fully preserved design, but this member
    // can also be called as a single step and so tests for itself.
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()) return true;
    if (!cfg_is_on("fdrgn_perform_p2c_c2p_auto", true)) return true;
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    // Checked only after the skip conditions, so a run that does no placement does not need a
    // loaded bundle.
    if (bundle == nullptr) fail("DBCM chip must be loaded before running p2c flow", __LINE__);
    U2B2_PORT_MAP_DB* port_maps = bundle->get_port_map_db();
    // A missing map database and an empty one are treated alike: begin equal to end means that no
    // port map has been built yet.
    if (port_maps == nullptr || port_maps->begin_port_maps() == port_maps->end_port_maps()) {
        fdrgn_debug(2, "running u2b2 for p2c\n");
        // The placement below builds what it lacks; its own result decides.
        run_u2b2_prefit();
    }
    FDRGN_PERIPHERY_TO_CORE_PLACEMENT placer(m_env);
    // The register placement starts only if the UIB and ESRAM placement succeeded.
    return placer.run_uib_esram_c2p() && placer.run_p2c_c2p_register_placement();
}

bool FDRGN_EXPERT::port_translation() {
    const unsigned family = m_env->get_base_family_code();
    // Every path returns true, since the translation gives no result back; callers cannot learn
    // from the return value whether it ran.
    if (family != FDRGN_FAMILY_DUSKAR && family != FDRGN_FAMILY_CORVEL && family != FDRGN_FAMILY_CORVEL_X) return true;
    if (!cfg_is_on("fdrgn_perform_port_translation", true)) return true;
    GEN_PROFILER profiler("FDRGN", "Port Translation", INT_MAX, "VPR - Other");
    FDRGN_PORT_TRANSLATION translation(m_env);
    translation.run();
    return true;
}

bool FDRGN_EXPERT::cleanup_dangling_clock_routing() {
    const unsigned family = m_env->get_base_family_code();
    if (family != FDRGN_FAMILY_CORVEL && family != FDRGN_FAMILY_CORVEL_X) return true;
    // Both switches must be on, and both are by default. Turning off large clocks in KHD mode
    // therefore also turns off this cleanup.
    if (cfg_is_on("fdrgn_perform_dangling_lpclk_routing_cleanup", true) &&
        cfg_is_on("cclk_enable_large_pclks_in_khd_mode", true)) {
        GEN_PROFILER profiler("FDRGN", "Cleanup Dangling Clock Routing", INT_MAX, "VPR - Other");
        fdrgn_cleanup_dangling_lpclk_routing(m_env);
    }
    return true;
}

bool FDRGN_EXPERT::run_u2b2_prefit() {
    if (FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()) {
        fdrgn_debug(2, "RAPID RECOMPILE is skipping FDRGN_EXPERT::run_u2b2_prefit and re-using previous U2B2 model\n");
        // The earlier U2B2 model is kept, but the atom locations are still set from the current
        // chip database before success is reported.
        U2B2_CONFIG_CREATOR_MODULE::set_atom_locations(m_env->get_chip_db_entry());
        return true;
    }
    // Static, so the record is created on the first pass only and later calls reuse it. The
    // initialization calls below are not guarded that way and run on each call that gets here.
    static FDRGN_HACK_RECORD lale(SOURCE_FILE, __LINE__, "fdrgn", 0, "Move the LALE initialization somewhere better");
    lale.print_once();
    lale_initialize_threads();
    lab_dummy();
    return m_env->run_u2b2_prefit();
}

// In post_plan_ops this is evaluated only after planning succeeded, and a false result makes ok
// false, which in turn prevents the netlist write and the U2B2 run.
bool FDRGN_EXPERT::cio_translate_current_strengths() { return CIO::translate_current_strengths(true); }
