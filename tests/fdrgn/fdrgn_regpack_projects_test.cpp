// Register packing in the post-plan step of projects made from circuits, as
// korvane_fit runs it once the fitter utility set-up installs the op interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_register_packer_op_interface.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/hdb/khd.h"
#include "suite/io/project.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

// Runs the flow on real project files instead of a built design. Each test writes or finds a
// circuit, calls open and then run_to_post_plan; close undoes both and may be called more than
// once.
class REGPACK_PROJECT_TEST : public suite_test::WORLD_TEST {
protected:
    void TearDown() override {
        close();
        suite_test::WORLD_TEST::TearDown();
    }
    // A project from the circuit, opened.
    void open(const std::string& blif, const std::string& part, const std::string& location_assignment = "") {
        // The part is in the directory name so that one circuit can be opened on two parts: ctrl
        // gives ctrl_duskar_m1 and ctrl_corvel_s1.
        const std::string dir = m_tmp.dir() + "/" + std::filesystem::path(blif).stem().string() + "_" + part;
        std::string error;
        ASSERT_TRUE(suite::io::project_create(dir, "proj", part, blif, &error)) << error;
        // The assignment is appended to the settings file after the project is created and before
        // it is opened, so that opening reads it.
        if (!location_assignment.empty())
            for (const auto& f : std::filesystem::directory_iterator(dir))
                if (f.path().extension() == ".kqsf") std::ofstream(f.path(), std::ios::app) << location_assignment;
        ASSERT_TRUE(suite::project_open(dir, "", &error)) << error;
        m_cmp = std::make_unique<CMP_FACADE>();
    }
    // The flow up to the post-plan step with the op interface installed;
    // the text of the packing message ("" when none was posted).
    std::string run_to_post_plan() {
        // Messages from earlier runs in the same test stay in the list, so the search below starts
        // at the count taken here. Without it the second benchmark circuit would find the first
        // one's message.
        const std::size_t before = suite_test::messages().size();
        // These steps use EXPECT because fatal assertions cannot be used in a function that
        // returns a value; a failed step is reported and the flow goes on.
        EXPECT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
        fdrgn_test::load_bundle();
        m_interface = new FDRGN_REGISTER_PACKER_OP_INTERFACE();
        FSAC_FF_REGISTER_PACKER_OP::set_op_interface(m_interface);
        EXPECT_TRUE(fdrgn_load_user_constraints(true));
        EXPECT_TRUE(fdrgn_process_design_without_device());
        EXPECT_TRUE(fdrgn_post_plan_ops(true));
        std::string text;
        const auto posted = suite_test::messages();
        for (std::size_t i = before; i < posted.size(); ++i)
            if (const auto& m = posted[i]; m.text.rfind("Register packing:", 0) == 0) {
                EXPECT_TRUE(text.empty()) << "second packing message: " << m.text;
                text = m.text;
                // Replaced just when a packing message is found, so after a run without one m_subs
                // still holds the previous run's lines.
                m_subs.clear();
                for (const auto& s : m.subs) m_subs.push_back(s.text);
            }
        return text;
    }
    // The interface is uninstalled before it is deleted, since the op treats a deleted but
    // installed one as an internal error. Pointers are cleared afterwards, which lets TearDown
    // repeat the call after a test has closed by itself.
    void close() {
        fdrgn_shutdown_fitter();
        FSAC_FF_REGISTER_PACKER_OP::set_op_interface(nullptr);
        delete m_interface;
        m_interface = nullptr;
        m_cmp.reset();
        suite::project_close();
    }

    // Declared first and therefore destroyed last, after the members that may depend on the
    // directory.
    fdrgn_test::SCOPED_TEMP_CWD m_tmp;
    std::unique_ptr<CMP_FACADE> m_cmp;
    FDRGN_REGISTER_PACKER_OP_INTERFACE* m_interface = nullptr;
    std::vector<std::string> m_subs;
};

// All three latches sit at a pin: ra and rb are fed by inputs a and b, and y drives the output.
// The user pass packs ra, "1/1", and the opportunistic pass the other two, "2/2", which adds up to
// the 3 in the message.
TEST_F(REGPACK_PROJECT_TEST, RegisteredIoCircuitPacksEachRegister) {
    std::ofstream(m_tmp.dir() + "/regio.blif") << ".model regio\n.inputs a b clk\n.outputs y\n"
                                                  ".latch a ra re clk 0\n.latch b rb re clk 0\n"
                                                  ".names ra rb n\n11 1\n"
                                                  ".latch n y re clk 0\n.end\n";
    // ra goes to an input register site by assignment: the user pass packs it.
    DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_s1");
    DYGR_PLACE_INFO* place = device->get_place_info();
    // The site is looked up on the device rather than written down, so the test holds wherever the
    // part has its input registers. A site at x 3, y 0, sub 2 would become X3Y0N2.
    const DEV_GID site = place->gids(DEV_ELEMENT_IO_IREG).front();
    const std::string assignment = "set_location_assignment X" + std::to_string(place->get_x(site)) + "Y" +
                                   std::to_string(place->get_y(site)) + "N" + std::to_string(place->get_sub(site)) +
                                   " -to ra\n";
    open(m_tmp.dir() + "/regio.blif", "duskar_s1", assignment);
    suite_test::clear_calls();

    EXPECT_EQ("Register packing: 3 candidate register(s); packed 3 into I/O, 0 into RAM and 0 into DSP blocks",
              run_to_post_plan());
    EXPECT_EQ(3u, m_subs.size());
    EXPECT_EQ(1, fdrgn_test::count(suite_test::calls(),
                                   "FSAC_FF_REGISTER_PACKER_OP::pack_registers_due_to_location_assignments() -> 1/1"));
    EXPECT_EQ(1, fdrgn_test::count(suite_test::calls(),
                                   "FSAC_FF_REGISTER_PACKER_OP::pack_registers_opportunistically() -> 2/2"));
}

TEST_F(REGPACK_PROJECT_TEST, RegpackOffPostsNoCount) {
    std::ofstream(m_tmp.dir() + "/regio.blif") << ".model regio\n.inputs a clk\n.outputs y\n"
                                                  ".latch a y re clk 0\n.end\n";
    suite_test::SETTINGS_SCOPE off({{"fdrgn_enable_regpack", "off"}});
    open(m_tmp.dir() + "/regio.blif", "duskar_s1");
    // The latch lies between an input and an output pin, so it would be a candidate. An empty text
    // means no message at all, unlike the "packed 0" message the benchmark circuits must post.
    EXPECT_EQ("", run_to_post_plan());
}

TEST_F(REGPACK_PROJECT_TEST, BenchmarkCircuitsPackNothing) {
    // An unset directory stays an empty string; adding the suffix regardless would turn it into
    // "/epfl" at the file system root.
    const std::string epfl = suite_test::benchmarks_dir().empty() ? "" : suite_test::benchmarks_dir() + "/epfl";
    if (epfl.empty() || !std::filesystem::is_directory(epfl)) GTEST_SKIP() << "benchmark circuits not found; skipped";
    struct ROW {
        const char* circuit;
        const char* part;
    };
    for (const ROW& row : {ROW{"adder", "duskar_m1"}, ROW{"dec", "duskar_m1"}, ROW{"i2c", "duskar_m1"},
                           ROW{"ctrl", "duskar_m1"}, ROW{"ctrl", "corvel_s1"}}) {
        open(epfl + "/" + row.circuit + ".blif", row.part);
        const std::string text = run_to_post_plan();
        // Checks the packed counts and leaves the number of candidates open. Because a missing
        // message gives an empty text, this also fails when nothing was posted.
        EXPECT_NE(std::string::npos, text.find("packed 0 into I/O, 0 into RAM and 0 into DSP blocks"))
            << row.circuit << " on " << row.part << ": " << text;
        // Each round needs the previous project and fitter shut down before the next open;
        // TearDown's own close then finds nothing left to delete.
        close();
    }
}

}  // namespace
