#pragma once
// What the stand-in retiming utility does for periphery-core transfer
// registers: places depopulated transfer registers at the interconnect
// register next to their periphery port, and re-creates the core registers
// of UIB/ESRAM core-to-periphery transfers.
#include <vector>

#include "suite/rtm/rtm.h"

namespace suite {

struct RTM_RUN;

// Each P2C register goes on the first free interconnect-register capable
// element downstream of its port gid, each C2P register on the first one
// upstream, breadth first with capable elements as leaves of the walk (the
// final checks' walk). A P2C register may take a later element fed by the
// same element as the first one reached. The register becomes an
// interconnect register at that element (location = routing gid), unrouted.
// False, with the registers placed so far kept, when a register has no port
// gid or no free element.
bool rtm_repopulate_p2c_c2p_ffs(RTM_ENV* env, std::vector<CDB_ATOM_NODE*>& p2c, RTM_UTILITY::ATOM_GID_MAP& p2c_gids,
                                std::vector<CDB_ATOM_NODE*>& c2p, RTM_UTILITY::ATOM_GID_MAP& c2p_gids);

// Repopulation after routing of the transfer registers ("P2C_VELP" = "P2C"
// or "C2P") among left that the post-plan step did not place: each goes
// where rtm_repopulate_p2c_c2p_ffs would put it, beside its periphery port,
// and its two connections, routed through it as a wire, are routed again to
// and from that element. They leave left; the others stay. Returns how many
// were placed; ok turns false for one without a port, an element or a route
// (its routing is put back and it stays unplaced).
int rtm_place_transfer_ffs_after_routing(RTM_ENV* env, const RTM_RUN& run, std::vector<CDB_ATOM_NODE*>& left,
                                         bool* ok);

// One new core register per listed register: it takes the register's
// inputs, fan-out, site and location constraints, the routing the register
// drove moves to it through the modifier, and the register goes. The new
// registers are appended to created.
void rtm_repopulate_uib_esram_c2p_core_atoms(RTM_ENV* env, std::vector<CDB_ATOM_NODE*>& created,
                                             const std::vector<CDB_ATOM_NODE*>& registers,
                                             CDB_RE_ROUTING_MODIFIER& modifier);

}  // namespace suite
