#pragma once
// FDRGN_DELAY_CHAIN_OP: the delay-chain operation. One object runs a few
// numbered steps on the current atom netlist: it copies the user's I/O
// delay-chain assignments onto the pads, fills in the device defaults and
// checks the settings the pads carry. It also holds the timing-side state
// that the slack-driven resolution (step 8) and the automatic optimiser fill
// and read; the optimiser is not built yet (step 7 succeeds without work).
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class CGA_INTERFACE;
class CUT_ATOM_IO;
class CUT_DELAY_CHAIN_UTIL;
class DEV_BASIC_INFO;
class FITCC_ENV;
class FITCC_MSGR;
class FSAC_DELAY_CHAIN_UTIL_BODY;
class TDB_NETLIST;
class TDB_NODE;
class TDC_ACCESSORIES;
struct TDB_EDGE;

using CGA_UINT_DATA_ENUM = std::uint32_t;

// A delay-chain kind of one atom; ordered by atom_delay_chain_key_less.
using ATOM_DELAY_CHAIN_KEY = std::pair<CDB_ATOM_NODE*, CGA_UINT_DATA_ENUM>;
bool atom_delay_chain_key_less(const ATOM_DELAY_CHAIN_KEY& a, const ATOM_DELAY_CHAIN_KEY& b);
struct ATOM_DELAY_CHAIN_KEY_LESS {
    bool operator()(const ATOM_DELAY_CHAIN_KEY& a, const ATOM_DELAY_CHAIN_KEY& b) const {
        return atom_delay_chain_key_less(a, b);
    }
};

// The worst setup and hold edges and slacks of one (pad, kind).
struct FDRGN_SLACK_INFO {
    TDB_EDGE* tsu_edge = nullptr;
    TDB_EDGE* th_edge = nullptr;
    CGA_UINT_DATA_ENUM type = 0;
    int tsu_slack = -2147483647;
    int th_slack = -2147483647;
};

// One setting of a kind and its delay on a pad of a vertical and of a
// horizontal I/O edge. A chain with a fine companion numbers its settings
// coarse * (fine maximum + 1) + fine.
struct FDRGN_AUTO_DELAY_CHAIN_VALUE {
    std::uint32_t setting = 0;
    int vertical_delay = 0;
    int horizontal_delay = 0;
};

// The settings of one kind; owns its values.
struct FDRGN_AUTO_DELAY_CHAIN_INFO {
    CGA_UINT_DATA_ENUM type = 0;
    std::vector<FDRGN_AUTO_DELAY_CHAIN_VALUE*> values;
};

// Kinds of delay chains the optimiser groups: into the core, out to the
// pins, PLL delay chains, PLL phase shift.
enum FDRGN_OPT_ELEMENT_GROUP_TYPE : int {
    FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN = 0,
    FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN = 1,
    FDRGN_OPT_ELEMENT_PLL_DELAY_CHAIN = 2,
    FDRGN_OPT_ELEMENT_PLL_PHASE_SHIFT = 3,
};

// The no-kind value of the kind derivations.
constexpr CGA_UINT_DATA_ENUM FDRGN_NO_DELAY_CHAIN_TYPE = 0xFFFFFFFFu;

// Atoms a PLL affects through one timing edge (the edge whose id is the
// key), with a relationship value per atom.
struct PLL_AFFECTED_TDB_EDGE {
    TDB_EDGE* edge = nullptr;
    std::vector<CDB_ATOM_NODE*> atoms;
    std::vector<std::uint32_t> relationships;
};

// Multiplicative hash of the in-house containers.
struct FDRGN_STL_HASH_FUNCTOR {
    std::size_t operator()(int key) const {
        return static_cast<std::size_t>(16807ull * static_cast<std::uint32_t>(key) % 2147483647ull);
    }
};

class FDRGN_DELAY_CHAIN_OP {
public:
    enum DELAY_CHAIN_STEP : int {
        DELAY_CHAIN_STEP_READ_USER_INFO_QUIET = 0,
        DELAY_CHAIN_STEP_READ_USER_INFO = 1,
        DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO = 2,
        DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS = 3,
        DELAY_CHAIN_STEP_PACKAGE_SKEW_COMPENSATION = 4,
        DELAY_CHAIN_STEP_NETLIST_FLOW_LEGALITY_CHECK = 5,
        DELAY_CHAIN_STEP_PLL_BASIC_DELAY_CHAINS = 6,
        DELAY_CHAIN_STEP_AUTO_DELAY_CHAIN = 7,
        DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING = 8,
        DELAY_CHAIN_STEP_DUMP_ATOMS = 9,
    };
    using PLL_EDGE_MAP = std::unordered_map<int, PLL_AFFECTED_TDB_EDGE, FDRGN_STL_HASH_FUNCTOR>;

    explicit FDRGN_DELAY_CHAIN_OP(FITCC_ENV* env);
    ~FDRGN_DELAY_CHAIN_OP();
    FDRGN_DELAY_CHAIN_OP(const FDRGN_DELAY_CHAIN_OP&) = delete;
    FDRGN_DELAY_CHAIN_OP& operator=(const FDRGN_DELAY_CHAIN_OP&) = delete;

    bool work(DELAY_CHAIN_STEP step);

    std::vector<TDB_EDGE*>* get_pin_to_core_edges() { return &m_pin_to_core_edges; }
    std::vector<TDB_EDGE*>* get_core_to_pin_edges() { return &m_core_to_pin_edges; }
    std::vector<TDB_EDGE*>* get_thru_edges() { return &m_thru_edges; }
    PLL_EDGE_MAP* get_pll_edges() { return &m_pll_edges; }
    PLL_EDGE_MAP* get_pll_phase_edges() { return &m_pll_phase_edges; }
    std::set<CDB_ATOM_NODE*>* get_extra_obuf_atoms() { return &m_extra_obuf_atoms; }
    const std::vector<CGA_UINT_DATA_ENUM>& get_supported_user_chain_types() const {
        return m_supported_user_chain_types;
    }
    const std::vector<CGA_UINT_DATA_ENUM>& get_supported_auto_chain_types() const {
        return m_supported_auto_chain_types;
    }
    const std::vector<CGA_UINT_DATA_ENUM>& get_supported_chain_types() const { return m_supported_chain_types; }
    bool get_set_pll_delay_chains() const { return m_set_pll_delay_chains; }
    bool get_set_pll_phase_shift() const { return m_set_pll_phase_shift; }
    bool get_set_t9_oe() const { return m_set_t9_oe; }
    bool get_set_t9_oe_on_unconstrained_pins() const { return m_set_t9_oe_on_unconstrained_pins; }
    bool has_pll_auto_delay_chain_support() const { return m_has_pll_auto_delay_chain_support; }

    bool perform_package_skew_compensation() { return true; }
    // Drops the positions whose relationship is 4294967295 from the phase
    // map (true) or the PLL map (false), and entries left without atoms.
    void remove_invalid_relationships(bool phase);
    // Drops every position of the atom from the PLL map.
    void remove_invalid_atom(CDB_ATOM_NODE* atom);

    // ---- user settings ----
    bool read_user_setting(bool report);
    bool validate_single_delay_chain_assignment(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, std::uint32_t value,
                                                bool apply, bool as_error, bool report);
    bool validate_chain_to_itself(bool as_error);
    bool validate_chain_to_others(bool as_error);
    bool do_netlist_flow_legality_check();
    std::uint32_t get_default_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    std::uint32_t get_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    bool set_delay_chain(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, int value);
    bool has_user_option(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    bool is_delay_chain_used(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom, bool unused);
    bool is_legal_value_for_chain(CGA_UINT_DATA_ENUM kind, std::uint32_t value, bool unused);
    bool is_valid_atom_delay_chain_pair(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    void issue_delay_type_error_message(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom);
    void issue_delay_type_warning_message(CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom);
    void issue_delay_value_error_message(CGA_UINT_DATA_ENUM kind, std::uint32_t value, CDB_ATOM_NODE* atom);
    void issue_delay_value_warning_message(CGA_UINT_DATA_ENUM kind, std::uint32_t value, CDB_ATOM_NODE* atom);
    // ---- end user settings ----

    // Writes the atom netlist to "<project>.dly".
    void dump_atoms();

    // ---- DQS flags and pad orientation ----
    void init_bool_atom_is_dqs_vec();
    bool is_dq(const CDB_ATOM_NODE* atom) const;
    bool is_dqs(const CDB_ATOM_NODE* atom) const;
    bool is_horizontal_pad(const CDB_ATOM_NODE* atom) const;
    bool is_vertical_pad(const CDB_ATOM_NODE* atom) const;
    // ---- end DQS flags and pad orientation ----

    // ---- timing edges ----
    // Collect the pin-to-core and core-to-pin edges of the timing netlist in
    // edge-id order (the _new form skips edges without slack); with
    // build_thru the edges also form the thru list, which becomes the
    // accessories' analysis edge filter.
    void init_tdb_edges_for_processing(TDC_ACCESSORIES* accessories, bool build_thru);
    void init_tdb_edges_for_processing_new(TDC_ACCESSORIES* accessories, bool build_thru);
    // Cleans both PLL edge maps; with build_thru appends their edges to the
    // thru list and hands it over again.
    void init_pll_tdb_edges_for_processing(TDC_ACCESSORIES* accessories, bool build_thru);
    // Finds the collected edges again by id after the timing netlist changed.
    void rebuild_tdb_edges_for_processing();
    bool is_pin_to_core(TDB_EDGE* edge);
    bool is_pin_to_core_new(TDB_EDGE* edge);
    bool is_core_to_pin(TDB_EDGE* edge);
    bool is_clock_edge(TDB_EDGE* edge);
    bool is_clock_source(TDB_NODE* node);
    bool is_desired_node(TDB_NODE* node);
    // The atom that carries the kind for the edge; null when none.
    CDB_ATOM_NODE* get_io_atom(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind);
    // The single kind of an edge, or FDRGN_NO_DELAY_CHAIN_TYPE.
    CGA_UINT_DATA_ENUM get_pin_to_core_delay_chain_type(TDB_EDGE* edge);
    CGA_UINT_DATA_ENUM get_core_to_pin_delay_chain_type(TDB_EDGE* edge);
    // Kind lists; these append.
    void get_pin_to_core_delay_chain_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds);
    void get_pin_to_core_delay_chain_type_vec_new(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds);
    void get_core_to_pin_delay_chain_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                              bool* need_oe_offset, bool* is_oe_edge);
    void get_pll_delay_chain_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds);
    void get_pll_phase_shift_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds);
    // The kinds of an edge by group type, without those of DQ and DQS pins
    // where the device or the pin's I/O option rules them out; these clear
    // the vector first.
    void get_delay_chain_type_vec(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                  FDRGN_OPT_ELEMENT_GROUP_TYPE group);
    void get_delay_chain_type_vec_new(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                      FDRGN_OPT_ELEMENT_GROUP_TYPE group, bool* need_oe_offset, bool* is_oe_edge);
    // ---- end timing edges ----

    // ---- slack-driven resolution (fdrgn_delay_chain_resolve.cpp) ----
    // Step 8, and the same with delay re-annotation and timing: choose each
    // I/O pad's settings from its setup and hold slack in the current
    // corner and write them.
    bool resolve_using_estimate_timing();
    bool resolve_using_timing_req();
    // Appends a settings table for each supported kind (earlier runs' tables
    // stay; lookups find the first).
    void build_auto_delay_chain_vec();
    FDRGN_AUTO_DELAY_CHAIN_INFO* create_delay_chain_info_vec_element(CGA_UINT_DATA_ENUM kind);
    std::vector<FDRGN_AUTO_DELAY_CHAIN_VALUE*> create_delay_chain_value_vec_element(CGA_UINT_DATA_ENUM kind);
    FDRGN_AUTO_DELAY_CHAIN_VALUE* set_delay_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting);
    // The first table of the kind; null when none.
    FDRGN_AUTO_DELAY_CHAIN_INFO* get_delay_chain_info(CGA_UINT_DATA_ENUM kind);
    // Delay (ps) of a setting on the pad; 0 without a table or value.
    int get_dmf_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting, CDB_ATOM_NODE* atom);
    // The setting the table numbers the pad's chain by: with a fine
    // companion the coarse and fine settings combined, else the kind's.
    std::uint32_t get_combined_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind);
    bool collect_tsu_slack(const std::vector<TDB_EDGE*>& edges, FDRGN_OPT_ELEMENT_GROUP_TYPE group);
    bool collect_th_slack(const std::vector<TDB_EDGE*>& edges, FDRGN_OPT_ELEMENT_GROUP_TYPE group, bool tsu_found);
    std::uint32_t get_best_delay_chain_setting(FDRGN_SLACK_INFO* info);
    bool set_best_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, std::uint32_t setting);
    // delta = delay of the old setting - delay of the new one.
    void update_slack_info(CDB_ATOM_NODE* atom, FDRGN_SLACK_INFO* info, int delta);
    void update_slack_info_on_edge(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM related, FDRGN_SLACK_INFO* changed,
                                   int delta, bool add);
    // Writes the best setting of every recorded (pad, kind); false when any
    // write failed.
    bool process_delay_chain_setting();
    std::map<ATOM_DELAY_CHAIN_KEY, FDRGN_SLACK_INFO*, ATOM_DELAY_CHAIN_KEY_LESS>* get_slack_info_map() {
        return &m_slack_info_map;
    }
    std::vector<FDRGN_AUTO_DELAY_CHAIN_INFO*>* get_auto_delay_chain_vec() { return &m_auto_delay_chain_vec; }
    // ---- end slack-driven resolution ----
    // Deletes the slack records and empties the map.
    void delete_slack_info_map();

private:
    // ---- timing edges ----
    // The timing netlist in memory (the accessories').
    TDB_NETLIST* tdb_netlist() const;
    // The derived kind when it has an atom the pad uses it on and the
    // device supports it, else FDRGN_NO_DELAY_CHAIN_TYPE.
    CGA_UINT_DATA_ENUM checked_kind(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind);
    // Empties kinds when the edge's pin is a DQ or DQS pin whose chains stay.
    void filter_dq_dqs_kinds(TDB_EDGE* edge, std::vector<CGA_UINT_DATA_ENUM>& kinds, bool for_optimiser);
    void set_thru_edges_as_filter(TDC_ACCESSORIES* accessories);
    // ---- end timing edges ----
    friend bool fdrgn_auto_delay_chain_work(FITCC_ENV* env);
    // Step 7's body: the optimiser on devices that support it.
    bool run_auto_delay_chain();
    bool run_step(DELAY_CHAIN_STEP step);

    FITCC_ENV* m_env;
    FITCC_MSGR* m_msgr;
    DEV_BASIC_INFO* m_dev_basic_info;
    int m_family;
    int m_base_family;
    int m_speed_grade;
    CUT_ATOM_IO* m_cut_atom_io_util;
    FSAC_DELAY_CHAIN_UTIL_BODY* m_delay_chain_util;
    CUT_DELAY_CHAIN_UTIL* m_cut_delay_chain_util;
    CGA_INTERFACE* m_cga_interface;
    std::map<ATOM_DELAY_CHAIN_KEY, FDRGN_SLACK_INFO*, ATOM_DELAY_CHAIN_KEY_LESS> m_slack_info_map;
    std::vector<FDRGN_AUTO_DELAY_CHAIN_INFO*> m_auto_delay_chain_vec;
    std::vector<CGA_UINT_DATA_ENUM> m_supported_user_chain_types;
    std::vector<CGA_UINT_DATA_ENUM> m_supported_auto_chain_types;
    std::vector<CGA_UINT_DATA_ENUM> m_supported_chain_types;
    std::vector<TDB_EDGE*> m_thru_edges;
    std::vector<TDB_EDGE*> m_pin_to_core_edges;
    std::vector<TDB_EDGE*> m_core_to_pin_edges;
    std::vector<std::uint32_t> m_pin_to_core_edge_ids;
    std::vector<std::uint32_t> m_core_to_pin_edge_ids;
    std::vector<bool> m_atom_is_dqs;
    PLL_EDGE_MAP m_pll_edges;
    PLL_EDGE_MAP m_pll_phase_edges;
    std::set<CDB_ATOM_NODE*> m_extra_obuf_atoms;
    bool m_new_io_delay_chains : 1;
    bool m_print_debug_msg : 1;
    bool m_no_chains_on_dq_dqs_pins : 1;
    bool m_linked_io_delay_chains : 1;
    bool m_new_input_register_chains : 1;
    bool m_has_pll_auto_delay_chain_support : 1;
    bool m_set_pll_delay_chains : 1;
    bool m_set_pll_phase_shift : 1;
    bool m_set_t9_oe : 1;
    bool m_set_t9_oe_on_unconstrained_pins : 1;
};

// The display name of a kind; "Illegal" for a kind without one.
const char* fdrgn_delay_chain_display_name(CGA_UINT_DATA_ENUM kind);

// The automatic delay-chain optimisation on the routed design.
bool fdrgn_auto_delay_chain_work(FITCC_ENV* env);
