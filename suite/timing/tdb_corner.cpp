/*
 * Keeps the list of loaded timing corners, one handle per corner, and the index of the current
 * one. Loading replaces models and handles together, so an index means the same corner in both
 * lists. Erasing only marks a model: the listing functions skip it, while its position stays taken
 * until change_corner removes the mark. When nothing was loaded, the model list comes from the
 * current device instead.
 */
#include "suite/timing/tdb_corner.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/timing/tdb_manager.h"

TDB_TIMING_MODEL TDB_TIMING_MODEL::create_default_timing_model(const CMP_FACADE*, int model_set) {
    // Set 1 asks for the default fast model; every other set for the slow one.
    const int type = model_set == 1 ? 1 : 0;
    if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
        for (const DEV_TIMING_MODEL_INFO& info : device->get_basic_info()->get_timing_models())
            if (info.type == type) return TDB_TIMING_MODEL{info.type, info.speed, info.mv, info.temperature};
    // Reached without a device or when it has no model of that type: set 1 gives type 1 with speed
    // 47, any other set type 0 with speed 1.
    return TDB_TIMING_MODEL{type, type == 1 ? 47 : 1};
}

TDB_CORNER_MANAGER* TDB_CORNER_MANAGER::get() { return &suite::world_slot<TDB_CORNER_MANAGER>(); }

std::vector<TDB_TIMING_MODEL> TDB_CORNER_MANAGER::get_loaded_timing_models() const {
    suite::record("TDB_CORNER_MANAGER::get_loaded_timing_models");
    return tdb_loaded_timing_models();
}

std::vector<TDB_TIMING_MODEL> tdb_loaded_timing_models() {
    const TDB_CORNER_MANAGER* manager = TDB_CORNER_MANAGER::get();
    // Tests the unfiltered list: when every loaded corner is erased the result is empty, not the
    // device's models.
    if (!manager->m_loaded.empty()) {
        std::vector<TDB_TIMING_MODEL> loaded;
        for (const TDB_TIMING_MODEL& m : manager->m_loaded)
            if (!manager->is_erased(m)) loaded.push_back(m);
        return loaded;
    }
    std::vector<TDB_TIMING_MODEL> models;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return models;
    for (const DEV_TIMING_MODEL_INFO& info : device->get_basic_info()->get_timing_models())
        models.push_back(TDB_TIMING_MODEL{info.type, info.speed, info.mv, info.temperature});
    return models;
}

void TDB_CORNER_MANAGER::set_loaded_timing_models(const std::vector<TDB_TIMING_MODEL>& models) {
    m_loaded = models;
    m_erased.clear();
    m_corners.clear();
    // The handle's index must equal the model's position in m_loaded, because change_corner passes
    // that position to the netlist.
    for (std::size_t i = 0; i < models.size(); ++i)
        m_corners.push_back(std::unique_ptr<TDB_CORNER>(new TDB_CORNER(static_cast<int>(i), models[i])));
    m_current = 0;
}

void TDB_CORNER_MANAGER::clear() {
    suite::record("TDB_CORNER_MANAGER::clear");
    set_loaded_timing_models({});
}

// Erased corners are still found here, so has_corner stays true for them.
TDB_CORNER* TDB_CORNER_MANAGER::get_internal_corner(const TDB_TIMING_MODEL& model) const {
    for (const auto& corner : m_corners)
        if (corner->get_timing_model() == model) return corner.get();
    return nullptr;
}

// ---- models and their corners ----
std::vector<std::pair<TDB_TIMING_MODEL, const TDB_CORNER*>> TDB_CORNER_MANAGER::models_and_corners() const {
    std::vector<std::pair<TDB_TIMING_MODEL, const TDB_CORNER*>> out;
    for (const auto& corner : m_corners)
        if (!is_erased(corner->get_timing_model())) out.emplace_back(corner->get_timing_model(), corner.get());
    return out;
}
// ---- end models and their corners ----

TDB_TIMING_MODEL TDB_CORNER_MANAGER::get_current_corner() const {
    return m_current < static_cast<int>(m_loaded.size()) ? m_loaded[m_current] : TDB_TIMING_MODEL{};
}

bool TDB_CORNER_MANAGER::change_corner(const TDB_TIMING_MODEL& corner) {
    for (std::size_t i = 0; i < m_loaded.size(); ++i)
        if (m_loaded[i] == corner) {
            // An erased corner is loaded back.
            std::erase(m_erased, corner);
            m_current = static_cast<int>(i);
            // Without a netlist, or with one of fewer corners, only the index moves and the call
            // still succeeds.
            if (TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist(); tn && static_cast<int>(i) < tn->corner_count())
                tn->change_corner(static_cast<int>(i));
            return true;
        }
    return false;
}
