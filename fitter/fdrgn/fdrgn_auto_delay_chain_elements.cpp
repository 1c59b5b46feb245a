// The automatic optimiser's search objects: a slack record per watched
// timing edge, an element per (atom, kind) and a group per (atom, group
// type).
#include <algorithm>
#include <climits>
#include <string>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_internal.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/tdb_edge_compound_iter_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fsac_utils.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/timing/sta_borrow.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

using fdrgn_auto_delay_chain::internal_error;
using fdrgn_auto_delay_chain::atom_name;
constexpr CGA_UINT_DATA_ENUM KIND_PAD_TO_INPUT_REGISTER = 15;
// The I/O-register flag of a timing node.
constexpr std::uint32_t NODE_IO_REGISTER = 0x8000u;
// The selector that walks fan-out edges.
constexpr int EDGE_LIST_FANOUT = 8;
constexpr const char* RULE = "______________________________________________________";

// The netlist is fetched anew on each use instead of being cached, and callers test it for null
// before use.
TDB_NETLIST* timing_netlist() { return tdc_get_accessories()->get_tdb_netlist(); }

// Any missing link, whether node, terminal or owner, ends in null, so callers can chain these
// lookups as fallbacks.
CDB_ATOM_NODE* iterm_atom(const TDB_NODE* node) {
    const CDB_ATOM_ITERM* t = node ? node->get_atom_iterm() : nullptr;
    return t ? t->get_node() : nullptr;
}

CDB_ATOM_NODE* oterm_atom(const TDB_NODE* node) {
    const CDB_ATOM_OTERM* t = node ? node->get_atom_oterm() : nullptr;
    return t ? t->get_node() : nullptr;
}

}  // namespace

// Makes the records and elements edge by edge, then links them the other way. Elements are shared
// between edges, so a later edge may add to an element made by an earlier one.
void FDRGN_AUTO_DELAY_CHAIN_OP::build_optimization_elements() {
    GEN_PROFILER profiler("FDRGN", "build_optimization_elements", INT_MAX);
    for (TDB_EDGE* edge : *m_delay_chain_op->get_pin_to_core_edges())
        build_optimization_elements_for_edge(FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN, edge, nullptr);
    for (TDB_EDGE* edge : *m_delay_chain_op->get_core_to_pin_edges())
        build_optimization_elements_for_edge(FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN, edge, nullptr);
    // PLL edges come with their own atoms and relationships, which the pin edges above lack; that
    // is why those pass a null description.
    if (m_set_pll_delay_chains)
        for (const auto& entry : *m_delay_chain_op->get_pll_edges())
            build_optimization_elements_for_edge(FDRGN_OPT_ELEMENT_PLL_DELAY_CHAIN, entry.second.edge, &entry.second);
    if (m_set_pll_phase_shift)
        for (const auto& entry : *m_delay_chain_op->get_pll_phase_edges())
            build_optimization_elements_for_edge(FDRGN_OPT_ELEMENT_PLL_PHASE_SHIFT, entry.second.edge, &entry.second);
    // This must come last and run once per build: it reads the finished records, and its PLL cases
    // append without looking for duplicates, so a second run would list those edges twice.
    update_optimization_elements_tdb_edge_lists();
}

void FDRGN_AUTO_DELAY_CHAIN_OP::build_optimization_elements_for_edge(int group_type, TDB_EDGE* edge,
                                                                     const PLL_AFFECTED_TDB_EDGE* pll_edge) {
    const TDB_NETLIST* tn = timing_netlist();
    // An edge at or above TDB_NO_SLACK has no setup slack to work with and is dropped, whatever
    // its hold slack.
    if (edge == nullptr || tn == nullptr || tn->get_src_node(edge) == nullptr ||
        edge->worst_setup_slack >= TDB_NO_SLACK)
        return;
    const auto group = static_cast<FDRGN_OPT_ELEMENT_GROUP_TYPE>(group_type);
    std::vector<CGA_UINT_DATA_ENUM> kinds;
    bool need_oe_offset = false;
    bool is_oe_edge = false;
    get_optimization_elements_for_given_edge(edge, kinds, group, &need_oe_offset, &is_oe_edge);
    // The record is made only when the first kind survives the skip test, so an edge whose kinds
    // are all skipped leaves no record. All remaining kinds of the edge then share that one
    // record.
    TDB_EDGE_SLACK_INFO* record = nullptr;
    for (const CGA_UINT_DATA_ENUM kind : kinds) {
        if (skip_creating_optimization_element(edge, kind)) continue;
        if (record == nullptr) record = build_tdb_edge_slack_info_for_given_edge(edge, group, kind);
        if (group == FDRGN_OPT_ELEMENT_PLL_DELAY_CHAIN || group == FDRGN_OPT_ELEMENT_PLL_PHASE_SHIFT) {
            if (pll_edge == nullptr) internal_error("pll_edge != 0", __LINE__);
            auto atom_it = pll_edge->atoms.begin();
            auto rel_it = pll_edge->relationships.begin();
            // Atoms and relationships are parallel lists walked in step, entry i of one belonging
            // to entry i of the other. If their lengths differ, for instance two atoms and one
            // relationship, the loop stops after one pair and a check below raises an internal
            // error.
            for (; atom_it != pll_edge->atoms.end() && rel_it != pll_edge->relationships.end(); ++atom_it, ++rel_it) {
                OPTIMIZATION_ELEMENT* element = is_there_existing_optimization_element(edge, kind, *atom_it);
                if (element == nullptr) element = build_optimization_element(edge, kind, group, record->edge_type, *atom_it);
                // The relationship is kept with the element because the same element can stand on
                // opposite sides of different edges; the final linking pass reads it to choose the
                // side.
                record->opt_elements.emplace_back(element, static_cast<std::int32_t>(*rel_it));
            }
            if (atom_it != pll_edge->atoms.end()) internal_error("atom_iter == pll_edge->atoms.end()", __LINE__);
            if (rel_it != pll_edge->relationships.end())
                internal_error("rel_iter == pll_edge->relationships.end()", __LINE__);
        } else {
            // The null atom asks for the edge's own I/O atom to be looked up. The -1 stored below
            // means no relationship; the linking pass does not read it for pin chains.
            OPTIMIZATION_ELEMENT* element = is_there_existing_optimization_element(edge, kind, nullptr);
            if (element == nullptr) element = build_optimization_element(edge, kind, group, record->edge_type, nullptr);
            // A kind whose pad cannot be found makes no element.
            if (element != nullptr) record->opt_elements.emplace_back(element, -1);
        }
    }
}

void FDRGN_AUTO_DELAY_CHAIN_OP::get_optimization_elements_for_given_edge(TDB_EDGE* edge,
                                                                         std::vector<CGA_UINT_DATA_ENUM>& kinds,
                                                                         FDRGN_OPT_ELEMENT_GROUP_TYPE group_type,
                                                                         bool* need_oe_offset, bool* is_oe_edge) {
    // The base list of kinds comes from the delay chain operator; the code below only adds to its
    // end.
    m_delay_chain_op->get_delay_chain_type_vec_new(edge, kinds, group_type, need_oe_offset, is_oe_edge);
    if (m_family_enum != 7 && m_family_enum != 39 && m_family_enum != 64) return;
    // Fine companions follow their coarse chains, each once.
    static const CGA_UINT_DATA_ENUM FINE[][2] = {{144, 300}, {152, 305}, {153, 301}};
    // The list is captured by reference, so the test also sees kinds appended during the loop
    // below.
    const auto holds = [&kinds](CGA_UINT_DATA_ENUM k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
    // The loop runs over the fixed table, so growing the list cannot disturb it. With kinds 144,
    // 152 and 305, the first pair adds 300, the second adds nothing since 305 is there, and the
    // third adds nothing since 152 is not 153: the result is 144, 152, 305, 300.
    for (const auto& pair : FINE)
        if (holds(pair[0]) && !holds(pair[1])) kinds.push_back(pair[1]);
}

// Returns true when the kind must get no element on this edge. PLL kinds leave at once, before the
// I/O atom lookup, since their atoms come from the PLL edge instead.
bool FDRGN_AUTO_DELAY_CHAIN_OP::skip_creating_optimization_element(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind) {
    if (is_pll_kind(kind)) return false;
    CDB_ATOM_NODE* atom = m_delay_chain_op->get_io_atom(edge, kind);
    const TDB_NETLIST* tn = timing_netlist();
    // Only reports, and only in verbose mode; the decision to skip stays with the return statement
    // after each call.
    const auto lines = [&](const char* reason, const char* what) {
        if (!m_verbose) return;
        fdrgn_debug(2, "%s\n", RULE);
        fdrgn_debug(2, "**** Edge:       %d \n", edge->id);
        fdrgn_debug(2, "**** Delay Type: %s \n", fdrgn_delay_chain_display_name(kind));
        fdrgn_debug(2, "**** pin:        %s  %s\n", atom_name(atom).c_str(), reason);
        fdrgn_debug(2, "****             %s\n", what);
        fdrgn_debug(2, "%s\n", RULE);
    };
    // A pad that drives a clock is left alone for these two kinds. The test needs the source node,
    // so without a netlist it is passed over and the later tests decide.
    if ((kind == 12 || kind == 13) && tn != nullptr && is_edge_clock_source(tn->get_src_node(edge))) {
        lines("is used as a clk.", "skipping the pad-to-core delay chain processing");
        return true;
    }
    // Without a pad there is nothing to set (and nothing to ask about).
    if (atom == nullptr) {
        if (m_verbose) fdrgn_debug(2, "**** Edge: %d has no atom for %s\n", edge->id, fdrgn_delay_chain_display_name(kind));
        return true;
    }
    // Without a netlist-reuse utility every chain may change.
    FITCC_INCREMENTAL_UTILITY* reuse = m_env ? m_env->get_netlist_reuse_utility() : nullptr;
    // The user option is looked up only if reuse permits a change. Either cause leads to the same
    // message, so the log does not tell them apart.
    const bool allowed = reuse == nullptr || reuse->allowed_to_optimize_delay_chain(atom);
    if (allowed && !has_user_option(atom, kind)) return false;
    lines("has a user assignment or was prevented from being optimized by AMM.", "skipping the delay chain processing");
    return true;
}

// Tells whether a pin must be left alone because a PLL compensates it. Families with automatic PLL
// delay chain support never skip for this reason.
bool FDRGN_AUTO_DELAY_CHAIN_OP::skip_pin_due_to_pll(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    if (m_has_pll_auto_delay_chain_support) return false;
    // A family without an I/O utility has no PLL-compensated pins.
    if (m_cut_atom_io_util == nullptr) return false;
    if (m_cut_atom_io_util->is_pll_compensated_pin(atom)) return true;
    // For every other kind only the pin itself counts. For this one a compensated companion is
    // enough to skip the pin, and a pin without a companion is kept.
    if (kind != KIND_PAD_TO_INPUT_REGISTER) return false;
    const CDB_ATOM_NODE* companion = m_cut_atom_io_util->get_io_companion(atom);
    return companion != nullptr && m_cut_atom_io_util->is_pll_compensated_pin(companion);
}

// PLL kinds are answered with false without asking the utility, so a caller need not filter them
// out first.
bool FDRGN_AUTO_DELAY_CHAIN_OP::has_user_option(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    if (is_pll_kind(kind)) return false;
    return m_delay_chain_util->has_user_uint_setting(atom, kind);
}

// Makes a new record on every call without looking for an old one, so an edge handled under two
// group types gets two records with the same edge id. The slacks are not filled in here. Elements
// later keep plain pointers to the record, so it must live as long as they do.
TDB_EDGE_SLACK_INFO* FDRGN_AUTO_DELAY_CHAIN_OP::build_tdb_edge_slack_info_for_given_edge(
    TDB_EDGE* edge, FDRGN_OPT_ELEMENT_GROUP_TYPE group_type, CGA_UINT_DATA_ENUM) {
    auto* record = new TDB_EDGE_SLACK_INFO();
    record->edge_id = edge->id;
    record->group_type = group_type;
    // Data is the only edge type assigned here, and both the linking pass and the group builder
    // raise an internal error on another.
    record->edge_type = FDRGN_TDB_EDGE_DATA;
    m_tdb_edge_slack_info_vec.push_back(record);
    return record;
}

// An atom given by the caller wins. Without one, a PLL kind is an internal error, reported with
// the caller's line, while a pin kind takes the edge's I/O atom, which may be null.
CDB_ATOM_NODE* FDRGN_AUTO_DELAY_CHAIN_OP::resolve_atom(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind, CDB_ATOM_NODE* atom,
                                                       int line) {
    if (atom != nullptr) return atom;
    if (is_pll_kind(kind)) internal_error("We need an atom to define a PLL delay chain.", line);
    return m_delay_chain_op->get_io_atom(edge, kind);
}

// The caller must first check that no element exists for this atom and kind. A second one would
// take over the map entry while the vector kept both, and the same chain would then be searched
// twice.
OPTIMIZATION_ELEMENT* FDRGN_AUTO_DELAY_CHAIN_OP::build_optimization_element(TDB_EDGE* edge, CGA_UINT_DATA_ENUM kind,
                                                                            FDRGN_OPT_ELEMENT_GROUP_TYPE group_type,
                                                                            FDRGN_TDB_EDGE_TYPE edge_type,
                                                                            CDB_ATOM_NODE* atom) {
    atom = resolve_atom(edge, kind, atom, __LINE__);
    if (atom == nullptr) {
        if (m_verbose)
            fdrgn_debug(2, "No atom for edge %d and delay type %s: no optimization element\n", edge->id,
                        fdrgn_delay_chain_display_name(kind));
        return nullptr;
    }
    auto* element = new OPTIMIZATION_ELEMENT();
    element->type = kind;
    element->edge_type = edge_type;
    element->group_type = group_type;
    element->atom = atom;
    // The search starts from the setting the chain has now.
    element->initial_setting = static_cast<std::int32_t>(get_delay_chain_setting(atom, kind));
    element->min_setting = 0;
    // The range includes both ends: a maximum of 7 gives the eight settings 0 to 7, and the
    // branch-and-bound search makes one child node for each.
    element->max_setting = static_cast<std::int32_t>(get_max_delay_chain_setting(kind));
    // Starting the best setting at the initial one means an element for which the search finds no
    // result keeps its present setting.
    element->current_best_setting = element->initial_setting;
    element->tmp_setting = element->initial_setting;
    // The vector keeps creation order, which the group builder and the dumps follow; the map
    // serves lookup by atom and kind. An element must be in both.
    m_optimization_element_vec.push_back(element);
    m_optimization_element_map[{atom, kind}] = element;
    if (m_verbose) {
        fdrgn_debug(2, "Creating optimization element for edge:       %d\n", edge->id);
        fdrgn_debug(2, "                            delay type: %s\n", fdrgn_delay_chain_display_name(kind));
    }
    return element;
}

// The edge serves only to find the atom and for the log; it is not part of the key. Two edges
// through the same pad therefore get the same element for a kind, so one setting is judged against
// both. Null means either no atom or no element yet.
OPTIMIZATION_ELEMENT* FDRGN_AUTO_DELAY_CHAIN_OP::is_there_existing_optimization_element(TDB_EDGE* edge,
                                                                                        CGA_UINT_DATA_ENUM kind,
                                                                                        CDB_ATOM_NODE* atom) {
    atom = resolve_atom(edge, kind, atom, __LINE__);
    if (atom == nullptr) return nullptr;
    auto it = m_optimization_element_map.find({atom, kind});
    if (it == m_optimization_element_map.end()) return nullptr;
    if (m_verbose) fdrgn_debug(2, "Found optimization element for edge %d in map\n", edge->id);
    return it->second;
}

// Turns the records' element lists into each element's edge lists. On a positive edge more delay
// costs setup slack and gains hold slack, on a negative edge the reverse, so a wrong side here
// would make the search move the wrong way.
void FDRGN_AUTO_DELAY_CHAIN_OP::update_optimization_elements_tdb_edge_lists() {
    for (TDB_EDGE_SLACK_INFO* record : m_tdb_edge_slack_info_vec) {
        for (const auto& [element, relationship] : record->opt_elements) {
            if (record->edge_type != FDRGN_TDB_EDGE_DATA) internal_error("Unsupported edge type.", __LINE__);
            switch (element->group_type) {
            case FDRGN_OPT_ELEMENT_PLL_DELAY_CHAIN: {
                // Relationship 0 puts the edge on the positive side for 414 and 417 and on the
                // negative side for 415 and 416; relationship 1 swaps the sides.
                const bool pos_first = element->type == 414 || element->type == 417;
                const bool neg_first = element->type == 415 || element->type == 416;
                if (relationship != 0 && relationship != 1)
                    internal_error("Not a valid PLL edge relationship", __LINE__);
                // Once this check has passed, a kind that is not positive-first must be
                // negative-first, so the next step can test one flag alone.
                if (!pos_first && !neg_first) internal_error("Not a valid PLL delay chain type", __LINE__);
                // Comparing the two flags covers all four cases: 414 with 0 is positive, 414 with
                // 1 negative, 415 with 0 negative and 415 with 1 positive.
                const bool positive = (relationship == 0) == pos_first;
                (positive ? element->pos_edges : element->neg_edges).push_back(record);
                break;
            }
            // For a phase shift the relationship alone picks the side, whatever the kind.
            case FDRGN_OPT_ELEMENT_PLL_PHASE_SHIFT:
                if (relationship == 0) element->pos_edges.push_back(record);
                else if (relationship == 1) element->neg_edges.push_back(record);
                else internal_error("Not a valid PLL edge relationship", __LINE__);
                break;
            default:
                // Pin chains delay the path itself, so their edges go on the positive side without
                // regard to the relationship. The test guards against listing a record twice,
                // which would count its slack twice.
                if (!is_edge_in_vec_list(record, element->pos_edges)) element->pos_edges.push_back(record);
                break;
            }
        }
    }
}

// Needs the finished element vector. A group is the unit searched as a whole, and the order in
// which elements join it becomes the order of levels in the branch-and-bound tree.
void FDRGN_AUTO_DELAY_CHAIN_OP::build_optimization_groups() {
    GEN_PROFILER profiler("FDRGN", "build_optimization_groups", INT_MAX);
    for (OPTIMIZATION_ELEMENT* element : m_optimization_element_vec) {
        // An element on a DQSN pin joins no group, so a search by group does not vary it. PLL
        // kinds are not put to this test.
        if (!is_pll_kind(element->type) && m_cut_delay_chain_util->is_dqsn(element->atom)) continue;
        if (element->edge_type != FDRGN_TDB_EDGE_DATA) internal_error("Unsupported edge type.", __LINE__);
        // The group type is part of the key, so a pad with both pin-to-core and core-to-pin chains
        // gets two groups, each searched on its own.
        auto it = m_optimization_group_map.find({element->atom, element->group_type});
        if (it != m_optimization_group_map.end()) {
            it->second->opt_elements.push_back(element);
            if (m_verbose)
                fdrgn_debug(2, "Found optimization group for atom %s %d\n", atom_name(element->atom).c_str(),
                            static_cast<int>(element->atom->get_id()));
            continue;
        }
        build_optimization_group(element, element->atom);
    }
}

// Enters the group in the vector and the map together; without the map entry, the next element of
// the same atom and type would open a second group.
OPTIMIZATION_GROUP* FDRGN_AUTO_DELAY_CHAIN_OP::build_optimization_group(OPTIMIZATION_ELEMENT* element,
                                                                        CDB_ATOM_NODE* atom) {
    auto* group = new OPTIMIZATION_GROUP();
    group->opt_elements.push_back(element);
    m_optimization_group_vec.push_back(group);
    m_optimization_group_map[{atom, element->group_type}] = group;
    if (m_verbose)
        fdrgn_debug(2, "Creating a new optimization group for atom %s (%d)\n", atom_name(atom).c_str(),
                    static_cast<int>(atom->get_id()));
    return group;
}

// Tries the closest source of an atom first and returns at the first hit: the destination node,
// its input terminal, then the source's output and input terminals. Null is a normal result that
// callers must expect.
CDB_ATOM_NODE* FDRGN_AUTO_DELAY_CHAIN_OP::get_dst_atom_of_edge(TDB_EDGE* edge) const {
    const TDB_NETLIST* tn = timing_netlist();
    if (edge == nullptr || tn == nullptr) return nullptr;
    const TDB_NODE* dst = tn->get_dst_node(edge);
    const TDB_NODE* src = tn->get_src_node(edge);
    if (CDB_ATOM_NODE* atom = dst ? tdb_get_atom_from_node(tn, dst) : nullptr) return atom;
    if (CDB_ATOM_NODE* atom = iterm_atom(dst)) return atom;
    if (CDB_ATOM_NODE* atom = oterm_atom(src)) return atom;
    if (CDB_ATOM_NODE* atom = iterm_atom(src)) return atom;
    // Only an I/O register node is followed one edge further; for other nodes the search ends
    // here.
    if (src == nullptr || (src->get_flags() & NODE_IO_REGISTER) == 0) return nullptr;
    // The mask tells which way edges are to be walked, and only the first edge in that direction
    // is looked at.
    const int mask = tdc_get_accessories()->get_edge_list_mask();
    TDB_EDGE* next = nullptr;
    // The fan-out group may be empty, so its start is compared with its end before it is
    // dereferenced; otherwise next stays null.
    if (mask == EDGE_LIST_FANOUT) {
        auto it = TDB_FANOUT_EDGE_GROUP(src).begin(tn);
        if (!(it == TDB_FANOUT_EDGE_GROUP(src).end())) next = *it;
    } else {
        next = tdb_compound_iter::first_fanin(src, mask);
    }
    // No edge to walk: no atom.
    const TDB_NODE* next_src = next ? tn->get_src_node(next) : nullptr;
    // Only an input pin node is accepted as the neighbour, since its input terminal is what leads
    // to the atom.
    return next_src && next_src->is_sta_type(TDB_NODE_TYPE_IPIN) ? iterm_atom(next_src) : nullptr;
}
