#pragma once
// Compiler utility library: the clock type of a clock buffer, kept as the
// CLOCK_TYPE parameter of the atom parameter store (suite/cdb/cga.h).
// Behaving.
#include "suite/cdb/cga.h"

class CDB_ATOM_NODE;

class CUT_CLKBUF_UTIL {
public:
    // The clock type of a clock buffer (CGA_CLOCK_TYPE: 1 GCLK, 2 RCLK,
    // 7 LPCLK), GCLK when the parameter is not set; CGA_CLOCK_TYPE_NONE (0)
    // for a null atom or an atom that is no clock buffer.
    static int get_clock_type(const CDB_ATOM_NODE* atom);
    // Sets it; false (nothing set) for a null atom, an atom that is no clock
    // buffer or a value that is no clock type.
    static bool set_clock_type(const CDB_ATOM_NODE* atom, std::uint32_t type);
};
