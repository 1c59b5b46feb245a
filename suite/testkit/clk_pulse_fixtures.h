#pragma once
// A design on brisa_s1 whose clock reaches its registers through the
// clock-pulse blocks of two clock regions, for the tests of clock-pulse
// insertion.
#include "suite/testkit/design_builder.h"

namespace suite_test {

// Pin clk (X1Y0N13) clocks registers r1 (X2Y1N1), r2 (X3Y2N1) and q
// (X2Y2N1) in the bottom-left clock region and u (X22Y1N1) in the
// bottom-right one. Each register's D comes from pin a.
DESIGN_BUILDER clk_pulse_design();
// Run before routing the opened design: every clock input is global (so
// the clock is routed over the clock network) and q's is inverted.
void clk_pulse_design_clocks(const DESIGN& design);

}  // namespace suite_test
