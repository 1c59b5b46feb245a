// The legal-location search of the ECO change engine on the stand-in's
// designs: ring and random positions, the better-location rule, placement
// in a box with its early stop and rollback, the searches leaving the
// design as they found it, clock-region codes, interconnect-register
// candidates, the refusal while other changed nodes wait for a place, and
// user boxes clipped to the die.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/route/route_design.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using POINTS = std::vector<std::pair<int, int>>;

std::vector<std::string> texts(int kind) { return suite_test::message_texts(kind); }

std::vector<std::string> names(const std::vector<ECO_LEGAL_LOCATION>& locs) {
    std::vector<std::string> out;
    for (const ECO_LEGAL_LOCATION& l : locs) out.push_back(l.name);
    return out;
}

// duskar_t1 (8 x 6): LABs in columns 1, 3 and 6 and an MLAB in column 5 of
// rows 1 to 4, a RAM column 2, a DSP column 4, I/O blocks around; four
// clock regions, the quadrants (0,0)-(3,2), (4,0)-(7,2), (0,3)-(3,5),
// (4,3)-(7,5).
class EcoPlaceSearchTest : public ECO_SESSION_TEST {
protected:
    // The design placed, as built, under a placed-state editor.
    void load(suite_test::DESIGN_BUILDER& b) {
        open(b);
        finish_load(false);
    }
    // The design placed and routed, under a routed-state editor.
    void load_routed(suite_test::DESIGN_BUILDER& b) {
        open_placed_routed(b);
        finish_load(true);
    }
    void finish_load(bool routed) {
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        if (routed) m_design->set_snapshot("final");
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        suite_test::clear_calls();
    }
    std::string eval(const std::string& script) { return m_tcl->eval(script).result; }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    // Everything a search could leave behind: the design as a snapshot holds
    // it with the editor's changed list, and the routing.
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    static std::vector<std::string> moves() { return suite_test::calls("VCM::set_location"); }
    static const DEV_DEVICE& device() { return *DMGR_UTILITY::get_current_device(); }
    // The place gid of (x, y, sub).
    static std::uint32_t site(int x, int y, int sub) { return device().get_place_info()->get_site_gid(x, y, sub); }
    static std::pair<int, int> xy_of(std::uint32_t gid) {
        return {device().get_place_info()->get_x(gid), device().get_place_info()->get_y(gid)};
    }

};

// ---- positions and the better-location rule -----------------------------------------

TEST_F(EcoPlaceSearchTest, RingsGrowFromTheBoxCentreAndKeepOnlyPointsInsideIt) {
    struct CASE {
        ECO_BOX box;
        int r;
        POINTS points;
    };
    const CASE cases[] = {
        {ECO_BOX(0, 0, 4, 4), 0, {{2, 2}}},
        {ECO_BOX(0, 0, 4, 4), 1, {{1, 1}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 3}, {1, 2}, {3, 2}}},
        {ECO_BOX(0, 0, 4, 4),
         2,
         {{0, 0},
          {0, 4},
          {1, 0},
          {1, 4},
          {2, 0},
          {2, 4},
          {3, 0},
          {3, 4},
          {4, 0},
          {4, 4},
          {0, 1},
          {4, 1},
          {0, 2},
          {4, 2},
          {0, 3},
          {4, 3}}},
        {ECO_BOX(0, 0, 4, 4), 3, {}},
        // One row: the centre rounds down, rings clipped to the row.
        {ECO_BOX(2, 3, 5, 3), 0, {{3, 3}}},
        {ECO_BOX(2, 3, 5, 3), 1, {{2, 3}, {4, 3}}},
        {ECO_BOX(2, 3, 5, 3), 2, {{5, 3}}},
        {ECO_BOX(2, 3, 5, 3), 3, {}},
        {ECO_BOX(7, 7, 7, 7), 0, {{7, 7}}},
        {ECO_BOX(7, 7, 7, 7), 1, {}},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.points, ftcl_eco_ring_points(c.box, c.r))
            << c.box.min_point() << "-" << c.box.max_point() << " r " << c.r;
}

TEST_F(EcoPlaceSearchTest, RandomPointsDrawTheRowFirstFromTheCallersGenerator) {
    struct CASE {
        ECO_BOX box;
        POINTS points;
    };
    // Seed 0, as every place_in_box call starts.
    const CASE cases[] = {
        {ECO_BOX(2, 3, 5, 4), {{4, 4}, {5, 4}, {5, 4}, {5, 4}, {4, 3}}},
        {ECO_BOX(1, 0, 1, 1), {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
        {ECO_BOX(6, 2, 6, 2), {{6, 2}, {6, 2}}},
    };
    for (const CASE& c : cases) {
        std::mt19937 generator(0);
        POINTS drawn;
        for (std::size_t i = 0; i < c.points.size(); ++i)
            drawn.push_back(ftcl_eco_random_point_in_box(c.box, generator));
        EXPECT_EQ(c.points, drawn) << c.box.min_point() << "-" << c.box.max_point();
    }
    std::mt19937 generator(0);
    EXPECT_INTERNAL_ERROR(ftcl_eco_random_point_in_box(ECO_BOX(3, 0, 2, 0), generator), "box.is_valid()");
}

TEST_F(EcoPlaceSearchTest, ACandidateIsBetterOnlyWhenItsSmallestSlackIsGreater) {
    struct CASE {
        std::vector<std::int32_t> best;
        std::vector<std::int32_t> candidate;
        bool better;
    };
    const CASE cases[] = {
        {{100, -3, 100, 100}, {0, 0, 0, 0}, true},
        {{100, -3, 100, 100}, {5, -4, 7, 9}, false},
        // Equal smallest slacks: the first found stays.
        {{-2, 50, 50, 50}, {90, 90, -2, 90}, false},
        {{-2, 50, 50, 50}, {-1, -1, -1, -1}, true},
        {{INT_MAX, INT_MAX, INT_MAX, -5}, {-4, INT_MAX, INT_MAX, INT_MAX}, true},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.better, ftcl_eco_is_better_location(ECO_LEGAL_LOCATION("best", c.best),
                                                        ECO_LEGAL_LOCATION("candidate", c.candidate)))
            << testing::PrintToString(c.best) << " vs " << testing::PrintToString(c.candidate);
    const std::vector<std::int32_t> three{0, 0, 0};
    EXPECT_INTERNAL_ERROR(ECO_LEGAL_LOCATION("X1 Y1", three), "got_slacks.size() == 4");
}

// ---- user boxes -----------------------------------------------------------------------

TEST_F(EcoPlaceSearchTest, UserBoxesAreClippedToTheGridOrRefused) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    open(b);
    ASSERT_EQ(8, device().get_place_info()->get_nx());
    ASSERT_EQ(6, device().get_place_info()->get_ny());
    const std::int64_t big = std::int64_t(1) << 32;
    struct CASE {
        std::int64_t x1, y1, x2, y2;
        bool ok;
        ECO_BOX clipped;
    };
    const CASE cases[] = {
        {1, 1, 3, 4, true, ECO_BOX(1, 1, 3, 4)},
        // The whole die as place_node names it: width and height.
        {0, 0, 8, 6, true, ECO_BOX(0, 0, 7, 5)},
        {-3, -2, 2, 2, true, ECO_BOX(0, 0, 2, 2)},
        {5, 4, 100, 100, true, ECO_BOX(5, 4, 7, 5)},
        {0, 0, INT_MAX, INT_MAX, true, ECO_BOX(0, 0, 7, 5)},
        {7, 5, 7, 5, true, ECO_BOX(7, 5, 7, 5)},
        // Off the die.
        {8, 0, 9, 3, false, {}},
        {0, 6, 3, 9, false, {}},
        {-5, -5, -1, -1, false, {}},
        // Reversed.
        {3, 1, 2, 4, false, {}},
        {1, 4, 3, 1, false, {}},
        // Beyond 32 bits, never wrapped.
        {0, 0, big, 2, false, {}},
        {0, 0, big + 3, big + 3, false, {}},
        {std::int64_t(INT_MIN) - 1, 0, 3, 3, false, {}},
    };
    for (const CASE& c : cases) {
        ECO_BOX box(11, 11, 12, 12);
        const ECO_BOX untouched = box;
        EXPECT_EQ(c.ok, ftcl_eco_clip_box_to_die(c.x1, c.y1, c.x2, c.y2, &box))
            << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
        EXPECT_EQ(c.ok ? c.clipped : untouched, box) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
    }
}

// ---- dedicated connections --------------------------------------------------------------

TEST_F(EcoPlaceSearchTest, DedicatedConnectionsAreWiredCarryShareAndBufferTerminals) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.bare_atom(CDB_ATOM_KIND::LCELL, "carry_out", {CDB_IPORT_DATAA}, {CDB_OPORT_COMBOUT, CDB_OPORT_COUT})
        .bare_atom(CDB_ATOM_KIND::LCELL, "carry_in", {CDB_IPORT_DATAA, CDB_IPORT_CIN}, {CDB_OPORT_COMBOUT})
        .bare_atom(CDB_ATOM_KIND::LCELL, "share_out", {CDB_IPORT_DATAA}, {CDB_OPORT_SHAREOUT})
        .bare_atom(CDB_ATOM_KIND::LCELL, "share_in", {CDB_IPORT_DATAA, CDB_IPORT_SHAREIN}, {CDB_OPORT_COMBOUT})
        .lcell("open_ends")
        .connect("carry_out", CDB_OPORT_COUT, 0, "carry_in", CDB_IPORT_CIN)
        .connect("share_out", CDB_OPORT_SHAREOUT, 0, "share_in", CDB_IPORT_SHAREIN);
    load(b);
    struct CASE {
        const char* node;
        bool dedicated;
    };
    const CASE cases[] = {
        {"carry_out", true},
        {"carry_in", true},
        {"share_out", true},
        {"share_in", true},
        // The pins' buffers.
        {"a~input", true},
        {"o~output", true},
        // Carry and share terminals with nothing on them, ordinary inputs.
        {"open_ends", false},
        {"x", false},
        {"r", false},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.dedicated, ftcl_eco_uses_dedicated_connections(atom(c.node))) << c.node;
    ASSERT_NE(nullptr, atom("open_ends")->get_input_term_by_type(CDB_IPORT_CIN, 0));

    // Such a node is never tried.
    const std::string before = state();
    EXPECT_FALSE(place_in_box(atom("carry_in"), {1, 1}, {3, 4}, INT_MAX, false));
    EXPECT_EQ(std::vector<std::string>{"ECO: Cannot place node that uses dedicated connections."},
              texts(MSG_POST_TYPE_ERROR));
    EXPECT_TRUE(moves().empty());
    EXPECT_EQ(before, state());
}

// ---- placement in a box -----------------------------------------------------------------

TEST_F(EcoPlaceSearchTest, NoSamplesMeansNoTrialTheNotFoundErrorAndNothingElse) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load(b);
    const std::string before = state();
    for (std::int32_t samples : {0, -5, INT_MIN}) {
        EXPECT_FALSE(place_in_box(atom("u"), {1, 1}, {3, 4}, samples, false)) << samples;
        EXPECT_TRUE(moves().empty()) << samples;
        EXPECT_EQ(before, state()) << samples;
    }
    EXPECT_EQ(std::vector<std::string>(3, "ECO: A legal location for u is not found."), texts(MSG_POST_TYPE_ERROR));
    EXPECT_TRUE(texts(MSG_POST_TYPE_WARNING).empty());
    EXPECT_TRUE(texts(MSG_POST_TYPE_INFO).empty());
    EXPECT_EQ(CDB_ATOM_UNPLACED, atom("u")->get_location_index());
    // Boxes come clipped to the die: anything else is a broken invariant.
    EXPECT_INTERNAL_ERROR(place_in_box(atom("u"), {3, 1}, {1, 1}, 5, false), "box.is_valid()");
    EXPECT_INTERNAL_ERROR(place_in_box(atom("u"), {1, 1}, {INT_MAX, 1}, 5, false),
                          "loc.first < static_cast<unsigned>(INT_MAX) && loc.second < static_cast<unsigned>(INT_MAX)");
    EXPECT_TRUE(moves().empty());
}

// Ring mode from the centre: the I/O tile X1Y0 takes no LUT, the LAB above
// it does, and the first legal position ends an untimed search.
TEST_F(EcoPlaceSearchTest, RingSearchPlacesAtTheLegalPositionNearestTheCentreAndStops) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u").lcell("v");
    load(b);
    EXPECT_TRUE(place_in_box(atom("u"), {1, 0}, {1, 1}, 3, false));
    // x and y hold the LUT places of the LAB's first ALE.
    EXPECT_EQ(site(1, 1, 6), atom("u")->get_location_index());
    EXPECT_EQ(std::vector<std::string>{"VCM::set_location(u, " + std::to_string(site(1, 1, 6)) + ", true)"}, moves());
    EXPECT_EQ(std::vector<std::string>{"Successfully placed node u at LCELL_COMB_X1Y1N6"}, texts(MSG_POST_TYPE_INFO));
    EXPECT_EQ("LCELL_COMB_X1Y1N6", ftcl_eco_node_location_name(atom("u"), nullptr));

    // A whole column of LABs, every position legal: only the centre is
    // tried, untimed or timing-driven (no slack below zero).
    for (bool timing_driven : {false, true}) {
        ASSERT_TRUE(FTCL_ECO_VCM::get()->set_location(atom("v"), VCM_NO_GID));
        suite_test::clear_calls();
        EXPECT_TRUE(place_in_box(atom("v"), {3, 1}, {3, 4}, INT_MAX, timing_driven)) << timing_driven;
        EXPECT_EQ(1u, moves().size()) << timing_driven;
        EXPECT_EQ(std::make_pair(3, 2), xy_of(atom("v")->get_location_index())) << timing_driven;
        // Nothing after the first trial ran in another timing mode.
        EXPECT_TRUE(suite_test::calls("VCM::set_implement_sta_option").empty()) << timing_driven;
    }
}

TEST_F(EcoPlaceSearchTest, AOnePositionBoxIsTriedOnceInEitherMode) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load(b);
    // Ring mode (samples above the area of one) tries the centre alone.
    EXPECT_FALSE(place_in_box(atom("u"), {2, 0}, {2, 0}, 5, false));
    EXPECT_TRUE(moves().empty());
    EXPECT_TRUE(place_in_box(atom("u"), {6, 3}, {6, 3}, 5, false));
    EXPECT_EQ(1u, moves().size());
    EXPECT_EQ(std::make_pair(6, 3), xy_of(atom("u")->get_location_index()));
    // Random mode draws the one position as often as asked while nothing
    // is legal there.
    suite_test::clear_calls();
    const std::string before = state();
    EXPECT_FALSE(place_in_box(atom("u"), {4, 1}, {4, 1}, 1, false));
    EXPECT_EQ(before, state());
    const ECO_LEGAL_LOCATIONS one = get_legal_locations(atom("u"), {3, 3}, {3, 3}, 3);
    EXPECT_EQ(std::vector<std::string>{"X3 Y3"}, names(one.legal));
    EXPECT_TRUE(one.illegal.empty());
}

// r1 -> u -> r2 on duskar_t1, placed, routed and timed with a 2 ns clock:
// u's setup slack falls as it stands farther from the registers in the
// lower-left corner. Every trial is implemented and timed for real.
TEST_F(EcoPlaceSearchTest, ATimingDrivenSearchGoesOnWhileTheBestHasNegativeSlack) {
    const suite_test::SETTINGS_SCOPE clock{{"suite_default_clock_period", "2"}};
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("clk").ff("r1").lcell("u", 0xAAAA).ff("r2");
    b.connect("r1", CDB_OPORT_Q, 0, "u", CDB_IPORT_DATAA)
        .connect("u", CDB_OPORT_COMBOUT, 0, "r2", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK);
    b.place("clk~input", "X1Y0N13").place("r1", "X1Y1N1").place("u", "X3Y1N0").place("r2", "X1Y2N1");
    open_placed_routed(b);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    ASSERT_TRUE(manager->run_analysis());
    finish_load(true);
    const std::uint8_t engine_mode = ftcl_eco_engine_settings().sta_mode;
    VCM* editor = FTCL_ECO_VCM::get()->get_vcm();
    ASSERT_EQ(engine_mode, editor->get_implement_sta_option());

    // The slacks of u at each legal position of the LAB area, as the
    // analysis gives them with u there.
    std::map<std::string, std::vector<std::int32_t>> slacks;
    for (const ECO_LEGAL_LOCATION& l : get_legal_locations(atom("u"), {1, 1}, {6, 4}, engine_mode).legal)
        slacks[l.name] = l.slacks;
    const auto smallest = [&](const char* at) {
        const std::vector<std::int32_t>& s = slacks.at(at);
        return *std::min_element(s.begin(), s.end());
    };
    // What the cases below stand on.
    ASSERT_LT(smallest("X5 Y3"), smallest("X6 Y4"));
    ASSERT_LT(smallest("X6 Y4"), smallest("X6 Y3"));
    ASSERT_LT(smallest("X6 Y3"), smallest("X3 Y3"));
    ASSERT_EQ(smallest("X3 Y3"), smallest("X3 Y4"));
    ASSERT_LT(smallest("X3 Y3"), 0);
    ASSERT_GE(smallest("X1 Y4"), 0);

    const auto tried = [] {
        POINTS out;
        const std::string prefix = "VCM::set_location(u, ";
        for (const std::string& call : moves()) {
            EXPECT_EQ(0u, call.rfind(prefix, 0)) << call;
            out.push_back(xy_of(static_cast<std::uint32_t>(std::stoul(call.substr(prefix.size())))));
        }
        return out;
    };
    using XY = std::pair<unsigned, unsigned>;
    struct CASE {
        XY low, high;
        bool timing_driven;
        std::int32_t samples;
        POINTS tried;
        std::string placed;
    };
    // Seed 0 draws in (2,2)-(6,4): X4Y3 (the DSP column), X6Y4, X6Y3
    // twice, X5Y3, X3Y3 twice, X2Y4 (the RAM column), X3Y4, ...; in
    // (1,1)-(6,4): X4Y3, X6Y3 three times, X4Y2, X3Y3, X2Y2, X1Y4, X2Y4, ...
    const CASE cases[] = {
        // Untimed, the first legal position wins.
        {{2, 2}, {6, 4}, false, 15, {{6, 4}}, "X6 Y4"},
        // X6Y3 is better and taken; X6Y3 again is not; X5Y3, worse, tried
        // last, is undone.
        {{2, 2}, {6, 4}, true, 5, {{6, 4}, {6, 3}, {6, 3}, {5, 3}}, "X6 Y3"},
        // X3Y3 is better and taken; X3Y4, as good, is not: the first found
        // stays.
        {{2, 2}, {6, 4}, true, 9, {{6, 4}, {6, 3}, {6, 3}, {5, 3}, {3, 3}, {3, 3}, {3, 4}}, "X3 Y3"},
        // X1Y4 meets timing: the search stops there, samples left.
        {{1, 1}, {6, 4}, true, 12, {{6, 3}, {6, 3}, {6, 3}, {3, 3}, {1, 4}}, "X1 Y4"},
    };
    const FTCL_ECO_VCM::CHECKPOINT_ID start = FTCL_ECO_VCM::get()->get_checkpoint_id();
    for (const CASE& c : cases) {
        const std::string label = std::string(c.timing_driven ? "timed " : "untimed ") + std::to_string(c.samples);
        ASSERT_TRUE(FTCL_ECO_VCM::get()->restore_checkpoint(start)) << label;
        suite_test::clear_calls();
        const std::size_t infos = texts(MSG_POST_TYPE_INFO).size();
        EXPECT_TRUE(place_in_box(atom("u"), c.low, c.high, c.samples, c.timing_driven)) << label;
        EXPECT_EQ(c.tried, tried()) << label;
        const auto [x, y] = xy_of(atom("u")->get_location_index());
        EXPECT_EQ(c.placed, "X" + std::to_string(x) + " Y" + std::to_string(y)) << label;
        const std::vector<std::string> posted = texts(MSG_POST_TYPE_INFO);
        EXPECT_EQ(std::vector<std::string>{"Successfully placed node u at " +
                                           ftcl_eco_node_location_name(atom("u"), nullptr)},
                  std::vector<std::string>(posted.begin() + static_cast<std::ptrdiff_t>(infos), posted.end()))
            << label;
        // The trials after the first legal one run incrementally; the
        // engine's own mode comes back at the end.
        EXPECT_EQ(engine_mode, editor->get_implement_sta_option()) << label;
        const std::vector<std::string> modes = suite_test::calls("VCM::set_implement_sta_option");
        if (!c.timing_driven) {
            EXPECT_TRUE(modes.empty()) << label;
        } else {
            ASSERT_FALSE(modes.empty()) << label;
            EXPECT_EQ("VCM::set_implement_sta_option(" + std::to_string(engine_mode) + ")", modes.back()) << label;
            EXPECT_EQ(std::vector<std::string>(modes.size() - 1, "VCM::set_implement_sta_option(1)"),
                      std::vector<std::string>(modes.begin(), modes.end() - 1))
                << label;
        }
    }
    // Stopped on its last trial, the analysis holds u where it stands.
    EXPECT_EQ(slacks.at("X1 Y4"), ftcl_eco_get_node_slacks(atom("u")));
    EXPECT_TRUE(texts(MSG_POST_TYPE_ERROR).empty());
}

// While another changed node waits for a place, legalize defers: untimed
// placement still puts the node on the free site the tile offers; the
// searches that compare trials refuse first.
TEST_F(EcoPlaceSearchTest, OtherUnplacedChangedNodesAreNamedAndUntimedPlacementStillPlaces) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u").lcell("w").ff("v");
    load(b);
    atom("v")->set_mode(CDB_MODE_INTERCONNECT_REG);
    ASSERT_EQ("1", eval("eco connect x u/DATAA"));
    ASSERT_EQ("1", eval("eco connect x w/DATAA"));
    ASSERT_EQ("1", eval("eco connect x v/D"));
    EXPECT_FALSE(ftcl_eco_check_no_other_unplaced_modified_nodes(nullptr));
    EXPECT_FALSE(ftcl_eco_check_no_other_unplaced_modified_nodes(atom("u")));
    EXPECT_FALSE(ftcl_eco_check_no_other_unplaced_modified_nodes(atom("v")));
    // An unplaced interconnect register defers nothing, so it is not named.
    EXPECT_EQ((std::vector<std::string>{"ECO: Place or remove the unplaced ECO-modified nodes first: u, w.",
                                        "ECO: Place or remove the unplaced ECO-modified nodes first: w.",
                                        "ECO: Place or remove the unplaced ECO-modified nodes first: u, w."}),
              texts(MSG_POST_TYPE_ERROR));

    suite_test::clear_calls();
    EXPECT_TRUE(place_in_box(atom("u"), {1, 1}, {1, 1}, INT_MAX, false));
    EXPECT_TRUE(ftcl_eco_last_legalize_deferred());
    EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
    EXPECT_EQ(site(1, 1, 6), atom("u")->get_location_index());
    EXPECT_TRUE(ftcl_eco_check_no_other_unplaced_modified_nodes(atom("w")));
    // The last one placed, the pending changes are implemented.
    EXPECT_TRUE(place_in_box(atom("w"), {1, 1}, {1, 1}, INT_MAX, false));
    EXPECT_FALSE(ftcl_eco_last_legalize_deferred());
    EXPECT_FALSE(suite_test::calls("VCM::implement").empty());
    EXPECT_TRUE(ftcl_eco_check_no_other_unplaced_modified_nodes(nullptr));
    EXPECT_EQ(3u, texts(MSG_POST_TYPE_ERROR).size());
}

// ---- the searches leave the design as they found it -----------------------------------

TEST_F(EcoPlaceSearchTest, LegalLocationsAreTriedColumnByColumnAndAllUndone) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load_routed(b);
    ASSERT_EQ(VCM_STATE::ROUTED, FTCL_ECO_VCM::get()->vcm_state());
    ASSERT_EQ("1", eval("eco connect x u/DATAA"));
    const std::string before = state();
    suite_test::clear_calls();
    const ECO_LEGAL_LOCATIONS found = get_legal_locations(atom("u"), {1, 0}, {3, 2}, 3);
    EXPECT_EQ((std::vector<std::string>{"X1 Y1", "X1 Y2", "X3 Y1", "X3 Y2"}), names(found.legal));
    std::vector<std::string> illegal;
    for (const ECO_ILLEGAL_LOCATION& l : found.illegal) {
        illegal.push_back(l.name);
        // No block, or a block without LUT places.
        EXPECT_EQ(VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE, l.find_result.status.first) << l.name;
        EXPECT_EQ(4u, l.clock_check.code) << l.name;
    }
    EXPECT_EQ((std::vector<std::string>{"X1 Y0", "X2 Y0", "X2 Y1", "X2 Y2", "X3 Y0"}), illegal);
    for (const ECO_LEGAL_LOCATION& l : found.legal) EXPECT_EQ(4u, l.slacks.size()) << l.name;
    // Each legal trial was implemented for real (u's new input routed).
    EXPECT_EQ(4u, suite_test::calls("VCM::implement").size());
    EXPECT_EQ(before, state());
    EXPECT_EQ(CDB_ATOM_UNPLACED, atom("u")->get_location_index());
    // The first legal trial runs in the engine's mode, the later ones
    // incrementally; the caller's mode comes back at the end.
    EXPECT_EQ((std::vector<std::string>{"VCM::set_implement_sta_option(1)", "VCM::set_implement_sta_option(1)",
                                        "VCM::set_implement_sta_option(1)", "VCM::set_implement_sta_option(1)",
                                        "VCM::set_implement_sta_option(1)", "VCM::set_implement_sta_option(1)",
                                        "VCM::set_implement_sta_option(1)", "VCM::set_implement_sta_option(1)",
                                        "VCM::set_implement_sta_option(3)"}),
              suite_test::calls("VCM::set_implement_sta_option"));
    // A reversed column range visits nothing.
    suite_test::clear_calls();
    const ECO_LEGAL_LOCATIONS none = get_legal_locations(atom("u"), {3, 1}, {1, 1}, 3);
    EXPECT_TRUE(none.legal.empty() && none.illegal.empty());
    EXPECT_TRUE(moves().empty());
    EXPECT_EQ(before, state());
}

TEST_F(EcoPlaceSearchTest, AFailedPlacementInABoxLeavesTheDesignAsItWas) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load_routed(b);
    ASSERT_EQ("1", eval("eco connect x u/DATAA"));
    const std::string before = state();
    // The RAM and DSP columns take no LUT, in either mode.
    EXPECT_FALSE(place_in_box(atom("u"), {2, 1}, {2, 4}, INT_MAX, false));
    EXPECT_FALSE(place_in_box(atom("u"), {4, 1}, {4, 4}, 3, true));
    EXPECT_EQ(before, state());
    EXPECT_EQ(std::vector<std::string>(2, "ECO: A legal location for u is not found."), texts(MSG_POST_TYPE_ERROR));
}

// ---- clock regions ---------------------------------------------------------------------

class EcoClockRegionTest : public EcoPlaceSearchTest {
protected:
    // A row clock of the clock region with that index, as a node number.
    static std::uint32_t row_clock_in(std::size_t region) {
        const DYGR_ROUTE_INFO& info = *device().get_route_info();
        const DYGR_CLOCK_REGION& r = device().data().clock_regions.at(region);
        for (std::uint32_t v = 0; v < info.get_node_count(); ++v) {
            const DEV_GID gid = info.get_global_id(v);
            const DYGR_ROUTE_ELEMENT* e = info.get_route_element(gid);
            if (e != nullptr && info.get_dev_element_from_gid(gid) == DEV_ELEMENT_ROW_CLK &&
                r.contains(e->get_x(), e->get_y()))
                return v;
        }
        ADD_FAILURE() << "no row clock in region " << region;
        return 0;
    }
    static ECO_BOX region(std::size_t index) {
        const DYGR_CLOCK_REGION& r = device().data().clock_regions.at(index);
        return ECO_BOX(r.get_lower_left_corner().first, r.get_lower_left_corner().second,
                       r.get_upper_right_corner().first, r.get_upper_right_corner().second);
    }
    ECO_CLOCK_REGION_CHECK check(const char* node, int x, int y) {
        return ftcl_eco_check_clock_region(atom(node), ECO_BOX(x, y, x, y));
    }
};

// The small design, with clk's tree holding row clocks of the lower-left
// quadrant (and, for some cases, the upper-right one) and r and s clocked
// globally; a partition's register q is clocked by clk through the box's
// port, a register t by a leaf black box.
TEST_F(EcoClockRegionTest, EachCodeFromTheRoutedClockRegionsOfTheGlobalInputs) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("p", {{"c", true}}).partition("part", "p").ff("p|q");
    b.connect("clk~input", CDB_OPORT_O, 0, "p", CDB_IPORT_D, 0)
        .connect("p|c", CDB_OPORT_PORTOUT, 0, "p|q", CDB_IPORT_CLK);
    b.blackbox("bb", {{"k", false}}).ff("t").connect("bb", CDB_OPORT_PORTOUT, 0, "t", CDB_IPORT_CLK);
    open(b);
    for (const char* reg : {"r", "s", "p|q", "t"}) m_design->iterm(reg, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    {
        suite_test::ROUTING_BUILDER rb(*routing(), *m_design);
        rb.wire(rb.source("clk~input", CDB_OPORT_O), row_clock_in(0));
    }
    finish_load(false);
    struct CASE {
        const char* node;
        int x, y;
        std::uint32_t code;
        std::vector<ECO_BOX> regions;
    };
    const CASE one_region[] = {
        {"r", 1, 1, 3, {}},
        {"r", 3, 2, 3, {}},
        {"r", 6, 4, 1, {region(0)}},
        {"r", 4, 1, 1, {region(0)}},
        // Through the partition's port to clk.
        {"p|q", 2, 2, 3, {}},
        {"p|q", 5, 5, 1, {region(0)}},
        // Not a register, no global input, a black box's clock.
        {"x", 6, 4, 4, {}},
        {"o~output", 6, 4, 4, {}},
        {"t", 6, 4, 4, {}},
    };
    for (const CASE& c : one_region) {
        const ECO_CLOCK_REGION_CHECK got = check(c.node, c.x, c.y);
        EXPECT_EQ(c.code, got.code) << c.node << " at " << c.x << "," << c.y;
        EXPECT_EQ(c.regions, got.regions) << c.node << " at " << c.x << "," << c.y;
    }
    // s's clock not global: no information.
    m_design->iterm("s", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_NON_GLOBAL);
    EXPECT_EQ(4u, check("s", 6, 4).code);
}

TEST_F(EcoClockRegionTest, TwoRegionsLeaveAGapAndDisjointGlobalInputsMeetNowhere) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    open(b);
    m_design->iterm("r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    m_design->iterm("s", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    m_design->iterm("s", CDB_IPORT_ENA)->set_global(CDB_GLOBAL_GCLK);
    {
        suite_test::ROUTING_BUILDER rb(*routing(), *m_design);
        const int clk = rb.source("clk~input", CDB_OPORT_O);
        rb.wire(clk, row_clock_in(0));
        rb.wire(clk, row_clock_in(3));
        rb.wire(rb.source("y", CDB_OPORT_COMBOUT), row_clock_in(1));
    }
    finish_load(false);
    // Inside the hull of the two quadrants but in neither: every region.
    ECO_CLOCK_REGION_CHECK gap = check("r", 6, 1);
    EXPECT_EQ(2u, gap.code);
    EXPECT_EQ((std::vector<ECO_BOX>{region(0), region(3)}), gap.regions);
    EXPECT_EQ(3u, check("r", 6, 4).code);
    // s's enable reaches only the lower-right quadrant: nothing in common
    // with its clock, wherever it stands.
    for (const auto& [x, y] : POINTS{{1, 1}, {6, 1}, {6, 4}}) {
        const ECO_CLOCK_REGION_CHECK none = check("s", x, y);
        EXPECT_EQ(0u, none.code) << x << "," << y;
        EXPECT_TRUE(none.regions.empty()) << x << "," << y;
    }
}

// Trials the clock refuses carry the check of the tried position; other
// failures carry none.
TEST_F(EcoClockRegionTest, IllegalLocationsOfAClockFailureCarryTheirCheck) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    open(b);
    m_design->iterm("r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    {
        suite_test::ROUTING_BUILDER rb(*routing(), *m_design);
        rb.wire(rb.source("clk~input", CDB_OPORT_O), row_clock_in(0));
    }
    finish_load(false);
    const std::string before = state();
    const ECO_LEGAL_LOCATIONS found = get_legal_locations(atom("r"), {1, 1}, {6, 1}, 3);
    EXPECT_EQ((std::vector<std::string>{"X1 Y1", "X3 Y1"}), names(found.legal));
    struct ROW {
        std::string name;
        std::uint32_t status;
        std::uint32_t code;
        std::vector<ECO_BOX> regions;
    };
    std::vector<ROW> rows;
    for (const ECO_ILLEGAL_LOCATION& l : found.illegal)
        rows.push_back({l.name, l.find_result.status.first, l.clock_check.code, l.clock_check.regions});
    ASSERT_EQ(4u, rows.size());
    const ROW expected[] = {
        {"X2 Y1", VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE, 4, {}},
        {"X4 Y1", VCM_FIND_LOC_STATUS_CLOCK, 1, {region(0)}},
        {"X5 Y1", VCM_FIND_LOC_STATUS_CLOCK, 1, {region(0)}},
        {"X6 Y1", VCM_FIND_LOC_STATUS_CLOCK, 1, {region(0)}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(expected[i].name, rows[i].name);
        EXPECT_EQ(expected[i].status, rows[i].status) << rows[i].name;
        EXPECT_EQ(expected[i].code, rows[i].code) << rows[i].name;
        EXPECT_EQ(expected[i].regions, rows[i].regions) << rows[i].name;
    }
    EXPECT_EQ(before, state());
}

// ---- single locations and names ----------------------------------------------------------

TEST_F(EcoPlaceSearchTest, PlacementAtOneLocationChecksTheSiteThenMovesAndLegalizes) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.lcell("u");
    load(b);
    const DEV_DIE_INFO* die = device().get_die_info();
    const auto at = [&](std::uint32_t gid, bool velp) {
        DEV_LOCATION location;
        die->get_location(gid, &location);
        const VCM_FIND_LOC_RESULT r = ftcl_eco_place_at_location(atom("u"), velp, gid, location);
        return std::make_pair(r.gid, r.status);
    };
    using STATUS = std::pair<std::uint32_t, std::uint8_t>;
    const std::string before = state();
    // A register site, a LUT site that x holds, no location at all, a
    // place gid for an interconnect register.
    EXPECT_EQ(std::make_pair(site(1, 1, 2), STATUS{4, 11}), at(site(1, 1, 2), false));
    EXPECT_EQ(std::make_pair(site(1, 1, 0), STATUS{6, 11}), at(site(1, 1, 0), false));
    EXPECT_EQ(std::make_pair(VCM_NO_GID, STATUS{9, 11}), at(VCM_NO_GID, false));
    EXPECT_EQ(std::make_pair(site(1, 1, 6), STATUS{4, 11}), at(site(1, 1, 6), true));
    EXPECT_EQ(before, state());
    EXPECT_EQ(std::make_pair(site(3, 4, 9), STATUS{9, 11}), at(site(3, 4, 9), false));
    EXPECT_EQ(site(3, 4, 9), atom("u")->get_location_index());
}

TEST_F(EcoPlaceSearchTest, LocationNamesAreTheDiesNamesOfSitesBlocksAndElements) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    load(b);
    const DEV_DIE_INFO* die = device().get_die_info();
    const DYGR_ROUTE_INFO& info = *device().get_route_info();
    const std::uint32_t element = info.get_global_id(0);
    struct CASE {
        std::uint32_t gid;
        std::string name;
    };
    const CASE cases[] = {
        {site(1, 1, 1), "FF_X1Y1N1"},
        {device().get_place_info()->get_block_at(1, 1), "LAB_X1Y1"},
        {element, info.get_name(element)},
        {VCM_NO_GID, ""},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.name, ftcl_eco_location_name(c.gid, die)) << c.gid;
        EXPECT_EQ(c.name, ftcl_eco_location_name(c.gid, nullptr)) << c.gid;
    }
    EXPECT_EQ("LCELL_COMB_X1Y1N3", ftcl_eco_node_location_name(atom("y"), die));
    EXPECT_NE(std::string::npos, info.get_name(element).find("_X"));
}

// ---- interconnect-register candidates -----------------------------------------------------

// On brisa_t1: a feeds x across the device and z beside r, which clk
// clocks over the clock network; v, an interconnect register between a and
// x, is placed by an implement on an element of a's route.
class EcoVelpCandidateTest : public EcoPlaceSearchTest {
protected:
    void SetUp() override {
        EcoPlaceSearchTest::SetUp();
        suite_test::DESIGN_BUILDER b = suite_test::feed_across_design("brisa_t1", "X3Y1N0", "X1Y1N0", "X1Y1N1");
        b.blackbox("bb", {{"k", false}});
        open_feed_across_routed(b, "brisa_t1");
        if (HasFatalFailure()) return;
        finish_load(true);
    }
    // A new interconnect register, clocked globally by clk; driven by a and
    // driving x when connected.
    CDB_ATOM_NODE* new_register(const char* name, bool connected) {
        VCM* vcm = FTCL_ECO_VCM::get()->get_vcm();
        CDB_ATOM_NODE* v = vcm->create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q,
                                            HDB_INSTANCE_NAME::intern(name), m_design->top(), DEV_PHYS_IMPL_NONE);
        EXPECT_NE(nullptr, v);
        v->set_mode(CDB_MODE_INTERCONNECT_REG);
        CDB_ATOM_ITERM* d = v->create_input_term(CDB_IPORT_D);
        CDB_ATOM_ITERM* clk = v->create_input_term(CDB_IPORT_CLK);
        if (connected) {
            vcm->connect(VCM_CONNECTION(m_design->oterm("a~input", CDB_OPORT_O), d));
            vcm->connect(
                VCM_CONNECTION(v->get_output_term_by_type(CDB_OPORT_Q, 0), m_design->iterm("x", CDB_IPORT_DATAA)));
        }
        VCM_CONNECTION clock(m_design->oterm("clk~input", CDB_OPORT_O), clk);
        clock.set_global(true);
        vcm->connect(clock);
        return v;
    }
};

TEST_F(EcoVelpCandidateTest, ElementsOfTheRouteAreTriedFromTheDriverSideAndEachIsLegal) {
    CDB_ATOM_NODE* v = new_register("v", true);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, legalize(FTCL_ECO_VCM::get(), nullptr).status);
    const std::uint32_t home = v->get_location_index();
    ASSERT_TRUE(dev_is_route_gid(home));
    const std::string before = state();
    suite_test::clear_calls();
    const std::vector<ECO_LEGAL_LOCATION> legal = get_legal_velp_locations(v, 3);
    EXPECT_EQ(before, state());
    EXPECT_EQ(home, v->get_location_index());

    // Every element tried lies on the way up from x's sink, in the view
    // where the register is transparent, nearest the driver first, and can
    // hold the register.
    const CDB_ATOM_ITERM* sink = m_design->iterm("x", CDB_IPORT_DATAA);
    std::vector<std::uint32_t> chain;
    for (int n = routing()->get_sink_id(sink); n != -1; n = routing()->get_parent(n, CDB_RE_ROUTING_VELP_SKIP()))
        chain.push_back(routing()->get_value(n));
    std::vector<std::uint32_t> tried;
    const std::string prefix = "VCM::set_location(v, ";
    for (const std::string& call : moves()) {
        ASSERT_EQ(0u, call.rfind(prefix, 0)) << call;
        tried.push_back(static_cast<std::uint32_t>(std::stoul(call.substr(prefix.size()))));
    }
    ASSERT_GE(tried.size(), 2u);
    EXPECT_NE(tried.end(), std::find(tried.begin(), tried.end(), home));
    std::size_t last = chain.size();
    const DYGR_ROUTE_INFO& info = *device().get_route_info();
    for (std::uint32_t gid : tried) {
        EXPECT_TRUE(info.is_velp_capable(gid)) << gid;
        const auto at = std::find(chain.begin(), chain.end(), gid);
        ASSERT_NE(chain.end(), at) << gid;
        const std::size_t depth = static_cast<std::size_t>(at - chain.begin());
        EXPECT_LT(depth, last) << gid;
        last = depth;
    }
    // Each carries only the connection through the register, so the change
    // editor moves the register there: every one tried is legal, named as
    // the die names it, with its slacks.
    std::vector<std::string> tried_names;
    for (std::uint32_t gid : tried) tried_names.push_back(ftcl_eco_location_name(gid, nullptr));
    EXPECT_EQ(tried_names, names(legal));
    for (const ECO_LEGAL_LOCATION& l : legal) EXPECT_EQ(4u, l.slacks.size()) << l.name;
}

// With z behind the register too, the register's sinks meet where its
// route branches: the elements below that point serve one sink only and
// are never tried.
TEST_F(EcoVelpCandidateTest, TwoSinksAreServedOnlyAboveTheirCommonAncestor) {
    CDB_ATOM_NODE* v = new_register("v", true);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, legalize(FTCL_ECO_VCM::get(), nullptr).status);
    ASSERT_TRUE(dev_is_route_gid(v->get_location_index()));
    // z's input taken over, routed from the register's element.
    ASSERT_TRUE(FTCL_ECO_VCM::get()->connect(m_design->iterm("z", CDB_IPORT_DATAA),
                                             v->get_output_term_by_type(CDB_OPORT_Q, 0), true, false, false));
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, legalize(FTCL_ECO_VCM::get(), nullptr).status);
    const auto up = [&](int n) { return routing()->get_parent(n, CDB_RE_ROUTING_VELP_SKIP()); };
    const auto chain_of = [&](const char* node) {
        std::vector<int> chain;
        const CDB_ATOM_ITERM* sink = m_design->iterm(node, CDB_IPORT_DATAA);
        for (int n = routing()->get_sink_id(sink); n != -1; n = up(n)) chain.push_back(n);
        return chain;
    };
    const std::vector<int> to_x = chain_of("x"), to_z = chain_of("z");
    ASSERT_FALSE(to_x.empty() || to_z.empty());
    // The branch point: the first node of x's way up that z's way passes.
    int branch = -1;
    for (int n : to_x)
        if (std::find(to_z.begin(), to_z.end(), n) != to_z.end()) {
            branch = n;
            break;
        }
    ASSERT_NE(-1, branch);
    std::vector<std::uint32_t> shared;
    for (int n = branch; n != -1; n = up(n)) shared.push_back(routing()->get_value(n));
    const std::string before = state();
    suite_test::clear_calls();
    const std::vector<ECO_LEGAL_LOCATION> legal = get_legal_velp_locations(v, 3);
    ASSERT_FALSE(moves().empty());
    const std::string prefix = "VCM::set_location(v, ";
    std::vector<std::string> tried_names;
    for (const std::string& call : moves()) {
        const auto gid = static_cast<std::uint32_t>(std::stoul(call.substr(prefix.size())));
        EXPECT_NE(shared.end(), std::find(shared.begin(), shared.end(), gid)) << call;
        tried_names.push_back(ftcl_eco_location_name(gid, nullptr));
    }
    // Above the branch every element serves both sinks: each tried is legal.
    EXPECT_EQ(tried_names, names(legal));
    const std::string home = ftcl_eco_location_name(v->get_location_index(), nullptr);
    EXPECT_NE(tried_names.end(), std::find(tried_names.begin(), tried_names.end(), home));
    EXPECT_EQ(before, state());
}

// A clock that comes out of a leaf black box tells nothing of the clock
// network: no element is offered for it; the register's own still is.
TEST_F(EcoVelpCandidateTest, AClockFromABlackBoxOffersNoElement) {
    CDB_ATOM_NODE* v = new_register("v", true);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, legalize(FTCL_ECO_VCM::get(), nullptr).status);
    const std::uint32_t home = v->get_location_index();
    ASSERT_TRUE(dev_is_route_gid(home));
    VCM_CONNECTION clock(m_design->box_oterm("bb", "k"), v->get_input_term_by_type(CDB_IPORT_CLK, 0));
    clock.set_global(true);
    FTCL_ECO_VCM::get()->get_vcm()->connect(clock);
    const std::string before = state();
    suite_test::clear_calls();
    get_legal_velp_locations(v, 3);
    EXPECT_EQ(std::vector<std::string>{"VCM::set_location(v, " + std::to_string(home) + ", true)"}, moves());
    EXPECT_EQ(before, state());
}

TEST_F(EcoVelpCandidateTest, ARegisterWithoutFanOutOrClockHasNoCandidates) {
    CDB_ATOM_NODE* lone = new_register("lone", false);
    const std::string before = state();
    suite_test::clear_calls();
    EXPECT_TRUE(get_legal_velp_locations(lone, 3).empty());
    EXPECT_TRUE(moves().empty());
    EXPECT_EQ(before, state());
}

}  // namespace
