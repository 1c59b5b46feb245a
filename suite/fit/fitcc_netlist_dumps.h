#pragma once
// The fitter common library's netlist cookie and netlist dumps of a compiler
// facade. A facade's netlist is the atom netlist of its compilation's chip
// entry.
#include <cstdint>
#include <string>

class CDB_ATOM_NETLIST;
class CMP_FACADE;

// The cookie of the facade's netlist (suite::fitcc_netlist_cookie_sum; 0
// without one). Journal "fitcc_get_atom_netlist_cookie()"; a script of that
// operation answers instead (an unsigned 64-bit value).
std::uint64_t fitcc_get_atom_netlist_cookie(CMP_FACADE* facade);
// The dumper's text (suite::cut_atom_dump_text) and the ".atm" text
// (suite::fitcc_atm_text) of the facade's netlist, written to exactly that
// file name (a relative one from the current folder). False without a
// netlist or when the file cannot be written. Journal with the file name.
bool fitcc_dump_atom_netlist_to_txt_file(CMP_FACADE* facade, const std::string& file);
bool fitcc_dump_atom_netlist_to_atm_file(CMP_FACADE* facade, const std::string& file);

namespace suite {
// The sum of the cookies of the netlists of the hierarchy below netlist
// (FITCC_DESIGN::get_cookie of a design's top netlist).
std::uint64_t fitcc_netlist_cookie_sum(CDB_ATOM_NETLIST* netlist);
}  // namespace suite
