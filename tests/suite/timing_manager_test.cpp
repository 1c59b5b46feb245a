// The timing manager on a project on disk: the snapshot's timing.json
// written, kept by a commit, read only with the design's cookie, deleted;
// the delay calculator's read request; constraints errors posted once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "little_project.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/arch.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/testkit/suite_test.h"

namespace fs = std::filesystem;

namespace {

// The static helpers look up the design and the corner list on each call instead of caching them,
// so they still work after a test closes the project and opens it again.
class TimingManagerTest : public suite_tests::OpenLittleProjectTest {
protected:
    static KHD_DESIGN* design() { return KHD_ROOT::get()->get_design(); }
    static bool make_current(KHD_SNAPSHOT_BASE::ENUM snapshot) {
        return design()->get_database_utils().set_current_snapshot(KHD_SNAPSHOT(snapshot), false, true);
    }
    // Each snapshot has its own directory, so the snapshot that is current during a write decides
    // where the file lands: PLACED gives db/little/placed/timing.json.
    fs::path timing_json(const char* snapshot) const { return fs::path(dir()) / "db/little" / snapshot / "timing.json"; }
    // Returns what is loaded now, which a build or a read can change. Tests that index corners
    // therefore take their copy before the first build.
    static std::vector<TDB_TIMING_MODEL> part_corners() { return TDB_CORNER_MANAGER::get()->get_loaded_timing_models(); }
};

TEST_F(TimingManagerTest, DiskCopyIsKeptByACommitAndReadOnlyWithTheDesignsCookie) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    const std::vector<TDB_TIMING_MODEL> corners = part_corners();
    ASSERT_EQ(3u, corners.size());
    // Two corners only: a read must bring back exactly these.
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design({corners[2], corners[0]}, true));
    // Has to come before the write, which stores under the current snapshot.
    ASSERT_TRUE(make_current(KHD_SNAPSHOT_BASE::PLACED));
    ASSERT_TRUE(manager->write_tdb_netlist_to_disk());
    ASSERT_TRUE(fs::is_regular_file(timing_json("placed")));
    ASSERT_TRUE(design()->get_database_utils().commit_design(true));
    EXPECT_TRUE(fs::is_regular_file(timing_json("placed")));

    // Reopening drops the netlist in memory, so whatever the checks below find must have come from
    // the file.
    suite::project_close();
    open();
    EXPECT_FALSE(TDB_MANAGER::get()->has_tdb_netlist());
    ASSERT_TRUE(TDB_MANAGER::get()->read_tdb_netlist_from_disk());
    EXPECT_TRUE(TDB_MANAGER::get()->has_tdb_netlist());
    // The mode was the second argument of the build, before the project was closed, so the copy
    // has to carry it.
    EXPECT_TRUE(TDB_MANAGER::get()->is_retimer_mode());
    // Vectors compare in order, so the file must keep corners[2] ahead of corners[0], not just the
    // same set.
    EXPECT_EQ((std::vector<TDB_TIMING_MODEL>{corners[2], corners[0]}),
              TDB_CORNER_MANAGER::get()->get_loaded_timing_models());
    EXPECT_EQ(2, TDB_MANAGER::get()->get_tdb_netlist()->corner_count());

    // A changed design no longer matches the copy.
    const std::uint64_t cookie = design()->get_design_cookie();
    // Which atom comes first doesn't matter; the edit only has to change the cookie, which the
    // ASSERT_NE confirms.
    CDB_ATOM_NODE* some = *design()->get_top_partition()->get_netlist()->nodes(CDB_TRAVERSE::FLATTEN).begin();
    some->set_eplace_location(1, 1);
    ASSERT_NE(cookie, design()->get_design_cookie());
    std::vector<TDB_TIMING_MODEL> read;
    // The corners-only read checks the cookie too, not just the full netlist read.
    EXPECT_FALSE(TDB_MANAGER::read_corners_from_disk(&read));
    EXPECT_FALSE(TDB_MANAGER::get()->read_tdb_netlist_from_disk());
}

// ---- corners read for the netlist in memory ----
TEST_F(TimingManagerTest, CornersAreReadOnlyForTheNetlistInMemoryOfTheDesignOnDisk) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    const std::vector<TDB_TIMING_MODEL> corners = part_corners();
    ASSERT_EQ(corners, TDB_TIMING_MODEL::get_list_of_timing_models(DEV_PART_ENUM(suite::dev_find_part("duskar_t1")->part)));
    EXPECT_TRUE(TDB_TIMING_MODEL::get_list_of_timing_models(DEV_PART_INVALID).empty());
    ASSERT_TRUE(make_current(KHD_SNAPSHOT_BASE::PLACED));
    // Without a disk copy, or without a netlist in memory, nothing is read.
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design({corners[0]}, true));
    EXPECT_FALSE(manager->read_tdb_corners_from_disk(corners));
    ASSERT_TRUE(manager->write_tdb_netlist_to_disk());
    // Swaps the missing half: the file now exists but the netlist doesn't, the reverse of the
    // refusal above.
    manager->delete_tdb_netlist();
    EXPECT_FALSE(manager->read_tdb_corners_from_disk(corners));

    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design({corners[0]}, true));
    // Empties the loaded list so that the corners expected below can only come from the read.
    TDB_CORNER_MANAGER::get()->clear();
    // The request decides the corners, not the file or the netlist, which were both built with
    // corners[0] alone. The read replaces that corner: the count goes from 1 to 2, not 3.
    ASSERT_TRUE(manager->read_tdb_corners_from_disk({corners[1], corners[2]}));
    EXPECT_EQ((std::vector<TDB_TIMING_MODEL>{corners[1], corners[2]}), TDB_CORNER_MANAGER::get()->get_loaded_timing_models());
    EXPECT_EQ(2, manager->get_tdb_netlist()->corner_count());
    EXPECT_TRUE(manager->is_retimer_mode());
}

TEST_F(TimingManagerTest, ReadRequestReadsAMatchingCopyElseBuilds) {
    ASSERT_TRUE(make_current(KHD_SNAPSHOT_BASE::PLACED));
    {
        FITCC_TDC_UTILITY first(FITCC_ENV::READ_FROM_DISK, 3, 5, {});
        EXPECT_FALSE(first.was_read_from_disk());  // nothing on disk yet: built
        EXPECT_TRUE(TDB_MANAGER::get()->has_tdb_netlist());
        EXPECT_NE(nullptr, TDB_MANAGER::get()->get_analysis());
        // Must run while the utility is alive, since its netlist goes away at the end of the
        // scope.
        ASSERT_TRUE(TDB_MANAGER::get()->write_tdb_netlist_to_disk());
    }
    // The utility took its netlist with it.
    EXPECT_FALSE(TDB_MANAGER::get()->has_tdb_netlist());
    {
        FITCC_TDC_UTILITY again(FITCC_ENV::READ_FROM_DISK, 3, 5, {});
        EXPECT_TRUE(again.was_read_from_disk());
        // The matching file is still on disk here, so building again is due to the request kind
        // alone.
        FITCC_TDC_UTILITY rebuild(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, 3, 5, {});
        EXPECT_FALSE(rebuild.was_read_from_disk());
    }
    ASSERT_TRUE(TDB_MANAGER::delete_tdb_netlist_from_disk());
    EXPECT_FALSE(fs::exists(timing_json("placed")));
    FITCC_TDC_UTILITY gone(FITCC_ENV::READ_FROM_DISK, 3, 5, {});
    EXPECT_FALSE(gone.was_read_from_disk());
}

TEST_F(TimingManagerTest, ConstraintsErrorIsPostedOnceWithFileAndLine) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // analysis reads it. The first command is valid; "soon" stands where a number belongs on the
    // second line, hence ":2:" in the message.
    std::ofstream(fs::path(dir()) / "little.sdc") << "create_clock -name clk -period 5 [get_ports clk]\n"
                                                     "set_input_delay -clock clk soon [get_ports a]\n";
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(part_corners(), false));
    EXPECT_FALSE(manager->run_analysis());
    // The second run fails like the first but must not post again; the check compares the whole
    // message list, so a repeat would break it.
    EXPECT_FALSE(manager->run_analysis());
    // The message holds the resolved path, so symbolic links in the test directory must be
    // resolved before comparing.
    const std::string file = (fs::canonical(dir()) / "little.sdc").string();
    EXPECT_EQ(std::vector<std::string>{file + ":2: bad value \"soon\" for the delay"},
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    EXPECT_EQ(nullptr, manager->get_analysis());
}

}  // namespace
