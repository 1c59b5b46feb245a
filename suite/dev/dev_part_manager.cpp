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
