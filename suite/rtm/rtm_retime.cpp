#include "suite/rtm/rtm_retime.h"

#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/rtm/rtm.h"
#include "suite/base/world.h"
#include "suite/rtm/rtm_config.h"

namespace suite {

std::vector<TDB_TIMING_MODEL> rtm_timing_models(RTM_ENV* env) {
    const RTM_CONFIG& config = world_slot<RTM_CONFIG>();
    if (config.timing_models) return *config.timing_models;
    std::vector<TDB_TIMING_MODEL> out;
    CMP_FACADE* cmp = env->get_cmp();
    DEV_DEVICE* device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    if (device == nullptr) return out;
    for (const DEV_TIMING_MODEL_INFO& m : device->get_basic_info()->get_timing_models())
        out.push_back(TDB_TIMING_MODEL{m.type, m.speed, m.mv, m.temperature});
    return out;
}

bool rtm_retime(RTM_ENV* env) {
    (void)env;
    return true;
}

}  // namespace suite
