#include "suite/route/vcm.h"

#include "suite/route/vcm_journal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <set>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_velp_repop.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/route/route_design.h"
#include "suite/legal/lchip.h"
#include "suite/timing/pti.h"
#include "suite/timing/sta_db_mgr.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

// ---- VCM ----------------------------------------------------------------------------

namespace {

CDB_CHIP_DB_ENTRY* chip_of(const FITCC_ENV* env) { return env != nullptr ? env->get_chip_db_entry() : nullptr; }

CDB_RE_ROUTING* chip_routing(const FITCC_ENV* env) {
    const CDB_CHIP_DB_ENTRY* entry = env != nullptr ? env->get_chip_db_entry() : nullptr;
    return entry != nullptr ? entry->get_routing() : nullptr;
}

}  // namespace

namespace {
// Undone records put back what the records hold; the port maps derived
// from the undone atoms' places and terminals follow here (placement
// database and taint followed the location setter).
void refresh_derived_state(FITCC_ENV* env, const VCM_JOURNAL::UNDONE& undone) {
    if (env == nullptr) return;
    std::set<std::uint32_t> atoms(undone.changed_atom_ids.begin(), undone.changed_atom_ids.end());
    atoms.insert(undone.removed_atom_ids.begin(), undone.removed_atom_ids.end());
    env->refill_port_maps_of_atoms(atoms);
}

// Re-route marks: every change of the list is journalled, so undoing a
// mark (newest first) finds it last in the list.
class REROUTE_MARK_RECORD : public VCM_UNDO_RECORD {
public:
    explicit REROUTE_MARK_RECORD(std::vector<CDB_ATOM_ITERM*>& marks) : m_marks(marks) {}
    void undo() override {
        if (!m_marks.empty()) m_marks.pop_back();
    }

private:
    std::vector<CDB_ATOM_ITERM*>& m_marks;
};

// Implement took the marks: undoing it leaves them pending again.
class REROUTE_TAKEN_RECORD : public VCM_UNDO_RECORD {
public:
    explicit REROUTE_TAKEN_RECORD(std::vector<CDB_ATOM_ITERM*>& marks) : m_marks(marks), m_saved(marks) {}
    void undo() override { m_marks = m_saved; }
    std::size_t held_bytes() const override { return m_saved.capacity() * sizeof(CDB_ATOM_ITERM*); }

private:
    std::vector<CDB_ATOM_ITERM*>& m_marks;
    std::vector<CDB_ATOM_ITERM*> m_saved;
};

// The output terminal of a fabric atom that drives the net oterm stands
// for: oterm itself, or for a box's or hierarchy port's output the routed
// source on the far side of the boundary (null when none).
const CDB_ATOM_OTERM* fabric_source(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr || suite::route_is_fabric_atom(oterm->get_node())) return oterm;
    const CDB_ATOM_ITERM* across = cdb_hier_get_equivalent_iterm(oterm);
    return across != nullptr ? cdb_velp_routed_source(across) : nullptr;
}

// Whether the tree holding sink node `node` is the one of the terminal's
// routed source (its own net, or the output net of an interconnect register
// on it).
bool in_driving_tree(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* sink, int node) {
    const CDB_ATOM_OTERM* source = cdb_velp_routed_source(sink);
    if (source == nullptr) return false;
    int top = routing.find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
    if (top < 0) top = cdb_velp_source_node(routing, source);
    return top >= 0 && routing.find_root(top) == routing.find_root(node);
}

VCM_RESTORE_RESULT restored(VCM_JOURNAL::UNDONE&& undone) {
    VCM_RESTORE_RESULT result;
    result.restored = true;
    result.changed_atom_ids = std::move(undone.changed_atom_ids);
    result.removed_atom_ids = std::move(undone.removed_atom_ids);
    return result;
}
}  // namespace

VCM::VCM(VCM_STATE state, bool flag, FITCC_ENV* env)
    : m_env(env != nullptr ? env : FITCC_ENV::get_env()), m_state(state) {
    FITCC_ENV* held = m_env;
    m_journal = std::make_unique<VCM_JOURNAL>(chip_routing(m_env), [held](std::uint32_t id) {
        return vcm_find_atom(held, id);
    });
    // An environment that dies takes the editor's work with it: the journal
    // closes and drops its records, and the editor does nothing from then on.
    m_env_listener = fitcc_add_env_death_listener([this](FITCC_ENV* dying) {
        if (dying != m_env) return;
        m_journal->close();
        m_velp_legality.reset();
        m_reroute.clear();
        m_env = nullptr;
    });
    suite::record("VCM::VCM", state == VCM_STATE::ROUTED ? "ROUTED" : "PLACED", flag);
}

VCM::~VCM() {
    fitcc_remove_env_death_listener(m_env_listener);
    apply_pending_removals();
}

VCM::CHECKPOINT_ID VCM::get_checkpoint_id() { return m_journal->checkpoint(); }

VCM_RESTORE_RESULT VCM::restore_checkpoint(CHECKPOINT_ID id) {
    VCM_RESTORE_RESULT result;
    if (is_stale()) return result;
    const std::optional<std::uint64_t> position = m_journal->position_of(id);
    if (!position)
        msg_local_debug("SUITE", 2, "VCM: cannot restore checkpoint %llu: the journal holds %llu to %llu\n",
                        static_cast<unsigned long long>(id), static_cast<unsigned long long>(m_journal->dropped()),
                        static_cast<unsigned long long>(m_journal->length()));
    else {
        // The journal's memory, the ECO bench's figure.
        msg_local_debug("SUITE", 3, "VCM: restoring checkpoint %llu from %zu records, %zu bytes\n",
                        static_cast<unsigned long long>(id), m_journal->records(), m_journal->bytes());
        VCM_JOURNAL::UNDONE undone = m_journal->undo_to(*position);
        refresh_derived_state(m_env, undone);
        result = restored(std::move(undone));
    }
    suite::journal_add(suite::journal_format("VCM::restore_checkpoint", id) + " -> " +
                       (result.restored ? "true" : "false"));
    return result;
}


void VCM::undo_all() {
    suite::record("VCM::undo_all");
    refresh_derived_state(m_env, m_journal->undo_to(m_journal->dropped()));
}

void VCM::clear_checkpoint_data() {
    suite::record("VCM::clear_checkpoint_data");
    m_journal->drop();
}

void VCM::set_implement_sta_option(int mode) {
    suite::record("VCM::set_implement_sta_option", mode);
    m_sta_option = mode;
}

bool VCM::set_atom_parameter(CDB_ATOM_NODE* node, CGA_ENUM_DATA_ENUM parameter, std::uint32_t value) {
    if (node == nullptr || is_stale()) return false;
    suite::record("VCM::set_atom_parameter", node->get_id(), static_cast<std::uint32_t>(parameter), value);
    // The physical implementation is the atom's mode.
    if (parameter == VCM_PHYS_IMPL_PARAMETER) vcm_set_mode(*m_journal, node, static_cast<DEV_PHYS_IMPL_ENUM>(value));
    return cga_current_interface()->set_enum_data(node, parameter, value);
}

void VCM::reroute(CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr || is_stale()) return;
    suite::record("VCM::reroute", cdb_terminal_label(iterm));
    m_journal->push(std::make_unique<REROUTE_MARK_RECORD>(m_reroute), nullptr);
    m_reroute.push_back(iterm);
}

// ---- paths, segments and delays -------------------------------------------------------

namespace {

constexpr int NO_DELAY = 2147483647;

// The first element node of the connection into iterm, seen from its end:
// its sink node's parent, or for an interconnect register's data input the
// element holding the register; -1 when the connection is not routed.
int segment_end(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* iterm) {
    const int sink = routing.find_sink(iterm, CDB_ATOM_LOGICAL_PORT(iterm));
    if (sink >= 0) return routing.parent(sink);
    const CDB_ATOM_NODE* atom = iterm->get_node();
    if (!atom->is_interconnect_reg() || iterm->get_port_type() != CDB_IPORT_D) return -1;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
    return q != nullptr ? cdb_velp_holder_node(routing, q) : -1;
}

// The node above the segment's elements: the net's source, or the hidden
// output of the interconnect register that starts the segment.
int segment_top(const CDB_RE_ROUTING& routing, int end) {
    int n = end;
    while (n >= 0 && routing.is_routing_element(n)) n = routing.parent(n);
    return n;
}

// The data input of the interconnect register whose output starts the
// segment ending at end; null when the segment starts at the net's source.
CDB_ATOM_ITERM* segment_register_input(const CDB_RE_ROUTING& routing, int end) {
    const int top = segment_top(routing, end);
    if (top < 0 || !routing.is_hidden(top)) return nullptr;
    const int d = routing.get_velp_partner(top);
    return d >= 0 ? routing.get_port_iterm(routing.get_value(d)) : nullptr;
}

// iterm and the data inputs of the interconnect registers on its route,
// from the source's end (the register nearest the source first).
std::vector<CDB_ATOM_ITERM*> path_of(const CDB_RE_ROUTING& routing, CDB_ATOM_ITERM* iterm) {
    std::vector<CDB_ATOM_ITERM*> path{iterm};
    for (CDB_ATOM_ITERM* t = iterm; t != nullptr;) {
        const int end = segment_end(routing, t);
        t = end >= 0 ? segment_register_input(routing, end) : nullptr;
        if (t != nullptr) {
            if (std::find(path.begin(), path.end(), t) != path.end()) break;  // a loop of registers
            path.push_back(t);
        }
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// The delay of the connection into iterm in the router's scale: element and
// switch delays from its end up to the node above its elements, at the
// slow-hot corner (the part's first), as the timing analysis sums them.
int segment_delay(const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info, const CDB_ATOM_ITERM* iterm) {
    const int end = segment_end(routing, iterm);
    if (end < 0) return NO_DELAY;
    int total = 0;
    for (int n = end; n >= 0 && routing.is_routing_element(n); n = routing.parent(n))
        total += info.get_delay_ps(routing.get_value(n), 0) + info.get_switch_delay_ps(0);
    return total;
}

std::vector<ZIZAD::DELAY_BUDGET> path_delays(const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info,
                                             const std::vector<CDB_ATOM_ITERM*>& path) {
    std::vector<ZIZAD::DELAY_BUDGET> delays;
    for (const CDB_ATOM_ITERM* t : path) {
        const int d = segment_delay(routing, info, t);
        delays.push_back({d, d});
    }
    return delays;
}

const DYGR_ROUTE_INFO* current_route_info() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_route_info() : nullptr;
}

// The sink node of the connection into iterm: an interconnect register's
// hidden data input, else the sink table's node; -1 for none.
int sink_node(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* iterm) {
    const int sink = routing.find_sink(iterm, CDB_ATOM_LOGICAL_PORT(iterm));
    if (sink >= 0) return sink;
    const int holder = segment_end(routing, iterm);
    for (int c = holder >= 0 ? routing.first_child(holder) : -1; c >= 0; c = routing.next_sibling(c))
        if (routing.is_hidden(c) && routing.get_port_iterm(routing.get_value(c)) == iterm) return c;
    return -1;
}

// The data input of an interconnect register: its connection ends at the
// element holding the register.
bool is_register_input(const CDB_ATOM_ITERM* iterm) {
    return iterm->get_node()->is_interconnect_reg() && iterm->get_port_type() == CDB_IPORT_D;
}

// After their data inputs were routed again as plain sinks under the
// elements holding the registers: each register becomes the hidden pair on
// its element again, over the route behind it.
void rehide_registers(CDB_RE_ROUTING& routing, const std::vector<CDB_ATOM_ITERM*>& inputs) {
    CDB_RE_ROUTING_MODIFIER modifier(routing, "vcm_reroute");
    for (CDB_ATOM_ITERM* d : inputs) {
        const int sink = routing.find_sink(d, CDB_ATOM_LOGICAL_PORT(d));
        CDB_ATOM_OTERM* q = d->get_node()->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (sink < 0 || q == nullptr) continue;
        const int element = routing.parent(sink);
        modifier.erase(sink);
        modifier.insert_routing_register(element, d, q);
    }
}

bool port_less(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
    return CDB_ATOM_LOGICAL_PORT(a) < CDB_ATOM_LOGICAL_PORT(b);
}

}  // namespace

bool VCM::get_iterm_forest_for_reroute_with_shared_tlp_iterms(CDB_ATOM_ITERM* iterm, VCM_ITERM_FOREST& forest) const {
    forest.clear();
    const CDB_RE_ROUTING* routing = chip_routing(m_env);
    if (iterm == nullptr) return false;
    std::vector<CDB_ATOM_ITERM*> path =
        routing != nullptr ? path_of(*routing, iterm) : std::vector<CDB_ATOM_ITERM*>{iterm};
    int parent = KGL::INVALID_ID;
    for (std::size_t k = 0; k + 1 < path.size(); ++k)
        parent = parent == KGL::INVALID_ID ? forest.append_root(path[k]) : forest.append_child(parent, path[k]);
    std::vector<CDB_ATOM_ITERM*> leaves = VCM_UTIL::get_shared_tlp_iterms(iterm, routing);
    leaves.push_back(iterm);
    std::sort(leaves.begin(), leaves.end(), port_less);
    for (CDB_ATOM_ITERM* leaf : leaves)
        if (parent == KGL::INVALID_ID)
            forest.append_root(leaf);
        else
            forest.append_child(parent, leaf);
    return true;
}

bool VCM::get_current_delays_for_iterm_forest(const VCM_ITERM_FOREST& forest, VCM_DELAY_BUDGETS& delays) const {
    const CDB_RE_ROUTING* routing = chip_routing(m_env);
    const DYGR_ROUTE_INFO* info = current_route_info();
    if (routing == nullptr || info == nullptr) return false;
    for (int n : forest.nodes()) {
        if (forest.first_child(n) != KGL::INVALID_ID) continue;
        std::vector<CDB_ATOM_ITERM*> path;
        for (int m = n; m != KGL::INVALID_ID; m = forest.parent(m)) path.push_back(forest.value(m));
        std::reverse(path.begin(), path.end());
        delays[forest.value(n)] = path_delays(*routing, *info, path);
    }
    return true;
}

bool VCM::get_current_delays_for_connection(CDB_ATOM_ITERM* iterm, VCM_DELAY_BUDGETS& delays) const {
    if (is_stale()) return false;
    const CDB_RE_ROUTING* routing = chip_routing(m_env);
    const DYGR_ROUTE_INFO* info = current_route_info();
    if (iterm == nullptr || routing == nullptr || info == nullptr || segment_end(*routing, iterm) < 0) return false;
    delays[iterm] = path_delays(*routing, *info, path_of(*routing, iterm));
    return true;
}

bool VCM::get_current_delays_for_remove_node(CDB_ATOM_NODE* node, VCM_DELAY_BUDGETS& delays,
                                             std::vector<CDB_ATOM_ITERM*>* iterms) const {
    if (is_stale()) return false;
    const CDB_RE_ROUTING* routing = chip_routing(m_env);
    const DYGR_ROUTE_INFO* info = current_route_info();
    if (node == nullptr || routing == nullptr || info == nullptr) return false;
    // The node's data input: a register's D, else its first driven input.
    CDB_ATOM_ITERM* in = node->is_ff() ? node->get_input_term_by_type(CDB_IPORT_D, 0) : nullptr;
    if (in == nullptr)
        for (CDB_ATOM_ITERM* t : node->iterms())
            if (t->get_source() != nullptr) {
                in = t;
                break;
            }
    if (in == nullptr || segment_end(*routing, in) < 0) return false;
    const std::vector<ZIZAD::DELAY_BUDGET> before = path_delays(*routing, *info, path_of(*routing, in));
    bool any = false;
    for (CDB_ATOM_OTERM* oterm : node->oterms())
        for (CDB_ATOM_ITERM* t : oterm->fanout(CDB_TRAVERSE::LOCAL)) {
            if (segment_end(*routing, t) < 0) continue;
            // The segments after the node: for an interconnect register on
            // the route, those behind its data input.
            std::vector<CDB_ATOM_ITERM*> path = path_of(*routing, t);
            if (const auto at = std::find(path.begin(), path.end(), in); at != path.end())
                path.erase(path.begin(), at + 1);
            std::vector<ZIZAD::DELAY_BUDGET> after = path_delays(*routing, *info, path);
            // The segment into the node and the one out of it become one.
            std::vector<ZIZAD::DELAY_BUDGET> merged(before.begin(), before.end() - 1);
            merged.push_back({before.back().min + after.front().min, before.back().max + after.front().max});
            merged.insert(merged.end(), after.begin() + 1, after.end());
            delays[t] = std::move(merged);
            if (iterms != nullptr) iterms->push_back(t);
            any = true;
        }
    return any;
}

void VCM::apply_pending_removals() {
    if (is_stale() || m_journal->pending().empty()) return;
    // A placed editor leaves the routing alone.
    CDB_RE_ROUTING* routing = m_state == VCM_STATE::ROUTED ? chip_routing(m_env) : nullptr;
    if (routing != nullptr) {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "vcm_disconnect");
        std::vector<CDB_ATOM_OTERM*> gone_sources;
        for (const VCM_PENDING_REMOVAL& removal : m_journal->pending()) {
            CDB_ATOM_ITERM* iterm = removal.iterm;
            // Connected again to the same driver: its routing still serves.
            CDB_ATOM_OTERM* driver = iterm->get_node()->is_linked() ? iterm->get_source() : nullptr;
            if (driver != nullptr && driver == removal.old_source) continue;
            // A sink already moved into its new driver's tree is routed: keep it.
            const int sink = routing->find_sink(iterm, CDB_ATOM_LOGICAL_PORT(iterm));
            const bool rerouted = sink >= 0 && driver != nullptr &&
                                  routing->find_root(sink) ==
                                      routing->find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
            if (sink >= 0 && !rerouted) cdb_erase_sink_and_prune(modifier, sink);
            // A box's or a hierarchy port's terminal has no sink of its own:
            // the terminals it reaches across the boundary leave the trees
            // that no longer drive them.
            for (const CDB_ATOM_ITERM* across : suite::route_sinks_across_boundary(iterm)) {
                const int node = routing->find_sink(across, CDB_ATOM_LOGICAL_PORT(across));
                if (node >= 0 && !routing->is_erased(node) && !in_driving_tree(*routing, across, node))
                    cdb_erase_sink_and_prune(modifier, node);
            }
            if (!removal.old_source->get_node()->is_linked()) gone_sources.push_back(removal.old_source);
        }
        // No tree keeps naming an atom that left the netlist.
        for (CDB_ATOM_OTERM* oterm : gone_sources)
            if (routing->find_source_node(oterm, CDB_ATOM_LOGICAL_PORT(oterm)) >= 0) modifier.erase(oterm);
    }
    m_journal->clear_pending();
}

std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING* routing) {
    std::vector<CDB_ATOM_ITERM*> shared;
    const DYGR_ROUTE_INFO* info = current_route_info();
    if (iterm == nullptr || routing == nullptr || info == nullptr) return shared;
    const int sink = routing->find_sink(iterm, CDB_ATOM_LOGICAL_PORT(iterm));
    const int pin = sink >= 0 ? routing->parent(sink) : -1;
    if (pin < 0 || !routing->is_routing_element(pin)) return shared;
    const DYGR_ROUTE_ELEMENT* element = info->get_route_element(routing->get_value(pin));
    if (element == nullptr || !element->is_pin()) return shared;
    for (int c = routing->first_child(pin); c >= 0; c = routing->next_sibling(c)) {
        if (c == sink || routing->is_hidden(c) || routing->is_routing_element(c)) continue;
        const std::uint32_t v = routing->get_value(c);
        if (!cdb_re_routing_is_port(v) || !routing->get_port_info(v).is_input_atom_port()) continue;
        if (CDB_ATOM_ITERM* other = routing->get_port_iterm(v); other != nullptr && other != iterm)
            shared.push_back(other);
    }
    return shared;
}

// ---- implement ----------------------------------------------------------------------

namespace {

// ---- routes of moved atoms ----
// A placed atom that moved to another block keeps the routing of its old
// block until implement: each connection whose route still ends at, or
// starts from, a pin of a block that is not the one its terminal's pin is in
// now is taken up (its sink, or the whole tree of the output) and listed in
// stale, so that it is routed as a new connection and routing and timing
// follow the move. Blocks, not pins, are compared: the router may have
// taken any equivalent pin of the block, and the port maps filled again
// from the placement name the first. False, with nothing taken up, when
// such an output tree carries a placed interconnect register (it would be
// left off its driver's route) or a global sink (its clock network is not
// the router's).
bool take_up_moved_routes(CDB_RE_ROUTING& routing, const std::vector<CDB_ATOM_NODE*>& atoms,
                          const U2B2_PORT_MAP_DB& maps, const DYGR_ROUTE_INFO& info,
                          std::vector<CDB_ATOM_ITERM*>* stale) {
    // The block of the terminal's first mapped pin; none without a map.
    const auto block_of_pin = [&](const CDB_ATOM_LOGICAL_PORT& port) {
        const U2B2_PORT_MAP_RANGE range = maps.get(port);
        return range.empty() ? DEV_ILLEGAL_GLOBAL_ID
                             : info.get_blc_place_block_gid(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
    };
    // An element in another block's tile (elements of no block, as the
    // clock network's, are nobody's pins).
    const auto elsewhere = [&](int n, DEV_GID block) {
        if (!routing.is_routing_element(n)) return false;
        const DEV_GID at = info.get_blc_place_block_gid(routing.get_value(n));
        return at != DEV_ILLEGAL_GLOBAL_ID && at != block;
    };
    std::vector<int> input_sinks, output_roots;
    std::vector<CDB_ATOM_ITERM*> taken;
    for (CDB_ATOM_NODE* atom : atoms) {
        const std::uint32_t at = atom->get_location_index();
        if (!atom->is_linked() || at == CDB_ATOM_UNPLACED || dev_is_route_gid(at)) continue;
        for (CDB_ATOM_ITERM* t : atom->iterms()) {
            const int sink = routing.find_sink(t, CDB_ATOM_LOGICAL_PORT(t));
            if (sink < 0 || t->is_global()) continue;
            const DEV_GID block = block_of_pin(CDB_ATOM_LOGICAL_PORT(t));
            if (block == DEV_ILLEGAL_GLOBAL_ID || !elsewhere(routing.parent(sink), block)) continue;
            input_sinks.push_back(sink);
            taken.push_back(t);
        }
        for (CDB_ATOM_OTERM* o : atom->oterms()) {
            const int root = routing.find_source_node(o, CDB_ATOM_LOGICAL_PORT(o));
            const DEV_GID block = root >= 0 ? block_of_pin(CDB_ATOM_LOGICAL_PORT(o)) : DEV_ILLEGAL_GLOBAL_ID;
            if (block == DEV_ILLEGAL_GLOBAL_ID) continue;
            bool moved = false;
            for (int c = routing.first_child(root); c >= 0; c = routing.next_sibling(c))
                moved = moved || elsewhere(c, block);
            if (!moved) continue;
            // The tree along the raw forest: it ends at the hidden data
            // input of a register placed on it.
            std::vector<int> open{root};
            while (!open.empty()) {
                const int n = open.back();
                open.pop_back();
                if (routing.is_hidden(n)) return false;
                const std::uint32_t v = routing.get_value(n);
                if (n != root && cdb_re_routing_is_port(v) && routing.get_port_info(v).is_input_atom_port()) {
                    CDB_ATOM_ITERM* t = routing.get_port_iterm(v);
                    if (t == nullptr || t->is_global()) return false;
                    taken.push_back(t);
                }
                for (int c = routing.first_child(n); c >= 0; c = routing.next_sibling(c)) open.push_back(c);
            }
            output_roots.push_back(root);
        }
    }
    CDB_RE_ROUTING_MODIFIER modifier(routing, "vcm_move");
    for (int root : output_roots)
        while (routing.first_child(root) >= 0) modifier.erase(routing.first_child(root));
    for (int sink : input_sinks)
        if (!routing.is_erased(sink)) cdb_erase_sink_and_prune(modifier, sink);
    stale->insert(stale->end(), taken.begin(), taken.end());
    return true;
}
// ---- end routes of moved atoms ----

// ---- registers taken off their routes ----
// A register the routing still holds as a hidden pair on an element while
// it is no interconnect register any more (moved into an ALE) leaves that
// route: its output's tree goes, then the branch into the element that led
// only to it, and the routes of its other inputs (its clock to the
// element's pulse mux); the sinks of those connections are listed in
// taken, so that they are routed as new connections to and from its site
// (or wait while it is unplaced), and the nets whose routing changed in
// nets. False, with nothing taken up, when its output's tree carries a
// register placed on it (it would be left off its driver's route), as for
// a moved atom's output tree.
bool take_registers_off_routes(CDB_RE_ROUTING& routing, const std::vector<CDB_ATOM_NODE*>& atoms,
                               std::vector<CDB_ATOM_ITERM*>* taken, std::vector<const CDB_ATOM_OTERM*>* nets) {
    std::vector<CDB_ATOM_NODE*> leaving;
    std::vector<CDB_ATOM_ITERM*> sinks;
    for (CDB_ATOM_NODE* atom : atoms) {
        if (!atom->is_linked() || !atom->is_ff() || atom->is_interconnect_reg()) continue;
        const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
        const int qn = q != nullptr ? cdb_velp_source_node(routing, q) : -1;
        if (qn < 0) continue;
        std::vector<int> open{qn};
        while (!open.empty()) {
            const int n = open.back();
            open.pop_back();
            if (n != qn && routing.is_hidden(n)) {
                msg_local_debug("SUITE", 2, "VCM: %s cannot leave its route: its output's route holds a register\n",
                                atom->get_string_hpath().c_str());
                return false;
            }
            const std::uint32_t v = routing.get_value(n);
            if (n != qn && cdb_re_routing_is_port(v) && routing.get_port_info(v).is_input_atom_port())
                if (CDB_ATOM_ITERM* t = routing.get_port_iterm(v)) sinks.push_back(t);
            for (int c = routing.first_child(n); c >= 0; c = routing.next_sibling(c)) open.push_back(c);
        }
        leaving.push_back(atom);
    }
    if (leaving.empty()) return true;
    CDB_RE_ROUTING_MODIFIER modifier(routing, "vcm_leave_route");
    for (CDB_ATOM_NODE* atom : leaving) {
        CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
        const int dn = routing.get_velp_partner(cdb_velp_source_node(routing, q));
        // The output's tree first: its data input is then a plain sink.
        modifier.erase(q);
        if (dn >= 0 && !routing.is_erased(dn)) cdb_erase_sink_and_prune(modifier, dn);
        nets->push_back(q);
        for (CDB_ATOM_ITERM* t : atom->iterms()) {
            if (t->get_port_type() == CDB_IPORT_D) {
                nets->push_back(t->get_source(CDB_TRAVERSE::FLATTEN));
                taken->push_back(t);
                continue;
            }
            bool routed = false;
            for (int s = routing.find_sink(t, CDB_ATOM_LOGICAL_PORT(t)); s >= 0;
                 s = routing.find_sink(t, CDB_ATOM_LOGICAL_PORT(t))) {
                cdb_erase_sink_and_prune(modifier, s);
                routed = true;
            }
            if (!routed) continue;
            nets->push_back(t->get_source(CDB_TRAVERSE::FLATTEN));
            taken->push_back(t);
        }
    }
    taken->insert(taken->end(), sinks.begin(), sinks.end());
    return true;
}
// ---- end registers taken off their routes ----

}  // namespace

VCM_RESULT VCM::implement() { return implement(VCM_IMPLEMENT_ARGS()); }

VCM_RESULT VCM::implement(const VCM_IMPLEMENT_ARGS& args) {
    VCM_RESULT result;
    const auto done = [&]() -> VCM_RESULT {
        suite::journal_add(suite::journal_format("VCM::implement") + " -> " + std::to_string(result.status));
        return std::move(result);
    };
    CDB_RE_ROUTING* routing = chip_routing(m_env);
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (is_stale()) {
        result.status = VCM_IMPLEMENT_STATUS_NO_ROUTE;
        return done();
    }
    if (const std::uint8_t status = check_changes(); status != VCM_IMPLEMENT_STATUS_OK) {
        result.status = status;
        return done();
    }
    // The netlist's edits reach the routing: removals first, then the
    // connections that are new (a placed editor routes nothing).
    const CHECKPOINT_ID before_routing = m_journal->checkpoint();
    const auto give_up = [&](std::uint8_t status) {
        // The design as the edits left it; the removals wait again.
        m_journal->undo_to(*m_journal->position_of(before_routing));
        result.status = status;
        return done();
    };
    // An interconnect register beside a register taken out of the netlist
    // (a bypass register removed after a move next to it) sat on a route
    // that served that register: it leaves its element, which carries the
    // route on as a plain wire, and is unplaced, a wire itself; below, its
    // connections are routed anew and it goes onto an element of the new
    // route, as the repopulation rule picks.
    if (m_state == VCM_STATE::ROUTED && routing != nullptr) {
        std::vector<CDB_ATOM_NODE*> replaced;
        for (CDB_ATOM_NODE* reg : get_modified_atoms().nodes)
            if (beside_removed_register(reg)) replaced.push_back(reg);
        // So are the interconnect registers behind a box's or hierarchy
        // port's terminal that took another driver, with those they feed
        // on the route the terminal left (a pipeline behind a boundary
        // port), each before the one it feeds.
        for (const VCM_PENDING_REMOVAL& removal : m_journal->pending()) {
            if (!removal.iterm->get_node()->is_linked() || suite::route_is_fabric_atom(removal.iterm->get_node()))
                continue;
            std::vector<CDB_ATOM_ITERM*> next = suite::route_sinks_across_boundary(removal.iterm);
            while (!next.empty()) {
                CDB_ATOM_NODE* reg = next.back()->get_node();
                next.pop_back();
                if (std::find(replaced.begin(), replaced.end(), reg) != replaced.end() ||
                    !behind_retargeted_terminal(*routing, reg))
                    continue;
                replaced.push_back(reg);
                if (const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0))
                    for (const CDB_ATOM_ITERM* sink : cdb_velp_routed_sinks(q))
                        next.push_back(const_cast<CDB_ATOM_ITERM*>(sink));
            }
        }
        // An interconnect register the edits unplaced leaves the element it
        // held the same way: the route carries on through it as a wire.
        for (CDB_ATOM_NODE* reg : get_modified_atoms().nodes)
            if (reg->is_linked() && cdb_is_unplaced_velp(reg) &&
                cdb_velp_holder_node(*routing, reg->get_output_term_by_type(CDB_OPORT_Q, 0)) >= 0 &&
                std::find(replaced.begin(), replaced.end(), reg) == replaced.end())
                replaced.push_back(reg);
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "vcm_replace");
        for (CDB_ATOM_NODE* reg : replaced) {
            const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
            const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
            if (d != nullptr && q != nullptr) modifier.merge_at_routing_register(d, q);
            if (reg->get_location_index() != CDB_ATOM_UNPLACED) reg->set_location(CDB_ATOM_UNPLACED, 0);
        }
    }
    // Routing implement takes up or grows: the nets of the removals, of the
    // new connections and of the marked ones.
    std::vector<const CDB_ATOM_OTERM*> touched_nets;
    if (m_state == VCM_STATE::ROUTED)
        for (const VCM_PENDING_REMOVAL& removal : m_journal->pending())
            if (removal.iterm->get_source() != removal.old_source || !removal.iterm->get_node()->is_linked())
                touched_nets.push_back(fabric_source(removal.old_source));
    for (const CDB_ATOM_ITERM* t : m_reroute) touched_nets.push_back(cdb_velp_routed_source(t));
    apply_pending_removals();
    std::vector<CDB_ATOM_NODE*> velps;
    std::vector<CDB_ATOM_ITERM*> routed_now;
    // Registers moved along their routes and registers placed: their clocks
    // go to their pulse muxes.
    bool placed = false;
    if (m_state == VCM_STATE::ROUTED && routing != nullptr) {
        // A placed interconnect register moved to another element of its
        // route: that element holds it from now on, the one it left carries
        // the route on as a wire (the check above judged the element, the
        // removals may have changed the route since). Registers moved along
        // one route move together, so each is judged where the others end.
        if (device != nullptr) {
            CDB_VELP_ROUTE_PLACER mover(*routing, *device->get_route_info(), chip_of(m_env));
            for (CDB_ATOM_NODE* reg : get_modified_atoms().nodes) {
                const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
                if (!reg->is_interconnect_reg() || !dev_is_route_gid(reg->get_location_index()) || q == nullptr)
                    continue;
                const int holder = cdb_velp_holder_node(*routing, q);
                if (holder < 0 || routing->get_value(holder) == reg->get_location_index()) continue;
                const std::vector<CDB_ATOM_NODE*> run = mover.moved_run(reg);
                std::string why;
                if (!mover.move(reg, "vcm_move", &why)) {
                    msg_local_debug("SUITE", 2, "VCM: %s cannot move along its route: %s\n",
                                    reg->get_string_hpath().c_str(), why.c_str());
                    return give_up(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE);
                }
                placed = true;
                // Their data nets, their own and their clocks' change routing.
                for (const CDB_ATOM_NODE* moved : run) {
                    const CDB_ATOM_ITERM* d = moved->get_input_term_by_type(CDB_IPORT_D, 0);
                    const CDB_ATOM_ITERM* clk = moved->get_input_term_by_type(CDB_IPORT_CLK, 0);
                    touched_nets.push_back(d != nullptr ? cdb_velp_routed_source(d) : nullptr);
                    touched_nets.push_back(moved->get_output_term_by_type(CDB_OPORT_Q, 0));
                    touched_nets.push_back(clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr);
                }
            }
        }
        std::vector<CDB_ATOM_ITERM*> fresh, global;
        std::set<std::uint32_t> atoms;
        for (CDB_ATOM_NODE* atom : get_modified_atoms().nodes) atoms.insert(atom->get_id());
        // An unplaced interconnect register is a wire until it has a place:
        // a connection into its data input is one to each sink behind it, a
        // connection out of it one from the driver before it; its other
        // inputs wait.
        std::vector<CDB_ATOM_ITERM*> candidates;
        for (CDB_ATOM_ITERM* t : m_journal->changed_iterms()) {
            // A box or a hierarchy port holds no place: a connection into
            // its terminal is one to each terminal it reaches across the
            // boundary, as the design's routing routes it.
            // Their atoms' port maps follow the changed input, as any
            // changed atom's do.
            if (!suite::route_is_fabric_atom(t->get_node())) {
                if (t->get_node()->is_linked())
                    for (CDB_ATOM_ITERM* sink : suite::route_sinks_across_boundary(t)) {
                        candidates.push_back(sink);
                        atoms.insert(sink->get_node()->get_id());
                    }
                continue;
            }
            if (!cdb_is_unplaced_velp(t->get_node())) {
                candidates.push_back(t);
                continue;
            }
            if (!t->get_node()->is_linked() || t->get_port_type() != CDB_IPORT_D) continue;
            if (const CDB_ATOM_OTERM* q = t->get_node()->get_output_term_by_type(CDB_OPORT_Q, 0))
                for (const CDB_ATOM_ITERM* sink : cdb_velp_routed_sinks(q))
                    candidates.push_back(const_cast<CDB_ATOM_ITERM*>(sink));
        }
        // ---- registers made interconnect registers where they stood ----
        // Unplaced with the routes of their old block: the data input's sink
        // and the output's tree are taken up, so that the connections through
        // the register are new ones and it goes onto an element of their
        // route below.
        {
            CDB_RE_ROUTING_MODIFIER modifier(*routing, "vcm_convert");
            for (CDB_ATOM_NODE* reg : get_modified_atoms().nodes) {
                if (!reg->is_linked() || !cdb_is_unplaced_velp(reg)) continue;
                CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
                CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
                if (d == nullptr || q == nullptr) continue;
                const int sink = routing->find_sink(d, CDB_ATOM_LOGICAL_PORT(d));
                const int root = routing->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q));
                if (sink < 0 && root < 0) continue;
                if (root >= 0) modifier.erase(q);
                if (sink >= 0 && !routing->is_erased(sink)) cdb_erase_sink_and_prune(modifier, sink);
                for (const CDB_ATOM_ITERM* s : cdb_velp_routed_sinks(q)) candidates.push_back(const_cast<CDB_ATOM_ITERM*>(s));
            }
        }
        // ---- end registers made interconnect registers ----
        // ---- registers taken off their routes ----
        {
            std::vector<CDB_ATOM_ITERM*> off;
            if (!take_registers_off_routes(*routing, get_modified_atoms().nodes, &off, &touched_nets))
                return give_up(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE);
            candidates.insert(candidates.end(), off.begin(), off.end());
        }
        // ---- end registers taken off their routes ----
        for (CDB_ATOM_ITERM* t : candidates) {
            const CDB_ATOM_OTERM* source = cdb_velp_routed_source(t);
            // Unplaced ends wait; global signals come by the clock network.
            if (source == nullptr || !t->get_node()->is_linked() ||
                t->get_node()->get_location_index() == CDB_ATOM_UNPLACED ||
                source->get_node()->get_location_index() == CDB_ATOM_UNPLACED)
                continue;
            // A global signal reaches its clock pin down its source's clock
            // network: once that network is known to carry the source (the
            // check below), the sink is routed as a new connection, as the
            // router routes every clock pin. An interconnect register's
            // clock goes to its pulse mux instead.
            if (t->is_global()) global.push_back(t);
            if ((!t->is_global() || !t->get_node()->is_interconnect_reg()) && sink_node(*routing, t) < 0)
                fresh.push_back(t);
        }
        std::sort(fresh.begin(), fresh.end(), port_less);
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        // The unplaced interconnect registers those connections pass.
        std::unordered_set<const CDB_ATOM_NODE*> seen;
        for (const CDB_ATOM_ITERM* t : fresh)
            for (const CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::FLATTEN);
                 s != nullptr && cdb_is_unplaced_velp(s->get_node()) && seen.insert(s->get_node()).second;) {
                velps.push_back(s->get_node());
                const CDB_ATOM_ITERM* d = s->get_node()->get_input_term_by_type(CDB_IPORT_D, 0);
                s = d != nullptr ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            }
        // A new connection may be the first its driver's output takes out
        // of the block (a register that drove nothing, a logic cell that fed
        // only its own ALE's register): the driver's port maps follow too.
        for (const CDB_ATOM_ITERM* t : fresh) {
            const CDB_ATOM_OTERM* source = cdb_velp_routed_source(t);
            if (source == nullptr || cdb_velp_source_node(*routing, source) >= 0) continue;
            const int root = routing->find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
            if (root < 0 || routing->first_child(root) < 0) atoms.insert(source->get_node()->get_id());
        }
        if (!atoms.empty() && m_env != nullptr) m_env->run_u2b2(true, {}, atoms, nullptr, nullptr, nullptr);
        // Each end that needs a pin has one: the sink's, and the driver's
        // unless its tree is there to start from.
        const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
        const U2B2_PORT_MAP_DB* maps = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
        const auto has_pin = [&](const CDB_ATOM_LOGICAL_PORT& port) { return maps != nullptr && !maps->get(port).empty(); };
        // ---- routes of moved atoms ----
        if (maps != nullptr && device != nullptr && !atoms.empty()) {
            std::vector<CDB_ATOM_ITERM*> stale;
            if (!take_up_moved_routes(*routing, get_modified_atoms().nodes, *maps, *device->get_route_info(), &stale))
                return give_up(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE);
            for (CDB_ATOM_ITERM* t : stale) {
                const CDB_ATOM_OTERM* source = cdb_velp_routed_source(t);
                if (source != nullptr && t->get_node()->is_linked() &&
                    t->get_node()->get_location_index() != CDB_ATOM_UNPLACED &&
                    source->get_node()->get_location_index() != CDB_ATOM_UNPLACED)
                    fresh.push_back(t);
            }
            std::sort(fresh.begin(), fresh.end(), port_less);
            fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        }
        // ---- end routes of moved atoms ----
        for (const CDB_ATOM_ITERM* t : fresh) {
            // A sink linked to its driver inside their block takes no pin.
            if (device == nullptr || !suite::u2b2_iterm_needs_pin(*device, t)) continue;
            const CDB_ATOM_OTERM* source = cdb_velp_routed_source(t);
            const bool sink_pin = has_pin(CDB_ATOM_LOGICAL_PORT(t));
            const bool source_pin = routing->find_source_node(source, CDB_ATOM_LOGICAL_PORT(source)) >= 0 ||
                                    cdb_velp_source_node(*routing, source) >= 0 || has_pin(CDB_ATOM_LOGICAL_PORT(source));
            if (!sink_pin || !source_pin) {
                result.ports_1.emplace_back(t);
                return give_up(VCM_IMPLEMENT_STATUS_NO_PIN);
            }
        }
        // A sink pin the die excludes takes no route (as the router fails
        // an excluded pin before any search).
        const DYGR_BLACKLISTING* excluded = nullptr;
        if (device != nullptr) {
            DYGR_DIE_INFO* die = device->get_dygr_die_info();
            if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
            excluded = die->get_blacklisting();
        }
        for (const CDB_ATOM_ITERM* t : fresh) {
            if (excluded == nullptr || excluded->size() == 0 || !suite::u2b2_iterm_needs_pin(*device, t)) continue;
            const U2B2_PORT_MAP_RANGE range = maps->get(CDB_ATOM_LOGICAL_PORT(t));
            if (excluded->is_blacklisted(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()))) {
                result.ports_1.emplace_back(t);
                return give_up(VCM_IMPLEMENT_STATUS_NO_ROUTE);
            }
        }
        for (const CDB_ATOM_ITERM* t : fresh) touched_nets.push_back(cdb_velp_routed_source(t));
        for (const CDB_ATOM_OTERM* net : touched_nets)
            if (net != nullptr && is_timing_dont_touch(net->get_node()))
                return give_up(VCM_IMPLEMENT_STATUS_DONT_TOUCH_ROUTING);
        // A global connection is carried by its source's clock network.
        LCHIP_VELP_MANAGER clocks(chip_of(m_env));
        for (const CDB_ATOM_ITERM* t : global)
            if (!clocks.get_routed_clock_region(cdb_velp_routed_source(t), nullptr)) {
                result.ports_1.emplace_back(t);
                return give_up(VCM_IMPLEMENT_STATUS_GLOBAL_OFF_CLOCK_NETWORK);
            }
        if (!fresh.empty()) {
            if (device == nullptr) return give_up(VCM_IMPLEMENT_STATUS_NO_ROUTE);
            ZIZAD::INCREMENTAL_ROUTER router(routing, device->data().graph.get());
            for (CDB_ATOM_ITERM* t : fresh)
                router.add_connection(const_cast<CDB_ATOM_OTERM*>(cdb_velp_routed_source(t)), t);
            ZIZAD::IR_RESULT routed = router.route_all_new_connections(ZIZAD::IR_PARAMS());
            if (!routed.routing_succeeded()) {
                for (const CDB_ATOM_ITERM* t : routed.get_failed_sinks().empty() ? fresh : routed.get_failed_sinks())
                    result.ports_1.emplace_back(t);
                return give_up(VCM_IMPLEMENT_STATUS_NO_ROUTE);
            }
            router.commit(routed, routing);
            for (const CDB_ATOM_ITERM* t : fresh) result.ports_2.emplace_back(t);
            routed_now = fresh;
        }
        // Routed through as wires, the registers take the element of their
        // route that repopulation would give them, each after the one
        // driving it; one without a driver or sinks stays unplaced.
        if (!velps.empty() && device != nullptr) {
            CDB_VELP_ROUTE_PLACER placer(*routing, *device->get_route_info(), chip_of(m_env));
            while (!velps.empty()) {
                std::vector<CDB_ATOM_NODE*> later;
                for (CDB_ATOM_NODE* reg : velps) {
                    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
                    const CDB_ATOM_OTERM* driver = d != nullptr ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
                    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
                    if (driver == nullptr || q == nullptr || cdb_velp_routed_sinks(q).empty()) continue;
                    if (cdb_is_unplaced_velp(driver->get_node()) &&
                        std::find(velps.begin(), velps.end(), driver->get_node()) != velps.end()) {
                        later.push_back(reg);
                        continue;
                    }
                    std::string why;
                    if (!placer.place(reg, "vcm_place", &why)) {
                        msg_local_debug("SUITE", 2, "VCM: %s has no element on its route: %s\n",
                                        reg->get_string_hpath().c_str(), why.c_str());
                        return give_up(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE);
                    }
                    placed = true;
                }
                // A loop of unplaced registers has no first one.
                if (later.size() == velps.size()) break;
                velps.swap(later);
            }
        }
        if (placed && !LCHIP_VELP_MANAGER(chip_of(m_env)).commit_clock_routing())
            return give_up(VCM_IMPLEMENT_STATUS_NO_ROUTE);
    }
    // Each marked connection once, in logical-port order; preserved ones
    // keep their routing. A marked data input of an interconnect register is
    // routed again to the element holding the register, which stays there.
    std::vector<CDB_ATOM_ITERM*> marked;
    if (!m_reroute.empty()) m_journal->push(std::make_unique<REROUTE_TAKEN_RECORD>(m_reroute), nullptr);
    marked.swap(m_reroute);
    std::sort(marked.begin(), marked.end(), port_less);
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    std::unordered_set<const CDB_ATOM_ITERM*> preserved;
    for (const NEAR_CRITICAL_ARC& p : args.preserve) preserved.insert(p.terminal);
    std::vector<CDB_ATOM_ITERM*> connections;
    if (routing != nullptr)
        for (CDB_ATOM_ITERM* t : marked)
            if (!preserved.count(t) && sink_node(*routing, t) >= 0 && cdb_velp_routed_source(t) != nullptr)
                connections.push_back(t);

    auto ir_result = std::make_unique<ZIZAD::IR_RESULT>();
    ir_result->m_ok = true;
    if (!connections.empty()) {
        if (device == nullptr) {
            result.status = VCM_IMPLEMENT_STATUS_NO_ROUTE;
            return done();
        }
        // The segments before the interconnect registers on a marked path go
        // first, those whose budget entry holds a value (a register's data
        // input drives every sink behind it: without a budget its segment
        // stays); then the marked connections' own.
        std::vector<std::pair<CDB_ATOM_ITERM*, ZIZAD::DELAY_BUDGET>> inner, own;
        for (CDB_ATOM_ITERM* t : connections) {
            const std::vector<CDB_ATOM_ITERM*> path = path_of(*routing, t);
            auto it = args.delay_budgets.find(t);
            const std::vector<ZIZAD::DELAY_BUDGET>* budgets = it != args.delay_budgets.end() ? &it->second : nullptr;
            const auto budget_at = [&](std::size_t k) {
                const bool whole = budgets != nullptr && budgets->size() == path.size();
                if (whole) return (*budgets)[k];
                const bool last = budgets != nullptr && !budgets->empty() && k + 1 == path.size();
                return last ? budgets->back() : ZIZAD::DELAY_BUDGET{NO_DELAY, NO_DELAY};
            };
            for (std::size_t k = 0; k + 1 < path.size(); ++k) {
                const ZIZAD::DELAY_BUDGET budget = budget_at(k);
                const bool listed = std::any_of(inner.begin(), inner.end(), [&](const auto& p) { return p.first == path[k]; });
                if ((budget.min != NO_DELAY || budget.max != NO_DELAY) && !listed && !preserved.count(path[k]))
                    inner.emplace_back(path[k], budget);
            }
            own.emplace_back(t, budget_at(path.size() - 1));
        }
        const CHECKPOINT_ID start = get_checkpoint_id();
        const auto fail = [&](const ZIZAD::IR_RESULT& routed, const std::vector<CDB_ATOM_ITERM*>& tried) {
            // The ripped-up routing comes back; changes made before stay.
            m_journal->undo_to(*m_journal->position_of(start));
            result.status = VCM_IMPLEMENT_STATUS_NO_ROUTE;
            for (const CDB_ATOM_ITERM* t : routed.get_failed_sinks().empty() ? tried : routed.get_failed_sinks())
                result.ports_1.emplace_back(t);
            return done();
        };
        for (const auto* phase : {&inner, &own}) {
            if (phase->empty()) continue;
            std::vector<CDB_ATOM_ITERM*> tried;
            {
                CDB_RE_ROUTING_MODIFIER modifier(*routing, "vcm_reroute");
                for (const auto& [t, budget] : *phase) {
                    tried.push_back(t);
                    cdb_erase_sink_and_prune(modifier, sink_node(*routing, t));
                }
            }
            ZIZAD::INCREMENTAL_ROUTER router(routing, device->data().graph.get());
            for (const auto& [t, budget] : *phase)
                router.add_connection(const_cast<CDB_ATOM_OTERM*>(cdb_velp_routed_source(t)), t, budget);
            ZIZAD::IR_RESULT routed = router.route_all_new_connections(ZIZAD::IR_PARAMS());
            if (!routed.routing_succeeded()) return fail(routed, tried);
            router.commit(routed, routing);
            std::vector<CDB_ATOM_ITERM*> registers;
            for (CDB_ATOM_ITERM* t : tried)
                if (is_register_input(t)) registers.push_back(t);
            rehide_registers(*routing, registers);
        }
        // The recompile state learns which atoms' input connections the
        // re-route changed: the post-SPaR timing update and repopulation
        // work from that list.
        std::vector<std::uint32_t>& modified = suite::rapid_recompile_state().spar_modified_atom_ids;
        std::unordered_set<std::uint32_t> listed(modified.begin(), modified.end());
        for (const auto* phase : {&inner, &own})
            for (const auto& entry : *phase)
                if (const std::uint32_t id = entry.first->get_node()->get_id(); listed.insert(id).second)
                    modified.push_back(id);
        const DYGR_ROUTE_INFO& info = *device->get_route_info();
        for (CDB_ATOM_ITERM* t : connections) {
            const std::vector<CDB_ATOM_ITERM*> path = path_of(*routing, t);
            ir_result->m_estimates.push_back(
                {cdb_velp_routed_source(path.front()), t, path_delays(*routing, info, path)});
            result.ports_1.emplace_back(t);
            routed_now.push_back(t);
        }
    }
    result.ir_result = std::move(ir_result);
    // A routing pass may make a wire LUT (a logic cell passing its first
    // input) that the caller names: the stand-in makes one when scripted.
    const std::string wire_lut = suite::script_string("VCM::implement wire LUT", "");
    if (!wire_lut.empty() && m_env != nullptr && m_env->get_atom_netlist() != nullptr) {
        CDB_ATOM_NODE* lut = create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::LCELL).atom_type, CDB_OPORT_COMBOUT,
                                         HDB_INSTANCE_NAME::intern(wire_lut), m_env->get_atom_netlist(),
                                         DEV_PHYS_IMPL_NONE);
        if (lut != nullptr) result.created_atom_ids.push_back(lut->get_id());
    }
    if (!m_skip_iu2b2) update_timing(routed_now, touched_nets);
    return done();
}

// With an STA option, a full update: the timing netlist in memory built
// again over the design at its loaded corners (so every delay follows),
// then analysed. Without one, the delays of the changed atoms, of the
// connections routed now and of the nets whose routing changed. Nothing
// without a timing netlist.
void VCM::update_timing(const std::vector<CDB_ATOM_ITERM*>& routed, const std::vector<const CDB_ATOM_OTERM*>& nets) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->has_tdb_netlist()) return;
    if (m_sta_option != 0) {
        sta_full_update_timing(true);
        return;
    }
    std::vector<CDB_ATOM_NODE*> changed, created;
    std::vector<std::uint32_t> deleted;
    const TDB_BUILT_NETLIST& built = manager->get_built();
    for (CDB_ATOM_NODE* atom : m_journal->modified()) {
        const std::uint32_t id = atom->get_id();
        if (!atom->is_linked())
            deleted.push_back(id);
        else if (id < built.atom_block.size() && built.atom_block[id] >= 0)
            changed.push_back(atom);
        else
            created.push_back(atom);
    }
    // The nets whose routing changed: those of the connections removed too.
    std::vector<CDB_ATOM_OTERM*> sources;
    for (const CDB_ATOM_OTERM* net : nets)
        if (net != nullptr && net->get_node()->is_linked()) sources.push_back(const_cast<CDB_ATOM_OTERM*>(net));
    if (changed.empty() && created.empty() && deleted.empty() && routed.empty() && sources.empty()) return;
    PTI_DELAY_ANNOTATOR(nullptr, true).rebuild_netlist_for_atoms(changed, routed, deleted, sources, created);
}
