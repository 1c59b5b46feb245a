// The tap flow's side facing the debug-instrumentation facade: its tap
// list, the tap connections and the check of what got connected.
#include "fitter/ftcl/ftcl_eco_lumiscope.h"

#include "suite/fit/spam.h"

bool FTCL_ECO_LUMISCOPE::init_spam() { return false; }

void ftcl_lmsc_collect_boundary_ports(std::vector<CDB_ATOM_NODE*>* ports) { ports->clear(); }

std::vector<CDB_ATOM_NODE*> ftcl_lmsc_collect_pipeline_ffs(CDB_ATOM_ITERM*) { return {}; }

void ftcl_lmsc_check_connections(const std::vector<LMSC_TAP_CONNECTION>&, std::vector<LMSC_CONNECTION_RESULT>*) {}

CDB_ATOM_NODE* ftcl_lmsc_resolve_boundary_port(const std::string&) { return nullptr; }
