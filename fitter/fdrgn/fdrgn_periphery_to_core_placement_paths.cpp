// Slack estimation and slack-window grouping, requirements and targeted
// paths, and the routing-element caches of the transfer placer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/concurrent_vector.h>
#include <oneapi/tbb/parallel_for.h>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement_detail.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/gen.h"
#include "suite/base/put.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/pflow.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/msg/msg.h"
#include "suite/sym/ksym.h"
#include "suite/timing/fdi.h"

using namespace p2c_detail;

namespace {

// Picoseconds, compared with the magnitude of a slack: 100000 and -100000 both count as
// unconstrained, while 99999 is still taken as a real slack.
constexpr int UNCONSTRAINED_SLACK = 100000;

// An unplaced register that will sit in the core: register packing may have
// taken a register into an I/O block (its mode says so) before it is placed,
// and such a register has no LAB flip-flop to go to.
bool unplaced_core_ff(const CDB_ATOM_NODE* reg) {
    return reg->get_location_element() == 0 && reg->get_default_dev_element() == ELEMENT_FF &&
           !CUT_ATOM_UTIL::is_periphery_ff(reg);
}

constexpr std::uint32_t PORT_ENA_SELECT = 32;

// Clock-network kinds and the clock-path elements to a register's clock pin.
constexpr int CLOCK_GCLK = 5;
constexpr int CLOCK_RCLK = 6;
constexpr int CLOCK_PCLK = 11;
constexpr int ELEMENT_CORE_CLOCK_PIN = 911;
constexpr int ELEMENT_PERIPHERY_CLOCK_PIN = 910;

// Only for debug text. Any kind other than the first two prints as PCLK, so a new clock kind added
// to the path table needs its own case here.
const char* clock_name(int kind) {
    switch (kind) {
    case CLOCK_GCLK: return "GCLK";
    case CLOCK_RCLK: return "RCLK";
    default: return "PCLK";
    }
}

// Multiplies in double and then drops the fraction, so 1.2345e-9 seconds becomes 1234 ps rather
// than 1235. The result must fit an int, which is ample for path delays.
int seconds_to_ps(float seconds) { return static_cast<int>(static_cast<double>(seconds) * 1e12); }

// The assignment variables of one side: maximum, locking maximum and minimum
// wires, maximum and minimum delay.
struct SIDE_VARIABLES {
    // The two tables below fill these fields by position, so a change of order here silently swaps
    // assignments unless both tables change with it.
    int max_wire, lock_max_wire, min_wire, max_delay, min_delay;
};
constexpr SIDE_VARIABLES P2C_VARIABLES{841, 842, 843, 844, 845};
// The numbers cannot be derived from the P2C ones by a fixed offset: 841 pairs with 846, but 842
// pairs with 848.
constexpr SIDE_VARIABLES C2P_VARIABLES{846, 848, 849, 850, 851};
const SIDE_VARIABLES& side_variables(bool p2c) { return p2c ? P2C_VARIABLES : C2P_VARIABLES; }

}  // namespace

// ---- slack estimation --------------------------------------------------------------------

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::perform_slack_estimation() {
    // Gives each unplaced core register an average clock delay, runs a setup and then a hold
    // analysis on that basis, and turns the two results into grouped windows.
    // collect_targeted_paths reads the P2C windows for transfers that carry no assignment of their
    // own.
    GEN_PROFILER profiler("FDRGN", "Periphery Core Transfer Optimization - Slack Estimation", INT_MAX,
                          "VPR - Other");
    // With a false return here the window maps stay as they were. If they are empty,
    // collect_targeted_paths finds no window and passes over P2C transfers without an assignment.
    if (!m_env->tdc_is_on() || m_env->get_base_family_code() != FAMILY_CORVEL) return false;
    const long long start = gen_get_current_time_seconds();
    // The utility has to mirror the netlist as it is now; annotate_core_clock_delay_on_tdb_netlist
    // checks this and raises an internal error when it does not.
    m_tdc_utility = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, static_cast<TDC_ACCESSORIES::INVOKE_MODE>(2),
        m_use_two_corners ? 5 : 0, false, false, false, false, nullptr, false, false);
    if (m_tdc_utility == nullptr) internal_error("m_tdc_utility != 0", __LINE__);
    // Must come before the annotation, which looks up its figures in the two maps filled here and
    // skips any clock kind it does not find.
    compute_average_clock_delays();
    annotate_core_clock_delay_on_tdb_netlist(0);
    compute_slack_window(0);
    // With one corner the second annotation would write the same numbers again, because scaling
    // applies only to analysis 1 with two corners. The delays written for the setup pass then also
    // serve the hold pass.
    if (m_use_two_corners) annotate_core_clock_delay_on_tdb_netlist(1);
    compute_slack_window(1);
    // Grouping needs the results of both passes: it takes the setup slack from the first and the
    // hold requirement from the second, and drops transfers that have only a setup slack.
    group_p2c_slack_windows();
    group_c2p_slack_windows();
    if (m_verbose)
        fdrgn_debug(2, "slack estimation takes %s\n",
                    gen_format_elapsed_time(gen_get_current_time_seconds() - start).c_str());
    return true;
}

// Asks the timing model for the delay of a typical clock path of each kind, once ending at a core
// clock pin and once at a periphery clock pin. The two paths share every element but the last, so
// the difference between the figures comes from that end.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::compute_average_clock_delays() {
    struct CLOCK_PATH {
        int kind;
        std::vector<int> elements;
    };
    // The elements are listed in path order, and a repeated number is a second step through the
    // same kind of element, not a slip. Removing one shortens the path and its delay.
    static const CLOCK_PATH paths[] = {
        {CLOCK_GCLK, {656, 1810, 659, 311, 311, 341, 607, 1198}},
        {CLOCK_RCLK, {1541, 1808, 1810, 659, 311, 311, 341, 607, 1198}},
        {CLOCK_PCLK, {1062, 1811, 659, 311, 311, 341, 607, 1198}},
    };
    for (const CLOCK_PATH& path : paths) {
        FDI_PATH core;
        FDI_PATH periphery;
        for (const int element : path.elements) {
            core << static_cast<DEV_ELEMENT_ENUM>(element);
            periphery << static_cast<DEV_ELEMENT_ENUM>(element);
        }
        core << static_cast<DEV_ELEMENT_ENUM>(ELEMENT_CORE_CLOCK_PIN);
        periphery << static_cast<DEV_ELEMENT_ENUM>(ELEMENT_PERIPHERY_CLOCK_PIN);
        const FDI_DELAY core_delay = m_default_timing_model->get_path_delay(core);
        const FDI_DELAY periphery_delay = m_default_timing_model->get_path_delay(periphery);
        // The subscript creates the entry on first use, and a second call overwrites it. After the
        // loop both maps hold the same three kinds, which is what the annotation relies on when it
        // looks up the pair.
        CLOCK_DELAY& max = m_max_clock_delay[path.kind];
        CLOCK_DELAY& min = m_min_clock_delay[path.kind];
        // Index 1 supplies the maximum and index 3 the minimum. This agrees with
        // build_switch_delay_cache, which takes its maximum from indices 0 and 1 and its minimum
        // from 2 and 3.
        max.periphery = seconds_to_ps(periphery_delay.values[1]);
        max.core = seconds_to_ps(core_delay.values[1]);
        min.periphery = seconds_to_ps(periphery_delay.values[3]);
        min.core = seconds_to_ps(core_delay.values[3]);
        if (m_verbose) {
            fdrgn_debug(2, "%s average delay for core is %d %d\n", clock_name(path.kind), max.core, min.core);
            fdrgn_debug(2, "%s average delay for periphery is %d %d\n", clock_name(path.kind), max.periphery,
                        min.periphery);
        }
    }
}

// Writes the average clock delays onto each input terminal that is fed by a global clock network,
// so that the next timing analysis sees plausible clock arrival at registers that have no location
// yet. Analysis 0 prepares the setup pass and 1 the hold pass.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::annotate_core_clock_delay_on_tdb_netlist(int analysis) {
    GEN_PROFILER profiler("FDRGN",
                          "Periphery Core Transfer Optimization - Slack Estimation - "
                          "annotate_core_clock_delay_on_tdb_netlist",
                          INT_MAX, "VPR - Other");
    if (!m_env->tdc_utility_reflects_atom_netlist_exactly())
        internal_error("m_env->tdc_utility_reflects_atom_netlist_exactly()", __LINE__);
    for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        for (const CDB_ATOM_ITERM* iterm : atom->citerms()) {
            // A global kind of 0 means the terminal is not on a clock network, so there is no
            // average to write for it.
            if (iterm->is_vcc_or_gnd() || iterm->get_global() == 0) continue;
            const int kind = iterm->get_global();
            if (m_verbose) fdrgn_debug(2, "global type is %d\n", kind);
            const auto max_it = m_max_clock_delay.find(kind);
            const auto min_it = m_min_clock_delay.find(kind);
            if (max_it == m_max_clock_delay.end() || min_it == m_min_clock_delay.end()) continue;
            // Only an unplaced register takes the core figure. Placed atoms, and unplaced atoms
            // that are not registers, take the periphery figure.
            const bool core = atom->is_ff() && atom->get_location_element() == 0;
            int min = core ? min_it->second.core : min_it->second.periphery;
            int max = core ? max_it->second.core : max_it->second.periphery;
            const bool scaled = analysis == 1 && m_use_two_corners;
            // The averages come from the default timing model, so the hold pass of a two-corner
            // run scales them. With a factor of 0.75 a delay of 1001 ps becomes 750 ps, since the
            // cast drops the fraction.
            if (scaled) {
                min = static_cast<int>(static_cast<float>(min) * m_hold_min_scaling_factor);
                max = static_cast<int>(static_cast<float>(max) * m_hold_max_scaling_factor);
            }
            if (analysis != 0 && analysis != 1) internal_error("ta_type == HOLD", __LINE__);
            if (m_verbose) {
                if (core && !scaled) {
                    fdrgn_debug(2, "core clock fixed part:%d,\n", 0);
                    fdrgn_debug(2, "core clock fixed part:%d,\n", 0);
                } else if (!core && analysis == 0) {
                    fdrgn_debug(2, "%d, %d\n", 0, 0);
                    fdrgn_debug(2, "1: %d(min) %d(max)\n", min, max);
                } else if (!core && !m_use_two_corners) {
                    fdrgn_debug(2, "2: %d(min) %d(max)\n", 0, 0);
                }
                fdrgn_debug(2, "annotating %d(min) %d(max) back to the core clock iterm edge\n", min, max);
            }
            // The maximum is passed before the minimum, the reverse of the order in the debug line
            // above. Swapping them would compile without a warning because both are plain ints.
            m_tdc_utility->annotate_delays_of_connection(atom, static_cast<int>(iterm->get_port_type()),
                                                         iterm->get_literal_index(), max, min);
        }
    }
}

// Runs one timing analysis and records the slack of each transfer between a placed atom and an
// unplaced core register. Analysis 0 fills the setup maps and 1 the hold maps. Keys are (source
// id, destination id) in both directions, so the register is second for P2C and first for C2P.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::compute_slack_window(int analysis) {
    GEN_PROFILER profiler("FDRGN", "Periphery Core Transfer Optimization - Slack Estimation - compute_slack_window",
                          INT_MAX, "VPR - Other");
    if (analysis == 0) {
        if (m_verbose) fdrgn_debug(2, "max timing analysis\n");
        m_tdc_utility->perform_quick_timing_analysis(false);
    } else if (analysis == 1) {
        if (m_verbose) fdrgn_debug(2, "min timing analysis\n");
        m_tdc_utility->perform_quick_min_timing_analysis();
    } else {
        internal_error("Unsupported Timing Analysis type when running timing analysis", __LINE__);
    }
    const bool hold = analysis == 1;
    const char* which = hold ? "min" : "max";
    for (CDB_ATOM_NODE* reg : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!unplaced_core_ff(reg)) continue;
        const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(PORT_CLK, 0);
        // The annotation touches only terminals on a global network. A register clocked in another
        // way got no average clock delay, so its slack would not be comparable with the others.
        if (clock == nullptr || clock->is_vcc_or_gnd() || clock->get_global() == 0) continue;

        const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(PORT_DATA_IN, 0);
        const CDB_ATOM_NODE* source = source_atom(data);
        // A placed driver is what makes this a P2C transfer. The test also covers a missing or
        // constant data input, for which source_atom returns null, so data can be used without a
        // check inside the block.
        if (is_placed(source)) {
            // The slack is read at the receiving end of the transfer, here the register's own data
            // input. The C2P part below reads it at the periphery atom's input for the same
            // reason.
            const int slack = m_tdc_utility->get_iterm_slack(reg, PORT_DATA_IN, data->get_literal_index());
            if (m_verbose)
                fdrgn_debug(2, "src_gid is %d and dst_gid is %d for %d\n", id_of(source), id_of(reg), analysis);
            const std::pair<int, int> key{id_of(source), id_of(reg)};
            // The value is widened before abs because the magnitude of the smallest int does not
            // fit an int.
            if (std::abs(static_cast<long long>(slack)) >= UNCONSTRAINED_SLACK) {
                if (m_verbose) fdrgn_debug(2, "slack is above 1000\n");
                // Both maps are cleared of the key, whichever pass is running, so a transfer found
                // unconstrained by the hold pass also loses the setup slack stored earlier and
                // ends up without a window.
                m_p2c_setup_slack_map.erase(key);
                m_nodes_repuired_p2c_min_delay_map.erase(key);
                continue;
            }
            if (m_verbose)
                fdrgn_debug(2, "the p2c %s slack is %dps on core ff %s\n", which, slack, name_of(reg).c_str());
            if (hold) {
                // A hold violation becomes the delay the route has to add: slack -120 stores 120,
                // while slack 40 stores 0. The zero entry matters, because grouping treats a
                // missing hold entry as an unconstrained transfer.
                m_nodes_repuired_p2c_min_delay_map[key] = slack < 0 ? -slack : 0;
                if (slack < 0 && -slack > m_max_p2c_hold_requirement) m_max_p2c_hold_requirement = -slack;
            } else {
                m_p2c_setup_slack_map[key] = slack;
                m_min_p2c_setup_slack = std::min(m_min_p2c_setup_slack, slack);
            }
        }

        // C2P: exactly one placed fan-out.
        CDB_ATOM_OTERM* out = reg->get_output_term_by_type(PORT_DATA_OUT, 0);
        if (out == nullptr) continue;
        int placed = 0;
        const CDB_ATOM_ITERM* sink = nullptr;
        for (const CDB_ATOM_ITERM* fanout : out->cfanout(CDB_TRAVERSE::LOCAL)) {
            // Two placed sinks already rule the register out, so looking further is pointless.
            // Unplaced sinks are passed over and do not count against it.
            if (placed >= 2) break;
            if (!is_placed(fanout->get_node())) continue;
            ++placed;
            sink = fanout;
        }
        if (placed != 1) continue;
        const CDB_ATOM_NODE* periphery = sink->get_node();
        const int slack = m_tdc_utility->get_iterm_slack(periphery, static_cast<int>(sink->get_port_type()),
                                                           sink->get_literal_index());
        // The register is the source here, so its id comes first, the mirror image of the P2C key.
        const std::pair<int, int> key{id_of(reg), id_of(periphery)};
        if (std::abs(static_cast<long long>(slack)) >= UNCONSTRAINED_SLACK) {
            m_c2p_setup_slack_map.erase(key);
            m_nodes_repuired_c2p_min_delay_map.erase(key);
            continue;
        }
        if (m_verbose) fdrgn_debug(2, "the c2p %s slack is %dps on core ff %s\n", which, slack, name_of(reg).c_str());
        if (hold) {
            m_nodes_repuired_c2p_min_delay_map[key] = slack < 0 ? -slack : 0;
            if (slack < 0 && -slack > m_max_c2p_hold_requirement) m_max_c2p_hold_requirement = -slack;
        } else {
            m_c2p_setup_slack_map[key] = slack;
            m_min_c2p_setup_slack = std::min(m_min_c2p_setup_slack, slack);
        }
    }
    if (m_verbose) {
        fdrgn_debug(2, "P2C: GENERAL WINDOW (%d -> %d)\n", m_max_p2c_hold_requirement, m_min_p2c_setup_slack);
        fdrgn_debug(2, "C2P: GENERAL WINDOW (%d -> %d)\n", m_max_c2p_hold_requirement, m_min_c2p_setup_slack);
    }
}

// ---- slack-window grouping ---------------------------------------------------------------

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::group_p2c_slack_windows() { group_slack_windows(true); }
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::group_c2p_slack_windows() { group_slack_windows(false); }

// Sorts the transfers of one direction into buckets by setup slack and gives every member of a
// bucket the same window: the largest hold requirement and the smallest setup slack in it,
// tightened by guardbands. Equal windows let collect_targeted_paths put registers into common
// groups instead of one group per slack value.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::group_slack_windows(bool p2c) {
    PAIR_MAP& setup = p2c ? m_p2c_setup_slack_map : m_c2p_setup_slack_map;
    PAIR_MAP& hold = p2c ? m_nodes_repuired_p2c_min_delay_map : m_nodes_repuired_c2p_min_delay_map;
    WINDOW_MAP& output = p2c ? m_p2c_grouped_slack_windows : m_c2p_grouped_slack_windows;
    const char* side = p2c ? "p2c" : "c2p";
    // Only the absolute guardbands are chosen per direction. The granularity settings and the
    // relative guardband fractions further down are shared by P2C and C2P.
    const int absolute_min = p2c ? g_p2c_window_absolute_guardband_min : g_c2p_window_absolute_guardband_min;
    const int absolute_max = p2c ? g_p2c_window_absolute_guardband_max : g_c2p_window_absolute_guardband_max;

    // A setup entry without a hold entry: the hold pass found the transfer
    // unconstrained, so it is unconstrained.
    std::vector<std::pair<int, int>> unconstrained;
    for (auto it = setup.begin(); it != setup.end(); ++it)
        if (hold.find(it->first) == hold.end()) unconstrained.push_back(it->first);
    // The keys were gathered first so that nothing is erased from the map while it is being
    // walked. After this loop each setup entry has a hold entry, which the hold.at calls below
    // depend on.
    for (const std::pair<int, int>& key : unconstrained) {
        if (m_verbose)
            fdrgn_debug(2, "%s transfer (%d, %d) has no hold slack, treated as unconstrained\n", side, key.first,
                        key.second);
        setup.erase(key);
    }
    // Without this return lo and hi would keep their starting extremes, and the subtraction hi -
    // lo would overflow.
    if (setup.empty()) return;

    if (m_verbose) fdrgn_debug(2, "%s slack window before grouping:\n", side);
    int lo = INT_MAX;
    int hi = INT_MIN;
    for (auto it = setup.begin(); it != setup.end(); ++it) {
        const int requirement = hold.at(it->first);
        if (m_verbose)
            fdrgn_debug(2, "    %d  %d  %d\n", requirement, it->second,
                        static_cast<int>((static_cast<long long>(requirement) + it->second) / 2));
        // The range is taken over setup slacks alone; the hold requirement plays no part in
        // choosing the bucket.
        lo = std::min(lo, it->second);
        hi = std::max(hi, it->second);
    }
    // The choice rests on the smallest setup slack: 2000 still uses the small setting and 2001 the
    // large one. The setting must not be zero, as the next line divides by it.
    int granularity = lo > 2000 ? g_p2c_grouping_granularity_large : g_p2c_grouping_granularity_small;
    const int groups = (hi - lo) / granularity;
    // Stretches the bucket width to fit the range. With slacks 1000, 1400 and 2100 and a setting
    // of 500, groups is 1100 / 500 = 2 and the width becomes 550, so the bucket numbers are 0, 0
    // and 2. When the range is smaller than the setting, groups is 0, the width stays as set and
    // everything lands in bucket 0.
    if (groups != 0) granularity = (hi - lo) / groups;
    if (m_verbose)
        fdrgn_debug(2, "max slack range: %d->%d, group size is %d with granularity %d\n", lo, hi, groups,
                    granularity);

    // Keyed by bucket number, so empty buckets take no room, and the largest slack may get a
    // number equal to groups without running past an end.
    std::map<int, std::vector<std::pair<int, int>>> slack_window_group;
    for (auto it = setup.begin(); it != setup.end(); ++it)
        slack_window_group[(it->second - lo) / granularity].emplace_back(hold.at(it->first), it->second);

    if (m_verbose) fdrgn_debug(2, "slack window grid:\n");
    std::map<int, std::pair<int, int>> windows;
    for (const auto& bucket : slack_window_group) {
        if (m_verbose) fdrgn_debug(2, "    %d\n", bucket.first);
        int min = 0;
        int max = 0;
        // The first pair sets both bounds outright. Starting from 0 would be wrong for max, since
        // a positive setup slack would never be smaller than it.
        bool first = true;
        for (const std::pair<int, int>& pair : bucket.second) {
            if (m_verbose) fdrgn_debug(2, "        %d %d\n", pair.first, pair.second);
            if (first || pair.first > min) min = pair.first;
            if (first || pair.second < max) max = pair.second;
            first = false;
        }
        if (m_verbose) fdrgn_debug(2, "            final min before guardband :%d max:%d\n", min, max);
        // Guardbands pull the window in from both sides. With fractions of 0.25 and absolute
        // values of 50, a window of 400 to 1000 becomes 1.25 * 400 + 50 = 550 to 0.75 * 1000 - 50
        // = 700. A narrow window can turn inside out here; it is stored that way, and
        // collect_targeted_paths rejects P2C windows whose maximum is below the minimum.
        min = static_cast<int>((g_p2c_windows_relative_guardband_min_fraction + 1.0f) * static_cast<float>(min) +
                               static_cast<float>(absolute_min));
        max = static_cast<int>((1.0f - g_p2c_windows_relative_guardband_max_fraction) * static_cast<float>(max) -
                               static_cast<float>(absolute_max));
        if (m_verbose) fdrgn_debug(2, "            final min after guardband :%d max:%d\n", min, max);
        windows[bucket.first] = {min, max};
    }
    for (auto it = setup.begin(); it != setup.end(); ++it) {
        // Has to use the same lo and granularity as the bucketing above, otherwise a transfer
        // would pick up the window of another bucket or none at all.
        const auto window = windows.find((it->second - lo) / granularity);
        if (window == windows.end())
            internal_error("slack_window_group.count((cit->second - max_slack_lower_bound) / granularity) != 0",
                           __LINE__);
        output[it->first] = window->second;
    }
    if (m_verbose) {
        fdrgn_debug(2, "%s slack window after grouping:\n", side);
        for (auto it = output.begin(); it != output.end(); ++it)
            fdrgn_debug(2, "   (%d, %d) ->  %d  %d\n", it->first.first, it->first.second, it->second.first,
                        it->second.second);
    }
}

// ---- requirements ------------------------------------------------------------------------

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::read_delay_assignment(const CDB_ATOM_NODE* atom, bool p2c,
                                                              P2C_MATRIX* matrix) const {
    // Reads the delay assignments of one direction and fills in the bound that was left out. The
    // return value tells whether at least one was set; when neither is, the matrix is left
    // untouched so the caller can try another source.
    const SIDE_VARIABLES& v = side_variables(p2c);
    BIG_TIME max_delay;
    BIG_TIME min_delay;
    const bool has_max = time_option(atom, v.max_delay, &max_delay);
    const bool has_min = time_option(atom, v.min_delay, &min_delay);
    if (!has_max && !has_min) return false;
    // A null matrix turns the call into a pure question, as has_any_assignment uses it.
    if (matrix == nullptr) return true;
    if (has_max) {
        matrix->max_delay = max_delay;
        // A maximum alone means any delay from zero up to it.
        matrix->min_delay = has_min ? min_delay : BIG_TIME(0, 2);
    } else {
        matrix->min_delay = min_delay;
        // A minimum alone gets a window of 500 ps above it, so 300 ps gives 300 to 800. The value
        // is rounded to whole picoseconds first.
        matrix->max_delay = BIG_TIME(static_cast<long long>(std::llround(min_delay.get_value(2))) + 500, 2);
    }
    return true;
}

// The wire-count counterpart of read_delay_assignment, with the same return value and null
// convention. Besides filling the matrix it can mark the atom itself, so a call with a matrix is
// not free of side effects even though the method is const.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::read_wire_assignment(const CDB_ATOM_NODE* atom, bool p2c,
                                                             P2C_MATRIX* matrix) const {
    const SIDE_VARIABLES& v = side_variables(p2c);
    int max_wire = 0;
    int lock_max_wire = 0;
    int min_wire = 0;
    const bool has_max = int_option(atom, v.max_wire, &max_wire);
    const bool has_lock = int_option(atom, v.lock_max_wire, &lock_max_wire);
    const bool has_min = int_option(atom, v.min_wire, &min_wire);
    if (!has_max && !has_lock && !has_min) return false;
    // Returning here keeps a mere question from reaching the metadata calls below, so
    // has_any_assignment leaves the atom unmarked.
    if (matrix == nullptr) return true;
    if (has_min && !has_max && !has_lock) {
        matrix->min_wire = min_wire;
        // A minimum alone allows two wires more than it asks for: 3 gives the range 3 to 5.
        matrix->max_wire = min_wire + 2;
    } else {
        // The plain maximum wins over the locking one: with 3 and 5 set, the limit is 3 and the
        // register is still locked below. Without a minimum the range starts at 0.
        matrix->max_wire = has_max ? max_wire : lock_max_wire;
        matrix->min_wire = has_min ? min_wire : 0;
    }
    if (has_lock) {
        const KSYM locked = KSYM::use(KSYM_NS_METADATA, "LOCKED");
        // The marks go on the atom the assignment was read from, which is the periphery atom when
        // the caller falls back to it, while lock_registers travels with the requirement.
        m_a2c->set_atom_metadata(atom, KSYM::use(KSYM_NS_METADATA, "RETIMER_NO_TOUCH"), locked);
        m_a2c->set_atom_metadata(atom, KSYM::use(KSYM_NS_METADATA, "SPaR_NO_TOUCH"), locked);
        matrix->lock_registers = true;
    }
    return true;
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::has_any_assignment(const CDB_ATOM_NODE* atom, bool p2c) const {
    return read_delay_assignment(atom, p2c, nullptr) || read_wire_assignment(atom, p2c, nullptr);
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::have_p2c_delay_assignment(const CDB_ATOM_NODE* atom,
                                                                  P2C_MATRIX* matrix) const {
    return read_delay_assignment(atom, true, matrix);
}
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::have_p2c_wire_assignment(const CDB_ATOM_NODE* atom,
                                                                 P2C_MATRIX* matrix) const {
    return read_wire_assignment(atom, true, matrix);
}
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::have_c2p_delay_assignment(const CDB_ATOM_NODE* atom,
                                                                  P2C_MATRIX* matrix) const {
    return read_delay_assignment(atom, false, matrix);
}
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::have_c2p_wire_assignment(const CDB_ATOM_NODE* atom,
                                                                 P2C_MATRIX* matrix) const {
    return read_wire_assignment(atom, false, matrix);
}
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::have_c2p_assignment(const CDB_ATOM_NODE* atom, P2C_MATRIX* matrix) const {
    // A delay assignment takes precedence: the wire assignment is read only when there is none, so
    // one atom never fills both kinds of requirement in a single call.
    return have_c2p_delay_assignment(atom, matrix) || have_c2p_wire_assignment(atom, matrix);
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::has_uib_esram_c2p_assignment(const CDB_ATOM_NODE* atom) const {
    // enum_option gives 0 for an absent assignment, so an atom without it answers false.
    return enum_option(atom, ASSIGNMENT_UIB_ESRAM_TRANSFER) == 2;
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::get_instance_key(const CDB_ATOM_NODE* atom) const {
    // The instance that holds the register: registers of different
    // instances never share a group. (The register's own name would be a key
    // of its own for every register, and no group would ever take two.)
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    const HDB_INSTANCE_NAME* holder = name == nullptr ? nullptr : name->get_parent();
    // Registers without a name or a parent instance get 0 and therefore look like members of one
    // common instance.
    return holder == nullptr ? 0 : holder->get_id();
}

// Tells whether two registers can share control signals, which the grouping asks before it puts
// them into one group. Both must be flip-flops by location or by default element. The comparison
// goes port by port and stops at the first difference.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::ffs_have_identical_control_signals(const CDB_ATOM_NODE* a,
                                                                           const CDB_ATOM_NODE* b) const {
    if (a->get_location_element() != ELEMENT_FF && a->get_default_dev_element() != ELEMENT_FF)
        internal_error("ff_a->get_location_element() == DEV_ELEMENT_FF || ff_a->get_default_dev_element() == "
                       "DEV_ELEMENT_FF",
                       __LINE__);
    if (b->get_location_element() != ELEMENT_FF && b->get_default_dev_element() != ELEMENT_FF)
        internal_error("ff_b->get_location_element() == DEV_ELEMENT_FF || ff_b->get_default_dev_element() == "
                       "DEV_ELEMENT_FF",
                       __LINE__);
    const auto has_sourced = [](const CDB_ATOM_NODE* reg, std::uint32_t type) {
        const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(type, 0);
        return iterm != nullptr && iterm->get_source() != nullptr;
    };
    std::vector<std::uint32_t> types = {6, 30, 33, 8, 7, 32, 1};
    // The data input joins the comparison only when port 32 is driven on both registers. In the
    // other cases registers with different data can still match, which is the normal situation in
    // a group.
    if (has_sourced(a, PORT_ENA_SELECT) && has_sourced(b, PORT_ENA_SELECT)) types.push_back(PORT_DATA_IN);
    for (const std::uint32_t type : types) {
        const CDB_ATOM_ITERM* ia = a->get_input_term_by_type(type, 0);
        const CDB_ATOM_ITERM* ib = b->get_input_term_by_type(type, 0);
        // A port missing on both sides counts as equal; a port missing on just one side counts as
        // a difference.
        if (ia == nullptr && ib == nullptr) continue;
        if (ia == nullptr || ib == nullptr) return false;
        if (!cut_are_iterms_identical(ia, ib)) return false;
    }
    return true;
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::get_most_top_level_port_gid(int port, bool output_side) {
    // Finds the port in the chip routing and follows its net along edges outside the
    // TOP_LEVEL_GRAPH_CRF graph, upwards for a receiver and downwards for a driver. It gives -1
    // when the port is unknown, when not a single step was possible, or when a driver's net
    // branches. resolve_top_level_node then carries on from the port itself.
    if (m_verbose) fdrgn_debug(2, "entering get_most_top_level_port_gid for %u\n", static_cast<unsigned>(port));
    if (port == -1) return -1;
    // Fills m_gid_to_routing_node on the first call only, so later lookups are cheap and the index
    // must be in place before the find below.
    build_routing_index();
    const auto found = m_gid_to_routing_node.find(static_cast<unsigned>(port));
    if (found == m_gid_to_routing_node.end()) {
        if (m_verbose) fdrgn_debug(2, "couldn't find mapping for %u\n", static_cast<unsigned>(port));
        return -1;
    }
    const CDB_RE_ROUTING* routing = m_chip_db_entry->get_routing();
    // An edge counts while its graph is not the CRF one. The pair is given source first, so the
    // upward walk passes (parent, node) and the downward walk (node, child).
    const auto qualifies = [&](int upper, int lower) {
        return m_route_info->get_top_level_graph_from_edge(routing->get_value(upper), routing->get_value(lower), 0) !=
               TOP_LEVEL_GRAPH_CRF;
    };
    const auto is_element = [&](int n) { return n >= 0 && is_routing_element_value(routing->get_value(n)); };
    const CDB_RE_ROUTING_VELP_SKIP skip;
    int node = found->second;
    int result = -1;
    if (!output_side) {
        // A receiver's input: up towards the net's source.
        for (int parent = routing->get_parent(node, skip); is_element(parent) && qualifies(parent, node);
             parent = routing->get_parent(node, skip)) {
            node = parent;
            // Stays at -1 until the first step succeeds, which separates "no chain above the port"
            // from "the chain ends here".
            result = node;
        }
    } else {
        // A driver's output: down its children reached through a qualifying
        // edge, while there is exactly one.
        const auto next_children = [&](int n, int* only) {
            int count = 0;
            // Counts only children that are routing elements on a qualifying edge. The out
            // parameter holds the last one found, so it is meaningful only when the count is 1.
            for (int c = routing->get_first_child(n, skip); c >= 0; c = routing->get_next_sibling(c, skip)) {
                if (!is_element(c) || !qualifies(n, c)) continue;
                ++count;
                *only = c;
            }
            return count;
        };
        int child = -1;
        int count = next_children(node, &child);
        // Matches the input side: a port with nothing to follow gives -1 rather than its own gid.
        if (count == 0) return -1;
        while (count != 0) {
            // A branch anywhere on the way discards the whole walk. For A to B to C the answer is
            // C, but if B has two qualifying children the answer is -1, although the step from A
            // to B was unique.
            if (count > 1) {
                if (m_verbose) fdrgn_debug(2, "found multiple children for %u\n", routing->get_value(node));
                return -1;
            }
            node = child;
            count = next_children(node, &child);
        }
        result = node;
    }
    if (result < 0) return -1;
    // With the top bit set the gid is negative as an int: 0x80000005 is returned as -2147483643.
    // Callers must therefore compare with -1 and not test for a negative value. The value -1
    // itself cannot be a gid, because is_routing_element_value refuses 0xFFFFFFFF.
    const std::uint32_t value = routing->get_value(result) | ELEMENT_BIT;
    if (m_verbose) fdrgn_debug(2, "returning gid: %u; tree id: %d\n", value, result);
    return static_cast<int>(value);
}

// Words a requirement for messages. A wire range of 0 to 4 reads "within 4 routing wire(s)", and 2
// to 4 reads "between 2 and 4 routing wire(s)". For delays the lower bound is mentioned only when
// it differs from the unset marker. Text beyond the buffer is cut off, not overrun.
std::string FDRGN_PERIPHERY_TO_CORE_PLACEMENT::describe_p2c_matrix(const P2C_MATRIX& m) {
    char text[256];
    if (m.is_wire_based()) {
        if (m.min_wire < 1)
            std::snprintf(text, sizeof text, "within %d routing wire(s) from the periphery", m.max_wire);
        else
            std::snprintf(text, sizeof text, "between %d and %d routing wire(s) from the periphery", m.min_wire,
                          m.max_wire);
    } else if (m.min_delay != g_fdrgn_p2c_unset_min_delay) {
        std::snprintf(text, sizeof text, "within the delay between %s and %s from the periphery",
                      m.min_delay.to_string(2).c_str(), m.max_delay.to_string(2).c_str());
    } else {
        std::snprintf(text, sizeof text, "within the delay range of %s from the periphery",
                      m.max_delay.to_string(2).c_str());
    }
    return text;
}

// ---- targeted paths ----------------------------------------------------------------------

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::resolve_top_level_node(int port, bool output_side, const char* direction) {
    // Turns a block port into the routing-graph node where the solver meets the transfer, in two
    // stages: first along the existing chip routing, then along the port mapping. Every -1 makes
    // collect_targeted_paths pass over the register.
    if (port == -1) {
        if (m_verbose) fdrgn_debug(2, "couldn't find u2b2 top level port id, skipping\n");
        return -1;
    }
    int top = get_most_top_level_port_gid(port, output_side);
    if (top == -1) {
        if (m_verbose)
            fdrgn_debug(2, "couldn't find most top level port id via existing blc+fcd stitched network, skipping\n");
        // No chain in the chip routing is not a failure; the port mapping is simply walked from
        // the port itself.
        top = port;
    }
    const FDRGN_PORT_TRANSLATION translation(m_env);
    const std::list<std::uint32_t> chain = output_side ? translation.walk_fanout_chain(static_cast<std::uint32_t>(top))
                                                       : translation.walk_fanin_chain(static_cast<std::uint32_t>(top));
    if (chain.empty()) {
        if (m_verbose) fdrgn_debug(2, "couldn't find most top level port id via port mapping, skipping\n");
        return -1;
    }
    // The front of the chain is its far end. The gid is turned into a graph node id here, and that
    // id is what the group lists and the map in the next line hold.
    const int node = static_cast<int>(m_route_info->get_node_id(chain.front()));
    // A node belongs to the first register that claims it, in netlist order, and both directions
    // share the map. Two registers fed by one periphery output thus yield a single target.
    if (m_port_gid_to_core_ff.find(node) != m_port_gid_to_core_ff.end()) {
        if (m_verbose)
            fdrgn_debug(2, "this top level port id has been visted before, we can't handel 1-to-many %s connections\n",
                        direction);
        return -1;
    }
    return node;
}

namespace {

// The groups of one direction while they are collected.
struct GROUPS {
    // The three vectors run in parallel: index i is the same group in each, so an insertion or
    // removal has to be made in all of them at the same place.
    std::vector<P2C_MATRIX> matrices;
    std::vector<std::vector<CDB_ATOM_NODE*>> registers;
    // Sets, so the nodes come out in ascending order and without repeats when they are copied into
    // the destination lists.
    std::vector<std::set<int>> nodes;
};

}  // namespace

// Walks the netlist once to pick the transfers to optimise and sort them into groups, then a
// second time to note the locations the solver must keep off. A register's own assignment comes
// first, then one on the periphery atom, and for P2C the estimated slack window last.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::collect_targeted_paths(std::vector<std::vector<int>>& p2c_dests,
                                                               std::vector<std::vector<int>>& c2p_dests,
                                                               std::vector<P2C_MATRIX>& p2c_matrix_vec,
                                                               std::vector<P2C_MATRIX>& c2p_matrix_vec) {
    // Read once per process; changing the setting after the first call has no effect.
    static const bool estimation_setting = cfg_is_on("fdrgn_p2c_perform_slack_estimation", false);
    // Forgets the nodes claimed by an earlier call; otherwise resolve_top_level_node would refuse
    // them as already visited.
    m_port_gid_to_core_ff.clear();
    if (m_verbose) fdrgn_debug(2, "device size is %d %d\n", m_route_info->get_nx(), m_route_info->get_ny());

    GROUPS p2c_groups;
    GROUPS c2p_groups;
    std::set<std::uint32_t> targeted;
    // Adds a register to the first group with the same requirement and identical control signals,
    // or opens a new group for it.
    const auto join = [this](GROUPS& groups, const P2C_MATRIX& matrix, CDB_ATOM_NODE* reg, int node) {
        for (std::size_t i = 0; i < groups.matrices.size(); ++i) {
            if (groups.matrices[i].requirements_differ(matrix)) continue;
            // Only the newest member is compared. This suffices as long as identity of control
            // signals carries over from one member to the next.
            if (!ffs_have_identical_control_signals(groups.registers[i].back(), reg)) continue;
            groups.nodes[i].insert(node);
            groups.registers[i].push_back(reg);
            return;
        }
        const bool constrained = matrix.fixed_location != std::tuple<int, int, int>(-1, -1, -1) ||
                                 matrix.region_constraint != nullptr;
        // Groups tied to a location or region go to the front, so they are handled before the
        // groups that can go elsewhere. Among themselves the latest comes first. All three vectors
        // take the same position, which keeps their indices aligned.
        const std::size_t at = constrained ? 0 : groups.matrices.size();
        groups.matrices.insert(groups.matrices.begin() + static_cast<long>(at), matrix);
        groups.registers.insert(groups.registers.begin() + static_cast<long>(at), std::vector<CDB_ATOM_NODE*>{reg});
        groups.nodes.insert(groups.nodes.begin() + static_cast<long>(at), std::set<int>{node});
    };
    const auto debug_matrix = [](const P2C_MATRIX& m) {
        return std::make_pair(m.max_delay.to_string(2), m.min_delay.to_string(2));
    };

    const int columns = m_route_info->get_nx();
    const int rows = m_route_info->get_ny();
    for (CDB_ATOM_NODE* reg : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!unplaced_core_ff(reg)) continue;
        // A register that may not be changed and already has a fixed location is no target. It is
        // not added to the targeted set either, so the second pass records its location as
        // occupied.
        if ((!reg->is_modifiable() || FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist(reg)) &&
            fixed_location(reg, nullptr))
            continue;
        P2C_MATRIX matrix = p2c_make_matrix();
        // Set before any assignment is read, because requirements taken from the register, the
        // driver or a slack window must all carry it.
        matrix.instance_key = get_instance_key(reg);
        const bool p2c_side = has_any_assignment(reg, true);
        const bool c2p_side = has_any_assignment(reg, false);
        if (p2c_side && c2p_side) {
            if (m_verbose)
                fdrgn_debug(2, "User sets both p2c and c2p constraints on the same core signal %s, skipping\n",
                            name_of(reg).c_str());
            continue;
        }
        if (c2p_side) have_c2p_assignment(reg, &matrix);
        if (p2c_side) {
            // Delay before wires, the same precedence have_c2p_assignment applies for the other
            // direction.
            if (!have_p2c_delay_assignment(reg, &matrix)) have_p2c_wire_assignment(reg, &matrix);
        }
        if (m_verbose) {
            fdrgn_debug(2, "atom %s\n", name_of(reg).c_str());
            for (const CDB_ATOM_ITERM* iterm : reg->citerms())
                fdrgn_debug(2, "    has iterm: %d\n", static_cast<int>(iterm->get_port_type()));
        }
        std::tuple<int, int, int> fixed;
        // A fixed location settles the matter, so the user's region is looked at only when there
        // is none.
        if (fixed_location(reg, &fixed)) {
            matrix.fixed_location = fixed;
        } else if (const FMAIN_LOCATION_CONSTRAINT* constraint =
                       m_env->get_design()->get_atom_location_constraint(reg->get_id())) {
            const FMAIN_LOCKED_CONSTRAINT* locked = constraint->get_locked_constraint(FMAIN_SOURCE_USER_REGION);
            // Only tells a box of the whole device apart.
            if (locked != nullptr && locked->get_box_count() > 0 &&
                (locked->get_xmax() - locked->get_xmin()) * (locked->get_ymax() - locked->get_ymin()) !=
                    (columns - 1) * (rows - 1)) {
                // Extents are differences of coordinates, so on a 100 by 80 device a box from (0,
                // 0) to (99, 79) gives 99 * 79, equals the device figure and is not kept. The
                // region is copied, so the requirement does not depend on the design's own object.
                matrix.region_constraint = std::make_shared<FMAIN_LOCKED_CONSTRAINT>(*locked);
                if (m_verbose)
                    fdrgn_debug(2, "new_matrix.region_constraint for %s is (%d, %d) to (%d, %d)\n",
                                name_of(reg).c_str(), locked->get_xmin(), locked->get_ymin(), locked->get_xmax(),
                                locked->get_ymax());
            }
        }

        bool accepted = false;
        // A register without an assignment is tried as P2C first and as C2P afterwards; one with a
        // P2C assignment is never tried as C2P.
        bool try_c2p = c2p_side || !p2c_side;
        CDB_ATOM_ITERM* data = reg->get_input_term_by_type(PORT_DATA_IN, 0);
        if ((p2c_side || !c2p_side) && data != nullptr && !data->is_vcc_or_gnd()) {
            CDB_ATOM_OTERM* source = data->get_source();
            if (source == nullptr) {
                if (m_verbose) fdrgn_debug(2, "Core ff %s data in has no driver, skipping\n", name_of(reg).c_str());
                continue;
            }
            CDB_ATOM_NODE* driver = source->get_node();
            if (is_placed(driver)) {
                try_c2p = false;
                // Works on a copy, because the driver's assignment or the window applies to this
                // transfer only.
                P2C_MATRIX requirement = matrix;
                if (!p2c_side) {
                    if (!have_p2c_delay_assignment(driver, &requirement) &&
                        !have_p2c_wire_assignment(driver, &requirement)) {
                        const int kind = get_transfer_optimization_mode(driver, reg);
                        const auto window = m_p2c_grouped_slack_windows.find({id_of(driver), id_of(reg)});
                        // A window alone is not enough: the transfer also needs an optimisation
                        // mode on one of its two ends, or the setting that turns estimation on for
                        // all. Without a window there is nothing to aim for, whatever the mode.
                        if ((kind == KIND_NONE && !estimation_setting) || window == m_p2c_grouped_slack_windows.end()) {
                            if (m_verbose) fdrgn_debug(2, "no acf on either core or periphery, skipping\n");
                            continue;
                        }
                        const int max = window->second.second;
                        const int min = window->second.first;
                        // The guardbands or the slacks themselves can leave the maximum below the
                        // minimum; no route satisfies that, so the transfer is logged and left
                        // out.
                        if (max < min) {
                            fdrgn_debug(2,
                                        "Impossible to meet timing requirement (max: %d; min: %d) for this p2c path:\n",
                                        max, min);
                            fdrgn_debug(2, "From: %s\n", name_of(driver).c_str());
                            fdrgn_debug(2, "To: %s\n", name_of(reg).c_str());
                            continue;
                        }
                        // Keeps only windows that are hard to hit: a maximum of at most 2800 ps,
                        // and either a width of at most 1000 ps or a minimum from 900 to 1300 ps.
                        // So 500 to 1400 is kept for its width and 1000 to 2500 for its minimum,
                        // while 200 to 1500 and 1000 to 2900 are skipped. A mode other than
                        // KIND_P2C_TIMING bypasses this test unless the estimation setting is on.
                        if ((kind == KIND_P2C_TIMING || estimation_setting) &&
                            !(max <= 2800 && (max - min <= 1000 || (min >= 900 && min <= 1300)))) {
                            fdrgn_debug(2,
                                        "Slack window (max:%d, min:%d) is large enough to meet the timing, so skip "
                                        "optimization for this p2c path:\n",
                                        max, min);
                            fdrgn_debug(2, "From: %s\n", name_of(driver).c_str());
                            fdrgn_debug(2, "To: %s\n", name_of(reg).c_str());
                            continue;
                        }
                        requirement.max_delay = BIG_TIME(max, 2);
                        requirement.min_delay = BIG_TIME(min, 2);
                    }
                }
                const int port = get_oterm_port_gid(driver, source, true);
                const int node = resolve_top_level_node(port, true, "p2c");
                if (node == -1) continue;
                // A register between two periphery blocks would be pulled towards both. With the
                // check on, such a register is given up rather than placed for one side only.
                if (m_check_core_ff_constrained_on_both_sides && has_periphery_fanout(reg)) {
                    if (m_verbose)
                        fdrgn_debug(2,
                                    "User set p2c on atom %s, but this atom's output also connect to periphery atom "
                                    "either directly or through one lut, skipping\n",
                                    name_of(reg).c_str());
                    continue;
                }
                m_p2c_ff_status[name_of(reg)] = 0;
                m_p2c_targets.push_back({data, reg, driver});
                int x = -1, y = -1;
                atom_xy(driver, &x, &y);
                const auto texts = debug_matrix(requirement);
                fdrgn_debug(2,
                            "Periphery -> name: %s   x: %d   y: %d       Core -> name: %d:%s        matrix: max_wire "
                            "%d, min_wire %d, max_delay %s, min_delay %s \n",
                            name_of(driver).c_str(), x, y, id_of(reg), name_of(reg).c_str(), requirement.max_wire,
                            requirement.min_wire, texts.first.c_str(), texts.second.c_str());
                join(p2c_groups, requirement, reg, node);
                // Claims the node only after all checks have passed, so a rejected register does
                // not block the node for a later one.
                m_port_gid_to_core_ff[node] = reg;
                // Keeps the register out of the second pass, where its own fixed location would
                // otherwise be listed as occupied and closed to it.
                targeted.insert(reg->get_id());
                if (m_verbose) fdrgn_debug(2, "top level port: %d, source: %s\n", node, name_of(driver).c_str());
                accepted = true;
            }
        }
        if (!accepted && try_c2p) {
            CDB_ATOM_OTERM* out = reg->get_output_term_by_type(PORT_DATA_OUT, 0);
            if (out != nullptr) {
                int counted = 0;
                CDB_ATOM_ITERM* sink = nullptr;
                for (CDB_ATOM_ITERM* fanout : out->fanout(CDB_TRAVERSE::LOCAL)) {
                    if (counted >= 2) break;
                    CDB_ATOM_NODE* node = fanout->get_node();
                    if (!is_placed(node)) continue;
                    // Without an assignment on the register, only sinks that carry one themselves
                    // are counted. A register driving two placed atoms still qualifies when just
                    // one of them is assigned. With an assignment on the register every placed
                    // sink counts, and two of them rule it out.
                    if (!c2p_side && !have_c2p_assignment(node, nullptr)) continue;
                    ++counted;
                    sink = fanout;
                }
                if (counted == 1) {
                    CDB_ATOM_NODE* periphery = sink->get_node();
                    P2C_MATRIX requirement = matrix;
                    // Reads the sink's assignment again, this time into the requirement. The loop
                    // above has already established that it exists, and the metadata of a locking
                    // assignment is written only now. Unlike P2C, no slack window stands in for a
                    // missing assignment.
                    if (!c2p_side && !have_c2p_assignment(periphery, &requirement))
                        internal_error("have_c2p_assignment(dst_node, &new_matrix)", __LINE__);
                    const int port = get_iterm_port_gid(periphery, sink, false);
                    const int node = resolve_top_level_node(port, false, "c2p");
                    if (node == -1) continue;
                    // The mirror image of the P2C check: the register's input must not come from
                    // the periphery, directly or through one combinational atom.
                    if (m_check_core_ff_constrained_on_both_sides && has_periphery_fanin_within_one_lut(reg)) {
                        fdrgn_debug(2,
                                    "User set c2p on atom %d-%s, but this atom's input also connect to periphery "
                                    "atom either directly or through one lut, skipping\n",
                                    id_of(reg), name_of(reg).c_str());
                        continue;
                    }
                    m_c2p_ff_status[name_of(reg)] = 0;
                    m_c2p_targets.push_back({sink, periphery, reg});
                    int x = -1, y = -1;
                    atom_xy(periphery, &x, &y);
                    const auto texts = debug_matrix(requirement);
                    fdrgn_debug(2,
                                "Periphery -> name: %s   x: %d   y: %d       Core -> name: %d:%s        matrix: "
                                "max_wire %d, min_wire %d, max_delay %s, min_delay %s \n",
                                name_of(periphery).c_str(), x, y, id_of(reg), name_of(reg).c_str(),
                                requirement.max_wire, requirement.min_wire, texts.first.c_str(),
                                texts.second.c_str());
                    join(c2p_groups, requirement, reg, node);
                    m_port_gid_to_core_ff[node] = reg;
                    targeted.insert(reg->get_id());
                    if (m_verbose)
                        fdrgn_debug(2, "top level port: %d, source: %s\n", node, name_of(periphery).c_str());
                    accepted = true;
                }
            }
        }
        // Tells the user that an assignment on this register led to no transfer, for example
        // because its data driver is not placed or because it does not have exactly one placed
        // sink.
        if (!accepted && (p2c_side || c2p_side))
            fdrgn_post_msg(fdrgn_fdrgn_p2c_wrong_core_register_msg(name_of(reg)));
    }

    // Locations the solver must leave alone.
    for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!(atom->is_ff() || atom->is_lcell() || atom->is_lutram())) continue;
        if (targeted.count(atom->get_id()) != 0) continue;
        if (CUT_ATOM_UTIL::is_velp_marked_reg_with_place_check(atom, true)) continue;
        std::tuple<int, int, int> fixed;
        if (fixed_location(atom, &fixed)) {
            const int x = std::get<0>(fixed);
            const int y = std::get<1>(fixed);
            // The key leaves out the position within the block, so several atoms can share an
            // entry; the list keeps each of them.
            m_occupied_locations[{x, y}].push_back(atom);
            if (m_verbose)
                fdrgn_debug(2, "adding location to p2c flow solver blacklist - (%d, %d) - (%d-%s, %d)\n", x, y,
                            id_of(atom), name_of(atom).c_str(), std::get<2>(fixed));
            continue;
        }
        const FMAIN_LOCATION_CONSTRAINT* constraint = m_env->get_design()->get_atom_location_constraint(atom->get_id());
        const FMAIN_LOCKED_CONSTRAINT* locked =
            constraint == nullptr ? nullptr : constraint->get_locked_constraint(FMAIN_SOURCE_USER_REGION);
        // A region of one single location pins the atom just as a fixed location does. Larger
        // regions leave the atom room to move and are not recorded.
        if (locked != nullptr && locked->get_box_count() == 1 && locked->get_area() == 1) {
            m_occupied_locations[{locked->x, locked->y}].push_back(atom);
            if (m_verbose)
                fdrgn_debug(2,
                            "node %d-%s has the following 1*1 region constraint (%d, %d), adding to p2c flow solver "
                            "blacklist\n",
                            id_of(atom), name_of(atom).c_str(), locked->x, locked->y);
        }
    }

    int p2c_paths = 0;
    int c2p_paths = 0;
    for (std::size_t i = 0; i < p2c_groups.matrices.size(); ++i) {
        if (i >= p2c_groups.nodes.size()) internal_error("i < p2c_dests_set_vec.size()", __LINE__);
        // The destination lists are appended to, while the matrix vectors are replaced below.
        // Index i means the same group in both only when the caller passes empty lists.
        p2c_dests.emplace_back(p2c_groups.nodes[i].begin(), p2c_groups.nodes[i].end());
        p2c_paths += static_cast<int>(p2c_groups.nodes[i].size());
    }
    for (std::size_t i = 0; i < c2p_groups.matrices.size(); ++i) {
        if (i >= c2p_groups.nodes.size()) internal_error("i < c2p_dests_set_vec.size()", __LINE__);
        c2p_dests.emplace_back(c2p_groups.nodes[i].begin(), c2p_groups.nodes[i].end());
        c2p_paths += static_cast<int>(c2p_groups.nodes[i].size());
    }
    if (p2c_groups.matrices.size() != p2c_groups.registers.size())
        internal_error("p2c_matrix_vec.size() == p2c_ff_with_same_control_signals_2d_vec.size()", __LINE__);
    p2c_matrix_vec = std::move(p2c_groups.matrices);
    c2p_matrix_vec = std::move(c2p_groups.matrices);
    fdrgn_debug(2, "p2c: got %d targeted paths\n", p2c_paths);
    fdrgn_debug(2, "c2p: got %d targeted paths\n", c2p_paths);
    return true;
}

// ---- caches ------------------------------------------------------------------------------

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::is_usable_wire(const DYGR_ROUTE_NODE* node) const {
    // The node must be the one embedded in a DYGR_ROUTE_ELEMENT, since the cast is unchecked. A
    // wire passes when it is not taken, not blacklisted and of an accepted element class; the two
    // cache builders use this as their filter.
    const DYGR_ROUTE_ELEMENT* element = static_cast<const DYGR_ROUTE_ELEMENT*>(node);
    const DEV_GID gid = m_route_info->get_global_id(element->get_node_id());
    if (m_taken_gids.count(static_cast<int>(gid)) != 0) return false;
    if (element->get_element_enum() == 287) return false;
    const DYGR_BLACKLISTING* excluded = m_device->get_dygr_die_info()->get_blacklisting();
    if (excluded != nullptr && excluded->is_blacklisted(gid)) return false;
    const DEV_ELEMENT_DESC* desc = m_device->get_basic_info()->get_element_by_enum(element->get_element_enum());
    const int element_class = desc == nullptr ? -1 : desc->get_int_data(20);
    // 2290 is a bit mask with bits 1, 4, 5, 6, 7 and 11 set. Class 5 gives 2290 >> 5 = 71, which
    // is odd and accepted; class 3 gives 286, even and refused. The range test comes first because
    // a shift by a negative count is undefined, and it also refuses an element without a
    // descriptor.
    return element_class >= 0 && element_class < 12 && ((2290 >> element_class) & 1) != 0;
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::is_searchable_wire(const DYGR_ROUTE_NODE* node) const {
    // A looser test than is_usable_wire: it asks about taken and blacklisted wires but not about
    // the element kind or class.
    const DYGR_ROUTE_ELEMENT* element = static_cast<const DYGR_ROUTE_ELEMENT*>(node);
    const DEV_GID gid = m_route_info->get_global_id(element->get_node_id());
    if (m_taken_gids.count(static_cast<int>(gid)) != 0) return false;
    const DYGR_BLACKLISTING* excluded = m_device->get_dygr_die_info()->get_blacklisting();
    return excluded == nullptr || !excluded->is_blacklisted(gid);
}

namespace {

int wire_class_flag(const DEV_DEVICE* device, const DYGR_ROUTE_ELEMENT* element) {
    const DEV_ELEMENT_DESC* desc = device->get_basic_info()->get_element_by_enum(element->get_element_enum());
    const int element_class = desc == nullptr ? -1 : desc->get_int_data(20);
    // Both flagged classes are also in the mask of is_usable_wire, so each of them can appear in
    // the caches.
    return element_class == 4 || element_class == 5 ? 1 : 0;
}

// One worker's finding for one node. It carries the node index so that the entry can be stored
// later, whatever order the workers finish in.
struct SWITCH_DELAY_RESULT {
    std::vector<std::pair<float, float>> pairs;
    int flag;
    unsigned int gid;
    int index;
};

}  // namespace

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::build_switch_delay_cache() {
    // The cache is built once and reflects the taken wires at that moment. Wires added to
    // m_taken_gids afterwards keep their entries.
    if (m_switch_delay_cache_built) return;
    GEN_PROFILER profiler("FDRGN", "Periphery Core Transfer Optimization - build switch delay cache", INT_MAX,
                          "VPR - Other");
    DYGR_DIE_INFO* die = m_device->get_dygr_die_info();
    const DYGR_ROUTE_INFO* route_info = die->get_route_info();
    const DYGR_ROUTE_GRAPH* graph = route_info->get_route_graph(0);
    if (graph == nullptr) internal_error("dygr_route_graph", __LINE__);
    // Done before the parallel part because is_usable_wire consults the blacklist in every worker.
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);

    std::vector<int> indices;
    {
        GEN_PROFILER move("FDRGN", "Periphery Core Transfer Optimization - build switch delay cache - move to vector",
                          INT_MAX, "VPR - Other");
        // Collects only the indices that have an element, so the workers get a dense range to
        // split and need no null check.
        indices.reserve(graph->get_node_count());
        for (std::uint32_t i = 0; i < graph->get_node_count(); ++i)
            if (graph->get_dygr_route_element(i) != nullptr) indices.push_back(static_cast<int>(i));
    }
    // Workers append here at the same time, which a std::vector would not allow. The resulting
    // order varies from run to run but does not matter, because entries are stored by index.
    tbb::concurrent_vector<SWITCH_DELAY_RESULT> results;
    {
        GEN_PROFILER parallel("FDRGN",
                              "Periphery Core Transfer Optimization - build switch delay cache - parallel part",
                              INT_MAX, "VPR - Other");
        // In other families the usable wires still get an entry with gid and flag, but the list of
        // delays stays empty.
        const bool corvel = m_env->get_base_family_code() == FAMILY_CORVEL;
        PUT_SCOPED_PARALLEL_CLAIM claim(false);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, indices.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t pos = range.begin(); pos != range.end(); ++pos) {
                                  const int i = indices[pos];
                                  const DYGR_ROUTE_ELEMENT* element =
                                      graph->get_dygr_route_element(static_cast<std::uint32_t>(i));
                                  const DYGR_ROUTE_NODE* node = element->get_route_node();
                                  if (!is_usable_wire(node) || element->get_element_enum() == 0) continue;
                                  SWITCH_DELAY_RESULT result;
                                  result.gid = route_info->get_global_id(static_cast<std::uint32_t>(i));
                                  if (corvel) {
                                      std::vector<FDI_DELAY> records;
                                      m_default_timing_model->get_switch_delays(result.gid, &records);
                                      // Each record shrinks to a pair of smallest and largest
                                      // delay: the lower of values 2 and 3, and the higher of
                                      // values 0 and 1.
                                      for (const FDI_DELAY& record : records)
                                          result.pairs.emplace_back(
                                              std::min(record.values[2], record.values[3]),
                                              std::max(record.values[0], record.values[1]));
                                  }
                                  result.flag = wire_class_flag(m_device, element);
                                  result.index = i;
                                  results.push_back(std::move(result));
                              }
                          });
    }
    // Swapping with an empty vector gives the memory back at once; clear would keep the capacity.
    std::vector<int>().swap(indices);
    // The cache is filled by one thread after the workers are done, so the map itself needs no
    // locking.
    for (SWITCH_DELAY_RESULT& result : results)
        m_switch_delay_cache[result.index] = SWITCH_DELAY_ENTRY(result.gid, result.flag, std::move(result.pairs));
    results.clear();
    // Set last, so a build that is cut short by an exception is not mistaken for a finished one.
    m_switch_delay_cache_built = true;
}

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::build_usable_wire_weight_cache() {
    GEN_PROFILER profiler("FDRGN", "Periphery Core Transfer Optimization - build usable wire weight cache", INT_MAX,
                          "VPR - Other");
    DYGR_DIE_INFO* die = m_device->get_dygr_die_info();
    const DYGR_ROUTE_GRAPH* graph = die->get_route_info()->get_route_graph(0);
    if (graph == nullptr) internal_error("dygr_route_graph", __LINE__);
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    // Stores a weight of 0 or 1 for each usable wire, in a serial pass without delays. A missing
    // key means the wire is not usable, which differs from a stored 0, so a lookup must not create
    // entries.
    for (std::uint32_t i = 0; i < graph->get_node_count(); ++i) {
        const DYGR_ROUTE_ELEMENT* element = graph->get_dygr_route_element(i);
        if (element == nullptr || !is_usable_wire(element->get_route_node())) continue;
        // There is no built flag here: a second call overwrites the weights but leaves entries of
        // wires that have since been taken.
        m_usable_wire_weight_cache[static_cast<int>(i)] = wire_class_flag(m_device, element);
    }
}
