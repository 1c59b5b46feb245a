#include "suite/rtm/rtm_repop.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lblk.h"
#include "suite/legal/lchip.h"
#include "suite/rtm/rtm.h"
#include "suite/rtm/rtm_route.h"

namespace suite {

std::vector<CDB_ATOM_NODE*> rtm_repop_pending(RTM_ENV* env) {
    std::vector<CDB_ATOM_NODE*> out;
    CDB_ATOM_NETLIST* top = env->get_atom_netlist();
    if (top == nullptr) return out;
    for (CDB_ATOM_NODE* atom : top->nodes(CDB_TRAVERSE::FLATTEN))
        if (cdb_is_unplaced_velp(atom)) out.push_back(atom);
    return out;
}

namespace {

// The slow corner's delays decide where on its route a register goes.
constexpr int CORNER = 0;

class REPOPULATOR {
public:
    explicit REPOPULATOR(const RTM_RUN& run)
        : m_top(run.top), m_device(*run.device), m_routing(*run.routing), m_info(*run.device->get_route_info()),
          m_velp(run.chip) {}

    // On an element of its driver's route, or false.
    bool place_on_route(CDB_ATOM_NODE* reg) {
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (driver == nullptr) return why(reg, "no data source");
        int root = m_routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
        if (root < 0) root = cdb_velp_source_node(m_routing, driver);
        if (root < 0) return why(reg, "its driver is not routed");

        // The tree nodes of the register's sinks, which must all lie on its
        // driver's route.
        std::vector<int> sinks;
        for (const CDB_ATOM_ITERM* sink : routed_sinks(reg)) {
            const CDB_RE_ROUTING::SINK_ENTRY& nodes = m_routing.find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
            if (nodes.size() == 0 || !under(*nodes.begin(), root)) return why(reg, "a sink is not on its driver's route");
            sinks.push_back(*nodes.begin());
        }
        if (sinks.empty()) return why(reg, "no routed sink");

        // Elements whose subtree holds exactly the register's sinks: from
        // where they meet up towards the driver while nothing else joins.
        std::unordered_map<int, std::size_t> below;
        for (int s : sinks)
            for (int n = m_routing.parent(s); n >= 0 && n != root; n = m_routing.parent(n)) ++below[n];
        std::vector<int> chain;  // bottom up
        int meet = -1;
        for (const auto& [n, count] : below)
            if (count == sinks.size() && (meet < 0 || depth(n, root) > depth(meet, root))) meet = n;
        for (int n = meet; n >= 0 && n != root && sink_leaves(n) == sinks.size(); n = m_routing.parent(n))
            chain.push_back(n);

        const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        const CDB_ATOM_OTERM* clock = clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        int far = 0;
        for (int s : sinks) far = std::max(far, delay_from(m_routing.parent(s), root));
        // A LUT-RAM's data register goes on the pin of its port-A input.
        const int port_a_pin = sinks.size() == 1 && is_port_a(sinks[0]) ? m_routing.parent(sinks[0]) : -1;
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
        if (best < 0) return why(reg, "no free element holds only its sinks");
        {
            CDB_RE_ROUTING_MODIFIER modifier(m_routing, "repopulate");
            if (cdb_put_register_on_route(modifier, reg, best) < 0) return why(reg, "the element refused it");
        }
        if (clock != nullptr) m_mux_clock[m_info.get_velp_clock_mux_gid(reg->get_location_index())] = clock;
        return true;
    }

    // A core register in place of the interconnect register: made through
    // the atom-modification utility, put at the nearest register site the
    // LAB rules accept and routed with the incremental router. False when
    // any of it fails.
    bool place_as_core(CDB_ATOM_NODE* reg, AMM_ATOM_MOD_UTILITY* amu, std::vector<CDB_ATOM_NODE*>& created) {
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        FITCC_ENV* fenv = FITCC_ENV::get_env();
        if (amu == nullptr || fenv == nullptr || driver == nullptr || q == nullptr)
            return why(reg, "no core register can be made for it", "core");
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN))
            if (cdb_is_unplaced_velp(sink->get_node()))
                return why(reg, "it feeds a register that waits for its place", "core");
        CDB_ATOM_NODE* core = amu->create_atom(CDB_MODE_FF, CDB_OPORT_Q, reg, "~REPOP_CORE");
        if (core == nullptr) return why(reg, "the register was not made", "core");
        for (CDB_ATOM_ITERM* in : reg->iterms())
            amu->copy_iterm_connection(in, core, in->get_port_type(), in->get_literal_index());
        const DEV_GID site = nearest_register_site(core, driver, q);
        if (site == DEV_ILLEGAL_GLOBAL_ID) {
            amu->remove_node(core, false);
            return why(reg, "no register site takes it", "core");
        }
        created.push_back(core);

        // Its branch of the driver's route goes; the core register routes anew.
        {
            CDB_RE_ROUTING_MODIFIER modifier(m_routing, "repopulate");
            for (const CDB_ATOM_ITERM* sink : routed_sinks(reg)) {
                const CDB_RE_ROUTING::SINK_ENTRY& nodes = m_routing.find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
                if (nodes.size() != 0) cdb_erase_sink_and_prune(modifier, *nodes.begin());
            }
        }
        amu->move_fanout(q, core->get_output_term_by_type(CDB_OPORT_Q, 0));
        amu->remove_node(reg, false);
        core->set_location(site, m_device.data().gid_element[site]);
        if (!fenv->run_u2b2_postfit()) return why(core, "its ports have no pins", "core");

        std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_ITERM*>> connections;
        for (CDB_ATOM_ITERM* in : core->iterms())
            if (CDB_ATOM_OTERM* from = in->get_source(CDB_TRAVERSE::FLATTEN)) connections.emplace_back(from, in);
        CDB_ATOM_OTERM* out = core->get_output_term_by_type(CDB_OPORT_Q, 0);
        for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN))
            if (u2b2_iterm_needs_pin(m_device, sink)) connections.emplace_back(out, sink);
        for (const auto& [from, to] : connections)
            if (u2b2_iterm_needs_pin(m_device, to) && !rtm_reroute(&m_routing, m_info, from, {to}))
                return why(core, "a connection does not route", "core");
        return true;
    }

private:
    bool why(const CDB_ATOM_NODE* reg, const char* reason, const char* what = "on a routing element") const {
        rtm_debug("repopulate: " + reg->get_string_hpath() + " not " + what + ": " + reason);
        return false;
    }

    // The register site nearest the middle of the register's driver and its
    // first sink that the LAB rules accept a register at.
    DEV_GID nearest_register_site(CDB_ATOM_NODE* core, const CDB_ATOM_OTERM* driver, const CDB_ATOM_OTERM* q) const {
        const DEV_DEVICE_DATA& d = m_device.data();
        PLACE_DB& place_db = PLACE_DB::get();
        if (!place_db.is_initialized()) place_db.initialize(m_top);
        LBLK_LAB::initialize_cache(m_top);
        const auto where = [&](const CDB_ATOM_NODE* atom, int* x, int* y) {
            // ---- interconnect registers driving interconnect registers ----
            // A driver that is itself an interconnect register sits on its
            // routing element: the element's tile is where it is.
            if (const DYGR_ROUTE_ELEMENT* e = (atom->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT) != 0
                                                  ? m_info.get_route_element(atom->get_location_index())
                                                  : nullptr) {
                *x = e->get_x();
                *y = e->get_y();
                return true;
            }
            // ---- end interconnect registers driving interconnect registers ----
            const DEV_GID g = u2b2_place_gid(m_device, atom);
            if (g == DEV_ILLEGAL_GLOBAL_ID || g >= d.gid_count()) return false;
            *x = d.gid_x[g];
            *y = d.gid_y[g];
            return true;
        };
        int x = 0, y = 0, sx = 0, sy = 0;
        if (!where(driver->get_node(), &x, &y)) return DEV_ILLEGAL_GLOBAL_ID;
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN))
            if (where(sink->get_node(), &sx, &sy)) {
                x = (x + sx) / 2;
                y = (y + sy) / 2;
                break;
            }
        for (int r = 0; r <= d.nx + d.ny; ++r)
            for (int dx = -r; dx <= r; ++dx) {
                const int rest = r - std::abs(dx);
                for (int dy : {-rest, rest}) {
                    const DEV_GID site = register_site_in(core, x + dx, y + dy);
                    if (site != DEV_ILLEGAL_GLOBAL_ID) return site;
                    if (rest == 0) break;
                }
            }
        return DEV_ILLEGAL_GLOBAL_ID;
    }

    // A free register site of the LAB-kind block at (x, y) that its rules
    // accept one more register at.
    DEV_GID register_site_in(CDB_ATOM_NODE* core, int x, int y) const {
        const DEV_DEVICE_DATA& d = m_device.data();
        if (!d.in_grid(x, y)) return DEV_ILLEGAL_GLOBAL_ID;
        const DEV_TILE_TYPE& type = d.type_at(x, y);
        const DEV_GID block = d.tile_block[d.tile_index(x, y)];
        if ((type.block_impl != DEV_PHYS_IMPL_LAB && type.block_impl != DEV_PHYS_IMPL_MLAB) ||
            block == DEV_ILLEGAL_GLOBAL_ID || d.gid_x[block] != x || d.gid_y[block] != y)
            return DEV_ILLEGAL_GLOBAL_ID;
        LBLK_TX_ON_ATOMS tx;
        for (CDB_ATOM_NODE* atom : PLACE_DB::get().get_block_atoms(block))
            tx.add_atom(atom, d.gid_sub[atom->get_location_index()]);
        tx.add_atom(core);
        LBLK_LAB lab;
        if (!lab.apply(tx)) return DEV_ILLEGAL_GLOBAL_ID;
        const int sub = lab.get_atom_location(core, -1);
        if (sub < 0) return DEV_ILLEGAL_GLOBAL_ID;
        const DEV_GID site = block + 1 + static_cast<DEV_GID>(sub);
        if (d.gid_element[site] != DEV_ELEMENT_FF || !PLACE_DB::get().is_free(site)) return DEV_ILLEGAL_GLOBAL_ID;
        return site;
    }

    static std::vector<const CDB_ATOM_ITERM*> routed_sinks(const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        return q ? cdb_velp_routed_sinks(q) : std::vector<const CDB_ATOM_ITERM*>();
    }

    bool under(int n, int root) const {
        while (n >= 0 && n != root) n = m_routing.parent(n);
        return n == root;
    }
    int depth(int n, int root) const {
        int d = 0;
        for (; n >= 0 && n != root; n = m_routing.parent(n)) ++d;
        return d;
    }
    // Delay from the driver's source node down to element n.
    int delay_from(int n, int root) const {
        int ps = 0;
        for (; n >= 0 && n != root; n = m_routing.parent(n))
            if (m_routing.is_routing_element(n)) ps += rtm_element_delay(m_info, m_routing.get_value(n), CORNER);
        return ps;
    }
    // Input terminals below n, hidden ones (registers held further down) included.
    std::size_t sink_leaves(int n) const {
        std::size_t count = 0;
        std::vector<int> stack{n};
        while (!stack.empty()) {
            const int m = stack.back();
            stack.pop_back();
            const std::uint32_t v = m_routing.get_value(m);
            if (cdb_re_routing_is_port(v) && v < m_routing.ports.size() && m_routing.port_info[v].is_input_atom_port())
                ++count;
            for (int c = m_routing.first_child(m); c >= 0; c = m_routing.next_sibling(c)) stack.push_back(c);
        }
        return count;
    }
    bool is_port_a(int sink) const {
        const std::uint32_t v = m_routing.get_value(sink);
        if (!cdb_re_routing_is_port(v) || v >= m_routing.ports.size() || !m_routing.port_info[v].is_input_atom_port())
            return false;
        const CDB_ATOM_ITERM* t = m_routing.ports[v].iterm;
        return t != nullptr && t->get_port_type() == CDB_IPORT_PORTADATAIN;
    }
    // A capable element whose pulse mux the clock may use: not taken by
    // another clock, counting the registers placed in this call.
    bool holds(int e, const CDB_ATOM_OTERM* clock) const {
        const std::uint32_t gid = m_routing.get_value(e);
        if (!m_info.is_velp_capable(gid)) return false;
        if (clock == nullptr) return true;
        auto taken = m_mux_clock.find(m_info.get_velp_clock_mux_gid(gid));
        if (taken != m_mux_clock.end() && taken->second != clock) return false;
        return m_velp.can_place(gid, clock, false);
    }

    CDB_ATOM_NETLIST* m_top;
    const DEV_DEVICE& m_device;
    CDB_RE_ROUTING& m_routing;
    const DYGR_ROUTE_INFO& m_info;
    LCHIP_VELP_MANAGER m_velp;
    std::map<DEV_GID, const CDB_ATOM_OTERM*> m_mux_clock;
};

}  // namespace

bool rtm_repopulate(RTM_ENV* env, const std::vector<CDB_ATOM_NODE*>& pending, std::vector<CDB_ATOM_NODE*>& created) {
    std::vector<CDB_ATOM_NODE*> left;
    for (CDB_ATOM_NODE* reg : pending)
        if (reg->is_linked() && cdb_is_unplaced_velp(reg)) left.push_back(reg);
    if (left.empty()) {
        journal_add("RTM_UTILITY::repopulate -> 0 on elements, 0 in the core");
        return true;
    }
    RTM_RUN run;
    if (!run.bind(env)) {
        journal_add("RTM_UTILITY::repopulate -> no routed design");
        return false;
    }
    REPOPULATOR repop(run);
    bool ok = true;
    int on_elements = 0, in_core = 0;
    // Each register after its driver: a chain goes in order along its path.
    while (!left.empty()) {
        const std::unordered_set<const CDB_ATOM_NODE*> waiting(left.begin(), left.end());
        std::vector<CDB_ATOM_NODE*> later;
        std::unordered_set<const CDB_ATOM_NODE*> deferred;
        for (CDB_ATOM_NODE* reg : left) {
            const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
            const CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            if (driver != nullptr && waiting.count(driver->get_node()) != 0 && cdb_is_unplaced_velp(driver->get_node())) {
                later.push_back(reg);
                deferred.insert(reg);
            }
        }
        // A loop of unplaced registers has no first one: all of them now.
        if (later.size() == left.size()) {
            later.clear();
            deferred.clear();
        }
        for (CDB_ATOM_NODE* reg : left) {
            if (deferred.count(reg) != 0) continue;
            if (repop.place_on_route(reg))
                ++on_elements;
            else if (repop.place_as_core(reg, env->get_atom_mod_utility(), created))
                ++in_core;
            else
                ok = false;
        }
        left.swap(later);
    }
    if (on_elements > 0 && !LCHIP_VELP_MANAGER(run.chip).commit_clock_routing()) ok = false;
    journal_add("RTM_UTILITY::repopulate -> " + std::to_string(on_elements) + " on elements, " +
                std::to_string(in_core) + " in the core" + (ok ? "" : ", failed"));
    return ok;
}

}  // namespace suite
