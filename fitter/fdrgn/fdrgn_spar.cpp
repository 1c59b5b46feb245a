/*
 * Repairs hold and setup failures of a routed design by rerouting connections under delay budgets.
 * run() loads the timing corners, records the starting setup slack of each clock pair and then
 * repeats run_spar_iteration: collect the failing arcs, add the arcs that rerouting them touches,
 * turn slacks into minimum and maximum delays, reroute, and undo the change on failure. m_arcs,
 * the reroute forest and the near-critical list belong to one iteration, while m_history keeps the
 * arcs of the earlier ones, from which states, budgets and remaining attempts are derived. Since
 * rerouting changes the netlist, the timing handles and the slack calculator are fetched again
 * after each iteration.
 */
#include "fitter/fdrgn/fdrgn_spar.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/fit/cmp_facade.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/kpr_wireluts.h"
#include "suite/msg/msg.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/timing/pti.h"
#include "suite/timing/sta_db_mgr.h"
#include "suite/timing/tdc.h"
#include "suite/timing/tdb_corner.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_spar";

[[noreturn]] void internal_error(const std::string& condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Returns the pointer it has checked, so a lookup and its test fit into one initialisation; name
// becomes the condition text of the internal error.
template <class T>
T* required(T* object, const char* name, int line) {
    if (object == nullptr) internal_error(name, line);
    return object;
}

// Debug lines that only the SPaR debug setting shows.
#define spar_debug(...) spar_debug_if(g_fdrgn_spar_debug, __VA_ARGS__)

// Indexed by the status code of a VCM result, so the order must stay as it is. Entries 11 and 21
// are the two success texts, the same codes that the callers test for.
const char* const VCM_RESULT_TEXT[] = {
    "rowclock overuse or Vela-register clock overuse or outside of clock region",
    "ALM legality failure",
    "LAB legality failure (likely due to control signal legality)",
    "the Incremental Router does not support this type of route",
    "no-route",
    "non-global Vela-register clock not supported",
    "global source was not routed on the clock network",
    "failure to place Vela-register on existing routing",
    "incremental timing don't touch on an affected node",
    "incremental timing don't touch on affected routing",
    "only connection changes are supported for periphery nodes",
    "success!",
    "node having dedicated wiring",
    "conflict with location or Plotwall constraint",
    "clock legality failure",
    "unsupported node type",
    "non-LAB location for a LAB node",
    "mixing nodes in a LAB from different partitions",
    "no empty location found",
    "ALM legality failure",
    "illegal operation",
    "Success!",
};

const char* vcm_result_text(unsigned code) {
    // A code past the end of the table gets a neutral text instead of a read outside the array.
    return code < std::size(VCM_RESULT_TEXT) ? VCM_RESULT_TEXT[code] : "<unknown>";
}

// RESULT_FAILED makes run() return false, RESULT_DONE lets the loop go on, and RESULT_HOLD_CLEAN
// ends it early with success.
constexpr int RESULT_FAILED = 0;
constexpr int RESULT_DONE = 1;
constexpr int RESULT_HOLD_CLEAN = 2;

}  // namespace

void spar_debug_if(bool on, const char* format, ...) {
    // The caller has evaluated the arguments by now, so names built for a spar_debug line cost
    // their time even when the setting is off.
    if (!on) return;
    va_list args;
    va_start(args, format);
    char buffer[4096];
    // Longer text is cut to 4095 characters and the terminating zero.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The finished text goes through "%s" because a name in it may contain a percent sign, which
    // must not be read as a format again.
    fdrgn_debug(2, "%s", buffer);
}

const char* arc_state_name(int state) {
    // The texts follow the numeric order of the arc states, so a new state needs its name at the
    // same position and the limit below raised.
    static const char* const NAMES[] = {"INVALID", "FIX_HOLD", "FIX_SETUP", "RELAX_HOLD", "MAINTAIN", "IGNORE"};
    return state >= 0 && state < 6 ? NAMES[state] : "<unknown>";
}

ARC_CLASSIFICATION spar_classify_failing_arc(const ARC_INFO* prev, int attempts_left, bool hold_fail,
                                             bool setup_fail, bool last_iteration, bool fix_setup) {
    // The result is a pair of the new state and whether the arc is kept for this iteration. It
    // depends on the arc's latest recorded state, the attempts it has left and what fails now.
    const bool setup_only = setup_fail && !hold_fail;
    // Only a hold failure brings in an arc without history; one that fails setup alone is dropped.
    if (prev == nullptr) return hold_fail ? ARC_CLASSIFICATION{FIX_HOLD, true} : ARC_CLASSIFICATION{INVALID, false};
    // No later iteration could correct a new attempt, so an arc with history that still fails hold
    // keeps its earlier budgets instead of getting new ones.
    if (hold_fail && last_iteration) return {MAINTAIN, true};
    switch (prev->state) {
        case FIX_HOLD:
            if (hold_fail) return {FIX_HOLD, true};
            // Hold is repaired now; the arc stays only if setup fails in its place and setup
            // repair is on.
            return {FIX_SETUP, setup_only && fix_setup};
        case FIX_SETUP:
        case RELAX_HOLD:
            if (attempts_left > 0) {
                // An arc that has begun to relax hold stays in that state while attempts remain,
                // even if hold fails again.
                if (prev->state == RELAX_HOLD) return {RELAX_HOLD, fix_setup};
                if (hold_fail) return {FIX_HOLD, true};
                // If the router could not reach the maximum asked for last time, repeating the
                // request is of little use, so the minimum is relaxed instead. With a maximum
                // budget of 400, an achieved 450 gives RELAX_HOLD and an achieved 390 gives
                // FIX_SETUP.
                const bool missed = prev->achieved_max > prev->max_budget;
                return {std::uint8_t(missed ? RELAX_HOLD : FIX_SETUP), fix_setup};
            }
            // With the attempts used up, a hold failure is only held at its earlier budgets, and
            // an arc that fails setup alone is given up.
            return hold_fail ? ARC_CLASSIFICATION{MAINTAIN, true} : ARC_CLASSIFICATION{INVALID, false};
        case MAINTAIN:
        case IGNORE:
            // These arcs were not being repaired when last recorded, so a hold failure starts a
            // repair whatever attempts are left; setup is tried only while some remain.
            if (hold_fail) return {FIX_HOLD, true};
            if (attempts_left > 0) return {FIX_SETUP, fix_setup};
            return {INVALID, false};
        default:
            return {INVALID, hold_fail};
    }
}

// The limits belong to the smaller step count: -100 gives 1, -101 to -225 give 2, and -226 or
// worse gives 4.
int spar_delay_chain_steps(std::int32_t hold_slack) { return hold_slack >= -100 ? 1 : hold_slack >= -225 ? 2 : 4; }

std::shared_ptr<FDRGN_SPAR> FDRGN_SPAR::create() { return std::make_shared<FDRGN_SPAR_IMPL>(); }

FDRGN_SPAR_IMPL::FDRGN_SPAR_IMPL() = default;
FDRGN_SPAR_IMPL::~FDRGN_SPAR_IMPL() = default;

// ---- driver -------------------------------------------------------------------

bool FDRGN_SPAR_IMPL::run() {
    // Returns false when the pass cannot start or an iteration fails. Running out of iterations
    // with arcs still failing counts as success.
    GEN_PROFILER run_scope("FDRGN", "Zizad IR SPaR", INT_MAX);
    // Without a fitter run or a timing netlist there is nothing to time or
    // repair; the pass fails without a change instead of binding nothing.
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr || sta_get_db_mgr()->get_tdb_netlist() == nullptr) {
        fdrgn_debug(2, "IRSPAR: no %s, nothing to repair\n", env == nullptr ? "fitter netlist" : "timing netlist");
        return false;
    }
    // From here on the run is known to exist, so a missing object is an internal error and no
    // longer a quiet refusal.
    DEV_DEVICE* device = required(DMGR_UTILITY::get_current_device(), "dev_device", __LINE__);
    const DEV_BASIC_INFO* basic = device->get_basic_info();
    m_cmp = env->get_cmp();
    m_routing = env->get_chip_db_entry()->get_routing();
    m_atom_netlist = env->get_atom_netlist();
    m_delay_utils = ZIZAD::IR_DELAY_UTILS::get(basic->get_device_enum(), basic->get_part_enum());
    if (m_delay_utils == nullptr) internal_error("m_delay_utils", __LINE__);
    m_tdb_netlist = sta_get_db_mgr()->get_tdb_netlist();
    m_corner_manager = TDB_CORNER_MANAGER::get();
    m_place_info = device->get_die_info()->get_dygr_die_info()->get_place_info();

    m_vcm = std::make_unique<VCM>(VCM_STATE::ROUTED, true, env);
    m_vcm->set_implement_sta_option(g_fdrgn_spar_enable_ista ? 4 : 2);

    // set_group_delay_budgets divides a minimum delay by this ratio to get the smallest maximum
    // allowed beside it. The smaller of the two ratios gives the larger maximum, and so a window
    // wide enough for both.
    m_delay_ratio = std::min(m_delay_utils->get_hot_delay_ratio(), m_delay_utils->get_cold_delay_ratio());
    m_slow_hot_corner = m_corner_manager->get_internal_corner(m_delay_utils->get_slow_hot_timing_model());
    if (m_slow_hot_corner == nullptr) internal_error("m_slow_hot_corner", __LINE__);

    // The stand-in's facade has one timing model set.
    m_models = sta_get_relevant_timing_models(m_cmp, 0);

    if (g_fdrgn_spar_dump_netlist) {
        const std::string stem = m_cmp->get_output_base_name();
        CUT_ATOM_DUMPER(env->get_chip_db_entry()).dump_current_atom_netlist(stem + ".spar_pre_atom_netlist.txt", true);
        tdc_get_accessories()->write_tdb_netlist(stem + ".spar_pre_tdb_netlist", true, true);
    }

    {
        GEN_PROFILER scope("FDRGN", "Load Timing Models and do DAT", INT_MAX);
        std::vector<TDB_TIMING_MODEL> missing;
        for (const TDB_TIMING_MODEL& model : m_models) {
            // Delays already loaded for a corner are reused unless the setting asks for all of
            // them again.
            if (!g_fdrgn_spar_force_dat_all_corners && m_corner_manager->has_corner(model)) continue;
            spar_debug("IR_SPAR: Running full DAT on corner %s\n", model.get_debug_string().c_str());
            missing.push_back(model);
        }
        // One annotation run covers all the missing corners; with none missing, the annotator is
        // not even built.
        if (!missing.empty()) {
            PTI_DELAY_ANNOTATOR annotator(m_cmp, true);
            if (!annotator.build_multicorner(2, false, missing, false)) internal_error("dat_loaded", __LINE__);
        }
        // Filled in step with m_models, one entry for each model, because both lists go together
        // into the call that sets the corners. A model still without a corner after the annotation
        // ends the run here.
        std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> kinds;
        for (const TDB_TIMING_MODEL& model : m_models) {
            if (!m_corner_manager->has_corner(model)) internal_error("m_corner_manager->has_corner(model)", __LINE__);
            kinds.push_back(static_cast<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>(model.get_type() != 0 ? 2 : 3));
        }
        sta_set_corners_for_analysis(m_models, kinds);
    }
    {
        GEN_PROFILER scope("FDRGN", "Initial Timing Analysis", INT_MAX);
        // The slacks read below depend on this update, which has to follow the choice of corners.
        sta_full_update_timing(true);
    }
    // The next three steps depend on their order: the setup slack per domain needs the slack
    // calculator, and reading an arc's slack, which the delay chain step already does, needs the
    // domain values.
    refresh_slack_calculator();
    // Called once, before any repair, so later iterations judge setup against the state the run
    // started from and not against their own results.
    calc_setup_wns_per_domain();
    if (g_report_fmax_per_phase) print_fmax("Before IR SPaR");
    if (basic->get_family_enum() == 28) apply_delay_chains_for_hold();

    for (int i = 0; i < g_fdrgn_spar_num_iter; ++i) {
        // The refresh comes before the result is looked at because a failed iteration may have
        // changed the netlist and undone it again, which would leave the old handles stale as
        // well.
        const int result = run_spar_iteration(i);
        refresh_slack_calculator();
        // Iterations completed earlier have dropped their undo data, so their changes stay
        // although the pass reports failure.
        if (result == RESULT_FAILED) return false;
        if (result == RESULT_HOLD_CLEAN) break;
        if (g_fdrgn_spar_report_fmax_per_iteration) print_fmax("After IR SPaR Iteration " + std::to_string(i));
    }
    if (g_report_fmax_per_phase) print_fmax("After IR SPaR");
    return true;
}

void FDRGN_SPAR_IMPL::refresh_slack_calculator() {
    // A change of the netlist builds the timing netlist and its corners
    // again: the handles taken before it are gone.
    m_tdb_netlist = required(sta_get_db_mgr()->get_tdb_netlist(), "m_tdb_netlist", __LINE__);
    m_slow_hot_corner = m_corner_manager->get_internal_corner(m_delay_utils->get_slow_hot_timing_model());
    if (m_slow_hot_corner == nullptr) internal_error("m_slow_hot_corner", __LINE__);
    // The old calculator is replaced together with the handles, and the new one has to be given
    // the models again before anyone reads a slack from it.
    m_slack_calculator.reset(sta_get_db_mgr()->create_slack_calculator());
    m_slack_calculator->set_analysis_types(15, m_models, true);
}

void FDRGN_SPAR_IMPL::print_fmax(const std::string& label) const {
    TDC_INCR::print_fmax_across_loaded_corners(label, false, false);
}

std::int32_t FDRGN_SPAR_IMPL::edge_hold_slack(const TDB_EDGE* edge) {
    // A scratch arc takes the complete timing so that the conversion and the choice of the worst
    // corner are the same as for a failing arc; only the hold slack is kept.
    ARC_INFO arc;
    init_arc_timing(arc, edge);
    return arc.hold_slack;
}

void FDRGN_SPAR_IMPL::apply_delay_chains_for_hold() {
    GEN_PROFILER scope("FDRGN", "Delay chain for hold", INT_MAX);
    if (!g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp && !g_fdrgn_spar_use_delay_chain_for_hold_dk_ram) return;
    DEV_DEVICE* device = required(DMGR_UTILITY::get_current_device(), "dev_device", __LINE__);
    DEV_DIE_INFO* die = required(device->get_die_info(), "die_info", __LINE__);
    (void)required(die->get_dygr_die_info()->get_route_info(), "route_info", __LINE__);

    // Worst hold slack per source node: a source feeding several failing
    // destinations takes the chain its worst destination needs.
    KTL::DENSE_HASH<CDB_ATOM_NODE*, std::int32_t> worst;
    // Keeps the sources in the order of their first failing edge, so the parameters are set in an
    // order that does not depend on the hash table.
    std::vector<CDB_ATOM_NODE*> sources;
    for (std::uint32_t id = 0; id < m_tdb_netlist->edge_count(); ++id) {
        const TDB_EDGE* edge = m_tdb_netlist->get_edge(static_cast<int>(id));
        if (edge == nullptr || !m_tdb_netlist->is_ic_edge(edge)) continue;
        CDB_ATOM_ITERM* iterm = m_tdb_netlist->get_dst_iterm(edge);
        if (iterm == nullptr || !is_routed_connection(iterm) || !is_modifiable_connection(iterm)) continue;
        const std::int32_t hold = edge_hold_slack(edge);
        // Only a real violation counts; SPAR_ILLEGAL marks a slack that cannot be used and has to
        // be excluded by name.
        if (hold >= 0 || hold == SPAR_ILLEGAL) continue;
        CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (source == nullptr) continue;
        CDB_ATOM_NODE* src_node = source->get_node();
        // The step parameter is set on the source, so the source has to stand on a delay chain
        // register location.
        if (src_node->get_location_element() != DEV_ELEMENT_DELAY_CHAIN_REG) continue;
        const CDB_ATOM_NODE* dst_node = iterm->get_node();
        const bool dsp = g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp && dst_node->is_mac();
        const bool ram = g_fdrgn_spar_use_delay_chain_for_hold_dk_ram && dst_node->is_ram();
        if (!dsp && !ram) continue;
        // With destinations at -80 and -240, the source is listed once and its worst slack ends at
        // -240, which means 4 steps and not 1.
        const auto [it, inserted] = worst.insert(src_node, hold);
        if (inserted)
            sources.push_back(src_node);
        else
            it->second = std::min(it->second, hold);
    }
    if (sources.empty()) return;
    for (CDB_ATOM_NODE* src_node : sources) {
        const std::int32_t hold = worst.at(src_node);
        m_vcm->set_atom_parameter(src_node, CGA_ENUM_DELAY_CHAIN_STEPS,
                                  static_cast<std::uint32_t>(spar_delay_chain_steps(hold)));
    }
    spar_debug("Num delay chain applied = %d\n", static_cast<int>(sources.size()));
    // All parameters are carried out by one call, so a failure takes back the delay chains of
    // every source together.
    VCM_RESULT result = m_vcm->implement();
    // Keep what succeeded (a later failing iteration then undoes only
    // itself); undo what did not.
    if (result.status == 11 || result.status == 21) {
        m_vcm->clear_checkpoint_data();
    } else {
        fdrgn_debug(2, "IRSPAR delay chain implement failed: %s\n", vcm_result_text(result.status));
        m_vcm->undo_all();
    }
    // Needed on both paths, since the first iteration of the repair loop reads its slacks from
    // this calculator.
    refresh_slack_calculator();
    if (g_report_fmax_per_phase) print_fmax("After IR SPaR Delay Chain Applied");
}

// ---- failing arcs -----------------------------------------------------------

namespace {

// Reduces the slacks reported for one edge to the worst hold and the worst setup slack, each with
// its corner. Values are converted to the router's delay scale before they are compared, and setup
// is measured against the starting slack of its clock pair.
class ARC_SLACK_VISITOR : public STA_SLACK_CALCULATOR_SIGNOFF_CALLBACK_BASE {
public:
    ARC_SLACK_VISITOR(ARC_INFO& arc, FDRGN_SPAR_IMPL& spar) : m_arc(arc), m_spar(spar) {}

    void visit(STA_SLACK_CALCULATOR_HELPER& helper) override {
        const std::int32_t slack = helper.compute_slack(TDB_DELAY_EDGE_BOTH);
        TDB_CORNER* corner = helper.get_internal_corner();
        const TDB_TIMING_MODEL& model = helper.get_timing_model();
        const bool setup = helper.is_long_path();
        const int src_clock = helper.get_src_clock_id();
        const int dst_clock = helper.get_dst_clock_id();
        if (g_fdrgn_spar_debug_sta_slacks) print(helper, slack, setup, corner, src_clock, dst_clock);
        // Hold slacks are used as converted; the clock pair correction further down is for setup
        // only.
        if (!setup) {
            const std::int32_t h = m_spar.m_delay_utils->convert_sta_hold_slack_to_ir(slack, model);
            if (h < m_arc.hold_slack) {
                m_arc.hold_slack = h;
                m_arc.hold_corner = corner;
            }
            return;
        }
        std::int32_t s = m_spar.m_delay_utils->convert_sta_setup_slack_to_ir(slack, model);
        if (s != SPAR_NONE) {
            // Without a usable clock pair there is no starting slack to compare with, so a
            // negative value is raised to 0 and does not count as a setup failure.
            if (src_clock < 0 || dst_clock <= 0) {
                if (s < 0) s = 0;
            } else {
                const auto it = m_spar.m_domain_wns.find(SPAR_CLOCK_PAIR{src_clock, dst_clock});
                // Each clock pair met here must have been seen when the starting values were
                // collected; a missing one means that the two walks disagree.
                if (it == m_spar.m_domain_wns.end())
                    internal_error("No WNS for domain: Src " + std::to_string(src_clock) + " Dest " +
                                       std::to_string(dst_clock),
                                   __LINE__);
                // Setup fails only where it is worse than at the start. In a domain that started
                // at -300, a slack of -120 becomes 180, -300 becomes 0 and -350 becomes -50. The
                // subtraction is done in 64 bits and clamped because the difference may not fit
                // into 32.
                s = spar_clamp(std::int64_t(s) - it->second);
            }
        }
        // A tie keeps the corner found first, here as in the hold branch.
        if (s < m_arc.setup_slack) {
            m_arc.setup_slack = s;
            m_arc.setup_corner = corner;
        }
    }

private:
    void print(const STA_SLACK_CALCULATOR_HELPER& helper, std::int32_t slack, bool setup, const TDB_CORNER* corner,
               int src_clock, int dst_clock) const {
        const TDB_EDGE* edge = m_spar.m_tdb_netlist->get_edge(helper.get_edge());
        if (edge == nullptr) return;
        const std::string dst = m_spar.m_tdb_netlist->get_node(edge->dst_node)->get_string_name(0);
        // Only edges whose destination name starts with the configured prefix are printed, which
        // keeps the output small on a large design.
        if (dst.compare(0, g_fdrgn_spar_debug_sta_slacks_prefix.size(), g_fdrgn_spar_debug_sta_slacks_prefix) != 0)
            return;
        const std::string src = m_spar.m_tdb_netlist->get_node(edge->src_node)->get_string_name(0);
        fdrgn_debug(2, "IRSPAR src %s dest %s %s slack %d (%s) sclk %d dclk %d\n", src.c_str(), dst.c_str(),
                    setup ? "setup" : "hold", slack, FDRGN_SPAR_IMPL::get_corner_debug_name(corner).c_str(),
                    src_clock, dst_clock);
    }

    ARC_INFO& m_arc;
    FDRGN_SPAR_IMPL& m_spar;
};

// Collects the worst setup slack of each clock pair over all the endpoints it is shown, as the
// reference that ARC_SLACK_VISITOR subtracts.
class SETUP_WNS_VISITOR : public STA_SLACK_CALCULATOR_SIGNOFF_CALLBACK_BASE {
public:
    explicit SETUP_WNS_VISITOR(FDRGN_SPAR_IMPL& spar) : m_spar(spar) {}

    void visit(STA_SLACK_CALCULATOR_HELPER& helper) override {
        if (!helper.is_long_path()) return;
        const std::int32_t converted =
            m_spar.m_delay_utils->convert_sta_setup_slack_to_ir(helper.compute_slack(TDB_DELAY_EDGE_BOTH),
                                                                helper.get_timing_model());
        // Capped at 0, so a domain that meets setup gets the reference 0 and its arcs keep their
        // slack unchanged, whereas slacks of -50 and -300 give -300.
        const int v = std::min(converted, 0);
        const auto [it, inserted] =
            m_spar.m_domain_wns.insert(SPAR_CLOCK_PAIR{helper.get_src_clock_id(), helper.get_dst_clock_id()}, v);
        if (!inserted) it->second = std::min(it->second, v);
    }

private:
    FDRGN_SPAR_IMPL& m_spar;
};

}  // namespace

void FDRGN_SPAR_IMPL::init_arc_timing(ARC_INFO& arc, const TDB_EDGE* edge) {
    ARC_SLACK_VISITOR visitor(arc, *this);
    // The visitor only ever lowers the slacks, so the arc has to come in with its initial values;
    // an edge for which nothing is reported keeps them.
    m_slack_calculator->iterate_over_node_or_edge_slacks(visitor, edge);
    // Both delays come from the slow hot corner alone, while the slacks above are the worst over
    // all analysed corners.
    arc.min_delay = m_tdb_netlist->get_min_delay(edge, TDB_DELAY_EDGE_BOTH, m_slow_hot_corner);
    arc.max_delay = m_tdb_netlist->get_max_delay(edge, TDB_DELAY_EDGE_BOTH, m_slow_hot_corner);
}

void FDRGN_SPAR_IMPL::calc_setup_wns_per_domain() {
    GEN_PROFILER scope("FDRGN", "Calculate setup WNS per domain", INT_MAX);
    SETUP_WNS_VISITOR visitor(*this);
    // Walks the endpoints and not the single edges, which reaches each clock pair through its
    // closing paths.
    for (const int endpoint : m_slack_calculator->get_endpoints())
        m_slack_calculator->iterate_over_node_or_edge_slacks(visitor, endpoint, false, true);
    if (g_fdrgn_spar_debug)
        for (const auto& [pair, wns] : m_domain_wns) fdrgn_debug(2, "WNS for domain (%d -> %d) is %d\n", pair.src, pair.dst, wns);
}

ARC_INFO* FDRGN_SPAR_IMPL::find_arc(CDB_ATOM_ITERM* iterm) {
    const auto it = m_arcs.find(iterm);
    // The pointer leads into m_arcs, so what a caller writes through it is what the later steps
    // and the history see.
    return it == m_arcs.end() ? nullptr : &it->second;
}

ARC_INFO* FDRGN_SPAR_IMPL::find_arc_at_iteration(CDB_ATOM_ITERM* iterm, int iteration) {
    // The running iteration has no history yet; its arcs are found through find_arc.
    if (!(iteration >= 0 && iteration < m_iteration)) internal_error("iteration >= 0 && iteration < m_iteration", __LINE__);
    if (static_cast<std::size_t>(iteration) >= m_history.size()) return nullptr;
    SPAR_HISTORY_MAP& history = m_history[static_cast<std::size_t>(iteration)];
    // The history is keyed by logical port, whereas m_arcs, which lives for one iteration, is
    // keyed by the iterm pointer.
    const auto it = history.find(CDB_ATOM_LOGICAL_PORT(iterm));
    return it == history.end() ? nullptr : &it->second;
}

ARC_INFO* FDRGN_SPAR_IMPL::find_previous_arc(CDB_ATOM_ITERM* iterm) {
    // Searches backwards and returns the newest record, so an arc that dropped out for some
    // iterations still finds its old state. With records from iterations 1 and 2, iteration 4 gets
    // the one from 2.
    for (int i = m_iteration - 1; i >= 0; --i)
        if (ARC_INFO* arc = find_arc_at_iteration(iterm, i)) return arc;
    return nullptr;
}

bool FDRGN_SPAR_IMPL::is_routed_connection(CDB_ATOM_ITERM* iterm) const {
    if (iterm->is_global()) return false;
    const std::uint32_t location = iterm->get_node()->get_location_index();
    // A destination standing on a routing element (an interconnect register)
    // is part of its net's route.
    if (location != 0xFFFFFFFFu && (location & 0x80000000u) != 0) return true;
    return m_routing->find_sink(iterm, CDB_ATOM_LOGICAL_PORT(iterm)) != -1;
}

bool FDRGN_SPAR_IMPL::is_modifiable_connection(CDB_ATOM_ITERM* iterm) const {
    const CDB_ATOM_NODE* dst = iterm->get_node();
    // One changeable end is enough. A wirelut at a partial reconfiguration boundary does not count
    // as changeable, on the input side for the destination and on the output side for the source.
    if (dst->is_modifiable() && !KPR::WIRELUTS::is_pr_input_wirelut(dst)) return true;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_NODE* src = source != nullptr ? source->get_node() : nullptr;
    return src != nullptr && src->is_modifiable() && !KPR::WIRELUTS::is_pr_output_wirelut(src);
}

std::string FDRGN_SPAR_IMPL::get_iterm_debug_name(const CDB_ATOM_ITERM* iterm) const {
    if (iterm == nullptr) return "(null)";
    const CDB_ATOM_NODE* node = iterm->get_node();
    std::string name = node->get_parent_netlist() != nullptr ? node->get_string_hpath() : "(deleted atom)";
    name += ':';
    name += iterm->get_wysiwyg_port_name();
    name += '[' + std::to_string(iterm->get_literal_index()) + "] (atom " + std::to_string(node->get_id()) + ')';
    return name;
}

std::string FDRGN_SPAR_IMPL::get_corner_debug_name(const TDB_CORNER* corner) {
    return corner != nullptr ? corner->get_timing_model().get_debug_string() : "<invalid>";
}

void FDRGN_SPAR_IMPL::inherit_budgets(CDB_ATOM_ITERM* iterm, const ARC_INFO& current, std::int32_t* last_min,
                                      std::int32_t* last_max) {
    // Looks back for the budget that last led to a good slack. A budget set in iteration k-1 shows
    // its effect in the slack recorded for iteration k, so neighbouring iterations are examined as
    // pairs. The same walk serves hold with the minimum and setup with the maximum budget.
    auto walk = [&](std::int32_t ARC_INFO::*slack, std::int32_t ARC_INFO::*budget) {
        std::int32_t taken = SPAR_NONE;
        bool found = false;
        for (int k = m_iteration; k >= 1; --k) {
            // The current arc is not in the history yet and has to be passed in;
            // find_arc_at_iteration would refuse its index.
            const ARC_INFO* cur = k == m_iteration ? &current : find_arc_at_iteration(iterm, k);
            const ARC_INFO* p = find_arc_at_iteration(iterm, k - 1);
            // An ignored arc was not rerouted, so its budget says nothing about the slack that
            // followed.
            if (p == nullptr || p->state == IGNORE) continue;
            const bool cur_ok = cur != nullptr && cur->*slack >= 0 && cur->*slack < SPAR_NONE;
            // If hold is -20 now in iteration 3 but was 15 in iteration 2, the minimum budget of
            // iteration 1 is taken. Where the later record is missing, the first budget met serves
            // as a stopgap, and the walk goes on in case a proven one turns up.
            if (cur_ok || (!found && cur == nullptr)) {
                taken = p->*budget;
                found = true;
            }
            if (cur_ok) break;
        }
        // SPAR_NONE tells the caller that there is nothing to inherit, as in iteration 0, where
        // the loop does not run.
        return taken;
    };
    *last_min = walk(&ARC_INFO::hold_slack, &ARC_INFO::min_budget);
    *last_max = walk(&ARC_INFO::setup_slack, &ARC_INFO::max_budget);
}

void FDRGN_SPAR_IMPL::populate_failing_arcs() {
    GEN_PROFILER scope("FDRGN", "Populate failing arcs", INT_MAX);
    unsigned hold_total = 0, hold_new = 0, setup_total = 0, setup_new = 0, both_total = 0, both_new = 0;
    unsigned ignored_setup = 0;
    CDB_ATOM_ITERM* critical = nullptr;
    std::int32_t critical_slack = SPAR_NONE;
    // Passed to the classification, which stops starting new hold repairs on known arcs in the
    // final round.
    const bool last_iteration = m_iteration == g_fdrgn_spar_num_iter - 1;
    for (std::uint32_t id = 0; id < m_tdb_netlist->edge_count(); ++id) {
        const TDB_EDGE* edge = m_tdb_netlist->get_edge(static_cast<int>(id));
        if (edge == nullptr || !m_tdb_netlist->is_ic_edge(edge)) continue;
        CDB_ATOM_ITERM* iterm = m_tdb_netlist->get_dst_iterm(edge);
        if (iterm == nullptr || !is_routed_connection(iterm)) continue;
        ARC_INFO arc;
        init_arc_timing(arc, edge);
        const std::int32_t h = arc.hold_slack;
        const std::int32_t s = arc.setup_slack;
        // Arcs that pass hold narrowly are noted so that the rerouting of others does not push
        // them into failure. This comes before the test for changeable arcs because fixed
        // connections need the protection too; the flag records which of them are fixed.
        if (g_fdrgn_spar_halo_for_hold && h >= 0 && h < g_fdrgn_spar_hold_crit_slack)
            m_near_critical.insert(iterm, NEAR_CRITICAL_ARC{iterm, !is_modifiable_connection(iterm)});
        if (!is_modifiable_connection(iterm)) continue;
        // The violation is negated in 64 bits because the smallest 32-bit value has no positive
        // counterpart. Violations outside the two limits are treated as not failing hold.
        const bool hold_fail = h < 0 && h != SPAR_ILLEGAL && g_fdrgn_spar_min_hold_failure < -std::int64_t(h) &&
                               -std::int64_t(h) < g_fdrgn_spar_max_hold_failure;
        const bool setup_fail = s < 0 && s != SPAR_ILLEGAL;
        if (!hold_fail && !setup_fail) continue;
        if (setup_fail && s < critical_slack) {
            critical_slack = s;
            critical = iterm;
        }
        const ARC_INFO* prev = find_previous_arc(iterm);
        // A new arc starts with 3 attempts; only the FIX_SETUP and RELAX_HOLD cases below use them
        // up.
        arc.attempts_left = prev != nullptr ? prev->attempts_left : 3;
        const ARC_CLASSIFICATION row = spar_classify_failing_arc(prev, arc.attempts_left, hold_fail, setup_fail,
                                                                 last_iteration, g_fdrgn_spar_fix_setup);
        if (!row.kept) {
            if (!hold_fail) ++ignored_setup;
            continue;
        }
        const bool is_new = prev == nullptr;
        if (hold_fail && setup_fail) {
            ++both_total;
            both_new += is_new;
        } else if (hold_fail) {
            ++hold_total;
            hold_new += is_new;
        } else {
            ++setup_total;
            setup_new += is_new;
        }
        arc.state = row.state;
        // A budget set here counts as final for this arc, while one left at SPAR_NONE is worked
        // out from delay and slack by set_group_delay_budgets. FIX_HOLD inherits nothing, so both
        // of its budgets are calculated anew.
        std::int32_t last_min = SPAR_NONE;
        std::int32_t last_max = SPAR_NONE;
        inherit_budgets(iterm, arc, &last_min, &last_max);
        switch (arc.state) {
            case FIX_SETUP:
                // The minimum that last kept hold clean is retained while a new, tighter maximum
                // is calculated for setup.
                if (last_min != SPAR_NONE) arc.min_budget = last_min;
                --arc.attempts_left;
                break;
            case RELAX_HOLD:
                // The maximum is held and the minimum left open, the reverse of FIX_SETUP. prev is
                // not null here, since the classification gives this state only to an arc with
                // history.
                arc.max_budget = prev->max_budget;
                --arc.attempts_left;
                break;
            case MAINTAIN:
                // Both sides are inherited where a budget exists, so that rerouting leaves the arc
                // about where it was.
                if (last_min != SPAR_NONE) arc.min_budget = last_min;
                if (last_max != SPAR_NONE) arc.max_budget = last_max;
                break;
            default:
                break;
        }
        // A connection has one edge in the timing netlist; a second one would silently overwrite
        // the first arc's state.
        if (!m_arcs.insert(iterm, arc).second) internal_error("inserted.second", __LINE__);
    }
    if (!g_fdrgn_spar_debug) return;
    fdrgn_debug(2, "IRSPAR critical arc %s with setup slack %d\n",
                critical != nullptr ? get_iterm_debug_name(critical).c_str() : "(none)", critical_slack);
    fdrgn_debug(2, "IRSPAR Failing hold new/total: %u/%u\n", hold_new, hold_total);
    fdrgn_debug(2, "IRSPAR Failing setup new/total: %u/%u\n", setup_new, setup_total);
    fdrgn_debug(2, "IRSPAR Failing both new/total: %u/%u\n", both_new, both_total);
    fdrgn_debug(2, "IRSPAR Ignored setup-failing arcs: %u\n", ignored_setup);
}

ARC_INFO* FDRGN_SPAR_IMPL::add_affected_arc(CDB_ATOM_ITERM* iterm) {
    ARC_INFO arc;
    // An iterm without a timing edge keeps the initial slacks and delays; it still needs an arc
    // because it gets rerouted with the others.
    if (const TDB_EDGE* edge = m_tdb_netlist->get_ic_edge_to_iterm(iterm)) init_arc_timing(arc, edge);
    const ARC_INFO* prev = find_previous_arc(iterm);
    arc.attempts_left = prev != nullptr ? prev->attempts_left : 3;
    // The arc does not fail itself, so it only keeps its earlier budgets and uses no attempt. Once
    // saved in the history, this state lets a later hold failure begin as an ordinary repair.
    arc.state = MAINTAIN;
    std::int32_t last_min = SPAR_NONE;
    std::int32_t last_max = SPAR_NONE;
    inherit_budgets(iterm, arc, &last_min, &last_max);
    if (last_min != SPAR_NONE) arc.min_budget = last_min;
    if (last_max != SPAR_NONE) arc.max_budget = last_max;
    const auto [it, inserted] = m_arcs.insert(iterm, arc);
    if (!inserted) internal_error("inserted.second", __LINE__);
    return &it->second;
}

namespace {

void debug_visit(const FDRGN_SPAR_IMPL& spar, const char* what, CDB_ATOM_ITERM* iterm, const ARC_INFO& arc) {
    spar_debug("IRSPAR: visiting %s iterm %s with STA delays min=%d max=%d scaled slacks hold=%d (%s) setup=%d (%s) "
               "state %s\n",
               what, spar.get_iterm_debug_name(iterm).c_str(), arc.min_delay, arc.max_delay, arc.hold_slack,
               FDRGN_SPAR_IMPL::get_corner_debug_name(arc.hold_corner).c_str(), arc.setup_slack,
               FDRGN_SPAR_IMPL::get_corner_debug_name(arc.setup_corner).c_str(), arc_state_name(arc.state));
}

}  // namespace

void FDRGN_SPAR_IMPL::build_reroute_forest() {
    GEN_PROFILER scope("FDRGN", "Gather all affected arcs and build rerouting forest", INT_MAX);
    spar_debug("IRSPAR: have %d failing arcs\n", static_cast<int>(m_arcs.size()));
    // The keys are copied first because add_affected_arc inserts into m_arcs during the loop.
    // Sorting them makes the forest, and with it the routing, independent of the order in the hash
    // table.
    std::vector<CDB_ATOM_ITERM*> failing;
    for (const auto& entry : m_arcs) failing.push_back(entry.first);
    std::sort(failing.begin(), failing.end(), KGL::VALUE_LESS<CDB_ATOM_ITERM*>());
    for (CDB_ATOM_ITERM* iterm : failing) {
        const ARC_INFO* arc = find_arc(iterm);
        if (arc == nullptr) internal_error("failing_arc", __LINE__);
        debug_visit(*this, "failing", iterm, *arc);
        SPAR_FOREST forest;
        m_vcm->get_iterm_forest_for_reroute_with_shared_tlp_iterms(iterm, forest);
        forest.sort_children(SPAR_FOREST::NONE, KGL::VALUE_LESS<CDB_ATOM_ITERM*>(), true);
        for (const int node : forest.nodes()) {
            CDB_ATOM_ITERM* affected = forest.value(node);
            // Skipping known arcs keeps the state of a failing arc from being replaced by MAINTAIN
            // and avoids the internal error on a double insertion.
            if (find_arc(affected) != nullptr) continue;
            debug_visit(*this, "affected", affected, *add_affected_arc(affected));
        }
        // After the merge, each node that came from these forests has an entry in m_arcs; the
        // lookups in the budget steps rely on this and treat a missing arc as an internal error.
        SPAR_FOREST::merge(m_reroute_forest, forest);
    }
    spar_debug("IRSPAR: have %d total affected arcs\n", static_cast<int>(m_arcs.size()));
}

void FDRGN_SPAR_IMPL::mark_ignorable_arcs() {
    for (const int root : m_reroute_forest.roots()) {
        // Only a connection that stands alone can be left out: one with children shares its route
        // with them, and one with shared TLP partners must be treated like the whole group.
        if (m_reroute_forest.first_child(root) != SPAR_FOREST::NONE) continue;
        CDB_ATOM_ITERM* iterm = m_reroute_forest.value(root);
        if (!VCM_UTIL::get_shared_tlp_iterms(iterm, m_routing).empty()) continue;
        const CDB_ATOM_NODE* dest_node = iterm->get_node();
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        const CDB_ATOM_NODE* src_node = source != nullptr ? source->get_node() : nullptr;
        if (!(src_node && dest_node)) internal_error("src_node && dest_node", __LINE__);
        const DEV_GID src_gid = src_node->get_location_index();
        const DEV_GID dest_gid = dest_node->get_location_index();
        // Both ends need a place block, since the distance below is taken from the blocks'
        // coordinates.
        if (!m_place_info->has_place_block(src_gid)) internal_error("m_place_info->has_place_block(src_gid)", __LINE__);
        if (!m_place_info->has_place_block(dest_gid))
            internal_error("m_place_info->has_place_block(dest_gid)", __LINE__);
        const auto src_place_blk = m_place_info->get_place_block(src_gid);
        if (!src_place_blk) internal_error("src_place_blk", __LINE__);
        const auto dest_place_blk = m_place_info->get_place_block(dest_gid);
        if (!dest_place_blk) internal_error("dest_place_blk", __LINE__);
        ARC_INFO* arc = find_arc(iterm);
        if (arc == nullptr) internal_error("arc", __LINE__);
        // Only a flag is set. The state stays as it is, so the connection is still rerouted unless
        // a later step turns it into IGNORE.
        arc->flags |= ARC_INFO::IGNORABLE;
        // The distance is the sum of the steps in x and y: from (10,4) to (10,5) it is 1 and the
        // arc is preferred, to (11,5) it is 2 and it is not.
        const int distance = std::abs(src_place_blk->get_x() - dest_place_blk->get_x()) +
                             std::abs(src_place_blk->get_y() - dest_place_blk->get_y());
        if (distance < 2) arc->flags |= ARC_INFO::PREFERRED;
        spar_debug("IRSPAR ignorable arc (preferred=%s) %s\n", distance < 2 ? "yes" : "no",
                   get_iterm_debug_name(iterm).c_str());
    }
}

// ---- one iteration ------------------------------------------------------------

std::vector<int> FDRGN_SPAR_IMPL::reroute_forest_leaves() const {
    // A root without children is its own leaf, so single connections appear here too. The order is
    // that of the roots, each walked in pre-order, and it is the order in which connections are
    // handed to the router.
    std::vector<int> leaves;
    for (const int root : m_reroute_forest.roots())
        for (const int node : m_reroute_forest.pre_order(root))
            if (m_reroute_forest.first_child(node) == SPAR_FOREST::NONE) leaves.push_back(node);
    return leaves;
}

int FDRGN_SPAR_IMPL::run_spar_iteration(int iteration) {
    fdrgn_debug(2, "IRSPAR iteration %d\n", iteration);
    // Set before anything else because the history lookups measure from it. The arc history and
    // the starting setup slacks are deliberately not cleared.
    m_iteration = iteration;
    m_arcs.clear();
    m_reroute_forest.clear();
    m_near_critical.clear();
    tdc_get_accessories()->set_incremental_script_name("irspar_pre_iteration.tcl");

    populate_failing_arcs();
    // The list is also empty when arcs fail setup alone but were not kept, so this result does not
    // mean that setup is met.
    if (m_arcs.empty()) {
        fdrgn_debug(2, "IRSPAR hold clean! Ending iteration\n");
        return RESULT_HOLD_CLEAN;
    }
    // Nothing has been changed at this point, so the failure needs no undo. Exactly the permitted
    // number of arcs still passes.
    if (m_arcs.size() > static_cast<unsigned>(g_fdrgn_spar_max_arcs_per_iter)) {
        fdrgn_debug(2, "Maximum number of arcs (%d) exceeded\n", g_fdrgn_spar_max_arcs_per_iter);
        return RESULT_FAILED;
    }
    // The following steps build on each other: marking needs the forest, the router's delays may
    // replace those from timing analysis, and the slacks have to be settled before budgets are
    // calculated from them.
    build_reroute_forest();
    mark_ignorable_arcs();
    if (g_fdrgn_spar_use_zizad_delays || g_fdrgn_spar_dump_delay_correlation) get_existing_zizad_delays();
    if (!g_fdrgn_spar_disable_slalloc) allocate_slack();
    calculate_delay_budgets();

    VCM_RESULT result;
    {
        GEN_PROFILER scope("FDRGN", "Re-route", INT_MAX);
        VCM_IMPLEMENT_ARGS args;
        args.delay_budgets = collect_delay_budgets();
        int rerouted = 0, velps = 0, filtered = 0;
        for (const int leaf : reroute_forest_leaves()) {
            CDB_ATOM_ITERM* iterm = m_reroute_forest.value(leaf);
            const ARC_INFO* arc = find_arc(iterm);
            // Its budgets were still passed on above; only the request to reroute is left out.
            if (arc != nullptr && arc->state == IGNORE) {
                spar_debug("IRSPAR not rerouting connection %s\n", get_iterm_debug_name(iterm).c_str());
                ++filtered;
                continue;
            }
            m_vcm->reroute(iterm);
            // A connection cannot be rerouted and preserved in the same call.
            m_near_critical.erase(iterm);
            ++rerouted;
            const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            const CDB_ATOM_NODE* driver = source != nullptr ? source->get_node() : nullptr;
            if (driver != nullptr && driver->is_ff() && CUT_ATOM_UTIL::is_velp_marked_reg(driver)) ++velps;
        }
        fdrgn_debug(2, "IRSPAR Re-routing %d connections (%d w/ VeLPs), filtering %d connections\n", rerouted, velps,
                    filtered);
        // What is left are narrow hold passes that this round does not reroute itself.
        for (const auto& entry : m_near_critical) args.preserve.push_back(entry.second);
        fdrgn_debug(2, "Trying to preserve %d near hold critical arcs.\n", static_cast<int>(args.preserve.size()));
        result = m_vcm->implement(args);
        fdrgn_debug(2, "VCM implement result: %s\n", vcm_result_text(result.status));
    }
    const unsigned status = result.status;
    // Only the two success codes keep the iteration; every other failure
    // is undone like a no-route, so the design never keeps half a change.
    if (status != 11 && status != 21) {
        if (g_fdrgn_spar_ie_on_vcm_failure)
            internal_error("VCM::implement failed and fdrgn_spar_ie_on_vcm_failure=on", __LINE__);
        GEN_PROFILER scope("FDRGN", "Revert", INT_MAX);
        m_vcm->undo_all();
        return RESULT_FAILED;
    }
    // Success without a router result means that nothing was routed although arcs had been handed
    // over.
    ZIZAD::IR_RESULT* ir_result = result.ir_result.get();
    if (ir_result == nullptr) internal_error("Tried to re-route arcs that shouldn't be re-routed", __LINE__);
    // The achieved delays have to be in the arcs before the history copies them, because the next
    // iteration compares them with the budgets. Dropping the undo data comes last and makes this
    // iteration permanent.
    record_achieved_zizad_delays(*ir_result);
    save_arc_history();
    m_vcm->clear_checkpoint_data();
    return RESULT_DONE;
}

void FDRGN_SPAR_IMPL::get_existing_zizad_delays() {
    GEN_PROFILER scope("FDRGN", "Get existing ZIZAD delays", INT_MAX);
    VCM_DELAY_BUDGETS delays;
    (void)m_vcm->get_current_delays_for_iterm_forest(m_reroute_forest, delays);
    for (const int leaf : reroute_forest_leaves()) {
        CDB_ATOM_ITERM* iterm = m_reroute_forest.value(leaf);
        const auto it = delays.find(iterm);
        // A leaf that the router has no delays for keeps those from timing analysis.
        if (it == delays.end()) continue;
        const std::vector<ZIZAD::DELAY_BUDGET>& db_vec = it->second;
        if (db_vec.empty()) internal_error("!db_vec.empty()", __LINE__);
        // Counts the steps from the leaf to its root, which is also the index of the leaf's own
        // entry: the delay vector starts with the root and ends with the leaf.
        int depth = 0;
        for (int n = m_reroute_forest.parent(leaf); n != SPAR_FOREST::NONE; n = m_reroute_forest.parent(n)) ++depth;
        for (int node_id = leaf, k = depth; k >= 0; node_id = m_reroute_forest.parent(node_id), --k) {
            if (!m_reroute_forest.is_valid(node_id))
                internal_error("m_reroute_forest.is_valid_node_id(node_id)", __LINE__);
            ARC_INFO* arc = find_arc(m_reroute_forest.value(node_id));
            if (arc == nullptr) internal_error("arc", __LINE__);
            // A vector shorter than the path lacks the entries nearest the leaf; those nodes are
            // passed over while the walk continues to the root.
            if (static_cast<std::size_t>(k) >= db_vec.size()) continue;
            const ZIZAD::DELAY_BUDGET& entry = db_vec[static_cast<std::size_t>(k)];
            if (g_fdrgn_spar_dump_delay_correlation)
                spar_debug("IRSPAR: iterm %s sta %d %d hydra %d %d corners %s %s\n",
                           get_iterm_debug_name(m_reroute_forest.value(node_id)).c_str(), arc->min_delay,
                           arc->max_delay, entry.min, entry.max, get_corner_debug_name(arc->hold_corner).c_str(),
                           get_corner_debug_name(arc->setup_corner).c_str());
            // Listing the correlation alone must not influence the repair, so the delays are
            // replaced only under this setting. A node shared by several leaves ends with the
            // values of the last one.
            if (g_fdrgn_spar_use_zizad_delays) {
                arc->min_delay = entry.min;
                arc->max_delay = entry.max;
            }
        }
    }
}

void FDRGN_SPAR_IMPL::calculate_delay_budgets() {
    GEN_PROFILER scope("FDRGN", "Calculate delay budgets", INT_MAX);
    // Remembers the members of groups already handled. Treating one again would find its new
    // budget and take it for an inherited one.
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> done;
    for (const int node : m_reroute_forest.nodes()) {
        CDB_ATOM_ITERM* iterm = m_reroute_forest.value(node);
        if (done.contains(iterm)) continue;
        // An inner node gets a budget of its own; grouping applies to leaves only.
        if (m_reroute_forest.first_child(node) != SPAR_FOREST::NONE) {
            set_group_delay_budgets({iterm});
            continue;
        }
        // Connections that share a TLP must agree on one delay window, so they are calculated
        // together with this leaf. Each of them needs an arc in m_arcs.
        std::vector<CDB_ATOM_ITERM*> group = VCM_UTIL::get_shared_tlp_iterms(iterm, m_routing);
        group.push_back(iterm);
        set_group_delay_budgets(group);
        for (CDB_ATOM_ITERM* member : group) done.insert(member);
    }
}

// Gives all arcs of a group one common window, made of the strictest minimum and the strictest
// maximum that its members ask for. Where the two conflict, the minimum prevails and the maximum
// is moved up.
void FDRGN_SPAR_IMPL::set_group_delay_budgets(const std::vector<CDB_ATOM_ITERM*>& group) {
    std::int32_t group_min = SPAR_NONE;
    std::int32_t group_max = SPAR_NONE;
    int ignored = 0;
    for (CDB_ATOM_ITERM* iterm : group) {
        ARC_INFO* r = find_arc(iterm);
        if (r == nullptr) internal_error("arc", __LINE__);
        if (r->state == IGNORE) {
            ++ignored;
            continue;
        }
        const ARC_INFO* prev = find_previous_arc(iterm);
        spar_debug("IRSPAR: iterm %s with allocated slacks hold=%d setup=%d\n", get_iterm_debug_name(iterm).c_str(),
                   r->hold_slack, r->setup_slack);
        std::int32_t min_budget;
        // A value that is already there was inherited from an earlier iteration and is used
        // without a guardband or any other adjustment.
        if (r->min_budget != SPAR_NONE) {
            min_budget = r->min_budget;
            spar_debug("        using fallback minDB %d\n", min_budget);
        } else {
            std::int32_t base = r->min_delay != SPAR_NONE ? r->min_delay : 0;
            // Applies when hold still fails and the measured delay fell short of the last budget.
            // With a budget of 300, a measured 250 and 320 reported by the router, the base
            // becomes 320, so the next request starts from what the router believes it delivered
            // and not from the lower figure.
            if (g_fdrgn_spar_adaptive_hold_guardband && r->hold_slack < 0 && prev != nullptr &&
                base < prev->min_budget && prev->achieved_min != SPAR_NONE) {
                base = std::max(base, prev->achieved_min);
                spar_debug("        overriding min delay to %d\n", base);
            }
            // With a threshold of 5, delays of 1 to 5 become 0 and 6 stays 6.
            if (base >= 1 && base <= g_fdrgn_spar_zero_delay_thresh) {
                base = 0;
                spar_debug("        rounding min delay down to 0\n");
            }
            // Without a hold slack there is no requirement, so this arc puts no lower limit on the
            // group.
            if (!spar_has_value(r->hold_slack)) {
                min_budget = SPAR_NONE;
            } else {
                std::int32_t h = r->hold_slack;
                // Only half of a spare margin is given away: a slack of 80 lets the minimum fall
                // by 40.
                if (g_fdrgn_spar_scale_positive_slacks && h > 0) h /= 2;
                // The delay is raised by the violation or lowered by the margin, but not below 0:
                // a delay of 200 with a slack of -50 needs 250, and with a slack of 230 it needs
                // 0.
                const std::int64_t wanted = std::max<std::int64_t>(std::int64_t(base) - h, 0);
                min_budget = spar_clamp(static_cast<std::int64_t>(float(wanted) * g_fdrgn_spar_hold_guardband_frac));
                // Failing arcs get an extra that grows with the iterations, since earlier requests
                // evidently did not suffice. With the default settings, iteration 6 adds 50 * (6 -
                // 5 + 1) = 100 and turns 250 into 350; before iteration 5 the factor is held at 0.
                if (r->hold_slack < 0) {
                    const std::int64_t guardband =
                        std::int64_t(g_fdrgn_spar_hold_guardband_abs_per_iter) *
                            std::max(m_iteration - g_fdrgn_spar_first_guardband_iter + 1, 0) +
                        g_fdrgn_spar_hold_guardband_abs;
                    min_budget = spar_clamp(min_budget + guardband);
                    if (guardband >= 1) spar_debug("        adding %d hold guardband\n", static_cast<int>(guardband));
                }
            }
        }
        std::int32_t max_budget;
        if (r->max_budget != SPAR_NONE) {
            max_budget = r->max_budget;
            spar_debug("        using fallback maxDB %d\n", max_budget);
        } else {
            std::int32_t base = r->max_delay != SPAR_NONE ? r->max_delay : 0;
            // The mirror image of the hold case. With a measured 500, a last maximum of 400 and an
            // achieved 420, the base becomes 420, and a setup slack of -30 then gives a maximum of
            // 390.
            if (r->setup_slack < 0 && prev != nullptr && base > prev->max_budget && prev->achieved_max != SPAR_NONE) {
                base = std::min(base, prev->achieved_max);
                spar_debug("        overriding max delay to %d\n", base);
            }
            if (base >= 1 && base <= g_fdrgn_spar_zero_delay_thresh) {
                base = 0;
                spar_debug("        rounding max delay down to 0\n");
            }
            if (!spar_has_value(r->setup_slack)) {
                max_budget = SPAR_NONE;
            } else {
                std::int32_t s = r->setup_slack;
                if (g_fdrgn_spar_scale_positive_slacks && s > 0) s /= 2;
                // The slack is what the delay may still grow, or has to shrink if negative. The
                // sum can fall below 0 here; the comparison with the minimum further down corrects
                // that when both limits exist.
                max_budget = spar_clamp(std::int64_t(base) + s);
            }
        }
        // The largest valued minimum wins; "none" only when every member has none.
        if (min_budget != SPAR_NONE && (group_min == SPAR_NONE || min_budget > group_min)) group_min = min_budget;
        // A plain minimum is enough here because SPAR_NONE is larger than the valued budgets, so a
        // member without a maximum does not loosen the others.
        group_max = std::min(group_max, max_budget);
    }
    // A group is rerouted as a whole or not at all. When all of it is ignored, the arcs keep the
    // budgets they had.
    if (ignored != 0 && ignored != static_cast<int>(group.size()))
        internal_error("Inconsistent arc filtering on shared-TLP iterm group", __LINE__);
    if (ignored != 0) return;
    if (group_min != SPAR_NONE && group_max != SPAR_NONE) {
        // The maximum must leave room for the spread between the fastest and the slowest delay of
        // the same route. With a minimum of 150 and a ratio of 0.5 it has to be at least 300, so a
        // maximum of 270 is raised to 300 and one of 350 stays.
        const std::int32_t q = spar_clamp(static_cast<std::int64_t>(float(group_min) / m_delay_ratio));
        group_max = std::max(group_max, q);
        // A window from 0 to 0 would leave the router no room at all, so it is opened to 50.
        if (group_max == 0) group_max = 50;
    }
    spar_debug("        setting DBs to: %d:%d\n", group_min, group_max);
    for (CDB_ATOM_ITERM* iterm : group) {
        ARC_INFO* r = find_arc(iterm);
        // The first loop has already insisted on an arc for each member. The budgets written here
        // go to the router and, after a success, into the history from which later iterations
        // inherit.
        r->min_budget = group_min;
        r->max_budget = group_max;
    }
}

SPAR_BUDGET_MAP FDRGN_SPAR_IMPL::collect_delay_budgets() {
    SPAR_BUDGET_MAP budgets;
    for (const int leaf : reroute_forest_leaves()) {
        CDB_ATOM_ITERM* iterm = m_reroute_forest.value(leaf);
        // The vector for a leaf holds one window for each node on its path, the root first. A leaf
        // two levels below its root gets three entries, with its own at index 2.
        int depth = 0;
        for (int n = m_reroute_forest.parent(leaf); n != SPAR_FOREST::NONE; n = m_reroute_forest.parent(n)) ++depth;
        const auto [it, inserted] =
            budgets.insert(iterm, std::vector<ZIZAD::DELAY_BUDGET>(static_cast<std::size_t>(depth) + 1));
        // The map has one entry per iterm, so the same iterm at two leaves would leave one of the
        // paths without budgets.
        if (!inserted) internal_error("Duplicate ITERM " + get_iterm_debug_name(iterm), __LINE__);
        for (int node_id = leaf, k = depth; k >= 0; node_id = m_reroute_forest.parent(node_id), --k) {
            if (!m_reroute_forest.is_valid(node_id))
                internal_error("m_reroute_forest.is_valid_node_id(node_id)", __LINE__);
            const ARC_INFO* arc = find_arc(m_reroute_forest.value(node_id));
            if (arc == nullptr) internal_error("arc", __LINE__);
            it->second[static_cast<std::size_t>(k)] = ZIZAD::DELAY_BUDGET{arc->min_budget, arc->max_budget};
        }
    }
    return budgets;
}

void FDRGN_SPAR_IMPL::record_achieved_zizad_delays(ZIZAD::IR_RESULT& result) {
    GEN_PROFILER scope("FDRGN", "Record achieved ZIZAD delays", INT_MAX);
    for (const int root : m_reroute_forest.roots()) {
        CDB_ATOM_OTERM* source = m_reroute_forest.value(root)->get_source(CDB_TRAVERSE::FLATTEN);
        for (const int leaf : m_reroute_forest.pre_order(root)) {
            if (m_reroute_forest.first_child(leaf) != SPAR_FOREST::NONE) continue;
            CDB_ATOM_ITERM* iterm = m_reroute_forest.value(leaf);
            const std::vector<ZIZAD::DELAY_BUDGET> delays = result.get_delay_estimate(source, iterm);
            // Connections without an estimate, such as those not rerouted, keep the achieved
            // delays they had.
            if (delays.empty()) continue;
            int node_id = leaf;
            // Matching starts at the end, where the last estimate belongs to the leaf, and moves
            // towards the root. It stops at whichever runs out first, the estimates or the path,
            // so the two lengths may differ.
            for (std::size_t k = delays.size(); k-- > 0 && node_id != SPAR_FOREST::NONE;
                 node_id = m_reroute_forest.parent(node_id)) {
                ARC_INFO* arc = find_arc(m_reroute_forest.value(node_id));
                if (arc == nullptr) internal_error("arc", __LINE__);
                arc->achieved_min = delays[k].min;
                arc->achieved_max = delays[k].max;
            }
            if (const ARC_INFO* arc = find_arc(iterm))
                spar_debug("IRSPAR iterm %s achieved hydra delays %d:%d\n", get_iterm_debug_name(iterm).c_str(),
                           arc->achieved_min, arc->achieved_max);
        }
    }
}

void FDRGN_SPAR_IMPL::save_arc_history() {
    // The index in m_history is the iteration number, which find_arc_at_iteration relies on. The
    // call runs after a successful reroute only, so a failed iteration leaves no record.
    m_history.resize(static_cast<std::size_t>(m_iteration) + 1);
    SPAR_HISTORY_MAP& history = m_history[static_cast<std::size_t>(m_iteration)];
    // Copies all arcs, including those that were only affected, because their budgets and
    // remaining attempts are looked up later as well.
    for (const auto& [iterm, arc] : m_arcs) history[CDB_ATOM_LOGICAL_PORT(iterm)] = arc;
}
