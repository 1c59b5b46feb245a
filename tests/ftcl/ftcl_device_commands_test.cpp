// The device commands of ::korvane::fitter_utilities in a Tcl session: place
// blocks and sectors, routing elements and node names, port maps and the
// placement check, on hand-made devices and small designs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::TCL_SESSION;

class FtclDeviceCommandsTest : public suite_test::WORLD_TEST {};

// The commands answer in two ways, and the tests keep these apart: fit_find_gid hands back its
// list as the Tcl result, while fit_rpt_block writes to standard output. Errors differ too: "No
// project is currently open" arrives in result, and option errors such as a bad -gid arrive in
// printed.
struct RUN {
    int code = TCL_OK;
    std::string result;
    std::string printed;
};

// Captures standard output just around the one eval. Google Test allows a single stdout capture at
// a time, so nothing may return between the start and GetCapturedStdout, and a script must not be
// run through run() inside another capture.
RUN run(TCL_SESSION& tcl, const std::string& script) {
    testing::internal::CaptureStdout();
    const suite_test::TCL_RESULT r = tcl.eval(script);
    RUN out{r.code, r.result, testing::internal::GetCapturedStdout()};
    return out;
}

// Returns void because ASSERT_EQ needs it. A failure leaves this helper but not the calling test,
// which goes on and then fails at its first command. The errorInfo script is evaluated only when
// the assertion fails.
void load(TCL_SESSION& tcl) {
    ASSERT_EQ(TCL_OK, tcl.eval("load_package fitter_utilities").code) << tcl.eval("set errorInfo").result;
}

std::string gid(DEV_GID g) { return std::to_string(g); }

// An open project with one unplaced cell on the part, whose device is current.
DESIGN design_on(const std::string& part) {
    // The part is found by name, so a hand-made device must have been through register_part before
    // this call. The caller has to hold the returned DESIGN for as long as it runs commands that
    // need the open project.
    DESIGN design = DESIGN_BUILDER(part).lcell("top|a").build();
    DMGR_UTILITY::create_device(part);
    return design;
}

// ---- sectors -------------------------------------------------------------------

struct SECTOR_CASE {
    const char* what;
    int columns;
    int rows;
    // Both corners belong to the region: {0, 0, 2, 5} covers columns 0, 1 and 2, which gives
    // "1,1,1,0,0,0," on a die of six columns.
    std::vector<std::vector<int>> regions;  // x1 y1 x2 y2
    // Needs one entry per row, since the test indexes it by y without a bounds check.
    std::vector<int> labs_per_row;          // LABs from column 0 on
    const char* expected;                   // the report after the region lines
};

TEST_F(FtclDeviceCommandsTest, SectorReportCoversColumnsAndSniffsZipperAndLabRow) {
    // The middle of rows a to b is (a + b + 1) / 2: rows 0 to 9 give 5, rows 0 to 8 give 4. A
    // region's middle row is reported when it holds the maximal LAB count. Otherwise the middle of
    // the longest run of maximal rows is reported, marked (#2). In the third case the region's
    // middle is row 3 with 3 LABs, below the maximum of 5, so the run of rows 0 to 2 yields row 1.
    // In the last case the middle is row 20 on a die of four rows, so row 0 is taken.
    const std::vector<SECTOR_CASE> cases = {
        {"even die without regions", 10, 4, {}, {0, 0, 0, 0},
         "0,0,0,0,0,0,0,0,0,0,\nSniffed Zipper at 5\nSniffed (#2) maximal LAB row at 2 with 0 LABs\n"},
        {"odd die: the lower middle column", 9, 4, {}, {0, 0, 0, 0},
         "0,0,0,0,0,0,0,0,0,\nSniffed Zipper at 4\nSniffed (#2) maximal LAB row at 2 with 0 LABs\n"},
        {"no region middle on a maximal row: the longest run", 6, 8, {{0, 0, 2, 5}}, {5, 5, 5, 3, 5, 3, 3, 3},
         "1,1,1,0,0,0,\nSniffed Zipper at 3\nSniffed (#2) maximal LAB row at 1 with 5 LABs\n"},
        {"a run of two from row 1", 6, 3, {}, {3, 5, 5},
         "0,0,0,0,0,0,\nSniffed Zipper at 3\nSniffed (#2) maximal LAB row at 2 with 5 LABs\n"},
        {"region of rows 0 to 9: middle row 5", 4, 10, {{0, 0, 1, 9}}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         "1,1,0,0,\nSniffed Zipper at 2\nSniffed maximal LAB row at 5 with 1 LABs\n"},
        {"region of rows 0 to 8: middle row 4", 4, 9, {{0, 0, 1, 8}}, {1, 1, 1, 1, 1, 1, 1, 1, 1},
         "1,1,0,0,\nSniffed Zipper at 2\nSniffed maximal LAB row at 4 with 1 LABs\n"},
        {"region past the die: its columns clipped, its middle row outside", 4, 4, {{0, 10, 20, 30}}, {1, 0, 0, 0},
         "1,1,1,1,\nSniffed Zipper at -1\nSniffed (#2) maximal LAB row at 0 with 1 LABs\n"},
    };
    int serial = 0;
    for (const SECTOR_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A part name of its own for each case, sectors_0, sectors_1 and so on, keeps the
        // registered devices apart within the one test.
        const std::string part = "sectors_" + std::to_string(serial++);
        DEVICE_BUILDER device(part, c.columns, c.rows);
        device.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_FF});
        // Blocks in (x, y) order; row y has its LABs from column 0 on.
        for (int x = 0; x < c.columns; ++x)
            for (int y = 0; y < c.rows; ++y)
                if (x < c.labs_per_row[static_cast<std::size_t>(y)]) device.block(x, y, "LAB");
        for (const auto& r : c.regions) device.clock_region(r[0], r[1], r[2], r[3]);
        // Has to come after the last block and region and before design_on, which is given nothing
        // but the part name.
        device.register_part();
        DESIGN design = design_on(part);
        TCL_SESSION tcl;
        load(tcl);
        const RUN out = run(tcl, "fit_rpt_sectors");
        EXPECT_EQ(TCL_OK, out.code);
        // The report is checked from front to back: each matched region line is cut off, so that
        // what is left at the end must equal the scan and the expected tail exactly.
        std::string report = out.printed;
        // Region lines first, one per region.
        for (std::size_t k = 0; k < c.regions.size(); ++k) {
            const auto& r = c.regions[k];
            const std::string region = "Region [" + std::to_string(k) + "] : (" + std::to_string(r[0]) + "," +
                                       std::to_string(r[1]) + ") -> (" + std::to_string(r[2]) + "," +
                                       std::to_string(r[3]) + ")\n";
            // Fatal on purpose: equality proves that the report is at least as long as the region
            // line, and without that the substr below could throw out_of_range.
            ASSERT_EQ(region, report.substr(0, region.size()));
            report = report.substr(region.size());
        }
        // The row 3 scan: every column with a LAB there.
        std::string scan;
        // The rows test comes first in the condition because the die with three rows has no
        // labs_per_row[3]. With {5, 5, 5, 3, ...} row 3 has three LABs, so the scan is "0 : LAB",
        // "1 : LAB" and "2 : LAB", each on its own line. A row 3 without LABs adds nothing.
        for (int x = 0; c.rows > 3 && x < c.labs_per_row[3]; ++x) scan += std::to_string(x) + " : LAB\n";
        EXPECT_EQ(scan + c.expected, report);
    }
}

// ---- place blocks ----------------------------------------------------------------

TEST_F(FtclDeviceCommandsTest, BlocksOfATileAndItsSites) {
    DESIGN design = design_on("brisa_t1");
    const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    const std::vector<DEV_GID> labs = place->gids(DEV_ELEMENT_LAB);
    ASSERT_FALSE(labs.empty());
    // The numbers below build on this gid: the sub-block at z has gid lab + 1 + z, so the LAB and
    // its sub-blocks take up lab to lab + 80.
    const DEV_GID lab = labs.front();
    const int x = place->get_x(lab), y = place->get_y(lab);
    const std::string xy = "_X" + std::to_string(x) + "Y" + std::to_string(y);
    const int subs = place->get_sub_count(lab);
    // Fatal because the rest of the test relies on 80 sub-blocks: the count of 81 blocks is the
    // LAB plus these, z 61 lies inside them and z 90 lies past the last one, 79.
    ASSERT_EQ(80, subs);
    TCL_SESSION tcl;
    load(tcl);

    RUN out = run(tcl, "fit_rpt_block -gid " + gid(lab));
    EXPECT_EQ(TCL_OK, out.code);
    // Finding the text at position 0 means that the output starts with it. The number after
    // #PortInfos is left open, as it depends on the device data.
    EXPECT_EQ(0u, out.printed.find("ftcl_rpt_block " + gid(lab) + "\n  LAB" + xy +
                                   " level 0 blkTypName LAB Composite? Y BlcHandled? Y #BlcReTyps 2 #SubBlks 80 "
                                   "#PortInfos "))
        << out.printed;
    EXPECT_NE(std::string::npos, out.printed.find("\n    Sub-Blk [0] LCELL_COMB_N0 enum LCELL_COMB (NONE) NULL\n"));
    EXPECT_NE(std::string::npos, out.printed.find("\n    Sub-Blk [60] FF_N60 enum FF (VELP) VELP\n"));

    // Interconnect-register sites have a physical implementation of their
    // own and show their record among the parent's sub-blocks; others none.
    out = run(tcl, "fit_rpt_block -gid " + gid(lab + 1 + 61));
    EXPECT_EQ("ftcl_rpt_block " + gid(lab + 62) + "\n  FF" + xy +
                  "N61 level 1 blkTypName VELP Composite? N BlcHandled? N #BlcReTyps 0 #SubBlks 0 #PortInfos 0\n"
                  "    Blk is Sub-Blk of LAB" + xy + " #subBlks 80\n    FF_N61 enum FF (VELP) VELP\n",
              out.printed);
    out = run(tcl, "fit_rpt_block -gid " + gid(lab + 1));
    EXPECT_EQ("ftcl_rpt_block " + gid(lab + 1) + "\nNULL PhysImpl\n", out.printed);

    // Gids that name no place block.
    out = run(tcl, "fit_rpt_block -gid 4294967295");
    EXPECT_EQ("ftcl_rpt_block 4294967295\nGid 4294967295 is not a placeBlock\n", out.printed);
    // 2147483649 is 0x80000001: the top bit marks a routing gid, here of node 1, so the command
    // adds the route line. 4294967295 has the top bit set as well, yet it is not called a route
    // Id.
    out = run(tcl, "fit_rpt_block -gid 2147483649");
    EXPECT_EQ("ftcl_rpt_block 2147483649\nGid 2147483649 is not a placeBlock\nGid 2147483649 is actually a route Id\n",
              out.printed);
    // The count is the first value past the place gids. Its top bit is clear, so fit_rpt_gid still
    // classes it as a PLACE_BLOCK and only the lookup comes back empty.
    out = run(tcl, "fit_rpt_gid -gid " + gid(place->get_gid_count()));
    EXPECT_EQ("Gid " + gid(place->get_gid_count()) + " represents a PLACE_BLOCK\nNULL BLK\n", out.printed);

    // -z filters the blocks but not the count.
    out = run(tcl, "fit_rpt_blocks -x " + std::to_string(x) + " -y " + std::to_string(y) + " -z 61");
    EXPECT_EQ("Found 81 blocks at (" + std::to_string(x) + "," + std::to_string(y) + ")\n  FF" + xy +
                  "N61 level 1 blkTypName VELP Composite? N BlcHandled? N #BlcReTyps 0 #SubBlks 0 #PortInfos 0\n"
                  "    Blk is Sub-Blk of LAB" + xy + " #subBlks 80\n    FF_N61 enum FF (VELP) VELP\n"
                  "Top Level block gid: " + gid(lab) + "\n",
              out.printed);

    // Ports of the blocks at z: one named input port, then nothing found.
    const DYGR_ROUTE_INFO* route = DMGR_UTILITY::get_current_device()->get_route_info();
    const std::string at = " -x " + std::to_string(x) + " -y " + std::to_string(y);
    // The braces stop Tcl from running [1] as a command. Two blocks answer to z 0, the LAB itself
    // and its first sub-block, and the second has no physical implementation, hence NULL NULL and
    // no port line.
    out = run(tcl, "fit_rpt_block_icd_ports" + at + " -z 0 -port {labclk[1]}");
    const DEV_GID clk = route->get_block_icd_port_gid(lab, 1, "labclk[1]");
    EXPECT_EQ("Found 81 blocks at (" + std::to_string(x) + "," + std::to_string(y) + ")\nBlock LAB" + xy +
                  " LAB LAB\n  IN  labclk[1] " + gid(clk) + " " + route->get_name(clk) + "\nBlock LCELL_COMB" + xy +
                  "N0 NULL NULL\n",
              out.printed);
    out = run(tcl, "fit_rpt_block_icd_ports" + at + " -z 90");
    EXPECT_EQ("Found 81 blocks at (" + std::to_string(x) + "," + std::to_string(y) + ")\nFailed to find block at (" +
                  std::to_string(x) + "," + std::to_string(y) + ",90)\n",
              out.printed);
}

// ---- routing elements ------------------------------------------------------------

// A LAB at (1, 1) with an input and an output pin, a length-1 wire starting
// there, a LEFT-running H4 of length 4 at (10, 5), an UP-running V4 at
// (2, 2) and a DOWN-running V1 of length 2 at (3, 7) feeding the H4.
struct ROUTING_DEVICE {
    // lab is a place gid and can be passed on as it is. The other members are bare node indices
    // and need g() before they go into a script or an expected text.
    DEV_GID lab = 0;
    std::uint32_t leim = 0, labout = 0, h1 = 0, h4 = 0, v4 = 0, down = 0;
    std::string part = "routing_t";
    ROUTING_DEVICE() {
        DEVICE_BUILDER b(part, 16, 10);
        b.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_FF},
                     {{"leima[0]", 1, DEV_ELEMENT_LAB_RE, 0}, {"laboutt[0]", 2, DEV_ELEMENT_LAB_RE, 94}});
        lab = b.block(1, 1, "LAB");
        leim = b.pin_node(lab, "leima[0]");
        labout = b.pin_node(lab, "laboutt[0]");
        h1 = b.element(DEV_ELEMENT_H1, 1, 1, 0, 0, 1, 2);
        h4 = b.element(DEV_ELEMENT_H4, 10, 5, 1, 3, 4, 1);
        v4 = b.element(DEV_ELEMENT_V4, 2, 2, 0, 0, 4, 3);
        down = b.element(DEV_ELEMENT_V1, 3, 7, 1, 1, 2, 4);
        // Gives h1 one fan-in and one fan-out, down a single fan-out and h4 none. The -dnhill, FO
        // and -rt_detail checks depend on exactly these edges.
        b.edge(labout, h1).edge(h1, leim).edge(down, h4);
        b.register_part();
    }
    // Turns a node index into the decimal routing gid by setting the top bit: node 5 becomes
    // 2147483653.
    static std::string g(std::uint32_t node) { return std::to_string(0x80000000u | node); }
};

TEST_F(FtclDeviceCommandsTest, FindGidRules) {
    ROUTING_DEVICE d;
    DESIGN design = design_on(d.part);
    TCL_SESSION tcl;
    load(tcl);
    const std::string blocks = gid(d.lab) + " " + gid(d.lab + 1) + " " + gid(d.lab + 2);
    const std::string pins = ROUTING_DEVICE::g(d.leim) + " " + ROUTING_DEVICE::g(d.labout);
    const std::string at = "fit_find_gid -x 1 -y 1";
    // Place gids come before routing gids. -z drops the routing nodes and -i drops the blocks.
    // Without -t the index does not filter: -i 7 returns all three nodes at (1, 1), although their
    // indices are 0, 94 and 0. With -t LAB_RE it does, so 94 finds laboutt[0] and 5 finds nothing.
    // Type names match in either case, an unknown one gives an empty result rather than an error,
    // and -out wins over -in.
    const struct {
        std::string options;
        std::string result;
    } cases[] = {
        {"", blocks + " " + pins + " " + ROUTING_DEVICE::g(d.h1)},
        {" -z 0", gid(d.lab) + " " + gid(d.lab + 1)},
        {" -i 7", pins + " " + ROUTING_DEVICE::g(d.h1)},
        {" -t lab_re -i 94", ROUTING_DEVICE::g(d.labout)},
        {" -t LAB_RE -i 5", ""},
        {" -t LAB_RE", pins},
        {" -t LAB", gid(d.lab)},
        {" -t LAB -z 0", gid(d.lab)},
        {" -t nosuch", ""},
        {" -out", blocks + " " + ROUTING_DEVICE::g(d.labout)},
        {" -in", blocks + " " + ROUTING_DEVICE::g(d.leim)},
        {" -in -out", blocks + " " + ROUTING_DEVICE::g(d.labout)},
    };
    for (const auto& c : cases) {
        const RUN out = run(tcl, at + c.options);
        EXPECT_EQ(TCL_OK, out.code) << c.options;
        EXPECT_EQ(c.result, out.result) << c.options;
    }
    // Numbers are read whole.
    RUN out = run(tcl, "fit_find_gid -x 1x -y 1");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: -x expects an integer, got '1x'\n", out.printed);
}

TEST_F(FtclDeviceCommandsTest, NodeNamesGidsAndMuxLocations) {
    ROUTING_DEVICE d;
    DESIGN design = design_on(d.part);
    TCL_SESSION tcl;
    load(tcl);
    // The result is the mux location and not the position in the name: the LEFT-running H4 at
    // column 10 with length 4 has its mux at 14. Names are case-sensitive and must match to the
    // end. 2147483648 is one more than a signed 32-bit integer holds, so it fails in parsing,
    // whereas the last name parses but has no element with N0, which gives the other message.
    const struct {
        std::string name;
        int code;
        std::string result;
        std::string printed;
    } names[] = {
        {"R4_X10_Y5_N1_I3", TCL_OK, "14 5", ""},
        {"C4_X2_Y2_N0_I0", TCL_OK, "2 2", ""},
        {"LAB_RE_X1_Y1_N0_I94", TCL_OK, "1 1", ""},
        {"R4_X10_Y5_N1_I3_x", TCL_ERROR, "", "ERROR: Failed to parse node_name R4_X10_Y5_N1_I3_x to valid node.\n"},
        {"r4_x10_y5_n1_i3", TCL_ERROR, "", "ERROR: Failed to parse node_name r4_x10_y5_n1_i3 to valid node.\n"},
        {"R4_X2147483648_Y5_N1_I3", TCL_ERROR, "",
         "ERROR: Failed to parse node_name R4_X2147483648_Y5_N1_I3 to valid node.\n"},
        {"R4_X10_Y5_N0_I3", TCL_ERROR, "", "ERROR: Failed to find gid for tuple (H4,10,5,0,3)\n"},
    };
    for (const auto& c : names) {
        const RUN out = run(tcl, "fit_find_node_loc -name " + c.name);
        EXPECT_EQ(c.code, out.code) << c.name;
        EXPECT_EQ(c.result, out.result) << c.name;
        EXPECT_EQ(c.printed, out.printed) << c.name;
    }
    RUN out = run(tcl, "fit_find_node_loc -name R4_X10_Y5_N1_I3 -velp_clk_mux");
    EXPECT_EQ("ERROR: Routing Node is not VelP capable. Please try without -velp_clk_mux option\n", out.printed);

    // The mux location of a DOWN-running element is its upper end.
    EXPECT_EQ(ROUTING_DEVICE::g(d.down), run(tcl, "fit_rpt_route_nodes -x 3 -y 9 -use_mux_loc").result);
    // With -use_mux_loc the start of the element no longer matches: it begins at row 7 with length
    // 2, so it is listed at row 9 alone.
    EXPECT_EQ("", run(tcl, "fit_rpt_route_nodes -x 3 -y 7 -use_mux_loc").result);
    out = run(tcl, "fit_rpt_route_nodes -x 3 -y 7 -print_details");
    EXPECT_EQ(ROUTING_DEVICE::g(d.down), out.result);
    EXPECT_EQ("RtElem " + ROUTING_DEVICE::g(d.down) + " C2_X3_Y7_N1_I1 L2 DOWN (3,9) V1  NoVelP\n", out.printed);

    const std::string h4 = ROUTING_DEVICE::g(d.h4);
    // When -type and -name are given together, the name is what comes back.
    EXPECT_EQ("R4_X10_Y5_N1_I3 alt_name:'R4_X10_Y5_N1_I3'", run(tcl, "fit_rpt_gid -gid " + h4 + " -type -name").result);
    EXPECT_EQ("14 5", run(tcl, "fit_rpt_gid -gid " + h4 + " -mux_loc").result);
    EXPECT_EQ("H4", run(tcl, "fit_rpt_gid -gid " + h4 + " -type").result);
    EXPECT_EQ("", run(tcl, "fit_rpt_gid -gid " + h4 + " -dnhill").result);
    EXPECT_EQ(h4, run(tcl, "fit_rpt_gid -gid " + ROUTING_DEVICE::g(d.down) + " -dnhill").result);
    EXPECT_EQ("laboutt[0]", run(tcl, "fit_rpt_gid -gid " + ROUTING_DEVICE::g(d.labout) + " -tlpname").result);
    EXPECT_EQ("NULL", run(tcl, "fit_rpt_gid -gid " + h4 + " -tlpname").result);
    out = run(tcl, "fit_rpt_gid -gid " + ROUTING_DEVICE::g(d.leim));
    EXPECT_EQ("RtElem " + ROUTING_DEVICE::g(d.leim) + " LAB_RE_X1_Y1_N0_I0 L0 NODIR (1,1) LAB_RE  LAB.leima[0] NoVelP\n",
              out.printed);
    // A routing gid beyond the graph has no element to ask for its type.
    out = run(tcl, "fit_rpt_gid -gid 2147483999 -type");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: gid 2147483999 has no routing element\n", out.printed);
}

TEST_F(FtclDeviceCommandsTest, DebugMakesADeviceCurrentAndReportsElementsOfAWord) {
    TCL_SESSION tcl;
    load(tcl);
    // Without a project: a device, or the summary word alone.
    RUN out = run(tcl, "fit_debug -device nosuch");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: -device names no part: 'nosuch'\n", out.printed);
    // Empties the call log first, so that the load_data calls compared below come from this one
    // command. Their order, 1, 4, 2, is checked as well.
    suite_test::clear_calls();
    out = run(tcl, "fit_debug -device duskar_t1 -td_summary");
    EXPECT_EQ(TCL_OK, out.code);
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    ASSERT_NE(nullptr, device);
    EXPECT_EQ("duskar_t1", device->get_part_name());
    const DYGR_ROUTE_INFO* route = device->get_route_info();
    EXPECT_EQ(0u, out.printed.find("Device ")) << out.printed;
    EXPECT_NE(std::string::npos, out.printed.find("\n Cols:8 Rows:6 REs: " + std::to_string(route->get_node_count()) +
                                                  "\n"));
    EXPECT_NE(std::string::npos, out.printed.find("\nCount of LAB_RE :" +
                                                  std::to_string(route->get_element_count(DEV_ELEMENT_LAB_RE)) + "\n"));
    // Together with -device the option yields the device summary and the bare word is not printed.
    // On its own it prints the word and nothing else.
    EXPECT_EQ(std::string::npos, out.printed.find("Td_summary"));
    EXPECT_EQ((std::vector<std::string>{"DEV_DIE_INFO::load_data(1, )", "DEV_DIE_INFO::load_data(4, )",
                                        "DEV_DIE_INFO::load_data(2, )"}),
              suite_test::calls("DEV_DIE_INFO::load_data"));
    EXPECT_EQ("Td_summary\n", run(tcl, "fit_debug -td_summary").printed);
    out = run(tcl, "fit_debug -rt_summary h4");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: No project is currently open. Open an existing project or create a new project.", out.result);

    ROUTING_DEVICE d;
    DESIGN design = design_on(d.part);
    // The annotator reads the compiler facade's chip entry.
    out = run(tcl, "fit_debug -rt_summary h4");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: no compiler facade with a chip database entry\n", out.printed);
    ASSERT_EQ(TCL_OK, tcl.eval("create_fitter_netlist -stage route").code) << tcl.eval("set errorInfo").result;
    // The whole output is compared, so this also shows that -rt_detail is passed over when
    // -rt_summary is present: no V1 line follows. X:14 is again the mux column, 10 + 4.
    out = run(tcl, "fit_debug -rt_summary h4 -rt_detail v1");
    EXPECT_EQ(TCL_OK, out.code) << out.result;
    EXPECT_EQ("Building PTI_ROUTING_ANNOTATOR...\nH4 gid:" + ROUTING_DEVICE::g(d.h4) + " X:14 Y:5 L:4 M:1 D:LEFT FO:0\n",
              out.printed);
    // The detail: each fan-in through the element to each fan-out, in ps.
    out = run(tcl, "fit_debug -rt_detail H1");
    // h1 has one fan-in and one fan-out, so there is a single path, from laboutt[0] through the
    // wire to leima[0]. The text stops at R= because the delay figures are not fixed here; the
    // check further down only rules out n/a.
    const std::string through = "\tLAB_RE_X1_Y1_N0_I94 - R1_X1_Y1_N0_I0 - LAB_RE_X1_Y1_N0_I0 R=";
    EXPECT_NE(std::string::npos, out.printed.find("\nH1 gid:" + ROUTING_DEVICE::g(d.h1) + " X:1 Y:1 L:1 M:1 D:RIGHT FO:1\n" +
                                                  through))
        << out.printed;
    EXPECT_EQ(std::string::npos, out.printed.find("n/a")) << out.printed;
    // A word that names no element type gives the LAB_RE elements instead of an error. FO is 1 for
    // laboutt[0], which feeds h1, and 0 for leima[0].
    out = run(tcl, "fit_debug -rt_summary xyz");
    EXPECT_EQ("Building PTI_ROUTING_ANNOTATOR...\nLAB_RE gid:" + ROUTING_DEVICE::g(d.leim) +
                  " X:1 Y:1 L:0 M:0 D:NODIR FO:0\nLAB_RE gid:" + ROUTING_DEVICE::g(d.labout) +
                  " X:1 Y:1 L:0 M:0 D:NODIR FO:1\n",
              out.printed);
    // Done while the session and the design still exist, since both are destroyed when the test
    // returns.
    tcl.eval("delete_fitter_netlist");
}

// ---- port maps and the placement database -----------------------------------------

// Two LUTs in different LABs (columns 1 and 3 of duskar_t1), a feeding b's
// DATAA; b feeds the register beside it inside its ALE.
DESIGN port_map_design() {
    // The placement decides what the port map test sees: a and b sit in columns 1 and 3, so their
    // link has to pass through LAB pins, while b and r share X3Y2 and their link stays inside.
    return DESIGN_BUILDER("duskar_t1")
        .lcell("top|a", 0xAAAA)
        .lcell("top|b", 0xAAAA)
        .ff("top|r")
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .place("top|a", "LCELL_COMB_X1Y2N0")
        .place("top|b", "LCELL_COMB_X3Y2N0")
        .place("top|r", "FF_X3Y2N1")
        .build();
}

// The design above loaded as the route stage, with the package.
class FtclPortMapTest : public FtclDeviceCommandsTest {
protected:
    // Each step needs the one before it: the netlist commands work on the open design, and the
    // session must exist to run them. If the ASSERT fails, Google Test skips the test body but
    // still calls TearDown, which can use tcl because it is already set.
    void SetUp() override {
        FtclDeviceCommandsTest::SetUp();
        design = std::make_unique<DESIGN>(port_map_design());
        tcl = std::make_unique<TCL_SESSION>();
        ASSERT_EQ(TCL_OK, tcl->eval("create_fitter_netlist -stage route").code) << tcl->eval("set errorInfo").result;
        load(*tcl);
    }
    // Undoes SetUp in reverse. The members are reset here and not left to the destructor, which
    // would run only after the base class has torn down its own state.
    void TearDown() override {
        tcl->eval("delete_fitter_netlist");
        tcl.reset();
        design.reset();
        FtclDeviceCommandsTest::TearDown();
    }
    std::unique_ptr<DESIGN> design;
    std::unique_ptr<TCL_SESSION> tcl;
};

TEST_F(FtclPortMapTest, PortMapsResolveToTheLabPins) {
    // The command wants the port name of the primitive, so it is read from the terminal instead of
    // being written out here.
    const std::string dataa = design->iterm("top|b", CDB_IPORT_DATAA)->get_wysiwyg_port_name();
    RUN out = run(*tcl, "fit_rpt_portmap -atom top|b -term " + dataa);
    EXPECT_EQ(TCL_OK, out.code) << out.printed;
    // The wrapper is made by the first command that needs it.
    EXPECT_EQ(0u, out.printed.find("FTCL_U2B_WRAPPER CTor\nFTCL_U2B_WRAPPER Getting netlist...\nFTCL_U2B_WRAPPER "
                                   "Ready\nRtElem "))
        << out.printed;
    EXPECT_NE(std::string::npos, out.printed.find(" LAB_RE_X3_Y2_N0_I")) << out.printed;
    EXPECT_NE(std::string::npos, out.printed.find(" LAB.leim")) << out.printed;
    const std::string combout = design->oterm("top|a", CDB_OPORT_COMBOUT)->get_wysiwyg_port_name();
    // -out is required for an output terminal. Without it the command looks among the inputs,
    // which is why combout alone fails in the loop below.
    out = run(*tcl, "fit_rpt_portmap -atom top|a -term " + combout + " -out");
    EXPECT_EQ(TCL_OK, out.code);
    EXPECT_NE(std::string::npos, out.printed.find(" LAB_RE_X1_Y2_N0_I")) << out.printed;
    EXPECT_NE(std::string::npos, out.printed.find(" LAB.labout")) << out.printed;
    // A link inside the ALE needs no pin.
    const std::string d = design->iterm("top|r", CDB_IPORT_D)->get_wysiwyg_port_name();
    // The empty output also shows that the three wrapper lines are printed once and not by each
    // command.
    out = run(*tcl, "fit_rpt_portmap -atom top|r -term " + d);
    EXPECT_EQ(TCL_OK, out.code);
    EXPECT_EQ("", out.printed);
    // Index, direction and names must match exactly.
    for (const std::string& options : {"-atom top|b -term " + dataa + " -idx -1", "-atom top|b -term " + dataa + " -out",
                                       "-atom top|b -term " + combout, "-atom b -term " + dataa}) {
        // The four cases are an index of -1, an input looked up as an output, an output looked up
        // as an input, and the bare name b, which does not stand for top|b. All of them end in the
        // same message.
        out = run(*tcl, "fit_rpt_portmap " + options);
        EXPECT_EQ(TCL_ERROR, out.code) << options;
        EXPECT_EQ("fit_rpt_portmap failed to resolve u2b\n", out.printed) << options;
    }
}

TEST_F(FtclPortMapTest, PlacementDatabaseCheckPassesAndFails) {
    // Asking with the register's gid lists top|b too, because the two atoms share a block. With a
    // gid given, -verify adds no check: the output is the atom list alone.
    RUN out = run(*tcl, "fit_rpt_bcm_atoms -gid " + gid(design->atom("top|r")->get_location_index()) + " -verify");
    EXPECT_EQ(TCL_OK, out.code);
    EXPECT_EQ("ftcl_rpt_bcm_atoms for gid " + gid(design->atom("top|r")->get_location_index()) +
                  "\nAtoms 2 : top|b, top|r\n",
              out.printed);
    out = run(*tcl, "fit_rpt_bcm_atoms -gid {} -verify");
    EXPECT_EQ(TCL_OK, out.code) << out.printed;
    EXPECT_NE(std::string::npos,
              out.printed.find("verify_placedb #bad_gids: 0 #bad_sets: 0\nPlaceDB verification completed. Status PASSED\n"))
        << out.printed;
    out = run(*tcl, "fit_rpt_bcm_atoms");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("Specify one of the options. See -help\n", out.printed);
    out = run(*tcl, "fit_rpt_bcm_atoms -gid 12x");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: -gid expects a gid, got '12x'\n", out.printed);

    // An atom taken out of the netlist stays in the database's block.
    CDB_ATOM_NODE* r = design->atom("top|r");
    // The two sides now disagree: the bundle sees top|b alone and the placement database still
    // holds both atoms. That counts as one bad set and no bad gid, reported at the gid of top|b.
    // It comes last because later checks in this test would see the mismatch too.
    design->top()->remove_node(r);
    out = run(*tcl, "fit_rpt_bcm_atoms -verify");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_NE(std::string::npos, out.printed.find("Mismatch at gid " + gid(design->atom("top|b")->get_location_index()) +
                                                  "\nDBCM atoms: top|b\nPlaceDB atoms: top|b, top|r\n"))
        << out.printed;
    EXPECT_NE(std::string::npos,
              out.printed.find("verify_placedb #bad_gids: 0 #bad_sets: 1\nPlaceDB verification completed. Status FAILED\n"))
        << out.printed;
}

TEST_F(FtclPortMapTest, WithoutBundleOrProjectTheCommandsFail) {
    // Takes away the bundle while the project stays open, which separates this failure from the
    // missing project tested at the end. The output is searched and not compared whole, as other
    // lines may come before the message.
    DBCM_BUNDLE_SINGLETON::destroy_instance();
    RUN out = run(*tcl, "fit_rpt_portmap -atom top|b -term x");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_NE(std::string::npos, out.printed.find("Failed to get dbcm_bundle\nERROR: ")) << out.printed;
    out = run(*tcl, "fit_rpt_bcm_atoms -verify");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_NE(std::string::npos, out.printed.find("Failed to get dbcm_bundle\nERROR: ")) << out.printed;
    tcl->eval("delete_fitter_netlist");
    // Tcl returns the outcome of the last command, so code and result belong to fit_rpt_bcm_atoms.
    // The bundle is gone as well by now, yet the error names the project, so that check comes
    // first. TearDown deletes the netlist a second time and ignores the outcome.
    out = run(*tcl, "project_close; fit_rpt_bcm_atoms -verify");
    EXPECT_EQ(TCL_ERROR, out.code);
    EXPECT_EQ("ERROR: No project is currently open. Open an existing project or create a new project.", out.result);
}

}  // namespace
