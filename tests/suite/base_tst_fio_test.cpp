// Regression-test values, file paths and file system, the in-house output
// stream, the run's command line and project folders, process memory.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "suite/base/fio.h"
#include "suite/base/gen_run.h"
#include "suite/base/mem_info.h"
#include "suite/base/tst.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a scratch folder that is also the current directory, so relative paths in the
// tests land there. The process id in the folder's name keeps runs going on at the same time
// apart.
class BaseFileTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_dir = fs::temp_directory_path() / ("korvane_fio_" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would bring its files into this
        // test.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_old = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override {
        // The old directory comes back first, so the process does not stand in a folder that is
        // being deleted.
        fs::current_path(m_old);
        fs::remove_all(m_dir);
        WORLD_TEST::TearDown();
    }
    fs::path m_dir;
    fs::path m_old;
};

using TstTest = suite_test::WORLD_TEST;

TEST_F(TstTest, ValuesLiveBySectionAndKey) {
    EXPECT_FALSE(tst_is_regtest_mode());
    {
        // The setting holds for this block, so the mode is off again for what follows.
        suite_test::SETTINGS_SCOPE s({{"suite_regtest_mode", "on"}});
        EXPECT_TRUE(tst_is_regtest_mode());
    }
    std::string value = "untouched";
    // A failed lookup returns false and leaves the caller's string as it was, so a default put
    // there beforehand survives.
    EXPECT_FALSE(tst_get_value("General Section", "KFIT_PREP_STATUS", value));
    EXPECT_EQ("untouched", value);
    tst_set_value("General Section", "KFIT_PREP_STATUS", "ON");
    // The same key in another section is a separate value and must not overwrite the first.
    tst_set_value("Other", "KFIT_PREP_STATUS", "OFF");
    EXPECT_TRUE(tst_get_value("General Section", "KFIT_PREP_STATUS", value));
    EXPECT_EQ("ON", value);
    // The call log keeps order and repeats, and the lookup that found nothing is in it too.
    EXPECT_EQ((std::vector<std::string>{"tst_is_regtest_mode()", "tst_is_regtest_mode()",
                                        "tst_get_value(General Section, KFIT_PREP_STATUS)",
                                        "tst_set_value(General Section, KFIT_PREP_STATUS, ON)",
                                        "tst_set_value(Other, KFIT_PREP_STATUS, OFF)",
                                        "tst_get_value(General Section, KFIT_PREP_STATUS)"}),
              suite_test::calls("tst_"));
    EXPECT_EQ("OFF", suite::tst_values().at("Other").at("KFIT_PREP_STATUS"));
}

TEST_F(BaseFileTest, PathsResolveFromTheCurrentDirectory) {
    // The temporary folder may be reached through a symbolic link, while the current directory is
    // reported resolved, so the expected prefix is resolved as well.
    const std::string here = fs::canonical(m_dir).string();
    // Neither a nor c exists here, so the dots must be resolved from the text alone. An empty path
    // stays empty and does not become the current directory.
    EXPECT_EQ(here + "/a/b", fio_get_unc_full_path("a/./c/../b"));
    EXPECT_EQ("/x/y", fio_get_unc_full_path("/x//y"));
    EXPECT_EQ("", fio_get_unc_full_path(""));
    EXPECT_EQ("a/b", (FIO_PATH("a") / "b").str());
    EXPECT_EQ("b", FIO_PATH("a/b").get_filename());
    EXPECT_EQ("a", FIO_PATH("a/b").get_parent().str());
}

TEST_F(BaseFileTest, FileSystemMakesAndRemovesTrees) {
    EXPECT_FALSE(FIO_FILE_SYSTEM::mkdir("v/planned"));  // parent missing
    EXPECT_TRUE(FIO_FILE_SYSTEM::mkdir("v"));
    EXPECT_TRUE(FIO_FILE_SYSTEM::mkdir("v"));  // already there
    // Unlike mkdir, create makes the missing levels in between: v exists, routed and deep do not.
    EXPECT_TRUE(FIO_FILE_SYSTEM::create("v/routed/deep"));
    std::ofstream("v/routed/deep/onespin.tcl") << "x\n";
    EXPECT_TRUE(FIO_FILE_SYSTEM::exists("v/routed/deep/onespin.tcl"));
    FILE* f = FIO_FILE_SYSTEM::fopen("v/routed/deep/onespin.tcl", "r");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    EXPECT_EQ(nullptr, FIO_FILE_SYSTEM::fopen("v/none.txt", "r"));
    EXPECT_TRUE(FIO_FILE_SYSTEM::remove_recursively("v/routed"));
    EXPECT_FALSE(FIO_FILE_SYSTEM::exists("v/routed"));
    EXPECT_TRUE(FIO_FILE_SYSTEM::exists("v"));
    // Removing what does not exist counts as success, so callers need not test for it first.
    EXPECT_TRUE(FIO_FILE_SYSTEM::remove_recursively("v/never"));
}

TEST_F(BaseFileTest, OutputStreamReplacesFilesAndFailsOnMissingFolders) {
    {
        std::vandrel_ofstream out("log.txt");
        ASSERT_TRUE(out.is_open());
        out << "first\n";
    }
    {
        std::vandrel_ofstream out;
        // Opening with trunc drops "first" from the earlier block.
        out.open("log.txt", std::ios_base::trunc, VANDREL_SHARE_SHARED);
        out << "second\n";
        // The stream stays on log.txt, so "third" lands there and other.txt is not created.
        out.open("other.txt");  // already open: nothing happens
        out << "third\n";
    }
    // The file is read after the block has ended, when the stream's destructor has closed it and
    // its text is on disk.
    std::ifstream in(m_dir / "log.txt");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("second\nthird\n", all);
    EXPECT_FALSE(fs::exists(m_dir / "other.txt"));
    std::vandrel_ofstream bad("missing/x.txt");
    EXPECT_FALSE(bad.is_open());
    EXPECT_TRUE(bad.fail());
}

TEST_F(BaseFileTest, ProjectFolderAndRelativePaths) {
    const std::string here = fs::current_path().string();
    // A project in memory has no folder: the current directory stands in.
    suite_test::DESIGN d = suite_test::DESIGN_BUILDER("duskar_t1").lcell("top|a").build();
    EXPECT_EQ(here, gen_get_project_dir_path());
    EXPECT_EQ(here + "/output_files", gen_get_project_output_directory());
    EXPECT_EQ("sim/fv", gen_get_relative_path_if_starts_with_project_dir(here + "/sim/fv"));
    EXPECT_EQ(".", gen_get_relative_path_if_starts_with_project_dir(here));
    // The project folder has to match up to a path separator. This path begins with the same
    // characters but names a sibling folder, so it comes back unchanged.
    EXPECT_EQ(here + "x/fv", gen_get_relative_path_if_starts_with_project_dir(here + "x/fv"));
    EXPECT_EQ("/elsewhere", gen_get_relative_path_if_starts_with_project_dir("/elsewhere"));
}

TEST_F(TstTest, CommandLineIsTheProcessesUnlessSet) {
    EXPECT_NE(std::string::npos, gen_get_command_line().find("test_suite"));
    // The words are joined with single blanks. The world reset below drops them, and the real
    // command line of the process shows again.
    suite::gen_set_command_line({"korvane_fit", "--retime", "proj"});
    EXPECT_EQ("korvane_fit --retime proj", gen_get_command_line());
    suite::world_reset();
    EXPECT_NE(std::string::npos, gen_get_command_line().find("test_suite"));
}

TEST_F(TstTest, ProcessMemoryIsReported) {
    EXPECT_GT(mem_info_get_process_current_virtual_used(), 0u);
    // The peak covers the present moment too, so it cannot lie below the current use.
    EXPECT_GE(mem_info_get_process_peak_virtual_used(), mem_info_get_process_current_virtual_used());
}

}  // namespace
