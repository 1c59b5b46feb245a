// The PLL delay-chain model table and the corner maps read from it: the
// table's layout, the rows that tell it apart, the last row winning among
// repeated ones, exact chain names and devices grouped by base device.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/testkit/suite_test.h"

namespace {

using PllTableTest = suite_test::WORLD_TEST;

// Pins the contents of the delay-chain model table, then checks how the corner maps are derived
// from it. The layout test reads the raw rows; the later tests go through corner_map, which asks
// build_pll_corner_value_map for one device and one parameter and copies the answer. The expected
// figures lean on one another: repeated and oddly named rows fixed by index in the first test
// explain the map values in the second. The table is shared, read-only data, so the tests can run
// in any order.
DEV_DEVICE_ENUM device(int id) { return static_cast<DEV_DEVICE_ENUM>(id); }

// Copies the result into a std::map so that tests can use at(), count() and size(). The id goes
// through as it is, with no step to the base device, which is why 647 can be asked for directly
// below.
std::map<std::string, int> corner_map(int id, const std::string& parameter) {
    std::map<std::string, int> out;
    const auto map = build_pll_corner_value_map(device(id), parameter);
    for (auto it = map.begin(); it != map.end(); ++it) out[it->first] = it->second;
    return out;
}

TEST_F(PllTableTest, LayoutAndTellingRows) {
    const auto& table = fdrgn_pll_delay_chain_model_table();
    // 2592 is 6 parameters times 432 rows. It is an ASSERT because the rows below are read by
    // index up to 2591, and operator[] on a shorter table would run past its end.
    ASSERT_EQ(2592u, table.size());
    std::map<std::string, int> per_parameter;
    std::set<std::string> corners;
    for (const auto& row : table) {
        ++per_parameter[row.parameter];
        corners.insert(row.corner);
        // Both bounds are tight: row 113 holds 34 and row 1043 holds 1537.
        EXPECT_GE(row.value, 34);
        EXPECT_LE(row.value, 1537);
    }
    // The comparison covers the keys too, so a seventh or misspelled parameter name fails even if
    // the total stays the same. The extra parentheses keep the macro from splitting its arguments
    // at the commas.
    EXPECT_EQ((std::map<std::string, int>{{"m_buf", 432}, {"m_coarse", 432}, {"m_fine", 432}, {"n_buf", 432},
                                          {"n_coarse", 432}, {"n_fine", 432}}),
              per_parameter);
    // The count runs over the whole table and includes the odd name of row 1071. One device's map
    // can be smaller, such as the 33 corners of m_buf on 556.
    EXPECT_EQ(36u, corners.size());
    struct ROW {
        std::size_t index;
        int device;
        const char* parameter;
        const char* corner;
        int value;
    };
    // Rows 13, 518 and 829 repeat one device, parameter and corner, and the last differs in value.
    // Rows 1071 and 1072 are neighbours whose corner names differ by a suffix. Rows 0 and 2591 fix
    // the two ends, so an inserted or dropped row shifts at least one of them.
    for (const ROW& r : {ROW{0, 643, "m_coarse", "MIN_fast_900mv_100c", 155},
                         ROW{13, 643, "n_coarse", "MIN_fast_900mv_-40c", 141},
                         ROW{113, 666, "n_fine", "MIN_fast_900mv_0c", 34},
                         ROW{518, 643, "n_coarse", "MIN_fast_900mv_-40c", 141},
                         ROW{829, 643, "n_coarse", "MIN_fast_900mv_-40c", 140},
                         ROW{1008, 562, "n_buf", "3_slow_900mv_100c", 1443},
                         ROW{1043, 562, "m_buf", "3_slow_800mv_100c", 1537},
                         ROW{1071, 562, "m_coarse", "MIN_fast_900mv_100c-40c", 136},
                         ROW{1072, 562, "m_fine", "MIN_fast_900mv_100c", 34},
                         ROW{2591, 556, "m_buf", "2_slow_900mv_100c", 1211}}) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(r.device, table[r.index].device);
        EXPECT_EQ(r.parameter, table[r.index].parameter);
        EXPECT_EQ(r.corner, table[r.index].corner);
        EXPECT_EQ(r.value, table[r.index].value);
    }
}

TEST_F(PllTableTest, CornerMapsKeepTheLastRowAndMatchExactly) {
    // Rows 13, 518 and 829 give 141, 141 and 140: the last counts.
    EXPECT_EQ(140, corner_map(643, "n_coarse").at("MIN_fast_900mv_-40c"));
    // The eleventh corner's m_coarse row carries the odd name.
    const auto m_coarse = corner_map(562, "m_coarse");
    EXPECT_EQ(0u, m_coarse.count("MIN_fast_900mv_100c"));
    // at() throws on a missing key, so a renamed corner ends the test here instead of reading as
    // 0.
    EXPECT_EQ(136, m_coarse.at("MIN_fast_900mv_100c-40c"));
    EXPECT_EQ(34, corner_map(562, "m_fine").at("MIN_fast_900mv_100c"));
    const auto m_buf = corner_map(556, "m_buf");
    EXPECT_EQ(33u, m_buf.size());
    EXPECT_EQ(1211, m_buf.at("2_slow_900mv_100c"));
    // Wrong case, a trailing blank and a shortened name find nothing: the parameter is compared
    // whole, without trimming or prefix matching.
    for (const char* name : {"M_BUF", "m_buf ", "m_bu", ""}) EXPECT_TRUE(corner_map(556, name).empty()) << name;
    // An id without rows gives an empty map, not an error.
    EXPECT_TRUE(corner_map(999, "m_buf").empty());
}

TEST_F(PllTableTest, RowsOfDevicesWithOneBaseDeviceShareAMap) {
    // 647 has base device 643: its rows join 643's map and no map of its own.
    EXPECT_EQ(device(643), DEV_PART_MANAGER::get_base_device_of(device(647)));
    // DEV_DEVICE_INVALID here means that 643 has no other base, so callers must fall back to the
    // device itself.
    EXPECT_EQ(DEV_DEVICE_INVALID, DEV_PART_MANAGER::get_base_device_of(device(643)));
    EXPECT_TRUE(corner_map(647, "n_buf").empty());
    std::set<std::string> corners_647;
    for (const auto& row : fdrgn_pll_delay_chain_model_table())
        if (row.device == 647 && row.parameter == "n_buf") corners_647.insert(row.corner);
    // Proves that 647 does have n_buf rows; without them the loop below would pass without
    // checking anything.
    ASSERT_FALSE(corners_647.empty());
    const auto joined = corner_map(643, "n_buf");
    // Compares corner names but not values, since a later row for the same corner replaces the
    // value.
    for (const std::string& c : corners_647) EXPECT_EQ(1u, joined.count(c)) << c;
    // A catalogue device's base device is its family's table device.
    EXPECT_EQ(device(562), DEV_PART_MANAGER::get_base_device_of(device(2001)));
    EXPECT_EQ(device(598), DEV_PART_MANAGER::get_base_device_of(device(2002)));
    EXPECT_EQ(33u, corner_map(562, "n_fine").size());
}

}  // namespace
