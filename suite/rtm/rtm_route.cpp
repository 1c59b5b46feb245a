#include "suite/rtm/rtm_route.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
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

// Mark arrays for has_free_way, one per concurrent caller. A plain locked
// pool rather than thread-local storage: this library is loaded and
// unloaded at run time, and a dynamic TLS block left behind by an unload
// is a dangling range to anything that walks threads' TLS afterwards.
struct MARKS_LEASE {
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::unique_ptr<std::vector<std::uint8_t>>>& pool() {
        static std::vector<std::unique_ptr<std::vector<std::uint8_t>>> p;
        return p;
    }
    std::unique_ptr<std::vector<std::uint8_t>> marks;
    MARKS_LEASE() {
        const std::lock_guard<std::mutex> hold(lock());
        if (!pool().empty()) {
            marks = std::move(pool().back());
            pool().pop_back();
        } else {
            marks = std::make_unique<std::vector<std::uint8_t>>();
        }
    }
    ~MARKS_LEASE() {
        const std::lock_guard<std::mutex> hold(lock());
        pool().push_back(std::move(marks));
    }
    MARKS_LEASE(const MARKS_LEASE&) = delete;
    MARKS_LEASE& operator=(const MARKS_LEASE&) = delete;
};

// Whether each sink that needs a pin can be reached from the source's
// routing over elements no routing tree holds. The incremental router keeps
// every other net where it is, so a connection without such a way can
// never leave the elements it shares, and the router would spend all its
// rounds on it (a trial move of the retimer into a wire whose every feeding
// wire is taken cost 50 rounds, about 25 s, on 10 000 generated atoms).
// This looser search (no box, no fan-out limits) only rules out what cannot
// route; unknown ends (no pin, a clock sink) are left to the router.
// Where a sink has no free way and wall is given, it gets the held
// elements around the side of the search that ran out, nearest first: the
// other trees that shut that end in.
bool has_free_way(const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info, CDB_ATOM_OTERM* source,
                  const std::vector<CDB_ATOM_ITERM*>& sinks, std::vector<std::uint32_t>* wall = nullptr) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const DYGR_ROUTE_GRAPH* graph = info.get_route_graph(0);
    if (device == nullptr || bundle == nullptr || bundle->get_port_map_db() == nullptr || graph == nullptr) return true;
    const U2B2_PORT_MAP_DB& db = *bundle->get_port_map_db();
    const std::uint32_t n = graph->get_node_count();
    const auto node_of = [](std::uint32_t value) { return value & ~CDB_RE_ROUTING_ELEMENT_BIT; };
    // 2: where the source's routing starts from; 3 and 4: the searches'
    // marks below. An element some tree holds is the routing's count. The
    // marks live in device-sized arrays kept for the library's life and are
    // cleared as they were set, so a call costs what it searches.
    MARKS_LEASE lease;
    if (lease.marks->size() < n) lease.marks->assign(n, 0);
    std::vector<std::uint8_t>& state = *lease.marks;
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
        if (!found && wall != nullptr) {
            // The held data elements beside the enclosed side, each once.
            constexpr std::uint8_t WALL = 5;
            const auto add = [&](std::uint32_t w) {
                if (state[w] == 0 && held(w) && !graph->get_dygr_route_element(w)->is_clock()) {
                    state[w] = WALL;
                    wall->push_back(w);
                }
            };
            if (back.empty()) {
                for (const std::uint32_t v : back_seen)
                    for (const std::uint32_t* w = graph->fanin_begin(v); w != graph->fanin_end(v); ++w) add(*w);
            } else {
                for (const std::vector<std::uint32_t>* side : {&starts, &on_seen})
                    for (const std::uint32_t v : *side)
                        for (const std::uint32_t* w = graph->fanout_begin(v); w != graph->fanout_end(v); ++w) add(*w);
            }
            for (const std::uint32_t w : *wall) state[w] = 0;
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

// Takes out, for the connections to be routed again, the branches of other
// trees that hold the wall's elements (nearest first, at most max_branches):
// each branch a node on such an element with everything below it, when
// that is only elements and plain sinks of the tree's own source, at most
// BRANCH_SINKS of them (no register on a route, no clock). Each tree is
// saved once, before its first branch goes. The number of branches taken.
constexpr std::size_t BRANCH_SINKS = 16;
std::size_t take_out_branches(CDB_RE_ROUTING* routing, const std::vector<std::uint32_t>& wall,
                              const CDB_ATOM_OTERM* own, std::size_t max_branches,
                              std::vector<CDB_RE_ROUTING_SAVED_TREES>& saved,
                              std::unordered_set<const CDB_ATOM_OTERM*>& saved_sources,
                              std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_ITERM*>>& taken) {
    std::unordered_map<std::uint32_t, std::size_t> rank;  // wall element -> its place in the wall
    for (std::size_t i = 0; i < wall.size(); ++i) rank.emplace(CDB_RE_ROUTING_ELEMENT_BIT | wall[i], i);
    std::vector<std::pair<std::size_t, int>> nodes;
    for (int n : routing->pre_order())
        if (auto it = rank.find(routing->get_value(n)); it != rank.end() && routing->is_routing_element(n))
            nodes.emplace_back(it->second, n);
    std::sort(nodes.begin(), nodes.end());
    std::size_t count = 0;
    for (const auto& [place, n] : nodes) {
        if (count == max_branches) break;
        if (routing->is_erased(n)) continue;  // went with an earlier branch
        int root = n;
        while (routing->parent(root) >= 0) root = routing->parent(root);
        const std::uint32_t rv = routing->get_value(root);
        if (!cdb_re_routing_is_port(rv) || rv >= routing->ports.size() || !routing->port_info[rv].is_output_atom_port())
            continue;
        CDB_ATOM_OTERM* driver = routing->ports[rv].oterm;
        if (driver == nullptr || driver == own) continue;
        std::vector<int> sinks;
        bool plain = true;
        for (int m : routing->pre_order(n)) {
            if (routing->is_hidden(m)) plain = false;
            if (!plain || routing->is_routing_element(m)) continue;
            const std::uint32_t v = routing->get_value(m);
            CDB_ATOM_ITERM* sink = cdb_re_routing_is_port(v) && v < routing->ports.size() &&
                                           routing->port_info[v].is_input_atom_port()
                                       ? routing->ports[v].iterm
                                       : nullptr;
            if (sink == nullptr || sink->get_source(CDB_TRAVERSE::FLATTEN) != driver) plain = false;
            sinks.push_back(m);
        }
        if (!plain || sinks.empty() || sinks.size() > BRANCH_SINKS) continue;
        if (saved_sources.insert(driver).second) saved.push_back(routing->save_trees({driver}));
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "rtm");
        for (int m : sinks) {
            taken.emplace_back(driver, routing->ports[routing->get_value(m)].iterm);
            cdb_erase_sink_and_prune(modifier, m);
        }
        ++count;
    }
    return count;
}

}  // namespace

bool rtm_reroute(CDB_RE_ROUTING* routing, const DYGR_ROUTE_INFO& info, CDB_ATOM_OTERM* source,
                 const std::vector<CDB_ATOM_ITERM*>& sinks, bool make_room) {
    if (sinks.empty()) return true;
    // Room: a few rounds of taking out the branches that wall in an end,
    // until every sink has a free way; what they routed is routed again
    // together with the new connections, the router negotiating between
    // them while every other tree stays.
    constexpr int ROOM_ROUNDS = 6;
    constexpr std::size_t ROOM_BRANCHES = 24;
    std::vector<CDB_RE_ROUTING_SAVED_TREES> saved;
    std::unordered_set<const CDB_ATOM_OTERM*> saved_sources;
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_ITERM*>> taken;
    // Nothing taken out, nothing to put back: a plain failed re-route
    // leaves the routing untouched.
    const auto put_back = [&] {
        if (saved.empty()) return false;
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "rtm");
        for (const CDB_RE_ROUTING_SAVED_TREES& trees : saved) modifier.restore_trees(trees);
        return false;
    };
    for (int round = 0;; ++round) {
        std::vector<std::uint32_t> wall;
        if (has_free_way(*routing, info, source, sinks, make_room ? &wall : nullptr)) break;
        if (round == ROOM_ROUNDS ||
            take_out_branches(routing, wall, source, ROOM_BRANCHES, saved, saved_sources, taken) == 0) {
            rtm_debug("rtm: no free way from " + cdb_terminal_label(source) + " to its sinks; not routed");
            return put_back();
        }
    }
    // A connection taken out that has no free way left would keep the
    // router on it for all its rounds.
    std::map<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>> taken_by_driver;
    for (const auto& [driver, sink] : taken) taken_by_driver[driver].push_back(sink);
    for (const auto& [driver, its_sinks] : taken_by_driver)
        if (!has_free_way(*routing, info, driver, its_sinks)) {
            rtm_debug("rtm: no room for " + cdb_terminal_label(source) + ": " + cdb_terminal_label(driver) +
                      " would have no way back");
            return put_back();
        }
    if (!taken.empty())
        rtm_debug("rtm: room for " + cdb_terminal_label(source) + ": " + std::to_string(taken.size()) +
                  " connection(s) of " + std::to_string(saved.size()) + " net(s) taken out to be routed again");
    ZIZAD::INCREMENTAL_ROUTER router(routing, info.get_route_graph(0));
    for (CDB_ATOM_ITERM* sink : sinks) router.add_connection(source, sink);
    for (const auto& [driver, sink] : taken) router.add_connection(driver, sink);
    ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS());
    if (result.routing_succeeded() && router.commit(std::move(result), routing)) return true;
    return put_back();
}

void rtm_debug(const std::string& line) { msg_local_debug("SUITE", 2, "%s", line.c_str()); }

}  // namespace suite
