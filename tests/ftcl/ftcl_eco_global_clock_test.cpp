// A global clock connected by an ECO edit on a placed and routed design:
// the new clock sink is routed down the clock network, so that the
// independent fit check holds afterwards, whichever command made the
// connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lchip.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// Pins a and clk in on brisa_t1; a LUT z (X1Y1N0, fed by a) drives the
// register r (X1Y1N1), which clk clocks globally over the clock network.
suite_test::DESIGN_BUILDER clocked_design() {
    suite_test::DESIGN_BUILDER b("brisa_t1");
    b.io_in("a").io_in("clk").lcell("z").ff("r");
    b.connect("a~input", CDB_OPORT_O, 0, "z", CDB_IPORT_DATAA)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("z", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D);
    b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("z", "X1Y1N0").place("r", "X1Y1N1");
    return b;
}

class EcoGlobalClockTest : public ECO_SESSION_TEST {
protected:
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        suite_test::DESIGN_BUILDER b = clocked_design();
        open_placed_routed(b, "brisa_t1", [&] { m_design->iterm("r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
        ASSERT_FALSE(HasFatalFailure());
        // A routed snapshot: the change editor routes at legalize.
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
};

// Each way of connecting clk to a new register then placed in another LAB,
// or beside r: the register's clock input is global afterwards where the
// edit asks for it, and the clock sink is in clk's tree, reached from a pin
// serving it.
TEST_F(EcoGlobalClockTest, ANewRegisterClockedByTheGlobalClockIsRoutedToItsClockPin) {
    CDB_ATOM_OTERM* clk = m_design->oterm("clk~input", CDB_OPORT_O);
    ASSERT_TRUE(LCHIP_VELP_MANAGER(m_env->get_chip_db_entry()).get_routed_clock_region(clk, nullptr));
    ASSERT_TRUE(m_design->iterm("r", CDB_IPORT_CLK)->is_global());
    ASSERT_EQ("", suite_test::fit_check_report());
    // A register is placed only once its clock is connected: the
    // connection is routed by the placement's legalize.
    struct CASE {
        const char* what;
        const char* connect;  // a script; %s stands for the register's name
        const char* location;
        bool global;  // the clock input's global kind afterwards
    };
    const char* const make = "make_connection -from clk -to %s -port CLK";
    const CASE cases[] = {
        {"make_connection, placed in another LAB", make, "X6Y1X6Y4", true},
        {"make_connection, placed in r's LAB", make, "X1Y1X1Y1", true},
        {"eco connect with the global option", "eco connect clk~input %s/CLK global", "X3Y1X3Y4", true},
        {"eco connect, plain", "eco connect clk~input %s/CLK", "X3Y1X3Y4", false},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "g" + std::to_string(n++);
        ASSERT_EQ("", result("create_new_node -name " + name + " -type ff"));
        CDB_ATOM_NODE* reg = get_node_by_name(name);
        ASSERT_NE(nullptr, reg);
        std::string script = c.connect;
        script.replace(script.find("%s"), 2, name);
        result(script);
        ASSERT_EQ("", result("place_node -name " + name + " -location " + c.location));
        ASSERT_NE(CDB_ATOM_UNPLACED, reg->get_location_index());
        CDB_ATOM_ITERM* sink = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        ASSERT_NE(nullptr, sink);
        EXPECT_EQ(clk, sink->get_source());
        EXPECT_EQ(c.global, sink->is_global());
        const CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
        EXPECT_GE(routing->find_sink(sink, sink->get_logical_port()), 0);
        EXPECT_EQ("", suite_test::fit_check_report());
    }
}

// A source whose tree holds no clock element cannot carry a global
// connection: the register's placement is refused, and nothing is routed
// to its clock pin.
TEST_F(EcoGlobalClockTest, AGlobalConnectionFromASignalOffTheClockNetworkIsRefused) {
    CDB_ATOM_OTERM* a = m_design->oterm("a~input", CDB_OPORT_O);
    ASSERT_FALSE(LCHIP_VELP_MANAGER(m_env->get_chip_db_entry()).get_routed_clock_region(a, nullptr));
    ASSERT_EQ("", result("create_new_node -name g -type ff"));
    CDB_ATOM_NODE* reg = get_node_by_name("g");
    ASSERT_NE(nullptr, reg);
    EXPECT_EQ("1", result("eco connect a~input g/CLK global"));
    m_tcl->eval("place_node -name g -location X6Y1X6Y4");
    EXPECT_EQ(CDB_ATOM_UNPLACED, reg->get_location_index());
    CDB_ATOM_ITERM* sink = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    ASSERT_NE(nullptr, sink);
    EXPECT_LT(m_env->get_chip_db_entry()->get_routing()->find_sink(sink, sink->get_logical_port()), 0);
}

}  // namespace
