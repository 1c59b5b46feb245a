#include "suite/route/route_design.h"

#include <cstdio>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"

namespace suite {

namespace {

// A driven net: its router net and the terminals behind it.
struct DESIGN_NET {
    CDB_ATOM_OTERM* driver = nullptr;
    std::vector<CDB_ATOM_ITERM*> sinks;  // one per router connection
};

// An atom the fabric holds: no box, no hierarchy port inside a child netlist.
bool is_physical(const CDB_ATOM_NODE* atom) {
    if (atom->is_box()) return false;
    return !atom->is_port() || atom->get_parent_netlist() == nullptr ||
           atom->get_parent_netlist()->get_parent_blackbox() == nullptr;
}

std::string connection_label(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
    return cdb_terminal_label(driver) + " -> " + cdb_terminal_label(sink);
}

// The node of a terminal's first pin; false with error when it has none.
template <class TERM>
bool pin_of(const TERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route, std::uint32_t* node,
            std::string* error, const std::string& connection) {
    const U2B2_PORT_MAP_RANGE range = db.get(CDB_ATOM_LOGICAL_PORT(term));
    if (range.empty()) {
        *error = "Cannot route connection " + connection + ": " + cdb_terminal_label(term) + " has no pin";
        return false;
    }
    const std::uint32_t gid = U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
    *node = route.get_node_id(gid);
    if (*node == ROUTE_NONE) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", gid);
        *error = "Cannot route connection " + connection + ": the pin " + hex + " of " + cdb_terminal_label(term) +
                 " is no routing element";
        return false;
    }
    return true;
}

// The nets of the netlist in atom order; false with error at the first
// connection without a pin.
bool build_nets(CDB_ATOM_NETLIST& netlist, const U2B2_PORT_MAP_DB& db, const DEV_DEVICE& device,
                std::vector<DESIGN_NET>* design_nets, std::vector<ROUTE_NET>* nets, std::string* error) {
    const DYGR_ROUTE_INFO& route = *device.get_route_info();
    for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!is_physical(atom)) continue;
        for (std::size_t slot = 0; slot < atom->get_num_oterm_slots(); ++slot) {
            CDB_ATOM_OTERM* driver = atom->get_oterm_in_slot(slot);
            if (driver == nullptr) continue;
            DESIGN_NET dn;
            ROUTE_NET rn;
            dn.driver = driver;
            bool driven = false;
            for (CDB_ATOM_ITERM* sink : driver->fanout(CDB_TRAVERSE::FLATTEN)) {
                if (!is_physical(sink->get_node())) continue;
                driven = true;
                if (!u2b2_iterm_needs_pin(device, sink)) continue;
                const std::string connection = connection_label(driver, sink);
                if (rn.source == ROUTE_NONE && !pin_of(driver, db, route, &rn.source, error, connection))
                    return false;
                ROUTE_CONNECTION c;
                if (!pin_of(sink, db, route, &c.sink, error, connection)) return false;
                rn.connections.push_back(c);
                dn.sinks.push_back(sink);
            }
            if (!driven) continue;
            design_nets->push_back(std::move(dn));
            nets->push_back(std::move(rn));
        }
    }
    return true;
}

std::string failure_text(const ROUTE_RESULT& r, const std::vector<DESIGN_NET>& dnets,
                         const std::vector<ROUTE_NET>& nets, const DYGR_ROUTE_INFO& route, int max_iterations) {
    const ROUTE_FAILURE& f = r.failure;
    std::string connection = "?";
    if (f.net >= 0 && f.connection >= 0) {
        const DESIGN_NET& dn = dnets[static_cast<std::size_t>(f.net)];
        connection = connection_label(dn.driver, dn.sinks[static_cast<std::size_t>(f.connection)]);
    }
    const auto name = [&route](std::uint32_t node) { return route.get_name(route.get_global_id(node)); };
    switch (f.kind) {
    case ROUTE_FAILURE::KIND::EXCLUDED:
        return "Cannot route connection " + connection + ": its pin " + name(f.element) + " is excluded from routing";
    case ROUTE_FAILURE::KIND::UNROUTABLE: {
        const ROUTE_NET& n = nets[static_cast<std::size_t>(f.net)];
        return "Cannot route connection " + connection + ": no path from " + name(n.source) + " to " +
               name(n.connections[static_cast<std::size_t>(f.connection)].sink);
    }
    case ROUTE_FAILURE::KIND::NOT_CONVERGED:
        return "Routing did not converge in " + std::to_string(max_iterations) + " iterations: " +
               std::to_string(f.overused) + " routing elements used by more than one net, the first " +
               name(f.element) + " on connection " + connection;
    case ROUTE_FAILURE::KIND::OVER_BUDGET: {
        const ROUTE_CONNECTION& c =
            nets[static_cast<std::size_t>(f.net)].connections[static_cast<std::size_t>(f.connection)];
        return "Connection " + connection + " takes " + std::to_string(c.delay_ps) + " ps, over its budget of " +
               std::to_string(c.budget_ps) + " ps";
    }
    case ROUTE_FAILURE::KIND::NONE:
        break;
    }
    return "";
}

// Routing gids the die excludes, as node ids.
std::vector<std::uint32_t> excluded_nodes(const DEV_DEVICE& device) {
    std::vector<std::uint32_t> out;
    DYGR_DIE_INFO* die = device.get_dygr_die_info();
    if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    const DYGR_BLACKLISTING* b = die->get_blacklisting();
    if (b == nullptr || b->size() == 0) return out;
    const DYGR_ROUTE_INFO& route = *die->get_route_info();
    for (std::uint32_t v = 0; v < route.get_node_count(); ++v)
        if (b->is_blacklisted(route.get_global_id(v))) out.push_back(v);
    return out;
}

void write_trees(CDB_RE_ROUTING& routing, const std::vector<DESIGN_NET>& dnets, const std::vector<ROUTE_NET>& nets) {
    CDB_RE_ROUTING_MODIFIER modifier(routing, ROUTE_MODIFIER_NAME);
    std::vector<int> ids;
    for (std::size_t k = 0; k < dnets.size(); ++k) {
        const DESIGN_NET& dn = dnets[k];
        const ROUTE_NET& rn = nets[k];
        modifier.erase(dn.driver);
        const int root = modifier.insert_source(dn.driver);
        if (rn.connections.empty()) continue;
        ids.assign(rn.tree.size(), -1);
        for (std::size_t i = 0; i < rn.tree.size(); ++i) {
            const int parent = rn.tree[i].parent < 0 ? root : ids[static_cast<std::size_t>(rn.tree[i].parent)];
            ids[i] = modifier.append_child(parent, CDB_RE_ROUTING_ELEMENT_BIT | rn.tree[i].node);
        }
        for (std::size_t ci = 0; ci < rn.connections.size(); ++ci)
            modifier.insert_sink(ids[static_cast<std::size_t>(rn.connections[ci].tree_index)], dn.sinks[ci]);
    }
}

}  // namespace

bool route_design(CDB_ATOM_NETLIST& netlist, const U2B2_PORT_MAP_DB& db, const DEV_DEVICE& device,
                  CDB_RE_ROUTING& routing, const ROUTE_SETTINGS& settings, std::string* error, ROUTE_STATS* stats) {
    std::string scratch;
    std::string& err = error != nullptr ? *error : scratch;
    std::vector<DESIGN_NET> dnets;
    std::vector<ROUTE_NET> nets;
    if (!build_nets(netlist, db, device, &dnets, &nets, &err)) return false;
    ROUTER& router = route_router_for(device);
    const ROUTE_RESULT result = router.route(nets, settings, excluded_nodes(device));
    if (stats != nullptr) *stats = result.stats;
    if (!result.ok()) {
        err = failure_text(result, dnets, nets, *device.get_route_info(), settings.max_iterations);
        return false;
    }
    write_trees(routing, dnets, nets);
    return true;
}

bool route_current_design(const U2B2_PORT_MAP_DB& db, CDB_RE_ROUTING* routing, std::string* error) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || routing == nullptr || routing->get_atom_netlist() == nullptr) {
        if (error != nullptr) *error = "Cannot route: no device, routing or netlist";
        return false;
    }
    return route_design(*routing->get_atom_netlist(), db, *device, *routing, ROUTE_SETTINGS::from_settings(), error);
}

}  // namespace suite
