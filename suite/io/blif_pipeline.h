#pragma once
// Registered variants of a circuit: a register behind every primary input
// and a chain of registers in front of every primary output, on a clock
// input of their own (korvane_gen project --pipeline).
#include <string>

namespace suite::io {

struct BLIF_MODEL;

// Adds to a model that blif_build_design accepts a clock input (`clk`, or
// `clk_<n>` when the circuit already uses that name), a register behind
// every primary input that clocks no register of the circuit, and `stages`
// registers in front of every primary output. Pins keep their names; the
// circuit's own logic reads and drives the registers instead. Registers of
// the circuit that name no clock get the circuit's single clock written
// out, so that the added clock does not become theirs. Returns the clock.
std::string blif_add_pipeline(BLIF_MODEL* model, unsigned stages);

}  // namespace suite::io
