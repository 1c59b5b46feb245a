#pragma once
// A placed design on brisa_s1 for the moves of registers between ALEs and
// interconnect registers.
#include "suite/testkit/design_builder.h"

namespace suite_test {

// Pins a, b, c and clk in (clk clocks every register). On brisa_s1:
// - x (X2Y1N0, LUT fed by a); r (X2Y1N1: D from a, no fan-out); i (X2Y1N2:
//   D from x, its half-ALE's LUT, so fed inside its ALE); q (X2Y1N4: D
//   from a, SCLR from b, ENA from c);
// - p (X3Y1N4: D from a, ENA from c) and its half-ALE partner n (X3Y1N5: D
//   from b, ENA from c);
// - e (X4Y1N1: D from a, CLRN from b) driving y (X4Y1N0);
// - w (X5Y1N0, fed by a) -> v1 -> v2 -> t (X6Y1N1, D), v1 and v2 an
//   interconnect-register chain with one fan-out each;
// - f (X7Y1N1: D from a) driving g1 and g2 (the LUTs of the ALE at X8Y8,
//   over one data pin) and g3 (X12Y3N0, DATAA);
// - bp (X7Y1N2: D from a, the bypass mark) driving g3/DATAB; d (X6Y1N2: D
//   from a, no clock) driving g3/DATAC; z (X6Y1N4: a register with only its
//   output) driving g3/DATAD;
// - m, an interconnect register (D from a) driving k1 and k2 (the LUTs of
//   the ALE at X9Y9, DATAA and DATAB);
// - u1 and u2 (X13Y3N0, X13Y3N3), LUTs without inputs;
// - o (X14Y4N1: D from a) driving, across the box pb, the register pb|h
//   (X14Y5N1) of partition pp, which clk clocks through the box;
// - unplaced and unconnected registers with only some terminals: nq (D,
//   CLK, no output), nd (CLK, Q), nc (D, Q).
// The caller makes the clock inputs of velp_moves_clocked_registers()
// global before routing.
DESIGN_BUILDER velp_moves_design();
// The registers of velp_moves_design whose clock input the caller makes
// global (the interconnect registers' are already), null-terminated.
const char* const* velp_moves_clocked_registers();

}  // namespace suite_test
