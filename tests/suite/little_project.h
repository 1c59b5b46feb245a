#pragma once
// A project on disk made from a small BLIF circuit ("little" on duskar_t1)
// in a temporary folder that the tear-down removes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "suite/hdb/khd.h"
#include "suite/io/project.h"
#include "suite/testkit/suite_test.h"

namespace suite_tests {

class LittleProjectTest : public suite_test::WORLD_TEST {
protected:
    static constexpr const char* CIRCUIT = ".model little\n.inputs a b clk\n.outputs y q\n"
                                           ".names a b n\n11 1\n"
                                           ".names n y\n0 1\n"
                                           ".latch n q re clk 0\n.end\n";

    void SetUp() override {
        WORLD_TEST::SetUp();
        m_root = std::filesystem::temp_directory_path() / ("korvane_project_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        std::ofstream(m_root / "little.blif") << CIRCUIT;
        std::string error;
        ASSERT_TRUE(suite::io::project_create(dir(), "little", "duskar_t1", (m_root / "little.blif").string(), &error))
            << error;
    }
    void TearDown() override {
        std::filesystem::remove_all(m_root);
        WORLD_TEST::TearDown();
    }
    std::string dir() const { return (m_root / "proj").string(); }

    std::filesystem::path m_root;
};

// The little project, opened for the test and closed after it.
class OpenLittleProjectTest : public LittleProjectTest {
protected:
    void SetUp() override {
        LittleProjectTest::SetUp();
        open();
    }
    void TearDown() override {
        suite::project_close();
        LittleProjectTest::TearDown();
    }
    void open() {
        std::string error;
        ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    }
};

}  // namespace suite_tests
