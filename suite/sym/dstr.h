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

// ---- I/O current strengths ----
// Current strengths by name, any case: "2mA", "4mA", "6mA", "8mA", "10mA",
// "12mA", "16mA" (values 1..7), "Minimum Current" (8), "Maximum Current"
// (9). The getter gives DEV_CURRENT_STRENGTH_INVALID for another text; the
// user string is the name ("" for another value).
bool dstr_exists_dev_current_strength_enum_by_string(const char* name);
DEV_CURRENT_STRENGTH_ENUM dstr_get_dev_current_strength_enum_by_string(const char* name);
const char* dstr_get_user_string(DEV_CURRENT_STRENGTH_ENUM strength);
// ---- end I/O current strengths ----
