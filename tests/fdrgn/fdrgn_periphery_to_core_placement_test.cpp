// The periphery-core transfer placer: construction, slack windows and their
// grouping, requirements and targeted paths, and the routing-element caches.
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <oneapi/tbb/global_control.h>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_port_translation.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/dev/u2b2_overrides.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/sym/ksym.h"
#include "suite/timing/fdi.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::SETTINGS_SCOPE;
using PLACER = FDRGN_PERIPHERY_TO_CORE_PLACEMENT;
using KEY = std::pair<int, int>;
using WINDOW = std::pair<int, int>;

// A run over a small design on a part, with the device bundle loaded as
// the post-plan step finds it.
class P2C_PLACER : public fdrgn_test::RUN_TEST {
protected:
    // Takes the shared small design for the named part, so a test that needs no assignments of its
    // own can give just the part name.
    void open_on(const std::string& part) { open_on(fdrgn_test::small_design_builder(part)); }
    // The run has to be open before the bundle is loaded, and both the bundle and the
    // atom-to-cluster interface have to exist before a placer is made: the constructor raises an
    // internal error when either is absent. The builder is taken as an rvalue because it is used
    // up by the one run it opens.
    void open_on(DESIGN_BUILDER&& b) {
        open_run(b);
        fdrgn_test::load_bundle();
        A2C_INTERFACE::get_or_create_instance();
    }
    // Builds a new placer on the current environment. It comes on the heap so that a looping test
    // can destroy it with reset() before shutting the fitter down, and so that a test can build a
    // second one under other settings.
    std::unique_ptr<PLACER> make() { return std::make_unique<PLACER>(FITCC_ENV::get_env()); }
};

// ---- construction --------------------------------------------------------------------------

TEST_F(P2C_PLACER, SlackEstimationOnlyOnFamily50AndThePartialPlacementDefaultFollowsIt) {
    struct CASE {
        const char* part;
        const char* setting;  // fdrgn_p2c_perform_slack_estimation
        bool estimation;
    };
    // The setting alone is not enough. On corvel_s1 it decides the outcome, while duskar_s1 and
    // corvel_s1x stay without estimation even with the setting on.
    const CASE cases[] = {
        {"corvel_s1", "on", true},
        {"corvel_s1", "off", false},
        {"duskar_s1", "on", false},
        {"corvel_s1x", "on", false},
    };
    for (const CASE& c : cases) {
        // The scope is opened before the run and lives until the end of the iteration, so both
        // placers built below see the same estimation setting.
        SETTINGS_SCOPE setting({{"fdrgn_p2c_perform_slack_estimation", c.setting}});
        open_on(c.part);
        std::unique_ptr<PLACER> placer = make();
        EXPECT_EQ(c.estimation, placer->slack_estimation_decided()) << c.part << " " << c.setting;
        // With nothing said about partial placement, its flag takes the value of the estimation
        // decision, which is why the same expected value serves for both.
        EXPECT_EQ(c.estimation, placer->disallow_partial_placement()) << c.part << " " << c.setting;
        {
            // Sets the explicit value opposite to the default: "off" where estimation made it
            // true, "on" where it left it false. A second placer built on the same open run must
            // then follow the setting, which shows that the setting overrides the default and is
            // not fixed when the run is opened.
            SETTINGS_SCOPE partial({{"fdrgn_disallow_partial_p2c_placement", c.estimation ? "off" : "on"}});
            EXPECT_EQ(!c.estimation, make()->disallow_partial_placement());
        }
        EXPECT_EQ(1.0f, placer->solver_scaling_factor());
        EXPECT_TRUE(placer->default_timing_model() != nullptr);
        // The placer goes first, then the fitter, so that the next row can open a fresh run on
        // another part.
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// Takes away one precondition of the constructor at a time, so each failure can be tied to its own
// message.
TEST_F(P2C_PLACER, MissingBundleAndChipEntryAreInternalErrors) {
    open_on("corvel_s1");
    KHD_SETTINGS* settings = KHD_ROOT::get()->get_design()->get_current_settings();
    CDB_CHIP_DB_ENTRY* chip = settings->get_chip_entry();
    // The bundle is still loaded here, so the chip entry is the one thing the constructor lacks.
    settings->set_chip_entry(nullptr);
    EXPECT_INTERNAL_ERROR(PLACER(FITCC_ENV::get_env()), "m_chip_db_entry");
    // The entry is put back before the bundle is destroyed. Otherwise the second construction
    // would also lack its chip entry and could fail with the first message instead of the one
    // expected below.
    settings->set_chip_entry(chip);

    DBCM_BUNDLE_SINGLETON::destroy_instance();
    EXPECT_INTERNAL_ERROR(PLACER(FITCC_ENV::get_env()), "DBCM chip must be loaded before running delay annotation!");
}

TEST_F(P2C_PLACER, AnyOneAtomWithTransferKindTwoTurnsEstimationOn) {
    struct CASE {
        const char* target;  // "" for the project
        const char* value;
        bool estimation;
    };
    // An assignment on one register and one on the whole project must have the same effect on the
    // decision. The OFF row shows that it is the value that counts, not the mere presence of the
    // assignment.
    const CASE cases[] = {
        {"top|r", "ON", true},
        {"", "ON", true},
        {"top|r", "OFF", false},
    };
    for (const CASE& c : cases) {
        DESIGN_BUILDER b = fdrgn_test::small_design_builder("corvel_s1");
        // No estimation setting is given in this test, so the assignment is what makes the
        // difference between the rows.
        b.assignment("PERIPHERY_CORE_TRANSFER_OPTIMIZATION", c.value, c.target);
        open_on(std::move(b));
        std::unique_ptr<PLACER> placer = make();
        EXPECT_EQ(c.estimation, placer->slack_estimation_decided()) << c.target << "=" << c.value;
        // Asks for the mode of the transfer from a to r. In the first row just the destination
        // register carries the assignment, and the pair still reads as 2, the mode that turns
        // estimation on; with OFF the pair reads as 3 and estimation stays off.
        EXPECT_EQ(c.estimation ? 2 : 3, placer->get_transfer_optimization_mode(m_design.atom("top|a"),
                                                                                m_design.atom("top|r")));
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_PLACER, AModelOnlyFitForScalingIsSwappedForTheSlowCorner) {
    open_on("corvel_s1");
    // Marks the loaded model as not fully sampled before the placer is built, since the
    // constructor is what looks at the model and picks the one to use.
    suite::fdi_set_fully_sampled(DMGR_UTILITY::get_loaded_timing_model_enum(0), false);
    // Dropping the lines captured while the run was opened leaves those of the constructor to look
    // at.
    suite::debug_clear_captured();
    std::unique_ptr<PLACER> placer = make();
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    ASSERT_FALSE(lines.empty());
    // The message must be the last FDRGN line of the construction, so a debug line added after the
    // model is loaded would break this check.
    EXPECT_EQ("FITCC P2C: Loaded slow corner FDI ddb: IS_REAL_MODEL=TRUE; IS_FULLY_SAMPLED=FALSE", lines.back());
    EXPECT_TRUE(placer->default_timing_model() != nullptr);
}

TEST_F(P2C_PLACER, RoutingInUseAndPlacedInterconnectRegistersAreBlocked) {
    DESIGN_BUILDER b = fdrgn_test::small_design_builder("corvel_s1");
    open_on(std::move(b));
    CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    // Looks up one H4 wire of the device. The assertion that follows guards against a device
    // without a wire at that position, for which the lookup gives the illegal id and the rest of
    // the test would mean nothing.
    const DEV_GID wire = info->get_gid(DEV_ELEMENT_H4, 3, 3, 0, 0);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, wire);
    {
        // Routes the output of top|a over the wire, which makes the wire one that is in use. The
        // inner block ends the modifier before the placer is built and collects the blocked nodes.
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        const int source = modifier.insert_source(m_design.oterm("top|a", CDB_OPORT_COMBOUT));
        modifier.append_child(source, wire);
    }
    std::unique_ptr<PLACER> placer = make();
    // The blocked set holds routing-graph node ids, not global ids, so the wire's global id has to
    // be converted before the lookup.
    EXPECT_TRUE(placer->blocked_route_nodes().find(static_cast<int>(info->get_node_id(wire))) !=
                placer->blocked_route_nodes().end());
    // Wires used by existing routes and taken elements are kept in two separate sets; blocking the
    // wire must not put it into the second one.
    EXPECT_TRUE(placer->taken_gids().empty());
}

// ---- slack-window grouping -----------------------------------------------------------------

class P2C_GROUPING : public P2C_PLACER {
protected:
    // Setup slacks and hold requirements of P2C transfers (i, 100 + i).
    std::map<KEY, WINDOW> group(const std::vector<std::pair<int, int>>& slack_and_hold, bool p2c = true) {
        // Each call opens its own run and leaves it open, so a caller that loops has to shut the
        // fitter down itself.
        open_on("corvel_s1");
        std::unique_ptr<PLACER> placer = make();
        // Transfers are numbered from 1 in the order of the input, so the first pair becomes key
        // (1, 101), the second (2, 102). The numbers are made up and need no atoms in the netlist,
        // because the slack maps are filled directly and grouping works from those maps.
        int i = 1;
        for (const auto& s : slack_and_hold) {
            const KEY key{i, 100 + i};
            (p2c ? placer->p2c_setup_slacks() : placer->c2p_setup_slacks())[key] = s.first;
            // A negative hold leaves the key out of the hold map altogether, which is different
            // from a hold of 0: an entry of 0 gives a window, a missing entry gives none.
            if (s.second >= 0) (p2c ? placer->p2c_hold_requirements() : placer->c2p_hold_requirements())[key] = s.second;
            ++i;
        }
        p2c ? placer->group_p2c_slack_windows() : placer->group_c2p_slack_windows();
        // Copies the windows into an ordered map, which can be compared with the expected one in a
        // single step and outlives the placer that is destroyed on return.
        std::map<KEY, WINDOW> out;
        const auto& windows = p2c ? placer->p2c_grouped_slack_windows() : placer->c2p_grouped_slack_windows();
        for (auto it = windows.begin(); it != windows.end(); ++it) out[it->first] = it->second;
        return out;
    }
};

// Slacks are put into buckets by their distance from the lowest slack divided by the granularity.
// In the first row, with the small granularity of 150, the distances 0, 80 and 300 give buckets 0,
// 0 and 2. A bucket takes its largest hold and its smallest setup slack: 20 * 1.1 + 150 = 172 and
// 100 * 0.9 - 150 = -60.
TEST_F(P2C_GROUPING, TransfersShareTheTightestWindowOfTheirBucket) {
    struct CASE {
        const char* what;
        std::vector<std::pair<int, int>> slack_and_hold;  // hold -1: no hold entry
        std::map<KEY, WINDOW> windows;
    };
    // Guardbands: min * 1.1 + 150, max * 0.9 - 150.
    const CASE cases[] = {
        {"100, 180 and 400 ps: buckets 0, 0 and 2",
         {{100, 0}, {180, 20}, {400, 0}},
         {{{1, 101}, {172, -60}}, {{2, 102}, {172, -60}}, {{3, 103}, {150, 210}}}},
        {"equal slacks: one bucket", {{300, 0}, {300, 10}}, {{{1, 101}, {161, 120}}, {{2, 102}, {161, 120}}}},
        {"a low bound of 2500 takes the large granularity",
         {{2500, 0}, {2900, 0}, {3100, 0}},
         {{{1, 101}, {150, 2100}}, {{2, 102}, {150, 2100}}, {{3, 103}, {150, 2640}}}},
        {"max below min stays", {{100, 400}}, {{{1, 101}, {590, -60}}}},
        {"a setup entry without a hold entry is unconstrained", {{500, -1}, {600, 0}}, {{{2, 102}, {150, 390}}}},
        {"no transfers", {}, {}},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.windows, group(c.slack_and_hold)) << c.what;
        // The same numbers go through the C2P maps and must give the same windows, so a change to
        // the grouping rule has to be made for both directions.
        EXPECT_EQ(c.windows, group(c.slack_and_hold, false)) << c.what << " (c2p)";
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_GROUPING, AGranularityBelowOneReadsAsItsDefault) {
    SETTINGS_SCOPE zero({{"p2c_grouping_granularity_small", "0"}, {"p2c_grouping_granularity_large", "-5"}});
    // Reads the settings again while the scope is active, so that the two globals are worked out
    // from the 0 and the -5 and not from values read earlier.
    fdrgn_settings_read_p2c();
    EXPECT_EQ(150, g_p2c_grouping_granularity_small);
    EXPECT_EQ(500, g_p2c_grouping_granularity_large);
    // Grouping still has to work with these settings. Both transfers have slack 100 and hold 0, so
    // they share one window: 0 * 1.1 + 150 = 150 and 100 * 0.9 - 150 = -60.
    EXPECT_EQ((std::map<KEY, WINDOW>{{{1, 101}, {150, -60}}, {{2, 102}, {150, -60}}}), group({{100, 0}, {100, 0}}));
}

// ---- slack estimation ----------------------------------------------------------------------

// Pin x -> register r -> pin o on corvel_s1, the buffers placed, the
// register clocked by a global clock pin; and a register q fed by a logic
// cell and driving two placed outputs. I/O blocks sit at x = 1, 5, 9, ...
// of the bottom row, input buffers at N1, N7, N13, N19 and output buffers
// at N2, N8, N14, N20.
DESIGN_BUILDER registered_io() {
    // Holds one direct transfer in each direction, x to r and r to o, together with connections
    // that must not be recorded: r to the logic cell l, l to q, and q to two outputs.
    DESIGN_BUILDER b("corvel_s1");
    b.io_in("top|x").io_in("top|clk").io_out("top|o").io_out("top|o2").io_out("top|o3");
    b.ff("top|r").ff("top|q").lcell("top|l", 0xAAAA);
    // r drives both an output buffer and a logic cell. It still counts as a C2P source, because
    // just one of its destinations is in the periphery, while q below has two placed outputs and
    // is left out.
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK)
        .connect("top|r", CDB_OPORT_Q, 0, "top|o~output", CDB_IPORT_I)
        .connect("top|r", CDB_OPORT_Q, 0, "top|l", CDB_IPORT_DATAA)
        .connect("top|l", CDB_OPORT_COMBOUT, 0, "top|q", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|q", CDB_IPORT_CLK)
        .connect("top|q", CDB_OPORT_Q, 0, "top|o2~output", CDB_IPORT_I)
        .connect("top|q", CDB_OPORT_Q, 0, "top|o3~output", CDB_IPORT_I);
    // The I/O buffers get locations while the registers and the logic cell get none, which is the
    // state the placer works on: a placed periphery and a core still open.
    b.place("top|x~input", "X1Y0N1").place("top|clk~input", "X1Y0N13").place("top|o~output", "X1Y0N8");
    b.place("top|o2~output", "X1Y0N2").place("top|o3~output", "X5Y0N2");
    // Made without a target, the assignment holds for the whole project and turns slack estimation
    // on for the tests that use this design.
    b.assignment("PERIPHERY_CORE_TRANSFER_OPTIMIZATION", "ON");
    return b;
}

class P2C_ESTIMATION : public P2C_PLACER {
protected:
    // The clock pins are marked as global after the run is open, because the mark is set on the
    // terminals of the finished netlist and the builder's connect() calls give plain connections.
    void open_io() {
        open_on(registered_io());
        for (const char* reg : {"top|r", "top|q"}) m_design.iterm(reg, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    }
    int id(const char* name) const { return static_cast<int>(m_design.atom(name)->get_id()); }
    // Gives the recorded number as text and "-" for a missing entry, so a table can tell a
    // recorded 0 from no record. It uses find() and not the subscript, which would add the key and
    // spoil later checks of the map's size.
    static std::string value(PLACER::PAIR_MAP& map, KEY key) {
        const auto it = map.find(key);
        return it == map.end() ? "-" : std::to_string(it->second);
    }
};

// The limit applies to the magnitude and is strict: 99999 and -99999 are recorded, 100000 and
// -100000 are not. The hold requirement is the amount by which the slack is negative, so a slack
// of 40 gives 0 and a slack of -40 gives 40.
TEST_F(P2C_ESTIMATION, SlacksBelow100000PsAreRecordedPerTransfer) {
    SETTINGS_SCOPE tdc({{"suite_timing_driven_compile", "on"}});
    struct CASE {
        int p2c_slack, c2p_slack;
        const char* p2c_setup;
        const char* p2c_hold;
        const char* c2p_setup;
        const char* c2p_hold;
    };
    const CASE cases[] = {
        {40, -40, "40", "0", "-40", "40"},
        {99999, -99999, "99999", "0", "-99999", "99999"},
        {100000, -100000, "-", "-", "-", "-"},
    };
    for (const CASE& c : cases) {
        // The design is opened again for each row, since the slack overrides are tied to the atoms
        // of one netlist.
        open_io();
        std::unique_ptr<PLACER> placer = make();
        // Fixes the slack at the receiving terminal of each transfer: r's data pin for P2C, the
        // output buffer's input for C2P. The overrides are set after the constructor has run, as
        // it is perform_slack_estimation() that reads the slacks.
        suite::tdc_set_iterm_slack_override(m_design.atom("top|r")->get_id(), CDB_IPORT_D, 0, c.p2c_slack);
        suite::tdc_set_iterm_slack_override(m_design.atom("top|o~output")->get_id(), CDB_IPORT_I, 0, c.c2p_slack);
        ASSERT_TRUE(placer->perform_slack_estimation());
        // Keys are ordered pairs of atom ids with the driving atom first, so the periphery atom is
        // first for P2C and second for C2P.
        const KEY p2c{id("top|x~input"), id("top|r")};
        const KEY c2p{id("top|r"), id("top|o~output")};
        EXPECT_EQ(c.p2c_setup, value(placer->p2c_setup_slacks(), p2c)) << c.p2c_slack;
        EXPECT_EQ(c.p2c_hold, value(placer->p2c_hold_requirements(), p2c)) << c.p2c_slack;
        EXPECT_EQ(c.c2p_setup, value(placer->c2p_setup_slacks(), c2p)) << c.c2p_slack;
        // When either number reaches the limit both maps have to stay without the key. The size
        // check that follows goes further: it rejects entries for q as well, which a lookup of r's
        // key could not notice.
        EXPECT_EQ(c.c2p_hold, value(placer->c2p_hold_requirements(), c2p)) << c.c2p_slack;
        // q's data comes from a logic cell and it drives two placed outputs.
        EXPECT_EQ(std::string(c.c2p_setup) == "-" ? 0u : 1u, placer->c2p_setup_slacks().size());
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_ESTIMATION, ARegisterPackedIntoAnIoBlockGetsNoWindow) {
    SETTINGS_SCOPE tdc({{"suite_timing_driven_compile", "on"}});
    for (const bool packed : {false, true}) {
        open_io();
        // The mode is changed on the netlist before the placer is built, and the unpacked pass
        // with the same slack proves that the missing entry comes from the packing and not from
        // the design.
        if (packed) m_design.atom("top|r")->set_mode(CDB_MODE_IO_INPUT_FF);
        std::unique_ptr<PLACER> placer = make();
        suite::tdc_set_iterm_slack_override(m_design.atom("top|r")->get_id(), CDB_IPORT_D, 0, 400);
        ASSERT_TRUE(placer->perform_slack_estimation());
        EXPECT_EQ(packed ? "-" : "400", value(placer->p2c_setup_slacks(), {id("top|x~input"), id("top|r")})) << packed;
        // No grouping call is made here, so a window being present shows that
        // perform_slack_estimation() also groups the slacks it has recorded. With no recorded P2C
        // slack there is nothing to group and the map stays empty.
        EXPECT_EQ(packed ? 0u : 1u, placer->p2c_grouped_slack_windows().size()) << packed;
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_ESTIMATION, ClockPinsOfUnplacedRegistersGetTheCoreClockDelay) {
    // The verbose setting is on because the test reads the annotation from the debug lines, which
    // carry the delays that were applied.
    SETTINGS_SCOPE tdc({{"suite_timing_driven_compile", "on"}, {"fdrgn_verbose_p2c_placement", "on"}});
    open_io();
    m_design.iterm("top|o~output", CDB_IPORT_I)->set_global(3);  // not a clock network kind
    std::unique_ptr<PLACER> placer = make();
    suite::debug_clear_captured();
    ASSERT_TRUE(placer->perform_slack_estimation());
    // at() throws if the clock kind has no entry, so a missing clock delay fails the test here
    // instead of being read as a delay of 0.
    const PLACER::CLOCK_DELAY gclk_max = placer->max_clock_delay().at(5);
    EXPECT_GT(gclk_max.core, 0);
    EXPECT_EQ(3u, placer->max_clock_delay().size());
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    // The expected text is put together from the placer's own delay tables, so the test does not
    // depend on the device's actual delay numbers.
    const std::string core = "annotating " + std::to_string(placer->min_clock_delay().at(5).core) + "(min) " +
                             std::to_string(gclk_max.core) + "(max) back to the core clock iterm edge";
    // Two registers, setup only: one corner keeps it for hold.
    EXPECT_EQ(2, fdrgn_test::count(lines, core));
    // The conditional turns a count of one into 0 and every other count into 1. The check
    // therefore passes just when the unexpected global kind 3 on o's input is reported exactly
    // once, neither silently ignored nor repeated.
    EXPECT_EQ(0, fdrgn_test::count(lines, "global type is 3") == 1 ? 0 : 1);
}

TEST_F(P2C_ESTIMATION, WithTwoCornersTheHoldPassScalesTheClockDelaysByTheHoldFactors) {
    // The one-corner pass is the control: the same design and delays, but no annotation with
    // scaled numbers may appear.
    for (const bool two_corners : {false, true}) {
        SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"},
                                 {"fdrgn_verbose_p2c_placement", "on"},
                                 {"fdrgn_p2c_use_two_corners", two_corners ? "on" : "off"}});
        open_io();
        std::unique_ptr<PLACER> placer = make();
        ASSERT_EQ(two_corners, placer->use_two_corners());
        // The fast corner's delays differ from the slow corner's, so scaling shows.
        ASSERT_NE(1.0f, placer->hold_min_scaling_factor());
        // A factor of 1 would make the hold annotation read like the setup one, and the counts
        // below could not tell the two passes apart. The assertions stop the test in that case.
        ASSERT_NE(1.0f, placer->hold_max_scaling_factor());
        suite::debug_clear_captured();
        ASSERT_TRUE(placer->perform_slack_estimation());
        const int min = placer->min_clock_delay().at(5).core;
        const int max = placer->max_clock_delay().at(5).core;
        // Builds the message for a pair of delays, so the plain and the scaled text differ in
        // nothing but their numbers.
        const auto annotation = [](int lo, int hi) {
            return "annotating " + std::to_string(lo) + "(min) " + std::to_string(hi) +
                   "(max) back to the core clock iterm edge";
        };
        const std::string scaled =
            annotation(static_cast<int>(static_cast<float>(min) * placer->hold_min_scaling_factor()),
                       static_cast<int>(static_cast<float>(max) * placer->hold_max_scaling_factor()));
        // Factors other than 1 are not enough by themselves, because the scaled delays are cut to
        // whole numbers: 10 * 1.05 = 10.5 ends up as 10 again. This makes sure that at least one
        // number in the text has changed.
        ASSERT_NE(annotation(min, max), scaled);
        const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
        // Registers r and q: once for setup, and with two corners once more for hold.
        EXPECT_EQ(2, fdrgn_test::count(lines, annotation(min, max))) << two_corners;
        // With one corner the hold pass adds no annotation of its own, so the scaled text must be
        // absent. With two corners each of the two registers is annotated a second time.
        EXPECT_EQ(two_corners ? 2 : 0, fdrgn_test::count(lines, scaled)) << two_corners;
        // Both analyses run in either mode, maximum before minimum. The order matters with two
        // corners, where the scaled hold delays must not be in place while setup is analysed.
        EXPECT_TRUE(fdrgn_test::in_order(lines, {"max timing analysis", "min timing analysis"}));
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// ---- requirements --------------------------------------------------------------------------

TEST(P2C_MATRIX_TEST, RequirementsCompareAndDescribeThemselves) {
    // A matrix straight from p2c_make_matrix() has no bounds set and still counts as wire based,
    // so that answer alone does not mean that a wire bound exists.
    P2C_MATRIX a = p2c_make_matrix();
    EXPECT_TRUE(a.is_wire_based());
    P2C_MATRIX b = a;
    EXPECT_TRUE(a == b);
    FMAIN_LOCKED_CONSTRAINT box;
    box.exact = false;
    box.x = 2;
    box.y = 3;
    box.x2 = 5;
    box.y2 = 6;
    // make_shared copies the box, so b has an object of its own and later changes to the local box
    // do not reach it. A matrix with a region differs from one without.
    b.region_constraint = std::make_shared<FMAIN_LOCKED_CONSTRAINT>(box);
    EXPECT_FALSE(a == b);
    box.source = FMAIN_SOURCE_USER_REGION;  // only the box counts
    // a gets a second object with the same corners and another source. Equality must therefore
    // look at the corners behind the pointer; comparing the pointers would call these two
    // different and split registers that belong in one group.
    a.region_constraint = std::make_shared<FMAIN_LOCKED_CONSTRAINT>(box);
    EXPECT_TRUE(a == b);
    // Changes a's own box through its pointer. b holds a separate object and keeps 5, so the two
    // must differ again.
    a.region_constraint->x2 = 7;
    EXPECT_FALSE(a == b);
    // After this assignment both matrices point at the same region object, so the next difference
    // has to come from the fixed location, of which each has its own copy.
    b = a;
    std::get<2>(b.fixed_location) = 3;
    EXPECT_FALSE(a == b);

    struct CASE {
        int max_wire, min_wire;
        long long max_ps, min_ps;  // -1 unset
        const char* text;
    };
    // A minimum of 0 wires is left out of the text, as it restricts nothing, while 3 gives the
    // "between" form. For delays, a maximum without a minimum has its own wording.
    const CASE cases[] = {
        {3, 0, -1, -1, "within 3 routing wire(s) from the periphery"},
        {5, 3, -1, -1, "between 3 and 5 routing wire(s) from the periphery"},
        {-1, -1, 800, 300, "within the delay between 300 ps and 800 ps from the periphery"},
        {-1, -1, 800, -1, "within the delay range of 800 ps from the periphery"},
    };
    for (const CASE& c : cases) {
        P2C_MATRIX m = p2c_make_matrix();
        m.max_wire = c.max_wire;
        m.min_wire = c.min_wire;
        // Unset delays are not assigned at all and keep the matrix's default. The 2 goes with a
        // count in picoseconds, as it does where the bounds are read back with get_value(2).
        if (c.max_ps >= 0) m.max_delay = BIG_TIME(c.max_ps, 2);
        if (c.min_ps >= 0) m.min_delay = BIG_TIME(c.min_ps, 2);
        EXPECT_EQ(c.text, PLACER::describe_p2c_matrix(m));
    }
}

// ---- targeted paths ------------------------------------------------------------------------

// Input pins feeding registers by assignment, the buffers placed at the
// bottom edge of corvel_s1; port maps are built as the post-plan step does.
class P2C_PATHS : public P2C_PLACER {
protected:
    // One row describes one register under test. A source that starts with "x" means an input pin,
    // so a core atom used as a source must not have a name starting with that letter.
    struct REG {
        const char* name;
        const char* source;  // an input pin's name, else a core atom
        std::vector<std::pair<const char*, const char*>> assignments;
        const char* enable = nullptr;  // source of the register's enable
    };
    // Returns nothing because the ASSERT at its end needs a void function. A failure there leaves
    // this function but not the calling test, which goes on after the call.
    void open_paths(const std::vector<REG>& regs) {
        // A test may open several designs in turn. Without this, a pin from the previous design
        // would count as already made, and the new one would be connected to a buffer that does
        // not exist.
        m_pins.clear();
        DESIGN_BUILDER b("corvel_s1");
        // Every design gets these helpers besides the registers of the table: "core" is a logic
        // cell that can drive an enable, and "c" is a register that can stand as a source inside
        // the core.
        b.io_in("top|clk").io_in("top|en").lcell("top|core", 0x2).ff("top|c");
        b.place("top|clk~input", "X1Y0N13").place("top|en~input", "X1Y0N7");
        b.connect("top|en~input", CDB_OPORT_O, 0, "top|core", CDB_IPORT_DATAA)
            .connect("top|core", CDB_OPORT_COMBOUT, 0, "top|c", CDB_IPORT_D)
            .connect("top|clk~input", CDB_OPORT_O, 0, "top|c", CDB_IPORT_CLK);
        // Sites are handed out in the order in which new pins appear. There are eight of them, so
        // a table may name at most eight different input pins.
        int site = 0;
        for (const REG& r : regs) {
            const std::string reg = std::string("top|") + r.name;
            b.ff(reg).connect("top|clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
            // rfind with position 0 looks at the start of the string alone, so this is a prefix
            // test: "x1" is a pin, "c" is not.
            if (std::string(r.source).rfind("x", 0) == 0) {
                const std::string pin = std::string("top|") + r.source;
                // insert() reports whether the name is new. A pin named by a second register is
                // neither created nor placed again, and both registers then hang on the same
                // buffer.
                if (m_pins.insert(pin).second) {
                    // Input buffers of the bottom row's I/O blocks.
                    static const char* const sites[] = {"X5Y0N1", "X5Y0N7", "X5Y0N13", "X1Y0N1",
                                                        "X1Y0N19", "X5Y0N19", "X9Y0N1", "X9Y0N7"};
                    b.io_in(pin).place(pin + "~input", sites[site++]);
                }
                b.connect(pin + "~input", CDB_OPORT_O, 0, reg, CDB_IPORT_D);
            } else {
                // The source is connected at its register output, so a source inside the core has
                // to be a register such as "c" and not a logic cell.
                b.connect(std::string("top|") + r.source, CDB_OPORT_Q, 0, reg, CDB_IPORT_D);
            }
            // The enable is taken from a combinational output, so its source has to be a logic
            // cell such as "core". A register with an enable has other control signals than one
            // without, which keeps the two in separate groups.
            if (r.enable != nullptr) b.connect(std::string("top|") + r.enable, CDB_OPORT_COMBOUT, 0, reg, CDB_IPORT_ENA);
            for (const auto& a : r.assignments) b.assignment(a.first, a.second, reg);
        }
        open_on(std::move(b));
        // The prefit step makes the port maps by which the placer finds the port of a periphery
        // terminal. It needs the opened run, so it comes after open_on().
        ASSERT_TRUE(FITCC_ENV::get_env()->run_u2b2_prefit());
    }
    // Per group: its requirement text and its registers' names.
    std::vector<std::string> collect(PLACER& placer) {
        // The vectors of one direction run in parallel: the requirement at index g belongs to the
        // group at index g.
        std::vector<std::vector<int>> p2c, c2p;
        std::vector<P2C_MATRIX> p2c_m, c2p_m;
        EXPECT_TRUE(placer.collect_targeted_paths(p2c, c2p, p2c_m, c2p_m));
        std::vector<std::string> out;
        for (std::size_t g = 0; g < p2c.size(); ++g) {
            // The ids within a group may come in any order, so the names go through a set, which
            // gives each line one sorted form to compare with.
            std::set<std::string> names;
            // A group holds port ids, not atoms. Every id in it must have an entry in the
            // port-to-register map, as the result of find() is used without a check.
            for (const int node : p2c[g]) names.insert(placer.port_gid_to_core_ff().find(node)->second->get_string_hpath());
            std::string line = PLACER::describe_p2c_matrix(p2c_m[g]) + ":";
            for (const std::string& name : names) line += " " + name;
            out.push_back(line);
        }
        return out;
    }
    std::set<std::string> m_pins;
};

TEST_F(P2C_PATHS, AssignedRegistersGroupByRequirementAndControlSignals) {
    // Of the nine registers six become targets, and r4, r5 and r8 drop out. r2 shows how a missing
    // maximum is filled in, 3 wires giving 5, and r3 does the same for delay, 300 ps giving 800
    // ps.
    open_paths({
        {"r1", "x1", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
        {"r2", "x2", {{"MIN_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
        {"r3", "x3", {{"MIN_DELAY_FOR_PERIPHERY_CORE_TRANSFER", "300ps"}}},
        {"r4", "x4", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}, {"MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "2"}}},
        {"r5", "c", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
        {"r6", "x6", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
        {"r7", "x7", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}, "core"},
        {"r8", "x1", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
        {"sub|r9", "x8", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
    });
    PLACER placer(FITCC_ENV::get_env());
    suite::debug_clear_captured();
    const std::vector<std::string> groups = collect(placer);
    ASSERT_EQ(5u, groups.size());
    // The group of r1 is expected first. The order of the others is not fixed by this test, hence
    // the sorted copy that is compared as a whole.
    EXPECT_EQ("within 3 routing wire(s) from the periphery: top|r1 top|r6", groups[0]);
    std::vector<std::string> sorted = groups;
    std::sort(sorted.begin(), sorted.end());
    // r1, r6, r7 and r9 carry the same requirement and still end up in three groups, because
    // registers of one group must also agree in their control signals and their instance.
    EXPECT_EQ((std::vector<std::string>{
                  "between 3 and 5 routing wire(s) from the periphery: top|r2",
                  "within 3 routing wire(s) from the periphery: top|r1 top|r6",
                  "within 3 routing wire(s) from the periphery: top|r7",
                  "within 3 routing wire(s) from the periphery: top|sub|r9",
                  "within the delay between 300 ps and 800 ps from the periphery: top|r3",
              }),
              sorted);
    // r7's enable differs and r9 lies in another instance; r4 carries both
    // sides: skipped quietly; r5 is fed by a core register; r8 shares r1's
    // pin.
    EXPECT_EQ((std::vector<std::string>{
                  "Illegal constraints of performing periphery to core register paths optimization on register "
                  "top|r5."}),
              suite_test::message_texts(MSG_POST_TYPE_WARNING));
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("p2c: got 6 targeted paths"));
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("c2p: got 0 targeted paths"));
    // This counts registers, not groups: two in the first group and one in each of the other four.
    EXPECT_EQ(6u, placer.p2c_targets().size());
    EXPECT_EQ(0, placer.p2c_ff_status().find("top|r1")->second);
}

// Register packing may take a register into an I/O block before placement:
// it has no LAB flip-flop to go to, so it is no transfer register.
TEST_F(P2C_PATHS, ARegisterPackedIntoAnIoBlockIsNotTargeted) {
    // Both registers have the same requirement and the same control signals, so without the
    // packing they would come out as one group with two names.
    open_paths({{"r1", "x1", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
                {"r2", "x2", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}}});
    // Changed after the design is open and before the placer is made, which is the state that
    // register packing leaves behind.
    m_design.atom("top|r2")->set_mode(CDB_MODE_IO_INPUT_FF);
    PLACER placer(FITCC_ENV::get_env());
    suite::debug_clear_captured();
    EXPECT_EQ((std::vector<std::string>{"within 3 routing wire(s) from the periphery: top|r1"}), collect(placer));
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_WARNING).empty());
    // The packed register must not merely miss its group; it must have no status entry either,
    // and, as the line above checks, it causes no warning for the user.
    EXPECT_TRUE(placer.p2c_ff_status().find("top|r2") == placer.p2c_ff_status().end());
}

// The most top-level port: from a driver's output down its dedicated chain
// in the chip routing, from a receiver's input up to where the chain
// starts; an edge into the core fabric ends the walk, a fork gives none.
TEST_F(P2C_PATHS, TheTopLevelPortFollowsTheDedicatedChainOfTheChipRouting) {
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_p2c_placement", "on"}});
    open_paths({{"r1", "x1", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}},
                {"r2", "x2", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}}});
    PLACER placer(FITCC_ENV::get_env());
    // Finds the port id of each input buffer's output. The value -1 means that there is none, so
    // the assertions below keep the walks from starting at a port that does not exist.
    const int port = placer.get_oterm_port_gid(m_design.atom("top|x1~input"), m_design.oterm("top|x1~input", CDB_OPORT_O), true);
    const int other = placer.get_oterm_port_gid(m_design.atom("top|x2~input"), m_design.oterm("top|x2~input", CDB_OPORT_O), true);
    ASSERT_NE(-1, port);
    ASSERT_NE(-1, other);
    // The pad's pin, then its chain of two towards the fabric.
    std::list<std::uint32_t> chain = FDRGN_PORT_TRANSLATION(FITCC_ENV::get_env()).walk_fanout_chain(port);
    // The walk gives the far end of the chain first. Reversed, index 0 is the port itself, index 1
    // the middle element and index 2 the end nearest the fabric.
    chain.reverse();
    ASSERT_EQ(3u, chain.size());
    const std::vector<std::uint32_t> pin_chain(chain.begin(), chain.end());
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    const DEV_GID wire = info->get_gid(DEV_ELEMENT_H4, 3, 3, 0, 0);
    CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    // Remembers the routing node of the port, the first one appended, because the fork further
    // down is made by adding another child to it.
    int pin = -1;
    {
        // Builds the route of x1 by hand: source, port, the two chain elements, then an H4 wire.
        // x2 is left without a route, which is needed for the failing lookup below.
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        int node = modifier.insert_source(m_design.oterm("top|x1~input", CDB_OPORT_O));
        for (const std::uint32_t gid : pin_chain) {
            node = modifier.append_child(node, gid);
            if (pin == -1) pin = node;
        }
        modifier.append_child(node, wire);
    }
    // Going down from the port, the walk ends at the last chain element, because the next child is
    // the H4 wire and that already belongs to the fabric.
    EXPECT_EQ(static_cast<int>(pin_chain[2]), placer.get_most_top_level_port_gid(port, true));
    // Going up, any element of the chain leads back to the port, whether the walk starts at its
    // end or in its middle.
    EXPECT_EQ(port, placer.get_most_top_level_port_gid(static_cast<int>(pin_chain[2]), false));
    EXPECT_EQ(port, placer.get_most_top_level_port_gid(static_cast<int>(pin_chain[1]), false));
    // Nothing above the pin, nothing below the chain's end but the fabric.
    EXPECT_EQ(-1, placer.get_most_top_level_port_gid(port, false));
    // The answer is -1 when there is no further dedicated element in the chosen direction; the
    // starting element itself is not given back. An input of -1 stays -1, so a failed port lookup
    // can be passed in directly.
    EXPECT_EQ(-1, placer.get_most_top_level_port_gid(static_cast<int>(pin_chain[2]), true));
    EXPECT_EQ(-1, placer.get_most_top_level_port_gid(-1, true));
    suite::debug_clear_captured();
    // x2's port is not in the chip routing, so there is no node to start from. The debug line
    // prints the id as an unsigned number, hence the cast in the expected text.
    EXPECT_EQ(-1, placer.get_most_top_level_port_gid(other, true));
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("couldn't find mapping for " + std::to_string(static_cast<unsigned>(other))));

    // A second dedicated child under the pin: a fork.
    PLACER forked(FITCC_ENV::get_env());
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        // The port now has two dedicated children, its chain and x2's port. This placer was
        // constructed before the edit and is still expected to find the fork, so the routing must
        // be read at the query and not in the constructor.
        modifier.append_child(pin, static_cast<std::uint32_t>(other));
    }
    suite::debug_clear_captured();
    EXPECT_EQ(-1, forked.get_most_top_level_port_gid(port, true));
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("found multiple children for " + std::to_string(static_cast<unsigned>(port))));
    // A fork spoils just the way down, where there is more than one child to choose from. Going up
    // each node has a single parent, so the port is still found from the added child.
    EXPECT_EQ(port, forked.get_most_top_level_port_gid(other, false));
}

// A periphery terminal needs exactly one port map; otherwise its path is
// skipped with a debug line, verbose or not, and no warning.
TEST_F(P2C_PATHS, APeripheryTerminalWithoutExactlyOnePortMapIsSkipped) {
    // One map is the normal case and uses the maps as they are built. Zero and two are forced by
    // overrides, so both sides of "exactly one" are covered.
    for (const int maps : {0, 1, 2}) {
        // The overrides are global and still hold what the previous pass put there, so they are
        // emptied before a new design is opened.
        suite::u2b2_port_map_overrides().ports.clear();
        open_paths({{"r1", "x1", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"}}}});
        const CDB_ATOM_NODE* pin = m_design.atom("top|x1~input");
        if (maps != 1) {
            std::vector<std::uint32_t>& values =
                suite::u2b2_port_map_overrides().ports[m_design.oterm("top|x1~input", CDB_OPORT_O)->get_logical_port()];
            // Only the count matters.
            if (maps == 2) values = {DEV_ROUTE_GID_BIT | 1u, DEV_ROUTE_GID_BIT | 2u};
            // The port map database is filled while the design is opened, so the overrides have to
            // be applied to it afterwards, and before the placer reads it. With zero maps, the
            // subscript above has created an entry with an empty list, and that empty list is the
            // override.
            suite::u2b2_apply_port_map_overrides(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db());
        }
        PLACER placer(FITCC_ENV::get_env());
        suite::debug_clear_captured();
        // The groups it returns are not of interest; the call is made for its effect on the target
        // list and the debug lines.
        collect(placer);
        EXPECT_EQ(maps == 1 ? 1u : 0u, placer.p2c_targets().size()) << maps;
        EXPECT_EQ(maps == 1 ? 0 : 1,
                  fdrgn_test::count_fdrgn_debug("Ignoring P2C/C2P for TERM " +
                                                std::string(cdb_vocabulary_output_port_name(CDB_OPORT_O)) +
                                                " of atom " + std::to_string(pin->get_id()) + " (top|x1~input) of type = " +
                                                cdb_vocabulary_kind(pin->get_kind()).name + ": it has " +
                                                std::to_string(maps) +
                                                " port mappings, but we only deal with TERM with exact 1 port mapping"))
            << maps;
        EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_WARNING).empty()) << maps;
        fdrgn_shutdown_fitter();
    }
    // The overrides outlive this test, so they are removed here to keep them from changing the
    // port maps of a later one.
    suite::u2b2_port_map_overrides().ports.clear();
}

// A P2C register that also drives a periphery atom, and a C2P register fed
// from the periphery through a logic cell, are skipped while the check of
// both sides is on.
TEST_F(P2C_PLACER, RegistersTiedToThePeripheryOnBothSidesAreSkippedWhileTheCheckIsOn) {
    // The pass with the check off proves that both registers would be accepted otherwise, so it is
    // the check that removes them and not something about the design.
    for (const bool check : {true, false}) {
        SETTINGS_SCOPE setting(
            {{"fdrgn_perform_check_for_core_ff_constrainted_on_both_side", check ? "on" : "off"}});
        DESIGN_BUILDER b("corvel_s1");
        b.io_in("top|x").io_in("top|y").io_in("top|clk").io_out("top|o").io_out("top|o2");
        b.ff("top|r").ff("top|q").lcell("top|l", 0xAAAA);
        // The two registers are tied to the periphery in different ways. r takes its data straight
        // from x and drives o directly, while q drives o2 and gets its data from y through the
        // logic cell l.
        b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D)
            .connect("top|r", CDB_OPORT_Q, 0, "top|o~output", CDB_IPORT_I)
            .connect("top|y~input", CDB_OPORT_O, 0, "top|l", CDB_IPORT_DATAA)
            .connect("top|l", CDB_OPORT_COMBOUT, 0, "top|q", CDB_IPORT_D)
            .connect("top|q", CDB_OPORT_Q, 0, "top|o2~output", CDB_IPORT_I);
        for (const char* reg : {"top|r", "top|q"}) b.connect("top|clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
        b.place("top|x~input", "X1Y0N1").place("top|y~input", "X1Y0N7").place("top|clk~input", "X1Y0N13");
        b.place("top|o~output", "X5Y0N2").place("top|o2~output", "X5Y0N8");
        // Each register is constrained on one side: r as the receiver of a P2C transfer, q as the
        // source of a C2P transfer. Their other periphery connection carries no assignment, and
        // that is what the check has to find.
        b.assignment("MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3", "top|r");
        b.assignment("MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "3", "top|q");
        open_on(std::move(b));
        ASSERT_TRUE(FITCC_ENV::get_env()->run_u2b2_prefit());
        PLACER placer(FITCC_ENV::get_env());
        suite::debug_clear_captured();
        std::vector<std::vector<int>> p2c, c2p;
        std::vector<P2C_MATRIX> p2c_m, c2p_m;
        ASSERT_TRUE(placer.collect_targeted_paths(p2c, c2p, p2c_m, c2p_m));
        EXPECT_EQ(check ? 0u : 1u, placer.p2c_targets().size()) << check;
        // The two directions are checked separately, since r is rejected for what it drives and q
        // for what drives it.
        EXPECT_EQ(check ? 0u : 1u, placer.c2p_targets().size()) << check;
        // The C2P skip is printed without the verbose setting.
        EXPECT_EQ(check ? 1 : 0,
                  fdrgn_test::count_fdrgn_debug(
                      "User set c2p on atom " + std::to_string(m_design.atom("top|q")->get_id()) +
                      "-top|q, but this atom's input also connect to periphery atom either directly or through one "
                      "lut, skipping"))
            << check;
        EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_WARNING).empty()) << check;
        fdrgn_shutdown_fitter();
    }
}

// What each side's readers make of the assignments on one register: a
// missing bound is filled in, the delay reader wins over the wire reader,
// and only a locking maximum that is read locks the register against
// retiming and SPaR.
TEST_F(P2C_PLACER, RequirementReadersFillInMissingBoundsAndLockOnTheLockingMaximum) {
    struct CASE {
        const char* what;
        bool p2c;
        std::vector<std::pair<const char*, const char*>> assignments;
        int max_wire, min_wire;
        int max_ps, min_ps;  // -1: unset
        bool locked;
    };
    // A minimum delay of 300 ps gets the maximum 800, and a minimum of 3 wires gets 5; a maximum
    // alone gets the minimum 0. A locking maximum of 2 acts as the maximum when alone. Beside a
    // plain maximum of 6 the 6 counts, but the register is still locked. Beside a delay the wire
    // assignments are not read, so nothing is locked.
    const CASE cases[] = {
        {"minimum delay only", true, {{"MIN_DELAY_FOR_PERIPHERY_CORE_TRANSFER", "300ps"}}, -1, -1, 800, 300, false},
        {"maximum delay only", false, {{"MAX_DELAY_FOR_CORE_PERIPHERY_TRANSFER", "1.2ns"}}, -1, -1, 1200, 0, false},
        {"both delays",
         true,
         {{"MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER", "900ps"}, {"MIN_DELAY_FOR_PERIPHERY_CORE_TRANSFER", "200ps"}},
         -1, -1, 900, 200, false},
        {"minimum wires only", false, {{"MIN_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "3"}}, 5, 3, -1, -1, false},
        {"maximum wires only", true, {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "4"}}, 4, 0, -1, -1, false},
        {"locking maximum", true, {{"LOCKED_MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "2"}}, 2, 0, -1, -1, true},
        {"locking maximum beside maximum and minimum",
         false,
         {{"LOCKED_MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "2"},
          {"MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "6"},
          {"MIN_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "1"}},
         6, 1, -1, -1, true},
        {"a delay beside a locking maximum", false,
         {{"LOCKED_MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "2"}, {"MAX_DELAY_FOR_CORE_PERIPHERY_TRANSFER", "700ps"}},
         -1, -1, 700, 0, false},
        {"the other side's assignment", true, {{"MAX_WIRES_FOR_CORE_PERIPHERY_TRANSFER", "4"}}, -1, -1, -1, -1, false},
    };
    const KSYM locked = KSYM::use(KSYM_NS_METADATA, "LOCKED");
    const KSYM keys[] = {KSYM::use(KSYM_NS_METADATA, "RETIMER_NO_TOUCH"), KSYM::use(KSYM_NS_METADATA, "SPaR_NO_TOUCH")};
    for (const CASE& c : cases) {
        DESIGN_BUILDER b("corvel_s1");
        // A lone register is enough, because the readers go by its assignments and not by what it
        // is connected to.
        b.ff("top|r");
        for (const auto& a : c.assignments) b.assignment(a.first, a.second, "top|r");
        open_on(std::move(b));
        std::unique_ptr<PLACER> placer = make();
        const CDB_ATOM_NODE* reg = m_design.atom("top|r");
        const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        // Whenever a reader finds something a maximum is set, given or filled in, so looking at
        // the two maxima tells whether any assignment should be found.
        const bool any = c.max_wire != -1 || c.max_ps != -1;
        // A test alone changes nothing.
        EXPECT_EQ(any, c.p2c ? placer->have_p2c_delay_assignment(reg, nullptr) ||
                                   placer->have_p2c_wire_assignment(reg, nullptr)
                             : placer->have_c2p_assignment(reg, nullptr))
            << c.what;
        // Called with a null matrix the readers just answer yes or no. Locking writes metadata on
        // the atom, so a mere query must leave that metadata empty, even in the rows that lock
        // later.
        EXPECT_TRUE(a2c->get_all_atom_metadata(reg->get_id()).empty()) << c.what;

        P2C_MATRIX m = p2c_make_matrix();
        if (c.p2c) {
            // The delay reader is asked first, and the wire reader just when it finds nothing.
            // Calling both would let a locking maximum lock a register whose delay bound is the
            // one in force. For C2P a single reader keeps this order itself.
            if (!placer->have_p2c_delay_assignment(reg, &m)) placer->have_p2c_wire_assignment(reg, &m);
        } else {
            placer->have_c2p_assignment(reg, &m);
        }
        EXPECT_EQ(c.max_wire, m.max_wire) << c.what;
        EXPECT_EQ(c.min_wire, m.min_wire) << c.what;
        // An unset delay reads back as -1, the same mark the table uses for wires, so one
        // comparison covers both set and unset bounds.
        EXPECT_EQ(c.max_ps, std::llround(m.max_delay.get_value(2))) << c.what;
        EXPECT_EQ(c.min_ps, std::llround(m.min_delay.get_value(2))) << c.what;
        EXPECT_EQ(c.locked, m.lock_registers) << c.what;
        for (const KSYM& key : keys) {
            const KSYM value = a2c->get_atom_metadata(reg, key);
            // Either no metadata or a value other than LOCKED counts as not locked. Both keys must
            // agree with the matrix's flag, since each is meant for a different later step.
            EXPECT_EQ(c.locked, !value.is_null() && value == locked) << c.what << " " << key.name();
        }
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

// Groups of registers with a fixed location or a locked region are solved
// first, the later-found first; unconstrained groups keep their order.
TEST_F(P2C_PATHS, ConstrainedGroupsComeFirstTheLatestFirst) {
    const std::pair<const char*, const char*> wires{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3"};
    // r1 to r4 share one requirement, so any split among them comes from the location constraints
    // set below. r5 asks for 4 wires and forms a group of its own without any constraint.
    open_paths({
        {"r1", "x1", {wires}},
        {"r2", "x2", {wires}},
        {"r3", "x3", {wires}},
        {"r4", "x4", {wires}},
        {"r5", "x6", {{"MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "4"}}},
    });
    FITCC_DESIGN* design = FITCC_ENV::get_env()->get_design();
    // r2 fixed at one location, r3 in a locked region, as the periphery
    // floorplan leaves them.
    FMAIN_LOCKED_CONSTRAINT fixed;
    fixed.source = FMAIN_SOURCE_PERIPHERY_FLOORPLAN;
    fixed.x = 2;
    fixed.y = 1;
    fixed.sub = 1;
    // The constraints are attached to the atoms before the placer is built, so they are in place
    // when the registers are collected.
    design->get_or_create_atom_location_constraint(m_design.atom("top|r2")->get_id())->set_locked_constraint(fixed);
    FMAIN_LOCKED_CONSTRAINT box;
    box.source = FMAIN_SOURCE_USER_REGION;
    box.exact = false;
    box.x = 10;
    box.y = 10;
    box.x2 = 14;
    box.y2 = 12;
    design->get_or_create_atom_location_constraint(m_design.atom("top|r3")->get_id())->set_locked_constraint(box);
    // A core register fixed at one location keeps the solver away from it.
    FMAIN_LOCKED_CONSTRAINT one;
    one.x = 20;
    one.y = 7;
    one.sub = 1;
    // top|c is not a target of any assignment. Its constraint must show up as an occupied location
    // and must not create a group.
    design->get_or_create_atom_location_constraint(m_design.atom("top|c")->get_id())->set_locked_constraint(one);

    PLACER placer(FITCC_ENV::get_env());
    std::vector<std::vector<int>> p2c, c2p;
    std::vector<P2C_MATRIX> p2c_m, c2p_m;
    ASSERT_TRUE(placer.collect_targeted_paths(p2c, c2p, p2c_m, c2p_m));
    std::vector<std::string> groups;
    for (std::size_t g = 0; g < p2c.size(); ++g) {
        std::string line;
        // Unlike collect(), this keeps the order of the ids within a group, which is why the
        // shared group below is accepted in either order.
        for (const int node : p2c[g]) line += " " + placer.port_gid_to_core_ff().find(node)->second->get_string_hpath();
        groups.push_back(line);
    }
    ASSERT_EQ(4u, groups.size());
    // r3 was found after r2 and comes out ahead of it, while the unconstrained groups r1 with r4
    // and then r5 follow in the order in which they were found.
    EXPECT_EQ(" top|r3", groups[0]);
    EXPECT_EQ(" top|r2", groups[1]);
    EXPECT_EQ(" top|r5", groups[3]);
    ASSERT_TRUE(p2c_m[0].region_constraint != nullptr);
    EXPECT_EQ(10, p2c_m[0].region_constraint->get_xmin());
    EXPECT_EQ(14, p2c_m[0].region_constraint->get_xmax());
    EXPECT_EQ(std::make_tuple(2, 1, 1), p2c_m[1].fixed_location);
    // The group without constraints carries -1 in all three places and no region, so a location
    // from one of the groups ahead of it has not leaked into it.
    EXPECT_EQ(std::make_tuple(-1, -1, -1), p2c_m[2].fixed_location);
    EXPECT_EQ(nullptr, p2c_m[2].region_constraint);
    // r1 and r4 share a group whatever order their nodes take.
    EXPECT_TRUE(groups[2] == " top|r1 top|r4" || groups[2] == " top|r4 top|r1") << groups[2];
    // Occupied locations are looked up by x and y without the third coordinate, so one entry holds
    // a list of atoms; here top|c is alone in it.
    const auto occupied = placer.occupied_locations().find({20, 7});
    ASSERT_TRUE(occupied != placer.occupied_locations().end());
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{m_design.atom("top|c")}), occupied->second);
}

// ---- caches --------------------------------------------------------------------------------

// A hand-made family-50 device whose routing elements have the classes the
// caches sort by.
class P2C_CACHES : public suite_test::FIT_ENV_TEST {
protected:
    // The defaults give a device on which a placer can be built. Turning off hold_corner or a2c
    // removes one precondition of the constructor for the tests of its errors.
    void open_caches(DEV_FAMILY_ENUM family = static_cast<DEV_FAMILY_ENUM>(50), bool hold_corner = true,
                     bool a2c = true) {
        DEVICE_BUILDER b("p2c_caches");
        b.family(family);
        DEV_TIMING_MODEL_INFO slow;
        DEV_TIMING_MODEL_INFO fast;
        // The second model, with its own type, speed and temperature, is the one the constructor
        // needs for hold. Without it construction ends in an internal error.
        fast.type = 1;
        fast.speed = 47;
        fast.temperature = -40;
        b.timing_model(slow);
        if (hold_corner) b.timing_model(fast);
        // The last number sets apart the element types here. Of these, H2 with 4 and H4 with 5 get
        // weight 1 and LOCAL with 1 gets weight 0, while H6 with 12 and LAB_RE with 2 stay out of
        // the caches.
        b.element_data(DEV_ELEMENT_H2, 20, 4);
        b.element_data(DEV_ELEMENT_H4, 20, 5);
        b.element_data(DEV_ELEMENT_LOCAL, 20, 1);
        b.element_data(DEV_ELEMENT_H6, 20, 12);
        b.element_data(DEV_ELEMENT_LAB_RE, 20, 2);
        m_nodes["h2"] = b.element(DEV_ELEMENT_H2, 1, 1);
        m_nodes["h4"] = b.element(DEV_ELEMENT_H4, 1, 1);
        m_nodes["local"] = b.element(DEV_ELEMENT_LOCAL, 1, 1);
        m_nodes["class12"] = b.element(DEV_ELEMENT_H6, 1, 1);
        m_nodes["lab_re"] = b.element(DEV_ELEMENT_LAB_RE, 1, 1);
        m_nodes["t287"] = b.element(static_cast<DEV_ELEMENT_ENUM>(287), 1, 1);
        // Two more H2 elements which would be usable by their type. One is shut out by a setting
        // and the other by the taken set, so their absence shows that those two rules work.
        m_nodes["excluded"] = b.element(DEV_ELEMENT_H2, 2, 1);
        m_nodes["taken"] = b.element(DEV_ELEMENT_H2, 2, 2);
        // Type 287 has the same 4 as H2 and is still not expected in the caches, so that number
        // alone does not decide what gets in.
        b.element_data(static_cast<DEV_ELEMENT_ENUM>(287), 20, 4);
        m_device = b.create();
        DESIGN_BUILDER d("p2c_caches");
        d.lcell("a");
        open(d);
        DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(
            m_device->get_basic_info()->get_part_enum());
        // This fixture does not go through the fitter's run, so the bundle the constructor asks
        // for has to be made by hand from the chip and the netlist.
        DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, m_env->get_atom_netlist(), nullptr));
        if (a2c) A2C_INTERFACE::get_or_create_instance();
    }
    int node(const std::string& name) const { return static_cast<int>(m_nodes.at(name)); }
    // Elements have two kinds of number: the caches are keyed by node id, while the exclusion
    // setting and the taken set use global ids. Mixing them up would exclude the wrong element or
    // none.
    DEV_GID gid(const std::string& name) const {
        return m_device->get_route_info()->get_global_id(m_nodes.at(name));
    }
    // Translates the cache back to the labels used above. Elements without an entry are left out
    // of the result, so comparing with the expected map also proves that nothing else of the
    // hand-made elements got in.
    std::map<std::string, int> weights(const PLACER& placer) const {
        std::map<std::string, int> out;
        for (const auto& n : m_nodes) {
            const auto it = placer.usable_wire_weight_cache().find(static_cast<int>(n.second));
            if (it != placer.usable_wire_weight_cache().end()) out[n.first] = it->second;
        }
        return out;
    }
    std::map<std::string, int> switch_flags(const PLACER& placer) const {
        std::map<std::string, int> out;
        for (const auto& n : m_nodes) {
            const auto it = placer.switch_delay_cache().find(static_cast<int>(n.second));
            if (it == placer.switch_delay_cache().end()) continue;
            // The second field of an entry is the wire flag, which must agree with the weight in
            // the other cache. The first field is the global id and is checked on the way for each
            // entry found.
            out[n.first] = std::get<1>(it->second);
            EXPECT_EQ(gid(n.first), std::get<0>(it->second)) << n.first;
        }
        return out;
    }

    DEV_DEVICE* m_device = nullptr;
    std::map<std::string, std::uint32_t> m_nodes;
};

TEST_F(P2C_CACHES, OnlyUsableWiresEnterTheCaches) {
    open_caches();
    // The setting needs the element's global id, which exists once the device is built, so the
    // scope comes after open_caches() but before the placer.
    SETTINGS_SCOPE excluded({{"suite_blacklist_gids", std::to_string(gid("excluded"))}});
    PLACER placer(m_env.get());
    placer.taken_gids().insert(static_cast<int>(gid("taken")));
    // LOCAL is in the caches with 0, which is not the same as being absent: it may be used but
    // does not count as a wire.
    const std::map<std::string, int> usable{{"h2", 1}, {"h4", 1}, {"local", 0}};
    placer.build_usable_wire_weight_cache();
    EXPECT_EQ(usable, weights(placer));
    placer.build_switch_delay_cache();
    EXPECT_EQ(usable, switch_flags(placer));

    // An element taken since keeps its weight; the switch-delay cache is
    // built once.
    placer.taken_gids().insert(static_cast<int>(gid("h2")));
    placer.build_usable_wire_weight_cache();
    EXPECT_EQ(usable, weights(placer));
    placer.build_switch_delay_cache();
    EXPECT_EQ(usable, switch_flags(placer));
    // This test looks at the taken set as it is now, so h2 is refused although it still has its
    // cache entries. Type 287 is the reverse: searchable, yet in neither cache.
    EXPECT_FALSE(placer.is_searchable_wire(m_device->get_route_info()->get_route_graph(0)->get_dygr_route_element(
        m_nodes.at("h2"))));
    EXPECT_TRUE(placer.is_searchable_wire(
        m_device->get_route_info()->get_route_graph(0)->get_dygr_route_element(m_nodes.at("t287"))));
}

TEST_F(P2C_CACHES, WithoutAHoldCornerConstructionIsAnInternalError) {
    // The device gets just the first timing model, while everything else the constructor needs is
    // there.
    open_caches(static_cast<DEV_FAMILY_ENUM>(50), false);
    EXPECT_INTERNAL_ERROR(PLACER(m_env.get()), "dev_timing_model_enum != DEV_TIMING_MODEL_INVALID");
}

// (The fitter's own start makes the atom-to-cluster interface, so only an
// environment without it shows its absence.)
TEST_F(P2C_CACHES, WithoutTheAtomToClusterInterfaceConstructionIsAnInternalError) {
    open_caches(static_cast<DEV_FAMILY_ENUM>(50), true, false);
    // The interface is a single global object, so one left over from elsewhere would let the
    // construction succeed. The assertion makes sure it is really absent.
    ASSERT_EQ(nullptr, A2C_INTERFACE::get_instance());
    EXPECT_INTERNAL_ERROR(PLACER(m_env.get()), "m_a2c");
}

// The cache built with any number of workers is the one built serially; on
// family 50 every entry has its switch delays, elsewhere none.
TEST_F(P2C_PLACER, SwitchDelayCacheIsTheSameForAnyWorkerCount) {
    struct CASE {
        const char* part;
        bool delays;
    };
    // corvel_s1x is a part on which the cache is still filled, but its entries carry no switch
    // delays.
    const CASE cases[] = {{"corvel_s1", true}, {"corvel_s1x", false}};
    using CACHE = std::map<int, PLACER::SWITCH_DELAY_ENTRY>;
    for (const CASE& c : cases) {
        open_on(c.part);
        CACHE serial;
        // One worker has to come first, since that pass supplies the reference with which the
        // passes for 2, 4 and 8 are compared.
        for (const int workers : {1, 2, 4, 8}) {
            SETTINGS_SCOPE setting({{"suite_workers", std::to_string(workers)}});
            // Each worker count needs a new placer, because a placer builds its switch-delay cache
            // once and would keep the first result.
            std::unique_ptr<PLACER> placer = make();
            placer->build_switch_delay_cache();
            CACHE cache;
            // Copied into an ordered map, so the comparison depends on the contents and not on the
            // order in which the workers added the entries.
            for (auto it = placer->switch_delay_cache().begin(); it != placer->switch_delay_cache().end(); ++it)
                cache.emplace(it->first, it->second);
            if (workers == 1) {
                serial = std::move(cache);
                // Two empty caches would compare as equal, so the reference must have entries for
                // the later comparisons to mean anything.
                ASSERT_FALSE(serial.empty()) << c.part;
                std::size_t wires = 0;
                for (const auto& e : serial) {
                    EXPECT_EQ(c.delays, !std::get<2>(e.second).empty()) << c.part << " element " << e.first;
                    // The flag is 1 for a wire and 0 otherwise, so the sum is the number of wires.
                    // The two checks after the loop demand that both kinds occur, which means the
                    // comparison covers entries of either sort.
                    wires += static_cast<std::size_t>(std::get<1>(e.second));
                }
                EXPECT_GT(wires, 0u) << c.part;
                EXPECT_LT(wires, serial.size()) << c.part;
                continue;
            }
            // Compares complete entries: global id, wire flag and the switch delays. An entry
            // lost, added or computed differently by parallel workers would show up here.
            EXPECT_TRUE(serial == cache) << c.part << " with " << workers << " workers";
        }
        fdrgn_shutdown_fitter();
    }
}

}  // namespace
