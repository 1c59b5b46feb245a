// The die's parse of one site: names and X/Y/N coordinates of sites only;
// points, blocks, boxes and routing elements are no site.
#include <string>

#include "suite/dev/dev.h"
#include "suite/testkit/suite_test.h"

namespace {

using DevSiteLocationTest = suite_test::WORLD_TEST;

TEST_F(DevSiteLocationTest, OnlyTextsNamingOneSiteGiveALocation) {
    DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    ASSERT_NE(nullptr, device);
    const DEV_DIE_INFO* die = device->get_die_info();
    const DYGR_ROUTE_INFO* route = device->get_route_info();
    const std::string wire = route->get_name(route->gids(DEV_ELEMENT_H1).front());
    struct ROW {
        std::string text;
        bool site;
        int x, y, sub;
    };
    const ROW rows[] = {
        {"FF_X1Y1N4", true, 1, 1, 4},
        {" lcell_comb_x1y1n3 ", true, 1, 1, 3},
        {"X3Y3N5", true, 3, 3, 5},
        {"x1 y1 n0", true, 1, 1, 0},
        // A site name must name the element of the site.
        {"FF_X1Y1N3", false, 0, 0, 0},
        // No such sub-location, no such tile.
        {"X1Y1N60", false, 0, 0, 0},
        {"X99Y1N0", false, 0, 0, 0},
        // Points, blocks and boxes are regions; routing elements no site.
        {"X1Y1", false, 0, 0, 0},
        {"LAB_X1Y1", false, 0, 0, 0},
        {"X1Y1X2Y2", false, 0, 0, 0},
        {wire, false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"nowhere", false, 0, 0, 0},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.text);
        DEV_LOCATION location(7, 7, 7);
        ASSERT_EQ(r.site, die->parse_site_location(r.text, &location));
        if (!r.site) {
            EXPECT_EQ(DEV_LOCATION(7, 7, 7), location);
            continue;
        }
        EXPECT_EQ(DEV_LOCATION(r.x, r.y, r.sub), location);
        EXPECT_EQ(device->get_place_info()->get_site_gid(r.x, r.y, r.sub), die->get_gid(location));
    }
}

}  // namespace
