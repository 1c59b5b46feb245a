// The transfer placer's two passes: the UIB/ESRAM core-to-periphery pass and
// the main run over the requirement groups, with the solver calls, the
// leftover levels and the report.
#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement_detail.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/fdrgn_delay_sys.h"
#include "h/kgl_forest_sort_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_c2p_solver.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/pflow.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/sym/ksym.h"
#include "suite/timing/fdi.h"

using namespace p2c_detail;

namespace {

// A register with an integer value set for this variable or the next one is left out by
// collect_uib_esram_c2p_targets. Only the presence of the option matters there, not its value.
constexpr int ASSIGNMENT_P2C_LOCK_MAX_WIRE = 842;
constexpr int ASSIGNMENT_C2P_LOCK_MAX_WIRE = 848;
constexpr int UIB_ESRAM_ON = 2;
// Registers named per region or in the error, at most.
constexpr std::size_t MAX_NAMED = 10;

// Report actions, lists and the reason of the transfer rows.
constexpr int ACTION_PLACED_AND_ROUTED = 13;
constexpr int ACTION_PLACED_NOT_ROUTED = 14;
constexpr int LIST_P2C = 11;
constexpr int LIST_C2P = 12;
constexpr int REASON_TRANSFER = 6;

using SOLUTION = FDRGN_PERIPHERY_TO_CORE_PLACEMENT::SOLUTION;

// Ascending without repeats, minus the ids of removed.
std::vector<int> difference(const std::vector<int>& from, const std::vector<int>& removed) {
    // The set drops duplicates and fixes the order, so {4, 2, 2, 7} minus {7} gives {2, 4}. Ids in
    // removed that are not in from have no effect. The retry loop relies on this to tidy a working
    // set that had failed ids appended at its end.
    std::set<int> out(from.begin(), from.end());
    for (const int id : removed) out.erase(id);
    return {out.begin(), out.end()};
}

// Both forests are put in ascending order before they are merged, so from is reordered as well as
// into. Callers pass a from they no longer need in its old order.
void sort_and_merge(SOLUTION& into, SOLUTION& from) {
    fdrgn_forest_sort_children(from, from.roots(), KGL::VALUE_LESS<int>(), true);
    fdrgn_forest_sort_children(into, into.roots(), KGL::VALUE_LESS<int>(), true);
    SOLUTION::merge(into, from);
}

// Counts roots, not nodes. run_groups compares this number with the group size, taking one tree as
// one solved connection; an empty solution gives 0.
int num_trees(const SOLUTION& solution) {
    int count = 0;
    for (const int root : solution.roots()) {
        (void)root;
        ++count;
    }
    return count;
}

// Returns 0 for a null atom, an atom without a name and an option that is not set, so a caller
// cannot tell these apart. The collector compares the result with UIB_ESRAM_ON, for which they all
// mean "not on".
int option_enum(const CDB_ATOM_NODE* atom, int variable) {
    if (atom == nullptr || atom->get_instance_name() == nullptr) return 0;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(atom->get_instance_name(), variable,
                                                                              true);
    return option ? static_cast<int>(option->get_value()) : 0;
}

// Tests whether the option is present, not what it holds, so an option explicitly set to 0 still
// counts.
bool has_int_option(const CDB_ATOM_NODE* atom, int variable) {
    if (atom == nullptr || atom->get_instance_name() == nullptr) return false;
    return HDB_DERIVED_OPTION<ACF_VALUE_INT>::get_single_option(atom->get_instance_name(), variable, true)
        .has_value();
}

// Drops the fraction of a picosecond instead of rounding: 1999 fs becomes 1 ps. The result must
// fit an int.
int delay_ps(const BIG_TIME& time) { return static_cast<int>(time.femtoseconds() / 1000); }

}  // namespace

// ---- solver --------------------------------------------------------------------------------

SOLUTION FDRGN_PERIPHERY_TO_CORE_PLACEMENT::solve(const std::vector<int>& connections, const P2C_MATRIX& requirement,
                                                  bool p2c, bool tough, std::vector<int>& leftovers) {
    // The output is emptied before connections is read, so the two arguments must be different
    // vectors; passing the same one would solve an empty set. It also lets callers reuse a vector
    // from an earlier call.
    leftovers.clear();
    // Wire limits go through unchanged, while delay limits are cut to whole picoseconds and then
    // turned into seconds. Both caches are passed on each call, whichever of them was built, and
    // the connection ids are keys of m_port_gid_to_core_ff.
    return fitcc_solve_c2p_routing_problem(
        m_env, m_device, m_port_gid_to_core_ff, m_default_timing_model.get(), m_solver_scaling_factor, connections,
        requirement.min_wire, requirement.max_wire, fdrgn_delay_ps_to_seconds(delay_ps(requirement.min_delay)),
        fdrgn_delay_ps_to_seconds(delay_ps(requirement.max_delay)), requirement.fixed_location,
        requirement.region_constraint, p2c, requirement.is_wire_based(), tough, m_blocked_route_nodes,
        m_occupied_locations, m_switch_delay_cache, m_usable_wire_weight_cache, leftovers);
}

// ---- the main run ------------------------------------------------------------------------

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_p2c_c2p_register_placement() {
    GEN_PROFILER profiler("FDRGN", "Periphery Core Transfer Optimization", INT_MAX, "VPR - Other");
    // The same flag later replaces the result line per group with totals and silences the partial
    // placement warning in run_groups.
    if (m_perform_slack_estimation) perform_slack_estimation();
    std::vector<std::vector<int>> p2c_dests;
    std::vector<std::vector<int>> c2p_dests;
    std::vector<P2C_MATRIX> p2c_matrix_vec;
    std::vector<P2C_MATRIX> c2p_matrix_vec;
    const bool collected = collect_targeted_paths(p2c_dests, c2p_dests, p2c_matrix_vec, c2p_matrix_vec);
    if (!collected) return false;
    if (m_verbose) {
        fdrgn_debug(2, "# of p2c groups: %d\n", static_cast<int>(p2c_dests.size()));
        fdrgn_debug(2, "# of c2p groups: %d\n", static_cast<int>(c2p_dests.size()));
    }
    // The two vectors are parallel: group g is solved under matrix g, and the result lines look
    // the matrix up by the same index. A difference in length would pair groups with the wrong
    // limits or read past the end.
    if (p2c_dests.size() != p2c_matrix_vec.size())
        internal_error("p2c_dests.size() == p2c_matrix_vec.size()", __LINE__);
    if (c2p_dests.size() != c2p_matrix_vec.size())
        internal_error("c2p_dests.size() == c2p_matrix_vec.size()", __LINE__);
    // Without groups no solver call follows, so neither cache is needed. The family decides which
    // one is built, and this has to happen before run_groups starts solving.
    if (!p2c_dests.empty() || !c2p_dests.empty()) {
        if (m_env->get_base_family_code() == FAMILY_CORVEL)
            build_switch_delay_cache();
        else
            build_usable_wire_weight_cache();
    }

    bool ok = true;
    {
        // One modifier serves both directions and lives until the end of this block, so C2P
        // publishes into the same object as P2C and the report runs while it still exists.
        CDB_RE_ROUTING_MODIFIER modifier(*m_chip_db_entry->get_routing(), "p2c_c2p_register_placement");
        const std::string routing_text = m_publish_routing ? "and routing " : "";
        // P2C is handled before C2P. A direction without groups is passed over silently, with
        // neither a start nor a finish message.
        for (const bool p2c : {true, false}) {
            const auto& dests = p2c ? p2c_dests : c2p_dests;
            if (dests.empty() || !ok) continue;
            fdrgn_post_msg(p2c ? static_cast<MSG_POST*>(fdrgn_fdrgn_p2c_start_info_msg(routing_text))
                               : fdrgn_fdrgn_c2p_start_info_msg(routing_text));
            const long long start = gen_get_current_time_seconds();
            std::vector<std::pair<int, GROUP_RESULT>> results;
            // A false return means a group had contradictory limits. The finish message is then
            // dropped and C2P is not started after a P2C failure, but groups placed earlier in the
            // same call are not undone here.
            ok = run_groups(p2c, dests, p2c ? p2c_matrix_vec : c2p_matrix_vec, modifier, results);
            if (!ok) break;
            if (m_verbose) fdrgn_debug(2, "result size is %d\n", static_cast<int>(results.size()));
            // The times come from a clock that may be set back during the run, so a negative
            // difference is held at zero.
            const long long elapsed = std::max(0LL, gen_get_current_time_seconds() - start);
            MSG_POST* finish = p2c ? static_cast<MSG_POST*>(fdrgn_fdrgn_p2c_finish_info_msg(
                                         routing_text, gen_format_elapsed_time(elapsed)))
                                   : fdrgn_fdrgn_c2p_finish_info_msg(routing_text, gen_format_elapsed_time(elapsed));
            const auto& matrices = p2c ? p2c_matrix_vec : c2p_matrix_vec;
            if (!m_perform_slack_estimation) {
                for (const auto& [group, result] : results) {
                    // The longest text is " of " plus an int of 11 characters and the terminator,
                    // 16 bytes, so 32 is enough.
                    char of[32];
                    std::snprintf(of, sizeof of, " of %d", result.group_size);
                    finish->add_msg(fdrgn_fdrgn_p2c_result_info_msg(result.status == 2 ? "and routed " : "",
                                                                    result.placed, of,
                                                                    describe_p2c_matrix(matrices[group])));
                }
            } else {
                int placed_only = 0;
                int routed = 0;
                int total = 0;
                // Adds up placed registers by status, while total covers the groups of both kinds.
                // With 5 of 8 routed in one group and 3 of 4 only placed in another, routed is 5,
                // placed_only is 3 and both messages quote a total of 12.
                for (const auto& entry : results) {
                    (entry.second.status == 2 ? routed : placed_only) += entry.second.placed;
                    total += entry.second.group_size;
                }
                if (placed_only > 0) finish->add_msg(fdrgn_fdrgn_p2c_total_result_place_only_info_msg(placed_only, total));
                if (routed > 0) finish->add_msg(fdrgn_fdrgn_p2c_total_result_place_route_info_msg(routed, total));
                if (placed_only == 0 && routed == 0) finish->add_msg(fdrgn_fdrgn_p2c_total_no_optimization_info_msg());
            }
            fdrgn_post_msg(finish);
        }
        if (ok && m_port_mapping_changed) {
            // The record is static, so repeated runs share one object for the notice, while the
            // setting below is switched on in each run that changed the port mapping.
            static FDRGN_HACK_RECORD record(SOURCE_FILE, 2408, "fdrgn", 259002,
                                            "should remove this when lblk is on in 15.1, or should fix run-time "
                                            "overhead of this");
            record.print_once();
            cfg_set_on("vpr_illegal_alm_when_a2c_bles_mixed_with_non_a2c_bles");
        }
        if (ok && cfg_is_on("fdrgn_show_p2c_report", true)) report_p2c_results();
    }
    return ok && collected;
}

// Solves each group, splits and retries it when connections are left over, then places it and, if
// allowed, publishes its routing. Each finished group adds one result carrying its index. Only
// contradictory limits make it return false; a group solved in part, or not at all, still counts
// as handled.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_groups(bool p2c, const std::vector<std::vector<int>>& dests,
                                                   const std::vector<P2C_MATRIX>& matrices,
                                                   CDB_RE_ROUTING_MODIFIER& modifier,
                                                   std::vector<std::pair<int, GROUP_RESULT>>& results) {
    for (std::size_t g = 0; g < dests.size(); ++g) {
        const std::vector<int>& group = dests[g];
        const P2C_MATRIX& requirement = matrices[g];
        if (!p2c && m_verbose)
            fdrgn_debug(2, "working on c2p group %d with size %d\n", static_cast<int>(g), static_cast<int>(group.size()));
        // Equal limits are valid: a minimum and maximum of 3 wires pass, while a minimum of 4 with
        // a maximum of 3 ends the run, including the groups after this one.
        if (requirement.max_wire < requirement.min_wire) {
            fdrgn_post_msg(fdrgn_fdrgn_p2c_wrong_max_wire_value_msg(requirement.max_wire, requirement.min_wire));
            return false;
        }
        // The comparison uses the full resolution of the times, before solve cuts them to
        // picoseconds, so limits less than a picosecond apart are still told apart here.
        if (requirement.max_delay < requirement.min_delay) {
            fdrgn_post_msg(fdrgn_fdrgn_p2c_wrong_max_delay_value_msg(requirement.max_delay.to_string(2),
                                                                     requirement.min_delay.to_string(2)));
            return false;
        }
        const bool wire_based = requirement.is_wire_based();
        // With m_publish_routing off nothing is routed. With it on but
        // m_publish_routing_for_wire_based off, delay based groups are routed in both directions,
        // wire based P2C groups only when lock_registers is set, and wire based C2P groups not at
        // all.
        bool route = m_publish_routing;
        if (!m_publish_routing_for_wire_based)
            route = m_publish_routing && (p2c ? (!wire_based || requirement.lock_registers) : !wire_based);
        if (m_verbose)
            fdrgn_debug(2, p2c ? "p2c matrix: %g(max), %g(min)\n" : "c2p matrix: %g(max), %g(min)\n",
                        static_cast<double>(fdrgn_delay_ps_to_seconds(delay_ps(requirement.max_delay))),
                        static_cast<double>(fdrgn_delay_ps_to_seconds(delay_ps(requirement.min_delay))));

        std::vector<int> leftovers;
        SOLUTION solution = solve(group, requirement, p2c, false, leftovers);
        if (!p2c) {
            fdrgn_debug(2, " leftovers are: \n");
            for (const int id : leftovers) {
                const auto found = m_port_gid_to_core_ff.find(id);
                if (found != m_port_gid_to_core_ff.end() && found->second != nullptr)
                    fdrgn_debug(2, "    %s\n", name_of(found->second).c_str());
            }
        }
        if (!leftovers.empty()) {
            // The first solution is discarded, because the group is now solved in two parts:
            // working holds what the solver managed, leftovers what it did not. For a group {1, 2,
            // 3, 4} with leftover 3, working starts as {1, 2, 4}.
            solution = SOLUTION();
            std::vector<int> working = difference(group, leftovers);
            SOLUTION tough_solution;
            SOLUTION working_solution;
            bool no_progress = false;
            int previous = -1;
            // Example: group 1 to 6, leftovers {5, 6}. The tough call solves 5 and fails 6, so
            // working becomes {1, 2, 3, 4, 6}. If that leaves 2, solution holds 5 and working
            // shrinks to {1, 3, 4, 6}. The next level solves 2 alone and the working set
            // completely, the one after stops on empty leftovers, and the final merge yields six
            // trees.
            for (int level = 0; level < g_p2c_effort_level; ++level) {
                const int count = static_cast<int>(leftovers.size());
                // Splitting is pointless when nothing is left, when the group has a single
                // connection or when none of it was solved. The last condition stops a loop that
                // is stuck: the whole tough set failed in the previous level and the number of
                // leftovers did not change.
                if (leftovers.empty() || group.size() < 2 || leftovers.size() == group.size() ||
                    (no_progress && count == previous))
                    break;
                if (m_verbose) fdrgn_debug(2, "LEVEL %d, we got %d leftovers, starting another try\n", level, count);
                previous = count;
                std::vector<int> failed;
                tough_solution = solve(leftovers, requirement, p2c, true, failed);
                if (!failed.empty()) {
                    if (m_verbose)
                        fdrgn_debug(2,
                                    "failed to find solution for tough set, adding %d leftovers to working set to run "
                                    "again\n",
                                    static_cast<int>(failed.size()));
                    // Connections that failed in the tough call go back to the working set, so
                    // none is lost: each one is in the tough solution, in working or, after the
                    // next solve, in leftovers.
                    working.insert(working.end(), failed.begin(), failed.end());
                }
                // Must be computed before leftovers is cleared, since it compares the failures
                // with the size of the set that was just tried.
                no_progress = failed.size() == leftovers.size();
                leftovers.clear();
                // The working set is normally solved with tough off; only the last permitted level
                // turns it on. With an effort level of 3, that is level 2.
                working_solution = solve(working, requirement, p2c, level == g_p2c_effort_level - 1, leftovers);
                // The tough solution is merged at once because the next level overwrites it. The
                // working solution is not, because the next level solves that set again as a
                // whole.
                sort_and_merge(solution, tough_solution);
                working = difference(working, leftovers);
            }
            // Only the working solution of the last level is added. Merging those of earlier
            // levels too would bring in the same connections more than once.
            sort_and_merge(solution, working_solution);
        }

        const int solved = num_trees(solution);
        const int size = static_cast<int>(group.size());
        if (!m_perform_slack_estimation && m_disallow_partial_placement && solved < size) {
            MSG_W* warning = p2c ? fdrgn_fdrgn_p2c_unsuccessful_msg(size - solved, size, describe_p2c_matrix(requirement), size)
                                 : fdrgn_fdrgn_c2p_unsuccessful_msg(size - solved, size, describe_p2c_matrix(requirement), size);
            // The register named is that of the group's first connection, as a sample of the
            // group; it need not be one that failed. An empty group does not get here, since 0
            // solved is not less than 0.
            const auto example = group.empty() ? m_port_gid_to_core_ff.end() : m_port_gid_to_core_ff.find(group.front());
            if (example == m_port_gid_to_core_ff.end() || example->second == nullptr)
                internal_error("example_atom", __LINE__);
            warning->add_msg(fdrgn_fdrgn_p2c_unsuccessful_example_node_msg(name_of(example->second)));
            fdrgn_post_msg(warning);
        }
        std::vector<CDB_ATOM_NODE*> refused;
        GROUP_RESULT result;
        result.group_size = size;
        // With partial placement disallowed, 7 solved out of 8 takes the other branch: the 7 are
        // still placed, but without routing and with status 1. If partial placement is allowed, or
        // all 8 are solved, the routing decision made above applies.
        if (solved == size || !m_disallow_partial_placement) {
            if (m_verbose)
                fdrgn_debug(2, p2c ? "place and route:finish group %d\n" : "place & route:finish group %d\n",
                            static_cast<int>(g));
            result.placed = p2c ? place_core_register_with_wirelut(solution, route)
                                : place_core_register(solution, refused, route);
            result.status = route ? 2 : 1;
            // Routing is published after the registers have been placed from the same solution.
            if (route) publish_p2c_routing(solution, modifier, true);
        } else {
            if (m_verbose) fdrgn_debug(2, "only place:finish group %d\n", static_cast<int>(g));
            result.placed = p2c ? place_core_register_with_wirelut(solution, false)
                                : place_core_register(solution, refused, false);
            result.status = 1;
        }
        results.emplace_back(static_cast<int>(g), result);
    }
    return true;
}

// ---- report ------------------------------------------------------------------------------

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::report_p2c_results() {
    if (m_p2c_targets.empty() && m_c2p_targets.empty()) return;
    FITCC_RDB_TABLE table(m_env);
    // Adds one row per target, finding the register's status by name. Status 0 or an unknown name
    // gives no row, 1 is reported as placed and 2 as placed and routed; another value is an
    // internal error.
    const auto add_rows = [&](const std::vector<P2C_TARGET>& targets, const KTL_HASH_LITE<std::string, int>& status,
                              bool p2c) {
        for (const P2C_TARGET& target : targets) {
            CDB_ATOM_NODE* periphery = target.source_node;
            CDB_ATOM_NODE* reg = target.destination_node;
            if (p2c == false) std::swap(periphery, reg);
            // P2C records hold the register as destination; C2P records the
            // periphery atom, the register as source.
            if (periphery == nullptr || reg == nullptr ||
                periphery->get_parent_netlist() != reg->get_parent_netlist())
                continue;
            const auto found = status.find(name_of(reg));
            const int value = found == status.end() ? 0 : found->second;
            int action = 0;
            if (value == 1)
                action = ACTION_PLACED_NOT_ROUTED;
            else if (value == 2)
                action = ACTION_PLACED_AND_ROUTED;
            else if (value == 0)
                continue;
            else
                internal_error("action != FITCC_RDB_NO_ACTION", __LINE__);
            // The row is filed under the driving atom and names the other one as destination. That
            // is the periphery atom driving a register for P2C, and the reverse for C2P.
            CDB_ATOM_NODE* driver = p2c ? periphery : reg;
            CDB_ATOM_NODE* destination = p2c ? reg : periphery;
            const CDB_ATOM_ITERM* input = target.terminal;
            const CDB_ATOM_OTERM* output = input == nullptr ? nullptr : input->get_source();
            FITCC_RDB_NETLIST_MOD row(driver->get_instance_name(), driver->get_wysiwyg_type().name(), action,
                                      p2c ? LIST_P2C : LIST_C2P, REASON_TRANSFER);
            if (output != nullptr) row.set_output_port(output->get_port_type());
            row.set_destination_node(destination->get_instance_name(), destination->get_wysiwyg_type().name());
            if (input != nullptr) row.set_destination_input_port(input->get_port_type());
            table.add_netlist_modification(row);
        }
    };
    add_rows(m_p2c_targets, m_p2c_ff_status, true);
    add_rows(m_c2p_targets, m_c2p_ff_status, false);
}

// ---- the UIB/ESRAM pass ----------------------------------------------------------------

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::run_uib_esram_c2p() {
    GEN_PROFILER profiler("FDRGN", "UIB/ESRAM C2P Optimization", INT_MAX, "VPR - Other");
    // Comes before the targets are collected, and its failure ends the pass with no register
    // touched here.
    if (!route_c2p_lcells()) return false;
    CLOCK_DOMAINS domains;
    const bool collected = collect_uib_esram_c2p_targets(domains);
    // No matching register is a normal outcome, not a failure, so the pass ends before it builds
    // the cache or a modifier.
    if (domains.empty()) return true;
    build_usable_wire_weight_cache();

    CDB_RE_ROUTING_MODIFIER modifier(*m_chip_db_entry->get_routing(), "uib_esram_c2p");
    P2C_MATRIX one_wire = p2c_make_matrix();
    one_wire.min_wire = 0;
    one_wire.max_wire = 1;
    // Copied after the limits of one_wire are set, so the two requirements differ in the maximum
    // alone: 0 to 1 wire against 0 to 3.
    P2C_MATRIX three_wires = one_wire;
    three_wires.max_wire = 3;
    std::vector<CDB_ATOM_NODE*> failed;
    // Each clock domain is solved on its own. Failures are gathered in one list across the
    // domains, so a domain in trouble does not keep the later ones from being placed, and the user
    // gets the failures together.
    for (const auto& [clock, ports] : domains) {
        std::vector<int> leftovers;
        SOLUTION solution = solve(ports, one_wire, false, false, leftovers);
        std::vector<int> unplaced;
        if (!leftovers.empty()) {
            // Connections that fit on one wire are solved again without the others, which then get
            // up to three wires. For ports {10, 11, 12} with leftover 12, {10, 11} is solved at
            // one wire and {12} at three, and both results are merged.
            const std::vector<int> solved = difference(ports, leftovers);
            if (m_verbose) fdrgn_debug(2, "We got %d leftovers, starting another try\n", static_cast<int>(leftovers.size()));
            std::vector<int> retry_leftovers;
            solution = solve(solved, one_wire, false, false, retry_leftovers);
            // A congested design can leave connections here: their
            // registers fail like refused ones instead of ending the fit.
            unplaced = retry_leftovers;
            std::vector<int> last_leftovers;
            SOLUTION rest = solve(leftovers, three_wires, false, false, last_leftovers);
            if (m_verbose) {
                for (const int id : last_leftovers) fdrgn_debug(2, "leftover: %u\n", static_cast<unsigned>(id) | ELEMENT_BIT);
            }
            unplaced.insert(unplaced.end(), last_leftovers.begin(), last_leftovers.end());
            sort_and_merge(solution, rest);
        }
        for (const int id : unplaced) {
            const auto found = m_port_gid_to_core_ff.find(id);
            if (found != m_port_gid_to_core_ff.end() && found->second != nullptr) failed.push_back(found->second);
        }
        // Registers refused during placement are collected in the same failed list as the unsolved
        // ones. Unlike run_groups, this pass asks for routing without consulting
        // m_publish_routing.
        place_core_register(solution, failed, true);
        publish_p2c_routing(solution, modifier, true);
        fdrgn_debug(2, "UIB ESRAM C2P placed and route %d connections for this clock domain %d\n",
                    static_cast<int>(ports.size()), static_cast<int>(clock.get_atom_id()));
    }

    if (!failed.empty()) {
        using REGION = std::tuple<int, int, int, int>;
        // Keyed by xmin, ymin, xmax and ymax, so registers with the same rectangle share one entry
        // in the error.
        std::map<REGION, std::vector<CDB_ATOM_NODE*>> regions;
        std::vector<CDB_ATOM_NODE*> unconstrained;
        for (CDB_ATOM_NODE* reg : failed) {
            std::tuple<int, int, int> fixed;
            // A fixed location takes precedence over a user region. It becomes a region of one
            // position: x 12 and y 7 give {12, 7, 12, 7}, and the third coordinate is not used.
            if (m_pflow_env->location_constraints()->knows_atom(reg) && fixed_location(reg, &fixed)) {
                regions[{std::get<0>(fixed), std::get<1>(fixed), std::get<0>(fixed), std::get<1>(fixed)}].push_back(reg);
                continue;
            }
            const FMAIN_LOCATION_CONSTRAINT* constraint =
                m_env->get_design()->get_atom_location_constraint(reg->get_id());
            const FMAIN_LOCKED_CONSTRAINT* locked =
                constraint == nullptr ? nullptr : constraint->get_locked_constraint(FMAIN_SOURCE_USER_REGION);
            if (locked != nullptr) {
                regions[{locked->get_xmin(), locked->get_ymin(), locked->get_xmax(), locked->get_ymax()}].push_back(reg);
                continue;
            }
            fdrgn_debug(2,
                        "Found an atom %s that has neither location constraint nor region constraint, but failed "
                        "during uib esram placer\n",
                        name_of(reg).c_str());
            unconstrained.push_back(reg);
        }
        if (!regions.empty()) {
            MSG_E* error = fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_msg();
            for (const auto& [region, regs] : regions) {
                MSG_I* list = fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_list_msg(
                    std::get<0>(region), std::get<1>(region), std::get<2>(region), std::get<3>(region));
                // Limits the names per region, not for the whole error: of 25 registers in one
                // region the first 10 are listed, and the next region again lists up to 10.
                for (std::size_t i = 0; i < regs.size() && i < MAX_NAMED; ++i)
                    list->add_msg(fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_node_name_msg(name_of(regs[i])));
                error->add_msg(list);
            }
            fdrgn_post_msg(error);
        }
        if (!unconstrained.empty()) {
            // No constraint to blame: the registers are named in the
            // failure of the step itself.
            MSG_E* error = fdrgn_fdrgn_p2c_c2p_periphery_placement_failed_msg(static_cast<int>(unconstrained.size()));
            for (std::size_t i = 0; i < unconstrained.size() && i < MAX_NAMED; ++i)
                error->add_msg(fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_node_name_msg(name_of(unconstrained[i])));
            fdrgn_post_msg(error);
        }
        // The failure is reported after the domains have been placed and published, and nothing
        // here takes that back. It also keeps the retimer step below from running.
        return false;
    }
    // Reached only when no register failed. The retimer works with the modifier that received the
    // routing above, so it has to run before that object goes out of scope.
    if (cfg_is_on("rtm_post_plan_uib_esram_c2p_retimer", true)) {
        m_env->run_u2b2(m_env->tdc_get_atom_netlist_taint_manager());
        FDRGN_RETIMER::dedicated_repopulate_uib_esram_c2p_core_atoms(m_env, modifier);
    }
    return collected;
}

// Filters the registers down to those with one connection to a placed periphery atom, and groups
// the connection ids by clock source. A register that does not qualify is skipped rather than
// treated as an error, so the result is true even when domains stays empty.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::collect_uib_esram_c2p_targets(CLOCK_DOMAINS& domains) {
    for (CDB_ATOM_NODE* reg : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        // Location element 0 means the atom has no location yet, so registers that are already
        // placed are left alone.
        if (reg->get_location_element() != 0 || reg->get_default_dev_element() != ELEMENT_FF) continue;
        const bool uib_ff = option_enum(reg, ASSIGNMENT_UIB_ESRAM_TRANSFER) == UIB_ESRAM_ON;
        if (has_int_option(reg, ASSIGNMENT_P2C_LOCK_MAX_WIRE) || has_int_option(reg, ASSIGNMENT_C2P_LOCK_MAX_WIRE))
            continue;
        CDB_ATOM_OTERM* out = reg->get_output_term_by_type(PORT_DATA_OUT, 0);
        if (out == nullptr) continue;
        // A target record holds a single terminal and destination, so a register with no fanout or
        // several is skipped. The sinks are listed only for registers that carry the UIB/ESRAM
        // option themselves.
        if (!out->has_fanout_exactly(1, CDB_TRAVERSE::LOCAL)) {
            if (m_verbose && uib_ff) {
                fdrgn_debug(2, "%s has %d fanouts to following UIB ports\n", name_of(reg).c_str(),
                            static_cast<int>(out->count_flatten_fanouts()));
                for (const CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN))
                    fdrgn_debug(2, "   %s %s %d \n", name_of(sink->get_node()).c_str(), cdb_vocabulary_input_port_name(sink->get_usage()),
                                static_cast<int>(sink->get_literal_index()));
            }
            continue;
        }
        CDB_ATOM_ITERM* fanout = nullptr;
        // Runs exactly once, as the fanout count was checked above; the loop is just the way to
        // reach that one sink.
        for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::LOCAL)) fanout = sink;
        if (fanout == nullptr) internal_error("fanout", __LINE__);
        CDB_ATOM_NODE* destination = fanout->get_node();
        if (destination == nullptr) internal_error("dst_node", __LINE__);
        if (!CUT_ATOM_UTIL::must_be_in_periphery(destination) && !CUT_ATOM_UTIL::is_periphery_ff(destination)) continue;
        // The assignment may sit on either end of the connection: on the register or on the
        // periphery atom it drives.
        if (!uib_ff && !has_uib_esram_c2p_assignment(destination)) continue;
        // The opposite of the test on the register: the periphery end must already have a
        // location, as the register is placed relative to it.
        if (destination->get_location_element() == 0)
            internal_error("dst_node->get_location_element() != DEV_ELEMENT_INVALID", __LINE__);
        const int port = get_iterm_port_gid(destination, fanout, false);
        if (port == -1) {
            if (m_verbose) fdrgn_debug(2, "couldn't find u2b2 top level port id, skipping\n");
            continue;
        }
        int top = get_most_top_level_port_gid(port, false);
        if (top == -1) {
            if (m_verbose) fdrgn_debug(2, "couldn't find most top level port id via existing blc+fcd stitched network\n");
            // Without a higher port the port found on the destination itself is the starting point
            // for the walk, so this case does not lose the connection.
            top = port;
        }
        const FDRGN_PORT_TRANSLATION translation(m_env);
        const std::list<std::uint32_t> chain = translation.walk_fanin_chain(static_cast<std::uint32_t>(top));
        if (chain.empty()) {
            if (m_verbose) fdrgn_debug(2, "couldn't find most top level port id via port mapping, skipping\n");
            continue;
        }
        const int id = static_cast<int>(m_route_info->get_node_id(chain.front()));
        // The map doubles as the check for duplicates. The first register to claim an id keeps it,
        // and a later one reaching the same port is skipped, since an id can stand for one
        // register only.
        if (m_port_gid_to_core_ff.find(id) != m_port_gid_to_core_ff.end()) {
            if (m_verbose)
                fdrgn_debug(2, "this top level port id has been visted before, we can't handle 1-to-many c2p connections\n");
            continue;
        }
        if (!CUT_VELP_UTIL::is_ff_atom_a_simple_ff(reg)) {
            fdrgn_debug(2, "Skipping UIB ESRAM C2P ff %u since it is not a simple ff\n", reg->get_id());
            continue;
        }
        const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(PORT_CLK, 0);
        // A clock tied to a constant is treated like a missing one, because the domain key needs a
        // real driving terminal.
        const CDB_ATOM_OTERM* clock_source = clock == nullptr || clock->is_vcc_or_gnd() ? nullptr : clock->get_source();
        if (clock_source == nullptr) {
            fdrgn_debug(2, "Skipping UIB ESRAM C2P ff %u since does not have a connected clock\n", reg->get_id());
            continue;
        }
        // The checks are finished here, so a skipped register leaves no trace in the members. The
        // status starts at 0, for which report_p2c_results writes no row.
        m_c2p_ff_status[name_of(reg)] = 0;
        m_c2p_targets.push_back({fanout, destination, reg});
        int x = -1, y = -1;
        atom_xy(destination, &x, &y);
        fdrgn_debug(2, "UIB ESRAM Periphery -> name: %s   x: %d   y: %d       Core -> name: %d:%s \n",
                    name_of(destination).c_str(), x, y, id_of(reg), name_of(reg).c_str());
        // The id must go into both the domain and the map: the domain supplies the connections to
        // solve, and the map leads from an unsolved id back to its register for the error.
        domains[CDB_ATOM_LOGICAL_PORT(clock_source)].push_back(id);
        m_port_gid_to_core_ff[id] = reg;
        m_a2c->set_atom_metadata(reg, KSYM::use(KSYM_NS_METADATA, "P2C_VELP"),
                                 KSYM::use(KSYM_NS_METADATA, "UIB_ESRAM_C2P_ORIG"));
    }
    return true;
}
