// The automatic optimiser's branch-and-bound search: a best-first walk of
// the tree of partial setting assignments, one level per element of the
// group, ordered by an optimistic bound of the worst slack any completion
// reaches. It reads the slack records and writes only current_best_setting.
//
// The bound moves slacks as the enumeration's slack update does (a chain on
// a positive edge loses setup and gains hold slack as its delay grows, the
// reverse on a negative edge), so both searches judge a setting alike. An
// element the node leaves open takes, per analysis and corner, its most
// favourable change over its settings, each with its own penalty; elements
// of other groups stay at their present setting.
#include <algorithm>
#include <array>
#include <climits>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_internal.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "suite/msg/msg.h"

namespace {

using fdrgn_auto_delay_chain::internal_error;

}  // namespace

struct FDRGN_AUTO_DELAY_CHAIN_OP::B_AND_B_EDGE {
    // What each setting of an element does to the slacks of an edge on one
    // side of it, against its present (trial) setting: [setting -
    // min][analysis * 3 + corner], and the most favourable change over all
    // settings.
    struct CHANGES {
        std::int32_t min = 0;
        std::vector<std::array<std::int32_t, 6>> by_setting;
        std::array<std::int32_t, 6> best{};
    };
    TDB_EDGE_SLACK_INFO* record = nullptr;
    // The group's elements on the edge with their changes on its side;
    // elements of other groups stay where they are and are not listed.
    std::vector<std::pair<OPTIMIZATION_ELEMENT*, const CHANGES*>> terms;
};

void FDRGN_AUTO_DELAY_CHAIN_OP::get_edge_vec_for_opt_group(OPTIMIZATION_GROUP* group,
                                                           std::vector<TDB_EDGE_SLACK_INFO*>* out) {
    std::unordered_set<const TDB_EDGE_SLACK_INFO*> seen(out->begin(), out->end());
    for (const OPTIMIZATION_ELEMENT* element : group->opt_elements)
        for (const auto* edges : {&element->pos_edges, &element->neg_edges})
            for (TDB_EDGE_SLACK_INFO* record : *edges)
                if (seen.insert(record).second) out->push_back(record);
}

void FDRGN_AUTO_DELAY_CHAIN_OP::insert_at_sorted_position(
    OPEN_LIST* list, const std::pair<OPTIMIZATION_ELEMENT_SETTING_NODE*, int>& entry) {
    auto it = list->begin();
    while (it != list->end() && !(it->second < entry.second)) ++it;
    list->insert(it, entry);
}

void FDRGN_AUTO_DELAY_CHAIN_OP::prune_bad_paths(OPEN_LIST* list, int threshold) {
    list->remove_if([threshold](const auto& entry) { return entry.second < threshold; });
}

int FDRGN_AUTO_DELAY_CHAIN_OP::get_worst_slack_for_edge(const B_AND_B_EDGE& edge, const SETTINGS_HASH& settings) {
    std::int32_t work[6];
    for (int a = 0; a < 2; ++a)
        for (int c = 0; c < 3; ++c) work[a * 3 + c] = edge.record->slack[a][c];
    for (const auto& [element, changes] : edge.terms) {
        const auto it = settings.find(element);
        const int m = it == settings.end() ? -1 : it->second;
        const std::array<std::int32_t, 6>* delta = nullptr;
        if (m == -1) {
            delta = &changes->best;
        } else {
            const int index = m - changes->min;
            if (index < 0 || index >= static_cast<int>(changes->by_setting.size())) continue;
            delta = &changes->by_setting[static_cast<std::size_t>(index)];
        }
        for (int i = 0; i < 6; ++i)
            if (work[i] != CDB_ILLEGAL_TSM_DELAY) work[i] += (*delta)[static_cast<std::size_t>(i)];
    }
    std::int32_t worst = CDB_ILLEGAL_TSM_DELAY;
    for (int a = 0; a < 2; ++a)
        for (int c = 0; c < m_num_timing_models; ++c) {
            const std::int32_t v = work[a * 3 + c];
            if (v != CDB_ILLEGAL_TSM_DELAY && (worst == CDB_ILLEGAL_TSM_DELAY || v < worst)) worst = v;
        }
    return worst;
}

int FDRGN_AUTO_DELAY_CHAIN_OP::compute_best_case_bound(OPTIMIZATION_ELEMENT_SETTING_NODE* node,
                                                       const std::vector<B_AND_B_EDGE>& edges, SETTINGS_HASH* settings) {
    ++m_b_and_b_stats.bound_evaluations;
    for (auto& entry : *settings) entry.second = -1;
    for (const OPTIMIZATION_ELEMENT_SETTING_NODE* n = node; n != nullptr; n = n->parent)
        if (n->opt_element != nullptr) (*settings)[n->opt_element] = n->setting;
    std::int32_t bound = CDB_ILLEGAL_TSM_DELAY;
    for (const B_AND_B_EDGE& edge : edges) {
        const std::int32_t v = get_worst_slack_for_edge(edge, *settings);
        if (v != CDB_ILLEGAL_TSM_DELAY && (bound == CDB_ILLEGAL_TSM_DELAY || v < bound)) bound = v;
    }
    return bound;
}

void FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_determine_best_settings(OPTIMIZATION_GROUP* group) {
    m_b_and_b_stats = B_AND_B_STATS();
    const std::vector<OPTIMIZATION_ELEMENT*>& elements = group->opt_elements;
    const std::size_t n = elements.size();

    SETTINGS_HASH settings;
    get_empty_opt_elems_settings_hash(group, &settings);
    std::vector<TDB_EDGE_SLACK_INFO*> records;
    get_edge_vec_for_opt_group(group, &records);

    // The changes of every setting of every element, on each side, worked
    // out once: the bounds only add them up.
    using CHANGES = B_AND_B_EDGE::CHANGES;
    std::unordered_map<const OPTIMIZATION_ELEMENT*, std::array<std::unique_ptr<CHANGES>, 2>> changes;
    const auto changes_of = [&](OPTIMIZATION_ELEMENT* e, int side) -> const CHANGES* {
        std::unique_ptr<CHANGES>& slot = changes[e][side == 1 ? 0 : 1];
        if (slot) return slot.get();
        slot = std::make_unique<CHANGES>();
        slot->min = e->min_setting;
        const auto t = static_cast<std::uint32_t>(e->tmp_setting);
        bool first = true;
        for (int s = e->min_setting; s <= e->max_setting; ++s) {
            const int p = get_penalty_for_opt_element_setting(e->type, s);
            std::array<std::int32_t, 6> d{};
            for (int c = 0; c < m_num_timing_models; ++c) {
                const auto u = static_cast<std::uint32_t>(s);
                const int setup = get_dmf_value(e->type, u, e->atom, 0, c) - get_dmf_value(e->type, t, e->atom, 0, c);
                const int hold = get_dmf_value(e->type, u, e->atom, 1, c) - get_dmf_value(e->type, t, e->atom, 1, c);
                d[static_cast<std::size_t>(c)] = -side * setup - p;
                d[static_cast<std::size_t>(3 + c)] = side * hold - p;
            }
            for (std::size_t i = 0; i < 6; ++i) slot->best[i] = first ? d[i] : std::max(slot->best[i], d[i]);
            first = false;
            slot->by_setting.push_back(d);
        }
        return slot.get();
    };

    // The edge ids each element delays, and those it moves the other way.
    std::unordered_map<const OPTIMIZATION_ELEMENT*, std::array<std::unordered_set<std::int32_t>, 2>> sides;
    const auto sides_of = [&](const OPTIMIZATION_ELEMENT* e) -> const std::array<std::unordered_set<std::int32_t>, 2>& {
        const auto found = sides.find(e);
        if (found != sides.end()) return found->second;
        auto& ids = sides[e];
        for (const TDB_EDGE_SLACK_INFO* r : e->pos_edges) ids[0].insert(r->edge_id);
        for (const TDB_EDGE_SLACK_INFO* r : e->neg_edges) ids[1].insert(r->edge_id);
        return ids;
    };
    std::vector<B_AND_B_EDGE> edges;
    edges.reserve(records.size());
    for (TDB_EDGE_SLACK_INFO* record : records) {
        B_AND_B_EDGE edge;
        edge.record = record;
        for (const auto& entry : record->opt_elements) {
            OPTIMIZATION_ELEMENT* e = entry.first;
            const auto& ids = sides_of(e);
            const bool pos = ids[0].count(record->edge_id) != 0;
            const bool neg = ids[1].count(record->edge_id) != 0;
            if (pos && neg) internal_error("No edge should be affected in both directions by the same delay chain", __LINE__);
            if (!pos && !neg) continue;
            if (e->atom == nullptr) internal_error("atom is NULL!", __LINE__);
            if (settings.find(e) == settings.end()) continue;
            edge.terms.emplace_back(e, changes_of(e, pos ? 1 : -1));
        }
        edges.push_back(std::move(edge));
    }

    // Nodes live until the search ends; a node's children are made when it
    // is taken from the open list.
    std::deque<OPTIMIZATION_ELEMENT_SETTING_NODE> nodes;
    const auto make = [&](OPTIMIZATION_ELEMENT_SETTING_NODE* parent, OPTIMIZATION_ELEMENT* e, int setting) {
        nodes.emplace_back();
        OPTIMIZATION_ELEMENT_SETTING_NODE* node = &nodes.back();
        node->parent = parent;
        node->opt_element = e;
        node->setting = setting;
        ++m_b_and_b_stats.nodes_created;
        return node;
    };
    // A node has no children at the last level, or above an element
    // without settings.
    const auto is_leaf = [&](std::size_t d) {
        return d == n || elements[d]->min_setting > elements[d]->max_setting;
    };

    OPTIMIZATION_ELEMENT_SETTING_NODE* root = make(nullptr, nullptr, 0);
    OPEN_LIST open;
    open.emplace_back(root, CDB_ILLEGAL_TSM_DELAY);
    std::int32_t best_bound = CDB_ILLEGAL_TSM_DELAY;
    OPTIMIZATION_ELEMENT_SETTING_NODE* best_leaf = nullptr;
    while (!open.empty()) {
        OPTIMIZATION_ELEMENT_SETTING_NODE* node = open.front().first;
        open.pop_front();
        std::size_t d = 0;
        for (const OPTIMIZATION_ELEMENT_SETTING_NODE* at = node->parent; at != nullptr; at = at->parent) ++d;
        if (is_leaf(d)) continue;
        ++m_b_and_b_stats.nodes_expanded;
        OPTIMIZATION_ELEMENT* e = elements[d];
        for (int s = e->min_setting; s <= e->max_setting; ++s) node->children.push_back(make(node, e, s));
        for (OPTIMIZATION_ELEMENT_SETTING_NODE* child : node->children) {
            const int bound = compute_best_case_bound(child, edges, &settings);
            insert_at_sorted_position(&open, {child, bound});
            if (is_leaf(d + 1) && bound != CDB_ILLEGAL_TSM_DELAY &&
                (best_bound == CDB_ILLEGAL_TSM_DELAY || bound > best_bound)) {
                best_leaf = child;
                best_bound = bound;
            }
        }
        m_b_and_b_stats.open_list_peak = std::max<std::uint64_t>(m_b_and_b_stats.open_list_peak, open.size());
        if (best_bound != CDB_ILLEGAL_TSM_DELAY) prune_bad_paths(&open, best_bound);
    }
    for (const OPTIMIZATION_ELEMENT_SETTING_NODE* at = best_leaf; at != nullptr; at = at->parent)
        if (at->opt_element != nullptr) at->opt_element->current_best_setting = at->setting;
}
