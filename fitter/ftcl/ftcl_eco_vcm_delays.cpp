// The timing view of a connection: TLP terminals, delays split at the
// interconnect registers, delay budgets and slacks.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

bool ftcl_eco_is_tlp_iterm(const CDB_ATOM_ITERM*) { return false; }
bool ftcl_eco_is_tlp_oterm(const CDB_ATOM_OTERM*) { return false; }
CDB_ATOM_OTERM* ftcl_eco_get_tlp_source(const CDB_ATOM_ITERM*) { return nullptr; }
std::vector<CDB_ATOM_ITERM*> ftcl_eco_collect_tlp_iterms(CDB_ATOM_ITERM*) { return {}; }
std::optional<std::uint32_t> ftcl_eco_count_velp_hops(const CDB_ATOM_ITERM*, const CDB_ATOM_ITERM*) { return std::nullopt; }
ZIZAD::DELAY_BUDGET ftcl_eco_parse_delay_budget_pair(const std::string&, const std::string&) { return {}; }
bool ftcl_eco_get_current_delays(Tcl_Interp*, VTCL_ARGS*) { return false; }
bool ftcl_eco_get_remove_node_delays(Tcl_Interp*, VTCL_ARGS*) { return false; }
bool ftcl_eco_get_slack(Tcl_Interp*, VTCL_ARGS*) { return false; }
std::int32_t ftcl_eco_get_input_setup_slack(const CDB_ATOM_ITERM*) { return FTCL_ECO_BAD_SLACK; }
std::int32_t ftcl_eco_get_input_hold_slack(const CDB_ATOM_ITERM*) { return FTCL_ECO_BAD_SLACK; }
std::int32_t ftcl_eco_get_output_setup_slack(const CDB_ATOM_OTERM*) { return FTCL_ECO_BAD_SLACK; }
std::int32_t ftcl_eco_get_output_hold_slack(const CDB_ATOM_OTERM*) { return FTCL_ECO_BAD_SLACK; }
std::vector<std::int32_t> ftcl_eco_get_node_slacks(const CDB_ATOM_NODE*) {
    return {FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE};
}
bool ftcl_eco_get_wns_cost(std::int64_t*) { return false; }
