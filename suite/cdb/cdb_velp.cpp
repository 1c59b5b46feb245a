/*
 * Moves registers onto routing elements and follows nets through registers that have no place yet.
 * A held register is a pair of hidden nodes, its data input under the element and its output as
 * partner, and the two lookups walk that pair from the output. Tree changes go through the
 * caller's modifier, while the register's mode and location are set directly on the atom. The
 * unplaced-register functions read only the netlist, not the tree.
 */
#include "suite/cdb/cdb_velp.h"

#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dygr.h"

int cdb_velp_source_node(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* q) {
    auto it = routing.m_source_table.find(q);
    // A visible source node means q drives a route of its own, so only a hidden one counts as
    // absorbed.
    if (it == routing.m_source_table.end() || !routing.is_hidden(it->second)) return -1;
    return it->second;
}

int cdb_velp_holder_node(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* q) {
    const int qn = cdb_velp_source_node(routing, q);
    if (qn < 0) return -1;
    const int dn = routing.get_velp_partner(qn);
    return dn < 0 ? -1 : routing.parent(dn);
}

int cdb_put_register_on_route(CDB_RE_ROUTING_MODIFIER& modifier, CDB_ATOM_NODE* reg, int e) {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    if (reg == nullptr || !reg->is_ff() || e < 0 || !routing.is_routing_element(e)) return -1;
    CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    const CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (q == nullptr || driver == nullptr) return -1;
    const DYGR_ROUTE_INFO* info = routing.get_dygr_route_info();
    const std::uint32_t gid = routing.get_value(e);
    if (info == nullptr || !info->is_velp_capable(gid)) return -1;
    // The element must carry the driver's signal: the raw path up from e
    // reaches the driver's source node (the hidden output node when the
    // driver is itself an interconnect register on the route).
    int source = routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
    if (source < 0) source = cdb_velp_source_node(routing, driver);
    // The climb ends at the source or at a node without a parent; a source of -1 is never met, so
    // the check after it refuses both cases.
    int n = e;
    while (n != source && routing.parent(n) >= 0) n = routing.parent(n);
    if (source < 0 || n != source) return -1;
    // These last refusals must stay ahead of insert_routing_register, so that a refused register
    // keeps its mode and location and the tree is unchanged.
    if (!routing.find_sink_nodes(d, CDB_ATOM_LOGICAL_PORT(d)).empty()) return -1;
    if (routing.find_source_node(q, CDB_ATOM_LOGICAL_PORT(q)) >= 0 || cdb_velp_source_node(routing, q) >= 0)
        return -1;
    const int dn = modifier.insert_routing_register(e, d, q);
    reg->set_mode(CDB_MODE_INTERCONNECT_REG);
    reg->set_location(gid, static_cast<std::uint32_t>(info->get_dev_element_from_gid(gid)));
    return dn;
}

void cdb_erase_sink_and_prune(CDB_RE_ROUTING_MODIFIER& modifier, int sink) {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    int n = routing.parent(sink);
    modifier.erase(sink);
    // With source, A, B, sink in a row and a second branch at A, this erases B and stops at A,
    // which still has a child. The parent is read before each erase because the node is gone
    // afterwards.
    while (n >= 0 && routing.is_routing_element(n) && routing.first_child(n) < 0) {
        const int up = routing.parent(n);
        modifier.erase(n);
        n = up;
    }
}

// ---- unplaced interconnect registers ----
bool cdb_is_unplaced_velp(const CDB_ATOM_NODE* atom) {
    return atom != nullptr && atom->is_ff() && atom->get_mode() == CDB_MODE_INTERCONNECT_REG &&
           atom->get_location_index() == CDB_ATOM_UNPLACED;
}

const CDB_ATOM_OTERM* cdb_velp_routed_source(const CDB_ATOM_ITERM* sink) {
    const CDB_ATOM_OTERM* source = sink ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    std::unordered_set<const CDB_ATOM_NODE*> seen;  // a loop of unplaced registers has no routed source
    while (source != nullptr && cdb_is_unplaced_velp(source->get_node())) {
        if (!seen.insert(source->get_node()).second) return nullptr;
        const CDB_ATOM_ITERM* d = source->get_node()->get_input_term_by_type(CDB_IPORT_D, 0);
        source = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    }
    return source;
}

std::vector<const CDB_ATOM_ITERM*> cdb_velp_routed_sinks(const CDB_ATOM_OTERM* source) {
    std::vector<const CDB_ATOM_ITERM*> out;
    // The source must not be null, as its fanout is read at once.
    std::vector<const CDB_ATOM_OTERM*> work{source};
    std::unordered_set<const CDB_ATOM_NODE*> seen;
    while (!work.empty()) {
        const CDB_ATOM_OTERM* o = work.back();
        work.pop_back();
        for (const CDB_ATOM_ITERM* sink : o->cfanout(CDB_TRAVERSE::FLATTEN)) {
            const CDB_ATOM_NODE* atom = sink->get_node();
            if (!cdb_is_unplaced_velp(atom)) {
                out.push_back(sink);
                continue;
            }
            // Only a data input leads on to the register's output; the set lets each register be
            // expanded once, which ends loops.
            if (sink->get_port_type() != CDB_IPORT_D || !seen.insert(atom).second) continue;
            if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0)) work.push_back(q);
        }
    }
    return out;
}
// ---- end unplaced interconnect registers ----
