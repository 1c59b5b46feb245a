#include "suite/fit/rapid_recompile.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace suite {

RAPID_RECOMPILE_STATE& rapid_recompile_state() { return world_slot<RAPID_RECOMPILE_STATE>(); }

}  // namespace suite

RAPID_RECOMPILE_DIRECTOR* RAPID_RECOMPILE_DIRECTOR::instance() { return suite::rapid_recompile_state().director.get(); }

bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow() {
    suite::record("RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow");
    return suite::rapid_recompile_state().place_fixup_flow;
}

bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn() {
    suite::record("RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn");
    return suite::rapid_recompile_state().place_fixup_bsyn;
}

bool RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow() {
    suite::record("RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow");
    return suite::rapid_recompile_state().hold_fixup_flow;
}
