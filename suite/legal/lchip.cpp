/*
 * Answers which registers may be packed into or clocked with other atoms, and routes the clocks of
 * interconnect registers placed on routing elements. The packing and CCLK calls journal themselves
 * and can take scripted answers, while LCHIP_MANAGER also counts what a target has taken.
 * LCHIP_VELP_MANAGER works on the chip's routing trees: can_place asks whether a clock could reach
 * the pulse mux of a location, and commit_clock_routing later adds the branches for placed
 * registers. Both use the same backward search, run without or with a modifier.
 */
#include "suite/legal/lchip.h"

#include <sstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/msg/msg.h"

namespace {

// Terminals of a RAM or MAC that carry data: connected inputs and outputs.
int connected_terminals(CDB_ATOM_NODE* atom) {
    int n = 0;
    for (CDB_ATOM_ITERM* in : atom->iterms())
        if (in->get_source() != nullptr) ++n;
    for (CDB_ATOM_OTERM* out : atom->oterms())
        if (out->get_first_fanout() != nullptr) ++n;
    return n;
}

// The number of registers a target can take: one for an I/O buffer, one per connected terminal for
// a RAM or MAC, so 8 connected inputs and 4 connected outputs make 12. Zero for other atoms has
// can_pack_atoms refuse them.
int capacity(CDB_ATOM_NODE* target) {
    if (target->is_io_ibuf() || target->is_io_obuf()) return 1;
    if (target->is_ram() || target->is_mac()) return connected_terminals(target);
    return 0;
}

}  // namespace

LCHIP_MANAGER::LCHIP_MANAGER() = default;
LCHIP_MANAGER::~LCHIP_MANAGER() = default;

bool LCHIP_MANAGER::initialize_devices(CDB_ATOM_NETLIST*, const CDB_RE_ROUTING&, bool flag, int mode) {
    suite::record("LCHIP_MANAGER::initialize_devices", flag, mode);
    return suite::script_bool("LCHIP_MANAGER::initialize_devices", true);
}

bool LCHIP_MANAGER::can_pack_atoms(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target, int mode) {
    suite::record("LCHIP_MANAGER::can_pack_atoms", cdb_atom_label(reg), cdb_atom_label(target), mode);
    // A scripted answer comes before the tests below and overrides them, null atoms included.
    if (auto scripted = suite::script_take("LCHIP_MANAGER::can_pack_atoms")) return scripted->as_bool();
    if (reg == nullptr || target == nullptr || m_packed.count(reg->get_id()) != 0) return false;
    return packed_into(target) < capacity(target);
}

// Capacity is not tested here, so can_pack_atoms is to be asked first. The count and the id booked
// here are what its later answers rest on.
bool LCHIP_MANAGER::pack_atoms(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target, int mode) {
    suite::record("LCHIP_MANAGER::pack_atoms", cdb_atom_label(reg), cdb_atom_label(target), mode);
    if (reg == nullptr || target == nullptr) return false;
    m_packed.insert(reg->get_id());
    ++m_used[target->get_id()];
    return true;
}

int LCHIP_MANAGER::packed_into(const CDB_ATOM_NODE* target) const {
    auto it = target ? m_used.find(target->get_id()) : m_used.end();
    return it == m_used.end() ? 0 : it->second;
}

bool CCLK::can_use_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target) {
    suite::record("CCLK::can_use_clocks", cdb_atom_label(reg), cdb_atom_label(target));
    return suite::script_bool("CCLK::can_use_clocks", true);
}

bool CCLK::use_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target) {
    suite::record("CCLK::use_clocks", cdb_atom_label(reg), cdb_atom_label(target));
    return suite::script_bool("CCLK::use_clocks", true);
}

bool CCLK::can_use_clocks(CDB_ATOM_NODE* reg, DEV_GID gid, CDB_ATOM_NODE* io_atom, std::list<MSG_POST*>& messages) {
    suite::record("CCLK::can_use_clocks", cdb_atom_label(reg), gid, cdb_atom_label(io_atom));
    const bool ok = suite::script_bool("CCLK::can_use_clocks", true);
    // Texts are read on refusal alone and split at the bar: "a||b" gives two messages, as empty
    // pieces are skipped. The messages are allocated here and left to the owner of the list.
    if (!ok) {
        std::istringstream texts(suite::script_string("CCLK::can_use_clocks.messages", ""));
        for (std::string text; std::getline(texts, text, '|');) {
            if (text.empty()) continue;
            auto* msg = new MSG_I();
            msg->fill_args("%1!s!", text);
            messages.push_back(msg);
        }
    }
    return ok;
}

bool CCLK::use_clocks(CDB_ATOM_NODE* reg, DEV_GID gid) {
    suite::record("CCLK::use_clocks", cdb_atom_label(reg), gid);
    return suite::script_bool("CCLK::use_clocks", true);
}

bool CCLK::init_pr() { return suite::record_bool("CCLK::init_pr", true); }

void lchip_unroute_rowclocks(CDB_CHIP_DB_ENTRY* chip) { suite::record("lchip_unroute_rowclocks", chip ? "chip" : "null"); }

bool lchip_rewire_spine_tap_to_sector_level_clk_gate(CDB_CHIP_DB_ENTRY* chip) {
    suite::record("lchip_rewire_spine_tap_to_sector_level_clk_gate", chip ? "chip" : "null");
    return suite::script_bool("lchip_rewire_spine_tap_to_sector_level_clk_gate", true);
}

// ---- Interconnect registers -------------------------------------------------

namespace {

// Values in the routing tree that stand for elements carry this bit; setting it on a gid that has
// it already changes nothing.
std::uint32_t element_value(DEV_GID gid) { return gid | CDB_RE_ROUTING_ELEMENT_BIT; }

// Node of the element in the tree under root (raw forest), -1 when none.
int element_node(const CDB_RE_ROUTING& routing, int root, std::uint32_t value) {
    // The walk keeps its own stack, so a deep routing tree costs no recursion. A negative child
    // index ends the sibling loop.
    std::vector<int> stack{root};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (routing.get_value(n) == value) return n;
        for (int c = routing.first_child(n); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
    }
    return -1;
}

// The root of the tree holding node n, -1 for none.
int root_of(const CDB_RE_ROUTING& routing, int n) {
    if (n < 0) return -1;
    while (routing.parent(n) >= 0) n = routing.parent(n);
    return n;
}

std::vector<DEV_GID> fanins(const DYGR_ROUTE_INFO& info, DEV_GID gid) {
    std::vector<DEV_GID> out;
    for (auto it = info.begin_fanin_gids(gid), end = info.end_fanin_gids(gid); it != end; ++it)
        out.push_back((*it).element | CDB_RE_ROUTING_ELEMENT_BIT);
    return out;
}

// The node of the pulse mux in the clock's tree under root: present, or
// added under a row clock feeding it, under a spine feeding such a row
// clock, or under the global clock feeding such a spine (a region the
// clock's registers did not need yet). -1 when the clock's routing does not
// reach the global clock network.
int reach_pulse_mux(CDB_RE_ROUTING_MODIFIER* modifier, const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info,
                    int root, DEV_GID mux) {
    // A mux already in the tree is reused, so a second register at the same mux adds no branch.
    if (const int n = element_node(routing, root, element_value(mux)); n >= 0) return n;
    // Back from the mux over fan-ins, nearest first: row clocks, spines,
    // global clocks. On clock-pulse devices the sector clock muxes between a
    // spine and its row clocks are passed on the way (they count no step),
    // and a clock-pulse block's output is another net's pin.
    struct STEP {
        DEV_GID gid;
        int below;  // the step it feeds, -1 for the mux
        int depth;
    };
    // Serves both as the queue and as the record of the way: entries are not removed, so the below
    // indexes remain valid.
    std::vector<STEP> steps;
    const auto add_fanins = [&](DEV_GID gid, int at, int depth) {
        for (DEV_GID up : fanins(info, gid)) {
            const DEV_ELEMENT_ENUM kind = info.get_dev_element_from_gid(up);
            if (kind == DEV_ELEMENT_CLK_PULSE_OUTPUT) continue;
            // Going back through row clock, sector mux, spine and global clock counts 1, 1, 2, 3
            // and stays within the limit; a fan-in at 4 is dropped.
            const int d = kind == DEV_ELEMENT_SCLKMUX_RE ? depth : depth + 1;
            if (d <= 3) steps.push_back({up, at, d});
        }
    };
    add_fanins(mux, -1, 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Copied, because add_fanins grows steps and may move its elements.
        const STEP step = steps[i];
        if (const int n = element_node(routing, root, element_value(step.gid)); n >= 0) {
            // Without a modifier this is a trial: a node of zero or above says the mux can be
            // reached, though it is the branching node and not the mux.
            if (modifier == nullptr) return n;
            // Builds the branch from the meeting node down to the mux. If the search met the tree
            // at a spine, the chain of below adds the row clock and then the mux under it.
            int at = n;
            for (int b = step.below; b >= 0; b = steps[static_cast<std::size_t>(b)].below)
                at = modifier->append_child(at, element_value(steps[static_cast<std::size_t>(b)].gid));
            return modifier->append_child(at, element_value(mux));
        }
        add_fanins(step.gid, static_cast<int>(i), step.depth);
    }
    return -1;
}


}  // namespace

LCHIP_VELP_MANAGER::LCHIP_VELP_MANAGER(CDB_CHIP_DB_ENTRY* chip) : m_chip(chip) {}

bool LCHIP_VELP_MANAGER::supports_core_atom_clock(const CDB_ATOM_NODE* reg) {
    // The clock pin itself has to be marked as a global clock; a register that is null or lacks
    // the pin gives false.
    const CDB_ATOM_ITERM* clk = reg ? reg->get_input_term_by_type(CDB_IPORT_CLK, 0) : nullptr;
    return clk != nullptr && clk->get_global() == CDB_GLOBAL_GCLK;
}

bool LCHIP_VELP_MANAGER::get_routed_clock_region(const CDB_ATOM_OTERM* oterm,
                                                 std::vector<DYGR_CLOCK_REGION>* regions) const {
    // Cleared before the early returns, so a failure leaves no regions of a former call.
    if (regions != nullptr) regions->clear();
    const CDB_RE_ROUTING* routing = m_chip ? m_chip->get_routing() : nullptr;
    const DYGR_ROUTE_INFO* info = routing ? routing->get_dygr_route_info() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (info == nullptr || oterm == nullptr || device == nullptr) return false;
    const int root = routing->find_source_node(oterm, CDB_ATOM_LOGICAL_PORT(oterm));
    if (root < 0) return false;
    const std::vector<DYGR_CLOCK_REGION>& all = device->data().clock_regions;
    bool on_network = false, global = false;
    // Regions are marked first and listed afterwards, so one crossed by several clock elements
    // appears once and in the device's order.
    std::vector<bool> reached(all.size(), false);
    for (int n : routing->pre_order(root)) {
        const std::uint32_t value = routing->get_value(n);
        if (!cdb_re_routing_is_element(value)) continue;
        const DEV_ELEMENT_ENUM kind = info->get_dev_element_from_gid(value);
        if (kind != DEV_ELEMENT_GCLK && kind != DEV_ELEMENT_SCLK && kind != DEV_ELEMENT_ROW_CLK) continue;
        on_network = true;
        // A global clock element opens every region, whereas spines and row clocks count for the
        // regions their position lies in.
        global |= kind == DEV_ELEMENT_GCLK;
        const DYGR_ROUTE_ELEMENT* element = info->get_route_element(value);
        for (std::size_t r = 0; element != nullptr && r < all.size(); ++r)
            if (all[r].contains(element->get_x(), element->get_y())) reached[r] = true;
    }
    if (regions != nullptr && on_network)
        for (std::size_t r = 0; r < all.size(); ++r)
            if (global || reached[r]) regions->push_back(all[r]);
    return on_network;
}

bool LCHIP_VELP_MANAGER::can_place(DEV_GID gid, const CDB_ATOM_OTERM* clock, bool inverted) const {
    (void)inverted;
    const CDB_RE_ROUTING* routing = m_chip ? m_chip->get_routing() : nullptr;
    const DYGR_ROUTE_INFO* info = routing ? routing->get_dygr_route_info() : nullptr;
    if (info == nullptr || clock == nullptr || !info->is_velp_capable(gid)) return false;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DYGR_BLACKLISTING* excluded = device ? device->get_dygr_die_info()->get_blacklisting() : nullptr;
    // Asked with and without the element bit, so an entry in either form excludes the location.
    if (excluded != nullptr && (excluded->is_blacklisted(gid) || excluded->is_blacklisted(gid & ~CDB_RE_ROUTING_ELEMENT_BIT)))
        return false;
    const DEV_GID mux = info->get_velp_clock_mux_gid(gid);
    const int root = routing->find_source_node(clock, CDB_ATOM_LOGICAL_PORT(clock));
    if (mux == DEV_ILLEGAL_GLOBAL_ID || root < 0) return false;
    // Maps the pulse muxes in the routing to the root of the tree they belong to. The map is built
    // once and kept until commit_clock_routing clears it, so it holds as long as the routing stays
    // the same in between.
    if (!m_mux_roots_read) {
        for (int n : routing->forest().nodes())
            if (cdb_re_routing_is_element(routing->get_value(n)) &&
                info->get_dev_element_from_gid(routing->get_value(n)) == DEV_ELEMENT_PULSE_MUX)
                m_mux_roots[routing->get_value(n)] = root_of(*routing, n);
        m_mux_roots_read = true;
    }
    auto used = m_mux_roots.find(element_value(mux));
    // A pulse mux carries one clock: one used by the same tree can be shared, one in another tree
    // rules the location out.
    if (used != m_mux_roots.end() && used->second != root) return false;
    return reach_pulse_mux(nullptr, *routing, *info, root, mux) >= 0;
}

bool LCHIP_VELP_MANAGER::commit_clock_routing() {
    CDB_RE_ROUTING* routing = m_chip ? m_chip->get_routing() : nullptr;
    CDB_ATOM_NETLIST* netlist = m_chip ? m_chip->get_atom_netlist() : nullptr;
    const DYGR_ROUTE_INFO* info = routing ? routing->get_dygr_route_info() : nullptr;
    const auto done = [](const std::string& what, bool ok) {
        suite::journal_add(suite::journal_format("LCHIP_VELP_MANAGER::commit_clock_routing") + " -> " + what);
        return ok;
    };
    if (info == nullptr || netlist == nullptr) return done("failed", false);
    int routed = 0;
    std::string failed;
    // The stored mux owners go stale with the edits below, so the next can_place reads them again.
    m_mux_roots.clear();
    m_mux_roots_read = false;
    CDB_RE_ROUTING_MODIFIER modifier(*routing, "commit_clock_routing");
    for (CDB_ATOM_NODE* reg : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!reg->is_ff() || reg->get_mode() != CDB_MODE_INTERCONNECT_REG) continue;
        const std::uint32_t loc = reg->get_location_index();
        CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        const CDB_ATOM_OTERM* driver = clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        // Registers that are unplaced, not on a routing element or without a clock driver are
        // passed over and count neither as routed nor as failed.
        if (loc == CDB_ATOM_UNPLACED || (loc & CDB_RE_ROUTING_ELEMENT_BIT) == 0 || driver == nullptr) continue;
        const DEV_GID mux = info->get_velp_clock_mux_gid(loc);
        const int root = routing->find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
        const std::vector<int> old_sinks(routing->find_sink_nodes(clk, CDB_ATOM_LOGICAL_PORT(clk)).begin(),
                                         routing->find_sink_nodes(clk, CDB_ATOM_LOGICAL_PORT(clk)).end());
        int mux_node = -1;
        // A clock pin already under the right mux keeps that node, so no new path is searched.
        for (int s : old_sinks)
            if (routing->get_value(routing->parent(s)) == element_value(mux)) mux_node = routing->parent(s);
        if (mux_node < 0 && mux != DEV_ILLEGAL_GLOBAL_ID && root >= 0)
            mux_node = reach_pulse_mux(&modifier, *routing, *info, root, mux);
        // A failure does not stop the loop: the other registers are still tried, and the first
        // failing path is kept for the journal.
        if (mux_node < 0) {
            if (failed.empty()) failed = reg->get_string_hpath();
            continue;
        }
        // The new branch first, so pruning the old one stops where they meet.
        const int keep = modifier.insert_sink(mux_node, clk);
        for (int s : old_sinks)
            if (s != keep) cdb_erase_sink_and_prune(modifier, s);
        ++routed;
    }
    if (!failed.empty()) return done("failed " + failed, false);
    return done(std::to_string(routed), true);
}

bool lchip_route_rowclocks(CDB_CHIP_DB_ENTRY* chip, bool flag) {
    return suite::record_bool("lchip_route_rowclocks", true, chip ? "chip" : "null", flag);
}
