/*
 * Cuts per-partition shares out of the chip routing by copying the whole forest and erasing what
 * does not belong, so the nodes that stay keep the chip's order. A first pass only sorts the roots
 * by the partition that drives them. Trees whose driver gets its own push go entirely, and trees
 * of other drivers are pruned to the paths that end in this partition's sinks. Separately, a
 * model's networks are filled from the chip's networks, limited to elements the model's routing
 * tree holds, so that tree must be in place first.
 */
#include "suite/hdb/khd_routing_splitter.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/hdb/khd.h"

namespace {

constexpr CDB_RE_ROUTING_VELP_SKIP SKIP{};

// Erases n and, in the skip view, what hangs below it: the outputs of the
// registers whose inputs go with it, with their routes.
void erase_in_skip_view(CDB_RE_ROUTING& routing, int n) {
    // A worklist read by index, since the loop appends to it while running.
    std::vector<int> doomed{n};
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        // An earlier entry's subtree may already have taken this node.
        if (routing.is_erased(doomed[i])) continue;
        // A register's output sits as a root of its own, so erasing the input's tree would not
        // reach it. It is queued before the erase, while the subtree can still be walked.
        for (int m : routing.forest().pre_order(doomed[i]))
            if (routing.is_hidden(m) && routing.parent(routing.get_velp_partner(m)) == -1)
                doomed.push_back(routing.get_velp_partner(m));
        routing.erase(doomed[i]);
    }
}

}  // namespace

// Two states rule a partition out whatever its netlist's flag says; with one state, a read-only
// netlist does.
bool KHD_ROUTING_SPLITTER::receives_push(const KHD_PARTITION* partition) {
    const CDB_ATOM_NETLIST* netlist = partition->get_netlist();
    return partition->get_state_count() == 1 && netlist != nullptr && netlist->is_modifiable();
}

std::unique_ptr<CDB_RE_ROUTING> KHD_ROUTING_SPLITTER::get_routing_for_partition(KHD_PARTITION* partition) const {
    auto share = std::make_unique<CDB_RE_ROUTING>();
    const CDB_CHIP_DB_ENTRY* chip = m_design->get_current_settings()->get_chip_entry();
    const CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    if (routing != nullptr && routing->get_atom_netlist() != nullptr) {
        *share = *routing;
        // Keyed by the active states' netlists; atoms of any other netlist find no owner.
        std::unordered_map<const CDB_ATOM_NETLIST*, const KHD_PARTITION*> owner;
        for (const KHD_PARTITION* p : m_design->get_partitions())
            if (p->get_netlist() != nullptr) owner.emplace(p->get_netlist(), p);
        auto partition_of = [&](const CDB_ATOM_NODE* atom) -> const KHD_PARTITION* {
            auto it = owner.find(atom->get_parent_netlist());
            return it == owner.end() ? nullptr : it->second;
        };
        const KHD_PARTITION* top = m_design->get_top_partition();
        CDB_RE_ROUTING_MODIFIER modifier(*share, "routing split");
        std::vector<int> dropped;
        std::vector<int> pruned;
        // Roots are only collected here, so no tree is erased while the sibling chain is being
        // followed.
        for (int root = share->first_root(); root != -1; root = share->next_sibling(root)) {
            if (share->is_hidden(root)) continue;  // goes with the tree that holds its register
            const std::uint32_t v = share->get_value(root);
            const CDB_ATOM_OTERM* oterm = cdb_re_routing_is_port(v) && v < share->ports.size() &&
                                                  share->get_port_info(v).is_output_atom_port()
                                              ? share->ports[v].oterm
                                              : nullptr;
            const KHD_PARTITION* driver = oterm != nullptr ? partition_of(oterm->get_node()) : nullptr;
            if (driver == nullptr) driver = top;
            if (driver == partition) continue;
            (receives_push(driver) ? dropped : pruned).push_back(root);
        }
        for (int root : dropped) erase_in_skip_view(*share, root);
        // Of another partition's net: only the paths to this partition's sinks.
        for (int root : pruned) {
            std::unordered_set<int> on_path;
            for (int leaf : share->leaves(root)) {
                const std::uint32_t v = share->get_value(leaf);
                if (!cdb_re_routing_is_port(v) || v >= share->ports.size() ||
                    !share->get_port_info(v).is_input_atom_port())
                    continue;
                const CDB_ATOM_ITERM* iterm = share->ports[v].iterm;
                if (iterm == nullptr || partition_of(iterm->get_node()) != partition) continue;
                // Climbs from the sink to the root, crossing registers, and stops at the first
                // node already recorded. A second sink on the same trunk adds just its own branch.
                for (int n = leaf; n != -1 && on_path.insert(n).second; n = share->get_parent(n, SKIP)) {
                }
            }
            if (on_path.empty()) {
                erase_in_skip_view(*share, root);
                continue;
            }
            std::vector<int> off_path;
            std::vector<int> stack{root};
            while (!stack.empty()) {
                const int n = stack.back();
                stack.pop_back();
                // Descends only along kept nodes, so off_path receives the top node of each
                // unwanted branch and the erase takes the rest.
                for (int c : share->visible_children(n)) (on_path.count(c) != 0 ? stack : off_path).push_back(c);
            }
            for (int n : off_path)
                if (!share->is_erased(n)) erase_in_skip_view(*share, n);
        }
        modifier.set_changed(true);
    }
    // Comes last because the sorting above reads the ports' atoms as the chip's netlist resolved
    // them.
    share->attach_atom_netlist(partition->get_netlist(), CDB_TRAVERSE::LOCAL);
    return share;
}

void KHD_ROUTING_SPLITTER::split_hslp_tiles(CDB_ROUTING_MODEL* model, const KHD_PARTITION*, const CDB_ATOM_NETLIST*,
                                            const CDB_CHIP_DB_ENTRY* chip, KHD_SNAPSHOT) const {
    if (model == nullptr || chip == nullptr) return;
    std::unordered_set<std::uint32_t> held;
    // The element bit is cleared so the ids compare equal to the plain values in the chip's
    // networks.
    for (std::uint32_t gid : model->get_routing_element_ids()) held.insert(gid & ~CDB_RE_ROUTING_ELEMENT_BIT);
    auto& entry = const_cast<CDB_CHIP_DB_ENTRY&>(*chip);
    // Must follow the index order of the model's get_network().
    const CDB_CHIP_DB_ENTRY::NETWORK* networks[CDB_ROUTING_MODEL::NUM_NETWORKS] = {
        &entry.get_blc_re_network(), &entry.get_fcd_re_network(), &entry.get_crf_re_network()};
    for (unsigned i = 0; i < CDB_ROUTING_MODEL::NUM_NETWORKS; ++i) {
        CDB_ROUTING_MODEL::NETWORK* out = model->get_network(i);
        if (out == nullptr) continue;
        const CDB_CHIP_DB_ENTRY::NETWORK& in = *networks[i];
        // Maps chip node to model node, per network because node numbers belong to one forest.
        std::unordered_map<int, int> made;
        for (int root : in.roots())
            for (int n : in.pre_order(root)) {
                if (held.count(static_cast<std::uint32_t>(in.value(n))) == 0) continue;
                // Pre-order has already handled all ancestors, so a missing entry means the
                // ancestor is not held. In a chain 5, 6, 7 with 6 not held, 7 goes under the copy
                // of 5.
                int parent = in.parent(n);
                while (parent != -1 && made.count(parent) == 0) parent = in.parent(parent);
                made[n] = parent == -1 ? out->append_root(in.value(n)) : out->append_child(made.at(parent), in.value(n));
            }
    }
}
