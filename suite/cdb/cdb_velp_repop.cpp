#include "suite/cdb/cdb_velp_repop.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>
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

// The routing tree with some registers' own hidden pairs seen through: the
// children of each one's hidden output hang from the element holding it,
// and its hidden data input is no sink. A register not held on a route
// sees the tree as it is.
struct SEE_THROUGH {
    struct PAIR {
        int dn = -1, qn = -1, holder = -1;
    };
    const CDB_RE_ROUTING& routing;
    std::vector<PAIR> pairs;

    SEE_THROUGH(const CDB_RE_ROUTING& r, const std::vector<const CDB_ATOM_NODE*>& regs) : routing(r) {
        for (const CDB_ATOM_NODE* reg : regs) {
            const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
            PAIR pair;
            pair.qn = q != nullptr ? cdb_velp_source_node(routing, q) : -1;
            pair.dn = pair.qn >= 0 ? routing.get_velp_partner(pair.qn) : -1;
            pair.holder = pair.dn >= 0 ? routing.parent(pair.dn) : -1;
            if (pair.holder >= 0) pairs.push_back(pair);
        }
    }
    SEE_THROUGH(const CDB_RE_ROUTING& r, const CDB_ATOM_NODE* reg)
        : SEE_THROUGH(r, std::vector<const CDB_ATOM_NODE*>{reg}) {}
    int up(int n) const {
        const int p = routing.parent(n);
        for (const PAIR& pair : pairs)
            if (p >= 0 && p == pair.qn) return pair.holder;
        return p;
    }
    const PAIR* input_side(int n) const {
        for (const PAIR& pair : pairs)
            if (pair.dn == n) return &pair;
        return nullptr;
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
            if (const PAIR* pair = input_side(m)) {
                for (int c = routing.first_child(pair->qn); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
                continue;
            }
            const std::uint32_t v = routing.get_value(m);
            if (cdb_re_routing_is_port(v) && v < routing.ports.size() && routing.port_info[v].is_input_atom_port())
                ++count;
            for (int c = routing.first_child(m); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
        }
        return count;
    }
    // Whether element e holds a register other than those seen through.
    bool holds_other(int e) const {
        for (int c = routing.first_child(e); c >= 0; c = routing.next_sibling(c))
            if (routing.is_hidden(c) && input_side(c) == nullptr) return true;
        return false;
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

// The tree node of a routed sink: its sink node, or the hidden data-input
// node of a register held on the route (the lookup leaves hidden ones out);
// -1 for none.
int sink_node(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* sink) {
    const CDB_RE_ROUTING::SINK_ENTRY& nodes = routing.find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
    if (nodes.size() != 0) return *nodes.begin();
    if (sink->get_port_type() != CDB_IPORT_D) return -1;
    const int qn = cdb_velp_source_node(routing, sink->get_node()->get_output_term_by_type(CDB_OPORT_Q, 0));
    const int dn = qn >= 0 ? routing.get_velp_partner(qn) : -1;
    return dn >= 0 && routing.get_port_iterm(routing.get_value(dn)) == sink ? dn : -1;
}

// The tree nodes of the register's routed sinks; empty with the reason when
// one is not on the route below root.
std::vector<int> sink_nodes(const SEE_THROUGH& view, const CDB_ATOM_NODE* reg, int root, std::string* why) {
    std::vector<int> sinks;
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    for (const CDB_ATOM_ITERM* sink : q ? cdb_velp_routed_sinks(q) : std::vector<const CDB_ATOM_ITERM*>()) {
        const int node = sink_node(view.routing, sink);
        if (node < 0 || !view.under(node, root)) {
            fail(why, "a sink is not on its driver's route");
            return {};
        }
        sinks.push_back(node);
    }
    if (sinks.empty()) fail(why, "no routed sink");
    return sinks;
}

// The elements from where the sinks meet up towards the driver while
// nothing else joins, bottom up.
std::vector<int> span_of(const SEE_THROUGH& view, const std::vector<int>& sinks, int root) {
    std::unordered_map<int, std::size_t> below;
    for (int s : sinks)
        for (int n = view.up(s); n >= 0 && n != root; n = view.up(n)) ++below[n];
    int meet = -1;
    for (const auto& [n, count] : below)
        if (count == sinks.size() && (meet < 0 || view.depth(n, root) > view.depth(meet, root))) meet = n;
    std::vector<int> chain;
    for (int n = meet; n >= 0 && n != root && view.sink_leaves(n) == sinks.size(); n = view.up(n)) chain.push_back(n);
    return chain;
}

// A register held on its route whose location names another element.
bool moved_on_route(const CDB_RE_ROUTING& routing, const CDB_ATOM_NODE* reg) {
    if (reg == nullptr || !reg->is_linked() || !reg->is_ff() || reg->get_mode() != CDB_MODE_INTERCONNECT_REG)
        return false;
    const std::uint32_t at = reg->get_location_index();
    if (at == CDB_ATOM_UNPLACED || (at & CDB_RE_ROUTING_ELEMENT_BIT) == 0) return false;
    const int holder = cdb_velp_holder_node(routing, reg->get_output_term_by_type(CDB_OPORT_Q, 0));
    return holder >= 0 && routing.get_value(holder) != at;
}

// The register driving reg's data input, null for none.
CDB_ATOM_NODE* data_driver(const CDB_ATOM_NODE* reg) {
    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_OTERM* driver = d != nullptr ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    return driver != nullptr && driver->get_node()->is_ff() ? driver->get_node() : nullptr;
}

// The register whose data input is the only routed sink of reg's output
// and is fed by it directly, null for none.
CDB_ATOM_NODE* only_load(const CDB_ATOM_NODE* reg) {
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    if (q == nullptr) return nullptr;
    const std::vector<const CDB_ATOM_ITERM*> sinks = cdb_velp_routed_sinks(q);
    if (sinks.size() != 1 || sinks[0]->get_port_type() != CDB_IPORT_D) return nullptr;
    CDB_ATOM_NODE* load = sinks[0]->get_node();
    return load->is_ff() && data_driver(load) == reg ? load : nullptr;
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
    return span_of(view, sinks, root);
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

std::vector<CDB_ATOM_NODE*> CDB_VELP_ROUTE_PLACER::moved_run(CDB_ATOM_NODE* reg) const {
    std::vector<CDB_ATOM_NODE*> run{reg};
    if (!moved_on_route(m_routing, reg)) return run;
    std::unordered_set<const CDB_ATOM_NODE*> seen{reg};  // a loop of registers ends the run
    for (CDB_ATOM_NODE* p = data_driver(reg); p != nullptr && moved_on_route(m_routing, p) &&
                                              only_load(p) == run.back() && seen.insert(p).second;
         p = data_driver(p))
        run.push_back(p);
    std::reverse(run.begin(), run.end());
    for (CDB_ATOM_NODE* n = only_load(reg); n != nullptr && moved_on_route(m_routing, n) && seen.insert(n).second;
         n = only_load(n))
        run.push_back(n);
    return run;
}

std::vector<int> CDB_VELP_ROUTE_PLACER::find_on_route(const std::vector<CDB_ATOM_NODE*>& run, std::string* why) const {
    if (run.empty()) return {};
    const int root = driver_root(m_routing, run.front(), why);
    if (root < 0) return {};
    const SEE_THROUGH view(m_routing, std::vector<const CDB_ATOM_NODE*>(run.begin(), run.end()));
    if (view.pairs.size() != run.size()) {
        fail(why, "a register is not held on the route");
        return {};
    }
    // Each register after the first is held below the one feeding it.
    for (std::size_t i = 1; i < run.size(); ++i)
        if (!view.under(view.pairs[i].dn, root)) {
            fail(why, "a sink is not on its driver's route");
            return {};
        }
    const std::vector<int> sinks = sink_nodes(view, run.back(), root, why);
    if (sinks.empty()) return {};
    const std::vector<int> chain = span_of(view, sinks, root);  // bottom up
    std::vector<int> elements;
    std::map<DEV_GID, const CDB_ATOM_OTERM*> mux_clock;
    std::size_t above = chain.size();
    for (const CDB_ATOM_NODE* reg : run) {
        const std::uint32_t gid = reg->get_location_index();
        std::size_t at = 0;
        while (at < chain.size() && !(m_routing.is_routing_element(chain[at]) && m_routing.get_value(chain[at]) == gid))
            ++at;
        if (at == chain.size()) {
            fail(why, "the element does not carry only its connection");
            return {};
        }
        const CDB_ATOM_OTERM* clock = clock_of(reg);
        if (!holds(chain[at], clock)) {
            fail(why, "the element cannot hold it");
            return {};
        }
        if (view.holds_other(chain[at])) {
            fail(why, "the element holds another register");
            return {};
        }
        // Registers of one route keep their order: each behind the one
        // feeding it.
        if (at >= above) {
            fail(why, "the element is not behind the one of the register feeding it");
            return {};
        }
        // Registers of the run sharing a pulse mux share its clock.
        if (clock != nullptr) {
            const auto [it, fresh] = mux_clock.emplace(m_info.get_velp_clock_mux_gid(gid), clock);
            if (!fresh && it->second != clock) {
                fail(why, "the element cannot hold it");
                return {};
            }
        }
        above = at;
        elements.push_back(chain[at]);
    }
    return elements;
}

bool CDB_VELP_ROUTE_PLACER::move(CDB_ATOM_NODE* reg, const char* modifier_name, std::string* why) {
    const std::vector<CDB_ATOM_NODE*> run = moved_run(reg);
    const std::vector<int> elements = find_on_route(run, why);
    if (elements.empty()) return false;
    {
        // Every register of the run leaves its element, so the route is
        // plain wires from the first one's driver to the last one's sinks;
        // then each goes onto its element in chain order, below the one
        // feeding it.
        CDB_RE_ROUTING_MODIFIER modifier(m_routing, modifier_name);
        for (CDB_ATOM_NODE* r : run)
            if (!modifier.merge_at_routing_register(r->get_input_term_by_type(CDB_IPORT_D, 0),
                                                    r->get_output_term_by_type(CDB_OPORT_Q, 0)))
                return fail(why, "the element refused it");
        for (std::size_t i = 0; i < run.size(); ++i)
            if (cdb_put_register_on_route(modifier, run[i], elements[i]) < 0) return fail(why, "the element refused it");
    }
    for (CDB_ATOM_NODE* r : run)
        if (const CDB_ATOM_OTERM* clock = clock_of(r))
            m_mux_clock[m_info.get_velp_clock_mux_gid(r->get_location_index())] = clock;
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
