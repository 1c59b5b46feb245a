// The routing commit of the loaded ECO design's new connections.
#include <cstdint>
#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/route/zizad.h"

namespace {

// Atom type of an interconnect register: its terminals go with the route it
// sits on.
constexpr std::uint16_t INTERCONNECT_REGISTER_TYPE = 401;

// The "?" keeps the debug line readable for a node without an instance name.
std::string short_name(const HDB_INSTANCE_NAME* name) { return name != nullptr ? name->get_short_hpath() : "?"; }

// Interconnect registers, pads and input buffers: nothing of theirs is
// routed from here.
bool skip_node(const CDB_ATOM_NODE* node) {
    // The atom type is compared only for registers, so another kind of node with the same number
    // is not skipped by it.
    return (node->is_ff() && node->get_atom_type() == INTERCONNECT_REGISTER_TYPE) || node->is_io_pad() ||
           node->is_io_ibuf();
}

}  // namespace

// Works in three stages: queue every unrouted connection, route them together, then commit the
// result. It returns true only after a successful commit; each failure past the checks posts an
// error and returns false.
bool commit_eco_routing() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(chip != nullptr, "chip_db_entry");
    CDB_RE_ROUTING* routing = chip->get_routing();
    KORVANE_CHECK_TEXT(routing != nullptr, "routing");
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DYGR_ROUTE_INFO* route_info = device->get_die_info()->get_dygr_die_info()->get_route_info();
    KORVANE_CHECK_TEXT(route_info != nullptr, "route_info");
    // The router is built on the same routing object that the loop queries for existing routes and
    // that the commit later writes to.
    ZIZAD::INCREMENTAL_ROUTER router(routing, route_info->get_route_graph(0));
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    KORVANE_CHECK_TEXT(bundle != nullptr, "bundle");
    const U2B2_PORT_MAP_DB* port_map_db = bundle->get_port_map_db();
    KORVANE_CHECK_TEXT(port_map_db != nullptr, "port_map_db");
    const U2B2_PORT_MAP_INTERFACE* port_maps = U2B2_PORT_MAP_INTERFACE::get_instance(port_map_db, nullptr);
    KORVANE_CHECK_TEXT(port_maps != nullptr, "port_map_interface");

    unsigned count = 0;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (skip_node(node)) continue;
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            if (iterm == nullptr) continue;
            // Sources are looked up with the same flattened traversal as the nodes, so a driver in
            // another level of the hierarchy is found. Without one there is nothing to route from.
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            if (source == nullptr) continue;
            if (port_maps->get_mapped_ports(iterm, true).empty()) continue;  // needs no routing
            // Sinks that already have an entry are not queued, so a repeated call takes up only
            // what is still unrouted.
            if (!routing->get_sink_entry(iterm).empty()) continue;          // routed already
            router.add_connection(source, iterm);
            // An output terminal may have no name of its own; its node's name then stands in. This
            // affects the debug text alone.
            const HDB_INSTANCE_NAME* source_name = source->get_instance_name() != nullptr
                                                       ? source->get_instance_name()
                                                       : source->get_node()->get_instance_name();
            ftcl_debug(2, "ECO: add_connection(%s -> %s)", short_name(source_name).c_str(),
                       short_name(node->get_instance_name()).c_str());
            ++count;
        }
    }
    ftcl_debug(2, "ECO will re-route %u connections", count);
    // Routing starts only after the whole netlist has been walked, so the router sees all new
    // connections at once.
    const ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS{});
    // Kept in a variable because the failure branch needs it to tell a failed routing from a
    // refused commit.
    const bool routed = result.routing_succeeded();
    // A result that did not route writes nothing, so the tree stays as it was.
    if (routed && router.commit(result, routing)) {
        ftcl_debug(2, "ECO: Successfully committed routing.\n");
        // These steps follow the commit because they act on the new routes: the netlist is marked
        // as modified and U2B2 routing is switched on before the post-fit step runs. The result of
        // that step is discarded, so it cannot change the returned true.
        env->indicate_that_atom_netlist_is_modified();
        env->enable_u2b2_routing(true);
        (void)env->run_u2b2_postfit();
        return true;
    }
    if (!routed)
        ftcl_debug(2, "ECO: route_all_new_connections did not succeed.");
    else
        ftcl_debug(2, "ECO: Invalid IR_RESULT or CDB_RE_ROUTING.\n");
    // The user gets the same error for both failures; only the debug output above tells them
    // apart.
    ftcl_eco_post_error("%s", "ECO: Routing of the new ECO connections failed.");
    return false;
}
