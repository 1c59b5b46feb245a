// Loads libstagerun.so into the test process with dlopen (this program does
// not link it), so that settings given before the load are what the library
// caches, and unloads it to see the shut-down order.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "suite/cfg/cfg.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

// Loads the library at a moment each test chooses, then looks up its global variables by symbol
// name and compares them with a table of settings and defaults. Loading runs the library's static
// initialisers and unloading its static destructors, so settings must be given before load, and
// cached values can be read only between load and unload. The fixture holds the one library handle
// and closes it if a test has not. Registration and shutdown are judged from the suite's call
// journal, with a Tcl session that outlives the library where packages are involved.
enum KIND { BOOL, INT, FLOAT };

// One row ties a setting to the global that caches it. The names mostly match, but the two
// "percentage" settings of the p2c windows are cached in globals ending in "fraction".
struct CACHED {
    const char* setting;
    const char* symbol;  // the library's global
    // Must agree with the global's real type, since the lookup yields an untyped pointer that is
    // cast according to this value.
    KIND kind;
    // The value as cached, not as a user would type it: the percentage settings have 0.1 here,
    // which corresponds to 10.
    double default_value;
    // Only compared as smaller or larger. Rows of the same group may be read in any order.
    int group;  // load-sequence group that reads it
};

// Every cached setting but the string prefix (checked on its own).
const CACHED CACHED_SETTINGS[] = {
    {"do_lcell_to_lm_conversion", "g_do_lcell_to_lm_conversion", BOOL, 0, 4},
    {"fitcc_fdi_cell_delay_debug_msg", "g_fitcc_fdi_cell_delay_debug_msg", BOOL, 0, 4},
    {"fitcc_iopll_use_fdi_cell_delays", "g_fitcc_iopll_use_fdi_cell_delays", BOOL, 1, 4},
    {"enable_p10_io_delay_chain", "g_enable_p10_io_delay_chain", BOOL, 1, 6},
    {"p2c_effort_level", "g_p2c_effort_level", INT, 5, 6},
    {"p2c_grouping_granularity_large", "g_p2c_grouping_granularity_large", INT, 500, 6},
    {"p2c_grouping_granularity_small", "g_p2c_grouping_granularity_small", INT, 150, 6},
    {"p2c_window_absolute_guardband_max", "g_p2c_window_absolute_guardband_max", INT, 150, 6},
    {"p2c_window_absolute_guardband_min", "g_p2c_window_absolute_guardband_min", INT, 150, 6},
    {"c2p_window_absolute_guardband_max", "g_c2p_window_absolute_guardband_max", INT, 150, 6},
    {"c2p_window_absolute_guardband_min", "g_c2p_window_absolute_guardband_min", INT, 150, 6},
    {"p2c_windows_relative_guardband_max_percentage", "g_p2c_windows_relative_guardband_max_fraction", FLOAT, 0.1, 6},
    {"p2c_windows_relative_guardband_min_percentage", "g_p2c_windows_relative_guardband_min_fraction", FLOAT, 0.1, 6},
    {"fdrgn_disable_optimal_borrow", "g_fdrgn_disable_optimal_borrow", BOOL, 0, 8},
    {"fdrgn_tbff_analysis_mode_only", "g_fdrgn_tbff_analysis_mode_only", BOOL, 0, 8},
    {"fdrgn_tbff_fix_up_in_low_effort_mode", "g_fdrgn_tbff_fix_up_in_low_effort_mode", BOOL, 1, 8},
    {"fdrgn_tbff_fix_up_routing_pulse_width", "g_fdrgn_tbff_fix_up_routing_pulse_width", BOOL, 1, 8},
    {"fdrgn_tbff_guardband_percentage_max", "g_fdrgn_tbff_guardband_percentage_max", INT, 1, 8},
    {"fdrgn_tbff_guardband_percentage_min", "g_fdrgn_tbff_guardband_percentage_min", INT, 3, 8},
    {"fdrgn_tbff_open_pulse_only", "g_fdrgn_tbff_open_pulse_only", BOOL, 0, 8},
    {"fdrgn_tbff_check_hold_violation", "g_fdrgn_tbff_check_hold_violation", BOOL, 0, 8},
    {"fdrgn_tbff_assert_on_hold_violations", "g_fdrgn_tbff_assert_on_hold_violations", BOOL, 0, 8},
    {"fdrgn_tbff_skip_tightening_pulse", "g_fdrgn_tbff_skip_tightening_pulse", BOOL, 0, 8},
    {"fdrgn_tbff_skip_routing_top_level_block", "g_fdrgn_tbff_skip_routing_top_level_block", BOOL, 0, 8},
    {"fdrgn_debug_tbff_optimization", "g_fdrgn_debug_tbff_optimization", BOOL, 0, 8},
    {"fdrgn_spar_num_iter", "g_fdrgn_spar_num_iter", INT, 10, 9},
    {"fdrgn_spar_first_guardband_iter", "g_fdrgn_spar_first_guardband_iter", INT, 5, 9},
    {"fdrgn_spar_hold_guardband_abs", "g_fdrgn_spar_hold_guardband_abs", INT, 0, 9},
    {"fdrgn_spar_hold_guardband_abs_per_iter", "g_fdrgn_spar_hold_guardband_abs_per_iter", INT, 50, 9},
    {"fdrgn_spar_hold_guardband_frac", "g_fdrgn_spar_hold_guardband_frac", FLOAT, 1.0, 9},
    {"fdrgn_spar_adaptive_hold_guardband", "g_fdrgn_spar_adaptive_hold_guardband", BOOL, 1, 9},
    {"fdrgn_spar_hold_crit_slack", "g_fdrgn_spar_hold_crit_slack", INT, 20, 9},
    {"fdrgn_spar_max_hold_failure", "g_fdrgn_spar_max_hold_failure", INT, 5000, 9},
    {"fdrgn_spar_min_hold_failure", "g_fdrgn_spar_min_hold_failure", INT, 0, 9},
    {"fdrgn_spar_max_arcs_per_iter", "g_fdrgn_spar_max_arcs_per_iter", INT, 65536, 9},
    {"fdrgn_spar_zero_delay_thresh", "g_fdrgn_spar_zero_delay_thresh", INT, 5, 9},
    {"fdrgn_spar_fix_setup", "g_fdrgn_spar_fix_setup", BOOL, 1, 9},
    {"fdrgn_spar_halo_for_hold", "g_fdrgn_spar_halo_for_hold", BOOL, 0, 9},
    {"fdrgn_spar_enable_ista", "g_fdrgn_spar_enable_ista", BOOL, 1, 9},
    {"fdrgn_spar_use_zizad_delays", "g_fdrgn_spar_use_zizad_delays", BOOL, 0, 9},
    {"fdrgn_spar_force_dat_all_corners", "g_fdrgn_spar_force_dat_all_corners", BOOL, 0, 9},
    {"fdrgn_spar_scale_positive_slacks", "g_fdrgn_spar_scale_positive_slacks", BOOL, 0, 9},
    {"fdrgn_spar_use_delay_chain_for_hold_dk_dsp", "g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp", BOOL, 1, 9},
    {"fdrgn_spar_use_delay_chain_for_hold_dk_ram", "g_fdrgn_spar_use_delay_chain_for_hold_dk_ram", BOOL, 0, 9},
    {"fdrgn_spar_disable_slalloc", "g_fdrgn_spar_disable_slalloc", BOOL, 0, 9},
    {"fdrgn_spar_proportional_slalloc", "g_fdrgn_spar_proportional_slalloc", BOOL, 1, 9},
    {"fdrgn_spar_ie_on_slack_discontinuity", "g_fdrgn_spar_ie_on_slack_discontinuity", BOOL, 1, 9},
    {"fdrgn_spar_ie_on_vcm_failure", "g_fdrgn_spar_ie_on_vcm_failure", BOOL, 0, 9},
    {"fdrgn_spar_report_fmax_per_iteration", "g_fdrgn_spar_report_fmax_per_iteration", BOOL, 0, 9},
    {"report_fmax_per_phase", "g_report_fmax_per_phase", BOOL, 0, 9},
    {"fdrgn_spar_debug", "g_fdrgn_spar_debug", BOOL, 0, 9},
    {"fdrgn_spar_debug_slalloc", "g_fdrgn_spar_debug_slalloc", BOOL, 0, 9},
    {"fdrgn_spar_debug_sta_slacks", "g_fdrgn_spar_debug_sta_slacks", BOOL, 0, 9},
    {"fdrgn_spar_dump_netlist", "g_fdrgn_spar_dump_netlist", BOOL, 0, 9},
    {"fdrgn_spar_dump_delay_correlation", "g_fdrgn_spar_dump_delay_correlation", BOOL, 0, 9},
};

// Its cached value is text, which does not fit the numeric rows above.
const char* const PREFIX_SETTING = "fdrgn_spar_debug_sta_slacks_prefix";
// The std::string global carries the library ABI tag in its symbol.
const char* const PREFIX_SYMBOL = "_Z36g_fdrgn_spar_debug_sta_slacks_prefixB5cxx11";

class STAGERUN_LOAD : public suite_test::WORLD_TEST {
protected:
    void TearDown() override {
        // Covers tests that do not unload themselves. It comes before the base class tears down
        // because the library's destructors still call into the suite.
        if (m_handle) unload();
        WORLD_TEST::TearDown();
    }

    void load() {
        // RTLD_NOW resolves function symbols at once, so a missing one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the library's symbols out of the global scope, which
        // is why they are looked up through the handle. The settings are read during this call.
        m_handle = dlopen(STAGERUN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_handle) << dlerror();
    }

    // Closes the library and checks that it really left the process.
    void unload() {
        // dlclose only gives up one reference; a library held by something else would stay mapped
        // and its destructors would not run. That is why success here is not enough and the lookup
        // below follows.
        ASSERT_EQ(0, dlclose(m_handle));
        // Tells TearDown that there is nothing left to close.
        m_handle = nullptr;
        // RTLD_NOLOAD returns a handle only if the library is already in the process and never
        // loads it, so null is the proof of a full unload.
        void* again = dlopen(STAGERUN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(nullptr, again) << "libstagerun.so is still loaded";
        // A successful lookup takes a reference of its own, which has to be given back.
        if (again) dlclose(again);
    }

    // The cached value as a double.
    double cached(const CACHED& c) {
        void* p = dlsym(m_handle, c.symbol);
        EXPECT_NE(nullptr, p) << c.symbol;
        if (!p) return -12345;
        // Every type converts to double without loss, so callers can compare exactly.
        switch (c.kind) {
        case BOOL: return *static_cast<bool*>(p) ? 1 : 0;
        case INT: return *static_cast<int*>(p);
        case FLOAT: return *static_cast<float*>(p);
        }
        return -12345;
    }

    std::string cached_prefix() {
        // A variable of class type std::string has an ABI tag, so dlsym needs the mangled name, in
        // which 36 is the length of the identifier. The plain bool, int and float globals are
        // found under their source names. The string is returned as a copy and stays valid after
        // the unload.
        auto* p = static_cast<std::string*>(dlsym(m_handle, PREFIX_SYMBOL));
        EXPECT_NE(nullptr, p);
        return p ? *p : "<missing>";
    }

    void* m_handle = nullptr;
};

// Rounds a FLOAT default just as the library's variable does. As a float, 0.1 becomes about
// 0.1000000015, which is not equal to the double 0.1, so an exact comparison with the table value
// would fail.
double expected_of(const CACHED& c) {
    // Fractions and the real setting are single precision.
    return c.kind == FLOAT ? static_cast<float>(c.default_value) : c.default_value;
}

TEST_F(STAGERUN_LOAD, NoSettingsCachesEveryDefaultAndReadsInGroupOrder) {
    load();
    for (const CACHED& c : CACHED_SETTINGS) EXPECT_EQ(expected_of(c), cached(c)) << c.setting;
    EXPECT_EQ("", cached_prefix());

    // Each cached setting is read once, the groups in load order.
    std::vector<std::string> reads = suite_test::settings_read();
    for (const CACHED& c : CACHED_SETTINGS) {
        auto at = std::find(reads.begin(), reads.end(), c.setting);
        ASSERT_NE(reads.end(), at) << c.setting << " was not read";
        // Compares every pair of rows from different groups. For example,
        // do_lcell_to_lm_conversion in group 4 must come before enable_p10_io_delay_chain in group
        // 6. A setting that was not read has the end position, which is not less than any other,
        // so it fails here too.
        for (const CACHED& other : CACHED_SETTINGS) {
            if (other.group < c.group) {
                EXPECT_LT(std::find(reads.begin(), reads.end(), other.setting), at)
                    << other.setting << " should be read before " << c.setting;
            }
        }
    }
    EXPECT_NE(reads.end(), std::find(reads.begin(), reads.end(), PREFIX_SETTING));
}

TEST_F(STAGERUN_LOAD, SettingsGivenBeforeTheLoadAreCachedAndLaterChangesAreNotSeen) {
    // The values are text, as settings are given, and cover several forms: a percentage, a
    // fraction, on and off, hexadecimal, a negative number and an empty string. The scope has to
    // be set up before load, since nothing is read again later.
    suite_test::SETTINGS_SCOPE settings({
        {"p2c_windows_relative_guardband_max_percentage", "25"},
        {"fdrgn_spar_hold_guardband_frac", "0.5"},
        {"fdrgn_spar_debug", "on"},
        {"fitcc_iopll_use_fdi_cell_delays", "off"},
        {"fdrgn_spar_max_arcs_per_iter", "0x100"},
        {"fdrgn_tbff_guardband_percentage_min", "-2"},
        {"enable_p10_io_delay_chain", ""},  // empty reads as unset: the default
        {PREFIX_SETTING, "sta_"},
    });
    load();
    // Finds the row by setting name and reads the library's variable anew on each call, which is
    // what lets the last checks notice a change. A name missing from the table is reported as a
    // failure and gives -1.
    auto value_of = [&](const char* setting) {
        for (const CACHED& c : CACHED_SETTINGS)
            if (std::string(c.setting) == setting) return cached(c);
        ADD_FAILURE() << setting;
        return -1.0;
    };
    // The percentage is divided by 100 on the way into the cache: "25" becomes 0.25.
    EXPECT_EQ(0.25f, value_of("p2c_windows_relative_guardband_max_percentage"));
    // Its sibling was not given and keeps 0.1, so the two limits are cached independently.
    EXPECT_EQ(0.1f, value_of("p2c_windows_relative_guardband_min_percentage"));
    // Unlike the percentages, this setting is taken as it stands.
    EXPECT_EQ(0.5f, value_of("fdrgn_spar_hold_guardband_frac"));
    EXPECT_EQ(1, value_of("fdrgn_spar_debug"));
    EXPECT_EQ(0, value_of("fitcc_iopll_use_fdi_cell_delays"));
    // Hexadecimal input is accepted: 0x100 is 256.
    EXPECT_EQ(256, value_of("fdrgn_spar_max_arcs_per_iter"));
    EXPECT_EQ(-2, value_of("fdrgn_tbff_guardband_percentage_min"));
    EXPECT_EQ(1, value_of("enable_p10_io_delay_chain"));
    EXPECT_EQ("sta_", cached_prefix());

    // Changed while the library is loaded. Were the setting read again, the first value would
    // become 0.5 and the second 0.
    cfg_set_value("p2c_windows_relative_guardband_max_percentage", "50");
    cfg_set_value("fdrgn_spar_debug", "off");
    EXPECT_EQ(0.25f, value_of("p2c_windows_relative_guardband_max_percentage"));
    EXPECT_EQ(1, value_of("fdrgn_spar_debug"));
}

TEST_F(STAGERUN_LOAD, LoadStartsWithTheMemoryTagAndRegistersTheMessageIds) {
    // Shows that the id is unknown beforehand, so finding it later is the work of the load.
    ASSERT_FALSE(suite::msg_registered_type(21756).has_value());
    load();
    std::vector<std::string> calls = suite_test::calls();
    ASSERT_FALSE(calls.empty());
    // The memory tag has to be the first recorded action, ahead of whatever else the initialisers
    // do.
    EXPECT_EQ("MEM_INITIALIZER::MEM_INITIALIZER(FDRGN)", calls.front());
    EXPECT_EQ(2, suite::msg_registered_type(21756));   // a warning of the catalogue
    EXPECT_EQ(0, suite::msg_registered_type(184060));  // an error without a message
    unload();
    // The registrations must not outlive the library that made them.
    EXPECT_FALSE(suite::msg_registered_type(21756).has_value());
    EXPECT_FALSE(suite::msg_registered_type(184060).has_value());
}

// Journal entries of the unload that show its order.
std::vector<std::string> unload_calls() {
    // Keeps entries that begin with one of the two prefixes, in journal order. The second matches
    // both the constructor and the destructor of the memory tag, so callers clear the journal
    // after loading to see the destructor alone.
    std::vector<std::string> out;
    for (const auto& c : suite_test::calls())
        if (c.rfind("vtcl_", 0) == 0 || c.rfind("MEM_INITIALIZER", 0) == 0) out.push_back(c);
    return out;
}

TEST_F(STAGERUN_LOAD, UnloadUnderAQtHostWithdrawsFdrgnThenEcoFitterAndEndsWithTheMemoryTag) {
    // Created before the load and still alive after the unload, so the interpreter can be asked
    // what the library left behind.
    suite_test::TCL_SESSION tcl;
    load();
    ASSERT_EQ(TCL_OK, tcl.eval("load_package fdrgn; load_package eco_fitter").code);
    // Establishes that the namespace exists, without which its absence after the unload would
    // prove nothing.
    ASSERT_EQ("1", tcl.eval("namespace exists ::korvane::fdrgn").result);
    // Set once the packages are loaded and before the unload, whose behaviour depends on it; the
    // next test leaves it alone and gets the other outcome.
    suite::world().is_qt_host = true;
    suite_test::clear_calls();
    unload();
    // The comparison is exact, so the order counts: each package is set up with true as the last
    // argument and then unregistered, fdrgn before eco_fitter. The memory tag, first at load, is
    // the last to go.
    EXPECT_EQ((std::vector<std::string>{
                  "vtcl_begin_package_setup(::korvane::fdrgn, 1.0, stagerun, fdrgn_fdrgn, true)",
                  "vtcl_unregister_package(::korvane::fdrgn, stagerun, fdrgn_fdrgn)",
                  "vtcl_begin_package_setup(::korvane::eco_fitter, 1.0, stagerun, fdrgn_eco_fitter, true)",
                  "vtcl_unregister_package(::korvane::eco_fitter, stagerun, fdrgn_eco_fitter)",
                  "MEM_INITIALIZER::~MEM_INITIALIZER(FDRGN)",
              }),
              unload_calls());
    EXPECT_EQ("0", tcl.eval("namespace exists ::korvane::fdrgn").result);
    EXPECT_EQ("0", tcl.eval("namespace exists ::korvane::eco_fitter").result);
    // The imported short name must disappear along with the namespace, as the code behind the
    // command is no longer mapped.
    EXPECT_EQ("", tcl.eval("info commands test_tbff").result);
    EXPECT_EQ(TCL_ERROR, tcl.eval("package present ::korvane::eco_fitter").code);
}

TEST_F(STAGERUN_LOAD, UnloadUnderAnotherHostLeavesThePackagesRegistered) {
    suite_test::TCL_SESSION tcl;
    load();
    ASSERT_EQ(TCL_OK, tcl.eval("load_package fdrgn; load_package eco_fitter").code);
    suite_test::clear_calls();
    unload();
    // Only the memory tag is released; there is no package call of either kind.
    EXPECT_EQ((std::vector<std::string>{"MEM_INITIALIZER::~MEM_INITIALIZER(FDRGN)"}), unload_calls());
    // Asks the interpreter's own package record, which needs no code from the library that has
    // just gone.
    EXPECT_EQ("1.0", tcl.eval("package present ::korvane::fdrgn").result);
    EXPECT_EQ("1.0", tcl.eval("package present ::korvane::eco_fitter").result);
}

}  // namespace
