#pragma once
// Architecture generator: the part catalogue (suite/data/parts.json), the
// architecture descriptions (suite/data/arch/<arch>.json) and the one-pass
// generation of a device from them.
//
// The data directory is the setting suite_data_dir, else the build's
// suite/data. Catalogue and architectures are read once per directory and
// kept for the process: they are input files, not state.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "suite/dev/dev_vocabulary.h"

struct DEV_DEVICE_DATA;

// A timing corner of a part: {type 0 slow, 1 fast, 2 fastest slow,
// 3 typical; speed (1..3 slow, 47 MIN fast); mV; degrees C}, with the
// scale applied to the architecture's delays of that kind of corner.
struct DEV_TIMING_MODEL_INFO {
    int type = 0;
    int speed = 1;
    int mv = 900;
    int temperature = 100;
    double scale = 1.0;
    // Analysed for hold only ("hold_only" in parts.json).
    bool hold_only = false;
    // "<speed>_<slow|fast>_<mv>mv_<t>c" ("MIN" for speed 47).
    std::string debug_string() const;
};

// Everything parts.json says about one part (family profile included).
struct DEV_PART_RECORD {
    std::string name;  // catalogue key, e.g. "duskar_s1"
    std::string user_name;
    std::string debug_name;
    DEV_PART_ENUM part = DEV_PART_INVALID;
    DEV_DEVICE_ENUM device = DEV_DEVICE_INVALID;
    DEV_DEVICE_ENUM base_device = DEV_DEVICE_INVALID;  // the device itself unless the catalogue names one
    // ---- delay chains ----
    // The family's device of the PLL delay-chain table (none: invalid).
    DEV_DEVICE_ENUM pll_table_device = DEV_DEVICE_INVALID;
    // ---- end delay chains ----
    std::string arch;                                  // empty for hand-made devices
    std::string arch_variant;                          // the family's pin tables in the architecture
    int width = 0;                                     // grid override (0: the architecture's)
    int height = 0;
    int regions_x = 0;  // clock-region grid override (0: the architecture's)
    int regions_y = 0;
    std::string column_pattern;  // column pattern override (empty: the architecture's)

    DEV_FAMILY_ENUM family = DEV_FAMILY_INVALID;  // family enumeration
    DEV_FAMILY_ENUM base_family = DEV_FAMILY_INVALID;
    DEV_FAMILY_ENUM internal_family = DEV_FAMILY_INVALID;
    std::string family_user_name;
    std::string family_debug_name;
    int speed_grade = 6;

    std::set<int> family_traits;
    std::set<int> part_traits;
    std::set<int> device_traits;  // traits of the part's device
    std::map<int, bool> bool_data;
    std::map<int, int> int_data;
    // interconnect_registers, retimer, early_retiming, pulse_muxes,
    // sector_clock_gates, ...
    std::set<std::string> features;
    std::vector<std::string> clock_resources;
    std::vector<std::string> periphery;
    std::vector<DEV_TIMING_MODEL_INFO> timing_models;

    bool has_feature(const std::string& f) const { return features.count(f) != 0; }
};

namespace suite {

std::string dev_data_dir();

// File parts in catalogue order; null for an unknown name or number.
const std::vector<DEV_PART_RECORD>& dev_file_parts();
const DEV_PART_RECORD* dev_find_file_part(const std::string& name);
const DEV_PART_RECORD* dev_find_file_part(DEV_PART_ENUM part);
// File parts and the hand-made parts of the test API.
const DEV_PART_RECORD* dev_find_part(const std::string& name);
const DEV_PART_RECORD* dev_find_part(DEV_PART_ENUM part);
// Families of the catalogue (code -> user name, debug name).
const DEV_PART_RECORD* dev_find_family_profile(DEV_FAMILY_ENUM family);

// Builds the device of a file part (not cached, not made current). A
// malformed architecture is the internal error "<file>: <reason>" of module
// SUITE.
std::unique_ptr<DEV_DEVICE_DATA> dev_generate_device(const DEV_PART_RECORD& part);

}  // namespace suite
