#pragma once
// The stitched-network modifier of a partition's routing networks: removes
// the connectivity of terminals from the BLC, FCD and CRF networks.
//
// Stand-in: the routing lives in trees here (and the preserved-partition
// open already cuts routing into recompiled partitions), so the modifier
// only records its calls, and commit changes no network:
//   "CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_iterm(<terminal>, <gid>=<answer> ...)"
//       the filter's answer (0/1) for each physical port the terminal is mapped to
//   "CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_oterm(<terminal>, <fixed sink> ...)"
//       "-" for no list
//   "CDB_RE_STITCHED_NETWORK_MODIFIER::commit()"
#include <functional>
#include <vector>

#include "h/kgl_forest_detail_sys.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class DYGR_ROUTE_INFO;
class U2B2_PORT_MAP_INTERFACE;

class CDB_RE_STITCHED_NETWORK_MODIFIER {
public:
    using NETWORK = KGL::FOREST<int, int>;
    CDB_RE_STITCHED_NETWORK_MODIFIER(CDB_ATOM_NETLIST* netlist, NETWORK* blc, NETWORK* fcd, NETWORK* crf,
                                     const DYGR_ROUTE_INFO* route_info, const U2B2_PORT_MAP_INTERFACE* port_maps);
    ~CDB_RE_STITCHED_NETWORK_MODIFIER();
    CDB_RE_STITCHED_NETWORK_MODIFIER(const CDB_RE_STITCHED_NETWORK_MODIFIER&) = delete;
    CDB_RE_STITCHED_NETWORK_MODIFIER& operator=(const CDB_RE_STITCHED_NETWORK_MODIFIER&) = delete;

    void remove_connectivity_for_iterm(CDB_ATOM_ITERM* iterm, std::function<bool(unsigned int)> filter);
    void remove_connectivity_for_oterm(CDB_ATOM_OTERM* oterm, const std::vector<CDB_ATOM_ITERM*>* fixed_sinks);
    void commit();

private:
    CDB_ATOM_NETLIST* m_netlist;
    NETWORK* m_networks[3];
    const DYGR_ROUTE_INFO* m_route_info;
    const U2B2_PORT_MAP_INTERFACE* m_port_maps;
};
