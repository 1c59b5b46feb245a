// The JSON writer: layout, escapes, numbers, and that its output is valid JSON.
#include "fitter/fdrgn/fdrgn_json_writer.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "suite/testkit/suite_test.h"

namespace {

// The writer is run on small hand-built object trees, and its text is compared byte for byte with
// the expected layout. This helper serves the tests that need only the text; the number test
// drives the writer itself, because it also checks the state of the stream afterwards. The escape
// and number tests additionally hand the text to nlohmann::json as an independent judge of
// validity.
std::string write(const json::Object& object) {
    std::ostringstream out;
    json::Writer writer(out);
    writer.visit_object(object);
    return out.str();
}

TEST(FDRGN_JSON_WRITER, WritesNestedValuesOneLinePerMemberWithTabs) {
    json::Array inner;
    // Empty containers stay on one line as {} and [], even inside an array, while the filled
    // object added below opens its own indented block.
    inner.push_back(json::Number(1)).push_back(json::Object()).push_back(json::Array()).push_back(json::Null());
    json::Object leaf;
    leaf.add("ok", json::Boolean(false));
    inner.push_back(leaf);
    json::Object top;
    top.add("id", json::Number(42))
        .add("name", json::String("top|a"))
        .add("on", json::Boolean(true))
        .add("list", inner)
        .add("empty", json::Object());
    EXPECT_EQ(
        "{\n"
        "\t\"id\" : 42,\n"
        "\t\"name\" : \"top|a\",\n"
        "\t\"on\" : true,\n"
        "\t\"list\" : [\n"
        "\t\t1,\n"
        "\t\t{},\n"
        "\t\t[],\n"
        "\t\tnull,\n"
        "\t\t{\n"
        "\t\t\t\"ok\" : false\n"
        "\t\t}\n"
        "\t],\n"
        "\t\"empty\" : {}\n"
        "}",
        write(top));
    EXPECT_EQ("{}", write(json::Object()));
}

TEST(FDRGN_JSON_WRITER, EscapesStringsAndMemberNamesAlike) {
    const std::string hostile = std::string("q\"b\\s/\b\t\n\f\r") + '\x01' + '\x1f' + "\x7f" + "\xc3\xa9";
    json::Object top;
    top.add(hostile, json::String(hostile));
    const std::string escaped = "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001F\x7f\xc3\xa9\"";
    const std::string text = write(top);
    EXPECT_EQ("{\n\t" + escaped + " : " + escaped + "\n}", text);
    // Round trip: the text parses back to the same name and value.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    ASSERT_TRUE(parsed.contains(hostile));
    EXPECT_EQ(hostile, parsed[hostile].get<std::string>());
}

TEST(FDRGN_JSON_WRITER, NumbersUseTwentyDigitsAndNonFiniteBecomeNull) {
    json::Array numbers;
    // Twenty significant digits expose the binary value of 0.1, yet add no trailing zeros to -2.5.
    // 1e21 would need 22 digits and so switches to exponent form, while 4294967295 stays a plain
    // integer. JSON has no NaN or infinity, hence null.
    numbers.push_back(json::Number(0.1))
        .push_back(json::Number(-2.5))
        .push_back(json::Number(1e21))
        .push_back(json::Number(std::numeric_limits<double>::quiet_NaN()))
        .push_back(json::Number(std::numeric_limits<double>::infinity()))
        .push_back(json::Number(-std::numeric_limits<double>::infinity()))
        .push_back(json::Number(4294967295.0));
    json::Object top;
    top.add("n", numbers);
    std::ostringstream out;
    out.precision(3);  // the writer sets its own precision and restores the caller's
    json::Writer writer(out);
    writer.visit_object(top);
    EXPECT_EQ(
        "{\n\t\"n\" : [\n"
        "\t\t0.10000000000000000555,\n"
        "\t\t-2.5,\n"
        "\t\t1e+21,\n"
        "\t\tnull,\n"
        "\t\tnull,\n"
        "\t\tnull,\n"
        "\t\t4294967295\n"
        "\t]\n}",
        out.str());
    EXPECT_EQ(3, out.precision());
    EXPECT_TRUE(nlohmann::json::accept(out.str()));
}

}  // namespace
