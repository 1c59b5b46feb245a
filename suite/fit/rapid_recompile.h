#pragma once
// Rapid recompile library: the process's director and the recompile state
// that the RAPID_RECOMPILE_OP flow queries read. Lives in a world slot.
#include <memory>

#include "h/rapid_recompile_sys.h"

namespace suite {

struct RAPID_RECOMPILE_STATE {
    // Null until the library makes one (RAPID_RECOMPILE_DIRECTOR::instance()).
    std::unique_ptr<RAPID_RECOMPILE_DIRECTOR> director;
    bool place_fixup_flow = false;
    bool place_fixup_bsyn = false;
    bool hold_fixup_flow = false;

    RAPID_RECOMPILE_DIRECTOR& make_director() {
        if (!director) director = std::make_unique<RAPID_RECOMPILE_DIRECTOR>();
        return *director;
    }
};

RAPID_RECOMPILE_STATE& rapid_recompile_state();

}  // namespace suite
