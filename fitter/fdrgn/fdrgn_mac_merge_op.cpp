/*
 * Packs the design's DSP atoms into as few DSP locations as a first-fit search finds, then merges
 * the atoms that share one. work() collects the atoms with their constraints and cascade chains,
 * groups and sorts them, places them on a model of the device's DSP locations, checks the limits,
 * spreads pairs out again where room is left, and only then changes the netlist. The family object
 * decides which atoms may pair up and rewrites them. An object built for estimates has no
 * floorplan and serves estimate_min_macs_required, which counts without placing.
 */
#include "fitter/fdrgn/fdrgn_mac_merge_op.h"

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <unordered_map>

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
#include "suite/base/json_value.h"
#include "suite/base/stl.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

int FDRGN_MAC_MERGE_OP::s_max_dsps_to_list_in_errors = 10;
// These three tables are parallel, indexed by merge type, and shared by all objects of the class.
// Each constructor fills them again through get_params_for_family, so they hold the values for the
// family of the object built last.
int FDRGN_MAC_MERGE_OP::max_macs_per_dsp_loc[3] = {0, 0, 0};
int FDRGN_MAC_MERGE_OP::num_dsp_locs_per_merge_type[3] = {0, 0, 0};
int FDRGN_MAC_MERGE_OP::merge_mode_per_merge_type[3] = {-1, -1, -1};

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_mac_merge_op";
constexpr int NUM_MERGE_TYPES = 3;
// Slots per floorplan location. spread_macs, perform_merges and the dump also name slots 1 and 2
// directly, so changing this number means changing them too.
constexpr int NUM_SLOTS = 3;
// The basic-information datum of the address-register row.
constexpr int ADDRESS_REGISTER_ROW_DATUM = 52;
// Cascade ports a DSP chain runs through, upstream and downstream.
constexpr std::uint32_t CHAIN_INPUTS[] = {244, 543, 2};
// Entry i here is not paired with entry i of the inputs by the code: the upstream and downstream
// walks each choose their own port.
constexpr std::uint32_t CHAIN_OUTPUTS[] = {223, 800, 0};

// Does not return, so code after a failed check may rely on the condition, for example by
// dereferencing a pointer just tested for null.
[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

using BOX = KTL::BBOX<2, int>;

bool is_dsp_atom(const CDB_ATOM_NODE* atom) { return atom->is_mac() || atom->is_other_dsp(); }

std::string atom_name(const CDB_ATOM_NODE* atom) { return fdrgn_mac_merge_atom_name(atom); }

int rows_to_locations(int h, int y0, int n) { return fdrgn_mac_merge_rows_to_locations(h, y0, n); }

// The MACs' atoms that match, in the given order.
template <class MATCH>
std::vector<const CDB_ATOM_NODE*> atoms_of(const std::vector<FDRGN_MAC_MERGE_MAC_INFO*>& macs, MATCH match) {
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (const FDRGN_MAC_MERGE_MAC_INFO* mac : macs)
        if (match(mac)) atoms.push_back(mac->atom);
    return atoms;
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

FDRGN_MAC_MERGE_OP::FDRGN_MAC_MERGE_OP(FITCC_ENV* env, bool estimate_only)
    : m_env(env), m_estimate_only(estimate_only) {
    if (m_env == nullptr) fail("m_env != nullptr", __LINE__);
    // Starting values: the height is replaced once the DSP locations are counted, and the chain
    // count grows in collect_macs_and_chains, where it also serves as the next free chain number.
    m_dsp_height = 1;
    m_num_chains = 0;
    s_max_dsps_to_list_in_errors = cfg_get_int_value("fdrgn_max_dsps_to_list_in_errors", 10);

    m_design = m_env->get_design();
    if (m_design == nullptr) fail("m_design != nullptr", __LINE__);
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    m_die_info = device != nullptr ? device->get_die_info() : nullptr;
    if (m_die_info == nullptr) fail("m_die_info != nullptr", __LINE__);
    DYGR_DIE_INFO* dygr = m_die_info->get_dygr_die_info();
    m_place_info = dygr != nullptr ? dygr->get_place_info() : nullptr;
    if (m_place_info == nullptr) fail("m_place_info != nullptr", __LINE__);

    // The family object must exist before the parameter tables are filled and before any pair is
    // tested. A family code without a case here ends in an internal error, so a new family needs
    // its own entry.
    switch (m_env->get_base_family_code()) {
        case 28:
            m_mac_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_DK>(m_env);
            break;
        case 48:
            m_mac_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_BR>(m_env);
            break;
        case 15:
        case 50:
            m_mac_util = std::make_unique<FDRGN_KDSP_MERGE_UTIL_CV>(m_env);
            break;
        default:
            fail("unsupported family", __LINE__);
    }

    m_dsp_element = DEV_ELEMENT_DSP;
    m_mac_util->get_params_for_family(NUM_MERGE_TYPES, max_macs_per_dsp_loc, num_dsp_locs_per_merge_type,
                                      merge_mode_per_merge_type);
    m_num_cols = m_place_info->get_nx();
    m_num_rows = m_place_info->get_ny();

    const DEV_BASIC_INFO* basic = device->get_basic_info();
    // Two capacities come out of this count: real locations, which limit how many cells may be
    // occupied, and virtual DSPs, which limit the summed usage estimates. check_floorplan tests
    // both.
    const FDRGN_DSP_LOCATION_COUNTS counts = fdrgn_mac_merge_count_dsp_locations(basic, m_die_info, m_dsp_element);
    m_num_dsp_locations = counts.locations;
    m_num_virtual_dsps = counts.virtual_dsps;
    m_dsp_height = counts.height;

    // A value of -1 means that no row interrupts DSP chains. Otherwise check_floorplan and
    // get_pwb_dsp_capacity limit chain lengths to one side of this row; the setting that allows
    // crossing leaves the value at -1.
    m_address_register_row = -1;
    if (basic->is_valid_int_enum(ADDRESS_REGISTER_ROW_DATUM) &&
        !cfg_is_on("vpr_pv_allow_kdsps_to_cross_address_register_row", false))
        m_address_register_row = basic->get_int_data(ADDRESS_REGISTER_ROW_DATUM);
    m_debug = cfg_is_on("fdrgn_mac_merge_debug", false);

    // Comes last because the allocation reads the grid size, the DSP element type and the DSP
    // height set above. It also fills m_dsp_column_bboxes, which the region boxes are later built
    // from.
    m_dsp_floorplan = m_estimate_only ? nullptr : alloc_2d_array_of_dsp_floorplan();
}

FDRGN_MAC_MERGE_OP::~FDRGN_MAC_MERGE_OP() {
    // The floorplan goes first; its cells only point at the MAC records, which m_mac_infos owns
    // and the next loop deletes.
    if (m_dsp_floorplan != nullptr) destroy_2d_array_of_dsp_floorplan(m_dsp_floorplan);
    for (FDRGN_MAC_MERGE_MAC_INFO* info : m_mac_infos) delete info;
    m_mac_util.reset();
}

// Finds the first merge type whose mode matches, or -1 when the tables have none. Callers use the
// -1 to refuse sharing or to raise an internal error before indexing the tables.
int FDRGN_MAC_MERGE_OP::merge_type_of(int mode) const {
    for (int t = 0; t < NUM_MERGE_TYPES; ++t)
        if (merge_mode_per_merge_type[t] == mode) return t;
    return -1;
}

// ---- the merge -------------------------------------------------------------------------------

bool FDRGN_MAC_MERGE_OP::work() {
    // With this setting on, the step reports success and leaves the netlist as it is, without
    // gathering or checking anything.
    if (cfg_is_on("use_physical_mac_merge", false)) {
        fdrgn_debug(2, "FDRGN_MAC_MERGE: Physical MAC merging is ON. Normal merge won't run.\n");
        return true;
    }
    fdrgn_debug(2, "FDRGN_MAC_MERGE: Performing MAC Merging.\n");
    CUT_ATOM_DUMPER dumper(m_env->get_chip_db_entry());
    if (m_estimate_only) fail("!m_estimate_only", __LINE__);
    if (m_debug) dumper.dump_current_atom_netlist(fio_get_unc_full_path("fdrgn_mac_pre_merge.echo"), true);
    // Without DSP locations there is nothing to place on, so the step ends successfully before any
    // MAC is gathered.
    if (m_num_dsp_locations == 0) return true;

    gather_mac_info();
    const int macs_before = static_cast<int>(m_mac_infos.size());

    bool all_placed = true;
    // Placement follows the sorted order from gather_mac_info and does not move a MAC already
    // placed. The loop goes on after a failure so that the message to the user can count and list
    // all MACs left over.
    for (FDRGN_MAC_MERGE_MAC_INFO* mac : m_mac_infos) {
        if (mac->has_been_placed) fail("!mac_info->has_been_placed", __LINE__);
        if (m_debug) fdrgn_debug(2, "\tFDRGN_MAC_DEBUG: Placing MAC %u\n", mac->atom->get_id());
        if (!find_placement_for_given_mac(mac, true)) all_placed = false;
    }
    int used = 0;
    bool result = false;
    // The limits are checked only on a complete placement. When a MAC is left over, used stays 0,
    // result stays false, and both spreading and merging are skipped.
    if (!all_placed)
        print_user_nofit_message();
    else
        result = check_floorplan(&used);
    if (m_debug) fdrgn_debug(2, "FDRGN_MAC_DEBUG: Initial floorplan check uses %d MACs\n", used);

    // First fit packs tightly; unless density is asked for, shared locations are now split while
    // free ones remain. The second check_floorplan also brings the used count up to date. A
    // floorplan that passed before is expected to pass again, so a failure here is treated as an
    // internal error rather than a user error.
    if (!cfg_is_on("fdrgn_mac_merge_for_density", false) && result) {
        if (!spread_macs(used)) {
            result = false;
        } else if (!check_floorplan(&used)) {
            fail("check_floorplan(&num_dsp_locations_used)", __LINE__);
        }
    }
    // Written before the merges, so the files describe the atoms as they were placed and not as
    // perform_merges leaves them.
    if (m_debug) dump_debug_info_to_file();
    if (result) result = perform_merges();
    fdrgn_debug(2, "FDRGN_MAC_MERGE: MAC Merging finished with %d MAC atoms (down from %d)\n", used, macs_before);
    if (m_debug) dumper.dump_current_atom_netlist(fio_get_unc_full_path("fdrgn_mac_post_merge.echo"), true);
    return result;
}

bool FDRGN_MAC_MERGE_OP::gather_mac_info() {
    // Grouping needs each record's mode, and sorting needs its location constraint, so collecting
    // has to be finished first.
    collect_macs_and_chains();
    group_and_sort_macs();
    return true;
}

void FDRGN_MAC_MERGE_OP::collect_macs_and_chains() {
    std::unordered_map<std::uint32_t, FDRGN_MAC_MERGE_MAC_INFO*> by_id;
    std::set<int> pwb_ids;
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!is_dsp_atom(atom)) continue;
        auto* info = new FDRGN_MAC_MERGE_MAC_INFO;
        info->atom = atom;
        // The mode is computed once here and handed to can_merge_mac_atoms with each pair, which
        // spares the family object from working it out again for the many pairs tested. A mode of
        // -1 marks an atom that cannot be merged.
        info->mode = m_mac_util->get_mergeable_mode_of_atom(atom);
        if (const FMAIN_LOCATION_CONSTRAINT* c = m_design->get_atom_location_constraint(atom->get_id())) {
            if (c->has_locked_constraint(FMAIN_SOURCE_SELECT_ANY_USER)) {
                const FMAIN_LOCKED_CONSTRAINT* box = c->get_locked_constraint(FMAIN_SOURCE_SELECT_USER_BOX);
                // An exact location becomes a box of one cell: x 4, y 10 gives (4, 10, 4, 10). A
                // range keeps its corners. Without a locked constraint the box stays invalid,
                // which the sort and the placement read as unconstrained.
                info->location_constraint = box->is_specified_exactly()
                                                ? BOX(box->x, box->y, box->x, box->y)
                                                : BOX(box->get_xmin(), box->get_ymin(), box->get_xmax(), box->get_ymax());
            }
            if (c->has_plotwall()) {
                info->pwb_id = c->get_plotwall_id();
                pwb_ids.insert(info->pwb_id);
            }
        }
        // The list owns the record from here on and the destructor deletes it; by_id and the
        // floorplan cells hold plain pointers to the same record.
        m_mac_infos.push_back(info);
        by_id[atom->get_id()] = info;
    }
    // Runs after the loop because only then are all region ids known. It has to come before
    // placement, which looks up each constrained MAC's region in the boxes built here.
    get_pwb_dsp_boxes(pwb_ids);

    // Chains. A walk ends at an atom that already carries this chain's number
    // (a cascade loop) and at one that was not gathered (a cascade port
    // driven by an atom that is not a DSP atom).
    auto info_of = [&](CDB_ATOM_NODE* atom) -> FDRGN_MAC_MERGE_MAC_INFO* {
        // A cascade pin that is connected but leads to no node is an internal error. A node that
        // was not gathered gives null instead, which ends the walk quietly.
        if (atom == nullptr) fail("curr_mac_atom != nullptr", __LINE__);
        auto it = by_id.find(atom->get_id());
        return it == by_id.end() ? nullptr : it->second;
    };
    // Each unnumbered MAC is walked from in both directions, and the MACs reached take the current
    // number. For a chain A to B to C starting at B, the upstream walk marks A, the downstream
    // walk marks C, and B is marked last; A and C are then skipped when their turn comes.
    for (FDRGN_MAC_MERGE_MAC_INFO* mac : m_mac_infos) {
        if (mac->chain_id != -1) continue;
        const int chain = m_num_chains;
        bool linked = false;
        // Ports are tried in order and only the first connected one is followed, staying on that
        // port type up the chain. A pin tied to VCC or GND does not count as connected.
        for (std::uint32_t port : CHAIN_INPUTS) {
            if (linked) break;
            CDB_ATOM_NODE* curr = mac->atom;
            while (true) {
                CDB_ATOM_ITERM* in = curr->get_input_term_by_type(port, 0);
                if (in == nullptr || !in->is_connected() || in->is_vcc_or_gnd()) break;
                // Set before the driver is known, so a MAC whose cascade input comes from
                // something other than a DSP atom still gets a chain number of its own. That
                // matters later: spread_macs leaves locations alone when their first MAC has a
                // chain number.
                linked = true;
                CDB_ATOM_OTERM* source = in->get_source();
                FDRGN_MAC_MERGE_MAC_INFO* next = info_of(source != nullptr ? source->get_node() : nullptr);
                // The start MAC is not marked yet during the walk. In a loop of A and B started at
                // A, the walk marks B, then A, then meets B again and stops here.
                if (next == nullptr || next->chain_id == chain) break;
                next->chain_id = chain;
                curr = next->atom;
            }
        }
        bool linked_down = false;
        for (std::uint32_t port : CHAIN_OUTPUTS) {
            if (linked_down) break;
            CDB_ATOM_OTERM* out = mac->atom->get_output_term_by_type(port, 0);
            if (out == nullptr || !cdb_is_connected(out, CDB_TRAVERSE::LOCAL)) continue;
            linked_down = true;
            while (out != nullptr && cdb_is_connected(out, CDB_TRAVERSE::LOCAL)) {
                // Only the first fan-out of a cascade output is followed, so the walk goes along a
                // single line of atoms and does not branch.
                CDB_ATOM_ITERM* fanout = out->get_first_fanout();
                FDRGN_MAC_MERGE_MAC_INFO* next = info_of(fanout != nullptr ? fanout->get_node() : nullptr);
                if (next == nullptr || next->chain_id == chain) break;
                next->chain_id = chain;
                out = next->atom->get_output_term_by_type(port, 0);
            }
        }
        // The number is used up only if a link was found in either direction. A MAC without links
        // keeps -1 and the next candidate tries the same number, so chain numbers run from 0
        // without gaps and check_floorplan can size its arrays by m_num_chains.
        if (linked || linked_down) {
            mac->chain_id = chain;
            ++m_num_chains;
        }
    }

}

void FDRGN_MAC_MERGE_OP::group_and_sort_macs() {
    // Logical groups: the first MAC of a group and every later ungrouped MAC
    // it accepts.
    int group = 0;
    for (std::size_t i = 0; i < m_mac_infos.size(); ++i) {
        FDRGN_MAC_MERGE_MAC_INFO* first = m_mac_infos[i];
        if (first->logical_group != -1) continue;
        first->logical_group = group;
        // Members are tested against the group's first MAC only, not against one another. Sharing
        // a group is therefore necessary but not sufficient for sharing a location, and
        // place_mac_at_xy_location_if_legal tests the actual pair again. The other DSP kind does
        // not gather members when it comes first.
        if (!first->atom->is_other_dsp())
            for (std::size_t j = i + 1; j < m_mac_infos.size(); ++j) {
                FDRGN_MAC_MERGE_MAC_INFO* other = m_mac_infos[j];
                if (other->logical_group != -1) continue;
                const std::vector<CDB_ATOM_NODE*> pair = {first->atom, other->atom};
                const std::vector<int> modes = {first->mode, other->mode};
                if (m_mac_util->can_merge_mac_atoms(&pair, &modes)) other->logical_group = group;
            }
        ++group;
    }
    // This order is the order of placement. It also brings the members of a group next to each
    // other among MACs of equal area and merge type, so partners tend to meet at the same
    // location.
    std::sort(m_mac_infos.begin(), m_mac_infos.end(), &FDRGN_MAC_MERGE_OP::mac_info_sort);
}

// Orders MACs for first-fit placement: smallest allowed area first, because a MAC with one
// possible location would fail if a freer one had taken it. Ties go by merge type, then logical
// group, then atom id, which keeps the order the same from run to run. It is static so that
// std::sort can call it, and so reads the grid size from the current device.
bool FDRGN_MAC_MERGE_OP::mac_info_sort(const FDRGN_MAC_MERGE_MAC_INFO* a, const FDRGN_MAC_MERGE_MAC_INFO* b) {
    if (a == nullptr) fail("a != nullptr", __LINE__);
    if (b == nullptr) fail("b != nullptr", __LINE__);
    const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    // Multiplied in 64 bits so that a large grid cannot overflow int. An unconstrained MAC counts
    // as the whole grid; on a grid of 100 by 80 its size is 8000, and it comes after a MAC locked
    // to one cell, whose size is 1.
    const std::int64_t grid = static_cast<std::int64_t>(place->get_nx()) * place->get_ny();
    const std::int64_t sizea = a->location_constraint.is_valid() ? a->location_constraint.area() : grid;
    const std::int64_t sizeb = b->location_constraint.is_valid() ? b->location_constraint.area() : grid;
    if (!(sizea > 0 && sizeb > 0)) fail("sizea > 0 && sizeb > 0", __LINE__);
    if (sizea != sizeb) return sizea < sizeb;
    // Repeats merge_type_of, which needs an object and cannot be called from a static method.
    // Modes not found in the table give -1 and so sort ahead of type 0.
    auto type_of = [](int mode) {
        for (int t = 0; t < NUM_MERGE_TYPES; ++t)
            if (merge_mode_per_merge_type[t] == mode) return t;
        return -1;
    };
    const int ta = type_of(a->mode), tb = type_of(b->mode);
    if (ta != tb) return ta < tb;
    if (a->logical_group != b->logical_group) return a->logical_group < b->logical_group;
    return a->atom->get_id() < b->atom->get_id();
}

// Merges the atoms of each shared location, column by column, and stops at the first merge that
// fails; merges already made stay in the netlist. It relies on the earlier steps for legality,
// since merge_mac_atoms may only be given pairs that can_merge_mac_atoms accepted.
bool FDRGN_MAC_MERGE_OP::perform_merges() {
    if (m_dsp_floorplan == nullptr) fail("m_dsp_floorplan != nullptr", __LINE__);
    bool result = true;
    for (int x = 0; x < m_num_cols && result; ++x) {
        if (m_dsp_floorplan[x] == nullptr) continue;
        for (int y = 0; y < m_num_rows && result; ++y) {
            const FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x][y];
            if (cell == nullptr || cell->macs[1] == nullptr) continue;
            if (merge_type_of(cell->macs[0]->mode) == -1) fail("merge_mode != -1", __LINE__);
            // Slot order is kept, so the atom placed first is entry 0 when the vector goes in. The
            // family code may change the vector, which is why it is a local copy and not the cell
            // itself.
            std::vector<CDB_ATOM_NODE*> atoms;
            for (const FDRGN_MAC_MERGE_MAC_INFO* mac : cell->macs)
                if (mac != nullptr) atoms.push_back(mac->atom);
            result = m_mac_util->merge_mac_atoms(&atoms, cell->macs[0]->mode);
        }
    }
    return result;
}

// ---- floorplan and placement -----------------------------------------------------------------

FDRGN_MAC_TRIO*** FDRGN_MAC_MERGE_OP::alloc_2d_array_of_dsp_floorplan() {
    if (!((m_num_rows > 0) && (m_num_cols > 0))) fail("(m_num_rows > 0) && (m_num_cols > 0)", __LINE__);
    // The empty parentheses zero the pointers. Null is how the rest of the class recognises a
    // column or cell without a DSP, so the arrays must not start out uninitialised.
    auto* mac_floorplan = new FDRGN_MAC_TRIO**[static_cast<std::size_t>(m_num_cols)]();
    if (mac_floorplan == nullptr) fail("mac_floorplan != nullptr", __LINE__);
    FITCC_DEVICE* device = m_env->get_device();
    auto is_dsp = [&](int x, int y) {
        return device != nullptr && device->get_physical_location_type(x, y, 0) == m_dsp_element;
    };
    for (int x = 0; x < m_num_cols; ++x) {
        bool any = false;
        // Columns without a DSP keep a null pointer, which lets the loops over the floorplan skip
        // them in one test.
        for (int y = 0; y < m_num_rows && !any; ++y) any = is_dsp(x, y);
        if (!any) continue;
        FDRGN_MAC_TRIO** column = new FDRGN_MAC_TRIO*[static_cast<std::size_t>(m_num_rows)]();
        mac_floorplan[x] = column;
        // Neighbouring DSPs of a column are gathered into one box. With height 2 and DSPs at rows
        // 4, 6 and 10, the box starts as rows 4 to 5, grows to 4 to 7 because 5 + 1 is 6, and is
        // stored when row 10 does not follow 7; a new box then covers 10 to 11.
        BOX run;
        for (int y = 0; y < m_num_rows; ++y) {
            if (!is_dsp(x, y)) continue;
            column[y] = new FDRGN_MAC_TRIO;
            if (!run.is_valid()) {
                run = BOX(x, y, x, y + m_dsp_height - 1);
            } else if (run.max_point().at(1) + 1 == y) {
                run = BOX(x, run.min_point().at(1), x, y + m_dsp_height - 1);
            } else {
                m_dsp_column_bboxes.push_back(run);
                run = BOX(x, y, x, y + m_dsp_height - 1);
            }
        }
        // Stores the last run, which the loop leaves open. It is valid because the column was
        // found to hold at least one DSP.
        m_dsp_column_bboxes.push_back(run);
    }
    return mac_floorplan;
}

void FDRGN_MAC_MERGE_OP::destroy_2d_array_of_dsp_floorplan(FDRGN_MAC_TRIO*** floorplan) {
    if (floorplan == nullptr) fail("floorplan != nullptr", __LINE__);
    if (!((m_num_rows > 0) && (m_num_cols > 0))) fail("(m_num_rows > 0) && (m_num_cols > 0)", __LINE__);
    for (int x = 0; x < m_num_cols; ++x) {
        if (floorplan[x] == nullptr) continue;
        // Frees the cells but not the MAC records they point to. Rows without a DSP hold null,
        // which delete accepts.
        for (int y = 0; y < m_num_rows; ++y) delete floorplan[x][y];
        delete[] floorplan[x];
    }
    delete[] floorplan;
}

// Puts the MAC into the cell at (x, y) if its constraints and the MACs already there allow it, and
// otherwise changes nothing. The caller must pick a cell that exists and must record the outcome
// in has_been_placed, which is not touched here.
bool FDRGN_MAC_MERGE_OP::place_mac_at_xy_location_if_legal(FDRGN_MAC_MERGE_MAC_INFO* mac, int x, int y) {
    if (m_dsp_floorplan[x] == nullptr || m_dsp_floorplan[x][y] == nullptr)
        fail("m_dsp_floorplan[ix][iy] != nullptr", __LINE__);
    FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x][y];
    // Only the location's own (x, y) has to lie in the box, not every row that a tall DSP covers.
    // The region test below works the same way.
    if (mac->location_constraint.is_valid() && !mac->location_constraint.contains({x, y})) return false;
    if (mac->pwb_id >= 0 && !is_dsp_location_in_pwb(x, y, mac->pwb_id)) return false;
    // An empty location takes any MAC that its constraints allow, mergeable or not. The rules
    // below apply only to MACs that join another one.
    if (cell->macs[0] == nullptr) {
        cell->macs[0] = mac;
        return true;
    }
    const int type = merge_type_of(mac->mode);
    if (type == -1) return false;
    const FDRGN_MAC_MERGE_MAC_INFO* first = cell->macs[0];
    // A cheap comparison that rules out most hopeless pairs before the full check, since the
    // grouping already tested each member against its group's first MAC.
    if (first->logical_group != mac->logical_group) return false;
    // The free slot is looked for before the pair check, which is the
    // costly rule: a full location answers false either way.
    int free_slot = -1;
    // Slot 0 is taken at this point. With a table value of 2 only slot 1 is tried; with a value of
    // 1 the loop does not run at all and the MAC is refused.
    for (int slot = 1; slot < std::min(max_macs_per_dsp_loc[type], NUM_SLOTS) && free_slot < 0; ++slot)
        if (cell->macs[slot] == nullptr) free_slot = slot;
    if (free_slot < 0) return false;
    const std::vector<CDB_ATOM_NODE*> pair = {first->atom, mac->atom};
    const std::vector<int> modes = {first->mode, mac->mode};
    if (!m_mac_util->can_merge_mac_atoms(&pair, &modes)) return false;
    cell->macs[free_slot] = mac;
    return true;
}

// Takes the first legal location, scanning columns from 0 and rows upward within each. With
// allow_shared a MAC may join an earlier one if a matching location comes before an empty one;
// without it only empty locations are tried. The loops also stop on has_been_placed, so the flag
// must be false on entry for a search to happen.
bool FDRGN_MAC_MERGE_OP::find_placement_for_given_mac(FDRGN_MAC_MERGE_MAC_INFO* mac, bool allow_shared) {
    for (int x = 0; x < m_num_cols && !mac->has_been_placed; ++x) {
        if (m_dsp_floorplan[x] == nullptr) continue;
        for (int y = 0; y < m_num_rows && !mac->has_been_placed; ++y) {
            const FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x][y];
            if (cell == nullptr || (!allow_shared && cell->macs[0] != nullptr)) continue;
            mac->has_been_placed = place_mac_at_xy_location_if_legal(mac, x, y);
        }
    }
    if (mac->has_been_placed) return true;
    // A failed search among empty locations is normal while spreading, so it is not logged. Only a
    // failure of the full search leaves the MAC unplaced and is worth a warning.
    if (!allow_shared) return false;
    fdrgn_debug(2, "Warning: Could not place block %s\n", atom_name(mac->atom).c_str());
    print_constraints_on_atom_for_debug(mac->atom);
    return false;
}

// Moves MACs out of shared locations into empty ones until the device is full. With 3 of 4
// locations in use and two of them shared, the first pair is split, the count reaches 4, and the
// second pair stays together. Running out of room or finding no legal location is not an error, so
// the result is true in each case.
bool FDRGN_MAC_MERGE_OP::spread_macs(int num_dsp_locations_used) {
    int used = num_dsp_locations_used;
    for (int x = 0; x < m_num_cols; ++x) {
        if (m_dsp_floorplan[x] == nullptr) continue;
        for (int y = 0; y < m_num_rows; ++y) {
            FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x][y];
            // Locations whose first MAC belongs to a chain are left as they are, since splitting
            // them would lengthen the chain and could break the length limit that has just been
            // checked.
            if (cell == nullptr || cell->macs[1] == nullptr || cell->macs[0]->chain_id != -1) continue;
            // Slot 0 stays where it is, so the source location remains occupied and each
            // successful move raises the count by exactly one.
            for (int slot = 2; slot >= 1; --slot) {
                if (used >= m_num_dsp_locations) return true;
                FDRGN_MAC_MERGE_MAC_INFO* mac = cell->macs[slot];
                if (mac == nullptr) continue;
                // The search does nothing while the flag is set, so it is cleared first. If no
                // empty location suits, the flag is restored, because the MAC still sits in its
                // old slot.
                mac->has_been_placed = false;
                if (find_placement_for_given_mac(mac, false)) {
                    // The search has already stored the MAC in its new cell. Clearing the old slot
                    // keeps it from being listed twice and from being merged with its former
                    // partner.
                    cell->macs[slot] = nullptr;
                    ++used;
                } else {
                    mac->has_been_placed = true;
                }
            }
        }
    }
    return true;
}

void FDRGN_MAC_MERGE_OP::print_constraints_on_atom_for_debug(const CDB_ATOM_NODE* atom) {
    fdrgn_mac_merge_print_constraints_for_debug(m_design, atom);
}

// ---- capacity check and nofit messages -------------------------------------------------------

void FDRGN_MAC_MERGE_OP::get_pwb_dsp_boxes(const std::set<int>& pwb_ids) {
    const FMAIN_XACTO_REGION_LIST* regions = m_env->get_xacto_region_list();
    if (regions == nullptr) {
        if (m_pwb_dsp_bboxes.size() != 0) fail("m_pwb_dsp_bboxes.size() == 0", __LINE__);
        return;
    }
    m_pwb_dsp_bboxes.resize(static_cast<std::size_t>(regions->get_num_xacto_regions()));
    for (int id : pwb_ids) {
        const FMAIN_XACTO_REGION* region = regions->get_xr(id);
        if (region == nullptr) continue;
        std::vector<BOX> boxes;
        // A floating or auto-sized region has no settled area to intersect with yet, so all DSP
        // columns count as available to it.
        if (region->is_floating() || region->is_auto_size())
            boxes = m_dsp_column_bboxes;
        else
            intersect_bbox_lists(m_dsp_column_bboxes, region->get_bbox_list(), boxes);
        // get_pwb_dsp_capacity measures each box as one run and insists on a width of 1, so boxes
        // must be joined along a column before they are stored, and not across columns.
        merge_adjacent_column_bboxes(boxes);
        m_pwb_dsp_bboxes[static_cast<std::size_t>(id)] = std::move(boxes);
    }
}

// Gives the number of DSP locations in a region and the longest chain it can hold. Capacity is
// summed over the boxes, while a chain must fit into one box, so the longest run is the largest
// single value: boxes holding 4 and 6 locations give a capacity of 10 and a run of 6.
void FDRGN_MAC_MERGE_OP::get_pwb_dsp_capacity(int pwb_id, int& capacity, int& longest_run) {
    capacity = 0;
    longest_run = 0;
    const int h = m_dsp_height;
    const int a = m_address_register_row;
    for (const BOX& box : m_pwb_dsp_bboxes[static_cast<std::size_t>(pwb_id)]) {
        if (box.width() != 1) fail("bbox.get_width(0) == 1", __LINE__);
        const int y0 = box.min_point().at(1), y1 = box.max_point().at(1);
        const int count = rows_to_locations(h, y0, y1 - y0 + 1);
        int run = count;
        // A chain cannot cross the address-register row, so only the longer of the two parts
        // counts as a run. The row does not reduce the capacity, which still takes the full count.
        // If the row is the last one of the box, the second length is -1, and the max keeps that
        // part from counting below zero.
        if (a != -1 && a >= y0 && a <= y1)
            run = std::max(std::max(0, rows_to_locations(h, y0, a - y0)),
                           std::max(0, rows_to_locations(h, y0, y1 - a - 1)));
        capacity += count;
        longest_run = std::max(longest_run, run);
    }
}

bool FDRGN_MAC_MERGE_OP::is_dsp_location_in_pwb(int x, int y, int pwb_id) const {
    // An id beyond the list is an internal error, not a plain no: the boxes must have been built
    // by get_pwb_dsp_boxes before the first constrained MAC is placed.
    if (!(pwb_id >= 0 && static_cast<std::size_t>(pwb_id) < m_pwb_dsp_bboxes.size()))
        fail("pwb_id >= 0 && pwb_id < m_pwb_dsp_bboxes.size()", __LINE__);
    for (const BOX& box : m_pwb_dsp_bboxes[static_cast<std::size_t>(pwb_id)])
        if (box.contains({x, y})) return true;
    return false;
}

namespace {

// Filters first, so the limit is passed along with a list that holds matching atoms only.
template <class MATCH>
void add_atom_list(MSG_POST* msg, const std::vector<FDRGN_MAC_MERGE_MAC_INFO*>& macs, int limit, MATCH match) {
    fdrgn_mac_merge_add_atom_list(msg, atoms_of(macs, match), limit);
}

void add_location_list(MSG_POST* msg, const std::string& label, const std::vector<KTL::BBOX<2, int>>& boxes) {
    fdrgn_mac_merge_add_location_list(msg, label, boxes);
}

}  // namespace

// Measures the current floorplan against the chain, device and region limits and posts a message
// for what it finds exceeded. It leaves the floorplan alone, so work() can call it before and
// after spreading. The count of used locations is written whatever the result.
bool FDRGN_MAC_MERGE_OP::check_floorplan(int* num_dsp_locations_used) {
    bool result = true;
    const FMAIN_XACTO_REGION_LIST* regions = m_env->get_xacto_region_list();
    const int num_regions = regions != nullptr ? regions->get_num_xacto_regions() : 0;
    std::vector<int> pwb_usage(static_cast<std::size_t>(num_regions), 0);
    // The -1 marks a region whose capacity has not been worked out yet; that happens when its
    // first MAC turns up in the scan below.
    std::vector<int> pwb_capacity(static_cast<std::size_t>(num_regions), -1);
    std::vector<int> pwb_longest(static_cast<std::size_t>(num_regions), -1);
    std::vector<int> chain_length(static_cast<std::size_t>(m_num_chains), 0);
    std::vector<int> chain_region(static_cast<std::size_t>(m_num_chains), -1);
    *num_dsp_locations_used = 0;
    double usage = 0.0;

    for (int x = 0; x < m_num_cols; ++x) {
        if (m_dsp_floorplan[x] == nullptr) continue;
        for (int y = 0; y < m_num_rows; ++y) {
            const FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x][y];
            if (cell == nullptr) continue;
            // Locations, chain lengths and region usage are counted through slot 0 alone, so MACs
            // that share a location count once. A chain of four MACs merged in pairs has length 2.
            if (const FDRGN_MAC_MERGE_MAC_INFO* m = cell->macs[0]) {
                ++*num_dsp_locations_used;
                usage += m_mac_util->get_usage_estimation(m->atom);
                if (m->chain_id != -1) ++chain_length[static_cast<std::size_t>(m->chain_id)];
                if (m->pwb_id >= 0) {
                    const auto r = static_cast<std::size_t>(m->pwb_id);
                    // The test reads the value before the increment, so the region's capacity is
                    // computed once, at its first occupied location.
                    if (pwb_usage[r]++ == 0) get_pwb_dsp_capacity(m->pwb_id, pwb_capacity[r], pwb_longest[r]);
                }
                if (m->chain_id != -1 && m->pwb_id >= 0) {
                    // Holds -1 until a MAC of the chain with a region is seen, then that region's
                    // id, and -2 once a second region appears. Since ids are not negative here, -2
                    // stays to the end.
                    int& region = chain_region[static_cast<std::size_t>(m->chain_id)];
                    if (region == -1)
                        region = m->pwb_id;
                    else if (region != m->pwb_id)
                        region = -2;
                }
            }
            if (cell->macs[1] != nullptr) usage += m_mac_util->get_usage_estimation(cell->macs[1]->atom);
        }
    }

    int rows = m_num_rows;
    const int a = m_address_register_row;
    // The address-register row splits each column, and a chain has to fit on one side of it. With
    // 50 rows and the row at 20, the larger side is max(19, 28) = 28; a DSP height of 2 then
    // allows chains of 14.
    if (a != -1) rows = std::max(a - 1, m_num_rows - a - 2);
    const int longest_allowed = rows / m_dsp_height;
    auto region_name = [&](int id) {
        const FMAIN_XACTO_REGION* r = regions != nullptr ? regions->get_xr(id) : nullptr;
        return r != nullptr ? r->get_name() : std::string();
    };
    for (int c = 0; c < m_num_chains; ++c) {
        const int length = chain_length[static_cast<std::size_t>(c)];
        const int region = chain_region[static_cast<std::size_t>(c)];
        auto in_chain = [c](const FDRGN_MAC_MERGE_MAC_INFO* m) { return m->chain_id == c; };
        // Ends the loop after one report, as does the next check, so a design with many overlong
        // chains gets a single message.
        if (length > longest_allowed) {
            MSG_POST* msg = fdrgn_fsv_mac_chain_length_too_long_msg(length, longest_allowed);
            add_atom_list(msg, m_mac_infos, s_max_dsps_to_list_in_errors, in_chain);
            fdrgn_post_msg(msg);
            result = false;
            break;
        }
        // A region number of 0 or more means that the scan met at least one location of this
        // region, so its longest run has been filled in.
        if (region >= 0 && length > pwb_longest[static_cast<std::size_t>(region)]) {
            const std::string name = region_name(region);
            MSG_POST* msg = fdrgn_fsv_mac_chain_too_long_for_pwb_msg(length, name,
                                                                     pwb_longest[static_cast<std::size_t>(region)]);
            add_location_list(msg,
                              MEM_DETAIL::stl_raw_sprintf("DSP locations in PlotWall region \"%s\"", name.c_str()),
                              m_pwb_dsp_bboxes[static_cast<std::size_t>(region)]);
            msg->add_msg(fdrgn_fsv_locate_dsp_blocks_in_pwb_msg(name));
            add_atom_list(msg, m_mac_infos, s_max_dsps_to_list_in_errors, in_chain);
            fdrgn_post_msg(msg);
            result = false;
            break;
        }
        // This message leaves result unchanged, so a chain across several regions does not stop
        // the merge and the remaining chains are still checked.
        if (region == -2) {
            MSG_POST* msg = fdrgn_fsv_mac_chain_spans_multiple_pwb_msg(length);
            add_atom_list(msg, m_mac_infos, s_max_dsps_to_list_in_errors, in_chain);
            fdrgn_post_msg(msg);
        }
    }

    if (*num_dsp_locations_used > m_num_dsp_locations || usage > m_num_virtual_dsps) {
        // Names the limit that was exceeded: the (possibly capped) location
        // count, else the capacity in usage estimates.
        const int available =
            *num_dsp_locations_used > m_num_dsp_locations ? m_num_dsp_locations : m_num_virtual_dsps;
        fdrgn_debug(2, "Error: design uses too many MAC blocks (even after merging): %d of %d\n",
                    *num_dsp_locations_used, available);
        fdrgn_post_msg(fdrgn_fsv_mac_too_many_mac_blocks_msg(*num_dsp_locations_used, available));
        result = false;
    }

    // Regions are examined only if nothing failed before, and the first one that is too full ends
    // the search, which again keeps the user to one error.
    if (result && regions != nullptr)
        for (int i = 0; i < num_regions; ++i) {
            const auto r = static_cast<std::size_t>(i);
            // Regions without MACs are skipped here, before the check that the capacity was
            // computed; theirs is still -1.
            if (pwb_usage[r] <= 0 || pwb_capacity[r] >= pwb_usage[r]) continue;
            if (!(pwb_capacity[r] >= 0)) fail("pwb_dsp_capacity[i] >= 0", __LINE__);
            const std::string name = region_name(i);
            MSG_POST* msg = fdrgn_fsv_mac_too_many_dsps_in_pwb_msg(pwb_usage[r], name, pwb_capacity[r]);
            add_location_list(msg, MEM_DETAIL::stl_raw_sprintf("DSP locations in PWB \"%s\"", name.c_str()),
                              m_pwb_dsp_bboxes[r]);
            msg->add_msg(fdrgn_fsv_locate_dsp_blocks_in_pwb_msg(name));
            add_atom_list(msg, m_mac_infos, s_max_dsps_to_list_in_errors,
                          [i](const FDRGN_MAC_MERGE_MAC_INFO* m) { return m->pwb_id == i; });
            fdrgn_post_msg(msg);
            result = false;
            break;
        }
    return result;
}

// Expects at least one MAC without a location and raises an internal error otherwise, so it may
// only be called after a failed placement.
void FDRGN_MAC_MERGE_OP::print_user_nofit_message() {
    int num_unplaced_macs = 0;
    for (const FDRGN_MAC_MERGE_MAC_INFO* mac : m_mac_infos)
        if (!mac->has_been_placed) ++num_unplaced_macs;
    if (!(num_unplaced_macs > 0)) fail("num_unplaced_macs > 0", __LINE__);
    MSG_POST* msg = fdrgn_fsv_mac_could_not_place_macs_msg(num_unplaced_macs);
    add_atom_list(msg, m_mac_infos, s_max_dsps_to_list_in_errors,
                  [](const FDRGN_MAC_MERGE_MAC_INFO* m) { return !m->has_been_placed; });
    fdrgn_post_msg(msg);
}

// ---- estimate --------------------------------------------------------------------------------

std::uint64_t FDRGN_MAC_MERGE_OP::estimate_min_macs_required(const std::list<CDB_ATOM_NODE*>* atom_list) {
    // Estimates how many DSP blocks the listed atoms need by first-fit packing, without regard to
    // locations, regions or chains. Each atom joins the first open bucket whose first atom it can
    // merge with, or opens a new one. The list must not be empty, but it may contain null entries
    // and other kinds of atoms, which are skipped.
    GEN_PROFILER profiler("FDRGN", "FDRGN_MAC_MERGE_OP::estimate_min_macs_required", INT_MAX);
    if (!m_estimate_only) fail("m_estimate_only", __LINE__);
    if (atom_list == nullptr) fail("atom_list != nullptr", __LINE__);
    if (atom_list->empty()) fail("!atom_list->empty()", __LINE__);
    std::uint64_t count = 0;
    // One list of open buckets per merge type. A bucket is a DSP with room left; full ones are
    // counted and removed, so that later atoms are not tested against them.
    std::vector<std::vector<CDB_ATOM_NODE*>> buckets[NUM_MERGE_TYPES];
    for (CDB_ATOM_NODE* atom : *atom_list) {
        if (atom == nullptr || !is_dsp_atom(atom)) continue;
        const int mode = m_mac_util->get_mergeable_mode_of_atom(atom);
        if (mode == -1) {
            ++count;
            continue;
        }
        const int imerge_type = merge_type_of(mode);
        if (!(imerge_type >= 0)) fail("imerge_type >= 0", __LINE__);
        const int most = max_macs_per_dsp_loc[imerge_type];
        if (!(most > 0)) fail("max_macs_per_dsp_loc[imerge_type] > 0", __LINE__);
        // A type that allows one MAC per location has no use for buckets: the atom fills a DSP by
        // itself.
        if (most == 1) {
            ++count;
            continue;
        }
        std::vector<std::vector<CDB_ATOM_NODE*>>& open = buckets[imerge_type];
        bool taken = false;
        for (std::size_t b = 0; b < open.size() && !taken; ++b) {
            std::vector<CDB_ATOM_NODE*>& dsp_bucket = open[b];
            const std::vector<CDB_ATOM_NODE*> pair = {dsp_bucket.front(), atom};
            // Passing null makes the family object compute both modes itself. As in the floorplan,
            // the new atom is compared with the first one only.
            if (!m_mac_util->can_merge_mac_atoms(&pair, nullptr)) continue;
            if (!(dsp_bucket.size() < static_cast<std::size_t>(most)))
                fail("dsp_bucket.size() < max_macs_per_dsp_loc[imerge_type]", __LINE__);
            taken = true;
            // This atom would fill the bucket, so the DSP is counted and not stored. With a limit
            // of 2 and atoms A, B and C, where only A and B match, A opens a bucket, B closes it
            // for a count of 1, and C stays open and adds 1 at the end.
            if (dsp_bucket.size() == static_cast<std::size_t>(most - 1)) {
                ++count;
                // Swapping with the last bucket avoids shifting the others. dsp_bucket must not be
                // used after the pop; taken is already set, so the loop ends without another look
                // at the list.
                dsp_bucket.swap(open.back());
                open.pop_back();
            } else {
                dsp_bucket.push_back(atom);
            }
        }
        if (!taken) open.push_back({atom});
    }
    // Buckets still open hold at least one atom each and take a whole DSP apiece.
    for (const auto& open : buckets) count += open.size();
    return count;
}

// ---- debug dumps -----------------------------------------------------------------------------

void FDRGN_MAC_MERGE_OP::dump_debug_info_to_file() {
    // Writes two files in one pass over the floorplan: the placement as a bracketed list of
    // entries, and a readable report on MACs, cells and planned merges. It needs the debug setting
    // and an existing floorplan.
    vandrel_ofstream placement("fdrgn_mac_placement_dump.echo");
    placement << "[\n";
    if (!m_debug) fail("m_debug", __LINE__);
    for (int i = 0; i < NUM_MERGE_TYPES; ++i)
        if (!(max_macs_per_dsp_loc[i] <= 3)) fail("max_macs_per_dsp_loc[i] <= 3", __LINE__);
    const char* const info_name = "fdrgn_mac_merge_info.echo";
    vandrel_ofstream info(info_name);
    if (!info) {
        fdrgn_debug(2, "Error opening %s\n", info_name);
        return;
    }
    info << "----- Info on MAC atoms -----\n\n" << std::endl;
    for (const FDRGN_MAC_MERGE_MAC_INFO* mac : m_mac_infos) {
        info << "MAC " << mac->atom->get_id() << ": " << atom_name(mac->atom) << std::endl;
        // Modes without a case here get no mode line in the report.
        switch (mac->mode) {
            case -1: info << "\tmode: Non Mergeable" << std::endl; break;
            case 3: info << "\tmode: 18x18 Partial" << std::endl; break;
            case 1: info << "\tmode: 18x18 Compact" << std::endl; break;
            case 0: info << "\tmode: 9x9" << std::endl; break;
            default: break;
        }
        info << (mac->has_been_placed ? "\tplaced: YES" : "\tplaced: NOE") << std::endl;
        info << "\tlogical_group: " << mac->logical_group << std::endl;
        if (mac->chain_id != -1) info << "\tchain_id: " << mac->chain_id << std::endl;
        info << "\tlocation_constraint: ";
        if (mac->location_constraint.is_valid())
            fdrgn_mac_merge_write_box(info, mac->location_constraint);
        else
            info << "unconstrained";
        info << std::endl;
    }
    info << "\n\n----- Info on Floorplan Placement -----\n\n" << std::endl;
    if (m_dsp_floorplan == nullptr) fail("m_dsp_floorplan != nullptr", __LINE__);
    for (int x = 0; x < m_num_cols; ++x) info << "\t" << x;
    info << "\n";
    // One line per row and one field per column: "--" stands for no DSP location, while an
    // existing location lists its three slots, with OPEN for a free one.
    for (int y = 0; y < m_num_rows; ++y) {
        info << y << "\t";
        for (int x = 0; x < m_num_cols; ++x) {
            const FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x] != nullptr ? m_dsp_floorplan[x][y] : nullptr;
            if (cell == nullptr) {
                info << "--\t";
                continue;
            }
            for (int s = 0; s < NUM_SLOTS; ++s) {
                if (s > 0) info << ", ";
                if (cell->macs[s] == nullptr)
                    info << "OPEN";
                else
                    info << cell->macs[s]->atom->get_id();
            }
            info << "\t";
            for (int s = 0; s < NUM_SLOTS; ++s) {
                const FDRGN_MAC_MERGE_MAC_INFO* mac = cell->macs[s];
                if (mac == nullptr) continue;
                fdrgn_mac_merge_write_placement_entry(placement, mac->atom, x, y, s);
            }
        }
        info << std::endl;
    }
    // The empty last element lets all entries before it be written in the same way, with no
    // special case for the final one.
    placement << "\t{ }\n]\n";
    // These are the merges about to be made: work() calls the dump before perform_merges, and the
    // loop picks cells with both slot 0 and slot 1 filled.
    info << "\n\n----- Info on MAC merges -----\n" << std::endl;
    for (int x = 0; x < m_num_cols; ++x) {
        if (m_dsp_floorplan[x] == nullptr) continue;
        for (int y = 0; y < m_num_rows; ++y) {
            const FDRGN_MAC_TRIO* cell = m_dsp_floorplan[x][y];
            if (cell == nullptr || cell->macs[0] == nullptr || cell->macs[1] == nullptr) continue;
            if (merge_type_of(cell->macs[0]->mode) == -1) fail("merge_mode != -1", __LINE__);
            switch (cell->macs[0]->mode) {
                case 3: info << "MODE:18x18_partial\t"; break;
                case 1: info << "MODE:18x18_compact\t"; break;
                case 0: info << "MODE:9x9\t"; break;
                default: break;
            }
            info << cell->macs[0]->atom->get_id() << "\t" << cell->macs[1]->atom->get_id();
            if (cell->macs[2] != nullptr) info << "\t" << cell->macs[2]->atom->get_id();
            info << "\n";
        }
    }
    info << std::endl;
}
