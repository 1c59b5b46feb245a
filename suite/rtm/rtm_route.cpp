#include "suite/rtm/rtm_route.h"

#include <utility>

#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/route/zizad.h"
#include "suite/rtm/rtm.h"

namespace suite {

bool RTM_RUN::bind(RTM_ENV* env) {
    top = env->get_atom_netlist();
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    routing = chip ? chip->get_routing() : nullptr;
    CMP_FACADE* cmp = env->get_cmp();
    device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    return top != nullptr && routing != nullptr && device != nullptr;
}

int rtm_element_delay(const DYGR_ROUTE_INFO& info, std::uint32_t gid, int corner) {
    return info.get_delay_ps(gid, corner) + info.get_switch_delay_ps(corner);
}

bool rtm_reroute(CDB_RE_ROUTING* routing, const DYGR_ROUTE_INFO& info, CDB_ATOM_OTERM* source,
                 const std::vector<CDB_ATOM_ITERM*>& sinks) {
    if (sinks.empty()) return true;
    ZIZAD::INCREMENTAL_ROUTER router(routing, info.get_route_graph(0));
    for (CDB_ATOM_ITERM* sink : sinks) router.add_connection(source, sink);
    ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS());
    return result.routing_succeeded() && router.commit(std::move(result), routing);
}

void rtm_debug(const std::string& line) { msg_local_debug("SUITE", 2, "%s", line.c_str()); }

}  // namespace suite
