// The routing annotator, the delay estimation model and the cell timing
// model over a device's delays, at a corner and a speed grade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_build.h"

namespace {

using suite_test::DEVICE_BUILDER;
using TimingAnnotatorTest = suite_test::WORLD_TEST;
// Set on each builder id before it is passed to the annotator.
constexpr std::uint32_t BIT = 0x80000000u;
// Marks a delay class that has no figure at a corner.
constexpr int NO = DEVICE_BUILDER::NO_DELAY;

// Two corners (slow, fast), grades 6 and 7; H1 in two delay classes (the
// second without a fast delay), a local line, a LAB pin.
struct LITTLE_DEVICE {
    std::uint32_t h1a, h1b, h1c, local, pin;
    DEV_DEVICE* device;

    // h1a drives h1b and h1c, both drive the local line, and that drives the pin. The figures in
    // braces are picoseconds, slow corner first and fast second.
    LITTLE_DEVICE() {
        DEVICE_BUILDER b("annotated", 3, 1);
        // The tests number corners from 1: corner 1 takes the first of these models and corner 2
        // the second.
        b.timing_model({0, 1, 900, 100, 1.0}).timing_model({1, 47, 900, -40, 1.0});
        // Only grades 6 and 7 get a scale, so any other grade has no delays at all.
        b.speed_scale(6, 1.0).speed_scale(7, 1.12).switch_delay({25, 14});
        const int fast_h1 = b.delay_class("H1", {100, 60});
        const int slow_h1 = b.delay_class("H1_SLOW", {200, NO});
        const int local_class = b.delay_class("LOCAL", {70, 40});
        h1a = b.element(DEV_ELEMENT_H1, 0, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT, 0, fast_h1);
        h1b = b.element(DEV_ELEMENT_H1, 1, 0, 0, 0, 1, DYGR_DIRECTION_RIGHT, 0, fast_h1);
        // Same kind and length as h1b, and differs in its delay class, which is what must put it
        // into a wire class of its own.
        h1c = b.element(DEV_ELEMENT_H1, 1, 0, 0, 1, 1, DYGR_DIRECTION_RIGHT, 0, slow_h1);
        local = b.element(DEV_ELEMENT_LOCAL, 2, 0, 0, 0, 0, 0, 0, local_class);
        // Has the local line's delays but carries the pin flag, so it takes a delay as a target
        // and yet belongs to no wire class.
        pin = b.element(DEV_ELEMENT_LAB_RE, 2, 0, 0, 0, 0, 0, DYGR_ROUTE_NODE::FLAG_PIN, local_class);
        // Edges lead one way only; the tests count on there being none back and none between h1b
        // and h1c.
        b.edge(h1a, h1b).edge(h1a, h1c).edge(h1b, local).edge(h1c, local).edge(local, pin);
        device = b.create();
    }
    // The annotator gets a single timing model, so its answers are for just this grade and corner.
    PTI_ROUTING_ANNOTATOR annotator(int grade, int corner) const {
        const TDB_TIMING_MODEL model(device->get_basic_info()->get_family_enum(), static_cast<DEV_SPEED_ENUM>(grade),
                                     0, static_cast<DEV_TIMING_MODEL_ENUM>(corner));
        return PTI_ROUTING_ANNOTATOR(nullptr, {model}, nullptr, PTI_ROUTING_ANNOTATOR::FLAGS());
    }
};

TEST_F(TimingAnnotatorTest, WireClassesAreKindAndDelayClassOfWiresAndLocalLines) {
    LITTLE_DEVICE d;
    const PTI_ROUTING_ANNOTATOR a = d.annotator(6, 1);
    // H1 (3239) in two delay classes, then LOCAL; the pin has none.
    ASSERT_EQ(3, a.get_num_wire_classes());
    EXPECT_EQ(a.get_wire_class(d.h1a | BIT, -1), a.get_wire_class(d.h1b | BIT, -1));
    EXPECT_NE(a.get_wire_class(d.h1a | BIT, -1), a.get_wire_class(d.h1c | BIT, -1));
    EXPECT_EQ(-1, a.get_wire_class(d.pin | BIT, -1));
    // An id that the device does not have is answered like a pin, with -1 and no failure.
    EXPECT_EQ(-1, a.get_wire_class(0x7FFFFFFFu | BIT, -1));
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID;
    int delay_class = 0, fanout = 0, count = 0;
    ASSERT_TRUE(a.get_wire_class_details(a.get_wire_class(d.h1a | BIT, -1), &element, &delay_class, &fanout, &count));
    EXPECT_EQ(DEV_ELEMENT_H1, element);
    // The class reports 2 and not the sum of 3, so fanout is not added up over its wires, while
    // count is the number of wires.
    EXPECT_EQ(2, fanout);  // h1a's two, h1b's one
    EXPECT_EQ(2, count);
    // With three classes, 3 is the first index past the end; -1 is what get_wire_class answers for
    // an element without a class, so it may be passed on and is refused here.
    EXPECT_FALSE(a.get_wire_class_details(3, &element, &delay_class, &fanout, &count));
    EXPECT_FALSE(a.get_wire_class_details(-1, &element, &delay_class, &fanout, &count));
}

TEST_F(TimingAnnotatorTest, HopsAreSwitchAndTargetDelaysAtTheModelsCornerAndGrade) {
    LITTLE_DEVICE d;
    struct CASE {
        // The expected figures: wire is the switch delay, the other two are the delays of the wire
        // that is entered.
        int grade, corner;
        float wire, child_h1b, child_h1c;  // ps
    };
    const float M = TDB_RE_HOP::MISSING;
    // Grade 7 scales the slow figures by 1.12, so 25, 100 and 200 become 28, 112 and 224. At
    // corner 2 only h1c lacks a figure, and its switch delay would still be 14. Grade 8 has no
    // scale, so everything is missing.
    for (const CASE& c : std::vector<CASE>{{6, 1, 25, 100, 200},
                                           {6, 2, 14, 60, M},
                                           {7, 1, 25 * 1.12f, 100 * 1.12f, 200 * 1.12f},
                                           {8, 1, M, M, M}}) {
        SCOPED_TRACE(testing::Message() << "grade " << c.grade << " corner " << c.corner);
        const PTI_ROUTING_ANNOTATOR a = d.annotator(c.grade, c.corner);
        // Converts to seconds, but passes the marker for a missing delay through unscaled, as it
        // is compared as it stands.
        auto seconds = [](float ps) { return ps == TDB_RE_HOP::MISSING ? ps : ps * 1e-12f; };
        TDB_RE_HOP wire, child;
        // The return value tells whether the step exists, not whether it has a delay: it is true
        // even for grade 8, where all the figures are missing.
        ASSERT_TRUE(a.get_gid_to_gid_delay(wire, child, d.h1a | BIT, d.h1b | BIT, DEV_ILLEGAL_GLOBAL_ID));
        // One model fills all four values of a hop alike.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(seconds(c.wire), wire.delay[i]);
            EXPECT_FLOAT_EQ(seconds(c.child_h1b), child.delay[i]);
        }
        ASSERT_TRUE(a.get_gid_to_gid_delay(wire, child, d.h1a | BIT, d.h1c | BIT, DEV_ILLEGAL_GLOBAL_ID));
        EXPECT_FLOAT_EQ(seconds(c.child_h1c), child.delay[0]);
        // Class delays and the driver delay.
        TDB_RE_HOP hop, none;
        // The delay of a class equals that of entering one of its wires; the second hop is filled
        // with zeros and not with the missing marker.
        ASSERT_TRUE(a.get_wire_class_fanout_delay(hop, none, a.get_wire_class(d.h1c | BIT, -1), 0, -1));
        EXPECT_FLOAT_EQ(seconds(c.child_h1c), hop.delay[3]);
        EXPECT_EQ(0.0f, none.delay[0]);
        // The device has a single switch delay, so the average over drivers is that same figure.
        a.get_avg_driver_delay(hop, 0);
        EXPECT_FLOAT_EQ(seconds(c.wire), hop.delay[1]);
    }
}

TEST_F(TimingAnnotatorTest, StepWithoutEdgeFailsAndStartStepCountsTheDriverSwitch) {
    LITTLE_DEVICE d;
    const PTI_ROUTING_ANNOTATOR a = d.annotator(6, 1);
    TDB_RE_HOP wire, child;
    // A known filling, so that the check after the failed calls can tell that they wrote nothing.
    wire.set_all(1.0f);
    // No edge back, none between the two wires of one tile.
    EXPECT_FALSE(a.get_gid_to_gid_delay(wire, child, d.h1b | BIT, d.h1a | BIT, DEV_ILLEGAL_GLOBAL_ID));
    EXPECT_FALSE(a.get_gid_to_gid_delay(wire, child, d.h1b | BIT, d.h1c | BIT, DEV_ILLEGAL_GLOBAL_ID));
    EXPECT_FALSE(a.get_gid_to_gid_delay(wire, child, d.h1a | BIT, 0x7FFFFFFFu | BIT, DEV_ILLEGAL_GLOBAL_ID));
    EXPECT_EQ(1.0f, wire.delay[0]);  // unchanged
    // An illegal source id means the start of a route. No edge is looked for, and the hop is the
    // driver's switch (25 ps) plus the pin's own class delay (70 ps).
    ASSERT_TRUE(a.get_gid_to_gid_delay(wire, child, DEV_ILLEGAL_GLOBAL_ID, d.pin | BIT, DEV_ILLEGAL_GLOBAL_ID));
    EXPECT_FLOAT_EQ(25e-12f, wire.delay[0]);
    EXPECT_FLOAT_EQ(70e-12f, child.delay[0]);
}

TEST_F(TimingAnnotatorTest, TimingModelByCornerTakesTheCornersFigures) {
    LITTLE_DEVICE d;
    const TDB_TIMING_MODEL fast(static_cast<DEV_FAMILY_ENUM>(28), static_cast<DEV_SPEED_ENUM>(7), 0,
                                static_cast<DEV_TIMING_MODEL_ENUM>(2));
    // Corner 2 gives the fast model's figures, 900 mV and -40 degrees, as in the second model of
    // LITTLE_DEVICE.
    EXPECT_EQ("MIN_fast_900mv_-40c", fast.get_debug_string());
    EXPECT_EQ(7u, fast.get_speed_grade());
    EXPECT_EQ(2u, fast.get_corner());
    const TDB_TIMING_MODEL none(static_cast<DEV_FAMILY_ENUM>(28), static_cast<DEV_SPEED_ENUM>(6), 0,
                                DEV_TIMING_MODEL_INVALID);
    // An invalid corner is no error: the model then describes itself like a default-constructed
    // one.
    EXPECT_EQ(TDB_TIMING_MODEL().get_debug_string(), none.get_debug_string());
}

// The estimate is the timing netlist's placed-but-unrouted figure; it needs
// prepared terminals, which a changed netlist forgets.
TEST_F(TimingAnnotatorTest, DemEstimatesFromDistanceForPreparedTerminals) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.lcell("top|a", 0xAAAA).lcell("top|b", 0xAAAA).connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA);
    suite_test::DESIGN design = b.build();
    ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_t1"));
    CDB_ATOM_ITERM* in = design.atom("top|b")->get_input_term_by_type(CDB_IPORT_DATAA, 0);
    PTI_DEM* dem = PTI_DEM::get_instance(nullptr, 0);
    // Without arguments the call hands back the instance made just before.
    EXPECT_EQ(dem, PTI_DEM::get_instance());
    EXPECT_TRUE(dem->needs_refresh());
    dem->refresh();
    EXPECT_FALSE(dem->needs_refresh());
    PTI_DEM::DELAY out;
    // Refreshing alone is not enough: a terminal that has not been prepared gets no estimate.
    EXPECT_FALSE(dem->estimate_delay(&out, in, 0, 1, 1, 1, 1, 0, 3, 2, 3, 2, 0, 0, false));
    dem->prepare_terminals({in}, true);
    ASSERT_TRUE(dem->estimate_delay(&out, in, 0, 1, 1, 1, 1, 0, 3, 2, 3, 2, 0, 0, false));
    const DEV_DEVICE& device = *DMGR_UTILITY::get_current_device();
    // Corners count from 0 here, unlike in the timing model enumeration.
    const suite::TDB_WIRE_ESTIMATE slow = suite::tdb_wire_estimate(device, 0);
    const suite::TDB_WIRE_ESTIMATE fast = suite::tdb_wire_estimate(device, 2);
    // From (1,1) to (3,2) is 2 columns and 1 row, a distance of 3, so the estimate is a + 3b. The
    // first value comes from the fast corner and the last from the slow one.
    EXPECT_FLOAT_EQ((fast.a_ps + 3 * fast.b_ps) * 1e-12f, out.values[0]);
    EXPECT_FLOAT_EQ((slow.a_ps + 3 * slow.b_ps) * 1e-12f, out.values[3]);
    // A target out at column 99 gets no estimate, although the terminal is prepared.
    EXPECT_FALSE(dem->estimate_delay(&out, in, 0, 1, 1, 1, 1, 0, 99, 2, 99, 2, 0, 0, false));
    // A netlist change: refresh due, prepared terminals forgotten.
    design.top()->bump_cookie();
    EXPECT_TRUE(dem->needs_refresh());
    // The refresh brings the model up to date but does not prepare the terminals again; callers
    // have to do that after each netlist change.
    dem->refresh();
    EXPECT_FALSE(dem->estimate_delay(&out, in, 0, 1, 1, 1, 1, 0, 3, 2, 3, 2, 0, 0, false));
    // Point-to-point mode.
    EXPECT_FALSE(dem->set_mode(-2, 1));
    // The mode is on although set_mode(-2, ...) answered false, so its return value does not say
    // whether the mode was switched. -3 turns it off and answers true.
    EXPECT_TRUE(dem->is_p2p_mode());
    EXPECT_TRUE(dem->set_mode(-3, 1));
    EXPECT_FALSE(dem->is_p2p_mode());
}

TEST_F(TimingAnnotatorTest, CellTimingModelGivesLutInputArcsByLabKind) {
    DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    ASSERT_NE(nullptr, device);
    const DEV_DEVICE_ENUM id = device->get_basic_info()->get_device_enum();
    bool loaded = false, fully_sampled = false;
    auto model = FDI_TIMING_MODEL::get_timing_model(id, 0, static_cast<DEV_TIMING_MODEL_ENUM>(1), &loaded,
                                                    &fully_sampled, false, false, false);
    ASSERT_NE(nullptr, model);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(fully_sampled);
    struct CASE {
        int type, lab_kind;
        const char* text;
    };
    // For type 13, kinds 0 and 2 give the same figures, kind 1 is faster, and kind 3 has none. A
    // combination without an arc prints dashes rather than zeros or an error.
    for (const CASE& c : std::vector<CASE>{{13, 1, "(180,180,180,180)"},
                                           {13, 2, "(195,195,195,195)"},
                                           {13, 0, "(195,195,195,195)"},
                                           {5, 1, "(95,95,95,95)"},
                                           {132, 2, "(121,121,121,121)"},
                                           {6, 1, "(-,-,-,-)"},
                                           {13, 3, "(-,-,-,-)"}})
        EXPECT_EQ(c.text, model->get_cell_delay(c.type, c.lab_kind).to_string()) << c.type << " " << c.lab_kind;
    // The fast corner's values.
    auto fast = FDI_TIMING_MODEL::get_timing_model(id, 0, static_cast<DEV_TIMING_MODEL_ENUM>(3), &loaded, &fully_sampled,
                                                   false, false, false);
    ASSERT_NE(nullptr, fast);
    EXPECT_EQ("(100,100,100,100)", fast->get_cell_delay(13, 1).to_string());
    // Not the current device, or no such corner.
    EXPECT_EQ(nullptr, FDI_TIMING_MODEL::get_timing_model(static_cast<DEV_DEVICE_ENUM>(id + 1), 0,
                                                          static_cast<DEV_TIMING_MODEL_ENUM>(1), &loaded, &fully_sampled,
                                                          false, false, false));
    // A refused request also clears the flag that the earlier successful calls had set.
    EXPECT_FALSE(loaded);
    EXPECT_EQ(nullptr, FDI_TIMING_MODEL::get_timing_model(id, 0, static_cast<DEV_TIMING_MODEL_ENUM>(4), &loaded,
                                                          &fully_sampled, false, false, false));
    // Only two values are set: a true 0 prints as "0", while the untouched ones print as "-", so a
    // new delay starts out as missing and not as zero.
    FDI_DELAY d;
    d.values[0] = 123.5e-12f;
    d.values[1] = 0.0f;
    EXPECT_EQ("123.5 0 - -", d.to_string());
}

}  // namespace
