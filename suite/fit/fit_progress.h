#pragma once
// Progress of the stand-in placer and router. The fitter's own status goes
// through FITCC_ENV::report_fitter_status; this is the finer report a host
// prints while a long place or route runs: the placer's phase and percent,
// the router's iteration with its overused elements and re-routed nets.
#include <cstdint>
#include <functional>
#include <string>

namespace suite {

struct FIT_PROGRESS {
    enum class SOURCE { PLACER, ROUTER };
    SOURCE source = SOURCE::PLACER;
    std::string phase;        // placer: "constructive", "annealing", ...
    int percent = 0;          // placer
    int iteration = 0;        // router, from 1
    std::uint64_t overused = 0;  // router: elements used by more than one net
    std::uint64_t rerouted = 0;  // router: nets routed in this iteration
    bool iteration_done = false;  // router: the report closes an iteration
    // Router, closing an iteration: connection searches, nodes expanded and
    // seconds in searches in the run so far, and the overused elements by
    // kind ("H4 3 LOCAL 7").
    std::uint64_t searches = 0;
    std::uint64_t expansions = 0;
    double search_seconds = 0.0;
    std::string overused_by_kind;
};

// Hosts install a listener (null removes it); placer and router report to it.
void fit_set_progress_listener(std::function<void(const FIT_PROGRESS&)> listener);
void fit_report_progress(const FIT_PROGRESS& progress);

}  // namespace suite
