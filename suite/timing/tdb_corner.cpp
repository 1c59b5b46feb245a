#include "suite/timing/tdb_corner.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"

TDB_CORNER_MANAGER* TDB_CORNER_MANAGER::get() { return &suite::world_slot<TDB_CORNER_MANAGER>(); }

std::vector<TDB_TIMING_MODEL> TDB_CORNER_MANAGER::get_loaded_timing_models() const {
    suite::record("TDB_CORNER_MANAGER::get_loaded_timing_models");
    std::vector<TDB_TIMING_MODEL> models;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return models;
    for (const DEV_TIMING_MODEL_INFO& info : device->get_basic_info()->get_timing_models())
        models.push_back(TDB_TIMING_MODEL{info.type, info.speed, info.mv, info.temperature});
    return models;
}
