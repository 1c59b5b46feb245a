/*
 * Makes four placed registers on one clock pin and, in a separate step, sets the attributes of
 * their clock inputs. The second function looks terminals up in a DESIGN, so it can run only after
 * build().
 */
#include "suite/testkit/clk_pulse_fixtures.h"

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"

namespace suite_test {

DESIGN_BUILDER clk_pulse_design() {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("a").io_in("clk");
    for (const char* reg : {"r1", "r2", "q", "u"}) b.ff(reg);
    for (const char* reg : {"r1", "r2", "q", "u"})
        b.connect("clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK).connect("a~input", CDB_OPORT_O, 0, reg, CDB_IPORT_D);
    b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13");
    b.place("r1", "X2Y1N1").place("r2", "X3Y2N1").place("q", "X2Y2N1").place("u", "X22Y1N1");
    return b;
}

void clk_pulse_design_clocks(const DESIGN& design) {
    for (const char* reg : {"r1", "r2", "q", "u"}) design.iterm(reg, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    // Leaves q as the one register on the opposite clock edge.
    design.iterm("q", CDB_IPORT_CLK)->set_invert(true);
}

}  // namespace suite_test
