#pragma once
// What Yosys writes into BLIF beyond plain covers and latches: its internal
// flip-flop cells as `.subckt` lines (those that set to 1 held as their
// complement), and constants fanned out through buffer covers.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "suite/io/blif.h"

namespace suite::io {

enum class BLIF_CELL_READ {
    REGISTER,  // a flip-flop cell the netlist's register expresses
    REFUSED,   // a Yosys cell it cannot express, or a malformed one
    UNKNOWN,   // any other model
};

// Reads the words of `.subckt <cell> <port>=<signal> ...`. REGISTER fills
// everything of `reg` but its line; REFUSED gives the reason, naming the cell.
BLIF_CELL_READ blif_yosys_register(const std::vector<std::string>& words, BLIF_LATCH* reg, std::string* reason);

// The registers clear to 0 only, so one whose reset gives 1 stores its
// complement: its clear then gives the 1, its data comes in inverted and
// every reader of its output reads it inverted. Where the inversions go:
// into a cover's mask where a cover takes them, else onto the terminal.
struct BLIF_COMPLEMENTS {
    std::unordered_set<std::string> stored;  // outputs of registers holding their complement
    std::vector<bool> cover_inverted;        // per cover: its output is complemented (it feeds only
                                             // the data input of such a register)
    std::vector<bool> data_inverted;         // per latch: its data comes in inverted and no cover took it
};
BLIF_COMPLEMENTS blif_complements(const BLIF_MODEL& model);

// The mask of `inputs` inputs with input `k` read inverted.
std::uint64_t blif_mask_invert_input(std::uint64_t mask, unsigned inputs, unsigned k);

// Turns every cover whose inputs are all driven by constant covers into a
// constant cover, to a fixed point. Signals with several drivers are left for
// the netlist builder to refuse.
void blif_fold_constant_covers(BLIF_MODEL* model);

}  // namespace suite::io
