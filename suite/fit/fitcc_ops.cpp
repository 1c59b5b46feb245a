#include "suite/fit/fitcc_ops.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"

void FITCC_PR_POF_UTILITY::process_prpof_id() { suite::record("FITCC_PR_POF_UTILITY::process_prpof_id"); }

FITCC_USER_ATOM_DUP::FITCC_USER_ATOM_DUP(FITCC_ENV* env) : m_env(env) {
    suite::record("FITCC_USER_ATOM_DUP", env ? "env" : "null");
}

bool FITCC_USER_ATOM_DUP::work() { return suite::record_bool("FITCC_USER_ATOM_DUP::work", true); }

FITCC_MAC_LOCATION_CHECK::FITCC_MAC_LOCATION_CHECK(FITCC_ENV* env, const std::string& stage)
    : m_env(env), m_stage(stage) {
    suite::record("FITCC_MAC_LOCATION_CHECK", stage);
}

bool FITCC_MAC_LOCATION_CHECK::work(bool post_errors) {
    return suite::record_bool("FITCC_MAC_LOCATION_CHECK::work", true, post_errors);
}

bool FITCC_PLL_DELAY_CHAINS_OP::work(int optimization_mode) {
    suite::record("FITCC_PLL_DELAY_CHAINS_OP::work", optimization_mode);
    init_configurable_delay_models();
    if (m_env != nullptr && m_env->get_atom_netlist() != nullptr) {
        for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!atom->is_pll()) continue;
            const int kind = get_pll_kind(atom);
            if (kind < 0 || static_cast<std::size_t>(kind) >= m_models.size()) continue;
            apply_engineering_delay_values(atom, 0, m_models[static_cast<std::size_t>(kind)]);
        }
    }
    return suite::script_bool("FITCC_PLL_DELAY_CHAINS_OP::work", true);
}

std::vector<CDB_ATOM_OTERM*> FITCC_PLL_DELAY_CHAINS_OP::get_required_outclk_oterms(const CDB_ATOM_NODE* atom,
                                                                                   std::uint32_t port_type) const {
    std::vector<CDB_ATOM_OTERM*> oterms;
    if (atom == nullptr) return oterms;
    for (std::size_t slot = 0; slot < atom->get_num_oterm_slots(); ++slot) {
        CDB_ATOM_OTERM* oterm = atom->get_oterm_in_slot(slot);
        if (oterm != nullptr && oterm->get_port_type() == port_type) oterms.push_back(oterm);
    }
    return oterms;
}
