// The timing view of connections in the ECO engine: TLP terminals, hops
// through interconnect registers, the delay queries split at them, and the
// slacks of terminals and nodes, on routed designs of the stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"
#include "suite/route/route_design.h"
#include "suite/tcl/vtcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/sta_slack_maps.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;

bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// The eco call "eco get_info <key> <first> <second>" as the eco command
// parses it, handed to a query; its result and the Tcl result.
struct QUERY {
    bool ok;
    std::string result;
};

class EcoDelaysTest : public ECO_SESSION_TEST {
protected:
    // Opens the design placed as built, fills its port maps, routes it and
    // loads it as the ECO design; `before_load` may change it first.
    void load_routed(DESIGN_BUILDER& builder, const std::function<void()>& before_load = nullptr) {
        open(builder);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), builder.part()));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
        routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing,
                                                &error))
            << error;
        if (before_load) before_load();
        // A routed snapshot: the engine's editor routes what it implements.
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    // Times the loaded design (the default clock) as its load would.
    void time_design() {
        TDB_MANAGER* manager = TDB_MANAGER::get();
        ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
        ASSERT_TRUE(manager->run_analysis());
    }
    QUERY query(bool (*op)(Tcl_Interp*, VTCL_ARGS*), const std::vector<std::string>& operands) {
        std::vector<std::string> all{"eco", "get_info"};
        all.insert(all.end(), operands.begin(), operands.end());
        const auto [ok, result] = run_parsed(all, op);
        return {ok, result};
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    CDB_ATOM_ITERM* iterm(const std::string& name, std::uint32_t port) const { return m_design->iterm(name, port); }
    CDB_ATOM_OTERM* oterm(const std::string& name, std::uint32_t port) const { return m_design->oterm(name, port); }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }

};

// On brisa_s1: x -> a -> r1 -> r2 -> s -> u, a near the pins and s far off.
// The route a -> s is made first; then r1 and r2 become interconnect
// registers on two capable elements of it, r1 nearer a, so that the
// connection into s has three segments. b is a logic cell beside a that
// drives nothing; p and q are unplaced interconnect registers driving each
// other in a ring.
class EcoVelpChainTest : public EcoDelaysTest {
protected:
    void SetUp() override {
        EcoDelaysTest::SetUp();
        DESIGN_BUILDER b("brisa_s1");
        b.io_in("x").io_in("clk").lcell("a", 0xAAAA).lcell("b", 0xAAAA).lcell("s", 0xAAAA).ff("u");
        b.ff("r1").ff("r2").ff("p").ff("q");
        b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
            .connect("a", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_DATAA)
            .connect("s", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "u", CDB_IPORT_CLK);
        b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0").place("b", "X2Y1N3");
        b.place("s", "X10Y12N0").place("u", "X10Y12N1");
        load_routed(b, [this] { insert_registers(); });
    }
    void insert_registers() {
        CDB_RE_ROUTING* rt = routing();
        const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
        CDB_ATOM_ITERM* s_in = iterm("s", CDB_IPORT_DATAA);
        std::vector<int> capable;  // nearest s first
        for (int n = rt->parent(rt->find_sink(s_in, CDB_ATOM_LOGICAL_PORT(s_in)));
             n >= 0 && rt->is_routing_element(n); n = rt->parent(n))
            if (info->is_velp_capable(rt->get_value(n))) capable.push_back(n);
        ASSERT_GE(capable.size(), 2u);
        for (const char* r : {"r1", "r2", "p", "q"}) atom(r)->set_mode(401);
        const auto put = [&](const char* r, int n) {
            atom(r)->set_location(rt->get_value(n), info->get_dev_element_from_gid(rt->get_value(n)));
            CDB_RE_ROUTING_MODIFIER modifier(*rt, "test");
            modifier.insert_routing_register(n, iterm(r, CDB_IPORT_D), oterm(r, CDB_OPORT_Q));
        };
        iterm("q", CDB_IPORT_D)->set_source(oterm("p", CDB_OPORT_Q));
        iterm("p", CDB_IPORT_D)->set_source(oterm("q", CDB_OPORT_Q));
        iterm("r1", CDB_IPORT_D)->set_source(oterm("a", CDB_OPORT_COMBOUT));
        iterm("r2", CDB_IPORT_D)->set_source(oterm("r1", CDB_OPORT_Q));
        s_in->set_source(oterm("r2", CDB_OPORT_Q));
        put("r2", capable.front());
        put("r1", capable.back());
    }
    // The editor's delays of the connection into s, driver to sink.
    std::vector<ZIZAD::DELAY_BUDGET> connection_delays() {
        VCM_DELAY_BUDGETS delays;
        EXPECT_TRUE(FTCL_ECO_VCM::get()->get_vcm()->get_current_delays_for_connection(iterm("s", CDB_IPORT_DATAA),
                                                                                       delays));
        return delays[iterm("s", CDB_IPORT_DATAA)];
    }
    static std::string pair_text(const ZIZAD::DELAY_BUDGET& d) {
        return std::to_string(d.min) + " " + std::to_string(d.max);
    }
};

TEST_F(EcoVelpChainTest, TerminalsSourcesAndEndPointsAroundInterconnectRegisters) {
    CDB_ATOM_ITERM* s_in = iterm("s", CDB_IPORT_DATAA);
    struct TLP_CASE {
        const char* atom;
        std::uint32_t port;
        bool tlp;
        const char* source;  // atom of the TLP source, "" for none
    };
    const TLP_CASE iterms[] = {
        {"s", CDB_IPORT_DATAA, true, "a"},
        {"a", CDB_IPORT_DATAA, true, "x~input"},
        // A register's data input ends at its element: no routed sink.
        {"r1", CDB_IPORT_D, false, "a"},
        {"r2", CDB_IPORT_D, false, "r1"},
        // Unplaced, with no tree of its own, q drives no TLP source.
        {"p", CDB_IPORT_D, false, ""},
    };
    for (const TLP_CASE& c : iterms) {
        CDB_ATOM_ITERM* t = iterm(c.atom, c.port);
        EXPECT_EQ(c.tlp, ftcl_eco_is_tlp_iterm(t)) << c.atom;
        CDB_ATOM_OTERM* source = ftcl_eco_get_tlp_source(t);
        EXPECT_EQ(std::string(c.source), source != nullptr ? source->get_node()->get_string_hpath() : "") << c.atom;
    }
    EXPECT_TRUE(ftcl_eco_is_tlp_oterm(oterm("r1", CDB_OPORT_Q)));
    EXPECT_TRUE(ftcl_eco_is_tlp_oterm(oterm("a", CDB_OPORT_COMBOUT)));
    EXPECT_FALSE(ftcl_eco_is_tlp_oterm(oterm("q", CDB_OPORT_Q)));
    EXPECT_FALSE(ftcl_eco_is_tlp_iterm(nullptr));
    EXPECT_FALSE(ftcl_eco_is_tlp_oterm(nullptr));
    EXPECT_EQ(nullptr, ftcl_eco_get_tlp_source(nullptr));

    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>{s_in}, ftcl_eco_collect_tlp_iterms(iterm("r1", CDB_IPORT_D)));
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>{s_in}, ftcl_eco_collect_tlp_iterms(s_in));
    // The ring of p and q reaches no end point, and the walk ends.
    EXPECT_TRUE(ftcl_eco_collect_tlp_iterms(iterm("p", CDB_IPORT_D)).empty());

    // Two registers between a and s; the segment of each terminal on the way.
    struct HOP_CASE {
        const CDB_ATOM_ITERM* through;
        std::optional<std::uint32_t> hops;
    };
    const HOP_CASE hops[] = {
        {nullptr, 2}, {iterm("r1", CDB_IPORT_D), 0}, {iterm("r2", CDB_IPORT_D), 1}, {s_in, 2},
        // Not on the path.
        {iterm("a", CDB_IPORT_DATAA), std::nullopt},
    };
    for (const HOP_CASE& c : hops)
        EXPECT_EQ(c.hops, ftcl_eco_count_velp_hops(s_in, c.through))
            << (c.through != nullptr ? iterm_to_string(c.through) : "none");
    EXPECT_EQ(std::optional<std::uint32_t>(0), ftcl_eco_count_velp_hops(iterm("a", CDB_IPORT_DATAA)));
}

TEST_F(EcoVelpChainTest, DelayQueriesSplitTheConnectionAtItsRegisters) {
    const std::vector<ZIZAD::DELAY_BUDGET> delays = connection_delays();
    ASSERT_EQ(3u, delays.size());
    std::string whole = iterm_to_string(iterm("s", CDB_IPORT_DATAA)) + " {";
    for (const ZIZAD::DELAY_BUDGET& d : delays)
        whole += " (" + std::to_string(d.min) + ", " + std::to_string(d.max) + ")";
    whole += " }";
    struct CASE {
        const char* key;
        const char* name;
        std::string result;
    };
    const CASE cases[] = {
        // The whole map for a TLP terminal, one pair for any other.
        {"delay", "s/DATAA", whole},
        {"delays", "s/DATAA", whole},
        {"delay1", "s/DATAA", pair_text(delays[2])},
        {"delay1", "r1", pair_text(delays[0])},
        {"single_delay", "r1", pair_text(delays[0])},
        {"delay", "r2", pair_text(delays[1])},
    };
    for (const CASE& c : cases) {
        const QUERY q = query(ftcl_eco_get_current_delays, {c.key, c.name});
        EXPECT_TRUE(q.ok) << c.key << " " << c.name;
        EXPECT_EQ(c.result, q.result) << c.key << " " << c.name;
    }

    // Removing r2 merges its two segments for s.
    const QUERY removal = query(ftcl_eco_get_remove_node_delays, {"remove_node_delay", "r2"});
    EXPECT_TRUE(removal.ok);
    EXPECT_EQ(iterm_to_string(iterm("s", CDB_IPORT_DATAA)) + " { (" + std::to_string(delays[0].min) + ", " +
                  std::to_string(delays[0].max) + ") (" + std::to_string(delays[1].min + delays[2].min) + ", " +
                  std::to_string(delays[1].max + delays[2].max) + ") }",
              removal.result);
}

// Queries whose path is no interconnect-register path refuse with their
// debug line and leave the Tcl result: a ring of registers, a connection
// that a LUT now drives, a name that is nothing.
TEST_F(EcoVelpChainTest, QueriesOffARegisterPathRefuse) {
    struct CASE {
        bool (*op)(Tcl_Interp*, VTCL_ARGS*);
        std::vector<std::string> operands;
        std::string line;
    };
    const CASE cases[] = {
        {ftcl_eco_get_current_delays, {"delay", "p"}, "Failed to find TLP iterm: " + iterm_to_string(iterm("p", CDB_IPORT_D))},
        {ftcl_eco_get_remove_node_delays, {"remove_node_delay", "nothing"}, "Failed to find node: nothing"},
        {ftcl_eco_get_remove_node_delays, {"remove_node_delay", "p"}, "Failed to get current delays for removing node p"},
    };
    for (const CASE& c : cases) {
        const QUERY q = query(c.op, c.operands);
        EXPECT_FALSE(q.ok) << c.line;
        EXPECT_EQ("untouched", q.result) << c.line;
        EXPECT_TRUE(has_line(c.line)) << c.line;
    }
    // r2 is driven by the LUT b from now on (no implement yet): the walk
    // back from s meets b where r1 was.
    iterm("r2", CDB_IPORT_D)->set_source(oterm("b", CDB_OPORT_COMBOUT));
    CDB_ATOM_ITERM* s_in = iterm("s", CDB_IPORT_DATAA);
    EXPECT_EQ(std::nullopt, ftcl_eco_count_velp_hops(s_in));
    EXPECT_EQ(std::nullopt, ftcl_eco_count_velp_hops(s_in, iterm("r1", CDB_IPORT_D)));
    EXPECT_EQ(std::nullopt, ftcl_eco_count_velp_hops(nullptr));
    EXPECT_TRUE(has_line("Interconnect-register walk from " + iterm_to_string(s_in) +
                         " stopped: driven by a node that is not a register"));
    // The segment of r2 is still found: the walk stops there.
    const QUERY r2 = query(ftcl_eco_get_current_delays, {"delay1", "r2"});
    EXPECT_TRUE(r2.ok);
    EXPECT_EQ(pair_text(connection_delays()[1]), r2.result);
}

// Moving a, whose route carries r1, would leave r1 off its driver's route:
// the editor refuses the implement and the routing stays as it was.
TEST_F(EcoVelpChainTest, MovingTheDriverOfARegisterOnItsRouteIsRefused) {
    VCM* vcm = FTCL_ECO_VCM::get()->get_vcm();
    const std::string routed = routing()->debug_dump_string();
    const VCM_FIND_LOC_RESULT near = vcm->find_location_at_xy(atom("a"), VCM_XY{2, 3}, nullptr);
    ASSERT_EQ(VCM_FIND_LOC_STATUS_FOUND, near.status.first);
    ASSERT_TRUE(vcm->set_location(atom("a"), near.gid));
    EXPECT_EQ(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE, vcm->implement().status);
    EXPECT_EQ(routed, routing()->debug_dump_string());
}

// The unplaced chain as routing leaves it: the registers' loads hang in a's
// tree, so the connection into s has one segment for two registers.
TEST_F(EcoDelaysTest, UnplacedRegistersOnTheWayRefuseTheSegmentQuery) {
    DESIGN_BUILDER b = suite_test::velp_chain_design();
    load_routed(b, [this] { iterm("u", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
    const QUERY q = query(ftcl_eco_get_current_delays, {"delay1", "r1"});
    EXPECT_FALSE(q.ok);
    EXPECT_EQ("untouched", q.result);
    const std::string s_in = iterm_to_string(iterm("s", CDB_IPORT_DATAA));
    EXPECT_TRUE(has_line("Interconnect-register walk from " + s_in + " stopped: more registers than segments"));
    EXPECT_TRUE(has_line("Failed to get current delays for connection: " + s_in));
    // The whole map of s holds its one segment.
    EXPECT_TRUE(query(ftcl_eco_get_current_delays, {"delay", "s/DATAA"}).ok);
    EXPECT_EQ(std::optional<std::uint32_t>(2), ftcl_eco_count_velp_hops(iterm("s", CDB_IPORT_DATAA)));
}

TEST_F(EcoDelaysTest, BudgetPairsAndTheirText) {
    struct CASE {
        const char* min;
        const char* max;
        int want_min, want_max;
    };
    const CASE cases[] = {
        {"100", "200", 100, 200},       {"none", "300", 2147483647, 300}, {"-5", "none", -5, 2147483647},
        {"abc", "", 2147483647, 2147483647}, {"99999999999", "7", 2147483647, 7},
        {"12ab", "-", 12, 2147483647},  {"-2147483648", "2147483646", -2147483647 - 1, 2147483646},
    };
    for (const CASE& c : cases) {
        const ZIZAD::DELAY_BUDGET d = ftcl_eco_parse_delay_budget_pair(c.min, c.max);
        EXPECT_EQ(c.want_min, d.min) << c.min;
        EXPECT_EQ(c.want_max, d.max) << c.max;
    }
    DESIGN_BUILDER b = suite_test::small_placed_design();
    load_routed(b);
    CDB_ATOM_ITERM* n = iterm("x", CDB_IPORT_DATAA);
    CDB_ATOM_ITERM* m = iterm("y", CDB_IPORT_DATAA);
    VCM_DELAY_BUDGETS budgets;
    budgets[n] = {{1, 2}, {3, 4}};
    ftcl_eco_delay_budgets_to_result(m_tcl->interp(), {n, m}, budgets);
    EXPECT_EQ(iterm_to_string(n) + " { (1, 2) (3, 4) }\n" + iterm_to_string(m) + " { (2147483647, 2147483647) }",
              std::string(Tcl_GetStringResult(m_tcl->interp())));
}

// r1 -> x -> r2 on duskar_t1, timed with the default clock; `lone` is a
// logic cell connected to nothing.
class EcoSlackTest : public EcoDelaysTest {
protected:
    void SetUp() override {
        EcoDelaysTest::SetUp();
        DESIGN_BUILDER b("duskar_t1");
        b.io_in("clk").ff("r1").lcell("x", 0xAAAA).ff("r2").lcell("lone", 0xAAAA);
        b.connect("r1", CDB_OPORT_Q, 0, "x", CDB_IPORT_DATAA)
            .connect("x", CDB_OPORT_COMBOUT, 0, "r2", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK);
        b.place("clk~input", "X1Y0N13").place("r1", "X1Y1N1").place("x", "X3Y1N0").place("r2", "X3Y2N1");
        b.place("lone", "X6Y3N0");
        load_routed(b);
        time_design();
    }
    std::int32_t setup_of(const TDB_NODE* node) const { return sta_get_node_wns_map(node, 1).begin()->second; }
};

TEST_F(EcoSlackTest, TerminalAndNodeSlacksComeFromTheAnalysis) {
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    const TDB_BUILT_NETLIST& built = TDB_MANAGER::get()->get_built();
    CDB_ATOM_ITERM* x_in = iterm("x", CDB_IPORT_DATAA);
    CDB_ATOM_OTERM* x_out = oterm("x", CDB_OPORT_COMBOUT);
    const TDB_NODE* x_in_node = tn->get_tdb_node_from_iterm(x_in);
    const TDB_NODE* x_out_node = tn->get_node(built.node_of(x_out));
    EXPECT_EQ(setup_of(x_in_node), ftcl_eco_get_input_setup_slack(x_in));
    EXPECT_EQ(sta_get_node_worst_hold_slack(x_in_node, 1), ftcl_eco_get_input_hold_slack(x_in));
    EXPECT_EQ(setup_of(x_out_node), ftcl_eco_get_output_setup_slack(x_out));
    EXPECT_EQ(sta_get_node_worst_hold_slack(x_out_node, 1), ftcl_eco_get_output_hold_slack(x_out));
    EXPECT_EQ((std::vector<std::int32_t>{ftcl_eco_get_input_setup_slack(x_in), ftcl_eco_get_input_hold_slack(x_in),
                                         ftcl_eco_get_output_setup_slack(x_out), ftcl_eco_get_output_hold_slack(x_out)}),
              ftcl_eco_get_node_slacks(atom("x")));
    // r2's output drives nothing: no timing node, no slack.
    EXPECT_EQ(FTCL_ECO_BAD_SLACK, ftcl_eco_get_output_setup_slack(oterm("r2", CDB_OPORT_Q)));
    EXPECT_EQ(FTCL_ECO_BAD_SLACK, ftcl_eco_get_input_setup_slack(nullptr));
    EXPECT_EQ(FTCL_ECO_BAD_SLACK, ftcl_eco_get_output_hold_slack(nullptr));
    EXPECT_EQ(std::vector<std::int32_t>(4, FTCL_ECO_NO_VALUE), ftcl_eco_get_node_slacks(atom("lone")));

    struct CASE {
        std::vector<std::string> operands;
        std::int32_t slack;
    };
    const CASE cases[] = {
        // r2 names the node and its data input: the input's slack.
        {{"slack", "setup", "r2"}, ftcl_eco_get_input_setup_slack(iterm("r2", CDB_IPORT_D))},
        {{"slack", "hold", "r2"}, ftcl_eco_get_input_hold_slack(iterm("r2", CDB_IPORT_D))},
        {{"output_slack", "setup", "r2"}, FTCL_ECO_BAD_SLACK},
        {{"output_slack", "setup", "x"}, ftcl_eco_get_output_setup_slack(x_out)},
        {{"input_slack", "hold", "x/DATAA"}, ftcl_eco_get_input_hold_slack(x_in)},
        // A name that is no terminal is an output.
        {{"slack", "setup", "x"}, ftcl_eco_get_input_setup_slack(x_in)},
    };
    for (const CASE& c : cases) {
        const QUERY q = query(ftcl_eco_get_slack, c.operands);
        EXPECT_TRUE(q.ok) << c.operands[2];
        EXPECT_EQ(std::to_string(c.slack), q.result) << c.operands[0] << " " << c.operands[2];
    }
    EXPECT_NE(ftcl_eco_get_input_setup_slack(iterm("r2", CDB_IPORT_D)), FTCL_ECO_BAD_SLACK);
}

TEST_F(EcoSlackTest, SlackQueriesRefuseWithTheirDebugLine) {
    struct CASE {
        std::vector<std::string> operands;
        const char* line;
        bool posts;  // the terminal lookup posts its error too
    };
    const CASE cases[] = {
        {{"slack", "both", "r2"}, "Error: must specify setup or hold", false},
        {{"input_slack", "setup", "nothing/DATAA"}, "Can't find iterm nothing/DATAA", true},
        {{"output_slack", "hold", "nothing"}, "Can't find node or oterm nothing", false},
    };
    for (const CASE& c : cases) {
        const std::size_t errors = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        const QUERY q = query(ftcl_eco_get_slack, c.operands);
        EXPECT_FALSE(q.ok) << c.line;
        if (!c.posts) {
            EXPECT_EQ("untouched", q.result) << c.line;
        }
        EXPECT_EQ(errors + (c.posts ? 1 : 0), suite_test::message_texts(MSG_POST_TYPE_ERROR).size()) << c.line;
        EXPECT_TRUE(has_line(c.line)) << c.line;
    }
    TDB_MANAGER::get()->delete_tdb_netlist();
    const QUERY q = query(ftcl_eco_get_slack, {"slack", "setup", "r2"});
    EXPECT_FALSE(q.ok);
    EXPECT_EQ("untouched", q.result);
    EXPECT_TRUE(has_line("No TDB netlist!"));
    EXPECT_EQ(std::vector<std::int32_t>(4, FTCL_ECO_NO_VALUE), ftcl_eco_get_node_slacks(atom("x")));
    std::int64_t cost = 5;
    EXPECT_FALSE(ftcl_eco_get_wns_cost(&cost));
    EXPECT_EQ(5, cost);
}

// The cost sums the negative worst slacks of the clocks, beyond 32 bits.
TEST_F(EcoSlackTest, WnsCostSumsNegativeClockSlacksIn64Bits) {
    std::int64_t cost = 1;
    ASSERT_TRUE(ftcl_eco_get_wns_cost(&cost));
    const std::int32_t wns = sta_get_wns_map(TDB_MANAGER::get()->get_tdb_netlist()).begin()->second;
    EXPECT_EQ(wns < 0 ? wns : 0, cost);

    suite_test::TIMING_BUILDER t;
    const int r1 = t.node(oterm("r1", CDB_OPORT_Q));
    const int x_in = t.node(iterm("x", CDB_IPORT_DATAA));
    const int x = t.node(oterm("x", CDB_OPORT_COMBOUT));
    const int r2 = t.node(iterm("r2", CDB_IPORT_D));
    t.slack(t.edge(r1, x_in), -2000000000, 0).clocks(0, 1, 1);
    t.slack(t.edge(x, r2), -2000000000, 0).clocks(1, 1, 2);
    t.slack(t.edge(x_in, x, suite_test::TIMING_BUILDER::CELL), 400, 0).clocks(2, 1, 3);
    t.build();
    ASSERT_TRUE(ftcl_eco_get_wns_cost(&cost));
    EXPECT_EQ(-4000000000LL, cost);
}

}  // namespace
