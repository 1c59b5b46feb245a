// The delay annotator's rebuild of changed terminals in the timing netlist in
// memory: what it rebuilds matches a fresh build, what it was not given
// stays, and the netlist and its analysis stay current.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/tdb_netlist_edges_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/pti.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

// An edge by its ends and flags, with its delays at every corner.
using EDGE_KEY = std::tuple<int, int, std::uint32_t>;
using EDGES = std::map<EDGE_KEY, std::vector<int>>;

EDGES edges_of(const TDB_NETLIST& tn) {
    EDGES out;
    for (std::uint32_t id = 0; id < tn.edge_count(); ++id) {
        const TDB_EDGE* e = tn.get_edge(static_cast<int>(id));
        if (e == nullptr) continue;
        std::vector<int>& delays = out[{e->src_node, e->dst_node, e->flags}];
        for (int c = 0; c < tn.corner_count(); ++c) delays.push_back(tn.edge_max_delay(c, static_cast<int>(id)));
        delays.push_back(e->delay[0]);  // the current corner's copy in the record
    }
    return out;
}

class TimingRebuildTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open(suite_test::small_placed_design());
    }
    // The edges a build from scratch gives the design as it is now.
    EDGES fresh() const {
        const TDB_BUILT_NETLIST built = suite::tdb_build_timing_netlist(
            *m_design->top(), m_env->get_chip_db_entry()->get_routing(), *DMGR_UTILITY::get_current_device(),
            tdb_loaded_timing_models());
        return edges_of(*built.netlist);
    }
    // The edges of the netlist in memory into or out of the terminal's node.
    template <class TERM>
    static EDGES touching(const EDGES& edges, const TERM* t) {
        const int node = TDB_MANAGER::get()->get_built().node_of(t);
        EDGES out;
        for (const auto& [key, delays] : edges)
            if (std::get<0>(key) == node || std::get<1>(key) == node) out[key] = delays;
        return out;
    }
};

TEST_F(TimingRebuildTest, RebuildsTheGivenTerminalsLikeAFreshBuild) {
    PTI_DELAY_ANNOTATOR annotator(m_cmp.get(), true);
    CDB_ATOM_NODE* x = m_design->atom("x");
    CDB_ATOM_OTERM* out = m_design->oterm("x", CDB_OPORT_COMBOUT);
    CDB_ATOM_ITERM* in = m_design->iterm("x", CDB_IPORT_DATAA);

    // No timing netlist in memory: nothing to rebuild.
    suite_test::clear_calls();
    EXPECT_FALSE(annotator.rebuild_netlist_for_atoms({}, {}, {}, {out}, {}));
    EXPECT_EQ(std::vector<std::string>{"PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(true, {}, {}, {}, {" +
                                       cdb_terminal_label(out) + "}, {})"},
              suite_test::calls("PTI_DELAY_ANNOTATOR::"));

    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    ASSERT_TRUE(manager->run_analysis(STA_CONSTRAINTS{}));
    const std::uint64_t generation = manager->get_generation();
    const EDGES before = edges_of(*manager->get_tdb_netlist());

    // x leaves its LAB for the I/O block below it.
    const CDB_ATOM_NODE* pad = m_design->atom("a~input");
    x->set_location(pad->get_location_index(), pad->get_location_element());
    const EDGES now = fresh();
    ASSERT_NE(touching(before, out), touching(now, out));

    // Its output terminal only: the edges out of x are new, those into x stale.
    ASSERT_TRUE(annotator.rebuild_netlist_for_atoms({}, {}, {}, {out, out}, {}));
    const EDGES after_out = edges_of(*manager->get_tdb_netlist());
    EXPECT_EQ(before.size(), after_out.size());
    EXPECT_EQ(touching(now, out), touching(after_out, out));
    EXPECT_EQ(touching(before, in), touching(after_out, in));
    EXPECT_NE(touching(now, in), touching(after_out, in));

    // An input terminal rebuilds its source's edges; the changed atom all of its own.
    ASSERT_TRUE(annotator.rebuild_netlist_for_atoms({}, {in}, {}, {}, {}));
    EXPECT_EQ(touching(now, in), touching(edges_of(*manager->get_tdb_netlist()), in));
    ASSERT_TRUE(annotator.rebuild_netlist_for_atoms({x}, {}, {}, {}, {}));
    EXPECT_EQ(now, edges_of(*manager->get_tdb_netlist()));

    // Still the same netlist, analysed again.
    EXPECT_EQ(generation, manager->get_generation());
    ASSERT_NE(nullptr, manager->get_analysis());
}

TEST_F(TimingRebuildTest, CreatedOrDeletedAtomsBuildTheNetlistAgain) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), true));
    const std::uint64_t generation = manager->get_generation();
    CDB_ATOM_NODE* x = m_design->atom("x");
    x->set_location(m_design->atom("a~input")->get_location_index(), 0);
    PTI_DELAY_ANNOTATOR annotator(m_cmp.get(), false);
    ASSERT_TRUE(annotator.rebuild_netlist_for_atoms({}, {}, {12345}, {}, {}));
    EXPECT_NE(generation, manager->get_generation());
    EXPECT_TRUE(manager->is_retimer_mode());
    EXPECT_EQ(fresh(), edges_of(*manager->get_tdb_netlist()));
}

// An analysis kept by the updater while logic cells move matches one from
// scratch at every step: delays, arrivals, required times and the slack of
// every edge and node at each corner. A register's move changes its clock's
// delay, which the updater refuses to carry.
TEST_F(TimingRebuildTest, AnUpdatedAnalysisMatchesOneFromScratch) {
    DEV_DEVICE& device = *DMGR_UTILITY::get_current_device();
    CDB_ATOM_NETLIST& top = *m_design->top();
    const CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();
    // A clock tight enough for negative setup slacks.
    STA_CONSTRAINTS constraints;
    std::string error;
    ASSERT_TRUE(suite::sta_read_constraints("create_clock -name clk -period 0.5 [get_ports clk]", "t.sdc",
                                            &constraints, &error))
        << error;
    TDB_BUILT_NETLIST built = suite::tdb_build_timing_netlist(top, routing, device, corners);
    STA_RESULT result = suite::sta_analyze(built, top, constraints);
    suite::STA_UPDATER updater(built, result);

    // The nets of an atom: its outputs and the drivers of its inputs.
    auto nets_of = [](CDB_ATOM_NODE* a) {
        std::vector<CDB_ATOM_OTERM*> nets;
        for (CDB_ATOM_OTERM* ot : a->oterms()) nets.push_back(ot);
        for (CDB_ATOM_ITERM* it : a->iterms())
            if (CDB_ATOM_OTERM* s = it->get_source(CDB_TRAVERSE::FLATTEN)) nets.push_back(s);
        return nets;
    };
    auto move = [&](const char* name, const char* to) {
        DEV_LOCATION_PARSE p;
        EXPECT_TRUE(m_env->get_device()->parse_location(to, &p)) << to;
        m_design->atom(name)->set_location(p.gid, p.element);
        return suite::tdb_refresh_interconnect_delays(built, top, routing, device, nets_of(m_design->atom(name)));
    };
    struct STEP {
        const char* atom;
        const char* to;
    };
    for (const STEP& step : {STEP{"x", "X3Y3N0"}, STEP{"y", "X5Y1N2"}, STEP{"x", "X6Y2N7"}, STEP{"y", "X1Y1N3"}}) {
        SCOPED_TRACE(std::string(step.atom) + " to " + step.to);
        const std::vector<int> changed = move(step.atom, step.to);
        EXPECT_FALSE(changed.empty());
        ASSERT_TRUE(updater.update(changed));
        const TDB_BUILT_NETLIST fresh_built = suite::tdb_build_timing_netlist(top, routing, device, corners);
        const STA_RESULT fresh = suite::sta_analyze(fresh_built, top, constraints);
        EXPECT_EQ(edges_of(*fresh_built.netlist), edges_of(*built.netlist));
        EXPECT_EQ(fresh.arrival_max, result.arrival_max);
        EXPECT_EQ(fresh.arrival_min, result.arrival_min);
        EXPECT_EQ(fresh.setup_offset, result.setup_offset);
        EXPECT_EQ(fresh.hold_offset, result.hold_offset);
        EXPECT_EQ(fresh.edge_setup_slack, result.edge_setup_slack);
        EXPECT_EQ(fresh.edge_hold_slack, result.edge_hold_slack);
        EXPECT_EQ(fresh.node_setup_slack, result.node_setup_slack);
        EXPECT_EQ(fresh.node_hold_slack, result.node_hold_slack);
    }
    EXPECT_FALSE(updater.update(move("r", "X3Y2N1")));
}

}  // namespace
