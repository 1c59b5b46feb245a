// Placeholder until retiming support is built.
#include "fitter/fdrgn/fdrgn_retimer.h"

#include "fitter/fdrgn/fdrgn_debug.h"
// periphery-core transfer registers
#include <climits>
#include <memory>
#include <vector>

#include "fitter/fdrgn/fdrgn_dedicated_repopulation_manager.h"
#include "fitter/fdrgn/fdrgn_rtm_env.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/sym/ksym.h"
// end periphery-core transfer registers

namespace {

bool not_built(const char* operation) {
    fdrgn_debug(2, "FDRGN_RETIMER::%s: retiming support is not built yet\n", operation);
    return true;
}

}  // namespace

// ---- depopulation and the restriction report -------------------------------

bool FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(CMP_FACADE*, FITCC_ENV*) {
    return not_built("depopulate_netlist_for_retiming_flow");
}

bool FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV*) { return not_built("force_depop_ffs_for_velp"); }

bool FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV*) {
    return not_built("generate_vela_reg_restriction_report");
}

// ---- early retiming --------------------------------------------------------

bool FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV*) { return not_built("run_prefit_early_retiming_flow"); }

// ---- repopulation and merging ----------------------------------------------

void FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV*) { not_built("retimer_merge_velps"); }

bool FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(bool, FITCC_ENV*) {
    return not_built("retimer_prep_update_netlist_for_depopulation");
}

// ---- periphery-core transfer registers -------------------------------------

bool FDRGN_RETIMER::dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "P2C Depopulation", INT_MAX);
    static const bool depop_p2c_ff = cfg_is_on("fdrgn_depop_p2c_ff", true);
    if (!depop_p2c_ff) return true;
    FDRGN_DEDICATED_REPOPULATION_MANAGER manager(env);
    return manager.run_dedicated_depopulation();
}

void FDRGN_RETIMER::dedicated_repopulate_uib_esram_c2p_core_atoms(FITCC_ENV* env, CDB_RE_ROUTING_MODIFIER& modifier) {
    GEN_PROFILER profiler("FDRGN", "dedicated_repopulate_uib_esram_c2p_core_atoms", INT_MAX);
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) MSG_INTERNAL_ERROR::report("a2c", "FDRGN", "fitter/fdrgn/fdrgn_retimer", __LINE__);
    const KSYM key = KSYM::use(KSYM_NS_METADATA, "P2C_VELP");
    const KSYM original = KSYM::use(KSYM_NS_METADATA, "UIB_ESRAM_C2P_ORIG");
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        if (a2c->get_atom_metadata(atom, key) == original) registers.push_back(atom);

    std::vector<CDB_ATOM_NODE*> created;
    {
        FDRGN_RTM_ENV rtm_env;
        const std::unique_ptr<RTM_UTILITY> utility(rtm_env.create_rtm_utility(nullptr));
        if (!utility) MSG_INTERNAL_ERROR::report("rtm_util", "FDRGN", "fitter/fdrgn/fdrgn_retimer", __LINE__);
        utility->repopulate_uib_esram_c2p_core_atoms(created, registers, modifier);
        for (CDB_ATOM_NODE* atom : created) env->get_design()->insert_atom(atom, false, true);
    }
    if (created.empty()) return;
    if (cfg_is_on("fdrgn_post_uib_esram_retimer_global_taint", true)) {
        env->indicate_that_atom_netlist_is_modified();
        return;
    }
    // Without the global taint the timing netlist learns of the created core
    // atoms only by their ids, beside the interconnect registers.
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom)) env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    for (CDB_ATOM_NODE* atom : created) env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
}
