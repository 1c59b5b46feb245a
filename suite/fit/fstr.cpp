/*
 * Maps application code 39 to a name, others to "".
 */
#include "suite/fit/fstr.h"

std::string fstr_get_app_name(int code) { return code == 39 ? "korvane_fit" : ""; }
