/*
 * Answers queries about a device's routing graph and placement grid, and translates between node
 * numbers, gids, coordinates and text names. The routing graph keeps its elements in one array
 * closed by a sentinel record and its fan-out lists in a second array; the reverse lists are built
 * on first use. Place gids run through parallel arrays, each block directly followed by its sites,
 * and most placement lookups rest on that layout. DEV_DEVICE_DATA::add_block creates the layout,
 * and finish must run after the graph and the blocks are there, because it derives the per-tile
 * node index and the element descriptions from them.
 */
#include "suite/dev/dygr.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "h/korvane_check_sys.h"
#include "suite/base/world.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/msg/msg.h"

namespace {

// Marks "no node" and "tile without pins". It has the same bits as DEV_ILLEGAL_GLOBAL_ID, but it
// is a node number, not a gid.
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// Element arrays of live graphs by address, so that an element record finds
// its graph. Process-wide: graphs register when they take their elements and
// leave when they die.
struct GRAPH_REGISTRY {
    // Lookups take the lock shared and changes take it exclusively. The list stays sorted by array
    // address, which the binary search in graph_of depends on.
    std::shared_mutex mutex;
    std::vector<std::pair<const DYGR_ROUTE_ELEMENT*, const DYGR_ROUTE_GRAPH*>> graphs;  // by array begin
};

GRAPH_REGISTRY& registry() {
    // Allocated once and never deleted, so a graph with static lifetime that dies during process
    // exit can still take itself off the list.
    static GRAPH_REGISTRY* r = new GRAPH_REGISTRY();
    return *r;
}

void registry_remove(const DYGR_ROUTE_GRAPH* graph) {
    GRAPH_REGISTRY& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    // Searches by graph and not by array address, so it works after the array has moved and does
    // nothing for a graph that was never registered.
    r.graphs.erase(std::remove_if(r.graphs.begin(), r.graphs.end(), [&](const auto& p) { return p.second == graph; }),
                   r.graphs.end());
}

void registry_add(const DYGR_ROUTE_ELEMENT* begin, const DYGR_ROUTE_GRAPH* graph) {
    GRAPH_REGISTRY& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    // Inserting before the first larger address keeps the list sorted without a separate sort.
    auto it = std::upper_bound(r.graphs.begin(), r.graphs.end(), begin,
                               [](const DYGR_ROUTE_ELEMENT* b, const auto& p) { return b < p.first; });
    r.graphs.insert(it, {begin, graph});
}

// The library's mode, read by every fan-out edge iterator; a world value
// (the reset sets it back to 0) kept outside the slot lookup for speed.
std::atomic<int>& singleton_mode() {
    static std::atomic<int> mode{0};
    return mode;
}

struct RESET_HOOK {
    RESET_HOOK() {
        // Registered while static objects are constructed, so the mode goes back to 0 on every
        // world reset without anyone calling into this code.
        suite::on_world_reset([] { singleton_mode().store(0); });
    }
} s_reset_hook;

// Reads decimal digits from *pos on and leaves *pos at the first character that is not a digit.
// Fails without a digit, so "XY3" is no coordinate, and fails as soon as the value passes 1000000,
// which also keeps the running value far from overflow. After a failure *pos may already have
// moved.
bool parse_uint(const std::string& s, std::size_t* pos, int* value) {
    std::size_t start = *pos;
    long v = 0;
    while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) {
        v = v * 10 + (s[*pos] - '0');
        if (v > 1000000) return false;
        ++*pos;
    }
    *value = static_cast<int>(v);
    return *pos > start;
}

}  // namespace

// ---- elements ----------------------------------------------------------------------

int DYGR_ROUTE_ELEMENT::get_metal_layer_slow_method() const {
    // Elements without a direction and the pin, clock and local kinds count as layer 0. Directed
    // wires of length 4 or less are layer 1, longer ones layer 2.
    if (is_pin() || is_clock() || m_element == DEV_ELEMENT_LOCAL || get_direction() == 0) return 0;
    return m_length <= 4 ? 1 : 2;
}

const DYGR_ROUTE_GRAPH* DYGR_ROUTE_ELEMENT::get_graph() const { return DYGR_ROUTE_GRAPH::graph_of(this); }

std::uint32_t DYGR_ROUTE_ELEMENT::get_node_id() const {
    const DYGR_ROUTE_GRAPH* g = get_graph();
    // The node number is the record's distance from record 0, so it holds only for records inside
    // the graph's own array. A copied element finds no graph and gives NONE.
    return g ? static_cast<std::uint32_t>(this - g->get_dygr_route_element(0)) : NONE;
}

// The next record always exists (the graph keeps a sentinel).
std::uint32_t DYGR_ROUTE_ELEMENT::get_fanout_size() const { return (this + 1)->m_fanout_begin - m_fanout_begin; }

std::uint32_t DYGR_ROUTE_ELEMENT::get_fanout_incl_purely_redundant_edges(std::uint32_t index) const {
    const DYGR_ROUTE_GRAPH* g = get_graph();
    if (g == nullptr) KORVANE_FAIL_IN("SUITE", "element of no routing graph");
    // The index is passed on without a check here; the caller keeps it below get_fanout_size().
    // The result is a routing gid with bit 31 set, not a bare node number.
    const std::uint32_t node = static_cast<std::uint32_t>(this - g->get_dygr_route_element(0));
    return dev_route_gid(DEV_ROUTE_NODE(g->get_fanout_node(node, index))).value();
}

DYGR_ROUTE_FANOUT_ITERATOR DYGR_ROUTE_ELEMENT::begin_real_fanout() const {
    return DYGR_ROUTE_FANOUT_ITERATOR::over_element(this, 0, get_fanout_size());
}

DYGR_ROUTE_FANOUT_ITERATOR DYGR_ROUTE_ELEMENT::end_real_fanout() const {
    // Index and count are equal, so the iterator is made already ended. For an element without
    // fan-out begin_real_fanout gives 0 of 0, which is ended too, and the loop body does not run.
    std::uint32_t n = get_fanout_size();
    return DYGR_ROUTE_FANOUT_ITERATOR::over_element(this, n, n);
}

void DYGR_ROUTE_ELEMENT_UDM_HIER::set_boundary_node(std::uint32_t local_node, std::uint32_t parent_node) {
    m_up[local_node] = parent_node;
}

std::uint32_t DYGR_ROUTE_ELEMENT_UDM_HIER::push_boundary_node_up_hierarchy(std::uint32_t local_node) const {
    auto it = m_up.find(local_node);
    // The answer for a node without a mapping is 0x7FFFFFFF and not NONE, so callers must test for
    // that value. follow_to_node_id uses the same one for an index past its targets.
    return it == m_up.end() ? 0x7FFFFFFFu : it->second;
}

std::uint32_t DYGR::UDM_TEMPLATE_GRAPH_ITER::follow_to_node_id(std::uint32_t index) const {
    return index < m_targets.size() ? m_targets[index] : 0x7FFFFFFFu;
}

DYGR_ROUTE_FANOUT_ITERATOR DYGR_ROUTE_FANOUT_ITERATOR::over_element(const DYGR_ROUTE_ELEMENT* element,
                                                                    std::uint32_t index, std::uint32_t count) {
    return hand_made(DYGR_FANOUT_MODE_ELEMENT, element, index, count, nullptr, 0, 0, nullptr, nullptr);
}

DYGR_ROUTE_FANOUT_ITERATOR DYGR_ROUTE_FANOUT_ITERATOR::hand_made(int mode, const DYGR_ROUTE_ELEMENT* element,
                                                                 std::uint32_t index, std::uint32_t count,
                                                                 const std::int32_t* offsets, std::uint32_t base,
                                                                 std::uint32_t local_node_count,
                                                                 const DYGR_ROUTE_ELEMENT_UDM_HIER* hier,
                                                                 const DYGR::UDM_TEMPLATE_GRAPH_ITER* templ) {
    // Fills every field from the arguments and derives only the end flag. The element, offsets,
    // hierarchy and template are kept as pointers, so they must outlive the iterator. An index at
    // or past the count gives an ended iterator.
    DYGR_ROUTE_FANOUT_ITERATOR it;
    it.m_mode = mode;
    it.m_element = element;
    it.m_index = index;
    it.m_count = count;
    it.m_offsets = offsets;
    it.m_base = base;
    it.m_local_node_count = local_node_count;
    it.m_hier = hier;
    it.m_template = templ;
    it.m_is_end = index >= count;
    return it;
}

DYGR_ROUTE_FANOUT_ITERATOR& DYGR_ROUTE_FANOUT_ITERATOR::operator++() {
    ++m_index;
    if (m_index >= m_count) m_is_end = true;
    return *this;
}

bool DYGR_ROUTE_FANOUT_ITERATOR::operator==(const DYGR_ROUTE_FANOUT_ITERATOR& o) const {
    // Two ended iterators are equal whatever element, index or mode they carry, and an ended one
    // never equals a running one. That lets a loop compare against an end iterator made separately
    // from its begin.
    if (m_is_end || o.m_is_end) return m_is_end == o.m_is_end;
    return m_element == o.m_element && m_index == o.m_index && m_mode == o.m_mode;
}

// ---- graph -------------------------------------------------------------------------

DYGR_ROUTE_GRAPH::~DYGR_ROUTE_GRAPH() { registry_remove(this); }

// Takes over both arrays. The caller passes one record more than there are nodes: 6 records make 5
// nodes and a sentinel. The graph is off the registry while its arrays change and returns under
// its new address at the end, when the node count that graph_of reads is already set.
void DYGR_ROUTE_GRAPH::adopt(std::vector<DYGR_ROUTE_ELEMENT>&& elements, std::vector<std::uint32_t>&& fanout) {
    registry_remove(this);
    m_elements = std::move(elements);
    m_fanout = std::move(fanout);
    m_node_count = m_elements.empty() ? 0 : static_cast<std::uint32_t>(m_elements.size() - 1);
    // An empty input still gets one record, so back() below is valid and the graph has its
    // sentinel.
    if (m_elements.empty()) m_elements.resize(1);
    // Closes the last node's list. Every fan-out size is the difference between a record's start
    // and the next one's, so without this the last node would have a wrong size.
    m_elements.back().m_fanout_begin = static_cast<std::uint32_t>(m_fanout.size());
    registry_add(m_elements.data(), this);
}

const DYGR_ROUTE_GRAPH* DYGR_ROUTE_GRAPH::graph_of(const DYGR_ROUTE_ELEMENT* element) {
    GRAPH_REGISTRY& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    // Finds the first array that begins after the element; the one before it is the only array
    // that can contain it. The final range test rejects addresses in the gap behind that array,
    // and the sentinel as well, because m_node_count does not include it.
    auto it = std::upper_bound(r.graphs.begin(), r.graphs.end(), element,
                               [](const DYGR_ROUTE_ELEMENT* e, const auto& p) { return e < p.first; });
    if (it == r.graphs.begin()) return nullptr;
    --it;
    const DYGR_ROUTE_GRAPH* g = it->second;
    return element < it->first + g->m_node_count ? g : nullptr;
}

void dev_advise_large_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t LARGE = std::uintptr_t{2} << 20;
    // Blocks below 8 MiB are left alone, as they would gain few large pages.
    if (data == nullptr || bytes < 4 * LARGE) return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
    // Only whole 2 MiB pages inside the block are advised: the start is rounded up and the end
    // down. Example: 8 MiB at 0x300000 ends at 0xB00000, so 0x400000 to 0xA00000 is advised, 6
    // MiB. The advice is a hint, so a refusal changes nothing and the result is dropped.
    const std::uintptr_t b = (at + LARGE - 1) & ~(LARGE - 1), e = (at + bytes) & ~(LARGE - 1);
    if (e > b) (void)madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// The transpose of the fan-out lists: counts per target, their running sum,
// then every edge written at its target's cursor. Large graphs count and
// write in parallel (the cursors taken atomically, so a list comes out in
// any order) and then sort each list, which gives the serial build's
// ascending order exactly.
void DYGR_ROUTE_GRAPH::build_fanin() const {
    const std::lock_guard<std::mutex> lock(m_fanin_mutex);
    // Callers test has_fanin() without the lock, so several may arrive together. The first one
    // builds; the others wait for the mutex and leave here.
    if (has_fanin()) return;
    // Isolated: while this thread waits for the others it runs none of
    // its caller's other tasks, one of which may ask for the fan-in too
    // and would wait on this very call.
    tbb::this_task_arena::isolate([this] {
        constexpr std::size_t PARALLEL_EDGES = std::size_t{1} << 18;
        const std::size_t nodes = m_node_count, edges = m_fanout.size();
        const bool parallel = edges >= PARALLEL_EDGES;
        std::vector<std::uint32_t> begin, fanin;
        dev_reserve_large(&begin, nodes + 1);
        dev_reserve_large(&fanin, edges);
        begin.resize(nodes + 1, 0);
        fanin.resize(edges);
        // Each edge is counted one slot above its target, so that the running sum turns the counts
        // into start positions. Example: three nodes with 2, 0 and 1 incoming edges give 0 2 0 1
        // here and 0 2 2 3 after the sum.
        if (parallel) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, edges, std::size_t{1} << 16),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t e = r.begin(); e < r.end(); ++e)
                                      std::atomic_ref<std::uint32_t>(begin[m_fanout[e] + 1])
                                          .fetch_add(1, std::memory_order_relaxed);
                              });
        } else {
            for (std::uint32_t target : m_fanout) ++begin[target + 1];
        }
        for (std::size_t n = 0; n < nodes; ++n) begin[n + 1] += begin[n];
        // begin[t] runs up to the next node's start.
        if (parallel) {
            // begin[t] now serves as the write cursor of target t. The atomic add gives every edge
            // a slot of its own even when two threads reach the same target. Relaxed order is
            // enough, because the results are read only after the loop has joined its threads.
            tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, m_node_count, 1u << 12),
                              [&](const tbb::blocked_range<std::uint32_t>& r) {
                                  for (std::uint32_t src = r.begin(); src < r.end(); ++src)
                                      for (std::uint32_t e = m_elements[src].m_fanout_begin;
                                           e < m_elements[src + 1].m_fanout_begin; ++e)
                                          fanin[std::atomic_ref<std::uint32_t>(begin[m_fanout[e]])
                                                    .fetch_add(1, std::memory_order_relaxed)] = src;
                              });
        } else {
            // Sources in ascending order.
            for (std::uint32_t src = 0; src < m_node_count; ++src)
                for (std::uint32_t e = m_elements[src].m_fanout_begin; e < m_elements[src + 1].m_fanout_begin; ++e)
                    fanin[begin[m_fanout[e]]++] = src;
        }
        // Writing has moved each cursor to the end of its list, which is where the next list
        // starts. Shifting the array up by one restores the starts: 2 2 3 3 becomes 0 2 2 3. It
        // has to run from the top down, or the first value would be copied through the whole
        // array.
        for (std::size_t n = nodes; n > 0; --n) begin[n] = begin[n - 1];
        begin[0] = 0;
        if (parallel)
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nodes, std::size_t{1} << 12),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t n = r.begin(); n < r.end(); ++n)
                                      std::sort(fanin.begin() + begin[n], fanin.begin() + begin[n + 1]);
                              });
        // Compact form of the start positions: one 32-bit base for each group of
        // 2^FANIN_GROUP_BITS nodes and a 16-bit distance from that base for each node, about half
        // the size of 32-bit starts.
        std::vector<std::uint32_t> group((nodes >> FANIN_GROUP_BITS) + 1);
        for (std::size_t g = 0; g < group.size(); ++g) group[g] = begin[g << FANIN_GROUP_BITS];
        bool narrow = true;
        // Runs to n == nodes inclusive, because the end of the last node's list is read as the
        // start of the node after it. A single distance above 65535 rules out the compact form for
        // the whole graph.
        for (std::size_t n = 0; n <= nodes && narrow; ++n)
            narrow = begin[n] - group[n >> FANIN_GROUP_BITS] <= 0xFFFFu;
        if (narrow) {
            std::vector<std::uint16_t> offset;
            dev_reserve_large(&offset, nodes + 1);
            offset.resize(nodes + 1);
            for (std::size_t n = 0; n <= nodes; ++n)
                offset[n] = static_cast<std::uint16_t>(begin[n] - group[n >> FANIN_GROUP_BITS]);
            m_fanin_group.swap(group);
            m_fanin_offset.swap(offset);
        } else {
            // Fallback with full 32-bit starts. Exactly one of the two forms is filled by a build.
            m_fanin_wide.swap(begin);
        }
        m_fanin.swap(fanin);
    });
    // Set last and with release order, so that a thread that reads the flag with acquire order and
    // finds it true also sees the finished arrays.
    m_fanin_built.store(true, std::memory_order_release);
}

// Frees the fan-in arrays; the next fan-in query builds them again. Pointers and spans obtained
// earlier from fanin_begin, fanin_end or get_fanin_ids dangle afterwards, so no reader may still
// be using them.
void DYGR_ROUTE_GRAPH::release_fanin() const {
    const std::lock_guard<std::mutex> lock(m_fanin_mutex);
    m_fanin_built.store(false, std::memory_order_release);
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<std::uint32_t>().swap(m_fanin_group);
    std::vector<std::uint16_t>().swap(m_fanin_offset);
    std::vector<std::uint32_t>().swap(m_fanin_wide);
    std::vector<std::uint32_t>().swap(m_fanin);
}

std::uint32_t DYGR_ROUTE_GRAPH::get_fanin_size(std::uint32_t node) const {
    if (!has_fanin()) build_fanin();
    // The node must be below the node count; its successor's start always exists because the start
    // array has one entry more than there are nodes.
    return fanin_start(node + 1) - fanin_start(node);
}

std::uint32_t DYGR_ROUTE_GRAPH::get_fanin_node(std::uint32_t node, std::uint32_t i) const {
    if (!has_fanin()) build_fanin();
    // Sources of one node are in ascending order, whichever way the lists were built. The index i
    // is not checked and must be below get_fanin_size(node).
    return m_fanin[fanin_start(node) + i];
}

const std::uint32_t* DYGR_ROUTE_GRAPH::fanin_begin(std::uint32_t node) const {
    if (!has_fanin()) build_fanin();
    return m_fanin.data() + fanin_start(node);
}

const std::uint32_t* DYGR_ROUTE_GRAPH::fanin_end(std::uint32_t node) const {
    if (!has_fanin()) build_fanin();
    return m_fanin.data() + fanin_start(node + 1);
}

std::size_t DYGR_ROUTE_GRAPH::get_memory_bytes() const {
    std::size_t bytes =
        m_elements.capacity() * sizeof(DYGR_ROUTE_ELEMENT) + m_fanout.capacity() * sizeof(std::uint32_t);
    // Counts the fan-in only when it is already built, so asking for the memory use does not
    // itself cause the build. Capacities are used instead of sizes, since reserved room takes
    // memory too.
    if (has_fanin())
        bytes += m_fanin_group.capacity() * sizeof(std::uint32_t) + m_fanin_offset.capacity() * sizeof(std::uint16_t) +
                 m_fanin_wide.capacity() * sizeof(std::uint32_t) + m_fanin.capacity() * sizeof(std::uint32_t);
    return bytes;
}

std::uint64_t DYGR_ROUTE_GRAPH::hash() const {
    // Running hash over raw bytes, an xor and a multiply per byte, so the order of the data
    // matters. It covers the node count, the element records with their sentinel and the fan-out
    // array. The fan-in is left out, as it follows from the fan-out and may or may not be built. A
    // change to the record layout changes the hash of an otherwise equal graph.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    mix(&m_node_count, sizeof(m_node_count));
    mix(m_elements.data(), m_elements.size() * sizeof(DYGR_ROUTE_ELEMENT));
    mix(m_fanout.data(), m_fanout.size() * sizeof(std::uint32_t));
    return h;
}

// ---- clock regions -------------------------------------------------------------------

std::vector<DYGR_CLOCK_REGION> DYGR_CLOCK_REGION_INFO::get_clock_region_list(int type) const {
    std::vector<DYGR_CLOCK_REGION> out;
    for (const DYGR_CLOCK_REGION& r : m_data->clock_regions)
        if (r.get_type() == type) out.push_back(r);
    return out;
}

// The first region in table order that has the type and contains the point wins. The answer is the
// region's own index, which need not be its position in the list from get_clock_region_list.
int DYGR_CLOCK_REGION_INFO::find_region(int type, int x, int y) const {
    for (const DYGR_CLOCK_REGION& r : m_data->clock_regions)
        if (r.get_type() == type && r.contains(x, y)) return r.get_index();
    return -1;
}

// ---- route information ---------------------------------------------------------------

DYGR_ROUTE_INFO::~DYGR_ROUTE_INFO() = default;

const DYGR_ROUTE_GRAPH* DYGR_ROUTE_INFO::get_route_graph(int graph_type) const {
    // Type 0 is the only graph kept; other types give null, which callers have to test.
    return graph_type == 0 ? m_data->graph.get() : nullptr;
}

std::uint32_t DYGR_ROUTE_INFO::get_node_count() const { return m_data->graph->get_node_count(); }
int DYGR_ROUTE_INFO::get_nx() const { return m_data->nx; }
int DYGR_ROUTE_INFO::get_ny() const { return m_data->ny; }

DEV_GID DYGR_ROUTE_INFO::get_global_id(int die, std::uint32_t node) const {
    // The model has one die, number 0. Within it node 5 becomes gid 0x80000005, and a node past
    // the end becomes the illegal id.
    if (die != 0) return DEV_ILLEGAL_GLOBAL_ID;
    return get_route_gid(DEV_ROUTE_NODE(node)).value();
}

DEV_ROUTE_GID DYGR_ROUTE_INFO::get_route_gid(DEV_ROUTE_NODE node) const {
    if (node.value() >= m_data->graph->get_node_count()) return DEV_ROUTE_GID(DEV_ILLEGAL_GLOBAL_ID);
    return dev_route_gid(node);
}

std::uint32_t DYGR_ROUTE_INFO::get_node_id(DEV_GID gid) const { return get_route_node(DEV_ROUTE_GID(gid)).value(); }

DEV_ROUTE_NODE DYGR_ROUTE_INFO::get_route_node(DEV_ROUTE_GID gid) const {
    // Strict direction: a place gid or bare node number is refused, although its low bits could
    // name a valid node. lenient_node below is the variant that accepts both.
    if (!dev_is_route_gid(gid.value())) return DEV_ROUTE_NODE(NONE);
    const DEV_ROUTE_NODE node = dev_route_node(gid);
    return node.value() < m_data->graph->get_node_count() ? node : DEV_ROUTE_NODE(NONE);
}

const DYGR_ROUTE_ELEMENT* DYGR_ROUTE_INFO::get_route_element(DEV_GID gid) const {
    const DEV_ROUTE_NODE node = get_route_node(DEV_ROUTE_GID(gid));
    // The pointer refers to the graph's own array, so get_node_id and get_graph work on it. It is
    // valid until the graph takes new elements or dies.
    return node.value() == NONE ? nullptr : m_data->graph->get_dygr_route_element(node.value());
}

DEV_ELEMENT_ENUM DYGR_ROUTE_INFO::get_dev_element_from_gid(DEV_GID gid) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    return e ? e->get_element_enum() : DEV_ELEMENT_INVALID;
}

namespace {
// Node of a gid or bare element number; NONE when out of range.
std::uint32_t lenient_node(const DEV_DEVICE_DATA* d, DEV_GID gid) {
    // Clears bit 31 before the range test, so 5 and 0x80000005 both name node 5. The consequence
    // is that a place gid is read as a node number too, so callers must know which kind they hold.
    if (gid == DEV_ILLEGAL_GLOBAL_ID) return NONE;
    const std::uint32_t node = dev_route_node(DEV_ROUTE_GID(gid)).value();
    return node < d->graph->get_node_count() ? node : NONE;
}
}  // namespace

DYGR_ROUTE_INFO::FANOUT_GID_ITERATOR DYGR_ROUTE_INFO::begin_fanout_gids(DEV_GID gid) const {
    std::uint32_t node = lenient_node(m_data, gid);
    // An unknown gid gives a default-made iterator here and in end_fanout_gids, so both ends of
    // the pair come out alike.
    if (node == NONE) return FANOUT_GID_ITERATOR();
    return FANOUT_GID_ITERATOR(m_data->graph->fanout_begin(node), node, false);
}

DYGR_ROUTE_INFO::FANOUT_GID_ITERATOR DYGR_ROUTE_INFO::end_fanout_gids(DEV_GID gid) const {
    std::uint32_t node = lenient_node(m_data, gid);
    if (node == NONE) return FANOUT_GID_ITERATOR();
    return FANOUT_GID_ITERATOR(m_data->graph->fanout_end(node), node, false);
}

DYGR_ROUTE_INFO::FANIN_GID_ITERATOR DYGR_ROUTE_INFO::begin_fanin_gids(DEV_GID gid) const {
    std::uint32_t node = lenient_node(m_data, gid);
    if (node == NONE) return FANIN_GID_ITERATOR();
    // fanin_begin builds the reverse lists if they are missing, so the first fan-in walk on a
    // graph can take much longer than later ones.
    return FANIN_GID_ITERATOR(m_data->graph->fanin_begin(node), node, true);
}

DYGR_ROUTE_INFO::FANIN_GID_ITERATOR DYGR_ROUTE_INFO::end_fanin_gids(DEV_GID gid) const {
    std::uint32_t node = lenient_node(m_data, gid);
    if (node == NONE) return FANIN_GID_ITERATOR();
    return FANIN_GID_ITERATOR(m_data->graph->fanin_end(node), node, true);
}

int DYGR_ROUTE_INFO::get_top_level_graph_from_edge(DEV_GID from, DEV_GID to, int die) const {
    std::uint32_t a = lenient_node(m_data, from), b = lenient_node(m_data, to);
    if (die != 0 || a == NONE || b == NONE) return DYGR_GRAPH_NONE;
    int ga = dev_element_top_level_graph(m_data->graph->get_dygr_route_element(a)->get_element_enum());
    int gb = dev_element_top_level_graph(m_data->graph->get_dygr_route_element(b)->get_element_enum());
    // Two ends on the same graph give that graph. With different graphs the clock side wins, so an
    // edge between core and clock, in either direction, counts as clock.
    if (ga == gb) return ga;
    if (ga == DYGR_GRAPH_CLOCK || gb == DYGR_GRAPH_CLOCK) return DYGR_GRAPH_CLOCK;
    // A dedicated element meeting a core one: the edge where a pin chain
    // enters or leaves the core fabric.
    return DYGR_GRAPH_CORE;
}

namespace {
const DEV_TILE_TYPE* block_type(const DEV_DEVICE_DATA* d, DEV_GID block, std::uint32_t* tile) {
    // Accepts blocks only: sub number 0xFFFF marks a block entry, so a site's gid gives null, and
    // so does a routing gid. *tile is written only on success.
    if (!dev_is_place_gid(block) || block >= d->gid_count() || d->gid_sub[block] != 0xFFFF) return nullptr;
    *tile = d->tile_index(d->gid_x[block], d->gid_y[block]);
    return &d->tile_types[d->tile_type[*tile]];
}

bool port_type_matches(int wanted, int type) { return wanted == DYGR_PORT_EITHER || wanted == type; }
}  // namespace

DEV_GID DYGR_ROUTE_INFO::get_block_icd_port_gid(DEV_GID block, int port_type, const char* name) const {
    std::uint32_t tile = 0;
    const DEV_TILE_TYPE* type = block_type(m_data, block, &tile);
    // A tile whose block has no pins in the routing graph carries NONE as its first pin and is
    // refused before the addition below could use it.
    if (type == nullptr || name == nullptr || m_data->tile_first_pin[tile] == NONE) return DEV_ILLEGAL_GLOBAL_ID;
    auto it = type->pin_by_name.find(name);
    if (it == type->pin_by_name.end() || !port_type_matches(port_type, type->pins[it->second].port_type))
        return DEV_ILLEGAL_GLOBAL_ID;
    // The pins of a tile are consecutive nodes in the order of the tile type's pin list. With the
    // first pin at node 1000, pin 7 is node 1007 and its gid is 0x800003EF.
    return dev_route_gid(DEV_ROUTE_NODE(m_data->tile_first_pin[tile] + static_cast<std::uint32_t>(it->second))).value();
}

std::vector<std::string> DYGR_ROUTE_INFO::get_block_port_names(DEV_GID block, int port_type) const {
    std::vector<std::string> names;
    std::uint32_t tile = 0;
    const DEV_TILE_TYPE* type = block_type(m_data, block, &tile);
    if (type == nullptr) return names;
    for (const DEV_TILE_PIN& p : type->pins)
        if (port_type_matches(port_type, p.port_type)) names.push_back(p.name);
    return names;
}

// Reverse of get_block_icd_port_gid: the element's position gives the tile, and the distance from
// the tile's first pin gives the entry in the type's pin list. Each output pointer may be null.
// Nothing is written when the answer is false.
bool DYGR_ROUTE_INFO::get_port_info(DEV_GID gid, DEV_GID* block, int* port_type, std::string* name) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    if (e == nullptr || !e->is_pin()) return false;
    std::uint32_t tile = m_data->tile_index(e->get_x(), e->get_y());
    std::uint32_t first = m_data->tile_first_pin[tile];
    if (first == NONE) return false;
    const DEV_TILE_TYPE& type = m_data->tile_types[m_data->tile_type[tile]];
    const std::uint32_t node = dev_route_node(DEV_ROUTE_GID(gid)).value();
    // Guards the index into the pin list: a pin element at this tile whose node lies outside the
    // tile's pin range is not one of the block's ports.
    if (node < first || node >= first + type.pins.size()) return false;
    const DEV_TILE_PIN& pin = type.pins[node - first];
    if (block) *block = m_data->tile_block[tile];
    if (port_type) *port_type = pin.port_type;
    if (name) *name = pin.name;
    return true;
}

bool DYGR_ROUTE_INFO::get_port_name(DEV_GID gid, std::string* name) const {
    std::string pin;
    if (!get_port_info(gid, nullptr, nullptr, &pin)) return false;
    // Gives the name in upper case, while get_port_info and get_block_port_names return it as the
    // tile type spells it.
    for (char& c : pin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name) *name = std::move(pin);
    return true;
}

DEV_GID DYGR_ROUTE_INFO::get_blc_place_block_gid(DEV_GID gid) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    if (e == nullptr || !m_data->in_grid(e->get_x(), e->get_y())) return DEV_ILLEGAL_GLOBAL_ID;
    // The block that covers the element's tile. For a block larger than one tile this can be a
    // block whose own position is another tile.
    return m_data->tile_block[m_data->tile_index(e->get_x(), e->get_y())];
}

namespace {
// A wire's prefix gives its axis and the length of its kind: a wire
// shortened at the edge of the grid keeps its kind's name.
std::string route_prefix(const DEV_DEVICE_DATA& d, const DYGR_ROUTE_ELEMENT& e) {
    const DEV_ELEMENT_VOCABULARY_ENTRY* v = dev_vocabulary_find(e.get_element_enum());
    if (v && v->role == DEV_ELEMENT_ROLE::WIRE) {
        int dir = e.get_direction();
        bool horizontal = dir == DYGR_DIRECTION_LEFT || dir == DYGR_DIRECTION_RIGHT;
        // The element's own length is only the fallback for a kind missing from the table.
        // Example: a kind entered under length 6 that spans 3 tiles at the grid edge is still
        // named with 6.
        int length = e.get_length();
        for (const auto& [l, kind] : horizontal ? d.h_wire_by_length : d.v_wire_by_length)
            if (kind == e.get_element_enum()) length = l;
        return (horizontal ? "R" : "C") + std::to_string(length);
    }
    return dev_element_name(e.get_element_enum());
}
}  // namespace

std::string DYGR_ROUTE_INFO::get_name(DEV_GID gid) const {
    // Place gids are passed to the placement names. Routing names have the form R4_X10_Y5_N0_I12,
    // with an underscore before every part, and parse_route_name reads exactly this form back.
    if (dev_is_place_gid(gid)) return DYGR_PLACE_INFO(m_data).get_name(gid);
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    if (e == nullptr) return std::string();
    return route_prefix(*m_data, *e) + "_X" + std::to_string(e->get_x()) + "_Y" + std::to_string(e->get_y()) + "_N" +
           std::to_string(e->get_z()) + "_I" + std::to_string(e->get_index());
}

DEV_GID DYGR_ROUTE_INFO::find_gid(const std::string& name) const {
    DEV_LOCATION_PARSE parse;
    // Kind 1 is a single location and kind 2 a box, which has no gid. Since the parser accepts
    // placement text as well, the result can be a place gid.
    if (!dev_parse_location_text(*m_data, name, &parse) || parse.kind != 1) return DEV_ILLEGAL_GLOBAL_ID;
    return parse.gid;
}

DEV_GID DYGR_ROUTE_INFO::get_gid(DEV_ELEMENT_ENUM element, int x, int y, int z, int index) const {
    if (!m_data->in_grid(x, y)) return DEV_ILLEGAL_GLOBAL_ID;
    std::uint32_t t = m_data->tile_index(x, y);
    const DYGR_ROUTE_GRAPH& g = *m_data->graph;
    // Walks only the nodes of one tile, using the index made by DEV_DEVICE_DATA::finish, so finish
    // must have run. An empty tile_order means the nodes already lie grouped by tile and k is the
    // node itself; otherwise k is a position in tile_order.
    for (std::uint32_t k = m_data->tile_first_node[t]; k < m_data->tile_first_node[t + 1]; ++k) {
        std::uint32_t node = m_data->tile_order.empty() ? k : m_data->tile_order[k];
        const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(node);
        if (e->m_element == element && e->get_z() == z && e->get_index() == index)
            return dev_route_gid(DEV_ROUTE_NODE(node)).value();
    }
    return DEV_ILLEGAL_GLOBAL_ID;
}

const std::vector<DEV_GID>& DYGR_ROUTE_INFO::gids(DEV_ELEMENT_ENUM element) const {
    // The list for a kind is made by one pass over the graph at the first request and then kept.
    // The caller's reference stays valid after the lock is released, because each list sits in its
    // own allocation and is not changed once filled.
    std::lock_guard<std::mutex> lock(m_gids_mutex);
    auto& slot = m_gids_by_element[element];
    if (!slot) {
        slot = std::make_unique<std::vector<DEV_GID>>();
        // The counts come from DEV_DEVICE_DATA::finish and serve only to reserve room; the list is
        // right without them.
        if (element < m_data->element_count.size()) slot->reserve(m_data->element_count[element]);
        const DYGR_ROUTE_GRAPH& g = *m_data->graph;
        for (std::uint32_t n = 0; n < g.get_node_count(); ++n)
            if (g.get_dygr_route_element(n)->m_element == element)
                slot->push_back(dev_route_gid(DEV_ROUTE_NODE(n)).value());
    }
    return *slot;
}

std::uint32_t DYGR_ROUTE_INFO::get_element_count(DEV_ELEMENT_ENUM element) const {
    return element < m_data->element_count.size() ? m_data->element_count[element] : 0;
}

bool DYGR_ROUTE_INFO::is_velp_capable(DEV_GID gid) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    return e != nullptr && e->is_velp_capable();
}

bool DYGR_ROUTE_INFO::is_pulse_capable(DEV_GID gid) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    return e != nullptr && e->is_pulse_capable();
}

// The pulse mux of the LAB that drives the element (its mux location).
DEV_GID DYGR_ROUTE_INFO::get_velp_clock_mux_gid(DEV_GID gid) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    if (e == nullptr || !e->is_velp_capable()) return DEV_ILLEGAL_GLOBAL_ID;
    // The stored position of a wire is its low end. A wire running left or down is driven from its
    // far end, so the length is added: a left wire at X10 with length 4 has its mux at X14. Wires
    // running right or up are driven at the stored position.
    int x = e->get_x(), y = e->get_y();
    if (e->get_direction() == DYGR_DIRECTION_LEFT) x += e->get_length();
    if (e->get_direction() == DYGR_DIRECTION_DOWN) y += e->get_length();
    return get_gid(DEV_ELEMENT_PULSE_MUX, x, y, 0, 0);
}

int DYGR_ROUTE_INFO::get_delay_ps(DEV_GID gid, int corner) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    if (e == nullptr) return 0;
    // The sector clock muxes and the clock-pulse block's pins add no delay:
    // their element delay takes back the switch delay that every element of
    // a path pays, so element and switch together are none.
    const DEV_ELEMENT_ENUM kind = e->get_element_enum();
    if (kind == DEV_ELEMENT_SCLKMUX_RE || kind == DEV_ELEMENT_CLK_PULSE_INPUT || kind == DEV_ELEMENT_CLK_PULSE_OUTPUT)
        return -get_switch_delay_ps(corner);
    // A delay class without a row, or a corner outside the row, gives 0, which looks the same as a
    // true zero delay.
    if (e->get_delay_class() >= static_cast<int>(m_data->delay_ps.size())) return 0;
    const std::vector<int>& row = m_data->delay_ps[e->get_delay_class()];
    return corner >= 0 && corner < static_cast<int>(row.size()) ? row[corner] : 0;
}

int DYGR_ROUTE_INFO::get_switch_delay_ps(int corner) const {
    return corner >= 0 && corner < static_cast<int>(m_data->switch_ps.size()) ? m_data->switch_ps[corner] : 0;
}

// ---- place information ------------------------------------------------------------------

int DYGR_PLACE_INFO::get_nx() const { return m_data->nx; }
int DYGR_PLACE_INFO::get_ny() const { return m_data->ny; }
std::uint32_t DYGR_PLACE_INFO::get_gid_count() const { return m_data->gid_count(); }

DEV_GID DYGR_PLACE_INFO::get_block_at(int x, int y) const {
    // For a block that covers several tiles every covered tile can name it. Functions that need
    // the block's own position compare gid_x and gid_y afterwards.
    return m_data->in_grid(x, y) ? m_data->tile_block[m_data->tile_index(x, y)] : DEV_ILLEGAL_GLOBAL_ID;
}

std::vector<DEV_GID> DYGR_PLACE_INFO::get_block_ids(int x, int y) const {
    std::vector<DEV_GID> ids;
    DEV_GID b = get_block_at(x, y);
    if (b == DEV_ILLEGAL_GLOBAL_ID) return ids;
    ids.push_back(b);
    // Sites are listed only at the block's own position, so a walk over all tiles meets each site
    // once. The loop relies on the sites following their block directly and stops at the next
    // block entry. Example: a block at gid 100 with 3 sites gives 100, 101, 102 and 103.
    if (m_data->gid_x[b] == x && m_data->gid_y[b] == y)
        for (DEV_GID s = b + 1; s < m_data->gid_count() && m_data->gid_block[s] == b && m_data->gid_sub[s] != 0xFFFF;
             ++s)
            ids.push_back(s);
    return ids;
}

bool DYGR_PLACE_INFO::is_block(DEV_GID gid) const {
    return gid < m_data->gid_count() && m_data->gid_sub[gid] == 0xFFFF;
}

DEV_GID DYGR_PLACE_INFO::get_block_gid(DEV_GID gid) const {
    // A block entry holds its own gid here, so the call works for blocks and sites alike.
    return gid < m_data->gid_count() ? m_data->gid_block[gid] : DEV_ILLEGAL_GLOBAL_ID;
}

DEV_ELEMENT_ENUM DYGR_PLACE_INFO::get_element(DEV_GID gid) const {
    return gid < m_data->gid_count() ? static_cast<DEV_ELEMENT_ENUM>(m_data->gid_element[gid]) : DEV_ELEMENT_INVALID;
}

int DYGR_PLACE_INFO::get_x(DEV_GID gid) const { return gid < m_data->gid_count() ? m_data->gid_x[gid] : -1; }
int DYGR_PLACE_INFO::get_y(DEV_GID gid) const { return gid < m_data->gid_count() ? m_data->gid_y[gid] : -1; }
int DYGR_PLACE_INFO::get_sub(DEV_GID gid) const {
    // Both an unknown gid and a block give -1; is_block tells the two apart.
    if (gid >= m_data->gid_count() || m_data->gid_sub[gid] == 0xFFFF) return -1;
    return m_data->gid_sub[gid];
}

bool DYGR_PLACE_INFO::get_location(DEV_GID gid, DEV_LOCATION* location) const {
    // An unknown gid leaves *location as it was. A block is given sub -1, which get_gid takes as a
    // request for the block itself.
    if (gid >= m_data->gid_count()) return false;
    *location = DEV_LOCATION(get_x(gid), get_y(gid), get_sub(gid));
    return true;
}

DYGR_PLACE_LOCATION DYGR_PLACE_INFO::get_location_object(DEV_GID gid) const {
    // The object refers back to this place information and reads through it on each call, so it
    // must not outlive it.
    return gid < m_data->gid_count() ? DYGR_PLACE_LOCATION(this, gid) : DYGR_PLACE_LOCATION();
}

int DYGR_PLACE_LOCATION::get_x() const { return is_valid() ? m_place->get_x(m_gid) : -1; }
int DYGR_PLACE_LOCATION::get_y() const { return is_valid() ? m_place->get_y(m_gid) : -1; }
int DYGR_PLACE_LOCATION::get_z() const { return is_valid() ? m_place->get_sub(m_gid) : -1; }
DEV_ELEMENT_ENUM DYGR_PLACE_LOCATION::get_element() const {
    return is_valid() ? m_place->get_element(m_gid) : DEV_ELEMENT_INVALID;
}
DYGR_PLACE_LOCATION DYGR_PLACE_LOCATION::get_parent() const {
    // Blocks are the top level and have no parent; they get the same default object as an invalid
    // location.
    if (!is_valid() || m_place->is_block(m_gid)) return DYGR_PLACE_LOCATION();
    return m_place->get_location_object(m_place->get_block_gid(m_gid));
}
DEV_PHYS_IMPL_ENUM DYGR_PLACE_LOCATION::get_phys_impl() const {
    if (!is_valid()) return DEV_PHYS_IMPL_NONE;
    const DEV_TILE_TYPE& type = m_place->data()->type_at(get_x(), get_y());
    if (m_place->is_block(m_gid)) return type.block_impl;
    // A site reports either VELP or no implementation. The mode of the surrounding block has to be
    // asked of the parent.
    return type.is_velp_site(static_cast<std::size_t>(get_z())) ? DEV_PHYS_IMPL_VELP : DEV_PHYS_IMPL_NONE;
}
bool DYGR_PLACE_LOCATION::can_hold(DEV_ELEMENT_ENUM kind, int sub, bool flag) const {
    (void)sub;
    (void)flag;
    // A site holds only its own element kind. A block holds a kind if its type has at least one
    // such site anywhere, whether or not that site is in use.
    if (!is_valid()) return false;
    if (!m_place->is_block(m_gid)) return get_element() == kind;
    const DEV_TILE_TYPE& type = m_place->data()->type_at(get_x(), get_y());
    return std::find(type.site_elements.begin(), type.site_elements.end(), kind) != type.site_elements.end();
}

const std::string& DYGR_PLACE_INFO::get_block_type_name(DEV_GID gid) const {
    // The function returns a reference, so the empty answer needs an object that lives on after
    // the call.
    static const std::string none;
    DEV_GID b = get_block_gid(gid);
    if (b == DEV_ILLEGAL_GLOBAL_ID) return none;
    return m_data->type_at(m_data->gid_x[b], m_data->gid_y[b]).name;
}

int DYGR_PLACE_INFO::get_sub_count(DEV_GID block) const {
    if (!is_block(block)) return 0;
    return static_cast<int>(m_data->type_at(m_data->gid_x[block], m_data->gid_y[block]).site_elements.size());
}

DEV_GID DYGR_PLACE_INFO::get_site_gid(int x, int y, int sub) const {
    DEV_GID b = get_block_at(x, y);
    // Only the block's own position is accepted. At another tile of a large block the same site
    // would otherwise be reachable under several coordinates.
    if (b == DEV_ILLEGAL_GLOBAL_ID || m_data->gid_x[b] != x || m_data->gid_y[b] != y) return DEV_ILLEGAL_GLOBAL_ID;
    if (sub < 0 || sub >= get_sub_count(b)) return DEV_ILLEGAL_GLOBAL_ID;
    // Site 0 follows the block entry directly, so sub 3 of block 200 is gid 204.
    return b + 1 + static_cast<DEV_GID>(sub);
}

DEV_GID DYGR_PLACE_INFO::get_gid(DEV_ELEMENT_ENUM element, int x, int y, int z) const {
    DEV_GID b = get_block_at(x, y);
    if (b == DEV_ILLEGAL_GLOBAL_ID || m_data->gid_x[b] != x || m_data->gid_y[b] != y) return DEV_ILLEGAL_GLOBAL_ID;
    // Sites are tried before the block. DEV_ELEMENT_INVALID matches any site kind but does not
    // stand in for a block's kind. The block itself answers to its own kind at z of 0 or below, so
    // z -1 reaches it directly, and z 0 reaches it when site 0 is of another kind.
    DEV_GID site = get_site_gid(x, y, z);
    if (site != DEV_ILLEGAL_GLOBAL_ID && (element == DEV_ELEMENT_INVALID || m_data->gid_element[site] == element))
        return site;
    if (m_data->gid_element[b] == element && z <= 0) return b;
    return DEV_ILLEGAL_GLOBAL_ID;
}

std::string DYGR_PLACE_INFO::get_name(DEV_GID gid) const {
    if (gid >= m_data->gid_count()) return std::string();
    // Placement names join the coordinates without underscores, as in X3Y4 or X3Y4N5, which sets
    // them apart from routing names. A block is named by its tile type, a site by its element
    // kind.
    std::string xy = "_X" + std::to_string(m_data->gid_x[gid]) + "Y" + std::to_string(m_data->gid_y[gid]);
    if (m_data->gid_sub[gid] == 0xFFFF) return get_block_type_name(gid) + xy;
    return std::string(dev_element_name(static_cast<DEV_ELEMENT_ENUM>(m_data->gid_element[gid]))) + xy + "N" +
           std::to_string(m_data->gid_sub[gid]);
}

std::vector<DEV_GID> DYGR_PLACE_INFO::gids(DEV_ELEMENT_ENUM element) const {
    std::vector<DEV_GID> out;
    // Scans every place gid on each call and keeps nothing, unlike the routing version, so callers
    // in a loop should hold on to the result.
    for (DEV_GID g = 0; g < m_data->gid_count(); ++g)
        if (m_data->gid_element[g] == element) out.push_back(g);
    return out;
}

int DYGR_PLACE_INFO::get_int_property(DEV_GID gid, int property) const {
    // Property 162 is the only one answered, and only for sites: the index of the pad whose range
    // of sites contains this one.
    if (property != 162 || gid >= m_data->gid_count() || m_data->gid_sub[gid] == 0xFFFF) return -1;
    const DEV_TILE_TYPE& type = m_data->type_at(m_data->gid_x[gid], m_data->gid_y[gid]);
    int sub = m_data->gid_sub[gid] - type.pad_first;
    if (type.pad_count == 0 || sub < 0 || sub >= type.pad_count * type.pad_stride) return -1;
    // Each pad owns pad_stride consecutive sites starting at pad_first. With first 2, stride 3 and
    // 4 pads the range is sub 2 to 13, and sub 8 gives (8 - 2) / 3 = pad 2.
    return sub / type.pad_stride;
}

// ---- die ---------------------------------------------------------------------------------

DYGR_DIE_INFO::DYGR_DIE_INFO(const DEV_DEVICE_DATA* data, DEV_DIE_INFO* die)
    : m_data(data),
      m_route(std::make_unique<DYGR_ROUTE_INFO>(data)),
      m_place(std::make_unique<DYGR_PLACE_INFO>(data)),
      m_die(die) {}

// ---- element lists and descriptions for the final placement checks ----

std::span<const std::uint32_t> DYGR_DIE_INFO::get_fanout_ids(DEV_GID gid) const {
    const std::uint32_t node = lenient_node(m_data, gid);
    if (node == NONE) return {};
    // The span looks straight into the graph's array and holds node numbers, not gids. It is valid
    // as long as the graph keeps that array.
    return {m_data->graph->fanout_begin(node), m_data->graph->fanout_end(node)};
}

std::span<const std::uint32_t> DYGR_DIE_INFO::get_fanin_ids(DEV_GID gid) const {
    const std::uint32_t node = lenient_node(m_data, gid);
    if (node == NONE) return {};
    // Asking for the begin builds the reverse lists when needed. The span does not survive
    // release_fanin.
    return {m_data->graph->fanin_begin(node), m_data->graph->fanin_end(node)};
}

const DEV_ELEMENT_DESC* DYGR_DIE_INFO::get_element_desc(DEV_GID gid) const {
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID;
    // The illegal id counts as neither case: it is no routing gid and lies past the place range,
    // so it ends as an invalid element and a null description.
    if (dev_is_route_gid(gid)) element = m_route->get_dev_element_from_gid(gid);
    else if (gid < m_data->gid_count()) element = static_cast<DEV_ELEMENT_ENUM>(m_data->gid_element[gid]);
    return element == DEV_ELEMENT_INVALID ? nullptr : DEV_BASIC_INFO(m_data).get_element_by_enum(element);
}

// ---- end of element lists and descriptions ----

std::string DYGR_DIE_INFO::get_alternative_name(DEV_GID gid) const {
    return dev_is_place_gid(gid) ? m_place->get_name(gid) : m_route->get_name(gid);
}

bool DYGR_DIE_INFO::parse_location(const std::string& text, DEV_LOCATION* location,
                                   DEV_ELEMENT_DESC* element) const {
    DEV_LOCATION_PARSE parse;
    if (m_die == nullptr || !m_die->parse_location(text, &parse) || parse.kind != 1) return false;
    // Routing names parse as single locations too, so the gid must be tested as well as the kind.
    // Coordinates of a tile where no block begins can come without a gid and are refused here.
    if (parse.gid == DEV_ILLEGAL_GLOBAL_ID || !dev_is_place_gid(parse.gid)) return false;
    *location = DEV_LOCATION(m_place->get_x(parse.gid), m_place->get_y(parse.gid), m_place->get_sub(parse.gid));
    *element = DEV_ELEMENT_DESC(m_place->get_element(parse.gid));
    return true;
}

DEV_GID DYGR_DIE_INFO::get_gid(const DEV_LOCATION& location, const DEV_ELEMENT_DESC& element) const {
    return m_place->get_gid(element.get_element_enum(), location.get_x(), location.get_y(), location.get_sub());
}

void DYGR_BLACKLISTING_LOADER::setup_blacklisting(DYGR_DIE_INFO* die) {
    if (die == nullptr) return;
    auto b = std::make_unique<DYGR_BLACKLISTING>();
    std::string text;
    if (suite::cfg_lookup("suite_blacklist_gids", &text)) {
        // Separators become blanks because strtoull skips leading blanks by itself, so the loop
        // below needs no separator handling.
        for (char& c : text)
            if (c == ',' || c == ';') c = ' ';
        const char* p = text.c_str();
        char* end = nullptr;
        for (;;) {
            // Base 0 accepts decimal and 0x numbers, and reads a leading 0 as octal.
            unsigned long long v = std::strtoull(p, &end, 0);
            // No progress means the end of the text or something that is not a number, and reading
            // stops there. Example: "12;0x80000005,abc,7" adds the first two gids and does not
            // reach the 7.
            if (end == p) break;
            b->add(static_cast<DEV_GID>(v));
            p = end;
        }
    }
    // Gids set on the die itself are added to those from the configuration. The finished list is
    // handed over in one step, so the die never holds a half-filled one.
    for (DEV_GID g : die->extra_blacklist()) b->add(g);
    die->set_blacklisting(std::move(b));
}

int DYGR_SINGLETON_MANAGER::get_mode() { return singleton_mode().load(std::memory_order_relaxed); }
void DYGR_SINGLETON_MANAGER::set_mode(int mode) { singleton_mode().store(mode); }

// ---- device data -------------------------------------------------------------------------

std::vector<int> DEV_TILE_TYPE::pins_serving(int sub, DEV_SITE_PORT port) const {
    std::vector<int> out;
    // Pins come in the order of the service table, while sites_served sorts its result. Neither
    // removes duplicates.
    for (const DEV_PIN_SERVICE& s : services)
        if (s.sub == sub && s.port == port) out.push_back(s.pin);
    return out;
}

std::vector<int> DEV_TILE_TYPE::sites_served(int pin, DEV_SITE_PORT port) const {
    std::vector<int> out;
    for (const DEV_PIN_SERVICE& s : services)
        if (s.pin == pin && s.port == port) out.push_back(s.sub);
    std::sort(out.begin(), out.end());
    return out;
}

bool DEV_TILE_TYPE::is_block_link(int from_sub, int to_sub, DEV_SITE_PORT port) const {
    for (const DEV_BLOCK_LINK& l : links)
        if (l.from_sub == from_sub && l.to_sub == to_sub && l.port == port) return true;
    return false;
}

DEV_GID DEV_DEVICE_DATA::add_block(int x, int y) {
    const std::uint32_t t = tile_index(x, y);
    const DEV_TILE_TYPE& type = tile_types[tile_type[t]];
    // The next free gid, read before anything is appended. The tile's type has to be set before
    // this call, because it decides which sites and pads follow.
    const DEV_GID block = gid_count();
    tile_block[t] = block;
    // The five arrays are indexed by the same gid, so each entry must be appended to all of them
    // together.
    auto add = [&](std::uint16_t sub, DEV_ELEMENT_ENUM e) {
        gid_x.push_back(static_cast<std::uint16_t>(x));
        gid_y.push_back(static_cast<std::uint16_t>(y));
        gid_sub.push_back(sub);
        gid_element.push_back(e);
        gid_block.push_back(block);
    };
    // The block entry goes first and its sites follow in sub order without a gap. get_site_gid and
    // get_block_ids compute with this order.
    add(0xFFFF, type.block_element);
    for (std::size_t sub = 0; sub < type.site_elements.size(); ++sub)
        add(static_cast<std::uint16_t>(sub), type.site_elements[sub]);
    if (type.pad_count > 0) {
        // Number of the grid edge: 1 for column 0, 2 for the last column, 3 for the last row, 4
        // for row 0, and 0 inside. Columns are tested first, so the corner at (0, 0) counts as
        // edge 1.
        const int edge = x == 0 ? 1 : x == nx - 1 ? 2 : y == ny - 1 ? 3 : y == 0 ? 4 : 0;
        tile_first_pad[t] = static_cast<std::uint32_t>(pads.size());
        // A pad is tied to the first site of its stride. With block 500, pad_first 2 and stride 3,
        // pad 1 gets gid 500 + 1 + 5 = 506.
        for (int p = 0; p < type.pad_count; ++p)
            pads.emplace_back(block + 1 + static_cast<DEV_GID>(type.pad_first + p * type.pad_stride), x, y, p, edge);
    }
    return block;
}

void DEV_DEVICE_DATA::finish() {
    const DYGR_ROUTE_GRAPH& g = *graph;
    std::uint32_t n = g.get_node_count();
    // Counts that are already present are trusted and kept; they are taken from the graph only
    // when the array is empty.
    if (element_count.empty()) {
        element_count.assign(DEV_ELEMENT_MAX + 1, 0);
        for (std::uint32_t i = 0; i < n; ++i) ++element_count[g.get_dygr_route_element(i)->m_element];
    }
    // Tile lookup: elements grouped by tile, else a tile order.
    std::size_t tiles = static_cast<std::size_t>(nx) * ny;
    // first[t] becomes the position where tile t's nodes begin, with one extra entry to close the
    // last tile. Counting one slot higher and then summing gives the starts, as in build_fanin.
    std::vector<std::uint32_t> first(tiles + 1, 0);
    bool grouped = true;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(i);
        std::uint32_t t = in_grid(e->get_x(), e->get_y()) ? tile_index(e->get_x(), e->get_y()) : 0;
        // The nodes count as grouped when their tile numbers never decrease. An element outside
        // the grid is filed under tile 0, here and in the second pass, which must use the same
        // rule for the positions to fit.
        if (t < last) grouped = false;
        last = t;
        ++first[t + 1];
    }
    for (std::size_t t = 0; t < tiles; ++t) first[t + 1] += first[t];
    tile_order.clear();
    if (!grouped) {
        // A copy of the starts serves as write cursors, so first itself stays intact. Example:
        // nodes in tiles 1, 0, 1 give starts 0 1 3 and the order 1 0 2. Nodes of one tile keep
        // their ascending order.
        std::vector<std::uint32_t> pos(first.begin(), first.end() - 1);
        tile_order.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(i);
            std::uint32_t t = in_grid(e->get_x(), e->get_y()) ? tile_index(e->get_x(), e->get_y()) : 0;
            tile_order[pos[t]++] = i;
        }
    }
    tile_first_node.swap(first);

    // Descriptions of the elements present: sites and blocks, routing kinds.
    std::map<DEV_ELEMENT_ENUM, int> sites;
    // Collects every kind that occurs as a block, a site or a routing element, since each of them
    // gets one description below.
    std::set<DEV_ELEMENT_ENUM> present;
    for (std::uint32_t gid = 0; gid < gid_count(); ++gid) {
        auto e = static_cast<DEV_ELEMENT_ENUM>(gid_element[gid]);
        present.insert(e);
        if (gid_sub[gid] != 0xFFFF) ++sites[e];
        // Datum 1 of the DSP block is the number of its blocks.
        else if (e == DEV_ELEMENT_DSP) ++sites[e];
    }
    for (std::size_t e = 1; e < element_count.size(); ++e)
        if (element_count[e] != 0) present.insert(static_cast<DEV_ELEMENT_ENUM>(e));
    // Element 264 (the DSP capacity in usage estimates) has data but no site
    // or element of its own.
    if (element_data.count(static_cast<DEV_ELEMENT_ENUM>(264)) != 0) present.insert(static_cast<DEV_ELEMENT_ENUM>(264));
    present.erase(DEV_ELEMENT_INVALID);
    std::map<DEV_ELEMENT_ENUM, int> fanout_limit;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto e = static_cast<DEV_ELEMENT_ENUM>(g.get_dygr_route_element(i)->m_element);
        int& limit = fanout_limit[e];
        // The largest fan-out seen in the graph becomes the limit of the kind, so no existing
        // element exceeds it.
        limit = std::max(limit, static_cast<int>(g.get_fanout_size(i)));
    }
    // Applied after the measuring loop so that the fixed limit replaces the measured one, and only
    // if the graph has such elements.
    if (fanout_limit.count(DEV_ELEMENT_LAB_RE)) fanout_limit[DEV_ELEMENT_LAB_RE] = DEV_LAB_RE_FANOUT_LIMIT;
    element_descs.clear();
    // -1 marks a kind that has no description. The other entries are positions in element_descs,
    // so both have to be rebuilt together.
    element_desc_index.assign(DEV_ELEMENT_MAX + 1, -1);
    for (DEV_ELEMENT_ENUM e : present) {
        DEV_ELEMENT_DESC desc(e);
        if (sites.count(e)) desc.set_int_data(1, sites[e]);
        if (fanout_limit.count(e)) desc.set_int_data(DEV_ELEMENT_DATUM_FANOUT_LIMIT, fanout_limit[e]);
        // The device's own data comes last and so can replace the site count and fan-out limit set
        // just above.
        auto it = element_data.find(e);
        if (it != element_data.end())
            for (auto [k, v] : it->second) desc.set_int_data(k, v);
        element_desc_index[e] = static_cast<std::int16_t>(element_descs.size());
        element_descs.push_back(desc);
    }
}

// ---- names ---------------------------------------------------------------------------------

namespace {

// "X<x>Y<y>" followed optionally by "N<n>" or "X<x>Y<y>"; the whole text.
struct XY_FORM {
    // -1 means the part did not occur in the text; a parsed number is never negative, so 0 remains
    // a real value.
    int x1 = -1, y1 = -1, n = -1, x2 = -1, y2 = -1;
    bool box = false;
};

bool parse_xy_form(const std::string& s, std::size_t pos, XY_FORM* f) {
    if (pos >= s.size() || s[pos] != 'X') return false;
    ++pos;
    if (!parse_uint(s, &pos, &f->x1) || pos >= s.size() || s[pos] != 'Y') return false;
    ++pos;
    if (!parse_uint(s, &pos, &f->y1)) return false;
    // Plain coordinates end here. After this an N part gives a site and a second X part a box, and
    // in both cases nothing may follow. The letters are compared in upper case only, so the caller
    // converts the text first.
    if (pos == s.size()) return true;
    if (s[pos] == 'N') {
        ++pos;
        return parse_uint(s, &pos, &f->n) && pos == s.size();
    }
    if (s[pos] == 'X') {
        ++pos;
        if (!parse_uint(s, &pos, &f->x2) || pos >= s.size() || s[pos] != 'Y') return false;
        ++pos;
        f->box = true;
        return parse_uint(s, &pos, &f->y2) && pos == s.size();
    }
    return false;
}

// "<PREFIX>_X<x>_Y<y>_N<z>_I<i>".
bool parse_route_name(const DEV_DEVICE_DATA& d, const std::string& s, DEV_LOCATION_PARSE* parse) {
    int values[4];
    const char letters[4] = {'X', 'Y', 'N', 'I'};
    std::size_t end = s.size();
    // Reads the four parts from the end backwards, because the prefix may contain underscores
    // itself, as in LAB_RE_X1_Y2_N0_I3. Whatever is left in front of the X part is the prefix, and
    // it must not be empty.
    for (int k = 3; k >= 0; --k) {
        std::size_t us = s.rfind('_', end - 1);
        if (us == std::string::npos || us + 2 > end || s[us + 1] != letters[k]) return false;
        std::size_t pos = us + 2;
        if (!parse_uint(s, &pos, &values[k]) || pos != end) return false;
        end = us;
        if (end == 0) return false;
    }
    std::string prefix = s.substr(0, end);
    DEV_ELEMENT_ENUM kind = DEV_ELEMENT_INVALID;
    // R or C followed by digits alone is a wire of that length. A name such as RAM_RE also begins
    // with R but fails the digit test and is looked up as an element name.
    if ((prefix[0] == 'R' || prefix[0] == 'C') && prefix.size() > 1 &&
        std::all_of(prefix.begin() + 1, prefix.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const auto& table = prefix[0] == 'R' ? d.h_wire_by_length : d.v_wire_by_length;
        auto it = table.find(std::atoi(prefix.c_str() + 1));
        if (it == table.end()) return false;
        kind = it->second;
    } else {
        kind = dev_element_by_name(prefix.c_str());
        if (kind == DEV_ELEMENT_INVALID) return false;
    }
    DEV_GID gid = DYGR_ROUTE_INFO(&d).get_gid(kind, values[0], values[1], values[2], values[3]);
    if (gid == DEV_ILLEGAL_GLOBAL_ID) return false;
    // A wire's prefix also carries its axis and length.
    if (prefix[0] == 'R' || prefix[0] == 'C') {
        const DYGR_ROUTE_ELEMENT* e = d.graph->get_dygr_route_element(dev_route_node(DEV_ROUTE_GID(gid)).value());
        // Builds the name of the element found and compares, so a name is accepted only if
        // get_name would print the same prefix for it.
        if (route_prefix(d, *e) != prefix) return false;
    }
    parse->kind = 1;
    parse->first = DEV_LOCATION(values[0], values[1], values[2]);
    parse->element = kind;
    parse->gid = gid;
    return true;
}

}  // namespace

bool dev_parse_location_text(const DEV_DEVICE_DATA& d, const std::string& text, DEV_LOCATION_PARSE* parse) {
    *parse = DEV_LOCATION_PARSE();
    // Works on a copy without blanks and in upper case, so "x3 y4" reads like "X3Y4". Every
    // comparison below is therefore made against upper-case text.
    std::string s;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (s.empty()) return false;
    DYGR_PLACE_INFO place(&d);
    XY_FORM f;
    // Three forms are tried in turn: bare coordinates, then routing names, then a block or site
    // name with a prefix. Text that reads as bare coordinates is decided here, even when the grid
    // check refuses it.
    if (parse_xy_form(s, 0, &f)) {
        if (!d.in_grid(f.x1, f.y1)) return false;
        if (f.box) {
            if (!d.in_grid(f.x2, f.y2)) return false;
            // Both corners must lie in the grid but are stored as written, so the second may be
            // smaller than the first.
            parse->kind = 2;
            parse->first = DEV_LOCATION(f.x1, f.y1, -1);
            parse->second = DEV_LOCATION(f.x2, f.y2, -1);
            return true;
        }
        if (f.n >= 0) {
            DEV_GID site = place.get_site_gid(f.x1, f.y1, f.n);
            if (site == DEV_ILLEGAL_GLOBAL_ID) return false;
            parse->kind = 1;
            parse->first = DEV_LOCATION(f.x1, f.y1, f.n);
            parse->element = place.get_element(site);
            parse->gid = site;
            return true;
        }
        // A tile where no block begins is still a valid location. It is returned with its
        // coordinates, but gid and element keep their default values, so callers that need a gid
        // must test it.
        parse->kind = 1;
        parse->first = DEV_LOCATION(f.x1, f.y1, -1);
        DEV_GID b = place.get_block_at(f.x1, f.y1);
        if (b != DEV_ILLEGAL_GLOBAL_ID && d.gid_x[b] == f.x1 && d.gid_y[b] == f.y1) {
            parse->gid = b;
            parse->element = place.get_element(b);
        }
        return true;
    }
    if (parse_route_name(d, s, parse)) return true;
    // The last "_X" separates the name from the coordinates, so a prefix that contains "_X" itself
    // stays whole.
    std::size_t us = s.rfind("_X");
    if (us == std::string::npos || us == 0) return false;
    if (!parse_xy_form(s, us + 1, &f) || f.box || !d.in_grid(f.x1, f.y1)) return false;
    std::string prefix = s.substr(0, us);
    if (f.n >= 0) {
        DEV_GID site = place.get_site_gid(f.x1, f.y1, f.n);
        if (site == DEV_ILLEGAL_GLOBAL_ID) return false;
        // The prefix must agree with the kind of the site found at those coordinates, so a name
        // with the right position but the wrong kind is refused.
        if (std::strcmp(dev_element_name(place.get_element(site)), prefix.c_str()) != 0) return false;
        parse->kind = 1;
        parse->first = DEV_LOCATION(f.x1, f.y1, f.n);
        parse->element = place.get_element(site);
        parse->gid = site;
        return true;
    }
    DEV_GID b = place.get_block_at(f.x1, f.y1);
    if (b == DEV_ILLEGAL_GLOBAL_ID || d.gid_x[b] != f.x1 || d.gid_y[b] != f.y1) return false;
    // The prefix is in upper case by now, so only a tile type whose name has no lower-case letters
    // can match.
    if (place.get_block_type_name(b) != prefix) return false;
    parse->kind = 1;
    parse->first = DEV_LOCATION(f.x1, f.y1, -1);
    parse->element = place.get_element(b);
    parse->gid = b;
    return true;
}
