#pragma once
// Application-name library: the name of an executable by its code.
#include <string>

// 39 is the fitter ("korvane_fit"); "" for a code without a name here.
std::string fstr_get_app_name(int code);
