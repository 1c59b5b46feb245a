#pragma once
// Merging of small MAC atoms into shared DSP locations before placement. The
// operation places every DSP atom on a model of the device's DSP locations
// (first fit, most constrained first), lets MACs of one logical group share
// a location, checks the model against the device's and the regions' DSP
// capacity and the longest DSP chain, spreads shared MACs out again while
// free locations remain, and has the family merge utility rewrite each
// remaining pair into one atom. In estimate-only mode it answers how many
// DSP locations a list of atoms needs.
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "fitter/fdrgn/fdrgn_mac_merge_shared.h"
#include "h/ktl_bbox_sys.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NODE;
class DEV_DIE_INFO;
class DYGR_PLACE_INFO;
class FDRGN_KDSP_MERGE_UTIL_INTERFACE;
class FITCC_DESIGN;
class FITCC_ENV;

// One gathered DSP atom.
struct FDRGN_MAC_MERGE_MAC_INFO {
    bool has_been_placed = false;
    int mode = -1;           // mergeable mode; -1: not mergeable
    int logical_group = -1;  // MACs that may share locations
    int chain_id = -1;       // DSP chain; -1: none
    int pwb_id = -1;         // region the atom is confined to; -1: none
    KTL::BBOX<2, int> location_constraint;  // empty: unconstrained
    CDB_ATOM_NODE* atom = nullptr;
};

// One DSP location of the model: slot 0 holds its first MAC, slots 1 and 2
// MACs sharing it.
struct FDRGN_MAC_TRIO {
    FDRGN_MAC_MERGE_MAC_INFO* macs[3] = {nullptr, nullptr, nullptr};
};

class FDRGN_MAC_MERGE_OP {
public:
    // Internal errors "m_env != nullptr", "m_design != nullptr",
    // "m_die_info != nullptr", "m_place_info != nullptr" and "unsupported
    // family" (base family codes 28, 48, 15 and 50 have merge rules).
    FDRGN_MAC_MERGE_OP(FITCC_ENV* env, bool estimate_only);
    ~FDRGN_MAC_MERGE_OP();
    FDRGN_MAC_MERGE_OP(const FDRGN_MAC_MERGE_OP&) = delete;
    FDRGN_MAC_MERGE_OP& operator=(const FDRGN_MAC_MERGE_OP&) = delete;

    // DSP locations the listed atoms need when mergeable MACs are paired
    // greedily (no floorplan, constraints or regions); atoms that are not
    // DSP atoms are skipped. Only on an estimate-only operation; the list
    // must be neither null nor empty.
    std::uint64_t estimate_min_macs_required(const std::list<CDB_ATOM_NODE*>* atom_list);
    // Merges the design's MAC atoms; false when they do not fit the device
    // (after the user messages, with nothing merged). Not on an
    // estimate-only operation.
    bool work();

private:
    friend class FDRGN_MAC_MERGE_OP_TEST;
    friend class FDRGN_MAC_MERGE_OP_BENCH;

    // ---- gathering and merging ----
    // Collection, chains, then logical groups and the sort.
    bool gather_mac_info();
    void collect_macs_and_chains();
    void group_and_sort_macs();
    static bool mac_info_sort(const FDRGN_MAC_MERGE_MAC_INFO* a, const FDRGN_MAC_MERGE_MAC_INFO* b);
    bool perform_merges();
    int merge_type_of(int mode) const;
    // ---- floorplan and placement ----
    FDRGN_MAC_TRIO*** alloc_2d_array_of_dsp_floorplan();
    void destroy_2d_array_of_dsp_floorplan(FDRGN_MAC_TRIO*** floorplan);
    bool find_placement_for_given_mac(FDRGN_MAC_MERGE_MAC_INFO* mac, bool allow_shared);
    bool place_mac_at_xy_location_if_legal(FDRGN_MAC_MERGE_MAC_INFO* mac, int x, int y);
    bool spread_macs(int num_dsp_locations_used);
    void print_constraints_on_atom_for_debug(const CDB_ATOM_NODE* atom);
    // ---- capacity check and nofit messages ----
    bool check_floorplan(int* num_dsp_locations_used);
    void get_pwb_dsp_boxes(const std::set<int>& pwb_ids);
    void get_pwb_dsp_capacity(int pwb_id, int& capacity, int& longest_run);
    bool is_dsp_location_in_pwb(int x, int y, int pwb_id) const;
    void print_user_nofit_message();
    // ---- debug dumps ----
    void dump_debug_info_to_file();

    FITCC_ENV* m_env;
    FITCC_DESIGN* m_design = nullptr;
    DEV_DIE_INFO* m_die_info = nullptr;
    DYGR_PLACE_INFO* m_place_info = nullptr;
    std::unique_ptr<FDRGN_KDSP_MERGE_UTIL_INTERFACE> m_mac_util;
    FDRGN_MAC_TRIO*** m_dsp_floorplan = nullptr;
    std::vector<KTL::BBOX<2, int>> m_dsp_column_bboxes;
    std::vector<std::vector<KTL::BBOX<2, int>>> m_pwb_dsp_bboxes;
    std::vector<FDRGN_MAC_MERGE_MAC_INFO*> m_mac_infos;
    DEV_ELEMENT_ENUM m_dsp_element = DEV_ELEMENT_DSP;
    int m_num_dsp_locations = 0;
    int m_num_virtual_dsps = 0;
    int m_num_rows = 0;
    int m_num_cols = 0;
    int m_dsp_height = 1;
    int m_num_chains = 0;
    int m_address_register_row = -1;
    bool m_estimate_only;
    bool m_debug = false;

    // Process-wide, rewritten (with the same values) by every construction.
    static int s_max_dsps_to_list_in_errors;
    static int max_macs_per_dsp_loc[3];
    static int num_dsp_locs_per_merge_type[3];
    static int merge_mode_per_merge_type[3];
};
