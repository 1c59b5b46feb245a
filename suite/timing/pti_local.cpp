/*
 * Finds unused wires that could be hung on a net's existing route to slow the path into one input
 * terminal, and passes model-unload and estimator calls on to the journal helpers. The constructor
 * captures the routing, the device graph, the blacklist, the corner index and a map of occupied
 * nodes. The search then only reads these, walking from the terminal's sink back towards the
 * source and listing free neighbours with a running delay. Routing added after construction is not
 * in the occupancy map, so a new annotator is needed to see it.
 */
#include "suite/timing/pti_local.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb_build.h"

namespace {

// Index of the first part model equal in all four fields, or -1, which later makes the search
// return an empty list.
int part_corner_of(const DEV_DEVICE& device, const TDB_TIMING_MODEL& m) {
    const auto& models = device.get_basic_info()->get_timing_models();
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i].type == m.type && models[i].speed == m.speed && models[i].mv == m.mv &&
            models[i].temperature == m.temperature)
            return static_cast<int>(i);
    return -1;
}

// A wire that can hang free: a routing wire with a length, not a pin or
// clock resource.
bool is_free_wire_kind(const DYGR_ROUTE_ELEMENT* e) {
    return e != nullptr && e->get_length() > 0 && !e->is_pin() && !e->is_clock();
}

}  // namespace

PTI_LOCAL_ROUTING_ANNOTATOR::PTI_LOCAL_ROUTING_ANNOTATOR(CDB_CHIP_DB_ENTRY* chip, const TDB_TIMING_MODEL& corner,
                                                         CMP_FACADE*) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // Leaving here keeps m_routing null, which the search tests before it touches any other
    // member.
    if (chip == nullptr || device == nullptr) return;
    m_routing = chip->get_routing();
    m_info = device->get_route_info();
    m_excluded = device->get_dygr_die_info()->get_blacklisting();
    m_part_corner = part_corner_of(*device, corner);
    auto used = std::make_shared<std::vector<bool>>(m_info->get_node_count(), false);
    for (int n : m_routing->nodes()) {
        const std::uint32_t v = m_routing->get_value(n);
        if (!cdb_re_routing_is_element(v)) continue;
        // Values carry a marker bit on top of the node index, so it is stripped before indexing
        // the map.
        const std::uint32_t node = v & ~CDB_RE_ROUTING_ELEMENT_BIT;
        if (node < used->size()) (*used)[node] = true;
    }
    m_used = std::move(used);
}

void PTI_LOCAL_ROUTING_ANNOTATOR::find_dangling_routes_to_increase_iterm_delay(std::vector<PTI_DANGLING_RE_DELAY>& out,
                                                                              const CDB_ATOM_ITERM* iterm,
                                                                              float max_delay_s) const {
    // Cleared before the checks, so every early return leaves an empty list, not old entries.
    out.clear();
    if (m_routing == nullptr || m_part_corner < 0 || iterm == nullptr || m_routing->get_atom_netlist() == nullptr)
        return;
    const int sink = m_routing->find_sink(iterm, iterm->get_logical_port());
    if (sink < 0) return;
    const std::vector<bool>& used = *m_used;
    const TDB_RE_HOP_MANAGER hops;
    int total_ps = 0;
    std::vector<std::uint32_t> taken;
    for (int n = m_routing->parent(sink); n >= 0; n = m_routing->parent(n)) {
        const std::uint32_t parent = m_routing->get_value(n);
        // A value that is not a routing element has no fan-outs in the device graph, so the climb
        // ends there.
        if (!cdb_re_routing_is_element(parent)) break;
        for (auto it = m_info->begin_fanout_gids(parent), end = m_info->end_fanout_gids(parent); it != end; ++it) {
            const std::uint32_t node = it.neighbour();
            const std::uint32_t gid = node | CDB_RE_ROUTING_ELEMENT_BIT;
            if (node >= used.size() || used[node]) continue;
            // Two elements of the route may reach the same free wire; without this test its load
            // would count twice.
            if (std::find(taken.begin(), taken.end(), gid) != taken.end()) continue;
            if (m_excluded != nullptr && m_excluded->is_blacklisted(gid)) continue;
            if (!is_free_wire_kind(m_info->get_route_element(gid))) continue;
            taken.push_back(gid);
            PTI_DANGLING_RE_DELAY step;
            step.parent_hop = hops.get_hop(parent);
            step.child_gid = gid;
            step.load_ps = suite::tdb_dangling_load_ps(*m_info, gid, m_part_corner);
            total_ps += step.load_ps;
            // The stand-in's corners have one delay per edge: both gains agree.
            step.delay_gain_a = static_cast<float>(total_ps) * 1e-12f;
            step.delay_gain_b = step.delay_gain_a;
            out.push_back(step);
            if (static_cast<int>(out.size()) >= MAX_STEPS) return;
            // The step that reaches the limit stays in the list, so the last gain may exceed it:
            // with 60 ps the example above stops at 70. A negative limit leaves only MAX_STEPS and
            // the end of the route to stop the search.
            if (max_delay_s >= 0.0f && step.delay_gain_a >= max_delay_s) return;
        }
    }
}

bool FDI_TIMING_MODEL::is_delay_estimator_enabled() {
    return suite::record_bool("FDI_TIMING_MODEL::is_delay_estimator_enabled", false);
}

bool PTI_DELAY_ANNOTATOR::is_unload_all_models_allowed() {
    return suite::record_bool("PTI_DELAY_ANNOTATOR::is_unload_all_models_allowed", true);
}

void PTI_DELAY_ANNOTATOR::unload_all_models(bool all) { suite::record("PTI_DELAY_ANNOTATOR::unload_all_models", all); }

void PTI_DELAY_ANNOTATOR::force_unload_all_models(bool all) {
    suite::record("PTI_DELAY_ANNOTATOR::force_unload_all_models", all);
}

void FDI_TIMING_MODEL::fdi_allow_timing_model_unload(int device, int models, int model, bool a, bool b) {
    suite::record("FDI_TIMING_MODEL::fdi_allow_timing_model_unload", device, models, model, a, b);
}
