#include "suite/rtm/rtm_transfer.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/rtm/rtm_route.h"
#include "suite/sym/ksym.h"

namespace suite {
namespace {

void debug(const std::string& line) { msg_local_debug("SUITE", 2, "%s\n", line.c_str()); }

bool is_routing_location(std::uint32_t index) {
    return index != CDB_ATOM_UNPLACED && (index & DEV_ROUTE_GID_BIT) != 0;
}

// Breadth first from start over fan-outs (downstream) or fan-ins; capable
// elements end their branch. Calls take(element, driver) for each capable
// element in the order the walk reaches them, driver being the element it
// was first reached from; take returns true to stop.
// When given, via receives those first-reached-from links.
template <class TAKE>
void walk_capable(const DYGR_DIE_INFO& die, DEV_GID start, bool downstream, TAKE take,
                  std::unordered_map<DEV_GID, DEV_GID>* via = nullptr) {
    const DYGR_ROUTE_INFO& info = *die.get_route_info();
    std::deque<DEV_GID> queue{start};
    std::unordered_set<DEV_GID> visited{start};
    std::unordered_map<DEV_GID, DEV_GID> own;
    std::unordered_map<DEV_GID, DEV_GID>& drivers = via != nullptr ? *via : own;
    while (!queue.empty()) {
        const DEV_GID id = queue.front();
        queue.pop_front();
        if (id != start && info.is_velp_capable(id)) {
            if (take(id, drivers[id])) return;
            continue;
        }
        for (const std::uint32_t number : downstream ? die.get_fanout_ids(id) : die.get_fanin_ids(id)) {
            const DEV_GID next = DEV_ROUTE_GID_BIT | number;
            if (!visited.insert(next).second) continue;
            drivers.emplace(next, id);
            queue.push_back(next);
        }
    }
}

class TRANSFER_PLACER {
public:
    TRANSFER_PLACER(RTM_ENV* env, const DYGR_DIE_INFO& die) : m_die(die), m_info(*die.get_route_info()) {
        // Elements already holding an interconnect register are taken.
        for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (atom->is_ff() && is_routing_location(atom->get_location_index()))
                m_taken.insert(atom->get_location_index());
    }

    bool place(CDB_ATOM_NODE* reg, const RTM_UTILITY::ATOM_GID_MAP& gids, bool p2c) {
        const auto it = gids.find(reg);
        const std::string label = cdb_atom_label(reg);
        if (it == gids.end() || m_info.get_route_element(it->second) == nullptr) {
            debug("repopulate_p2c_c2p_ffs: " + label + " has no port");
            return false;
        }
        // A P2C register may also take an element fed by the one that feeds
        // the first capable element reached; a C2P register only the first.
        DEV_GID chosen = DEV_ILLEGAL_GLOBAL_ID;
        DEV_GID first_driver = DEV_ILLEGAL_GLOBAL_ID;
        bool first = true;
        walk_capable(m_die, it->second, p2c, [&](DEV_GID element, DEV_GID driver) {
            if (first) {
                first = false;
                first_driver = driver;
            } else if (!p2c || driver != first_driver) {
                return !p2c;
            }
            if (m_taken.count(element) != 0) return !p2c;
            chosen = element;
            return true;
        });
        if (chosen == DEV_ILLEGAL_GLOBAL_ID) {
            debug("repopulate_p2c_c2p_ffs: no free interconnect register next to the port of " + label);
            return false;
        }
        m_taken.insert(chosen);
        if (reg->get_mode() != CDB_MODE_INTERCONNECT_REG) reg->set_mode(CDB_MODE_INTERCONNECT_REG);
        reg->set_location(chosen, m_info.get_dev_element_from_gid(chosen));
        debug("repopulate_p2c_c2p_ffs: " + label + " -> " + m_info.get_name(chosen));
        return true;
    }

private:
    const DYGR_DIE_INFO& m_die;
    const DYGR_ROUTE_INFO& m_info;
    std::unordered_set<std::uint32_t> m_taken;
};

// Where the re-created register of a UIB/ESRAM core-to-periphery transfer
// goes on an interconnect-register device: the interconnect register
// closest upstream of its periphery input, where the final check's walk
// looks for it. The inputs of a block share that element on this fabric:
// the first of the block's registers that no other net's hard chain keeps
// off it takes it, the others stay core registers where the transfer pass
// placed them.
class UIB_ESRAM_ELEMENTS {
public:
    explicit UIB_ESRAM_ELEMENTS(const RTM_RUN& run)
        : m_chip(*run.chip), m_die(*run.device->get_dygr_die_info()), m_info(*m_die.get_route_info()) {
        // Elements holding an interconnect register are taken, and their
        // pulse muxes carry that register's clock.
        // Registers in a LAB may clock through its first pulse mux too.
        const DYGR_PLACE_INFO& place = *run.device->get_place_info();
        for (CDB_ATOM_NODE* atom : run.top->nodes(CDB_TRAVERSE::FLATTEN)) {
            const std::uint32_t loc = atom->get_location_index();
            if (!atom->is_ff() || loc == CDB_ATOM_UNPLACED) continue;
            if (is_routing_location(loc)) {
                take(loc, clock_of(atom));
                continue;
            }
            const DEV_GID mux = m_info.get_gid(DEV_ELEMENT_PULSE_MUX, place.get_x(loc), place.get_y(loc), 0, 0);
            if (mux != DEV_ILLEGAL_GLOBAL_ID) m_lab_clocks[mux].push_back(clock_of(atom));
        }
    }

    // Puts core, the copy of reg, on the element closest to reg's periphery
    // input in reg's place; false, with nothing changed, when there is no
    // such element free for its clock.
    bool put_on_closest_element(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* core, CDB_RE_ROUTING_MODIFIER& modifier,
                                AMM_ATOM_MOD_UTILITY* amu) {
        const std::string label = cdb_atom_label(reg);
        const auto why = [&](const std::string& reason) {
            debug("repopulate_uib_esram_c2p_core_atoms: " + label + " stays in the core: " + reason);
            return false;
        };
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        CDB_ATOM_ITERM* core_d = core->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* core_q = core->get_output_term_by_type(CDB_OPORT_Q, 0);
        const CDB_ATOM_OTERM* driver = core_d ? core_d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (q == nullptr || core_q == nullptr || driver == nullptr) return why("no driven data input or no output");
        if (!q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return why("not one periphery input");
        CDB_ATOM_ITERM* input = q->get_only_fanout_or_die(CDB_TRAVERSE::FLATTEN);
        const DEV_GID port = port_gid(input);
        if (port == DEV_ILLEGAL_GLOBAL_ID) return why("its periphery input has not one port");
        const std::vector<DEV_GID> chain = closest_chain(port);
        if (chain.empty()) return why("no interconnect register upstream of its periphery input");
        const DEV_GID element = chain.front();
        const std::string element_name = m_info.get_name(element);
        const CDB_ATOM_OTERM* clock = clock_of(core);
        if (m_taken.count(element) != 0 || published_elsewhere(modifier.get_routing(), q, element))
            return why(element_name + " is taken");
        const DEV_GID mux = m_info.get_velp_clock_mux_gid(element);
        const auto used = m_mux_clock.find(mux);
        const auto lab = m_lab_clocks.find(mux);
        if (clock == nullptr || (used != m_mux_clock.end() && used->second != clock) ||
            (lab != m_lab_clocks.end() &&
             std::any_of(lab->second.begin(), lab->second.end(), [&](const CDB_ATOM_OTERM* c) { return c != clock; })))
            return why("the pulse mux of " + element_name + " carries another clock");
        const DYGR_BLACKLISTING* excluded = m_die.get_blacklisting();
        for (const DEV_GID g : chain)
            if (excluded != nullptr && (excluded->is_blacklisted(g) || excluded->is_blacklisted(g & ~DEV_ROUTE_GID_BIT)))
                return why(m_info.get_name(g) + " is excluded");

        // The register's routing goes. The new one is left unrouted, as the
        // other transfer registers the library puts on elements: its data
        // driver has no place yet, the router routes both its nets later.
        CDB_RE_ROUTING& routing = modifier.get_routing();
        release_hard(routing, q);
        for (CDB_ATOM_ITERM* in : reg->iterms())
            for (const int sink : sink_nodes(routing, in)) cdb_erase_sink_and_prune(modifier, sink);
        modifier.erase(q);
        amu->move_fanout(q, core_q);
        core->set_mode(CDB_MODE_INTERCONNECT_REG);
        core->set_location(element, m_info.get_dev_element_from_gid(element));
        A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(
            core, KSYM::use(KSYM_NS_METADATA, "P2C_VELP"), KSYM::use(KSYM_NS_METADATA, "UIB_ESRAM_C2P"));
        take(element, clock);
        debug("repopulate_uib_esram_c2p_core_atoms: " + label + " -> " + element_name);
        return true;
    }

private:
    static std::vector<int> sink_nodes(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* in) {
        const auto& sinks = routing.find_sink_nodes(in, CDB_ATOM_LOGICAL_PORT(in));
        return std::vector<int>(sinks.begin(), sinks.end());
    }
    static const CDB_ATOM_OTERM* clock_of(const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        return clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    }
    void take(DEV_GID element, const CDB_ATOM_OTERM* clock) {
        m_taken.insert(element);
        if (clock != nullptr) m_mux_clock.emplace(m_info.get_velp_clock_mux_gid(element), clock);
    }
    // The routing element of the terminal's one physical port, illegal
    // when it has none or several.
    DEV_GID port_gid(const CDB_ATOM_ITERM* term) const {
        const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
        const U2B2_PORT_MAP_DB* db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
        if (db == nullptr) return DEV_ILLEGAL_GLOBAL_ID;
        const U2B2_PORT_MAP_RANGE ports = db->get(U2B2_LOGICAL_PORT_FACTORY::create(term), true);
        if (std::distance(ports.begin(), ports.end()) != 1) return DEV_ILLEGAL_GLOBAL_ID;
        return cut_dev_obtain_dygr_dbcm_util(const_cast<DYGR_DIE_INFO*>(&m_die), bundle->get_device())
            ->get_top_level_dygr_port_gid(U2B2_PORT_MAP_CONTAINER::storage_to_value(*ports.begin()));
    }
    // The closest interconnect register upstream of port and the elements
    // from it down to port; empty when the walk finds none.
    std::vector<DEV_GID> closest_chain(DEV_GID port) const {
        std::unordered_map<DEV_GID, DEV_GID> towards;
        DEV_GID found = DEV_ILLEGAL_GLOBAL_ID;
        walk_capable(
            m_die, port, false,
            [&](DEV_GID element, DEV_GID) {
                found = element;
                return true;
            },
            &towards);
        std::vector<DEV_GID> chain;
        for (DEV_GID g = found; g != DEV_ILLEGAL_GLOBAL_ID; g = g == port ? DEV_ILLEGAL_GLOBAL_ID : towards[g])
            chain.push_back(g);
        return chain;
    }
    // Whether element carries a published route other than q's own.
    bool published_elsewhere(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* q, DEV_GID element) const {
        const auto& set = m_chip.get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        if (set.find(static_cast<int>(m_info.get_node_id(element))) == set.end()) return false;
        const int root = routing.find_source_node(q, CDB_ATOM_LOGICAL_PORT(q));
        if (root >= 0)
            for (const int n : routing.pre_order(root))
                if (routing.get_value(n) == element) return false;
        return true;
    }
    // The published route of q no longer binds the router: its elements
    // leave the hard set, so that no net routed through them later is
    // frozen by them.
    void release_hard(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* q) {
        auto& set = m_chip.get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        const int root = routing.find_source_node(q, CDB_ATOM_LOGICAL_PORT(q));
        if (root < 0 || set.empty()) return;
        for (const int n : routing.pre_order(root)) {
            const std::uint32_t v = routing.get_value(n);
            if (cdb_re_routing_is_element(v)) set.erase(static_cast<int>(m_info.get_node_id(v)));
        }
    }

    CDB_CHIP_DB_ENTRY& m_chip;
    const DYGR_DIE_INFO& m_die;
    const DYGR_ROUTE_INFO& m_info;
    std::unordered_set<DEV_GID> m_taken;
    std::unordered_map<DEV_GID, const CDB_ATOM_OTERM*> m_mux_clock;
    std::unordered_map<DEV_GID, std::vector<const CDB_ATOM_OTERM*>> m_lab_clocks;
};

}  // namespace

namespace {

// The routing element of a periphery terminal's one physical port, illegal
// when it has none or several.
template <class TERM>
DEV_GID periphery_port_gid(const DYGR_DIE_INFO& die, const TERM* term) {
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const U2B2_PORT_MAP_DB* db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    if (db == nullptr || term == nullptr) return DEV_ILLEGAL_GLOBAL_ID;
    const U2B2_PORT_MAP_RANGE ports = db->get(U2B2_LOGICAL_PORT_FACTORY::create(term), U2B2_PORT_MAP_TYPE_PHYSICAL);
    if (std::distance(ports.begin(), ports.end()) != 1) return DEV_ILLEGAL_GLOBAL_ID;
    return cut_dev_obtain_dygr_dbcm_util(const_cast<DYGR_DIE_INFO*>(&die), bundle->get_device())
        ->get_top_level_dygr_port_gid(U2B2_PORT_MAP_CONTAINER::storage_to_value(*ports.begin()));
}

}  // namespace

int rtm_place_transfer_ffs_after_routing(RTM_ENV* env, const RTM_RUN& run, std::vector<CDB_ATOM_NODE*>& left,
                                         bool* ok) {
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const KSYM mark = KSYM::get(KSYM_NS_METADATA, "P2C_VELP");
    if (a2c == nullptr || !mark) return 0;
    const DYGR_DIE_INFO& die = *run.device->get_dygr_die_info();
    const DYGR_ROUTE_INFO& info = *die.get_route_info();
    std::unique_ptr<TRANSFER_PLACER> placer;
    int placed = 0;
    std::vector<CDB_ATOM_NODE*> rest;
    for (CDB_ATOM_NODE* reg : left) {
        const KSYM side = a2c->get_atom_metadata(reg, mark);
        const bool p2c = side && side.name() == "P2C";
        if (!p2c && !(side && side.name() == "C2P")) {
            rest.push_back(reg);
            continue;
        }
        const std::string label = cdb_atom_label(reg);
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        DEV_GID port = DEV_ILLEGAL_GLOBAL_ID;
        if (p2c) {
            port = periphery_port_gid(die, driver);
        } else if (q != nullptr && q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) {
            for (const CDB_ATOM_ITERM* sink : q->fanout(CDB_TRAVERSE::FLATTEN)) port = periphery_port_gid(die, sink);
        }
        if (driver == nullptr || q == nullptr || port == DEV_ILLEGAL_GLOBAL_ID) {
            debug("repopulate: " + label + " has no periphery port to stand beside");
            *ok = false;
            continue;
        }
        if (placer == nullptr) placer = std::make_unique<TRANSFER_PLACER>(env, die);
        // Its connections were routed through it as a wire: they go, and are
        // routed again to and from the element beside the port.
        std::vector<CDB_ATOM_ITERM*> sinks;
        for (const CDB_ATOM_ITERM* sink : cdb_velp_routed_sinks(q)) sinks.push_back(const_cast<CDB_ATOM_ITERM*>(sink));
        const CDB_RE_ROUTING_SAVED_TREES saved = run.routing->save_trees({driver, q});
        {
            CDB_RE_ROUTING_MODIFIER modifier(*run.routing, "repopulate");
            for (CDB_ATOM_ITERM* sink : sinks) {
                const auto& nodes = run.routing->find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
                for (const int n : std::vector<int>(nodes.begin(), nodes.end())) cdb_erase_sink_and_prune(modifier, n);
            }
            if (run.routing->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q)) >= 0) modifier.erase(q);
        }
        RTM_UTILITY::ATOM_GID_MAP gids;
        gids[reg] = port;
        // The data input is routed to the element, the register goes into
        // the route there and its sinks are routed from it.
        const auto on_route = [&] {
            if (!rtm_reroute(run.routing, info, driver, {d})) return false;
            CDB_RE_ROUTING_MODIFIER modifier(*run.routing, "repopulate");
            const auto& nodes = run.routing->find_sink_nodes(d, CDB_ATOM_LOGICAL_PORT(d));
            const int sink = nodes.size() == 1 ? *nodes.begin() : -1;
            const int element = sink >= 0 ? run.routing->parent(sink) : -1;
            return element >= 0 && modifier.erase_leaf(sink) && cdb_put_register_on_route(modifier, reg, element) >= 0;
        };
        if (!placer->place(reg, gids, p2c) || !on_route() || !rtm_reroute(run.routing, info, q, sinks)) {
            CDB_RE_ROUTING_MODIFIER(*run.routing, "repopulate").restore_trees(saved);
            reg->clear_location();
            debug("repopulate: " + label + " does not route beside its periphery port");
            *ok = false;
            continue;
        }
        debug("repopulate: " + label + " beside its periphery port at " + info.get_name(reg->get_location_index()));
        ++placed;
    }
    left.swap(rest);
    return placed;
}

bool rtm_repopulate_p2c_c2p_ffs(RTM_ENV* env, std::vector<CDB_ATOM_NODE*>& p2c, RTM_UTILITY::ATOM_GID_MAP& p2c_gids,
                                std::vector<CDB_ATOM_NODE*>& c2p, RTM_UTILITY::ATOM_GID_MAP& c2p_gids) {
    if (p2c.empty() && c2p.empty()) return true;
    CMP_FACADE* cmp = env->get_cmp();
    DEV_DEVICE* device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    if (device == nullptr) return false;
    TRANSFER_PLACER placer(env, *device->get_dygr_die_info());
    for (CDB_ATOM_NODE* reg : p2c)
        if (!placer.place(reg, p2c_gids, true)) return false;
    for (CDB_ATOM_NODE* reg : c2p)
        if (!placer.place(reg, c2p_gids, false)) return false;
    return true;
}

void rtm_repopulate_uib_esram_c2p_core_atoms(RTM_ENV* env, std::vector<CDB_ATOM_NODE*>& created,
                                             const std::vector<CDB_ATOM_NODE*>& registers,
                                             CDB_RE_ROUTING_MODIFIER& modifier) {
    AMM_ATOM_MOD_UTILITY* amu = env->get_atom_mod_utility();
    RTM_RUN run;
    std::unique_ptr<UIB_ESRAM_ELEMENTS> elements;
    if (run.bind(env) && run.chip->get_routing() == &modifier.get_routing() && CUT_DEV_VELP_UTIL::is_velp_device(env->get_cmp(), 0))
        elements = std::make_unique<UIB_ESRAM_ELEMENTS>(run);
    for (CDB_ATOM_NODE* reg : registers) {
        if (reg == nullptr || !reg->is_ff() || !reg->is_linked()) continue;
        const HDB_INSTANCE_NAME* name = reg->get_instance_name();
        const HDB_INSTANCE_NAME* core_name =
            name ? HDB_INSTANCE_NAME::intern(name->get_hpath_to_root() + "~uib_esram_c2p_core") : nullptr;
        CDB_ATOM_NODE* core = amu->create_atom(CDB_MODE_FF, CDB_OPORT_Q, core_name, reg->get_parent_netlist());
        if (core == nullptr) continue;
        for (const CDB_ATOM_ITERM* in : reg->citerms())
            if (in->is_connected() || in->get_tie() != CDB_ATOM_TIE_NONE)
                amu->copy_iterm_connection(in, core, in->get_port_type(), in->get_literal_index());
        env->copy_atom_location_constraints(reg, core, false, false);
        if (elements && elements->put_on_closest_element(reg, core, modifier, amu)) {
            amu->remove_node(reg, false);
            created.push_back(core);
            continue;
        }
        CDB_ATOM_OTERM* from = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        CDB_ATOM_OTERM* to = core->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (from != nullptr && to != nullptr) {
            // The route the register drove is the new register's from now on.
            if (modifier.get_routing().find_source_node(from, from->get_logical_port()) >= 0)
                modifier.replace_source(from, to);
            amu->move_fanout(from, to);
        }
        const std::uint32_t site = reg->get_location_index();
        const std::uint32_t element = reg->get_location_element();
        modifier.erase(reg);
        amu->remove_node(reg, false);
        if (site != CDB_ATOM_UNPLACED && !is_routing_location(site)) core->set_location(site, element);
        created.push_back(core);
    }
}

}  // namespace suite
