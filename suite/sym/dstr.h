#pragma once
// Device-string library: names of parts, families, devices, speed grades and
// physical implementations, and parts and families by name. Parts come from
// the part catalogue (suite/data/parts.json) and the test API's hand-made
// parts. Unknown values give "".
#include "suite/dev/dev_vocabulary.h"

DEV_PART_ENUM dstr_get_dev_part_enum_by_string(const char* name);
bool dstr_is_valid_dev_part_enum(DEV_PART_ENUM part);
DEV_FAMILY_ENUM dstr_get_dev_family_enum_by_string(const char* name);
// "6" (or "C6", "I6") names speed grade 6.
DEV_SPEED_ENUM dstr_get_dev_speed_enum_by_string(const char* name);

const char* dstr_get_user_string(DEV_PART_ENUM part);
const char* dstr_get_user_string(DEV_FAMILY_ENUM family);
const char* dstr_get_debug_string(DEV_PART_ENUM part);
const char* dstr_get_debug_string(DEV_FAMILY_ENUM family);
const char* dstr_get_debug_string(DEV_DEVICE_ENUM device);
const char* dstr_get_debug_string(DEV_SPEED_ENUM speed);
const char* dstr_get_debug_string(DEV_PHYS_IMPL_ENUM phys_impl);
