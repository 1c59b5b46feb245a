// The tappable mark of register outputs in design files: read into the
// flag word of the signal's name, written back for the main output whose
// name carries it, refused where it names nothing.
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/hdb/hdb.h"
#include "suite/io/design_json.h"
#include "suite/testkit/suite_test.h"
#include "tests/suite/design_blif_text.h"

namespace {

using suite::io::DESIGN_DATA;
using DesignTappable = suite_test::WORLD_TEST;
using suite_tests::find;

const std::string HEAD = "{\"format\": \"korvane-design\", \"version\": 1, \"name\": \"t\", \"partitions\": [\n"
                         "{\"name\": \"root\", \"instance_path\": \"\", \"parent\": null, \"preserved\": false, "
                         "\"atoms\": [\n";

bool tappable(const CDB_ATOM_NODE* atom) {
    return atom->get_instance_name()->get_flags().test_flag(HDB_INSTANCE_NAME_FLAG::TAPPABLE);
}

TEST_F(DesignTappable, MarkReadIntoTheNameAndWrittenBack) {
    // The three registers cover a mark that is true, one that is false and one left out. The last
    // two both have to read as a clear flag.
    const std::string text = HEAD +
                             "{\"id\": 1, \"name\": \"r\", \"kind\": \"FF\", \"out\": [[\"Q\", 0, \"q\", "
                             "{\"tappable\": true}]]},\n"
                             "{\"id\": 2, \"name\": \"s\", \"kind\": \"FF\", \"out\": [[\"Q\", 0, \"q\", "
                             "{\"tappable\": false}]]},\n"
                             "{\"id\": 3, \"name\": \"u\", \"kind\": \"FF\", \"out\": [[\"Q\", 0, \"q\"]]}]}]}";
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "t.json", &d, &error)) << error;
    EXPECT_TRUE(tappable(find(d.top(), "r")));
    EXPECT_FALSE(tappable(find(d.top(), "s")));
    EXPECT_FALSE(tappable(find(d.top(), "u")));
    // The flag is bit 31 and nothing else: the pin flags lie elsewhere.
    EXPECT_EQ(HDB_INSTANCE_NAME_FLAG::TAPPABLE, find(d.top(), "r")->get_instance_name()->get_flags().get_value());
    for (std::uint32_t pin : {HDB_INSTANCE_NAME_FLAG::INPUT_PIN, HDB_INSTANCE_NAME_FLAG::OUTPUT_PIN,
                              HDB_INSTANCE_NAME_FLAG::BIDIR_PIN})
        EXPECT_EQ(0u, pin & HDB_INSTANCE_NAME_FLAG::TAPPABLE);
    const std::string written = suite::io::design_json_write_text(d);
    // The writer puts no space after the colon, so the search text has none. Starting the second
    // search at first + 1 steps past this match, so any further mark, true or false, would be
    // found. The two position checks then place the single mark after "r" and before "s".
    const std::size_t first = written.find("\"tappable\":true");
    ASSERT_NE(std::string::npos, first) << written;
    EXPECT_EQ(std::string::npos, written.find("\"tappable\"", first + 1)) << written;
    EXPECT_LT(written.find("\"r\""), first);
    EXPECT_GT(written.find("\"s\""), first);
    DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "t.json", &back, &error)) << error;
    // The second text is compared with the first written one, not with the input, whose spacing
    // and explicit false are not kept.
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
}

TEST_F(DesignTappable, MarkErrorsNameFileAndLine) {
    struct CASE {
        std::string text;
        const char* error;
    };
    // The first text misspells the key; the second gives an entry five values, one past the place
    // of the mark object.
    const CASE cases[] = {
        {HEAD + "{\"name\": \"r\", \"kind\": \"FF\", \"out\": [[\"Q\", 0, \"q\", {\"tapable\": true}]]}]}]}",
         "t.json:3: unknown member 'tapable'"},
        {HEAD + "{\"name\": \"r\", \"kind\": \"FF\", \"out\": [[\"Q\", 0, \"q\", {}, 1]]}]}]}",
         "t.json:3: too many values in a terminal entry"},
    };
    for (const CASE& c : cases) {
        DESIGN_DATA d;
        std::string error;
        EXPECT_FALSE(suite::io::design_json_read_text(c.text, "t.json", &d, &error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

}  // namespace
