// Routing a placed design on a generated device: nets from the port maps,
// links inside a block, the clock network, the trees written, the errors.
#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/hdb/khd.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/u2b2.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/fit_test.h"
#include "suite/route/route_design.h"
#include "suite/fit/cut_clkbuf.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

constexpr std::uint32_t BIT = 0x80000000u;

// The first pin mapped for a terminal, 0 when none.
std::uint32_t mapped_pin(const U2B2_PORT_MAP_DB& db, const CDB_ATOM_LOGICAL_PORT& port) {
    const U2B2_PORT_MAP_RANGE r = db.get(port);
    return r.empty() ? 0 : (*r.begin()).value;
}

// Checks the trees without the router: each element follows its parent
// along a graph edge (the first one the driver's pin), each sink node sits
// under its terminal's pin, no element twice.
void expect_sound(const CDB_RE_ROUTING& routing, const U2B2_PORT_MAP_DB& db, const DEV_DEVICE& device) {
    const DYGR_ROUTE_GRAPH& graph = *device.get_route_info()->get_route_graph(0);
    std::set<std::uint32_t> seen;
    for (int n : routing.pre_order()) {
        const std::uint32_t v = routing.get_value(n);
        const int p = routing.parent(n);
        if (p < 0) continue;
        const std::uint32_t pv = routing.get_value(p);
        if (cdb_re_routing_is_element(v)) {
            EXPECT_TRUE(seen.insert(v).second) << "element in two places: " << std::hex << v;
            if (cdb_re_routing_is_element(pv)) {
                const std::uint32_t* b = graph.fanout_begin(pv & ~BIT);
                const std::uint32_t* e = graph.fanout_end(pv & ~BIT);
                EXPECT_NE(e, std::find(b, e, v & ~BIT)) << "no edge " << std::hex << pv << " -> " << v;
            } else {
                EXPECT_EQ(mapped_pin(db, routing.get_port_oterm(pv)->get_logical_port()), v);
            }
        } else {
            EXPECT_EQ(mapped_pin(db, routing.get_port_iterm(v)->get_logical_port()), pv);
        }
    }
}

class RouteDesignTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        design = suite_test::DESIGN_BUILDER("duskar_t1")
                     .io_in("top|clk")
                     .lcell("top|a")
                     .ff("top|r")
                     .lcell("top|b")
                     .ff("top|s")
                     .box("top|sub", {{"i", true}, {"o", false}})
                     .lcell("top|sub|c")
                     .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
                     .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAB)
                     .connect("top|r", CDB_OPORT_Q, 0, "top|b", CDB_IPORT_DATAA)
                     .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|s", CDB_IPORT_D)
                     .connect("top|s", CDB_OPORT_Q, 0, "top|sub", CDB_IPORT_D, 0)
                     .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
                     .connect("top|sub|c", CDB_OPORT_COMBOUT, 0, "top|sub|o", CDB_IPORT_D)
                     .connect("top|sub", CDB_OPORT_PORTOUT, 1, "top|a", CDB_IPORT_DATAA)
                     .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK)
                     .connect("top|clk~input", CDB_OPORT_O, 0, "top|s", CDB_IPORT_CLK)
                     // LPCLK clock networks: a low-power and a global clock buffer.
                     .clkbuf("top|lp", CGA_CLOCK_TYPE_LPCLK)
                     .clkbuf("top|gc")
                     .ff("top|u")
                     .ff("top|v")
                     .ff("top|w")
                     .connect("top|lp", CDB_OPORT_OUTCLK, 0, "top|u", CDB_IPORT_CLK)
                     .connect("top|lp", CDB_OPORT_OUTCLK, 0, "top|v", CDB_IPORT_CLK)
                     .connect("top|gc", CDB_OPORT_OUTCLK, 0, "top|w", CDB_IPORT_CLK)
                     .build();
        device = DMGR_UTILITY::create_device("duskar_t1");
        ASSERT_NE(nullptr, device);
        const DEV_DEVICE_DATA& d = device->data();
        std::vector<DEV_GID> labs, ios, plls;
        for (DEV_GID g = 0; g < d.gid_count(); ++g) {
            if (d.gid_sub[g] != 0xFFFF) continue;
            const std::string& type = d.type_at(d.gid_x[g], d.gid_y[g]).name;
            if (type == "LAB") labs.push_back(g);
            if (type == "IO") ios.push_back(g);
            if (type == "PLL") plls.push_back(g);
        }
        ASSERT_FALSE(plls.empty());
        ASSERT_GE(labs.size(), 2u);
        ASSERT_FALSE(ios.empty());
        // a, r and c (inside the box) share the first LAB (a and r one
        // half-ALE), b and s the last.
        place("top|a", labs.front(), 0);
        place("top|r", labs.front(), 1);
        place("top|sub|c", labs.front(), 3);
        place("top|b", labs.back(), 0);
        place("top|s", labs.back(), 4);
        place("top|clk", ios.front(), 0);
        place("top|clk~input", ios.front(), 1);

        // Registers first: each has one output pin, which its LUT could take too.
        map_out("top|r", CDB_OPORT_Q);
        map_out("top|s", CDB_OPORT_Q);
        map_out("top|a", CDB_OPORT_COMBOUT);
        map_out("top|b", CDB_OPORT_COMBOUT);
        map_out("top|sub|c", CDB_OPORT_COMBOUT);
        map_out("top|clk~input", CDB_OPORT_O);
        map_in("top|b", CDB_IPORT_DATAA, DEV_SITE_PORT::DATA);
        map_in("top|b", CDB_IPORT_DATAB, DEV_SITE_PORT::DATA);
        map_in("top|sub|c", CDB_IPORT_DATAA, DEV_SITE_PORT::DATA);
        map_in("top|a", CDB_IPORT_DATAA, DEV_SITE_PORT::DATA);
        map_in("top|s", CDB_IPORT_D, DEV_SITE_PORT::DIRECT);
        map_in("top|r", CDB_IPORT_CLK, DEV_SITE_PORT::CLOCK);
        map_in("top|s", CDB_IPORT_CLK, DEV_SITE_PORT::CLOCK);
        // LPCLK clock networks: the buffers at the first PLL, each out of a
        // pin that drives a global clock; u and v in the corners' LABs, w
        // in between.
        place("top|lp", plls.front(), 1);
        place("top|gc", plls.front(), 2);
        place("top|u", labs.front(), 2);
        place("top|v", labs.back(), 2);
        place("top|w", labs[labs.size() / 2], 1);
        for (auto [atom, pin] : std::vector<std::pair<std::string, std::string>>{{"top|lp", "pllout[0]"},
                                                                                  {"top|gc", "pllout[1]"}}) {
            const CDB_ATOM_OTERM* o = design.oterm(atom, CDB_OPORT_OUTCLK);
            db.add(CDB_ATOM_LOGICAL_PORT(o), U2B2_PORT_MAP_TYPE_PHYSICAL, BIT | tile_pin(plls.front(), pin));
        }
        map_in("top|u", CDB_IPORT_CLK, DEV_SITE_PORT::CLOCK);
        map_in("top|v", CDB_IPORT_CLK, DEV_SITE_PORT::CLOCK);
        map_in("top|w", CDB_IPORT_CLK, DEV_SITE_PORT::CLOCK);

        routing.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
        DYGR_BLACKLISTING_LOADER::setup_blacklisting(device->get_dygr_die_info());
    }

    void place(const std::string& atom, DEV_GID block, int sub) {
        const DEV_GID site = block + 1 + static_cast<DEV_GID>(sub);
        design.atom(atom)->set_location(site, device->data().gid_element[site]);
    }

    // The routing node of a block's pin by name.
    std::uint32_t tile_pin(DEV_GID block, const std::string& name) const {
        const DEV_DEVICE_DATA& d = device->data();
        const int x = d.gid_x[block], y = d.gid_y[block];
        const std::vector<DEV_TILE_PIN>& pins = d.type_at(x, y).pins;
        for (std::size_t pos = 0; pos < pins.size(); ++pos)
            if (pins[pos].name == name) return d.tile_first_pin[d.tile_index(x, y)] + static_cast<std::uint32_t>(pos);
        ADD_FAILURE() << "no pin " << name;
        return 0;
    }

    // The first pin of the atom's block serving (its site, port) that no
    // other net holds, as the port-map fill picks them.
    std::uint32_t pin_for(const CDB_ATOM_NODE* atom, DEV_SITE_PORT port, const CDB_ATOM_OTERM* net) {
        const DEV_DEVICE_DATA& d = device->data();
        const DEV_GID site = atom->get_location_index();
        const DEV_GID block = d.gid_block[site];
        const int x = d.gid_x[block], y = d.gid_y[block];
        for (int pos : d.type_at(x, y).pins_serving(d.gid_sub[site], port)) {
            const std::uint32_t node = d.tile_first_pin[d.tile_index(x, y)] + static_cast<std::uint32_t>(pos);
            auto [it, fresh] = holder.emplace(node, net);
            if (fresh || it->second == net) return node;
        }
        ADD_FAILURE() << "no free pin for " << cdb_atom_label(atom) << " at " << site << " port " << static_cast<int>(port);
        return 0;
    }
    void map_out(const std::string& atom, std::uint32_t port) {
        const CDB_ATOM_OTERM* o = design.oterm(atom, port);
        db.add(CDB_ATOM_LOGICAL_PORT(o), U2B2_PORT_MAP_TYPE_PHYSICAL, BIT | pin_for(o->get_node(), DEV_SITE_PORT::OUT, o));
    }
    void map_in(const std::string& atom, std::uint32_t port, DEV_SITE_PORT service) {
        const CDB_ATOM_ITERM* i = design.iterm(atom, port);
        db.add(CDB_ATOM_LOGICAL_PORT(i), U2B2_PORT_MAP_TYPE_PHYSICAL,
               BIT | pin_for(i->get_node(), service, i->get_source(CDB_TRAVERSE::FLATTEN)));
    }
    std::uint32_t pin_of(const CDB_ATOM_LOGICAL_PORT& port) const { return mapped_pin(db, port); }

    void expect_sound_trees() const { expect_sound(routing, db, *device); }
    int sink_node(const std::string& atom, std::uint32_t port) const {
        const CDB_ATOM_ITERM* i = design.iterm(atom, port);
        return routing.find_sink(i, i->get_logical_port());
    }

    suite_test::DESIGN design;
    DEV_DEVICE* device = nullptr;
    U2B2_PORT_MAP_DB db;
    CDB_RE_ROUTING routing;
    std::map<std::uint32_t, const CDB_ATOM_OTERM*> holder;
};

TEST_F(RouteDesignTest, EverySinkIsReachedAlongGraphEdgesAndLinksInsideABlockHaveNoSink) {
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;

    expect_sound_trees();
    for (auto [atom, port] : std::vector<std::pair<std::string, std::uint32_t>>{{"top|b", CDB_IPORT_DATAA},
                                                                                 {"top|b", CDB_IPORT_DATAB},
                                                                                 {"top|sub|c", CDB_IPORT_DATAA},
                                                                                 {"top|a", CDB_IPORT_DATAA},
                                                                                 {"top|s", CDB_IPORT_D},
                                                                                 {"top|r", CDB_IPORT_CLK},
                                                                                 {"top|s", CDB_IPORT_CLK}})
        EXPECT_GE(sink_node(atom, port), 0) << atom << " " << port;
    // a to r inside their half-ALE, the design pin to its input buffer inside the I/O block.
    EXPECT_EQ(-1, sink_node("top|r", CDB_IPORT_D));
    EXPECT_EQ(-1, sink_node("top|clk~input", CDB_IPORT_PADIN));
    const CDB_ATOM_OTERM* pin = design.oterm("top|clk", CDB_OPORT_PORTOUT);
    const int pin_root = routing.find_source_node(pin, pin->get_logical_port());
    ASSERT_GE(pin_root, 0);
    EXPECT_EQ(-1, routing.first_child(pin_root));
}

TEST_F(RouteDesignTest, TheClockNetRunsOnOneGlobalClockAndItsNetwork) {
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    const DYGR_ROUTE_INFO& route = *device->get_route_info();
    const CDB_ATOM_OTERM* clk = design.oterm("top|clk~input", CDB_OPORT_O);
    std::set<int> clocks;
    for (int n : routing.pre_order(routing.find_source_node(clk, clk->get_logical_port()))) {
        const std::uint32_t v = routing.get_value(n);
        if (cdb_re_routing_is_element(v) && route.get_dev_element_from_gid(v) == DEV_ELEMENT_GCLK)
            clocks.insert(route.get_route_element(v)->get_index());
    }
    EXPECT_EQ(1u, clocks.size());
    for (const char* ff : {"top|r", "top|s"}) {
        const int sink = sink_node(ff, CDB_IPORT_CLK);
        ASSERT_GE(sink, 0);
        const int row = routing.parent(routing.parent(sink));
        EXPECT_EQ(DEV_ELEMENT_ROW_CLK, route.get_dev_element_from_gid(routing.get_value(row))) << ff;
    }
}

// The dump without node ids (a second write takes erased ids in another order).
std::string tree_text(const CDB_RE_ROUTING& routing) {
    return std::regex_replace(routing.debug_dump_string(), std::regex("(^|\\n)( *)[0-9]+ "), "$1$2");
}

// A wire off the route of `sink`: a free, non-pin fan-out of one of the
// elements above it; `depth` is that element's distance above the sink. 0
// when there is none.
std::uint32_t spare_wire(const CDB_RE_ROUTING& r, const DYGR_ROUTE_INFO& route, int sink, int* depth) {
    std::set<std::uint32_t> used;
    for (int n : r.forest().nodes()) used.insert(r.get_value(n));
    *depth = 0;
    for (int n = r.parent(sink); n != -1 && cdb_re_routing_is_element(r.get_value(n)); n = r.parent(n)) {
        ++*depth;
        for (auto it = route.begin_fanout_gids(r.get_value(n)); it != route.end_fanout_gids(r.get_value(n)); ++it)
            if (used.count(BIT | it.neighbour()) == 0 && !route.get_route_element(BIT | it.neighbour())->is_pin())
                return BIT | it.neighbour();
    }
    return 0;
}

TEST_F(RouteDesignTest, ASecondRouteReplacesTheTrees) {
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    const std::string first = tree_text(routing);
    const int nodes = routing.num_nodes();
    const unsigned changes = routing.get_change_count();
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    EXPECT_EQ(first, tree_text(routing));
    EXPECT_EQ(nodes, routing.num_nodes());
    EXPECT_EQ(changes + 1, routing.get_change_count());
    expect_sound_trees();
}

// A net whose tree holds a node marked hard keeps its tree as it is (here
// with a dangling wire that a fresh route would drop); without the mark the
// tree is routed afresh.
TEST_F(RouteDesignTest, ANetHoldingHardNodesKeepsItsTree) {
    CDB_CHIP_DB_ENTRY* chip = KHD_ROOT::get()->get_design()->get_current_settings()->get_chip_entry();
    ASSERT_NE(nullptr, chip);
    CDB_RE_ROUTING& r = *chip->get_routing();
    r.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &r, &error)) << error;
    const CDB_ATOM_ITERM* d = design.iterm("top|s", CDB_IPORT_D);
    const int sink = r.find_sink(d, d->get_logical_port());
    ASSERT_GE(sink, 0);
    int depth = 0;
    const std::uint32_t spare = spare_wire(r, *device->get_route_info(), sink, &depth);
    ASSERT_NE(0u, spare);
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard);
        int at = r.find_sink(d, d->get_logical_port());
        for (int k = 0; k < depth; ++k) at = r.parent(at);
        {
            CDB_RE_ROUTING_MODIFIER mod(r, "test");
            mod.append_child(at, spare);
        }
        KTL_HASH_SET_LITE<int>& marked = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        marked.clear();
        if (hard) marked.insert(static_cast<int>(r.get_value(at) & ~BIT));
        const std::string before = tree_text(r);
        ASSERT_TRUE(suite::route_current_design(db, &r, &error)) << error;
        bool kept = false;
        for (int n : r.forest().nodes()) kept = kept || r.get_value(n) == spare;
        EXPECT_EQ(hard, kept);
        if (hard) {
            EXPECT_EQ(before, tree_text(r));
        }
    }
}

// A preserved partition's nets keep their trees as hard ones do (here with
// a dangling wire a fresh route would drop); a sink that lost its branch is
// routed onto the kept tree. A recompiled partition's nets are routed afresh.
TEST_F(RouteDesignTest, APreservedPartitionsNetsKeepTheirTrees) {
    CDB_CHIP_DB_ENTRY* chip = KHD_ROOT::get()->get_design()->get_current_settings()->get_chip_entry();
    CDB_RE_ROUTING& r = *chip->get_routing();
    r.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &r, &error)) << error;
    // c inside the box drives a's input through the box's output.
    const CDB_ATOM_ITERM* in = design.iterm("top|a", CDB_IPORT_DATAA);
    const int sink = r.find_sink(in, in->get_logical_port());
    ASSERT_GE(sink, 0);
    int depth = 0;
    const std::uint32_t spare = spare_wire(r, *device->get_route_info(), sink, &depth);
    ASSERT_NE(0u, spare);
    for (bool preserved : {false, true}) {
        SCOPED_TRACE(preserved);
        design.netlist("top|sub")->set_modifiable(!preserved);
        int at = r.find_sink(in, in->get_logical_port());
        for (int k = 0; k < depth; ++k) at = r.parent(at);
        std::set<std::uint32_t> wires;
        {
            CDB_RE_ROUTING_MODIFIER mod(r, "test");
            mod.append_child(at, spare);
            // The sink loses its branch (its partition was recompiled).
            ASSERT_TRUE(mod.erase_leaf(r.find_sink(in, in->get_logical_port())));
        }
        for (int n : r.forest().nodes())
            if (cdb_re_routing_is_element(r.get_value(n))) wires.insert(r.get_value(n));
        ASSERT_TRUE(suite::route_current_design(db, &r, &error)) << error;
        bool kept = false;
        std::set<std::uint32_t> after;
        for (int n : r.forest().nodes()) {
            kept = kept || r.get_value(n) == spare;
            if (cdb_re_routing_is_element(r.get_value(n))) after.insert(r.get_value(n));
        }
        EXPECT_EQ(preserved, kept);
        EXPECT_GE(r.find_sink(in, in->get_logical_port()), 0);
        if (preserved) {
            EXPECT_TRUE(std::includes(after.begin(), after.end(), wires.begin(), wires.end()));
        }
        expect_sound_trees();
    }
}

TEST_F(RouteDesignTest, AFailureNamesTheFirstConnectionAndLeavesTheRoutingAlone) {
    const DYGR_ROUTE_INFO& route = *device->get_route_info();
    DYGR_BLACKLISTING& blacklist = *device->get_dygr_die_info()->get_blacklisting();
    const CDB_ATOM_OTERM* rq = design.oterm("top|r", CDB_OPORT_Q);
    const CDB_ATOM_ITERM* b_a = design.iterm("top|b", CDB_IPORT_DATAA);
    const std::string r_to_b = cdb_terminal_label(rq) + " -> " + cdb_terminal_label(b_a);
    const std::uint32_t rq_pin = pin_of(rq->get_logical_port());
    const std::uint32_t b_pin = pin_of(b_a->get_logical_port());
    std::vector<DEV_GID> pin_fanout;
    for (auto it = route.begin_fanout_gids(rq_pin); it != route.end_fanout_gids(rq_pin); ++it)
        pin_fanout.push_back(BIT | it.neighbour());

    struct CASE {
        std::string what;
        std::vector<DEV_GID> excluded;
        bool unmap;
        std::string error;
    };
    const std::vector<CASE> cases{
        {"no pin", {}, true, "Cannot route connection " + r_to_b + ": " + cdb_terminal_label(b_a) + " has no pin"},
        {"excluded pin", {b_pin}, false,
         "Cannot route connection " + r_to_b + ": its pin " + route.get_name(b_pin) + " is excluded from routing"},
        {"no path", pin_fanout, false,
         "Cannot route connection " + r_to_b + ": no path from " + route.get_name(rq_pin) + " to " +
             route.get_name(b_pin)},
    };
    for (const CASE& c : cases) {
        U2B2_PORT_MAP_DB maps = db;
        if (c.unmap) maps.remove_port(b_a->get_logical_port());
        for (DEV_GID g : c.excluded) blacklist.add(g);
        std::string error;
        EXPECT_FALSE(suite::route_current_design(maps, &routing, &error)) << c.what;
        EXPECT_EQ(c.error, error) << c.what;
        EXPECT_EQ(0, routing.num_nodes()) << c.what;
        for (DEV_GID g : c.excluded) blacklist.remove(g);
    }
}

TEST_F(RouteDesignTest, TheRunsSettingsBoundTheIterations) {
    suite_test::SETTINGS_SCOPE scope({{"suite_route_max_iterations", "7"}, {"suite_route_bbox_margin", "2"}});
    const suite::ROUTE_SETTINGS s = suite::ROUTE_SETTINGS::from_settings();
    EXPECT_EQ(7, s.max_iterations);
    EXPECT_EQ(2, s.bbox_margin);
}

// The problem written for routers outside the suite is the one the router
// got: the graph, and per net its source pin and sink pins, the clock net
// (the unshared clock network) left out.
TEST_F(RouteDesignTest, TheRoutingProblemHoldsTheNetsAtTheirPins) {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("route_problem_" + std::to_string(::getpid()))).string();
    suite_test::SETTINGS_SCOPE scope({{"suite_route_problem_file", file}});
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(file);
    const std::uint32_t nodes = device->get_route_info()->get_route_graph(0)->get_node_count();
    ASSERT_GT(lines.size(), nodes + 4);
    EXPECT_EQ("korvane-routing-problem 1", lines[0]);
    EXPECT_EQ("part duskar_t1", lines[1]);
    EXPECT_EQ("nodes " + std::to_string(nodes), lines[2]);

    const auto pin = [&](const CDB_ATOM_LOGICAL_PORT& port) { return std::to_string(pin_of(port) & ~BIT); };
    const auto net = [&](const std::string& driver, std::uint32_t oport,
                         std::vector<std::pair<std::string, std::uint32_t>> sinks) {
        std::string text = pin(design.oterm(driver, oport)->get_logical_port());
        for (const auto& [atom, port] : sinks) text += " " + pin(design.iterm(atom, port)->get_logical_port());
        return text;
    };
    // a's output reaches r inside their half-ALE: no pin, only b's.
    const std::multiset<std::string> expected{
        net("top|a", CDB_OPORT_COMBOUT, {{"top|b", CDB_IPORT_DATAB}}),
        net("top|r", CDB_OPORT_Q, {{"top|b", CDB_IPORT_DATAA}}),
        net("top|b", CDB_OPORT_COMBOUT, {{"top|s", CDB_IPORT_D}}),
        net("top|s", CDB_OPORT_Q, {{"top|sub|c", CDB_IPORT_DATAA}}),
        net("top|sub|c", CDB_OPORT_COMBOUT, {{"top|a", CDB_IPORT_DATAA}})};
    ASSERT_EQ("nets " + std::to_string(expected.size()), lines[3 + nodes]);
    EXPECT_EQ(expected, std::multiset<std::string>(lines.begin() + 4 + nodes, lines.begin() + 4 + nodes + 5));
}

// ---- routing gaps ----
// Gaps left for the router, as port translation leaves them: pre-routed
// elements, a virtual sink where a pre-routed part ends, pieces of routing
// below virtual nodes that end at the net's sinks.
class RouteGapTest : public RouteDesignTest {
protected:
    // n elements up the fan-in from pin, top first, ending at pin: no clock
    // element, no pin, none used twice.
    std::vector<std::uint32_t> chain_into(std::uint32_t pin, std::size_t n) const {
        const DYGR_ROUTE_INFO& route = *device->get_route_info();
        const DYGR_ROUTE_GRAPH& graph = *route.get_route_graph(0);
        std::vector<std::uint32_t> chain{pin & ~BIT};
        while (chain.size() < n) {
            const std::uint32_t at = chain.front();
            std::uint32_t up = suite::ROUTE_NONE;
            for (const std::uint32_t* it = graph.fanin_begin(at); it != graph.fanin_end(at) && up == suite::ROUTE_NONE; ++it) {
                const DYGR_ROUTE_ELEMENT& e = *graph.get_dygr_route_element(*it);
                if (!e.is_clock() && !e.is_pin() && std::find(chain.begin(), chain.end(), *it) == chain.end()) up = *it;
            }
            EXPECT_NE(suite::ROUTE_NONE, up);
            chain.insert(chain.begin(), up);
        }
        for (std::uint32_t& v : chain) v |= BIT;
        return chain;
    }
    // A wire that does not drive to.
    std::uint32_t unlinked(std::uint32_t to) const {
        const DYGR_ROUTE_GRAPH& graph = *device->get_route_info()->get_route_graph(0);
        for (std::uint32_t v = 0; v < graph.get_node_count(); ++v) {
            const DYGR_ROUTE_ELEMENT& e = *graph.get_dygr_route_element(v);
            if (e.is_pin() || e.is_clock() || e.get_length() == 0) continue;
            if (std::find(graph.fanout_begin(v), graph.fanout_end(v), to & ~BIT) == graph.fanout_end(v)) return BIT | v;
        }
        ADD_FAILURE() << "every wire drives it";
        return 0;
    }
    // The element after from along its first fan-out edge that is no pin.
    std::uint32_t next_of(std::uint32_t from) const {
        const DYGR_ROUTE_GRAPH& graph = *device->get_route_info()->get_route_graph(0);
        for (const std::uint32_t* it = graph.fanout_begin(from & ~BIT); it != graph.fanout_end(from & ~BIT); ++it)
            if (!graph.get_dygr_route_element(*it)->is_pin()) return BIT | *it;
        ADD_FAILURE() << "no fan-out";
        return 0;
    }
    // chain below parent, then the sink below its last element.
    void hang(suite_test::ROUTING_BUILDER& rb, int parent, const std::vector<std::uint32_t>& chain,
              const std::string& atom, std::uint32_t port) {
        for (std::uint32_t v : chain) parent = rb.wire(parent, v & ~BIT);
        rb.sink(parent, atom, port);
    }
    bool any_virtual() const {
        for (int n : routing.forest().nodes())
            if (routing.get_value(n) == CDB_RE_ROUTING_NONE_VALUE) return true;
        return false;
    }
    // Values from the sink up to its tree's root.
    std::vector<std::uint32_t> path_up(const std::string& atom, std::uint32_t port) const {
        std::vector<std::uint32_t> up;
        for (int n = routing.parent(sink_node(atom, port)); n != -1; n = routing.parent(n))
            up.push_back(routing.get_value(n));
        return up;
    }
    static bool holds_in_order(const std::vector<std::uint32_t>& up, std::vector<std::uint32_t> chain) {
        std::reverse(chain.begin(), chain.end());
        return std::equal(chain.begin(), chain.end(), up.begin());
    }
};

TEST_F(RouteGapTest, TheRouterClosesEachKindOfGapAndKeepsWhatWasPreRouted) {
    const CDB_ATOM_OTERM* a = design.oterm("top|a", CDB_OPORT_COMBOUT);
    const CDB_ATOM_OTERM* r = design.oterm("top|r", CDB_OPORT_Q);
    const std::uint32_t a_pin = pin_of(a->get_logical_port());
    const std::uint32_t a_next = next_of(a_pin);
    const std::vector<std::uint32_t> into_b = chain_into(pin_of(design.iterm("top|b", CDB_IPORT_DATAB)->get_logical_port()), 3);
    const std::vector<std::uint32_t> into_ba = chain_into(pin_of(design.iterm("top|b", CDB_IPORT_DATAA)->get_logical_port()), 3);
    {
        suite_test::ROUTING_BUILDER rb(routing, design);
        // a: a virtual sink below its pre-routed source chain, b's sink chain below it.
        const int v = rb.virtual_sink(rb.path(rb.source("top|a", CDB_OPORT_COMBOUT), {a_pin & ~BIT, a_next & ~BIT}));
        hang(rb, v, into_b, "top|b", CDB_IPORT_DATAB);
        // r: no tree of its own, b's other sink chain below a virtual source.
        hang(rb, rb.virtual_source(), into_ba, "top|b", CDB_IPORT_DATAA);
    }
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    EXPECT_FALSE(any_virtual()) << routing.debug_dump_string();
    expect_sound_trees();
    EXPECT_TRUE(holds_in_order(path_up("top|b", CDB_IPORT_DATAB), into_b)) << routing.debug_dump_string();
    // The pre-routed element stays below the driver's pin.
    int kept = -1;
    for (int n : routing.forest().nodes())
        if (routing.get_value(n) == a_next) kept = n;
    ASSERT_GE(kept, 0);
    EXPECT_EQ(a_pin, routing.get_value(routing.parent(kept)));
    EXPECT_EQ(routing.find_source_node(a, a->get_logical_port()),
              routing.find_root(sink_node("top|b", CDB_IPORT_DATAB)));
    EXPECT_TRUE(holds_in_order(path_up("top|b", CDB_IPORT_DATAA), into_ba));
    EXPECT_EQ(routing.find_source_node(r, r->get_logical_port()),
              routing.find_root(sink_node("top|b", CDB_IPORT_DATAA)));
    // Every other sink is reached as before.
    for (auto [atom, port] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"top|sub|c", CDB_IPORT_DATAA}, {"top|a", CDB_IPORT_DATAA}, {"top|s", CDB_IPORT_D}})
        EXPECT_GE(sink_node(atom, port), 0) << atom;
}

// Routing that no longer fits the placement is not kept: the net is routed
// afresh and the stale pieces go with their virtual nodes.
TEST_F(RouteGapTest, PiecesThatDoNotFitThePlacementAreRoutedAfresh) {
    const std::uint32_t a_pin = pin_of(design.oterm("top|a", CDB_OPORT_COMBOUT)->get_logical_port());
    const std::uint32_t b_pin = pin_of(design.iterm("top|b", CDB_IPORT_DATAB)->get_logical_port());
    const std::uint32_t ba_pin = pin_of(design.iterm("top|b", CDB_IPORT_DATAA)->get_logical_port());
    struct CASE {
        std::string what;
        std::function<void(suite_test::ROUTING_BUILDER&)> build;
    };
    const std::vector<CASE> cases{
        {"the source tree starts elsewhere than the driver's pin",
         [&](suite_test::ROUTING_BUILDER& rb) {
             rb.virtual_sink(rb.wire(rb.source("top|a", CDB_OPORT_COMBOUT), next_of(a_pin) & ~BIT));
         }},
        {"a piece ends at another terminal's pin",
         [&](suite_test::ROUTING_BUILDER& rb) {
             hang(rb, rb.virtual_source(), chain_into(ba_pin, 3), "top|b", CDB_IPORT_DATAB);
         }},
        {"a piece's elements are not linked by the graph",
         [&](suite_test::ROUTING_BUILDER& rb) {
             std::vector<std::uint32_t> chain = chain_into(b_pin, 3);
             chain[0] = unlinked(chain[1]);
             hang(rb, rb.virtual_source(), chain, "top|b", CDB_IPORT_DATAB);
         }},
        {"a piece holds no element", [&](suite_test::ROUTING_BUILDER& rb) {
             rb.sink(rb.virtual_source(), "top|b", CDB_IPORT_DATAB);
         }},
    };
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    const std::string fresh = tree_text(routing);
    for (const CASE& c : cases) {
        routing.clear();
        {
            suite_test::ROUTING_BUILDER rb(routing, design);
            c.build(rb);
        }
        ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << c.what << ": " << error;
        EXPECT_FALSE(any_virtual()) << c.what;
        EXPECT_EQ(fresh, tree_text(routing)) << c.what;
    }
}
// ---- end routing gaps ----

// ---- LPCLK clock networks ----
// A low-power clock drives every row of each clock region its network
// enters: rows without a clocked sink stay as branches without sinks. A
// global clock reaches only its sinks' rows.
TEST_F(RouteDesignTest, ALowPowerClockRunsOverEveryRowOfTheRegionsItEnters) {
    std::string error;
    ASSERT_TRUE(suite::route_current_design(db, &routing, &error)) << error;
    expect_sound_trees();
    for (const char* ff : {"top|u", "top|v", "top|w"}) EXPECT_GE(sink_node(ff, CDB_IPORT_CLK), 0) << ff;
    const DYGR_ROUTE_INFO& route = *device->get_route_info();
    const auto kind = [&](int n) { return route.get_dev_element_from_gid(routing.get_value(n)); };
    struct NET {
        const char* buffer;
        bool lpclk;
    };
    for (const NET& net : {NET{"top|lp", true}, NET{"top|gc", false}, NET{"top|clk~input", false}}) {
        const CDB_ATOM_OTERM* o = design.oterm(net.buffer, net.buffer == std::string("top|clk~input") ? CDB_OPORT_O
                                                                                                      : CDB_OPORT_OUTCLK);
        int spines = 0, sinkless_rows = 0;
        for (int n : routing.pre_order(routing.find_source_node(o, o->get_logical_port()))) {
            if (!routing.is_routing_element(n)) continue;
            if (routing.first_child(n) == -1) {
                EXPECT_EQ(DEV_ELEMENT_ROW_CLK, kind(n)) << net.buffer << ": an element leaf that is no row clock";
                ++sinkless_rows;
            }
            if (kind(n) != DEV_ELEMENT_SCLK) continue;
            ++spines;
            // Every row clock the spine drives is below it (a low-power clock) or only those with sinks.
            std::set<std::uint32_t> rows, below;
            for (auto it = route.begin_fanout_gids(routing.get_value(n)); it != route.end_fanout_gids(routing.get_value(n)); ++it)
                if (route.get_dev_element_from_gid(BIT | it.neighbour()) == DEV_ELEMENT_ROW_CLK) rows.insert(BIT | it.neighbour());
            for (int c = routing.first_child(n); c != -1; c = routing.next_sibling(c)) below.insert(routing.get_value(c));
            if (net.lpclk) {
                EXPECT_EQ(rows, below) << net.buffer;
            }
            EXPECT_GT(rows.size(), 1u);
        }
        EXPECT_GT(spines, 0) << net.buffer;
        if (net.lpclk) {
            EXPECT_GT(sinkless_rows, 0) << routing.debug_dump_string();
        } else {
            EXPECT_EQ(0, sinkless_rows) << net.buffer;
        }
    }
}
// ---- end LPCLK clock networks ----

}  // namespace

// The port maps the fill gives a placed design: every mapped input gets its
// sink, every other connected input (a link, a design pin's buffer) none.
class RouteFilledDesignTest : public suite_test::WORLD_TEST {
protected:
    // The fill's port maps of the placed design, routed into routing and
    // checked for sound trees.
    static void fill_and_route(const suite_test::DESIGN& design, FITCC_ENV& env, CDB_RE_ROUTING* routing) {
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(design.top(), "duskar_t1"));
        ASSERT_TRUE(env.run_u2b2_prefit());
        const U2B2_PORT_MAP_DB& maps = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
        routing->attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(suite::route_current_design(maps, routing, &error)) << error;
        expect_sound(*routing, maps, *DMGR_UTILITY::get_current_device());
    }
};

TEST_F(RouteFilledDesignTest, TheFillsPortMapsRouteAndAgreeOnWhatIsRouted) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("b").io_in("clk").io_out("o");
    b.lcell("x").lcell("y").lcell("z").ff("r").ff("s").ff("t");
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA)
        .connect("b~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAB)
        .connect("b~input", CDB_OPORT_O, 0, "z", CDB_IPORT_DATAA)
        .connect("x", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D)
        .connect("x", CDB_OPORT_COMBOUT, 0, "z", CDB_IPORT_DATAB)
        .connect("z", CDB_OPORT_COMBOUT, 0, "t", CDB_IPORT_D)
        .connect("t", CDB_OPORT_Q, 0, "y", CDB_IPORT_DATAA)
        .connect("y", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_D)
        .connect("a~input", CDB_OPORT_O, 0, "s", CDB_IPORT_ENA)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "s", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "t", CDB_IPORT_CLK)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    b.place("a~input", "X1Y0N1").place("b~input", "X1Y0N7").place("clk~input", "X1Y0N13").place("o~output", "X1Y0N2");
    b.place("x", "X1Y1N0").place("r", "X1Y1N1").place("y", "X1Y1N3").place("s", "X1Y1N4");
    b.place("z", "X6Y4N0").place("t", "X6Y4N4");
    // Released in reverse order before the fixture checks for leaks.
    const suite_test::DESIGN design = b.build();
    const std::unique_ptr<CMP_FACADE> cmp = suite_test::make_facade(design);
    const std::unique_ptr<FITCC_ENV> env = suite_test::make_fitter_env(design, cmp.get());
    CDB_RE_ROUTING routing;
    fill_and_route(design, *env, &routing);
    const U2B2_PORT_MAP_DB& maps = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    int sinks = 0;
    for (const CDB_ATOM_NODE* atom : design.top()->cnodes(CDB_TRAVERSE::FLATTEN))
        for (std::size_t i = 0; i < atom->get_num_iterm_slots(); ++i) {
            const CDB_ATOM_ITERM* t = atom->get_iterm_in_slot(i);
            if (t == nullptr || !t->is_connected()) continue;
            const bool mapped = mapped_pin(maps, t->get_logical_port()) != 0;
            EXPECT_EQ(mapped, routing.find_sink(t, t->get_logical_port()) >= 0) << cdb_terminal_label(t);
            sinks += mapped ? 1 : 0;
        }
    // x's two inputs, z's two, y's, t's direct input, s's enable, three
    // clocks, the output buffer; r and s take their LUTs inside the ALE.
    EXPECT_EQ(11, sinks);
}

// Registers of a pad: the input register takes its buffer inside the pad, the
// output register feeds its buffer inside the pad; their enables and clears
// come over the fabric to the pad's own pins, like the LAB's.
TEST_F(RouteFilledDesignTest, IORegistersTakeTheirEnableAndClearAtThePadsPins) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("en").io_in("clr").io_in("clk").io_out("o");
    b.ff("ra").lcell("l").ff("ro");
    b.connect("a~input", CDB_OPORT_O, 0, "ra", CDB_IPORT_D)
        .connect("ra", CDB_OPORT_Q, 0, "l", CDB_IPORT_DATAA)
        .connect("l", CDB_OPORT_COMBOUT, 0, "ro", CDB_IPORT_D)
        .connect("ro", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    for (const char* reg : {"ra", "ro"})
        b.connect("en~input", CDB_OPORT_O, 0, reg, CDB_IPORT_ENA)
            .connect("clr~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLRN)
            .connect("clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
    // Pad 0 of X1Y0 holds a's buffer and register, pad 1 the output's.
    b.place("a~input", "X1Y0N1").place("ra", "X1Y0N3").place("o~output", "X1Y0N8").place("ro", "X1Y0N10");
    b.place("en~input", "X5Y0N1").place("clr~input", "X5Y0N7").place("clk~input", "X5Y0N13").place("l", "X1Y1N0");
    const suite_test::DESIGN design = b.build();
    design.atom("ra")->set_mode(CDB_MODE_IO_INPUT_FF);
    design.atom("ro")->set_mode(CDB_MODE_IO_OUTPUT_FF);
    const std::unique_ptr<CMP_FACADE> cmp = suite_test::make_facade(design);
    const std::unique_ptr<FITCC_ENV> env = suite_test::make_fitter_env(design, cmp.get());
    CDB_RE_ROUTING routing;
    fill_and_route(design, *env, &routing);
    const DEV_DEVICE& device = *DMGR_UTILITY::get_current_device();
    const DEV_TILE_TYPE& io = device.data().type_at(1, 0);
    for (const char* reg : {"ra", "ro"}) {
        const CDB_ATOM_NODE* atom = design.atom(reg);
        const int sub = device.data().gid_sub[atom->get_location_index()];
        for (auto [port, site_port] : {std::pair{CDB_IPORT_ENA, DEV_SITE_PORT::ENABLE}, {CDB_IPORT_CLRN, DEV_SITE_PORT::ACLR}}) {
            const CDB_ATOM_ITERM* t = atom->get_input_term_by_type(port, 0);
            const int sink = routing.find_sink(t, t->get_logical_port());
            ASSERT_GE(sink, 0) << reg << " " << port;
            // The sink hangs under the pin serving that port of the register's site.
            const std::uint32_t pin = routing.get_value(routing.parent(sink)) & ~CDB_RE_ROUTING_ELEMENT_BIT;
            const std::uint32_t first = device.data().tile_first_pin[device.data().tile_index(1, 0)];
            const std::vector<int> serving = io.pins_serving(sub, site_port);
            EXPECT_NE(serving.end(), std::find(serving.begin(), serving.end(), static_cast<int>(pin - first)))
                << reg << " " << port;
        }
        // Data inside the pad: no sink for the input register's data nor the output buffer's.
        EXPECT_LT(routing.find_sink(design.iterm("ra", CDB_IPORT_D), design.iterm("ra", CDB_IPORT_D)->get_logical_port()), 0);
    }
    EXPECT_LT(routing.find_sink(design.iterm("o~output", CDB_IPORT_I), design.iterm("o~output", CDB_IPORT_I)->get_logical_port()), 0);
}
