#include "fitter/fdrgn/fdrgn_routing_utils.h"

#include <vector>

#include "suite/base/fio.h"
#include "suite/dev/dygr.h"

namespace {

using CAME_FROM = KTL::DENSE_HASH_SET<int>;

bool is_none(const CDB_RE_ROUTING& routing, int n) { return routing.get_value(n) == CDB_RE_ROUTING_NONE_VALUE; }

bool has_child_not_in(const CDB_RE_ROUTING& routing, int n, const CAME_FROM& came_from) {
    for (int c = routing.first_child(n); c != -1; c = routing.next_sibling(c))
        if (!came_from.contains(c)) return true;
    return false;
}

// Erases a node that has no children left. Its id may come back for a new
// node, so it must not stay in the came-from set: a new node under that id
// would pass for a branch already walked.
void erase_childless(CDB_RE_ROUTING_MODIFIER& modifier, int n, CAME_FROM& came_from) {
    modifier.erase_leaf(n);
    came_from.erase(n);
}

// Removes the routing element cur: its children move to the end of q's
// children (q = cur's parent when that is a placeholder, else a new
// placeholder under it), and placeholders under q dissolve into q. Returns q.
int remove_element(CDB_RE_ROUTING_MODIFIER& modifier, int cur, CAME_FROM& came_from) {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    modifier.set_changed(true);
    routing.increment_erase_count();
    const int parent = routing.parent(cur);
    const int q = is_none(routing, parent) ? parent : modifier.append_child(parent, CDB_RE_ROUTING_NONE_VALUE);
    while (routing.first_child(cur) != -1) modifier.move_tree_under(q, routing.first_child(cur));
    erase_childless(modifier, cur, came_from);
    std::vector<int> placeholders;
    for (int c = routing.first_child(q); c != -1; c = routing.next_sibling(c))
        if (is_none(routing, c)) placeholders.push_back(c);
    for (int c : placeholders) {
        while (routing.first_child(c) != -1) modifier.move_tree_under(q, routing.first_child(c));
        erase_childless(modifier, c, came_from);
    }
    return q;
}

}  // namespace

void merge_re_routing_at_routing_registers(CDB_RE_ROUTING_MODIFIER& modifier, int root,
                                           const FDRGN_ROUTING_GRAPH_CONTEXT& graph,
                                           const FDRGN_ROUTING_REGISTER_CONTEXT& registers) {
    CDB_RE_ROUTING& routing = modifier.get_routing();
    if (routing.parent(root) != -1 || routing.is_routing_element(root)) return;
    const DYGR_ROUTE_INFO& route_info = *graph.route_info;

    std::vector<int> leaves;
    for (int n : routing.leaves(root)) leaves.push_back(n);
    CAME_FROM came_from;
    for (int n : leaves) {
        if (!routing.is_sink_port_not_excluded(n, registers.fixed_iterms)) continue;
        int prev = -1;
        for (int cur = n; cur != -1;) {
            if (routing.first_child(cur) != routing.last_child(cur)) {
                if (prev != -1) came_from.insert(prev);
                if (has_child_not_in(routing, cur, came_from)) break;
            }
            const int parent = routing.parent(cur);
            if (routing.is_routing_element(cur) && routing.is_hidden(parent)) {
                const int partner = routing.get_velp_partner(parent);
                CDB_ATOM_OTERM* oterm = routing.get_port_oterm(routing.get_value(parent));
                CDB_ATOM_ITERM* iterm = routing.get_port_iterm(routing.get_value(partner));
                modifier.merge_at_routing_register(iterm, oterm);
                if (routing.is_erased(parent)) came_from.erase(parent);
                if (routing.is_erased(partner)) came_from.erase(partner);
            }
            if (routing.is_routing_element(cur) && routing.is_inside_graph_2(cur, route_info))
                cur = remove_element(modifier, cur, came_from);
            prev = cur;
            cur = routing.parent(cur);
        }
    }
}

void fdrgn_dump_re_routing_to_file(const CDB_RE_ROUTING& routing, const std::string& file_name) {
    vandrel_ofstream out(file_name);
    if (!out) return;
    routing.debug_dump(out, CDB_RE_ROUTING_VELP_SKIP());
    out.close();
}
