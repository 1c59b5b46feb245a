/*
 * Merges pairs of compatible MAC atoms into shared DSP locations, guided by the grid location
 * known for each atom. The constructor counts the DSP locations and builds a grid model of them.
 * do_transformation then gathers and groups the atoms, pairs neighbours within a column, places
 * the pairs on the model, checks it against the capacities, spreads pairs while locations remain,
 * and has the family utility rewrite those still sharing. Groups, pairs and cells hold indices
 * into m_mac_atom_info, so that vector must not be reordered or shrunk once collected.
 */
#include "fitter/fdrgn/fdrgn_mac_merge_physical_op.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_mac_merge_shared.h"
#include "fitter/fdrgn/fdrgn_mac_merge_util_br.h"
#include "fitter/fdrgn/fdrgn_mac_merge_util_cv.h"
#include "fitter/fdrgn/fdrgn_mac_merge_util_dk.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/ktl_bbox_list_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/base/stl.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_ops.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_mac_merge_physical_op";
// Cascade inputs a DSP chain runs through, in the order they are tried.
constexpr std::uint32_t CHAIN_INPUTS[] = {244, 543, 2};

using BOX = KTL::BBOX<2, int>;

// Does not return, and the callers count on that: they test a pointer or an index with it and then
// use the value without a further check.
[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

int points_of(const BOX& box) { return static_cast<int>(box.area()); }

}  // namespace

// ---- construction ----------------------------------------------------------------------------

FDRGN_MAC_MERGE_PHYSICAL_OP::FDRGN_MAC_MERGE_PHYSICAL_OP(FITCC_ENV* env) : m_env(env) {
    if (m_env == nullptr) fail("m_env != nullptr", __LINE__);
    m_dsp_height = 1;
    m_num_chains = 0;
    m_merge_enabled = merge_enabled();
    // With merging disabled the design, the die info, the merge utility and the floorplan are not
    // set up at all. do_transformation tests the same flag before it touches them.
    if (!m_merge_enabled) return;
    m_max_dsps_to_list_in_errors = cfg_get_int_value("fdrgn_max_dsps_to_list_in_errors", 10);
    // The default of -1 lies below any possible distance, so spread_overlap_macs then tries to
    // separate even two MACs at the same point. With 5, pairs up to 5 grid steps apart stay
    // together. A value of 0 or more also turns spreading on when merging for density is set.
    m_distance_threshold = cfg_get_int_value("fdrgn_physical_merge_distance_threshold", -1);

    m_design = m_env->get_design();
    if (m_design == nullptr) fail("m_design != nullptr", __LINE__);
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    m_die_info = device != nullptr ? device->get_die_info() : nullptr;
    if (m_die_info == nullptr) fail("m_die_info != nullptr", __LINE__);
    DYGR_DIE_INFO* dygr = m_die_info->get_dygr_die_info();
    m_place_info = dygr != nullptr ? dygr->get_place_info() : nullptr;
    if (m_place_info == nullptr) fail("m_place_info != nullptr", __LINE__);
    // Stands in as the size of the area open to an atom without a constraint box when the
    // proposals are sorted.
    m_num_grid_locations = m_place_info->get_nx() * m_place_info->get_ny();

    m_dsp_element = DEV_ELEMENT_DSP;
    // The family decides the pairing rules: m_mac_util says which atoms may share a location,
    // gives their mode and rewrites them. A family without a utility ends in an internal error,
    // since the later steps call it without a null check.
    switch (m_env->get_base_family_code()) {
        case 15:
        case 50:
            m_mac_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_CV>(m_env);
            break;
        case 28:
            m_mac_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_DK>(m_env);
            break;
        case 48:
            m_mac_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_BR>(m_env);
            break;
        default:
            fail("unsupported family", __LINE__);
    }
    m_num_cols = m_place_info->get_nx();
    m_num_rows = m_place_info->get_ny();
    m_debug = cfg_is_on("fdrgn_mac_merge_debug", false);
    m_debug_verbose = cfg_is_on("fdrgn_mac_merge_debug_verbose", false);
    if (m_debug_verbose) {
        fdrgn_debug(2, "m_num_cols=%d\n", m_num_cols);
        fdrgn_debug(2, "m_num_rows=%d\n", m_num_rows);
    }

    // This has to come before the floorplan is built, because the column boxes are sized with
    // m_dsp_height. The location count later limits how many locations may be occupied, and the
    // virtual count limits the sum of the usage estimates.
    const FDRGN_DSP_LOCATION_COUNTS counts =
        fdrgn_mac_merge_count_dsp_locations(device->get_basic_info(), m_die_info, m_dsp_element);
    m_num_dsp_locations = counts.locations;
    m_num_virtual_dsps = counts.virtual_dsps;
    m_dsp_height = counts.height;
    alloc_2d_array_of_dsp_floorplan();
}

FDRGN_MAC_MERGE_PHYSICAL_OP::~FDRGN_MAC_MERGE_PHYSICAL_OP() {
    m_merging_pairs.clear();
    m_mac_atom_info.clear();
    m_compatible_groups.clear();
    m_pwb_dsp_bboxes.clear();
    m_dsp_column_bboxes.clear();
    m_dsp_floorplan.clear();
    m_mac_util.reset();
}

bool FDRGN_MAC_MERGE_PHYSICAL_OP::merge_enabled() {
    return !cfg_is_on("fdrgn_force_disable_physical_mac_merge", false);
}

// Builds one entry per grid column, in order, so that m_dsp_floorplan[x] is column x. A column
// without DSP locations gets an empty vector, which the other methods take as the sign to pass it
// over. A DSP column gets a cell for every row, but only its DSP rows are marked. On the way
// m_dsp_column_bboxes receives one box per unbroken run of locations.
void FDRGN_MAC_MERGE_PHYSICAL_OP::alloc_2d_array_of_dsp_floorplan() {
    if (!((m_num_rows > 0) && (m_num_cols > 0))) fail("(m_num_rows > 0) && (m_num_cols > 0)", __LINE__);
    m_dsp_floorplan.reserve(static_cast<std::size_t>(m_num_cols));
    FITCC_DEVICE* device = m_env->get_device();
    auto is_dsp = [&](int x, int y) {
        return device != nullptr && device->get_physical_location_type(x, y, 0) == m_dsp_element;
    };
    for (int i = 0; i < m_num_cols; ++i) {
        bool any = false;
        for (int y = 0; y < m_num_rows && !any; ++y) any = is_dsp(i, y);
        if (!any) {
            m_dsp_floorplan.emplace_back();
            continue;
        }
        m_dsp_floorplan.emplace_back(static_cast<std::size_t>(m_num_rows));
        if (m_dsp_floorplan.size() != static_cast<std::size_t>(i + 1)) fail("m_dsp_floorplan.size() == (i + 1)", __LINE__);
        std::vector<FDRGN_MAC_MERGE_FLOORPLAN_CELL>& column = m_dsp_floorplan.back();
        BOX run;
        for (int y = 0; y < m_num_rows; ++y) {
            if (!is_dsp(i, y)) continue;
            if (column.size() != static_cast<std::size_t>(m_num_rows))
                fail("m_dsp_floorplan[i].size() == m_num_rows", __LINE__);
            column[static_cast<std::size_t>(y)].is_dsp_location = true;
            // A run grows while the next location starts on the row right after its last one. With
            // a height of 2 and locations at rows 4, 6 and 10, the run goes from 4-5 to 4-7; row
            // 10 is not 8, so 4-7 is stored and a new run 10-11 begins.
            if (!run.is_valid()) {
                run = BOX(i, y, i, y + m_dsp_height - 1);
            } else if (y == run.max_point().at(1) + 1) {
                run = BOX(i, run.min_point().at(1), i, y + m_dsp_height - 1);
            } else {
                m_dsp_column_bboxes.push_back(run);
                run = BOX(i, y, i, y + m_dsp_height - 1);
            }
        }
        // The last run of a column has no later location to trigger the store inside the loop.
        if (run.is_valid()) m_dsp_column_bboxes.push_back(run);
    }
}

// Searches outward from x one step at a time and looks left before right, so a tie goes to the
// lower column: from 10, with DSP columns 7 and 13, the result is 7.
int FDRGN_MAC_MERGE_PHYSICAL_OP::find_closest_dsp_column(int x) {
    for (int d = 0;; ++d) {
        for (const int c : {x - d, x + d}) {
            if (c < 0 || c >= m_num_cols) continue;
            if (!m_dsp_floorplan[static_cast<std::size_t>(c)].empty()) return c;
        }
        // The search gives up only when both sides are off the grid, so an x outside it still
        // finds a column: from -1 the right side reaches column 0 at d = 1.
        if (x - d < 0 && x + d >= m_num_cols) fail("Could not find closest dsp column", __LINE__);
    }
}

// ---- the run ---------------------------------------------------------------------------------

bool FDRGN_MAC_MERGE_PHYSICAL_OP::do_transformation() {
    GEN_PROFILER profiler("FDRGN", "Physical DSP merging op: main", INT_MAX);
    if (!m_merge_enabled) {
        fdrgn_debug(2, "Physical DSP merging disabled\n");
        return true;
    }
    fdrgn_debug(2, "FDRGN_MAC_MERGE_PHYSICAL: Performing Physical MAC Merging.\n");
    CUT_ATOM_DUMPER dumper(m_env->get_chip_db_entry());
    if (m_debug) dumper.dump_current_atom_netlist(fio_get_unc_full_path("fdrgn_physical_mac_pre_merge.echo"), true);
    int num_dsps_used = 0;
    // Having nothing to place on counts as success. Going on could reach find_closest_dsp_column
    // with no DSP column in the grid, which is an internal error.
    if (m_num_dsp_locations == 0) return true;

    const bool gathered = gather_mac_info();
    if (m_mac_atom_info.empty()) {
        fdrgn_debug(2, "No MAC atom. Skipping physical DSP merging.\n");
        return true;
    }
    // Each step needs the one before it: the pairs come from the sorted groups, the placement from
    // the pairs, and the check from the filled cells. The chain stops at the first failure, so
    // perform_merges is not reached when the MACs do not fit.
    bool good = gathered && make_mergeable_pairs() && trial_placement() && check_floorplan(num_dsps_used);
    // Spreading continues from the count that check_floorplan left in num_dsps_used. It is left
    // out only when merging for density is on and no distance threshold is set.
    if (!cfg_is_on("fdrgn_mac_merge_for_density", false) || m_distance_threshold >= 0)
        good = good && spread_overlap_macs(num_dsps_used);
    // Dumped before perform_merges, so the files show the model while its atoms have not yet been
    // handed to the merge utility.
    if (m_debug) dump_debug_info_to_file();
    const bool result = good && perform_merges();
    fdrgn_debug(2, "FDRGN_MAC_PHYSICAL_MERGE: Using %d DSP blocks whereas the total number of DSPs coming in is %d.\n",
                num_dsps_used, static_cast<int>(m_mac_atom_info.size()));
    if (m_debug) dumper.dump_current_atom_netlist(fio_get_unc_full_path("fdrgn_physical_mac_post_merge.echo"), true);
    if (m_debug_verbose) fdrgn_debug(2, "Whole operation is %d\n", result ? 1 : 0);
    // This check only reports: a failure goes to the debug output and the result stays true.
    if (result && !cfg_is_on("fdrgn_mac_location_check_skip", false)) {
        FITCC_MAC_LOCATION_CHECK check(m_env, "physical");
        if (!check.work(true)) fdrgn_debug(2, "MAC_LOCATION_CHECK after Physical DSP Merging failed\n");
    }
    return result;
}

// ---- gathering -------------------------------------------------------------------------------

bool FDRGN_MAC_MERGE_PHYSICAL_OP::gather_mac_info() {
    KTL_HASH_LITE<int, int> atom_id_to_index(60);
    std::set<int> pwb_ids;
    // The order is fixed by what each step reads. The regions in use are known only after
    // collection, the chains need the map from atom id to index, and sorting needs the groups.
    return collect_mac_atoms(atom_id_to_index, pwb_ids) && collect_floating_pwb_bboxes(pwb_ids) &&
           collect_chain_info(atom_id_to_index) && group_compatible_nodes() && sort_groups_by_column();
}

// Makes one node for each MAC or other DSP atom. The map lets collect_chain_info get from an atom
// met in the netlist back to its node, and pwb_ids holds each region once, however many atoms name
// it.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::collect_mac_atoms(KTL_HASH_LITE<int, int>& atom_id_to_index, std::set<int>& pwb_ids) {
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_mac() && !atom->is_other_dsp()) continue;
        const int mac_node_vector_index = static_cast<int>(m_mac_atom_info.size());
        FDRGN_MAC_MERGE_NODE new_mac_node;
        new_mac_node.index = mac_node_vector_index;
        new_mac_node.atom = atom;
        int x = -1, y = -1;
        if (atom->get_eplace_location(x, y)) {
            // Only x is snapped to a DSP column; y stays as given. With DSP columns at 10 and 20,
            // atoms at x = 9 and x = 11 both count as column 10 and can be paired with each other.
            new_mac_node.apl_x = find_closest_dsp_column(x);
            new_mac_node.apl_y = y;
            if (!(new_mac_node.apl_y < m_num_rows && new_mac_node.apl_y >= 0))
                fail("new_mac_node.apl_y < m_num_rows && new_mac_node.apl_y >= 0", __LINE__);
            if (!(new_mac_node.apl_x < m_num_cols && new_mac_node.apl_x >= 0))
                fail("new_mac_node.apl_x < m_num_cols && new_mac_node.apl_x >= 0", __LINE__);
        }
        new_mac_node.mode = m_mac_util->get_mergeable_mode_of_atom(atom);
        if (const FMAIN_LOCATION_CONSTRAINT* c = m_design->get_atom_location_constraint(atom->get_id())) {
            if (c->has_locked_constraint(FMAIN_SOURCE_SELECT_ANY_USER)) {
                const FMAIN_LOCKED_CONSTRAINT* box = c->get_locked_constraint(FMAIN_SOURCE_SELECT_USER_BOX);
                // An exactly given location becomes a box of a single point, so is_legal accepts
                // that one location alone. An atom without a user constraint keeps an invalid box,
                // which the later steps read as unconstrained.
                new_mac_node.location_constraint =
                    box->is_specified_exactly() ? BOX(box->x, box->y, box->x, box->y)
                                                : BOX(box->get_xmin(), box->get_ymin(), box->get_xmax(), box->get_ymax());
            }
            if (c->has_plotwall()) {
                new_mac_node.pwb_id = c->get_plotwall_id();
                pwb_ids.insert(new_mac_node.pwb_id);
            }
        }
        m_mac_atom_info.push_back(new_mac_node);
        if (m_mac_atom_info.size() != static_cast<std::size_t>(mac_node_vector_index + 1))
            fail("m_mac_atom_info.size() == (mac_node_vector_index + 1)", __LINE__);
        atom_id_to_index[static_cast<int>(atom->get_id())] = mac_node_vector_index;
    }
    return true;
}

// Numbers the chains by walking upstream from each MAC with a driven cascade input that has no
// number yet. A later walk overwrites the numbers it passes: in a chain A to B to C with B
// collected first, B and A get 0, then the walk from C gives all three the number 1. Number 0 is
// left without members, so m_num_chains is the count of numbers given out, not of chains.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::collect_chain_info(KTL_HASH_LITE<int, int>& atom_id_to_index) {
    int n = 0;
    auto driven = [](const CDB_ATOM_ITERM* term) {
        return term != nullptr && term->is_connected() && !term->is_vcc_or_gnd();
    };
    for (FDRGN_MAC_MERGE_NODE& node : m_mac_atom_info) {
        if (node.chain_id != -1) continue;
        int chain_port = -1;
        for (std::uint32_t port : CHAIN_INPUTS)
            if (driven(node.atom->get_input_term_by_type(port, 0))) {
                chain_port = static_cast<int>(port);
                break;
            }
        // A MAC without a driven cascade input starts no walk. If it heads a chain, it gets its
        // number from the walk of a MAC further down.
        if (chain_port < 0) continue;
        // Upstream along the cascade port. The walk ends at an atom already
        // met (a loop) and at one that was not collected (a cascade port
        // driven by logic), which is then no part of the chain.
        std::set<int> upstream;
        const CDB_ATOM_ITERM* term = node.atom->get_input_term_by_type(static_cast<std::uint32_t>(chain_port), 0);
        while (driven(term)) {
            const CDB_ATOM_OTERM* source = term->get_source(CDB_TRAVERSE::FLATTEN);
            CDB_ATOM_NODE* curr_mac_atom = source != nullptr ? source->get_node() : nullptr;
            if (curr_mac_atom == nullptr) fail("curr_mac_atom", __LINE__);
            const int id = static_cast<int>(curr_mac_atom->get_id());
            if (upstream.count(id) != 0 || atom_id_to_index.find(id) == atom_id_to_index.end()) break;
            upstream.insert(id);
            term = curr_mac_atom->get_input_term_by_type(static_cast<std::uint32_t>(chain_port), 0);
        }
        for (int id : upstream) m_mac_atom_info[static_cast<std::size_t>(atom_id_to_index.at(id))].chain_id = n;
        // The walk starts at the source above this node, so the node needs its number set here. A
        // MAC whose cascade input comes from an atom that was not collected thus forms a chain of
        // one.
        node.chain_id = n;
        ++n;
    }
    m_num_chains = n;
    return true;
}

// Gives every node a group. The first node without one opens a new group and takes in each later
// free node that is compatible with it. Later members are compared with that opener only, so two
// of them may still not fit each other; find_placement_for_given_pair therefore tests the two
// again.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::group_compatible_nodes() {
    int g = 0;
    for (std::size_t i = 0; i < m_mac_atom_info.size(); ++i) {
        FDRGN_MAC_MERGE_NODE& first = m_mac_atom_info[i];
        if (first.compatible_group != -1) continue;
        first.compatible_group = g;
        std::vector<int> group = {static_cast<int>(i)};
        // An other-DSP atom that opens a group takes no partners, so the pairing step proposes it
        // as a single.
        if (!first.atom->is_other_dsp()) {
            for (std::size_t j = i + 1; j < m_mac_atom_info.size(); ++j) {
                FDRGN_MAC_MERGE_NODE& other = m_mac_atom_info[j];
                if (other.compatible_group != -1 || !compatible(first, other)) continue;
                // An atom without a box can follow the other one anywhere, so only two valid boxes
                // that do not meet keep the atoms in separate groups.
                if (!first.location_constraint.is_valid() || !other.location_constraint.is_valid() ||
                    has_bbox_overlap(first.location_constraint, other.location_constraint)) {
                    other.compatible_group = g;
                    group.push_back(static_cast<int>(j));
                }
            }
        }
        ++g;
        m_compatible_groups.push_back(std::move(group));
    }
    return true;
}

// The two lists run in parallel: the mode at each position belongs to the atom at the same
// position.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::compatible(const FDRGN_MAC_MERGE_NODE& a, const FDRGN_MAC_MERGE_NODE& b) const {
    const std::vector<CDB_ATOM_NODE*> atoms = {a.atom, b.atom};
    const std::vector<int> modes = {a.mode, b.mode};
    return m_mac_util->can_merge_mac_atoms(&atoms, &modes);
}

// Ordering by column and then by row does two jobs for make_mergeable_pairs: each column becomes
// one unbroken stretch of the group that can be cut out, and atoms in near rows become neighbours,
// which is how they end up paired.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::sort_groups_by_column() {
    for (std::vector<int>& group : m_compatible_groups) {
        // Stable, so that atoms at one position keep their collection order
        // whatever the standard library.
        std::stable_sort(group.begin(), group.end(), [&](int a, int b) {
            const FDRGN_MAC_MERGE_NODE& na = m_mac_atom_info[static_cast<std::size_t>(a)];
            const FDRGN_MAC_MERGE_NODE& nb = m_mac_atom_info[static_cast<std::size_t>(b)];
            return na.apl_x != nb.apl_x ? na.apl_x < nb.apl_x : na.apl_y < nb.apl_y;
        });
        if (m_debug)
            for (int i : group) {
                const FDRGN_MAC_MERGE_NODE& n = m_mac_atom_info[static_cast<std::size_t>(i)];
                fdrgn_debug(2, "Column %d: mac %u has x = %d, y = %d.\n", n.apl_x, n.atom->get_id(), n.apl_x, n.apl_y);
            }
    }
    return true;
}

// ---- proposals -------------------------------------------------------------------------------

bool FDRGN_MAC_MERGE_PHYSICAL_OP::make_mergeable_pairs() {
    // Pairs are proposed only inside a stretch of equal apl_x within one group. Sharing across
    // columns or groups can still arise later, when a single MAC is placed beside another one.
    for (const std::vector<int>& group : m_compatible_groups) {
        for (std::size_t start = 0; start < group.size();) {
            const int x = m_mac_atom_info[static_cast<std::size_t>(group[start])].apl_x;
            if (m_debug_verbose) fdrgn_debug(2, "Make mergeable pairs: column: %d\n", x);
            std::vector<int> dsp_column_to_pair;
            std::size_t end = start;
            for (; end < group.size() && m_mac_atom_info[static_cast<std::size_t>(group[end])].apl_x == x; ++end) {
                dsp_column_to_pair.push_back(group[end]);
                if (m_debug_verbose)
                    fdrgn_debug(2, "Adding mac %u to column %d\n",
                                m_mac_atom_info[static_cast<std::size_t>(group[end])].atom->get_id(), x);
            }
            // The stretch holds at least the atom at start, since x was read from it. So end has
            // moved on, the list below is not empty and the outer loop makes progress.
            start = end;
            if (dsp_column_to_pair.empty()) fail("!dsp_column_to_pair.empty()", __LINE__);
            if (m_debug_verbose) fdrgn_debug(2, "About to pair within column %d\n", x);
            int index_to_skip = -1;
            // An odd stretch leaves one MAC over, and find_index_to_skip chooses it. For an even
            // stretch the index stays -1, which matches no position.
            if (dsp_column_to_pair.size() % 2 == 1) {
                if (m_debug_verbose) fdrgn_debug(2, "Odd number of macs\n");
                index_to_skip = find_index_to_skip(dsp_column_to_pair);
                if (m_debug_verbose)
                    fdrgn_debug(2, "Skipping mac %u\n",
                                m_mac_atom_info[static_cast<std::size_t>(
                                                    dsp_column_to_pair[static_cast<std::size_t>(index_to_skip)])]
                                    .atom->get_id());
            } else if (m_debug_verbose) {
                fdrgn_debug(2, "Even number of macs\n");
            }
            pair_within_column_even_odd_macs(dsp_column_to_pair, index_to_skip);
        }
    }
    sort_merging_pairs();
    if (m_debug_verbose)
        for (const FDRGN_MAC_MERGE_INDEX_PAIR& p : m_merging_pairs) {
            const unsigned first = m_mac_atom_info[static_cast<std::size_t>(p.first)].atom->get_id();
            if (p.second < 0)
                fdrgn_debug(2, "Pair: mac %u | mac None\n", first);
            else
                fdrgn_debug(2, "Pair: mac %u | mac %u\n", first,
                            m_mac_atom_info[static_cast<std::size_t>(p.second)].atom->get_id());
        }
    return true;
}

// Pairs neighbours from the front and stores the skipped position as a single, marked by a second
// index of -1. Five atoms with position 2 skipped give (0,1), (2,-1) and (3,4). The caller must
// pass the atoms sorted by row, or the pairs are not close ones.
void FDRGN_MAC_MERGE_PHYSICAL_OP::pair_within_column_even_odd_macs(const std::vector<int>& dsp_column,
                                                                   int index_to_skip) {
    const int n = static_cast<int>(dsp_column.size());
    for (int i = 0; i < n;) {
        if (i == index_to_skip) {
            m_merging_pairs.push_back({dsp_column[static_cast<std::size_t>(i)], -1});
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            // Only reached when the member left single is not an even
            // position: it then stays single.
            m_merging_pairs.push_back({dsp_column[static_cast<std::size_t>(i)], -1});
            break;
        }
        const int a = dsp_column[static_cast<std::size_t>(i)], b = dsp_column[static_cast<std::size_t>(i + 1)];
        m_merging_pairs.push_back({a, b});
        if (m_debug_verbose)
            fdrgn_debug(2, "Pairing mac %u and mac %u\n", m_mac_atom_info[static_cast<std::size_t>(a)].atom->get_id(),
                        m_mac_atom_info[static_cast<std::size_t>(b)].atom->get_id());
        i += 2;
    }
}

void FDRGN_MAC_MERGE_PHYSICAL_OP::pair_within_column(const std::vector<int>& dsp_column) {
    int index_to_skip = -1;
    if (dsp_column.size() % 2 == 1) {
        if (m_debug_verbose) fdrgn_debug(2, "Odd number of macs\n");
        index_to_skip = find_index_to_skip(dsp_column);
        if (m_debug_verbose)
            fdrgn_debug(2, "Skipping mac %u\n",
                        m_mac_atom_info[static_cast<std::size_t>(dsp_column[static_cast<std::size_t>(index_to_skip)])]
                            .atom->get_id());
    } else if (m_debug_verbose) {
        fdrgn_debug(2, "Even number of macs\n");
    }
    pair_within_column_even_odd_macs(dsp_column, index_to_skip);
}

// Chooses the position to leave single so that the widest row distance within a remaining pair is
// as small as possible. For rows 1, 10 and 11, leaving out position 0 pairs 10 with 11 at distance
// 1, while leaving out position 2 pairs 1 with 10 at distance 9, so 0 is returned.
int FDRGN_MAC_MERGE_PHYSICAL_OP::find_index_to_skip(const std::vector<int>& dsp_column) {
    if (dsp_column.size() % 2 != 1) fail("dsp_column.size() % 2 == 1", __LINE__);
    const int n = static_cast<int>(dsp_column.size());
    // Only even positions are candidates, because an odd one would leave an odd number of atoms on
    // each side of it. Five atoms give three candidates: 0, 2 and 4.
    const int candidates = (n - 1) / 2 + 1;
    auto distance = [&](int p, int q) {
        const int mac_index = dsp_column[static_cast<std::size_t>(p)];
        const int next_mac_index = dsp_column[static_cast<std::size_t>(q)];
        if (!(mac_index >= 0)) fail("mac_index >= 0", __LINE__);
        if (!(next_mac_index >= 0)) fail("next_mac_index >= 0", __LINE__);
        return std::abs(m_mac_atom_info[static_cast<std::size_t>(mac_index)].apl_y -
                        m_mac_atom_info[static_cast<std::size_t>(next_mac_index)].apl_y);
    };
    // before[k]: the widest pair before position 2k; after[k]: after it.
    std::vector<int> before(static_cast<std::size_t>(candidates), 0), after(static_cast<std::size_t>(candidates), 0);
    // Leaving out position 2k keeps the pairs (0,1), (2,3) and so on in front of it, while those
    // behind it start at (2k+1, 2k+2). Running maxima from both ends give the cost of each
    // candidate without pairing the column again for each one.
    for (int k = 1; k < candidates; ++k)
        before[static_cast<std::size_t>(k)] =
            std::max(before[static_cast<std::size_t>(k - 1)], distance(2 * k - 2, 2 * k - 1));
    for (int k = candidates - 2; k >= 0; --k)
        after[static_cast<std::size_t>(k)] =
            std::max(after[static_cast<std::size_t>(k + 1)], distance(2 * k + 2, 2 * k + 1));
    int best = 0;
    int best_value = INT_MAX;
    for (int k = 0; k < candidates; ++k) {
        const int value = std::max(before[static_cast<std::size_t>(k)], after[static_cast<std::size_t>(k)]);
        // The strict comparison keeps the lowest position when several cost the same.
        if (value < best_value) {
            best_value = value;
            best = k;
        }
    }
    return 2 * best;
}

// Puts the proposals with the smallest area to choose from first. trial_placement takes them in
// this order, so a tightly constrained pair gets its location before freer ones can fill it. Equal
// sizes are ordered by the mode of the first member.
void FDRGN_MAC_MERGE_PHYSICAL_OP::sort_merging_pairs() {
    // Stable, so that proposals equal in size and mode keep their order
    // whatever the standard library. The size is computed at each
    // comparison.
    std::stable_sort(m_merging_pairs.begin(), m_merging_pairs.end(),
                     [&](const FDRGN_MAC_MERGE_INDEX_PAIR& a, const FDRGN_MAC_MERGE_INDEX_PAIR& b) {
                         const int size_a = sort_merging_pairs_helper_get_size(a);
                         const int size_b = sort_merging_pairs_helper_get_size(b);
                         if (size_a != size_b) return size_a < size_b;
                         return m_mac_atom_info[static_cast<std::size_t>(a.first)].mode <
                                m_mac_atom_info[static_cast<std::size_t>(b.first)].mode;
                     });
}

// Estimates how much of the grid is open to a proposal. The value is used only for ordering, so it
// need not be an exact count of legal locations; regions and DSP columns play no part in it.
int FDRGN_MAC_MERGE_PHYSICAL_OP::sort_merging_pairs_helper_get_size(const FDRGN_MAC_MERGE_INDEX_PAIR& pair) {
    if (pair.first < 0) {
        fdrgn_debug(2, "Something is wrong: first one in pair should always be valid\n");
        return 0;
    }
    const FDRGN_MAC_MERGE_NODE& first = m_mac_atom_info[static_cast<std::size_t>(pair.first)];
    const BOX& a = first.location_constraint;
    if (pair.second < 0) {
        const int size = a.is_valid() ? points_of(a) : m_num_grid_locations;
        if (m_debug_verbose) fdrgn_debug(2, "Merging size: MAC %u. Single mac: size=%d\n", first.atom->get_id(), size);
        return size;
    }
    const FDRGN_MAC_MERGE_NODE& second = m_mac_atom_info[static_cast<std::size_t>(pair.second)];
    const BOX& b = second.location_constraint;
    if (m_debug_verbose) fdrgn_debug(2, "Merging size: MAC %u and %u\n", first.atom->get_id(), second.atom->get_id());
    int size = 0;
    if (a.is_valid() && b.is_valid() && has_bbox_overlap(a, b)) {
        const BOX i = a.intersect(b);
        const int bx = b.max_point().at(0) - b.min_point().at(0), by = b.max_point().at(1) - b.min_point().at(1);
        const int ix = i.max_point().at(0) - i.min_point().at(0), iy = i.max_point().at(1) - i.min_point().at(1);
        // A second box one column wide or one row high leaves no ratio
        // (0 / 0): the pair then weighs its intersection's points.
        double ratio = 0.0;
        if (bx == 0 || by == 0) {
            size = points_of(i);
        } else {
            // Both products use max minus min, not the number of columns or rows. For boxes
            // (0,0)-(4,4) and (2,2)-(6,6) the intersection is (2,2)-(4,4), so the ratio is 2*2 /
            // (4*4) = 0.25, and a quarter of the second box's points, rounded down, is the size.
            ratio = static_cast<double>(ix * iy) / static_cast<double>(bx * by);
            size = static_cast<int>(ratio * points_of(b));
        }
        if (m_debug_verbose) fdrgn_debug(2, "Overlap: size=%d, bbox2 points=%d, ratio=%lf\n", size, points_of(b), ratio);
        return size;
    }
    // If both boxes are valid here they do not meet. Such a pair is placed as two singles later,
    // so the smaller box decides how early it is handled. With one valid box, that box limits the
    // pair, and with none the whole grid counts.
    if (a.is_valid() && b.is_valid())
        size = std::min(points_of(a), points_of(b));
    else if (a.is_valid())
        size = points_of(a);
    else if (b.is_valid())
        size = points_of(b);
    else
        size = m_num_grid_locations;
    if (m_debug_verbose) fdrgn_debug(2, "No Overlap: size=%d\n", size);
    return size;
}

// ---- trial placement -------------------------------------------------------------------------

bool FDRGN_MAC_MERGE_PHYSICAL_OP::trial_placement() {
    bool all = true;
    // The loop goes on after a failure, so the later proposals still get their chance and the
    // message lists what is left over from the whole run.
    for (const FDRGN_MAC_MERGE_INDEX_PAIR& pair : m_merging_pairs) {
        const bool placed = pair.second >= 0
                                ? find_placement_for_given_pair(pair)
                                : find_placement_for_given_mac(m_mac_atom_info[static_cast<std::size_t>(pair.first)], false);
        all = all && placed;
    }
    if (!all) print_user_nofit_message();
    return all;
}

// Tries to put both MACs in one free location, first in the column nearest to the first MAC and
// then in any DSP column. If they may not share or no such location is found, each one is placed
// by itself.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::find_placement_for_given_pair(const FDRGN_MAC_MERGE_INDEX_PAIR& pair) {
    const FDRGN_MAC_MERGE_NODE& p = m_mac_atom_info[static_cast<std::size_t>(pair.first)];
    const FDRGN_MAC_MERGE_NODE& q = m_mac_atom_info[static_cast<std::size_t>(pair.second)];
    const int column = find_closest_dsp_column(p.apl_x);
    const bool disjoint = p.location_constraint.is_valid() && q.location_constraint.is_valid() &&
                          !has_bbox_overlap(p.location_constraint, q.location_constraint);
    // Coming from one group is not enough, because each member was compared with the group's first
    // atom only. Two members may be incompatible with each other or have boxes that do not meet.
    if (compatible(p, q) && !disjoint &&
        (find_placement_in_column(column, pair, false) || find_placement_without_apl_info(pair, false)))
        return true;
    // Placed one by one and without the exclusive flag, either MAC may still join another
    // compatible one. If the first finds no location the second is not tried, and both then count
    // as unplaced.
    return find_placement_for_given_mac(p, false) && find_placement_for_given_mac(q, false);
}

// Places one MAC, in its own column if possible and otherwise in the first DSP column from the
// left with a legal location. With exclusive set only a wholly free location will do, which is
// what spreading needs; without it the MAC may take the second slot beside a compatible one.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::find_placement_for_given_mac(const FDRGN_MAC_MERGE_NODE& node, bool exclusive) {
    const int dsp_column_index = find_closest_dsp_column(node.apl_x);
    if (m_dsp_floorplan[static_cast<std::size_t>(dsp_column_index)].empty())
        fail("!m_dsp_floorplan[dsp_column_index].empty()", __LINE__);
    const FDRGN_MAC_MERGE_INDEX_PAIR alone = {node.index, -1};
    if (find_placement_in_column(dsp_column_index, alone, exclusive)) return true;
    if (m_debug_verbose)
        fdrgn_debug(2, "NOTICE: Can't find placement in its apl dsp column. MAC=%u\n", node.atom->get_id());
    return find_placement_without_apl_info(alone, exclusive);
}

// Goes through the DSP columns from left to right, not by distance. Within each column the search
// still starts from the first MAC's own row.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::find_placement_without_apl_info(const FDRGN_MAC_MERGE_INDEX_PAIR& pair,
                                                                  bool exclusive) {
    for (int x = 0; x < m_num_cols; ++x)
        if (!m_dsp_floorplan[static_cast<std::size_t>(x)].empty() && find_placement_in_column(x, pair, exclusive))
            return true;
    return false;
}

// Fills the legal cell of the column nearest to the first MAC's row with the pair, or with the
// first MAC alone when the second index is -1. On success the cell and the placed flags are
// updated together; on failure nothing is changed.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::find_placement_in_column(int dsp_column_index, const FDRGN_MAC_MERGE_INDEX_PAIR& pair,
                                                           bool exclusive) {
    std::vector<FDRGN_MAC_MERGE_FLOORPLAN_CELL>& column = m_dsp_floorplan[static_cast<std::size_t>(dsp_column_index)];
    if (column.empty()) fail("!m_dsp_floorplan[dsp_column_index].empty()", __LINE__);
    FDRGN_MAC_MERGE_NODE& first = m_mac_atom_info[static_cast<std::size_t>(pair.first)];
    const int x = dsp_column_index;
    auto attempt = [&](int y) {
        FDRGN_MAC_MERGE_FLOORPLAN_CELL& cell = column[static_cast<std::size_t>(y)];
        if (!cell.is_dsp_location) return false;
        if (pair.second >= 0) {
            FDRGN_MAC_MERGE_NODE& second = m_mac_atom_info[static_cast<std::size_t>(pair.second)];
            // A pair needs both slots, so a location that already holds a MAC is refused. With the
            // first slot free, is_legal is left to test only the constraint box and the region of
            // each member.
            if (cell.first != -1 || !is_legal(first, x, y, false) || !is_legal(second, x, y, false)) return false;
            cell.first = pair.first;
            cell.second = pair.second;
            first.placed = second.placed = true;
            if (m_debug_verbose)
                fdrgn_debug(2, "Placing mac %u and mac %u\n", first.atom->get_id(), second.atom->get_id());
            return true;
        }
        // Once is_legal agrees, a filled first slot means the second is free and the MACs are
        // compatible, so the new MAC can go into the second slot without another test.
        if (!is_legal(first, x, y, exclusive)) return false;
        if (cell.first != -1) {
            cell.second = pair.first;
            if (m_debug_verbose) fdrgn_debug(2, "Placing mac %u with some other dsp\n", first.atom->get_id());
        } else {
            cell.first = pair.first;
            if (m_debug_verbose) fdrgn_debug(2, "Placing mac %u\n", first.atom->get_id());
        }
        first.placed = true;
        return true;
    };
    const int start = first.apl_y;
    // Rows are tried outward from the start, the lower number first: from 5 the order is 5, 4, 6,
    // 3, 7. The d > 0 test keeps the start row from being tried twice. A start of -1 also works,
    // since the upper side then goes through the rows from 0.
    for (int d = 0;; ++d) {
        const int below = start - d, above = start + d;
        if (below < 0 && above >= m_num_rows) return false;
        if (below >= 0 && below < m_num_rows && attempt(below)) return true;
        if (d > 0 && above >= 0 && above < m_num_rows && attempt(above)) return true;
    }
}

// Tells whether a node may go into a cell, by its constraint box, its region and the room left. An
// empty cell is enough in either mode; a half-filled one needs a compatible MAC in it and no
// exclusive request. The caller must pass a DSP column, since the cell is read without a test for
// an empty vector.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::is_legal(const FDRGN_MAC_MERGE_NODE& node, int x, int y, bool exclusive) const {
    if (node.location_constraint.is_valid() && !node.location_constraint.contains({x, y})) return false;
    if (node.pwb_id >= 0 && !is_dsp_location_in_pwb(x, y, node.pwb_id)) return false;
    const FDRGN_MAC_MERGE_FLOORPLAN_CELL& cell =
        m_dsp_floorplan[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    if (cell.first == -1) return true;
    if (exclusive || cell.second != -1) return false;
    return compatible(node, m_mac_atom_info[static_cast<std::size_t>(cell.first)]);
}

// Returns false when either box is invalid, so a false result alone does not mean that two
// constraints conflict. Callers that need to know that also test both boxes for validity.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::has_bbox_overlap(const BOX& a, const BOX& b) {
    return a.is_valid() && b.is_valid() && a.intersect(b).is_valid();
}

// ---- spreading and merging -------------------------------------------------------------------

bool FDRGN_MAC_MERGE_PHYSICAL_OP::spread_overlap_macs(int& num_dsps_used) {
    // Moves one MAC of a shared location to a free one, column by column from the left, while the
    // count is below the number of locations. A moved MAC sits alone in its new cell, so the walk
    // passes over it if it comes by later.
    for (int x = 0; x < m_num_cols; ++x) {
        // A column begun is finished even when the count reaches the limit in it.
        if (num_dsps_used >= m_num_dsp_locations) break;
        std::vector<FDRGN_MAC_MERGE_FLOORPLAN_CELL>& column = m_dsp_floorplan[static_cast<std::size_t>(x)];
        for (std::size_t y = 0; y < column.size(); ++y) {
            FDRGN_MAC_MERGE_FLOORPLAN_CELL& cell = column[y];
            if (!cell.is_dsp_location || cell.second == -1) continue;
            const FDRGN_MAC_MERGE_NODE& f = m_mac_atom_info[static_cast<std::size_t>(cell.first)];
            // A shared location whose first MAC belongs to a chain is left as it is.
            if (f.chain_id != -1) continue;
            const FDRGN_MAC_MERGE_NODE& s = m_mac_atom_info[static_cast<std::size_t>(cell.second)];
            const int distance = std::abs(f.apl_y - s.apl_y) + std::abs(f.apl_x - s.apl_x);
            // The distance is the sum of the row and column steps between the two known positions.
            // For (10,4) and (10,9) it is 5, so with a threshold of 5 the pair stays together and
            // with 4 it is split.
            if (distance <= m_distance_threshold) continue;
            bool moved = false;
            // The exclusive search accepts only cells with a free first slot, so it cannot pick
            // the cell the MAC is leaving. The old slot is cleared only after a new place has been
            // found, which keeps the pair whole when neither MAC can move.
            if (find_placement_for_given_mac(s, true)) {
                cell.second = -1;
                moved = true;
            } else if (find_placement_for_given_mac(f, true)) {
                // The remaining MAC moves up to the first slot, because a cell with an empty first
                // slot is taken as free everywhere else.
                cell.first = cell.second;
                cell.second = -1;
                moved = true;
            }
            // Each split occupies exactly one more location, which keeps the count in step with
            // the floorplan.
            if (moved) ++num_dsps_used;
        }
    }
    return true;
}

bool FDRGN_MAC_MERGE_PHYSICAL_OP::perform_merges() {
    // Rewrites every location whose second slot is filled. The pair was found compatible when it
    // was placed, so a refusal by the utility is an internal error and not a message to the user.
    // The mode passed on is that of the first MAC.
    for (int x = 0; x < m_num_cols; ++x)
        for (const FDRGN_MAC_MERGE_FLOORPLAN_CELL& cell : m_dsp_floorplan[static_cast<std::size_t>(x)]) {
            if (!cell.is_dsp_location || cell.second == -1) continue;
            const FDRGN_MAC_MERGE_NODE& first = m_mac_atom_info[static_cast<std::size_t>(cell.first)];
            const FDRGN_MAC_MERGE_NODE& second = m_mac_atom_info[static_cast<std::size_t>(cell.second)];
            if (m_debug) fdrgn_debug(2, "Merging MAC %u and MAC %u\n", first.atom->get_id(), second.atom->get_id());
            std::vector<CDB_ATOM_NODE*> atoms = {first.atom, second.atom};
            const bool result = m_mac_util->merge_mac_atoms(&atoms, first.mode);
            if (!result) fail("result", __LINE__);
        }
    return true;
}

// ---- capacity check and nofit messages -------------------------------------------------------

bool FDRGN_MAC_MERGE_PHYSICAL_OP::collect_floating_pwb_bboxes(const std::set<int>& pwb_ids) {
    const FMAIN_XACTO_REGION_LIST* regions = m_env->get_xacto_region_list();
    if (regions == nullptr) {
        if (m_pwb_dsp_bboxes.size() != 0) fail("m_pwb_dsp_bboxes.size() == 0", __LINE__);
        return true;
    }
    // The vector is indexed by region id. Only the regions that atoms name are filled in; the
    // others keep an empty list, for which no location counts as inside.
    m_pwb_dsp_bboxes.resize(static_cast<std::size_t>(regions->get_num_xacto_regions()));
    for (int id : pwb_ids) {
        const FMAIN_XACTO_REGION* region = regions->get_xr(id);
        if (region == nullptr) continue;
        std::vector<BOX> boxes;
        // A region that floats or sizes itself has no fixed boxes to cut with, so all DSP columns
        // of the device count as open to it.
        if (region->is_floating() || region->is_auto_size())
            boxes = m_dsp_column_bboxes;
        else
            intersect_bbox_lists(m_dsp_column_bboxes, region->get_bbox_list(), boxes);
        // get_pwb_dsp_capacity takes each stored box as one run, so pieces of the same column have
        // to be joined before they are stored, or the longest run would come out too short.
        merge_adjacent_column_bboxes(boxes);
        m_pwb_dsp_bboxes[static_cast<std::size_t>(id)] = std::move(boxes);
    }
    return true;
}

// Adds up the DSP locations in the region's boxes and finds the largest number in a single box,
// which is the longest chain the region can hold. A region without boxes gives 0 for both.
void FDRGN_MAC_MERGE_PHYSICAL_OP::get_pwb_dsp_capacity(int pwb_id, int& capacity, int& longest_run) {
    capacity = 0;
    longest_run = 0;
    for (const BOX& box : m_pwb_dsp_bboxes[static_cast<std::size_t>(pwb_id)]) {
        // The row count stands for the whole box, so a box wider than one column would be counted
        // wrongly.
        if (box.width() != 1) fail("bbox.get_width(0) == 1", __LINE__);
        const int y0 = box.min_point().at(1), y1 = box.max_point().at(1);
        const int count = fdrgn_mac_merge_rows_to_locations(m_dsp_height, y0, y1 - y0 + 1);
        capacity += count;
        longest_run = std::max(longest_run, count);
    }
}

// A region id with no entry in the box lists is an internal error, which includes the case where
// the design has no region list at all.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::is_dsp_location_in_pwb(int x, int y, int pwb_id) const {
    if (!(pwb_id >= 0 && static_cast<std::size_t>(pwb_id) < m_pwb_dsp_bboxes.size()))
        fail("pwb_id >= 0 && pwb_id < m_pwb_dsp_bboxes.size()", __LINE__);
    for (const BOX& box : m_pwb_dsp_bboxes[static_cast<std::size_t>(pwb_id)])
        if (box.contains({x, y})) return true;
    return false;
}

namespace {

// Collects the atoms of the nodes that match, in collection order, for the lists attached to user
// messages.
template <class MATCH>
std::vector<const CDB_ATOM_NODE*> atoms_of(const std::vector<FDRGN_MAC_MERGE_NODE>& nodes, MATCH match) {
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (const FDRGN_MAC_MERGE_NODE& n : nodes)
        if (match(n)) atoms.push_back(n.atom);
    return atoms;
}

}  // namespace

// Checks the filled model against the chain, device and region limits and posts a message for what
// it finds. It also sets num_dsps_used from zero, so it has to run before spreading, which adds to
// that count.
bool FDRGN_MAC_MERGE_PHYSICAL_OP::check_floorplan(int& num_dsps_used) {
    bool result = true;
    const FMAIN_XACTO_REGION_LIST* regions = m_env->get_xacto_region_list();
    const int num_regions = regions != nullptr ? regions->get_num_xacto_regions() : 0;
    std::vector<int> pwb_usage(static_cast<std::size_t>(num_regions), 0);
    std::vector<int> pwb_capacity(static_cast<std::size_t>(num_regions), -1);
    std::vector<int> pwb_longest(static_cast<std::size_t>(num_regions), -1);
    std::vector<int> chain_length(static_cast<std::size_t>(m_num_chains), 0);
    std::vector<int> chain_region(static_cast<std::size_t>(m_num_chains), -1);
    num_dsps_used = 0;
    double usage = 0.0;

    for (const std::vector<FDRGN_MAC_MERGE_FLOORPLAN_CELL>& column : m_dsp_floorplan)
        for (const FDRGN_MAC_MERGE_FLOORPLAN_CELL& cell : column) {
            if (!cell.is_dsp_location) continue;
            // Locations are counted through the first slot, so a shared location counts once for
            // the device, for the first MAC's region and for its chain. The MAC in the second slot
            // adds only its usage estimate.
            if (cell.first != -1) {
                const FDRGN_MAC_MERGE_NODE& m = m_mac_atom_info[static_cast<std::size_t>(cell.first)];
                ++num_dsps_used;
                usage += m_mac_util->get_usage_estimation(m.atom);
                if (m.chain_id != -1) ++chain_length[static_cast<std::size_t>(m.chain_id)];
                if (m.pwb_id >= 0) {
                    const auto r = static_cast<std::size_t>(m.pwb_id);
                    // The old value is 0 just for the first MAC met in a region, so the capacity
                    // is worked out once per region. Regions with no MAC counted keep -1.
                    if (pwb_usage[r]++ == 0) get_pwb_dsp_capacity(m.pwb_id, pwb_capacity[r], pwb_longest[r]);
                }
                if (m.chain_id != -1 && m.pwb_id >= 0) {
                    // Holds -1 while no region has been seen for the chain, the region id while
                    // there is one, and -2 once two differ. The -2 is final, because it differs
                    // from any id that follows.
                    int& region = chain_region[static_cast<std::size_t>(m.chain_id)];
                    if (region == -1)
                        region = m.pwb_id;
                    else if (region != m.pwb_id)
                        region = -2;
                }
            }
            if (cell.second != -1)
                usage += m_mac_util->get_usage_estimation(m_mac_atom_info[static_cast<std::size_t>(cell.second)].atom);
        }

    // A chain runs within one column, so it can be no longer than the locations that fit in a
    // column: 100 rows with a height of 2 give 50.
    const int longest_allowed = m_num_rows / m_dsp_height;
    auto region_name = [&](int id) {
        const FMAIN_XACTO_REGION* r = regions != nullptr ? regions->get_xr(id) : nullptr;
        return r != nullptr ? r->get_name() : std::string();
    };
    for (int c = 0; c < m_num_chains; ++c) {
        const int length = chain_length[static_cast<std::size_t>(c)];
        const int region = chain_region[static_cast<std::size_t>(c)];
        const auto in_chain = atoms_of(m_mac_atom_info, [c](const FDRGN_MAC_MERGE_NODE& m) { return m.chain_id == c; });
        if (length > longest_allowed) {
            MSG_POST* msg = fdrgn_fsv_mac_chain_length_too_long_msg(length, longest_allowed);
            fdrgn_mac_merge_add_atom_list(msg, in_chain, m_max_dsps_to_list_in_errors);
            fdrgn_post_msg(msg);
            result = false;
            break;
        }
        // The region's longest run is known here, because the MAC that set chain_region also had
        // the region's capacity worked out. The first chain that is too long ends the loop, so
        // only one such error is posted.
        if (region >= 0 && length > pwb_longest[static_cast<std::size_t>(region)]) {
            const std::string name = region_name(region);
            MSG_POST* msg = fdrgn_fsv_mac_chain_too_long_for_pwb_msg(length, name,
                                                                     pwb_longest[static_cast<std::size_t>(region)]);
            fdrgn_mac_merge_add_location_list(
                msg, MEM_DETAIL::stl_raw_sprintf("DSP locations in PlotWall region \"%s\"", name.c_str()),
                m_pwb_dsp_bboxes[static_cast<std::size_t>(region)]);
            msg->add_msg(fdrgn_fsv_locate_dsp_blocks_in_pwb_msg(name));
            fdrgn_mac_merge_add_atom_list(msg, in_chain, m_max_dsps_to_list_in_errors);
            fdrgn_post_msg(msg);
            result = false;
            break;
        }
        // A chain across several regions gets a message, but it does not make the check fail and
        // the loop goes on.
        if (region == -2) {
            MSG_POST* msg = fdrgn_fsv_mac_chain_spans_multiple_pwb_msg(length);
            fdrgn_mac_merge_add_atom_list(msg, in_chain, m_max_dsps_to_list_in_errors);
            fdrgn_post_msg(msg);
        }
    }

    // Two separate limits apply: occupied locations, and the sum of usage estimates, which also
    // includes the second MACs. This test runs even after a chain error, so one call can post both
    // messages.
    if (num_dsps_used > m_num_dsp_locations || usage > m_num_virtual_dsps) {
        // Names the limit that was exceeded: the (possibly capped) location
        // count, else the capacity in usage estimates.
        const int available = num_dsps_used > m_num_dsp_locations ? m_num_dsp_locations : m_num_virtual_dsps;
        fdrgn_debug(2, "Error: design uses too many MAC blocks (even after merging): %d of %d\n", num_dsps_used,
                    available);
        fdrgn_post_msg(fdrgn_fsv_mac_too_many_mac_blocks_msg(num_dsps_used, available));
        result = false;
    }

    // Regions are looked at only when nothing has failed so far, and the first one that is too
    // full ends the search.
    if (result && regions != nullptr)
        for (int i = 0; i < num_regions; ++i) {
            const auto r = static_cast<std::size_t>(i);
            // A region passes with equal usage and capacity: 8 locations used out of 8 is
            // accepted, 9 is not.
            if (pwb_usage[r] <= 0 || pwb_capacity[r] >= pwb_usage[r]) continue;
            if (!(pwb_capacity[r] >= 0)) fail("pwb_dsp_capacity[i] >= 0", __LINE__);
            const std::string name = region_name(i);
            MSG_POST* msg = fdrgn_fsv_mac_too_many_dsps_in_pwb_msg(pwb_usage[r], name, pwb_capacity[r]);
            fdrgn_mac_merge_add_location_list(msg, MEM_DETAIL::stl_raw_sprintf("DSP locations in PWB \"%s\"", name.c_str()),
                                              m_pwb_dsp_bboxes[r]);
            msg->add_msg(fdrgn_fsv_locate_dsp_blocks_in_pwb_msg(name));
            fdrgn_mac_merge_add_atom_list(
                msg, atoms_of(m_mac_atom_info, [i](const FDRGN_MAC_MERGE_NODE& m) { return m.pwb_id == i; }),
                m_max_dsps_to_list_in_errors);
            fdrgn_post_msg(msg);
            result = false;
            break;
        }
    return result;
}

void FDRGN_MAC_MERGE_PHYSICAL_OP::print_user_nofit_message() {
    const auto unplaced = atoms_of(m_mac_atom_info, [](const FDRGN_MAC_MERGE_NODE& m) { return !m.placed; });
    const int num_unplaced_macs = static_cast<int>(unplaced.size());
    // May be called only after a failed placement, so at least one node must still have its placed
    // flag unset; a list with none would mean that the flags and the result disagree.
    if (m_mac_atom_info.empty() || !(num_unplaced_macs > 0)) fail("num_unplaced_macs > 0", __LINE__);
    MSG_POST* msg = fdrgn_fsv_mac_could_not_place_macs_msg(num_unplaced_macs);
    fdrgn_mac_merge_add_atom_list(msg, unplaced, m_max_dsps_to_list_in_errors);
    fdrgn_post_msg(msg);
}

// ---- debug -----------------------------------------------------------------------------------

void FDRGN_MAC_MERGE_PHYSICAL_OP::print_constraints_on_atom_for_debug(const CDB_ATOM_NODE* atom) {
    fdrgn_mac_merge_print_constraints_for_debug(m_design, atom);
}

// Writes two files: one with the node data, the floorplan as a table and the pair distances, the
// other with an entry for each placed MAC. It reads the cells and apl positions as they stand, so
// spreading must already be done for the files to show the pairs that will be merged.
void FDRGN_MAC_MERGE_PHYSICAL_OP::dump_debug_info_to_file() {
    vandrel_ofstream placement("fdrgn_physical_mac_placement_dump.echo");
    placement << "[\n";
    if (!m_debug) fail("m_debug", __LINE__);
    const char* const info_name = "fdrgn_physical_mac_merge_info.echo";
    vandrel_ofstream info(info_name);
    if (!info) {
        fdrgn_debug(2, "Error opening %s\n", info_name);
        return;
    }
    info << "----- Info on MAC atoms -----\n\n" << std::endl;
    for (const FDRGN_MAC_MERGE_NODE& node : m_mac_atom_info) {
        info << "MAC " << node.atom->get_id() << ": " << fdrgn_mac_merge_atom_name(node.atom) << std::endl;
        if (node.mode == -1) info << "\tmode: Non Mergeable" << std::endl;
        if (node.mode == 2) info << "\tmode: 18x18 FULL" << std::endl;
        info << (node.placed ? "\tplaced: YES" : "\tplaced: NOE") << std::endl;
        info << "\tx: " << node.apl_x << ", y: " << node.apl_y << std::endl;
        info << "\tcompatible_group: " << node.compatible_group << std::endl;
        if (node.chain_id != -1) info << "\tchain_id: " << node.chain_id << std::endl;
        info << "\tlocation_constraint: ";
        if (node.location_constraint.is_valid())
            fdrgn_mac_merge_write_box(info, node.location_constraint);
        else
            info << "unconstrained";
        info << std::endl;
    }
    info << "\n\n----- Info on Floorplan Placement -----\n\n" << std::endl;
    if (m_dsp_floorplan.empty()) fail("!m_dsp_floorplan.empty()", __LINE__);
    for (int x = 0; x < m_num_cols; ++x) info << "\t" << x;
    info << "\n";
    // Returns null both for a column without cells and for a row that is not a DSP location, so
    // the table and the distance list need only one test.
    auto cell_at = [&](int x, int y) -> const FDRGN_MAC_MERGE_FLOORPLAN_CELL* {
        const auto& column = m_dsp_floorplan[static_cast<std::size_t>(x)];
        if (column.empty() || !column[static_cast<std::size_t>(y)].is_dsp_location) return nullptr;
        return &column[static_cast<std::size_t>(y)];
    };
    auto atom_of = [&](int index) { return m_mac_atom_info[static_cast<std::size_t>(index)].atom; };
    for (int y = 0; y < m_num_rows; ++y) {
        info << y << "\t";
        for (int x = 0; x < m_num_cols; ++x) {
            const FDRGN_MAC_MERGE_FLOORPLAN_CELL* cell = cell_at(x, y);
            // In the table "--" is no DSP location and "||" a free one. One id followed by a bar
            // is a MAC on its own, and two ids are a pair that will be merged.
            if (cell == nullptr) {
                info << "--\t";
                continue;
            }
            if (cell->first == -1)
                info << "||\t";
            else if (cell->second == -1)
                info << atom_of(cell->first)->get_id() << ", |\t";
            else
                info << atom_of(cell->first)->get_id() << ", " << atom_of(cell->second)->get_id() << "\t";
            if (cell->first != -1) fdrgn_mac_merge_write_placement_entry(placement, atom_of(cell->first), x, y, 0);
            if (cell->second != -1) fdrgn_mac_merge_write_placement_entry(placement, atom_of(cell->second), x, y, 1);
        }
        info << std::endl;
    }
    info << std::endl;
    // The distance is computed as in spread_overlap_macs, so the figures can be compared directly
    // with the distance threshold.
    std::vector<int> distances;
    for (int y = 0; y < m_num_rows; ++y)
        for (int x = 0; x < m_num_cols; ++x) {
            const FDRGN_MAC_MERGE_FLOORPLAN_CELL* cell = cell_at(x, y);
            if (cell == nullptr || cell->second == -1) continue;
            const FDRGN_MAC_MERGE_NODE& f = m_mac_atom_info[static_cast<std::size_t>(cell->first)];
            const FDRGN_MAC_MERGE_NODE& s = m_mac_atom_info[static_cast<std::size_t>(cell->second)];
            const int d = std::abs(f.apl_y - s.apl_y) + std::abs(f.apl_x - s.apl_x);
            distances.push_back(d);
            info << "Distance between MAC " << f.atom->get_id() << " and MAC " << s.atom->get_id() << " is " << d
                 << ". " << std::endl;
        }
    // With no pairs there is neither a last element to read nor a count to divide by.
    if (!distances.empty()) {
        std::sort(distances.begin(), distances.end());
        const int n = static_cast<int>(distances.size());
        std::int32_t sum = 0;
        for (int d : distances) sum += d;
        const double average = static_cast<double>(sum) / n;
        // Both values rely on the sort above. For an even count the median is the upper of the two
        // middle values: distances 1, 3, 5 and 9 give 5, with an average of 4.5 and a worst of 9.
        const int worst = distances.back(), median = distances[static_cast<std::size_t>(n / 2)];
        info << "Worst distance among all merged pairs: " << worst << std::endl;
        fdrgn_debug(2, "Worst distance among all merged pairs: %d\n", worst);
        info << "Average distance among all merged pairs: " << average << std::endl;
        fdrgn_debug(2, "Average distance among all merged pairs: %lf\n", average);
        info << "Median distance among all merged pairs: " << median << std::endl;
        fdrgn_debug(2, "Median distance among all merged pairs: %d\n", median);
    }
    placement << "\t{ }\n]\n";
    info << std::endl;
}
