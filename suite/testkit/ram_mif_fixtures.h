#pragma once
// RAM blocks and memory-initialisation files for the ECO tests.
#include <cstdint>
#include <string>

#include "suite/testkit/design_builder.h"

namespace suite_test {

// Shared RAM port types of the fixtures: one that every RAM and LUT-RAM
// slice of a block shares, and one that only the RAM slices share.
constexpr std::uint32_t RAM_PORT_SHARED_BY_ALL = 39;
constexpr std::uint32_t RAM_PORT_SHARED_BY_RAMS = 90;

// On duskar_s1: pins x, y and clk (their input buffers drive the RAMs);
// RAM slices m1, m2, m3 in the RAM block at X7Y5 (sites 0, 1, 2), m1 and m2
// with inputs PORTADATAIN, the port shared by all (from clk) and the one
// shared by RAM slices (from x), m3 with the first two only; m4 alone in
// the block at X7Y8 with m1's inputs; an unplaced RAM slice u with m1's
// inputs; a LUT-RAM slice l placed in the MLAB at X4Y5 (site 0) with m1's inputs.
// Every shared input is driven: the one shared by all from clk~input, the
// RAM-only one from x~input, PORTADATAIN from y~input.
DESIGN_BUILDER ram_block_design();

// Writes text into <dir>/<name>, making the folders on the way.
void write_file(const std::string& dir, const std::string& name, const std::string& text);

// A MIF text of the given width whose words are first, first + 1, ...
std::string mif_text(unsigned width, unsigned depth, unsigned first);

}  // namespace suite_test
