#include "suite/dev/dev_part_manager.h"

#include "suite/dev/arch.h"

bool DEV_PART_MANAGER::test_part_trait_of(DEV_PART_ENUM part, int trait) {
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    return record != nullptr && record->part_traits.count(trait) != 0;
}

bool DEV_PART_MANAGER::test_device_trait_of(DEV_PART_ENUM part, int trait) {
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    return record != nullptr && record->device_traits.count(trait) != 0;
}
