#pragma once
// Placement-driven DSP merging: pairs MAC atoms that the analytic placement
// put next to each other in one DSP column. The operation collects every DSP
// atom with its early-placement position, constraint box, region and DSP
// chain, groups the atoms that may share a block, pairs neighbours of each
// column, places the pairs on a model of the device's DSP locations, checks
// the model against the device's and the regions' DSP capacity, splits
// pairs again while free locations remain, and has the family merge utility
// rewrite each remaining pair into one atom. Nothing in the fitter builds
// it: a caller constructs it, calls do_transformation once and destroys it.
#include <memory>
#include <set>
#include <vector>

#include "h/ktl_bbox_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NODE;
class DEV_DIE_INFO;
class DYGR_PLACE_INFO;
class FDRGN_KDSP_MERGE_UTIL_INTERFACE;
class FITCC_DESIGN;
class FITCC_ENV;

// One collected DSP atom.
struct FDRGN_MAC_MERGE_NODE {
    bool placed = false;
    int mode = -1;              // mergeable mode; -1: not mergeable
    int index = 0;              // its own place in the node list
    int compatible_group = -1;  // -1: not grouped yet
    int chain_id = -1;          // -1: not in a DSP chain
    int pwb_id = -1;            // region it is confined to; -1: none
    int apl_x = -1;             // DSP column nearest its early-placement x; -1: no position
    int apl_y = -1;             // its early-placement y; -1: no position
    KTL::BBOX<2, int> location_constraint;  // invalid: unconstrained
    CDB_ATOM_NODE* atom = nullptr;
};

// A proposal: two nodes to share a location, or one (second -1) alone.
struct FDRGN_MAC_MERGE_INDEX_PAIR {
    int first = -1;
    int second = -1;
};

// A grid location of a DSP column; only the rows where a DSP block begins
// take atoms.
struct FDRGN_MAC_MERGE_FLOORPLAN_CELL {
    int first = -1;
    int second = -1;
    bool is_dsp_location = false;
};

class FDRGN_MAC_MERGE_PHYSICAL_OP {
public:
    // Reads the settings and the device and builds the floorplan; with
    // fdrgn_force_disable_physical_mac_merge on it reads nothing else.
    explicit FDRGN_MAC_MERGE_PHYSICAL_OP(FITCC_ENV* env);
    ~FDRGN_MAC_MERGE_PHYSICAL_OP();
    FDRGN_MAC_MERGE_PHYSICAL_OP(const FDRGN_MAC_MERGE_PHYSICAL_OP&) = delete;
    FDRGN_MAC_MERGE_PHYSICAL_OP& operator=(const FDRGN_MAC_MERGE_PHYSICAL_OP&) = delete;

    // True when nothing had to be done or every merge was made; false when
    // the DSP atoms cannot be fitted (after the user messages, with nothing
    // merged). Once per object.
    bool do_transformation();

private:
    friend class FDRGN_MAC_MERGE_PHYSICAL_OP_TEST;
    friend class FDRGN_MAC_MERGE_PHYSICAL_OP_BENCH;

    bool merge_enabled();
    void alloc_2d_array_of_dsp_floorplan();
    int find_closest_dsp_column(int x);
    // ---- gathering ----
    bool gather_mac_info();
    bool collect_mac_atoms(KTL_HASH_LITE<int, int>& atom_id_to_index, std::set<int>& pwb_ids);
    bool collect_chain_info(KTL_HASH_LITE<int, int>& atom_id_to_index);
    bool group_compatible_nodes();
    bool compatible(const FDRGN_MAC_MERGE_NODE& a, const FDRGN_MAC_MERGE_NODE& b) const;
    bool sort_groups_by_column();
    // ---- pairing and placement ----
    bool make_mergeable_pairs();
    int find_index_to_skip(const std::vector<int>& dsp_column);
    void pair_within_column(const std::vector<int>& dsp_column);
    void pair_within_column_even_odd_macs(const std::vector<int>& dsp_column, int index_to_skip);
    void sort_merging_pairs();
    int sort_merging_pairs_helper_get_size(const FDRGN_MAC_MERGE_INDEX_PAIR& pair);
    bool trial_placement();
    bool find_placement_for_given_pair(const FDRGN_MAC_MERGE_INDEX_PAIR& pair);
    bool find_placement_for_given_mac(const FDRGN_MAC_MERGE_NODE& node, bool exclusive);
    bool find_placement_in_column(int x, const FDRGN_MAC_MERGE_INDEX_PAIR& pair, bool exclusive);
    bool find_placement_without_apl_info(const FDRGN_MAC_MERGE_INDEX_PAIR& pair, bool exclusive);
    bool is_legal(const FDRGN_MAC_MERGE_NODE& node, int x, int y, bool exclusive) const;
    bool has_bbox_overlap(const KTL::BBOX<2, int>& a, const KTL::BBOX<2, int>& b);
    bool spread_overlap_macs(int& num_dsps_used);
    bool perform_merges();
    // ---- capacity check and nofit messages ----
    bool collect_floating_pwb_bboxes(const std::set<int>& pwb_ids);
    bool check_floorplan(int& num_dsps_used);
    void get_pwb_dsp_capacity(int pwb_id, int& capacity, int& longest_run);
    bool is_dsp_location_in_pwb(int x, int y, int pwb_id) const;
    void print_user_nofit_message();
    // ---- debug ----
    void dump_debug_info_to_file();
    void print_constraints_on_atom_for_debug(const CDB_ATOM_NODE* atom);

    FITCC_ENV* m_env;
    FITCC_DESIGN* m_design = nullptr;
    DEV_DIE_INFO* m_die_info = nullptr;
    DYGR_PLACE_INFO* m_place_info = nullptr;
    std::unique_ptr<FDRGN_KDSP_MERGE_UTIL_INTERFACE> m_mac_util;
    std::vector<std::vector<FDRGN_MAC_MERGE_FLOORPLAN_CELL>> m_dsp_floorplan;  // by x; empty without DSP rows
    std::vector<KTL::BBOX<2, int>> m_dsp_column_bboxes;
    std::vector<std::vector<KTL::BBOX<2, int>>> m_pwb_dsp_bboxes;  // by region id
    std::vector<std::vector<int>> m_compatible_groups;
    std::vector<FDRGN_MAC_MERGE_NODE> m_mac_atom_info;
    std::vector<FDRGN_MAC_MERGE_INDEX_PAIR> m_merging_pairs;
    DEV_ELEMENT_ENUM m_dsp_element = DEV_ELEMENT_DSP;
    bool m_merge_enabled = false;
    int m_num_dsp_locations = 0;
    int m_num_virtual_dsps = 0;
    int m_num_rows = 0;
    int m_num_cols = 0;
    int m_dsp_height = 1;
    int m_num_chains = 0;
    int m_num_grid_locations = 0;
    int m_max_dsps_to_list_in_errors = 10;
    int m_distance_threshold = -1;
    bool m_debug = false;
    bool m_debug_verbose = false;
};
