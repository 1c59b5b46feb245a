/*
 * Repairs hold failures after routing by hanging dangling wires off the routed nets, which slows
 * the failing connections. The work goes corner by corner: a hold analysis, a parallel search in
 * which workers leave the routing untouched, then a single-threaded step that adds the wires
 * found. An index from routing elements to tree nodes links the two halves, read by the search and
 * extended by the application. When wires were added, timing is updated and the pass calls itself
 * for the corners still to be looked at. Its first call also brings timing up to date with the
 * atoms that SPaR changed.
 */
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"

#include <tbb/parallel_for_each.h>
#include <tcl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/fdrgn_delay_sys.h"
#include "h/fdrgn_route_limits_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/base/thr.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_re_routing_incremental.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"
#include "suite/timing/pti_local.h"
#include "suite/timing/sta.h"
#include "suite/timing/sta_debug.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

// Set by run() when SPaR gave up, the case in which it returns before any corner is analysed.
bool FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = false;

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_finalize_parasitics";

// Must stay noreturn: corner_type_name() ends its switch with this call and has no return after
// it.
[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// One timing refresh of the delay calculator; nothing without it.
void refresh_timing(FITCC_ENV* env) {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (accessories == nullptr) return;
    const TDC_TIMING_REFRESH_REQUEST request;
    (void)accessories->refresh_timing(env->get_cmp(), env->get_atom_netlist(), nullptr, false, false, request, 0);
}

// The verification's dumps of the timing graph and the constraints; their
// results do not matter.
void eval_dump(bool dumps, const char* script) {
    // Also does nothing when there is no Tcl interpreter, so the verification still compares its
    // cookies in a run without one.
    if (!dumps) return;
    if (Tcl_Interp* interp = vtcl_get_interpreter()) (void)vtcl_tcl_eval(interp, script);
}

}  // namespace


// Returns true once a timing refresh was asked for, and false when the step is switched off or
// when SPaR modified no atom and no constraint read is forced. The order matters: first the
// modified atoms and moved registers are reported, then the taints are rebuilt from those reports,
// and only then is timing refreshed.
bool FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(FITCC_ENV* env) {
    if (!RAPID_RECOMPILE_OP::enable_post_spar_incremental_dat()) return false;
    GEN_PROFILER profiler("FDRGN", "FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar", INT_MAX);
    fdrgn_debug(2, "Incremental DAT after SPAR.\n");

    const bool force_read_sdc = cfg_is_on("fdrgn_force_read_sdc_after_post_spar_incremental_dat", false);
    // A reference to the recompile library's own list, not a copy. The assign() and clear()
    // further down therefore change what the library sees, and the loop that reports the ids has
    // to run before the list is overwritten.
    std::vector<std::uint32_t>& modified = RAPID_RECOMPILE_OP::get_spar_modified_atom_ids();
    if (modified.empty() && !force_read_sdc) return false;

    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    if (cfg_is_on("route_fixup_flow_verbose", false))
        (void)cut_dump_atom_netlist("spar_incremental_dat_atom_netlist.echo", netlist, true);

    for (std::uint32_t id : modified) env->indicate_that_atom_netlist_is_modified(id, false, true);
    // The recompile library reads this marker while the moved registers are
    // found and the taints rebuilt.
    modified.assign(1, 2147483647u);

    // Interconnect registers that SPaR moved: their old and new places change.
    if (netlist != nullptr) {
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
            // From here on an atom counts as moved only if it is such a register, has a place, and
            // the library's record for that place names another atom. An unplaced register is
            // passed over, since it has no location to look up.
            if (!CUT_ATOM_UTIL::is_velp_marked_reg(atom)) continue;
            const std::uint32_t location = atom->get_location_index();
            if (location == CDB_ATOM_UNPLACED) continue;
            if (RAPID_RECOMPILE_OP::get_placed_velp_atom_id(location) == atom->get_id()) continue;
            env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
            if (fdrgn_debug_enabled(2))
                fdrgn_debug(2, "SPAR found modified VELP atom id %u: %s\n", atom->get_id(),
                            atom->get_string_hpath().c_str());
        }
    }

    env->enable_u2b2_routing(true);
    env->incremental_taint_rebuild();
    // Takes the marker out again, leaving the library with an empty list, so that a later call
    // does not take the marker for a modified atom.
    modified.clear();

    const bool verify = cfg_is_on("fdrgn_verify_skipped_read_sdc", false);
    const bool dumps = verify && cfg_is_on("fdrgn_verify_skipped_read_sdc_dump_dots", false);
    // Three ways through. With neither setting, one refresh is done and the function returns. With
    // only the forced read, this block is skipped and the refresh further down does the work. With
    // verification, both refreshes run, and the slacks after each are compared.
    if (verify || !force_read_sdc) {
        sta_mark_sccs_as_potentially_stale();
        refresh_timing(env);
        if (!verify) return true;
    }

    std::uint64_t cookie_a = 0;
    if (verify) {
        // A digest of the slacks after the refresh that may have skipped the constraints. The
        // traversal settings are remembered with it, so that the second digest is taken under the
        // same settings and a difference comes from the constraints.
        cookie_a = sta_debug_compute_outgoing_slack_cookie(false);
        sta_debug_remember_last_traversal_settings();
        eval_dump(dumps, "load_package sta_internal; dump_dot sta_dump.before *; report_sdc -file before.sdc");
    }

    // This refresh must read the constraints again.
    const bool was_on = cfg_is_on("internal_tdc_disable_skipping_of_read_sdc_dont_cache", false);
    cfg_set_on("internal_tdc_disable_skipping_of_read_sdc_dont_cache");
    refresh_timing(env);
    // The setting is put back only if it was off before. A user who switched it on keeps it on for
    // the rest of the run.
    if (!was_on) cfg_set_off("internal_tdc_disable_skipping_of_read_sdc_dont_cache");

    if (verify) {
        sta_debug_restore_last_traversal_settings_and_refresh();
        const std::uint64_t cookie_b = sta_debug_compute_outgoing_slack_cookie(false);
        eval_dump(dumps, "load_package sta_internal; dump_dot sta_dump.after *; report_sdc -file after.sdc");
        // Different digests mean that skipping the constraints changed a slack. That is fatal
        // unless the forced read is on, because then the timing left behind comes from the refresh
        // that did read them.
        if (cookie_a != cookie_b) {
            if (force_read_sdc)
                fdrgn_debug(2, "cookies don't match, but not asserting because we detected this case and forced a "
                               "read_sdc \n");
            else
                internal_error("cookies don't match before/after skipping read_sdc", __LINE__);
        }
    }
    return true;
}

// ---- parasitic hold fixing --------------------------------------------------------

namespace {

// Stands for "none" in several roles here: no global id, no location, no key for a slack, and a
// candidate wire that apply_fix() has crossed out.
constexpr std::uint32_t ALL_ONES = 0xFFFFFFFFu;
// Clock-network edges, untimed sources and register clock inputs are no
// hold failures to fix.
constexpr std::uint32_t SKIPPED_EDGE_FLAGS = (1u << 1) | (1u << 16) | (1u << 17);
constexpr int GLOBAL_CLOCK_ELEMENT = 318;
constexpr int VARIABLE_VOLTAGE_TRAIT = 32;
// The same datum number that the fan-out check reads. Keep the two equal, or this pass could add
// wires that the check at its end then reports.
constexpr int FANOUT_LIMIT_DATUM = 21;
constexpr int DATA_INPUT_PORT = 20;

// The names appear only in debug output. A type outside 0 to 3 is an internal error, so a new
// corner type needs a case here before run() can analyse it.
const char* corner_type_name(int type) {
    switch (type) {
        case 0: return "slow";
        case 1: return "fast";
        case 2: return "fastest_slow";
        case 3: return "typical";
        default: internal_error("Unknown DAT_TIMING_MODEL", __LINE__);
    }
}

// Read from the configuration when run() starts, so a nested call for the next round reads them
// again. The workers get a const pointer to one copy and do not touch the configuration for these
// values.
struct SETTINGS {
    bool verbose = cfg_is_on("route_fixup_flow_verbose", false);
    int analyze_voltage = cfg_get_int_value("route_fixup_flow_analyze_voltage", -1);
    int slow_cold = cfg_get_int_value("route_fixup_flow_analyze_vid_corners_slow_cold", 1);
    int slow_hot = cfg_get_int_value("route_fixup_flow_analyze_vid_corners_slow_hot", 1);
    bool serialize = cfg_is_on("parasitic_fixup_serialize_tdb_corners", false);
    bool within_partition_only = cfg_is_on("hold_parasitics_fixing_routing_within_partition_only", false);
    bool force = cfg_is_on("force_hold_parasitics_fixing", false);
    bool all_corners = cfg_is_on("route_fixup_analyze_all_corners", false);
    // In picoseconds and compared with an edge's slack as stored. At the default of -200 an edge
    // at -200 is still tried, while one at -201 is left alone as too big to fix.
    int worst_slack_to_fix_ps = cfg_get_int_value("route_fixup_flow_parasitics_worst_case_slack_to_fix", -200);
    // The default depends on serialize, and members are initialised in the order they are
    // declared. This line has to stay below serialize, or it would read a value not yet set.
    int max_failures = cfg_get_int_value("route_fixup_flow_parasitics_max_num_failures_to_fix", serialize ? 200 : 400);
    int workers = cfg_get_int_value("route_fixup_flow_parasitics_num_parallel_threads", 8);
    int sensitive_slack_ps = cfg_get_int_value("route_fixup_flow_parasitics_sensitive_hold_slack_ps", 200);
    bool prevent_fanout_assert = cfg_is_on("fdrgn_prevent_fanout_limit_check_assert", false);
    bool incremental_u2b2 = cfg_is_on("route_fixup_parasitics_run_incremental_u2b2", true);
    bool incremental_dat = cfg_is_on("route_fixup_parasitics_run_incremental_dat", true);
};

// One failing edge with the wires that could slow it. The edge pointer belongs to the timing
// netlist of the current corner, so a fix is used up or dropped before the next corner is
// analysed.
struct FOUND_FIX {
    TDB_EDGE* edge = nullptr;
    std::vector<PTI_DANGLING_RE_DELAY> candidates;
};

using ELEMENT_INDEX = KTL::DENSE_HASH<std::uint32_t, int>;
using NETLIST_PAIR_MAP = std::map<CDB_ATOM_NETLIST*, std::map<CDB_ATOM_NETLIST*, KHD_PARTITION*>>;

}  // namespace

// What the workers of one corner share.
struct FDRGN_FINALIZE_PARASITICS::SEARCH_STATE {
    const SETTINGS* settings = nullptr;
    TDB_NETLIST* tn = nullptr;
    const CDB_RE_ROUTING* routing = nullptr;
    const ELEMENT_INDEX* element_index = nullptr;
    const DYGR_ROUTE_INFO* route_info = nullptr;
    int workers = 0;
    // Guards the shared list of fixes and the request for the hop manager. The counter and the two
    // flags are atomic and are used without it.
    suite::THR_MUTEX* mutex = nullptr;
    std::vector<FOUND_FIX>* found = nullptr;
    // Fixes found by all workers so far; the list itself fills at the end.
    std::atomic<int>* found_count = nullptr;
    // Raised by a worker that goes over the limit of fixes. The others poll it at each node and
    // edge, and run() then drops the corner's fixes and ends the loop.
    std::atomic<bool>* stop = nullptr;
    std::atomic<bool>* all_fixed = nullptr;
};

namespace {

// The edge's sink and its source (traversal 1), or nulls for an edge the
// pass never looks at.
CDB_ATOM_ITERM* failing_terminal(const TDB_NETLIST& tn, const TDB_EDGE* edge, CDB_ATOM_OTERM** source) {
    *source = nullptr;
    if ((edge->flags & SKIPPED_EDGE_FLAGS) != 0) return nullptr;
    CDB_ATOM_ITERM* iterm = tn.get_dst_iterm(edge);
    if (iterm == nullptr) return nullptr;
    *source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    // The caller needs both ends: the source's netlist is compared with the sink's, and its node
    // id is printed. An edge whose sink has no source is therefore passed over like a skipped one.
    return *source != nullptr ? iterm : nullptr;
}

}  // namespace

// Searches worker t's slice of the timing nodes and collects fixes without changing the routing.
// Each failure it gives up on clears all_fixed, so that run() cannot report success with a known
// failure left. The annotator belongs to this worker alone; the routing, the index and the timing
// netlist are shared and are only read while the workers run.
void FDRGN_FINALIZE_PARASITICS::fix_hold_violations_for_thread(const SEARCH_STATE& s, int t,
                                                               PTI_LOCAL_ROUTING_ANNOTATOR& annotator) {
    const SETTINGS& cfg = *s.settings;
    const int n = s.tn->node_count();
    // Whole division, with the rest going to the last worker. Ten nodes and four workers give a
    // chunk of 2 and the slices 0-2, 2-4, 4-6 and 6-10, the upper bound excluded. With no workers
    // this function is not called, so the divisor is not zero.
    const int chunk = n / s.workers;
    const int begin = std::max(t * chunk, 0);
    const int end = t < s.workers - 1 ? (chunk < 1 ? begin : begin + chunk) : n;
    thr_mutex_lock(s.mutex);
    const TDB_RE_HOP_MANAGER* hops = s.tn->get_re_hop_manager();
    thr_mutex_unlock(s.mutex);
    // Every debug print takes the message library's lock and reads the
    // settings, so the workers ask once and skip the formatting when off.
    const bool debug = fdrgn_debug_enabled(2);
    // Workers only ever clear the flag; reading first keeps its cache line
    // shared while it is already clear.
    const auto clear_all_fixed = [&s] {
        if (s.all_fixed->load(std::memory_order_relaxed)) s.all_fixed->store(false);
    };

    // Fixes go to a list of this worker's own and join the shared list once,
    // so that the workers do not queue at the mutex for every failure.
    std::vector<FOUND_FIX> mine;
    std::vector<PTI_DANGLING_RE_DELAY> candidates;
    const auto search = [&] {
        for (int node = begin; node < end; ++node) {
            if (s.stop->load()) return;
            for (int e = s.tn->first_fanout(node); e >= 0; e = s.tn->get_edge(e)->next_fanout) {
                if (s.stop->load()) return;
                TDB_EDGE* edge = s.tn->get_edge(e);
                CDB_ATOM_OTERM* source = nullptr;
                CDB_ATOM_ITERM* iterm = failing_terminal(*s.tn, edge, &source);
                if (iterm == nullptr) continue;
                // The field says setup, but run() switches setup analysis off and hold analysis on
                // before the search, so the value read here is the hold slack. Negative means the
                // connection is too fast.
                const float slack = fdrgn_delay_ps_to_seconds(edge->worst_setup_slack);
                // With the force setting, edges that meet their hold time go through the search as
                // well, and the lower bound on slack below is ignored too.
                if (!cfg.force && slack >= 0.0f) continue;
                if (debug)
                    fdrgn_debug(2,
                                "Thread %d: Fixing hold slack of %g at iterm node id = %u with source node id = %u...\n",
                                t, static_cast<double>(slack), iterm->get_node()->get_id(),
                                source->get_node()->get_id());
                if (!cfg.force && edge->worst_setup_slack < cfg.worst_slack_to_fix_ps) {
                    if (debug) fdrgn_debug(2, "Thread %d: Not fixing big hold violations. Skip.\n", t);
                    clear_all_fixed();
                    continue;
                }
                if (cfg.within_partition_only &&
                    iterm->get_node()->get_parent_netlist() != source->get_node()->get_parent_netlist()) {
                    if (debug) fdrgn_debug(2, "Thread %d: Not fixing hold violations crossing partitions. Skip.\n", t);
                    clear_all_fixed();
                    continue;
                }
                if (iterm->is_global()) {
                    if (debug) fdrgn_debug(2, "Thread %d: Not fixing hold on global clock routing. Skip.\n", t);
                    clear_all_fixed();
                    continue;
                }
                // Fills the list with unused wires that could hang off this connection's route.
                // Their order matters later: apply_fix() takes them from the front until one gives
                // enough delay.
                annotator.find_dangling_routes_to_increase_iterm_delay(candidates, iterm, -1.0f);
                if (candidates.empty()) {
                    if (debug) fdrgn_debug(2, "Found no dangling wire to fix hold. Skip.\n");
                    clear_all_fixed();
                    continue;
                }
                // Only looked up: the workers share the map.
                bool global_clock = false;
                // Only the first candidate's parent is looked up, and the walk from there to the
                // root decides for the whole connection. If the parent is not in the index, the
                // clock test is passed over; apply_fix() then crosses that candidate out for the
                // same missing entry.
                const auto first = s.element_index->find(hops->get_gid(candidates.front().parent_hop));
                if (first != s.element_index->end()) {
                    for (int m = first->second; m >= 0; m = s.routing->get_parent(m, CDB_RE_ROUTING_VELP_SKIP())) {
                        const DEV_GID gid =
                            s.route_info->get_global_id(s.routing->get_value(m) & ~CDB_RE_ROUTING_ELEMENT_BIT);
                        // An illegal id ends the walk. No clock element was met up to there, so
                        // the connection is treated as ordinary routing.
                        if (gid == ALL_ONES) break;
                        const DYGR_ROUTE_ELEMENT* element = s.route_info->get_route_element(gid);
                        if (element != nullptr &&
                            static_cast<int>(element->get_element_enum()) == GLOBAL_CLOCK_ELEMENT) {
                            global_clock = true;
                            break;
                        }
                    }
                }
                if (global_clock) {
                    if (debug) fdrgn_debug(2, "Not fixing hold on global clock routing. Skip.\n");
                    clear_all_fixed();
                    continue;
                }
                mine.push_back({edge, std::move(candidates)});
                // A vector that was moved from is valid but its content is unspecified. Clearing
                // it gives the next search a list known to be empty.
                candidates.clear();
                // The worker whose fix passes the limit stops them all.
                if (s.found_count->fetch_add(1) + 1 == std::max(cfg.max_failures, 0) + 1) {
                    // With a limit of 400 the 401st fix gets here. The test is for equality, so a
                    // single worker prints the message and raises the flag even when several go
                    // past the limit together. A negative limit counts as zero, and the first fix
                    // stops the search.
                    fdrgn_debug(2, "Thread %d: Exceeded maximum number of failures to fix. Stop parasitics.\n", t);
                    s.all_fixed->store(false);
                    s.stop->store(true);
                }
            }
        }
    };
    search();
    // Reached after a stop as well, since the search is a lambda whose return ends only the
    // lambda. The fixes are joined in either case, and run() decides whether they are used.
    thr_mutex_lock(s.mutex);
    s.found->insert(s.found->end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    thr_mutex_unlock(s.mutex);
}

namespace {

// The source whose partition owns a failing connection: through
// interconnect registers that have no place and through hierarchy
// boundaries. Null when a step has no source.
CDB_ATOM_OTERM* effective_source(CDB_ATOM_ITERM* iterm) {
    // Each turn of the loop steps back by one atom: through the data input of an unplaced
    // register, or through the matching input on the other side of a hierarchy boundary. Any other
    // atom ends the walk and is the answer.
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    while (source != nullptr) {
        CDB_ATOM_NODE* atom = source->get_node();
        if (atom == nullptr) internal_error("src_node", __LINE__);
        const std::uint32_t location = atom->get_location_index();
        // Both all ones and any location with the top bit set count as having no place. A register
        // that has a place is a real end point, and the walk stops there.
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom) && (location == ALL_ONES || (location & 0x80000000u) != 0)) {
            CDB_ATOM_ITERM* data = nullptr;
            // Keeps the first data input with literal index 0. Without one, the source becomes
            // null and the connection has no effective source.
            for (CDB_ATOM_ITERM* it : atom->iterms())
                if (data == nullptr && it->get_port_type() == DATA_INPUT_PORT && it->get_literal_index() == 0) data = it;
            source = data != nullptr ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        } else if (CUT_ATOM_UTIL::is_hierarchical(atom)) {
            CDB_ATOM_ITERM* equivalent = cdb_hier_get_equivalent_iterm(source);
            source = equivalent != nullptr ? equivalent->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        } else {
            return source;
        }
    }
    return nullptr;
}

// The routing elements of a partition's routing that the pass must leave
// alone: its routing model's and the chip trees its netlist drives.
void add_partition_routing(const KHD_PARTITION* partition, const CDB_RE_ROUTING& chip_routing,
                           KTL_HASH_SET_LITE<std::uint32_t>* preserved) {
    // The cast gives null when the partition has no routing or routing of another kind. The chip
    // trees below are still searched then.
    if (const auto* model = dynamic_cast<const CDB_ROUTING_MODEL*>(partition->get_routing()))
        for (std::uint32_t gid : model->get_routing_element_ids()) preserved->insert(gid);
    const CDB_ATOM_NETLIST* netlist = partition->get_netlist();
    if (netlist == nullptr || chip_routing.get_atom_netlist() == nullptr) return;
    const CDB_RE_ROUTING_VELP_SKIP skip;
    for (int root = chip_routing.first_visible_root(); root >= 0; root = chip_routing.get_next_sibling(root, skip)) {
        const std::uint32_t v = chip_routing.get_value(root);
        // A root normally stands for a net's port, and its value is then an index into ports. A
        // root that is an element, or an index out of range, has no port to ask for its driver.
        if (cdb_re_routing_is_element(v) || v >= chip_routing.ports.size()) continue;
        const CDB_ATOM_OTERM* oterm = chip_routing.ports[v].oterm;
        if (oterm == nullptr || oterm->get_node()->get_parent_netlist() != netlist) continue;
        // The whole tree is kept, even where it runs to sinks in other partitions, because the
        // driver's netlist decides who owns it.
        for (int n : chip_routing.pre_order(root))
            if (cdb_re_routing_is_element(chip_routing.get_value(n))) preserved->insert(chip_routing.get_value(n));
    }
}

// Everything the application of one corner's fixes reads and writes.
struct APPLY {
    // Filled once per corner, after the workers have finished, and used by one thread. The maps of
    // added wires and changed sources belong to run() and go on growing from corner to corner
    // within a call.
    const TDB_NETLIST* tn = nullptr;
    const TDB_RE_HOP_MANAGER* hops = nullptr;
    CDB_RE_ROUTING* routing = nullptr;
    CDB_RE_ROUTING_MODIFIER* modifier = nullptr;
    CDB_RE_ROUTING_INCREMENTAL_DB* incremental_db = nullptr;
    const DYGR_ROUTE_INFO* route_info = nullptr;
    const DYGR_DIE_INFO* die = nullptr;
    const DYGR_BLACKLISTING* exclusion = nullptr;
    const FITCC_KHD_PR_UTILITY* regions = nullptr;
    ELEMENT_INDEX* element_index = nullptr;
    const KTL_HASH_SET_LITE<std::uint32_t>* preserved = nullptr;
    const NETLIST_PAIR_MAP* pairs = nullptr;
    std::map<KHD_PARTITION*, std::set<std::uint32_t>>* added_wires = nullptr;
    std::vector<CDB_ATOM_OTERM*>* changed_sources = nullptr;
    // The same sources, to find them fast.
    std::unordered_set<const CDB_ATOM_OTERM*>* changed_source_set = nullptr;
    std::atomic<bool>* all_fixed = nullptr;
    // Whether debug output is on: asked once, as each print takes the
    // message library's lock and reads the settings.
    bool debug = false;

    // Without partial reconfiguration data all elements count as region 0, so the comparisons of
    // parent and child regions pass.
    int region(std::uint32_t gid) const { return regions != nullptr ? regions->get_region_of_gid(gid) : 0; }
    bool is_preserved(std::uint32_t gid) const { return preserved->find(gid) != preserved->end(); }
};

// Hangs the fix's wires off the routing; the count of wires added.
int apply_fix(APPLY& a, FOUND_FIX& fix) {
    // Works in two passes over the candidates. The first crosses out unusable wires and finds how
    // far down the list to go; the second adds the wires up to that point. Nothing is added before
    // the first pass is over, so an early return leaves the routing as it was.
    const CDB_RE_ROUTING_VELP_SKIP skip;
    CDB_ATOM_ITERM* iterm = a.tn->get_dst_iterm(fix.edge);
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    const float slack = fdrgn_delay_ps_to_seconds(fix.edge->worst_setup_slack);
    if (a.debug)
        fdrgn_debug(2, "Fixing hold slack of %g at iterm node id = %u with source node id = %u...\n",
                    static_cast<double>(slack), iterm->get_node()->get_id(), source->get_node()->get_id());

    CDB_ATOM_OTERM* effective = effective_source(iterm);
    if (effective == nullptr) {
        if (a.debug) fdrgn_debug(2, "No effective source for this hold failure. Skip.\n");
        a.all_fixed->store(false);
        return 0;
    }
    // The partition that gets the new wires is the lowest common ancestor of the partitions at the
    // two ends, looked up in the table that run() built. The effective source is used here, as an
    // unplaced register or a hierarchy boundary would name the wrong owner.
    KHD_PARTITION* lca = nullptr;
    const auto outer = a.pairs->find(iterm->get_node()->get_parent_netlist());
    if (outer != a.pairs->end()) {
        const auto inner = outer->second.find(effective->get_node()->get_parent_netlist());
        if (inner != outer->second.end()) lca = inner->second;
    }
    if (lca == nullptr) {
        if (a.debug) fdrgn_debug(2, "No partition owns both ends of this hold failure. Skip.\n");
        a.all_fixed->store(false);
        return 0;
    }
    if (!lca->get_netlist()->is_modifiable()) {
        if (a.debug) fdrgn_debug(2, "This hold failure is not fixable by PR requirement. Skip.\n");
        a.all_fixed->store(false);
        return 0;
    }

    std::vector<PTI_DANGLING_RE_DELAY>& candidates = fix.candidates;
    // The delay that is missing, as a positive number: a slack of -50 ps needs more than 50 ps. In
    // a forced run with positive slack it is negative.
    const float needed = -slack;
    int last = -1;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        PTI_DANGLING_RE_DELAY& c = candidates[k];
        const std::uint32_t parent = a.hops->get_gid(c.parent_hop);
        const std::uint32_t child = c.child_gid;
        const auto p = a.element_index->find(parent);
        // Without a tree node for the parent there is nothing to hang the wire on. Crossing the
        // child out here is also what lets the second pass use its lookup of the parent without a
        // test.
        if (a.element_index->empty() || p == a.element_index->end()) {
            if (a.debug) fdrgn_debug(2, "Parent GID %u is in BBIC region. Skip.\n", parent);
            c.child_gid = ALL_ONES;
            continue;
        }
        // One preserved element gives up the whole failure, not just this candidate. Since
        // candidates after a sufficient one are not looked at, a preserved element further down
        // the list does no harm.
        if (!a.preserved->empty() && (a.is_preserved(parent) || a.is_preserved(child))) {
            if (a.debug) fdrgn_debug(2, "This hold failure is not fixable in this partition. Skip.\n");
            a.all_fixed->store(false);
            return 0;
        }
        if (a.region(parent) != a.region(child)) {
            if (a.debug) fdrgn_debug(2, "Child GID %u is not in the same region. Skip.\n", child);
            // Not crossed out, unlike the cases around it, so the second pass has to repeat the
            // region test.
            continue;
        }
        if (a.exclusion != nullptr && a.exclusion->is_blacklisted(child)) {
            if (a.debug) fdrgn_debug(2, "Child GID %u is blacklisted. Skip.\n", child);
            c.child_gid = ALL_ONES;
            continue;
        }
        const auto existing = a.element_index->find(child);
        // A child already routed below another parent is in use elsewhere and cannot help. Below
        // the same parent it was perhaps added by an earlier fix, so it still takes part in the
        // delay test, and the second pass does not add it again.
        if (existing != a.element_index->end() && a.routing->get_parent(existing->second, skip) != p->second) continue;
        // Both gains must exceed the need. With 50 ps needed and gains of 20/30, 60/45 and 80/70,
        // the second candidate fails on 45 and the third passes; last becomes 2, and the second
        // pass tries all three.
        if (c.delay_gain_a > needed && c.delay_gain_b > needed) {
            last = static_cast<int>(k);
            break;
        }
    }
    if (last < 0) {
        if (a.debug) fdrgn_debug(2, "Suggested dangling wires are not sufficient fix hold. Trying anyway.\n");
        a.all_fixed->store(false);
        // No candidate is enough, so all of them are tried to make the failure smaller. An empty
        // list would leave last at -1 and the second pass without a turn.
        last = static_cast<int>(candidates.size()) - 1;
    }

    int added = 0;
    for (int k = 0; k <= last; ++k) {
        const PTI_DANGLING_RE_DELAY& c = candidates[static_cast<std::size_t>(k)];
        const std::uint32_t child = c.child_gid;
        // Skips crossed-out wires and those already in the routing, including any added a moment
        // ago by this same loop. A wire must not appear in the routing twice.
        if (child == ALL_ONES || a.element_index->find(child) != a.element_index->end()) continue;
        const std::uint32_t parent = a.hops->get_gid(c.parent_hop);
        if (a.region(parent) != a.region(child)) continue;
        const int parent_node = a.element_index->find(parent)->second;
        const int above = a.routing->get_parent(parent_node, skip);
        // True when the parent element hangs directly below the root of its tree, or is the root
        // itself. The special limit can differ there.
        const bool at_root = above < 0 || a.routing->get_parent(above, skip) < 0;
        int limit = -1;
        const DEV_ELEMENT_DESC* desc = a.die->get_element_desc(parent);
        if (desc != nullptr && desc->is_valid_int_enum(FANOUT_LIMIT_DATUM)) limit = desc->get_int_data(FANOUT_LIMIT_DATUM);
        const int special = fdrgn_route_element_fanout_limit(a.routing->get_value(parent_node), at_root);
        // The special limit, where there is one, replaces the limit of the element kind. If both
        // are -1, the parent takes children without a bound.
        if (special != -1) limit = special;
        if (limit != -1) {
            int children = 0;
            for (int ch = a.routing->get_first_child(parent_node, skip); ch >= 0;
                 ch = a.routing->get_next_sibling(ch, skip))
                ++children;
            // The test comes before the wire is added, so equality already refuses it: with a
            // limit of 4 and three children one more fits, and the next candidate on that parent
            // is skipped. Children added by earlier fixes are counted too, since they are in the
            // tree by then.
            if (children >= limit) {
                if (a.debug)
                    fdrgn_debug(2, "Seeing fanout limit of %d for node id %u\n", limit,
                                static_cast<unsigned>(parent_node));
                continue;
            }
        }
        // Before the tree is edited, the incremental database is told which driver's routing is
        // about to change. The driver is found by going from the sink to the root, whose value is
        // a port index unless it is tagged as an element. run() compares old and new routing once
        // the corners are done.
        const int sink = a.routing->find_sink(iterm, iterm->get_logical_port());
        if (sink >= 0) {
            const std::uint32_t root_value = a.routing->get_value(a.routing->find_root(sink));
            if (!cdb_re_routing_is_element(root_value) && root_value < a.routing->ports.size() &&
                a.routing->ports[root_value].oterm != nullptr)
                a.incremental_db->mark_oterm_with_changing_routing(a.routing->get_port_oterm(root_value));
        }
        // The tag bit marks the new node's value as a routing element. Without it the value would
        // read as a port index.
        const int node =
            a.modifier->append_child(parent_node, a.route_info->get_node_id(child) | CDB_RE_ROUTING_ELEMENT_BIT);
        ++added;
        (*a.added_wires)[lca].insert(child);
        // The set keeps the vector free of duplicates, while the vector keeps the order in which
        // sources were first changed. The incremental timing update gets the vector.
        if (a.changed_source_set->insert(source).second) a.changed_sources->push_back(source);
        // Keeps the index true to the tree, so that later fixes and the searches of later corners
        // see this wire as used.
        a.element_index->insert(child, node);
    }
    if (a.debug) fdrgn_debug(2, "Added %d wires to fix this failure.\n", added);
    return added;
}

// Millivolts to volts without trailing zeros: 850 gives 0.85 and 900 gives 0.9, so a corner may
// print as slow_0.85V_100cc.
std::string voltage_text(int mv) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", mv / 1000.0);
    return text;
}

}  // namespace

// Callers start with an empty model list, which makes this the first call and lets it choose the
// corners. A nested call passes the list on with the index of the corner to go on from. True means
// that neither this round nor a later one gave up on a failure; wires may have been added either
// way.
bool FDRGN_FINALIZE_PARASITICS::run(FITCC_ENV* env, std::vector<TDB_TIMING_MODEL> models, int index) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::do_post_finalize_hold_fixing", INT_MAX, "Postfit - Other");
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = env->tdc_get_atom_netlist_taint_manager();
    // The flag is taken back so that it acts once. The taints are cleared and timing is declared
    // exact, which keeps later steps from updating it for changes that SPaR has given up.
    if (RAPID_RECOMPILE_OP::did_spar_give_up()) {
        RAPID_RECOMPILE_OP::set_spar_give_up_flag(false);
        has_written_out_tdb = true;
        taints->clear_tainted_atom_ids();
        taints->indicate_tdc_reflects_atom_netlist_exactly();
        return true;
    }
    const bool first_call = models.empty();
    if (first_call) (void)run_incremental_dat_after_spar(env);
    fdrgn_debug(2, "Performing post finalize hold fixing operations...\n");
    const SETTINGS cfg;
    // -2 keeps corners of any voltage, -1 keeps those at the voltages of the two default models,
    // and a value from 0 up keeps that one voltage in millivolts. With the default settings
    // slow_cold is 1, so the result is -2.
    const int voltage_filter = cfg.all_corners || cfg.slow_cold > 0 ? -2 : cfg.analyze_voltage;
    CMP_FACADE* cmp = env->get_cmp();
    const DEV_PART_ENUM part = cmp->get_part();
    const bool variable_voltage =
        part != DEV_PART_INVALID && DEV_PART_MANAGER::test_part_trait_of(part, VARIABLE_VOLTAGE_TRAIT);

    // The hold analysis of every corner runs with this copy.
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    TDC_TAN_PARAMETERS tan = accessories->get_tan_parameters();
    tan.analyze_hold = 1;
    tan.use_routing_delays = 1;
    tan.analyze_setup = 0;
    tan.report_paths = 0;
    fdrgn_debug(2,
                "TAN Parameters: %d %d, %g %g, %d %d, %g %g, %g %g %g %g, %g %g %g %g, %g %g %g, %d, %g, %d, %d, %d, "
                "%d, %d, %d, %d, %s\n",
                tan.corner_type, tan.speed_grade, tan.clock_uncertainty_setup_ns, tan.clock_uncertainty_hold_ns,
                tan.max_paths, tan.max_depth, tan.default_period_ns, tan.default_duty_cycle, tan.input_delay_max_ns,
                tan.input_delay_min_ns, tan.output_delay_max_ns, tan.output_delay_min_ns, tan.setup_guardband_ns,
                tan.hold_guardband_ns, tan.recovery_guardband_ns, tan.removal_guardband_ns, tan.derate_early,
                tan.derate_late, tan.derate_clock, tan.pessimism_removal, tan.slack_threshold_ns, tan.analyze_setup,
                tan.analyze_hold, tan.analyze_recovery, tan.analyze_removal, tan.use_routing_delays, tan.report_paths,
                tan.multicorner, tan.name != nullptr ? tan.name : "None");

    // Shared set-up of the call.
    CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DYGR_DIE_INFO* die = device->get_dygr_die_info();
    const DYGR_ROUTE_INFO* route_info = die->get_route_info();
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    const DYGR_BLACKLISTING* exclusion = die->get_blacklisting();
    CDB_RE_PRESSLACK_CONTAINER* preserved_slacks = chip->get_preserved_router_slacks();
    KTL_HASH_LITE<std::uint32_t, float> sensitive;
    CDB_RE_ROUTING& routing = *chip->get_routing();
    auto modifier = std::make_unique<CDB_RE_ROUTING_MODIFIER>(routing, "fdrgn_parasitic_hold_fixup");
    ELEMENT_INDEX element_index;
    // Built anew in each call, nested ones included, because the tree may have changed since. Port
    // nodes are left out.
    for (int n : routing.nodes())
        if (cdb_re_routing_is_element(routing.get_value(n))) element_index.insert(routing.get_value(n), n);

    NETLIST_PAIR_MAP pairs;
    std::map<KHD_PARTITION*, std::set<std::uint32_t>> added_wires;
    KTL_HASH_SET_LITE<std::uint32_t> preserved;
    const std::vector<KHD_PARTITION*>& partitions = KHD_ROOT::get()->get_design()->get_partitions();
    for (KHD_PARTITION* a : partitions) {
        // A partition without a netlist owns no failure; its routing stays.
        if (!a->has_netlist()) continue;
        // Makes an empty entry even for a partition that gets no wires, so the loop after the
        // corners visits it too.
        added_wires[a];
        for (KHD_PARTITION* b : partitions) {
            if (!b->has_netlist()) continue;
            KHD_PARTITION* lca = KHD_UTILS::get_lowest_common_ancestor_partition(a, b);
            // Tabulating the ancestors for all pairs up front makes the owner of a failure two map
            // lookups. Partitions of one design must share an ancestor, so a null here is an
            // internal error.
            if (lca == nullptr) internal_error("lca_partition", __LINE__);
            pairs[a->get_netlist()][b->get_netlist()] = lca;
        }
    }
    // Routing of partitions that have no netlist or may not be modified is collected before any
    // fix, and apply_fix() gives up a failure that touches it.
    for (KHD_PARTITION* p : partitions)
        if (!p->has_netlist() || !p->get_netlist()->is_modifiable()) add_partition_routing(p, routing, &preserved);
    const FITCC_KHD_PR_UTILITY* regions = FITCC_KHD_PR_UTILITY::get_existing_instance();
    CDB_RE_ROUTING_INCREMENTAL_DB incremental_db(routing);

    if (first_call) {
        if (cfg.verbose) {
            (void)cut_dump_atom_netlist("routing_fixup_parasitics_atom_netlist.echo", env->get_atom_netlist(), true);
            fdrgn_dump_re_routing_to_file(routing, "routing_fixup_parasitics_before.echo");
        }
        const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(cmp, 0);
        const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(cmp, 1);
        std::vector<TDB_TIMING_MODEL> chosen;
        for (const TDB_TIMING_MODEL& m : TDB_TIMING_MODEL::get_list_of_timing_models(part)) {
            // Only corners at the temperature of one of the two default models are kept. The
            // voltage and variable-voltage tests below narrow that further.
            if (m.temperature != slow.temperature && m.temperature != fast.temperature) continue;
            const bool reference_voltage = m.mv == slow.mv || m.mv == fast.mv;
            if (voltage_filter >= 0 && m.mv != voltage_filter) continue;
            if (voltage_filter == -1 && !reference_voltage) continue;
            if (variable_voltage) {
                if (!reference_voltage) {
                    // Away from the reference voltages a corner needs the setting that governs it:
                    // slow_cold for type 0 and for corners at the fast model's temperature,
                    // slow_hot for the others. Zero drops the corner.
                    const int governing = m.type == 0 || m.temperature == fast.temperature ? cfg.slow_cold : cfg.slow_hot;
                    if (governing == 0) continue;
                } else if (cfg.slow_cold == 2 && !(m == slow) && !(m == fast) && m.type == 0) {
                    continue;
                }
            }
            chosen.push_back(m);
        }
        models = chosen;
        // The list is doubled so that a later round can go past the last corner to the first ones
        // again. With three corners it holds six entries, 0 to 5, and entry 3 is corner 0 once
        // more.
        models.insert(models.end(), chosen.begin(), chosen.end());
        index = 0;
    }

    const int size = static_cast<int>(models.size());
    // One lap, which is half the list, cut off at its end. With six entries a call from index 0
    // covers 0 to 2, and a nested call from 3 covers 3 to 5.
    int end = std::min(index + size / 2, size);
    // Unless corners are serialized, the models of the whole lap are asked for together. The loop
    // below then asks for its own corner in either mode.
    if (!cfg.serialize)
        (void)env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
            std::vector<TDB_TIMING_MODEL>(models.begin() + index, models.begin() + end), false, false, true, false,
            nullptr, true, false);
    if (FDI_TIMING_MODEL::is_delay_estimator_enabled() && PTI_DELAY_ANNOTATOR::is_unload_all_models_allowed()) {
        PTI_DEM::shutdown();
        fdrgn_debug(2, "do_post_finalize_hold_fixing calls timing model unload\n");
        PTI_DELAY_ANNOTATOR::unload_all_models(true);
    }

    // Spans the corners of this call. It is only ever lowered, so one failure given up in one
    // corner decides the result.
    std::atomic<bool> all_fixed{true};
    std::atomic<bool> stop{false};
    std::vector<CDB_ATOM_OTERM*> changed_sources;
    std::unordered_set<const CDB_ATOM_OTERM*> changed_source_set;
    TDB_MANAGER* tdb = TDB_MANAGER::get();
    int added_in_call = 0;
    bool first_corner = true;
    bool stopped = false;
    int i = index;
    while (i < end) {
        const TDB_TIMING_MODEL corner = models[static_cast<std::size_t>(i)];
        fdrgn_debug(2, "Checking corner %s_%sV_%dcc\n", corner_type_name(corner.type), voltage_text(corner.mv).c_str(),
                    corner.temperature);
        (void)env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                          TDC_ACCESSORIES::INVOKE_MODE_3, {corner}, false, false, true,
                                                          false, nullptr, true, false);
        (void)TDB_CORNER_MANAGER::get()->change_corner(corner);
        fdrgn_debug(2, "do_post_finalize_hold_fixing calls timing model unload\n");
        PTI_DELAY_ANNOTATOR::unload_all_models(true);
        (void)accessories->run_hold_analysis(tan);
        TDB_NETLIST* tn = tdb->get_tdb_netlist();

        // Collected before this corner's wires go in. For each place the smallest slack over the
        // corners is kept: 150 ps in one corner and -30 ps in another leave -30 ps. Edges at or
        // above the sensitive limit are not recorded.
        if (tn != nullptr) {
            GEN_PROFILER storing("FDRGN", "Storing slacks for GID", INT_MAX);
            const float threshold = fdrgn_delay_ps_to_seconds(cfg.sensitive_slack_ps);
            const CDB_RE_ROUTING_VELP_SKIP skip;
            for (int node = 0; node < tn->node_count(); ++node)
                for (int e = tn->first_fanout(node); e >= 0; e = tn->get_edge(e)->next_fanout) {
                    const TDB_EDGE* edge = tn->get_edge(e);
                    CDB_ATOM_OTERM* source = nullptr;
                    CDB_ATOM_ITERM* iterm = failing_terminal(*tn, edge, &source);
                    if (iterm == nullptr || edge->worst_setup_slack >= cfg.sensitive_slack_ps) continue;
                    std::uint32_t key = ALL_ONES;
                    const int sink = routing.get_atom_netlist() != nullptr
                                         ? routing.find_sink(iterm, iterm->get_logical_port())
                                         : -1;
                    // Goes up from the sink to the nearest routing element and uses it as the key.
                    // The loop stops before the root, which stands for the driver. A sink without
                    // such an element falls back to the atom's location, and an atom without one
                    // is left out.
                    for (int m = sink >= 0 ? routing.get_parent(sink, skip) : -1;
                         m >= 0 && routing.get_parent(m, skip) >= 0; m = routing.get_parent(m, skip))
                        if (cdb_re_routing_is_element(routing.get_value(m))) {
                            key = routing.get_value(m);
                            break;
                        }
                    if (key == ALL_ONES) key = iterm->get_node()->get_location_index();
                    if (key == ALL_ONES) continue;
                    const float slack = fdrgn_delay_ps_to_seconds(edge->worst_setup_slack);
                    auto it = sensitive.find(key);
                    if (it == sensitive.end()) sensitive.insert(key, std::min(threshold, slack));
                    else it->second = std::min(it->second, slack);
                }
        }

        std::vector<FOUND_FIX> found;
        std::atomic<int> found_count{0};
        suite::THR_MUTEX* mutex = thr_mutex_create();
        // A worker beyond one per timing node would get an empty slice (and
        // a setting of a billion workers would exhaust the memory first).
        const int worker_count = tn != nullptr ? std::min(cfg.workers, std::max(1, tn->node_count())) : cfg.workers;
        std::vector<std::pair<int, PTI_LOCAL_ROUTING_ANNOTATOR>> workers;
        if (worker_count > 0) {
            // One walk of the routing per corner: the workers' annotators
            // are copies sharing its marks.
            const PTI_LOCAL_ROUTING_ANNOTATOR first(chip, corner, cmp);
            // Each worker gets an annotator of its own, as the search calls into it while the
            // others run. Reserving first keeps the copies from being moved as the vector grows.
            workers.reserve(static_cast<std::size_t>(worker_count));
            for (int t = 0; t < worker_count; ++t) workers.emplace_back(t, first);
        }
        int added_in_corner = 0;
        if (tn != nullptr) {
            SEARCH_STATE state;
            state.settings = &cfg;
            state.tn = tn;
            state.routing = &routing;
            state.element_index = &element_index;
            state.route_info = route_info;
            state.workers = worker_count;
            state.mutex = mutex;
            state.found = &found;
            state.found_count = &found_count;
            state.stop = &stop;
            state.all_fixed = &all_fixed;
            {
                GEN_PROFILER search("FDRGN", "Find parasitic wires", INT_MAX);
                // Returns when the last worker is done. From then on one thread has the routing
                // and the index to itself and may change them.
                tbb::parallel_for_each(workers.begin(), workers.end(),
                                       [&state](std::pair<int, PTI_LOCAL_ROUTING_ANNOTATOR>& w) {
                                           fix_hold_violations_for_thread(state, w.first, w.second);
                                       });
            }
            // After a stop the fixes found are incomplete and depend on how the threads ran, so
            // the corner gets none of them.
            if (!stop.load()) {
                APPLY apply;
                apply.tn = tn;
                apply.hops = tn->get_re_hop_manager();
                apply.routing = &routing;
                apply.modifier = modifier.get();
                apply.incremental_db = &incremental_db;
                apply.route_info = route_info;
                apply.die = die;
                apply.exclusion = exclusion;
                apply.regions = regions;
                apply.element_index = &element_index;
                apply.preserved = &preserved;
                apply.pairs = &pairs;
                apply.added_wires = &added_wires;
                apply.changed_sources = &changed_sources;
                apply.changed_source_set = &changed_source_set;
                apply.all_fixed = &all_fixed;
                apply.debug = fdrgn_debug_enabled(2);
                // The workers found them in any order; they go in in edge order.
                std::sort(found.begin(), found.end(),
                          [](const FOUND_FIX& x, const FOUND_FIX& y) { return x.edge->id < y.edge->id; });
                // The order decides who wins: an earlier fix may take a wire or the last free
                // branch of an element that a later one wanted. Sorting by edge id makes the
                // outcome independent of thread timing.
                for (FOUND_FIX& fix : found) added_in_corner += apply_fix(apply, fix);
            }
        }
        fdrgn_debug(2, "Added %d wires to fix this corner.\n", added_in_corner);
        added_in_call += added_in_corner;
        thr_mutex_destroy(mutex);
        if (cfg.serialize) {
            // In serialized mode the loop ends with the first corner that gets wires, since timing
            // of the corners after it would be out of date. The index is advanced first, so that a
            // next round starts at the following corner.
            if (added_in_call != 0) {
                fdrgn_debug(2, "Stop this round of hold parasitic fixing to save runtime from DAT on other corners.\n");
                ++i;
                break;
            }
            // The first corner without new wires writes the whole timing netlist; later ones write
            // just their own corner and then drop it from memory.
            if (first_corner) {
                (void)tdb->write_tdb_netlist_to_disk();
            } else {
                (void)tdb->write_tdb_corners_to_disk({corner});
                (void)TDB_CORNER_MANAGER::get()->erase_corner(corner);
            }
        }
        if (stop.load()) {
            // Makes the range empty, so no further round follows. Wires added by earlier corners
            // of this call still get their updates below.
            end = i;
            stopped = true;
            break;
        }
        first_corner = false;
        ++i;
    }
    // Another lap counted from where the loop ended, so that the corners already seen are checked
    // against the wires just added. With six entries, a loop that ended at 3 gives 6, and one that
    // ended at 6 also gives 6, which ends the rounds.
    if (!stopped) end = std::min(i + size / 2, size);

    for (auto& entry : added_wires) {
        KHD_PARTITION* partition = entry.first;
        const std::set<std::uint32_t>& gids = entry.second;
        if (partition->get_netlist()->is_modifiable()) {
            // Partitions store node ids, not global ids, hence the conversion. The set has already
            // removed duplicates and put the wires in a fixed order.
            std::vector<std::uint32_t>& dangling_wires = partition->get_dangling_wires();
            for (std::uint32_t gid : gids) dangling_wires.push_back(route_info->get_node_id(gid));
        } else if (!gids.empty()) {
            // Cannot happen while apply_fix() refuses owners that may not be modified; it guards
            // that rule.
            internal_error("dangling_wires.size() == 0", __LINE__);
        }
    }
    fdrgn_debug(2, all_fixed.load() ? "All hold failures are fixed.\n" : "Some hold failures remain.\n");
    const bool next_round = i < end && added_in_call > 0;
    // Done in the last round only, when the routing has its final form: the fan-out check sees the
    // wires of all rounds, and the slacks handed on come from the latest analysis.
    if (!next_round) {
        if (cfg.verbose) fdrgn_dump_re_routing_to_file(routing, "routing_fixup_parasitics_after.echo");
        (void)FDRGN_EXPERT::check_fanout_limits(env, !cfg.prevent_fanout_assert);
        for (const auto& entry : sensitive) preserved_slacks->emplace_back(entry.first, 0.0f, entry.second);
    }
    fdrgn_debug(2, "%d dangling wires were added to fix hold failures.\n", added_in_call);
    // The modifier is ended before the routing is compared and reused below, and before a nested
    // call creates one of its own.
    modifier.reset();

    bool next = true;
    if (added_in_call > 0) {
        if (cfg.incremental_u2b2) {
            // Works out what changed since the database was set up, before the first wire, so that
            // the U2B2 run can be limited to those nets.
            incremental_db.perform_diff();
            (void)env->run_u2b2(true, {}, {}, &incremental_db, nullptr, nullptr);
        }
        if (cfg.incremental_dat) {
            // Two settings a user may combine: the run fails with the
            // wires added but nothing committed.
            if (cfg.serialize) {
                fdrgn_setting_error("parasitic_fixup_serialize_tdb_corners", "on",
                                    "the incremental timing update after hold fixing does not work with serialized "
                                    "timing corners (turn route_fixup_parasitics_run_incremental_dat off to use it)");
                return false;
            }
            GEN_PROFILER dat("FDRGN", "Incremental DAT", INT_MAX);
            PTI_DELAY_ANNOTATOR annotator(cmp, true);
            (void)annotator.rebuild_netlist_for_atoms({}, {}, {}, changed_sources, {});
            // Valid only after the rebuild above: the delays of the changed sources are up to date
            // by then, and with the taints gone the next corner does not cause a full update.
            taints->clear_tainted_atom_ids();
            taints->indicate_tdc_reflects_atom_netlist_exactly();
        } else {
            // Without the incremental update, timing is marked out of date as a whole, and the
            // next request for it has to take in the netlist changes.
            env->indicate_that_atom_netlist_is_modified();
        }
        // The recursion ends because a round that added wires has also moved the index on, and the
        // list has a fixed length. The locals of this call are not used again, apart from the
        // result flags.
        if (i < end) next = run(env, models, i);
    }
    // A failure given up in this round keeps the result false even if a later round finds its
    // corner in order.
    return all_fixed.load() && next;
}
