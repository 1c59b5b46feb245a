// Temporary stand-in definitions of ftcl_delay_pending.h and of two device
// queries; they go when the branches building them are merged.
#include "fitter/ftcl/ftcl_delay_pending.h"

#include <memory>
#include <string>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"

std::string describe_routing_element(const DYGR_ROUTE_INFO& route, DEV_GID gid) {
    return route.get_name(gid);
}

// A target is a block pin whose port name starts with "leim". Searching backwards from position 0
// tests the prefix alone, so "leim" further into the name does not match.
bool route_element_is_target(const DYGR_ROUTE_INFO& route, DEV_GID gid) {
    DEV_GID block;
    int type;
    std::string name;
    return route.get_port_info(gid, &block, &type, &name) && name.rfind("leim", 0) == 0;
}

bool route_element_port_owner(const DYGR_ROUTE_INFO& route, const DYGR_ROUTE_ELEMENT& element,
                              DEV_ELEMENT_ENUM owner_kind, std::string* name) {
    DEV_GID block;
    int type;
    const DEV_GID gid = route.get_global_id(element.get_node_id());
    // The name goes straight into the caller's string before the owner's kind is tested, so it
    // counts only when the answer is true.
    if (!route.get_port_info(gid, &block, &type, name)) return false;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr && device->get_die_info()->get_dygr_die_info()->get_place_info()->get_element(block) == owner_kind;
}

const DBCM_DEVICE* U2B2_DEVICE_LOADER::load_bcm_device(DEV_PART_ENUM part) {
    // Keeps each wrapper until the process ends, so callers get a pointer they must not delete.
    // Growth of the vector moves the unique_ptrs and not the devices, so earlier pointers stay
    // valid. A repeated part is not looked up but gets a new entry.
    static std::vector<std::unique_ptr<DBCM_DEVICE>> devices;
    DEV_DEVICE* d = DMGR_UTILITY::create_device(part);
    if (d == nullptr) return nullptr;
    devices.push_back(std::make_unique<DBCM_DEVICE>(d));
    return devices.back().get();
}
U2B2_DEVICE_LOADER* u2b2_device_loader() {
    static U2B2_DEVICE_LOADER loader;
    return &loader;
}

DEV_SPEED_ENUM DEV_PART_MANAGER::get_speed_of(DEV_PART_ENUM part) {
    const DEV_PART_RECORD* r = suite::dev_find_part(part);
    return r ? static_cast<DEV_SPEED_ENUM>(r->speed_grade) : DEV_SPEED_INVALID;
}

std::string DMGR_UTILITY::get_speed_grade_timing_model_string(int, DEV_TIMING_MODEL_ENUM corner, DEV_SPEED_ENUM speed,
                                                              bool) {
    const DEV_DEVICE* device = get_current_device();
    if (device == nullptr || corner == DEV_TIMING_MODEL_INVALID) return "";
    const auto& models = device->get_basic_info()->get_timing_models();
    // Corners count from 1 here: with two models, corner 2 reads models[1] and corner 3 gives an
    // empty text.
    if (corner > models.size()) return "";
    const DEV_TIMING_MODEL_INFO& m = models[corner - 1];
    // Speed 2 with a model of type 1 starts the text with "2_FAST_"; any other type gives
    // "2_SLOW_".
    std::string text = std::to_string(static_cast<int>(speed)) + (m.type == 1 ? "_FAST_" : "_SLOW_") +
                       std::to_string(m.mv) + "MV_" + std::to_string(m.temperature) + "C";
    return text;
}
