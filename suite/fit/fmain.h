#pragma once
// Fitter main library: installation points of the callback objects that the
// host gives it. The library keeps what it is given and owns none of it; each
// installed object is remembered with its ledger entry, so that using one
// that was released is the internal error "stale <TYPE>".
class FSAC_GND_LCELL_MANAGER;
class FSAC_RAM_PACKING_CHECK_BODY;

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
    // Whether any callback object is installed.
    static bool has_allocated_interface_objects();
};
