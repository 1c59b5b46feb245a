// Loads libecoshell.so into the test process with dlopen (this program does
// not link it) to see what the start-up declares, as the suite's load_package
// loads it or as a process that opens it itself does, and unloads it to see
// the shut-down order.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "suite/msg/msg_post.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

class EcoshellLoadTest : public suite_test::WORLD_TEST {
protected:
    void TearDown() override {
        if (m_handle) unload();
        WORLD_TEST::TearDown();
    }

    void load() {
        m_handle = dlopen(ECOSHELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_handle) << dlerror();
    }

    // Closes the library and checks that it really left the process.
    void unload() {
        ASSERT_EQ(0, dlclose(m_handle));
        m_handle = nullptr;
        void* again = dlopen(ECOSHELL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(nullptr, again) << "libecoshell.so is still loaded";
        if (again) dlclose(again);
    }

    void* m_handle = nullptr;
};

// Journal entries that show the order of the unload.
std::vector<std::string> unload_calls() {
    std::vector<std::string> out;
    for (const auto& c : suite_test::calls())
        if (c.rfind("vtcl_", 0) == 0 || c.rfind("MEM_INITIALIZER", 0) == 0) out.push_back(c);
    return out;
}

TEST_F(EcoshellLoadTest, LoadStartsWithTheMemoryTagRegistersTheMessageIdsAndDeclaresEveryPackage) {
    ASSERT_FALSE(suite::msg_registered_type(20803).has_value());
    suite_test::TCL_SESSION tcl;
    load();
    const std::vector<std::string> calls = suite_test::calls();
    ASSERT_FALSE(calls.empty());
    // stagerun, which the library links, starts first; the library's own
    // start-up begins with its memory tag.
    EXPECT_EQ("MEM_INITIALIZER::MEM_INITIALIZER(FDRGN)", calls.front());
    const auto own = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.find("FTCL") != std::string::npos || c.find("ecoshell") != std::string::npos ||
               c.find("ftcl_") != std::string::npos;
    });
    ASSERT_NE(calls.end(), own);
    EXPECT_EQ("MEM_INITIALIZER::MEM_INITIALIZER(FTCL)", *own);
    EXPECT_EQ(0, suite::msg_registered_type(20803));
    EXPECT_EQ(0, suite::msg_registered_type(21913));  // an error no message carries
    EXPECT_EQ(2, suite::msg_registered_type(20885));
    EXPECT_EQ(1, suite::msg_registered_type(21987));
    // Nothing is registered until a package is initialised.
    EXPECT_EQ("0", tcl.eval("namespace exists ::korvane::fitter_utilities").result);
    EXPECT_EQ(TCL_OK, tcl.eval("load {} Fitter_utilities").code) << tcl.eval("set errorInfo").result;
    EXPECT_EQ(TCL_OK, tcl.eval("load {} Eco_advanced").code) << tcl.eval("set errorInfo").result;
    EXPECT_EQ(TCL_OK, tcl.eval("load {} Eco").code) << tcl.eval("set errorInfo").result;
    EXPECT_EQ("1.0", tcl.eval("package require ::korvane::fitter_utilities").result);
    EXPECT_EQ("1.0", tcl.eval("package require ::korvane::eco_advanced").result);
    EXPECT_EQ("1.0", tcl.eval("package require ::korvane::eco").result);
    EXPECT_EQ("22", tcl.eval("llength [info commands ::korvane::eco::*]").result);
    unload();
    EXPECT_FALSE(suite::msg_registered_type(20803).has_value());
}

TEST_F(EcoshellLoadTest, LoadedDynamicallyItDeclaresNothingUntilAnInitDeclaresTheOthers) {
    suite_test::TCL_SESSION tcl;
    suite::vtcl_set_dynamically_loading(true);
    load();
    suite::vtcl_set_dynamically_loading(false);
    EXPECT_EQ(TCL_ERROR, tcl.eval("load {} Eco_advanced").code);
    EXPECT_EQ(TCL_ERROR, tcl.eval("load {} Eco").code);
    // Tcl's own load of the file finds the init procedure by its name.
    ASSERT_EQ(TCL_OK, tcl.eval(std::string("load ") + ECOSHELL_LIBRARY + " Fitter_utilities").code)
        << tcl.eval("set errorInfo").result;
    EXPECT_EQ(TCL_OK, tcl.eval("load {} Eco_advanced").code) << tcl.eval("set errorInfo").result;
    EXPECT_EQ(TCL_OK, tcl.eval("load {} Eco").code) << tcl.eval("set errorInfo").result;
    EXPECT_EQ("1.0", tcl.eval("package require ::korvane::eco_advanced").result);
    EXPECT_EQ("1.0", tcl.eval("package require ::korvane::eco").result);
    // Tcl keeps its own handle of the file: ours goes, the library stays.
    ASSERT_EQ(0, dlclose(m_handle));
    m_handle = nullptr;
}

TEST_F(EcoshellLoadTest, UnloadUnderAQtHostUnregistersTheLastRowFirstAndEndsWithTheMemoryTag) {
    suite_test::TCL_SESSION tcl;
    load();
    ASSERT_EQ(TCL_OK, tcl.eval("load_package eco; load_package fitter_utilities").code)
        << tcl.eval("set errorInfo").result;
    suite::world().is_qt_host = true;
    suite_test::clear_calls();
    unload();
    EXPECT_EQ((std::vector<std::string>{
                  "vtcl_begin_package_setup(::korvane::fitter_utilities, 1.0, ecoshell, ftcl_fitter_utilities, true)",
                  "vtcl_unregister_package(::korvane::fitter_utilities, ecoshell, ftcl_fitter_utilities)",
                  "vtcl_begin_package_setup(::korvane::eco_advanced, 1.0, ecoshell, ftcl_eco_advanced, true)",
                  "vtcl_unregister_package(::korvane::eco_advanced, ecoshell, ftcl_eco_advanced)",
                  "vtcl_begin_package_setup(::korvane::eco, 1.0, ecoshell, ftcl_eco, true)",
                  "vtcl_unregister_package(::korvane::eco, ecoshell, ftcl_eco)",
                  "MEM_INITIALIZER::~MEM_INITIALIZER(FTCL)",
                  // stagerun, held by this library only, leaves with it.
                  "vtcl_begin_package_setup(::korvane::fdrgn, 1.0, stagerun, fdrgn_fdrgn, true)",
                  "vtcl_unregister_package(::korvane::fdrgn, stagerun, fdrgn_fdrgn)",
                  "vtcl_begin_package_setup(::korvane::eco_fitter, 1.0, stagerun, fdrgn_eco_fitter, true)",
                  "vtcl_unregister_package(::korvane::eco_fitter, stagerun, fdrgn_eco_fitter)",
                  "MEM_INITIALIZER::~MEM_INITIALIZER(FDRGN)",
              }),
              unload_calls());
    EXPECT_EQ("0", tcl.eval("namespace exists ::korvane::fitter_utilities").result);
    EXPECT_EQ("0", tcl.eval("namespace exists ::korvane::eco_advanced").result);
    EXPECT_EQ("0", tcl.eval("namespace exists ::korvane::eco").result);
}

TEST_F(EcoshellLoadTest, UnloadUnderAnotherHostLeavesThePackagesRegistered) {
    suite_test::TCL_SESSION tcl;
    load();
    ASSERT_EQ(TCL_OK, tcl.eval("load_package fitter_utilities").code) << tcl.eval("set errorInfo").result;
    suite_test::clear_calls();
    unload();
    EXPECT_EQ((std::vector<std::string>{"MEM_INITIALIZER::~MEM_INITIALIZER(FTCL)",
                                        "MEM_INITIALIZER::~MEM_INITIALIZER(FDRGN)"}),
              unload_calls());
    EXPECT_EQ("1.0", tcl.eval("package present ::korvane::fitter_utilities").result);
}

}  // namespace
