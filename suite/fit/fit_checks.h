#pragma once
// The checks that close a fit and the reports flushed with them.
//
// Behaving: FITCC_POST_FIT_CHECKER::run_legality_checks (the placement and
// routing rules of the independent fit check, suite/io/fit_check.h) and the
// two duplicate-name checks of CUT_UTIL (cut.h); each posts one error
// message per finding. Recording, with scripted results: everything else
// here and the members declared beside their classes (FITCC_MAC_LOCATION_CHECK::check_legality,
// CIO::report_io_rules, FITCC_LUT_RAM_UTILITY::flush_reports,
// FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports,
// FITCC_ATOM_MOD_DRC::build_dont_touch_verification_sets and the delay
// calculator form of refresh_if_necessary, CUT_UTIL::report_migration_io_info).
class CDB_ATOM_NETLIST;
class FITCC_ENV;

// Final legality check of the fitted design of the environment.
class FITCC_POST_FIT_CHECKER {
public:
    explicit FITCC_POST_FIT_CHECKER(FITCC_ENV* env) : m_env(env) {}
    virtual ~FITCC_POST_FIT_CHECKER() = default;
    // Checks the open design's placement (sites, location assignments, ALE
    // and LAB rules) and, when the chip entry holds routing, the pins its
    // terminals need and its routing; one error message per failure. Journal
    // "FITCC_POST_FIT_CHECKER::run_legality_checks() -> <failures>".
    // True when nothing failed.
    bool run_legality_checks();

private:
    FITCC_ENV* m_env;
};

// Journal "FITCC_CHECK_LUTRAM_LEGALITY_OP(<env|null>)" and
// "FITCC_CHECK_LUTRAM_LEGALITY_OP::check()"; script of that name, default true.
class FITCC_CHECK_LUTRAM_LEGALITY_OP {
public:
    explicit FITCC_CHECK_LUTRAM_LEGALITY_OP(FITCC_ENV* env);
    virtual ~FITCC_CHECK_LUTRAM_LEGALITY_OP() = default;
    bool check();
};

// Journal and script "FSAC_RAM_LOCATION_CHECK::check_legality(<b>)", default true.
class FSAC_RAM_LOCATION_CHECK {
public:
    static bool check_legality(FITCC_ENV* env, bool post_errors);
};

// Transceiver library. Journal and script
// "HSSI::hssi_legality_checker_are_coreclk_connections_valid()", default true.
namespace HSSI {
bool hssi_legality_checker_are_coreclk_connections_valid();
}

// Journal "KTK_KIC_RPT::flush_kic_report()".
class KTK_KIC_RPT {
public:
    static void flush_kic_report();
};

// The report of assignments the fit ignored (FITCC_DESIGN::get_ignored_assignments_report).
// Journal "FITCC_IGNORED_ASSIGNMENTS_REPORT::flush(<b>)".
class FITCC_IGNORED_ASSIGNMENTS_REPORT {
public:
    void flush(bool report);
};

// Journal and script "cut_sanity_check_latch_info(<b>)", default true.
bool cut_sanity_check_latch_info(CDB_ATOM_NETLIST* netlist, bool post_errors);
