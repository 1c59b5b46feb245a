// Assignment files read one after another by one reader (one interpreter):
// each reads as if it were the first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "suite/io/project.h"
#include "suite/testkit/suite_test.h"

namespace {

using AssignmentFileTest = suite_test::WORLD_TEST;

struct READ {
    bool ok;
    std::string part_or_error;
    size_t assignments;
};

READ read(suite::io::ASSIGNMENT_READER& reader, const std::string& text) {
    suite::io::PROJECT_INFO info;
    std::string error;
    const bool ok = reader.read(text, "a.kqsf", &info, &error);
    return READ{ok, ok ? info.part : error, info.assignments.size()};
}

TEST_F(AssignmentFileTest, EachFileReadsAsIfItWereTheFirst) {
    // What a file can see of the interpreter's state: the error variables
    // (and their values, where they exist) and the script name.
    const std::vector<std::string> probes = {
        "set_part [info exists ::errorInfo][info exists ::errorCode]",
        "set_part <$::errorInfo>",
        "set_part <$::errorCode>",
        "set_part <[info script]>",
        "set_part <[info globals]>",
    };
    suite::io::ASSIGNMENT_READER reader;
    std::vector<READ> first;
    for (const std::string& p : probes) first.push_back(read(reader, p));
    // Files that fail, name a script, or assign something.
    const READ failed = read(reader, "\nwhile 1 {}\n");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ("a.kqsf:2: invalid command name \"while\"", failed.part_or_error);
    EXPECT_EQ("xelsewhere.tcl", read(reader, "info script elsewhere.tcl\nset_part x[info script]").part_or_error);
    const READ half = read(reader, "set_global_assignment -name A 1\nset_part");
    EXPECT_FALSE(half.ok);
    EXPECT_EQ("a.kqsf:2: wrong # args: should be \"set_part part\"", half.part_or_error);
    const READ located = read(reader, "set_location_assignment FF_X1Y1N0 -to r");
    EXPECT_TRUE(located.ok);
    EXPECT_EQ(1u, located.assignments);
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(probes[i]);
        const READ again = read(reader, probes[i]);
        EXPECT_EQ(first[i].ok, again.ok);
        EXPECT_EQ(first[i].part_or_error, again.part_or_error);
        EXPECT_EQ(0u, again.assignments);
        // A reader of its own reads it the same.
        const READ fresh = read(*std::make_unique<suite::io::ASSIGNMENT_READER>(), probes[i]);
        EXPECT_EQ(fresh.part_or_error, again.part_or_error);
    }
}

}  // namespace
