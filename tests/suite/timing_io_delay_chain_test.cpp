// The delay chains of I/O pads in the timing netlist: a pad's setting adds
// its chain steps, per corner and pad orientation, to the connection its
// chain sits on (the output-enable chains on the output enable), and to no
// other; the linked output chains follow the delay rules the optimiser
// predicts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dtm.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fsac_utils.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/fdi.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"

namespace {

using suite_test::DESIGN_BUILDER;
using IoDelayChainTest = suite_test::WORLD_TEST;

// Delay of the edge from -> to at every corner.
std::vector<int> delays(const TDB_BUILT_NETLIST& built, int from, int to) {
    const TDB_NETLIST& tn = *built.netlist;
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
std::vector<int> delays(const TDB_BUILT_NETLIST& built, const CDB_ATOM_OTERM* src, const CDB_ATOM_ITERM* dst) {
    return delays(built, built.node_of(src), built.node_of(dst));
}
std::vector<int> delays(const TDB_BUILT_NETLIST& built, const CDB_ATOM_ITERM* src, const CDB_ATOM_ITERM* dst) {
    return delays(built, built.node_of(src), built.node_of(dst));
}

TEST_F(IoDelayChainTest, PadSettingsAddTheirStepsToTheirOwnConnection) {
    // Pin v on a bottom-edge (vertical) pad feeds register r and LUT a; pin
    // h on a left-edge (horizontal) pad feeds LUT b; r drives pin o,
    // register e its output enable. Duskar times the I/O cell inside: r's
    // chain sits on the way from v's pad input, o's chains on the way from
    // the output buffer's inputs to the pin.
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("v").io_in("h").io_out("o").ff("r").ff("e").lcell("a", 0xAAAA).lcell("b", 0xAAAA);
    b.connect("v~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
        .connect("v~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("h~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
        .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE)
        .place("v~input", "X1Y0N1")
        .place("h~input", "X0Y1N1")
        .place("o~output", "X1Y0N8")
        .place("r", "X1Y1N1")
        .place("e", "X1Y1N2")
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
        const CDB_ATOM_OTERM* src;      // a connection out of an output ...
        const CDB_ATOM_ITERM* src_in;   // ... or from an I/O cell's input
        const CDB_ATOM_ITERM* dst;
    };
    const std::vector<ARC> arcs = {
        {"v to register", nullptr, design.iterm("v~input", CDB_IPORT_PADIN), design.iterm("r", CDB_IPORT_D)},
        {"v to core", design.oterm("v~input", CDB_OPORT_O), nullptr, design.iterm("a", CDB_IPORT_DATAA)},
        {"h to core", design.oterm("h~input", CDB_OPORT_O), nullptr, design.iterm("b", CDB_IPORT_DATAA)},
        {"o's data to o", nullptr, design.iterm("o~output", CDB_IPORT_I), design.iterm("o", CDB_IPORT_D)},
        {"o's enable to o", nullptr, design.iterm("o~output", CDB_IPORT_OE), design.iterm("o", CDB_IPORT_D)},
    };
    const auto delays_of = [](const TDB_BUILT_NETLIST& built, const ARC& a) {
        return a.src ? delays(built, a.src, a.dst) : delays(built, a.src_in, a.dst);
    };
    std::vector<std::vector<int>> before;
    {
        // Settings of 0, as a fit writes them by default, change nothing.
        for (const char* pad : {"v~input", "h~input"})
            for (std::uint32_t kind : {12u, 13u, 15u}) cga_current_interface()->set_uint_data(design.atom(pad), kind, 0);
        for (std::uint32_t kind : {14u, 16u}) cga_current_interface()->set_uint_data(design.atom("o~output"), kind, 0);
        const TDB_BUILT_NETLIST unset = build();
        for (const ARC& a : arcs) before.push_back(delays_of(unset, a));
    }
    const TDB_BUILT_NETLIST zero = build();
    for (std::size_t k = 0; k < arcs.size(); ++k) EXPECT_EQ(before[k], delays_of(zero, arcs[k]));

    cga_current_interface()->set_uint_data(design.atom("v~input"), CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER, 3);
    cga_current_interface()->set_uint_data(design.atom("v~input"), CUT_DELAY_CHAIN_PAD_TO_CORE_0, 2);
    cga_current_interface()->set_uint_data(design.atom("h~input"), CUT_DELAY_CHAIN_PAD_TO_CORE_0, 2);
    cga_current_interface()->set_uint_data(design.atom("o~output"), CUT_DELAY_CHAIN_TCO, 1);
    cga_current_interface()->set_uint_data(design.atom("o~output"), CUT_DELAY_CHAIN_TCOE, 3);
    const TDB_BUILT_NETLIST set = build();
    const auto& cells = device->data().cell_delay_ps;
    const std::vector<int>& vstep = cells.at("IO_DELAY_CHAIN_V");
    const std::vector<int>& hstep = cells.at("IO_DELAY_CHAIN_H");
    ASSERT_GE(vstep.size(), 2u);
    EXPECT_NE(vstep[0], vstep.back());  // slow and fast corners differ
    const std::vector<std::pair<int, const std::vector<int>*>> added = {
        {3, &vstep}, {2, &vstep}, {2, &hstep}, {1, &vstep}, {3, &vstep}};
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        SCOPED_TRACE(arcs[k].what);
        const std::vector<int> now = delays_of(set, arcs[k]);
        ASSERT_EQ(before[k].size(), now.size());
        ASSERT_FALSE(now.empty());
        for (std::size_t c = 0; c < now.size(); ++c)
            EXPECT_EQ(before[k][c] + added[k].first * (*added[k].second)[c], now[c]) << "corner " << c;
    }
}

TEST_F(IoDelayChainTest, LinkedOutputChainFollowsTheFamilysDelayRule) {
    // Families 28 and 48: setting/maximum (15) of half the cell's minimum
    // figure, rounded; family 50: 72 ps per step times the corner's scaler
    // (speed grade 6: slow 1.125, fast 0.5), truncated. The linked output
    // chain sits on the data connection, the linked output-enable chain on
    // the output-enable one (where the I/O cell is timed inside, on the way
    // from the buffer's input to the pin).
    const struct {
        const char* part;
        bool cell_share;
        bool inside;
    } parts[] = {{"duskar_t1", true, true}, {"brisa_t1", true, false}, {"corvel_s1", false, true}};
    const struct {
        std::uint32_t kind;
        const char* driver;
        std::uint32_t port;
        int cell;
    } chains[] = {{CUT_DELAY_CHAIN_LINKED_OUTPUT, "r", CDB_IPORT_I, 209},
                  {CUT_DELAY_CHAIN_LINKED_OE, "e", CDB_IPORT_OE, 211}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.part);
        DESIGN_BUILDER b(p.part);
        b.io_in("i").io_out("o").ff("r").ff("e");
        b.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
            .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
            .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE)
            .place("i~input", "X1Y0N1")
            .place("o~output", "X1Y0N8")
            .place("r", "X1Y1N1")
            .place("e", "X1Y1N2");
        suite_test::DESIGN design = b.build();
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const auto build = [&] {
            return suite::tdb_build_timing_netlist(
                *design.top(), nullptr, *device,
                TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum()));
        };
        const auto& models = device->data().part.timing_models;
        for (const auto& chain : chains) {
            SCOPED_TRACE(chain.kind);
            const CDB_ATOM_OTERM* q = design.oterm(chain.driver, CDB_OPORT_Q);
            const CDB_ATOM_ITERM* out = design.iterm("o~output", chain.port);
            const CDB_ATOM_ITERM* pin = design.iterm("o", CDB_IPORT_D);
            const auto delays_of = [&](const TDB_BUILT_NETLIST& built) {
                return p.inside ? delays(built, out, pin) : delays(built, q, out);
            };
            const std::vector<int> before = delays_of(build());
            for (const std::uint32_t setting : {4u, 15u, 40u}) {
                cga_current_interface()->set_uint_data(design.atom("o~output"), chain.kind, setting);
                const TDB_BUILT_NETLIST built = build();
                const std::vector<int> now = delays_of(built);
                ASSERT_EQ(before.size(), now.size());
                ASSERT_EQ(now.size(), built.part_corner.size());
                for (std::size_t c = 0; c < now.size(); ++c) {
                    const int corner = built.part_corner[c];
                    ASSERT_LT(static_cast<std::size_t>(corner), models.size());
                    const bool fast = models[static_cast<std::size_t>(corner)].type == 1;
                    const std::uint32_t steps = std::min(setting, 15u);
                    int expected = 0;
                    if (p.cell_share) {
                        const float min_s =
                            FDI_TIMING_MODEL(&device->data(), corner).get_cell_delay(chain.cell, 0).values[4];
                        expected = static_cast<int>(std::lround(steps * 0.5 * min_s * 1e12 / 15));
                    } else {
                        expected = static_cast<int>((fast ? 0.5 : 1.125) * steps * 72.0);
                    }
                    EXPECT_GT(expected, 0);
                    EXPECT_EQ(before[c] + expected, now[c]) << "setting " << setting << " corner " << corner;
                }
            }
            cga_current_interface()->set_uint_data(design.atom("o~output"), chain.kind, 0);
        }
    }
}

TEST_F(IoDelayChainTest, SettingDelaysOfTheRuleKinds) {
    // 430, 431 and the linked input chain 446 share one rule; 448, which
    // the stand-in does not offer, keeps its own.
    DESIGN_BUILDER b("corvel_s1");
    b.io_in("i").place("i~input", "X1Y0N1");
    suite_test::DESIGN design = b.build();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    ASSERT_NE(nullptr, device);
    const DEV_DEVICE_DATA& corvel = device->data();
    const auto& models = corvel.part.timing_models;
    for (std::size_t c = 0; c < models.size(); ++c) {
        const bool fast = models[c].type == 1;
        const int corner = static_cast<int>(c);
        EXPECT_EQ(fast ? 108 : 243, cut_delay_chain_setting_ps(corvel, 430, 3, corner, false));
        EXPECT_EQ(fast ? 108 : 243, cut_delay_chain_setting_ps(corvel, 431, 3, corner, true));
        EXPECT_EQ(fast ? 22 : 50, cut_delay_chain_setting_ps(corvel, 448, 10, corner, false));
        EXPECT_EQ(fast ? 108 : 243, cut_delay_chain_setting_ps(corvel, 446, 3, corner, false));
        EXPECT_EQ(0, cut_delay_chain_setting_ps(corvel, 430, 0, corner, false));
    }
}

TEST_F(IoDelayChainTest, TimingModelQueriesAnswerWhatTheArcsAdd) {
    // The device-timing model's delay of a setting, at the current corner
    // and for the pad's orientation, is what the setting adds to the
    // connection its chain sits on: the step kinds through the query by
    // setting, the linked kinds (which that query does not have) through the
    // query by translated value.
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("v").io_in("h").io_out("o").ff("r").ff("e").lcell("a", 0xAAAA);
    b.connect("v~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
        .connect("h~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
        .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE)
        .place("v~input", "X1Y0N1")
        .place("h~input", "X0Y1N1")
        .place("o~output", "X1Y0N8")
        .place("r", "X1Y1N1")
        .place("e", "X1Y1N2")
        .place("a", "X1Y1N0");
    suite_test::DESIGN design = b.build();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const std::vector<TDB_TIMING_MODEL> models =
        TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
    const auto build = [&] { return suite::tdb_build_timing_netlist(*design.top(), nullptr, *device, models); };
    const FSAC_DELAY_CHAIN_UTIL_BODY util(28);
    const DTM_NODE* dtm = DMGR_UTILITY::retrieve_dtm_root_node(false);
    // Duskar times the I/O cell inside: the input register chain from the
    // pad input, the output buffer's chains from its inputs to the pin.
    const struct {
        std::uint32_t kind;
        const char* pad;
        const CDB_ATOM_OTERM* src_out;  // a connection out of an output ...
        const CDB_ATOM_ITERM* src_in;   // ... or from an I/O cell's input
        const CDB_ATOM_ITERM* dst;
        int param;
        bool by_setting;
    } rows[] = {
        {CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER, "v~input", nullptr, design.iterm("v~input", CDB_IPORT_PADIN),
         design.iterm("r", CDB_IPORT_D), 47, true},
        {CUT_DELAY_CHAIN_PAD_TO_CORE_0, "h~input", design.oterm("h~input", CDB_OPORT_O), nullptr,
         design.iterm("a", CDB_IPORT_DATAA), 46, true},
        {CUT_DELAY_CHAIN_TCOE, "o~output", nullptr, design.iterm("o~output", CDB_IPORT_OE),
         design.iterm("o", CDB_IPORT_D), 47, true},
        {CUT_DELAY_CHAIN_LINKED_OUTPUT, "o~output", nullptr, design.iterm("o~output", CDB_IPORT_I),
         design.iterm("o", CDB_IPORT_D), 47, false},
    };
    const auto arc = [](const TDB_BUILT_NETLIST& built, const auto& row) {
        return row.src_out ? delays(built, row.src_out, row.dst) : delays(built, row.src_in, row.dst);
    };
    TDB_CORNER_MANAGER::get()->set_loaded_timing_models(models);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const std::vector<int> before = arc(build(), row);
        cga_current_interface()->set_uint_data(design.atom(row.pad), row.kind, 3);
        const std::vector<int> now = arc(build(), row);
        cga_current_interface()->set_uint_data(design.atom(row.pad), row.kind, 0);
        ASSERT_EQ(models.size(), now.size());
        const DTM_ENUM kind = util.translate_delay_chain_from_cga_to_dtm(row.kind);
        for (std::size_t c = 0; c < models.size(); ++c) {
            ASSERT_TRUE(TDB_CORNER_MANAGER::get()->change_corner(models[c]));
            const int by_setting = dtm->get_delay_chain_delay(kind, 3, 8, row.param, 0, 0, 0, 0, 0, 0, 0, 0);
            const int by_value = dtm->get_delay_chain_value_delay(kind, util.translate_delay_value(3), 8, row.param,
                                                                  0, 0, 0, 0, 0, 0, 0, 0);
            EXPECT_GT(now[c] - before[c], 0) << "corner " << c;
            EXPECT_EQ(now[c] - before[c], by_value) << "corner " << c;
            EXPECT_EQ(row.by_setting ? by_value : DTM_ILLEGAL_DELAY, by_setting) << "corner " << c;
        }
    }
    // No delay: kinds without a chain on the arcs, the PLL pseudo kinds, an
    // orientation other than 46 or 47.
    for (const std::uint32_t kind : {147u, std::uint32_t{CUT_DELAY_CHAIN_PLL_INPUT}, 0xFFFFFFu}) {
        const DTM_ENUM k = util.translate_delay_chain_from_cga_to_dtm(kind);
        EXPECT_EQ(DTM_ILLEGAL_DELAY, dtm->get_delay_chain_delay(k, 1, 8, 46, 0, 0, 0, 0, 0, 0, 0, 0)) << kind;
        EXPECT_EQ(DTM_ILLEGAL_DELAY, dtm->get_delay_chain_value_delay(k, util.translate_delay_value(1), 8, 47, 0, 0, 0,
                                                                      0, 0, 0, 0, 0))
            << kind;
    }
    EXPECT_EQ(DTM_ILLEGAL_DELAY, dtm->get_delay_chain_delay(util.translate_delay_chain_from_cga_to_dtm(12), 1, 8, 45, 0,
                                                            0, 0, 0, 0, 0, 0, 0));
}

}  // namespace
