#pragma once
// Configuration of the retiming library, kept in the world so that the
// library (loaded at run time) and the test kit see the same one. Each
// value overrides its setting when set.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "suite/timing/tdb.h"

namespace suite {

struct RTM_CONFIG {
    // suite_rtm_move (default on): retime() moves registers where the
    // snapshot allows; off, it only reports.
    std::optional<bool> move;
    // suite_rtm_route_max_moves (default -1, no cap): moves of one retime().
    std::optional<int> route_max_moves;
    // suite_rtm_max_moves (default 100 000): moves early retiming keeps.
    std::optional<int> early_max_moves;
    // The corners get_timing_models() gives instead of the part's.
    std::optional<std::vector<TDB_TIMING_MODEL>> timing_models;
};

// What the last retime() did, for the host to print.
struct RTM_SUMMARY {
    struct MOVE {
        std::string reg;   // the register's hierarchical name
        std::string from;  // the site it left
        std::string to;    // the routing element it sits on
    };
    struct CLOCK {
        std::string name;
        // Worst setup slack over the corners in ps; no_slack when the clock
        // captures nothing constrained.
        std::int32_t before = 0;
        std::int32_t after = 0;
    };
    static constexpr std::int32_t no_slack = 2147483647;

    bool ran = false;    // a retime() ran since the world was made
    bool moving = false; // it was allowed to move registers
    std::vector<MOVE> moves;
    std::vector<CLOCK> clocks;
};

// The summary as the host prints it: "Retiming: <n> register(s) moved",
// one "  <register>: <site> -> <element>" line per move, then one
// "  Clock <name>: worst setup slack <before> ns before, <after> ns after"
// line per clock ("-" for a clock without constrained paths). Empty when no
// retime() ran.
inline std::vector<std::string> rtm_summary_lines(const RTM_SUMMARY& s) {
    std::vector<std::string> out;
    if (!s.ran) return out;
    out.push_back("Retiming: " + std::to_string(s.moves.size()) + " register(s) moved");
    for (const RTM_SUMMARY::MOVE& m : s.moves) out.push_back("  " + m.reg + ": " + m.from + " -> " + m.to);
    const auto ns = [](std::int32_t ps) {
        if (ps == RTM_SUMMARY::no_slack) return std::string("-");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", ps / 1000.0);
        return std::string(buf);
    };
    for (const RTM_SUMMARY::CLOCK& c : s.clocks)
        out.push_back("  Clock " + c.name + ": worst setup slack " + ns(c.before) + " ns before, " + ns(c.after) +
                      " ns after");
    return out;
}

}  // namespace suite
