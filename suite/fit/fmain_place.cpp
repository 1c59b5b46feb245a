// The stand-in placer and periphery planning.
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
// a tile while pads still had the ring to cross).
#include "suite/fit/fmain_place.h"

#include <algorithm>
#include <cmath>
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
#include "suite/fit/fmain_clkgate.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lale.h"
#include "suite/legal/lsite.h"
#include "suite/msg/msg.h"

namespace suite {
namespace {

enum class ROLE : std::uint8_t { CORE, IO, PERIPHERY, OTHER };

ROLE role_of(const CDB_ATOM_NODE* a) {
    switch (a->get_kind()) {
    case CDB_ATOM_KIND::LCELL:
    case CDB_ATOM_KIND::WIRE_LUT:
    case CDB_ATOM_KIND::LUTRAM:
    case CDB_ATOM_KIND::RAM:
    case CDB_ATOM_KIND::MAC:
    case CDB_ATOM_KIND::OTHER_DSP: return ROLE::CORE;
    case CDB_ATOM_KIND::FF:
        return a->get_mode() == CDB_MODE_FF ? ROLE::CORE
                                            : (a->get_mode() == CDB_MODE_INTERCONNECT_REG ? ROLE::OTHER : ROLE::IO);
    case CDB_ATOM_KIND::IO_PAD:
    case CDB_ATOM_KIND::IO_IBUF:
    case CDB_ATOM_KIND::IO_OBUF: return ROLE::IO;
    case CDB_ATOM_KIND::IO_PLL:
    case CDB_ATOM_KIND::XCVR_PLL:
    case CDB_ATOM_KIND::CLKBUF:
    case CDB_ATOM_KIND::SECTOR_CLOCK_GATE:
    case CDB_ATOM_KIND::EMIF_TRANSFER:
    case CDB_ATOM_KIND::UIB_TRANSFER:
    case CDB_ATOM_KIND::ESRAM_TRANSFER:
    case CDB_ATOM_KIND::EMIF: return ROLE::PERIPHERY;
    default: return ROLE::OTHER;  // ports, boxes, interconnect registers (the retimer's), clock pulses
    }
}

// Core site classes with free counts per tile.
constexpr DEV_ELEMENT_ENUM CLASS_ELEMENTS[] = {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_LUTRAM, DEV_ELEMENT_FF,
                                               DEV_ELEMENT_RAM, DEV_ELEMENT_MAC};
constexpr int CLASSES = static_cast<int>(std::size(CLASS_ELEMENTS));

int class_of(DEV_ELEMENT_ENUM e) {
    for (int c = 0; c < CLASSES; ++c)
        if (CLASS_ELEMENTS[c] == e) return c;
    return -1;
}

// I/O atoms that share one pad: a pad with its buffers, a buffer with its
// I/O registers. An input buffer shares its pad with the register it feeds
// data to, not with the registers it clocks (a clock pin clocking the input
// registers of other pads).
bool pad_partners(const CDB_ATOM_NODE* driver, const CDB_ATOM_ITERM* term) {
    const CDB_ATOM_NODE* sink = term->get_node();
    const CDB_ATOM_KIND dk = driver->get_kind(), sk = sink->get_kind();
    if (dk == CDB_ATOM_KIND::IO_PAD) return sk == CDB_ATOM_KIND::IO_IBUF;
    if (sk == CDB_ATOM_KIND::IO_PAD) return dk == CDB_ATOM_KIND::IO_OBUF;
    if (dk == CDB_ATOM_KIND::IO_IBUF)
        return sk == CDB_ATOM_KIND::FF && sink->get_mode() == CDB_MODE_IO_INPUT_FF &&
               term->get_port_type() == CDB_IPORT_D;
    if (sk == CDB_ATOM_KIND::IO_OBUF)
        return dk == CDB_ATOM_KIND::FF &&
               (driver->get_mode() == CDB_MODE_IO_OUTPUT_FF || driver->get_mode() == CDB_MODE_IO_OE_FF);
    return false;
}

// The signals an atom would add to a block's input side (a register's data
// counted as outside: where it goes in the block is not known yet).
int new_outside_signals(const LBLK_RULES::SUMMARY& summary, const LALE_ATOM& atom) {
    const CDB_ATOM_OTERM* seen[LALE_ATOM::MAX_DATA + LALE_ATOM::CONTROLS];
    int count = 0;
    auto add = [&](const CDB_ATOM_OTERM* s) {
        if (s == nullptr || std::find(seen, seen + count, s) != seen + count ||
            std::find(summary.outside.begin(), summary.outside.end(), s) != summary.outside.end())
            return;
        seen[count++] = s;
    };
    if (atom.lut) {
        for (int k = 0; k < atom.data_count; ++k) add(atom.data[k]);
    } else {
        add(atom.d);
        for (int c = LALE_ATOM::ENA; c < LALE_ATOM::CONTROLS; ++c) add(atom.control[c]);
    }
    return count;
}

// The start temperature in spreads of random move costs. Colder (0.02) the
// range limit shrinks to one tile within a few temperatures and the rest of
// the budget only shuffles neighbours (longer wires at the default budget on
// the sample, the EPFL and the synthetic designs, and a sample that packed
// its LABs too tight to route); hotter (0.2 and up) the walk spreads small
// circuits over large devices, whose spread the device's size sets, and
// ends above the constructive placement.
constexpr double START_SPREAD = 0.1;

// The walk ends below this temperature whatever VPR's exit (0.005 of the
// cost per net) says: costs come in whole tiles (a tile of wire, a link, a
// signal past the share), and an uphill step of one tile is taken here with
// a chance of e^-10, so cooler temperatures are a quench. On the small
// circuits VPR's exit left a third of the budget on temperatures where
// nothing moved uphill; that share now goes to the temperatures where the
// placement takes shape. (0.2 placed router 3 % shorter still, but
// left examples/brisa_hold, drawn for a loose placement, without a hold
// failure small enough for the parasitic hold fixer.)
constexpr double FROZEN_TEMPERATURE = 0.1;

// Designs of fewer movable atoms (pad-group members counted) get the
// budget of this many: the time to gather their pins and logic in one
// corner of the device grows with the device, not with the design. At the
// default budget cavlc (49 LUTs, 21 pins) placed 43 % longer than at five
// times it, int2float 20 %, settling by seed into pins along one edge or
// round a corner; at 500 they come within 5 and 8 %, and a design this
// small places in well under a second (larger floors gained little more).
constexpr std::uint64_t BUDGET_FLOOR_ATOMS = 500;

// Moves in a hundred whose window is centred on the centre of the moved
// atom's nets (VPR's centroid move) instead of on the atom: a move towards
// where the atom's connections pull it is taken far more often than a
// random one, which a fixed budget needs (at the default budget, 30 took
// the generated designs of 1k to 10k atoms and adder 15 to 22 % shorter;
// 60 was worse than 30 on both).
constexpr int CENTROID_MOVES_PERCENT = 30;

// A centroid move looks this many tiles around its aim, whatever the range
// limit: with the window of the range, a centroid move made while the range
// was still wide landed anywhere on the device (adder's pins, ordered by
// the netlist around the ring, sorted themselves only as fast as random
// moves found their places).
constexpr int CENTROID_WINDOW = 3;

// Nets of more pins than this weigh in a centroid by their box's centre;
// smaller ones by each pin outside the moved unit (VPR's centroid leaves the
// moved block out: the pad's own net to its buffer held every pad-group aim
// on the pad itself).
constexpr std::uint32_t CENTROID_PINS = 16;

// Pad-group moves in a hundred aimed at the ring's pads towards the centre
// of the group's nets: at the default budget adder (385 pins around the
// ring in netlist order) placed 22 % shorter at 50 than without, i2c 8 %.
constexpr int PAD_CENTROID_PERCENT = 50;

// VPR's temperature update by acceptance rate: fast through the hot and the
// frozen ends, slow where the placement takes shape.
double cooling(double rate, double range) {
    if (rate > 0.96) return 0.5;
    if (rate > 0.8) return 0.9;
    // VPR keeps 0.95 here; with a fixed budget, fewer temperatures give
    // each more moves, and 0.85 placed the sample, the EPFL circuits and
    // the synthetic designs shorter at the default budget.
    if (rate > 0.15 || range > 1) return 0.85;
    return 0.8;
}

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

class PLACER {
public:
    PLACER(const PLACE_INPUT& in, const PLACE_SETTINGS& settings)
        : m_in(in), m_settings(settings), m_d(in.device->data()), m_rng(settings.seed) {
        load_nodes();
        load_nets();
        load_links();
        load_sector_groups();
    }

    PLACE_RESULT run(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer);
    double wirelength_of_netlist();

private:
    // ---- setup ----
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
        m_free[t * CLASSES + static_cast<std::size_t>(c)] += by;
        if (!m_closed[t]) m_region_free[region_of(m_d.gid_x[g], m_d.gid_y[g]) * CLASSES + static_cast<std::size_t>(c)] += by;
        m_free_total[c] += by;
    }
    void close_tile(int x, int y) {
        const std::uint32_t t = m_d.tile_index(x, y);
        if (m_closed[t]) return;
        m_closed[t] = 1;
        for (std::size_t c = 0; c < CLASSES; ++c) m_region_free[region_of(x, y) * CLASSES + c] -= m_free[t * CLASSES + c];
    }
    int tile_of(DEV_GID g) const { return static_cast<int>(m_d.tile_index(m_d.gid_x[g], m_d.gid_y[g])); }
    bool excluded(DEV_GID g) const { return m_in.blacklist != nullptr && m_in.blacklist->is_blacklisted(g); }
    bool in_box(const NODE& n, DEV_GID g) const {
        return (!n.boxed ||
                (m_d.gid_x[g] >= n.bx1 && m_d.gid_x[g] <= n.bx2 && m_d.gid_y[g] >= n.by1 && m_d.gid_y[g] <= n.by2)) &&
               in_sectors(n, g);
    }
    bool may_take(int i, DEV_GID g) const {
        const NODE& n = m_nodes[static_cast<std::size_t>(i)];
        return g < m_d.gid_count() && m_occ[g] < 0 && !excluded(g) && in_box(n, g) &&
               site_holds(m_d, g, n.kind, n.mode);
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
    // Counts the ALE starting at site ale, as m_occ holds it, in (by 1) or
    // out (by -1) of its block's tally.
    void tally_ale(DEV_GID ale, int by);
    // The ALEs (first sites) of the moves' sites in LABs, each once.
    int ales_of(const std::vector<MOVE>& moves, DEV_GID* ales, int capacity) const;
    void recount_tallies();
    const LBLK_RULES* block_view(DEV_GID block, const std::vector<MOVE>& moves) const;
    // The block's signal summary, kept until the block changes (constructive
    // placement); null for blocks without rules. Sets m_rules_of_block.
    const LBLK_RULES::SUMMARY* block_summary(DEV_GID block);
    void block_changed(DEV_GID g) {
        if (!m_summary_valid.empty()) m_summary_valid[static_cast<std::size_t>(tile_of(m_d.gid_block[g]))] = 0;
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
    // ---- annealing ----
    void anneal();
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
    const DEV_DEVICE_DATA& m_d;
    std::mt19937 m_rng;
    std::vector<NODE> m_nodes;
    std::vector<LALE_ATOM> m_sig;  // what the rules read of each node
    mutable std::vector<const LALE_ATOM*> m_block;  // a block's atoms under a change
    std::vector<LBLK_RULES::SUMMARY> m_summary;     // by tile of the block
    std::vector<LBLK_RULES::TALLY> m_tally;         // by tile of a LAB: its block-wide signals
    std::vector<char> m_summary_valid;
    const LBLK_RULES* m_rules_of_block = nullptr;
    std::unordered_map<const CDB_ATOM_NODE*, int> m_index;
    std::vector<NET> m_nets;
    std::vector<std::vector<int>> m_groups;  // pad groups, member node indices ascending
    std::vector<int> m_pad_ring;                // pads by angle around the device centre
    std::vector<double> m_pad_angle;            // their angles
    std::unordered_map<DEV_GID, int> m_pad_at;  // pad gid -> place in m_pad_ring
    double m_pads_per_tile = 1;                 // along the ring
    std::vector<std::int32_t> m_occ;         // by gid: node, -1 free
    std::vector<std::uint32_t> m_free;       // by tile and class
    std::vector<std::uint32_t> m_region_free;  // by region of REGION x REGION tiles and class
    std::vector<char> m_closed;                // by tile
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
    std::vector<std::vector<int>> m_link_regs;         // by LUT node: the register nodes it feeds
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

void PLACER::load_nodes() {
    for (CDB_ATOM_NODE* atom : m_in.netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const ROLE role = role_of(atom);
        if (role == ROLE::OTHER) continue;
        NODE n;
        n.atom = atom;
        n.role = role;
        n.kind = atom->get_kind();
        n.mode = atom->get_mode();
        for (DEV_ELEMENT_ENUM e : site_elements_of(n.kind, n.mode))
            if (const int c = class_of(e); c >= 0 && role == ROLE::CORE) n.classes |= static_cast<std::uint8_t>(1u << c);
        auto it = m_in.constraints.find(atom->get_id());
        if (it != m_in.constraints.end()) {
            const FMAIN_LOCKED_CONSTRAINT& c = it->second;
            if (c.is_exact()) {
                n.fixed = n.exact = true;
                n.constraint_site = m_in.device->get_place_info()->get_site_gid(c.x, c.y, c.sub);
            } else {
                n.boxed = true;
                n.bx1 = c.x, n.by1 = c.y, n.bx2 = c.x2, n.by2 = c.y2;
            }
        } else if (!atom->is_modifiable() && atom->get_location_index() != CDB_ATOM_UNPLACED &&
                   (atom->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT) == 0) {
            // A preserved partition keeps its fit: its placed atoms stay
            // where they are, as locked ones do.
            n.fixed = n.exact = true;
            n.constraint_site = atom->get_location_index();
        }
        n.original = static_cast<int>(m_nodes.size());
        m_index.emplace(atom, static_cast<int>(m_nodes.size()));
        m_sig.emplace_back(role == ROLE::CORE ? atom : nullptr);
        m_nodes.push_back(std::move(n));
    }
    // Pad groups by union of pad partners.
    std::vector<int> parent(m_nodes.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
        return x;
    };
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role != ROLE::IO) continue;
        for (CDB_ATOM_OTERM* o : m_nodes[i].atom->oterms())
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                auto it = m_index.find(t->get_node());
                if (it == m_index.end() || !pad_partners(m_nodes[i].atom, t)) continue;
                const int a = find(static_cast<int>(i)), b = find(it->second);
                if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
            }
    }
    std::vector<int> group_of_root(m_nodes.size(), -1);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role != ROLE::IO) continue;
        const int root = find(static_cast<int>(i));
        int& g = group_of_root[static_cast<std::size_t>(root)];
        if (g < 0) {
            g = static_cast<int>(m_groups.size());
            m_groups.emplace_back();
        }
        m_groups[static_cast<std::size_t>(g)].push_back(static_cast<int>(i));
        m_nodes[i].group = g;
    }
}

void PLACER::load_nets() {
    std::vector<std::uint32_t> seen(m_nodes.size(), 0);  // net number + 1 that holds the node
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        for (CDB_ATOM_OTERM* o : m_nodes[i].atom->oterms()) {
            NET net;
            net.first = static_cast<std::uint32_t>(m_pins.size());
            const auto mark = static_cast<std::uint32_t>(m_nets.size() + 1);
            m_pins.push_back(static_cast<int>(i));
            seen[i] = mark;
            bool weighed = false;
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                auto it = m_index.find(t->get_node());
                if (it == m_index.end()) continue;
                // Global clocks ride the clock network, not the wires.
                if (!t->is_global()) weighed = true;
                if (seen[static_cast<std::size_t>(it->second)] != mark) {
                    seen[static_cast<std::size_t>(it->second)] = mark;
                    m_pins.push_back(it->second);
                }
            }
            net.count = static_cast<std::uint32_t>(m_pins.size()) - net.first;
            if (!weighed || net.count < 2) {
                m_pins.resize(net.first);
                continue;
            }
            m_nets.push_back(std::move(net));
        }
    index_nets_of_nodes();
}

// Each node's nets in one flat array (a move reads them together), in net order.
void PLACER::index_nets_of_nodes() {
    m_node_net_first.assign(m_nodes.size() + 1, 0);
    for (const NET& net : m_nets)
        for (int p : pins_of(net)) ++m_node_net_first[static_cast<std::size_t>(p) + 1];
    for (std::size_t i = 0; i < m_nodes.size(); ++i) m_node_net_first[i + 1] += m_node_net_first[i];
    m_node_nets.assign(m_node_net_first.back(), 0);
    std::vector<std::uint32_t> fill(m_node_net_first.begin(), m_node_net_first.end() - 1);
    for (std::size_t k = 0; k < m_nets.size(); ++k)
        for (int p : pins_of(m_nets[k])) m_node_nets[fill[static_cast<std::size_t>(p)]++] = static_cast<int>(k);
    for (NET& net : m_nets) net.stamp = 0;
}

void PLACER::renumber_by_site() {
    const std::size_t count = m_nodes.size();
    std::vector<int> order(count);  // new number -> old
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int i) {
        const std::int64_t site = m_nodes[static_cast<std::size_t>(i)].site;
        return site < 0 ? std::numeric_limits<std::int64_t>::max() : site;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    std::vector<int> new_of(count);
    for (std::size_t k = 0; k < count; ++k) new_of[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
    std::vector<NODE> nodes;
    std::vector<LALE_ATOM> sig;
    std::vector<XY> pos;
    nodes.reserve(count), sig.reserve(count), pos.reserve(count);
    for (int old : order) {
        nodes.push_back(std::move(m_nodes[static_cast<std::size_t>(old)]));
        sig.push_back(m_sig[static_cast<std::size_t>(old)]);
        pos.push_back(m_pos[static_cast<std::size_t>(old)]);
    }
    m_nodes = std::move(nodes), m_sig = std::move(sig), m_pos = std::move(pos);
    for (auto& entry : m_index) entry.second = new_of[static_cast<std::size_t>(entry.second)];
    for (std::vector<int>& group : m_groups) {
        for (int& i : group) i = new_of[static_cast<std::size_t>(i)];
        std::sort(group.begin(), group.end());
    }
    for (std::size_t k = 0; k < count; ++k)
        if (m_nodes[k].site >= 0) m_occ[static_cast<DEV_GID>(m_nodes[k].site)] = static_cast<std::int32_t>(k);
    // Nets by their driver's new number (a net's first pin is its driver).
    std::vector<int> nets(m_nets.size());
    std::iota(nets.begin(), nets.end(), 0);
    auto driver = [&](int k) { return new_of[static_cast<std::size_t>(m_pins[m_nets[static_cast<std::size_t>(k)].first])]; };
    std::stable_sort(nets.begin(), nets.end(), [&](int a, int b) { return driver(a) < driver(b); });
    std::vector<NET> renumbered;
    std::vector<int> pins;
    renumbered.reserve(m_nets.size()), pins.reserve(m_pins.size());
    for (int k : nets) {
        NET net = m_nets[static_cast<std::size_t>(k)];
        const auto first = static_cast<std::uint32_t>(pins.size());
        for (int p : pins_of(net)) pins.push_back(new_of[static_cast<std::size_t>(p)]);
        net.first = first;
        renumbered.push_back(net);
    }
    m_nets = std::move(renumbered), m_pins = std::move(pins);
    index_nets_of_nodes();
    load_links();
}

void PLACER::init_sites() {
    m_occ.assign(m_d.gid_count(), -1);
    m_free.assign(static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny) * CLASSES, 0);
    m_rnx = (m_d.nx + REGION - 1) / REGION, m_rny = (m_d.ny + REGION - 1) / REGION;
    m_region_free.assign(static_cast<std::size_t>(m_rnx) * static_cast<std::size_t>(m_rny) * CLASSES, 0);
    m_closed.assign(static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny), 0);
    for (DEV_GID g = 0; g < m_d.gid_count(); ++g) {
        if (m_d.gid_sub[g] == 0xFFFF || excluded(g)) continue;
        const int c = class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g]));
        if (c < 0) continue;
        if (c == class_of(DEV_ELEMENT_FF) && !site_holds(m_d, g, CDB_ATOM_KIND::FF, CDB_MODE_FF)) continue;
        count_free(g, c, true);
        ++m_supply[c];
    }
    m_rules.clear();
    for (const DEV_TILE_TYPE& t : m_d.tile_types) {
        auto rules = std::make_unique<LBLK_RULES>(t);
        m_rules.push_back(rules->ale().get_ale_count() > 0 ? std::move(rules) : nullptr);
    }
    const std::size_t tiles = static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny);
    m_block_type.assign(tiles, -1);
    m_lab_tile.assign(tiles, -1);
    m_block_home.assign(tiles, {-1, -1});
    for (std::size_t t = 0; t < tiles; ++t) {
        const DEV_GID block = m_d.tile_block[t];
        if (block != DEV_ILLEGAL_GLOBAL_ID) {
            m_block_type[t] = m_d.tile_type[static_cast<std::size_t>(tile_of(block))];
            m_block_home[t] = {m_d.gid_x[block], m_d.gid_y[block]};
        }
        if (m_rules[m_d.tile_type[t]]) m_lab_tile[t] = static_cast<std::int32_t>(t);
    }
    m_pos.assign(m_nodes.size(), {-1, -1});
    m_summary.assign(static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny), {});
    m_inputs.assign(m_summary.size(), {});
    m_input_count.assign(m_summary.size(), 0);
    m_summary_valid.assign(m_summary.size(), 0);
    m_tally.assign(m_summary.size(), {});
}

void PLACER::put(int i, DEV_GID g) {
    NODE& n = m_nodes[static_cast<std::size_t>(i)];
    n.site = g;
    DEV_GID ale = 0;
    const bool lab = ale_of(g, &ale) != nullptr;
    if (lab) tally_ale(ale, -1);
    m_occ[g] = i;
    if (lab) tally_ale(ale, 1);
    block_changed(g);
    m_pos[static_cast<std::size_t>(i)].x = m_d.gid_x[g];
    m_pos[static_cast<std::size_t>(i)].y = m_d.gid_y[g];
    const int c = class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g]));
    if (c >= 0 && n.role == ROLE::CORE) count_free(g, c, false);
    count_inputs(i, g, 1);
}

void PLACER::lift(int i) {
    NODE& n = m_nodes[static_cast<std::size_t>(i)];
    if (n.site < 0) return;
    const auto g = static_cast<DEV_GID>(n.site);
    DEV_GID ale = 0;
    const bool lab = ale_of(g, &ale) != nullptr;
    if (lab) tally_ale(ale, -1);
    m_occ[g] = -1;
    if (lab) tally_ale(ale, 1);
    block_changed(g);
    count_inputs(i, g, -1);
    const int c = class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g]));
    if (c >= 0 && n.role == ROLE::CORE) count_free(g, c, true);
    n.site = -1;
    m_pos[static_cast<std::size_t>(i)] = {-1, -1};
}

// The rules' view of a block's sites (m_block), with the moves applied.
const LBLK_RULES* PLACER::block_view(DEV_GID block, const std::vector<MOVE>& moves) const {
    const LBLK_RULES* rules = m_rules[m_d.tile_type[m_d.tile_index(m_d.gid_x[block], m_d.gid_y[block])]].get();
    if (rules == nullptr) return nullptr;
    const int count = rules->get_site_count();
    m_block.assign(static_cast<std::size_t>(count), nullptr);
    for (int s = 0; s < count; ++s) {
        const std::int32_t o = m_occ[block + 1 + static_cast<DEV_GID>(s)];
        if (o >= 0) m_block[static_cast<std::size_t>(s)] = &m_sig[static_cast<std::size_t>(o)];
    }
    for (const MOVE& m : moves)
        if (m.from != DEV_ILLEGAL_GLOBAL_ID && m_d.gid_block[m.from] == block && m_d.gid_sub[m.from] < count &&
            m_block[m_d.gid_sub[m.from]] == &m_sig[static_cast<std::size_t>(m.node)])
            m_block[m_d.gid_sub[m.from]] = nullptr;
    for (const MOVE& m : moves)
        if (m_d.gid_block[m.to] == block && m_d.gid_sub[m.to] < count)
            m_block[m_d.gid_sub[m.to]] = &m_sig[static_cast<std::size_t>(m.node)];
    return rules;
}

const LBLK_RULES::SUMMARY* PLACER::block_summary(DEV_GID block) {
    m_rules_of_block = m_rules[m_d.tile_type[m_d.tile_index(m_d.gid_x[block], m_d.gid_y[block])]].get();
    if (m_rules_of_block == nullptr) return nullptr;
    const auto t = static_cast<std::size_t>(tile_of(block));
    if (!m_summary_valid[t]) {
        block_view(block, {});
        m_rules_of_block->summarize(m_block.data(), m_rules_of_block->get_site_count(), &m_summary[t]);
        m_summary_valid[t] = 1;
    }
    return &m_summary[t];
}

void PLACER::tally_ale(DEV_GID ale, int by) {
    const LALE_ATOM* atoms[LALE_ENGINE::SITES];
    for (int p = 0; p < LALE_ENGINE::SITES; ++p) {
        const std::int32_t o = m_occ[ale + static_cast<DEV_GID>(p)];
        atoms[p] = o >= 0 ? &m_sig[static_cast<std::size_t>(o)] : nullptr;
    }
    LBLK_RULES::tally_ale(atoms, by, &m_tally[static_cast<std::size_t>(tile_of(ale))]);
}

int PLACER::ales_of(const std::vector<MOVE>& moves, DEV_GID* ales, int capacity) const {
    int count = 0;
    for (const MOVE& m : moves)
        for (DEV_GID g : {m.from, m.to}) {
            DEV_GID ale = 0;
            if (g == DEV_ILLEGAL_GLOBAL_ID || ale_of(g, &ale) == nullptr || std::find(ales, ales + count, ale) != ales + count)
                continue;
            if (count == capacity) return -1;
            ales[count++] = ale;
        }
    return count;
}

void PLACER::recount_tallies() {
    for (LBLK_RULES::TALLY& t : m_tally) t = {};
    std::vector<DEV_GID> ales;
    for (const NODE& n : m_nodes) {
        DEV_GID ale = 0;
        if (n.site >= 0 && ale_of(static_cast<DEV_GID>(n.site), &ale) != nullptr) ales.push_back(ale);
    }
    std::sort(ales.begin(), ales.end());
    ales.erase(std::unique(ales.begin(), ales.end()), ales.end());
    for (DEV_GID ale : ales) tally_ale(ale, 1);
}

bool PLACER::blocks_legal(const std::vector<MOVE>& moves, std::string* why) const {
    if (why != nullptr) return blocks_legal_whole(moves, why);
    constexpr int SITES = LALE_ENGINE::SITES, MAX = LBLK_RULES::MAX_CHANGED_ALES;
    DEV_GID ales[MAX];
    const int count = ales_of(moves, ales, MAX);
    if (count < 0) return blocks_legal_whole(moves, why);
    // The touched ALEs before and after the moves, each block's together.
    const LALE_ATOM* before[MAX * SITES];
    const LALE_ATOM* after[MAX * SITES];
    for (int k = 0; k < count; ++k)
        for (int p = 0; p < SITES; ++p) {
            const std::int32_t o = m_occ[ales[k] + static_cast<DEV_GID>(p)];
            before[k * SITES + p] = after[k * SITES + p] = o >= 0 ? &m_sig[static_cast<std::size_t>(o)] : nullptr;
        }
    auto slot = [&](DEV_GID g) -> const LALE_ATOM** {
        DEV_GID ale = 0;
        if (g == DEV_ILLEGAL_GLOBAL_ID || ale_of(g, &ale) == nullptr) return nullptr;
        const int k = static_cast<int>(std::find(ales, ales + count, ale) - ales);
        return &after[k * SITES + static_cast<int>(g - ale)];
    };
    for (const MOVE& m : moves)
        if (const LALE_ATOM** s = slot(m.from); s != nullptr && *s == &m_sig[static_cast<std::size_t>(m.node)]) *s = nullptr;
    for (const MOVE& m : moves)
        if (const LALE_ATOM** s = slot(m.to)) *s = &m_sig[static_cast<std::size_t>(m.node)];
    // Per block: its changed ALEs against its tally.
    bool done[MAX] = {};
    for (int k = 0; k < count; ++k) {
        if (done[k]) continue;
        const int tile = tile_of(ales[k]);
        int numbers[MAX];
        const LALE_ATOM* b[MAX * SITES];
        const LALE_ATOM* a[MAX * SITES];
        int n = 0;
        for (int j = k; j < count; ++j) {
            if (done[j] || tile_of(ales[j]) != tile) continue;
            done[j] = true;
            numbers[n] = m_d.gid_sub[ales[j]] / SITES;
            std::copy(before + j * SITES, before + (j + 1) * SITES, b + n * SITES);
            std::copy(after + j * SITES, after + (j + 1) * SITES, a + n * SITES);
            ++n;
        }
        const LBLK_RULES* rules = m_rules[m_d.tile_type[static_cast<std::size_t>(tile)]].get();
        if (rules->check_change(m_tally[static_cast<std::size_t>(tile)], numbers, n, b, a) != LBLK_RULE::NONE)
            return false;
    }
    return true;
}

bool PLACER::blocks_legal_whole(const std::vector<MOVE>& moves, std::string* why) const {
    DEV_GID done[4];
    int blocks = 0;
    for (const MOVE& m : moves)
        for (DEV_GID g : {m.from, m.to}) {
            if (g == DEV_ILLEGAL_GLOBAL_ID) continue;
            const DEV_GID block = m_d.gid_block[g];
            if (std::find(done, done + blocks, block) != done + blocks) continue;
            if (blocks < 4) done[blocks++] = block;
            const LBLK_RULES* rules = block_view(block, moves);
            if (rules == nullptr) continue;
            // Only the ALEs the moves touch can break their own rules.
            std::uint32_t ales = 0;
            for (const MOVE& o : moves)
                for (DEV_GID h : {o.from, o.to})
                    if (h != DEV_ILLEGAL_GLOBAL_ID && m_d.gid_block[h] == block && m_d.gid_sub[h] < rules->get_site_count())
                        ales |= 1u << std::min(31, m_d.gid_sub[h] / LALE_ENGINE::SITES);
            if (rules->check(m_block.data(), rules->get_site_count(), why, ales) != LBLK_RULE::NONE) return false;
        }
    return true;
}

// ---- constructive ----------------------------------------------------------------

bool PLACER::place_exact(bool core, PLACE_RESULT* r) {
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        NODE& n = m_nodes[i];
        if (!n.exact || (!core && n.role == ROLE::CORE)) continue;
        const DEV_GID g = n.constraint_site;
        std::string reason;
        std::string why;
        if (g == DEV_ILLEGAL_GLOBAL_ID || g >= m_d.gid_count())
            reason = "the device has no such site";
        else if (excluded(g))
            reason = "the site is excluded";
        else if (!site_holds(m_d, g, n.kind, n.mode))
            reason = "the site cannot hold it";
        else if (m_occ[g] >= 0)
            reason = "the site is taken by " + cdb_atom_label(m_nodes[static_cast<std::size_t>(m_occ[g])].atom);
        else if (!blocks_legal({{static_cast<int>(i), DEV_ILLEGAL_GLOBAL_ID, g}}, &why))
            reason = "the LAB rules refuse it (" + why + ")";
        if (!reason.empty()) {
            auto c = m_in.constraints.find(n.atom->get_id());
            r->ok = false;
            r->failed = n.atom;
            r->error = "Cannot place atom " + cdb_atom_label(n.atom) +
                       (c != m_in.constraints.end() ? " at its constrained location " + c->second.to_string()
                                                    : std::string(" at its preserved location")) +
                       ": " + reason;
            return false;
        }
        put(static_cast<int>(i), g);
    }
    return true;
}

void PLACER::keep_existing(bool core) {
    for (NODE& n : m_nodes) n.fixed = n.exact;  // a second construction decides again
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        NODE& n = m_nodes[i];
        if (n.fixed || n.site >= 0 || (!core && n.role == ROLE::CORE)) continue;
        const DEV_GID g = n.atom->get_location_index();
        if (g < m_d.gid_count() && m_d.gid_sub[g] != 0xFFFF && may_take(static_cast<int>(i), g) &&
            blocks_legal({{static_cast<int>(i), DEV_ILLEGAL_GLOBAL_ID, g}}))
            put(static_cast<int>(i), g);
    }
    // A pad group stays only when it is whole in one pad, alone there.
    for (const std::vector<int>& group : m_groups) {
        std::set<DEV_GID> pads;
        bool all = true;
        for (int i : group) {
            const NODE& n = m_nodes[static_cast<std::size_t>(i)];
            if (n.site < 0)
                all = false;
            else
                pads.insert(pad_base(static_cast<DEV_GID>(n.site)));
        }
        if (pads.size() > 1 || (!all && !pads.empty()))
            for (int i : group)
                if (!m_nodes[static_cast<std::size_t>(i)].fixed) lift(i);
    }
    // An atom kept on its site with pre-routed pins stays there: moved, its
    // pre-routed chains would belong to another pin. Its pad group stays
    // with it (annealing moves no group with a fixed member).
    if (m_in.prerouted.empty()) return;
    for (NODE& n : m_nodes)
        if (n.site >= 0 && (core || n.role != ROLE::CORE) && m_in.prerouted.count(n.atom->get_id()) != 0)
            n.fixed = true;
}

// The pads in order around the ring (counter-clockwise from the lower-left
// corner), each I/O block's pads together.
std::vector<DEV_GID> PLACER::pads_around_ring() const {
    const int w = m_d.nx - 1, h = m_d.ny - 1;
    auto key = [&](const DEV_PAD& p) {
        const int x = p.get_x(), y = p.get_y();
        if (y == 0) return x;
        if (x == w) return w + y;
        if (y == h) return w + h + (w - x);
        return 2 * w + h + (h - y);
    };
    std::vector<const DEV_PAD*> pads;
    for (const DEV_PAD& pad : m_d.pads) pads.push_back(&pad);
    std::stable_sort(pads.begin(), pads.end(), [&](const DEV_PAD* a, const DEV_PAD* b) {
        const int ka = key(*a), kb = key(*b);
        return ka != kb ? ka < kb : a->get_global_id() < b->get_global_id();
    });
    std::vector<DEV_GID> out;
    for (const DEV_PAD* p : pads) out.push_back(p->get_global_id());
    return out;
}

bool PLACER::plan_io(PLACE_RESULT* r) {
    // A pad holds one group: more groups than pads cannot fit, whatever
    // the order (said with both numbers rather than by the first group
    // left over).
    std::size_t usable = 0;
    for (const DEV_PAD& pad : m_d.pads) {
        const DEV_GID base = pad.get_global_id();
        for (DEV_GID g = base; g < base + static_cast<DEV_GID>(pad_stride(base)) && g < m_d.gid_count(); ++g)
            if (!excluded(g)) {
                ++usable;
                break;
            }
    }
    if (m_groups.size() > usable) {
        r->ok = false;
        r->error = "Cannot place the design's I/O: the design has " + std::to_string(m_groups.size()) +
                   " I/O atoms; " + m_in.device->get_part_name() + " has " + std::to_string(usable) + " usable pads";
        return false;
    }
    // Groups without a constrained member start at evenly spaced pads
    // around the ring and take the first free one from there: pins packed
    // into one corner pack the logic beside them, more than the wires there
    // carry.
    const std::vector<DEV_GID> ring = pads_around_ring();
    std::size_t open = 0, k = 0;
    for (const std::vector<int>& group : m_groups)
        if (std::none_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].site >= 0; }))
            ++open;
    for (const std::vector<int>& group : m_groups) {
        if (std::all_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].site >= 0; }))
            continue;
        // The pad of a placed (constrained) member, else every pad around
        // the ring from this group's start.
        std::vector<DEV_GID> bases;
        for (int i : group) {
            const NODE& n = m_nodes[static_cast<std::size_t>(i)];
            if (n.site < 0) continue;
            bases.push_back(pad_base(static_cast<DEV_GID>(n.site)));
            break;
        }
        if (bases.empty() && !ring.empty()) {
            const std::size_t start = open > 0 ? k++ * ring.size() / open : 0;
            for (std::size_t j = 0; j < ring.size(); ++j) bases.push_back(ring[(start + j) % ring.size()]);
        }
        bool placed = false;
        for (DEV_GID base : bases) {
            const int stride = pad_stride(base);
            std::vector<std::pair<int, DEV_GID>> plan;
            bool ok = true;
            for (int i : group) {
                if (m_nodes[static_cast<std::size_t>(i)].site >= 0) continue;
                bool found = false;
                for (DEV_GID g = base; g < base + static_cast<DEV_GID>(stride) && g < m_d.gid_count(); ++g) {
                    if (!may_take(i, g) ||
                        std::any_of(plan.begin(), plan.end(), [&](const auto& p) { return p.second == g; }))
                        continue;
                    plan.emplace_back(i, g);
                    found = true;
                    break;
                }
                if (!found) {
                    ok = false;
                    break;
                }
            }
            // A pad holds one group: the untouched sites of the pad must be free.
            if (ok && bases.size() > 1)
                for (DEV_GID g = base; g < base + static_cast<DEV_GID>(stride) && g < m_d.gid_count(); ++g)
                    if (m_occ[g] >= 0) ok = false;
            if (!ok) continue;
            for (const auto& [i, g] : plan) put(i, g);
            placed = true;
            break;
        }
        if (!placed) {
            const NODE& first = m_nodes[static_cast<std::size_t>(group.front())];
            r->ok = false;
            r->failed = first.atom;
            r->error = "Cannot place atom " + cdb_atom_label(first.atom) +
                       ": no free pad takes its I/O group (pad, buffers and I/O registers)";
            return false;
        }
    }
    return true;
}

bool PLACER::plan_other_periphery(PLACE_RESULT* r) {
    std::map<DEV_ELEMENT_ENUM, std::vector<DEV_GID>> sites;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role != ROLE::PERIPHERY || m_nodes[i].site >= 0) continue;
        const std::vector<DEV_ELEMENT_ENUM>& elements = site_elements_of(m_nodes[i].kind, m_nodes[i].mode);
        // The device models no site for it at all (transceiver PLLs): it
        // stays unplaced instead of failing every fit of the design.
        if (elements.empty()) {
            msg_local_debug("SUITE", 2, "periphery planning: %s has no site kind on this device; left unplaced\n",
                            cdb_atom_label(m_nodes[i].atom).c_str());
            continue;
        }
        bool placed = false;
        for (DEV_ELEMENT_ENUM e : elements) {
            auto it = sites.find(e);
            if (it == sites.end()) it = sites.emplace(e, m_in.device->get_place_info()->gids(e)).first;
            for (DEV_GID g : it->second)
                if (may_take(static_cast<int>(i), g)) {
                    put(static_cast<int>(i), g);
                    placed = true;
                    break;
                }
            if (placed) break;
        }
        if (!placed) {
            r->ok = false;
            r->failed = m_nodes[i].atom;
            r->error = "Cannot place atom " + cdb_atom_label(m_nodes[i].atom) + ": no free compatible site";
            return false;
        }
    }
    return true;
}

// ---- sector clock-gate groups ----

void PLACER::load_sector_groups() {
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const KSYM key = KSYM::get(KSYM_NS_METADATA, "SECTOR_LEVEL_CLK_GATE_GROUP");
    if (a2c == nullptr || !key) return;
    std::map<int, SECTOR_GROUP> groups;
    std::map<int, std::unordered_set<const CDB_ATOM_NODE*>> fanouts_seen;
    for (const NODE& n : m_nodes) {
        if (n.kind != CDB_ATOM_KIND::SECTOR_CLOCK_GATE) continue;
        const KSYM value = a2c->get_atom_metadata(n.atom, key);
        if (value.is_null()) continue;
        // The rewirer takes whole decimal numbers only and ignores the rest.
        const std::string text = value.cname();
        const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
        if (text.size() == sign || text.size() - sign > 10 ||
            text.find_first_not_of("0123456789", sign) != std::string::npos)
            continue;
        const long long number = std::stoll(text);
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) continue;
        SECTOR_GROUP& group = groups[static_cast<int>(number)];
        std::unordered_set<const CDB_ATOM_NODE*>& seen = fanouts_seen[static_cast<int>(number)];
        group.gates.push_back(n.atom);
        for (CDB_ATOM_OTERM* o : n.atom->oterms()) {
            if (o->get_port_type() != CDB_OPORT_OUTCLK) continue;
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_NODE* a = t->get_node();
                if (m_index.count(a) == 0 || CUT_ATOM_UTIL::must_be_in_periphery(a) ||
                    CUT_ATOM_UTIL::is_periphery_ff(a) || !seen.insert(a).second)
                    continue;
                group.fanouts.push_back(a);
            }
        }
    }
    for (auto& [number, group] : groups) m_sector_groups.push_back(std::move(group));
}

bool PLACER::plan_sector_gates(bool core, PLACE_RESULT* r) {
    m_sector_tiles.clear();
    for (NODE& n : m_nodes) n.sectors = -1;
    if (m_sector_groups.empty()) return true;
    const DYGR_PLACE_INFO* place = m_in.device->get_place_info();
    const std::vector<DYGR_CLOCK_REGION> regions = place->get_clock_region_info()->get_clock_region_list(7);
    const int count = static_cast<int>(regions.size());
    auto contains = [&](int k, int x, int y) {
        const DYGR_CLOCK_REGION& c = regions[static_cast<std::size_t>(k)];
        return x >= c.get_lower_left_corner().first && x <= c.get_upper_right_corner().first &&
               y >= c.get_lower_left_corner().second && y <= c.get_upper_right_corner().second;
    };
    // A gate's region is the last one holding it, as the rewirer reads it.
    auto region_of = [&](DEV_GID g) {
        int found = -1;
        for (int k = 0; k < count; ++k)
            if (contains(k, m_d.gid_x[g], m_d.gid_y[g])) found = k;
        return found;
    };
    std::vector<std::vector<DEV_GID>> gate_sites(static_cast<std::size_t>(count));
    for (DEV_GID g : place->gids(DEV_ELEMENT_SECTOR_CLK_GATE))
        if (const int k = region_of(g); k >= 0) gate_sites[static_cast<std::size_t>(k)].push_back(g);
    auto node_of = [&](const CDB_ATOM_NODE* a) -> NODE& { return m_nodes[static_cast<std::size_t>(m_index.at(a))]; };
    // By fanout node: the regions every group of it allows.
    std::map<int, std::vector<char>> allowed;
    for (const SECTOR_GROUP& group : m_sector_groups) {
        std::vector<char> covered(static_cast<std::size_t>(count), 0);
        // Gates held at a site by their assignments stay; the others are
        // placed by this rule, wherever an earlier run put them.
        for (const CDB_ATOM_NODE* gate : group.gates) {
            const NODE& n = node_of(gate);
            if (n.site < 0) continue;
            if (const int k = region_of(static_cast<DEV_GID>(n.site)); k >= 0) covered[static_cast<std::size_t>(k)] = 1;
        }
        // The regions wanted, in order: those of fanouts held at a site,
        // one for each fanout held in a box that no wanted region meets,
        // then every region with gate sites.
        std::vector<int> wanted;
        auto want = [&](int k) {
            if (std::find(wanted.begin(), wanted.end(), k) == wanted.end()) wanted.push_back(k);
        };
        auto box_meets = [&](const NODE& n, int k) {
            const DYGR_CLOCK_REGION& c = regions[static_cast<std::size_t>(k)];
            return n.bx1 <= c.get_upper_right_corner().first && n.bx2 >= c.get_lower_left_corner().first &&
                   n.by1 <= c.get_upper_right_corner().second && n.by2 >= c.get_lower_left_corner().second;
        };
        for (const CDB_ATOM_NODE* f : group.fanouts) {
            const NODE& n = node_of(f);
            if (!n.exact || n.constraint_site >= m_d.gid_count()) continue;
            for (int k = 0; k < count; ++k)
                if (!gate_sites[static_cast<std::size_t>(k)].empty() &&
                    contains(k, m_d.gid_x[n.constraint_site], m_d.gid_y[n.constraint_site])) {
                    want(k);
                    break;
                }
        }
        for (const CDB_ATOM_NODE* f : group.fanouts) {
            const NODE& n = node_of(f);
            if (!n.boxed) continue;
            auto met = [&](int k) { return box_meets(n, k); };
            bool served = std::any_of(wanted.begin(), wanted.end(), met);
            for (int k = 0; k < count && !served; ++k) served = covered[static_cast<std::size_t>(k)] && met(k);
            if (served) continue;
            for (int k = 0; k < count; ++k)
                if (!covered[static_cast<std::size_t>(k)] && !gate_sites[static_cast<std::size_t>(k)].empty() &&
                    met(k)) {
                    want(k);
                    break;
                }
        }
        for (int k = 0; k < count; ++k)
            if (!gate_sites[static_cast<std::size_t>(k)].empty()) want(k);
        // Each gate not held by its own assignment takes the first wanted
        // region without a gate of the group; gates past the regions take
        // any free gate site.
        for (const CDB_ATOM_NODE* gate : group.gates) {
            const int i = m_index.at(gate);
            if (m_nodes[static_cast<std::size_t>(i)].site >= 0) continue;
            bool placed = false;
            for (int pass = 0; pass < 2 && !placed; ++pass)
                for (int k : wanted) {
                    if (pass == 0 && covered[static_cast<std::size_t>(k)]) continue;
                    for (DEV_GID g : gate_sites[static_cast<std::size_t>(k)])
                        if (may_take(i, g)) {
                            put(i, g);
                            covered[static_cast<std::size_t>(k)] = 1;
                            placed = true;
                            break;
                        }
                    if (placed) break;
                }
            if (!placed) {
                r->ok = false;
                r->failed = m_nodes[static_cast<std::size_t>(i)].atom;
                r->error = "Cannot place atom " + cdb_atom_label(r->failed) + ": no free compatible site";
                return false;
            }
        }
        for (const CDB_ATOM_NODE* f : group.fanouts) {
            auto [it, fresh] = allowed.emplace(m_index.at(f), covered);
            if (!fresh)
                for (int k = 0; k < count; ++k)
                    it->second[static_cast<std::size_t>(k)] &= covered[static_cast<std::size_t>(k)];
        }
    }
    // One tile table per distinct set of regions, and whether it has a tile.
    std::map<std::vector<char>, int> sets;
    std::vector<char> any_tile;
    for (auto& [i, mask] : allowed) {
        auto [it, fresh] = sets.emplace(mask, static_cast<int>(m_sector_tiles.size()));
        if (fresh) {
            std::vector<char>& tiles =
                m_sector_tiles.emplace_back(static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny), 0);
            for (int k = 0; k < count; ++k) {
                if (!mask[static_cast<std::size_t>(k)]) continue;
                const DYGR_CLOCK_REGION& c = regions[static_cast<std::size_t>(k)];
                for (int x = std::max(0, c.get_lower_left_corner().first);
                     x <= std::min(m_d.nx - 1, c.get_upper_right_corner().first); ++x)
                    for (int y = std::max(0, c.get_lower_left_corner().second);
                         y <= std::min(m_d.ny - 1, c.get_upper_right_corner().second); ++y)
                        tiles[m_d.tile_index(x, y)] = 1;
            }
            any_tile.push_back(std::find(tiles.begin(), tiles.end(), 1) != tiles.end());
        }
        m_nodes[static_cast<std::size_t>(i)].sectors = it->second;
    }
    if (!core) return true;
    // A fanout whose assignment leaves it outside every region of its gates
    // would stop the rewirer: refused here, by name.
    for (const auto& [i, mask] : allowed) {
        NODE& n = m_nodes[static_cast<std::size_t>(i)];
        const std::vector<char>& tiles = m_sector_tiles[static_cast<std::size_t>(n.sectors)];
        bool reachable = false;
        if (n.exact) {
            reachable = n.constraint_site >= m_d.gid_count() || in_sectors(n, n.constraint_site);
        } else if (n.boxed) {
            for (int x = std::max(0, n.bx1); x <= std::min(m_d.nx - 1, n.bx2) && !reachable; ++x)
                for (int y = std::max(0, n.by1); y <= std::min(m_d.ny - 1, n.by2) && !reachable; ++y)
                    reachable = tiles[m_d.tile_index(x, y)] != 0;
        } else {
            reachable = any_tile[static_cast<std::size_t>(n.sectors)] != 0;
        }
        if (reachable) continue;
        r->ok = false;
        r->failed = n.atom;
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) +
                   ": no clock region that its location allows holds a gate of its sector clock-gate group";
        return false;
    }
    return true;
}

// ---- end of sector clock-gate groups ----

bool PLACER::try_site(int i, DEV_GID g) {
    if (!may_take(i, g) || !blocks_legal({{i, DEV_ILLEGAL_GLOBAL_ID, g}})) return false;
    put(i, g);
    return true;
}

void PLACER::neighbour_centre(int i, int* cx, int* cy) const {
    long long sx = 0, sy = 0, count = 0;
    for (int pass = 0; pass < 2 && count == 0; ++pass)
        for (int net : nets_of(i)) {
            const NET& n = m_nets[static_cast<std::size_t>(net)];
            // Wide nets say little about where an atom belongs.
            if (pass == 0 && n.count > 64) continue;
            for (int p : pins_of(n))
                if (p != i && m_nodes[static_cast<std::size_t>(p)].site >= 0) {
                    sx += m_pos[static_cast<std::size_t>(p)].x;
                    sy += m_pos[static_cast<std::size_t>(p)].y;
                    ++count;
                }
        }
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    if (count == 0) {
        *cx = n.boxed ? (n.bx1 + n.bx2) / 2 : m_d.nx / 2;
        *cy = n.boxed ? (n.by1 + n.by2) / 2 : m_d.ny / 2;
        return;
    }
    *cx = static_cast<int>(sx / count);
    *cy = static_cast<int>(sy / count);
}

bool PLACER::place_near(int i, int cx, int cy) {
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    std::uint32_t left = 0;
    for (int c = 0; c < CLASSES; ++c)
        if (n.classes & (1u << c)) left += m_free_total[c];
    if (left == 0) return false;
    // A register first joins the half-ALE of the LUT that drives it.
    if (n.kind == CDB_ATOM_KIND::FF) {
        const CDB_ATOM_ITERM* d = n.atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* s = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        auto it = s ? m_index.find(s->get_node()) : m_index.end();
        if (it != m_index.end() && m_nodes[static_cast<std::size_t>(it->second)].site >= 0) {
            const auto lut = static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(it->second)].site);
            if (LALE_ENGINE::is_lut_position(m_d.gid_sub[lut] % LALE_ENGINE::SITES))
                for (DEV_GID g : {lut + 1, lut + 2})
                    if (try_site(i, g)) return true;
        }
    }
    // The best block so far: the fewest tiles from the centre, plus
    // m_signal_tiles per signal the atom adds to the block's input side.
    int best_score = std::numeric_limits<int>::max();
    DEV_GID best_site = DEV_ILLEGAL_GLOBAL_ID;
    auto visit = [&](int x, int y, int distance) {
        if (!m_d.in_grid(x, y)) return false;
        if (n.boxed && (x < n.bx1 || x > n.bx2 || y < n.by1 || y > n.by2)) return false;
        const std::uint32_t t = m_d.tile_index(x, y);
        const DEV_GID block = m_d.tile_block[t];
        if (block == DEV_ILLEGAL_GLOBAL_ID || m_d.gid_x[block] != x || m_d.gid_y[block] != y) return false;
        std::uint32_t here = 0;
        for (int c = 0; c < CLASSES; ++c)
            if (n.classes & (1u << c)) here += m_free[static_cast<std::size_t>(t) * CLASSES + static_cast<std::size_t>(c)];
        if (here == 0) return false;
        int score = distance;
        // A block whose limits the atom would break wherever it went is passed over whole.
        // A block whose input side is nearly full is closed to the search:
        // what little it could still take is left to the annealing.
        if (const LBLK_RULES::SUMMARY* summary = block_summary(block)) {
            if (static_cast<int>(summary->outside.size()) >= m_close_at) {
                close_tile(x, y);
                return false;
            }
            if (!m_rules_of_block->may_admit(*summary, m_sig[static_cast<std::size_t>(i)])) return false;
            score += m_signal_tiles * new_outside_signals(*summary, m_sig[static_cast<std::size_t>(i)]);
        }
        if (score >= best_score) return false;
        for (DEV_GID g = block + 1; g < m_d.gid_count() && m_d.gid_block[g] == block; ++g)
            if (may_take(i, g) && blocks_legal({{i, DEV_ILLEGAL_GLOBAL_ID, g}})) {
                best_score = score;
                best_site = g;
                return score == distance;  // nothing farther can do better
            }
        return false;
    };
    // Tiles with free sites come in region ring by region ring around the
    // centre's region, full regions skipped; a tile is tried once no tile
    // still unseen can be nearer (Chebyshev distance, ties by tile index).
    auto free_here = [&](std::size_t counts, const std::vector<std::uint32_t>& free) {
        for (int c = 0; c < CLASSES; ++c)
            if ((n.classes & (1u << c)) && free[counts * CLASSES + static_cast<std::size_t>(c)] > 0) return true;
        return false;
    };
    const int rcx = std::clamp(cx, 0, m_d.nx - 1) / REGION, rcy = std::clamp(cy, 0, m_d.ny - 1) / REGION;
    const int max_k = std::max({rcx, m_rnx - 1 - rcx, rcy, m_rny - 1 - rcy});
    std::vector<std::pair<int, std::uint32_t>>& heap = m_candidates;
    heap.clear();
    auto gather = [&](int rx, int ry) {
        if (rx < 0 || ry < 0 || rx >= m_rnx || ry >= m_rny) return;
        if (!free_here(static_cast<std::size_t>(ry) * static_cast<std::size_t>(m_rnx) + static_cast<std::size_t>(rx),
                       m_region_free))
            return;
        const int x1 = rx * REGION, y1 = ry * REGION;
        const int x2 = std::min(x1 + REGION, m_d.nx), y2 = std::min(y1 + REGION, m_d.ny);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                const std::uint32_t t = m_d.tile_index(x, y);
                if (m_closed[t] || !free_here(t, m_free)) continue;
                heap.emplace_back(std::max(std::abs(x - cx), std::abs(y - cy)), t);
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
    };
    for (int k = 0; k <= max_k; ++k) {
        if (k == 0) {
            gather(rcx, rcy);
        } else {
            for (int rx = rcx - k; rx <= rcx + k; ++rx) gather(rx, rcy - k), gather(rx, rcy + k);
            for (int ry = rcy - k + 1; ry <= rcy + k - 1; ++ry) gather(rcx - k, ry), gather(rcx + k, ry);
        }
        // Every tile within k * REGION of the centre lies in a region seen by now.
        const int complete = k == max_k ? std::numeric_limits<int>::max() : k * REGION;
        while (!heap.empty() && heap.front().first <= complete) {
            const auto [distance, t] = heap.front();
            // No tile this far or farther can beat the best.
            if (distance >= best_score) break;
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            heap.pop_back();
            const auto ny = static_cast<std::uint32_t>(m_d.ny);
            if (visit(static_cast<int>(t / ny), static_cast<int>(t % ny), distance)) break;
        }
        if (best_site != DEV_ILLEGAL_GLOBAL_ID && (heap.empty() || heap.front().first >= best_score) &&
            (k == max_k || k * REGION >= best_score))
            break;
    }
    if (best_site == DEV_ILLEGAL_GLOBAL_ID) return false;
    put(i, best_site);
    return true;
}

bool PLACER::place_nearest(int i, int cx, int cy) {
    if (place_near(i, cx, cy)) return true;
    if (m_close_at >= LBLK_RULES::MAX_OUTSIDE_SIGNALS) return false;
    m_close_at = LBLK_RULES::MAX_OUTSIDE_SIGNALS;
    for (int x = 0; x < m_d.nx; ++x)
        for (int y = 0; y < m_d.ny; ++y) {
            const std::uint32_t t = m_d.tile_index(x, y);
            if (!m_closed[t]) continue;
            m_closed[t] = 0;
            for (std::size_t c = 0; c < CLASSES; ++c)
                m_region_free[region_of(x, y) * CLASSES + c] += m_free[static_cast<std::size_t>(t) * CLASSES + c];
        }
    return place_near(i, cx, cy);
}

bool PLACER::fail_no_site(int i, PLACE_RESULT* r) {
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    std::uint32_t supply = 0;
    for (int c = 0; c < CLASSES; ++c)
        if (n.classes & (1u << c)) supply += m_supply[c];
    const auto demand = static_cast<std::uint32_t>(std::count_if(
        m_nodes.begin(), m_nodes.end(), [&](const NODE& o) { return o.role == ROLE::CORE && (o.classes & n.classes) != 0; }));
    r->ok = false;
    r->failed = n.atom;
    if (supply == 0)
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) + ": the device has no site of a compatible kind";
    else if (demand > supply)
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) + ": more atoms than sites (" +
                   std::to_string(demand) + " atoms need " + std::to_string(supply) + " compatible sites)";
    else
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) +
                   (n.boxed ? ": no free compatible site inside its region keeps the LAB rules"
                            : ": no free compatible site keeps the LAB rules");
    return false;
}

bool PLACER::place_core(PLACE_RESULT* r) {
    std::size_t total = 0, done = 0;
    for (const NODE& n : m_nodes)
        if (n.role == ROLE::CORE && n.site < 0) ++total;
    auto report = [&]() {
        ++done;
        if (total > 0) progress("constructive", static_cast<int>(done * 100 / total));
    };
    // Box constraints first, nearest their neighbours inside the box.
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const NODE& n = m_nodes[i];
        if (n.role != ROLE::CORE || n.site >= 0 || !n.boxed) continue;
        int cx, cy;
        neighbour_centre(static_cast<int>(i), &cx, &cy);
        cx = std::clamp(cx, n.bx1, n.bx2);
        cy = std::clamp(cy, n.by1, n.by2);
        if (!place_nearest(static_cast<int>(i), cx, cy)) return fail_no_site(static_cast<int>(i), r);
        report();
    }
    // Breadth-first from the placed atoms; each net is expanded once.
    std::vector<char> queued(m_nodes.size(), 0);
    std::vector<char> expanded(m_nets.size(), 0);
    std::vector<int> queue;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].site >= 0) {
            queue.push_back(static_cast<int>(i));
            queued[i] = 1;
        }
    std::size_t head = 0, next_seed = 0;
    for (;;) {
        if (head == queue.size()) {
            while (next_seed < m_nodes.size() &&
                   (queued[next_seed] || m_nodes[next_seed].role != ROLE::CORE || m_nodes[next_seed].site >= 0))
                ++next_seed;
            if (next_seed == m_nodes.size()) break;
            queue.push_back(static_cast<int>(next_seed));
            queued[next_seed] = 1;
        }
        const int i = queue[head++];
        NODE& n = m_nodes[static_cast<std::size_t>(i)];
        if (n.site < 0 && n.role == ROLE::CORE) {
            int cx, cy;
            neighbour_centre(i, &cx, &cy);
            if (!place_nearest(i, cx, cy)) return fail_no_site(i, r);
            report();
        }
        for (int net : nets_of(i)) {
            if (expanded[static_cast<std::size_t>(net)]) continue;
            expanded[static_cast<std::size_t>(net)] = 1;
            for (int p : pins_of(m_nets[static_cast<std::size_t>(net)]))
                if (!queued[static_cast<std::size_t>(p)]) {
                    queued[static_cast<std::size_t>(p)] = 1;
                    queue.push_back(p);
                }
        }
    }
    return true;
}

// ---- annealing ----------------------------------------------------------------------

BBOX PLACER::box_of(const NET& net) const {
    BBOX b;
    bool first = true;
    for (int p : pins_of(net)) {
        if (m_pos[static_cast<std::size_t>(p)].x < 0) continue;
        const int x = m_pos[static_cast<std::size_t>(p)].x, y = m_pos[static_cast<std::size_t>(p)].y;
        if (first) {
            b = {x, x, y, y, 1, 1, 1, 1};
            first = false;
            continue;
        }
        if (x < b.xmin) b.xmin = x, b.nxmin = 1;
        else if (x == b.xmin) ++b.nxmin;
        if (x > b.xmax) b.xmax = x, b.nxmax = 1;
        else if (x == b.xmax) ++b.nxmax;
        if (y < b.ymin) b.ymin = y, b.nymin = 1;
        else if (y == b.ymin) ++b.nymin;
        if (y > b.ymax) b.ymax = y, b.nymax = 1;
        else if (y == b.ymax) ++b.nymax;
    }
    return b;
}

// One pin moves from (ox, oy) to (nx, ny); false when an edge empties and
// the box must be recomputed.
bool PLACER::update_box(BBOX& b, int ox, int oy, int nx, int ny) const {
    auto axis = [](int& lo, int& hi, int& nlo, int& nhi, int o, int v) {
        if (v < o) {
            if (o == hi) {
                if (nhi == 1) return false;
                --nhi;
            }
            if (v < lo) lo = v, nlo = 1;
            else if (v == lo) ++nlo;
        } else if (v > o) {
            if (o == lo) {
                if (nlo == 1) return false;
                --nlo;
            }
            if (v > hi) hi = v, nhi = 1;
            else if (v == hi) ++nhi;
        }
        return true;
    };
    return axis(b.xmin, b.xmax, b.nxmin, b.nxmax, ox, nx) && axis(b.ymin, b.ymax, b.nymin, b.nymax, oy, ny);
}

double PLACER::wirelength() const {
    double c = 0;
    for (const NET& n : m_nets) c += n.bb.cost();
    return c;
}

double PLACER::total_cost() const {
    double c = wirelength() + pressure_cost() + demand_cost();
    for (std::size_t i = 0; i < m_link_lut.size(); ++i) {
        const int lut = m_link_lut[i];
        if (lut < 0 || m_nodes[i].site < 0 || m_nodes[static_cast<std::size_t>(lut)].site < 0) continue;
        c += link_cost(static_cast<int>(i), static_cast<DEV_GID>(m_nodes[i].site),
                       static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(lut)].site));
    }
    return c;
}

// A register fed by a LUT costs a routed connection unless it sits in that
// LUT's half-ALE, where the block links them without a wire: annealing on
// wire length alone would pull such pairs apart for nothing.
constexpr double LINK_COST = 4.0;

void PLACER::load_links() {
    m_link_lut.assign(m_nodes.size(), -1);
    m_link_regs.assign(m_nodes.size(), {});
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const NODE& n = m_nodes[i];
        if (n.role != ROLE::CORE || n.kind != CDB_ATOM_KIND::FF) continue;
        const CDB_ATOM_ITERM* d = n.atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* src = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        auto it = src ? m_index.find(src->get_node()) : m_index.end();
        if (it == m_index.end()) continue;
        const NODE& lut = m_nodes[static_cast<std::size_t>(it->second)];
        if (lut.role != ROLE::CORE || lut.kind == CDB_ATOM_KIND::FF) continue;
        m_link_lut[i] = it->second;
        m_link_regs[static_cast<std::size_t>(it->second)].push_back(static_cast<int>(i));
    }
    m_input_first.assign(m_nodes.size() + 1, 0);
    m_input_signals.clear();
    const CDB_ATOM_OTERM* signals[LALE_ATOM::MAX_DATA + LALE_ATOM::CONTROLS];
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role == ROLE::CORE) {
            const int count = inputs_of(static_cast<int>(i), signals);
            m_input_signals.insert(m_input_signals.end(), signals, signals + count);
        }
        m_input_first[i + 1] = static_cast<std::uint32_t>(m_input_signals.size());
    }
}

bool PLACER::linked(DEV_GID reg, DEV_GID lut) const {
    return m_d.gid_block[reg] == m_d.gid_block[lut] &&
           LALE_ENGINE::is_lut_position(m_d.gid_sub[lut] % LALE_ENGINE::SITES) && (reg == lut + 1 || reg == lut + 2);
}

double PLACER::link_cost(int, DEV_GID reg_site, DEV_GID lut_site) const {
    return linked(reg_site, lut_site) ? 0.0 : LINK_COST;
}

// ---- input pressure ----------------------------------------------------------------

// A LAB takes in at most 40 distinct signals, but the wires around a region
// of such blocks carry far fewer: on wire length alone the generated design
// of 3 000 atoms packed into 221 blocks taking a median of 37 each, and the
// region did not route. Each signal past this share costs as much as four
// tiles of wire (VPR's routability-driven placers weigh demand against
// capacity alike), so that dense logic spreads over more blocks: 317 blocks
// at a median of 26, for 21 % more wire; a weight of 1 left a median of 29
// and a tenth of the blocks at 38 and more.
constexpr int PRESSURE_TARGET_SIGNALS = PLACE_ANNEALING_OUTSIDE_SIGNALS;
constexpr double PRESSURE_WEIGHT = 4.0;  // tiles of wire per signal past the share

double pressure_of(int count) {
    const int over = count - PRESSURE_TARGET_SIGNALS;
    return over > 0 ? PRESSURE_WEIGHT * over : 0.0;
}

// The signals an atom takes in on its block's input side (the rules' count):
// a LUT's data, a register's enable and clears, and its data unless a LUT
// drives it (then it sits beside that LUT, which feeds it inside the ALE).
int PLACER::inputs_of(int i, const CDB_ATOM_OTERM** out) const {
    const LALE_ATOM& a = m_sig[static_cast<std::size_t>(i)];
    int count = 0;
    auto add = [&](const CDB_ATOM_OTERM* s) {
        if (s != nullptr && std::find(out, out + count, s) == out + count) out[count++] = s;
    };
    if (a.lut) {
        for (int k = 0; k < a.data_count; ++k) add(a.data[k]);
    } else if (a.reg) {
        if (m_link_lut[static_cast<std::size_t>(i)] < 0) add(a.d);
        for (int c = LALE_ATOM::ENA; c < LALE_ATOM::CONTROLS; ++c) add(a.control[c]);
    }
    return count;
}

void PLACER::count_inputs(int i, DEV_GID g, int by) {
    if (m_nodes[static_cast<std::size_t>(i)].role != ROLE::CORE || m_inputs.empty()) return;
    const int t = lab_tile_of(g);
    if (t < 0) return;
    auto& uses = m_inputs[static_cast<std::size_t>(t)];
    for (const CDB_ATOM_OTERM* signal : input_signals(i)) {
        auto it = std::find_if(uses.begin(), uses.end(), [&](const auto& u) { return u.first == signal; });
        if (by > 0) {
            if (it == uses.end()) {
                uses.emplace_back(signal, 1u);
                ++m_input_count[static_cast<std::size_t>(t)];
            } else {
                ++it->second;
            }
        } else if (it != uses.end() && --it->second == 0) {
            *it = uses.back();
            uses.pop_back();
            --m_input_count[static_cast<std::size_t>(t)];
        }
    }
}

void PLACER::recount_inputs() {
    for (auto& uses : m_inputs) uses.clear();
    std::fill(m_input_count.begin(), m_input_count.end(), 0);
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].site >= 0) count_inputs(static_cast<int>(i), static_cast<DEV_GID>(m_nodes[i].site), 1);
}

double PLACER::pressure_cost() const {
    double c = 0;
    for (std::uint16_t count : m_input_count) c += pressure_of(count);
    return c;
}

double PLACER::pressure_delta(const std::vector<MOVE>& moves) const {
    // Blocks that stay within the share whatever signals the moves bring
    // them cost nothing: most moves, answered without looking at a signal.
    {
        std::size_t incoming = 0;
        for (const MOVE& m : moves)
            if (m.from != DEV_ILLEGAL_GLOBAL_ID && m_nodes[static_cast<std::size_t>(m.node)].role == ROLE::CORE)
                incoming += input_signals(m.node).size();
        bool may_cost = false;
        for (const MOVE& m : moves)
            for (const int t : {lab_tile_at(m.fx, m.fy), lab_tile_at(m.tx, m.ty)}) {
                if (t >= 0 && m_input_count[static_cast<std::size_t>(t)] + incoming > PRESSURE_TARGET_SIGNALS)
                    may_cost = true;
            }
        if (!may_cost) return 0;
    }
    // Per block the moves touch: each signal's change of users.
    struct ENTRY {
        const CDB_ATOM_OTERM* first;
        int second;
    };
    struct CHANGE {
        int tile;
        int size;
        ENTRY signals[2 * (LALE_ATOM::MAX_DATA + LALE_ATOM::CONTROLS)];  // the first size in use
    };
    CHANGE changes[4];
    int blocks = 0;
    auto change_of = [&](int tile) -> CHANGE* {
        for (int b = 0; b < blocks; ++b)
            if (changes[b].tile == tile) return &changes[b];
        if (blocks == 4) return nullptr;
        changes[blocks].tile = tile;
        changes[blocks].size = 0;
        return &changes[blocks++];
    };
    for (const MOVE& m : moves) {
        if (m.from == DEV_ILLEGAL_GLOBAL_ID || m_nodes[static_cast<std::size_t>(m.node)].role != ROLE::CORE) continue;
        const int from = lab_tile_at(m.fx, m.fy), to = lab_tile_at(m.tx, m.ty);
        if (from == to) continue;
        const std::span<const CDB_ATOM_OTERM* const> signals = input_signals(m.node);
        for (const auto& [tile, by] : {std::pair{from, -1}, std::pair{to, 1}}) {
            if (tile < 0) continue;
            CHANGE* c = change_of(tile);
            if (c == nullptr) continue;
            for (const CDB_ATOM_OTERM* signal : signals) {
                ENTRY* end = c->signals + c->size;
                ENTRY* it = std::find_if(c->signals, end, [&](const ENTRY& s) { return s.first == signal; });
                if (it == end) *end = {signal, 0}, ++c->size;
                it->second += by;
            }
        }
    }
    double delta = 0;
    for (int b = 0; b < blocks; ++b) {
        const auto t = static_cast<std::size_t>(changes[b].tile);
        const auto& uses = m_inputs[t];
        int count = m_input_count[t];
        for (int k = 0; k < changes[b].size; ++k) {
            const auto signal = changes[b].signals[k].first;
            const auto by = changes[b].signals[k].second;
            if (by == 0) continue;
            auto it = std::find_if(uses.begin(), uses.end(), [&](const auto& u) { return u.first == signal; });
            const int before = it == uses.end() ? 0 : static_cast<int>(it->second);
            count += (before == 0 && before + by > 0) - (before > 0 && before + by <= 0);
        }
        delta += pressure_of(count) - pressure_of(m_input_count[t]);
    }
    return delta;
}

// ---- wire demand by region ----------------------------------------------------------

// The input share keeps each block's signals down, but not the wire that a
// region of such blocks asks of the fabric. Each net spreads its
// half-perimeter evenly over its box (RUDY, as routability-driven placers
// estimate demand), summed by bin of DEMAND_BIN x DEMAND_BIN tiles, and each
// tile of wire a bin asks past its share (PLACE_SETTINGS::
// wire_demand_per_tile a tile) costs DEMAND_WEIGHT tiles of wire, so that
// dense regions spread into free ones. What runs short is the short wires
// near the pins: a net counts at most DEMAND_NET_WIRE tiles (the rest of a
// long net rides the longer wires, and counting it whole made the nets to
// the pads on the ring crowd the middle of every design), and nets of more
// than DEMAND_NET_PINS pins are left out. A net's count never falls as its
// box grows, so no move gains by stretching a net (leaving boxes past 400
// tiles out instead, the annealing stretched nets past that and the
// placement of 10 000 generated atoms came out 28 % longer).
//
// Generated 10 000 atoms on duskar_m1: without it the router took 28 rounds
// and 254 s and 558 443 tiles of wire (the placement 82 782); with a share
// of 30 it takes 13 rounds, 18 s and 353 543 tiles (placement 113 726).
constexpr int DEMAND_BIN = 4;
constexpr std::int64_t DEMAND_UNIT = 256;  // fixed point: a tile of wire
constexpr std::int64_t DEMAND_NET_WIRE = 16;
constexpr std::uint32_t DEMAND_NET_PINS = 16;
constexpr double DEMAND_WEIGHT = 4.0;
// A box of more tiles than this spreads its count thin over many bins: it
// is brought up to date when the box shrinks below it and at every
// temperature, not on each move that reshapes it.
constexpr std::int64_t DEMAND_LAGGING_TILES = 400;
// A design that asks more than the share of the whole device on the mean
// has nowhere to spread: every region then pays, and the annealing bought
// shorter short nets with longer long ones (generated 100 000 atoms on
// duskar_m1: 1.70 million tiles of wire against 1.32 million without the
// charge; routed on the fabric of 48 length-1 tracks, one local line stayed
// shared from the fifteenth round on). The share is then the mean the
// design asks, followed at each temperature once it moves by more than
// this part of itself, so that only the regions above it pay (1.56 million
// tiles, 13 rounds). Designs within the share place as before.
constexpr double DEMAND_TARGET_STEP = 0.02;

void PLACER::demand_of(int x1, int x2, int y1, int y2, int sign, bool apply) {
    if (x2 < x1) return;  // not counted
    const std::int64_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    const std::int64_t wire = std::min<std::int64_t>((w - 1) + (h - 1), DEMAND_NET_WIRE);
    if (wire == 0) return;
    for (int bx = x1 / DEMAND_BIN; bx <= x2 / DEMAND_BIN; ++bx) {
        const std::int64_t ox = std::min(x2, bx * DEMAND_BIN + DEMAND_BIN - 1) - std::max(x1, bx * DEMAND_BIN) + 1;
        for (int by = y1 / DEMAND_BIN; by <= y2 / DEMAND_BIN; ++by) {
            const std::int64_t oy = std::min(y2, by * DEMAND_BIN + DEMAND_BIN - 1) - std::max(y1, by * DEMAND_BIN) + 1;
            // The same box always gives the same amounts, so taking a box
            // away undoes adding it exactly.
            const std::int64_t amount = sign * (wire * ox * oy * DEMAND_UNIT / (w * h));
            const auto bin = static_cast<std::uint32_t>(by * m_bnx + bx);
            if (apply) {
                m_demand[bin] += amount;
                continue;
            }
            if (m_bin_stamp[bin] != m_stamp) {
                m_bin_stamp[bin] = m_stamp;
                m_bin_slot[bin] = static_cast<std::uint32_t>(m_bin_change.size());
                m_bin_change.emplace_back(bin, 0);
            }
            m_bin_change[m_bin_slot[bin]].second += amount;
        }
    }
}

void PLACER::recount_demand() {
    if (m_settings.wire_demand_per_tile <= 0) return;  // no charge: no bins, nothing to pay
    if (m_demand_cap.empty()) {  // the bins, once
        m_bnx = (m_d.nx + DEMAND_BIN - 1) / DEMAND_BIN, m_bny = (m_d.ny + DEMAND_BIN - 1) / DEMAND_BIN;
        const auto bins = static_cast<std::size_t>(m_bnx) * static_cast<std::size_t>(m_bny);
        m_demand_cap.assign(bins, 0);
        m_bin_stamp.assign(bins, 0);
        m_bin_slot.assign(bins, 0);
    }
    m_demand.assign(m_demand_cap.size(), 0);
    m_bin_change.clear();
    for (NET& n : m_nets) {
        if (n.count > DEMAND_NET_PINS) continue;
        n.dx1 = static_cast<std::int16_t>(n.bb.xmin), n.dx2 = static_cast<std::int16_t>(n.bb.xmax);
        n.dy1 = static_cast<std::int16_t>(n.bb.ymin), n.dy2 = static_cast<std::int16_t>(n.bb.ymax);
        demand_of(n.dx1, n.dx2, n.dy1, n.dy2, 1, true);
    }
    std::int64_t total = 0;
    for (const std::int64_t d : m_demand) total += d;
    // The share, unless the design asks more than that of the whole device
    // on the mean: then that mean, so that only the regions above it pay.
    const double mean = static_cast<double>(total) / static_cast<double>(DEMAND_UNIT) /
                        (static_cast<double>(m_d.nx) * static_cast<double>(m_d.ny));
    const double target = std::max(m_settings.wire_demand_per_tile, mean);
    if (std::abs(target - m_demand_target) <= DEMAND_TARGET_STEP * m_demand_target) return;
    m_demand_target_moved = m_demand_target > 0;
    m_demand_target = target;
    for (int by = 0; by < m_bny; ++by)
        for (int bx = 0; bx < m_bnx; ++bx) {
            const int tiles = (std::min(m_d.nx, (bx + 1) * DEMAND_BIN) - bx * DEMAND_BIN) *
                              (std::min(m_d.ny, (by + 1) * DEMAND_BIN) - by * DEMAND_BIN);
            m_demand_cap[static_cast<std::size_t>(by * m_bnx + bx)] =
                static_cast<std::int64_t>(target * static_cast<double>(DEMAND_UNIT) * tiles);
        }
}

double PLACER::demand_cost() const {
    std::int64_t over = 0;
    for (std::size_t b = 0; b < m_demand.size(); ++b) over += std::max<std::int64_t>(0, m_demand[b] - m_demand_cap[b]);
    return DEMAND_WEIGHT * static_cast<double>(over) / static_cast<double>(DEMAND_UNIT);
}

// The change of demand_cost the boxes of the move's nets make; the bins'
// changes are kept for commit.
double PLACER::demand_delta() {
    m_bin_change.clear();
    m_demand_moved.assign(m_touched.size(), 0);
    if (m_demand.empty()) return 0;
    for (std::size_t k = 0; k < m_touched.size(); ++k) {
        const NET& n = m_nets[static_cast<std::size_t>(m_touched[k])];
        const BBOX& b = m_new_bb[k];
        if (n.count > DEMAND_NET_PINS || (n.dx1 == b.xmin && n.dx2 == b.xmax && n.dy1 == b.ymin && n.dy2 == b.ymax))
            continue;
        const auto tiles = [](int x1, int x2, int y1, int y2) {
            return static_cast<std::int64_t>(x2 - x1 + 1) * static_cast<std::int64_t>(y2 - y1 + 1);
        };
        if (tiles(n.dx1, n.dx2, n.dy1, n.dy2) > DEMAND_LAGGING_TILES &&
            tiles(b.xmin, b.xmax, b.ymin, b.ymax) > DEMAND_LAGGING_TILES)
            continue;
        demand_of(n.dx1, n.dx2, n.dy1, n.dy2, -1, false);
        demand_of(b.xmin, b.xmax, b.ymin, b.ymax, 1, false);
        m_demand_moved[k] = 1;
    }
    std::int64_t over = 0;
    for (const auto& [bin, by] : m_bin_change) {
        if (by == 0) continue;
        const std::int64_t d = m_demand[bin], cap = m_demand_cap[bin];
        over += std::max<std::int64_t>(0, d + by - cap) - std::max<std::int64_t>(0, d - cap);
    }
    return DEMAND_WEIGHT * static_cast<double>(over) / static_cast<double>(DEMAND_UNIT);
}

bool PLACER::centroid_of_others(std::span<const int> unit, int group, int* x, int* y) const {
    long long sx = 0, sy = 0, count = 0;
    for (int i : unit)
        for (int net : nets_of(i)) {
            const NET& n = m_nets[static_cast<std::size_t>(net)];
            if (n.count > CENTROID_PINS) {
                sx += n.bb.xmin + n.bb.xmax, sy += n.bb.ymin + n.bb.ymax, count += 2;
                continue;
            }
            for (int p : pins_of(n)) {
                const auto k = static_cast<std::size_t>(p);
                if ((group >= 0 ? m_nodes[k].group == group : p == i) || m_pos[k].x < 0) continue;
                sx += m_pos[k].x, sy += m_pos[k].y, ++count;
            }
        }
    if (count == 0) return false;
    *x = static_cast<int>((sx + count / 2) / count), *y = static_cast<int>((sy + count / 2) / count);
    return true;
}

bool PLACER::propose_core(int i, int range, std::vector<MOVE>* moves) {
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    const auto from = static_cast<DEV_GID>(n.site);
    // The window is around the atom, or for a share of the moves around
    // the centre of its nets' boxes.
    const XY at = m_pos[static_cast<std::size_t>(i)];
    int ox = at.x, oy = at.y;
    const std::span<const int> nets = nets_of(i);
    if (pick(100) < CENTROID_MOVES_PERCENT && !nets.empty()) {
        const int unit[1] = {i};
        if (centroid_of_others(unit, -1, &ox, &oy)) range = std::min(range, CENTROID_WINDOW);
    }
    int x1 = ox - range, x2 = ox + range;
    int y1 = oy - range, y2 = oy + range;
    x1 = std::max(x1, n.boxed ? n.bx1 : 0), x2 = std::min(x2, n.boxed ? n.bx2 : m_d.nx - 1);
    y1 = std::max(y1, n.boxed ? n.by1 : 0), y2 = std::min(y2, n.boxed ? n.by2 : m_d.ny - 1);
    if (x1 > x2 || y1 > y2) return false;
    const int tx = x1 + pick(x2 - x1 + 1), ty = y1 + pick(y2 - y1 + 1);
    const std::uint32_t t = m_d.tile_index(tx, ty);
    const int type = m_block_type[t];
    if (type < 0) return false;
    const DEV_GID block = m_d.tile_block[t];
    if (m_subs.empty()) m_subs.resize(m_d.tile_types.size() << CLASSES);
    std::vector<int>& subs = m_subs[(static_cast<std::size_t>(type) << CLASSES) + n.classes];
    if (subs.empty()) {
        const DEV_TILE_TYPE& tt = m_d.tile_types[static_cast<std::size_t>(type)];
        for (int s = 0; s < static_cast<int>(tt.site_elements.size()); ++s)
            if (site_holds(m_d, block + 1 + static_cast<DEV_GID>(s), n.kind, n.mode)) subs.push_back(s);
        if (subs.empty()) subs.push_back(-1);
    }
    if (subs.front() < 0) return false;
    const DEV_GID to = block + 1 + static_cast<DEV_GID>(subs[static_cast<std::size_t>(pick(static_cast<int>(subs.size())))]);
    if (to == from || excluded(to) || !in_box(n, to)) return false;
    auto c = [](int v) { return static_cast<std::int16_t>(v); };
    const XY home = m_block_home[t];
    moves->push_back({i, from, to, c(at.x), c(at.y), c(home.x), c(home.y)});
    const std::int32_t j = m_occ[to];
    if (j >= 0) {
        const NODE& o = m_nodes[static_cast<std::size_t>(j)];
        if (o.role != ROLE::CORE || o.fixed || !in_box(o, from) || !site_holds(m_d, from, o.kind, o.mode)) return false;
        moves->push_back({j, to, from, c(home.x), c(home.y), c(at.x), c(at.y)});
    }
    return true;
}

bool PLACER::propose_group(int gi, int range, std::vector<MOVE>* moves) {
    const std::vector<int>& group = m_groups[static_cast<std::size_t>(gi)];
    const auto some = static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(group.front())].site);
    const int stride = pad_stride(some);
    const DEV_GID base = pad_base(some);
    if (m_d.pads.size() < 2) return false;
    // A target among the pads around the ring that the range can reach, so
    // that few picks fall outside it once the range is small.
    const auto at = m_pad_at.find(base);
    if (at == m_pad_at.end()) return false;
    const int count = static_cast<int>(m_pad_ring.size());
    int reach = std::min(count / 2, 1 + static_cast<int>(std::ceil(range * m_pads_per_tile)));
    // Around the pad, or for a share of the moves around the ring's pad in
    // the direction of the centre of the group's nets (as the core's
    // centroid moves): pins in netlist order around the ring sit far from
    // what they connect to, and random steps along the ring find their
    // place slowly.
    int around = at->second;
    const int ox = m_d.gid_x[base], oy = m_d.gid_y[base];
    int cx = ox, cy = oy;
    if (pick(100) < PAD_CENTROID_PERCENT) {
        int gx = 0, gy = 0;
        if (centroid_of_others(group, gi, &gx, &gy)) {
            const double angle = std::atan2(gy - (m_d.ny - 1) / 2.0, gx - (m_d.nx - 1) / 2.0);
            around = static_cast<int>(std::lower_bound(m_pad_angle.begin(), m_pad_angle.end(), angle) - m_pad_angle.begin()) % count;
            const DEV_PAD& p = m_d.pads[static_cast<std::size_t>(m_pad_ring[static_cast<std::size_t>(around)])];
            cx = p.get_x(), cy = p.get_y();
            range = std::min(range, CENTROID_WINDOW);
            reach = std::min(count / 2, 1 + static_cast<int>(std::ceil(range * m_pads_per_tile)));
        }
    }
    const int offset = pick(2 * reach + 1) - reach;
    const DEV_PAD& pad =
        m_d.pads[static_cast<std::size_t>(m_pad_ring[static_cast<std::size_t>(((around + offset) % count + count) % count)])];
    const DEV_GID target = pad.get_global_id();
    if (target == base || std::abs(pad.get_x() - cx) > range || std::abs(pad.get_y() - cy) > range)
        return false;
    // The target pad holds nothing, or one whole movable group that swaps in.
    int other = -1;
    for (DEV_GID g = target; g < target + static_cast<DEV_GID>(stride); ++g) {
        const std::int32_t o = m_occ[g];
        if (o < 0) continue;
        const NODE& on = m_nodes[static_cast<std::size_t>(o)];
        if (on.group < 0 || (other >= 0 && on.group != other)) return false;
        other = on.group;
    }
    auto shift = [&](const std::vector<int>& members, DEV_GID from_base, DEV_GID to_base) {
        for (int i : members) {
            const NODE& n = m_nodes[static_cast<std::size_t>(i)];
            if (n.fixed) return false;
            const auto from = static_cast<DEV_GID>(n.site);
            const DEV_GID to = to_base + (from - from_base);
            if (excluded(to) || !in_box(n, to) || !site_holds(m_d, to, n.kind, n.mode)) return false;
            moves->push_back(move_of(i, from, to));
        }
        return true;
    };
    if (!shift(group, base, target)) return false;
    if (other >= 0 && !shift(m_groups[static_cast<std::size_t>(other)], target, base)) return false;
    return true;
}

bool PLACER::propose(int unit, int range, std::vector<MOVE>* moves) {
    moves->clear();
    const int cores = static_cast<int>(m_nodes.size());
    return unit < cores ? propose_core(unit, range, moves) : propose_group(unit - cores, range, moves);
}

double PLACER::delta_cost(const std::vector<MOVE>& moves) {
    ++m_stamp;
    m_touched.clear();
    m_new_bb.clear();
    for (const MOVE& m : moves) m_pos[static_cast<std::size_t>(m.node)] = {m.tx, m.ty};
    // Each moved pin updates its nets' boxes in turn (the edge counts
    // follow any number of moved pins, so a swap inside one net needs no
    // walk over the net's pins); a box whose edge empties, and small nets,
    // are measured again.
    m_box_stale.clear();
    for (const MOVE& m : moves)
        for (int net : nets_of(m.node)) {
            NET& n = m_nets[static_cast<std::size_t>(net)];
            if (n.stamp != m_stamp) {
                n.stamp = m_stamp;
                n.slot = static_cast<std::uint32_t>(m_touched.size());
                m_touched.push_back(net);
                m_new_bb.push_back(n.bb);
                m_box_stale.push_back(n.count <= 3);
            }
            const std::uint32_t slot = n.slot;
            if (!m_box_stale[slot] &&
                !update_box(m_new_bb[slot], m.fx, m.fy, m.tx, m.ty))
                m_box_stale[slot] = 1;
        }
    double delta = 0;
    for (std::size_t k = 0; k < m_touched.size(); ++k) {
        const NET& n = m_nets[static_cast<std::size_t>(m_touched[k])];
        if (m_box_stale[k]) m_new_bb[k] = box_of(n);
        delta += m_new_bb[k].cost() - n.bb.cost();
    }
    // Links of the registers and LUTs moved (a pair with both moved counts once).
    auto site_after = [&](int node) {
        for (const MOVE& m : moves)
            if (m.node == node) return static_cast<std::int64_t>(m.to);
        return m_nodes[static_cast<std::size_t>(node)].site;
    };
    auto pair_delta = [&](int reg, int lut) {
        const std::int64_t r0 = m_nodes[static_cast<std::size_t>(reg)].site, l0 = m_nodes[static_cast<std::size_t>(lut)].site;
        const std::int64_t r1 = site_after(reg), l1 = site_after(lut);
        if (r0 < 0 || l0 < 0 || r1 < 0 || l1 < 0) return 0.0;
        return link_cost(reg, static_cast<DEV_GID>(r1), static_cast<DEV_GID>(l1)) -
               link_cost(reg, static_cast<DEV_GID>(r0), static_cast<DEV_GID>(l0));
    };
    auto moved = [&](int node) {
        return std::any_of(moves.begin(), moves.end(), [&](const MOVE& m) { return m.node == node; });
    };
    for (const MOVE& m : moves) {
        if (m.node >= static_cast<int>(m_link_lut.size())) continue;
        if (const int lut = m_link_lut[static_cast<std::size_t>(m.node)]; lut >= 0 && !moved(lut))
            delta += pair_delta(m.node, lut);
        for (int reg : m_link_regs[static_cast<std::size_t>(m.node)]) delta += pair_delta(reg, m.node);
    }
    return delta + pressure_delta(moves) + demand_delta();
}

void PLACER::commit(const std::vector<MOVE>& moves) {
    // The touched ALEs leave their blocks' tallies and come back changed.
    // (Moves over more ALEs than that, which the proposals never make,
    // count every block again.)
    DEV_GID ales[8];
    const int count = ales_of(moves, ales, 8);
    for (int k = 0; k < count; ++k) tally_ale(ales[k], -1);
    for (const MOVE& m : moves) {
        m_occ[m.from] = -1;
        block_changed(m.from);
        block_changed(m.to);
        count_inputs(m.node, m.from, -1);
    }
    for (const MOVE& m : moves) {
        m_occ[m.to] = m.node;
        m_nodes[static_cast<std::size_t>(m.node)].site = m.to;
        count_inputs(m.node, m.to, 1);
    }
    for (int k = 0; k < count; ++k) tally_ale(ales[k], 1);
    if (count < 0) recount_tallies();
    for (const auto& [bin, by] : m_bin_change) m_demand[bin] += by;
    m_bin_change.clear();
    for (std::size_t k = 0; k < m_demand_moved.size() && k < m_touched.size(); ++k) {
        if (m_demand_moved[k] == 0) continue;
        NET& n = m_nets[static_cast<std::size_t>(m_touched[k])];
        n.dx1 = static_cast<std::int16_t>(m_new_bb[k].xmin), n.dx2 = static_cast<std::int16_t>(m_new_bb[k].xmax);
        n.dy1 = static_cast<std::int16_t>(m_new_bb[k].ymin), n.dy2 = static_cast<std::int16_t>(m_new_bb[k].ymax);
    }
    m_demand_moved.clear();
    for (std::size_t k = 0; k < m_touched.size(); ++k) m_nets[static_cast<std::size_t>(m_touched[k])].bb = m_new_bb[k];
}

void PLACER::revert(const std::vector<MOVE>& moves) {
    for (const MOVE& m : moves) m_pos[static_cast<std::size_t>(m.node)] = {m.fx, m.fy};
}

void PLACER::anneal() {
    std::vector<int> units;
    std::size_t movable_atoms = 0;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].role == ROLE::CORE && !m_nodes[i].fixed && m_nodes[i].site >= 0) {
            units.push_back(static_cast<int>(i));
            ++movable_atoms;
        }
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const auto& group = m_groups[g];
        if (std::none_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].fixed; })) {
            units.push_back(static_cast<int>(m_nodes.size() + g));
            movable_atoms += group.size();
        }
    }
    const std::uint64_t total = static_cast<std::uint64_t>(std::max(0, m_settings.moves_per_atom)) *
                                std::max<std::uint64_t>(movable_atoms, BUDGET_FLOOR_ATOMS);
    if (units.empty() || total == 0 || m_nets.empty()) return;
    if (m_pad_ring.empty() && !m_d.pads.empty()) {
        const double cx = (m_d.nx - 1) / 2.0, cy = (m_d.ny - 1) / 2.0;
        std::vector<std::pair<double, int>> ring;
        for (std::size_t k = 0; k < m_d.pads.size(); ++k)
            ring.emplace_back(std::atan2(m_d.pads[k].get_y() - cy, m_d.pads[k].get_x() - cx), static_cast<int>(k));
        std::sort(ring.begin(), ring.end());
        for (const auto& [angle, k] : ring) {
            m_pad_at.emplace(m_d.pads[static_cast<std::size_t>(k)].get_global_id(), static_cast<int>(m_pad_ring.size()));
            m_pad_ring.push_back(k);
            m_pad_angle.push_back(angle);
        }
        m_pads_per_tile = static_cast<double>(m_d.pads.size()) / (2.0 * (m_d.nx + m_d.ny));
    }
    std::vector<MOVE> moves;
    // Pad groups and core atoms keep a range limit each, from the
    // acceptance of their own moves: pads sit on the ring, far from most
    // of the core, and their moves are taken at another rate.
    const int cores = static_cast<int>(m_nodes.size());
    double range[2] = {0, 0};
    std::uint64_t tried[2] = {}, taken[2] = {};
    auto run_moves = [&](std::uint64_t count, double t) {
        std::uint64_t accepted = 0;
        tried[0] = tried[1] = taken[0] = taken[1] = 0;
        for (std::uint64_t k = 0; k < count; ++k) {
            const int unit = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
            const int kind = unit < cores ? 0 : 1;
            if (!propose(unit, std::max(1, static_cast<int>(range[kind])), &moves)) continue;
            // The range follows the acceptance of the moves weighed: a
            // window tile that holds no site for the atom says nothing of
            // the window's size, and counted as refused it shrank the core
            // range to a tile within a few temperatures while the cost was
            // still falling fast.
            ++tried[kind];
            // The rules are checked only for a move the cost would take:
            // most are refused on cost alone, and the check is the dearer.
            const double d = delta_cost(moves);
            if ((d <= 0 || (t > 0 && uniform() < std::exp(-d / t))) && blocks_legal(moves)) {
                commit(moves);
                ++accepted;
                ++taken[kind];
            } else {
                revert(moves);
            }
        }
        return accepted;
    };
    // Start temperature: a fraction of the spread of the costs of random
    // moves over the whole device (see the opening comment), of the core's
    // moves when there are core atoms to move: pad groups move at little
    // cost along the ring, and where pins outnumber the core (adder,
    // router) their moves held the start so low that the core was frozen
    // from the first temperature (2.5 % of router's core moves taken).
    const int range0 = std::max(m_d.nx, m_d.ny);
    double sum = 0, sum2 = 0;
    std::size_t samples = 0;
    const auto core_units =
        static_cast<std::size_t>(std::count_if(units.begin(), units.end(), [&](int u) { return u < cores; }));
    const std::size_t sampled = core_units > 0 ? core_units : units.size();  // core units come first
    for (std::size_t k = 0; k < units.size(); ++k) {
        if (!propose(units[static_cast<std::size_t>(pick(static_cast<int>(sampled)))], range0, &moves)) continue;
        const double d = delta_cost(moves);
        revert(moves);
        sum += d, sum2 += d * d, ++samples;
    }
    const double mean = samples ? sum / static_cast<double>(samples) : 0;
    double temperature =
        samples ? START_SPREAD * std::sqrt(std::max(0.0, sum2 / static_cast<double>(samples) - mean * mean)) : 0;
    const double nets = static_cast<double>(m_nets.size());
    auto exit_temperature = [&]() { return std::max(FROZEN_TEMPERATURE, 0.005 * total_cost() / nets); };
    // Moves per temperature: what is left of the budget over the
    // temperatures still to go at the current rate of fall, plus the final
    // quench; re-planned after every temperature, so that the budget is
    // spent whole and the exit temperature is reached with it.
    range[0] = range[1] = range0;
    std::uint64_t done = 0;
    double best_cost = total_cost();
    std::vector<std::int64_t> best(m_nodes.size());
    for (std::size_t k = 0; k < m_nodes.size(); ++k) best[k] = m_nodes[k].site;
    double alpha = 0.9;
    std::uint64_t per_step = 0;
    for (;;) {
        const double exit_t = exit_temperature();
        const double to_go = temperature > exit_t ? std::ceil(std::log(exit_t / temperature) / std::log(alpha)) : 0;
        per_step = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(total - done) / (to_go + 1)));
        if (to_go <= 0 || done + per_step >= total) break;
        const std::uint64_t accepted = run_moves(per_step, temperature);
        done += per_step;
        const double rate = static_cast<double>(accepted) / static_cast<double>(per_step);
        alpha = cooling(rate, std::max(range[0], range[1]));
        temperature *= alpha;
        for (int kind = 0; kind < 2; ++kind) {
            if (tried[kind] == 0) continue;
            const double taken_rate = static_cast<double>(taken[kind]) / static_cast<double>(tried[kind]);
            range[kind] = std::clamp(range[kind] * (1.0 - 0.44 + taken_rate), 1.0, static_cast<double>(range0));
        }
        progress("annealing", static_cast<int>(done * 100 / total));
        recount_demand();  // the large boxes' lag
        const double cost = total_cost();
        if (m_demand_target_moved) {
            m_demand_target_moved = false;
            best_cost = std::numeric_limits<double>::infinity();
        }
        if (cost < best_cost) {
            best_cost = cost;
            for (std::size_t k = 0; k < m_nodes.size(); ++k) best[k] = m_nodes[k].site;
        }
    }
    // The final quench: only improvements.
    run_moves(total - done, 0.0);
    progress("annealing", 100);
    // The walk may end above the best placement it passed: go back to that.
    if (total_cost() > best_cost) {
        for (const NODE& n : m_nodes)
            if (n.site >= 0) m_occ[static_cast<DEV_GID>(n.site)] = -1;
        for (std::size_t k = 0; k < m_nodes.size(); ++k) {
            m_nodes[k].site = best[k];
            if (best[k] < 0) {
                m_pos[k] = {-1, -1};
                continue;
            }
            const auto g = static_cast<DEV_GID>(best[k]);
            m_occ[g] = static_cast<std::int32_t>(k);
            m_pos[k].x = m_d.gid_x[g];
            m_pos[k].y = m_d.gid_y[g];
        }
        for (NET& n : m_nets) n.bb = box_of(n);
        recount_inputs();
        recount_demand();
        recount_tallies();
    }
    rejoin_pairs();
}

// Registers the walk left outside the half-ALE of the LUT feeding them go
// back beside it where that costs nothing and keeps the rules: a hot walk
// splits pairs that the quench, trying random targets, rarely rejoins.
void PLACER::rejoin_pairs() {
    std::vector<MOVE> moves;
    for (std::size_t i = 0; i < m_link_lut.size(); ++i) {
        const int lut = m_link_lut[i];
        const NODE& n = m_nodes[i];
        if (lut < 0 || n.fixed || n.site < 0 || m_nodes[static_cast<std::size_t>(lut)].site < 0) continue;
        const auto from = static_cast<DEV_GID>(n.site), at = static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(lut)].site);
        if (linked(from, at) || !LALE_ENGINE::is_lut_position(m_d.gid_sub[at] % LALE_ENGINE::SITES)) continue;
        for (DEV_GID to : {at + 1, at + 2}) {
            if (excluded(to) || !in_box(n, to) || !site_holds(m_d, to, n.kind, n.mode)) continue;
            moves.assign(1, move_of(static_cast<int>(i), from, to));
            if (const std::int32_t j = m_occ[to]; j >= 0) {
                const NODE& o = m_nodes[static_cast<std::size_t>(j)];
                if (o.role != ROLE::CORE || o.fixed || !in_box(o, from) || !site_holds(m_d, from, o.kind, o.mode)) continue;
                moves.push_back(move_of(j, to, from));
            }
            if (delta_cost(moves) <= 0 && blocks_legal(moves)) {
                commit(moves);
                break;
            }
            revert(moves);
        }
    }
}

// ---- output ---------------------------------------------------------------------

void PLACER::progress(const char* phase, int percent) {
    // Every tenth of a phase.
    if (m_last_phase == phase && percent / 10 == m_last_percent / 10 && percent != 100) return;
    if (m_last_phase == phase && percent == m_last_percent) return;
    m_last_phase = phase;
    m_last_percent = percent;
    FIT_PROGRESS p;
    p.source = FIT_PROGRESS::SOURCE::PLACER;
    p.phase = phase;
    p.percent = percent;
    fit_report_progress(p);
}

void PLACER::write(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer, std::vector<CDB_ATOM_NODE*>* moved) {
    // In netlist order, whatever the annealing's numbering.
    std::vector<const NODE*> nodes(m_nodes.size());
    for (const NODE& n : m_nodes) nodes[static_cast<std::size_t>(n.original)] = &n;
    for (const NODE* p : nodes) {
        const NODE& n = *p;
        if (n.site < 0 || (!core && n.role == ROLE::CORE)) continue;
        const auto g = static_cast<DEV_GID>(n.site);
        if (n.atom->get_location_index() == g) continue;
        // Routing made before placement for an unplaced atom is no stale
        // routing of an old site, nor is that of an atom held at a whole
        // block (a logic cell locked at a LAB) and now given a site in it.
        const DEV_GID old = n.atom->get_location_index();
        if (old != CDB_ATOM_UNPLACED && old < m_d.gid_element.size() && m_d.gid_element[old] == m_d.gid_element[g])
            moved->push_back(n.atom);
        n.atom->set_location(g, m_d.gid_element[g]);
    }
    if (rewirer == nullptr) return;
    for (const NODE* n : nodes)
        if (n->site >= 0)
            rewirer->set_atom_location(static_cast<int>(n->atom->get_id()), m_d.gid_x[static_cast<DEV_GID>(n->site)],
                                       m_d.gid_y[static_cast<DEV_GID>(n->site)]);
    rewirer->work();
    rewirer->free_all_atom_locations();
}

PLACE_RESULT PLACER::run(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer) {
    PLACE_RESULT r;
    auto start = [&]() {
        for (NODE& n : m_nodes) n.site = -1;
        m_close_at = PLACE_CONSTRUCTION_OUTSIDE_SIGNALS;
        init_sites();
        if (!place_exact(core, &r) || !plan_sector_gates(core, &r)) return false;
        keep_existing(core);
        return plan_io(&r) && plan_other_periphery(&r);
    };
    if (!start()) return r;
    if (core) {
        // Nearest first fills blocks with whatever comes next; when that
        // leaves the last atoms no block with inputs to spare, construct
        // again weighing the signals each atom adds to a block.
        if (!place_core(&r)) {
            const PLACE_RESULT first = r;  // the cause reported when both fail
            r = PLACE_RESULT{};
            m_signal_tiles = 1;
            if (!start() || !place_core(&r)) return first;
        }
        renumber_by_site();
        for (NET& n : m_nets) n.bb = box_of(n);
        recount_demand();
        r.initial_wirelength = wirelength();
        r.initial_cost = total_cost();
        anneal();
        {
            std::int64_t most = 0, over = 0;
            int bins_over = 0, used = 0;
            for (std::size_t b = 0; b < m_demand.size(); ++b) {
                most = std::max(most, m_demand[b]);
                if (m_demand[b] > 0) ++used;
                if (m_demand[b] > m_demand_cap[b]) ++bins_over, over += m_demand[b] - m_demand_cap[b];
            }
            msg_local_debug("SUITE", 2,
                            "placer: wire demand by bin of %d x %d tiles: %d bin(s) used, %d over the share of %.0f "
                            "a tile by %.0f tiles of wire in all, the most %.1f a tile\n",
                            DEMAND_BIN, DEMAND_BIN, used, bins_over, m_demand_target,
                            static_cast<double>(over) / DEMAND_UNIT,
                            static_cast<double>(most) / DEMAND_UNIT / (DEMAND_BIN * DEMAND_BIN));
        }
        r.final_wirelength = wirelength();
        r.final_cost = total_cost();
        progress("done", 100);
    }
    write(core, rewirer, &r.moved);
    return r;
}

double PLACER::wirelength_of_netlist() {
    init_sites();
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const DEV_GID g = m_nodes[i].atom->get_location_index();
        if (g >= m_d.gid_count()) continue;
        m_nodes[i].site = g;
        m_pos[i].x = m_d.gid_x[g];
        m_pos[i].y = m_d.gid_y[g];
    }
    double c = 0;
    for (const NET& n : m_nets) c += box_of(n).cost();
    return c;
}

}  // namespace

PLACE_SETTINGS PLACE_SETTINGS::read() {
    PLACE_SETTINGS s;
    s.moves_per_atom = cfg_get_int_value("suite_place_moves_per_atom", 2000);
    s.seed = static_cast<std::uint32_t>(cfg_get_int_value("suite_seed", 1));
    return s;
}

namespace {

// A logic cell that the transfer placement put on a LAB (it chose the LAB
// output its route starts at, and gave the cell the LAB's block or one of
// its sites) takes the LUT site of the half-ALE that drives that output.
void assign_lab_block_cells(const CDB_RE_ROUTING& routing, const DEV_DEVICE& device, CDB_ATOM_NETLIST& netlist) {
    const DEV_DEVICE_DATA& d = device.data();
    const DYGR_ROUTE_INFO* route = device.get_route_info();
    const DYGR_PLACE_INFO* place = device.get_place_info();
    for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
        const DEV_GID g = atom->get_location_index();
        if (!atom->is_lcell() || g >= d.gid_count() || place->get_element(place->get_block_gid(g)) != DEV_ELEMENT_LAB)
            continue;
        const int x = d.gid_x[g], y = d.gid_y[g];
        int offset = -1;
        for (const DEV_TILE_PIN& pin : d.type_at(x, y).pins)
            if (pin.port_type == DYGR_PORT_OUT && pin.name.rfind("labout", 0) == 0 && (offset < 0 || pin.index < offset))
                offset = pin.index;
        for (CDB_ATOM_OTERM* out : atom->oterms()) {
            const int source = routing.find_source_node(out, out->get_logical_port());
            if (source < 0 || offset < 0) continue;
            for (int c = routing.first_child(source); c != -1; c = routing.next_sibling(c)) {
                if (!cdb_re_routing_is_element(routing.get_value(c))) continue;
                const DYGR_ROUTE_ELEMENT* e = route->get_route_element(routing.get_value(c));
                if (e == nullptr || e->get_element_enum() != DEV_ELEMENT_LAB_RE || e->get_x() != x || e->get_y() != y ||
                    e->get_index() < offset || e->get_index() >= offset + 40)
                    continue;
                const int k = e->get_index() - offset;
                const DEV_GID site = place->get_site_gid(x, y, 6 * (k / 4) + (k % 4 < 2 ? 0 : 3));
                if (site != DEV_ILLEGAL_GLOBAL_ID && site != g) atom->set_location(site, place->get_element(site));
                break;
            }
            break;
        }
    }
}

}  // namespace

bool place_input_of_bound_design(PLACE_INPUT* input) {
    const FITCC_BOUND_DESIGN bound = fitcc_current_design();
    if (bound.netlist == nullptr) return false;
    DEV_DEVICE* device =
        bound.part.empty() ? DMGR_UTILITY::get_current_device() : DMGR_UTILITY::create_device(bound.part);
    if (device == nullptr) return false;
    input->netlist = bound.netlist;
    input->device = device;
    input->constraints.clear();
    // The location assignments, under the fitter environment's constraints
    // where it has some for an atom (its design holds them once loaded).
    fitcc_read_location_assignments(bound.netlist, device, [&](CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& c) {
        input->constraints.insert_or_assign(atom->get_id(), c);
    });
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env != nullptr && env->get_design() != nullptr && env->get_atom_netlist() == bound.netlist)
        for (std::uint32_t id : env->get_design()->get_constrained_atom_ids())
            if (const FMAIN_LOCKED_CONSTRAINT* c =
                    env->get_design()->get_atom_location_constraint(id)->get_locked_constraint())
                input->constraints.insert_or_assign(id, *c);
    DYGR_DIE_INFO* die = device->get_dygr_die_info();
    if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    input->blacklist = die->get_blacklisting();
    input->prerouted.clear();
    const KHD_DESIGN* design = KHD_ROOT::get() ? KHD_ROOT::get()->get_design() : nullptr;
    const CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    if (chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->get_atom_netlist() == bound.netlist) {
        // A pin at a published hard chain stays: moved, the chain the router
        // keeps would lead to another pin.
        const KTL_HASH_SET_LITE<int>& hard = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        const DYGR_ROUTE_INFO* route = device->get_route_info();
        input->prerouted = prerouted_atoms(*chip->get_routing(), [&](std::uint32_t value) {
            return !hard.empty() && hard.find(static_cast<int>(route->get_node_id(value))) != hard.end();
        });
    }
    if (chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->get_atom_netlist() == bound.netlist)
        assign_lab_block_cells(*chip->get_routing(), *device, *bound.netlist);
    // Registers the transfer placement locked stay where it put them, as
    // atoms with pre-routed pins do.
    if (const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance(); a2c != nullptr) {
        const KSYM lock = KSYM::get(KSYM_NS_METADATA, "LOCATION_LOCK");
        const KSYM locked = KSYM::get(KSYM_NS_METADATA, "LOCKED");
        if (lock && locked)
            for (CDB_ATOM_NODE* atom : bound.netlist->nodes(CDB_TRAVERSE::FLATTEN))
                if (a2c->get_atom_metadata(atom, lock) == locked) input->prerouted.insert(atom->get_id());
        // A transfer register placed in the interconnect register at a
        // periphery pin holds that pin's atom (and its pad group) where it
        // is: moved, the register would sit beside another pad's port.
        if (const KSYM mark = KSYM::get(KSYM_NS_METADATA, "P2C_VELP"); mark)
            for (CDB_ATOM_NODE* reg : bound.netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
                if (reg->get_mode() != CDB_MODE_INTERCONNECT_REG || reg->get_location_index() == CDB_ATOM_UNPLACED)
                    continue;
                const KSYM side = a2c->get_atom_metadata(reg, mark);
                if (!side) continue;
                auto hold = [&](const CDB_ATOM_NODE* atom) {
                    if (role_of(atom) != ROLE::CORE) input->prerouted.insert(atom->get_id());
                };
                if (side.name() == "P2C") {
                    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
                    if (const CDB_ATOM_OTERM* source = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr)
                        hold(source->get_node());
                } else if (side.name() == "C2P" || side.name() == "UIB_ESRAM_C2P") {
                    if (CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0))
                        for (CDB_ATOM_ITERM* sink : q->fanout(CDB_TRAVERSE::FLATTEN)) hold(sink->get_node());
                }
            }
    }
    return true;
}

std::unordered_set<std::uint32_t> prerouted_atoms(const CDB_RE_ROUTING& routing,
                                                  const std::function<bool(std::uint32_t)>& hard) {
    std::unordered_set<std::uint32_t> atoms;
    const CDB_RE_ROUTING::FOREST& forest = routing.forest();
    auto root_of = [&](int n) {
        while (forest.parent(n) != -1) n = forest.parent(n);
        return n;
    };
    std::unordered_set<int> gapped;  // roots of trees holding a virtual or hard node
    for (int n : forest.nodes()) {
        const std::uint32_t v = routing.get_value(n);
        if (v == CDB_RE_ROUTING_NONE_VALUE || (hard && cdb_re_routing_is_element(v) && hard(v)))
            gapped.insert(root_of(n));
    }
    if (gapped.empty()) return atoms;
    for (int n : forest.nodes()) {
        const std::uint32_t v = routing.get_value(n);
        if (!cdb_re_routing_is_port(v) || routing.is_hidden(n)) continue;
        const CDB_RE_ROUTING_PORT_INFO& info = routing.get_port_info(v);
        bool at_element = false;
        if (info.is_output_atom_port()) {
            for (int c = forest.first_child(n); c != -1 && !at_element; c = forest.next_sibling(c))
                at_element = cdb_re_routing_is_element(routing.get_value(c));
        } else if (info.is_input_atom_port()) {
            at_element = forest.parent(n) != -1 && cdb_re_routing_is_element(routing.get_value(forest.parent(n)));
        }
        if (at_element && gapped.count(root_of(n)) != 0) atoms.insert(info.atom_id);
    }
    return atoms;
}

void drop_routing_of_moved_atoms(CDB_RE_ROUTING& routing, const std::vector<CDB_ATOM_NODE*>& moved,
                                 const KTL_HASH_SET_LITE<int>* hard) {
    if (moved.empty()) return;
    CDB_RE_ROUTING_MODIFIER modifier(routing, "place_drop_moved");
    // Trees with a virtual node are pre-routing that the router completes
    // and keeps, trees with a hard node published routing that it keeps as
    // well; only whole routes of an earlier fit go.
    const CDB_RE_ROUTING::FOREST& forest = routing.forest();
    const DYGR_ROUTE_INFO* info = routing.get_dygr_route_info();
    const bool any_hard = hard != nullptr && !hard->empty() && info != nullptr;
    auto whole_route = [&](int n) {
        while (forest.parent(n) != -1) n = forest.parent(n);
        for (int m : forest.pre_order(n)) {
            const std::uint32_t v = routing.get_value(m);
            if (v == CDB_RE_ROUTING_NONE_VALUE) return false;
            if (any_hard && cdb_re_routing_is_element(v) &&
                hard->find(static_cast<int>(info->get_node_id(v))) != hard->end())
                return false;
        }
        return true;
    };
    for (CDB_ATOM_NODE* atom : moved) {
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            const int source = routing.find_source_node(oterm, oterm->get_logical_port());
            if (source >= 0 && !routing.is_hidden(source) && whole_route(source)) modifier.erase(source);
        }
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            std::vector<int> sinks;
            for (int s : routing.find_sink_nodes(iterm, iterm->get_logical_port()))
                if (!routing.is_hidden(s) && whole_route(s)) sinks.push_back(s);
            for (int s : sinks) {
                // The sink and the wires above it that carry nothing else.
                int top = s;
                for (int p = routing.parent(top); p != -1 && cdb_re_routing_is_element(routing.get_value(p)) &&
                                                  !routing.is_hidden(p) && routing.first_child(p) == top &&
                                                  routing.next_sibling(top) == -1;
                     p = routing.parent(top))
                    top = p;
                modifier.erase(top);
            }
        }
    }
}

PLACE_RESULT plan_periphery(const PLACE_INPUT& input) { return PLACER(input, PLACE_SETTINGS{}).run(false, nullptr); }

PLACE_RESULT place_design(const PLACE_INPUT& input, const PLACE_SETTINGS& settings,
                          FMAIN_CLKGATE_FANOUT_REWIRER* rewirer) {
    return PLACER(input, settings).run(true, rewirer);
}

double placement_wirelength(const PLACE_INPUT& input) {
    return PLACER(input, PLACE_SETTINGS{}).wirelength_of_netlist();
}

bool plan_periphery(std::string* error) {
    PLACE_INPUT input;
    if (!place_input_of_bound_design(&input)) {
        if (error) *error = "no design or device is bound";
        return false;
    }
    const PLACE_RESULT r = plan_periphery(input);
    if (!r.ok && error) *error = r.error;
    return r.ok;
}

}  // namespace suite
