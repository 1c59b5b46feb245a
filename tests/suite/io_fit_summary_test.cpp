// The fit summary over a small project on disk: atoms by kind, the places in
// use (two atoms in one block, one on a routing element, which takes no
// site), the worst slacks of its clock per corner, the text without an
// analysis, and the file written whole in output_files/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "little_project.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_summary.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace fs = std::filesystem;

namespace {

// The tests find the little project already open: they reach its design through KHD_ROOT and its
// device through DMGR_UTILITY without opening anything, and dir() is the project's folder. The
// helpers are static and keep no state, so each call looks at the design as it stands.
class FitSummaryTest : public suite_tests::OpenLittleProjectTest {
protected:
    // A linear search by full hierarchical name over the flattened netlist. A missing name adds a
    // failure and returns null, and the callers use the result at once, so pass only names the
    // little project has.
    static CDB_ATOM_NODE* atom(const std::string& name) {
        for (CDB_ATOM_NODE* a : KHD_ROOT::get()->get_design()->get_top_partition()->get_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (a->get_string_hpath() == name) return a;
        ADD_FAILURE() << "no atom " << name;
        return nullptr;
    }
    // The first block with two sites or more.
    static DEV_GID two_site_block() {
        const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        // Gids run from 0 to the count, and not each one need be a block, so is_block is asked
        // before the site count.
        for (DEV_GID g = 0; g < place->get_gid_count(); ++g)
            if (place->is_block(g) && place->get_sub_count(g) >= 2) return g;
        // The failure already marks the test; gid 0 only gives the function a value to return.
        ADD_FAILURE() << "no block with two sites";
        return 0;
    }
    // getline drops the line ends and yields no empty last row when the text ends in one, so the
    // size is the number of rows.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

TEST_F(FitSummaryTest, PlacesInUseAndTheClocksWorstSlackPerCorner) {
    const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    const DEV_GID block = two_site_block();
    const int x = place->get_x(block), y = place->get_y(block);
    // Both atoms go to the same x and y, on sites 0 and 1, so the summary must count one block but
    // two sites.
    atom("n")->set_location(place->get_site_gid(x, y, 0), 0);
    atom("q~reg")->set_location(place->get_site_gid(x, y, 1), 0);
    // A routing gid (bit 31): an interconnect register's place, no site.
    atom("y~lut")->set_location(0x80000000u | 7u, 0);
    // The totals are asked of the device, so the expected rows fit a device of another size; the
    // used counts 1 and 2 are written by hand.
    std::uint32_t blocks = 0, sites = 0;
    suite::fit_summary_device_places(*place, &blocks, &sites);

    // The unnamed stream is closed at the end of the statement, so the constraints are on disk
    // before the timing netlist is built.
    std::ofstream(fs::path(dir()) / "little.sdc") << "create_clock -name clk -period 4.0 [get_ports clk]\n"
                                                     "set_input_delay -clock clk 0.5 [get_ports {a b}]\n";
    const std::vector<TDB_TIMING_MODEL> corners = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
    // With no corner the loop at the end would check nothing and still pass.
    ASSERT_FALSE(corners.empty());
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(corners, false));
    ASSERT_TRUE(TDB_MANAGER::get()->run_analysis());
    const suite::FIT_SUMMARY_TIMING timing = suite::fit_summary_timing();

    const std::vector<std::string> text = lines(suite::fit_summary_text("Successful", 0, timing));
    std::size_t atoms = 0;
    const std::map<std::string, int> kinds =
        suite::fit_summary_atoms_by_kind(*KHD_ROOT::get()->get_design(), &atoms);
    std::vector<std::string> expected = {"Project: little, revision little", "Status: Successful", "Errors: 0",
                                         "Part: duskar_t1", "Design: little", "Atoms: " + std::to_string(atoms)};
    // The map iterates in key order, so the kind rows are expected sorted by kind.
    for (const auto& [kind, n] : kinds) expected.push_back("    " + kind + ": " + std::to_string(n));
    expected.push_back("Blocks used: 1 of " + std::to_string(blocks));
    expected.push_back("Sites used: 2 of " + std::to_string(sites));
    // The design holds no DSP atom.
    std::size_t dsp_blocks = 0;
    for (DEV_GID g : place->gids(DEV_ELEMENT_DSP)) dsp_blocks += place->is_block(g) ? 1 : 0;
    // A total above zero keeps the DSP row from being a bare "0 of 0".
    ASSERT_GT(dsp_blocks, 0u);
    expected.push_back("DSP blocks used: 0 of " + std::to_string(dsp_blocks));
    expected.push_back("Timing: worst slack per clock and corner (ns)");
    // The one clock gives one row per corner after the fixed rows. This must be fatal, since the
    // code below indexes rows up to that sum.
    ASSERT_EQ(expected.size() + corners.size(), text.size()) << suite::fit_summary_text("Successful", 0, timing);
    EXPECT_EQ(expected, std::vector<std::string>(text.begin(), text.begin() + static_cast<long>(expected.size())));
    // The inputs' paths into the register are constrained: a slack at every corner.
    for (std::size_t c = 0; c < corners.size(); ++c) {
        const std::string& row = text[expected.size() + c];
        // The slacks are computed, so only their form is checked: an optional minus and three
        // decimals, as in "-0.125", with nothing before or after the row.
        EXPECT_TRUE(std::regex_match(row, std::regex("    Clock clk, " + corners[c].get_debug_string() +
                                                     ": setup -?[0-9]+\\.[0-9]{3}, hold -?[0-9]+\\.[0-9]{3}")))
            << row;
    }
}

TEST_F(FitSummaryTest, WithoutAnAnalysisTimingIsNotAnalysedAndTheFileIsWrittenWhole) {
    // This test builds no timing netlist and runs no analysis before asking.
    const suite::FIT_SUMMARY_TIMING timing = suite::fit_summary_timing();
    EXPECT_FALSE(timing.analysed);
    const std::string text = suite::fit_summary_text("Failed (fdrgn_place)", 2, timing);
    const std::vector<std::string> got = lines(text);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ("Status: Failed (fdrgn_place)", got[1]);
    EXPECT_EQ("Errors: 2", got[2]);
    // The timing row is the last one: no clock rows follow it.
    EXPECT_EQ("Timing: not analysed", got.back());
    // Unplaced atoms take no place.
    std::uint32_t blocks = 0, sites = 0;
    suite::fit_summary_device_places(*DMGR_UTILITY::get_current_device()->get_place_info(), &blocks, &sites);
    // The row is searched for, because its position depends on how many kinds of atom are listed
    // above it.
    EXPECT_NE(std::find(got.begin(), got.end(), "Sites used: 0 of " + std::to_string(sites)), got.end()) << text;

    std::string error;
    ASSERT_TRUE(suite::fit_summary_write(text, &error)) << error;
    const fs::path out = fs::path(dir()) / "output_files";
    // Binary mode keeps the line ends as they are on disk, so the comparison is byte for byte.
    std::ifstream in(out / "little.fit.summary", std::ios::binary);
    EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {}));
    // Nothing but the summary is left in the folder.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(out), fs::directory_iterator()));
}

}  // namespace
