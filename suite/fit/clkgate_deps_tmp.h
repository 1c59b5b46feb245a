#pragma once
// Pieces the clock-gate fanout rewirer needs whose home is another work
// package (the periphery floorplan box of suite/fit/pflow, the chip legality
// library of suite/legal). Kept here until they land; then this file goes.
#include <string>

class CDB_CHIP_DB_ENTRY;

// Periphery floorplan library: an integer box, corners inside.
class FPP_BBOX {
public:
    FPP_BBOX() = default;
    FPP_BBOX(int x1, int y1, int x2, int y2) : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2) {}
    bool contains(int x, int y) const { return x >= m_x1 && x <= m_x2 && y >= m_y1 && y <= m_y2; }
    // "(x1, y1) - (x2, y2)"
    std::string describe() const {
        return "(" + std::to_string(m_x1) + ", " + std::to_string(m_y1) + ") - (" + std::to_string(m_x2) + ", " +
               std::to_string(m_y2) + ")";
    }

private:
    int m_x1 = 0, m_y1 = 0, m_x2 = -1, m_y2 = -1;
};
