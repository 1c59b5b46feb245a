// Removal of bypass registers: joins a register's data source straight to
// its fan-out.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"

bool parse_remove_bypass_ff(const std::string&) {
    ftcl_debug(2, "remove_bypass_ff: not available in this build");
    return false;
}

bool parse_remove_all_bypass_ff(Tcl_Interp*, const std::string&) {
    ftcl_debug(2, "remove_all_bypass_ff: not available in this build");
    return false;
}

bool parse_remove_internal_bypass_ff(const std::string&) {
    ftcl_debug(2, "remove_internal_bypass_ff: not available in this build");
    return false;
}

bool parse_remove_all_internal_bypass_ff() {
    ftcl_debug(2, "remove_all_internal_bypass_ff: not available in this build");
    return false;
}

bool ftcl_eco_remove_bypass_ff(FTCL_ECO_VCM*, CDB_ATOM_NODE*) { return false; }

bool ftcl_eco_remove_internal_bypass_ff(FTCL_ECO_VCM*, CDB_ATOM_NODE*) { return false; }
