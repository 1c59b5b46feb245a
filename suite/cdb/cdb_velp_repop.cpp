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

bool under(const CDB_RE_ROUTING& routing, int n, int root) {
    while (n >= 0 && n != root) n = routing.parent(n);
    return n == root;
}

int depth(const CDB_RE_ROUTING& routing, int n, int root) {
    int d = 0;
    for (; n >= 0 && n != root; n = routing.parent(n)) ++d;
    return d;
}

// Input terminals below n, hidden ones (registers held further down) included.
std::size_t sink_leaves(const CDB_RE_ROUTING& routing, int n) {
    std::size_t count = 0;
    std::vector<int> stack{n};
    while (!stack.empty()) {
        const int m = stack.back();
        stack.pop_back();
        const std::uint32_t v = routing.get_value(m);
        if (cdb_re_routing_is_port(v) && v < routing.ports.size() && routing.port_info[v].is_input_atom_port())
            ++count;
        for (int c = routing.first_child(m); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
    }
    return count;
}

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

}  // namespace

CDB_VELP_ROUTE_PLACER::CDB_VELP_ROUTE_PLACER(CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info,
                                             CDB_CHIP_DB_ENTRY* chip)
    : m_routing(routing), m_info(info), m_velp(chip) {}

int CDB_VELP_ROUTE_PLACER::pick(const CDB_ATOM_NODE* reg, std::string* why) const {
    const auto none = [&](const char* reason) {
        fail(why, reason);
        return -1;
    };
    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (driver == nullptr) return none("no data source");
    int root = m_routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
    if (root < 0) root = cdb_velp_source_node(m_routing, driver);
    if (root < 0) return none("its driver is not routed");

    // The tree nodes of the register's sinks, which must all lie on its
    // driver's route.
    std::vector<int> sinks;
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    for (const CDB_ATOM_ITERM* sink : q ? cdb_velp_routed_sinks(q) : std::vector<const CDB_ATOM_ITERM*>()) {
        const CDB_RE_ROUTING::SINK_ENTRY& nodes = m_routing.find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
        if (nodes.size() == 0 || !under(m_routing, *nodes.begin(), root))
            return none("a sink is not on its driver's route");
        sinks.push_back(*nodes.begin());
    }
    if (sinks.empty()) return none("no routed sink");

    // Elements whose subtree holds exactly the register's sinks: from where
    // they meet up towards the driver while nothing else joins.
    std::unordered_map<int, std::size_t> below;
    for (int s : sinks)
        for (int n = m_routing.parent(s); n >= 0 && n != root; n = m_routing.parent(n)) ++below[n];
    std::vector<int> chain;  // bottom up
    int meet = -1;
    for (const auto& [n, count] : below)
        if (count == sinks.size() && (meet < 0 || depth(m_routing, n, root) > depth(m_routing, meet, root))) meet = n;
    for (int n = meet; n >= 0 && n != root && sink_leaves(m_routing, n) == sinks.size(); n = m_routing.parent(n))
        chain.push_back(n);

    const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    const CDB_ATOM_OTERM* clock = clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    int far = 0;
    for (int s : sinks) far = std::max(far, delay_from(m_routing.parent(s), root));
    // A LUT-RAM's data register goes on the pin of its port-A input.
    const int port_a_pin = sinks.size() == 1 && is_port_a(m_routing, sinks[0]) ? m_routing.parent(sinks[0]) : -1;
    int best = -1, best_gap = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int e = *it;
        if (!m_routing.is_routing_element(e) || !holds(e, clock)) continue;
        const int gap = std::abs(2 * delay_from(e, root) - far);
        if (e == port_a_pin) {
            best = e;
            break;
        }
        if (best < 0 || gap < best_gap) {
            best = e;
            best_gap = gap;
        }
    }
    if (best < 0) return none("no free element holds only its sinks");
    return best;
}

bool CDB_VELP_ROUTE_PLACER::place(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why) {
    const int e = pick(reg, why);
    if (e < 0) return false;
    {
        CDB_RE_ROUTING_MODIFIER modifier(m_routing, modifier_name);
        if (cdb_put_register_on_route(modifier, reg, e) < 0) return fail(why, "the element refused it");
    }
    const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    if (const CDB_ATOM_OTERM* clock = clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr)
        m_mux_clock[m_info.get_velp_clock_mux_gid(reg->get_location_index())] = clock;
    return true;
}

// Delay from the driver's source node down to element n: each element and
// the switch into it.
int CDB_VELP_ROUTE_PLACER::delay_from(int n, int root) const {
    int ps = 0;
    for (; n >= 0 && n != root; n = m_routing.parent(n))
        if (m_routing.is_routing_element(n))
            ps += m_info.get_delay_ps(m_routing.get_value(n), CORNER) + m_info.get_switch_delay_ps(CORNER);
    return ps;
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
