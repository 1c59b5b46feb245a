#pragma once
// Designs with bypass registers (the bypass mark, boolean parameter 5) for
// the tests of the bypass-register removal words, placed on brisa_s1 and
// ready for FIT_ENV_TEST::open_placed_routed(builder, "brisa_s1").
#include <string>
#include <vector>

#include "suite/testkit/design_builder.h"

namespace suite_test {

// Pins x and clk; LUT a (X2Y1N0, fed by x). Each named register is a
// bypass register of its own ALE of X5Y2 (position 1), its data from a,
// clocked by clk, driving the data input A of a LUT of its own at the same
// ALE position of X8Y2 ("<register>_load"). A register named "en" is made
// with a connected enable (from a) beside its data and clock: the bypass
// mark alone does not make it a bypass register.
DESIGN_BUILDER bypass_registers_design(const std::vector<std::string>& registers);

// Registers fed inside their ALE on brisa_s1, LUTs fed by pin x, all
// clocked by clk:
// - X5Y5 ALE 0: LUT l (N0) feeding bypass register ib (N1), which drives
//   LUT w (X8Y8N0, data input A) in another LAB;
// - X5Y5 ALE 1: LUT l2 (N6) feeding bypass register ib2 (N7), which drives
//   register g (N10) of the other half of the ALE; register g2 (N11) takes
//   its data from l2. g and g2 enter through their own direct pins, so
//   once ib2 is gone both read l2 and the ALE has no pin for it;
// - bypass register rd (X5Y5N13, ALE 2) with its data from l over the
//   routing, driving LUT w's data input B.
DESIGN_BUILDER internal_bypass_design();

// Pins x and clk; LUT a (X2Y1N0, fed by x); register f (X5Y2N1, or with
// fed_inside X2Y1N1, beside a in its ALE) with only its data input (from
// a), its clock (clk) and its output, driving the data input A of LUTs l1
// (X8Y2N0) and l2 (X9Y9N0) in two other LABs, so that a forward move gives
// it two interconnect registers. The caller makes f's clock global before
// routing.
DESIGN_BUILDER forward_move_design(bool fed_inside = false);

}  // namespace suite_test
