#pragma once
// The stand-in placer behind FMAIN_VPR_FACADE::place, and periphery planning.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "h/ktl_hash_set_lite_sys.h"
#include "suite/fit/fitcc.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING;
class DEV_DEVICE;
class DYGR_BLACKLISTING;
class DYGR_ROUTE_GRAPH;
class FMAIN_CLKGATE_FANOUT_REWIRER;

namespace suite {

// Periphery planning, run by hosts before the post-plan operations and by
// create_fitter_netlist -stage plan, over the bound design on its part:
// every atom that must sit in the periphery goes to its constrained site or
// the first free compatible periphery site in gid order (an I/O pad group,
// pad, buffers and I/O registers, to the first free pad that takes it
// whole); core atoms stay unplaced. False with the reason when an atom
// finds no site.
bool plan_periphery(std::string* error);

// The construction closes a block to its search once this many distinct
// signals enter it, below the rule's limit (40): blocks a few signals short
// of the limit refuse most atoms, and every later atom aimed near them
// walked through them again (about 190 tiles per atom for 100 000 atoms on
// duskar_m1, 11 for 10 000); the room left also eases the local lines, as
// VPR's target external-pin use does for its packer. Annealing may still
// fill a block to the limit.
constexpr int PLACE_CONSTRUCTION_OUTSIDE_SIGNALS = 36;

// The annealing weighs each distinct signal past this many entering a
// LAB as four tiles of wire: the rule admits 40, but regions of blocks
// near that take in more than the wires around them carry (at 26 the
// generated design of 10 000 atoms on duskar_m1 did not route in ten
// rounds; at 16 it routes in 28, for about a quarter more wire).
constexpr int PLACE_ANNEALING_OUTSIDE_SIGNALS = 16;

// What the placer reads, given by its caller.
struct PLACE_INPUT {
    CDB_ATOM_NETLIST* netlist = nullptr;
    const DEV_DEVICE* device = nullptr;
    // Each atom's binding constraint (by atom id): the first locked one.
    std::unordered_map<std::uint32_t, FMAIN_LOCKED_CONSTRAINT> constraints;
    const DYGR_BLACKLISTING* blacklist = nullptr;  // sites never used; may be null
    // Atoms (by id) whose pin routing a pass before placement left for the
    // router to complete: each stays where it is, and so does what shares
    // its pad.
    std::unordered_set<std::uint32_t> prerouted;
    // Sites that the hidden full contents of depopulated read-only
    // partitions hold: never used while those contents are away (the
    // restore gives them back).
    std::unordered_set<DEV_GID> reserved;
    // Output pins (block, position in its type's pin table) that a new
    // output cannot leave by while those contents are away: the full
    // routing holds the pin, or all but one of the ways out of it. The
    // rules of an ALE give each of the run's own outputs that leaves the
    // block one of its other pins.
    std::vector<std::pair<DEV_GID, int>> closed_out_pins;
    // The placed atoms of those full contents on their sites, kept atoms'
    // full twins included: the rules of their blocks read them there in
    // place of what the netlist has (their signals take pins of the block
    // that the run's atoms then cannot have).
    std::vector<std::pair<DEV_GID, const CDB_ATOM_NODE*>> hidden;
};

// The wire a region of the device may ask per tile before the annealing
// charges for it (tiles of wire, each net spread over its box; see
// fmain_place.cpp). It follows the fabric's tracks: with half of today's,
// 30 routed the generated design of 10 000 atoms on duskar_m1 in 13 rounds
// (36: 14 rounds on 14 % more wire; 24: the one of 30 000 atoms no longer
// fit the device's bins); with twice the tracks, 60 against 30 routes the
// one of 30 000 atoms in 13 rounds instead of 17 on a quarter less wire, and
// places 10 000 on a quarter less wire for the same routed length.
constexpr double PLACE_WIRE_DEMAND_PER_TILE = 60.0;

// How the placer starts: global placement legalised then a refining
// annealing, or the constructive start and the full annealing.
enum class PLACE_START { ANALYTIC, CONSTRUCTIVE };

struct PLACE_SETTINGS {
    PLACE_START start = PLACE_START::ANALYTIC;  // suite_place_start: analytic|constructive
    int moves_per_atom = 2000;  // suite_place_moves_per_atom
    std::uint32_t seed = 1;    // suite_seed
    double wire_demand_per_tile = PLACE_WIRE_DEMAND_PER_TILE;  // 0: no charge
    // The settings, read once.
    static PLACE_SETTINGS read();
};

struct PLACE_RESULT {
    bool ok = true;
    std::string error;                      // the cause, naming the first atom
    const CDB_ATOM_NODE* failed = nullptr;  // that atom
    double initial_wirelength = 0;          // after the constructive placement
    double final_wirelength = 0;            // after annealing
    double initial_cost = 0;                // annealing cost (wire and input pressure) before it
    double final_cost = 0;                  // and after it
    std::vector<CDB_ATOM_NODE*> moved;      // atoms it moved off a site they had
};

// The bound design's netlist, device, constraints (the location
// assignments, overridden by the fitter environment's design where it holds
// a constraint for the atom), exclusions and, from the open design's chip
// routing over that netlist, the pre-routed atoms; false when no design or
// device is bound.
bool place_input_of_bound_design(PLACE_INPUT* input);

// Whether a new output can leave by an output pin (a graph node) while the
// preserved trees hold the nodes in held (they never move): the pin is not
// held, and at least three of the wires behind it are free with at least
// two free ways on from each (a free wire whose ways on the trees hold leads
// nowhere, and one way on is one net's). The wires behind a block's output
// pins serve several pins: with two, the generated 100,000-atom refit on
// duskar_m1 still kept ten elements shared through its last rounds (new
// outputs of one block crowding the same few free wires); with three it
// routes in 22.
bool output_pin_is_open(const DYGR_ROUTE_GRAPH& graph, std::uint32_t pin, const std::unordered_set<std::uint32_t>& held);

// The atoms whose pin routing is pre-routed: a terminal's node next to a
// routing element (below an output's source, above an input's sink) in a
// tree that still holds a virtual node or an element `hard` names (the
// router keeps the trees of nets with hard nodes). Other trees are not kept
// by the router (it routes those nets afresh), so they hold nobody.
std::unordered_set<std::uint32_t> prerouted_atoms(const CDB_RE_ROUTING& routing,
                                                  const std::function<bool(std::uint32_t)>& hard = {});

// Drops the routing at the pins of atoms the placer moved: the trees their
// outputs drive, their inputs' sink nodes and the wires that led only to
// those. Such routing ran to the old sites, and passes after placement that
// build on the routing as it stands (port translation) would graft it onto
// the nets now at those sites. Trees with a virtual node (pre-routing the
// router completes), trees holding a node of `hard` (published routing the
// router keeps too) and register halves hidden in a route are left alone.
void drop_routing_of_moved_atoms(CDB_RE_ROUTING& routing, const std::vector<CDB_ATOM_NODE*>& moved,
                                 const KTL_HASH_SET_LITE<int>* hard = nullptr);

// Periphery planning over the input; changes nothing on failure.
PLACE_RESULT plan_periphery(const PLACE_INPUT& input);

// Places every core atom (logic cells, registers, LUT-RAM, RAM, MAC) and
// plans what the periphery lacks, then anneals; writes the locations and
// hands each placed atom to the rewirer (when not null). Changes no
// location on failure.
PLACE_RESULT place_design(const PLACE_INPUT& input, const PLACE_SETTINGS& settings,
                          FMAIN_CLKGATE_FANOUT_REWIRER* rewirer);

// The analytic pass before the physical DSP merge: the constructive start's
// breadth-first placement of the core atoms as a model, without annealing,
// in which a DSP site may take two DSP atoms. Each core atom's tile becomes
// its early-placement location (cleared for one that found no site); no
// atom's location changes, so every core atom stays unplaced. False (with
// the reason) only when the constrained or periphery atoms do not fit.
PLACE_RESULT early_place(const PLACE_INPUT& input, const PLACE_SETTINGS& settings);
// The same over the bound design with the settings (suite_seed).
bool early_place(std::string* error);

// Half-perimeter wirelength of the placed design in tiles: the nets the
// placer weighs (driven nets between placed atoms, global clocks left out).
double placement_wirelength(const PLACE_INPUT& input);

}  // namespace suite
