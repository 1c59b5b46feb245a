// The delay commands of ::korvane::fitter_utilities on hand-made devices
// with known delays: the optimistic-delay search and its paths, the
// connectivity walk, the delay estimation model and its comparison, and the
// routing and cell delay report with its files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_dev_utils_device.h"
#include "tests/ftcl/ftcl_utilities_fixture.h"
#include "suite/base/stl.h"
#include "suite/base/ver.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::DEVICE_BUILDER;
constexpr std::uint32_t BIT = 0x80000000u;
constexpr int NO = DEVICE_BUILDER::NO_DELAY;

class DelayCommandsTest : public FTCL_UTILITIES_TEST {
protected:
    void TearDown() override {
        m_facade.reset();
        m_design.reset();
        FTCL_UTILITIES_TEST::TearDown();
    }
    // Opens a project on the current device with a 6-input LUT
    // "reduce_and_0", and a facade over it.
    void open_project(const std::string& part) {
        suite_test::DESIGN_BUILDER b(part);
        b.lcell("reduce_and_0", 0x8000000000000000ull);
        for (int i = 0; i < 6; ++i) {
            const std::string in = "in" + std::to_string(i);
            b.lcell(in, 0xAAAA).connect(in, CDB_OPORT_COMBOUT, 0, "reduce_and_0", CDB_IPORT_DATAA + i);
        }
        m_design = std::make_unique<suite_test::DESIGN>(b.build());
        m_facade = suite_test::make_facade(*m_design);
    }

    std::unique_ptr<suite_test::DESIGN> m_design;
    std::unique_ptr<CMP_FACADE> m_facade;
};

// A row of four LABs: each has an output laboutt[0] driving a length-1
// wire to the right and the LAB's local line; the local line feeds the
// LAB's inputs leima[0] and leimb[0]; wires feed the next wire and the next
// LAB's local line. leimb[0] of x feeds leima[0] of x + 1 (a target's
// fan-out, which the search must not take). Delays: wire 100, local 50,
// pins 0 (the estimate's pin figure is 10), switch 5 ps.
struct ROW {
    std::vector<std::uint32_t> out, wire, local, leima, leimb;
    DEV_DEVICE* device;

    ROW() {
        DEVICE_BUILDER b("delay_row", 4, 1);
        b.switch_delay({5});
        const int h1 = b.delay_class("H1", {100});
        const int local_class = b.delay_class("LOCAL", {50});
        b.delay_class("LAB_RE", {10});
        b.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB},
                     {{"laboutt[0]", 2, DEV_ELEMENT_LAB_RE, 94},
                      {"leima[0]", 1, DEV_ELEMENT_LAB_RE, 0},
                      {"leimb[0]", 1, DEV_ELEMENT_LAB_RE, 1}});
        for (int x = 0; x < 4; ++x) {
            const DEV_GID lab = b.block(x, 0, "LAB");
            out.push_back(b.pin_node(lab, "laboutt[0]"));
            leima.push_back(b.pin_node(lab, "leima[0]"));
            leimb.push_back(b.pin_node(lab, "leimb[0]"));
            local.push_back(b.element(DEV_ELEMENT_LOCAL, x, 0, 0, 0, 0, 0, 0, local_class));
            if (x < 3) wire.push_back(b.element(DEV_ELEMENT_H1, x, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT, 0, h1));
        }
        for (int x = 0; x < 4; ++x) {
            b.edge(local[x], leima[x]).edge(local[x], leimb[x]).edge(out[x], local[x]);
            if (x < 3) b.edge(out[x], wire[x]).edge(wire[x], local[x + 1]).edge(leimb[x], leima[x + 1]);
            if (x < 2) b.edge(wire[x], wire[x + 1]);
        }
        device = b.create();
    }
    static std::string gid(std::uint32_t node) { return std::to_string(node | BIT); }
};

std::vector<std::string> lines_with(const std::string& out, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(DelayCommandsTest, SearchFindsLeimsInsideTheWindowWithoutExpandingTargets) {
    ROW row;
    open_project("delay_row");
    struct CASE {
        int wx;
        std::vector<std::string> targets;  // "[d0,d1]  gid" in pop order
    };
    const DYGR_ROUTE_INFO& route = *row.device->get_route_info();
    auto target = [&](const char* delay, std::uint32_t node) {
        return std::string("  [") + delay + "]  " + ROW::gid(node) + " " + describe_routing_element(&route, node | BIT);
    };
    // Start delay 0 (the pin); local 0+5+50, leims 60; wire 105, next local
    // 160, its leims 165: leima[0] of x = 1 is not reached at 65 ps through
    // leimb[0] of x = 0, a target.
    for (const CASE& c : std::vector<CASE>{
             {0, {target("6e-11,6e-11", row.leima[0]), target("6e-11,6e-11", row.leimb[0])}},
             {1,
              {target("6e-11,6e-11", row.leima[0]), target("6e-11,6e-11", row.leimb[0]),
               target("1.65e-10,1.65e-10", row.leima[1]), target("1.65e-10,1.65e-10", row.leimb[1])}},
         }) {
        const RUN r = run("fit_rpt_opt_dly -begid " + ROW::gid(row.out[0]) + " -wx " + std::to_string(c.wx) +
                          " -wy 0 -print");
        ASSERT_EQ(TCL_OK, r.result.code) << r.out;
        std::vector<std::string> found = lines_with(r.out, "  [");
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = c.targets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, found) << r.out;
        EXPECT_NE(std::string::npos,
                  r.out.find("ftcl_rpt_opt_dly found " + std::to_string(c.targets.size()) + " reachable leims"));
        EXPECT_NE(std::string::npos, r.out.find("Bbox (0,0 -> (" + std::to_string(c.wx) + ",0)")) << r.out;
    }
}

TEST_F(DelayCommandsTest, StoredAndMovedPathsSumElementAndSwitchDelays) {
    ROW row;
    open_project("delay_row");
    // Before any search nothing was popped.
    RUN r = run("fit_rpt_opt_dly_path -endid " + ROW::gid(row.leima[1]));
    EXPECT_EQ(TCL_OK, r.result.code);
    EXPECT_NE(std::string::npos, r.out.find("not popped\nERROR: failed to find stored-path\n")) << r.out;
    EXPECT_EQ("", r.result.result);

    // From the first wire: its own 100 ps, then (5 + local 50) and (5 + pin 0).
    ASSERT_EQ(TCL_OK, run("fit_rpt_opt_dly -begid " + ROW::gid(row.wire[0]) + " -wx 3 -wy 0").result.code);
    const std::string to_leim = "fit_rpt_opt_dly_path -endid " + ROW::gid(row.leima[1]);
    auto delays = [&](const std::string& command) {
        return run("set d [" + command + "]; format {%.4g %.4g} [lindex $d 0] [lindex $d 1]");
    };
    r = delays(to_leim);
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    EXPECT_EQ("1.6e-10 1.6e-10", r.result.result);
    const std::vector<std::string> path = lines_with(r.out, " [");
    ASSERT_EQ(3u, path.size()) << r.out;
    EXPECT_EQ(0u, path[0].find(" [1e-10,1e-10]  " + ROW::gid(row.wire[0]))) << path[0];
    EXPECT_EQ(0u, path[1].find(" [1.55e-10,1.55e-10]  " + ROW::gid(row.local[1]))) << path[1];
    EXPECT_EQ(0u, path[2].find(" [1.6e-10,1.6e-10]  " + ROW::gid(row.leima[1]))) << path[2];

    // Moved one LAB right: delays again, from 0 at the start.
    r = delays(to_leim + " -dx 1");
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    EXPECT_EQ("6e-11 6e-11", r.result.result);
    EXPECT_EQ(0u, lines_with(r.out, " [")[0].find(" [0,0]  " + ROW::gid(row.wire[1])));
    // -dx 0 takes the same road; beyond the row there is no wire to move to.
    EXPECT_EQ("6e-11 6e-11", delays(to_leim + " -dx 0").result.result);
    EXPECT_EQ("6e-11 6e-11", delays(to_leim + " -dy 0").result.result);
    r = run(to_leim + " -dx 3");
    EXPECT_NE(std::string::npos, r.out.find("xlatePath: Failed to find xgid for " + ROW::gid(row.wire[0]) +
                                            "\nERROR: failed to find stored-path"))
        << r.out;
    // The start element itself: its own delay.
    EXPECT_EQ("1e-10 1e-10", delays("fit_rpt_opt_dly_path -endid " + ROW::gid(row.wire[0])).result.result);
}

TEST_F(DelayCommandsTest, ConnectivityWalksLevelsAndGetsDelaysOnceAskedFor) {
    ROW row;
    open_project("delay_row");
    // Made without delays (NTD mode) first.
    RUN r = run("fit_rpt_connectivity -gid " + ROW::gid(row.out[0]) + " -levels 2");
    ASSERT_EQ(TCL_OK, r.result.code);
    EXPECT_NE(std::string::npos, r.out.find("Skipping PTI_ROUTING_ANNOTATOR. NTD mode")) << r.out;
    EXPECT_EQ(3u, lines_with(r.out, "Level ").size()) << r.out;  // the pin, the local line, the wire
    EXPECT_EQ(0u, run("fit_rpt_connectivity -gid " + ROW::gid(row.out[0]) + " -levels 0").out.size());
    // Uphill from leima[1]: its local line and leimb[0].
    r = run("fit_rpt_connectivity -gid " + ROW::gid(row.leima[1]) + " -levels 1 -uphill");
    EXPECT_NE(std::string::npos, r.out.find("  " + ROW::gid(row.local[1]) + " ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  " + ROW::gid(row.leimb[0]) + " ")) << r.out;
    // With delays the searcher gets its annotator: a wire's hop from the
    // pin is 5 ps switch and 100 ps wire; the pin has no wire class.
    r = run("fit_rpt_connectivity -gid " + ROW::gid(row.wire[0]) + " -levels 1 -delay");
    EXPECT_NE(std::string::npos, r.out.find("Building PTI_ROUTING_ANNOTATOR...")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("WireDly (5e-12,5,5e-12,5)  CdDly (1e-10,100,1e-10,100) ")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Parent wireclass is illegal")) << r.out;
    r = run("fit_rpt_connectivity -gid " + ROW::gid(row.out[0]) + " -levels 1 -delay");
    EXPECT_NE(std::string::npos, r.out.find(" Parent wireclass is illegal")) << r.out;
}

TEST_F(DelayCommandsTest, ABadOrElementlessGidIsAnErrorLine) {
    ROW row;
    open_project("delay_row");
    struct CASE {
        const char* script;
        const char* line;
    };
    for (const CASE& c : std::vector<CASE>{
             {"fit_rpt_opt_dly -begid x1 -wx 1 -wy 1", "ERROR: -begid expects a gid, got 'x1'\n"},
             {"fit_rpt_opt_dly -begid 7 -wx 1 -wy 1", "ERROR: -begid 7 names no routing element\n"},
             {"fit_rpt_opt_dly -begid 2147483648 -wx one -wy 1", "ERROR: -wx expects an integer, got 'one'\n"},
             {"fit_rpt_connectivity -gid 2147483648 -levels -1", "ERROR: -levels expects an unsigned integer, got '-1'\n"},
         }) {
        const RUN r = run(c.script);
        EXPECT_EQ(TCL_ERROR, r.result.code) << c.script;
        EXPECT_NE(std::string::npos, r.out.find(c.line)) << c.script << ": " << r.out;
    }
}

TEST_F(DelayCommandsTest, DemDelayAndComparisonAgainstTheSearch) {
    ROW row;
    open_project("delay_row");
    RUN r = run("fit_rpt_dem_dly -atom reduce_and_0 -iterm DATAB -srcx 0 -srcy 0 -dstx 1 -dsty 0");
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    // a = 2 switches + pin + local = 70 ps, b = switch + wire = 105 ps a tile.
    EXPECT_NE(std::string::npos, r.out.find("DEM: reduce_and_0|DATAB src (0,0,0) dst (1,0,0)\n"
                                            "DEM Dly: Max (1.75e-10,1.75e-10) Min (1.75e-10,1.75e-10)\n"))
        << r.out;
    r = run("fit_rpt_dem_dly -atom nothing -iterm DATAB -srcx 0 -srcy 0 -dstx 1 -dsty 0 -p2p 1");
    EXPECT_EQ(TCL_OK, r.result.code);
    EXPECT_NE(std::string::npos,
              r.out.find("Error: This p2p support in dem is WIP.\nERROR: failed to find iterm nothing|DATAB\n"));

    // From laboutt[0] of x = 0: leima[0] (DATAA) and leimb[0] (DATAB) at
    // 60 ps against the model's 70: bin 116; x = 1 with -wx 1: 165 against
    // 175, bin 106.
    r = run("fit_rpt_dem_cmp -x1 0 -x2 0 -y1 0 -y2 0 -wx 1 -wy 0 -dbg");
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n116 2\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n106 2\n")) << r.out;
    EXPECT_EQ(4u, lines_with(r.out, " optW ").size()) << r.out;
    // An empty range and one past the die's end: only the histogram, all 0.
    for (const char* range : {"-x1 3 -x2 0 -y1 0 -y2 0", "-x1 4 -x2 4294967295 -y1 0 -y2 4294967295"}) {
        r = run(std::string("fit_rpt_dem_cmp ") + range);
        EXPECT_EQ(TCL_OK, r.result.code) << range;
        std::string expected;
        for (int i = 0; i <= 200; ++i) expected += std::to_string(i) + " 0\n";
        EXPECT_NE(std::string::npos, r.out.find(expected)) << range << r.out;
    }
}

// On the generated fabric a LAB output reaches LEIMs, and a path's delay is
// its elements' delays plus one switch per edge.
TEST_F(DelayCommandsTest, GeneratedFabricLabOutputReachesLeimsOverElementAndSwitchDelays) {
    ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_t1"));
    open_project("duskar_t1");
    const DYGR_ROUTE_INFO& route = *DMGR_UTILITY::get_current_device()->get_route_info();
    const DYGR_PLACE_INFO& place = *DMGR_UTILITY::get_current_device()->get_place_info();
    DEV_GID lab = DEV_ILLEGAL_GLOBAL_ID;
    for (int x = 0; x < place.get_nx() && lab == DEV_ILLEGAL_GLOBAL_ID; ++x)
        for (int y = 0; y < place.get_ny() && lab == DEV_ILLEGAL_GLOBAL_ID; ++y)
            if (place.get_block_at(x, y) != DEV_ILLEGAL_GLOBAL_ID &&
                place.get_element(place.get_block_at(x, y)) == DEV_ELEMENT_LAB)
                lab = place.get_block_at(x, y);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, lab);
    const DEV_GID out = route.get_block_icd_port_gid(lab, DYGR_PORT_OUT, "laboutt[0]");
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, out);
    RUN r = run("fit_rpt_opt_dly -begid " + std::to_string(out) + " -wx 1 -wy 1 -print");
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    std::vector<DEV_GID> targets;
    for (const std::string& line : lines_with(r.out, "  [")) {
        std::istringstream in(line.substr(line.find("]") + 1));
        DEV_GID gid = 0;
        in >> gid;
        targets.push_back(gid);
        DEV_GID block;
        int type;
        std::string name;
        ASSERT_TRUE(route.get_port_info(gid, &block, &type, &name));
        EXPECT_EQ(0u, name.find("leim")) << name;
    }
    ASSERT_FALSE(targets.empty());
    r = run("lindex [fit_rpt_opt_dly_path -endid " + std::to_string(targets.back()) + "] 0");
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    const std::vector<std::string> path = lines_with(r.out, " [");
    ASSERT_GE(path.size(), 2u);
    double ps = 0;
    for (const std::string& line : path) {
        std::istringstream in(line.substr(line.find("]") + 1));
        DEV_GID gid = 0;
        in >> gid;
        ps += route.get_delay_ps(gid, 0);
    }
    ps += static_cast<double>(path.size() - 1) * route.get_switch_delay_ps(0);
    EXPECT_NEAR(ps, std::stod(r.result.result) * 1e12, 0.01) << r.out;
}

// The report on a device with several delay classes per kind, byte for byte.
struct REPORT_DEVICE {
    REPORT_DEVICE() {
        DEVICE_BUILDER b("delay_report", 3, 1);
        b.timing_model({0, 1, 900, 100, 1.0}).timing_model({1, 47, 900, -40, 1.0});
        b.speed_scale(6, 1.0).speed_scale(7, 1.12).switch_delay({20, 10});
        const int h1a = b.delay_class("H1", {100, 50});
        const int h1b = b.delay_class("H1_B", {140, 70});
        const int h1c = b.delay_class("H1_C", {140, 70});
        const int v1 = b.delay_class("V1", {NO, 40});
        const int local = b.delay_class("LOCAL", {60, 30});
        b.cell_delay("LUT6_A", {180, 100}).cell_delay("MLAB_LUT6_A", {195, 108}).cell_delay("LUT5_E", {112, 62});
        // H1: two of class A (one class), one each of B and C; v: 120 120 160 160.
        const std::uint32_t a1 = b.element(DEV_ELEMENT_H1, 0, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT, 0, h1a);
        const std::uint32_t a2 = b.element(DEV_ELEMENT_H1, 1, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT, 0, h1a);
        const std::uint32_t bb = b.element(DEV_ELEMENT_H1, 0, 0, 0, 1, 1, DYGR_DIRECTION_RIGHT, 0, h1b);
        const std::uint32_t cc = b.element(DEV_ELEMENT_H1, 0, 0, 0, 2, 2, DYGR_DIRECTION_RIGHT, 0, h1c);
        // V1 without a slow delay: missing, v = the switch alone.
        const std::uint32_t v = b.element(DEV_ELEMENT_V1, 2, 0, 0, 0, 1, DYGR_DIRECTION_UP, 0, v1);
        // Local lines of one value, one without fan-out (missing as well).
        const std::uint32_t l1 = b.element(DEV_ELEMENT_LOCAL, 1, 0, 0, 0, 0, 0, 0, local);
        const std::uint32_t l2 = b.element(DEV_ELEMENT_LOCAL, 2, 0, 0, 0, 0, 0, 0, local);
        const std::uint32_t pin = b.element(DEV_ELEMENT_LAB_RE, 2, 0, 0, 0, 0, 0, DYGR_ROUTE_NODE::FLAG_PIN, local);
        b.edge(a1, l1).edge(a2, l2).edge(bb, l1).edge(cc, l2).edge(v, l2).edge(l1, pin);
        b.create();
    }
};

TEST_F(DelayCommandsTest, ReportHistogramsAndCellFileByteForByte) {
    REPORT_DEVICE device;
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ftcl_report_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "out");
    std::filesystem::current_path(folder);
    const RUN r = run("fit_report_routing_delays -output_file out/r.csv -speedgrade 6");
    ASSERT_EQ(TCL_OK, r.result.code) << r.out;
    const std::string corner =
        "delay_report_" + stl_tolower(DMGR_UTILITY::get_speed_grade_timing_model_string(
                              0, static_cast<DEV_TIMING_MODEL_ENUM>(1), static_cast<DEV_SPEED_ENUM>(6), false));
    EXPECT_EQ(std::string("Build, ") + ver_get_version_with_minor() + " " + ver_get_build_number_string() +
                  "\nPart, delay_report\nCorner, " + corner +
                  "\nWire Type, MaxRise MaxFall MinRise MinFall, 25pctl, 50pctl, 75pctl\n"
                  // V1 has no slow delay and one local line no fan-out:
                  // their classes count the switch alone.
                  "*V1*,\"20 20 20 20\",20,20,20\n"
                  "*H1*,\"140 140 140 140\",120,160,160\n"
                  "*LOCAL*,\"50 50 50 50\",20,80,80\n",
              suite_test::read_file("out/r.csv"));
    // 120 .. 160 ps in steps of (168 - 120) / 8 = 6: the top value in the last bin.
    EXPECT_EQ("Delay,Count\n120,2\n126,0\n132,0\n138,0\n144,0\n150,0\n156,2\n162,0\n",
              suite_test::read_file("H1_" + corner + ".csv"));
    EXPECT_EQ("Delay,Count\n20,1\n28,0\n36,0\n44,0\n52,0\n60,0\n68,0\n76,1\n",
              suite_test::read_file("LOCAL_" + corner + ".csv"));
    // Equal values: every wire in the first bin.
    EXPECT_EQ("Delay,Count\n20,1\n20.125,0\n20.25,0\n20.375,0\n20.5,0\n20.625,0\n20.75,0\n20.875,0\n",
              suite_test::read_file("V1_" + corner + ".csv"));
    std::string cell = "6 LUT mode delays to combout\t\t(RiseRise,RiseFall,FallRise,FallFall)\n"
                       "Cell Delay Type\tLab/Mlab\tDelay (High Power)\n"
                       "6LUTA\tALL\t(195,195,195,195)\n6LUTA\tLAB\t(180,180,180,180)\n6LUTA\tMLAB\t(195,195,195,195)\n";
    for (const char* c : {"6LUTB", "6LUTC", "6LUTD", "6LUTE", "6LUTF"})
        for (const char* k : {"ALL", "LAB", "MLAB"}) cell += std::string(c) + "\t" + k + "\t(-,-,-,-)\n";
    cell += "Fractured LUT mode delays to combout\t\t(RiseRise,RiseFall,FallRise,FallFall)\n"
            "Cell Delay Type\tLab/Mlab\tDelay (High Power)\n";
    for (const char* c : {"5LUTA", "5LUTB", "5LUTC", "5LUTD"})
        for (const char* k : {"ALL", "LAB", "MLAB"}) cell += std::string(c) + "\t" + k + "\t(-,-,-,-)\n";
    cell += "5LUTE\tALL\t(112,112,112,112)\n5LUTE\tLAB\t(112,112,112,112)\n5LUTE\tMLAB\t(-,-,-,-)\n";
    EXPECT_EQ(cell, suite_test::read_file("out/cell_r.csv"));

    // Grade 7: every delay 1.12 times.
    ASSERT_EQ(TCL_OK, run("fit_report_routing_delays -output_file g7.csv -speedgrade 7").result.code);
    EXPECT_NE(std::string::npos, suite_test::read_file("g7.csv").find("*H1*,\"156.8 156.8 156.8 156.8\",134.4,179.2,179.2"))
        << suite_test::read_file("g7.csv");

    // Unwritable report, speed grades naming none: an error line, no file.
    struct CASE {
        const char* args;
        const char* line;
    };
    for (const CASE& c : std::vector<CASE>{
             {"-output_file missing/r.csv -speedgrade 6", "ERROR: cannot write missing/r.csv\n"},
             {"-output_file bad.csv -speedgrade fast", "ERROR: -speedgrade 'fast' names no speed grade of delay_report\n"},
             {"-output_file bad.csv -speedgrade 9", "ERROR: -speedgrade '9' names no speed grade of delay_report\n"},
         }) {
        const RUN e = run(std::string("fit_report_routing_delays ") + c.args);
        EXPECT_EQ(TCL_ERROR, e.result.code) << c.args;
        EXPECT_NE(std::string::npos, e.out.find(c.line)) << c.args << ": " << e.out;
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

}  // namespace
