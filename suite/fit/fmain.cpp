#include "suite/fit/fmain.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace {

struct FMAIN_STATE {
    FSAC_RAM_PACKING_CHECK_BODY* ram_packer = nullptr;
    suite::LEDGER_REF ram_packer_ref;
    FSAC_GND_LCELL_MANAGER* gnd_lcell_manager = nullptr;
    suite::LEDGER_REF gnd_lcell_manager_ref;
};

FMAIN_STATE& state() { return suite::world_slot<FMAIN_STATE>(); }

}  // namespace

void FMAIN_ENV::set_fmain_ram_packer(FSAC_RAM_PACKING_CHECK_BODY* packer) {
    FMAIN_STATE& st = state();
    st.ram_packer = packer;
    st.ram_packer_ref = suite::ledger_ref(packer);
    suite::record("FMAIN_ENV::set_fmain_ram_packer", packer ? "FSAC_RAM_PACKING_CHECK_BODY" : "null");
}

FSAC_RAM_PACKING_CHECK_BODY* FMAIN_ENV::get_fmain_ram_packer() {
    FMAIN_STATE& st = state();
    if (st.ram_packer) suite::ledger_check(st.ram_packer_ref);
    return st.ram_packer;
}

void FMAIN_ENV::set_fmain_gnd_lcell_manager(FSAC_GND_LCELL_MANAGER* manager) {
    FMAIN_STATE& st = state();
    st.gnd_lcell_manager = manager;
    st.gnd_lcell_manager_ref = suite::ledger_ref(manager);
    suite::record("FMAIN_ENV::set_fmain_gnd_lcell_manager", manager ? "FSAC_GND_LCELL_MANAGER" : "null");
}

FSAC_GND_LCELL_MANAGER* FMAIN_ENV::get_fmain_gnd_lcell_manager() {
    suite::record("FMAIN_ENV::get_fmain_gnd_lcell_manager");
    FMAIN_STATE& st = state();
    if (st.gnd_lcell_manager) suite::ledger_check(st.gnd_lcell_manager_ref);
    return st.gnd_lcell_manager;
}

bool FMAIN_ENV::has_allocated_interface_objects() {
    const FMAIN_STATE& st = state();
    return st.ram_packer != nullptr || st.gnd_lcell_manager != nullptr;
}
