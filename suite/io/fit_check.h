#pragma once
// The independent check of a fit: re-reads the placed and routed snapshots
// that a run committed and checks them with none of the placer's or router's
// code (sites, constraints, ALE and LAB rules, pins, routing trees).
#include <string>

namespace suite {

// Checks the committed "placed" and "routed" snapshots of the project's
// revision ("" = default). False with one line per failure in *report.
bool check_committed_fit(const std::string& project_dir, const std::string& revision, std::string* report);

}  // namespace suite
