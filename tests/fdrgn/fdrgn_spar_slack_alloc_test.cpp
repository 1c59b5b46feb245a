// SPaR's slack allocation on hand-made timing graphs: the components a
// flood from each re-routed connection finds, the shares written back into
// the records, and the GraphML dump of a component.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_spar.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/sta_db_mgr.h"
#include "suite/timing/tdb_corner.h"

namespace {

using suite_test::TIMING_BUILDER;

// Slacks at the part's slow hot corner (its first), the router's own scale:
// the other corners have none.
void at_slow_hot(TIMING_BUILDER& t, int edge, std::int32_t setup, std::int32_t hold) { t.slack(edge, 0, setup, hold); }

// The dump of the component in GraphMLDumpDeclaresItsKeysBeforeTheGraphAndEscapesNames.
const char* const GRAPHML_GOLDEN =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
    "<key id=\"n.type\" for=\"node\" attr.name=\"type\" attr.type=\"string\"/>\n"
    "<key id=\"n.id\" for=\"node\" attr.name=\"id\" attr.type=\"string\"/>\n"
    "<key id=\"n.node\" for=\"node\" attr.name=\"node\" attr.type=\"string\"/>\n"
    "<key id=\"e.internal\" for=\"edge\" attr.name=\"internal\" attr.type=\"string\"/>\n"
    "<key id=\"e.fail\" for=\"edge\" attr.name=\"fail\" attr.type=\"string\"/>\n"
    "<key id=\"e.delta_setup\" for=\"edge\" attr.name=\"delta_setup\" attr.type=\"string\"/>\n"
    "<key id=\"e.setup\" for=\"edge\" attr.name=\"setup\" attr.type=\"string\"/>\n"
    "<key id=\"e.setup_locked\" for=\"edge\" attr.name=\"setup_locked\" attr.type=\"string\"/>\n"
    "<key id=\"e.id\" for=\"edge\" attr.name=\"id\" attr.type=\"string\"/>\n"
    "<key id=\"e.iterm\" for=\"edge\" attr.name=\"iterm\" attr.type=\"string\"/>\n"
    "<key id=\"e.hold\" for=\"edge\" attr.name=\"hold\" attr.type=\"string\"/>\n"
    "<key id=\"e.hold_locked\" for=\"edge\" attr.name=\"hold_locked\" attr.type=\"string\"/>\n"
    "<key id=\"e.label\" for=\"edge\" attr.name=\"label\" attr.type=\"string\"/>\n"
    "<key id=\"e.delta_hold\" for=\"edge\" attr.name=\"delta_hold\" attr.type=\"string\"/>\n"
    "<key id=\"e.filtered\" for=\"edge\" attr.name=\"filtered\" attr.type=\"string\"/>\n"
    "<graph edgedefault=\"directed\" parse.nodeids=\"canonical\" parse.edgeids=\"canonical\" parse.order=\"nodesfirst\">\n"
    "<node id=\"0\">\n"
    "<data key=\"n.id\">0</data>\n"
    "<data key=\"n.node\">top|c1|DATAA[0]</data>\n"
    "<data key=\"n.type\">iterm</data>\n"
    "</node>\n"
    "<node id=\"1\">\n"
    "<data key=\"n.id\">1</data>\n"
    "<data key=\"n.node\">top|odd&amp;&lt;name&gt;|combout[0]</data>\n"
    "<data key=\"n.type\">oterm</data>\n"
    "</node>\n"
    "<node id=\"2\">\n"
    "<data key=\"n.id\">2</data>\n"
    "<data key=\"n.node\">top|odd&amp;&lt;name&gt;|DATAA[0]</data>\n"
    "<data key=\"n.type\">iterm</data>\n"
    "</node>\n"
    "<node id=\"3\">\n"
    "<data key=\"n.id\">3</data>\n"
    "<data key=\"n.node\">top|c0|combout[0]</data>\n"
    "<data key=\"n.type\">oterm</data>\n"
    "</node>\n"
    "<edge id=\"0\" source=\"1\" target=\"0\">\n"
    "<data key=\"e.iterm\">top|c1:DATAA[0] (atom 1)</data>\n"
    "<data key=\"e.id\">0</data>\n"
    "<data key=\"e.internal\">false</data>\n"
    "<data key=\"e.filtered\">false</data>\n"
    "<data key=\"e.hold\">-5</data>\n"
    "<data key=\"e.setup\">12</data>\n"
    "<data key=\"e.delta_hold\">0</data>\n"
    "<data key=\"e.delta_setup\">0</data>\n"
    "<data key=\"e.hold_locked\">false</data>\n"
    "<data key=\"e.setup_locked\">false</data>\n"
    "<data key=\"e.fail\">hold</data>\n"
    "<data key=\"e.label\"> H: -5 S: 12</data>\n"
    "</edge>\n"
    "<edge id=\"1\" source=\"2\" target=\"1\">\n"
    "<data key=\"e.id\">1</data>\n"
    "<data key=\"e.internal\">true</data>\n"
    "<data key=\"e.filtered\">false</data>\n"
    "<data key=\"e.hold\">-5</data>\n"
    "<data key=\"e.setup\">12</data>\n"
    "<data key=\"e.delta_hold\">0</data>\n"
    "<data key=\"e.delta_setup\">0</data>\n"
    "<data key=\"e.hold_locked\">false</data>\n"
    "<data key=\"e.setup_locked\">false</data>\n"
    "<data key=\"e.fail\">hold</data>\n"
    "<data key=\"e.label\"> H: -5 S: 12</data>\n"
    "</edge>\n"
    "<edge id=\"2\" source=\"3\" target=\"2\">\n"
    "<data key=\"e.iterm\">top|odd&amp;&lt;name&gt;:DATAA[0] (atom 6)</data>\n"
    "<data key=\"e.id\">2</data>\n"
    "<data key=\"e.internal\">false</data>\n"
    "<data key=\"e.filtered\">false</data>\n"
    "<data key=\"e.hold\">-5</data>\n"
    "<data key=\"e.setup\">12</data>\n"
    "<data key=\"e.delta_hold\">0</data>\n"
    "<data key=\"e.delta_setup\">0</data>\n"
    "<data key=\"e.hold_locked\">false</data>\n"
    "<data key=\"e.setup_locked\">false</data>\n"
    "<data key=\"e.fail\">hold</data>\n"
    "<data key=\"e.label\"> H: -5 S: 12</data>\n"
    "</edge>\n"
    "</graph>\n"
    "</graphml>\n";

// Cells c0 .. c<n-1> in a row; the connection into c<i> is arc i.
class FDRGN_SPAR_SLALLOC : public suite_test::WORLD_TEST {
protected:
    // The cells are left unconnected in the design: the connections a test works on exist just in
    // the timing graph it builds. The seventh cell has '&', '<' and '>' in its name for the
    // escaping test. The device comes last but must be there before bind, which reads the delay
    // utilities of the current device, and it carries the same part name as the design.
    void SetUp() override {
        WORLD_TEST::SetUp();
        suite_test::DESIGN_BUILDER b("duskar_s1");
        for (int i = 0; i < 6; ++i) b.lcell(cell(i));
        b.lcell("top|odd&<name>");
        m_design = std::make_unique<suite_test::DESIGN>(b.build());
        m_cmp = suite_test::make_facade(*m_design);
        ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_s1"));
    }
    // The pass object is a fixture member and so outlives TearDown. Its slack calculator is
    // therefore released by hand, ahead of the facade, the design and the world; otherwise it
    // would go only after they are gone. The facade is built from the design and goes before it.
    void TearDown() override {
        m_spar.m_slack_calculator.reset();
        m_cmp.reset();
        m_design.reset();
        WORLD_TEST::TearDown();
    }
    static std::string cell(int i) { return "top|c" + std::to_string(i); }
    CDB_ATOM_ITERM* in(int i) const { return m_design->iterm(cell(i), CDB_IPORT_DATAA); }
    CDB_ATOM_OTERM* out(int i) const { return m_design->oterm(cell(i), CDB_OPORT_COMBOUT); }

    // Binds the pass to the built graph as its driver does.
    void bind(TIMING_BUILDER& t) {
        // The graph is handed over here, so a test has to add its nodes, edges, slacks and clocks
        // before it calls bind. The indices that the builder returned still name the same edges in
        // the built netlist, which is how a test can pass one to get_edge afterwards.
        m_spar.m_tdb_netlist = t.build();
        const DEV_BASIC_INFO* basic = DMGR_UTILITY::get_current_device()->get_basic_info();
        m_spar.m_delay_utils = ZIZAD::IR_DELAY_UTILS::get(basic->get_device_enum(), basic->get_part_enum());
        // A fatal assertion in a helper returns from the helper alone. The test body would go on
        // with a half-bound pass, so a failure here is the one to look at first when later
        // expectations fail as well.
        ASSERT_NE(nullptr, m_spar.m_delay_utils);
        m_spar.m_corner_manager = TDB_CORNER_MANAGER::get();
        m_spar.m_slow_hot_corner =
            m_spar.m_corner_manager->get_internal_corner(m_spar.m_delay_utils->get_slow_hot_timing_model());
        m_spar.m_models = m_spar.m_corner_manager->get_loaded_timing_models();
        m_spar.m_delay_ratio = 0.8f;
        m_spar.m_iteration = 0;
        m_spar.refresh_slack_calculator();
        // init_arc_timing stops with an internal error when the clock pair of an edge has no WNS.
        // Edges whose clocks a test leaves unset are looked up under 1->1, and a WNS of 0 leaves
        // their setup slack as it was given: 300 stays 300.
        m_spar.m_domain_wns.insert(SPAR_CLOCK_PAIR{1, 1}, 0);
    }
    // A failing record of the connection, with the timing the analysis gives it.
    ARC_INFO& fail(CDB_ATOM_ITERM* iterm, std::uint8_t state = FIX_HOLD) {
        // The record is timed from the interconnect edge into the terminal, so the graph must hold
        // that edge and bind must have run. The terminal also becomes a root of the re-route
        // forest, from which allocate_slack works; a record without a root would serve
        // build_component but not the allocation.
        ARC_INFO arc;
        m_spar.init_arc_timing(arc, m_spar.m_tdb_netlist->get_ic_edge_to_iterm(iterm));
        arc.state = state;
        ARC_INFO& r = m_spar.m_arcs[iterm];
        r = arc;
        m_spar.m_reroute_forest.append_root(iterm);
        return r;
    }

    std::unique_ptr<suite_test::DESIGN> m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    FDRGN_SPAR_IMPL m_spar;
};

// c0 -> c1 -> c2 -> c3 through cells; arcs into c1, c2 and c3.
struct CHAIN {
    std::vector<int> ic;  // interconnect edges into c1, c2, c3
};

// Builds one path from outs[0], alternating interconnect and cell edges, and ends it at the last
// input pin. Four cells give three interconnect edges and two cell edges; ins[0] is not used, as
// nothing drives the first cell. Both kinds of edge get the same slacks, because edges of a single
// path share the slack of that path.
CHAIN chain(TIMING_BUILDER& t, const std::vector<CDB_ATOM_ITERM*>& ins, const std::vector<CDB_ATOM_OTERM*>& outs,
            std::int32_t setup, std::int32_t hold) {
    CHAIN c;
    int prev = t.node(outs[0]);
    for (std::size_t i = 1; i < ins.size(); ++i) {
        const int pin = t.node(ins[i]);
        const int e = t.edge(prev, pin, TIMING_BUILDER::DATA, 100, 100);
        at_slow_hot(t, e, setup, hold);
        c.ic.push_back(e);
        if (i + 1 < ins.size()) {
            const int o = t.node(outs[i]);
            at_slow_hot(t, t.edge(pin, o, TIMING_BUILDER::CELL, 50, 50), setup, hold);
            prev = o;
        }
    }
    return c;
}

TEST_F(FDRGN_SPAR_SLALLOC, APathsArcsFormOneComponentAndShareItsDeficit) {
    g_fdrgn_spar_proportional_slalloc = false;
    TIMING_BUILDER t;
    chain(t, {in(0), in(1), in(2), in(3)}, {out(0), out(1), out(2), out(3)}, 300, -30);
    bind(t);
    // Each of the three arcs needs its record before the flood starts, so that arc_count can reach
    // 3.
    for (int i = 1; i <= 3; ++i) fail(in(i));
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> seen;
    // The seed is the middle arc, so the flood must go both towards the fan-in and towards the
    // fan-out to find the other two. The terminals it meets are added to the set, which keeps a
    // later seed from building the same component again.
    SLACK_COMPONENT component = m_spar.build_component(seen, in(2));
    EXPECT_EQ(3, component.arc_count);
    EXPECT_EQ(3u, seen.size());
    // Graph ids follow the netlist's edge order from the seed: in(2) first.
    EXPECT_EQ(m_spar.m_tdb_netlist->get_tdb_node_from_iterm(in(2)), component.graph.get_node(0));
    // The topological order holds as many entries as the graph has nodes. A node caught in a cycle
    // would be missing from it, and its slack would never be propagated.
    EXPECT_EQ(static_cast<std::size_t>(component.graph.get_num_valid_node_ids()), component.order.size());

    // The path is short of 30 ps of hold and has 300 ps of setup margin. Equal sharing over three
    // arcs gives -30 / 3 = -10 and 300 / 3 = 100 to each. The cell edges between them take no
    // share, since the router cannot change their delay.
    m_spar.allocate_slack();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(-10, m_spar.m_arcs[in(i)].hold_slack) << i;
        EXPECT_EQ(100, m_spar.m_arcs[in(i)].setup_slack) << i;
    }
}

TEST_F(FDRGN_SPAR_SLALLOC, ClockedNodesEndAComponent) {
    TIMING_BUILDER t;
    // c0 -> c1 (arc), then c1's register output (a clocked node) -> c2 (arc).
    const int o0 = t.node(out(0));
    const int i1 = t.node(in(1));
    at_slow_hot(t, t.edge(o0, i1, TIMING_BUILDER::DATA, 100, 100), 300, -20);
    // The register role on the output node is what splits the graph. The cell edge into it exists,
    // so without the role the flood would run through c1 and join both arcs in one component.
    const int q = t.node(out(1), TDB_NETLIST::NODE_LAB_REGISTER);
    t.edge(i1, q, TIMING_BUILDER::CELL, 50, 50);
    const int i2 = t.node(in(2));
    at_slow_hot(t, t.edge(q, i2, TIMING_BUILDER::DATA, 100, 100), 300, -50);
    bind(t);
    // Both arcs get a record, so the count of 1 below comes from the clocked node between them and
    // not from a missing record on the second arc.
    fail(in(1));
    fail(in(2));
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> seen;
    EXPECT_EQ(1, m_spar.build_component(seen, in(1)).arc_count);
    EXPECT_FALSE(seen.contains(in(2)));
    m_spar.allocate_slack();
    // Each component gives its one arc the whole of its own deficit.
    EXPECT_EQ(-20, m_spar.m_arcs[in(1)].hold_slack);
    EXPECT_EQ(-50, m_spar.m_arcs[in(2)].hold_slack);
}

TEST_F(FDRGN_SPAR_SLALLOC, ASeedWithoutFaninEdgesAllocatesNothing) {
    TIMING_BUILDER t;
    const int i1 = t.node(in(1));
    t.node(out(0));
    bind(t);
    (void)i1;
    // The record is filled by hand because fail() would look up the interconnect edge into the
    // terminal, and this graph has two nodes and no edge. With no path through the seed there is
    // nothing to share out, so the values put in here must come back unchanged.
    ARC_INFO& r = m_spar.m_arcs[in(1)];
    r.hold_slack = -40;
    r.setup_slack = 80;
    m_spar.m_reroute_forest.append_root(in(1));
    m_spar.allocate_slack();
    EXPECT_EQ(-40, m_spar.m_arcs[in(1)].hold_slack);
    EXPECT_EQ(80, m_spar.m_arcs[in(1)].setup_slack);
}

TEST_F(FDRGN_SPAR_SLALLOC, MissingRecordsAndCyclesAreInternalErrors) {
    TIMING_BUILDER t;
    // c1 -> c2 -> c1 through two arcs and two cells: a loop.
    const int i1 = t.node(in(1)), o1 = t.node(out(1)), i2 = t.node(in(2)), o2 = t.node(out(2));
    at_slow_hot(t, t.edge(o1, i2, TIMING_BUILDER::DATA, 100, 100), 300, -10);
    t.edge(i2, o2, TIMING_BUILDER::CELL, 50, 50);
    at_slow_hot(t, t.edge(o2, i1, TIMING_BUILDER::DATA, 100, 100), 300, -10);
    t.edge(i1, o1, TIMING_BUILDER::CELL, 50, 50);
    t.node(in(3));
    bind(t);
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> seen;
    // No record has been made yet, so the check on the seed's record fires although the terminal
    // has a node in the graph.
    EXPECT_INTERNAL_ERROR(m_spar.build_component(seen, in(1)), "seed_arc");
    // The opposite case: the record exists but the graph has no node for in(4), so the check on
    // the record passes and the one on the timing node fires.
    m_spar.m_arcs[in(4)] = ARC_INFO{};
    EXPECT_INTERNAL_ERROR(m_spar.build_component(seen, in(4)), "seed_tdb_node");
    // With both arcs recorded the flood closes the loop i1 -> o1 -> i2 -> o2 -> i1. No topological
    // order exists for it, so the slack could not be propagated, and the message names the seed.
    fail(in(1));
    fail(in(2));
    EXPECT_INTERNAL_ERROR(m_spar.build_component(seen, in(1)),
                          "IRSPAR connected component for seed arc " + m_spar.get_iterm_debug_name(in(1)) +
                              " has a cycle");
}

// ---- setup WNS per clock domain -------------------------------------------------------

// Endpoints in three clock domains: each pair's WNS is its worst endpoint
// setup slack (never above 0), and an arc's setup slack is measured against
// the WNS of its own pair.
TEST_F(FDRGN_SPAR_SLALLOC, SetupSlacksAreMeasuredAgainstTheWnsOfTheirClockDomain) {
    TIMING_BUILDER t;
    // The register-data role makes the three pins path endpoints, which is where setup slack is
    // collected for the WNS of a clock pair.
    const int c1 = t.node(in(1), TDB_NETLIST::ROLE_REG_DATA), c3 = t.node(in(3), TDB_NETLIST::ROLE_REG_DATA),
              c5 = t.node(in(5), TDB_NETLIST::ROLE_REG_DATA);
    const int o0 = t.node(out(0)), o2 = t.node(out(2)), o4 = t.node(out(4));
    struct ARC {
        int edge;
        int launch, capture;
        std::int32_t setup, hold;
        std::int32_t arc_setup;  // after the domain's WNS is taken off
    };
    // The setup slack of an arc becomes its own slack minus the WNS of its pair. For 1->2 the WNS
    // is the worse of -100 and -50, so the two arcs get -100 + 100 = 0 and -50 + 100 = 50. For
    // 2->2 the only slack is +200; the WNS stops at 0 and the arc keeps its 200.
    const ARC arcs[] = {
        {t.edge(o0, c1, TIMING_BUILDER::DATA, 100, 100), 1, 1, -300, 40, 0},
        {t.edge(o2, c3, TIMING_BUILDER::DATA, 100, 100), 1, 2, -100, 40, 0},
        {t.edge(o0, c3, TIMING_BUILDER::DATA, 100, 100), 1, 2, -50, 40, 50},
        {t.edge(o4, c5, TIMING_BUILDER::DATA, 100, 100), 2, 2, 200, -60, 200},
    };
    for (const ARC& a : arcs) {
        at_slow_hot(t, a.edge, a.setup, a.hold);
        t.clocks(a.edge, a.launch, a.capture);
    }
    bind(t);
    // bind has put in a WNS of 0 for 1->1. It is dropped so that the entries checked below come
    // from the calculation alone.
    m_spar.m_domain_wns.clear();
    m_spar.calc_setup_wns_per_domain();
    EXPECT_EQ(3u, m_spar.m_domain_wns.size());
    const std::pair<SPAR_CLOCK_PAIR, int> wns[] = {{{1, 1}, -300}, {{1, 2}, -100}, {{2, 2}, 0}};
    for (const auto& [pair, value] : wns) {
        const auto it = m_spar.m_domain_wns.find(pair);
        ASSERT_NE(m_spar.m_domain_wns.end(), it) << pair.src << "->" << pair.dst;
        EXPECT_EQ(value, it->second) << pair.src << "->" << pair.dst;
    }
    for (const ARC& a : arcs) {
        ARC_INFO arc;
        // Two arcs end at in(3), so a look-up by terminal would not tell them apart; the edge
        // index does. The hold slack passes through unshifted, as the WNS is taken off setup
        // alone.
        m_spar.init_arc_timing(arc, m_spar.m_tdb_netlist->get_edge(a.edge));
        EXPECT_EQ(a.arc_setup, arc.setup_slack) << a.edge;
        EXPECT_EQ(a.hold, arc.hold_slack) << a.edge;
    }
    // A domain the WNS never saw is an inconsistency of the analysis.
    m_spar.m_domain_wns.erase(SPAR_CLOCK_PAIR{1, 2});
    ARC_INFO arc;
    EXPECT_INTERNAL_ERROR(m_spar.init_arc_timing(arc, m_spar.m_tdb_netlist->get_edge(arcs[1].edge)),
                          "No WNS for domain: Src 1 Dest 2");
}

// ---- GraphML ------------------------------------------------------------------------

TEST_F(FDRGN_SPAR_SLALLOC, GraphMLDumpDeclaresItsKeysBeforeTheGraphAndEscapesNames) {
    TIMING_BUILDER t;
    const int o0 = t.node(out(0));
    const int odd = t.node(m_design->iterm("top|odd&<name>", CDB_IPORT_DATAA));
    const int oo = t.node(m_design->oterm("top|odd&<name>", CDB_OPORT_COMBOUT));
    const int i1 = t.node(in(1));
    // The edges are made from source to sink, but the dump numbers them from the seed in(1)
    // backwards: the edge made last is edge 0 in the golden text and this one is edge 2. With 12
    // ps of setup and -5 ps of hold each is marked as failing hold.
    at_slow_hot(t, t.edge(o0, odd, TIMING_BUILDER::DATA, 100, 100), 12, -5);
    at_slow_hot(t, t.edge(odd, oo, TIMING_BUILDER::CELL, 50, 50), 12, -5);
    at_slow_hot(t, t.edge(oo, i1, TIMING_BUILDER::DATA, 100, 100), 12, -5);
    bind(t);
    fail(m_design->iterm("top|odd&<name>", CDB_IPORT_DATAA));
    fail(in(1));
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*> seen;
    // The component is dumped as built, without an allocation. That is why the golden text has 0
    // for both deltas and false for both locks, with the slacks still at their starting values.
    const SLACK_COMPONENT component = m_spar.build_component(seen, in(1));
    const std::string file = "spar_component.graphml";
    // Written twice to one name: one complete document.
    m_spar.dump_component_graphml(component, file);
    m_spar.dump_component_graphml(component, file);
    std::ifstream in_file(file);
    std::stringstream text;
    text << in_file.rdbuf();
    // The file is removed before the comparison, so a mismatch leaves nothing behind in the
    // working directory.
    std::remove(file.c_str());
    EXPECT_EQ(GRAPHML_GOLDEN, text.str());
}

}  // namespace
