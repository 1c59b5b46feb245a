#pragma once
// The netlist resynthesis library's environment over one atom netlist
// (recording). Early retiming uses it for the netlist statistics around the
// retiming; resynthesis adds its export, re-mapping and import below.
#include <string>

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NETLIST;
class CMP_FACADE;
class PTI_DEM;

// Counts over the hierarchy of one netlist. Depth is the most logic cells on
// a path between registers and pins; cells on a combinational loop add
// nothing, so a loop never makes the walk endless.
struct WATM_NETLIST_STATS {
    int logic_cells = 0;
    int registers = 0;
    int interconnect_registers = 0;
    int depth = 0;
};
WATM_NETLIST_STATS watm_netlist_stats(CDB_ATOM_NETLIST* netlist);

class WATM_ENV {
public:
    // Any of the pointers may be null (early retiming passes only the
    // netlist). Journal "WATM_ENV(<facade|null>, <netlist|null>,
    // <amm|null>, <dem|null>)"; kept in the ledger.
    WATM_ENV(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist, AMM_ATOM_MOD_UTILITY* amm, PTI_DEM* dem);
    ~WATM_ENV();
    WATM_ENV(const WATM_ENV&) = delete;
    WATM_ENV& operator=(const WATM_ENV&) = delete;

    // Journal "WATM_ENV::report_stats(<tag>)" and the debug line
    // "WATM stats <tag>: <n> logic cells, <n> registers, <n> interconnect
    // registers, depth <n>" (module "WATM", level 2). Without a netlist the
    // counts are 0.
    void report_stats(const std::string& tag);

    CMP_FACADE* get_cmp() const { return m_cmp; }
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    AMM_ATOM_MOD_UTILITY* get_atom_mod_utility() const { return m_amm; }
    PTI_DEM* get_dem() const { return m_dem; }

private:
    CMP_FACADE* m_cmp;
    CDB_ATOM_NETLIST* m_netlist;
    AMM_ATOM_MOD_UTILITY* m_amm;
    PTI_DEM* m_dem;

    // ---- resynthesis ----
};
