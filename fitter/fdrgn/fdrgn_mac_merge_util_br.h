#pragma once
// DSP merge utility of the BR family. BR: clocks as CV; the clear types must match; a scan-chained pair leaves input 411 without width.
#include "fitter/fdrgn/fdrgn_kdsp_merge_util.h"

class FDRGN_KDSP_MERGE_UTIL_BR : public FDRGN_KDSP_MERGE_UTIL_INTERFACE {
public:
    explicit FDRGN_KDSP_MERGE_UTIL_BR(FITCC_ENV* env) : FDRGN_KDSP_MERGE_UTIL_INTERFACE(env) {}
    ~FDRGN_KDSP_MERGE_UTIL_BR() override = default;

    void get_params_for_family(int num_merge_types, int* max_macs_per_dsp_loc, int* num_dsp_locs_per_merge_type,
                               int* merge_mode_per_merge_type) override;
    int get_mergeable_mode_of_atom(const CDB_ATOM_NODE* atom) override;

protected:
    bool is_valid_mode_for_merging(int mode) override;
    int get_new_atom_size_and_check_old_size(int mode, int old_size) override;
    bool check_or_modify_clock_usage_on_mac(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2, int mode,
                                            bool check_only) override;
    bool check_misc_mac_settings(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, int mode) override;
    bool check_scan_chain_settings(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, int mode) override;
    void perform_atom_modifications(std::vector<CDB_ATOM_NODE*>* mac_atoms, int mode) override;
    // Reads "fdrgn_mac_merge_enable_scanchains" once per process.
    bool check_for_unsupported_mac_features(const CDB_ATOM_NODE* atom, int mode) override;
};
