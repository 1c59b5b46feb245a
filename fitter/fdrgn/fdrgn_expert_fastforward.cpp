// Fast forward (the retime stage rerun for recommendations) and the
// timing-netlist write-out into the current snapshot.
#include <string>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdb_manager.h"

// Refreshes the routing data where the netlist has changed and then hands over to retime(), whose
// result is returned unchanged. On a velp device U2B2 routing is enabled before run_u2b2, which
// gets the taint manager; its own result is ignored. write_out_tdb_netlist is a chain of early
// exits that all return true, so true can also mean that nothing was written.
bool FDRGN_EXPERT::fastforward() {
    if (cfg_is_on("fdrgn_pre_fastforward_u2b2", true)) {
        if (CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0)) m_env->enable_u2b2_routing(true);
        fdrgn_debug(2, "Rebuild U2B2 before FASTFORWARD if design is tainted!\n");
        (void)m_env->run_u2b2(m_env->tdc_get_atom_netlist_taint_manager());
    }
    return retime();
}

bool FDRGN_EXPERT::write_out_tdb_netlist(bool first, bool second) {
    // first is dropped on velp devices, and the outcome matters only in the final call.
    const bool pass = first && !CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0);
    const KHD_SNAPSHOT snapshot = fdrgn_get_current_snapshot();
    const bool is_final = snapshot == KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::FINAL);
    // The finalize step has already written the final netlist, so it is not written twice.
    if (is_final && FDRGN_FINALIZE_PARASITICS::has_written_out_tdb) return true;
    if (CUT_DEV_VELP_UTIL::is_vela_retimer_fast_forward_emulate_enabled() &&
        (snapshot == KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::RETIMED) || is_final))
        return true;
    if (fdrgn_bbic_is_active()) return true;
    const bool intermediate = fdrgn_write_intermediate_snapshot(nullptr);
    // An intermediate snapshot bypasses both tests here. Otherwise second must be set, and a final
    // snapshot that creates STA reports has its netlist deleted from disk rather than written.
    if (!intermediate) {
        if (!second) return true;
        if (is_final && cfg_is_on("fdrgn_finalize_create_sta_reports", false)) {
            TDB_MANAGER::delete_tdb_netlist_from_disk();
            return true;
        }
    }
    // Applies to intermediate snapshots as well: fast forward writes only on request.
    if (snapshot == KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::FASTFORWARD) &&
        !cfg_is_on("fastforward_write_tdb_netlist_to_disk", false))
        return true;
    // The taints are logged and then dropped, so that the write-out sees an exact match and does
    // not trigger a rebuild.
    if (fdrgn_is_post_retime_debug_flow() && !m_env->tdc_utility_reflects_atom_netlist_exactly()) {
        fdrgn_debug(2, "Ignoring taints for EA flow since we don't want to rebuild U2B2/DAT/TDB!\n");
        TDC_ATOM_NETLIST_TAINT_MANAGER* taints = m_env->tdc_get_atom_netlist_taint_manager();
        KORVANE_CHECK_TEXT(taints != nullptr, "tdc_taint_mgr");
        FITCC_DESIGN* design = m_env->get_design();
        KORVANE_CHECK_TEXT(design != nullptr, "design");
        const int limit = cfg_get_int_value("fitcc_br_taint_debug", 20);
        int count = 0;
        for (std::uint32_t id : taints->get_set_of_tainted_atom_ids()) {
            const CDB_ATOM_NODE* atom = design->get_atom(id);
            const HDB_INSTANCE_NAME* name = atom ? atom->get_instance_name() : nullptr;
            const std::string path = atom == nullptr ? std::string("unknown")
                                     : name          ? name->get_short_hpath()
                                                     : atom->get_string_hpath();
            fdrgn_debug(2, "Atom %d was tainted: %s\n", static_cast<int>(id), path.c_str());
            // The limit shortens the log only; the whole set is cleared below.
            if (++count > limit) break;
        }
        taints->clear_tainted_atom_ids();
        taints->indicate_tdc_reflects_atom_netlist_exactly();
    }
    return m_env->write_out_tdb_netlist(pass);
}
