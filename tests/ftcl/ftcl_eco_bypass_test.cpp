// The bypass-register removal words of the ECO change engine on routed
// brisa_s1 designs: the plain removal's refusals and joined connections,
// remove_all_bypass_ff's maximum and quoting, and the internal removal's
// hand-over of routing and port mappings, its refusal of a routed data
// input and its own undo when the ALE turns illegal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/bypass_fixtures.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

KSYM port_name(const char* text) { return KSYM::use(KSYM_NS_PORT_NAME, text); }

class EcoBypassTest : public ECO_SESSION_TEST {
protected:
    void load(suite_test::DESIGN_BUILDER&& builder, const std::function<void()>& before_routing = {}) {
        open_placed_routed(builder, "brisa_s1", before_routing);
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    // The design as a snapshot holds it, what a snapshot lacks (the port
    // mappings among it) and the routing.
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    // The FTCL debug lines from the mark on.
    std::vector<std::string> lines_since(std::size_t mark) const {
        const std::vector<std::string> all = suite_test::debug_lines("FTCL");
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
    }
    std::size_t mark() const { return suite_test::debug_lines("FTCL").size(); }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The number of the line "<prefix>N"; -1 when there is none.
    static long numbered(const std::vector<std::string>& lines, const std::string& prefix) {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) return std::stol(l.substr(prefix.size()));
        return -1;
    }
    // Closed profiling scopes of the engine's words by that name.
    static int scopes(const std::string& name) {
        int n = 0;
        for (const suite::PROFILE_SCOPE& p : suite_test::profile_scopes())
            if (p.module == "FTCL" && p.bin == "ECO" && p.name == name && p.closed) ++n;
        return n;
    }
    // Whether the terminal's sink hangs in the tree of that output.
    bool routed_from(const CDB_ATOM_ITERM* sink, const CDB_ATOM_OTERM* source) const {
        const int n = routing()->get_sink_id(sink);
        return n >= 0 && routing()->find_root(n) == routing()->find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
    }
};

// A refusal answers 0 with its debug line and leaves the design as it was.
TEST_F(EcoBypassTest, RefusalsAnswerZeroAndChangeNothing) {
    load(suite_test::bypass_registers_design({"bp0", "en"}));
    struct CASE {
        const char* command;
        const char* line;  // "" when the refusal says nothing
    };
    const CASE cases[] = {
        {"eco remove_bypass_ff en", "Not supported bypass_ff!"},
        {"eco remove_bypass_ff nope", "Failed to find node: nope"},
        {"eco remove_internal_bypass_ff nope", "Failed to find node: nope"},
        // Its data input comes over the routing, not from inside its ALE.
        {"eco remove_internal_bypass_ff bp0", ""},
    };
    const std::string before = state();
    for (const CASE& c : cases) {
        const std::size_t from = mark();
        EXPECT_EQ("0", result(c.command)) << c.command;
        const std::vector<std::string> lines = lines_since(from);
        if (*c.line != '\0') {
            EXPECT_TRUE(has(lines, c.line)) << c.command;
        }
        EXPECT_EQ(-1, numbered(lines, "remove_bypass_ff( en ) === ")) << c.command;
        EXPECT_EQ(-1, numbered(lines, "remove_internal_bypass_ff( bp0 ) === ")) << c.command;
        EXPECT_EQ(before, state()) << c.command;
    }
    EXPECT_TRUE(atom("en")->is_linked());
}

// The fan-outs go to the data input's source with their own inversion,
// global when the data input was; undo gives the register back.
TEST_F(EcoBypassTest, PlainRemovalJoinsTheSourceToEachFanOutKeepingInversionAndInheritingGlobal) {
    load(suite_test::bypass_registers_design({"bp0", "bp1"}),
         [&] { m_design->iterm("bp0_load", CDB_IPORT_DATAA)->set_invert(true); });
    // A global data input (a signal on the clock network), set as loaded.
    m_design->iterm("bp1", CDB_IPORT_D)->set_global(CDB_GLOBAL_GCLK);
    const std::string before = state();
    struct CASE {
        const char* reg;
        bool inverted;
        bool global;
    };
    const CASE cases[] = {{"bp0", true, false}, {"bp1", false, true}};
    for (const CASE& c : cases) {
        const std::size_t from = mark();
        ASSERT_EQ("1", result(std::string("eco remove_bypass_ff ") + c.reg)) << c.reg;
        const CDB_ATOM_ITERM* load = m_design->iterm(std::string(c.reg) + "_load", CDB_IPORT_DATAA);
        EXPECT_EQ(m_design->oterm("a", CDB_OPORT_COMBOUT), load->get_source(CDB_TRAVERSE::LOCAL)) << c.reg;
        EXPECT_EQ(c.inverted, load->is_inverted()) << c.reg;
        EXPECT_EQ(c.global, load->is_global()) << c.reg;
        EXPECT_FALSE(atom(c.reg)->is_linked()) << c.reg;
        EXPECT_EQ(nullptr, get_node_by_name(c.reg)) << c.reg;
        const std::vector<std::string> lines = lines_since(from);
        EXPECT_TRUE(has(lines, std::string("remove_bypass_ff( ") + c.reg + " )")) << c.reg;
        EXPECT_GE(numbered(lines, std::string("remove_bypass_ff( ") + c.reg + " ) === "), 0) << c.reg;
        EXPECT_TRUE(has(lines, "bypass_ff had 1 fanouts")) << c.reg;
    }
    ASSERT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(before, state());
    EXPECT_EQ(atom("bp0"), get_node_by_name("bp0"));
}

// The maximum counts candidates in netlist order; each removal is its own
// recorded word, legalised, and one undo to the depth before takes all back.
TEST_F(EcoBypassTest, RemoveAllTakesMarkedBypassRegistersUpToTheMaximumAndRestoresAutoLegalize) {
    load(suite_test::bypass_registers_design({"bp0", "en", "bp1", "bp2", "bp3"}));
    const std::string before = state();
    struct CASE {
        const char* maximum;
        bool auto_legalize;
        unsigned attempted;
        const char* summary;
    };
    const CASE cases[] = {
        {"3", false, 3, "Removed 3 bypass nodes, attempted=3, maximum=3"},
        {"abc", true, 4, "Removed 4 bypass nodes, attempted=4, maximum=4294967295"},
        {"0", false, 0, "Removed 0 bypass nodes, attempted=0, maximum=0"},
        // More than 32 bits: unlimited, not wrapped (to 1215752191).
        {"99999999999", true, 4, "Removed 4 bypass nodes, attempted=4, maximum=4294967295"},
        {"2x", false, 2, "Removed 2 bypass nodes, attempted=2, maximum=2"},
    };
    const char* const order[] = {"bp0", "bp1", "bp2", "bp3"};
    for (const CASE& c : cases) {
        ASSERT_EQ("1", result(std::string("eco set_auto_legalize ") + (c.auto_legalize ? "on" : "off")));
        ASSERT_EQ("0", result("eco checkpoint"));
        const std::size_t from = mark();
        EXPECT_EQ("1", result(std::string("eco remove_all_bypass_ff ") + c.maximum)) << c.maximum;
        const std::vector<std::string> lines = lines_since(from);
        EXPECT_TRUE(has(lines, c.summary)) << c.maximum;
        for (unsigned k = 0; k < 4; ++k) {
            const bool taken = k < c.attempted;
            EXPECT_EQ(taken, has(lines, std::string("ECO_TEST_INTERNAL: eco remove_bypass_ff ") + order[k]))
                << c.maximum << " " << order[k];
            EXPECT_EQ(!taken, atom(order[k])->is_linked()) << c.maximum << " " << order[k];
        }
        EXPECT_TRUE(atom("en")->is_linked());
        // Each removal was legalised, whatever the setting was.
        EXPECT_EQ("", suite_test::fit_check_report()) << c.maximum;
        EXPECT_EQ(c.auto_legalize, ftcl_eco_engine_settings().auto_legalize) << c.maximum;
        // The command's entry and one per removal.
        EXPECT_EQ(std::to_string(1 + c.attempted), result("eco checkpoint")) << c.maximum;
        ASSERT_EQ("1", result("eco undo 0")) << c.maximum;
        EXPECT_EQ(before, state()) << c.maximum;
    }
}

// Names holding Tcl's special characters reach the removal as they are.
TEST_F(EcoBypassTest, RemoveAllPassesEachNameAsOneWord) {
    const std::vector<std::string> names{"r{1", "r[2]", "r$x", "r\\y", "r}z w"};
    load(suite_test::bypass_registers_design(names));
    const std::size_t from = mark();
    ASSERT_EQ("1", result("eco remove_all_bypass_ff"));
    const std::vector<std::string> lines = lines_since(from);
    EXPECT_TRUE(has(lines, "Removed 5 bypass nodes, attempted=5, maximum=4294967295"));
    for (const std::string& name : names) {
        EXPECT_TRUE(has(lines, "remove_bypass_ff( " + name + " )")) << name;
        EXPECT_FALSE(atom(name)->is_linked()) << name;
    }
    EXPECT_EQ(1, scopes("remove_all_bypass_ff"));
    EXPECT_EQ(5, scopes("remove_bypass_ff"));
}

// ib's fan-out is driven by l over the routing ib's output had, l's output
// takes ib's port mapping; the later undo gives back every piece.
TEST_F(EcoBypassTest, InternalRemovalHandsRoutingAndMappingsToTheFeedingLutAndUndoesExactly) {
    load(suite_test::internal_bypass_design(), [&] {
        A2C_INTERFACE::get_or_create_instance()->set_atom_mapping(m_design->oterm("ib", CDB_OPORT_Q),
                                                                  port_name("b0leout[0]"));
    });
    const CDB_ATOM_ITERM* d = m_design->iterm("ib", CDB_IPORT_D);
    ASSERT_LT(routing()->get_sink_id(d), 0) << "fed inside its ALE";
    const CDB_ATOM_ITERM* w = m_design->iterm("w", CDB_IPORT_DATAA);
    const CDB_ATOM_OTERM* l = m_design->oterm("l", CDB_OPORT_COMBOUT);
    const CDB_ATOM_OTERM* q = m_design->oterm("ib", CDB_OPORT_Q);
    ASSERT_TRUE(routed_from(w, q));
    const int sink_before = routing()->get_sink_id(w);
    const std::string before = state();

    const std::size_t from = mark();
    ASSERT_EQ("1", result("eco remove_internal_bypass_ff ib"));
    const std::vector<std::string> lines = lines_since(from);
    EXPECT_TRUE(has(lines, "remove_internal_bypass_ff( ib )"));
    EXPECT_GE(numbered(lines, "remove_internal_bypass_ff( ib ) === "), 0);
    EXPECT_EQ(l, w->get_source(CDB_TRAVERSE::LOCAL));
    EXPECT_FALSE(atom("ib")->is_linked());
    // The same sink node, now in l's tree.
    EXPECT_EQ(sink_before, routing()->get_sink_id(w));
    EXPECT_TRUE(routed_from(w, l));
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    EXPECT_EQ(A2C_INTERFACE::MAPPING{port_name("b0leout[0]")}, a2c->get_atom_mapping(l));
    EXPECT_TRUE(a2c->get_atom_mapping(q).empty());

    // A later word, then undo past both.
    ASSERT_EQ("1", result("eco remove_bypass_ff rd"));
    ASSERT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(before, state());
    EXPECT_EQ(atom("ib"), get_node_by_name("ib"));
}

// A routed data input is refused before a number is taken; an ALE that
// turns illegal is put back as it was (netlist, routing, mappings) and its
// number stays taken.
TEST_F(EcoBypassTest, InternalRemovalRefusesARoutedDataInputAndUndoesItselfOnAnIllegalAle) {
    load(suite_test::internal_bypass_design(), [&] {
        A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
        a2c->set_atom_mapping(m_design->oterm("ib2", CDB_OPORT_Q), port_name("b0leout[0]"));
        a2c->set_atom_mapping(m_design->oterm("l2", CDB_OPORT_COMBOUT), port_name("b0leout[1]"));
    });
    ASSERT_GE(routing()->get_sink_id(m_design->iterm("rd", CDB_IPORT_D)), 0);
    const std::string before = state();

    const std::size_t from = mark();
    EXPECT_EQ("0", result("eco remove_internal_bypass_ff rd"));
    EXPECT_EQ(before, state());
    EXPECT_EQ("0", result("eco remove_internal_bypass_ff ib2"));
    EXPECT_EQ(before, state());
    EXPECT_TRUE(atom("ib2")->is_linked());
    EXPECT_EQ(atom("ib2"), get_node_by_name("ib2"));
    ASSERT_EQ("1", result("eco remove_internal_bypass_ff ib"));
    const std::vector<std::string> lines = lines_since(from);
    EXPECT_EQ(-1, numbered(lines, "remove_internal_bypass_ff( rd ) === "));
    EXPECT_TRUE(has(lines, "Undoing internal bypass node " + std::to_string(atom("ib2")->get_id()) +
                               " due to ALE legality"));
    const long illegal = numbered(lines, "remove_internal_bypass_ff( ib2 ) === ");
    ASSERT_GE(illegal, 0);
    EXPECT_EQ(illegal + 1, numbered(lines, "remove_internal_bypass_ff( ib ) === "));
}

// The candidates are the marked registers fed inside their ALE; one
// legalisation afterwards decides the answer.
TEST_F(EcoBypassTest, RemoveAllInternalTriesEveryRegisterFedInsideItsAle) {
    load(suite_test::internal_bypass_design());
    const std::string before = state();
    const std::size_t from = mark();
    ASSERT_EQ("1", result("eco remove_all_internal_bypass_ff"));
    const std::vector<std::string> lines = lines_since(from);
    EXPECT_TRUE(has(lines, "Removed 1 internal bypass nodes, attempted 2"));
    EXPECT_EQ(1, scopes("remove_all_internal_bypass_ff"));
    EXPECT_FALSE(atom("ib")->is_linked());
    EXPECT_TRUE(atom("ib2")->is_linked());
    EXPECT_TRUE(atom("rd")->is_linked());
    EXPECT_EQ(m_design->oterm("l", CDB_OPORT_COMBOUT), m_design->iterm("w", CDB_IPORT_DATAA)->get_source());
    // Legalised: routed from l, and the independent check holds.
    EXPECT_TRUE(routed_from(m_design->iterm("w", CDB_IPORT_DATAA), m_design->oterm("l", CDB_OPORT_COMBOUT)));
    EXPECT_EQ("", suite_test::fit_check_report());
    ASSERT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

// A move of f into interconnect registers leaves f a bypass register and
// the new registers on routes that served f: in front of it (backward, on
// the way into its data input) or behind it (forward, one per LAB it
// feeds). Removing f takes those routes away; each register goes onto an
// element of the route from a, f's data driver, to its loads, the result
// passes the independent check, and undo gives back the netlist and
// routing of the move.
class EcoBypassAfterMoveTest : public EcoBypassTest {
protected:
    void remove_after(const std::string& move, std::size_t registers) {
        load(suite_test::forward_move_design(),
             [&] { m_design->iterm("f", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
        ASSERT_EQ("1", result("eco set_auto_legalize on"));
        ASSERT_EQ("1", result("eco move_to_velp f " + move));
        const std::string moved = state();
        ASSERT_EQ("1", result("eco remove_bypass_ff f"));
        EXPECT_FALSE(atom("f")->is_linked());
        std::set<CDB_ATOM_NODE*> made;
        for (const char* load : {"l1", "l2"})
            made.insert(m_design->iterm(load, CDB_IPORT_DATAA)->get_source()->get_node());
        EXPECT_EQ(registers, made.size());
        const CDB_ATOM_OTERM* a = m_design->oterm("a", CDB_OPORT_COMBOUT);
        const int a_root = routing()->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a));
        ASSERT_GE(a_root, 0);
        for (CDB_ATOM_NODE* reg : made) {
            SCOPED_TRACE(reg->get_string_hpath());
            ASSERT_TRUE(reg->is_interconnect_reg());
            EXPECT_EQ(a, reg->get_input_term_by_type(CDB_IPORT_D, 0)->get_source());
            // The hidden pair on the element it names, in a's tree; its
            // loads hang below its output.
            const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
            const int holder = cdb_velp_holder_node(*routing(), q);
            ASSERT_GE(holder, 0);
            EXPECT_EQ(reg->get_location_index(), routing()->get_value(holder));
            EXPECT_EQ(a_root, routing()->find_root(holder));
            const int output = cdb_velp_source_node(*routing(), q);
            ASSERT_GE(output, 0);
            for (const CDB_ATOM_ITERM* load : q->cfanout(CDB_TRAVERSE::LOCAL)) {
                int n = routing()->get_sink_id(load);
                while (n >= 0 && n != output) n = routing()->parent(n);
                EXPECT_EQ(output, n);
            }
        }
        EXPECT_EQ("", suite_test::fit_check_report());
        ASSERT_EQ("1", result("eco undo"));
        EXPECT_EQ(moved, state());

        // Kept and committed.
        ASSERT_EQ("1", result("eco remove_bypass_ff f"));
        ASSERT_EQ("1", result("eco legalize"));
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco commit_design skip_write").code);
        EXPECT_EQ("", suite_test::fit_check_report());
    }
};

// The register in front of f sits on the element just before f's data
// pin, which reaches no other LAB: it has to move for l1 and l2.
TEST_F(EcoBypassAfterMoveTest, BackwardRegisterGoesOntoTheRouteToTheLoads) { remove_after("backward", 1); }

TEST_F(EcoBypassAfterMoveTest, ForwardRegistersGoOntoTheRoutesFromTheDataDriver) { remove_after("forward", 2); }

// f fed inside its ALE: the internal removal hands f's routing, with the
// interconnect registers of the forward move on it, to a; they keep their
// elements and the result legalises as it stands.
TEST_F(EcoBypassAfterMoveTest, InternalRemovalKeepsTheRegistersOnTheRouteItHandsOver) {
    load(suite_test::forward_move_design(true),
         [&] { m_design->iterm("f", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
    ASSERT_LT(routing()->get_sink_id(m_design->iterm("f", CDB_IPORT_D)), 0) << "fed inside its ALE";
    ASSERT_EQ("1", result("eco set_auto_legalize on"));
    ASSERT_EQ("1", result("eco move_to_velp f forward"));
    std::vector<std::pair<CDB_ATOM_NODE*, std::uint32_t>> held;
    for (const char* load : {"l1", "l2"}) {
        CDB_ATOM_NODE* reg = m_design->iterm(load, CDB_IPORT_DATAA)->get_source()->get_node();
        ASSERT_TRUE(dev_is_route_gid(reg->get_location_index())) << load;
        held.emplace_back(reg, reg->get_location_index());
    }
    const std::string moved = state();
    ASSERT_EQ("1", result("eco remove_internal_bypass_ff f"));
    EXPECT_FALSE(atom("f")->is_linked());
    const CDB_ATOM_OTERM* a = m_design->oterm("a", CDB_OPORT_COMBOUT);
    for (const auto& [reg, gid] : held) {
        SCOPED_TRACE(reg->get_string_hpath());
        EXPECT_EQ(a, reg->get_input_term_by_type(CDB_IPORT_D, 0)->get_source());
        EXPECT_EQ(gid, reg->get_location_index());
        const int holder = cdb_velp_holder_node(*routing(), reg->get_output_term_by_type(CDB_OPORT_Q, 0));
        ASSERT_GE(holder, 0);
        EXPECT_EQ(routing()->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a)), routing()->find_root(holder));
    }
    EXPECT_EQ("", suite_test::fit_check_report());
    ASSERT_EQ("1", result("eco undo"));
    EXPECT_EQ(moved, state());
}

}  // namespace
