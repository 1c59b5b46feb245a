#pragma once
// Fitter common library: the netlist-reuse utility (incremental compile and
// rapid-recompile state) that FITCC_ENV::get_netlist_reuse_utility() hands
// out. Recording: every operation journals "FITCC_INCREMENTAL_UTILITY::<op>(<args>)"
// and the bool ones answer the script of that name. There is one per
// process (a world slot); it is present unless a test removes it.
#include <set>
#include <string>

class CDB_ATOM_NODE;
class FITCC_INCREMENTAL_NODE_FILTER;

class FITCC_INCREMENTAL_UTILITY {
public:
    // Default false.
    bool is_empty_flow_enabled();
    // Filter rendered as "null" or "filter".
    void hide_locked_nodes(const FITCC_INCREMENTAL_NODE_FILTER* filter);
    void show_locked_nodes(bool ok, bool b);
    // Default true.
    bool create_postfit_rcf();
    bool save_rcf_for_retry();
    // Default true. Out values: scripts
    // "FITCC_INCREMENTAL_UTILITY::process_postfit_lumiscope_assignments_if_necessary.changed"
    // and "....ports_changed", default false.
    bool process_postfit_lumiscope_assignments_if_necessary(bool* changed, bool* ports_changed);
    // ---- post-fit logic-analyser connections ----
    // Set when post-fit connections were added that the router has not
    // routed yet. Journal
    // "FITCC_INCREMENTAL_UTILITY::set_has_unrouted_postfit_lumiscope_connections(<b>)".
    void set_has_unrouted_postfit_lumiscope_connections(bool has);
    bool has_unrouted_postfit_lumiscope_connections() const { return m_unrouted_lumiscope; }
    // ---- end post-fit logic-analyser connections ----
    // ---- preserved delay chains ----
    // Whether any pad's delay chains may change: script of that name,
    // default true.
    bool any_optimizable_delay_chains();
    // Whether the pad's delay chains may change: false for the atoms
    // suite::fitcc_incremental_state().preserved_delay_chain_atoms names
    // (by atom path). Journal
    // "FITCC_INCREMENTAL_UTILITY::allowed_to_optimize_delay_chain(<atom>)".
    bool allowed_to_optimize_delay_chain(const CDB_ATOM_NODE* atom);
    // ---- end preserved delay chains ----

private:
    bool m_unrouted_lumiscope = false;
};

namespace suite {

struct FITCC_INCREMENTAL_STATE {
    FITCC_INCREMENTAL_UTILITY utility;
    // Tests clear it to run without the utility.
    bool present = true;
    // Pads whose delay chains a reused netlist keeps.
    std::set<std::string> preserved_delay_chain_atoms;
};
FITCC_INCREMENTAL_STATE& fitcc_incremental_state();

}  // namespace suite
