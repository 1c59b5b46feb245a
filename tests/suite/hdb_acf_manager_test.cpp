// The assignment manager of the open project and the revision's read lock,
// which stays within the process beside the project's writer lock.
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>

#include "little_project.h"
#include "suite/dev/arch.h"
#include "suite/hdb/acf_manager.h"
#include "suite/hdb/khd.h"
#include "suite/io/project.h"

namespace {

using AcfManagerTest = suite_tests::OpenLittleProjectTest;

// Exit code of a child process that tries to take the project's writer
// lock: 0 refused naming this process, 1 taken, 2 refused otherwise.
int other_process_takes_the_writer_lock(const std::string& dir, const std::string& revision) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        suite::io::PROJECT_INFO info;
        info.dir = dir;
        info.revision = revision;
        suite::io::PROJECT_LOCK lock;
        std::string error;
        if (lock.acquire(info, &error)) ::_exit(1);
        ::_exit(error == "project " + dir + " is in use by process " + std::to_string(parent) ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AcfManagerTest, ReadsTheProjectAssignmentUnderAReadLockThatLeavesTheWriterLockHeld) {
    ACF_MANAGER* manager = ACF_MANAGER::get_acf_manager();
    ASSERT_TRUE(manager->is_project_open());
    ACF_INPUT_PARAMS family;
    family.set_variable_type(379);
    ACF_INPUT_PARAMS absent;
    absent.set_variable_type(628);
    // Readers share the lock.
    ASSERT_TRUE(ACF_REVISION_MANAGER::read_lock(true));
    ASSERT_TRUE(ACF_REVISION_MANAGER::read_lock(false));
    EXPECT_EQ(2, ACF_REVISION_MANAGER::readers());
    std::string value;
    EXPECT_TRUE(manager->get_value(family, &value));
    EXPECT_EQ(suite::dev_find_part("duskar_t1")->family_user_name, value);
    EXPECT_FALSE(manager->get_value(absent, &value));
    ACF_REVISION_MANAGER::read_unlock();
    ACF_REVISION_MANAGER::read_unlock();
    EXPECT_EQ(0, ACF_REVISION_MANAGER::readers());

    // Taking and dropping the read lock leaves other writers shut out.
    const std::string dir = KHD_ROOT::get()->get_project_dir();
    EXPECT_EQ(0, other_process_takes_the_writer_lock(dir, KHD_ROOT::get()->get_revision()));

    // A writer of this process keeps readers that do not wait out.
    {
        const ACF_REVISION_MANAGER::WRITE_LOCK writing;
        EXPECT_FALSE(std::async(std::launch::async, [] { return ACF_REVISION_MANAGER::read_lock(false); }).get());
    }
    EXPECT_EQ(0, ACF_REVISION_MANAGER::readers());

    suite::project_close();
    EXPECT_FALSE(manager->is_project_open());
    EXPECT_FALSE(ACF_REVISION_MANAGER::read_lock(true));
    EXPECT_FALSE(manager->get_value(family, &value));
    EXPECT_EQ(0, ACF_REVISION_MANAGER::readers());
}

}  // namespace
