#pragma once
// Small text helpers of the standard-library utility layer.
#include <string>

// The text in lower case (ASCII letters only).
std::string stl_tolower(std::string text);
