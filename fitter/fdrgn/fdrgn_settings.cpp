/*
 * Holds the process-wide copies of the fitter settings and the mark for a setting that a run
 * cannot work with. Each read function fills one group of globals from the configuration,
 * supplying the default used when a setting is absent. The values at the definitions are only
 * placeholders until then, so a reader that runs before its group is loaded sees zeros and false
 * rather than the defaults. The error part is independent of the groups: the first call of
 * fdrgn_setting_error posts a message and sets the mark, and later calls do nothing until the mark
 * is cleared.
 */
#include "fitter/fdrgn/fdrgn_settings.h"

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "suite/cfg/cfg.h"

// The initial false is not the default of the setting: g_fitcc_iopll_use_fdi_cell_delays and
// g_enable_p10_io_delay_chain, for example, become true when their settings are absent, but only
// once their read functions have run.
bool g_do_lcell_to_lm_conversion = false;
bool g_fitcc_fdi_cell_delay_debug_msg = false;
bool g_fitcc_iopll_use_fdi_cell_delays = false;
bool g_enable_p10_io_delay_chain = false;

// The two granularities are 0 until fdrgn_settings_read_p2c has run, a value which that function
// itself does not let through, so code that divides by them has to run after it.
int g_p2c_effort_level = 0;
int g_p2c_grouping_granularity_large = 0;
int g_p2c_grouping_granularity_small = 0;
int g_p2c_window_absolute_guardband_max = 0;
int g_p2c_window_absolute_guardband_min = 0;
int g_c2p_window_absolute_guardband_max = 0;
int g_c2p_window_absolute_guardband_min = 0;
float g_p2c_windows_relative_guardband_max_fraction = 0.0f;
float g_p2c_windows_relative_guardband_min_fraction = 0.0f;

bool g_fdrgn_disable_optimal_borrow = false;
bool g_fdrgn_tbff_analysis_mode_only = false;
bool g_fdrgn_tbff_fix_up_in_low_effort_mode = false;
bool g_fdrgn_tbff_fix_up_routing_pulse_width = false;
// These stay whole percentages, unlike the p2c relative guardbands, which are held as fractions.
int g_fdrgn_tbff_guardband_percentage_max = 0;
int g_fdrgn_tbff_guardband_percentage_min = 0;
bool g_fdrgn_tbff_open_pulse_only = false;
bool g_fdrgn_tbff_check_hold_violation = false;
bool g_fdrgn_tbff_assert_on_hold_violations = false;
bool g_fdrgn_tbff_skip_tightening_pulse = false;
bool g_fdrgn_tbff_skip_routing_top_level_block = false;
bool g_fdrgn_debug_tbff_optimization = false;

// The repair loop in fdrgn_spar.cpp takes its limits from this group; with the initial 0
// iterations its loop body would not run at all.
int g_fdrgn_spar_num_iter = 0;
int g_fdrgn_spar_first_guardband_iter = 0;
int g_fdrgn_spar_hold_guardband_abs = 0;
int g_fdrgn_spar_hold_guardband_abs_per_iter = 0;
float g_fdrgn_spar_hold_guardband_frac = 0.0f;
bool g_fdrgn_spar_adaptive_hold_guardband = false;
int g_fdrgn_spar_hold_crit_slack = 0;
int g_fdrgn_spar_max_hold_failure = 0;
int g_fdrgn_spar_min_hold_failure = 0;
int g_fdrgn_spar_max_arcs_per_iter = 0;
int g_fdrgn_spar_zero_delay_thresh = 0;
bool g_fdrgn_spar_fix_setup = false;
bool g_fdrgn_spar_halo_for_hold = false;
bool g_fdrgn_spar_enable_ista = false;
bool g_fdrgn_spar_use_zizad_delays = false;
bool g_fdrgn_spar_force_dat_all_corners = false;
bool g_fdrgn_spar_scale_positive_slacks = false;
bool g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp = false;
bool g_fdrgn_spar_use_delay_chain_for_hold_dk_ram = false;
bool g_fdrgn_spar_disable_slalloc = false;
bool g_fdrgn_spar_proportional_slalloc = false;
bool g_fdrgn_spar_ie_on_slack_discontinuity = false;
bool g_fdrgn_spar_ie_on_vcm_failure = false;
bool g_fdrgn_spar_report_fmax_per_iteration = false;
bool g_report_fmax_per_phase = false;
bool g_fdrgn_spar_debug = false;
bool g_fdrgn_spar_debug_slalloc = false;
bool g_fdrgn_spar_debug_sta_slacks = false;
bool g_fdrgn_spar_dump_netlist = false;
bool g_fdrgn_spar_dump_delay_correlation = false;

namespace {

// Compares the configuration's own truth value with VANDREL_TRUE, so that any other answer counts
// as off.
bool on(const char* name, bool default_value) { return cfg_is_on(name, default_value) == VANDREL_TRUE; }

float fraction(const char* name, int default_percentage) {
    // Dividing by 100.0 keeps the division in floating point: 10 becomes 0.1, where an integer
    // division would give 0. There is no range check, so 150 becomes 1.5 and a negative percentage
    // stays negative.
    return static_cast<float>(cfg_get_int_value(name, default_percentage) / 100.0);
}

}  // namespace

void fdrgn_settings_read_delay_cells() {
    g_do_lcell_to_lm_conversion = on("do_lcell_to_lm_conversion", false);
    g_fitcc_fdi_cell_delay_debug_msg = on("fitcc_fdi_cell_delay_debug_msg", false);
    g_fitcc_iopll_use_fdi_cell_delays = on("fitcc_iopll_use_fdi_cell_delays", true);
}

void fdrgn_settings_read_io_delay_chains() { g_enable_p10_io_delay_chain = on("enable_p10_io_delay_chain", true); }

void fdrgn_settings_read_p2c() {
    g_p2c_effort_level = cfg_get_int_value("p2c_effort_level", 5);
    // A bucket width below 1 would divide by zero or make negative buckets.
    const auto granularity = [](const char* name, int default_value) {
        // A value below 1 falls back to the default of that setting instead of being raised to 1:
        // for the large granularity 0 and -20 both give 500, while 1 is accepted as it is.
        const int value = cfg_get_int_value(name, default_value);
        return value < 1 ? default_value : value;
    };
    g_p2c_grouping_granularity_large = granularity("p2c_grouping_granularity_large", 500);
    g_p2c_grouping_granularity_small = granularity("p2c_grouping_granularity_small", 150);
    // The absolute guardbands are taken as typed, negative values included; only the granularities
    // above are checked.
    g_p2c_window_absolute_guardband_max = cfg_get_int_value("p2c_window_absolute_guardband_max", 150);
    g_p2c_window_absolute_guardband_min = cfg_get_int_value("p2c_window_absolute_guardband_min", 150);
    g_c2p_window_absolute_guardband_max = cfg_get_int_value("c2p_window_absolute_guardband_max", 150);
    g_c2p_window_absolute_guardband_min = cfg_get_int_value("c2p_window_absolute_guardband_min", 150);
    // The setting is named as a percentage and typed as a whole number, while the global holds the
    // fraction, so the default of 10 is stored as 0.1.
    g_p2c_windows_relative_guardband_max_fraction = fraction("p2c_windows_relative_guardband_max_percentage", 10);
    g_p2c_windows_relative_guardband_min_fraction = fraction("p2c_windows_relative_guardband_min_percentage", 10);
}

void fdrgn_settings_read_tbff() {
    g_fdrgn_disable_optimal_borrow = on("fdrgn_disable_optimal_borrow", false);
    g_fdrgn_tbff_analysis_mode_only = on("fdrgn_tbff_analysis_mode_only", false);
    g_fdrgn_tbff_fix_up_in_low_effort_mode = on("fdrgn_tbff_fix_up_in_low_effort_mode", true);
    g_fdrgn_tbff_fix_up_routing_pulse_width = on("fdrgn_tbff_fix_up_routing_pulse_width", true);
    // The defaults differ between the two sides: 1 percent for max and 3 percent for min.
    g_fdrgn_tbff_guardband_percentage_max = cfg_get_int_value("fdrgn_tbff_guardband_percentage_max", 1);
    g_fdrgn_tbff_guardband_percentage_min = cfg_get_int_value("fdrgn_tbff_guardband_percentage_min", 3);
    g_fdrgn_tbff_open_pulse_only = on("fdrgn_tbff_open_pulse_only", false);
    g_fdrgn_tbff_check_hold_violation = on("fdrgn_tbff_check_hold_violation", false);
    g_fdrgn_tbff_assert_on_hold_violations = on("fdrgn_tbff_assert_on_hold_violations", false);
    g_fdrgn_tbff_skip_tightening_pulse = on("fdrgn_tbff_skip_tightening_pulse", false);
    g_fdrgn_tbff_skip_routing_top_level_block = on("fdrgn_tbff_skip_routing_top_level_block", false);
    g_fdrgn_debug_tbff_optimization = on("fdrgn_debug_tbff_optimization", false);
}

void fdrgn_settings_read_spar() {
    // The number of passes the repair loop may make; it stops earlier when no arc is left to work
    // on or when a pass fails.
    g_fdrgn_spar_num_iter = cfg_get_int_value("fdrgn_spar_num_iter", 10);
    // Counted from 0 like the loop itself. With 5 here and 50 per iteration below, iterations 0 to
    // 4 add nothing, iteration 5 adds 50 and iteration 9 adds 250 to the minimum delay budget of
    // an arc that fails hold.
    g_fdrgn_spar_first_guardband_iter = cfg_get_int_value("fdrgn_spar_first_guardband_iter", 5);
    g_fdrgn_spar_hold_guardband_abs = cfg_get_int_value("fdrgn_spar_hold_guardband_abs", 0);
    g_fdrgn_spar_hold_guardband_abs_per_iter = cfg_get_int_value("fdrgn_spar_hold_guardband_abs_per_iter", 50);
    // Multiplies the minimum delay wanted for hold, so 1.0 leaves it as it is and 0.5 asks for
    // half. It is read as a double and narrowed to the float that the budget calculation uses.
    g_fdrgn_spar_hold_guardband_frac = static_cast<float>(cfg_get_double_value("fdrgn_spar_hold_guardband_frac", 1.0));
    g_fdrgn_spar_adaptive_hold_guardband = on("fdrgn_spar_adaptive_hold_guardband", true);
    // Matters only together with fdrgn_spar_halo_for_hold: passing arcs with a hold slack from 0
    // up to, but not including, this value are then handed to the router as connections to
    // preserve.
    g_fdrgn_spar_hold_crit_slack = cfg_get_int_value("fdrgn_spar_hold_crit_slack", 20);
    // Both limits are exclusive and compared with the size of the violation: with 5000 and 0, hold
    // slacks from -1 to -4999 are repaired and -5000 is left alone.
    g_fdrgn_spar_max_hold_failure = cfg_get_int_value("fdrgn_spar_max_hold_failure", 5000);
    g_fdrgn_spar_min_hold_failure = cfg_get_int_value("fdrgn_spar_min_hold_failure", 0);
    // Exceeding this limit fails the whole pass; the list of arcs is not cut down to it.
    g_fdrgn_spar_max_arcs_per_iter = cfg_get_int_value("fdrgn_spar_max_arcs_per_iter", 65536);
    // Measured delays from 1 up to this value count as 0 when budgets are worked out.
    g_fdrgn_spar_zero_delay_thresh = cfg_get_int_value("fdrgn_spar_zero_delay_thresh", 5);
    g_fdrgn_spar_fix_setup = on("fdrgn_spar_fix_setup", true);
    g_fdrgn_spar_halo_for_hold = on("fdrgn_spar_halo_for_hold", false);
    g_fdrgn_spar_enable_ista = on("fdrgn_spar_enable_ista", true);
    g_fdrgn_spar_use_zizad_delays = on("fdrgn_spar_use_zizad_delays", false);
    g_fdrgn_spar_force_dat_all_corners = on("fdrgn_spar_force_dat_all_corners", false);
    g_fdrgn_spar_scale_positive_slacks = on("fdrgn_spar_scale_positive_slacks", false);
    g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp = on("fdrgn_spar_use_delay_chain_for_hold_dk_dsp", true);
    g_fdrgn_spar_use_delay_chain_for_hold_dk_ram = on("fdrgn_spar_use_delay_chain_for_hold_dk_ram", false);
    g_fdrgn_spar_disable_slalloc = on("fdrgn_spar_disable_slalloc", false);
    g_fdrgn_spar_proportional_slalloc = on("fdrgn_spar_proportional_slalloc", true);
    g_fdrgn_spar_ie_on_slack_discontinuity = on("fdrgn_spar_ie_on_slack_discontinuity", true);
    g_fdrgn_spar_ie_on_vcm_failure = on("fdrgn_spar_ie_on_vcm_failure", false);
    g_fdrgn_spar_report_fmax_per_iteration = on("fdrgn_spar_report_fmax_per_iteration", false);
    g_report_fmax_per_phase = on("report_fmax_per_phase", false);
    g_fdrgn_spar_debug = on("fdrgn_spar_debug", false);
    g_fdrgn_spar_debug_slalloc = on("fdrgn_spar_debug_slalloc", false);
    g_fdrgn_spar_debug_sta_slacks = on("fdrgn_spar_debug_sta_slacks", false);
    g_fdrgn_spar_dump_netlist = on("fdrgn_spar_dump_netlist", false);
    g_fdrgn_spar_dump_delay_correlation = on("fdrgn_spar_dump_delay_correlation", false);
}

// ---- Settings a run cannot work with ----------------------------------------
namespace {
// Set by the first error and kept until fdrgn_clear_setting_error is called.
bool s_setting_error = false;
}  // namespace

void fdrgn_setting_error(const std::string& name, const std::string& value, const std::string& why) {
    // Later readers of the same setting within the failing stage add nothing.
    if (s_setting_error) return;
    fdrgn_post_msg(fdrgn_setting_cannot_be_used_msg(name, value, why));
    s_setting_error = true;
}

bool fdrgn_has_setting_error() { return s_setting_error; }

void fdrgn_clear_setting_error() { s_setting_error = false; }
