#pragma once
// FDRGN_RETIMER: the stage driver's way into retiming support (depopulation
// into interconnect registers, early retiming, repopulation and merging, the
// restriction report). Until retiming support is built every member prints a
// "not built yet" debug line and succeeds without changing the netlist.
class CDB_RE_ROUTING_MODIFIER;
class CMP_FACADE;
class FITCC_ENV;

class FDRGN_RETIMER {
public:
    // Depopulation of the whole netlist for the retiming flow.
    static bool depopulate_netlist_for_retiming_flow(CMP_FACADE* cmp, FITCC_ENV* env);
    // Forced early depopulation of the registers that must be interconnect
    // registers.
    static bool force_depop_ffs_for_velp(FITCC_ENV* env);
    // The gate in front of the dedicated depopulation of periphery-core
    // transfer registers.
    static bool dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV* env);
    static bool generate_vela_reg_restriction_report(FITCC_ENV* env);
    static bool run_prefit_early_retiming_flow(FITCC_ENV* env);
    // Merging of interconnect registers, right before repopulation.
    static void retimer_merge_velps(FITCC_ENV* env);
    // Repopulation: with all_devices on every device with interconnect
    // registers, else when the setting allows.
    static bool retimer_prep_update_netlist_for_depopulation(bool all_devices, FITCC_ENV* env);
    // ---- periphery-core transfer registers ----
    // Re-creates the core registers of UIB/ESRAM core-to-periphery transfers,
    // routing them with the caller's modifier.
    static void dedicated_repopulate_uib_esram_c2p_core_atoms(FITCC_ENV* env, CDB_RE_ROUTING_MODIFIER& modifier);
    // ---- end periphery-core transfer registers ----
};
