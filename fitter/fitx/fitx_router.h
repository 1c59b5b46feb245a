#pragma once
// The route environment of the staged fitter: the databases one routing task
// needs, the router nets built from the placed atom netlist through the port
// maps, the run of FITX_NC_ROUTER and the write-back of the routed forest into
// the chip database entry.
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "h/fitx_nc_router_sys.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CUT_DEV_DYGR_DBCM_UTIL;
class DBCM_CHIP;
class DBCM_DB_MANAGER;
class DEV_BASIC_INFO;
class DEV_DEVICE;
class DLOC_TRANSLATOR;
class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class U2B2_PORT_MAP_DB;

using FITX_ROUTER = FITX_NC_ROUTER<DYGR_ROUTE_GRAPH, COST_NODE<DYGR_ROUTE_GRAPH>>;

class FITX_ROUTE_ENV {
public:
    // Borrows what the current fitter run and device have; members stay null
    // where there is none (no fitter environment, device or bundle). With a
    // fitter environment it marks the run as routed by the staged fitter.
    FITX_ROUTE_ENV();
    ~FITX_ROUTE_ENV();
    FITX_ROUTE_ENV(const FITX_ROUTE_ENV&) = delete;
    FITX_ROUTE_ENV& operator=(const FITX_ROUTE_ENV&) = delete;

    // Routes every net of the atom netlist and writes the routing into the
    // chip database entry. What it cannot run on (no stage, device or
    // bundle), nets it cannot build, routing that fails and a refused
    // write-back throw FITX::COMMAND_ERROR naming the cause.
    void route_all();

    // The top-level routing-port gid of an input terminal's first port map;
    // none without a port map (the gid may be illegal).
    boost::optional<unsigned> get_iterm_port_gid(const CDB_ATOM_ITERM* iterm) const;
    boost::optional<unsigned> get_oterm_port_gid(const CDB_ATOM_OTERM* oterm) const;

    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }
    DEV_DEVICE* get_device() const { return m_device; }
    DYGR_PLACE_INFO* get_place_info() const { return m_place_info; }
    DYGR_ROUTE_INFO* get_route_info() const { return m_route_info; }
    U2B2_PORT_MAP_DB* get_port_map_db() const { return m_port_map_db; }

    // "<name> (<gid>)" pieces of the debug and route texts: the routing
    // element a router node or a gid stands for.
    std::string element_name(unsigned gid) const;
    unsigned node_gid(int node) const;

private:
    boost::optional<unsigned> get_port_gid(const CDB_ATOM_LOGICAL_PORT& port) const;

    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    DEV_BASIC_INFO* m_basic_info = nullptr;
    DEV_DEVICE* m_device = nullptr;
    DEV_LOCATION_ENUM m_third_coordinate = static_cast<DEV_LOCATION_ENUM>(1);
    DLOC_TRANSLATOR* m_loc_translator = nullptr;
    DYGR_DIE_INFO* m_die_info = nullptr;
    DYGR_PLACE_INFO* m_place_info = nullptr;
    DYGR_ROUTE_INFO* m_route_info = nullptr;
    DBCM_DB_MANAGER* m_dbcm_manager = nullptr;
    DBCM_CHIP* m_dbcm_chip = nullptr;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry = nullptr;
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> m_dygr_dbcm_util;
    U2B2_PORT_MAP_DB* m_port_map_db = nullptr;
};

namespace FITX {

// The router nets of the placed netlist, appended to nets: one per output
// terminal of a placed non-port atom that has fan-out and a port map, one
// connection per distinct sink pin of its placed non-port sinks. A sink
// without port map in the source's block is a link inside the block (no
// connection); one in another block, a pin gid that is illegal and a sink
// pin equal to the source pin throw FITX::COMMAND_ERROR.
void create_nets(FITX_ROUTE_ENV& env, CDB_ATOM_NETLIST* netlist, std::vector<FITX_ROUTER::NET>* nets);

// One "Traverse routes from root" line per tree of the forest, then one
// "Pre-Order" line per node of the tree in pre-order: debug lines, or lines
// on standard output.
void print_route_forest(const FITX_ROUTE_ENV& env, const KGL::FOREST<int, int>& forest, bool debug);

}  // namespace FITX
