#pragma once
// Pulse-width optimisation of time-borrowing interconnect registers (TBFF):
// a wider pulse lets a register borrow setup time and costs hold margin.
// The Brisa class picks one pulse level per group of registers that share a
// pulse source; the lighter classes only compute (or empty) the borrow
// database, or only align groups with groups that cannot change.
#include <memory>
#include <utility>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "suite/timing/sta_borrow.h"
#include "suite/timing/tdb.h"

class CDB_ATOM_NODE;
class CDB_RE_ROUTING;
class CGA_INTERFACE;
class CMP_FACADE;
class DYGR_DIE_INFO;
class DYGR_ROUTE_INFO;
class FITCC_ENV;
class PTI_DELAY_ANNOTATOR;
class STA_DB_MGR;
class STA_SLACK_CALCULATOR;
class STA_TIMER_ENGINE;
class TDB_CORNER;
class TDB_CORNER_MANAGER;
class TDB_NETLIST;
class TDB_NODE;

// One time-borrowing register (one of its bit-15 timing nodes).
struct TBFF_REGISTER_INFO {
    TBFF_REGISTER_INFO() = default;
    TBFF_REGISTER_INFO(CDB_ATOM_NODE* atom_, TDB_NODE* node_, unsigned source_kind_, unsigned group_)
        : atom(atom_), node(node_), source_kind(source_kind_), group(group_) {}

    CDB_ATOM_NODE* atom = nullptr;
    TDB_NODE* node = nullptr;
    KTL_HASH_LITE<TDB_CORNER*, int> initial_hold_slack;
    KTL_HASH_LITE<TDB_CORNER*, int> hold_slack;
    unsigned source_kind = 0;  // 0 pulse mux, 1 element of kind 282
    unsigned group = 0;
};

class TBFF_OPTIMIZATION_BASE {
public:
    explicit TBFF_OPTIMIZATION_BASE(FITCC_ENV* env);
    virtual ~TBFF_OPTIMIZATION_BASE();
    TBFF_OPTIMIZATION_BASE(const TBFF_OPTIMIZATION_BASE&) = delete;
    TBFF_OPTIMIZATION_BASE& operator=(const TBFF_OPTIMIZATION_BASE&) = delete;

    virtual void revert();
    void run();
    std::vector<TDB_TIMING_MODEL> get_analysis_corners();
    bool prerequisites_met() const { return m_prerequisites_met; }

protected:
    virtual void optimize() = 0;
    virtual void undo() = 0;
    virtual std::vector<TDB_TIMING_MODEL> get_timing_models() = 0;

    FITCC_ENV* m_env = nullptr;
    CMP_FACADE* m_cmp_facade = nullptr;
    STA_DB_MGR* m_db_mgr = nullptr;
    STA_TIMER_ENGINE* m_timer_engine = nullptr;
    TDB_NETLIST* m_netlist = nullptr;
    TDB_CORNER_MANAGER* m_corner_manager = nullptr;
    PTI_DELAY_ANNOTATOR* m_delay_annotator = nullptr;
    bool m_prerequisites_met = false;
    bool m_already_ran = false;
};

class TBFF_OPTIMIZATION_ANALYSIS_ONLY : public TBFF_OPTIMIZATION_BASE {
public:
    TBFF_OPTIMIZATION_ANALYSIS_ONLY(FITCC_ENV* env, bool skip_optimization)
        : TBFF_OPTIMIZATION_BASE(env), m_skip_optimization(skip_optimization) {}
    ~TBFF_OPTIMIZATION_ANALYSIS_ONLY() override = default;

protected:
    void optimize() override;
    void undo() override;
    std::vector<TDB_TIMING_MODEL> get_timing_models() override;

private:
    bool m_skip_optimization;
};

struct TBFF_BORROW {
    int rise = 0;
    int fall = 0;
};
struct TBFF_WINDOW {
    int min = 0;
    int max = 0;
};

class TBFF_OPTIMIZATION_BR : public TBFF_OPTIMIZATION_BASE {
public:
    explicit TBFF_OPTIMIZATION_BR(FITCC_ENV* env);
    ~TBFF_OPTIMIZATION_BR() override;

    using PULSE_TABLE = KTL_HASH_LITE<TDB_CORNER*, KTL_HASH_LITE<unsigned, KTL_HASH_LITE<unsigned, TBFF_WINDOW>>>;

    // Exposed for the fitter's own tests.
    int find_pulse_source(int re, unsigned* source_kind, unsigned* element_id) const;
    void collect_pmux_group_pulse_widths();
    void apply_pulse_width_changes(const std::vector<TBFF_REGISTER_INFO>& records);
    void classify_corners_by_temperature();
    const PULSE_TABLE& get_pulse_values() const { return m_pulse_values; }
    const KTL_HASH_LITE<unsigned, std::vector<TBFF_REGISTER_INFO>>& get_groups() const { return m_groups; }
    const KTL_HASH_LITE<unsigned, unsigned>& get_group_levels() const { return m_tlb_to_pw; }
    const std::vector<TBFF_REGISTER_INFO>& get_fix_up_registers() const { return m_fix_up_registers; }
    bool is_tightest_pulse_supported() const { return m_tightest_pulse_supported; }

    // Gathers the worst hold slack per corner over a register's qualifying
    // fan-in edges.
    class HOLD_SLACK_PER_CORNER_HELPER : public STA_SLACK_CALCULATOR_CALLBACK_BASE {
    public:
        explicit HOLD_SLACK_PER_CORNER_HELPER(KTL_HASH_LITE<TDB_CORNER*, int>* target) : m_target(target) {}
        void visit(STA_SLACK_CALCULATOR_HELPER& helper) override;
        bool is_valid_slack(STA_SLACK_CALCULATOR_HELPER& helper) override;
        ~HOLD_SLACK_PER_CORNER_HELPER() override = default;

    private:
        KTL_HASH_LITE<TDB_CORNER*, int>* m_target;
    };

protected:
    void optimize() override;
    void undo() override;
    std::vector<TDB_TIMING_MODEL> get_timing_models() override;

    void collect_initial_hold_slacks();
    void widen_group_pulse_widths();
    void calculate_optimal_borrow_values();
    void read_optimal_borrow_values();
    void tighten_group_pulse_widths();
    void check_new_hold_violations();

    // Shared steps of the level search.
    void set_up_hold_timing();
    void collect_hold_slacks(const TBFF_REGISTER_INFO& reg, KTL_HASH_LITE<TDB_CORNER*, int>* target);
    std::vector<const TDB_EDGE*> qualifying_fanins(const TDB_NODE* node) const;
    const KTL_HASH_LITE<unsigned, TBFF_WINDOW>& windows(TDB_CORNER* corner, unsigned source_kind) const;
    // One pass of the new-hold-violation repair; true when it changed levels.
    bool repair_new_hold_violations_once();

    CDB_RE_ROUTING* m_routing = nullptr;
    DYGR_ROUTE_INFO* m_route_info = nullptr;
    bool m_tightest_pulse_supported = false;
    std::vector<TDB_TIMING_MODEL> m_corners;
    // Owned as a member, so a constructor that stops early still frees it.
    std::unique_ptr<STA_SLACK_CALCULATOR> m_slack_calculator;
    CGA_INTERFACE* m_cga = nullptr;
    DYGR_DIE_INFO* m_dygr_die_info = nullptr;
    KTL_HASH_LITE<TDB_NODE*, KTL_HASH_LITE<TDB_CORNER*, TBFF_BORROW>> m_node_borrows;
    KTL_HASH_LITE<unsigned, std::vector<TBFF_REGISTER_INFO>> m_groups;
    KTL_HASH_LITE<unsigned, unsigned> m_tlb_to_pw;
    PULSE_TABLE m_pulse_values;
    std::vector<TBFF_REGISTER_INFO> m_fix_up_registers;
};

class TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY : public TBFF_OPTIMIZATION_BR {
public:
    explicit TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY(FITCC_ENV* env) : TBFF_OPTIMIZATION_BR(env) {}
    ~TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY() override = default;

protected:
    void optimize() override;
    std::vector<TDB_TIMING_MODEL> get_timing_models() override;
};

// The pulse-width window table row of a corner name; false outside the
// table. Exposed for the fitter's tests.
bool tbff_pulse_row_base_pairs(const TDB_TIMING_MODEL& model, int base[2][3][2]);
TBFF_WINDOW tbff_window_from_base(int min_base, int max_base);
