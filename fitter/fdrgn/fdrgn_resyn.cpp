/*
 * Resynthesises the atom netlist with the WATM mapper, guided by timing analysis. The wrapper
 * decides whether a run takes place and in which mode, restores the retiming utility afterwards
 * and clears placement after a physical run. One FDRGN_RESYN object annotates estimated delays on
 * the timing netlist, analyses it, exports atoms with their restrictions and clock skews, brings
 * the mapper's changes into the design, and repeats if asked. The timing netlist and the analysis
 * and retiming utilities live outside the object, so what a run writes there outlasts it unless
 * removed.
 */
#include "fitter/fdrgn/fdrgn_resyn.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/prefit_libs.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/sym/dsym.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

// The assignment that switches the RACAD mapper on.
constexpr int ASSIGNMENT_RACAD = 1169;
// The resynthesis operation of the atom-modification rules.
constexpr int ATOM_MOD_OPERATION_RESYN = 42;
constexpr int FAMILY_DUSKAR = 28;
constexpr int FAMILY_BRISA = 48;

bool on(const char* setting, bool fallback) { return cfg_is_on(setting, fallback) != VANDREL_FALSE; }

// Wire LUTs are excluded, so the placement scan and the fit information pass over them, and
// use_physical_delay treats them as a hard boundary.
bool is_lcell_comb(const CDB_ATOM_NODE* atom) { return atom->is_lcell() && !atom->is_wire_lut(); }

bool assignment_is_on(const HDB_SECTION* options, int variable) {
    // A missing option interface, like an option with no value, counts as off.
    if (options == nullptr) return false;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(options, variable, true);
    return option && option->get_value();
}

const char* resyn_type_text(WATM_RESYN_TYPE type) {
    switch (type) {
    case WATM_RESYN_MAP_AREA_RECOVERY: return "map with area recovery";
    case WATM_RESYN_MAP_PURE_TIMING: return "map for pure timing";
    case WATM_RESYN_FSYN: return "fsyn-resyn";
    }
    return "unknown";
}

std::string iterm_name(const CDB_ATOM_ITERM* iterm) {
    // The name has the form port/path; a null terminal gives the bare letter, so log lines can
    // still be printed.
    if (iterm == nullptr) return "I";
    return std::string(iterm->get_wysiwyg_port_name()) + "/" + iterm->get_node()->get_string_hpath();
}

std::string oterm_name(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return "O";
    return std::string(oterm->get_wysiwyg_port_name()) + "/" + oterm->get_string_hpath();
}

// Every whitespace-separated word of the file, whatever its length.
void read_dont_touch_names(std::FILE* file, KTL_HASH_SET_LITE<std::string>& names) {
    std::string word;
    for (int c = std::fgetc(file);; c = std::fgetc(file)) {
        // The end of the file closes a word just as white space does, so a last word without a
        // newline is kept. Runs of white space meet an empty word and add nothing.
        if (c == EOF || std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) names.insert(word);
            word.clear();
            if (c == EOF) return;
        } else {
            word.push_back(static_cast<char>(c));
        }
    }
}

// Settings of the timing model, read once per process.
struct TIMING_MODEL_SETTINGS {
    bool hard_boundaries = on("wtim_phys_delay_hard_boundaries", false);
    bool hard_boundaries_or_high_fanout = on("wtim_phys_delay_hard_boundaries_or_high_fanout", false);
    bool hard_boundaries_except_dff_dest = on("wtim_phys_delay_hard_boundaries_except_dff_dest", false);
    int distance_threshold = cfg_get_int_value("wtim_phys_delay_distance_threshold", -1);
    // Member initialisers run in declaration order, so this one must stay below the three flags it
    // reads.
    bool all = !hard_boundaries && !hard_boundaries_or_high_fanout && !hard_boundaries_except_dff_dest;
    bool ic_delay_zero = on("watm_use_ic_delay_zero", false);
    bool fanout_penalty = on("fdrgn_use_fanout_delay_penalty", false);
    bool verbose = on("fdrgn_ic_delays_verbose", false);
};

const TIMING_MODEL_SETTINGS& timing_model_settings() {
    // Built on first use, so settings changed after that have no effect in this process.
    static const TIMING_MODEL_SETTINGS settings;
    return settings;
}

// Each of these flags lets its announcement through once per process, not once per run.
bool g_announce_physical_delays = true;
bool g_announce_ic_delay_mode = true;

// Whether a connection takes the delay annotator's physical estimate.
bool use_physical_delay(const CDB_ATOM_OTERM* src, const CDB_ATOM_ITERM* dst, int sx, int sy, int dx, int dy) {
    const TIMING_MODEL_SETTINGS& s = timing_model_settings();
    if (g_announce_physical_delays) {
        g_announce_physical_delays = false;
        // The flags are not exclusive: the text names just the first one that is on, while the
        // tests below look at the others too.
        const char* mode = s.hard_boundaries                   ? "hard boundaries"
                           : s.hard_boundaries_or_high_fanout  ? "hard boundaries or high fanout"
                           : s.hard_boundaries_except_dff_dest ? "hard boundaries except DFF din"
                                                               : "all";
        fdrgn_debug(2, "FDRGN is using physical delays. Mode = %s, distance threshold = %d\n", mode,
                    s.distance_threshold);
    }
    // This is the Manhattan distance, and -1 turns the test off. From (3,4) to (5,7) it is 2 + 3 =
    // 5, so a threshold of 6 rejects the physical estimate and one of 5 does not.
    if (s.distance_threshold != -1 && std::abs(sx - dx) + std::abs(sy - dy) < s.distance_threshold) return false;
    if (s.all) return true;
    if (!is_lcell_comb(src->get_node())) return true;
    const CDB_ATOM_NODE* dst_atom = dst->get_node();
    if (!is_lcell_comb(dst_atom)) {
        // In the mode that excepts DFF destinations, a register's data input is not a boundary, so
        // an lcell driving it goes on to the fanout test just like a connection between two
        // lcells.
        const bool dff_din =
            s.hard_boundaries_except_dff_dest && dst_atom->is_ff() && dst->get_port_type() == CDB_IPORT_D;
        if (!dff_din) return true;
    }
    // Connections that leave an lcell and cross no boundary get here. With the fanout flag on, a
    // fanout of 17 qualifies and one of 16 does not; without it the table delay is used.
    if (s.hard_boundaries_or_high_fanout) return src->has_fanout_greater_than(16, CDB_TRAVERSE::FLATTEN);
    return false;
}

// Every clock edge of the timing netlist whose source is a register's clock
// input, with that input.
template <class FN>
void for_each_clock_edge(const TDB_NETLIST* tn, FN&& fn) {
    if (tn == nullptr) return;
    for (int id = 0; id < tn->node_count(); ++id) {
        const TDB_NODE* node = tn->get_node(id);
        if (!node->has_clock_edges()) continue;
        for (auto it = node->begin_clock_edges(); it != node->end_clock_edges(); ++it) {
            // Edges whose source node has no atom input are skipped, so fn can rely on a non-null
            // iterm. Saving and restoring skews both walk through here and so apply the same
            // selection of edges.
            const TDB_NODE* src = tn->get_node((*it)->src_node);
            if (CDB_ATOM_ITERM* iterm = src ? src->get_atom_iterm() : nullptr) fn(*it, iterm);
        }
    }
}

// Seconds to whole picoseconds, halves away from zero, saturated to int.
int picoseconds(float first, float second) {
    // The two delays are averaged: 100 ps and 150 ps give 125.
    const float ps = (first + second) * 0.5f * 1e12f;
    if (std::isnan(ps)) return 0;
    // Converting a float outside the int range is undefined, so the limits are tested first.
    // INT_MAX becomes 2147483648 as a float, and >= also stops that value, which does not fit in
    // an int.
    if (ps >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (ps <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::lround(ps));
}

}  // namespace

// ---- the gates ------------------------------------------------------------------

bool FDRGN_RESYN_WRAPPER::run(CMP_FACADE* cmp, FITCC_ENV* env, bool physical) {
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    // A non-physical call leaves a netlist alone once any lcell or register has a location, and
    // reports success.
    if (!physical && is_netlist_placed(netlist)) return true;

    bool eligible = false;
    const int family = static_cast<int>(cmp->get_device_family());
    if (acf_variable_includes_family(ASSIGNMENT_RACAD, family) &&
        assignment_is_on(cmp->get_option_interface(), ASSIGNMENT_RACAD)) {
        // The run is eligible when the caller's mode equals watm_resyn_physical. If they differ, a
        // physical call is refused, while a non-physical one still qualifies when
        // watm_resyn_force_non_physical is on.
        if (physical == on("watm_resyn_physical", false)) eligible = true;
        else eligible = !physical && on("watm_resyn_force_non_physical", false);
        if (eligible && !env->tdc_is_on()) {
            fdrgn_debug(2, "SYN_TAG: RACAD mapper is not running. Timing-driven compile is OFF\n");
            eligible = false;
        }
    } else {
        fdrgn_debug(2, "SYN_TAG: RACAD mapper is not running. ACF is OFF\n");
    }

    TDC_ACCESSORIES* tdc = tdc_get_accessories();
    // Noted before the run, because remove_racad_timing may release the retiming utility in the
    // middle of it.
    const bool had_rtm = tdc->get_rtm_utility() != nullptr;
    bool ok = true;
    std::optional<GEN_PROFILER> scope;
    // The watm_resyn setting starts a run even when the assignment or timing-driven compile is
    // off.
    if (eligible || on("watm_resyn", false)) {
        // Dropping to non-physical here also keeps the placement, because the same variable
        // decides about clear_placement at the end.
        if (physical && on("watm_resyn_no_phys_data", false)) physical = false;
        fdrgn_debug(2, "SYN_TAG: RACAD mapper is running %s\n", physical ? "(Physical MOde)" : "");
        scope.emplace("FDRGN", "WATM Resynthesis", INT_MAX, nullptr, "WATM Resyn");
        FDRGN_RESYN resyn(cmp, env, physical);
        ok = resyn.resynthesize_netlist();
    } else if (on("watm_resyn_timing_analysis_only", false)) {
        scope.emplace("FDRGN", "WATM Resynthesis", INT_MAX, nullptr, "WATM Resyn");
        FDRGN_RESYN resyn(cmp, env, physical);
        ok = resyn.run_timing_analysis_only();
    }
    // Ends the profiled span before the retiming utility is set up again, so that work is not
    // counted as resynthesis.
    scope.reset();

    // The retiming utility is there at the end whenever it was at the
    // start, whatever happened to the run.
    if (had_rtm && tdc->get_rtm_utility() == nullptr) {
        fdrgn_debug(2, "Setting up rtm utility at end of resyn\n");
        tdc->create_rtm_utility();
        KORVANE_CHECK_TEXT(tdc->get_rtm_utility() != nullptr, "tdc->get_rtm_utility() != nullptr");
    }
    // A failed run returns before clear_placement, so the locations are not cleared.
    if (!ok) return false;
    if (physical) clear_placement(netlist);
    return true;
}

// One placed lcell or register is enough. Atoms of other kinds are not looked at, so a location on
// an I/O or RAM atom alone does not hold back a non-physical run.
bool FDRGN_RESYN_WRAPPER::is_netlist_placed(CDB_ATOM_NETLIST* netlist) {
    for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!is_lcell_comb(atom) && !atom->is_ff()) continue;
        int x = -1;
        int y = -1;
        if (atom->get_eplace_location(x, y)) return true;
    }
    return false;
}

void FDRGN_RESYN_WRAPPER::clear_placement(CDB_ATOM_NETLIST* netlist) {
    int count = 0;
    if (!on("fdrgn_resyn_keep_placement", false)) {
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
            double x = -1.0;
            double y = -1.0;
            atom->get_eplace_location(x, y);
            // A -1.0 in either coordinate means no location, so such atoms are neither written nor
            // counted. Unlike is_netlist_placed, this loop does not filter by atom kind.
            if (x == -1.0 || y == -1.0) continue;
            atom->set_eplace_location(-1.0, -1.0);
            ++count;
        }
    }
    fdrgn_debug(2, "Cleared location on %d nodes\n", count);
}

// ---- one run -----------------------------------------------------------------------

FDRGN_RESYN::FDRGN_RESYN(CMP_FACADE* cmp, FITCC_ENV* env, bool physical) : m_cmp(cmp), m_env(env) {
    m_sta_cmd = cfg_get_value("watm_resyn_sta_cmd");
    // This is global state, not part of the object: the limit of 6 stays in force after the run
    // unless something else sets it.
    CDB_LUTMASK::max_num_inputs = 6;
    m_watm_debug = watm_debug_is_on();
    m_tdc_accessories = tdc_get_accessories();
    m_amu = env->get_algorithm_independent_amu();
    m_netlist = env->get_atom_netlist();

    // With no configured command, debug mode reports on all clocks by default; turning
    // fdrgn_watm_report_all_clocks off there leaves plain report_timing. With both off the command
    // stays empty and perform_timing_analysis reports nothing.
    if (m_sta_cmd.empty()) {
        if (on("fdrgn_watm_report_all_clocks", m_watm_debug))
            m_sta_cmd = "foreach_in_collection c [get_clocks {*}] { report_timing -to_clock $c }";
        else if (m_watm_debug) m_sta_cmd = "report_timing";
    }
    // Strips one pair of enclosing quotes: a quoted report_timing has 15 characters, and substr(1,
    // 13) leaves the 13 inside. A lone quote is both the first and the last character; the size
    // test catches it and leaves an empty command.
    if (!m_sta_cmd.empty() && m_sta_cmd.front() == '"' && m_sta_cmd.back() == '"')
        m_sta_cmd = m_sta_cmd.size() < 2 ? std::string() : m_sta_cmd.substr(1, m_sta_cmd.size() - 2);
    fdrgn_debug(2, "The tcl command to run is: %s\n", m_sta_cmd.c_str());

    const DEV_FAMILY_ENUM family = cmp->get_device_family();
    const DEV_DEVICE_ENUM device = DMGR_UTILITY::get_current_device()->get_basic_info()->get_device_enum();
    m_table_timing_model = std::make_unique<CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>>();
    m_table_timing_model->initialize(family, device, false, false, false);

    if (on("fdrgn_resyn_enable_racad", true)) {
        const int code = static_cast<int>(family);
        // RACAD needs family 28 or 48 and both CUT_DEV_VELP_UTIL tests. The resulting flag decides
        // whether analysis goes through the retiming utility and whether skews are collected.
        if (code == FAMILY_DUSKAR || code == FAMILY_BRISA) {
            if (!CUT_DEV_VELP_UTIL::is_vela_aware_optimize_timing_enabled())
                fdrgn_debug(2, "SYN_TAG: Not running RACAD because vela-aware timing optimization is OFF\n");
            else if (!CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(cmp))
                fdrgn_debug(2, "SYN_TAG: Not running RACAD because we're not running the vela retimer\n");
            else m_racad_enabled = true;
        }
        fdrgn_debug(2, "SYN_TAG: RACAD is %s\n", m_racad_enabled ? "ON" : "OFF");
    }

    // These two pointers are what makes a run physical: get_ic_delay needs both for a physical
    // estimate, and get_atom_fit_info exports locations only when m_vpr is set.
    if (physical) {
        m_dem = PTI_DEM::get_instance(cmp, 0);
        m_vpr = FMAIN_ENV::get_vpr_facade();
    }
}

FDRGN_RESYN::~FDRGN_RESYN() = default;

// Analyses once before the loop; then each step exports, maps and imports, with a new analysis
// between steps so that the next export sees the timing of the changed netlist. It returns false
// only when the first timing set-up fails: a step in which the mapper returns false does not fail
// the run.
bool FDRGN_RESYN::resynthesize_netlist() {
    CUT_ATOM_DUMPER dumper(m_env->get_chip_db_entry());
    FIT_INFO_MAP fit_info;
    std::vector<CDB_ATOM_NODE*> new_atoms;
    std::vector<CDB_ATOM_NODE*> deleted_atoms;
    std::vector<CDB_ATOM_NODE*> modified_atoms;

    const bool reuse_export = on("fdrgn_resyn_reuse_tdb_for_export", true);
    const bool reuse_import = on("fdrgn_resyn_reuse_tdb_for_import", true);

    // The netlists the formal verification compares.
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    CDB_ATOM_NETLIST* top_netlist = top ? top->get_netlist() : nullptr;
    const std::string root_name = root ? root->get_name() : std::string();
    FITCC_DESIGN* fit_design = m_env->get_design();

    FITCC_TDC_UTILITY* tdc = create_timing(reuse_export);
    // A utility that could not be made is as unusable as one that failed to
    // initialise.
    if (tdc == nullptr || tdc->get_had_tdc_init_errors()) return false;

    // Must come before the first export, which is given tdc. Delays on global inputs are zeroed
    // only when the timing netlist is reused, since it may still hold values from before this run.
    perform_timing_analysis(tdc, "Before RESYN", nullptr, reuse_export);
    std::unique_ptr<SKEW_MAP> skews;
    // Read straight after the analysis, while the clock edges still hold its delays. With RACAD
    // off the map stays null, and the later steps test for that.
    if (m_racad_enabled) skews = get_skews();

    auto watm = std::make_unique<WATM_ENV>(m_cmp, m_netlist, m_amu, m_dem);
    fdrgn_debug(2, "before resynthesize_netlist cookie: %llu\n",
                static_cast<unsigned long long>(fit_design->get_cookie()));
    watm->report_stats("BEFORE_RACAD_MAPPER");

    const bool dump = on("watm_dump", false);
    auto write_dumps = [&](const char* file, const char* suffix) {
        dumper.dump_atom_netlist(FIO_PATH(get_dump_folder() + "/" + file), m_netlist, true);
        VLGO_NETLIST_WRITER(top_netlist).write("onespin_vo", root_name + suffix);
    };
    if (dump) write_dumps("before_watm.atom", "_watm_golden");

    // With n = 3 the steps are named RESYN-iter-1, RESYN-iter-2 and RESYN. A value of 0 or less
    // skips the loop but not the clean-up after it.
    const int n = cfg_get_int_value("fdrgn_resyn_max_iterations", 1);
    for (int i = 1; i <= n; ++i) {
        char step[32];
        if (i == n) std::snprintf(step, sizeof(step), "RESYN");
        else std::snprintf(step, sizeof(step), "RESYN-iter-%d", i);
        WATM_RESYN_TYPE type = WATM_RESYN_MAP_AREA_RECOVERY;
        // Steps before the last map for timing alone and leave area recovery to the last one,
        // unless all iterations are set to recover area. The fdrgn_fsyn_resyn setting overrides
        // both choices.
        if (i < n && !on("fdrgn_resyn_all_iterations_recover_area", false)) type = WATM_RESYN_MAP_PURE_TIMING;
        if (on("fdrgn_fsyn_resyn", false)) type = WATM_RESYN_FSYN;
        fdrgn_debug(2, "SYN_TAG: FDRGN_RESYN Step %s - running %s\n", step, resyn_type_text(type));

        get_atom_fit_info(fit_info, skews.get());
        watm->export_netlist(tdc, fit_info);
        // When the mapper returns false nothing is imported or analysed again, so the next step
        // starts from the same netlist and timing.
        if (!watm->resynthesize(type)) continue;

        watm->import_netlist(&new_atoms, &deleted_atoms, &modified_atoms);
        // On the last step the reused timing netlist loses its skews here; the debug analysis
        // further down puts them back from the map, which is left unchanged.
        if (i == n && reuse_import && skews) set_or_reset_skews(*skews, true);
        // The deleted atoms' ids are needed too, so this marking runs before delete_atoms takes
        // those atoms out of the design.
        for (const auto* list : {&new_atoms, &deleted_atoms, &modified_atoms})
            for (CDB_ATOM_NODE* atom : *list)
                m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
        insert_atoms(new_atoms);
        delete_atoms(deleted_atoms);
        watm->report_stats("AFTER_RACAD_MAPPER");
        fdrgn_debug(2, "after resynthesize_netlist cookie: %llu\n",
                    static_cast<unsigned long long>(fit_design->get_cookie()));
        if (dump) write_dumps("after_watm.atom", "_watm_revised");

        // The skews are read again only ahead of the last step. With n = 3, and a mapper that
        // succeeds each time, steps 1 and 2 both export the skews of the first analysis, and step
        // 3 exports those read after step 2.
        if (i < n) {
            tdc = create_timing(reuse_import);
            perform_timing_analysis(tdc, step, nullptr, false);
            if (skews && i == n - 1) skews = get_skews();
        } else if (m_watm_debug) {
            // With RACAD on, passing the saved skews applies them again instead of computing new
            // ones, so the report shows the mapped netlist under the skews it was mapped with.
            tdc = create_timing(reuse_import);
            perform_timing_analysis(tdc, step, skews.get(), false);
        } else if (!reuse_import) {
            // Replaces the timing built for the netlist as it was before the import, so the
            // clean-up below works on the current one.
            tdc = create_timing(false);
        }
        new_atoms.clear();
        deleted_atoms.clear();
        modified_atoms.clear();
    }

    if (m_racad_enabled && m_watm_debug) {
        fdrgn_debug(2, "Running final timing analysis with RACAD\n");
        // Old delays and skews are wiped first. The analysis then sets the connection delays again
        // and, being given no skew map, has the retiming utility compute new skews.
        clear_timing(skews.get());
        perform_timing_analysis(m_env->get_tdc_utility_ptr(), "RESYN-FINAL", nullptr, false);
        skews = get_skews();
        if (reuse_import) {
            // The map just read tells which edges to zero. With reuse the connection delays stay
            // on the timing netlist, whereas clear_timing in the other branch zeroes them as well.
            set_or_reset_skews(*skews, true);
            remove_racad_timing();
        } else {
            clear_timing(skews.get());
        }
    } else if (reuse_import) {
        remove_racad_timing();
    } else {
        clear_timing(skews.get());
    }
    skews.reset();
    watm.reset();
    return true;
}

// Runs the analysis and report on new timing without exporting to the mapper or importing from it.
// The mapper environment gets no delay estimator, as it serves only for statistics here.
bool FDRGN_RESYN::run_timing_analysis_only() {
    remove_timing();
    FITCC_TDC_UTILITY* tdc = create_timing(false);
    if (tdc == nullptr || tdc->get_had_tdc_init_errors()) return false;
    perform_timing_analysis(tdc, "RESYN-FINAL", nullptr, false);
    std::unique_ptr<SKEW_MAP> skews;
    if (m_racad_enabled) skews = get_skews();
    auto watm = std::make_unique<WATM_ENV>(m_cmp, m_netlist, m_amu, nullptr);
    if (m_watm_debug) watm->report_stats("AFTER_RACAD_MAPPER");
    clear_timing(skews.get());
    watm.reset();
    return true;
}

// The map is rebuilt from nothing for each step, because its keys are atoms and the previous step
// may have added or deleted some. The names file is read again each time as well.
void FDRGN_RESYN::get_atom_fit_info(FIT_INFO_MAP& fit_info, const SKEW_MAP* skews) {
    KTL_HASH_SET_LITE<std::string> names;
    if (on("fdrgn_read_dont_touch_atom_names", false)) {
        static const char* const file_name = "dont_touch.txt";
        if (std::FILE* file = FIO_FILE_SYSTEM::fopen(FIO_PATH(file_name), "r")) {
            fdrgn_debug(2, "Reading don't touch atoms from file %s\n", file_name);
            read_dont_touch_names(file, names);
            std::fclose(file);
        }
        fdrgn_debug(2, "Found %d don't touch names\n", static_cast<int>(names.size()));
    }

    fit_info.clear();
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    int from_file = 0;
    for (CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!is_lcell_comb(atom) && !atom->is_ff()) continue;
        WATM_FIT_INFO info;
        // One output that the modification rules protect is enough to freeze the whole atom.
        for (CDB_ATOM_OTERM* oterm : atom->oterms())
            if (oterm != nullptr &&
                !drc->atom_mod_allowed_for_operation(oterm, ATOM_MOD_OPERATION_RESYN, nullptr, nullptr, nullptr, false))
                info.dont_touch = true;
        if (!names.empty() && names.find(atom->get_string_hpath()) != names.end()) {
            info.dont_touch = true;
            ++from_file;
        }
        if (skews != nullptr && atom->is_ff()) {
            CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(CDB_IPORT_CLK, 0);
            // When skews are in use every register must have a clock input; one without it fails
            // this check.
            KORVANE_CHECK_TEXT(clock != nullptr, "iterm");
            auto saved = skews->find(clock);
            // Only the first of the four saved delays is passed on. A register whose clock input
            // is not in the map keeps the default clock_delay.
            if (saved != skews->end()) info.clock_delay = saved->second.delay1;
        }
        double x = -1.0;
        double y = -1.0;
        // Both coordinates must be zero or more, so a half-set location is not exported.
        if (m_vpr != nullptr && atom->get_eplace_location(x, y) && x >= 0.0 && y >= 0.0) {
            info.x = static_cast<float>(x);
            info.y = static_cast<float>(y);
        }
        // This test has to agree with the defaults of WATM_FIT_INFO. An atom with x and y at -1,
        // no dont_touch and no clock delay is left out, while a register whose clock delay is 120
        // is stored even without a location.
        if (info.dont_touch || info.x != -1.0f || info.y != -1.0f || info.clock_delay != 0) fit_info[atom] = info;
    }
    fdrgn_debug(2, "Found %d restricted lcell combs. %d from user file\n", static_cast<int>(fit_info.size()),
                from_file);
}

void FDRGN_RESYN::insert_atoms(const std::vector<CDB_ATOM_NODE*>& atoms) {
    FITCC_DESIGN* design = m_env->get_design();
    for (CDB_ATOM_NODE* atom : atoms) design->insert_atom(atom, true, true);
    fdrgn_debug(2, "Added %d new lcells\n", static_cast<int>(atoms.size()));
}

void FDRGN_RESYN::delete_atoms(const std::vector<CDB_ATOM_NODE*>& atoms) {
    FITCC_DESIGN* design = m_env->get_design();
    // The removals run between the two batch_bracket calls, and flush comes before the bracket is
    // set back to true.
    m_amu->batch_bracket(false);
    for (CDB_ATOM_NODE* atom : atoms) {
        // The same pointer goes on to remove_atom, so this call must leave the atom allocated.
        design->delete_atom_no_free(atom, false, true);
        m_amu->remove_atom(atom, true);
    }
    m_amu->flush();
    m_amu->batch_bracket(true);
    fdrgn_debug(2, "Deleted %d existing lcells\n", static_cast<int>(atoms.size()));
}

std::string FDRGN_RESYN::get_dump_folder() {
    static const char* const folder = "synth_dumps";
    // The path is relative, so the folder is created under the current directory on first use. If
    // it cannot be created, the check fails.
    if (!FIO_FILE_SYSTEM::exists(FIO_PATH(folder)))
        KORVANE_CHECK_TEXT(FIO_FILE_SYSTEM::create(FIO_PATH(folder)), "FIO_FILE_SYSTEM::create(\"synth_dumps\")");
    return folder;
}

// ---- timing model -------------------------------------------------------------

FITCC_TDC_UTILITY* FDRGN_RESYN::create_timing(bool reuse) {
    // Without reuse the old objects are deleted first, so the request below has to build new ones.
    // With reuse it can return the utility that already exists. The first caller in a run must
    // test the result for null and for initialisation errors.
    if (!reuse) remove_timing();
    return m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                         TDC_ACCESSORIES::INVOKE_MODE_2, 0, false, false, !reuse,
                                                         !reuse, nullptr, false, false);
}

void FDRGN_RESYN::remove_timing() {
    // Each part is tested before it is released, so a second call in a row, as in
    // run_timing_analysis_only followed by create_timing, finds nothing left to delete.
    remove_racad_timing();
    if (m_tdc_accessories->has_tdb_netlist()) m_tdc_accessories->release_tdb_netlist();
    if (m_env->get_tdc_utility_ptr() != nullptr) m_env->delete_tdc_utility_completely();
}

void FDRGN_RESYN::remove_racad_timing() {
    // With RACAD off, a retiming utility set up elsewhere stays in place. With RACAD on it is
    // released here, and the wrapper creates one again at the end if there was one at the start.
    if (!m_racad_enabled) return;
    if (TDC_RTM_UTILITY* rtm = m_tdc_accessories->get_rtm_utility()) {
        rtm->clear(true, false);
        m_tdc_accessories->release_rtm_utility();
    }
}

void FDRGN_RESYN::clear_timing(const SKEW_MAP* skews) {
    remove_racad_timing();
    // Clock skews are zeroed through the map. The loop below deals with connection delays and
    // skips global inputs, so it cannot stand in for this step.
    if (skews != nullptr) set_or_reset_skews(*skews, true);
    TDB_NETLIST* tn = m_tdc_accessories->get_tdb_netlist();
    if (tn == nullptr) return;
    for (std::uint32_t id = 0; id < tn->edge_count(); ++id) {
        TDB_EDGE* edge = tn->get_edge(static_cast<int>(id));
        if (edge == nullptr || !edge->is_for_tdc()) continue;
        const CDB_ATOM_ITERM* iterm = get_tdb_edge_iterm(edge);
        if (iterm != nullptr && !is_global_iterm(iterm)) edge->set_4_delays(0, 0, 0, 0);
    }
}

// Delays are annotated first because the analysis works from the timing netlist. With RACAD on,
// tdc is not used: a skew map means analyse under those skews, and a null map means have the
// retiming utility find them. With RACAD off the map is ignored. The method returns true in every
// case.
bool FDRGN_RESYN::perform_timing_analysis(FITCC_TDC_UTILITY* tdc, const std::string& name, const SKEW_MAP* skews,
                                          bool reset_global_delays) {
    GEN_PROFILER tag("FDRGN", "perform_timing_analysis", INT_MAX);
    set_or_reset_ic_delays(true, reset_global_delays);
    if (m_racad_enabled) {
        TDC_ANALYSIS_SETTINGS settings = m_tdc_accessories->get_default_analysis_settings();
        settings.append_trailing_fields(1, 0);
        if (skews != nullptr) {
            GEN_PROFILER reused("FDRGN", "perform_timing_analysis_with_reused_skews", INT_MAX);
            set_or_reset_skews(*skews, false);
            m_tdc_accessories->run_analysis(settings);
        } else {
            GEN_PROFILER racad("FDRGN", "perform_timing_analysis_with_racad", INT_MAX);
            m_tdc_accessories->create_rtm_utility();
            TDC_RTM_UTILITY* rtm = m_tdc_accessories->get_rtm_utility();
            KORVANE_CHECK_TEXT(rtm != nullptr, "tdc->get_rtm_utility() != nullptr");
            // The utility must exist before this call, and options such as slack balancing go
            // between prepare_for_analysis and finish_preparation, ahead of the analysis itself.
            rtm->prepare_for_analysis();
            if (on("fdrgn_resyn_balance_slacks", false)) {
                fdrgn_debug(2, "Slack balancing is on\n");
                rtm->set_slack_balancing(true);
            }
            rtm->finish_preparation();
            m_tdc_accessories->run_analysis(settings);
        }
    } else if (tdc != nullptr) {
        tdc->perform_quick_timing_analysis(false);
    }
    if (!m_sta_cmd.empty()) {
        m_tdc_accessories->prepare_report_context();
        m_tdc_accessories->set_report_name(name, false);
        m_tdc_accessories->evaluate_report_command(m_sta_cmd);
    }
    return true;
}

std::unique_ptr<FDRGN_RESYN::SKEW_MAP> FDRGN_RESYN::get_skews() {
    auto skews = std::make_unique<SKEW_MAP>();
    // A null file, whether the setting is off or the file cannot be opened, suppresses only the
    // text; the skews are collected either way.
    std::FILE* file =
        on("fdrgn_resyn_show_skews", false) ? FIO_FILE_SYSTEM::fopen(FIO_PATH("skews.txt"), "w") : nullptr;
    int non_zero = 0;
    for_each_clock_edge(m_tdc_accessories->get_tdb_netlist(), [&](TDB_EDGE* edge, CDB_ATOM_ITERM* iterm) {
        std::int32_t d1, d2, d3, d4;
        edge->get_4_delays(&d1, &d2, &d3, &d4);
        if (d1 != 0 || d2 != 0 || d3 != 0 || d4 != 0) ++non_zero;
        if (file != nullptr) {
            const std::string text = get_tdb_edge_string(edge);
            std::fprintf(file, "Skew (%4d, %4d, %4d, %4d) : %s\n", d1, d2, d3, d4, text.c_str());
            // Looked up before the assignment at the end, so the comparison is with an earlier
            // edge of the same clock input. The assignment then replaces that entry, so the last
            // edge wins.
            auto saved = skews->find(iterm);
            if (saved != skews->end()) {
                const FDRGN_RESYN_DELAY_STRUCT& s = saved->second;
                std::string prev = "same";
                if (s.delay1 != d1 || s.delay2 != d2 || s.delay3 != d3 || s.delay4 != d4) {
                    char buffer[64];
                    std::snprintf(buffer, sizeof(buffer), "different (%4d, %4d, %4d, %4d) : ", s.delay1, s.delay2,
                                  s.delay3, s.delay4);
                    prev = buffer + text;
                }
                std::fprintf(file, "Found iterm %s for a second time. Prev delays are %s\n", iterm_name(iterm).c_str(),
                             prev.c_str());
            }
        }
        (*skews)[iterm] = FDRGN_RESYN_DELAY_STRUCT{d1, d3, d2, d4};
    });
    if (file != nullptr) std::fclose(file);
    fdrgn_debug(2, "Saved skew on %d (%d non zero) clock iterms\n", static_cast<int>(skews->size()), non_zero);
    return skews;
}

// Matches edges by clock input rather than by edge, so a map taken from one timing netlist can be
// applied to one built later. Inputs missing from the map keep their delays. The result tells
// whether as many edges were written as there are saved skews.
bool FDRGN_RESYN::set_or_reset_skews(const SKEW_MAP& skews, bool reset) {
    int count = 0;
    for_each_clock_edge(m_tdc_accessories->get_tdb_netlist(), [&](TDB_EDGE* edge, CDB_ATOM_ITERM* iterm) {
        auto saved = skews.find(iterm);
        if (saved == skews.end()) return;
        const FDRGN_RESYN_DELAY_STRUCT& s = saved->second;
        if (reset) edge->set_4_delays(0, 0, 0, 0);
        else edge->set_4_delays(s.delay1, s.delay2, s.delay3, s.delay4);
        ++count;
    });
    fdrgn_debug(2, "%s skew on %d clock iterms\n", reset ? "Reset" : "Restored", count);
    return static_cast<std::size_t>(count) == skews.size();
}

// Writes one value into all four delays of each non-global connection: the estimate when set is
// true, otherwise 0. Global inputs get no estimate; they keep their delays unless
// reset_global_delays is true, which zeroes them.
void FDRGN_RESYN::set_or_reset_ic_delays(bool set, bool reset_global_delays) {
    TDB_NETLIST* tn = m_tdc_accessories->get_tdb_netlist();
    if (tn == nullptr) return;
    int n_physical = 0;
    int n_non_physical = 0;
    for (std::uint32_t id = 0; id < tn->edge_count(); ++id) {
        TDB_EDGE* edge = tn->get_edge(static_cast<int>(id));
        if (edge == nullptr || !edge->is_for_tdc()) continue;
        CDB_ATOM_ITERM* iterm = get_tdb_edge_iterm(edge);
        if (iterm == nullptr) continue;
        if (!is_global_iterm(iterm)) {
            const int delay = set ? get_ic_delay(iterm, &n_physical, &n_non_physical) : 0;
            edge->set_4_delays(delay, delay, delay, delay);
        } else if (reset_global_delays) {
            edge->set_4_delays(0, 0, 0, 0);
        }
    }
    if (set)
        fdrgn_debug(2, "Set %d IC delays. %d physical, %d non-physical\n", n_physical + n_non_physical, n_physical,
                    n_non_physical);
}

int FDRGN_RESYN::get_ic_delay(CDB_ATOM_ITERM* iterm, int* n_physical, int* n_non_physical) {
    // The physical mode's estimator needs coordinates a client gives it.
    class FDRGN_DEM_CALLBACKS : public PTI_DEM::CONNECTION_CALLBACKS {
    public:
        // The estimator works with 16-bit coordinates, so real locations must be passed: a -1
        // would turn into 65535. The caller makes sure that both get_eplace_location calls
        // succeeded first.
        FDRGN_DEM_CALLBACKS(int sx, int sy, int dx, int dy)
            : m_src_x(static_cast<std::uint16_t>(sx)),
              m_src_y(static_cast<std::uint16_t>(sy)),
              m_dst_x(static_cast<std::uint16_t>(dx)),
              m_dst_y(static_cast<std::uint16_t>(dy)) {}
        bool get_coordinates(std::uint16_t* src_x, std::uint16_t* src_y, std::uint16_t* dst_x,
                             std::uint16_t* dst_y) const override {
            *src_x = m_src_x;
            *src_y = m_src_y;
            *dst_x = m_dst_x;
            *dst_y = m_dst_y;
            return true;
        }
        bool get_coordinates_and_sublocations(std::uint16_t* src_x, std::uint16_t* src_y, std::uint16_t* src_sub,
                                              std::uint16_t* dst_x, std::uint16_t* dst_y,
                                              std::uint16_t* dst_sub) const override {
            *src_sub = 0;
            *dst_sub = 0;
            return get_coordinates(src_x, src_y, dst_x, dst_y);
        }
        bool get_dedicated_routing(std::uint8_t* flag) const override {
            *flag = 0;
            return true;
        }
        bool get_destination_port_type(std::uint32_t* port_type) const override {
            *port_type = dsym_get_max_input_port_type_enum();
            return true;
        }

    private:
        std::uint16_t m_src_x;
        std::uint16_t m_src_y;
        std::uint16_t m_dst_x;
        std::uint16_t m_dst_y;
    };

    const TIMING_MODEL_SETTINGS& s = timing_model_settings();
    if (g_announce_ic_delay_mode) {
        g_announce_ic_delay_mode = false;
        if (s.ic_delay_zero) fdrgn_debug(2, "Timing analysis using ic delay 0 on atom netlist for RACAD mapper\n");
        else if (s.fanout_penalty)
            fdrgn_debug(2, "Timing analysis using fanout delay penalty on atom netlist for RACAD mapper\n");
    }
    // Like a connection without a source atom, this mode returns before either counter moves, so
    // such connections are missing from the logged totals.
    if (s.ic_delay_zero) return 0;

    CDB_ATOM_NODE* dst_atom = iterm->get_node();
    CDB_ATOM_OTERM* source = dst_atom ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    CDB_ATOM_NODE* src_atom = source ? source->get_node() : nullptr;
    if (src_atom == nullptr) return 0;

    // Both ends need a location and use_physical_delay must agree; otherwise control goes on to
    // the table. A physical estimate is returned without the fanout penalty.
    if (m_dem != nullptr && m_vpr != nullptr) {
        int sx = -1, sy = -1, dx = -1, dy = -1;
        if (src_atom->get_eplace_location(sx, sy) && dst_atom->get_eplace_location(dx, dy) &&
            use_physical_delay(source, iterm, sx, sy, dx, dy)) {
            const FDRGN_DEM_CALLBACKS callbacks(sx, sy, dx, dy);
            const PTI_DEM::CONNECTION_DELAY d = m_dem->get_connection_delay(iterm, callbacks, -1);
            const int delay = picoseconds(d.max_rise, d.max_fall);
            ++*n_physical;
            if (s.verbose)
                fdrgn_debug(2, "Using physical delay %d. Src %s dst %s (%d,%d) -> (%d,%d)\n", delay,
                            oterm_name(source).c_str(), iterm_name(iterm).c_str(), sx, sy, dx, dy);
            return delay;
        }
    }
    if (m_table_timing_model == nullptr) return 0;
    // The lookup uses the atom type at both ends, the source's usage and the destination's port. A
    // combination without an entry counts as 0.
    const CSU_IC_ELEMENT* element = m_table_timing_model->get_ic_delay(
        src_atom->get_atom_type(), source->get_any_usage_as(), dst_atom->get_atom_type(), iterm->get_port_type());
    int delay = element ? element->get_delay() : 0;
    ++*n_non_physical;
    // Logged before the fanout penalty is added: a table delay of 200 with a penalty of 50 prints
    // 200 but returns 250.
    if (s.verbose)
        fdrgn_debug(2, "Using non-physical delay %d. Src %s dst %s\n", delay, oterm_name(source).c_str(),
                    iterm_name(iterm).c_str());
    if (s.fanout_penalty) delay += watm_get_fanout_delay_penalty(source);
    return delay;
}

// An edge is identified by the input at its destination. Edges that are not for the analyser, or
// that end in a node without an atom input, give null, which callers must skip.
CDB_ATOM_ITERM* FDRGN_RESYN::get_tdb_edge_iterm(const TDB_EDGE* edge) const {
    if (edge == nullptr || !edge->is_for_tdc()) return nullptr;
    const TDB_NETLIST* tn = m_tdc_accessories->get_tdb_netlist();
    const TDB_NODE* node = tn ? tn->get_node(edge->dst_node) : nullptr;
    return node ? node->get_atom_iterm() : nullptr;
}

std::string FDRGN_RESYN::get_tdb_edge_string(const TDB_EDGE* edge) const {
    const TDB_NETLIST* tn = m_tdc_accessories->get_tdb_netlist();
    const TDB_NODE* src = tn ? tn->get_node(edge->src_node) : nullptr;
    const TDB_NODE* dst = tn ? tn->get_node(edge->dst_node) : nullptr;
    // A source node without fan-in prints as NIL, just like a missing node, so such an edge reads
    // NIL->name.
    const std::string from = src != nullptr && src->get_fanin_count() > 0 ? src->get_string_name(0) : "NIL";
    const std::string to = dst != nullptr ? dst->get_string_name(0) : "NIL";
    return from + "->" + to;
}

bool FDRGN_RESYN::is_global_iterm(const CDB_ATOM_ITERM* iterm) {
    const std::uint8_t global = iterm->get_global();
    // Two values mean not global, so both are ruled out; other values keep the input out of the
    // connection estimates.
    return global != CDB_GLOBAL_NONE && global != CDB_GLOBAL_NON_GLOBAL;
}
