#pragma once
// The netlist resynthesis library's environment over one atom netlist
// (recording). Early retiming uses it for the netlist statistics around the
// retiming; resynthesis adds its export, re-mapping and import below.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_TDC_UTILITY;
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

// ---- resynthesis: the mapper's records ----
// What the fitter tells the mapper about one atom. A new record is {false,
// 0, -1.0, -1.0}.
struct WATM_FIT_INFO {
    bool dont_touch = false;
    std::int32_t clock_delay = 0;  // ps: the saved skew of a register's clock input
    float x = -1.0f;               // early-placement location, -1.0: none
    float y = -1.0f;
};
using WATM_FIT_INFO_MAP = KTL_HASH_LITE<CDB_ATOM_NODE*, WATM_FIT_INFO>;

enum WATM_RESYN_TYPE : int {
    WATM_RESYN_MAP_AREA_RECOVERY = 0,
    WATM_RESYN_MAP_PURE_TIMING = 1,
    WATM_RESYN_FSYN = 2,
};

// Setting suite_watm_debug (default off).
bool watm_debug_is_on();
// The delay the mapper adds for a source's fan-out: setting
// suite_watm_fanout_penalty_ps (default 0) per fan-out beyond the first.
int watm_get_fanout_delay_penalty(const CDB_ATOM_OTERM* oterm);
// ---- end resynthesis: the mapper's records ----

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
public:
    // Takes the timing utility and a copy of the fit information for the
    // next resynthesize. Journal "WATM_ENV::export_netlist(<tdc|null>, <n>)"
    // with the number of records.
    void export_netlist(FITCC_TDC_UTILITY* tdc, const WATM_FIT_INFO_MAP& fit_info);
    // Re-maps the netlist (suite/fit/watm_resyn.cpp says how). Journal
    // "WATM_ENV::resynthesize(<type>) -> <b>"; script
    // "WATM_ENV::resynthesize" false fails it without a change. A SUITE
    // debug line "watm: resynthesize type %d: %d merges, critical delay %d
    // ps -> %d ps".
    bool resynthesize(WATM_RESYN_TYPE type);
    // The last resynthesize's changes: the atoms it made, those it left for
    // the caller to remove (still in the netlist) and those whose inputs
    // changed. The lists are appended to. Journal
    // "WATM_ENV::import_netlist() -> <new> <deleted> <modified>".
    void import_netlist(std::vector<CDB_ATOM_NODE*>* new_atoms, std::vector<CDB_ATOM_NODE*>* deleted_atoms,
                        std::vector<CDB_ATOM_NODE*>* modified_atoms);
    // The last resynthesize's figures.
    int get_merge_count() const { return m_merges; }
    int get_critical_delay_before() const { return m_critical_before; }
    int get_critical_delay_after() const { return m_critical_after; }

private:
    FITCC_TDC_UTILITY* m_tdc = nullptr;
    WATM_FIT_INFO_MAP m_fit_info;
    std::vector<CDB_ATOM_NODE*> m_new_atoms;
    std::vector<CDB_ATOM_NODE*> m_deleted_atoms;
    std::vector<CDB_ATOM_NODE*> m_modified_atoms;
    int m_merges = 0;
    int m_critical_before = 0;
    int m_critical_after = 0;
    // ---- end resynthesis ----
};

// ---- resynthesis: test configuration ----
namespace suite {
// The mapper's run in tests: when `edit` is set, resynthesize calls it
// instead of mapping (it may change the netlist and fill the three import
// lists: new, deleted, modified) and returns its result.
struct WATM_CONFIG {
    std::function<bool(WATM_ENV& env, WATM_RESYN_TYPE type, std::vector<CDB_ATOM_NODE*>& new_atoms,
                       std::vector<CDB_ATOM_NODE*>& deleted_atoms, std::vector<CDB_ATOM_NODE*>& modified_atoms)>
        edit;
};
WATM_CONFIG& watm_config();
}  // namespace suite
// ---- end resynthesis: test configuration ----
