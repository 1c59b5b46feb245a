// The test kit's designs for the post-fit tap flow: instrumentation
// partitions, user partitions nested below the top, periphery ports.
#include <gtest/gtest.h>

#include "suite/hdb/khd.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tap_fixtures.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using DesignTapFixtures = suite_test::WORLD_TEST;

// Checks the partition and periphery fixtures by building small designs on brisa_s1 and walking
// their netlists. Forward walks go from a port to its readers, and only_reader expects a single
// local fan-out at each hop; backward walks use get_source, where FLATTEN follows a net across
// partition boundaries to its driver. With no fan-out only_reader returns null after recording the
// failure, so the caller's comparison fails too instead of dereferencing nothing.
CDB_ATOM_NODE* only_reader(const CDB_ATOM_OTERM* o) {
    EXPECT_TRUE(o->has_fanout_exactly(1, CDB_TRAVERSE::LOCAL));
    return o->get_first_fanout() ? o->get_first_fanout()->get_node() : nullptr;
}

TEST_F(DesignTapFixtures, InstrumentationPortsLeadThroughTheirPipelinesIntoCaptureLogic) {
    // With 0 the register loop below is skipped and the port must feed the capture atom directly;
    // with 3 the path is bp0, bp0_pipe0, bp0_pipe1, bp0_pipe2, bp0_capture.
    for (unsigned pipeline : {0u, 3u}) {
        SCOPED_TRACE(pipeline);
        DESIGN_BUILDER b("brisa_s1");
        // Supplies the atom top|clk~input, which the fixture is told to use as its clock.
        b.io_in("top|clk");
        suite_test::instrumentation_partition(b, {"top|lmsc", "lmsc", {"bp0", "bp1"}, pipeline, "top|clk~input"});
        DESIGN d = b.build();
        const KHD_PARTITION* part = KHD_ROOT::get()->get_design()->find_partition("lmsc");
        ASSERT_NE(nullptr, part);
        // The partition is found by its own name and the netlist by its path; both must lead to
        // the same object.
        EXPECT_EQ(d.netlist("top|lmsc"), part->get_netlist());
        EXPECT_EQ(KHD_ROOT::get()->get_design()->get_top_partition(), part->get_parent());
        const CDB_ATOM_OTERM* clock = d.oterm("top|clk~input", CDB_OPORT_O);
        for (std::uint16_t k = 0; k < 2; ++k) {
            // k is both the name suffix and the index of the box's D terminal, so bp1 is checked
            // against D index 1.
            const std::string port = "top|lmsc|bp" + std::to_string(k);
            // Outside, the port's box terminal is tied to ground.
            const CDB_ATOM_ITERM* outside = d.iterm("top|lmsc", CDB_IPORT_D, k);
            EXPECT_EQ(nullptr, outside->get_source());
            EXPECT_EQ(CDB_ATOM_TIE_GND, outside->get_tie());
            EXPECT_TRUE(d.atom(port)->is_port());
            // Inside: the port, its registers in order, the capture logic.
            const CDB_ATOM_OTERM* o = d.oterm(port, CDB_OPORT_PORTOUT);
            for (unsigned s = 0; s < pipeline; ++s) {
                CDB_ATOM_NODE* reg = only_reader(o);
                // Fatal, because o moves on by the expected name and later hops would say nothing
                // about a chain that is already wrong.
                ASSERT_EQ(d.atom(port + "_pipe" + std::to_string(s)), reg);
                EXPECT_TRUE(reg->is_ff());
                // The driver sits in the top and the register inside the partition, so the source
                // is asked for with FLATTEN.
                EXPECT_EQ(clock, d.iterm(port + "_pipe" + std::to_string(s), CDB_IPORT_CLK)->get_source(CDB_TRAVERSE::FLATTEN));
                o = d.oterm(port + "_pipe" + std::to_string(s), CDB_OPORT_Q);
            }
            EXPECT_EQ(d.atom(port + "_capture"), only_reader(o));
            EXPECT_EQ(d.atom(port + "_capture_q"), only_reader(d.oterm(port + "_capture", CDB_OPORT_COMBOUT)));
            EXPECT_EQ(clock, d.iterm(port + "_capture_q", CDB_IPORT_CLK)->get_source(CDB_TRAVERSE::FLATTEN));
        }
    }
}

TEST_F(DesignTapFixtures, NestedUserPartitionSitsTwoLevelsBelowTheTop) {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("top|clk").io_in("top|x").io_out("top|y");
    suite_test::nested_user_partition(b, {"top|u", "top|u|v", "U", "V", "top|clk~input", CDB_OPORT_O, "top|x~input",
                                          CDB_OPORT_O});
    // The fixture call does not mention top|y, so the test itself wires output index 2 of the
    // outer box to the pin.
    b.connect("top|u", CDB_OPORT_PORTOUT, 2, "top|y~output", CDB_IPORT_I);
    DESIGN d = b.build();
    const KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    const KHD_PARTITION* outer = design->find_partition("U");
    const KHD_PARTITION* inner = design->find_partition("V");
    ASSERT_NE(nullptr, outer);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(design->get_top_partition(), outer->get_parent());
    EXPECT_EQ(outer, inner->get_parent());
    // The register must live in the inner netlist, not in that of U.
    EXPECT_EQ(d.netlist("top|u|v"), d.atom("top|u|v|r")->get_parent_netlist());
    // Data, clock and output pass both levels.
    EXPECT_EQ(d.oterm("top|x~input", CDB_OPORT_O), d.iterm("top|u|v|r", CDB_IPORT_D)->get_source(CDB_TRAVERSE::FLATTEN));
    EXPECT_EQ(d.oterm("top|clk~input", CDB_OPORT_O),
              d.iterm("top|u|v|r", CDB_IPORT_CLK)->get_source(CDB_TRAVERSE::FLATTEN));
    // Traced backwards from the pin: out of U, out of V, to the register's Q.
    EXPECT_EQ(d.oterm("top|u|v|r", CDB_OPORT_Q), d.iterm("top|y~output", CDB_IPORT_I)->get_source(CDB_TRAVERSE::FLATTEN));
}

TEST_F(DesignTapFixtures, PeripheryPortsArePinsOfTheTop) {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("top|clk").io_out("top|y");
    suite_test::instrumentation_partition(b, {"top|lmsc", "lmsc", {"bp0"}, 1, "top|clk~input"});
    DESIGN d = b.build();
    // Read before the call, so that the set bit afterwards can only come from periphery_port.
    EXPECT_FALSE(d.atom("top|y")->test_bit(5));
    suite_test::periphery_port(d, "top|y");
    EXPECT_TRUE(d.atom("top|y")->test_bit(5));
    EXPECT_THROW(suite_test::periphery_port(d, "top|lmsc|bp0"), std::invalid_argument);
    // The refused call must not have marked the port before it threw.
    EXPECT_FALSE(d.atom("top|lmsc|bp0")->test_bit(5));
}

}  // namespace
