#pragma once
// Synthetic designs for scale runs: a flat sequential circuit of 4-input
// logic cells and registers with local, seeded random connectivity.
#include <cstdint>
#include <iosfwd>

namespace suite::io {

struct DESIGN_GEN_COUNTS {
    std::uint64_t cells = 0;
    std::uint64_t registers = 0;
    std::uint64_t inputs = 0;
    std::uint64_t outputs = 0;
    std::uint64_t atoms() const { return cells + registers + 2 * (inputs + outputs); }
};

// Writes BLIF of about `atoms` atoms (pins and their buffers count two each);
// one input and one output per 1000 atoms, at most 500 of each.
DESIGN_GEN_COUNTS design_generate_blif(std::ostream& out, std::uint64_t atoms, std::uint32_t seed);

}  // namespace suite::io
