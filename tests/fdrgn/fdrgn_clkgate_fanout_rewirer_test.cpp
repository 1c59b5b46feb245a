// Clock-gate fanout rewiring on placed designs: on corvel_s1 (gate sites in
// the clock regions at (0, 0) and (39, 29)), and for interconnect registers on
// a hand-made device with sector clock gates and interconnect registers. Most
// tests report locations and run work() as the placer does; one runs the
// Place stage itself.
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_clkgate_fanout_rewirer.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/pflow.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;

// Region 0 of corvel_s1 is (0, 0) - (19, 14), region 3 (20, 15) - (39, 29).
// Gate sites of a PLL block start at sub-location 9.
const char* const GATE_R3_A = "SECTOR_CLK_GATE_X39Y29N9";
const char* const GATE_R0_A = "SECTOR_CLK_GATE_X0Y0N9";
const char* const GATE_R0_B = "SECTOR_CLK_GATE_X0Y0N10";

class FDRGN_CLKGATE_REWIRER : public suite_test::WORLD_TEST {
protected:
    void build(DESIGN_BUILDER& b) {
        m_design = b.build();
        m_cmp = suite_test::make_facade(m_design);
        m_env = suite_test::make_fitter_env(m_design, m_cmp.get());
        m_rewirer = std::make_unique<FDRGN_CLKGATE_FANOUT_REWIRER>(m_env.get());
    }
    void at(const std::string& atom, int x, int y) {
        m_rewirer->set_atom_location(static_cast<int>(m_design.atom(atom)->get_id()), x, y);
    }
    // The gate that clocks a register.
    std::string gate_of(const std::string& reg) const {
        const CDB_ATOM_OTERM* s = m_design.iterm(reg, CDB_IPORT_CLK)->get_source();
        return s ? s->get_node()->get_string_hpath() : "";
    }
    int id(const std::string& atom) const { return static_cast<int>(m_design.atom(atom)->get_id()); }
    void TearDown() override {
        m_rewirer.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
        suite_test::WORLD_TEST::TearDown();
    }
    static DESIGN_BUILDER& clocked(DESIGN_BUILDER& b, const std::string& gate, const std::string& reg) {
        return b.ff(reg).connect(gate, CDB_OPORT_OUTCLK, 0, reg, CDB_IPORT_CLK);
    }

    suite_test::DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
    std::unique_ptr<FDRGN_CLKGATE_FANOUT_REWIRER> m_rewirer;
};

TEST_F(FDRGN_CLKGATE_REWIRER, FanoutsMoveToTheFirstGateOfTheGroupWhoseSectorHoldsThem) {
    DESIGN_BUILDER b("corvel_s1");
    // Group 1: the original in region 3, two copies in region 0.
    b.clock_gate("top|g0", "1", true).clock_gate("top|g1", "1").clock_gate("top|g2", "1");
    b.place("top|g0", GATE_R3_A).place("top|g1", GATE_R0_A).place("top|g2", GATE_R0_B);
    clocked(b, "top|g0", "top|far");      // in region 0: both copies' box, g1 is first
    clocked(b, "top|g0", "top|near");     // in region 3: stays
    clocked(b, "top|g0", "top|nowhere");  // no location recorded: stays
    clocked(b, "top|g2", "top|home");     // on g2, in region 0: stays on g2
    b.ff("top|ioreg").connect("top|g0", CDB_OPORT_OUTCLK, 0, "top|ioreg", CDB_IPORT_CLK);
    // Group 2 has no original: its fanouts still move among its gates.
    b.clock_gate("top|h0", "2").clock_gate("top|h1", "2");
    b.place("top|h0", "SECTOR_CLK_GATE_X39Y29N10").place("top|h1", "SECTOR_CLK_GATE_X0Y0N11");
    clocked(b, "top|h0", "top|s");
    build(b);
    at("top|s", 5, 5);
    m_design.atom("top|ioreg")->set_mode(CDB_MODE_IO_INPUT_FF);  // periphery registers are left alone
    at("top|far", 3, 3);
    at("top|near", 30, 25);
    at("top|home", 10, 10);
    at("top|ioreg", 3, 3);

    EXPECT_TRUE(m_rewirer->work());
    EXPECT_EQ("top|g1", gate_of("top|far"));
    EXPECT_EQ("top|g0", gate_of("top|near"));
    EXPECT_EQ("top|g0", gate_of("top|nowhere"));
    EXPECT_EQ("top|g2", gate_of("top|home"));
    EXPECT_EQ("top|g0", gate_of("top|ioreg"));
    EXPECT_EQ("top|h1", gate_of("top|s"));
    EXPECT_EQ((std::vector<std::string>{
                  "FITCC_DESIGN::break_connection_between_iterm_and_oterm(top|g0.OUTCLK[0], top|far.CLK[0])",
                  "FITCC_DESIGN::insert_fanout(top|g1.OUTCLK[0], top|far.CLK[0])",
                  "FITCC_DESIGN::break_connection_between_iterm_and_oterm(top|h0.OUTCLK[0], top|s.CLK[0])",
                  "FITCC_DESIGN::insert_fanout(top|h1.OUTCLK[0], top|s.CLK[0])"}),
              suite_test::calls("FITCC_DESIGN::"));
    EXPECT_EQ(std::vector<std::string>{"lchip_rewire_spine_tap_to_sector_level_clk_gate(chip)"},
              suite_test::calls("lchip_"));
    // Once in the original's own step and once among the group's gates.
    EXPECT_EQ(2, fdrgn_test::count_fdrgn_debug("Not rewiring atom " + std::to_string(id("top|nowhere")) +
                                               " (top|nowhere): no location recorded"));
    const auto scopes = suite_test::profile_scopes();
    ASSERT_FALSE(scopes.empty());
    EXPECT_EQ("Sector Level Clock Gating Fanout Rewiring", scopes.back().name);
    EXPECT_EQ("VPR - Other", scopes.back().bin);

    // Locations are forgotten on request: nothing more to move.
    m_rewirer->free_all_atom_locations();
    EXPECT_FALSE(m_rewirer->work());
}

TEST_F(FDRGN_CLKGATE_REWIRER, NothingMovesWithoutGroupsOrWhenEveryFanoutIsInItsSector) {
    struct CASE {
        const char* name;
        const char* group;  // "" = no group metadata
        int x, y;           // the register's location
        const char* debug;  // expected debug line, "" none
    };
    const CASE cases[] = {
        {"gates without groups", "", 3, 3, ""},
        {"fanout in its gate's sector", "4", 30, 25, ""},
        {"group text that is no number", "1a", 3, 3, "\"1a\" is not a number; ignored"},
        {"group text with a trailing blank", "1 ", 3, 3, "\"1 \" is not a number; ignored"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b("corvel_s1");
        b.clock_gate("top|g0", c.group, true).clock_gate("top|g1", c.group);
        b.place("top|g0", GATE_R3_A).place("top|g1", GATE_R0_A);
        clocked(b, "top|g0", "top|r");
        build(b);
        suite_test::clear_calls();
        suite::debug_clear_captured();
        at("top|r", c.x, c.y);
        EXPECT_FALSE(m_rewirer->work());
        EXPECT_EQ("top|g0", gate_of("top|r"));
        EXPECT_TRUE(suite_test::calls("FITCC_DESIGN::").empty());
        EXPECT_TRUE(suite_test::calls("lchip_").empty());
        bool found = !*c.debug;
        for (const std::string& line : suite_test::debug_lines("FDRGN"))
            found = found || line.find(c.debug) != std::string::npos;
        EXPECT_TRUE(found) << ::testing::PrintToString(suite_test::debug_lines("FDRGN"));
        m_rewirer.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
}

TEST_F(FDRGN_CLKGATE_REWIRER, VerboseRunsPrintTheGroupsAndDumpEvenWhenNothingMoved) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    suite_test::SETTINGS_SCOPE verbose({{"fdrgn_clkgate_fanout_rewirer_debug_verbose", "on"}});
    DESIGN_BUILDER b("corvel_s1");
    // Group 2 has no original: its gates are all there is.
    b.clock_gate("top|g0", "7", true).clock_gate("top|g1", "7").clock_gate("top|h0", "2").clock_gate("top|h1", "2");
    b.place("top|g0", GATE_R3_A).place("top|g1", GATE_R0_A).place("top|h0", GATE_R0_B).place("top|h1",
                                                                                             "SECTOR_CLK_GATE_X39Y29N10");
    clocked(b, "top|g0", "top|r");
    clocked(b, "top|h0", "top|s");
    build(b);
    at("top|r", 30, 25);
    at("top|s", 3, 3);
    EXPECT_FALSE(m_rewirer->work());
    const std::string r3 = FPP_BBOX{20, 15, 39, 29}.describe();
    const std::string r0 = FPP_BBOX{0, 0, 19, 14}.describe();
    const std::vector<std::string> want = {
        "BRISA clkgate fanout rewirer: Extract_clkgate_group_info...",
        " group 2 with original gate id -1 with bbox none",
        "    " + std::to_string(id("top|h0")) + " with bbox " + r0,
        "    " + std::to_string(id("top|h1")) + " with bbox " + r3,
        " group 7 with original gate id " + std::to_string(id("top|g0")) + " with bbox " + r3,
        "    " + std::to_string(id("top|g0")) + " with bbox " + r3,
        "    " + std::to_string(id("top|g1")) + " with bbox " + r0,
        "fanout " + std::to_string(id("top|s")) + " placed in (3, 3) is already in the correct spot",
        "fanout " + std::to_string(id("top|r")) + " placed in (30, 25) is already in the correct spot",
    };
    EXPECT_TRUE(fdrgn_test::in_order(suite_test::debug_lines("FDRGN"), want))
        << ::testing::PrintToString(suite_test::debug_lines("FDRGN"));
    EXPECT_EQ((std::vector<std::string>{
                  "CUT_ATOM_DUMPER::dump_current_atom_netlist(atom_netlist.before_br_clkgate_fanout_rewiring, true)",
                  "CUT_ATOM_DUMPER::dump_current_atom_netlist(atom_netlist.after_br_clkgate_fanout_rewiring, true)"}),
              suite_test::calls("CUT_ATOM_DUMPER::"));
}

TEST_F(FDRGN_CLKGATE_REWIRER, MisplacedGatesAndFanoutsOutsideEverySectorAreInternalErrors) {
    {
        DESIGN_BUILDER b("corvel_s1");
        b.clock_gate("top|g0", "1", true).clock_gate("top|g1", "1");
        b.place("top|g0", GATE_R3_A).place("top|g1", GATE_R0_A);
        clocked(b, "top|g0", "top|r");
        build(b);
        at("top|r", 30, 3);  // region 1 has no gate of the group
        EXPECT_INTERNAL_ERROR(m_rewirer->work(), "rewired");
        EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("fanout " + std::to_string(id("top|r")) +
                                                   " (30, 3) is outside of all clkgate fanout bbox"));
    }
    {
        DESIGN_BUILDER b("corvel_s1");
        b.clock_gate("top|g0", "1", true);
        build(b);
        EXPECT_INTERNAL_ERROR(m_rewirer->work(), "location_gid != DEV_ILLEGAL_GLOBAL_ID");
    }
}

TEST_F(FDRGN_CLKGATE_REWIRER, WithoutADeviceTheRewirerCannotBeMade) {
    EXPECT_INTERNAL_ERROR(FDRGN_CLKGATE_FANOUT_REWIRER(nullptr), "dev_device != NULL");
}

// The placer hands its placement to the installed rewirer during the Place
// stage: on corvel_s1, with registers of one clock-gate group held in both
// regions that have gates, each register hangs on its region's gate after
// fdrgn_place.
class FDRGN_CLKGATE_PLACE : public fdrgn_test::RUN_TEST {};

TEST_F(FDRGN_CLKGATE_PLACE, EachClockedFanoutHangsOnItsRegionsGateAfterPlacement) {
    DESIGN_BUILDER b("corvel_s1");
    b.clock_gate("top|g0", "1", true).clock_gate("top|g1", "1");
    b.assignment("LOCATION", GATE_R3_A, "top|g0").assignment("LOCATION", GATE_R0_A, "top|g1");
    b.place("top|g0", GATE_R3_A).place("top|g1", GATE_R0_A);
    // Registers clocked from the original (g0) or its copy (g1), each fed by
    // a logic cell and held in region 0 or region 3 by a box.
    struct REG {
        std::string name;
        const char* gate;
        const char* box;
        const char* expected;
    };
    std::vector<REG> regs;
    for (int k = 0; k < 12; ++k) {
        const bool region0 = k % 2 == 0;
        regs.push_back({"top|r" + std::to_string(k), k % 3 == 0 ? "top|g1" : "top|g0",
                        region0 ? "X0Y0X19Y14" : "X20Y15X39Y29", region0 ? "top|g1" : "top|g0"});
    }
    for (const REG& r : regs) {
        const std::string lut = r.name + "_d";
        b.lcell(lut).ff(r.name).connect(lut, CDB_OPORT_COMBOUT, 0, r.name, CDB_IPORT_D);
        b.connect(r.gate, CDB_OPORT_OUTCLK, 0, r.name, CDB_IPORT_CLK).assignment("LOCATION", r.box, r.name);
    }
    open_run(b);
    fdrgn_test::load_bundle();
    ASSERT_TRUE(fdrgn_place());

    const DEV_DEVICE_DATA& d = DMGR_UTILITY::get_current_device()->data();
    for (const REG& r : regs) {
        SCOPED_TRACE(r.name);
        const DEV_GID g = m_design.atom(r.name)->get_location_index();
        ASSERT_LT(g, d.gid_count());
        EXPECT_EQ(std::string(r.box) == "X0Y0X19Y14", d.gid_x[g] <= 19 && d.gid_y[g] <= 14);
        const CDB_ATOM_OTERM* gate = m_design.iterm(r.name, CDB_IPORT_CLK)->get_source();
        ASSERT_NE(nullptr, gate);
        EXPECT_EQ(r.expected, gate->get_node()->get_string_hpath());
    }
    // The registers that changed gates were rewired, and the spine taps with them.
    EXPECT_FALSE(suite_test::calls("FITCC_DESIGN::insert_fanout").empty());
    EXPECT_EQ(std::vector<std::string>{"lchip_rewire_spine_tap_to_sector_level_clk_gate(chip)"},
              suite_test::calls("lchip_"));
}

// A row of six tiles: gate blocks at x 0 and 5 (two gate sites each), LABs
// at x 1..4; clock region A is x 0..2, B x 3..5 (row 0). Interconnect-capable
// wires at x 2 and 3, each clocked through its pulse mux from a global clock
// at x 1 (A) and x 4 (B). A gate block at (0, 1) lies in no region.
class FDRGN_CLKGATE_REWIRER_VELP : public FDRGN_CLKGATE_REWIRER {
protected:
    static void make_device() {
        suite_test::DEVICE_BUILDER d("velp_gates", 6, 2);
        d.family(static_cast<DEV_FAMILY_ENUM>(48));
        d.block_type("GATES", DEV_ELEMENT_PLL, {DEV_ELEMENT_SECTOR_CLK_GATE, DEV_ELEMENT_SECTOR_CLK_GATE});
        d.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_FF});
        d.block(0, 0, "GATES");
        d.block(0, 1, "GATES");
        for (int x = 1; x <= 4; ++x) d.block(x, 0, "LAB");
        d.block(5, 0, "GATES");
        for (int x : {2, 3}) {
            const std::uint32_t wire =
                d.element(DEV_ELEMENT_H1, x, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT, DYGR_ROUTE_NODE::FLAG_VELP_CAPABLE);
            const std::uint32_t mux = d.element(DEV_ELEMENT_PULSE_MUX, x, 0, 0, 0, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
            const std::uint32_t gclk =
                d.element(DEV_ELEMENT_GCLK, x == 2 ? 1 : 4, 0, 0, 0, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
            d.edge(gclk, mux);
            (void)wire;
        }
        d.clock_region(0, 0, 2, 0).clock_region(3, 0, 5, 0);
        d.register_part();
    }
};

TEST_F(FDRGN_CLKGATE_REWIRER_VELP, InterconnectRegistersFollowTheAtomsTheyFeedOrAreFedBy) {
    make_device();
    DESIGN_BUILDER b("velp_gates");
    b.clock_gate("top|gA", "1", true).clock_gate("top|gB", "1");
    b.place("top|gA", "SECTOR_CLK_GATE_X0Y0N0").place("top|gB", "SECTOR_CLK_GATE_X5Y0N0");
    auto velp = [&](const std::string& name) {
        b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, name).connect("top|gA", CDB_OPORT_OUTCLK, 0, name, CDB_IPORT_CLK);
    };
    auto feeds = [&](const std::string& from, const std::string& to) {
        b.connect(from, CDB_OPORT_Q, 0, to, CDB_IPORT_D);
    };
    // down: v1 -> cell c1 in B; chain: v2 -> v3 -> c2 in B; up: c3 in B -> v4;
    // unplaced: v5 -> c5 without a location; ring: v6 <-> v7.
    for (const char* c : {"top|c1", "top|c2", "top|c3", "top|c5"}) b.lcell(c);
    velp("top|v1");
    b.connect("top|v1", CDB_OPORT_Q, 0, "top|c1", CDB_IPORT_DATAA);
    velp("top|v2");
    b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|v3");
    feeds("top|v2", "top|v3");
    b.connect("top|v3", CDB_OPORT_Q, 0, "top|c2", CDB_IPORT_DATAA);
    velp("top|v4");
    b.connect("top|c3", CDB_OPORT_COMBOUT, 0, "top|v4", CDB_IPORT_D);
    velp("top|v5");
    b.connect("top|v5", CDB_OPORT_Q, 0, "top|c5", CDB_IPORT_DATAA);
    velp("top|v6");
    b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|v7");
    feeds("top|v6", "top|v7");
    feeds("top|v7", "top|v6");
    build(b);
    for (const char* c : {"top|c1", "top|c2", "top|c3"}) at(c, 4, 0);

    EXPECT_TRUE(m_rewirer->work());
    for (const char* moved : {"top|v1", "top|v2", "top|v4"}) EXPECT_EQ("top|gB", gate_of(moved)) << moved;
    for (const char* stays : {"top|v5", "top|v6"}) {
        EXPECT_EQ("top|gA", gate_of(stays)) << stays;
        // Once in the original's own step and once among the group's gates.
        EXPECT_EQ(2, fdrgn_test::count_fdrgn_debug("Not rewiring VeLP atom " + std::to_string(id(stays)))) << stays;
    }
}

TEST_F(FDRGN_CLKGATE_REWIRER_VELP, AnAssignedInterconnectRegisterFollowsItsSpineTap) {
    make_device();
    const DYGR_ROUTE_INFO* route = DMGR_UTILITY::create_device("velp_gates")->get_route_info();
    // The wire at x 3 is clocked from the global clock at x 4 (region B), the
    // wire at x 2 from the one at x 1 (region A, where the register's gate is).
    for (const auto& [wire_x, gate] : {std::pair{3, "top|gB"}, std::pair{2, "top|gA"}}) {
        SCOPED_TRACE(wire_x);
        const std::string wire = route->get_name(route->get_gid(DEV_ELEMENT_H1, wire_x, 0, 0, 0));
        DESIGN_BUILDER b("velp_gates");
        b.clock_gate("top|gA", "1", true).clock_gate("top|gB", "1");
        b.place("top|gA", "SECTOR_CLK_GATE_X0Y0N0").place("top|gB", "SECTOR_CLK_GATE_X5Y0N0");
        b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|v").connect("top|gA", CDB_OPORT_OUTCLK, 0, "top|v", CDB_IPORT_CLK);
        b.assignment("#1185", wire, "top|v");
        build(b);
        EXPECT_EQ(gate == std::string("top|gB"), m_rewirer->work());
        EXPECT_EQ(gate, gate_of("top|v"));
        m_rewirer.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
}

TEST_F(FDRGN_CLKGATE_REWIRER_VELP, AGateInNoClockRegionIsNamedAtExtraction) {
    make_device();
    DESIGN_BUILDER b("velp_gates");
    b.clock_gate("top|gA", "1", true).clock_gate("top|lost", "1");
    b.place("top|gA", "SECTOR_CLK_GATE_X0Y0N0").place("top|lost", "SECTOR_CLK_GATE_X0Y1N0");
    build(b);
    EXPECT_INTERNAL_ERROR(m_rewirer->work(),
                          "clock gate top|lost (atom " + std::to_string(id("top|lost")) + ") lies in no clock region");
}

}  // namespace
