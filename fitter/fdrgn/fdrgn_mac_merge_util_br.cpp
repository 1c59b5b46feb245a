/*
 * Supplies the BR answers to the questions the merge utility interface asks about DSP atoms.
 * Nearly all overrides pass straight to family_ helpers, adding the fixed flags of this family
 * and, for several of them, this file's name. What is decided here is the single mergeable mode
 * and whether scan chains are allowed.
 */
#include "fitter/fdrgn/fdrgn_mac_merge_util_br.h"

#include "suite/cfg/cfg.h"

namespace {
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_mac_merge_util_br";
}  // namespace

void FDRGN_KDSP_MERGE_UTIL_BR::get_params_for_family(int num_merge_types, int* max_macs_per_dsp_loc,
                                                     int* num_dsp_locs_per_merge_type,
                                                     int* merge_mode_per_merge_type) {
    family_get_params(num_merge_types, max_macs_per_dsp_loc, num_dsp_locs_per_merge_type, merge_mode_per_merge_type,
                      SOURCE_FILE);
}

int FDRGN_KDSP_MERGE_UTIL_BR::get_mergeable_mode_of_atom(const CDB_ATOM_NODE* atom) {
    return family_get_mergeable_mode(atom, SOURCE_FILE);
}

bool FDRGN_KDSP_MERGE_UTIL_BR::is_valid_mode_for_merging(int mode) {
    // Any other mode, including other 18x18 variants, is refused for merging.
    return mode == static_cast<int>(FDRGN_MAC_MODE_M18X18_FULL);
}

int FDRGN_KDSP_MERGE_UTIL_BR::get_new_atom_size_and_check_old_size(int mode, int old_size) {
    return family_new_atom_size(mode, old_size, SOURCE_FILE);
}

bool FDRGN_KDSP_MERGE_UTIL_BR::check_or_modify_clock_usage_on_mac(CDB_ATOM_NODE* mac1, CDB_ATOM_NODE* mac2, int mode,
                                                                  bool check_only) {
    return family_check_or_modify_clocks(mac1, mac2, mode, check_only, SOURCE_FILE);
}

bool FDRGN_KDSP_MERGE_UTIL_BR::check_misc_mac_settings(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2, int) {
    // The mode is left unnamed because it has no influence on this check.
    return family_check_misc(mac1, mac2, true);
}

bool FDRGN_KDSP_MERGE_UTIL_BR::check_scan_chain_settings(const CDB_ATOM_NODE* mac1, const CDB_ATOM_NODE* mac2,
                                                         int mode) {
    return family_check_scan_chains(mac1, mac2, mode);
}

void FDRGN_KDSP_MERGE_UTIL_BR::perform_atom_modifications(std::vector<CDB_ATOM_NODE*>* mac_atoms, int mode) {
    family_perform_atom_modifications(mac_atoms, mode, true, SOURCE_FILE);
}

bool FDRGN_KDSP_MERGE_UTIL_BR::check_for_unsupported_mac_features(const CDB_ATOM_NODE* atom, int) {
    // The static is filled on the first call, so a later change of the setting has no effect in
    // the same process.
    static const bool scan_chains_enabled = cfg_is_on("fdrgn_mac_merge_enable_scanchains", true);
    // The helper reports that something unsupported was found, whereas this method returns true
    // when the atom may go on, hence the negation.
    return !family_has_unsupported_features(atom, scan_chains_enabled);
}
