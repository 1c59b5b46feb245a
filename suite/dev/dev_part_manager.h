#pragma once
// The device library's part catalogue queries by part number.
#include "suite/dev/dev_vocabulary.h"

class DEV_PART_MANAGER {
public:
    // Whether the part (a catalogue or hand-made part) has the part trait;
    // false for an unknown part.
    static bool test_part_trait_of(DEV_PART_ENUM part, int trait);
    // Whether the part's device has the device trait; false for an unknown part.
    static bool test_device_trait_of(DEV_PART_ENUM part, int trait);
};
