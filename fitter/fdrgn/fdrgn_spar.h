#pragma once
// FDRGN_SPAR: one SPaR pass (incremental re-routing of hold failures under
// delay budgets) on the design of the current fitter run. Callers hold it
// through its abstract base; the last pointer released destroys it.
#include <memory>

class FDRGN_SPAR {
public:
    static std::shared_ptr<FDRGN_SPAR> create();
    virtual ~FDRGN_SPAR() = default;
    // One pass; whether it ran to completion (false: an iteration failed and
    // was undone).
    virtual bool run() = 0;
};

// ---- the pass ------------------------------------------------------------
// Everything below is the pass's own code, shared by fdrgn_spar.cpp (driver,
// failing arcs, iteration) and fdrgn_spar_slack_alloc.cpp (slack
// allocation, GraphML), and open to the library's tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_spar_slack_alloc.h"
#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/route/vcm.h"
#include "suite/route/zizad.h"
#include "suite/timing/sta_slack_calculator.h"
#include "suite/timing/tdb.h"

class CMP_FACADE;
class CDB_RE_ROUTING;
class DYGR_PLACE_INFO;
class TDB_CORNER;
class TDB_CORNER_MANAGER;

// No value, in every delay, slack and budget of SPaR.
inline constexpr std::int32_t SPAR_NONE = 2147483647;
// The timing library's illegal delay; a slack holding it has no value.
inline constexpr std::int32_t SPAR_ILLEGAL = -2147483647;

// 64-bit sums of slacks and shares come back into range: a result never
// reaches either no-value code.
inline std::int32_t spar_clamp(std::int64_t v) {
    return static_cast<std::int32_t>(v > 2147483646 ? 2147483646 : v < -2147483646 ? -2147483646 : v);
}
inline bool spar_has_value(std::int32_t v) { return v != SPAR_NONE && v != SPAR_ILLEGAL; }

// A debug line of module "FDRGN" at level 2 when the setting is on.
void spar_debug_if(bool on, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What an iteration does with a connection.
enum ARC_STATE : std::uint8_t { INVALID = 0, FIX_HOLD = 1, FIX_SETUP = 2, RELAX_HOLD = 3, MAINTAIN = 4, IGNORE = 5 };
const char* arc_state_name(int state);

// One connection (the timing edge into its input terminal) of an iteration.
struct ARC_INFO {
    std::int32_t hold_slack = SPAR_NONE;
    std::int32_t setup_slack = SPAR_NONE;
    TDB_CORNER* hold_corner = nullptr;
    TDB_CORNER* setup_corner = nullptr;
    std::int32_t min_delay = SPAR_NONE;
    std::int32_t max_delay = SPAR_NONE;
    std::int32_t min_budget = SPAR_NONE;
    std::int32_t max_budget = SPAR_NONE;
    std::int32_t achieved_min = SPAR_NONE;
    std::int32_t achieved_max = SPAR_NONE;
    std::uint8_t state = INVALID;
    std::uint8_t attempts_left = 3;
    // bit 0 ignorable, bit 1 preferred
    std::uint8_t flags = 0;

    static constexpr std::uint8_t IGNORABLE = 1u;
    static constexpr std::uint8_t PREFERRED = 2u;
};

// Which row of the failing-arc state table a failing connection takes.
struct ARC_CLASSIFICATION {
    std::uint8_t state = INVALID;
    bool kept = false;
};
// prev: the connection's most recent earlier record (null when none);
// attempts_left: already copied from it.
ARC_CLASSIFICATION spar_classify_failing_arc(const ARC_INFO* prev, int attempts_left, bool hold_fail,
                                             bool setup_fail, bool last_iteration, bool fix_setup);

// Delay-chain steps that make up a hold slack (negative) at a DSP or RAM
// input: 1 down to -100 ps, 2 down to -225 ps, 4 below.
int spar_delay_chain_steps(std::int32_t hold_slack);

// Key of the setup WNS per clock-domain pair.
struct SPAR_CLOCK_PAIR {
    int src = 0;
    int dst = 0;
    bool operator==(const SPAR_CLOCK_PAIR&) const = default;
};
template <>
struct KTL_OPS<SPAR_CLOCK_PAIR, void> {
    static std::uint32_t hash(const SPAR_CLOCK_PAIR& k) {
        return static_cast<std::uint32_t>(k.src) * 7u + static_cast<std::uint32_t>(k.dst);
    }
    static bool equal(const SPAR_CLOCK_PAIR& a, const SPAR_CLOCK_PAIR& b) { return a == b; }
};
template <>
struct KTL_OPS<CDB_ATOM_LOGICAL_PORT, void> {
    static std::uint32_t hash(const CDB_ATOM_LOGICAL_PORT& k) {
        return static_cast<std::uint32_t>(std::hash<CDB_ATOM_LOGICAL_PORT>()(k));
    }
    static bool equal(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) { return a == b; }
};

using SPAR_ARC_MAP = KTL::DENSE_HASH<CDB_ATOM_ITERM*, ARC_INFO>;
using SPAR_HISTORY_MAP = KTL::DENSE_HASH<CDB_ATOM_LOGICAL_PORT, ARC_INFO>;
using SPAR_FOREST = KGL::FOREST<int, CDB_ATOM_ITERM*>;
using SPAR_BUDGET_MAP = VCM_DELAY_BUDGETS;

class FDRGN_SPAR_IMPL : public FDRGN_SPAR {
public:
    FDRGN_SPAR_IMPL();
    ~FDRGN_SPAR_IMPL() override;
    bool run() override;

    // ---- driver ----
    void refresh_slack_calculator();
    void apply_delay_chains_for_hold();
    void print_fmax(const std::string& label) const;

    // ---- failing arcs and the re-routing forest ----
    void init_arc_timing(ARC_INFO& arc, const TDB_EDGE* edge);
    void calc_setup_wns_per_domain();
    void populate_failing_arcs();
    void build_reroute_forest();
    void mark_ignorable_arcs();
    ARC_INFO* add_affected_arc(CDB_ATOM_ITERM* iterm);
    ARC_INFO* find_arc(CDB_ATOM_ITERM* iterm);
    ARC_INFO* find_arc_at_iteration(CDB_ATOM_ITERM* iterm, int iteration);
    ARC_INFO* find_previous_arc(CDB_ATOM_ITERM* iterm);
    bool is_routed_connection(CDB_ATOM_ITERM* iterm) const;
    bool is_modifiable_connection(CDB_ATOM_ITERM* iterm) const;
    std::string get_iterm_debug_name(const CDB_ATOM_ITERM* iterm) const;
    static std::string get_corner_debug_name(const TDB_CORNER* corner);
    // The budgets that last worked: the history walk for a kept record.
    void inherit_budgets(CDB_ATOM_ITERM* iterm, const ARC_INFO& current, std::int32_t* last_min,
                         std::int32_t* last_max);
    // Hold slack of an edge as init_arc_timing computes it.
    std::int32_t edge_hold_slack(const TDB_EDGE* edge);

    // ---- one iteration ----
    int run_spar_iteration(int iteration);
    void get_existing_zizad_delays();
    void calculate_delay_budgets();
    void set_group_delay_budgets(const std::vector<CDB_ATOM_ITERM*>& group);
    SPAR_BUDGET_MAP collect_delay_budgets();
    void record_achieved_zizad_delays(ZIZAD::IR_RESULT& result);
    void save_arc_history();
    // Leaves of m_reroute_forest in depth-first order.
    std::vector<int> reroute_forest_leaves() const;

    // ---- slack allocation ----
    void allocate_slack();
    SLACK_COMPONENT build_component(KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*>& seen, CDB_ATOM_ITERM* seed);
    void reset_arc_edges(SLACK_COMPONENT& component, bool allow_filtering);
    SLACK_EDGE make_arc_edge(CDB_ATOM_ITERM* iterm, bool allow_filtering);
    void allocate_component_slack(SLACK_COMPONENT& component);
    void propagate_slack(SLACK_COMPONENT& component, SLACK_MODE mode);
    SLACK_PATH find_seed_path(SLACK_COMPONENT& component, SLACK_MODE mode, std::int32_t floor);
    void allocate_equal_slack(SLACK_COMPONENT& component, SLACK_MODE mode, const SLACK_PATH& path);
    void allocate_pool_slack(SLACK_COMPONENT& component, const SLACK_PATH& path);
    std::vector<SLACK_PATH> make_pools(SLACK_COMPONENT& component, const SLACK_PATH& path);
    bool is_filtering_successful(const SLACK_COMPONENT& component) const;
    void check_slack_discontinuity(const SLACK_COMPONENT& component);
    void dump_component_graphml(const SLACK_COMPONENT& component, const std::string& file_name) const;
    void write_back_component(SLACK_COMPONENT& component);

    // ---- state (members in this order) ----
    CMP_FACADE* m_cmp = nullptr;
    CDB_RE_ROUTING* m_routing = nullptr;
    TDB_NETLIST* m_tdb_netlist = nullptr;
    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    TDB_CORNER_MANAGER* m_corner_manager = nullptr;
    const DYGR_PLACE_INFO* m_place_info = nullptr;
    std::vector<TDB_TIMING_MODEL> m_models;
    std::unique_ptr<STA_SLACK_CALCULATOR> m_slack_calculator;
    std::shared_ptr<ZIZAD::IR_DELAY_UTILS> m_delay_utils;
    std::unique_ptr<VCM> m_vcm;
    float m_delay_ratio = 1.0f;
    TDB_CORNER* m_slow_hot_corner = nullptr;
    int m_iteration = -1;
    SPAR_ARC_MAP m_arcs;
    std::vector<SPAR_HISTORY_MAP> m_history;
    SPAR_FOREST m_reroute_forest;
    KTL::DENSE_HASH<SPAR_CLOCK_PAIR, int> m_domain_wns;
    KTL::DENSE_HASH<CDB_ATOM_ITERM*, NEAR_CRITICAL_ARC> m_near_critical;
    // Figures of the last slack allocation, read by the benchmark: seed
    // paths taken, components, and allocation passes that hit the seed-path
    // bound.
    std::int64_t m_seed_paths = 0;
    int m_components = 0;
    int m_seed_bound_hits = 0;
};
