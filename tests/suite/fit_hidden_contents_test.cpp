// While a read-only partition's depopulated state is active, what its full
// (DEFAULT) contents hold stays reserved for them: the placer takes none of
// their sites and the router none of their routing elements.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_port_maps.h"
#include "suite/fit/fmain_place.h"
#include "suite/hdb/khd.h"
#include "suite/route/route_design.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite::PLACE_INPUT;
using suite::place_input_of_bound_design;
using suite_test::DESIGN_BUILDER;

class HIDDEN_CONTENTS : public suite_test::FIT_ENV_TEST {
protected:
    // The small placed design with a preserved partition A (box p) whose
    // register k sits in the LAB too.
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        DESIGN_BUILDER b = suite_test::small_placed_design();
        b.box("p", {{"i", true}}, false).partition("A", "p").ff("p|k");
        b.place("p|k", "X1Y1N6");
        open_placed_routed(b);
    }
    KHD_PARTITION* a() const { return KHD_ROOT::get()->get_design("")->find_partition("A"); }
    // A thin state for A, holding an empty read-only netlist, made active.
    void depopulate_a() {
        auto thin = std::make_unique<CDB_ATOM_NETLIST>();
        thin->set_modifiable(false);
        suite_test::add_depopulated_state(a(), std::move(thin));
        a()->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
    }
    static std::set<std::uint32_t> elements_of(const CDB_RE_ROUTING& routing) {
        std::set<std::uint32_t> out;
        for (int n : routing.nodes())
            if (routing.is_routing_element(n)) out.insert(routing.get_value(n));
        return out;
    }
};

TEST_F(HIDDEN_CONTENTS, PlacerReservesTheSitesOfHiddenAtoms) {
    const DEV_GID k_site = m_design->atom("p|k")->get_location_index();
    PLACE_INPUT input;
    ASSERT_TRUE(place_input_of_bound_design(&input));
    EXPECT_TRUE(input.reserved.empty());
    depopulate_a();
    ASSERT_TRUE(place_input_of_bound_design(&input));
    EXPECT_EQ(std::unordered_set<DEV_GID>{k_site}, input.reserved);
    // A kept atom stays where it is: its site is not reserved against it.
    a()->set_active_state(KHD_PARTITION::DEFAULT);
    a()->remove_state(KHD_PARTITION::BBIC_DEPOPULATED);
    auto thin = std::make_unique<CDB_ATOM_NETLIST>();
    thin->set_modifiable(false);
    CDB_ATOM_NODE* twin = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::FF, thin.get());
    thin->add_node(twin);
    twin->set_location(k_site, m_design->atom("p|k")->get_location_element());
    suite_test::add_depopulated_state(a(), std::move(thin));
    a()->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
    ASSERT_TRUE(place_input_of_bound_design(&input));
    EXPECT_TRUE(input.reserved.empty());
}

// A free site of a preserved block whose only output pin A's full routing
// holds (the register slot r sits in, its output pin on a hidden tree) is
// reserved too: a new atom there would start its net where a preserved net
// does.
TEST_F(HIDDEN_CONTENTS, PlacerReservesSitesWhoseOnlyOutputPinIsHidden) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    CDB_ATOM_NODE* r_ff = m_design->atom("r");
    const U2B2_PORT_MAP_RANGE range = db.get(CDB_ATOM_LOGICAL_PORT(r_ff->get_output_term_by_type(CDB_OPORT_Q, 0)));
    ASSERT_FALSE(range.empty());
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        m.append_child(m.insert_virtual_source(), U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    depopulate_a();
    PLACE_INPUT input;
    ASSERT_TRUE(place_input_of_bound_design(&input));
    EXPECT_EQ((std::unordered_set<DEV_GID>{m_design->atom("p|k")->get_location_index(), r_ff->get_location_index()}),
              input.reserved);
}

// A's full routing holds the wires of the route from pin a to x (its pins
// left out), the only way there on this small device: with A thin and the
// chip routing cleared the router finds no path; with A's full contents back
// it routes over them again.
TEST_F(HIDDEN_CONTENTS, RouterLeavesHiddenRoutingAlone) {
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    const DYGR_ROUTE_INFO* route = DMGR_UTILITY::get_current_device()->get_route_info();
    CDB_ATOM_ITERM* x_a = m_design->iterm("x", CDB_IPORT_DATAA);
    std::set<std::uint32_t> wires;
    for (int n = routing->get_parent(routing->find_sink(x_a, x_a->get_logical_port()), CDB_RE_ROUTING_VELP_SKIP());
         n != -1; n = routing->get_parent(n, CDB_RE_ROUTING_VELP_SKIP()))
        if (routing->is_routing_element(n) && !route->get_route_element(routing->get_value(n))->is_pin())
            wires.insert(routing->get_value(n));
    ASSERT_FALSE(wires.empty());
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        int parent = m.insert_virtual_source();
        for (std::uint32_t w : wires) parent = m.append_child(parent, w);
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    depopulate_a();
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    std::string error;
    // The chip routing still holding them on a net that is routed afresh
    // (its old tree given up) does not free them either.
    EXPECT_FALSE(suite::route_current_design(db, routing, &error));
    EXPECT_NE(std::string::npos, error.find("a~input.O[0] -> x.DATAA[0]")) << error;
    CDB_ATOM_NETLIST* top = routing->get_atom_netlist();
    routing->clear();
    routing->attach_atom_netlist(top, CDB_TRAVERSE::FLATTEN);
    EXPECT_FALSE(suite::route_current_design(db, routing, &error));
    EXPECT_NE(std::string::npos, error.find("a~input.O[0] -> x.DATAA[0]")) << error;
    for (std::uint32_t w : wires) EXPECT_EQ(0u, routing->element_users(w & ~CDB_RE_ROUTING_ELEMENT_BIT));

    a()->set_active_state(KHD_PARTITION::DEFAULT);
    routing->clear();
    routing->attach_atom_netlist(top, CDB_TRAVERSE::FLATTEN);
    ASSERT_TRUE(suite::route_current_design(db, routing, &error)) << error;
    for (std::uint32_t w : wires) EXPECT_EQ(1u, elements_of(*routing).count(w));
}

// The same wires as the full tree of a net that the run routes itself (a
// kept driver, here a~input): they are that net's own, so it routes over
// them (it found them reserved against it before) and holds them, with the
// pins they end at, in the tree the run writes.
TEST_F(HIDDEN_CONTENTS, NetRoutesOverItsOwnHiddenTree) {
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    CDB_ATOM_ITERM* x_a = m_design->iterm("x", CDB_IPORT_DATAA);
    CDB_ATOM_OTERM* driver = x_a->get_source(CDB_TRAVERSE::FLATTEN);
    std::vector<std::uint32_t> path;  // source pin first
    for (int n = routing->get_parent(routing->find_sink(x_a, x_a->get_logical_port()), CDB_RE_ROUTING_VELP_SKIP());
         n != -1; n = routing->get_parent(n, CDB_RE_ROUTING_VELP_SKIP()))
        if (routing->is_routing_element(n)) path.insert(path.begin(), routing->get_value(n));
    ASSERT_GT(path.size(), 2u);
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        int parent = m.insert_source(driver);
        for (std::uint32_t w : path) parent = m.append_child(parent, w);
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    depopulate_a();
    CDB_ATOM_NETLIST* top = routing->get_atom_netlist();
    routing->clear();
    routing->attach_atom_netlist(top, CDB_TRAVERSE::FLATTEN);
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, routing, &error)) << error;
    const std::set<std::uint32_t> held = elements_of(*routing);
    for (std::uint32_t w : path) EXPECT_EQ(1u, held.count(w)) << w;
    EXPECT_EQ(path[path.size() - 1],
              routing->get_value(routing->get_parent(routing->find_sink(x_a, x_a->get_logical_port()),
                                                     CDB_RE_ROUTING_VELP_SKIP())));
}

// Pins follow a fast-preserved partition's full routing: with y's second
// input at another pin of its block in A's full trees, a fill keeps that
// pin (it matched the block afresh and gave y its first choice before).
TEST_F(HIDDEN_CONTENTS, PortMapsKeepThePinsOfTheFullRouting) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    auto pin = [&db](const CDB_ATOM_ITERM* t) {
        const U2B2_PORT_MAP_RANGE range = db.get(CDB_ATOM_LOGICAL_PORT(t));
        return range.empty() ? 0u : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
    };
    CDB_ATOM_ITERM* y_b = m_design->iterm("y", CDB_IPORT_DATAB);
    const std::uint32_t first = pin(y_b);
    // The block's eighth data pin of x's and y's row, which no input takes.
    const std::uint32_t other = pin(m_design->iterm("x", CDB_IPORT_DATAB)) + 7;
    for (const char* atom : {"x", "y"})
        for (std::uint32_t port : {CDB_IPORT_DATAA, CDB_IPORT_DATAB}) ASSERT_NE(other, pin(m_design->iterm(atom, port)));
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        m.insert_sink(m.append_child(m.insert_virtual_source(), other), y_b);
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    ASSERT_TRUE(m_env->refill_port_maps());
    EXPECT_EQ(first, pin(y_b));  // no depopulated partition: matched as ever
    depopulate_a();
    ASSERT_TRUE(m_env->refill_port_maps()) << suite::fitcc_port_map_error();
    EXPECT_EQ(other, pin(y_b));
    // After the final switch too, while the thin state still exists.
    a()->set_active_state(KHD_PARTITION::DEFAULT);
    ASSERT_TRUE(m_env->refill_port_maps());
    EXPECT_EQ(other, pin(y_b));
}

// A new output leaves by a pin with two ways out that A's full routing
// leaves free: with all but one of the wires behind y's output pin held by
// A's routing, a fill moves y to the other output pin of its site (else its
// net would be stuck on the preserved trees' wires).
TEST_F(HIDDEN_CONTENTS, NewOutputsLeaveByPinsWithWaysOut) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    const CDB_ATOM_LOGICAL_PORT q(m_design->atom("y")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
    auto pin = [&db, &q]() {
        const U2B2_PORT_MAP_RANGE range = db.get(q);
        return range.empty() ? 0u
                             : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()) & ~CDB_RE_ROUTING_ELEMENT_BIT;
    };
    const std::uint32_t first = pin();
    const DYGR_ROUTE_GRAPH& graph = *DMGR_UTILITY::get_current_device()->get_route_info()->get_route_graph(0);
    ASSERT_GT(graph.get_fanout_size(first), 2u);
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        for (std::uint32_t i = 1; i < graph.get_fanout_size(first); ++i)
            m.append_child(m.insert_virtual_source(), CDB_RE_ROUTING_ELEMENT_BIT | graph.get_fanout_node(first, i));
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    depopulate_a();
    ASSERT_TRUE(m_env->refill_port_maps()) << suite::fitcc_port_map_error();
    EXPECT_NE(first, pin());
}

// x (a LUT feeding r and y) and r (a register feeding o) share x's half-ALE,
// both outputs leaving the block: r by the half-ALE's first output pin, x by
// its second. With A's full routing closing x's pin (holding the pin, or
// every way out of it but one), the half-ALE has one open output pin for
// two outputs: the placer parts them, so that the fill gives each an open
// pin. (Before, each site kept an open pin of its own, both stayed, and the
// fill had to give x the closed pin: its net then had no way out but over
// the preserved trees' wires.)
enum class CLOSE { PIN, WAYS_OUT };
class HIDDEN_CONTENTS_CLOSED_PIN : public HIDDEN_CONTENTS, public ::testing::WithParamInterface<CLOSE> {};

TEST_P(HIDDEN_CONTENTS_CLOSED_PIN, TwoNewOutputsDoNotShareOneOpenPin) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    auto pin_of = [&](const char* atom, std::uint32_t port) {
        const U2B2_PORT_MAP_RANGE range =
            db.get(CDB_ATOM_LOGICAL_PORT(m_design->atom(atom)->get_output_term_by_type(port, 0)));
        return range.empty() ? 0u
                             : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()) & ~CDB_RE_ROUTING_ELEMENT_BIT;
    };
    const std::uint32_t closed = pin_of("x", CDB_OPORT_COMBOUT);
    ASSERT_NE(0u, closed);
    ASSERT_NE(closed, pin_of("r", CDB_OPORT_Q));
    const DYGR_ROUTE_GRAPH& graph = *DMGR_UTILITY::get_current_device()->get_route_info()->get_route_graph(0);
    ASSERT_GT(graph.get_fanout_size(closed), 2u);
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        if (GetParam() == CLOSE::PIN)
            m.append_child(m.insert_virtual_source(), CDB_RE_ROUTING_ELEMENT_BIT | closed);
        else
            for (std::uint32_t i = 1; i < graph.get_fanout_size(closed); ++i)
                m.append_child(m.insert_virtual_source(), CDB_RE_ROUTING_ELEMENT_BIT | graph.get_fanout_node(closed, i));
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    depopulate_a();
    PLACE_INPUT input;
    ASSERT_TRUE(place_input_of_bound_design(&input));
    suite::PLACE_SETTINGS settings;
    settings.moves_per_atom = 0;  // what the rules keep stays where it is
    const suite::PLACE_RESULT placed = suite::place_design(input, settings, nullptr);
    ASSERT_TRUE(placed.ok) << placed.error;
    ASSERT_TRUE(m_env->refill_port_maps()) << suite::fitcc_port_map_error();
    for (const auto& [atom, port] : {std::pair{"x", CDB_OPORT_COMBOUT}, std::pair{"r", CDB_OPORT_Q}}) {
        EXPECT_NE(0u, pin_of(atom, port)) << atom;
        EXPECT_NE(closed, pin_of(atom, port)) << atom;
    }
}
INSTANTIATE_TEST_SUITE_P(PinOrWaysOut, HIDDEN_CONTENTS_CLOSED_PIN, ::testing::Values(CLOSE::PIN, CLOSE::WAYS_OUT));

// Open output pins are a wish the fill gives up before the preserved pins:
// with every way out of x's output pin but one held by A's full routing, x
// and r (sharing x's half-ALE, left there without placing) have one open
// output pin for two outputs; the block is matched again with new outputs on
// any pin and y's second input kept at the pin A's full trees bring it to
// (before, the fill gave up those pins too and y's input went back to its
// first choice).
TEST_F(HIDDEN_CONTENTS, FillGivesUpOpenOutputPinsBeforePreservedPins) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    auto pin = [&db](const CDB_ATOM_LOGICAL_PORT& port) {
        const U2B2_PORT_MAP_RANGE range = db.get(port);
        return range.empty() ? 0u
                             : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()) & ~CDB_RE_ROUTING_ELEMENT_BIT;
    };
    const CDB_ATOM_LOGICAL_PORT x_out(m_design->atom("x")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
    const CDB_ATOM_LOGICAL_PORT r_out(m_design->atom("r")->get_output_term_by_type(CDB_OPORT_Q, 0));
    CDB_ATOM_ITERM* y_b = m_design->iterm("y", CDB_IPORT_DATAB);
    const std::uint32_t closed = pin(x_out);
    ASSERT_NE(0u, closed);
    ASSERT_NE(closed, pin(r_out));
    const std::uint32_t first = pin(CDB_ATOM_LOGICAL_PORT(y_b));
    // The block's eighth data pin of x's and y's row, which no input takes.
    const std::uint32_t other = pin(CDB_ATOM_LOGICAL_PORT(m_design->iterm("x", CDB_IPORT_DATAB))) + 7;
    ASSERT_NE(first, other);
    const DYGR_ROUTE_GRAPH& graph = *DMGR_UTILITY::get_current_device()->get_route_info()->get_route_graph(0);
    ASSERT_GT(graph.get_fanout_size(closed), 2u);
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        for (std::uint32_t i = 1; i < graph.get_fanout_size(closed); ++i)
            m.append_child(m.insert_virtual_source(), CDB_RE_ROUTING_ELEMENT_BIT | graph.get_fanout_node(closed, i));
        m.insert_sink(m.append_child(m.insert_virtual_source(), CDB_RE_ROUTING_ELEMENT_BIT | other), y_b);
    }
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    depopulate_a();
    ASSERT_TRUE(m_env->refill_port_maps()) << suite::fitcc_port_map_error();
    EXPECT_EQ(other, pin(CDB_ATOM_LOGICAL_PORT(y_b)));
    EXPECT_NE(0u, pin(x_out));
    EXPECT_NE(0u, pin(r_out));
    EXPECT_NE(pin(x_out), pin(r_out));
}

// A's LUT h reads six signals of its own (A's registers q0 .. q5, placed in
// the next LAB up) and sits at the first LUT position of the LAB's second
// ALE; the top's LUTs are locked in every other LUT position of the LAB but
// the one beside h, and its registers where the small design has them. The
// top's new LUT n reads six other signals and may go to this LAB or the one
// above. With A thin, the rules count h: an ALE has eight data pins,
// so n cannot go beside it (the twelve signals of the two LUTs would leave
// the port-map fill no way but to give n pins that A's full routing holds
// up to h).
class HIDDEN_CONTENTS_IN_A_CROWDED_LAB : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        DESIGN_BUILDER b = suite_test::small_placed_design();
        b.box("p", {{"i", true}}, false).partition("A", "p").lcell("p|h", 0x6996);
        for (int k = 0; k < 6; ++k) {
            const std::string q = "p|q" + std::to_string(k);
            b.ff(q).connect(q, CDB_OPORT_Q, 0, "p|h", CDB_IPORT_DATAA + static_cast<std::uint32_t>(k));
            b.place(q, "X1Y2N" + std::to_string(k < 3 ? 1 + k : 2 + k));
        }
        b.place("p|h", "X1Y1N6");
        for (const char* atom : {"x", "r", "y", "s"})
            b.assignment("LOCATION", "X1Y1N" + std::to_string(m_subs.at(atom)), atom);
        for (int ale = 2; ale < 10; ++ale)
            for (int lut : {0, 3}) {
                const std::string name = "f" + std::to_string(ale) + "_" + std::to_string(lut);
                b.lcell(name).place(name, "X1Y1N" + std::to_string(6 * ale + lut));
                b.assignment("LOCATION", "X1Y1N" + std::to_string(6 * ale + lut), name);
            }
        b.lcell("n", 0x6996).place("n", "X1Y2N12").region("n", "X1Y1X1Y2");
        const std::pair<const char*, std::uint32_t> inputs[] = {{"a~input", CDB_OPORT_O}, {"b~input", CDB_OPORT_O},
                                                                {"x", CDB_OPORT_COMBOUT}, {"y", CDB_OPORT_COMBOUT},
                                                                {"r", CDB_OPORT_Q},       {"s", CDB_OPORT_Q}};
        for (std::uint32_t k = 0; k < 6; ++k) b.connect(inputs[k].first, inputs[k].second, 0, "n", CDB_IPORT_DATAA + k);
        open_placed_routed(b);
    }
    KHD_PARTITION* a() const { return KHD_ROOT::get()->get_design("")->find_partition("A"); }
    const std::map<std::string, int> m_subs{{"x", 0}, {"r", 1}, {"y", 3}, {"s", 4}};
};

TEST_F(HIDDEN_CONTENTS_IN_A_CROWDED_LAB, PlacerCountsTheHiddenAtomsPinsAndTheFillKeepsThem) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    CDB_ATOM_NODE* h = m_design->atom("p|h");
    // A's full routing: each of h's inputs reaches its pin.
    std::set<std::uint32_t> h_pins;
    auto model = std::make_unique<CDB_ROUTING_MODEL>(KHD_ROOT::get()->get_design("")->model_path("A", "routing"));
    {
        CDB_RE_ROUTING_MODIFIER m(model->get_routing(), "hidden");
        for (std::uint32_t k = 0; k < 6; ++k) {
            CDB_ATOM_ITERM* t = h->get_input_term_by_type(CDB_IPORT_DATAA + k, 0);
            const U2B2_PORT_MAP_RANGE range = db.get(CDB_ATOM_LOGICAL_PORT(t));
            ASSERT_FALSE(range.empty());
            const std::uint32_t pin = U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
            h_pins.insert(pin & ~CDB_RE_ROUTING_ELEMENT_BIT);
            m.insert_sink(m.append_child(m.insert_source(t->get_source(CDB_TRAVERSE::FLATTEN)), pin), t);
        }
    }
    ASSERT_EQ(6u, h_pins.size());
    a()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    auto thin = std::make_unique<CDB_ATOM_NETLIST>();
    thin->set_modifiable(false);
    suite_test::add_depopulated_state(a(), std::move(thin));
    a()->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);

    PLACE_INPUT input;
    ASSERT_TRUE(place_input_of_bound_design(&input));
    const suite::PLACE_RESULT placed = suite::place_design(input, suite::PLACE_SETTINGS{}, nullptr);
    ASSERT_TRUE(placed.ok) << placed.error;
    for (const auto& [atom, sub] : m_subs)
        ASSERT_EQ(m_design->atom("p|h")->get_location_index() - 6 + static_cast<DEV_GID>(sub),
                  m_design->atom(atom)->get_location_index());
    ASSERT_TRUE(m_env->refill_port_maps()) << suite::fitcc_port_map_error();
    for (std::uint32_t k = 0; k < 6; ++k) {
        const U2B2_PORT_MAP_RANGE range =
            db.get(CDB_ATOM_LOGICAL_PORT(m_design->atom("n")->get_input_term_by_type(CDB_IPORT_DATAA + k, 0)));
        ASSERT_FALSE(range.empty());
        EXPECT_EQ(0u,
                  h_pins.count(U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()) & ~CDB_RE_ROUTING_ELEMENT_BIT))
            << "DATA" << static_cast<char>('A' + k) << " of n";
    }
}

}  // namespace
