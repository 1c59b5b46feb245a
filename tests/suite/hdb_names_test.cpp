// The tree of instance names under a namespace's root, and the serial that
// tells one fitter environment from a later one.
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/base/world.h"
#include "suite/hdb/hdb.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using HdbNamesTest = suite_test::WORLD_TEST;

TEST_F(HdbNamesTest, FindsInternedNamesBelowTheRootWithoutInterningAny) {
    suite_test::DESIGN design = suite_test::DESIGN_BUILDER().lcell("top|a|l").ff("top|r").build();
    HDB_NAMESPACE* ns = design.top()->get_namespace();
    ASSERT_NE(nullptr, ns);
    const HDB_INSTANCE_NAME* root = ns->get_root();
    EXPECT_EQ(design.atom("top|a|l")->get_instance_name(), HDB_INSTANCE_NAME::find_in_descendants(root, "top|a|l", 0, true));
    EXPECT_EQ(design.atom("top|r")->get_instance_name(), HDB_INSTANCE_NAME::find_in_descendants(root, "top|r", 0, true));
    const HDB_INSTANCE_NAME* top = HDB_INSTANCE_NAME::find_in_descendants(root, "top", 0, true);
    ASSERT_NE(nullptr, top);
    // Below another name the path is relative to it.
    EXPECT_EQ(design.atom("top|a|l")->get_instance_name(), HDB_INSTANCE_NAME::find_in_descendants(top, "a|l", 0, true));
    for (const char* missing : {"top|a|x", "a|l", "", "top|", "top|r|q"})
        EXPECT_EQ(nullptr, HDB_INSTANCE_NAME::find_in_descendants(root, missing, 0, true)) << missing;
    // Looking did not make the names it missed.
    EXPECT_EQ(nullptr, HDB_INSTANCE_NAME::find_in_descendants(root, "top|a|x", 0, true));
}

// Many names, several under each parent and the same leaves under many
// parents: interning again gives the same name, each is found by its path
// and below its parent, and new names take rising ids.
TEST_F(HdbNamesTest, ManyNamesKeepTheirIdentityAndIds) {
    const HDB_INSTANCE_NAME* root = nullptr;
    std::vector<const HDB_INSTANCE_NAME*> leaves;
    std::vector<std::string> paths;
    int last_new_id = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string parent = "top|p" + std::to_string(i % 97);
        // x and the empty leaf recur under each parent: the same names again.
        for (const std::string& leaf : {std::string("x"), "n" + std::to_string(i), std::string()}) {
            const std::string path = parent + "|" + leaf;
            const bool is_new = HDB_INSTANCE_NAME::find_in_descendants(root, path, 0, true) == nullptr;
            leaves.push_back(HDB_INSTANCE_NAME::intern(path));
            paths.push_back(path);
            ASSERT_NE(leaves.back(), nullptr) << path;
            if (is_new) {
                EXPECT_GT(leaves.back()->get_id(), last_new_id) << path;
                last_new_id = leaves.back()->get_id();
            }
        }
    }
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(leaves[i]->get_hpath_to_root(), paths[i]);
        EXPECT_EQ(HDB_INSTANCE_NAME::intern(paths[i]), leaves[i]) << paths[i];
        EXPECT_EQ(HDB_INSTANCE_NAME::find_in_descendants(root, paths[i], 0, true), leaves[i]) << paths[i];
        const std::string_view leaf = leaves[i]->get_leaf_name();
        if (!leaf.empty()) {
            EXPECT_EQ(leaves[i]->get_parent()->find_in_children(leaf, true), leaves[i]) << paths[i];
        }
    }
    // An empty last level is a name of its own, and a path missing a level
    // is not found.
    EXPECT_NE(HDB_INSTANCE_NAME::intern("top|p1|"), HDB_INSTANCE_NAME::intern("top|p1"));
    EXPECT_EQ(HDB_INSTANCE_NAME::find_in_descendants(root, "top|p1|n99999", 0, true), nullptr);
    EXPECT_EQ(HDB_INSTANCE_NAME::find_in_descendants(root, "top|p97|x", 0, true), nullptr);
    EXPECT_EQ(HDB_INSTANCE_NAME::find_in_descendants(root, "p1|x", 0, true), nullptr);
}

// A slot made before the names and dropped after them names an instance as
// it goes: the name goes into a table of its own, not the dropped one.
struct NAMES_WHEN_DROPPED {
    ~NAMES_WHEN_DROPPED() { EXPECT_EQ("late|x", HDB_INSTANCE_NAME::intern("late|x")->get_hpath_to_root()); }
};

TEST_F(HdbNamesTest, NamesInternedWhileTheWorldIsResetGoIntoALiveTable) {
    suite::world_slot<NAMES_WHEN_DROPPED>();
    const HDB_INSTANCE_NAME* a = HDB_INSTANCE_NAME::intern("top|a");
    EXPECT_EQ(a, HDB_INSTANCE_NAME::intern("top|a"));
    suite::world_reset();
    EXPECT_EQ("top|b", HDB_INSTANCE_NAME::intern("top|b")->get_hpath_to_root());
}

TEST_F(HdbNamesTest, EachFitterEnvironmentHasItsOwnSerial) {
    suite_test::DESIGN design = suite_test::DESIGN_BUILDER().lcell("l").build();
    auto cmp = suite_test::make_facade(design);
    auto first = suite_test::make_fitter_env(design, cmp.get());
    const std::uint64_t serial = first->get_serial();
    first.reset();
    auto second = suite_test::make_fitter_env(design, cmp.get());
    EXPECT_GT(second->get_serial(), serial);
}

}  // namespace
