/*
 * Translates between text names and the device enums for parts, families, speeds and current
 * strengths, and gives debug names for devices and physical implementations. Part and family
 * queries read the part records supplied by the device layer, while speeds and current strengths
 * use tables held here. Name lookups answer with the enum's INVALID value for null or unknown
 * text, and the reverse lookups answer with an empty string for an unknown value. Returned strings
 * belong to those records or tables, so callers must not free them.
 */
#include "suite/sym/dstr.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "suite/dev/arch.h"
#include "suite/dev/dev.h"

namespace {

bool same_text_nocase(const std::string& a, const char* b) {
    std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Stops at the end of b before the index can run past it, which happens when b is the
        // shorter text.
        if (b[i] == 0) return false;
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    // A longer b must fail too: "ab" against "abc" passes the loop but finds 'c' here.
    return b[n] == 0;
}

}  // namespace

DEV_PART_ENUM dstr_get_dev_part_enum_by_string(const char* name) {
    if (name == nullptr) return DEV_PART_INVALID;
    if (const DEV_PART_RECORD* p = suite::dev_find_part(name)) return p->part;
    // Reached only when the direct lookup fails; the first record whose name or user name matches
    // ignoring case wins.
    for (const DEV_PART_RECORD& p : suite::dev_file_parts())
        if (same_text_nocase(p.name, name) || same_text_nocase(p.user_name, name)) return p.part;
    return DEV_PART_INVALID;
}

bool dstr_is_valid_dev_part_enum(DEV_PART_ENUM part) {
    return part != DEV_PART_INVALID && suite::dev_find_part(part) != nullptr;
}

DEV_FAMILY_ENUM dstr_get_dev_family_enum_by_string(const char* name) {
    if (name == nullptr) return DEV_FAMILY_INVALID;
    for (const DEV_PART_RECORD& p : suite::dev_file_parts())
        if (same_text_nocase(p.family_user_name, name) || same_text_nocase(p.family_debug_name, name)) return p.family;
    return DEV_FAMILY_INVALID;
}

DEV_SPEED_ENUM dstr_get_dev_speed_enum_by_string(const char* name) {
    if (name == nullptr) return DEV_SPEED_INVALID;
    const char* digits = name;
    if (*digits == 'C' || *digits == 'I' || *digits == 'c' || *digits == 'i') ++digits;
    // Requiring a leading digit from 1 to 9 keeps out the blanks, signs and leading zeros that
    // strtol would accept, and a lone "C".
    if (*digits < '1' || *digits > '9') return DEV_SPEED_INVALID;
    char* end = nullptr;
    long v = std::strtol(digits, &end, 10);
    // The whole text must be consumed: "I7" and "7" both give 7, while "7x" and "100" are invalid.
    // An overflowing number saturates in strtol and fails the upper bound.
    return *end == 0 && v > 0 && v < 100 ? static_cast<DEV_SPEED_ENUM>(v) : DEV_SPEED_INVALID;
}

const char* dstr_get_user_string(DEV_PART_ENUM part) {
    const DEV_PART_RECORD* p = suite::dev_find_part(part);
    return p ? p->user_name.c_str() : "";
}

const char* dstr_get_user_string(DEV_FAMILY_ENUM family) {
    const DEV_PART_RECORD* p = suite::dev_find_family_profile(family);
    return p ? p->family_user_name.c_str() : "";
}

const char* dstr_get_debug_string(DEV_PART_ENUM part) {
    const DEV_PART_RECORD* p = suite::dev_find_part(part);
    return p ? p->debug_name.c_str() : "";
}

const char* dstr_get_debug_string(DEV_FAMILY_ENUM family) {
    const DEV_PART_RECORD* p = suite::dev_find_family_profile(family);
    return p ? p->family_debug_name.c_str() : "";
}

const char* dstr_get_debug_string(DEV_DEVICE_ENUM device) {
    if (device == DEV_DEVICE_INVALID) return "";
    for (const DEV_PART_RECORD& p : suite::dev_file_parts())
        if (p.device == device) return p.debug_name.c_str();
    // Hand-made parts share one number as part and device.
    const DEV_PART_RECORD* hand = suite::dev_find_hand_made_part(static_cast<DEV_PART_ENUM>(device));
    // The lookup went by part number, so the record counts only if its device number agrees.
    return hand != nullptr && hand->device == device ? hand->debug_name.c_str() : "";
}

const char* dstr_get_debug_string(DEV_SPEED_ENUM speed) {
    static const std::vector<std::string>* names = [] {
        // Built once on the first call and never freed, so the returned pointers stay valid; slot
        // 0 stays empty.
        auto* v = new std::vector<std::string>(100);
        for (int i = 1; i < 100; ++i) (*v)[i] = std::to_string(i);
        return v;
    }();
    return speed > 0 && speed < 100 ? (*names)[speed].c_str() : "";
}

const char* dstr_get_debug_string(DEV_PHYS_IMPL_ENUM phys_impl) {
    const DEV_PHYS_IMPL_VOCABULARY_ENTRY* e = dev_vocabulary_phys_impl(phys_impl);
    return e ? e->name : "";
}

// ---- I/O current strengths ----
namespace {
// Order matters: an entry's enum value is its index plus one, in both directions, so "8mA" at
// index 3 is 4.
const char* const CURRENT_STRENGTH_NAMES[] = {"2mA",  "4mA",  "6mA",           "8mA",
                                              "10mA", "12mA", "16mA",          "Minimum Current",
                                              "Maximum Current"};

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // Equal only if both texts ended together; a mere prefix fails.
    return *a == *b;
}
}  // namespace

bool dstr_exists_dev_current_strength_enum_by_string(const char* name) {
    return dstr_get_dev_current_strength_enum_by_string(name) != DEV_CURRENT_STRENGTH_INVALID;
}

DEV_CURRENT_STRENGTH_ENUM dstr_get_dev_current_strength_enum_by_string(const char* name) {
    if (name == nullptr) return DEV_CURRENT_STRENGTH_INVALID;
    std::uint32_t value = 0;
    for (const char* n : CURRENT_STRENGTH_NAMES) {
        // Counted before the comparison, so the first entry yields 1.
        ++value;
        if (same_ignoring_case(name, n)) return static_cast<DEV_CURRENT_STRENGTH_ENUM>(value);
    }
    return DEV_CURRENT_STRENGTH_INVALID;
}

const char* dstr_get_user_string(DEV_CURRENT_STRENGTH_ENUM strength) {
    const std::uint32_t n = sizeof CURRENT_STRENGTH_NAMES / sizeof CURRENT_STRENGTH_NAMES[0];
    return strength >= 1 && strength <= n ? CURRENT_STRENGTH_NAMES[strength - 1] : "";
}
// ---- end I/O current strengths ----
