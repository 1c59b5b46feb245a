#include "suite/fit/fmain.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace {

struct FMAIN_STATE {
    FSAC_RAM_PACKING_CHECK_BODY* ram_packer = nullptr;
    suite::LEDGER_REF ram_packer_ref;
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

bool FMAIN_ENV::has_allocated_interface_objects() { return state().ram_packer != nullptr; }
