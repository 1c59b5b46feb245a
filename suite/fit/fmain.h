#pragma once
// Fitter main library: installation points of the callback objects that the
// host gives it. The library keeps what it is given and owns none of it; each
// installed object is remembered with its ledger entry, so that using one
// that was released is the internal error "stale <TYPE>".
class FSAC_GND_LCELL_MANAGER;
class FSAC_RAM_PACKING_CHECK_BODY;
// Objects of the fitter utility set-up (installed per fitter run).
class CMP_FACADE;
class FITCC_LUT_RAM_UTILITY;
class FITCC_PDC_UTILITY;
class FMAIN_CLKGATE_FANOUT_REWIRER;
class FMAIN_RAM_ENABLE_CONVERSION_UTIL;
class FMAIN_VPR_FACADE;
class FSAC_CLKBUF_FIX_ATOM_NETLIST;
class FSAC_CV_MERGE_RAM_OP_BODY;
class FSAC_DELAY_CHAIN_UTIL_BODY;
class FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY;

class FMAIN_ENV {
public:
    // Installs the RAM packing check (null uninstalls).
    static void set_fmain_ram_packer(FSAC_RAM_PACKING_CHECK_BODY* packer);
    // The installed RAM packing check, or null.
    static FSAC_RAM_PACKING_CHECK_BODY* get_fmain_ram_packer();
    // Installs the ground-cell manager (null uninstalls); journalled like
    // the RAM packing check.
    static void set_fmain_gnd_lcell_manager(FSAC_GND_LCELL_MANAGER* manager);
    // The installed ground-cell manager, or null. Journal
    // "FMAIN_ENV::get_fmain_gnd_lcell_manager()".
    static FSAC_GND_LCELL_MANAGER* get_fmain_gnd_lcell_manager();
    // Whether any callback object is installed (every installation point
    // below and above, the placer facade and the compiler facade included).
    static bool has_allocated_interface_objects();

    // ---- Installation points of the fitter utility set-up ---------------
    // Each setter journals "FMAIN_ENV::<setter>(<TYPE>|null)" and remembers
    // the object's ledger entry; each getter checks it ("stale <TYPE>").
    static void set_cmp_facade(CMP_FACADE* cmp);
    static CMP_FACADE* get_cmp_facade();
    static void set_delay_chain_util(FSAC_DELAY_CHAIN_UTIL_BODY* util);
    static FSAC_DELAY_CHAIN_UTIL_BODY* get_delay_chain_util();
    static void set_fmain_ram_merger(FSAC_CV_MERGE_RAM_OP_BODY* merger);
    static FSAC_CV_MERGE_RAM_OP_BODY* get_fmain_ram_merger();
    static void set_fmain_clkbuf_fix_atom_netlist(FSAC_CLKBUF_FIX_ATOM_NETLIST* fix);
    static FSAC_CLKBUF_FIX_ATOM_NETLIST* get_fmain_clkbuf_fix_atom_netlist();
    static void set_fmain_clkgate_fanout_rewirer(FMAIN_CLKGATE_FANOUT_REWIRER* rewirer);
    static FMAIN_CLKGATE_FANOUT_REWIRER* get_fmain_clkgate_fanout_rewirer();
    static void set_fmain_device_migration_constraints_util(FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY* util);
    static FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY* get_fmain_device_migration_constraints_util();
    static void set_lut_ram_utility(FITCC_LUT_RAM_UTILITY* util);
    static FITCC_LUT_RAM_UTILITY* get_lut_ram_utility();
    static void set_ram_enable_conversion_util(FMAIN_RAM_ENABLE_CONVERSION_UTIL* util);
    static FMAIN_RAM_ENABLE_CONVERSION_UTIL* get_ram_enable_conversion_util();
    static void set_fmain_pdc_utility(FITCC_PDC_UTILITY* util);
    static FITCC_PDC_UTILITY* get_fmain_pdc_utility();

    // The placer facade: set_vpr20k_facade() makes a new one (any facade
    // installed before is dropped from the installation point, not deleted);
    // the caller releases it with delete and then clear_vpr_facade().
    static void set_vpr20k_facade();
    static FMAIN_VPR_FACADE* get_vpr_facade();
    static void clear_vpr_facade();
};
