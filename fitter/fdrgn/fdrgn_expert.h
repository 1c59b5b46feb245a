#pragma once
// FDRGN_EXPERT: the stage driver of one fitter run. A process-wide singleton
// made by fdrgn_initialize_fitter and destroyed by fdrgn_shutdown_fitter; it
// binds the run's compiler facade, fitter environment and design, counts the
// errors that existed when the run began, and keeps the fitter API library
// loaded for the whole run. Every stage of the run is one of its members.
#include <cstdint>
#include <string>
#include <vector>

#include "suite/base/thr.h"

class CDB_ATOM_NETLIST;
class CMP_FACADE;
class FITCC_DESIGN;
class FITCC_ENV;
class FITCC_INCREMENTAL_UTILITY;
class FMAIN_VPR_FACADE;
struct TDB_TIMING_MODEL;

// Number of error messages in the default message report.
int fdrgn_count_errors();

// Writes the whole netlist (across the hierarchy) as JSON into the file. A
// file that cannot be opened is a debug line and false.
bool write_netlist_json(CDB_ATOM_NETLIST* netlist, const std::string& file_name);

// In regression-test mode, a status value of the "General Section" that
// reads exactly "ON" becomes "SUCCESS" or "FAILED"; any other is left alone.
void fdrgn_update_regtest_status(const char* key, bool ok);

// The top partition's netlist of the current design (else the environment's)
// as Verilog in `directory`, named after the design root with the suffix.
void fdrgn_write_top_partition_verilog(FITCC_ENV* env, const std::string& directory, const std::string& suffix);

class FDRGN_EXPERT {
public:
    // Makes the singleton; one that exists is the internal error "!exists()".
    static void Create(CMP_FACADE* cmp, FITCC_ENV* env);
    // The singleton; none is the internal error "exists()".
    static FDRGN_EXPERT& get();
    static bool exists();
    // Deletes the singleton when there is one.
    static void destroy();

    virtual ~FDRGN_EXPERT();
    FDRGN_EXPERT(const FDRGN_EXPERT&) = delete;
    FDRGN_EXPERT& operator=(const FDRGN_EXPERT&) = delete;

    void set_initial_error_count(int count) { m_initial_error_count = count; }
    int get_initial_error_count() const { return m_initial_error_count; }
    // Whether the default report holds more errors than when the run began.
    bool has_new_errors() const;

    bool is_eco_compile() const { return m_is_eco_compile; }
    bool skip_vpr() const { return m_skip_vpr; }
    bool finalize_irspar() const { return m_finalize_irspar; }
    bool finalize_spar_flow() const { return m_finalize_spar_flow; }
    bool zizad_test_incremental_router() const { return m_zizad_test_incremental_router; }
    CMP_FACADE* get_cmp() const { return m_cmp; }
    FITCC_ENV* get_env() const { return m_env; }
    FITCC_DESIGN* get_design() const { return m_design; }

    // ---- Design preparation (fdrgn_expert_prep.cpp) ----------------------
    bool process_design_without_device();
    bool modify_design_without_device();
    // Always true.
    bool ground_unsourced_blackbox_iterms();
    bool run_global_assignment_op(FITCC_ENV* env);
    // Ends fitter preparation; turns success into failure when errors were
    // posted since the run began.
    bool end_of_preparation(bool prepared);
    void note_fit_result(bool fits);
    void record_initial_netlist();
    bool prepare_amm_post_fit_check();
    bool check_constraint_legality();

    // ---- Netlist dumps (fdrgn_dump.cpp) -----------------------------------
    // Text dump and ".atm" file when the setting is on (always for an empty
    // setting name), and the JSON dump when debug_dump_netlist_to_json is on.
    void dump_netlist(const std::string& setting_name, const std::string& dump_name);

    // ---- Post-plan operations (fdrgn_expert_post_plan.cpp) ---------------
    // The chain of netlist operations on the planned design, the early
    // retiming, the post-plan timing-netlist write and the port-map rebuild.
    bool post_plan_ops(bool write_flag);
    // Always true; only on base family codes 50 and 15 does it clean up.
    bool cleanup_dangling_clock_routing();

    // ---- Placement pre-processing steps (fdrgn_expert_pre_place.cpp) -----
    // In the order the Place stage runs them; each returns its success.
    bool process_delay_chains_post_fpp();
    bool run_mac_operations();
    bool run_prefit_netlist_check();
    bool run_ram_operations();
    // Internal error "design!=0" without a design.
    bool count_lcells_after_prefit();
    bool check_raw_iopll_wysiwygs();
    bool fixup_fitter_created_lutrom();

    // ---- Timing-driven resynthesis (fdrgn_expert_place.cpp) -------------
    // Non-physical resynthesis in placement pre-processing
    // (FDRGN_RESYN_WRAPPER).
    bool run_resyn();

    // ---- Retime stage (fdrgn_expert_retime.cpp) ---------------------------
    // The retiming library's call on the run: the retimer's result.
    bool do_retime();
    // The timing models (corners) the retiming library asks for; empty when
    // it names none.
    std::vector<TDB_TIMING_MODEL> get_retimer_timing_models();
    // Writes the retimer's timing view into the fast-forward snapshot and
    // comes back to the retimed snapshot.
    void write_retimer_view_to_fastforward_snapshot();
    // Finalize's refresh of the timing data and optional post-route retiming.
    bool post_fit_dat_refresh();

    // ---- Later stages (their own files) -----------------------------------
    bool run_u2b2_prefit();
    bool port_translation();
    bool convert_lutram();
    bool perform_user_logic_duplication();
    bool perform_p2c();
    bool cio_translate_current_strengths();
    bool place();
    bool place_pre_vpr();
    bool post_place_operation();
    bool global_route();
    bool route();
    bool retime();
    bool fastforward();
    bool write_out_tdb_netlist(bool a, bool b);
    bool finalize();
    bool bsyn(const char* strategy);
    bool bsyn_post_route_fixup_iter(bool first, bool unload_first, bool* out1, bool* out2);
    void check_and_report(bool report, bool full_checks);

    // ---- Place stage and the placer facade (fdrgn_expert_place.cpp) ------
    // Every place, route and finalize run of the placer goes through run_vpr,
    // between vpr_prelude and vpr_postlude.
    // Run modes handed to the facade's begin_operation / end_operation.
    enum VPR_MODE : int {
        VPR_MODE_POST_PLACE = 4,
        VPR_MODE_FIXUP = 8,
        VPR_MODE_BSYN_STEP = 16,
        VPR_MODE_ROUTE_OR_FINALIZE = 32,
        VPR_MODE_PLACE = 64,
    };
    bool prepare_kic();
    bool run_vpr(bool place, bool route, bool finalize, bool other, int mode);
    bool vpr_prelude(FITCC_INCREMENTAL_UTILITY* incr);
    void vpr_postlude(bool ok, FITCC_INCREMENTAL_UTILITY* incr);
    bool run_post_place_operation();
    // Releases and deletes the placer facade.
    void unload_vpr();
    // Starts loading the cell timing model of the current device; nobody waits.
    void start_cell_timing_model_load();
    // The placer facade; none is the internal error "vpr" at the caller's line.
    FMAIN_VPR_FACADE* get_vpr_facade(int line);

    // ---- Route stage and post-route operations (fdrgn_expert_route.cpp) --
    // Returns ok unchanged.
    bool do_post_route_ops(bool ok);
    void do_common_post_route_post_finalize_ops(bool ok);

    // ---- Check and report (fdrgn_expert_check.cpp) ------------------------
    // Failed checks are internal errors.
    static void final_postfit_netlist_check(FITCC_ENV* env);
    static void post_fit_mac_check(FITCC_ENV* env);

    // ---- Fan-out limits (fdrgn_fanout_limits.cpp) -------------------------
    struct FANOUT_LIMIT_VIOLATION {
        std::uint32_t gid;
        std::uint16_t element;
        std::int32_t limit;
        std::int32_t used;
        bool operator==(const FANOUT_LIMIT_VIOLATION&) const = default;
    };
    // True without violations (or when the check does not apply); with
    // violations false, or the internal error when assert_on_violation.
    static bool check_fanout_limits(FITCC_ENV* env, bool assert_on_violation);
    // One record per routing element of the chip's routing that drives more
    // branches in the core fabric than its kind allows, in node order.
    static std::vector<FANOUT_LIMIT_VIOLATION> collect_fanout_limit_violations(FITCC_ENV* env);

    // ---- Incremental routing (fdrgn_incremental_routing.cpp) --------------
    // Routes every connection that has a driver and mapped ports but no
    // routing yet; every failure is an internal error.
    void route_new_connections_incrementally();

    // ---- Debug hooks of the late stages (fdrgn_expert_debug_hooks.cpp) ----
    // The one-shot design-snapshot dump of the delay annotation library.
    void generate_single_pti_dump_design_snapshot();
    // The final placement echo and a netlist dump, when asked for.
    void dump_final_placement();
    // Runs of the routing-aware delay calculation with timing reports, which
    // replace retiming when asked for.
    void do_debug_racad();

    // ---- Finalize stage (fdrgn_expert_finalize.cpp) -----------------------
    // The rapid-recompile shortcut's post-fit logic-analyser connections;
    // changed tells whether the netlist changed.
    bool apply_lumiscope_postfit_connection_changes(bool& changed);

    // ---- Post-finalize operations (fdrgn_expert_post_finalize.cpp) --------
    // Nothing but its profiling scope when ok is false.
    void do_post_finalize_ops(bool ok);
    // Whether post-route physical synthesis runs in Finalize; extra is
    // written only when it does.
    bool decide_post_route_physical_synthesis(bool& extra);

    // ---- SPaR preamble (fdrgn_expert_spar_preamble.cpp) -------------------
    void spar_preamble();

    // ---- Final clock-gate clean-up (fdrgn_expert_clkgate_cleanup.cpp) -----
    // Always true.
    bool final_clock_gate_cleanup();

    // ---- Final interconnect-register checks (fdrgn_expert_final_checks.cpp)
    // True or an internal error.
    bool check_final_lutram_velps();
    bool check_final_p2c2p_velps();

    // ---- Physical resynthesis (fdrgn_expert_bsyn.cpp) ----------------------
    bool bsyn_post_route_iterations(bool enabled);
    // Checks that the incrementally updated timing data equals a rebuild.
    void verify_incremental_dat(FITCC_ENV* env);

private:
    FDRGN_EXPERT(CMP_FACADE* cmp, FITCC_ENV* env);
    // The post-plan chain's links; stops at the first that fails.
    bool run_post_plan_chain();

    bool m_is_eco_compile = false;
    bool m_skip_vpr = false;
    CMP_FACADE* m_cmp = nullptr;
    FITCC_ENV* m_env = nullptr;
    FITCC_DESIGN* m_design = nullptr;
    std::int64_t m_prep_start_time = 0;
    std::int32_t m_initial_error_count = 0;
    suite::THR_DRL_LIBRARY* m_fitapi_library = nullptr;
    void* (*m_fitapi_factory)(FITCC_ENV*) = nullptr;
    void (*m_fitapi_delete)(void*) = nullptr;
    void* m_fit_api = nullptr;
    bool m_finalize_irspar = true;
    bool m_finalize_spar_flow = true;
    bool m_zizad_test_incremental_router = false;
};
