/*
 * Converts times between units through one integer count of femtoseconds and prints them.
 * Constructors scale into that count, get_value() divides it back out, and the text functions
 * format the result. Unit codes pass through unit_fs(), which accepts only 1 to 6.
 */
#include "suite/base/big_time.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"

namespace {

long long unit_fs(int unit) {
    switch (unit) {
    case 1: return 1LL;
    case 2: return 1000LL;
    case 3: return 1000000LL;
    case 4: return 1000000000LL;
    case 5: return 1000000000000LL;
    case 6: return 1000000000000000LL;
    }
    KORVANE_FAIL_IN("SUITE", "unknown time unit " + std::to_string(unit));
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits < 0 ? 0 : digits, v);
    return buf;
}

std::string trim_zeros(std::string s) {
    // Without a point the zeros are significant: "100" must not become "1".
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value printed as "-0.000000" has been cut to "-0" by now.
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

BIG_TIME::BIG_TIME(long long value, int unit) : m_fs(value * unit_fs(unit)) {}

// Rounds to the nearest femtosecond, halves away from zero: 2.5 fs becomes 3.
BIG_TIME::BIG_TIME(double value, int unit) : m_fs(std::llround(value * static_cast<double>(unit_fs(unit)))) {}

double BIG_TIME::get_value(int unit) const { return static_cast<double>(m_fs) / static_cast<double>(unit_fs(unit)); }

std::string BIG_TIME::to_string(int unit) const {
    return to_string_without_unit(unit, 6, true) + " " + big_time_unit_name(unit);
}

std::string BIG_TIME::to_string_without_unit(int unit, int digits, bool trim) const {
    std::string s = fixed(get_value(unit), digits);
    return trim ? trim_zeros(s) : s;
}

const char* big_time_unit_name(int unit) {
    static const char* const names[] = {"", "fs", "ps", "ns", "us", "ms", "s"};
    // Must run before the lookup, as it keeps the index inside the table.
    unit_fs(unit);  // checks the code
    return names[unit];
}
