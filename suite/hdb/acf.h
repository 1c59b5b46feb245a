#pragma once
// Assignment library: the catalogue of assignment variables
// (suite/data/acf_variables.json: number, name, value type, default,
// families) and the parsing of assignment values.
//
// Variables and enumeration values travel as raw numbers. A variable may have
// no name; "#<number>" names it, and names any number without an entry, whose
// values are then kept as text and read as whatever type is asked for.
#include <string>
#include <vector>

class BIG_TIME;

// Assignment variable numbers; unscoped so that plain numbers compare with them.
enum ACF_VARIABLE_TYPE_ENUM : int {
    ACF_VARIABLE_NONE = 0,
    // The stand-in's own: location assignments (set_location_assignment).
    ACF_VARIABLE_LOCATION = 65535,
    // The stand-in's own: a named placement region an instance belongs to.
    ACF_VARIABLE_PLACE_REGION = 65534,
};

// Values of enumeration assignments.
enum ACF_ENUM_VALUE_ENUM : int {
    ACF_ENUM_VALUE_NONE = 0,
    ACF_ENUM_VALUE_ON = 2,
    ACF_ENUM_VALUE_OFF = 3,
};

// Value types of variables (acf_get_value_type).
enum ACF_VALUE_TYPE : int {
    ACF_VALUE_UNKNOWN = 0,  // no entry: text, read as asked
    ACF_VALUE_BOOL = 1,
    ACF_VALUE_STRING = 2,
    ACF_VALUE_TIME = 3,  // a time with its unit ("300ps", "1.2ns")
    ACF_VALUE_INT = 4,
    ACF_VALUE_ENUM = 6,
};

struct ACF_VARIABLE {
    int number = 0;
    std::string name;  // empty: known only as "#<number>"
    int value_type = ACF_VALUE_UNKNOWN;
    std::string default_value;
    std::vector<int> families;  // empty: every family
    // Enumeration variables: the values the reader admits (empty: any).
    std::vector<int> admitted;
};

// Null for a number without an entry.
const ACF_VARIABLE* acf_find_variable(int variable);
// Name (any case) or "#<number>" -> variable number; false when neither.
bool acf_lookup_variable(const std::string& name, int* variable);
// The name, or "#<number>" for variables without one.
std::string acf_variable_name(int variable);
// ACF_VALUE_*; ACF_VALUE_UNKNOWN for a number without an entry.
int acf_get_value_type(int variable);
// Whether the variable applies to the device family; a variable without a
// family list, or without an entry, applies to every family.
bool acf_variable_includes_family(int variable, int family);

// ---- integer ranges ----
// The range (min, max) of an integer variable's values on a device family:
// on family 72 variables 1139 (input delay chains) 0..63, 1140 (output delay
// chain) and 1141 (output-enable delay chain) 0..15. False, min and max
// untouched, for any other variable or family.
bool acf_get_integer_range_for_variable(int family, int variable, int* min, int* max);
// ---- end integer ranges ----

// Value texts: booleans on/off, true/false, yes/no, 1/0 (any case); integers
// decimal or 0x hexadecimal; enumeration values by name (any case) or number.
bool acf_parse_bool(const std::string& text, bool* value);
bool acf_parse_int(const std::string& text, int* value);
bool acf_parse_enum(const std::string& text, int* value);
// Times: a non-negative decimal number and a unit fs, ps, ns, us, ms or s
// (any case), blanks allowed between ("300ps", "1.2 ns").
bool acf_parse_time(const std::string& text, BIG_TIME* value);
// The name of an enumeration value, or its number as text.
std::string acf_enum_value_name(int value);
// Checks a value text against the variable's type and, for an enumeration,
// its admitted values; why says what is wrong.
bool acf_check_value(int variable, const std::string& text, std::string* why);

// ---- named regions ----
// A PLACE_REGION value: "<name> <box> [<box> ...]", each box
// X<x1>Y<y1>X<x2>Y<y2> (corners in any order, any case), or "<name>
// FLOATING" / "<name> AUTO_SIZE" (the region's origin floats / its size is
// chosen by the fitter), which may be combined and then take no box. A
// value that names no location is refused.
struct ACF_PLACE_REGION {
    std::string name;
    std::vector<std::vector<int>> boxes;  // x min, y min, x max, y max
    bool floating = false;
    bool auto_size = false;
};
bool acf_parse_place_region(const std::string& text, ACF_PLACE_REGION* region, std::string* why);
// ---- end named regions ----
