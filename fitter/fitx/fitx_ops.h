#pragma once
// The operations behind the ::korvane::fitx commands. Stage load and commit,
// placement, the netlist utilities and the route environment come with the
// next stage of this library: until then their operations fail and name
// themselves through FITX::take_missing_operation.
#include <tcl.h>

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "h/kgl_forest_detail_sys.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

namespace FITX {

// Stage load and commit.
int load_stage(Tcl_Interp* interpreter, const std::string& stage);
bool enter_fitx_flow();
int commit_stage(Tcl_Interp* interpreter, const std::string& stage);

// Netlist utilities.
bool apply_atom_settings(CDB_ATOM_NETLIST* netlist);
bool run_u2b(const std::string& mode);
bool check_ip_available(CDB_ATOM_NETLIST* netlist);
bool insert_virtual_ios();
bool populate_a2c_carry_chains();
void mark_as_velp(CDB_ATOM_NODE* atom);

// Placement. Atoms by id or by hierarchical name; locations by element name
// and x, y, z, i (i < 0: none), by element name and gid, or by location text.
boost::optional<CDB_ATOM_NODE*> find_atom_by_name(const std::string& name, CDB_ATOM_NETLIST* netlist);
bool place_atom(unsigned atom_id, const std::string& dev_element, int x, int y, int z, int i);
bool place_atom(const std::string& atom_name, const std::string& dev_element, int x, int y, int z, int i);
bool place_atom(unsigned atom_id, const std::string& dev_element, unsigned gid);
bool place_atom(const std::string& atom_name, const std::string& dev_element, unsigned gid);
bool place_atom(unsigned atom_id, const std::string& location);
bool place_atom(const std::string& atom_name, const std::string& location);
bool place_constrained();
bool place_unplaced_auto();

// Routing: all nets of the design; the global id of a routing element name
// (-1 when there is none); one source to targets, with the route trees printed.
bool route_auto();
int find_route_element_gid(const std::string& name);
boost::optional<KGL::FOREST<int, int>> print_route_trees(unsigned source_gid, const std::vector<unsigned>& target_gids);

// The operation that last failed for not being in this build, cleared by
// reading; null when none did.
const char* take_missing_operation();

}  // namespace FITX
