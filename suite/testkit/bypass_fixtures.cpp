/*
 * Builds placed netlists on the brisa_s1 part and returns each as a DESIGN_BUILDER, so a caller
 * can add to it before building. Atoms are made before the connections and places that name them,
 * because connect() and place() look names up at once and fail on an unknown one. Logic is wired
 * to the buffers "x~input" and "clk~input" that io_in() makes, not to the pins themselves. A LUT
 * with mask 0xAAAA copies its data input A, so most LUTs here are plain followers.
 */
#include "suite/testkit/bypass_fixtures.h"

#include "suite/cdb/cdb_vocabulary.h"

namespace suite_test {

DESIGN_BUILDER bypass_registers_design(const std::vector<std::string>& registers) {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA);
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0");
    for (std::size_t k = 0; k < registers.size(); ++k) {
        const std::string& r = registers[k];
        const std::string load = r + "_load";
        if (r == "en") {
            // The enable terminal has to be listed here, since bypass_ff() creates D, CLK and Q
            // alone and connect() fails on a terminal that does not exist.
            b.bare_atom(CDB_ATOM_KIND::FF, r, {CDB_IPORT_D, CDB_IPORT_CLK, CDB_IPORT_ENA}, {CDB_OPORT_Q});
            b.param(r, CGA_KIND::BOOL, CGA_BOOL_BYPASS, 1);
            b.connect("a", CDB_OPORT_COMBOUT, 0, r, CDB_IPORT_ENA);
        } else {
            b.bypass_ff(r);
        }
        b.lcell(load, 0xAAAA);
        b.connect("a", CDB_OPORT_COMBOUT, 0, r, CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK)
            .connect(r, CDB_OPORT_Q, 0, load, CDB_IPORT_DATAA);
        // An ALE spans six positions: register k = 2 goes to X5Y2N13 and its LUT to X8Y2N12.
        const std::string ale = std::to_string(6 * k);
        b.place(r, "X5Y2N" + std::to_string(6 * k + 1)).place(load, "X8Y2N" + ale);
    }
    return b;
}

DESIGN_BUILDER internal_bypass_design() {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk");
    // Mask 0x6666 repeats 0110, the exclusive OR of data inputs A and B, so w depends on both ib
    // and rd.
    b.lcell("l", 0xAAAA).bypass_ff("ib").lcell("w", 0x6666);
    b.lcell("l2", 0xAAAA).bypass_ff("ib2").ff("g").ff("g2");
    b.bypass_ff("rd");
    b.connect("x~input", CDB_OPORT_O, 0, "l", CDB_IPORT_DATAA)
        .connect("l", CDB_OPORT_COMBOUT, 0, "ib", CDB_IPORT_D)
        .connect("ib", CDB_OPORT_Q, 0, "w", CDB_IPORT_DATAA)
        .connect("x~input", CDB_OPORT_O, 0, "l2", CDB_IPORT_DATAA)
        .connect("l2", CDB_OPORT_COMBOUT, 0, "ib2", CDB_IPORT_D)
        .connect("ib2", CDB_OPORT_Q, 0, "g", CDB_IPORT_D)
        .connect("l2", CDB_OPORT_COMBOUT, 0, "g2", CDB_IPORT_D)
        .connect("l", CDB_OPORT_COMBOUT, 0, "rd", CDB_IPORT_D)
        .connect("rd", CDB_OPORT_Q, 0, "w", CDB_IPORT_DATAB);
    for (const char* r : {"ib", "ib2", "g", "g2", "rd"}) b.connect("clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13");
    b.place("l", "X5Y5N0").place("ib", "X5Y5N1").place("w", "X8Y8N0");
    b.place("l2", "X5Y5N6").place("ib2", "X5Y5N7").place("g", "X5Y5N10").place("g2", "X5Y5N11");
    b.place("rd", "X5Y5N13");
    return b;
}

DESIGN_BUILDER forward_move_design(bool fed_inside) {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA).lcell("l1", 0xAAAA).lcell("l2", 0xAAAA);
    b.bare_atom(CDB_ATOM_KIND::FF, "f", {CDB_IPORT_D, CDB_IPORT_CLK}, {CDB_OPORT_Q});
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("a", CDB_OPORT_COMBOUT, 0, "f", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "f", CDB_IPORT_CLK)
        .connect("f", CDB_OPORT_Q, 0, "l1", CDB_IPORT_DATAA)
        .connect("f", CDB_OPORT_Q, 0, "l2", CDB_IPORT_DATAA);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0");
    // N0 and N1 of X2Y1 share an ALE, so only the default place sends a's output to another LAB.
    b.place("f", fed_inside ? "X2Y1N1" : "X5Y2N1").place("l1", "X8Y2N0").place("l2", "X9Y9N0");
    return b;
}

}  // namespace suite_test
