#include "suite/testkit/lab_fixture.h"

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
            const int lut = 6 * a + 3 * half;
            // LUT 0 of ALE a reads data 4a .. 4a + 5, LUT 1 data 4a + 2 .. 4a + 7.
            for (int i = 0; i < 6; ++i)
                b.connect(data((4 * a + 2 * half + i) % 36) + "~input", CDB_OPORT_O, 0, atom(lut),
                          CDB_IPORT_DATAA + static_cast<std::uint32_t>(i));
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
    for (int sub = 0; sub < 60; ++sub) out.push_back(d.atom(atom(sub)));
    return out;
}

}  // namespace suite_test
