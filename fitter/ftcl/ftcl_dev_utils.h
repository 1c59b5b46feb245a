#pragma once
// Utility singletons, searches and printers of the fitter utility commands,
// and the small routines that several commands share. Each topic has its
// own block.
#include <cstdint>
#include <string>
#include <vector>

#include "suite/dev/dev_vocabulary.h"
#include "suite/timing/pti.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class CMP_FACADE;
class DEV_DEVICE;
class DYGR_ROUTE_ELEMENT;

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

// The chip database entry of a compiler facade (null when none).
CDB_CHIP_DB_ENTRY* ftcl_facade_chip_db_entry(CMP_FACADE* facade);

// The process-wide holder of the chip entry's atom netlist and the delay
// estimation model.
class FTCL_DEM_WRAPPER {
public:
    // The wrapper of the current compiler facade's atom netlist, made on
    // first use and made again when another netlist or device is current.
    // Null, after an "ERROR:" line, without facade or chip database entry
    // (the next call tries again).
    static FTCL_DEM_WRAPPER* instance();

    // Point-to-point mode of the model; switching it on says it is not done.
    void enable_p2p();
    void disable_p2p();

    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    PTI_DEM* get_dem() const { return m_dem; }

    FTCL_DEM_WRAPPER(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device);

private:
    CDB_ATOM_NETLIST* m_netlist;
    PTI_DEM* m_dem;
    const DEV_DEVICE* m_device;  // what the wrapper was made for
};

// The first input terminal named `term` of the atom whose hierarchical path
// is `atom` (both exact), over the wrapper's netlist across the hierarchy;
// null when none.
CDB_ATOM_ITERM* find_iterm_by_name(const FTCL_DEM_WRAPPER& dem, const std::string& atom, const std::string& term);

// One estimate of the model into `iterm`, from (src_x, src_y, src_z) to
// (dst_x, dst_y, dst_z), refreshing the model first when the netlist changed.
bool dem_estimate_delay(const FTCL_DEM_WRAPPER& dem, PTI_DEM::DELAY& out, CDB_ATOM_ITERM* iterm,
                        std::uint32_t src_x, std::uint32_t src_y, std::uint32_t src_z, std::uint32_t dst_x,
                        std::uint32_t dst_y, std::uint32_t dst_z, bool debug);
