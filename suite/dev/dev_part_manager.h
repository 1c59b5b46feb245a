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
    // Whether the part's device has the device trait; false for an unknown part.
    static bool test_device_trait_of(DEV_PART_ENUM part, int trait);
    // ---- delay chains ----
    // The base device of a device; DEV_DEVICE_INVALID where it has none. A
    // catalogue device's is its family's PLL delay-chain table device, else
    // the catalogue's base device when that is another; of the table's
    // devices, 647 has base device 643 and 686 has 684.
    static DEV_DEVICE_ENUM get_base_device_of(DEV_DEVICE_ENUM device);
    // ---- end delay chains ----
};
