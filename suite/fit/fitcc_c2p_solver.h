#pragma once
// Fitter common library: the periphery-core transfer solver. Given top-level
// periphery port nodes whose core registers are still to place, it finds per
// connection a chain of routing-graph nodes between the port and a LAB pin
// whose flip-flop can hold the register, within the wire and delay bounds of
// the request, and hands the chains back as a forest (one single-chain tree
// per solved connection) with the unsolved connections as leftovers.
//
// P2C (periphery to core): a forward search from the port node; the tree's
// root is the port node, its leaf the LAB input that feeds the register
// directly (the family's four direct residues). C2P: a backward search; the
// root is the LAB output of the register, the leaf the port node.
//
// The search walks only the elements of the switch-delay cache, or of the
// usable-wire-weight cache when that one is empty (keys are node ids), and
// never a node of the blocked set, of the chip routing, or reserved for
// another connection. A returned chain stays reserved for its connection
// while the fitter environment lives (a new solve of the connection drops
// the old reservation first). Wires count by the caches' wire-class flag;
// delays sum the switch-delay pairs (minimum first, maximum second) or the
// element delays over the loaded corners, times the scaling factor; a bound
// below zero does not bind. Connections are solved in the given order, and
// ties go to the lower element index. The tough-set flag is only journalled.
//
// Journal "fitcc_solve_c2p_routing_problem(<n connections>, <min wire>,
// <max wire>, <min delay s>, <max delay s>, <x>, <y>, <z>, <region|none>,
// <p2c>, <wire based>, <tough>)".
#include <functional>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_hash_set_lite_sys.h"

class CDB_ATOM_NODE;
class DEV_DEVICE;
class FDI_TIMING_MODEL;
class FITCC_ENV;
struct FMAIN_LOCKED_CONSTRAINT;

// (gid, wire-class flag, (minimum, maximum) delay pairs in seconds) per node id.
using FITCC_C2P_SWITCH_DELAY_CACHE =
    KTL_HASH_LITE<int, std::tuple<unsigned int, int, std::vector<std::pair<float, float>>>>;

// One solver request with its inputs, as the solver reads them.
struct FITCC_C2P_PROBLEM {
    FITCC_ENV* env = nullptr;
    const DEV_DEVICE* device = nullptr;
    const KTL_HASH_LITE<int, CDB_ATOM_NODE*>* port_to_ff = nullptr;
    const FDI_TIMING_MODEL* timing_model = nullptr;
    float scaling_factor = 1.0f;
    std::vector<int> connections;
    int min_wire = -1;
    int max_wire = -1;
    float min_delay = -1.0f;  // seconds
    float max_delay = -1.0f;
    std::tuple<int, int, int> fixed_location{-1, -1, -1};
    std::shared_ptr<FMAIN_LOCKED_CONSTRAINT> region_constraint;
    bool p2c = true;
    bool wire_based = true;
    bool tough = false;
    const KTL_HASH_SET_LITE<int>* blocked = nullptr;
    // Whether the occupancy map holds the LAB at (x, y).
    std::function<bool(int x, int y)> lab_occupied;
    const FITCC_C2P_SWITCH_DELAY_CACHE* switch_delay_cache = nullptr;
    const std::unordered_map<int, int>* usable_wire_weight_cache = nullptr;
};

// The solver over a prepared request: the forest, and the unsolved
// connections appended to leftovers in input order.
KGL::FOREST<int, int> fitcc_solve_c2p_problem(const FITCC_C2P_PROBLEM& problem, std::vector<int>& leftovers);

// The solver as the transfer placer calls it; occupancy maps of (x, y) keys
// with any hash operations serve.
template <class OCCUPIED_OPS>
KGL::FOREST<int, int> fitcc_solve_c2p_routing_problem(
    FITCC_ENV* env, const DEV_DEVICE* device, KTL_HASH_LITE<int, CDB_ATOM_NODE*> port_to_ff,
    const FDI_TIMING_MODEL* timing_model, float scaling_factor, const std::vector<int>& connections, int min_wire,
    int max_wire, float min_delay, float max_delay, std::tuple<int, int, int> fixed_location,
    std::shared_ptr<FMAIN_LOCKED_CONSTRAINT> region_constraint, bool p2c, bool wire_based, bool tough,
    KTL_HASH_SET_LITE<int>& blocked,
    KTL_HASH_LITE<std::pair<int, int>, std::vector<CDB_ATOM_NODE*>, OCCUPIED_OPS>& occupied,
    FITCC_C2P_SWITCH_DELAY_CACHE& switch_delay_cache, std::unordered_map<int, int>& usable_wire_weight_cache,
    std::vector<int>& leftovers) {
    FITCC_C2P_PROBLEM problem;
    problem.env = env;
    problem.device = device;
    problem.port_to_ff = &port_to_ff;
    problem.timing_model = timing_model;
    problem.scaling_factor = scaling_factor;
    problem.connections = connections;
    problem.min_wire = min_wire;
    problem.max_wire = max_wire;
    problem.min_delay = min_delay;
    problem.max_delay = max_delay;
    problem.fixed_location = fixed_location;
    problem.region_constraint = std::move(region_constraint);
    problem.p2c = p2c;
    problem.wire_based = wire_based;
    problem.tough = tough;
    problem.blocked = &blocked;
    problem.lab_occupied = [&occupied](int x, int y) {
        const auto it = occupied.find(std::make_pair(x, y));
        return it != occupied.end() && !it->second.empty();
    };
    problem.switch_delay_cache = &switch_delay_cache;
    problem.usable_wire_weight_cache = &usable_wire_weight_cache;
    return fitcc_solve_c2p_problem(problem, leftovers);
}

// Drops the reservations the solver keeps for a fitter environment (its
// destructor calls this).
void fitcc_c2p_release_reservations(const FITCC_ENV* env);

// ---- test configuration ----
namespace suite {
// The solver in tests: when `solve` is set, it answers every request instead
// of the search (the journal entry is written all the same).
struct C2P_SOLVER_CONFIG {
    std::function<KGL::FOREST<int, int>(const FITCC_C2P_PROBLEM& problem, std::vector<int>& leftovers)> solve;
};
C2P_SOLVER_CONFIG& c2p_solver_config();
}  // namespace suite
// ---- end test configuration ----
