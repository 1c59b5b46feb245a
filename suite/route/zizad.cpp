#include "suite/route/zizad.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"

namespace ZIZAD {

namespace {

template <class TERM>
std::uint32_t first_pin_node(const TERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route) {
    const U2B2_PORT_MAP_RANGE range = db.get(CDB_ATOM_LOGICAL_PORT(term));
    if (range.empty()) return suite::ROUTE_NONE;
    return route.get_node_id(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
}

}  // namespace

std::uint32_t pin_node(const CDB_ATOM_OTERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route) {
    return first_pin_node(term, db, route);
}

std::uint32_t pin_node(const CDB_ATOM_ITERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route) {
    return first_pin_node(term, db, route);
}

std::uint32_t sink_node(const CDB_ATOM_ITERM* sink, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route) {
    const std::uint32_t loc = sink->get_node()->get_location_index();
    if (sink->get_node()->is_interconnect_reg() && sink->get_port_type() == CDB_IPORT_D && loc != CDB_ATOM_UNPLACED &&
        (loc & CDB_RE_ROUTING_ELEMENT_BIT) != 0)
        return route.get_node_id(loc);
    return pin_node(sink, db, route);
}

namespace {

// The routing elements of the tree below node n, parents first, as router
// tree nodes; ids gets their tree node ids. The walk follows the raw forest,
// so it ends at an interconnect register's data input: what lies behind the
// register is the register's own net. A register's hidden output (n hidden)
// starts at the element holding the register, whose router position stands
// for n.
void tree_of(const CDB_RE_ROUTING& routing, int n, std::vector<suite::ROUTE_TREE_NODE>* tree, std::vector<int>* ids) {
    std::unordered_map<int, int> index;
    if (routing.is_hidden(n)) {
        const int holder = routing.parent(routing.get_velp_partner(n));
        if (holder < 0) return;
        index[n] = static_cast<int>(tree->size());
        tree->push_back({routing.get_value(holder) & ~CDB_RE_ROUTING_ELEMENT_BIT, -1});
        ids->push_back(n);
    }
    std::vector<int> stack;
    for (int c = routing.last_child(n); c >= 0; c = routing.prev_sibling(c)) stack.push_back(c);
    while (!stack.empty()) {
        const int m = stack.back();
        stack.pop_back();
        if (!routing.is_routing_element(m)) continue;
        int parent = -1;
        for (int p = routing.parent(m); p != -1; p = routing.parent(p)) {
            auto it = index.find(p);
            if (it != index.end()) {
                parent = it->second;
                break;
            }
            if (p == n) break;
        }
        index[m] = static_cast<int>(tree->size());
        tree->push_back({routing.get_value(m) & ~CDB_RE_ROUTING_ELEMENT_BIT, parent});
        ids->push_back(m);
        for (int c = routing.last_child(m); c >= 0; c = routing.prev_sibling(c)) stack.push_back(c);
    }
}

// ---- delay budgets of the netlist change library ----
// Budgets come in the timing analysis's measure of a path (every element
// with one switch; a path behind an interconnect register starts below the
// element holding it); the router counts the elements from its tree's
// first node with one switch per edge, that first node being the source
// pin or the register's element.
void set_budget(suite::ROUTE_CONNECTION* c, const DELAY_BUDGET& budget, const suite::ROUTE_NET& net,
                bool from_register, const DEV_DEVICE& device) {
    const suite::ROUTE_FABRIC& fabric = suite::route_router_for(device).fabric();
    int offset = -fabric.switch_ps;
    if (from_register) {
        const std::size_t k =
            device.get_route_info()->get_route_element(CDB_RE_ROUTING_ELEMENT_BIT | net.source)->get_delay_class();
        offset = k < fabric.class_delay_ps.size() ? fabric.class_delay_ps[k] : 0;
    }
    constexpr int NONE = 2147483647;
    if (budget.min != NONE && budget.min > 0) c->min_budget_ps = std::max(1, budget.min + offset);
    if (budget.max != NONE) c->budget_ps = std::max(1, budget.max + offset);
}
// ---- end delay budgets of the netlist change library ----

// Brings the router's held elements to the routing's element counts: the
// elements changed since the last call, or all of them for a routing it
// did not follow last (another tree, or one copied or cleared since).
void hold_other_trees(suite::ROUTER& router, CDB_RE_ROUTING& routing) {
    const std::vector<std::uint32_t> changed = routing.take_changed_elements();
    if (router.held_generation() == routing.element_generation()) {
        for (std::uint32_t v : changed) router.set_held(v, routing.element_users(v));
        return;
    }
    router.clear_held();
    for (std::uint32_t v = 0; v < routing.element_count_size(); ++v)
        if (routing.element_users(v) > 0) router.set_held(v, routing.element_users(v));
    router.set_held_generation(routing.element_generation());
}

// One round for the nets' connections with every element another tree
// holds excluded (the nets' own elements aside): routes that pass none of
// them, or the connection that has no path at all. The router's held counts
// are taken again afterwards, the nets' own elements left out as before.
suite::ROUTE_RESULT around_held_trees(suite::ROUTER& router, CDB_RE_ROUTING& routing,
                                      std::vector<suite::ROUTE_NET>& nets, const std::vector<std::uint32_t>& own,
                                      const suite::ROUTE_SETTINGS& settings) {
    // The nets' own trees stay open, and the elements of interconnect
    // registers that connections end at (the register's other side holds it).
    const std::size_t size = routing.element_count_size();
    std::vector<std::uint8_t> is_mine(size, 0);
    std::vector<std::uint32_t> mine(own.begin(), own.end());
    for (const suite::ROUTE_NET& net : nets) {
        for (const suite::ROUTE_TREE_NODE& t : net.tree) mine.push_back(t.node);
        for (const suite::ROUTE_CONNECTION& c : net.connections)
            if (c.ends_path) mine.push_back(c.sink);
    }
    for (std::uint32_t v : mine)
        if (v < size) is_mine[v] = 1;
    // Held counts are the routing's counts here but for the own elements,
    // which are all mine.
    std::vector<std::uint32_t> excluded;
    for (std::uint32_t v = 0; v < size; ++v)
        if (routing.element_users(v) > 0 && !is_mine[v]) excluded.push_back(v);
    suite::ROUTE_SETTINGS one = settings;
    one.max_iterations = 1;
    const suite::ROUTE_RESULT result = router.route(nets, one, excluded);  // drops the held counts
    // The counts again: every element in use is excluded or mine.
    (void)routing.take_changed_elements();
    for (std::uint32_t v : excluded) router.set_held(v, routing.element_users(v));
    for (std::uint32_t v : mine)
        if (routing.element_users(v) > 0) router.set_held(v, routing.element_users(v));
    router.set_held_generation(routing.element_generation());
    for (std::uint32_t v : own)
        if (router.held(v) > 0) router.set_held(v, static_cast<std::uint16_t>(router.held(v) - 1));
    return result;
}

// The driver's source node: the visible one, else an interconnect
// register's hidden output; -1 when the driver has no routing.
int driver_node(const CDB_RE_ROUTING& routing, CDB_ATOM_OTERM* source) {
    const int src = routing.find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
    return src != -1 ? src : cdb_velp_source_node(routing, source);
}

}  // namespace

INCREMENTAL_ROUTER::INCREMENTAL_ROUTER(CDB_RE_ROUTING* routing, const DYGR_ROUTE_GRAPH* graph)
    : m_routing(routing), m_graph(graph) {}

INCREMENTAL_ROUTER::~INCREMENTAL_ROUTER() = default;

void INCREMENTAL_ROUTER::add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
    suite::record("ZIZAD::INCREMENTAL_ROUTER::add_connection", cdb_terminal_label(source), cdb_terminal_label(sink));
    m_connections.emplace_back(source, sink);
}

// ---- delay budgets of the netlist change library ----
void INCREMENTAL_ROUTER::add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink, DELAY_BUDGET budget) {
    add_connection(source, sink);
    m_budgets.resize(m_connections.size());
    m_budgets.back() = budget;
}

std::vector<DELAY_BUDGET> IR_RESULT::get_delay_estimate(const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* sink) const {
    for (const ESTIMATE& e : m_estimates)
        if (e.source == source && e.sink == sink) return e.delays;
    return {};
}
// ---- end delay budgets of the netlist change library ----

IR_RESULT INCREMENTAL_ROUTER::route_all_new_connections(const IR_PARAMS& params) {
    IR_RESULT result;
    result.m_serial = m_next_serial++;
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_ITERM*>> connections;
    connections.swap(m_connections);
    // ---- delay budgets of the netlist change library ----
    std::vector<std::optional<DELAY_BUDGET>> budgets;
    budgets.swap(m_budgets);
    budgets.resize(connections.size());
    std::size_t next_budget = 0;
    // ---- end delay budgets of the netlist change library ----
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const auto done = [&](bool ok) {
        result.m_ok = ok;
        suite::journal_add(suite::journal_format("ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections") + " -> " +
                           std::to_string(ok ? connections.size() : 0));
        return result;
    };
    if (device == nullptr || bundle == nullptr || bundle->get_port_map_db() == nullptr || m_routing == nullptr)
        return done(false);
    const U2B2_PORT_MAP_DB& db = *bundle->get_port_map_db();
    const DYGR_ROUTE_INFO& route = *device->get_route_info();

    // The new connections by driver, in the order drivers first come.
    std::map<CDB_ATOM_OTERM*, std::size_t> net_of;
    for (const auto& [source, sink] : connections) {
        const std::optional<DELAY_BUDGET> budget = budgets[next_budget++];  // delay budgets
        if (!suite::u2b2_iterm_needs_pin(*device, sink)) continue;
        auto [it, added] = net_of.emplace(source, result.m_nets.size());
        if (added) {
            IR_RESULT::NET net;
            net.driver = source;
            const int src = driver_node(*m_routing, source);
            if (src != -1) tree_of(*m_routing, src, &net.route.tree, &net.existing);
            net.route.source = net.route.tree.empty() ? pin_node(source, db, route) : net.route.tree[0].node;
            if (net.route.source == suite::ROUTE_NONE) return done(false);
            result.m_nets.push_back(std::move(net));
        }
        IR_RESULT::NET& net = result.m_nets[it->second];
        suite::ROUTE_CONNECTION c;
        c.sink = sink_node(sink, db, route);
        if (c.sink == suite::ROUTE_NONE) return done(false);
        // ---- delay budgets of the netlist change library ----
        if (budget) {
            set_budget(&c, *budget, net.route, !net.existing.empty() && m_routing->is_hidden(net.existing[0]),
                       *device);
            // An interconnect register's data input ends its path at the register's element.
            c.ends_path = c.sink != pin_node(sink, db, route);
        }
        // ---- end delay budgets of the netlist change library ----
        net.route.connections.push_back(c);
        net.sinks.push_back(sink);
    }
    // Every other tree holds its elements: the router keeps the routing's
    // element counts between calls, brought up to date here; the nets routed
    // now hand over their own trees, so their elements leave the held counts
    // for the run.
    std::vector<suite::ROUTE_NET> nets;
    for (const IR_RESULT::NET& net : result.m_nets) nets.push_back(net.route);
    suite::ROUTER& router = suite::route_router_for(*device);
    hold_other_trees(router, *m_routing);
    std::vector<std::uint32_t> own;
    for (const suite::ROUTE_NET& net : nets)
        for (const suite::ROUTE_TREE_NODE& t : net.tree)
            if (router.held(t.node) > 0) {
                router.set_held(t.node, static_cast<std::uint16_t>(router.held(t.node) - 1));
                own.push_back(t.node);
            }
    suite::ROUTE_SETTINGS settings = suite::ROUTE_SETTINGS::from_settings();
    if (params.max_iterations > 0) settings.max_iterations = params.max_iterations;
    if (params.bbox_margin > 0) settings.bbox_margin = params.bbox_margin;
    // The held trees never move and every element takes one user, so only a
    // path around them all can stay; negotiating for one took the whole
    // device once per round up to the last when the way the searches kept
    // to was held (a LAB's input lines all taken: 55 s per such connect on
    // a generated 10 000 atoms on duskar_m1, under a second otherwise). When
    // the first rounds leave overuse, one round with the held elements
    // excluded gives such paths, or shows there is none; only when the new
    // connections then contend among themselves does negotiation go on from
    // the start. Runs that converge in the first rounds keep their routes.
    constexpr int FIRST_ROUNDS = 4;
    suite::ROUTE_RESULT routed;
    bool settled = false;
    if (settings.max_iterations > FIRST_ROUNDS) {
        suite::ROUTE_SETTINGS first = settings;
        first.max_iterations = FIRST_ROUNDS;
        std::vector<suite::ROUTE_NET> trial = nets;
        routed = router.route_over_held(trial, first);
        settled = routed.ok();
        if (settled) {
            nets.swap(trial);
        } else if (routed.failure.kind == suite::ROUTE_FAILURE::KIND::NOT_CONVERGED) {
            trial = nets;
            const suite::ROUTE_RESULT around = around_held_trees(router, *m_routing, trial, own, settings);
            using KIND = suite::ROUTE_FAILURE::KIND;
            settled = around.ok() || around.failure.kind == KIND::UNROUTABLE || around.failure.kind == KIND::EXCLUDED;
            if (settled) routed = around;
            if (around.ok()) nets.swap(trial);
        }
    }
    if (!settled) routed = router.route_over_held(nets, settings);
    for (std::uint32_t v : own) router.set_held(v, m_routing->element_users(v));
    // ---- delay budgets of the netlist change library ----
    const int failed_net = routed.failure.net, failed_connection = routed.failure.connection;
    if (!routed.ok() && failed_net >= 0 && static_cast<std::size_t>(failed_net) < result.m_nets.size() &&
        failed_connection >= 0)
        result.m_failed.push_back(result.m_nets[static_cast<std::size_t>(failed_net)]
                                      .sinks[static_cast<std::size_t>(failed_connection)]);
    // ---- end delay budgets of the netlist change library ----
    if (!routed.ok()) return done(false);
    for (std::size_t k = 0; k < result.m_nets.size(); ++k) result.m_nets[k].route = std::move(nets[k]);
    return done(true);
}

bool INCREMENTAL_ROUTER::commit(IR_RESULT result, CDB_RE_ROUTING* routing) {
    const auto done = [](bool ok) {
        suite::journal_add(suite::journal_format("ZIZAD::INCREMENTAL_ROUTER::commit") + " -> " + (ok ? "true" : "false"));
        return ok;
    };
    if (!result.m_ok || routing == nullptr) return done(false);
    if (std::find(m_committed.begin(), m_committed.end(), result.m_serial) != m_committed.end()) return done(true);
    m_committed.push_back(result.m_serial);
    CDB_RE_ROUTING_MODIFIER modifier(*routing, "zizad");
    for (const IR_RESULT::NET& net : result.m_nets) {
        const int src = modifier.insert_source(net.driver);
        std::vector<int> ids = net.existing;
        const std::vector<suite::ROUTE_TREE_NODE>& tree = net.route.tree;
        for (std::size_t i = ids.size(); i < tree.size(); ++i) {
            const int parent = tree[i].parent < 0 ? src : ids[static_cast<std::size_t>(tree[i].parent)];
            ids.push_back(modifier.append_child(parent, CDB_RE_ROUTING_ELEMENT_BIT | tree[i].node));
        }
        for (std::size_t c = 0; c < net.sinks.size(); ++c)
            modifier.insert_sink(ids[static_cast<std::size_t>(net.route.connections[c].tree_index)], net.sinks[c]);
    }
    return done(true);
}

void test_zizad_incremental_router() { suite::record("ZIZAD::test_zizad_incremental_router"); }

}  // namespace ZIZAD

// ---- delay scales of the incremental router ----
namespace ZIZAD {

namespace {

// The utilities made in this world, one per device and part.
struct IR_DELAY_UTILS_CACHE {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<IR_DELAY_UTILS>> by_device_part;
};

int clamp_ps(double v) {
    if (v > 2147483646.0) return 2147483646;
    if (v < -2147483646.0) return -2147483646;
    return static_cast<int>(std::lround(v));
}

}  // namespace

IR_DELAY_UTILS::IR_DELAY_UTILS(std::vector<TDB_TIMING_MODEL> models, std::vector<double> scales, int slow_hot)
    : m_models(std::move(models)), m_scales(std::move(scales)), m_slow_hot(m_models[slow_hot]) {
    // The fast corner's scale over the slow hot one's, then over the first
    // other slow corner's.
    int fast = -1, slow_cold = -1;
    for (std::size_t i = 0; i < m_models.size(); ++i) {
        if (m_models[i].type == 1 && fast < 0) fast = static_cast<int>(i);
        if (m_models[i].type == 0 && static_cast<int>(i) != slow_hot && slow_cold < 0) slow_cold = static_cast<int>(i);
    }
    auto ratio = [&](int over) {
        if (fast < 0 || over < 0 || m_scales[over] <= 0.0) return 1.0f;
        return static_cast<float>(std::clamp(m_scales[fast] / m_scales[over], 1e-3, 1.0));
    };
    m_hot_ratio = ratio(slow_hot);
    m_cold_ratio = slow_cold >= 0 ? ratio(slow_cold) : m_hot_ratio;
}

std::shared_ptr<IR_DELAY_UTILS> IR_DELAY_UTILS::get(DEV_DEVICE_ENUM device_enum, DEV_PART_ENUM part) {
    suite::record("ZIZAD::IR_DELAY_UTILS::get", static_cast<std::uint32_t>(device_enum),
                  static_cast<std::uint32_t>(part));
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || device->get_basic_info()->get_device_enum() != device_enum ||
        device->get_basic_info()->get_part_enum() != part)
        return nullptr;
    auto& slot = suite::world_slot<IR_DELAY_UTILS_CACHE>().by_device_part[{static_cast<std::uint32_t>(device_enum),
                                                                           static_cast<std::uint32_t>(part)}];
    if (slot) return slot;
    std::vector<TDB_TIMING_MODEL> models = TDB_TIMING_MODEL::get_list_of_timing_models(part);
    if (models.empty()) return nullptr;
    // The slow hot corner: the slow model of highest temperature (the first
    // model when the part has no slow one).
    int slow_hot = 0;
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i].type == 0 && (models[slow_hot].type != 0 || models[i].temperature > models[slow_hot].temperature))
            slow_hot = static_cast<int>(i);
    // A corner's scale: its routing element delays over the slow hot ones.
    const DEV_DEVICE_DATA& d = device->data();
    std::vector<double> scales(models.size(), 1.0);
    for (std::size_t i = 0; i < models.size(); ++i) {
        double sum = 0.0, hot = 0.0;
        for (const std::vector<int>& row : d.delay_ps) {
            if (i >= row.size() || static_cast<std::size_t>(slow_hot) >= row.size()) continue;
            if (row[i] < 0 || row[slow_hot] < 0) continue;  // a class the corner does not have
            sum += row[i];
            hot += row[slow_hot];
        }
        if (sum > 0.0 && hot > 0.0) scales[i] = sum / hot;
    }
    slot = std::make_shared<IR_DELAY_UTILS>(std::move(models), std::move(scales), slow_hot);
    return slot;
}

double IR_DELAY_UTILS::get_delay_scale(const TDB_TIMING_MODEL& model) const {
    for (std::size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i] == model) return m_scales[i];
    return 1.0;
}

int IR_DELAY_UTILS::convert_sta_hold_slack_to_ir(int slack, const TDB_TIMING_MODEL& model) const {
    if (slack == 2147483647 || slack == -2147483647) return slack;
    return clamp_ps(slack / get_delay_scale(model));
}

int IR_DELAY_UTILS::convert_sta_setup_slack_to_ir(int slack, const TDB_TIMING_MODEL& model) const {
    // Setup and hold slacks scale alike: both are delays of the corner.
    return convert_sta_hold_slack_to_ir(slack, model);
}

}  // namespace ZIZAD
// ---- end delay scales of the incremental router ----
