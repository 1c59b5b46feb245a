/*
 * Builds the model either from networks, without a routing tree, or from a path, with an empty
 * one. get_routing makes a missing tree on demand, while the id listing takes a missing tree as no
 * elements. The listing and the slack merge both drop repeats through a set and keep first-seen
 * order.
 */
#include "suite/cdb/cdb_routing_model.h"

#include <unordered_set>

#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"

const char* const CDB_ROUTING_MODEL::s_model_type_string = "CDB_ROUTING_MODEL";

CDB_ROUTING_MODEL::CDB_ROUTING_MODEL(const std::vector<NETWORK*>& networks) : KDB_MODEL(s_model_type_string) {
    KORVANE_CHECK_TEXT_IN("SUITE", networks.size() <= NUM_NETWORKS, "networks.size() <= 3");
    // Ownership passes to the model here, so the caller must not delete the networks; with two
    // entries, index 2 stays null.
    for (std::size_t i = 0; i < networks.size(); ++i) m_networks[i].reset(networks[i]);
}

CDB_ROUTING_MODEL::CDB_ROUTING_MODEL(const KDB_PATH& path)
    : KDB_MODEL(s_model_type_string), m_routing(std::make_unique<CDB_RE_ROUTING>()) {
    set_path(path);
}

CDB_ROUTING_MODEL::~CDB_ROUTING_MODEL() = default;

CDB_ROUTING_MODEL::NETWORK* CDB_ROUTING_MODEL::get_network(unsigned index) const {
    return index < NUM_NETWORKS ? m_networks[index].get() : nullptr;
}

CDB_RE_ROUTING& CDB_ROUTING_MODEL::get_routing() {
    if (!m_routing) m_routing = std::make_unique<CDB_RE_ROUTING>();
    return *m_routing;
}

std::vector<std::uint32_t> CDB_ROUTING_MODEL::get_routing_element_ids() const {
    std::vector<std::uint32_t> ids;
    if (!m_routing) return ids;
    std::unordered_set<std::uint32_t> seen;
    for (int n : m_routing->nodes())
        if (m_routing->is_routing_element(n) && seen.insert(m_routing->get_value(n)).second)
            ids.push_back(m_routing->get_value(n));
    return ids;
}

CDB_RE_PRESSLACK_CONTAINER CDB_RE_PRESSLACK_UTIL::merge_partition_slacks(
    const std::vector<const CDB_RE_PRESSLACK_CONTAINER*>& containers, const CDB_RE_ROUTING*) {
    CDB_RE_PRESSLACK_CONTAINER merged;
    std::unordered_set<std::uint32_t> seen;
    // The first container holding a key wins, so the order of the list decides which slack
    // survives; null containers are skipped.
    for (const CDB_RE_PRESSLACK_CONTAINER* c : containers)
        if (c != nullptr)
            for (const CDB_RE_PRESSLACK& r : *c)
                if (seen.insert(r.get_key()).second) merged.push_back(r);
    return merged;
}
