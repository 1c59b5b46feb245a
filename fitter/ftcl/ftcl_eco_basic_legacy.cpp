// The "__legacy_" eco words and legacy scripts of FTCL_ECO_BASIC (not built
// yet: every word and script fails).
#include "fitter/ftcl/ftcl_eco_basic.h"

bool FTCL_ECO_BASIC::process_legacy_command(const std::string&, Tcl_Interp*, VTCL_ARGS*) { return false; }
bool FTCL_ECO_BASIC::process_script(Tcl_Interp*, VTCL_ARGS*) { return false; }
bool FTCL_ECO_BASIC::source_legacy_script(const std::string&) { return false; }
