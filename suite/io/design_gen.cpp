#include "suite/io/design_gen.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace suite::io {

namespace {
constexpr std::uint64_t MAX_PINS_PER_SIDE = 500;
}  // namespace

DESIGN_GEN_COUNTS design_generate_blif(std::ostream& out, std::uint64_t atoms, std::uint32_t seed) {
    std::mt19937 rng(seed);
    DESIGN_GEN_COUNTS n;
    // Pins grow with the design up to 500 inputs and 500 outputs, which the
    // largest part's pads take (duskar_xl has 1512 usable).
    n.inputs = std::clamp<std::uint64_t>(atoms / 1000, 2, MAX_PINS_PER_SIDE);
    n.outputs = std::clamp<std::uint64_t>(atoms / 1000, 1, MAX_PINS_PER_SIDE);
    const std::uint64_t core = atoms > 2 * (n.inputs + n.outputs) ? atoms - 2 * (n.inputs + n.outputs) : 2;
    n.registers = core / 4;
    n.cells = core - n.registers;

    // Signals: inputs i<k>, cells n<k>, registers r<k>. Cells read nearby
    // earlier signals (mostly local, sometimes far), registers read cells.
    auto input = [](std::uint64_t k) { return "i" + std::to_string(k); };
    auto cell = [](std::uint64_t k) { return "n" + std::to_string(k); };
    auto reg = [](std::uint64_t k) { return "r" + std::to_string(k); };
    out << ".model gen" << seed << "\n.inputs clk";
    for (std::uint64_t k = 1; k < n.inputs; ++k) out << ' ' << input(k);
    out << "\n.outputs";
    for (std::uint64_t k = 0; k < n.outputs; ++k) out << " o" << k;
    out << "\n";
    std::uniform_int_distribution<int> coin(0, 99);
    for (std::uint64_t k = 0; k < n.cells; ++k) {
        out << ".names";
        for (int j = 0; j < 4; ++j) {
            int c = coin(rng);
            std::string s;
            if (k == 0 || c < 10) {
                s = input(1 + rng() % (n.inputs - 1));
            } else if (c < 30 && n.registers > 0) {
                std::uint64_t r = (k * n.registers / n.cells + rng() % 64) % n.registers;
                s = reg(r);
            } else {
                std::uint64_t span = std::min<std::uint64_t>(k, c < 95 ? 256 : k);
                s = cell(k - 1 - rng() % span);
            }
            out << ' ' << s;
        }
        out << ' ' << cell(k) << "\n1-1- 1\n-1-1 1\n";
    }
    // Register k is read by cells around k * cells / registers (above), so it
    // samples a cell from that neighbourhood too: a pipeline stage sits beside
    // the logic it feeds.
    for (std::uint64_t k = 0; k < n.registers; ++k)
        out << ".latch " << cell((k * n.cells / n.registers + rng() % 4) % n.cells) << ' ' << reg(k) << " re clk 0\n";
    for (std::uint64_t k = 0; k < n.outputs; ++k)
        out << ".names " << cell(n.cells - 1 - k % n.cells) << " o" << k << "\n1 1\n";
    out << ".end\n";
    // Output covers are cells too.
    n.cells += n.outputs;
    return n;
}

}  // namespace suite::io
