#pragma once
// Configuration of the retiming library, kept in the world so that the
// library (loaded at run time) and the test kit see the same one. Each
// value overrides its setting when set.
#include <optional>
#include <vector>

#include "suite/timing/tdb.h"

namespace suite {

struct RTM_CONFIG {
    // suite_rtm_move (default on): retime() moves registers where the
    // snapshot allows; off, it only reports.
    std::optional<bool> move;
    // suite_rtm_route_max_moves (default -1, no cap): moves of one retime().
    std::optional<int> route_max_moves;
    // suite_rtm_early_max_moves (default -1, no cap): moves of one early
    // retiming.
    std::optional<int> early_max_moves;
    // The corners get_timing_models() gives instead of the part's.
    std::optional<std::vector<TDB_TIMING_MODEL>> timing_models;
};

}  // namespace suite
