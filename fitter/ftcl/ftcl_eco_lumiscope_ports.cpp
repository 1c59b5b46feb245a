// Boundary ports for taps that cross partition levels, and their
// INTERFACES entries.
#include "fitter/ftcl/ftcl_eco_lumiscope.h"

CDB_ATOM_OTERM* ftcl_lmsc_create_boundary_port(const std::string&, CDB_ATOM_OTERM*, CDB_ATOM_NETLIST*, bool) {
    return nullptr;
}

CDB_ATOM_NODE* ftcl_lmsc_get_or_create_port_atom(const HDB_INSTANCE_NAME*, CDB_ATOM_NETLIST*, const void*,
                                                 CDB_ATOM_ITERM** iterm) {
    *iterm = nullptr;
    return nullptr;
}

void ftcl_lmsc_build_port_index() {}

void ftcl_lmsc_clear_port_index() {}

void ftcl_lmsc_add_interfaces_json_port(const HDB_INSTANCE_NAME*, const std::string&) {}
