#include "suite/timing/pti.h"

#include <memory>

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace {
struct PTI_DEM_SLOT {
    std::unique_ptr<PTI_DEM> manager;
};
}  // namespace

PTI_DEM* PTI_DEM::get_instance() {
    PTI_DEM_SLOT& slot = suite::world_slot<PTI_DEM_SLOT>();
    if (!slot.manager) {
        slot.manager = std::make_unique<PTI_DEM>();
        suite::record("PTI_DEM::get_instance");
    }
    return slot.manager.get();
}

void PTI_DEM::shutdown() {
    suite::record("PTI_DEM::shutdown");
    if (PTI_DEM_SLOT* slot = suite::world().find<PTI_DEM_SLOT>()) slot->manager.reset();
}
