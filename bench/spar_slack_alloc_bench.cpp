// SPaR's slack allocation on hand-made timing graphs (TIMING_BUILDER): a
// number of failing connections (arcs) split into components of a given
// size. A component is a ladder of logic cells: cell i feeds cell i + 1
// (data input a) and cell i + 2 (data input b), so paths reconverge and the
// seed search finds several paths per component; every interconnect edge is
// an arc failing hold, with setup margin that grows along the ladder.
// Figures: time of one allocation (all components), time per component,
// components and nodes per component, seed paths per component and the
// allocation passes that stopped at the seed-path bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_spar.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/tdb_corner.h"

namespace {

struct LADDER_CASE {
    suite_test::DESIGN design;
    std::vector<CDB_ATOM_ITERM*> arcs;
    int components = 0;
};

// arcs failing connections in components of per_component cells (two arcs a cell).
void build(LADDER_CASE& c, suite_test::TIMING_BUILDER& t, int arcs, int per_component) {
    const int cells = arcs / 2;
    suite_test::DESIGN_BUILDER b("duskar_s1");
    for (int i = 0; i < cells; ++i) b.lcell("top|c" + std::to_string(i));
    c.design = b.build();
    std::vector<int> out(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i)
        out[static_cast<std::size_t>(i)] = t.node(c.design.oterm("top|c" + std::to_string(i), CDB_OPORT_COMBOUT));
    for (int i = 0; i < cells; ++i) {
        const int first = i - i % per_component;
        for (const auto& [port, back] : {std::pair{CDB_IPORT_DATAA, 1}, std::pair{CDB_IPORT_DATAB, 2}}) {
            CDB_ATOM_ITERM* iterm = c.design.iterm("top|c" + std::to_string(i), port);
            const int pin = t.node(iterm);
            t.edge(pin, out[static_cast<std::size_t>(i)], suite_test::TIMING_BUILDER::CELL, 50, 50);
            if (i - back < first) continue;
            const int e = t.edge(out[static_cast<std::size_t>(i - back)], pin, suite_test::TIMING_BUILDER::DATA, 100,
                                 100);
            t.slack(e, 0, 200 + 10 * (i - first), -30 - 5 * back);
            c.arcs.push_back(iterm);
        }
    }
    c.components = (cells + per_component - 1) / per_component;
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_SparSlackAllocation(benchmark::State& state) {
    const int arcs = static_cast<int>(state.range(0));
    const int per_component = static_cast<int>(state.range(1));
    g_fdrgn_spar_proportional_slalloc = true;
    g_fdrgn_spar_debug_slalloc = false;
    LADDER_CASE c;
    // The hand-made graph takes the corners of the current device's part.
    DMGR_UTILITY::create_device("duskar_s1");
    suite_test::TIMING_BUILDER t;
    build(c, t, arcs, per_component);
    FDRGN_SPAR_IMPL spar;
    spar.m_tdb_netlist = t.build();
    const DEV_BASIC_INFO* basic = DMGR_UTILITY::get_current_device()->get_basic_info();
    spar.m_delay_utils = ZIZAD::IR_DELAY_UTILS::get(basic->get_device_enum(), basic->get_part_enum());
    spar.m_corner_manager = TDB_CORNER_MANAGER::get();
    spar.m_slow_hot_corner = spar.m_corner_manager->get_internal_corner(spar.m_delay_utils->get_slow_hot_timing_model());
    spar.m_models = spar.m_corner_manager->get_loaded_timing_models();
    spar.m_delay_ratio = 0.8f;
    spar.m_iteration = 0;
    spar.refresh_slack_calculator();
    spar.m_domain_wns.insert(SPAR_CLOCK_PAIR{1, 1}, 0);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        spar.m_arcs.clear();
        spar.m_reroute_forest.clear();
        for (CDB_ATOM_ITERM* iterm : c.arcs) {
            ARC_INFO arc;
            spar.init_arc_timing(arc, spar.m_tdb_netlist->get_ic_edge_to_iterm(iterm));
            arc.state = FIX_HOLD;
            spar.m_arcs.insert(iterm, arc);
            spar.m_reroute_forest.append_root(iterm);
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        spar.allocate_slack();
        seconds += since(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["arcs"] = static_cast<double>(c.arcs.size());
    state.counters["components"] = c.components;
    state.counters["nodes_per_component"] = 3.0 * per_component;
    state.counters["ms_per_allocation"] = seconds * 1e3 / runs;
    state.counters["us_per_component"] = seconds * 1e6 / runs / c.components;
    state.counters["seed_paths_per_component"] =
        spar.m_components > 0 ? static_cast<double>(spar.m_seed_paths) / spar.m_components : 0.0;
    state.counters["bound_hits"] = spar.m_seed_bound_hits;
    spar.m_slack_calculator.reset();
}

BENCHMARK(BM_SparSlackAllocation)
    ->ArgsProduct({{1000, 16384, 65536}, {3, 30, 300, 3000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
