// Finalize's post-processing of the fitted netlist, and its decision whether
// post-route physical synthesis runs.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/fit/postroute_ops.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lale_converter.h"
#include "suite/msg/msg.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb.h"

namespace {

// Runs the work that follows a successful finalize and decides whether post-route physical
// synthesis takes place. The two members share the driver's m_env, m_cmp and m_design, and
// configuration switches gate much of the work, so one run may touch only a few of the steps. In
// do_post_finalize_ops order matters: steps that change atoms or delays come first, then the U2B2
// rebuild and its checks, then the partition and design records, and the common post-route
// operations last. The decision member reads assignments and switches, and also writes defaults
// back into the process-wide configuration.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";

// Algorithm and setting of the atom-modification utility that the logic-cell
// conversion hands to the converter.
const int AMM_ALGORITHM_LCELL_CONVERSION = 9;
const int AMM_SETTING_LCELL_CONVERSION = 40;

// Project assignments that switch post-route physical synthesis in
// Finalize on by default: the first enables, the second confirms.
const int ASSIGNMENT_POST_ROUTE_PHYS_SYN = 686;
const int ASSIGNMENT_POST_ROUTE_PHYS_SYN_CONFIRM = 685;
// Part trait of parts that never run post-route physical synthesis.
const int PART_TRAIT_NO_POST_ROUTE_PHYS_SYN = 50;

// Being noreturn, it lets callers use a pointer right after testing it for null. The line is
// passed in so that the report names the failing check rather than this helper.
[[noreturn]] void misuse(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Takes the caller's line because several steps need the bundle, and a report from here would not
// tell which one lacked it.
DBCM_BUNDLE* bundle_or_die(int line) {
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr) misuse("bundle != NULL", line);
    return bundle;
}

// An input terminal that makes its net's clock-routing delays worth
// updating: a global input, or the data input of an interconnect register
// whose output feeds a global input first.
bool feeds_global_input(const CDB_ATOM_ITERM* iterm) {
    if (iterm->is_global()) return true;
    const CDB_ATOM_NODE* atom = iterm->get_node();
    // Only the data input of a marked register is seen through. Other inputs of such a register,
    // and inputs of other atoms, count only when they are global themselves.
    if (!CUT_ATOM_UTIL::is_velp_marked_reg(atom) || !iterm->is_used_as(CDB_IPORT_D)) return false;
    CDB_ATOM_OTERM* out = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
    if (out == nullptr) return false;
    // The loop returns in its first pass, so only the first fan-out decides: with fan-outs
    // {global, ordinary} the result is true, with {ordinary, global} it is false. A register
    // output without fan-out falls through to false.
    for (const CDB_ATOM_ITERM* first : out->fanout(CDB_TRAVERSE::FLATTEN)) return first->is_global();
    return false;
}

// The source terminals of the chip's routing trees that reach a global
// input, directly or through an interconnect register; each tree once, in
// the routing's order, with registers seen through.
std::vector<CDB_ATOM_OTERM*> collect_clock_routing_sources(const CDB_RE_ROUTING& routing) {
    std::vector<CDB_ATOM_OTERM*> sources;
    for (int root : routing.visible_children()) {
        const CDB_RE_ROUTING::VALUE v = routing.get_value(root);
        // A tree is considered only when its root is an atom's output port, because the root's
        // terminal is what gets collected further down.
        if (!cdb_re_routing_is_port(v) || !routing.get_port_info(v).is_output_atom_port()) continue;
        for (int n : routing.pre_order(root)) {
            const CDB_RE_ROUTING::VALUE nv = routing.get_value(n);
            if (!cdb_re_routing_is_port(nv) || !routing.get_port_info(nv).is_input_atom_port()) continue;
            const CDB_ATOM_ITERM* iterm = routing.get_port_iterm(nv);
            // An input port may have no terminal in the netlist, hence the null test before the
            // terminal is examined.
            if (iterm == nullptr || !feeds_global_input(iterm)) continue;
            sources.push_back(routing.get_port_oterm(v));
            // One matching input is enough. Leaving the walk here keeps a tree with, say, three
            // global inputs from adding its source three times.
            break;
        }
    }
    return sources;
}

// A boolean project assignment of the option interface; nothing when unset.
std::optional<bool> project_bool(const HDB_SECTION* options, int variable) {
    // Unset and false are kept apart so that a caller can pick its own fallback with value_or. A
    // missing option section counts as unset.
    if (options == nullptr) return std::nullopt;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(options, variable, true);
    if (!option) return std::nullopt;
    return option->get_value();
}

}  // namespace

// Returns nothing: results of the individual steps are discarded, and problems surface through
// their own messages or internal errors. Only a failed finalize or a setting error ends the
// sequence early.
void FDRGN_EXPERT::do_post_finalize_ops(bool ok) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::do_post_finalize_ops", INT_MAX, "Postfit - Other",
                          "Finalize Post-Processing");
    if (!ok) return;
    fdrgn_debug(2, "Performing all post finalize operations...\n");
    // Read once and used three times: the post-retime debug flow leaves out the hold fixing, the
    // U2B2 rebuild and the post-fit checks, while the other steps run as usual.
    const bool post_retime_debug = fdrgn_is_post_retime_debug_flow();
    const bool velp_retiming =
        CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 1) && CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(m_cmp);

    if (velp_retiming && m_finalize_spar_flow && !post_retime_debug &&
        cfg_is_on("fit_finalize_runs_parasitics_hold_fixing", true))
        (void)FDRGN_FINALIZE_PARASITICS::run(m_env, {}, 0);
    // A setting the hold fixer cannot work with fails the stage: nothing more to do.
    if (fdrgn_has_setting_error()) return;

    if (g_do_lcell_to_lm_conversion) {
        AMM_ATOM_MOD_UTILITY* amu = m_env->create_atom_mod_utility_for_algorithm(AMM_ALGORITHM_LCELL_CONVERSION, nullptr);
        amu->set_setting(AMM_SETTING_LCELL_CONVERSION, 0);
        {
            // Released, with the utility it took over, before the atoms are reloaded.
            LALE_ATOM_CONVERTER_BR converter(DMGR_UTILITY::get_current_device(), amu);
            CDB_CHIP_DB_ENTRY* chip = m_env->get_chip_db_entry();
            KHD_ROOT* root = KHD_ROOT::get();
            // Without a root or a current design the loop is skipped, and the conversion then
            // changes nothing.
            if (KHD_DESIGN* design = root ? root->get_design() : nullptr)
                for (KHD_PARTITION* partition : design->get_partitions()) {
                    // Partitions may lack a netlist or hold one that must not be changed; both
                    // kinds are passed over.
                    CDB_ATOM_NETLIST* netlist = partition->get_netlist();
                    if (netlist != nullptr && netlist->is_modifiable())
                        (void)converter.convert_atoms(netlist, chip->get_crf_re_network());
                }
        }
        // The conversion may have replaced atoms, so what m_design loaded about them earlier would
        // be stale for the steps below, such as set_post_fit_atom_bit_info.
        m_design->load_basic_atom_information();
    }

    if (velp_retiming && cfg_is_on("fdrgn_run_post_final_incr_clock_routing_dat", true)) {
        GEN_PROFILER scope("FDRGN", "Incremental clock routing DAT", INT_MAX);
        std::vector<CDB_ATOM_OTERM*> sources = collect_clock_routing_sources(*m_env->get_chip_db_entry()->get_routing());
        // With no clock source to update, the annotator is not even built. Otherwise only the list
        // of source terminals is filled, which limits the rebuild to those nets.
        if (!sources.empty()) {
            PTI_DELAY_ANNOTATOR annotator(m_cmp, true);
            (void)annotator.rebuild_netlist_for_atoms({}, {}, {}, sources, {});
        }
    }

    (void)fdrgn_optimize_tbff(m_env);

    if (cfg_is_on("fitcc_rebuild_u2b_bcm_netlist", true) && !post_retime_debug) {
        (void)m_env->run_u2b2_postfit();
        // Fetched after the U2B2 run and before the directive switch is read, so a missing bundle
        // is reported even when no directives are wanted.
        DBCM_BUNDLE* bundle = bundle_or_die(__LINE__);
        if (cfg_is_on("u2b2_generate_a2c_directives", true)) {
            A2C_DIRECTIVE_GENERATOR* generator =
                A2C_DIRECTIVE_GENERATOR::create(m_env->get_base_family_code(), m_env->get_chip_db_entry(), bundle);
            (void)generator->generate_directives();
            // The generator comes from a factory as a plain pointer and belongs to this block, so
            // an early exit added above would have to delete it too.
            delete generator;
        }
    }
    if (cfg_is_on("u2b2_run_post_fit_checks", true) && !post_retime_debug) {
        // Looks the bundle up again because this check has its own switch and can run when the
        // rebuild above was turned off.
        U2B2_CHECK_OP check(bundle_or_die(__LINE__));
        (void)check.work(m_env->get_chip_db_entry());
    }

    {
        GEN_PROFILER scope("FDRGN", "post_finalize_pr_stuff", INT_MAX);
        // Asks for an existing instance and does not create one: the utility must have been set up
        // earlier in the run, otherwise the stage stops with an internal error.
        FITCC_KHD_PR_UTILITY* pr_util = FITCC_KHD_PR_UTILITY::get_existing_instance();
        if (pr_util == nullptr) misuse("pr_util", __LINE__);
        // Keep the order: contents are verified before boundaries are updated, and partition
        // information is saved after boundaries and static routing have been handled.
        pr_util->post_fit_verify_region_contents();
        pr_util->post_fit_update_partition_boundaries();
        pr_util->post_fit_record_static_routing();
        pr_util->post_fit_save_partition_info();
        pr_util->post_fit_write_region_report();
        FITCC_DESIGN_HASH_UTILITY::apply_design_hash();
        m_design->set_post_fit_atom_bit_info();

        FITCC_ASD_UTILITY* asd_util = FITCC_ASD_UTILITY::get_instance();
        if (asd_util == nullptr) misuse("asd_util", __LINE__);
        // The begin and end calls bracket the power-tile update. The instance is destroyed right
        // after the end call, so code added below must not use asd_util.
        asd_util->begin_post_fit_update();
        CDB_CHIP_DB_ENTRY* chip = m_env->get_chip_db_entry();
        if (!chip->get_pwr_tile_setting_info().empty()) {
            GEN_PROFILER tiles("FDRGN", "HSLP compute used power tiles", INT_MAX);
            CDB_PWR_TILE_SETTING_INFO::set_used_tiles(chip, DMGR_UTILITY::get_current_device());
        }
        asd_util->end_post_fit_update();
        FITCC_ASD_UTILITY::destroy();
    }

    if (cfg_is_on("amm_run_post_fit_check", false) && m_env->tdc_is_on()) {
        GEN_PROFILER scope("FDRGN", "AMM Post-fit check", INT_MAX);
        m_env->get_atom_mod_drc()->verify_dont_touch();
    }

    // Unlike the two utilities above, this one is optional, and a null result just skips the step.
    // The flags are updated before the save so that the saved data can reflect them.
    if (FITCC_PINWATCH* pinwatch = m_env->get_pinwatch()) {
        pinwatch->update_oterm_hdb_instance_tappable_flags();
        if (pinwatch->is_save_to_database()) pinwatch->save_pinwatch_required_info();
    }

    (void)check_fanout_limits(m_env, !cfg_is_on("fdrgn_prevent_fanout_limit_check_assert", false));
    // The early return at the top means ok is true whenever this line is reached.
    do_common_post_route_post_finalize_ops(ok);
}

// Returns whether the synthesis runs. The argument extra is written only on the path that returns
// true, so a caller must not rely on it after false. The four exclusions come first and cannot be
// overridden by the bsyn_post_route_in_finalize switch.
bool FDRGN_EXPERT::decide_post_route_physical_synthesis(bool& extra) {
    if (!m_env->tdc_is_on()) {
        fdrgn_debug(2, "Post-Route Physical Synthesis skipped because Timing Driven Compile (TDC) is disabled.\n");
        return false;
    }
    if (RAPID_RECOMPILE_OP::did_spar_give_up()) {
        fdrgn_debug(2, "Post-Route Physical Synthesis skipped because SPAR wasn't able to close on hold.\n");
        return false;
    }
    if (DEV_PART_MANAGER::test_part_trait_of(m_cmp->get_part(), PART_TRAIT_NO_POST_ROUTE_PHYS_SYN)) {
        fdrgn_debug(2, "Post-Route Physical Synthesis skipped because this is a PGD part.\n");
        return false;
    }
    if (fdrgn_bbic_is_active()) {
        fdrgn_debug(2, "Post-Route Physical Synthesis skipped because its in BBIC flow.\n");
        return false;
    }

    const int family = static_cast<int>(m_cmp->get_device_family());
    // Assignment 685 is read only when 686 is true. Examples: 686 on with 685 unset gives true,
    // 686 on with 685 off gives false, 686 unset gives false. For a family that assignment 686
    // does not include, neither is read and the default stays false.
    bool by_default = false;
    if (acf_variable_includes_family(ASSIGNMENT_POST_ROUTE_PHYS_SYN, family)) {
        const HDB_SECTION* options = m_cmp->get_option_interface();
        by_default = project_bool(options, ASSIGNMENT_POST_ROUTE_PHYS_SYN).value_or(false);
        if (by_default)
            by_default = project_bool(options, ASSIGNMENT_POST_ROUTE_PHYS_SYN_CONFIRM).value_or(by_default);
    }
    // The assignments supply only the default; an explicit switch value wins in either direction.
    if (!cfg_is_on("bsyn_post_route_in_finalize", by_default)) return false;

    // Defaults for the interconnect-register passes; a value the user gave
    // (even "0") stays, and so do these for the rest of the process.
    if (family == FDRGN_FAMILY_DUSKAR && cfg_get_value("bsyn_run_post_route_skewopt").empty())
        cfg_set_on("bsyn_run_post_route_skewopt");
    // A non-empty value here suppresses the flow default below, yet still sets extra by itself.
    const std::string tricks = cfg_get_value("bsyn_post_route_velp_tricks");
    if (tricks.empty() && (family == FDRGN_FAMILY_DUSKAR || family == FDRGN_FAMILY_BRISA) &&
        cfg_get_value("bsyn_run_post_route_velp_flow").empty())
        cfg_set_value("bsyn_run_post_route_velp_flow", "1");
    // Must follow the defaults above, since it reads them back. For BRISA with nothing configured,
    // the flow value has just become "1", so extra is true. For DUSKAR with both switches given as
    // "0" and no tricks, extra is false, but the function still returns true.
    extra = cfg_is_on("bsyn_run_post_route_skewopt", false) || cfg_get_int_value("bsyn_run_post_route_velp_flow", 0) > 0 ||
            !tricks.empty();
    return true;
}
