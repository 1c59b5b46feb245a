/*
 * Fills a design with the atoms of one LAB in two ways: a fixed pattern of 60 atoms, or a load
 * sized by a device's pin line classes. Both number ALE a as sub-locations 6a to 6a + 5, with LUTs
 * at offsets 0 and 3 and registers at 1, 2, 4 and 5. FULL_LAB names its atoms by sub-location, so
 * atoms() can find them again in the finished design. CROWDED_LAB::add first picks the class to
 * crowd, then returns names with sub-locations and leaves the placing to its caller.
 */
#include "suite/testkit/lab_fixture.h"

#include <algorithm>

#include "suite/cdb/cdb_vocabulary.h"

namespace suite_test {

void FULL_LAB::add(DESIGN_BUILDER& b, bool place, int x, int y) {
    for (int k = 0; k < 36; ++k) b.io_in(data(k));
    for (int k = 0; k < 2; ++k) b.io_in(clock(k)).io_in(enable(k));
    b.io_in(aclr()).io_in(sclr());
    for (int k = 0; k < 4; ++k) b.io_in(spare(k));
    for (int a = 0; a < 10; ++a)
        for (int p = 0; p < 6; ++p) {
            const int sub = 6 * a + p;
            if (p == 0 || p == 3)
                b.lcell(atom(sub), 0x6996);
            else
                b.ff(atom(sub));
            if (place) b.place(atom(sub), "X" + std::to_string(x) + "Y" + std::to_string(y) + "N" + std::to_string(sub));
        }
    for (int a = 0; a < 10; ++a)
        for (int half = 0; half < 2; ++half) {
            // The modulo below wraps the last ALE: for a = 9 the indices 36 to 43 become 0 to 7,
            // so ALE 9 reads the same signals as ALE 0 and no 37th input is needed.
            const int lut = 6 * a + 3 * half;
            // LUT 0 of ALE a reads data 4a .. 4a + 5, LUT 1 data 4a + 2 .. 4a + 7.
            for (int i = 0; i < 6; ++i)
                b.connect(data((4 * a + 2 * half + i) % 36) + "~input", CDB_OPORT_O, 0, atom(lut),
                          CDB_IPORT_DATAA + static_cast<std::uint32_t>(i));
            // Clock and enable go by half: the registers at offsets 1 and 2 use index 0, those at
            // 4 and 5 index 1. The two clears are common to the whole block.
            for (int r = 1; r <= 2; ++r) {
                const std::string reg = atom(lut + r);
                b.connect(atom(lut), CDB_OPORT_COMBOUT, 0, reg, CDB_IPORT_D)
                    .connect(clock(half) + "~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK)
                    .connect(enable(half) + "~input", CDB_OPORT_O, 0, reg, CDB_IPORT_ENA)
                    .connect(aclr() + "~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLRN)
                    .connect(sclr() + "~input", CDB_OPORT_O, 0, reg, CDB_IPORT_SCLR);
            }
        }
}

std::vector<const CDB_ATOM_NODE*> FULL_LAB::atoms(const DESIGN& d) {
    std::vector<const CDB_ATOM_NODE*> out;
    // The index in the result equals the sub-location, so out[6 * a + 3] is the second LUT of ALE
    // a.
    for (int sub = 0; sub < 60; ++sub) out.push_back(d.atom(atom(sub)));
    return out;
}

namespace {

constexpr int CROWD_REGISTER_POSITIONS[] = {1, 2, 4, 5};

// The line class of the direct pin of the register at sub (-1: none).
int direct_class(const DEV_TILE_TYPE& lab, int sub) {
    // The first direct pin that has an entry in the class table decides; pins beyond the table are
    // passed over.
    for (int pin : lab.pins_serving(sub, DEV_SITE_PORT::DIRECT))
        if (static_cast<std::size_t>(pin) < lab.pin_line_class.size()) return lab.pin_line_class[static_cast<std::size_t>(pin)];
    return -1;
}

}  // namespace

int CROWDED_LAB::crowded_class(const DEV_TILE_TYPE& lab) {
    std::vector<int> served(lab.line_class_lines.size(), 0);
    for (int a = 0; a < 10; ++a)
        for (int p : CROWD_REGISTER_POSITIONS)
            if (const int c = direct_class(lab, 6 * a + p); c >= 0) ++served[static_cast<std::size_t>(c)];
    // A tie goes to the lowest class, as max_element returns the first maximum: counts {1, 3, 3}
    // give class 1. If no register has a classed direct pin, the result is 0.
    return static_cast<int>(std::max_element(served.begin(), served.end()) - served.begin());
}

std::vector<CROWDED_LAB::ATOM> CROWDED_LAB::add(DESIGN_BUILDER& b, const DEV_TILE_TYPE& lab, int crowding,
                                                bool registers_off_class) {
    // The classes depend on the device, so the choice is made afresh from the given tile type.
    const int cls = crowded_class(lab);
    std::vector<ATOM> atoms;
    int inputs = 0;
    // Each call makes a new pin, so no two ALEs share a data signal and each one adds its full
    // load to the block.
    auto input = [&]() {
        const std::string name = "top|c" + std::to_string(inputs++);
        b.io_in(name);
        return name + "~input";
    };
    b.io_in("top|cclk");
    // Registers first, in the ALEs that have a direct pin on the class.
    std::vector<bool> used(10, false);
    int ales = 0;
    for (int a = 0; a < 10 && ales < crowding; ++a)
        for (int p : CROWD_REGISTER_POSITIONS) {
            if (direct_class(lab, 6 * a + p) != cls) continue;
            // With registers_off_class, sub moves to the first position whose direct pin has
            // another class. If the ALE has no such position, sub stays at p and the register
            // remains on the crowded class.
            int sub = 6 * a + p;
            if (registers_off_class)
                for (int q : CROWD_REGISTER_POSITIONS)
                    if (direct_class(lab, 6 * a + q) >= 0 && direct_class(lab, 6 * a + q) != cls) {
                        sub = 6 * a + q;
                        break;
                    }
            const std::string name = "top|creg" + std::to_string(a);
            b.ff(name)
                .connect(input(), CDB_OPORT_O, 0, name, CDB_IPORT_D)
                .connect("top|cclk~input", CDB_OPORT_O, 0, name, CDB_IPORT_CLK);
            atoms.push_back({name, sub});
            used[static_cast<std::size_t>(a)] = true;
            ++ales;
            // One register per ALE is enough, as crowding counts ALEs and not atoms.
            break;
        }
    // Then LUT pairs reading eight signals of their own.
    for (int a = 0; a < 10 && ales < crowding; ++a) {
        if (used[static_cast<std::size_t>(a)]) continue;
        ++ales;
        std::string own[8];
        for (std::string& s : own) s = input();
        for (int half = 0; half < 2; ++half) {
            const std::string name = "top|clut" + std::to_string(a) + "_" + std::to_string(half);
            b.lcell(name, 0x6996);
            // LUT 0 reads signals 0 .. 5, LUT 1 signals 2 .. 7.
            for (int i = 0; i < 6; ++i)
                b.connect(own[2 * half + i], CDB_OPORT_O, 0, name, CDB_IPORT_DATAA + static_cast<std::uint32_t>(i));
            atoms.push_back({name, 6 * a + 3 * half});
        }
    }
    return atoms;
}

}  // namespace suite_test
