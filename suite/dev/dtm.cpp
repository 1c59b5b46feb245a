/*
 * Turns a model-numbered delay query into picoseconds at one timing corner. A query strips the
 * model base from its numbers, filters the kind, resolves the node's corner and hands the rest to
 * the cut delay-chain tables of the current device. Whatever cannot be answered, including the
 * case of no loaded device, comes back as DTM_ILLEGAL_DELAY. A node holds nothing but its corner
 * number, so the root functions can share static nodes between callers.
 */
#include "suite/dev/dtm.h"

#include <map>

#include "suite/dev/dev.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/timing/tdb_corner.h"

namespace {

// The current corner's index among the part's timing models; the part's
// first model when the current corner is none of them (no timing netlist
// loaded yet); -1 without a device or models.
int current_part_corner(const DEV_DEVICE& device) {
    const auto& models = device.get_basic_info()->get_timing_models();
    if (models.empty()) return -1;
    const TDB_TIMING_MODEL m = TDB_CORNER_MANAGER::get()->get_current_corner();
    // All four fields have to agree. Models of one speed grade may differ in voltage or
    // temperature alone, so a match on fewer fields could pick the wrong delay column.
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i].type == m.type && models[i].speed == m.speed && models[i].mv == m.mv &&
            models[i].temperature == m.temperature)
            return static_cast<int>(i);
    return 0;
}

// The linked and PLL kinds are ruled out by number before the table is asked, since the table may
// know them too. The last test drops numbers that have no table entry.
bool is_step_kind(std::uint32_t kind) {
    return kind != CUT_DELAY_CHAIN_LINKED_OUTPUT && kind != CUT_DELAY_CHAIN_LINKED_OE && kind != 446 && kind != 448 &&
           kind != CUT_DELAY_CHAIN_PLL_INPUT && kind != CUT_DELAY_CHAIN_PLL_FEEDBACK &&
           cut_delay_chain_kind(kind) != nullptr;
}

bool has_delay(std::uint32_t kind) {
    return is_step_kind(kind) || kind == CUT_DELAY_CHAIN_LINKED_OUTPUT || kind == CUT_DELAY_CHAIN_LINKED_OE ||
           kind == 446 || kind == 448;
}

std::int32_t chain_delay(std::uint32_t kind, std::uint32_t setting, int param, int corner) {
    if (param != DTM_PARAM_HORIZONTAL_PAD && param != DTM_PARAM_VERTICAL_PAD) return DTM_ILLEGAL_DELAY;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || corner < 0) return DTM_ILLEGAL_DELAY;
    return cut_delay_chain_setting_ps(device->data(), kind, setting, corner, param == DTM_PARAM_HORIZONTAL_PAD);
}

}  // namespace

std::int32_t DTM_NODE::get_delay_chain_delay(DTM_ENUM kind, std::uint32_t setting, int, int param, int, int, int, int,
                                             int, int, int, int) const {
    // The base test keeps the unsigned subtraction from wrapping around. DTM_NONE lies above the
    // base, so it needs a test of its own. Example: 0x1000C passes and leaves kind 12.
    if (kind < DTM_DELAY_CHAIN_KIND_BASE || kind == DTM_NONE) return DTM_ILLEGAL_DELAY;
    const std::uint32_t cga = kind - DTM_DELAY_CHAIN_KIND_BASE;
    return is_step_kind(cga) ? chain_delay(cga, setting, param, corner_index()) : DTM_ILLEGAL_DELAY;
}

std::int32_t DTM_NODE::get_delay_chain_value_delay(DTM_ENUM kind, DTM_ENUM value, int, int param, int, int, int, int,
                                                   int, int, int, int) const {
    if (kind < DTM_DELAY_CHAIN_KIND_BASE || kind == DTM_NONE || value < DTM_DELAY_CHAIN_VALUE_BASE || value == DTM_NONE)
        return DTM_ILLEGAL_DELAY;
    const std::uint32_t cga = kind - DTM_DELAY_CHAIN_KIND_BASE;
    return has_delay(cga) ? chain_delay(cga, value - DTM_DELAY_CHAIN_VALUE_BASE, param, corner_index())
                          : DTM_ILLEGAL_DELAY;
}

std::int32_t DTM_NODE::get_delay(DTM_ENUM element, DTM_ENUM parameter, std::uint32_t setting, int, int, int) const {
    if (element != DTM_CLOCK_DELAY_CONTROL || parameter != DTM_PARAM_CLOCK_DELAY_SETTING || setting > 63)
        return DTM_ILLEGAL_DELAY;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const int corner = corner_index();
    if (device == nullptr || corner < 0 ||
        corner >= static_cast<int>(device->get_basic_info()->get_timing_models().size()))
        return DTM_ILLEGAL_DELAY;
    // The setting is at most 63 here, so the cast to signed keeps its value. With a step of 50 ps,
    // setting 10 gives 500 ps.
    return static_cast<std::int32_t>(setting) * cut_delay_chain_step_ps(device->data(), false, corner);
}

int DTM_NODE::corner_index() const {
    // A fixed corner is returned without a range check, so get_delay compares it with the model
    // count itself. A node made with -1 looks the corner up anew on each query and so follows a
    // change of the current corner.
    if (m_corner >= 0) return m_corner;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device ? current_part_corner(*device) : -1;
}

DTM_NODE* DMGR_UTILITY::retrieve_dtm_root_node(bool) {
    // Stateless: one node serves every world.
    static DTM_NODE root;
    return &root;
}

DTM_NODE* DMGR_UTILITY::retrieve_dtm_root_node_for_model(int kind) {
    // One node per corner index, kept for the process.
    static std::map<int, DTM_NODE> roots;
    const DEV_TIMING_MODEL_ENUM model = get_loaded_timing_model_enum(kind);
    if (model == DEV_TIMING_MODEL_INVALID) return nullptr;
    // Model enum values start at 1 and corner indexes at 0, so model 3 is corner 2. The map
    // creates a node at the first request for its corner, and its nodes do not move, so pointers
    // handed out earlier stay valid as others are added.
    const int corner = static_cast<int>(model) - 1;
    return &roots.try_emplace(corner, corner).first->second;
}
