// The eco words on timing corners and delay budgets: the corner the ECO
// design is analysed in, and the (min, max) budgets per connection segment
// that every implement of the engine hands to the router.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdc.h"

namespace {

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

// ---- corners ----------------------------------------------------------------------------

// The corner manager of the timing netlist in memory; null, with the
// message, when no timing netlist is loaded (the load skipped it, or the
// delay calculator is gone).
TDB_CORNER_MANAGER* corner_manager() {
    TDC_ACCESSORIES* tdc = tdc_get_accessories();
    if (tdc == nullptr || tdc->get_tdb_netlist() == nullptr) {
        ftcl_eco_post_error("ECO: No timing netlist is loaded; run eco full_update_timing first.");
        return nullptr;
    }
    TDB_CORNER_MANAGER* manager = TDB_CORNER_MANAGER::get();
    KORVANE_CHECK_TEXT(manager != nullptr, "cm");
    return manager;
}

// ---- budgets ----------------------------------------------------------------------------

VCM_DELAY_BUDGETS& budget_map() { return FTCL_ECO_VCM::get()->vcm_args().delay_budgets; }

constexpr ZIZAD::DELAY_BUDGET UNSET{FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE};

// Segment `index` of a connection with `segments` segments, as implement
// reads a stored list: a list of the path's length pair by pair; of any
// other length only its last pair, for the sink's own segment.
ZIZAD::DELAY_BUDGET budget_of_segment(const std::vector<ZIZAD::DELAY_BUDGET>& list, std::size_t segments,
                                      std::size_t index) {
    if (list.size() == segments) return list[index];
    if (!list.empty() && index + 1 == segments) return list.back();
    return UNSET;
}

std::string pair_text(const char* format, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The segment of `iterm` on the connection into the end point `tlp`, and
// the number of segments of that connection; none when the end point's
// path is no chain of registers through `iterm` (the walk says why).
struct SEGMENT {
    std::size_t index;
    std::size_t count;
};
std::optional<SEGMENT> segment_of(const CDB_ATOM_ITERM* tlp, const CDB_ATOM_ITERM* iterm) {
    const std::optional<std::uint32_t> hops = ftcl_eco_count_velp_hops(tlp);
    if (!hops) return std::nullopt;
    const std::optional<std::uint32_t> index = ftcl_eco_count_velp_hops(tlp, iterm);
    if (!index) return std::nullopt;
    return SEGMENT{*index, std::size_t{*hops} + 1};
}

}  // namespace

// ---- corner words -------------------------------------------------------------------------

bool parse_get_corner(Tcl_Interp* interp, VTCL_ARGS*, bool all) {
    TDB_CORNER_MANAGER* manager = corner_manager();
    if (manager == nullptr) return false;
    std::string text;
    if (all) {
        for (const TDB_TIMING_MODEL& model : manager->get_loaded_timing_models()) {
            const std::string name = model.get_debug_string();
            ftcl_debug(2, "%s", name.c_str());
            if (!text.empty()) text += " ";
            text += name;
        }
    } else {
        text = manager->get_current_corner().get_debug_string();
        ftcl_debug(2, "%s", text.c_str());
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return true;
}

bool parse_set_corner(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string target = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    if (target.empty()) {
        ftcl_debug(2, "Error: please specify target corner!");
        return false;
    }
    TDB_CORNER_MANAGER* manager = corner_manager();
    if (manager == nullptr) return false;
    for (const TDB_TIMING_MODEL& model : manager->get_loaded_timing_models()) {
        const std::string name = model.get_debug_string();
        ftcl_debug(2, "%s", name.c_str());
        if (name != target) continue;
        if (!manager->change_corner(model)) break;
        Tcl_SetObjResult(interp, Tcl_NewIntObj(1));
        return true;
    }
    ftcl_debug(2, "Error: invalid corner specified: %s", target.c_str());
    return false;
}

// ---- budget words -------------------------------------------------------------------------

bool parse_set_delay_budget(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string first = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    const std::string second = operand(args, FTCL_AUTO_ARGUMENT_ARG3);
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) return false;
    VCM_DELAY_BUDGETS& budgets = budget_map();
    budgets.erase(iterm);
    if (!second.empty()) {
        // Short form: one pair, the sink's own segment.
        const ZIZAD::DELAY_BUDGET budget = ftcl_eco_parse_delay_budget_pair(first, second);
        ftcl_debug(2, "set_delay_budget(%s,%d,%d)", name.c_str(), budget.min, budget.max);
        budgets.insert(iterm, {budget});
        return true;
    }
    // List form "{ (min, max) (min, max) ... }": one pair per piece up to a
    // ")"; each value may carry a leading minus.
    ftcl_debug(2, "set_delay_budget(%s)", name.c_str());
    KTL_REGEXP pair_pattern("(-?[\\w\\d]+)[\\s,]+(-?[\\w\\d]+)");
    std::vector<ZIZAD::DELAY_BUDGET> list;
    std::size_t start = 0;
    while (start <= first.size()) {
        std::size_t end = first.find(')', start);
        if (end == std::string::npos) end = first.size();
        if (pair_pattern.search(first.substr(start, end - start))) {
            const std::string min_word = pair_pattern.group(1);
            const std::string max_word = pair_pattern.group(2);
            ftcl_debug(2, "  ==> [%s] [%s]", min_word.c_str(), max_word.c_str());
            const ZIZAD::DELAY_BUDGET budget = ftcl_eco_parse_delay_budget_pair(min_word, max_word);
            ftcl_debug(2, "  ==> %d, %d", budget.min, budget.max);
            list.push_back(budget);
        }
        start = end + 1;
    }
    budgets.insert(iterm, list);
    return true;
}

bool parse_set_single_db(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "No iterm named %s", name.c_str());
        return false;
    }
    const ZIZAD::DELAY_BUDGET budget =
        ftcl_eco_parse_delay_budget_pair(operand(args, FTCL_AUTO_ARGUMENT_ARG2), operand(args, FTCL_AUTO_ARGUMENT_ARG3));
    VCM_DELAY_BUDGETS& budgets = budget_map();
    bool stored = false;
    for (CDB_ATOM_ITERM* tlp : ftcl_eco_collect_tlp_iterms(iterm)) {
        const std::optional<SEGMENT> segment = segment_of(tlp, iterm);
        if (!segment) continue;
        std::vector<ZIZAD::DELAY_BUDGET>& list = budgets[tlp];
        if (list.size() != segment->count) {
            // A new entry, or one stored in another length (the list or
            // short form): one pair per segment, each holding what
            // implement read for it so far.
            std::vector<ZIZAD::DELAY_BUDGET> full(segment->count);
            for (std::size_t k = 0; k < segment->count; ++k) full[k] = budget_of_segment(list, segment->count, k);
            list = std::move(full);
        }
        list[segment->index] = budget;
        stored = true;
    }
    if (!stored) {
        // No end point behind the terminal, or none whose path runs
        // through it over registers only: nothing took the budget.
        ftcl_debug(2, "No end point found for iterm %s", name.c_str());
        return false;
    }
    return true;
}

bool parse_get_delay_budget(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "No iterm named %s", name.c_str());
        return false;
    }
    const VCM_DELAY_BUDGETS& budgets = budget_map();
    if (budgets.find(iterm) == budgets.end()) {
        ftcl_debug(2, "No entry for %s", name.c_str());
        return false;
    }
    ftcl_eco_delay_budgets_to_result(interp, {iterm}, budgets);
    return true;
}

bool parse_get_single_db(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "No iterm named %s", name.c_str());
        return false;
    }
    const VCM_DELAY_BUDGETS& budgets = budget_map();
    for (CDB_ATOM_ITERM* tlp : ftcl_eco_collect_tlp_iterms(iterm)) {
        const auto entry = budgets.find(tlp);
        if (entry == budgets.end()) continue;
        const std::optional<SEGMENT> segment = segment_of(tlp, iterm);
        if (!segment) continue;
        const ZIZAD::DELAY_BUDGET budget = budget_of_segment(entry->second, segment->count, segment->index);
        const std::string text = pair_text("%d %d", budget.min, budget.max);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
        ftcl_debug(2, "SINGLE_DB: %s", text.c_str());
        return true;
    }
    ftcl_debug(2, "No entry found for iterm %s", name.c_str());
    return false;
}
