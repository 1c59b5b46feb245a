#pragma once
// Timing-driven resynthesis: the netlist, its timing and per-atom fit
// information go to the netlist resynthesis library's mapper (RACAD in the
// messages), which re-maps the logic for timing; its changes come back into
// the fitter design. FDRGN_RESYN_WRAPPER decides whether and how a run
// happens; FDRGN_RESYN is one run with its timing model (interconnect
// delays from early-placement locations or a delay table, clock skews saved
// and restored around re-analyses).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "suite/fit/watm.h"
#include "suite/timing/csu.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class FITCC_ENV;
class FITCC_TDC_UTILITY;
class FMAIN_VPR_FACADE;
class PTI_DEM;
class TDC_ACCESSORIES;
struct TDB_EDGE;

class FDRGN_RESYN_WRAPPER {
public:
    // The entry point: true unless a resynthesis or timing-only run failed.
    static bool run(CMP_FACADE* cmp, FITCC_ENV* env, bool physical);

private:
    // Whether any logic cell or register has an early-placement location.
    static bool is_netlist_placed(CDB_ATOM_NETLIST* netlist);
    // Drops the real-valued early-placement locations (unless
    // fdrgn_resyn_keep_placement).
    static void clear_placement(CDB_ATOM_NETLIST* netlist);
};

// The four delays of a clock edge, held as delay 1, delay 3, delay 2,
// delay 4.
struct FDRGN_RESYN_DELAY_STRUCT {
    std::int32_t delay1 = 0;
    std::int32_t delay3 = 0;
    std::int32_t delay2 = 0;
    std::int32_t delay4 = 0;
};

class FDRGN_RESYN {
public:
    using FIT_INFO_MAP = KTL_HASH_LITE<CDB_ATOM_NODE*, WATM_FIT_INFO>;
    using SKEW_MAP = KTL_HASH_LITE<CDB_ATOM_ITERM*, FDRGN_RESYN_DELAY_STRUCT>;

    FDRGN_RESYN(CMP_FACADE* cmp, FITCC_ENV* env, bool physical);
    ~FDRGN_RESYN();
    FDRGN_RESYN(const FDRGN_RESYN&) = delete;
    FDRGN_RESYN& operator=(const FDRGN_RESYN&) = delete;

    // One resynthesis run; false only when the timing utility reports
    // initialisation errors.
    bool resynthesize_netlist();
    // The analysis without resynthesis.
    bool run_timing_analysis_only();
    bool is_racad_enabled() const { return m_racad_enabled; }

private:
    friend class FDRGN_RESYN_TEST;

    void get_atom_fit_info(FIT_INFO_MAP& fit_info, const SKEW_MAP* skews);
    void insert_atoms(const std::vector<CDB_ATOM_NODE*>& atoms);
    void delete_atoms(const std::vector<CDB_ATOM_NODE*>& atoms);
    // "synth_dumps", made when missing.
    static std::string get_dump_folder();

    // ---- timing model ----
    FITCC_TDC_UTILITY* create_timing(bool reuse);
    void remove_timing();
    void remove_racad_timing();
    void clear_timing(const SKEW_MAP* skews);
    bool perform_timing_analysis(FITCC_TDC_UTILITY* tdc, const std::string& name, const SKEW_MAP* skews,
                                 bool reset_global_delays);
    std::unique_ptr<SKEW_MAP> get_skews();
    bool set_or_reset_skews(const SKEW_MAP& skews, bool reset);
    void set_or_reset_ic_delays(bool set, bool reset_global_delays);
    int get_ic_delay(CDB_ATOM_ITERM* iterm, int* n_physical, int* n_non_physical);
    CDB_ATOM_ITERM* get_tdb_edge_iterm(const TDB_EDGE* edge) const;
    std::string get_tdb_edge_string(const TDB_EDGE* edge) const;
    static bool is_global_iterm(const CDB_ATOM_ITERM* iterm);
    // ---- end timing model ----

    CDB_ATOM_NETLIST* m_netlist = nullptr;
    CMP_FACADE* m_cmp = nullptr;
    FITCC_ENV* m_env = nullptr;
    AMM_ATOM_MOD_UTILITY* m_amu = nullptr;
    TDC_ACCESSORIES* m_tdc_accessories = nullptr;
    std::unique_ptr<CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>> m_table_timing_model;
    bool m_racad_enabled = false;
    PTI_DEM* m_dem = nullptr;
    FMAIN_VPR_FACADE* m_vpr = nullptr;
    std::string m_sta_cmd;
    bool m_watm_debug = false;
};
