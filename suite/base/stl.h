#pragma once
// Small text helpers of the standard-library utility layer.
#include <string>

// The text in lower case (ASCII letters only).
std::string stl_tolower(std::string text);

namespace MEM_DETAIL {
// printf-style formatting into a string of any length.
std::string stl_raw_sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace MEM_DETAIL
