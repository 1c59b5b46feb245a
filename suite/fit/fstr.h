#pragma once
// Application-name library: the name of an executable by its code.
#include <string>

// 39 is the fitter ("korvane_fit"); "" for a code without a name here.
std::string fstr_get_app_name(int code);

// Names of the fitter's flow stages, as the compiler records stages run
// (CMP_FACADE::start_stage, set_stage_result).
inline constexpr const char* FSTR_FLOW_APP_NAME_FIT_PLAN = "korvane_fit_plan";
inline constexpr const char* FSTR_FLOW_APP_NAME_FIT_PLACE = "korvane_fit_place";
inline constexpr const char* FSTR_FLOW_APP_NAME_FIT_ROUTE = "korvane_fit_route";
inline constexpr const char* FSTR_FLOW_APP_NAME_FIT_RETIME = "korvane_fit_retime";
inline constexpr const char* FSTR_FLOW_APP_NAME_FIT_FINALIZE = "korvane_fit_finalize";
