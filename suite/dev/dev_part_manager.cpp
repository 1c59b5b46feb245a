/*
 * Answers part and device queries straight from part records, without needing a current device. An
 * unknown part gives false or the invalid value, so callers cannot tell it from a part lacking the
 * trait.
 */
#include "suite/dev/dev_part_manager.h"

#include "suite/dev/arch.h"

bool DEV_PART_MANAGER::test_part_trait_of(DEV_PART_ENUM part, int trait) {
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    return record != nullptr && record->part_traits.count(trait) != 0;
}

DEV_SPEED_ENUM DEV_PART_MANAGER::get_speed_of(DEV_PART_ENUM part) {
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    return record != nullptr ? static_cast<DEV_SPEED_ENUM>(record->speed_grade) : DEV_SPEED_INVALID;
}

bool DEV_PART_MANAGER::test_device_trait_of(DEV_PART_ENUM part, int trait) {
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    return record != nullptr && record->device_traits.count(trait) != 0;
}

DEV_DEVICE_ENUM DEV_PART_MANAGER::get_base_device_of(DEV_DEVICE_ENUM device) {
    // The first record of the device decides, even when its answer is DEV_DEVICE_INVALID. The
    // switch below is therefore reached only by devices with no record among the file parts.
    for (const DEV_PART_RECORD& record : suite::dev_file_parts()) {
        if (record.device != device) continue;
        if (record.pll_table_device != DEV_DEVICE_INVALID) return record.pll_table_device;
        // A record naming the device as its own base counts as having none.
        return record.base_device != device ? record.base_device : DEV_DEVICE_INVALID;
    }
    switch (static_cast<int>(device)) {
    case 647: return static_cast<DEV_DEVICE_ENUM>(643);
    case 686: return static_cast<DEV_DEVICE_ENUM>(684);
    default: return DEV_DEVICE_INVALID;
    }
}
