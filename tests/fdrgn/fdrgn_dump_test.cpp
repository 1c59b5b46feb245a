// Netlist dumps of the stage driver: which files each switch gives, the
// process-wide JSON switch, and a JSON file that cannot be written.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a temporary working directory with an empty output_files folder, so the
// relative paths from base() resolve there and files of one test can't satisfy the checks of
// another.
class FDRGN_DUMP : public fdrgn_test::RUN_TEST {
protected:
    void SetUp() override {
        fdrgn_test::RUN_TEST::SetUp();
        m_cwd = std::make_unique<fdrgn_test::SCOPED_TEMP_CWD>();
        fs::create_directory("output_files");
    }
    // Reverse of SetUp: the base class finishes while the temporary directory is still in place,
    // and only then is it given up.
    void TearDown() override {
        fdrgn_test::RUN_TEST::TearDown();
        m_cwd.reset();
    }
    // The facade's output base of the test kit's in-memory project.
    static std::string base(const std::string& name) { return "output_files/builder." + name; }

    std::unique_ptr<fdrgn_test::SCOPED_TEMP_CWD> m_cwd;
};

TEST_F(FDRGN_DUMP, JsonSwitchDumpsWhateverTheStepSettingSays) {
    // Set before the first dump, since the process keeps the value it reads then; no step setting
    // is turned on here.
    suite_test::SETTINGS_SCOPE s({{"debug_dump_netlist_to_json", "on"}});
    open_run();
    fdrgn_test::load_bundle();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    EXPECT_TRUE(fdrgn_place());
    for (const char* name : {"pre_fit_netlist", "post_fit_prep"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(base(name)));
        EXPECT_FALSE(fs::exists(base(name) + ".atm"));
        const nlohmann::json dump = nlohmann::json::parse(fdrgn_test::read_file(base(name) + ".json"));
        std::size_t atoms = 0;
        // Counted after both steps, so the pre-fit comparison also relies on placement leaving the
        // number of atoms unchanged. FLATTEN takes in atoms below the top level.
        for (CDB_ATOM_NODE* atom : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN)) {
            (void)atom;
            ++atoms;
        }
        EXPECT_EQ(atoms, dump.at("atoms").size());
    }
}

TEST_F(FDRGN_DUMP, StepSettingOrEmptySettingNameGivesTextAndAtmFiles) {
    suite_test::SETTINGS_SCOPE s({{"fitcc_dump_pre_fit_netlist", "on"}});
    open_run();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    EXPECT_TRUE(fs::exists(base("pre_fit_netlist")));
    EXPECT_TRUE(fs::exists(base("pre_fit_netlist.atm")));
    EXPECT_FALSE(fs::exists(base("pre_fit_netlist.json")));
    EXPECT_EQ(
        1u,
        suite_test::calls("CUT_ATOM_DUMPER::dump_current_atom_netlist(" + base("pre_fit_netlist") + ", true)").size());

    // With an empty setting name there is no switch to turn on, so the dump is made
    // unconditionally.
    FDRGN_EXPERT::get().dump_netlist("", "always");
    EXPECT_TRUE(fs::exists(base("always")));
    EXPECT_TRUE(fs::exists(base("always.atm")));
}

TEST_F(FDRGN_DUMP, JsonSwitchIsReadOncePerProcess) {
    open_run();
    // This call writes nothing, as its setting is off, but it makes the process read the JSON
    // switch while that is still off. If the second call read it again, builder.second.json would
    // appear.
    FDRGN_EXPERT::get().dump_netlist("fitcc_dump_never", "first");
    suite_test::SETTINGS_SCOPE s({{"debug_dump_netlist_to_json", "on"}});
    FDRGN_EXPERT::get().dump_netlist("fitcc_dump_never", "second");
    EXPECT_TRUE(fs::is_empty("output_files"));
}

TEST_F(FDRGN_DUMP, JsonFileThatCannotBeOpenedIsReported) {
    open_run();
    EXPECT_FALSE(write_netlist_json(m_design.top(), "no_such_folder/x.json"));
    // The call passes a relative path, but the message gives it in full, with the working
    // directory in front.
    const std::string expected = "Cannot open " + m_cwd->dir() + "/no_such_folder/x.json to write the netlist as JSON";
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug(expected));
    // A plain name in the existing directory succeeds, so the failure above comes from the absent
    // folder, which the writer does not create.
    EXPECT_TRUE(write_netlist_json(m_design.top(), "x.json"));
    EXPECT_TRUE(nlohmann::json::accept(fdrgn_test::read_file("x.json")));
}

}  // namespace
