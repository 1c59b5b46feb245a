#pragma once
// Pulse levels of time-borrowing interconnect registers in the delay model.
// An interconnect register's enumeration parameter 72 is its pulse level
// (0 tightest .. 2 widest); the Brisa timing data give, per corner and
// level, the narrowest and the widest pulse. The widest raises the
// register's hold requirement (relative to level 0, which the cell tables
// already time), the narrowest is the borrow the level allows.
#include <cstdint>

#include "suite/timing/tdb.h"

class CDB_ATOM_NODE;

namespace suite {

struct TDB_PULSE_WINDOW {
    int narrowest = 0;
    int widest = 0;
};

// The pulse of a level at a corner for a pulse-mux source; false for a
// corner the data do not name (then no pulse is timed).
bool tdb_pulse_window(const TDB_TIMING_MODEL& model, unsigned level, TDB_PULSE_WINDOW* out);
// An interconnect register's level as it is timed: parameter 72 (absent
// reads 0), and level 0 timed as level 1 on parts without part trait 42.
// -1 for other atoms.
int tdb_timed_pulse_level(const CDB_ATOM_NODE* atom);
// What the level adds to the register's hold requirement at the corner (ps).
int tdb_pulse_hold_increase(const CDB_ATOM_NODE* atom, const TDB_TIMING_MODEL& model);
// The borrow the level allows at the corner (ps); 0 for other atoms.
int tdb_pulse_allowed_borrow(const CDB_ATOM_NODE* atom, const TDB_TIMING_MODEL& model);

}  // namespace suite
