/*
 * Finds an application name by comparing the executable code.
 */
#include "suite/base/fstr.h"

std::string fstr_get_app_name(int exe_code) {
    if (exe_code == 39) return "korvane_fit";
    return "";
}
