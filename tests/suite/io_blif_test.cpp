// BLIF reading: covers, latches, and errors that name file and line.
#include <sstream>

#include "suite/io/blif.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite::io::BLIF_MODEL;

// Feeds the text through a string stream as "t.blif", the name that opens each error expected
// below; the return value is the parser's own success flag.
bool parse(const std::string& text, BLIF_MODEL* m, std::string* error) {
    std::istringstream in(text);
    return suite::io::blif_parse(in, "t.blif", m, error);
}

TEST(BlifRead, CoversLatchesAndContinuations) {
    BLIF_MODEL m;
    std::string error;
    // Fatal on failure, since the checks below read a model that only a successful parse fills in.
    ASSERT_TRUE(parse(".model top  # comment\n"
                      ".inputs a b \\\n  c clk\n"
                      ".outputs y q\n"
                      ".names a b c y\n"
                      "11- 1\n"
                      "--1 1\n"
                      ".names one\n"
                      "1\n"
                      ".names zero\n"
                      ".latch y q re clk 0\n"
                      ".end\n",
                      &m, &error))
        << error;
    EXPECT_EQ("top", m.name);
    // The backslash joins both lines, so the four names form one list in file order.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "clk"}), m.inputs);
    // The covers are y, one and zero; zero has no rows and still counts, while the latch is kept
    // apart. Fatal because covers[0] is read next.
    ASSERT_EQ(3u, m.covers.size());
    EXPECT_EQ(5, m.covers[0].line);  // the continuation counts as two lines
    ASSERT_EQ(1u, m.latches.size());
    EXPECT_EQ("re", m.latches[0].type);
    EXPECT_EQ("clk", m.latches[0].control);
    EXPECT_EQ(0, m.latches[0].init);
}

// Bit i of a mask is the output for input combination i, where the first input is bit 0 of i. For
// OR, row "1-1" sets bits 1 and 3 and "-11" sets bits 2 and 3, giving 0xE.
TEST(BlifRead, CoverMasks) {
    struct CASE {
        std::vector<std::string> inputs;
        // Input plane and output value run together without the space, so each row is one
        // character longer than the input list.
        std::vector<std::string> rows;
        std::uint64_t mask;
    };
    // Rows ending in 0 list where the output is 0: "110" clears bit 3 of 0xF, leaving 0x7. Six
    // inputs use all 64 bits.
    const CASE cases[] = {
        {{"a", "b"}, {"111"}, 0x8},                    // AND: only a=1,b=1 (index 3)
        {{"a", "b"}, {"1-1", "-11"}, 0xE},             // OR
        {{"a", "b"}, {"110"}, 0x7},                    // off-set: NAND
        {{"a"}, {"01"}, 0x1},                          // inverter
        {{}, {"1"}, 0x1},                              // constant one
        {{}, {}, 0x0},                                 // constant zero
        {{"a", "b", "c", "d", "e", "f"}, {"------1"}, ~std::uint64_t(0)},
    };
    for (const CASE& c : cases) {
        suite::io::BLIF_COVER cover;
        cover.inputs = c.inputs;
        cover.rows = c.rows;
        std::uint64_t mask = 0;
        std::string reason;
        ASSERT_TRUE(suite::io::blif_cover_mask(cover, &mask, &reason)) << reason;
        EXPECT_EQ(c.mask, mask) << c.rows.size();
    }
}

TEST(BlifRead, ErrorsNameFileAndLine) {
    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE cases[] = {
        {".model a\n.names a b c d e f g y\n1111111 1\n", "t.blif:2: .names with 7 inputs; at most 6 are supported"},
        {".model a\n.subckt foo a=b\n", "t.blif:2: '.subckt' is not supported; the model must be flat"},
        {".model a\n.end\n.model b\n", "t.blif:3: text after .end"},
        {".model a\n.model b\n", "t.blif:2: several models are not supported"},
        {".model a\n.names a y\n1 1 1\n", "t.blif:3: cover row must have an input plane and an output"},
        {".model a\n.names a y\n2 1\n", "t.blif:3: cover row '21' has input value '2'"},
        {".model a\n.names a b y\n1 1\n", "t.blif:3: cover row '11' does not match 2 inputs"},
        {".model a\n.names a y\n1 1\n0 0\n", "t.blif:2: cover mixes on-set and off-set rows"},
        {".model a\n.latch a b xx c\n", "t.blif:2: unknown latch type 'xx'"},
        {"11 1\n", "t.blif:1: unexpected text '11' outside a .names cover"},
        {".inputs a\n", "t.blif:1: '.inputs' before .model"},
        {"", "t.blif:0: no .model"},
        {".model a\n.gate and2 A=a\n", "t.blif:2: '.gate' is not supported; the model must be flat"},
    };
    for (const CASE& c : cases) {
        // Declared inside the loop so no model or message carries over from the previous case.
        BLIF_MODEL m;
        std::string error;
        EXPECT_FALSE(parse(c.text, &m, &error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

}  // namespace
