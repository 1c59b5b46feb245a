// The streaming JSON reader and writer: strings scanned eight bytes at a
// time escape and read back exactly wherever a special byte falls, and a
// stream read in blocks gives what the text read in place gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "suite/io/json_stream.h"

namespace {

using suite::io::JSON_ERROR;
using suite::io::JSON_READER;
using suite::io::JSON_WRITER;

// Byte by byte, as JSON has it.
std::string escaped(const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '"') q += "\\\"";
        else if (c == '\\') q += "\\\\";
        else if (c == '\n') q += "\\n";
        else if (c == '\r') q += "\\r";
        else if (c == '\t') q += "\\t";
        else if (c < 0x20) {
            const char* hex = "0123456789abcdef";
            q += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
        } else q.push_back(static_cast<char>(c));
    }
    return q + "\"";
}

TEST(JsonStream, StringsEscapeAndReadBackWhereverTheSpecialByteFalls) {
    const std::string specials[] = {"\"", "\\", "\n", "\r", "\t", std::string(1, '\0'), "\x01", "\x1f",
                                    // plain, next to the bounds of the tests
                                    " ", "!", "#", "[", "]", "\x7f", "\x80", "\xff"};
    for (const std::string& special : specials)
        for (size_t before = 0; before <= 17; ++before)
            for (size_t after : {0, 1, 7, 8, 9}) {
                const std::string s = std::string(before, 'x') + special + std::string(after, 'y') + special;
                std::string text;
                JSON_WRITER(text).value(s);
                std::ostringstream stream;
                JSON_WRITER(stream).value(s);
                ASSERT_EQ(escaped(s), text) << before << " " << after;
                ASSERT_EQ(text, stream.str());
                JSON_READER in_place(text, "s.json");
                std::istringstream in(text);
                JSON_READER from_stream(in, "s.json");
                ASSERT_EQ(s, in_place.read_string());
                ASSERT_EQ(s, from_stream.read_string());
            }
}

TEST(JsonStream, StreamReadInBlocksMatchesTheTextAcrossBlockEnds) {
    // Strings, blanks and line ends of every length straddle the block ends
    // (64 KiB) somewhere in 300 KB.
    std::vector<std::string> strings;
    std::string text = "[";
    int lines = 1;
    for (size_t i = 0; text.size() < 300000; ++i) {
        strings.push_back(std::string(i % 97, static_cast<char>('a' + i % 26)) + (i % 5 == 0 ? "\"\\" : ""));
        if (i) text += ",";
        text += std::string(i % 13, ' ');
        if (i % 3 == 0) {
            text += "\n";
            ++lines;
        }
        text += escaped(strings.back());
    }
    const std::string bad = text + ",\n nul]";  // the error's line is counted through every block
    for (bool stream : {false, true}) {
        std::istringstream in(bad);
        JSON_READER r = stream ? JSON_READER(in, "big.json") : JSON_READER(std::string_view(bad), "big.json");
        r.begin_array();
        for (const std::string& s : strings) {
            ASSERT_TRUE(r.next_element());
            ASSERT_EQ(s, r.read_string()) << stream;
        }
        ASSERT_TRUE(r.next_element());
        try {
            r.read_null();
            FAIL() << "read 'nul' as null";
        } catch (const JSON_ERROR& e) {
            EXPECT_EQ("big.json:" + std::to_string(lines + 1) + ": expected null, found 'nul'", std::string(e.what()));
        }
    }
}

}  // namespace
