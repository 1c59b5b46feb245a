// The ECO design's calls on the tree of instance names, and the build-kind
// query, as the change engine names new nodes.
#include <gtest/gtest.h>

#include "suite/base/journal.h"
#include "suite/fit/gen_debug.h"
#include "suite/hdb/hdb.h"
#include "suite/testkit/suite_test.h"

namespace {

class HdbNamespaceTreeTest : public suite_test::WORLD_TEST {};

TEST_F(HdbNamespaceTreeTest, NamesAreFoundOnlyOnceCreatedUnderTheirParent) {
    HDB_NAMESPACE space("rev");
    const HDB_INSTANCE_NAME* root = space.get_root();
    EXPECT_EQ(nullptr, root->find_in_children("eco_top", true));
    EXPECT_EQ(nullptr, space.get_instance_name("eco_top|cell"));

    const HDB_INSTANCE_NAME* top = space.create_instance_name("eco_top", "", "", root);
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(nullptr, top->get_parent());  // top-level: below the root, no parent record
    EXPECT_EQ(top, root->find_in_children("eco_top", true));
    EXPECT_EQ(top, space.create_instance_name("eco_top", "", "", nullptr));  // one record per name
    const HDB_INSTANCE_NAME* cell = space.create_instance_name("cell", "", "", top);
    EXPECT_EQ(cell, top->find_in_children("cell", true));
    EXPECT_EQ(cell, space.get_instance_name("eco_top|cell"));
    EXPECT_EQ("eco_top|cell", cell->get_hpath_to_root());
    // A leaf of another parent is not a child here; empty names are none.
    EXPECT_EQ(nullptr, root->find_in_children("cell", true));
    EXPECT_EQ(nullptr, space.create_instance_name("", "", "", top));
    EXPECT_EQ(nullptr, top->find_in_children("", true));
}

TEST_F(HdbNamespaceTreeTest, CustomerBuildIsRecordedAndScriptable) {
    EXPECT_FALSE(gen_debug_is_customer_build());
    suite::script_push("gen_debug_is_customer_build", {true});
    EXPECT_TRUE(gen_debug_is_customer_build());
    EXPECT_EQ(2u, suite::journal_entries("gen_debug_is_customer_build").size());
}

}  // namespace
