#pragma once
// The cycle simulator: runs a netlist's logic cells (LUT masks) and
// registers for a number of clock cycles on random input vectors and
// records the design outputs, so a test can show that an edit of the
// netlist left its behaviour unchanged:
//
//   suite_test::SIM_TRACE before = suite_test::simulate_cycles(d.top());
//   ... edit the netlist ...
//   EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(d.top())));
//
// The model:
// - inputs are the top netlist's input pins, outputs its output pins, each
//   in name order; every cycle gives every input a fresh random bit (a
//   Mersenne Twister seeded with `seed`, inputs drawn in name order), so two
//   runs with the same pins and seed see the same vectors;
// - every register starts at 0; all clock sources are one clock: a register
//   samples on its rising edge, one whose clock input is inverted half a
//   cycle later, on the falling edge; a register without a connected clock
//   input samples on the rising edge;
// - a register's clear input (port 6, CLRN) clears asynchronously when it
//   reads 0 (its output reads 0 meanwhile); used as a synchronous clear
//   (usage 30) it clears at the register's edge when it reads 1, as a
//   synchronous-clear input (port 30) does; an enable input (port 8) that
//   reads 0 holds the register; unconnected control inputs are inactive;
// - a logic cell's combinational output is its LUT mask over its data
//   inputs (DATAA = bit 0); a terminal without source reads its tie (VCC 1,
//   otherwise 0), then its inversion;
// - signals pass through hierarchy ports, boxes and I/O buffers;
// - carry and share outputs, memories, DSP blocks and other atoms read 0,
//   and a combinational loop reads 0 where it closes.
// Outputs are sampled once per cycle, after the inputs change and before
// the rising edge.
#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

namespace suite_test {

struct SIM_TRACE {
    std::vector<std::string> outputs;  // output pin names, in order
    std::vector<std::string> rows;     // per cycle one '0' or '1' per output
    bool operator==(const SIM_TRACE& other) const { return outputs == other.outputs && rows == other.rows; }
};

// Simulates the hierarchy under `top` (the design's top netlist).
SIM_TRACE simulate_cycles(CDB_ATOM_NETLIST* top, unsigned cycles = 64, std::uint32_t seed = 1);

// Runs the given vectors instead of random ones: `input_rows[c]` holds one
// '0' or '1' per input pin, in name order, for cycle c (a short row leaves
// the rest at 0).
SIM_TRACE simulate_vectors(CDB_ATOM_NETLIST* top, const std::vector<std::string>& input_rows);

// "" when the traces agree; else the first difference ("outputs differ:
// ..." or "cycle <n>, output <name>: <a> before, <b> after").
std::string trace_difference(const SIM_TRACE& before, const SIM_TRACE& after);

}  // namespace suite_test
