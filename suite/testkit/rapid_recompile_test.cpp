/*
 * Passes on the suite's own reference, so tests change the live state.
 */
#include "suite/testkit/rapid_recompile_test.h"

namespace suite_test {

suite::RAPID_RECOMPILE_STATE& rapid_recompile() { return suite::rapid_recompile_state(); }

}  // namespace suite_test
