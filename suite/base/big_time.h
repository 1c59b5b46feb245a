#pragma once
// Time-value library: a time with a unit. Unit codes: 1 fs, 2 ps, 3 ns,
// 4 us, 5 ms, 6 s. Values are kept as whole femtoseconds.
#include <compare>
#include <string>

class BIG_TIME {
public:
    BIG_TIME() = default;
    BIG_TIME(int value, int unit) : BIG_TIME(static_cast<long long>(value), unit) {}
    BIG_TIME(long long value, int unit);
    BIG_TIME(double value, int unit);

    // The value in the unit.
    double get_value(int unit) const;
    // "<value> <unit>", the value in the unit without trailing zeros ("-1 ps").
    std::string to_string(int unit) const;
    // The value in the unit with digits decimals; trim drops trailing zeros.
    std::string to_string_without_unit(int unit, int digits, bool trim) const;

    long long femtoseconds() const { return m_fs; }
    bool operator==(const BIG_TIME& o) const = default;
    auto operator<=>(const BIG_TIME& o) const = default;

private:
    long long m_fs = 0;
};

// Name of a unit code ("ps"); internal error for another code.
const char* big_time_unit_name(int unit);
