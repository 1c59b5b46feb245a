// The automatic optimiser's group search: every combination of a group's
// settings (or the branch-and-bound search), the family rule, the writes,
// and the slack records kept in step with each trial setting.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_internal.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "suite/base/big_time.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/fit/fsac_utils.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

using fdrgn_auto_delay_chain::internal_error;
using fdrgn_auto_delay_chain::atom_name;
constexpr const char* TRACE_FILE = "fdrgn_optimization_timing_info_for_opt_element.out";
constexpr CGA_UINT_DATA_ENUM KIND_PAD_TO_CORE_0 = 12;
constexpr CGA_UINT_DATA_ENUM KIND_PAD_TO_CORE_1 = 13;
constexpr CGA_UINT_DATA_ENUM KIND_TCO = 14;
constexpr CGA_UINT_DATA_ENUM KIND_D5_OE = 298;
constexpr CGA_UINT_DATA_ENUM KIND_D6_OE = 299;

bool is_free(const OPTIMIZATION_ELEMENT* e) { return e->min_setting != e->max_setting; }

void fix(OPTIMIZATION_ELEMENT* e) {
    e->min_setting = e->initial_setting;
    e->max_setting = e->initial_setting;
    e->tmp_setting = e->initial_setting;
}

}  // namespace

// ---- the group pass ----

bool FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_groups(FDRGN_OPT_ELEMENT_GROUP_TYPE group_type) {
    GEN_PROFILER profiler("FDRGN", "process_optimization_groups", INT_MAX);
    bool result = true;
    for (OPTIMIZATION_GROUP* group : m_optimization_group_vec) {
        if (group->opt_elements.empty() || group->opt_elements.front()->group_type != group_type) continue;
        const CDB_ATOM_NODE* atom = group->opt_elements.front()->atom;
        fdrgn_debug(2, "Optimizing Group: Atom Id: %s (%d)\n", atom_name(atom).c_str(),
                    atom ? static_cast<int>(atom->get_id()) : -1);
        const bool ok = group_type == FDRGN_OPT_ELEMENT_PLL_PHASE_SHIFT ? process_phase_optimization_group(group)
                                                                        : process_optimization_group(group);
        // ok is worked out before this line, so a failed group turns the result false but does not
        // stop the groups after it.
        result = result && ok;
    }
    return result;
}

// Searches one group from start to finish. In the plain search, two free elements with ranges 0 to
// 1 and 0 to 2 are tried as (0,0), (1,0), (0,1), (1,1), (0,2) and (1,2), so the cost is the
// product of the range sizes. The answer says whether the atoms took the settings, not whether the
// timing got better.
bool FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group(OPTIMIZATION_GROUP* group) {
    GEN_PROFILER profiler("FDRGN", "process_optimization_group", INT_MAX);
    process_optimization_group_initialize(group);
    if (!m_use_b_and_b) {
        // All elements go to their minimum first, so that the stepping below covers each
        // combination once. The do loop scores this starting point even if no element is free.
        process_optimization_group_change_setting(group, true, false);
        do {
            process_optimization_group_evaulate_settings(group);
        } while (process_optimization_group_change_setting(group, false, false));
    } else {
        process_optimization_group_determine_best_settings(group);
    }
    process_optimization_group_enforce_restrictions(group);
    const bool written = process_optimization_group_assign_optimized_settings(group);
    // Moves the slack records from the last trial to the chosen settings. It comes after the
    // write, because a failed write puts the atom's actual setting back into current_best_setting.
    process_optimization_group_change_setting(group, false, true);
    return written;
}

// ---- initialisation and restriction ----

void FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_initialize(OPTIMIZATION_GROUP* group) {
    group->current_best_score1_wc_slack = CDB_ILLEGAL_TSM_DELAY;
    group->current_best_score2_sum_of_wc_slack = 0;
    group->tmp_score1_wc_slack = CDB_ILLEGAL_TSM_DELAY;
    group->tmp_score2_sum_of_wc_slack = 0;
    const bool pin_rule = group->is_high_fanout_input_pin && m_high_fanout_input_pin_option == 0;
    for (OPTIMIZATION_ELEMENT* element : group->opt_elements) {
        const auto present = static_cast<std::int32_t>(get_delay_chain_setting(element->atom, element->type));
        // The slacks were collected with the present settings, so tmp_setting has to start there
        // too: each later move changes the records by the difference from it.
        element->initial_setting = present;
        element->current_best_setting = present;
        element->tmp_setting = present;
        // The worst slacks must be loaded before the restriction, which fixes an element that has
        // none.
        load_worse_case_slack_for_optimization_element(element);
        restrict_optimization_element(element, pin_rule);
    }
}

// Finds the lowest slack per analysis over the edges of both signs and all timing models, skipping
// unfilled slots. Records holding 120, 80 and an illegal value give 80; with no filled slot the
// result stays illegal.
void FDRGN_AUTO_DELAY_CHAIN_OP::load_worse_case_slack_for_optimization_element(OPTIMIZATION_ELEMENT* element) {
    for (int a = 0; a < 2; ++a) {
        std::int32_t worst = CDB_ILLEGAL_TSM_DELAY;
        for (const auto* edges : {&element->pos_edges, &element->neg_edges})
            for (const TDB_EDGE_SLACK_INFO* record : *edges)
                for (int c = 0; c < m_num_timing_models; ++c) {
                    const std::int32_t s = record->slack[a][c];
                    if (s != CDB_ILLEGAL_TSM_DELAY && (worst == CDB_ILLEGAL_TSM_DELAY || s < worst)) worst = s;
                }
        element->wc_slack[a] = worst;
    }
}

// Fixes an element for one of three reasons: the caller asks for it, the user has set this chain
// (tested for non-PLL kinds only), or no edge has a slack. The last one upholds what
// process_optimization_group_evaulate_settings demands, that a free element has at least one
// slack.
void FDRGN_AUTO_DELAY_CHAIN_OP::restrict_optimization_element(OPTIMIZATION_ELEMENT* element, bool fix_it) {
    if (fix_it || (!is_pll_kind(element->type) && m_delay_chain_util->has_user_uint_setting(element->atom, element->type)) ||
        (element->wc_slack[0] == CDB_ILLEGAL_TSM_DELAY && element->wc_slack[1] == CDB_ILLEGAL_TSM_DELAY))
        fix(element);
}

// ---- trial settings and the slack records ----

bool FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_change_setting(OPTIMIZATION_GROUP* group, bool to_min,
                                                                          bool to_best) {
    const auto separator = [&] {
        if (!m_verbose_optimizations) return;
        if (std::FILE* f = std::fopen(TRACE_FILE, "a")) {
            std::fputs("\n\nNEXT SETTING\n\n", f);
            std::fclose(f);
        }
    };
    if (group->opt_elements.empty()) {
        separator();
        return false;
    }
    bool changed = false;
    // In this mode each element goes directly to its minimum or its best setting, and the minimum
    // takes precedence if both flags are set. The records are touched only for elements that
    // really move.
    if (to_min || to_best) {
        for (OPTIMIZATION_ELEMENT* element : group->opt_elements) {
            const int old_setting = element->tmp_setting;
            const int new_setting = to_min ? element->min_setting : element->current_best_setting;
            element->tmp_setting = new_setting;
            if (new_setting != old_setting) {
                update_slack_info_for_optimization_group(element, old_setting, new_setting);
                changed = true;
            }
            if (m_verbose) dump_optimization_timing_info_for_opt_element(element);
        }
    } else {
        // Steps like an odometer: the first free element below its maximum goes up by one and ends
        // the step, and the free elements before it, which stand at their maximum, fall back to
        // their minimum.
        for (OPTIMIZATION_ELEMENT* element : group->opt_elements) {
            if (!is_free(element)) continue;
            if (element->tmp_setting < element->max_setting) {
                const int old_setting = element->tmp_setting;
                element->tmp_setting = old_setting + 1;
                update_slack_info_for_optimization_group(element, old_setting, element->tmp_setting);
                if (m_verbose) dump_optimization_timing_info_for_opt_element(element);
                changed = true;
                break;
            }
            element->tmp_setting = element->min_setting;
            update_slack_info_for_optimization_group(element, element->max_setting, element->min_setting);
            if (m_verbose) dump_optimization_timing_info_for_opt_element(element);
        }
    }
    separator();
    // When stepping, false means that all free elements have wrapped around. The group then stands
    // at its minimum settings again, not at the last combination scored.
    return changed;
}

// Moves the stored slacks by the change in delay instead of running timing again. If the value
// goes from 200 to 300 in both analyses, d is 100 for setup and -100 for hold: a positive edge
// with slacks 50 and 40 goes to -50 and 140, a negative edge with the same slacks to 150 and -60.
void FDRGN_AUTO_DELAY_CHAIN_OP::update_slack_info_for_optimization_group(OPTIMIZATION_ELEMENT* element,
                                                                         int old_setting, int new_setting) {
    if (element->atom == nullptr) internal_error("atom is NULL!", __LINE__);
    // There is room for three timing models, so m_num_timing_models must not exceed that.
    std::int32_t d[2][3] = {};
    for (int c = 0; c < m_num_timing_models; ++c) {
        const auto o = static_cast<std::uint32_t>(old_setting);
        const auto n = static_cast<std::uint32_t>(new_setting);
        d[0][c] = get_dmf_value(element->type, n, element->atom, 0, c) - get_dmf_value(element->type, o, element->atom, 0, c);
        // The operands are the other way round than for setup, because added delay that costs
        // setup slack gives hold slack.
        d[1][c] = get_dmf_value(element->type, o, element->atom, 1, c) - get_dmf_value(element->type, n, element->atom, 1, c);
    }
    // Each element on a moved edge is worked out once, after every edge
    // has moved: the same slacks as after each edge, without the repeats.
    std::vector<OPTIMIZATION_ELEMENT*> touched;
    std::unordered_set<OPTIMIZATION_ELEMENT*> seen;
    const auto move = [&](const std::vector<TDB_EDGE_SLACK_INFO*>& records, int sign) {
        for (TDB_EDGE_SLACK_INFO* record : records) {
            for (int a = 0; a < 2; ++a)
                for (int c = 0; c < m_num_timing_models; ++c)
                    if (record->slack[a][c] != CDB_ILLEGAL_TSM_DELAY) record->slack[a][c] -= sign * d[a][c];
            for (const auto& entry : record->opt_elements)
                if (seen.insert(entry.first).second) touched.push_back(entry.first);
        }
    };
    move(element->pos_edges, 1);
    move(element->neg_edges, -1);
    for (OPTIMIZATION_ELEMENT* other : touched) load_worse_case_slack_for_optimization_element(other);
}

// ---- evaluation ----

int FDRGN_AUTO_DELAY_CHAIN_OP::convert_temp_setting_to_penalty(const OPTIMIZATION_GROUP* group) {
    // Fixed elements add the same amount to each combination of the plain search, so they do not
    // change which one wins.
    int penalty = 0;
    for (const OPTIMIZATION_ELEMENT* element : group->opt_elements)
        penalty += get_penalty_for_opt_element_setting(element->type, element->tmp_setting);
    return penalty;
}

void FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_evaulate_settings(OPTIMIZATION_GROUP* group) {
    group->tmp_score1_wc_slack = CDB_ILLEGAL_TSM_DELAY;
    group->tmp_score2_sum_of_wc_slack = 0;
    const int penalty = convert_temp_setting_to_penalty(group);
    for (const OPTIMIZATION_ELEMENT* element : group->opt_elements) {
        if (!is_free(element)) continue;
        const std::int32_t setup = element->wc_slack[0];
        const std::int32_t hold = element->wc_slack[1];
        if (setup == CDB_ILLEGAL_TSM_DELAY && hold == CDB_ILLEGAL_TSM_DELAY)
            internal_error(
                "!(opt_element->wc_slack[0] == CDB_ILLEGAL_TSM_DELAY && opt_element->wc_slack[1] == "
                "CDB_ILLEGAL_TSM_DELAY )",
                __LINE__);
        const std::int32_t v = setup == CDB_ILLEGAL_TSM_DELAY ? hold : hold == CDB_ILLEGAL_TSM_DELAY ? setup
                                                                                                      : std::min(setup, hold);
        // The group penalty is taken off once per free element here, but just once from the worst
        // slack. Slacks of 50 and -20 with a penalty of 3 give a sum of 47 - 23 = 24 and a worst
        // score of -23.
        group->tmp_score2_sum_of_wc_slack += v - penalty;
        if (group->tmp_score1_wc_slack == CDB_ILLEGAL_TSM_DELAY || group->tmp_score1_wc_slack > v)
            group->tmp_score1_wc_slack = v;
    }
    // With no free element the score stays illegal, and taking a penalty off that marker would
    // turn it into a false slack.
    if (group->tmp_score1_wc_slack != CDB_ILLEGAL_TSM_DELAY) group->tmp_score1_wc_slack -= penalty;
    // The first combination is accepted whatever its score. After that only a strictly better one
    // replaces it, so on a full tie the one tried first stays.
    if (group->current_best_score1_wc_slack == CDB_ILLEGAL_TSM_DELAY ||
        group->tmp_score1_wc_slack > group->current_best_score1_wc_slack ||
        (group->tmp_score1_wc_slack == group->current_best_score1_wc_slack &&
         group->tmp_score2_sum_of_wc_slack > group->current_best_score2_sum_of_wc_slack))
        process_optimization_group_accept_new_setting(group);
}

void FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_accept_new_setting(OPTIMIZATION_GROUP* group) {
    group->current_best_score1_wc_slack = group->tmp_score1_wc_slack;
    group->current_best_score2_sum_of_wc_slack = group->tmp_score2_sum_of_wc_slack;
    for (OPTIMIZATION_ELEMENT* element : group->opt_elements) element->current_best_setting = element->tmp_setting;
    if (!m_verbose_optimizations) return;
    if (std::FILE* f = std::fopen(TRACE_FILE, "a")) {
        std::fputs("Best Setting Found\n", f);
        std::fclose(f);
    }
}

void FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_enforce_restrictions(OPTIMIZATION_GROUP* group) {
    if (m_family_enum != 54) return;
    // Raises the setting after the search has scored 0 like the others. The scores are not worked
    // out again, but the slack records follow when process_optimization_group moves them to the
    // best settings.
    for (OPTIMIZATION_ELEMENT* element : group->opt_elements)
        if (element->type == KIND_TCO && element->current_best_setting == 0) element->current_best_setting = 1;
}

// ---- writing the settings ----

bool FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_assign_optimized_settings(OPTIMIZATION_GROUP* group) {
    for (const OPTIMIZATION_ELEMENT* element : group->opt_elements) {
        if (element->type != KIND_D5_OE && element->type != KIND_D6_OE) continue;
        if (element->type == KIND_D5_OE && (m_family_enum == 61 || m_family_enum == 9))
            internal_error("io_has_no_t9_output_enable_path", __LINE__);
        if (element->type == KIND_D6_OE && (m_family_enum == 8 || m_family_enum == 12 || m_family_enum == 19))
            internal_error("io_has_no_t10_output_enable_path", __LINE__);
        break;
    }
    bool result = true;
    FITCC_INCREMENTAL_UTILITY* reuse = m_env ? m_env->get_netlist_reuse_utility() : nullptr;
    for (OPTIMIZATION_ELEMENT* element : group->opt_elements) {
        // Atoms that netlist reuse holds back and chains set by the user are passed over without
        // counting as failures.
        if (reuse != nullptr && !reuse->allowed_to_optimize_delay_chain(element->atom)) continue;
        if (!is_pll_kind(element->type) && m_delay_chain_util->has_user_uint_setting(element->atom, element->type))
            continue;
        // A pin picked out by skip_pin_due_to_pll gets a message in place of a write, and this
        // does not make the result false either.
        if (!skip_pin_due_to_pll(element->atom, element->type)) {
            if (!set_best_delay_chain_setting_new(element->atom, element->type,
                                                  static_cast<unsigned>(element->current_best_setting))) {
                // The atom keeps its setting; the records must go on
                // describing it.
                element->current_best_setting =
                    static_cast<std::int32_t>(get_delay_chain_setting(element->atom, element->type));
                result = false;
            }
            continue;
        }
        const std::string name = atom_name(element->atom);
        const bool negative = (element->wc_slack[0] != CDB_ILLEGAL_TSM_DELAY && element->wc_slack[0] < 0) ||
                              (element->wc_slack[1] != CDB_ILLEGAL_TSM_DELAY && element->wc_slack[1] < 0);
        if (negative)
            m_msgr->add_msg(fdrgn_fdrgn_auto_delay_chain_find_conflict_requirements_on_pll_compensated_pin_msg(name));
        else
            m_msgr->add_msg(fdrgn_fdrgn_auto_delay_chain_cant_optimize_io_timing_on_pll_compensated_pin_msg(name));
    }
    return result;
}

bool FDRGN_AUTO_DELAY_CHAIN_OP::set_delay_chain(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind, int setting) {
    if (is_pll_kind(kind))
        return m_delay_chain_util->set_delay_chain_time_value_on_atom(
            atom, m_delay_chain_util->convert_fake_uint_enum_to_time_enum(kind), setting);
    std::uint32_t present = 0;
    m_cga_interface->get_uint_data(atom, kind, &present);
    // An unchanged setting counts as success and returns before the atom is marked as modified,
    // which spares it a needless update.
    if (present == static_cast<std::uint32_t>(setting)) return true;
    const bool ok = m_delay_chain_util->set_delay_chain_uint_value_on_atom(atom, kind, static_cast<std::uint32_t>(setting));
    m_env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    return ok;
}

bool FDRGN_AUTO_DELAY_CHAIN_OP::set_best_delay_chain_setting_new(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind,
                                                                 unsigned setting) {
    // These two kinds go straight through the CGA interface and count as written; a failure can
    // come only from the other kinds.
    if (kind == KIND_PAD_TO_CORE_0 || kind == KIND_PAD_TO_CORE_1) {
        m_cga_interface->set_uint_data(atom, kind, setting);
        return true;
    }
    return set_delay_chain(atom, kind, static_cast<int>(setting));
}

// Unlike set_best_delay_chain_setting_new, this takes one combined setting and splits it between a
// coarse and a fine chain. The coarse part is written first, and the fine part only if that
// succeeds.
bool FDRGN_AUTO_DELAY_CHAIN_OP::set_best_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind,
                                                             unsigned setting) {
    unsigned coarse = setting;
    unsigned fine = 0;
    CGA_UINT_DATA_ENUM fine_kind = FDRGN_NO_DELAY_CHAIN_TYPE;
    // As the delay-chain operation splits it.
    if (m_cut_delay_chain_util->has_fine_delay_chain(kind)) {
        fine_kind = m_cut_delay_chain_util->get_fine_delay_chain_type(kind);
        const unsigned max =
            fine_kind == FDRGN_NO_DELAY_CHAIN_TYPE ? 0 : m_delay_chain_util->get_max_delay_chain_setting(fine_kind);
        if (max != 0) {
            // The fine chain has max + 1 steps, zero included. With a maximum of 7, setting 21
            // becomes coarse 2 and fine 5, as 2 x 8 + 5 = 21.
            coarse = setting / (max + 1);
            fine = setting % (max + 1);
        }
    }
    if (kind == KIND_PAD_TO_CORE_0 || kind == KIND_PAD_TO_CORE_1) {
        m_cga_interface->set_uint_data(atom, kind, coarse);
        return true;
    }
    if (!set_delay_chain(atom, kind, static_cast<int>(coarse))) return false;
    if (fine_kind == FDRGN_NO_DELAY_CHAIN_TYPE) return true;
    return set_delay_chain(atom, fine_kind, static_cast<int>(fine));
}

// ---- PLL phase groups ----

bool FDRGN_AUTO_DELAY_CHAIN_OP::process_phase_optimization_group(OPTIMIZATION_GROUP* group) {
    // The balance below is worked out from the first element alone, so a group of any other size
    // is refused.
    if (group->opt_elements.size() != 1)
        internal_error("Phase delay chain optimization groups should only possess only optimization element", __LINE__);
    OPTIMIZATION_ELEMENT* element = group->opt_elements.front();
    const int forward = process_optimization_group_get_worst_slack(element, false);
    const int backward = process_optimization_group_get_worst_slack(element, true);
    // Half the difference is the shift that evens out the two sides: 300 forward and 100 backward
    // give 100, which would leave 200 on each. The subtraction is done in double because a side
    // without edges returns INT_MAX, and an int could overflow against a negative slack.
    const double half = (static_cast<double>(forward) - static_cast<double>(backward)) / 2.0;
    const BIG_TIME phase(static_cast<long long>(std::llround(half)), 2);
    return process_optimization_group_assign_closest_real_setting_to_ideal_phase(element, phase);
}

// Without swap this takes the setup slacks of the positive edges and the hold slacks of the
// negative ones; with swap, the other two sets. Each set holds the slacks that move the same way
// when the delay changes, as the signs in update_slack_info_for_optimization_group show.
int FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_get_worst_slack(OPTIMIZATION_ELEMENT* element, bool swap) {
    int worst = INT_MAX;
    const auto& setup_edges = swap ? element->neg_edges : element->pos_edges;
    const auto& hold_edges = swap ? element->pos_edges : element->neg_edges;
    for (int c = 0; c < m_num_timing_models; ++c) {
        for (const TDB_EDGE_SLACK_INFO* record : setup_edges) worst = std::min(worst, static_cast<int>(record->slack[0][c]));
        for (const TDB_EDGE_SLACK_INFO* record : hold_edges) worst = std::min(worst, static_cast<int>(record->slack[1][c]));
    }
    return worst;
}

bool FDRGN_AUTO_DELAY_CHAIN_OP::process_optimization_group_assign_closest_real_setting_to_ideal_phase(
    OPTIMIZATION_ELEMENT*, const BIG_TIME&) {
    return true;
}
