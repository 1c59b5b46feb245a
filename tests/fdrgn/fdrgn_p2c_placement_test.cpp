// Placement of solved transfer registers: the location and port-name rules
// of the LAB pins per family, placement, publication, the LCELL periphery
// router, the report, the main run and the UIB/ESRAM pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/kgl_forest_sort_sys.h"
#include "suite/fit/fitcc_c2p_solver.h"
#include "suite/testkit/fit_test.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/rdb/rdb.h"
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

// The one port name a placement mapped the terminal to; null when none.
template <class TERM>
KSYM only_mapping(const TERM* term) {
    const A2C_INTERFACE::MAPPING mapping = A2C_INTERFACE::get_or_create_instance()->get_atom_mapping(term);
    EXPECT_LE(mapping.size(), 1u);
    return mapping.empty() ? KSYM() : mapping.front();
}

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
    // The run and a placer over it; with collect, the targeted paths
    // collected (the UIB/ESRAM pass runs before that collection).
    void open(DESIGN_BUILDER& b, bool collect = true) {
        open_run(b);
        fdrgn_test::load_bundle();
        A2C_INTERFACE::get_or_create_instance();
        ASSERT_TRUE(FITCC_ENV::get_env()->run_u2b2_prefit());
        new_placer(collect);
    }
    void new_placer(bool collect = true) {
        m_placer.reset();
        m_placer = std::make_unique<PLACER>(FITCC_ENV::get_env());
        m_p2c.clear();
        m_c2p.clear();
        m_p2c_m.clear();
        m_c2p_m.clear();
        if (collect) {
            ASSERT_TRUE(m_placer->collect_targeted_paths(m_p2c, m_c2p, m_p2c_m, m_c2p_m));
        }
    }
    const DYGR_ROUTE_INFO* info() const { return DMGR_UTILITY::get_current_device()->get_route_info(); }
    // The skip-th LAB pin, nearest first, that the search from a port node
    // reaches (P2C, forward: a direct register input) or that reaches it
    // (C2P, backward: a LAB output), as a single-chain tree; pins of taken
    // are passed over, and the one found is added to it.
    void add_chain(SOLUTION& solution, int port, bool p2c, int skip = 0, std::set<int>* taken = nullptr) {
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
                (taken == nullptr || taken->count(n) == 0) && skip-- == 0) {
                found = n;
                break;
            }
            const std::uint32_t* first = p2c ? g.fanout_begin(static_cast<std::uint32_t>(n)) : g.fanin_begin(static_cast<std::uint32_t>(n));
            const std::uint32_t* last = p2c ? g.fanout_end(static_cast<std::uint32_t>(n)) : g.fanin_end(static_cast<std::uint32_t>(n));
            for (const std::uint32_t* it = first; it != last; ++it)
                if (predecessor.emplace(static_cast<int>(*it), n).second) queue.push_back(static_cast<int>(*it));
        }
        ASSERT_GE(found, 0);
        if (taken != nullptr) taken->insert(found);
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
        const KSYM mapping = only_mapping(reg->get_input_term_by_type(CDB_IPORT_D, 0));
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

// An EMIF atom's data pins sit behind chains of dedicated elements, so the
// transfer's port lies at the chain's far end. Publication puts the chain
// between the net's source and the solved chain, and joins routing already
// there: the pre-routed chain of the driver (P2C) or of the receiving pin
// (C2P, hanging from the register's source).
TEST_F(P2C_PLACEMENT, PublicationJoinsThePinChains) {
    const std::uint32_t EMIF_OUT = cdb_vocabulary_output_port_type("EMIFDATAOUT");
    const std::uint32_t EMIF_IN = cdb_vocabulary_input_port_type("EMIFDATAIN");
    struct CASE {
        const char* name;
        bool p2c;
        bool prerouted;
    };
    const CASE cases[] = {
        {"P2C", true, false},
        {"P2C, the driver's chain routed", true, true},
        {"C2P, the pin's chain routed", false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b(PART);
        b.emif("top|mem");
        if (c.p2c) {
            b.ff("top|r").connect("top|mem", EMIF_OUT, 0, "top|r", CDB_IPORT_D);
            b.lcell("top|r_use").connect("top|r", CDB_OPORT_Q, 0, "top|r_use", CDB_IPORT_DATAA);
            b.assignment("MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3", "top|r");
        } else {
            b.lcell("top|r_src").ff("top|r").connect("top|r_src", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D);
            b.connect("top|r", CDB_OPORT_Q, 0, "top|mem", EMIF_IN);
            b.assignment("MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "3", "top|r");
        }
        open(b);
        ASSERT_EQ(1u, (c.p2c ? m_p2c : m_c2p).size());
        CDB_ATOM_NODE* mem = m_design.atom("top|mem");
        CDB_ATOM_NODE* reg = m_design.atom("top|r");
        CDB_ATOM_OTERM* driver = c.p2c ? mem->get_output_term_by_type(EMIF_OUT, 0) : reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        CDB_ATOM_ITERM* receiver = c.p2c ? reg->get_input_term_by_type(CDB_IPORT_D, 0) : mem->get_input_term_by_type(EMIF_IN, 0);
        const int pin = c.p2c ? m_placer->get_oterm_port_gid(mem, driver, true) : m_placer->get_iterm_port_gid(mem, receiver, false);
        ASSERT_NE(-1, pin);
        // The pin chain from the pin out to the port, as node ids.
        const FDRGN_PORT_TRANSLATION translation(FITCC_ENV::get_env());
        std::vector<int> pin_chain;
        for (const std::uint32_t g : c.p2c ? translation.walk_fanout_chain(static_cast<std::uint32_t>(pin))
                                           : translation.walk_fanin_chain(static_cast<std::uint32_t>(pin)))
            pin_chain.insert(pin_chain.begin(), static_cast<int>(info()->get_node_id(g)));
        ASSERT_GT(pin_chain.size(), 1u);
        const int port = (c.p2c ? m_p2c : m_c2p)[0][0];
        ASSERT_EQ(port, pin_chain.back());
        CDB_RE_ROUTING& routing = *FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        if (c.prerouted) {
            // The chain in the net as port translation leaves it before the
            // router joins the rest: from the source (P2C) or hanging from
            // the register's source down to the pin's sink (C2P).
            {
                CDB_RE_ROUTING_MODIFIER modifier(routing, "prerouted");
                int n = modifier.insert_source(driver);
                if (c.p2c) {
                    for (const int node : pin_chain) n = modifier.append_child(n, info()->get_global_id(0, static_cast<std::uint32_t>(node)));
                } else {
                    for (auto it = pin_chain.rbegin(); it != pin_chain.rend(); ++it)
                        n = modifier.append_child(n, info()->get_global_id(0, static_cast<std::uint32_t>(*it)));
                    modifier.insert_sink(n, receiver);
                }
            }
            new_placer();
        }
        SOLUTION solution;
        add_chain(solution, port, c.p2c);
        std::vector<CDB_ATOM_NODE*> failed;
        ASSERT_EQ(1, c.p2c ? m_placer->place_core_register_with_wirelut(solution, true)
                           : m_placer->place_core_register(solution, failed, true));
        {
            CDB_RE_ROUTING_MODIFIER modifier(routing, "test");
            m_placer->publish_p2c_routing(solution, modifier, true);
        }
        // Expected from the receiver's sink up to the source: the solved
        // chain, then (P2C) the pin chain back to the pin, or (C2P) the pin
        // chain below it.
        std::vector<int> solved;
        for (int n = solution.first_root(); n != -1; n = solution.first_child(n)) solved.push_back(solution.value(n));
        std::vector<int> expected;
        if (c.p2c) {
            expected.assign(solved.rbegin(), solved.rend());
            for (auto it = pin_chain.rbegin() + 1; it != pin_chain.rend(); ++it) expected.push_back(*it);
        } else {
            expected.assign(pin_chain.begin(), pin_chain.end() - 1);
            expected.insert(expected.end(), solved.rbegin(), solved.rend());
        }
        const int sink = routing.find_sink(receiver, CDB_ATOM_LOGICAL_PORT(receiver));
        ASSERT_GE(sink, 0);
        EXPECT_EQ(expected, chain_above(routing, sink));
        const CDB_RE_ROUTING_VELP_SKIP skip;
        int top = sink;
        while (routing.get_parent(top, skip) >= 0) top = routing.get_parent(top, skip);
        EXPECT_EQ(routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver)), top);
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// The both-sides check looks for periphery atoms: a register that the
// UIB/ESRAM pass placed on a LAB before the main run is none, nor is one the
// retimer re-created on a routing element; the transfer atom is one.
TEST_F(P2C_PLACEMENT, OnlyAtomsOutsideTheCoreCountAsPeripheryFanout) {
    enum SINK { TRANSFER_ATOM, LAB_REGISTER, ELEMENT_REGISTER };
    const struct {
        SINK sink;
        bool periphery;
    } cases[] = {{TRANSFER_ATOM, true}, {LAB_REGISTER, false}, {ELEMENT_REGISTER, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink);
        DESIGN_BUILDER b(PART);
        b.transfer(CDB_ATOM_KIND::EMIF_TRANSFER, "top|emif0", 0);
        p2c(b, "top|r", "top|emif0");
        if (c.sink == TRANSFER_ATOM) {
            b.connect("top|r_use", CDB_OPORT_COMBOUT, 0, "top|emif0", PORT_COREIN);
        } else {
            b.ff("top|k").connect("top|r_use", CDB_OPORT_COMBOUT, 0, "top|k", CDB_IPORT_D).place("top|k", "X3Y3N1");
        }
        open(b);
        if (c.sink == ELEMENT_REGISTER) {
            const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
            const DEV_GID element = DEV_ROUTE_GID_BIT | 1000u;
            CDB_ATOM_NODE* k = m_design.atom("top|k");
            k->set_mode(CDB_MODE_INTERCONNECT_REG);
            k->set_location(element, info->get_dev_element_from_gid(element));
        }
        EXPECT_EQ(c.periphery, m_placer->has_periphery_fanout(m_design.atom("top|r")));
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

// ---- the report -------------------------------------------------------------------------------

// One row per optimised transfer in the fit report, by how far it got;
// a collected but unsolved one gets none, and without targets nothing is
// made.
TEST_F(P2C_PLACEMENT, TheReportHasOneRowPerOptimisedTransfer) {
    for (const bool targets : {true, false}) {
        SCOPED_TRACE(targets ? "three targets" : "no targets");
        DESIGN_BUILDER b(PART);
        for (int i = 0; i < 3; ++i) b.transfer(CDB_ATOM_KIND::EMIF_TRANSFER, "top|emif" + std::to_string(i), i);
        if (targets) {
            p2c(b, "top|a|r", "top|emif0");
            p2c(b, "top|b|r", "top|emif1");
            c2p(b, "top|c|r", "top|emif2");
        } else {
            b.ff("top|a|r").connect("top|emif0", PORT_COREOUT, 0, "top|a|r", CDB_IPORT_D);
        }
        open(b);
        suite_test::clear_calls();
        if (targets) {
            ASSERT_EQ(2u, m_p2c.size());
            ASSERT_EQ(1u, m_c2p.size());
            // a placed and routed, b left unsolved, c placed only.
            for (const std::vector<int>& group : m_p2c) {
                if (m_placer->port_gid_to_core_ff().find(group[0])->second != m_design.atom("top|a|r")) continue;
                SOLUTION solution;
                add_chain(solution, group[0], true);
                ASSERT_EQ(1, m_placer->place_core_register_with_wirelut(solution, true));
            }
            // The nearest LAB output feeds the register site a took (the
            // block's interface wires reach the same LAB from both sides).
            SOLUTION solution;
            add_chain(solution, m_c2p[0][0], false, 1);
            std::vector<CDB_ATOM_NODE*> failed;
            ASSERT_EQ(1, m_placer->place_core_register(solution, failed, false));
        }
        m_placer->report_p2c_results();
        const std::vector<std::string> rows = suite_test::calls("FITCC_RDB_TABLE::add_netlist_modification");
        EXPECT_EQ(targets ? 1u : 0u, suite_test::calls("FITCC_RDB_TABLE::FITCC_RDB_TABLE").size());
        const RDB_OBJECT* table = m_cmp->get_rdb_report()->get_current_folder()->find("Netlist Optimizations");
        if (!targets) {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(nullptr, table);
            continue;
        }
        ASSERT_EQ(2u, rows.size());
        // The periphery atom drives P2C rows, the register C2P rows.
        EXPECT_NE(std::string::npos, rows[0].find("(top|emif0, EMIF_TRANSFER, action 13, list 11, reason 6")) << rows[0];
        EXPECT_NE(std::string::npos, rows[0].find("to top|a|r, ")) << rows[0];
        EXPECT_NE(std::string::npos, rows[1].find("(top|c|r, ")) << rows[1];
        EXPECT_NE(std::string::npos, rows[1].find("action 14, list 12, reason 6")) << rows[1];
        EXPECT_NE(std::string::npos, rows[1].find("to top|emif2, EMIF_TRANSFER")) << rows[1];
        ASSERT_NE(nullptr, table);
        ASSERT_EQ(RDB_OBJECT::TABLE, table->get_kind());
        const auto& written = static_cast<const RDB_TABLE_OBJECT*>(table)->get_rows();
        ASSERT_EQ(2u, written.size());
        EXPECT_EQ("Placed and Routed", written[0][6]);
        EXPECT_EQ("Placed but Not Routed", written[1][6]);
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
    void open_four(const char* part = PART) {
        DESIGN_BUILDER b(part);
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
    // Between the rows of a table: the next row opens its own design.
    void next_case() {
        m_calls.clear();
        m_script.clear();
        m_chains.clear();
        m_group.clear();
        m_placer.reset();
        fdrgn_shutdown_fitter();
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
        next_case();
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

// A group left with one unsolved connection: refused partial solutions are
// placed without routing, and only without slack estimation (which makes
// refusal the default) does the user hear of it.
TEST_F(P2C_RUN, PartialSolutionsWithAndWithoutSlackEstimation) {
    struct CASE {
        const char* name;
        const char* part;  // slack estimation runs on Corvel parts only
        const char* estimation;
        const char* disallow;  // nullptr: the default
        bool warned;
        int status;
    };
    // Wire groups routed, so that placing without routing shows.
    SETTINGS_SCOPE routed({{"fdrgn_p2c_publish_routing_for_wire_based", "on"}});
    const CASE cases[] = {
        {"estimation off, partial allowed by default", "brisa_t1", "off", nullptr, false, 2},
        {"estimation off, partial refused", "brisa_t1", "off", "on", true, 1},
        {"estimation on, partial refused by default", "corvel_s1", "on", nullptr, false, 1},
        {"estimation on, partial allowed", "corvel_s1", "on", "off", false, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SETTINGS_SCOPE estimation({{"fdrgn_p2c_perform_slack_estimation", c.estimation}});
        std::unique_ptr<SETTINGS_SCOPE> disallow;
        if (c.disallow != nullptr)
            disallow = std::make_unique<SETTINGS_SCOPE>(
                std::initializer_list<std::pair<std::string, std::string>>{{"fdrgn_disallow_partial_p2c_placement", c.disallow}});
        open_four(c.part);
        ASSERT_EQ(std::string(c.estimation) == "on", m_placer->slack_estimation_decided());
        const std::size_t warnings = suite_test::message_texts(MSG_POST_TYPE_WARNING).size();
        // The tough set fails and the working set leaves the same one.
        m_script = {{m_group[2]}, {m_group[2]}, {m_group[2]}};
        const PLACER::GROUP_RESULT result = run();
        EXPECT_EQ(3, result.placed);
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(warnings + (c.warned ? 1u : 0u), suite_test::message_texts(MSG_POST_TYPE_WARNING).size());
        // Registers placed without routing keep their default data input.
        const KSYM mapping = only_mapping(
            m_design.atom("top|u0|r")->get_input_term_by_type(CDB_IPORT_D, 0));
        EXPECT_EQ(c.status == 2, !mapping.is_null());
        next_case();
    }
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


// ---- the LCELL periphery router ---------------------------------------------------------------

// Wire LUTs with LCELL_PERIPHERY_ROUTER driving brisa_t1's UIB inputs.
class P2C_LCELL : public P2C_PLACEMENT {
protected:
    // Wire LUT name driving the UIB input of transfer site `site`; with
    // dataf_only its only input is DATAF.
    static void relay(DESIGN_BUILDER& b, const std::string& name, int site, bool dataf_only = false) {
        const std::string uib = name + "_uib";
        b.transfer(CDB_ATOM_KIND::UIB_TRANSFER, uib, site);
        if (dataf_only)
            b.bare_atom(CDB_ATOM_KIND::WIRE_LUT, name, {CDB_IPORT_DATAF}, {CDB_OPORT_COMBOUT});
        else
            b.atom(CDB_ATOM_KIND::WIRE_LUT, name);
        b.connect(name, CDB_OPORT_COMBOUT, 0, uib, PORT_COREIN);
        b.assignment("LCELL_PERIPHERY_ROUTER", "2", name);
    }
    CDB_ATOM_ITERM* uib_input(const std::string& relay_name) const {
        return m_design.atom(relay_name + "_uib")->get_input_term_by_type(PORT_COREIN, 0);
    }
    int port_gid(const std::string& relay_name) const {
        return m_placer->get_iterm_port_gid(m_design.atom(relay_name + "_uib"), uib_input(relay_name), false);
    }
    // (x, y) of a placed atom.
    std::pair<int, int> xy(const std::string& name) const {
        const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        const std::uint32_t gid = m_design.atom(name)->get_location_index();
        return {place->get_x(gid), place->get_y(gid)};
    }
    // The routing elements from the relay's source down to the UIB input's
    // sink, as gids; empty when the sink is not below that source.
    std::vector<std::uint32_t> route_of(const std::string& relay_name) const {
        const CDB_RE_ROUTING& routing = *FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        CDB_ATOM_ITERM* in = uib_input(relay_name);
        const int sink = routing.find_sink(in, CDB_ATOM_LOGICAL_PORT(in));
        if (sink < 0) return {};
        std::vector<std::uint32_t> out;
        const CDB_RE_ROUTING_VELP_SKIP skip;
        int top = sink;
        for (int p = routing.get_parent(sink, skip); p >= 0; p = routing.get_parent(p, skip)) {
            top = p;
            const std::uint32_t value = routing.get_value(p);
            if ((value & 0x80000000u) != 0 && value != 0xFFFFFFFFu)
                out.insert(out.begin(), info()->get_global_id(0, value & 0x7FFFFFFFu));
        }
        CDB_ATOM_OTERM* source = m_design.atom(relay_name)->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        if (routing.find_source_node(source, CDB_ATOM_LOGICAL_PORT(source)) != top) return {};
        return out;
    }
    // The LAB outputs whose fan-out reaches the gid, nearest first, and the
    // gids on the way.
    std::vector<std::uint32_t> lab_outputs_reaching(std::uint32_t gid, std::set<std::uint32_t>* cone = nullptr) const {
        std::vector<std::uint32_t> out;
        std::set<std::uint32_t> seen{gid};
        std::vector<std::uint32_t> queue{gid};
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const DYGR_ROUTE_ELEMENT* e = info()->get_route_element(queue[i]);
            if (e != nullptr && e->get_element_enum() == DEV_ELEMENT_LAB_RE && e->get_index() >= 94 && e->get_index() < 134)
                out.push_back(queue[i]);
            for (auto it = info()->begin_fanin_gids(queue[i]); it != info()->end_fanin_gids(queue[i]); ++it) {
                const std::uint32_t next = info()->get_global_id(0, it.neighbour());
                if (seen.insert(next).second) queue.push_back(next);
            }
        }
        if (cone != nullptr) *cone = seen;
        return out;
    }
};

// Each wire LUT goes to the first usable LAB output of a search outwards
// from its UIB input: placed and locked on the LAB, its output mapped to the
// LAB output the route starts at, routed to the input over gids no other
// route takes; a LAB already taken or excluded is passed over.
TEST_F(P2C_LCELL, EachWireLutGoesToTheNearestUsableLab) {
    struct CASE {
        const char* name;
        int relays;
        bool exclude_first_lab;  // of the one-relay run
    };
    const CASE cases[] = {
        {"one wire LUT", 1, false},
        {"two wire LUTs", 2, false},
        {"four wire LUTs", 4, false},
        {"the nearest LAB excluded", 1, true},
    };
    std::uint32_t first_cell = DEV_ILLEGAL_GLOBAL_ID;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SETTINGS_SCOPE> excluded;
        if (c.exclude_first_lab)
            excluded = std::make_unique<SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{
                {"suite_blacklist_gids", std::to_string(first_cell)}});
        DESIGN_BUILDER b(PART);
        for (int i = 0; i < c.relays; ++i) relay(b, "top|w" + std::to_string(i), i);
        open(b);
        ASSERT_TRUE(m_placer->route_c2p_lcells());
        std::set<std::pair<int, int>> labs;
        std::set<std::uint32_t> gids;
        for (int i = 0; i < c.relays; ++i) {
            const std::string w = "top|w" + std::to_string(i);
            CDB_ATOM_NODE* lcell = m_design.atom(w);
            ASSERT_NE(0u, lcell->get_location_element());
            const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
            const std::pair<int, int> at = xy(w);
            EXPECT_EQ(place->get_block_at(at.first, at.second), lcell->get_location_index());
            labs.insert(at);
            EXPECT_EQ("LOCKED", metadata(w, "LOCATION_LOCK"));
            const std::vector<std::uint32_t> route = route_of(w);
            ASSERT_FALSE(route.empty());
            // The route starts at a LAB output of the cell's LAB and ends at
            // the UIB input's port.
            const DYGR_ROUTE_ELEMENT* start = info()->get_route_element(route.front());
            EXPECT_EQ(at, std::make_pair(start->get_x(), start->get_y()));
            EXPECT_EQ(static_cast<std::uint32_t>(port_gid(w)), route.back());
            int block = -1;
            int input = -1;
            const KSYM mapping = only_mapping(
                lcell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
            ASSERT_FALSE(mapping.is_null());
            EXPECT_EQ(PLACER::lcell_labout_port_name(start->get_index() - 94, 4, 2, &block, &input), mapping.cname());
            for (const std::uint32_t g : route) {
                EXPECT_TRUE(gids.insert(g).second) << "gid " << g << " on two routes";
                EXPECT_EQ(1u, m_placer->taken_gids().count(static_cast<int>(g)));
            }
            EXPECT_EQ(1u, m_placer->occupied_locations().find(at)->second.size());
        }
        EXPECT_EQ(static_cast<std::size_t>(c.relays), labs.size());
        const std::uint32_t cell = m_design.atom("top|w0")->get_location_index();
        if (c.exclude_first_lab)
            EXPECT_NE(first_cell, cell);
        else if (c.relays == 1)
            first_cell = cell;
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// A LAB output k of a LAB serves through the LCELL output port of its
// block; block 1 is refused to a wire LUT whose input j is DATAF; a LAB
// already holding a placed atom is refused.
TEST_F(P2C_LCELL, LabOutputsAreRefusedByBlockInputAndOccupancy) {
    struct CASE {
        int k;
        bool dataf_only;
        bool occupied;
        const char* port;  // nullptr: refused
    };
    const CASE cases[] = {
        {1, false, false, "b0leout[1]"}, {2, false, false, "b1leout[0]"}, {4, false, false, "b0leout[0]"},
        {1, true, false, "b0leout[1]"},  {2, true, false, nullptr},       {4, true, false, "b0leout[0]"},
        {1, false, true, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << (c.dataf_only ? ", DATAF only" : "")
                                        << (c.occupied ? ", occupied" : ""));
        DESIGN_BUILDER b(PART);
        relay(b, "top|w", 0, c.dataf_only);
        relay(b, "top|v", 1);
        open(b);
        const int port = port_gid("top|w");
        ASSERT_NE(-1, port);
        // A LAB whose output k reaches the port; the output's gid.
        std::map<std::pair<int, int>, std::map<int, std::uint32_t>> outputs;
        for (const std::uint32_t g : lab_outputs_reaching(static_cast<std::uint32_t>(port))) {
            const DYGR_ROUTE_ELEMENT* e = info()->get_route_element(g);
            outputs[{e->get_x(), e->get_y()}].emplace(e->get_index() - 94, g);
        }
        std::uint32_t element = DEV_ILLEGAL_GLOBAL_ID;
        std::uint32_t other = DEV_ILLEGAL_GLOBAL_ID;
        for (const auto& lab : outputs) {
            const auto k = lab.second.find(c.k);
            const auto k_other = lab.second.find(c.k == 1 ? 4 : 1);
            if (k == lab.second.end() || k_other == lab.second.end()) continue;
            element = k->second;
            other = k_other->second;
            break;
        }
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, element);
        // Occupied: w takes another output of the LAB first, v asks for it.
        const std::string tried = c.occupied ? "top|v" : "top|w";
        bool placed = false;
        {
            CDB_RE_ROUTING_MODIFIER modifier(*FITCC_ENV::get_env()->get_chip_db_entry()->get_routing(), "test");
            if (c.occupied) {
                ASSERT_TRUE(m_placer->route_wirelut_to_lab(m_design.atom("top|w"), static_cast<int>(other), port,
                                                           uib_input("top|w"), modifier, nullptr));
            }
            placed = m_placer->route_wirelut_to_lab(m_design.atom(tried), static_cast<int>(element), port_gid(tried),
                                                    uib_input(tried), modifier, nullptr);
        }
        EXPECT_EQ(c.port != nullptr, placed);
        const KSYM mapping = only_mapping(
            m_design.atom(tried)->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
        if (c.port != nullptr) {
            ASSERT_FALSE(mapping.is_null());
            EXPECT_STREQ(c.port, mapping.cname());
            EXPECT_FALSE(route_of(tried).empty());
        } else {
            EXPECT_EQ(0u, m_design.atom(tried)->get_location_element());
            EXPECT_TRUE(mapping.is_null());
        }
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// The search for a later wire LUT does not pass through an earlier one's
// route: w1's UIB input is left reachable only through a wire of w0's route
// (everything else around it excluded), so w1 is not served, visibly,
// instead of being handed a LAB output no free route leads from. The
// block's interface wires, which take a LAB output straight to the port,
// are excluded first, so that w0's route has a wire in its middle.
TEST_F(P2C_LCELL, ALaterSearchDoesNotCrossAnEarlierRoute) {
    std::vector<std::uint32_t> first_route;
    std::string excluded;
    std::uint32_t shared = 0;
    for (int attempt = 0; attempt < 64 && first_route.size() <= 3u; ++attempt) {
        SETTINGS_SCOPE direct({{"suite_blacklist_gids", excluded}});
        DESIGN_BUILDER b(PART);
        relay(b, "top|w0", 0);
        relay(b, "top|w1", 1);
        open(b);
        ASSERT_TRUE(m_placer->route_c2p_lcells());
        first_route = route_of("top|w0");
        if (first_route.size() == 3u)
            excluded += (excluded.empty() ? "" : ",") + std::to_string(first_route[1]);
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
    ASSERT_GT(first_route.size(), 3u);
    {
        SETTINGS_SCOPE direct({{"suite_blacklist_gids", excluded}});
        DESIGN_BUILDER b(PART);
        relay(b, "top|w0", 0);
        relay(b, "top|w1", 1);
        open(b);
        ASSERT_TRUE(m_placer->route_c2p_lcells());
        ASSERT_EQ(first_route, route_of("top|w0"));
        const std::set<std::uint32_t> on_route(first_route.begin(), first_route.end());
        const auto fanin = [&](std::uint32_t g) {
            std::vector<std::uint32_t> out;
            for (auto it = info()->begin_fanin_gids(g); it != info()->end_fanin_gids(g); ++it)
                out.push_back(info()->get_global_id(0, it.neighbour()));
            return out;
        };
        // The nearest wire of w0's route (not its ends) that reaches w1's
        // port, and the wires on the way, nearest to the port first.
        const std::uint32_t port = static_cast<std::uint32_t>(port_gid("top|w1"));
        std::map<std::uint32_t, std::uint32_t> next{{port, 0}};
        std::vector<std::uint32_t> queue{port};
        std::uint32_t last = 0;
        for (std::size_t i = 0; i < queue.size() && shared == 0; ++i)
            for (const std::uint32_t f : fanin(queue[i])) {
                if (on_route.count(f) != 0) {
                    if (shared == 0 && f != first_route.front() && f != first_route.back()) {
                        shared = f;
                        last = queue[i];
                    }
                    continue;
                }
                if (next.emplace(f, queue[i]).second) queue.push_back(f);
            }
        ASSERT_NE(0u, shared);
        std::vector<std::uint32_t> path;  // from the port out to shared
        for (std::uint32_t n = last; n != 0; n = next[n]) path.insert(path.begin(), n);
        path.push_back(shared);
        const std::set<std::uint32_t> kept(path.begin(), path.end());
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            for (const std::uint32_t f : fanin(path[i]))
                if (kept.count(f) == 0 && on_route.count(f) == 0)
                    excluded += (excluded.empty() ? "" : ",") + std::to_string(f);
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
    SETTINGS_SCOPE cut_off({{"suite_blacklist_gids", excluded}});
    DESIGN_BUILDER b(PART);
    relay(b, "top|w0", 0);
    relay(b, "top|w1", 1);
    open(b);
    EXPECT_FALSE(m_placer->route_c2p_lcells());
    const std::vector<std::uint32_t> route = route_of("top|w0");
    ASSERT_NE(route.end(), std::find(route.begin(), route.end(), shared));
    EXPECT_EQ(0u, m_design.atom("top|w1")->get_location_element());
    EXPECT_TRUE(route_of("top|w1").empty());
    const std::vector<std::string> names = fdrgn_test::message_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ("FDRGN_FDRGN_P2C_C2P_PERIPHERY_PLACEMENT_FAILED", names.back());
}

// A wire LUT driving an EMIF data input whose pin chain is already routed
// from the wire LUT's source: its route joins that chain.
TEST_F(P2C_LCELL, AWireLutJoinsThePinChainRoutedFromItsSource) {
    const std::uint32_t EMIF_IN = cdb_vocabulary_input_port_type("EMIFDATAIN");
    DESIGN_BUILDER b(PART);
    b.emif("top|mem").atom(CDB_ATOM_KIND::WIRE_LUT, "top|w");
    b.connect("top|w", CDB_OPORT_COMBOUT, 0, "top|mem", EMIF_IN);
    b.assignment("LCELL_PERIPHERY_ROUTER", "2", "top|w");
    open(b);
    CDB_ATOM_NODE* mem = m_design.atom("top|mem");
    CDB_ATOM_ITERM* in = mem->get_input_term_by_type(EMIF_IN, 0);
    CDB_ATOM_OTERM* out = m_design.atom("top|w")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
    const int pin = m_placer->get_iterm_port_gid(mem, in, false);
    ASSERT_NE(-1, pin);
    const FDRGN_PORT_TRANSLATION translation(FITCC_ENV::get_env());
    const std::list<std::uint32_t> chain = translation.walk_fanin_chain(static_cast<std::uint32_t>(pin));
    ASSERT_GT(chain.size(), 1u);
    CDB_RE_ROUTING& routing = *FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    {
        CDB_RE_ROUTING_MODIFIER modifier(routing, "prerouted");
        int n = modifier.insert_source(out);
        for (const std::uint32_t g : chain) n = modifier.append_child(n, g);
        modifier.insert_sink(n, in);
    }
    new_placer();
    ASSERT_TRUE(m_placer->route_c2p_lcells());
    EXPECT_NE(0u, m_design.atom("top|w")->get_location_element());
    // From the sink up: the pin chain, then the new route from a LAB output.
    const int sink = routing.find_sink(in, CDB_ATOM_LOGICAL_PORT(in));
    ASSERT_GE(sink, 0);
    std::vector<std::uint32_t> above;
    const CDB_RE_ROUTING_VELP_SKIP skip;
    int top = sink;
    for (int p = routing.get_parent(sink, skip); p >= 0; p = routing.get_parent(p, skip)) {
        top = p;
        if ((routing.get_value(p) & 0x80000000u) != 0 && routing.get_value(p) != 0xFFFFFFFFu) above.push_back(routing.get_value(p));
    }
    EXPECT_EQ(routing.find_source_node(out, CDB_ATOM_LOGICAL_PORT(out)), top);
    ASSERT_GT(above.size(), chain.size());
    EXPECT_EQ(std::vector<std::uint32_t>(chain.rbegin(), chain.rend()),
              std::vector<std::uint32_t>(above.begin(), above.begin() + static_cast<long>(chain.size())));
    const DYGR_ROUTE_ELEMENT* start = info()->get_route_element(above.back());
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(DEV_ELEMENT_LAB_RE, start->get_element_enum());
}

// A wire LUT whose UIB input no LAB output reaches fails the UIB/ESRAM pass
// with the error naming it, and stays unplaced.
TEST_F(P2C_LCELL, AWireLutNoLabOutputReachesFailsThePass) {
    std::string excluded;
    {
        DESIGN_BUILDER b(PART);
        relay(b, "top|w", 0);
        open(b);
        const std::uint32_t port = static_cast<std::uint32_t>(port_gid("top|w"));
        for (auto it = info()->begin_fanin_gids(port); it != info()->end_fanin_gids(port); ++it)
            excluded += (excluded.empty() ? "" : ",") + std::to_string(info()->get_global_id(0, it.neighbour()));
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
    ASSERT_FALSE(excluded.empty());
    SETTINGS_SCOPE cut_off({{"suite_blacklist_gids", excluded}});
    DESIGN_BUILDER b(PART);
    relay(b, "top|w", 0);
    open(b);
    EXPECT_FALSE(m_placer->run_uib_esram_c2p());
    EXPECT_EQ(0u, m_design.atom("top|w")->get_location_element());
    std::vector<suite_test::MESSAGE> errors;
    for (const suite_test::MESSAGE& m : suite_test::messages())
        if (m.kind == MSG_POST_TYPE_ERROR) errors.push_back(m);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("FDRGN_FDRGN_P2C_C2P_PERIPHERY_PLACEMENT_FAILED", errors[0].name);
    EXPECT_EQ(0u, errors[0].text.find("Could not place and route 1 atom(s)"));
    ASSERT_EQ(1u, errors[0].subs.size());
    EXPECT_EQ("top|w", errors[0].subs[0].text);
}


// ---- the UIB/ESRAM pass ----------------------------------------------------------------------

// Registers under the UIB/ESRAM transfer option feeding brisa_t1's UIB
// inputs, then its ESRAM inputs, solved by a script: per call, the
// registers left unsolved; every other one gets a chain from a LAB output
// of its own.
class P2C_UIB : public P2C_PLACEMENT {
protected:
    struct CALL {
        std::size_t connections;
        int max_wire;
        bool operator==(const CALL& o) const { return connections == o.connections && max_wire == o.max_wire; }
    };
    // n registers top|r<i>; those from second_clock on are clocked by clk2.
    static void registers(DESIGN_BUILDER& b, int n, int second_clock = 100) {
        b.io_in("top|clk").io_in("top|clk2");
        for (int i = 0; i < n; ++i) {
            const std::string t = (i < 4 ? "top|uib" : "top|esram") + std::to_string(i % 4);
            b.transfer(i < 4 ? CDB_ATOM_KIND::UIB_TRANSFER : CDB_ATOM_KIND::ESRAM_TRANSFER, t, i % 4);
            const std::string r = "top|r" + std::to_string(i);
            c2p(b, r, t, nullptr);
            b.connect(i >= second_clock ? "top|clk2~input" : "top|clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK);
            b.assignment("UIB_ESRAM_CORE_PERIPHERY_TRANSFER", "2", r);
        }
    }
    void script_solver() {
        suite_test::c2p_solver().solve = [this](const FITCC_C2P_PROBLEM& problem, std::vector<int>& leftovers) {
            const std::set<std::string> unsolved = m_script.empty() ? std::set<std::string>() : m_script.front();
            if (!m_script.empty()) m_script.erase(m_script.begin());
            m_calls.push_back({problem.connections.size(), problem.max_wire});
            SOLUTION out;
            for (const int c : problem.connections) {
                const auto reg = problem.port_to_ff->find(c);
                if (reg != problem.port_to_ff->end() && unsolved.count(reg->second->get_string_hpath()) != 0) {
                    leftovers.push_back(c);
                    continue;
                }
                if (m_chains.find(c) == m_chains.end()) add_chain(m_chains[c], c, false, 0, &m_lab_outputs);
                SOLUTION one = m_chains[c];
                fdrgn_forest_sort_children(out, out.roots(), KGL::VALUE_LESS<int>(), true);
                SOLUTION::merge(out, one);
            }
            return out;
        };
    }
    // Whether the register sits at the flip-flop its chain's LAB output
    // implies, locked, with its chain in the chip routing.
    void expect_placed(const std::string& name) const {
        SCOPED_TRACE(name);
        CDB_ATOM_NODE* reg = m_design.atom(name);
        const SOLUTION* chain = nullptr;
        for (const auto& entry : m_chains)
            if (m_placer->port_gid_to_core_ff().find(entry.first)->second == reg) chain = &entry.second;
        ASSERT_NE(nullptr, chain);
        const DYGR_ROUTE_ELEMENT* root =
            info()->get_route_element(info()->get_global_id(0, static_cast<std::uint32_t>(chain->value(chain->first_root()))));
        const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        EXPECT_EQ(place->get_site_gid(root->get_x(), root->get_y(), PLACER::ff_sub_location_of_lab_output(48, root->get_index())),
                  reg->get_location_index());
        EXPECT_EQ("LOCKED", metadata(name, "LOCATION_LOCK"));
        EXPECT_EQ(2, m_placer->c2p_ff_status().find(name)->second);
        const auto& hard = FITCC_ENV::get_env()->get_chip_db_entry()->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        for (int n = chain->first_root(); n != KGL::INVALID_ID; n = chain->first_child(n))
            EXPECT_TRUE(hard.find(chain->value(n)) != hard.end()) << chain->value(n);
    }
    static int repopulations_so_far() {
        int count = 0;
        for (const suite::PROFILE_SCOPE& scope : suite_test::profile_scopes())
            count += scope.name == "dedicated_repopulate_uib_esram_c2p_core_atoms" ? 1 : 0;
        return count;
    }
    static std::vector<suite_test::MESSAGE> errors() {
        std::vector<suite_test::MESSAGE> out;
        for (const suite_test::MESSAGE& m : suite_test::messages())
            if (m.kind == MSG_POST_TYPE_ERROR) out.push_back(m);
        return out;
    }
    void reset() {
        m_calls.clear();
        m_script.clear();
        m_chains.clear();
        m_lab_outputs.clear();
        m_placer.reset();
        fdrgn_shutdown_fitter();
    }
    void TearDown() override {
        suite_test::c2p_solver().solve = nullptr;
        P2C_PLACEMENT::TearDown();
    }

    std::vector<std::set<std::string>> m_script;
    std::vector<CALL> m_calls;
    std::map<int, SOLUTION> m_chains;
    std::set<int> m_lab_outputs;
};

// Registers the pass does not take: nothing is solved, no retiming runs,
// and the pass succeeds.
TEST_F(P2C_UIB, RegistersThatDoNotQualifyAreLeftAlone) {
    struct CASE {
        const char* name;
        void (*form)(DESIGN_BUILDER& b);
    };
    const CASE cases[] = {
        {"without the option",
         [](DESIGN_BUILDER& b) {
             b.io_in("top|clk").transfer(CDB_ATOM_KIND::UIB_TRANSFER, "top|uib0", 0);
             c2p(b, "top|r0", "top|uib0", nullptr);
             b.connect("top|clk~input", CDB_OPORT_O, 0, "top|r0", CDB_IPORT_CLK);
         }},
        {"two fan-outs",
         [](DESIGN_BUILDER& b) {
             registers(b, 1);
             b.lcell("top|also").connect("top|r0", CDB_OPORT_Q, 0, "top|also", CDB_IPORT_DATAA);
         }},
        {"feeding the core",
         [](DESIGN_BUILDER& b) {
             b.io_in("top|clk").lcell("top|src").ff("top|r0").lcell("top|use");
             b.connect("top|src", CDB_OPORT_COMBOUT, 0, "top|r0", CDB_IPORT_D)
                 .connect("top|r0", CDB_OPORT_Q, 0, "top|use", CDB_IPORT_DATAA)
                 .connect("top|clk~input", CDB_OPORT_O, 0, "top|r0", CDB_IPORT_CLK);
             b.assignment("UIB_ESRAM_CORE_PERIPHERY_TRANSFER", "2", "top|r0");
         }},
        {"under a locked wire requirement",
         [](DESIGN_BUILDER& b) {
             registers(b, 1);
             b.assignment("LOCKED_MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "2", "top|r0");
         }},
        {"without a clock",
         [](DESIGN_BUILDER& b) {
             b.transfer(CDB_ATOM_KIND::UIB_TRANSFER, "top|uib0", 0);
             c2p(b, "top|r0", "top|uib0", nullptr);
             b.assignment("UIB_ESRAM_CORE_PERIPHERY_TRANSFER", "2", "top|r0");
         }},
        {"with a clear in use",
         [](DESIGN_BUILDER& b) {
             registers(b, 1);
             b.io_in("top|rst").connect("top|rst~input", CDB_OPORT_O, 0, "top|r0", CDB_IPORT_CLRN);
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b(PART);
        c.form(b);
        open(b, false);
        script_solver();
        suite_test::clear_calls();
        EXPECT_TRUE(m_placer->run_uib_esram_c2p());
        EXPECT_TRUE(m_calls.empty());
        EXPECT_TRUE(m_placer->c2p_targets().empty());
        EXPECT_EQ(0u, m_design.atom("top|r0")->get_location_element());
        EXPECT_EQ("", metadata("top|r0", "P2C_VELP"));
        EXPECT_TRUE(suite_test::calls("FITCC_ENV::run_u2b2").empty());
        reset();
    }
}

// A port already taken by a register is not given to another: a second
// collection over the same registers adds nothing.
TEST_F(P2C_UIB, APortTakenBeforeIsNotTakenAgain) {
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_p2c_placement", "on"}});
    DESIGN_BUILDER b(PART);
    registers(b, 2);
    open(b, false);
    PLACER::CLOCK_DOMAINS first;
    ASSERT_TRUE(m_placer->collect_uib_esram_c2p_targets(first));
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(2u, first.begin()->second.size());
    PLACER::CLOCK_DOMAINS second;
    ASSERT_TRUE(m_placer->collect_uib_esram_c2p_targets(second));
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(2u, m_placer->c2p_targets().size());
    EXPECT_EQ(2u, m_placer->port_gid_to_core_ff().size());
    EXPECT_EQ(2, fdrgn_test::count_fdrgn_debug(
                     "this top level port id has been visted before, we can't handle 1-to-many c2p connections"));
}

// Per clock domain: one solve within one wire; when it leaves connections,
// the solved ones again within one wire and the leftovers within three,
// merged and placed. What those two solves leave fails the pass, named in
// the error; a successful pass hands its registers to the retimer unless
// the setting says otherwise.
TEST_F(P2C_UIB, ClockDomainsAreSolvedWithinOneWireThenThree) {
    struct CASE {
        const char* name;
        int second_clock;
        std::vector<std::set<std::string>> unsolved;
        std::vector<CALL> calls;
        std::vector<std::string> failed;
        bool retimer;
    };
    const CASE cases[] = {
        {"all within one wire", 100, {{}}, {{5, 1}}, {}, true},
        {"the retimer setting off", 100, {{}}, {{5, 1}}, {}, false},
        {"two clock domains", 3, {{}, {}}, {{3, 1}, {2, 1}}, {}, false},
        {"one leftover of five", 100, {{"top|r2"}, {}, {}}, {{5, 1}, {4, 1}, {1, 3}}, {}, false},
        {"a leftover of the retry", 100, {{"top|r2"}, {"top|r0"}, {}}, {{5, 1}, {4, 1}, {1, 3}}, {"top|r0"}, false},
        {"a leftover within three wires", 100, {{"top|r2"}, {}, {"top|r2"}}, {{5, 1}, {4, 1}, {1, 3}}, {"top|r2"}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SETTINGS_SCOPE retimer({{"rtm_post_plan_uib_esram_c2p_retimer", c.retimer ? "on" : "off"}});
        DESIGN_BUILDER b(PART);
        registers(b, 5, c.second_clock);
        open(b, false);
        script_solver();
        m_script = c.unsolved;
        suite_test::clear_calls();
        const std::size_t errors_before = errors().size();
        const int repopulations = repopulations_so_far();
        EXPECT_EQ(c.failed.empty(), m_placer->run_uib_esram_c2p());
        EXPECT_EQ(c.calls, m_calls);
        // The retimer's repopulation takes the placed registers over.
        for (int i = 0; i < 5 && !c.retimer; ++i) {
            const std::string r = "top|r" + std::to_string(i);
            EXPECT_EQ("UIB_ESRAM_C2P_ORIG", metadata(r, "P2C_VELP"));
            if (std::find(c.failed.begin(), c.failed.end(), r) == c.failed.end())
                expect_placed(r);
            else
                EXPECT_EQ(0u, m_design.atom(r)->get_location_element()) << r;
        }
        const std::vector<suite_test::MESSAGE> posted = errors();
        if (c.failed.empty()) {
            EXPECT_EQ(errors_before, posted.size());
        } else {
            ASSERT_EQ(errors_before + 1, posted.size());
            EXPECT_EQ("FDRGN_FDRGN_P2C_C2P_PERIPHERY_PLACEMENT_FAILED", posted.back().name);
            std::vector<std::string> named;
            for (const suite_test::MESSAGE& sub : posted.back().subs) named.push_back(sub.text);
            EXPECT_EQ(c.failed, named);
        }
        EXPECT_EQ(c.retimer ? 1u : 0u, suite_test::calls("FITCC_ENV::run_u2b2").size());
        EXPECT_EQ(repopulations + (c.retimer ? 1 : 0), repopulations_so_far());
        reset();
    }
}

// After the pass the retimer re-creates the registers. A block's inputs
// share the interconnect register closest to them: the block's first
// register goes there, marked for the final check, which finds it; the
// others stay core registers where the pass placed them, unmarked. An
// element whose pulse mux clocks a LAB holding a register of another clock
// is refused too (the ESRAM registers on clk2 sit in LAB (3, 1) here).
TEST_F(P2C_UIB, TheRetimerPutsEachBlocksFirstRegisterInTheClosestInterconnectRegister) {
    struct CASE {
        const char* name;
        int second_clock;
        std::set<int> on_elements;
        const char* refusal;
    };
    const CASE cases[] = {
        {"one clock", 100, {0, 4}, " is taken"},
        {"the ESRAM registers on a second clock", 4, {}, " carries another clock"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b(PART);
        registers(b, 6, c.second_clock);
        open(b, false);
        script_solver();
        suite_test::clear_calls();
        EXPECT_TRUE(m_placer->run_uib_esram_c2p());
        const auto created = [&](int i) -> CDB_ATOM_NODE* {
            const std::string name = "top|r" + std::to_string(i) + "~uib_esram_c2p_core";
            for (CDB_ATOM_NODE* a : FITCC_ENV::get_env()->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
                if (a->get_string_hpath() == name) return a;
            return nullptr;
        };
        const KSYM key = KSYM::use(KSYM_NS_METADATA, "P2C_VELP");
        const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        const std::vector<std::string> lines = suite_test::debug_lines("SUITE");
        bool esram_in_lab = false;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            CDB_ATOM_NODE* core = created(i);
            ASSERT_NE(nullptr, core);
            const KSYM mark = A2C_INTERFACE::get_or_create_instance()->get_atom_metadata(core, key);
            const bool element = c.on_elements.count(i) != 0;
            EXPECT_EQ(element ? CDB_MODE_INTERCONNECT_REG : CDB_MODE_FF, core->get_mode());
            EXPECT_EQ(element, info()->is_velp_capable(core->get_location_index()));
            EXPECT_EQ(element ? "UIB_ESRAM_C2P" : "", std::string(mark.is_null() ? "" : mark.cname()));
            if (element) continue;
            EXPECT_EQ(DEV_ELEMENT_FF, core->get_location_element());
            const std::string r = "top|r" + std::to_string(i);
            EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                          return l.rfind("repopulate_uib_esram_c2p_core_atoms: " + r + " stays in the core: ", 0) == 0 &&
                                 l.find(c.refusal) != std::string::npos;
                      }));
            const DEV_GID site = core->get_location_index();
            esram_in_lab |= i >= 4 && place->get_x(site) == 3 && place->get_y(site) == 1;
        }
        EXPECT_TRUE(esram_in_lab || c.second_clock > 5);
        EXPECT_TRUE(FDRGN_EXPERT::get().check_final_p2c2p_velps());
        reset();
    }
}

// Registers whose region keeps them off every LAB the solver found: the
// error lists them by region, ten at most per region.
TEST_F(P2C_UIB, RefusedRegistersAreListedByRegion) {
    SETTINGS_SCOPE retimer({{"rtm_post_plan_uib_esram_c2p_retimer", "off"}});
    DESIGN_BUILDER b(PART);
    registers(b, 8);
    open(b, false);
    script_solver();
    // Six registers in one region, two in another; neither holds a LAB.
    for (int i = 0; i < 8; ++i) {
        FMAIN_LOCKED_CONSTRAINT box;
        box.source = FMAIN_SOURCE_USER_REGION;
        box.exact = false;
        box.x = box.x2 = i < 6 ? 3 : 4;
        box.y = box.y2 = 0;
        FITCC_ENV::get_env()->get_design()->get_or_create_atom_location_constraint(m_design.atom("top|r" + std::to_string(i))->get_id())
            ->set_locked_constraint(box);
    }
    EXPECT_FALSE(m_placer->run_uib_esram_c2p());
    const std::vector<suite_test::MESSAGE> posted = errors();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("FDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT", posted[0].name);
    ASSERT_EQ(2u, posted[0].subs.size());
    EXPECT_NE(std::string::npos, posted[0].subs[0].text.find("bottom-left corner (3, 0) and top-right corner (3, 0)"));
    EXPECT_NE(std::string::npos, posted[0].subs[1].text.find("bottom-left corner (4, 0) and top-right corner (4, 0)"));
    EXPECT_EQ(6u, posted[0].subs[0].subs.size());
    EXPECT_EQ(2u, posted[0].subs[1].subs.size());
    EXPECT_EQ("top|r6", posted[0].subs[1].subs[0].text);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0u, m_design.atom("top|r" + std::to_string(i))->get_location_element());
}

}  // namespace
