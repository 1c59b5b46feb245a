#pragma once
// Application names by executable code, as report views name them.
#include <string>

// The name of the application with that executable code: 39 is the
// fitter ("korvane_fit"); "" for a code the suite does not know.
std::string fstr_get_app_name(int exe_code);
