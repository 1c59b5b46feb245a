#pragma once
// The repopulation rule: which element of its driver's route an unplaced
// interconnect register goes on, and which elements a placed one may move
// to. Repopulation after routing and the change editor's implement both
// place registers by it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/legal/lchip.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class DYGR_ROUTE_INFO;

class CDB_VELP_ROUTE_PLACER {
public:
    // Over the chip entry's routing and the device's route info.
    CDB_VELP_ROUTE_PLACER(CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info, CDB_CHIP_DB_ENTRY* chip);

    // Among the elements of its driver's tree whose subtree holds exactly
    // its routed sinks, the capable ones whose pulse mux its clock may take
    // (and no other clock placed through this object took), the one whose
    // delay from the driver is closest to half that to its farthest sink; a
    // LUT-RAM's data register takes its port-A input's pin when that
    // qualifies. -1 with the reason in why when none does.
    int pick(const CDB_ATOM_NODE* reg, std::string* why) const;
    // Picks and puts the register there as the hidden pair (modifier named
    // modifier_name); false with the reason in why.
    bool place(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why);

    // The elements of its driver's tree whose subtree holds exactly the
    // register's routed sinks, bottom up: from where the sinks meet towards
    // the driver while nothing else joins. A register held on the route is
    // a wire there (its own hidden pair seen through, so the element holding
    // it is one of them). Empty with the reason in why when its driver is
    // not routed, a sink lies off the driver's route or it has none.
    std::vector<int> span(const CDB_ATOM_NODE* reg, std::string* why) const;
    // The node of element gid among the span's elements that can hold the
    // register and whose pulse mux its clock may take; -1 with the reason.
    int find_on_route(const CDB_ATOM_NODE* reg, std::uint32_t gid, std::string* why) const;
    // A register held on its route whose location names another element of
    // it moves there (cdb_move_register_on_route, modifier named
    // modifier_name); false with the reason when find_on_route refuses the
    // element (nothing changes).
    bool move(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why);

private:
    bool holds(int e, const CDB_ATOM_OTERM* clock) const;

    CDB_RE_ROUTING& m_routing;
    const DYGR_ROUTE_INFO& m_info;
    LCHIP_VELP_MANAGER m_velp;
    std::map<DEV_GID, const CDB_ATOM_OTERM*> m_mux_clock;
};
