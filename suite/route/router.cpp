// The stand-in router.
//
// Method: negotiated congestion after McMurchie and Ebeling, "PathFinder: a
// negotiation-based performance-driven router for FPGAs" (FPGA 1995), with
// the A* search of VPR's timing-driven router (Betz, Rose, Marquardt,
// "Architecture and CAD for Deep-Submicron FPGAs", 1999). Each element has
// capacity 1; an element's cost is (base + history) x present congestion,
// base being its delay plus a switch. The first iteration routes every net;
// later ones rip up and re-route only the connections whose paths cross an
// overused element, as VPR's incremental re-routing prunes a net's tree and
// nextpnr's router2 rips up arcs: the rest of the net's tree stays, and the
// wires that then lead to no routed sink go too. History
// grows on elements still overused after an iteration, the present factor
// grows each iteration. A connection is an A* search from the net's tree to
// the sink pin, inside a box around its pins plus a margin; the distance estimate
// is the Manhattan distance times the fabric's cheapest cost per tile (wire
// cost over wire length), plus the sink pin's own cost.
//
// Departures:
// - A box with no path is grown (margin doubled) up to the whole device
//   before the connection counts as unroutable; the connection keeps its
//   grown box.
// - Nets of many tree nodes start a search from the tree nodes near the sink
//   only (and the source), as VPR does for high fan-out nets, and fall back
//   to the whole tree when that finds nothing or no tree node is near the
//   sink (the source alone would leave its block by yet another wire).
// - The box is the connection's own (its source and sink pins), not the
//   net's as in VPR and router2: the box of a net of many sinks spans its
//   whole region, and each search of a congested round flooded it. Each
//   connection has its own margin too. From the second round on, a connection ripped up because its path crosses an
//   overused element widens its margin by the default margin, up to the
//   whole device (as VPR grows the box of a connection that failed in it):
//   a path outside the box may be free. The other connections, of the same
//   net too, keep theirs, so that their searches stay small.
// - Clock network (clock elements that are not pins): without congestion
//   cost, outside every box. Global clocks, spines and row clocks carry the
//   global clock's number; a net owns the numbers its tree uses, so no other
//   net enters them, and a net takes a free one only on its way to a clock
//   sink (a clock pin, or the pulse mux of an interconnect register). A
//   clock sink of a net that already owns its clock is reached by a walk up
//   the clock network from the sink; a net's first clock sink is a
//   search without distance estimate over the whole device.
// - Block pins without fan-out end a path only as its sink.
// - A tree node with as many routing children as its kind's fan-out limit
//   starts no further path.
// - The estimate is a lookahead as VPR's map lookahead (least base cost by
//   element kind, direction and offset from a target of the target's kind,
//   a sink pin or the wire an interconnect register is routed to, measured
//   backwards from sample targets near the middle of the device),
//   weighted by 1.2 as VPR's A* factor; where it has no entry, the distance
//   times the cheapest cost per tile, weighted by 1.5. Both may
//   overestimate: fewer expansions, rarely a slightly dearer path. Beyond
//   the lookahead's reach the rest of the way is costed per tile of each
//   axis, weighted by 1.5 times the connection's way factor: what its way
//   cost, with the round's congestion and history, when it was ripped up,
//   over the way's base cost (1 in the first round). The lookahead knows
//   base costs only, and a long way through congestion costs more per tile
//   all along: the searches flooded the region around their start. A run
//   measures a kind's lookahead only as far as its connections to such
//   targets go on each side of them (VPR measures the whole device once):
//   the costs it keeps are those a search over the full reach measures,
//   and a later run that needs farther measures again.
// - Ties in the open list go to the lower node number: no random choice.
// - Budgets are checked once the routing converged; the router does not
//   trade congestion for delay.
#include "suite/route/router.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory_resource>
#include <string>
#include <new>
#include <type_traits>

#include "h/korvane_check_sys.h"
#include "suite/base/world.h"
#include "suite/base/zeroed.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fit_progress.h"
#include "suite/msg/msg.h"

namespace suite {

ROUTE_SETTINGS ROUTE_SETTINGS::from_settings() {
    ROUTE_SETTINGS s;
    s.bbox_margin = std::max(0, cfg_get_int_value("suite_route_bbox_margin", s.bbox_margin));
    s.max_iterations = std::max(1, cfg_get_int_value("suite_route_max_iterations", s.max_iterations));
    s.problem_file = cfg_get_value("suite_route_problem_file");
    return s;
}

ROUTE_FABRIC ROUTE_FABRIC::of_device(const DEV_DEVICE& device) {
    const DEV_DEVICE_DATA& d = device.data();
    ROUTE_FABRIC f;
    f.graph = d.graph.get();
    for (const std::vector<int>& row : d.delay_ps) f.class_delay_ps.push_back(row.empty() ? 0 : row[0]);
    f.switch_ps = d.switch_ps.empty() ? 0 : d.switch_ps[0];
    for (const DEV_ELEMENT_DESC& desc : d.element_descs) {
        const int limit = desc.get_int_data(DEV_ELEMENT_DATUM_FANOUT_LIMIT);
        const std::size_t kind = static_cast<std::size_t>(desc.get_element_enum());
        if (limit <= 0) continue;
        if (f.fanout_limit.size() <= kind) f.fanout_limit.resize(kind + 1, 0);
        f.fanout_limit[kind] = limit;
    }
    return f;
}

namespace {

// Arrays by element in zero-filled pages from the system (ZEROED_VECTOR),
// so that a large device pays only for the pages its searches touch.
// (calloc gave them only while the allocator mapped large blocks afresh:
// once such a block was freed, it served the next from its heap and cleared
// every byte, which with the lookahead's per-search records was most of a
// small design's route stage.) Fixed in size once made.
template <class T>
class ZEROED : public ZEROED_VECTOR<T> {
public:
    // huge: the array is read all over (a search's records), so large pages
    // pay; not for arrays of which a run touches a few places. With small
    // pages most of a search's reads also missed the address translation's
    // cache. Only a hint.
    explicit ZEROED(std::size_t n, bool huge = false) {
        this->resize(n);
        if (huge && n > 0) dev_advise_large_pages(this->data(), n * sizeof(T));
    }
    ZEROED(const ZEROED&) = delete;
    ZEROED& operator=(const ZEROED&) = delete;
};

// What a search reads and writes about an element it reaches, with the
// element's congestion, in one 16-byte slot: the search's reads of an
// element's records missed the cache for most of its time on the largest
// device (a 20-byte search record and an 8-byte congestion record apart, and
// the net's tree marks among them). The history (nonzero on few elements)
// and the tree position (of the net's tree nodes only) are kept apart.
struct NODE_RECORD {
    float g;              // path cost from the tree
    std::uint32_t pred;   // previous node of the path, ROUTE_NONE for a start node
    std::uint32_t visit;  // search stamp of g and pred
    std::uint16_t users;  // nets whose trees hold the node
    std::uint8_t flags;
    std::uint8_t spare;
};
static_assert(sizeof(NODE_RECORD) == 16, "16 bytes per element");

constexpr std::uint8_t EXCLUDED = 1;
constexpr std::uint8_t LISTED = 2;  // in the overused list
constexpr std::uint8_t ON_TREE = 16;  // on the tree of the net being routed (tree_pos holds its position)
constexpr std::uint8_t HISTORY = 32;  // history holds a cost
// ---- interconnect registers ----
constexpr std::uint8_t END_POOL = 4;   // in the run's end pool
constexpr std::uint8_t END_TAKEN = 8;  // a connection of the run ends at it
// ---- end interconnect registers ----

struct OPEN_ENTRY {
    float key;
    float g;
    std::uint32_t node;
};
// Smallest key on top, then the lower node.
struct LATER {
    bool operator()(const OPEN_ENTRY& a, const OPEN_ENTRY& b) const {
        return a.key != b.key ? a.key > b.key : a.node > b.node;
    }
};

struct BOX {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool contains_span(int xa, int ya, int xb, int yb) const { return xb >= x1 && xa <= x2 && yb >= y1 && ya <= y2; }
};

constexpr std::size_t SEED_ALL_LIMIT = 64;  // trees up to this size seed every node

// Presence and history steps, VPR's: the present factor starts at 0.5
// and grows by 1.3 each round up to a thousand, and an element still
// overused after a round adds its base cost once per extra user to its
// history. A factor growing by a fixed step of 2 (5x in the second round)
// with twice that history made the ripped-up connections of a dense design
// leave the short wires all at once and pile onto the longer ones: 10 000
// generated atoms on duskar_m1 went from 23 500 overused elements to 51 000,
// each round slower than the last as the searches flooded their boxes to
// pay for the shared elements; with these steps 40 000, then 37 000, at a
// third of the time per round, and 1 000 atoms route in 11 rounds against
// 7 but with 844 expansions per search against 2 044, 40 % less time and
// 28 % less wire. A factor doubling each round to a million made every late
// search pay for any shared element across the whole box.
constexpr float FIRST_PRESENT_FACTOR = 0.5f;
constexpr float PRESENT_GROWTH = 1.3f;
// Kept finite: a factor grown to infinity times no other user is no number,
// and searches over costs that are no numbers never settle.
constexpr float PRESENT_MAX = 1000.0f;
constexpr float HISTORY_FACTOR = 1.0f;
// Rounds before the boxes of nets still on overused elements start growing.
constexpr int BOX_GROWTH_FROM = 1;
// The estimate leans towards the sink, as VPR's A* factor does: on the
// generated fabric it halves the expansions and keeps the wire length.
constexpr float ESTIMATE_WEIGHT = 1.5f;
// Most a connection's way factor scales the estimate beyond the lookahead's
// reach by.
constexpr float WAY_FACTOR_MAX = 4.0f;
// Distance estimate from the lookahead: tiles each way around the sample
// sinks it is measured for at most, the sample sinks per tile and the tiles
// sampled, and its weight (VPR's A* factor).
constexpr int LOOKAHEAD_REACH = 16;
// A run needs a target kind's lookahead only as far as its connections to
// such targets go on each side (plus the bounding-box margin), rounded up to
// this step; its searches then go this much farther, and a cost they
// measured counts only when it is below the least cost at which they met an
// element beyond the run's reach plus this margin on any side: no path
// through such an element can be cheaper, so the cost is the one a search
// over the full reach measures (and a search stops at that cost). A side
// whose reach with the margin comes to the full reach is the full reach.
constexpr int LOOKAHEAD_STEP = 4;
constexpr int LOOKAHEAD_MARGIN = 4;
constexpr std::size_t LOOKAHEAD_PINS_PER_TILE = 4;
constexpr float LOOKAHEAD_WEIGHT = 1.2f;
// Places ahead in a bucket of the lookahead's search whose records are
// fetched early.
constexpr std::size_t LOOKAHEAD_PREFETCH = 8;
constexpr float UNREACHED = std::numeric_limits<float>::infinity();
// Offsets of an element's far end from a target, each way up to the full reach.
constexpr int LOOKAHEAD_SIDE = 2 * LOOKAHEAD_REACH + 1;
constexpr std::size_t LOOKAHEAD_OFFSETS = static_cast<std::size_t>(LOOKAHEAD_SIDE) * LOOKAHEAD_SIDE;
constexpr std::size_t lookahead_offset(int dx, int dy) {
    return static_cast<std::size_t>(dx + LOOKAHEAD_REACH) * LOOKAHEAD_SIDE + static_cast<std::size_t>(dy + LOOKAHEAD_REACH);
}
// Tiles of a lookahead on each side of its targets: its offsets run from
// -left to right in x and from -down to up in y. A run's connections that
// all come from one side need the other sides only as far as the margin.
struct LOOKAHEAD_REACH_SIDES {
    enum { LEFT, RIGHT, DOWN, UP };
    std::array<int, 4> tiles{};  // 0 on every side: none
    bool operator==(const LOOKAHEAD_REACH_SIDES&) const = default;
    bool none() const { return tiles == std::array<int, 4>{}; }
    bool covers(const LOOKAHEAD_REACH_SIDES& o) const {
        for (std::size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i] < o.tiles[i]) return false;
        return true;
    }
    // The larger of the two on each side.
    LOOKAHEAD_REACH_SIDES joined(const LOOKAHEAD_REACH_SIDES& o) const {
        LOOKAHEAD_REACH_SIDES r;
        for (std::size_t i = 0; i < tiles.size(); ++i) r.tiles[i] = std::max(tiles[i], o.tiles[i]);
        return r;
    }
    bool contains(int dx, int dy) const {
        return dx >= -tiles[LEFT] && dx <= tiles[RIGHT] && dy >= -tiles[DOWN] && dy <= tiles[UP];
    }
    int clamp_x(int dx) const { return std::clamp(dx, -tiles[LEFT], tiles[RIGHT]); }
    int clamp_y(int dy) const { return std::clamp(dy, -tiles[DOWN], tiles[UP]); }
};
// Tiles on each side a lookahead of a run's reach is measured over.
constexpr LOOKAHEAD_REACH_SIDES lookahead_box(const LOOKAHEAD_REACH_SIDES& reach) {
    LOOKAHEAD_REACH_SIDES box;
    for (std::size_t i = 0; i < box.tiles.size(); ++i)
        box.tiles[i] = std::min(LOOKAHEAD_REACH, reach.tiles[i] + LOOKAHEAD_MARGIN);
    return box;
}
// One backward search of a lookahead, from a group of sample targets: the
// least cost by the element's kind and direction and the offset of its far
// end from the samples, over the tiles it was measured over; and, by the
// offset of an element's far end, the least cost at which the search met
// it (infinite when it did not): a search's costs below the least of those
// met outside some tiles are the same whatever lies outside them.
struct LOOKAHEAD_SEARCH {
    std::vector<float> cost;
    std::array<float, LOOKAHEAD_OFFSETS> met{};
};
// Least cost from an element to a sink pin of one kind, by the element's
// kind and direction and the offset of its far end from the sink (within
// the reach of the run), measured from sample sinks near the middle of the
// device; UNREACHED where no sample was reached. The searches are kept, so
// that a run of another reach takes its table from them, and measured again
// over more tiles when a run needs farther than they went.
struct LOOKAHEAD {
    // The sample targets by search, found once (0 not yet, 1 wires, 2 sink pins).
    int sampled = 0;
    std::vector<std::vector<std::uint32_t>> samples;
    LOOKAHEAD_REACH_SIDES measured;  // tiles of the searches, none before the first
    std::vector<LOOKAHEAD_SEARCH> searches;
    LOOKAHEAD_REACH_SIDES reach;  // tiles of cost, none before the first
    std::vector<float> cost;
};
// ---- minimum delay budgets ----
// Weight of the missing delay in a detour's key: while delay is missing, a
// tile away from the sink (two tiles' delay less missing) must lower the
// key more than a tile towards it (the estimate's weight less one).
constexpr float DETOUR_WEIGHT = 2.0f;
// ---- end minimum delay budgets ----

}  // namespace

struct ROUTER::IMPL {
    explicit IMPL(ROUTE_FABRIC f)
        : fabric(std::move(f)),
          graph(*fabric.graph),
          n(graph.get_node_count()),
          rec(n, true),
          history(n),
          tree_pos(n) {
        for (int ps : fabric.class_delay_ps) {
            class_cost.push_back(static_cast<float>(std::max(1, ps + fabric.switch_ps)));
            max_class_cost = std::max(max_class_cost, ps + fabric.switch_ps);
        }
        if (class_cost.empty()) class_cost.push_back(static_cast<float>(std::max(1, fabric.switch_ps)));
        max_class_cost = std::max(max_class_cost, static_cast<int>(class_cost[0]));
        // One pass over the elements: the grid's extent, the global-clock
        // numbers in use, the directions of each kind and the pairs of delay
        // class and length of the wires off the clock network, from which
        // the cheapest cost and delay per tile of travel follow. (It read
        // each element's delay and cost; this pass does the least per
        // element, the device has millions.)
        int clocks = 0, far_x = 0, far_y = 0;
        std::vector<std::uint8_t> directions(std::size_t{1} << 16, 0);  // by kind: a bit per direction
        std::vector<std::uint8_t> wire_classes(std::size_t{1} << 16, 0);  // by delay class x 256 + length
        static_assert(sizeof(DYGR_ROUTE_NODE::m_element) == 2 && sizeof(DYGR_ROUTE_NODE::m_delay_class) == 1 &&
                          sizeof(DYGR_ROUTE_NODE::m_length) == 1,
                      "the pass's tables cover every kind, class and length");
        // Plain pointers and locals: stores through bytes may alias anything,
        // and the loop would read every member again each time.
        std::uint8_t* const kind_directions = directions.data();
        std::uint8_t* const classes = wire_classes.data();
        const DYGR_ROUTE_ELEMENT* const elements = n > 0 ? graph.get_dygr_route_element(0) : nullptr;
        for (std::uint32_t v = 0; v < n; ++v) {
            const DYGR_ROUTE_ELEMENT& e = elements[v];
            const int length = e.get_length();
            far_x = std::max(far_x, e.get_x() + (horizontal(e) ? length : 0));
            far_y = std::max(far_y, e.get_y() + (vertical(e) ? length : 0));
            kind_directions[e.m_element] |= static_cast<std::uint8_t>(1u << e.get_direction());
            if (e.is_clock()) {
                if (clock_number(e) >= 0) clocks = std::max(clocks, clock_number(e) + 1);
                if (!e.is_pin()) continue;
            }
            classes[static_cast<std::size_t>(e.m_delay_class) << 8 | e.m_length] |=
                static_cast<std::uint8_t>(horizontal(e) ? 1 : vertical(e) ? 2 : 4);
        }
        max_x = far_x;
        max_y = far_y;
        float per_tile = 0.0f;
        for (std::size_t i = 0; i < wire_classes.size(); ++i) {
            const int length = static_cast<int>(i & 0xFF);
            if (wire_classes[i] == 0 || length == 0) continue;
            const std::size_t c = i >> 8;
            const float cost = (c < class_cost.size() ? class_cost[c] : class_cost[0]) / static_cast<float>(length);
            if (per_tile == 0.0f || cost < per_tile) per_tile = cost;
            for (int axis = 0; axis < 2; ++axis)
                if ((wire_classes[i] >> axis & 1) != 0 && (axis_per_tile[axis] == 0.0f || cost < axis_per_tile[axis]))
                    axis_per_tile[static_cast<std::size_t>(axis)] = cost;
            // minimum delay budgets
            const int delay = (c < fabric.class_delay_ps.size() ? fabric.class_delay_ps[c] : 0) + fabric.switch_ps;
            const float dt = static_cast<float>(delay) / static_cast<float>(length);
            if (delay_per_tile == 0.0f || dt < delay_per_tile) delay_per_tile = dt;
        }
        // Dense numbers: by kind (in kind order), then by kind and direction.
        for (std::size_t k = 0; k < directions.size(); ++k) {
            if (directions[k] == 0) continue;
            kind_slot.resize(k + 1, -1);
            kind_slot[k] = static_cast<std::int16_t>(slot_count++);
            for (int d = 0; d < 8; ++d)
                key_of.push_back((directions[k] >> d & 1) != 0 ? static_cast<std::int16_t>(key_count++) : std::int16_t{-1});
        }
        // An axis without wires of length: the other's.
        if (axis_per_tile[0] == 0.0f) axis_per_tile[0] = axis_per_tile[1];
        if (axis_per_tile[1] == 0.0f) axis_per_tile[1] = axis_per_tile[0];
        cost_per_tile = per_tile * ESTIMATE_WEIGHT;
        lookaheads.resize(static_cast<std::size_t>(key_count));  // by target kind and direction
        // Whether an element is a dead end is found when a search first
        // meets it: over the whole device that took most of the set-up.
        dead_end.assign((static_cast<std::size_t>(n) + 63) / 64, DEAD_END_WORD{});
        clock_owner.assign(static_cast<std::size_t>(clocks), -1);
    }

    // ---- element properties -----------------------------------------------------
    static bool horizontal(const DYGR_ROUTE_ELEMENT& e) {
        return e.get_direction() == DYGR_DIRECTION_LEFT || e.get_direction() == DYGR_DIRECTION_RIGHT;
    }
    static bool vertical(const DYGR_ROUTE_ELEMENT& e) {
        return e.get_direction() == DYGR_DIRECTION_UP || e.get_direction() == DYGR_DIRECTION_DOWN;
    }
    static bool is_clock_network(const DYGR_ROUTE_ELEMENT& e) { return e.is_clock() && !e.is_pin(); }
    // A connection ending on the clock network: a clock pin, or the pulse mux
    // that clocks an interconnect register. Such a sink is reached over the
    // global clocks like a clock pin.
    static bool is_clock_sink(const DYGR_ROUTE_ELEMENT& e) { return e.is_clock(); }
    // The global clock an element of the clock network belongs to, -1 for none.
    static int clock_number(const DYGR_ROUTE_ELEMENT& e) {
        const DEV_ELEMENT_ENUM k = e.get_element_enum();
        return (k == DEV_ELEMENT_GCLK || k == DEV_ELEMENT_SCLK || k == DEV_ELEMENT_ROW_CLK) && e.is_clock()
                   ? e.get_index()
                   : -1;
    }
    float base(const DYGR_ROUTE_ELEMENT& e) const {
        const std::size_t c = static_cast<std::size_t>(e.get_delay_class());
        return c < class_cost.size() ? class_cost[c] : class_cost[0];
    }
    const DYGR_ROUTE_ELEMENT& element(std::uint32_t v) const { return *graph.get_dygr_route_element(v); }
    // The tile a path goes on from after the element: a wire's far end.
    static void reach(const DYGR_ROUTE_ELEMENT& e, int* x, int* y) {
        *x = e.get_x() + (e.get_direction() == DYGR_DIRECTION_RIGHT ? e.get_length() : 0);
        *y = e.get_y() + (e.get_direction() == DYGR_DIRECTION_UP ? e.get_length() : 0);
    }
    bool in_box(const DYGR_ROUTE_ELEMENT& e, const BOX& b) const {
        return b.contains_span(e.get_x(), e.get_y(), e.get_x() + (horizontal(e) ? e.get_length() : 0),
                               e.get_y() + (vertical(e) ? e.get_length() : 0));
    }

    // ---- run state ------------------------------------------------------------------
    struct NET_STATE {
        std::vector<std::uint32_t> order;  // connections, clock sinks first, then nearest first
        std::vector<int> margin;           // by connection: tiles its searches may go beyond its pins' box
        // By connection: what its way cost when it was last ripped up, over
        // the way's base cost (1 before that); the estimate beyond the
        // lookahead's reach is scaled by it.
        std::vector<float> way_factor;
        std::size_t kept = 0;              // tree nodes given, never ripped up
        int clock = -1;                    // the global clock the net owns
        // ---- interconnect registers ----
        std::vector<std::uint8_t> open_end;  // by connection: may still end at any element of the pool
        std::vector<int> follower;           // by connection: the net whose source is its end, -1
        // ---- end interconnect registers ----
    };

    void next_search() {
        if (++search_stamp == 0) {
            for (std::uint32_t v = 0; v < n; ++v) rec[v].visit = 0;
            search_stamp = 1;
        }
    }
    // The marks of the last net's tree taken off.
    void leave_tree() {
        for (std::uint32_t v : marked) rec[v].flags &= static_cast<std::uint8_t>(~ON_TREE);
        marked.clear();
    }
    void mark_on_tree(std::uint32_t v, std::size_t pos) {
        if ((rec[v].flags & ON_TREE) == 0) {
            rec[v].flags |= ON_TREE;
            marked.push_back(v);
        }
        tree_pos[v] = static_cast<std::uint32_t>(pos);
    }
    bool on_tree(std::uint32_t v) const { return (rec[v].flags & ON_TREE) != 0; }
    float history_of(std::uint32_t v, const NODE_RECORD& r) const { return (r.flags & HISTORY) != 0 ? history[v] : 0.0f; }
    // What entering element v costs a net while `others` other nets use it:
    // its base cost and history, raised by the round's present factor.
    float congested_cost(std::uint32_t v, const DYGR_ROUTE_ELEMENT& e, const NODE_RECORD& r, unsigned others) const {
        return (base(e) + history_of(v, r)) * (1.0f + present_factor * static_cast<float>(others));
    }

    void add_user(std::uint32_t v, NET_STATE& ns, int net) {
        const DYGR_ROUTE_ELEMENT& e = element(v);
        const int c = clock_number(e);
        if (c >= 0) {
            clock_owner[static_cast<std::size_t>(c)] = net;
            ns.clock = c;
        }
        if (is_clock_network(e)) return;
        NODE_RECORD& r = rec[v];
        ++r.users;
        if (r.users > 1 && (r.flags & LISTED) == 0) {
            r.flags |= LISTED;
            overused_list.push_back(v);
        }
    }
    void remove_user(std::uint32_t v) {
        const DYGR_ROUTE_ELEMENT& e = element(v);
        const int c = clock_number(e);
        if (c >= 0) clock_owner[static_cast<std::size_t>(c)] = free_clock_owner(c);
        if (!is_clock_network(e)) --rec[v].users;
    }

    // ---- held elements ----
    // A global clock some held route uses belongs to no net of the run.
    static constexpr int HELD_OWNER = std::numeric_limits<int>::max();
    int free_clock_owner(int c) const {
        return static_cast<std::size_t>(c) < held_clock.size() && held_clock[static_cast<std::size_t>(c)] > 0 ? HELD_OWNER
                                                                                                               : -1;
    }
    void set_held(std::uint32_t v, std::uint16_t users) {
        KORVANE_CHECK_IN("SUITE", v < n);
        if (held.empty()) {
            if (users == 0) return;
            held.assign(n, 0);
            held_clock.assign(clock_owner.size(), 0);
        }
        const int delta = static_cast<int>(users) - static_cast<int>(held[v]);
        if (delta == 0) return;
        if (held[v] == 0) ++held_nonzero;
        if (users == 0) --held_nonzero;
        held[v] = users;
        const DYGR_ROUTE_ELEMENT& e = element(v);
        const int c = clock_number(e);
        if (c >= 0) held_clock[static_cast<std::size_t>(c)] += delta;
        if (!is_clock_network(e))
            rec[v].users = static_cast<std::uint16_t>(static_cast<int>(rec[v].users) + delta);
    }
    void clear_held() {
        for (std::uint32_t v = 0; held_nonzero > 0 && v < held.size(); ++v)
            if (held[v] != 0) set_held(v, 0);
        held_generation = 0;
    }
    std::vector<std::uint16_t> held;  // by element, empty until something is held
    std::vector<int> held_clock;      // by global clock: held elements of it
    std::size_t held_nonzero = 0;
    std::uint64_t held_generation = 0;
    // ---- end held elements ----
    // The clock the kept part of the tree holds stays the net's.
    void reclaim_clock(const ROUTE_NET& net, NET_STATE& ns, int net_index) {
        ns.clock = -1;
        for (std::size_t i = 0; i < net.tree.size(); ++i) {
            const int c = clock_number(element(net.tree[i].node));
            if (c < 0) continue;
            clock_owner[static_cast<std::size_t>(c)] = net_index;
            ns.clock = c;
        }
    }
    bool overused(std::uint32_t v) const { return rec[v].users > 1; }

    // Rips up the routes of the connections whose paths cross an overused
    // element, with the wires that then lead to no routed sink; the other
    // connections keep theirs, so that a net of many sinks searches again
    // only for its congested ones. Each connection ripped up widens its box
    // by widen tiles: a path outside it may be free.
    void rip_up(ROUTE_NET& net, NET_STATE& ns, int net_index, int widen) {
        const std::size_t size = net.tree.size();
        // clean: the path from the source holds no overused element;
        // live: the node leads to the clean sink of a connection.
        std::vector<std::uint8_t>& clean = scratch_flags;
        std::vector<std::uint8_t>& live = scratch_live;
        clean.assign(size, 1);
        live.assign(size, 0);
        for (std::size_t i = ns.kept; i < size; ++i)
            clean[i] = clean[static_cast<std::size_t>(net.tree[i].parent)] != 0 && !overused(net.tree[i].node);
        for (std::size_t ci = 0; ci < net.connections.size(); ++ci) {
            const int at = net.connections[ci].tree_index;
            if (at < 0) continue;
            if (clean[static_cast<std::size_t>(at)] != 0)
                live[static_cast<std::size_t>(at)] = 1;
            else {
                if (widen > 0) set_margin(ns, ci, ns.margin[ci] + widen);
                ns.way_factor[ci] = way_factor(net, at);
                ++round.ripped;
                round.margins += static_cast<std::uint64_t>(ns.margin[ci]);
            }
        }
        for (std::size_t i = size; i-- > ns.kept;)
            if (live[i] != 0) live[static_cast<std::size_t>(net.tree[i].parent)] = 1;
        // Kept nodes move down in order, so parents still come first.
        std::vector<std::int32_t>& moved = scratch_pos;
        moved.assign(size, -1);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const ROUTE_TREE_NODE t = net.tree[i];
            if (i >= ns.kept && live[i] == 0) {
                remove_user(t.node);
                continue;
            }
            moved[i] = static_cast<std::int32_t>(kept);
            net.tree[kept++] = ROUTE_TREE_NODE{t.node, t.parent < 0 ? -1 : moved[static_cast<std::size_t>(t.parent)]};
        }
        net.tree.resize(kept);
        for (ROUTE_CONNECTION& c : net.connections)
            if (c.tree_index >= 0) c.tree_index = moved[static_cast<std::size_t>(c.tree_index)];
        reclaim_clock(net, ns, net_index);
    }

    // What the way from the source pin to tree position at costs now, for
    // another net's search (the elements' other users, the history and the
    // present factor of this round), over its base cost; at least 1, at
    // most WAY_FACTOR_MAX.
    float way_factor(const ROUTE_NET& net, int at) const {
        double cost = 0.0, base_cost = 0.0;
        for (int i = at; i > 0; i = net.tree[static_cast<std::size_t>(i)].parent) {
            const std::uint32_t v = net.tree[static_cast<std::size_t>(i)].node;
            const DYGR_ROUTE_ELEMENT& e = element(v);
            const float b = base(e);
            base_cost += b;
            if (is_clock_network(e)) {
                cost += b;
                continue;
            }
            const NODE_RECORD& r = rec[v];
            cost += congested_cost(v, e, r, r.users > 0 ? r.users - 1u : 0u);
        }
        if (base_cost <= 0.0) return 1.0f;
        return std::clamp(static_cast<float>(cost / base_cost), 1.0f, WAY_FACTOR_MAX);
    }

    // What a search reads of a tree node to start from it, by tree
    // position beside the net's tree: a search of a net whose sinks lie
    // far apart starts from every node of its tree, and on the largest
    // device reading each node's element for that was most of the time of
    // such searches (a tree of thousands of nodes, read again for each sink).
    struct TREE_NODE_INFO {
        std::int32_t x1, y1, x2, y2;  // the tiles it spans
        std::int32_t rx, ry;          // its far end
        std::uint32_t key;            // lookahead key: kind and direction
        std::int32_t limit;           // most routing children, 0 any
        bool clock_network;
        bool in(const BOX& b) const { return b.contains_span(x1, y1, x2, y2); }
    };
    TREE_NODE_INFO tree_node_info(std::uint32_t v) const {
        const DYGR_ROUTE_ELEMENT& e = element(v);
        TREE_NODE_INFO t{};
        t.x1 = e.get_x();
        t.y1 = e.get_y();
        t.x2 = e.get_x() + (horizontal(e) ? e.get_length() : 0);
        t.y2 = e.get_y() + (vertical(e) ? e.get_length() : 0);
        int x = 0, y = 0;
        reach(e, &x, &y);
        t.rx = x;
        t.ry = y;
        t.key = static_cast<std::uint32_t>(lookahead_key(e));
        t.limit = fanout_limit_of(e);
        t.clock_network = is_clock_network(e);
        return t;
    }

    // Marks the net's tree for the searches that follow and counts each
    // tree node's routing children.
    void enter_tree(const ROUTE_NET& net) {
        leave_tree();
        children.assign(net.tree.size(), 0);
        tree_info.clear();
        for (std::size_t i = 0; i < net.tree.size(); ++i) {
            mark_on_tree(net.tree[i].node, i);
            tree_info.push_back(tree_node_info(net.tree[i].node));
            if (net.tree[i].parent >= 0) ++children[static_cast<std::size_t>(net.tree[i].parent)];
        }
        // ---- interconnect registers ----
        path_ends.assign(net.tree.size(), 0);
        for (const ROUTE_CONNECTION& c : net.connections) mark_path_end(net, c);
        // ---- end interconnect registers ----
    }
    // ---- interconnect registers ----
    // An element holding an interconnect register ends its path.
    void mark_path_end(const ROUTE_NET& net, const ROUTE_CONNECTION& c) {
        if (!c.ends_path || c.tree_index < 0 || static_cast<std::size_t>(c.tree_index) >= net.tree.size() ||
            net.tree[static_cast<std::size_t>(c.tree_index)].node != c.sink)
            return;
        if (path_ends.size() < net.tree.size()) path_ends.resize(net.tree.size(), 0);
        path_ends[static_cast<std::size_t>(c.tree_index)] = 1;
    }
    // A held source is another net's use.
    static std::size_t first_own(const ROUTE_NET& net) { return net.source_held ? 1 : 0; }
    // ---- end interconnect registers ----
    // The most routing children a tree node of the element's kind may have, 0 any.
    int fanout_limit_of(const DYGR_ROUTE_ELEMENT& e) const {
        const std::size_t kind = static_cast<std::size_t>(e.get_element_enum());
        return kind < fabric.fanout_limit.size() ? fabric.fanout_limit[kind] : 0;
    }
    // A tree node that has as many routing children as its kind may drive
    // (limit, 0 any) takes no more: no path starts from it.
    bool may_branch(std::uint32_t pos, int limit) const {
        // ---- interconnect registers ----
        if (pos < path_ends.size() && path_ends[pos] != 0) return false;
        // ---- end interconnect registers ----
        return limit <= 0 || children[pos] < limit;
    }

    // Hangs path (target first, ending at the node below a tree node start)
    // under the tree.
    void attach(ROUTE_NET& net, NET_STATE& ns, int net_index, std::uint32_t start_pos) {
        std::int32_t parent = static_cast<std::int32_t>(start_pos);
        for (std::size_t i = path.size(); i-- > 0;) {
            const std::uint32_t v = path[i];
            ++children[static_cast<std::size_t>(parent)];
            children.push_back(0);
            net.tree.push_back(ROUTE_TREE_NODE{v, parent});
            tree_info.push_back(tree_node_info(v));
            parent = static_cast<std::int32_t>(net.tree.size() - 1);
            mark_on_tree(v, static_cast<std::size_t>(parent));
            add_user(v, ns, net_index);
        }
    }

    void push(std::uint32_t v, float g, float h) {
        open.push_back(OPEN_ENTRY{g + h, g, v});
        std::push_heap(open.begin(), open.end(), LATER());
    }

    OPEN_ENTRY pop_open() {
        std::pop_heap(open.begin(), open.end(), LATER());
        const OPEN_ENTRY top = open.back();
        open.pop_back();
        return top;
    }
    // The search's path to target into path (target first); start_pos: the
    // tree position it starts from. True.
    bool take_path(std::uint32_t target, std::uint32_t* start_pos) {
        path.clear();
        std::uint32_t v = target;
        while (rec[v].pred != ROUTE_NONE) {
            path.push_back(v);
            v = rec[v].pred;
        }
        *start_pos = tree_pos[v];
        return true;
    }

    // Distance to the sink times the cheapest cost per tile, plus the sink's
    // own cost that every other node still has to pay. With a lookahead, the
    // least cost it measured from the element's kind and offset instead
    // (beyond its reach, the rest of the way at the cheapest cost per tile
    // of each axis's wires, weighted as the plain estimate):
    // the cheapest cost per tile alone is a long wire's and leaves the
    // search to flood every short wire near the sink.
    float estimate(std::uint32_t v, const DYGR_ROUTE_ELEMENT& e, std::uint32_t target, float target_cost, int tx,
                   int ty, const LOOKAHEAD* la = nullptr) const {
        int x = 0, y = 0;
        reach(e, &x, &y);
        return estimate_at(v == target, is_clock_network(e), x, y, lookahead_key(e), target_cost, tx, ty, la);
    }
    // The same from what the estimate reads of the element: its far end
    // (x, y) and its lookahead key (kind and direction).
    float estimate_at(bool at_target, bool clock_network, int x, int y, std::size_t key, float target_cost, int tx,
                      int ty, const LOOKAHEAD* la) const {
        if (at_target) return 0.0f;
        if (clock_network) return target_cost;
        const int dx = x - tx, dy = y - ty;
        if (la != nullptr) {
            const int cx = la->reach.clamp_x(dx);
            const int cy = la->reach.clamp_y(dy);
            const float c = la->cost[lookahead_index(key, cx, cy)];
            if (c != UNREACHED)
                return LOOKAHEAD_WEIGHT * c +
                       rest_weight * (static_cast<float>(std::abs(dx - cx)) * axis_per_tile[0] +
                                      static_cast<float>(std::abs(dy - cy)) * axis_per_tile[1]) +
                       target_cost;
        }
        return static_cast<float>(std::abs(dx) + std::abs(dy)) * cost_per_tile + target_cost;
    }

    // ---- lookahead ----
    std::size_t lookahead_index(const DYGR_ROUTE_ELEMENT& e, int dx, int dy) const {
        return lookahead_index(lookahead_key(e), dx, dy);
    }
    std::size_t lookahead_index(std::size_t key, int dx, int dy) const {
        return key * LOOKAHEAD_OFFSETS + lookahead_offset(dx, dy);
    }
    // Elements that lead only to block input pins (a block's local lines):
    // a search enters one only when it feeds the target, so the searches do
    // not queue the local lines of every block they pass (more than half of
    // their expansions, for the same paths).
    bool is_dead_end(std::uint32_t v) {
        DEAD_END_WORD& w = dead_end[v >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (v & 63);
        if ((w.known & bit) == 0) {
            w.known |= bit;
            const DYGR_ROUTE_ELEMENT& e = element(v);
            bool dead = !e.is_pin() && !is_clock_network(e);
            for (const std::uint32_t* it = graph.fanout_begin(v); it != graph.fanout_end(v) && dead; ++it)
                dead = element(*it).is_pin() && graph.get_fanout_size(*it) == 0;
            if (dead) w.dead |= bit;
        }
        return (w.dead & bit) != 0;
    }
    bool sink_pin(std::uint32_t v, const DYGR_ROUTE_ELEMENT& e) const {
        return e.is_pin() && !e.is_clock() && graph.get_fanout_size(v) == 0;
    }

    // The lookahead for targets like the target, measured on first use
    // (the run's sink pin kinds are measured before its first round):
    // from a few targets of its kind (and direction) in the tile nearest the
    // middle of the device and in the nearest tile of another column
    // (columns differ), backwards over the fan-in with base costs, the
    // least cost kept. Targets are sink pins, or the wires an interconnect
    // register is routed to (with the plain estimate, the cheapest cost per
    // tile of a long wire, their searches flooded every short wire around
    // them: 12 times the expansions of a search to a pin). Null for any
    // other target (the plain estimate then).
    const LOOKAHEAD* lookahead_for(std::uint32_t target, const DYGR_ROUTE_ELEMENT& te) {
        const bool pin = sink_pin(target, te);
        if (!pin && (te.is_pin() || is_clock_network(te))) return nullptr;
        const std::size_t key = lookahead_key(te);
        LOOKAHEAD& la = lookaheads[key];
        const LOOKAHEAD_REACH_SIDES reach = run_reach[key].none() ? lookahead_reach : run_reach[key];
        if (!la.measured.covers(lookahead_box(reach))) {
            sample_lookaheads({target});
            la.measured = la.measured.joined(lookahead_box(reach));
            la.searches.assign(la.samples.size(), LOOKAHEAD_SEARCH());
            LOOKAHEAD_SCRATCH scratch(n, max_class_cost);
            for (std::size_t g = 0; g < la.samples.size(); ++g)
                measure_lookahead(&la.searches[g], la.samples[g], la.measured, &scratch);
            la.reach = LOOKAHEAD_REACH_SIDES();
        }
        if (la.reach != reach) take_lookahead(&la, reach);
        return &la;
    }
    // The dense number of an element's kind and direction.
    std::size_t lookahead_key(const DYGR_ROUTE_ELEMENT& e) const {
        return static_cast<std::size_t>(key_of[static_cast<std::size_t>(kind_slot[e.get_element_enum()]) * 8u +
                                               static_cast<std::size_t>(e.get_direction())]);
    }
    std::size_t lookahead_size() const { return static_cast<std::size_t>(key_count) * LOOKAHEAD_OFFSETS; }
    // The table for runs of the reach from the searches kept: the least
    // over them of the costs each measured below the least cost at which it
    // met an element outside the tiles such a run measures over. The same
    // table, whichever tiles the searches went over, as a run of that reach
    // alone measures: that least is the least cost of any element outside
    // those tiles (within the full reach), and each cost below it is the
    // element's least cost over the full reach.
    void take_lookahead(LOOKAHEAD* la, const LOOKAHEAD_REACH_SIDES& reach) const {
        const LOOKAHEAD_REACH_SIDES box = lookahead_box(reach);
        KORVANE_CHECK_IN("SUITE", la->measured.covers(box));
        la->cost.assign(lookahead_size(), UNREACHED);
        for (const LOOKAHEAD_SEARCH& search : la->searches) {
            float below = UNREACHED;
            for (int dx = -LOOKAHEAD_REACH; dx <= LOOKAHEAD_REACH; ++dx)
                for (int dy = -LOOKAHEAD_REACH; dy <= LOOKAHEAD_REACH; ++dy)
                    if (!box.contains(dx, dy)) below = std::min(below, search.met[lookahead_offset(dx, dy)]);
            for (std::size_t i = 0; i < la->cost.size(); ++i)
                if (search.cost[i] < below) la->cost[i] = std::min(la->cost[i], search.cost[i]);
        }
        la->reach = reach;
    }
    // Tiles on each side the run's estimates need, by target kind (and
    // direction): on each side the farthest a connection to such a target
    // comes from there (the offset of its source pin), plus the bounding-box
    // margin, rounded up to the lookahead's step (the full reach when
    // measuring over that plus the lookahead's margin comes to it anyway);
    // the most over the kinds for a target of a kind no connection ends at.
    // Beyond it the rest of the way is costed per tile, as beyond the full
    // reach.
    void plan_lookahead_reach(const std::vector<ROUTE_NET>& nets, int margin) {
        margin = std::max(0, margin);
        const auto rounded = [](int need) {
            const int reach = (std::max(1, need) + LOOKAHEAD_STEP - 1) / LOOKAHEAD_STEP * LOOKAHEAD_STEP;
            return std::min(LOOKAHEAD_REACH, reach + LOOKAHEAD_MARGIN) >= LOOKAHEAD_REACH ? LOOKAHEAD_REACH : reach;
        };
        run_reach.assign(lookaheads.size(), LOOKAHEAD_REACH_SIDES());
        lookahead_reach.tiles.fill(rounded(margin));
        for (const ROUTE_NET& net : nets) {
            if (net.connections.empty()) continue;
            const DYGR_ROUTE_ELEMENT& s = element(net.source);
            for (const ROUTE_CONNECTION& c : net.connections) {
                const DYGR_ROUTE_ELEMENT& e = element(c.sink);
                const int dx = s.get_x() - e.get_x(), dy = s.get_y() - e.get_y();
                LOOKAHEAD_REACH_SIDES need;
                need.tiles[LOOKAHEAD_REACH_SIDES::LEFT] = rounded(std::max(0, -dx) + margin);
                need.tiles[LOOKAHEAD_REACH_SIDES::RIGHT] = rounded(std::max(0, dx) + margin);
                need.tiles[LOOKAHEAD_REACH_SIDES::DOWN] = rounded(std::max(0, -dy) + margin);
                need.tiles[LOOKAHEAD_REACH_SIDES::UP] = rounded(std::max(0, dy) + margin);
                LOOKAHEAD_REACH_SIDES& kind = run_reach[lookahead_key(e)];
                kind = kind.joined(need);
                lookahead_reach = lookahead_reach.joined(need);
            }
        }
    }

    // The lookaheads of the sink pin kinds the nets end at that are not
    // measured as far as the run needs, measured side by side: each group
    // of samples searches on its own.
    void measure_sink_lookaheads(const std::vector<ROUTE_NET>& nets) {
        std::vector<std::uint32_t> targets;  // one sink of each kind left
        std::vector<std::uint8_t> seen(lookaheads.size(), 0);
        for (const ROUTE_NET& net : nets)
            for (const ROUTE_CONNECTION& c : net.connections) {
                const DYGR_ROUTE_ELEMENT& te = element(c.sink);
                if (is_clock_sink(te) || !sink_pin(c.sink, te)) continue;
                const std::size_t key = lookahead_key(te);
                if (lookaheads[key].measured.covers(lookahead_box(run_reach[key])) || seen[key] != 0) continue;
                seen[key] = 1;
                targets.push_back(c.sink);
            }
        if (targets.empty()) return;
        sample_lookaheads(targets);
        struct JOB {
            const std::vector<std::uint32_t>* group;
            LOOKAHEAD_SEARCH* search;
            LOOKAHEAD_REACH_SIDES box;
        };
        std::vector<JOB> jobs;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const std::size_t key = lookahead_key(element(targets[t]));
            LOOKAHEAD& la = lookaheads[key];
            la.searches.assign(la.samples.size(), LOOKAHEAD_SEARCH());
            la.measured = la.measured.joined(lookahead_box(run_reach[key]));
            la.reach = LOOKAHEAD_REACH_SIDES();
            for (std::size_t g = 0; g < la.samples.size(); ++g)
                jobs.push_back(JOB{&la.samples[g], &la.searches[g], la.measured});
        }
        // One after the other, over one set of records: side by side, the
        // workers waiting for more work when they are done cost as much
        // processor time as the searches of a small design save in time.
        LOOKAHEAD_SCRATCH scratch(n, max_class_cost);
        for (const JOB& job : jobs) measure_lookahead(job.search, *job.group, job.box, &scratch);
    }

    // The sample targets of the lookaheads of the targets' kinds (and
    // directions) that have none yet, by search: the samples of one tile and
    // one cost share one. One pass over the device finds them for all (a
    // pass per kind was a good part of a small design's set-up).
    void sample_lookaheads(const std::vector<std::uint32_t>& targets) {
        // A sample: of the target's kind and direction, a sink pin if it is.
        struct WANTED {
            LOOKAHEAD* la;
            int sampled;
        };
        std::vector<WANTED> wanted;
        std::vector<int> by_key(lookaheads.size(), -1);  // position in wanted
        for (std::uint32_t target : targets) {
            const DYGR_ROUTE_ELEMENT& te = element(target);
            const std::size_t key = lookahead_key(te);
            const int sampled = sink_pin(target, te) ? 2 : 1;
            if (lookaheads[key].sampled == sampled || by_key[key] >= 0) continue;
            by_key[key] = static_cast<int>(wanted.size());
            wanted.push_back(WANTED{&lookaheads[key], sampled});
        }
        if (wanted.empty()) return;
        const int mx = max_x / 2, my = max_y / 2;
        auto far = [&](int x, int y) { return std::abs(x - mx) + std::abs(y - my); };
        // The two sample tiles: nearest the middle, then nearest of another
        // column. The pass keeps, per column, the candidates of its best
        // tile so far (in node order).
        auto better = [&](int x, int y, int cx, int cy) {
            return cx < 0 || far(x, y) < far(cx, cy) || (far(x, y) == far(cx, cy) && std::make_pair(x, y) < std::make_pair(cx, cy));
        };
        struct COLUMN {
            int y = -1;
            std::vector<std::uint32_t> nodes;
        };
        std::vector<std::vector<COLUMN>> columns(wanted.size(), std::vector<COLUMN>(static_cast<std::size_t>(max_x) + 1));
        // By kind: a bit for each direction wanted, so that the pass reads
        // one byte for most elements.
        std::vector<std::uint8_t> wanted_directions(kind_slot.size(), 0);
        for (std::size_t kind = 0; kind < kind_slot.size(); ++kind) {
            if (kind_slot[kind] < 0) continue;
            for (std::size_t d = 0; d < 8; ++d) {
                const int k = key_of[static_cast<std::size_t>(kind_slot[kind]) * 8u + d];
                if (k >= 0 && by_key[static_cast<std::size_t>(k)] >= 0)
                    wanted_directions[kind] |= static_cast<std::uint8_t>(1u << d);
            }
        }
        const std::uint8_t* const wanted_by_kind = wanted_directions.data();
        const std::size_t kinds = wanted_directions.size();
        const DYGR_ROUTE_ELEMENT* const elements = n > 0 ? graph.get_dygr_route_element(0) : nullptr;
        for (std::uint32_t v = 0; v < n; ++v) {
            const DYGR_ROUTE_ELEMENT& e = elements[v];
            if (e.m_element >= kinds || (wanted_by_kind[e.m_element] >> e.get_direction() & 1) == 0) continue;
            const int w = by_key[lookahead_key(e)];
            const bool pin = wanted[static_cast<std::size_t>(w)].sampled == 2;
            if (!(pin ? sink_pin(v, e) : !e.is_pin() && !is_clock_network(e))) continue;
            COLUMN& c = columns[static_cast<std::size_t>(w)][static_cast<std::size_t>(e.get_x())];
            if (c.y == e.get_y()) {
                c.nodes.push_back(v);
            } else if (better(e.get_x(), e.get_y(), c.y < 0 ? -1 : e.get_x(), c.y)) {
                c.y = e.get_y();
                c.nodes.assign(1, v);
            }
        }
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            int bx = -1, by = -1, ox = -1, oy = -1;
            for (int x = 0; x <= max_x; ++x) {
                const int y = columns[w][static_cast<std::size_t>(x)].y;
                if (y < 0) continue;
                if (better(x, y, bx, by)) {
                    ox = bx;
                    oy = by;
                    bx = x;
                    by = y;
                } else if (better(x, y, ox, oy)) {
                    ox = x;
                    oy = y;
                }
            }
            std::vector<std::vector<std::uint32_t>> groups;
            for (int t = 0; t < 2; ++t) {
                const int x = t == 0 ? bx : ox;
                if (x < 0) continue;
                const std::vector<std::uint32_t>& in_tile = columns[w][static_cast<std::size_t>(x)].nodes;
                // Evenly spread over the tile's pins: data and control pins reach differently.
                const std::size_t take = std::min(LOOKAHEAD_PINS_PER_TILE, in_tile.size());
                std::vector<std::uint32_t> samples;
                for (std::size_t i = 0; i < take; ++i) samples.push_back(in_tile[i * in_tile.size() / take]);
                // Samples of one cost share a search: the least over them is
                // the least from any of them.
                const bool one_cost = std::all_of(samples.begin(), samples.end(), [&](std::uint32_t v) {
                    return base(element(v)) == base(element(samples.front()));
                });
                if (one_cost) {
                    groups.push_back(samples);
                } else {
                    for (std::uint32_t v : samples) groups.push_back({v});
                }
            }
            wanted[w].la->samples = std::move(groups);
            wanted[w].la->sampled = wanted[w].sampled;
        }
    }

    // What a lookahead's search writes besides its results: by element its
    // least cost so far plus one (0 unreached), and its open list. The
    // blocks of that array a search wrote are marked, a bit each, and
    // cleared whole for the next search. Both live on large pages: a full
    // search sets about 435 000 elements and pushes as many, and on a small
    // design the first writes to fresh small pages (a list of the elements
    // set, the array's part a search writes, the buckets' growth, about
    // 2 900 pages in all) were a good part of the measuring's time.
    struct LOOKAHEAD_SCRATCH {
        // Elements per block: a small page of the array.
        static constexpr unsigned BLOCK_BITS = 10;
        // The ring spans the dearest element's cost, in a power of two of
        // buckets: a bucket's place is a mask, not a division, each push.
        // Its buckets grow in an arena of a word per element (more comes
        // from the heap), freed with the scratch.
        LOOKAHEAD_SCRATCH(std::uint32_t n, int max_cost)
            : reached(n, true),
              written(((static_cast<std::size_t>(n) >> BLOCK_BITS) + 64) / 64, 0),
              arena_bytes(n, true),
              arena(&arena_bytes[0], std::max<std::size_t>(1, n) * sizeof(std::uint32_t)),
              ring_mask(std::bit_ceil(static_cast<std::size_t>(max_cost) + 1) - 1) {
            // Each made on the arena: a copy would take the default resource.
            ring.reserve(ring_mask + 1);
            for (std::size_t b = 0; b <= ring_mask; ++b) ring.emplace_back(&arena);
        }
        void set(std::uint32_t v, std::uint32_t value) {
            reached[v] = value;
            written[v >> BLOCK_BITS >> 6] |= std::uint64_t{1} << (v >> BLOCK_BITS & 63);
        }
        // Every element unreached again.
        void clear(std::uint32_t n) {
            for (std::size_t word = 0; word < written.size(); ++word) {
                for (std::uint64_t bits = written[word]; bits != 0; bits &= bits - 1) {
                    const std::size_t first = (word * 64 + static_cast<std::size_t>(std::countr_zero(bits))) << BLOCK_BITS;
                    const std::size_t end = std::min<std::size_t>(n, first + (std::size_t{1} << BLOCK_BITS));
                    std::memset(&reached[first], 0, (end - first) * sizeof(std::uint32_t));
                }
                written[word] = 0;
            }
        }
        using BUCKET = std::pmr::vector<std::uint32_t>;
        ZEROED<std::uint32_t> reached;
        std::vector<std::uint64_t> written;  // a bit per block of reached
        ZEROED<std::uint32_t> arena_bytes;
        std::pmr::monotonic_buffer_resource arena;
        std::vector<BUCKET> ring;
        std::size_t ring_mask;
    };

    // Backwards from sample sinks of one tile and one cost at once, over the
    // elements whose far end lies within the box's tiles on each side: each
    // element reached records in the search's cost the least cost of the
    // elements after it to the nearest sample, the sample's own cost left
    // out; and by the offset of an element's far end (within the full
    // reach) the least cost at which the search met it, in the box or
    // outside. It stops at the least cost at which it met an element
    // outside the box: no cost from there on counts (take_lookahead), and
    // each cost below it is final, as is each least met below it.
    // Costs are whole picoseconds, so the open list is a ring of buckets by
    // cost (Dial's): the same least costs as a heap gives, at a fraction of
    // its time (the searches of a kind were most of a small design's route
    // stage). Records of its own, so that searches may run side by side.
    void measure_lookahead(LOOKAHEAD_SEARCH* result, const std::vector<std::uint32_t>& sinks,
                           const LOOKAHEAD_REACH_SIDES& box, LOOKAHEAD_SCRATCH* scratch) const {
        std::vector<float>& cost = result->cost;
        cost.assign(lookahead_size(), UNREACHED);
        result->met.fill(UNREACHED);
        if (sinks.empty()) return;
        const DYGR_ROUTE_ELEMENT& se = element(sinks.front());
        const int sx = se.get_x(), sy = se.get_y();
        const float sink_cost = base(se);
        const ZEROED<std::uint32_t>& reached = scratch->reached;
        std::vector<LOOKAHEAD_SCRATCH::BUCKET>& ring = scratch->ring;
        const std::size_t ring_mask = scratch->ring_mask;
        // By the offset of an element's far end from the samples: the least
        // cost at which an element there was met; and the least outside the box.
        constexpr std::uint32_t NOT_MET = std::numeric_limits<std::uint32_t>::max();
        std::array<std::uint32_t, LOOKAHEAD_OFFSETS> met;
        met.fill(NOT_MET);
        std::uint32_t met_outside = NOT_MET;
        std::size_t pending = 0;
        for (std::uint32_t sink : sinks) {
            scratch->set(sink, 1);
            ring[0].push_back(sink);
            ++pending;
            met[lookahead_offset(0, 0)] = 0;
        }
        const auto is_sample = [&](std::uint32_t v) { return std::find(sinks.begin(), sinks.end(), v) != sinks.end(); };
        struct FANIN {
            const std::uint32_t* begin;
            const std::uint32_t* end;
        };
        std::array<FANIN, LOOKAHEAD_PREFETCH + 1> ahead{};
        for (std::uint32_t d = 0; pending > 0 && d < met_outside; ++d) {
            LOOKAHEAD_SCRATCH::BUCKET& bucket = ring[d & ring_mask];
            pending -= bucket.size();
            for (std::size_t bi = 0; bi < bucket.size(); ++bi) {
                // Nearly every record read here misses the cache: ask for
                // those of the element some places on in the bucket, and
                // when it comes nearer, for those of its fan-in (whose
                // bounds are kept for when it comes up).
                if (bi + 2 * LOOKAHEAD_PREFETCH < bucket.size()) {
                    const std::uint32_t a = bucket[bi + 2 * LOOKAHEAD_PREFETCH];
                    __builtin_prefetch(&reached[a]);
                    __builtin_prefetch(&element(a));
                    __builtin_prefetch(graph.fanin_begin(a));
                }
                if (bi + LOOKAHEAD_PREFETCH < bucket.size()) {
                    const std::uint32_t a = bucket[bi + LOOKAHEAD_PREFETCH];
                    FANIN& f = ahead[(bi + LOOKAHEAD_PREFETCH) % ahead.size()];
                    f = FANIN{graph.fanin_begin(a), graph.fanin_end(a)};
                    for (const std::uint32_t* it = f.begin; it != f.end; ++it) {
                        __builtin_prefetch(&element(*it));
                        __builtin_prefetch(&reached[*it]);
                    }
                }
                const std::uint32_t u = bucket[bi];
                if (reached[u] != d + 1) continue;  // reached more cheaply since
                const FANIN fanin = bi >= LOOKAHEAD_PREFETCH ? ahead[bi % ahead.size()]
                                                             : FANIN{graph.fanin_begin(u), graph.fanin_end(u)};
                const DYGR_ROUTE_ELEMENT& ue = element(u);
                if (!is_sample(u)) {
                    int x = 0, y = 0;
                    reach(ue, &x, &y);
                    float& c = cost[lookahead_index(ue, x - sx, y - sy)];
                    c = std::min(c, static_cast<float>(d) - sink_cost);
                }
                const std::uint32_t g = d + static_cast<std::uint32_t>(base(ue));
                for (const std::uint32_t* it = fanin.begin; it != fanin.end; ++it) {
                    const std::uint32_t w = *it;
                    // Reached as cheaply before: that time was met already.
                    if (reached[w] != 0 && reached[w] <= g + 1) continue;
                    const DYGR_ROUTE_ELEMENT& we = element(w);
                    if (is_clock_network(we)) continue;
                    int x = 0, y = 0;
                    reach(we, &x, &y);
                    const int dx = x - sx, dy = y - sy;
                    if (std::abs(dx) > LOOKAHEAD_REACH || std::abs(dy) > LOOKAHEAD_REACH) continue;
                    std::uint32_t& m = met[lookahead_offset(dx, dy)];
                    m = std::min(m, g);
                    if (!box.contains(dx, dy)) {
                        met_outside = std::min(met_outside, g);
                        continue;
                    }
                    scratch->set(w, g + 1);
                    ring[g & ring_mask].push_back(w);
                    ++pending;
                }
            }
            bucket.clear();
        }
        for (std::size_t i = 0; i < met.size(); ++i)
            if (met[i] != NOT_MET) result->met[i] = static_cast<float>(met[i]) - sink_cost;
        scratch->clear(n);
        // Stopped early, the ring still holds elements.
        for (LOOKAHEAD_SCRATCH::BUCKET& b : ring) b.clear();
    }
    // ---- end lookahead ----

    // ---- interconnect registers ----
    // An element of the end pool within ends that no connection took, off
    // the net's tree, and whose group still hands out ends.
    bool free_end(std::uint32_t v, const BOX& ends) const {
        const std::uint8_t f = rec[v].flags;
        if ((f & END_POOL) == 0 || (f & END_TAKEN) != 0 || rec[v].pred == ROUTE_NONE) return false;
        const DYGR_ROUTE_ELEMENT& e = element(v);
        if (!ends.contains_span(e.get_x(), e.get_y(), e.get_x(), e.get_y())) return false;
        return end_left[end_group(v)] > 0;
    }
    std::uint32_t end_group(std::uint32_t v) const {
        const auto it = std::lower_bound(end_pool.begin(), end_pool.end(), std::make_pair(v, std::uint32_t{0}));
        return it->second;
    }
    void take_end(std::uint32_t v) {
        rec[v].flags |= END_TAKEN;
        --end_left[end_group(v)];
    }
    // The pool's elements marked, their groups' shares set.
    void open_pool(const ROUTE_END_POOL& pool) {
        KORVANE_CHECK_IN("SUITE", pool.group.size() == pool.elements.size());
        end_pool.clear();
        for (std::size_t i = 0; i < pool.elements.size(); ++i) {
            const std::uint32_t v = pool.elements[i];
            KORVANE_CHECK_IN("SUITE", v < n && pool.group[i] < pool.share.size());
            if ((rec[v].flags & END_POOL) != 0) continue;
            rec[v].flags |= END_POOL;
            end_pool.emplace_back(v, pool.group[i]);
        }
        std::sort(end_pool.begin(), end_pool.end());
        end_left = pool.share;
    }
    // The net following the connection's end takes it as its source.
    void follow_end(std::vector<ROUTE_NET>& nets, int follower, std::uint32_t end) {
        ROUTE_NET& f = nets[static_cast<std::size_t>(follower)];
        f.source = end;
        if (!f.tree.empty()) f.tree[0].node = end;
        order_connections(f, net_states[static_cast<std::size_t>(follower)]);
    }
    // ---- end interconnect registers ----

    // A* from the tree (or the part of it near the sink) to target. On
    // success leaves the path, target first, in path and returns the tree
    // position it starts from.
    // With ends, the search ends at the first free element of the end pool
    // within them instead (target is then its aim), left in *end.
    bool find_path(const ROUTE_NET& net, int net_index, std::uint32_t target, const BOX& box, bool whole_device,
                   bool seed_all, int owned, std::uint32_t* start_pos, const BOX* ends = nullptr,
                   std::uint32_t* end = nullptr) {
        const DYGR_ROUTE_ELEMENT& te = element(target);
        const LOOKAHEAD* la = is_clock_sink(te) ? nullptr : lookahead_for(target, te);
        const SEARCH_TIMER timer(stats);
        return search_path(net, net_index, target, box, whole_device, seed_all, owned, start_pos, ends, end, la);
    }
    struct SEARCH_TIMER {
        explicit SEARCH_TIMER(ROUTE_STATS& s) : stats(s), start(std::chrono::steady_clock::now()) {}
        ~SEARCH_TIMER() {
            stats.search_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        SEARCH_TIMER(const SEARCH_TIMER&) = delete;
        SEARCH_TIMER& operator=(const SEARCH_TIMER&) = delete;
        ROUTE_STATS& stats;
        std::chrono::steady_clock::time_point start;
    };
    bool search_path(const ROUTE_NET& net, int net_index, std::uint32_t target, const BOX& box, bool whole_device,
                     bool seed_all, int owned, std::uint32_t* start_pos, const BOX* ends, std::uint32_t* end,
                     const LOOKAHEAD* la) {
        const DYGR_ROUTE_ELEMENT& te = element(target);
        const bool clock_target = is_clock_sink(te);
        const bool use_estimate = !clock_target;
        const int tx = te.get_x(), ty = te.get_y();
        const float target_cost = base(te);
        const std::uint32_t* const target_fanin_begin = graph.fanin_begin(target);
        const std::uint32_t* const target_fanin_end = graph.fanin_end(target);
        next_search();
        open.clear();
        ++stats.searches;
        BOX near{tx - margin_near, ty - margin_near, tx + margin_near, ty + margin_near};
        // With no tree node near the sink, the source alone would have to
        // leave the block again by another wire: the whole tree then.
        if (!seed_all) {
            bool any = false;
            for (std::size_t i = 1; i < net.tree.size() && !any; ++i) any = tree_info[i].in(near);
            if (!any) seed_all = true;
        }
        // The start nodes go into the open list at once, from the tree's
        // information alone; a start node's record is written when it is
        // taken from the list (no other node's expansion reads it: tree
        // nodes are never entered), so a tree of thousands of nodes costs
        // no reads of their elements or records per search. The same order
        // of nodes taken, whatever the list's layout: keys and nodes order
        // the entries fully.
        for (std::size_t i = 0; i < net.tree.size(); ++i) {
            const std::uint32_t v = net.tree[i].node;
            const TREE_NODE_INFO& t = tree_info[i];
            if (!seed_all && i != 0 && !t.in(near) && !(clock_target && t.clock_network)) continue;
            if (!may_branch(static_cast<std::uint32_t>(i), t.limit)) continue;
            const float h = use_estimate ? estimate_at(v == target, t.clock_network, t.rx, t.ry, t.key, target_cost, tx,
                                                       ty, la)
                                         : 0.0f;
            open.push_back(OPEN_ENTRY{0.0f + h, 0.0f, v});
            ++seeds;
        }
        std::make_heap(open.begin(), open.end(), LATER());
        while (!open.empty()) {
            const OPEN_ENTRY top = pop_open();
            const std::uint32_t u = top.node;
            NODE_RECORD& ur = rec[u];
            if ((ur.flags & ON_TREE) != 0) {
                ur.g = 0.0f;
                ur.pred = ROUTE_NONE;
                ur.visit = search_stamp;
            } else if (top.g > ur.g) {
                continue;  // a cheaper entry was taken already
            }
            if (ends == nullptr ? u == target : free_end(u, *ends)) {
                if (end != nullptr) *end = u;
                return take_path(u, start_pos);
            }
            ++stats.expansions;
            if (on_search != nullptr) {
                int x = 0, y = 0;
                reach(element(u), &x, &y);
                if (std::max(std::abs(x - tx), std::abs(y - ty)) > LOOKAHEAD_REACH) ++expansions_far;
            }
            // The fan-out's records are asked for before any is read: on
            // the largest device nearly every one misses the cache, and
            // one after the other the misses do not overlap.
            for (const std::uint32_t* it = graph.fanout_begin(u); it != graph.fanout_end(u); ++it) {
                __builtin_prefetch(&rec[*it]);
                __builtin_prefetch(&element(*it));
            }
            for (const std::uint32_t* it = graph.fanout_begin(u); it != graph.fanout_end(u); ++it) {
                const std::uint32_t v = *it;
                // A block's local lines are most of the fan-out: those not
                // feeding the target go first, on the bitset and the
                // target's short fan-in list, before any record of theirs
                // is read (on the largest device these reads missed the
                // cache for most of the search's time).
                if (is_dead_end(v) && v != target && (ends == nullptr || (rec[v].flags & END_POOL) == 0) &&
                    std::find(target_fanin_begin, target_fanin_end, v) == target_fanin_end)
                    continue;
                if ((rec[v].flags & (EXCLUDED | ON_TREE)) != 0) continue;
                const DYGR_ROUTE_ELEMENT& e = element(v);
                float cost;
                if (is_clock_network(e)) {
                    const int c = clock_number(e);
                    if (c >= 0) {
                        const int owner = clock_owner[static_cast<std::size_t>(c)];
                        const bool mine = owner == net_index;
                        const bool free_for_me = owner < 0 && owned < 0 && clock_target;
                        if (!mine && !free_for_me) continue;
                    }
                    cost = base(e);
                } else {
                    if (v != target && e.is_pin() && graph.get_fanout_size(v) == 0) continue;
                    if (!whole_device && !in_box(e, box)) continue;
                    const NODE_RECORD& r = rec[v];
                    cost = congested_cost(v, e, r, r.users);
                }
                const float g = top.g + cost;
                NODE_RECORD& s = rec[v];
                if (s.visit == search_stamp && s.g <= g) continue;
                s.g = g;
                s.pred = u;
                s.visit = search_stamp;
                push(v, g, use_estimate ? estimate(v, e, target, target_cost, tx, ty, la) : 0.0f);
            }
        }
        return false;
    }

    // ---- minimum delay budgets ----
    // Delay from the source pin over the tree to start_pos, then along path
    // (target first) to its target.
    int path_delay(const ROUTE_NET& net, std::uint32_t start_pos) const {
        int total = delay_ps(net.tree, static_cast<int>(start_pos));
        for (std::uint32_t v : path) total += node_delay(v);
        return total;
    }
    int node_delay(std::uint32_t v) const {
        const std::size_t c = element(v).get_delay_class();
        return (c < fabric.class_delay_ps.size() ? fabric.class_delay_ps[c] : 0) + fabric.switch_ps;
    }
    // The least delay left from element e to the target at (tx, ty).
    int delay_left(std::uint32_t v, const DYGR_ROUTE_ELEMENT& e, std::uint32_t target, int target_delay, int tx,
                   int ty) const {
        if (v == target) return 0;
        int x = 0, y = 0;
        reach(e, &x, &y);
        return static_cast<int>(static_cast<float>(std::abs(x - tx) + std::abs(y - ty)) * delay_per_tile) +
               target_delay;
    }

    // The path in path (from the tree position *start_pos) falls short of
    // the connection's minimum delay: search again over free wires for one
    // that reaches it without passing the maximum, and keep it when it is
    // longer than the first and within the maximum.
    void detour(const ROUTE_NET& net, NET_STATE& ns, std::size_t ci, std::uint32_t* start_pos) {
        const ROUTE_CONNECTION& c = net.connections[ci];
        const int first = path_delay(net, *start_pos);
        if (first >= c.min_budget_ps) return;
        const int most = c.budget_ps > 0 ? c.budget_ps : std::numeric_limits<int>::max();
        // Room to wander: half the missing delay in tiles beyond the box.
        const int missing = c.min_budget_ps - first;
        const int room = delay_per_tile > 0.0f ? static_cast<int>(static_cast<float>(missing) / delay_per_tile / 2.0f) + 1 : 1;
        BOX box = grown(net, ns, ci);
        box = BOX{box.x1 - room, box.y1 - room, box.x2 + room, box.y2 + room};
        std::vector<std::uint32_t> kept_path = path;
        std::uint32_t found_start = 0;
        if (find_detour(net, c.sink, c.min_budget_ps, most, box, &found_start)) {
            const int longer = path_delay(net, found_start);
            if (longer > first && longer <= most) {
                *start_pos = found_start;
                return;
            }
        }
        path = std::move(kept_path);
    }

    // Best-first search from the tree to target over free wires, each node
    // taken once: key = path cost + estimate to the target + DETOUR_WEIGHT x
    // the delay the path would still lack at best (its delay so far plus
    // the least delay left, against the minimum), twice that at the target,
    // where the lack is final, plus half a picosecond there: a short path
    // to the target must not end the search while paths that can still
    // gain delay wait at the same key. While delay is missing, going away from the target lowers the
    // key; once none is, the cheapest way on. Paths that would pass the
    // maximum are dropped.
    bool find_detour(const ROUTE_NET& net, std::uint32_t target, int least, int most, const BOX& box,
                     std::uint32_t* start_pos) {
        const SEARCH_TIMER timer(stats);
        if (!detour_state) detour_state = std::make_unique<ZEROED<DETOUR_RECORD>>(n);
        ZEROED<DETOUR_RECORD>& d = *detour_state;
        const DYGR_ROUTE_ELEMENT& te = element(target);
        const int tx = te.get_x(), ty = te.get_y();
        const float target_cost = base(te);
        const int target_delay = node_delay(target);
        next_search();
        open.clear();
        ++stats.searches;
        const auto key_of = [&](std::uint32_t v, const DYGR_ROUTE_ELEMENT& e, float g, int delay) {
            const int lacking = least - delay - delay_left(v, e, target, target_delay, tx, ty);
            const float missing = DETOUR_WEIGHT * static_cast<float>(std::max(0, lacking));
            if (v == target) return g + 2.0f * missing + 0.5f;
            return g + estimate(v, e, target, target_cost, tx, ty) + missing;
        };
        for (std::size_t i = 0; i < net.tree.size(); ++i) {
            const std::uint32_t v = net.tree[i].node;
            const DYGR_ROUTE_ELEMENT& e = element(v);
            if (is_clock_network(e) || !may_branch(static_cast<std::uint32_t>(i), fanout_limit_of(e))) continue;
            const int delay = delay_ps(net.tree, static_cast<int>(i));
            const float key = key_of(v, e, 0.0f, delay);
            rec[v].g = key;
            rec[v].pred = ROUTE_NONE;
            rec[v].visit = search_stamp;
            d[v] = DETOUR_RECORD{delay, 0};
            open.push_back(OPEN_ENTRY{key, 0.0f, v});
            std::push_heap(open.begin(), open.end(), LATER());
        }
        while (!open.empty()) {
            const OPEN_ENTRY top = pop_open();
            const std::uint32_t u = top.node;
            if (top.key > rec[u].g || d[u].closed == search_stamp) continue;
            d[u].closed = search_stamp;
            if (u == target) return take_path(u, start_pos);
            ++stats.expansions;
            for (const std::uint32_t* it = graph.fanout_begin(u); it != graph.fanout_end(u); ++it) {
                const std::uint32_t v = *it;
                const NODE_RECORD& r = rec[v];
                if ((r.flags & (EXCLUDED | ON_TREE)) != 0 || r.users != 0 || d[v].closed == search_stamp) continue;
                const DYGR_ROUTE_ELEMENT& e = element(v);
                if (is_clock_network(e) || !in_box(e, box)) continue;
                if (v != target && e.is_pin() && graph.get_fanout_size(v) == 0) continue;
                const int delay = d[u].delay + node_delay(v);
                if (delay > most || (v != target && delay + delay_left(v, e, target, target_delay, tx, ty) > most))
                    continue;
                const float g = top.g + base(e) + history_of(v, r);
                const float key = key_of(v, e, g, delay);
                NODE_RECORD& s = rec[v];
                if (s.visit == search_stamp && s.g <= key) continue;
                s.g = key;
                s.pred = u;
                s.visit = search_stamp;
                d[v].delay = delay;
                open.push_back(OPEN_ENTRY{key, g, v});
                std::push_heap(open.begin(), open.end(), LATER());
            }
        }
        return false;
    }
    // ---- end minimum delay budgets ----

    // A clock sink of a net that owns its global clock: up the clock network
    // from the pin to the tree.
    bool clock_walk(std::uint32_t target, int owned, std::uint32_t* start_pos) {
        next_search();
        walk.clear();
        walk.push_back(target);
        rec[target].visit = search_stamp;
        rec[target].pred = ROUTE_NONE;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            const std::uint32_t u = walk[i];
            for (const std::uint32_t* it = graph.fanin_begin(u); it != graph.fanin_end(u); ++it) {
                const std::uint32_t v = *it;
                if ((rec[v].flags & EXCLUDED) != 0 || rec[v].visit == search_stamp) continue;
                if (on_tree(v)) {
                    if (!may_branch(tree_pos[v], fanout_limit_of(element(v)))) continue;
                    // path: target first, down from the tree node to the pin
                    path.clear();
                    for (std::uint32_t w = u; w != ROUTE_NONE; w = rec[w].pred) path.push_back(w);
                    std::reverse(path.begin(), path.end());
                    *start_pos = tree_pos[v];
                    return true;
                }
                const DYGR_ROUTE_ELEMENT& e = element(v);
                if (!is_clock_network(e)) continue;
                const int c = clock_number(e);
                if (c >= 0 && c != owned) continue;
                rec[v].visit = search_stamp;
                rec[v].pred = u;  // toward the pin
                walk.push_back(v);
            }
        }
        return false;
    }

    // ---- interconnect registers ----
    BOX end_box(std::uint32_t preferred, int reach) const {
        const DYGR_ROUTE_ELEMENT& e = element(preferred);
        return BOX{e.get_x() - reach, e.get_y() - reach, e.get_x() + reach, e.get_y() + reach};
    }
    // ---- end interconnect registers ----

    // The box of a connection's source and sink pins, plus its margin.
    BOX grown(const ROUTE_NET& net, const NET_STATE& ns, std::size_t ci) const {
        const DYGR_ROUTE_ELEMENT& s = element(net.tree[0].node);
        const DYGR_ROUTE_ELEMENT& t = element(net.connections[ci].sink);
        const int m = ns.margin[ci];
        return BOX{std::min(s.get_x(), t.get_x()) - m, std::min(s.get_y(), t.get_y()) - m,
                   std::max(s.get_x(), t.get_x()) + m, std::max(s.get_y(), t.get_y()) + m};
    }
    bool covers_device(const BOX& b) const { return b.x1 <= 0 && b.y1 <= 0 && b.x2 >= max_x && b.y2 >= max_y; }

    // At most what covers the device from any pin.
    void set_margin(NET_STATE& ns, std::size_t ci, int margin) const {
        ns.margin[ci] = std::min(margin, std::max(max_x, max_y));
    }

    // Routes the net's connections; false with failure set when one has no path.
    bool route_net(std::vector<ROUTE_NET>& nets, int net_index, ROUTE_FAILURE* failure) {
        ROUTE_NET& net = nets[static_cast<std::size_t>(net_index)];
        NET_STATE& ns = net_states[static_cast<std::size_t>(net_index)];
        enter_tree(net);
        for (std::uint32_t ci : ns.order) {
            ROUTE_CONNECTION& c = net.connections[ci];
            const bool any_end = ns.open_end[ci] != 0;  // interconnect registers
            if (!any_end && on_tree(c.sink)) {
                c.tree_index = static_cast<int>(tree_pos[c.sink]);
                continue;
            }
            const DYGR_ROUTE_ELEMENT& te = element(c.sink);
            const bool clock_target = is_clock_sink(te);
            const int owned = ns.clock;
            std::uint32_t start = 0;
            bool found = false;
            const std::uint64_t expansions_before = stats.expansions, seeds_before = seeds, far_before = expansions_far;
            rest_weight = ESTIMATE_WEIGHT * ns.way_factor[ci];
            if (clock_target && owned >= 0) found = clock_walk(c.sink, owned, &start);
            if (clock_target && owned < 0) {
                found = find_path(net, net_index, c.sink, grown(net, ns, ci), true, true, owned, &start);
            } else if (!found) {
                const bool seed_all = net.tree.size() <= SEED_ALL_LIMIT;
                for (;;) {
                    const BOX box = grown(net, ns, ci);
                    const bool whole = covers_device(box);
                    // interconnect registers: the ends around the preferred one
                    const BOX ends = end_box(c.sink, ns.margin[ci] > margin_first ? ns.margin[ci] : ROUTE_END_REACH);
                    const BOX* any = any_end ? &ends : nullptr;
                    std::uint32_t end = c.sink;
                    if (!seed_all)
                        found = find_path(net, net_index, c.sink, box, whole, false, owned, &start, any, &end);
                    if (!found) found = find_path(net, net_index, c.sink, box, whole, true, owned, &start, any, &end);
                    if (found && any_end) {
                        c.sink = end;
                        take_end(end);
                        ns.open_end[ci] = 0;
                        if (ns.follower[ci] >= 0) follow_end(nets, ns.follower[ci], end);
                    }
                    if (found || whole) break;
                    set_margin(ns, ci, std::max(1, ns.margin[ci] * 2));
                }
            }
            if (on_search != nullptr) note_search(net, c.sink, found, start, expansions_before, seeds_before, far_before);
            rest_weight = ESTIMATE_WEIGHT;
            if (!found) {
                failure->kind = ROUTE_FAILURE::KIND::UNROUTABLE;
                failure->net = net_index;
                failure->connection = static_cast<int>(ci);
                return false;
            }
            if (c.min_budget_ps > 0 && !clock_target) detour(net, ns, ci, &start);  // minimum delay budgets
            attach(net, ns, net_index, start);
            c.tree_index = static_cast<int>(tree_pos[c.sink]);
            mark_path_end(net, c);  // interconnect registers
        }
        return true;
    }

    // The measuring hook's note of a connection's searches (path in path,
    // from the tree position start when found).
    void note_search(const ROUTE_NET& net, std::uint32_t sink, bool found, std::uint32_t start,
                     std::uint64_t expansions_before, std::uint64_t seeds_before, std::uint64_t far_before) {
        ROUTE_SEARCH_NOTE note;
        note.iteration = stats.iterations;
        note.expansions = stats.expansions - expansions_before;
        note.seeds = seeds - seeds_before;
        note.expansions_far = expansions_far - far_before;
        note.found = found;
        const DYGR_ROUTE_ELEMENT& te = element(sink);
        const DYGR_ROUTE_ELEMENT& se = element(net.source);
        note.span = std::abs(te.get_x() - se.get_x()) + std::abs(te.get_y() - se.get_y());
        if (found && start < net.tree.size()) {
            const std::uint32_t from = net.tree[start].node;
            const DYGR_ROUTE_ELEMENT& fe = element(from);
            int x = 0, y = 0;
            reach(fe, &x, &y);
            note.start_span = std::abs(te.get_x() - x) + std::abs(te.get_y() - y);
            if (!is_clock_sink(te))
                note.estimate = estimate(from, fe, sink, base(te), te.get_x(), te.get_y(), lookahead_for(sink, te));
            for (std::uint32_t v : path) note.base_cost += base(element(v));
        }
        (*on_search)(note);
    }

    bool touches_overuse(const ROUTE_NET& net) const {
        for (const ROUTE_TREE_NODE& t : net.tree)
            if (overused(t.node)) return true;
        return false;
    }

    // Overused elements now; drops the others from the list.
    std::uint64_t settle_overused() {
        std::size_t keep = 0;
        for (std::uint32_t v : overused_list) {
            if (overused(v))
                overused_list[keep++] = v;
            else
                rec[v].flags &= static_cast<std::uint8_t>(~LISTED);
        }
        overused_list.resize(keep);
        return keep;
    }

    // The overused elements by kind ("H4 3 LOCAL 7") and the box they lie in.
    std::string overuse_by_kind(BOX* b) const {
        std::map<std::string, int> by_kind;
        *b = BOX{max_x, max_y, 0, 0};
        for (std::uint32_t v : overused_list) {
            const DYGR_ROUTE_ELEMENT& e = element(v);
            ++by_kind[dev_element_name(e.get_element_enum())];
            b->x1 = std::min(b->x1, e.get_x());
            b->y1 = std::min(b->y1, e.get_y());
            b->x2 = std::max(b->x2, e.get_x());
            b->y2 = std::max(b->y2, e.get_y());
        }
        std::string kinds;
        for (const auto& [k, c] : by_kind) kinds += (kinds.empty() ? "" : " ") + k + " " + std::to_string(c);
        return kinds;
    }

    // Demand over capacity by kind of wire and local line in a box ("H1 2.41
    // LOCAL 0.30"): the users of the kind's elements starting in the box, over
    // their number. For the debug line only.
    std::string demand_by_kind(const BOX& used) const {
        auto counted = [](const DYGR_ROUTE_ELEMENT& e) { return !e.is_pin() && !is_clock_network(e); };
        std::map<std::string, std::pair<double, double>> by_kind;  // users, elements
        for (std::uint32_t v = 0; v < n; ++v) {
            const DYGR_ROUTE_ELEMENT& e = element(v);
            if (!counted(e) || !used.contains_span(e.get_x(), e.get_y(), e.get_x(), e.get_y())) continue;
            std::pair<double, double>& r = by_kind[dev_element_name(e.get_element_enum())];
            r.first += rec[v].users;
            r.second += 1.0;
        }
        std::string kinds;
        char buffer[64];
        for (const auto& [k, r] : by_kind) {
            std::snprintf(buffer, sizeof buffer, "%s%s %.2f", kinds.empty() ? "" : " ", k.c_str(), r.first / r.second);
            kinds += buffer;
        }
        return kinds;
    }

    // The first connection, in net order, whose path crosses an overused element.
    void name_overuse(const std::vector<ROUTE_NET>& nets, ROUTE_FAILURE* failure) const {
        for (std::size_t k = 0; k < nets.size(); ++k)
            for (std::size_t ci = 0; ci < nets[k].connections.size(); ++ci)
                for (int i = nets[k].connections[ci].tree_index; i >= 0; i = nets[k].tree[static_cast<std::size_t>(i)].parent)
                    if (overused(nets[k].tree[static_cast<std::size_t>(i)].node)) {
                        failure->net = static_cast<int>(k);
                        failure->connection = static_cast<int>(ci);
                        failure->element = nets[k].tree[static_cast<std::size_t>(i)].node;
                        return;
                    }
    }

    void prepare(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings) {
        net_states.assign(nets.size(), NET_STATE());
        for (std::size_t c = 0; c < clock_owner.size(); ++c) clock_owner[c] = free_clock_owner(static_cast<int>(c));
        for (std::size_t k = 0; k < nets.size(); ++k) {
            ROUTE_NET& net = nets[k];
            NET_STATE& ns = net_states[k];
            if (net.tree.empty() && net.connections.empty()) continue;  // nothing to hold or route
            if (net.tree.empty()) net.tree.push_back(ROUTE_TREE_NODE{net.source, -1});
            KORVANE_CHECK_IN("SUITE", net.tree[0].node < n);
            ns.kept = net.tree.size();
            ns.margin.assign(net.connections.size(), settings.bbox_margin);
            ns.way_factor.assign(net.connections.size(), 1.0f);
            for (ROUTE_CONNECTION& c : net.connections) {
                c.tree_index = -1;
                c.delay_ps = 0;
            }
            order_connections(net, ns);
            // ---- interconnect registers ----
            ns.open_end.assign(net.connections.size(), 0);
            ns.follower.assign(net.connections.size(), -1);
            if (any_pool)
                for (std::size_t ci = 0; ci < net.connections.size(); ++ci)
                    ns.open_end[ci] = net.connections[ci].ends_path && net.connections[ci].any_end ? 1 : 0;
            // ---- end interconnect registers ----
            for (std::size_t i = first_own(net); i < net.tree.size(); ++i)
                add_user(net.tree[i].node, ns, static_cast<int>(k));
        }
        // ---- interconnect registers ----
        // A net follows the end of an earlier net's connection that may end anywhere in the pool.
        for (std::size_t k = 0; k < nets.size(); ++k) {
            const ROUTE_NET& net = nets[k];
            if (net.source_net < 0 || static_cast<std::size_t>(net.source_net) >= k || net.tree.size() != 1) continue;
            NET_STATE& from = net_states[static_cast<std::size_t>(net.source_net)];
            if (net.source_connection < 0 || static_cast<std::size_t>(net.source_connection) >= from.follower.size())
                continue;
            from.follower[static_cast<std::size_t>(net.source_connection)] = static_cast<int>(k);
        }
        // ---- end interconnect registers ----
    }

    // Clock sinks and interconnect registers' elements first, then by
    // distance from the source.
    void order_connections(const ROUTE_NET& net, NET_STATE& ns) const {
        const DYGR_ROUTE_ELEMENT& s = element(net.tree[0].node);
        ns.order.resize(net.connections.size());
        for (std::size_t i = 0; i < ns.order.size(); ++i) ns.order[i] = static_cast<std::uint32_t>(i);
        auto rank = [&](std::uint32_t i) {
            const DYGR_ROUTE_ELEMENT& e = element(net.connections[i].sink);
            const int d = std::abs(e.get_x() - s.get_x()) + std::abs(e.get_y() - s.get_y());
            return std::make_pair(is_clock_sink(e) ? 0 : net.connections[i].ends_path ? 0 : 1, d);
        };
        std::stable_sort(ns.order.begin(), ns.order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
    }

    void finish(std::vector<ROUTE_NET>& nets) {
        leave_tree();
        for (std::size_t k = 0; k < nets.size(); ++k)
            for (std::size_t i = first_own(nets[k]); i < nets[k].tree.size(); ++i) remove_user(nets[k].tree[i].node);
        for (std::uint32_t v : overused_list) rec[v].flags &= static_cast<std::uint8_t>(~LISTED);
        overused_list.clear();
        for (std::uint32_t v : touched_history) {
            history[v] = 0.0f;
            rec[v].flags &= static_cast<std::uint8_t>(~HISTORY);
        }
        touched_history.clear();
        for (std::uint32_t v : excluded_now) rec[v].flags &= static_cast<std::uint8_t>(~EXCLUDED);
        excluded_now.clear();
        // ---- interconnect registers ----
        for (const auto& [v, group] : end_pool)
            rec[v].flags &= static_cast<std::uint8_t>(~(END_POOL | END_TAKEN));
        end_pool.clear();
        end_left.clear();
        any_pool = false;
        // ---- end interconnect registers ----
        net_states.clear();
    }

    ROUTE_RESULT run(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings,
                     const std::vector<std::uint32_t>& excluded, const ROUTE_END_POOL* pool = nullptr) {
        ROUTE_RESULT result;
        stats = ROUTE_STATS();
        on_search = settings.on_search ? &settings.on_search : nullptr;
        margin_near = std::max(1, settings.bbox_margin);
        margin_first = settings.bbox_margin;
        margin_step = margin_near;
        for (std::uint32_t v : excluded)
            if (v < n && (rec[v].flags & EXCLUDED) == 0) {
                rec[v].flags |= EXCLUDED;
                excluded_now.push_back(v);
            }
        // Pins checked first: a path can neither start nor end on an excluded one.
        for (std::size_t k = 0; k < nets.size() && result.ok(); ++k) {
            if (nets[k].connections.empty()) continue;
            KORVANE_CHECK_IN("SUITE", nets[k].source < n);
            for (std::size_t ci = 0; ci < nets[k].connections.size(); ++ci) {
                const std::uint32_t sink = nets[k].connections[ci].sink;
                KORVANE_CHECK_IN("SUITE", sink < n);
                const std::uint32_t bad = (rec[nets[k].source].flags & EXCLUDED) != 0 ? nets[k].source
                                          : (rec[sink].flags & EXCLUDED) != 0         ? sink
                                                                                              : ROUTE_NONE;
                if (bad != ROUTE_NONE) {
                    result.failure = ROUTE_FAILURE{ROUTE_FAILURE::KIND::EXCLUDED, static_cast<int>(k),
                                                   static_cast<int>(ci), bad, 0};
                    break;
                }
            }
        }
        if (!result.ok()) {
            finish_without_nets();
            return result;
        }
        // ---- interconnect registers ----
        any_pool = pool != nullptr && !pool->elements.empty();
        if (any_pool) open_pool(*pool);
        // ---- end interconnect registers ----
        prepare(nets, settings);
        plan_lookahead_reach(nets, settings.bbox_margin);
        measure_sink_lookaheads(nets);
        present_factor = FIRST_PRESENT_FACTOR;
        bool converged = false;
        std::uint64_t left = 0;
        for (int it = 1; it <= settings.max_iterations; ++it) {
            stats.iterations = it;
            std::uint64_t rerouted = 0;
            round = ROUND();
            round.searches = stats.searches;
            round.expansions = stats.expansions;
            const auto started = std::chrono::steady_clock::now();
            for (std::size_t k = 0; k < nets.size(); ++k) {
                ROUTE_NET& net = nets[k];
                if (net.connections.empty()) continue;
                if (it > 1 && !touches_overuse(net)) continue;
                // A connection still on overused elements may need room
                // beyond its box: it widens each round it is back here.
                rip_up(net, net_states[k], static_cast<int>(k), it > BOX_GROWTH_FROM ? margin_step : 0);
                ++rerouted;
                if (!route_net(nets, static_cast<int>(k), &result.failure)) {
                    result.stats = stats;
                    finish(nets);
                    return result;
                }
            }
            left = settle_overused();
            FIT_PROGRESS p;
            p.source = FIT_PROGRESS::SOURCE::ROUTER;
            p.iteration = it;
            p.overused = left;
            p.rerouted = rerouted;
            p.iteration_done = true;
            p.searches = stats.searches;
            p.expansions = stats.expansions;
            p.search_seconds = stats.search_seconds;
            BOX b;
            p.overused_by_kind = overuse_by_kind(&b);
            if (left > 0)
                msg_local_debug("SUITE", 2, "router: iteration %d, overused by kind: %s; in X%dY%d..X%dY%d\n", it,
                                p.overused_by_kind.c_str(), b.x1, b.y1, b.x2, b.y2);
            if (left > 0 && MSG_D::debug_messages_enabled()) {
                const std::uint64_t searched = stats.searches - round.searches;
                msg_local_debug(
                    "SUITE", 2,
                    "router: iteration %d, %.1f s, %llu connection(s) ripped up (mean margin %.1f), %llu search(es), "
                    "%.0f expansions per search, present factor %.2f\n",
                    it, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                    static_cast<unsigned long long>(round.ripped),
                    round.ripped == 0 ? 0.0 : static_cast<double>(round.margins) / static_cast<double>(round.ripped),
                    static_cast<unsigned long long>(searched),
                    searched == 0 ? 0.0
                                  : static_cast<double>(stats.expansions - round.expansions) / static_cast<double>(searched),
                    static_cast<double>(present_factor));
            }
            if (left > 0 && MSG_D::debug_messages_enabled())
                msg_local_debug("SUITE", 2, "router: iteration %d, demand over capacity by kind in that box: %s\n", it,
                                demand_by_kind(b).c_str());
            fit_report_progress(p);
            if (left == 0) {
                converged = true;
                break;
            }
            for (std::uint32_t v : overused_list) {
                NODE_RECORD& r = rec[v];
                if ((r.flags & HISTORY) == 0) {
                    r.flags |= HISTORY;
                    touched_history.push_back(v);
                }
                history[v] += HISTORY_FACTOR * base(element(v)) * static_cast<float>(r.users - 1);
            }
            present_factor = std::min(present_factor * PRESENT_GROWTH, PRESENT_MAX);
        }
        if (!converged) {
            result.failure.kind = ROUTE_FAILURE::KIND::NOT_CONVERGED;
            result.failure.overused = left;
            name_overuse(nets, &result.failure);
        } else {
            for (std::size_t k = 0; k < nets.size(); ++k)
                for (std::size_t ci = 0; ci < nets[k].connections.size(); ++ci) {
                    ROUTE_CONNECTION& c = nets[k].connections[ci];
                    c.delay_ps = delay_ps(nets[k].tree, c.tree_index);
                    if (c.budget_ps > 0 && c.delay_ps > c.budget_ps && result.ok()) {
                        result.failure.kind = ROUTE_FAILURE::KIND::OVER_BUDGET;
                        result.failure.net = static_cast<int>(k);
                        result.failure.connection = static_cast<int>(ci);
                    }
                }
        }
        result.stats = stats;
        finish(nets);
        return result;
    }

    void finish_without_nets() {
        std::vector<ROUTE_NET> none;
        finish(none);
    }

    int delay_ps(const std::vector<ROUTE_TREE_NODE>& tree, int index) const {
        int total = 0;
        for (int i = index; i >= 0; i = tree[static_cast<std::size_t>(i)].parent) {
            const std::size_t c = element(tree[static_cast<std::size_t>(i)].node).get_delay_class();
            total += c < fabric.class_delay_ps.size() ? fabric.class_delay_ps[c] : 0;
            if (tree[static_cast<std::size_t>(i)].parent >= 0) total += fabric.switch_ps;
        }
        return total;
    }

    ROUTE_FABRIC fabric;
    const DYGR_ROUTE_GRAPH& graph;
    std::uint32_t n;
    // The cheapest cost per tile of the wires of each axis (horizontal,
    // vertical): beyond the lookahead's reach the estimate takes the rest of
    // the way at these, weighted as the plain estimate is (ESTIMATE_WEIGHT:
    // at the lookahead's weight, a way whose long wires other nets hold
    // costs half as much again per tile over hundreds of tiles, and the
    // searches of generated 1 000 000 atoms on duskar_xl flooded again from
    // the 500 000th on, 2 000 to 7 000 expansions each; weighted so, its
    // first round took 54 expansions a search). (At the cheapest over all wires, a long horizontal
    // wire's, the rest of a way that is mostly vertical cost a fifth less
    // than any vertical wire gives: on duskar_xl searches of 65 tiles and
    // more from the second block of generated 1 000 000 atoms on took 3 000
    // to 6 000 expansions each, 99 % of them beyond 16 tiles of the sink.)
    std::array<float, 2> axis_per_tile{0.0f, 0.0f};  // found in the constructor's pass
    ZEROED<NODE_RECORD> rec;         // by element
    ZEROED<float> history;           // by element, read where rec's HISTORY flag is set
    ZEROED<std::uint32_t> tree_pos;  // by element, read where rec's ON_TREE flag is set
    std::vector<std::uint32_t> marked;  // elements with ON_TREE set
    std::vector<float> class_cost;
    float cost_per_tile = 0.0f;
    struct DEAD_END_WORD {
        std::uint64_t known = 0;  // a bit per element: found
        std::uint64_t dead = 0;   // a bit per element: leads only to block input pins
    };
    std::vector<DEAD_END_WORD> dead_end;  // by 64 elements
    // ---- lookahead ----
    std::vector<std::int16_t> kind_slot;  // element kind -> dense number
    int slot_count = 0;
    std::vector<std::int16_t> key_of;  // kind's dense number x 8 + direction -> dense number, -1 none
    int key_count = 0;
    std::vector<LOOKAHEAD> lookaheads;  // by the target's kind number and direction
    LOOKAHEAD_REACH_SIDES lookahead_reach{{LOOKAHEAD_REACH, LOOKAHEAD_REACH, LOOKAHEAD_REACH, LOOKAHEAD_REACH}};  // tiles the run's estimates need at most
    std::vector<LOOKAHEAD_REACH_SIDES> run_reach;  // by target kind and direction: the run's need
    // ---- end lookahead ----
    // ---- minimum delay budgets ----
    float delay_per_tile = 0.0f;  // least delay per tile of travel over the fabric's wires
    struct DETOUR_RECORD {
        int delay;             // from the source pin along the node's path
        std::uint32_t closed;  // search stamp of its expansion
    };
    std::unique_ptr<ZEROED<DETOUR_RECORD>> detour_state;  // made at the first detour
    // ---- end minimum delay budgets ----
    int max_x = 0, max_y = 0;
    std::vector<int> clock_owner;  // net owning each global clock, -1 free

    std::uint32_t search_stamp = 0;
    float present_factor = FIRST_PRESENT_FACTOR;
    // Weight of the estimate's part beyond the lookahead's reach in the
    // search under way: ESTIMATE_WEIGHT times the connection's way factor.
    float rest_weight = ESTIMATE_WEIGHT;
    int margin_near = 3;
    // This iteration so far, for the debug line: connections ripped up and
    // their margins summed, searches and expansions before it.
    struct ROUND {
        std::uint64_t ripped = 0, margins = 0, searches = 0, expansions = 0;
    } round;
    int margin_step = 3;  // widening of a connection's box per round it is on overuse
    std::vector<std::uint8_t> scratch_flags, scratch_live;  // rip-up, by tree position
    std::vector<std::int32_t> scratch_pos;
    std::vector<OPEN_ENTRY> open;
    int max_class_cost = 1;  // the dearest element: the span of the lookahead's open list
    std::vector<std::uint32_t> path;
    std::vector<int> children;  // routing children by tree position, of the net being routed
    std::vector<TREE_NODE_INFO> tree_info;  // by tree position, of the net being routed
    std::vector<char> path_ends;  // interconnect registers: tree positions no path starts from
    std::vector<std::uint32_t> walk;
    std::vector<std::uint32_t> overused_list;
    std::vector<std::uint32_t> touched_history;
    std::vector<std::uint32_t> excluded_now;
    // ---- interconnect registers ----
    bool any_pool = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> end_pool;  // (element, group), by element
    std::vector<int> end_left;                                      // by group: ends it may still hand out
    int margin_first = 0;                                           // the run's first margin
    // ---- end interconnect registers ----
    std::vector<NET_STATE> net_states;
    ROUTE_STATS stats;
    std::uint64_t seeds = 0;           // tree nodes the searches started from
    std::uint64_t expansions_far = 0;  // measuring: expansions beyond the lookahead's full reach of the target
    const std::function<void(const ROUTE_SEARCH_NOTE&)>* on_search = nullptr;  // the run's measuring hook
};

ROUTER::ROUTER(ROUTE_FABRIC fabric) {
    KORVANE_CHECK_IN("SUITE", fabric.graph != nullptr);
    m = std::make_unique<IMPL>(std::move(fabric));
}
ROUTER::~ROUTER() = default;

const ROUTE_FABRIC& ROUTER::fabric() const { return m->fabric; }

ROUTE_RESULT ROUTER::route(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings,
                           const std::vector<std::uint32_t>& excluded) {
    m->clear_held();
    return m->run(nets, settings, excluded);
}
ROUTE_RESULT ROUTER::route(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings,
                           const std::vector<std::uint32_t>& excluded, const ROUTE_END_POOL& pool) {
    m->clear_held();
    return m->run(nets, settings, excluded, &pool);
}

// ---- held elements ----
void ROUTER::set_held(std::uint32_t node, std::uint16_t users) { m->set_held(node, users); }
std::uint16_t ROUTER::held(std::uint32_t node) const { return node < m->held.size() ? m->held[node] : 0; }
void ROUTER::clear_held() { m->clear_held(); }
std::uint64_t ROUTER::held_generation() const { return m->held_generation; }
void ROUTER::set_held_generation(std::uint64_t generation) { m->held_generation = generation; }
ROUTE_RESULT ROUTER::route_over_held(std::vector<ROUTE_NET>& nets, const ROUTE_SETTINGS& settings) {
    return m->run(nets, settings, {});
}
// ---- end held elements ----

int ROUTER::path_delay_ps(const std::vector<ROUTE_TREE_NODE>& tree, int index) const {
    return m->delay_ps(tree, index);
}

namespace {
struct ROUTER_SLOT {
    const DEV_DEVICE* device = nullptr;
    std::unique_ptr<ROUTER> router;
};
}  // namespace

ROUTER& route_router_for(const DEV_DEVICE& device) {
    ROUTER_SLOT& slot = world_slot<ROUTER_SLOT>();
    if (slot.device != &device || !slot.router) {
        slot.router.reset();
        slot.router = std::make_unique<ROUTER>(ROUTE_FABRIC::of_device(device));
        slot.device = &device;
    }
    return *slot.router;
}

}  // namespace suite
