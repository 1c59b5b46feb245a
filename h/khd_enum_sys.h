/*
 * Wraps a plain enum in a small value class that converts to and from text through a name table.
 * The wrapper takes its enumerators, count and names from the BASE struct, so another enum needs
 * only another such struct.
 */
#pragma once
// Snapshot-stage enumeration of the hierarchical design database.
#include <cstdio>
#include <string>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"

struct KHD_SNAPSHOT_BASE {
    enum ENUM : int {
        NONE = 0, SOURCE, ELABORATED, PARTITIONED, WYSIWYG, SYNTHESIZED, PLANNED, EARLY_PLACED, PLACED,
        ROUTED, RETIMED, FASTFORWARD, FINAL, ALL, LEGACY, LIVE, INVALID
    };
    // The enumerator's value is the index into names, so both lists must keep the same order and
    // length: ALL is 13 and names[13] is "_all".
    static constexpr int count = 17;
    static constexpr const char* names[count] = {
        "none", "source", "elaborated", "partitioned", "wysiwyg", "synthesized", "planned", "early_placed",
        "placed", "routed", "retimed", "fastforward", "final", "_all", "legacy", "live", "invalid"};
};

template <class BASE>
class KHD_ENUM_IMPL {
public:
    using ENUM = typename BASE::ENUM;

    KHD_ENUM_IMPL() = default;
    KHD_ENUM_IMPL(ENUM v) : m_value(v) {}

    ENUM value() const { return m_value; }
    operator ENUM() const { return m_value; }
    const char* to_string() const {
        int v = static_cast<int>(m_value);
        // A value outside the table, such as 17, gives the same text as INVALID (16).
        return v >= 0 && v < BASE::count ? BASE::names[v] : "invalid";
    }

    // Exact, case-sensitive match against the names. Without a match the
    // value stays; with an ok flag it is cleared, otherwise it is an
    // internal error.
    void from_string(const std::string& str, bool* ok = nullptr) {
        // An empty string is an internal error even when ok is passed.
        KORVANE_CHECK(!str.empty());
        for (int i = 0; i < BASE::count; ++i) {
            if (str == BASE::names[i]) {
                m_value = static_cast<ENUM>(i);
                if (ok) *ok = true;
                return;
            }
        }
        if (ok) {
            *ok = false;
            return;
        }
        std::string cond = "Parse error: invalid enum string '" + str + "'.";
        KORVANE_FAIL_IN(KORVANE_MODULE, cond);
    }

private:
    ENUM m_value = BASE::NONE;
};

using KHD_SNAPSHOT = KHD_ENUM_IMPL<KHD_SNAPSHOT_BASE>;
