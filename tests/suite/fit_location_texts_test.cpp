// Location texts of the fitter libraries: the fitter device's parser of full
// locations and the clock utility's region texts.
#include <gtest/gtest.h>

#include <string>

#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/clk_util.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/suite_test.h"

namespace {

using BOX = KTL::BBOX<2, int>;

class FitLocationTextsTest : public suite_test::WORLD_TEST {};

// Site names and X<x>Y<y>N<sub> name one location, boxes two; what names
// less than a site (a point, a block) or no place at all (a routing
// element) is refused, whatever the die's own parser makes of it.
TEST_F(FitLocationTextsTest, TheFitterParserTakesSitesAndBoxesOnly) {
    DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    ASSERT_NE(nullptr, device);
    FITCC_DEVICE fitter_device(nullptr, device);
    const DYGR_PLACE_INFO* place = device->get_place_info();
    struct ROW {
        const char* text;
        int kind;
        int x, y, sub;
    };
    const ROW rows[] = {
        {"FF_X1Y1N4", 1, 1, 1, 4},
        {"lcell_comb_x1y1n3", 1, 1, 1, 3},
        {"IO_PAD_X1Y0N6", 1, 1, 0, 6},
        {"X1Y1N0", 1, 1, 1, 0},
        {" x1y1n5 ", 1, 1, 1, 5},
        {"X1Y2X3Y4", 2, 1, 2, -1},
        {"X1Y1", 0, 0, 0, 0},                 // a point
        {"LAB_X1Y1", 0, 0, 0, 0},             // a block
        {"IO_X1Y0", 0, 0, 0, 0},              // a block
        {"LAB_RE_X1_Y1_N0_I94", 0, 0, 0, 0},  // a routing element
        {"R4_X0_Y0_N0_I0", 0, 0, 0, 0},       // a routing element
        {"X1Y1N60", 0, 0, 0, 0},              // no such site
        {"FF_X1Y1N0", 0, 0, 0, 0},            // sub-location 0 is a LUT
        {"", 0, 0, 0, 0},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.text);
        DEV_LOCATION_PARSE parse;
        parse.kind = 7;  // a refusal leaves nothing of an earlier answer
        EXPECT_EQ(r.kind != 0, fitter_device.get_loc_device()->parse(r.text, &parse));
        EXPECT_EQ(r.kind, parse.kind);
        if (r.kind == 0) continue;
        EXPECT_EQ(r.x, parse.first.get(DEV_LOCATION_X));
        EXPECT_EQ(r.y, parse.first.get(DEV_LOCATION_Y));
        EXPECT_EQ(r.sub, parse.first.get(fitter_device.get_third_coordinate_enum()));
        if (r.kind == 1) {
            EXPECT_EQ(place->get_site_gid(r.x, r.y, r.sub), parse.gid);
        }
    }
    DEV_LOCATION_PARSE box;
    ASSERT_TRUE(fitter_device.get_loc_device()->parse("X1Y2X3Y4", &box));
    EXPECT_EQ(DEV_LOCATION(3, 4, -1), box.second);
}

TEST_F(FitLocationTextsTest, RegionTextsGiveTheirBoxAsWrittenElseTheInvalidBox) {
    struct ROW {
        const char* text;
        int x1, y1, x2, y2;
    };
    const ROW rows[] = {
        {"X12Y40", 12, 40, 12, 40},
        {"x3y4x5y6", 3, 4, 5, 6},
        {" X3 Y4  x5\tY6 ", 3, 4, 5, 6},
        {"x12 y40 x12 y40", 12, 40, 12, 40},
        {"X20Y5X10Y9", 20, 5, 10, 9},  // reversed stays reversed
        {"X0Y0X2147483647Y1", 0, 0, 2147483647, 1},
        // Anything else is the invalid box.
        {"", 1, 1, 0, 0},
        {"routing", 1, 1, 0, 0},
        {"X1", 1, 1, 0, 0},
        {"X1Y", 1, 1, 0, 0},
        {"X Y1", 1, 1, 0, 0},
        {"X 1Y1", 1, 1, 0, 0},  // blanks between parts, not inside one
        {"X1Y1N0", 1, 1, 0, 0},
        {"X1Y1X2", 1, 1, 0, 0},
        {"X1Y1X2Y2X3Y3", 1, 1, 0, 0},
        {"X-1Y0X5Y5", 1, 1, 0, 0},
        {"X0Y0X2147483648Y1", 1, 1, 0, 0},  // beyond an int: never wrapped
        {"X0Y0X99999999999Y5", 1, 1, 0, 0},
        {"LAB_X1Y1", 1, 1, 0, 0},
    };
    for (const ROW& r : rows) {
        const BOX box = CLK::parse_string_into_xy(r.text, nullptr);
        EXPECT_EQ(BOX::POINT_TYPE(r.x1, r.y1), box.min_point()) << r.text;
        EXPECT_EQ(BOX::POINT_TYPE(r.x2, r.y2), box.max_point()) << r.text;
    }
}

}  // namespace
