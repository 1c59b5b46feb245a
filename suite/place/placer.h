#pragma once
// The placer's state, shared by its steps: set-up and output (placer.cpp),
// constructive placement (construct.cpp), global placement (global.cpp),
// legalisation (legalise.cpp), cost (cost.cpp) and annealing (anneal.cpp).
// The entry points are in suite/fit/fmain_place.h.
//
// Method: constructive placement in breadth-first connectivity order, each
// atom at the free compatible site nearest the centre of its placed
// neighbours (nearest first from that point; free-site counts per tile and
// per region of tiles skip what has nothing for it; once more, each signal
// an atom adds to a block's input side weighed as a tile of distance, when
// that leaves atoms without a site), followed
// by simulated annealing on half-perimeter wirelength after VPR's placer
// (Betz and Rose, "VPR: A new packing, placement and routing tool for FPGA
// research", 1997): random moves and swaps inside a range limit that
// follows the acceptance rate (target 0.44), the temperature falling by the
// acceptance rate (0.5, 0.9, 0.85, 0.8; VPR's third step is 0.95), exit
// once the temperature is below 0.005 of the cost per net (or below the
// temperature where a step of one tile up is no longer taken), then a quench;
// net bounding boxes updated incrementally with edge counts; the cost adds
// each LAB's distinct input signals past a share of the rule's limit (see
// PRESSURE_TARGET_SIGNALS).
// Departures: a share of the moves aimed at the mean position of the other
// pins of the moved atom's nets (VPR's later centroid move) and drawn within
// a few tiles of it whatever the range limit, instead of around the atom, a budget of
// moves per atom, small designs counted as BUDGET_FLOOR_ATOMS (VPR's moves
// per temperature follow from the budget instead: what is left of it over
// the temperatures still to go at the current rate of fall), a low start (a tenth of the
// spread of random core move costs: VPR's twenty times the spread undoes the
// constructive placement, which packs atoms into blocks, and single-atom
// moves within the budget cannot pack them again), the rules checked only
// for moves the cost accepts, the best placement a temperature ended on
// kept when the walk ends above it, registers split from the LUT feeding
// them put back beside it at the end where that costs nothing, no timing
// term, no packing step (site compatibility, the ALE and LAB rules and the
// constraints are checked on every move taken), and I/O atoms move as
// whole pad groups (pad, buffers, I/O registers) to pads around the
// device's ring within the range (half of them around the pad towards the
// centre of the group's nets), with a range limit of their own (pads
// are taken at another rate than core atoms, and one shared limit fell to

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <unordered_map>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/zeroed.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fit_progress.h"
#include "suite/fit/fmain_place.h"
#include "suite/fit/fmain_clkgate.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lale.h"
#include "suite/legal/lsite.h"
#include "suite/msg/msg.h"

namespace suite::place {

enum class ROLE : std::uint8_t { CORE, IO, PERIPHERY, OTHER };

ROLE role_of(const CDB_ATOM_NODE* a);

// Core site classes with free counts per tile.
constexpr DEV_ELEMENT_ENUM CLASS_ELEMENTS[] = {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_LUTRAM, DEV_ELEMENT_FF,
                                               DEV_ELEMENT_RAM, DEV_ELEMENT_MAC};
constexpr int CLASSES = static_cast<int>(std::size(CLASS_ELEMENTS));

int class_of(DEV_ELEMENT_ENUM e);

// I/O atoms that share one pad: a pad with its buffers, a buffer with its
// I/O registers. An input buffer shares its pad with the register it feeds
// data to, not with the registers it clocks (a clock pin clocking the input
// registers of other pads).
bool pad_partners(const CDB_ATOM_NODE* driver, const CDB_ATOM_ITERM* term);

struct NODE {
    CDB_ATOM_NODE* atom = nullptr;
    ROLE role = ROLE::OTHER;
    CDB_ATOM_KIND kind = CDB_ATOM_KIND::LCELL;
    std::uint16_t mode = 0;
    std::uint8_t classes = 0;  // bits over CLASS_ELEMENTS
    bool fixed = false;        // stays where it is: exact, or held for its pre-routed pins
    bool exact = false;        // exact constraint
    bool boxed = false;
    int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    DEV_GID constraint_site = DEV_ILLEGAL_GLOBAL_ID;
    std::int32_t sectors = -1;  // the clocked fanout of a sector clock-gate group: its tiles (m_sector_tiles)
    std::int64_t site = -1;
    int group = -1;
    int original = 0;  // index in netlist order, kept across renumbering
};

struct BBOX {
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int nxmin = 0, nxmax = 0, nymin = 0, nymax = 0;
    int cost() const { return (xmax - xmin) + (ymax - ymin); }
};

struct NET {
    std::uint32_t first = 0, count = 0;  // its pins in PLACER::m_pins: node indices, distinct
    BBOX bb;
    // The box its wire demand is counted with: the box, except that a
    // large one may lag (see demand_delta).
    std::int16_t dx1 = 0, dx2 = -1, dy1 = 0, dy2 = -1;
    // Under the move's stamp: its place among the nets the move touches
    // (kept with the box, so that a move reads one line per net).
    std::uint32_t stamp = 0, slot = 0;
};

struct MOVE {
    int node;
    DEV_GID from;
    DEV_GID to;
    // The tiles of from and to (annealing moves only): the proposal knows
    // them, and the cost and the commit then read no device array by site.
    std::int16_t fx = -1, fy = -1, tx = -1, ty = -1;
};

struct XY {
    int x, y;
};

// The atoms of one site kind that the global placement spreads (places in
// its movable atoms), over the kind's capacity by tile summed from the
// lower-left corner ((nx + 1) x (ny + 1)).
struct SPREAD_KIND {
    const std::vector<double>* sum = nullptr;
    std::vector<int> atoms;
};

// Node numbers by atom: a table by atom id over the range of the nodes' ids
// (4 bytes an id where a hash map took about 50 a node), or, when the ids
// are sparse or repeat (netlists of a hierarchy numbered apart), a hash map
// by atom.
class NODE_INDEX {
public:
    void build(const std::vector<NODE>& nodes);
    // The node of atom a among nodes (those it was built over, renumbered
    // since as renumber says), -1 when it has none.
    int find(const CDB_ATOM_NODE* a, const std::vector<NODE>& nodes) const {
        if (m_hashed) {
            auto it = m_by_atom.find(a);
            return it == m_by_atom.end() ? -1 : it->second;
        }
        const std::uint32_t id = a->get_id();
        if (id < m_first || id - m_first >= m_by_id.size()) return -1;
        const std::int32_t i = m_by_id[id - m_first];
        return i >= 0 && nodes[static_cast<std::size_t>(i)].atom == a ? i : -1;
    }
    // Node k is now number new_of[k].
    void renumber(const std::vector<int>& new_of);

private:
    bool m_hashed = false;
    std::uint32_t m_first = 0;
    std::vector<std::int32_t> m_by_id;  // node by id - m_first, -1 none
    std::unordered_map<const CDB_ATOM_NODE*, int> m_by_atom;
};

// By gid: the node on the site, -1 when it is free. Kept one up in pages
// the system fills with zeros (free), so that a placement writes the pages
// of the sites it takes and no others of the device's.
class OCCUPANCY {
public:
    struct REF {
        std::int32_t* v;
        operator std::int32_t() const { return *v - 1; }
        REF& operator=(std::int32_t node) {
            *v = node + 1;
            return *this;
        }
    };
    // gids free sites.
    void reset(std::size_t gids) { m_v.assign_zero(gids); }
    std::int32_t operator[](std::size_t g) const { return m_v[g] - 1; }
    REF operator[](std::size_t g) { return {&m_v[g]}; }

private:
    suite::ZEROED_VECTOR<std::int32_t> m_v;
};

class PLACER {
public:
    PLACER(const PLACE_INPUT& in, const PLACE_SETTINGS& settings)
        : m_in(in), m_settings(settings), m_d(in.device->data()), m_rng(settings.seed) {
        load_nodes();
        load_hidden();
        load_nets();
        load_links();
        load_sector_groups();
    }

    PLACE_RESULT run(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer);
    // The early pass: the constructive start of the core atoms as a model,
    // a DSP site taking two DSP atoms; each core atom's tile becomes its
    // early-placement location (none when it found no site). No annealing
    // and no location is written.
    PLACE_RESULT run_early();
    double wirelength_of_netlist();

private:
    // ---- setup ----
    // The node of an atom, -1 when the placer has none for it.
    int node_of(const CDB_ATOM_NODE* a) const { return m_index.find(a, m_nodes); }
    void load_nodes();
    void load_nets();
    void index_nets_of_nodes();
    // Numbers the nodes by site and the nets by driver, so that atoms near
    // each other on the device sit near each other in memory.
    void renumber_by_site();
    void init_sites();
    // ---- sites ----
    // Free-site counts per region of tiles, so that the search for a free
    // site skips full regions whole.
    static constexpr int REGION = 8;
    std::size_t region_of(int x, int y) const {
        return static_cast<std::size_t>(y / REGION) * static_cast<std::size_t>(m_rnx) + static_cast<std::size_t>(x / REGION);
    }
    // A closed tile's free sites are not offered to the search (its block
    // takes no more outside signals); the region counts leave them out.
    void count_free(DEV_GID g, int c, bool freed) {
        const auto by = freed ? 1u : ~0u;  // + 1 or - 1
        const auto t = static_cast<std::size_t>(tile_of(g));
        m_used[t * CLASSES + static_cast<std::size_t>(c)] -= by;
        if (!m_closed[t]) m_region_free[region_of(m_d.gid_x[g], m_d.gid_y[g]) * CLASSES + static_cast<std::size_t>(c)] += by;
        m_free_total[c] += by;
    }
    void close_tile(int x, int y) {
        const std::uint32_t t = m_d.tile_index(x, y);
        if (m_closed[t]) return;
        m_closed[t] = 1;
        for (int c = 0; c < CLASSES; ++c) m_region_free[region_of(x, y) * CLASSES + static_cast<std::size_t>(c)] -= free_at(t, c);
    }
    // A tile's free sites of class c: its block's sites of the class (none
    // off a block's own tile) less those taken or excluded.
    std::uint32_t free_at(std::size_t t, int c) const {
        const auto k = static_cast<std::size_t>(c);
        return m_type_sites[std::size_t{m_tile_sites[t]} * CLASSES + k] - m_used[t * CLASSES + k];
    }
    int tile_of(DEV_GID g) const { return static_cast<int>(m_d.tile_index(m_d.gid_x[g], m_d.gid_y[g])); }
    bool excluded(DEV_GID g) const {
        return (m_in.blacklist != nullptr && m_in.blacklist->is_blacklisted(g)) ||
               (!m_in.reserved.empty() && m_in.reserved.count(g) != 0);
    }
    bool in_box(const NODE& n, DEV_GID g) const {
        return (!n.boxed ||
                (m_d.gid_x[g] >= n.bx1 && m_d.gid_x[g] <= n.bx2 && m_d.gid_y[g] >= n.by1 && m_d.gid_y[g] <= n.by2)) &&
               in_sectors(n, g);
    }
    bool may_take(int i, DEV_GID g) const {
        const NODE& n = m_nodes[static_cast<std::size_t>(i)];
        return g < m_d.gid_count() && (m_occ[g] < 0 || may_share(g)) && !excluded(g) && in_box(n, g) &&
               site_holds(m_d, g, n.kind, n.mode);
    }
    // The early pass's model lets a taken DSP site take a second DSP atom.
    bool may_share(DEV_GID g) const {
        return m_model && m_d.gid_element[g] == DEV_ELEMENT_MAC && m_second[g] < 0;
    }
    // Whether the blocks the moves touch keep the rules: from the blocks'
    // tallies and the ALEs the moves touch, or with why (the reason on
    // failure) from every atom of the blocks.
    bool blocks_legal(const std::vector<MOVE>& moves, std::string* why = nullptr) const;
    bool blocks_legal_whole(const std::vector<MOVE>& moves, std::string* why) const;
    // The rules of a site's LAB block and the first site of its ALE; null
    // outside the rules' sites.
    const LBLK_RULES* ale_of(DEV_GID g, DEV_GID* ale) const {
        const int t = lab_tile_of(g);
        if (t < 0) return nullptr;
        const LBLK_RULES* rules = m_rules[m_d.tile_type[static_cast<std::size_t>(t)]].get();
        const int sub = m_d.gid_sub[g];
        if (sub >= rules->get_site_count()) return nullptr;
        *ale = g - static_cast<DEV_GID>(sub % LALE_ENGINE::SITES);  // a block's sites follow it in order
        return rules;
    }
    // What the rules read at a site: the atom of a depopulated partition's
    // full contents on it (PLACE_INPUT::hidden; a kept atom's site shows its
    // full twin), else its node, else null.
    const LALE_ATOM* sig_at(DEV_GID g) const {
        if (!m_hidden_at.empty())
            if (const std::int32_t h = m_hidden_at[g]; h >= 0) return &m_hidden_sig[static_cast<std::size_t>(h)];
        const std::int32_t o = m_occ[g];
        return o >= 0 ? &m_sig[static_cast<std::size_t>(o)] : nullptr;
    }
    // Whether the rules read a full atom at g: a kept atom placed there
    // changes nothing they read (its block kept the rules in the earlier
    // fit).
    bool shows_full_contents(DEV_GID g) const { return !m_hidden_at.empty() && m_hidden_at[g] >= 0; }
    void load_hidden();
    // The ALEs with closed output pins (PLACE_INPUT::closed_out_pins), each
    // with the pins its positions may still leave by (once the rules exist).
    void load_closed_out_pins();
    // Whether each output of the run's own (modifiable) atoms of the ALE
    // that leaves its block finds an open output pin of its own; true for an
    // ALE without closed pins.
    bool outputs_find_open_pins(DEV_GID ale, const LALE_ATOM* const atoms[LALE_ENGINE::SITES]) const;
    // The first sites of the ALEs that hidden atoms sit in, each once.
    std::vector<DEV_GID> hidden_ales() const;
    // Counts the ALE starting at site ale, as sig_at reads it, in (by 1) or
    // out (by -1) of its block's tally.
    void tally_ale(DEV_GID ale, int by);
    // The ALEs (first sites) of the moves' sites in LABs, each once.
    int ales_of(const std::vector<MOVE>& moves, DEV_GID* ales, int capacity) const;
    void recount_tallies();
    const LBLK_RULES* block_view(DEV_GID block, const std::vector<MOVE>& moves) const;
    static bool may_fill_a_line_class(const LBLK_RULES& rules, const LBLK_RULES::TALLY& tally,
                                      const LALE_ATOM* const* after, int ales);
    // The block's signal summary, kept until the block changes (constructive
    // placement); null for blocks without rules. Sets m_rules_of_block.
    const LBLK_RULES::SUMMARY* block_summary(DEV_GID block);
    void block_changed(DEV_GID g) {
        if (BLOCK_STATE* b = block_state_if(static_cast<std::size_t>(tile_of(m_d.gid_block[g])))) b->summary_valid = false;
    }
    // The first site of the pad an I/O site belongs to, and the pad's site count.
    int pad_stride(DEV_GID g) const { return std::max(1, m_d.type_at(m_d.gid_x[g], m_d.gid_y[g]).pad_stride); }
    DEV_GID pad_base(DEV_GID g) const {
        const int stride = pad_stride(g);
        return m_d.gid_block[g] + 1 + static_cast<DEV_GID>(m_d.gid_sub[g] / stride * stride);
    }
    void put(int i, DEV_GID g);
    void lift(int i);
    // ---- constructive ----
    bool place_exact(bool core, PLACE_RESULT* r);
    void keep_existing(bool core);
    bool plan_io(PLACE_RESULT* r);
    // Puts the group's unplaced members on the pad at base (all of the
    // pad's other sites free when whole_pad); false, changing nothing, when
    // they do not fit.
    bool seat_group(const std::vector<int>& group, DEV_GID base, bool whole_pad);
    std::vector<DEV_GID> pads_around_ring() const;
    bool plan_other_periphery(PLACE_RESULT* r);
    bool place_core(PLACE_RESULT* r);
    bool place_near(int i, int cx, int cy);
    // The search at the construction's share of a block's outside signals,
    // then, once an atom finds no site that way, at the rule's limit with
    // every closed tile open again (a nearly full device).
    bool place_nearest(int i, int cx, int cy);
    bool try_site(int i, DEV_GID g);
    void neighbour_centre(int i, int* cx, int* cy) const;
    bool fail_no_site(int i, PLACE_RESULT* r);
    // ---- global placement and legalisation ----
    // Places the movable core atoms analytically, then legalises them;
    // false (with r set) when an atom finds no site.
    bool place_analytic(PLACE_RESULT* r);
    // The global places of the movable core atoms (by node; -1 for others),
    // reported as the progress from percent_from to percent_to.
    void global_place(std::vector<double>* x, std::vector<double>* y, int percent_from, int percent_to);
    // The movable atoms (by place in movable) by site kind, each kind with
    // its spreading capacity (made afresh: the free sites may have changed
    // since the last global placement).
    std::vector<SPREAD_KIND> spread_kinds(const std::vector<int>& movable);
    // Spreads the positions of each site kind to the free sites' density
    // (the kinds at once when parallel).
    void spread(std::vector<SPREAD_KIND>& kinds, std::vector<double>& x, std::vector<double>& y, bool parallel) const;
    // By site kind: its spreading capacity by tile, summed from the lower-left
    // corner (kept through a global placement, whose free sites stay).
    std::map<std::uint8_t, std::vector<double>> m_capacity_sums;
    std::vector<std::uint16_t> m_free_pads;  // by tile: pads the global placement's groups may take
    bool legalise(const std::vector<double>& x, const std::vector<double>& y, PLACE_RESULT* r);
    // The pad groups the global placement may move: no member fixed,
    // boxed or confined to clock sectors.
    bool group_moves(int g) const;
    // Each lifted pad group onto the free pad nearest its global place;
    // false when one finds none.
    bool seat_pads(const std::vector<double>& x, const std::vector<double>& y);
    // ---- annealing ----
    // From the constructive start, or (refine) a short, local annealing of
    // the analytic start's placement.
    void anneal(bool refine);
    void rejoin_pairs();
    bool propose(int unit, int range, std::vector<MOVE>* moves);
    // An annealing move with its tiles read from the device.
    MOVE move_of(int node, DEV_GID from, DEV_GID to) const {
        auto c = [](int v) { return static_cast<std::int16_t>(v); };
        return {node, from, to, c(m_d.gid_x[from]), c(m_d.gid_y[from]), c(m_d.gid_x[to]), c(m_d.gid_y[to])};
    }
    bool propose_core(int i, int range, std::vector<MOVE>* moves);
    // The mean position of the pins of the unit's nets outside the unit
    // (members of pad group `group`, or the one atom when it is -1); false
    // when there are none.
    bool centroid_of_others(std::span<const int> unit, int group, int* x, int* y) const;
    bool propose_group(int g, int range, std::vector<MOVE>* moves);
    double delta_cost(const std::vector<MOVE>& moves);
    void commit(const std::vector<MOVE>& moves);
    void revert(const std::vector<MOVE>& moves);
    BBOX box_of(const NET& net) const;
    std::span<const int> pins_of(const NET& net) const { return {m_pins.data() + net.first, net.count}; }
    std::span<const int> nets_of(int i) const {
        const std::uint32_t first = m_node_net_first[static_cast<std::size_t>(i)];
        return {m_node_nets.data() + first, m_node_net_first[static_cast<std::size_t>(i) + 1] - first};
    }
    bool update_box(BBOX& b, int ox, int oy, int nx, int ny) const;
    double wirelength() const;
    // Wire length plus the links between LUTs and registers left unused.
    double total_cost() const;
    bool linked(DEV_GID reg, DEV_GID lut) const;
    double link_cost(int reg, DEV_GID reg_site, DEV_GID lut_site) const;
    void load_links();
    // ---- input pressure ----
    // The LAB-tile index of a site's block, -1 outside LABs.
    // (A site has its block's tile.)
    int lab_tile_of(DEV_GID g) const { return m_lab_tile[static_cast<std::size_t>(tile_of(g))]; }
    int lab_tile_at(int x, int y) const { return m_lab_tile[m_d.tile_index(x, y)]; }
    int inputs_of(int i, const CDB_ATOM_OTERM** out) const;
    // inputs_of, kept per node (set with the links).
    std::span<const CDB_ATOM_OTERM* const> input_signals(int i) const {
        const std::uint32_t first = m_input_first[static_cast<std::size_t>(i)];
        return {m_input_signals.data() + first, m_input_first[static_cast<std::size_t>(i) + 1] - first};
    }
    void count_inputs(int i, DEV_GID g, int by);
    double pressure_cost() const;
    double pressure_delta(const std::vector<MOVE>& moves) const;
    void recount_inputs();
    // ---- wire demand by region ----
    void demand_of(int x1, int x2, int y1, int y2, int sign, bool apply);
    void recount_demand();
    double demand_cost() const;
    double demand_delta();
    void log_demand() const;
    // ---- sector clock-gate groups ----
    // The rewirer the placement goes to moves each clocked fanout of a
    // sector clock-gate group onto the group's gate whose clock region holds
    // it, and stops when none does. So the gates of a group take distinct
    // clock regions (first those its fanouts' location assignments ask for,
    // then the other regions with gate sites), and its clocked fanouts keep
    // to the regions that hold one of its gates.
    struct SECTOR_GROUP {
        std::vector<CDB_ATOM_NODE*> gates;    // netlist order
        std::vector<CDB_ATOM_NODE*> fanouts;  // fed by a gate, periphery atoms left out (the rewirer skips them)
    };
    void load_sector_groups();
    // Places the groups' gates and confines their fanouts; false (with r
    // set) when a fanout's location assignment leaves it no region with a
    // gate of its group.
    bool plan_sector_gates(bool core, PLACE_RESULT* r);
    bool in_sectors(const NODE& n, DEV_GID g) const {
        return n.sectors < 0 ||
               m_sector_tiles[static_cast<std::size_t>(n.sectors)][static_cast<std::size_t>(tile_of(g))];
    }
    std::vector<SECTOR_GROUP> m_sector_groups;      // by group number
    std::vector<std::vector<char>> m_sector_tiles;  // by set of regions: tile index -> inside one of them
    // ---- end of sector clock-gate groups ----
    // ---- output ----
    void write(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer, std::vector<CDB_ATOM_NODE*>* moved);
    void progress(const char* phase, int percent);
    double uniform() { return static_cast<double>(m_rng() >> 8) * (1.0 / 16777216.0); }
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(m_rng() % static_cast<std::uint32_t>(n)); }

    const PLACE_INPUT& m_in;
    PLACE_SETTINGS m_settings;
    bool m_model = false;               // the early pass (run_early)
    OCCUPANCY m_second;                  // by gid, in the early pass: a DSP site's second atom, -1 none
    const DEV_DEVICE_DATA& m_d;
    std::mt19937 m_rng;
    std::vector<NODE> m_nodes;
    std::vector<LALE_ATOM> m_sig;  // what the rules read of each node
    // The hidden atoms of PLACE_INPUT::hidden that the rules count, and by
    // gid their index there (-1: none; empty without hidden atoms).
    std::vector<LALE_ATOM> m_hidden_sig;
    std::vector<std::int32_t> m_hidden_at;
    // Per ALE with closed output pins, per position the open pins it may
    // take (bits over the ALE's output pins); by the ALE's first site the
    // index there (-1: none; empty without closed pins).
    std::vector<std::array<std::uint8_t, LALE_ENGINE::SITES>> m_open_out;
    std::vector<std::int32_t> m_open_out_at;
    bool m_open_out_loaded = false;
    mutable std::vector<const LALE_ATOM*> m_block;  // a block's atoms under a change
    // What the rules keep of a block, made when the placement first reaches
    // it (a small design reaches a few of the device's blocks).
    struct BLOCK_STATE {
        LBLK_RULES::TALLY tally;      // a LAB's block-wide signals
        LBLK_RULES::SUMMARY summary;  // its signals, for the construction
        bool summary_valid = false;
    };
    suite::ZEROED_VECTOR<std::uint32_t> m_block_state_at;  // by tile of the block: index + 1 in m_block_states, 0 none
    std::deque<BLOCK_STATE> m_block_states;  // a deque: references stay while blocks are added
    BLOCK_STATE& block_state(std::size_t t) {
        std::uint32_t& at = m_block_state_at[t];
        if (at == 0) {
            m_block_states.emplace_back();
            at = static_cast<std::uint32_t>(m_block_states.size());
        }
        return m_block_states[at - 1];
    }
    BLOCK_STATE* block_state_if(std::size_t t) {
        const std::uint32_t at = t < m_block_state_at.size() ? m_block_state_at[t] : 0;
        return at == 0 ? nullptr : &m_block_states[at - 1];
    }
    // A LAB's tally, empty for a block no atom has reached.
    const LBLK_RULES::TALLY& tally_of(std::size_t t) const {
        static const LBLK_RULES::TALLY none;
        const std::uint32_t at = m_block_state_at[t];
        return at == 0 ? none : m_block_states[at - 1].tally;
    }
    const LBLK_RULES* m_rules_of_block = nullptr;
    NODE_INDEX m_index;
    std::vector<NET> m_nets;
    std::vector<std::vector<int>> m_groups;  // pad groups, member node indices ascending
    std::vector<int> m_pad_ring;                // pads by angle around the device centre
    std::vector<double> m_pad_angle;            // their angles
    std::unordered_map<DEV_GID, int> m_pad_at;  // pad gid -> place in m_pad_ring
    double m_pads_per_tile = 1;                 // along the ring
    OCCUPANCY m_occ;                         // by gid: node, -1 free
    // Free sites by tile and class (free_at): by tile, its block's type + 1
    // (0: no block's own tile), the sites of each class by that number, and
    // by tile and class those taken or excluded, in zero-filled pages (a
    // placement writes the tiles it takes sites of).
    std::vector<std::uint16_t> m_tile_sites;
    std::vector<std::uint32_t> m_type_sites;
    suite::ZEROED_VECTOR<std::uint32_t> m_used;
    std::vector<std::uint32_t> m_region_free;  // by region of REGION x REGION tiles and class
    suite::ZEROED_VECTOR<char> m_closed;       // by tile
    int m_close_at = PLACE_CONSTRUCTION_OUTSIDE_SIGNALS;  // outside signals that close a block
    // What one signal more on a block's input side weighs against a tile of
    // distance when the construction picks a block: 0 (nearest first), 1
    // when that left atoms without a site. Blocks that share an atom's
    // signals fill up with related logic and keep inputs for what comes.
    int m_signal_tiles = 0;
    int m_rnx = 0, m_rny = 0;                  // regions across, down
    std::vector<std::pair<int, std::uint32_t>> m_candidates;  // place_near's heap: (distance, tile)
    std::uint32_t m_free_total[CLASSES] = {};
    std::uint32_t m_supply[CLASSES] = {};
    std::vector<std::unique_ptr<LBLK_RULES>> m_rules;  // by tile type, null without ALEs
    // By tile: the type of the block covering it (-1: none), and the tile
    // itself when it holds a LAB (-1: not): a move reads these small tables
    // instead of the device's arrays by site.
    std::vector<std::int32_t> m_block_type;
    std::vector<std::int32_t> m_lab_tile;
    std::vector<XY> m_block_home;  // by tile: the tile of the block covering it
    std::vector<XY> m_pos;  // node positions (tile), x -1 while unplaced
    std::vector<int> m_pins;  // the nets' pins, each net's together
    std::vector<std::uint32_t> m_node_net_first;  // by node: its first entry in m_node_nets (one more at the end)
    std::vector<int> m_node_nets;                 // the nodes' nets, each node's together
    std::vector<int> m_link_lut;                       // by register node: the LUT node feeding its data, -1
    // By LUT node: the register nodes it feeds, each LUT's together
    // (m_link_first: one more entry at the end).
    std::vector<std::uint32_t> m_link_first;
    std::vector<int> m_link_regs;
    std::span<const int> link_regs(int lut) const {
        const std::uint32_t first = m_link_first[static_cast<std::size_t>(lut)];
        return {m_link_regs.data() + first, m_link_first[static_cast<std::size_t>(lut) + 1] - first};
    }
    // By tile of a LAB: the signals its atoms take in on the block's input
    // side, each with the number of its atoms that use it, and their count.
    std::vector<std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>>> m_inputs;
    std::vector<std::uint16_t> m_input_count;
    std::vector<std::uint32_t> m_input_first;  // by node: its first entry in m_input_signals (one more at the end)
    std::vector<const CDB_ATOM_OTERM*> m_input_signals;
    std::uint32_t m_stamp = 0;
    std::vector<int> m_touched;
    std::vector<BBOX> m_new_bb;
    std::vector<char> m_box_stale;  // by place in m_touched: measure the box again
    // Wire demand by bin of DEMAND_BIN x DEMAND_BIN tiles (fixed point,
    // DEMAND_UNIT to a tile of wire), what each bin carries before it
    // costs, and the bins the move under the stamp changes.
    std::vector<std::int64_t> m_demand;
    std::vector<std::int64_t> m_demand_cap;
    double m_demand_target = 0;       // the share a tile now in force (tiles of wire)
    bool m_demand_target_moved = false;  // since the annealing last read it
    std::vector<std::uint32_t> m_bin_stamp, m_bin_slot;
    std::vector<std::pair<std::uint32_t, std::int64_t>> m_bin_change;
    std::vector<char> m_demand_moved;  // by place in m_touched: its demand box follows the move
    int m_bnx = 0, m_bny = 0;
    int m_last_percent = -1;
    std::string m_last_phase;
    // By tile type and node classes (bits over CLASS_ELEMENTS): the sub-locations that hold them.
    std::vector<std::vector<int>> m_subs;
};

}  // namespace suite::place
