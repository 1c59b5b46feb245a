#pragma once
// FDRGN_AUTO_DELAY_CHAIN_OP: the automatic delay-chain optimiser. After
// routing it chooses the settings of the I/O pads' delay chains (and, when
// enabled, of PLL delay chains) from the slack of the timing edges each
// chain delays. One object serves one run: constructed on the fitter
// environment and a delay-chain operation (its edge lists and kind lists),
// work_new called once, destroyed.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "suite/dev/dtm.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/timing/fdi.h"

class BIG_TIME;
class CDB_ATOM_NODE;
class CGA_INTERFACE;
class CUT_ATOM_IO;
class DEV_BASIC_INFO;
class FITCC_ENV;
class FITCC_MSGR;
class FITCC_TDC_UTILITY;
class TDC_ACCESSORIES;
class FSAC_DELAY_CHAIN_UTIL_BODY;
class TDB_NODE;
struct TDB_EDGE;

// An absent slack or value (ps).
constexpr std::int32_t CDB_ILLEGAL_TSM_DELAY = -2147483647;

enum FDRGN_TDB_EDGE_TYPE : int {
    FDRGN_TDB_EDGE_DATA = 0,
};

// One delay chain (kind) of one atom whose setting is optimised.
struct OPTIMIZATION_ELEMENT;

// One timing edge watched by the optimiser.
struct TDB_EDGE_SLACK_INFO {
    std::int32_t edge_id = -1;
    FDRGN_TDB_EDGE_TYPE edge_type = static_cast<FDRGN_TDB_EDGE_TYPE>(-1);
    FDRGN_OPT_ELEMENT_GROUP_TYPE group_type = static_cast<FDRGN_OPT_ELEMENT_GROUP_TYPE>(-1);
    // Elements whose chain acts on the edge; relationship -1 for I/O edges,
    // the PLL relationship (0 or 1) for PLL edges.
    std::vector<std::pair<OPTIMIZATION_ELEMENT*, std::int32_t>> opt_elements;
    // [0] setup, [1] hold slack per timing-model index.
    std::int32_t slack[2][3] = {{CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY},
                                {CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY}};

    // The edge of edge_id in the accessories' timing netlist; null for a
    // deleted slot.
    TDB_EDGE* get_edge() const;
};

struct OPTIMIZATION_ELEMENT {
    CGA_UINT_DATA_ENUM type = static_cast<CGA_UINT_DATA_ENUM>(-1);
    FDRGN_TDB_EDGE_TYPE edge_type = static_cast<FDRGN_TDB_EDGE_TYPE>(-1);
    FDRGN_OPT_ELEMENT_GROUP_TYPE group_type = static_cast<FDRGN_OPT_ELEMENT_GROUP_TYPE>(-1);
    CDB_ATOM_NODE* atom = nullptr;
    std::vector<TDB_EDGE_SLACK_INFO*> pos_edges;
    std::vector<TDB_EDGE_SLACK_INFO*> neg_edges;
    // Worst setup [0] and hold [1] slack over its edges.
    std::int32_t wc_slack[2] = {CDB_ILLEGAL_TSM_DELAY, CDB_ILLEGAL_TSM_DELAY};
    std::int32_t initial_setting = -1;
    std::int32_t current_best_setting = -1;
    std::int32_t tmp_setting = -1;
    std::int32_t min_setting = 0;
    std::int32_t max_setting = -1;
};

// The elements of one atom and group type, searched together.
struct OPTIMIZATION_GROUP {
    std::vector<OPTIMIZATION_ELEMENT*> opt_elements;
    std::int32_t current_best_score1_wc_slack = CDB_ILLEGAL_TSM_DELAY;
    std::int32_t current_best_score2_sum_of_wc_slack = 0;
    std::int32_t tmp_score1_wc_slack = CDB_ILLEGAL_TSM_DELAY;
    std::int32_t tmp_score2_sum_of_wc_slack = 0;
    bool is_high_fanout_input_pin = false;
};

// A node of the setting tree of the branch-and-bound search.
struct OPTIMIZATION_ELEMENT_SETTING_NODE {
    OPTIMIZATION_ELEMENT_SETTING_NODE* parent = nullptr;
    OPTIMIZATION_ELEMENT* opt_element = nullptr;
    std::vector<OPTIMIZATION_ELEMENT_SETTING_NODE*> children;
    std::int32_t setting = 0;
};

class FDRGN_AUTO_DELAY_CHAIN_OP {
public:
    // The delay table of one kind.
    struct AUTO_DELAY_CHAIN_VALUE {
        // 9999 marks the clock delay control's no-delay row.
        std::uint32_t setting = 0;
        // ps, [orientation: 0 vertical, 1 horizontal I/O edge][0 rise, 1
        // fall][timing-model index].
        std::int32_t delays[2][2][3] = {};
    };
    struct AUTO_DELAY_CHAIN_INFO {
        CGA_UINT_DATA_ENUM type = static_cast<CGA_UINT_DATA_ENUM>(-1);
        std::vector<AUTO_DELAY_CHAIN_VALUE*> values;
    };
    struct ATOM_KIND_LESS {
        bool operator()(const std::pair<CDB_ATOM_NODE*, CGA_UINT_DATA_ENUM>& a,
                        const std::pair<CDB_ATOM_NODE*, CGA_UINT_DATA_ENUM>& b) const;
    };
    struct ATOM_GROUP_LESS {
        bool operator()(const std::pair<CDB_ATOM_NODE*, FDRGN_OPT_ELEMENT_GROUP_TYPE>& a,
                        const std::pair<CDB_ATOM_NODE*, FDRGN_OPT_ELEMENT_GROUP_TYPE>& b) const;
    };
    using ELEMENT_MAP = std::map<std::pair<CDB_ATOM_NODE*, CGA_UINT_DATA_ENUM>, OPTIMIZATION_ELEMENT*, ATOM_KIND_LESS>;
    using GROUP_MAP =
        std::map<std::pair<CDB_ATOM_NODE*, FDRGN_OPT_ELEMENT_GROUP_TYPE>, OPTIMIZATION_GROUP*, ATOM_GROUP_LESS>;
    using SETTINGS_HASH = std::unordered_map<OPTIMIZATION_ELEMENT*, int>;

    FDRGN_AUTO_DELAY_CHAIN_OP(FITCC_ENV* env, FDRGN_DELAY_CHAIN_OP* delay_chain_op);
    ~FDRGN_AUTO_DELAY_CHAIN_OP();
    FDRGN_AUTO_DELAY_CHAIN_OP(const FDRGN_AUTO_DELAY_CHAIN_OP&) = delete;
    FDRGN_AUTO_DELAY_CHAIN_OP& operator=(const FDRGN_AUTO_DELAY_CHAIN_OP&) = delete;

    // ---- the run ----
    // Optimises the delay chains of the routed design; true unless a
    // group's search failed.
    bool work_new();
    // ---- end the run ----

    // ---- state ----
    bool is_enabled() const { return m_enabled; }
    bool use_multi_corner() const { return m_multi_corner; }
    bool use_hold_time() const { return m_hold_time; }
    bool use_clk_delay_ctrl() const { return m_clk_delay_ctrl; }
    bool use_b_and_b() const { return m_use_b_and_b; }
    bool is_verbose() const { return m_verbose; }
    int get_high_fanout_input_pin_option() const { return m_high_fanout_input_pin_option; }
    int get_num_timing_models() const { return m_num_timing_models; }
    const CUT_TIMING_MODEL* get_timing_models() const { return m_timing_models; }
    const std::vector<CGA_UINT_DATA_ENUM>& get_supported_chain_types() const { return m_supported_chain_types; }
    const std::vector<CGA_UINT_DATA_ENUM>& get_supported_auto_chain_types() const {
        return m_supported_auto_chain_types;
    }
    const std::vector<TDB_EDGE_SLACK_INFO*>& get_tdb_edge_slack_info_vec() const { return m_tdb_edge_slack_info_vec; }
    const std::vector<OPTIMIZATION_ELEMENT*>& get_optimization_element_vec() const {
        return m_optimization_element_vec;
    }
    const std::vector<OPTIMIZATION_GROUP*>& get_optimization_group_vec() const { return m_optimization_group_vec; }
    const std::vector<AUTO_DELAY_CHAIN_INFO*>& get_auto_delay_chain_vec() const { return m_auto_delay_chain_vec; }
    const std::map<CGA_UINT_DATA_ENUM, std::array<FDI_CELL_DELAY, 3>>& get_fdi_cell_delay_map() const {
        return m_fdi_cell_delay_map;
    }
    // ---- end state ----

    // ---- small operations ----
    static const char* get_opt_element_group_type_string(FDRGN_OPT_ELEMENT_GROUP_TYPE type);
    static const char* get_opt_element_edge_type_string(FDRGN_TDB_EDGE_TYPE type);
    // Sets the entry of each of the group's elements to -1; others stay.
    static void get_empty_opt_elems_settings_hash(OPTIMIZATION_GROUP* group, SETTINGS_HASH* hash);
    static bool is_edge_in_vec_list(TDB_EDGE_SLACK_INFO* info, std::vector<TDB_EDGE_SLACK_INFO*> vec);
    static bool is_op_group_in_vec_list(OPTIMIZATION_GROUP* group, std::vector<OPTIMIZATION_GROUP*> vec);
    void delete_auto_delay_chain_vec();
    // Nothing it would free is ever made.
    void delete_slack_info_map() {}
    // ---- end small operations ----

    // ---- delay tables  ----
    void init_fdi_cell_delays();
    void build_auto_delay_chain_vec_new();
    AUTO_DELAY_CHAIN_INFO* build_delay_chain_info_vec_new(CGA_UINT_DATA_ENUM kind);
    AUTO_DELAY_CHAIN_INFO* build_delay_chain_info_vec_for_clk_delay_ctrl(CGA_UINT_DATA_ENUM kind);
    AUTO_DELAY_CHAIN_VALUE* build_delay_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting);
    static void add_delays(AUTO_DELAY_CHAIN_VALUE* target, const AUTO_DELAY_CHAIN_VALUE* source);
    // The first table of the kind; null when none.
    AUTO_DELAY_CHAIN_INFO* get_delay_chain_info(CGA_UINT_DATA_ENUM kind);
    std::uint32_t get_max_delay_chain_setting(CGA_UINT_DATA_ENUM kind);
    std::uint32_t get_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    // Delay (ps) of a setting on the pad at a timing-model index: the
    // smaller of rise and fall with use_min, else the larger; 0 without a
    // matching record.
    int get_dmf_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting, CDB_ATOM_NODE* atom, int use_min,
                      int timing_model_index);
    static int get_penalty_for_opt_element_setting(CGA_UINT_DATA_ENUM kind, int setting);
    bool is_delay_chain_used(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom, bool unused) const;
    bool is_horizontal_pad(CDB_ATOM_NODE* atom) const;
    DTM_ENUM translate_delay_type(CGA_UINT_DATA_ENUM kind) const;
    DTM_ENUM translate_delay_value(std::uint32_t setting) const;
    // ---- end delay tables ----

    // ---- elements and groups  ----
    void build_optimization_elements();
    void build_optimization_elements_for_edge(int group_type, TDB_EDGE* edge, const PLL_AFFECTED_TDB_EDGE* pll_edge);
    void get_optimization_elements_for_given_edge(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                                  FDRGN_OPT_ELEMENT_GROUP_TYPE group_type, bool* need_oe_offset,
                                                  bool* is_oe_edge);
    bool skip_creating_optimization_element(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind);
    bool skip_pin_due_to_pll(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    bool has_user_option(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    TDB_EDGE_SLACK_INFO* build_tdb_edge_slack_info_for_given_edge(TDB_EDGE* edge, FDRGN_OPT_ELEMENT_GROUP_TYPE group_type,
                                                                  CGA_UINT_DATA_ENUM kind);
    OPTIMIZATION_ELEMENT* build_optimization_element(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind,
                                                     FDRGN_OPT_ELEMENT_GROUP_TYPE group_type,
                                                     FDRGN_TDB_EDGE_TYPE edge_type, CDB_ATOM_NODE* atom);
    OPTIMIZATION_ELEMENT* is_there_existing_optimization_element(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind,
                                                                 CDB_ATOM_NODE* atom);
    void update_optimization_elements_tdb_edge_lists();
    void build_optimization_groups();
    OPTIMIZATION_GROUP* build_optimization_group(OPTIMIZATION_ELEMENT* element, CDB_ATOM_NODE* atom);
    CDB_ATOM_NODE* get_dst_atom_of_edge(TDB_EDGE* edge) const;
    // ---- end elements and groups ----

    // ---- group search ----
    // Searches every group of the type in order; false when a setting could
    // not be written.
    bool process_optimization_groups(FDRGN_OPT_ELEMENT_GROUP_TYPE group_type);
    // Chooses, writes and settles the settings of one group; false when a
    // write failed (that element keeps the setting its atom has).
    bool process_optimization_group(OPTIMIZATION_GROUP* group);
    bool process_phase_optimization_group(OPTIMIZATION_GROUP* group);
    void process_optimization_group_initialize(OPTIMIZATION_GROUP* group);
    void load_worse_case_slack_for_optimization_element(OPTIMIZATION_ELEMENT* element);
    void restrict_optimization_element(OPTIMIZATION_ELEMENT* element, bool fix);
    bool process_optimization_group_change_setting(OPTIMIZATION_GROUP* group, bool to_min, bool to_best);
    void update_slack_info_for_optimization_group(OPTIMIZATION_ELEMENT* element, int old_setting, int new_setting);
    void process_optimization_group_evaulate_settings(OPTIMIZATION_GROUP* group);
    static int convert_temp_setting_to_penalty(const OPTIMIZATION_GROUP* group);
    void process_optimization_group_accept_new_setting(OPTIMIZATION_GROUP* group);
    void process_optimization_group_enforce_restrictions(OPTIMIZATION_GROUP* group);
    // False when a write failed.
    bool process_optimization_group_assign_optimized_settings(OPTIMIZATION_GROUP* group);
    bool set_delay_chain(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, int setting);
    bool set_best_delay_chain_setting_new(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, unsigned setting);
    bool set_best_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, unsigned setting);
    int process_optimization_group_get_worst_slack(OPTIMIZATION_ELEMENT* element, bool swap);
    bool process_optimization_group_assign_closest_real_setting_to_ideal_phase(OPTIMIZATION_ELEMENT* element,
                                                                                const BIG_TIME& ideal_phase);
    // The messages of the searches, posted by the run.
    FITCC_MSGR* get_msgr() const { return m_msgr; }
    // ---- end group search ----

    // ---- branch and bound ----
    // What the last branch-and-bound search did.
    struct B_AND_B_STATS {
        std::uint64_t bound_evaluations = 0;
        std::uint64_t nodes_created = 0;
        std::uint64_t nodes_expanded = 0;
        std::uint64_t open_list_peak = 0;
    };
    // Its side of one edge and what each setting does to the edge.
    struct B_AND_B_EDGE;
    using OPEN_LIST = std::list<std::pair<OPTIMIZATION_ELEMENT_SETTING_NODE*, int>>;
    // Sets current_best_setting of the elements on the best complete
    // assignment; without one nothing changes.
    void process_optimization_group_determine_best_settings(OPTIMIZATION_GROUP* group);
    int compute_best_case_bound(OPTIMIZATION_ELEMENT_SETTING_NODE* node, const std::vector<B_AND_B_EDGE>& edges,
                                SETTINGS_HASH* settings);
    int get_worst_slack_for_edge(const B_AND_B_EDGE& edge, const SETTINGS_HASH& settings);
    static void get_edge_vec_for_opt_group(OPTIMIZATION_GROUP* group, std::vector<TDB_EDGE_SLACK_INFO*>* out);
    static void insert_at_sorted_position(OPEN_LIST* list, const std::pair<OPTIMIZATION_ELEMENT_SETTING_NODE*, int>& entry);
    static void prune_bad_paths(OPEN_LIST* list, int threshold);
    const B_AND_B_STATS& get_b_and_b_stats() const { return m_b_and_b_stats; }
    // ---- end branch and bound ----

    // ---- dumps (fdrgn_auto_delay_chain_dumps.cpp) ----
    void dump_atoms();
    void dump_optimization_info();
    // "fdrgn_opt_elements_timing_info_<tag>.out".
    void dump_optimization_timing_info(const char* tag);
    // One line appended per call; only with fdrgn_auto_dc_verbose_optimizations.
    void dump_optimization_timing_info_for_opt_element(OPTIMIZATION_ELEMENT* element);
    // ---- end dumps ----

    // ---- run, search and bound ----
    // The run's pieces (fdrgn_auto_delay_chain_run.cpp). The model, the
    // accessories and the flag are accepted and not used: the corner is
    // timed as the timing utility presents it.
    void perform_timing_corner_analysis(CUT_TIMING_MODEL model, int corner_index, FITCC_TDC_UTILITY* tdc,
                                        TDC_ACCESSORIES* accessories, bool ia2t,
                                        FDRGN_OPT_ELEMENT_GROUP_TYPE group_type);
    // Keeps per record the smallest slack the last analysis left on its edge.
    void collect_slack_new(FDRGN_OPT_ELEMENT_GROUP_TYPE group_type, int analysis, int corner_index);
    void identify_pin_to_core_optimization_groups_with_high_fanout_pins();
    void incrementally_update_tainted_atoms();
    void test_incremental_a2t();
    // The edge's slack of the last analysis, or the one a line of
    // "fdrgn_auto_dc.in" gives for its atoms (fdrgn_auto_dc_slack_file,
    // pin-to-core edges only).
    int get_wc_slack_of_edge(TDB_EDGE* edge, int analysis, int corner_index, CGA_UINT_DATA_ENUM kind,
                             FDRGN_OPT_ELEMENT_GROUP_TYPE group_type) const;
    // Frees the slack records, elements and groups and empties the maps.
    void process_optimization_cleanup();
    // Whether a fan-in edge of the node comes from a clock source.
    bool is_edge_clock_source(TDB_NODE* node) const;
    // ---- end run, search and bound ----

private:
    // A kind of the delay-chain utility's PLL kinds.
    bool is_pll_kind(CGA_UINT_DATA_ENUM kind) const;
    // The atom that carries the kind for the edge (the delay-chain
    // operation's); a null atom resolves through it.
    CDB_ATOM_NODE* resolve_atom(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom, int line);

    FITCC_ENV* m_env;
    FITCC_MSGR* m_msgr;
    DEV_BASIC_INFO* m_dev_basic_info;
    int m_family_enum;
    int m_base_family;
    CUT_ATOM_IO* m_cut_atom_io_util;
    FSAC_DELAY_CHAIN_UTIL_BODY* m_delay_chain_util;
    CUT_DELAY_CHAIN_UTIL* m_cut_delay_chain_util;
    FDRGN_DELAY_CHAIN_OP* m_delay_chain_op;
    CGA_INTERFACE* m_cga_interface;
    int m_num_timing_models;
    const CUT_TIMING_MODEL* m_timing_models;
    std::vector<TDB_EDGE_SLACK_INFO*> m_tdb_edge_slack_info_vec;
    std::vector<OPTIMIZATION_ELEMENT*> m_optimization_element_vec;
    std::vector<OPTIMIZATION_GROUP*> m_optimization_group_vec;
    ELEMENT_MAP m_optimization_element_map;
    GROUP_MAP m_optimization_group_map;
    std::vector<AUTO_DELAY_CHAIN_INFO*> m_auto_delay_chain_vec;
    std::vector<CGA_UINT_DATA_ENUM> m_supported_user_chain_types;
    std::vector<CGA_UINT_DATA_ENUM> m_supported_auto_chain_types;
    std::vector<CGA_UINT_DATA_ENUM> m_supported_chain_types;
    std::map<CGA_UINT_DATA_ENUM, std::array<FDI_CELL_DELAY, 3>> m_fdi_cell_delay_map;
    bool m_enabled : 1;
    bool m_multi_corner : 1;
    bool m_hold_time : 1;
    bool m_clk_delay_ctrl : 1;
    bool m_debug : 1;
    bool m_verbose : 1;
    bool m_verbose_optimizations : 1;
    bool m_slack_file : 1;
    bool m_test_incremental_a2t_updates : 1;
    bool m_has_pll_auto_delay_chain_support : 1;
    bool m_set_pll_delay_chains : 1;
    bool m_set_pll_phase_shift : 1;
    bool m_use_b_and_b : 1;
    int m_high_fanout_input_pin_option;
    B_AND_B_STATS m_b_and_b_stats;
};
