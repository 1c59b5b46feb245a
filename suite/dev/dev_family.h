#pragma once
// Device family manager: family traits by family code, from the part
// catalogue's family profiles (suite/data/parts.json) and hand-made parts.
#include "suite/dev/dev.h"

class DEV_FAMILY_MANAGER {
public:
    // Whether the family has the trait; false for a family the catalogue
    // does not know.
    static bool test_trait_of(DEV_FAMILY_ENUM family, int trait);
    static bool test_trait_of(unsigned family, int trait) { return test_trait_of(static_cast<DEV_FAMILY_ENUM>(family), trait); }
    // The family's base family: the current device's for its own family,
    // else the catalogue's; a family the catalogue does not know is its own.
    static DEV_FAMILY_ENUM get_base_family_enum(DEV_FAMILY_ENUM family);
};
