/*
 * Returns references into the current world's slots, so tests reach the live objects.
 */
#include "suite/testkit/rtm_test.h"

#include "suite/base/world.h"

namespace suite_test {

suite::RTM_CONFIG& rtm() { return suite::world_slot<suite::RTM_CONFIG>(); }
const suite::RTM_SUMMARY& rtm_summary() { return suite::world_slot<suite::RTM_SUMMARY>(); }

}  // namespace suite_test
