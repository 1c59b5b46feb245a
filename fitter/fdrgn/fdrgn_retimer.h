#pragma once
// FDRGN_RETIMER: the stage driver's way into retiming support (depopulation
// into interconnect registers, early retiming, repopulation and merging, the
// restriction report).
#include <vector>

#include "h/ktl_hash_set_lite_sys.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING_MODIFIER;
class CMP_FACADE;
class FITCC_DESIGN;
class FITCC_ENV;

class FDRGN_RETIMER {
public:
    // Depopulation of the whole netlist for the retiming flow.
    static bool depopulate_netlist_for_retiming_flow(CMP_FACADE* cmp, FITCC_ENV* env);
    // Forced early depopulation of the registers that must be interconnect
    // registers: the registers in front of LUT-RAM port-A data inputs and
    // those with the user's assignment. False when such a user register has
    // a non-global clock (an error each) or the library fails.
    static bool force_depop_ffs_for_velp(FITCC_ENV* env);
    // The logic cell "<register>~FITTER_INSERTED" with a constant 6-input
    // mask (all ones for one) that takes the place of the register's tied
    // data input.
    static CDB_ATOM_NODE* insert_constant_lut(FITCC_ENV* env, CDB_ATOM_NODE* ff, bool one);
    // The registers the retiming library would depopulate (the facade is
    // not used); true without a call when the run has no retiming.
    static bool collect_candidate_list(CMP_FACADE* cmp, FITCC_ENV* env, std::vector<CDB_ATOM_NODE*>* candidates);
    // The gate in front of the dedicated depopulation of periphery-core
    // transfer registers.
    static bool dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV* env);
    // The interconnect-register restriction table, filled by the retiming
    // library and added to the current folder of the compilation report;
    // only with timing analysis on and depopulation (or rfpar, or the
    // statistics setting) on. Always true.
    static bool generate_vela_reg_restriction_report(FITCC_ENV* env);
    // ---- early retiming ----
    using ITERM_SET = KTL_HASH_SET_LITE<const CDB_ATOM_ITERM*>;
    // Early retiming ahead of placement as the device and settings allow,
    // with the rule advisor's timing-netlist rebuild; the result of
    // run_early_retiming_flow.
    static bool run_prefit_early_retiming_flow(FITCC_ENV* env);
    // The CE/ACLR work-around (hack), register duplication (dup) and the
    // retiming library's early retiming (run) around one timing utility;
    // `rebuilt` says whether the timing utility was made anew. False only
    // when the library's retiming failed.
    static bool run_early_retiming_flow(FITCC_ENV* env, const ITERM_SET& set_a, const ITERM_SET& set_b,
                                        bool& rebuilt, bool run, bool hack, bool dup);
    // Hands retimed atoms to the fitter design.
    static void update_atoms_after_early_retime(FITCC_DESIGN* design, std::vector<CDB_ATOM_NODE*>& atoms, bool flag);
    // The CE/ACLR work-around: detaches every register's clock-enable and
    // asynchronous-clear input (fit_hack_ce_aclr_delete_iterms: and destroys
    // the terminal); fit_hack_ce_aclr_gobble: then deletes the logic cells
    // left driving nothing, pass by pass.
    static void remove_register_ce_aclr(FITCC_ENV* env);
    // Detaches one input terminal; its source cell goes on `dangling` when
    // it drives nothing any more.
    static void detach_iterm(FITCC_ENV* env, CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* iterm,
                             std::vector<CDB_ATOM_NODE*>& dangling);
    // Deletes the listed cells the atom-modification rules allow, then the
    // cells that drove only them, until none is left.
    static void delete_dangling_luts(FITCC_ENV* env, std::vector<CDB_ATOM_NODE*>& dangling);
    // ---- end early retiming ----
    // Merging of interconnect registers, right before repopulation.
    static void retimer_merge_velps(FITCC_ENV* env);
    // Repopulation: with all_devices on every device with interconnect
    // registers, else when the setting allows.
    static bool retimer_prep_update_netlist_for_depopulation(bool all_devices, FITCC_ENV* env);
    // ---- register duplication ----
    // Register duplication ahead of retiming over the environment's netlist
    // (FDRGN_DUP_REG_FOR_RETIMING).
    static void dup_regs_for_retiming(FITCC_ENV* env);
    // ---- end register duplication ----
    // ---- periphery-core transfer registers ----
    // Re-creates the core registers of UIB/ESRAM core-to-periphery transfers,
    // routing them with the caller's modifier.
    static void dedicated_repopulate_uib_esram_c2p_core_atoms(FITCC_ENV* env, CDB_RE_ROUTING_MODIFIER& modifier);
    // ---- end periphery-core transfer registers ----
};
