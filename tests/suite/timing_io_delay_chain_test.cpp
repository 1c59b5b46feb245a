// The delay chains of I/O pads in the timing netlist: a pad's setting adds
// its chain steps, per corner and pad orientation, to the connection its
// chain sits on, and to no other.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_build.h"

namespace {

using suite_test::DESIGN_BUILDER;
using IoDelayChainTest = suite_test::WORLD_TEST;

// Delay of the edge src -> dst at every corner.
std::vector<int> delays(const TDB_BUILT_NETLIST& built, const CDB_ATOM_OTERM* src, const CDB_ATOM_ITERM* dst) {
    const TDB_NETLIST& tn = *built.netlist;
    const int from = built.node_of(src);
    const int to = built.node_of(dst);
    std::vector<int> out;
    for (int e = tn.first_fanout(from); e >= 0; e = tn.get_edge(e)->next_fanout) {
        if (tn.get_edge(e)->dst_node != to) continue;
        for (int c = 0; c < tn.corner_count(); ++c) {
            EXPECT_EQ(tn.edge_max_delay(c, e), tn.edge_min_delay(c, e));
            out.push_back(tn.edge_max_delay(c, e));
        }
    }
    return out;
}

TEST_F(IoDelayChainTest, PadSettingsAddTheirStepsToTheirOwnConnection) {
    // Pin v on a bottom-edge (vertical) pad feeds register r and LUT a; pin
    // h on a left-edge (horizontal) pad feeds LUT b; r drives pin o.
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("v").io_in("h").io_out("o").ff("r").lcell("a", 0xAAAA).lcell("b", 0xAAAA);
    b.connect("v~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
        .connect("v~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("h~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
        .place("v~input", "X1Y0N1")
        .place("h~input", "X0Y1N1")
        .place("o~output", "X1Y0N8")
        .place("r", "X1Y1N1")
        .place("a", "X1Y1N0")
        .place("b", "X1Y1N3");
    suite_test::DESIGN design = b.build();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const auto build = [&] {
        return suite::tdb_build_timing_netlist(
            *design.top(), nullptr, *device,
            TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()));
    };
    struct ARC {
        const char* what;
        const CDB_ATOM_OTERM* src;
        const CDB_ATOM_ITERM* dst;
    };
    const std::vector<ARC> arcs = {
        {"v to register", design.oterm("v~input", CDB_OPORT_O), design.iterm("r", CDB_IPORT_D)},
        {"v to core", design.oterm("v~input", CDB_OPORT_O), design.iterm("a", CDB_IPORT_DATAA)},
        {"h to core", design.oterm("h~input", CDB_OPORT_O), design.iterm("b", CDB_IPORT_DATAA)},
        {"r to o", design.oterm("r", CDB_OPORT_Q), design.iterm("o~output", CDB_IPORT_I)},
    };
    std::vector<std::vector<int>> before;
    {
        // Settings of 0, as a fit writes them by default, change nothing.
        for (const char* pad : {"v~input", "h~input"})
            for (std::uint32_t kind : {12u, 13u, 15u}) cga_current_interface()->set_uint_data(design.atom(pad), kind, 0);
        const TDB_BUILT_NETLIST unset = build();
        for (const ARC& a : arcs) before.push_back(delays(unset, a.src, a.dst));
    }
    const TDB_BUILT_NETLIST zero = build();
    for (std::size_t k = 0; k < arcs.size(); ++k) EXPECT_EQ(before[k], delays(zero, arcs[k].src, arcs[k].dst));

    cga_current_interface()->set_uint_data(design.atom("v~input"), CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER, 3);
    cga_current_interface()->set_uint_data(design.atom("v~input"), CUT_DELAY_CHAIN_PAD_TO_CORE_0, 2);
    cga_current_interface()->set_uint_data(design.atom("h~input"), CUT_DELAY_CHAIN_PAD_TO_CORE_0, 2);
    cga_current_interface()->set_uint_data(design.atom("o~output"), CUT_DELAY_CHAIN_TCO, 1);
    const TDB_BUILT_NETLIST set = build();
    const auto& cells = device->data().cell_delay_ps;
    const std::vector<int>& vstep = cells.at("IO_DELAY_CHAIN_V");
    const std::vector<int>& hstep = cells.at("IO_DELAY_CHAIN_H");
    ASSERT_GE(vstep.size(), 2u);
    EXPECT_NE(vstep[0], vstep.back());  // slow and fast corners differ
    const std::vector<std::pair<int, const std::vector<int>*>> added = {
        {3, &vstep}, {2, &vstep}, {2, &hstep}, {1, &vstep}};
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        SCOPED_TRACE(arcs[k].what);
        const std::vector<int> now = delays(set, arcs[k].src, arcs[k].dst);
        ASSERT_EQ(before[k].size(), now.size());
        ASSERT_FALSE(now.empty());
        for (std::size_t c = 0; c < now.size(); ++c)
            EXPECT_EQ(before[k][c] + added[k].first * (*added[k].second)[c], now[c]) << "corner " << c;
    }
}

}  // namespace
