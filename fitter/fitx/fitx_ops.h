#pragma once
// The operations behind the ::korvane::fitx commands and the location
// vocabulary they share.
#include <tcl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "h/kgl_forest_detail_sys.h"
#include "suite/dev/dev_vocabulary.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DEV_DEVICE;
class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;
class FITCC_DEVICE;
class FITCC_ENV;
class FITX_ROUTE_ENV;

namespace FITX {

// A command that cannot run on what is loaded (no stage, no device, an
// ambiguous netlist change). The handler answers TCL_ERROR with the text;
// nothing was changed.
class COMMAND_ERROR : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the commands work on, each missing one a COMMAND_ERROR: the fitter
// environment, its atom netlist, the current device and its die view.
FITCC_ENV* require_env();
CDB_ATOM_NETLIST* require_netlist(FITCC_ENV* env);
DEV_DEVICE* require_device();
DYGR_DIE_INFO* require_die_info(DEV_DEVICE* device);

// ---- Locations --------------------------------------------------------------------
// A place gid (or routing gid) with its element kind.
struct LOCATION {
    DEV_GID gid = DEV_ILLEGAL_GLOBAL_ID;
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID;
    bool operator==(const LOCATION& o) const { return gid == o.gid && element == o.element; }
};

// Atoms in the flattened netlist order: the first with the id, or with the
// hierarchical path exactly.
boost::optional<CDB_ATOM_NODE*> find_atom_by_id(unsigned id, CDB_ATOM_NETLIST* netlist);
boost::optional<CDB_ATOM_NODE*> find_atom_by_name(const std::string& name, CDB_ATOM_NETLIST* netlist);
// Element kind of a typed name, in any case; DEV_ELEMENT_INVALID when none.
DEV_ELEMENT_ENUM element_from_name(const std::string& name);
boost::optional<LOCATION> get_current_location(const CDB_ATOM_NODE* atom);
// The atom's location assignment as written.
boost::optional<std::string> get_location_option(const CDB_ATOM_NODE* atom);
boost::optional<LOCATION> parse_location(const std::string& text, DYGR_DIE_INFO* die_info);
boost::optional<LOCATION> get_constrained_location(const CDB_ATOM_NODE* atom, DYGR_DIE_INFO* die_info);
void set_atom_location(CDB_ATOM_NODE* atom, const LOCATION& location);
// The block gid above a place gid (-1 for -1 and for gids naming no location).
int get_top_block_gid(int gid, DYGR_PLACE_INFO* place);

// ---- Stage load and commit --------------------------------------------------------
int load_stage(Tcl_Interp* interpreter, const std::string& stage);
bool enter_fitx_flow();
int commit_stage(Tcl_Interp* interpreter, const std::string& stage);

// ---- Netlist utilities ------------------------------------------------------------
bool apply_atom_settings(CDB_ATOM_NETLIST* netlist);
// "prefit", "incremental" or "postfit": the port-map run's result; false for
// another mode.
bool run_u2b(const std::string& mode);
bool run_u2b2_incremental();
// Every atom but the design's pins has a compatible element kind with
// locations on the device.
bool check_ip_available(CDB_ATOM_NETLIST* netlist);
// Every port of the netlist gets a virtual I/O; a bidirectional port whose
// input source drives other atoms too stops it before any change.
bool insert_virtual_ios();
void insert_virtual_io(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu);
void insert_virtual_io_bidir(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu);
void insert_virtual_io_input(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu);
void insert_virtual_io_output(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu);
bool is_virtual_io(const CDB_ATOM_NODE* atom);
bool populate_a2c_carry_chains();
void mark_as_velp(CDB_ATOM_NODE* atom);

// ---- Placement --------------------------------------------------------------------
// Atoms by id or by hierarchical name; locations by element name and x, y,
// z, i (i < 0: none), by element name and gid, or by location text.
bool place_atom(unsigned atom_id, const std::string& dev_element, int x, int y, int z, int i);
bool place_atom(const std::string& atom_name, const std::string& dev_element, int x, int y, int z, int i);
bool place_atom(unsigned atom_id, const std::string& dev_element, unsigned gid);
bool place_atom(const std::string& atom_name, const std::string& dev_element, unsigned gid);
bool place_atom(unsigned atom_id, const std::string& location);
bool place_atom(const std::string& atom_name, const std::string& location);
bool place_constrained();
void place_constrained_atoms(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die_info);
bool place_unplaced_auto();

// ---- Routing (fitx_router.cpp) -----------------------------------------------------
// All nets of the design, routed and written into the chip database entry;
// the global id of a routing element name (-1 when there is none); one
// source to targets, with the route trees printed (no value when a target
// cannot be reached: the printed text goes to *failure too).
bool route_auto();
int find_route_element_gid(const std::string& name);
boost::optional<KGL::FOREST<int, int>> print_route_trees(FITX_ROUTE_ENV& env, unsigned source_gid,
                                                         const std::vector<unsigned>& target_gids,
                                                         std::string* failure = nullptr);

}  // namespace FITX
