#pragma once
// Assignments that fitx_apply_atom_settings turns into atom parameters: per
// value kind, assignment variable -> parameter number of the atom parameter
// store, applied in variable order (bool, then int, then enumeration).
#include <cstdint>
#include <map>

#include "suite/hdb/acf.h"

struct FITX_ATOM_SETTING_TABLES {
    std::map<ACF_VARIABLE_TYPE_ENUM, std::uint32_t> bool_table;
    std::map<ACF_VARIABLE_TYPE_ENUM, std::uint32_t> int_table;
    std::map<ACF_VARIABLE_TYPE_ENUM, std::uint32_t> enum_table;
};

// Built while the library loads.
const FITX_ATOM_SETTING_TABLES& fitx_atom_setting_tables();
