#pragma once
// DSP grids and MACs for the tests of both DSP merge operations.
#include <string>
#include <utility>
#include <vector>

#include "suite/cdb/cga.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"

namespace mac_merge_test {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;

constexpr std::uint32_t CLK = 7;
constexpr std::uint32_t ENA = 8;
constexpr std::uint32_t CLR = 6;

// A DSP grid: columns of DSP blocks (x, anchors), one height, optional
// address-register row and element 264 data.
struct GRID {
    int nx = 6, ny = 12;
    int height = 1;
    std::vector<std::pair<int, std::vector<int>>> columns;
    int address_register_row = -1;
    int virtual_dsps = -1;  // element 264 datum 1 when set
};

inline std::string register_grid(const GRID& g) {
    static int serial = 0;
    const std::string part = "mmgrid_t" + std::to_string(++serial);
    DEVICE_BUILDER b(part, g.nx, g.ny);
    for (const auto& [x, anchors] : g.columns) b.dsp_blocks(x, anchors, g.height);
    if (g.address_register_row >= 0) b.int_data(52, g.address_register_row);
    if (g.virtual_dsps >= 0) b.element_data(static_cast<DEV_ELEMENT_ENUM>(264), 1, g.virtual_dsps);
    b.register_part();
    return part;
}

// A one-multiplier mode-2 MAC with 18-bit operands from top|src, its input
// registers on clock and enable 1 (top|clk).
inline void mac(DESIGN_BUILDER& b, const std::string& name, std::vector<DESIGN_BUILDER::MAC_INPUT> extra = {}) {
    std::vector<DESIGN_BUILDER::MAC_INPUT> in = {{408, 18, 0, false, 1, 1}, {409, 18, 0, true, 1, 1}, {CLK, 1}, {ENA, 1}};
    in.insert(in.end(), extra.begin(), extra.end());
    b.mac(name, 2, in, {{363, 37}});
    b.param(name, CGA_KIND::BYTE, 489, 0);
    for (std::uint16_t k = 0; k < 18; ++k) {
        b.connect("top|src", CDB_OPORT_COMBOUT, 0, name, 408, k);
        b.connect("top|src", CDB_OPORT_COMBOUT, 0, name, 409, k);
    }
    b.connect("top|clk", CDB_OPORT_COMBOUT, 0, name, CLK, 0);
}

inline DESIGN_BUILDER design(const std::string& part) {
    DESIGN_BUILDER b(part);
    b.lcell("top|src", 0xAAAA).lcell("top|clk", 0xAAAA).lcell("top|c1", 0xAAAA).lcell("top|c2", 0xAAAA);
    return b;
}

}  // namespace mac_merge_test
