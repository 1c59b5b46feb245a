/*
 * Picks one of three pulse-width levels for marked registers so that they can borrow time within
 * their hold slack, writes it to the atoms and re-times them. The base class checks the settings,
 * obtains a timing netlist that matches the atoms and guards run() and revert(); subclasses supply
 * corners, optimisation and undo. The full flow groups registers by the source of their pulse,
 * widens groups, computes borrows, then tightens groups to what the borrows need. m_groups holds
 * the registers of a group and m_tlb_to_pw its level, which must be stored before
 * apply_pulse_width_changes runs.
 */
#include "fitter/fdrgn/fdrgn_tbff_autoborrow.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <set>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/timing/pti.h"
#include "suite/timing/sta_db_mgr.h"
#include "suite/timing/sta_slack_calculator.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_tbff_autoborrow";
constexpr std::uint32_t PULSE_WIDTH_PARAMETER = 72;
// Levels run from 0, the tightest pulse, to this one. The searches also use 0, 1 and 2 directly,
// so another level needs changes there and in the pulse-width table, not just here.
constexpr unsigned LEVEL_WIDEST = 2;
constexpr DEV_ELEMENT_ENUM PULSE_MUX = static_cast<DEV_ELEMENT_ENUM>(1929);
constexpr DEV_ELEMENT_ENUM LAB_ROUTING = static_cast<DEV_ELEMENT_ENUM>(282);

[[noreturn]] void internal_error(const std::string& condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Passes a non-null pointer through, so a member can be checked and set in one expression. A null
// pointer ends in an internal error that quotes name as the failed condition; callers hand in
// their own __LINE__, because a line inside this helper would not tell them apart.
template <class T>
T* required(T* object, const char* name, int line) {
    if (object == nullptr) internal_error(name, line);
    return object;
}

void tbff_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tbff_trace(const char* format, ...) {
    // Both the setting and debug level 2 must be on. The text goes through a fixed buffer, so a
    // message longer than 1023 characters is cut. It is then printed through "%s", so a percent
    // sign in a corner or block name is not read as a format.
    if (!g_fdrgn_debug_tbff_optimization || !fdrgn_debug_enabled(2)) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    fdrgn_debug(2, "%s", buffer);
}

// Retimer-less runs leave a timing netlist that was built for the retimer.
FDRGN_HACK_RECORD s_recreate_netlist_hack(SOURCE_FILE, __LINE__, "fdrgn", 14702,
                                          "Re-creating netlist when retimer is disabled via INI, see case for context");

// Saves the analysis corners and path kinds and puts them back on leaving.
class ANALYSIS_CORNERS_SAVER {
public:
    ANALYSIS_CORNERS_SAVER() : m_corners(sta_get_corners()), m_kinds(sta_get_long_or_short_path_types()) {}
    // The constructor only records the state. Corners and path kinds go back when the caller calls
    // this, so each way out of a function that changed them needs the call.
    void restore() { sta_set_corners_for_analysis(m_corners, m_kinds); }

private:
    std::vector<TDB_CORNER*> m_corners;
    std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> m_kinds;
};

void set_analysis_corners(const std::vector<TDB_TIMING_MODEL>& models, STA_DO_LONG_OR_SHORT_PATH_ANALYSIS kind) {
    // The two lists run in parallel, one path kind for each model, so the second is built to the
    // length of the first.
    sta_set_corners_for_analysis(models, std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>(models.size(), kind));
}

bool tbff_is_partial_recompile_design() {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    const KHD_PARTITION* top = design != nullptr ? design->get_top_partition() : nullptr;
    // A missing root, design or top partition counts as not partial, and the routing blocks are
    // then handled as in an ordinary design.
    return top != nullptr && top->is_partial_recompile_design();
}

unsigned read_level(CGA_INTERFACE* cga, const CDB_ATOM_NODE* atom) {
    // The value is not range-checked here. collect_pmux_group_pulse_widths rejects anything above
    // LEVEL_WIDEST before a level is used to look up a window.
    std::uint32_t value = 0;
    if (!cga->get_enum_data(atom, PULSE_WIDTH_PARAMETER, &value)) value = 0;  // absent reads as the tightest
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pulse-width table.

bool tbff_pulse_row_base_pairs(const TDB_TIMING_MODEL& model, int base[2][3][2]) {
    // Indexed by source kind, level, and then minimum and maximum. Kind 0 is a pulse from a
    // PULSE_MUX and kind 1 one from LAB_ROUTING, as numbered by find_pulse_source. The layout must
    // stay equal to that of base, because a row is copied as flat integers.
    struct ROW {
        int pairs[2][3][2];
    };
    static const ROW SPEED1_900_COLD = {{{{112, 149}, {144, 182}, {160, 197}}, {{130, 144}, {165, 179}, {181, 195}}}};
    static const ROW SPEED1_900_HOT = {{{{101, 136}, {129, 165}, {144, 180}}, {{122, 136}, {154, 168}, {170, 184}}}};
    static const ROW SPEED2_900_COLD = {{{{133, 177}, {172, 215}, {190, 234}}, {{146, 160}, {185, 200}, {202, 217}}}};
    static const ROW SPEED2_900_HOT = {{{{118, 159}, {152, 193}, {169, 210}}, {{136, 150}, {171, 186}, {188, 203}}}};
    static const ROW SPEED2_850_COLD = {{{{138, 179}, {179, 220}, {197, 238}}, {{161, 175}, {206, 220}, {224, 238}}}};
    static const ROW SPEED2_850_HOT = {{{{114, 153}, {146, 185}, {163, 202}}, {{142, 157}, {179, 194}, {197, 212}}}};
    static const ROW SPEED3_900_COLD = {{{{147, 196}, {191, 240}, {211, 259}}, {{155, 171}, {197, 213}, {215, 231}}}};
    static const ROW SPEED3_900_HOT = {{{{131, 175}, {168, 213}, {187, 231}}, {{144, 159}, {181, 197}, {199, 215}}}};
    static const ROW SPEED3_850_COLD = {{{{162, 209}, {210, 257}, {230, 278}}, {{195, 211}, {251, 267}, {271, 287}}}};
    static const ROW SPEED3_850_HOT = {{{{128, 170}, {164, 207}, {182, 225}}, {{162, 179}, {206, 222}, {225, 242}}}};
    static const ROW VID_COLD = {{{{110, 145}, {141, 177}, {157, 192}}, {{128, 141}, {160, 173}, {175, 188}}}};
    static const ROW VID_HOT = {{{{95, 128}, {122, 155}, {136, 169}}, {{111, 123}, {138, 150}, {152, 164}}}};
    static const ROW UNNAMED_COLD = {{{{75, 98}, {96, 119}, {107, 130}}, {{86, 94}, {107, 116}, {118, 126}}}};
    static const ROW UNNAMED_HOT = {{{{67, 92}, {86, 111}, {96, 121}}, {{78, 88}, {97, 106}, {107, 117}}}};
    // A model is matched by its exact debug string. -40c and 0c share the cold row of a speed and
    // voltage, 100c and 110c the hot row. The vid names share one cold and one hot row whatever
    // their speed.
    static const std::map<std::string, const ROW*> BY_NAME = {
        {"1_slow_900mv_-40c", &SPEED1_900_COLD}, {"1_slow_900mv_0c", &SPEED1_900_COLD},
        {"1_slow_900mv_100c", &SPEED1_900_HOT},  {"1_slow_900mv_110c", &SPEED1_900_HOT},
        {"2_slow_900mv_-40c", &SPEED2_900_COLD}, {"2_slow_900mv_0c", &SPEED2_900_COLD},
        {"2_slow_900mv_100c", &SPEED2_900_HOT},  {"2_slow_900mv_110c", &SPEED2_900_HOT},
        {"2_slow_850mv_-40c", &SPEED2_850_COLD}, {"2_slow_850mv_0c", &SPEED2_850_COLD},
        {"2_slow_850mv_100c", &SPEED2_850_HOT},  {"2_slow_850mv_110c", &SPEED2_850_HOT},
        {"3_slow_900mv_-40c", &SPEED3_900_COLD}, {"3_slow_900mv_0c", &SPEED3_900_COLD},
        {"3_slow_900mv_100c", &SPEED3_900_HOT},  {"3_slow_900mv_110c", &SPEED3_900_HOT},
        {"3_slow_850mv_-40c", &SPEED3_850_COLD}, {"3_slow_850mv_0c", &SPEED3_850_COLD},
        {"3_slow_850mv_100c", &SPEED3_850_HOT},  {"3_slow_850mv_110c", &SPEED3_850_HOT},
        {"1_slow_vid1_-40c", &VID_COLD},         {"1_slow_vid1_0c", &VID_COLD},
        {"2_slow_vid2_-40c", &VID_COLD},         {"2_slow_vid2_0c", &VID_COLD},
        {"3_slow_vid3a_-40c", &VID_COLD},        {"3_slow_vid3a_0c", &VID_COLD},
        {"1_slow_vid1_100c", &VID_HOT},          {"1_slow_vid1_110c", &VID_HOT},
        {"2_slow_vid2_100c", &VID_HOT},          {"2_slow_vid2_110c", &VID_HOT},
        {"3_slow_vid3a_100c", &VID_HOT},         {"3_slow_vid3a_110c", &VID_HOT},
    };
    // A name found in the table wins. Otherwise only speed 47 has rows, chosen by temperature: 0
    // takes the cold row and 100 the hot one, while 25 takes neither, so the result is false and
    // base stays untouched.
    const ROW* row = nullptr;
    const auto found = BY_NAME.find(model.get_debug_string());
    if (found != BY_NAME.end()) {
        row = found->second;
    } else if (model.get_speed() == 47 && model.get_temperature() <= 0) {
        row = &UNNAMED_COLD;
    } else if (model.get_speed() == 47 && model.get_temperature() >= 100) {
        row = &UNNAMED_HOT;
    }
    if (row == nullptr) return false;
    // The 12 is 2 source kinds times 3 levels times 2 bounds, and must follow any change to the
    // shape of ROW.
    std::copy(&row->pairs[0][0][0], &row->pairs[0][0][0] + 12, &base[0][0][0]);
    return true;
}

// Applies the guardbands so that the window only grows for percentages of zero or more: the
// minimum is rounded down and the maximum, through the added 99, up. With 10 percent on both
// sides, the pair 133 and 177 gives 13300 - 1330 = 11970, so 119, and 19470 + 99 = 19569, so 195.
TBFF_WINDOW tbff_window_from_base(int min_base, int max_base) {
    TBFF_WINDOW w;
    w.min = (min_base * (100 - g_fdrgn_tbff_guardband_percentage_min)) / 100;
    w.max = (max_base * (100 + g_fdrgn_tbff_guardband_percentage_max) + 99) / 100;
    return w;
}

// ---------------------------------------------------------------------------
// Base.

TBFF_OPTIMIZATION_BASE::TBFF_OPTIMIZATION_BASE(FITCC_ENV* env) : m_env(env) {
    fdrgn_debug(2, "TBFF: Initializing TBFF optimization\n");
    required(env, "env", __LINE__);
    m_db_mgr = required(sta_get_db_mgr(), "m_db_mgr", __LINE__);
    m_cmp_facade = required(env->get_cmp(), "m_cmp_facade", __LINE__);
    m_timer_engine = required(m_db_mgr->get_timer_engine(), "m_timer_engine", __LINE__);

    // The settings are read in this order, each only while the earlier held.
    const bool met = env->tdc_is_on() && cfg_is_on("fdrgn_finalize_spar_flow", true) &&
                     cfg_is_on("fit_finalize_runs_parasitics_hold_fixing", true);
    // On this way out the netlist, corner manager and annotator are not set up. run() and revert()
    // test m_prerequisites_met for that reason and do not call the subclass.
    if (!met) return;
    m_prerequisites_met = true;
    m_netlist = m_db_mgr->get_tdb_netlist();
    // A netlist is looked for in memory, then on disk, and is created below if both fail. The
    // timer engine is fetched again after each attempt, so that the pointer kept is the one that
    // goes with the latest netlist.
    if (m_netlist == nullptr) {
        fdrgn_debug(2, "FDRGN_TBFF: No netlist for some reason, attempting to load from disk\n");
        (void)TDB_MANAGER::get()->read_tdb_netlist_from_disk(true);
        m_netlist = m_db_mgr->get_tdb_netlist();
        m_timer_engine = required(m_db_mgr->get_timer_engine(), "m_timer_engine", __LINE__);
    }
    // Three findings ask for a rebuild: no netlist even after the disk read, a run with the
    // retimer forced off, and a netlist that does not match the atoms. They share one flag, so the
    // rebuild is requested at most once.
    bool recreate = false;
    if (m_netlist != nullptr) {
        if (cfg_is_on("force_disable_vela_retimer", false) &&
            cfg_is_on("fdrgn_tbff_recreate_netlist_when_no_retimer", true)) {
            recreate = true;
            s_recreate_netlist_hack.print_once();
        }
    } else {
        fdrgn_debug(2, "FDRGN_TBFF: Still no netlist, attempting to create\n");
        recreate = true;
    }
    TDC_ATOM_NETLIST_TAINT_MANAGER* taint = required(tdc_get_atom_netlist_taint_manager(), "tdc_taint_mgr", __LINE__);
    if (!taint->tdc_reflects_atom_netlist_exactly()) {
        fdrgn_debug(2, "FDRGN_TBFF: Timing netlist doesn't match atom netlist, attempting to recreate\n");
        recreate = true;
    }
    if (recreate) {
        (void)env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                         static_cast<TDC_ACCESSORIES::INVOKE_MODE>(3), 5, false, false,
                                                         true, true, nullptr, false, false);
        m_netlist = m_db_mgr->get_tdb_netlist();
        m_timer_engine = required(m_db_mgr->get_timer_engine(), "m_timer_engine", __LINE__);
    }
    required(m_netlist, "m_netlist", __LINE__);
    m_corner_manager = required(TDB_CORNER_MANAGER::get(), "m_corner_manager", __LINE__);
    // Made last, after the netlist and corner manager are known to exist. This object owns the
    // annotator, and get_analysis_corners and apply_pulse_width_changes depend on it.
    m_delay_annotator = new PTI_DELAY_ANNOTATOR(m_cmp_facade, true);
}

// A constructor that left early made no annotator, so the member has to start as null for this
// delete to do nothing.
TBFF_OPTIMIZATION_BASE::~TBFF_OPTIMIZATION_BASE() { delete m_delay_annotator; }

void TBFF_OPTIMIZATION_BASE::run() {
    GEN_PROFILE_BINS::open_with_tag("FDRGN", "fdrgn_optimize_tbff", 0, nullptr);
    // Two runs need a revert() between them, which clears the flag. The flag is set before the
    // prerequisites are looked at, so a skipped run counts as a run too.
    if (m_already_ran) internal_error("!m_already_ran", __LINE__);
    m_already_ran = true;
    if (m_prerequisites_met) {
        fdrgn_debug(2, "TBFF: Starting TBFF optimization\n");
        optimize();
    } else {
        fdrgn_debug(2, "TBFF: Skipping TBFF optimization because prerequisites were not met\n");
    }
    GEN_PROFILE_BINS::close("fdrgn_optimize_tbff");
}

void TBFF_OPTIMIZATION_BASE::revert() {
    GEN_PROFILE_BINS::open_with_tag("FDRGN", "fdrgn_revert_tbff", 0, nullptr);
    // The undo does not depend on an earlier run(): it is called whenever the prerequisites held.
    // The flag is cleared in either case, so run() may follow again.
    if (m_prerequisites_met) undo();
    m_already_ran = false;
    GEN_PROFILE_BINS::close("fdrgn_revert_tbff");
}

// Asks the subclass for its timing models and returns them once each has a corner. Models without
// one are gathered first and built in a single multicorner call. It uses the corner manager and
// the annotator, so it may only be called when the prerequisites held.
std::vector<TDB_TIMING_MODEL> TBFF_OPTIMIZATION_BASE::get_analysis_corners() {
    std::vector<TDB_TIMING_MODEL> models = get_timing_models();
    std::vector<TDB_TIMING_MODEL> missing;
    for (const TDB_TIMING_MODEL& model : models) {
        if (m_corner_manager->has_corner(model)) continue;
        tbff_trace("TBFF: Corner not found, will run DAT: %s\n", model.get_debug_string().c_str());
        missing.push_back(model);
    }
    if (!missing.empty()) {
        (void)m_delay_annotator->build_multicorner(2, false, missing, false);
        // The result of the build is dropped, so success is judged by the corners themselves. All
        // models are checked, since the callers go on to analyse or look up a corner for each.
        for (const TDB_TIMING_MODEL& model : models)
            if (!m_corner_manager->has_corner(model)) internal_error("m_corner_manager->has_corner(model)", __LINE__);
    }
    return models;
}

// ---------------------------------------------------------------------------
// Analysis only.

std::vector<TDB_TIMING_MODEL> TBFF_OPTIMIZATION_ANALYSIS_ONLY::get_timing_models() {
    return sta_get_default_timing_models(false, m_cmp_facade);
}

void TBFF_OPTIMIZATION_ANALYSIS_ONLY::optimize() {
    fdrgn_debug(2, "TBFF: Optimization running in analysis-only mode\n");
    // The borrow state is 1 while borrows are being worked out and 2 once they are final. The
    // fix-up mode and calculate_optimal_borrow_values use the same pair of calls.
    m_db_mgr->set_borrow_analysis_state(1);
    const std::vector<TDB_TIMING_MODEL> corners = get_analysis_corners();
    tbff_trace("TBFF: Analyzing %d corners\n", static_cast<int>(corners.size()));
    ANALYSIS_CORNERS_SAVER saved;
    set_analysis_corners(corners, STA_DO_LONG_PATH_ANALYSIS);
    // Both branches end with a call that sets the borrow result: an empty database when the search
    // is skipped, computed borrows otherwise. State 2 below is therefore right for either.
    if (m_skip_optimization) {
        fdrgn_debug(2, "TBFF: Skipping TBFF optimization because of INI settings\n");
        sta_create_empty_borrow_db(false);
    } else {
        sta_compute_optimal_time_borrowing(false);
    }
    saved.restore();
    m_db_mgr->set_borrow_analysis_state(2);
}

void TBFF_OPTIMIZATION_ANALYSIS_ONLY::undo() {
    fdrgn_debug(2, "TBFF: Undoing changes made in analysis-only mode\n");
    // This mode changes no atom parameter, so replacing the borrows by an empty database is the
    // whole undo.
    sta_create_empty_borrow_db(false);
}

// ---------------------------------------------------------------------------
// Brisa: construction, windows, groups and writing.

TBFF_OPTIMIZATION_BR::TBFF_OPTIMIZATION_BR(FITCC_ENV* env) : TBFF_OPTIMIZATION_BASE(env) {
    // The members below stay unset in this case. That holds because the base class then calls
    // neither optimize() nor undo().
    if (!m_prerequisites_met) return;
    DEV_DEVICE* device = required(DMGR_UTILITY::get_current_device(), "current_device", __LINE__);
    m_dygr_die_info = required(device->get_dygr_die_info(), "m_dygr_die_info", __LINE__);
    m_route_info = required(m_dygr_die_info->get_route_info(), "m_route_info", __LINE__);
    DEV_BASIC_INFO* basic = required(device->get_basic_info(), "basic_info", __LINE__);
    // Without this trait the searches treat level 1 as the tightest result: a computed level 0 is
    // raised to 1, and a group at level 1 is not tightened further.
    m_tightest_pulse_supported = DEV_PART_MANAGER::test_part_trait_of(basic->get_part_enum(), 42);
    m_routing = env->get_chip_db_entry()->get_routing();
    // During construction a virtual call reaches this class's own get_timing_models, even when the
    // object being built is a TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY. m_corners therefore holds the
    // list with the hold-only corners, and the subclass gets its shorter list only when its
    // optimize() asks again.
    m_corners = get_analysis_corners();
    tbff_trace("TBFF: Analyzing %d corners including hold-only corners\n", static_cast<int>(m_corners.size()));
    m_slack_calculator.reset(m_timer_engine->create_slack_calculator());
    m_cga = cga_current_interface();
    // Needs m_corners, so it must stay after get_analysis_corners().
    classify_corners_by_temperature();
}

TBFF_OPTIMIZATION_BR::~TBFF_OPTIMIZATION_BR() = default;

std::vector<TDB_TIMING_MODEL> TBFF_OPTIMIZATION_BR::get_timing_models() {
    return sta_get_default_timing_models(true, m_cmp_facade);
}

std::vector<TDB_TIMING_MODEL> TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY::get_timing_models() {
    return sta_get_default_timing_models(false, m_cmp_facade);
}

void TBFF_OPTIMIZATION_BR::classify_corners_by_temperature() {
    // Computes the windows of each corner, source kind and level up front. The key is the internal
    // corner, the same pointer that the slack and borrow tables use. A model without a row in the
    // table stops the run here, before any atom is changed.
    for (const TDB_TIMING_MODEL& model : m_corners) {
        TDB_CORNER* key = m_corner_manager->get_internal_corner(model);
        int base[2][3][2];
        if (!tbff_pulse_row_base_pairs(model, base))
            internal_error("Unexpected corner when computing optimal borrow values", __LINE__);
        for (unsigned kind = 0; kind < 2; ++kind)
            for (unsigned level = 0; level < 3; ++level)
                m_pulse_values[key][kind][level] = tbff_window_from_base(base[kind][level][0], base[kind][level][1]);
    }
}

int TBFF_OPTIMIZATION_BR::find_pulse_source(int re, unsigned* source_kind, unsigned* element_id) const {
    *element_id = 0xFFFFFFFFu;
    // Walks from the clock sink of a register towards the driver until it meets the element that
    // shapes the pulse. It returns the routing node, whose id serves as the group number, while
    // element_id receives the device element. The walk starts at the parent, so the sink itself is
    // not examined.
    int node = m_routing->get_parent(re, CDB_RE_ROUTING_VELP_SKIP());
    if (node == -1) return -1;
    int fanins = 0;
    for (;;) {
        const std::uint32_t word = m_routing->get_value(node);
        // Only words with bit 31 set are route gids, and the all-ones word is excluded although it
        // has that bit. Other nodes are stepped over.
        if ((word & 0x80000000u) != 0 && word != 0xFFFFFFFFu) {
            const DEV_GID gid = word;  // route gids carry bit 31
            const DEV_ELEMENT_ENUM kind = m_route_info->get_dev_element_from_gid(gid);
            if (kind == PULSE_MUX) {
                *source_kind = 0;
                *element_id = word;
                return node;
            }
            // LAB_ROUTING counts as the source only when the route element passed just before it,
            // nearer the register, has more than one fan-in. The count starts at 0, so the first
            // route element of the walk cannot match.
            if (fanins > 1 && kind == LAB_ROUTING) {
                *source_kind = 1;
                *element_id = word;
                return node;
            }
            // Remembered for the next route element upstream. Nodes without a route gid do not
            // come here, so they leave the count as it is.
            fanins = static_cast<int>(std::distance(m_route_info->begin_fanin_gids(gid), m_route_info->end_fanin_gids(gid)));
        }
        node = m_routing->get_parent(node, CDB_RE_ROUTING_VELP_SKIP());
        if (node == -1) return -1;
    }
}

void TBFF_OPTIMIZATION_BR::collect_pmux_group_pulse_widths() {
    // All three tables are rebuilt from the netlist and the atoms, because undo() calls this again
    // after levels have been changed and groups merged.
    m_groups.clear();
    m_tlb_to_pw.clear();
    m_fix_up_registers.clear();
    // unmodifiable keeps the level of groups with a register that must not change. blocks lists
    // the mux-sourced groups of each top-level routing block, and registered makes sure that a
    // group is listed there once, however many registers it has.
    KTL_HASH_LITE<unsigned, unsigned> unmodifiable;
    KTL_HASH_LITE<std::uint32_t, std::vector<unsigned>> blocks;
    std::set<unsigned> registered;
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const DBCM_DEVICE* dbcm_device = bundle != nullptr ? bundle->get_device() : nullptr;
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> util = cut_dev_obtain_dygr_dbcm_util(m_dygr_die_info, dbcm_device);

    for (int id = 0; id < m_netlist->node_count(); ++id) {
        TDB_NODE* node = m_netlist->get_node(id);
        if (node == nullptr || (m_netlist->node_flags(id) & (1u << 15)) == 0) continue;
        CDB_ATOM_NODE* atom = required(tdb_get_atom_from_node(m_netlist, node), "atom", __LINE__);
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(atom)) continue;
        CDB_ATOM_ITERM* clock = required(atom->get_input_term_by_type(7, 0), "iterm", __LINE__);
        const int re = m_routing->find_sink(clock, CDB_ATOM_LOGICAL_PORT(clock));
        if (re == -1) internal_error("re_id != KGL::INVALID_ID", __LINE__);
        unsigned source_kind = 0;
        unsigned element = 0;
        const int source = find_pulse_source(re, &source_kind, &element);
        if (source == -1) internal_error("pmux_re_id != KGL::INVALID_ID", __LINE__);
        const unsigned group = static_cast<unsigned>(source);
        // Only groups behind a PULSE_MUX join a block; those behind LAB_ROUTING stay separate and
        // are searched one by one. The entry is made before the modifiable test, because a group
        // that cannot change still uses a mux of the block and dictates the block's level.
        if (source_kind == 0 && registered.count(group) == 0) {
            const std::uint32_t instance = util->get_top_level_dbcm_instance_id(element);
            if (instance == DBCM_TREE::INVALID) internal_error("instance_id != DBCM_TREE::INVALID", __LINE__);
            blocks[instance].push_back(group);
        }
        registered.insert(group);
        const unsigned level = read_level(m_cga, atom);
        if (level > LEVEL_WIDEST) internal_error("existing_pulse <= TDC_PULSE_WIDTH_ENUM::TDC_PULSE_WIDTH_2", __LINE__);
        if (atom->is_modifiable()) {
            if (unmodifiable.find(group) != unmodifiable.end()) {
                tbff_trace("TBFF: atom belongs to an unmodifiable pmux group\n");
                continue;
            }
            m_groups[group].emplace_back(atom, node, source_kind, group);
            const auto inserted = m_tlb_to_pw.insert(group, level);
            // Registers of one group share a pulse source, so they must agree on the level. The
            // first one stores it and later ones are compared with it.
            if (inserted.first->second != level) internal_error("existing_pulse == insert.first.value()", __LINE__);
        } else {
            // One unmodifiable register takes its whole group out. Members collected earlier are
            // erased here and later ones are stopped by the lookup above, so the outcome does not
            // depend on the order of the nodes.
            const auto inserted = unmodifiable.insert(group, level);
            if (inserted.first->second != level) internal_error("insert.first.value() == existing_pulse", __LINE__);
            tbff_trace("TBFF: found unmodifiable atom\n");
            m_groups.erase(group);
            m_tlb_to_pw.erase(group);
        }
    }

    const bool partial = tbff_is_partial_recompile_design();
    if (partial) fdrgn_debug(2, "TBFF: Skipping all routing top level block because this is a partial recompile design\n");

    KTL_HASH_LITE<std::uint32_t, std::vector<DEV_GID>> pmuxes;
    for (DEV_GID gid : m_route_info->gids(PULSE_MUX)) {
        // The gids listed here are given bit 31 before the lookup, to match the element ids from
        // find_pulse_source, which carry it. Both sides then name a block by the same instance id.
        const std::uint32_t instance = util->get_top_level_dbcm_instance_id(gid | 0x80000000u);
        if (instance == DBCM_TREE::INVALID) internal_error("instance_id != DBCM_TREE::INVALID", __LINE__);
        pmuxes[instance].push_back(gid);
    }

    const DBCM_TREE* tree = dbcm_device != nullptr ? dbcm_device->get_tree() : nullptr;
    for (const auto& entry : blocks) {
        const std::uint32_t instance = entry.first;
        const std::vector<unsigned>& list = entry.second;
        const std::string name = tree != nullptr ? tree->get_instance_name(instance) : std::string();
        bool found_unmodifiable = false;
        unsigned pw = 0;
        // Looks for a level that the block is forced to have. Unmodifiable groups of one block
        // must agree: levels 1 and 1 give 1, while 1 and 2 are an internal error.
        for (unsigned group : list) {
            const auto u = unmodifiable.find(group);
            if (u == unmodifiable.end()) continue;
            if (!found_unmodifiable) {
                found_unmodifiable = true;
                pw = u->second;
                tbff_trace("TBFF: %s routing top level block contains unmodifiable PMUX group with pulse width %d\n",
                           name.c_str(), static_cast<int>(pw));
            } else if (u->second != pw) {
                internal_error("unmodifiable_pw == unmodifiable_found.value()", __LINE__);
            }
        }
        if (found_unmodifiable) {
            // Brings the modifiable groups of such a block to the forced level. If it is 2, a
            // group at 0 gets 2 in m_tlb_to_pw and its registers join the fix-up list, while a
            // group already at 2 needs nothing.
            for (unsigned group : list) {
                if (unmodifiable.find(group) != unmodifiable.end()) continue;
                const auto level = m_tlb_to_pw.find(group);
                if (level == m_tlb_to_pw.end()) internal_error("pw_found != m_tlb_to_pw.end()", __LINE__);
                if (level->second == pw) continue;
                level->second = pw;
                // The records are copied now because the skip below erases the group from
                // m_groups. Its level stays in m_tlb_to_pw, where apply_pulse_width_changes looks
                // it up.
                const auto records = m_groups.find(group);
                if (records != m_groups.end())
                    m_fix_up_registers.insert(m_fix_up_registers.end(), records->second.begin(), records->second.end());
            }
        }
        bool skip = false;
        if (partial || found_unmodifiable) {
            skip = true;
        } else {
            const auto muxes = pmuxes.find(instance);
            const std::size_t count = muxes != pmuxes.end() ? muxes->second.size() : 0;
            // The block is fully used when each of its muxes is the source of a collected group.
            // With 3 of 4 muxes used, the setting decides whether the block is left alone or its
            // three groups are merged anyway.
            if (list.size() != count) {
                tbff_trace("TBFF: %s routing top level block contains %d PMUX, found %d used\n", name.c_str(),
                           static_cast<int>(count), static_cast<int>(list.size()));
                skip = g_fdrgn_tbff_skip_routing_top_level_block;
            }
        }
        const unsigned first = list.front();
        std::vector<TBFF_REGISTER_INFO>* first_records = &m_groups[first];
        // A skipped block loses all its groups, the first included. Otherwise the registers of the
        // other groups move to the first, so that the whole block is searched as one group and
        // ends with one level.
        for (unsigned group : list) {
            if (skip) {
                m_groups.erase(group);
                continue;
            }
            if (group == first) continue;
            const auto records = m_groups.find(group);
            if (records == m_groups.end()) continue;
            std::vector<TBFF_REGISTER_INFO> moved = std::move(records->second);
            m_groups.erase(group);
            first_records = &m_groups[first];  // the erase may not move nodes, but stay safe
            for (TBFF_REGISTER_INFO& record : moved) {
                // Levels are looked up by this field, so a moved record must name the group whose
                // entry the searches will change.
                record.group = first;
                first_records->push_back(std::move(record));
            }
        }
        if (skip)
            tbff_trace("TBFF: %s routing top level block is skipped for pulse width change\n", name.c_str());
        else
            tbff_trace("TBFF: %s routing top level block is processed, put all velp registers under pmux %d\n",
                       name.c_str(), static_cast<int>(first));
    }
    tbff_trace("TBFF: found %d pmux groups to set pulse width\n", static_cast<int>(m_groups.size()));
}

void TBFF_OPTIMIZATION_BR::apply_pulse_width_changes(const std::vector<TBFF_REGISTER_INFO>& records) {
    // Both settings are read on the first call and kept for the life of the process, so a later
    // change of the configuration has no effect here.
    static const bool use_incremental = cfg_is_on("fdrgn_tbff_use_incr_u2b2", true);
    static const bool use_global_taint = cfg_is_on("fdrgn_tbff_use_global_taint", false);
    std::vector<CDB_ATOM_NODE*> changed;
    std::set<std::uint32_t> locations;
    for (const TBFF_REGISTER_INFO& record : records) {
        // The level comes from m_tlb_to_pw and not from the record, so the caller must have stored
        // the new one there. A group without an entry is an internal error.
        const auto level = m_tlb_to_pw.find(record.group);
        if (level == m_tlb_to_pw.end()) internal_error("find_pw != m_tlb_to_pw.end()", __LINE__);
        m_cga->set_enum_data(record.atom, PULSE_WIDTH_PARAMETER, level->second);
        changed.push_back(record.atom);
        if (use_incremental) locations.insert(record.atom->get_location_index());
    }
    tbff_trace("TBFF: Changing pulse width parameter for %d atoms\n", static_cast<int>(changed.size()));
    // The parameters are already written, so the routing step and the timing rebuild after it both
    // work from the new levels. The incremental run is given just the locations of the changed
    // atoms; the other run gets empty sets and, if so configured, a note that the netlist was
    // modified.
    m_env->enable_u2b2_routing(true);
    if (use_incremental) {
        (void)m_env->run_u2b2(true, locations, std::set<std::uint32_t>(), nullptr, nullptr, nullptr);
    } else {
        if (use_global_taint) m_env->indicate_that_atom_netlist_is_modified();
        (void)m_env->run_u2b2(false, std::set<std::uint32_t>(), std::set<std::uint32_t>(), nullptr, nullptr, nullptr);
    }
    (void)m_delay_annotator->rebuild_netlist_for_atoms(changed, {}, {}, {}, {});
}

void TBFF_OPTIMIZATION_BR::undo() {
    // Collects again so that the groups and levels reflect the atoms as they are now, and so that
    // unmodifiable registers and skipped blocks are left out of the undo.
    collect_pmux_group_pulse_widths();
    // On parts that support the tightest pulse this is 0, so each register above 0 is re-timed. On
    // other parts it is 1: a register at 1 just has its parameter cleared, and one at 2 is cleared
    // and re-timed.
    const unsigned default_level = m_tightest_pulse_supported ? 0 : 1;
    std::vector<TBFF_REGISTER_INFO> changes;
    for (const auto& group : m_groups) {
        for (const TBFF_REGISTER_INFO& record : group.second) {
            const unsigned level = read_level(m_cga, record.atom);
            if (level == 0) continue;
            if (level == default_level) {
                // Level 0 times as level 1 on such parts: nothing to re-time.
                m_cga->set_enum_data(record.atom, PULSE_WIDTH_PARAMETER, 0);
                continue;
            }
            // Stored before the apply call below, which reads the level to write from this table.
            m_tlb_to_pw[record.group] = 0;
            changes.push_back(record);
        }
    }
    if (!changes.empty()) apply_pulse_width_changes(changes);
    sta_create_empty_borrow_db(false);
}

void TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY::optimize() {
    fdrgn_debug(2, "TBFF: Optimization running in fix_up mode\n");
    m_db_mgr->set_borrow_analysis_state(1);
    const std::vector<TDB_TIMING_MODEL> corners = get_analysis_corners();
    tbff_trace("TBFF: Analyzing %d corners\n", static_cast<int>(corners.size()));
    ANALYSIS_CORNERS_SAVER saved;
    set_analysis_corners(corners, STA_DO_LONG_PATH_ANALYSIS);
    // Called for the fix-up list that it fills; the level search over m_groups is not run in this
    // mode. The levels for the list are already in m_tlb_to_pw when the call returns.
    collect_pmux_group_pulse_widths();
    if (!m_fix_up_registers.empty() && g_fdrgn_tbff_fix_up_routing_pulse_width) {
        fdrgn_debug(2,
                    "TBFF: changing %d velp registers of all modifiable pmux groups to the same pulse width as "
                    "unmodifiable groups\n",
                    static_cast<int>(m_fix_up_registers.size()));
        apply_pulse_width_changes(m_fix_up_registers);
    }
    // No borrow is computed in this mode, so the database is set to empty whether or not a
    // register was changed.
    sta_create_empty_borrow_db(false);
    saved.restore();
    m_db_mgr->set_borrow_analysis_state(2);
}

// ---------------------------------------------------------------------------
// Brisa: level search.

void TBFF_OPTIMIZATION_BR::HOLD_SLACK_PER_CORNER_HELPER::visit(STA_SLACK_CALCULATOR_HELPER& helper) {
    // Called back for the slacks of an edge, this keeps the smallest per corner. Slacks of 30, 12
    // and 25 in one corner leave 12. The target is not cleared here, so results of several edges
    // of a register run together.
    const int slack = helper.compute_slack(TDB_DELAY_EDGE_BOTH);
    TDB_CORNER* corner = helper.get_internal_corner();
    const auto inserted = m_target->insert(corner, slack);
    if (!inserted.second) inserted.first->second = std::min(inserted.first->second, slack);
}

bool TBFF_OPTIMIZATION_BR::HOLD_SLACK_PER_CORNER_HELPER::is_valid_slack(STA_SLACK_CALCULATOR_HELPER& helper) {
    return STA_SLACK_CALCULATOR_CALLBACK_BASE::is_valid_slack(helper);
}

std::vector<const TDB_EDGE*> TBFF_OPTIMIZATION_BR::qualifying_fanins(const TDB_NODE* node) const {
    std::vector<const TDB_EDGE*> edges;
    const TDB_FANIN_EDGE_GROUP group(node);
    for (auto it = group.begin(m_netlist, TDB_FANIN_EDGE_GROUP::ALL); !(it == group.end()); ++it) {
        const TDB_EDGE* edge = *it;
        // An edge qualifies when at least one of bits 19 and 20 of its flags is set. Hold slacks,
        // tightening and borrow clipping all use this one selection, so they judge a register by
        // the same edges.
        if (((edge->flags >> 19) & 3u) != 0) edges.push_back(edge);
    }
    return edges;
}

const KTL_HASH_LITE<unsigned, TBFF_WINDOW>& TBFF_OPTIMIZATION_BR::windows(TDB_CORNER* corner,
                                                                           unsigned source_kind) const {
    const auto found = m_pulse_values.find(corner);
    // The windows are computed once in the constructor from m_corners. A corner outside that list
    // has none, and that is an internal error rather than a default window.
    if (found == m_pulse_values.end()) internal_error("find != m_pulse_values.end()", __LINE__);
    return found->second.at(source_kind);
}

void TBFF_OPTIMIZATION_BR::set_up_hold_timing() {
    // The corners are selected first, then timing is updated for them, and only then is the slack
    // calculator pointed at hold. collect_hold_slacks needs this done after each change of pulse
    // widths, or it would read slacks from before the change.
    set_analysis_corners(m_corners, STA_DO_SHORT_PATH_ANALYSIS);
    (void)m_timer_engine->update(10, 0, 0, true, true, true);
    m_slack_calculator->set_analysis_types(STA_HOLD, m_corners, true);
}

void TBFF_OPTIMIZATION_BR::collect_hold_slacks(const TBFF_REGISTER_INFO& reg, KTL_HASH_LITE<TDB_CORNER*, int>* target) {
    HOLD_SLACK_PER_CORNER_HELPER helper(target);
    // Adds to the target without clearing it, so a caller that measures the same register again
    // must clear the old slacks first.
    for (const TDB_EDGE* edge : qualifying_fanins(reg.node))
        m_slack_calculator->iterate_over_node_or_edge_slacks(helper, edge);
}

void TBFF_OPTIMIZATION_BR::optimize() {
    // The steps feed each other: the groups are needed for the slacks, the slacks limit the
    // widening, the widened pulses are what the borrow computation sees, and the borrows decide
    // how far to tighten again. The previous corners are put back at the end.
    ANALYSIS_CORNERS_SAVER saved;
    collect_pmux_group_pulse_widths();
    collect_initial_hold_slacks();
    widen_group_pulse_widths();
    // With this setting the groups keep their widened pulses and no borrow is computed, so there
    // is nothing for the tightening to read.
    if (!g_fdrgn_tbff_open_pulse_only) {
        calculate_optimal_borrow_values();
        if (!g_fdrgn_tbff_skip_tightening_pulse) {
            // Fills m_node_borrows, which tightening relies on: a register without an entry there
            // asks for no pulse width at all.
            read_optimal_borrow_values();
            tighten_group_pulse_widths();
        }
    }
    if (!g_fdrgn_tbff_check_hold_violation) check_new_hold_violations();
    saved.restore();
}

void TBFF_OPTIMIZATION_BR::collect_initial_hold_slacks() {
    m_db_mgr->set_borrow_analysis_state(0);
    set_up_hold_timing();
    // Groups and registers are taken by reference because the slacks must stay in m_groups.
    // Widening reads them next, and the hold repair compares against them after the pulses have
    // changed.
    for (auto& group : m_groups)
        for (TBFF_REGISTER_INFO& reg : group.second) collect_hold_slacks(reg, &reg.initial_hold_slack);
}

void TBFF_OPTIMIZATION_BR::widen_group_pulse_widths() {
    std::vector<TBFF_REGISTER_INFO> changes;
    for (const auto& group : m_groups) {
        const unsigned id = group.first;
        const auto pw = m_tlb_to_pw.find(id);
        if (pw == m_tlb_to_pw.end()) internal_error("find_pw != m_tlb_to_pw.end()", __LINE__);
        const unsigned cur = pw->second;
        // Starts at the widest level and comes down to the smallest that any register of the group
        // allows, since they share one pulse. A register without slack entries sets no limit.
        unsigned level = LEVEL_WIDEST;
        for (const TBFF_REGISTER_INFO& reg : group.second) {
            unsigned r = LEVEL_WIDEST;
            for (const auto& entry : reg.initial_hold_slack) {
                const int slack = entry.second;
                // A slack of exactly 0 also blocks widening, because any wider pulse would use up
                // slack that is not there. The register then holds the group at its current level.
                if (slack <= 0) {
                    tbff_trace("TBFF: find hold violation, skip widening pulse width for current tbff\n");
                    r = cur;
                    break;
                }
                const KTL_HASH_LITE<unsigned, TBFF_WINDOW>& w = windows(entry.first, reg.source_kind);
                // Widening costs hold slack equal to the growth of the window's maximum. Take
                // maxima of 177, 215 and 234 and a group at level 0: level 1 costs 38 and level 2
                // costs 57. A slack of 30 keeps level 0, 40 allows level 1, and 57 or more allows
                // level 2.
                const int m = w.at(cur).max;
                if (cur == 0 && slack < w.at(1).max - m) {
                    r = 0;
                    break;
                }
                if (slack < w.at(2).max - m) r = 1;
            }
            // The result is never below the current level: from 2 the cost is 0, and from 1 no
            // test gives less than 1. This pass can therefore only widen.
            level = std::min(level, r);
            if (level == 0) {
                // Parts without the tightest pulse use level 1 as their lowest, so a group that
                // would stay at 0 is set to 1. No register can lower the group further, and the
                // loop ends.
                if (!m_tightest_pulse_supported) level = 1;
                break;
            }
        }
        tbff_trace("TBFF: pmux %d group pulse width is set to level %d\n", static_cast<int>(id),
                   static_cast<int>(level));
        if (level != cur) {
            // The table is updated before the registers are queued, because the apply step takes
            // the new level from it.
            pw->second = level;
            changes.insert(changes.end(), group.second.begin(), group.second.end());
        }
    }
    // These registers belong to blocks that were taken out of m_groups, so they are not in the
    // list yet. Adding them here lets one apply call route and re-time everything together.
    if (!m_fix_up_registers.empty() && g_fdrgn_tbff_fix_up_routing_pulse_width) {
        changes.insert(changes.end(), m_fix_up_registers.begin(), m_fix_up_registers.end());
        fdrgn_debug(2,
                    "TBFF: changing %d velp registers of all modifiable pmux groups to the same pulse width as "
                    "unmodifiable groups\n",
                    static_cast<int>(m_fix_up_registers.size()));
    }
    if (!changes.empty()) apply_pulse_width_changes(changes);
}

void TBFF_OPTIMIZATION_BR::calculate_optimal_borrow_values() {
    m_db_mgr->set_borrow_analysis_state(1);
    std::vector<TDB_TIMING_MODEL> setup_corners;
    // Borrowing is computed from long paths, so corners that exist only for hold are left out. The
    // short-path selection made for the hold slacks is replaced here.
    for (const TDB_TIMING_MODEL& model : m_corners)
        if (!model.is_hold_only_corner()) setup_corners.push_back(model);
    set_analysis_corners(setup_corners, STA_DO_LONG_PATH_ANALYSIS);
    sta_compute_optimal_time_borrowing(false);
    m_db_mgr->set_borrow_analysis_state(2);
    tbff_trace("TBFF: Done calculating optimal borrow values\n");
}

void TBFF_OPTIMIZATION_BR::read_optimal_borrow_values() {
    for (const TDB_TIMING_MODEL& model : m_corners) {
        TDB_CORNER* corner = m_corner_manager->get_internal_corner(model);
        const TDB_BORROW_DB* db = m_corner_manager->get_current_borrow_db(corner);
        // Goes over all corners, the hold-only ones included; a corner without a borrow database
        // is passed over.
        if (db == nullptr) continue;
        for (auto it = db->begin(); it != db->end(); ++it) {
            if (it->second.empty()) continue;
            // The largest over the entry's arrays, so no group is tightened
            // below any borrow it was given.
            TBFF_BORROW borrow{0, 0};
            // The first array sets the values instead of competing with 0, so negative borrows
            // survive: arrays with rises of -5 and -3 give -3, not 0.
            bool first = true;
            for (const TDB_BORROW_DB::VALUES& a : it->second) {
                // The first two values of an array belong to rise and the last two to fall, and
                // the larger of each pair counts.
                const int rise = std::max(a[0], a[1]);
                const int fall = std::max(a[2], a[3]);
                borrow.rise = first ? rise : std::max(borrow.rise, rise);
                borrow.fall = first ? fall : std::max(borrow.fall, fall);
                first = false;
            }
            TDB_NODE* node = required(m_netlist->get_node(it->first), "node", __LINE__);
            KTL_HASH_LITE<TDB_CORNER*, TBFF_BORROW>& table = m_node_borrows[node];
            (void)table.insert(corner, borrow);
        }
    }
}

void TBFF_OPTIMIZATION_BR::tighten_group_pulse_widths() {
    std::vector<TBFF_REGISTER_INFO> changes;
    for (const auto& group : m_groups) {
        const unsigned id = group.first;
        const auto pw = m_tlb_to_pw.find(id);
        if (pw == m_tlb_to_pw.end()) internal_error("find_pw != m_tlb_to_pw.end()", __LINE__);
        const unsigned cur = pw->second;
        // Nothing lies below these levels. Leaving early also keeps the check on need further down
        // valid, since need is raised to at least 1 on parts without the tightest pulse.
        if (cur == 0 || (cur == 1 && !m_tightest_pulse_supported)) {
            tbff_trace("TBFF: pmux %d group pulse width already at tightest pulse. No need to tighten more\n",
                       static_cast<int>(id));
            continue;
        }
        // The lowest level that still covers the borrows, raised as registers and corners ask for
        // more. Level 2 is the most that can be asked for, so the loops stop there. A group in
        // which no register has a borrow ends at 0, or at 1 where 0 is not supported.
        unsigned need = 0;
        for (const TBFF_REGISTER_INFO& reg : group.second) {
            if (need == 2) break;
            const auto borrows = m_node_borrows.find(reg.node);
            if (borrows == m_node_borrows.end()) continue;
            const std::vector<const TDB_EDGE*> fanins = qualifying_fanins(reg.node);
            for (const auto& entry : borrows->second) {
                if (need == 2) break;
                const KTL_HASH_LITE<unsigned, TBFF_WINDOW>& w = windows(entry.first, reg.source_kind);
                // Tightening is judged by the window minima, whereas widening was judged by the
                // maxima: here the least pulse that is certain to be there must cover the borrow.
                const int mc = w.at(cur).min, m1 = w.at(1).min, m0 = w.at(0).min;
                for (int side = 0; side < 2 && need < 2; ++side) {
                    const int b = side == 0 ? entry.second.rise : entry.second.fall;
                    for (const TDB_EDGE* edge : fanins) {
                        // Index 3 goes with rise and 4 with fall, the same pairing as in the
                        // clipping after a hold repair. A delay of 0 asks for nothing.
                        const int d = m_netlist->get_node(edge->src_node)->get_micro_delay(side == 0 ? 3 : 4, entry.first);
                        if (d == 0) continue;
                        const int wanted = std::min(d, b);
                        // Shifts the minima of the other levels by the part of the delay beyond
                        // the current minimum. With minima 133, 172 and 190, level 2 and a delay
                        // of 200, the shift is 10 and the limits are 143 and 182. A borrow of 185
                        // needs level 2, 150 needs level 1, and 140 fits level 0.
                        const int delta = d - mc;
                        if (wanted > m1 + delta) {
                            need = 2;
                            break;
                        }
                        if (wanted > m0 + delta) need = std::max(need, 1u);
                    }
                }
            }
        }
        if (!m_tightest_pulse_supported && need == 0) need = 1;
        // This holds by construction: at level 1 the limit for level 1 equals the delay itself,
        // and the wanted value, being at most the delay, cannot exceed it. A failure means the
        // windows or levels are inconsistent.
        if (need > cur) internal_error("min_possible_pw < pulse_width", __LINE__);
        if (need == cur) {
            tbff_trace("TBFF: pmux %d group pulse width stays at level %d\n", static_cast<int>(id),
                       static_cast<int>(cur));
        } else {
            tbff_trace("TBFF: pmux %d group pulse width is tightened to level %d\n", static_cast<int>(id),
                       static_cast<int>(need));
            pw->second = need;
            changes.insert(changes.end(), group.second.begin(), group.second.end());
        }
    }
    if (!changes.empty()) apply_pulse_width_changes(changes);
}

// Repeated until a pass changes no group; a loop, so thousands of groups
// cannot exhaust the stack.
void TBFF_OPTIMIZATION_BR::check_new_hold_violations() {
    // The loop ends because a pass that returns true has lowered at least one group by one level,
    // and no group is raised here. A group can drop twice at most, from 2 to 1 and from 1 to 0.
    while (repair_new_hold_violations_once()) {
    }
}

bool TBFF_OPTIMIZATION_BR::repair_new_hold_violations_once() {
    // Timing is updated at the start of each pass, so slacks are measured with the levels set by
    // the pass before.
    set_up_hold_timing();
    std::vector<TBFF_REGISTER_INFO> violations;
    for (auto& group : m_groups) {
        for (TBFF_REGISTER_INFO& reg : group.second) {
            // Cleared first because the collection keeps the smaller value; an old violation would
            // otherwise hide the improvement from the last pass.
            reg.hold_slack.clear();
            collect_hold_slacks(reg, &reg.hold_slack);
            for (const auto& entry : reg.hold_slack) {
                // A slack of 0 passes here, although it stops widening. Only values below 0 count
                // as violations.
                if (entry.second >= 0) continue;
                // A register that failed hold before belongs to the hold fixers.
                if (reg.initial_hold_slack[entry.first] >= 0) violations.push_back(reg);
            }
        }
    }
    fdrgn_debug(2, "TBFF: find %d new hold violations after opening pulse width for time borrowing\n",
                static_cast<int>(violations.size()));
    if (g_fdrgn_tbff_assert_on_hold_violations && !violations.empty())
        internal_error("new_hold_violations.empty()", __LINE__);
    if (violations.empty()) return false;

    std::set<unsigned> seen;
    std::vector<TBFF_REGISTER_INFO> changes;
    for (const TBFF_REGISTER_INFO& reg : violations) {
        // Several registers of a group may fail together, but the group goes down one level per
        // pass. If three registers of a group at level 2 fail, it goes to 1, and the next pass
        // decides whether 0 is needed.
        if (!seen.insert(reg.group).second) continue;
        const auto pw = m_tlb_to_pw.find(reg.group);
        if (pw == m_tlb_to_pw.end()) internal_error("find_pw != m_tlb_to_pw.end()", __LINE__);
        unsigned next = 0;
        if (pw->second == 2) {
            next = 1;
        } else if (pw->second == 1 && m_tightest_pulse_supported) {
            next = 0;
        } else if (pw->second == 1 || pw->second == 0) {
            // At its tightest the pulse is no wider than before the pass
            // began, so it is not what broke hold.
            tbff_trace("TBFF: pmux %d group pulse width is already at its tightest level %d; left as it is\n",
                       static_cast<int>(reg.group), static_cast<int>(pw->second));
            continue;
        } else {
            internal_error("Unexpected pulse width", __LINE__);
        }
        pw->second = next;
        tbff_trace("TBFF: pmux %d group pulse width is further tightened to level %d\n", static_cast<int>(reg.group),
                   static_cast<int>(next));
        // All members are re-timed, not just the registers that failed, because the group shares
        // one pulse.
        const std::vector<TBFF_REGISTER_INFO>& members = m_groups[reg.group];
        changes.insert(changes.end(), members.begin(), members.end());
    }
    // Each failing group was already at its tightest level, so another pass would find the same
    // violations. Returning false ends the loop with them in place.
    if (changes.empty()) return false;
    apply_pulse_width_changes(changes);

    // A tighter pulse may no longer support the borrows computed before, so they are clipped. This
    // comes after the apply call because the limits are read from the re-timed delays.
    for (const TDB_TIMING_MODEL& model : m_corners) {
        TDB_CORNER* corner = m_corner_manager->get_internal_corner(model);
        TDB_BORROW_DB* db = m_corner_manager->get_current_borrow_db(corner);
        if (db == nullptr) continue;
        for (const TBFF_REGISTER_INFO& reg : changes) {
            if (!db->have_data_for_node(reg.node)) continue;
            int rise = 0, fall = 0;
            // The limit is the largest delay over the qualifying fan-in sources, taken separately
            // for rise and fall. Sources with rises of 120 and 150 give a rise limit of 150.
            // Starting from 0 means that a register without such edges gets limits of 0.
            for (const TDB_EDGE* edge : qualifying_fanins(reg.node)) {
                const TDB_NODE* source = m_netlist->get_node(edge->src_node);
                rise = std::max(rise, source->get_micro_delay(3, corner));
                fall = std::max(fall, source->get_micro_delay(4, corner));
            }
            if (db->clip_borrow_for_node(reg.node, std::make_pair(rise, fall))) {
                // The local copy follows only when the database reports a clip, so that it stays
                // in step with the borrow stored there.
                m_node_borrows[reg.node][corner] = TBFF_BORROW{rise, fall};
                tbff_trace("TBFF: Clipping the borrow value to %d for rise %d for fall signal\n", rise, fall);
            }
        }
    }
    // Levels have changed, so the slacks must be measured again before the repair can be called
    // finished.
    return true;
}
