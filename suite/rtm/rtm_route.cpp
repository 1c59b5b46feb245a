#include "suite/rtm/rtm_route.h"

#include <utility>
#include <vector>

#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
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

namespace {

// Whether each sink that needs a pin can be reached from the source's
// routing over elements no routing tree holds. The incremental router keeps
// every other net where it is, so a connection without such a way can
// never leave the elements it shares, and the router would spend all its
// rounds on it (a trial move of the retimer into a wire whose every feeding
// wire is taken cost 50 rounds, about 25 s, on 10 000 generated atoms).
// This looser search (no box, no fan-out limits) only rules out what cannot
// route; unknown ends (no pin, a clock sink) are left to the router.
bool has_free_way(const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info, CDB_ATOM_OTERM* source,
                  const std::vector<CDB_ATOM_ITERM*>& sinks) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const DYGR_ROUTE_GRAPH* graph = info.get_route_graph(0);
    if (device == nullptr || bundle == nullptr || bundle->get_port_map_db() == nullptr || graph == nullptr) return true;
    const U2B2_PORT_MAP_DB& db = *bundle->get_port_map_db();
    const std::uint32_t n = graph->get_node_count();
    const auto node_of = [](std::uint32_t value) { return value & ~CDB_RE_ROUTING_ELEMENT_BIT; };
    // 1: held by a tree; 2: where the source's routing starts from.
    std::vector<std::uint8_t> state(n, 0);
    for (int k : routing.forest().nodes())
        if (routing.is_routing_element(k) && node_of(routing.get_value(k)) < n) state[node_of(routing.get_value(k))] = 1;
    bool starts = false;
    int src = routing.find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
    if (src < 0) {
        // An interconnect register's output starts at the element holding it.
        src = cdb_velp_source_node(routing, source);
        const int holder = src < 0 ? -1 : routing.parent(routing.get_velp_partner(src));
        if (holder >= 0 && routing.is_routing_element(holder) && node_of(routing.get_value(holder)) < n) {
            state[node_of(routing.get_value(holder))] = 2;
            starts = true;
        }
    }
    // The source's elements, down to its sinks and the interconnect
    // registers it feeds (what lies behind one is the register's own net).
    std::vector<int> stack;
    if (src >= 0)
        for (int c = routing.first_child(src); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
    while (!stack.empty()) {
        const int k = stack.back();
        stack.pop_back();
        if (!routing.is_routing_element(k) || node_of(routing.get_value(k)) >= n) continue;
        state[node_of(routing.get_value(k))] = 2;
        starts = true;
        for (int c = routing.first_child(k); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
    }
    if (!starts) {
        const std::uint32_t pin = ZIZAD::pin_node(source, db, info);
        if (pin >= n) return true;
        state[pin] = 2;
    }
    std::vector<std::uint32_t> queue;
    // 3 marks a node the current sink's search has queued; only those are
    // cleared after it, so a net of many sinks costs one device-sized array.
    constexpr std::uint8_t QUEUED = 3;
    for (const CDB_ATOM_ITERM* sink : sinks) {
        if (!u2b2_iterm_needs_pin(*device, sink)) continue;
        const std::uint32_t target = ZIZAD::sink_node(sink, db, info);
        if (target >= n || graph->get_dygr_route_element(target)->is_clock()) continue;
        if (state[target] == 2) continue;
        if (state[target] == 1) return false;  // another net's, for good
        // Backwards from the sink over free elements to the source's routing.
        queue.assign(1, target);
        state[target] = QUEUED;
        bool found = false;
        for (std::size_t i = 0; i < queue.size() && !found; ++i)
            for (const std::uint32_t* it = graph->fanin_begin(queue[i]); it != graph->fanin_end(queue[i]); ++it) {
                const std::uint32_t w = *it;
                if (state[w] == 2) {
                    found = true;
                    break;
                }
                // The clock network carries no data to a pin that needs one.
                if (state[w] != 0 || graph->get_dygr_route_element(w)->is_clock()) continue;
                state[w] = QUEUED;
                queue.push_back(w);
            }
        if (!found) {
            // Few elements searched: the sink's pin is walled in; many: the source is.
            rtm_debug("rtm: no free way to " + info.get_name(info.get_global_id(target)) + ": " +
                      std::to_string(queue.size()) + " free element(s) lead to it");
            return false;
        }
        for (const std::uint32_t w : queue) state[w] = 0;
    }
    return true;
}

}  // namespace

bool rtm_reroute(CDB_RE_ROUTING* routing, const DYGR_ROUTE_INFO& info, CDB_ATOM_OTERM* source,
                 const std::vector<CDB_ATOM_ITERM*>& sinks) {
    if (sinks.empty()) return true;
    if (!has_free_way(*routing, info, source, sinks)) {
        rtm_debug("rtm: no free way from " + cdb_terminal_label(source) + " to its sinks; not routed");
        return false;
    }
    ZIZAD::INCREMENTAL_ROUTER router(routing, info.get_route_graph(0));
    for (CDB_ATOM_ITERM* sink : sinks) router.add_connection(source, sink);
    ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS());
    return result.routing_succeeded() && router.commit(std::move(result), routing);
}

void rtm_debug(const std::string& line) { msg_local_debug("SUITE", 2, "%s", line.c_str()); }

}  // namespace suite
