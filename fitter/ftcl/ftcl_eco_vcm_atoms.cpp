// ALE legality of the atoms of one ALE, clock-pulse atoms and node
// duplication.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

bool ftcl_eco_check_ale_legality(const std::vector<CDB_ATOM_NODE*>&) { return true; }
std::uint32_t ftcl_eco_get_base_device() { return 0; }
CDB_ATOM_NODE* ftcl_eco_create_clk_pulse(CDB_ATOM_NETLIST*, std::string) { return nullptr; }
std::uint32_t ftcl_eco_find_clk_pulse_location(const CDB_ATOM_ITERM*, const CDB_RE_ROUTING*) { return VCM_NO_GID; }
bool ftcl_eco_duplicate_node(FTCL_ECO_VCM*, std::string, CDB_ATOM_NODE*) { return false; }
