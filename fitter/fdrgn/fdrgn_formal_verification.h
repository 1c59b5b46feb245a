#pragma once
// Scripts for the equivalence checker: when formal verification is
// on for a stage, verification/<stage>/onespin.tcl in the project folder
// compares the previous stage's netlist (golden) with this stage's (revised).
#include "h/khd_enum_sys.h"

extern "C" {
// Writes the script of the snapshot stage that a fitter stage produced
// (planned, placed, routed or retimed) when the project enables formal
// verification and the setting fitter_write_onespin_for_<stage> is on.
void fdrgn_write_formal_verification_flow(KHD_SNAPSHOT stage);
}
