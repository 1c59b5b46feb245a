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
    // 2: where the source's routing starts from; 3 and 4: the searches'
    // marks below. An element some tree holds is the routing's count. The
    // marks live in one device-sized array kept for the process and are
    // cleared as they were set, so a call costs what it searches.
    static thread_local std::vector<std::uint8_t> marks;
    if (marks.size() < n) marks.assign(n, 0);
    std::vector<std::uint8_t>& state = marks;
    const auto held = [&](std::uint32_t v) { return routing.element_users(v) > 0; };
    std::vector<std::uint32_t> starts;  // the nodes marked 2
    struct CLEAR {
        std::vector<std::uint8_t>& state;
        std::vector<std::uint32_t>& starts;
        ~CLEAR() {
            for (std::uint32_t v : starts) state[v] = 0;
        }
    } clear{state, starts};
    int src = routing.find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
    if (src < 0) {
        // An interconnect register's output starts at the element holding it.
        src = cdb_velp_source_node(routing, source);
        const int holder = src < 0 ? -1 : routing.parent(routing.get_velp_partner(src));
        if (holder >= 0 && routing.is_routing_element(holder) && node_of(routing.get_value(holder)) < n) {
            state[node_of(routing.get_value(holder))] = 2;
            starts.push_back(node_of(routing.get_value(holder)));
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
        if (state[node_of(routing.get_value(k))] != 2) starts.push_back(node_of(routing.get_value(k)));
        state[node_of(routing.get_value(k))] = 2;
        for (int c = routing.first_child(k); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
    }
    if (starts.empty()) {
        const std::uint32_t pin = ZIZAD::pin_node(source, db, info);
        if (pin >= n) return true;
        state[pin] = 2;
        starts.push_back(pin);
    }
    // Both ways at once, a level of the smaller side at a time: back from
    // the sink (3) and on from the source's elements (4), until they meet or
    // one side runs out. A walled-in source runs out at once instead of the
    // search from the sink filling every free element it can reach.
    // Only the nodes a sink's search marked are cleared after it, so a net
    // of many sinks costs one device-sized array.
    constexpr std::uint8_t BACK = 3, ON = 4;
    std::vector<std::uint32_t> back, on, back_seen, on_seen, next;
    const auto free_data = [&](std::uint32_t w) {
        // The clock network carries no data to a pin that needs one.
        return state[w] == 0 && !held(w) && !graph->get_dygr_route_element(w)->is_clock();
    };
    bool found = false;
    // One level of one side's search: each free element beside the
    // frontier joins it; an element the other side holds ends the search.
    const auto grow = [&](std::vector<std::uint32_t>& frontier, std::vector<std::uint32_t>& seen, std::uint8_t mark,
                          auto meets, auto begin, auto end) {
        next.clear();
        for (std::size_t i = 0; i < frontier.size() && !found; ++i)
            for (const std::uint32_t* it = begin(frontier[i]); it != end(frontier[i]); ++it) {
                const std::uint32_t w = *it;
                if (meets(w)) {
                    found = true;
                    break;
                }
                if (!free_data(w)) continue;
                state[w] = mark;
                seen.push_back(w);
                next.push_back(w);
            }
        frontier.swap(next);
    };
    for (const CDB_ATOM_ITERM* sink : sinks) {
        if (!u2b2_iterm_needs_pin(*device, sink)) continue;
        const std::uint32_t target = ZIZAD::sink_node(sink, db, info);
        if (target >= n || graph->get_dygr_route_element(target)->is_clock()) continue;
        if (state[target] == 2) continue;
        if (held(target)) return false;  // another net's, for good
        back.assign(1, target);
        back_seen.assign(1, target);
        state[target] = BACK;
        on = starts;
        on_seen.clear();
        found = false;
        while (!found && !back.empty() && !on.empty()) {
            if (back.size() <= on.size())
                grow(back, back_seen, BACK, [&](std::uint32_t w) { return state[w] == 2 || state[w] == ON; },
                     [&](std::uint32_t v) { return graph->fanin_begin(v); },
                     [&](std::uint32_t v) { return graph->fanin_end(v); });
            else
                grow(on, on_seen, ON, [&](std::uint32_t w) { return state[w] == BACK; },
                     [&](std::uint32_t v) { return graph->fanout_begin(v); },
                     [&](std::uint32_t v) { return graph->fanout_end(v); });
        }
        for (const std::uint32_t w : back_seen) state[w] = 0;
        for (const std::uint32_t w : on_seen) state[w] = 0;
        if (!found) {
            // Few elements searched from the sink: its pin is walled in;
            // few from the source: the source is.
            rtm_debug("rtm: no free way to " + info.get_name(info.get_global_id(target)) + ": " +
                      std::to_string(back_seen.size()) + " free element(s) lead to it, " +
                      std::to_string(on_seen.size()) + " from the source");
            return false;
        }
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
