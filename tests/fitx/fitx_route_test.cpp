// The route side of ::korvane::fitx on a loaded stage: nets built from the
// placed netlist through the port maps, routing them and writing the trees
// into the chip database entry (fitx_route_auto), and fitx_print_route.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_problem.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "fitx_place_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::TCL_RESULT;
using suite_test::TCL_SESSION;

// The test kit's small placed design (x feeds r inside their ALE: a link,
// no pin; y through the LAB's own lines: pins) with b on a second input of
// y and x feeding n in the LAB at X3Y1.
DESIGN_BUILDER routed_design() {
    DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("n");
    b.connect("b~input", CDB_OPORT_O, 0, "y", CDB_IPORT_DATAC).connect("x", CDB_OPORT_COMBOUT, 0, "n", CDB_IPORT_DATAA);
    b.place("n", "X3Y1N0");
    return b;
}

// Standard output without the router's own debug lines (the tests force
// debug output on).
std::string without_router_lines(const std::string& out) {
    static const std::regex router_line("Starting routing iteration [0-9]+\n|Route cost to [0-9]+: [0-9.]+\n");
    return std::regex_replace(out, router_line, "");
}

class FitxRouteTest : public fitx_test::FitxStageTest {
protected:
    void start(DESIGN_BUILDER builder, bool with_debug = true) { FitxStageTest::start(&builder, with_debug); }

    static CDB_CHIP_DB_ENTRY* chip() { return FITCC_ENV::s_env->get_chip_db_entry(); }
    static U2B2_PORT_MAP_DB& port_maps() { return *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(); }
    // The pin gid a terminal is mapped to first.
    static std::uint32_t pin(const CDB_ATOM_LOGICAL_PORT& port) {
        return U2B2_PORT_MAP_CONTAINER::storage_to_value(*port_maps().get(port).begin());
    }
    // Debug lines that start with the text.
    static std::vector<std::string> lines(const std::string& start) {
        std::vector<std::string> out;
        for (const std::string& l : suite_test::debug_lines("FITX"))
            if (l.rfind(start, 0) == 0) out.push_back(l);
        return out;
    }
    // "<driver> -> <sink> ..." of every sink node of the chip routing, sorted.
    static std::vector<std::string> routed_sinks() {
        const CDB_RE_ROUTING& routing = *chip()->get_routing();
        std::vector<std::string> out;
        for (int n : routing.pre_order()) {
            const std::uint32_t v = routing.get_value(n);
            if (!cdb_re_routing_is_port(v) || v >= routing.ports.size() || !routing.port_info[v].is_input_atom_port())
                continue;
            const CDB_ATOM_ITERM* sink = routing.ports[v].iterm;
            if (sink == nullptr) continue;
            out.push_back(cdb_terminal_label(sink->get_source()) + " -> " + cdb_terminal_label(sink));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Every connection that needs a pin is routed and checked independently;
// links inside a block and design pins add no connection, and sinks on a
// pin that the net reaches already (b enters the LAB once for x and y) hang
// under that pin.
TEST_F(FitxRouteTest, RoutesThePlacedNetsThroughTheirPortMaps) {
    start(routed_design());
    ASSERT_EQ(TCL_OK, eval("fitx_run_u2b -mode prefit").code);
    suite_test::clear_calls();
    const TCL_RESULT r = eval("fitx_route_auto");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", suite_test::fit_check_report(true));

    // x feeds r inside their ALE: no connection, no sink node.
    EXPECT_EQ(1u, lines("Found potential internal Net x (").size());
    EXPECT_NE(std::string::npos, lines("Found potential internal Net x (")[0].find("-> r ("));
    // b's three sinks in the LAB share one pin: one connection.
    EXPECT_EQ(1u, lines("Creating net b~input (").size());
    // The design pin o is no sink.
    for (const std::string& l : lines("Creating net ")) EXPECT_EQ(std::string::npos, l.find("-> o (")) << l;
    const std::vector<std::string> sinks = routed_sinks();
    EXPECT_EQ(0, std::count_if(sinks.begin(), sinks.end(),
                               [](const std::string& s) { return s.find("-> r.D") != std::string::npos; }));
    for (const char* sink : {"x.COMBOUT[0] -> n.DATAA[0]", "x.COMBOUT[0] -> y.DATAB[0]", "b~input.O[0] -> x.DATAB[0]",
                             "b~input.O[0] -> y.DATAA[0]", "b~input.O[0] -> y.DATAC[0]"})
        EXPECT_EQ(1, std::count(sinks.begin(), sinks.end(), sink)) << sink;
    EXPECT_EQ(1u, suite_test::calls("CDB_CHIP_DB_ENTRY::convert_to_cdb_re_routing").size());
    EXPECT_EQ(std::vector<std::string>{"CDB_RE_ROUTING_INI::set_use_cdb_re_routing(false)"},
              suite_test::calls("CDB_RE_ROUTING_INI"));
    // The trees are printed while debugging.
    EXPECT_FALSE(lines("Traverse routes from root ").empty());

    // The nets as a routing problem: the graph, then one line per net, its
    // source pin first (b's net: one pin in the LAB).
    const std::vector<suite_test::ROUTING_PROBLEM_NET> nets =
        suite_test::routing_problem_nets_from_fitx_lines(suite_test::debug_lines("FITX"));
    const std::uint32_t b_pin = pin(design->oterm("b~input", CDB_OPORT_O)->get_logical_port()) & 0x7FFFFFFFu;
    std::size_t connections = 0;
    for (const auto& net : nets) connections += net.targets.size();
    ASSERT_EQ(lines("Creating net ").size(), connections);
    const auto b_net = std::find_if(nets.begin(), nets.end(), [&](const auto& n) { return n.source == b_pin; });
    ASSERT_NE(nets.end(), b_net);
    EXPECT_EQ(1u, b_net->targets.size());
    const std::string path = (std::filesystem::temp_directory_path() / "korvane_routing_problem.txt").string();
    std::string error;
    ASSERT_TRUE(suite_test::write_routing_problem(*DMGR_UTILITY::get_current_device(), "duskar_t1", nets, path, &error))
        << error;
    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    EXPECT_EQ("korvane-routing-problem 1", first);
    EXPECT_EQ("part duskar_t1", second);
    EXPECT_EQ("nodes " + std::to_string(route()->get_node_count()), third);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    std::string expected_last = std::to_string(nets.back().source);
    for (std::uint32_t t : nets.back().targets) expected_last += " " + std::to_string(t);
    EXPECT_EQ(expected_last, last);
    std::filesystem::remove(path);
}

// Without nets (no port maps, or nothing placed) the entry stays as it
// was; a second write-back on one entry is refused with the reason, also
// after the stage is loaded again, and the shell goes on.
TEST_F(FitxRouteTest, WritesBackOncePerEntry) {
    start(routed_design(), false);
    // Loading the stage filled the port maps from its placement: none here.
    DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->reset();
    ASSERT_EQ(TCL_OK, eval("fitx_route_auto").code);
    EXPECT_FALSE(chip()->has_routing_information());
    EXPECT_TRUE(suite_test::calls("CDB_CHIP_DB_ENTRY::convert_to_cdb_re_routing").empty());

    ASSERT_EQ(TCL_OK, eval("fitx_run_u2b -mode prefit").code);
    ASSERT_EQ(TCL_OK, eval("fitx_route_auto").code);
    EXPECT_TRUE(chip()->has_routing_information());
    const std::string trees = chip()->get_routing()->debug_dump_string();

    TCL_RESULT again = eval("fitx_route_auto");
    EXPECT_EQ(TCL_ERROR, again.code);
    EXPECT_EQ("Error: this stage's routing was written back already (fitx_load_stage loads it again)", again.result);
    // The project lives in memory, so the reloaded stage keeps its routing.
    ASSERT_EQ(TCL_OK, eval("fitx_load_stage -stage plan").code);
    ASSERT_EQ(TCL_OK, eval("fitx_run_u2b -mode prefit").code);
    again = eval("fitx_route_auto");
    EXPECT_EQ(TCL_ERROR, again.code);
    EXPECT_EQ("Error: the chip database entry holds routing already (the loaded snapshot is routed)", again.result);
    EXPECT_EQ(trees, chip()->get_routing()->debug_dump_string());
    EXPECT_FALSE(suite_test::last_tcl_internal_error());
    EXPECT_EQ("2", eval("expr 1 + 1").result);
}

// Nets that cannot be built fail the command with the reason and write
// nothing: a sink in another block without port map, a pin that is no block
// pin, a sink on the source's own pin. A driver without port map and an
// unplaced sink are skipped.
TEST_F(FitxRouteTest, NetsThatCannotBeBuiltAreRefused) {
    start(routed_design(), false);
    const CDB_ATOM_LOGICAL_PORT x_out = design->oterm("x", CDB_OPORT_COMBOUT)->get_logical_port();
    const CDB_ATOM_LOGICAL_PORT n_in = design->iterm("n", CDB_IPORT_DATAA)->get_logical_port();
    const CDB_ATOM_LOGICAL_PORT y_out = design->oterm("y", CDB_OPORT_COMBOUT)->get_logical_port();
    const std::uint32_t wire = route()->gids(DEV_ELEMENT_H1).at(0);
    struct CASE {
        const char* name;
        std::function<void()> change;
        const char* result;  // prefix
    };
    const CASE cases[] = {
        {"sink without port map", [&] { port_maps().remove_port(n_in); },
         "Error: net x.COMBOUT[0]: its sink n.DATAA[0] lies in another block and has no port map"},
        {"illegal gid",
         [&] {
             port_maps().remove_port(n_in);
             port_maps().add(n_in, U2B2_PORT_MAP_TYPE_PHYSICAL, wire);
         },
         "Error: An illegal GID was found for iterm DATAA[0] on atom "},
        {"sink on the source pin",
         [&] {
             const std::uint32_t source = pin(x_out);
             port_maps().remove_port(n_in);
             port_maps().add(n_in, U2B2_PORT_MAP_TYPE_PHYSICAL, source);
         },
         "Error: net x.COMBOUT[0]: its sink n.DATAA[0] is mapped to the net's own source pin "},
        {"unplaced sink, driver without port map (skipped)",
         [&] {
             design->atom("n")->set_location(CDB_ATOM_UNPLACED, 0);
             port_maps().remove_port(y_out);
         },
         ""},
    };
    for (const CASE& c : cases) {
        ASSERT_EQ(TCL_OK, eval("fitx_run_u2b -mode prefit").code);
        c.change();
        const TCL_RESULT r = eval("fitx_route_auto");
        if (*c.result == '\0') {
            EXPECT_EQ(TCL_OK, r.code) << c.name << ": " << r.result;
            const std::vector<std::string> sinks = routed_sinks();
            EXPECT_EQ(0, std::count_if(sinks.begin(), sinks.end(),
                                       [](const std::string& s) { return s.rfind("y.COMBOUT", 0) == 0; }))
                << c.name;
            EXPECT_EQ(0, std::count(sinks.begin(), sinks.end(), "x.COMBOUT[0] -> n.DATAA[0]")) << c.name;
        } else {
            EXPECT_EQ(TCL_ERROR, r.code) << c.name;
            EXPECT_EQ(0u, r.result.rfind(c.result, 0)) << c.name << ": " << r.result;
            EXPECT_FALSE(chip()->has_routing_information()) << c.name;
        }
        EXPECT_FALSE(suite_test::last_tcl_internal_error()) << c.name;
    }
}

TEST_F(FitxRouteTest, PrintRoutePrintsTheTrees) {
    start(routed_design(), false);
    ASSERT_EQ(TCL_OK, eval("fitx_run_u2b -mode prefit").code);
    const std::uint32_t from = pin(design->oterm("x", CDB_OPORT_COMBOUT)->get_logical_port());
    const std::uint32_t to = pin(design->iterm("n", CDB_IPORT_DATAA)->get_logical_port());
    const std::string from_name = route()->get_name(from), to_name = route()->get_name(to);
    const auto line = [](const char* what, const std::string& name, std::uint32_t gid) {
        return std::string(what) + name + " (" + std::to_string(gid) + ")\n";
    };

    testing::internal::CaptureStdout();
    TCL_RESULT r = eval("fitx_print_route -src_re " + from_name + " -dst_res {" + to_name + "}");
    std::string out = without_router_lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ(0u, out.find(line("Traverse routes from root ", from_name, from) + line("\tPre-Order ", from_name, from)))
        << out;
    EXPECT_EQ(out.size() - line("\tPre-Order ", to_name, to).size(), out.rfind(line("\tPre-Order ", to_name, to)));
    // Every line but the first is a node of the one tree.
    EXPECT_EQ(1, std::count(out.begin(), out.end(), 'T'));

    // A target equal to the source: a tree of one node.
    testing::internal::CaptureStdout();
    r = eval("fitx_print_route -src_re_gid " + std::to_string(from) + " -dst_re_gids {" + std::to_string(from) + "}");
    out = without_router_lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ(line("Traverse routes from root ", from_name, from) + line("\tPre-Order ", from_name, from), out);

    // An input pin leads nowhere: the route fails with the printed text.
    testing::internal::CaptureStdout();
    r = eval("fitx_print_route -src_re " + to_name + " -dst_res {" + from_name + "}");
    out = without_router_lines(testing::internal::GetCapturedStdout());
    const std::string no_route = "Could not find route from " + to_name + " (" + std::to_string(to) + ") to " +
                                 from_name + " (" + std::to_string(from) + ")";
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ(no_route, out);
    EXPECT_EQ("Error: " + no_route, r.result);

    // Names that are no routing element are printed; gids past the graph refused.
    testing::internal::CaptureStdout();
    r = eval("fitx_print_route -src_re nowhere -dst_res {nothing " + to_name + "}");
    out = without_router_lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("nowhere is not a valid src RE\nnothing is not a valid dst RE\n", out);
    r = eval("fitx_print_route -src_re_gid " + std::to_string(from) + " -dst_re_gids 2147483646");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: gid 2147483646 names no routing element of the device", r.result);
    EXPECT_FALSE(suite_test::last_tcl_internal_error());
}

}  // namespace
