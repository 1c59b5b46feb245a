// The move and place words of the ECO change engine on the stand-in's
// designs: move_node's location rules and its repeatable box order,
// place_node's refusals, force and rollback, move_to_ale and move_to_velp,
// and the predicate of a node driving a routed clock region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// "<kind letter> <name or text>" of a posted message: E, W or I, then the
// message's name when it has one, else its text.
std::string label(const suite_test::MESSAGE& m) {
    const char kind = m.kind == MSG_POST_TYPE_ERROR ? 'E' : m.kind == MSG_POST_TYPE_WARNING ? 'W' : 'I';
    return std::string(1, kind) + " " + (m.name.empty() ? m.text : m.name);
}

// small_placed_design (x X1Y1N0, r X1Y1N1, y X1Y1N3, s X1Y1N4 on duskar_t1)
// with a register f whose CLK is not connected, an unplaced LUT g and a
// register c using CLK, D, ENA and SCLR.
suite_test::DESIGN_BUILDER moves_design() {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.bare_atom(CDB_ATOM_KIND::FF, "f", {CDB_IPORT_D, CDB_IPORT_CLK}, {CDB_OPORT_Q});
    b.connect("x", CDB_OPORT_COMBOUT, 0, "f", CDB_IPORT_D);
    b.lcell("g");
    b.ff("c").place("c", "X1Y1N7");
    b.connect("y", CDB_OPORT_COMBOUT, 0, "c", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "c", CDB_IPORT_CLK)
        .connect("x", CDB_OPORT_COMBOUT, 0, "c", CDB_IPORT_ENA)
        .connect("b~input", CDB_OPORT_O, 0, "c", CDB_IPORT_SCLR);
    return b;
}

class EcoMovesTest : public ECO_SESSION_TEST {
protected:
    void open_design(suite_test::DESIGN_BUILDER&& builder) {
        open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
    }
    void load_design() { ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code); }
    void load(suite_test::DESIGN_BUILDER&& builder) {
        open_design(std::move(builder));
        load_design();
    }
    std::string result(const std::string& script) {
        const suite_test::TCL_RESULT r = m_tcl->eval(script);
        EXPECT_EQ(TCL_OK, r.code) << script << ": " << r.result;
        return r.result;
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    const DEV_DIE_INFO* die() const { return DMGR_UTILITY::get_current_device()->get_die_info(); }
    std::uint32_t site(int x, int y, int sub) const { return die()->get_gid(DEV_LOCATION(x, y, sub)); }
    // The tile a node stands in; (-1, -1) unplaced.
    std::pair<int, int> tile(const CDB_ATOM_NODE* node) const {
        DEV_LOCATION at;
        if (node->get_location_index() == VCM_NO_GID || !die()->get_location(node->get_location_index(), &at))
            return {-1, -1};
        return {at.get_x(), at.get_y()};
    }
    // Labels of the messages posted since the mark.
    std::vector<std::string> posted_since(std::size_t mark) const {
        std::vector<std::string> out;
        const std::vector<suite_test::MESSAGE> all = suite_test::messages();
        for (std::size_t i = mark; i < all.size(); ++i) out.push_back(label(all[i]));
        return out;
    }
    // The design as a snapshot holds it and what a snapshot lacks
    // (constraints, the editor's modified list).
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""});
    }
    void constrain(const std::string& name) {
        FMAIN_LOCKED_CONSTRAINT at;
        at.x = 1;
        at.y = 1;
        at.sub = 0;
        m_env->get_design()->get_or_create_atom_location_constraint(atom(name)->get_id())->set_locked_constraint(at);
    }
    bool constrained(const std::string& name) const {
        return m_env->get_design()->get_atom_location_constraint(atom(name)->get_id()) != nullptr;
    }
    // A tile other than x's whose LAB takes x: the first in grid order.
    std::pair<int, int> other_lab_tile() {
        VCM* editor = FTCL_ECO_VCM::get()->get_vcm();
        const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        for (int px = 0; px < place->get_nx(); ++px)
            for (int py = 0; py < place->get_ny(); ++py)
                if ((px != 1 || py != 1) &&
                    editor->find_location_at_xy(atom("x"), VCM_XY{px, py}, nullptr).status.first ==
                        VCM_FIND_LOC_STATUS_FOUND)
                    return {px, py};
        ADD_FAILURE() << "no other LAB";
        return {-1, -1};
    }
};

TEST_F(EcoMovesTest, MoveNodeReadsItsLocationByTheFirstRuleThatApplies) {
    load(moves_design());
    const std::uint32_t free_site = site(1, 1, 6);
    const std::uint32_t at_x = atom("x")->get_location_index();
    const std::pair<int, int> lab = other_lab_tile();
    const std::string lab_point = "X" + std::to_string(lab.first) + "Y" + std::to_string(lab.second);
    enum WHERE { UNCHANGED, UNPLACED, AT_FREE_SITE, IN_OTHER_LAB };
    struct CASE {
        std::string node;
        std::string location;
        const char* answer;
        WHERE where;
        std::vector<std::string> posted;
        std::string debug;  // a debug line the word prints; "" none
    };
    const std::string gid = "GID:" + std::to_string(free_site);
    const CASE cases[] = {
        {"x", "", "1", UNPLACED, {}, "==> move_node( x,  )"},
        {"x", "unplaced", "1", UNPLACED, {}, ""},
        {"x", "GID:", "1", UNPLACED, {}, ""},
        {"x", "GID:abc", "1", UNPLACED, {}, ""},
        {"x", "GID:4294967295", "1", UNPLACED, {}, ""},
        // Never wrapped into 32 bits: no number, so unplaced.
        {"x", "GID:" + std::to_string(4294967296ULL + free_site), "1", UNPLACED, {}, ""},
        {"x", "somewhere", "1", UNPLACED, {}, ""},
        {"x", gid, "1", AT_FREE_SITE, {}, ""},
        // The piece after a comma replaces the location, even an empty one.
        {"x," + gid, "X1Y1", "1", AT_FREE_SITE, {}, "==> move_node( x, " + gid + " )"},
        {"x,", gid, "1", UNPLACED, {}, ""},
        {"x,GID:1,GID:2", "", "0", UNCHANGED, {}, "ERROR: unexpected extra arguments: 3"},
        // A point: the first free compatible site of that tile.
        {"x",
         lab_point,
         "1",
         IN_OTHER_LAB,
         {},
         "find_location_at_xy(" + std::to_string(lab.first) + "," + std::to_string(lab.second) + ")"},
        // X texts that name no position to try.
        {"x", "Xfoo", "0", UNCHANGED, {"E ECO: Invalid location \"Xfoo\"."}, ""},
        {"x", "X3Y1X1Y1", "0", UNCHANGED, {"E ECO: Invalid location \"X3Y1X1Y1\"."}, ""},
        {"x", "X100Y100X200Y200", "0", UNCHANGED, {"E ECO: Invalid location \"X100Y100X200Y200\"."}, ""},
        {"x", "X0Y0X4294967297Y1", "0", UNCHANGED, {"E ECO: Invalid location \"X0Y0X4294967297Y1\"."}, ""},
        {"x", "X4294967297Y1", "0", UNCHANGED, {"E ECO: Invalid location \"X4294967297Y1\"."}, ""},
        {"a~input", lab_point, "0", UNCHANGED, {}, "Unsupported node type for location search: a~input"},
        {"nosuch", "", "0", UNCHANGED, {"E FTCL_ECO_NODE_NOT_FOUND"}, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.node + " " + c.location);
        const std::string before = state();
        const std::size_t mark = suite_test::messages().size();
        EXPECT_EQ(c.answer, result("eco move_node {" + c.node + "} {" + c.location + "}"));
        EXPECT_EQ(c.posted, posted_since(mark));
        if (!c.debug.empty()) {
            EXPECT_TRUE(has_line(c.debug));
        }
        CDB_ATOM_NODE* x = atom("x");
        switch (c.where) {
        case UNCHANGED: EXPECT_EQ(before, state()); break;
        case UNPLACED: EXPECT_EQ(VCM_NO_GID, x->get_location_index()); break;
        case AT_FREE_SITE: EXPECT_EQ(free_site, x->get_location_index()); break;
        case IN_OTHER_LAB: EXPECT_EQ(lab, tile(x)); break;
        }
        // Every word pushed a checkpoint: undo takes the move back.
        EXPECT_EQ("1", result("eco undo"));
        EXPECT_EQ(at_x, atom("x")->get_location_index());
    }
}

// Needs the location texts of the engine (full locations to gids).
TEST_F(EcoMovesTest, MoveNodeTakesAFullLocationAsItsGid) {
    load(moves_design());
    for (const char* text : {"X1Y1N6", "LCELL_COMB_X1Y1N6"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ("1", result(std::string("eco move_node x ") + text));
        EXPECT_EQ(site(1, 1, 6), atom("x")->get_location_index());
        EXPECT_TRUE(has_line("Fully specified location " + std::string(text) + " converted to gid " +
                             std::to_string(site(1, 1, 6))));
        EXPECT_EQ("1", result("eco undo"));
    }
    // A site the die does not have is no full location: the text is tried
    // as its point (off the die: refused), the node never quietly unplaced.
    const std::uint32_t at = atom("x")->get_location_index();
    EXPECT_EQ("0", result("eco move_node x X12Y400N3"));
    EXPECT_EQ(at, atom("x")->get_location_index());
}

// Needs the failure texts and counter of the placement reports.
TEST_F(EcoMovesTest, MoveNodeWarnsWithTheShareOfEachFailureReason) {
    load(moves_design());
    const std::string before = state();
    // An occupied site: the move is refused.
    std::size_t mark = suite_test::messages().size();
    EXPECT_EQ("0", result("eco move_node x GID:" + std::to_string(site(1, 1, 3))));
    std::vector<suite_test::MESSAGE> all = suite_test::messages();
    ASSERT_EQ(mark + 1, all.size());
    EXPECT_EQ("ECO: Failed to find a valid location for node x at GID:" + std::to_string(site(1, 1, 3)) + ".",
              all.back().text);
    ASSERT_EQ(1u, all.back().subs.size());
    EXPECT_EQ("100% of the locations failed due to no empty location found.", all.back().subs[0].text);
    // The I/O tile has no site for a LUT: one try at the point.
    mark = all.size();
    EXPECT_EQ("0", result("eco move_node x X1Y0"));
    all = suite_test::messages();
    ASSERT_EQ(mark + 1, all.size());
    EXPECT_EQ("ECO: Failed to find a valid location for node x at (1, 0).", all.back().text);
    EXPECT_EQ(before, state());
}

TEST_F(EcoMovesTest, MoveNodeBoxOrderIsEveryPositionShuffledTheSameWayOnEveryCall) {
    const ECO_BOX box(2, 3, 4, 5);
    const std::vector<std::pair<int, int>> order = ftcl_eco_move_node_box_order(box);
    ASSERT_EQ(9u, order.size());
    std::vector<std::pair<int, int>> collected;
    for (int x = 2; x <= 4; ++x)
        for (int y = 3; y <= 5; ++y) collected.emplace_back(x, y);
    std::vector<std::pair<int, int>> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(collected, sorted);
    // Shuffled, and the same shuffle every time.
    EXPECT_NE(collected, order);
    EXPECT_EQ(order, ftcl_eco_move_node_box_order(box));
    const std::vector<std::pair<int, int>> one{{6, 1}};
    EXPECT_EQ(one, ftcl_eco_move_node_box_order(ECO_BOX(6, 1, 6, 1)));
    EXPECT_TRUE(ftcl_eco_move_node_box_order(ECO_BOX(4, 1, 3, 1)).empty());
}

// Needs the box clipping of the legal-location search.
TEST_F(EcoMovesTest, MoveNodeInABoxLandsAtTheFirstPositionInTryOrderThatTakesTheNode) {
    load(moves_design());
    const ECO_BOX box(0, 0, 3, 3);
    VCM* editor = FTCL_ECO_VCM::get()->get_vcm();
    std::pair<int, int> expected{-1, -1};
    for (const auto& [px, py] : ftcl_eco_move_node_box_order(box))
        if (editor->find_location_at_xy(atom("x"), VCM_XY{px, py}, nullptr).status.first == VCM_FIND_LOC_STATUS_FOUND) {
            expected = {px, py};
            break;
        }
    ASSERT_NE(-1, expected.first);
    std::uint32_t first = VCM_NO_GID;
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ("1", result("eco move_node x X0Y0X3Y3"));
        EXPECT_TRUE(has_line("find_location_at_xy( (0,0) - (3,3) )"));
        EXPECT_EQ(expected, tile(atom("x")));
        if (call == 0) first = atom("x")->get_location_index();
        EXPECT_EQ(first, atom("x")->get_location_index());
        EXPECT_EQ("1", result("eco undo"));
    }
    // A box reaching past the die searches its part on the die.
    EXPECT_EQ("1", result("eco move_node x X0Y0X3Y3000"));
    EXPECT_TRUE(has_line("find_location_at_xy( (0,0) - (3,5) )"));
}

TEST_F(EcoMovesTest, APlaceNodeRefusalComesBeforeEveryLaterCheckAndChangesNothing) {
    suite_test::DESIGN_BUILDER b = moves_design();
    open_design(std::move(b));
    // y reaches s's enable through a global clock line.
    {
        suite_test::ROUTING_BUILDER rb(*m_env->get_chip_db_entry()->get_routing(), *m_design);
        const DYGR_ROUTE_INFO* route = DMGR_UTILITY::get_current_device()->get_route_info();
        const std::uint32_t gclk = route->gids(DEV_ELEMENT_GCLK).front() & ~DEV_ROUTE_GID_BIT;
        rb.sink(rb.wire(rb.source("y", CDB_OPORT_COMBOUT), gclk), "s", CDB_IPORT_ENA);
    }
    load_design();
    constrain("x");
    FTCL_ECO_ENGINE_SETTINGS& settings = ftcl_eco_engine_settings();
    const std::string batch_text =
        "E place_node with -timing_driven is unavailable in 'korvane_fit --eco' mode because timing updates are "
        "disabled. To run place_node with -timing_driven, either run 'korvane_fit -t <Tcl script>' or use the shell "
        "mode by running korvane_fit -s. Ensure that 'load_package eco', 'project_open <project name>', and "
        "'eco_load_design' are called before ECO commands, and that 'eco_commit_design' and 'project_close' are "
        "called at the end. Alternatively, run place_node without -timing_driven.";
    struct CASE {
        const char* command;
        bool batch, idat;
        std::uint8_t sta;
        std::vector<std::string> posted;
    };
    const CASE cases[] = {
        // Each operand set would also fail every later check.
        {"eco place_node nosuch X1Y1X2Y2 1 1 abc", true, true, 3, {"E Failed to find node: \"nosuch\""}},
        {"eco place_node a~input X1Y1X2Y2 1 1 abc", true, true, 3, {"E \"a~input\" is not an LCELL or a supported FF"}},
        {"eco place_node f X1Y1X2Y2 1 1 abc", true, true, 3, {"E FTCL_ECO_PLACE_NODE_WITHOUT_CLOCK"}},
        {"eco place_node y X1Y1X2Y2 1 1 abc",
         true,
         true,
         3,
         {"E ECO: Unable to place/move \"y\" as it is driving global routing resources."}},
        // Force on x: nothing cleared before a refusal.
        {"eco place_node x X1Y1X2Y2 1 1 abc", true, true, 3, {"E ECO: Invalid sample value \"abc\"."}},
        {"eco place_node x X1Y1X2Y2 1 1 2147483648", true, true, 3, {"E ECO: Invalid sample value \"2147483648\"."}},
        {"eco place_node x X1Y1X2Y2 1 1 -2147483649", true, true, 3, {"E ECO: Invalid sample value \"-2147483649\"."}},
        {"eco place_node x X1Y1X2Y2 1 1 {1.5}", true, true, 3, {"E ECO: Invalid sample value \"1.5\"."}},
        {"eco place_node x X1Y1X2Y2 1 1 { 5}", true, true, 3, {"E ECO: Invalid sample value \" 5\"."}},
        {"eco place_node x X1Y1X2Y2 1 1 0x10", true, true, 3, {"E ECO: Invalid sample value \"0x10\"."}},
        // Batch mode first, even with delay and timing updates on.
        {"eco place_node x X1Y1X2Y2 1 1 -2147483648", true, true, 3, {batch_text}},
        {"eco place_node x X1Y1X2Y2 1 1 {}",
         false,
         false,
         0,
         {"E Timing data will be incorrect as timing updates are disabled. Either run \"eco full_update_timing\" "
          "and \"eco enable_ista\" before calling place_node with -timing_driven or run place_node without "
          "-timing_driven."}},
        {"eco place_node x X1Y1X2Y2 1 1 2147483647",
         false,
         true,
         0,
         {"E Timing data will be incorrect as timing updates are disabled. Either run \"eco enable_ista\" before "
          "calling place_node with -timing_driven or run place_node without -timing_driven."}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        settings.batch_mode = c.batch;
        settings.idat = c.idat;
        settings.sta_mode = c.sta;
        const std::string before = state();
        const std::size_t mark = suite_test::messages().size();
        suite_test::clear_calls();
        EXPECT_EQ("0", result(c.command));
        EXPECT_EQ(c.posted, posted_since(mark));
        EXPECT_EQ(before, state());
        EXPECT_TRUE(suite_test::calls("FITCC_DESIGN::clear_atom_constraints").empty());
    }
    EXPECT_TRUE(constrained("x"));
    for (const suite_test::MESSAGE& m : suite_test::messages()) {
        if (m.name != "FTCL_ECO_PLACE_NODE_WITHOUT_CLOCK") continue;
        EXPECT_EQ(
            "ECO: Unable to place flip-flop f without CLK port. Use make_connection to connect to the CLK port "
            "and try again.",
            m.text);
    }
}

TEST_F(EcoMovesTest, ANodeDrivesARoutedClockRegionWhenAnOutputIsRoutedOnTheClockNetwork) {
    open_design(moves_design());
    {
        suite_test::ROUTING_BUILDER rb(*m_env->get_chip_db_entry()->get_routing(), *m_design);
        const DYGR_ROUTE_INFO* route = DMGR_UTILITY::get_current_device()->get_route_info();
        const std::uint32_t gclk = route->gids(DEV_ELEMENT_GCLK).front() & ~DEV_ROUTE_GID_BIT;
        const std::uint32_t wire = route->gids(DEV_ELEMENT_H1).front() & ~DEV_ROUTE_GID_BIT;
        rb.sink(rb.wire(rb.source("y", CDB_OPORT_COMBOUT), gclk), "s", CDB_IPORT_ENA);
        rb.sink(rb.wire(rb.source("x", CDB_OPORT_COMBOUT), wire), "r", CDB_IPORT_D);
    }
    load_design();
    EXPECT_TRUE(ftcl_eco_node_drives_routed_clock_region(atom("y")));
    // Routed off the clock network, or not routed at all.
    EXPECT_FALSE(ftcl_eco_node_drives_routed_clock_region(atom("x")));
    EXPECT_FALSE(ftcl_eco_node_drives_routed_clock_region(atom("g")));
}

// Needs the single-location placement of the legal-location search and the
// failure texts.
TEST_F(EcoMovesTest, AFailedPlaceNodeWithForceLeavesTheDesignAsItWasConstraintsIncluded) {
    load(moves_design());
    constrain("x");
    const std::string before = state();
    // An occupied site: cleared under the checkpoint, then given back.
    std::size_t mark = suite_test::messages().size();
    suite_test::clear_calls();
    EXPECT_EQ("0", result("eco place_node x X1Y1N3 0 1"));
    EXPECT_EQ(1u, suite_test::calls("FITCC_DESIGN::clear_atom_constraints").size());
    EXPECT_TRUE(has_line("Clearing constraints on atom x"));
    EXPECT_EQ(before, state());
    EXPECT_TRUE(constrained("x"));
    EXPECT_EQ((std::vector<std::string>{"W FTCL_ECO_FAILED_PLACEMENT", "E ECO: Unable to place \"x\" in X1Y1N3."}),
              posted_since(mark));
    EXPECT_EQ("Failed to place node x due to no empty location found.", suite_test::messages()[mark].text);
    // A box with no site for a LUT: place_in_box finds nothing.
    mark = suite_test::messages().size();
    EXPECT_EQ("0", result("eco place_node x X1Y0 0 1"));
    EXPECT_EQ(before, state());
    EXPECT_TRUE(constrained("x"));
    EXPECT_EQ("E ECO: A legal location for x is not found.", posted_since(mark).front());
    // A site that takes it: placed, constraints gone.
    EXPECT_EQ("1", result("eco place_node x X1Y1N6 0 1"));
    EXPECT_EQ(site(1, 1, 6), atom("x")->get_location_index());
    EXPECT_FALSE(constrained("x"));
}

TEST_F(EcoMovesTest, ForceOnAPartialReconfigurationDesignWarnsAndKeepsTheConstraints) {
    suite_test::DESIGN_BUILDER b = moves_design();
    b.box("pr", {{"in", true}}).pr_partition("prp", "pr");
    load(std::move(b));
    constrain("x");
    const std::size_t mark = suite_test::messages().size();
    suite_test::clear_calls();
    result("eco place_node x X1Y1N6 0 1");
    EXPECT_EQ("W ECO: Partial Reconfiguration detected. -force option will be ignored.", posted_since(mark).front());
    EXPECT_TRUE(suite_test::calls("FITCC_DESIGN::clear_atom_constraints").empty());
    EXPECT_TRUE(constrained("x"));
}

// Needs the region texts and box clipping, and the deferral check, of the
// legal-location search.
TEST_F(EcoMovesTest, PlaceNodeRegionsOffTheDieAreInvalidAndATimedSearchWaitsForUnplacedChanges) {
    load(moves_design());
    const std::string before = state();
    for (const char* region : {"X3Y1X1Y1", "X100Y100X200Y200", "nowhere"}) {
        SCOPED_TRACE(region);
        const std::size_t mark = suite_test::messages().size();
        EXPECT_EQ("0", result(std::string("eco place_node x ") + region));
        ASSERT_EQ(std::vector<std::string>{"W FTCL_ECO_FAILED_PLACEMENT"}, posted_since(mark));
        EXPECT_EQ("Failed to place node x due to invalid placement location \"" + std::string(region) + "\".",
                  suite_test::messages().back().text);
        EXPECT_EQ(before, state());
    }
    // g is changed and unplaced: every trial would defer.
    ASSERT_EQ("1", result("eco connect x g/DATAA"));
    const std::string changed = state();
    const std::size_t mark = suite_test::messages().size();
    EXPECT_EQ("0", result("eco place_node x X0Y0X3Y3 1"));
    EXPECT_EQ(std::vector<std::string>{"E ECO: Place or remove the unplaced ECO-modified nodes first: g."},
              posted_since(mark));
    EXPECT_EQ(changed, state());
    // Untimed, the search runs.
    EXPECT_EQ("1", result("eco place_node x X0Y0X3Y3"));
}

TEST_F(EcoMovesTest, MoveToVelpModesReachTheirMovesAndConvertTurnsARegisterIntoAnInterconnectRegister) {
    load(moves_design());
    struct CASE {
        const char* command;
        const char* debug;
    };
    const CASE cases[] = {
        // Unrouted, r's data input has no sink to put a register on.
        {"eco move_to_velp r backward:1234", "Skipping move backward to velp: unlikely to pass since there is an "
                                             "internal connection"},
        {"eco move_to_velp r backward", "Skipping move backward to velp: unlikely to pass since there is an "
                                        "internal connection"},
        // A place gid takes no interconnect register: the move is taken back.
        {"eco move_to_velp r forward:7", "move_forward_to_velp: location 7 refused"},
        {"eco move_to_velp r 1234", "move_forward_to_velp: location 1234 refused"},
        {"eco move_to_ale r GID:1234", "Using location GID=1234"},
        {"eco move_to_ale r GID:x", "Using location GID=4294967295"},
        {"eco move_to_ale r", "Cannot convert to ale: not a velp"},
        {"eco move_to_velp nosuch convert", "Failed to find node: nosuch"},
        {"eco move_to_ale nosuch", "Failed to find node: nosuch"},
        // A LUT would take the interconnect-register implementation too.
        {"eco move_to_velp x convert", "Cannot convert to velp: not a register"},
    };
    const std::string before = state();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ("0", result(c.command));
        EXPECT_TRUE(has_line(c.debug));
        EXPECT_EQ(before, state());
    }
    // Forward without a location: r's one fan-out goes to a new unplaced
    // interconnect register.
    EXPECT_EQ("1", result("eco move_to_velp r {}"));
    CDB_ATOM_NODE* velp = m_design->iterm("o~output", CDB_IPORT_I)->get_source()->get_node();
    EXPECT_NE(atom("r"), velp);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(velp));
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
    // c uses CLK, D, ENA and SCLR: unplaced and marked where it stands.
    CDB_ATOM_NODE* c = atom("c");
    const std::uint32_t at = c->get_location_index();
    EXPECT_EQ("1", result("eco move_to_velp c convert"));
    EXPECT_EQ(VCM_NO_GID, c->get_location_index());
    EXPECT_EQ(DEV_PHYS_IMPL_VELP, c->get_mode());
    EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(c));
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(at, c->get_location_index());
    EXPECT_EQ(DEV_PHYS_IMPL_LAB, c->get_mode());
    // Any other input in use refuses.
    ASSERT_EQ("1", result("eco connect a~input c/CLRN"));
    const std::string connected = state();
    EXPECT_EQ("0", result("eco move_to_velp c convert"));
    EXPECT_TRUE(has_line("Cannot convert to velp: unsupported iterm type"));
    EXPECT_EQ(connected, state());
}

}  // namespace
