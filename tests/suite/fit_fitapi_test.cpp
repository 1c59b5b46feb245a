// The run-time loaded fitter API library and its test variant without the
// factory entry point, as the stage driver opens them.
#include <string>

#include "suite/base/thr.h"
#include "suite/cfg/cfg.h"
#include "suite/fitapi/fitapi.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using FitapiTest = suite_test::WORLD_TEST;

TEST_F(FitapiTest, FixtureNamesTheBuildsLibraries) {
    // Both names are read back through the configuration, the same lookup the tests below hand to
    // the loader.
    EXPECT_EQ(suite_test::build_library("libkorvane_fitapi.so"), cfg_get_value("fitapi_library_name"));
    EXPECT_EQ(suite_test::build_library("libkorvane_rtm.so"), cfg_get_value("rtm_library_name"));
    // A fresh fixture starts with an empty journal, so a test can compare whole call lists without
    // subtracting setup calls.
    EXPECT_TRUE(suite_test::calls().empty());
}

TEST_F(FitapiTest, ObjectMarksItsLifeInJournalAndLedger) {
    suite::THR_DRL_LIBRARY* lib = thr_drl_load(cfg_get_value("fitapi_library_name").c_str());
    ASSERT_NE(nullptr, lib) << thr_drl_get_error();
    auto factory = reinterpret_cast<FITAPI_FACTORY_FN>(thr_drl_find_function(lib, "fitapi_fitcc_factory"));
    auto destroy = reinterpret_cast<FITAPI_DELETE_FN>(thr_drl_find_function(lib, "fitapi_delete_fitapi"));
    // Both pointers are called below, so a failed lookup has to end the test here.
    ASSERT_NE(nullptr, factory);
    ASSERT_NE(nullptr, destroy);

    void* api = factory(nullptr);
    ASSERT_NE(nullptr, api);
    EXPECT_TRUE(suite::ledger_is_live(api));
    destroy(api);
    // The object is gone by now; api serves only as the key for the ledger lookup.
    EXPECT_FALSE(suite::ledger_is_live(api));

    // The scripted false makes the next factory call return null instead of an object.
    suite_test::script("fitapi_fitcc_factory", {false});
    EXPECT_EQ(nullptr, factory(nullptr));
    // The refused creation is journalled too, but with no delete after it: create, delete, create
    // gives three entries.
    EXPECT_EQ((std::vector<std::string>{"fitapi_fitcc_factory(null)", "fitapi_delete_fitapi(FITAPI)",
                                        "fitapi_fitcc_factory(null)"}),
              suite_test::calls("fitapi_"));
    // Unloading comes last because factory and destroy point into the library.
    thr_drl_unload(lib);
}

TEST_F(FitapiTest, NoEntryVariantLacksOnlyTheFactory) {
    // This must precede the load, which takes the library name from the configuration.
    suite_test::use_fitapi_library("libkorvane_fitapi_noentry.so");
    suite::THR_DRL_LIBRARY* lib = thr_drl_load(cfg_get_value("fitapi_library_name").c_str());
    ASSERT_NE(nullptr, lib) << thr_drl_get_error();
    EXPECT_EQ(nullptr, thr_drl_find_function(lib, "fitapi_fitcc_factory"));
    // The loader's error text has to name the symbol it could not find.
    EXPECT_NE(std::string::npos, std::string(thr_drl_get_error()).find("fitapi_fitcc_factory"));
    EXPECT_NE(nullptr, thr_drl_find_function(lib, "fitapi_delete_fitapi"));
    thr_drl_unload(lib);
}

}  // namespace
