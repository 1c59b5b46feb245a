/*
 * Assembles one netlist in which the registers differ in what feeds D, which control inputs are
 * connected and who reads Q, so a test can pick the case it needs by name. A local helper makes
 * the usual register clocked by clk; the exceptions are wired by hand. In the code below, atoms
 * are created before the connect calls that name them. The builder is returned without build()
 * being called, so the caller can still add to it.
 */
#include "suite/testkit/velp_moves_fixtures.h"

#include <string>

#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"

namespace suite_test {

namespace {
// Has to stay in step with the design below: a register whose CLK is wired to clk~input by hand or
// through reg belongs here. d, z, nq, nd and nc are absent because their clock is unconnected or
// does not exist.
const char* const CLOCKED[] = {"r", "i", "q", "p", "n", "e", "t", "f", "bp", "o", "pb|h", nullptr};
}  // namespace

const char* const* velp_moves_clocked_registers() { return CLOCKED; }

DESIGN_BUILDER velp_moves_design() {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("a").io_in("b").io_in("c").io_in("clk");
    b.place("a~input", "X1Y0N1").place("b~input", "X1Y0N7").place("c~input", "X1Y0N19").place("clk~input", "X1Y0N13");
    // A clocked register whose data input a pin (or the LUT x) feeds.
    const auto reg = [&](const char* name, const char* at, const char* d) {
        b.ff(name).place(name, at);
        // The name alone selects the source port: "x" is read at COMBOUT, and a different name is
        // taken for an input pin read at O. A register or another LUT as the source therefore
        // needs its own connect call.
        b.connect(d, std::string(d) == "x" ? CDB_OPORT_COMBOUT : CDB_OPORT_O, 0, name, CDB_IPORT_D);
        b.connect("clk~input", CDB_OPORT_O, 0, name, CDB_IPORT_CLK);
    };
    b.lcell("x", 0xAAAA).place("x", "X2Y1N0").connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA);
    reg("r", "X2Y1N1", "a~input");
    reg("i", "X2Y1N2", "x");
    reg("q", "X2Y1N4", "a~input");
    b.connect("b~input", CDB_OPORT_O, 0, "q", CDB_IPORT_SCLR).connect("c~input", CDB_OPORT_O, 0, "q", CDB_IPORT_ENA);
    reg("p", "X3Y1N4", "a~input");
    reg("n", "X3Y1N5", "b~input");
    // p and n share clock and enable and differ in D only, whereas q has a synchronous clear as
    // well.
    b.connect("c~input", CDB_OPORT_O, 0, "p", CDB_IPORT_ENA).connect("c~input", CDB_OPORT_O, 0, "n", CDB_IPORT_ENA);
    reg("e", "X4Y1N1", "a~input");
    b.connect("b~input", CDB_OPORT_O, 0, "e", CDB_IPORT_CLRN);
    b.lcell("y", 0xAAAA).place("y", "X4Y1N0").connect("e", CDB_OPORT_Q, 0, "y", CDB_IPORT_DATAA);

    b.lcell("w", 0xAAAA).place("w", "X5Y1N0").connect("a~input", CDB_OPORT_O, 0, "w", CDB_IPORT_DATAA);
    b.velp_chain({"v1", "v2"}, "clk~input", CDB_OPORT_O);
    // The chain call receives only the clock source, so both ends of the chain are wired here: w
    // into v1, then v2 into t.
    b.connect("w", CDB_OPORT_COMBOUT, 0, "v1", CDB_IPORT_D);
    // Written out instead of using reg, because D comes from a register's Q, a port that reg
    // cannot choose.
    b.ff("t").place("t", "X6Y1N1");
    b.connect("v2", CDB_OPORT_Q, 0, "t", CDB_IPORT_D).connect("clk~input", CDB_OPORT_O, 0, "t", CDB_IPORT_CLK);

    reg("f", "X7Y1N1", "a~input");
    b.shared_pin_ale("g1", "g2", "f", CDB_OPORT_Q, "X8Y8");
    b.lcell("g3", 0xAAAA).place("g3", "X12Y3N0").connect("f", CDB_OPORT_Q, 0, "g3", CDB_IPORT_DATAA);
    reg("bp", "X7Y1N2", "a~input");
    b.param("bp", CGA_KIND::BOOL, CGA_BOOL_BYPASS, 1).connect("bp", CDB_OPORT_Q, 0, "g3", CDB_IPORT_DATAB);
    // Made without reg so that CLK stays unconnected.
    b.ff("d").place("d", "X6Y1N2").connect("a~input", CDB_OPORT_O, 0, "d", CDB_IPORT_D);
    b.connect("d", CDB_OPORT_Q, 0, "g3", CDB_IPORT_DATAC);
    b.bare_atom(CDB_ATOM_KIND::FF, "z", {}, {CDB_OPORT_Q}).place("z", "X6Y1N4");
    b.connect("z", CDB_OPORT_Q, 0, "g3", CDB_IPORT_DATAD);

    b.velp_chain({"m"}, "clk~input", CDB_OPORT_O);
    b.connect("a~input", CDB_OPORT_O, 0, "m", CDB_IPORT_D);
    b.lcell("k1", 0xAAAA).place("k1", "X9Y9N0").lcell("k2", 0xAAAA).place("k2", "X9Y9N3");
    b.connect("m", CDB_OPORT_Q, 0, "k1", CDB_IPORT_DATAA).connect("m", CDB_OPORT_Q, 0, "k2", CDB_IPORT_DATAB);

    b.lcell("u1", 0xAAAA).place("u1", "X13Y3N0").lcell("u2", 0xAAAA).place("u2", "X13Y3N3");

    // o drives h inside partition pp across the box pb.
    reg("o", "X14Y4N1", "a~input");
    b.box("pb", {{"in", true}, {"clk", true}}).partition("pp", "pb");
    // The last argument is the position in the box's port list: 0 reaches in and 1 reaches clk.
    // Inside the partition the same ports are read as pb|in and pb|clk.
    b.connect("o", CDB_OPORT_Q, 0, "pb", CDB_IPORT_D, 0).connect("clk~input", CDB_OPORT_O, 0, "pb", CDB_IPORT_D, 1);
    b.ff("pb|h").place("pb|h", "X14Y5N1");
    b.connect("pb|in", CDB_OPORT_PORTOUT, 0, "pb|h", CDB_IPORT_D)
        .connect("pb|clk", CDB_OPORT_PORTOUT, 0, "pb|h", CDB_IPORT_CLK);

    b.bare_atom(CDB_ATOM_KIND::FF, "nq", {CDB_IPORT_D, CDB_IPORT_CLK}, {});
    b.bare_atom(CDB_ATOM_KIND::FF, "nd", {CDB_IPORT_CLK}, {CDB_OPORT_Q});
    b.bare_atom(CDB_ATOM_KIND::FF, "nc", {CDB_IPORT_D}, {CDB_OPORT_Q});
    return b;
}

}  // namespace suite_test
