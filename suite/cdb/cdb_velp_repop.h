#pragma once
// The repopulation rule: which element of its driver's route an unplaced
// interconnect register goes on. Repopulation after routing and the change
// editor's implement both place registers by it.
#include <map>
#include <string>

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

private:
    bool holds(int e, const CDB_ATOM_OTERM* clock) const;
    int delay_from(int n, int root) const;

    CDB_RE_ROUTING& m_routing;
    const DYGR_ROUTE_INFO& m_info;
    LCHIP_VELP_MANAGER m_velp;
    std::map<DEV_GID, const CDB_ATOM_OTERM*> m_mux_clock;
};
