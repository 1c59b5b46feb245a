// Placement of solved transfer registers: the location and port-name rules
// of the LAB pins per family, placement, publication, the LCELL periphery
// router, the report, the main run and the UIB/ESRAM pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/kgl_forest_sort_sys.h"
#include "suite/fit/fitcc_c2p_solver.h"
#include "suite/testkit/fit_test.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using PLACER = FDRGN_PERIPHERY_TO_CORE_PLACEMENT;
using SOLUTION = PLACER::SOLUTION;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;

const std::uint32_t PORT_COREOUT = cdb_vocabulary_output_port_type("COREOUT");
const std::uint32_t PORT_COREIN = cdb_vocabulary_input_port_type("COREIN");

// Transfers between brisa_t1's periphery blocks and core registers, with
// the device bundle and port maps as the post-plan step finds them.
class P2C_PLACEMENT : public fdrgn_test::RUN_TEST {
protected:
    static constexpr const char* PART = "brisa_t1";
    // Register name capturing transfer atom p's output under a requirement.
    static void p2c(DESIGN_BUILDER& b, const std::string& name, const std::string& p, const char* variable = "MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER",
                    const char* value = "3") {
        b.ff(name).connect(p, PORT_COREOUT, 0, name, CDB_IPORT_D);
        b.lcell(name + "_use").connect(name, CDB_OPORT_Q, 0, name + "_use", CDB_IPORT_DATAA);
        b.assignment(variable, value, name);
    }
    // Register name driven by a logic cell, feeding transfer atom p.
    static void c2p(DESIGN_BUILDER& b, const std::string& name, const std::string& p, const char* variable = "MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER",
                    const char* value = "3") {
        b.lcell(name + "_src").ff(name).connect(name + "_src", CDB_OPORT_COMBOUT, 0, name, CDB_IPORT_D);
        b.connect(name, CDB_OPORT_Q, 0, p, PORT_COREIN);
        if (variable != nullptr) b.assignment(variable, value, name);
    }
    void open(DESIGN_BUILDER& b) {
        open_run(b);
        fdrgn_test::load_bundle();
        A2C_INTERFACE::get_or_create_instance();
        ASSERT_TRUE(FITCC_ENV::get_env()->run_u2b2_prefit());
        m_placer = std::make_unique<PLACER>(FITCC_ENV::get_env());
        m_p2c.clear();
        m_c2p.clear();
        m_p2c_m.clear();
        m_c2p_m.clear();
        ASSERT_TRUE(m_placer->collect_targeted_paths(m_p2c, m_c2p, m_p2c_m, m_c2p_m));
    }
    const DYGR_ROUTE_INFO* info() const { return DMGR_UTILITY::get_current_device()->get_route_info(); }
    // The skip-th LAB pin, nearest first, that the search from a port node
    // reaches (P2C, forward: a direct register input) or that reaches it
    // (C2P, backward: a LAB output), as a single-chain tree.
    void add_chain(SOLUTION& solution, int port, bool p2c, int skip = 0) {
        const DYGR_ROUTE_GRAPH& g = *info()->get_route_graph(0);
        if (!p2c) g.build_fanin();
        std::map<int, int> predecessor{{port, -1}};
        std::vector<int> queue{port};
        int found = -1;
        for (std::size_t i = 0; i < queue.size() && found < 0; ++i) {
            const int n = queue[i];
            std::string name;
            if (n != port && info()->get_port_name(info()->get_global_id(0, static_cast<std::uint32_t>(n)), &name) &&
                g.get_dygr_route_element(static_cast<std::uint32_t>(n))->get_element_enum() == DEV_ELEMENT_LAB_RE &&
                (p2c ? (name.rfind("LEIME", 0) == 0 || name.rfind("LEIMF", 0) == 0) : name.rfind("LABOUT", 0) == 0) &&
                skip-- == 0) {
                found = n;
                break;
            }
            const std::uint32_t* first = p2c ? g.fanout_begin(static_cast<std::uint32_t>(n)) : g.fanin_begin(static_cast<std::uint32_t>(n));
            const std::uint32_t* last = p2c ? g.fanout_end(static_cast<std::uint32_t>(n)) : g.fanin_end(static_cast<std::uint32_t>(n));
            for (const std::uint32_t* it = first; it != last; ++it)
                if (predecessor.emplace(static_cast<int>(*it), n).second) queue.push_back(static_cast<int>(*it));
        }
        ASSERT_GE(found, 0);
        std::vector<int> path;
        for (int n = found; n >= 0; n = predecessor[n]) path.insert(path.begin(), n);
        if (!p2c) std::reverse(path.begin(), path.end());
        int parent = solution.append_root(path.front());
        for (std::size_t i = 1; i < path.size(); ++i) parent = solution.append_child(parent, path[i]);
    }
    static int leaf_of(const SOLUTION& solution, int root) {
        int n = root;
        while (solution.first_child(n) != KGL::INVALID_ID) n = solution.first_child(n);
        return n;
    }
    std::string metadata(const std::string& name, const char* key) const {
        const KSYM value = A2C_INTERFACE::get_or_create_instance()->get_atom_metadata(m_design.atom(name),
                                                                                       KSYM::use(KSYM_NS_METADATA, key));
        return value.is_null() ? "" : value.cname();
    }
    // The chain of routing elements above a node of the chip routing, up to
    // its source, as node ids.
    static std::vector<int> chain_above(const CDB_RE_ROUTING& routing, int n) {
        std::vector<int> out;
        const CDB_RE_ROUTING_VELP_SKIP skip;
        for (int p = routing.get_parent(n, skip); p >= 0; p = routing.get_parent(p, skip)) {
            const std::uint32_t value = routing.get_value(p);
            if ((value & 0x80000000u) != 0 && value != 0xFFFFFFFFu) out.push_back(static_cast<int>(value & 0x7FFFFFFFu));
        }
        return out;
    }
    void TearDown() override {
        m_placer.reset();
        fdrgn_test::RUN_TEST::TearDown();
    }

    std::unique_ptr<PLACER> m_placer;
    std::vector<std::vector<int>> m_p2c, m_c2p;
    std::vector<P2C_MATRIX> m_p2c_m, m_c2p_m;
};

// ---- placement and publication ----------------------------------------------------------------

TEST_F(P2C_PLACEMENT, ASolvedP2cChainPlacesLocksAndPublishesItsRegister) {
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard);
        SETTINGS_SCOPE mark({{"fdrgn_p2c_mark_routing_hard", hard ? "on" : "off"}});
        DESIGN_BUILDER b(PART);
        b.transfer(CDB_ATOM_KIND::EMIF_TRANSFER, "top|emif0", 0);
        p2c(b, "top|r", "top|emif0");
        open(b);
        ASSERT_EQ(1u, m_p2c.size());
        SOLUTION solution;
        add_chain(solution, m_p2c[0][0], true);
        const int leaf_node = solution.value(leaf_of(solution, solution.first_root()));
        EXPECT_EQ(1, m_placer->place_core_register_with_wirelut(solution, true));
        CDB_ATOM_NODE* reg = m_design.atom("top|r");
        const DYGR_ROUTE_ELEMENT* leaf = info()->get_route_element(info()->get_global_id(0, leaf_node));
        bool disabled = false;
        const int sub = PLACER::ff_sub_location_of_lab_input(48, leaf->get_index(), &disabled);
        const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        EXPECT_EQ(place->get_site_gid(leaf->get_x(), leaf->get_y(), sub), reg->get_location_index());
        EXPECT_EQ("LOCKED", metadata("top|r", "LOCATION_LOCK"));
        EXPECT_EQ(disabled ? "WIRELUT_DISABLE" : "WIRELUT_ENABLE", metadata("top|r", "USE_WIRELUT"));
        const KSYM mapping = A2C_INTERFACE::get_or_create_instance()->get_atom_mapping(reg->get_input_term_by_type(CDB_IPORT_D, 0));
        ASSERT_FALSE(mapping.is_null());
        EXPECT_EQ(0u, std::string(mapping.cname()).rfind("leim", 0));
        EXPECT_TRUE(m_placer->port_mapping_changed());
        EXPECT_EQ(2, m_placer->p2c_ff_status().find("top|r")->second);
        EXPECT_EQ(1u, m_placer->occupied_locations().find({leaf->get_x(), leaf->get_y()})->second.size());

        CDB_CHIP_DB_ENTRY* chip = FITCC_ENV::get_env()->get_chip_db_entry();
        CDB_RE_ROUTING& routing = *chip->get_routing();
        const std::size_t hard_before = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard().size();
        {
            CDB_RE_ROUTING_MODIFIER modifier(routing, "test");
            m_placer->publish_p2c_routing(solution, modifier, true);
        }
        CDB_ATOM_ITERM* data = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        const int sink = routing.find_sink(data, CDB_ATOM_LOGICAL_PORT(data));
        ASSERT_GE(sink, 0);
        // The solved chain, leaf first, above the register's sink.
        std::vector<int> chain;
        for (int n = solution.first_root(); n != -1; n = solution.first_child(n)) chain.insert(chain.begin(), solution.value(n));
        const std::vector<int> above = chain_above(routing, sink);
        ASSERT_GE(above.size(), chain.size());
        EXPECT_EQ(chain, std::vector<int>(above.begin(), above.begin() + static_cast<long>(chain.size())));
        const std::size_t hard_after = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard().size();
        EXPECT_EQ(hard ? hard_before + chain.size() : hard_before, hard_after);
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// The both-sides check looks for periphery atoms: a register that the
// UIB/ESRAM pass placed on a LAB before the main run is none, the transfer
// atom is one.
TEST_F(P2C_PLACEMENT, OnlyAtomsOutsideTheLabsCountAsPeripheryFanout) {
    for (const bool to_periphery : {false, true}) {
        SCOPED_TRACE(to_periphery ? "to the transfer atom" : "to a register on a LAB");
        DESIGN_BUILDER b(PART);
        b.transfer(CDB_ATOM_KIND::EMIF_TRANSFER, "top|emif0", 0);
        p2c(b, "top|r", "top|emif0");
        if (to_periphery) {
            b.connect("top|r_use", CDB_OPORT_COMBOUT, 0, "top|emif0", PORT_COREIN);
        } else {
            b.ff("top|k").connect("top|r_use", CDB_OPORT_COMBOUT, 0, "top|k", CDB_IPORT_D).place("top|k", "X3Y3N1");
        }
        open(b);
        EXPECT_EQ(to_periphery, m_placer->has_periphery_fanout(m_design.atom("top|r")));
    }
}

TEST_F(P2C_PLACEMENT, ARegisterTheLocationCheckRefusesStaysUnplacedAndItsChainIsDropped) {
    for (const bool p2c_side : {true, false}) {
        SCOPED_TRACE(p2c_side);
        DESIGN_BUILDER b(PART);
        b.transfer(CDB_ATOM_KIND::EMIF_TRANSFER, "top|emif0", 0);
        if (p2c_side)
            p2c(b, "top|r", "top|emif0");
        else
            c2p(b, "top|r", "top|emif0");
        open(b);
        SOLUTION solution;
        add_chain(solution, (p2c_side ? m_p2c : m_c2p).at(0).at(0), p2c_side);
        // A region beside the chain's LAB, given after collection.
        const int root = solution.first_root();
        const int lab = solution.value(p2c_side ? leaf_of(solution, root) : root);
        const DYGR_ROUTE_ELEMENT* e = info()->get_route_element(info()->get_global_id(0, static_cast<std::uint32_t>(lab)));
        FMAIN_LOCKED_CONSTRAINT box;
        box.source = FMAIN_SOURCE_USER_REGION;
        box.exact = false;
        box.x = box.x2 = e->get_x() + 1;
        box.y = box.y2 = e->get_y();
        FITCC_ENV::get_env()->get_design()->get_or_create_atom_location_constraint(m_design.atom("top|r")->get_id())
            ->set_locked_constraint(box);
        std::vector<CDB_ATOM_NODE*> failed;
        EXPECT_EQ(0, p2c_side ? m_placer->place_core_register_with_wirelut(solution, true)
                              : m_placer->place_core_register(solution, failed, true));
        EXPECT_TRUE(solution.empty());
        EXPECT_EQ(0u, m_design.atom("top|r")->get_location_element());
        EXPECT_EQ(p2c_side ? 0u : 1u, failed.size());
        EXPECT_EQ("", metadata("top|r", "LOCATION_LOCK"));
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// ---- location and port-name rules ------------------------------------------------------------

using P2C_RULES = suite_test::WORLD_TEST;

TEST_F(P2C_RULES, LabInputsGiveTheRegisterTheirDirectInputFeeds) {
    struct CASE {
        unsigned family;
        int index;
        int subloc;  // -1: the internal error
        bool disabled;
    };
    const CASE cases[] = {
        // Corvel and its sibling: r = 0, 1, 6, 7.
        {50, 0, 1, false},   {50, 9, 8, true},   {50, 14, 10, true},  {50, 79, 59, false},
        {15, 1, 2, true},    {15, 72, 55, false}, {50, 2, -1, false},  {50, 80, -1, false},
        // Duskar and Brisa: r = 3, 4, 0, 7.
        {48, 3, 1, true},    {48, 12, 10, true},  {28, 8, 8, false},   {28, 79, 59, false},
        {48, 1, -1, false},  {28, 83, -1, false},
        // Another family.
        {26, 0, -1, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.index));
        bool disabled = !c.disabled;
        if (c.subloc < 0) {
            EXPECT_INTERNAL_ERROR(PLACER::ff_sub_location_of_lab_input(c.family, c.index, &disabled), "subloc != -1");
            continue;
        }
        EXPECT_EQ(c.subloc, PLACER::ff_sub_location_of_lab_input(c.family, c.index, &disabled));
        EXPECT_EQ(c.disabled, disabled);
    }
}

TEST_F(P2C_RULES, LabOutputsCountFromTheFamilysOffset) {
    struct CASE {
        unsigned family;
        int index;
        int subloc;
        const char* error;
    };
    const CASE cases[] = {
        {48, 94, 1, nullptr},
        {48, 97, 5, nullptr},
        {48, 133, 59, nullptr},
        {48, 134, 0, "index >= offset && index < (offset + NUM_SUBLOCS)"},
        {48, 93, 0, "index >= offset && index < (offset + NUM_SUBLOCS)"},
        {28, 89, 1, nullptr},
        {50, 90, 1, nullptr},
        {15, 91, 2, nullptr},
        {26, 94, 0, "Unsupported family"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.index));
        if (c.error != nullptr) {
            EXPECT_INTERNAL_ERROR(PLACER::ff_sub_location_of_lab_output(c.family, c.index), c.error);
            continue;
        }
        EXPECT_EQ(c.subloc, PLACER::ff_sub_location_of_lab_output(c.family, c.index));
    }
}

TEST_F(P2C_RULES, PortNamesOfLabPins) {
    struct CASE {
        unsigned family;  // 0: a LAB output
        const char* pin;
        const char* port;  // nullptr: the internal error
        const char* error;
    };
    const char* const leim_error =
        "The given leim is not supported in P2C, only leim{a, b, e, f, e0, e1, f0, f1} are supported";
    const CASE cases[] = {
        {50, "LEIME0[3]", "leime0_", nullptr},
        {50, "LEIMF1[9]", "leimf1_", nullptr},
        {15, "LEIME1[0]", "leime1_", nullptr},
        {50, "LEIMA[2]", nullptr, leim_error},
        {48, "LEIMB[7]", "leimb", nullptr},
        {28, "LEIME[4]", "leime", nullptr},
        {28, "LEIMC[1]", nullptr, leim_error},
        {26, "LEIME[4]", nullptr, "P2C/C2P Unsupported families"},
        {0, "LABOUTT[0]", "b0leout[0]", nullptr},
        {0, "LABOUTB[5]", "b0leout[1]", nullptr},
        {0, "LABOUTT[6]", "b1leout[0]", nullptr},
        {0, "LABOUTB[19]", "b1leout[1]", nullptr},
        {0, "LABOUTT[20]", nullptr, "num < 20"},
        {0, "LEIMA[1]", nullptr, "labout.find(\"LABOUT\") != std::string::npos"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.pin);
        const auto name = [&] {
            return c.family == 0 ? PLACER::bcm_port_name_of_labout(c.pin) : PLACER::leim_port_name(c.family, c.pin);
        };
        if (c.port == nullptr) {
            EXPECT_INTERNAL_ERROR(name(), c.error);
            continue;
        }
        EXPECT_EQ(c.port, name());
    }
}

TEST_F(P2C_RULES, LcellOutputsOfLabOutputs) {
    struct CASE {
        int k, a, b;
        const char* port;
        int block, input;
    };
    const CASE cases[] = {
        {1, 4, 2, "b0leout[1]", 0, 0},
        {2, 4, 2, "b1leout[0]", 1, 0},
        {4, 4, 2, "b0leout[0]", 0, 0},
        {7, 4, 2, "b1leout[1]", 1, 0},
        {8, 4, 2, "b0leout[0]", 0, 0},
        {6, 6, 2, "b0leout[0]", 0, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.k);
        int block = -1;
        int input = -1;
        EXPECT_EQ(c.port, PLACER::lcell_labout_port_name(c.k, c.a, c.b, &block, &input));
        EXPECT_EQ(c.block, block);
        EXPECT_EQ(c.input, input);
    }
}

// ---- the run over scripted solves -------------------------------------------------------------

// Four EMIF registers under one requirement, each in an instance of its own
// (so four groups), solved by a script: per call, the connections left
// unsolved; every other one gets its chain.
class P2C_RUN : public P2C_PLACEMENT {
protected:
    struct CALL {
        std::size_t connections;
        bool tough;
    };
    void open_four() {
        DESIGN_BUILDER b(PART);
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            b.transfer(CDB_ATOM_KIND::EMIF_TRANSFER, "top|emif" + n, i);
            p2c(b, "top|u" + n + "|r", "top|emif" + n);
        }
        open(b);
        ASSERT_EQ(4u, m_p2c.size());
        for (int i = 0; i < 4; ++i) {
            const int port = m_p2c[static_cast<std::size_t>(i)][0];
            m_group.push_back(port);
            add_chain(m_chains[port], port, true, i);
        }
        suite_test::c2p_solver().solve = [this](const FITCC_C2P_PROBLEM& problem, std::vector<int>& leftovers) {
            const std::set<int> unsolved = m_script.empty() ? std::set<int>() : m_script.front();
            if (!m_script.empty()) m_script.erase(m_script.begin());
            m_calls.push_back({problem.connections.size(), problem.tough});
            SOLUTION out;
            for (const int c : problem.connections) {
                if (unsolved.count(c) != 0) {
                    leftovers.push_back(c);
                    continue;
                }
                SOLUTION one = m_chains[c];
                fdrgn_forest_sort_children(out, out.roots(), KGL::VALUE_LESS<int>(), true);
                SOLUTION::merge(out, one);
            }
            return out;
        };
    }
    // Runs the one group; its result.
    PLACER::GROUP_RESULT run(bool* ok = nullptr) {
        std::vector<std::pair<int, PLACER::GROUP_RESULT>> results;
        CDB_RE_ROUTING_MODIFIER modifier(*FITCC_ENV::get_env()->get_chip_db_entry()->get_routing(), "test");
        const bool done = m_placer->run_groups(true, {m_group}, {m_p2c_m[0]}, modifier, results);
        if (ok != nullptr) *ok = done;
        return results.empty() ? PLACER::GROUP_RESULT{} : results[0].second;
    }
    void TearDown() override {
        suite_test::c2p_solver().solve = nullptr;
        P2C_PLACEMENT::TearDown();
    }

    std::vector<int> m_group;
    std::map<int, SOLUTION> m_chains;
    std::vector<std::set<int>> m_script;
    std::vector<CALL> m_calls;
};

TEST_F(P2C_RUN, LeftoversAreRetriedLevelByLevel) {
    struct CASE {
        const char* name;
        int effort;
        std::vector<std::vector<int>> unsolved;  // per call, by register number
        std::vector<std::pair<std::size_t, bool>> calls;
        int placed;
    };
    const CASE cases[] = {
        {"no leftovers", 5, {{}}, {{4, false}}, 4},
        {"one solved by the tough set", 5, {{2}, {}, {}}, {{4, false}, {1, true}, {3, false}}, 4},
        {"effort 0 keeps nothing", 0, {{2}}, {{4, false}}, 0},
        {"the last level", 1, {{2}, {}, {}}, {{4, false}, {1, true}, {3, true}}, 4},
        // The tough set fails, the working set leaves the same one again:
        // the next level does not run.
        {"no progress", 5, {{2}, {2}, {2}}, {{4, false}, {1, true}, {4, false}}, 3},
        {"every connection a leftover", 5, {{0, 1, 2, 3}}, {{4, false}}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const int effort = g_p2c_effort_level;
        g_p2c_effort_level = c.effort;
        open_four();
        for (const auto& call : c.unsolved) {
            std::set<int> ports;
            for (const int r : call) ports.insert(m_group[static_cast<std::size_t>(r)]);
            m_script.push_back(ports);
        }
        const PLACER::GROUP_RESULT result = run();
        g_p2c_effort_level = effort;
        std::vector<std::pair<std::size_t, bool>> calls;
        for (const CALL& call : m_calls) calls.emplace_back(call.connections, call.tough);
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(c.placed, result.placed);
        EXPECT_EQ(4, result.group_size);
        m_calls.clear();
        m_script.clear();
        m_chains.clear();
        m_group.clear();
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_RUN, PartialSolutionsRefusedWarnAndArePlacedWithoutRouting) {
    SETTINGS_SCOPE refuse({{"fdrgn_disallow_partial_p2c_placement", "on"}});
    const int effort = g_p2c_effort_level;
    g_p2c_effort_level = 0;
    open_four();
    m_script.push_back({m_group[1]});
    const PLACER::GROUP_RESULT result = run();
    g_p2c_effort_level = effort;
    // Effort 0 keeps nothing of the first solve.
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(0, result.placed);
    const std::vector<std::string> warnings = suite_test::message_texts(MSG_POST_TYPE_WARNING);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(0u, warnings[0].find("Could not find solution for 4 of 4 core registers(s) constrained within 3 routing "
                                   "wire(s) from the periphery."));
}

TEST_F(P2C_RUN, BoundErrorsStopTheRunAfterTheGroupsBefore) {
    struct CASE {
        const char* variable;
        const char* value;
        const char* error;
    };
    const CASE cases[] = {
        {"MIN_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "5", "FDRGN_FDRGN_P2C_WRONG_MAX_WIRE_VALUE"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.variable);
        open_four();
        P2C_MATRIX bad = m_p2c_m[0];
        bad.min_wire = 5;
        std::vector<std::pair<int, PLACER::GROUP_RESULT>> results;
        bool ok = true;
        {
            CDB_RE_ROUTING_MODIFIER modifier(*FITCC_ENV::get_env()->get_chip_db_entry()->get_routing(), "test");
            ok = m_placer->run_groups(true, {{m_group[0]}, {m_group[1]}}, {m_p2c_m[0], bad}, modifier, results);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(1u, results.size());
        EXPECT_NE(0u, m_design.atom("top|u0|r")->get_location_element());
        EXPECT_EQ(0u, m_design.atom("top|u1|r")->get_location_element());
        EXPECT_EQ(std::vector<std::string>{c.error}, fdrgn_test::message_names().empty()
                                                          ? std::vector<std::string>{}
                                                          : std::vector<std::string>{fdrgn_test::message_names().back()});
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

}  // namespace
