// Lookups and the connect / tie-off / disconnect edits of FTCL_ECO_BASIC.
#include "fitter/ftcl/ftcl_eco_basic.h"

CDB_ATOM_NODE* FTCL_ECO_BASIC::find_atom(const std::string&, bool) { return nullptr; }
CDB_ATOM_OTERM* FTCL_ECO_BASIC::find_oterm(const std::string&, bool) { return nullptr; }
CDB_ATOM_ITERM* FTCL_ECO_BASIC::find_iterm(const std::string&, const std::string&, bool) { return nullptr; }
bool FTCL_ECO_BASIC::is_unplaced_lut_or_ff(const CDB_ATOM_NODE*) { return false; }
CDB_ATOM_OTERM* FTCL_ECO_BASIC::get_ibuf_oterm_of_pin(CDB_ATOM_OTERM*) { return nullptr; }

bool FTCL_ECO_BASIC::connect(const std::string&, const std::string&, const std::string&, bool) { return false; }
bool FTCL_ECO_BASIC::tieoff(bool, const std::string&, const std::string&) { return false; }
bool FTCL_ECO_BASIC::disconnect(const std::string&, const std::string&, const std::string&) { return false; }
bool FTCL_ECO_BASIC::set_iterm_source(CDB_ATOM_OTERM*, CDB_ATOM_ITERM*, bool) { return false; }
bool FTCL_ECO_BASIC::has_global_fanout(const CDB_ATOM_OTERM*) { return false; }
bool FTCL_ECO_BASIC::iterm_can_be_rerouted(const CDB_ATOM_ITERM*) { return false; }
bool FTCL_ECO_BASIC::oterm_can_be_rerouted(const CDB_ATOM_OTERM*) { return false; }
bool FTCL_ECO_BASIC::iterm_uses_dedicated_connection(const U2B2_PORT_MAP_RANGE&, const CUT_DEV_DYGR_DBCM_UTIL&,
                                                     const DYGR_ROUTE_INFO&) {
    return false;
}
bool FTCL_ECO_BASIC::oterm_uses_dedicated_connection(const U2B2_PORT_MAP_RANGE&, const CUT_DEV_DYGR_DBCM_UTIL&,
                                                     const DYGR_ROUTE_INFO&) {
    return false;
}
void FTCL_ECO_BASIC::ram_sibling_remove(CDB_ATOM_NODE*, const CDB_ATOM_ITERM*, bool, bool&, const std::string&,
                                        const std::string&) {}
void FTCL_ECO_BASIC::ram_sibling_connect(CDB_ATOM_NODE*, const CDB_ATOM_ITERM*, CDB_ATOM_OTERM*, bool&,
                                         const std::string&, const std::string&) {}
void FTCL_ECO_BASIC::ram_sibling_tie(CDB_ATOM_NODE*, const CDB_ATOM_ITERM*, bool&, const std::string&,
                                     const std::string&) {}
