// Boundary ports of taps whose target lies in a partition below the one the
// tap enters: one port per level, the box terminals above them, their
// reuse, the levels that may not be left, and a retry after a restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/ktl_md5_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// "u1|u2|r" two partitions below the top, and an instrumentation
// partition "lmsc" whose port bp0 feeds a register.
enum class U2_LEVEL { PLAIN, READ_ONLY, PARTIAL_RECONFIGURATION };
// The level value only changes how u1|u2 is declared: READ_ONLY passes false as the last argument
// of its box call, the other two pass true. With u1_outputs, u1 starts with the outputs o0 and o1,
// so a new terminal finds indexes already taken.
suite_test::DESIGN_BUILDER nested_design(U2_LEVEL u2 = U2_LEVEL::PLAIN, bool u1_outputs = false) {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    std::vector<suite_test::BOX_PORT> u1_ports;
    if (u1_outputs) u1_ports = {{"o0", false}, {"o1", false}};
    b.box("u1", u1_ports).box("u1|u2", {}, u2 != U2_LEVEL::READ_ONLY).ff("u1|u2|r").lcell("u1|l");
    b.partition("p1", "u1");
    // READ_ONLY matches neither branch, so u1|u2 then gets no partition p2 of its own.
    if (u2 == U2_LEVEL::PARTIAL_RECONFIGURATION)
        b.pr_partition("p2", "u1|u2");
    else if (u2 == U2_LEVEL::PLAIN)
        b.partition("p2", "u1|u2");
    b.box("instr", {{"bp0", true}}).ff("instr|f").partition("lmsc", "instr");
    b.connect("instr|bp0", CDB_OPORT_PORTOUT, 0, "instr|f", CDB_IPORT_D);
    // Left unconnected, so that a test can hang its DATAA input on the terminal that a boundary
    // port gives at the top.
    b.lcell("t");
    return b;
}

// The name hashes the full path of the target and holds neither the level nor the tap. So the
// ports at both levels share one name, and a second tap on the same target arrives at it again.
std::string port_name() { return "KORVANE_CREATED_PORT_FOR_POSTFIT_TAP~" + KTL_MD5::hex_digest("u1|u2|r") + "_bp"; }

class EcoLumiscopePortsTest : public ECO_SESSION_TEST {
protected:
    // The port index lives outside the fixture and would carry terminals of this design into the
    // next test, so it is emptied before the base class tears down.
    void TearDown() override {
        ftcl_lmsc_clear_port_index();
        ECO_SESSION_TEST::TearDown();
    }
    // The placement database is initialized from the netlist of m_env, so the design has to be
    // opened first.
    void open_design(suite_test::DESIGN_BUILDER&& builder) {
        open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
    }
    // Looked up afresh at each call, so no pointer is kept across a reopened design or a restore.
    CDB_ATOM_OTERM* target() const { return m_design->oterm("u1|u2|r", CDB_OPORT_Q); }
    // The destination is always the top netlist, so a port has to cross the boundaries of both
    // u1|u2 and u1. The path given must be the one that port_name() hashes.
    CDB_ATOM_OTERM* make_port(bool debug = false) {
        return ftcl_lmsc_create_boundary_port("u1|u2|r", target(), m_design->top(), debug);
    }
    // Atoms per netlist, top first.
    std::vector<std::size_t> sizes() const {
        return {m_design->top()->size(), m_design->netlist("u1")->size(), m_design->netlist("u1|u2")->size()};
    }
    std::string state() const { return suite_test::dump_design_state(KHD_ROOT::get()->get_design()); }
};

TEST_F(EcoLumiscopePortsTest, TwoLevelsGetOnePortEachAndTheUpperBoxTerminalCarriesTheTarget) {
    open_design(nested_design());
    const std::vector<std::size_t> before = sizes();
    CDB_ATOM_OTERM* carried = make_port(true);
    ASSERT_NE(nullptr, carried);
    EXPECT_EQ(m_design->box("u1"), carried->get_node());
    // The literal index is 1 although u1 was declared without ports, so do not read it as a port
    // position: the new terminal of u1|u2 is fetched below as port 0.
    EXPECT_EQ(1, carried->get_literal_index());
    EXPECT_EQ(port_name(), carried->get_string_hpath());
    // Both inner netlists gain one atom. The top gains none, because there the signal appears as a
    // terminal on the existing box u1.
    EXPECT_EQ((std::vector<std::size_t>{before[0], before[1] + 1, before[2] + 1}), sizes());

    // Each level's port has its name under the level's target parent, is
    // marked as made after the fit and is driven from below.
    struct LEVEL {
        const char* netlist;
        std::string port;
        CDB_ATOM_OTERM* source;
    };
    // Innermost level first. The port in u1 is driven by the box terminal of u1|u2, not by the
    // register itself, which gives the chain register, port in u1|u2, box terminal, port in u1,
    // box terminal of u1.
    const LEVEL levels[] = {
        {"u1|u2", "u1|u2|" + port_name(), target()},
        {"u1", "u1|" + port_name(), m_design->box("u1|u2")->get_oterm_of_port(0)},
    };
    for (const LEVEL& l : levels) {
        SCOPED_TRACE(l.netlist);
        CDB_ATOM_NODE* port = m_design->netlist(l.netlist)->find_port_atom(port_name());
        ASSERT_NE(nullptr, port);
        EXPECT_EQ(l.port, port->get_string_hpath());
        EXPECT_TRUE(port->test_bit(CDB_ATOM_BITS_CREATED_PORT));
        EXPECT_TRUE(port->get_instance_name()->get_flags().test_flag(0x6000));
        ASSERT_NE(nullptr, l.source);
        // Without FLATTEN, get_source stops at the direct driver, so a port wired past its level
        // would show here.
        EXPECT_EQ(l.source, port->get_input_term_by_type(CDB_IPORT_D, 0)->get_source());
        EXPECT_EQ(l.port, port->get_output_term_by_type(CDB_OPORT_PORTOUT, 0)->get_string_hpath());
    }
    // Through both boundaries a load at the top sees the register.
    carried->insert_fanout(m_design->iterm("t", CDB_IPORT_DATAA));
    EXPECT_EQ(target(), m_design->iterm("t", CDB_IPORT_DATAA)->get_source(CDB_TRAVERSE::FLATTEN));

    // The entry names the port but not its level, so the two ports record two identical entries.
    const std::string entry = "HDB_IF_JSON::add_type(vandrel:instrumentation:endpoint_monitor_post_fit:1.0, [" +
                              port_name() + "|endpoint_monitor_post_fit|" + port_name() + "], [])";
    EXPECT_EQ((std::vector<std::string>{entry, entry}), suite_test::calls("HDB_IF_JSON::add_type"));
    // The inner port comes first, since the terminal it puts on the box u1|u2 is the source of the
    // outer one.
    EXPECT_EQ((std::vector<std::string>{"FITCC_DESIGN::insert_atom(u1|u2|" + port_name() + ", false, true)",
                                        "FITCC_DESIGN::insert_atom(u1|" + port_name() + ", false, true)"}),
              suite_test::calls("FITCC_DESIGN::insert_atom"));
    // Only the start of the line is compared, up to the opening bracket; what follows is left
    // open.
    bool said = false;
    for (const std::string& line : suite_test::debug_lines("FTCL"))
        said = said || line.rfind("Created port u1|u2|" + port_name() + " (", 0) == 0;
    EXPECT_TRUE(said);
}

TEST_F(EcoLumiscopePortsTest, ASecondTapOnTheTargetReusesThePortsAndRecordsTheInterfaceAgain) {
    open_design(nested_design());
    CDB_ATOM_OTERM* first = make_port();
    const std::vector<std::size_t> made = sizes();
    const std::string after_first = state();
    // Within the run, and in a later run whose index is built afresh.
    EXPECT_EQ(first, make_port());
    // With the index empty, the ports can only be found again in the netlists themselves.
    ftcl_lmsc_clear_port_index();
    EXPECT_EQ(first, make_port());
    EXPECT_EQ(made, sizes());
    EXPECT_EQ(after_first, state());
    // Three calls times two levels make six records, while the two atoms were inserted by the
    // first call alone.
    EXPECT_EQ(6u, suite_test::calls("HDB_IF_JSON::add_type").size());
    EXPECT_EQ(2u, suite_test::calls("FITCC_DESIGN::insert_atom").size());
}

TEST_F(EcoLumiscopePortsTest, ABoxKeepsItsTerminalOfThePortNameAndANewOneTakesTheNextIndex) {
    open_design(nested_design(U2_LEVEL::PLAIN, true));
    CDB_ATOM_BLACKBOX* u1 = m_design->box("u1");
    CDB_ATOM_OTERM* carried = make_port();
    ASSERT_NE(nullptr, carried);
    // o0 and o1 hold indexes 0 and 1, so the new terminal gets 2.
    EXPECT_EQ(2, carried->get_literal_index());
    EXPECT_EQ(port_name(), u1->get_name(carried));

    // A box that has the terminal already keeps it, whatever its index.
    open_design(nested_design());
    // The index still refers to the design just replaced. The pointer u1 does too, which is why
    // the box is looked up again from here on.
    ftcl_lmsc_clear_port_index();
    // Index 7 is not one a new terminal would get here, so getting this terminal back shows that
    // it was matched by name.
    CDB_ATOM_OTERM* kept = m_design->box("u1")->create_output_term(CDB_OPORT_PORTOUT, 7);
    kept->set_instance_name(HDB_INSTANCE_NAME::intern(port_name()));
    EXPECT_EQ(kept, make_port());
    EXPECT_EQ(port_name(), m_design->box("u1")->get_name(kept));
}

TEST_F(EcoLumiscopePortsTest, ALevelThatMayNotBeLeftGivesNothingAndChangesNothing) {
    struct CASE {
        const char* what;
        U2_LEVEL u2;
        const char* destination;  // box whose child netlist is the destination; "" the top
    };
    // In the first two cases the innermost boundary already blocks the way. In the third, instr is
    // not among the netlists that enclose the target, so climbing from u1|u2 never meets it.
    const CASE cases[] = {
        {"read-only partition", U2_LEVEL::READ_ONLY, ""},
        {"partial-reconfiguration partition", U2_LEVEL::PARTIAL_RECONFIGURATION, ""},
        {"destination beside the target", U2_LEVEL::PLAIN, "instr"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls recorded by the previous case would otherwise count in the check at the end of
        // this one.
        suite_test::clear_calls();
        open_design(nested_design(c.u2));
        ftcl_lmsc_clear_port_index();
        const std::string before = state();
        // An empty destination string selects the top netlist.
        CDB_ATOM_NETLIST* dst = *c.destination ? m_design->netlist(c.destination) : m_design->top();
        EXPECT_EQ(nullptr, ftcl_lmsc_create_boundary_port("u1|u2|r", target(), dst, false));
        EXPECT_EQ(before, state());
        EXPECT_TRUE(suite_test::calls("HDB_IF_JSON::").empty());
    }
}

TEST_F(EcoLumiscopePortsTest, ARetryAfterARestoreBuildsThePortsAgain) {
    open_design(nested_design());
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    FTCL_ECO_VCM* eco = FTCL_ECO_VCM::get();
    const std::string before = state();
    // Taken before any port exists, so the restore has to remove both ports and the box terminals.
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = eco->get_checkpoint_id();
    ASSERT_NE(nullptr, make_port());
    ASSERT_TRUE(eco->restore_checkpoint(checkpoint));
    // The restore took the ports out of the netlists; an index that kept them would hand the retry
    // terminals that are gone.
    ftcl_lmsc_clear_port_index();
    EXPECT_EQ(before, state());
    EXPECT_EQ(nullptr, m_design->netlist("u1|u2")->find_port_atom(port_name()));

    CDB_ATOM_OTERM* carried = make_port();
    ASSERT_NE(nullptr, carried);
    CDB_ATOM_BLACKBOX* u1 = m_design->box("u1");
    EXPECT_EQ(carried, u1->get_oterm_of_port(static_cast<std::uint32_t>(u1->find_port(port_name()))));
    // The equivalent input terminal lies on the port atom inside u1, below the box terminal, and
    // the flattened walk from there ends at the register.
    EXPECT_EQ(target(), cdb_hier_get_equivalent_iterm(carried)->get_source(CDB_TRAVERSE::FLATTEN));
}

TEST_F(EcoLumiscopePortsTest, ATapConnectCrossesPartitionLevelsWhereAnOrdinaryConnectIsRefused) {
    open_design(nested_design());
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    ftcl_lmsc_enter_boundary_ports();
    // The register behind bp0: the signal has to climb out of u1|u2 and u1 to the top and then
    // enter instr.
    CDB_ATOM_ITERM* captured = m_design->iterm("instr|f", CDB_IPORT_D);
    const std::string before = state();
    EXPECT_EQ("0", m_tcl->eval("eco connect u1|u2|r instr|bp0").result);
    EXPECT_EQ(before, state());

    // The flag is raised around the tap connect alone, because while it is set a connect across
    // partition levels is let through.
    ftcl_lmsc_set_tap_connect_in_progress(true);
    const suite_test::TCL_RESULT tapped = m_tcl->eval("eco connect u1|u2|r instr|bp0");
    ftcl_lmsc_set_tap_connect_in_progress(false);
    EXPECT_EQ("1", tapped.result);
    EXPECT_EQ(target(), captured->get_source(CDB_TRAVERSE::FLATTEN));
    // The flattened fan-out, which the router follows, goes the same way.
    bool reached = false;
    // Searches from the driver down to its loads, the reverse of the get_source check above.
    for (const CDB_ATOM_ITERM* load : target()->cfanout(CDB_TRAVERSE::FLATTEN)) reached = reached || load == captured;
    EXPECT_TRUE(reached);
    EXPECT_NE(nullptr, m_design->netlist("u1|u2")->find_port_atom(port_name()));
    // Connected already: the second tap connect changes nothing.
    const std::string tapped_state = state();
    ftcl_lmsc_set_tap_connect_in_progress(true);
    // A repeated tap connect still answers 1, so the unchanged state, not the result, shows that
    // nothing was built twice.
    EXPECT_EQ("1", m_tcl->eval("eco connect u1|u2|r instr|bp0").result);
    ftcl_lmsc_set_tap_connect_in_progress(false);
    EXPECT_EQ(tapped_state, state());
}

}  // namespace
