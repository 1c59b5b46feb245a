// Clock types of clock buffers: the parameter and its default, the test
// builder, and design files that name the type.
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_clkbuf.h"
#include "suite/io/design_json.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "tests/suite/design_blif_text.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using ClockTypeTest = suite_test::WORLD_TEST;

// Checks how CUT_CLKBUF_UTIL reads and sets the clock type of an atom, first on atoms made by the
// builder and then on atoms read from design JSON. Both routes end in the same get_clock_type()
// call, so they must agree on the numbers. The second test also sends the design through the
// writer and the reader again to check that the type survives.
TEST_F(ClockTypeTest, BuffersAreGlobalUnlessTheirParameterNamesAnotherType) {
    DESIGN design = DESIGN_BUILDER("corvel_s1")
                        .atom(CDB_ATOM_KIND::CLKBUF, "top|g")
                        .clkbuf("top|lp", CGA_CLOCK_TYPE_LPCLK)
                        .clkbuf("top|r", CGA_CLOCK_TYPE_RCLK)
                        .ff("top|q")
                        .build();
    struct CASE {
        const char* atom;
        int type;
    };
    // Without a parameter the buffer answers 1, the global type. LPCLK gives 7 and RCLK gives 2,
    // while the register top|q gives 0 because it is no clock buffer.
    for (const CASE& c : {CASE{"top|g", 1}, CASE{"top|lp", 7}, CASE{"top|r", 2}, CASE{"top|q", 0}})
        EXPECT_EQ(c.type, CUT_CLKBUF_UTIL::get_clock_type(design.atom(c.atom))) << c.atom;
    EXPECT_EQ(0, CUT_CLKBUF_UTIL::get_clock_type(nullptr));
    // Only clock buffers take a type, and only a type that exists.
    EXPECT_FALSE(CUT_CLKBUF_UTIL::set_clock_type(design.atom("top|g"), 5));
    EXPECT_FALSE(CUT_CLKBUF_UTIL::set_clock_type(design.atom("top|q"), CGA_CLOCK_TYPE_LPCLK));
    // Neither refused call may leave a trace: g still answers 1 and q still 0.
    EXPECT_EQ(1, CUT_CLKBUF_UTIL::get_clock_type(design.atom("top|g")));
    EXPECT_EQ(0, CUT_CLKBUF_UTIL::get_clock_type(design.atom("top|q")));
}

TEST_F(ClockTypeTest, DesignFilesNameTheClockTypeAndReadNamesOrNumbers) {
    // Covers the three forms a file may use: a name, a number and no parameter at all.
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "c", "partitions": [
 {"name": "root", "atoms": [
  {"name": "a", "kind": "CLKBUF", "params": {"CLOCK_TYPE": "LPCLK"}},
  {"name": "b", "kind": "CLKBUF", "params": {"CLOCK_TYPE": 2}},
  {"name": "c", "kind": "CLKBUF"}]}]})";
    suite::io::DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "c.json", &d, &error)) << error;
    EXPECT_EQ(7, CUT_CLKBUF_UTIL::get_clock_type(suite_tests::find(d.top(), "a")));
    EXPECT_EQ(2, CUT_CLKBUF_UTIL::get_clock_type(suite_tests::find(d.top(), "b")));
    EXPECT_EQ(1, CUT_CLKBUF_UTIL::get_clock_type(suite_tests::find(d.top(), "c")));
    const std::string written = suite::io::design_json_write_text(d);
    EXPECT_NE(std::string::npos, written.find("\"params\":{\"CLOCK_TYPE\":\"LPCLK\"}")) << written;
    // Buffer b was read as the number 2, but the writer turns it into the name.
    EXPECT_NE(std::string::npos, written.find("\"params\":{\"CLOCK_TYPE\":\"RCLK\"}")) << written;
    suite::io::DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "c.json", &back, &error)) << error;
    // Compared with the first written text and not with the input, whose number and layout the
    // writer does not keep.
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
}

}  // namespace
