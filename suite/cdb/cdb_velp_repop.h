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
    // The registers that move along one route with reg, in chain order
    // (source side first): reg and the registers before and after it, each
    // held on its route with its location naming another element of it and
    // feeding only the next one's data input. Just reg when it is not such
    // a register.
    std::vector<CDB_ATOM_NODE*> moved_run(CDB_ATOM_NODE* reg) const;
    // The element nodes of the run's locations, one per register, judged on
    // the final arrangement: on the route from the first one's driver to the
    // last one's sinks with every register of the run seen as a wire, each
    // among the elements whose subtree holds exactly the last one's routed
    // sinks, able to hold its register, its pulse mux free for its clock
    // (and shared only with the same clock within the run), holding no
    // other register, and each strictly behind the one of the register
    // feeding it. Empty with the reason in why when one is refused.
    std::vector<int> find_on_route(const std::vector<CDB_ATOM_NODE*>& run, std::string* why) const;
    // A register held on its route whose location names another element of
    // it moves there with the rest of its run (moved_run): each leaves its
    // element, which carries the route on as a plain wire
    // (merge_at_routing_register), then each goes onto its new one in chain
    // order (cdb_put_register_on_route), all in one modifier named
    // modifier_name. False with the reason when find_on_route refuses the
    // run (nothing changes).
    bool move(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why);

private:
    bool holds(int e, const CDB_ATOM_OTERM* clock) const;

    CDB_RE_ROUTING& m_routing;
    const DYGR_ROUTE_INFO& m_info;
    LCHIP_VELP_MANAGER m_velp;
    std::map<DEV_GID, const CDB_ATOM_OTERM*> m_mux_clock;
};
