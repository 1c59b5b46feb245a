#pragma once
// What Yosys writes into BLIF beyond plain covers and latches: its internal
// flip-flop cells as `.subckt` lines, and constants fanned out through
// buffer covers.
#include <string>
#include <vector>

#include "suite/io/blif.h"

namespace suite::io {

enum class BLIF_CELL_READ {
    REGISTER,  // a flip-flop cell the netlist's register expresses
    REFUSED,   // a Yosys cell it cannot express, or a malformed one
    UNKNOWN,   // any other model
};

// Reads the words of `.subckt <cell> <port>=<signal> ...`. REGISTER fills
// everything of `reg` but its line; REFUSED gives the reason, naming the cell
// and the Yosys pass that removes it where there is one.
BLIF_CELL_READ blif_yosys_register(const std::vector<std::string>& words, BLIF_LATCH* reg, std::string* reason);

// Turns every cover whose inputs are all driven by constant covers into a
// constant cover, to a fixed point. Signals with several drivers are left for
// the netlist builder to refuse.
void blif_fold_constant_covers(BLIF_MODEL* model);

}  // namespace suite::io
