/*
 * Supplies interconnect delays from three sources. PTI_DEM, one per world, estimates from grid
 * distance; its terminal estimates work only for terminals prepared since the last refresh.
 * PTI_ROUTING_ANNOTATOR settles corner, speed ratio and wire classes in its constructor and
 * afterwards only reads the device's tables. PTI_DELAY_ANNOTATOR passes netlist changes and corner
 * requests on to TDB_MANAGER, which owns the timing netlist, and chooses between a full build and
 * a rebuild of the affected connections.
 */
#include "suite/timing/pti.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {
struct PTI_DEM_SLOT {
    // Sole owner of the manager: pointers from get_instance become invalid once shutdown resets
    // it.
    std::unique_ptr<PTI_DEM> manager;
};
}  // namespace

PTI_DEM* PTI_DEM::get_instance() {
    PTI_DEM_SLOT& slot = suite::world_slot<PTI_DEM_SLOT>();
    // The journal line is written on creation only, so repeated calls leave no trace. After
    // shutdown the next call creates a fresh manager and records again.
    if (!slot.manager) {
        slot.manager = std::make_unique<PTI_DEM>();
        suite::record("PTI_DEM::get_instance");
    }
    return slot.manager.get();
}

void PTI_DEM::shutdown() {
    suite::record("PTI_DEM::shutdown");
    // The lookup may find no slot, in which case there is nothing to free; the call is journalled
    // either way.
    if (PTI_DEM_SLOT* slot = suite::world().find<PTI_DEM_SLOT>()) slot->manager.reset();
}

// ---- delay estimation ----

namespace {

// The open design's top netlist (null without one).
const CDB_ATOM_NETLIST* open_design_netlist() {
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    const CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    return chip ? chip->get_atom_netlist() : nullptr;
}

// The part's first slow corner and first fast one (the slow one without);
// false without a slow corner.
bool first_slow_and_fast_corner(const DEV_DEVICE& device, int* slow, int* fast) {
    // The first match of each type wins: types 0, 0, 1, 1 give slow 0 and fast 2, while 0, 0 gives
    // 0 for both. On false, *slow is -1 and the caller must not use the indices.
    const std::vector<DEV_TIMING_MODEL_INFO>& models = device.get_basic_info()->get_timing_models();
    *slow = -1;
    *fast = -1;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (models[i].type == 0 && *slow < 0) *slow = static_cast<int>(i);
        if (models[i].type == 1 && *fast < 0) *fast = static_cast<int>(i);
    }
    if (*fast < 0) *fast = *slow;
    return *slow >= 0;
}

}  // namespace

PTI_DEM* PTI_DEM::get_instance(CMP_FACADE*, int) { return get_instance(); }

bool PTI_DEM::set_mode(int mode, int value) {
    // Returns the setting from before the call. Only value 1 together with mode -2 (on) or -3
    // (off) changes it; other combinations merely read it.
    const bool was = m_p2p;
    if (value == 1 && mode == -2) m_p2p = true;
    if (value == 1 && mode == -3) m_p2p = false;
    return was;
}

bool PTI_DEM::needs_refresh() const {
    const CDB_ATOM_NETLIST* netlist = open_design_netlist();
    // Due when another netlist is open or when the same one carries a new cookie. With no design
    // open now and none at the last refresh, the answer is false.
    return netlist != m_netlist || (netlist != nullptr && netlist->get_cookie() != m_cookie);
}

void PTI_DEM::refresh() {
    m_netlist = open_design_netlist();
    m_cookie = m_netlist ? m_netlist->get_cookie() : 0;
    // The prepared terminals belong to the earlier state of the netlist. After a refresh,
    // prepare_terminals has to be called again, or estimate_delay refuses every terminal.
    m_prepared.clear();
}

void PTI_DEM::prepare_terminals(const std::vector<CDB_ATOM_ITERM*>& iterms, bool) {
    // Null and already listed terminals are skipped, so repeated calls add up without duplicates.
    // The search is linear, so the cost grows with the square of the number of terminals.
    for (const CDB_ATOM_ITERM* t : iterms)
        if (t != nullptr && std::find(m_prepared.begin(), m_prepared.end(), t) == m_prepared.end())
            m_prepared.push_back(t);
}

bool PTI_DEM::estimate_delay(DELAY* out, const CDB_ATOM_ITERM* iterm, int, int src_x1, int src_y1, int, int, int,
                             int dst_x1, int dst_y1, int, int, int, int, bool) const {
    // Every refusal returns before out is written, so the caller's values stay as they were.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || out == nullptr || iterm == nullptr ||
        std::find(m_prepared.begin(), m_prepared.end(), iterm) == m_prepared.end())
        return false;
    const DEV_DEVICE_DATA& d = device->data();
    if (!d.in_grid(src_x1, src_y1) || !d.in_grid(dst_x1, dst_y1)) return false;
    int slow = -1;
    int fast = -1;
    if (!first_slow_and_fast_corner(*device, &slow, &fast)) return false;
    // Grid distance along both axes: from (2, 1) to (5, 5) it is 3 + 4 = 7, which makes the delay
    // a + 7 * b. The unnamed arguments have no influence.
    const int distance = std::abs(src_x1 - dst_x1) + std::abs(src_y1 - dst_y1);
    auto seconds = [&](int corner) {
        const suite::TDB_WIRE_ESTIMATE e = suite::tdb_wire_estimate(*device, corner);
        return static_cast<float>((e.a_ps + e.b_ps * distance) * 1e-12);
    };
    // The fast corner fills the first pair and the slow corner the second. On a part without a
    // fast corner both pairs are equal.
    out->values[0] = out->values[1] = seconds(fast);
    out->values[2] = out->values[3] = seconds(slow);
    return true;
}

// ---- connection delays ----

bool PTI_DEM::CONNECTION_CALLBACKS::get_coordinates(std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                                    std::uint16_t*) const {
    // This default leaves the outputs untouched. A false here makes get_connection_delay return a
    // result that is not marked valid.
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_coordinates_and_sublocations(std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                                                     std::uint16_t*, std::uint16_t*,
                                                                     std::uint16_t*) const {
    return false;
}
// get_connection_delay does not ask this question or the ones after it; coordinates are all it
// needs.
bool PTI_DEM::CONNECTION_CALLBACKS::get_fanout_count(int*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_dedicated_routing(std::uint8_t*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_source_element(int*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_destination_element(int*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_wire_class(int*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_delay_scale(float*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_speed_grade(int*) const { return false; }
bool PTI_DEM::CONNECTION_CALLBACKS::get_destination_port_type(std::uint32_t*) const { return false; }

PTI_DEM::CONNECTION_DELAY PTI_DEM::get_connection_delay(const CDB_ATOM_ITERM* iterm,
                                                        const CONNECTION_CALLBACKS& callbacks, int flag) const {
    // Recorded ahead of the checks, so queries that end without a delay show up as well.
    suite::record("PTI_DEM::get_connection_delay", iterm ? cdb_terminal_label(iterm) : std::string("null"), flag);
    CONNECTION_DELAY out;
    std::uint16_t sx = 0, sy = 0, dx = 0, dy = 0;
    if (!callbacks.get_coordinates(&sx, &sy, &dx, &dy)) return out;
    // Set before a delay is known, so a result without a valid delay can still carry the distance.
    out.distance = std::abs(int{sx} - int{dx}) + std::abs(int{sy} - int{dy});
    // Scripted figures are taken only once the coordinates are known, so a refused query uses none
    // up. They come in pairs, rise then fall; a lone last value serves as both. No device is
    // needed on this path, and the minimum repeats the maximum.
    if (std::optional<suite::SCRIPT_VALUE> first = suite::script_take("PTI_DEM::get_connection_delay")) {
        std::optional<suite::SCRIPT_VALUE> second = suite::script_take("PTI_DEM::get_connection_delay");
        out.valid = 1;
        out.max_rise = static_cast<float>(first->as_double());
        out.max_fall = second ? static_cast<float>(second->as_double()) : out.max_rise;
        out.min_rise = out.max_rise;
        out.min_fall = out.max_fall;
        return out;
    }
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return out;
    int slow = -1;
    int fast = -1;
    if (!first_slow_and_fast_corner(*device, &slow, &fast)) return out;
    auto seconds = [&](int corner) {
        const suite::TDB_WIRE_ESTIMATE e = suite::tdb_wire_estimate(*device, corner);
        return static_cast<float>((e.a_ps + e.b_ps * out.distance) * 1e-12);
    };
    out.valid = 1;
    // Maximum delays use the slow corner and minimum ones the fast corner, both over the same
    // distance.
    out.max_rise = out.max_fall = seconds(slow);
    out.min_rise = out.min_fall = seconds(fast);
    return out;
}
// ---- end connection delays ----

// ---- routing annotator ----

PTI_ROUTING_ANNOTATOR::PTI_ROUTING_ANNOTATOR(CDB_CHIP_DB_ENTRY*, const std::vector<TDB_TIMING_MODEL>& models,
                                             CMP_FACADE*, const FLAGS&) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // Leaves the class list empty, so the queries that take a class number refuse.
    if (device == nullptr) return;
    m_data = &device->data();
    m_route = device->get_route_info();
    // Only the first model counts; an empty list falls back to a default-constructed one.
    const TDB_TIMING_MODEL model = models.empty() ? TDB_TIMING_MODEL() : models.front();
    const DEV_BASIC_INFO* basic = device->get_basic_info();
    const std::vector<DEV_TIMING_MODEL_INFO>& part_models = basic->get_timing_models();
    // A given corner number takes precedence and counts from 1. If the part has no such corner,
    // m_corner stays negative and the delay lookups answer MISSING.
    if (model.corner != DEV_TIMING_MODEL_INVALID) {
        if (model.corner <= part_models.size()) m_corner = static_cast<int>(model.corner) - 1;
    } else {
        // Without a number, the first part model that agrees in type, speed, voltage and
        // temperature is used; if none agrees, the corner stays unset.
        for (std::size_t i = 0; i < part_models.size() && m_corner < 0; ++i)
            if (part_models[i].type == model.type && part_models[i].speed == model.speed &&
                part_models[i].mv == model.mv && part_models[i].temperature == model.temperature)
                m_corner = static_cast<int>(i);
    }
    // Without a speed grade the table figures are used as they are. A ratio of zero or less makes
    // both lookups below answer MISSING.
    m_ratio = model.speed_grade == DEV_SPEED_INVALID
                  ? 1.0
                  : basic->get_speed_grade_delay_ratio(static_cast<int>(model.speed_grade));

    // Wire classes: the (kind, delay class) pairs of wires and local lines,
    // numbered in that order.
    const DYGR_ROUTE_GRAPH* graph = m_data->graph.get();
    const std::uint32_t n = graph ? graph->get_node_count() : 0;
    // The ordered map makes the numbering independent of node order: pairs (7, 1), (5, 2), (5, 0)
    // become classes 2, 1 and 0.
    std::map<std::pair<int, int>, CLASS> found;
    int last_kind = -1;
    bool last_has_class = false;
    for (std::uint32_t node = 0; node < n; ++node) {
        const DYGR_ROUTE_ELEMENT* e = graph->get_dygr_route_element(node);
        const int kind = e->get_element_enum();
        // The vocabulary is consulted only when the kind changes from one node to the next; the
        // start value -1 forces the lookup for the first node.
        if (kind != last_kind) {
            const DEV_ELEMENT_VOCABULARY_ENTRY* entry = dev_vocabulary_find(e->get_element_enum());
            last_has_class = entry != nullptr && (entry->role == DEV_ELEMENT_ROLE::WIRE ||
                                                  entry->role == DEV_ELEMENT_ROLE::LOCAL);
            last_kind = kind;
        }
        if (!last_has_class) continue;
        CLASS& c = found.try_emplace({kind, e->get_delay_class()},
                                     CLASS{e->get_element_enum(), e->get_delay_class(), 0, 0})
                       .first->second;
        // Keeps the largest fan-out in the class: elements with fan-outs 4, 9 and 6 give
        // fanout_count 9 and element_count 3.
        c.fanout_count = std::max(c.fanout_count, static_cast<int>(graph->get_fanout_size(node)));
        ++c.element_count;
    }
    for (const auto& [key, c] : found) {
        // Kinds arrive in ascending order, so the table only grows. Kinds that are skipped keep an
        // empty list, which get_wire_class answers with none_value.
        if (static_cast<std::size_t>(key.first) >= m_class_by_kind.size()) m_class_by_kind.resize(key.first + 1);
        // The class number is the current size of m_classes, so this has to happen before the
        // push_back below.
        m_class_by_kind[key.first].emplace_back(key.second, static_cast<int>(m_classes.size()));
        m_classes.push_back(c);
    }
}

// The table figure scaled by the speed ratio: 200 ps at ratio 1.25 gives 2.5e-10 s. MISSING stands
// for an unknown corner, a class beyond the table or an entry marked as missing, so it cannot be
// confused with a delay of zero.
float PTI_ROUTING_ANNOTATOR::element_seconds(int delay_class) const {
    if (m_data == nullptr || m_corner < 0 || m_ratio <= 0.0 ||
        delay_class >= static_cast<int>(m_data->delay_ps.size()))
        return TDB_RE_HOP::MISSING;
    const std::vector<int>& row = m_data->delay_ps[delay_class];
    if (m_corner >= static_cast<int>(row.size()) || row[m_corner] == DEV_DEVICE_DATA::DEV_DELAY_MISSING)
        return TDB_RE_HOP::MISSING;
    return static_cast<float>(row[m_corner] * m_ratio * 1e-12);
}

// Follows the rules of element_seconds, but the switch table has one figure per corner and no
// delay class.
float PTI_ROUTING_ANNOTATOR::switch_seconds() const {
    if (m_data == nullptr || m_corner < 0 || m_ratio <= 0.0 ||
        m_corner >= static_cast<int>(m_data->switch_ps.size()) ||
        m_data->switch_ps[m_corner] == DEV_DEVICE_DATA::DEV_DELAY_MISSING)
        return TDB_RE_HOP::MISSING;
    return static_cast<float>(m_data->switch_ps[m_corner] * m_ratio * 1e-12);
}

int PTI_ROUTING_ANNOTATOR::get_wire_class(DEV_GID gid, int none_value) const {
    const DYGR_ROUTE_ELEMENT* e = m_route ? m_route->get_route_element(gid) : nullptr;
    if (e == nullptr || e->get_element_enum() >= m_class_by_kind.size()) return none_value;
    // A short linear search, since the list holds only the delay classes that occur for this
    // element kind.
    for (const auto& [delay_class, wire_class] : m_class_by_kind[e->get_element_enum()])
        if (delay_class == e->get_delay_class()) return wire_class;
    return none_value;
}

bool PTI_ROUTING_ANNOTATOR::get_wire_class_details(int wire_class, DEV_ELEMENT_ENUM* element, int* delay_class,
                                                   int* fanout_count, int* element_count) const {
    if (wire_class < 0 || wire_class >= get_num_wire_classes()) return false;
    const CLASS& c = m_classes[wire_class];
    // Each output may be null when the caller does not want it.
    if (element) *element = c.element;
    if (delay_class) *delay_class = c.delay_class;
    if (fanout_count) *fanout_count = c.fanout_count;
    if (element_count) *element_count = c.element_count;
    return true;
}

bool PTI_ROUTING_ANNOTATOR::get_wire_class_fanout_delay(TDB_RE_HOP& hop, TDB_RE_HOP& child, int wire_class,
                                                        int fanout_index, int) const {
    // The fan-out index is only checked for being negative; it does not alter the delay.
    if (wire_class < 0 || wire_class >= get_num_wire_classes() || fanout_index < 0) return false;
    hop.clear();
    child.clear();
    // Only the element's own delay goes into hop. child stays cleared, and the switch delay is
    // available from get_avg_driver_delay.
    hop.set_all(element_seconds(m_classes[wire_class].delay_class));
    return true;
}

void PTI_ROUTING_ANNOTATOR::get_avg_driver_delay(TDB_RE_HOP& hop, int) const {
    hop.clear();
    // There is no return value to signal failure, so an unknown switch delay reaches the caller as
    // MISSING inside hop.
    hop.set_all(switch_seconds());
}

bool PTI_ROUTING_ANNOTATOR::get_gid_to_gid_delay(TDB_RE_HOP& wire, TDB_RE_HOP& child, DEV_GID from, DEV_GID to,
                                                 DEV_GID) const {
    const DYGR_ROUTE_ELEMENT* target = m_route ? m_route->get_route_element(to) : nullptr;
    if (target == nullptr) return false;
    // An illegal from means that there is no predecessor to check. Otherwise to must be a direct
    // fan-out of from, or the call fails with both hops untouched.
    if (from != DEV_ILLEGAL_GLOBAL_ID) {
        if (m_route->get_route_element(from) == nullptr) return false;
        const std::uint32_t to_node = m_route->get_node_id(to);
        bool edge = false;
        for (auto it = m_route->begin_fanout_gids(from), end = m_route->end_fanout_gids(from); it != end && !edge;
             ++it)
            edge = it.neighbour() == to_node;
        if (!edge) return false;
    }
    wire.clear();
    child.clear();
    // The step is split in two: the switch delay goes to wire and the target element's own delay
    // to child. The delay class is read from the element directly, so targets outside the wire
    // classes are handled too.
    wire.set_all(switch_seconds());
    child.set_all(element_seconds(target->get_delay_class()));
    return true;
}

// ---- delay annotator ----

namespace {

template <class T, class LABEL>
std::string list_text(const std::vector<T>& items, LABEL label) {
    std::string text = "{";
    // Two items give "{a, b}" and an empty list gives "{}".
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + label(items[i]);
    return text + "}";
}

}  // namespace

bool PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(const std::vector<CDB_ATOM_NODE*>& changed_atoms,
                                                    const std::vector<CDB_ATOM_ITERM*>& iterms,
                                                    const std::vector<std::uint32_t>& deleted_atom_ids,
                                                    const std::vector<CDB_ATOM_OTERM*>& oterms,
                                                    const std::vector<CDB_ATOM_NODE*>& created_atoms) {
    auto atom = [](const CDB_ATOM_NODE* a) { return cdb_atom_label(a); };
    auto iterm = [](const CDB_ATOM_ITERM* t) { return cdb_terminal_label(t); };
    auto oterm = [](const CDB_ATOM_OTERM* t) { return cdb_terminal_label(t); };
    // Written before the netlist is checked, so a call that returns false below is journalled too.
    suite::record("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms", m_incremental, list_text(changed_atoms, atom),
                  list_text(iterms, iterm),
                  list_text(deleted_atom_ids, [](std::uint32_t id) { return std::to_string(id); }),
                  list_text(oterms, oterm), list_text(created_atoms, atom));
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->has_tdb_netlist()) return false;
    // A change in the set of atoms takes the full build, with the loaded corners and the retimer
    // mode carried over. The lists of changed atoms and terminals are not used in that case.
    if (!deleted_atom_ids.empty() || !created_atoms.empty())
        return manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), manager->is_retimer_mode());

    // Every connection that touches a changed terminal is rebuilt from its source.
    std::vector<CDB_ATOM_OTERM*> sources(oterms);
    auto add_source_of = [&](const CDB_ATOM_ITERM* t) {
        // An unconnected input has no source and adds nothing. A source that feeds several changed
        // inputs is listed several times.
        if (CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::FLATTEN)) sources.push_back(source);
    };
    // Both sides of a changed atom count: its own outputs and the drivers of its inputs.
    for (CDB_ATOM_NODE* a : changed_atoms) {
        for (CDB_ATOM_OTERM* t : a->oterms()) sources.push_back(t);
        for (CDB_ATOM_ITERM* t : a->iterms()) add_source_of(t);
    }
    for (const CDB_ATOM_ITERM* t : iterms) add_source_of(t);
    // A changed parameter may be an interconnect register's pulse level;
    // its hold check first, as the interconnect rebuild analyses again.
    (void)manager->refresh_pulse_delays(changed_atoms);
    return manager->rebuild_interconnect_edges(sources);
}

// ---- multi-corner build ----
bool PTI_DELAY_ANNOTATOR::build_multicorner(int mode, bool flag1, const std::vector<TDB_TIMING_MODEL>& models,
                                            bool flag2) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    bool ok = device != nullptr;
    std::vector<TDB_TIMING_MODEL> corners;
    if (ok) {
        // The loaded corners and the listed ones, in the part's order.
        const std::vector<TDB_TIMING_MODEL> part =
            TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
        // Without a netlist no loaded corners are carried over, and only the requested ones are
        // built.
        const std::vector<TDB_TIMING_MODEL> loaded = manager->has_tdb_netlist() ? tdb_loaded_timing_models()
                                                                                 : std::vector<TDB_TIMING_MODEL>();
        auto listed = [](const std::vector<TDB_TIMING_MODEL>& list, const TDB_TIMING_MODEL& m) {
            return std::find(list.begin(), list.end(), m) != list.end();
        };
        // One requested corner that the part lacks rejects the whole request: nothing is built,
        // and the journal shows false.
        for (const TDB_TIMING_MODEL& m : models) ok = ok && listed(part, m);
        // Walking the part's list drops duplicates: with part corners A, B, C, D, loaded C and
        // requested A and C, the build gets A, C. Loaded corners are kept, so a request only ever
        // adds corners.
        for (const TDB_TIMING_MODEL& m : part)
            if (listed(loaded, m) || listed(models, m)) corners.push_back(m);
    }
    if (ok) {
        // Asked before the build, so that the analysis is run again only where one existed
        // beforehand.
        const bool analysed = manager->get_analysis() != nullptr;
        ok = manager->build_tdb_netlist_of_current_design(corners, manager->is_retimer_mode());
        if (ok && analysed) manager->run_analysis();
    }
    // Written at the end because the line includes the outcome, which is known only after the
    // build.
    suite::journal_add(suite::journal_format("PTI_DELAY_ANNOTATOR::build_multicorner", mode, flag1,
                                             list_text(models, [](const TDB_TIMING_MODEL& m) {
                                                 return m.get_debug_string();
                                             }),
                                             flag2) +
                       " -> " + (ok ? "true" : "false"));
    return ok;
}
// ---- end multi-corner build ----
