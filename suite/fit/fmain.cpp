/*
 * Holds one slot per callback object in a per-world FMAIN_STATE and gives FMAIN_ENV its setters
 * and getters over them. A setter goes through set(), which gets the journal name and the type
 * name as text; a getter goes through get(). The first two objects have hand-written pairs, the
 * next nine share a macro, and the placer facade differs because it is created here with new while
 * its release is left to the caller.
 */
#include "suite/fit/fmain.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/fit/fmain_vpr.h"

namespace {

struct FMAIN_STATE {
    suite::INSTALLED<FSAC_RAM_PACKING_CHECK_BODY> ram_packer;
    suite::INSTALLED<FSAC_GND_LCELL_MANAGER> gnd_lcell_manager;

    suite::INSTALLED<CMP_FACADE> cmp;
    suite::INSTALLED<FSAC_DELAY_CHAIN_UTIL_BODY> delay_chain;
    suite::INSTALLED<FSAC_CV_MERGE_RAM_OP_BODY> ram_merger;
    suite::INSTALLED<FSAC_CLKBUF_FIX_ATOM_NETLIST> clkbuf_fix;
    suite::INSTALLED<FMAIN_CLKGATE_FANOUT_REWIRER> clkgate_rewirer;
    suite::INSTALLED<FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY> migration;
    suite::INSTALLED<FITCC_LUT_RAM_UTILITY> lut_ram;
    suite::INSTALLED<FMAIN_RAM_ENABLE_CONVERSION_UTIL> ram_enable;
    suite::INSTALLED<FITCC_PDC_UTILITY> pdc;
    suite::INSTALLED<FMAIN_VPR_FACADE> vpr_facade;
};

FMAIN_STATE& state() { return suite::world_slot<FMAIN_STATE>(); }

}  // namespace

void FMAIN_ENV::set_fmain_ram_packer(FSAC_RAM_PACKING_CHECK_BODY* packer) {
    state().ram_packer.set("FMAIN_ENV::set_fmain_ram_packer", "FSAC_RAM_PACKING_CHECK_BODY", packer);
}

FSAC_RAM_PACKING_CHECK_BODY* FMAIN_ENV::get_fmain_ram_packer() { return state().ram_packer.get(); }

void FMAIN_ENV::set_fmain_gnd_lcell_manager(FSAC_GND_LCELL_MANAGER* manager) {
    state().gnd_lcell_manager.set("FMAIN_ENV::set_fmain_gnd_lcell_manager", "FSAC_GND_LCELL_MANAGER", manager);
}

FSAC_GND_LCELL_MANAGER* FMAIN_ENV::get_fmain_gnd_lcell_manager() {
    // This getter makes its own journal entry, so an extra call shows up in the journal.
    suite::record("FMAIN_ENV::get_fmain_gnd_lcell_manager");
    return state().gnd_lcell_manager.get();
}

bool FMAIN_ENV::has_allocated_interface_objects() {
    // Reads the raw pointers instead of calling get(), so the stale check is not made and a slot
    // still holding a released object counts as installed. A new slot has to be added to this
    // chain by hand.
    const FMAIN_STATE& st = state();
    return st.ram_packer.object || st.gnd_lcell_manager.object || st.cmp.object || st.delay_chain.object ||
           st.ram_merger.object || st.clkbuf_fix.object || st.clkgate_rewirer.object || st.migration.object ||
           st.lut_ram.object || st.ram_enable.object || st.pdc.object || st.vpr_facade.object;
}

// Expands to a setter and getter definition, which is why the uses take no semicolon. #SETTER
// turns the name into text: set_cmp_facade is journalled as FMAIN_ENV::set_cmp_facade, so renaming
// a setter also changes the journal.
#define FMAIN_INSTALLATION_POINT(SETTER, GETTER, MEMBER, TYPE, NAME)                  \
    void FMAIN_ENV::SETTER(TYPE* o) { state().MEMBER.set("FMAIN_ENV::" #SETTER, NAME, o); } \
    TYPE* FMAIN_ENV::GETTER() { return state().MEMBER.get(); }

FMAIN_INSTALLATION_POINT(set_cmp_facade, get_cmp_facade, cmp, CMP_FACADE, "CMP_FACADE")
FMAIN_INSTALLATION_POINT(set_delay_chain_util, get_delay_chain_util, delay_chain, FSAC_DELAY_CHAIN_UTIL_BODY,
                         "FSAC_DELAY_CHAIN_UTIL_BODY")
FMAIN_INSTALLATION_POINT(set_fmain_ram_merger, get_fmain_ram_merger, ram_merger, FSAC_CV_MERGE_RAM_OP_BODY,
                         "FSAC_CV_MERGE_RAM_OP_BODY")
FMAIN_INSTALLATION_POINT(set_fmain_clkbuf_fix_atom_netlist, get_fmain_clkbuf_fix_atom_netlist, clkbuf_fix,
                         FSAC_CLKBUF_FIX_ATOM_NETLIST, "FSAC_CLKBUF_FIX_ATOM_NETLIST")
FMAIN_INSTALLATION_POINT(set_fmain_clkgate_fanout_rewirer, get_fmain_clkgate_fanout_rewirer, clkgate_rewirer,
                         FMAIN_CLKGATE_FANOUT_REWIRER, "FMAIN_CLKGATE_FANOUT_REWIRER")
FMAIN_INSTALLATION_POINT(set_fmain_device_migration_constraints_util, get_fmain_device_migration_constraints_util,
                         migration, FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY, "FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY")
FMAIN_INSTALLATION_POINT(set_lut_ram_utility, get_lut_ram_utility, lut_ram, FITCC_LUT_RAM_UTILITY,
                         "FITCC_LUT_RAM_UTILITY")
FMAIN_INSTALLATION_POINT(set_ram_enable_conversion_util, get_ram_enable_conversion_util, ram_enable,
                         FMAIN_RAM_ENABLE_CONVERSION_UTIL, "FMAIN_RAM_ENABLE_CONVERSION_UTIL")
FMAIN_INSTALLATION_POINT(set_fmain_pdc_utility, get_fmain_pdc_utility, pdc, FITCC_PDC_UTILITY, "FITCC_PDC_UTILITY")

#undef FMAIN_INSTALLATION_POINT

void FMAIN_ENV::set_vpr20k_facade() {
    // The slot does not own the facade, so a caller that still has to delete an earlier one must
    // fetch it before this call.
    state().vpr_facade.set("FMAIN_ENV::set_vpr20k_facade", "FMAIN_VPR_FACADE", new FMAIN_VPR_FACADE());
}

FMAIN_VPR_FACADE* FMAIN_ENV::get_vpr_facade() { return state().vpr_facade.get(); }

void FMAIN_ENV::clear_vpr_facade() {
    FMAIN_STATE& st = state();
    // Nothing is deleted here. Pointer and ledger reference are emptied together, so that
    // get_vpr_facade returns null instead of checking a facade that is already gone.
    st.vpr_facade.object = nullptr;
    st.vpr_facade.ref = {};
    suite::record("FMAIN_ENV::clear_vpr_facade");
}
