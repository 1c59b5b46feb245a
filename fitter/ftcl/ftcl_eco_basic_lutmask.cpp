// LUT mask edits of FTCL_ECO_BASIC (not built yet: every edit fails).
#include "fitter/ftcl/ftcl_eco_basic.h"

bool FTCL_ECO_BASIC::parse_modify_lutmask(Tcl_Interp*, VTCL_ARGS*) { return false; }
bool FTCL_ECO_BASIC::modify_lutmask(const std::string&, const CDB_LUTMASK&, const std::string&) { return false; }
bool FTCL_ECO_BASIC::all_hex_digits(std::string_view) { return false; }
