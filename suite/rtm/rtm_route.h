#pragma once
// What the retiming library's moves share: the routed design it works on,
// element delays and re-routing with the incremental router.
#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class DEV_DEVICE;
class DYGR_ROUTE_INFO;
class RTM_ENV;

namespace suite {

// The design as the library sees it: the run's netlist, the current
// design's chip entry and routing, the facade's device.
struct RTM_RUN {
    CDB_ATOM_NETLIST* top = nullptr;
    CDB_CHIP_DB_ENTRY* chip = nullptr;
    CDB_RE_ROUTING* routing = nullptr;
    DEV_DEVICE* device = nullptr;
    // False when one of them is missing.
    bool bind(RTM_ENV* env);
};

// A routing element's delay plus the switch into it, in ps at the corner.
int rtm_element_delay(const DYGR_ROUTE_INFO& info, std::uint32_t gid, int corner);

// Routes the connections from source to the sinks with the incremental
// router and commits them; true when there is nothing to route. Every other
// tree keeps its elements; with make_room, where other trees shut an end
// in, the branches that do are taken out and routed again together with
// the new connections, and put back as they were when that fails.
bool rtm_reroute(CDB_RE_ROUTING* routing, const DYGR_ROUTE_INFO& info, CDB_ATOM_OTERM* source,
                 const std::vector<CDB_ATOM_ITERM*>& sinks, bool make_room = false);

// A SUITE debug line (level 2).
void rtm_debug(const std::string& line);

}  // namespace suite
