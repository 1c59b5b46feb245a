#pragma once
// Utility singletons, searches and printers of the fitter utility commands,
// and the small routines that several commands share. Each topic has its
// own block.
#include <string>

#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class DYGR_ROUTE_ELEMENT;
class PTI_DEM;

// ---- shared routines ----

// The device element of a name, looked up case-insensitively in the device
// location-element namespace; the generic element for a name that names
// none (an empty one included). A symbol of another namespace is an
// internal error. (device_element_name is in h/dsym_dev_element_enum_sys.h.)
DEV_ELEMENT_ENUM device_element_from_name(const std::string& name);

// The mux location of a routing element: its (x, y), moved by its length
// along x for direction 1 (LEFT) and along y for direction 4 (DOWN).
struct FTCL_MUX_LOC {
    int x;
    int y;
};
FTCL_MUX_LOC routing_element_mux_loc(const DYGR_ROUTE_ELEMENT& element);

// "LEFT", "RIGHT", "UP", "DOWN" for 1 to 4, else "NODIR".
const char* direction_name(int direction);

// ---- netlist commands ----

// Prints every atom of the netlist in hierarchical order with its input and
// output terminals (fit_rpt_summary -netlist).
void print_atom_netlist(CDB_ATOM_NETLIST* netlist);

// ---- delay estimation model ----

// The process-wide holder of the chip entry's atom netlist and the delay
// estimation model.
class FTCL_DEM_WRAPPER {
public:
    // Built on first use; null (after an "ERROR:" line) when it cannot be
    // built, and tried again on the next call.
    static FTCL_DEM_WRAPPER* instance();
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }

private:
    CDB_ATOM_NETLIST* m_netlist = nullptr;
    PTI_DEM* m_dem = nullptr;
};
