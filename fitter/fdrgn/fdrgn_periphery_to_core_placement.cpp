/*
 * Prepares and supports the placement of registers on transfers between periphery and core. The
 * constructor collects device, netlist and port-map handles, reads the settings, loads a timing
 * model, derives hold factors from it and records the routing resources already in use. The other
 * methods answer questions on top of that state: which routing port a terminal maps to, whether a
 * register borders the periphery, which assignments an atom carries and where it sits. The index
 * from routing values to routing nodes is built on request and then kept.
 */
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement_detail.h"

#include <algorithm>
#include <array>
#include <climits>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/gen.h"
#include "suite/base/put.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/fit/pflow.h"
#include "suite/msg/msg.h"
#include "suite/timing/fdi.h"

using namespace p2c_detail;

namespace {

// Atoms whose default device element is one of these two count as combinational and are looked
// through in the neighbour searches.
constexpr std::uint32_t ELEMENT_COMB_A = 557;
constexpr std::uint32_t ELEMENT_COMB_B = 644;
constexpr int KIND_P2C = 2;
// Assignment variable read at two levels, for the whole project and for single instances.
constexpr int ASSIGNMENT_TRANSFER_OPTIMIZATION = 839;

bool is_combinational(const CDB_ATOM_NODE* atom) {
    return atom->get_default_dev_element() == ELEMENT_COMB_A || atom->get_default_dev_element() == ELEMENT_COMB_B;
}

}  // namespace

// ---- requirement record ----------------------------------------------------------------

P2C_MATRIX p2c_make_matrix() {
    // The unset marks come from settings, not from constants. A record has to be made and tested
    // under the same settings, or is_wire_based() no longer recognises its unset delays.
    P2C_MATRIX matrix;
    matrix.max_delay = g_fdrgn_p2c_unset_max_delay;
    matrix.min_delay = g_fdrgn_p2c_unset_min_delay;
    return matrix;
}

bool P2C_MATRIX::is_wire_based() const {
    // Setting just one of the two delays is enough to make the requirement delay-based.
    return max_delay == g_fdrgn_p2c_unset_max_delay && min_delay == g_fdrgn_p2c_unset_min_delay;
}

bool P2C_MATRIX::region_constraints_equal(const std::shared_ptr<FMAIN_LOCKED_CONSTRAINT>& a,
                                          const std::shared_ptr<FMAIN_LOCKED_CONSTRAINT>& b) {
    // Two absent constraints are equal, while one absent and one present differ. Past this line
    // both pointers can be dereferenced.
    if (!a || !b) return !a && !b;
    // Compares bounds, not object identity, so separately created constraints over the same
    // rectangle are equal.
    return a->get_xmin() == b->get_xmin() && a->get_xmax() == b->get_xmax() && a->get_ymin() == b->get_ymin() &&
           a->get_ymax() == b->get_ymax();
}

bool P2C_MATRIX::requirements_differ(const P2C_MATRIX& o) const {
    // One differing field is enough: equal limits with another instance_key still count as
    // different. A new requirement field has to be added here too, or records that differ only in
    // it would look the same.
    return max_wire != o.max_wire || min_wire != o.min_wire || max_delay != o.max_delay ||
           min_delay != o.min_delay || lock_registers != o.lock_registers || instance_key != o.instance_key ||
           fixed_location != o.fixed_location || !region_constraints_equal(region_constraint, o.region_constraint);
}

// ---- construction ----------------------------------------------------------------------

FDRGN_PERIPHERY_TO_CORE_PLACEMENT::FDRGN_PERIPHERY_TO_CORE_PLACEMENT(FITCC_ENV* env) : m_env(env) {
    // The handles come first because the loading steps at the end of the constructor use them.
    // Every check through internal_error relies on that call not returning, since the checked
    // pointer is used afterwards.
    m_device = DMGR_UTILITY::get_current_device();
    DYGR_DIE_INFO* die = m_device->get_dygr_die_info();
    m_route_info = die->get_route_info();
    m_place_info = die->get_place_info();
    m_route_graph = m_route_info->get_route_graph(0);
    m_atom_netlist = env->get_atom_netlist();
    // The bundle supplies the port map and the tree with which terminal_port_gid() turns a logical
    // port into a routing port.
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr) internal_error("DBCM chip must be loaded before running delay annotation!", __LINE__);
    m_port_map_db = bundle->get_port_map_db();
    m_dbcm_tree = bundle->get_tree();
    m_chip_db_entry = env->get_chip_db_entry();
    if (m_chip_db_entry == nullptr) internal_error("m_chip_db_entry", __LINE__);

    m_verbose = cfg_is_on("fdrgn_verbose_p2c_placement", false);
    // Must be decided before the next setting, which receives the result as its second argument.
    m_perform_slack_estimation = decide_slack_estimation();
    m_disallow_partial_placement = cfg_is_on("fdrgn_disallow_partial_p2c_placement", m_perform_slack_estimation);
    m_publish_routing = cfg_is_on("fdrgn_p2c_publish_routing", true);
    m_publish_routing_for_wire_based = cfg_is_on("fdrgn_p2c_publish_routing_for_wire_based", false);
    m_check_core_ff_constrained_on_both_sides =
        cfg_is_on("fdrgn_perform_check_for_core_ff_constrainted_on_both_side", true);
    m_use_two_corners = cfg_is_on("fdrgn_p2c_use_two_corners", false);

    m_pflow_env = PFLOW_ENV::get();
    m_a2c = A2C_INTERFACE::get_instance();
    if (m_a2c == nullptr) internal_error("m_a2c", __LINE__);
    m_tdc_utility = nullptr;

    // The order matters: the hold factors are computed against the model loaded here.
    load_slow_corner_timing_model();
    m_switch_delay_cache_built = false;
    compute_hold_scaling_factors();
    record_routing_in_use();
}

// Tests run from cheap to expensive: family, configuration switch, project assignment, and last a
// scan with an assignment lookup for each atom. Outside the one family the answer is false
// whatever the switch and the assignments say.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::decide_slack_estimation() const {
    if (m_env->get_base_family_code() != FAMILY_CORVEL) return false;
    if (cfg_is_on("fdrgn_p2c_perform_slack_estimation", false)) return true;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(
        m_env->get_cmp()->get_option_interface(), ASSIGNMENT_TRANSFER_OPTIMIZATION, true);
    // An absent project assignment reads as 0.
    const int project = option ? static_cast<int>(option->get_value()) : 0;
    if (project == KIND_P2C || project == KIND_P2C_TIMING) return true;
    // A single atom asking for either transfer kind turns estimation on for the whole run, and the
    // scan stops there.
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const int kind = enum_option(atom, ASSIGNMENT_TRANSFER_OPTIMIZATION);
        if (kind == KIND_P2C || kind == KIND_P2C_TIMING) return true;
    }
    return false;
}

// Starts with the corner loaded in slot 0 and may replace it by the default slow corner of the
// part. Later delay and scaling work goes through m_default_timing_model, so it sees whichever
// model was chosen here.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::load_slow_corner_timing_model() {
    bool is_real = false;
    bool fully_sampled = false;
    const DEV_BASIC_INFO* info = m_device->get_basic_info();
    const DEV_TIMING_MODEL_ENUM loaded = DMGR_UTILITY::get_loaded_timing_model_enum(0);
    m_default_timing_model = FDI_TIMING_MODEL::get_timing_model(info->get_device_enum(), 0, loaded, &is_real,
                                                                &fully_sampled, false, false, false);
    if (!is_real || fully_sampled) return;
    // Such a model only holds what the scaling factors need.
    const DEV_TIMING_MODEL_ENUM slow = DEV_OPERATING_CONDITIONS::get_default_slow_timing_corner(info->get_part_enum());
    const auto model_name = [&](DEV_TIMING_MODEL_ENUM model) {
        return DMGR_UTILITY::get_speed_grade_timing_model_string(0, model, info->get_speed_enum(), false);
    };
    fdrgn_debug(2,
                "FITCC P2C: WARNING: %s is not a default slow corner FDI ddb, so it only contains delay data for "
                "scaling factor computation and should not be used.\n",
                model_name(loaded).c_str());
    fdrgn_debug(2,
                "FITCC P2C: WARNING: The default slow timing corner of the device %s is %s. The fitter will load "
                "this FDI ddb instead \n",
                info->get_part_name().c_str(), model_name(slow).c_str());
    // Same device and kind as the first call, only the corner differs. Both flags are overwritten,
    // so the message below reports on this second load.
    m_default_timing_model = FDI_TIMING_MODEL::get_timing_model(info->get_device_enum(), 0, slow, &is_real,
                                                                &fully_sampled, false, false, false);
    fdrgn_debug(2, "FITCC P2C: Loaded slow corner FDI ddb: IS_REAL_MODEL=%s; IS_FULLY_SAMPLED=%s\n",
                is_real ? "TRUE" : "FALSE", fully_sampled ? "TRUE" : "FALSE");
}

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::compute_hold_scaling_factors() {
    if (!m_default_timing_model) internal_error("m_default_timing_model", __LINE__);
    // Index 1 selects the hold model, where index 0 was used for the default model.
    const DEV_TIMING_MODEL_ENUM hold_enum = DMGR_UTILITY::get_loaded_timing_model_enum(1);
    if (hold_enum == DEV_TIMING_MODEL_INVALID)
        internal_error("dev_timing_model_enum != DEV_TIMING_MODEL_INVALID", __LINE__);
    bool is_real = false;
    const std::shared_ptr<const FDI_TIMING_MODEL> hold = FDI_TIMING_MODEL::get_timing_model(
        m_device->get_basic_info()->get_device_enum(), 1, hold_enum, &is_real, nullptr, false, false, false);
    if (!hold) internal_error("hold_timing_model", __LINE__);
    // The local factors serve only the verbose output; they are not stored.
    const std::array<float, 4> local = m_default_timing_model->get_scaling_factors(*hold, 1, 0, 0);
    if (m_verbose)
        fdrgn_debug(2, "p2c hold local scaling factor: %g(min_rise), %g(min_fall)\n", static_cast<double>(local[0]),
                    static_cast<double>(local[1]));
    // The solver works with unscaled values, independent of the factors printed above.
    m_solver_scaling_factor = 1.0f;
    const std::array<float, 4> global = m_default_timing_model->get_scaling_factors(*hold, 1, 1, 0);
    if (m_verbose)
        fdrgn_debug(2, "p2c hold global scaling factor: %g(min_rise), %g(min_fall)\n",
                    static_cast<double>(global[0]), static_cast<double>(global[1]));
    // Entries 0 and 1 are the minimum rise and fall factors, entries 2 and 3 feed the maximum.
    // Taking the outer values widens the range: {0.5, 0.6, 0.8, 0.7} gives 0.5 and 0.8.
    m_hold_min_scaling_factor = std::min(global[0], global[1]);
    m_hold_max_scaling_factor = std::max(global[2], global[3]);
}

// Collects resources that must not be given out again, from two sources: the routing stored in the
// chip database and the marked registers that are already placed.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::record_routing_in_use() {
    const CDB_RE_ROUTING* routing = m_chip_db_entry->get_routing();
    if (routing != nullptr) {
        for (const int n : routing->nodes()) {
            const std::uint32_t value = routing->get_value(n);
            // The all-ones value has to be excluded explicitly, because it would pass the bit test
            // that follows it.
            if (value == 0xFFFFFFFFu || (value & ELEMENT_BIT) == 0) continue;
            // The set holds bare node ids, so the element bit is removed before inserting.
            m_blocked_route_nodes.insert(static_cast<int>(value & ~ELEMENT_BIT));
        }
    }
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!CUT_ATOM_UTIL::is_velp_marked_reg_with_place_check(atom, true)) continue;
        const std::uint32_t gid = atom->get_location_index();
        // Either of the two marks for a missing location is an error here, as only placed
        // registers should get past the filter above.
        if (gid == DEV_ILLEGAL_GLOBAL_ID || gid == CDB_ATOM_UNPLACED)
            internal_error("gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        m_blocked_route_nodes.insert(static_cast<int>(m_route_info->get_node_id(gid)));
        // This set holds complete gids, unlike m_blocked_route_nodes with its node ids; a lookup
        // must use the matching form.
        m_taken_gids.insert(static_cast<int>(gid));
    }
}

// ---- terminals and neighbours ----------------------------------------------------------

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::terminal_port_gid(const void* terminal, bool input, const CDB_ATOM_NODE* atom,
                                                         bool second_kind) const {
    // The terminal arrives as an untyped pointer, and the input flag alone decides the cast. A
    // flag that does not match the real type would be undefined behaviour.
    const CDB_ATOM_LOGICAL_PORT port =
        input ? U2B2_LOGICAL_PORT_FACTORY::create(static_cast<const CDB_ATOM_ITERM*>(terminal))
              : U2B2_LOGICAL_PORT_FACTORY::create(static_cast<const CDB_ATOM_OTERM*>(terminal));
    const char* port_name =
        input ? cdb_vocabulary_input_port_name(static_cast<const CDB_ATOM_ITERM*>(terminal)->get_port_type())
              : cdb_vocabulary_output_port_name(static_cast<const CDB_ATOM_OTERM*>(terminal)->get_port_type());
    int count = 0;
    std::uint32_t physical = 0;
    if (m_port_map_db != nullptr) {
        // Keeps the first physical mapping but goes on counting, so that an ambiguous terminal can
        // be told from a unique one.
        for (const U2B2_PORT_MAP_STORE& store : m_port_map_db->get(port, U2B2_PORT_MAP_TYPE_PHYSICAL)) {
            if (count == 0) physical = U2B2_PORT_MAP_CONTAINER::storage_to_value(store);
            ++count;
        }
    }
    // Zero mappings, which includes a missing port map, and several mappings both end in -1.
    // Callers have to test for it before using the result as a gid.
    if (count != 1) {
        fdrgn_debug(2,
                    "Ignoring P2C/C2P for TERM %s of atom %i (%s) of type = %s: it has %d port mappings, but we only "
                    "deal with TERM with exact 1 port mapping\n",
                    port_name, id_of(atom), name_of(atom).c_str(), cdb_vocabulary_kind(atom->get_kind()).name, count);
        return -1;
    }
    const std::string icd_name = m_dbcm_tree->get_icd_port_name(physical);
    const std::uint32_t instance_id = m_dbcm_tree->get_port_instance_id(physical);
    if (instance_id == DBCM_TREE::INVALID) internal_error("instance_id != DBCM_TREE::INVALID", __LINE__);
    const FDRGN_PORT_TRANSLATION translation(m_env);
    // The tree knows ports by instance id; port translation turns that id into the placed block
    // whose routing ports are searched.
    const std::uint32_t block = translation.get_place_block_gid(instance_id);
    // The first lookup uses kind 2 or 1 as requested, and kind 3 is the fallback for both. Finding
    // neither is an internal error, not a -1.
    std::uint32_t gid = m_route_info->get_block_icd_port_gid(block, second_kind ? 2 : 1, icd_name.c_str());
    if (gid == DEV_ILLEGAL_GLOBAL_ID) gid = m_route_info->get_block_icd_port_gid(block, 3, icd_name.c_str());
    if (gid == DEV_ILLEGAL_GLOBAL_ID) internal_error("port_re_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
    if (m_verbose)
        fdrgn_debug(2, "TERM %s of atom %i (%s) of type = %s has a ICD name of %s with gid=%u\n", port_name,
                    id_of(atom), name_of(atom).c_str(), cdb_vocabulary_kind(atom->get_kind()).name, icd_name.c_str(),
                    gid);
    return static_cast<int>(gid);
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::get_iterm_port_gid(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm,
                                                          bool second_kind) const {
    // The true flag tells the shared routine that the pointer is an input terminal; the output
    // version passes false.
    return terminal_port_gid(iterm, true, atom, second_kind);
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::get_oterm_port_gid(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* oterm,
                                                          bool second_kind) const {
    return terminal_port_gid(oterm, false, atom, second_kind);
}

// Placed, and neither on a LAB nor on a routing element: the UIB/ESRAM
// pass's registers (and what the retimer repopulates them as, interconnect
// registers included) and the LCELL router's cells are placed before this
// step's main run, but sit in the core.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::is_periphery_atom(const CDB_ATOM_NODE* atom) const {
    if (!is_placed(atom)) return false;
    const DEV_GID gid = static_cast<DEV_GID>(atom->get_location_index());
    // A location carrying the element bit is a routing element, so the atom is an interconnect
    // register in the core.
    if ((gid & ELEMENT_BIT) != 0) return false;
    if (m_place_info == nullptr) return true;
    const DEV_GID block = m_place_info->get_block_gid(gid);
    // A location without an enclosing block counts as periphery; with a block, only a LAB makes it
    // core.
    return block == DEV_ILLEGAL_GLOBAL_ID || m_place_info->get_element(block) != DEV_ELEMENT_LAB;
}

// Follows the data input back through at most one combinational atom. Periphery to LUT to register
// gives true; with two LUTs in between the answer is false.
bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::has_periphery_fanin_within_one_lut(const CDB_ATOM_NODE* reg) const {
    const CDB_ATOM_NODE* source = source_atom(reg->get_input_term_by_type(PORT_DATA_IN, 0));
    if (source == nullptr) return false;
    if (is_periphery_atom(source)) return true;
    if (!is_combinational(source)) return false;
    // One periphery source among the LUT's inputs is enough, whichever input it feeds.
    for (const CDB_ATOM_ITERM* iterm : source->citerms()) {
        if (is_periphery_atom(source_atom(iterm))) return true;
    }
    return false;
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::has_periphery_fanout(const CDB_ATOM_NODE* reg) const {
    // Like the input side, one combinational atom is looked through.
    const CDB_ATOM_OTERM* out = reg->get_output_term_by_type(PORT_DATA_OUT, 0);
    if (out == nullptr) return false;
    for (const CDB_ATOM_ITERM* sink : out->cfanout(CDB_TRAVERSE::LOCAL)) {
        const CDB_ATOM_NODE* atom = sink->get_node();
        if (is_periphery_atom(atom)) return true;
        // Sinks that are neither periphery nor combinational end the search on their branch, so
        // another register is not crossed.
        if (!is_combinational(atom)) continue;
        // All outputs of the combinational atom are followed, not just one, and the first
        // periphery sink ends the search.
        for (const CDB_ATOM_OTERM* lut_out : atom->coterms()) {
            for (const CDB_ATOM_ITERM* next : lut_out->cfanout(CDB_TRAVERSE::LOCAL)) {
                if (is_periphery_atom(next->get_node())) return true;
            }
        }
    }
    return false;
}

// Maps the value of a routing element to its node in the routing forest. The result is kept, so
// routing changed after the first call is not reflected in it.
void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::build_routing_index() {
    if (m_gid_to_routing_node_built) return;
    const CDB_RE_ROUTING* routing = m_chip_db_entry->get_routing();
    if (routing != nullptr) {
        const auto qualifies_with = [&](std::uint32_t value, int other) {
            // A negative index stands for no parent, no child or no further sibling.
            if (other < 0) return false;
            const std::uint32_t v = routing->get_value(other);
            // The neighbour must itself be a routing element, and the edge between the two must
            // lie outside the CRF graph.
            return is_routing_element_value(v) &&
                   m_route_info->get_top_level_graph_from_edge(value, v, 0) != TOP_LEVEL_GRAPH_CRF;
        };
        const int limit = static_cast<int>(routing->forest().size());
        for (int n = 0; n < limit; ++n) {
            // The loop runs over raw positions in the forest, so erased entries have to be skipped
            // here.
            if (routing->is_erased(n)) continue;
            const std::uint32_t value = routing->get_value(n);
            if (!is_routing_element_value(value)) continue;
            // The parent is tried first, then the children until one qualifies; a single suitable
            // neighbour is enough. An isolated node stays out of the index.
            bool qualifies = qualifies_with(value, routing->parent(n));
            for (int c = routing->first_child(n); !qualifies && c >= 0; c = routing->next_sibling(c))
                qualifies = qualifies_with(value, c);
            if (!qualifies) continue;
            // If a value occurs at several nodes, the one with the highest index stays.
            m_gid_to_routing_node[value] = n;
            if (m_verbose) fdrgn_debug(2, "adding mapping from %u to %d\n", value, n);
        }
    }
    // A flag rather than a test for an empty map, so a design that yields no entries is not
    // scanned again.
    m_gid_to_routing_node_built = true;
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::get_transfer_optimization_mode(const CDB_ATOM_NODE* a,
                                                                      const CDB_ATOM_NODE* b) const {
    // The order of the arguments gives priority: if a asks for KIND_P2C_TIMING and b for KIND_P2C,
    // the timing kind is returned. Other values on a do not stop b from being asked.
    for (const CDB_ATOM_NODE* atom : {a, b}) {
        const int kind = enum_option(atom, ASSIGNMENT_TRANSFER_OPTIMIZATION);
        if (kind == KIND_P2C || kind == KIND_P2C_TIMING) return kind;
    }
    return KIND_NONE;
}

int FDRGN_PERIPHERY_TO_CORE_PLACEMENT::enum_option(const CDB_ATOM_NODE* atom, int variable) {
    // Atoms without an instance name cannot carry an assignment, so they read as 0, the same as an
    // absent one. Callers cannot tell these cases apart.
    if (atom == nullptr || atom->get_instance_name() == nullptr) return 0;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(atom->get_instance_name(), variable,
                                                                              true);
    return option ? static_cast<int>(option->get_value()) : 0;
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::int_option(const CDB_ATOM_NODE* atom, int variable, int* value) {
    if (atom == nullptr || atom->get_instance_name() == nullptr) return false;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_INT>::get_single_option(atom->get_instance_name(), variable,
                                                                             true);
    // The output is written only when the assignment exists, so a default placed there beforehand
    // survives. The return value separates an explicit 0 from an absent assignment.
    if (option) *value = option->get_value();
    return option.has_value();
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::time_option(const CDB_ATOM_NODE* atom, int variable, BIG_TIME* value) {
    if (atom == nullptr || atom->get_instance_name() == nullptr) return false;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_TIME>::get_single_option(atom->get_instance_name(), variable,
                                                                              true);
    // Follows the same contract as int_option(): no assignment means false and an untouched value.
    if (option) *value = option->get_value();
    return option.has_value();
}

bool FDRGN_PERIPHERY_TO_CORE_PLACEMENT::fixed_location(const CDB_ATOM_NODE* atom,
                                                       std::tuple<int, int, int>* location) const {
    int x = -1, y = -1, z = -1;
    // Without a periphery flow environment no atom has a fixed location.
    if (m_pflow_env == nullptr || !m_pflow_env->location_constraints()->get_fixed_location(atom, &x, &y, &z))
        return false;
    // The output is optional; null serves callers who only ask whether the atom is fixed. On
    // failure the tuple keeps its old contents.
    if (location != nullptr) *location = {x, y, z};
    return true;
}

void FDRGN_PERIPHERY_TO_CORE_PLACEMENT::atom_xy(const CDB_ATOM_NODE* atom, int* x, int* y) const {
    *x = -1;
    *y = -1;
    // Unplaced atoms leave with the (-1, -1) set above, so callers can use it as the mark for no
    // position.
    if (atom->get_location_element() == 0) return;
    const DEV_GID gid = atom->get_location_index();
    // Interconnect registers sit on routing elements and take their coordinates from there; other
    // atoms fall through to the placement tables.
    if (const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid)) {
        *x = element->get_x();
        *y = element->get_y();
        return;
    }
    *x = m_place_info->get_x(gid);
    *y = m_place_info->get_y(gid);
}
