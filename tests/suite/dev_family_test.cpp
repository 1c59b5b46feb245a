// Family traits by family code and the loaded timing models of the device.
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/testkit/suite_test.h"

namespace {

using DevFamilyTest = suite_test::WORLD_TEST;

TEST_F(DevFamilyTest, TraitsComeFromTheFamilyProfiles) {
    struct CASE {
        unsigned family;
        int trait;
        bool has;
    } cases[] = {
        {28, 153, true}, {28, 152, true}, {48, 204, true}, {50, 153, true},
        {50, 152, false}, {28, 204, false}, {9999, 153, false},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.has, DEV_FAMILY_MANAGER::test_trait_of(c.family, c.trait)) << c.family << " trait " << c.trait;
}

TEST_F(DevFamilyTest, LoadedTimingModelsNeedACurrentDevice) {
    EXPECT_EQ(DEV_TIMING_MODEL_INVALID, DMGR_UTILITY::get_loaded_timing_model_enum(1));
    ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_t1"));
    // duskar's models: two slow corners, then the fast one.
    EXPECT_EQ(1u, static_cast<unsigned>(DMGR_UTILITY::get_loaded_timing_model_enum(0)));
    EXPECT_EQ(3u, static_cast<unsigned>(DMGR_UTILITY::get_loaded_timing_model_enum(1)));
    EXPECT_EQ(DEV_TIMING_MODEL_INVALID, DMGR_UTILITY::get_loaded_timing_model_enum(3));
}

}  // namespace
