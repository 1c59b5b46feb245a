#include "suite/cdb/cdb_velp_repop.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/dev/dygr.h"

namespace {

// The slow corner's delays decide where on its route a register goes.
constexpr int CORNER = 0;

// The routing tree with one register's own hidden pair seen through: the
// children of its hidden output hang from the element holding it, and its
// hidden data input is no sink. A register not held on a route sees the
// tree as it is.
struct SEE_THROUGH {
    const CDB_RE_ROUTING& routing;
    int dn = -1, qn = -1, holder = -1;

    SEE_THROUGH(const CDB_RE_ROUTING& r, const CDB_ATOM_NODE* reg) : routing(r) {
        const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        qn = q != nullptr ? cdb_velp_source_node(routing, q) : -1;
        dn = qn >= 0 ? routing.get_velp_partner(qn) : -1;
        holder = dn >= 0 ? routing.parent(dn) : -1;
        if (holder < 0) dn = qn = -1;
    }
    int up(int n) const {
        const int p = routing.parent(n);
        return p >= 0 && p == qn ? holder : p;
    }
    bool under(int n, int root) const {
        while (n >= 0 && n != root) n = up(n);
        return n == root;
    }
    int depth(int n, int root) const {
        int d = 0;
        for (; n >= 0 && n != root; n = up(n)) ++d;
        return d;
    }
    // Input terminals below n, hidden ones (registers held further down)
    // included.
    std::size_t sink_leaves(int n) const {
        std::size_t count = 0;
        std::vector<int> stack{n};
        while (!stack.empty()) {
            const int m = stack.back();
            stack.pop_back();
            if (m == dn) {
                for (int c = routing.first_child(qn); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
                continue;
            }
            const std::uint32_t v = routing.get_value(m);
            if (cdb_re_routing_is_port(v) && v < routing.ports.size() && routing.port_info[v].is_input_atom_port())
                ++count;
            for (int c = routing.first_child(m); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
        }
        return count;
    }
    // Delay from the driver's source node down to element n: each element
    // and the switch into it.
    int delay_from(const DYGR_ROUTE_INFO& info, int n, int root) const {
        int ps = 0;
        for (; n >= 0 && n != root; n = up(n))
            if (routing.is_routing_element(n))
                ps += info.get_delay_ps(routing.get_value(n), CORNER) + info.get_switch_delay_ps(CORNER);
        return ps;
    }
};

bool is_port_a(const CDB_RE_ROUTING& routing, int sink) {
    const std::uint32_t v = routing.get_value(sink);
    if (!cdb_re_routing_is_port(v) || v >= routing.ports.size() || !routing.port_info[v].is_input_atom_port())
        return false;
    const CDB_ATOM_ITERM* t = routing.ports[v].iterm;
    return t != nullptr && t->get_port_type() == CDB_IPORT_PORTADATAIN;
}

bool fail(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

int none(std::string* why, const char* reason) {
    fail(why, reason);
    return -1;
}

const CDB_ATOM_OTERM* clock_of(const CDB_ATOM_NODE* reg) {
    const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    return clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
}

// The source node of the register's data driver: its visible root, or the
// hidden output of a driver held on the route; -1 with the reason when it
// has none.
int driver_root(const CDB_RE_ROUTING& routing, const CDB_ATOM_NODE* reg, std::string* why) {
    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (driver == nullptr) return none(why, "no data source");
    int root = routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
    if (root < 0) root = cdb_velp_source_node(routing, driver);
    return root >= 0 ? root : none(why, "its driver is not routed");
}

// The tree nodes of the register's routed sinks; empty with the reason when
// one is not on the route below root.
std::vector<int> sink_nodes(const SEE_THROUGH& view, const CDB_ATOM_NODE* reg, int root, std::string* why) {
    std::vector<int> sinks;
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    for (const CDB_ATOM_ITERM* sink : q ? cdb_velp_routed_sinks(q) : std::vector<const CDB_ATOM_ITERM*>()) {
        const CDB_RE_ROUTING::SINK_ENTRY& nodes = view.routing.find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
        if (nodes.size() == 0 || !view.under(*nodes.begin(), root)) {
            fail(why, "a sink is not on its driver's route");
            return {};
        }
        sinks.push_back(*nodes.begin());
    }
    if (sinks.empty()) fail(why, "no routed sink");
    return sinks;
}

}  // namespace

CDB_VELP_ROUTE_PLACER::CDB_VELP_ROUTE_PLACER(CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info,
                                             CDB_CHIP_DB_ENTRY* chip)
    : m_routing(routing), m_info(info), m_velp(chip) {}

std::vector<int> CDB_VELP_ROUTE_PLACER::span(const CDB_ATOM_NODE* reg, std::string* why) const {
    const int root = driver_root(m_routing, reg, why);
    if (root < 0) return {};
    const SEE_THROUGH view(m_routing, reg);
    const std::vector<int> sinks = sink_nodes(view, reg, root, why);
    if (sinks.empty()) return {};
    // From where the sinks meet up towards the driver while nothing else
    // joins.
    std::unordered_map<int, std::size_t> below;
    for (int s : sinks)
        for (int n = view.up(s); n >= 0 && n != root; n = view.up(n)) ++below[n];
    int meet = -1;
    for (const auto& [n, count] : below)
        if (count == sinks.size() && (meet < 0 || view.depth(n, root) > view.depth(meet, root))) meet = n;
    std::vector<int> chain;  // bottom up
    for (int n = meet; n >= 0 && n != root && view.sink_leaves(n) == sinks.size(); n = view.up(n)) chain.push_back(n);
    return chain;
}

int CDB_VELP_ROUTE_PLACER::pick(const CDB_ATOM_NODE* reg, std::string* why) const {
    const std::vector<int> chain = span(reg, why);
    if (chain.empty()) return -1;
    const int root = driver_root(m_routing, reg, why);
    const SEE_THROUGH view(m_routing, reg);
    const std::vector<int> sinks = sink_nodes(view, reg, root, why);
    const CDB_ATOM_OTERM* clock = clock_of(reg);
    int far = 0;
    for (int s : sinks) far = std::max(far, view.delay_from(m_info, view.up(s), root));
    // A LUT-RAM's data register goes on the pin of its port-A input.
    const int port_a_pin = sinks.size() == 1 && is_port_a(m_routing, sinks[0]) ? view.up(sinks[0]) : -1;
    int best = -1, best_gap = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int e = *it;
        if (!m_routing.is_routing_element(e) || !holds(e, clock)) continue;
        const int gap = std::abs(2 * view.delay_from(m_info, e, root) - far);
        if (e == port_a_pin) {
            best = e;
            break;
        }
        if (best < 0 || gap < best_gap) {
            best = e;
            best_gap = gap;
        }
    }
    if (best < 0) return none(why, "no free element holds only its sinks");
    return best;
}

int CDB_VELP_ROUTE_PLACER::find_on_route(const CDB_ATOM_NODE* reg, std::uint32_t gid, std::string* why) const {
    const std::vector<int> chain = span(reg, why);
    if (chain.empty()) return -1;
    for (int e : chain)
        if (m_routing.is_routing_element(e) && m_routing.get_value(e) == gid) {
            if (!holds(e, clock_of(reg))) return none(why, "the element cannot hold it");
            return e;
        }
    return none(why, "the element does not carry only its connection");
}

bool CDB_VELP_ROUTE_PLACER::move(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why) {
    const int e = find_on_route(reg, reg->get_location_index(), why);
    if (e < 0) return false;
    {
        CDB_RE_ROUTING_MODIFIER modifier(m_routing, modifier_name);
        if (cdb_move_register_on_route(modifier, reg, e) < 0) return fail(why, "the element refused it");
    }
    if (const CDB_ATOM_OTERM* clock = clock_of(reg))
        m_mux_clock[m_info.get_velp_clock_mux_gid(reg->get_location_index())] = clock;
    return true;
}

bool CDB_VELP_ROUTE_PLACER::place(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why) {
    const int e = pick(reg, why);
    if (e < 0) return false;
    {
        CDB_RE_ROUTING_MODIFIER modifier(m_routing, modifier_name);
        if (cdb_put_register_on_route(modifier, reg, e) < 0) return fail(why, "the element refused it");
    }
    if (const CDB_ATOM_OTERM* clock = clock_of(reg))
        m_mux_clock[m_info.get_velp_clock_mux_gid(reg->get_location_index())] = clock;
    return true;
}

// A capable element whose pulse mux the clock may use: not taken by another
// clock, counting the registers placed through this object.
bool CDB_VELP_ROUTE_PLACER::holds(int e, const CDB_ATOM_OTERM* clock) const {
    const std::uint32_t gid = m_routing.get_value(e);
    if (!m_info.is_velp_capable(gid)) return false;
    if (clock == nullptr) return true;
    auto taken = m_mux_clock.find(m_info.get_velp_clock_mux_gid(gid));
    if (taken != m_mux_clock.end() && taken->second != clock) return false;
    return m_velp.can_place(gid, clock, false);
}
