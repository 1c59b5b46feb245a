/*
 * Keeps one progress listener per world and passes each report straight to it, on the caller's
 * stack; without a listener a report is dropped.
 */
#include "suite/fit/fit_progress.h"

#include <utility>

#include "suite/base/world.h"

namespace suite {
namespace {
struct PROGRESS_STATE {
    std::function<void(const FIT_PROGRESS&)> listener;
};
}  // namespace

void fit_set_progress_listener(std::function<void(const FIT_PROGRESS&)> listener) {
    world_slot<PROGRESS_STATE>().listener = std::move(listener);
}

void fit_report_progress(const FIT_PROGRESS& progress) {
    const auto& listener = world_slot<PROGRESS_STATE>().listener;
    if (listener) listener(progress);
}

}  // namespace suite
