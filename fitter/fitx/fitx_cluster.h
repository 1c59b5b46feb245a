#pragma once
// Automatic placement: atoms grouped into clusters that each fill one block
// (passes of a filter, a join rule, a candidate order and a size limit),
// clusters placed on free blocks inside their regions, and the first-fit
// placement of whatever is left.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/optional.hpp>

#include "h/ktl_bbox_sys.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DYGR_DIE_INFO;
class FITCC_DEVICE;

namespace FITX {

// Sub-location inside the block -> atom.
using CLUSTER = std::unordered_map<int, CDB_ATOM_NODE*>;
using ATOM_FILTER = std::function<bool(const CDB_ATOM_NODE*)>;
// The cluster with the atom added, or none when it cannot join.
using CLUSTER_JOIN = std::function<boost::optional<CLUSTER>(const CLUSTER&, CDB_ATOM_NODE*)>;
// The atoms a pass still has to cluster.
using REMAINING = std::unordered_set<CDB_ATOM_NODE*>;
// A placement region: boxes of tiles; the whole device is one big box.
using REGION = std::vector<KTL::BBOX<2, int>>;

// The order in which a pass offers candidates to a growing cluster, best
// first. Scores depend on little (the cluster's region, a fixed order, the
// atom-to-cluster mapping), so an order keeps what it worked out for the
// pass instead of scoring every remaining atom at every step.
class CLUSTER_SCORE {
public:
    virtual ~CLUSTER_SCORE() = default;
    // Once per pass, with the atoms of the pass.
    virtual void start(const REMAINING& remaining) = 0;
    // The atom left the remaining set.
    virtual void remove(CDB_ATOM_NODE* atom) = 0;
    // The candidates for growing the cluster (whose region is given), best
    // first: call the result until it gives null. The remaining set does
    // not change while it is in use.
    virtual std::function<CDB_ATOM_NODE*()> candidates(const CLUSTER& cluster, const REGION& cluster_region,
                                                       const REMAINING& remaining) = 0;
};

// Pass orders: the atom-to-cluster cluster's atoms by sub-location (score
// 100 - sub-location); the overlap of an atom's region with the cluster's
// (area of the overlap over the larger of the two; inverted for an empty
// cluster, so that the smallest region seeds it); hierarchical names
// (shorter first, then bytes, then first data bit); every atom alike.
std::unique_ptr<CLUSTER_SCORE> score_a2c_cluster();
std::unique_ptr<CLUSTER_SCORE> score_region_overlap();
std::unique_ptr<CLUSTER_SCORE> score_name_order();
std::unique_ptr<CLUSTER_SCORE> score_uniform();
bool compare_atoms_by_name(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);

// ---- Join rules --------------------------------------------------------------------
// At a sub-location the atom-to-cluster interface lists for it and the
// cluster does not hold, when the LAB stays legal.
boost::optional<CLUSTER> join_a2c_location(const CLUSTER& cluster, CDB_ATOM_NODE* atom);
// Wherever the LAB engine puts it; the joined cluster is the engine's.
boost::optional<CLUSTER> join_lab_legal(const CLUSTER& cluster, CDB_ATOM_NODE* atom);
// LUT-RAM slices sharing their other inputs, offset 0 or 3 of a group of six.
boost::optional<CLUSTER> join_group_slot(const CLUSTER& cluster, CDB_ATOM_NODE* atom);
// Narrow RAM slices of one memory into a RAM block (sets their data-width
// modes); a slice with an address port wider than 11 stays alone.
boost::optional<CLUSTER> join_ram_block(const CLUSTER& cluster, CDB_ATOM_NODE* atom);
// Only into an empty cluster, at sub-location 0.
boost::optional<CLUSTER> join_singleton(const CLUSTER& cluster, CDB_ATOM_NODE* atom);
// Only into an empty cluster, at the first ALE position of the atom's kind
// (a register at 1, not on the LUT site 0).
boost::optional<CLUSTER> join_lab_singleton(const CLUSTER& cluster, CDB_ATOM_NODE* atom);

// ---- Regions -----------------------------------------------------------------------
const REGION& whole_device_region();
REGION get_atom_region(const CDB_ATOM_NODE* atom);
boost::optional<REGION> get_cluster_region(const CLUSTER& cluster);
std::int64_t get_region_area(const REGION& region);
REGION intersect_regions(const REGION& a, const REGION& b);

// ---- Clustering --------------------------------------------------------------------
// Grows clusters of at most max_size atoms from the remaining atoms
// (consumed): each step takes the best candidate whose join succeeds and
// whose cluster keeps a region. An atom that an empty cluster refuses
// leaves the pass; a step without candidates for an empty cluster ends it.
std::vector<CLUSTER> cluster_nodes(REMAINING& remaining, const CLUSTER_JOIN& join, CLUSTER_SCORE& score,
                                   int max_size);
std::vector<CLUSTER> cluster_pass(CDB_ATOM_NETLIST* netlist, const ATOM_FILTER& filter, const CLUSTER_JOIN& join,
                                  CLUSTER_SCORE& score, int max_size);

// ---- Cluster placement -------------------------------------------------------------
using LOCATION_PICK = std::function<boost::optional<unsigned>(const std::vector<unsigned>&, DYGR_DIE_INFO*)>;
using USED_BLOCKS = std::unordered_set<unsigned>;
using CLUSTER_PLACEMENT = std::unordered_map<unsigned, CLUSTER>;

boost::optional<unsigned> pick_random_location(const std::vector<unsigned>& candidates, DYGR_DIE_INFO* die);
boost::optional<unsigned> pick_first_location(const std::vector<unsigned>& candidates, DYGR_DIE_INFO* die);
// The candidate nearest the ring of radius r around (cx, cy); the first of
// equals.
LOCATION_PICK pick_ring_location(int cx, int cy, int r);

// One free block of the kind per cluster, inside its region, of an allowed
// implementation, smaller regions first. A cluster without one is a
// COMMAND_ERROR naming its atoms and the kind; nothing is placed then.
CLUSTER_PLACEMENT place_clusters(const std::vector<CLUSTER>& clusters, const LOCATION_PICK& pick,
                                 const USED_BLOCKS& used, DEV_ELEMENT_ENUM kind,
                                 const std::vector<unsigned>& implementations, DYGR_DIE_INFO* die);
void apply_cluster_placement(const CLUSTER_PLACEMENT& placement, DYGR_DIE_INFO* die);
void print_cluster(const CLUSTER& cluster);

// ---- Driver ------------------------------------------------------------------------
// Blocks holding an atom's current, else constrained, location.
USED_BLOCKS collect_used_blocks(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die);
// Whether the atom is unplaced, unconstrained and fits kind E (tested on
// the first location of that kind).
ATOM_FILTER make_element_filter(DEV_ELEMENT_ENUM kind, FITCC_DEVICE* device, DYGR_DIE_INFO* die);
// The six passes, then first-fit for what is left. Atoms the first-fit
// placer leaves unplaced are a COMMAND_ERROR naming how many and the first.
void place_unplaced_atoms(CDB_ATOM_NETLIST* netlist, FITCC_DEVICE* device, DYGR_DIE_INFO* die, int size);

// ---- First fit ---------------------------------------------------------------------
// Gids of locations held by an atom or named by its location assignment.
std::unordered_set<unsigned> collect_used_locations(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die);
// Every unplaced, unconstrained atom but ports at the first free location of
// its first compatible kind with locations; atoms that kind has no room for
// go to unplaced (when given). An atom without such a kind is a
// COMMAND_ERROR.
std::unordered_map<unsigned, CDB_ATOM_NODE*> place_nodes(CDB_ATOM_NETLIST* netlist, FITCC_DEVICE* device,
                                                         DYGR_DIE_INFO* die,
                                                         std::vector<CDB_ATOM_NODE*>* unplaced = nullptr);
void apply_placements(const std::unordered_map<unsigned, CDB_ATOM_NODE*>& placements, DYGR_DIE_INFO* die);

}  // namespace FITX
