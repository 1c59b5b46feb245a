/*
 * Answers family, base-family and timing-model queries by preferring a live record over the
 * catalogue. The family queries ask the current device first and fall back to the family profile,
 * so their answers can change with the device made current. Timing models are handed out as 1 +
 * index into a part's model list, which leaves 0 free to mean none; the text builder turns that
 * number back into an index.
 */
#include "suite/dev/dev_family.h"

#include <cctype>
#include <string>

#include "suite/dev/arch.h"

bool DEV_FAMILY_MANAGER::test_trait_of(DEV_FAMILY_ENUM family, int trait) {
    // The current device answers for its own family (hand-made parts carry
    // their own traits); other families come from the catalogue.
    if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device()) {
        const DEV_BASIC_INFO* info = device->get_basic_info();
        // A match on any of the three codes settles the answer, so a false from the device is
        // final and the catalogue is not asked.
        if (info->get_family_enum() == family || info->get_base_family_enum() == family ||
            info->get_internal_family_enum() == family)
            return info->has_family_trait(trait);
    }
    const DEV_PART_RECORD* profile = suite::dev_find_family_profile(family);
    return profile != nullptr && profile->family_traits.count(trait) != 0;
}

DEV_FAMILY_ENUM DEV_FAMILY_MANAGER::get_base_family_enum(DEV_FAMILY_ENUM family) {
    if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device()) {
        const DEV_BASIC_INFO* info = device->get_basic_info();
        // Only the device's own family code matches here; its base and internal codes go on to the
        // catalogue, unlike in test_trait_of.
        if (info->get_family_enum() == family) return info->get_base_family_enum();
    }
    const DEV_PART_RECORD* profile = suite::dev_find_family_profile(family);
    return profile != nullptr && profile->base_family != DEV_FAMILY_INVALID ? profile->base_family : family;
}

DEV_TIMING_MODEL_ENUM DMGR_UTILITY::get_loaded_timing_model_enum(int kind) {
    const DEV_DEVICE* device = get_current_device();
    if (device == nullptr) return DEV_TIMING_MODEL_INVALID;
    const auto& models = device->get_basic_info()->get_timing_models();
    // The first match wins. With model types {1, 0} and kind 0, the hit is at i = 1 and the result
    // is 2.
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i].type == kind) return static_cast<DEV_TIMING_MODEL_ENUM>(i + 1);
    return DEV_TIMING_MODEL_INVALID;
}

DEV_TIMING_MODEL_ENUM DEV_OPERATING_CONDITIONS::get_default_slow_timing_corner(DEV_PART_ENUM part) {
    // Works from the part's record, so no device has to be current.
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    if (record == nullptr) return DEV_TIMING_MODEL_INVALID;
    for (std::size_t i = 0; i < record->timing_models.size(); ++i)
        if (record->timing_models[i].type == 0) return static_cast<DEV_TIMING_MODEL_ENUM>(i + 1);
    return DEV_TIMING_MODEL_INVALID;
}

std::string DMGR_UTILITY::get_speed_grade_timing_model_string(int, DEV_TIMING_MODEL_ENUM corner, DEV_SPEED_ENUM speed,
                                                              bool) {
    const DEV_DEVICE* device = get_current_device();
    if (device == nullptr || speed == DEV_SPEED_INVALID) return "";
    const auto& models = device->get_basic_info()->get_timing_models();
    // Valid corners run from 1 to models.size() inclusive; both ends are checked before corner - 1
    // is used as an index.
    if (corner == DEV_TIMING_MODEL_INVALID || corner > models.size()) return "";
    std::string text = models[corner - 1].debug_string();
    // The model's own speed gives way to the grade.
    text = std::to_string(static_cast<unsigned>(speed)) + text.substr(text.find('_'));
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
