// The design builder: atoms placed by location name, snapshots set by name,
// the change editor's fixtures.
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using DesignBuilder = suite_test::WORLD_TEST;

// Exercises the test kit's design builder against the device, snapshot and attribute interfaces.
// Each test chains builder calls, and build() yields a design whose atoms are looked up by name
// and compared with what those interfaces report. KHD_ROOT::get() and cga_current_interface() take
// no design argument, so what a test reads through them depends on the design that is current at
// that moment.
TEST_F(DesignBuilder, PlacesByLocationName) {
    DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    ASSERT_NE(nullptr, device);
    const DYGR_PLACE_INFO* place = device->get_place_info();
    DEV_GID ff_site = DEV_ILLEGAL_GLOBAL_ID;
    // The condition also tests ff_site, so the scan ends at the first gid whose element is 643.
    // Without a match ff_site stays illegal and the assertion below ends the test.
    for (DEV_GID g = 0; g < place->get_gid_count() && ff_site == DEV_ILLEGAL_GLOBAL_ID; ++g)
        if (place->get_element(g) == 643) ff_site = g;
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, ff_site);
    const std::string name = place->get_name(ff_site);

    auto d = suite_test::DESIGN_BUILDER("duskar_t1").ff("top|r").place("top|r", name).build();
    EXPECT_EQ(ff_site, d.atom("top|r")->get_location_index());
    EXPECT_EQ(643u, d.atom("top|r")->get_location_element());
    // The whole chain sits inside the macro, so the throw may come from place() or from build().
    EXPECT_THROW(suite_test::DESIGN_BUILDER("duskar_t1").ff("r").place("r", "NOWHERE_X99").build(),
                 std::invalid_argument);
}

// A test moves its design to the snapshot a flow stage would leave current.
TEST_F(DesignBuilder, SetsTheCurrentSnapshotByName) {
    auto d = suite_test::DESIGN_BUILDER().ff("r").build();
    KHD_DATABASE_UTILS utils(KHD_ROOT::get()->get_design());
    EXPECT_EQ(KHD_SNAPSHOT_BASE::SYNTHESIZED, utils.get_current_snapshot().value());
    d.set_snapshot("routed");
    EXPECT_EQ(KHD_SNAPSHOT_BASE::ROUTED, utils.get_current_snapshot().value());
    // Names must match exactly: "routed" was accepted above, "Routed" is not.
    for (const char* bad : {"", "Routed", "_all", "live", "none"})
        EXPECT_THROW(d.set_snapshot(bad), std::invalid_argument) << bad;
    // A refused name leaves the snapshot where the last accepted call put it.
    EXPECT_EQ(KHD_SNAPSHOT_BASE::ROUTED, utils.get_current_snapshot().value());
    auto other = suite_test::DESIGN_BUILDER().ff("s").build();
    // Building a second design takes the snapshot away from the first handle, so d may no longer
    // move it.
    EXPECT_THROW(d.set_snapshot("placed"), std::invalid_argument);
}

// The change editor's fixtures: what the readers of the bypass mark and of
// unplaced interconnect registers take them for.
TEST_F(DesignBuilder, BypassRegistersAndRegisterChainsAreWhatTheirReadersExpect) {
    auto d = suite_test::DESIGN_BUILDER("brisa_s1")
                 .io_in("clk")
                 .bypass_ff("f")
                 .velp_chain({"r1", "r2"}, "clk~input", CDB_OPORT_O)
                 .build();
    const CDB_ATOM_NODE* f = d.atom("f");
    EXPECT_EQ(std::optional<std::int64_t>(1), cga_current_interface()->get(f->get_id(), CGA_KIND::BOOL, CGA_BOOL_BYPASS));
    std::vector<std::uint32_t> inputs;
    for (const CDB_ATOM_ITERM* t : f->citerms()) inputs.push_back(t->get_port_type());
    // The vectors compare in order, so D must come before CLK and no further input may exist.
    EXPECT_EQ((std::vector<std::uint32_t>{CDB_IPORT_D, CDB_IPORT_CLK}), inputs);
    for (const char* r : {"r1", "r2"}) {
        EXPECT_TRUE(cdb_is_unplaced_velp(d.atom(r))) << r;
        EXPECT_TRUE(d.iterm(r, CDB_IPORT_CLK)->is_global()) << r;
    }
    // The chain follows the order of the name list: r1 drives r2 directly.
    EXPECT_EQ(d.atom("r1"), d.iterm("r2", CDB_IPORT_D)->get_source()->get_node());
}

}  // namespace
