/*
 * Hands out the current world's single early-retime stage object and journals each call;
 * initialize and finalize change no state, and the ok flag is only recorded.
 */
#include "suite/fit/ffv.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace FITTER::FFV {

PLAN_EARLY_RETIME_STAGE* PLAN_EARLY_RETIME_STAGE::get_instance() {
    suite::record("FITTER::FFV::PLAN_EARLY_RETIME_STAGE::get_instance");
    return &suite::world_slot<PLAN_EARLY_RETIME_STAGE>();
}

void PLAN_EARLY_RETIME_STAGE::initialize() { suite::record("FITTER::FFV::PLAN_EARLY_RETIME_STAGE::initialize"); }

void PLAN_EARLY_RETIME_STAGE::finalize(bool ok) {
    suite::record("FITTER::FFV::PLAN_EARLY_RETIME_STAGE::finalize", ok);
}

}  // namespace FITTER::FFV
