#pragma once
// The device library's part catalogue queries by part number.
#include "suite/dev/dev_vocabulary.h"

class DEV_PART_MANAGER {
public:
    // Whether the part (a catalogue or hand-made part) has the part trait;
    // false for an unknown part.
    static bool test_part_trait_of(DEV_PART_ENUM part, int trait);
    // The part's speed grade; DEV_SPEED_INVALID for an unknown part.
    static DEV_SPEED_ENUM get_speed_of(DEV_PART_ENUM part);
};
