#pragma once
// Settings read once while stagerun loads and kept for the life of the
// process: later changes of these settings are not seen by their readers,
// which use the values below and never read the settings themselves.
#include <string>

// ---- LCELL conversion, I/O and PLL delay chains ------------------------------
extern bool g_do_lcell_to_lm_conversion;
extern bool g_fitcc_fdi_cell_delay_debug_msg;
extern bool g_fitcc_iopll_use_fdi_cell_delays;
extern bool g_enable_p10_io_delay_chain;

// ---- Periphery-core transfer placement ---------------------------------------
extern int g_p2c_effort_level;
extern int g_p2c_grouping_granularity_large;
extern int g_p2c_grouping_granularity_small;
extern int g_p2c_window_absolute_guardband_max;
extern int g_p2c_window_absolute_guardband_min;
extern int g_c2p_window_absolute_guardband_max;
extern int g_c2p_window_absolute_guardband_min;
// The percentage settings held as fractions (percentage / 100).
extern float g_p2c_windows_relative_guardband_max_fraction;
extern float g_p2c_windows_relative_guardband_min_fraction;

// ---- TBFF pulse-width optimisation --------------------------------------------
extern bool g_fdrgn_disable_optimal_borrow;
extern bool g_fdrgn_tbff_analysis_mode_only;
extern bool g_fdrgn_tbff_fix_up_in_low_effort_mode;
extern bool g_fdrgn_tbff_fix_up_routing_pulse_width;
extern int g_fdrgn_tbff_guardband_percentage_max;
extern int g_fdrgn_tbff_guardband_percentage_min;
extern bool g_fdrgn_tbff_open_pulse_only;
extern bool g_fdrgn_tbff_check_hold_violation;
extern bool g_fdrgn_tbff_assert_on_hold_violations;
extern bool g_fdrgn_tbff_skip_tightening_pulse;
extern bool g_fdrgn_tbff_skip_routing_top_level_block;
extern bool g_fdrgn_debug_tbff_optimization;

// ---- SPaR hold and setup repair -----------------------------------------------
extern int g_fdrgn_spar_num_iter;
extern int g_fdrgn_spar_first_guardband_iter;
extern int g_fdrgn_spar_hold_guardband_abs;
extern int g_fdrgn_spar_hold_guardband_abs_per_iter;
extern float g_fdrgn_spar_hold_guardband_frac;
extern bool g_fdrgn_spar_adaptive_hold_guardband;
extern int g_fdrgn_spar_hold_crit_slack;
extern int g_fdrgn_spar_max_hold_failure;
extern int g_fdrgn_spar_min_hold_failure;
extern int g_fdrgn_spar_max_arcs_per_iter;
extern int g_fdrgn_spar_zero_delay_thresh;
extern bool g_fdrgn_spar_fix_setup;
extern bool g_fdrgn_spar_halo_for_hold;
extern bool g_fdrgn_spar_enable_ista;
extern bool g_fdrgn_spar_use_zizad_delays;
extern bool g_fdrgn_spar_force_dat_all_corners;
extern bool g_fdrgn_spar_scale_positive_slacks;
extern bool g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp;
extern bool g_fdrgn_spar_use_delay_chain_for_hold_dk_ram;
extern bool g_fdrgn_spar_disable_slalloc;
extern bool g_fdrgn_spar_proportional_slalloc;
extern bool g_fdrgn_spar_ie_on_slack_discontinuity;
extern bool g_fdrgn_spar_ie_on_vcm_failure;
extern bool g_fdrgn_spar_report_fmax_per_iteration;
extern bool g_report_fmax_per_phase;
// SPaR's debug switch is read here only; SPaR uses this value.
extern bool g_fdrgn_spar_debug;
extern bool g_fdrgn_spar_debug_slalloc;
extern bool g_fdrgn_spar_debug_sta_slacks;
// "" when not set. Built and destroyed with the other load-time objects
// (fdrgn_startup.cpp).
extern std::string g_fdrgn_spar_debug_sta_slacks_prefix;
extern bool g_fdrgn_spar_dump_netlist;
extern bool g_fdrgn_spar_dump_delay_correlation;

// Reads of the load sequence, one per group (fdrgn_startup.cpp runs them in
// order).
void fdrgn_settings_read_delay_cells();
void fdrgn_settings_read_io_delay_chains();
void fdrgn_settings_read_p2c();
void fdrgn_settings_read_tbff();
// All SPaR settings but the string prefix.
void fdrgn_settings_read_spar();

// ---- Settings a run cannot work with ----------------------------------------
// A value typed by a user (a library that does not load, a combination the
// code does not support) is no broken invariant: the reader posts Error
// (21990) naming the setting, its value and why, marks the run failed and
// leaves its work safely. The stage export that was running then returns
// false whatever the stage returned, so the flow stops there with its
// summary and report, and nothing of the stage is committed. Only the first
// such error of a run is posted; opening a run clears the mark.
void fdrgn_setting_error(const std::string& name, const std::string& value, const std::string& why);
bool fdrgn_has_setting_error();
void fdrgn_clear_setting_error();
