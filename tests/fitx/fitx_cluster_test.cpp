// Automatic placement (fitx_place_unplaced_auto): the clustering passes,
// cluster placement and the first-fit placer on small designs of duskar_t1.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut_ram.h"
#include "suite/legal/lsite.h"
#include "tests/fitx/fitx_place_fixture.h"

namespace {

using fitx_test::FitxPlaceTest;
using suite_test::TCL_RESULT;

std::string name(const std::string& stem, int k) { return "top|" + stem + std::to_string(k); }

class FitxClusterTest : public FitxPlaceTest {
protected:
    static const DEV_DEVICE_DATA& data() { return DMGR_UTILITY::get_current_device()->data(); }
    // Free LAB-kind blocks of an implementation, in gid order.
    static std::vector<DEV_GID> blocks(DEV_ELEMENT_ENUM kind, DEV_PHYS_IMPL_ENUM impl) {
        std::vector<DEV_GID> out;
        for (DEV_GID gid : place()->gids(kind))
            if (place()->get_location_object(gid).get_phys_impl() == impl) out.push_back(gid);
        return out;
    }
    static int count_blocks(DEV_ELEMENT_ENUM kind, DEV_PHYS_IMPL_ENUM impl) {
        DMGR_UTILITY::create_device("duskar_t1");
        return static_cast<int>(blocks(kind, impl).size());
    }
    const CDB_ATOM_NODE* atom(const std::string& n) const { return design->atom(n); }
    bool placed(const std::string& n) const { return atom(n)->get_location_element() != 0; }
    DEV_GID block_of(const std::string& n) const { return place()->get_block_gid(atom(n)->get_location_index()); }
    int sub_of(const std::string& n) const { return place()->get_sub(atom(n)->get_location_index()); }
    // Every non-port atom placed on a compatible site, no site twice; the
    // problems found, "" when none.
    std::string check_placement() const {
        std::string problems;
        std::set<DEV_GID> sites;
        for (const CDB_ATOM_NODE* a : design->top()->cnodes(CDB_TRAVERSE::FLATTEN)) {
            if (a->is_port()) continue;
            const DEV_GID gid = a->get_location_index();
            if (a->get_location_element() == 0) {
                problems += a->get_string_hpath() + " unplaced; ";
            } else if (!suite::site_holds(data(), gid, a->get_kind(), a->get_mode())) {
                problems += a->get_string_hpath() + " on " + place()->get_name(gid) + "; ";
            } else if (!sites.insert(gid).second) {
                problems += place()->get_name(gid) + " twice; ";
            }
        }
        return problems;
    }
    bool debug_line(const std::string& text) const {
        const std::vector<std::string> lines = suite_test::debug_lines("FITX");
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// Pass 1 follows the atom-to-cluster interface: sub-locations as listed, one
// block per cluster. An atom its listed place refuses leaves the pass for the
// LAB pass; the rest is legal and placed once.
TEST_F(FitxClusterTest, AtomToClusterClustersKeepTheirSubLocations) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    builder.lcell("top|a").ff("top|r").lcell("top|b").ff("top|q").lcell("top|c").ff("top|s");
    builder.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D);
    builder.a2c_cluster({{"top|b", 3}, {"top|a", 0}, {"top|r", 1}});
    builder.a2c_cluster({{"top|q", 0}});  // a register cannot take a LUT position
    start(&builder);

    const TCL_RESULT r = eval("fitx_place_unplaced_auto");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", check_placement());
    EXPECT_EQ(0, sub_of("top|a"));
    EXPECT_EQ(1, sub_of("top|r"));
    EXPECT_EQ(3, sub_of("top|b"));
    EXPECT_EQ(block_of("top|a"), block_of("top|r"));
    EXPECT_EQ(block_of("top|a"), block_of("top|b"));
    EXPECT_EQ(DEV_PHYS_IMPL_LAB, place()->get_location_object(block_of("top|a")).get_phys_impl());
    EXPECT_TRUE(debug_line("FITX::cluster_nodes: top|q (" + std::to_string(atom("top|q")->get_id()) +
                           ") fits no cluster alone; left for later passes"));
    EXPECT_EQ(DEV_ELEMENT_FF, atom("top|q")->get_location_element());
}

// Passes 3 and 4 in name order: LUT-RAM slices open a group each, then take
// offset 3; RAM slices fill a block up to its capacity for their address
// width; a slice wider than the table and one with byte enables stay alone.
TEST_F(FitxClusterTest, LutRamGroupsAndRamCapacityFollowNameOrder) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    for (int k = 10; k >= 0; --k) builder.lutram(name("m", k));
    for (int k = 0; k < 21; ++k) builder.ram_slice(name("r", 10 + k), {10, 0, static_cast<unsigned>(k)});
    builder.ram_slice("top|wide", {12, 0, 0});
    builder.ram_slice("top|bytes", {9, 2, 0});
    start(&builder);

    const TCL_RESULT r = eval("fitx_place_unplaced_auto");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", check_placement());
    const DEV_GID mlab = blocks(DEV_ELEMENT_LAB, DEV_PHYS_IMPL_MLAB).at(0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(mlab, block_of(name("m", k))) << k;
        EXPECT_EQ(6 * k, sub_of(name("m", k))) << k;
    }
    EXPECT_EQ(mlab, block_of("top|m10"));
    EXPECT_EQ(3, sub_of("top|m10"));

    // Names r10 .. r30 sort after "top|wide" and "top|bytes" only by length.
    const std::vector<DEV_GID> rams = place()->gids(DEV_ELEMENT_RAM_BLOCK);
    ASSERT_LE(3u, rams.size());
    std::map<DEV_GID, std::vector<int>> subs;
    for (int k = 0; k < 21; ++k) subs[block_of(name("r", 10 + k))].push_back(sub_of(name("r", 10 + k)));
    ASSERT_EQ(2u, subs.size());
    EXPECT_EQ(20u, subs.begin()->second.size());
    for (int k = 0; k < 20; ++k) EXPECT_EQ(k, sub_of(name("r", 10 + k)));
    EXPECT_EQ(0, sub_of("top|r30"));
    EXPECT_EQ(20u, CUT_RAM_UTIL::get_data_width_mode(atom("top|r10"), CDB_RAM_PORT_A));
    EXPECT_EQ(0u, CUT_RAM_UTIL::get_data_width_mode(atom("top|wide"), CDB_RAM_PORT_B));
    EXPECT_EQ(0, sub_of("top|wide"));
    EXPECT_EQ(0, sub_of("top|bytes"));
    std::set<DEV_GID> distinct{block_of("top|wide"), block_of("top|bytes"), block_of("top|r10"), block_of("top|r30")};
    EXPECT_EQ(4u, distinct.size());
}

// Smaller regions choose first: with exactly as many LAB clusters as LAB
// blocks, the cluster confined to one tile still gets that tile's block.
// MLAB blocks are never used by the LAB pass, and one cluster more than the
// device holds fails naming it, with nothing of that pass placed.
TEST_F(FitxClusterTest, RegionsChooseFirstAndAFullDeviceFails) {
    const int labs = count_blocks(DEV_ELEMENT_LAB, DEV_PHYS_IMPL_LAB);
    ASSERT_LT(2, labs);
    for (int extra : {0, 6}) {
        SCOPED_TRACE(extra);
        TearDown();
        SetUp();
        DMGR_UTILITY::create_device("duskar_t1");
        const std::vector<DEV_GID> lab_blocks = blocks(DEV_ELEMENT_LAB, DEV_PHYS_IMPL_LAB);
        // A one-tile box: "X<x>Y<y>" alone would name the block itself.
        auto tile_of = [](DEV_GID gid) {
            const std::string xy = "X" + std::to_string(place()->get_x(gid)) + "Y" + std::to_string(place()->get_y(gid));
            return xy + xy;
        };
        const DEV_GID last = lab_blocks.back();
        const std::string tile = tile_of(last);
        suite_test::DESIGN_BUILDER builder("duskar_t1");
        builder.lcell("top|east").region("top|east", tile);
        // Placed by the first pass, away from the east tile.
        builder.lcell("top|held").a2c_cluster({{"top|held", 0}}).region("top|held", tile_of(lab_blocks.front()));
        const int free_cells = 6 * (labs - 2) + 5 + extra;
        for (int k = 0; k < free_cells; ++k) builder.lcell(name("n", k));
        start(&builder);

        const TCL_RESULT r = eval("fitx_place_unplaced_auto");
        if (extra == 0) {
            ASSERT_EQ(TCL_OK, r.code) << r.result;
            EXPECT_EQ("", check_placement());
            EXPECT_EQ(last, block_of("top|east"));
            for (int k = 0; k < free_cells; ++k)
                EXPECT_EQ(DEV_PHYS_IMPL_LAB, place()->get_location_object(block_of(name("n", k))).get_phys_impl());
        } else {
            EXPECT_EQ(TCL_ERROR, r.code);
            EXPECT_NE(std::string::npos, r.result.find("Error: no free LAB location of an allowed implementation "
                                                       "inside its region for the cluster of top|"))
                << r.result;
            EXPECT_TRUE(placed("top|held"));  // an earlier pass stays
            EXPECT_FALSE(placed("top|east"));
            for (int k = 0; k < free_cells; ++k) EXPECT_FALSE(placed(name("n", k))) << k;
            EXPECT_EQ(TCL_OK, eval("fitx_place_atom -atom top|east -location " + place()->get_name(last)).code);
        }
    }
}

// Atoms of disjoint regions never share a cluster, also when the
// atom-to-cluster interface lists them together; each stays in its region.
TEST_F(FitxClusterTest, DisjointRegionsMakeSeparateClusters) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    builder.lcell("top|w0").lcell("top|w1").lcell("top|e0").lcell("top|free").lcell("top|aw").lcell("top|ae");
    builder.region("top|w0", "X0Y0X3Y5").region("top|w1", "X0Y0X3Y5").region("top|e0", "X4Y0X7Y5");
    builder.region("top|aw", "X0Y0X3Y5").region("top|ae", "X4Y0X7Y5").a2c_cluster({{"top|aw", 0}, {"top|ae", 3}});
    start(&builder);
    const TCL_RESULT r = eval("fitx_place_unplaced_auto");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", check_placement());
    for (const char* west : {"top|w0", "top|w1", "top|aw"}) EXPECT_GE(3, place()->get_x(block_of(west))) << west;
    for (const char* east : {"top|e0", "top|ae"}) EXPECT_LE(4, place()->get_x(block_of(east))) << east;
}

// A virtual I/O register is left to the singleton pass, which takes the LAB
// block nearest the ring around the centre (the first of equals) at a
// register position; MACs go to DSP blocks; the first-fit placer takes the rest and reports what it cannot
// place, keeping what it placed.
TEST_F(FitxClusterTest, RingPickDspAndFirstFitLeftovers) {
    DMGR_UTILITY::create_device("duskar_t1");
    const int plls = static_cast<int>(place()->gids(DEV_ELEMENT_IOPLL).size());
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    builder.ff("top|vio").mac("top|mul", 1, {{408, 4}}).ff("top|blocker");
    for (int k = 0; k < plls; ++k) builder.atom(CDB_ATOM_KIND::IO_PLL, name("pll", k));
    start(&builder);
    design->atom("top|vio")->set_bit(CDB_ATOM_BITS_VIRTUAL_IO);
    // Planning placed every PLL; another atom takes the first one's site by
    // hand, so the first-fit placer finds that kind full.
    const DEV_GID pll_site = atom("top|pll0")->get_location_index();
    ASSERT_EQ(DEV_ELEMENT_IOPLL, atom("top|pll0")->get_location_element());
    design->atom("top|pll0")->clear_location();
    ASSERT_EQ(TCL_OK, eval("fitx_place_atom -atom top|blocker -dev_element iopll -gid " + std::to_string(pll_site)).code);

    const TCL_RESULT r = eval("fitx_place_unplaced_auto");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: 1 atoms were left unplaced, their first compatible location kind being full: top|pll0", r.result);
    EXPECT_FALSE(placed("top|pll0"));
    EXPECT_EQ(DEV_ELEMENT_MAC, atom("top|mul")->get_location_element());

    const int w = place()->get_nx(), h = place()->get_ny();
    const int cx = w / 2, cy = h / 2, radius = std::min(w, h) / 2;
    DEV_GID best = DEV_ILLEGAL_GLOBAL_ID;
    double best_value = 1e6;
    for (DEV_GID gid : blocks(DEV_ELEMENT_LAB, DEV_PHYS_IMPL_LAB)) {
        const double dx = place()->get_x(gid) - cx, dy = place()->get_y(gid) - cy;
        const double value = std::abs(radius - std::sqrt(dx * dx + dy * dy));
        if (value < best_value) best_value = value, best = gid;
    }
    EXPECT_EQ(best, block_of("top|vio"));
    EXPECT_EQ(1, sub_of("top|vio"));
}

// An atom no location kind can take stops the first-fit placer with a reason.
TEST_F(FitxClusterTest, AtomWithoutLocationKindIsAnError) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    builder.atom(CDB_ATOM_KIND::XCVR_PLL, "top|xcvr");
    start(&builder);
    const TCL_RESULT r = eval("fitx_place_unplaced_auto");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: no location kind of the device can take top|xcvr (" +
                  std::to_string(atom("top|xcvr")->get_id()) + ")",
              r.result);
}

}  // namespace
