// What the hierarchy and design databases tell a post-fit flow: the
// compiler's view of the global assignments, the names model an earlier
// compilation left, source components, unit and related names, and the
// recorded INTERFACES entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "suite/fit/cmp_facade.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/hdb_if_json.h"
#include "suite/hdb/kdb_service.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

namespace fs = std::filesystem;
using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

constexpr int LMSC_FILE = 1517;

class HdbNamesModelTest : public suite_test::WORLD_TEST {};

TEST_F(HdbNamesModelTest, CompilerSectionReachesAndChangesTheGlobalAssignment) {
    DESIGN d = DESIGN_BUILDER().assignment("LMSC_FILE", "first.lmsc").assignment("LMSC_FILE", "other.lmsc", "top|r")
                   .ff("top|r").build();
    CMP_FACADE cmp;
    HDB_SECTION* section = cmp.get_option_interface()->find_section(HDB_SECTION_COMPILER, "");
    ASSERT_NE(nullptr, section);
    // Only its inherited lookup reaches the global assignment; the
    // instance assignment of another scope is never taken.
    EXPECT_FALSE(HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(section, LMSC_FILE, false));
    auto option = HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(section, LMSC_FILE, true);
    ASSERT_TRUE(option);
    EXPECT_EQ("first.lmsc", option->get_value());
    option->get_assignment()->set_value("second.LMSC");
    auto global = HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(HDB_NAMESPACE::get_current(), LMSC_FILE, true);
    ASSERT_TRUE(global);
    EXPECT_EQ("second.LMSC", global->get_value());
    EXPECT_EQ("other.lmsc", (HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(
                                 HDB_NAMESPACE::get_current()->get_instance_name("top|r"), LMSC_FILE, true)
                                 ->get_value()));
}

TEST_F(HdbNamesModelTest, CompilerSectionWithoutTheAssignmentFindsNothing) {
    DESIGN d = DESIGN_BUILDER().ff("top|r").build();
    CMP_FACADE cmp;
    HDB_SECTION* section = cmp.get_option_interface()->find_section(HDB_SECTION_COMPILER, "");
    ASSERT_NE(nullptr, section);
    EXPECT_FALSE(HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(section, LMSC_FILE, true));
}

TEST_F(HdbNamesModelTest, NamesCarrySourceComponentsUnitAndRelatedNames) {
    HDB_NAMESPACE space("rev");
    const HDB_INSTANCE_NAME* root = space.get_rooted_at();
    ASSERT_NE(nullptr, root->get_source_component());
    EXPECT_EQ("rev", root->get_source_component()->get_entity_name());
    EXPECT_EQ("work", root->get_source_component()->get_library_name());

    const HDB_INSTANCE_NAME* plain = space.create_instance_name("cell", "", "", root);
    ASSERT_NE(nullptr, plain->get_source_component());
    EXPECT_EQ("", plain->get_source_component()->get_entity_name());
    // A name created with a unit keeps it; its siblings made from its
    // component name the same unit.
    const HDB_INSTANCE_NAME* made = space.create_instance_name("port~tap_bp", "monitor", "lib", plain);
    EXPECT_EQ("monitor", made->get_source_component()->get_entity_name());
    EXPECT_EQ("lib", made->get_source_component()->get_library_name());
    EXPECT_EQ("port~tap_bp", made->get_unit_name());
    EXPECT_EQ("cell|port~tap_bp", made->get_short_hpath());

    // The instance-name flags the flow sets are kept as given.
    made->get_flags().set_flag(0x6000);
    EXPECT_EQ(0x6000u, made->get_flags().get_value());
    EXPECT_TRUE(made->get_flags().test_flag(0x2000));

    EXPECT_EQ(nullptr, plain->get_related_instance_name());
    HDB_INSTANCE_NAME::set_related_instance_name(plain, made);
    EXPECT_EQ(made, plain->get_related_instance_name());
    EXPECT_EQ(nullptr, made->get_related_instance_name());  // not symmetric
    HDB_INSTANCE_NAME::set_related_instance_name(plain, nullptr);
    EXPECT_EQ(nullptr, plain->get_related_instance_name());
}

// The names model of "final" exists once a compilation committed it: in
// memory by this process, on disk in the project's folder.
TEST_F(HdbNamesModelTest, PreviousNamesModelExistsOnlyAfterACommitOfItsSnapshot) {
    EXPECT_EQ(nullptr, kdb_get_default_service());  // no project open
    const fs::path dir = fs::temp_directory_path() / ("korvane_names_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto final_names = [](KDB_PATH* previous) {
        KDB_SERVICE* service = kdb_get_default_service();
        EXPECT_NE(nullptr, service);
        KDB_PATH path = service->get_current_path("");
        path.set_snapshot("final");
        path.set(KDB_PATH::MODEL, "names");
        return service->get_previous_path(path, KDB_LOOKUP_PREVIOUS_COMPILATION, previous);
    };
    {
        DESIGN d = DESIGN_BUILDER("brisa_s1").ff("top|r").project_dir(dir.string()).build();
        KDB_PATH previous;
        EXPECT_FALSE(final_names(&previous));
        d.set_snapshot("final");
        ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().commit_design(true));
        ASSERT_TRUE(final_names(&previous));
        EXPECT_EQ("builder/final//names", previous.as_string());

        std::unique_ptr<KDB_MODEL> capsule = kdb_get_default_service()->open_capsule(previous);
        ASSERT_NE(nullptr, capsule);
        EXPECT_EQ(std::string(HDB_MODEL::s_model_type_string), capsule->get_type());
        auto* names = dynamic_cast<HDB_MODEL*>(capsule.get());
        ASSERT_NE(nullptr, names);
        EXPECT_EQ(HDB_NAMESPACE::get_current(), names->get_namespace());
        EXPECT_EQ("builder", names->get_namespace()->get_rooted_at()->get_source_component()->get_entity_name());

        // Other snapshots were never committed; other modes find nothing.
        KDB_PATH routed = previous;
        routed.set_snapshot("routed");
        KDB_PATH unused;
        EXPECT_FALSE(kdb_get_default_service()->get_previous_path(routed, KDB_LOOKUP_PREVIOUS_COMPILATION, &unused));
        EXPECT_EQ(nullptr, kdb_get_default_service()->open_capsule(routed));
        EXPECT_FALSE(kdb_get_default_service()->get_previous_path(previous, 4, &unused));
    }
    {
        // A later process (a new design) finds the committed snapshot on disk.
        DESIGN d = DESIGN_BUILDER("brisa_s1").ff("top|r").project_dir(dir.string()).build();
        KDB_PATH previous;
        EXPECT_TRUE(final_names(&previous));
    }
    {
        // A project in memory has no folder: a commit there counts for its
        // design alone.
        DESIGN d = DESIGN_BUILDER("brisa_s1").ff("top|r").build();
        KDB_PATH previous;
        EXPECT_FALSE(final_names(&previous));
        d.set_snapshot("final");
        ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().commit_design(true));
        EXPECT_TRUE(final_names(&previous));
    }
    fs::remove_all(dir);
}

TEST_F(HdbNamesModelTest, InterfacesEntriesAreRecordedInCallOrder) {
    const HDB_INSTANCE_NAME* lmsc = HDB_INSTANCE_NAME::intern("top|lmsc");
    {
        HDB_IF_JSON json(lmsc);
        EXPECT_TRUE(json.init());
        EXPECT_TRUE(json.add_type("vandrel:instrumentation:endpoint_monitor_post_fit:1.0",
                                  {{"p~bp", "endpoint_monitor_post_fit", "p~bp"}}, {}));
        suite_test::script("HDB_IF_JSON::apply", {false});
        EXPECT_FALSE(json.apply());
    }
    HDB_IF_JSON top(nullptr);
    EXPECT_TRUE(top.add_type("t", {{"a", "r", "a"}, {"b", "r", "b"}}, {{"w", "4"}}));
    EXPECT_EQ((std::vector<std::string>{
                  "HDB_IF_JSON::HDB_IF_JSON(top|lmsc)", "HDB_IF_JSON::init()",
                  "HDB_IF_JSON::add_type(vandrel:instrumentation:endpoint_monitor_post_fit:1.0, "
                  "[p~bp|endpoint_monitor_post_fit|p~bp], [])",
                  "HDB_IF_JSON::apply()", "HDB_IF_JSON::~HDB_IF_JSON()", "HDB_IF_JSON::HDB_IF_JSON(null)",
                  "HDB_IF_JSON::add_type(t, [a|r|a; b|r|b], [w=4])"}),
              suite_test::calls("HDB_IF_JSON::"));
}

}  // namespace
