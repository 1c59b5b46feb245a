/*
 * Entry points that forward to the process-wide timing manager, where the netlist, the corner
 * selection and the last analysis live. A corner selection goes in as two parallel lists, is kept
 * there as pairs of model and integer kind, and is cast back to the enum when read. The full
 * update works in a fixed order, delays first and slacks second, because the slacks are computed
 * from the delays.
 */
#include "suite/timing/sta_db_mgr.h"

#include <string>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/dev/dev.h"
#include "suite/timing/sta.h"
#include "suite/timing/sta_slack_calculator.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

TDB_NETLIST* STA_DB_MGR::get_tdb_netlist() const { return TDB_MANAGER::get()->get_tdb_netlist(); }

STA_SLACK_CALCULATOR* STA_DB_MGR::create_slack_calculator() const {
    return TDB_MANAGER::get()->create_slack_calculator();
}

STA_DB_MGR* sta_get_db_mgr() {
    // Stateless: the one object serves every caller.
    static STA_DB_MGR mgr;
    return &mgr;
}

std::vector<TDB_TIMING_MODEL> sta_get_relevant_timing_models(const CMP_FACADE*, int model_set) {
    suite::record("sta_get_relevant_timing_models", model_set);
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return {};
    return TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
}

void sta_set_corners_for_analysis(const std::vector<TDB_TIMING_MODEL>& models,
                                  const std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>& kinds) {
    std::string text;
    // The text is built before the length check below, so a missing kind shows as "?" and the
    // journal still tells what was passed: two models with the single kind 1 give
    // "{<first>:1,<second>:?}".
    for (std::size_t i = 0; i < models.size(); ++i)
        text += (i ? "," : "") + models[i].get_debug_string() + ":" +
                (i < kinds.size() ? std::to_string(static_cast<int>(kinds[i])) : std::string("?"));
    suite::record("sta_set_corners_for_analysis", "{" + text + "}");
    KORVANE_CHECK_IN("SUITE", models.size() == kinds.size());
    std::vector<std::pair<TDB_TIMING_MODEL, int>> selected;
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Pairs are collected locally and handed over in one step at the end, after each model was
        // found among the loaded corners.
        KORVANE_CHECK_IN("SUITE", TDB_CORNER_MANAGER::get()->has_corner(models[i]));
        selected.emplace_back(models[i], static_cast<int>(kinds[i]));
    }
    TDB_MANAGER::get()->set_corners_for_analysis(std::move(selected));
}

std::vector<std::pair<TDB_TIMING_MODEL, STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>> sta_get_corners_for_analysis() {
    std::vector<std::pair<TDB_TIMING_MODEL, STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>> out;
    for (const auto& [model, kind] : TDB_MANAGER::get()->get_corners_for_analysis())
        out.emplace_back(model, static_cast<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS>(kind));
    return out;
}

bool sta_full_update_timing(bool flag) {
    // The delays come from the design as it is now (its routing may have
    // changed), then the slacks; a hand-made graph keeps its given ones.
    TDB_MANAGER* manager = TDB_MANAGER::get();
    bool ok = manager->has_tdb_netlist();
    // Without an earlier analysis there are no given slacks to protect, so the netlist is rebuilt
    // in that case too. The rebuild passes on the current corners and retimer mode, which keeps
    // both as they were.
    if (ok && !(manager->get_analysis() && manager->get_analysis()->given_slacks))
        ok = manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), manager->is_retimer_mode());
    ok = ok && manager->run_analysis();
    suite::journal_add(suite::journal_format("sta_full_update_timing", flag) + " -> " + (ok ? "true" : "false"));
    return ok;
}
