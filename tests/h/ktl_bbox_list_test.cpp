// Pairwise intersection of two box lists.
#include <gtest/gtest.h>

#include <vector>

#include "h/ktl_bbox_list_sys.h"

namespace {

using BOX = KTL::BBOX<2, int>;

TEST(KtlBboxList, IntersectsEveryPairInOrderAndDropsEmptyParts) {
    const std::vector<BOX> columns = {BOX(2, 0, 2, 9), BOX(6, 0, 6, 9)};
    // Covers rows 1-3 of both columns, rows 8-9 of column 6 only; the third
    // box lies beside column 2 without sharing a point.
    const std::vector<BOX> region = {BOX(0, 1, 7, 3), BOX(5, 8, 7, 12), BOX(3, 0, 5, 9)};
    std::vector<BOX> out = {BOX(0, 0, 0, 0)};
    intersect_bbox_lists(columns, region, out);
    const std::vector<BOX> expected = {BOX(0, 0, 0, 0), BOX(2, 1, 2, 3), BOX(6, 1, 6, 3), BOX(6, 8, 6, 9)};
    EXPECT_EQ(out, expected);

    std::vector<BOX> none;
    intersect_bbox_lists(columns, std::vector<BOX>{}, none);
    intersect_bbox_lists(std::vector<BOX>{}, region, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
