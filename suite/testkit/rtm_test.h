#pragma once
// Test access to the retiming library's configuration and last summary.
#include "suite/rtm/rtm_config.h"

namespace suite_test {

// Overrides of the retiming library's settings (moving, caps, corners).
// Scripted results: script("RTM_UTILITY::<operation>", {...}); a null
// utility: script("rtm_utility_factory", {false}).
suite::RTM_CONFIG& rtm();
// What the last retime() did.
const suite::RTM_SUMMARY& rtm_summary();

}  // namespace suite_test
