#pragma once
// DSP merge utility: decides whether two MAC atoms may share one DSP block
// and rewrites such a pair into one atom in mode 2 (two 18x18 multipliers).
// The interface holds the port-level operations; one class per device
// family (fdrgn_mac_merge_util_cv, _br, _dk) supplies the family rules.
#include <cstdint>
#include <memory>
#include <vector>

#include "suite/fit/cut_mac.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NODE;
class CGA_INTERFACE;
class FITCC_ENV;
class FITCC_RDB_TABLE;

// Clock indexes 1 to 4 (0: none), enable indexes 1 to 3 (0: none).
inline constexpr int FDRGN_MAC_CLK_MAX = 5;
inline constexpr int FDRGN_MAC_CLKEN_MAX = 4;
// The only mode MACs are merged in.
inline constexpr CDB_MAC_MODE_ENUM FDRGN_MAC_MODE_M18X18_FULL = 2;
inline constexpr int FDRGN_MAC_MODE_NONE = -1;

class FDRGN_KDSP_MERGE_UTIL_INTERFACE {
public:
    explicit FDRGN_KDSP_MERGE_UTIL_INTERFACE(FITCC_ENV* env);
    // Flushes the netlist-modification rows to the fit report.
    virtual ~FDRGN_KDSP_MERGE_UTIL_INTERFACE();
    FDRGN_KDSP_MERGE_UTIL_INTERFACE(const FDRGN_KDSP_MERGE_UTIL_INTERFACE&) = delete;
    FDRGN_KDSP_MERGE_UTIL_INTERFACE& operator=(const FDRGN_KDSP_MERGE_UTIL_INTERFACE&) = delete;

    // Rewrites the pair into one atom; entry 0 afterwards is the kept MAC
    // (the upstream one of a scan chain). Only for a pair can_merge accepted.
    virtual bool merge_mac_atoms(std::vector<CDB_ATOM_NODE*>* mac_atoms, int mode);
    // Whether the pair may be merged; modes: the two atoms' mergeable modes,
    // null to compute them.
    virtual bool can_merge_mac_atoms(const std::vector<CDB_ATOM_NODE*>* mac_atoms, const std::vector<int>* modes);
    // Share of a DSP block the atom uses (1.0 for the other DSP kind).
    virtual double get_usage_estimation(const CDB_ATOM_NODE* atom);
    virtual void get_params_for_family(int num_merge_types, int* max_macs_per_dsp_loc, int* num_dsp_locs_per_merge_type,
                                       int* merge_mode_per_merge_type) = 0;
    virtual int get_mergeable_mode_of_atom(const CDB_ATOM_NODE* atom) = 0;

protected:
    virtual bool is_chained_to(const CDB_ATOM_NODE* mac_a, const CDB_ATOM_NODE* mac_b);
    virtual bool input_ports_identical(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, DB_INPUT_PORT_TYPE port);
    virtual bool is_input_port_used(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int* highest_bit = nullptr);
    virtual bool is_output_port_used(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int* used_bits = nullptr);
    virtual bool clocks_identical(const CDB_ATOM_NODE* mac1, int clk1, const CDB_ATOM_NODE* mac2, int clk2);
    virtual bool enables_identical(const CDB_ATOM_NODE* mac1, int ena1, const CDB_ATOM_NODE* mac2, int ena2);
    virtual int find_matching_clock(const CDB_ATOM_NODE* searched, const CDB_ATOM_NODE* other, int other_clk);
    virtual int find_matching_enable(const CDB_ATOM_NODE* searched, const CDB_ATOM_NODE* other, int other_ena);
    virtual int find_free_clock(const CDB_ATOM_NODE* mac, const int* clock_map);
    virtual int find_free_enable(const CDB_ATOM_NODE* mac, const int* enable_map);
    virtual void copy_clock(CDB_ATOM_NODE* mac_to, CDB_ATOM_NODE* mac_from, int mac_to_clk, int mac_from_clk);
    virtual void copy_enable(CDB_ATOM_NODE* mac_to, CDB_ATOM_NODE* mac_from, int mac_to_ena, int mac_from_ena);
    virtual void move_observable_outputs(std::vector<CDB_ATOM_NODE*>* mac_atoms);
    virtual void move_observable_output_port(DB_INPUT_PORT_TYPE from, DB_INPUT_PORT_TYPE to, CDB_ATOM_NODE* kept,
                                             CDB_ATOM_NODE* absorbed, int k);
    virtual bool is_valid_mode_for_merging(int mode) = 0;
    virtual int get_new_atom_size_and_check_old_size(int mode, int old_size) = 0;
    virtual bool check_or_modify_clock_usage_on_mac(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2, int mode,
                                                    bool check_only) = 0;
    virtual bool check_misc_mac_settings(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, int mode) = 0;
    virtual bool check_scan_chain_settings(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, int mode) = 0;
    virtual void perform_atom_modifications(std::vector<CDB_ATOM_NODE*>* mac_atoms, int mode) = 0;
    // The families' one slot beyond the interface's: false when the atom
    // uses a feature a merged atom cannot hold.
    virtual bool check_for_unsupported_mac_features(const CDB_ATOM_NODE* atom, int mode) = 0;

    // ---- the rules the three families share; `file` names the family's source ----
    void family_get_params(int num_merge_types, int* max_macs_per_dsp_loc, int* num_dsp_locs_per_merge_type,
                           int* merge_mode_per_merge_type, const char* file);
    int family_get_mergeable_mode(const CDB_ATOM_NODE* atom, const char* file);
    int family_new_atom_size(int mode, int old_size, const char* file);
    // Clocks (CV, BR) or clock enables (DK) of the pair.
    bool family_check_or_modify_clocks(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2, int mode, bool check_only,
                                       const char* file);
    bool family_check_or_modify_enables(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2, int mode, bool check_only,
                                        const char* file);
    bool family_check_misc(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, bool compare_clear_type);
    bool family_check_scan_chains(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, int mode);
    bool family_has_unsupported_features(const CDB_ATOM_NODE* atom, bool scan_chains_enabled);
    void family_move_data(std::vector<CDB_ATOM_NODE*>* mac_atoms, bool reset_411_width_when_chained,
                          const char* file);
    void family_set_params(std::vector<CDB_ATOM_NODE*>* mac_atoms, const char* file);
    void family_perform_atom_modifications(std::vector<CDB_ATOM_NODE*>* mac_atoms, int mode,
                                           bool reset_411_width_when_chained, const char* file);
    // ---- end shared family rules ----

    int num_clocks(const CDB_ATOM_NODE* mac) const;
    int num_enables(const CDB_ATOM_NODE* mac) const;

    FITCC_ENV* m_env;
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> m_amu;
    std::unique_ptr<FITCC_RDB_TABLE> m_rdb_table;
    CGA_INTERFACE* m_cga;
    std::unique_ptr<CUT_MAC_UNIFIED_UTIL> m_mac_util;
};

// Largest coefficient select the parameter tables hold (8 coefficients); a
// wider one makes the MAC unmergeable. Not inline: an inline variable the
// library alone defines is a unique symbol, which keeps it from unloading.
constexpr unsigned FDRGN_MAC_MAX_COEF_SELECT_WIDTH = 3;
