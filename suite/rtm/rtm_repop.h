#pragma once
// Repopulation: the stand-in retiming library gives every unplaced
// interconnect register a place after routing (see README.md).
#include <vector>

class CDB_ATOM_NODE;
class RTM_ENV;

namespace suite {

// The unplaced interconnect registers of the run's netlist, in netlist
// order: what repopulation will place.
std::vector<CDB_ATOM_NODE*> rtm_repop_pending(RTM_ENV* env);

// Places the pending registers (those still unplaced; each one's driver
// before it); created receives the core registers made where no routing
// element could hold one. False when some register found no place.
bool rtm_repopulate(RTM_ENV* env, const std::vector<CDB_ATOM_NODE*>& pending, std::vector<CDB_ATOM_NODE*>& created);

}  // namespace suite
