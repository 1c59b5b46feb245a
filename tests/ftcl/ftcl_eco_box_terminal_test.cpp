// ECO connections into an instrumentation partition, as the tap flow makes
// them: a connection into a box's input terminal legalises, its route
// reaches the register behind the terminal, the fit check accepts it
// (committed too) and undo takes it back; interconnect registers behind the
// terminal follow a tap that moves to another driver onto its route; a tie
// to the netlist's ground terminal on a design that has no ground driver
// makes one and undoes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// On brisa_s1: pins x and clk; logic cells a (from x and b) and b (from
// x); an
// instrumentation partition lmsc whose boundary port bp0, tied to ground
// outside, leads to register p0 (and, with pipeline 2, register p1) and on
// to a capture cell. No ground driver.
suite_test::DESIGN_BUILDER instrumented_design(int pipeline = 1) {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA).lcell("b", 0x5555);
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("x~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
        .connect("b", CDB_OPORT_COMBOUT, 0, "a", CDB_IPORT_DATAB);
    b.box("lmsc", {{"bp0", true}, {"clk", true}}).partition("lmsc_part", "lmsc");
    b.ff("lmsc|p0").lcell("lmsc|cap", 0xAAAA);
    b.connect("lmsc|bp0", CDB_OPORT_PORTOUT, 0, "lmsc|p0", CDB_IPORT_D)
        .connect("lmsc|clk", CDB_OPORT_PORTOUT, 0, "lmsc|p0", CDB_IPORT_CLK);
    if (pipeline == 2) {
        b.ff("lmsc|p1").place("lmsc|p1", "X7Y6N1");
        b.connect("lmsc|p0", CDB_OPORT_Q, 0, "lmsc|p1", CDB_IPORT_D)
            .connect("lmsc|clk", CDB_OPORT_PORTOUT, 0, "lmsc|p1", CDB_IPORT_CLK)
            .connect("lmsc|p1", CDB_OPORT_Q, 0, "lmsc|cap", CDB_IPORT_DATAA);
    } else {
        b.connect("lmsc|p0", CDB_OPORT_Q, 0, "lmsc|cap", CDB_IPORT_DATAA);
    }
    b.tie("lmsc", CDB_IPORT_D, 0, CDB_ATOM_TIE_GND).connect("clk~input", CDB_OPORT_O, 0, "lmsc", CDB_IPORT_D, 1);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13");
    b.place("a", "X2Y1N0").place("b", "X2Y1N3");
    b.place("lmsc|p0", "X6Y6N1").place("lmsc|cap", "X6Y6N0");
    return b;
}

class EcoBoxTerminalTest : public ECO_SESSION_TEST {
protected:
    void load(int pipeline = 1) {
        suite_test::DESIGN_BUILDER builder = instrumented_design(pipeline);
        // Interconnect registers take their clock from the global network.
        open_placed_routed(builder, "brisa_s1", [&] {
            if (pipeline == 2)
                for (const char* reg : {"lmsc|p0", "lmsc|p1"})
                    m_design->iterm(reg, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        });
        ASSERT_FALSE(HasFatalFailure());
        // The boundary port takes its tap through its input terminal.
        CDB_ATOM_NODE* port = m_design->atom("lmsc|bp0");
        if (port->iterms().begin() == port->iterms().end()) port->create_input_term(CDB_IPORT_D);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot("routed");
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    // "eco connect <source> <boundary port>" as a tap connect makes it.
    std::string tap(const std::string& source) {
        // The flow enters the boundary ports into the name lookup first.
        ftcl_lmsc_enter_boundary_ports();
        ftcl_lmsc_set_tap_connect_in_progress(true);
        CDB_ATOM_NODE* port = m_design->atom("lmsc|bp0");
        const std::string answer =
            result(ftcl_eco_words_text({"eco", "connect", source, iterm_to_string(*port->iterms().begin())}));
        ftcl_lmsc_set_tap_connect_in_progress(false);
        return answer;
    }
    // The atom whose net's tree holds p0's data input; "" for none.
    std::string p0_driver() const { return sink_tree("lmsc|p0", CDB_IPORT_D); }
    // The atom whose net's tree holds the atom's input; "" for none.
    std::string sink_tree(const std::string& atom, std::uint32_t type) const {
        const CDB_ATOM_ITERM* t = m_design->iterm(atom, type);
        const int node = routing()->find_sink(t, CDB_ATOM_LOGICAL_PORT(t));
        return node < 0 ? "" : tree_name(node);
    }
    // The atom whose net's tree holds the element of interconnect register
    // reg; "" when it holds none.
    std::string holder_tree(const std::string& reg) const {
        const CDB_ATOM_NODE* atom = m_design->atom(reg);
        const int holder = cdb_velp_holder_node(*routing(), atom->get_output_term_by_type(CDB_OPORT_Q, 0));
        return holder < 0 ? "" : tree_name(holder);
    }
    std::string tree_name(int node) const {
        const CDB_ATOM_OTERM* source = routing()->get_port_oterm(routing()->get_value(routing()->find_root(node)));
        return source != nullptr ? source->get_node()->get_string_hpath() : "?";
    }
};

TEST_F(EcoBoxTerminalTest, ATapIntoTheBoxTerminalIsRoutedToTheRegisterBehindIt) {
    load();
    ASSERT_EQ("", p0_driver());
    const std::string before = state();
    ASSERT_EQ("1", tap("b"));
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_FALSE(ftcl_eco_last_legalize_deferred());
    EXPECT_EQ("b", p0_driver());
    EXPECT_EQ("", suite_test::fit_check_report());
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(before, state());
    // A second tap moves the route from one driver to the other.
    ASSERT_EQ("1", tap("b"));
    ASSERT_EQ("1", result("eco legalize"));
    ASSERT_EQ("1", tap("x~input"));
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_EQ("x~input", p0_driver());
    EXPECT_EQ("", suite_test::fit_check_report());
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco commit_design skip_write").code);
    EXPECT_EQ("", suite_test::fit_check_report());
}

// Interconnect registers behind the terminal sit on the route of the
// tap's driver; when the tap moves to another driver they leave that route
// and go onto the new one, the first before the one it feeds: whether
// they are still placed then, or were unplaced first (as the tap flow's
// pipeline placement does). Undo puts them back on the old route.
TEST_F(EcoBoxTerminalTest, RegistersBehindTheTerminalFollowTheTapToItsNewDriver) {
    load(2);
    ASSERT_EQ("1", tap("b"));
    ASSERT_EQ("1", result("eco legalize"));
    ASSERT_EQ("1", result("eco move_to_velp lmsc|p0 convert"));
    ASSERT_EQ("1", result("eco move_to_velp lmsc|p1 convert"));
    ASSERT_EQ("1", result("eco legalize"));
    ASSERT_TRUE(m_design->atom("lmsc|p0")->is_interconnect_reg());
    ASSERT_TRUE(m_design->atom("lmsc|p1")->is_interconnect_reg());
    ASSERT_EQ("b", holder_tree("lmsc|p0"));
    ASSERT_EQ("b", holder_tree("lmsc|p1"));
    ASSERT_EQ("", suite_test::fit_check_report());
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const std::size_t depth = vcm->checkpoints().size();
    vcm->checkpoints().push_back(vcm->get_checkpoint_id());
    const std::string before = state();

    for (const bool unplace_first : {false, true}) {
        SCOPED_TRACE(unplace_first ? "registers unplaced first" : "registers left placed");
        ASSERT_EQ("1", tap("x~input"));
        if (unplace_first) {
            for (const char* reg : {"lmsc|p0", "lmsc|p1"})
                ASSERT_EQ("1", result(std::string("eco move_node ") + reg + " GID:4294967295"));
        }
        EXPECT_EQ("1", result("eco legalize"));
        EXPECT_FALSE(ftcl_eco_last_legalize_deferred());
        for (const std::string reg : {"lmsc|p0", "lmsc|p1"}) {
            SCOPED_TRACE(reg);
            EXPECT_TRUE(dev_is_route_gid(m_design->atom(reg)->get_location_index()));
            EXPECT_EQ("x~input", holder_tree(reg));
        }
        EXPECT_EQ("x~input", sink_tree("lmsc|cap", CDB_IPORT_DATAA));
        EXPECT_EQ("", suite_test::fit_check_report());
        // The driver left keeps its own loads, the tap's branch is gone.
        EXPECT_EQ("b", sink_tree("a", CDB_IPORT_DATAB));

        EXPECT_EQ("1", result("eco undo " + std::to_string(depth)));
        EXPECT_EQ(before, state());
        EXPECT_EQ("b", holder_tree("lmsc|p0"));
        vcm->checkpoints().push_back(vcm->get_checkpoint_id());
    }
    ASSERT_EQ("1", tap("x~input"));
    ASSERT_EQ("1", result("eco legalize"));
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco commit_design skip_write").code);
    EXPECT_EQ("", suite_test::fit_check_report());
}

// The design has no ground driver: the netlist makes one, which is placed
// like any new cell; the tie legalises and passes the check, and undo
// leaves the design without it.
TEST_F(EcoBoxTerminalTest, ATieToGroundMakesTheGroundDriverAndUndoes) {
    load();
    CDB_ATOM_NETLIST* top = m_env->get_atom_netlist();
    ASSERT_EQ(nullptr, top->get_gnd_oterm());
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const std::size_t depth = vcm->checkpoints().size();
    vcm->checkpoints().push_back(vcm->get_checkpoint_id());
    const std::string before = state();
    CDB_ATOM_OTERM* gnd = top->get_or_create_gnd_oterm();
    ASSERT_NE(nullptr, gnd);
    ECO_NAME_LOOKUP::add_node(gnd->get_node());
    const std::string name = gnd->get_node()->get_string_hpath();
    EXPECT_EQ("~GND", name);
    EXPECT_EQ("1", result("eco place_node " + name));
    ASSERT_EQ("1", tap(name));
    EXPECT_EQ("1", result("eco legalize"));
    EXPECT_EQ(name, p0_driver());
    EXPECT_EQ("", suite_test::fit_check_report());
    EXPECT_EQ("1", result("eco undo " + std::to_string(depth)));
    EXPECT_EQ(before, state());
    EXPECT_EQ(nullptr, top->get_gnd_oterm());
    EXPECT_EQ(nullptr, get_node_by_name(name));
    EXPECT_EQ("", p0_driver());
}

}  // namespace
