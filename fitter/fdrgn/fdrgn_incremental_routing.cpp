// Incremental routing of new connections: every connection of the netlist
// that has a driver and mapped ports but no routing yet goes to the
// incremental router in one call, and the result is committed into the
// chip's routing.
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/route/zizad.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// Atom type of an interconnect register: its terminals are routed with the
// route it sits on.
constexpr std::uint16_t INTERCONNECT_REGISTER_TYPE = 401;

// Hands the pointer back so that a lookup and its null check fit in one initialiser. The caller
// passes __LINE__, since using it in here would report this helper's line for every failure.
template <class T>
T* required(T* object, const char* name, int line) {
    if (object == nullptr) MSG_INTERNAL_ERROR::report(name, "FDRGN", SOURCE_FILE, line);
    return object;
}

std::string short_name(const HDB_INSTANCE_NAME* name) { return name != nullptr ? name->get_short_hpath() : "?"; }

// Atoms whose inputs the walk leaves alone: interconnect registers, input
// buffers and pads (a pad meets its buffers inside itself).
bool skip_atom(const CDB_ATOM_NODE* atom) {
    // Tests only the atom whose inputs are being visited; a skipped atom can still be the source
    // of another atom's input.
    return atom->get_atom_type() == INTERCONNECT_REGISTER_TYPE || atom->is_io_ibuf() || atom->is_io_pad();
}

}  // namespace

// Works in two phases: the walk only queues connections, then one router call handles them
// together, so the new routes are worked out as a set. The chip's routing serves throughout: the
// router is built on it, the walk consults it to find unrouted inputs, and the commit goes into
// it.
void FDRGN_EXPERT::route_new_connections_incrementally() {
    FITCC_ENV* env = required(m_env, "env", __LINE__);
    CDB_ATOM_NETLIST* netlist = required(env->get_atom_netlist(), "netlist", __LINE__);
    CDB_CHIP_DB_ENTRY* chip = required(env->get_chip_db_entry(), "chip_db_entry", __LINE__);
    CDB_RE_ROUTING* routing = required(chip->get_routing(), "routing", __LINE__);
    DEV_DEVICE* device = required(DMGR_UTILITY::get_current_device(), "device", __LINE__);
    const DYGR_ROUTE_INFO* route_info =
        required(device->get_die_info()->get_dygr_die_info()->get_route_info(), "route_info", __LINE__);
    ZIZAD::INCREMENTAL_ROUTER router(routing, route_info->get_route_graph(0));
    DBCM_BUNDLE* bundle = required(DBCM_BUNDLE_SINGLETON::get_bundle(), "bundle", __LINE__);
    U2B2_PORT_MAP_DB* port_map_db = required(bundle->get_port_map_db(), "port_map_db", __LINE__);
    U2B2_PORT_MAP_INTERFACE* port_maps =
        required(U2B2_PORT_MAP_INTERFACE::get_instance(port_map_db, nullptr), "port_map_interface", __LINE__);

    unsigned count = 0;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (skip_atom(atom)) continue;
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            // The flattened view matches the flattened node walk above. An input without a driver
            // has nothing to route from.
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            if (source == nullptr) continue;
            // Without a mapped port the input has no place on the device for a route to end.
            if (port_maps->get_mapped_ports(iterm, true).empty()) continue;
            // Sink nodes already recorded for this input mean it is routed; queuing it again would
            // ask for a second route to the same place.
            if (!routing->find_sink_nodes(iterm, CDB_ATOM_LOGICAL_PORT(iterm)).empty()) continue;
            router.add_connection(source, iterm);
            // The name is for the debug line only: the output's own name if it has one, otherwise
            // that of its atom, and "?" when neither exists.
            const HDB_INSTANCE_NAME* source_name = source->get_instance_name() != nullptr
                                                       ? source->get_instance_name()
                                                       : source->get_node()->get_instance_name();
            fdrgn_debug(2, "ECO: add_connection(%s -> %s)\n", short_name(source_name).c_str(),
                        short_name(atom->get_instance_name()).c_str());
            ++count;
        }
    }
    fdrgn_debug(2, "ECO will re-route %u connections\n", count);
    // Called even when count is 0; the count feeds only the debug line above.
    ZIZAD::IR_RESULT result = router.route_all_new_connections(ZIZAD::IR_PARAMS{});
    // Tested before the commit, which takes this result. Both failure paths report the same text,
    // eco_ok, so the debug message before each one tells a failed route from a refused commit.
    if (!result.routing_succeeded()) {
        fdrgn_debug(2, "ECO: route_all_new_connections did not succeed.\n");
        MSG_INTERNAL_ERROR::report("eco_ok", "FDRGN", SOURCE_FILE, __LINE__);
    }
    if (router.commit(result, routing)) {
        fdrgn_debug(2, "ECO: Successfully committed routing.\n");
        // The netlist is marked as modified only after the commit succeeded, and the return keeps
        // this path away from the error report below.
        env->indicate_that_atom_netlist_is_modified();
        return;
    }
    fdrgn_debug(2, "ECO: Invalid IR_RESULT or CDB_RE_ROUTING.\n");
    MSG_INTERNAL_ERROR::report("eco_ok", "FDRGN", SOURCE_FILE, __LINE__);
}
