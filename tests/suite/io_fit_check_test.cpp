// The independent fit check on a small placed and routed design: a sound fit
// passes, and each kind of fault gives its line.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_check.h"
#include "suite/route/route_design.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "little_project.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

// duskar_t1: LAB at X1Y1, I/O block at X1Y0; s takes its D from y.
DESIGN_BUILDER small_design() {
    DESIGN_BUILDER b = suite_test::small_placed_design(suite_test::SMALL_DESIGN_S::D_FROM_Y);
    // Ties x to X1Y1N0, the rule that the broken constraint case later violates by moving x to
    // X1Y1N6.
    b.assignment("#65535", "X1Y1N0", "x");  // a location assignment
    return b;
}

// Returns the first pin the port map gives for the port, or 0 when it gives none. Callers take 0
// to mean there is nothing to route, so the port maps must be filled before this is called.
std::uint32_t pin_of(const CDB_ATOM_LOGICAL_PORT& port) {
    const U2B2_PORT_MAP_RANGE range = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->get(port, true);
    return range.begin() == range.end() ? 0 : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
}

// Routes every net of the port maps by a breadth-first search from its tree
// to each sink's pin, each element used by one net only.
void route_all(CDB_ATOM_NETLIST* netlist, CDB_RE_ROUTING& routing) {
    routing.attach_atom_netlist(netlist, CDB_TRAVERSE::FLATTEN);
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    std::unordered_map<std::uint32_t, const CDB_ATOM_OTERM*> used;
    CDB_RE_ROUTING_MODIFIER mod(routing, "test");
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            const std::uint32_t out = pin_of(oterm->get_logical_port());
            if (out == 0) continue;
            // Maps each element of this net's tree to its node. The tree starts as the source node
            // with the source's pin as its child, a shape the broken tree case relies on.
            std::unordered_map<std::uint32_t, int> node_of{{out, mod.append_child(mod.insert_source(oterm), out)}};
            for (CDB_ATOM_ITERM* sink : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
                const std::uint32_t target = pin_of(sink->get_logical_port());
                if (target == 0) continue;
                // Holds the element from which each one was reached, and doubles as the visited
                // set. Elements already in the tree point to themselves and all enter the queue,
                // so a new branch may leave the tree at whichever point is nearest.
                std::unordered_map<std::uint32_t, std::uint32_t> from;
                std::deque<std::uint32_t> queue;
                for (const auto& [gid, node] : node_of) {
                    from[gid] = gid;
                    queue.push_back(gid);
                }
                while (!queue.empty() && !from.count(target)) {
                    const std::uint32_t g = queue.front();
                    queue.pop_front();
                    for (auto it = info->begin_fanout_gids(g); it != info->end_fanout_gids(g); ++it) {
                        // The top bit is set before the number is compared or stored. Pins from
                        // the port maps must carry it too, or the search would pass the target
                        // without recognising it.
                        const std::uint32_t next = (*it).target | 0x80000000u;
                        // The count comes before the index because indexing used would add an
                        // empty entry for an element that belongs to no net.
                        if (from.count(next) || (used.count(next) && used[next] != oterm)) continue;
                        from[next] = g;
                        queue.push_back(next);
                    }
                }
                ASSERT_TRUE(from.count(target)) << cdb_terminal_label(sink);
                std::vector<std::uint32_t> path;
                // Walks back from the target to the first element already in the tree, putting
                // each at the front. If P is in the tree and the search went P, A, B, T, the path
                // becomes A, B, T. It stays empty when the target is already in the tree.
                for (std::uint32_t g = target; !node_of.count(g); g = from[g]) path.insert(path.begin(), g);
                // The branch starts at the node of the element that led to the path's first entry,
                // P in that example. With an empty path the sink hangs from the target's existing
                // node.
                int at = node_of[path.empty() ? target : from[path.front()]];
                for (std::uint32_t g : path) at = node_of[g] = mod.append_child(at, g);
                mod.insert_sink(at, sink);
            }
            // Elements are claimed only once the net is complete, so its own sinks can share them
            // while later nets must go around.
            for (const auto& [gid, node] : node_of) used[gid] = oterm;
        }
}

class FitCheck : public suite_test::FIT_ENV_TEST {
protected:
    // Builds the design, fills its port maps and routes every net by a
    // breadth-first search from its tree to each sink's pin, each element
    // used by one net only.
    void fit(DESIGN_BUILDER builder) {
        // The order matters: the bundle is loaded for the opened design, the prefit fills the port
        // maps, and route_all reads its pins from them.
        open(builder);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "duskar_t1"));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        m_routing = m_env->get_chip_db_entry()->get_routing();
        route_all(m_design->top(), *m_routing);
    }
    std::string check() const { return suite_test::fit_check_report(); }
    // Finds the node of a sink terminal in the routing. Its parent is the node of the pin that
    // serves it, from which the fault cases below work. Needs fit() to have run.
    int sink_node(const std::string& atom, std::uint32_t port) const {
        CDB_ATOM_ITERM* t = m_design->iterm(atom, port);
        return m_routing->find_sink(t, t->get_logical_port());
    }

    // Set by fit() and taken from the chip entry of the current environment, so it must be fetched
    // again after TearDown and SetUp.
    CDB_RE_ROUTING* m_routing = nullptr;
};

TEST_F(FitCheck, ASoundFitPasses) {
    fit(small_design());
    std::string report;
    EXPECT_TRUE(suite::check_open_fit(true, &report)) << report;
    EXPECT_EQ("", report);
}

// The stand-in router's trees: a design pin's net keeps a bare source node
// (the pin meets its buffer inside the pad), which is no fault.
TEST_F(FitCheck, TheRoutersOwnTreesPass) {
    open(small_design());
    ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "duskar_t1"));
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
    std::string error;
    ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error))
        << error;
    CDB_ATOM_OTERM* pin = m_design->oterm("a", CDB_OPORT_PORTOUT);
    const int bare = routing->find_source_node(pin, CDB_ATOM_LOGICAL_PORT(pin));
    ASSERT_NE(-1, bare);
    EXPECT_EQ(-1, routing->first_child(bare));
    EXPECT_EQ("", check());
}

TEST_F(FitCheck, EachFaultGivesItsLine) {
    struct CASE {
        const char* fault;
        std::function<void()> make;
        const char* line;
    };
    // Changes only the atom's location; port maps and routing stay as fit() left them. The lambda
    // returns nothing, as ASSERT_TRUE requires.
    auto move = [this](const char* atom, const char* where) {
        DEV_LOCATION_PARSE parse;
        ASSERT_TRUE(DMGR_UTILITY::get_current_device()->get_die_info()->parse_location(where, &parse));
        m_design->atom(atom)->set_location(parse.gid, parse.element);
    };
    const std::vector<CASE> cases = {
        {"site twice", [&] { move("s", "X1Y1N1"); }, "memory: site FF_X1Y1N1 holds r and s\n"},
        {"incompatible site", [&] { move("y", "X1Y1N5"); },
         "memory: atom y (LCELL) on incompatible site FF_X1Y1N5\n"},
        {"broken constraint", [&] { move("x", "X1Y1N6"); },
         "memory: atom x at LCELL_COMB_X1Y1N6 breaks its location assignment X1Y1N0\n"},
        {"broken tree",
         [this] {
             // The sink's pin hangs straight from the source's pin.
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             const int pin = m_routing->parent(sink_node("y", CDB_IPORT_DATAA));
             // Climbs until the grandparent is missing, which stops one below the root. As
             // route_all puts the source's pin directly under the source node, top ends at that
             // pin.
             int top = pin;
             while (m_routing->parent(m_routing->parent(top)) != -1) top = m_routing->parent(top);
             if (top != pin) {
                 mod.move_tree_under(top, pin);
                 for (int n = m_routing->parent(pin); n != top;) {
                     const int up = m_routing->parent(n);
                     if (m_routing->first_child(n) == -1) mod.erase_leaf(n);
                     n = up;
                 }
             }
         },
         "memory: net b~input.O[0]: no edge from "},
        {"shared element",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             const int a_pin = m_routing->parent(sink_node("x", CDB_IPORT_DATAA));
             // Adds a second node with the same element value to the tree of b~input. The two
             // nodes are distinct, so the overlap shows only when elements are compared across
             // nets.
             mod.append_child(m_routing->parent(sink_node("y", CDB_IPORT_DATAA)), m_routing->get_value(a_pin));
         },
         " in the trees of a~input.O[0] and b~input.O[0]\n"},
        {"sink missing",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             mod.erase_leaf(sink_node("s", CDB_IPORT_CLK));
         },
         "memory: net clk~input.O[0] does not reach s.CLK[0]\n"},
        {"sink at no pin of it",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             const int sink = sink_node("s", CDB_IPORT_CLK);
             // Read before the sink is erased, while its parents can still be asked for. The sink
             // then returns one step above its pin, in the right net but on an element that does
             // not serve it.
             const int above_pin = m_routing->parent(m_routing->parent(sink));
             mod.erase_leaf(sink);
             mod.insert_sink(above_pin, m_design->iterm("s", CDB_IPORT_CLK));
         },
         ", no pin serving it\n"},
        {"sink in another net's tree",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             mod.erase_leaf(sink_node("s", CDB_IPORT_CLK));
             mod.insert_sink(m_routing->parent(sink_node("y", CDB_IPORT_DATAB)), m_design->iterm("s", CDB_IPORT_CLK));
         },
         "memory: net x.COMBOUT[0] reaches s.CLK[0], which it does not drive\n"},
        {"no tree",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             mod.erase(m_design->oterm("r", CDB_OPORT_Q));
         },
         "memory: net r.Q[0] has no routing tree\n"},
    };
    for (const CASE& c : cases) {
        fit(small_design());
        c.make();
        const std::string report = check();
        // Looks for a fragment, since some expected lines leave out the element's name and one
        // fault may bring further lines.
        EXPECT_NE(std::string::npos, report.find(c.line)) << c.fault << ":\n" << report;
        // Faults stay in the design and its routing, so each case gets a new environment. Tearing
        // down first and setting up last leaves exactly one for the framework's own TearDown at
        // the end.
        TearDown();
        SetUp();
    }
}

TEST_F(FitCheck, APinForEveryConnectedTerminal) {
    // An input register of the I/O block has no pin for data from the core.
    DESIGN_BUILDER b = small_design();
    b.ff("ireg").connect("y", CDB_OPORT_COMBOUT, 0, "ireg", CDB_IPORT_D).place("ireg", "X1Y0N3");
    // Builds the design without fit(), as nothing is to be routed, and the check is called with
    // false where the routed design passes true. The exact comparison below shows that the missing
    // pin is the only complaint.
    m_design = std::make_unique<DESIGN>(b.build());
    m_design->atom("ireg")->set_mode(CDB_MODE_IO_INPUT_FF);
    std::string report;
    EXPECT_FALSE(suite::check_open_fit(false, &report));
    EXPECT_EQ("memory: no pin of IO_X1Y0 serves ireg.D[0]\n", report);
}

}  // namespace

namespace {

class CommittedFitCheck : public suite_tests::LittleProjectTest {};

// The little circuit placed by hand, routed by search, committed as "placed"
// and "routed": the check re-reads both from disk.
TEST_F(CommittedFitCheck, ReReadsThePlacedAndRoutedSnapshots) {
    std::string error;
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    CDB_ATOM_NETLIST* top = design->get_top_partition()->get_netlist();
    const DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    const std::pair<const char*, const char*> sites[] = {
        {"a~input", "X1Y0N1"}, {"b~input", "X1Y0N7"}, {"clk~input", "X1Y0N13"}, {"y~output", "X1Y0N20"},
        {"q~output", "X5Y0N2"}, {"n", "X1Y1N0"},       {"q~reg", "X1Y1N1"},       {"y~lut", "X1Y1N3"}};
    for (const auto& [atom, where] : sites) {
        CDB_ATOM_NODE* a = nullptr;
        for (CDB_ATOM_NODE* n : top->nodes(CDB_TRAVERSE::FLATTEN))
            if (n->get_string_hpath() == atom) a = n;
        ASSERT_NE(nullptr, a) << atom;
        DEV_LOCATION_PARSE parse;
        ASSERT_TRUE(die->parse_location(where, &parse)) << where;
        a->set_location(parse.gid, parse.element);
    }
    KHD_DATABASE_UTILS utils(design);
    // commit_design writes to the snapshot that is current, so this must come first. Placement is
    // committed before any net is routed.
    utils.set_current_snapshot(KHD_SNAPSHOT_BASE::PLACED, false, true);
    ASSERT_TRUE(utils.commit_design(true));
    ASSERT_NE(nullptr, suite::dbcm_load_bundle(top, "duskar_t1"));
    {
        // The environment is needed only to fill the port maps and ends with this block. route_all
        // reads them afterwards through the bundle, which outlives it.
        FITCC_ENV env(nullptr, 0, nullptr);
        ASSERT_TRUE(env.run_u2b2_prefit());
    }
    route_all(top, *design->get_current_settings()->get_chip_entry()->get_routing());
    utils.set_current_snapshot(KHD_SNAPSHOT_BASE::ROUTED, false, true);
    ASSERT_TRUE(utils.commit_design(true));
    // Once the project is closed, no design in memory can stand in for what the two commits wrote.
    suite::project_close();

    std::string report;
    EXPECT_TRUE(suite::check_committed_fit(dir(), "", &report)) << report;
    EXPECT_EQ("", report);
    // A snapshot that cannot be read is one line.
    std::filesystem::remove(std::filesystem::path(dir()) / "db/little/routed/root_partition.routing.json");
    EXPECT_FALSE(suite::check_committed_fit(dir(), "", &report));
    EXPECT_EQ("routed: " + dir() + "/db/little/routed/root_partition.routing.json: cannot open\n", report);
}

}  // namespace
