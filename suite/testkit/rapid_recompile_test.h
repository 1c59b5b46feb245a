#pragma once
// Test access to the rapid recompile state: the director and the flow flags.
#include "suite/fit/rapid_recompile.h"

namespace suite_test {

suite::RAPID_RECOMPILE_STATE& rapid_recompile();

}  // namespace suite_test
