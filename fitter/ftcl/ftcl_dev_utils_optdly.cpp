/*
 * Searches the device's routing graph outward from one element in order of rising delay, and
 * prints fan-in and fan-out listings. A single searcher serves the whole process, so results
 * survive from one command to the next: start_search seeds an open set, repeated next_reachable
 * calls yield targets, and get_stored_path or xlatePath then follow the parent links left behind.
 * The shared state is a table with one word per route node, holding a node pointer plus the POPPED
 * mark once that node is final. Without an annotator the search costs are element lengths instead
 * of delays.
 */
#include "fitter/ftcl/ftcl_dev_utils.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <utility>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils_device.h"
#include "h/fdrgn_route_iter_sys.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"

namespace {

// Holds the process-wide searcher; destroyed when the library unloads.
std::unique_ptr<FTCL_OPTDLY>& searcher_slot() {
    static std::unique_ptr<FTCL_OPTDLY> slot;
    return slot;
}

// A hop value as a search cost: a missing or negative delay costs nothing.
float cost_of(float seconds) { return seconds > 0.0f ? seconds : 0.0f; }

// The larger of the two delays orders the search, so (4, 4) is popped before (3, 5). Hop costs are
// not negative, so the key cannot fall along a path and the first pop of a node has its smallest
// key.
float key_of(const FTCL_OPTDLY_NODE* n) { return std::max(n->d0, n->d1); }

// The open set is a min-heap on the key.
bool heap_after(const FTCL_OPTDLY_NODE* a, const FTCL_OPTDLY_NODE* b) { return key_of(a) > key_of(b); }

std::unique_ptr<PTI_ROUTING_ANNOTATOR> make_annotator(const DEV_DEVICE& device) {
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    if (facade == nullptr) {
        ftcl_error_line("no compiler facade with a chip database entry");
        return nullptr;
    }
    CDB_CHIP_DB_ENTRY* chip = ftcl_facade_chip_db_entry(facade);
    if (chip == nullptr) {
        ftcl_error_line("no compiler facade with a chip database entry");
        return nullptr;
    }
    const TDB_TIMING_MODEL model = ftcl_current_timing_model(device);
    std::cout << "Building PTI_ROUTING_ANNOTATOR..." << std::endl;
    PTI_ROUTING_ANNOTATOR::FLAGS flags;
    flags.flags[3] = 1;
    return std::make_unique<PTI_ROUTING_ANNOTATOR>(chip, std::vector<TDB_TIMING_MODEL>{model}, facade, flags);
}

}  // namespace

TDB_TIMING_MODEL ftcl_current_timing_model(const DEV_DEVICE& device) {
    const DEV_BASIC_INFO* basic = device.get_basic_info();
    return TDB_TIMING_MODEL(basic->get_family_enum(), DEV_PART_MANAGER::get_speed_of(basic->get_part_enum()), 0,
                            DMGR_UTILITY::get_loaded_timing_model_enum(0));
}

// Rounds to whole picoseconds, so about 1.5e-10 seconds gives 150. As a float, 2147483647 becomes
// 2147483648, so the upper test catches each value too large for int before the cast. A missing
// delay and a hugely negative one both return -2147483647.
int ftcl_delay_ps(float seconds) {
    if (seconds <= TDB_RE_HOP::MISSING) return -2147483647;
    const float ps = seconds * 1e12f;
    if (ps >= 2147483647.0f) return 2147483647;
    if (ps <= -2147483647.0f) return -2147483647;
    return static_cast<int>(std::lround(ps));
}

// ---- searcher ----

FTCL_OPTDLY* FTCL_OPTDLY::instance(bool ntd_mode) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) {
        ftcl_error_line("no device is loaded");
        return nullptr;
    }
    std::unique_ptr<FTCL_OPTDLY>& slot = searcher_slot();
    // A searcher keeps pointers into the device it was made for.
    if (slot && slot->m_device != device) slot.reset();
    // Reuse keeps the node table, which lets a path command read what an earlier search command
    // found.
    if (slot && (ntd_mode || slot->m_annotator)) return slot.get();
    std::unique_ptr<PTI_ROUTING_ANNOTATOR> annotator;
    if (!ntd_mode) {
        annotator = make_annotator(*device);
        if (!annotator) return nullptr;
    }
    if (slot) {
        // Made in NTD mode: delays from now on.
        slot->m_annotator = std::move(annotator);
        return slot.get();
    }
    slot = std::make_unique<FTCL_OPTDLY>(*device, std::move(annotator));
    return slot.get();
}

FTCL_OPTDLY::FTCL_OPTDLY(const DEV_DEVICE& device, std::unique_ptr<PTI_ROUTING_ANNOTATOR> annotator)
    : m_place(device.get_die_info()->get_dygr_die_info()->get_place_info()),
      m_route(device.get_die_info()->get_dygr_die_info()->get_route_info()),
      m_annotator(std::move(annotator)),
      m_device(&device) {
    m_table.assign(m_route->get_node_count(), 0);
    if (!m_annotator) std::cout << "Skipping PTI_ROUTING_ANNOTATOR. NTD mode" << std::endl;
    std::cout << "FTCL_OPTDLY ready" << std::endl;
}

FTCL_OPTDLY::~FTCL_OPTDLY() { std::cout << "FTCL_OPTDLY DTor" << std::endl; }

// The heap, the free list and the table all hold raw pointers into the blocks, so they are emptied
// together with them. Setting m_used to BLOCK_NODES makes the next allocate open a new block.
void FTCL_OPTDLY::reset_pool() {
    m_open.clear();
    m_blocks.clear();
    m_used = BLOCK_NODES;
    m_free.clear();
    std::fill(m_table.begin(), m_table.end(), 0);
}

// A recycled node still holds its old values, so the caller must assign the whole node. Blocks do
// not move when another is added, which keeps the pointers in the table and heap valid.
FTCL_OPTDLY_NODE* FTCL_OPTDLY::allocate() {
    if (!m_free.empty()) {
        FTCL_OPTDLY_NODE* n = m_free.back();
        m_free.pop_back();
        return n;
    }
    if (m_used == BLOCK_NODES) {
        m_blocks.push_back(std::make_unique<FTCL_OPTDLY_NODE[]>(BLOCK_NODES));
        m_used = 0;
    }
    return &m_blocks.back()[m_used++];
}

void FTCL_OPTDLY::push(FTCL_OPTDLY_NODE* n) {
    m_open.push_back(n);
    std::push_heap(m_open.begin(), m_open.end(), heap_after);
}

// The open set must not be empty; next_reachable tests that first.
FTCL_OPTDLY_NODE* FTCL_OPTDLY::pop() {
    std::pop_heap(m_open.begin(), m_open.end(), heap_after);
    FTCL_OPTDLY_NODE* n = m_open.back();
    m_open.pop_back();
    return n;
}

// Asks for the hop into gid with neither a source nor a predecessor. The wire part is printed but
// left out of the result, and the child part becomes the offset for later sums.
FTCL_OPTDLY_DELAY FTCL_OPTDLY::start_delay(std::uint32_t gid) const {
    TDB_RE_HOP wire;
    TDB_RE_HOP child;
    if (m_annotator) m_annotator->get_gid_to_gid_delay(wire, child, DEV_ILLEGAL_GLOBAL_ID, gid, DEV_ILLEGAL_GLOBAL_ID);
    std::cout << "startDly wiredly: " << wire.delay[0] << "," << wire.delay[1] << " childdly: " << child.delay[0]
              << "," << child.delay[1] << std::endl;
    return {child.delay[0], child.delay[1]};
}

void FTCL_OPTDLY::start_search(std::uint32_t gid, std::int32_t wx, std::int32_t wy) {
    m_start = gid;
    m_wx = wx;
    m_wy = wy;
    reset_pool();
    const DYGR_ROUTE_ELEMENT* e = m_route->get_route_element(gid);
    const std::uint32_t node = m_route->get_node_id(gid);
    // An element-less gid leaves the search empty (the commands refuse it).
    if (e == nullptr || node >= m_table.size()) return;
    const std::int64_t x = e->get_x();
    const std::int64_t y = e->get_y();
    const std::int64_t x_max = m_route->get_x_extent();
    const std::int64_t y_max = m_route->get_y_extent();
    // The 64-bit sums cannot overflow, and the box is inclusive and clipped to the grid. With wx =
    // 4, x = 10 gives 6 to 14 and x = 2 gives 0 to 6 on a wide enough device. With wx = -1 the low
    // edge passes the high one, and no fanout is accepted.
    m_x_lo = static_cast<std::int32_t>(std::max<std::int64_t>(x - wx, 0));
    m_x_hi = static_cast<std::int32_t>(std::min<std::int64_t>(x + wx, x_max));
    m_y_lo = static_cast<std::int32_t>(std::max<std::int64_t>(y - wy, 0));
    m_y_hi = static_cast<std::int32_t>(std::min<std::int64_t>(y + wy, y_max));
    std::cout << "Start from " << m_route->get_name(gid) << " (" << x << "," << y << ") Bbox (" << m_x_lo << ","
              << m_y_lo << " -> (" << m_x_hi << "," << m_y_hi << ")" << std::endl;
    const FTCL_OPTDLY_DELAY d = start_delay(gid);
    // The illegal parent gid marks the root, which is where get_stored_path stops walking back.
    FTCL_OPTDLY_NODE* n = allocate();
    *n = FTCL_OPTDLY_NODE{d.d0, d.d1, static_cast<std::int32_t>(node), DEV_ILLEGAL_GLOBAL_ID};
    m_table[node] = reinterpret_cast<std::uintptr_t>(n);
    push(n);
}

// Tests the mux location, while start_search centres the box on the start element's own x and y.
bool FTCL_OPTDLY::in_bbox(const DYGR_ROUTE_ELEMENT* element) const {
    if (element == nullptr) return false;
    const FTCL_MUX_LOC loc = routing_element_mux_loc(*element);
    return m_x_lo <= loc.x && loc.x <= m_x_hi && m_y_lo <= loc.y && loc.y <= m_y_hi;
}

// Resumes where the previous call stopped, since all progress lives in the heap and the table.
// Targets come out in order of rising key, and false means that nothing reachable inside the box
// is left.
bool FTCL_OPTDLY::next_reachable(FTCL_OPTDLY_DELAY& delay, std::uint32_t& gid) {
    while (!m_open.empty()) {
        FTCL_OPTDLY_NODE* n = pop();
        ++m_popped;
        const std::uint32_t g = m_route->get_global_id(static_cast<std::uint32_t>(n->node));
        if (popped(n->node)) {
            m_free.push_back(n);  // a worse copy of a node already final
            continue;
        }
        // The table may still point at the copy pushed first. If that one has key 9 and a later
        // copy has key 7, the 7 pops first and takes over the entry here; the 9 is recycled when
        // it surfaces. POPPED shares the word with the pointer, so it needs a bit that node
        // alignment leaves zero.
        m_table[n->node] = reinterpret_cast<std::uintptr_t>(n) | POPPED;
        // Returning before the fanout loop means that no stored path runs through a target, except
        // that the start is expanded even if it is one.
        if (g != m_start && m_route->is_target(g)) {
            delay = {n->d0, n->d1};
            gid = g;
            return true;
        }
        for (auto it = m_route->begin_fanout_gids(g), end = m_route->end_fanout_gids(g); it != end; ++it) {
            const std::uint32_t f = fdrgn_route_fanout_iter_deref(it).target | DEV_ROUTE_GID_BIT;
            const DYGR_ROUTE_ELEMENT* fe = m_route->get_route_element(f);
            if (!in_bbox(fe)) continue;
            const std::uint32_t fnode = m_route->get_node_id(f);
            // A node that is reached but not final is pushed again for each new way in, because
            // the heap cannot lower a key in place; the extra copies are dropped when popped.
            if (popped(static_cast<std::int32_t>(fnode))) continue;
            float c0;
            float c1;
            if (m_annotator) {
                TDB_RE_HOP wire;
                TDB_RE_HOP child;
                m_annotator->get_gid_to_gid_delay(wire, child, g, f, n->parent);
                c0 = cost_of(wire.delay[0]) + cost_of(child.delay[0]);
                c1 = cost_of(wire.delay[1]) + cost_of(child.delay[1]);
            } else {
                // The added 1 makes a zero-length element cost something too: lengths 0, 4 and 0
                // add up to 1 + 5 + 1 = 7.
                c0 = c1 = static_cast<float>(fe->get_length() + 1);
            }
            FTCL_OPTDLY_NODE* next = allocate();
            *next = FTCL_OPTDLY_NODE{n->d0 + c0, n->d1 + c1, static_cast<std::int32_t>(fnode), g};
            if (entry(static_cast<std::int32_t>(fnode)) == nullptr)
                m_table[fnode] = reinterpret_cast<std::uintptr_t>(next);
            push(next);
        }
    }
    return false;
}

// Appends the path with gid first and the start last, each entry carrying the delay summed up from
// the start. Nodes that are not yet popped are refused, and on failure path is left untouched.
bool FTCL_OPTDLY::get_stored_path(std::uint32_t gid, FTCL_OPTDLY_PATH& path) const {
    if (m_table.empty()) {
        std::cout << "ERROR: No expdata. Run rpt_opt_dly first" << std::endl;
        return false;
    }
    // An id above 2147483647 turns negative here and fails the range test instead of indexing the
    // table.
    std::int32_t n = static_cast<std::int32_t>(m_route->get_node_id(gid));
    if (n < 0 || static_cast<std::size_t>(n) >= m_table.size()) {
        std::cout << "ERROR: Route-graph node " << n << " for node " << gid << " not in expdata" << std::endl;
        return false;
    }
    if (entry(n) == nullptr || !popped(n)) {
        std::cout << "ERROR: Route-graph node " << n << " for node " << gid << " not popped" << std::endl;
        return false;
    }
    // A parent is popped before its children are pushed, so each entry on the chain is final and
    // the walk ends at the start.
    for (;;) {
        const FTCL_OPTDLY_NODE* node = entry(n);
        path.push_back({node->d0, node->d1, m_route->get_global_id(static_cast<std::uint32_t>(n))});
        if (node->parent == DEV_ILLEGAL_GLOBAL_ID) return true;
        n = static_cast<std::int32_t>(m_route->get_node_id(node->parent));
    }
}

// Shifts a stored path by (dx, dy) and times it again on the shifted elements, each of which must
// exist with the same type, z and index. Sums begin at 0 without the start delay, and hop values
// are added without cost_of, so even a zero shift can give other totals than the stored path.
bool FTCL_OPTDLY::xlatePath(std::uint32_t gid, std::int32_t dx, std::int32_t dy, FTCL_OPTDLY_PATH& path) const {
    FTCL_OPTDLY_PATH stored;
    if (!get_stored_path(gid, stored)) {
        std::cout << "xlatePath: Failed to find stored path to " << gid << std::endl;
        return false;
    }
    std::uint32_t prev = DEV_ILLEGAL_GLOBAL_ID;
    std::uint32_t prevprev = DEV_ILLEGAL_GLOBAL_ID;
    float acc0 = 0.0f;
    float acc1 = 0.0f;
    FTCL_OPTDLY_PATH out;
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
        const DYGR_ROUTE_ELEMENT* r = m_route->get_route_element(it->gid);
        const std::int64_t x = static_cast<std::int64_t>(r->get_x()) + dx;
        const std::int64_t y = static_cast<std::int64_t>(r->get_y()) + dy;
        const bool on_grid = x >= 0 && y >= 0 && x <= std::numeric_limits<int>::max() &&
                             y <= std::numeric_limits<int>::max();
        const std::uint32_t xg =
            on_grid ? m_route->get_gid(r->get_element_enum(), static_cast<int>(x), static_cast<int>(y), r->get_z(),
                                       r->get_index())
                    : DEV_ILLEGAL_GLOBAL_ID;
        if (xg == DEV_ILLEGAL_GLOBAL_ID) {
            std::cout << "xlatePath: Failed to find xgid for " << it->gid << std::endl;
            return false;
        }
        if (m_route->get_route_element(xg) == nullptr) {
            std::cout << "Xlate failed for " << it->gid << " offset (" << dx << "," << dy << ")" << std::endl;
            return false;
        }
        if (prev != DEV_ILLEGAL_GLOBAL_ID && m_annotator) {
            TDB_RE_HOP wire;
            TDB_RE_HOP child;
            m_annotator->get_gid_to_gid_delay(wire, child, prev, xg, prevprev);
            acc0 += wire.delay[0] + child.delay[0];
            acc1 += wire.delay[1] + child.delay[1];
        }
        out.push_back({acc0, acc1, xg});
        prevprev = prev;
        prev = xg;
    }
    // Timing had to run from the start onward; the flip restores the target-first order that
    // get_stored_path also gives.
    std::reverse(out.begin(), out.end());
    path.insert(path.end(), out.begin(), out.end());
    return true;
}

// ---- printing ----

void print_delay_pair(std::ostream& out, float d0, float d1) { out << "[" << d0 << "," << d1 << "] "; }

void print_stored_path(std::ostream& out, const DYGR_ROUTE_INFO& route, const FTCL_OPTDLY_PATH& path) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        out << " ";
        print_delay_pair(out, it->d0, it->d1);
        out << " " << it->gid << " " << describe_routing_element(&route, it->gid) << std::endl;
    }
}

namespace {

void print_hop_values(std::ostream& out, const TDB_RE_HOP& hop) {
    out << hop.delay[0] << "," << ftcl_delay_ps(hop.delay[1]) << "," << hop.delay[2] << ","
        << ftcl_delay_ps(hop.delay[3]);
}

// Walks breadth first without remembering visited elements, so one reached by two ways is listed
// twice and a loop ends through the level bound. With levels = 1, the neighbours of gid are
// printed and queued, then skipped by the level test.
void print_connectivity(std::ostream& out, const FTCL_OPTDLY& search, std::uint32_t gid, std::uint32_t levels,
                        bool delay, bool downhill) {
    const DYGR_ROUTE_INFO& route = *search.route_info();
    const PTI_ROUTING_ANNOTATOR* annotator = search.annotator();
    std::deque<std::pair<std::uint32_t, std::int32_t>> queue{{gid, 0}};
    while (!queue.empty()) {
        const auto [g, l] = queue.front();
        queue.pop_front();
        // Signed, as the levels option is read: a level bound above 2^31 walks nothing.
        if (!(l < static_cast<std::int32_t>(levels))) continue;
        out << "Level " << (l + 1) << " " << describe_routing_element(&route, g) << std::endl;
        // Without an annotator c is -1, so visit returns before it would use the null pointer.
        const int c = annotator ? annotator->get_wire_class(g, -1) : -1;
        auto visit = [&](std::uint32_t n) {
            if (n != g) queue.emplace_back(n, l + 1);
            out << "  " << n << " " << describe_routing_element(&route, n);
            if (!delay) {
                out << std::endl;
                return;
            }
            if (c == -1) {
                out << " Parent wireclass is illegal" << std::endl;
                return;
            }
            if (annotator->get_wire_class(n, -1) == -1) {
                out << " Child wireclass is illegal" << std::endl;
                return;
            }
            TDB_RE_HOP wire;
            TDB_RE_HOP child;
            // The delay is asked for from driver to driven element, so the two gids swap places
            // when walking uphill.
            if (downhill) annotator->get_gid_to_gid_delay(wire, child, g, n, DEV_ILLEGAL_GLOBAL_ID);
            else annotator->get_gid_to_gid_delay(wire, child, n, g, DEV_ILLEGAL_GLOBAL_ID);
            out << " WireDly (";
            print_hop_values(out, wire);
            out << ")  CdDly (";
            print_hop_values(out, child);
            out << ") " << std::endl;
        };
        if (downhill) {
            for (auto it = route.begin_fanout_gids(g), end = route.end_fanout_gids(g); it != end; ++it)
                visit(fdrgn_route_fanout_iter_deref(it).target | DEV_ROUTE_GID_BIT);
        } else {
            for (auto it = route.begin_fanin_gids(g), end = route.end_fanin_gids(g); it != end; ++it)
                visit(fdrgn_route_fanin_iter_deref(it).element | DEV_ROUTE_GID_BIT);
        }
    }
}

}  // namespace

void print_downhill_connectivity(std::ostream& out, const FTCL_OPTDLY& search, std::uint32_t gid,
                                 std::uint32_t levels, bool delay) {
    print_connectivity(out, search, gid, levels, delay, true);
}

void print_uphill_connectivity(std::ostream& out, const FTCL_OPTDLY& search, std::uint32_t gid,
                               std::uint32_t levels, bool delay) {
    print_connectivity(out, search, gid, levels, delay, false);
}
