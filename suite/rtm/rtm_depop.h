#pragma once
// Depopulation in the stand-in retiming library: which core registers may
// become interconnect registers, making them so, and the report of those
// it refuses.
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class RDB_TABLE_OBJECT;
class RTM_ENV;
class TDC_ATOM_NETLIST_TAINT_MANAGER;

namespace suite {

// The register carries the metadata "RETIMER_NO_TOUCH" = "LOCKED".
bool rtm_is_retimer_locked(const CDB_ATOM_NODE* reg);

// Why depopulation leaves the register in the core ("" when it may take
// it): "periphery register", "not modifiable", "locked", "location
// constraint", "no data input", "secondary signal", "clock not global",
// the first that applies in that order. Interconnect registers and atoms
// that are no register are not asked about.
std::string rtm_depop_refusal(const CDB_ATOM_NODE* reg);

// The registers depopulation takes, in netlist order, at most
// suite_rtm_depop_max (default -1, all).
std::vector<CDB_ATOM_NODE*> rtm_depop_candidates(RTM_ENV* env);

// Each listed register becomes an interconnect register (mode 401),
// unplaced and tainted. False when some listed atom is no modifiable
// register (it is left as it is; the others are still taken).
bool rtm_force_depopulate(std::vector<CDB_ATOM_NODE*>& registers, TDC_ATOM_NETLIST_TAINT_MANAGER* taints);

// The register table of the refusals: columns "Register", "Reason", one row
// per register of the netlist that depopulation refuses, in netlist order.
void rtm_write_restriction_report(RTM_ENV* env, RDB_TABLE_OBJECT* table);

}  // namespace suite
