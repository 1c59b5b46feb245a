/*
 * Loads the catalogue of assignment variables from a JSON file and turns assignment texts into
 * booleans, integers, enumeration numbers, times and placement regions. The catalogue is built on
 * first lookup and not changed afterwards, so pointers from acf_find_variable() stay good while
 * the process runs. Names are indexed in upper case and looked up that way, which makes the case
 * of the text irrelevant. The parsers answer bad text with false; acf_check_value() picks the
 * parser by the variable's catalogue type and words the reason. A catalogue that cannot be read or
 * is malformed is reported as a failure instead.
 */
#include "suite/hdb/acf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "h/korvane_check_sys.h"
#include "suite/base/big_time.h"
#include "suite/msg/msg.h"

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The catalogue is read-only data of the process, like the other vocabulary
// tables; it does not belong to the world.
struct ACF_TABLE {
    std::unordered_map<int, ACF_VARIABLE> by_number;
    std::unordered_map<std::string, int> by_name;  // upper case
    std::map<int, std::string> enum_names;
    std::unordered_map<std::string, int> enum_by_name;  // upper case

    ACF_TABLE() {
        const std::string path = std::string(KORVANE_DATA_DIR) + "/acf_variables.json";
        std::ifstream in(path);
        if (!in) KORVANE_FAIL_IN("SUITE", path + ": cannot read");
        try {
            nlohmann::json j = nlohmann::json::parse(in);
            if (j.at("format") != "korvane-acf-variables" || j.at("version") != 1)
                throw std::runtime_error("not a version 1 korvane-acf-variables file");
            for (const auto& [number, name] : j.at("enum_values").items()) {
                const int n = std::stoi(number);
                enum_names[n] = name.get<std::string>();
                enum_by_name[upper(name.get<std::string>())] = n;
            }
            for (const auto& e : j.at("variables")) {
                ACF_VARIABLE v;
                v.number = e.at("number").get<int>();
                if (!e.at("name").is_null()) v.name = e.at("name").get<std::string>();
                v.value_type = e.at("type").get<int>();
                v.default_value = e.at("default").get<std::string>();
                v.families = e.at("families").get<std::vector<int>>();
                // Without this list the vector stays empty, which acf_check_value() takes as "any
                // enumeration value".
                if (e.contains("admitted")) v.admitted = e.at("admitted").get<std::vector<int>>();
                // emplace() below would quietly keep the first of two entries with one number, so
                // a repeat has to be caught here.
                if (by_number.count(v.number)) throw std::runtime_error("variable " + std::to_string(v.number) + " twice");
                // Two names that differ only in case collide here. An unnamed variable gets no
                // index entry and is reached by "#<number>".
                if (!v.name.empty() && !by_name.emplace(upper(v.name), v.number).second)
                    throw std::runtime_error("name " + v.name + " twice");
                by_number.emplace(v.number, std::move(v));
            }
        } catch (const std::exception& e) {
            KORVANE_FAIL_IN("SUITE", path + ": " + e.what());
        }
    }
};

// The local static is built once, on first use, even when several threads arrive together.
const ACF_TABLE& table() {
    static const ACF_TABLE t;
    return t;
}

// Reads a whole text as an int; *value is written only on success. Base 0 lets the prefix choose
// the base, so "0x1F" gives 31.
bool parse_number(const std::string& text, int* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // strtoll() skips leading blanks, hence the test of the first character, and stops at the
    // first foreign one, hence the test of *end: "12a" and " 12" are both refused. errno is
    // cleared beforehand because a successful strtoll() leaves an old ERANGE in place.
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

const ACF_VARIABLE* acf_find_variable(int variable) {
    const auto& t = table();
    auto it = t.by_number.find(variable);
    return it == t.by_number.end() ? nullptr : &it->second;
}

bool acf_lookup_variable(const std::string& name, int* variable) {
    // The digit test after '#' refuses signs that parse_number() would take, such as "#+5"; "#0"
    // fails on n <= 0. The number needs no catalogue entry, so "#70000" is found as well.
    if (name.size() > 1 && name[0] == '#') {
        int n = 0;
        if (!std::isdigit(static_cast<unsigned char>(name[1])) || !parse_number(name.substr(1), &n) || n <= 0)
            return false;
        *variable = n;
        return true;
    }
    const auto& t = table();
    auto it = t.by_name.find(upper(name));
    if (it == t.by_name.end()) return false;
    *variable = it->second;
    return true;
}

std::string acf_variable_name(int variable) {
    const ACF_VARIABLE* v = acf_find_variable(variable);
    return v && !v->name.empty() ? v->name : "#" + std::to_string(variable);
}

int acf_get_value_type(int variable) {
    const ACF_VARIABLE* v = acf_find_variable(variable);
    return v ? v->value_type : ACF_VALUE_UNKNOWN;
}

bool acf_variable_includes_family(int variable, int family) {
    const ACF_VARIABLE* v = acf_find_variable(variable);
    // Missing knowledge counts as "applies": both an unknown number and an empty family list give
    // true.
    if (!v || v->families.empty()) return true;
    return std::find(v->families.begin(), v->families.end(), family) != v->families.end();
}

bool acf_parse_bool(const std::string& text, bool* value) {
    const std::string u = upper(text);
    if (u == "ON" || u == "TRUE" || u == "YES" || u == "1") *value = true;
    else if (u == "OFF" || u == "FALSE" || u == "NO" || u == "0") *value = false;
    else return false;
    return true;
}

bool acf_parse_int(const std::string& text, int* value) { return parse_number(text, value); }

bool acf_parse_enum(const std::string& text, int* value) {
    const auto& t = table();
    auto it = t.enum_by_name.find(upper(text));
    if (it != t.enum_by_name.end()) {
        *value = it->second;
        return true;
    }
    // Names are tried first, then a number. The leading digit keeps out signed numbers, and the
    // number itself need not be a known enumeration value.
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && parse_number(text, value);
}

bool acf_parse_time(const std::string& text, BIG_TIME* value) {
    // The number: digits with at most one point, no sign and no exponent.
    std::size_t i = 0, digits = 0, points = 0;
    // Stops at the first character that is neither digit nor point. For "1.2 ns" that leaves i at
    // 3 with two digits and one point; the blank is then skipped and "NS" remains as the unit.
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i)
        if (text[i] == '.') ++points;
        else ++digits;
    if (digits == 0 || points > 1) return false;
    const double number = std::strtod(text.substr(0, i).c_str(), nullptr);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    static const struct {
        const char* name;
        int unit;
    } units[] = {{"FS", 1}, {"PS", 2}, {"NS", 3}, {"US", 4}, {"MS", 5}, {"S", 6}};
    // The rest of the text must be exactly a unit, so "300" without one and "1ns " with a trailing
    // blank are both refused.
    const std::string unit = upper(text.substr(i));
    for (const auto& u : units)
        if (unit == u.name) {
            // Whole femtoseconds must fit: at most about 9.2e18 fs.
            static const double fs_per_unit[] = {0, 1, 1e3, 1e6, 1e9, 1e12, 1e15};
            // The product is tested in floating point before the conversion: 9000 s is 9.0e18 fs
            // and passes, 10000 s is 1e19 fs and is refused. The leading 0 in the table only pads
            // it so that unit numbers from 1 can index it.
            if (number * fs_per_unit[u.unit] > 9.0e18) return false;
            *value = BIG_TIME(number, u.unit);
            return true;
        }
    return false;
}

std::string acf_enum_value_name(int value) {
    const auto& t = table();
    auto it = t.enum_names.find(value);
    return it == t.enum_names.end() ? std::to_string(value) : it->second;
}

// Builds the region in a local and hands it over at the end, so a refused text leaves *region
// untouched. A null region means "check only", but why must be valid because each refusal writes
// to it.
bool acf_parse_place_region(const std::string& text, ACF_PLACE_REGION* region, std::string* why) {
    ACF_PLACE_REGION r;
    std::istringstream words(text);
    std::string word;
    if (!(words >> r.name)) {
        *why = "PLACE_REGION names no region";
        return false;
    }
    while (words >> word) {
        // This local hides the helper upper(). The original word is kept for the error text.
        std::string upper = word;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "FLOATING") {
            r.floating = true;
            continue;
        }
        if (upper == "AUTO_SIZE") {
            r.auto_size = true;
            continue;
        }
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        char end = 0;
        // The trailing %c detects leftovers: "X1Y2X3Y4" converts four fields, "X1Y2X3Y4Z" five,
        // and only four is accepted. %d would also read a minus sign, so negative corners are
        // tested apart.
        if (std::sscanf(upper.c_str(), "X%dY%dX%dY%d%c", &x1, &y1, &x2, &y2, &end) != 4 || x1 < 0 || y1 < 0 ||
            x2 < 0 || y2 < 0) {
            *why = "'" + word + "' is not a box X<x1>Y<y1>X<x2>Y<y2> for PLACE_REGION " + r.name;
            return false;
        }
        // Sorts the corners so that readers can rely on min before max: "X5Y7X2Y3" is stored as
        // {2, 3, 5, 7}.
        r.boxes.push_back({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    }
    // True in the two bad cases: no boxes and no keyword, or boxes together with a keyword.
    // Exactly one of the two kinds of location must be given.
    if (r.boxes.empty() == !(r.floating || r.auto_size)) {
        *why = r.boxes.empty() ? "PLACE_REGION " + r.name + " names no location"
                               : "PLACE_REGION " + r.name + " is floating and has boxes";
        return false;
    }
    if (region != nullptr) *region = std::move(r);
    return true;
}

bool acf_check_value(int variable, const std::string& text, std::string* why) {
    bool b = false;
    int n = 0;
    // Tested ahead of the switch, so that this variable's syntax does not depend on a catalogue
    // entry.
    if (variable == ACF_VARIABLE_PLACE_REGION) return acf_parse_place_region(text, nullptr, why);
    switch (acf_get_value_type(variable)) {
    case ACF_VALUE_BOOL:
        if (acf_parse_bool(text, &b)) return true;
        *why = "'" + text + "' is not a boolean value for " + acf_variable_name(variable);
        return false;
    case ACF_VALUE_TIME: {
        BIG_TIME t;
        if (acf_parse_time(text, &t)) return true;
        *why = "'" + text + "' is not a time value for " + acf_variable_name(variable);
        return false;
    }
    case ACF_VALUE_INT:
        if (acf_parse_int(text, &n)) return true;
        *why = "'" + text + "' is not an integer value for " + acf_variable_name(variable);
        return false;
    case ACF_VALUE_ENUM: {
        if (!acf_parse_enum(text, &n)) {
            *why = "'" + text + "' is not an enumeration value for " + acf_variable_name(variable);
            return false;
        }
        // The lookup cannot be null here: the type ACF_VALUE_ENUM only comes from a catalogue
        // entry. The parsed number is compared, so a value is treated alike whether given by name
        // or by number.
        const std::vector<int>& admitted = acf_find_variable(variable)->admitted;
        if (admitted.empty() || std::find(admitted.begin(), admitted.end(), n) != admitted.end()) return true;
        *why = "'" + text + "' is not an admitted value for " + acf_variable_name(variable);
        return false;
    }
    // Strings and variables without an entry accept any text.
    default:
        return true;
    }
}

// ---- integer ranges ----
bool acf_get_integer_range_for_variable(int family, int variable, int* min, int* max) {
    struct RANGE {
        int variable, min, max;
    };
    static const RANGE RANGES[] = {{1139, 0, 63}, {1140, 0, 15}, {1141, 0, 15}};
    if (family != 72) return false;
    for (const RANGE& r : RANGES)
        if (r.variable == variable) {
            *min = r.min;
            *max = r.max;
            return true;
        }
    return false;
}
// ---- end integer ranges ----
