// Port maps filled from the placement through the device bundle: which pin
// each terminal takes, the taint-driven refill, and the bundle's chip model.
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/hdb/khd.h"
#include "suite/cdb/a2c.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/lab_fixture.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

using suite_test::small_placed_design;

class PortMapFill : public suite_test::FIT_ENV_TEST {
protected:
    void open(DESIGN_BUILDER builder, bool load_bundle = true) {
        FIT_ENV_TEST::open(builder);
        if (load_bundle) {
            ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "duskar_t1"));
        }
    }
    U2B2_PORT_MAP_DB& db() const { return *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(); }
    // "<block>.<pin name>" of each value mapped for the terminal, or "".
    std::string pin_of(const CDB_ATOM_LOGICAL_PORT& port) const {
        const DBCM_TREE* tree = DBCM_BUNDLE_SINGLETON::get_bundle()->get_tree();
        std::string out;
        for (const U2B2_PORT_MAP_STORE& s : db().get(port, true)) {
            const std::uint32_t value = U2B2_PORT_MAP_CONTAINER::storage_to_value(s);
            out += (out.empty() ? "" : " ") + tree->get_instance_name(tree->get_port_instance_id(value)) + "." +
                   tree->get_icd_port_name(value);
        }
        return out;
    }
    std::string in(const std::string& atom, std::uint32_t port) const {
        return pin_of(m_design->iterm(atom, port)->get_logical_port());
    }
    std::string out(const std::string& atom, std::uint32_t port) const {
        return pin_of(m_design->oterm(atom, port)->get_logical_port());
    }
};

TEST_F(PortMapFill, EachConnectedTerminalTakesThePinServingItsSiteAndPort) {
    open(small_placed_design());
    EXPECT_EQ(0u, db().size());
    EXPECT_TRUE(m_env->run_u2b2_prefit());
    EXPECT_EQ(std::vector<std::string>{"FITCC_ENV::run_u2b2_prefit()"}, suite_test::calls("FITCC_ENV::run_u2b2"));

    // The register-direct input of sub-location 4 (ALE 0) is leimf[0]; the
    // same signal into the LUT shares it.
    EXPECT_EQ("LAB_X1Y1.leimf[0]", in("s", CDB_IPORT_D));
    EXPECT_EQ("LAB_X1Y1.leimf[0]", in("x", CDB_IPORT_DATAA));
    // One signal, one pin in the ALE; distinct signals, distinct pins.
    const std::string b_pin = in("x", CDB_IPORT_DATAB);
    EXPECT_EQ(b_pin, in("y", CDB_IPORT_DATAA));
    const std::string x_pin = in("y", CDB_IPORT_DATAB);
    for (const std::string& p : {b_pin, x_pin}) EXPECT_EQ(0u, p.rfind("LAB_X1Y1.leim", 0)) << p;
    EXPECT_NE(b_pin, x_pin);
    EXPECT_NE("LAB_X1Y1.leimf[0]", b_pin);
    EXPECT_NE("LAB_X1Y1.leimf[0]", x_pin);
    // A LUT into a register of its half-ALE is a link inside the block.
    EXPECT_EQ("", in("r", CDB_IPORT_D));
    // Control signals share the LAB's pins per signal.
    EXPECT_EQ("LAB_X1Y1.labclk[0]", in("r", CDB_IPORT_CLK));
    EXPECT_EQ("LAB_X1Y1.labclk[0]", in("s", CDB_IPORT_CLK));
    EXPECT_EQ("LAB_X1Y1.ena[0]", in("s", CDB_IPORT_ENA));
    // Outputs: the register holds the only output pin it has, so the LUT of
    // the same half-ALE takes the other.
    EXPECT_EQ("LAB_X1Y1.laboutt[0]", out("r", CDB_OPORT_Q));
    EXPECT_EQ("LAB_X1Y1.laboutt[1]", out("x", CDB_OPORT_COMBOUT));
    // I/O: buffers; a design pin reaches its buffer inside the pad.
    EXPECT_EQ("IO_X1Y0.padin[0]", out("a~input", CDB_OPORT_O));
    EXPECT_EQ("IO_X1Y0.padin[2]", out("clk~input", CDB_OPORT_O));
    EXPECT_EQ("IO_X1Y0.padout[0]", in("o~output", CDB_IPORT_I));
    EXPECT_EQ("", in("a~input", CDB_IPORT_PADIN));
    EXPECT_EQ("", out("o~output", CDB_OPORT_PADOUT));
    // What the router reads: the mapped value is the pin's routing gid.
    const CDB_ATOM_LOGICAL_PORT q = U2B2_LOGICAL_PORT_FACTORY::create(m_design->oterm("r", CDB_OPORT_Q));
    const U2B2_PORT_MAP_CONTAINER* c = db().find(q);
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(c->is_single_elem());
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    auto util = cut_dev_obtain_dygr_dbcm_util(device->get_dygr_die_info(), DBCM_BUNDLE_SINGLETON::get_bundle()->get_device());
    const DEV_GID lab = device->get_place_info()->get_block_at(1, 1);
    EXPECT_EQ(device->get_route_info()->get_block_icd_port_gid(lab, 2, "laboutt[0]"),
              util->get_top_level_dygr_port_gid(c->stores().front().value));
}

// Explicit port mappings of the atom-to-cluster interface choose among the
// pins a terminal may take: "b<h>leout[<i>]" the LAB output at position
// 2h + i of the ALE, a LEIM name that direct input; a name the block has no
// pin for changes nothing.
TEST_F(PortMapFill, ExplicitPortMappingsChooseThePin) {
    open(small_placed_design());
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    struct CASE {
        const char* mapping;
        const char* pin;
    };
    for (const CASE& c : {CASE{"b1leout[1]", "LAB_X1Y1.laboutt[3]"}, CASE{"b1leout[0]", "LAB_X1Y1.laboutt[2]"},
                          CASE{"leimz", "LAB_X1Y1.laboutt[2]"}}) {
        SCOPED_TRACE(c.mapping);
        a2c->set_atom_mapping(m_design->oterm("y", CDB_OPORT_COMBOUT), KSYM::use(KSYM_NS_PORT_NAME, c.mapping));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        EXPECT_EQ(c.pin, out("y", CDB_OPORT_COMBOUT));
    }
    a2c->set_atom_mapping(m_design->iterm("s", CDB_IPORT_D), KSYM::use(KSYM_NS_PORT_NAME, "leimf"));
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    EXPECT_EQ("LAB_X1Y1.leimf[0]", in("s", CDB_IPORT_D));
}

// A LAB filled to every rule limit: each input pin hangs from the lines of
// its class, so no class may carry more signals than it has lines.
TEST_F(PortMapFill, NoLineClassOfAFullLabCarriesMoreSignalsThanItHasLines) {
    DESIGN_BUILDER b("duskar_t1");
    suite_test::FULL_LAB::add(b, true, 1, 1);
    open(std::move(b));
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    const DYGR_ROUTE_GRAPH& graph = *DMGR_UTILITY::get_current_device()->get_route_info()->get_route_graph(0);
    std::map<std::uint32_t, std::set<const void*>> signals;  // first line of a pin -> signals
    std::map<std::uint32_t, std::size_t> lines;               // -> lines of the class
    std::map<const void*, std::set<std::uint32_t>> classes;   // signal -> its classes
    for (const CDB_ATOM_NODE* atom : suite_test::FULL_LAB::atoms(*m_design))
        for (const CDB_ATOM_ITERM* t : atom->citerms()) {
            const U2B2_PORT_MAP_RANGE range = db().get(t->get_logical_port());
            if (range.empty()) continue;
            const std::uint32_t pin = U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()) & ~0x80000000u;
            if (graph.get_fanin_size(pin) == 0) continue;
            const std::uint32_t line = graph.get_fanin_node(pin, 0);
            if (graph.get_dygr_route_element(line)->get_element_enum() != DEV_ELEMENT_LOCAL) continue;  // clocks
            signals[line].insert(t->get_source(CDB_TRAVERSE::FLATTEN));
            lines[line] = graph.get_fanin_size(pin);
            classes[t->get_source(CDB_TRAVERSE::FLATTEN)].insert(line);
        }
    EXPECT_EQ(8u, signals.size());  // the 64 lines in eight classes of eight
    for (const auto& [line, s] : signals) EXPECT_LE(s.size(), lines[line]) << "class of line " << line;
    EXPECT_EQ(40u, classes.size());  // 36 data signals, two enables, the two clears
}

TEST_F(PortMapFill, RunsFailWithoutBundleOrWhenNoPinIsLeft) {
    suite_test::SETTINGS_SCOPE debug({{"debug_msg", "on"}});
    open(small_placed_design(), false);
    EXPECT_FALSE(m_env->run_u2b2_prefit());
    m_env.reset();
    m_cmp.reset();
    m_design.reset();

    // Nine distinct signals into the two LUTs of one ALE: eight pins.
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("p").lcell("q").place("p", "X1Y1N0").place("q", "X1Y1N3");
    const std::uint32_t inputs[] = {CDB_IPORT_DATAA, CDB_IPORT_DATAB, CDB_IPORT_DATAC,
                                    CDB_IPORT_DATAD, CDB_IPORT_DATAE, CDB_IPORT_DATAF};
    for (int k = 0; k < 9; ++k) {
        const std::string src = "src" + std::to_string(k);
        b.lcell(src).connect(src, CDB_OPORT_COMBOUT, 0, k < 6 ? "p" : "q", inputs[k % 6]);
    }
    open(std::move(b));
    EXPECT_FALSE(m_env->run_u2b2_prefit());
    EXPECT_EQ((std::vector<std::string>{"port maps: no device bundle", "port maps: no free pin serves q.DATAC[0]"}),
              suite_test::debug_lines("SUITE"));
    // The terminals that found a pin keep it.
    EXPECT_NE("", in("q", CDB_IPORT_DATAB));
}

TEST_F(PortMapFill, RefillTouchesOnlyTheBlocksOfTaintedAtoms) {
    open(small_placed_design());
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = m_env->tdc_get_atom_netlist_taint_manager();
    taints->clear_tainted_atom_ids();
    // Marks on an untouched block and on the block y leaves.
    db().remove_port(m_design->iterm("o~output", CDB_IPORT_I)->get_logical_port());
    db().remove_port(m_design->iterm("r", CDB_IPORT_CLK)->get_logical_port());

    // Moving y taints it; its old and new blocks are refilled.
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_LOCATION_PARSE parse;
    ASSERT_TRUE(device->get_die_info()->parse_location("X3Y1N0", &parse));
    m_design->atom("y")->set_location(parse.gid, parse.element);
    EXPECT_TRUE(taints->is_tainted(m_design->atom("y")->get_id()));
    suite_test::clear_calls();
    EXPECT_TRUE(m_env->run_u2b2(taints));
    EXPECT_EQ(std::vector<std::string>{"FITCC_ENV::run_u2b2(1)"}, suite_test::calls("FITCC_ENV::run_u2b2"));

    EXPECT_EQ(0u, in("y", CDB_IPORT_DATAA).rfind("LAB_X3Y1.leim", 0));
    EXPECT_EQ(0u, out("y", CDB_OPORT_COMBOUT).rfind("LAB_X3Y1.labout", 0));
    EXPECT_EQ("LAB_X1Y1.labclk[0]", in("r", CDB_IPORT_CLK));
    EXPECT_EQ("", in("o~output", CDB_IPORT_I));

    // A deleted atom leaves no ports; a global taint refills everything.
    CDB_ATOM_NODE* y = m_design->atom("y");
    const CDB_ATOM_LOGICAL_PORT y_out = m_design->oterm("y", CDB_OPORT_COMBOUT)->get_logical_port();
    m_design->top()->remove_node(y);
    m_env->indicate_that_atom_netlist_is_modified(y->get_id(), false, false);
    EXPECT_TRUE(m_env->run_u2b2(taints));
    EXPECT_EQ("", pin_of(y_out));
    EXPECT_EQ("", in("o~output", CDB_IPORT_I));
    taints->indicate_that_atom_netlist_is_modified();
    EXPECT_TRUE(m_env->run_u2b2(taints));
    EXPECT_EQ("IO_X1Y0.padout[0]", in("o~output", CDB_IPORT_I));
}

// A timing utility made between a pass that places atoms and the refill
// clears their taints; the refill still finds them by the block they were
// last mapped in: one moved, one placed after the maps were filled.
TEST_F(PortMapFill, RefillFollowsAtomsWhoseTaintsWereCleared) {
    open(small_placed_design());
    m_design->atom("y")->set_location(CDB_ATOM_UNPLACED, 0);
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    EXPECT_EQ("", out("y", CDB_OPORT_COMBOUT));
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = m_env->tdc_get_atom_netlist_taint_manager();
    for (const char* location : {"X3Y1N0", "X5Y1N0"}) {
        SCOPED_TRACE(location);
        DEV_LOCATION_PARSE parse;
        ASSERT_TRUE(DMGR_UTILITY::get_current_device()->get_die_info()->parse_location(location, &parse));
        m_design->atom("y")->set_location(parse.gid, parse.element);
        taints->clear_tainted_atom_ids();
        EXPECT_TRUE(m_env->run_u2b2(taints));
        const std::string lab = "_" + std::string(location).substr(0, 4) + ".";  // a LAB or an MLAB
        EXPECT_NE(std::string::npos, in("y", CDB_IPORT_DATAA).find(lab + "leim")) << in("y", CDB_IPORT_DATAA);
        EXPECT_NE(std::string::npos, out("y", CDB_OPORT_COMBOUT).find(lab + "labout")) << out("y", CDB_OPORT_COMBOUT);
    }
}

TEST_F(PortMapFill, DelayCalculatorReflectsTheNetlistUntilTheNextTaint) {
    open(small_placed_design());
    EXPECT_FALSE(m_env->tdc_is_on());
    {
        suite_test::SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
        EXPECT_TRUE(m_env->tdc_is_on());
    }
    EXPECT_FALSE(m_env->tdc_utility_reflects_atom_netlist_exactly());
    FITCC_TDC_UTILITY* set_form = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE(2), 5, false, false, true, false, nullptr,
        false, false);
    ASSERT_NE(nullptr, set_form);
    EXPECT_EQ(5, set_form->get_timing_model_set());
    EXPECT_TRUE(m_env->tdc_utility_reflects_atom_netlist_exactly());
    EXPECT_EQ(0u, m_env->tdc_get_atom_netlist_taint_manager()->get_set_of_tainted_atom_ids().size());

    // Reading from disk keeps the utility; a taint then asks for a new one.
    EXPECT_EQ(set_form, m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::READ_FROM_DISK,
                                                                      TDC_ACCESSORIES::INVOKE_MODE(3), 5, false, false,
                                                                      true, true, nullptr, false, false));
    m_env->indicate_that_atom_netlist_is_modified(m_design->atom("x")->get_id(), false, false);
    EXPECT_FALSE(m_env->tdc_utility_reflects_atom_netlist_exactly());
    const std::vector<TDB_TIMING_MODEL> models = {{0, 1, 900, 100}, {1, 47, 900, -40}};
    FITCC_TDC_UTILITY* list_form = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE(3), models, false, false, false, false,
        nullptr, true, false);
    ASSERT_NE(nullptr, list_form);
    EXPECT_EQ(models, list_form->get_timing_models());
    EXPECT_TRUE(m_env->tdc_utility_reflects_atom_netlist_exactly());
    EXPECT_EQ((std::vector<std::string>{
                  "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 2, set 5, false, false, true, false, null, "
                  "false, false)",
                  "FITCC_ENV::get_tdc_utility_or_create_if_necessary(2, 3, set 5, false, false, true, true, null, "
                  "false, false)",
                  "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, {1_slow_900mv_100c,MIN_fast_900mv_-40c}, "
                  "false, false, false, false, null, true, false)"}),
              suite_test::calls("FITCC_ENV::get_tdc"));

    // A scripted refusal gives no utility and changes nothing.
    suite_test::script("FITCC_ENV::get_tdc_utility_or_create_if_necessary", {false});
    EXPECT_EQ(nullptr, m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                                     TDC_ACCESSORIES::INVOKE_MODE(2), 0, false, false,
                                                                     false, false, nullptr, false, false));
    EXPECT_EQ(list_form, m_env->get_tdc_utility_ptr());
    m_env->delete_tdc_utility_completely();
    EXPECT_FALSE(m_env->tdc_utility_reflects_atom_netlist_exactly());
}

TEST(TaintSet, WalksChunkByChunkAndByIdWithinAChunk) {
    TDC_ATOM_ID_SET set;
    for (std::uint32_t id : {130u, 3u, 64u, 1u, 129u, 3u}) set.insert(id);
    EXPECT_EQ(5u, set.size());
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_chunk;
    std::vector<std::uint32_t> walk(set.begin(), set.end());
    ASSERT_EQ(5u, walk.size());
    // Within a chunk ids ascend, and a chunk's ids come together.
    for (std::size_t i = 1; i < walk.size(); ++i)
        if (walk[i] / 64 == walk[i - 1] / 64) {
            EXPECT_LT(walk[i - 1], walk[i]);
        }
    for (std::uint32_t id : walk) by_chunk[id / 64].push_back(id);
    EXPECT_EQ(3u, by_chunk.size());
    EXPECT_TRUE(set.contains(129));
    EXPECT_FALSE(set.contains(2));
}

TEST_F(PortMapFill, ChipModelNamesBlocksAndPins) {
    EXPECT_EQ(nullptr, DBCM_BUNDLE_SINGLETON::get_bundle());
    open(small_placed_design());
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    EXPECT_EQ(m_design->top(), bundle->get_atom_netlist());
    // Loading again keeps the bundle and its port maps.
    bundle->get_port_map_db()->add(m_design->iterm("x", CDB_IPORT_DATAA)->get_logical_port(),
                                   U2B2_PORT_MAP_TYPE_PHYSICAL, 7);
    EXPECT_EQ(bundle, suite::dbcm_load_bundle(m_design->top(), "duskar_t1"));
    EXPECT_EQ(1u, bundle->get_port_map_db()->size());
    EXPECT_EQ(nullptr, suite::dbcm_load_bundle(m_design->top(), "no_such_part"));

    const DBCM_TREE* tree = bundle->get_tree();
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DYGR_PLACE_INFO* place = device->get_place_info();
    const DEV_GID lab = place->get_block_at(1, 1);
    const std::uint32_t instance = tree->find_instance("lab_x1y1");
    ASSERT_NE(DBCM_TREE::INVALID, instance);
    EXPECT_EQ("LAB_X1Y1", tree->get_instance_name(instance));
    EXPECT_EQ(lab, tree->get_block_gid(instance));
    EXPECT_EQ(instance, tree->get_instance_id(place->get_site_gid(1, 1, 4)));
    const std::uint32_t pin = tree->find_port(instance, "labclk[1]");
    EXPECT_EQ(device->get_route_info()->get_block_icd_port_gid(lab, 1, "labclk[1]"), static_cast<DEV_GID>(pin));
    EXPECT_EQ("labclk[1]", tree->get_icd_port_name(pin));
    EXPECT_EQ(instance, tree->get_port_instance_id(pin));

    auto util = cut_dev_obtain_dygr_dbcm_util(device->get_dygr_die_info(), bundle->get_device());
    EXPECT_EQ(util, cut_dev_obtain_dygr_dbcm_util(device->get_dygr_die_info(), bundle->get_device()));
    EXPECT_EQ(instance, util->get_top_level_dbcm_instance_id(place->get_site_gid(1, 1, 4)));
    EXPECT_EQ(lab, util->get_top_level_dygr_block_gid(instance));
    EXPECT_EQ(static_cast<DEV_GID>(pin), util->get_top_level_dygr_port_gid(pin));
    // What is no block pin or block.
    const DEV_GID wire = device->get_route_info()->gids(static_cast<DEV_ELEMENT_ENUM>(279)).front();  // a local line
    struct CASE {
        const char* what;
        std::uint32_t got;
    };
    for (const CASE& c : {CASE{"unknown name", tree->find_instance("LAB_X99Y99")},
                          CASE{"site name", tree->find_instance("FF_X1Y1N4")},
                          CASE{"no block gid", tree->get_instance_id(DEV_ILLEGAL_GLOBAL_ID)},
                          CASE{"unknown port", tree->find_port(instance, "nope[0]")},
                          CASE{"pin of no block", tree->get_port_instance_id(0x80000000u | 0x7FFFFFF0u)},
                          CASE{"a routing element", util->get_top_level_dygr_port_gid(wire) == DEV_ILLEGAL_GLOBAL_ID
                                                        ? DBCM_TREE::INVALID
                                                        : 0u}})
        EXPECT_EQ(DBCM_TREE::INVALID, c.got) << c.what;
    DBCM_BUNDLE_SINGLETON::destroy_instance();
    EXPECT_EQ(nullptr, DBCM_BUNDLE_SINGLETON::get_bundle());
}

}  // namespace

namespace {

// A partition has its routing once the chip routing holds a tree for every
// net its atoms drive; a LUT into its own half-ALE's register needs none.
TEST_F(PortMapFill, PartitionHasRoutingOnceEveryDrivenNetHasATree) {
    open(small_placed_design());
    KHD_PARTITION* top = KHD_ROOT::get()->get_design()->get_top_partition();
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    EXPECT_FALSE(top->has_routing());
    const std::vector<std::pair<std::string, std::uint32_t>> driven = {
        {"a~input", CDB_OPORT_O}, {"b~input", CDB_OPORT_O}, {"clk~input", CDB_OPORT_O},
        {"x", CDB_OPORT_COMBOUT}, {"y", CDB_OPORT_COMBOUT},  {"r", CDB_OPORT_Q}};
    suite_test::ROUTING_BUILDER rb(*routing, *m_design);
    for (const auto& [atom, port] : driven) {
        EXPECT_FALSE(top->has_routing()) << "before " << atom;
        rb.source(atom, port);
    }
    EXPECT_TRUE(top->has_routing());
}

}  // namespace
