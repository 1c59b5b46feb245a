// The incremental router's delay scales: its slow hot corner, the fast over
// slow ratios and the slack conversions into its scale.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "suite/dev/dev.h"
#include "suite/route/zizad.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DEVICE_BUILDER;
using IrDelayTest = suite_test::WORLD_TEST;

TEST_F(IrDelayTest, RatiosAndSlackConversionsFollowTheCornersDelayScales) {
    // Slow cold first, the fast corner, then the slow hot one; a class the
    // slow hot corner lacks counts for none.
    DEVICE_BUILDER b("scales", 2, 2);
    const TDB_TIMING_MODEL cold(0, 1, 900, -40), fast(1, 47, 900, -40), hot(0, 1, 900, 100);
    b.timing_model({0, 1, 900, -40, 1.0}).timing_model({1, 47, 900, -40, 1.0}).timing_model({0, 1, 900, 100, 1.0});
    // Each list gives one delay per timing model, in the order the models were added above: slow
    // cold, fast, slow hot. H1 and V1 have the same proportions (94/100 = 188/200 and 56/100 =
    // 112/200), so both lead to the scales 0.94 and 0.56 expected below.
    b.delay_class("H1", {94, 56, 100});
    b.delay_class("V1", {188, 112, 200});
    // Its 50 and 20 stand in another proportion, so counting this class would shift the scales.
    b.delay_class("H4", {50, 20, DEVICE_BUILDER::NO_DELAY});
    const DEV_DEVICE* device = b.create();
    const DEV_BASIC_INFO* info = device->get_basic_info();
    const std::shared_ptr<ZIZAD::IR_DELAY_UTILS> utils = ZIZAD::IR_DELAY_UTILS::get(info->get_device_enum(), info->get_part_enum());
    ASSERT_NE(nullptr, utils);
    // Asking again with the same enums must yield the same object, not an equal copy.
    EXPECT_EQ(utils, ZIZAD::IR_DELAY_UTILS::get(info->get_device_enum(), info->get_part_enum()));
    EXPECT_EQ(hot, utils->get_slow_hot_timing_model());
    EXPECT_DOUBLE_EQ(1.0, utils->get_delay_scale(hot));
    EXPECT_DOUBLE_EQ(0.94, utils->get_delay_scale(cold));
    EXPECT_DOUBLE_EQ(0.56, utils->get_delay_scale(fast));
    EXPECT_FLOAT_EQ(0.56f, utils->get_hot_delay_ratio());
    // Both ratios have the fast corner on top: 0.56 / 1.0 against the hot corner, 0.56 / 0.94
    // (about 0.596) against the cold one.
    EXPECT_FLOAT_EQ(static_cast<float>(0.56 / 0.94), utils->get_cold_delay_ratio());

    struct CASE {
        int slack;
        TDB_TIMING_MODEL model;
        int in_router_scale;
    };
    // A slack is divided by its model's scale and rounded to nearest: -100 / 0.56 = -178.57 gives
    // -179, and 1000 / 0.94 = 1063.8 gives 1064. The extremes ±2147483647 pass through unchanged,
    // while -2147483000, which would overflow, stops at -2147483646 and so stays distinct from the
    // extreme. A model the device lacks converts as if its scale were 1.
    for (const CASE& k : {CASE{-100, fast, -179}, CASE{1000, cold, 1064}, CASE{-37, hot, -37},
                          CASE{2147483647, fast, 2147483647}, CASE{-2147483647, fast, -2147483647},
                          CASE{-2147483000, fast, -2147483646}, CASE{250, TDB_TIMING_MODEL(3, 2, 800, 0), 250}}) {
        SCOPED_TRACE(k.slack);
        EXPECT_EQ(k.in_router_scale, utils->convert_sta_hold_slack_to_ir(k.slack, k.model));
        EXPECT_EQ(k.in_router_scale, utils->convert_sta_setup_slack_to_ir(k.slack, k.model));
    }
    // Only the current device's own device and part have a utility.
    EXPECT_EQ(nullptr, ZIZAD::IR_DELAY_UTILS::get(info->get_device_enum(), static_cast<DEV_PART_ENUM>(1)));
}

TEST_F(IrDelayTest, GeneratedPartsRatiosLieInZeroToOne) {
    for (const char* part : {"duskar_t1", "brisa_t1"}) {
        SCOPED_TRACE(part);
        // The utility lookup answers for the current device alone, so each part is created before
        // its lookup.
        const DEV_DEVICE* device = DMGR_UTILITY::create_device(part);
        ASSERT_NE(nullptr, device);
        const auto utils = ZIZAD::IR_DELAY_UTILS::get(device->get_basic_info()->get_device_enum(),
                                                      device->get_basic_info()->get_part_enum());
        ASSERT_NE(nullptr, utils);
        EXPECT_EQ(0, utils->get_slow_hot_timing_model().type);
        EXPECT_EQ(100, utils->get_slow_hot_timing_model().temperature);
        for (float r : {utils->get_hot_delay_ratio(), utils->get_cold_delay_ratio()}) {
            EXPECT_GT(r, 0.0f);
            EXPECT_LE(r, 1.0f);
        }
        // Strict, because the same fast delays are divided by slow ones that must be larger hot
        // than cold.
        EXPECT_LT(utils->get_hot_delay_ratio(), utils->get_cold_delay_ratio());
    }
}

}  // namespace
