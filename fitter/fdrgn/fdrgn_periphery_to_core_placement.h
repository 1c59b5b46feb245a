#pragma once
// FDRGN_PERIPHERY_TO_CORE_PLACEMENT: one run of the placement of the core
// registers of periphery-core transfers, registers that capture data from a
// periphery block (P2C) or launch data into one (C2P). It estimates how much
// timing room each transfer has, collects the targeted paths with their
// requirements in groups, and keeps the per-routing-element caches that the
// solver searches with. Built on the stack by the post-plan step.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/base/big_time.h"
#include "suite/fit/fitcc.h"

class A2C_INTERFACE;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING_MODIFIER;
class DBCM_TREE;
class DEV_DEVICE;
class DYGR_BLACKLISTING;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_GRAPH;
struct DYGR_ROUTE_NODE;
class DYGR_ROUTE_INFO;
class FDI_TIMING_MODEL;
class FITCC_ENV;
class FITCC_TDC_UTILITY;
class PFLOW_ENV;
class U2B2_PORT_MAP_DB;

// Hash operations of (atom id, atom id) keys.
struct P2C_PAIR_OPS {
    static std::uint32_t hash(const std::pair<int, int>& key) {
        return static_cast<std::uint32_t>(key.first) * 2654435761u ^ static_cast<std::uint32_t>(key.second);
    }
    static bool equal(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a == b; }
};

// The requirement of a group of transfers: a wire count or a delay window,
// and what keeps registers apart (instance, fixed location, locked region).
struct P2C_MATRIX {
    int max_wire = -1;
    int min_wire = -1;
    BIG_TIME max_delay;
    BIG_TIME min_delay;
    bool lock_registers = false;
    int instance_key = 0;
    std::tuple<int, int, int> fixed_location{-1, -1, -1};
    std::shared_ptr<FMAIN_LOCKED_CONSTRAINT> region_constraint;

    // Both delays unset.
    bool is_wire_based() const;
    bool operator==(const P2C_MATRIX& other) const { return !requirements_differ(other); }
    bool requirements_differ(const P2C_MATRIX& other) const;
    static bool region_constraints_equal(const std::shared_ptr<FMAIN_LOCKED_CONSTRAINT>& a,
                                         const std::shared_ptr<FMAIN_LOCKED_CONSTRAINT>& b);
};
// A new requirement with both delays unset.
P2C_MATRIX p2c_make_matrix();

// One targeted connection, the receiving side first.
struct P2C_TARGET {
    CDB_ATOM_ITERM* terminal = nullptr;
    CDB_ATOM_NODE* destination_node = nullptr;
    CDB_ATOM_NODE* source_node = nullptr;
};

class FDRGN_PERIPHERY_TO_CORE_PLACEMENT {
public:
    using PAIR_MAP = KTL_HASH_LITE<std::pair<int, int>, int, P2C_PAIR_OPS>;
    using WINDOW_MAP = KTL_HASH_LITE<std::pair<int, int>, std::pair<int, int>, P2C_PAIR_OPS>;
    struct CLOCK_DELAY {
        int periphery = 0;
        int core = 0;
    };
    using SWITCH_DELAY_ENTRY = std::tuple<unsigned int, int, std::vector<std::pair<float, float>>>;

    // Internal errors: "DBCM chip must be loaded before running delay
    // annotation!" without a device bundle, "m_chip_db_entry", "m_a2c",
    // "m_default_timing_model", "dev_timing_model_enum !=
    // DEV_TIMING_MODEL_INVALID" without a hold corner, "gid !=
    // DEV_ILLEGAL_GLOBAL_ID" for a placed interconnect register without a
    // location.
    explicit FDRGN_PERIPHERY_TO_CORE_PLACEMENT(FITCC_ENV* env);
    FDRGN_PERIPHERY_TO_CORE_PLACEMENT(const FDRGN_PERIPHERY_TO_CORE_PLACEMENT&) = delete;
    FDRGN_PERIPHERY_TO_CORE_PLACEMENT& operator=(const FDRGN_PERIPHERY_TO_CORE_PLACEMENT&) = delete;

    // The core registers that launch data to UIB and ESRAM blocks.
    bool run_uib_esram_c2p();
    // Collects the groups of targeted transfers (after slack estimation when
    // it was decided) and builds the caches the solver needs.
    bool run_p2c_c2p_register_placement();

    // Routing-element gid of a terminal's block port (second kind: the
    // output port type), -1 unless the terminal has exactly one port map.
    int get_iterm_port_gid(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm, bool second_kind) const;
    int get_oterm_port_gid(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* oterm, bool second_kind) const;
    // A placed atom outside the LABs.
    bool is_periphery_atom(const CDB_ATOM_NODE* atom) const;
    // Whether the register's data comes from a periphery atom, directly or
    // through one combinational atom.
    bool has_periphery_fanin_within_one_lut(const CDB_ATOM_NODE* reg) const;
    // Whether the register's output reaches a periphery atom, directly or
    // through one combinational atom.
    bool has_periphery_fanout(const CDB_ATOM_NODE* reg) const;
    // The transfer kind of variable 839 on a, else b (2 or 47); else 3.
    int get_transfer_optimization_mode(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const;
    // Routing value of each chip-routing record on a non-dedicated edge ->
    // its index; built once.
    void build_routing_index();

    // ---- slack estimation ----
    bool perform_slack_estimation();
    void compute_average_clock_delays();
    void annotate_core_clock_delay_on_tdb_netlist(int analysis);
    void compute_slack_window(int analysis);
    void group_p2c_slack_windows();
    void group_c2p_slack_windows();

    // ---- requirements and targeted paths ----
    bool collect_targeted_paths(std::vector<std::vector<int>>& p2c_dests, std::vector<std::vector<int>>& c2p_dests,
                                std::vector<P2C_MATRIX>& p2c_matrix_vec, std::vector<P2C_MATRIX>& c2p_matrix_vec);
    bool have_p2c_delay_assignment(const CDB_ATOM_NODE* atom, P2C_MATRIX* matrix) const;
    bool have_p2c_wire_assignment(const CDB_ATOM_NODE* atom, P2C_MATRIX* matrix) const;
    bool have_c2p_delay_assignment(const CDB_ATOM_NODE* atom, P2C_MATRIX* matrix) const;
    bool have_c2p_wire_assignment(const CDB_ATOM_NODE* atom, P2C_MATRIX* matrix) const;
    bool have_c2p_assignment(const CDB_ATOM_NODE* atom, P2C_MATRIX* matrix) const;
    // Variable 840 with the value 2.
    bool has_uib_esram_c2p_assignment(const CDB_ATOM_NODE* atom) const;
    bool ffs_have_identical_control_signals(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const;
    // The routing element where the port's net leaves (output side) or
    // enters (input side) the dedicated chain in the chip routing; -1.
    int get_most_top_level_port_gid(int port, bool output_side);
    int get_instance_key(const CDB_ATOM_NODE* atom) const;
    static std::string describe_p2c_matrix(const P2C_MATRIX& matrix);

    // ---- caches ----
    bool is_usable_wire(const DYGR_ROUTE_NODE* node) const;
    bool is_searchable_wire(const DYGR_ROUTE_NODE* node) const;
    void build_switch_delay_cache();
    void build_usable_wire_weight_cache();

    // ---- placement of solutions and publication ----
    using SOLUTION = KGL::FOREST<int, int>;
    // Places the register of each P2C chain at the flip-flop its LAB input
    // feeds; chains whose register the location check refuses are erased.
    int place_core_register_with_wirelut(SOLUTION& solution, bool route);
    // The same for C2P chains from their LAB output; refused registers are
    // appended to failed.
    int place_core_register(SOLUTION& solution, std::vector<CDB_ATOM_NODE*>& failed, bool route);
    // Writes each chain into the chip routing; hard unless the setting says
    // otherwise (hard_default is its default).
    void publish_p2c_routing(const SOLUTION& solution, CDB_RE_ROUTING_MODIFIER& modifier, bool hard_default);

    // Location and port-name rules of the LAB pins by base family code.
    // Sub-location of the register a LAB input feeds directly, with whether
    // its wire LUT is bypassed; internal error "subloc != -1".
    static int ff_sub_location_of_lab_input(unsigned family, int index, bool* wirelut_disabled);
    // Sub-location of the register driving a LAB output.
    static int ff_sub_location_of_lab_output(unsigned family, int index);
    // Register data-input port of a LAB input pin name ("LEIME0[3]").
    static std::string leim_port_name(unsigned family, const std::string& pin_name);
    // Register output port of a LAB output pin name ("LABOUTT[6]").
    static std::string bcm_port_name_of_labout(const std::string& pin_name);
    // LCELL output port driving LAB output k; a and b are the device's
    // integer data 34 and 33. block and input: the block of k and the wire
    // LUT input it uses.
    static std::string lcell_labout_port_name(int k, int a, int b, int* block, int* input);

    // ---- LCELL periphery router ----
    // Places and routes every unplaced wire LUT with LCELL_PERIPHERY_ROUTER
    // next to the periphery input it drives; false (after the error) when
    // one of them cannot be served.
    bool route_c2p_lcells();
    bool route_wirelut_to_lab(CDB_ATOM_NODE* lcell, int lab_element_gid, int port_gid, CDB_ATOM_ITERM* periphery_input,
                              CDB_RE_ROUTING_MODIFIER& modifier, const DYGR_BLACKLISTING* blacklist);

    // Solves, places and publishes the groups of one direction in order
    // (their results by group number); false after a bound error.
    struct GROUP_RESULT {
        int status = 0;  // 1 placed only, 2 placed and routed
        int group_size = 0;
        int placed = 0;
    };
    bool run_groups(bool p2c, const std::vector<std::vector<int>>& dests, const std::vector<P2C_MATRIX>& matrices,
                    CDB_RE_ROUTING_MODIFIER& modifier, std::vector<std::pair<int, GROUP_RESULT>>& results);

    // ---- report ----
    void report_p2c_results();

    // ---- UIB/ESRAM pass ----
    struct PORT_LESS {
        bool operator()(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) const { return a < b; }
    };
    using CLOCK_DOMAINS = std::map<CDB_ATOM_LOGICAL_PORT, std::vector<int>, PORT_LESS>;
    bool collect_uib_esram_c2p_targets(CLOCK_DOMAINS& domains);

    // ---- state, for the later steps and tests ----
    bool verbose() const { return m_verbose; }
    bool publish_routing() const { return m_publish_routing; }
    bool publish_routing_for_wire_based() const { return m_publish_routing_for_wire_based; }
    bool disallow_partial_placement() const { return m_disallow_partial_placement; }
    bool slack_estimation_decided() const { return m_perform_slack_estimation; }
    bool use_two_corners() const { return m_use_two_corners; }
    bool check_core_ff_constrained_on_both_sides() const { return m_check_core_ff_constrained_on_both_sides; }
    const std::shared_ptr<const FDI_TIMING_MODEL>& default_timing_model() const { return m_default_timing_model; }
    float solver_scaling_factor() const { return m_solver_scaling_factor; }
    float hold_min_scaling_factor() const { return m_hold_min_scaling_factor; }
    float hold_max_scaling_factor() const { return m_hold_max_scaling_factor; }
    const std::unordered_map<int, CLOCK_DELAY>& min_clock_delay() const { return m_min_clock_delay; }
    const std::unordered_map<int, CLOCK_DELAY>& max_clock_delay() const { return m_max_clock_delay; }
    PAIR_MAP& p2c_hold_requirements() { return m_nodes_repuired_p2c_min_delay_map; }
    PAIR_MAP& p2c_setup_slacks() { return m_p2c_setup_slack_map; }
    PAIR_MAP& c2p_hold_requirements() { return m_nodes_repuired_c2p_min_delay_map; }
    PAIR_MAP& c2p_setup_slacks() { return m_c2p_setup_slack_map; }
    const WINDOW_MAP& p2c_grouped_slack_windows() const { return m_p2c_grouped_slack_windows; }
    const WINDOW_MAP& c2p_grouped_slack_windows() const { return m_c2p_grouped_slack_windows; }
    int min_p2c_setup_slack() const { return m_min_p2c_setup_slack; }
    int min_c2p_setup_slack() const { return m_min_c2p_setup_slack; }
    int max_p2c_hold_requirement() const { return m_max_p2c_hold_requirement; }
    int max_c2p_hold_requirement() const { return m_max_c2p_hold_requirement; }
    const KTL_HASH_LITE<int, CDB_ATOM_NODE*>& port_gid_to_core_ff() const { return m_port_gid_to_core_ff; }
    const KTL_HASH_LITE<std::string, int>& p2c_ff_status() const { return m_p2c_ff_status; }
    const KTL_HASH_LITE<std::string, int>& c2p_ff_status() const { return m_c2p_ff_status; }
    const std::vector<P2C_TARGET>& p2c_targets() const { return m_p2c_targets; }
    const std::vector<P2C_TARGET>& c2p_targets() const { return m_c2p_targets; }
    const KTL_HASH_LITE<int, SWITCH_DELAY_ENTRY>& switch_delay_cache() const { return m_switch_delay_cache; }
    const std::unordered_map<int, int>& usable_wire_weight_cache() const { return m_usable_wire_weight_cache; }
    std::unordered_set<int>& taken_gids() { return m_taken_gids; }
    const KTL_HASH_SET_LITE<int>& blocked_route_nodes() const { return m_blocked_route_nodes; }
    using OCCUPIED_MAP = KTL_HASH_LITE<std::pair<int, int>, std::vector<CDB_ATOM_NODE*>, P2C_PAIR_OPS>;
    const OCCUPIED_MAP& occupied_locations() const { return m_occupied_locations; }
    const std::unordered_map<unsigned, int>& gid_to_routing_node() const { return m_gid_to_routing_node; }

    bool port_mapping_changed() const { return m_port_mapping_changed; }

private:
    // One call of the transfer solver.
    SOLUTION solve(const std::vector<int>& connections, const P2C_MATRIX& requirement, bool p2c, bool tough,
                   std::vector<int>& leftovers);
    int place_solution(SOLUTION& solution, bool p2c, std::vector<CDB_ATOM_NODE*>* failed, bool route);
    // The LAB pin name of a routing gid in capitals; false when it has none.
    bool lab_pin_name(std::uint32_t gid, std::string* name) const;
    void load_slow_corner_timing_model();
    void compute_hold_scaling_factors();
    void record_routing_in_use();
    bool decide_slack_estimation() const;
    int terminal_port_gid(const void* terminal, bool input, const CDB_ATOM_NODE* atom, bool second_kind) const;
    void group_slack_windows(bool p2c);
    // Requirement reader over one side's variables.
    bool read_delay_assignment(const CDB_ATOM_NODE* atom, bool p2c, P2C_MATRIX* matrix) const;
    bool read_wire_assignment(const CDB_ATOM_NODE* atom, bool p2c, P2C_MATRIX* matrix) const;
    bool has_any_assignment(const CDB_ATOM_NODE* atom, bool p2c) const;
    // The routing-graph node at the far end of the port's chain; -1.
    int resolve_top_level_node(int port, bool output_side, const char* direction);
    // Assignments on an atom's instance: the enumeration value (0 when
    // absent), an integer or a time (false when absent).
    static int enum_option(const CDB_ATOM_NODE* atom, int variable);
    static bool int_option(const CDB_ATOM_NODE* atom, int variable, int* value);
    static bool time_option(const CDB_ATOM_NODE* atom, int variable, BIG_TIME* value);
    // The periphery flow's fixed location (x, y, z) of an atom.
    bool fixed_location(const CDB_ATOM_NODE* atom, std::tuple<int, int, int>* location) const;
    // (x, y) of a placed atom; (-1, -1) otherwise.
    void atom_xy(const CDB_ATOM_NODE* atom, int* x, int* y) const;

    DYGR_PLACE_INFO* m_place_info = nullptr;
    DYGR_ROUTE_INFO* m_route_info = nullptr;
    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    U2B2_PORT_MAP_DB* m_port_map_db = nullptr;
    DEV_DEVICE* m_device = nullptr;
    const DBCM_TREE* m_dbcm_tree = nullptr;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry = nullptr;
    const DYGR_ROUTE_GRAPH* m_route_graph = nullptr;
    bool m_verbose = false;
    bool m_publish_routing = true;
    bool m_publish_routing_for_wire_based = false;
    bool m_disallow_partial_placement = false;
    bool m_perform_slack_estimation = false;
    bool m_port_mapping_changed = false;
    bool m_use_two_corners = false;
    bool m_check_core_ff_constrained_on_both_sides = true;
    bool m_gid_to_routing_node_built = false;
    KTL_HASH_LITE<int, CDB_ATOM_NODE*> m_port_gid_to_core_ff;
    FITCC_ENV* m_env;
    PFLOW_ENV* m_pflow_env = nullptr;
    A2C_INTERFACE* m_a2c = nullptr;
    std::unordered_map<unsigned, int> m_gid_to_routing_node;
    FITCC_TDC_UTILITY* m_tdc_utility = nullptr;
    std::shared_ptr<const FDI_TIMING_MODEL> m_default_timing_model;
    float m_solver_scaling_factor = 1.0f;
    float m_hold_min_scaling_factor = 1.0f;
    float m_hold_max_scaling_factor = 1.0f;
    std::unordered_map<int, CLOCK_DELAY> m_min_clock_delay;
    std::unordered_map<int, CLOCK_DELAY> m_max_clock_delay;
    PAIR_MAP m_nodes_repuired_p2c_min_delay_map;
    PAIR_MAP m_p2c_setup_slack_map;
    PAIR_MAP m_nodes_repuired_c2p_min_delay_map;
    PAIR_MAP m_c2p_setup_slack_map;
    WINDOW_MAP m_p2c_grouped_slack_windows;
    WINDOW_MAP m_c2p_grouped_slack_windows;
    int m_min_p2c_setup_slack = 2147483647;
    int m_min_c2p_setup_slack = 2147483647;
    int m_max_p2c_hold_requirement = 0;
    int m_max_c2p_hold_requirement = 0;
    KTL_HASH_LITE<std::string, int> m_p2c_ff_status;
    KTL_HASH_LITE<std::string, int> m_c2p_ff_status;
    std::vector<P2C_TARGET> m_p2c_targets;
    std::vector<P2C_TARGET> m_c2p_targets;
    KTL_HASH_LITE<int, SWITCH_DELAY_ENTRY> m_switch_delay_cache;
    std::unordered_map<int, int> m_usable_wire_weight_cache;
    bool m_switch_delay_cache_built = false;
    std::unordered_set<int> m_taken_gids;
    KTL_HASH_SET_LITE<int> m_blocked_route_nodes;
    OCCUPIED_MAP m_occupied_locations;
};
