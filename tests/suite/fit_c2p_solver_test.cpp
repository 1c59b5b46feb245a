// The periphery-core transfer solver on brisa_t1's UIB ports: chain shape,
// bounds, blocked and reserved nodes, occupied LABs, fixed location and
// region, repeatability, LABs whose pulse mux clocks an interconnect
// register, and the scripted solve of the test API.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_c2p_solver.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"

namespace {

constexpr std::uint32_t BIT = 0x80000000u;

struct CHAIN {
    std::vector<int> nodes;  // root to leaf
};

class C2pSolverTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        m_device = DMGR_UTILITY::create_device("brisa_t1");
        ASSERT_NE(nullptr, m_device);
        m_route = m_device->get_route_info();
        // The usable-wire-weight cache as the transfer placer builds it:
        // elements of classes 1, 4, 5, 6, 7 and 11, flagged for 4 and 5.
        const DYGR_ROUTE_GRAPH* graph = m_route->get_route_graph(0);
        for (std::uint32_t i = 0; i < graph->get_node_count(); ++i) {
            const DYGR_ROUTE_ELEMENT* e = graph->get_dygr_route_element(i);
            if (e == nullptr) continue;
            const DEV_ELEMENT_DESC* desc = m_device->get_basic_info()->get_element_by_enum(e->get_element_enum());
            const int c = desc == nullptr ? -1 : desc->get_int_data(20);
            if (c >= 0 && c < 12 && ((2290 >> c) & 1) != 0) m_weights[static_cast<int>(i)] = c == 4 || c == 5;
        }
        const DEV_GID uib = m_device->get_place_info()->get_block_at(3, 0);
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, uib);
        for (int k = 0; k < 2; ++k) {
            const std::string out = "uibout[" + std::to_string(k) + "]";
            const std::string in = "uibin[" + std::to_string(k) + "]";
            m_out[k] = static_cast<int>(m_route->get_node_id(m_route->get_block_icd_port_gid(uib, 2, out.c_str())));
            m_in[k] = static_cast<int>(m_route->get_node_id(m_route->get_block_icd_port_gid(uib, 1, in.c_str())));
        }
    }

    FITCC_C2P_PROBLEM problem(std::vector<int> connections, bool p2c = true) {
        FITCC_C2P_PROBLEM p;
        p.device = m_device;
        p.connections = std::move(connections);
        p.p2c = p2c;
        p.blocked = &m_blocked;
        p.lab_occupied = [this](int x, int y) { return m_occupied.count({x, y}) != 0; };
        p.switch_delay_cache = &m_switch;
        p.usable_wire_weight_cache = &m_weights;
        return p;
    }

    std::vector<CHAIN> solve(const FITCC_C2P_PROBLEM& p, std::vector<int>* leftovers = nullptr) {
        std::vector<int> scratch;
        const KGL::FOREST<int, int> forest = fitcc_solve_c2p_problem(p, leftovers ? *leftovers : scratch);
        std::vector<CHAIN> chains;
        for (int root : forest.roots()) {
            CHAIN c;
            for (int n = root; n != -1; n = forest.first_child(n)) {
                c.nodes.push_back(forest.value(n));
                EXPECT_TRUE(forest.first_child(n) == forest.last_child(n)) << "a single chain";
            }
            chains.push_back(c);
        }
        return chains;
    }

    const DYGR_ROUTE_ELEMENT* element(int node) const {
        return m_route->get_route_element(static_cast<std::uint32_t>(node) | BIT);
    }
    int wires(const CHAIN& c) const {
        int n = 0;
        for (int node : c.nodes) {
            const auto it = m_weights.find(node);
            n += it != m_weights.end() && it->second != 0;
        }
        return n;
    }
    // The LAB end of a chain: the leaf for P2C, the root for C2P.
    const DYGR_ROUTE_ELEMENT* lab_end(const CHAIN& c, bool p2c = true) const {
        return element(p2c ? c.nodes.back() : c.nodes.front());
    }
    std::pair<int, int> lab_of(const CHAIN& c, bool p2c = true) const {
        return {lab_end(c, p2c)->get_x(), lab_end(c, p2c)->get_y()};
    }

    DEV_DEVICE* m_device = nullptr;
    const DYGR_ROUTE_INFO* m_route = nullptr;
    std::unordered_map<int, int> m_weights;
    FITCC_C2P_SWITCH_DELAY_CACHE m_switch;
    KTL_HASH_SET_LITE<int> m_blocked;
    std::set<std::pair<int, int>> m_occupied;
    int m_out[2] = {-1, -1};
    int m_in[2] = {-1, -1};
};

// Both directions end at a LAB pin the family admits, with the port at the
// other end; a P2C leaf is a direct input (residues 3, 4, 0, 7 on Brisa), a
// C2P root a LAB output from offset 94.
TEST_F(C2pSolverTest, ChainsRunBetweenThePortAndAnAdmittedLabPin) {
    ASSERT_GE(m_out[0], 0);
    ASSERT_GE(m_in[0], 0);
    const std::vector<CHAIN> p2c = solve(problem({m_out[0]}, true));
    ASSERT_EQ(1u, p2c.size());
    EXPECT_EQ(m_out[0], p2c[0].nodes.front());
    const DYGR_ROUTE_ELEMENT* leaf = lab_end(p2c[0]);
    EXPECT_EQ(DEV_ELEMENT_LAB_RE, leaf->get_element_enum());
    EXPECT_LT(leaf->get_index(), 80);
    EXPECT_TRUE(std::set<int>({3, 4, 0, 7}).count(leaf->get_index() % 8)) << leaf->get_index();
    std::string name;
    ASSERT_TRUE(m_route->get_port_name(static_cast<std::uint32_t>(p2c[0].nodes.back()) | BIT, &name));
    EXPECT_EQ(0u, name.rfind("LEIM", 0)) << name;

    const std::vector<CHAIN> c2p = solve(problem({m_in[0]}, false));
    ASSERT_EQ(1u, c2p.size());
    EXPECT_EQ(m_in[0], c2p[0].nodes.back());
    const DYGR_ROUTE_ELEMENT* root = lab_end(c2p[0], false);
    EXPECT_EQ(DEV_ELEMENT_LAB_RE, root->get_element_enum());
    EXPECT_GE(root->get_index(), 94);
    EXPECT_LT(root->get_index(), 134);
    // Consecutive nodes are edges of the graph in the search's direction.
    for (const CHAIN& c : {p2c[0], c2p[0]})
        for (std::size_t i = 1; i < c.nodes.size(); ++i) {
            bool edge = false;
            const DEV_GID from = static_cast<std::uint32_t>(c.nodes[i - 1]) | BIT;
            for (auto it = m_route->begin_fanout_gids(from); it != m_route->end_fanout_gids(from); ++it)
                edge = edge || static_cast<int>(it.neighbour()) == c.nodes[i];
            EXPECT_TRUE(edge) << i;
        }
}

// Wire and delay bounds bind every returned chain; negative ones do not
// bind; a bound nothing meets leaves the connection over.
TEST_F(C2pSolverTest, ChainsMeetTheirBounds) {
    struct CASE {
        int min_wire, max_wire;
        float min_delay, max_delay;
        bool solved;
    };
    const CASE cases[] = {
        {-1, -1, -1, -1, true}, {0, 1, -1, -1, true},      {2, 3, -1, -1, true},
        {-1, -1, -1, 1e-15f, false}, {-1, -1, 5e-10f, -1, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min_wire << " " << c.max_wire << " " << c.min_delay << " " << c.max_delay);
        fitcc_c2p_release_reservations(nullptr);
        FITCC_C2P_PROBLEM p = problem({m_out[0]});
        p.min_wire = c.min_wire;
        p.max_wire = c.max_wire;
        p.min_delay = c.min_delay;
        p.max_delay = c.max_delay;
        p.wire_based = c.min_delay < 0 && c.max_delay < 0;
        std::vector<int> leftovers;
        const std::vector<CHAIN> chains = solve(p, &leftovers);
        ASSERT_EQ(c.solved ? 1u : 0u, chains.size());
        EXPECT_EQ(c.solved ? std::vector<int>{} : std::vector<int>{m_out[0]}, leftovers);
        if (!c.solved) continue;
        if (c.min_wire >= 0) {
            EXPECT_GE(wires(chains[0]), c.min_wire);
        }
        if (c.max_wire >= 0) {
            EXPECT_LE(wires(chains[0]), c.max_wire);
        }
        if (c.min_delay >= 0) {
            float lo = 0;
            for (int n : chains[0].nodes) lo += m_route->get_delay_ps(static_cast<std::uint32_t>(n) | BIT, 0) * 1e-12f;
            EXPECT_GE(lo * 1.0001f, c.min_delay);
        }
    }
}

// Blocked nodes and the chains reserved for other connections are never
// used, and two connections never share a flip-flop; a re-solve of the same
// connection may take its own chain again.
TEST_F(C2pSolverTest, BlockedAndReservedNodesAreAvoided) {
    const std::vector<CHAIN> first = solve(problem({m_out[0]}));
    ASSERT_EQ(1u, first.size());
    // Its own reservation does not stand in its way.
    const std::vector<CHAIN> again = solve(problem({m_out[0]}));
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(first[0].nodes, again[0].nodes);
    // Another connection avoids the reserved chain, LAB pin included.
    const std::vector<CHAIN> other = solve(problem({m_out[1]}));
    ASSERT_EQ(1u, other.size());
    const std::set<int> reserved(first[0].nodes.begin(), first[0].nodes.end());
    for (int n : other[0].nodes) EXPECT_EQ(0u, reserved.count(n)) << n;

    // Blocked: the old chain's inner nodes are refused to a fresh solve.
    fitcc_c2p_release_reservations(nullptr);
    for (std::size_t i = 1; i + 1 < first[0].nodes.size(); ++i) m_blocked.insert(first[0].nodes[i]);
    const std::vector<CHAIN> around = solve(problem({m_out[0]}));
    ASSERT_EQ(1u, around.size());
    for (std::size_t i = 1; i < around[0].nodes.size(); ++i)
        EXPECT_TRUE(m_blocked.find(around[0].nodes[i]) == m_blocked.end()) << around[0].nodes[i];

    // Both in one request: distinct flip-flops, no shared node.
    m_blocked.clear();
    fitcc_c2p_release_reservations(nullptr);
    const std::vector<CHAIN> both = solve(problem({m_out[0], m_out[1]}));
    ASSERT_EQ(2u, both.size());
    EXPECT_NE(both[0].nodes.back(), both[1].nodes.back());
    for (int n : both[1].nodes)
        EXPECT_EQ(both[0].nodes.end(), std::find(both[0].nodes.begin(), both[0].nodes.end(), n));
}

// An occupied LAB is passed over; a fixed location or a region puts the
// register's LAB there.
TEST_F(C2pSolverTest, OccupiedLabsFixedLocationAndRegion) {
    const std::vector<CHAIN> near = solve(problem({m_out[0]}));
    ASSERT_EQ(1u, near.size());
    const std::pair<int, int> first_lab = lab_of(near[0]);
    fitcc_c2p_release_reservations(nullptr);
    m_occupied.insert(first_lab);
    const std::vector<CHAIN> next = solve(problem({m_out[0]}));
    ASSERT_EQ(1u, next.size());
    const std::pair<int, int> second_lab = lab_of(next[0]);
    EXPECT_NE(first_lab, second_lab);

    m_occupied.clear();
    const int index = lab_end(next[0])->get_index();
    const int r = index % 8, q = index / 8;
    const int sub = 6 * q + (r == 3 ? 1 : r == 4 ? 4 : r == 0 ? 2 : 5);
    struct CASE {
        std::tuple<int, int, int> fixed;
        bool region;
    };
    for (const CASE& c : {CASE{{second_lab.first, second_lab.second, -1}, false},
                          CASE{{second_lab.first, second_lab.second, sub}, false}, CASE{{-1, -1, -1}, true}}) {
        fitcc_c2p_release_reservations(nullptr);
        FITCC_C2P_PROBLEM p = problem({m_out[0]});
        p.fixed_location = c.fixed;
        if (c.region) {
            auto box = std::make_shared<FMAIN_LOCKED_CONSTRAINT>();
            box->exact = false;
            box->x = box->x2 = second_lab.first;
            box->y = box->y2 = second_lab.second;
            p.region_constraint = box;
        }
        const std::vector<CHAIN> chains = solve(p);
        ASSERT_EQ(1u, chains.size());
        EXPECT_EQ(second_lab, lab_of(chains[0]));
        if (std::get<2>(c.fixed) >= 0) {
            const int i = lab_end(chains[0])->get_index();
            EXPECT_EQ(sub, 6 * (i / 8) + (i % 8 == 3 ? 1 : i % 8 == 4 ? 4 : i % 8 == 0 ? 2 : 5));
        }
    }
    // The occupied fixed LAB leaves nothing.
    fitcc_c2p_release_reservations(nullptr);
    m_occupied.insert(second_lab);
    FITCC_C2P_PROBLEM p = problem({m_out[0]});
    p.fixed_location = {second_lab.first, second_lab.second, -1};
    std::vector<int> leftovers;
    EXPECT_TRUE(solve(p, &leftovers).empty());
    EXPECT_EQ(std::vector<int>{m_out[0]}, leftovers);
}

// The same request gives the same forest, and leftovers keep input order.
TEST_F(C2pSolverTest, RequestsRepeatAndLeftoversKeepOrder) {
    const std::vector<CHAIN> once = solve(problem({m_out[1], m_out[0]}));
    fitcc_c2p_release_reservations(nullptr);
    const std::vector<CHAIN> twice = solve(problem({m_out[1], m_out[0]}));
    ASSERT_EQ(2u, once.size());
    ASSERT_EQ(2u, twice.size());
    EXPECT_EQ(once[0].nodes, twice[0].nodes);
    EXPECT_EQ(once[1].nodes, twice[1].nodes);

    fitcc_c2p_release_reservations(nullptr);
    FITCC_C2P_PROBLEM p = problem({m_out[1], m_out[0]});
    p.max_delay = 1e-15f;
    p.wire_based = false;
    std::vector<int> leftovers;
    EXPECT_TRUE(solve(p, &leftovers).empty());
    EXPECT_EQ((std::vector<int>{m_out[1], m_out[0]}), leftovers);
}

// The placer's call form: occupancy maps of any hash operations; the journal
// line; the test API's scripted solve answers instead of the search.
TEST_F(C2pSolverTest, CallFormJournalAndScriptedSolve) {
    struct XY_OPS {
        static std::uint32_t hash(const std::pair<int, int>& k) { return static_cast<std::uint32_t>(k.first * 31 + k.second); }
        static bool equal(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a == b; }
    };
    KTL_HASH_LITE<std::pair<int, int>, std::vector<CDB_ATOM_NODE*>, XY_OPS> occupied;
    KTL_HASH_LITE<int, CDB_ATOM_NODE*> ports;
    std::vector<int> leftovers;
    suite_test::clear_calls();
    KGL::FOREST<int, int> forest = fitcc_solve_c2p_routing_problem(
        nullptr, m_device, ports, nullptr, 1.0f, {m_out[0]}, 0, 1, -1.0f, -1.0f, {-1, -1, -1}, nullptr, true, true,
        true, m_blocked, occupied, m_switch, m_weights, leftovers);
    EXPECT_EQ(1, static_cast<int>(std::distance(forest.roots().begin(), forest.roots().end())));
    EXPECT_EQ((std::vector<std::string>{"fitcc_solve_c2p_routing_problem(1, 0, 1, -1, -1, -1, -1, -1, none, true, "
                                        "true, true)"}),
              suite_test::calls("fitcc_solve_c2p_routing_problem"));

    suite_test::c2p_solver().solve = [](const FITCC_C2P_PROBLEM& p, std::vector<int>& left) {
        left.push_back(p.connections.back());
        KGL::FOREST<int, int> f;
        f.append_child(f.append_root(p.connections.front()), 7);
        return f;
    };
    leftovers.clear();
    forest = fitcc_solve_c2p_routing_problem(nullptr, m_device, ports, nullptr, 1.0f, {5, 6}, 0, 3, -1.0f, -1.0f,
                                             {-1, -1, -1}, nullptr, false, true, false, m_blocked, occupied, m_switch,
                                             m_weights, leftovers);
    EXPECT_EQ(std::vector<int>{6}, leftovers);
    ASSERT_FALSE(forest.empty());
    EXPECT_EQ(5, forest.value(forest.first_root()));
}

// Brisa's UIB and ESRAM input ports each have a LAB output within one wire,
// all at once (the ESRAM of brisa_t1 sits below a DSP column: the LABs on
// either side serve it).
TEST_F(C2pSolverTest, UibAndEsramInputsLieWithinOneWireOfLabOutputs) {
    std::vector<int> ports;
    for (int x : {3, 4}) {
        const DEV_GID block = m_device->get_place_info()->get_block_at(x, 0);
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, block);
        for (int k = 0; k < 4; ++k) {
            const std::string in = (x == 3 ? "uibin[" : "esramin[") + std::to_string(k) + "]";
            const DEV_GID pin = m_route->get_block_icd_port_gid(block, 1, in.c_str());
            ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, pin) << in;
            ports.push_back(static_cast<int>(m_route->get_node_id(pin)));
        }
    }
    fitcc_c2p_release_reservations(nullptr);
    FITCC_C2P_PROBLEM p = problem(ports, false);
    p.min_wire = 0;
    p.max_wire = 1;
    std::vector<int> leftovers;
    EXPECT_EQ(ports.size(), solve(p, &leftovers).size());
    EXPECT_TRUE(leftovers.empty());
}

// An interconnect register clocks through the first pulse mux of the LAB
// that drives its element, as the LAB's first clock does: a register on
// another clock does not end in that LAB, one on the same clock may.
TEST_F(C2pSolverTest, ALabWhosePulseMuxClocksAnotherInterconnectRegisterIsPassedOver) {
    for (const bool same_clock : {true, false}) {
        SCOPED_TRACE(same_clock ? "same clock" : "another clock");
        suite_test::DESIGN_BUILDER b("brisa_t1");
        b.io_in("top|clk").io_in("top|clk2").ff("top|r").ff("top|v");
        b.connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK);
        b.connect(same_clock ? "top|clk~input" : "top|clk2~input", CDB_OPORT_O, 0, "top|v", CDB_IPORT_CLK);
        open(b);
        KTL_HASH_LITE<int, CDB_ATOM_NODE*> port_to_ff;
        port_to_ff[m_out[0]] = m_design->atom("top|r");
        FITCC_C2P_PROBLEM p = problem({m_out[0]});
        p.env = m_env.get();
        p.port_to_ff = &port_to_ff;
        const std::vector<CHAIN> alone = solve(p);
        ASSERT_EQ(1u, alone.size());
        const std::pair<int, int> lab = lab_of(alone[0]);
        // An element the LAB drives holds v.
        const DEV_GID mux = m_route->get_gid(DEV_ELEMENT_PULSE_MUX, lab.first, lab.second, 0, 0);
        DEV_GID element = DEV_ILLEGAL_GLOBAL_ID;
        const DYGR_ROUTE_GRAPH* graph = m_route->get_route_graph(0);
        for (std::uint32_t i = 0; i < graph->get_node_count() && element == DEV_ILLEGAL_GLOBAL_ID; ++i)
            if (m_route->get_velp_clock_mux_gid(i | BIT) == mux) element = i | BIT;
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, element);
        CDB_ATOM_NODE* v = m_design->atom("top|v");
        v->set_mode(CDB_MODE_INTERCONNECT_REG);
        v->set_location(element, m_route->get_dev_element_from_gid(element));
        fitcc_c2p_release_reservations(m_env.get());
        const std::vector<CHAIN> beside = solve(p);
        ASSERT_EQ(1u, beside.size());
        EXPECT_EQ(same_clock, lab_of(beside[0]) == lab);
        fitcc_c2p_release_reservations(m_env.get());
    }
}

}  // namespace
