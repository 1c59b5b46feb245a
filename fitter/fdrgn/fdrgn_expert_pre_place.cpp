// Placement pre-processing steps: the driver steps that finish fitter
// preparation once the device is known. The Place stage runs them in its
// order and combines their results.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "fitter/fdrgn/fdrgn_mac_merge_op.h"
#include "fitter/fdrgn/fdrgn_mac_sign_extension.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"
#include "fitter/fdrgn/fdrgn_prefit_netlist_check_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/base/mem.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fit_fakes.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_ops.h"
#include "suite/fit/prefit_libs.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

// Completes the netlist before placement: it validates delay chains, merges and checks DSP blocks,
// adjusts RAM inputs, counts logic cells and checks or repairs special atoms. The members are
// separate steps that work on the shared environment and do not call one another. Each returns
// true when it has nothing to do, so false means a real failure or, in the counting step, a
// requested stop. Some choices are made by family, some by project assignment and some by
// configuration switch. The TX deskew switch and the LUT-ROM decision are kept in static variables
// and so outlive a single run.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// Project assignments: DSP block merging, the raw-IOPLL rule, the LUT-ROM
// fix-up.
const int ASSIGNMENT_MAC_MERGE = 818;
const int ASSIGNMENT_RAW_IOPLL_CHECK = 619;
const int ASSIGNMENT_LUTROM_FIXUP = 1169;
// The IOPLL primitive and the two inputs a user-instantiated one must have
// connected.
const std::uint16_t ATOM_TYPE_IOPLL = 371;
const std::uint32_t IOPLL_PORT_A = 3389;
const std::uint32_t IOPLL_PORT_B = 3388;
// LUT-RAM inputs of the LUT-ROM fix-up: the write-enable side (41) must be
// ground while the data side (35) is a real signal; then the write ports
// (83, 109, 173) are cut.
const std::uint32_t LUTRAM_PORT_WRITE_ENABLE = 41;
const std::uint32_t LUTRAM_PORT_DATA = 35;
const std::uint32_t LUTRAM_WRITE_PORTS[] = {83, 109, 173};
const int AMM_ALGORITHM_LUTROM_FIXUP = 9;

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// An unset assignment reads as false, so the steps that rely on this helper stay off until the
// project asks for them.
bool project_bool(CMP_FACADE* cmp, int variable) {
    const std::optional<bool> value = HDB_OPTION::get_bool_value(cmp->get_project_namespace(), variable);
    return value.has_value() && *value;
}

// Connected to a signal or tied to a constant.
bool connected(const CDB_ATOM_ITERM* iterm) {
    // A null terminal counts as unconnected. Callers that need a real signal must rule out
    // constants themselves, as the LUT-ROM fix-up does for the data input.
    return iterm != nullptr && (iterm->is_connected() || iterm->is_vcc_or_gnd());
}

// Has no result: a deskew that cannot be initialized is simply not run. DUSKAR gets none, BRISA
// has its own operation, and the remaining families share the CV operation, the only one the
// static switch controls.
void run_tx_deskew(FITCC_ENV* env) {
    // Read once per process: later runs keep the first value.
    static const bool cv_deskew = cfg_is_on("fdrgn_enable_hssi_cv_tx_deskew_op_post_fpp", true);
    const unsigned family = env->get_base_family_code();
    if (family == FDRGN_FAMILY_DUSKAR) return;
    if (family == FDRGN_FAMILY_BRISA) {
        HSSI_BR_TX_DESKEW_OP deskew(env->get_chip_db_entry(), env->get_atom_netlist());
        if (deskew.init()) deskew.work();
        return;
    }
    if (!cv_deskew) return;
    HSSI_CV_TX_DESKEW_OP deskew(env->get_atom_netlist());
    if (!deskew.init()) return;
    // The timing utility is requested only once init has succeeded, so that it is not created for
    // nothing, and before work starts. The mode demands that it follow netlist changes.
    env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2,
                                                6, false, false, false, false, nullptr, false, false);
    deskew.work();
}

}  // namespace

bool FDRGN_EXPERT::process_delay_chains_post_fpp() {
    GEN_PROFILER profiler("FDRGN", "Process delay chains (2)", INT_MAX);
    FDRGN_DELAY_CHAIN_OP delay_chains(m_env);
    // The order is fixed: the user's information must be read before it can be validated, and it
    // is validated by itself before being compared with other assignments. The first failing step
    // ends the sequence.
    bool ok = delay_chains.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO) &&
              delay_chains.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO) &&
              delay_chains.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS);
    if (cfg_is_on("fitcc_pll_delay_chain_opt_post_fpp", true)) {
        FDRGN_PLL_DELAY_CHAINS_OP pll_delay_chains(m_env);
        // A failure in the general delay chains is kept: the PLL operation is then built but not
        // run, so it cannot overwrite the false result.
        if (ok) ok = pll_delay_chains.work(0);
    }
    // Depends only on timing-driven compile. It runs whatever ok holds and does not alter it.
    if (m_env->tdc_is_on()) run_tx_deskew(m_env);
    return ok;
}

bool FDRGN_EXPERT::run_mac_operations() {
    // Merging when the assignment is set and true; otherwise the locations
    // are checked instead.
    const bool merge_assigned = project_bool(m_cmp, ASSIGNMENT_MAC_MERGE);
    // The flags merge and location_check are not opposites. Assignment on gives a merge and no
    // location check; assignment on with fitcc_mac_merge_skip also on gives neither; assignment
    // off or unset gives only the check.
    const bool merge = merge_assigned && !cfg_is_on("fitcc_mac_merge_skip", false);
    const bool location_check = !merge_assigned;

    bool ok = true;
    bool merge_failed = false;
    if (merge) {
        GEN_PROFILER profiler("FDRGN", "MAC Merge Op", INT_MAX);
        FDRGN_MAC_MERGE_OP merge_op(m_env, false);
        ok = merge_op.work();
        merge_failed = !ok;
    }
    // Sign extension does not require a merge; it is left out only after a failed one or by its
    // own switch. Overwriting ok below loses nothing, because ok is still true whenever this
    // branch is entered.
    if (!merge_failed && !cfg_is_on("fsac_mac_width_adjust_skip", false)) {
        GEN_PROFILER profiler("FDRGN", "MAC Sign Extension", INT_MAX);
        FDRGN_MAC_SIGN_EXTENSION sign_extension(m_env);
        ok = sign_extension.work();
    }
    // The else branch is also reached after an earlier failure, so its skip message does not imply
    // that the step succeeded.
    if (ok && location_check && !cfg_is_on("fitcc_mac_location_check_skip", false)) {
        GEN_PROFILER profiler("FDRGN", "MAC Loc Check", INT_MAX);
        FITCC_MAC_LOCATION_CHECK check(m_env, "last");
        if (!check.work(true)) {
            fdrgn_debug(2, "FITCC_MAC_LOCATION_CHECK('last') failed\n");
            ok = false;
        }
    } else {
        fdrgn_debug(2, "skipping FSAC_MAC_LOCATION_CHECK('last')\n");
    }
    return ok;
}

bool FDRGN_EXPERT::run_prefit_netlist_check() {
    if (fdrgn_bbic_is_active()) {
        fdrgn_debug(2, "Skipped CV prefit netlist check because BBIC is active\n");
        return true;
    }
    // Off unless asked for. A skipped check returns true, so a good result from this member does
    // not show that the netlist was examined.
    if (!cfg_is_on("enable_cv_prefit_netlist_check", false)) {
        fdrgn_debug(2, "Skipped CV prefit netlist check!! Enable it using ini enable_cv_prefit_netlist_check=on\n");
        return true;
    }
    fdrgn_debug(2, "Starting FDRGN_PREFIT_NETLIST_CHECK_OP::work at end of pre-fitter\n");
    GEN_PROFILER profiler("FDRGN", "Check Netlist Legality", INT_MAX);
    FDRGN_PREFIT_NETLIST_CHECK_OP check(m_env);
    const bool ok = check.work();
    if (!ok) fdrgn_debug(2, "FDRGN_PREFIT_NETLIST_CHECK_OP operation failed\n");
    return ok;
}

bool FDRGN_EXPERT::run_ram_operations() {
    // Only the default depends on the family: BRISA starts with the grounding off, the others with
    // it on, and an explicit switch value overrides either.
    const bool ground_default = m_env->get_base_family_code() != FDRGN_FAMILY_BRISA;
    if (cfg_is_on("fitcc_add_ground_address_lines_to_ram_op", ground_default) && !m_skip_vpr) {
        GEN_PROFILER profiler("FDRGN", "Add GND Addr lines to RAM", INT_MAX);
        FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP ground(m_env);
        // Returning here keeps the data duplication from working on RAMs whose grounding failed.
        if (!ground.work()) {
            fdrgn_debug(2, "FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP operation failed\n");
            return false;
        }
    }
    // The switch disables the step, hence the negation; by default the duplication runs.
    // m_skip_vpr turns off this step as well as the grounding above.
    if (!cfg_is_on("fitcc_disable_data_demux", false) && !m_skip_vpr) {
        GEN_PROFILER profiler("FDRGN", "DUP Ram signals", INT_MAX);
        FSAC_RAM_DUP_DATA_OP dup(m_env);
        return dup.work();
    }
    return true;
}

bool FDRGN_EXPERT::count_lcells_after_prefit() {
    fdrgn_debug(2, "Counting number of lcells after fitter pre-processing...\n");
    if (m_design == nullptr) fail("design!=0", __LINE__);
    int lcells = 0;
    const std::uint32_t max_id = m_design->get_max_atom_id(false);
    // The bound is inclusive because max_id is itself a valid id: with max_id 4 the loop visits 0
    // to 4. Ids can have gaps, which show up as null atoms.
    for (std::uint32_t id = 0; id <= max_id; ++id) {
        const CDB_ATOM_NODE* atom = m_design->get_cdb_atom_node(id);
        if (atom != nullptr && atom->is_lcell()) ++lcells;
        // If max_id were 4294967295, the loop condition could never become false, as the increment
        // would wrap to 0. Leaving after that last id ends the loop.
        if (id == UINT32_MAX) break;
    }
    // The combinational count has no count of its own: both lines show the one.
    fdrgn_debug(2, "num_lcells_after_prefit= %i\n", lcells);
    fdrgn_debug(2, "num_lcell_combs_after_prefit= %i\n", lcells);
    bool ok = true;
    if (cfg_is_on("debug_stop_after_prefit", false)) {
        fdrgn_debug(2, "****** Stopping after prefit as per INI config *******\n");
        // A requested stop looks the same as a failure to the caller; only the debug line tells
        // them apart.
        ok = false;
    }
    // The guard check runs for its own reports; the stop switch decides.
    MEM_MANAGER::check_memory_guards();
    return ok;
}

bool FDRGN_EXPERT::check_raw_iopll_wysiwygs() {
    const unsigned family = m_env->get_base_family_code();
    if (family != FDRGN_FAMILY_CORVEL && family != FDRGN_FAMILY_CORVEL_X) return true;
    if (!project_bool(m_cmp, ASSIGNMENT_RAW_IOPLL_CHECK)) return true;
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->get_atom_type() != ATOM_TYPE_IOPLL) continue;
        // Both inputs are required, and a constant is good enough for either. An IOPLL with one
        // input driven and the other left open is rejected.
        if (connected(atom->get_input_term_by_type(IOPLL_PORT_A, 0)) &&
            connected(atom->get_input_term_by_type(IOPLL_PORT_B, 0)))
            continue;
        // Read only for an offending atom, so the switch lets it pass without affecting properly
        // connected ones.
        if (cfg_is_on("allow_raw_iopll_wysiwyg", false)) continue;
        const HDB_INSTANCE_NAME* name = atom->get_instance_name();
        // The instance name may be missing, in which case the atom's own path identifies it. The
        // step ends at the first offender, so one run reports one IOPLL even if several are wrong.
        fdrgn_post_msg(fdrgn_fdrgn_illegal_raw_iopll_msg(name ? name->get_short_hpath() : atom->get_string_hpath()));
        return false;
    }
    return true;
}

bool FDRGN_EXPERT::fixup_fitter_created_lutrom() {
    // Decided once per process: later runs keep the first decision.
    static const bool fixup = [this] {
        const int family = static_cast<int>(m_cmp->get_device_family());
        // Three conditions must hold together: the family is included in the assignment, the
        // project sets it to true, and LUT-RAM conversion at plan is not switched off. The first
        // failing one settles the answer for the rest of the process.
        if (!acf_variable_includes_family(ASSIGNMENT_LUTROM_FIXUP, family)) return false;
        if (!project_bool(m_cmp, ASSIGNMENT_LUTROM_FIXUP)) return false;
        return static_cast<bool>(cfg_is_on("fdrgn_perform_lutram_conversion_at_plan", true));
    }();
    if (!fixup) return true;

    dump_netlist("dump_lutrom_fixup", "pre_lutrom_fixup_netlist");
    // The utility belongs to this function and is deleted after the final dump, so a return added
    // inside the loop would leak it.
    AMM_ATOM_MOD_UTILITY* amm = m_env->create_atom_mod_utility_for_algorithm(AMM_ALGORITHM_LUTROM_FIXUP, nullptr);
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_modifiable() || !atom->is_lutram()) continue;
        // Selection goes by a marker in the atom's path, so LUT-RAMs without it are left alone. A
        // change to how such cells are named would silently turn the fix-up off.
        if (atom->get_string_hpath().find("FITTER_CREATED_MLAB_CELL") == std::string::npos) continue;
        const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(LUTRAM_PORT_DATA, 0);
        const CDB_ATOM_ITERM* write_enable = atom->get_input_term_by_type(LUTRAM_PORT_WRITE_ENABLE, 0);
        if (!connected(data) || data->is_vcc_or_gnd()) continue;
        // Three cases are skipped: an open input, one driven by a signal and one tied to VCC. Only
        // a tie to ground lets the cell through.
        if (!connected(write_enable) || !write_enable->is_vcc_or_gnd() || write_enable->get_tie() != CDB_ATOM_TIE_GND)
            continue;
        bool modified = false;
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            // Only a source can be taken away; a tied input carries no write.
            if (iterm == nullptr || !iterm->is_connected()) continue;
            bool write_port = false;
            // An input qualifies if it serves as any of the three ports. The result is
            // accumulated, so a match on 83 is not undone by the later tests for 109 and 173.
            for (std::uint32_t port : LUTRAM_WRITE_PORTS) write_port = write_port || iterm->is_used_as(port);
            if (!write_port) continue;
            amm->disconnect_iterm(iterm, false);
            modified = true;
        }
        // Reported once per atom after its inputs have been processed, and only if something was
        // cut, so that untouched atoms are not marked as modified.
        if (modified) m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    }
    dump_netlist("dump_lutrom_fixup", "post_lutrom_fixup_netlist");
    delete amm;
    return true;
}
